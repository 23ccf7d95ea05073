// The phong-texture span renderer. The vertices are sorted top to bottom; the long edge (top to
// bottom) and the two short edges (top to middle, middle to bottom) are walked into per-row
// tables of x, u, v, pu, pv in 24.8 fixed point. At the middle vertex's row the two gradients
// along a row are taken once and turned into tables of texel and phong-map offsets by pixel
// position, so the row loop does three lookups per pixel and no arithmetic on coordinates. The
// original bakes those offsets into an unrolled run of pair stores; here they sit in two tables.
#include "render/phong.h"

#include <algorithm>
#include <utility>

#include "render/texture.h"

namespace sf {

namespace {

constexpr int kRowStride = 320;
constexpr int kEdgeEntries = 201;   // rows 0..200 of a triangle's span
constexpr int kMaxRowPixels = 320;  // a row never holds more pixels than this
constexpr uint8_t kShadeMask = 63;  // shade levels 0..63: a larger phong value would leave IT

struct Vertex {
  int16_t x, y, u, v, pu, pv;
};

// One row's values on an edge, 24.8 fixed point.
struct EdgeEntry {
  int32_t x, u, v, pu, pv;
};

// Edge tables, rewritten by every triangle for its own rows: entry k belongs to the k-th
// stored row.
EdgeEntry LongEdge[kEdgeEntries];
EdgeEntry ShortEdge[kEdgeEntries];
// The per-triangle step words (offset of one pixel) and the offsets reached after m pixels
// from a start with fraction 0, for the texture and for the phong map.
uint16_t TexStep, PhongStep;
uint16_t Toff[kMaxRowPixels], Poff[kMaxRowPixels];
// The low 16 bits of the gradients, for the left-clip advance.
int16_t DU16, DV16, DPU16, DPV16;

// Bits 8..15 of a 24.8 value: its integer part modulo 256.
inline uint32_t Cell(int32_t q) { return (static_cast<uint32_t>(q) >> 8) & 0xFFu; }
inline uint16_t Offset(int32_t u, int32_t v) { return static_cast<uint16_t>((Cell(v) << 8) | Cell(u)); }

// Walks the edge a -> b (a.y <= b.y) into table t from entry e and returns the entry of b's
// row. Each row from a.y stores a's values plus k steps; b's row gets the accumulated end values
// and is returned, so a following walk replaces it with its own start. A flat edge stores
// nothing. When clipping, rows above ClipTop are stepped over without storing, and the walk
// ends at the first row below ClipBottom, whose values it stores as its last entry.
template <bool Clip>
int Walk(EdgeEntry* t, int e, const Vertex& a, const Vertex& b) {
  const int32_t n = b.y - a.y;
  if (n == 0) return e;
  EdgeEntry q{a.x * 256, a.u * 256, a.v * 256, a.pu * 256, a.pv * 256};
  const EdgeEntry step{(b.x * 256 - q.x) / n, (b.u * 256 - q.u) / n, (b.v * 256 - q.v) / n,
                       (b.pu * 256 - q.pu) / n, (b.pv * 256 - q.pv) / n};
  auto advance = [&](int32_t k) {  // |k * step| never exceeds the edge's difference for k <= n
    q.x += k * step.x;
    q.u += k * step.u;
    q.v += k * step.v;
    q.pu += k * step.pu;
    q.pv += k * step.pv;
  };
  int32_t k = 0;
  int32_t y = a.y;
  if (Clip && y < ClipTop) {
    k = std::min<int32_t>(ClipTop - y, n);
    y += k;
    advance(k);
  }
  for (; k < n; ++k, ++y) {
    if (Clip && y > ClipBottom) break;
    t[e++] = q;
    advance(1);
  }
  t[e] = q;
  return e;
}

// The gradients at one row of the tables, the step words, and the offset tables for `count`
// pixels (every pixel the widest row of the triangle can have).
void MakeOffsets(const EdgeEntry& lng, const EdgeEntry& shrt, int count) {
  const bool shortLeft = (shrt.x >> 8) < (lng.x >> 8);
  const EdgeEntry& l = shortLeft ? shrt : lng;
  const EdgeEntry& r = shortLeft ? lng : shrt;
  // The divisor is the number of steps between the row's ends, not its pixel count.
  const int32_t w = (r.x >> 8) - (l.x >> 8);
  int32_t du = 0, dv = 0, dpu = 0, dpv = 0;
  // A row of width 0 has no gradient to give: such a triangle is drawn with zero gradients, so
  // that it does not depend on the triangle drawn before it.
  if (w != 0) {
    du = (r.u - l.u) / w;
    dv = (r.v - l.v) / w;
    dpu = (r.pu - l.pu) / w;
    dpv = (r.pv - l.pv) / w;
  }
  TexStep = Offset(du, dv);
  PhongStep = Offset(dpu, dpv);
  DU16 = static_cast<int16_t>(du);
  DV16 = static_cast<int16_t>(dv);
  DPU16 = static_cast<int16_t>(dpu);
  DPV16 = static_cast<int16_t>(dpv);
  // Bits 8..15 of m * d, accumulated from 0; 32-bit wrapping keeps those bits exact.
  uint32_t au = 0, av = 0, apu = 0, apv = 0;
  for (int m = 0; m < count; ++m) {
    Toff[m] = static_cast<uint16_t>((av & 0xFF00u) | ((au >> 8) & 0xFFu));
    Poff[m] = static_cast<uint16_t>((apv & 0xFF00u) | ((apu >> 8) & 0xFFu));
    au += static_cast<uint32_t>(du);
    av += static_cast<uint32_t>(dv);
    apu += static_cast<uint32_t>(dpu);
    apv += static_cast<uint32_t>(dpv);
  }
}

// Adds bits 8..15 of s * d to one byte, modulo 256.
inline uint8_t AdvanceByte(uint32_t byte, int32_t s, int16_t d) {
  return static_cast<uint8_t>(byte + ((static_cast<uint32_t>(s) * static_cast<uint32_t>(d)) >> 8));
}

struct Maps {
  const uint8_t* tex;
  const uint8_t* phong;
  const uint8_t* it;
  uint8_t colour(uint16_t t, uint16_t p) const {
    return it[static_cast<unsigned>(phong[p] & kShadeMask) << 8 | tex[t]];
  }
};

// One row between the two edges' entries, into the page row starting at `row`.
template <bool Clip>
inline void DrawRow(const EdgeEntry& lng, const EdgeEntry& shrt, uint8_t* row, const Maps& maps) {
  const bool shortLeft = shrt.x < lng.x;  // on equality the long edge is the left one
  const EdgeEntry& l = shortLeft ? shrt : lng;
  const EdgeEntry& r = shortLeft ? lng : shrt;
  int32_t xl = l.x >> 8;
  int32_t xr = r.x >> 8;
  uint16_t T = Offset(l.u, l.v);
  uint16_t P = Offset(l.pu, l.pv);
  if (Clip) {
    if (xr > ClipRight) xr = ClipRight;
    if (xl > ClipRight || xr < ClipLeft) return;
    if (xl < ClipLeft) {
      // Advance the four start bytes over the clipped pixels, each on its own: unlike stepping
      // inside a row, a column byte does not carry into its row byte here.
      const int32_t s = ClipLeft - xl;
      T = static_cast<uint16_t>(AdvanceByte(T >> 8, s, DV16) << 8 | AdvanceByte(T & 0xFF, s, DU16));
      P = static_cast<uint16_t>(AdvanceByte(P >> 8, s, DPV16) << 8 | AdvanceByte(P & 0xFF, s, DPU16));
      xl = ClipLeft;
    }
  }
  int32_t n = xr - xl + 1;
  uint8_t* dst = row + xl;
  if (n & 1) {
    // An odd row draws its first pixel alone; the rest then starts one step word further on
    // (integer parts only), which shifts it against the offsets: kept, it is the defined output.
    *dst++ = maps.colour(T, P);
    T = static_cast<uint16_t>(T + TexStep);
    P = static_cast<uint16_t>(P + PhongStep);
    --n;
  }
  for (int32_t m = 0; m < n; m += 2) {  // one pair: one 16-bit store in the original
    dst[m] = maps.colour(static_cast<uint16_t>(T + Toff[m]), static_cast<uint16_t>(P + Poff[m]));
    dst[m + 1] =
        maps.colour(static_cast<uint16_t>(T + Toff[m + 1]), static_cast<uint16_t>(P + Poff[m + 1]));
  }
}

template <bool Clip>
void Fill(const Vertex& a, const Vertex& b, const Vertex& c, const Maps& maps, uint8_t* page) {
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
    DrawRow<Clip>(LongEdge[y - first], ShortEdge[y - first], page + y * kRowStride, maps);
}

}  // namespace

void PhongTex(int16_t X1, int16_t Y1, int16_t U1, int16_t V1, int16_t PU1, int16_t PV1,
              int16_t X2, int16_t Y2, int16_t U2, int16_t V2, int16_t PU2, int16_t PV2,
              int16_t X3, int16_t Y3, int16_t U3, int16_t V3, int16_t PU3, int16_t PV3,
              const uint8_t* TexSeg, const uint8_t* PhongSeg, const uint8_t* IT, uint8_t* Page) {
  Vertex a{X1, Y1, U1, V1, PU1, PV1}, b{X2, Y2, U2, V2, PU2, PV2}, c{X3, Y3, U3, V3, PU3, PV3};
  // Twice: (b, c), (a, b), (a, c), exchanging when the first lies lower on the screen.
  for (int round = 0; round < 2; ++round) {
    if (b.y > c.y) std::swap(b, c);
    if (a.y > b.y) std::swap(a, b);
    if (a.y > c.y) std::swap(a, c);
  }
  if (a.y == b.y && b.x < a.x) std::swap(a, b);
  if (b.y == c.y && b.x < c.x) std::swap(b, c);

  const Maps maps{TexSeg, PhongSeg, IT};
  // Fast path when every vertex lies in 0..319 x 0..200 (compared as unsigned); a vertex on
  // row 200 is allowed because the bottom row is never drawn.
  auto inside = [](const Vertex& v) {
    return static_cast<uint16_t>(v.x) <= 319 && static_cast<uint16_t>(v.y) <= 200;
  };
  if (inside(a) && inside(b) && inside(c))
    Fill<false>(a, b, c, maps, Page);
  else
    Fill<true>(a, b, c, maps, Page);
}

}  // namespace sf
