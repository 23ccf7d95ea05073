// The ffmpeg processes of the capture. See ffmpeg_process.h.
#include "hosts/output/ffmpeg_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hosts/output/output_error.h"

// Starts ffmpeg as a child process, waits for it and turns the way it ended into text for
// messages. The pid from SpawnFfmpeg goes to WaitForProcess, whose status ProcessSucceeded and
// ProcessStatusText then read, with -1 standing for no status. RequireFfmpeg takes that whole path
// with a version query. The descriptor from OpenFfmpegLog can serve as the child's standard error
// and is read back by LastLogLine.
extern char** environ;

namespace sf::output {

const std::vector<std::string>& FfmpegQuietArgs() {
  static const std::vector<std::string> kQuiet = {"ffmpeg",    "-hide_banner", "-nostdin",
                                                  "-loglevel", "error",        "-y"};
  return kQuiet;
}

int SpawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, bool quiet, pid_t& pid,
                int log_fd) {
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn
  // returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet || log_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the child would inherit what
  // SigpipeIgnored sets.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group: a Ctrl-C at the terminal is this program's to handle (it ends the
  // capture in order), not a signal that kills the encoder under it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int WaitForProcess(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // EINTR means that a signal handler cut the wait short while the child may still run, so the
    // wait starts again.
    if (errno != EINTR) return -1;
  }
  return status;
}

bool ProcessSucceeded(int status) {
  // -1 is no wait status, so it is ruled out before the macros take it apart.
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ProcessStatusText(int status) {
  if (status >= 0 && WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (status >= 0 && WIFSIGNALED(status))
    return "ended by signal " + std::to_string(WTERMSIG(status));
  return "no exit status";
}

std::string FfmpegNotStarted(int error) {
  if (error == ENOENT) return "ffmpeg is not installed (needed for --capture)";
  return std::string("cannot start ffmpeg: ") + std::strerror(error);
}

void RequireFfmpeg() {
  pid_t pid = -1;
  const int rc = SpawnFfmpeg({"ffmpeg", "-version"}, -1, true, pid);
  if (rc != 0) throw OutputError(FfmpegNotStarted(rc));
  const int status = WaitForProcess(pid);
  if (!ProcessSucceeded(status))
    throw OutputError("ffmpeg does not run (" + ProcessStatusText(status) + ")");
}

int OpenFfmpegLog() {
  const char* dir = std::getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/starfold-ffmpeg-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  // mkostemp has put the real name into the string; once unlinked, the file lives until its last
  // descriptor closes.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

std::string LastLogLine(int fd) {
  if (fd < 0) return {};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  // Reads the last 4096 bytes at most: a log of 10000 bytes is read from 5904, and a longer last
  // line loses its beginning.
  const off_t from = std::max<off_t>(0, end - 4096);
  std::string text(static_cast<size_t>(end - from), '\0');
  if (end <= 0 || ::pread(fd, text.data(), text.size(), from) != static_cast<ssize_t>(text.size()))
    return {};
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const size_t start = text.find_last_of("\r\n");
  std::string line = start == std::string::npos ? text : text.substr(start + 1);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return line;
}

std::string FfmpegFileArg(const std::string& path) { return "file:" + path; }

void WidenPipe(int fd) {
  // Tries 1 MiB, then half of it each time down to 64 KiB, and stops at the first size the system
  // grants; if it refuses them all, the pipe stays as it was.
  for (int size = 1 << 20; size >= 1 << 16; size >>= 1)
    if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

SigpipeIgnored::SigpipeIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Saves the former disposition for the destructor, so nested objects must end in reverse order.
  sigaction(SIGPIPE, &ignore, &old_);
}

SigpipeIgnored::~SigpipeIgnored() { sigaction(SIGPIPE, &old_, nullptr); }

}  // namespace sf::output
