// The overlay's figures that need no window.
#include <gtest/gtest.h>

#include <deque>

#include "hosts/player/overlay.h"

namespace sf::player {
namespace {

// Presents at `hz` over the last second, the first and the last at its two ends.
std::deque<int64_t> presentsAt(int hz, int64_t jitter_ns = 0) {
  std::deque<int64_t> t;
  for (int i = 0; i <= hz; ++i)
    t.push_back(int64_t{i} * 1'000'000'000 / hz + (i % 2 == 0 ? jitter_ns : -jitter_ns));
  return t;
}

TEST(PlayerOverlay, TheRateCountsIntervalsNotPresents) {
  EXPECT_EQ(PresentRate(presentsAt(60)), 60);
  EXPECT_EQ(PresentRate(presentsAt(70, 300'000)), 70);
  EXPECT_EQ(PresentRate(presentsAt(1)), 1);
  EXPECT_EQ(PresentRate({}), 0);
  EXPECT_EQ(PresentRate({5}), 1);
}

}  // namespace
}  // namespace sf::player
