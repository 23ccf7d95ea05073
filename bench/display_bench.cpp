// Speed of the display core: the palette fades' steps and the whole-page copies.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "platform/machine.h"

namespace {

// A host on which waits cost nothing: only the work itself is measured.
class NullHost : public sf::platform::Host {
 public:
  int64_t now() override { return t_; }
  void sleepUntil(int64_t t) override { t_ = t > t_ ? t : t_; }
  void refresh(const sf::platform::Refresh&) override {}
  void pollKeys(int64_t, std::vector<sf::platform::KeyEvent>&) override {}
  void console(std::string_view) override {}

 private:
  int64_t t_ = 0;
};

struct Bench {
  NullHost host;
  sf::platform::Machine machine{host};
  Bench() {
    sf::platform::setMachine(&machine);
    sf::SetMode();
  }
};

void BM_SingleFadeStep(benchmark::State& state) {
  Bench b;
  uint8_t from[768], to[768];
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
  for (auto _ : state) sf::FadeFrame(k++ & 63);
}
BENCHMARK(BM_FadeFrame);

void BM_CalcFade64(benchmark::State& state) {
  Bench b;
  uint8_t from[768], to[768] = {};
  for (int i = 0; i < 768; ++i) from[i] = static_cast<uint8_t>(i % 64);
  for (auto _ : state) sf::CalcFade(from, to, 64);
}
BENCHMARK(BM_CalcFade64);

void BM_SwapScreen(benchmark::State& state) {
  Bench b;
  uint8_t n = 0;
  for (auto _ : state) {
    sf::Screen2[0] = n++;
    sf::SwapScreen();
  }
  state.SetBytesProcessed(state.iterations() * sf::kPageBytes);
}
BENCHMARK(BM_SwapScreen);

void BM_MoveScreen(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    sf::MoveScreen(sf::Screen2, sf::Screen);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * sf::kPageBytes);
}
BENCHMARK(BM_MoveScreen);

void BM_Cls(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    sf::Cls(sf::Screen2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * sf::kPageBytes);
}
BENCHMARK(BM_Cls);

}  // namespace
