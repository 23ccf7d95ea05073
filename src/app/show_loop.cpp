// The looping host. See show_loop.h.
#include "app/show_loop.h"

#include <algorithm>

#include "driver/main_sequence.h"

namespace sf::app {

void ShowLoopHost::sleepUntil(int64_t t) {
  // A wait reaching past the restart time is cut short: with restart_at_ 500 and t 800 it sleeps
  // to 500, then throws.
  if (restart_at_ >= 0 && t >= restart_at_) {
    inner_.sleepUntil(restart_at_);
    // Cleared before the throw, or the next sleep reaching that time would throw again.
    restart_at_ = -1;
    throw RestartShow{};
  }
  inner_.sleepUntil(t);
}

void ShowLoopHost::pollKeys(int64_t t, std::vector<machine::KeyEvent>& out) {
  inner_.pollKeys(t, out);
  // Stops at the first key later than t, so keys_ must be in time order.
  while (next_key_ < keys_.size() && keys_[next_key_].time_ns <= t)
    out.push_back(keys_[next_key_++]);
}

int64_t ShowLoopHost::nextKeyTime() {
  const int64_t inner = inner_.nextKeyTime();
  if (next_key_ >= keys_.size()) return inner;
  const int64_t own = keys_[next_key_].time_ns;
  // A negative inner time means no key there; std::min alone would pick -1 over 700.
  return inner < 0 ? own : std::min(inner, own);
}

void ShowLoopHost::event(uint32_t refresh_index, int64_t time_ns, const machine::ShowEvent& e) {
  if (e.begins(EndScrollerStage())) restart_at_ = time_ns + after_ns_;
  inner_.event(refresh_index, time_ns, e);
}

void ShowLoopHost::restore(const State& s) {
  restart_at_ = s.restart_at;
  keys_ = s.keys;
  next_key_ = s.next_key;
}

void ShowLoopHost::typeKeys(const std::vector<machine::KeyEvent>& keys) {
  keys_ = keys;
  next_key_ = 0;
}

}  // namespace sf::app
