// The title picture shown between the intro and the tunnel: "starfold.pcx" faded in from
// black, held until the music reaches the title's end cue in music/cues.h (5000 ms without
// sound), faded out.
#pragma once

namespace sf {

// Returns with the screen cleared, the DAC black and TPal all zero.
void AddIntro();
// The title hands on nothing a later stage reads (the tunnel sets up its own palette and
// screen): nothing to do.
void TitleLeaves();

}  // namespace sf
