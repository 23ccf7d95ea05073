// PNG frames and the raw dump record.
#include "hosts/output/frame_files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hosts/picture/dac.h"
#include "hosts/picture/png_writer.h"

namespace sf::output {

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
    const uint8_t bytes[4] = {picture::widenDacComponent(r.dac[3 * i]),
                              picture::widenDacComponent(r.dac[3 * i + 1]),
                              picture::widenDacComponent(r.dac[3 * i + 2]), 0};
    std::memcpy(&colours[i], bytes, 4);
  }
  const uint8_t* vram = r.vram;
  for (int p = 0; p < kPageSize - 1; ++p) std::memcpy(rgb + 3 * p, &colours[vram[p]], 4);
  std::memcpy(rgb + 3 * (kPageSize - 1), &colours[vram[kPageSize - 1]], 3);
}

namespace {

void putLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fixed settings so the bytes depend on the picture alone. Palette indices are not numbers
// that a difference filter helps with; level 1 keeps a frame's encoding well under the
// show's own time for it, at files somewhat larger than level 6 makes.
constexpr picture::PngSettings kPaletteSettings{1, picture::kPngFilterNone};
constexpr picture::PngSettings kRgbSettings{6, picture::kPngFilterSub};

}  // namespace

namespace {

// The picture of `r` as the writer takes it, with its settings; `palette` and `rgb` hold what
// it points into.
struct RefreshImage {
  picture::PngImage image;
  picture::PngSettings settings;
  std::array<uint8_t, kDacSize> palette{};
};

void refreshImage(const Refresh& r, PngKind kind, bool with_pixels, RefreshImage& out) {
  out.image = picture::PngImage{kScreenWidth, kScreenHeight, r.vram, kScreenWidth, nullptr};
  if (kind == PngKind::Rgb) {
    out.settings = kRgbSettings;
    out.image.stride = kScreenWidth * 3;
    thread_local std::vector<uint8_t> rgb(static_cast<size_t>(kPageSize) * 3);
    if (with_pixels) RefreshToRgb(r, rgb.data());
    out.image.pixels = rgb.data();
    return;
  }
  out.settings = kPaletteSettings;
  out.image.palette = out.palette.data();
  if (r.mode != VideoMode::Mode13h) {
    static const std::vector<uint8_t> black(kPageSize, 0);
    out.image.pixels = black.data();
  } else {
    for (int i = 0; i < kDacSize; ++i) out.palette[i] = picture::widenDacComponent(r.dac[i]);
  }
}

}  // namespace

bool EncodeRefreshPngHead(const Refresh& r, PngKind kind, std::vector<uint8_t>& out,
                          std::string& failure) {
  RefreshImage ri;
  refreshImage(r, kind, false, ri);
  return picture::EncodePngHead(ri.image, out, failure);
}

bool EncodeRefreshPngPixels(const Refresh& r, PngKind kind, std::vector<uint8_t>& out,
                            std::string& failure) {
  RefreshImage ri;
  refreshImage(r, kind, true, ri);
  return picture::EncodePngPixels(ri.image, ri.settings, out, failure);
}

bool EncodeRefreshPng(const Refresh& r, PngKind kind, std::vector<uint8_t>& out,
                      std::string& failure) {
  RefreshImage ri;
  refreshImage(r, kind, true, ri);
  return picture::EncodePng(ri.image, ri.settings, out, failure);
}

bool WriteRefreshPngAndClose(std::FILE* f, const std::string& path, const Refresh& r, PngKind kind,
                             std::string& error) {
  std::vector<uint8_t> png;
  std::string failure;
  if (!EncodeRefreshPng(r, kind, png, failure)) {
    std::fclose(f);
    error = "cannot write " + path + ": " + failure;
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  const int why = write_errno != 0 ? write_errno : errno;
  error = "cannot write " + path + ": " + (why != 0 ? std::strerror(why) : "write failed");
  return false;
}

bool WriteRefreshPng(const std::string& path, const Refresh& r, PngKind kind, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  return WriteRefreshPngAndClose(f, path, r, kind, error);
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

}  // namespace sf::output
