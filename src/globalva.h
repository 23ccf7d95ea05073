// The shared module of stage variables. Every stage keeps its state here; all of it is zero
// at program start, and the general counters are reused from stage to stage.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sf {

constexpr int MaxNumVerts = 487;
constexpr int MaxNumOfFaces = 898;

// --- General -------------------------------------------------------------------------------
extern uint16_t ICount;  // the tick counter most stages share, advanced by their handlers
extern uint16_t tel;     // general counter
extern bool Silence;     // no sound chosen: music waits are skipped
extern uint8_t Count;    // a frame's copy of a tick count used as a fade step

// --- Archive lookup results --------------------------------------------------------------------
extern int32_t offs;
extern uint8_t pmode;
extern int32_t psize;
extern int32_t orgsize;
extern std::string desc;
// getfileinfo into the results above for a loader: a missing entry is a run-time error 2.
void LookUp(const std::string& name);

// --- The shared random generator -----------------------------------------------------------------
extern uint32_t RandSeed;  // 0 at program start, never from the clock
// Advances the seed (seed * 134775813 + 1) and returns (seed * n) shr 32, in 0..n-1.
uint16_t Random(uint16_t n);

// --- Shared tables and 3D arrays (vertices 1-based)
// --------------------------------------------------
extern std::array<int32_t, 256> Sinus;  // filled by each stage with its own amplitude
extern std::array<int32_t, 256> Cosinus;
extern std::array<int16_t, MaxNumVerts + 1> X, Y, Z;  // vertex (or star) positions
extern std::array<int16_t, MaxNumVerts + 1> XS, YS;   // projected screen positions
extern uint8_t Alpha, Beta, Gamma;                    // rotation angles

// --- 3D scenes: object, per-frame vertex results, depth sort (all 1-based) ---------------------
extern int16_t NumOfVerts;  // vertices of the current object
extern int16_t NumOfFaces;  // triangles of the current object
extern int16_t NumVisible;  // faces handed to the depth sort this frame
extern int16_t MaxZ;        // the loaded object's largest |Z|
extern std::array<int16_t, MaxNumVerts + 1> NX, NY, NZ;  // vertex normals
extern std::array<int16_t, MaxNumVerts + 1> BX, BY, BZ;  // rotated, then projected (x, y, depth)
extern std::array<int16_t, MaxNumVerts + 1> UT, VT;      // texture column and row per vertex
// Three vertex numbers per triangle ([0], [1], [2]); their order fixes the facing.
extern std::array<std::array<int16_t, 3>, MaxNumOfFaces + 1> Faces;
extern std::array<int16_t, MaxNumOfFaces + 1> FNX, FNY, FNZ;  // triangle normals (or reused)
extern std::array<uint16_t, MaxNumOfFaces + 1> PolyZ;  // depth key per entry, larger = farther
extern std::array<uint16_t, MaxNumOfFaces + 1> Pind;   // face number carried with each key
extern std::array<uint16_t, MaxNumOfFaces + 1> Sorted, SortedIndex;  // the sort's scratch

// --- Fire ------------------------------------------------------------------------------------
extern uint16_t G;          // world scale of the star field
extern uint8_t NumOfStars;  // stars that move in the main phase

// --- Plasma and greetings ----------------------------------------------------------------------
extern std::array<uint8_t, 256> PSinus;  // the plasma's sine table, 1..255
extern uint8_t T1, T2, T3;               // phase offsets of the three layers
extern const uint8_t* FontPtr;           // the BIOS 8 x 16 font (the segment:offset pair)
extern bool Next;                        // raised every 32 ticks by the plasma's handler
extern int16_t IFC;                      // text fade countdown, lowered every tick
extern int16_t FC;                       // the frame's copy of IFC

// Puts every variable above back to its start value (zero), as at program start.
void ResetGlobalVa();

}  // namespace sf
