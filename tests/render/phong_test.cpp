// The phong-texture span renderer: which pixels a triangle covers, which texel and phong cell
// each pixel samples (one-pixel rows, the odd first pixel, the carry from column into row, the
// left clip that wraps the bytes separately), the choice between the two paths, the intensity
// table rows that shades select (0, 63, and values above 63 masked), and the clip edges: nothing
// outside the page written and nothing outside the maps or the table read, whatever the
// coordinates.
#include "render/phong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "render/object.h"
#include "support/guarded_page.h"

namespace sf {
namespace {

constexpr int kH = 200;
constexpr int kMapBytes = 65536;

using Block = std::vector<uint8_t>;  // exact-size heap blocks: a stray read trips ASan

// Vertex k: x, y, u, v, pu, pv.
struct Tri {
  std::array<int16_t, 6> a, b, c;
};

Block MapOf(uint8_t (*cell)(int u, int v)) {
  Block m(kMapBytes);
  for (int o = 0; o < kMapBytes; ++o) m[static_cast<size_t>(o)] = cell(o & 0xFF, o >> 8);
  return m;
}
const Block& UMap() {
  static const Block m = MapOf([](int u, int) { return static_cast<uint8_t>(u); });
  return m;
}
const Block& VMap() {
  static const Block m = MapOf([](int, int v) { return static_cast<uint8_t>(v); });
  return m;
}
// Phong maps whose shade is the cell's column or row modulo 64.
const Block& PUMap() {
  static const Block m = MapOf([](int u, int) { return static_cast<uint8_t>(u & 63); });
  return m;
}
const Block& PVMap() {
  static const Block m = MapOf([](int, int v) { return static_cast<uint8_t>(v & 63); });
  return m;
}
const Block& ConstMap(uint8_t value) {
  static std::map<uint8_t, Block> maps;
  auto [it, fresh] = maps.try_emplace(value);
  if (fresh) it->second.assign(kMapBytes, value);
  return it->second;
}
Block TableOf(uint8_t (*entry)(int shade, int texel)) {
  Block t(kITBytes);
  for (int o = 0; o < kITBytes; ++o) t[static_cast<size_t>(o)] = entry(o >> 8, o & 0xFF);
  return t;
}
const Block& TexelTable() {  // colour = the texel
  static const Block t = TableOf([](int, int c) { return static_cast<uint8_t>(c); });
  return t;
}
const Block& ShadeTable() {  // colour = 100 + the shade
  static const Block t = TableOf([](int s, int) { return static_cast<uint8_t>(100 + s); });
  return t;
}
const Block& DrawnTable() {  // colour 1 everywhere
  static const Block t(kITBytes, 1);
  return t;
}

// A guarded page that draws with the filler under test.
class Canvas : public testing::GuardedPage {
 public:
  using GuardedPage::GuardedPage;
  void draw(const Tri& t, const Block& tex, const Block& phong, const Block& it) {
    auto corner = [](const auto& k) { return PhongCorner{k[0], k[1], {k[2], k[3], k[4], k[5]}}; };
    PhongTex(corner(t.a), corner(t.b), corner(t.c), {tex.data(), phong.data(), it.data()}, page());
  }
};

using testing::Spans;

// The columns each row covers, first and last; a row with a gap is a failure.
Spans Cover(const Tri& t) {
  Canvas c;
  c.draw(t, ConstMap(0), ConstMap(0), DrawnTable());
  return testing::CoveredSpans(c);
}

// What one pixel sampled: texture column and row, phong column and row (modulo 64).
struct Sample {
  int u, v, pu, pv;
  bool operator==(const Sample&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sample& s) {
  return os << "(" << s.u << ", " << s.v << " | " << s.pu << ", " << s.pv << ")";
}
// With `before`, that triangle is drawn (elsewhere) ahead of each of the four renders.
std::vector<Sample> Samples(const Tri& t, int y, int x0, int n, const Tri* before = nullptr) {
  Canvas cu, cv, cpu, cpv, scratch;
  auto draw = [&](Canvas& c, const Block& tex, const Block& phong, const Block& it) {
    if (before) scratch.draw(*before, UMap(), UMap(), TexelTable());
    c.draw(t, tex, phong, it);
  };
  draw(cu, UMap(), ConstMap(0), TexelTable());
  draw(cv, VMap(), ConstMap(0), TexelTable());
  draw(cpu, ConstMap(0), PUMap(), ShadeTable());
  draw(cpv, ConstMap(0), PVMap(), ShadeTable());
  std::vector<Sample> out;
  for (int x = x0; x < x0 + n; ++x)
    out.push_back({cu.at(x, y), cv.at(x, y), cpu.at(x, y) - 100, cpv.at(x, y) - 100});
  return out;
}

Tri Flat(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3) {
  return {{{x1, y1, 0, 0, 0, 0}}, {{x2, y2, 0, 0, 0, 0}}, {{x3, y3, 0, 0, 0, 0}}};
}

TEST(PhongTexTest, CoveredRows) {
  struct Case {
    const char* name;
    Tri t;
    Spans spans;
  };
  Spans rightAngle;  // (10,10), (20,10), (10,20): row y spans 10..30-y, rows 10..19
  for (int y = 10; y < 20; ++y) rightAngle[y] = {10, 30 - y};
  Spans toRow201;  // the clipping path stops at row 199 instead of writing row 200
  for (int y = 190; y < 200; ++y) toRow201[y] = {10, 10 + (20 * (201 - y)) / 11};
  Spans full;
  for (int y = 0; y < kH; ++y) full[y] = {0, 319};
  const Case cases[] = {
      {"right angle", Flat(10, 10, 20, 10, 10, 20), rightAngle},
      {"one row", Flat(10, 50, 30, 50, 20, 51), {{50, {10, 30}}}},
      {"flat", Flat(10, 50, 30, 50, 20, 50), {}},
      {"one-pixel rows",
       Flat(50, 50, 50, 53, 50, 53),
       {{50, {50, 50}}, {51, {50, 50}}, {52, {50, 50}}}},
      {"320 pixels, fast", Flat(0, 0, 319, 0, 0, 2), {{0, {0, 319}}, {1, {0, 159}}}},
      {"320 pixels, clipped", Flat(-100, 0, 500, 0, 200, 2), {{0, {0, 319}}, {1, {50, 319}}}},
      {"top on row 199, clipped", Flat(10, 199, 20, 199, 15, 230), {{199, {10, 20}}}},
      {"top on row 199, fast", Flat(10, 199, 20, 199, 15, 200), {{199, {10, 20}}}},
      {"top on row 200", Flat(10, 200, 20, 200, 15, 230), {}},
      {"bottom on row 0", Flat(10, -20, 20, -20, 15, 0), {}},
      {"vertex at y = 201", Flat(10, 190, 30, 190, 10, 201), toRow201},
      {"beyond every edge", Flat(-30000, -30000, 30000, -30000, 0, 30000), full},
  };
  for (const Case& c : cases) EXPECT_EQ(Cover(c.t), c.spans) << c.name;

  // A vertex at x = 320 takes the clipping path: row 20 stops at column 319 instead of running
  // on into the next row.
  const Spans s = Cover(Flat(300, 10, 320, 20, 300, 30));
  EXPECT_EQ(s.at(20), std::make_pair(300, 319));
  EXPECT_EQ(s.at(21).first, 300);
  EXPECT_EQ(s.rbegin()->first, 29);
}

TEST(PhongTexTest, WhatEachPixelSamples) {
  // A one-pixel row shows colour(T0, P0); u = 300 addresses column 44, fractions dropped.
  {
    const Tri t{{{50, 50, 300, 5, 10, 20}}, {{50, 53, 0, 0, 0, 0}}, {{53, 53, 0, 0, 0, 0}}};
    EXPECT_EQ(Samples(t, 50, 50, 1), (std::vector<Sample>{{44, 5, 10, 20}}));
  }
  // Row 10 of (10,10), (20,10), (10,12): 11 pixels, u from 250 by 10 per pixel, pu from 0 by 2,
  // pv from 40 down by 1. The odd first pixel is drawn alone at the start; the rest starts one
  // step word on, so u passes 255 after the first pixel and carries into the row byte.
  {
    const Tri t{{{10, 10, 250, 5, 0, 40}}, {{20, 10, 350, 5, 20, 30}}, {{10, 12, 250, 5, 0, 40}}};
    const std::vector<Sample> got = Samples(t, 10, 10, 11);
    EXPECT_EQ(got[0], (Sample{250, 5, 0, 40}));
    EXPECT_EQ(got[1], (Sample{4, 6, 2, 39}));
    EXPECT_EQ(got[2], (Sample{14, 6, 4, 38}));
    EXPECT_EQ(got[10], (Sample{94, 6, 20, 30}));
  }
  // The middle vertex exactly on the long edge: where the two edges meet at the same 24.8 x,
  // the long edge is the left one and gives the start cell.
  {
    const Tri t{{{10, 10, 0, 0, 0, 0}}, {{20, 20, 200, 100, 30, 40}}, {{30, 30, 0, 0, 0, 0}}};
    EXPECT_EQ(Samples(t, 20, 20, 1), (std::vector<Sample>{{0, 0, 0, 0}}));
  }
  // An even row: the offsets start at the first pixel.
  {
    const Tri t{{{10, 10, 0, 0, 0, 0}}, {{19, 10, 90, 0, 0, 0}}, {{10, 12, 0, 0, 0, 0}}};
    const std::vector<Sample> got = Samples(t, 10, 10, 10);
    for (int m = 0; m < 10; ++m) EXPECT_EQ(got[static_cast<size_t>(m)].u, 10 * m) << m;
  }
}

TEST(PhongTexTest, LeftClipWrapsColumnAndRowSeparately) {
  // Row 10 runs from x = -5 (u 250) by 2 per pixel. The clip advances the column byte by 10
  // to 4 without carrying into the row byte; the same row shifted into the screen carries.
  const Tri clipped{
      {{-5, 10, 250, 5, 0, 60}}, {{45, 10, 350, 5, 50, 60}}, {{-5, 12, 250, 5, 0, 60}}};
  const std::vector<Sample> got = Samples(clipped, 10, 0, 21);
  EXPECT_EQ(got[0], (Sample{4, 5, 5, 60}));
  EXPECT_EQ(got[1], (Sample{6, 5, 6, 60}));
  EXPECT_EQ(got[20], (Sample{44, 5, 25, 60}));

  const Tri inside{{{5, 10, 250, 5, 0, 60}}, {{55, 10, 350, 5, 50, 60}}, {{5, 12, 250, 5, 0, 60}}};
  // 51 pixels: the first alone, then one step word (2) on.
  EXPECT_EQ(Samples(inside, 10, 10, 1)[0], (Sample{4, 6, 5, 60}));
}

TEST(PhongTexTest, AVertexOnRow200KeepsTheFastPath) {
  // The gradient comes from the middle vertex's row. The fast path takes it at row 200, where
  // the short edge is at x 50 with u 254.7 (du 1304 / 256); the clipping path would take it at
  // row 199 (x 49, u 252.1, du 1317 / 256). Column 49 of row 199 tells them apart.
  const Tri t{{{0, 100, 0, 0, 0, 0}}, {{50, 200, 255, 0, 0, 0}}, {{0, 200, 0, 0, 0, 0}}};
  EXPECT_EQ(Samples(t, 199, 49, 1)[0].u, 49 * 1304 / 256);
}

TEST(PhongTexTest, ShadesSelectTheTableRows) {
  const Tri t = Flat(10, 10, 20, 10, 10, 20);
  // Colour = 4 * shade + 1 for texel 3: a shade of 0 reads the first row, 63 the last, and a
  // phong value above 63 is masked to its low six bits (200 -> 8) instead of leaving the table.
  const Block it =
      TableOf([](int s, int c) { return static_cast<uint8_t>(c == 3 ? 4 * s + 1 : 0); });
  for (auto [value, shade] : {std::pair{0, 0}, {63, 63}, {200, 8}, {255, 63}}) {
    Canvas c;
    c.draw(t, ConstMap(3), ConstMap(static_cast<uint8_t>(value)), it);
    EXPECT_EQ(c.at(10, 10), 4 * shade + 1) << value;
    EXPECT_EQ(c.at(11, 19), 4 * shade + 1) << value;
  }
}

TEST(PhongTexTest, AZeroWidthMiddleRowDoesNotDependOnTheTriangleBefore) {
  // The middle vertex lies on the long edge's pixel: zero width there, no gradient to take.
  // Such a triangle is drawn with zero gradients, whatever was drawn before it: its two-pixel
  // rows show their start cell twice.
  const Tri sliver{{{10, 10, 7, 9, 3, 4}}, {{10, 11, 99, 50, 60, 70}}, {{12, 14, 200, 80, 10, 20}}};
  const Tri before{{{0, 0, 0, 0, 0, 0}}, {{30, 0, 255, 130, 60, 61}}, {{0, 30, 30, 255, 9, 40}}};
  const Spans spans = Cover(sliver);
  int wide = 0;
  for (const auto& [y, span] : spans) {
    const int n = span.second - span.first + 1;
    const std::vector<Sample> alone = Samples(sliver, y, span.first, n);
    const std::vector<Sample> after = Samples(sliver, y, span.first, n, &before);
    EXPECT_EQ(after, alone) << "row " << y;
    for (int m = 1; m < n; ++m) EXPECT_EQ(alone[static_cast<size_t>(m)], alone[0]) << "row " << y;
    if (n > 1) ++wide;
  }
  EXPECT_GT(wide, 0);
}

TEST(PhongTexTest, ARowWiderThanTheMiddleRowHasItsOffsets) {
  // Rounding makes row 13 four pixels wide while the middle row (12) has three: the fourth
  // pixel needs an offset beyond those of the middle row's pixels. Every pixel of every row steps
  // u by the one gradient (11 here: the u difference at row 12 over its integer width 2),
  // whatever triangle came before.
  const Tri t{{{16, 12, 128, 0, 0, 0}}, {{21, 18, 168, 0, 0, 0}}, {{18, 10, 144, 0, 0, 0}}};
  const Tri before{{{0, 0, 0, 0, 0, 0}}, {{30, 0, 255, 130, 60, 61}}, {{0, 30, 30, 255, 9, 40}}};
  const Spans spans = Cover(t);
  ASSERT_EQ(spans.at(12).second - spans.at(12).first + 1, 3);
  int widest = 0;
  for (const auto& [y, span] : spans) {
    const int n = span.second - span.first + 1;
    const std::vector<Sample> alone = Samples(t, y, span.first, n);
    EXPECT_EQ(Samples(t, y, span.first, n, &before), alone) << "row " << y;
    for (int m = 1; m < n; ++m) {
      const int step = alone[static_cast<size_t>(m)].u - alone[static_cast<size_t>(m - 1)].u;
      EXPECT_EQ(step, 11) << "row " << y << " pixel " << m;
    }
    widest = std::max(widest, n);
  }
  EXPECT_EQ(widest, 4);
}

TEST(PhongTexTest, NeverWritesOutsideThePageNorReadsOutsideTheBlocks) {
  // Extreme and random coordinates, through both paths; the maps and the table are exact-size
  // heap blocks and the page has guards, so AddressSanitizer and the guards catch any stray.
  Block tex(kMapBytes), phong(kMapBytes);
  std::mt19937 rng(5);
  for (auto& b : tex) b = static_cast<uint8_t>(rng());
  for (auto& b : phong) b = static_cast<uint8_t>(rng());  // shades up to 255: masked
  const Block& it = ShadeTable();
  const int16_t edges[] = {-32768, -30000, -321, -1,  0,   1,     199,
                           200,    201,    319,  320, 321, 30000, 32767};
  Canvas c;
  auto pick = [&](int range) -> int16_t {
    if (rng() % 3 == 0) return edges[rng() % std::size(edges)];
    return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
  };
  for (int n = 0; n < 20000; ++n) {
    const int range = n % 2 ? 400 : 32767;
    Tri t;
    for (auto* v : {&t.a, &t.b, &t.c})
      for (int k = 0; k < 6; ++k) (*v)[static_cast<size_t>(k)] = pick(k < 2 ? range : 32767);
    c.draw(t, tex, phong, it);
  }
  EXPECT_TRUE(c.guardsIntact());
}

}  // namespace
}  // namespace sf
