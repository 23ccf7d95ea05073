// The generator's own random numbers: a 32-bit xorshift with a fixed seed per entry, so the
// data set comes out the same with every compiler and standard library.
#pragma once

#include <cstdint>

namespace sf::assets {

class Prng {
 public:
  explicit Prng(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}

  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // 0..n-1 (n > 0), from the high bits.
  uint32_t below(uint32_t n) {
    return static_cast<uint32_t>((static_cast<uint64_t>(next()) * n) >> 32);
  }
  // lo..hi inclusive.
  int32_t range(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1)));
  }

 private:
  uint32_t state_;
};

}  // namespace sf::assets
