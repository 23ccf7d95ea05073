// The window run's trace file. See trace_file.h.
#include "hosts/player/trace_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sf::player {

// Keeps one stdio stream open until finish() or destruction; a null file_ stands for both an empty
// path and a finished trace, and makes write() do nothing. Only finish() reports failures, since
// the destructor drops the result of its close.
TraceFile::TraceFile(const std::string& path) : path_(path) {
  if (path_.empty()) return;
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr)
    throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
}

TraceFile::~TraceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void TraceFile::write(uint32_t refresh_index, int64_t time_ns, const machine::ShowEvent& e) {
  if (file_ == nullptr) return;
  // Cleared so that an errno left by an earlier call is not reported as this write's reason.
  errno = 0;
  const std::string line = machine::TraceLine(refresh_index, time_ns, e);
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
}

std::string TraceFile::finish() {
  if (file_ != nullptr) {
    errno = 0;
    const bool failed = std::ferror(file_) != 0;
    // fclose comes first in the test, so the file is closed even when `failed` is already true.
    if ((std::fclose(file_) != 0 || failed) && error_.empty())
      error_ =
          "cannot write " + path_ + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    // Keeps the destructor from closing the stream twice.
    file_ = nullptr;
  }
  return error_;
}

}  // namespace sf::player
