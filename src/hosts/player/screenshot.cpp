// Screenshot files. See screenshot.h.
#include "hosts/player/screenshot.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "hosts/picture/picture.h"
#include "hosts/picture/png_writer.h"
#include "machine/machine.h"

namespace sf::player {

using namespace sf::picture;  // the picture as every host shows it

namespace {

namespace fs = std::filesystem;

}  // namespace

bool WriteRgbPng(const std::string& path, const uint32_t* argb, int w, int h, std::string& error) {
  // The cast comes first so that the whole product is worked out in size_t, not int. The source
  // rows must lie end to end, since one index runs through all the pixels.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    // Shifting picks the bytes out whatever the machine's byte order: 0xFF123456 gives 0x12, 0x34,
    // 0x56, and the top byte is dropped.
    rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
  }
  // libpng's own compression settings.
  return WritePngFile(path, PngImage{w, h, rgb.data(), static_cast<size_t>(w) * 3, nullptr},
                      PngSettings{}, error);
}

std::string PrepareScreenshotFolder(const std::string& dir) {
  if (dir.empty()) return {};
  const std::string named = "--screenshots: '" + dir + "'";
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) return named + " is not a folder";
  // A folder that is there already is no error here, so repeated runs pass.
  fs::create_directories(dir, ec);
  if (ec) return named + ": cannot create it: " + ec.message();
  // Adding files to a folder takes the search permission (X_OK) as well as the write permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return named + ": cannot write into it: " + std::strerror(errno);
  return {};
}

ScreenshotResult WriteScreenshots(const uint8_t* vram, const uint8_t* dac, int w, int h,
                                  const std::string& dir, const std::string& stamp) {
  ScreenshotResult result;
  const fs::path folder = dir.empty() ? fs::path(".") : fs::path(dir);
  // One free name for both files.
  std::string base = "starfold-" + stamp;
  std::error_code ec;
  // The 320 x 200 name decides for both files. An error from exists() reads as "not there" and
  // ends the loop, leaving the write itself to report the trouble.
  for (int n = 2; fs::exists(folder / (base + "-320x200.png"), ec); ++n)
    base = "starfold-" + stamp + "-" + std::to_string(n);

  std::vector<uint32_t> picture(machine::kPageSize);
  convertFrame(vram, dac, picture.data(), machine::kScreenWidth);
  // Keeps the first error and goes on, so one failed file does not stop the other, and `paths`
  // lists just the files written. With an empty `dir` the bare file name is reported, without the
  // "./" in front.
  auto write = [&](const std::vector<uint32_t>& pixels, int pw, int ph) {
    const fs::path p =
        folder / (base + "-" + std::to_string(pw) + "x" + std::to_string(ph) + ".png");
    std::string error;
    if (!WriteRgbPng(p.string(), pixels.data(), pw, ph, error)) {
      if (result.error.empty()) result.error = error;
      return;
    }
    result.paths.push_back(dir.empty() ? p.filename().string() : p.string());
  };
  write(picture, machine::kScreenWidth, machine::kScreenHeight);
  if (w > 0 && h > 0) {
    // The layout's own size, not `w` x `h`, sizes the buffer and goes into the file name. Both
    // files come from the one converted picture, so they show the same frame.
    const PictureLayout l = layoutPicture(w, h);
    SharpScaler scaler;
    scaler.configure(l.w, l.h, l.factor_x, l.factor_y);
    std::vector<uint32_t> scaled(static_cast<size_t>(l.w) * l.h);
    scaler.scale(picture.data(), scaled.data(), l.w);
    write(scaled, l.w, l.h);
  }
  return result;
}

std::string ScreenshotStamp() {
  // The seconds and the milliseconds come from one reading; with two, the second could turn over
  // in between.
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
  return buf;
}

}  // namespace sf::player
