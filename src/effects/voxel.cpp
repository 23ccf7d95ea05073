// The voxel landscape stage: the height and colour maps from the archive, the projection
// tables, the landscape drawer and the three timed phases (fade-in, main, fade-out).
#include "effects/voxel.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "render/row_bands.h"

namespace sf {

namespace voxel {

State state;

namespace {

constexpr uint16_t kFadeInEnd = 62;   // ticks of the fade-in
constexpr uint16_t kMainTicks = 900;  // ticks of the main phase
constexpr uint8_t kFadeOutEnd = 62;   // ticks of the fade-out
constexpr int kLowestRow = 199;       // a sample's projection is clamped here; never painted

// The column pass's vectors: sixteen signed bytes (GCC and Clang's vector extension; without a
// vector unit the compiler does it lane by lane). Rows 0..200 are held less kRowBias, so that
// they fit a signed byte and compare as one.
constexpr int kLanes = 16;
constexpr int kLineBytes = 64;  // a cache line
constexpr int kRowBias = 100;
using Lanes8 = int8_t __attribute__((vector_size(kLanes)));
using Bytes16 = uint8_t __attribute__((vector_size(kLanes)));
using Halves = uint64_t __attribute__((vector_size(kLanes)));
static_assert(kColumns % kLanes == 0, "the columns go in whole vectors");

// The smallest and the largest of sixteen bytes: halved three times inside each 64-bit half
// (shifting a half right moves its upper bytes onto its lower ones), then the two halves.
static_assert(std::endian::native == std::endian::little, "bytes of a half in ascending order");
uint8_t MinLane(Bytes16 v) {
  for (int bits = 32; bits >= 8; bits /= 2) {
    const auto w = reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(v) >> bits);
    v = w < v ? w : v;
  }
  return v[0] < v[8] ? v[0] : v[8];
}
uint8_t MaxLane(Bytes16 v) {
  for (int bits = 32; bits >= 8; bits /= 2) {
    const auto w = reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(v) >> bits);
    v = w > v ? w : v;
  }
  return v[0] > v[8] ? v[0] : v[8];
}

// The projection as PreCalc fills it, for the bound below.
constexpr int32_t ybaseOf(int k) { return 4800 / k + 100; }
constexpr int32_t scaleOf(int k) { return 3840 / k; }
constexpr bool projectionStaysOnThePage() {
  for (int k = 1; k <= kRows; ++k)
    if (ybaseOf(k) - (255 * scaleOf(k)) / 256 < 0) return false;
  return true;
}
// With heights 0..255 no sample projects above row 0 (in fact none above row 120), so the
// painter's runs need no lower clamp.
static_assert(projectionStaysOnThePage());

// A point of the map in 24.8 fixed point.
struct Point {
  int32_t x, y;
};

// One end of a map row: (x + (m * S[i]) sar n, y + (m * S[j]) sar n), products and sums in
// 16 bits, then scaled to 24.8.
Point rowEnd(int16_t x, int16_t y, int16_t m, int n, uint8_t i, uint8_t j) {
  const int16_t dx = static_cast<int16_t>(static_cast<int16_t>(m * state.SinusV[i]) >> n);
  const int16_t dy = static_cast<int16_t>(static_cast<int16_t>(m * state.SinusV[j]) >> n);
  return {static_cast<int32_t>(static_cast<int16_t>(x + dx)) * 256,
          static_cast<int32_t>(static_cast<int16_t>(y + dy)) * 256};
}

// Reads one map: 65535 bytes from the entry's start, as one block read, never past the
// entry's own end. With `must_fill`, an entry that ends early is an error; otherwise what was
// read stays and the rest of the block keeps its zeros (the bytes after a short entry belong
// to the next entry and are not read).
void readMap(const char* name, uint8_t* block, bool must_fill) {
  LookUp(name);
  EntryFile MapFile(name);
  if (must_fill) {
    MapFile.read(block, kMapBytesRead);
  } else {
    MapFile.readUpTo(block, kMapBytesRead);
  }
}

}  // namespace

VoxelMemory::VoxelMemory() {
  state.landscape_block = std::make_unique<uint8_t[]>(kMapBytes);
  state.colormap_block = std::make_unique<uint8_t[]>(kMapBytes);
  state.Landscape = state.landscape_block.get();
  state.ColorMap = state.colormap_block.get();
}

VoxelMemory::~VoxelMemory() {
  state.Landscape = nullptr;
  state.ColorMap = nullptr;
  state.landscape_block.reset();
  state.colormap_block.reset();
}

void PreCalc() {
  for (int k = kRows; k >= 1; --k) {
    state.Ybase[k] = static_cast<uint16_t>(ybaseOf(k));
    state.Scale[k] = static_cast<uint16_t>(scaleOf(k));
  }
}

void MakeSinusV() {
  for (int i = 0; i < 256; ++i) {
    // Nearest, an exact half to the even neighbour (the default rounding mode).
    state.SinusV[i] = static_cast<int8_t>(std::lrint(std::sin(i * 6.283 / 255) * 127));
  }
}

void LoadMaps() {
  // The last cell of each map is not read and stays 0. A short "plasma.bin" read is accepted;
  // "shadow.bin" must deliver the whole block.
  readMap("plasma.bin", state.Landscape, false);
  readMap("shadow.bin", state.ColorMap, true);
}

void Handler1() {
  ++shared.ICount;
  state.ILY = static_cast<int16_t>(state.ILY + 1);
  ++state.A;
}

}  // namespace voxel

namespace voxel {
namespace {

// A frame's map rows, from the far end: where each starts and how it moves on.
struct Frame {
  Point L, R, dL, dR;
};

// Draws columns begin..end-1 (whole vectors) of a frame: each column's rows depend on its own
// samples alone, so any set of columns can be drawn apart from the others.
void DrawColumns(const Frame& frame, int begin, int end) {
  alignas(16) uint8_t ColumnBuffer[kColumns];  // per column, the row the farther sample reached
  std::memset(ColumnBuffer + begin, 200, static_cast<std::size_t>(end - begin));
  Point L = frame.L, R = frame.R;
  const Point dL = frame.dL, dR = frame.dR;

  // Per map row: the row's projection of every height, the cells of the columns' samples,
  // then the samples one by one. A cell takes bits 8..15 of the point's coordinates, which
  // depend only on the low 16 bits of the sums: the sample points are run in 16 bits,
  // wrapping (so sample s starts at L + s * d, modulo 2^16, as s steps from sample 0 give).
  // A row whose every height projects onto the lowest row, after a row that left every
  // column there, changes nothing (the nearest rows, from about k = 9 on): it is skipped.
  uint8_t* const page = shared.Screen2;
  const uint8_t* __restrict const land = state.Landscape;
  const uint8_t* __restrict const colours = state.ColorMap;
  alignas(16) uint16_t cells[kColumns];
  alignas(16) uint8_t top_of[256];
  bool settled = false;  // every column stands at the lowest row
  for (int k = kRows; k >= 1; --k, L.x += dL.x, L.y += dL.y, R.x += dR.x, R.y += dR.y) {
    // In 16 bits: h * Sc < 2^20, so (h * 256 * Sc) >> 16 is the quotient by 256, and the
    // projection never goes above row 0 (the bound above), so the difference stays positive.
    const uint16_t Yb = state.Ybase[k];
    const uint16_t Sc = state.Scale[k];
    const auto projection = [Yb, Sc](int h) {
      const auto lift = static_cast<uint16_t>((uint32_t{static_cast<uint16_t>(h << 8)} * Sc) >> 16);
      const auto yNew = static_cast<uint16_t>(Yb - lift);
      return static_cast<uint8_t>(yNew > kLowestRow ? uint16_t{kLowestRow} : yNew);
    };
    // The projection falls with the height: the tallest one is the highest on the page.
    const bool all_lowest = projection(255) == kLowestRow;
    if (all_lowest && settled) continue;
    settled = all_lowest;
    for (int h = 0; h < 256; ++h) top_of[h] = projection(h);

    const auto dx = static_cast<uint16_t>((R.x - L.x) / kColumns);
    const auto dy = static_cast<uint16_t>((R.y - L.y) / kColumns);
    auto px = static_cast<uint16_t>(L.x + begin * dx), py = static_cast<uint16_t>(L.y + begin * dy);
    for (int s = begin; s < end; ++s) {
      // Rounded down (arithmetic shift), then taken modulo 256: the map wraps both ways.
      cells[s] = static_cast<uint16_t>((px & 0xFF00u) | (py >> 8));
      px = static_cast<uint16_t>(px + dx);
      py = static_cast<uint16_t>(py + dy);
    }
    // Each column s paints rows yOld..yNew-1 (none when yOld >= yNew) in its sample's colour.
    // The columns go sixteen at a time: their rows are looked up one by one, then the rows
    // from the highest start to the lowest end among them are painted as sixteen-byte runs,
    // each byte keeping what it held unless its column paints that row. Rows and columns
    // are the same as one column at a time; only the order of the stores differs, and no
    // two of them reach one byte.
    for (int s0 = begin; s0 < end; s0 += kLanes) {
      alignas(16) uint8_t rowOf[kLanes], colour[kLanes];
      for (int i = 0; i < kLanes; ++i) {
        const uint16_t cell = cells[s0 + i];
        rowOf[i] = top_of[land[cell]];
        colour[i] = colours[cell];
      }
      Bytes16 oldV, newV;
      std::memcpy(&oldV, ColumnBuffer + s0, sizeof oldV);
      std::memcpy(&newV, rowOf, sizeof newV);
      std::memcpy(ColumnBuffer + s0, &newV, sizeof newV);
      const auto fromV = reinterpret_cast<Lanes8>(oldV - kRowBias);
      const auto toV = reinterpret_cast<Lanes8>(newV - kRowBias);
      const auto paints = reinterpret_cast<Bytes16>(fromV < toV);  // 0xFF where rows are painted
      // The highest start and the lowest end of the columns that paint.
      const int lo = MinLane((oldV & paints) | ~paints);
      const int hi = MaxLane(newV & paints);
      if (lo >= hi) continue;
      Lanes8 colourV;
      std::memcpy(&colourV, colour, sizeof colourV);
      uint8_t* dst = page + lo * kColumns + s0;
      for (int r = lo; r < hi; ++r, dst += kColumns) {
        const auto row = static_cast<int8_t>(r - kRowBias);
        const Lanes8 paint = (fromV <= row) & (toV > row);  // -1 where the column paints
        Lanes8 old;
        std::memcpy(&old, dst, sizeof old);
        const Lanes8 mixed = (colourV & paint) | (old & ~paint);
        std::memcpy(dst, &mixed, sizeof mixed);
      }
    }
  }
}

}  // namespace
}  // namespace voxel

void AsmVoxel(int16_t x, int16_t y, uint8_t angle) {
  using namespace voxel;
  // Far row ends about 95 units out, +-28 angle units wide; near row ends about 40 units out,
  // +-36 wide. The cosine terms read the sine 64 further on, except P0's y, which reads
  // angle + 35. Kept: + 35 rather than + 36; it tilts the far row by a fraction of a unit.
  const Point P0 =
      rowEnd(x, y, 12, 4, static_cast<uint8_t>(angle - 28), static_cast<uint8_t>(angle + 35));
  const Point P1 =
      rowEnd(x, y, 12, 4, static_cast<uint8_t>(angle + 28), static_cast<uint8_t>(angle + 92));
  const Point F0 =
      rowEnd(x, y, 10, 5, static_cast<uint8_t>(angle - 36), static_cast<uint8_t>(angle + 28));
  const Point F1 =
      rowEnd(x, y, 10, 5, static_cast<uint8_t>(angle + 36), static_cast<uint8_t>(angle + 100));

  // Signed divisions truncating towards zero, all outside the column loop.
  const Frame frame{P0,
                    P1,
                    {(F0.x - P0.x) / kRows, (F0.y - P0.y) / kRows},
                    {(F1.x - P1.x) / kRows, (F1.y - P1.y) / kRows}};
  // The left and the right columns at once, in whole vectors. The two sides meet where a
  // cache line of the page begins (the rows are whole lines apart), so that no line is written
  // from both threads, and the meeting point follows which side was done first (the hills are
  // not spread evenly). A page that does not begin at a vector's start meets at a vector.
  struct Edges {
    const Frame* frame;
    std::array<int, kColumns / kLineBytes + 2> column;
  } edges{&frame, {}};
  constexpr auto kLine = static_cast<uintptr_t>(kLineBytes);
  const auto first = static_cast<int>(
      (kLine - reinterpret_cast<uintptr_t>(shared.Screen2) % kLine) % kLine / kLanes * kLanes);
  int units = 0;
  for (int c = first; c < kColumns; c += kLineBytes)
    if (c > 0) edges.column[static_cast<std::size_t>(++units)] = c;
  edges.column[static_cast<std::size_t>(++units)] = kColumns;
  static bands::Balance balance(units / 2);
  balance.Split(
      [](const void* context, int, int begin, int end) {
        const Edges& e = *static_cast<const Edges*>(context);
        DrawColumns(*e.frame, e.column[static_cast<std::size_t>(begin)],
                    e.column[static_cast<std::size_t>(end)]);
      },
      &edges, units);
}

void VoxelLeaves() { ReleaseBackGr(); }

void DoVoxel() {
  voxel::state = {};
  using namespace voxel;
  PreCalc();
  MakeSinusV();
  VoxelMemory memory;
  LoadMaps();

  // The scene palette: the torus's palette with the ground's blue ramp, faded to from the
  // white screen.
  AddBlueRamp(shared.TPal);
  CalcFade(CurrentPalet(), shared.TPal, 64);

  state.LX = 128;
  state.A = 0;
  // Zero at program start as well, and no earlier stage moves it; set here so that the stage
  // starts alike however often it runs in one process.
  state.ILY = 0;
  SetTimer(Handler1, 70);
  shared.ICount = 0;
  state.WCount = shared.ICount;

  // Fade-in: each frame shows the step read during the frame before. The last palette shown
  // is at most 61, two increments short of the target. Kept: the main phase keeps that palette.
  do {
    Retrace();
    FadeFrame(static_cast<uint8_t>(state.WCount));
    state.WCount = shared.ICount;
    state.LY = state.ILY;
    MoveScreen(shared.Screen2, shared.BackGr);
    AsmVoxel(state.LX, state.LY, state.A);
    SwapScreenNoVR();
  } while (state.WCount < kFadeInEnd);

  shared.ICount = 0;
  do {
    state.WCount = shared.ICount;
    state.LY = state.ILY;
    MoveScreen(shared.Screen2, shared.BackGr);
    AsmVoxel(state.LX, state.LY, state.A);
    SwapScreen();
  } while (state.WCount < kMainTicks);

  // Fade-out to black. A frame that takes several ticks may read a count past the last
  // palette; FadeFrame keeps to palette 63 (black).
  std::memset(shared.TPal, 0, kPaletteBytes);
  CalcFade(CurrentPalet(), shared.TPal, 64);
  shared.ICount = 0;
  do {
    shared.Count = static_cast<uint8_t>(shared.ICount);
    state.LY = state.ILY;
    MoveScreen(shared.Screen2, shared.BackGr);
    AsmVoxel(state.LX, state.LY, state.A);
    SwapScreen();
    FadeFrame(shared.Count);
  } while (shared.Count < kFadeOutEnd);

  CleanUpTimer();
  ReleaseBackGr();
}

}  // namespace sf
