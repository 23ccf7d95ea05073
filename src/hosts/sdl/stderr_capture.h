// What libraries print on standard error while the window system is opened (libwayland's
// "XDG_RUNTIME_DIR is invalid", say), held back so that a failure is one line of ours that
// carries their reason, instead of their lines before ours.
//
// Thread rules: the main thread, while no other thread writes to standard error.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace sf::sdl {

class StderrCapture {
 public:
  // From here on, file descriptor 2 writes into an unlinked temporary file.
  StderrCapture() {
    std::fflush(stderr);
    const char* dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/starfold-stderr-XXXXXX";
    file_ = ::mkstemp(name.data());
    if (file_ < 0) return;
    ::unlink(name.c_str());
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(file_, STDERR_FILENO) < 0) restore();
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts standard error back and gives what was written meanwhile.
  std::string finish() {
    std::fflush(stderr);
    std::string text;
    if (file_ >= 0) {
      char buf[4096];
      ssize_t n;
      off_t at = 0;
      while (text.size() < 65536 && (n = ::pread(file_, buf, sizeof buf, at)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        at += n;
      }
    }
    restore();
    return text;
  }

  // The first line of `text` that says something, without a leading "error: ", or empty.
  static std::string reason(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
      if (line.rfind("error: ", 0) == 0) line.erase(0, 7);
      if (!line.empty()) return line;
      start = end + 1;
    }
    return {};
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    if (file_ >= 0) {
      ::close(file_);
      file_ = -1;
    }
  }

  int file_ = -1;   // the temporary file
  int saved_ = -1;  // the real standard error while captured
};

}  // namespace sf::sdl
