// The voxel landscape: a 256 x 256 height map and its colour map drawn as ground seen from
// high above, over the background picture the torus morph left behind. Each of 50 map rows,
// far to near, is sampled at 320 points and projected; every sample paints its column from
// where the farther sample ended down to its own top. The viewer glides along the map and the
// view turns by one angle unit a tick. Fades in from white, runs 900 ticks, fades to black.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace sf {

// Runs the whole effect: a 62-tick fade-in from the white screen, 900 ticks, a 62-tick fade
// to black. Expects the torus morph's background in BackGr and its palette in TPal; returns
// with the timer removed, the palette black and BackGr given back.
void DoVoxel();
// What the voxel landscape hands on, for runs without it: the torus's background given back.
void VoxelLeaves();

// Draws the landscape seen from map position (x, y) with view angle `angle` into the work
// page, over whatever the page holds. Rows 0..119 and row 199 are never written.
void AsmVoxel(int16_t x, int16_t y, uint8_t angle);

namespace voxel {

constexpr int kMapBytes = 65536;      // one map: 256 rows (x) of 256 cells (y)
constexpr int kMapBytesRead = 65535;  // the largest single block read; the last cell stays 0
constexpr int kRows = 50;             // map rows sampled per frame
constexpr int kColumns = 320;         // samples per map row, one per screen column

// The stage's state, reset at its entry.
struct State {
  uint8_t* Landscape{};  // height map while the effect runs ("plasma.bin"); else nullptr
  uint8_t* ColorMap{};   // colour per map cell ("shadow.bin"); else nullptr
  std::array<int8_t, 256> SinusV{};         // sin(i * 6.283 / 255) * 127, rounded
  std::array<uint16_t, kRows + 1> Ybase{};  // [k], k = 1..50: screen row of height 0
  std::array<uint16_t, kRows + 1> Scale{};  // [k]: screen rows per 256 height units
  int16_t LX{};                             // the viewer's map x; stays 128
  int16_t LY{};                             // the viewer's map y for the frame being drawn
  int16_t ILY{};                            // map y the tick handler advances
  uint8_t A{};        // view angle the tick handler advances, 256 units a turn
  uint16_t WCount{};  // a frame's copy of ICount
  std::unique_ptr<uint8_t[]> landscape_block{};  // Landscape's storage while reserved
  std::unique_ptr<uint8_t[]> colormap_block{};   // ColorMap's storage while reserved
};
extern State state;

// Reserves both maps for its lifetime (zeroed) and points Landscape and ColorMap at them;
// gives them back and clears the pointers when it goes.
class VoxelMemory {
 public:
  VoxelMemory();
  ~VoxelMemory();
  VoxelMemory(const VoxelMemory&) = delete;
  VoxelMemory& operator=(const VoxelMemory&) = delete;
};

// Fills Ybase and Scale.
void PreCalc();
// Fills SinusV.
void MakeSinusV();
// Reads "plasma.bin" into Landscape and "shadow.bin" into ColorMap, 65535 bytes each.
void LoadMaps();

// The tick handler: ICount + 1, ILY + 1, A + 1.
void Handler1();

}  // namespace voxel
}  // namespace sf
