// The title family: "starfold.pcx", the picture shown between the intro and the tunnel.
//
// A night sky with a violet nebula and stars over the rim of a planet, dawn breaking behind
// it, and the show's name in chrome letters with a soft glow. The picture is composed in
// 8-bit RGB, then mapped with error diffusion onto a palette of five ramps (space, air,
// chrome, gold, starlight). Only integers and basic double arithmetic are used.
#include <algorithm>
#include <cmath>
#include <string>

#include "canvas.h"
#include "display/pcx_writer.h"
#include "fonts.h"
#include "fractal.h"
#include "lettering.h"
#include "planet.h"
#include "prng.h"
#include "ramps.h"
#include "registry.h"

namespace sf::assets {

namespace {

constexpr int kW = kCanvasWidth;
constexpr int kH = kCanvasHeight;

// The planet: a large disc whose top edge crosses the picture's lower part (the top of the
// rim at row 148).
const Planet kPlanet{160, 520, 372, 0x9A4E7u, 580, 0, 12, 5200, {14, 26, 48}, 18, 5.0};

void PaintSky(Canvas& c) {
  const NebulaMaps maps = MakeNebulaMaps(0x7A11E5u, 620, 1, 500);
  const std::vector<uint8_t>& density = maps.density;
  const std::vector<uint8_t>& tint = maps.tint;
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
  PaintStarField(c, rng, 900, {255, 230, 190});
  for (int i = 0; i < 14; ++i) {
    const int x = rng.range(8, kW - 9), y = rng.range(4, 135);
    const int len = rng.range(3, i < 4 ? 11 : 6);
    const Rgb tone{210, 225, 255};
    PaintSpikes(c, x, y, len, 700, tone);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) c.add(x + dx, y + dy, tone, 260);
  }
}

// The planet and the dawn glow rising from behind it.
void PaintPlanetAndDawn(Canvas& c) {
  PaintPlanet(c, kPlanet);
  const int rim_top = kPlanet.y - kPlanet.r;
  // A wide soft dawn over the horizon.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (PlanetDistance(kPlanet, x, y) < kPlanet.r) continue;
      const int dx = x - kPlanet.x, dy = y - rim_top;
      const int glow = std::max(0, 1024 - (dx * dx / 8 + dy * dy * 3) * 1024 / 60000);
      c.add(x, y, {150, 60, 110}, glow * glow / 1024 / 3);
    }
}

void PaintName(Canvas& c, FontLibrary& fonts) {
  const TextStyle style{"DejaVuSans-Bold.ttf", 46, 1000, 2};
  PaintChromeName(c, RenderText(fonts, style, "STARFOLD"), 42, 14, 5, 2);
}

void PaintByline(Canvas& c, FontLibrary& fonts) {
  const TextStyle style{"DejaVuSans-Bold.ttf", 11, 1000, 2};
  const TextImage set = RenderText(fonts, style, "a Halcyone production");
  PaintShadowedText(c, set, (kW - set.ink.width) / 2, 116, {200, 190, 255}, {0, 0, 8});
}

// The palette: black, then ramps for space, air, chrome, gold and starlight (8-bit).
PaletteBlock TitlePalette() {
  PaletteBlock pal = BlackPalette();
  PutRamp(pal, 1, 72,
          {{0, {2, 2, 12}},
           {160, {12, 8, 40}},
           {330, {36, 14, 72}},
           {520, {80, 30, 120}},
           {700, {150, 50, 150}},
           {860, {210, 110, 180}},
           {1000, {250, 200, 235}}});
  PutRamp(pal, 73, 56,
          {{0, {4, 8, 20}},
           {200, {14, 30, 60}},
           {450, {30, 90, 160}},
           {700, {70, 170, 240}},
           {1000, {230, 250, 255}}});
  PutRamp(pal, 129, 56,
          {{0, {8, 6, 30}}, {250, {40, 60, 140}}, {550, {110, 150, 230}}, {1000, {255, 255, 255}}});
  PutRamp(pal, 185, 56,
          {{0, {30, 12, 6}}, {300, {120, 60, 20}}, {600, {230, 150, 60}}, {1000, {255, 245, 210}}});
  PutRamp(pal, 241, 15, {{0, {40, 40, 60}}, {500, {140, 140, 170}}, {1000, {255, 255, 255}}});
  return pal;
}

}  // namespace

std::vector<uint8_t> MakeTitlePicture(BuildContext& context, const std::string&) {
  Canvas c;
  PaintSky(c);
  PaintStars(c);
  PaintPlanetAndDawn(c);
  PaintName(c, context.fonts());
  PaintByline(c, context.fonts());
  const PaletteBlock pal = TitlePalette();
  const std::vector<uint8_t> pixels = Quantise(c, pal, AllEntries());
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

}  // namespace sf::assets
