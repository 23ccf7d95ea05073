// The run's output files checked before the run, and broken pipes. See run_files.h.
#include "app/run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sf::app {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the pipe `st` is one of this process's own open descriptors.
bool heldPipe(const struct stat& st) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  bool held = false;
  while (const dirent* e = readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    struct stat fst {};
    if (end == e->d_name || *end != 0 || fd == dirfd(fds)) continue;
    if (fstat(static_cast<int>(fd), &fst) == 0 && sameFile(fst, st)) held = true;
  }
  closedir(fds);
  return held;
}

// Why `path` cannot be written to as an output that exists; empty when it can.
std::string unusable(const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return path + " is a directory";
  if (S_ISFIFO(st.st_mode)) {
    if (!heldPipe(st)) return path + " is a FIFO; outputs are files or devices";
    // Ours (standard output, say): usable while its reader is there. Opening it without
    // blocking fails with ENXIO when no one reads; our descriptor keeps it open either way.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return path + " is a pipe that nobody reads";
    ::close(fd);
    return {};
  }
  return path + " is not a file";
}

}  // namespace

std::string CheckOutputs(const std::string& data, const std::vector<NamedOutput>& outputs) {
  struct stat data_st {};
  const bool have_data = !data.empty() && ::stat(data.c_str(), &data_st) == 0;
  std::vector<std::pair<const NamedOutput*, struct stat>> seen;
  std::vector<std::pair<const NamedOutput*, std::filesystem::path>> to_make;
  for (const NamedOutput& out : outputs) {
    if (out.second.empty()) continue;
    struct stat st {};
    if (::stat(out.second.c_str(), &st) != 0) {
      // Not there yet: it will be made, by one output only.
      std::error_code ec;
      const std::filesystem::path where = std::filesystem::weakly_canonical(out.second, ec);
      for (const auto& [other, other_where] : to_make)
        if (!ec && where == other_where)
          return out.first + " and " + other->first + " name the same file " + out.second;
      if (!ec) to_make.emplace_back(&out, where);
      continue;
    }
    if (const std::string why = unusable(out.second, st); !why.empty())
      return out.first + ": " + why;
    if (S_ISCHR(st.st_mode)) continue;  // /dev/null may serve every output at once
    if (have_data && sameFile(st, data_st))
      return out.first + ": " + out.second + " is the data file" +
             (data == out.second ? std::string() : " " + data) + "; writing it would destroy it";
    for (const auto& [other, other_st] : seen)
      if (sameFile(st, other_st))
        return out.first + " and " + other->first + " name the same file " + out.second;
    seen.emplace_back(&out, st);
  }
  return {};
}

namespace {

namespace fs = std::filesystem;

// The folder `path` is in, as the file system has it (for comparing two names of it).
fs::path folderOf(const std::string& path) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  const fs::path where = fs::weakly_canonical(parent.empty() ? fs::path(".") : parent, ec);
  return ec ? parent : where;
}

// DIR/frame_NNNNNN.png (six digits or more) or a frame's temporary (".frame_….part").
bool isFrameName(const std::string& name) {
  if (name.rfind(".frame_", 0) == 0 && name.size() > 5 && name.ends_with(".part")) return true;
  if (name.rfind("frame_", 0) != 0 || !name.ends_with(".png")) return false;
  const std::string digits = name.substr(6, name.size() - 10);
  return digits.size() >= 6 && digits.find_first_not_of("0123456789") == std::string::npos;
}

// A temporary of the capture named `capture` (its file name): "FILE.…-part.…", hidden or not.
bool isCaptureTemporary(const std::string& name, const std::string& capture) {
  const std::string bare = !name.empty() && name[0] == '.' ? name.substr(1) : name;
  return bare.size() > capture.size() && bare.rfind(capture + ".", 0) == 0 &&
         bare.find("-part.", capture.size()) != std::string::npos;
}

}  // namespace

std::string CheckOutputNames(const std::string& frames_dir, const std::string& capture,
                             const std::vector<NamedOutput>& outputs) {
  // The folder as a file in it sees it, whatever the spelling ("frd", "./frd/").
  const fs::path frames = frames_dir.empty() ? fs::path() : folderOf(frames_dir + "/f");
  for (const NamedOutput& out : outputs) {
    if (out.second.empty()) continue;
    const std::string name = fs::path(out.second).filename().string();
    if (!frames_dir.empty() && isFrameName(name) && folderOf(out.second) == frames)
      return out.first + " " + out.second + " is a name --frames " + frames_dir + " writes";
    if (!capture.empty() && out.second != capture &&
        isCaptureTemporary(name, fs::path(capture).filename().string()) &&
        folderOf(out.second) == folderOf(capture))
      return out.first + " " + out.second + " is named like a temporary of --capture " + capture;
  }
  return {};
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool StdoutReaderGone() {
  std::fflush(stdout);
  if (!std::ferror(stdout)) return false;
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  // A pipe's write end polls as an error once its read end is closed.
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

}  // namespace sf::app
