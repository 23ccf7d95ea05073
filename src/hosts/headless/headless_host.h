// The headless backend: virtual time, no window and no audio device. Time moves only when the
// machine asks to sleep, so a run goes as fast as the computer allows and gives the same
// outputs on every run: PNG frames, a raw frame dump, a text trace, the sound as a WAV file,
// a video file made by ffmpeg, scripted keys standing in for a person, and limits that end the
// run in order.
//
// Thread rules: one thread (the show's) makes every call, construction and finish() included.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/output/capture_settings.h"
#include "hosts/output/output_error.h"
#include "hosts/shared/run_limits.h"
#include "machine/machine.h"

namespace sf::output {
class FrameWriter;
class VideoCapture;
class WavSink;
}  // namespace sf::output

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types

class ProgressLine;

// The outputs live in hosts/output; a headless run names them as its own.
using output::CaptureSettings;
using output::FrameWriter;
using output::kCapturePresets;
using output::OutputError;
using output::VideoCapture;
using output::WavSink;

// What a headless run records. Empty paths mean "not written".
struct HeadlessConfig {
  std::string frames_dir;      // one PNG per refresh; created when missing
  bool frames_rgb = false;     // RGB PNGs instead of palette PNGs
  unsigned frame_workers = 0;  // PNG encoding threads; 0: one per core
  std::string dump_path;       // raw refresh records
  std::string trace_path;      // one event per line
  std::string wav_path;        // the sound, in the emulated device's format
  std::string capture_path;    // picture and sound as a video file, made by ffmpeg
  CaptureSettings capture;     // its size, rate and preset
  // A progress line on `notices` (a terminal), with the end of the run where it is known in
  // advance (the limits, or an estimate); the end scroller's start makes it exact.
  bool progress = false;
  std::optional<int64_t> expected_end_ns;
  std::FILE* console = stdout;  // where console text goes
  std::FILE* notices = stderr;  // the progress line and the end-scroller notice
};

// Called with every recorded refresh, in order (tests hash frames with it).
using FrameSink = std::function<void(const Refresh&)>;

class HeadlessHost final : public Host {
 public:
  // Opens the outputs; throws OutputError when one cannot be created or, for a capture, when
  // ffmpeg cannot be started. `limits` end the run (the scripted keys are its keys).
  explicit HeadlessHost(const HeadlessConfig& config, FrameSink frame_sink = {},
                        const hosts::RunLimits& limits = {});
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  int64_t now() override { return now_; }
  // Virtual time becomes max(now, t). Reaching the time limit ends the run: time stops at
  // the limit and ProgramExit(0) is thrown.
  void sleepUntil(int64_t t) override;
  // Records the refresh to every output, then ends the run with ProgramExit(0) once the
  // frame limit is reached.
  void refresh(const Refresh& r) override;
  void pollKeys(int64_t t, std::vector<KeyEvent>& out) override;
  int64_t nextKeyTime() override;
  void console(std::string_view text) override;
  // Text mode: console text or an error line follows, so the progress line makes way.
  void modeChanged(VideoMode mode) override;
  // Writes the event's trace line; the end scroller's start sets where the run stops.
  void event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) override;
  // The sound output (the WAV file, the capture, or both), or nullptr without one (the kit
  // then renders and discards).
  AudioSink* audio() override;

  // Flushes and closes every output; throws OutputError when a write failed (then or before).
  // The destructor closes quietly what is still open.
  void finish();

  // Refreshes recorded so far.
  uint64_t framesRecorded() const { return frames_recorded_; }

 private:
  // Keeps the first write failure, with the system's reason.
  void noteWriteError(const std::string& path);
  // The end of the run as far as it is known: a limit, the end scroller's end, or the estimate.
  std::optional<int64_t> knownEnd() const;
  void closeFile(std::FILE*& f, const std::string& path);

  HeadlessConfig config_;
  FrameSink frame_sink_;
  std::vector<KeyEvent> keys_;              // the scripted keys in time order
  hosts::RunEnd end_;                       // where the limits end the run
  int64_t now_ = 0;                         // virtual time in ns
  size_t next_key_ = 0;                     // first scripted key not yet handed out
  uint64_t frames_recorded_ = 0;            // refreshes passed to the outputs
  std::FILE* dump_ = nullptr;               // open dump file, or none
  std::FILE* trace_ = nullptr;              // open trace file, or none
  std::unique_ptr<FrameWriter> frames_;     // the PNG frames, or none
  std::unique_ptr<ProgressLine> progress_;  // the progress line, or none
  std::unique_ptr<WavSink> wav_;            // the WAV output, or none
  std::unique_ptr<VideoCapture>
      capture_;                        // the video output, or none; writes to wav_, so goes first
  std::vector<uint8_t> scratch_;       // a dump record being written
  std::string write_error_;            // first failed write
  bool write_error_reported_ = false;  // thrown already, from refresh() or finish()
};

}  // namespace sf::headless
