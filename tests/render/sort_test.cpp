// The radix depth sort: descending unsigned keys, payloads carried along, stable.
#include "render/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {
namespace {

// Checks RadixSort on the global arrays it sorts in place: shared.PolyZ holds the keys and
// shared.Pind the payload of each key. A test loads both from entry 1 on, calls RadixSort with a
// count, then reads the entries back. Because that state is global, it is reset before and after
// each test.
class RadixSortTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetShared(); }
  void TearDown() override { ResetShared(); }

  // Puts keys and payloads into entries 1..n.
  static void Load(const std::vector<uint16_t>& keys, const std::vector<uint16_t>& payloads) {
    // Entry k of the vectors lands in entry k + 1 of the arrays. Payloads must be at least as long
    // as keys; entries past the loaded ones keep their old values.
    for (size_t k = 0; k < keys.size(); ++k) {
      shared.PolyZ[k + 1] = keys[k];
      shared.Pind[k + 1] = payloads[k];
    }
  }
  static std::vector<uint16_t> Keys(int n) {
    return {shared.PolyZ.begin() + 1, shared.PolyZ.begin() + 1 + n};
  }
  static std::vector<uint16_t> Payloads(int n) {
    return {shared.Pind.begin() + 1, shared.Pind.begin() + 1 + n};
  }
};

TEST_F(RadixSortTest, Examples) {
  struct Case {
    std::vector<uint16_t> keys, payloads, sortedKeys, sortedPayloads;
  };
  // In the first case the two keys of 5 keep their payloads in input order, 1 before 3. In the
  // third, 0x8000 must come before 0x7FFF, which a signed comparison would reverse.
  const Case cases[] = {
      {{5, 300, 5, 2}, {1, 2, 3, 4}, {300, 5, 5, 2}, {2, 1, 3, 4}},
      {{255, 256}, {1, 2}, {256, 255}, {2, 1}},  // the high byte decides first
      {{0x7FFF, 0x8000, 1, 0xFFFF}, {1, 2, 3, 4}, {0xFFFF, 0x8000, 0x7FFF, 1}, {4, 2, 1, 3}},
      {{7}, {9}, {7}, {9}},
      {{0x0102, 0x0201, 0x0101, 0x0202},
       {1, 2, 3, 4},
       {0x0202, 0x0201, 0x0102, 0x0101},
       {4, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    Load(c.keys, c.payloads);
    const int n = static_cast<int>(c.keys.size());
    RadixSort(static_cast<int16_t>(n));
    EXPECT_EQ(Keys(n), c.sortedKeys);
    EXPECT_EQ(Payloads(n), c.sortedPayloads);
  }
}

TEST_F(RadixSortTest, NothingToSortChangesNothing) {
  Load({3, 1, 2}, {10, 20, 30});
  // The loaded keys are out of order, so sorting even two of them from the front as ascending or
  // all three would show.
  for (int16_t n : {0, -1, -32768}) {
    RadixSort(n);
    EXPECT_EQ(Keys(3), (std::vector<uint16_t>{3, 1, 2}));
    EXPECT_EQ(Payloads(3), (std::vector<uint16_t>{10, 20, 30}));
  }
}

TEST_F(RadixSortTest, EntriesBeyondNumberStay) {
  // The fourth key is the largest, so it would move to the front if the sort took in one entry too
  // many.
  Load({1, 2, 3, 900}, {1, 2, 3, 4});
  RadixSort(3);
  EXPECT_EQ(Keys(4), (std::vector<uint16_t>{3, 2, 1, 900}));
  EXPECT_EQ(Payloads(4), (std::vector<uint16_t>{3, 2, 1, 4}));
}

// A full frame's worth with many equal keys: descending, and equal keys in input order.
TEST_F(RadixSortTest, FullListIsStable) {
  std::mt19937 rng(12345);
  for (int range : {8, 600, 65536}) {
    std::vector<uint16_t> keys(MaxNumOfFaces), payloads(MaxNumOfFaces);
    for (int k = 0; k < MaxNumOfFaces; ++k) {
      // Few distinct low bytes and high bytes, so that both passes meet ties.
      const uint32_t r = rng() % static_cast<uint32_t>(range);
      // For range 8, r = 6 gives 0x06DE and r = 7 gives 0x0703: the low bytes run against the high
      // ones.
      keys[static_cast<size_t>(k)] =
          static_cast<uint16_t>(range == 8 ? (r << 8) | (r * 37 & 0xFF) : r);
      // Each payload is the key's input position, so swapped equal keys are noticed.
      payloads[static_cast<size_t>(k)] = static_cast<uint16_t>(k + 1);
    }
    Load(keys, payloads);
    RadixSort(MaxNumOfFaces);
    std::vector<std::pair<uint16_t, uint16_t>> expect;
    for (int k = 0; k < MaxNumOfFaces; ++k)
      expect.emplace_back(keys[static_cast<size_t>(k)], payloads[static_cast<size_t>(k)]);
    // Only the keys are compared, which leaves ties in input order.
    std::stable_sort(expect.begin(), expect.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int k = 0; k < MaxNumOfFaces; ++k) {
      ASSERT_EQ(shared.PolyZ[static_cast<size_t>(k + 1)], expect[static_cast<size_t>(k)].first)
          << range << " " << k;
      ASSERT_EQ(shared.Pind[static_cast<size_t>(k + 1)], expect[static_cast<size_t>(k)].second)
          << range << " " << k;
    }
  }
}

TEST_F(RadixSortTest, MoreThanTheArraysHoldIsARuntimeError) {
  try {
    RadixSort(MaxNumOfFaces + 1);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 201);
  }
}

}  // namespace
}  // namespace sf
