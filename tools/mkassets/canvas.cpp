// The integer RGB canvas, its shared painting helpers and its mapping onto a palette.
#include "canvas.h"

#include <algorithm>

namespace sf::assets {

void Canvas::add(int x, int y, Rgb c, int amount) {
  // at() does no range check, so this test is what lets PaintSpikes run its arms off the edge.
  if (x < 0 || y < 0 || x >= kCanvasWidth || y >= kCanvasHeight) return;
  Rgb& p = at(x, y);
  p.r += c.r * amount / 1024;
  p.g += c.g * amount / 1024;
  p.b += c.b * amount / 1024;
}

// Division truncates towards zero: from 100 towards 200 an amount of 256 gives 125, but a
// difference of 3 moves nothing.
void Canvas::blend(int x, int y, Rgb c, int amount) {
  if (x < 0 || y < 0 || x >= kCanvasWidth || y >= kCanvasHeight) return;
  Rgb& p = at(x, y);
  p.r += (c.r - p.r) * amount / 1024;
  p.g += (c.g - p.g) * amount / 1024;
  p.b += (c.b - p.b) * amount / 1024;
}

Rgb Mix(Rgb a, Rgb b, int t) {
  return {a.r + (b.r - a.r) * t / 1024, a.g + (b.g - a.g) * t / 1024, a.b + (b.b - a.b) * t / 1024};
}

void PaintStarField(Canvas& c, Prng& rng, int count, Rgb warm) {
  for (int i = 0; i < count; ++i) {
    // The draws come in a fixed order, x, y, brightness, hue; changing it changes the picture.
    const int x = rng.range(0, kCanvasWidth - 1), y = rng.range(0, kCanvasHeight - 1);
    const int r = rng.range(0, 1023);
    // An r of 512 gives 256, 128, then 28, so 58; 1023 gives 254. Times 4 this fits add's 1024
    // scale.
    const int bright = 30 + r * r / 1024 * r / 1024 * 225 / 1024;  // mostly dim: cubed
    const int hue = rng.range(0, 2);
    const Rgb tone = hue == 0 ? Rgb{255, 255, 255} : hue == 1 ? Rgb{190, 210, 255} : warm;
    c.add(x, y, tone, bright * 4);
  }
}

void PaintSpikes(Canvas& c, int x, int y, int len, int peak, Rgb tone) {
  c.add(x, y, tone, 1024);
  for (int k = 1; k <= len; ++k) {
    // With len 3 and peak 800 the arms get 600, 400 and 200, so the fade would reach zero one
    // pixel past the tip.
    const int a = peak * (len + 1 - k) / (len + 1);
    c.add(x + k, y, tone, a);
    c.add(x - k, y, tone, a);
    c.add(x, y + k, tone, a);
    c.add(x, y - k, tone, a);
  }
}

std::vector<int> AllEntries() {
  std::vector<int> e(256);
  for (int i = 0; i < 256; ++i) e[static_cast<std::size_t>(i)] = i;
  return e;
}

int NearestEntry(const PaletteBlock& pal, const std::vector<int>& entries, int r, int g, int b) {
  // entries must hold at least one index.
  int best = entries.front();
  long best_d = -1;
  for (int i : entries) {
    const long dr = r - pal[i * 3], dg = g - pal[i * 3 + 1], db = b - pal[i * 3 + 2];
    const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

std::vector<uint8_t> Quantise(const Canvas& c, const PaletteBlock& pal,
                              const std::vector<int>& entries) {
  constexpr int kW = kCanvasWidth, kH = kCanvasHeight;
  // Two rows of errors in sixteenths, with a spare cell at each end: pixel x uses cell x + 1, so
  // edge pixels need no test.
  std::vector<int> err(static_cast<std::size_t>(kW + 2) * 2 * 3, 0);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    int* cur = &err[static_cast<std::size_t>(y % 2) * (kW + 2) * 3];
    int* nxt = &err[static_cast<std::size_t>((y + 1) % 2) * (kW + 2) * 3];
    // This buffer was the previous row's cur, so its spent errors must go before new ones are
    // added.
    std::fill(nxt, nxt + (kW + 2) * 3, 0);
    for (int x = 0; x < kW; ++x) {
      const Rgb& p = c.at(x, y);
      int want[3] = {p.r, p.g, p.b};
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(want[k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
      const int i = NearestEntry(pal, entries, want[0], want[1], want[2]);
      out[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(i);
      for (int k = 0; k < 3; ++k) {
        // A difference of 16 sends 112 right and 48, 80 and 16 below, which read back as 7, 3, 5
        // and 1.
        const int e = want[k] - pal[i * 3 + k];
        cur[(x + 2) * 3 + k] += e * 7;
        nxt[x * 3 + k] += e * 3;
        nxt[(x + 1) * 3 + k] += e * 5;
        nxt[(x + 2) * 3 + k] += e;
      }
    }
  }
  return out;
}

}  // namespace sf::assets
