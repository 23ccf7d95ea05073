// The one PNG writer of the hosts: 8-bit RGB pictures or 8-bit palette pictures of any size,
// with no time stamp or text chunk, so that the bytes depend only on the picture and the
// settings. The file is the signature and four chunks (IHDR, PLTE for a palette picture, one
// IDAT, IEND); IDAT is the filtered rows through libdeflate's zlib compressor, whose output
// depends only on its input and level. The headless frames and the window's screenshots both
// write through it.
//
// No SDL here. Thread rules: any thread; each thread keeps its own compressors (see the .cpp),
// so pictures encoded on several threads at once share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sf::picture {

// A picture to write: `height` rows `stride` bytes apart, each `width` RGB triples, or `width`
// indices into `palette` (256 RGB triples) when there is one.
struct PngImage {
  int width = 0;
  int height = 0;
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
  const uint8_t* palette = nullptr;
};

// The row filters a writer may fix (the values of PNG's filter types).
inline constexpr int kPngFilterNone = 0;
inline constexpr int kPngFilterSub = 1;
inline constexpr int kPngFilterUp = 2;

// How the picture is compressed. Unset (-1): level 6, and for each row whichever of None, Sub
// and Up gives the smallest sum of bytes taken as signed (the usual heuristic).
struct PngSettings {
  int level = -1;   // libdeflate level, 0..12 (1 fastest, 6 its default)
  int filter = -1;  // one of the kPngFilter values
};

// Appends the PNG file of `image` to `out`. False with `failure` set (and `out` as it was) when
// the picture is empty or too large, or the compressor cannot be had.
bool EncodePng(const PngImage& image, const PngSettings& settings, std::vector<uint8_t>& out,
               std::string& failure);

// The file of EncodePng in its three parts, one after the other: the head (the signature, IHDR,
// and PLTE for a palette picture), the pixels (the IDAT chunk, which depends only on the
// pixels, their kind and the settings, never on the palette), and the end (IEND, the same for
// every file). Each appends to `out`; false with `failure` set as EncodePng.
bool EncodePngHead(const PngImage& image, std::vector<uint8_t>& out, std::string& failure);
bool EncodePngPixels(const PngImage& image, const PngSettings& settings, std::vector<uint8_t>& out,
                     std::string& failure);
const std::vector<uint8_t>& PngEnd();

// Writes `image` into the open file `f`. False with `failure` set (the encoder's reason) when
// encoding failed; the caller checks the file's own write errors.
bool WritePngStream(std::FILE* f, const PngImage& image, const PngSettings& settings,
                    std::string& failure);

// Writes `image` as the file `path`. False with `error` set ("cannot create PATH: reason" or
// "cannot write PATH: reason") when the file cannot be created or written.
bool WritePngFile(const std::string& path, const PngImage& image, const PngSettings& settings,
                  std::string& error);

// Writes the open file `f` (which the call closes) as the file named `path` in messages; as
// WritePngFile otherwise.
bool WritePngAndClose(std::FILE* f, const std::string& path, const PngImage& image,
                      const PngSettings& settings, std::string& error);

// The compressor's version, as its header gives it (libdeflate has no call that tells it).
std::string DeflateVersion();

}  // namespace sf::picture
