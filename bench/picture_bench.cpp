// Speed of the window's CPU scaler at the window and fullscreen sizes, into an output as large
// as a window surface (not held in the caches between frames).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hosts/picture/picture.h"
#include "machine/machine.h"

namespace {

void BM_SharpScale(benchmark::State& state) {
  const int out_w = static_cast<int>(state.range(0)), out_h = static_cast<int>(state.range(1));
  std::vector<uint32_t> src(sf::machine::kPageSize);
  for (size_t i = 0; i < src.size(); ++i)
    src[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  const sf::picture::PictureLayout l = sf::picture::layoutPicture(out_w, out_h);
  sf::picture::SharpScaler scaler;
  scaler.configure(l.w, l.h, l.factor_x, l.factor_y);
  // Several outputs in turn, as a window's surface is not in the cache when the next frame comes.
  constexpr int kOutputs = 4;
  std::vector<std::vector<uint32_t>> out(kOutputs,
                                         std::vector<uint32_t>(static_cast<size_t>(out_w) * out_h));
  int k = 0;
  for (auto _ : state) {
    std::vector<uint32_t>& o = out[k++ % kOutputs];
    scaler.scale(src.data(), o.data() + static_cast<size_t>(l.y) * out_w + l.x, out_w);
    benchmark::DoNotOptimize(o.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SharpScale)->Args({1280, 960})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
