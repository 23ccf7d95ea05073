// The colour map family: "shadow.bin", the landscape's ground colours lit from the slopes of
// the height map. Integer arithmetic only, so every build gives the same bytes.
#include "shadow_map.h"

#include <algorithm>
#include <cstdint>

#include "asset_error.h"

namespace sf::assets {

namespace {

constexpr int kSize = 256;
constexpr int kCells = kSize * kSize;
constexpr int kRampFirst = 129;  // level 0 of the blue ramp

// Relief: a height step of 1 across one cell rises 1 / 6 of the cell's width. The normal of
// the surface is (-gu, -gv, kFlat) for the central differences gu, gv of two cells.
constexpr int32_t kFlat = 12;
// Towards the sun, in 1/256: horizontal (-0.894, -0.447) scaled by cos 30 degrees, and
// sin 30 degrees up.
constexpr int32_t kSunU = -198, kSunV = -99, kSunUp = 128;
// The shadow ray: one cell a step towards the sun (8.8), rising 3.46 height units a cell
// (tan 30 degrees times the relief), 80 cells at most (further than any hill's shadow).
constexpr int32_t kRayU = -229, kRayV = -114;
constexpr int32_t kRayRise = 887;  // height units a step, 8.8
constexpr int kRaySteps = 80;
// Terrain this many height units above the ray puts a cell fully in shadow (soft edges).
constexpr int32_t kPenumbra = 24;

constexpr int32_t kAmbient = 9;  // levels every cell gets
constexpr int32_t kDirect = 50;  // levels the sun adds to a cell facing it squarely

// The integer square root, rounded down (n >= 0), bit by bit.
int32_t isqrt(int32_t n) {
  int32_t root = 0;
  for (int32_t bit = 1 << 30; bit != 0; bit >>= 2) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return root;
}

struct Heights {
  const std::vector<uint8_t>& h;
  int32_t at(int u, int v) const {
    return h[static_cast<std::size_t>((v & 255) * kSize + (u & 255))];
  }
};

// How far the cell lies in the shadow of the terrain between it and the sun: 0 lit .. 256.
int32_t shadeOf(const Heights& map, int u, int v) {
  const int32_t base = map.at(u, v);
  int32_t worst = 0;
  for (int d = 1; d <= kRaySteps; ++d) {
    // Nearest cell on the ray; the fixed-point positions round down, wrapping.
    const int32_t pu = u * 256 + 128 + d * kRayU, pv = v * 256 + 128 + d * kRayV;
    const int32_t ray = base * 256 + d * kRayRise;
    const int32_t above = map.at(pu >> 8, pv >> 8) * 256 - ray;
    worst = std::max(worst, above);
  }
  return std::min<int32_t>(256, worst / kPenumbra);
}

}  // namespace

std::vector<uint8_t> MakeShadowMap(BuildContext& context, const std::string& name) {
  const std::vector<uint8_t>& heights = context.made("plasma.bin");
  if (heights.size() != static_cast<std::size_t>(kCells))
    throw AssetError(name + " needs a 65536-byte plasma.bin, not " +
                     std::to_string(heights.size()) + " bytes");
  const Heights map{heights};

  // The shadow mask, softened by a 3 x 3 box so its edges do not step cell by cell.
  std::vector<int32_t> shade(kCells);
  for (int v = 0; v < kSize; ++v)
    for (int u = 0; u < kSize; ++u)
      shade[static_cast<std::size_t>(v * kSize + u)] = shadeOf(map, u, v);
  std::vector<int32_t> soft(kCells);
  for (int v = 0; v < kSize; ++v)
    for (int u = 0; u < kSize; ++u) {
      int32_t sum = 0;
      for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du)
          sum += shade[static_cast<std::size_t>(((v + dv) & 255) * kSize + ((u + du) & 255))];
      soft[static_cast<std::size_t>(v * kSize + u)] = sum / 9;
    }

  std::vector<uint8_t> out(kCells);
  for (int v = 0; v < kSize; ++v)
    for (int u = 0; u < kSize; ++u) {
      const int32_t gu = map.at(u + 1, v) - map.at(u - 1, v);
      const int32_t gv = map.at(u, v + 1) - map.at(u, v - 1);
      const int32_t length = isqrt(gu * gu + gv * gv + kFlat * kFlat);
      // Lambert: the cosine between the normal and the sun, 0..256.
      const int32_t facing =
          std::max<int32_t>(0, -gu * kSunU - gv * kSunV + kFlat * kSunUp) / length;
      const std::size_t a = static_cast<std::size_t>(v * kSize + u);
      const int32_t direct = facing * (256 - soft[a]) / 256;
      // High ground a little brighter than low, so relief shows in the shade as well.
      const int32_t level = kAmbient + direct * kDirect / 256 + (map.at(u, v) - 128) / 40;
      out[a] = static_cast<uint8_t>(kRampFirst + std::clamp<int32_t>(level, 0, 63));
    }
  return out;
}

}  // namespace sf::assets
