// The setup screen's picture, "setup4.pcx", as its maker makes it: the colour pairs the bar and
// the recolouring rely on, the option texts in their slots, the art around them, and the
// setup screen itself run over it.
#include "setup_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "assets/data_set.h"
#include "driver/setup.h"
#include "fonts.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "registry.h"
#include "support/fixture_archive.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using testing::Bytes;
using Rows = std::array<int16_t, 4>;

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu";

bool inRegion(int x, int y) { return x >= 25 && x <= 294 && y >= 35 && y <= 118; }
bool isText(uint8_t v) { return v >= 64 && v <= 69; }

// The maker's output, and its pixels and palette (6-bit, as the DAC gets them).
struct Picture {
  Bytes pcx;
  Bytes px;
  Bytes pal = Bytes(768);
  uint8_t at(int x, int y) const { return px[y * 320 + x]; }
  // Perceived brightness of an entry, 0..63.
  int luma(int i) const { return (3 * pal[i * 3] + 4 * pal[i * 3 + 1] + 2 * pal[i * 3 + 2]) / 9; }
};

// Decodes the PCX strictly: 320 x 200, one 8-bit plane, the image data ending at the palette
// marker.
const Picture& picture() {
  static const Picture pic = [] {
    Picture p;
    assets::FontLibrary fonts(kFontDir);
    assets::BuildContext context(fonts);
    p.pcx = assets::MakeSetupPicture(context, "setup4.pcx");
    const Bytes& b = p.pcx;
    EXPECT_GT(b.size(), 128u + 769u);
    EXPECT_EQ(b[3], 8);   // bits per pixel
    EXPECT_EQ(b[65], 1);  // planes
    EXPECT_EQ(b[8] | (b[9] << 8), 319);
    EXPECT_EQ(b[10] | (b[11] << 8), 199);
    const size_t data_end = b.size() - 769;
    EXPECT_EQ(b[data_end], 0x0C);
    for (size_t at = 128; at < data_end;) {
      const uint8_t c = b[at++];
      if (c >= 0xC0 && at < data_end) {
        p.px.insert(p.px.end(), c - 0xC0, b[at++]);
      } else {
        p.px.push_back(c);
      }
    }
    EXPECT_EQ(p.px.size(), 64000u);
    p.px.resize(64000);
    for (int i = 0; i < 768; ++i) p.pal[i] = static_cast<uint8_t>(b[data_end + 1 + i] / 4);
    return p;
  }();
  return pic;
}

// The bar may pass over every pixel of the option region, gaps included: each must be a glass
// level or an option text whose +15 partner is a clearly brighter version of it. Outside, the
// art keeps off the paired entries entirely.
TEST(SetupPictureTest, TheOptionRegionUsesOnlyColoursWithHighlightedPartners) {
  const Picture& p = picture();
  std::set<int> used;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = p.at(x, y);
      if (inRegion(x, y)) {
        ASSERT_TRUE((v >= 1 && v <= 15) || isText(v)) << "(" << x << "," << y << ") = " << int(v);
        used.insert(v);
      } else {
        ASSERT_FALSE((v >= 1 && v <= 30) || (v >= 64 && v <= 69) || (v >= 79 && v <= 84))
            << "(" << x << "," << y << ") = " << int(v);
      }
    }
  for (int v : used) EXPECT_GE(p.luma(v + 15), p.luma(v) + 6) << "entry " << v;
  EXPECT_GE(used.size(), 12u) << "the glass is more than a flat fill";
  // Texts stand out from the glass, plain and chosen, with and without the bar.
  int glass_max = 0, lit_max = 0;
  for (int v = 1; v <= 15; ++v) glass_max = std::max(glass_max, p.luma(v));
  for (int v = 16; v <= 30; ++v) lit_max = std::max(lit_max, p.luma(v));
  for (int v : {66, 69}) EXPECT_GE(p.luma(v), glass_max + 15) << v;
  for (int v : {81, 84}) EXPECT_GE(p.luma(v), lit_max + 10) << v;
}

// Every option is text in its own 12-row slot of its column; row 0 of each column starts
// chosen. The slot's first and last rows, the gaps between columns and the DMA column's rows
// 5 and 6 hold no text.
TEST(SetupPictureTest, OptionTextsSitInTheirSlotsWithRowZeroChosen) {
  const Picture& p = picture();
  for (int y = 35; y <= 118; ++y) {
    const bool edge_row = (y - 35) % 12 == 0 || (y - 35) % 12 == 11;
    for (int x = 25; x <= 294; ++x) {
      bool in_column = false;
      for (const SetupColumn& g : kSetupGeometry) in_column |= x >= g.x && x <= g.x2;
      if (edge_row || !in_column) {
        ASSERT_FALSE(isText(p.at(x, y))) << x << "," << y;
      }
    }
  }
  for (int c = 0; c < 4; ++c) {
    const SetupColumn& g = kSetupGeometry[c];
    for (int r = 0; r < 7; ++r) {
      int plain = 0, chosen = 0;
      for (int y = 35 + 12 * r; y <= 46 + 12 * r; ++y)
        for (int x = g.x; x <= g.x2; ++x) {
          const uint8_t v = p.at(x, y);
          plain += v >= 64 && v <= 66;
          chosen += v >= 67 && v <= 69;
        }
      SCOPED_TRACE("column " + std::to_string(c) + " row " + std::to_string(r));
      if (r >= g.rows) {
        EXPECT_EQ(plain + chosen, 0);
      } else if (r == 0) {
        EXPECT_GT(chosen, 20);
        EXPECT_EQ(plain, 0);
      } else {
        EXPECT_GT(plain, 5);
        EXPECT_EQ(chosen, 0);
      }
    }
  }
}

// A picture, not a test pattern: many colours around the panel, and bright headings above
// each column.
TEST(SetupPictureTest, HasHeadingsAboveTheColumnsAndArtAround) {
  const Picture& p = picture();
  std::set<uint8_t> art;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (!inRegion(x, y)) art.insert(p.at(x, y));
  EXPECT_GE(art.size(), 100u);
  for (const SetupColumn& g : kSetupGeometry) {
    int bright = 0;
    for (int y = 20; y < 33; ++y)
      for (int x = g.x; x <= g.x2; ++x) bright += p.luma(p.at(x, y)) >= 40;
    EXPECT_GT(bright, 15) << "heading over column at " << g.x;
  }
}

// The screen after a state, from the picture: each column's chosen row in chosen colours,
// every other option plain, and the bar (+15) on column x at its chosen row.
Bytes expectedScreen(const Rows& chosen, int x) {
  Bytes px = picture().px;
  for (int c = 0; c < 4; ++c)
    for (int y = 35; y <= 118; ++y)
      for (int sx = kSetupGeometry[c].x; sx <= kSetupGeometry[c].x2; ++sx) {
        uint8_t& v = px[y * 320 + sx];
        if (!isText(v)) continue;
        v = static_cast<uint8_t>(((y - 35) / 12 == chosen[c] ? 67 : 64) + (v - 64) % 3);
      }
  const SetupColumn& g = kSetupGeometry[x];
  for (int y = 35 + 12 * chosen[x]; y <= 46 + 12 * chosen[x]; ++y)
    for (int sx = g.x; sx <= g.x2; ++sx)
      px[y * 320 + sx] = static_cast<uint8_t>(px[y * 320 + sx] + 15);
  return px;
}

// The setup screen over the real picture: after every key the screen is the picture with the
// chosen texts recoloured and the bar added, nothing else.
TEST(SetupPictureTest, OnTheSetupScreenTheBarAndTextsFollowEveryMove) {
  testing::ScratchDir dir;
  const std::string path = dir.file("fixture.dat");
  testing::OpenFixtureArchive(path, {{"setup4.pcx", picture().pcx, 0, ""}});
  ResetShared();
  testing::VirtualMachine vm;

  constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kEnter = 0x1C;
  std::vector<uint8_t> keys = {kDown, kDown, kRight, kDown,  kDown,  kDown,  kRight, kDown,
                               kLeft, kUp,   kLeft,  kRight, kRight, kRight, kDown,  kDown,
                               kDown, kDown, kUp,    kLeft,  kLeft,  kLeft,  kDown,  kDown,
                               kDown, kDown, kDown,  kDown,  kEnter};
  std::vector<int64_t> times;
  for (size_t i = 0; i < keys.size(); ++i) {
    times.push_back(500'000'000 + static_cast<int64_t>(i) * 300'000'000);
    vm.host.keys.push_back({times.back(), keys[i]});
    vm.host.keys.push_back({times.back() + 50'000'000, static_cast<uint8_t>(keys[i] | 0x80)});
  }
  std::vector<Bytes> before;  // the screen shown just before each key
  Bytes last(64000);
  vm.host.on_refresh = [&](const machine::Refresh& r) {
    if (r.time_ns > 60'000'000'000) throw std::runtime_error("the setup screen did not end");
    while (before.size() < times.size() && r.time_ns >= times[before.size()])
      before.push_back(last);
    std::memcpy(last.data(), r.vram, 64000);
  };
  PerformSetup();
  vm.host.on_refresh = nullptr;
  machine::dataFileOverride().clear();
  while (before.size() < times.size()) before.push_back(last);

  int x = 0;
  Rows rows{};
  ASSERT_TRUE(before[0] == expectedScreen(rows, x)) << "the start";
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const int last_row = kSetupGeometry[x].rows - 1;
    if (keys[i] == kUp && rows[x] > 0) --rows[x];
    if (keys[i] == kDown && rows[x] < last_row) ++rows[x];
    if (keys[i] == kLeft && x > 0) --x;
    if (keys[i] == kRight && x < 3) ++x;
    ASSERT_TRUE(before[i + 1] == expectedScreen(rows, x)) << "after key " << i;
  }
  EXPECT_EQ(ChosenSetup(), rows);
  EXPECT_EQ(rows[0], kNoSoundRow);
  EXPECT_TRUE(shared.Silence);
}

}  // namespace
}  // namespace sf
