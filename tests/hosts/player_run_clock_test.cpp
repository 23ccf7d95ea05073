// The run clock's sleep through a key wait: where it ends with a key typed from another thread,
// with one waiting, with none, and when interrupted. Times are kept loose where the wall clock
// decides them; the grid the sleep ends on is exact.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hosts/player/run_clock.h"

namespace sf::player {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(PlayerRunClockTest, AKeyWaitEndsOnTheYieldAfterTheKey) {
  {
    // Typed about 30 ms in: the sleep ends on the first whole yield of 1 ms from 0.5 ms after it.
    RunClock clock;
    clock.restartAt(0);
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      clock.keyTyped();
    });
    const int64_t reached = clock.sleepUntilKey(2000 * kMs, kMs / 2, kMs);
    typist.join();
    EXPECT_GE(reached, 30 * kMs);
    EXPECT_LT(reached, 1000 * kMs);
    EXPECT_EQ((reached - kMs / 2) % kMs, 0);
    EXPECT_GE(clock.now(), reached);
  }
  {
    // A key typed before the sleep ends it on the first yield.
    RunClock clock;
    clock.restartAt(5 * kMs);
    clock.keyTyped();
    const int64_t first = clock.sleepUntilKey(2000 * kMs, 5 * kMs, kMs);
    EXPECT_TRUE(first == 5 * kMs || first == 6 * kMs) << first;
    // Seen once: the next sleep lasts until its time.
    const int64_t t = clock.now() + 10 * kMs;
    EXPECT_EQ(clock.sleepUntilKey(t, t - 10 * kMs, kMs), t);
  }
  {
    // Without a key it ends at its time; interrupted, at once with -1.
    RunClock clock;
    clock.restartAt(0);
    EXPECT_EQ(clock.sleepUntilKey(20 * kMs, 0, kMs), 20 * kMs);
    clock.interrupt();
    EXPECT_EQ(clock.sleepUntilKey(2000 * kMs, 0, kMs), -1);
  }
}

}  // namespace
}  // namespace sf::player
