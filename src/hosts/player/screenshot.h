// Screenshots of the window's picture: the picture as PNG files at 320 x 200 and at the size of
// the window's 4:3 rectangle (sharp pixels, as the window shows them, without the overlay),
// named by the local time ("starfold-20260101-120000-123-320x200.png").
//
// No SDL here. Thread rules: plain functions, called on the window's (main) thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sf::player {

// Writes `w` x `h` pixels of 0xAARRGGBB words (alpha ignored) as an 8-bit RGB PNG. False with
// `error` set when the file cannot be written.
bool WriteRgbPng(const std::string& path, const uint32_t* argb, int w, int h, std::string& error);

// What a screenshot wrote, or why it could not.
struct ScreenshotResult {
  std::vector<std::string> paths;
  std::string error;  // empty when both files were written
};

// Writes the picture (video memory through the 6-bit DAC) at 320 x 200 and at `w` x `h`
// (the window's 4:3 rectangle; 0 leaves that one out) into `dir` (empty: the current
// directory), named by the time `stamp` ("20260101-120000-123"). A name already taken gets
// "-2", "-3", ... before the size.
ScreenshotResult WriteScreenshots(const uint8_t* vram, const uint8_t* dac, int w, int h,
                                  const std::string& dir, const std::string& stamp);

// Makes the screenshot folder `dir` (and the folders above it) if it is not there, and checks
// that it is a folder files can be written into; "" when it is, else the message. Empty
// `dir`: the current directory, which is not checked.
std::string PrepareScreenshotFolder(const std::string& dir);

// The local time now as "YYYYMMDD-HHMMSS-mmm".
std::string ScreenshotStamp();

}  // namespace sf::player
