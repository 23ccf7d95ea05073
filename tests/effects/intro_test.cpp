// The intro: the darkening table and the glow, the sine table, the wave, the stars, the tick
// handlers, and whole silent runs on a small archive of our own.
#include "effects/intro.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/pages.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"
#include "support/reference_random.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using intro::state;

std::vector<uint8_t> newPage(uint8_t fill = 0) { return std::vector<uint8_t>(kPageBytes, fill); }
uint8_t at(const std::vector<uint8_t>& p, int x, int y) { return p[y * 320 + x]; }

// --- Darkening and glow --------------------------------------------------------------------

TEST(IntroFadeTest, EveryPixelGoesDownByFourToZero) {
  // Every pair of 0..63 once, then values up to 255 (the stars on the screen are 64..95).
  std::vector<uint8_t> p = newPage();
  for (int k = 0; k < 4096; ++k) p[2 * k] = k % 64, p[2 * k + 1] = static_cast<uint8_t>(k / 64);
  for (int o = 8192; o < kPageBytes; ++o) p[o] = static_cast<uint8_t>((o * 37) % 256);
  const std::vector<uint8_t> before = p;
  intro::fade2dark(p.data());
  for (int o = 0; o < kPageBytes; ++o) ASSERT_EQ(p[o], std::max(before[o] - 4, 0)) << o;
}

TEST(IntroFadeTest, BrightestPageIsBlackAfterSixteenPasses) {
  std::vector<uint8_t> p = newPage(63);
  for (int n = 0; n < 15; ++n) intro::fade2dark(p.data());
  EXPECT_EQ(std::count(p.begin(), p.end(), 3), kPageBytes);
  intro::fade2dark(p.data());
  EXPECT_EQ(std::count(p.begin(), p.end(), 0), kPageBytes);
  for (int n = 0; n < 48; ++n) intro::fade2dark(p.data());
  EXPECT_EQ(std::count(p.begin(), p.end(), 0), kPageBytes);
}

TEST(IntroGlowTest, BrightensTowardsTheSourceOnly) {
  struct Case {
    uint8_t s, e, expected;
  };
  const Case cases[] = {
      {63, 0, 7},   {63, 60, 63},  // step s shr 3, capped at 63
      {8, 0, 1},    {7, 0, 0},     // sources below 8 add nothing
      {10, 20, 20}, {10, 10, 10},  // never darker, never at equality
      {255, 0, 31}, {255, 40, 63},
  };
  std::vector<uint8_t> src = newPage(), dst = newPage();
  for (size_t k = 0; k < std::size(cases); ++k) src[k] = cases[k].s, dst[k] = cases[k].e;
  intro::copypageblur(src.data(), dst.data());
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(dst[k], cases[k].expected) << "s " << int(cases[k].s) << " e " << int(cases[k].e);
}

TEST(IntroGlowTest, DarkCreditsGlowFaintlyBrightOnesReachTheirValue) {
  // Frame by frame, darkening first: under 39 the glow never passes 4, under 63 it reaches 63,
  // under 40 it settles at about 40.
  std::vector<uint8_t> src = newPage(), glow = newPage();
  src[0] = 39, src[1] = 63, src[2] = 40;
  int peak39 = 0;
  for (int n = 0; n < 100; ++n) {
    intro::fade2dark(glow.data());
    intro::copypageblur(src.data(), glow.data());
    peak39 = std::max<int>(peak39, glow[0]);
  }
  EXPECT_EQ(peak39, 4);
  EXPECT_EQ(glow[1], 63);
  EXPECT_GE(glow[2], 40);
  EXPECT_LE(glow[2], 44);
}

// --- Sine table ----------------------------------------------------------------------------

TEST(IntroSineTest, RoundsToTheNearestInteger) {
  struct Case {
    int16_t amp;
    int i;
    int16_t expected;
  };
  const Case cases[] = {
      {50, 0, 0},    {50, 1, 2}, {50, 45, 50}, {50, 90, 0},  {50, 135, -50},
      {50, 179, -2}, {1, 15, 0}, {1, 16, 1},   {1, 165, -1}, {0, 45, 0},
  };
  for (const Case& c : cases) {
    intro::precalcsin(c.amp);
    EXPECT_EQ(state.tabel[c.i], c.expected) << "amp " << c.amp << " entry " << c.i;
  }
}

// --- Wave ----------------------------------------------------------------------------------

// A page with a distinct non-zero value nearly everywhere.
std::vector<uint8_t> patternPage() {
  std::vector<uint8_t> p = newPage();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>((x * 7 + y * 13) % 251 + 1);
  return p;
}

TEST(IntroWaveTest, FlatWaveMovesTheWindowUpOneRowAndLeftTwo) {
  intro::precalcsin(0);
  const std::vector<uint8_t> src = patternPage();
  std::vector<uint8_t> dst = newPage();
  intro::wave(70, 83, 45, 55, 17, 33, src.data(), dst.data());
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Window rows 84..137 land on 83..136; row 83 is dropped; columns 70..249 on 68..247.
      const bool inside = y >= 83 && y <= 136 && x >= 68 && x <= 247;
      ASSERT_EQ(at(dst, x, y), inside ? at(src, x + 2, y + 1) : 0) << x << "," << y;
    }
  }
}

TEST(IntroWaveTest, SinglePixelsFollowTheRowAndColumnShifts) {
  // tabel[i] = i mod 11 - 5. A pixel at (x, y) goes up a row and sideways by
  // tabel[(phase1 + y - 83) mod 180] in the row pass, then two left and down by
  // tabel[(phase2 + pair) mod 180] in the column pass, the pair being the one it lands left of.
  for (int i = 0; i < 180; ++i) state.tabel[i] = static_cast<int16_t>(i % 11 - 5);
  struct Case {
    int x, y;
    uint16_t phase1, phase2;
    bool shown;
    int ex, ey;
  };
  const Case cases[] = {
      {100, 90, 0, 0, true, 100, 90},      // +2 sideways, pair 50: +1 down
      {71, 120, 170, 100, true, 69, 116},  // entry 27: 0; pair 34, entry 134: -3
      {249, 137, 5, 179, true, 246, 132},  // bottom-right corner; both phases wrap
      {70, 84, 0, 0, true, 64, 88},        // left edge: -4, pair 32: +5
      {150, 83, 0, 0, false, 0, 0},        // the window's first row is dropped
      {69, 100, 0, 0, false, 0, 0},        // left of the window
      {250, 100, 0, 0, false, 0, 0},       // right of the window
      {150, 138, 0, 0, false, 0, 0},       // below the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pixel " << c.x << "," << c.y);
    std::vector<uint8_t> src = newPage(), dst = newPage();
    src[c.y * 320 + c.x] = 99;
    intro::wave(70, 83, 45, 55, c.phase1, c.phase2, src.data(), dst.data());
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), kPageBytes - (c.shown ? 1 : 0));
    if (c.shown) {
      EXPECT_EQ(at(dst, c.ex, c.ey), 99);
    }
  }
}

TEST(IntroWaveTest, EqualsThePairByPairPassOverAnyPage) {
  // The column pass as it is described, pair by pair in place (each pair's columns zeroed
  // through the page, then the pair to its right copied in, moved), over pages that were not
  // cleared, for strong and weak waves (long runs of pairs with one shift) at several phases.
  const auto reference = [](uint16_t phase1, uint16_t phase2, const uint8_t* src, uint8_t* dst) {
    for (int r = 0; r < 55; ++r)
      std::memcpy(dst + (82 + r) * 320 + 70 + state.tabel[(phase1 + r) % 180],
                  src + (83 + r) * 320 + 70, 180);
    for (int j = 0; j < 160; ++j) {
      for (int y = 0; y < 200; ++y) dst[y * 320 + 2 * j] = dst[y * 320 + 2 * j + 1] = 0;
      if (j == 159) break;
      const int t = state.tabel[(phase2 + j) % 180];
      for (int i = 0; i < 55; ++i)
        std::memcpy(dst + (83 + i + t) * 320 + 2 * j, dst + (83 + i) * 320 + 2 * j + 2, 2);
    }
  };
  const std::vector<uint8_t> src = patternPage();
  std::vector<uint8_t> start = newPage();
  for (int o = 0; o < kPageBytes; ++o) start[o] = static_cast<uint8_t>(o * 7 + o / 320);
  for (int16_t amp : {50, 17, 3, 1, 0, -50}) {
    intro::precalcsin(amp);
    for (const uint16_t phase : {0, 45, 179}) {
      std::vector<uint8_t> expected = start, dst = start;
      reference(phase, static_cast<uint16_t>(179 - phase), src.data(), expected.data());
      intro::wave(70, 83, 45, 55, phase, static_cast<uint16_t>(179 - phase), src.data(),
                  dst.data());
      ASSERT_EQ(dst, expected) << "amplitude " << amp << ", phase " << phase;
    }
  }
}

TEST(IntroWaveTest, RightmostColumnPairGetsZeros) {
  // With the window at the left edge, the pair right of column 319 would be the next row's
  // first pair, which holds the picture here: the last pair must stay 0 all the same.
  intro::precalcsin(0);
  const std::vector<uint8_t> src = patternPage();
  std::vector<uint8_t> dst = newPage();
  intro::wave(0, 83, 45, 55, 0, 0, src.data(), dst.data());
  ASSERT_NE(at(dst, 0, 84), 0);
  for (int y = 0; y < 200; ++y) {
    ASSERT_EQ(at(dst, 318, y), 0) << y;
    ASSERT_EQ(at(dst, 319, y), 0) << y;
  }
}

TEST(IntroWaveTest, StrengthsUpTo62StayOnThePage) {
  const std::vector<uint8_t> src = patternPage();
  std::vector<uint8_t> dst = newPage();
  intro::precalcsin(62);
  EXPECT_NO_THROW(intro::wave(70, 83, 45, 55, 0, 0, src.data(), dst.data()));
  intro::precalcsin(63);
  try {
    intro::wave(70, 83, 45, 55, 0, 0, src.data(), dst.data());
    FAIL() << "a wave of strength 63 writes below the page";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 201);
  }
}

// --- Stars and handlers ----------------------------------------------------------------------

TEST(IntroStarsTest, StartFromTheGeneratorsFirstCalls) {
  shared.RandSeed = 0;
  intro::initstars();
  testing::ReferenceRandom g;
  for (int s = 0; s < intro::kStars; ++s) {
    EXPECT_EQ(intro::state.xstars[s], g.next(10240)) << s;
    EXPECT_EQ(intro::state.ystars[s], g.next(200)) << s;
    const uint16_t v = intro::state.vstars[s];
    EXPECT_EQ(v, g.next(32) + 1) << s;
    EXPECT_GE(v + 63, 64);
    EXPECT_LE(v + 63, 95);
  }
}

TEST(IntroStarsTest, MoveRestartAndPlotInTheirSpeedColour) {
  testing::VirtualMachine vm;
  SetMode();
  openscreen();
  for (int s = 0; s < intro::kStars; ++s) {
    intro::state.xstars[s] = static_cast<uint16_t>(s * 160);
    intro::state.ystars[s] = static_cast<uint16_t>(100 + s);
    intro::state.vstars[s] = static_cast<uint16_t>(s % 32 + 1);
  }
  intro::state.xstars[0] = 10239, intro::state.ystars[0] = 5,
  intro::state.vstars[0] = 32;  // restarts at 0
  intro::state.xstars[1] = 10207, intro::state.ystars[1] = 6,
  intro::state.vstars[1] = 32;  // just stays
  intro::state.xstars[2] = 31, intro::state.ystars[2] = 7,
  intro::state.vstars[2] = 1;  // next column
  intro::proceedstars();
  EXPECT_EQ(intro::state.xstars[0], 0);
  EXPECT_EQ(intro::state.xstars[1], 10239);
  EXPECT_EQ(intro::state.xstars[2], 32);
  EXPECT_EQ(screen[5 * 320 + 0], 95);
  EXPECT_EQ(screen[6 * 320 + 319], 95);
  EXPECT_EQ(screen[7 * 320 + 1], 64);
  for (int s = 3; s < intro::kStars; ++s) {
    const int x = (s * 160 + s % 32 + 1) >> 5;
    EXPECT_EQ(screen[(100 + s) * 320 + x], s % 32 + 64) << s;
  }
  const uint8_t* const vram_now = screen;
  EXPECT_EQ(std::count_if(vram_now, vram_now + kPageBytes, [](uint8_t v) { return v != 0; }), 50);
}

TEST(IntroHandlerTest, CountAndStepThePhasesOncePerFrame) {
  struct Case {
    void (*handler)();
    int icount_step;
  };
  const Case cases[] = {{intro::Handler1, -1}, {intro::Handler2, 1}, {intro::Handler3, 1}};
  for (const Case& c : cases) {
    shared.ICount = 10;
    intro::state.GlobalCount = 5;
    shared.tel = 179;
    intro::state.tel2 = 178;
    // Three ticks within one frame: the phases step from the frame's copies only once.
    for (int n = 0; n < 3; ++n) c.handler();
    EXPECT_EQ(shared.ICount, 10 + 3 * c.icount_step);
    EXPECT_EQ(intro::state.GlobalCount, 8);
    EXPECT_EQ(intro::state.itel, 1);
    EXPECT_EQ(intro::state.itel2, 2);
  }
  shared.ICount = 0;
  intro::Handler1();
  EXPECT_EQ(shared.ICount, 65535);  // 16-bit: the countdown wraps, the frame reads it as -1
}

// --- Whole runs --------------------------------------------------------------------------

// Where a fixture credit's block lies: first run at (x, 82), p0 = 1 (an empty first run at
// column 1 of row 0), the block on rows 2..5 of the sprite.
constexpr int kSpriteW = 8;
struct CreditSpot {
  const char* name;
  int x;
};
constexpr CreditSpot kSpots[6] = {{"coding.spr", 114}, {"brelmo.spr", 94},  {"zastri.spr", 74},
                                  {"music.spr", 110},  {"ovrant.spr", 130}, {"halcyone.spr", 100}};
uint8_t creditValue(int k) { return static_cast<uint8_t>(43 + 3 * k); }

using testing::append16;

// A compiled sprite 8 wide: an empty first run at grid position 1, then four full rows of
// `value` from grid row 2 on. `skip0` is the first run's skip in grid positions.
std::vector<uint8_t> creditSprite(uint8_t value, uint16_t skip0 = 2 * kSpriteW - 1) {
  std::vector<uint8_t> b;
  append16(b, kSpriteW);
  append16(b, 6);
  append16(b, 1);
  append16(b, 0), append16(b, 0), append16(b, skip0);
  for (int r = 0; r < 4; ++r) {
    append16(b, kSpriteW / 4);
    for (int i = 0; i < kSpriteW; ++i) b.push_back(value);
    append16(b, 0);
    append16(b, r == 3 ? 0xFFFF : 0);
  }
  return b;
}

std::vector<uint8_t> rampPalette() {
  std::vector<uint8_t> p(768);
  for (int i = 0; i < 256; ++i)
    p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i & 63);
  return p;
}

std::vector<ArchiveEntryData> introEntries() {
  std::vector<ArchiveEntryData> e;
  e.push_back({"intro.pal", rampPalette(), 0, ""});
  for (int k = 0; k < 6; ++k) e.push_back({kSpots[k].name, creditSprite(creditValue(k)), 0, ""});
  return e;
}

// Writes an archive into a temp file and points the show's archive name at it.
class IntroRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("intro_test_" + std::to_string(getpid()) + ".dat"))
                .string();
    machine::dataFileOverride() = path_;
    assignarc("starfold.dat");
    ResetShared();
    shared.Silence = true;
    SetMode();
  }
  void TearDown() override {
    machine::dataFileOverride().clear();
    std::filesystem::remove(path_);
  }
  void write(const std::vector<ArchiveEntryData>& entries) { writearchive(path_, entries); }

  testing::VirtualMachine vm_;
  std::string path_;
};

struct TimerPhase {
  int64_t begin_us, end_us;
};

std::vector<TimerPhase> timerPhases(const std::vector<std::string>& trace) {
  std::vector<TimerPhase> out;
  for (const std::string& line : trace) {
    std::istringstream in(line);
    uint32_t index;
    int64_t us;
    std::string event;
    in >> index >> us;
    std::getline(in >> std::ws, event);
    if (event == "timer set 35") out.push_back({us, -1});
    if (event == "timer clear" && !out.empty()) out.back().end_us = us;
  }
  return out;
}

TEST_F(IntroRunTest, PhasesLastTheirTicks) {
  write(introEntries());
  DoIntro();
  const std::vector<TimerPhase> phases = timerPhases(vm_.host.trace_lines);
  // Calm 48, hold, build 48 per credit; the first hold runs 127 ticks from the first calm's
  // start, later ones 127 from the build's start; the last credit holds 50 ticks.
  const int ticks[] = {48, 79, 48, 48, 31, 48, 48, 31, 48, 48, 31, 48, 48, 31, 48, 48, 50};
  ASSERT_EQ(phases.size(), std::size(ticks));
  EXPECT_LT(phases[0].begin_us, 1000);  // no music wait without sound
  const double tick_us = 34090 * 1e6 / 1193181;
  const double refresh_us = machine::Machine::refreshTime(1) / 1000.0;
  for (size_t k = 0; k < phases.size(); ++k) {
    // A phase ends in the frame after its last tick; a tick more or less is 2 refreshes off.
    const double d = static_cast<double>(phases[k].end_us - phases[k].begin_us);
    EXPECT_GE(d, ticks[k] * tick_us - 1) << "phase " << k;
    EXPECT_LT(d, ticks[k] * tick_us + 2 * refresh_us) << "phase " << k;
  }
}

TEST_F(IntroRunTest, ShowsEachCreditInTurnAndEndsBlackWithEverythingGivenBack) {
  write(introEntries());
  // Which credit the work page holds at each refresh, by its value and left column, and
  // whether the screen showed it glowing.
  std::vector<std::pair<int, int>> shown;
  bool lit = false;
  vm_.host.on_refresh = [&](const machine::Refresh& r) {
    lit = lit ||
          std::any_of(r.vram, r.vram + kPageBytes, [](uint8_t v) { return v >= 40 && v < 64; });
    const uint8_t* p = shared.Screen2;
    const auto it = std::find_if(p, p + kPageBytes, [](uint8_t v) { return v != 0; });
    if (it == p + kPageBytes) return;
    const std::pair<int, int> c{*it, static_cast<int>((it - p) % 320)};
    if (shown.empty() || shown.back() != c) shown.push_back(c);
    EXPECT_EQ((it - p) / 320, 84);
  };
  DoIntro();
  ASSERT_EQ(shown.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(shown[k].first, creditValue(k)) << k;
    EXPECT_EQ(shown[k].second, kSpots[k].x - 1) << k;  // top-left: x - p0 mod w
  }
  EXPECT_TRUE(lit);  // the credits glowed on the screen
  const uint8_t* const vram_now = screen;
  EXPECT_TRUE(std::all_of(vram_now, vram_now + kPageBytes, [](uint8_t v) { return v == 0; }));
  EXPECT_FALSE(shared.TimerInstalled);
  EXPECT_FALSE(machine::machine().timerInstalled());
  EXPECT_FALSE(intro::memoryHeld());
  EXPECT_EQ(shared.Screen2[84 * 320 + 99], creditValue(5));  // the work page keeps the last credit
  // The palette: entries 0..254 from "intro.pal".
  uint8_t dac[768];
  machine::machine().getDac(dac);
  EXPECT_EQ(dac[3 * 100], 100 & 63);
}

TEST_F(IntroRunTest, TheClosingFadeTakesARefreshPerStepAlsoOnceTheScreenIsBlack) {
  write(introEntries());
  int black_from = -1;  // the first refresh of the black screen that stays black
  vm_.host.on_refresh = [&](const machine::Refresh& r) {
    const bool black = std::all_of(r.vram, r.vram + kPageBytes, [](uint8_t v) { return v == 0; });
    if (!black) black_from = -1;
    if (black && black_from < 0) black_from = static_cast<int>(r.index);
  };
  DoIntro();
  // The fade begins when the last phase's timer is taken away.
  const auto clears = vm_.host.traceLines("timer clear");
  ASSERT_FALSE(clears.empty());
  const int fade_begin = static_cast<int>(clears.back().first) + 1;
  EXPECT_EQ(vm_.host.refreshes - fade_begin, 64);
  // The stars (the brightest pixels, up to 95) are gone after 24 steps, seen at the fade's
  // 25th refresh; the other 40 steps darken a black screen and take their refreshes all the
  // same.
  EXPECT_EQ(black_from - fade_begin, 24);
}

TEST_F(IntroRunTest, DamagedDataIsARunTimeError) {
  struct Case {
    const char* what;
    const char* entry;  // replaced (or dropped when data is empty and drop is set)
    std::vector<uint8_t> data;
    bool drop;
    int code;
  };
  const Case cases[] = {
      {"missing sprite", "music.spr", {}, true, 2},
      {"short palette", "intro.pal", std::vector<uint8_t>(767, 1), false, 100},
      {"sprite run past its entry", "zastri.spr", {8, 0, 6, 0, 1, 0, 4, 0}, false, 100},
      // The first run's skip takes the next run to page offset 64113.
      {"sprite off the page", "coding.spr", creditSprite(50, 118 * 8 - 1), false, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ArchiveEntryData> entries;
    for (ArchiveEntryData& e : introEntries()) {
      if (e.name != c.entry) {
        entries.push_back(std::move(e));
      } else if (!c.drop) {
        entries.push_back({e.name, c.data, 0, ""});
      }
    }
    write(entries);
    testing::ExpectRunTimeError([&] { DoIntro(); }, c.code);
    if (shared.TimerInstalled) CleanUpTimer();
    intro::release();
  }
}

}  // namespace
}  // namespace sf
