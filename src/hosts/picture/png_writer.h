// The one PNG writer of the hosts, through libpng: 8-bit RGB pictures or 8-bit palette
// pictures of any size, with no time stamp or text chunk, so that the bytes depend only on the
// picture and the settings. The headless frames and the window's screenshots both write through
// it.
//
// No SDL here. Thread rules: any thread; each thread keeps its own encoder memory (see the
// .cpp), so pictures written on several threads at once do not share anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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

// The row filters a writer may fix (libpng's PNG_FILTER_* masks, so that callers need not
// include libpng).
inline constexpr int kPngFilterNone = 0x08;
inline constexpr int kPngFilterSub = 0x10;

// How the picture is compressed. Unset (-1) leaves libpng's own choice (zlib's default level,
// an adaptive filter per row).
struct PngSettings {
  int level = -1;   // zlib level, 0..9
  int filter = -1;  // one of the kPngFilter masks
};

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

}  // namespace sf::picture
