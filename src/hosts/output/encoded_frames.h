// The compressed pixels (the IDAT chunks) of pictures the --frames output encoded lately, found
// again by a digest, so that a picture the show draws again (a still scene, a loop that comes
// round, a page faded through its palette) is compressed once: a palette file's pixels depend
// only on the page's indices, an RGB file's on the whole picture, never on the number of
// workers.
//
// Pixels are known by a 128-bit digest of what they depend on rather than by a copy of it
// (64 kB a page): two different pages of a run sharing a digest is not a chance worth counting
// (about n * n / 2^129 for n pages). What is kept is bounded by kEncodedFrameBytes; the chunks
// used longest ago go first.
//
// Thread rules: any thread; every call takes the cache's own lock, never held while encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"

namespace sf::output {

// The bytes kept at most: enough for every page the whole show draws again (the longest gap,
// about 4,000 refreshes, holds some 28 MB of palette files), little beside the run's own
// memory.
inline constexpr size_t kEncodedFrameBytes = 32u << 20;

struct PictureDigest {
  uint64_t a = 0, b = 0;
  bool operator==(const PictureDigest&) const = default;
};

// The digest of the whole picture: its mode, DAC and video memory.
PictureDigest DigestPicture(const machine::Refresh& r);
// The digest of the page's palette indices alone, as a palette file holds them (a black page in
// text mode): a palette that changes over a page that does not keeps it.
PictureDigest DigestIndices(const machine::Refresh& r);

class EncodedFrames {
 public:
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

  explicit EncodedFrames(size_t max_bytes = kEncodedFrameBytes) : max_bytes_(max_bytes) {}

  // The bytes kept for `digest`, if any; they become the most recently used.
  Bytes find(const PictureDigest& digest);
  // Keeps `png` as the bytes for `digest`, dropping the least recently used beyond the bound.
  void keep(const PictureDigest& digest, Bytes png);

  size_t bytes() const { return bytes_; }

 private:
  struct DigestHash {
    size_t operator()(const PictureDigest& d) const { return static_cast<size_t>(d.a); }
  };
  struct Entry {
    PictureDigest digest;
    Bytes png;
  };
  const size_t max_bytes_;
  std::mutex mutex_;
  std::list<Entry> used_;  // most recently used first
  std::unordered_map<PictureDigest, std::list<Entry>::iterator, DigestHash> by_digest_;
  size_t bytes_ = 0;
};

}  // namespace sf::output
