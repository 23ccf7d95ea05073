// Page primitives on the emulated machine, and the two sprite formats.
//
// A compiled sprite is a chain of runs: n 32-bit words and m bytes of opaque pixels, then a
// skip. In the file a skip counts positions of the sprite's own w-wide grid; loadsprite turns
// each into a step in bytes of the page once, so drawing is copies and additions only. Page
// offsets are 16-bit, as addresses inside the page's segment: a step wraps at 64 KiB, which is
// how a skip steps backwards when a sprite is wider than the page. Every run must land inside
// the 64000 bytes of the page; one that would not is a run-time error and nothing is drawn.
//
// A raw sprite is a plain w x h block with 0 transparent, clipped at the left and right edges.
#include "display/pages.h"

#include <cstring>

#include "globalva.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf {

const VideoPage screen;  // video memory of the current machine

namespace {

constexpr int kWidth = machine::kScreenWidth;
constexpr int kHeight = machine::kScreenHeight;
constexpr int kPage = machine::kPageSize;
constexpr uint16_t kLastRun = 0xFFFF;  // the skip that ends a compiled sprite
constexpr size_t kFirstRun = 6;        // w, a word nobody reads, p0, then the runs

uint16_t getWord(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

void setWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

[[noreturn]] void pastEntry(const std::string& entry) {
  throw RuntimeError(kReadPastEnd, "sprite data runs past the end of " +
                                       (entry.empty() ? std::string("its entry") : entry));
}

// The word at `at`, which must lie inside the block.
uint16_t checkedWord(const std::vector<uint8_t>& b, size_t at, const std::string& entry) {
  if (at + 2 > b.size()) pastEntry(entry);
  return getWord(b, at);
}

// Walks the runs of a loaded sprite from page offset `off`, calling
// run(off, word_pixels, 4n, byte_pixels, m) for each run; the m bytes follow the 4n on the page.
template <typename Run>
void walkRuns(const CompiledSprite& sprite, uint16_t off, Run&& run) {
  const std::vector<uint8_t>& b = sprite.image;
  size_t p = kFirstRun;
  for (;;) {
    const uint16_t n = checkedWord(b, p, sprite.entry);
    const size_t bytes4 = size_t{4} * n;
    const uint16_t m = checkedWord(b, p + 2 + bytes4, sprite.entry);
    const size_t bytes = bytes4 + m;
    const uint16_t s = checkedWord(b, p + 4 + bytes, sprite.entry);
    run(off, &b[p + 2], bytes4, &b[p + 4 + bytes4], size_t{m});
    if (s == kLastRun) return;
    off = static_cast<uint16_t>(off + bytes + s);  // the copy moved it past the run
    p += 6 + bytes;
  }
}

}  // namespace

void openscreen() { machine::machine().setMode(machine::VideoMode::Mode13h); }

void closescreen() { machine::machine().setMode(machine::VideoMode::Text); }

void cls(uint8_t color, uint8_t* page) {
  machine::machine().noteWriteTo(page);
  std::memset(page, color, kPage);
}

void copypage(const uint8_t* p1, uint8_t* p2) {
  machine::machine().noteWriteTo(p2);
  std::memmove(p2, p1, kPage);
}

void waitvbl() { machine::machine().waitRetrace(); }

void palette(const uint8_t* palet) { machine::machine().setDacBlock(0, 255, palet); }

void ScreenOn() { machine::machine().setDisplayEnabled(true); }

void ScreenOff() { machine::machine().setDisplayEnabled(false); }

void plot(int16_t x, int16_t y, uint8_t* page) {
  // Unclipped: a column off the row's end lands on the next row, as in the page's segment.
  const uint16_t off = static_cast<uint16_t>(y * kWidth + x);
  if (off >= kPage)
    throw RuntimeError(kRangeCheckError, "range check error: pixel outside the page");
  machine::machine().noteWriteTo(page);
  page[off] = shared.ink;
}

void loadsprite(EntryFile& f, CompiledSprite& image, uint16_t swidth, uint16_t FSize) {
  std::vector<uint8_t>& b = image.image;
  image.entry = f.label();
  b.assign(FSize, 0);
  f.read(b.data(), FSize);

  if (b.size() < kFirstRun) pastEntry(image.entry);
  const uint16_t w = getWord(b, 0);
  if (w == 0) throw RuntimeError(kDivisionByZero, "division by zero: sprite of width 0");
  uint16_t pos = getWord(b, 4);  // grid position, row-major in the w-wide grid
  size_t p = kFirstRun;
  for (;;) {
    const uint16_t n = checkedWord(b, p, image.entry);
    const uint16_t m = checkedWord(b, p + 2 + size_t{4} * n, image.entry);
    const size_t at = p + 4 + size_t{4} * n + m;  // the skip word
    const uint16_t s = checkedWord(b, at, image.entry);
    pos = static_cast<uint16_t>(pos + 4 * n + m);  // just past the run's last pixel
    if (s == kLastRun) return;
    // Row boundaries between the run's last pixel and the next run's first one.
    const uint16_t rows = static_cast<uint16_t>(static_cast<uint16_t>(pos + s) / w -
                                                static_cast<uint16_t>(pos - 1) / w);
    // In 16 bits, wrapping: the product is formed unsigned so it cannot overflow.
    if (rows != 0)
      setWord(b, at, static_cast<uint16_t>(s + uint32_t{static_cast<uint16_t>(swidth - w)} * rows));
    pos = static_cast<uint16_t>(pos + s);  // with the skip as it was in the file
    p = at + 2;
  }
}

void putsprite(int16_t x, int16_t y, const CompiledSprite& sprite, uint8_t* page) {
  if (sprite.image.size() < kFirstRun) pastEntry(sprite.entry);
  const uint16_t start = static_cast<uint16_t>(y * kWidth + x);
  // Every run is checked before anything is written. (The original blit ran with interrupts
  // off; here nothing runs in between anyway, since events come only inside machine calls.)
  walkRuns(sprite, start,
           [](uint16_t off, const uint8_t*, size_t words, const uint8_t*, size_t bytes) {
             if (words + bytes != 0 && off + words + bytes > size_t{kPage})
               throw RuntimeError(kRangeCheckError, "range check error: sprite leaves the page");
           });
  machine::machine().noteWriteTo(page);
  walkRuns(
      sprite, start,
      [page](uint16_t off, const uint8_t* src4, size_t words, const uint8_t* src1, size_t bytes) {
        std::memcpy(page + off, src4, words);
        std::memcpy(page + off + words, src1, bytes);
      });
}

void putsprite(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* sprite,
               uint8_t* page) {
  // x carries the column plus 1000; from here on column and width compare as signed values.
  // The sums are formed in int, so a wide sprite far right cannot wrap past the test.
  int col = static_cast<int16_t>(x - 1000);
  int width = static_cast<int16_t>(w);
  const int stride = width;
  int clipskip1 = 0;
  if (col < 0) {
    clipskip1 = -col;
    width -= clipskip1;
    col = 0;
  }
  if (width <= 0) return;
  if (col + width > kWidth) width = kWidth - col;
  if (width <= 0) return;

  machine::machine().noteWriteTo(page);
  const uint8_t* src = sprite + clipskip1;
  for (int r = 0; r < h; ++r, src += stride) {
    // Mended: rows below the page are left out rather than written past its end.
    const int row = y + r;
    if (row >= kHeight) break;
    uint8_t* dst = page + row * kWidth + col;
    for (int i = 0; i < width; ++i)
      if (src[i] != 0) dst[i] = src[i];
  }
}

}  // namespace sf
