// The window's seek bar: a timeline of the pass under way along the bottom of the picture, with
// each stage as a chapter mark, the time shown and the pass's length; a click (or the end of a
// drag) on it seeks to the time under the pointer. Drawn by the host over the picture in the
// window's own resolution, never into video memory or any output.
//
// Where the chapters come from: the stages' begin times as the run reaches them. The show is
// deterministic, but its stage times, counted from the show's start, differ with the sound
// device chosen and with how long the setup screen was up (the intro ends at the same machine
// time whenever the setup screen was left), so no replay made before the choice could know
// them; the times the run itself went through are exact and cost nothing. A seek's replay goes
// through the same times again. The passes of --loop repeat the first one after their own setup
// screen, so once a pass has been seen whole its chapters and length stand for the later ones,
// before they are reached.
//
// No SDL here. Thread rules: one thread (the window's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/player/frame_exchange.h"

namespace sf::player {

struct Chapter {
  std::string name;
  int64_t begin_ns = 0;  // from the start of the pass's first stage after the setup screen
};

class SeekBar {
 public:
  // The setup screen's name (it opens every pass) and the stages after it, in order.
  SeekBar(std::string setup_stage, std::vector<std::string> stages);

  // The stage shown began at machine time `at_ns` (the same stage seen again is no news).
  void stageSeen(const std::string& stage, int64_t at_ns);
  // The machine time shown now.
  void setNow(int64_t now_ns) { now_ns_ = now_ns; }

  const std::vector<std::string>& stages() const { return stages_; }
  // Whether the pass's show has begun (there is a bar to show).
  bool active() const { return show_begin_ns_ >= 0; }
  // The chapters of this pass known so far (reached, or known from a whole pass before).
  const std::vector<Chapter>& chapters() const { return chapters_; }
  // The bar's span: the pass's length once a pass has been seen whole, else the time so far.
  int64_t span() const;
  // Time into the pass (from its show's start) of the picture shown.
  int64_t elapsed() const { return active() ? std::max<int64_t>(0, now_ns_ - show_begin_ns_) : 0; }

  // The bar laid out across `width` pixels at `scale` pixels a font dot: the track's ends.
  struct Geometry {
    int width = 0, height = 0;       // the image
    int track_x0 = 0, track_x1 = 0;  // the track, from x0 to x1 (exclusive)
    int scale = 1;
  };
  static Geometry layout(int width, int scale);
  // The time into the pass under pixel `x` of the bar.
  int64_t timeAt(const Geometry& g, int x) const;
  // The chapter (index) in which time `t` into the pass falls; -1 none.
  int chapterAt(int64_t t) const;
  // The seek to the time into the pass under pixel `x`: its start, at or before the first
  // stage's, is that stage's start.
  std::optional<SeekTo> seekAt(const Geometry& g, int x) const;
  // The seek to the start of stage `n` (from 1); nullopt when there is none.
  std::optional<SeekTo> seekToStage(int n) const;

 private:
  void newPass(int64_t at_ns);

  const std::string setup_stage_;
  const std::vector<std::string> stages_;
  std::string seen_stage_;
  int64_t seen_at_ns_ = -1;
  int64_t pass_begin_ns_ = -1;  // machine time the pass's setup screen began; -1 none yet
  int64_t show_begin_ns_ = -1;  // its first stage after the setup; -1 not yet
  int64_t now_ns_ = 0;
  std::vector<Chapter> chapters_;
  // A whole pass seen before: its chapters and length.
  std::vector<Chapter> whole_;
  int64_t whole_span_ = 0;
  bool reached_last_ = false;  // this pass has reached its last stage
};

// The bar as an image (0xAARRGGBB rows, straight alpha), to lay along the picture's bottom.
class SeekBarImage {
 public:
  // Draws `bar` across `width` pixels; `hover_x` the pointer's x over it (-1: not over it),
  // whose time and chapter name are shown. False when the image is the same as before.
  bool draw(const SeekBar& bar, int width, int scale, int hover_x);
  int width() const { return w_; }
  int height() const { return h_; }
  const uint32_t* pixels() const { return pixels_.data(); }
  // Its text: the time shown (or under the pointer) with the length, and the chapter's number
  // and name there.
  const std::string& timeText() const { return time_text_; }
  const std::string& chapterText() const { return chapter_text_; }

  static constexpr uint32_t kBox = 0xA0000000u;
  static constexpr uint32_t kTrack = 0xFF606060u;
  static constexpr uint32_t kPlayed = 0xFFE0E0E0u;
  static constexpr uint32_t kMark = 0xFFFFD040u;
  static constexpr uint32_t kInk = 0xFFFFFFFFu;

 private:
  void text(const std::string& s, int x, int y, int scale);
  std::vector<std::string> key_;  // what the image shows, to know when it changes
  std::string time_text_, chapter_text_;
  int w_ = 0, h_ = 0;
  std::vector<uint32_t> pixels_;
};

// "M:SS" for `ns`.
std::string ClockText(int64_t ns);

}  // namespace sf::player
