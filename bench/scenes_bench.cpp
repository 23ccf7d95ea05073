// Speed of one frame of each phong scene (background copy, two rotations and the projection
// per vertex, the facing test, the depth sort and the span renderer for the visible faces) on
// an object close to the array capacities: an ellipsoid of 434 vertices and 864 faces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "bench_machine.h"
#include "display/pcx_writer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "render/object.h"
#include "scenes/drop.h"
#include "scenes/object_frame.h"
#include "scenes/skull.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// An ellipsoid of `rings` x `segments` vertices plus two poles, faces wound outwards, with
// face normals of length 100.
Bytes Ellipsoid(int rings, int segments, double rx, double ry, double rz) {
  std::vector<std::array<double, 3>> v;
  v.push_back({0, -ry, 0});
  for (int r = 1; r <= rings; ++r) {
    const double t = std::numbers::pi * r / (rings + 1);
    for (int s = 0; s < segments; ++s) {
      const double p = 2 * std::numbers::pi * s / segments;
      v.push_back(
          {rx * std::sin(t) * std::cos(p), -ry * std::cos(t), rz * std::sin(t) * std::sin(p)});
    }
  }
  v.push_back({0, ry, 0});
  const int last = static_cast<int>(v.size()) - 1;
  auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  std::vector<std::array<int, 3>> f;
  for (int s = 0; s < segments; ++s) {
    f.push_back({0, at(1, s), at(1, s + 1)});
    f.push_back({last, at(rings, s + 1), at(rings, s)});
    for (int r = 1; r < rings; ++r) {
      f.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
      f.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
    }
  }
  Bytes out;
  Put16(out, 7);
  Put16(out, static_cast<int>(v.size()));
  for (const auto& p : v)
    for (double c : p) Put16(out, static_cast<int>(std::lround(c)));
  Put16(out, static_cast<int>(f.size()));
  out.push_back(3);
  std::vector<std::array<int, 3>> normals;
  for (auto& t : f) {
    const auto &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]) <
        0) {
      std::swap(t[1], t[2]);
      for (double& k : n) k = -k;
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    normals.push_back({static_cast<int>(std::lround(n[0] * 100 / len)),
                       static_cast<int>(std::lround(n[1] * 100 / len)),
                       static_cast<int>(std::lround(n[2] * 100 / len))});
    for (int k : t) Put16(out, k);
  }
  for (const auto& n : normals)
    for (int k : n) Put16(out, k);
  return out;
}

// A machine with an archive of both scenes' entries.
struct SceneBench : sf::bench::BenchMachine {
  std::string path;
  SceneBench() {
    Bytes light(64000), bg(64000), pal(768), it(sf::kITBytes);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const double dx = (x - 160) / 160.0, dy = (y - 100) / 100.0;
        const double c = std::sqrt(std::max(0.0, 1.0 - dx * dx - dy * dy));
        light[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(63 * c);
        bg[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>((x ^ y) & 255);
      }
    for (int i = 0; i < 768; ++i) pal[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    for (int i = 0; i < sf::kITBytes; ++i)
      it[static_cast<size_t>(i)] = static_cast<uint8_t>(i & 255);
    const Bytes light_pcx = sf::EncodePcx(light.data(), 320, 200, pal.data());
    const Bytes bg_pcx = sf::EncodePcx(bg.data(), 320, 200, pal.data());
    path = (std::filesystem::temp_directory_path() / "starfold-scenes-bench.dat").string();
    sf::writearchive(path, {{"pistolet.vo", Ellipsoid(18, 24, 110, 45, 40), 0, ""},
                            {"skul-jaw.vo", Ellipsoid(18, 24, 60, 75, 65), 0, ""},
                            {"screen03.pcx", light_pcx, 0, ""},
                            {"backgr2.pcx", bg_pcx, 0, ""},
                            {"backgr.it", it, 0, ""},
                            {"vesperal.pcx", bg_pcx, 0, ""},
                            {"vesperal.it", it, 0, ""}});
    sf::machine::dataFileOverride() = path;
    sf::assignarc("starfold.dat");
  }
  ~SceneBench() {
    sf::objframe::ReleaseBuffers();
    sf::machine::dataFileOverride().clear();
    std::remove(path.c_str());
  }
};

// A tumble frame of the drop scene, at the angles and path point of tick t.
void BM_DropFrame(benchmark::State& state) {
  SceneBench b;
  sf::drop::Initialize();
  sf::shared.EyeDist = sf::drop::kEyeDist;
  sf::shared.MaxZ = static_cast<int16_t>(sf::drop::kDepthFactor * sf::shared.MaxZ);
  sf::objframe::state.Eyedist84 = static_cast<uint16_t>(sf::drop::kEyeDist * 84);
  sf::drop::state.AlphaI = 64;
  sf::drop::state.IAantal = 560;
  int64_t faces = 0;
  for (auto _ : state) {
    sf::drop::Handler3();
    sf::drop::state.CTX = sf::drop::state.CTXI;
    sf::drop::state.CTY = sf::drop::state.CTYI;
    sf::shared.Alpha = sf::drop::state.AlphaI;
    sf::shared.Beta = sf::drop::state.BetaI;
    sf::shared.Gamma = sf::drop::state.GammaI;
    if (sf::drop::state.IAantal >= 1690) sf::drop::state.IAantal = 560;
    sf::drop::DrawFrame();
    faces += sf::shared.NumVisible;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["faces/frame"] =
      static_cast<double>(faces) / static_cast<double>(state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(BM_DropFrame);

// The skull scene set up as its swing phase draws it.
void StartSkull() {
  sf::skull::Initialize();
  sf::shared.EyeDist = sf::skull::kEyeDist;
  sf::shared.MaxZ = static_cast<int16_t>(sf::skull::kDepthFactor * sf::shared.MaxZ);
  sf::objframe::state.Eyedist84 = static_cast<uint16_t>(sf::skull::kEyeDist * 84);
}

// The swing's next tick after `W`, with the angles it turns the skull to.
uint16_t TurnSkull(uint16_t W) {
  W = static_cast<uint16_t>((W + 1) % sf::skull::kSwingTicks);
  sf::shared.Alpha = static_cast<uint8_t>(192 + W);
  sf::shared.Beta = static_cast<uint8_t>(W);
  sf::shared.Gamma = static_cast<uint8_t>(128 - 2 * W);
  return W;
}

// A swing frame of the skull scene at tick W.
void BM_SkullFrame(benchmark::State& state) {
  SceneBench b;
  StartSkull();
  uint16_t W = 0;
  int64_t faces = 0;
  for (auto _ : state) {
    W = TurnSkull(W);
    sf::skull::DrawFrame(sf::skull::SwingView(W));
    faces += sf::shared.NumVisible;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["faces/frame"] =
      static_cast<double>(faces) / static_cast<double>(state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(BM_SkullFrame);

// The skull frame's geometry alone: the turn and projection of every vertex and the facing
// test of every face, without the background copy, the sort or the drawing.
void BM_SkullTransformAndCull(benchmark::State& state) {
  SceneBench b;
  StartSkull();
  uint16_t W = 0;
  for (auto _ : state) {
    W = TurnSkull(W);
    sf::objframe::TransformVertices(sf::skull::SwingView(W));
    sf::objframe::SelectVisible();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(BM_SkullTransformAndCull);

}  // namespace
