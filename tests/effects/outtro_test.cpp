// The end scroller: font metrics, line placement, the text table, the sine table, the scroll
// and both wobbles, and whole runs on a small archive of our own.
#include "effects/outtro.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "display/pages.h"
#include "display/screen.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using outtro::state;

constexpr std::string_view kFontOrder =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890!&()-:,.?/";

struct Metrics {
  uint16_t w = 0, h = 0, offs = 0, y = 0;
  bool glyph = false;
};
Metrics metrics(char c) {
  Metrics m;
  m.glyph = outtro::getcharinfo(c, m.w, m.h, m.offs, m.y);
  return m;
}

// Glyph n (from 0 in font order) of the fixture font: every pixel n + 1, except a diagonal
// pattern of transparent ones.
uint8_t glyphPixel(int n, int r, int c) {
  return (r + c) % 4 == 3 ? 0 : static_cast<uint8_t>(n + 1);
}

std::vector<uint8_t> fixtureFont() {
  std::vector<uint8_t> f(outtro::kFontBytes, 0);
  for (int n = 0; n < static_cast<int>(kFontOrder.size()); ++n) {
    const Metrics m = metrics(kFontOrder[n]);
    for (int r = 0; r < m.h; ++r)
      for (int c = 0; c < m.w; ++c) f[m.offs + r * m.w + c] = glyphPixel(n, r, c);
  }
  return f;
}

std::vector<uint8_t> fixturePalette() {
  std::vector<uint8_t> p(768);
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i / 3) % 64);
  return p;
}

// --- Font and text ------------------------------------------------------------------------

TEST(OuttroFontTest, MetricsFollowTheTable) {
  struct Case {
    char c;
    uint16_t w, h, y;
    int offs;  // -1: not checked here
  };
  const Case cases[] = {
      {'A', 20, 14, 0, 0},    {'B', 15, 14, 0, 280},   {'Q', 16, 16, 0, -1}, {'W', 25, 14, 0, -1},
      {'a', 13, 10, 4, 5800}, {'g', 13, 15, 3, -1},    {'j', 9, 17, 1, -1},  {'y', 16, 14, 4, -1},
      {'1', 9, 14, 0, 9839},  {'0', 14, 14, 0, -1},    {'&', 18, 14, 0, -1}, {'-', 9, 3, 7, -1},
      {',', 4, 5, 12, -1},    {'/', 17, 16, 0, 12399},
  };
  for (const Case& c : cases) {
    const Metrics m = metrics(c.c);
    EXPECT_TRUE(m.glyph) << c.c;
    EXPECT_EQ(m.w, c.w) << c.c;
    EXPECT_EQ(m.h, c.h) << c.c;
    EXPECT_EQ(m.y, c.y) << c.c;
    if (c.offs >= 0) {
      EXPECT_EQ(m.offs, c.offs) << c.c;
    }
  }
  // The glyphs follow each other without gaps and fill the font exactly.
  int next = 0;
  for (char c : kFontOrder) {
    const Metrics m = metrics(c);
    EXPECT_EQ(m.offs, next) << c;
    next += m.w * m.h;
  }
  EXPECT_EQ(next, outtro::kFontBytes);
  // No glyph: the space, and characters the font lacks, both 6 wide.
  for (char c : {' ', '#', '\'', '\0'}) {
    const Metrics m = metrics(c);
    EXPECT_FALSE(m.glyph) << int(c);
    EXPECT_EQ(m.w, 6) << int(c);
  }
}

uint16_t lineWidth(std::string_view s) {
  uint16_t total = 0;
  for (char c : s) total = static_cast<uint16_t>(total + metrics(c).w);
  return total;
}

TEST(OuttroTextTest, TableKeepsItsFixedLinesAndFitsTheFont) {
  const auto& t = outtro::tekst;
  const std::pair<int, std::string_view> fixed[] = {
      {0, "You have been watching:"},
      {2, "--STARFOLD--"},
      {4, "By Halcyone"},
      {6, "Brought to you by:"},
      {8, "CODING:"},
      {12, "MUSIC:"},
      {15, "PARTY-TRANSPORT:"},
      {19, "Special thanx to:"},
      {21, "For last minute rendering"},
  };
  for (const auto& [n, text] : fixed) EXPECT_EQ(t[n], text) << n;
  for (int n : {1, 3, 7, 11, 14, 17, 18, 22, 24, 31, 33, 48, 49, 50})
    EXPECT_TRUE(t[n].empty()) << n;
  EXPECT_EQ(t[5].size(), 9u);
  EXPECT_EQ(t[23], std::string(t[9]) + ":");
  EXPECT_EQ(t[32], std::string(t[10]) + ":");
  for (int n : {25, 26, 27, 28, 29, 30, 34, 36, 37, 38, 39, 40, 42, 43, 44, 45})
    EXPECT_NE(t[n].find(": "), std::string_view::npos) << n;
  EXPECT_NE(t[45].find(" & "), std::string_view::npos);
  for (int n = 0; n <= outtro::atekst; ++n) {
    EXPECT_LE(t[n].size(), 35u) << n;
    EXPECT_LE(lineWidth(t[n]), outtro::kMaxLineWidth) << n;
    for (char c : t[n]) EXPECT_TRUE(c == ' ' || metrics(c).glyph) << n << ": '" << c << "'";
  }
  EXPECT_EQ(lineWidth(t[21]), 280);  // the widest line
}

TEST(OuttroSineTest, TenMeansNoShift) {
  outtro::precalcsin();
  EXPECT_EQ(state.tabel2[0], 10);
  EXPECT_EQ(state.tabel2[90], 10);
  EXPECT_EQ(state.tabel2[45], 20);
  EXPECT_EQ(state.tabel2[135], 0);
  EXPECT_EQ(state.tabel2[1], 10);   // 10.35 rounds down
  EXPECT_EQ(state.tabel2[3], 11);   // 11.04
  EXPECT_EQ(state.tabel2[177], 9);  // 8.96 rounds up
  EXPECT_TRUE(
      std::all_of(state.tabel2.begin(), state.tabel2.end(), [](uint8_t v) { return v <= 20; }));
}

// --- Scroll and wobbles ------------------------------------------------------------------

TEST(OuttroScrollTest, MovesUpOneRowAndFeedsTheStripRow) {
  std::vector<uint8_t> page(kPageBytes), strip(outtro::kStripBytes);
  for (int o = 0; o < kPageBytes; ++o) page[o] = static_cast<uint8_t>(o / 320);
  for (int o = 0; o < outtro::kStripBytes; ++o) strip[o] = static_cast<uint8_t>(200 + o / 320);
  const std::vector<uint8_t> before = page;
  outtro::scroll(page.data(), strip.data(), 7);
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(page[x], 0);
    for (int y = 1; y <= 197; ++y) ASSERT_EQ(page[y * 320 + x], before[(y + 1) * 320 + x]);
    EXPECT_EQ(page[198 * 320 + x], 207);
    EXPECT_EQ(page[199 * 320 + x], 199);  // row 199 is never written
  }
  EXPECT_THROW(outtro::scroll(page.data(), strip.data(), 20), RuntimeError);
}

TEST(OuttroScrollTest, TheSlidingPageScrollsAsThePageDoes) {
  // Over two trips down the buffer, first and last rows that are not zero, and each strip
  // row in turn: the sliding page equals a page scrolled in place after every scroll.
  std::vector<uint8_t> page(kPageBytes), strip(outtro::kStripBytes);
  for (int o = 0; o < kPageBytes; ++o) page[o] = static_cast<uint8_t>(o * 7 + o / 320);
  for (int o = 0; o < outtro::kStripBytes; ++o) strip[o] = static_cast<uint8_t>(o * 3 + o / 320);
  state.page2_mem = std::make_unique<uint8_t[]>(outtro::kScrollBufferRows * 320);
  std::fill_n(state.page2_mem.get(), outtro::kScrollBufferRows * 320, 0xEE);
  state.page2 = state.page2_mem.get();
  std::copy(page.begin(), page.end(), state.page2);
  for (int n = 0; n < 450; ++n) {
    const auto row = static_cast<uint16_t>(n % outtro::kStripRows);
    outtro::scroll(page.data(), strip.data(), row);
    outtro::scrollDown(strip.data(), row);
    ASSERT_TRUE(std::equal(page.begin(), page.end(), state.page2)) << "after scroll " << n;
  }
  EXPECT_THROW(outtro::scrollDown(strip.data(), 20), RuntimeError);
  state.page2 = nullptr;
  state.page2_mem.reset();
}

// Row r of the page filled with r * 7 + column.
std::vector<uint8_t> numberedPage() {
  std::vector<uint8_t> p(kPageBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>(y * 7 + x);
  return p;
}

TEST(OuttroWobbleTest, RowsMoveSidewaysFromThePhaseOnAndWrap) {
  state.tabel2.fill(10);
  state.tabel2[178] = 13, state.tabel2[179] = 7, state.tabel2[0] = 20, state.tabel2[1] = 0;
  const std::vector<uint8_t> src = numberedPage();
  std::vector<uint8_t> dst(kPageBytes, 0xEE);
  outtro::rowwobble(src.data(), dst.data(), 178);
  struct Case {
    int row, shift;   // shift right (+) or left (-)
    int first, last;  // the destination columns written
  };
  const Case cases[] = {
      {0, 3, 3, 318},  // (320 - 3) shr 1 two-byte units: column 319 keeps its value
      {1, -3, 0, 315}, {2, 10, 10, 319}, {3, -10, 0, 309}, {4, 0, 0, 319}, {199, 0, 0, 319},
  };
  for (const Case& c : cases) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t expected =
          x >= c.first && x <= c.last ? src[c.row * 320 + x - c.shift] : uint8_t{0xEE};
      ASSERT_EQ(dst[c.row * 320 + x], expected) << "row " << c.row << " column " << x;
    }
  }
}

TEST(OuttroWobbleTest, ColumnPairsMoveUpAndDownFromThePhaseOnAndWrap) {
  state.tabel2.fill(10);
  state.tabel2[179] = 13, state.tabel2[0] = 7, state.tabel2[2] = 0, state.tabel2[3] = 255;
  const std::vector<uint8_t> src = numberedPage();
  std::vector<uint8_t> dst(kPageBytes, 0xEE);
  outtro::columnwobble(src.data(), dst.data(), 179);
  struct Case {
    int pair, down;  // moved down (+) or up (-)
  };
  // Pair 4 has 255: down by 245, off the page, so nothing of it is written.
  const Case cases[] = {{0, 3}, {1, -3}, {2, 0}, {3, -10}, {4, 245}, {159, 0}};
  for (const Case& c : cases) {
    for (int y = 0; y < 200; ++y) {
      const int from = y - c.down;
      for (int x = 2 * c.pair; x <= 2 * c.pair + 1; ++x) {
        const uint8_t expected = from >= 0 && from < 200 ? src[from * 320 + x] : uint8_t{0xEE};
        ASSERT_EQ(dst[y * 320 + x], expected) << "pair " << c.pair << " row " << y;
      }
    }
  }
}

// --- Runs on a fixture archive ------------------------------------------------------------

class OuttroRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("outtro_test_" + std::to_string(getpid()) + ".dat"))
                .string();
    machine::dataFileOverride() = path_;
    assignarc("starfold.dat");
    ResetShared();
    SetMode();
  }
  void TearDown() override {
    if (outtro::state.page2 != nullptr) outtro::finish();
    machine::dataFileOverride().clear();
    std::filesystem::remove(path_);
  }
  void write(std::vector<uint8_t> font = fixtureFont(),
             std::vector<uint8_t> pal = fixturePalette()) {
    writearchive(path_,
                 {{"font.pal", std::move(pal), 0, ""}, {"font10.dat", std::move(font), 0, ""}});
  }
  static bool black(const uint8_t* page) {
    return std::all_of(page, page + kPageBytes, [](uint8_t v) { return v == 0; });
  }

  testing::VirtualMachine vm_;
  std::string path_;
};

TEST_F(OuttroRunTest, PrintCentresOnTheGlyphWidthsAndSkipsTransparentPixels) {
  write();
  outtro::begin();
  struct Placed {
    char c;
    int x;
  };
  struct Case {
    std::string_view text;
    std::vector<Placed> glyphs;
  };
  const Case cases[] = {
      {"AB", {{'A', 127}, {'B', 148}}},           // total 35: pen 144 - 17; A is 20 wide, plus 1
      {"a b", {{'a', 128}, {'b', 148}}},          // total 33; the space moves the pen by 6
      {"For last minute rendering", {{'F', 4}}},  // total 280 starts at column 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> strip(outtro::kStripBytes, 222);
    outtro::print(c.text, strip.data());
    for (const Placed& g : c.glyphs) {
      const Metrics m = metrics(g.c);
      const int n = static_cast<int>(kFontOrder.find(g.c));
      for (int r = 0; r < m.h; ++r) {
        for (int col = 0; col < m.w; ++col) {
          const uint8_t v = glyphPixel(n, r, col);
          ASSERT_EQ(strip[(m.y + r) * 320 + g.x + col], v == 0 ? 222 : v) << r << "," << col;
        }
      }
    }
    if (c.glyphs.size() == 2) {  // nothing else is touched
      int drawn = 0;
      for (uint8_t v : strip) drawn += v != 222;
      int expected = 0;
      for (const Placed& g : c.glyphs) {
        const Metrics m = metrics(g.c);
        const int n = static_cast<int>(kFontOrder.find(g.c));
        for (int r = 0; r < m.h; ++r)
          for (int col = 0; col < m.w; ++col) expected += glyphPixel(n, r, col) != 0;
      }
      EXPECT_EQ(drawn, expected);
    }
  }
  // A line far too wide is clipped at both edges of the strip and goes no further.
  std::vector<uint8_t> three(3 * outtro::kStripBytes, 0);
  outtro::print("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", three.data() + outtro::kStripBytes);
  EXPECT_TRUE(std::all_of(three.begin(), three.begin() + outtro::kStripBytes,
                          [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(three.end() - outtro::kStripBytes, three.end(),
                          [](uint8_t v) { return v == 0; }));
  bool left = false, right = false;
  for (int r = 0; r < outtro::kStripRows; ++r) {
    left = left || three[outtro::kStripBytes + r * 320] != 0;
    right = right || three[outtro::kStripBytes + r * 320 + 319] != 0;
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
}

TEST_F(OuttroRunTest, BlackUntilTheFirstLineArrivesAtFrameTwenty) {
  write();
  outtro::begin();
  uint8_t dac[768];
  machine::machine().getDac(dac);
  EXPECT_EQ(dac[3 * 200], 200 % 64);  // "font.pal" in the DAC
  int first_text = -1;                // the first refresh that shows something
  vm_.host.on_refresh = [&](const machine::Refresh& r) {
    if (first_text < 0 && !black(r.vram)) first_text = static_cast<int>(r.index);
  };
  int first_frame = -1;  // the refresh the first frame's wait returned in
  for (int f = 1; f <= 19; ++f) {
    outtro::frame();
    if (f == 1) first_frame = vm_.host.refreshes - 1;
    ASSERT_TRUE(black(vm_.machine.vramView())) << "frame " << f;
    ASSERT_EQ(outtro::state.txtregel, 0);
  }
  outtro::frame();
  EXPECT_FALSE(black(vm_.machine.vramView()));
  EXPECT_EQ(outtro::state.txtregel, 1);
  // Only the rows the strip's first row can reach through the column wobble.
  for (int o = 0; o < 188 * 320; ++o) ASSERT_EQ(vm_.machine.vramView()[o], 0) << o;
  // Each black frame rewrites the whole screen and so takes a refresh of its own: the first
  // line is seen 20 refreshes after the first frame.
  outtro::frame();
  EXPECT_EQ(first_text - first_frame, 20);
}

TEST_F(OuttroRunTest, ListRepeatsAfterLineFifty) {
  write();
  outtro::begin();
  std::vector<uint8_t> first_line;
  for (int f = 1; f <= 52 * 20; ++f) {
    outtro::frame();
    if (f % 20 == 0) {
      ASSERT_EQ(outtro::state.txtregel, (f / 20) % 51) << "frame " << f;
      // The strip holds line f / 20 - 1 of the table.
      if (f == 20)
        first_line.assign(outtro::state.page3, outtro::state.page3 + outtro::kStripBytes);
      if (f == 1040) {
        EXPECT_TRUE(std::equal(first_line.begin(), first_line.end(), outtro::state.page3));
      }
    }
  }
  EXPECT_EQ(outtro::state.teller1, (1040 * 2) % 180);
  EXPECT_EQ(outtro::state.teller2, (1040 * 2) % 180);
}

TEST_F(OuttroRunTest, KeyInTheBiosBufferEndsItInTextMode) {
  write();
  vm_.host.keys = {{100'000'000, 0x39}, {110'000'000, 0xB9}};
  DoOuttro();
  EXPECT_EQ(machine::machine().mode(), machine::VideoMode::Text);
  EXPECT_GE(vm_.host.now(), 100'000'000);
  EXPECT_LT(vm_.host.now(), 100'000'000 + 2 * machine::Machine::refreshTime(1));
  EXPECT_EQ(outtro::state.page2, nullptr);
}

struct Escaped {};
// The break key as the show installs it, cut down: Escape leaves, every other key is eaten.
void EscapeOnly() {
  if (machine::machine().keyboardPort() == 1) throw Escaped{};
}

TEST_F(OuttroRunTest, WithTheBreakKeyOnlyEscapeEndsIt) {
  write();
  vm_.machine.setKeyboardHandler(EscapeOnly);
  vm_.host.keys = {{50'000'000, 0x39}, {60'000'000, 0xB9}, {300'000'000, 0x01}};
  EXPECT_THROW(DoOuttro(), Escaped);
  EXPECT_GE(vm_.host.now(), 300'000'000);
  EXPECT_LT(vm_.host.now(), 300'000'000 + 2 * machine::Machine::refreshTime(1));
  EXPECT_FALSE(vm_.machine.biosKeyPressed());
}

TEST_F(OuttroRunTest, DamagedDataIsARunTimeError) {
  struct Case {
    const char* what;
    std::vector<ArchiveEntryData> entries;
    int code;
  };
  const Case cases[] = {
      {"no font", {{"font.pal", fixturePalette(), 0, ""}}, 2},
      {"no palette", {{"font10.dat", fixtureFont(), 0, ""}}, 2},
      {"short font",
       {{"font10.dat", std::vector<uint8_t>(outtro::kFontBytes - 1), 0, ""},
        {"font.pal", fixturePalette(), 0, ""}},
       100},
      {"short palette",
       {{"font10.dat", fixtureFont(), 0, ""}, {"font.pal", std::vector<uint8_t>(700), 0, ""}},
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writearchive(path_, c.entries);
    testing::ExpectRunTimeError([&] { DoOuttro(); }, c.code);
  }
}

}  // namespace
}  // namespace sf
