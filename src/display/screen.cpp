// Video mode, pages and presentation on the emulated machine.
#include "display/screen.h"

#include <cstring>
#include <memory>

#include "display/palette.h"
#include "globalva.h"
#include "machine/machine.h"

namespace sf {

const VideoPage Screen;

void SetMode() {
  machine::Machine& m = machine::machine();
  m.setMode(machine::VideoMode::Mode13h);
  // Mended: zeroed rather than left undefined, so that every run starts from the same bytes.
  shared.work_page = std::make_unique<uint8_t[]>(kPageBytes + kPageSpare);
  shared.Screen2 = shared.work_page.get();
  AllocatePaletteBuffers();
}

void TextMode() { machine::machine().setMode(machine::VideoMode::Text); }

namespace {
void copyToVideo() {
  machine::Machine& m = machine::machine();
  std::memcpy(m.vram(), shared.Screen2, kPageBytes);
}
}  // namespace

void SwapScreen() {
  machine::Machine& m = machine::machine();
  m.waitRetrace();
  m.beginPresentation(true);
  copyToVideo();
}

void SwapScreenNoVR() {
  machine::machine().beginPresentation(false);
  copyToVideo();
}

void MoveScreen(uint8_t* Dest, const uint8_t* Source) {
  machine::machine().noteWriteTo(Dest);
  std::memmove(Dest, Source, kPageBytes);
}

void Cls(uint8_t* Where) {
  machine::machine().noteWriteTo(Where);
  std::memset(Where, 0, kPageBytes);
}

void Retrace() { machine::machine().waitRetrace(); }

}  // namespace sf
