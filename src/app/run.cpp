// The program function shared by both backends, and the headless run.
#include "app/run.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "app/show_checkpoints.h"
#include "app/show_loop.h"
#include "driver/main_sequence.h"
#include "driver/setup.h"
#include "hosts/headless/stop_signals.h"
#include "machine/runtime_error.h"
#include "music/music.h"

namespace sf::app {

std::vector<machine::KeyEvent> RunKeys(const std::optional<std::array<int16_t, 4>>& sound,
                                       bool headless, const std::vector<machine::KeyEvent>& keys) {
  std::vector<machine::KeyEvent> all;
  if (sound) {
    all = SetupKeys(*sound, kSetupKeysStartNs, kSetupKeysStepNs);
  } else if (headless) {
    all = SetupKeys({kNoSoundRow, 0, 0, 0}, kSetupKeysStartNs, kSetupKeysStepNs);
  }
  // The setup screen drops keys that come while its bar moves and reads one key per refresh:
  // a scripted key in the same refresh as a typed one would take its place and the choice
  // would never be completed. Keys scripted before the setup screen has ended on the typed
  // choice's last key (Enter) are therefore pressed just after that, in their order; the
  // choice stays what was typed. In virtual time the setup screen reads Enter at its next
  // poll, so it has ended one poll step after the press; in a window it still loads the sound
  // in wall time then, so keys wait there for Enter's release.
  int64_t choice_done = -1;
  for (const machine::KeyEvent& k : all) {
    const bool press = (k.scancode & 0x80) == 0;
    if (headless && press) choice_done = std::max(choice_done, k.time_ns + machine::kPollYieldNs);
    if (!headless) choice_done = std::max(choice_done, k.time_ns);
  }
  for (machine::KeyEvent k : keys) {
    if (k.time_ns <= choice_done) k.time_ns = choice_done + 1;
    all.push_back(k);
  }
  return all;
}

void PlanHeadlessRun(headless::HeadlessConfig& outputs, hosts::RunLimits& limits,
                     const std::string& stage, bool stderr_is_terminal) {
  std::optional<int64_t> escape;
  for (const machine::KeyEvent& k : limits.keys)
    if (k.scancode == 0x01 && (!escape || k.time_ns < *escape)) escape = k.time_ns;
  limits.end_in_scroller = !limits.until_ns && !limits.max_frames && !escape;
  limits.scroller_stage = std::string(EndScrollerStage());
  outputs.progress =
      stderr_is_terminal && (!outputs.frames_dir.empty() || !outputs.capture_path.empty());
  if (escape) {
    outputs.expected_end_ns = *escape;
  } else if (limits.end_in_scroller && stage.empty()) {
    outputs.expected_end_ns = kShowScrollerStartNs + hosts::kScrollerRunNs;
  }
}

std::function<void()> ShowProgram(const std::string& stage) {
  if (stage.empty()) return [] { RunShow(); };
  return [stage] { RunStage(stage); };
}

std::vector<std::string> RunStages(const std::string& stage) {
  if (stage.empty()) return StageNames();
  return {stage};
}

namespace {

// Runs the program once on `m`; its exit code, or nullopt when the show is to start again.
std::optional<int> runOnce(machine::Machine& m, const std::function<void()>& program) {
  try {
    program();
  } catch (const RestartShow&) {
    return std::nullopt;
  } catch (const ProgramExit& e) {
    return e.code();
  } catch (const RuntimeError& e) {
    m.setMode(machine::VideoMode::Text);
    std::fflush(stdout);  // console text first, then the error line
    std::fprintf(stderr, "%s\n", e.line().c_str());
    return e.code();
  } catch (const std::bad_alloc&) {
    const RuntimeError e(kHeapExhausted, "heap exhausted");
    m.setMode(machine::VideoMode::Text);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.line().c_str());
    return e.code();
  } catch (const std::exception& e) {
    m.setMode(machine::VideoMode::Text);
    std::fflush(stdout);
    std::fprintf(stderr, "starfold: %s\n", e.what());
    return 1;
  } catch (...) {
    // Not a way out of the program (a host starting it again for a seek): the host's to
    // handle, once the kit has let go of this run's output.
    ShutdownSoundKit();
    machine::setMachine(nullptr);
    throw;
  }
  return 0;
}

}  // namespace

int RunOnMachine(machine::Host& host, const std::function<void()>& program,
                 std::optional<int64_t> loop_ns, ShowCheckpointStore* checkpoints) {
  std::optional<ShowLoopHost> looping;
  if (loop_ns) looping.emplace(host, *loop_ns);
  auto machine = std::make_unique<machine::Machine>(looping ? *looping : host);
  machine::setMachine(machine.get());
  struct Attached {
    ShowCheckpointStore* store;
    ~Attached() {
      if (store != nullptr) store->attach(nullptr);
    }
  } attached{checkpoints};
  if (checkpoints != nullptr) checkpoints->attach(looping ? &*looping : nullptr);
  std::function<void()> first =
      checkpoints != nullptr ? checkpoints->firstProgram(program) : program;
  std::optional<int> code;
  // The kit's last sound reaches the output as it lets go: a write that fails there ends the
  // run as a failed write during it does.
  const auto shutdownKit = [&machine](std::optional<int>& c) {
    try {
      ShutdownSoundKit();
    } catch (const std::exception& e) {
      machine->setMode(machine::VideoMode::Text);
      std::fflush(stdout);
      std::fprintf(stderr, "starfold: %s\n", e.what());
      if (!c || *c == 0) c = 1;
    }
  };
  while (!(code = runOnce(*machine, first))) {
    first = program;
    // The end scroller has run its time: what the show set up goes, and the show starts again
    // with the setup screen's choice typed as it was made.
    shutdownKit(code);
    if (code) break;
    machine->clearTimer();
    machine->setKeyboardHandler(nullptr);
    looping->typeKeys(
        SetupKeys(ChosenSetup(), machine->now() + kSetupKeysStartNs, kSetupKeysStepNs));
  }
  // Whatever way the run ended, the sound kit lets go of its output and module.
  shutdownKit(code);
  machine->event(machine::ShowEvent::exit(*code));
  machine::setMachine(nullptr);
  return *code;
}

int RunHeadlessProgram(const headless::HeadlessConfig& outputs, const hosts::RunLimits& limits,
                       const std::function<void()>& program, headless::FrameSink frame_sink,
                       std::optional<int64_t> loop_ns) {
  const headless::StopSignals stop_signals;  // SIGINT, SIGTERM, SIGHUP end the run in order
  std::unique_ptr<headless::HeadlessHost> host;
  try {
    host = std::make_unique<headless::HeadlessHost>(outputs, std::move(frame_sink), limits);
  } catch (const headless::OutputError& e) {
    std::fprintf(stderr, "starfold: %s\n", e.what());
    return 1;
  }
  int code = RunOnMachine(*host, program, loop_ns);
  try {
    host->finish();
  } catch (const headless::OutputError& e) {
    // A run that ended with its line (a failed output, an error of the show) keeps that one
    // line: a second output failing at the end is no news.
    if (code == 0) {
      std::fprintf(stderr, "starfold: %s\n", e.what());
      code = 1;
    }
  }
  if (const int signal = headless::StopSignal(); signal != 0 && code == 128 + signal)
    std::fprintf(stderr, "starfold: stopped by %s at %.3f s; the outputs end there\n",
                 headless::SignalName(signal).c_str(), static_cast<double>(host->now()) / 1e9);
  return code;
}

int RunHeadless(const HeadlessOptions& options, headless::FrameSink frame_sink) {
  return RunHeadlessProgram(options.outputs, options.limits, ShowProgram(options.stage),
                            std::move(frame_sink), options.loop_ns);
}

}  // namespace sf::app
