// The phong scenes' pictures ("backgr2.pcx", "vesperal.pcx") and intensity tables
// ("backgr.it", "vesperal.it").
//
// Pictures are painted in RGB (doubles, 0..255 per component) and mapped with error diffusion
// onto a palette of four ramps. Only basic arithmetic and square roots are used, and the
// random numbers come from the generator's own Prng, so every build gives the same bytes.
#include "scene_pictures.h"

#include <algorithm>
#include <cmath>

#include "asset_error.h"
#include "display/pcx_writer.h"
#include "fractal.h"
#include "prng.h"
#include "ramps.h"

namespace sf::assets {

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

struct Colour {
  double r = 0, g = 0, b = 0;
};
Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour Scale(Colour a, double s) { return {a.r * s, a.g * s, a.b * s}; }

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double Smooth(double e0, double e1, double v) {
  const double t = Clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A colour along keys (t ascending, the first at 0 and the last at 1).
struct GradientKey {
  double t;
  Colour c;
};
Colour Gradient(const std::vector<GradientKey>& keys, double t) {
  if (t <= keys.front().t) return keys.front().c;
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].t)
      return Mix(keys[i - 1].c, keys[i].c, (t - keys[i - 1].t) / (keys[i].t - keys[i - 1].t));
  return keys.back().c;
}

// The picture being painted.
struct Canvas {
  std::vector<Colour> px = std::vector<Colour>(static_cast<std::size_t>(kW) * kH);
  Colour& at(int x, int y) { return px[static_cast<std::size_t>(y) * kW + x]; }
  void blend(int x, int y, Colour c, double a) {
    if (x < 0 || y < 0 || x >= kW || y >= kH || a <= 0) return;
    at(x, y) = Mix(at(x, y), c, std::min(a, 1.0));
  }
  void add(int x, int y, Colour c, double a) {
    if (x < 0 || y < 0 || x >= kW || y >= kH || a <= 0) return;
    Colour& p = at(x, y);
    p = {p.r + c.r * a, p.g + c.g * a, p.b + c.b * a};
  }
};

// A palette of four 64-entry ramps from keys at 0, 1/3, 2/3 and 1 of each ramp (8-bit).
PaletteBlock FourRamps(const Rgb (&ramps)[4][4]) {
  PaletteBlock pal = BlackPalette();
  for (int k = 0; k < 4; ++k)
    PutRamp(pal, k * 64, 64,
            {{0, ramps[k][0]}, {333, ramps[k][1]}, {667, ramps[k][2]}, {1000, ramps[k][3]}});
  return pal;
}

// Nearest palette entry by a weighted RGB distance (green counts most); ties to the lower index.
int Nearest(const uint8_t* pal, double r, double g, double b) {
  int best = 0;
  double best_d = -1;
  for (int i = 0; i < 256; ++i) {
    const double dr = r - pal[i * 3], dg = g - pal[i * 3 + 1], db = b - pal[i * 3 + 2];
    const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// Floyd-Steinberg error diffusion onto the palette.
std::vector<uint8_t> Quantise(const Canvas& c, const PaletteBlock& pal) {
  std::vector<Colour> err(static_cast<std::size_t>(kW + 2) * 2);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    Colour* cur = &err[static_cast<std::size_t>(y % 2) * (kW + 2)];
    Colour* nxt = &err[static_cast<std::size_t>((y + 1) % 2) * (kW + 2)];
    std::fill(nxt, nxt + kW + 2, Colour{});
    for (int x = 0; x < kW; ++x) {
      const Colour& p = c.px[static_cast<std::size_t>(y) * kW + x];
      const Colour e = cur[x + 1];
      const Colour want{std::clamp(p.r + e.r, 0.0, 255.0), std::clamp(p.g + e.g, 0.0, 255.0),
                        std::clamp(p.b + e.b, 0.0, 255.0)};
      const int i = Nearest(pal.data(), want.r, want.g, want.b);
      out[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(i);
      const Colour d{want.r - pal[i * 3], want.g - pal[i * 3 + 1], want.b - pal[i * 3 + 2]};
      auto spread = [&](Colour& to, double w) {
        to = {to.r + d.r * w, to.g + d.g * w, to.b + d.b * w};
      };
      spread(cur[x + 2], 7.0 / 16);
      spread(nxt[x], 3.0 / 16);
      spread(nxt[x + 1], 5.0 / 16);
      spread(nxt[x + 2], 1.0 / 16);
    }
  }
  return out;
}

// A skyline: 513 heights by midpoint displacement between the given end heights.
std::vector<double> Skyline(Prng& rng, double left, double right, double roughness) {
  const int n = 512;  // a power of two past kW, so callers may start part-way in
  std::vector<double> h(n + 1, 0);
  h[0] = left;
  h[n] = right;
  double amp = roughness;
  for (int step = n; step > 1; step /= 2, amp *= 0.55)
    for (int i = 0; i < n; i += step)
      h[i + step / 2] =
          (h[i] + h[i + step]) / 2 + amp * (static_cast<int>(rng.below(2001)) - 1000) / 1000.0;
  return h;
}

// Stars scattered over rows 0..bottom, fainter lower down; the brightest get a small cross.
void Stars(Canvas& c, Prng& rng, int count, int bottom, Colour tint) {
  for (int i = 0; i < count; ++i) {
    const int x = rng.range(0, kW - 1), y = rng.range(0, bottom);
    const double fade = 1 - static_cast<double>(y) / (bottom + 1);
    const double bright = (0.35 + 0.65 * rng.below(1000) / 1000.0) * fade;
    c.add(x, y, tint, bright);
    if (bright > 0.7) {
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        c.add(x + dx, y + dy, tint, bright * 0.35);
    }
  }
}

// --- "backgr2.pcx" ---------------------------------------------------------------------

constexpr int kDropHorizon = 122;  // first row of the plain

void PaintDropSky(Canvas& c) {
  const std::vector<GradientKey> sky = {{0, {6, 10, 46}},
                                        {0.42, {44, 26, 112}},
                                        {0.72, {160, 48, 132}},
                                        {0.9, {246, 104, 76}},
                                        {1, {255, 168, 84}}};
  for (int y = 0; y < kDropHorizon; ++y)
    for (int x = 0; x < kW; ++x) c.at(x, y) = Gradient(sky, static_cast<double>(y) / kDropHorizon);
  Prng rng(0xD20B5u);
  Stars(c, rng, 90, 64, {230, 230, 255});
  // The sun: a disc sinking into the horizon, cut by bands that widen downwards, and its glow.
  const double cx = 160, cy = kDropHorizon - 30, r = 50;
  for (int y = 0; y < kDropHorizon; ++y)
    for (int x = 0; x < kW; ++x) {
      const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
      c.add(x, y, {255, 110, 60}, 0.45 / (1 + (d / 48) * (d / 48)));
      const double cover = Clamp01(r + 0.5 - d);
      if (cover <= 0) continue;
      const double band_top = cy - 26;
      if (y > band_top) {
        const int k = static_cast<int>((y - band_top) / 8);
        if (static_cast<int>(y - band_top) % 8 < 1 + k) continue;
      }
      const Colour sun = Gradient({{0, {255, 246, 150}}, {0.5, {255, 196, 80}}, {1, {255, 84, 70}}},
                                  (dy + r) / (2 * r));
      c.blend(x, y, sun, cover);
    }
}

void PaintDropMountains(Canvas& c) {
  Prng rng(0x3A11Du);
  const std::vector<double> far = Skyline(rng, 14, 20, 16);
  const std::vector<double> near = Skyline(rng, 22, 8, 13);
  for (int x = 0; x < kW; ++x) {
    const double far_top = kDropHorizon - std::max(2.0, far[x + 30]);
    const double near_top = kDropHorizon - std::max(1.0, near[x + 10] - 6);
    for (int y = 0; y < kDropHorizon; ++y) {
      if (y >= far_top) c.blend(x, y, {96, 44, 120}, Clamp01(y - far_top + 1) * 0.85);
      if (y >= near_top) {
        const double rim = Clamp01(1 - (y - near_top) / 3);
        c.blend(x, y, Mix({34, 16, 56}, {200, 90, 120}, rim * 0.6), Clamp01(y - near_top + 1));
      }
    }
  }
}

void PaintDropPlain(Canvas& c) {
  // A camera 1 unit above the plain, 160 pixels of focal length; tiles 1.2 units square,
  // sampled 4 x 4 per pixel so they stay clean towards the horizon.
  const Colour tiles[2] = {{18, 22, 84}, {150, 44, 150}};
  const Colour haze{250, 130, 96};
  for (int y = kDropHorizon; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Colour sum;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double row = y - kDropHorizon + (sy + 0.5) / 4;
          const double z = 160.0 / row;
          const double wx = (x + (sx + 0.5) / 4 - 160) * z / 160;
          const int tx = static_cast<int>(std::floor(wx / 1.2)),
                    tz = static_cast<int>(std::floor(z / 1.2 + 0.3));
          const Colour t = tiles[(tx + tz) & 1];
          sum = {sum.r + t.r, sum.g + t.g, sum.b + t.b};
        }
      const double z = 160.0 / (y - kDropHorizon + 0.5);
      Colour p = Scale(sum, 1.0 / 16);
      p = Mix(p, haze, z * z / (z * z + 180));
      // The sun's path on the plain: warm light below the sun, narrowing towards the viewer.
      const double dx = (x - 160) / (26 + 0.25 * (y - kDropHorizon));
      const double shimmer = ((y * 7) % 5 == 0) ? 0.6 : 1.0;
      p = Mix(
          p, {255, 190, 110},
          0.55 * shimmer / (1 + dx * dx * dx * dx) * (1 - Smooth(0, 78, y - kDropHorizon) * 0.6));
      c.at(x, y) = p;
    }
}

PaletteBlock DropPalette() {
  static const Rgb ramps[4][4] = {
      {{2, 3, 18}, {24, 40, 140}, {110, 170, 250}, {235, 245, 255}},    // blue: sky, tiles
      {{10, 2, 14}, {110, 30, 130}, {235, 110, 200}, {255, 230, 245}},  // magenta: sky, tiles
      {{16, 4, 2}, {190, 50, 30}, {255, 170, 60}, {255, 250, 215}},     // fire: sun, horizon
      {{6, 4, 14}, {70, 40, 96}, {170, 140, 190}, {245, 240, 250}},     // violet: mountains, haze
  };
  PaletteBlock pal = FourRamps(ramps);
  pal[0] = pal[1] = pal[2] = 0;  // entry 0 black
  return pal;
}

// --- "vesperal.pcx" --------------------------------------------------------------------

constexpr int kVesperHorizon = 158;  // the hills' mean height

void PaintVesperSky(Canvas& c) {
  const std::vector<GradientKey> sky = {{0, {8, 6, 30}},         {0.3, {48, 28, 100}},
                                        {0.5, {136, 62, 130}},   {0.68, {228, 116, 112}},
                                        {0.85, {255, 166, 108}}, {1, {255, 198, 128}}};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      c.at(x, y) = Gradient(sky, std::min(1.0, static_cast<double>(y) / kVesperHorizon));
  Prng rng(0x5E5BE2u);
  Stars(c, rng, 110, 90, {235, 225, 255});
  // Clouds: a fractal in long streaks, lit rose from below and violet above.
  WrapMap cloud = DiamondSquare(512, 128, 1 << 20, 600, rng);
  BlurWrap(cloud, 2, 2);
  const std::vector<uint8_t> density = StretchToBytes(cloud, 0, 255);
  for (int y = 20; y < kVesperHorizon; ++y)
    for (int x = 0; x < kW; ++x) {
      const double band = Smooth(20, 70, y) * (1 - Smooth(120, 150, y));
      const double d = Clamp01(
          (density[static_cast<std::size_t>((y * 3) % 512) * 512 + (x + 70) % 512] - 120) / 100.0);
      const Colour lit = Mix({70, 40, 100}, {240, 120, 120}, Smooth(40, 140, y));
      c.blend(x, y, lit, d * band * 0.8);
    }
  // The moon and its halo.
  const double mx = 236, my = 46, mr = 19;
  WrapMap craters = DiamondSquare(64, 16, 1 << 16, 500, rng);
  const std::vector<uint8_t> marks = StretchToBytes(craters, 0, 255);
  for (int y = 0; y < kVesperHorizon; ++y)
    for (int x = 0; x < kW; ++x) {
      const double dx = x - mx, dy = y - my, d = std::sqrt(dx * dx + dy * dy);
      c.add(x, y, {255, 210, 170}, 0.3 / (1 + (d / 26) * (d / 26)));
      const double cover = Clamp01(mr + 0.5 - d);
      if (cover <= 0) continue;
      const double mark = marks[static_cast<std::size_t>(y & 63) * 64 + (x & 63)] / 255.0;
      const Colour face = Mix({255, 248, 222}, {200, 180, 170}, Smooth(0.55, 0.9, mark) * 0.7);
      c.blend(x, y, Scale(face, 1 - 0.25 * (d / mr) * (d / mr)), cover);
    }
}

// A filled silhouette test, in pixel space.
struct Silhouette {
  std::vector<uint8_t> inside = std::vector<uint8_t>(static_cast<std::size_t>(kW) * kH, 0);
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < kW && y < kH) inside[static_cast<std::size_t>(y) * kW + x] = 1;
  }
  void rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y);
  }
  // A spire: a triangle from the base row to a point.
  void spire(int x0, int x1, int base, int top) {
    for (int y = top; y <= base; ++y) {
      const double t = static_cast<double>(y - top) / (base - top);
      const double half = (x1 - x0) / 2.0 * t, mid = (x0 + x1) / 2.0;
      for (int x = static_cast<int>(std::floor(mid - half));
           x <= static_cast<int>(std::ceil(mid + half)); ++x)
        set(x, y);
    }
  }
  void disc(double cx, double cy, double r) {
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y)
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r) + 1; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y);
  }
  // A branch from (x, y) along (dx, dy), forking in two until depth runs out.
  void branch(double x, double y, double dx, double dy, double length, double width, int depth,
              Prng& rng) {
    const int steps = static_cast<int>(length * 2) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      disc(x + dx * length * t, y + dy * length * t, std::max(0.45, width * (1 - 0.3 * t)));
    }
    if (depth == 0) return;
    const double ex = x + dx * length, ey = y + dy * length;
    // Turning by about +-0.45 rad: cos 0.9, sin 0.43, varied a little per branch.
    for (double side : {-1.0, 1.0}) {
      const double s = side * (0.34 + rng.below(200) / 1000.0), co = std::sqrt(1 - s * s);
      const double nx = dx * co - dy * s, ny = dx * s + dy * co;
      branch(ex, ey, nx, ny, length * (0.64 + rng.below(120) / 1000.0), width * 0.66, depth - 1,
             rng);
    }
  }
};

void PaintVesperLand(Canvas& c) {
  Prng rng(0xC4A9E1u);
  Silhouette s;
  const std::vector<double> hills = Skyline(rng, 6, 12, 9);
  for (int x = 0; x < kW; ++x)
    s.rect(x, kVesperHorizon - static_cast<int>(hills[x + 20]), x, kH - 1);
  // The ruined church on the left: nave, a tall tower with a spire, a broken lesser tower.
  s.rect(26, 112, 118, kVesperHorizon);
  s.spire(26, 118, 112, 96);
  s.rect(36, 58, 62, kVesperHorizon);
  s.spire(34, 64, 58, 18);
  s.rect(100, 84, 116, kVesperHorizon);
  for (int x = 100; x <= 116; ++x) s.rect(x, 84 - ((x * 7) % 9), x, 84);
  // Bare trees on the right.
  s.branch(274, kVesperHorizon + 4, 0.1, -1, 30, 3.2, 6, rng);
  s.branch(306, kVesperHorizon + 10, -0.12, -1, 24, 2.6, 5, rng);

  const Colour dark{12, 8, 22};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (s.inside[static_cast<std::size_t>(y) * kW + x]) {
        // A faint rim of the sky's glow on top edges.
        const bool edge = y > 0 && !s.inside[static_cast<std::size_t>(y - 1) * kW + x];
        c.at(x, y) = edge ? Mix(dark, {150, 70, 90}, 0.5) : dark;
      }
  // Lit windows: pointed arches in the nave and a rose window in the tower.
  auto window = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const double arch = (y - y0) < w / 2.0 ? std::fabs(x - x0 - (w - 1) / 2.0) / (w / 2.0) -
                                                     (y - y0) / (w / 2.0)
                                               : 0;
        if (arch <= 0.2)
          c.at(x, y) = Mix({255, 200, 90}, {230, 120, 40}, static_cast<double>(y - y0) / h);
      }
  };
  for (int k = 0; k < 4; ++k) window(70 + k * 11, 124, 6, 18);
  for (int y = 64; y < 86; ++y)
    for (int x = 38; x < 60; ++x) {
      const double d = std::sqrt((x - 49.0) * (x - 49.0) + (y - 75.0) * (y - 75.0));
      if (d < 6.5 && (d < 2 || static_cast<int>(d * 2) % 3 != 0)) c.at(x, y) = {255, 186, 80};
    }
  // Mist along the foot of the hills, then the graves standing dark in it.
  for (int y = kVesperHorizon - 14; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double t = (y - (kVesperHorizon + 6.0)) / 14;
      c.blend(x, y, {150, 104, 150}, 0.42 / (1 + t * t));
    }
  Silhouette graves;
  // Gravestones and crosses in front.
  for (int k = 0; k < 6; ++k) {
    const int x = 132 + k * 19 + rng.range(-4, 4), base = kVesperHorizon + 8 + rng.range(0, 10);
    if (k % 2 == 0) {
      graves.rect(x - 1, base - 14, x + 1, base);
      graves.rect(x - 5, base - 10, x + 5, base - 8);
    } else {
      graves.rect(x - 4, base - 9, x + 4, base);
      graves.disc(x, base - 9, 4);
    }
  }
  for (int y = 1; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (graves.inside[static_cast<std::size_t>(y) * kW + x])
        c.at(x, y) =
            graves.inside[static_cast<std::size_t>(y - 1) * kW + x] ? dark : Colour{120, 80, 120};
}

PaletteBlock VesperPalette() {
  static const Rgb ramps[4][4] = {
      {{2, 2, 12}, {44, 28, 104}, {150, 110, 210}, {236, 228, 255}},  // violet: sky
      {{10, 3, 8}, {120, 36, 70}, {240, 120, 120}, {255, 226, 210}},  // rose: glow, clouds
      {{12, 8, 4}, {130, 80, 30}, {250, 186, 80}, {255, 248, 224}},   // amber: moon, windows
      {{4, 3, 10}, {40, 30, 56}, {140, 120, 160}, {242, 238, 248}},   // slate: land, mist
  };
  PaletteBlock pal = FourRamps(ramps);
  pal[0] = pal[1] = pal[2] = 0;
  return pal;
}

// --- Intensity tables ------------------------------------------------------------------

// Nearest palette entry for a lit colour: brightness counts three times as much as the
// colour's tint, so a shaded colour keeps its brightness even where the palette has no
// darker version of its exact hue. Ties to the lower index.
int NearestLit(const uint8_t* pal, double r, double g, double b) {
  auto split = [](double cr, double cg, double cb, double& y, double& u, double& v) {
    y = 0.3 * cr + 0.59 * cg + 0.11 * cb;
    u = cb - y;
    v = cr - y;
  };
  double y, u, v;
  split(r, g, b, y, u, v);
  int best = 0;
  double best_d = -1;
  for (int i = 0; i < 256; ++i) {
    double yi, ui, vi;
    split(pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2], yi, ui, vi);
    const double d =
        3 * (y - yi) * (y - yi) + 0.5 * (u - ui) * (u - ui) + 0.5 * (v - vi) * (v - vi);
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// Colour (8-bit components) lit at level s: darkened towards black below the middle (32),
// itself at the middle, and towards white above it, slowly at first so that only the levels
// near 63 turn into a highlight.
Colour Lit(Colour c, int s) {
  if (s <= 32) return Scale(c, s / 32.0);
  const double h = (s - 32) / 31.0;
  return Mix(c, {255, 255, 255}, 0.9 * h * h);
}

}  // namespace

std::vector<uint8_t> MakeDropBackground(BuildContext&, const std::string&) {
  Canvas c;
  PaintDropSky(c);
  PaintDropMountains(c);
  PaintDropPlain(c);
  const PaletteBlock pal = DropPalette();
  const std::vector<uint8_t> pixels = Quantise(c, pal);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

std::vector<uint8_t> MakeSkullBackground(BuildContext&, const std::string&) {
  Canvas c;
  PaintVesperSky(c);
  PaintVesperLand(c);
  const PaletteBlock pal = VesperPalette();
  const std::vector<uint8_t> pixels = Quantise(c, pal);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

std::vector<uint8_t> MakeIntensityTable(BuildContext& context, const std::string& name) {
  std::string picture;
  if (name == "backgr.it") picture = "backgr2.pcx";
  if (name == "vesperal.it") picture = "vesperal.pcx";
  if (picture.empty()) throw AssetError("no picture is known for the intensity table " + name);
  const std::vector<uint8_t>& pcx = context.made(picture);
  if (pcx.size() < 128 + 769 || pcx[pcx.size() - 769] != 0x0C)
    throw AssetError(picture + " has no palette for " + name);
  const uint8_t* pal = pcx.data() + pcx.size() - 768;
  std::vector<uint8_t> table(64 * 256);
  for (int block = 0; block < 64; ++block) {
    const int s = 63 - block;  // stored from the brightest level down
    for (int c = 0; c < 256; ++c) {
      const Colour lit =
          Lit({double(pal[c * 3]), double(pal[c * 3 + 1]), double(pal[c * 3 + 2])}, s);
      table[static_cast<std::size_t>(block) * 256 + c] =
          static_cast<uint8_t>(NearestLit(pal, lit.r, lit.g, lit.b));
    }
  }
  return table;
}

}  // namespace sf::assets
