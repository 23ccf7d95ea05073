// The checkpoints a window run keeps for its seeks (hosts/player/show_checkpoints.h): each the
// show's state at a stage begin or a stage's resume point (driver/checkpoint.h) with the --loop
// host's, and the start of
// the program that goes on from one. At the setup screen's begin (where every pass of --loop
// starts the program anew) the machine and the loop host are the whole state, with or without
// sound: the program runs again from its start on the machine put back.
//
// Thread rules: the show's thread (take, resumeAt and the run's calls all come there).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/show_loop.h"
#include "hosts/player/show_checkpoints.h"

namespace sf::app {

class ShowCheckpointStore final : public player::ShowCheckpoints {
 public:
  // `alone`: the program runs one stage alone (--stage), so a resumed run ends after it.
  explicit ShowCheckpointStore(bool alone) : alone_(alone) {}

  std::shared_ptr<const void> take(std::string_view stage, bool inside) override;
  void resumeAt(std::shared_ptr<const void> state) override { pending_ = std::move(state); }

  // For RunOnMachine: the --loop host of the run now going, nullptr none (its state goes with
  // each checkpoint).
  void attach(ShowLoopHost* loop) { loop_ = loop; }
  // What the run starts with: `program`, or once resumeAt was given a checkpoint, the program
  // going on from it (the loop host put back to it now).
  std::function<void()> firstProgram(const std::function<void()>& program);

 private:
  const bool alone_;
  ShowLoopHost* loop_ = nullptr;
  std::shared_ptr<const void> pending_;
};

}  // namespace sf::app
