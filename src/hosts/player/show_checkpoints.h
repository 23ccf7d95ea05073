// The run's side of a window run's checkpoints: the show's own state at a stage begin, opaque
// to the host, taken and put back by the run that knows the show (the app). The host keeps
// them with its own state of that moment and makes a seek go on from the latest one before its
// target, so a seek replays at most one stage, or a part of one that has resume points.
//
// Thread rules: the show's thread (the RealTimeHost's), between machine calls.
#pragma once

#include <memory>
#include <string_view>

namespace sf::player {

class ShowCheckpoints {
 public:
  virtual ~ShowCheckpoints() = default;
  // At the begin of the stage `stage` (the setup screen's too), or with `inside` at one of the
  // stage's resume points (ShowEvent::resumable): a copy of the show's whole state (the
  // machine's with it), or nullptr when none can be taken (the show plays sound its renderer
  // cannot keep).
  virtual std::shared_ptr<const void> take(std::string_view stage, bool inside) = 0;
  // The next start of the program goes on from `state` (a value take() gave) instead of
  // starting afresh; nullptr: afresh.
  virtual void resumeAt(std::shared_ptr<const void> state) = 0;
};

}  // namespace sf::player
