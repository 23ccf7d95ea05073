// The shared stage variables and the shared random generator.
#include "globalva.h"

#include "archive/archive.h"

namespace sf {

uint16_t ICount;
uint16_t tel;
bool Silence;

int32_t offs;
uint8_t pmode;
int32_t psize;
int32_t orgsize;
std::string desc;

uint32_t RandSeed;

std::array<int32_t, 256> Sinus;
std::array<int32_t, 256> Cosinus;
std::array<int16_t, MaxNumVerts + 1> X, Y, Z;
std::array<int16_t, MaxNumVerts + 1> XS, YS;
uint8_t Alpha, Beta, Gamma;

int16_t NumOfVerts;
int16_t NumOfFaces;
int16_t NumVisible;
int16_t MaxZ;
std::array<int16_t, MaxNumVerts + 1> NX, NY, NZ;
std::array<int16_t, MaxNumVerts + 1> BX, BY, BZ;
std::array<int16_t, MaxNumVerts + 1> UT, VT;
std::array<std::array<int16_t, 3>, MaxNumOfFaces + 1> Faces;
std::array<int16_t, MaxNumOfFaces + 1> FNX, FNY, FNZ;
std::array<uint16_t, MaxNumOfFaces + 1> PolyZ;
std::array<uint16_t, MaxNumOfFaces + 1> Pind;
std::array<uint16_t, MaxNumOfFaces + 1> Sorted, SortedIndex;

uint16_t G;
uint8_t NumOfStars;
uint8_t Count;

std::array<uint8_t, 256> PSinus;
uint8_t T1, T2, T3;
const uint8_t* FontPtr;
bool Next;
int16_t IFC;
int16_t FC;

void LookUp(const std::string& name) {
  const ArcEntry e = findentry(name);
  offs = e.offs;
  pmode = e.pmode;
  psize = e.psize;
  orgsize = e.orgsize;
  desc = e.desc;
}

uint16_t Random(uint16_t n) {
  RandSeed = RandSeed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * n) >> 32);
}

void ResetGlobalVa() {
  ICount = 0;
  tel = 0;
  Silence = false;
  offs = 0;
  pmode = 0;
  psize = 0;
  orgsize = 0;
  desc.clear();
  RandSeed = 0;
  Sinus.fill(0);
  Cosinus.fill(0);
  X.fill(0), Y.fill(0), Z.fill(0), XS.fill(0), YS.fill(0);
  Alpha = Beta = Gamma = 0;
  NumOfVerts = NumOfFaces = NumVisible = MaxZ = 0;
  NX.fill(0), NY.fill(0), NZ.fill(0), BX.fill(0), BY.fill(0), BZ.fill(0), UT.fill(0), VT.fill(0);
  Faces.fill({});
  FNX.fill(0), FNY.fill(0), FNZ.fill(0);
  PolyZ.fill(0), Pind.fill(0), Sorted.fill(0), SortedIndex.fill(0);
  G = 0;
  NumOfStars = 0;
  Count = 0;
  PSinus.fill(0);
  T1 = T2 = T3 = 0;
  FontPtr = nullptr;
  Next = false;
  IFC = 0;
  FC = 0;
}

}  // namespace sf
