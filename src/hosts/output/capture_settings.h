// What a capture is made with: its size, rate and the H.264 encoder's preset. Header only, so
// that the command line (in every build, the browser's too) can check the values.
//
// Thread rules: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sf::output {

// libx264's presets, fastest first, as --capture-preset takes them.
inline constexpr std::array<const char*, 10> kCapturePresets = {
    "ultrafast", "superfast", "veryfast", "faster",   "fast",
    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The capture's size, rate and encoder preset.
struct CaptureSettings {
  int width = 1280;
  int height = 960;
  bool sixty = false;               // 60 frames per second instead of the display's rate
  std::string preset = "veryfast";  // libx264's preset, for the H.264 files
  // How long ffmpeg may take no frame (or at the end, write nothing) before the capture fails:
  // long enough for the slowest preset at the largest size.
  int64_t stall_ns = 120'000'000'000;
};

}  // namespace sf::output
