// The progress line. See progress_line.h.
#include "hosts/headless/progress_line.h"

#include <algorithm>
#include <cmath>

namespace sf::headless {

namespace {

// "42 s", "3 min 05 s", "1 h 02 min".
std::string duration(double s) {
  char buf[32];
  // Rounding comes before the unit is chosen, so 59.6 becomes 60 and prints as "1 min 00 s", not
  // "60 s".
  const long whole = std::max(0L, std::lround(s));
  if (whole < 60) {
    std::snprintf(buf, sizeof buf, "%ld s", whole);
  } else if (whole < 3600) {
    std::snprintf(buf, sizeof buf, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    // 3725 s gives 62 whole minutes, so "1 h 02 min"; the seconds are dropped.
    std::snprintf(buf, sizeof buf, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
  }
  return buf;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, Clock::duration interval)
    : out_(out), interval_(interval), start_(Clock::now()) {}

ProgressLine::~ProgressLine() { clear(); }

std::string ProgressLine::text(int64_t done_ns, std::optional<int64_t> end_ns, double wall_s) {
  char buf[160];
  const double done = static_cast<double>(done_ns) / 1e9;
  std::string line;
  if (end_ns) {
    std::snprintf(buf, sizeof buf, "%.1f s of %.1f s of the show", done,
                  static_cast<double>(*end_ns) / 1e9);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f s of the show", done);
  }
  line = buf;
  // The guard avoids dividing by zero. With 30 s of a 90 s show done in 10 s, the rate is 3.0 and
  // (90 - 30) / 3 gives "20 s left".
  if (wall_s > 0 && done > 0) {
    const double rate = done / wall_s;
    std::snprintf(buf, sizeof buf, ", %.1fx real time", rate);
    line += buf;
    if (end_ns) line += ", " + duration(std::max(0.0, (*end_ns / 1e9 - done) / rate)) + " left";
  }
  return line;
}

void ProgressLine::update(int64_t done_ns, std::optional<int64_t> end_ns) {
  const Clock::time_point now = Clock::now();
  // After clear() shown_ is false, so the next update writes at once whatever the interval.
  if (shown_ && now - last_ < interval_) return;
  last_ = now;
  shown_ = true;
  const double wall_s = std::chrono::duration<double>(now - start_).count();
  // Back to the start of the line, the text, and the rest of the old line erased.
  std::fprintf(out_, "\r%s\033[K", text(done_ns, end_ns, wall_s).c_str());
  std::fflush(out_);
}

void ProgressLine::clear() {
  // Nothing is written when no line is shown, so repeated calls do not disturb other output.
  if (!shown_) return;
  shown_ = false;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
}

}  // namespace sf::headless
