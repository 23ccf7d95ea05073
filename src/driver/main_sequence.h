// The top level of the show: start-up, the fixed order of stages, the title picture, the break
// key on interrupt 9 and the two ways out (normal end and Escape).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sf {

// A stage of the show after the setup screen: its entry, and its Leaves(), which puts in place
// what the stage hands on to the later ones (the shared state they read) and stands in for the
// stage when a later stage runs alone. Each stage's module exports both.
struct Stage {
  const char* name;
  void (*entry)();
  void (*leaves)();
  // A stage with resume points (where it gives ShowEvent::resumable): its own state at the
  // point it stands at, and its run on from such a state put back. nullptr: none.
  std::shared_ptr<const void> (*keep)() = nullptr;
  void (*resume)(const void* kept) = nullptr;
};
// The stages in show order.
std::span<const Stage> Stages();

// The setup screen's name in the show's events. It opens every run and is no entry of Stages().
inline constexpr std::string_view kSetupStageName = "setup";
// The end scroller, the last stage: it runs until a key.
std::string_view EndScrollerStage();

// The names of the stages that follow the setup screen, in show order, as the trace and
// --stage spell them. Each can run alone; the setup screen opens every run.
const std::vector<std::string>& StageNames();

// The whole show, as the program runs it with no arguments. Ends by throwing ProgramExit
// (normal end, Escape) or RuntimeError.
void RunShow();
// One stage alone, started from the state the show would hand it, then the normal end.
void RunStage(std::string_view name);
// The stages from Stages()[first] on (only that one when `alone`), then the normal end: for a
// run whose machine and records have been put back to that stage's begin (checkpoint.h), or
// with `inside` (a state its keep gave) to one of its resume points, where the first stage
// goes on from there without a begin.
[[noreturn]] void RunStagesFrom(size_t first, bool alone, const void* inside = nullptr);

// The notice line written after "Break!".
extern const char* const kNoticeLine;

}  // namespace sf
