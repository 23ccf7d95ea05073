// Lettering on the integer RGB canvas.
#include "lettering.h"

#include <algorithm>

namespace sf::assets {

// Text is painted from a coverage map in stacked layers, back to front, using integer arithmetic.
// For the name, Dilate thickens the ink, Halo blurs one thickened copy into a glow, another copy
// becomes the outline, and Chrome gives each letter row its colour. Dilate takes the maximum over
// a disc and reads beyond the map's edges, so it relies on at() accepting such coordinates.
Coverage Dilate(const Coverage& in, int radius) {
  Coverage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      uint8_t m = 0;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
          if (dx * dx + dy * dy <= radius * radius + 1) m = std::max(m, in.at(x + dx, y + dy));
      out.ref(x, y) = m;
    }
  return out;
}

std::vector<int> Halo(const Coverage& in, int border, int radius, int passes) {
  const int w = in.width + 2 * border, h = in.height + 2 * border;
  std::vector<int> a(static_cast<std::size_t>(w) * h, 0), b(a.size());
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      a[static_cast<std::size_t>(y + border) * w + x + border] = in.at(x, y);
  // Rows are blurred from a into b, then columns back into a, so a holds the result after any
  // number of passes. Each pass spreads ink by up to radius pixels: radius 10 over 3 passes needs
  // a border of 30.
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int d = -radius; d <= radius; ++d)
          s += x + d >= 0 && x + d < w ? a[static_cast<std::size_t>(y) * w + x + d] : 0;
        b[static_cast<std::size_t>(y) * w + x] = s / (2 * radius + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int d = -radius; d <= radius; ++d)
          s += y + d >= 0 && y + d < h ? b[static_cast<std::size_t>(y + d) * w + x] : 0;
        a[static_cast<std::size_t>(y) * w + x] = s / (2 * radius + 1);
      }
  }
  return a;
}

Rgb Chrome(int t) {
  if (t < 470) return Mix({70, 110, 200}, {250, 252, 255}, t * 1024 / 470);
  if (t < 540) return Mix({250, 252, 255}, {40, 30, 70}, (t - 470) * 1024 / 70);
  // The colour jumps at 540 from dark violet to brown instead of blending, which draws a hard
  // horizon across the letters.
  if (t < 760) return Mix({90, 50, 20}, {230, 160, 60}, (t - 540) * 1024 / 220);
  return Mix({230, 160, 60}, {255, 245, 200}, std::min(1024, (t - 760) * 1024 / 264));
}

void PaintChromeName(Canvas& c, const TextImage& set, int top, int border, int glow_radius,
                     int outline_radius) {
  const Coverage& ink = set.ink;
  const int left = (kCanvasWidth - ink.width) / 2;
  const std::vector<int> halo = Halo(Dilate(ink, 2), border, glow_radius, 3);
  const int hw = ink.width + 2 * border;
  for (int y = 0; y < ink.height + 2 * border; ++y)
    for (int x = 0; x < hw; ++x)
      c.add(left - border + x, top - border + y, {90, 110, 255},
            halo[static_cast<std::size_t>(y) * hw + x] * 3);
  const Coverage outline = Dilate(ink, outline_radius);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      c.blend(left + x, top + y, {6, 4, 22}, outline.at(x, y) * 4);
  for (int y = 0; y < ink.height; ++y) {
    // Row baseline - 1 maps to 1024 and lower rows are clamped there, so descenders keep the last
    // colour. With baseline 101, row 50 gives 512. The inner max prevents division by zero.
    const Rgb metal = Chrome(std::min(1024, y * 1024 / std::max(set.baseline - 1, 1)));
    for (int x = 0; x < ink.width; ++x) c.blend(left + x, top + y, metal, ink.at(x, y) * 4);
  }
}

void PaintShadowedText(Canvas& c, const TextImage& set, int left, int top, Rgb colour, Rgb shadow) {
  // The shadow is laid first and weighs less: full coverage 255 gives 765 here against 1020 for
  // the letters.
  for (int y = 0; y < set.ink.height; ++y)
    for (int x = 0; x < set.ink.width; ++x)
      c.blend(left + x + 1, top + y + 1, shadow, set.ink.at(x, y) * 3);
  for (int y = 0; y < set.ink.height; ++y)
    for (int x = 0; x < set.ink.width; ++x)
      c.blend(left + x, top + y, colour, set.ink.at(x, y) * 4);
}

}  // namespace sf::assets
