// The fire effect: a star field drawn into the work page, smoothed and cooled by the fire
// filter, shown at 70 ticks a second.
#include "effects/fire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"

namespace sf {

fire::State fire::state;
using fire::state;

namespace {

constexpr int kStars = 255;
constexpr uint16_t kMainTicks = 900;
constexpr uint8_t kLastFadeStep = 63;

// Ticks of the effect: only the counter moves. The emulated interrupt controller needs no
// end-of-interrupt, and the previous handler is not chained.
void Handler() { ++shared.ICount; }

// A fresh world position: a whole multiple of the scale, X first, then Y.
void placeStar(int i) {
  shared.X[i] = static_cast<int16_t>((Random(319) - 159) * state.G);
  shared.Y[i] = static_cast<int16_t>((Random(199) - 99) * state.G);
}

// Black to red to yellow to white; the top 106 entries are all white.
void setFirePalette() {
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 63, g = 63, b = 63;
    if (i < 64) {
      r = static_cast<uint8_t>(i), g = 0, b = 0;
    } else if (i < 128) {
      g = static_cast<uint8_t>(i - 64), b = 0;
    } else if (i < 150) {
      b = static_cast<uint8_t>(2 * (i - 128));
    }
    Palette(static_cast<uint8_t>(i), r, g, b);
  }
}

}  // namespace

void MoveStar(int i) {
  const int32_t z = shared.Z[i];
  // 32-bit sums, divided with truncation towards zero, kept as 16 bits.
  shared.XS[i] = static_cast<int16_t>(160 + (shared.X[i] + shared.Sinus[(z + i) & 255]) / z);
  shared.YS[i] = static_cast<int16_t>(100 - (shared.Y[i] + shared.Sinus[(z + 64 + i) & 255]) / z);
  if (shared.XS[i] > 2 && shared.XS[i] < 318 && shared.YS[i] > 2 && shared.YS[i] < 198) {
    shared.Screen2[shared.YS[i] * 320 + shared.XS[i]] = 255;
  }
  shared.Z[i] = static_cast<int16_t>(shared.Z[i] - 1);
  if (shared.Z[i] <= 0) {
    placeStar(i);
    shared.Z[i] = 128;
  }
}

void Fade() {
  // From the bottom of the page up, in bands of two rows, each walked right to left in pairs.
  // Each value is the average of the pixel, its left neighbour, the pixel two to the right
  // (already rewritten) and the pixel two rows up, and fills a 2 x 2 block. The first step
  // of the lowest band lies just past the page, on the spare bytes behind it.
  //
  // Step j of a band is at p = base - 2j. Only the pixel two to the right depends on the step
  // before; the other three terms of every step but the last are bytes the band has not yet
  // written when the step reads them, so their sums are taken first, all at once (a loop the
  // compiler vectorises), and the steps then only add the value carried along. The last
  // step's left neighbour is a byte the first step wrote: that step reads the page as it is.
  constexpr int kSteps = 160;
  uint8_t* const P = shared.Screen2;
  for (int k = 0; k < 99; ++k) {
    uint8_t* const base = P + 64000 - 640 * k;
    // Terms of step j = kSteps - 1 - i, in ascending addresses: p[-1] at q[2i], p[0] at
    // q[2i + 1], p[-640] at q[2i + 1 - 640].
    const uint8_t* const q = base - 2 * (kSteps - 1) - 1;
    uint16_t sum[kSteps];
    for (int i = 0; i < kSteps; ++i)
      sum[i] = static_cast<uint16_t>(q[2 * i] + q[2 * i + 1] + q[2 * i + 1 - 640]);
    unsigned v = base[2];
    for (int j = 0; j < kSteps - 1; ++j) {
      v = (sum[kSteps - 1 - j] + v) >> 2;  // at most (765 + 255) / 4 = 255
      uint8_t* const p = base - 2 * j;
      p[0] = p[1] = p[-320] = p[-319] = static_cast<uint8_t>(v);
    }
    uint8_t* const p = base - 2 * (kSteps - 1);
    const auto last = static_cast<uint8_t>((p[0] + p[-1] + v + p[-640]) >> 2);
    p[0] = p[1] = p[-320] = p[-319] = last;
  }
}

// The closing fade ends on the frame whose copy of the count reaches the last step; that
// frame's presentation takes one more tick before the timer is removed (in virtual time).
void FireLeaves() { shared.ICount = kLastFadeStep + 1; }

void DoFire() {
  fire::state = {};
  Palette(0, 0, 0, 0);
  Cls(Screen);
  Cls(shared.Screen2);
  setFirePalette();

  state.G = 60;
  for (int i = 0; i < 256; ++i) {
    shared.Sinus[i] = static_cast<int32_t>(std::lrint(std::sin(i * 6.283 / 255) * 100 * state.G));
  }
  for (int i = 1; i <= kStars; ++i) {
    placeStar(i);
    shared.Z[i] = static_cast<int16_t>(Random(128) + 1);
  }
  state.NumOfStars = 1;
  shared.ICount = 0;
  SetTimer(Handler, 70);

  // Main phase: one more star moves each frame until all of them do.
  do {
    const int n = state.NumOfStars;
    for (int i = 1; i <= n; ++i) MoveStar(i);
    Fade();
    SwapScreen();
    if (state.NumOfStars < kStars) ++state.NumOfStars;
  } while (shared.ICount < kMainTicks);

  // Closing phase: the palette steps to black with the tick count; every star moves.
  shared.ICount = 0;
  std::memset(shared.TPal, 0, kPaletteBytes);
  CalcFade(CurrentPalet(), shared.TPal, 64);
  do {
    for (int i = 1; i <= kStars; ++i) MoveStar(i);
    shared.Count = static_cast<uint8_t>(shared.ICount);
    Fade();
    SwapScreen();
    FadeFrame(std::min(shared.Count, kLastFadeStep));
  } while (shared.Count < kLastFadeStep);

  CleanUpTimer();
  Cls(Screen);
  Cls(shared.Screen2);
}

}  // namespace sf
