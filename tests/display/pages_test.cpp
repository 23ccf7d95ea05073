// Page primitives: the compiled sprites' skip conversion, drawing and its checks, the raw
// sprites' clipping, the 255-entry palette, display blanking and video-memory bookkeeping.
#include "display/pages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_test_util.h"
#include "globalva.h"
#include "machine/runtime_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kPage = 64000;
// No sprite or fill in these tests uses this value, so a pixel still holding it was not drawn on.
constexpr uint8_t kUnset = 0xEE;
constexpr uint16_t kEnd = 0xFFFF;

// Tests here change shared.ink, so reading it inside one would make the result depend on their
// order.
const uint8_t ink_at_start = shared.ink;  // read before any test runs

// One run of a compiled sprite as stored: 4n pixels, m pixels, the skip.
struct SpriteRun {
  Bytes words;  // a multiple of 4 bytes
  Bytes bytes;
  // Counts pixels of the w-wide sprite grid from the end of this run to the start of the next;
  // kEnd closes the sprite.
  uint16_t skip;
};

using testing::append16;

// Builds the stored form: a 6-byte header, then for each run a count of 4-pixel groups, those
// pixels, a count of single pixels, those pixels and the skip.
Bytes spriteData(uint16_t w, uint16_t p0, const std::vector<SpriteRun>& runs) {
  Bytes b;
  append16(b, w);
  append16(b, 0x1234);  // read by nobody
  append16(b, p0);
  for (const SpriteRun& r : runs) {
    append16(b, static_cast<uint16_t>(r.words.size() / 4));
    b.insert(b.end(), r.words.begin(), r.words.end());
    append16(b, static_cast<uint16_t>(r.bytes.size()));
    b.insert(b.end(), r.bytes.begin(), r.bytes.end());
    append16(b, r.skip);
  }
  return b;
}

class PagesTest : public ::testing::Test {
 protected:
  // The virtual machine is a member, so it already exists when openscreen runs. mkdtemp fills in
  // the X's in place, which is why dir_ is copied only afterwards.
  void SetUp() override {
    openscreen();
    std::string tmpl = (std::filesystem::temp_directory_path() / "pages_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    page_.assign(kPage, kUnset);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The bytes stored as an archive entry of their own, then loaded with loadsprite.
  CompiledSprite load(const Bytes& data, uint16_t swidth = 320, int extra_size = 0) {
    const std::string path = dir_ + "/s.spr";
    {
      // The inner block closes the stream, so all bytes are in the file before it is opened for
      // reading.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
    }
    EntryFile f(path, 0, static_cast<int64_t>(data.size()), "entry \"s.spr\"");
    CompiledSprite s;
    // A positive extra_size claims more bytes than the entry holds, to reach the failure in the
    // read.
    loadsprite(f, s, swidth, static_cast<uint16_t>(data.size() + extra_size));
    return s;
  }

  testing::VirtualMachine vm;
  std::string dir_;
  Bytes page_;
};

// A converted skip is skip + rows * (swidth - w), where rows is counted from the last pixel drawn
// to the first of the next run. With w = 10, ten pixels from 0 and a skip of 20 lead from pixel 9
// to pixel 30, three rows down, so the page step is 20 + 3 * 310 = 950.
TEST_F(PagesTest, LoadingConvertsSkipsThatCrossRowsToPageBytes) {
  struct Case {
    const char* name;
    uint16_t w, p0, swidth;
    std::vector<SpriteRun> runs;
    std::vector<uint16_t> converted;
  };
  const Bytes four = {1, 2, 3, 4};
  const Case cases[] = {
      {"within one row", 10, 2, 320, {{four, {}, 2}, {{}, {5, 6}, kEnd}}, {2, kEnd}},
      {"last pixel of a row to three rows down",
       10,
       0,
       320,
       {{{}, Bytes(10, 7), 20}, {{}, {8}, kEnd}},
       {20 + 3 * 310, kEnd}},
      {"the same for pages as wide as the sprite",
       10,
       0,
       10,
       {{{}, Bytes(10, 7), 20}, {{}, {8}, kEnd}},
       {20, kEnd}},
      {"a skip of 0 over a row end", 4, 0, 320, {{four, {}, 0}, {four, {}, kEnd}}, {316, kEnd}},
      {"mid-row to the next row, then on in that row",
       10,
       13,
       320,
       {{four, {}, 8}, {{}, {9}, 0}, {{}, {9}, kEnd}},
       {8 + 310, 0, kEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the skip words may differ after loading; the header, counts and pixels must come back
    // unchanged, as the whole image is compared.
    std::vector<SpriteRun> expected = c.runs;
    for (size_t i = 0; i < expected.size(); ++i) expected[i].skip = c.converted[i];
    EXPECT_EQ(load(spriteData(c.w, c.p0, c.runs), c.swidth).image, spriteData(c.w, c.p0, expected));
  }
}

TEST_F(PagesTest, SpriteDataThatRunsPastItsEntryIsARunTimeError) {
  const Bytes full = spriteData(4, 0, {{{1, 2, 3, 4}, {5, 6}, 3}, {{}, {7}, kEnd}});
  // The cuts below rely on this layout: header 0..5, first count 6..7, four pixels 8..11, byte
  // count 12..13, two pixels 14..15, skip 16..17, then the second run with its end mark at 23..24.
  ASSERT_EQ(full.size(), 25u);
  auto cut = [&](size_t n) { return Bytes(full.begin(), full.begin() + n); };
  Bytes far = spriteData(4, 0, {{Bytes(4, 1), {}, kEnd}});
  // 4001h groups are 10004h bytes, which is 4 in 16 bits, exactly what is present. The length must
  // therefore be formed in more than 16 bits for this to be caught.
  far[7] = 0x40;  // n = 4001h
  struct Case {
    const char* name;
    Bytes data;
    int code;
  };
  const Case cases[] = {
      {"shorter than the header", cut(5), 100},
      {"first count cut", cut(7), 100},
      {"words past the end", cut(10), 100},
      {"byte count cut", cut(13), 100},
      {"no skip after the pixels", cut(16), 100},
      {"end mark cut", cut(24), 100},
      {"no end mark", spriteData(4, 0, {{{}, {7}, 3}}), 100},
      {"a count far past the end", far, 100},
      {"width 0", spriteData(0, 0, {{{}, {7}, kEnd}}), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      load(c.data);
      // Reached only when nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "loaded";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), c.code);
      if (c.code == 100) {
        EXPECT_STREQ(e.what(), "sprite data runs past the end of entry \"s.spr\"");
      }
    }
  }
  // An entry shorter than the byte count handed over fails in the read itself.
  try {
    // The entry has 25 bytes but 26 are asked for, so the message is about the entry and not about
    // the sprite data.
    load(full, 320, 1);
    ADD_FAILURE() << "loaded";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 100);
    EXPECT_NE(std::string(e.what()).find("entry \"s.spr\" is truncated"), std::string::npos)
        << e.what();
  }
}

// A skip whose row count wraps below zero (a grid far wider than the page, found by fuzzing):
// the page step is formed in 16 bits, wrapping, with no overflow on the way.
TEST_F(PagesTest, ASkipStepWrapsIn16Bits) {
  // The first run has no pixels and starts at 0, so its last pixel is at -1, which is 65535 in 16
  // bits. That puts it in row 14 while the next run is in row 12.
  const Bytes data = spriteData(4473, 0, {{{}, {}, 0xE200}, {{}, {7}, kEnd}});
  const CompiledSprite s = load(data);
  // rows = 57856 / 4473 - 65535 / 4473 = -2; (320 - 4473) * -2 + 57856 = 626 modulo 65536.
  EXPECT_EQ(s.image[10] | s.image[11] << 8, 626);
}

// A w = 8 sprite whose first run is at grid row 2, column 3, and whose second run is two rows
// further down in the same column. Its pixels include 0.
Bytes twoRunSprite() {
  // The first run covers pixels 19..23, so a skip of 11 from 24 leads to 35 = 4 * 8 + 3.
  return spriteData(8, 2 * 8 + 3, {{{0, 1, 2, 3}, {9}, 11}, {{}, {5, 6}, kEnd}});
}

TEST_F(PagesTest, ACompiledSpriteIsDrawnWithItsFirstRunAtThePosition) {
  const CompiledSprite s = load(twoRunSprite());
  // The position is that of the first run, not of the grid's corner: its start at row 2, column 3
  // of the grid is not added.
  putsprite(100, 50, s, page_.data());
  Bytes expected(kPage, kUnset);
  const uint8_t row50[] = {0, 1, 2, 3, 9};
  for (int i = 0; i < 5; ++i) expected[50 * 320 + 100 + i] = row50[i];  // 0 is written too
  expected[52 * 320 + 100] = 5;
  expected[52 * 320 + 101] = 6;
  EXPECT_EQ(page_, expected);
}

TEST_F(PagesTest, ACompiledSpriteThatWouldLeaveThePageIsARunTimeErrorAndDrawsNothing) {
  const CompiledSprite five = load(spriteData(5, 0, {{{}, {1, 2, 3, 4, 5}, kEnd}}));
  const CompiledSprite two_runs = load(twoRunSprite());
  CompiledSprite cut = two_runs;
  // This drops the end mark and the last pixel after loading, so the check made on loading cannot
  // catch it and putsprite has to.
  cut.image.resize(cut.image.size() - 3);
  struct Case {
    const char* name;
    const CompiledSprite* s;
    int16_t x, y;
    int code;  // 0: drawn
  };
  // The check is on page offsets, not columns: x = -2, y = 1 is offset 318 and fits, while x =
  // 316, y = 199 would end on offset 64000, one too far.
  const Case cases[] = {
      {"ends on the last pixel", &five, 315, 199, 0},
      {"a column off the left edge is the row above's end", &five, -2, 1, 0},
      {"one pixel past the end", &five, 316, 199, 201},
      {"before the page start", &five, -1, 0, 201},
      {"second run below the last row", &two_runs, 100, 198, 201},
      {"block cut short", &cut, 100, 50, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_.assign(kPage, kUnset);
    if (c.code == 0) {
      putsprite(c.x, c.y, *c.s, page_.data());
      EXPECT_EQ(page_[c.y * 320 + c.x + 4], 5);
      continue;
    }
    try {
      putsprite(c.x, c.y, *c.s, page_.data());
      ADD_FAILURE() << "drawn";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), c.code);
      if (c.code == 201) {
        EXPECT_STREQ(e.what(), "range check error: sprite leaves the page");
      }
    }
    // With two_runs at row 198 the first run fits and only the second, at row 200, does not. An
    // untouched page shows that all runs are checked before any pixel is written.
    EXPECT_EQ(page_, Bytes(kPage, kUnset));
  }
}

TEST_F(PagesTest, RawSpritesAreClippedAtTheLeftAndRightEdges) {
  struct Case {
    const char* name;
    // x is the column plus 1000, so an unsigned value can place a sprite left of the screen: 990
    // is column -10.
    uint16_t x, y, w, h;
    int page_col, sprite_col, count, rows;  // what is drawn
  };
  const Case cases[] = {
      {"column -10, 8 wide: nothing", 990, 10, 8, 3, 0, 0, 0, 0},
      {"column -10, 16 wide: columns 10..15 at 0..5", 990, 10, 16, 3, 0, 10, 6, 3},
      {"column 315, 10 wide: columns 0..4", 1315, 10, 10, 3, 315, 0, 5, 3},
      {"inside, 0 transparent", 1100, 10, 12, 3, 100, 0, 12, 3},
      {"right of the screen: nothing", 1330, 10, 4, 3, 0, 0, 0, 0},
      {"rows below the page are left out", 1000, 198, 4, 3, 0, 0, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes spr(static_cast<size_t>(c.w) * c.h);
    // Each nonzero pixel has a value of its own within the sprite, so a shifted row or column
    // shows. Row 1 also gets zeros, to test transparency.
    for (int r = 0; r < c.h; ++r)
      for (int col = 0; col < c.w; ++col)
        spr[r * c.w + col] = (r == 1 && col % 4 == 1) ? 0 : static_cast<uint8_t>(col + 1 + 40 * r);
    page_.assign(kPage, kUnset);
    putsprite(c.x, c.y, c.w, c.h, spr.data(), page_.data());
    Bytes expected(kPage, kUnset);
    // Zeros leave the page as it was, unlike in a compiled sprite, and rows below the page are
    // dropped without an error.
    for (int r = 0; r < c.rows; ++r)
      for (int i = 0; i < c.count; ++i)
        if (uint8_t v = spr[r * c.w + c.sprite_col + i]; v != 0)
          expected[(c.y + r) * 320 + c.page_col + i] = v;
    EXPECT_EQ(page_, expected);
  }
}

TEST_F(PagesTest, PlotCopypageAndCls) {
  EXPECT_EQ(ink_at_start, 1);
  // shared outlives the fixture, so the ink is put back at the end for later tests.
  const uint8_t saved_ink = shared.ink;
  Bytes other(kPage, 0);
  cls(7, page_.data());
  // plot takes its colour from shared.ink, while cls is handed one; 42 against 7 tells them apart.
  shared.ink = 42;
  plot(5, 3, page_.data());
  plot(319, 199, page_.data());
  EXPECT_EQ(page_[3 * 320 + 5], 42);
  EXPECT_EQ(page_[kPage - 1], 42);
  EXPECT_EQ(page_[0], 7);
  copypage(page_.data(), other.data());  // from the first to the second
  EXPECT_EQ(other, page_);
  try {
    // Row 200, column 0 is offset 64000, the first byte past the page.
    plot(0, 200, page_.data());
    ADD_FAILURE() << "plotted";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 201);
  }
  shared.ink = saved_ink;
}

TEST_F(PagesTest, PaletteSetsEntries0To254Only) {
  // Entry 255 gets values that differ from the palette passed next, which has all 768 bytes, so
  // keeping them shows that the entry is skipped and not merely missing from the input.
  vm.machine.setDac(255, 1, 2, 3);
  palette(Bytes(768, 40).data());
  const uint8_t* dac = vm.machine.dac();
  for (int i = 0; i < 765; ++i) ASSERT_EQ(dac[i], 40) << i;
  EXPECT_EQ(dac[765], 1);
  EXPECT_EQ(dac[766], 2);
  EXPECT_EQ(dac[767], 3);
}

TEST_F(PagesTest, NothingDrawnWhileTheDisplayIsOffIsSeenUntilItIsOn) {
  EXPECT_EQ(screen, vm.machine.vram());
  palette(Bytes(768, 30).data());
  int lit_refreshes = 0;
  vm.host.on_refresh = [&](const machine::Refresh& r) {
    // Counts the nonzero colour bytes that reach the display, so a dark screen adds nothing
    // whatever video memory holds.
    for (int i = 0; i < 768; ++i) lit_refreshes += r.dac[i] != 0;
  };
  ScreenOff();
  cls(5, screen);
  for (int i = 0; i < 5; ++i) waitvbl();
  EXPECT_EQ(lit_refreshes, 0);
  // Without refreshes during the dark period the zero count above would prove nothing.
  EXPECT_GE(vm.host.refreshes, 4);
  ScreenOn();
  vm.machine.delay(20);
  EXPECT_GT(lit_refreshes, 0);
  // The fill made while the display was off did go to video memory; only its showing was held
  // back.
  EXPECT_EQ(screen[0], 5);
}

TEST_F(PagesTest, WritesToVideoMemoryMakeTheNextRetraceWaitWait) {
  // Each primitive rewrites a page with what it already holds, so only the note tells.
  Bytes zero(kPage, 0), spr(4, 0);
  // All five pixels are 0, so drawing the sprite leaves a zero page unchanged.
  const CompiledSprite s = load(spriteData(5, 0, {{{}, {0, 0, 0, 0, 0}, kEnd}}));
  const std::pair<const char*, std::function<void(uint8_t*)>> calls[] = {
      {"cls", [](uint8_t* p) { cls(0, p); }},
      {"copypage", [&](uint8_t* p) { copypage(zero.data(), p); }},
      {"plot", [](uint8_t* p) { shared.ink = 0, plot(1, 1, p), shared.ink = 1; }},
      {"compiled putsprite", [&](uint8_t* p) { putsprite(10, 10, s, p); }},
      {"raw putsprite", [&](uint8_t* p) { putsprite(1010, 10, 4, 1, spr.data(), p); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    for (bool video : {false, true}) {
      vm.machine.delay(1);  // past the last retrace, so the next wait is a full one
      // Brings the clock to a fresh retrace with no write pending, so the count below depends only
      // on the call under test.
      waitvbl();
      const int before = vm.host.refreshes;
      call(video ? screen : zero.data());
      waitvbl();
      // After a write to video memory the second wait lasts until the next refresh; after one to
      // an ordinary page it returns at once. The raw sprite is fully transparent and still has to
      // count as a write.
      EXPECT_EQ(vm.host.refreshes - before, video ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace sf
