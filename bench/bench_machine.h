// The machine the benchmarks run on: virtual time on a host where waiting costs nothing and
// nothing is shown, so only the work itself is measured.
#pragma once

#include <string_view>
#include <vector>

#include "display/screen.h"
#include "globalva.h"
#include "platform/machine.h"

namespace sf::bench {

class NullHost : public platform::Host {
 public:
  int64_t now() override { return t_; }
  void sleepUntil(int64_t t) override {
    if (t > t_) t_ = t;
  }
  void refresh(const platform::Refresh&) override {}
  void pollKeys(int64_t, std::vector<platform::KeyEvent>&) override {}
  void console(std::string_view) override {}

 private:
  int64_t t_ = 0;
};

// A fresh machine in mode 13h with the shared variables at their start values, installed as
// the show's machine for the benchmark's life.
struct BenchMachine {
  NullHost host;
  platform::Machine machine{host};
  BenchMachine() {
    ResetGlobalVa();
    platform::setMachine(&machine);
    SetMode();
  }
  ~BenchMachine() { platform::setMachine(nullptr); }
};

}  // namespace sf::bench
