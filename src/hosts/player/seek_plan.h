// Where a seek goes. The plan follows the stages of one pass through the program (the setup
// screen is the first stage begun, the show's own stages follow) and turns a seek key into a
// target: a machine time, or the moment the n-th stage of a pass begins. A run that starts the
// show again (--loop) goes through the setup screen once more: that opens a new pass, and the
// seeks stay inside the pass they are asked in.
//
// Thread rules: the show's thread (the RealTimeHost's).
#pragma once

#include <cstdint>
#include <optional>

#include "hosts/player/host_keys.h"

namespace sf::player {

struct SeekTarget {
  bool by_stage = false;
  int stage_count = 0;  // by_stage: the number of stage begins in its pass at which it is
  int pass = 1;         // by_stage: the pass, from 1
  int64_t time_ns = 0;  // otherwise the machine time
};

class SeekPlan {
 public:
  // How many stages a run goes through after the setup screen (the last can be gone to, none
  // after it).
  void setStageCount(int stages) { stage_count_ = stages; }
  // The program starts again (a seek's replay): nothing has begun.
  void restart();
  // A stage began at `time_ns`; `setup`: it is the setup screen, which opens a pass.
  void stageBegun(int64_t time_ns, bool setup);
  // Stages begun in this pass, and the pass (from 1; 0 before the first setup screen).
  int begun() const { return stages_begun_; }
  int pass() const { return pass_; }
  // Whether `t` is the moment a replay has come to.
  bool reached(const SeekTarget& t) const {
    return t.by_stage && pass_ == t.pass && stages_begun_ == t.stage_count;
  }
  // The target of `key` pressed at machine time `now`; nullopt when there is none (on the
  // setup screen there is nothing to seek in yet; past the last stage there is none to go to).
  std::optional<SeekTarget> targetFor(HostKey key, int64_t now) const;

 private:
  // The stages are counted as they begin: the setup screen is the first, the show's own
  // stages follow.
  static constexpr int kFirstShowStage = 2;

  int stage_count_ = 0;
  int pass_ = 0;
  int stages_begun_ = 0;
  int64_t stage_begin_ns_ = 0;  // when the latest stage began
  int64_t show_begin_ns_ = -1;  // when the first stage after the setup began; -1: not yet
};

}  // namespace sf::player
