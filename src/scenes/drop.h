// The drop scene: a phong-shaded object ("pistolet.vo") falls into the picture from above over
// a full-screen background, floats along a Lissajous path, tumbles about all three axes, and
// drifts up and to the left while the screen fades to white and then to black. Its texture is
// the background picture itself, addressed by the rotated vertex normals shifted by the object's
// screen offset, so the object shows the part of the picture it floats over, bent by its
// surface; the phong map ("screen03.pcx") adds the light through the intensity table. Four
// phases at 70 ticks a second: the fall (about 131 ticks), the float (to tick 560), the tumble
// (to tick 1690) and the exit (63 ticks). The angles of the last frame stay in Alpha, Beta,
// Gamma for the skull scene.
#pragma once

#include <cstdint>
#include <memory>

namespace sf {

// Runs the whole scene. Returns with the timer removed, the DAC black, the scene's buffers
// released, the last frame on the screen and its angles in Alpha, Beta, Gamma.
void DoDrop();

// What the drop leaves for later stages, for runs without it: the DAC black and in Alpha,
// Beta, Gamma the angles of its last frame when every frame sees every tick (the tumble's 1130
// ticks and the exit's 63 replayed through the handlers): 233, 174, 169.
void DropLeaves();

// The scene says where it can be resumed, as the skull does (skull.h): at the top of each
// phase's loop (ShowEvent::resumable), where its State, the object frame's, Shared and the
// machine are its whole state; KeepDrop keeps the stage's part, ResumeDrop enters that phase's
// loop with it put back.
struct DropKept;
std::shared_ptr<const DropKept> KeepDrop();
// Runs the scene on from `kept`, as DoDrop goes on from that point.
void ResumeDrop(const DropKept& kept);

namespace drop {

constexpr uint16_t kTickRate = 70;  // every phase's handler rate in Hz
constexpr uint16_t kEyeDist = 400;
constexpr int16_t kDepthFactor = 5;  // the object's centre lies 5 x its largest |Z| away
constexpr uint8_t kStartAlpha = 64;
constexpr int16_t kStartX = 120;       // CTX of the fall: the object's centre at column 280
constexpr int16_t kStartY = -400;      // CTY at the start: 300 rows above the screen's top
constexpr int16_t kFallStep = 3;       // rows per tick of the fall
constexpr int16_t kRestY = -8;         // the fall ends on the first frame at or below this
constexpr uint16_t kFloatEnd = 560;    // ticks of the float
constexpr uint16_t kTumbleEnd = 1690;  // the tumble runs on from the float's count to here
constexpr uint16_t kExitTicks = 63;    // the exit and its fade to white
constexpr int kBlackSteps = 64;        // retraces of the last fade, white to black
constexpr double kPathRadius = 120;    // amplitude of the Lissajous path in pixels
constexpr double kPathPeriodX = 65;    // ticks per radian of the path's x ...
constexpr double kPathPeriodY = 35;    // ... and of its y

// The stage's state, reset at its entry.
struct State {
  // Tick handlers' variables: the tick count, the offset of the object's centre from the screen
  // centre, and the rotation angles (bytes, wrapping).
  uint16_t IAantal{};
  int16_t CTXI{}, CTYI{};
  uint8_t AlphaI{}, BetaI{}, GammaI{};
  // The frame's copies (the angles' copies are the shared Alpha, Beta, Gamma).
  uint16_t Aantal{};
  int16_t CTX{}, CTY{};
  uint8_t phase{};  // the phase whose loop runs: 1 the fall, 2 the float, 3 the tumble, 4 the exit
};
extern State state;

void Handler1();  // the fall: CTYI += 3
void Handler2();  // the float: the path point of IAantal, then IAantal += 1
void Handler3();  // the tumble: as Handler2, then AlphaI += 1, BetaI -= 2, GammaI += 1
void Handler4();  // the exit: CTYI -= 2, CTXI -= 1, the angles as Handler3, IAantal += 1

// The object, the phong map from the light picture, the background and texture map from the
// background picture, the fade-in from black over the background, the intensity table and
// the vertex normals.
void Initialize();

// The map sampling of this scene: column round(u / 0.796875), row round(v / 1.28).
void MakeMap(const uint8_t* page, uint8_t* map);

// One frame into the work page: the background, then the object at (CTX, CTY) with the
// texture taken from its normals shifted by the same offset.
void DrawFrame();

}  // namespace drop
}  // namespace sf
