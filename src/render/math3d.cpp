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
    // The cosine of step 0 gives 32768, one more than int16_t holds; without the limit the cast
    // would turn it into -32768, flipping the sign.
    if (v > 32767) v = 32767;
    if (v < -32767) v = -32767;
    t[static_cast<size_t>(i)] = static_cast<int16_t>(v);
  }
  if (cosine) t[128] = -32767;  // Kept: the table's one departure from the formula (-32766)
  return t;
}

}  // namespace

// Both tables are computed during static initialisation, so initialisers of globals in other
// source files must not rely on them.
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
  // x is positive here, so the start value is at least 1 and the division below is defined. For x
  // = 100, b is 6 and g starts at 12.
  int64_t g = x >> (b / 2);
  for (;;) {
    const int64_t diff =
        static_cast<int64_t>(static_cast<uint64_t>(g) * static_cast<uint64_t>(g)) - x;
    // The division truncates towards zero, so the loop ends once g * g is less than 2 * g away
    // from x. For x = 100, g goes from 12 to 11, then 21 / 22 is 0 and 11 is returned.
    const int64_t c = diff / (2 * g);
    if (c == 0) break;
    g -= c;
  }
  // Roots above 32767 come back negative: x = 2^30 gives 32768, returned as -32768.
  return static_cast<int16_t>(static_cast<uint16_t>(g));
}

Rotation RotationOf(uint16_t a, uint16_t b, uint16_t g) {
  // The angles are unsigned, so a negative one converted by the caller, such as -1 to 65535, is
  // rejected too.
  if (a >= kRotTableSize || b >= kRotTableSize || g >= kRotTableSize)
    throw RuntimeError(kRangeCheckError, "range check error: rotation angle " + std::to_string(a) +
                                             ", " + std::to_string(b) + ", " + std::to_string(g) +
                                             " beyond the table");
  return {RotCosinus[a], RotSinus[a], RotCosinus[b], RotSinus[b], RotCosinus[g], RotSinus[g]};
}

void RotateA(int16_t& x, int16_t& y, int16_t& z, uint16_t a, uint16_t b, uint16_t g) {
  Rotate(RotationOf(a, b, g), x, y, z);
}

void RotateAll(const Rotation& r, const int16_t* __restrict x, const int16_t* __restrict y,
               const int16_t* __restrict z, int n, int16_t* __restrict out_x,
               int16_t* __restrict out_y, int16_t* __restrict out_z) {
  const Rotation t = r;  // a copy the stores cannot reach
  for (int i = 0; i < n; ++i) {
    // Rotate works in place, so each point goes through locals and the input arrays stay
    // unchanged.
    int16_t px = x[i], py = y[i], pz = z[i];
    Rotate(t, px, py, pz);
    out_x[i] = px;
    out_y[i] = py;
    out_z[i] = pz;
  }
}

}  // namespace sf
