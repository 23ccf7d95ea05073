// Starting and ending ffmpeg for the capture.
//
// ffmpeg is started without a shell (an argument vector; every file name is one argument, given
// through ffmpeg's "file:" protocol so that no name reads as an option or another protocol).
// Its standard output goes to /dev/null and its messages into a log file, whose last line the
// capture puts into its own one line.
//
// Thread rules: plain functions, any thread; a SigpipeIgnored changes the process's SIGPIPE
// disposition while it lives (made and dropped by one thread).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace sf::output {

// The first arguments of every ffmpeg run: quiet but for errors, no keys read, overwrite.
const std::vector<std::string>& FfmpegQuietArgs();

// Starts ffmpeg with `args` (args[0] is "ffmpeg", looked up on PATH), standard input from
// `stdin_fd` (or /dev/null when negative), standard output to /dev/null and standard error
// into `log_fd`, or dropped when `quiet` or `log_fd` < 0. ffmpeg gets the default SIGPIPE
// whatever this process does with it, and a process group of its own. Returns 0 or the error number
// of the failed start.
int SpawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, bool quiet, pid_t& pid,
                int log_fd = -1);

// Waits for `pid`; its wait status, -1 when there is none.
int WaitForProcess(pid_t pid);
// True for a wait status of exit 0.
bool ProcessSucceeded(int status);
// "exit status N", "ended by signal N" or "no exit status".
std::string ProcessStatusText(int status);
// The message for a failed start with error number `error`.
std::string FfmpegNotStarted(int error);

// Throws OutputError unless `ffmpeg -version` runs.
void RequireFfmpeg();

// A file for ffmpeg's messages that goes when it is closed; -1 when none can be made.
int OpenFfmpegLog();
// The last line ffmpeg wrote into the log (its reason, with -loglevel error), control bytes
// made spaces, or empty.
std::string LastLogLine(int fd);

// ffmpeg's "file:" protocol: the name is a file name whatever it looks like ("-x", "pipe:1").
std::string FfmpegFileArg(const std::string& path);

// Makes the pipe to the encoder as large as the system lets it, so that a frame takes few
// writes and the encoder few reads.
void WidenPipe(int fd);

// SIGPIPE is ignored while this lives: a write to an ffmpeg that has ended fails with EPIPE
// instead of ending the program.
class SigpipeIgnored {
 public:
  SigpipeIgnored();
  ~SigpipeIgnored();
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction old_ {};
};

}  // namespace sf::output
