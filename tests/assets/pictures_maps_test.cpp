// The title picture, the tunnel's and landscape's fractal map, and the end scroller's font:
// each in the form its reader takes, with the qualities the show relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "assets/data_set.h"
#include "display/pcx.h"

namespace sf {
namespace {

using testing::Bytes;
using testing::DataSet;

// ZSoft RLE of one 8-bit plane, strictly: every scanline 320 bytes, the data ending exactly
// where the palette marker stands.
TEST(TitlePictureTest, IsA320x200PcxThatDecodesExactlyAndMatchesTheLoader) {
  SF_REQUIRE_DATA_SET();
  const Bytes pcx = DataSet::get().bytes("starfold.pcx");
  ASSERT_GT(pcx.size(), 128u + 769u);
  EXPECT_EQ(pcx[0], 10);
  EXPECT_EQ(pcx[2], 1);   // RLE
  EXPECT_EQ(pcx[3], 8);   // bits per pixel
  EXPECT_EQ(pcx[65], 1);  // planes
  EXPECT_EQ(pcx[8] | (pcx[9] << 8), 319);
  EXPECT_EQ(pcx[10] | (pcx[11] << 8), 199);
  const std::size_t data_end = pcx.size() - 769;
  EXPECT_EQ(pcx[data_end], 0x0C) << "palette marker";

  std::vector<uint8_t> pixels;
  std::size_t at = 128;
  while (at < data_end) {
    const uint8_t b = pcx[at++];
    int count = 1;
    uint8_t v = b;
    if (b >= 0xC0) {
      ASSERT_LT(at, data_end);
      count = b - 0xC0;
      v = pcx[at++];
    }
    pixels.insert(pixels.end(), count, v);
  }
  ASSERT_EQ(pixels.size(), 64000u);

  // The show's loader gives the same pixels and the palette in 6 bits.
  std::vector<uint8_t> page(64000, 0xEE), pal(768, 0xEE);
  const ArcDirEntry* e = DataSet::get().find("starfold.pcx");
  LoadPcx(DataSet::get().path(), page.data(), e->info.offs, e->info.orgsize, pal.data());
  EXPECT_TRUE(page == pixels);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(pal[i], pcx[data_end + 1 + i] / 4) << i;

  // A picture, not a test pattern: many colours, dark sky above, bright letters somewhere.
  std::set<uint8_t> used(pixels.begin(), pixels.end());
  EXPECT_GE(used.size(), 120u);
  auto brightness = [&](int x, int y) {
    const uint8_t i = pixels[static_cast<std::size_t>(y) * 320 + x];
    return pal[i * 3] + pal[i * 3 + 1] + pal[i * 3 + 2];
  };
  int bright = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) bright += brightness(x, y) > 150;
  EXPECT_GT(bright, 1000);
  EXPECT_LT(bright, 32000);
}

TEST(PlasmaMapTest, TilesSeamlesslyUsesTheRangeAndFormsHills) {
  SF_REQUIRE_DATA_SET();
  const Bytes map = DataSet::get().bytes("plasma.bin");
  ASSERT_EQ(map.size(), 65536u);
  auto at = [&](int u, int v) {
    return static_cast<int>(map[static_cast<std::size_t>(v & 255) * 256 + (u & 255)]);
  };

  // Neighbour differences inside the map, across the wrap and at the largest.
  long inner = 0, wrap = 0;
  int largest_wrap = 0, largest_inner = 0;
  for (int i = 0; i < 256; ++i) {
    const int du = std::abs(at(255, i) - at(0, i)), dv = std::abs(at(i, 255) - at(i, 0));
    wrap += du + dv;
    largest_wrap = std::max({largest_wrap, du, dv});
    for (int j = 0; j < 255; ++j) {
      const int d = std::abs(at(j, i) - at(j + 1, i)) + std::abs(at(i, j) - at(i, j + 1));
      inner += d;
      largest_inner = std::max(largest_inner, d);
    }
  }
  const double inner_mean = inner / (2.0 * 256 * 255), wrap_mean = wrap / (2.0 * 256);
  EXPECT_LT(inner_mean, 4.0) << "smooth hills, not noise";
  EXPECT_LT(wrap_mean, 2 * inner_mean + 1) << "the edges join like the inside";
  EXPECT_LT(largest_wrap, 24) << "no seam where the map wraps";

  const auto [lo, hi] = std::minmax_element(map.begin(), map.end());
  EXPECT_LE(*lo, 8);
  EXPECT_GE(*hi, 247);
  EXPECT_GE(*lo, 2) << "halved for the tunnel, no texel may become black entry 0";
  std::set<uint8_t> values(map.begin(), map.end());
  EXPECT_GE(values.size(), 230u);
  // Hills: both low and high ground cover a fair share of the map.
  const long low = std::count_if(map.begin(), map.end(), [](uint8_t v) { return v < 85; });
  const long high = std::count_if(map.begin(), map.end(), [](uint8_t v) { return v >= 170; });
  EXPECT_GT(low, 65536 / 20);
  EXPECT_GT(high, 65536 / 20);
}

// The end scroller's metrics: character, width, height.
struct Glyph {
  char ch;
  int w, h;
};

std::vector<Glyph> ScrollerMetrics() {
  std::vector<Glyph> g;
  const std::string caps = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int capw[] = {20, 15, 14, 17, 14, 14, 18, 17, 9,  13, 18, 14, 19,
                      18, 16, 13, 16, 17, 13, 13, 17, 18, 25, 16, 14, 14};
  for (int i = 0; i < 26; ++i) g.push_back({caps[i], capw[i], caps[i] == 'Q' ? 16 : 14});
  const std::string small = "abcdefghijklmnopqrstuvwxyz";
  const int sw[] = {13, 14, 11, 14, 12, 10, 13, 15, 7,  9,  15, 7,  21,
                    15, 11, 14, 14, 11, 10, 8,  15, 15, 23, 14, 16, 12};
  const int sh[] = {10, 14, 10, 14, 10, 14, 15, 14, 13, 17, 14, 14, 10,
                    10, 10, 14, 14, 10, 10, 13, 10, 10, 10, 10, 14, 10};
  for (int i = 0; i < 26; ++i) g.push_back({small[i], sw[i], sh[i]});
  const std::string digits = "1234567890";
  const int dw[] = {9, 12, 13, 14, 12, 13, 12, 12, 13, 14};
  for (int i = 0; i < 10; ++i) g.push_back({digits[i], dw[i], 14});
  const Glyph signs[] = {{'!', 3, 14}, {'&', 18, 14}, {'(', 8, 18}, {')', 8, 18},  {'-', 9, 3},
                         {':', 3, 6},  {',', 4, 5},   {'.', 3, 3},  {'?', 12, 14}, {'/', 17, 16}};
  g.insert(g.end(), std::begin(signs), std::end(signs));
  return g;
}

// Offsets the scroller's table names.
constexpr std::pair<char, std::size_t> kKnownOffsets[] = {
    {'A', 0}, {'B', 280}, {'a', 5800}, {'1', 9839}, {'/', 12399}};

TEST(ScrollerFontTest, GlyphsFillTheMetricsBoxesInFontPalColours) {
  SF_REQUIRE_DATA_SET();
  const Bytes font = DataSet::get().bytes("font10.dat");
  const Bytes pal = DataSet::get().bytes("font.pal");
  ASSERT_EQ(pal.size(), 768u);
  const std::vector<Glyph> glyphs = ScrollerMetrics();
  std::size_t offs = 0;
  for (const Glyph& g : glyphs) {
    SCOPED_TRACE(std::string("glyph ") + g.ch);
    for (const auto& [ch, at] : kKnownOffsets) {
      if (g.ch == ch) {
        EXPECT_EQ(offs, at);
      }
    }
    ASSERT_LE(offs + static_cast<std::size_t>(g.w * g.h), font.size());
    // The ink reaches the top and bottom of its box and most of its width.
    int top = g.h, bottom = -1, left = g.w, right = -1;
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        const uint8_t v = font[offs + static_cast<std::size_t>(y) * g.w + x];
        if (v == 0) continue;
        EXPECT_LT(v, 255) << "the scroller's palette load leaves entry 255 alone";
        EXPECT_GT(pal[v * 3] + pal[v * 3 + 1] + pal[v * 3 + 2], 0)
            << "colour " << int(v) << " is black";
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
    EXPECT_LE(top, 1);
    EXPECT_GE(bottom, g.h - 2);
    EXPECT_GE(right - left + 1, g.w * 2 / 3);
    offs += static_cast<std::size_t>(g.w * g.h);
  }
  EXPECT_EQ(offs, 12671u);
  EXPECT_EQ(font.size(), offs);
}

}  // namespace
}  // namespace sf
