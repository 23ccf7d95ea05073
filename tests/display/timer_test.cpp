// The frame timer: divisors, rates, pairing, and the trace it leaves.
#include "display/timer.h"

#include <gtest/gtest.h>

#include "globalva.h"
#include "machine/runtime_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

// Checks the frame timer against virtual time: SetTimer installs countTick, delays or retrace
// waits move the machine's clock, and the counter shows how many ticks fell due. The counter
// outlives each machine, so a test that counts zeroes it first.
int ticks = 0;
void countTick() { ++ticks; }

struct RateCase {
  uint16_t frequency;
  uint32_t divisor;
  // For 70 the divisor is 1193181 / 70 cut to 17045, giving 700 ticks. For 19 the division is
  // exact, so tick 190 falls on the very end of the 10 s and must still count.
  int ticks_in_10s;  // floor(10 s * 1193181 / divisor)
};

TEST(TimerTest, DivisorsAndRates) {
  const RateCase cases[] = {{70, 17045, 700}, {35, 34090, 350}, {71, 16805, 710}, {19, 62799, 190}};
  for (const RateCase& c : cases) {
    testing::VirtualMachine vm;
    ticks = 0;
    SetTimer(countTick, c.frequency);
    EXPECT_EQ(shared.Counter, c.divisor);
    EXPECT_EQ(vm.machine.timerDivisor(), c.divisor);
    vm.machine.delay(10000);
    EXPECT_EQ(ticks, c.ticks_in_10s) << c.frequency;
    CleanUpTimer();
  }
}

TEST(TimerTest, FirstTickWithinOnePeriodAndNoneAfterCleanUp) {
  testing::VirtualMachine vm;
  ticks = 0;
  SetTimer(countTick, 70);
  EXPECT_TRUE(shared.TimerInstalled);
  vm.machine.delay(14);  // 14 ms < one period of 14.285 ms
  EXPECT_EQ(ticks, 0);
  vm.machine.delay(1);
  EXPECT_EQ(ticks, 1);
  CleanUpTimer();
  EXPECT_FALSE(shared.TimerInstalled);
  EXPECT_FALSE(vm.machine.timerInstalled());
  vm.machine.delay(1000);
  EXPECT_EQ(ticks, 1);
  ASSERT_EQ(vm.host.trace_lines.size(), 2u);
  EXPECT_NE(vm.host.trace_lines[0].find("timer set 70"), std::string::npos);
  EXPECT_NE(vm.host.trace_lines[1].find("timer clear"), std::string::npos);
}

TEST(TimerTest, TicksArriveDuringRetraceWaits) {
  testing::VirtualMachine vm;
  ticks = 0;
  SetTimer(countTick, 70);
  for (int i = 0; i < 701; ++i) {  // about 10 s of frames
    // Without this write, two waits could share one retrace and the loop would cover less time.
    vm.machine.vram()[0] = static_cast<uint8_t>(i);
    vm.machine.waitRetrace();
  }
  EXPECT_NEAR(ticks, 700, 1);
  CleanUpTimer();
}

TEST(TimerTest, FrequencyZeroIsADivisionByZero) {
  testing::VirtualMachine vm;
  try {
    SetTimer(countTick, 0);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 200);
  }
  // The error comes before the timer is marked installed, so there is nothing to clean up.
  EXPECT_FALSE(shared.TimerInstalled);
}

}  // namespace
}  // namespace sf
