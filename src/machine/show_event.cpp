// The one spelling of the run trace. See show_event.h.
#include "machine/show_event.h"

namespace sf::machine {

// Spells a show event as trace text: TraceLine asks Traced first, then puts the refresh index and
// the time before what EventText makes of the event's kind and data.
std::string EventText(const ShowEvent& e) {
  switch (e.kind) {
    case EventKind::StageBegin:
      return "stage " + std::string(e.stage) + " begin";
    case EventKind::StageEnd:
      return "stage " + std::string(e.stage) + " end";
    case EventKind::Music:
      return "music " + std::to_string(e.value) + " " + std::to_string(e.row);
    case EventKind::TimerSet:
      return "timer set " + std::to_string(e.value);
    case EventKind::TimerClear:
      return "timer clear";
    case EventKind::Exit:
      return "exit " + std::to_string(e.value);
    case EventKind::Seek:
      return "seek";
    case EventKind::Resumable:
      return {};
  }
  return {};
}

std::string TraceLine(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  if (!Traced(e)) return {};
  // Integer division drops what is below a microsecond: refresh 3 at 2500999 ns, with the music at
  // order 4, row 60, gives "3 2500 music 4 60".
  return std::to_string(refresh_index) + " " + std::to_string(time_ns / 1000) + " " + EventText(e) +
         "\n";
}

}  // namespace sf::machine
