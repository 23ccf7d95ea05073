// A corner of a triangle as the two triangle renderers take it: its screen position and the
// coordinates it carries into the maps (u, v of the first pair, then of the next). The scenes
// gather each frame's corners once per vertex and hand the renderers references to them.
#pragma once

#include <array>
#include <cstdint>

namespace sf {

template <int Pairs>
struct Corner {
  int16_t x, y;
  std::array<int16_t, 2 * Pairs> c;
};

using TexCorner = Corner<1>;    // x, y, then u, v into the texture
using PhongCorner = Corner<2>;  // x, y, then u, v into the texture and pu, pv into the phong map

}  // namespace sf
