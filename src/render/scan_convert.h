// The scan converter of the two triangle renderers, the textured filler and the phong-texture
// span renderer. A renderer names what it interpolates besides x (one or more coordinate pairs
// (u, v), each into a 256 x 256 map) and how a pixel's colour comes from the cells those pairs
// address; this module does the rest, the same for both:
//   - the vertices are sorted top to bottom;
//   - the long edge (top to bottom) and the two short edges (top to middle, middle to bottom)
//     are walked into per-row tables of x and every coordinate in 24.8 fixed point;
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
// Each Shader type has its own tables, rewritten by every triangle; not re-entrant.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "render/texture.h"

namespace sf::scan {

// What the gradient along a row is divided by: the row's pixel count (the steps between its
// ends plus one), or the steps between its ends.
enum class RowDivisor { PixelCount, Steps };

// The 16-bit cell offset (row byte, column byte) of each coordinate pair.
template <int Pairs>
using Offsets = std::array<uint16_t, Pairs>;

// A corner: its screen position and its coordinates (u, v of the first pair, then of the next).
template <int Pairs>
struct Vertex {
  int16_t x, y;
  std::array<int16_t, 2 * Pairs> c;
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
  // the bottom row not. Nothing outside the page is written, whatever the coordinates.
  static void Draw(V a, V b, V c, Shader shader, uint8_t* page) {
    // Twice: (b, c), (a, b), (a, c), exchanging when the first lies lower on the screen.
    for (int round = 0; round < 2; ++round) {
      if (b.y > c.y) std::swap(b, c);
      if (a.y > b.y) std::swap(a, b);
      if (a.y > c.y) std::swap(a, c);
    }
    if (a.y == b.y && b.x < a.x) std::swap(a, b);
    if (b.y == c.y && b.x < c.x) std::swap(b, c);
    // Fast path when every vertex lies in 0..319 x 0..200 (compared as unsigned); a vertex on
    // row 200 is allowed because the bottom row is never drawn.
    auto inside = [](const V& v) {
      return static_cast<uint16_t>(v.x) <= 319 && static_cast<uint16_t>(v.y) <= 200;
    };
    if (inside(a) && inside(b) && inside(c))
      Fill<false>(a, b, c, shader, page);
    else
      Fill<true>(a, b, c, shader, page);
  }

 private:
  static constexpr int kRowStride = 320;
  static constexpr int kEdgeEntries = 201;   // rows 0..200 of a triangle's span
  static constexpr int kMaxRowPixels = 320;  // a row never holds more pixels than this
  static constexpr int kCoords = 2 * kPairs;
  static constexpr int kValues = 1 + kCoords;  // x and the coordinates

  // One row's values on an edge, 24.8 fixed point: x, then the coordinates.
  struct EdgeEntry {
    std::array<int32_t, kValues> v;
    int32_t x() const { return v[0]; }
    int32_t c(int i) const { return v[1 + i]; }
  };

  // Edge tables, rewritten by every triangle for its own rows: entry k belongs to the k-th
  // stored row.
  static inline EdgeEntry LongEdge[kEdgeEntries];
  static inline EdgeEntry ShortEdge[kEdgeEntries];
  // Per triangle: the step word of each pair (its offset after one pixel), the offsets reached
  // after m pixels from a start with fraction 0, and the low 16 bits of the gradients (u, v of
  // each pair), for the left-clip advance.
  static inline Offsets<kPairs> Step;
  static inline uint16_t PixelOffset[kPairs][kMaxRowPixels];
  static inline std::array<int16_t, kCoords> Gradient16;

  // Bits 8..15 of a 24.8 value: its integer part modulo 256.
  static uint32_t Cell(int32_t q) { return (static_cast<uint32_t>(q) >> 8) & 0xFFu; }
  // The offset of pair p of coordinates c, fractions dropped.
  static uint16_t Offset(const int32_t* c, int p) {
    return static_cast<uint16_t>((Cell(c[2 * p + 1]) << 8) | Cell(c[2 * p]));
  }
  // Adds bits 8..15 of s * d to one byte, modulo 256.
  static uint8_t AdvanceByte(uint32_t byte, int32_t s, int16_t d) {
    return static_cast<uint8_t>(byte +
                                ((static_cast<uint32_t>(s) * static_cast<uint32_t>(d)) >> 8));
  }

  // Walks the edge a -> b (a.y <= b.y) into table t from entry e and returns the entry of b's
  // row. Each row from a.y stores a's values plus k steps; b's row gets the accumulated end
  // values and is returned, so a following walk replaces it with its own start. A flat edge
  // stores nothing. When clipping, rows above ClipTop are stepped over without storing, and the
  // walk ends at the first row below ClipBottom, whose values it stores as its last entry.
  template <bool Clip>
  static int Walk(EdgeEntry* t, int e, const V& a, const V& b) {
    const int32_t n = b.y - a.y;
    if (n == 0) return e;
    std::array<int32_t, kValues> q, step;
    for (int i = 0; i < kValues; ++i) {
      q[i] = (i == 0 ? a.x : a.c[i - 1]) * 256;
      step[i] = ((i == 0 ? b.x : b.c[i - 1]) * 256 - q[i]) / n;
    }
    int32_t k = 0;
    int32_t y = a.y;
    if (Clip && y < ClipTop) {
      k = std::min<int32_t>(ClipTop - y, n);
      y += k;
      // |k * step| never exceeds the edge's difference for k <= n.
      for (int i = 0; i < kValues; ++i) q[i] += k * step[i];
    }
    // Value by value, so that q stays in registers: copying whole entries keeps it in memory,
    // where a wide load after narrow stores stalls, and costs half the renderers' speed.
    for (; k < n; ++k, ++y) {
      if (Clip && y > ClipBottom) break;
      for (int i = 0; i < kValues; ++i) {
        t[e].v[i] = q[i];
        q[i] += step[i];
      }
      ++e;
    }
    for (int i = 0; i < kValues; ++i) t[e].v[i] = q[i];
    return e;
  }

  // The gradients at one row of the tables, the step words, and the offset tables for `count`
  // pixels (every pixel the widest row of the triangle can have).
  static void MakeOffsets(const EdgeEntry& lng, const EdgeEntry& shrt, int count) {
    const bool shortLeft = (shrt.x() >> 8) < (lng.x() >> 8);
    const EdgeEntry& l = shortLeft ? shrt : lng;
    const EdgeEntry& r = shortLeft ? lng : shrt;
    const int32_t steps = (r.x() >> 8) - (l.x() >> 8);
    const int32_t divisor = Shader::kRowDivisor == RowDivisor::PixelCount ? steps + 1 : steps;
    std::array<int32_t, kCoords> d{};
    if (!(Shader::kFlatZeroWidthRow && steps == 0))
      for (int i = 0; i < kCoords; ++i) d[i] = (r.c(i) - l.c(i)) / divisor;
    for (int i = 0; i < kCoords; ++i) Gradient16[i] = static_cast<int16_t>(d[i]);
    for (int p = 0; p < kPairs; ++p) Step[p] = Offset(d.data(), p);
    // Bits 8..15 of m * d, accumulated from 0; 32-bit wrapping keeps those bits exact.
    std::array<uint32_t, kCoords> acc{};
    for (int m = 0; m < count; ++m)
      for (int p = 0; p < kPairs; ++p) {
        PixelOffset[p][m] =
            static_cast<uint16_t>((acc[2 * p + 1] & 0xFF00u) | ((acc[2 * p] >> 8) & 0xFFu));
        acc[2 * p] += static_cast<uint32_t>(d[2 * p]);
        acc[2 * p + 1] += static_cast<uint32_t>(d[2 * p + 1]);
      }
  }

  // One row between the two edges' entries, into the page row starting at `row`.
  template <bool Clip>
  static void DrawRow(const EdgeEntry& lng, const EdgeEntry& shrt, uint8_t* row, Shader shader) {
    const bool shortLeft = shrt.x() < lng.x();  // on equality the long edge is the left one
    const EdgeEntry& l = shortLeft ? shrt : lng;
    const EdgeEntry& r = shortLeft ? lng : shrt;
    int32_t xl = l.x() >> 8;
    int32_t xr = r.x() >> 8;
    Offsets<kPairs> start;
    for (int p = 0; p < kPairs; ++p) start[p] = Offset(&l.v[1], p);
    if (Clip) {
      if (xr > ClipRight) xr = ClipRight;
      if (xl > ClipRight || xr < ClipLeft) return;
      if (xl < ClipLeft) {
        // Advance the start bytes over the clipped pixels, each on its own: unlike stepping
        // inside a row, a column byte does not carry into its row byte here.
        const int32_t s = ClipLeft - xl;
        for (int p = 0; p < kPairs; ++p)
          start[p] =
              static_cast<uint16_t>(AdvanceByte(start[p] >> 8, s, Gradient16[2 * p + 1]) << 8 |
                                    AdvanceByte(start[p] & 0xFF, s, Gradient16[2 * p]));
        xl = ClipLeft;
      }
    }
    int32_t n = xr - xl + 1;
    uint8_t* dst = row + xl;
    if (n & 1) {
      // An odd row draws its first pixel alone; the rest then starts one step word further on
      // (integer parts only), which shifts it against the offsets. Kept: it is the defined output.
      *dst++ = shader(start);
      for (int p = 0; p < kPairs; ++p) start[p] = static_cast<uint16_t>(start[p] + Step[p]);
      --n;
    }
    Offsets<kPairs> o0, o1;
    for (int32_t m = 0; m < n; m += 2) {  // one pair: one 16-bit store in the original
      for (int p = 0; p < kPairs; ++p) {
        o0[p] = static_cast<uint16_t>(start[p] + PixelOffset[p][m]);
        o1[p] = static_cast<uint16_t>(start[p] + PixelOffset[p][m + 1]);
      }
      dst[m] = shader(o0);
      dst[m + 1] = shader(o1);
    }
  }

  template <bool Clip>
  static void Fill(const V& a, const V& b, const V& c, Shader shader, uint8_t* page) {
    if (a.y == c.y) return;  // all on one row: the bottom row is never drawn
    if (Clip && (a.y > ClipBottom || c.y <= ClipTop)) return;  // no row inside the window
    Walk<Clip>(LongEdge, 0, a, c);
    Walk<Clip>(ShortEdge, Walk<Clip>(ShortEdge, 0, a, b), b, c);

    const int32_t first = Clip ? std::max<int32_t>(a.y, ClipTop) : a.y;  // row of entry 0
    const int32_t middle = Clip ? std::clamp<int32_t>(b.y, 0, ClipBottom) : b.y;
    // No row reaches outside the x range of the vertices, nor beyond the window's width.
    const int32_t minX = std::min({a.x, b.x, c.x});
    const int32_t maxX = std::max({a.x, b.x, c.x});
    const int count = static_cast<int>(std::min<int32_t>(kMaxRowPixels, maxX - minX + 1));
    MakeOffsets(LongEdge[middle - first], ShortEdge[middle - first], count);

    const int32_t end = Clip ? std::min<int32_t>(c.y, ClipBottom + 1) : c.y;
    for (int32_t y = first; y < end; ++y)
      DrawRow<Clip>(LongEdge[y - first], ShortEdge[y - first], page + y * kRowStride, shader);
  }
};

}  // namespace sf::scan
