// A window run's checkpoints. See show_checkpoints.h.
#include "app/show_checkpoints.h"

#include <optional>

#include "driver/checkpoint.h"
#include "driver/main_sequence.h"
#include "machine/machine.h"

namespace sf::app {

namespace {

struct Saved {
  // A stage's begin or resume point; none: the setup screen's begin, where the program starts anew
  // on the machine.
  std::unique_ptr<const ShowCheckpoint> show;
  machine::MachineState machine;  // the setup screen's begin
  std::optional<ShowLoopHost::State> loop;
};

}  // namespace

std::shared_ptr<const void> ShowCheckpointStore::take(std::string_view stage, bool inside) {
  auto saved = std::make_shared<Saved>();
  if (stage == kSetupStageName && !inside) {
    // The program starts there: the records are reset and the sound kit has let go of the
    // pass before (with a sound device too), so the machine and the loop are all it has.
    saved->machine = machine::machine().saveState();
  } else {
    saved->show = TakeCheckpoint(stage, inside);
    if (!saved->show) return nullptr;
  }
  if (loop_ != nullptr) saved->loop = loop_->state();
  return saved;
}

std::function<void()> ShowCheckpointStore::firstProgram(const std::function<void()>& program) {
  if (!pending_) return program;
  auto saved = std::static_pointer_cast<const Saved>(std::move(pending_));
  pending_.reset();
  if (loop_ != nullptr && saved->loop) loop_->restore(*saved->loop);
  if (!saved->show)
    return [saved, program] {
      machine::machine().restoreState(saved->machine);
      program();
    };
  return [saved, alone = alone_] { ResumeFrom(*saved->show, alone); };
}

}  // namespace sf::app
