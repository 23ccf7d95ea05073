// Speed of the phong-texture span renderer in pixels per second over a fixed set of triangles
// like a phong scene's frame: a grid of small triangles inside the screen, the same grid
// enlarged and shifted so that a good share of it crosses the screen's edges, and a finer grid
// of tiny triangles (about 4 pixels a row, 7 rows) like the skull's, where set-up and rows outweigh
// the pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "display/screen.h"
#include "render/object.h"
#include "render/phong.h"

namespace {

constexpr int kMapBytes = 65536;

struct Tri {
  int16_t v[18];  // x, y, u, v, pu, pv of each vertex
};

void Draw(const Tri& t, const uint8_t* tex, const uint8_t* phong, const uint8_t* it,
          uint8_t* page) {
  auto corner = [&](int k) {
    const int16_t* v = t.v + 6 * k;
    return sf::PhongCorner{v[0], v[1], {v[2], v[3], v[4], v[5]}};
  };
  sf::PhongTex(corner(0), corner(1), corner(2), {tex, phong, it}, page);
}

enum Kind { kInside, kCrossing, kTiny };

// 640 triangles of a 20 x 16 grid of quads (about 12 x 10 pixels inside, 20 x 16 crossing,
// 8 x 7 tiny), each split in two, with texture and phong coordinates spread over the maps.
std::vector<Tri> Triangles(Kind kind) {
  struct Grid {
    int cw, ch, x0, y0, jitter;
  };
  constexpr Grid kGrids[] = {{12, 10, 40, 20, 2}, {20, 16, -40, -28, 2}, {8, 7, 40, 20, 1}};
  const Grid g = kGrids[kind];
  std::mt19937 rng(9);
  auto jitter = [&] { return static_cast<int>(rng() % (2 * g.jitter + 1)) - g.jitter; };
  auto coord = [&] { return static_cast<int16_t>(rng() % 256); };
  const int cw = g.cw, ch = g.ch, x0 = g.x0, y0 = g.y0;
  std::vector<Tri> tris;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 20; ++c) {
      auto X = [&](int cc) { return static_cast<int16_t>(x0 + cc * cw + jitter()); };
      auto Y = [&](int rr) { return static_cast<int16_t>(y0 + rr * ch + jitter()); };
      const int16_t ax = X(c), ay = Y(r), bx = X(c + 1), by = Y(r), cx = X(c), cy = Y(r + 1),
                    dx = X(c + 1), dy = Y(r + 1);
      tris.push_back({{ax, ay, coord(), coord(), coord(), coord(), bx, by, coord(), coord(),
                       coord(), coord(), cx, cy, coord(), coord(), coord(), coord()}});
      tris.push_back({{bx, by, coord(), coord(), coord(), coord(), dx, dy, coord(), coord(),
                       coord(), coord(), cx, cy, coord(), coord(), coord(), coord()}});
    }
  return tris;
}

// Pixels the set draws, counted triangle by triangle on a cleared page.
int64_t PixelsOf(const std::vector<Tri>& tris) {
  std::vector<uint8_t> page(sf::kPageBytes), zero(kMapBytes, 0), ones(sf::kITBytes, 1);
  int64_t n = 0;
  for (const Tri& t : tris) {
    std::fill(page.begin(), page.end(), 0);
    Draw(t, zero.data(), zero.data(), ones.data(), page.data());
    for (uint8_t b : page) n += b;
  }
  return n;
}

void BM_PhongTex(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const std::vector<Tri> tris = Triangles(kind);
  std::vector<uint8_t> page(sf::kPageBytes), tex(kMapBytes), phong(kMapBytes), it(sf::kITBytes);
  for (int o = 0; o < kMapBytes; ++o) {
    tex[static_cast<size_t>(o)] = static_cast<uint8_t>(o * 7 + (o >> 8));
    phong[static_cast<size_t>(o)] = static_cast<uint8_t>(((o & 0xFF) + (o >> 8)) / 8);
  }
  for (int o = 0; o < sf::kITBytes; ++o) it[static_cast<size_t>(o)] = static_cast<uint8_t>(o * 3);
  const int64_t pixels = PixelsOf(tris);
  for (auto _ : state) {
    for (const Tri& t : tris) Draw(t, tex.data(), phong.data(), it.data(), page.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["pixels/frame"] = static_cast<double>(pixels);
  state.SetLabel(kind == kCrossing ? "640 triangles, crossing the edges"
                 : kind == kTiny   ? "640 tiny triangles, inside"
                                   : "640 triangles, inside");
}
BENCHMARK(BM_PhongTex)->Arg(kInside)->Arg(kCrossing)->Arg(kTiny);

}  // namespace
