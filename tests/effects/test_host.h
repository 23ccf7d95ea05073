// The effect tests' fixture: a fresh machine in mode 13h on a virtual-time host, with the
// shared variables at their start values.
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
#include "machine/machine.h"
#include "support/virtual_host.h"

namespace sf::test {

using TestHost = testing::VirtualHost;

// A machine in mode 13h on a TestHost, installed as the show's machine.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<TestHost>();
    machine_ = std::make_unique<machine::Machine>(*host_);
    ResetShared();
    machine::setMachine(machine_.get());
    SetMode();
  }
  void TearDown() override { machine::setMachine(nullptr); }

  TestHost& host() { return *host_; }
  machine::Machine& machine() { return *machine_; }

 private:
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<machine::Machine> machine_;
};

// Nanoseconds of n ticks at the 70 Hz timer rate (divisor 17045).
inline int64_t ticksNs(int64_t n) { return n * 17045 * 1000000000LL / 1193181; }
// One display refresh, rounded up.
inline int64_t refreshNs() { return machine::Machine::refreshTime(1) + 1; }

}  // namespace sf::test
