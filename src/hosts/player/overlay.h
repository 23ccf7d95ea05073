// The player's information overlay: lines of text (stage, show time, music position, frames
// presented per second, volume) drawn by the host over the picture in the window's own
// resolution, never into video memory. Here the text becomes an image: the machine's 8 x 16
// character font, each dot `scale` window pixels square, white on a translucent black box; the
// window lays it over the picture.
//
// No SDL here. Thread rules: an OverlayImage is used by one thread (the window's).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sf::player {

// What the overlay tells, gathered by the window loop.
struct OverlayInfo {
  std::string stage;         // empty before the first stage
  int64_t show_time_ns = 0;  // machine time of the picture shown
  bool music = false;        // a position is known
  int order = 0, row = 0;
  int fps = 0;       // pictures presented in the last second
  int volume = 100;  // percent
  bool muted = false;
  bool paused = false;
  bool seeking = false;
};

// The lines for `info`.
std::vector<std::string> OverlayLines(const OverlayInfo& info);

// The music position the overlay shows: the kit's, except during a seek, whose replay runs the
// music through the part skipped: then the position from before the seek stays, as the picture
// and its time do.
class OverlayMusic {
 public:
  // Fills `info`'s music from `position` (the kit's), or from the last one while `seeking`.
  template <class Position>
  void fill(OverlayInfo& info, bool seeking, const Position& position) {
    if (!seeking) known_ = position(order_, row_);
    info.music = known_;
    info.order = order_;
    info.row = row_;
  }

 private:
  bool known_ = false;
  int order_ = 0, row_ = 0;
};

// Pictures presented per second, from the times (ns, oldest first) of those presented in the
// last second: the intervals between them, so that the presents at both ends of the second
// are not counted as one more.
int PresentRate(const std::deque<int64_t>& times_ns);

// How long a note (a key's effect: "paused", "volume 70 %", ...) stays over the picture. It
// shows whether the overlay is on or not, and like the overlay only in the window.
constexpr int64_t kNoteShownNs = 1'500'000'000;

// The window's title: `name`, the stage running (none before the first) and whether the
// player is paused.
std::string WindowTitle(const std::string& name, const std::string& stage, bool paused);

class OverlayImage {
 public:
  // Draws `lines`; returns false when the image is the same as before (nothing to upload).
  bool draw(const std::vector<std::string>& lines, int scale);
  int width() const { return w_; }
  int height() const { return h_; }
  // 0xAARRGGBB rows of width() words, premultiplied by nothing (straight alpha).
  const uint32_t* pixels() const { return pixels_.data(); }

  static constexpr uint32_t kInk = 0xFFFFFFFFu;
  static constexpr uint32_t kBox = 0xA0000000u;
  static constexpr int kPadding = 4;  // font dots around the text

 private:
  std::vector<std::string> lines_;
  int scale_ = 0;
  int w_ = 0, h_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace sf::player
