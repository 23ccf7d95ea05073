// PNG files through libpng. See png_writer.h.
#include "hosts/picture/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sf::picture {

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
// `rows` has room for image.height pointers.
bool encode(std::FILE* f, const PngImage& image, const PngSettings& settings, png_bytep* rows,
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
  png_color colours[256];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *failure = "PNG encoding failed";
    return false;
  }
  png_init_io(png, f);
  if (settings.level >= 0) png_set_compression_level(png, settings.level);
  static_assert(kPngFilterNone == PNG_FILTER_NONE && kPngFilterSub == PNG_FILTER_SUB);
  if (settings.filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filter);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               image.palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.palette != nullptr) {
    const uint8_t* p = image.palette;
    for (int i = 0; i < 256; ++i) colours[i] = png_color{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
  }
  for (int y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels + static_cast<size_t>(y) * image.stride);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngStream(std::FILE* f, const PngImage& image, const PngSettings& settings,
                    std::string& failure) {
  std::vector<png_bytep> rows(static_cast<size_t>(image.height > 0 ? image.height : 0));
  const char* why = nullptr;
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr) {
    failure = "empty picture";
    return false;
  }
  if (encode(f, image, settings, rows.data(), &why)) return true;
  failure = why != nullptr ? why : "PNG encoding failed";
  return false;
}

bool WritePngAndClose(std::FILE* f, const std::string& path, const PngImage& image,
                      const PngSettings& settings, std::string& error) {
  std::string failure;
  errno = 0;
  const bool encoded = WritePngStream(f, image, settings, failure);
  const bool write_failed = std::ferror(f) != 0;
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!encoded || write_failed || !closed) {
    const int why = write_errno != 0 ? write_errno : errno;
    error = "cannot write " + path + ": " +
            (why != 0          ? std::string(std::strerror(why))
             : failure.empty() ? "write failed"
                               : failure);
    return false;
  }
  return true;
}

bool WritePngFile(const std::string& path, const PngImage& image, const PngSettings& settings,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  return WritePngAndClose(f, path, image, settings, error);
}

}  // namespace sf::picture
