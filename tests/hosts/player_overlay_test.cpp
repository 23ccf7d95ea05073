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

TEST(PlayerOverlayTest, TheRateCountsIntervalsNotPresents) {
  EXPECT_EQ(PresentRate(presentsAt(60)), 60);
  EXPECT_EQ(PresentRate(presentsAt(70, 300'000)), 70);
  EXPECT_EQ(PresentRate(presentsAt(1)), 1);
  EXPECT_EQ(PresentRate({}), 0);
  EXPECT_EQ(PresentRate({5}), 1);
}

// During a seek the replay runs the music through the part skipped: the overlay keeps the
// position from before it, then follows the kit again.
TEST(PlayerOverlayTest, TheMusicPositionStandsStillDuringASeek) {
  OverlayMusic music;
  int kit_order = 3;
  auto kit = [&kit_order](int& order, int& row) {
    order = kit_order;
    row = 9;
    return true;
  };
  OverlayInfo info;
  music.fill(info, false, kit);
  EXPECT_TRUE(info.music);
  EXPECT_EQ(info.order, 3);
  kit_order = 11;
  music.fill(info, true, kit);
  EXPECT_EQ(info.order, 3);
  EXPECT_EQ(info.row, 9);
  music.fill(info, false, kit);
  EXPECT_EQ(info.order, 11);
}

}  // namespace
}  // namespace sf::player
