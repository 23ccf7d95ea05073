// Fixed-point math: ISqrt, RotateA and the Q15 rotation tables.
#include "render/math3d.h"

#include <cmath>
#include <string>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

// One rotation table from the formula: round(32768 * f(angle)), limited to +-32767.
std::array<int16_t, kRotTableSize> MakeRotTable(bool cosine) {
  std::array<int16_t, kRotTableSize> t{};
  for (int i = 0; i < kRotTableSize; ++i) {
    const double f = cosine ? std::cos(AngleRad(i)) : std::sin(AngleRad(i));
    long v = std::lrint(32768 * f);
    if (v > 32767) v = 32767;
    if (v < -32767) v = -32767;
    t[static_cast<size_t>(i)] = static_cast<int16_t>(v);
  }
  if (cosine) t[128] = -32767;  // Kept: the table's one departure from the formula (-32766)
  return t;
}

// m(s, v): the high 16 bits of the signed 32-bit product, that is floor(s * v / 65536).
inline int16_t MulHigh(int16_t s, int16_t v) {
  return static_cast<int16_t>((static_cast<int32_t>(s) * v) >> 16);
}

// A 16-bit sum or difference, wrapped, then doubled in 16 bits.
inline int16_t Twice(int32_t sum) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(sum) << 1));
}

}  // namespace

const std::array<int16_t, kRotTableSize> RotCosinus = MakeRotTable(true);
const std::array<int16_t, kRotTableSize> RotSinus = MakeRotTable(false);

void FillSinusCosinus(double A) {
  for (int i = 0; i < 256; ++i) {
    shared.Sinus[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::lrint(A * std::sin(AngleRad(i))));
    shared.Cosinus[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::lrint(A * std::cos(AngleRad(i))));
  }
}

int16_t ISqrt(int32_t x) {
  if (x <= 0) return 0;  // never asked for by the program; any answer that returns will do
  int b = 31;
  while ((x >> b) == 0) --b;
  int64_t g = x >> (b / 2);
  for (;;) {
    const int64_t diff =
        static_cast<int64_t>(static_cast<uint64_t>(g) * static_cast<uint64_t>(g)) - x;
    const int64_t c = diff / (2 * g);
    if (c == 0) break;
    g -= c;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(g));
}

void RotateA(int16_t& x, int16_t& y, int16_t& z, uint16_t a, uint16_t b, uint16_t g) {
  if (a >= kRotTableSize || b >= kRotTableSize || g >= kRotTableSize)
    throw RuntimeError(kRangeCheckError, "range check error: rotation angle " + std::to_string(a) +
                                             ", " + std::to_string(b) + ", " + std::to_string(g) +
                                             " beyond the table");
  const int16_t ca = RotCosinus[a], sa = RotSinus[a];
  const int16_t cb = RotCosinus[b], sb = RotSinus[b];
  const int16_t cg = RotCosinus[g], sg = RotSinus[g];
  // About X: +Y turns towards +Z.
  const int16_t y1 = Twice(MulHigh(ca, y) - MulHigh(sa, z));
  const int16_t z1 = Twice(MulHigh(sa, y) + MulHigh(ca, z));
  // About Y: +Z turns towards +X.
  const int16_t x2 = Twice(MulHigh(cb, x) + MulHigh(sb, z1));
  const int16_t z2 = Twice(MulHigh(cb, z1) - MulHigh(sb, x));
  // About Z: +X turns towards +Y.
  const int16_t x3 = Twice(MulHigh(cg, x2) - MulHigh(sg, y1));
  const int16_t y3 = Twice(MulHigh(sg, x2) + MulHigh(cg, y1));
  x = x3;
  y = y3;
  z = z2;
}

}  // namespace sf
