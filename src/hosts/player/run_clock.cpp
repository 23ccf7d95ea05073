// The pausable machine clock. See run_clock.h.
#include "hosts/player/run_clock.h"

#include <algorithm>

namespace sf::player {

namespace {

constexpr std::chrono::nanoseconds kWakeGrace{1'000'000};

}  // namespace

// The three points start equal, so no hold is in force and machine time counts up from 0.
RunClock::RunClock() : base_(Steady::now()), origin_(base_), hold_until_(base_) {}

// The caller must hold mutex_. A pause outranks a hold, and a hold outranks the running count.
int64_t RunClock::nowLocked() const {
  if (paused_) return paused_at_;
  const Steady::time_point wall = Steady::now();
  if (wall < hold_until_) return hold_at_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(wall - origin_).count();
}

int64_t RunClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowLocked();
}

void RunClock::restartAt(int64_t t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Puts machine time 0 `t` before the present. This also drops the absorbed delay and, for a `t`
  // above 0, ends a hold. Sleepers are woken because their wake time was reckoned from the old
  // base_.
  base_ = origin_ = hold_until_ = Steady::now() - std::chrono::nanoseconds(t);
  paused_at_ = t;
  changed_.notify_all();
}

void RunClock::setPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (paused == paused_) return;
  if (paused) {
    // Must come before paused_ is set, or nowLocked() would hand back the previous pause's time.
    paused_at_ = nowLocked();
  } else {
    base_ = origin_ = hold_until_ = Steady::now() - std::chrono::nanoseconds(paused_at_);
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
  // A time already passed returns without a hold; setting hold_at_ to `t` here would turn the
  // clock back.
  if (!paused_ && !interrupted_ && nowLocked() >= t) return true;
  for (;;) {
    // Tested before the pause, so that a paused sleeper can be interrupted too.
    if (interrupted_) {
      interrupted_ = false;
      return false;
    }
    if (paused_) {
      changed_.wait(lock);
      continue;
    }
    // The wall clock's time for `t`: a machine clock behind it catches up here.
    const Steady::time_point wake = base_ + std::chrono::nanoseconds(t);
    const Steady::time_point wall = Steady::now();
    if (wall >= wake) {
      // Machine time is `t` now, and stays there for the grace.
      hold_at_ = t;
      hold_until_ = wall + kWakeGrace;
      // The count resumes from exactly `t` when the hold ends. With base_ at 0, `t` 10 ms and a
      // wake-up at 10.3 ms, the hold lasts until 11.3 and origin_ becomes 1.3, so wall time 12
      // reads as 10.7.
      origin_ = std::max(base_, hold_until_ - std::chrono::nanoseconds(t));
      return true;
    }
    changed_.wait_until(lock, wake);
  }
}

void RunClock::interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  changed_.notify_all();
}

int64_t RunClock::sleepUntilKey(int64_t t, int64_t from, int64_t step) {
  std::unique_lock<std::mutex> lock(mutex_);
  int64_t until = t;
  for (;;) {
    if (interrupted_) {
      interrupted_ = false;
      return -1;
    }
    if (key_typed_ && !paused_) {
      key_typed_ = false;
      const int64_t now = nowLocked();
      // Rounds up to the next step: `from` 100, `step` 70 and now 250 give 310, while now 240
      // stays 240. `step` must be above 0.
      const int64_t at = now <= from ? from : from + (now - from + step - 1) / step * step;
      until = std::min(until, at);
    }
    if (paused_) {
      changed_.wait(lock);
      continue;
    }
    const Steady::time_point wake = base_ + std::chrono::nanoseconds(until);
    const Steady::time_point wall = Steady::now();
    if (wall >= wake) {
      hold_at_ = until;
      hold_until_ = wall + kWakeGrace;
      origin_ = std::max(base_, hold_until_ - std::chrono::nanoseconds(until));
      return until;
    }
    changed_.wait_until(lock, wake);
  }
}

void RunClock::keyTyped() {
  std::lock_guard<std::mutex> lock(mutex_);
  key_typed_ = true;
  changed_.notify_all();
}

void RunClock::standStill(Steady::duration d) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (paused_ || d <= Steady::duration::zero()) return;
  // base_ stays put, so later sleeps still wake by the undelayed wall time.
  origin_ += d;
  // Extends a hold that was still running when the work began, `d` ago.
  if (hold_until_ > Steady::now() - d) hold_until_ += d;
}

}  // namespace sf::player
