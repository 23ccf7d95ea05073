// The song's layout read from the module bytes. See gdm_layout.h.
#include "music/gdm_layout.h"

#include <cstddef>

namespace sf::music {

namespace {

constexpr size_t kHeaderSize = 157;
constexpr int kPatternRows = 64;

uint32_t u32At(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::vector<uint8_t> ReadOrderRows(std::span<const uint8_t> module) {
  if (module.size() < kHeaderSize) return {};
  const size_t order_at = u32At(module, 118), orders = size_t{module[122]} + 1;
  const size_t pattern_at = u32At(module, 123), patterns = size_t{module[127]} + 1;
  if (order_at > module.size() || module.size() - order_at < orders) return {};

  // Each pattern's rows: 64 when all of it lies in the file, else none; the walk stops at the
  // first pattern that runs past the end.
  std::vector<uint8_t> pattern_rows(patterns, 0);
  size_t at = pattern_at;
  for (size_t p = 0; p < patterns && at <= module.size() && module.size() - at >= 2; ++p) {
    const size_t length = module[at] | (module[at + 1] << 8);
    if (length > module.size() - at) break;
    if (length > 2) pattern_rows[p] = kPatternRows;
    at += length < 2 ? 2 : length;
  }

  std::vector<uint8_t> rows(orders, 0);
  for (size_t o = 0; o < orders; ++o) {
    const uint8_t pattern = module[order_at + o];
    if (pattern < patterns) rows[o] = pattern_rows[pattern];
  }
  return rows;
}

}  // namespace sf::music
