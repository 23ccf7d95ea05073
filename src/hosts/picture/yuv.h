// The capture's picture in Y'CbCr (BT.709, limited range, as HD video is tagged).
//
// Each DAC colour becomes a word with Y, Cb and Cr in its three low bytes, so the sharp scaler
// blends those bytes as it blends RGB ones (the conversion is linear, so blending first or
// converting first agree but for rounding); the scaled words are then split into the yuv420p
// planes an encoder takes.
//
// No SDL here. Thread rules: pure functions, any thread.
#pragma once

#include <cstdint>

namespace sf::picture {

// Black as such a word: for the bars around a picture that is not 4:3, and for text mode.
constexpr uint32_t kYuvBlack = 0xFF000000u | (128u << 16) | (128u << 8) | 16u;

// The 256 DAC entries (6-bit components) as 0xFFCrCbY words.
void yuvColours(const uint8_t* dac768, uint32_t* words);

// The words of a `w` x `h` picture (both even) as yuv420p planes into `out` (w h 3 / 2 bytes):
// Y, then Cb and Cr each the rounded mean of a 2 x 2 block.
void yuvPlanes(const uint32_t* words, int w, int h, uint8_t* out);

}  // namespace sf::picture
