// Ways out of the program that travel as exceptions up to main.
//
// A run-time error ends the program with its number as exit code and one line on stderr,
// "Runtime error <code>: <what failed>". ProgramExit is an orderly end (the normal end of the
// show, the break key, a headless run limit): the code is the exit code and nothing more is
// printed. Both unwind through the show's code, so main can put the display back first.
#pragma once

#include <stdexcept>
#include <string>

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

class ProgramExit {
 public:
  explicit ProgramExit(int code) : code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace sf
