// Seamless fractal maps.
#include "fractal.h"

#include <algorithm>

#include "asset_error.h"

namespace sf::assets {

// Builds wrapping random maps from integers, smooths them and scales them to bytes. MakeNebulaMaps
// shows the whole path twice: DiamondSquare fills a map, BlurWrap softens it in place and
// StretchToBytes converts it. Neighbours past an edge wrap through the mask in WrapMap::at, which
// is why size must be a power of two. Both maps draw from one generator, so the order of its draws
// is part of the result.
WrapMap DiamondSquare(int size, int cell, int32_t amplitude, int roughness, Prng& rng) {
  if (size < 2 || (size & (size - 1)) != 0 || cell < 2 || cell > size || (cell & (cell - 1)) != 0)
    throw AssetError("a fractal map's size or cell is not a power of two");
  WrapMap m(size);
  for (int y = 0; y < size; y += cell)
    for (int x = 0; x < size; x += cell) m.at(x, y) = rng.range(-amplitude, amplitude);
  // The first displaced level is already reduced once. The product is formed in 32 bits before the
  // division: with amplitude 1 << 20, a roughness of 2047 still fits and 2048 overflows.
  int32_t amp = amplitude * roughness / 1000;
  for (int step = cell; step >= 2; step /= 2) {
    const int half = step / 2;
    // Diamond: the centre of every square from its four corners.
    for (int y = 0; y < size; y += step)
      for (int x = 0; x < size; x += step) {
        const int32_t sum =
            m.at(x, y) + m.at(x + step, y) + m.at(x, y + step) + m.at(x + step, y + step);
        m.at(x + half, y + half) = sum / 4 + rng.range(-amp, amp);
      }
    // Square: the middle of every edge from its two ends and the two centres beside it.
    for (int y = 0; y < size; y += half)
      for (int x = ((y / half) % 2 == 0) ? half : 0; x < size; x += step) {
        // With step 4, row 0 visits x = 2, 6 and so on, row 2 visits x = 0, 4 and so on; at x = 0
        // the left neighbour wraps to size - 2.
        const int32_t sum =
            m.at(x - half, y) + m.at(x + half, y) + m.at(x, y - half) + m.at(x, y + half);
        m.at(x, y) = sum / 4 + rng.range(-amp, amp);
      }
    amp = amp * roughness / 1000;
  }
  return m;
}

void BlurWrap(WrapMap& map, int radius, int passes) {
  const int n = map.size;
  const int width = 2 * radius + 1;
  std::vector<int32_t> line(static_cast<std::size_t>(n));
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        int64_t s = 0;
        for (int d = -radius; d <= radius; ++d) s += map.at(x + d, y);
        // Results wait in line until the row is done, because later sums still need the unblurred
        // values.
        line[static_cast<std::size_t>(x)] = static_cast<int32_t>(s / width);
      }
      for (int x = 0; x < n; ++x) map.at(x, y) = line[static_cast<std::size_t>(x)];
    }
    for (int x = 0; x < n; ++x) {
      for (int y = 0; y < n; ++y) {
        int64_t s = 0;
        for (int d = -radius; d <= radius; ++d) s += map.at(x, y + d);
        line[static_cast<std::size_t>(y)] = static_cast<int32_t>(s / width);
      }
      for (int y = 0; y < n; ++y) map.at(x, y) = line[static_cast<std::size_t>(y)];
    }
  }
}

std::vector<uint8_t> StretchToBytes(const WrapMap& map, int lo, int hi) {
  const auto [mn, mx] = std::minmax_element(map.v.begin(), map.v.end());
  const int64_t low = *mn, range = std::max<int64_t>(*mx - *mn, 1);
  std::vector<uint8_t> out(map.v.size());
  // Doubling both sides rounds to nearest: for lo 2, hi 255, range 1000 and offset 500, 254000 /
  // 2000 = 127, giving 129. A flat map has range 1 and becomes lo throughout.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(lo + ((map.v[i] - low) * (hi - lo) * 2 + range) / (2 * range));
  return out;
}

NebulaMaps MakeNebulaMaps(uint32_t seed, int cloud_roughness, int cloud_passes,
                          int tint_roughness) {
  Prng rng(seed);
  WrapMap cloud = DiamondSquare(512, 128, 1 << 20, cloud_roughness, rng);
  BlurWrap(cloud, 1, cloud_passes);
  WrapMap tint = DiamondSquare(512, 256, 1 << 20, tint_roughness, rng);
  BlurWrap(tint, 2, 2);
  return {StretchToBytes(cloud, 0, 255), StretchToBytes(tint, 0, 255)};
}

}  // namespace sf::assets
