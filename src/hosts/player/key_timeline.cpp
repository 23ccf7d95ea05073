// The keys of a window run. See key_timeline.h.
#include "hosts/player/key_timeline.h"

#include <algorithm>

namespace sf::player {

using machine::KeyEvent;

// Hands out two key lists, scripted and typed, through one cursor each. In real time takeScripted
// moves the scripted cursor while typed keys are only recorded. A replay sets both cursors with
// rewind or resumeAt, which also clear the delay, and takeReplayed merges the lists;
// dropUnreplayed then cuts the typed list at its cursor.
void KeyTimeline::setScripted(std::vector<KeyEvent> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
  scripted_ = std::move(keys);
  next_scripted_ = 0;
  scripted_delay_ns_ = 0;
}

void KeyTimeline::rewind() {
  next_scripted_ = 0;
  scripted_delay_ns_ = 0;
  next_typed_ = 0;
}

void KeyTimeline::resumeAt(Position p) {
  next_scripted_ = std::min(p.scripted, scripted_.size());
  next_typed_ = std::min(p.typed, typed_.size());
  scripted_delay_ns_ = 0;
}

void KeyTimeline::dropUnreplayed() {
  // Compared before the resize, which makes the two equal.
  dropped_any_ = typed_.size() > next_typed_;
  typed_.resize(next_typed_);
}

int64_t KeyTimeline::nextTime(bool replaying) const {
  int64_t next = next_scripted_ < scripted_.size()
                     ? scripted_[next_scripted_].time_ns + scripted_delay_ns_
                     : -1;
  if (replaying && next_typed_ < typed_.size() && (next < 0 || typed_[next_typed_].time_ns < next))
    next = typed_[next_typed_].time_ns;
  return next;
}

void KeyTimeline::takeScripted(int64_t t, std::vector<KeyEvent>& out) {
  while (next_scripted_ < scripted_.size() &&
         scripted_[next_scripted_].time_ns + scripted_delay_ns_ <= t) {
    KeyEvent k = scripted_[next_scripted_++];
    // The loop condition makes t - time_ns at least the old delay, so the key is stamped t: with
    // keys at 100 and 120 polled at 130, the first comes at 130 and the second waits until 150.
    scripted_delay_ns_ = std::max(scripted_delay_ns_, t - k.time_ns);
    k.time_ns += scripted_delay_ns_;
    out.push_back(k);
  }
}

void KeyTimeline::takeReplayed(int64_t t, std::vector<KeyEvent>& out) {
  for (;;) {
    const bool s = next_scripted_ < scripted_.size() && scripted_[next_scripted_].time_ns <= t;
    const bool k = next_typed_ < typed_.size() && typed_[next_typed_].time_ns <= t;
    if (!s && !k) return;
    if (s && (!k || scripted_[next_scripted_].time_ns <= typed_[next_typed_].time_ns)) {
      out.push_back(scripted_[next_scripted_++]);
    } else {
      out.push_back(typed_[next_typed_++]);
    }
  }
}

}  // namespace sf::player
