// The drop scene: set-up, the four timed phases with their tick handlers, and the closing fades.
#include "scenes/drop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "render/normals.h"
#include "render/object.h"
#include "scenes/object_frame.h"

namespace sf {
namespace drop {

uint16_t IAantal = 0;
int16_t CTXI = 0, CTYI = 0;
uint8_t AlphaI = 0, BetaI = 0, GammaI = 0;
uint16_t Aantal = 0;
int16_t CTX = 0, CTY = 0;

namespace {

// Nearest integer, an exact half to the even neighbour (the default rounding mode).
inline int16_t Round(double v) { return static_cast<int16_t>(std::nearbyint(v)); }

// The point of the Lissajous path for the tick count: one turn of x every 408 ticks, of y
// every 220, starting at (120, 0) where the fall ends. Floating point inside the handler.
void PathPoint() {
  const double t = IAantal;  // as an unsigned number
  CTXI = Round(std::cos(t / kPathPeriodX) * kPathRadius);
  CTYI = Round(std::sin(t / kPathPeriodY) * kPathRadius);
}

void Turn() {
  ++AlphaI;
  BetaI = static_cast<uint8_t>(BetaI - 2);
  ++GammaI;
}

// The frame's copies of the handlers' values.
void CopyPosition() {
  CTX = CTXI;
  CTY = CTYI;
  Aantal = IAantal;
}

void CopyAll() {
  CopyPosition();
  Alpha = AlphaI;
  Beta = BetaI;
  Gamma = GammaI;
}

}  // namespace

// --- Tick handlers ----------------------------------------------------------------------------

void Handler1() { CTYI = static_cast<int16_t>(CTYI + kFallStep); }

void Handler2() {
  PathPoint();
  ++IAantal;
}

void Handler3() {
  PathPoint();
  ++IAantal;
  Turn();
}

void Handler4() {
  CTYI = static_cast<int16_t>(CTYI - 2);
  CTXI = static_cast<int16_t>(CTXI - 1);
  Turn();
  ++IAantal;
}

// --- Set-up -------------------------------------------------------------------------------------

void MakeMap(const uint8_t* page, uint8_t* map) {
  // u / 0.796875 = u * 64 / 51 and v / 1.28 = v * 25 / 32.
  objframe::SampleMap(page, map, 64, 51, 25, 32);
}

void Initialize() {
  using namespace objframe;
  LookUp("pistolet.vo");
  LoadVO(arcname(), offs, orgsize);
  AllocateBuffers();

  LookUp("screen03.pcx");
  LoadPcx(arcname(), Screen2, offs, orgsize, TPal);  // the light picture in the work page
  MakeMap(Screen2, PhongMap);
  TexSeg = TextureM;
  PhongSeg = PhongMap;

  LookUp("backgr2.pcx");
  LoadPcx(arcname(), Screen2, offs, orgsize, TPal);  // its palette is the scene's
  MoveScreen(BackG, Screen2);
  MakeMap(Screen2, TextureM);

  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
  MoveScreen(Screen, BackG);
  FadeTo(TPal);

  LookUp("backgr.it");
  SetIT(LoadIT(arcname(), offs, orgsize));
  CalcNormals();
}

// --- The frame ----------------------------------------------------------------------------------

void DrawFrame() {
  MoveScreen(Screen2, objframe::BackG);  // erases the last frame
  objframe::FrameView view;
  view.ox = CTX;
  view.oy = CTY;
  view.texture_from_normals = true;
  view.ctx = CTX;
  view.cty = CTY;
  objframe::ObjectFrame(view);
}

}  // namespace drop

void DoDrop() {
  using namespace drop;
  const objframe::BuffersReleased release;

  Initialize();
  objframe::PlaceEye(kEyeDist, kDepthFactor);
  AlphaI = Alpha = kStartAlpha;
  BetaI = Beta = 0;
  GammaI = Gamma = 0;
  CTX = kStartX;
  CTY = CTYI = kStartY;

  // The fall: only the height moves.
  SetTimer(Handler1, kTickRate);
  do {
    CTY = CTYI;
    DrawFrame();
    SwapScreen();
  } while (CTY < kRestY);

  // The float, from where the fall came to rest.
  Aantal = 0;
  IAantal = 0;
  CTXI = kStartX;
  CTYI = 0;
  CleanUpTimer();
  SetTimer(Handler2, kTickRate);
  do {
    CopyPosition();
    DrawFrame();
    SwapScreen();
  } while (Aantal < kFloatEnd);

  // The tumble: the count runs on from the float.
  CleanUpTimer();
  SetTimer(Handler3, kTickRate);
  do {
    CopyAll();
    DrawFrame();
    SwapScreen();
  } while (Aantal < kTumbleEnd);

  // The exit, fading to white by the tick count; a skipped tick skips a fade step.
  std::memset(TPal, 63, kPaletteBytes);
  CalcFade(CurrentPalet(), TPal, 64);
  CleanUpTimer();
  SetTimer(Handler4, kTickRate);
  IAantal = 0;
  do {
    CopyAll();
    DrawFrame();
    SwapScreen();
    FadeFrame(static_cast<uint8_t>(std::min<uint16_t>(Aantal, kExitTicks)));
  } while (Aantal < kExitTicks);
  CleanUpTimer();

  // White to black while the last frame stays on the screen.
  std::memset(TPal, 0, kPaletteBytes);
  PrepareFade(CurrentPalet(), TPal, kBlackSteps);
  for (int step = 0; step < kBlackSteps; ++step) {
    Retrace();
    SingleFade();
  }
}

void DropLeaves() {
  using namespace drop;
  // The angles stand still through the fall and the float and turn with every tick of the
  // tumble and the exit.
  AlphaI = kStartAlpha;
  BetaI = 0;
  GammaI = 0;
  IAantal = kFloatEnd;
  while (IAantal < kTumbleEnd) Handler3();
  IAantal = 0;
  while (IAantal < kExitTicks) Handler4();
  Alpha = AlphaI;
  Beta = BetaI;
  Gamma = GammaI;
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
}

}  // namespace sf
