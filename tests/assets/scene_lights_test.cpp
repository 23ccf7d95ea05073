// The 3D scenes' light picture and the torus backdrop, from their makers: the PCX form the
// show's loader takes, the light's levels and shape, the backdrop's indices and its contents.
#include "scene_lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "display/pcx.h"
#include "fonts.h"
#include "registry.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using testing::Bytes;

struct Picture {
  std::vector<uint8_t> pixels;  // 64000
  std::vector<uint8_t> pal;     // 768, 6-bit as the loader gives it
  std::vector<uint8_t> pal8;    // 768, as stored
};

// Checks the PCX form strictly (header, every scanline, the marker) and reads the picture both
// by hand and through the show's loader, which must agree.
Picture Decode(const Bytes& pcx) {
  Picture p;
  EXPECT_GT(pcx.size(), 128u + 769u);
  if (pcx.size() <= 128u + 769u) return p;
  EXPECT_EQ(pcx[0], 10);
  EXPECT_EQ(pcx[2], 1);
  EXPECT_EQ(pcx[3], 8);
  EXPECT_EQ(pcx[65], 1);
  EXPECT_EQ(pcx[8] | (pcx[9] << 8), 319);
  EXPECT_EQ(pcx[10] | (pcx[11] << 8), 199);
  const std::size_t data_end = pcx.size() - 769;
  EXPECT_EQ(pcx[data_end], 0x0C);
  std::size_t at = 128;
  while (at < data_end) {
    const uint8_t b = pcx[at++];
    int count = 1;
    uint8_t v = b;
    if (b >= 0xC0) {
      count = b - 0xC0;
      v = pcx[at++];
    }
    p.pixels.insert(p.pixels.end(), static_cast<std::size_t>(count), v);
  }
  EXPECT_EQ(p.pixels.size(), 64000u);
  p.pal8.assign(pcx.begin() + static_cast<std::ptrdiff_t>(data_end + 1), pcx.end());

  testing::ScratchDir dir;
  const std::string path = dir.file("picture.pcx");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcx.data()), static_cast<std::streamsize>(pcx.size()));
  }
  sf::testing::VirtualMachine vm;
  std::vector<uint8_t> page(64000, 0xEE);
  p.pal.assign(768, 0xEE);
  LoadPcx(path, page.data(), 0, 0, p.pal.data());
  EXPECT_TRUE(page == p.pixels);
  return p;
}

Bytes Make(assets::MakeEntry maker, const char* name) {
  assets::FontLibrary fonts("/usr/share/fonts/truetype/dejavu");
  assets::BuildContext context(fonts);
  return maker(context, name);
}

const Bytes& LightBytes() {
  static const Bytes b = Make(assets::MakeLightPicture, "screen03.pcx");
  return b;
}

const Bytes& BackdropBytes() {
  static const Bytes b = Make(assets::MakeBlackHolePicture, "blackhol.pcx");
  return b;
}

const Picture& Light() {
  static const Picture p = Decode(LightBytes());
  return p;
}

const Picture& Backdrop() {
  static const Picture p = Decode(BackdropBytes());
  return p;
}

int LevelAt(int x, int y) { return Light().pixels[static_cast<std::size_t>(y) * 320 + x]; }

TEST(LightPictureTest, LevelsAre1To63BrightestAtTheCentre) {
  const Picture& p = Light();
  ASSERT_EQ(p.pixels.size(), 64000u);
  const auto [lo, hi] = std::minmax_element(p.pixels.begin(), p.pixels.end());
  EXPECT_EQ(*lo, 1);
  EXPECT_EQ(*hi, 63);
  EXPECT_EQ(LevelAt(160, 100), 63);
  // Symmetric about the centre column and row.
  for (int y = 0; y < 200; ++y)
    for (int d = 1; d < 160; ++d)
      ASSERT_EQ(LevelAt(160 - d, y), LevelAt(160 + d, y)) << d << "," << y;
  for (int x = 0; x < 320; ++x)
    for (int d = 1; d < 100; ++d)
      ASSERT_EQ(LevelAt(x, 100 - d), LevelAt(x, 100 + d)) << x << "," << d;
}

TEST(LightPictureTest, FallsOffOverTheEllipseWithATightHighlight) {
  // Never brighter further out, along the axes and the diagonal of the ellipse.
  for (int k = 1; k < 100; ++k) {
    ASSERT_LE(LevelAt(160 + k * 16 / 10, 100), LevelAt(160 + (k - 1) * 16 / 10, 100)) << k;
    ASSERT_LE(LevelAt(160, 100 + k), LevelAt(160, 100 + k - 1)) << k;
    ASSERT_LE(LevelAt(160 + k * 16 / 10, 100 + k), LevelAt(160 + (k - 1) * 16 / 10, 100 + k - 1))
        << k;
  }
  // The highlight: a fifth of the way out it has lost much of its light, the body has not.
  EXPECT_LE(LevelAt(192, 100), 52);
  EXPECT_GE(LevelAt(192, 100), 38);
  EXPECT_GE(LevelAt(240, 100), 30);  // half-way: lit
  EXPECT_LE(LevelAt(300, 100), 20);  // near the rim: dim
  EXPECT_EQ(LevelAt(0, 0), 1);       // outside the ellipse: the faintest level
  EXPECT_EQ(LevelAt(319, 199), 1);
  // The normals of the torus never leave the ellipse (|n| <= 125 of 128): they all see light.
  EXPECT_GE(LevelAt(160 + 156, 100), 2);
  // 63 only in a tight spot at the centre.
  int top = 0;
  for (uint8_t v : Light().pixels) top += v == 63;
  EXPECT_GE(top, 1);
  EXPECT_LE(top, 60);
}

TEST(BackdropPictureTest, UsesOnlyTheEntriesTheBlueRampLeaves) {
  const Picture& p = Backdrop();
  ASSERT_EQ(p.pixels.size(), 64000u);
  std::set<int> used(p.pixels.begin(), p.pixels.end());
  for (int i : used) EXPECT_TRUE(i <= 128 || i >= 193) << "index " << i;
  EXPECT_EQ(p.pal[0], 0);
  EXPECT_EQ(p.pal[1], 0);
  EXPECT_EQ(p.pal[2], 0);
  EXPECT_GE(used.size(), 120u);  // a picture, not a few flat colours
  EXPECT_TRUE(used.count(0));
}

int Brightness(const Picture& p, int x, int y) {
  const int i = p.pixels[static_cast<std::size_t>(y) * 320 + x];
  return p.pal[3 * i] + p.pal[3 * i + 1] + p.pal[3 * i + 2];
}

TEST(BackdropPictureTest, DeepSpaceWithStarsAndABlackHoleInTheSky) {
  const Picture& p = Backdrop();
  // Mostly dark.
  long total = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) total += Brightness(p, x, y);
  EXPECT_LT(total / 64000, 40);
  // Stars: small bright points standing out from their surroundings.
  int stars = 0;
  for (int y = 1; y < 199; ++y)
    for (int x = 1; x < 319; ++x) {
      const int b = Brightness(p, x, y);
      if (b < 45) continue;
      const int around = (Brightness(p, x - 1, y) + Brightness(p, x + 1, y) +
                          Brightness(p, x, y - 1) + Brightness(p, x, y + 1)) /
                         4;
      stars += b > around + 25;
    }
  EXPECT_GE(stars, 100);

  // The black hole: the largest patch of pure black, above row 120, ringed by light.
  std::vector<int> label(64000, 0);
  int best = 0, best_size = 0;
  long best_x = 0, best_y = 0;
  for (int start = 0, next = 1; start < 64000; ++start) {
    if (p.pixels[static_cast<std::size_t>(start)] != 0 ||
        label[static_cast<std::size_t>(start)] != 0)
      continue;
    std::vector<int> stack = {start};
    label[static_cast<std::size_t>(start)] = next;
    int size = 0;
    long sx = 0, sy = 0;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      ++size, sx += at % 320, sy += at / 320;
      const int x = at % 320, y = at / 320;
      const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : nb) {
        if (n[0] < 0 || n[0] >= 320 || n[1] < 0 || n[1] >= 200) continue;
        const int o = n[1] * 320 + n[0];
        if (p.pixels[static_cast<std::size_t>(o)] == 0 && label[static_cast<std::size_t>(o)] == 0) {
          label[static_cast<std::size_t>(o)] = next;
          stack.push_back(o);
        }
      }
    }
    if (size > best_size) best = next, best_size = size, best_x = sx / size, best_y = sy / size;
    ++next;
  }
  ASSERT_GT(best, 0);
  EXPECT_GE(best_size, 150);
  EXPECT_LT(best_y, 100);
  long ring = 0;
  int ring_n = 0, hot = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const long dx = x - best_x, dy = y - best_y;
      const long d2 = dx * dx + dy * dy;
      if (d2 < 16 * 16 || d2 > 40 * 40) continue;
      const int b = Brightness(p, x, y);
      ring += b, ++ring_n, hot += b > 120;
    }
  ASSERT_GT(ring_n, 0);
  EXPECT_GT(ring / ring_n, 2 * (total / 64000));
  EXPECT_GE(hot, 200);
}

TEST(ScenePicturesTest, MakersGiveTheSameBytesEveryTime) {
  EXPECT_TRUE(Make(assets::MakeLightPicture, "screen03.pcx") == LightBytes());
  EXPECT_TRUE(Make(assets::MakeBlackHolePicture, "blackhol.pcx") == BackdropBytes());
}

}  // namespace
}  // namespace sf
