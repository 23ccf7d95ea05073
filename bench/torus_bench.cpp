// Speed of one torus frame: the spin phase's frame (shape, background copy, 187 rotations, the
// normal pass, projection, front test, depth sort and the textured faces into the work page)
// and, for comparison, a roll-up frame, which draws all 320 faces, many far off the screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "bench_machine.h"
#include "display/pcx_writer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "render/math3d.h"
#include "scenes/torus.h"
#include "scenes/torus_mesh.h"

namespace {

// A machine with the scene set up from a small archive of its two pictures: a radial light
// and a patterned background.
struct TorusBench : sf::bench::BenchMachine {
  std::string path;
  TorusBench() {
    std::vector<uint8_t> light(64000), bg(64000), grey(768);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const double dx = (x - 160) / 160.0, dy = (y - 100) / 100.0;
        const double c = std::sqrt(std::max(0.0, 1.0 - dx * dx - dy * dy));
        light[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(1 + 62 * c);
        bg[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>((x ^ y) & 127);
      }
    for (int i = 0; i < 768; ++i) grey[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    path = (std::filesystem::temp_directory_path() / "starfold-torus-bench.dat").string();
    sf::writearchive(path,
                     {{"screen03.pcx", sf::EncodePcx(light.data(), 320, 200, grey.data()), 0, ""},
                      {"blackhol.pcx", sf::EncodePcx(bg.data(), 320, 200, grey.data()), 0, ""}});
    sf::machine::dataFileOverride() = path;
    sf::assignarc("starfold.dat");
    sf::shared.EyeDist = 240;
    sf::torus::Initialize();
  }
  ~TorusBench() {
    sf::ReleaseBackGr();
    sf::machine::dataFileOverride().clear();
    std::remove(path.c_str());
  }
};

void BM_TorusSpinFrame(benchmark::State& state) {
  TorusBench b;
  sf::torus::MakeTorusFaces();
  int16_t tick = 0;
  for (auto _ : state) {
    ++tick;
    sf::shared.Alpha = static_cast<uint8_t>(tick);
    sf::shared.Beta = static_cast<uint8_t>(-tick);
    sf::shared.Gamma = static_cast<uint8_t>(tick);
    sf::torus::CreateTorusData(tick);
    sf::torus::DrawFrame(sf::torus::SpinView(tick));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(BM_TorusSpinFrame);

void BM_TorusRollUpFrame(benchmark::State& state) {
  TorusBench b;
  sf::torus::MakeSheetFaces();
  uint16_t tick = 0;
  for (auto _ : state) {
    tick = static_cast<uint16_t>((tick + 1) % 321);
    sf::torus::LaySheet();
    sf::torus::state.CY = static_cast<int16_t>(std::min(-640 + 4 * tick, 640));
    sf::torus::state.MaxP = static_cast<int16_t>(1 + tick / 32);
    sf::torus::state.Teta = static_cast<int16_t>(205 * tick);
    sf::shared.Alpha = static_cast<uint8_t>(tick);
    sf::shared.Beta = static_cast<uint8_t>(59 - tick);
    sf::shared.Gamma = 0;
    sf::torus::RollUpShape();
    sf::torus::DrawFrame(sf::torus::RollUpView(tick));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(BM_TorusRollUpFrame);

}  // namespace
