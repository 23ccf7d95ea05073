// The encoded frames found again by their picture. See encoded_frames.h.
#include "hosts/output/encoded_frames.h"

#include <cstring>
#include <vector>

namespace sf::output {

namespace {

// A 64-bit finaliser with full avalanche (each input bit flips each output bit about half the
// time), so that the digest's halves are independent of each other.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

uint64_t Rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

// Two lanes over the bytes as 64-bit words, each word mixed before it is folded in, so that no
// change of a word can cancel out within a lane.
void Fold(uint64_t& a, uint64_t& b, const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    a = Rotl(a ^ (w * 0x9e3779b97f4a7c15ull), 31) * 0x87c37b91114253d5ull;
    b = Rotl(b + (w * 0xc2b2ae3d27d4eb4full), 27) * 0x4cf5ad432745937full + a;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  a = Rotl(a ^ (tail * 0x9e3779b97f4a7c15ull), 31) * 0x87c37b91114253d5ull;
  b = Rotl(b + (tail * 0xc2b2ae3d27d4eb4full), 27) * 0x4cf5ad432745937full + a;
}

}  // namespace

PictureDigest DigestPicture(const machine::Refresh& r) {
  uint64_t a = 0x243f6a8885a308d3ull ^ static_cast<uint64_t>(r.mode);
  uint64_t b = 0x13198a2e03707344ull;
  Fold(a, b, r.dac, machine::kDacSize);
  Fold(a, b, r.vram, machine::kPageSize);
  return {Mix(a), Mix(b ^ Mix(a))};
}

PictureDigest DigestIndices(const machine::Refresh& r) {
  static const std::vector<uint8_t> black(machine::kPageSize, 0);
  uint64_t a = 0x452821e638d01377ull;
  uint64_t b = 0xbe5466cf34e90c6cull;
  Fold(a, b, r.mode == machine::VideoMode::Mode13h ? r.vram : black.data(), machine::kPageSize);
  return {Mix(a), Mix(b ^ Mix(a))};
}

EncodedFrames::Bytes EncodedFrames::find(const PictureDigest& digest) {
  std::lock_guard lock(mutex_);
  const auto it = by_digest_.find(digest);
  if (it == by_digest_.end()) return nullptr;
  used_.splice(used_.begin(), used_, it->second);
  return it->second->png;
}

void EncodedFrames::keep(const PictureDigest& digest, Bytes png) {
  if (png == nullptr || png->size() > max_bytes_) return;
  std::lock_guard lock(mutex_);
  if (by_digest_.count(digest) != 0) return;  // another worker encoded the same picture
  bytes_ += png->size();
  used_.push_front({digest, std::move(png)});
  by_digest_.emplace(digest, used_.begin());
  while (bytes_ > max_bytes_) {
    bytes_ -= used_.back().png->size();
    by_digest_.erase(used_.back().digest);
    used_.pop_back();
  }
}

}  // namespace sf::output
