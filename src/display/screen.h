// Video mode, the two pages every stage draws with, and their presentation: the visible page
// in video memory (`Screen`) and the work page (`Screen2`), whole-page copies and clears, and
// the bare retrace wait.
#pragma once

#include <cstdint>

#include "display/video_page.h"

namespace sf {

constexpr int kPageBytes = 64000;
// Bytes behind the work page, zero, for the fire filter's first step which reads and writes
// the pair just past the end of the page.
constexpr int kPageSpare = 4;

extern const VideoPage Screen;  // the visible page: video memory (see video_page.h)

// Mode 13h; allocates the work page and the palette work buffers.
void SetMode();
// 80 x 25 text mode.
void TextMode();
// Waits for the retrace, then copies the work page to video memory.
void SwapScreen();
// Copies the work page to video memory at once.
void SwapScreenNoVR();
// Copies 64000 bytes from Source into Dest (destination first).
void MoveScreen(uint8_t* Dest, const uint8_t* Source);
// Fills 64000 bytes of Where with 0.
void Cls(uint8_t* Where);
// Waits for the vertical retrace only.
void Retrace();

}  // namespace sf
