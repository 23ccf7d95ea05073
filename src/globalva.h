// What the stages share: the one `Shared` record of everything that crosses from stage to
// stage (the tick counter, the generator, the sine tables, the 3D arrays, the projection, the
// palettes and pages, the background handed on) and the shared random generator. Each stage
// keeps the rest of its state in the `State` record of its own module, reset at its entry.
// All of it runs on the show's thread; timer handlers reach it from the same thread. A seek's
// checkpoint copies the record member by member: a new member gets its line in CopyShared
// (driver/checkpoint.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "display/palette.h"
#include "machine/machine.h"
#include "music/music.h"

namespace sf {

constexpr int MaxNumVerts = 487;
constexpr int MaxNumOfFaces = 898;

struct Shared {
  // --- General -----------------------------------------------------------------------------
  uint16_t ICount = 0;   // the tick counter most stages share, advanced by their handlers
  uint16_t tel = 0;      // general counter
  bool Silence = false;  // no sound chosen: music waits are skipped
  uint8_t Count = 0;     // a frame's copy of a tick count used as a fade step

  // --- The shared random generator ---------------------------------------------------------
  uint32_t RandSeed = 0;  // 0 at program start, never from the clock

  // --- Shared tables and 3D arrays (vertices 1-based) --------------------------------------
  std::array<int32_t, 256> Sinus{};  // filled by each stage with its own amplitude
  std::array<int32_t, 256> Cosinus{};
  std::array<int16_t, MaxNumVerts + 1> X{}, Y{}, Z{};  // vertex (or star) positions
  std::array<int16_t, MaxNumVerts + 1> XS{}, YS{};     // projected screen positions
  uint8_t Alpha = 0, Beta = 0, Gamma = 0;              // rotation angles

  // --- 3D scenes: object, per-frame vertex results, depth sort (all 1-based) ---------------
  int16_t NumOfVerts = 0;  // vertices of the current object
  int16_t NumOfFaces = 0;  // triangles of the current object
  int16_t NumVisible = 0;  // faces handed to the depth sort this frame
  int16_t MaxZ = 0;        // the loaded object's largest |Z|
  std::array<int16_t, MaxNumVerts + 1> NX{}, NY{}, NZ{};  // vertex normals
  std::array<int16_t, MaxNumVerts + 1> BX{}, BY{}, BZ{};  // rotated, then projected (x, y, depth)
  std::array<int16_t, MaxNumVerts + 1> UT{}, VT{};        // texture column and row per vertex
  // Three vertex numbers per triangle ([0], [1], [2]); their order fixes the facing.
  std::array<std::array<int16_t, 3>, MaxNumOfFaces + 1> Faces{};
  std::array<int16_t, MaxNumOfFaces + 1> FNX{}, FNY{}, FNZ{};  // triangle normals (or reused)
  std::array<uint16_t, MaxNumOfFaces + 1> PolyZ{};  // depth key per entry, larger = farther
  std::array<uint16_t, MaxNumOfFaces + 1> Pind{};   // face number carried with each key
  std::array<uint16_t, MaxNumOfFaces + 1> Sorted{}, SortedIndex{};  // the sort's scratch

  // --- The projection of the 3D scenes ------------------------------------------------------
  uint16_t EyeDist = 0;               // viewing distance of the projection
  int16_t XT1 = 0, YT1 = 0, ZT1 = 0;  // the point handed to RotateA

  // --- Pages, palettes and the timer ---------------------------------------------------------
  uint8_t* Screen2 = nullptr;            // the work page, allocated by SetMode
  std::unique_ptr<uint8_t[]> work_page;  // Screen2's storage, with the spare bytes behind it
  uint8_t* TPal = nullptr;               // the shared target palette, 768 bytes
  uint8_t* CPal = nullptr;      // 1536 bytes; CurrentPalet reads the DAC into the first 768
  int16_t* CurrPal = nullptr;   // 768 current components of the fade, 8.8
  int16_t* IncFacs = nullptr;   // 768 per-step increments, 8.8
  uint8_t* FadeVals = nullptr;  // 64 palettes of 768 bytes for FadeFrame
  std::unique_ptr<PaletteBuffers> palette_buffers;  // the storage of the five above
  uint8_t ink = 1;                                  // the colour plot writes
  uint32_t Counter = 0;                             // the PIT divisor in use
  bool TimerInstalled = false;                      // a stage's handler is on the timer interrupt

  // --- Handed on from the torus to the voxel landscape -------------------------------------
  // The background page (64000 bytes) the torus loads and leaves allocated for the voxel
  // landscape, which draws over it and gives it back; nullptr while nobody holds it.
  uint8_t* BackGr = nullptr;
  std::unique_ptr<uint8_t[]> backgr_block;  // BackGr's storage while held

  // --- The program --------------------------------------------------------------------------
  machine::InterruptHandler OldKeyHandler = nullptr;  // interrupt 9 before the break key
  MusicWatch watched;                                 // the music wait being watched (music.cpp)
};

// Gives BackGr back (nothing when it is not held) and sets it to nullptr.
void ReleaseBackGr();

// The one instance.
extern Shared shared;

// Puts every member of `shared` back to its start value, as at program start. Built in place:
// the record is too large to pass through the stack as a temporary.
void ResetShared();

// getfileinfo for a loader: the entry's record; a missing entry is a run-time error 2.
ArcEntry LookUp(const std::string& name);

// A copy of the `n` bytes of an owned block, or nothing for none: what a checkpoint keeps of the
// storage a record owns.
std::unique_ptr<uint8_t[]> CopyBlock(const std::unique_ptr<uint8_t[]>& from, size_t n);

// Advances the seed (seed * 134775813 + 1) and returns (seed * n) shr 32, in 0..n-1.
uint16_t Random(uint16_t n);

}  // namespace sf
