// The extent of a GDM module from its header and tables.
#include "music/gdm_extent.h"

#include <algorithm>

namespace sf::music {

namespace {

constexpr int64_t kHeaderBytes = 157;
constexpr int64_t kSampleHeaderBytes = 62;

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  bool has(int64_t at, int64_t n) const {
    return at >= 0 && n >= 0 && at + n <= static_cast<int64_t>(b_.size());
  }
  uint32_t u8(int64_t at) const { return b_[static_cast<size_t>(at)]; }
  uint32_t u16(int64_t at) const { return u8(at) | (u8(at + 1) << 8); }
  uint32_t u32(int64_t at) const { return u16(at) | (u16(at + 2) << 16); }

 private:
  const std::vector<uint8_t>& b_;
};

}  // namespace

int64_t GdmExtent(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[4] = {'G', 'D', 'M', 0xFE};
  // Cut inside the signature (or empty): a module that lost everything after it.
  if (bytes.size() < 4)
    return std::equal(bytes.begin(), bytes.end(), kSignature) ? kHeaderBytes : 0;
  if (!std::equal(kSignature, kSignature + 4, bytes.begin())) return 0;
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (size < kHeaderBytes) return kHeaderBytes;
  const Reader r(bytes);
  // The block [at, at + n) must lie inside the module.
  int64_t extent = kHeaderBytes;
  auto need = [&extent](int64_t at, int64_t n) {
    if (n > 0) extent = std::max(extent, at + n);
  };

  need(r.u32(118), r.u8(122) + 1);  // the order list
  const int64_t sample_heads = r.u32(128);
  const int64_t samples = r.u8(136) + 1;
  need(sample_heads, samples * kSampleHeaderBytes);
  if (r.has(sample_heads, samples * kSampleHeaderBytes)) {
    int64_t data = 0;
    for (int64_t i = 0; i < samples; ++i) data += r.u32(sample_heads + i * kSampleHeaderBytes + 45);
    need(r.u32(132), data);
  }
  int64_t at = r.u32(123);
  for (int64_t p = 0, patterns = r.u8(127) + 1; p < patterns; ++p) {
    if (!r.has(at, 2)) {
      need(at, 2);
      break;
    }
    const int64_t length = std::max<int64_t>(r.u16(at), 2);
    need(at, length);
    at += length;
  }
  need(r.u32(137), r.u32(141));  // message text
  need(r.u32(145), r.u16(149));  // scrolly script
  need(r.u32(151), r.u16(155));  // text graphic
  return extent;
}

}  // namespace sf::music
