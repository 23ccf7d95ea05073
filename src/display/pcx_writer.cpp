// The PCX writer: a ZSoft version-5 header for one 8-bit plane, each scanline run-length coded
// on its own (padded to an even byte count), then the marker 0Ch and the 256-colour palette.
#include "display/pcx_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sf {

namespace {

constexpr int kHeaderBytes = 128;
constexpr int kMaxRun = 63;

void putWord(std::vector<uint8_t>& out, size_t at, int v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// One scanline: runs of up to 63; a single byte below C0h stands for itself, every other
// value is written as a count byte and the value.
void encodeLine(const uint8_t* line, int n, std::vector<uint8_t>& out) {
  int i = 0;
  while (i < n) {
    const uint8_t v = line[i];
    int run = 1;
    while (i + run < n && run < kMaxRun && line[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace

std::vector<uint8_t> EncodePcx(const uint8_t* pixels, int width, int height,
                               const uint8_t* palette) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535)
    throw std::invalid_argument("PCX picture of " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  const int bytes_per_line = width + (width & 1);

  std::vector<uint8_t> out(kHeaderBytes, 0);
  out[0] = 10;  // ZSoft
  out[1] = 5;   // version 3.0 and later: 256-colour palette at the end
  out[2] = 1;   // run-length coded
  out[3] = 8;   // bits per pixel per plane
  putWord(out, 4, 0);
  putWord(out, 6, 0);
  putWord(out, 8, width - 1);
  putWord(out, 10, height - 1);
  putWord(out, 12, 72);  // resolution in dots per inch, for readers that want one
  putWord(out, 14, 72);
  for (int i = 0; i < 48; ++i) out[16 + i] = palette[i];  // the first 16 colours, unused here
  out[65] = 1;                                            // planes
  putWord(out, 66, bytes_per_line);
  putWord(out, 68, 1);  // colour palette

  std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line), 0);  // the pad byte stays 0
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    std::copy(row, row + width, line.begin());
    encodeLine(line.data(), bytes_per_line, out);
  }
  out.push_back(0x0C);
  out.insert(out.end(), palette, palette + 768);
  return out;
}

}  // namespace sf
