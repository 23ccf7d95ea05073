// A real-time host's checkpoints. See seek_checkpoints.h.
#include "hosts/player/seek_checkpoints.h"

#include <algorithm>

namespace sf::player {

void SeekCheckpoints::keep(int64_t time_ns, std::string_view stage, bool setup, bool twin,
                           const HostAtCheckpoint& host) {
  if (store_ == nullptr || !twin) return;
  // Works on a copy to learn the pass and stage count once this stage has begun. The checkpoint
  // stores `host` as it was given, with its plan before that step.
  SeekPlan after = host.plan;
  after.stageBegun(time_ns, setup);
  // A replay that comes through the same stage begin again takes no second checkpoint.
  for (const Checkpoint& c : kept_)
    if (c.pass == after.pass() && c.begun == after.begun()) return;
  std::shared_ptr<const void> show = store_->take(stage, false);
  // Leaves before anything is erased, so a failed take costs none of the older checkpoints.
  if (!show) return;
  // Seeks stay inside their pass: a new pass's first checkpoint lets the older ones go.
  std::erase_if(kept_, [&](const Checkpoint& c) { return c.pass != after.pass(); });
  insert(Checkpoint{time_ns, after.pass(), after.begun(), false, host, std::move(show)});
}

void SeekCheckpoints::keepInside(int64_t time_ns, std::string_view stage, bool twin,
                                 const HostAtCheckpoint& host) {
  if (store_ == nullptr || !twin) return;
  const int pass = host.plan.pass();
  // Measures against the stage-begin checkpoints of the pass too; one exactly the spacing away
  // does not stand in the way.
  for (const Checkpoint& c : kept_)
    if (c.pass == pass && c.time_ns > time_ns - kInsideSpacingNs &&
        c.time_ns < time_ns + kInsideSpacingNs)
      return;
  std::shared_ptr<const void> show = store_->take(stage, true);
  if (!show) return;
  std::erase_if(kept_, [&](const Checkpoint& c) { return c.pass != pass; });
  insert(Checkpoint{time_ns, pass, host.plan.begun(), true, host, std::move(show)});
}

// Keeps kept_ in order of time, with equal times in order of arrival; resumeFor() and times() rely
// on it.
void SeekCheckpoints::insert(Checkpoint c) {
  const auto at = std::find_if(kept_.begin(), kept_.end(),
                               [&](const Checkpoint& k) { return k.time_ns > c.time_ns; });
  kept_.insert(at, std::move(c));
}

// The last match is the latest. The pointer leads into kept_, so it holds only until the list next
// changes.
const SeekCheckpoints::Checkpoint* SeekCheckpoints::resumeFor(const SeekTarget& t) {
  const Checkpoint* found = nullptr;
  for (const Checkpoint& c : kept_) {
    // A resume point comes after its stage's begin.
    const bool before =
        t.by_stage ? c.pass < t.pass || (c.pass == t.pass && (c.inside ? c.begun < t.stage_count
                                                                       : c.begun <= t.stage_count))
                   : c.time_ns < t.time_ns;
    if (before) found = &c;
  }
  // The store is told even when nothing was found, with a null show.
  if (store_ != nullptr) store_->resumeAt(found != nullptr ? found->show : nullptr);
  return found;
}

void SeekCheckpoints::typedAt(int64_t t) {
  std::erase_if(kept_, [t](const Checkpoint& c) { return c.time_ns >= t; });
}

void SeekCheckpoints::keepTyped(size_t typed) {
  // A checkpoint with exactly `typed` keys stays: for 5, one with 5 is kept and one with 6 goes.
  std::erase_if(kept_, [typed](const Checkpoint& c) { return c.host.keys.typed > typed; });
}

std::vector<int64_t> SeekCheckpoints::times() const {
  std::vector<int64_t> times;
  for (const Checkpoint& c : kept_) times.push_back(c.time_ns);
  return times;
}

}  // namespace sf::player
