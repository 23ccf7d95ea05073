// Fixed-point math: the rotation tables, ISqrt, RotateA and the shared sine-table fill.
#include "render/math3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {
namespace {

TEST(RotTablesTest, Examples) {
  struct Case {
    const std::array<int16_t, kRotTableSize>* table;
    const char* name;
    int index;
    int16_t value;
  };
  const Case cases[] = {
      {&RotCosinus, "cos", 0, 32767},    {&RotSinus, "sin", 1, 807},
      {&RotSinus, "sin", 2, 1614},       {&RotSinus, "sin", 64, 32767},
      {&RotCosinus, "cos", 64, -200},    {&RotCosinus, "cos", 255, 32767},
      {&RotSinus, "sin", 255, -6},       {&RotSinus, "sin", 256, 801},
      {&RotCosinus, "cos", 128, -32767}, {&RotSinus, "sin", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ((*c.table)[static_cast<size_t>(c.index)], c.value) << c.name << "[" << c.index << "]";
}

// Every entry follows round(32768 * f), limited to +-32767, except cosine 128.
TEST(RotTablesTest, FollowTheFormulaBut128) {
  for (int i = 0; i < kRotTableSize; ++i) {
    const double a = i * 6.283 / 255;
    auto expect = [](double f) {
      return static_cast<int16_t>(std::clamp(std::lrint(32768 * f), -32767L, 32767L));
    };
    EXPECT_EQ(RotSinus[static_cast<size_t>(i)], expect(std::sin(a))) << i;
    if (i != 128) {
      EXPECT_EQ(RotCosinus[static_cast<size_t>(i)], expect(std::cos(a))) << i;
    }
  }
  EXPECT_EQ(std::lrint(32768 * std::cos(128 * 6.283 / 255)), -32766);  // what the formula gives
}

TEST(ISqrtTest, Examples) {
  const std::pair<int32_t, int16_t> cases[] = {
      {1, 1},
      {2, 2},
      {3, 2},
      {4, 2},
      {5, 2},
      {8, 3},
      {15, 4},
      {16, 4},
      {17, 4},
      {24, 5},
      {99, 10},
      {100, 11},
      {10000, 101},
      {15625, 126},
      {65535, 256},
      {2147483647, 46341 - 65536},
      {16384 * 16384, 16384},
      {16128 * 16128, 16129},
  };
  for (const auto& [x, root] : cases) EXPECT_EQ(ISqrt(x), root) << "ISqrt(" << x << ")";
  // 46341 is the low 16 bits of the iterate: read unsigned it is the root.
  EXPECT_EQ(static_cast<uint16_t>(ISqrt(2147483647)), 46341);
}

TEST(ISqrtTest, WithinOneOfTheRoot) {
  for (int32_t x = 1; x < 200000; ++x) {
    const double r = std::sqrt(static_cast<double>(x));
    ASSERT_LE(std::fabs(ISqrt(x) - r), 1.0) << x;
  }
  // Up to the callers' bound of 2^30 and beyond it; just below 2^30 the root rounds up to
  // 32768, which reads as a positive number only unsigned.
  for (int32_t x = (1 << 30) - 5000; x < (1 << 30) + 5000; ++x)
    ASSERT_LE(std::fabs(static_cast<uint16_t>(ISqrt(x)) - std::sqrt(static_cast<double>(x))), 1.0)
        << x;
}

TEST(ISqrtTest, ZeroAndNegativeReturn) {
  EXPECT_EQ(ISqrt(0), 0);
  EXPECT_EQ(ISqrt(-1), 0);
  EXPECT_EQ(ISqrt(INT32_MIN), 0);
}

TEST(RotateATest, Examples) {
  struct Case {
    int16_t x, y, z;
    uint16_t a, b, g;
    int16_t ex, ey, ez;
  };
  const Case cases[] = {
      {100, 100, 100, 0, 0, 0, 96, 96, 96},  // a zero rotation is not the identity
      {-100, -100, -100, 0, 0, 0, -100, -100, -100},
      {1000, 0, 0, 0, 0, 64, -8, 996, 0},  // about Z: +X towards +Y
      {0, 1000, 0, 64, 0, 0, 0, -8, 996},  // about X: +Y towards +Z
      {0, 0, 1000, 0, 64, 0, 994, 0, -8},  // about Y: +Z towards +X
  };
  for (const Case& c : cases) {
    int16_t x = c.x, y = c.y, z = c.z;
    RotateA(x, y, z, c.a, c.b, c.g);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y << "," << c.z << " by " << c.a << "," << c.b << ","
                       << c.g;
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y << "," << c.z << " by " << c.a << "," << c.b << ","
                       << c.g;
    EXPECT_EQ(z, c.ez) << c.x << "," << c.y << "," << c.z << " by " << c.a << "," << c.b << ","
                       << c.g;
  }
}

// Sums wrap in 16 bits before they are doubled: a large vector wraps rather than saturates.
TEST(RotateATest, SixteenBitWrap) {
  int16_t x = 30000, y = 30000, z = 0;
  RotateA(x, y, z, 0, 0, 32);  // 45 degrees about Z: y would be about 42400
  EXPECT_LT(y, 0);
  EXPECT_EQ(z, 0);
}

TEST(RotateATest, AngleBeyondTheTableIsARuntimeError) {
  int16_t x = 1, y = 2, z = 3;
  EXPECT_NO_THROW(RotateA(x, y, z, 296, 296, 296));
  for (int which = 0; which < 3; ++which) {
    const uint16_t a = which == 0 ? 297 : 0, b = which == 1 ? 297 : 0, g = which == 2 ? 65535 : 0;
    try {
      RotateA(x, y, z, a, b, g);
      ADD_FAILURE() << "no error for angle " << a << "," << b << "," << g;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), 201);
    }
  }
}

TEST(FillSinusCosinusTest, AngleConventionAndRounding) {
  FillSinusCosinus(128);
  EXPECT_EQ(shared.Sinus[0], 0);
  EXPECT_EQ(shared.Cosinus[0], 128);
  EXPECT_EQ(shared.Sinus[64], 128);
  EXPECT_EQ(shared.Cosinus[64], -1);  // 64 steps lie just past a quarter turn
  EXPECT_EQ(shared.Cosinus[128], -128);
  EXPECT_EQ(shared.Sinus[255], 0);  // step 255 is a tiny negative angle short of a turn
  EXPECT_LT(std::sin(AngleRad(255)), 0.0);
  EXPECT_NEAR(AngleRad(1), 1 / 40.585707465, 1e-12);
  // Exact halves go to the even neighbour.
  FillSinusCosinus(2.5);
  EXPECT_EQ(shared.Cosinus[0], 2);
  FillSinusCosinus(3.5);
  EXPECT_EQ(shared.Cosinus[0], 4);
  ResetShared();
}

// The many-point form, eight lanes at a time with a scalar tail, must give every point what
// RotateA gives it, the extremes of 16 bits and the wrapping sums included.
TEST(RotateAllTest, EqualsRotateAOnEveryPoint) {
  constexpr int kPoints = 203;  // not a whole number of vectors
  std::array<int16_t, kPoints> x{}, y{}, z{}, ox{}, oy{}, oz{};
  const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  for (int i = 0; i < kPoints; ++i) {
    x[i] = i < 49 ? extremes[i % 7] : static_cast<int16_t>(i * 7919 - 30000);
    y[i] = i < 49 ? extremes[i / 7] : static_cast<int16_t>(i * 104729 + 12345);
    z[i] = static_cast<int16_t>(i * 31337 - 17);
  }
  const uint16_t angles[][3] = {{0, 0, 0}, {64, 128, 192}, {296, 17, 255}, {128, 128, 128}};
  for (const auto& a : angles) {
    RotateAll(RotationOf(a[0], a[1], a[2]), x.data(), y.data(), z.data(), kPoints, ox.data(),
              oy.data(), oz.data());
    for (int i = 0; i < kPoints; ++i) {
      int16_t ex = x[i], ey = y[i], ez = z[i];
      RotateA(ex, ey, ez, a[0], a[1], a[2]);
      ASSERT_EQ(ox[i], ex) << "point " << i << " by " << a[0] << "," << a[1] << "," << a[2];
      ASSERT_EQ(oy[i], ey) << "point " << i;
      ASSERT_EQ(oz[i], ez) << "point " << i;
    }
  }
}

}  // namespace
}  // namespace sf
