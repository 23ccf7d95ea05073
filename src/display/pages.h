// Page primitives of the setup screen, the intro and the end scroller: mode switches, fills
// and copies, a pixel plot, whole-palette loading, display blanking, and the two sprite
// formats (compiled sprites with runs and skips; raw sprites with colour 0 transparent,
// clipped at the left and right edges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "display/video_page.h"

namespace sf {

extern const VideoPage screen;  // video memory (the same handle as Screen)

void openscreen();   // mode 13h
void closescreen();  // text mode
void cls(uint8_t color, uint8_t* page);
void copypage(const uint8_t* p1, uint8_t* p2);  // from p1 to p2 (source first)
void waitvbl();
// DAC entries 0..254 from the first 765 bytes; entry 255 keeps its colour.
void palette(const uint8_t* palet);
void ScreenOn();
void ScreenOff();
void plot(int16_t x, int16_t y, uint8_t* page);

// A compiled sprite's block: after loadsprite, its bytes with the skips converted to bytes
// of the page.
struct CompiledSprite {
  std::vector<uint8_t> image;
  std::string entry;  // the entry it came from, for messages
};
// Reads FSize bytes at f's position into image and converts the skips for pages swidth wide.
// Runs or counts that leave the block, or an entry shorter than FSize, are a run-time error
// naming the entry.
void loadsprite(EntryFile& f, CompiledSprite& image, uint16_t swidth, uint16_t FSize);
// Draws a loaded compiled sprite with its first run at (x, y). A run that would leave the
// page is a run-time error.
void putsprite(int16_t x, int16_t y, const CompiledSprite& sprite, uint8_t* page);
// Draws a raw w x h sprite; x is the column plus 1000. Clipped left and right only.
void putsprite(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* sprite,
               uint8_t* page);

}  // namespace sf
