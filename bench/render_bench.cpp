// Speed of the rendering primitives: the textured triangle filler in pixels per second over a
// fixed set of triangles (inside the screen, and crossing its edges), the same set drawn by two
// threads in two bands of rows, the hand-off of an empty split between the threads, and the
// depth sort of a full list of 898 faces.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "globalva.h"
#include "render/row_bands.h"
#include "render/sort.h"
#include "render/texture.h"

namespace {

struct Tri {
  int16_t x1, y1, u1, v1, x2, y2, u2, v2, x3, y3, u3, v3;
};

void Draw(const Tri& t, const uint8_t* tex, uint8_t* page) {
  sf::Texture({t.x1, t.y1, {t.u1, t.v1}}, {t.x2, t.y2, {t.u2, t.v2}}, {t.x3, t.y3, {t.u3, t.v3}},
              tex, page);
}

// 320 triangles like a torus frame's: a grid of quads of about 16 x 16 pixels, each split in
// two, with texture coordinates in 3..253. With `crossing`, the grid is shifted and enlarged
// so that a good share of the triangles runs over the screen's edges.
std::vector<Tri> Triangles(bool crossing) {
  std::mt19937 rng(7);
  auto jitter = [&] { return static_cast<int>(rng() % 7) - 3; };
  std::vector<Tri> tris;
  const int cell = crossing ? 26 : 16, x0 = crossing ? -60 : 24, y0 = crossing ? -40 : 20;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 16; ++c) {
      auto X = [&](int cc) { return static_cast<int16_t>(x0 + cc * cell + jitter()); };
      auto Y = [&](int rr) { return static_cast<int16_t>(y0 + rr * cell + jitter()); };
      auto T = [&] { return static_cast<int16_t>(3 + rng() % 251); };
      const int16_t ax = X(c), ay = Y(r), bx = X(c + 1), by = Y(r), cx = X(c), cy = Y(r + 1),
                    dx = X(c + 1), dy = Y(r + 1);
      tris.push_back({ax, ay, T(), T(), bx, by, T(), T(), cx, cy, T(), T()});
      tris.push_back({bx, by, T(), T(), dx, dy, T(), T(), cx, cy, T(), T()});
    }
  return tris;
}

// Pixels the set draws, counted triangle by triangle on a cleared page.
int64_t PixelsOf(const std::vector<Tri>& tris) {
  std::vector<uint8_t> page(sf::kPageBytes), ones(sf::kTextureBytes, 1);
  int64_t n = 0;
  for (const Tri& t : tris) {
    std::fill(page.begin(), page.end(), 0);
    Draw(t, ones.data(), page.data());
    for (uint8_t b : page) n += b;
  }
  return n;
}

void BM_Texture(benchmark::State& state) {
  const std::vector<Tri> tris = Triangles(state.range(0) != 0);
  std::vector<uint8_t> page(sf::kPageBytes), tex(sf::kTextureBytes);
  for (int o = 0; o < sf::kTextureBytes; ++o)
    tex[static_cast<size_t>(o)] = static_cast<uint8_t>(o * 7 + (o >> 8));
  const int64_t pixels = PixelsOf(tris);
  for (auto _ : state) {
    for (const Tri& t : tris) Draw(t, tex.data(), page.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["pixels/frame"] = static_cast<double>(pixels);
  state.SetLabel(state.range(0) ? "320 triangles, crossing the edges" : "320 triangles, inside");
}
BENCHMARK(BM_Texture)->Arg(0)->Arg(1);

// The same triangles as one frame through the two-band split (on one thread where the process
// has one processor).
void BM_TextureInTwoBands(benchmark::State& state) {
  const std::vector<Tri> tris = Triangles(state.range(0) != 0);
  std::vector<uint8_t> page(sf::kPageBytes), tex(sf::kTextureBytes);
  for (int o = 0; o < sf::kTextureBytes; ++o)
    tex[static_cast<size_t>(o)] = static_cast<uint8_t>(o * 7 + (o >> 8));
  std::vector<sf::TexCorner> corner;
  std::vector<std::array<int16_t, 3>> faces;
  for (const Tri& t : tris) {
    const auto k = static_cast<int16_t>(corner.size());
    corner.push_back({t.x1, t.y1, {t.u1, t.v1}});
    corner.push_back({t.x2, t.y2, {t.u2, t.v2}});
    corner.push_back({t.x3, t.y3, {t.u3, t.v3}});
    faces.push_back({k, static_cast<int16_t>(k + 1), static_cast<int16_t>(k + 2)});
  }
  for (auto _ : state) {
    sf::bands::DrawTriangles(
        corner.data(), [&](int k) -> const auto& { return faces[static_cast<size_t>(k)]; },
        static_cast<int>(faces.size()),
        [&](const sf::TexCorner& a, const sf::TexCorner& b, const sf::TexCorner& c, int begin,
            int end) { sf::TextureRows(a, b, c, tex.data(), begin, end, page.data()); });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * PixelsOf(tris));
  state.SetLabel(sf::bands::TwoThreads() ? "two threads" : "one thread");
}
BENCHMARK(BM_TextureInTwoBands)->Arg(0)->Arg(1);

// One split with nothing to draw: the cost of handing a band to the helper and getting it back.
void BM_TwoBandHandOff(benchmark::State& state) {
  int drawn = 0;
  for (auto _ : state) {
    sf::bands::DrawSplit([](const void*, int, int, int) {}, &drawn, 100);
    benchmark::ClobberMemory();
  }
  state.SetLabel(sf::bands::TwoThreads() ? "two threads" : "one thread");
}
BENCHMARK(BM_TwoBandHandOff);

// 898 faces with depth keys of a projected object (sums of three depths around 3 x 1200); the
// keys are put back before every sort so that each sort sees the same unsorted list.
void BM_RadixSort(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<uint16_t> keys(sf::MaxNumOfFaces + 1), faces(sf::MaxNumOfFaces + 1);
  for (int k = 1; k <= sf::MaxNumOfFaces; ++k) {
    keys[static_cast<size_t>(k)] = static_cast<uint16_t>(3000 + rng() % 1200);
    faces[static_cast<size_t>(k)] = static_cast<uint16_t>(k);
  }
  for (auto _ : state) {
    std::copy(keys.begin(), keys.end(), sf::shared.PolyZ.begin());
    std::copy(faces.begin(), faces.end(), sf::shared.Pind.begin());
    sf::RadixSort(sf::MaxNumOfFaces);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sf::MaxNumOfFaces);
}
BENCHMARK(BM_RadixSort);

}  // namespace
