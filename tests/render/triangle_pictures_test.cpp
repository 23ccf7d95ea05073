// Both triangle renderers over a fixed set of many triangles of every kind (small ones like a
// scene's, large ones, slivers with zero-width rows, ones crossing the screen's edges, wild
// coordinates), against the recorded hash of the pages they draw. The rules each case stands
// for are tested one by one in phong_test.cpp and texture_test.cpp; this set guards their
// combinations, so that a rewrite of the scan converter draws exactly the pixels it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "render/object.h"
#include "render/phong.h"
#include "render/texture.h"
#include "support/guarded_page.h"

namespace sf {
namespace {

constexpr int kPageBytes = 320 * 200;
constexpr int kTriangles = 6000;
constexpr int kHashEvery = 4;  // triangles drawn between two hashes of the page

// Vertex k: x, y, then the coordinate pairs (u, v) and (pu, pv).
using VertexValues = std::array<int16_t, 6>;
using Triangle = std::array<VertexValues, 3>;

std::vector<Triangle> Triangles() {
  std::mt19937 rng(2024);
  auto in = [&](int lo, int hi) {
    return static_cast<int16_t>(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
  };
  std::vector<Triangle> out;
  for (int n = 0; n < kTriangles; ++n) {
    Triangle t;
    const int kind = n % 5;
    const int16_t cx = in(0, 319), cy = in(0, 200);
    for (int k = 0; k < 3; ++k) {
      VertexValues& v = t[static_cast<size_t>(k)];
      switch (kind) {
        case 0:  // small, on the screen (a vertex may sit on row 200)
          v[0] = static_cast<int16_t>(std::clamp(cx + in(-6, 6), 0, 319));
          v[1] = static_cast<int16_t>(std::clamp(cy + in(-6, 6), 0, 200));
          break;
        case 1:  // large, on the screen
          v[0] = in(0, 319);
          v[1] = in(0, 200);
          break;
        case 2:  // a sliver: the corners a pixel or two apart across
          v[0] = static_cast<int16_t>(std::clamp(cx + in(-1, 1), 0, 319));
          v[1] = static_cast<int16_t>(std::clamp(cy + in(-20, 20), 0, 200));
          break;
        case 3:  // crossing the screen's edges
          v[0] = in(-120, 440);
          v[1] = in(-80, 280);
          break;
        default:  // anywhere
          v[0] = static_cast<int16_t>(rng());
          v[1] = static_cast<int16_t>(rng());
      }
      for (int c = 2; c < 6; ++c)
        v[static_cast<size_t>(c)] = n % 3 == 0 ? static_cast<int16_t>(rng()) : in(-40, 300);
    }
    out.push_back(t);
  }
  return out;
}

// FNV-1a over the page, chained from `h`.
uint64_t Hash(uint64_t h, const uint8_t* page) {
  for (int i = 0; i < kPageBytes; ++i) h = (h ^ page[i]) * 0x100000001B3ull;
  return h;
}

std::vector<uint8_t> Map(uint32_t seed, int bytes) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> m(static_cast<size_t>(bytes));
  for (auto& b : m) b = static_cast<uint8_t>(rng());
  return m;
}

template <class DrawFn>
uint64_t PictureHash(DrawFn draw) {
  testing::GuardedPage page;
  uint64_t h = 0xCBF29CE484222325ull;
  const std::vector<Triangle> tris = Triangles();
  for (size_t n = 0; n < tris.size(); ++n) {
    draw(tris[n], page.page());
    if (n % kHashEvery == kHashEvery - 1) h = Hash(h, page.page());
  }
  EXPECT_TRUE(page.guardsIntact());
  return h;
}

TEST(TrianglePicturesTest, TextureDrawsTheRecordedPages) {
  const std::vector<uint8_t> tex = Map(1, kTextureBytes);
  const uint64_t h = PictureHash([&](const Triangle& t, uint8_t* page) {
    const VertexValues &a = t[0], &b = t[1], &c = t[2];
    auto corner = [](const VertexValues& k) { return TexCorner{k[0], k[1], {k[2], k[3]}}; };
    Texture(corner(a), corner(b), corner(c), tex.data(), page);
  });
  EXPECT_EQ(h, 0xa82638c2a4de7666u) << std::hex << h;
}

TEST(TrianglePicturesTest, PhongTexDrawsTheRecordedPages) {
  const std::vector<uint8_t> tex = Map(2, 65536), phong = Map(3, 65536), it = Map(4, kITBytes);
  const uint64_t h = PictureHash([&](const Triangle& t, uint8_t* page) {
    const VertexValues &a = t[0], &b = t[1], &c = t[2];
    auto corner = [](const VertexValues& k) {
      return PhongCorner{k[0], k[1], {k[2], k[3], k[4], k[5]}};
    };
    PhongTex(corner(a), corner(b), corner(c), {tex.data(), phong.data(), it.data()}, page);
  });
  EXPECT_EQ(h, 0xaa57f95d2a8d2aedu) << std::hex << h;
}

}  // namespace
}  // namespace sf
