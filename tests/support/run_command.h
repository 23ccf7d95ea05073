// Runs a command line through the shell, as a user would, and gives back its exit code and
// what it wrote to stderr: for the tests that hold the built program's errors to one line.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace sf::testing {

struct CommandOutcome {
  int code = -1;    // the exit status; -1 if the command did not exit normally
  std::string err;  // its standard error
};

// Runs `command` with its stderr sent to the file `err_path` (the command must not redirect it
// itself) and reads that file back.
inline CommandOutcome RunCommand(const std::string& command, const std::string& err_path) {
  CommandOutcome o;
  const int status = std::system((command + " 2>'" + err_path + "'").c_str());
  if (status != -1 && WIFEXITED(status)) o.code = WEXITSTATUS(status);
  std::ifstream in(err_path);
  std::stringstream text;
  text << in.rdbuf();
  o.err = text.str();
  return o;
}

}  // namespace sf::testing
