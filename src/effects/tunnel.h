// The tunnel: a flight down an endless tube whose wall carries a 256 x 256 texture. A table
// gives, for every 2 x 2 cell of the screen, the wall coordinate seen there (angle around the
// axis, depth along it); each frame shifts the texture by an offset that grows with the ticks,
// so the wall streams towards the viewer and, in the beats at the end, twists left and right
// while the palette pulses towards white. Drawn at 160 x 100 straight into video memory.
#pragma once

#include <cstdint>
#include <memory>

namespace sf {

// Runs the whole effect: a 63-tick fade-in, the cruise (until the music reaches the cue of the
// tunnel's beats in music/cues.h, or 351 frames without sound), 16 beat pairs at 71 Hz.
// Returns with the timer removed and the palette white; the last frame stays in video memory.
void DoTunnel();
// What the tunnel hands on, for runs without it: the all-white palette the torus fades in
// from.
void TunnelLeaves();

// One frame from Tunnel, Matrix and AddF into video memory.
void DrawTunnel();

namespace tunnel {

constexpr int kCols = 160;  // cells per row
constexpr int kRows = 100;  // rows of cells
constexpr int kCells = kCols * kRows;
constexpr int kTexels = 65536;      // the texture, 256 rows (depth) x 256 columns (angle)
constexpr int kTexelsRead = 65535;  // the largest single block read; the last texel stays 0
constexpr int kCruiseFrames = 351;  // the cruise without sound
constexpr int kBeats = 16;          // beat pairs at the end

// The stage's state, reset at its entry.
struct State {
  uint8_t* Tunnel{};   // the wall texture while the effect runs, texels 0..127; else nullptr
  uint16_t* Matrix{};  // texel address per cell at offset 0, row-major; else nullptr
  uint16_t AddF{};     // texture offset of the frame being drawn
  uint16_t IAddF{};    // texture offset the tick handlers advance
  uint16_t AddAdd{};   // per-tick advance in the beats: 514 (u + 2) or 510 (u - 2)
  std::unique_ptr<uint8_t[]> texture_block{};  // Tunnel's storage while reserved
  std::unique_ptr<uint16_t[]> matrix_block{};  // Matrix's storage while reserved
};
extern State state;

// Reserves the texture and the table for its lifetime (zeroed) and points Tunnel and Matrix at
// them; gives them back and clears the pointers when it goes.
class TunnelMemory {
 public:
  TunnelMemory();
  ~TunnelMemory();
  TunnelMemory(const TunnelMemory&) = delete;
  TunnelMemory& operator=(const TunnelMemory&) = delete;
};

// Writes the tunnel palette to the DAC: 1..127 blue-white falling to black, 128..255 warm
// tones (never shown by the halved texture), 0 black.
void SetTunnelPalette();
// Reads "plasma.bin" from the archive into Tunnel and halves every texel.
void LoadTunnel();
// Fills Matrix with the wall coordinate of every cell.
void MakeMatrix();

// Tick handlers of the three phases.
void Handler1();  // fade-in: ICount + 1, IAddF + 512
void Handler2();  // cruise: IAddF + 512
void Handler3();  // beats: ICount + 1, IAddF + AddAdd

}  // namespace tunnel
}  // namespace sf
