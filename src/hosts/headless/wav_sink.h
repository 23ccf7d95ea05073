// The headless audio output: a WAV file in the emulated device's own rate, channels and bits
// (8-bit PCM is unsigned, as the format has it; 16-bit is signed little-endian). The file is
// created when the sink is made, so a path that cannot be written fails before the run; until
// the sound kit opens the sink it holds an empty 44.1 kHz 16-bit stereo WAV, and a run without
// sound leaves it so.
//
// Thread rules: one thread (the show's) makes every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/audio_sink.h"

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types

class WavSink final : public AudioSink {
 public:
  // Creates the file; throws OutputError when it cannot be created.
  explicit WavSink(std::string path);
  // Completes the file quietly when nobody did.
  ~WavSink() override;
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  // Starts the file afresh in `format`; false with `error` when it cannot be written.
  bool open(const AudioFormat& format, std::string& error) override;
  // Appends the samples (the high byte of each for an 8-bit format); throws OutputError when
  // the file cannot be written or would grow past what a WAV holds.
  void write(const int16_t* samples, size_t frames) override;
  bool writesInTime() const override { return false; }  // a file: only the order counts
  // Completes the header and closes the file; a failure is kept for finish().
  void close() override;
  // close(), then throws OutputError when a write failed and was not thrown already.
  void finish();

  const AudioFormat& format() const { return format_; }
  const std::string& path() const { return path_; }

 private:
  bool writeHeader();
  // Keeps the first failure, with the system's reason.
  void noteError();
  [[noreturn]] void writeFailed();

  std::string path_;
  AudioFormat format_;          // the format the file is in
  std::FILE* file_ = nullptr;   // open file, or none after close()
  uint64_t data_bytes_ = 0;     // sample bytes written so far
  std::vector<uint8_t> bytes_;  // samples being written, as file bytes
  std::string error_;           // first failure, for finish()
  bool reported_ = false;       // error_ was thrown already
};

}  // namespace sf::headless
