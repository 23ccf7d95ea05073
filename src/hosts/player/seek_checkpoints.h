// The checkpoints a real-time host keeps for its seeks: the show's state at each stage begin of
// the pass being played (taken through ShowCheckpoints, opaque here) with the host's own state
// of that moment, and the choice of the one a replay starts from. The window's host and the
// page's share it; each keeps its replay's state machine and puts its own part back.
//
// The rules (HACKING.md, "Seeks"): a checkpoint is kept only where the run is at what a replay
// would reach (the host says when it is not: in real time once a scripted key came late, and in
// the page once its music was heard), one for each stage begin of a pass, only those of the latest
// pass; a typed key lets go of those at or after it (they are of a run without it), and so does a
// seek that dropped typed keys. Inside a stage that says where it can be resumed, one more at such
// a point when no other of the pass is within kInsideSpacingNs of machine time of it (both ways,
// so a replay through the same points keeps no second one). A replay starts from the latest one
// before its target: for a time target strictly before it, since a wait may reach it before a
// stage begins at that very time; for a stage target at its begin or before it.
//
// Thread rules: the show's thread (the host's), between machine calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/player/key_timeline.h"
#include "hosts/player/seek_plan.h"
#include "hosts/player/show_checkpoints.h"
#include "machine/machine.h"

namespace sf::player {

// What a host puts back with a checkpoint, besides the show's state.
struct HostAtCheckpoint {
  SeekPlan plan;  // before the begin's event (the program gives it again); at a resume point now
  KeyTimeline::Position keys;
  std::string stage;           // the stage begun before (at a resume point: the one that runs)
  int64_t stage_begin_ns = 0;  // and when
  int64_t show_begin_ns = -1;  // when the pass's first stage after the setup screen began
  int music_order = -1;
  machine::VideoMode mode = machine::VideoMode::Text;
  bool on_setup_screen = false;
  uint32_t last_index = 0;  // the last refresh delivered
};

class SeekCheckpoints {
 public:
  struct Checkpoint {
    int64_t time_ns = 0;  // the begin's
    int pass = 0;         // the pass and its stages begun, the stage's begin counted
    int begun = 0;
    bool inside = false;  // at a resume point of the stage (no begin event follows)
    HostAtCheckpoint host;
    std::shared_ptr<const void> show;  // the run's part
  };

  // The run's store (it outlives the host's runs of the program); nullptr: none are kept and
  // every replay starts from the program's start.
  void setStore(ShowCheckpoints* store) { store_ = store; }

  // At the begin of `stage` at `time_ns`, before the host follows it: a checkpoint there,
  // unless one is kept for that begin or `twin` is false (the run is not what a replay
  // reaches). `setup`: the stage is the setup screen, which opens a pass.
  void keep(int64_t time_ns, std::string_view stage, bool setup, bool twin,
            const HostAtCheckpoint& host);
  // At a resume point of the running stage `stage` (ShowEvent::resumable): a checkpoint there
  // when `twin` and none of the pass is within kInsideSpacingNs of it.
  void keepInside(int64_t time_ns, std::string_view stage, bool twin, const HostAtCheckpoint& host);
  // The latest checkpoint a replay to `t` can start from, or nullptr; tells the store to
  // start the program from it (or afresh).
  const Checkpoint* resumeFor(const SeekTarget& t);
  // A person typed a key at machine time `t`.
  void typedAt(int64_t t);
  // A seek's replay ended with `typed` typed keys kept: those that saw more go.
  void keepTyped(size_t typed);

  // The machine times of the checkpoints kept now (those of the pass being played), in order.
  std::vector<int64_t> times() const;

  // The least machine time between two checkpoints of which one is at a resume point: a
  // replay inside such a stage goes at most this far and a refresh (under 10 ms natively),
  // and each one kept holds 0.35-0.5 MB (HACKING.md, "Seeks").
  static constexpr int64_t kInsideSpacingNs = 2'000'000'000;

 private:
  void insert(Checkpoint c);

  ShowCheckpoints* store_ = nullptr;
  std::vector<Checkpoint> kept_;  // of the latest pass, in time order
};

}  // namespace sf::player
