// A checkpoint of the show at the begin of a stage of the stage table: everything that crosses
// from stage to stage, so that a run put back to it goes on exactly as the run it was taken
// from. That is the machine (video memory, DAC, timer, keys: MachineState), the `Shared` record
// with the storage it owns, the setup screen's record (its choice is typed again by --loop)
// and the stage's index. Each stage's own `State` is reset at its entry and its handlers are
// gone by its end, so at a begin none is copied. A stage with resume points (Stage::keep) also
// says, by ShowEvent::resumable, where inside it its whole state is owned memory: a checkpoint
// there holds the stage's own state too, and the resumed run enters the stage at that point.
// The sound kit's state goes with it where the kit can
// keep it (SoundKit::State: nothing loaded, or the music at its start or played from the
// song's cache, a function of the machine's time); elsewhere no checkpoint is taken.
//
// Thread rules: the show's thread, between machine calls (at a stage's begin or resume event).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "driver/setup.h"
#include "globalva.h"
#include "machine/machine.h"
#include "music/sound_kit.h"

namespace sf {

struct ShowCheckpoint {
  size_t stage = 0;  // the index in Stages() of the stage that begins, or runs
  // At one of the stage's resume points: the stage's own state there (its keep's); none: at
  // its begin.
  std::shared_ptr<const void> inside;
  machine::MachineState machine;
  std::unique_ptr<Shared> shared;
  setup::State setup;
  music::SoundKit::State kit;
};

// The show's state now, at the begin of the stage named `stage`, or with `inside` at one of its
// resume points (its ShowEvent::resumable); nullptr when it cannot be kept (the sound kit's
// state cannot be kept, no stage of the table has that name, or it has no resume points).
std::unique_ptr<const ShowCheckpoint> TakeCheckpoint(std::string_view stage, bool inside = false);

// Puts the machine, the sound kit and the show's records back to `c`, then runs its stage from
// its begin or its resume point (and the stages after it unless `alone`), then the normal end,
// as the show would from there.
[[noreturn]] void ResumeFrom(const ShowCheckpoint& c, bool alone);

// A copy of `from` in `to`, with the storage it owns copied and its pointers into that
// storage pointed at the copy.
void CopyShared(const Shared& from, Shared& to);

}  // namespace sf
