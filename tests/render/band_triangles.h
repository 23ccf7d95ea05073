// Triangles of every kind for the band tests, and the two renderers behind one signature that
// draws a band of rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "render/object.h"
#include "render/phong.h"
#include "render/texture.h"

namespace sf::testing {

constexpr int kWidth = 320, kRows = 200, kPageBytes = kWidth * kRows;

using Page = std::vector<uint8_t>;

inline std::vector<uint8_t> Map(uint32_t seed, int bytes) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> m(static_cast<size_t>(bytes));
  for (auto& b : m) b = static_cast<uint8_t>(rng());
  return m;
}

// Triangles of every kind: small ones on the screen, large ones, slivers, ones crossing the
// screen's edges and ones anywhere, with any map coordinates.
inline std::vector<PhongCorner> Corners(int triangles, uint32_t seed) {
  std::mt19937 rng(seed);
  auto in = [&](int lo, int hi) {
    return static_cast<int16_t>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
  };
  std::vector<PhongCorner> out;
  for (int n = 0; n < triangles; ++n) {
    const int16_t cx = in(0, 319), cy = in(0, 200);
    for (int k = 0; k < 3; ++k) {
      PhongCorner v{};
      switch (n % 5) {
        case 0:
          v.x = static_cast<int16_t>(std::clamp(cx + in(-6, 6), 0, 319));
          v.y = static_cast<int16_t>(std::clamp(cy + in(-6, 6), 0, 200));
          break;
        case 1:
          v.x = in(0, 319);
          v.y = in(0, 200);
          break;
        case 2:
          v.x = static_cast<int16_t>(std::clamp(cx + in(-1, 1), 0, 319));
          v.y = static_cast<int16_t>(std::clamp(cy + in(-20, 20), 0, 200));
          break;
        case 3:
          v.x = in(-120, 440);
          v.y = in(-80, 280);
          break;
        default:
          v.x = static_cast<int16_t>(rng());
          v.y = static_cast<int16_t>(rng());
      }
      for (auto& c : v.c) c = n % 3 == 0 ? static_cast<int16_t>(rng()) : in(-40, 300);
      out.push_back(v);
    }
  }
  return out;
}

inline TexCorner AsTex(const PhongCorner& p) { return {p.x, p.y, {p.c[0], p.c[1]}}; }

// The two renderers as one signature: rows begin..end-1 of triangle (a, b, c).
struct Renderer {
  const char* name;
  void (*draw)(const PhongCorner& a, const PhongCorner& b, const PhongCorner& c, int begin, int end,
               uint8_t* page);
};

inline const std::vector<uint8_t> kTex = Map(1, 65536), kPhong = Map(2, 65536),
                                  kIT = Map(3, kITBytes);

inline const Renderer kRenderers[] = {
    {"Texture",
     [](const PhongCorner& a, const PhongCorner& b, const PhongCorner& c, int begin, int end,
        uint8_t* page) {
       TextureRows(AsTex(a), AsTex(b), AsTex(c), kTex.data(), begin, end, page);
     }},
    {"PhongTex",
     [](const PhongCorner& a, const PhongCorner& b, const PhongCorner& c, int begin, int end,
        uint8_t* page) {
       PhongTexRows(a, b, c, {kTex.data(), kPhong.data(), kIT.data()}, begin, end, page);
     }},
};

}  // namespace sf::testing
