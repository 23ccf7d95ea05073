// The title picture: decoded straight into video memory under a black palette, then the
// palette fades in, holds and fades out again.
#include "effects/title.h"

#include <cstring>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "globalva.h"
#include "machine/machine.h"
#include "music/music.h"

namespace sf {

namespace {

constexpr uint32_t kSilentHoldMs = 5000;  // the hold without sound

}  // namespace

void TitleLeaves() {}

void AddIntro() {
  for (int i = 0; i < 256; ++i) SetRGB(static_cast<uint8_t>(i), 0, 0, 0);

  const ArcEntry picture = LookUp("starfold.pcx");
  LoadPcx(arcname(), Screen, picture.offs, picture.orgsize,
          shared.TPal);  // the screen is still black

  FadeTo(shared.TPal);
  std::memset(shared.TPal, 0, kPaletteBytes);

  if (shared.Silence) {
    machine::machine().delay(kSilentHoldMs);
  } else {
    // The row is asked only once the order is right, in the same pass. Kept: a module already
    // past the cue's order holds the picture until it plays that order again.
    const MusicWait wait(music::kTitleEndCue);
    while (
        !(MusicOrder(255) == music::kTitleEndCue.order && MusicRow() >= music::kTitleEndCue.row)) {
    }
  }

  FadeTo(shared.TPal);
  Cls(Screen);
}

}  // namespace sf
