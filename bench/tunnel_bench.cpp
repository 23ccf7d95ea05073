// Speed of the tunnel: one frame of DrawTunnel (its per-frame cost) and the one-off build of
// the wall-coordinate table.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_machine.h"
#include "display/screen.h"
#include "effects/tunnel.h"

namespace {

// A machine in mode 13h with the tunnel's texture (a pattern) and table in place.
struct TunnelBench : sf::bench::BenchMachine {
  sf::tunnel::TunnelMemory memory;
  TunnelBench() {
    for (int a = 0; a < sf::tunnel::kTexels; ++a)
      sf::tunnel::state.Tunnel[a] = static_cast<uint8_t>((a * 37 + (a >> 8) * 11) & 127);
    sf::tunnel::MakeMatrix();
  }
};

void BM_DrawTunnel(benchmark::State& state) {
  TunnelBench b;
  for (auto _ : state) {
    sf::tunnel::state.AddF = static_cast<uint16_t>(sf::tunnel::state.AddF + 514);
    sf::DrawTunnel();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sf::tunnel::kCells);
}
BENCHMARK(BM_DrawTunnel);

void BM_MakeMatrix(benchmark::State& state) {
  TunnelBench b;
  for (auto _ : state) {
    sf::tunnel::MakeMatrix();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MakeMatrix)->Unit(benchmark::kMillisecond);

}  // namespace
