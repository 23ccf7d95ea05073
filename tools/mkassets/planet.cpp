// A planet's night side, its lit rim and the dawn rising behind it.
#include "planet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fractal.h"
#include "prng.h"

namespace sf::assets {

double PlanetDistance(const Planet& planet, int x, int y) {
  const double dx = x - planet.x, dy = y - planet.y;
  return std::sqrt(dx * dx + dy * dy);
}

void PaintPlanet(Canvas& c, const Planet& planet) {
  Prng rng(planet.seed);
  WrapMap land_map = DiamondSquare(256, 32, 1 << 20, planet.roughness, rng);
  BlurWrap(land_map, 1, 1);
  const std::vector<uint8_t> land = StretchToBytes(land_map, 0, 255);
  const int rim_top = planet.y - planet.r;
  for (int y = planet.first_row; y < kCanvasHeight; ++y)
    for (int x = 0; x < kCanvasWidth; ++x) {
      const double edge = PlanetDistance(planet, x, y) - planet.r;  // < 0 inside
      // Closeness to the point where dawn breaks (the top of the rim).
      const int dx = x - planet.x, dy = y - rim_top;
      const int sun =
          std::max(0, 1024 - (dx * dx / planet.sun_width + dy * dy) * 1024 / planet.sun_reach);
      if (edge < 0) {
        // Surface: dark, banded by the land map, lit faintly near the rim.
        const int depth = static_cast<int>(-edge);
        const int u = (x * 256 / kCanvasWidth + depth / 3) & 255;
        const int v = (depth * 4) & 255;
        const int l = land[static_cast<std::size_t>(v) * 256 + u];
        Rgb ground = Mix({2, 4, 12}, planet.land_light, l * 4);
        const int rimlight = std::max(0, 1024 - depth * 1024 / planet.rim_depth);
        ground = Mix(ground, {40, 120, 170}, rimlight * rimlight / 1024 * 3 / 4);
        ground = Mix(ground, {255, 190, 120},
                     sun * rimlight / 1024 * rimlight / 1024 * sun / 1024 * 3 / 4);
        // The edge pixel itself, anti-aliased.
        if (edge > -1.0) {
          const int a = static_cast<int>((edge + 1.0) * 1024.0);
          ground = Mix(ground, {160, 230, 255}, 1024 - a / 2);
        }
        c.at(x, y) = ground;
      } else {
        // Air above the rim: a thin bright line fading into a wide blue haze, gold at dawn.
        const double h = edge;
        const double fall = 1.0 + h / planet.haze_height;
        const int haze = static_cast<int>(1024.0 / fall / fall);
        const int line = static_cast<int>(1024.0 / (1.0 + h * h));
        c.add(x, y, {60, 150, 255}, haze * 3 / 4);
        c.add(x, y, {210, 245, 255}, line);
        c.add(x, y, {255, 160, 70}, sun * haze / 1024);
        c.add(x, y, {255, 220, 160}, sun * sun / 1024 * line / 1024);
      }
    }
}

}  // namespace sf::assets
