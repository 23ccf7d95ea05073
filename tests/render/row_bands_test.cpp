// A frame's triangles on two threads by bands of rows: each band drawn once with its rows, and
// the page the same as the triangles drawn one by one, whether the helper thread is spinning,
// asleep or just started.
#include "render/row_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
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

TEST(RowBandsTest, DrawSplitDrawsEachBandOnceWithItsRows) {
  struct Calls {
    std::array<int, 2> count{}, begin{}, end{};
  };
  for (int split : {0, 1, 100, 199, 200}) {
    Calls calls;
    bands::DrawSplit(
        [](const void* context, int band, int begin, int end) {
          auto& c = *const_cast<Calls*>(static_cast<const Calls*>(context));
          ++c.count[size_t(band)];
          c.begin[size_t(band)] = begin;
          c.end[size_t(band)] = end;
        },
        &calls, split);
    EXPECT_EQ(calls.count, (std::array<int, 2>{1, 1})) << split;
    EXPECT_EQ(calls.begin, (std::array<int, 2>{0, split})) << split;
    EXPECT_EQ(calls.end, (std::array<int, 2>{split, 200})) << split;
  }
}

TEST(RowBandsTest, AFrameOnTwoThreadsIsTheTrianglesDrawnInTurn) {
  // Frames of small triangles like a scene's, overlapping in many layers, so that the order
  // of the writes shows; between some frames the helper has time to fall asleep.
  std::mt19937 rng(5);
  for (int frame = 0; frame < 40; ++frame) {
    std::vector<PhongCorner> v = Corners(600, 100 + static_cast<uint32_t>(frame));
    for (size_t n = 0; 3 * n < v.size(); ++n)  // mostly small triangles near the middle
      if (n % 5 != 1 && n % 5 != 2) {
        const int16_t cx = static_cast<int16_t>(60 + rng() % 200),
                      cy = static_cast<int16_t>(rng() % 200);
        for (size_t k = 0; k < 3; ++k) {
          v[3 * n + k].x = static_cast<int16_t>(cx + static_cast<int>(rng() % 13) - 6);
          v[3 * n + k].y = static_cast<int16_t>(cy + static_cast<int>(rng() % 13) - 6);
        }
      }
    const int count = static_cast<int>(v.size() / 3);
    std::vector<std::array<int16_t, 3>> faces(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
      faces[size_t(k)] = {int16_t(3 * k), int16_t(3 * k + 1), int16_t(3 * k + 2)};
    for (const Renderer& r : kRenderers) {
      SCOPED_TRACE(r.name);
      Page want(kPageBytes, 0), got(kPageBytes, 0);
      for (int k = 0; k < count; ++k)
        r.draw(v[size_t(3 * k)], v[size_t(3 * k + 1)], v[size_t(3 * k + 2)], 0, kRows, want.data());
      bands::DrawTriangles(
          v.data(), [&](int k) -> const auto& { return faces[size_t(k)]; }, count,
          [&](const PhongCorner& a, const PhongCorner& b, const PhongCorner& c, int begin,
              int end) { r.draw(a, b, c, begin, end, got.data()); });
      ASSERT_EQ(got, want) << "frame " << frame;
    }
    if (frame % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace
}  // namespace sf
