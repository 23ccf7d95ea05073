// The picture as the hosts show it (the window, the capture, screenshots): an 8-bit frame turned
// into RGB through the 6-bit DAC, and where the 320 x 200 picture goes in an output of any size.
//
// The picture is shown at 4:3, so its pixels are 1.2 times as tall as wide. Pixels stay sharp by
// scaling in two stages: the frame is first enlarged by whole factors with nearest-neighbour
// sampling to at least the output size, then filtered linearly down to the output rectangle, so
// only the edges between pixels are blended. When the rectangle is itself a whole multiple
// (1600 x 1200 is 5 x 6) the first stage is the whole job and every pixel is an exact block.
//
// No SDL here. Thread rules: the functions are pure (any thread); a SharpScaler is used by one
// thread at a time (the window's, the main thread).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "hosts/picture/dac.h"
#include "machine/machine.h"

namespace sf::picture {

// A window of scale N is 320N x 240N.
constexpr int kScaleUnitWidth = 320;
constexpr int kScaleUnitHeight = 240;

// Where the picture goes in an output of `output_w` x `output_h`.
struct PictureLayout {
  int x = 0, y = 0;  // top left of the 4:3 rectangle, centred in the output
  int w = 0, h = 0;  // its size; 0 when the output is empty
  int factor_x = 1;  // whole enlargement factors of the nearest-neighbour stage
  int factor_y = 1;
  bool exact = false;  // w x h is exactly 320 factor_x x 200 factor_y: no filter stage
};

// `max_texture_w` / `_h` bound the enlarged picture (the renderer's texture limit; 0 = none).
PictureLayout layoutPicture(int output_w, int output_h, int max_texture_w = 0,
                            int max_texture_h = 0);

// The largest N whose 320N x 240N window fits in a usable desktop area, at least 1.
int defaultWindowScale(int usable_w, int usable_h);

// The 256 DAC entries as 0xAARRGGBB words with alpha 255.
void expandDac(const uint8_t* dac768, uint32_t* argb256);

// The two stages done at once on the CPU, for renderers with no GPU behind them: the same
// sampling as the textures give (each output column and row takes two source pixels and a
// weight), computed separably so that most pixels are a copy.
class SharpScaler {
 public:
  // Sets the output size and the enlargement factors of a layout.
  void configure(int w, int h, int factor_x, int factor_y);
  int width() const { return w_; }
  int height() const { return h_; }
  // `src` is 320 x 200 0xAARRGGBB words; writes w x h words, rows `pitch` words apart.
  void scale(const uint32_t* src, uint32_t* dst, int pitch) {
    scaleRows(src, dst, pitch, 0, machine::kScreenHeight - 1);
  }
  // The same, but only the output rows that take any of the source rows `first` to `last`
  // (`dst` is still the output's top left); returns the first and one past the last output row
  // written (equal when none).
  std::pair<int, int> scaleRows(const uint32_t* src, uint32_t* dst, int pitch, int first, int last);

  struct Tap {
    uint16_t first;   // source column or row
    uint16_t second;  // the next one the filter reaches (may be the same)
    uint16_t weight;  // of `second`, 0..256
  };

 private:
  int w_ = 0, h_ = 0;
  int factor_x_ = 0, factor_y_ = 0;
  std::vector<Tap> columns_, rows_;
  // The columns as the widening takes them: every column's first source pixel, copied in one
  // pass, then the columns that mix two, mixed over those copies.
  std::vector<uint16_t> column_first_;
  std::vector<uint16_t> mixed_columns_;
  std::vector<uint32_t> row_buffers_;  // two source rows, each scaled to w columns
};

// Converts a 320 x 200 frame of palette indices to 0xAARRGGBB; `pitch` is the output row length
// in pixels.
void convertFrame(const uint8_t* vram, const uint8_t* dac768, uint32_t* argb, int pitch);

}  // namespace sf::picture
