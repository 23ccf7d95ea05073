// PNG frames through libpng and the raw dump record.
#include "hosts/headless/frame_files.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types

void RefreshToRgb(const Refresh& r, uint8_t* rgb) {
  if (r.mode != VideoMode::Mode13h) {
    std::memset(rgb, 0, static_cast<size_t>(kPageSize) * 3);
    return;
  }
  std::array<uint8_t, kDacSize> wide;
  for (int i = 0; i < kDacSize; ++i) wide[i] = Dac6To8(r.dac[i]);
  for (int p = 0; p < kPageSize; ++p) {
    const uint8_t* c = &wide[r.vram[p] * 3];
    rgb[3 * p] = c[0];
    rgb[3 * p + 1] = c[1];
    rgb[3 * p + 2] = c[2];
  }
}

namespace {

// libpng reports errors by longjmp; keep this function free of objects with destructors.
bool writePngStream(std::FILE* f, const uint8_t* rgb, const char** failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    *failure = "cannot start the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *failure = "cannot start the PNG encoder";
    return false;
  }
  png_bytep rows[kScreenHeight];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *failure = "PNG encoding failed";
    return false;
  }
  png_init_io(png, f);
  // Fixed settings so the bytes depend on the picture alone.
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int y = 0; y < kScreenHeight; ++y)
    rows[y] = const_cast<png_bytep>(rgb + static_cast<size_t>(y) * kScreenWidth * 3);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void putLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* rgb, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const char* failure = nullptr;
  const bool encoded = writePngStream(f, rgb, &failure);
  const bool write_failed = std::ferror(f) != 0;
  const bool closed = std::fclose(f) == 0;
  if (!encoded || write_failed || !closed) {
    error = "cannot write " + path + ": " + (failure != nullptr ? failure : "write failed");
    return false;
  }
  return true;
}

void EncodeDumpRecord(const Refresh& r, uint8_t* record) {
  std::memcpy(record, "SF13", 4);
  putLe(record + 4, r.index, 4);
  putLe(record + 8, static_cast<uint64_t>(r.time_ns / 1000), 8);
  uint8_t* dac = record + 16;
  if (r.mode == VideoMode::Mode13h) {
    std::memcpy(dac, r.dac, kDacSize);
  } else {
    std::memset(dac, 0, kDacSize);
  }
  std::memcpy(dac + kDacSize, r.vram, kPageSize);
}

std::string FramePath(const std::string& dir, uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06u.png", static_cast<unsigned>(index));
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace sf::headless
