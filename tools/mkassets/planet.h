// A planet's night side seen from above its rim on the integer RGB canvas: a dark surface
// banded by a fractal land map and lit near the rim, a thin bright line of air fading into
// a blue haze, and dawn breaking at the top of the rim. The pictures that show one differ only
// in the numbers of their Planet.
#pragma once

#include <cstdint>

#include "canvas.h"

namespace sf::assets {

struct Planet {
  int x, y, r;         // the disc's centre and radius, in pixels
  uint32_t seed;       // the land map's random numbers
  int roughness;       // the land map's roughness, in thousandths
  int first_row;       // rows above this are left alone
  int sun_width;       // the dawn's reach across: dx squared is divided by this
  int sun_reach;       // the dawn's reach, in squared pixels
  Rgb land_light;      // the lighter colour of the land bands
  int rim_depth;       // how deep the rim light reaches into the surface, in pixels
  double haze_height;  // the haze's falloff above the rim, in pixels
};

// Distance from the planet's centre, in pixels (double, rounded only through basic operations).
double PlanetDistance(const Planet& planet, int x, int y);

void PaintPlanet(Canvas& c, const Planet& planet);

}  // namespace sf::assets
