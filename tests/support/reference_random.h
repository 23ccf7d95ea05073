// The show's random generator written apart from the show's own (globalva's Random and
// RandSeed), so that a test can replay from a known seed the draws a stage makes and predict
// what it shows: each draw advances the seed to seed * 134775813 + 1 (modulo 2^32) and gives
// (seed * n) shr 32, in 0..n-1.
#pragma once

#include <cstdint>

namespace sf::testing {

class ReferenceRandom {
 public:
  explicit ReferenceRandom(uint32_t seed = 0) : seed_(seed) {}

  uint16_t next(uint16_t n) {
    seed_ = seed_ * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(seed_) * n) >> 32);
  }
  uint32_t seed() const { return seed_; }

 private:
  uint32_t seed_;
};

}  // namespace sf::testing
