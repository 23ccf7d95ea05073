// Run set-up: the program on a machine, headless or in real time, and the program's entry.
//
// Both backends run the same program function: it makes the Machine on the host, runs the show
// (or one stage, or any program a test hands in) and turns every way out into an exit code:
// ProgramExit gives its code; a RuntimeError puts the display back to text mode, writes its line
// to stderr and gives its code; any other failure (an output that cannot be written) writes
// "starfold: <what>" and gives 1. Last, the exit code goes to the trace as "exit <code>".
// Anything else thrown (a real-time host's seek, which starts the program again) passes on
// after the sound kit is shut down.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "hosts/shared/run_limits.h"
#include "machine/machine.h"

namespace sf::app {

// A headless run: what runs and what it records.
struct HeadlessOptions {
  std::string stage;                 // empty: the whole show
  headless::HeadlessConfig outputs;  // files
  hosts::RunLimits limits;           // scripted keys, limits
  std::optional<int64_t> loop_ns;    // start again after this much of the end scroller
};

// The key presses of a run: the setup screen's choice typed as a person would (`sound`, rows
// of the device, port, IRQ and DMA columns; without it headless runs choose "No sound" and
// real-time runs leave the choice to the person), then the scripted `keys`; a scripted key
// timed before the setup screen has ended on the typed choice's last key is pressed just after
// that end (in a window, after that key's release).
std::vector<machine::KeyEvent> RunKeys(const std::optional<std::array<int16_t, 4>>& sound,
                                       bool headless, const std::vector<machine::KeyEvent>& keys);

// When the whole show's end scroller begins, near enough for an estimate of a run's length.
constexpr int64_t kShowScrollerStartNs = 178'000'000'000;

// How a headless run ends and tells where it is: a run given no --until, --max-frames or
// scripted Escape stops in the end scroller (the show's last stage); with frames or a capture
// to write and stderr on a terminal, a progress line, with the run's end estimated where it
// can be.
void PlanHeadlessRun(headless::HeadlessConfig& outputs, hosts::RunLimits& limits,
                     const std::string& stage, bool stderr_is_terminal);

// The show, or one stage alone when `stage` is not empty.
std::function<void()> ShowProgram(const std::string& stage);

// The stages a run of ShowProgram(stage) goes through after the setup screen, in order.
std::vector<std::string> RunStages(const std::string& stage);

class ShowCheckpointStore;

// Runs `program` on a new Machine over `host` (made the global machine for the run) and
// returns the exit code, as described above. With `loop_ns` the program starts again after that
// much of the end scroller (show_loop.h), for as long as nothing else ends it. With
// `checkpoints` (a window run's, show_checkpoints.h) the run follows the --loop host for them
// and starts from the checkpoint they were told to resume at, if any.
int RunOnMachine(machine::Host& host, const std::function<void()>& program,
                 std::optional<int64_t> loop_ns = std::nullopt,
                 ShowCheckpointStore* checkpoints = nullptr);

// Runs `program` headless with the given outputs and limits. An output that cannot be opened or
// written gives exit code 1 with one "starfold: ..." line on stderr (0 becomes 1; other codes
// stay).
int RunHeadlessProgram(const headless::HeadlessConfig& outputs, const hosts::RunLimits& limits,
                       const std::function<void()>& program, headless::FrameSink frame_sink = {},
                       std::optional<int64_t> loop_ns = std::nullopt);

// The show (or a stage) headless; `frame_sink` sees every recorded refresh.
int RunHeadless(const HeadlessOptions& options, headless::FrameSink frame_sink = {});

// The program's entry: parses the command line and runs; returns the exit code.
int RunProgram(int argc, char** argv);

}  // namespace sf::app
