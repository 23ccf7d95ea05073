// The sound of a captured run: a temporary WAV whose frame n plays at video time n / rate,
// passed on to another sink too (the --wav output) when there is one.
//
// A pushing sink receives, at virtual time `now`, the samples due up to `now` (in one or more
// writes). Each such burst is held until time moves on, so its start is known; silence is put
// in front of it when the stream had a gap (before the sound started, or a restart), which
// keeps the sound in step with the picture.
//
// Thread rules: one thread (the show's) makes every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hosts/output/wav_sink.h"
#include "machine/audio_sink.h"

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

class CaptureSound final : public AudioSink {
 public:
  // Writes the WAV into `wav_file` (a temporary, open); `name` is the capture the messages
  // name. Throws OutputError when the file cannot be written.
  CaptureSound(std::FILE* wav_file, std::string name, std::function<int64_t()> clock,
               AudioSink* also);

  bool open(const AudioFormat& format, std::string& error) override;
  void write(const int16_t* samples, size_t frames) override;
  void close() override;

  // The virtual time of the video's first frame.
  void setVideoStart(int64_t time_ns) { video_start_ns_ = time_ns; }
  // close(), then throws OutputError when the WAV could not be written.
  void finish();
  // True when samples reached the WAV since it was last opened.
  bool hasSound() const { return has_sound_; }
  // True when writing the WAV failed and that was thrown.
  bool failedAndThrown() const { return wav_.failedAndThrown(); }

 private:
  // Writes the held burst, with the silence that comes before it.
  void flushBurst();

  WavSink wav_;
  std::function<int64_t()> clock_;  // virtual time, ns
  AudioSink* also_;                 // another output that gets every call, or none
  bool open_ = false;               // opened and not closed
  bool has_sound_ = false;          // samples written since the last open
  int64_t video_start_ns_ = 0;      // virtual time of video time 0
  uint64_t frames_written_ = 0;     // frames in the WAV, silence included
  int64_t burst_ns_ = 0;            // the virtual time the held burst reaches
  std::vector<int16_t> burst_;      // samples held, interleaved
  std::vector<int16_t> silence_;    // zeros to write from
};

}  // namespace sf::output
