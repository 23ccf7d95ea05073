// mkicon: draws the program's icon from a picture of the data set: a square of a PCX entry,
// averaged down (or enlarged in whole pixels) to the icon's size, written as an RGB PNG. The
// build runs it for each hicolor size, so no image is kept in the sources.
//
//   mkicon ARCHIVE ENTRY X Y SIDE SIZE OUT.png
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "display/pcx.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

bool writePng(const std::string& path, int size, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * size * 3));
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: mkicon ARCHIVE ENTRY X Y SIDE SIZE OUT.png\n");
    return 2;
  }
  const std::string archive = argv[1];
  const std::string entry = argv[2];
  const int x0 = std::stoi(argv[3]);
  const int y0 = std::stoi(argv[4]);
  const int side = std::stoi(argv[5]);
  const int size = std::stoi(argv[6]);
  if (x0 < 0 || y0 < 0 || side < 1 || x0 + side > kWidth || y0 + side > kHeight || size < 1 ||
      size > 1024) {
    std::fprintf(stderr, "mkicon: the square %d,%d side %d is not inside the picture\n", x0, y0,
                 side);
    return 2;
  }
  std::vector<uint8_t> page(kWidth * kHeight);
  std::vector<uint8_t> pal(768);
  try {
    bool found = false;
    for (const sf::ArcDirEntry& d : sf::readdirectory(archive)) {
      if (d.name != entry) continue;
      sf::LoadPcx(archive, page.data(), d.info.offs, d.info.psize, pal.data());
      found = true;
      break;
    }
    if (!found) {
      std::fprintf(stderr, "mkicon: %s has no entry %s\n", archive.c_str(), entry.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkicon: %s\n", e.what());
    return 1;
  }

  // Each icon pixel is the mean of the picture's pixels under it (at least one).
  std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int sx0 = x0 + x * side / size, sx1 = std::max(sx0 + 1, x0 + (x + 1) * side / size);
      const int sy0 = y0 + y * side / size, sy1 = std::max(sy0 + 1, y0 + (y + 1) * side / size);
      int sum[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx)
          for (int c = 0; c < 3; ++c) sum[c] += pal[page[sy * kWidth + sx] * 3 + c];
      const int n = (sx1 - sx0) * (sy1 - sy0);
      for (int c = 0; c < 3; ++c) {
        const int v6 = (sum[c] + n / 2) / n;  // the DAC's 6 bits, widened as the frames are
        rgb[(static_cast<size_t>(y) * size + x) * 3 + c] = static_cast<uint8_t>(v6 * 255 / 63);
      }
    }
  }
  if (!writePng(argv[7], size, rgb)) {
    std::fprintf(stderr, "mkicon: cannot write %s\n", argv[7]);
    return 1;
  }
  return 0;
}
