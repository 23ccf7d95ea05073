// The run trace of a window run: one line per show event (machine/show_event.h spells it), each
// written out at once, so the trace can be followed while the show runs. A failed write is kept
// for the end of the run rather than breaking the show.
//
// Thread rules: one thread (the show's) makes every call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/show_event.h"

namespace sf::player {

class TraceFile {
 public:
  // Nothing is written with an empty path. Throws std::runtime_error when the file cannot be
  // created.
  explicit TraceFile(const std::string& path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void write(uint32_t refresh_index, int64_t time_ns, const machine::ShowEvent& e);
  // Closes the file; the first write failure, "" when none.
  std::string finish();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;  // open trace file, or none
  std::string error_;          // first failed write
};

}  // namespace sf::player
