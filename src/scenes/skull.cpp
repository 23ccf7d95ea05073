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
#include "machine/machine.h"
#include "render/math3d.h"
#include "render/normals.h"
#include "render/object.h"

namespace sf {
namespace skull {

State state;

namespace {

void Turn() {
  ++state.IAlpha;
  ++state.IBeta;
  state.IGamma = static_cast<uint8_t>(state.IGamma - 2);
}

void CopyAngles() {
  shared.Alpha = state.IAlpha;
  shared.Beta = state.IBeta;
  shared.Gamma = state.IGamma;
}

inline int32_t SinusAt(uint32_t i) { return shared.Sinus[i & 0xFFu]; }

}  // namespace

// --- Tick handlers ----------------------------------------------------------------------------

void Handler1() {
  Turn();
  state.ICX = static_cast<int16_t>(state.ICX + 1);
}

void Handler2() {
  Turn();
  ++shared.ICount;
}

void Handler3() {
  Turn();
  state.ICX = static_cast<int16_t>(state.ICX + 3);
  ++shared.ICount;
}

// --- Set-up -------------------------------------------------------------------------------------

void FillSinus() {
  for (int i = 0; i < 256; ++i)
    shared.Sinus[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::nearbyint(kSinusAmplitude * std::sin(i / kAngleDivisor)));
}

void MakeMap(const uint8_t* page, uint8_t* map) {
  // u * 1.25 = u * 5 / 4 and v * 0.78125 = v * 25 / 32.
  objframe::SampleMap(page, map, 5, 4, 25, 32);
}

void PlaceTexture() {
  const int n = std::min<int>(shared.NumOfVerts, MaxNumVerts);
  for (int v = 1; v <= n; ++v) {
    const auto i = static_cast<size_t>(v);
    shared.XT1 = shared.NX[i];
    shared.YT1 = shared.NY[i];
    shared.ZT1 = shared.NZ[i];
    RotateA(shared.XT1, shared.YT1, shared.ZT1, shared.Alpha, shared.Beta, shared.Gamma);
    shared.UT[i] = static_cast<int16_t>(shared.XT1 + objframe::kMapCentre);
    shared.VT[i] = static_cast<int16_t>(shared.YT1 + objframe::kMapCentre);
  }
}

void Initialize() {
  using namespace objframe;
  Cls(Screen);
  const ArcEntry object = LookUp("skul-jaw.vo");
  LoadVO(arcname(), object.offs, object.orgsize);
  FillSinus();
  AllocateBuffers();

  objframe::LoadLightMap(MakeMap);

  const ArcEntry intensity = LookUp("vesperal.it");
  SetIT(LoadIT(arcname(), intensity.offs, intensity.orgsize));

  const ArcEntry background = LookUp("vesperal.pcx");
  LoadPcx(arcname(), shared.Screen2, background.offs, background.orgsize,
          shared.TPal);  // its palette is the scene's
  MoveScreen(objframe::state.BackG, shared.Screen2);
  MakeMap(shared.Screen2, objframe::state.TextureM);

  CalcVertexNormals();
  // The angles as the drop scene left them: they decide where the picture sits on the skull.
  PlaceTexture();

  for (int i = 0; i < 256; ++i) Palette(static_cast<uint8_t>(i), 0, 0, 0);
  MoveScreen(Screen, objframe::state.BackG);
  FadeTo(shared.TPal);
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
  MoveScreen(shared.Screen2, objframe::state.BackG);
  objframe::ObjectFrame(view);  // UT, VT stay as the set-up placed them
}

}  // namespace skull

void SkullLeaves() {}

namespace {

enum Phase : uint8_t { kEntrance = 1, kSwing = 2, kExit = 3 };

// The top of a phase's loop: the scene can be kept and resumed here.
void ResumePoint(Phase phase) {
  skull::state.phase = phase;
  machine::machine().event(machine::ShowEvent::resumable("skull"));
}

// The entrance from the left; a frame that starts at CX = -1 is drawn there and the loop goes
// on.
void EntranceLoop() {
  using namespace skull;
  do {
    ResumePoint(kEntrance);
    CopyAngles();
    state.CX = state.ICX;
    state.CY = state.ICY;
    DrawFrame(EntranceView(state.CX, state.CY));
    SwapScreen();
  } while (state.CX < 0);
}

// The swing about the screen centre.
void SwingLoop() {
  using namespace skull;
  uint16_t W = 0;
  do {
    ResumePoint(kSwing);
    CopyAngles();
    W = state.WCount = shared.ICount;
    state.CX = state.ICX;  // not used by the swing
    DrawFrame(SwingView(W));
    SwapScreen();
  } while (W < kSwingTicks);
}

// The exit to the right, fading to black by the tick count.
void ExitLoop() {
  using namespace skull;
  uint16_t W = 0;
  do {
    ResumePoint(kExit);
    CopyAngles();
    state.CX = state.ICX;
    state.CY = state.ICY;
    W = shared.ICount;
    DrawFrame(ExitView(state.CX, state.CY, W));
    SwapScreen();
    FadeFrame(static_cast<uint8_t>(std::min<uint16_t>(W, kLastFadeStep)));
  } while (W < kExitTicks);
}

// The phases from `from`'s loop on, each set up after the one before, then the close.
void PhasesFrom(Phase from) {
  using namespace skull;
  if (from == kEntrance) {
    EntranceLoop();
    CleanUpTimer();
    SetTimer(Handler2, kTickRate);
    shared.ICount = 0;
  }
  if (from <= kSwing) {
    SwingLoop();
    CleanUpTimer();
    shared.ICount = 0;
    std::memset(shared.TPal, 0, kPaletteBytes);
    CalcFade(CurrentPalet(), shared.TPal, 64);
    SetTimer(Handler3, kTickRate);
  }
  ExitLoop();
  CleanUpTimer();
  Cls(Screen);
  Cls(shared.Screen2);
}

}  // namespace

struct SkullKept : objframe::SceneKept<skull::State> {};

std::shared_ptr<const SkullKept> KeepSkull() {
  auto kept = std::make_shared<SkullKept>();
  kept->take(skull::state);
  return kept;
}

void ResumeSkull(const SkullKept& kept) {
  const objframe::BuffersReleased release;
  kept.putBack(skull::state);
  PhasesFrom(static_cast<Phase>(kept.scene.phase));
}

void DoSkull() {
  skull::state = {};
  objframe::state = {};
  using namespace skull;
  const objframe::BuffersReleased release;

  Initialize();
  objframe::PlaceEye(kEyeDist, kDepthFactor);
  state.IAlpha = kStartAlpha;
  state.IBeta = kStartBeta;
  state.IGamma = kStartGamma;
  state.ICX = kStartX;
  state.ICY = 0;
  SetTimer(Handler1, kTickRate);
  PhasesFrom(kEntrance);
}

}  // namespace sf
