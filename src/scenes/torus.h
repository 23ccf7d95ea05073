// The torus morph: a flat sheet of 17 x 11 vertices, textured through its vertex normals with
// a light picture, rolls up like a carpet into a tube while it turns, tumbles as a tube, bends
// ring by ring into a torus, and spins while its surface ripples and the body swings about in
// front of a background picture. Every face is drawn with the affine texture filler, back to
// front after the radix depth sort. Four phases of 320, 320, 256 and 1043 ticks at 70 Hz after a
// 64-retrace fade-in from white; the scene ends on a white screen and leaves its background page
// and palette for the voxel landscape.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scenes/torus_mesh.h"

namespace sf {

// Runs the whole scene. Returns with the timer removed, the DAC all white, the background on
// the screen, BackGr holding it and TPal the palette that was on display.
void DoTorusMorph();

// What the torus leaves for the voxel landscape, for runs without it: BackGr holding
// "blackhol.pcx", TPal its palette with the blue ramp, the picture on the screen, the DAC white.
void TorusLeaves();

// The scene says where it can be resumed, as the skull does (skull.h): at the top of each
// phase's loop (ShowEvent::resumable), where its State (with the texture), Shared and the
// machine are its whole state; KeepTorus keeps the stage's part, ResumeTorus enters that
// phase's loop with it put back.
struct TorusKept;
std::shared_ptr<const TorusKept> KeepTorus();
// Runs the scene on from `kept`, as DoTorusMorph goes on from that point.
void ResumeTorus(const TorusKept& kept);

namespace torus {

// Phase lengths in ticks.
constexpr uint16_t kRollUpTicks = 320;
constexpr uint16_t kTumbleTicks = 320;
constexpr uint16_t kBendTicks = 256;
constexpr uint16_t kSpinTicks = 1043;
constexpr uint16_t kTickRate = 70;  // every phase's handler rate in Hz

constexpr int kTexBytes = 65536;        // Pict, 256 x 256 texels
constexpr int16_t kDepthOffset = 1200;  // added to every rotated depth
constexpr int16_t kCentreX = 160;
constexpr int16_t kCentreY = 100;
constexpr uint8_t kColourOffset = 128;  // light-picture levels 1..64 land in the blue ramp
constexpr int kGrid = 128;              // spacing of the flat sheet

// The stage's state, reset at its entry.
struct State {
  // The faces around each vertex, rows 1..187, words 1..7 (index 0 unused): words 1..6 hold
  // the face numbers in ascending order, word 7 the count. A vertex in no face gets count 1
  // and keeps the face number word 1 held before.
  std::array<std::array<uint16_t, 8>, kNumVerts + 1> UsedVert{};
  uint8_t* Pict{};  // the texture while the scene runs (65536 bytes), else nullptr
  // Phase variables, advanced by the tick handlers.
  uint16_t Aantal{};                    // tick counter of the current phase
  uint8_t IAlpha{}, IBeta{}, IGamma{};  // rotation angles, wrapping
  int16_t ICY{};                        // roll-up: y of the roller's axis, -640 -> 640
  int16_t ICX{};                        // bend: x of the bending centre, -1024 -> 1024
  int16_t IMaxP{};                      // roll-up: rows on the roller; bend: last bent column
  int16_t ITeta{};                      // roll-up and bend: angle accumulator
  int16_t IAmplit{};                    // spin: ripple phase
  int16_t IC{};                         // spin: swing phase
  // The frame's copies.
  int16_t CY{}, MaxP{}, Teta{}, CX{}, Amplit{}, C{};
  std::vector<uint8_t> pict_block{};  // Pict's storage while the scene runs, else empty
  uint8_t phase{};  // the phase whose loop runs: 1 roll-up, 2 tumble, 3 bend, 4 spin
};
extern State state;

// Tick handlers of the four phases.
void WrapHandler1();  // roll-up
void WrapHandler2();  // tumble
void BendHandler1();  // bend
void RotaHandler1();  // spin

// Tables, texture, background and palette; then the fade-in from white.
void Initialize();

// Pict from the light picture in a page: texel (j, i) is the pixel at row round(i * 0.78125),
// column round(j * 1.25) (halves to even) plus 128, modulo 256.
void MakeTexture(const uint8_t* picture, uint8_t* texture);
// Allocates BackGr and loads "blackhol.pcx" into it, its palette into TPal with the blue ramp.
void LoadBackground();

// Shapes into X, Y, Z.
void LaySheet();     // the flat sheet in the plane z = -128
void RollUpShape();  // rows 0..MaxP-1 onto the roller about y = CY, turned by Teta
void BendShape();    // columns 0..MaxP onto the circle of radius 256 about (CX, CY)
void CreateTorusData(int16_t Amplitude);  // the rippling torus, vertices 1..160

// How one frame places the shape and which faces it draws.
struct FrameView {
  int16_t dx = 0, dy = 0, dz = 0;                 // model offset before the rotation
  int16_t swing_z = 0, swing_x = 0, swing_y = 0;  // added in the projection
  bool front_test = false;                        // draw only faces turned to the viewer
};

// The placement of each phase's frames: the roll-up's offset (0, -2 ticks, 0); the bend's
// (-4 ticks, ticks, 0); the spin's swing (depth and x + Sinus[C], y + Sinus[C div 2] / 2
// rounded down) with the front test.
FrameView RollUpView(uint16_t ticks);
FrameView BendView(uint16_t ticks);
FrameView SpinView(int16_t swing_phase);

// One frame into the work page, from the shape in X, Y, Z and the angles Alpha, Beta, Gamma:
// the background, rotation, normals, projection, face selection, depth sort and the textured
// faces. A vertex projected at depth 0 is a run-time error 200.
void DrawFrame(const FrameView& view);

}  // namespace torus
}  // namespace sf
