// The scan converter of the two triangle renderers, the textured filler and the phong-texture
// span renderer. A renderer names what it interpolates besides x (one or more coordinate pairs
// (u, v), each into a 256 x 256 map) and how a pixel's colour comes from the cells those pairs
// address; this module does the rest, the same for both:
//   - the vertices are sorted top to bottom;
//   - the long edge (top to bottom) and the two short edges (top to middle, middle to bottom)
//     are walked row by row, x and every coordinate in 24.8 fixed point, in runs of rows that
//     have the same left edge, whose coordinates alone give a row's start cells;
//   - at the middle vertex's row the gradients along a row are taken once and turned into
//     tables of cell offsets by pixel position, so the row loop only looks cells up (the
//     original bakes those offsets into an unrolled run of pair stores);
//   - a triangle whose vertices all lie on the screen takes a fast path, any other a path that
//     clips rows and columns against the window in render/texture.h.
// The renderers differ in two rules, given by their Shader as named constants: the divisor of
// the row gradient (kRowDivisor) and what a middle row of zero width gives (kFlatZeroWidthRow).
//
// Shader is a type with
//   static constexpr int kPairs;                         coordinate pairs interpolated
//   static constexpr RowDivisor kRowDivisor;             divisor of the row gradient
//   static constexpr bool kFlatZeroWidthRow;             zero gradients for a zero-width row
//   uint8_t operator()(const Offsets<kPairs>&) const;    a pixel's colour from its cells
// A triangle's tables live on the stack of its own call: Draw is re-entrant and may run on
// several threads at once, each into its own page or its own rows of one page.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "render/corner.h"
#include "render/texture.h"

namespace sf::scan {

// What the gradient along a row is divided by: the row's pixel count (the steps between its
// ends plus one), or the steps between its ends.
enum class RowDivisor { PixelCount, Steps };

// A band of page rows, begin..end-1.
struct Rows {
  int32_t begin = 0, end = 200;
};

// The 16-bit cell offset (row byte, column byte) of each coordinate pair.
template <int Pairs>
using Offsets = std::array<uint16_t, Pairs>;

// A corner: its screen position and its coordinates (u, v of the first pair, then of the next).
template <int Pairs>
using Vertex = Corner<Pairs>;

// x / n truncated toward zero, as the built-in division gives it, for a 24.8 difference x of
// two 16-bit values (|x| < 2^24) and a count n in 1..65536, taken in double precision, where
// it vectorises: x and n are exact there, and the rounded quotient stays within
// 2^-53 * 2^24 = 2^-29 of x / n, while a quotient that is not a whole number lies at least
// 1 / n >= 2^-16 from one; so the conversion, which truncates toward zero, gives the exact result.
class Divisor {
 public:
  explicit Divisor(int32_t n) : n_(n) {}
  int32_t operator()(int32_t x) const { return static_cast<int32_t>(x / n_); }

 private:
  double n_;
};

template <class Shader>
class ScanConverter {
 public:
  static constexpr int kPairs = Shader::kPairs;
  static_assert(Shader::kRowDivisor == RowDivisor::PixelCount || Shader::kFlatZeroWidthRow,
                "dividing by the steps of a zero-width row would divide by zero");
  using V = Vertex<kPairs>;

  // Draws the triangle into `page` (320 x 200, row stride 320): vertices in any order and either
  // winding; every row from its left edge to its right edge, both included; the top row drawn,
  // the bottom row not. Nothing outside the page is written, whatever the coordinates. Only the
  // rows in `band` are written, each exactly as a draw of the whole triangle writes it: the
  // gradients, the left edge of every row and the path taken do not depend on the band.
  static void Draw(const V& v1, const V& v2, const V& v3, Shader shader, uint8_t* page,
                   Rows band = {}) {
    // The vertices are exchanged through pointers rather than copied.
    const V *a = &v1, *b = &v2, *c = &v3;
    auto order = [](const V*& p, const V*& q, bool exchange) {
      const V* const first = p;
      p = exchange ? q : p;
      q = exchange ? first : q;
    };
    // Top to bottom, vertices on one row in their given order: (a, b), (b, c), (a, b),
    // exchanging when the first lies lower on the screen, as a stable sort gives it.
    order(a, b, a->y > b->y);
    order(b, c, b->y > c->y);
    order(a, b, a->y > b->y);
    order(a, b, a->y == b->y && b->x < a->x);
    order(b, c, b->y == c->y && b->x < c->x);
    // Fast path when every vertex lies in 0..319 x 0..200 (compared as unsigned); a vertex on
    // row 200 is allowed because the bottom row is never drawn.
    auto inside = [](const V& v) {
      return static_cast<uint16_t>(v.x) <= 319 && static_cast<uint16_t>(v.y) <= 200;
    };
    if (inside(*a) && inside(*b) && inside(*c))
      Fill<false>(*a, *b, *c, shader, page, band);
    else
      Fill<true>(*a, *b, *c, shader, page, band);
  }

 private:
  static constexpr int kRowStride = 320;
  static constexpr int kMaxRowPixels = 320;  // a row never holds more pixels than this
  static constexpr int kCoords = 2 * kPairs;
  static constexpr int kValues = 1 + kCoords;  // x and the coordinates

  // An edge's values at one row, 24.8 fixed point: x, then the coordinates.
  using Values = std::array<int32_t, kValues>;

  // The edge a -> b (a.y < b.y): its values at a's row and their step from one row to the next,
  // the difference over the rows truncated toward zero. The value k rows down is k steps on
  // from a's, as adding the step row by row gives it; |k * step| never exceeds the difference
  // for k <= b.y - a.y, so nothing wraps.
  struct Edge {
    Values start, step;
    Edge(const V& a, const V& b) {
      // A flat edge has no rows and is never stepped; dividing by one keeps its steps defined.
      const Divisor rows(std::max(b.y - a.y, 1));
      start[0] = a.x * 256;
      step[0] = rows(b.x * 256 - start[0]);
      for (int i = 0; i < kCoords; ++i) {
        start[1 + i] = a.c[i] * 256;
        step[1 + i] = rows(b.c[i] * 256 - start[1 + i]);
      }
    }
    Values At(int32_t k) const {
      Values q;
      for (int i = 0; i < kValues; ++i) q[i] = start[i] + k * step[i];
      return q;
    }
  };

  // A triangle's row tables: for each parity of a row's pixel count, the offset of each pair at
  // pixel m >= 1 from the row's start cells (see DrawRow), and the low 16 bits of the gradients
  // (u, v of each pair), for the left-clip advance.
  struct RowTables {
    uint16_t pixelOffset[2][kPairs][kMaxRowPixels];  // [odd count][pair][m]; entry 0 unused
    std::array<int16_t, kCoords> gradient16;
  };

  // Bits 8..15 of a 24.8 value: its integer part modulo 256.
  static uint32_t Cell(int32_t q) { return (static_cast<uint32_t>(q) >> 8) & 0xFFu; }
  // The offset of pair p of coordinates c, fractions dropped.
  static uint16_t Offset(const int32_t* c, int p) {
    return static_cast<uint16_t>((Cell(c[2 * p + 1]) << 8) | Cell(c[2 * p]));
  }

  // An edge's coordinates as they walk down the rows, kept to their low 16 bits: bits 8..15,
  // all a cell takes, of a sum depend only on the low 16 bits of its terms. One vector of
  // 16-bit lanes, u of each pair in lanes 0..kPairs-1 and v in lanes kPairs..2 * kPairs - 1,
  // so that a row's step is one lane-wise add and the coordinates stay out of the scalar
  // registers the row loop needs (GCC and Clang's vector extension).
  using Lanes16 = uint16_t __attribute__((vector_size(16)));
  using Lanes64 = uint64_t __attribute__((vector_size(16)));
  static_assert(kPairs <= 4, "the coordinates fill at most one vector");
  static Lanes16 CoordLanes(const Values& q) {
    Lanes16 c{};
    for (int p = 0; p < kPairs; ++p) {
      c[p] = static_cast<uint16_t>(q[1 + 2 * p]);
      c[kPairs + p] = static_cast<uint16_t>(q[2 + 2 * p]);
    }
    return c;
  }
  // The offset of each pair from CoordLanes: v's integer byte above u's.
  static Offsets<kPairs> StartOffsets(Lanes16 c) {
    const Lanes16 lo = c >> 8;
    const auto hi = reinterpret_cast<Lanes16>(reinterpret_cast<Lanes64>(c & 0xFF00) >>
                                              (16 * kPairs));  // v's lanes onto u's
    const Lanes16 o = lo | hi;
    Offsets<kPairs> start;
    for (int p = 0; p < kPairs; ++p) start[p] = o[p];
    return start;
  }
  // Adds bits 8..15 of s * d to one byte, modulo 256.
  static uint8_t AdvanceByte(uint32_t byte, int32_t s, int16_t d) {
    return static_cast<uint8_t>(byte +
                                ((static_cast<uint32_t>(s) * static_cast<uint32_t>(d)) >> 8));
  }

  // The gradients at the middle row from the two edges' values there and the offset tables for
  // `count` pixels (every pixel the widest row of the triangle can have). The bytes of the
  // offset after m pixels from a start with fraction 0 are bits 8..15 of m * d for u and v; the
  // step word is the offset after one pixel, integer parts only. A row of an even pixel count
  // takes the offset after m pixels for its pixel m; an odd row takes the step word plus the
  // offset after m - 1 pixels, in 16 bits.
  static void MakeOffsets(const Values& lng, const Values& shrt, int count, RowTables& t) {
    const bool shortLeft = (shrt[0] >> 8) < (lng[0] >> 8);
    const Values& l = shortLeft ? shrt : lng;
    const Values& r = shortLeft ? lng : shrt;
    const int32_t steps = (r[0] >> 8) - (l[0] >> 8);
    const int32_t divisor = Shader::kRowDivisor == RowDivisor::PixelCount ? steps + 1 : steps;
    std::array<int32_t, kCoords> d{};
    if (!(Shader::kFlatZeroWidthRow && steps == 0)) {
      const Divisor pixels(divisor);
      for (int i = 0; i < kCoords; ++i) d[i] = pixels(r[1 + i] - l[1 + i]);
    }
    for (int i = 0; i < kCoords; ++i) t.gradient16[i] = static_cast<int16_t>(d[i]);
    // Eight pixels at a time: the tables have room for `count` rounded up to a multiple of 8.
    const int entries = (count + 7) & ~7;
    for (int p = 0; p < kPairs; ++p) {
      const uint16_t step = Offset(d.data(), p);
      // Bits 8..15 of m * d depend only on the low 16 bits of d, so 16 bits suffice.
      const auto du = static_cast<uint16_t>(d[2 * p]), dv = static_cast<uint16_t>(d[2 * p + 1]);
      // Eight 16-bit lanes, pixels m0..m0+7, as one vector (GCC and Clang's vector extension;
      // without a vector unit the compiler does it lane by lane).
      using Lanes = uint16_t __attribute__((vector_size(16)));
      Lanes u = Lanes{0, 1, 2, 3, 4, 5, 6, 7} * du;  // m * du for the next eight pixels m
      Lanes v = Lanes{0, 1, 2, 3, 4, 5, 6, 7} * dv;
      Lanes u1 = u - du, v1 = v - dv;  // (m - 1) * du, (m - 1) * dv
      for (int m0 = 0; m0 < entries; m0 += 8) {
        const Lanes even = (v & 0xFF00) | (u >> 8);
        const Lanes odd = ((v1 & 0xFF00) | (u1 >> 8)) + step;
        std::memcpy(t.pixelOffset[0][p] + m0, &even, sizeof even);
        std::memcpy(t.pixelOffset[1][p] + m0, &odd, sizeof odd);
        u += static_cast<uint16_t>(8 * du);
        v += static_cast<uint16_t>(8 * dv);
        u1 += static_cast<uint16_t>(8 * du);
        v1 += static_cast<uint16_t>(8 * dv);
      }
    }
  }

  // One row from column xl, where the left edge's cells are `start`, to column xr, into the
  // page row starting at `row`.
  template <bool Clip>
  static void DrawRow(int32_t xl, int32_t xr, Offsets<kPairs> start, const RowTables& t,
                      uint8_t* __restrict row, Shader shader) {
    if (Clip) {
      if (xr > ClipRight) xr = ClipRight;
      if (xl > ClipRight || xr < ClipLeft) return;
      if (xl < ClipLeft) {
        // Advance the start bytes over the clipped pixels, each on its own: unlike stepping
        // inside a row, a column byte does not carry into its row byte here.
        const int32_t s = ClipLeft - xl;
        for (int p = 0; p < kPairs; ++p)
          start[p] =
              static_cast<uint16_t>(AdvanceByte(start[p] >> 8, s, t.gradient16[2 * p + 1]) << 8 |
                                    AdvanceByte(start[p] & 0xFF, s, t.gradient16[2 * p]));
        xl = ClipLeft;
      }
    }
    const int32_t n = xr - xl + 1;
    uint8_t* __restrict dst = row + xl;
    // The first pixel shows the start cells. In a row of an even pixel count the others follow
    // at their offsets from the start. An odd row draws its first pixel alone and starts the
    // rest one step word further on, which shifts it against the offsets by one pixel. Kept: it
    // is the defined output. Both are one loop over the table of the row's parity.
    dst[0] = shader(start);
    const auto& offset = t.pixelOffset[n & 1];
    Offsets<kPairs> o;
    for (int32_t m = 1; m < n; ++m) {
      for (int p = 0; p < kPairs; ++p) o[p] = static_cast<uint16_t>(start[p] + offset[p][m]);
      dst[m] = shader(o);
    }
  }

  // Rows y..end-1 with `left` as the left edge, kl steps down it at row y, and `right` as the
  // right one, kr steps down it: only the left edge's coordinates are needed.
  template <bool Clip>
  static void DrawRun(const Edge& left, int32_t kl, const Edge& right, int32_t kr, int32_t y,
                      int32_t end, const RowTables& t, uint8_t* page, Shader shader) {
    // The steps as locals: no pixel store can reach them, so they stay in registers.
    const int32_t xlStep = left.step[0], xrStep = right.step[0];
    const Lanes16 cStep = CoordLanes(left.step);
    const Values l = left.At(kl);
    int32_t xl = l[0];
    Lanes16 c = CoordLanes(l);
    int32_t xr = right.start[0] + kr * xrStep;
    uint8_t* row = page + y * kRowStride;
    for (; y < end; ++y, row += kRowStride) {
      DrawRow<Clip>(xl >> 8, xr >> 8, StartOffsets(c), t, row, shader);
      xl += xlStep;
      c += cStep;
      xr += xrStep;
    }
  }

  // Rows y..end-1 between the long edge, kl steps down it at row y, and one short edge, ks steps
  // down it. A row's left edge is the short one where its x is below the long edge's, the long
  // one on equality. That difference is d0 + k * slope at k rows on, linear, so it changes sign
  // at most once: the rows fall into at most two runs, each with one left edge. When the last
  // row's difference has the first's sign there is one run; otherwise the first run ends where
  // the sign changes, found exactly in integers.
  template <bool Clip>
  static void DrawHalf(const Edge& lng, int32_t kl, const Edge& shrt, int32_t ks, int32_t y,
                       int32_t end, const RowTables& t, uint8_t* page, Shader shader) {
    const int32_t rows = end - y;
    const int32_t d0 = (shrt.start[0] + ks * shrt.step[0]) - (lng.start[0] + kl * lng.step[0]);
    const int32_t slope = shrt.step[0] - lng.step[0];
    const bool shortLeft = d0 < 0;
    int32_t run = rows;
    if (shortLeft != (d0 + (rows - 1) * slope < 0)) {
      if (shortLeft)  // d0 + k * slope < 0 while k < -d0 / slope, with slope > 0
        run = (-d0 + slope - 1) / slope;
      else  // d0 + k * slope >= 0 while k <= d0 / -slope, with slope < 0
        run = d0 / -slope + 1;
    }
    const Edge& first = shortLeft ? shrt : lng;
    const Edge& second = shortLeft ? lng : shrt;
    const int32_t kf = shortLeft ? ks : kl, k2 = shortLeft ? kl : ks;
    DrawRun<Clip>(first, kf, second, k2, y, y + run, t, page, shader);
    if (run < rows) DrawRun<Clip>(second, k2 + run, first, kf + run, y + run, end, t, page, shader);
  }

  template <bool Clip>
  static void Fill(const V& a, const V& b, const V& c, Shader shader, uint8_t* page, Rows band) {
    if (a.y == c.y) return;  // all on one row: the bottom row is never drawn
    if (Clip && (a.y > ClipBottom || c.y <= ClipTop)) return;  // no row inside the window
    // The first row drawn and the end of the rows drawn: inside the window and the band.
    const int32_t first =
        std::max<int32_t>(Clip ? std::max<int32_t>(a.y, ClipTop) : a.y, band.begin);
    const int32_t end =
        std::min<int32_t>(Clip ? std::min<int32_t>(c.y, ClipBottom + 1) : c.y, band.end);
    if (first >= end) return;  // no row in the band: nothing to set up
    // The row the gradients are taken at, from the window alone.
    const int32_t middle = Clip ? std::clamp<int32_t>(b.y, 0, ClipBottom) : b.y;
    // The short edge is the upper one above b's row and the lower one from b's row on, where
    // it starts at b's own values; a flat bottom has no lower edge, and its middle row takes
    // the upper edge's values after all its steps.
    const Edge lng(a, c);
    const Edge upper(a, b), lower(b, c);  // a flat one has steps of 0 and is never stepped

    RowTables t;
    // No row reaches outside the x range of the vertices, nor beyond the window's width.
    const int32_t minX = std::min({a.x, b.x, c.x});
    const int32_t maxX = std::max({a.x, b.x, c.x});
    const int count = static_cast<int>(std::min<int32_t>(kMaxRowPixels, maxX - minX + 1));
    const bool middleOnUpper = middle < b.y || b.y == c.y;
    MakeOffsets(lng.At(middle - a.y),
                middleOnUpper ? upper.At(middle - a.y) : lower.At(middle - b.y), count, t);

    if (const int32_t split = std::min<int32_t>(b.y, end); first < split)
      DrawHalf<Clip>(lng, first - a.y, upper, first - a.y, first, split, t, page, shader);
    if (const int32_t from = std::max<int32_t>(first, b.y); from < end)
      DrawHalf<Clip>(lng, from - a.y, lower, from - b.y, from, end, t, page, shader);
  }
};

}  // namespace sf::scan
