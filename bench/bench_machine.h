// The machine the benchmarks run on: virtual time on a host where waiting costs nothing and
// nothing is shown, so only the work itself is measured.
#pragma once

#include <string_view>
#include <vector>

#include "display/screen.h"
#include "globalva.h"
#include "machine/machine.h"

namespace sf::bench {

class NullHost : public machine::Host {
 public:
  int64_t now() override { return t_; }
  void sleepUntil(int64_t t) override {
    if (t > t_) t_ = t;
  }
  void refresh(const machine::Refresh&) override {}
  void pollKeys(int64_t, std::vector<machine::KeyEvent>&) override {}
  void console(std::string_view) override {}

 private:
  int64_t t_ = 0;
};

// A fresh machine in mode 13h with the shared variables at their start values, installed as
// the show's machine for the benchmark's life.
struct BenchMachine {
  NullHost host;
  machine::Machine machine{host};
  BenchMachine() {
    ResetGlobalVa();
    machine::setMachine(&machine);
    SetMode();
  }
  ~BenchMachine() { machine::setMachine(nullptr); }
};

}  // namespace sf::bench
