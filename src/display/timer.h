// The frame timer: puts a stage's tick handler on the timer interrupt at the stage's rate and
// later restores the BIOS rate and handler.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace sf {

constexpr uint32_t PIT_FREQ = 1193181;  // the PIT input clock in Hz

using TickHandler = machine::InterruptHandler;

// Installs TimerHandler at Frequency ticks per second (divisor 1193181 div Frequency).
void SetTimer(TickHandler TimerHandler, uint16_t Frequency);
// Back to the 18.2 Hz BIOS rate and handler.
void CleanUpTimer();

}  // namespace sf
