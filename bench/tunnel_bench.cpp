// Speed of the tunnel: one frame of DrawTunnel (its per-frame cost) and the one-off build of
// the wall-coordinate table.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/screen.h"
#include "effects/tunnel.h"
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

// A machine in mode 13h with the tunnel's texture (a pattern) and table in place.
struct TunnelBench {
  NullHost host;
  sf::platform::Machine machine{host};
  sf::tunnel::TunnelMemory memory;
  TunnelBench() {
    sf::platform::setMachine(&machine);
    sf::SetMode();
    for (int a = 0; a < sf::tunnel::kTexels; ++a)
      sf::tunnel::Tunnel[a] = static_cast<uint8_t>((a * 37 + (a >> 8) * 11) & 127);
    sf::tunnel::MakeMatrix();
  }
  ~TunnelBench() { sf::platform::setMachine(nullptr); }
};

void BM_DrawTunnel(benchmark::State& state) {
  TunnelBench b;
  for (auto _ : state) {
    sf::tunnel::AddF = static_cast<uint16_t>(sf::tunnel::AddF + 514);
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
