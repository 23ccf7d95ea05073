// Where the program's file names land on the host. The show opens its archive by the name it
// always uses ("starfold.dat", in the current directory); the command line may point that
// name at another file (--data, or the copy beside the executable).
//
// Thread rules: set once by the program's entry before the show starts.
#pragma once

#include <string>

namespace sf::machine {

// The name the show opens its archive by.
inline constexpr const char* kDataFileName = "starfold.dat";

// The host path the archive name stands for; empty: the name itself.
inline std::string& dataFileOverride() {
  static std::string path;
  return path;
}

// The host path to open for a file name of the program.
inline std::string hostPath(const std::string& name) {
  if (name == kDataFileName && !dataFileOverride().empty()) return dataFileOverride();
  return name;
}

}  // namespace sf::machine
