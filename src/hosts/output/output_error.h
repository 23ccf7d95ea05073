// The one failure of the output files: a file or folder that cannot be created or written, or
// an encoder that fails. Its text is the run's one line on stderr.
//
// Thread rules: thrown on the show's thread only.
#pragma once

#include <stdexcept>

namespace sf::output {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sf::output
