// The picture formats a headless run writes: one PNG per refresh (320 x 200, either 8-bit
// palette indices with the DAC as the palette, or RGB with 8 bits per component) and the raw
// dump record ("SF13", refresh index, microseconds, DAC, video memory). Both are
// byte-reproducible: no time stamps or text chunks, fixed compression settings.
//
// Thread rules: pure functions, any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

// Bytes of one dump record: magic, u32 index, u64 microseconds, DAC, video memory.
constexpr size_t kDumpRecordSize = 4 + 4 + 8 + kDacSize + kPageSize;

// The picture of a refresh as 8-bit RGB rows (320 x 200 x 3 bytes); black in text mode. Each
// pixel is one 32-bit store from a table of the 256 colours.
void RefreshToRgb(const Refresh& r, uint8_t* rgb);

// The two kinds of PNG frame.
enum class PngKind {
  Palette,  // colour type 3: the DAC widened to 8 bits as PLTE, the page as indices
  Rgb,      // colour type 2: RefreshToRgb's picture
};

// Appends the PNG file of `r`'s picture, of `kind`, to `out` (text mode as below). False with
// `failure` set when it cannot be encoded.
bool EncodeRefreshPng(const Refresh& r, PngKind kind, std::vector<uint8_t>& out,
                      std::string& failure);

// The same file in the parts of picture::EncodePngHead and EncodePngPixels (followed by
// picture::PngEnd()): the head holds the palette; the pixels of a palette file depend only on
// the page's indices (none in text mode), those of an RGB file on the whole picture.
bool EncodeRefreshPngHead(const Refresh& r, PngKind kind, std::vector<uint8_t>& out,
                          std::string& failure);
bool EncodeRefreshPngPixels(const Refresh& r, PngKind kind, std::vector<uint8_t>& out,
                            std::string& failure);

// Writes the picture of `r` as a PNG file of `kind`. Text mode (no picture) is black: an
// all-black palette over zero indices, or black RGB. Returns false with `error` set when the
// file cannot be created or written.
bool WriteRefreshPng(const std::string& path, const Refresh& r, PngKind kind, std::string& error);

// As WriteRefreshPng, into the open file `f`, which the call closes; `path` names it in the
// message.
bool WriteRefreshPngAndClose(std::FILE* f, const std::string& path, const Refresh& r, PngKind kind,
                             std::string& error);

// Fills one dump record, little-endian. The DAC is written as zeros in text mode.
void EncodeDumpRecord(const Refresh& r, uint8_t* record);

// DIR/frame_NNNNNN.png, six digits at least.
std::string FramePath(const std::string& dir, uint32_t index);

}  // namespace sf::output
