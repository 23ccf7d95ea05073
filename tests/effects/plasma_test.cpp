// The plasma and greetings: the plasma frame, the text drawing, the greeting list and its
// placement, and one whole silent run.
#include "effects/plasma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "display/screen.h"
#include "display/timer.h"
#include "effects/test_host.h"
#include "globalva.h"
#include "support/reference_random.h"

namespace sf {
namespace {

using test::MachineTest;
using testing::ReferenceRandom;

struct Placement {
  int xo, yo;
};

// Where DoText puts each greeting after the seed is set to 1000: row first, then column.
std::vector<Placement> replayPlacements() {
  ReferenceRandom g(1000);
  std::vector<Placement> out;
  for (std::string_view s : Greetings) {
    const int yo = g.next(68) * 2 + 1;
    const int xo = g.next(static_cast<uint16_t>(158 - 8 * static_cast<int>(s.size()))) * 2 + 1;
    out.push_back({xo, yo});
  }
  return out;
}

// The text-layer offsets a greeting lights, from the glyph bits.
std::vector<int> textPixels(std::string_view s, Placement p, const uint8_t* font) {
  std::vector<int> out;
  for (int c = 0; c < static_cast<int>(s.size()); ++c) {
    for (int row = 0; row < 16; ++row) {
      const uint8_t bits = font[static_cast<uint8_t>(s[c]) * 16 + row];
      for (int col = 0; col < 8; ++col) {
        if (bits & (0x80 >> col))
          out.push_back((p.yo + 2 * row) * 320 + p.xo + 16 * (c + 1) + 2 * col);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// --- Greetings -------------------------------------------------------------------------------

TEST(GreetingsTest, HeadingThenNamesOfTheGivenLengths) {
  const size_t lengths[kGreetingCount] = {13, 5, 5,  8, 7, 3, 6, 7, 10, 3, 7, 3, 4, 7,
                                          5,  8, 12, 4, 8, 8, 6, 4, 9,  9, 8, 5, 6};
  EXPECT_EQ(Greetings[0], "Greetings to:");
  for (int k = 0; k < kGreetingCount; ++k) {
    EXPECT_EQ(Greetings[k].size(), lengths[k]) << Greetings[k];
    for (char ch : Greetings[k]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << Greetings[k];
  }
}

TEST(GreetingsTest, PlacementsWithSeed1000StayLeftOfColumn304) {
  const std::vector<Placement> places = replayPlacements();
  int rightmost = 0;
  for (int k = 0; k < kGreetingCount; ++k) {
    const int len = static_cast<int>(Greetings[k].size());
    const Placement p = places[k];
    SCOPED_TRACE(Greetings[k]);
    EXPECT_EQ(p.xo % 2, 1);
    EXPECT_EQ(p.yo % 2, 1);
    EXPECT_LE(p.yo, 135);
    EXPECT_LE(p.xo, 315 - 16 * len);
    // The last glyph column of the last character, lit or not.
    EXPECT_LE(p.xo + 16 * len + 14, 303);
    rightmost = std::max(rightmost, p.xo + 16 * len + 14);
  }
  EXPECT_EQ(rightmost, 303);  // the widest one just reaches it
}

// --- Drawing ---------------------------------------------------------------------------------

using PlasmaDrawTest = MachineTest;

// A sine table that is 32 everywhere but 255 at entry 60: a layer's cell is 1 (32 x 32 shr 10)
// except on the one row and the one column whose index meets entry 60, 7 there (255 x 32) and
// 63 where they cross. Where the peaks lie shows which phase and which of a and b each layer
// takes; the fourth pixel of a cell is the text's and stays as it was.
TEST_F(PlasmaDrawTest, EachLayerTakesItsPhasesAndLeavesTheFourthPixel) {
  plasma::state.PSinus.fill(32);
  plasma::state.PSinus[60] = 255;
  std::memset(Screen, 0xEE, kPageBytes);
  plasma::state.T1 = 0, plasma::state.T2 = 10, plasma::state.T3 = 20;
  DrawPlasma();
  // With a = 100 - y and b = 160 - x, the cell row and column where each layer meets entry 60.
  struct Layer {
    const char* name;
    int offset, base, peak_x, peak_y;
  } const layers[] = {
      {"red: T1 by row, T3 by column", 0, 0, 120, 40},
      {"green: T2 by row, T1 by column", 1, 64, 100, 50},
      {"blue: T3 by row, T2 by column", 320, 128, 110, 60},
  };
  for (const Layer& l : layers) {
    SCOPED_TRACE(l.name);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) {
        const int on = (x == l.peak_x) + (y == l.peak_y);
        ASSERT_EQ(Screen[2 * y * 320 + 2 * x + l.offset], l.base + (on == 2 ? 63
                                                                    : on    ? 7
                                                                            : 1))
            << x << "," << y;
      }
  }
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 160; ++x) ASSERT_EQ(Screen[(2 * y + 1) * 320 + 2 * x + 1], 0xEE);
}

TEST_F(PlasmaDrawTest, PhasesStepEachFrameAndWrapAsBytes) {
  plasma::state.T1 = 250, plasma::state.T2 = 1, plasma::state.T3 = 100;
  DrawPlasma();
  DrawPlasma();
  // Two frames: +4, -1, +4 each.
  EXPECT_EQ(plasma::state.T1, 2);
  EXPECT_EQ(plasma::state.T2, 255);
  EXPECT_EQ(plasma::state.T3, 108);
}

TEST_F(PlasmaDrawTest, GetfontTakesTheMachineFont) {
  getfont();
  EXPECT_EQ(plasma::state.FontPtr, machine().font8x16());
}

TEST_F(PlasmaDrawTest, GreetingPixelsPastColumn319AreLeftOut) {
  // A font whose 'B' is a full 8 x 16 block.
  std::array<uint8_t, 256 * 16> font{};
  std::fill_n(font.begin() + 'B' * 16, 16, 0xFF);
  plasma::state.FontPtr = font.data();
  Cls(Screen);
  // Columns XO + 16 + 2i = 311 .. 325 and 327 .. 341: only 311..319 fall on the screen.
  DrawGreeting("BB", 295, 7, 200);
  for (int o = 0; o < kPageBytes; ++o) {
    const int x = o % 320, y = o / 320;
    const bool lit = x >= 311 && x % 2 == 1 && y >= 7 && y <= 37 && y % 2 == 1;
    ASSERT_EQ(Screen[o], lit ? 200 : 0) << "column " << x << " row " << y;
  }
  DrawGreeting("BB", 295, 7, 0);
  const uint8_t* const vram_now = Screen;
  EXPECT_TRUE(std::all_of(vram_now, vram_now + kPageBytes, [](uint8_t b) { return b == 0; }));
}

// --- A whole silent run ----------------------------------------------------------------------

// One greeting as the display showed it: the refreshes with the same text layer.
struct Shown {
  std::vector<int> pixels;  // lit text-layer offsets
  uint8_t first_grey = 0;   // entry 200 (red) at its first and last refresh
  uint8_t last_grey = 0;    // (the fade's final value is set after the last one)
  int64_t flash_time = -1;  // first refresh with entry 200 white
  bool grey_entry = true;   // entry 200 always has equal components
};

struct PlasmaRun {
  std::vector<Shown> shown;
  bool layer_values_ok = true;  // text layer only ever 0 or 200
  int after_grey = -1;          // entry 200 at the first refresh after the last greeting
  int64_t timer_set = -1;
  std::array<uint8_t, 768> end_dac{};
  bool timer_flag = true, machine_timer = true;
  bool layers_in_range = true, text_layer_clear = false;
  std::array<uint8_t, 256> psinus{};
  uint32_t seed = 0;
  const uint8_t* font = nullptr;
};

const PlasmaRun& plasmaRun() {
  static const PlasmaRun run = [] {
    PlasmaRun r;
    test::TestHost host;
    machine::Machine m(host);
    ResetShared();
    machine::setMachine(&m);
    SetMode();
    shared.Silence = true;
    shared.ICount = 63;  // the fire's closing count
    host.on_refresh = [&](const machine::Refresh& f) {
      std::vector<int> lit;
      for (int y = 1; y < 200; y += 2) {
        for (int x = 1; x < 320; x += 2) {
          const uint8_t v = f.vram[y * 320 + x];
          if (v != 0) lit.push_back(y * 320 + x);
          if (v != 0 && v != 200) r.layer_values_ok = false;
        }
      }
      if (lit.empty()) {
        if (r.shown.size() == kGreetingCount && r.after_grey < 0) r.after_grey = f.dac[3 * 200];
        return;
      }
      const uint8_t* e = f.dac + 3 * 200;
      if (r.shown.empty() || r.shown.back().pixels != lit) {
        r.shown.push_back({lit, e[0], e[0], -1, true});
      }
      Shown& s = r.shown.back();
      s.last_grey = e[0];
      if (e[0] != e[1] || e[0] != e[2]) s.grey_entry = false;
      if (e[0] == 63 && s.flash_time < 0) s.flash_time = f.time_ns;
    };
    DoPlasma();
    r.timer_set = host.traceTime("timer set 70");
    m.getDac(r.end_dac.data());
    r.timer_flag = shared.TimerInstalled;
    r.machine_timer = m.timerInstalled();
    r.text_layer_clear = true;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = Screen[y * 320 + x];
        const int layer = (y % 2) * 2 + x % 2;  // 0 red, 1 green, 2 blue, 3 text
        if (layer == 3) {
          if (v != 0) r.text_layer_clear = false;
        } else if (v < 64 * layer || v >= 64 * layer + 64) {
          r.layers_in_range = false;
        }
      }
    }
    r.psinus = plasma::state.PSinus;
    r.seed = shared.RandSeed;
    r.font = plasma::state.FontPtr;
    machine::setMachine(nullptr);
    return r;
  }();
  return run;
}

TEST(PlasmaRunTest, SineTableRunsFrom1To255) {
  const auto& p = plasmaRun().psinus;
  const std::pair<int, int> known[] = {{0, 128},   {32, 218}, {64, 255},
                                       {128, 126}, {192, 1},  {255, 128}};
  for (auto [i, v] : known) EXPECT_EQ(p[i], v) << "entry " << i;
  EXPECT_EQ(*std::min_element(p.begin(), p.end()), 1);
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 255);
}

TEST(PlasmaRunTest, GreetingsAppearInOrderWhereTheGeneratorPutsThem) {
  const PlasmaRun& r = plasmaRun();
  EXPECT_TRUE(r.layer_values_ok);
  ASSERT_EQ(r.shown.size(), static_cast<size_t>(kGreetingCount));
  const std::vector<Placement> places = replayPlacements();
  for (int k = 0; k < kGreetingCount; ++k) {
    SCOPED_TRACE(Greetings[k]);
    EXPECT_TRUE(r.shown[k].pixels == textPixels(Greetings[k], places[k], r.font));
  }
  // Two draws per greeting and nothing else.
  ReferenceRandom g(1000);
  for (int k = 0; k < 2 * kGreetingCount; ++k) g.next(1);
  EXPECT_EQ(r.seed, g.seed());
}

TEST(PlasmaRunTest, EachGreetingFlashesOnTheBeatAndDimsToGrey6) {
  const PlasmaRun& r = plasmaRun();
  ASSERT_EQ(r.shown.size(), static_cast<size_t>(kGreetingCount));
  ASSERT_GE(r.timer_set, 0);
  const int64_t frame = test::refreshNs();
  // Silent: the count is cleared when the timer starts, so the first beat is 32 ticks on.
  EXPECT_GE(r.shown[0].flash_time - r.timer_set, test::ticksNs(32));
  EXPECT_LE(r.shown[0].flash_time - r.timer_set, test::ticksNs(32) + 2 * frame);
  EXPECT_EQ(r.shown[0].first_grey, 0);  // the first text is drawn while its colour is black
  for (int k = 0; k < kGreetingCount; ++k) {
    SCOPED_TRACE(Greetings[k]);
    const Shown& s = r.shown[k];
    EXPECT_TRUE(s.grey_entry);
    ASSERT_GE(s.flash_time, 0);
    EXPECT_EQ(s.last_grey, 9);  // shown at the last retrace of the fade, before 6 is set
    if (k > 0) {
      EXPECT_EQ(s.first_grey, 6);  // the previous fade's last value
      const int64_t beat = s.flash_time - r.shown[k - 1].flash_time;
      EXPECT_GE(beat, test::ticksNs(32) - frame);
      EXPECT_LE(beat, test::ticksNs(32) + frame);
    }
  }
  EXPECT_EQ(r.after_grey, 6);
}

TEST(PlasmaRunTest, EndsBlackWithThePlasmaOnScreenAndNoTimer) {
  const PlasmaRun& r = plasmaRun();
  EXPECT_TRUE(std::all_of(r.end_dac.begin(), r.end_dac.end(), [](uint8_t c) { return c == 0; }));
  EXPECT_FALSE(r.timer_flag);
  EXPECT_FALSE(r.machine_timer);
  EXPECT_TRUE(r.layers_in_range);
  EXPECT_TRUE(r.text_layer_clear);
}

}  // namespace
}  // namespace sf
