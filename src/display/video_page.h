// The handle the show reaches video memory through (`Screen`, `screen`).
//
// It stands where the original kept a plain pointer to the video segment: it converts to the
// current machine's video memory at every use, and each conversion counts as a write to it.
// So a frame that draws onto the screen through any path, the raw pointer included, makes
// the next retrace wait wait for a new retrace, even when it rewrote the same bytes. Without a
// machine it is a null pointer.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace sf {

class VideoPage {
 public:
  operator uint8_t*() const {  // NOLINT: converts implicitly, as the pointer it replaces
    machine::Machine* m = machine::currentMachine();
    return m != nullptr ? m->vram() : nullptr;
  }
};

}  // namespace sf
