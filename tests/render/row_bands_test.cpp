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

TEST(RowBandsTest, SplitRangeDrawsEachPartOnceOrTheWholeRangeHereWhenAsked) {
  struct Calls {
    std::array<int, 2> count{}, begin{}, end{};
    std::array<std::thread::id, 2> thread{};
  };
  const auto record = [](const void* context, int band, int begin, int end) {
    auto& c = *const_cast<Calls*>(static_cast<const Calls*>(context));
    ++c.count[size_t(band)];
    c.begin[size_t(band)] = begin;
    c.end[size_t(band)] = end;
    c.thread[size_t(band)] = std::this_thread::get_id();
  };
  for (int whole : {5, 20, 320}) {
    for (int split : {0, 1, whole / 2, whole - 1, whole}) {
      Calls calls;
      const int lean = bands::SplitRange(record, &calls, split, whole);
      EXPECT_EQ(calls.count, (std::array<int, 2>{1, 1})) << split << "/" << whole;
      EXPECT_EQ(calls.begin, (std::array<int, 2>{0, split})) << split << "/" << whole;
      EXPECT_EQ(calls.end, (std::array<int, 2>{split, whole})) << split << "/" << whole;
      EXPECT_TRUE(lean >= -1 && lean <= 1);
      if (calls.thread[1] != calls.thread[0]) {
        EXPECT_NE(lean, 0);
      }
      Calls alone;
      {
        const bands::OnThisThread guard;
        EXPECT_EQ(bands::SplitRange(record, &alone, split, whole), 0);
      }
      // The whole range in one call, on this thread.
      EXPECT_EQ(alone.count, (std::array<int, 2>{1, 0})) << split << "/" << whole;
      EXPECT_EQ(alone.thread[0], std::this_thread::get_id());
      EXPECT_EQ(alone.begin[0], 0);
      EXPECT_EQ(alone.end[0], whole);
    }
  }
}

// A Balance moves its split by each frame's answer, one step a frame, and keeps it inside the
// range; the answers lean towards the side that took long. The scheduler decides each answer: a
// loaded machine can keep the helper off its processor for a frame (that frame is drawn here,
// answer 0, or the answer turns), so the answers are asked to lean the slow side's way no less
// often than the other (a sign turned in the split or its answer leans them all the other way).
TEST(RowBandsTest, BalanceMovesTheSplitTowardsTheSlowerSideWithinTheRange) {
  struct Slow {
    int band;  // the band that takes long
    int last_split = -1;
  };
  const auto draw = [](const void* context, int band, int begin, int) {
    auto& s = *const_cast<Slow*>(static_cast<const Slow*>(context));
    if (band == 1) s.last_split = begin;
    // Long enough that the helper has begun its part before the caller is done with its own.
    std::this_thread::sleep_for(std::chrono::microseconds(band == s.band ? 500 : 100));
  };
  for (int slow : {0, 1}) {
    bands::Balance balance(5);
    Slow s{slow};
    int split = 5, towards = 0, away = 0;
    for (int n = 0; n < 30; ++n) {
      const int lean = balance.Split(draw, &s, 10);
      ASSERT_EQ(s.last_split, split) << n;
      split = std::clamp(split + lean, 1, 9);
      // The slow side's part shrinks: band 0's when it is slow (a smaller split).
      if (lean != 0) ++((lean < 0) == (slow == 0) ? towards : away);
    }
    if (bands::TwoThreads()) {
      EXPECT_GE(towards, away) << slow;
    } else {
      EXPECT_EQ(towards + away, 0) << slow;
    }
  }
}

// A frame of small triangles like a scene's, overlapping in many layers, so that the order of
// the writes shows, and the page the triangles drawn in turn give.
struct Frame {
  std::vector<PhongCorner> corner;
  std::vector<std::array<int16_t, 3>> faces;
};

Frame MakeFrame(uint32_t seed) {
  std::mt19937 rng(seed);
  Frame f{Corners(600, seed), {}};
  for (size_t n = 0; 3 * n < f.corner.size(); ++n) {
    if (n % 5 != 1 && n % 5 != 2) {  // mostly small triangles near the middle
      const int cx = 60 + static_cast<int>(rng() % 200), cy = static_cast<int>(rng() % 200);
      for (size_t k = 0; k < 3; ++k) {
        f.corner[3 * n + k].x = static_cast<int16_t>(cx + static_cast<int>(rng() % 13) - 6);
        f.corner[3 * n + k].y = static_cast<int16_t>(cy + static_cast<int>(rng() % 13) - 6);
      }
    }
    const auto k = static_cast<int16_t>(3 * n);
    f.faces.push_back({k, static_cast<int16_t>(k + 1), static_cast<int16_t>(k + 2)});
  }
  return f;
}

Page InTurn(const Frame& f, const Renderer& r) {
  Page page(kPageBytes, 0);
  for (const auto& t : f.faces)
    r.draw(f.corner[t[0]], f.corner[t[1]], f.corner[t[2]], 0, kRows, page.data());
  return page;
}

Page InBands(const Frame& f, const Renderer& r) {
  Page page(kPageBytes, 0);
  bands::DrawTriangles(
      f.corner.data(), [&](int k) -> const auto& { return f.faces[size_t(k)]; },
      static_cast<int>(f.faces.size()),
      [&](const PhongCorner& a, const PhongCorner& b, const PhongCorner& c, int begin, int end) {
        r.draw(a, b, c, begin, end, page.data());
      });
  return page;
}

TEST(RowBandsTest, AFrameOnTwoThreadsIsTheTrianglesDrawnInTurn) {
  // Between some frames the helper has time to fall asleep.
  for (uint32_t frame = 0; frame < 40; ++frame) {
    const Frame f = MakeFrame(100 + frame);
    for (const Renderer& r : kRenderers) {
      SCOPED_TRACE(r.name);
      ASSERT_EQ(InBands(f, r), InTurn(f, r)) << "frame " << frame;
    }
    if (frame % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(RowBandsTest, FramesFromTwoThreadsAtOnceComeOutWhole) {
  // One thread's split has the helper; the other's frames are drawn on their own thread.
  const Renderer& r = kRenderers[1];
  std::array<Frame, 2> frames{MakeFrame(7), MakeFrame(8)};
  std::array<Page, 2> want{InTurn(frames[0], r), InTurn(frames[1], r)};
  std::array<int, 2> wrong{};
  auto run = [&](size_t t) {
    for (int n = 0; n < 100; ++n) wrong[t] += InBands(frames[t], r) != want[t];
  };
  std::thread other(run, size_t{1});
  run(0);
  other.join();
  EXPECT_EQ(wrong, (std::array<int, 2>{0, 0}));
}

}  // namespace
}  // namespace sf
