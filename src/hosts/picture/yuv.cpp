// BT.709 conversion of the picture. See yuv.h.
#include "hosts/picture/yuv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "hosts/picture/dac.h"

namespace sf::picture {

// Does the colour arithmetic once per palette entry, so that a picture needs only table words,
// which yuvPlanes then splits and averages with integers. Both rely on one layout: Y in bits 0 to
// 7, Cb in 8 to 15, Cr in 16 to 23.
void yuvColours(const uint8_t* dac768, uint32_t* words) {
  for (int i = 0; i < 256; ++i) {
    const double r = widenDacComponent(dac768[3 * i]) / 255.0;
    const double g = widenDacComponent(dac768[3 * i + 1]) / 255.0;
    const double b = widenDacComponent(dac768[3 * i + 2]) / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const auto byte = [](double v) {
      return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    // Limited range: black gives 16 and white 235.
    const uint32_t Y = byte(16 + 219 * y);
    // 1.8556 is 2 x (1 - 0.0722), which scales b - y to within half of one either way: pure blue
    // gives 128 + 112 = 240.
    const uint32_t Cb = byte(128 + 224 * (b - y) / 1.8556);
    const uint32_t Cr = byte(128 + 224 * (r - y) / 1.5748);
    words[i] = 0xFF000000u | (Cr << 16) | (Cb << 8) | Y;
  }
}

void yuvPlanes(const uint32_t* words, int w, int h, uint8_t* out) {
  uint8_t* y_plane = out;
  // The planes lie end to end: for 4 x 2, Cb starts at byte 8 and Cr at 10.
  uint8_t* cb_plane = out + static_cast<size_t>(w) * h;
  uint8_t* cr_plane = cb_plane + static_cast<size_t>(w / 2) * (h / 2);
  // Each pass reads two rows and two columns at a time, so odd sides would run past the words.
  for (int row = 0; row < h; row += 2) {
    const uint32_t* a = words + static_cast<size_t>(row) * w;
    const uint32_t* b = a + w;
    uint8_t* ya = y_plane + static_cast<size_t>(row) * w;
    uint8_t* yb = ya + w;
    uint8_t* cb = cb_plane + static_cast<size_t>(row / 2) * (w / 2);
    uint8_t* cr = cr_plane + static_cast<size_t>(row / 2) * (w / 2);
    for (int x = 0; x < w; x += 2) {
      const uint32_t p = a[x], q = a[x + 1], s = b[x], t = b[x + 1];
      ya[x] = static_cast<uint8_t>(p), ya[x + 1] = static_cast<uint8_t>(q);
      yb[x] = static_cast<uint8_t>(s), yb[x + 1] = static_cast<uint8_t>(t);
      // Adding 2 before the shift rounds halves up: 10, 10, 11, 11 gives 11.
      cb[x / 2] = static_cast<uint8_t>(
          (((p >> 8) & 255) + ((q >> 8) & 255) + ((s >> 8) & 255) + ((t >> 8) & 255) + 2) >> 2);
      cr[x / 2] = static_cast<uint8_t>(
          (((p >> 16) & 255) + ((q >> 16) & 255) + ((s >> 16) & 255) + ((t >> 16) & 255) + 2) >> 2);
    }
  }
}

}  // namespace sf::picture
