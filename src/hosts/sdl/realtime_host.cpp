// The real-time Host. See realtime_host.h.
#include "hosts/sdl/realtime_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

RealTimeHost::RealTimeHost(FrameExchange& exchange, std::function<void()> wake)
    : exchange_(exchange), wake_(std::move(wake)), start_(std::chrono::steady_clock::now()) {}

int64_t RealTimeHost::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start_)
      .count();
}

void RealTimeHost::sleepUntil(int64_t t) {
  std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(t));
}

void RealTimeHost::refresh(const Refresh& r) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    ++exchange_.refreshes;
    if (r.mode != VideoMode::Mode13h) return;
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
  if (changed) wake_();
}

void RealTimeHost::setScriptedKeys(std::vector<KeyEvent> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
  scripted_ = std::move(keys);
  next_scripted_ = 0;
}

int64_t RealTimeHost::nextKeyTime() {
  return next_scripted_ < scripted_.size() ? scripted_[next_scripted_].time_ns : -1;
}

void RealTimeHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  while (next_scripted_ < scripted_.size() && scripted_[next_scripted_].time_ns <= t)
    out.push_back(scripted_[next_scripted_++]);
  std::lock_guard<std::mutex> lock(exchange_.mutex);
  for (uint8_t sc : exchange_.keys) out.push_back(KeyEvent{t, sc});
  exchange_.keys.clear();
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

void RealTimeHost::console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace sf::sdl
