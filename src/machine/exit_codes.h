// Every way the program can end, as one table: the exit code and what it means. The run-time
// error numbers (runtime_error.h), the sound kit's status words (music/kit_status.h), the
// command line's code, the --help text and the README's table all come from here; a test
// holds the README to it.
#pragma once

#include <array>
#include <cstdint>

namespace sf {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kFileNotFound = 2,
  kReadPastEnd = 100,
  kDivisionByZero = 200,
  kRangeCheckError = 201,  // data that would take a read or write outside its buffer
  kHeapExhausted = 203,
  kExitBadDescriptor = 180,
  kExitOutputFailed = 181,
  kExitBadModule = 182,
  kExitNoDriver = 183,
  // A headless run stopped by a signal: 128 + its number, as a shell reports a signal's end.
  kExitHangUp = 128 + 1,
  kExitInterrupted = 128 + 2,
  kExitTerminated = 128 + 15,
};

struct ExitCodeInfo {
  ExitCode code;
  const char* meaning;  // one line, as --help and the README give it
};

// In the order --help and the README list them.
inline constexpr std::array<ExitCodeInfo, 14> kExitCodes = {{
    {kExitOk, "end of the show, Escape, a run limit, or a close on the setup screen"},
    {kExitUsage, "bad command line, an output that cannot be written, or no window to open"},
    {kFileNotFound, "a file cannot be opened, is no archive, or lacks an entry a loader needs"},
    {kReadPastEnd, "read past the end of a file or entry (a truncated archive or entry)"},
    {kDivisionByZero, "division by zero"},
    {kRangeCheckError, "data that would reach outside its buffer (range check)"},
    {kHeapExhausted, "memory exhausted"},
    {kExitBadDescriptor, "the sound kit: a driver entry that is malformed"},
    {kExitOutputFailed, "the sound kit: the audio output (device or WAV file) cannot be opened"},
    {kExitBadModule, "the sound kit: the music module cannot be played"},
    {kExitNoDriver, "the sound kit: a module or output started with no driver loaded"},
    {kExitInterrupted, "a headless run stopped by SIGINT, its outputs complete up to there"},
    {kExitTerminated, "a headless run stopped by SIGTERM, its outputs complete up to there"},
    {kExitHangUp, "a headless run stopped by SIGHUP, its outputs complete up to there"},
}};

}  // namespace sf
