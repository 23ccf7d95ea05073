// PNG files from our own chunks and libdeflate's compressor. See png_writer.h.
#include "hosts/picture/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace sf::picture {

namespace {

// Builds a PNG in memory as head, pixels and end, then hands the bytes to stdio in one write. The
// pixel part filters the rows into one block, compresses that block whole and wraps it in a single
// chunk. Head and pixel parts both run checkImage first, so the sides are bounded before a buffer
// is sized from them. Compressors and work buffers belong to the thread and outlast a call, so no
// lock is taken. The encoder's reason for a failure travels up in `failure`, and the file
// functions put the path in front of it.
constexpr int kDefaultLevel = 6;
constexpr int kMaxLevel = 12;
constexpr size_t kMaxSide = 1 << 16;
// A second bound besides the side: 65536 x 65536 RGB passes kMaxSide, but its filtered rows would
// take about 12.9 GB.
constexpr size_t kMaxFilteredBytes = size_t{1} << 30;

// The compressors of this thread, one per level, made on first use and kept: making one costs
// more than compressing a small picture.
class Compressors {
 public:
  // Runs when the thread ends; levels that were never asked for are still null.
  ~Compressors() {
    for (libdeflate_compressor* c : by_level_)
      if (c != nullptr) libdeflate_free_compressor(c);
  }
  // `level` must be 0 to kMaxLevel, as it indexes the array unchecked. A failed allocation leaves
  // the slot null, so the caller must test the result, and the next call tries again.
  libdeflate_compressor* at(int level) {
    libdeflate_compressor*& c = by_level_[level];
    if (c == nullptr) c = libdeflate_alloc_compressor(level);
    return c;
  }

 private:
  libdeflate_compressor* by_level_[kMaxLevel + 1] = {};
};

// The filtered rows and the compressed bytes of this thread, kept from one picture to the next
// so that their pages are touched once.
struct Buffers {
  std::vector<uint8_t> filtered;
  std::vector<uint8_t> compressed;
};

thread_local Compressors t_compressors;
thread_local Buffers t_buffers;

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// One chunk: length, type, data, and the CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  putBe32(out, static_cast<uint32_t>(size));
  // Kept as an index, not a pointer, because the inserts below may move the vector's storage.
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  // The length field counts the data alone, but the CRC also covers the four type bytes, hence
  // `size + 4`.
  putBe32(out, libdeflate_crc32(0, out.data() + type_at, size + 4));
}

// Row `row` filtered with `filter` into `dst` (the filter byte, then the row); `prev` is the
// row above, or null for the first row. `bpp` bytes a pixel.
void filterRow(const uint8_t* row, const uint8_t* prev, size_t bytes, size_t bpp, int filter,
               uint8_t* dst) {
  dst[0] = static_cast<uint8_t>(filter);
  uint8_t* d = dst + 1;
  switch (filter) {
    case kPngFilterSub:
      // The first pixel has no left neighbour; PNG counts it as zero, so its bytes stay as they
      // are.
      for (size_t i = 0; i < bpp && i < bytes; ++i) d[i] = row[i];
      // The difference wraps modulo 256, which the decoder's addition undoes: 5 - 250 is stored as
      // 11.
      for (size_t i = bpp; i < bytes; ++i) d[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case kPngFilterUp:
      // PNG takes the row above the first as zeros, so a plain copy is the right Up result and the
      // filter byte already written stays true.
      if (prev == nullptr) break;
      for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(row[i] - prev[i]);
      return;
    default:
      break;
  }
  std::memcpy(d, row, bytes);
}

// The sum of a filtered row's bytes taken as signed: smaller usually compresses better.
uint64_t rowCost(const uint8_t* d, size_t bytes) {
  uint64_t sum = 0;
  // A byte of 255 counts as 1 and 128 as 128, so small steps down cost as little as small steps
  // up.
  for (size_t i = 0; i < bytes; ++i) sum += static_cast<uint64_t>(std::abs(int8_t(d[i])));
  return sum;
}

}  // namespace

namespace {

// Whether the writer can take `image`; false with `failure` set otherwise.
bool checkImage(const PngImage& image, std::string& failure) {
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr) {
    failure = "empty picture";
    return false;
  }
  const size_t bpp = image.palette != nullptr ? 1 : 3;
  const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
  // Far beyond any window or frame; keeps every size below well inside its type.
  if (width > kMaxSide || height > kMaxSide || (width * bpp + 1) * height > kMaxFilteredBytes) {
    failure = "picture too large";
    return false;
  }
  return true;
}

}  // namespace

bool EncodePngPixels(const PngImage& image, const PngSettings& settings, std::vector<uint8_t>& out,
                     std::string& failure) {
  if (!checkImage(image, failure)) return false;
  const size_t bpp = image.palette != nullptr ? 1 : 3;
  const size_t width = static_cast<size_t>(image.width), height = static_cast<size_t>(image.height);
  const size_t bytes = width * bpp;
  // Any negative level means the default and anything above 12 becomes 12, which keeps the index
  // into the thread's compressors in range.
  const int level = settings.level < 0 ? kDefaultLevel : std::min(settings.level, kMaxLevel);
  libdeflate_compressor* compressor = t_compressors.at(level);
  if (compressor == nullptr) {
    failure = "cannot start the PNG encoder";
    return false;
  }

  std::vector<uint8_t>& filtered = t_buffers.filtered;
  filtered.resize((bytes + 1) * height);
  // Scratch for one candidate row, needed only when the filter is chosen row by row.
  std::vector<uint8_t> trial(settings.filter < 0 ? bytes + 1 : 0);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = image.pixels + y * image.stride;
    // Up subtracts the source row above, not its filtered form, so this points into the image.
    const uint8_t* prev = y > 0 ? row - image.stride : nullptr;
    uint8_t* dst = filtered.data() + y * (bytes + 1);
    if (settings.filter >= 0) {
      filterRow(row, prev, bytes, bpp, settings.filter, dst);
      continue;
    }
    filterRow(row, prev, bytes, bpp, kPngFilterNone, dst);
    uint64_t best = rowCost(dst + 1, bytes);
    for (int f : {kPngFilterSub, kPngFilterUp}) {
      // Without a row above, Up gives the same bytes as None and could not win.
      if (f == kPngFilterUp && prev == nullptr) continue;
      filterRow(row, prev, bytes, bpp, f, trial.data());
      const uint64_t cost = rowCost(trial.data() + 1, bytes);
      // Strictly less, so a tie keeps the earlier candidate, in the order None, Sub, Up.
      if (cost < best) {
        best = cost;
        std::memcpy(dst, trial.data(), bytes + 1);
      }
    }
  }

  std::vector<uint8_t>& compressed = t_buffers.compressed;
  compressed.resize(libdeflate_zlib_compress_bound(compressor, filtered.size()));
  const size_t packed = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(),
                                                 compressed.data(), compressed.size());
  // The compressor returns 0 when the output does not fit, and PNG limits a chunk's length to 2^31
  // - 1.
  if (packed == 0 || packed > std::numeric_limits<int32_t>::max()) {
    failure = "PNG encoding failed";
    return false;
  }
  out.reserve(out.size() + packed + 12);
  putChunk(out, "IDAT", compressed.data(), packed);
  return true;
}

bool EncodePngHead(const PngImage& image, std::vector<uint8_t>& out, std::string& failure) {
  if (!checkImage(image, failure)) return false;
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 25 is IHDR's 13 data bytes plus the 12 of length, type and CRC; an RGB head is thus 33
  // bytes, a palette head 813.
  out.reserve(out.size() + 8 + 25 + (image.palette != nullptr ? 12 + 256 * 3 : 0));
  out.insert(out.end(), kSignature, kSignature + 8);
  uint8_t header[13];
  const uint32_t sides[2] = {static_cast<uint32_t>(image.width),
                             static_cast<uint32_t>(image.height)};
  // Sides go in high byte first: a width of 320 becomes 0, 0, 1, 64.
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) header[4 * i + k] = static_cast<uint8_t>(sides[i] >> (24 - 8 * k));
  // Bit depth 8; colour type 3 (palette) or 2 (RGB); deflate, adaptive filtering, no interlace.
  const uint8_t rest[5] = {8, static_cast<uint8_t>(image.palette != nullptr ? 3 : 2), 0, 0, 0};
  std::memcpy(header + 8, rest, 5);
  putChunk(out, "IHDR", header, sizeof header);
  if (image.palette != nullptr) putChunk(out, "PLTE", image.palette, 256 * 3);
  return true;
}

// Built on the first call and shared from then on; C++ makes that initialisation happen once even
// when threads race to it.
const std::vector<uint8_t>& PngEnd() {
  static const std::vector<uint8_t> end = [] {
    std::vector<uint8_t> chunk;
    putChunk(chunk, "IEND", nullptr, 0);
    return chunk;
  }();
  return end;
}

bool EncodePng(const PngImage& image, const PngSettings& settings, std::vector<uint8_t>& out,
               std::string& failure) {
  // `out` may already hold the caller's bytes, so a failure cuts back to this point, dropping a
  // head whose pixels failed.
  const size_t start = out.size();
  if (!EncodePngHead(image, out, failure) || !EncodePngPixels(image, settings, out, failure)) {
    out.resize(start);
    return false;
  }
  out.insert(out.end(), PngEnd().begin(), PngEnd().end());
  return true;
}

bool WritePngStream(std::FILE* f, const PngImage& image, const PngSettings& settings,
                    std::string& failure) {
  std::vector<uint8_t> png;
  if (!EncodePng(image, settings, png, failure)) return false;
  return std::fwrite(png.data(), 1, png.size(), f) == png.size();
}

bool WritePngAndClose(std::FILE* f, const std::string& path, const PngImage& image,
                      const PngSettings& settings, std::string& error) {
  std::string failure;
  // Cleared so that an error left by some earlier call is not reported as this file's.
  errno = 0;
  const bool encoded = WritePngStream(f, image, settings, failure);
  // The stream's state and errno are read before fclose, which ends the stream and may change
  // errno.
  const bool write_failed = std::ferror(f) != 0;
  const int write_errno = errno;
  // Closing flushes what stdio still buffers, so a full disk may show up only here.
  const bool closed = std::fclose(f) == 0;
  if (!encoded || write_failed || !closed) {
    // A system error is preferred to the encoder's text; when errno stayed 0, an empty image gives
    // "cannot write PATH: empty picture".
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

std::string DeflateVersion() { return LIBDEFLATE_VERSION_STRING; }

}  // namespace sf::picture
