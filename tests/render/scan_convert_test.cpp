// The scan converter's division by a count: the same quotient as the built-in division,
// truncated toward zero, over the whole range its callers can give (24.8 differences of two
// 16-bit values, counts of rows and of pixels up to 65536).
#include "render/scan_convert.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sf::scan {
namespace {

TEST(DivisorTest, QuotientsMatchTheBuiltInDivision) {
  constexpr int32_t kMax = (1 << 24) - 1;  // the largest difference of two 16-bit 24.8 values
  int checked = 0;
  for (int32_t n = 1; n <= 65536; ++n) {
    const Divisor div(n);
    const int32_t top = kMax / n * n;  // the largest multiple: the quotient is about to change
    // The worst cases sit just below a multiple, where the remainder is n - 1.
    for (int32_t x : {0, 1, n - 1, n, n + 1, top - 1, top, kMax, 65535 * 256})
      for (int32_t s : {x, -x}) {
        ASSERT_EQ(div(s), s / n) << s << " / " << n;
        ++checked;
      }
  }
  EXPECT_GT(checked, 1000000);
}

}  // namespace
}  // namespace sf::scan
