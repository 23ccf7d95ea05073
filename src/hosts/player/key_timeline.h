// The keys of a window run across its seeks: the scripted ones, and those a person typed, kept
// with the machine times they came at, so that a seek's replay types both again at their own
// times, as a headless run does.
//
// In real time a scripted key keeps its spacing after the one before it as that one really
// came: when the show thread comes late to a key, the keys after it move by as much, so a late
// thread never gets several keys at once that were meant to come apart (the setup screen drops
// keys typed while its bar moves). Keys meant for the same moment still come together.
//
// Thread rules: the show's thread (the RealTimeHost's).
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace sf::player {

class KeyTimeline {
 public:
  // How far the keys have been handed over: a checkpoint's part of the timeline.
  struct Position {
    size_t scripted = 0;
    size_t typed = 0;
  };

  // The scripted keys, any order; given before the program starts.
  void setScripted(std::vector<machine::KeyEvent> keys);
  // A replay starts the program again: every key is due again from the start.
  void rewind();
  // The replay has reached its target: keys typed after that moment belong to a part of the
  // run that is not played now.
  void dropUnreplayed();
  // The next key's time (in a replay, of either kind), or -1 when none is left; a person's
  // keys cannot be foreseen in real time.
  int64_t nextTime(bool replaying) const;
  // Real time: the scripted keys due by `t`, moved by the delay so far.
  void takeScripted(int64_t t, std::vector<machine::KeyEvent>& out);
  // A replay: the scripted and typed keys due by `t` in time order, scripted first at equal
  // times.
  void takeReplayed(int64_t t, std::vector<machine::KeyEvent>& out);
  // A key a person typed, at the machine time it reached the machine.
  void typed(const machine::KeyEvent& k) { typed_.push_back(k); }
  // The keys handed over so far (in real time every typed key has been).
  Position position(bool replaying) const {
    return {next_scripted_, replaying ? next_typed_ : typed_.size()};
  }
  // A replay goes on from `p` (a position taken in this run, its keys still kept).
  void resumeAt(Position p);
  // Whether a scripted key has been handed over later than its time in real time, so that
  // the keys after it come later than a replay hands them.
  bool delayed() const { return scripted_delay_ns_ > 0; }
  // Whether typed keys were dropped by the last dropUnreplayed.
  bool droppedAny() const { return dropped_any_; }

 private:
  std::vector<machine::KeyEvent> scripted_;  // in time order
  size_t next_scripted_ = 0;                 // the first not yet handed over
  int64_t scripted_delay_ns_ = 0;  // how late the show thread came to the scripted keys so far
  std::vector<machine::KeyEvent> typed_;  // with the machine times they came at
  size_t next_typed_ = 0;                 // in a replay: the first not yet handed over
  bool dropped_any_ = false;
};

}  // namespace sf::player
