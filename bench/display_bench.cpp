// Speed of the display core: the palette fades' steps and the whole-page copies.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_machine.h"
#include "display/palette.h"
#include "display/screen.h"
#include "globalva.h"

namespace {

using Bench = sf::bench::BenchMachine;

void BM_SingleFadeStep(benchmark::State& state) {
  Bench b;
  uint8_t from[768], to[768];
  // Both palettes stay within 0 to 63, and as 63 - 2 * from[i] is odd, no component has equal
  // ends: i = 70 goes from 6 to 57.
  for (int i = 0; i < 768; ++i) from[i] = static_cast<uint8_t>(i % 64), to[i] = 63 - from[i];
  sf::PrepareFade(from, to, 64);
  for (auto _ : state) sf::SingleFade();
}
BENCHMARK(BM_SingleFadeStep);

void BM_FadeFrame(benchmark::State& state) {
  Bench b;
  uint8_t from[768], to[768] = {};
  for (int i = 0; i < 768; ++i) from[i] = static_cast<uint8_t>(i % 64);
  sf::CalcFade(from, to, 64);
  uint8_t k = 0;
  // The mask keeps the step within the 64 that CalcFade was given; k wraps from 255 to 0 just
  // where the step goes from 63 to 0.
  for (auto _ : state) sf::FadeFrame(k++ & 63);
}
BENCHMARK(BM_FadeFrame);

void BM_CalcFade64(benchmark::State& state) {
  Bench b;
  uint8_t from[768], to[768] = {};
  for (int i = 0; i < 768; ++i) from[i] = static_cast<uint8_t>(i % 64);
  // Times the set-up that BM_FadeFrame does once, ahead of its loop.
  for (auto _ : state) sf::CalcFade(from, to, 64);
}
BENCHMARK(BM_CalcFade64);

void BM_SwapScreen(benchmark::State& state) {
  Bench b;
  uint8_t n = 0;
  for (auto _ : state) {
    // Stores a new first byte each round, wrapping after 255.
    sf::shared.Screen2[0] = n++;
    sf::SwapScreen();
  }
  state.SetBytesProcessed(state.iterations() * sf::kPageBytes);
}
BENCHMARK(BM_SwapScreen);

void BM_MoveScreen(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    sf::MoveScreen(sf::shared.Screen2, sf::Screen);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * sf::kPageBytes);
}
BENCHMARK(BM_MoveScreen);

void BM_Cls(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    sf::Cls(sf::shared.Screen2);
    // Every round clears the same page, so the barrier makes the compiler treat each clear's
    // stores as needed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * sf::kPageBytes);
}
BENCHMARK(BM_Cls);

}  // namespace
