// Seamless fractal maps: midpoint displacement (diamond-square) on a square that wraps in
// both directions, a wrapping blur to round off its creases, and stretching to bytes.
// Integer arithmetic only.
#pragma once

#include <cstdint>
#include <vector>

#include "prng.h"

namespace sf::assets {

// A size x size map of values whose edges join: (x, y) wraps modulo size.
struct WrapMap {
  int size = 0;
  std::vector<int32_t> v;

  explicit WrapMap(int n) : size(n), v(static_cast<std::size_t>(n) * n, 0) {}
  int32_t& at(int x, int y) {
    return v[static_cast<std::size_t>(y & (size - 1)) * size + (x & (size - 1))];
  }
  int32_t at(int x, int y) const {
    return v[static_cast<std::size_t>(y & (size - 1)) * size + (x & (size - 1))];
  }
};

// Midpoint displacement on a size x size torus (size a power of two). The coarsest grid has
// spacing cell (a power of two dividing size) with values in -amplitude..amplitude; every
// finer level displaces by the previous amount times roughness / 1000.
WrapMap DiamondSquare(int size, int cell, int32_t amplitude, int roughness, Prng& rng);

// Box blur of the given radius, passes times, wrapping at the edges.
void BlurWrap(WrapMap& map, int radius, int passes);

// The map stretched linearly so its lowest value becomes lo and its highest hi.
std::vector<uint8_t> StretchToBytes(const WrapMap& map, int lo, int hi);

// The two 512 x 512 byte maps a nebula is painted from: its density (coarse cells of 128,
// blurred with radius 1, cloud_passes times) and its tint (cells of 256, blurred twice with
// radius 2), made in that order from one generator seeded with seed.
struct NebulaMaps {
  std::vector<uint8_t> density;
  std::vector<uint8_t> tint;
};
NebulaMaps MakeNebulaMaps(uint32_t seed, int cloud_roughness, int cloud_passes, int tint_roughness);

}  // namespace sf::assets
