// A 320 x 200 drawing page for the polygon fillers' tests, with guard bytes on both sides that
// must stay untouched, and the rows a drawing covered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sf::testing {

class GuardedPage {
 public:
  static constexpr int kWidth = 320, kHeight = 200;
  static constexpr int kGuard = 4096;
  static constexpr uint8_t kGuardByte = 0xA5;
  explicit GuardedPage(uint8_t background = 0) : buf_(kWidth * kHeight + 2 * kGuard, kGuardByte) {
    std::fill(page(), page() + kWidth * kHeight, background);
  }
  uint8_t* page() { return buf_.data() + kGuard; }
  uint8_t at(int x, int y) const { return buf_[static_cast<size_t>(kGuard + y * kWidth + x)]; }
  bool guardsIntact() const {
    auto bad = [](uint8_t b) { return b != kGuardByte; };
    return std::none_of(buf_.begin(), buf_.begin() + kGuard, bad) &&
           std::none_of(buf_.end() - kGuard, buf_.end(), bad);
  }

 private:
  std::vector<uint8_t> buf_;
};

// The columns each row covers, first and last.
using Spans = std::map<int, std::pair<int, int>>;

// The non-zero pixels of the page by row; a row with a gap is a failure. The guards must be
// intact.
inline Spans CoveredSpans(const GuardedPage& c) {
  EXPECT_TRUE(c.guardsIntact());
  Spans s;
  for (int y = 0; y < GuardedPage::kHeight; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < GuardedPage::kWidth; ++x)
      if (c.at(x, y)) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    if (first < 0) continue;
    EXPECT_EQ(count, last - first + 1) << "gap in row " << y;
    s[y] = {first, last};
  }
  return s;
}

}  // namespace sf::testing
