// A window run's checkpoints. See show_checkpoints.h.
#include "app/show_checkpoints.h"

#include <optional>

#include "driver/checkpoint.h"

namespace sf::app {

namespace {

struct Saved {
  std::unique_ptr<const ShowCheckpoint> show;
  std::optional<ShowLoopHost::State> loop;
};

}  // namespace

std::shared_ptr<const void> ShowCheckpointStore::take(std::string_view stage) {
  std::unique_ptr<const ShowCheckpoint> show = TakeCheckpoint(stage);
  if (!show) return nullptr;
  auto saved = std::make_shared<Saved>();
  saved->show = std::move(show);
  if (loop_ != nullptr) saved->loop = loop_->state();
  return saved;
}

std::function<void()> ShowCheckpointStore::firstProgram(const std::function<void()>& program) {
  if (!pending_) return program;
  auto saved = std::static_pointer_cast<const Saved>(std::move(pending_));
  pending_.reset();
  if (loop_ != nullptr && saved->loop) loop_->restore(*saved->loop);
  return [saved, alone = alone_] { ResumeFrom(*saved->show, alone); };
}

}  // namespace sf::app
