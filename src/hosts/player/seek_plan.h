// Where a seek goes. The plan follows the stages of one pass through the program (the setup
// screen is the first stage begun, the show's own stages follow) and turns a seek key into a
// target: a machine time, or the moment the n-th stage of the pass begins.
//
// Thread rules: the show's thread (the RealTimeHost's).
#pragma once

#include <cstdint>
#include <optional>

#include "hosts/player/host_keys.h"

namespace sf::player {

struct SeekTarget {
  bool by_stage = false;
  int stage_count = 0;  // by_stage: the number of stage begins at which the target is
  int64_t time_ns = 0;  // otherwise the machine time
};

class SeekPlan {
 public:
  // How many stages a run goes through after the setup screen (the last can be gone to, none
  // after it).
  void setStageCount(int stages) { stage_count_ = stages; }
  // A new pass through the program: nothing has begun.
  void restart();
  // A stage began at `time_ns` (the setup screen first).
  void stageBegun(int64_t time_ns);
  // Stages begun in this pass.
  int begun() const { return stages_begun_; }
  // The target of `key` pressed at machine time `now`; nullopt when there is none (on the
  // setup screen there is nothing to seek in yet; past the last stage there is none to go to).
  std::optional<SeekTarget> targetFor(HostKey key, int64_t now) const;

 private:
  // The stages are counted as they begin: the setup screen is the first, the show's own
  // stages follow.
  static constexpr int kFirstShowStage = 2;

  int stage_count_ = 0;
  int stages_begun_ = 0;
  int64_t stage_begin_ns_ = 0;  // when the latest stage began
  int64_t show_begin_ns_ = -1;  // when the first stage after the setup began; -1: not yet
};

}  // namespace sf::player
