// A small host for effect tests: virtual time, no keys, console text kept in a string, and an
// optional hook that sees every refresh. The fixture puts a fresh machine in mode 13h with
// the shared variables at their start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/screen.h"
#include "globalva.h"
#include "platform/machine.h"

namespace sf::test {

class TestHost : public platform::Host {
 public:
  int64_t now() override { return time_ns; }
  void sleepUntil(int64_t t) override {
    if (t > time_ns) time_ns = t;
  }
  void refresh(const platform::Refresh& r) override {
    ++refreshes;
    if (on_refresh) on_refresh(r);
  }
  void pollKeys(int64_t, std::vector<platform::KeyEvent>&) override {}
  void console(std::string_view text) override { console_text += text; }
  void trace(uint32_t, int64_t t, std::string_view event) override {
    traces.emplace_back(t, std::string(event));
  }

  int64_t time_ns = 0;
  uint64_t refreshes = 0;
  std::string console_text;
  std::vector<std::pair<int64_t, std::string>> traces;  // (time, event)
  std::function<void(const platform::Refresh&)> on_refresh;

  // Time of the first trace event with this text, or -1.
  int64_t traceTime(std::string_view event) const {
    for (const auto& [t, e] : traces)
      if (e == event) return t;
    return -1;
  }
};

// A machine in mode 13h on a TestHost, installed as the show's machine.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<TestHost>();
    machine_ = std::make_unique<platform::Machine>(*host_);
    ResetGlobalVa();
    platform::setMachine(machine_.get());
    SetMode();
  }
  void TearDown() override { platform::setMachine(nullptr); }

  TestHost& host() { return *host_; }
  platform::Machine& machine() { return *machine_; }

 private:
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<platform::Machine> machine_;
};

// Nanoseconds of n ticks at the 70 Hz timer rate (divisor 17045).
inline int64_t ticksNs(int64_t n) { return n * 17045 * 1000000000LL / 1193181; }
// One display refresh, rounded up.
inline int64_t refreshNs() { return platform::Machine::refreshTime(1) + 1; }

}  // namespace sf::test
