// The title family: "starfold.pcx", the picture shown between the intro and the tunnel.
//
// A night sky with a violet nebula and stars over the rim of a planet, dawn breaking behind
// it, and the show's name in chrome letters with a soft glow. The picture is composed in
// 8-bit RGB, then mapped with error diffusion onto a palette of five ramps (space, air,
// chrome, gold, starlight). Only integers and basic double arithmetic are used.
#include <algorithm>
#include <cmath>
#include <string>

#include "display/pcx_writer.h"
#include "fonts.h"
#include "fractal.h"
#include "prng.h"
#include "ramps.h"
#include "registry.h"

namespace sf::assets {

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

// The planet: a large disc whose top edge crosses the picture's lower part.
constexpr int kPlanetX = 160;
constexpr int kPlanetY = 520;
constexpr int kPlanetR = 372;  // top of the rim at row 148

// An RGB picture, components 0..255 (kept wider while composing and clamped at the end).
struct Canvas {
  std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(kW) * kH);
  Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * kW + x]; }
  // Adds colour c scaled by amount / 1024.
  void add(int x, int y, Rgb c, int amount) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    Rgb& p = at(x, y);
    p.r += c.r * amount / 1024;
    p.g += c.g * amount / 1024;
    p.b += c.b * amount / 1024;
  }
  // Blends towards colour c by amount / 1024.
  void blend(int x, int y, Rgb c, int amount) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    Rgb& p = at(x, y);
    p.r += (c.r - p.r) * amount / 1024;
    p.g += (c.g - p.g) * amount / 1024;
    p.b += (c.b - p.b) * amount / 1024;
  }
};

Rgb Mix(Rgb a, Rgb b, int t /* 0..1024 */) {
  return {a.r + (b.r - a.r) * t / 1024, a.g + (b.g - a.g) * t / 1024, a.b + (b.b - a.b) * t / 1024};
}

// Distance from the planet's centre, in pixels (double, rounded only through basic operations).
double PlanetDistance(int x, int y) {
  const double dx = x - kPlanetX, dy = y - kPlanetY;
  return std::sqrt(dx * dx + dy * dy);
}

void PaintSky(Canvas& c) {
  Prng rng(0x7A11E5u);
  WrapMap cloud = DiamondSquare(512, 128, 1 << 20, 620, rng);
  BlurWrap(cloud, 1, 1);
  const std::vector<uint8_t> density = StretchToBytes(cloud, 0, 255);
  WrapMap tint_map = DiamondSquare(512, 256, 1 << 20, 500, rng);
  BlurWrap(tint_map, 2, 2);
  const std::vector<uint8_t> tint = StretchToBytes(tint_map, 0, 255);

  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Deep blue overhead, violet towards the horizon.
      const int t = y * 1024 / kH;
      Rgb sky = Mix({1, 1, 10}, {28, 8, 52}, t * t / 1024);
      // The nebula: a band across the sky, thicker on the left, coloured blue to magenta.
      const std::size_t m = static_cast<std::size_t>(y + 40) * 512 + (x + 100);
      const int band = 1024 - std::min(1024, std::abs(y - 10 - x * 2 / 7) * 1024 / 80);
      int d = std::max(0, density[m] - 70) * 1024 / 185;  // 0..1024
      d = d * d / 1024 * band / 1024 * 2;
      const Rgb neb = Mix({30, 50, 170}, {190, 40, 140}, tint[m] * 4);
      sky.r += neb.r * d / 1024;
      sky.g += neb.g * d / 1024;
      sky.b += neb.b * d / 1024;
      c.at(x, y) = sky;
    }
}

// Small stars everywhere, a few bright ones with four spikes.
void PaintStars(Canvas& c) {
  Prng rng(0x57A125u);
  for (int i = 0; i < 900; ++i) {
    const int x = rng.range(0, kW - 1), y = rng.range(0, kH - 1);
    const int r = rng.range(0, 1023);
    const int r3 = r * r / 1024 * r / 1024;
    const int bright = 30 + r3 * 225 / 1024;
    const int hue = rng.range(0, 2);
    const Rgb tone = hue == 0 ? Rgb{255, 255, 255} : hue == 1 ? Rgb{190, 210, 255} : Rgb{255, 230, 190};
    c.add(x, y, tone, bright * 4);
  }
  for (int i = 0; i < 14; ++i) {
    const int x = rng.range(8, kW - 9), y = rng.range(4, 135);
    const int len = rng.range(3, i < 4 ? 11 : 6);
    const Rgb tone{210, 225, 255};
    c.add(x, y, tone, 1024);
    for (int k = 1; k <= len; ++k) {
      const int a = 700 * (len + 1 - k) / (len + 1);
      c.add(x + k, y, tone, a);
      c.add(x - k, y, tone, a);
      c.add(x, y + k, tone, a);
      c.add(x, y - k, tone, a);
    }
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) c.add(x + dx, y + dy, tone, 260);
  }
}

// The planet's night side, its lit rim and the dawn glow rising from behind it.
void PaintPlanet(Canvas& c) {
  Prng rng(0x9A4E7u);
  WrapMap land_map = DiamondSquare(256, 32, 1 << 20, 580, rng);
  BlurWrap(land_map, 1, 1);
  const std::vector<uint8_t> land = StretchToBytes(land_map, 0, 255);
  const int rim_top = kPlanetY - kPlanetR;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double dist = PlanetDistance(x, y);
      const double edge = dist - kPlanetR;  // < 0 inside
      // Closeness to the point where dawn breaks (the top of the rim).
      const int dx = x - kPlanetX, dy = y - rim_top;
      const int sun = std::max(0, 1024 - (dx * dx / 12 + dy * dy) * 1024 / 5200);
      if (edge < 0) {
        // Surface: dark, banded by the land map, lit faintly near the rim.
        const int depth = static_cast<int>(-edge);
        const int u = (x * 256 / kW + depth / 3) & 255;
        const int v = (depth * 4) & 255;
        const int l = land[static_cast<std::size_t>(v) * 256 + u];
        Rgb ground = Mix({2, 4, 12}, {14, 26, 48}, l * 4);
        const int rimlight = std::max(0, 1024 - depth * 1024 / 18);
        ground = Mix(ground, {40, 120, 170}, rimlight * rimlight / 1024 * 3 / 4);
        ground = Mix(ground, {255, 190, 120}, sun * rimlight / 1024 * rimlight / 1024 * sun / 1024 * 3 / 4);
        // The edge pixel itself, anti-aliased.
        if (edge > -1.0) {
          const int a = static_cast<int>((edge + 1.0) * 1024.0);
          ground = Mix(ground, {160, 230, 255}, 1024 - a / 2);
        }
        c.at(x, y) = ground;
      } else {
        // Air above the rim: a thin bright line fading into a wide blue haze, gold at dawn.
        const double h = edge;
        const int haze = static_cast<int>(1024.0 / (1.0 + h / 5.0) / (1.0 + h / 5.0));
        const int line = static_cast<int>(1024.0 / (1.0 + h * h));
        c.add(x, y, {60, 150, 255}, haze * 3 / 4);
        c.add(x, y, {210, 245, 255}, line);
        c.add(x, y, {255, 160, 70}, sun * haze / 1024);
        c.add(x, y, {255, 220, 160}, sun * sun / 1024 * line / 1024);
      }
    }
  // A wide soft dawn over the horizon.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (PlanetDistance(x, y) < kPlanetR) continue;
      const int dx = x - kPlanetX, dy = y - rim_top;
      const int glow = std::max(0, 1024 - (dx * dx / 8 + dy * dy * 3) * 1024 / 60000);
      c.add(x, y, {150, 60, 110}, glow * glow / 1024 / 3);
    }
}

// Grows coverage by radius pixels (a square max filter).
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

// Box blur of a coverage image into a wider frame (border pixels on each side).
std::vector<int> Halo(const Coverage& in, int border, int radius, int passes) {
  const int w = in.width + 2 * border, h = in.height + 2 * border;
  std::vector<int> a(static_cast<std::size_t>(w) * h, 0), b(a.size());
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) a[static_cast<std::size_t>(y + border) * w + x + border] = in.at(x, y);
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int d = -radius; d <= radius; ++d) s += x + d >= 0 && x + d < w ? a[static_cast<std::size_t>(y) * w + x + d] : 0;
        b[static_cast<std::size_t>(y) * w + x] = s / (2 * radius + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int d = -radius; d <= radius; ++d) s += y + d >= 0 && y + d < h ? b[static_cast<std::size_t>(y + d) * w + x] : 0;
        a[static_cast<std::size_t>(y) * w + x] = s / (2 * radius + 1);
      }
  }
  return a;
}

// The chrome of the name at a height fraction t (0 top of the capitals .. 1024 baseline).
Rgb Chrome(int t) {
  if (t < 470) return Mix({70, 110, 200}, {250, 252, 255}, t * 1024 / 470);
  if (t < 540) return Mix({250, 252, 255}, {40, 30, 70}, (t - 470) * 1024 / 70);
  if (t < 760) return Mix({90, 50, 20}, {230, 160, 60}, (t - 540) * 1024 / 220);
  return Mix({230, 160, 60}, {255, 245, 200}, std::min(1024, (t - 760) * 1024 / 264));
}

void PaintName(Canvas& c, FontLibrary& fonts) {
  const TextStyle style{"DejaVuSans-Bold.ttf", 46, 1000, 2};
  const TextImage set = RenderText(fonts, style, "STARFOLD");
  const Coverage& ink = set.ink;
  const int left = (kW - ink.width) / 2;
  const int top = 42;
  // Glow: a wide blue-violet halo under everything.
  const int border = 14;
  const std::vector<int> halo = Halo(Dilate(ink, 2), border, 5, 3);
  const int hw = ink.width + 2 * border;
  for (int y = 0; y < ink.height + 2 * border; ++y)
    for (int x = 0; x < hw; ++x) {
      const int g = halo[static_cast<std::size_t>(y) * hw + x];
      c.add(left - border + x, top - border + y, {90, 110, 255}, g * 3);
    }
  // Dark outline, then the chrome letters.
  const Coverage outline = Dilate(ink, 2);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      c.blend(left + x, top + y, {6, 4, 22}, outline.at(x, y) * 4);
  for (int y = 0; y < ink.height; ++y) {
    const Rgb metal = Chrome(std::min(1024, y * 1024 / std::max(set.baseline - 1, 1)));
    for (int x = 0; x < ink.width; ++x) c.blend(left + x, top + y, metal, ink.at(x, y) * 4);
  }
}

void PaintByline(Canvas& c, FontLibrary& fonts) {
  const TextStyle style{"DejaVuSans-Bold.ttf", 11, 1000, 2};
  const TextImage set = RenderText(fonts, style, "a Halcyone production");
  const int left = (kW - set.ink.width) / 2;
  const int top = 116;
  for (int y = 0; y < set.ink.height; ++y)
    for (int x = 0; x < set.ink.width; ++x) {
      c.blend(left + x + 1, top + y + 1, {0, 0, 8}, set.ink.at(x, y) * 3);
    }
  for (int y = 0; y < set.ink.height; ++y)
    for (int x = 0; x < set.ink.width; ++x)
      c.blend(left + x, top + y, {200, 190, 255}, set.ink.at(x, y) * 4);
}

// The palette: black, then ramps for space, air, chrome, gold and starlight (8-bit).
PaletteBlock TitlePalette() {
  PaletteBlock pal = BlackPalette();
  PutRamp(pal, 1, 72,
          {{0, {2, 2, 12}}, {160, {12, 8, 40}}, {330, {36, 14, 72}}, {520, {80, 30, 120}},
           {700, {150, 50, 150}}, {860, {210, 110, 180}}, {1000, {250, 200, 235}}});
  PutRamp(pal, 73, 56,
          {{0, {4, 8, 20}}, {200, {14, 30, 60}}, {450, {30, 90, 160}}, {700, {70, 170, 240}},
           {1000, {230, 250, 255}}});
  PutRamp(pal, 129, 56,
          {{0, {8, 6, 30}}, {250, {40, 60, 140}}, {550, {110, 150, 230}}, {1000, {255, 255, 255}}});
  PutRamp(pal, 185, 56,
          {{0, {30, 12, 6}}, {300, {120, 60, 20}}, {600, {230, 150, 60}}, {1000, {255, 245, 210}}});
  PutRamp(pal, 241, 15, {{0, {40, 40, 60}}, {500, {140, 140, 170}}, {1000, {255, 255, 255}}});
  return pal;
}

// Nearest palette entry by a weighted RGB distance.
int Nearest(const PaletteBlock& pal, int r, int g, int b) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 256; ++i) {
    const long dr = r - pal[i * 3], dg = g - pal[i * 3 + 1], db = b - pal[i * 3 + 2];
    const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// Floyd-Steinberg error diffusion onto the palette, in integers.
std::vector<uint8_t> Quantise(const Canvas& c, const PaletteBlock& pal) {
  std::vector<int> err(static_cast<std::size_t>(kW + 2) * 2 * 3, 0);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    int* cur = &err[static_cast<std::size_t>(y % 2) * (kW + 2) * 3];
    int* nxt = &err[static_cast<std::size_t>((y + 1) % 2) * (kW + 2) * 3];
    std::fill(nxt, nxt + (kW + 2) * 3, 0);
    for (int x = 0; x < kW; ++x) {
      const Rgb& p = c.px[static_cast<std::size_t>(y) * kW + x];
      int want[3] = {p.r, p.g, p.b};
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(want[k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
      const int i = Nearest(pal, want[0], want[1], want[2]);
      out[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(i);
      for (int k = 0; k < 3; ++k) {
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

}  // namespace

std::vector<uint8_t> MakeTitlePicture(BuildContext& context, const std::string&) {
  Canvas c;
  PaintSky(c);
  PaintStars(c);
  PaintPlanet(c);
  PaintName(c, context.fonts());
  PaintByline(c, context.fonts());
  const PaletteBlock pal = TitlePalette();
  const std::vector<uint8_t> pixels = Quantise(c, pal);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

}  // namespace sf::assets
