// Speed of the voxel landscape: one AsmVoxel frame (50 x 320 map samples and their painting)
// over hilly maps, the view moving and turning as it does a tick at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_machine.h"
#include "display/screen.h"
#include "effects/voxel.h"

namespace {

// A machine in mode 13h with the landscape's tables and maps (patterns) in place.
struct VoxelBench : sf::bench::BenchMachine {
  sf::voxel::VoxelMemory memory;
  VoxelBench() {
    sf::voxel::PreCalc();
    sf::voxel::MakeSinusV();
    for (int a = 0; a < sf::voxel::kMapBytes; ++a) {
      const int u = a & 255, v = a >> 8;
      sf::voxel::state.Landscape[a] = static_cast<uint8_t>((u * 5 + v * 3 + ((u * v) >> 5)) & 255);
      sf::voxel::state.ColorMap[a] = static_cast<uint8_t>(129 + ((a * 7 + v * 13) & 63));
    }
  }
};

void BM_AsmVoxel(benchmark::State& state) {
  VoxelBench b;
  int16_t y = 0;
  uint8_t angle = 0;
  for (auto _ : state) {
    sf::AsmVoxel(128, y, angle);
    y = static_cast<int16_t>(y + 1);
    ++angle;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sf::voxel::kRows * sf::voxel::kColumns);
}
BENCHMARK(BM_AsmVoxel);

}  // namespace
