// The triangle renderers on a band of rows: a triangle drawn on a band writes the rows of the
// band exactly as drawing it whole does and nothing outside them, for both renderers and every
// kind of triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/band_triangles.h"

namespace sf {
namespace {

using testing::Corners;
using testing::kPageBytes;
using testing::kRenderers;
using testing::kRows;
using testing::kWidth;
using testing::Page;
using testing::Renderer;

TEST(TriangleRowsTest, ABandHoldsTheWholeDrawsRowsAndNothingElse) {
  const std::vector<PhongCorner> v = Corners(3000, 7);
  std::mt19937 rng(11);
  for (const Renderer& r : kRenderers) {
    SCOPED_TRACE(r.name);
    Page whole(kPageBytes), band(kPageBytes);
    const Page untouched(kWidth, 0);
    for (size_t n = 0; 3 * n < v.size(); ++n) {
      const PhongCorner &a = v[3 * n], &b = v[3 * n + 1], &c = v[3 * n + 2];
      // Every band edge at the page's ends and near the triangle's own rows, and some at random.
      const int16_t top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
      const int edges[] = {0, 1, 199, 200, top, top + 1, bottom - 1, bottom, a.y, b.y, c.y};
      int begin = std::clamp(edges[rng() % std::size(edges)], 0, kRows);
      int end = std::clamp(edges[rng() % std::size(edges)], 0, kRows);
      if (begin > end) std::swap(begin, end);
      std::fill(whole.begin(), whole.end(), 0);
      std::fill(band.begin(), band.end(), 0);
      r.draw(a, b, c, 0, kRows, whole.data());
      r.draw(a, b, c, begin, end, band.data());
      for (int y = 0; y < kRows; ++y) {
        const uint8_t* want = y >= begin && y < end ? &whole[size_t(y * kWidth)] : untouched.data();
        ASSERT_EQ(std::memcmp(&band[size_t(y * kWidth)], want, kWidth), 0)
            << "triangle " << n << ", row " << y << " of band " << begin << ".." << end;
      }
    }
  }
}

}  // namespace
}  // namespace sf
