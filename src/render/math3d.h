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

}  // namespace sf
