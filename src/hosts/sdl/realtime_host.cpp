// The real-time Host. See realtime_host.h.
#include "hosts/sdl/realtime_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "machine/runtime_error.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

// The moment of construction is time 0 for now() and sleepUntil(). If the trace file cannot be
// created, the constructor throws and no stream is left open.
RealTimeHost::RealTimeHost(FrameExchange& exchange, std::function<void()> wake,
                           const RealTimeHostConfig& config)
    : exchange_(exchange),
      wake_(std::move(wake)),
      config_(config),
      start_(std::chrono::steady_clock::now()) {
  if (!config_.trace_path.empty()) {
    trace_ = std::fopen(config_.trace_path.c_str(), "wb");
    if (trace_ == nullptr)
      throw std::runtime_error("cannot create " + config_.trace_path + ": " +
                               std::strerror(errno));
  }
}

// Closes the trace only when finish() has not done so; an error here goes unreported.
RealTimeHost::~RealTimeHost() {
  if (trace_ != nullptr) std::fclose(trace_);
}

int64_t RealTimeHost::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_)
      .count();
}

// `t` is in nanoseconds since start_. A wait that reaches the time limit is cut short there and
// then ends the program: with a limit of 5 s, a wait until 7 s sleeps to 5 s and throws
// ProgramExit(0).
void RealTimeHost::sleepUntil(int64_t t) {
  const bool at_limit = config_.until_ns && t >= *config_.until_ns;
  if (at_limit) t = *config_.until_ns;
  if (setup_began_ns_ >= 0) {
    // The stage's first wait: its set-up is over.
    const int64_t now_ns = now();
    // A time already past is no real wait, so the set-up keeps running until a call that does
    // sleep. back() is the stage being measured, because trace() adds the entry when it sets
    // setup_began_ns_.
    if (t > now_ns) {
      setups_.back().ns = now_ns - setup_began_ns_;
      setup_began_ns_ = -1;
    }
  }
  std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(t));
  if (at_limit) throw ProgramExit(0);
}

void RealTimeHost::refresh(const Refresh& r) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    ++exchange_.refreshes;
    if (r.mode != VideoMode::Mode13h) return;
    // picture_valid is tested first, so after modeChanged() the next picture counts as new without
    // a comparison. An unchanged picture neither raises the serial nor wakes the window.
    if (!exchange_.picture_valid ||
        std::memcmp(exchange_.vram.data(), r.vram, kPageSize) != 0 ||
        std::memcmp(exchange_.dac.data(), r.dac, kDacSize) != 0) {
      std::memcpy(exchange_.vram.data(), r.vram, kPageSize);
      std::memcpy(exchange_.dac.data(), r.dac, kDacSize);
      exchange_.picture_valid = true;
      ++exchange_.picture_serial;
      changed = true;
    }
  }
  // Woken after the lock is released, so the window's thread does not run straight into a held
  // mutex.
  if (changed) wake_();
  // The index counts from 0: with max_frames at 100, the refresh with index 99 is the last, and
  // its picture has been handed over by then.
  if (config_.max_frames && static_cast<int64_t>(r.index) + 1 >= *config_.max_frames)
    throw ProgramExit(0);
}

void RealTimeHost::setScriptedKeys(std::vector<KeyEvent> keys) {
  // pollKeys() and nextKeyTime() read the list front to back and need it in time order; the stable
  // sort keeps keys of equal time in the order given.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
  scripted_ = std::move(keys);
  next_scripted_ = 0;
}

// Knows the scripted keys only, and gives -1 when none are left; keys from the window cannot be
// foreseen.
int64_t RealTimeHost::nextKeyTime() {
  return next_scripted_ < scripted_.size() ? scripted_[next_scripted_].time_ns : -1;
}

void RealTimeHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  // Scripted keys keep their own times, while the window's keys below are stamped with the time of
  // the poll.
  while (next_scripted_ < scripted_.size() && scripted_[next_scripted_].time_ns <= t)
    out.push_back(scripted_[next_scripted_++]);
  bool quit = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    for (uint8_t sc : exchange_.keys) out.push_back(KeyEvent{t, sc});
    exchange_.keys.clear();
    quit = exchange_.quit;
    // The program ends in text mode: the window goes at once.
    if (quit) exchange_.want_visible = false;
  }
  if (quit) {
    wake_();
    throw ProgramExit(0);
  }
}

void RealTimeHost::modeChanged(VideoMode mode) {
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.want_visible = mode == VideoMode::Mode13h;
    // The first picture of a new mode is handed over even if it looks like the last one.
    exchange_.picture_valid = false;
  }
  wake_();
}

void RealTimeHost::trace(uint32_t refresh_index, int64_t time_ns, std::string_view event) {
  if (trace_ != nullptr) {
    errno = 0;
    // The time is written in whole microseconds: 1500000 ns becomes 1500. Only the first failure
    // is kept, for finish() to return.
    if (std::fprintf(trace_, "%u %lld %.*s\n", static_cast<unsigned>(refresh_index),
                     static_cast<long long>(time_ns / 1000), static_cast<int>(event.size()),
                     event.data()) < 0 ||
        std::fflush(trace_) != 0) {
      // Each line goes out at once, so the trace can be followed while the show runs.
      if (trace_error_.empty())
        trace_error_ = "cannot write " + config_.trace_path + ": " + std::strerror(errno);
    }
  }
  constexpr std::string_view kStage = "stage ";
  // From here on the event is read for the host's own use, with or without a trace file. "stage
  // setup begin" gives the name "setup" and the word "begin".
  if (event.substr(0, kStage.size()) != kStage) return;
  const std::string_view rest = event.substr(kStage.size());
  const size_t space = rest.find(' ');
  if (space == std::string_view::npos) return;
  const std::string_view name = rest.substr(0, space);
  const std::string_view what = rest.substr(space + 1);
  if (name == "setup") {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.on_setup_screen = what == "begin";
  }
  if (what == "begin") {
    setups_.push_back(StageSetup{std::string(name), 0});
    setup_began_ns_ = now();
  }
}

std::string RealTimeHost::finish() {
  if (trace_ != nullptr) {
    errno = 0;
    // Read before fclose, after which the stream may not be touched. fclose also comes first in
    // the condition below, so that it runs even after an earlier failure.
    const bool failed = std::ferror(trace_) != 0;
    if ((std::fclose(trace_) != 0 || failed) && trace_error_.empty())
      trace_error_ = "cannot write " + config_.trace_path +
                     (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    // Keeps the destructor from closing the file again and lets finish() be called twice with the
    // same result.
    trace_ = nullptr;
  }
  return trace_error_;
}

void RealTimeHost::console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace sf::sdl
