// The fire: its filter, the star step, and one whole run of the effect.
#include "effects/fire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "effects/test_host.h"
#include "globalva.h"
#include "support/reference_random.h"

namespace sf {
namespace {

using test::MachineTest;
using testing::ReferenceRandom;

// Pixel (x, y) of a page; row 200 is the spare bytes behind it.
uint8_t& px(uint8_t* page, int x, int y) { return page[y * 320 + x]; }

// The filter written out on (column, row) positions: bands of rows R - 1 and R for
// R = 199, 197, ..., 3, bottom first. Each band first handles the pair at columns 0-1 of row
// R + 1, whose right-hand input is column 2 of that row, and then the pairs at columns 318 ..
// 2 of row R, right to left, whose right-hand input is the pair just handled (for column 318
// that is column 0 of row R + 1). All updates are made in place.
void referenceFade(std::vector<uint8_t>& p) {
  auto at = [&](int x, int y) -> uint8_t& { return p[y * 320 + x]; };
  for (int R = 199; R >= 3; R -= 2) {
    {
      const int v = (at(0, R + 1) + at(319, R) + at(2, R + 1) + at(0, R - 1)) / 4;
      at(0, R + 1) = at(1, R + 1) = at(0, R) = at(1, R) = static_cast<uint8_t>(v);
    }
    for (int c = 318; c >= 2; c -= 2) {
      const uint8_t right = c == 318 ? at(0, R + 1) : at(c + 2, R);
      const int v = (at(c, R) + at(c - 1, R) + right + at(c, R - 2)) / 4;
      at(c, R) = at(c + 1, R) = at(c, R - 1) = at(c + 1, R - 1) = static_cast<uint8_t>(v);
    }
  }
}

// --- Fade ----------------------------------------------------------------------------------

using FadeTest = MachineTest;

TEST_F(FadeTest, UniformPageKeepsItsValue) {
  std::memset(shared.Screen2, 77, kPageBytes + 3);
  Fade();
  for (int o = 0; o < kPageBytes; ++o) ASSERT_EQ(shared.Screen2[o], 77) << "offset " << o;
}

TEST_F(FadeTest, HotPixelSpreadsDownAndLeft) {
  // Zero page, one hot pixel at an even column of an odd row. Its block and the block below
  // it get 255 / 4; the pairs to the left get a quarter of their right-hand neighbour each.
  px(shared.Screen2, 100, 101) = 255;
  Fade();
  std::vector<uint8_t> expected(kPageBytes, 0);
  for (int y : {100, 101, 102, 103}) {
    const std::pair<int, int> pairs[] = {{100, 63}, {98, 15}, {96, 3}};
    for (auto [x, v] : pairs) {
      expected[y * 320 + x] = expected[y * 320 + x + 1] = static_cast<uint8_t>(v);
    }
  }
  for (int o = 0; o < kPageBytes; ++o)
    ASSERT_EQ(shared.Screen2[o], expected[o]) << "column " << o % 320 << " row " << o / 320;
}

TEST_F(FadeTest, MatchesTheRuleOnANoisyPage) {
  // Noise with hot spots, spare bytes included; the top rows keep their bytes.
  ReferenceRandom g(42);
  for (int o = 0; o < kPageBytes + 3; ++o) shared.Screen2[o] = static_cast<uint8_t>(g.next(256));
  for (int k = 0; k < 40; ++k) shared.Screen2[g.next(kPageBytes)] = 255;
  std::vector<uint8_t> expected(shared.Screen2, shared.Screen2 + kPageBytes + 3);
  const std::vector<uint8_t> before = expected;
  referenceFade(expected);
  Fade();
  for (int o = 0; o < kPageBytes + 2; ++o)
    ASSERT_EQ(shared.Screen2[o], expected[o]) << "column " << o % 320 << " row " << o / 320;
  EXPECT_EQ(shared.Screen2[kPageBytes + 2], before[kPageBytes + 2]);  // read, never written
  for (int o = 0; o < 2 * 320 + 2; ++o) ASSERT_EQ(shared.Screen2[o], before[o]) << "offset " << o;
}

// --- Star step -----------------------------------------------------------------------------

using StarTest = MachineTest;

struct ProjectionCase {
  int i;
  int16_t x, y, z;
  int32_t sin_x, sin_y;  // Sinus at (z + i) mod 256 and at (z + 64 + i) mod 256
  int16_t xs, ys;
  bool plotted;
};

TEST_F(StarTest, ProjectsPlotsAndMovesNearer) {
  const ProjectionCase cases[] = {
      // Both lookups wrap past 255; the sum is divided with truncation towards zero.
      {200, -9540, 5940, 100, 700, -1300, 72, 54, true},
      {1, -100, -100, 7, 0, 0, 146, 114, true},
      {1, 100, 100, 7, 0, 0, 174, 86, true},
      // The bounds 2 and 318, 2 and 198 are exclusive.
      {3, -316, 0, 2, 0, 0, 2, 100, false},
      {3, -314, 0, 2, 0, 0, 3, 100, true},
      {3, 314, 0, 2, 0, 0, 317, 100, true},
      {3, 316, 0, 2, 0, 0, 318, 100, false},
      {3, 0, 196, 2, 0, 0, 160, 2, false},
      {3, 0, 194, 2, 0, 0, 160, 3, true},
      {3, 0, -194, 2, 0, 0, 160, 197, true},
      {3, 0, -196, 2, 0, 0, 160, 198, false},
      // Far outside on both sides (signed comparisons); the circle term alone can do it.
      {9, -9540, 0, 3, -6000, 0, -5020, 100, false},
      {9, 0, -5940, 2, 0, -6000, 160, 6070, false},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "star " << c.i << " at " << c.x << "," << c.y << "," << c.z);
    Cls(shared.Screen2);
    shared.Sinus.fill(0);
    shared.Sinus[(c.z + c.i) % 256] = c.sin_x;
    shared.Sinus[(c.z + 64 + c.i) % 256] += c.sin_y;
    shared.X[c.i] = c.x, shared.Y[c.i] = c.y, shared.Z[c.i] = c.z;
    shared.RandSeed = 5;
    MoveStar(c.i);
    EXPECT_EQ(shared.XS[c.i], c.xs);
    EXPECT_EQ(shared.YS[c.i], c.ys);
    EXPECT_EQ(shared.Z[c.i], c.z - 1);
    EXPECT_EQ(shared.X[c.i], c.x);
    EXPECT_EQ(shared.Y[c.i], c.y);
    EXPECT_EQ(shared.RandSeed, 5u);
    const int lit = static_cast<int>(std::count(shared.Screen2, shared.Screen2 + kPageBytes, 255));
    EXPECT_EQ(lit, c.plotted ? 1 : 0);
    if (c.plotted) {
      EXPECT_EQ(px(shared.Screen2, c.xs, c.ys), 255);
    }
  }
}

TEST_F(StarTest, NearestStarIsPlottedThenRespawnsFar) {
  fire::state.G = 60;
  shared.Sinus.fill(0);
  shared.RandSeed = 12345;
  ReferenceRandom g(12345);
  // Star 4 is on screen, star 7 off it: both are drawn (or not) where they were, then
  // respawn at depth 128 with X drawn before Y.
  shared.X[4] = 60, shared.Y[4] = -60, shared.Z[4] = 1;
  shared.X[7] = 9540, shared.Y[7] = 0, shared.Z[7] = 1;
  for (int i : {4, 7}) {
    MoveStar(i);
    EXPECT_EQ(shared.Z[i], 128);
    EXPECT_EQ(shared.X[i], (g.next(319) - 159) * 60);
    EXPECT_EQ(shared.Y[i], (g.next(199) - 99) * 60);
    EXPECT_EQ(shared.RandSeed, g.seed());
  }
  EXPECT_EQ(shared.XS[4], 220);
  EXPECT_EQ(shared.YS[4], 160);
  EXPECT_EQ(shared.XS[7], 9700);
  EXPECT_EQ(px(shared.Screen2, 220, 160), 255);
  EXPECT_EQ(std::count(shared.Screen2, shared.Screen2 + kPageBytes, 255), 1);
}

// --- A whole run ----------------------------------------------------------------------------

// What one run of the effect showed, recorded once for the tests below.
struct FireRun {
  std::array<uint8_t, 768> first_dac{};
  std::vector<uint8_t> frame1;  // the first refresh showing anything
  int64_t timer_set = -1, timer_clear = -1;
  int64_t fade_seen = -1;  // first refresh whose white entries are no longer white
  std::array<uint8_t, 768> end_dac{};
  bool screen_clear = false, work_clear = false;
  bool timer_flag = true, machine_timer = true;
  uint8_t stars = 0, count = 0;
  uint16_t icount = 0;
  std::array<int32_t, 256> sinus{};
  uint32_t star1_seed = 0;  // the seed before the stars were placed
};

const FireRun& fireRun() {
  static const FireRun run = [] {
    FireRun r;
    test::TestHost host;
    machine::Machine m(host);
    ResetShared();
    machine::setMachine(&m);
    SetMode();
    for (int k = 0; k < 150; ++k) Random(2);  // the intro's draws
    r.star1_seed = shared.RandSeed;
    host.on_refresh = [&](const machine::Refresh& f) {
      if (f.index == 0) std::memcpy(r.first_dac.data(), f.dac, 768);
      if (r.frame1.empty() && std::any_of(f.vram, f.vram + kPageBytes, [](uint8_t b) { return b; }))
        r.frame1.assign(f.vram, f.vram + kPageBytes);
      if (r.fade_seen < 0 && f.index > 0 && f.dac[3 * 255] != 63) r.fade_seen = f.time_ns;
    };
    DoFire();
    r.timer_set = host.traceTime("timer set 70");
    r.timer_clear = host.traceTime("timer clear");
    m.getDac(r.end_dac.data());
    auto zero = [](const uint8_t* p) {
      return std::all_of(p, p + kPageBytes, [](uint8_t b) { return b == 0; });
    };
    r.screen_clear = zero(Screen);
    r.work_clear = zero(shared.Screen2);
    r.timer_flag = shared.TimerInstalled;
    r.machine_timer = m.timerInstalled();
    r.stars = fire::state.NumOfStars;
    r.count = shared.Count;
    r.icount = shared.ICount;
    r.sinus = shared.Sinus;
    machine::setMachine(nullptr);
    return r;
  }();
  return run;
}

TEST(FireRunTest, StartsWithTheFirePalette) {
  const auto& dac = fireRun().first_dac;
  for (int i = 0; i < 256; ++i) {
    int r = 63, g = 63, b = 63;
    if (i <= 63)
      r = i, g = 0, b = 0;
    else if (i <= 127)
      g = i - 64, b = 0;
    else if (i <= 149)
      b = 2 * (i - 128);
    EXPECT_EQ(dac[3 * i], r) << "entry " << i;
    EXPECT_EQ(dac[3 * i + 1], g) << "entry " << i;
    EXPECT_EQ(dac[3 * i + 2], b) << "entry " << i;
  }
}

TEST(FireRunTest, SineTableHasAmplitude6000AndAnOpenTurn) {
  const auto& s = fireRun().sinus;
  const std::pair<int, int32_t> known[] = {{0, 0},     {1, 148},     {32, 4256}, {64, 6000},
                                           {128, -73}, {192, -5999}, {255, -1}};
  for (auto [i, v] : known) EXPECT_EQ(s[i], v) << "entry " << i;
  EXPECT_NE(s[255], s[0]);
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  EXPECT_EQ(*hi, 6000);
  EXPECT_EQ(*lo, -6000);
}

TEST(FireRunTest, FirstFrameShowsOnlyTheFirstStar) {
  const FireRun& r = fireRun();
  // Star 1 from the generator as the start-up draws it (X, Y, Z), one step, one filter pass.
  ReferenceRandom g(r.star1_seed);
  const int32_t x = (g.next(319) - 159) * 60;
  const int32_t y = (g.next(199) - 99) * 60;
  const int32_t z = g.next(128) + 1;
  const int32_t xs = 160 + (x + r.sinus[(z + 1) % 256]) / z;
  const int32_t ys = 100 - (y + r.sinus[(z + 65) % 256]) / z;
  ASSERT_TRUE(xs > 2 && xs < 318 && ys > 2 && ys < 198) << "the case needs a visible star";

  test::TestHost host;
  machine::Machine m(host);
  machine::setMachine(&m);
  SetMode();
  shared.Screen2[ys * 320 + xs] = 255;
  Fade();
  const std::vector<uint8_t> expected(shared.Screen2, shared.Screen2 + kPageBytes);
  machine::setMachine(nullptr);
  EXPECT_TRUE(r.frame1 == expected);
}

TEST(FireRunTest, MainPhaseLasts900TicksThenTheFadeTakes63) {
  const FireRun& r = fireRun();
  ASSERT_GE(r.timer_set, 0);
  ASSERT_GE(r.timer_clear, 0);
  ASSERT_GE(r.fade_seen, 0);
  const int64_t frame = test::refreshNs();
  EXPECT_GT(r.fade_seen - r.timer_set, test::ticksNs(900));
  EXPECT_LE(r.fade_seen - r.timer_set, test::ticksNs(900) + 3 * frame);
  EXPECT_GE(r.timer_clear - r.timer_set, test::ticksNs(963));
  EXPECT_LE(r.timer_clear - r.timer_set, test::ticksNs(964) + 2 * frame);
  EXPECT_EQ(r.stars, 255);
  EXPECT_GE(r.count, 63);
  EXPECT_GE(r.icount, 63);  // what the plasma later relies on
}

TEST(FireRunTest, EndsBlackWithClearedPagesAndNoTimer) {
  const FireRun& r = fireRun();
  EXPECT_TRUE(std::all_of(r.end_dac.begin(), r.end_dac.end(), [](uint8_t c) { return c == 0; }));
  EXPECT_TRUE(r.screen_clear);
  EXPECT_TRUE(r.work_clear);
  EXPECT_FALSE(r.timer_flag);
  EXPECT_FALSE(r.machine_timer);
}

}  // namespace
}  // namespace sf
