// The radix depth sort over the shared sort arrays.
#include "render/sort.h"

#include <array>
#include <string>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

using Counts = std::array<uint16_t, 256>;

// Turns digit counts into "number of keys with digit <= b".
void RunningSums(Counts& count) {
  for (int b = 1; b < 256; ++b)
    count[static_cast<size_t>(b)] =
        static_cast<uint16_t>(count[static_cast<size_t>(b)] + count[static_cast<size_t>(b - 1)]);
}

}  // namespace

void RadixSort(int16_t Number) {
  if (Number > MaxNumOfFaces)
    throw RuntimeError(kRangeCheckError, "range check error: depth sort of " +
                                             std::to_string(Number) + " faces, room for " +
                                             std::to_string(MaxNumOfFaces));
  const int n = Number;
  auto low = [](uint16_t key) { return static_cast<size_t>(key & 0xFF); };
  auto high = [](uint16_t key) { return static_cast<size_t>(key >> 8); };

  // Both digits are counted in one pass: the first pass only reorders the keys, so their high
  // digits are the same whichever order they are counted in.
  Counts lows{}, highs{};
  for (int k = 1; k <= n; ++k) {
    const uint16_t key = shared.PolyZ[static_cast<size_t>(k)];
    ++lows[low(key)];
    ++highs[high(key)];
  }
  RunningSums(lows);
  RunningSums(highs);
  // Low byte, ascending: keys with equal low bytes land in reverse input order.
  for (int k = 1; k <= n; ++k) {
    const size_t b = low(shared.PolyZ[static_cast<size_t>(k)]);
    const uint16_t p = lows[b];
    shared.Sorted[p] = shared.PolyZ[static_cast<size_t>(k)];
    shared.SortedIndex[p] = shared.Pind[static_cast<size_t>(k)];
    lows[b] = static_cast<uint16_t>(p - 1);
  }
  // High byte, descending, walking backwards: restores the input order of equal keys.
  for (int k = n; k >= 1; --k) {
    const size_t b = high(shared.Sorted[static_cast<size_t>(k)]);
    const int p = n + 1 - highs[b];
    shared.PolyZ[static_cast<size_t>(p)] = shared.Sorted[static_cast<size_t>(k)];
    shared.Pind[static_cast<size_t>(p)] = shared.SortedIndex[static_cast<size_t>(k)];
    highs[b] = static_cast<uint16_t>(highs[b] - 1);
  }
}

}  // namespace sf
