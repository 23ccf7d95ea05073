// The machine the benchmarks run on: virtual time on a host where waiting costs nothing and
// nothing is shown, so only the work itself is measured.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen.h"
#include "globalva.h"
#include "machine/machine.h"

namespace sf::bench {

// The data set: $STARFOLD_DATA, else the build tree's starfold.dat beside the bench's folder,
// else the name itself.
inline std::string DataSet() {
  if (const char* env = std::getenv("STARFOLD_DATA")) return env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = exe.parent_path().parent_path() / "starfold.dat";
    if (std::filesystem::exists(beside)) return beside.string();
  }
  return "starfold.dat";
}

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
    ResetShared();
    machine::setMachine(&machine);
    SetMode();
  }
  ~BenchMachine() { machine::setMachine(nullptr); }
};

}  // namespace sf::bench
