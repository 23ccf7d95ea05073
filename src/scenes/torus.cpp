// The torus morph: set-up, the four timed phases with their tick handlers, the shapes of each
// phase and the frame every phase shares.
#include "scenes/torus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "render/math3d.h"
#include "render/row_bands.h"
#include "render/sort.h"
#include "render/texture.h"
#include "scenes/torus_mesh.h"

namespace sf {

namespace {

constexpr int kPageWidth = 320;
constexpr int kRollUpStartY = -640;  // the roller's axis starts above the sheet ...
constexpr int kRollUpEndY = 640;     // ... and ends below it
constexpr int kBendStartX = -1024;
constexpr int kBendEndX = 1024;
constexpr int16_t kBendCentreY = -256;
constexpr int kRowStep = 24;   // angle steps between the rows on the roller
constexpr int kRingStep = 23;  // angle steps between the ring offsets of the bend
}  // namespace

namespace torus {

State state;

namespace {

// Low 8 bits: a table index of an angle held in a wider integer.
inline size_t Angle(int a) { return static_cast<size_t>(a & 0xFF); }

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(v); }

// Copies the handlers' angles for the frame.
void CopyAngles() {
  shared.Alpha = state.IAlpha;
  shared.Beta = state.IBeta;
  shared.Gamma = state.IGamma;
}

}  // namespace

// --- Tick handlers ----------------------------------------------------------------------------

void WrapHandler1() {
  if ((state.ICY + 4) % kGrid == 0) ++state.IMaxP;
  if (state.ICY < kRollUpEndY) state.ICY = Wrap16(state.ICY + 4);
  state.ITeta = Wrap16(state.ITeta + 205);
  ++state.IAlpha;
  --state.IBeta;
  ++state.Aantal;
}

void WrapHandler2() {
  ++state.IAlpha;
  --state.IBeta;
  ++state.IGamma;
  ++state.Aantal;
}

void BendHandler1() {
  if ((state.ICX + 8) % kGrid == 0) ++state.IMaxP;
  if (state.ICX < kBendEndX) state.ICX = Wrap16(state.ICX + 8);
  state.ITeta = Wrap16(state.ITeta + 1);
  ++state.IAlpha;
  --state.IBeta;
  ++state.IGamma;
  ++state.Aantal;
}

void RotaHandler1() {
  state.IAmplit = Wrap16(state.IAmplit + 1);
  ++state.IAlpha;
  --state.IBeta;
  ++state.IGamma;
  state.IC = Wrap16(state.IC + 1);
  ++state.Aantal;
}

// --- Set-up -------------------------------------------------------------------------------------

void MakeTexture(const uint8_t* picture, uint8_t* texture) {
  for (int i = 0; i < 256; ++i) {
    // Nearest, halves to even: texture row 16 samples picture row 12 (12.5).
    const long row = std::lrint(i * 0.78125);
    for (int j = 0; j < 256; ++j) {
      const long col = std::lrint(j * 1.25);
      texture[i * 256 + j] = static_cast<uint8_t>(picture[row * kPageWidth + col] + kColourOffset);
    }
  }
}

void LoadBackground() {
  shared.backgr_block = std::make_unique<uint8_t[]>(kPageBytes);
  shared.BackGr = shared.backgr_block.get();
  const ArcEntry background = LookUp("blackhol.pcx");
  LoadPcx(arcname(), shared.BackGr, background.offs, background.orgsize,
          shared.TPal);  // replaces the light picture's palette
  AddBlueRamp(shared.TPal);
}

void Initialize() {
  shared.NumOfVerts = kNumVerts;
  shared.NumOfFaces = kNumFaces;
  MakeSheetFaces();
  FillSinusCosinus(128);

  state.pict_block.assign(kTexBytes, 0);
  state.Pict = state.pict_block.data();
  const ArcEntry light = LookUp("screen03.pcx");
  LoadPcx(arcname(), shared.Screen2, light.offs, light.orgsize,
          shared.TPal);  // the picture arrives in the work page
  MakeTexture(shared.Screen2, state.Pict);

  LoadBackground();
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  MoveScreen(Screen, shared.BackGr);  // the background on the screen, all white
  FadeTo(shared.TPal);
}

// --- Shapes -------------------------------------------------------------------------------------

void LaySheet() {
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) {
      const size_t v = static_cast<size_t>(P(c, r));
      shared.X[v] = static_cast<int16_t>((c - 8) * kGrid);
      shared.Y[v] = static_cast<int16_t>((r - 5) * kGrid);
      shared.Z[v] = static_cast<int16_t>(-kGrid);
    }
}

void RollUpShape() {
  const int rows = std::clamp<int>(state.MaxP, 0, kRows);
  for (int r = 0; r < rows; ++r) {
    const size_t a = Angle(state.Teta / 256 - kRowStep * r);  // div truncates towards zero
    const int16_t y = Wrap16(state.CY - shared.Sinus[a]);
    const int16_t z = Wrap16(-shared.Cosinus[a]);
    for (int c = 0; c < kColumns; ++c) {
      const size_t v = static_cast<size_t>(P(c, r));
      shared.Y[v] = y;
      shared.Z[v] = z;
    }
  }
}

void BendShape() {
  const int last = std::min<int>(state.MaxP, kColumns - 1);
  for (int c = 0; c <= last; ++c) {
    const size_t theta = Angle(state.Teta - 16 * c);
    const size_t phi = Angle(64 - state.Teta + 16 * c);
    const int32_t ccx = state.CX - 2 * shared.Sinus[theta];
    const int32_t ccy = state.CY + 2 * shared.Cosinus[theta];
    for (int r = 0; r < kRows; ++r) {
      const int32_t s = shared.Sinus[Angle(kRingStep * r)];
      const size_t v = static_cast<size_t>(P(c, r));
      shared.X[v] = Wrap16(ccx - shared.Cosinus[phi] * s / 128);
      shared.Y[v] = Wrap16(ccy + shared.Sinus[phi] * s / 128);
    }
  }
}

void CreateTorusData(int16_t Amplitude) {
  // The ripple's size swells and shrinks with sin(4 x Amplitude steps).
  const int32_t swell = shared.Sinus[Angle(4 * Amplitude)];
  for (int h = 0; h < kSegments; ++h) {
    const int32_t ch = shared.Cosinus[Angle(16 * h)];
    const int32_t sh = shared.Sinus[Angle(16 * h)];
    const int32_t wave = swell * shared.Cosinus[Angle(32 * h + Amplitude)] / 192;
    for (int v = 0; v < kRingPoints; ++v) {
      const int32_t cv = shared.Cosinus[Angle(26 * v)];
      const size_t q = static_cast<size_t>(Q(h, v));
      shared.X[q] = Wrap16(2 * ch + ch * cv / 128);
      shared.Y[q] = Wrap16(2 * sh + sh * cv / 128);
      shared.Z[q] = Wrap16(wave + shared.Sinus[Angle(26 * v)]);
    }
  }
}

// --- The frame ----------------------------------------------------------------------------------

FrameView RollUpView(uint16_t ticks) {
  FrameView view;
  view.dy = Wrap16(-2 * ticks);
  return view;
}

FrameView BendView(uint16_t ticks) {
  // At the last tick the offset (-1024, 256, 0) puts the torus's centre at the origin.
  FrameView view;
  view.dx = Wrap16(-4 * ticks);
  view.dy = static_cast<int16_t>(ticks);
  return view;
}

FrameView SpinView(int16_t swing_phase) {
  FrameView view;
  view.swing_z = static_cast<int16_t>(shared.Sinus[Angle(swing_phase)]);
  view.swing_x = static_cast<int16_t>(shared.Sinus[Angle(swing_phase)]);
  // Halved by an arithmetic shift: -127 moves the torus by -64 rows.
  view.swing_y = static_cast<int16_t>(shared.Sinus[Angle(swing_phase / 2)] >> 1);
  view.front_test = true;
  return view;
}

void DrawFrame(const FrameView& view) {
  MoveScreen(shared.Screen2, shared.BackGr);

  // Every vertex, moved, turns by the same angles: all of them at once, in vectors.
  const Rotation turn = RotationOf(shared.Alpha, shared.Beta, shared.Gamma);
  alignas(16) std::array<int16_t, kNumVerts> mx, my, mz;
  for (int k = 0; k < kNumVerts; ++k) {
    mx[k] = Wrap16(shared.X[k + 1] + view.dx);
    my[k] = Wrap16(shared.Y[k + 1] + view.dy);
    mz[k] = Wrap16(shared.Z[k + 1] + view.dz);
  }
  RotateAll(turn, mx.data(), my.data(), mz.data(), kNumVerts, &shared.BX[1], &shared.BY[1],
            &shared.BZ[1]);
  // The point handed to the rotation last: the last vertex, turned.
  shared.XT1 = shared.BX[kNumVerts];
  shared.YT1 = shared.BY[kNumVerts];
  shared.ZT1 = shared.BZ[kNumVerts];

  CalcNormals();

  for (int v = 1; v <= kNumVerts; ++v) {
    const size_t i = static_cast<size_t>(v);
    shared.BZ[i] = Wrap16(shared.BZ[i] + kDepthOffset + view.swing_z);
    const int32_t z = shared.BZ[i];
    if (z == 0) {
      throw RuntimeError(kDivisionByZero, "division by zero: torus vertex " + std::to_string(v) +
                                              " projected at depth 0");
    }
    shared.BX[i] = Wrap16(shared.BX[i] * int32_t{shared.EyeDist} / z + kCentreX + view.swing_x);
    shared.BY[i] =
        Wrap16(shared.BY[i] * int32_t{shared.EyeDist} * 83 / 100 / z + kCentreY + view.swing_y);
    shared.UT[i] = Wrap16(shared.NX[i] + 128);
    shared.VT[i] = Wrap16(shared.NY[i] + 128);
  }

  int shown = 0;  // kept out of the shared record while the lists are written
  for (int f = 1; f <= kNumFaces; ++f) {
    const auto& face = shared.Faces[static_cast<size_t>(f)];
    const size_t a = static_cast<size_t>(face[0]);
    const size_t b = static_cast<size_t>(face[1]);
    const size_t c = static_cast<size_t>(face[2]);
    if (view.front_test) {
      // 16-bit products and difference, wrapping.
      const int16_t p1 =
          Wrap16(Wrap16(shared.BX[c] - shared.BX[a]) * Wrap16(shared.BY[b] - shared.BY[a]));
      const int16_t p2 =
          Wrap16(Wrap16(shared.BX[b] - shared.BX[a]) * Wrap16(shared.BY[c] - shared.BY[a]));
      if (Wrap16(p1 - p2) <= 0) continue;
    }
    ++shown;
    shared.Pind[static_cast<size_t>(shown)] = static_cast<uint16_t>(f);
    shared.PolyZ[static_cast<size_t>(shown)] =
        static_cast<uint16_t>(shared.BZ[a] + shared.BZ[b] + shared.BZ[c]);
  }
  shared.NumVisible = static_cast<int16_t>(shown);

  RadixSort(shared.NumVisible);

  // Each vertex's corner is gathered once, for all the triangles that share it.
  std::array<TexCorner, kNumVerts + 1> corner;
  for (int v = 1; v <= kNumVerts; ++v) {
    const size_t i = static_cast<size_t>(v);
    corner[i] = {shared.BX[i], shared.BY[i], {shared.UT[i], shared.VT[i]}};
  }
  const uint8_t* const tex = state.Pict;
  uint8_t* const page = shared.Screen2;
  bands::DrawTriangles(
      corner.data(),
      [](int k) -> const auto& { return shared.Faces[shared.Pind[static_cast<size_t>(k + 1)]]; },
      shown,
      [tex, page](const TexCorner& a, const TexCorner& b, const TexCorner& c, int begin, int end) {
        TextureRows(a, b, c, tex, begin, end, page);
      });
}

// --- Phases -------------------------------------------------------------------------------------

namespace {

enum Phase : uint8_t { kRollUp = 1, kTumble = 2, kBend = 3, kSpin = 4 };

// The top of a phase's loop: the scene can be kept and resumed here.
void ResumePoint(Phase phase) {
  state.phase = phase;
  machine::machine().event(machine::ShowEvent::resumable("torus"));
}

// The phases from `from`'s loop on, each set up after the one before, then the white flash.
void PhasesFrom(Phase from) {
  if (from == kRollUp) {
    do {
      ResumePoint(kRollUp);
      const uint16_t ticks = state.Aantal;
      state.CY = state.ICY;
      state.MaxP = state.IMaxP;
      state.Teta = state.ITeta;
      shared.Alpha = state.IAlpha;
      shared.Beta = state.IBeta;  // Gamma stays 0
      RollUpShape();
      DrawFrame(RollUpView(ticks));
      SwapScreenNoVR();
    } while (state.Aantal < kRollUpTicks);
    CleanUpTimer();

    // Tumble: the tube, which takes over the roll-up's last offset.
    MakeTubeFaces();
    for (int v = 1; v <= kNumVerts; ++v)
      shared.Y[static_cast<size_t>(v)] =
          Wrap16(shared.Y[static_cast<size_t>(v)] - 2 * kRollUpTicks);
    state.IGamma = 0;
    state.Aantal = 0;
    SetTimer(WrapHandler2, kTickRate);
  }
  if (from <= kTumble) {
    do {
      ResumePoint(kTumble);
      CopyAngles();
      DrawFrame(FrameView{});
      SwapScreenNoVR();
    } while (state.Aantal < kTumbleTicks);
    CleanUpTimer();

    // The bend.
    state.ITeta = 0;
    state.ICX = kBendStartX;
    state.IMaxP = 0;
    state.CY = kBendCentreY;
    state.Aantal = 0;
    SetTimer(BendHandler1, kTickRate);
  }
  if (from <= kBend) {
    do {
      ResumePoint(kBend);
      const uint16_t ticks = state.Aantal;
      state.CX = state.ICX;
      state.MaxP = state.IMaxP;
      state.Teta = state.ITeta;
      CopyAngles();
      BendShape();
      DrawFrame(BendView(ticks));
      SwapScreen();
    } while (state.Aantal < kBendTicks);
    CleanUpTimer();

    // The spin.
    MakeTorusFaces();
    state.Amplit = 0;
    state.C = 0;
    state.Aantal = 0;
    SetTimer(RotaHandler1, kTickRate);
  }
  do {
    ResumePoint(kSpin);
    state.Amplit = state.IAmplit;
    state.C = state.IC;
    CopyAngles();
    CreateTorusData(state.Amplit);
    DrawFrame(SpinView(state.C));
    SwapScreen();
  } while (state.Aantal < kSpinTicks);
  CleanUpTimer();

  // The white flash: the palette on display is kept for the voxel landscape.
  GetPal(shared.TPal);
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  MoveScreen(Screen, shared.BackGr);
}

// Pict goes back however the scene ends (Escape unwinds through here).
struct PictReleased {
  ~PictReleased() {
    state.Pict = nullptr;
    state.pict_block = {};
  }
};

}  // namespace

}  // namespace torus

struct TorusKept {
  torus::State state;
};

std::shared_ptr<const TorusKept> KeepTorus() {
  auto kept = std::make_shared<TorusKept>();
  kept->state = torus::state;
  kept->state.Pict = kept->state.pict_block.empty() ? nullptr : kept->state.pict_block.data();
  return kept;
}

void ResumeTorus(const TorusKept& kept) {
  using namespace torus;
  const PictReleased release;
  state = kept.state;
  state.Pict = state.pict_block.empty() ? nullptr : state.pict_block.data();
  PhasesFrom(static_cast<Phase>(kept.state.phase));
}

void DoTorusMorph() {
  torus::state = {};
  using namespace torus;
  shared.EyeDist = 240;
  shared.Alpha = 0;
  shared.Beta = 0;
  shared.Gamma = 0;
  // Zero at program start and touched by no earlier stage; set here so that the scene starts
  // alike however often it runs in one process.
  state.Aantal = 0;
  state.IAmplit = 0;
  state.IC = 0;
  const PictReleased release;

  Initialize();
  // The roll-up.
  LaySheet();
  state.ITeta = 0;
  state.ICY = kRollUpStartY;
  state.IMaxP = 1;  // the first frame already shows row 0 on the roller
  state.IAlpha = 0;
  state.IBeta = 59;
  state.IGamma = 0;
  SetTimer(WrapHandler1, kTickRate);
  PhasesFrom(kRollUp);
}

void TorusLeaves() {
  torus::LoadBackground();
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  MoveScreen(Screen, shared.BackGr);
}

}  // namespace sf
