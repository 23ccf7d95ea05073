// The landscape's colour map "shadow.bin", made from height maps of our own and from the data
// set's "plasma.bin": the blue-ramp range, light from the slopes, cast shadows, wrapping.
#include "shadow_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "asset_error.h"
#include "fonts.h"
#include "registry.h"

namespace sf::assets {
namespace {

using Map = std::vector<uint8_t>;

Map heightsOf(const std::function<int(int u, int v)>& h) {
  Map m(65536);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u)
      m[static_cast<size_t>(v * 256 + u)] = static_cast<uint8_t>(h(u, v));
  return m;
}

// The colour map made from these heights as the data set's "plasma.bin".
Map shadowOf(const Map& heights) {
  FontLibrary fonts("");  // the maker uses no font
  BuildContext context(fonts);
  context.add("plasma.bin", heights);
  return MakeShadowMap(context, "shadow.bin");
}

int levelAt(const Map& shadow, int u, int v) {
  return shadow[static_cast<size_t>((v & 255) * 256 + (u & 255))] - 129;
}

// Smooth hills with the period of the map, like the data set's.
int hills(int u, int v) {
  u &= 255, v &= 255;  // the same bytes for the same cell, however it is reached
  const double a = 2 * std::numbers::pi / 256;
  return static_cast<int>(128 + 60 * std::sin(3 * a * u) * std::cos(2 * a * v) +
                          50 * std::sin(a * (u + 2 * v)));
}

TEST(ShadowMapTest, IsTheBlueRampAndLightsFacingSlopesBrighter) {
  // A ridge across the map every 64 cells of u: the sun stands on the side of decreasing u
  // and v, so the flanks rising with u face it.
  const Map ridge = heightsOf([](int u, int) {
    return static_cast<int>(128 + 60 * std::sin(2 * std::numbers::pi * u / 64));
  });
  const Map shadow = shadowOf(ridge);
  ASSERT_EQ(shadow.size(), 65536u);
  EXPECT_GE(*std::min_element(shadow.begin(), shadow.end()), 129);
  EXPECT_LE(*std::max_element(shadow.begin(), shadow.end()), 192);
  // Middle of a rising flank (u = 0) against the middle of a falling one (u = 32).
  for (int v : {0, 77, 200}) {
    EXPECT_GT(levelAt(shadow, 0, v), levelAt(shadow, 32, v) + 20) << "v " << v;
    EXPECT_GT(levelAt(shadow, 64, v), 45) << "a flank facing the sun is bright";
  }

  // Flat ground is all one level, neither dark nor full.
  const Map flat = shadowOf(Map(65536, 90));
  EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [&](uint8_t c) { return c == flat[0]; }));
  EXPECT_GT(flat[0] - 129, 20);
  EXPECT_LT(flat[0] - 129, 45);
}

TEST(ShadowMapTest, HillsCastShadowsAwayFromTheSun) {
  // Flat ground at 20 with one block of 255 at u, v = 100..110.
  const Map block = heightsOf(
      [](int u, int v) { return u >= 100 && u <= 110 && v >= 100 && v <= 110 ? 255 : 20; });
  const Map shadow = shadowOf(block);
  const int lit = levelAt(shadow, 60, 60);
  EXPECT_EQ(levelAt(shadow, 200, 30), lit) << "open ground far from the block";
  // Beyond the block from the sun (towards increasing u and v) the ground lies in shadow;
  // before it, in full light.
  EXPECT_LT(levelAt(shadow, 125, 113), lit - 15);
  EXPECT_LT(levelAt(shadow, 150, 130), lit - 15);
  EXPECT_EQ(levelAt(shadow, 90, 95), lit);
  EXPECT_EQ(levelAt(shadow, 105, 60), lit);
}

TEST(ShadowMapTest, WrapsLikeTheHeights) {
  // The same hills moved across the map's edges: the colours move with them, cell for cell.
  const Map a = shadowOf(heightsOf(hills));
  const Map b = shadowOf(heightsOf([](int u, int v) { return hills(u - 200, v + 90); }));
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u)
      ASSERT_EQ(levelAt(b, u + 200, v - 90), levelAt(a, u, v)) << u << "," << v;
}

TEST(ShadowMapTest, NeedsTheHeightMapFirst) {
  FontLibrary fonts("");
  BuildContext empty(fonts);
  EXPECT_THROW(MakeShadowMap(empty, "shadow.bin"), AssetError);
  BuildContext wrong(fonts);
  wrong.add("plasma.bin", Map(65535, 1));
  EXPECT_THROW(MakeShadowMap(wrong, "shadow.bin"), AssetError);
}

// On the data set's own height map: ground with light and shade, not a few flat tones.
TEST(ShadowMapTest, OnTheDataSetsHeightMapUsesTheWholeRamp) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  context.add("plasma.bin", MakePlasmaMap(context, "plasma.bin"));
  const Map shadow = MakeShadowMap(context, "shadow.bin");
  const std::set<uint8_t> levels(shadow.begin(), shadow.end());
  EXPECT_GE(levels.size(), 45u);
  const long dark =
      std::count_if(shadow.begin(), shadow.end(), [](uint8_t c) { return c < 129 + 16; });
  const long bright =
      std::count_if(shadow.begin(), shadow.end(), [](uint8_t c) { return c >= 129 + 44; });
  EXPECT_GT(dark, 65536 / 20);
  EXPECT_GT(bright, 65536 / 20);
}

}  // namespace
}  // namespace sf::assets
