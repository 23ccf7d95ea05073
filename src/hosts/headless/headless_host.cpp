// The headless host: virtual time, the output files and the run limits.
#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hosts/headless/progress_line.h"
#include "hosts/headless/stop_signals.h"
#include "hosts/output/frame_files.h"
#include "hosts/output/frame_writer.h"
#include "hosts/output/video_capture.h"
#include "hosts/output/wav_sink.h"
#include "machine/runtime_error.h"

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

std::FILE* openOutput(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw OutputError("cannot create " + path + ": " + std::strerror(errno));
  return f;
}

}  // namespace

HeadlessHost::HeadlessHost(const HeadlessConfig& config, FrameSink frame_sink,
                           const hosts::RunLimits& limits)
    : config_(config), frame_sink_(std::move(frame_sink)), keys_(limits.keys), end_(limits) {
  // pollKeys() and nextKeyTime() walk the list from the front and need it in time order. The
  // stable sort keeps keys with equal times in the order they were given.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
  if (!config_.frames_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config_.frames_dir, ec);
    if (ec || !std::filesystem::is_directory(config_.frames_dir))
      throw OutputError("cannot create folder " + config_.frames_dir +
                        (ec ? ": " + ec.message() : ": not a folder"));
  }
  // The destructor does not run when a constructor throws, so the raw file handles are closed in
  // the catch block; the unique_ptr members release themselves.
  try {
    if (!config_.dump_path.empty()) dump_ = openOutput(config_.dump_path);
    if (!config_.trace_path.empty()) {
      trace_ = openOutput(config_.trace_path);
      // Each event reaches the file as it happens: a killed run keeps them, and a trace that
      // cannot be written fails at its first line.
      std::setvbuf(trace_, nullptr, _IOLBF, 0);
    }
    if (!config_.wav_path.empty()) wav_ = std::make_unique<WavSink>(config_.wav_path);
    // wav_ must be set up by now, since the capture takes its raw pointer, null when no WAV path
    // is set.
    if (!config_.capture_path.empty())
      capture_ = std::make_unique<VideoCapture>(
          config_.capture_path, [this] { return now_; }, wav_.get(), config_.capture);
  } catch (...) {
    if (dump_ != nullptr) std::fclose(dump_);
    if (trace_ != nullptr) std::fclose(trace_);
    throw;
  }
  if (config_.progress && config_.notices != nullptr)
    progress_ = std::make_unique<ProgressLine>(config_.notices);
  if (!config_.frames_dir.empty())
    frames_ = std::make_unique<FrameWriter>(
        config_.frames_dir, config_.frames_rgb ? output::PngKind::Rgb : output::PngKind::Palette,
        config_.frame_workers);
  if (dump_ != nullptr) scratch_.resize(output::kDumpRecordSize);
}

HeadlessHost::~HeadlessHost() {
  if (dump_ != nullptr) std::fclose(dump_);
  if (trace_ != nullptr) std::fclose(trace_);
}

// When a limit falls inside the sleep, time stops at the verdict's at_ns, not at t: with at_ns at
// 10 s and t at 12 s, now_ ends at 10 s. The max keeps the clock from running backwards.
void HeadlessHost::sleepUntil(int64_t t) {
  const hosts::RunEnd::Verdict v = end_.sleep(t);
  if (v.stop == hosts::RunEnd::Stop::Until) {
    now_ = std::max(now_, v.at_ns);
    throw ProgramExit(0);
  }
  if (v.stop == hosts::RunEnd::Stop::Scroller) {
    now_ = std::max(now_, v.at_ns);
    if (progress_ != nullptr) progress_->clear();
    if (config_.notices != nullptr) {
      std::fprintf(config_.notices,
                   "starfold: stopped %lld s into the end scroller (--until, --max-frames or "
                   "--keys esc@SECONDS set another end)\n",
                   static_cast<long long>(hosts::kScrollerRunNs / 1'000'000'000));
      std::fflush(config_.notices);
    }
    throw ProgramExit(0);
  }
  now_ = std::max(now_, t);
}

// The earliest limit wins, and the estimate counts only without one: with until_ns at 90 s and a
// scroller end at 60 s the result is 60 s, even if the estimate says 50 s.
std::optional<int64_t> HeadlessHost::knownEnd() const {
  const hosts::RunLimits& limits = end_.limits();
  std::optional<int64_t> end = limits.until_ns;
  auto earlier = [&end](int64_t t) { end = end ? std::min(*end, t) : t; };
  // Indices start at 0, so a limit of 100 frames ends at the time of refresh 99.
  if (limits.max_frames)
    earlier(Machine::refreshTime(static_cast<uint64_t>(*limits.max_frames - 1)));
  if (end_.scrollerEnd()) earlier(*end_.scrollerEnd());
  if (!end && config_.expected_end_ns) end = config_.expected_end_ns;
  return end;
}

void HeadlessHost::modeChanged(VideoMode mode) {
  if (mode == VideoMode::Text && progress_ != nullptr) progress_->clear();
}

// A stop signal or an earlier trace failure ends the run before this refresh is recorded. The
// frame limit is tested last, so the final frame still reaches the outputs and the count.
void HeadlessHost::refresh(const Refresh& r) {
  StopIfSignalled();
  if (!write_error_.empty() && !write_error_reported_) {
    write_error_reported_ = true;  // a trace line that failed: the run ends with it
    throw OutputError(write_error_);
  }
  if (dump_ != nullptr) {
    output::EncodeDumpRecord(r, scratch_.data());
    // fwrite need not set errno on a short write; cleared here, it cannot give noteWriteError() a
    // stale reason.
    errno = 0;
    if (std::fwrite(scratch_.data(), 1, output::kDumpRecordSize, dump_) !=
        output::kDumpRecordSize) {
      noteWriteError(config_.dump_path);
      write_error_reported_ = true;  // the run ends with it; finish() does not repeat it
      throw OutputError(write_error_);
    }
  }
  if (frames_ != nullptr) frames_->submit(r);
  if (capture_ != nullptr) capture_->frame(r);
  if (frame_sink_) frame_sink_(r);
  ++frames_recorded_;
  if (progress_ != nullptr) progress_->update(r.time_ns, knownEnd());
  if (end_.lastFrame(r.index)) throw ProgramExit(0);
}

// Appends to out without emptying it, and next_key_ moves on so a key is handed out once. With
// keys at 1, 2 and 5 s, a call with t at 2 s gives two, and nextKeyTime() then returns 5 s.
void HeadlessHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  while (next_key_ < keys_.size() && keys_[next_key_].time_ns <= t)
    out.push_back(keys_[next_key_++]);
}

int64_t HeadlessHost::nextKeyTime() {
  return next_key_ < keys_.size() ? keys_[next_key_].time_ns : -1;
}

void HeadlessHost::console(std::string_view text) {
  if (progress_ != nullptr) progress_->clear();
  if (config_.console != nullptr) std::fwrite(text.data(), 1, text.size(), config_.console);
}

void HeadlessHost::event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  // Comes before the trace test because the run's end depends on events even when no trace is
  // written.
  end_.event(time_ns, e);
  if (trace_ == nullptr) return;
  errno = 0;
  // A failure here ends the run at the next refresh, or is kept for finish(): the trace is also
  // written after the run has ended.
  const std::string line = TraceLine(refresh_index, time_ns, e);
  if (std::fwrite(line.data(), 1, line.size(), trace_) != line.size())
    noteWriteError(config_.trace_path);
}

AudioSink* HeadlessHost::audio() {
  if (capture_ != nullptr) return capture_->audio();
  return wav_.get();
}

void HeadlessHost::noteWriteError(const std::string& path) {
  if (!write_error_.empty()) return;
  write_error_ = "cannot write " + path;
  if (errno != 0) write_error_ += std::string(": ") + std::strerror(errno);
}

void HeadlessHost::closeFile(std::FILE*& f, const std::string& path) {
  if (f == nullptr) return;
  errno = 0;
  // ferror() remembers a failed write from earlier, and has to be asked before fclose() ends the
  // stream. fclose() itself can fail while writing out buffered data.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) noteWriteError(path);
  // The null keeps the destructor or a second finish() from closing the file again.
  f = nullptr;
}

void HeadlessHost::finish() {
  progress_.reset();  // clears the line
  closeFile(dump_, config_.dump_path);
  closeFile(trace_, config_.trace_path);
  if (frames_ != nullptr) frames_->finish();
  if (config_.console != nullptr) std::fflush(config_.console);
  if (wav_ != nullptr) wav_->close();
  // Thrown only after the dump and trace files are closed, and before the sound and video are
  // finished. An error refresh() already threw is skipped, so those two steps still run.
  if (!write_error_.empty() && !write_error_reported_) {
    write_error_reported_ = true;
    throw OutputError(write_error_);
  }
  if (wav_ != nullptr) wav_->finish();
  if (capture_ != nullptr) capture_->finish();
}

}  // namespace sf::headless
