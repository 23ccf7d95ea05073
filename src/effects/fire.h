// The fire: 255 stars fly towards the viewer along a twisting path, each plotted white-hot
// into the work page, and a smoothing filter spreads and cools the whole page every frame so
// that the stars leave glowing trails through a black-red-yellow-white palette.
#pragma once

#include <cstdint>

namespace sf {

// Runs the whole effect: 900 ticks of stars, then a 64-step fade to black while they go on.
// Returns with the timer restored, both pages cleared and the palette black.
void DoFire();
// What the fire hands on, for runs without it: the tick counter as its closing fade leaves
// it, which holds the plasma's beat down until the greetings.
void FireLeaves();

// The fire filter, once over the work page (it reads the spare bytes behind the page).
void Fade();

// One frame of star `i` (1..255): project and plot it into the work page, then bring it one
// depth unit nearer, respawning it far away with a new random position when it arrives.
void MoveStar(int i);

namespace fire {

// The stage's state, reset at its entry.
struct State {
  uint16_t G = 0;          // world scale of the star field
  uint8_t NumOfStars = 0;  // stars that move in the main phase
};
extern State state;

}  // namespace fire

}  // namespace sf
