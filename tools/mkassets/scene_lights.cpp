// The light family: "screen03.pcx" and "blackhol.pcx".
//
// The light picture is a function of the distance from the centre on an ellipse of radii
// 160 x 100 (the torus maps a normal's x and y onto these radii): a head-on light with a soft
// body, a halo and a tight highlight.
//
// The backdrop is composed in RGB: a sky of nebulae and stars, seen through the lens of a black
// hole (every pixel samples the sky where the point-lens equation sends it, so stars near the
// hole smear into arcs and a second image shows on the far side), the hole's shadow, its photon
// ring, a tilted accretion disk whose far side is lensed into a halo over the shadow, and a
// bloom around everything hot. It is mapped with error diffusion onto a palette of ramps that
// leaves entries 129..192 to the show's blue ramp. Only basic double arithmetic and sqrt are
// used, so every build gives the same bytes.
#include "scene_lights.h"

#include <algorithm>
#include <cmath>

#include "display/pcx_writer.h"
#include "fractal.h"
#include "prng.h"
#include "ramps.h"

namespace sf::assets {

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

// The torus's blue ramp, level i = (i div 3, i div 2, i), in 8-bit components.
void PutBlueRamp(PaletteBlock& pal, int first) {
  for (int i = 0; i < 64; ++i) {
    uint8_t* e = &pal[static_cast<std::size_t>(first + i) * 3];
    e[0] = static_cast<uint8_t>(i / 3 * 4);
    e[1] = static_cast<uint8_t>(i / 2 * 4);
    e[2] = static_cast<uint8_t>(i * 4);
  }
}

// x to the power 2^k by squaring.
double PowSquares(double x, int k) {
  for (int i = 0; i < k; ++i) x *= x;
  return x;
}

// --- The light picture ------------------------------------------------------------------------

uint8_t LightLevel(int x, int y) {
  const double dx = (x - 160) / 160.0, dy = (y - 100) / 100.0;
  const double rho2 = dx * dx + dy * dy;
  // Outside the ellipse the light has gone: the faintest level.
  if (rho2 >= 1.0) return 1;
  const double c = std::sqrt(1.0 - rho2);  // the cosine between normal and light
  const double body = 40.0 * c;
  const double halo = 8.0 * PowSquares(c, 3);        // c^8
  const double highlight = 14.0 * PowSquares(c, 6);  // c^64, about 0.2 of the radius
  const long level = std::lrint(1.0 + body + halo + highlight);
  return static_cast<uint8_t>(std::clamp<long>(level, 1, 63));
}

// --- The backdrop: composition ------------------------------------------------------------------

struct Col {
  double r = 0, g = 0, b = 0;
};

Col operator+(Col a, Col b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Col operator*(Col a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Col Mix(Col a, Col b, double t) { return a + (b + a * -1.0) * t; }

// An RGB image with a margin around the picture, so the lens may look past its edges.
struct Sky {
  static constexpr int kMargin = 64;
  static constexpr int kSW = kW + 2 * kMargin;
  static constexpr int kSH = kH + 2 * kMargin;
  std::vector<Col> px = std::vector<Col>(static_cast<std::size_t>(kSW) * kSH);

  // Picture coordinates; outside the margin nothing is kept.
  Col* at(int x, int y) {
    const int sx = x + kMargin, sy = y + kMargin;
    if (sx < 0 || sy < 0 || sx >= kSW || sy >= kSH) return nullptr;
    return &px[static_cast<std::size_t>(sy) * kSW + sx];
  }
  void add(int x, int y, Col c) {
    if (Col* p = at(x, y)) *p = *p + c;
  }
  // Bilinear sample at picture coordinates, clamped to the margin.
  Col sample(double x, double y) const {
    const double sx = std::clamp(x + kMargin, 0.0, kSW - 1.001);
    const double sy = std::clamp(y + kMargin, 0.0, kSH - 1.001);
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const double fx = sx - ix, fy = sy - iy;
    auto p = [&](int u, int v) { return px[static_cast<std::size_t>(v) * kSW + u]; };
    const Col top = Mix(p(ix, iy), p(ix + 1, iy), fx);
    const Col bottom = Mix(p(ix, iy + 1), p(ix + 1, iy + 1), fx);
    return Mix(top, bottom, fy);
  }
};

// The black hole, in picture coordinates (pixels).
constexpr double kHoleX = 236.5;
constexpr double kHoleY = 56.5;
constexpr double kShadow = 13.0;     // radius of the shadow
constexpr double kEinstein = 22.0;   // the lens's Einstein radius
constexpr double kDiskInner = 20.0;  // accretion disk, radii in its own plane
constexpr double kDiskOuter = 66.0;
constexpr double kDiskFlat = 0.14;    // cos of the inclination: the disk's apparent b / a
constexpr double kTiltCos = 0.97437;  // the disk's major axis turned by about 13 degrees
constexpr double kTiltSin = -0.22495;

// Deep space: a dark gradient with two nebulae, teal and violet, in broad diagonal bands.
void PaintNebulae(Sky& sky) {
  const NebulaMaps maps = MakeNebulaMaps(0xB1AC401u, 640, 2, 560);
  const std::vector<uint8_t>& density = maps.density;
  const std::vector<uint8_t>& tint = maps.tint;
  for (int y = -Sky::kMargin; y < kH + Sky::kMargin; ++y)
    for (int x = -Sky::kMargin; x < kW + Sky::kMargin; ++x) {
      const std::size_t m = static_cast<std::size_t>((y + 512) & 511) * 512 + ((x + 512) & 511);
      const double t = std::clamp((y + 40.0) / 300.0, 0.0, 1.0);
      Col c = Mix({2, 2, 9}, {9, 5, 22}, t);
      const double d = std::max(0.0, density[m] - 80.0) / 175.0;  // 0..1
      const double dd = d * d;
      // A teal band rising from the lower left, a violet one across the top.
      const double teal_band =
          1.0 / (1.0 + (y - 150.0 + x * 0.45) * (y - 150.0 + x * 0.45) / 2500.0);
      const double violet_band =
          1.0 / (1.0 + (y - 10.0 - x * 0.12) * (y - 10.0 - x * 0.12) / 1600.0);
      const double k = tint[m] / 255.0;
      c = c + Mix({10, 60, 70}, {30, 110, 120}, k) * (dd * teal_band * 3.2);
      c = c + Mix({70, 20, 90}, {150, 40, 120}, k) * (dd * violet_band * 2.8);
      // A fine dusting of faint light everywhere the clouds are thick.
      c = c + Col{14, 14, 30} * (d * 0.5);
      *sky.at(x, y) = c;
    }
}

// Many faint stars, some coloured, a few bright ones with short spikes, and a far galaxy.
void PaintStars(Sky& sky) {
  Prng rng(0x57A25EEu);
  const Col tones[] = {{255, 255, 255}, {180, 200, 255}, {255, 225, 180}, {200, 220, 255}};
  for (int i = 0; i < 1500; ++i) {
    const int x = rng.range(-Sky::kMargin, kW + Sky::kMargin - 1);
    const int y = rng.range(-Sky::kMargin, kH + Sky::kMargin - 1);
    const double r = rng.range(0, 1000) / 1000.0;
    const double bright = 0.08 + 0.9 * r * r * r * r;
    sky.add(x, y, tones[rng.below(4)] * bright);
  }
  for (int i = 0; i < 18; ++i) {
    const int x = rng.range(4, kW - 5), y = rng.range(3, kH - 4);
    const int len = rng.range(2, i < 5 ? 7 : 4);
    const Col tone = tones[rng.below(4)];
    sky.add(x, y, tone);
    for (int k = 1; k <= len; ++k) {
      const double a = 0.6 * (len + 1 - k) / (len + 1);
      sky.add(x + k, y, tone * a);
      sky.add(x - k, y, tone * a);
      sky.add(x, y + k, tone * a);
      sky.add(x, y - k, tone * a);
    }
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) sky.add(x + dx, y + dy, tone * 0.18);
  }
  // A small spiral galaxy seen at a slant, upper left.
  const double gx = 52, gy = 34;
  for (int y = -14; y <= 14; ++y)
    for (int x = -26; x <= 26; ++x) {
      const double u = x * 0.94 + y * 0.34, w = (-x * 0.34 + y * 0.94) / 0.38;
      const double r2 = u * u + w * w;
      const double core = 1.0 / (1.0 + r2 / 6.0);
      const double disc = 1.0 / (1.0 + r2 / 90.0) - 0.08;
      sky.add(
          static_cast<int>(gx) + x, static_cast<int>(gy) + y,
          Col{255, 235, 200} * (core * 0.9) + Col{120, 140, 230} * (std::max(0.0, disc) * 0.35));
    }
}

// Pseudo-angle of (u, w): monotone around the circle, 0..4, without trigonometry.
double DiamondAngle(double u, double w) {
  if (w >= 0) return u >= 0 ? w / (u + w + 1e-9) : 1 - u / (-u + w + 1e-9);
  return u < 0 ? 2 - w / (-u - w + 1e-9) : 3 + u / (u - w + 1e-9);
}

// The disk's colour by radius: white-hot at the inner edge, through gold and orange to a dull
// red at the rim.
Col DiskColour(double re) {
  const double t = std::clamp((re - kDiskInner) / (kDiskOuter - kDiskInner), 0.0, 1.0);
  if (t < 0.15) return Mix({255, 250, 235}, {255, 215, 130}, t / 0.15);
  if (t < 0.45) return Mix({255, 215, 130}, {240, 130, 40}, (t - 0.15) / 0.3);
  return Mix({240, 130, 40}, {110, 24, 8}, (t - 0.45) / 0.55);
}

struct Hot {
  std::vector<Col> px = std::vector<Col>(static_cast<std::size_t>(kW) * kH);
  Col& at(int x, int y) { return px[static_cast<std::size_t>(y) * kW + x]; }
};

// Emission of the disk at a point of the picture (relative to the hole): brightness falling
// outwards, brighter on the side that comes towards us, streaked by turbulence.
Col DiskAt(double dx, double dy, const std::vector<uint8_t>& streaks, bool* in_front) {
  const double u = dx * kTiltCos + dy * kTiltSin;
  const double w = (-dx * kTiltSin + dy * kTiltCos) / kDiskFlat;
  const double re = std::sqrt(u * u + w * w);
  *in_front = w > 0;
  if (re < kDiskInner - 1.5 || re > kDiskOuter) return {};
  // Soft inner and outer edges.
  const double inner = std::clamp((re - (kDiskInner - 1.5)) / 3.0, 0.0, 1.0);
  const double outer = std::clamp((kDiskOuter - re) / 18.0, 0.0, 1.0);
  const double fall = kDiskInner / re;
  const double beaming = 1.0 + 0.45 * (-u / (re + 1e-9));
  const double a = DiamondAngle(u, w);
  const int su = static_cast<int>(a * 64.0 + re * 0.35) & 255;
  const int sv = static_cast<int>(re * 5.0) & 255;
  const double streak = 0.55 + 0.45 * streaks[static_cast<std::size_t>(sv) * 256 + su] / 255.0;
  return DiskColour(re) * (inner * outer * fall * fall * 1.5 * beaming * streak);
}

// Everything of the hole that shines: disk (front and back), the lensed far side of the disk
// as a halo over the shadow, and the photon ring. Also says which pixels the shadow darkens.
void PaintHole(const Sky& sky, std::vector<Col>& picture) {
  Prng rng(0xD15C0u);
  WrapMap turb = DiamondSquare(256, 32, 1 << 20, 700, rng);
  BlurWrap(turb, 1, 1);
  const std::vector<uint8_t> streaks = StretchToBytes(turb, 0, 255);

  Hot hot;
  std::vector<double> dark(picture.size(), 0.0);  // share of each pixel the shadow covers
  constexpr int kSub = 3;                         // subsamples per axis
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Col sum, glow;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const double px = x + (sx + 0.5) / kSub - 0.5, py = y + (sy + 0.5) / kSub - 0.5;
          const double dx = px - kHoleX, dy = py - kHoleY;
          const double r2 = dx * dx + dy * dy;
          const double r = std::sqrt(r2);
          Col c;
          if (r > kShadow) {
            // The lens: the sky from where the point-lens equation sends this ray.
            const double k = 1.0 - kEinstein * kEinstein / r2;
            c = sky.sample(kHoleX + dx * k, kHoleY + dy * k);
            // The far side of the disk bent over the shadow: a halo, strongest on top.
            const double top = 0.55 + 0.45 * (-dy / r);
            const double band = (r - kShadow * 1.15) / (kShadow * (0.3 + 0.4 * top));
            const double halo = 1.0 / (1.0 + band * band * band * band) * top;
            c = c + DiskColour(kDiskInner + 6.0 * std::abs(band)) * (halo * 0.95);
            // The photon ring, thin and bright.
            const double ring = (r - kShadow * 1.04) / 0.7;
            c = c + Col{255, 235, 200} * (0.8 / (1.0 + ring * ring));
          }
          bool front = false;
          const Col disk = DiskAt(dx, dy, streaks, &front);
          // The shadow hides the disk's far half; the near half passes in front of it.
          if (front || r > kShadow) c = c + disk;
          if (r <= kShadow && !(front && disk.r + disk.g + disk.b > 8.0))
            dark[static_cast<std::size_t>(y) * kW + x] += 1.0;
          glow = glow + disk;
          sum = sum + c;
        }
      picture[static_cast<std::size_t>(y) * kW + x] = sum * (1.0 / (kSub * kSub));
      hot.at(x, y) = glow * (1.0 / (kSub * kSub));
    }

  // Bloom: a wide blur of the disk's light added back.
  std::vector<Col> a = hot.px, b(a.size());
  constexpr int kRadius = 5;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        Col s;
        for (int d = -kRadius; d <= kRadius; ++d)
          if (x + d >= 0 && x + d < kW) s = s + a[static_cast<std::size_t>(y) * kW + x + d];
        b[static_cast<std::size_t>(y) * kW + x] = s * (1.0 / (2 * kRadius + 1));
      }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        Col s;
        for (int d = -kRadius; d <= kRadius; ++d)
          if (y + d >= 0 && y + d < kH) s = s + b[static_cast<std::size_t>(y + d) * kW + x];
        a[static_cast<std::size_t>(y) * kW + x] = s * (1.0 / (2 * kRadius + 1));
      }
  }
  // The bloom spares the shadow, which stays black.
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = picture[i] + a[i] * (0.9 * (1.0 - dark[i] / (kSub * kSub)));
}

// --- The backdrop: palette and mapping
// -------------------------------------------------------------

// Palette slots the picture may use: all but 0 (black) and the show's ramp.
std::vector<int> FreeSlots() {
  std::vector<int> slots;
  for (int i = 1; i < 256; ++i)
    if (i < kSceneRampFirst || i > kSceneRampLast) slots.push_back(i);
  return slots;
}

// A colour the way the show displays it: 8-bit components that are multiples of 4.
struct C8 {
  int r = 0, g = 0, b = 0;
};

int Distance(const C8& a, const C8& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

C8 To6Bit(double r, double g, double b) {
  auto q = [](double v) { return 4 * static_cast<int>(std::clamp(std::lrint(v / 4.0), 0L, 63L)); };
  return {q(r), q(g), q(b)};
}

// Below this sum of components a pixel is black and takes index 0.
constexpr double kBlackBelow = 5.0;

// The picture's own palette: median cut of its colours into one box per free slot, splitting
// the box with the largest weighted spread at the median of that channel, then a few rounds of
// k-means. Ties are ordered by pixel number so every standard library gives the same boxes.
std::vector<C8> PictureColours(const std::vector<C8>& px, std::size_t count) {
  std::vector<std::vector<int>> boxes(1);
  for (int i = 0; i < static_cast<int>(px.size()); ++i)
    if (px[static_cast<std::size_t>(i)].r + px[static_cast<std::size_t>(i)].g +
            px[static_cast<std::size_t>(i)].b >
        0)
      boxes[0].push_back(i);
  auto channel = [&](int i, int k) {
    const C8& c = px[static_cast<std::size_t>(i)];
    return k == 0 ? c.r : k == 1 ? c.g : c.b;
  };
  const int weight[3] = {3, 4, 2};
  // Weighted spread of a box along each channel; the best channel and its spread.
  auto spread = [&](const std::vector<int>& box, int& best_k) {
    double best = -1;
    for (int k = 0; k < 3; ++k) {
      double sum = 0, sq = 0;
      for (int i : box) {
        const double v = channel(i, k);
        sum += v, sq += v * v;
      }
      const double n = static_cast<double>(box.size());
      const double sse = weight[k] * (sq - sum * sum / n);
      if (sse > best) best = sse, best_k = k;
    }
    return best;
  };
  while (boxes.size() < count) {
    std::size_t pick = 0;
    int pick_k = 0;
    double pick_spread = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].size() < 2) continue;
      int k = 0;
      const double sp = spread(boxes[b], k);
      if (sp > pick_spread) pick_spread = sp, pick = b, pick_k = k;
    }
    if (pick_spread <= 0) break;
    std::vector<int>& box = boxes[pick];
    std::sort(box.begin(), box.end(), [&](int a, int b) {
      const int va = channel(a, pick_k), vb = channel(b, pick_k);
      return va != vb ? va < vb : a < b;
    });
    std::vector<int> upper(box.begin() + static_cast<std::ptrdiff_t>(box.size() / 2), box.end());
    box.resize(box.size() / 2);
    boxes.push_back(std::move(upper));
  }
  std::vector<C8> colours;
  for (const std::vector<int>& box : boxes) {
    double r = 0, g = 0, b = 0;
    for (int i : box) r += channel(i, 0), g += channel(i, 1), b += channel(i, 2);
    const double n = static_cast<double>(box.size());
    colours.push_back(To6Bit(r / n, g / n, b / n));
  }
  // k-means: every colour moves to the mean of the pixels nearest to it.
  for (int round = 0; round < 4; ++round) {
    std::vector<double> sum(colours.size() * 3, 0.0);
    std::vector<int> n(colours.size(), 0);
    for (const std::vector<int>& box : boxes)
      for (int i : box) {
        std::size_t best = 0;
        int best_d = -1;
        for (std::size_t c = 0; c < colours.size(); ++c) {
          const int d = Distance(px[static_cast<std::size_t>(i)], colours[c]);
          if (best_d < 0 || d < best_d) best_d = d, best = c;
        }
        sum[best * 3] += channel(i, 0), sum[best * 3 + 1] += channel(i, 1),
            sum[best * 3 + 2] += channel(i, 2);
        ++n[best];
      }
    for (std::size_t c = 0; c < colours.size(); ++c)
      if (n[c] > 0)
        colours[c] = To6Bit(sum[c * 3] / n[c], sum[c * 3 + 1] / n[c], sum[c * 3 + 2] / n[c]);
  }
  return colours;
}

// Black at 0, the picture's colours in the free slots from dark to bright, the blue ramp the
// show puts at 129..192 (so the file shows what the show shows).
PaletteBlock BackdropPalette(const std::vector<C8>& colours, const std::vector<int>& slots) {
  std::vector<C8> sorted = colours;
  std::stable_sort(sorted.begin(), sorted.end(), [](const C8& a, const C8& b) {
    return a.r * 3 + a.g * 4 + a.b * 2 < b.r * 3 + b.g * 4 + b.b * 2;
  });
  PaletteBlock pal = BlackPalette();
  for (std::size_t k = 0; k < sorted.size() && k < slots.size(); ++k) {
    uint8_t* e = &pal[static_cast<std::size_t>(slots[k]) * 3];
    e[0] = static_cast<uint8_t>(sorted[k].r);
    e[1] = static_cast<uint8_t>(sorted[k].g);
    e[2] = static_cast<uint8_t>(sorted[k].b);
  }
  PutBlueRamp(pal, kSceneRampFirst);
  return pal;
}

// Floyd-Steinberg error diffusion onto black and the free slots. Black pixels stay black and
// pass no error on, so the hole's shadow is clean.
std::vector<uint8_t> Quantise(const std::vector<Col>& picture, const PaletteBlock& pal,
                              const std::vector<int>& slots) {
  std::vector<int> usable = slots;
  usable.insert(usable.begin(), 0);
  std::vector<Col> err(static_cast<std::size_t>(kW + 2) * 2);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    Col* cur = &err[static_cast<std::size_t>(y % 2) * (kW + 2)];
    Col* nxt = &err[static_cast<std::size_t>((y + 1) % 2) * (kW + 2)];
    std::fill(nxt, nxt + kW + 2, Col{});
    for (int x = 0; x < kW; ++x) {
      const Col& src = picture[static_cast<std::size_t>(y) * kW + x];
      if (src.r + src.g + src.b < kBlackBelow) {
        out[static_cast<std::size_t>(y) * kW + x] = 0;
        continue;
      }
      const Col p = src + cur[x + 1];
      const double r = std::clamp(p.r, 0.0, 255.0), g = std::clamp(p.g, 0.0, 255.0),
                   b = std::clamp(p.b, 0.0, 255.0);
      const C8 want{static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
      int i = 0, best_d = -1;
      for (int u : usable) {
        const C8 e{pal[static_cast<std::size_t>(u) * 3], pal[static_cast<std::size_t>(u) * 3 + 1],
                   pal[static_cast<std::size_t>(u) * 3 + 2]};
        const int d = Distance(want, e);
        if (best_d < 0 || d < best_d) best_d = d, i = u;
      }
      out[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(i);
      const Col e{r - pal[static_cast<std::size_t>(i) * 3],
                  g - pal[static_cast<std::size_t>(i) * 3 + 1],
                  b - pal[static_cast<std::size_t>(i) * 3 + 2]};
      cur[x + 2] = cur[x + 2] + e * (7.0 / 16);
      nxt[x] = nxt[x] + e * (3.0 / 16);
      nxt[x + 1] = nxt[x + 1] + e * (5.0 / 16);
      nxt[x + 2] = nxt[x + 2] + e * (1.0 / 16);
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> MakeLightPicture(BuildContext&, const std::string&) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels[static_cast<std::size_t>(y) * kW + x] = LightLevel(x, y);
  PaletteBlock pal = BlackPalette();
  PutBlueRamp(pal, 0);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

std::vector<uint8_t> MakeBlackHolePicture(BuildContext&, const std::string&) {
  Sky sky;
  PaintNebulae(sky);
  PaintStars(sky);
  std::vector<Col> picture(static_cast<std::size_t>(kW) * kH);
  PaintHole(sky, picture);
  std::vector<C8> px;
  px.reserve(picture.size());
  for (const Col& c : picture) {
    if (c.r + c.g + c.b < kBlackBelow) {
      px.push_back({});
    } else {
      px.push_back({static_cast<int>(std::clamp(c.r, 0.0, 255.0)),
                    static_cast<int>(std::clamp(c.g, 0.0, 255.0)),
                    static_cast<int>(std::clamp(c.b, 0.0, 255.0))});
    }
  }
  const std::vector<int> slots = FreeSlots();
  const PaletteBlock pal = BackdropPalette(PictureColours(px, slots.size()), slots);
  const std::vector<uint8_t> pixels = Quantise(picture, pal, slots);
  return EncodePcx(pixels.data(), kW, kH, pal.data());
}

}  // namespace sf::assets
