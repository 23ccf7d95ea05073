// What every host shares about how a run ends: the scripted keys, the frame and time limits,
// and the stop in the end scroller for runs given no other end. The limits are the app's to
// fill (the option table writes them once) and each host takes them whole.
//
// The folder holds what every host uses and no host owns (the browser build has neither the
// headless outputs nor the window player), so none of them reaches into another's folder.
//
// Thread rules: plain values; RunEnd is used on the show's thread of the run it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace sf::hosts {

// How long a run given no other end lets the end scroller run.
constexpr int64_t kScrollerRunNs = 60'000'000'000;

struct RunLimits {
  std::vector<machine::KeyEvent> keys;  // scripted key events, any order
  std::optional<int64_t> max_frames;    // stop once refresh max_frames - 1 is shown (>= 1)
  std::optional<int64_t> until_ns;      // stop when machine time reaches this
  // Stop kScrollerRunNs into the end scroller (which runs until a key), with a notice: for
  // virtual-time runs given no other end. `scroller_stage` is the end scroller's name in the
  // show's events, handed in by the app from the show's stage table.
  bool end_in_scroller = false;
  std::string scroller_stage;
};

// Where a run in virtual time stops, from its limits and the show's events so far.
class RunEnd {
 public:
  explicit RunEnd(const RunLimits& limits) : limits_(limits) {}

  // Why a sleep stops the run, if it does.
  enum class Stop { None, Until, Scroller };
  struct Verdict {
    Stop stop = Stop::None;
    int64_t at_ns = 0;  // where time stands when the run stops
  };
  // A sleep to `t`: the time limit, or the end scroller's time once that began (whichever
  // comes first).
  Verdict sleep(int64_t t) const {
    if (limits_.until_ns && t >= *limits_.until_ns &&
        !(scroller_end_ns_ && *scroller_end_ns_ < *limits_.until_ns))
      return {Stop::Until, *limits_.until_ns};
    if (scroller_end_ns_ && t >= *scroller_end_ns_) return {Stop::Scroller, *scroller_end_ns_};
    return {};
  }
  // Whether the refresh numbered `index` is the last one the frame limit lets through.
  bool lastFrame(uint32_t index) const {
    return limits_.max_frames && static_cast<int64_t>(index) + 1 >= *limits_.max_frames;
  }
  // Follows the show: the end scroller's start sets where it stops.
  void event(int64_t time_ns, const machine::ShowEvent& e) {
    if (limits_.end_in_scroller && !scroller_end_ns_ && e.begins(limits_.scroller_stage))
      scroller_end_ns_ = time_ns + kScrollerRunNs;
  }
  // Where the end scroller stops, once it began.
  std::optional<int64_t> scrollerEnd() const { return scroller_end_ns_; }
  const RunLimits& limits() const { return limits_; }

 private:
  RunLimits limits_;
  std::optional<int64_t> scroller_end_ns_;
};

}  // namespace sf::hosts
