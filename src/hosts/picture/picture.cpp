// Frame conversion and picture layout. See picture.h.
#include "hosts/picture/picture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "machine/machine.h"

namespace sf::picture {

using namespace sf::machine;  // a host is written against the machine's types

PictureLayout layoutPicture(int output_w, int output_h, int max_texture_w, int max_texture_h) {
  PictureLayout l;
  if (output_w <= 0 || output_h <= 0) return l;
  // The largest 4:3 rectangle that fits, rounded to whole pixels.
  if (static_cast<int64_t>(output_w) * 3 <= static_cast<int64_t>(output_h) * 4) {
    l.w = output_w;
    l.h = static_cast<int>((static_cast<int64_t>(output_w) * 3 + 2) / 4);
  } else {
    l.h = output_h;
    l.w = static_cast<int>((static_cast<int64_t>(output_h) * 4 + 1) / 3);
  }
  l.w = std::max(1, std::min(l.w, output_w));
  l.h = std::max(1, std::min(l.h, output_h));
  l.x = (output_w - l.w) / 2;
  l.y = (output_h - l.h) / 2;
  // Enlarge to at least the rectangle, so the filter stage only ever reduces.
  l.factor_x = (l.w + kScreenWidth - 1) / kScreenWidth;
  l.factor_y = (l.h + kScreenHeight - 1) / kScreenHeight;
  if (max_texture_w > 0)
    l.factor_x = std::min(l.factor_x, std::max(1, max_texture_w / kScreenWidth));
  if (max_texture_h > 0)
    l.factor_y = std::min(l.factor_y, std::max(1, max_texture_h / kScreenHeight));
  l.exact = l.w == kScreenWidth * l.factor_x && l.h == kScreenHeight * l.factor_y;
  return l;
}

int defaultWindowScale(int usable_w, int usable_h) {
  return std::max(1, std::min(usable_w / kScaleUnitWidth, usable_h / kScaleUnitHeight));
}

void expandDac(const uint8_t* dac768, uint32_t* argb256) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = widenDacComponent(dac768[3 * i]);
    const uint32_t g = widenDacComponent(dac768[3 * i + 1]);
    const uint32_t b = widenDacComponent(dac768[3 * i + 2]);
    argb256[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

void convertFrame(const uint8_t* vram, const uint8_t* dac768, uint32_t* argb, int pitch) {
  uint32_t colours[256];
  expandDac(dac768, colours);
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* src = vram + y * kScreenWidth;
    uint32_t* dst = argb + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < kScreenWidth; ++x) dst[x] = colours[src[x]];
  }
}

namespace {

// The taps of `out` output pixels sampling a picture of `in` pixels enlarged `factor` times,
// the way linear texture sampling reaches the enlarged texels.
void makeTaps(int out, int in, int factor, std::vector<SharpScaler::Tap>& taps) {
  const int enlarged = in * factor;
  taps.resize(out);
  for (int o = 0; o < out; ++o) {
    const double e = std::clamp((o + 0.5) * enlarged / out - 0.5, 0.0, enlarged - 1.0);
    const int t = static_cast<int>(e);
    SharpScaler::Tap& tap = taps[o];
    tap.first = static_cast<uint16_t>(t / factor);
    tap.second = static_cast<uint16_t>(std::min(t + 1, enlarged - 1) / factor);
    tap.weight = tap.first == tap.second ? 0 : static_cast<uint16_t>(std::lround((e - t) * 256));
  }
}

// a and b mixed, b weighing w / 256.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// Two rows of `n` words mixed byte by byte, as mix() does; written on bytes in 16 bits so that
// the compiler turns it into vector code.
void mixRows(const uint32_t* a, const uint32_t* b, uint32_t* d, int n, uint32_t w) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  auto* pd = reinterpret_cast<uint8_t*>(d);
  const uint16_t wb = static_cast<uint16_t>(w), wa = static_cast<uint16_t>(256 - w);
  for (int i = 0; i < n * 4; ++i) pd[i] = static_cast<uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
}

}  // namespace

void SharpScaler::configure(int w, int h, int factor_x, int factor_y) {
  if (w == w_ && h == h_ && factor_x == factor_x_ && factor_y == factor_y_) return;
  factor_x_ = factor_x;
  factor_y_ = factor_y;
  w_ = std::max(0, w);
  h_ = std::max(0, h);
  makeTaps(w_, kScreenWidth, std::max(1, factor_x), columns_);
  makeTaps(h_, kScreenHeight, std::max(1, factor_y), rows_);
  column_first_.resize(w_);
  mixed_columns_.clear();
  for (int x = 0; x < w_; ++x) {
    column_first_[x] = columns_[x].first;
    if (columns_[x].weight != 0) mixed_columns_.push_back(static_cast<uint16_t>(x));
  }
  row_buffers_.assign(static_cast<size_t>(w_) * 2, 0);
}

std::pair<int, int> SharpScaler::scaleRows(const uint32_t* src, uint32_t* dst, int pitch, int first,
                                           int last) {
  if (w_ == 0 || h_ == 0) return {0, 0};
  first = std::max(first, 0);
  last = std::min(last, kScreenHeight - 1);
  if (first > last) return {0, 0};
  // The output rows reaching the source rows: the taps only go down the picture.
  int out_begin = 0;
  while (out_begin < h_ && rows_[out_begin].second < first) ++out_begin;
  int out_end = out_begin;
  while (out_end < h_ && rows_[out_end].first <= last) ++out_end;
  if (out_begin == out_end) return {0, 0};
  // The output rows and their taps go down the picture: each source row they take is widened
  // once, into one of two row buffers (a row and the next, for the rows that mix two), and
  // copied from there, still in the first-level cache, to every output row that takes it.
  int held[2] = {-1, -1};
  const auto widened = [&](int y) {
    uint32_t* d = row_buffers_.data() + static_cast<size_t>(y & 1) * w_;
    if (held[y & 1] == y) return d;
    held[y & 1] = y;
    const uint32_t* s = src + y * kScreenWidth;
    const uint16_t* column = column_first_.data();
    for (int x = 0; x < w_; ++x) d[x] = s[column[x]];
    for (const uint16_t x : mixed_columns_) {
      const Tap& t = columns_[x];
      d[x] = mix(s[t.first], s[t.second], t.weight);
    }
    return d;
  };
  for (int y = out_begin; y < out_end; ++y) {
    const Tap& t = rows_[y];
    const uint32_t* a = widened(t.first);
    uint32_t* d = dst + static_cast<std::ptrdiff_t>(y) * pitch;
    if (t.weight == 0) {
      std::memcpy(d, a, static_cast<size_t>(w_) * 4);
      continue;
    }
    mixRows(a, widened(t.second), d, w_, t.weight);
  }
  return {out_begin, out_end};
}

}  // namespace sf::picture
