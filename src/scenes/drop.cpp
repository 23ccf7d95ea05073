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
#include "machine/machine.h"
#include "render/normals.h"
#include "render/object.h"
#include "scenes/object_frame.h"

namespace sf {
namespace drop {

State state;

namespace {

// Nearest integer, an exact half to the even neighbour (the default rounding mode).
inline int16_t Round(double v) { return static_cast<int16_t>(std::nearbyint(v)); }

// The point of the Lissajous path for the tick count: one turn of x every 408 ticks, of y
// every 220, starting at (120, 0) where the fall ends. Floating point inside the handler.
void PathPoint() {
  const double t = state.IAantal;  // as an unsigned number
  state.CTXI = Round(std::cos(t / kPathPeriodX) * kPathRadius);
  state.CTYI = Round(std::sin(t / kPathPeriodY) * kPathRadius);
}

void Turn() {
  ++state.AlphaI;
  state.BetaI = static_cast<uint8_t>(state.BetaI - 2);
  ++state.GammaI;
}

// The frame's copies of the handlers' values.
void CopyPosition() {
  state.CTX = state.CTXI;
  state.CTY = state.CTYI;
  state.Aantal = state.IAantal;
}

void CopyAll() {
  CopyPosition();
  shared.Alpha = state.AlphaI;
  shared.Beta = state.BetaI;
  shared.Gamma = state.GammaI;
}

}  // namespace

// --- Tick handlers ----------------------------------------------------------------------------

void Handler1() { state.CTYI = static_cast<int16_t>(state.CTYI + kFallStep); }

void Handler2() {
  PathPoint();
  ++state.IAantal;
}

void Handler3() {
  PathPoint();
  ++state.IAantal;
  Turn();
}

void Handler4() {
  state.CTYI = static_cast<int16_t>(state.CTYI - 2);
  state.CTXI = static_cast<int16_t>(state.CTXI - 1);
  Turn();
  ++state.IAantal;
}

// --- Set-up -------------------------------------------------------------------------------------

void MakeMap(const uint8_t* page, uint8_t* map) {
  // u / 0.796875 = u * 64 / 51 and v / 1.28 = v * 25 / 32.
  objframe::SampleMap(page, map, 64, 51, 25, 32);
}

void Initialize() {
  using namespace objframe;
  const ArcEntry object = LookUp("pistolet.vo");
  LoadVO(arcname(), object.offs, object.orgsize);
  AllocateBuffers();

  objframe::LoadLightMap(MakeMap);

  const ArcEntry background = LookUp("backgr2.pcx");
  LoadPcx(arcname(), shared.Screen2, background.offs, background.orgsize,
          shared.TPal);  // its palette is the scene's
  MoveScreen(objframe::state.BackG, shared.Screen2);
  MakeMap(shared.Screen2, objframe::state.TextureM);

  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
  MoveScreen(Screen, objframe::state.BackG);
  FadeTo(shared.TPal);

  const ArcEntry intensity = LookUp("backgr.it");
  SetIT(LoadIT(arcname(), intensity.offs, intensity.orgsize));
  CalcNormals();
}

// --- The frame ----------------------------------------------------------------------------------

void DrawFrame() {
  MoveScreen(shared.Screen2, objframe::state.BackG);  // erases the last frame
  objframe::FrameView view;
  view.ox = state.CTX;
  view.oy = state.CTY;
  view.texture_from_normals = true;
  view.ctx = state.CTX;
  view.cty = state.CTY;
  objframe::ObjectFrame(view);
}

}  // namespace drop

namespace {

enum Phase : uint8_t { kFall = 1, kFloat = 2, kTumble = 3, kExit = 4 };

// The top of a phase's loop: the scene can be kept and resumed here.
void ResumePoint(Phase phase) {
  drop::state.phase = phase;
  machine::machine().event(machine::ShowEvent::resumable("drop"));
}

// The phases from `from`'s loop on, each set up after the one before, then the fade to black.
void PhasesFrom(Phase from) {
  using namespace drop;
  if (from == kFall) {
    // The fall: only the height moves.
    do {
      ResumePoint(kFall);
      state.CTY = state.CTYI;
      DrawFrame();
      SwapScreen();
    } while (state.CTY < kRestY);

    // The float, from where the fall came to rest.
    state.Aantal = 0;
    state.IAantal = 0;
    state.CTXI = kStartX;
    state.CTYI = 0;
    CleanUpTimer();
    SetTimer(Handler2, kTickRate);
  }
  if (from <= kFloat) {
    do {
      ResumePoint(kFloat);
      CopyPosition();
      DrawFrame();
      SwapScreen();
    } while (state.Aantal < kFloatEnd);

    // The tumble: the count runs on from the float.
    CleanUpTimer();
    SetTimer(Handler3, kTickRate);
  }
  if (from <= kTumble) {
    do {
      ResumePoint(kTumble);
      CopyAll();
      DrawFrame();
      SwapScreen();
    } while (state.Aantal < kTumbleEnd);

    // The exit, fading to white by the tick count; a skipped tick skips a fade step.
    std::memset(shared.TPal, 63, kPaletteBytes);
    CalcFade(CurrentPalet(), shared.TPal, 64);
    CleanUpTimer();
    SetTimer(Handler4, kTickRate);
    state.IAantal = 0;
  }
  do {
    ResumePoint(kExit);
    CopyAll();
    DrawFrame();
    SwapScreen();
    FadeFrame(static_cast<uint8_t>(std::min<uint16_t>(state.Aantal, kExitTicks)));
  } while (state.Aantal < kExitTicks);
  CleanUpTimer();

  // White to black while the last frame stays on the screen.
  std::memset(shared.TPal, 0, kPaletteBytes);
  PrepareFade(CurrentPalet(), shared.TPal, kBlackSteps);
  for (int step = 0; step < kBlackSteps; ++step) {
    Retrace();
    SingleFade();
  }
}

}  // namespace

struct DropKept : objframe::SceneKept<drop::State> {};

std::shared_ptr<const DropKept> KeepDrop() {
  auto kept = std::make_shared<DropKept>();
  kept->take(drop::state);
  return kept;
}

void ResumeDrop(const DropKept& kept) {
  const objframe::BuffersReleased release;
  kept.putBack(drop::state);
  PhasesFrom(static_cast<Phase>(kept.scene.phase));
}

void DoDrop() {
  drop::state = {};
  objframe::state = {};
  using namespace drop;
  const objframe::BuffersReleased release;

  Initialize();
  objframe::PlaceEye(kEyeDist, kDepthFactor);
  state.AlphaI = shared.Alpha = kStartAlpha;
  state.BetaI = shared.Beta = 0;
  state.GammaI = shared.Gamma = 0;
  state.CTX = kStartX;
  state.CTY = state.CTYI = kStartY;
  SetTimer(Handler1, kTickRate);
  PhasesFrom(kFall);
}

void DropLeaves() {
  using namespace drop;
  // The angles stand still through the fall and the float and turn with every tick of the
  // tumble and the exit.
  state.AlphaI = kStartAlpha;
  state.BetaI = 0;
  state.GammaI = 0;
  state.IAantal = kFloatEnd;
  while (state.IAantal < kTumbleEnd) Handler3();
  state.IAantal = 0;
  while (state.IAantal < kExitTicks) Handler4();
  shared.Alpha = state.AlphaI;
  shared.Beta = state.BetaI;
  shared.Gamma = state.GammaI;
  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
}

}  // namespace sf
