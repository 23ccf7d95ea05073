// What the show tells its host as it runs: a stage begins or ends, the music reaches a new
// order, the frame timer is set or cleared, the program exits, a player seeks. Hosts act on
// the event's kind and data; the text of the run trace is made from it by one formatter, so
// every trace (headless file, window file, browser page) spells an event the same way.
//
// Thread rules: plain values and pure functions, any thread. A stage's name points at the
// show's stage table (static storage); a host that keeps it copies it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sf::machine {

enum class EventKind : uint8_t {
  StageBegin,  // stage: the name as the stage table spells it
  StageEnd,    // stage
  Music,       // value: the order the music reached; row: its row there
  TimerSet,    // value: the tick rate in Hz as the show asked for it
  TimerClear,
  Exit,  // value: the program's exit code
  Seek,  // a player's seek reached its target (the player writes it, not the show)
  // stage: the stage that runs, at a point where its whole state is owned memory and it can
  // be entered again with that state put back (driver/checkpoint.h). No line in the trace.
  Resumable,
};

struct ShowEvent {
  EventKind kind = EventKind::Exit;
  std::string_view stage;  // StageBegin, StageEnd
  int64_t value = 0;       // Music, TimerSet, Exit
  int64_t row = 0;         // Music

  static ShowEvent stageBegin(std::string_view name) { return {EventKind::StageBegin, name}; }
  static ShowEvent stageEnd(std::string_view name) { return {EventKind::StageEnd, name}; }
  static ShowEvent music(int64_t order, int64_t row) { return {EventKind::Music, {}, order, row}; }
  static ShowEvent timerSet(int64_t hz) { return {EventKind::TimerSet, {}, hz}; }
  static ShowEvent timerClear() { return {EventKind::TimerClear, {}}; }
  static ShowEvent exit(int64_t code) { return {EventKind::Exit, {}, code}; }
  static ShowEvent seek() { return {EventKind::Seek, {}}; }
  static ShowEvent resumable(std::string_view stage) { return {EventKind::Resumable, stage}; }

  // Whether this is the beginning of the stage named `name`.
  bool begins(std::string_view name) const {
    return kind == EventKind::StageBegin && stage == name;
  }
};

// Whether the trace has a line for `e` (every kind but Resumable).
inline bool Traced(const ShowEvent& e) { return e.kind != EventKind::Resumable; }

// The event as the trace spells it: "stage NAME begin", "stage NAME end", "music ORDER ROW",
// "timer set HZ", "timer clear", "exit CODE", "seek"; empty for one the trace has no line for.
std::string EventText(const ShowEvent& e);

// One line of a trace file: "<refresh index> <microseconds> <event>\n"; empty for an event the
// trace has no line for.
std::string TraceLine(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e);

}  // namespace sf::machine
