// Seek targets. See seek_plan.h.
#include "hosts/player/seek_plan.h"

#include <algorithm>

namespace sf::player {

void SeekPlan::restart() {
  pass_ = 0;
  stages_begun_ = 0;
  stage_begin_ns_ = 0;
  show_begin_ns_ = -1;
}

void SeekPlan::stageBegun(int64_t time_ns, bool setup) {
  if (setup || pass_ == 0) {
    // A new pass: what the one before went through is not this one's.
    ++pass_;
    stages_begun_ = 0;
    show_begin_ns_ = -1;
  }
  ++stages_begun_;
  stage_begin_ns_ = time_ns;
  if (stages_begun_ == kFirstShowStage) show_begin_ns_ = time_ns;
}

std::optional<SeekTarget> SeekPlan::targetFor(HostKey key, int64_t now) const {
  if (show_begin_ns_ < 0) return std::nullopt;
  SeekTarget t;
  t.pass = pass_;
  switch (key) {
    case HostKey::Forward:
      t.time_ns = now + kSeekStepNs;
      return t;
    case HostKey::Back:
      t.time_ns = now - kSeekStepNs;
      if (t.time_ns <= show_begin_ns_) {
        t.by_stage = true;
        t.stage_count = kFirstShowStage;
      }
      return t;
    case HostKey::NextStage:
      // The setup screen is counted first; past the last stage there is none to go to.
      if (stages_begun_ >= 1 + stage_count_) return std::nullopt;
      t.by_stage = true;
      t.stage_count = stages_begun_ + 1;
      return t;
    case HostKey::PreviousStage:
      t.by_stage = true;
      t.stage_count = now - stage_begin_ns_ > kRestartStageWithinNs
                          ? stages_begun_
                          : std::max(kFirstShowStage, stages_begun_ - 1);
      return t;
    default:
      return std::nullopt;
  }
}

}  // namespace sf::player
