// The machine clock of a real-time run: the wall clock, less the time spent paused, and set
// anew when a seek has replayed the show up to a moment.
//
// Thread rules: every member may be called from any thread; the show thread is the only one
// that sleeps in sleepUntil, the window's (main) thread pauses, resumes and interrupts it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sf::sdl {

class RunClock {
 public:
  RunClock();

  // Machine time in ns: stands still while paused.
  int64_t now() const;
  // From now on machine time runs on from `t` (unless paused, then it stands at `t`).
  void restartAt(int64_t t);

  void setPaused(bool paused);
  bool paused() const;

  // Returns true once machine time has reached `t`; returns false early, at once, when
  // interrupt() was called since the last return of false.
  bool sleepUntil(int64_t t);
  void interrupt();

 private:
  using Steady = std::chrono::steady_clock;
  int64_t nowLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Steady::time_point origin_;  // the wall time of machine time 0 (while running)
  bool paused_ = false;
  int64_t paused_at_ = 0;      // machine time while paused
  bool interrupted_ = false;
};

}  // namespace sf::sdl
