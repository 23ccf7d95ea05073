// The capture's sound. See capture_sound.h.
#include "hosts/output/capture_sound.h"

#include <algorithm>

namespace sf::output {

using namespace sf::machine;  // a host is written against the machine's types

CaptureSound::CaptureSound(std::FILE* wav_file, std::string name, std::function<int64_t()> clock,
                           AudioSink* also)
    : wav_(wav_file, std::move(name)), clock_(std::move(clock)), also_(also) {}

bool CaptureSound::open(const AudioFormat& format, std::string& error) {
  if (also_ != nullptr && !also_->open(format, error)) return false;
  burst_.clear();
  open_ = false;
  has_sound_ = false;
  frames_written_ = 0;
  if (!wav_.open(format, error)) return false;
  open_ = true;
  return true;
}

void CaptureSound::write(const int16_t* samples, size_t frames) {
  if (also_ != nullptr) also_->write(samples, frames);
  if (!open_ || frames == 0) return;
  const int64_t now = clock_();
  if (!burst_.empty() && now != burst_ns_) flushBurst();
  burst_ns_ = now;
  burst_.insert(burst_.end(), samples,
                samples + frames * static_cast<size_t>(wav_.format().channels));
  has_sound_ = true;
}

void CaptureSound::flushBurst() {
  if (burst_.empty()) return;
  const AudioFormat& f = wav_.format();
  const size_t channels = static_cast<size_t>(f.channels);
  const int64_t frames = static_cast<int64_t>(burst_.size() / channels);
  // The burst ends at burst_ns_; the frame of the WAV where it starts:
  const int64_t due = static_cast<int64_t>(static_cast<__int128>(burst_ns_ - video_start_ns_) *
                                           f.rate / 1'000'000'000);
  int64_t missing = due - frames - static_cast<int64_t>(frames_written_);
  // A frame either way is rounding, not a gap.
  if (missing > 1) {
    silence_.assign(std::min<size_t>(static_cast<size_t>(missing), 4096) * channels, 0);
    while (missing > 0) {
      const size_t n = std::min(static_cast<size_t>(missing), silence_.size() / channels);
      wav_.write(silence_.data(), n);
      frames_written_ += n;
      missing -= static_cast<int64_t>(n);
    }
  }
  std::vector<int16_t> burst;
  burst.swap(burst_);  // empty before writing, so a failed write is not repeated
  wav_.write(burst.data(), static_cast<size_t>(frames));
  frames_written_ += static_cast<uint64_t>(frames);
}

void CaptureSound::close() {
  if (also_ != nullptr) also_->close();
  if (!open_) return;
  open_ = false;
  flushBurst();
  wav_.close();
}

void CaptureSound::finish() {
  if (open_) {
    open_ = false;
    flushBurst();
  }
  wav_.finish();
}

}  // namespace sf::output
