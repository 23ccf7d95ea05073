// The radix depth sort over the shared sort arrays.
#include "render/sort.h"

#include <array>
#include <string>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

std::array<uint16_t, 256> RadixBuf;  // per-digit counters, then the running sums

// Counts the digits of keys[1..n], then turns the counts into "number of keys with digit <= b".
template <typename DigitOf>
void CountDigits(const std::array<uint16_t, MaxNumOfFaces + 1>& keys, int n, DigitOf digit) {
  RadixBuf.fill(0);
  for (int k = 1; k <= n; ++k) ++RadixBuf[digit(keys[static_cast<size_t>(k)])];
  for (int b = 1; b < 256; ++b)
    RadixBuf[static_cast<size_t>(b)] = static_cast<uint16_t>(RadixBuf[static_cast<size_t>(b)] +
                                                             RadixBuf[static_cast<size_t>(b - 1)]);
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

  // Low byte, ascending: keys with equal low bytes land in reverse input order.
  CountDigits(shared.PolyZ, n, low);
  for (int k = 1; k <= n; ++k) {
    const size_t b = low(shared.PolyZ[static_cast<size_t>(k)]);
    const uint16_t p = RadixBuf[b];
    shared.Sorted[p] = shared.PolyZ[static_cast<size_t>(k)];
    shared.SortedIndex[p] = shared.Pind[static_cast<size_t>(k)];
    RadixBuf[b] = static_cast<uint16_t>(p - 1);
  }
  // High byte, descending, walking backwards: restores the input order of equal keys.
  CountDigits(shared.Sorted, n, high);
  for (int k = n; k >= 1; --k) {
    const size_t b = high(shared.Sorted[static_cast<size_t>(k)]);
    const int p = n + 1 - RadixBuf[b];
    shared.PolyZ[static_cast<size_t>(p)] = shared.Sorted[static_cast<size_t>(k)];
    shared.Pind[static_cast<size_t>(p)] = shared.SortedIndex[static_cast<size_t>(k)];
    RadixBuf[b] = static_cast<uint16_t>(RadixBuf[b] - 1);
  }
}

}  // namespace sf
