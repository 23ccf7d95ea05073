// Speed of the fire filter, the plasma frame, and a whole fire run on a machine in virtual
// time with nothing shown (reported as virtual seconds covered per wall-clock second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "bench_machine.h"
#include "display/screen.h"
#include "effects/fire.h"
#include "effects/plasma.h"
#include "globalva.h"

namespace {

using Setup = sf::bench::BenchMachine;

void BM_Fade(benchmark::State& state) {
  Setup s;
  uint32_t seed = 7;
  for (int o = 0; o < sf::kPageBytes; ++o) {
    seed = seed * 1103515245u + 12345u;
    sf::shared.Screen2[o] = static_cast<uint8_t>(seed >> 24);
  }
  for (auto _ : state) {
    sf::Fade();
    benchmark::DoNotOptimize(sf::shared.Screen2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 99 * 160);  // pixel pairs
}
BENCHMARK(BM_Fade);

void BM_DrawPlasma(benchmark::State& state) {
  Setup s;
  for (int i = 0; i < 256; ++i)
    sf::plasma::state.PSinus[i] = static_cast<uint8_t>(1 + (i * 97) % 255);
  for (auto _ : state) {
    sf::DrawPlasma();
    benchmark::DoNotOptimize(sf::Screen);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 160 * 100);  // cells
}
BENCHMARK(BM_DrawPlasma);

// The whole effect, about 13.8 s of show time per run.
void BM_DoFireHeadless(benchmark::State& state) {
  double virtual_seconds = 0;
  for (auto _ : state) {
    Setup s;
    for (int k = 0; k < 150; ++k) sf::Random(2);  // the intro's draws
    const int64_t t0 = s.machine.now();
    sf::DoFire();
    virtual_seconds += static_cast<double>(s.machine.now() - t0) / 1e9;
  }
  state.counters["x_realtime"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DoFireHeadless)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
