// PNG frames through libpng and the raw dump record.
#include "hosts/headless/frame_files.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types

void RefreshToRgb(const Refresh& r, uint8_t* rgb) {
  if (r.mode != VideoMode::Mode13h) {
    std::memset(rgb, 0, static_cast<size_t>(kPageSize) * 3);
    return;
  }
  // Each colour as the word whose first three bytes in memory are R, G, B. A pixel is one
  // 4-byte store whose fourth byte the next pixel overwrites; the last pixel is stored exactly.
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t bytes[4] = {Dac6To8(r.dac[3 * i]), Dac6To8(r.dac[3 * i + 1]),
                              Dac6To8(r.dac[3 * i + 2]), 0};
    std::memcpy(&colours[i], bytes, 4);
  }
  const uint8_t* vram = r.vram;
  for (int p = 0; p < kPageSize - 1; ++p) std::memcpy(rgb + 3 * p, &colours[vram[p]], 4);
  std::memcpy(rgb + 3 * (kPageSize - 1), &colours[vram[kPageSize - 1]], 3);
}

namespace {

// The encoder's memory, kept per thread from one picture to the next: zlib asks for the same
// few large blocks for every picture, and handing them back to the system each time costs a
// page fault per page on the next picture.
class BlockCache {
 public:
  ~BlockCache() {
    for (const Block& b : blocks_) std::free(b.p);
  }
  void* take(size_t size) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].size != size) continue;
      void* p = blocks_[i].p;
      blocks_[i] = blocks_.back();
      blocks_.pop_back();
      return p;
    }
    return std::malloc(size);
  }
  void give(void* p, size_t size) {
    if (p == nullptr) return;
    if (blocks_.size() == kMaxBlocks) {
      std::free(p);
      return;
    }
    blocks_.push_back(Block{p, size});
  }

 private:
  struct Block {
    void* p;
    size_t size;
  };
  static constexpr size_t kMaxBlocks = 32;
  std::vector<Block> blocks_;
};

thread_local BlockCache t_blocks;

// libpng's allocator hooks. Each block carries its size in front of it.
constexpr size_t kHeader = alignof(std::max_align_t);

png_voidp pngAlloc(png_structp, png_alloc_size_t size) {
  auto* p = static_cast<uint8_t*>(t_blocks.take(size + kHeader));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &size, sizeof size);
  return p + kHeader;
}

void pngFree(png_structp, png_voidp ptr) {
  if (ptr == nullptr) return;
  uint8_t* p = static_cast<uint8_t*>(ptr) - kHeader;
  size_t size = 0;
  std::memcpy(&size, p, sizeof size);
  t_blocks.give(p, size + kHeader);
}

// libpng's error and warning hooks: errors end the picture through the jump below (the caller
// writes the one line about it), warnings are of no use to a person watching the run.
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; keep this function free of objects with destructors.
// `palette` is 256 RGB entries for a palette picture (then `pixels` are indices), or nullptr
// for RGB rows.
bool writePngStream(std::FILE* f, const uint8_t* pixels, const uint8_t* palette,
                    const char** failure) {
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning,
                                              nullptr, pngAlloc, pngFree);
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
  png_color colours[256];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *failure = "PNG encoding failed";
    return false;
  }
  png_init_io(png, f);
  // Fixed settings so the bytes depend on the picture alone. Palette indices are not numbers
  // that a difference filter helps with; their level 1 costs a third of the time of level 6
  // for files about 15 % larger (still a fifth smaller than the RGB ones).
  png_set_compression_level(png, palette != nullptr ? 1 : 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, palette != nullptr ? PNG_FILTER_NONE : PNG_FILTER_SUB);
  const size_t row_bytes = palette != nullptr ? kScreenWidth : kScreenWidth * 3;
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) {
    for (int i = 0; i < 256; ++i)
      colours[i] = png_color{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
  }
  for (int y = 0; y < kScreenHeight; ++y)
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * row_bytes);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writePngFile(const std::string& path, const uint8_t* pixels, const uint8_t* palette,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const char* failure = nullptr;
  errno = 0;
  const bool encoded = writePngStream(f, pixels, palette, &failure);
  const bool write_failed = std::ferror(f) != 0;
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!encoded || write_failed || !closed) {
    const int why = write_errno != 0 ? write_errno : errno;
    error = "cannot write " + path + ": " +
            (why != 0             ? std::strerror(why)
             : failure != nullptr ? failure
                                  : "write failed");
    return false;
  }
  return true;
}

void putLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* rgb, std::string& error) {
  return writePngFile(path, rgb, nullptr, error);
}

bool WriteRefreshPng(const std::string& path, const Refresh& r, PngKind kind, std::string& error) {
  if (kind == PngKind::Rgb) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kPageSize) * 3);
    RefreshToRgb(r, rgb.data());
    return writePngFile(path, rgb.data(), nullptr, error);
  }
  std::array<uint8_t, kDacSize> palette{};
  if (r.mode != VideoMode::Mode13h) {
    const std::vector<uint8_t> black(kPageSize, 0);
    return writePngFile(path, black.data(), palette.data(), error);
  }
  for (int i = 0; i < kDacSize; ++i) palette[i] = Dac6To8(r.dac[i]);
  return writePngFile(path, r.vram, palette.data(), error);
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
