// The textured triangle filler. The vertices are sorted top to bottom; the long edge (top to
// bottom) and the two short edges (top to middle, middle to bottom) are walked into per-row
// tables of x, u and v in 24.8 fixed point; the texel gradient is taken once, at the middle
// vertex's row, and turned into a table of texel offsets by pixel position, so the row loop
// only looks texels up. The original bakes those offsets into an unrolled run of pair stores;
// here they sit in a plain table indexed by the row loop.
#include "render/texture.h"

#include <algorithm>
#include <utility>

namespace sf {

namespace {

constexpr int kRowStride = 320;
constexpr int kEdgeEntries = 201;    // rows 0..200 of a triangle's span
constexpr int kMaxRowPixels = 320;   // a row never holds more pixels than this

struct Vertex {
  int16_t x, y, u, v;
};

// One row's values on an edge, 24.8 fixed point.
struct EdgeEntry {
  int32_t x, u, v;
};

// Edge tables, rebuilt by every call: entry r belongs to the r-th row from the first stored row.
EdgeEntry LongEdge[kEdgeEntries];
EdgeEntry ShortEdge[kEdgeEntries];
// Per-triangle gradient along a row (24.8), the texel step of one pixel, and the texel offset
// reached after k pixels from a start with fraction 0.
int32_t DU, DV;
uint16_t TexelStep;
uint16_t PairOffset[kMaxRowPixels];

// Walks the edge a -> b (a.y <= b.y) into table t from entry pos. Each row from a.y stores
// a's value plus k steps; the row of b gets the accumulated end value and pos stays on it, so a
// following walk replaces it with its own start. A flat edge stores nothing. When clipping, rows
// above ClipTop are stepped over and the walk ends at the first row below ClipBottom, which it
// stores as its last entry.
template <bool Clip>
void Walk(EdgeEntry* t, int& pos, const Vertex& a, const Vertex& b) {
  const int32_t n = b.y - a.y;
  if (n == 0) return;
  const int32_t ax = a.x * 256, au = a.u * 256, av = a.v * 256;
  const int32_t sx = (b.x * 256 - ax) / n;
  const int32_t su = (b.u * 256 - au) / n;
  const int32_t sv = (b.v * 256 - av) / n;
  int32_t k = 0;
  int32_t y = a.y;
  if (Clip && y < ClipTop) {
    k = std::min<int32_t>(ClipTop - y, n);
    y += k;
  }
  // |k * step| never exceeds the edge's whole difference, so these stay in 32 bits.
  EdgeEntry e{ax + k * sx, au + k * su, av + k * sv};
  for (; k < n; ++k, ++y) {
    if (Clip && y > ClipBottom) {
      t[pos] = e;
      return;
    }
    t[pos++] = e;
    e.x += sx;
    e.u += su;
    e.v += sv;
  }
  if (Clip && b.y < ClipTop) return;
  t[pos] = e;
}

// The gradient at one row of the tables, and the offset table for up to `count` pixels.
void MakeOffsets(const EdgeEntry& lng, const EdgeEntry& shrt, int count) {
  const int32_t xa = lng.x >> 8;
  const int32_t xb = shrt.x >> 8;
  const bool shortLeft = xb < xa;
  const EdgeEntry& l = shortLeft ? shrt : lng;
  const EdgeEntry& r = shortLeft ? lng : shrt;
  // The divisor is the row's pixel count, not the number of steps between its ends: kept.
  const int32_t w = (r.x >> 8) - (l.x >> 8) + 1;
  DU = (r.u - l.u) / w;
  DV = (r.v - l.v) / w;
  TexelStep = static_cast<uint16_t>((((DV >> 8) & 0xFF) << 8) | ((DU >> 8) & 0xFF));
  // Bits 8..15 of k * dU are floor(k * dU / 256) mod 256, and 32-bit wrapping keeps them.
  uint32_t au = 0, av = 0;
  for (int k = 0; k < count; ++k) {
    PairOffset[k] = static_cast<uint16_t>((av & 0xFF00u) | ((au >> 8) & 0xFFu));
    au += static_cast<uint32_t>(DU);
    av += static_cast<uint32_t>(DV);
  }
}

// One row between the two edges' entries, into the page row starting at `row`.
template <bool Clip>
inline void DrawRow(const EdgeEntry& lng, const EdgeEntry& shrt, uint8_t* row, const uint8_t* tex) {
  const bool shortLeft = shrt.x < lng.x;  // on equality the long edge is the left one
  const EdgeEntry& l = shortLeft ? shrt : lng;
  const EdgeEntry& r = shortLeft ? lng : shrt;
  int32_t xl = l.x >> 8;
  int32_t xr = r.x >> 8;
  uint16_t T = static_cast<uint16_t>((((l.v >> 8) & 0xFF) << 8) | ((l.u >> 8) & 0xFF));
  if (Clip) {
    if (xr > ClipRight) xr = ClipRight;
    if (xl > ClipRight || xr < ClipLeft) return;
    if (xl < ClipLeft) {
      // Advance the start texel over the clipped pixels, u and v each in its own byte: unlike
      // stepping inside a row, u does not carry into v here. Products are 16-bit and wrap.
      const int32_t s = ClipLeft - xl;
      const int16_t pu = static_cast<int16_t>(s * static_cast<int16_t>(DU));
      const int16_t pv = static_cast<int16_t>(s * static_cast<int16_t>(DV));
      const uint8_t lo = static_cast<uint8_t>((T & 0xFF) + (pu >> 8));
      const uint8_t hi = static_cast<uint8_t>((T >> 8) + (pv >> 8));
      T = static_cast<uint16_t>((hi << 8) | lo);
      xl = ClipLeft;
    }
  }
  int32_t n = xr - xl + 1;
  uint8_t* dst = row + xl;
  if (n & 1) {
    // An odd row draws its first pixel alone; the pairs then start one texel step further on.
    *dst++ = tex[T];
    T = static_cast<uint16_t>(T + TexelStep);
    --n;
  }
  for (int32_t k = 0; k < n; k += 2) {  // one pair: one 16-bit store in the original
    dst[k] = tex[static_cast<uint16_t>(T + PairOffset[k])];
    dst[k + 1] = tex[static_cast<uint16_t>(T + PairOffset[k + 1])];
  }
}

template <bool Clip>
void Fill(const Vertex& v1, const Vertex& v2, const Vertex& v3, const uint8_t* tex, uint8_t* page) {
  if (v1.y == v3.y) return;  // all on one row: the bottom row is never drawn
  if (Clip && (v1.y > ClipBottom || v3.y <= ClipTop)) return;  // no row inside the window
  int pos = 0;
  Walk<Clip>(LongEdge, pos, v1, v3);
  pos = 0;
  Walk<Clip>(ShortEdge, pos, v1, v2);
  Walk<Clip>(ShortEdge, pos, v2, v3);

  const int32_t first = Clip ? std::max<int32_t>(v1.y, ClipTop) : v1.y;  // row of entry 0
  const int32_t row2 = Clip ? std::clamp<int32_t>(v2.y, 0, ClipBottom) : v2.y;
  // No row reaches outside the x range of the vertices, nor beyond the window's width.
  const int32_t minX = std::min({v1.x, v2.x, v3.x});
  const int32_t maxX = std::max({v1.x, v2.x, v3.x});
  const int count = static_cast<int>(std::min<int32_t>(kMaxRowPixels, maxX - minX + 1));
  MakeOffsets(LongEdge[row2 - first], ShortEdge[row2 - first], count);

  const int32_t end = Clip ? std::min<int32_t>(v3.y, ClipBottom + 1) : v3.y;
  for (int32_t y = first; y < end; ++y)
    DrawRow<Clip>(LongEdge[y - first], ShortEdge[y - first], page + y * kRowStride, tex);
}

}  // namespace

void Texture(int16_t X1, int16_t Y1, int16_t U1, int16_t V1, int16_t X2, int16_t Y2, int16_t U2,
             int16_t V2, int16_t X3, int16_t Y3, int16_t U3, int16_t V3, const uint8_t* Tex,
             uint8_t* Page) {
  Vertex v1{X1, Y1, U1, V1}, v2{X2, Y2, U2, V2}, v3{X3, Y3, U3, V3};
  // The compare-and-swap sequence (2,3), (1,2), (1,3), run twice, sorts by ascending Y.
  for (int round = 0; round < 2; ++round) {
    if (v2.y > v3.y) std::swap(v2, v3);
    if (v1.y > v2.y) std::swap(v1, v2);
    if (v1.y > v3.y) std::swap(v1, v3);
  }
  if (v1.y == v2.y && v2.x < v1.x) std::swap(v1, v2);
  if (v2.y == v3.y && v2.x < v3.x) std::swap(v2, v3);

  // Fast path when every vertex lies in 0..319 x 0..200 (compared as unsigned); a vertex on
  // row 200 is allowed because the bottom row is never drawn.
  auto inside = [](const Vertex& v) {
    return static_cast<uint16_t>(v.x) <= 319 && static_cast<uint16_t>(v.y) <= 200;
  };
  if (inside(v1) && inside(v2) && inside(v3))
    Fill<false>(v1, v2, v3, Tex, Page);
  else
    Fill<true>(v1, v2, v3, Tex, Page);
}

}  // namespace sf
