// The pausable machine clock. See run_clock.h.
#include "hosts/sdl/run_clock.h"

namespace sf::sdl {

RunClock::RunClock() : origin_(Steady::now()) {}

// The caller holds mutex_, which cannot be locked twice by one thread; setPaused therefore uses
// this and not now().
int64_t RunClock::nowLocked() const {
  if (paused_) return paused_at_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - origin_).count();
}

int64_t RunClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowLocked();
}

void RunClock::restartAt(int64_t t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With t at 5 s the origin lies 5 s back, so now() goes on from 5 s.
  origin_ = Steady::now() - std::chrono::nanoseconds(t);
  paused_at_ = t;
  changed_.notify_all();
}

void RunClock::setPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (paused == paused_) return;
  if (paused) {
    paused_at_ = nowLocked();
  } else {
    // Leaves the pause out: paused at 2 s and resumed 10 s later, the clock goes on from 2 s.
    origin_ = Steady::now() - std::chrono::nanoseconds(paused_at_);
  }
  paused_ = paused;
  changed_.notify_all();
}

bool RunClock::paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

bool RunClock::sleepUntil(int64_t t) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Checked before the pause and the time, so an interrupt ends a paused sleep too, and one made
    // before the call is not lost.
    if (interrupted_) {
      interrupted_ = false;
      return false;
    }
    if (paused_) {
      changed_.wait(lock);
      continue;
    }
    // Worked out anew each round, since a restart or a pause moves origin_.
    const Steady::time_point wake = origin_ + std::chrono::nanoseconds(t);
    if (Steady::now() >= wake) return true;
    changed_.wait_until(lock, wake);
  }
}

void RunClock::interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  changed_.notify_all();
}

}  // namespace sf::sdl
