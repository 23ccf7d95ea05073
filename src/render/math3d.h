// Fixed-point math of the 3D scenes: the integer square root that normalises vertex normals,
// the rotation of a point about the three axes with Q15 tables, and the program's angle
// convention (a turn is 255 steps of 6.283 / 255 radians; byte angles wrap after 256 steps).
#pragma once

#include <array>
#include <cstdint>

namespace sf {

constexpr int kRotTableSize = 297;  // entries of RotCosinus / RotSinus, index 0..296

// Rotation tables, Q15 (32767 stands for 1.0): entry i is round(32768 * cos / sin of angle
// step i), limited to -32767..32767. Constant after start-up; RotCosinus[128] holds -32767.
extern const std::array<int16_t, kRotTableSize> RotCosinus;
extern const std::array<int16_t, kRotTableSize> RotSinus;

// Angle step i in radians: i * 6.283 / 255. Step 255 lies just short of a full turn.
inline double AngleRad(int i) { return i * 6.283 / 255; }

// Fills the shared 256-entry tables Sinus and Cosinus with round(A * sin) and round(A * cos)
// of every angle step (nearest, halves to even), as each 3D scene does at its start.
void FillSinusCosinus(double A);

// Integer square root by Newton's iteration from a start value taken from the highest set
// bit; within one of sqrt(x) (a perfect square reached from above gives the root + 1). The
// result is the low 16 bits of the iterate. x <= 0 gives 0.
int16_t ISqrt(int32_t x);

// Rotates (x, y, z) in place about the X axis by a, then Y by b, then Z by g (angle steps,
// 0..296) in 16-bit fixed point. Not length-preserving: a zero rotation shrinks positive
// coordinates by up to two units per stage. An angle above 296 is a run-time error 201.
void RotateA(int16_t& x, int16_t& y, int16_t& z, uint16_t a, uint16_t b, uint16_t g);

// The table entries of one rotation, looked up once for any number of points.
struct Rotation {
  int16_t ca, sa, cb, sb, cg, sg;
};
// The entries of angles a, b, g; an angle above 296 is a run-time error 201.
Rotation RotationOf(uint16_t a, uint16_t b, uint16_t g);

namespace rotation_detail {
// m(s, v): the high 16 bits of the signed 32-bit product, that is floor(s * v / 65536).
inline int16_t MulHigh(int16_t s, int16_t v) {
  return static_cast<int16_t>((static_cast<int32_t>(s) * v) >> 16);
}
// A 16-bit sum or difference, wrapped, then doubled in 16 bits.
inline int16_t Twice(int32_t sum) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(sum) << 1));
}
}  // namespace rotation_detail

// RotateA's arithmetic with the entries looked up already.
inline void Rotate(const Rotation& r, int16_t& x, int16_t& y, int16_t& z) {
  using rotation_detail::MulHigh;
  using rotation_detail::Twice;
  // About X: +Y turns towards +Z.
  const int16_t y1 = Twice(MulHigh(r.ca, y) - MulHigh(r.sa, z));
  const int16_t z1 = Twice(MulHigh(r.sa, y) + MulHigh(r.ca, z));
  // About Y: +Z turns towards +X.
  const int16_t x2 = Twice(MulHigh(r.cb, x) + MulHigh(r.sb, z1));
  const int16_t z2 = Twice(MulHigh(r.cb, z1) - MulHigh(r.sb, x));
  // About Z: +X turns towards +Y.
  const int16_t x3 = Twice(MulHigh(r.cg, x2) - MulHigh(r.sg, y1));
  const int16_t y3 = Twice(MulHigh(r.sg, x2) + MulHigh(r.cg, y1));
  x = x3;
  y = y3;
  z = z2;
}

// Rotate on n points given as three arrays (x[i], y[i], z[i]), written to the three output
// arrays; eight points at a time in 16-bit vector lanes where the compiler can. The outputs
// must not overlap the inputs.
void RotateAll(const Rotation& r, const int16_t* x, const int16_t* y, const int16_t* z, int n,
               int16_t* out_x, int16_t* out_y, int16_t* out_z);

}  // namespace sf
