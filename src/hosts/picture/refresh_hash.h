// The hash of what the display shows at a refresh: FNV-1a, 64 bits, over the DAC and then video
// memory. The golden runs store it for every refresh, and the browser's virtual-time runs hand
// it to the page, so the two can be compared with each other.
//
// Header only (the browser build uses it too). Thread rules: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

namespace sf::picture {

// FNV-1a's starting value.
constexpr uint64_t kRefreshHashStart = 14695981039346656037ull;

// `bytes` folded into the hash `h`.
inline uint64_t hashBytes(uint64_t h, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// The refresh's DAC and video memory folded into `h`: from kRefreshHashStart for one refresh,
// or from the hash so far for a run of them.
inline uint64_t hashRefresh(const machine::Refresh& r, uint64_t h = kRefreshHashStart) {
  h = hashBytes(h, r.dac, machine::kDacSize);
  return hashBytes(h, r.vram, machine::kPageSize);
}

}  // namespace sf::picture
