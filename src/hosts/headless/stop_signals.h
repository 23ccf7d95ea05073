// Signals that end a headless run in order: SIGINT, SIGTERM and SIGHUP. While a StopSignals
// lives, such a signal only asks the run to stop; the host ends the run at its next refresh
// (the show unwinds as at a run limit), the outputs are finished as at any end (the WAV header
// completed, the trace flushed, the frames renamed, the capture made up to there, the
// temporaries removed), and the run exits 128 + the signal's number with one line. A second
// signal of the same kind ends the program at once, as it would without this.
//
// Thread rules: one StopSignals at a time, made and dropped by the run's thread; the handler
// only stores the signal's number; StopSignal() may be read on any thread.
#pragma once

#include <csignal>
#include <string>

namespace sf::headless {

class StopSignals {
 public:
  // Installs the handlers; the request of an earlier run is forgotten.
  StopSignals();
  // Puts back what was there before.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction old_int_ {
  }, old_term_{}, old_hup_{};
};

// The signal that asked the run to stop, 0 when none did.
int StopSignal();

// Throws ProgramExit(128 + signal) when a signal asked the run to stop.
void StopIfSignalled();

// The signal's name, "SIGINT" say.
std::string SignalName(int signal);

}  // namespace sf::headless
