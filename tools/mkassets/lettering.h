// Lettering on the integer RGB canvas: growing and blurring text coverage, the chrome of the
// show's name with its glow and outline, and plain text under a one-pixel shadow.
#pragma once

#include <vector>

#include "canvas.h"
#include "fonts.h"

namespace sf::assets {

// Grows coverage by radius pixels (a round max filter).
Coverage Dilate(const Coverage& in, int radius);

// Box blur of coverage, passes times, into a frame `border` pixels wider on each side.
std::vector<int> Halo(const Coverage& in, int border, int radius, int passes);

// The chrome of the name at a height fraction t (0 top of the capitals .. 1024 baseline).
Rgb Chrome(int t);

// The name set in `set`, centred across the canvas with its top row at top: a blue-violet
// halo (the ink grown by 2 and blurred by glow_radius into a frame border pixels wide), a dark
// outline (the ink grown by outline_radius), then the chrome letters.
void PaintChromeName(Canvas& c, const TextImage& set, int top, int border, int glow_radius,
                     int outline_radius);

// A line of text blended into the canvas with its top-left ink pixel at (left, top), under a
// one-pixel shadow down and to the right.
void PaintShadowedText(Canvas& c, const TextImage& set, int left, int top, Rgb colour, Rgb shadow);

}  // namespace sf::assets
