// The textured triangle filler: which pixels a triangle covers, which texel each pixel shows,
// the choice between the fast and the clipping path, and the clip edges (nothing outside the
// page written, nothing outside the texture read, whatever the coordinates).
#include "render/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "support/guarded_page.h"

namespace sf {
namespace {

constexpr int kW = 320, kH = 200;

struct Tri {
  int16_t x1, y1, u1, v1, x2, y2, u2, v2, x3, y3, u3, v3;
};

// Textures that show the texel a pixel came from: its u, its v, or just "drawn" (1). Each is
// a heap block of exactly 65536 bytes, so a read beyond it is caught by AddressSanitizer.
const std::vector<uint8_t>& UTex() {
  static const std::vector<uint8_t> t = [] {
    std::vector<uint8_t> v(kTextureBytes);
    for (int o = 0; o < kTextureBytes; ++o)
      v[static_cast<size_t>(o)] = static_cast<uint8_t>(o & 0xFF);
    return v;
  }();
  return t;
}
const std::vector<uint8_t>& VTex() {
  static const std::vector<uint8_t> t = [] {
    std::vector<uint8_t> v(kTextureBytes);
    for (int o = 0; o < kTextureBytes; ++o)
      v[static_cast<size_t>(o)] = static_cast<uint8_t>(o >> 8);
    return v;
  }();
  return t;
}
const std::vector<uint8_t>& Fill(uint8_t value) {
  static std::map<uint8_t, std::vector<uint8_t>> textures;
  auto [it, fresh] = textures.try_emplace(value);
  if (fresh) it->second.assign(kTextureBytes, value);
  return it->second;
}

// A guarded page that draws with the filler under test.
class Canvas : public testing::GuardedPage {
 public:
  using GuardedPage::GuardedPage;
  void draw(const Tri& t, const std::vector<uint8_t>& tex) {
    Texture({t.x1, t.y1, {t.u1, t.v1}}, {t.x2, t.y2, {t.u2, t.v2}}, {t.x3, t.y3, {t.u3, t.v3}},
            tex.data(), page());
  }
};

using testing::Spans;

// The columns each row covers, first and last; a row with a gap is a failure.
Spans Cover(const Tri& t) {
  Canvas c;
  c.draw(t, Fill(1));
  return testing::CoveredSpans(c);
}

// The texel (u, v) shown along row y from column x0 on, n pixels.
std::vector<std::pair<int, int>> Texels(const Tri& t, int y, int x0, int n) {
  Canvas cu, cv;
  cu.draw(t, UTex());
  cv.draw(t, VTex());
  std::vector<std::pair<int, int>> out;
  for (int x = x0; x < x0 + n; ++x) out.emplace_back(cu.at(x, y), cv.at(x, y));
  return out;
}

std::vector<std::pair<int, int>> Row(std::initializer_list<int> us, int v) {
  std::vector<std::pair<int, int>> out;
  for (int u : us) out.emplace_back(u, v);
  return out;
}

TEST(TextureTest, CoveredRows) {
  struct Case {
    const char* name;
    Tri t;
    Spans spans;
  };
  Spans rightAngle;  // (10,10), (20,10), (10,20): row y spans 10..30-y, rows 10..19
  for (int y = 10; y < 20; ++y) rightAngle[y] = {10, 30 - y};
  Spans offTop;  // from row -100 to 300: rows 0..199 of it, the long edge at x = 10 + (y + 100) / 2
  for (int y = 0; y < kH; ++y) offTop[y] = {10, 10 + (y + 100) / 2};
  Spans full;
  for (int y = 0; y < kH; ++y) full[y] = {0, 319};
  const Case cases[] = {
      {"right angle", {10, 10, 0, 0, 20, 10, 0, 0, 10, 20, 0, 0}, rightAngle},
      {"one row", {10, 50, 0, 0, 30, 50, 0, 0, 20, 51, 0, 0}, {{50, {10, 30}}}},
      {"flat", {10, 50, 0, 0, 30, 50, 0, 0, 20, 50, 0, 0}, {}},
      {"320 pixels, fast", {0, 0, 0, 0, 319, 0, 0, 0, 0, 2, 0, 0}, {{0, {0, 319}}, {1, {0, 159}}}},
      {"320 pixels, clipped",
       {-100, 0, 0, 0, 500, 0, 0, 0, 200, 2, 0, 0},
       {{0, {0, 319}}, {1, {50, 319}}}},
      {"top on row 199, clipped", {10, 199, 0, 0, 20, 199, 0, 0, 15, 230, 0, 0}, {{199, {10, 20}}}},
      {"top on row 199, fast", {10, 199, 0, 0, 20, 199, 0, 0, 15, 200, 0, 0}, {{199, {10, 20}}}},
      {"top on row 200", {10, 200, 0, 0, 20, 200, 0, 0, 15, 230, 0, 0}, {}},
      {"bottom on row 0", {10, -20, 0, 0, 20, -20, 0, 0, 15, 0, 0, 0}, {}},
      {"off the top and bottom", {10, -100, 0, 0, 10, 300, 0, 0, 210, 300, 0, 0}, offTop},
      {"beyond every edge", {-30000, -30000, 0, 0, 30000, -30000, 0, 0, 0, 30000, 0, 0}, full},
      {"vertex at x = 320", {300, 10, 0, 0, 320, 20, 0, 0, 300, 30, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    const Spans got = Cover(c.t);
    if (std::string(c.name) == "vertex at x = 320") {
      // The clipping path stops row 20 at column 319 instead of running on into row 21.
      ASSERT_TRUE(got.count(20)) << c.name;
      EXPECT_EQ(got.at(20), std::make_pair(300, 319)) << c.name;
      EXPECT_EQ(got.at(21).first, 300) << c.name;
      EXPECT_EQ(got.rbegin()->first, 29) << c.name;
      continue;
    }
    EXPECT_EQ(got, c.spans) << c.name;
  }
}

// Any order and either winding of the same three vertices give the same picture.
// Ties in y are broken by x, so flat tops and bottoms are no exception.
TEST(TextureTest, VertexOrderDoesNotMatter) {
  const int16_t shapes[][3][4] = {
      {{37, 12, 5, 200}, {150, 90, 250, 3}, {20, 170, 128, 77}},
      {{37, 12, 5, 200}, {150, 12, 250, 3}, {20, 170, 128, 77}},   // flat top
      {{37, 12, 5, 200}, {150, 170, 250, 3}, {20, 170, 128, 77}},  // flat bottom
      {{-37, 12, 5, 200}, {150, 90, 250, 3}, {20, 270, 128, 77}},  // clipped
  };
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& v : shapes) {
    for (const auto& tex : {&UTex(), &VTex()}) {
      std::vector<uint8_t> first;
      for (const auto& p : perms) {
        const int16_t* a = v[p[0]];
        const int16_t* b = v[p[1]];
        const int16_t* c = v[p[2]];
        Canvas canvas(7);
        canvas.draw({a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3]}, *tex);
        std::vector<uint8_t> page(canvas.page(), canvas.page() + kW * kH);
        if (first.empty()) first = page;
        EXPECT_EQ(page, first) << "order " << p[0] << p[1] << p[2];
      }
    }
  }
}

TEST(TextureTest, SharedEdges) {
  // A quad split along its sloped diagonal P-R: both halves draw the diagonal's pixels.
  const Tri pqr{40, 30, 0, 0, 120, 50, 0, 0, 130, 140, 0, 0};
  const Tri prs{40, 30, 0, 0, 130, 140, 0, 0, 30, 120, 0, 0};
  const Spans a = Cover(pqr), b = Cover(prs);
  for (int y = 30; y < 140; ++y) {
    ASSERT_TRUE(a.count(y) && b.count(y)) << y;
    EXPECT_EQ(b.at(y).second, a.at(y).first) << "row " << y << ": one shared column";
  }
  Canvas both;
  both.draw(pqr, Fill(1));
  both.draw(prs, Fill(2));  // the later one wins on the shared pixels
  for (int y = 30; y < 140; ++y) EXPECT_EQ(both.at(a.at(y).first, y), 2) << y;

  // Two triangles on either side of a horizontal edge do not overlap: the upper one stops a row
  // above it, and together they leave no row out.
  const Spans up = Cover({60, 20, 0, 0, 20, 60, 0, 0, 100, 60, 0, 0});
  const Spans down = Cover({20, 60, 0, 0, 100, 60, 0, 0, 60, 100, 0, 0});
  EXPECT_EQ(up.begin()->first, 20);
  EXPECT_EQ(up.rbegin()->first, 59);
  EXPECT_EQ(down.begin()->first, 60);
  EXPECT_EQ(down.rbegin()->first, 99);
}

// Texels along rows: the gradient is taken once (at the middle vertex's row, divided by that
// row's pixel count), an odd row draws its start texel alone and shifts the rest by one texel
// step, u runs on into v inside a row, and the left clip advances u and v separately.
TEST(TextureTest, TexelsAlongRows) {
  struct Case {
    const char* name;
    Tri t;
    int y, x0;
    std::vector<std::pair<int, int>> texels;
    bool wholeRow;  // the texels listed are the row's whole span
  };
  // dU = 25 texels over the 10 pixels of row 10: 2.5 texels per pixel.
  const Tri steps{10, 10, 0, 0, 19, 10, 25, 0, 10, 20, 0, 0};
  const Tri carry{10, 10, 250, 5, 19, 10, 275, 5, 10, 20, 250, 5};
  // Row 10 runs from column -10 to 9 (20 pixels), dU = 1.25; 10 pixels are clipped away.
  const Tri clipped{-10, 10, 250, 5, 9, 10, 275, 5, -10, 20, 250, 5};
  // The gradient row is the bottom row 200, 21 pixels wide: dU = 255 / 21 = 12.14.
  const Tri bottomOn200{0, 198, 0, 0, 20, 200, 255, 0, 0, 200, 0, 0};
  // Clipping path: the gradient row is limited to row 199, 11 pixels wide: dU = 127.5 / 11 = 11.59.
  const Tri bottomBelow{0, 198, 0, 0, 20, 200, 255, 0, 0, 202, 0, 0};
  const Case cases[] = {
      {"even row", steps, 10, 10, Row({0, 2, 5, 7, 10, 12, 15, 17, 20, 22}, 0), true},
      {"odd row", steps, 11, 10, Row({0, 2, 4, 7, 9, 12, 14, 17, 19}, 0), true},
      {"u carries into v",
       carry,
       10,
       10,
       {{250, 5}, {252, 5}, {255, 5}, {1, 6}, {4, 6}, {6, 6}, {9, 6}, {11, 6}, {14, 6}, {16, 6}},
       true},
      {"left clip without carry", clipped, 10, 0, Row({6, 7, 8, 9, 11, 12, 13, 14, 16, 17}, 5),
       true},
      // Rows above the window are stepped over: row 0 lies 100 steps (of u 0.5, v 0.1) down.
      // A vertical line: both edges lie on column 10 and the long edge (u 0) counts as the left.
      {"equal edges", {10, 10, 0, 0, 10, 20, 200, 0, 10, 30, 0, 0}, 15, 10, {{0, 0}}, true},
      {"entering from above",
       {10, -100, 0, 0, 210, 300, 0, 0, 10, 300, 200, 40},
       0,
       10,
       {{50, 9}},
       false},
      {"y = 200 takes the fast path", bottomOn200, 199, 0,
       Row({0, 12, 24, 36, 48, 60, 72, 84, 96, 109, 121}, 0), true},
      {"gradient row limited to 199", bottomBelow, 199, 0,
       Row({0, 11, 22, 34, 45, 57, 68, 80, 92, 103, 115}, 0), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texels(c.t, c.y, c.x0, static_cast<int>(c.texels.size())), c.texels) << c.name;
    const Spans s = Cover(c.t);
    ASSERT_TRUE(s.count(c.y)) << c.name;
    if (c.wholeRow) {
      EXPECT_EQ(s.at(c.y), std::make_pair(c.x0, c.x0 + static_cast<int>(c.texels.size()) - 1))
          << c.name;
    }
  }
}

// A row 320 pixels wide is drawn completely, its texels stepping across the whole texture row.
TEST(TextureTest, FullWidthRowTexels) {
  const Tri t{0, 0, 0, 9, 319, 0, 255, 9, 0, 2, 0, 9};
  const auto texels = Texels(t, 0, 0, kW);
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(texels[static_cast<size_t>(x)].first, x * 204 / 256) << x;  // dU = 255 * 256 / 320
    EXPECT_EQ(texels[static_cast<size_t>(x)].second, 9) << x;
  }
}

// Extreme and random coordinates: the page's neighbours stay untouched (and, under
// AddressSanitizer, no texel is read from outside the texture), every row stays one span.
TEST(TextureTest, ExtremeCoordinatesStayInside) {
  const int16_t lo = INT16_MIN, hi = INT16_MAX;
  const Tri extremes[] = {
      {lo, lo, lo, lo, hi, hi, hi, hi, lo, hi, hi, lo},
      {hi, lo, 0, 0, lo, hi, 255, 255, hi, hi, 0, 255},
      {lo, 0, 0, 0, hi, 0, hi, hi, 0, 199, lo, lo},
      {lo, 199, lo, hi, hi, 199, hi, lo, 160, 200, 0, 0},
      {0, lo, 0, 0, 319, lo, 0, 0, 160, hi, 255, 255},
      {-1, -1, 0, 0, 320, -1, 255, 0, 160, 201, 0, 255},
      {319, 0, 0, 0, 320, 0, 0, 0, 319, 200, 0, 0},
      {0, 199, 0, 0, 319, 199, 255, 255, 160, 32767, 0, 0},
      {-32768, 100, 0, 0, 32767, 101, 32767, 32767, -32768, 102, -32768, -32768},
  };
  Canvas canvas;
  for (const Tri& t : extremes) {
    canvas.draw(t, UTex());
    Cover(t);
  }
  std::mt19937 rng(2024);
  auto any = [&] { return static_cast<int16_t>(rng()); };
  auto near = [&](int a, int b) {
    return static_cast<int16_t>(a + static_cast<int>(rng() % (b - a + 1)));
  };
  for (int i = 0; i < 3000; ++i) {
    int16_t c[12];
    const int mode = i % 3;
    for (int k = 0; k < 12; ++k) {
      const bool texel = k % 4 >= 2;
      if (texel)
        c[k] = mode == 2 ? near(0, 255) : any();
      else if (mode == 0)
        c[k] = any();
      else
        c[k] = k % 4 == 0 ? near(-40, 360) : near(-40, 240);
    }
    const Tri t{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]};
    canvas.draw(t, i % 2 ? UTex() : VTex());
    if (i % 20 == 0) Cover(t);
  }
  EXPECT_TRUE(canvas.guardsIntact());
}

}  // namespace
}  // namespace sf
