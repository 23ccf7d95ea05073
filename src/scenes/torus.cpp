// The torus morph: set-up, the four timed phases with their tick handlers, the shapes of each
// phase and the frame every phase shares.
#include "scenes/torus.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "machine/runtime_error.h"
#include "render/math3d.h"
#include "render/sort.h"
#include "render/texture.h"
#include "scenes/torus_mesh.h"

namespace sf {

uint8_t* BackGr = nullptr;

namespace {
std::unique_ptr<uint8_t[]> backgr_block;  // BackGr's storage while held
std::unique_ptr<uint8_t[]> pict_block;    // Pict's storage while the scene runs

constexpr int kPageWidth = 320;
constexpr int kRollUpStartY = -640;  // the roller's axis starts above the sheet ...
constexpr int kRollUpEndY = 640;     // ... and ends below it
constexpr int kBendStartX = -1024;
constexpr int kBendEndX = 1024;
constexpr int16_t kBendCentreY = -256;
constexpr int kRowStep = 24;   // angle steps between the rows on the roller
constexpr int kRingStep = 23;  // angle steps between the ring offsets of the bend
}  // namespace

void ReleaseBackGr() {
  BackGr = nullptr;
  backgr_block.reset();
}

namespace torus {

uint16_t EyeDist = 0;
uint8_t* Pict = nullptr;
int16_t XT1 = 0, YT1 = 0, ZT1 = 0;

uint16_t Aantal = 0;
uint8_t IAlpha = 0, IBeta = 0, IGamma = 0;
int16_t ICY = 0, ICX = 0, IMaxP = 0, ITeta = 0, IAmplit = 0, IC = 0;
int16_t CY = 0, MaxP = 0, Teta = 0, CX = 0, Amplit = 0, C = 0;

namespace {

// Low 8 bits: a table index of an angle held in a wider integer.
inline size_t Angle(int a) { return static_cast<size_t>(a & 0xFF); }

inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(v); }

// Copies the handlers' angles for the frame.
void CopyAngles() {
  Alpha = IAlpha;
  Beta = IBeta;
  Gamma = IGamma;
}

}  // namespace

// --- Tick handlers ----------------------------------------------------------------------------

void WrapHandler1() {
  if ((ICY + 4) % kGrid == 0) ++IMaxP;
  if (ICY < kRollUpEndY) ICY = Wrap16(ICY + 4);
  ITeta = Wrap16(ITeta + 205);
  ++IAlpha;
  --IBeta;
  ++Aantal;
}

void WrapHandler2() {
  ++IAlpha;
  --IBeta;
  ++IGamma;
  ++Aantal;
}

void BendHandler1() {
  if ((ICX + 8) % kGrid == 0) ++IMaxP;
  if (ICX < kBendEndX) ICX = Wrap16(ICX + 8);
  ITeta = Wrap16(ITeta + 1);
  ++IAlpha;
  --IBeta;
  ++IGamma;
  ++Aantal;
}

void RotaHandler1() {
  IAmplit = Wrap16(IAmplit + 1);
  ++IAlpha;
  --IBeta;
  ++IGamma;
  IC = Wrap16(IC + 1);
  ++Aantal;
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

void AddBlueRamp(uint8_t* pal) {
  for (int i = 0; i < kRampEntries; ++i) {
    uint8_t* e = pal + 3 * (kRampFirst + i);
    e[0] = static_cast<uint8_t>(i / 3);
    e[1] = static_cast<uint8_t>(i / 2);
    e[2] = static_cast<uint8_t>(i);
  }
}

void LoadBackground() {
  backgr_block = std::make_unique<uint8_t[]>(kPageBytes);
  BackGr = backgr_block.get();
  LookUp("blackhol.pcx");
  LoadPcx(arcname(), BackGr, offs, orgsize, TPal);  // replaces the light picture's palette
  AddBlueRamp(TPal);
}

void Initialize() {
  NumOfVerts = kNumVerts;
  NumOfFaces = kNumFaces;
  MakeSheetFaces();
  FillSinusCosinus(128);

  pict_block = std::make_unique<uint8_t[]>(kTexBytes);
  Pict = pict_block.get();
  LookUp("screen03.pcx");
  LoadPcx(arcname(), Screen2, offs, orgsize, TPal);  // the picture arrives in the work page
  MakeTexture(Screen2, Pict);

  LoadBackground();
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  MoveScreen(Screen, BackGr);  // the background on the screen, all white
  FadeTo(TPal);
}

// --- Shapes -------------------------------------------------------------------------------------

void LaySheet() {
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) {
      const size_t v = static_cast<size_t>(P(c, r));
      X[v] = static_cast<int16_t>((c - 8) * kGrid);
      Y[v] = static_cast<int16_t>((r - 5) * kGrid);
      Z[v] = static_cast<int16_t>(-kGrid);
    }
}

void RollUpShape() {
  const int rows = std::clamp<int>(MaxP, 0, kRows);
  for (int r = 0; r < rows; ++r) {
    const size_t a = Angle(Teta / 256 - kRowStep * r);  // div truncates towards zero
    const int16_t y = Wrap16(CY - Sinus[a]);
    const int16_t z = Wrap16(-Cosinus[a]);
    for (int c = 0; c < kColumns; ++c) {
      const size_t v = static_cast<size_t>(P(c, r));
      Y[v] = y;
      Z[v] = z;
    }
  }
}

void BendShape() {
  const int last = std::min<int>(MaxP, kColumns - 1);
  for (int c = 0; c <= last; ++c) {
    const size_t theta = Angle(Teta - 16 * c);
    const size_t phi = Angle(64 - Teta + 16 * c);
    const int32_t ccx = CX - 2 * Sinus[theta];
    const int32_t ccy = CY + 2 * Cosinus[theta];
    for (int r = 0; r < kRows; ++r) {
      const int32_t s = Sinus[Angle(kRingStep * r)];
      const size_t v = static_cast<size_t>(P(c, r));
      X[v] = Wrap16(ccx - Cosinus[phi] * s / 128);
      Y[v] = Wrap16(ccy + Sinus[phi] * s / 128);
    }
  }
}

void CreateTorusData(int16_t Amplitude) {
  // The ripple's size swells and shrinks with sin(4 x Amplitude steps).
  const int32_t swell = Sinus[Angle(4 * Amplitude)];
  for (int h = 0; h < kSegments; ++h) {
    const int32_t ch = Cosinus[Angle(16 * h)];
    const int32_t sh = Sinus[Angle(16 * h)];
    const int32_t wave = swell * Cosinus[Angle(32 * h + Amplitude)] / 192;
    for (int v = 0; v < kRingPoints; ++v) {
      const int32_t cv = Cosinus[Angle(26 * v)];
      const size_t q = static_cast<size_t>(Q(h, v));
      X[q] = Wrap16(2 * ch + ch * cv / 128);
      Y[q] = Wrap16(2 * sh + sh * cv / 128);
      Z[q] = Wrap16(wave + Sinus[Angle(26 * v)]);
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
  view.swing_z = static_cast<int16_t>(Sinus[Angle(swing_phase)]);
  view.swing_x = static_cast<int16_t>(Sinus[Angle(swing_phase)]);
  // Halved by an arithmetic shift: -127 moves the torus by -64 rows.
  view.swing_y = static_cast<int16_t>(Sinus[Angle(swing_phase / 2)] >> 1);
  view.front_test = true;
  return view;
}

void DrawFrame(const FrameView& view) {
  MoveScreen(Screen2, BackGr);

  for (int v = 1; v <= kNumVerts; ++v) {
    const size_t i = static_cast<size_t>(v);
    XT1 = Wrap16(X[i] + view.dx);
    YT1 = Wrap16(Y[i] + view.dy);
    ZT1 = Wrap16(Z[i] + view.dz);
    RotateA(XT1, YT1, ZT1, Alpha, Beta, Gamma);
    BX[i] = XT1;
    BY[i] = YT1;
    BZ[i] = ZT1;
  }

  CalcNormals();

  for (int v = 1; v <= kNumVerts; ++v) {
    const size_t i = static_cast<size_t>(v);
    BZ[i] = Wrap16(BZ[i] + kDepthOffset + view.swing_z);
    const int32_t z = BZ[i];
    if (z == 0) {
      throw RuntimeError(kDivisionByZero, "division by zero: torus vertex " + std::to_string(v) +
                                              " projected at depth 0");
    }
    BX[i] = Wrap16(BX[i] * int32_t{EyeDist} / z + kCentreX + view.swing_x);
    BY[i] = Wrap16(BY[i] * int32_t{EyeDist} * 83 / 100 / z + kCentreY + view.swing_y);
    UT[i] = Wrap16(NX[i] + 128);
    VT[i] = Wrap16(NY[i] + 128);
  }

  NumVisible = 0;
  for (int f = 1; f <= kNumFaces; ++f) {
    const auto& face = Faces[static_cast<size_t>(f)];
    const size_t a = static_cast<size_t>(face[0]);
    const size_t b = static_cast<size_t>(face[1]);
    const size_t c = static_cast<size_t>(face[2]);
    if (view.front_test) {
      // 16-bit products and difference, wrapping.
      const int16_t p1 = Wrap16(Wrap16(BX[c] - BX[a]) * Wrap16(BY[b] - BY[a]));
      const int16_t p2 = Wrap16(Wrap16(BX[b] - BX[a]) * Wrap16(BY[c] - BY[a]));
      if (Wrap16(p1 - p2) <= 0) continue;
    }
    ++NumVisible;
    Pind[static_cast<size_t>(NumVisible)] = static_cast<uint16_t>(f);
    PolyZ[static_cast<size_t>(NumVisible)] = static_cast<uint16_t>(BZ[a] + BZ[b] + BZ[c]);
  }

  RadixSort(NumVisible);

  for (int k = 1; k <= NumVisible; ++k) {
    const auto& face = Faces[Pind[static_cast<size_t>(k)]];
    const size_t a = static_cast<size_t>(face[0]);
    const size_t b = static_cast<size_t>(face[1]);
    const size_t c = static_cast<size_t>(face[2]);
    Texture(BX[a], BY[a], UT[a], VT[a], BX[b], BY[b], UT[b], VT[b], BX[c], BY[c], UT[c], VT[c],
            Pict);
  }
}

// --- Phases -------------------------------------------------------------------------------------

void WrapTorus() {
  // Roll-up.
  LaySheet();
  ITeta = 0;
  ICY = kRollUpStartY;
  IMaxP = 1;  // the first frame already shows row 0 on the roller
  IAlpha = 0;
  IBeta = 59;
  IGamma = 0;
  SetTimer(WrapHandler1, kTickRate);
  do {
    const uint16_t ticks = Aantal;
    CY = ICY;
    MaxP = IMaxP;
    Teta = ITeta;
    Alpha = IAlpha;
    Beta = IBeta;  // Gamma stays 0
    RollUpShape();
    DrawFrame(RollUpView(ticks));
    SwapScreenNoVR();
  } while (Aantal < kRollUpTicks);
  CleanUpTimer();

  // Tumble: the tube, which takes over the roll-up's last offset.
  MakeTubeFaces();
  for (int v = 1; v <= kNumVerts; ++v)
    Y[static_cast<size_t>(v)] = Wrap16(Y[static_cast<size_t>(v)] - 2 * kRollUpTicks);
  IGamma = 0;
  Aantal = 0;
  SetTimer(WrapHandler2, kTickRate);
  do {
    CopyAngles();
    DrawFrame(FrameView{});
    SwapScreenNoVR();
  } while (Aantal < kTumbleTicks);
  CleanUpTimer();
}

void BendTorus() {
  ITeta = 0;
  ICX = kBendStartX;
  IMaxP = 0;
  CY = kBendCentreY;
  Aantal = 0;
  SetTimer(BendHandler1, kTickRate);
  do {
    const uint16_t ticks = Aantal;
    CX = ICX;
    MaxP = IMaxP;
    Teta = ITeta;
    CopyAngles();
    BendShape();
    DrawFrame(BendView(ticks));
    SwapScreen();
  } while (Aantal < kBendTicks);
  CleanUpTimer();
}

void RotateTorus() {
  MakeTorusFaces();
  Amplit = 0;
  C = 0;
  Aantal = 0;
  SetTimer(RotaHandler1, kTickRate);
  do {
    Amplit = IAmplit;
    C = IC;
    CopyAngles();
    CreateTorusData(Amplit);
    DrawFrame(SpinView(C));
    SwapScreen();
  } while (Aantal < kSpinTicks);
  CleanUpTimer();

  // The white flash: the palette on display is kept for the voxel landscape.
  GetPal(TPal);
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  MoveScreen(Screen, BackGr);
}

}  // namespace torus

void DoTorusMorph() {
  using namespace torus;
  EyeDist = 240;
  Alpha = 0;
  Beta = 0;
  Gamma = 0;
  // Zero at program start and touched by no earlier stage; set here so that the scene starts
  // alike however often it runs in one process.
  Aantal = 0;
  IAmplit = 0;
  IC = 0;
  // Pict goes back however the scene ends (Escape unwinds through here).
  struct PictRelease {
    ~PictRelease() {
      Pict = nullptr;
      pict_block.reset();
    }
  } release;

  Initialize();
  WrapTorus();
  BendTorus();
  RotateTorus();
}

void TorusLeaves() {
  torus::LoadBackground();
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 63, 63, 63);
  MoveScreen(Screen, BackGr);
}

}  // namespace sf
