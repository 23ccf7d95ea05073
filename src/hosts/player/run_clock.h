// The machine clock of a real-time run: the wall clock, less the time spent paused, and set
// anew when a seek has replayed the show up to a moment.
//
// A sleep ends at the very time the machine asked for, however late the system wakes the
// thread, and the clock then stands still for a short grace (1 ms) and for the host's own work
// (standStill), in which the host hands over the picture and the sound kit renders a silent
// device's music: in a headless run none of that takes time. Otherwise two waits meant to share
// a retrace would land in two, and every late wake-up would cost frame-counted stages a refresh.
// The time is made up at the following sleeps, which end at once while their times have passed
// on the wall clock, so the machine clock is never behind the wall clock by more than the last
// wake-up's delay, the grace and the host's work since.
//
// Thread rules: every member may be called from any thread; the show thread is the only one
// that sleeps in sleepUntil, the window's (main) thread pauses, resumes and interrupts it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sf::player {

class RunClock {
 public:
  using Steady = std::chrono::steady_clock;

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
  // A key waiting for the program: sleeps until machine time `t`; a key typed (keyTyped) before
  // then, or waiting already, ends the sleep at the first time `from + k * step` at or after
  // the key (or at `t`, when that comes first). Returns the machine time reached, or -1 at once
  // when interrupt() was called (as sleepUntil returns false).
  int64_t sleepUntilKey(int64_t t, int64_t from, int64_t step);
  // A key was typed: ends sleepUntilKey as it says; the next call sees it when none is asleep.
  void keyTyped();
  // The host spent `d` on its own work just now: machine time stands still for it.
  void standStill(Steady::duration d);

 private:
  int64_t nowLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Steady::time_point base_;        // the wall time of machine time 0 as the wall clock keeps it
  Steady::time_point origin_;      // the same, later by the delays absorbed (origin_ >= base_)
  Steady::time_point hold_until_;  // machine time stands at hold_at_ until then
  int64_t hold_at_ = 0;
  bool paused_ = false;
  int64_t paused_at_ = 0;  // machine time while paused
  bool interrupted_ = false;
  bool key_typed_ = false;
};

}  // namespace sf::player
