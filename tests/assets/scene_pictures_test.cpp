// The phong scenes' pictures and intensity tables: "backgr2.pcx" / "backgr.it" (drop scene)
// and "vesperal.pcx" / "vesperal.it" (skull scene). The pictures are full-screen PCX files with
// ramp palettes; each table is computed from its picture's palette and stored brightest first.
#include "scene_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "asset_error.h"
#include "fonts.h"
#include "registry.h"

namespace sf {
namespace {

using assets::AssetError;
using assets::BuildContext;
using assets::FontLibrary;
using Bytes = std::vector<uint8_t>;

// The pixels of a 320 x 200, 8-bit, one-plane RLE picture; empty when it is not one.
Bytes DecodePcx(const Bytes& pcx) {
  // The smallest file that can pass holds the 128-byte header and a tail of 769 bytes, a marker
  // byte and 256 palette entries of 3 bytes. Checking the size first keeps the header reads inside
  // the buffer.
  if (pcx.size() < 128 + 769 || pcx[0] != 10 || pcx[2] != 1 || pcx[3] != 8 || pcx[65] != 1)
    return {};
  // The header holds the last column and row, not the size, low byte first: 319 is stored as 0x3F,
  // 0x01.
  if ((pcx[8] | (pcx[9] << 8)) != 319 || (pcx[10] | (pcx[11] << 8)) != 199) return {};
  const std::size_t end = pcx.size() - 769;
  if (pcx[end] != 0x0C) return {};
  Bytes px;
  for (std::size_t at = 128; at < end;) {
    const uint8_t b = pcx[at++];
    // A byte from 0xC0 up is a run count, and the byte after it is the colour: 0xC5, 7 gives five
    // pixels of 7.
    if (b >= 0xC0) {
      // A count with no colour before the marker is refused; otherwise the marker would be taken
      // as a pixel.
      if (at >= end) return {};
      px.insert(px.end(), b - 0xC0, pcx[at++]);
    } else {
      px.push_back(b);
    }
  }
  return px.size() == 64000 ? px : Bytes{};
}

struct Rgb {
  double r, g, b;
};
Rgb Entry(const uint8_t* pal, int i) {
  return {double(pal[i * 3]), double(pal[i * 3 + 1]), double(pal[i * 3 + 2])};
}
// The weights add up to 1, so a grey of value g has brightness g and the tolerances below are on
// the 0..255 scale.
double Brightness(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
double Distance(Rgb a, Rgb b) {
  return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                   (a.b - b.b) * (a.b - b.b));
}

struct Scene {
  const char* picture;
  const char* table;
  // Called with the picture's name, which is also the name the table test adds the result to the
  // context under.
  Bytes (*make)(BuildContext&, const std::string&);
};
const Scene kScenes[] = {
    {"backgr2.pcx", "backgr.it", assets::MakeDropBackground},
    {"vesperal.pcx", "vesperal.it", assets::MakeSkullBackground},
};

// GoogleTest finds this by argument-dependent lookup and shows a failing parameter by its picture
// name.
void PrintTo(const Scene& s, std::ostream* os) { *os << s.picture; }

class ScenePictureTest : public ::testing::TestWithParam<Scene> {};

TEST_P(ScenePictureTest, IsAFullScreenPictureOfManyColours) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  const Bytes pcx = GetParam().make(context, GetParam().picture);
  const Bytes px = DecodePcx(pcx);
  // A failed decode yields 0 pixels, so this stops the test before the palette pointer is formed
  // from a file that may be too short.
  ASSERT_EQ(px.size(), 64000u) << "a 320 x 200 RLE picture with its palette";
  const std::set<uint8_t> used(px.begin(), px.end());
  EXPECT_GE(used.size(), 120u) << "a picture, not a test pattern";
  const uint8_t* pal = pcx.data() + pcx.size() - 768;
  EXPECT_EQ(pal[0] + pal[1] + pal[2], 0) << "entry 0 black";
  // The second build uses the same context, so nothing the first one left there may change the
  // result.
  EXPECT_TRUE(GetParam().make(context, GetParam().picture) == pcx)
      << "the same bytes on every build";
}

TEST_P(ScenePictureTest, IntensityTableLightsEveryColourOfThePalette) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  const Bytes pcx = GetParam().make(context, GetParam().picture);
  // The table maker takes the palette from the picture in the context, so the picture has to be
  // added before the call.
  context.add(GetParam().picture, pcx);
  const Bytes table = assets::MakeIntensityTable(context, GetParam().table);
  ASSERT_EQ(table.size(), 16384u);
  const uint8_t* pal = pcx.data() + pcx.size() - 768;
  // Block k of the file is shade level 63 - k.
  auto at = [&](int shade, int c) {
    // A table byte is a palette index, not a colour. Level 63 starts at offset 0 and level 0 at 63
    // * 256 = 16128.
    return Entry(pal, table[static_cast<std::size_t>(63 - shade) * 256 + c]);
  };
  double first_block = 0, last_block = 0;
  for (int c = 0; c < 256; ++c) {
    const Rgb colour = Entry(pal, c);
    const Rgb white{255, 255, 255};
    first_block += Brightness(Entry(pal, table[c]));
    last_block += Brightness(Entry(pal, table[63 * 256 + c]));
    EXPECT_LE(Brightness(at(0, c)), 12) << "colour " << c << " at shade 0 is dark";
    EXPECT_LE(Distance(at(32, c), colour), 24)
        << "colour " << c << " at the middle shade is itself";
    // The bound scales with the colour: black is about 442 from white and must come within 251,
    // while white itself may drift by 30.
    EXPECT_LE(Distance(at(63, c), white), Distance(colour, white) * 0.5 + 30)
        << "colour " << c << " at shade 63 nears white";
    // Brighter with every level, up to the rounding of nearest entries.
    for (int s = 1; s < 64; ++s)
      EXPECT_GE(Brightness(at(s, c)), Brightness(at(s - 1, c)) - 16) << c << " " << s;
  }
  EXPECT_GT(first_block, last_block * 4) << "the brightest level is stored first";
  // Half way down, every colour finds a version of itself at half its brightness.
  for (int c = 0; c < 256; ++c)
    EXPECT_NEAR(Brightness(at(16, c)), Brightness(Entry(pal, c)) / 2, 16) << "colour " << c;
}

TEST_P(ScenePictureTest, IntensityTableNeedsItsPictureMadeFirst) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  EXPECT_THROW(assets::MakeIntensityTable(context, GetParam().table), AssetError);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScenePictureTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& p) {
                           // Test names may not contain the dot of a file name, so the first
                           // letter picks a plain word: "backgr2.pcx" becomes Drop.
                           return std::string(p.param.picture[0] == 'b' ? "Drop" : "Skull");
                         });

TEST(IntensityTableTest, OnlyForTheScenesPictures) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  EXPECT_THROW(assets::MakeIntensityTable(context, "other.it"), AssetError);
}

}  // namespace
}  // namespace sf
