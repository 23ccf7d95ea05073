// Ways out of the program that travel as exceptions up to main.
//
// A run-time error ends the program with its number as exit code and one line on stderr,
// "Runtime error <code>: <what failed>". ProgramExit is an orderly end (the normal end of the
// show, the break key, a headless run limit): the code is the exit code and nothing more is
// printed. Both unwind through the show's code, so main can put the display back first.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "machine/exit_codes.h"  // the run-time error numbers

namespace sf {

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }
  // The one line written to stderr.
  std::string line() const { return "Runtime error " + std::to_string(code_) + ": " + what(); }

 private:
  int code_;
};

// Text from outside data (an entry name, a file's bytes) as a message quotes it: control bytes,
// DEL and '\' escaped as \xNN and \\, so it can neither break the message's one line nor
// steer the terminal.
inline std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// printable(text) in double quotes: how a message names an entry.
inline std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += printable(text);
  out += '"';
  return out;
}

class ProgramExit {
 public:
  explicit ProgramExit(int code) : code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace sf
