// The setup family: "setup4.pcx".
//
// Deep space with a violet nebula, a planet's rim at the bottom with the show's name above
// it, and in the middle a panel of dark glass holding the four option columns. The program
// only adds to pixel values there, so the panel keeps to colour pairs: the glass in 15 levels
// (1..15) whose highlighted versions lie 15 entries higher (16..30), and the option texts in
// three anti-aliasing levels, plain (64..66) and chosen (67..69), with their highlighted
// versions at 79..84. Everything outside the panel is composed in RGB and mapped with error
// diffusion onto ramps that avoid those entries. Integer arithmetic only, apart from the
// planet's distances.
#include "setup_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "display/pcx_writer.h"
#include "driver/setup.h"
#include "fonts.h"
#include "fractal.h"
#include "prng.h"
#include "ramps.h"

namespace sf::assets {

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

// Everything the bar can pass over: all columns and the gaps between them.
constexpr int kPanelX0 = kSetupGeometry[0].x;
constexpr int kPanelX1 = kSetupGeometry[kSetupColumns - 1].x2;
constexpr int kPanelY0 = kSetupTop;
constexpr int kPanelY1 = kSetupTop + 7 * kSetupRowHeight - 1;

// Where a label's baseline lies in its 12-row slot: the text keeps off the slot's first and
// last row, which the recolouring rectangles (13 rows) share with the neighbouring slot.
constexpr int kBaselineRow = 9;
constexpr int kDeviceIndent = 5;

// Colour entries outside the panel's pairs, for the art.
constexpr int kChromeFirst = 31, kChromeCount = 33;  // the name's letters
constexpr int kStarFirst = 70, kStarCount = 9;       // star white
constexpr int kSpaceFirst = 85, kSpaceCount = 80;    // sky and nebula
constexpr int kAirFirst = 165, kAirCount = 56;       // the planet, its air, the frame, headings
constexpr int kGoldFirst = 221, kGoldCount = 35;     // dawn and the name's lower half

const char* const kLabels[kSetupColumns][7] = {
    {"Gravis Ultrasound", "Sound Blaster 1.x", "Sound Blaster 2.x", "Sound Blaster Pro",
     "Sound Blaster 16", "Pro Audio Spectrum", "No sound"},
    {"Auto", "210", "220", "230", "240", "250", "260"},
    {"Auto", "2", "3", "5", "7", "11", "12"},
    {"Auto", "1", "2", "3", "5", nullptr, nullptr},
};
const char* const kHeadings[kSetupColumns] = {"Sound device", "Port", "IRQ", "DMA"};

const TextStyle kLabelStyle{"DejaVuSans-Bold.ttf", 10, 940, 0};
const TextStyle kHeadingStyle{"DejaVuSans-Bold.ttf", 9, 1000, 1};
const TextStyle kTopStyle{"DejaVuSans-Bold.ttf", 9, 1000, 3};
const TextStyle kHelpStyle{"DejaVuSans-Bold.ttf", 8, 1000, 1};
const TextStyle kNameStyle{"DejaVuSans-Bold.ttf", 30, 1000, 2};

// The planet: a large disc whose top edge crosses the bottom of the picture.
constexpr int kPlanetX = 160;
constexpr int kPlanetY = 1578;
constexpr int kPlanetR = 1400;  // the rim's top at row 178

// An RGB picture, components 0..255 (kept wider while composing, clamped when mapped).
struct Canvas {
  std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(kW) * kH);
  Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * kW + x]; }
  const Rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y) * kW + x]; }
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

// --- The art --------------------------------------------------------------------------------

void PaintSky(Canvas& c) {
  Prng rng(0x5E7A9u);
  WrapMap cloud = DiamondSquare(512, 128, 1 << 20, 600, rng);
  BlurWrap(cloud, 1, 1);
  const std::vector<uint8_t> density = StretchToBytes(cloud, 0, 255);
  WrapMap tint_map = DiamondSquare(512, 256, 1 << 20, 520, rng);
  BlurWrap(tint_map, 2, 2);
  const std::vector<uint8_t> tint = StretchToBytes(tint_map, 0, 255);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int t = y * 1024 / kH;
      Rgb sky = Mix({2, 2, 14}, {22, 8, 46}, t);
      // A nebula band falling from the upper right to the lower left.
      const std::size_t m = static_cast<std::size_t>(y + 200) * 512 + (x + 60);
      const int band = 1024 - std::min(1024, std::abs(y - 150 + x * 3 / 7) * 1024 / 90);
      int d = std::max(0, density[m] - 60) * 1024 / 195;
      d = d * d / 1024 * band / 1024 * 2;
      const Rgb neb = Mix({40, 40, 170}, {200, 40, 150}, tint[m] * 4);
      sky.r += neb.r * d / 1024;
      sky.g += neb.g * d / 1024;
      sky.b += neb.b * d / 1024;
      c.at(x, y) = sky;
    }
}

void PaintStars(Canvas& c) {
  Prng rng(0x51A75u);
  for (int i = 0; i < 700; ++i) {
    const int x = rng.range(0, kW - 1), y = rng.range(0, kH - 1);
    const int r = rng.range(0, 1023);
    const int bright = 30 + r * r / 1024 * r / 1024 * 225 / 1024;
    const int hue = rng.range(0, 2);
    const Rgb tone = hue == 0   ? Rgb{255, 255, 255}
                     : hue == 1 ? Rgb{190, 210, 255}
                                : Rgb{255, 225, 190};
    c.add(x, y, tone, bright * 4);
  }
  // A few bright ones with spikes, kept off the panel and the name.
  const int bright_stars[][3] = {
      {12, 14, 7}, {300, 22, 5}, {8, 128, 4}, {306, 150, 6}, {70, 176, 3}};
  for (const auto& s : bright_stars) {
    const Rgb tone{210, 225, 255};
    c.add(s[0], s[1], tone, 1024);
    for (int k = 1; k <= s[2]; ++k) {
      const int a = 720 * (s[2] + 1 - k) / (s[2] + 1);
      c.add(s[0] + k, s[1], tone, a);
      c.add(s[0] - k, s[1], tone, a);
      c.add(s[0], s[1] + k, tone, a);
      c.add(s[0], s[1] - k, tone, a);
    }
  }
}

double PlanetDistance(int x, int y) {
  const double dx = x - kPlanetX, dy = y - kPlanetY;
  return std::sqrt(dx * dx + dy * dy);
}

// The planet's night side with its lit rim and the dawn rising behind it.
void PaintPlanet(Canvas& c) {
  Prng rng(0x9A13Eu);
  WrapMap land_map = DiamondSquare(256, 32, 1 << 20, 560, rng);
  BlurWrap(land_map, 1, 1);
  const std::vector<uint8_t> land = StretchToBytes(land_map, 0, 255);
  const int rim_top = kPlanetY - kPlanetR;
  for (int y = 120; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double edge = PlanetDistance(x, y) - kPlanetR;
      const int dx = x - kPlanetX, dy = y - rim_top;
      const int sun = std::max(0, 1024 - (dx * dx / 10 + dy * dy) * 1024 / 6000);
      if (edge < 0) {
        const int depth = static_cast<int>(-edge);
        const int u = (x * 256 / kW + depth / 3) & 255;
        const int v = (depth * 4) & 255;
        const int l = land[static_cast<std::size_t>(v) * 256 + u];
        Rgb ground = Mix({2, 4, 12}, {12, 24, 44}, l * 4);
        const int rimlight = std::max(0, 1024 - depth * 1024 / 8);
        ground = Mix(ground, {40, 120, 170}, rimlight * rimlight / 1024 * 3 / 4);
        ground = Mix(ground, {255, 190, 120},
                     sun * rimlight / 1024 * rimlight / 1024 * sun / 1024 * 3 / 4);
        if (edge > -1.0) {
          const int a = static_cast<int>((edge + 1.0) * 1024.0);
          ground = Mix(ground, {160, 230, 255}, 1024 - a / 2);
        }
        c.at(x, y) = ground;
      } else {
        const double h = edge;
        const int haze = static_cast<int>(1024.0 / (1.0 + h / 4.0) / (1.0 + h / 4.0));
        const int line = static_cast<int>(1024.0 / (1.0 + h * h));
        c.add(x, y, {60, 150, 255}, haze * 3 / 4);
        c.add(x, y, {210, 245, 255}, line);
        c.add(x, y, {255, 160, 70}, sun * haze / 1024);
        c.add(x, y, {255, 220, 160}, sun * sun / 1024 * line / 1024);
      }
    }
}

// Grows coverage by radius pixels (a round max filter).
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

// Box blur of coverage into a frame `border` pixels wider on each side.
std::vector<int> Halo(const Coverage& in, int border, int radius, int passes) {
  const int w = in.width + 2 * border, h = in.height + 2 * border;
  std::vector<int> a(static_cast<std::size_t>(w) * h, 0), b(a.size());
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      a[static_cast<std::size_t>(y + border) * w + x + border] = in.at(x, y);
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

// A line of text blended into the canvas with its top-left ink pixel at (left, top), under a
// one-pixel dark shadow.
void PaintLine(Canvas& c, const TextImage& set, int left, int top, Rgb colour) {
  for (int y = 0; y < set.ink.height; ++y)
    for (int x = 0; x < set.ink.width; ++x)
      c.blend(left + x + 1, top + y + 1, {0, 0, 6}, set.ink.at(x, y) * 3);
  for (int y = 0; y < set.ink.height; ++y)
    for (int x = 0; x < set.ink.width; ++x)
      c.blend(left + x, top + y, colour, set.ink.at(x, y) * 4);
}

void PaintTopLine(Canvas& c, FontLibrary& fonts) {
  const TextImage set = RenderText(fonts, kTopStyle, "SOUND SETUP");
  const int left = (kW - set.ink.width) / 2;
  const int top = 14 - set.baseline;
  PaintLine(c, set, left, top, {205, 190, 255});
  // Thin rules either side, fading outwards.
  const int gap = 10, len = 90;
  for (int k = 0; k < len; ++k) {
    const int a = 900 * (len - k) / len;
    c.add(left - gap - k, 10, {150, 140, 255}, a);
    c.add(left + set.ink.width + gap + k, 10, {150, 140, 255}, a);
  }
}

void PaintHeadings(Canvas& c, FontLibrary& fonts) {
  for (int col = 0; col < kSetupColumns; ++col) {
    const TextImage set = RenderText(fonts, kHeadingStyle, kHeadings[col]);
    const SetupColumn& g = kSetupGeometry[col];
    const int left = col == 0 ? g.x + kDeviceIndent : (g.x + g.x2 + 1 - set.ink.width) / 2;
    PaintLine(c, set, left, 31 - set.baseline, {150, 225, 255});
  }
}

// A frame of light around the panel, glowing outwards.
void PaintFrame(Canvas& c) {
  const Rgb glow{70, 170, 255};
  for (int d = 1; d <= 4; ++d) {
    const int a = d == 1 ? 1024 : 420 / d;
    for (int x = kPanelX0 - d; x <= kPanelX1 + d; ++x) {
      c.add(x, kPanelY0 - d, glow, a);
      c.add(x, kPanelY1 + d, glow, a);
    }
    for (int y = kPanelY0 - d + 1; y <= kPanelY1 + d - 1; ++y) {
      c.add(kPanelX0 - d, y, glow, a);
      c.add(kPanelX1 + d, y, glow, a);
    }
  }
}

// The chrome of the name at a height fraction t (0 top of the capitals .. 1024 baseline).
Rgb Chrome(int t) {
  if (t < 470) return Mix({70, 110, 200}, {250, 252, 255}, t * 1024 / 470);
  if (t < 540) return Mix({250, 252, 255}, {40, 30, 70}, (t - 470) * 1024 / 70);
  if (t < 760) return Mix({90, 50, 20}, {230, 160, 60}, (t - 540) * 1024 / 220);
  return Mix({230, 160, 60}, {255, 245, 200}, std::min(1024, (t - 760) * 1024 / 264));
}

void PaintName(Canvas& c, FontLibrary& fonts) {
  const TextImage set = RenderText(fonts, kNameStyle, "STARFOLD");
  const Coverage& ink = set.ink;
  const int left = (kW - ink.width) / 2;
  const int top = 137;
  const int border = 12;
  const std::vector<int> halo = Halo(Dilate(ink, 2), border, 4, 3);
  const int hw = ink.width + 2 * border;
  for (int y = 0; y < ink.height + 2 * border; ++y)
    for (int x = 0; x < hw; ++x)
      c.add(left - border + x, top - border + y, {90, 110, 255},
            halo[static_cast<std::size_t>(y) * hw + x] * 3);
  const Coverage outline = Dilate(ink, 1);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      c.blend(left + x, top + y, {6, 4, 22}, outline.at(x, y) * 4);
  for (int y = 0; y < ink.height; ++y) {
    const Rgb metal = Chrome(std::min(1024, y * 1024 / std::max(set.baseline - 1, 1)));
    for (int x = 0; x < ink.width; ++x) c.blend(left + x, top + y, metal, ink.at(x, y) * 4);
  }
}

void PaintHelp(Canvas& c, FontLibrary& fonts) {
  const TextImage set =
      RenderText(fonts, kHelpStyle, "arrow keys choose    \xB7    Enter starts the show");
  PaintLine(c, set, (kW - set.ink.width) / 2, 197 - set.baseline, {150, 175, 220});
}

// --- The palette ------------------------------------------------------------------------------

void PutEntry(PaletteBlock& pal, int i, Rgb c) {
  pal[static_cast<std::size_t>(i) * 3] = static_cast<uint8_t>(std::clamp(c.r, 0, 255));
  pal[static_cast<std::size_t>(i) * 3 + 1] = static_cast<uint8_t>(std::clamp(c.g, 0, 255));
  pal[static_cast<std::size_t>(i) * 3 + 2] = static_cast<uint8_t>(std::clamp(c.b, 0, 255));
}

// The glass and its highlight, level 0..14.
Rgb Glass(int level) { return Mix({6, 8, 28}, {58, 56, 124}, level * 1024 / 14); }
Rgb Lit(int level) { return Mix({38, 70, 150}, {112, 150, 236}, level * 1024 / 14); }

// The four text colours and their anti-aliasing levels (blends with the mean background).
constexpr Rgb kPlainInk{150, 166, 206}, kChosenInk{255, 212, 96};
constexpr Rgb kPlainLitInk{220, 230, 252}, kChosenLitInk{255, 238, 150};
constexpr int kInkAlpha[kSetupTextLevels] = {470, 760, 1024};

PaletteBlock SetupPalette() {
  PaletteBlock pal = BlackPalette();
  for (int l = 0; l < kSetupGlassLevels; ++l) {
    PutEntry(pal, kSetupGlassFirst + l, Glass(l));
    PutEntry(pal, kSetupGlassFirst + kSetupBarShift + l, Lit(l));
  }
  const Rgb glass_mean = Glass(4), lit_mean = Lit(4);
  for (int k = 0; k < kSetupTextLevels; ++k) {
    PutEntry(pal, kSetupTextPlain + k, Mix(glass_mean, kPlainInk, kInkAlpha[k]));
    PutEntry(pal, kSetupTextChosen + k, Mix(glass_mean, kChosenInk, kInkAlpha[k]));
    PutEntry(pal, kSetupTextPlain + kSetupBarShift + k, Mix(lit_mean, kPlainLitInk, kInkAlpha[k]));
    PutEntry(pal, kSetupTextChosen + kSetupBarShift + k,
             Mix(lit_mean, kChosenLitInk, kInkAlpha[k]));
  }
  PutRamp(pal, kChromeFirst, kChromeCount,
          {{0, {8, 6, 30}}, {250, {40, 60, 140}}, {550, {110, 150, 230}}, {1000, {255, 255, 255}}});
  PutRamp(pal, kStarFirst, kStarCount,
          {{0, {60, 60, 84}}, {500, {150, 150, 180}}, {1000, {255, 255, 255}}});
  PutRamp(pal, kSpaceFirst, kSpaceCount,
          {{0, {1, 1, 8}}, {140, {8, 6, 30}}, {300, {26, 12, 60}}, {480, {64, 28, 110}},
           {660, {120, 44, 150}}, {830, {190, 100, 180}}, {1000, {245, 200, 235}}});
  PutRamp(pal, kAirFirst, kAirCount,
          {{0, {4, 8, 20}}, {200, {14, 30, 60}}, {420, {30, 90, 160}}, {680, {80, 180, 245}},
           {1000, {235, 250, 255}}});
  PutRamp(pal, kGoldFirst, kGoldCount,
          {{0, {30, 12, 6}}, {300, {120, 60, 20}}, {600, {230, 150, 60}}, {1000, {255, 245, 210}}});
  return pal;
}

// The entries the art may use: none of the panel's pairs.
std::vector<int> ArtEntries() {
  std::vector<int> e = {0};
  auto range = [&e](int first, int count) {
    for (int i = first; i < first + count; ++i) e.push_back(i);
  };
  range(kChromeFirst, kChromeCount);
  range(kStarFirst, kStarCount);
  range(kSpaceFirst, kSpaceCount);
  range(kAirFirst, kAirCount);
  range(kGoldFirst, kGoldCount);
  return e;
}

int Nearest(const PaletteBlock& pal, const std::vector<int>& entries, int r, int g, int b) {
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

// Floyd-Steinberg error diffusion onto the art entries, in integers.
std::vector<uint8_t> Quantise(const Canvas& c, const PaletteBlock& pal) {
  const std::vector<int> entries = ArtEntries();
  std::vector<int> err(static_cast<std::size_t>(kW + 2) * 2 * 3, 0);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    int* cur = &err[static_cast<std::size_t>(y % 2) * (kW + 2) * 3];
    int* nxt = &err[static_cast<std::size_t>((y + 1) % 2) * (kW + 2) * 3];
    std::fill(nxt, nxt + (kW + 2) * 3, 0);
    for (int x = 0; x < kW; ++x) {
      const Rgb& p = c.at(x, y);
      int want[3] = {p.r, p.g, p.b};
      for (int k = 0; k < 3; ++k) want[k] = std::clamp(want[k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
      const int i = Nearest(pal, entries, want[0], want[1], want[2]);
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

// --- The panel --------------------------------------------------------------------------------

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The glass: the sky behind it, darkened to 15 levels with ordered dithering, a sheen towards
// the top and faint dividers in the gaps between the columns.
void PaintGlass(const Canvas& c, std::vector<uint8_t>& px) {
  for (int y = kPanelY0; y <= kPanelY1; ++y)
    for (int x = kPanelX0; x <= kPanelX1; ++x) {
      const Rgb& p = c.at(x, y);
      const int lum = std::clamp((3 * p.r + 4 * p.g + 2 * p.b) / 9, 0, 255);
      // In 16ths of a level: the sky's brightness, then the sheen.
      int v = 24 + lum * 16 * 8 / 160;
      v += std::max(0, 40 - (y - kPanelY0)) * 16 * 3 / 40;
      int level = (v + kBayer4[y & 3][x & 3]) / 16;
      for (int g = 0; g + 1 < kSetupColumns; ++g) {
        const int mid = (kSetupGeometry[g].x2 + kSetupGeometry[g + 1].x + 1) / 2;
        const int edge = std::min(y - kPanelY0, kPanelY1 - y);
        if (x == mid && edge >= 3) level = std::max(level, std::min(11, 6 + edge / 2));
      }
      px[static_cast<std::size_t>(y) * kW + x] =
          static_cast<uint8_t>(kSetupGlassFirst + std::clamp(level, 0, kSetupGlassLevels - 1));
    }
}

// Coverage to an anti-aliasing level: -1 for none (the glass shows), else 0..2.
int InkLevel(int coverage) {
  if (coverage >= 200) return 2;
  if (coverage >= 120) return 1;
  if (coverage >= 56) return 0;
  return -1;
}

void PaintLabels(FontLibrary& fonts, std::vector<uint8_t>& px) {
  for (int col = 0; col < kSetupColumns; ++col) {
    const SetupColumn& g = kSetupGeometry[col];
    for (int row = 0; row < g.rows; ++row) {
      const TextImage set = RenderText(fonts, kLabelStyle, kLabels[col][row]);
      const int slot = kSetupTop + kSetupRowHeight * row;
      const int top = slot + kBaselineRow - set.baseline;
      const int left = col == 0 ? g.x + kDeviceIndent : (g.x + g.x2 + 1 - set.ink.width) / 2;
      const int base = row == 0 ? kSetupTextChosen : kSetupTextPlain;  // all settings start at 0
      for (int y = 0; y < set.ink.height; ++y)
        for (int x = 0; x < set.ink.width; ++x) {
          const int sx = left + x, sy = top + y;
          // Within the column and off the slot's first and last row.
          if (sx < g.x || sx > g.x2 || sy <= slot || sy >= slot + kSetupRowHeight - 1) continue;
          const int k = InkLevel(set.ink.at(x, y));
          if (k >= 0) px[static_cast<std::size_t>(sy) * kW + sx] = static_cast<uint8_t>(base + k);
        }
    }
  }
}

}  // namespace

std::vector<uint8_t> MakeSetupPicture(BuildContext& context, const std::string&) {
  FontLibrary& fonts = context.fonts();
  Canvas c;
  PaintSky(c);
  PaintStars(c);
  PaintPlanet(c);
  PaintFrame(c);
  PaintTopLine(c, fonts);
  PaintHeadings(c, fonts);
  PaintName(c, fonts);
  PaintHelp(c, fonts);
  const PaletteBlock pal = SetupPalette();
  std::vector<uint8_t> pixels = Quantise(c, pal);
  PaintGlass(c, pixels);
  PaintLabels(fonts, pixels);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

}  // namespace sf::assets
