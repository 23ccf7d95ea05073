// Signals that end a headless run in order. See stop_signals.h.
#include "hosts/headless/stop_signals.h"

#include "machine/runtime_error.h"

namespace sf::headless {

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

void onStopSignal(int signal) { g_stop_signal = signal; }

void install(int signal, struct sigaction& old) {
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  // The handler goes with the first signal: a second one ends the program at once. System
  // calls carry on, so no output sees a signal as a failed write.
  stop.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(signal, &stop, &old);
}

}  // namespace

StopSignals::StopSignals() {
  g_stop_signal = 0;
  install(SIGINT, old_int_);
  install(SIGTERM, old_term_);
  install(SIGHUP, old_hup_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  sigaction(SIGHUP, &old_hup_, nullptr);
}

int StopSignal() { return g_stop_signal; }

void StopIfSignalled() {
  if (const int signal = g_stop_signal; signal != 0) throw ProgramExit(128 + signal);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace sf::headless
