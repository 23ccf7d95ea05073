// Where the sound kit's rendered samples go: the audio device in real time, a WAV file or
// nothing in headless runs.
//
// Thread rules: open, write and close are called on the show's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sf::platform {

struct AudioFormat {
  int rate = 44100;     // frames per second
  int channels = 2;     // 1 or 2
  int bits = 16;        // 8 or 16
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens the output in the given format; false with `error` set when it cannot be opened.
  virtual bool open(const AudioFormat& format, std::string& error) = 0;
  // Interleaved signed 16-bit samples, `frames` frames; 8-bit outputs keep the high byte.
  virtual void write(const int16_t* samples, size_t frames) = 0;
  // Frames written but not yet heard (real time); 0 where nothing is heard.
  virtual size_t queuedFrames() const { return 0; }
  virtual void close() = 0;
};

}  // namespace sf::platform
