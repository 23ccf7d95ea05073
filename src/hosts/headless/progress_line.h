// The progress line of a long headless export: on a terminal, one line on stderr that says how
// much of the show is done and how much is to do, how many times real time the run goes, and
// an estimate of the time left; rewritten in place a few times a second and cleared at the end.
//
// Thread rules: one thread (the show's) makes every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace sf::headless {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `out` (a terminal), every `interval` of wall time at most.
  explicit ProgressLine(std::FILE* out, Clock::duration interval = std::chrono::milliseconds(250));
  // Clears the line when it is still shown.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The show's clock is at `done_ns` of `end_ns` (unknown: nullopt). Writes the line at the
  // first call and then when `interval` has passed since the last.
  void update(int64_t done_ns, std::optional<int64_t> end_ns);
  // Removes the line, leaving the cursor where it started.
  void clear();

  // The text of the line for the given figures (`wall_s` > 0: seconds of wall time so far).
  static std::string text(int64_t done_ns, std::optional<int64_t> end_ns, double wall_s);

 private:
  std::FILE* out_;
  Clock::duration interval_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool shown_ = false;
};

}  // namespace sf::headless
