// A page's triangles drawn in two bands of rows at once: the calling thread draws the upper
// band while a helper thread draws the lower one, every triangle clipped to each band in the
// same order, so that each pixel gets the same writes in the same order as on one thread and
// the page comes out the same byte for byte. The same helper draws a part of a 2D pass whose
// rows or columns are independent (SplitRange): the voxel columns. Light passes over a whole
// page that the show's thread reads straight after (the tunnel, the intro's glow, the end
// scroller's wobbles) measured no faster or slower split: their bytes then cross between the
// processors' caches.
//
// Threads: DrawSplit and SplitRange are called from the show's thread; a call from another thread
// while one runs draws both of its bands on its own thread, without the helper. The helper thread
// starts at the first split that uses it and runs until the process ends; between splits it holds
// nothing and touches nothing of the show. During a split it calls the given function for the
// lower band's rows (or the range's second part), and that call must write nothing the upper
// band's call reads or writes, nor call anything that notes a write to the machine (a pass
// takes the screen's bytes before it splits; the triangle renderers write only inside the rows
// they are given and read their maps and corners, which nothing writes meanwhile). A lower band the
// helper has not begun when the caller is done with the upper one is drawn by the caller, so a
// helper kept off its processor delays no frame. DrawSplit returns when both bands are drawn, and
// the helper's writes are visible to the caller from then on. A helper asleep (after a while
// without splits) is woken only by splits that come within 2 ms of each other, so a real-time run,
// which draws one frame a refresh, leaves it asleep and draws on its own thread. A build without
// threads (the browser's), a process allowed one processor, and a child process after fork() draw
// both bands on the calling thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sf::bands {

constexpr int kPageRows = 200;

// Draws band `band` (0: the upper, 1: the lower) of a frame given by `context`: the page rows
// begin..end-1.
using DrawBand = void (*)(const void* context, int band, int begin, int end);

// Draws rows 0..split-1 (band 0) on this thread and rows split..199 (band 1) on the helper, at
// once; returns when both are drawn. Without the helper, or with a split at either end, both
// bands are drawn here, one after the other.
void DrawSplit(DrawBand draw, const void* context, int split);

// The same for any range split in two, 0..split-1 here (band 0) and split..whole-1 on the
// helper (band 1): the rows or the columns of a 2D pass, each band writing only its own.
// Returns which way the split would have been better placed: +1 where this thread was done
// first (a larger band 0 next time), -1 where the helper was, 0 where one thread drew both.
int SplitRange(DrawBand draw, const void* context, int split, int whole);

// A split that follows SplitRange's answers frame by frame, within 1..whole-1: where a pass's
// bands are drawn as fast as each other. Any thread may use it; the split only moves work,
// never what is drawn.
class Balance {
 public:
  explicit Balance(int first) : split_(first) {}
  int Split(DrawBand draw, const void* context, int whole);

 private:
  std::atomic<int> split_;
};

// While one lives, every split the constructing thread asks for is drawn on that thread alone:
// DrawSplit's band 0 then band 1, and SplitRange's whole range by one call as band 0 (a check
// of a pass's two-thread pictures against the pass over the whole range).
class OnThisThread {
 public:
  OnThisThread();
  ~OnThisThread();
  OnThisThread(const OnThisThread&) = delete;
  OnThisThread& operator=(const OnThisThread&) = delete;

 private:
  bool before_;
};

// Whether DrawSplit draws on two threads in this process.
bool TwoThreads();

// The share of a frame's weight to give the upper band, in 256ths of the whole: where each
// band's weight was drawn as fast as the other's in the frames before (a half to begin with).
constexpr int kShareWhole = 256;
int CallerShare();

// Draws a frame's `count` triangles in order, triangle k (0-based) with the corners
// corner[f[0]], corner[f[1]], corner[f[2]] of f = face(k), each by draw(a, b, c, begin, end),
// which is to write only the page rows begin..end-1 of it, each row as a draw of the whole
// triangle writes it. With two threads the page is split where the bands' weights stand as
// CallerShare says, and each band draws, in their order, the triangles with a row in it;
// otherwise every triangle is drawn here over the whole page.
template <class Corner, class Face, class Draw>
void DrawTriangles(const Corner* corner, Face face, int count, Draw draw) {
  constexpr int kMaxTriangles = 1024;  // more are drawn on this thread
  constexpr int kFewRows = 1000;       // below this much to draw a split costs more than it saves
  constexpr int32_t kSetUpRows = 6;    // a triangle's set-up takes about as long as 6 rows
  const auto whole = [&] {
    for (int k = 0; k < count; ++k) {
      const auto& f = face(k);
      draw(corner[f[0]], corner[f[1]], corner[f[2]], 0, kPageRows);
    }
  };
  if (!TwoThreads() || count > kMaxTriangles) return whole();
  // Each triangle's rows on the page, and their weight (rows plus set-up) at its middle row.
  std::array<int16_t, kMaxTriangles> top, bottom;
  std::array<int32_t, kPageRows> weight{};
  int32_t total = 0;
  for (int k = 0; k < count; ++k) {
    const auto& f = face(k);
    const int16_t ya = corner[f[0]].y, yb = corner[f[1]].y, yc = corner[f[2]].y;
    const int16_t t = std::max<int16_t>(std::min({ya, yb, yc}), 0);
    const int16_t b = std::min<int16_t>(std::max({ya, yb, yc}), kPageRows);
    top[static_cast<std::size_t>(k)] = t;
    bottom[static_cast<std::size_t>(k)] = b;
    if (t >= b) continue;
    weight[static_cast<std::size_t>((t + b) / 2)] += kSetUpRows + (b - t);
    total += kSetUpRows + (b - t);
  }
  if (total < kFewRows) return whole();
  const int64_t share = int64_t{total} * CallerShare();
  int split = 0;
  for (int64_t above = 0; split < kPageRows && above * kShareWhole < share; ++split)
    above += weight[static_cast<std::size_t>(split)];
  // The triangles each band draws, in their order.
  struct Bands {
    const Corner* corner;
    Face& face;
    Draw& draw;
    std::array<std::array<uint16_t, kMaxTriangles>, 2> list;
    std::array<int, 2> size{};
  } bands{corner, face, draw, {}, {}};
  for (int k = 0; k < count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (top[i] >= bottom[i]) continue;
    if (top[i] < split) bands.list[0][static_cast<std::size_t>(bands.size[0]++)] = uint16_t(k);
    if (bottom[i] > split) bands.list[1][static_cast<std::size_t>(bands.size[1]++)] = uint16_t(k);
  }
  DrawSplit(
      [](const void* context, int band, int begin, int end) {
        const Bands& b = *static_cast<const Bands*>(context);
        const auto& list = b.list[static_cast<std::size_t>(band)];
        for (int n = 0; n < b.size[static_cast<std::size_t>(band)]; ++n) {
          const auto& f = b.face(list[static_cast<std::size_t>(n)]);
          b.draw(b.corner[f[0]], b.corner[f[1]], b.corner[f[2]], begin, end);
        }
      },
      &bands, split);
}

}  // namespace sf::bands
