// The frame timer on the emulated PIT and interrupt 8.
#include "display/timer.h"

#include <string>

#include "globalva.h"
#include "machine/runtime_error.h"

namespace sf {

void SetTimer(TickHandler TimerHandler, uint16_t Frequency) {
  if (Frequency == 0) throw RuntimeError(kDivisionByZero, "division by zero (timer frequency 0)");
  shared.Counter = PIT_FREQ / Frequency;
  machine::Machine& m = machine::machine();
  shared.TimerInstalled = true;
  // Only the low 16 bits reach the PIT; 0 there stands for 65536.
  m.setTimer(TimerHandler, shared.Counter & 0xFFFF);
  m.event(machine::ShowEvent::timerSet(Frequency));
}

void CleanUpTimer() {
  machine::Machine& m = machine::machine();
  m.clearTimer();
  shared.TimerInstalled = false;
  m.event(machine::ShowEvent::timerClear());
}

}  // namespace sf
