// The tunnel stage: the wall texture from "plasma.bin", the table of wall coordinates per
// screen cell, the frame drawer and the three timed phases (fade-in, cruise, beats).
#include "effects/tunnel.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "effects/row_copy.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "music/music.h"

namespace sf {

namespace tunnel {

State state;

namespace {

constexpr uint16_t kStep = 512;        // per tick: two texture rows towards the viewer
constexpr uint16_t kTwistRight = 514;  // ... and two angle units one way
constexpr uint16_t kTwistLeft = 510;   // ... or the other
constexpr uint8_t kFadeInEnd = 63;     // ticks of the fade-in
constexpr uint8_t kBrightenEnd = 15;   // ticks of a beat's brightening
constexpr uint8_t kBeatHalfEnd = 32;   // ticks of half a beat pair

}  // namespace

TunnelMemory::TunnelMemory() {
  state.texture_block = std::make_unique<uint8_t[]>(kTexels);
  state.matrix_block = std::make_unique<uint16_t[]>(kCells);
  state.Tunnel = state.texture_block.get();
  state.Matrix = state.matrix_block.get();
}

TunnelMemory::~TunnelMemory() {
  state.Tunnel = nullptr;
  state.Matrix = nullptr;
  state.texture_block.reset();
  state.matrix_block.reset();
}

void SetTunnelPalette() {
  for (int i = 0; i < 128; ++i) {
    Palette(static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i / 3),
            static_cast<uint8_t>(i / 4));
  }
  for (int i = 0; i < 128; ++i) {
    Palette(static_cast<uint8_t>(127 - i), static_cast<uint8_t>(i / 4), static_cast<uint8_t>(i / 3),
            static_cast<uint8_t>(i / 2));
  }
  Palette(0, 0, 0, 0);
}

void LoadTunnel() {
  const ArcEntry texture = LookUp("plasma.bin");
  // The block read takes 65535 bytes from the entry's offset whatever the entry holds; a
  // shorter entry would fill the texture from whatever follows it in the archive.
  if (texture.orgsize < kTexelsRead) {
    throw RuntimeError(kReadPastEnd, "entry \"plasma.bin\" of " + machine::hostPath(arcname()) +
                                         " holds " + std::to_string(texture.orgsize) +
                                         " bytes, the tunnel reads " + std::to_string(kTexelsRead));
  }
  ArcFile TunnelFile(machine::hostPath(arcname()));
  TunnelFile.seek(texture.offs);
  TunnelFile.read(state.Tunnel, kTexelsRead);
  state.Tunnel[kTexels - 1] = 0;  // not read: the largest block read is one byte short
  for (int a = 0; a < kTexels; ++a) state.Tunnel[a] = static_cast<uint8_t>(state.Tunnel[a] >> 1);
}

void MakeMatrix() {
  constexpr double kUnitsPerRadian = 40.74;  // one turn is about 256 angle units
  for (int16_t y = 0; y < kRows; ++y) {
    for (int16_t x = 0; x < kCols; ++x) {
      const int16_t dy = static_cast<int16_t>(y - 50);
      const int16_t dx = static_cast<int16_t>(x - 80);
      const double Dist = std::sqrt(static_cast<double>(dy * dy + dx * dx));
      double Angle;
      if (dx < 0) {
        Angle = (std::atan(static_cast<double>(dy) / dx) + std::numbers::pi) * kUnitsPerRadian;
      } else if (dx > 0) {
        Angle = std::atan(static_cast<double>(dy) / dx) * kUnitsPerRadian;
      } else if (dy < 0) {
        Angle = 192;  // straight above the centre
      } else {
        Angle = 64;
      }
      // Nearest, an exact half to the even neighbour (the default rounding mode).
      const int32_t D = static_cast<int32_t>(std::lrint(6400.0 / (Dist * 2.703 + 1)));
      const int32_t A = static_cast<int32_t>(std::lrint(Angle));
      // Modulo 65536: a negative angle borrows from the depth byte.
      state.Matrix[y * kCols + x] = static_cast<uint16_t>(A + 256 * D);
    }
  }
}

void Handler1() {
  ++shared.ICount;
  state.IAddF = static_cast<uint16_t>(state.IAddF + kStep);
}

void Handler2() { state.IAddF = static_cast<uint16_t>(state.IAddF + kStep); }

void Handler3() {
  ++shared.ICount;
  state.IAddF = static_cast<uint16_t>(state.IAddF + state.AddAdd);
}

namespace {

// A cruise frame: the palette stays as it is.
void cruiseFrame() {
  Retrace();
  state.AddF = state.IAddF;
  DrawTunnel();
}

// Half a beat pair: the wall turns by `twist` a tick; the palette steps through the 16-step
// table for 15 ticks, then holds until tick 32. Count is not reset: the first frame shows the
// table entry left by the previous half (a fade-in palette at about half brightness).
void beatHalf(uint16_t twist) {
  state.AddAdd = twist;
  shared.ICount = 0;
  do {
    Retrace();
    FadeFrame(shared.Count);
    state.AddF = state.IAddF;
    shared.Count = static_cast<uint8_t>(shared.ICount);
    DrawTunnel();
  } while (shared.Count < kBrightenEnd);
  do {
    Retrace();
    state.AddF = state.IAddF;
    shared.Count = static_cast<uint8_t>(shared.ICount);
    DrawTunnel();
  } while (shared.Count < kBeatHalfEnd);
}

}  // namespace
}  // namespace tunnel

void DrawTunnel() {
  using namespace tunnel;
  // Per row of cells: the texels looked up, then doubled into pixel pairs and the row copied
  // to the one below, in whole vectors.
  const uint16_t add = state.AddF;
  const uint16_t* __restrict cell = state.Matrix;
  const uint8_t* __restrict texels = state.Tunnel;
  uint8_t* row0 = Screen;
  alignas(16) uint16_t at[kCols];
  alignas(16) uint8_t t[kCols];
  alignas(16) uint16_t pairs[kCols];
  static_assert(kCols % 4 == 0);
  for (int y = 0; y < kRows; ++y, cell += kCols, row0 += 2 * machine::kScreenWidth) {
    // The sum wraps within the texture.
    for (int x = 0; x < kCols; ++x) at[x] = static_cast<uint16_t>(cell[x] + add);
    for (int x = 0; x < kCols; x += 4) {
      t[x] = texels[at[x]];
      t[x + 1] = texels[at[x + 1]];
      t[x + 2] = texels[at[x + 2]];
      t[x + 3] = texels[at[x + 3]];
    }
    for (int x = 0; x < kCols; ++x) pairs[x] = static_cast<uint16_t>(t[x] | (t[x] << 8));
    const auto* bytes = reinterpret_cast<const uint8_t*>(pairs);
    CopyRow(row0, bytes, sizeof pairs);
    CopyRow(row0 + machine::kScreenWidth, bytes, sizeof pairs);
  }
}

void TunnelLeaves() {
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
}

void DoTunnel() {
  tunnel::state = {};
  using namespace tunnel;
  SetTunnelPalette();
  TunnelMemory memory;
  LoadTunnel();
  MakeMatrix();

  state.AddF = 0;
  // Zero at program start as well, and no earlier stage moves it; set here so that the stage
  // starts alike however often it runs in one process.
  state.IAddF = 0;
  shared.ICount = 0;
  std::memset(shared.TPal, 0, kPaletteBytes);
  CalcFade(shared.TPal, CurrentPalet(), 64);

  // Fade-in: each frame shows the step read during the frame before.
  SetTimer(Handler1, 70);
  shared.Count = static_cast<uint8_t>(shared.ICount);
  do {
    Retrace();
    FadeFrame(shared.Count);
    state.AddF = state.IAddF;
    shared.Count = static_cast<uint8_t>(shared.ICount);
    DrawTunnel();
  } while (shared.Count < kFadeInEnd);

  // Cruise. Only palettes 0..15 are rewritten; 16..63 keep the fade-in.
  CleanUpTimer();
  SetTimer(Handler2, 70);
  std::memset(shared.TPal, 60, kPaletteBytes);
  CalcFade(CurrentPalet(), shared.TPal, 16);
  shared.ICount = 0;
  shared.Count = 0;
  if (shared.Silence) {
    for (int frame = 0; frame < kCruiseFrames; ++frame) cruiseFrame();
  } else {
    const MusicWait wait(music::kTunnelBeatsCue);  // the music order that ends the cruise
    do {
      cruiseFrame();
    } while (MusicOrder(255) != music::kTunnelBeatsCue.order);
  }

  // Beats, at 71 Hz.
  CleanUpTimer();
  SetTimer(Handler3, 71);
  for (int beat = 0; beat < kBeats; ++beat) {
    beatHalf(kTwistRight);
    beatHalf(kTwistLeft);
  }

  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  CleanUpTimer();
}

}  // namespace sf
