// The skull scene: a phong-shaded, textured skull ("skul-jaw.vo") spins in front of a
// full-screen background: it slides in from the left, swings about the screen centre while it
// moves in depth and along a looping path, and leaves to the right while the palette fades to
// black. The texture ("vesperal.pcx", also the background) is fixed to the skull: every vertex
// gets its texture coordinate once, at set-up, from its normal turned by the angles the drop
// scene left in Alpha, Beta, Gamma; the light, from the phong map ("screen03.pcx") through the
// intensity table ("vesperal.it"), follows the rotation. Three phases at 70 ticks a second:
// the entrance (about 260 ticks), the swing (1280) and the exit (61).
#pragma once

#include <cstdint>
#include <memory>

#include "scenes/object_frame.h"

namespace sf {

// Runs the whole scene. Returns with the timer removed, both pages cleared, the palette faded
// almost to black and the scene's buffers released.
void DoSkull();
// The skull scene hands on nothing the end scroller reads: nothing to do.
void SkullLeaves();

// The scene says where it can be resumed: at the top of each phase's loop it gives the event
// ShowEvent::resumable. There the whole state of the stage is owned memory (its State, the
// object frame's, Shared, the machine with its timer handler and the fade's buffers); the
// stage's own part is kept by KeepSkull, and ResumeSkull enters that phase's loop with it
// put back (the machine, Shared and the sound kit put back by the caller).
struct SkullKept;
std::shared_ptr<const SkullKept> KeepSkull();
// Runs the scene on from `kept`, as DoSkull goes on from that point.
void ResumeSkull(const SkullKept& kept);

namespace skull {

constexpr uint16_t kTickRate = 70;  // every phase's handler rate in Hz
constexpr uint16_t kEyeDist = 350;
constexpr int16_t kDepthFactor = 5;  // the skull's centre lies 5 x its largest |Z| away
constexpr uint8_t kStartAlpha = 192;
constexpr uint8_t kStartBeta = 0;
constexpr uint8_t kStartGamma = 128;
constexpr int16_t kStartX = -260;  // the skull's centre starts at column -100
constexpr uint16_t kSwingTicks = 1280;
constexpr uint16_t kExitTicks = 61;  // the fade stops at palette 61..63 of 64
constexpr uint8_t kLastFadeStep = 63;
constexpr double kSinusAmplitude = 128;
constexpr double kAngleDivisor = 40.585707465;  // 255 / 6.283: one angle step in radians

// The stage's state, reset at its entry.
struct State {
  // Tick handlers' variables: the angles (bytes, wrapping), the screen offset and the tick count
  // (the shared ICount).
  uint8_t IAlpha{}, IBeta{}, IGamma{};
  int16_t ICX{}, ICY{};  // ICY stays 0
  // The frame's copies (the angles' copies are the shared Alpha, Beta, Gamma).
  int16_t CX{}, CY{};
  uint16_t WCount{};
  uint8_t phase{};  // the phase whose loop runs: 1 the entrance, 2 the swing, 3 the exit
};
extern State state;

void Handler1();  // the entrance: the angles turn (+1, +1, -2), ICX += 1
void Handler2();  // the swing: the angles turn, ICount += 1
void Handler3();  // the exit: the angles turn, ICX += 3, ICount += 1

// Sinus[i] := round(128 * sin(i / 40.585707465)), halves to even.
void FillSinus();

// The map sampling of this scene: column round(u * 1.25), row round(v * 0.78125).
void MakeMap(const uint8_t* page, uint8_t* map);

// UT, VT of vertices 1..NumOfVerts := the normal turned by Alpha, Beta, Gamma, plus 128.
void PlaceTexture();

// Clears the screen, then the object, the sine table, the phong map, the intensity table, the
// background and texture map, the vertex normals, the texture placement from the angles as
// they stand, and the fade-in from black over the background.
void Initialize();

// The placement of a frame: the entrance's (CX, CY) without extra depth; the swing's, for
// tick count W: dz = 4 Sinus[2W mod 256], ox = Sinus[(W div 2) mod 256], oy = Sinus[W mod 256]
// halved rounding down; the exit's, the swing's moved by (CX, CY).
objframe::FrameView EntranceView(int16_t cx, int16_t cy);
objframe::FrameView SwingView(uint16_t W);
objframe::FrameView ExitView(int16_t cx, int16_t cy, uint16_t W);

// One frame into the work page: the background, then the skull placed by view.
void DrawFrame(const objframe::FrameView& view);

}  // namespace skull
}  // namespace sf
