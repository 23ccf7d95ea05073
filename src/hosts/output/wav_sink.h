// The headless audio output: a WAV file in the emulated device's own rate, channels and bits
// (8-bit PCM is unsigned, as the format has it; 16-bit is signed little-endian). The file is
// created when the sink is made, so a path that cannot be written fails before the run; until
// the sound kit opens the sink it holds an empty 44.1 kHz 16-bit stereo WAV, and a run without
// sound leaves it so. The header is brought up to date about once a second of sound, so that a
// run killed on the way leaves a WAV that plays up to near where it stopped.
//
// Thread rules: one thread (the show's) makes every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/audio_sink.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

class WavSink final : public AudioSink {
 public:
  // Creates the file; throws OutputError when it cannot be created.
  explicit WavSink(std::string path);
  // Writes into `file`, already open (a temporary); `name` is the file the messages name.
  // Throws OutputError when the header cannot be written.
  WavSink(std::FILE* file, std::string name);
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
  // Completes the header and flushes the file (which stays open for the next open()); a
  // failure is kept for finish().
  void close() override;
  // close(), closes the file, then throws OutputError when a write failed and was not thrown
  // already.
  void finish();
  // True when a write failed and that was thrown.
  bool failedAndThrown() const { return reported_; }

  const AudioFormat& format() const { return format_; }
  const std::string& path() const { return path_; }

 private:
  bool writeHeader();
  // Keeps the first failure, with the system's reason.
  void noteError();
  [[noreturn]] void writeFailed();

  // Closes the file; notes a failure.
  void closeFile();

  std::string path_;            // the file as messages name it
  AudioFormat format_;          // the format the file is in
  std::FILE* file_ = nullptr;   // open file, or none after finish()
  bool seekable_ = false;       // a regular file: its header can be rewritten on the way
  bool open_ = false;           // taking samples: opened and not closed
  uint64_t header_at_ = 0;      // data_bytes_ when the header is next brought up to date
  uint64_t data_bytes_ = 0;     // sample bytes written so far
  std::vector<uint8_t> bytes_;  // samples being written, as file bytes
  std::string error_;           // first failure, for finish()
  bool reported_ = false;       // error_ was thrown already
};

}  // namespace sf::output
