// --loop: the show starts again after a given time of the end scroller, for a screen left
// running. A host in front of the run's own host watches the show's events for the end scroller's
// start and, once the time has passed, ends the show where it waits (RestartShow); the run then
// tidies the machine and the sound kit and starts the program again, the setup screen's choice
// typed again as it was made.
//
// Thread rules: as the host it stands in front of (the show's thread only).
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace sf::app {

// Thrown from a machine call when the show is to start again.
struct RestartShow {};

class ShowLoopHost final : public machine::Host {
 public:
  ShowLoopHost(machine::Host& inner, int64_t after_ns) : inner_(inner), after_ns_(after_ns) {}

  int64_t now() override { return inner_.now(); }
  // Waits as the inner host does; at the restart time it throws RestartShow instead.
  void sleepUntil(int64_t t) override;
  void refresh(const machine::Refresh& r) override { inner_.refresh(r); }
  // The inner host's keys, and the ones typed for a new start.
  void pollKeys(int64_t t, std::vector<machine::KeyEvent>& out) override;
  int64_t nextKeyTime() override;
  void modeChanged(machine::VideoMode mode) override { inner_.modeChanged(mode); }
  void console(std::string_view text) override { inner_.console(text); }
  // The end scroller's start sets the restart time (before the event goes on, so that a
  // checkpoint taken there holds it); passes the event on.
  void event(uint32_t refresh_index, int64_t time_ns, const machine::ShowEvent& e) override;
  machine::AudioSink* audio() override { return inner_.audio(); }

  // Keys to type for the next start, at their own times (in time order).
  void typeKeys(const std::vector<machine::KeyEvent>& keys);

  // Where the loop stands, for a checkpoint of the show: the restart time and the keys typed.
  struct State {
    int64_t restart_at = -1;
    std::vector<machine::KeyEvent> keys;
    size_t next_key = 0;
  };
  State state() const { return {restart_at_, keys_, next_key_}; }
  void restore(const State& s);

 private:
  machine::Host& inner_;
  const int64_t after_ns_;
  int64_t restart_at_ = -1;              // when the show starts again; -1 not yet known
  std::vector<machine::KeyEvent> keys_;  // keys typed for the new start
  size_t next_key_ = 0;                  // the first not yet handed over
};

}  // namespace sf::app
