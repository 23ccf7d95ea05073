// Counting the timer's ticks in virtual time: how many ticks of a 70 Hz timer (the PIT
// divisor PIT_FREQ / 70) fall between a "timer set 70" and the following "timer clear".
#pragma once

#include <cstdint>

#include "display/timer.h"

namespace sf::testing {

inline int64_t TicksBetween(int64_t set_ns, int64_t clear_ns) {
  const uint32_t divisor = PIT_FREQ / 70;
  int64_t n = 0;
  while (set_ns + static_cast<int64_t>((static_cast<__int128>(n + 1) * divisor * 1000000000) /
                                       PIT_FREQ) <=
         clear_ns)
    ++n;
  return n;
}

}  // namespace sf::testing
