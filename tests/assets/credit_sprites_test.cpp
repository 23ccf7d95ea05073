// The intro's credit sprites: the compiled format read the way the intro draws them, at their
// positions, inside the wave window, in the letter values, and the same picture through the
// show's own loadsprite and putsprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "assets/data_set.h"
#include "display/pages.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using testing::Bytes;
using testing::DataSet;

struct CreditPlace {
  const char* name;
  int x;  // the intro draws the first run at (x, 82)
};

constexpr CreditPlace kCredits[] = {
    {"coding.spr", 114}, {"brelmo.spr", 94},  {"zastri.spr", 74},
    {"music.spr", 110},  {"ovrant.spr", 130}, {"halcyone.spr", 100},
};
constexpr int kY = 82;
// The wave window: what the intro waves and shows.
constexpr int kLeft = 70, kRight = 249, kTop = 83, kBottom = 137;

int Word(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Draws the sprite on a clear page from the file format alone: positions in the w-wide grid,
// the first run at (x, y). Fails the test on any structural fault.
void DrawFromGrid(const Bytes& b, int x, int y, std::vector<uint8_t>& page, int& w_out) {
  ASSERT_GE(b.size(), 6u + 6u);
  const int w = Word(b, 0);
  const int p0 = Word(b, 4);
  ASSERT_GT(w, 0);
  w_out = w;
  const int left = x - p0 % w, top = y - p0 / w;
  std::size_t at = 6;
  int pos = p0;
  for (int run = 0;; ++run) {
    ASSERT_LE(at + 2, b.size());
    const int n = Word(b, at);
    ASSERT_LE(at + 2 + 4 * n + 2, b.size());
    const int m = Word(b, at + 2 + 4 * n);
    const std::size_t pixels = at + 2;
    const std::size_t tail = at + 4 + 4 * n;
    ASSERT_LE(tail + m + 2, b.size());
    const int len = 4 * n + m;
    if (len > 0) {
      ASSERT_LE(pos % w + len, w) << "run " << run << " crosses a row of the grid";
    }
    for (int i = 0; i < len; ++i) {
      const uint8_t v = i < 4 * n ? b[pixels + i] : b[tail + (i - 4 * n)];
      const int sx = left + (pos + i) % w, sy = top + (pos + i) / w;
      ASSERT_TRUE(sx >= 0 && sx < 320 && sy >= 0 && sy < 200)
          << "run " << run << " leaves the screen";
      page[static_cast<std::size_t>(sy) * 320 + sx] = v;
    }
    pos += len;
    at = tail + m;
    const int s = Word(b, at);
    at += 2;
    if (s == 0xFFFF) break;
    pos += s;
  }
  EXPECT_EQ(at, b.size()) << "bytes after the last run";
}

TEST(CreditSpritesTest, SitCentredInsideTheWaveWindowInLetterValues) {
  SF_REQUIRE_DATA_SET();
  for (const CreditPlace& c : kCredits) {
    SCOPED_TRACE(c.name);
    const Bytes b = DataSet::get().bytes(c.name);
    std::vector<uint8_t> page(64000, 0);
    int w = 0;
    DrawFromGrid(b, c.x, kY, page, w);
    if (HasFatalFailure()) return;
    EXPECT_LE(std::abs(w - 2 * (160 - c.x)), 2) << "grid width " << w;

    int count = 0, minx = 320, maxx = -1, miny = 200, maxy = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = page[static_cast<std::size_t>(y) * 320 + x];
        if (v == 0) continue;
        ++count;
        EXPECT_TRUE(x >= kLeft && x <= kRight && y >= kTop && y <= kBottom)
            << "opaque pixel at (" << x << ", " << y << ")";
        EXPECT_TRUE(v >= 40 && v <= 63) << "value " << int(v) << " at (" << x << ", " << y << ")";
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
      }
    EXPECT_GT(count, 300) << "too little text";
    // Centred on the screen and filling a good part of its width.
    EXPECT_LE(std::abs(minx + maxx - 319), 4) << minx << ".." << maxx;
    EXPECT_GE(maxx - minx + 1, (2 * (160 - c.x)) * 3 / 5);
    EXPECT_GE(maxy - miny + 1, 12);
  }
}

TEST(CreditSpritesTest, ShowsLoaderDrawsTheSamePicture) {
  SF_REQUIRE_DATA_SET();
  testing::VirtualMachine vm;
  for (const CreditPlace& c : kCredits) {
    SCOPED_TRACE(c.name);
    const ArcDirEntry* e = DataSet::get().find(c.name);
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> expected(64000, 0);
    int w = 0;
    DrawFromGrid(DataSet::get().bytes(c.name), c.x, kY, expected, w);
    if (HasFatalFailure()) return;

    // As the intro loads them: the entry's bytes converted for 320-wide pages.
    EntryFile f(DataSet::get().path(), e->info.offs, e->info.orgsize);
    CompiledSprite sprite;
    loadsprite(f, sprite, 320, static_cast<uint16_t>(e->info.orgsize));
    std::vector<uint8_t> page(64000, 0);
    putsprite(static_cast<int16_t>(c.x), kY, sprite, page.data());
    EXPECT_TRUE(page == expected);
  }
}

}  // namespace
}  // namespace sf
