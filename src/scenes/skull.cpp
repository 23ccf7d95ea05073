// The skull scene: set-up with the fixed texture placement, the three timed phases with their
// tick handlers, and the closing fade.
#include "scenes/skull.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "render/math3d.h"
#include "render/normals.h"
#include "render/object.h"

namespace sf {
namespace skull {

uint8_t IAlpha = 0, IBeta = 0, IGamma = 0;
int16_t ICX = 0, ICY = 0;
int16_t CX = 0, CY = 0;
uint16_t WCount = 0;

namespace {

void Turn() {
  ++IAlpha;
  ++IBeta;
  IGamma = static_cast<uint8_t>(IGamma - 2);
}

void CopyAngles() {
  Alpha = IAlpha;
  Beta = IBeta;
  Gamma = IGamma;
}

inline int32_t SinusAt(uint32_t i) { return Sinus[i & 0xFFu]; }

}  // namespace

// --- Tick handlers ----------------------------------------------------------------------------

void Handler1() {
  Turn();
  ICX = static_cast<int16_t>(ICX + 1);
}

void Handler2() {
  Turn();
  ++ICount;
}

void Handler3() {
  Turn();
  ICX = static_cast<int16_t>(ICX + 3);
  ++ICount;
}

// --- Set-up -------------------------------------------------------------------------------------

void FillSinus() {
  for (int i = 0; i < 256; ++i)
    Sinus[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::nearbyint(kSinusAmplitude * std::sin(i / kAngleDivisor)));
}

void MakeMap(const uint8_t* page, uint8_t* map) {
  // u * 1.25 = u * 5 / 4 and v * 0.78125 = v * 25 / 32.
  objframe::SampleMap(page, map, 5, 4, 25, 32);
}

void PlaceTexture() {
  using objframe::XT1, objframe::YT1, objframe::ZT1;
  const int n = std::min<int>(NumOfVerts, MaxNumVerts);
  for (int v = 1; v <= n; ++v) {
    const auto i = static_cast<size_t>(v);
    XT1 = NX[i];
    YT1 = NY[i];
    ZT1 = NZ[i];
    RotateA(XT1, YT1, ZT1, Alpha, Beta, Gamma);
    UT[i] = static_cast<int16_t>(XT1 + objframe::kMapCentre);
    VT[i] = static_cast<int16_t>(YT1 + objframe::kMapCentre);
  }
}

void Initialize() {
  using namespace objframe;
  Cls(Screen);
  LookUp("skul-jaw.vo");
  LoadVO(arcname(), offs, orgsize);
  FillSinus();
  AllocateBuffers();

  LookUp("screen03.pcx");
  LoadPcx(arcname(), Screen2, offs, orgsize, TPal);  // the light picture in the work page
  MakeMap(Screen2, PhongMap);
  TexSeg = TextureM;
  PhongSeg = PhongMap;

  LookUp("vesperal.it");
  SetIT(LoadIT(arcname(), offs, orgsize));

  LookUp("vesperal.pcx");
  LoadPcx(arcname(), Screen2, offs, orgsize, TPal);  // its palette is the scene's
  MoveScreen(BackG, Screen2);
  MakeMap(Screen2, TextureM);

  CalcVertexNormals();
  // The angles as the drop scene left them: they decide where the picture sits on the skull.
  PlaceTexture();

  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
  MoveScreen(Screen, BackG);
  FadeTo(TPal);
}

// --- The frame ----------------------------------------------------------------------------------

objframe::FrameView EntranceView(int16_t cx, int16_t cy) {
  objframe::FrameView view;
  view.ox = cx;
  view.oy = cy;
  return view;
}

objframe::FrameView SwingView(uint16_t W) {
  objframe::FrameView view;
  view.dz = 4 * SinusAt(2u * W);
  view.ox = SinusAt(W / 2u);
  view.oy = SinusAt(W) >> 1;  // an arithmetic shift: rounds towards minus infinity
  return view;
}

objframe::FrameView ExitView(int16_t cx, int16_t cy, uint16_t W) {
  objframe::FrameView view = SwingView(W);
  view.ox += cx;
  view.oy += cy;
  return view;
}

void DrawFrame(const objframe::FrameView& view) {
  MoveScreen(Screen2, objframe::BackG);
  objframe::ObjectFrame(view);  // UT, VT stay as the set-up placed them
}

}  // namespace skull

void SkullLeaves() {}

void DoSkull() {
  using namespace skull;
  const objframe::BuffersReleased release;

  Initialize();
  objframe::PlaceEye(kEyeDist, kDepthFactor);
  IAlpha = kStartAlpha;
  IBeta = kStartBeta;
  IGamma = kStartGamma;
  ICX = kStartX;
  ICY = 0;

  // The entrance from the left; a frame that starts at CX = -1 is drawn there and the loop
  // goes on.
  SetTimer(Handler1, kTickRate);
  do {
    CopyAngles();
    CX = ICX;
    CY = ICY;
    DrawFrame(EntranceView(CX, CY));
    SwapScreen();
  } while (CX < 0);

  // The swing about the screen centre.
  CleanUpTimer();
  SetTimer(Handler2, kTickRate);
  ICount = 0;
  uint16_t W = 0;
  do {
    CopyAngles();
    W = WCount = ICount;
    CX = ICX;  // not used by the swing
    DrawFrame(SwingView(W));
    SwapScreen();
  } while (W < kSwingTicks);

  // The exit to the right, fading to black by the tick count.
  CleanUpTimer();
  ICount = 0;
  std::memset(TPal, 0, kPaletteBytes);
  CalcFade(CurrentPalet(), TPal, 64);
  SetTimer(Handler3, kTickRate);
  do {
    CopyAngles();
    CX = ICX;
    CY = ICY;
    W = ICount;
    DrawFrame(ExitView(CX, CY, W));
    SwapScreen();
    FadeFrame(static_cast<uint8_t>(std::min<uint16_t>(W, kLastFadeStep)));
  } while (W < kExitTicks);

  CleanUpTimer();
  Cls(Screen);
  Cls(Screen2);
}

}  // namespace sf
