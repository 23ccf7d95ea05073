// The seek bar. See seek_bar.h.
#include "hosts/player/seek_bar.h"

#include <algorithm>
#include <cstdio>

#include "machine/bios_font.h"

namespace sf::player {

namespace {

// The bar's rows, in font dots: a line of text, then the track with the chapter marks across it.
constexpr int kHeightDots = 30;
// Text fills rows 3 to 18 (glyphs are 16 high), marks 19 to 28 and the track 22 to 25, so a mark
// stands out 3 dots above and below the track.
constexpr int kTextY = 3;
constexpr int kTrackY = 22, kTrackH = 4;
constexpr int kMarkY = 19, kMarkH = 10;
constexpr int kEndsDots = 4;  // from the image's ends to the track's

}  // namespace

// Rounds down to whole seconds and shows negative times as 0:00. Minutes run on past the hour: 125
// s gives "2:05", 3600 s gives "60:00".
std::string ClockText(int64_t ns) {
  const int64_t s = std::max<int64_t>(0, ns) / 1'000'000'000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                static_cast<long long>(s % 60));
  return buf;
}

SeekBar::SeekBar(std::string setup_stage, std::vector<std::string> stages)
    : setup_stage_(std::move(setup_stage)), stages_(std::move(stages)) {}

void SeekBar::newPass(int64_t at_ns) {
  // A pass that went through to its last stage is what the later passes repeat.
  if (reached_last_ && show_begin_ns_ >= 0 && at_ns > show_begin_ns_) {
    whole_ = chapters_;
    whole_span_ = at_ns - show_begin_ns_;
  }
  pass_begin_ns_ = at_ns;
  show_begin_ns_ = -1;
  reached_last_ = false;
  chapters_.clear();
}

void SeekBar::stageSeen(const std::string& stage, int64_t at_ns) {
  if (stage.empty() || (stage == seen_stage_ && at_ns == seen_at_ns_)) return;
  // A seek back to an earlier stage of this pass comes back to a begin already known.
  seen_stage_ = stage;
  seen_at_ns_ = at_ns;
  if (stage == setup_stage_) {
    // The setup screen at the known begin time is a return to this pass, whose chapters stay;
    // another time opens a new pass.
    if (at_ns != pass_begin_ns_) newPass(at_ns);
    return;
  }
  // The first stage after the setup sets the zero from which chapter times are counted. A begin
  // earlier than that zero moves it and starts the chapter list afresh.
  if (show_begin_ns_ < 0 || at_ns < show_begin_ns_) {
    if (pass_begin_ns_ < 0) pass_begin_ns_ = at_ns;  // a run without a setup screen
    show_begin_ns_ = at_ns;
    chapters_ = whole_;  // what a whole pass before knew, until this one's own begins come
  }
  const int64_t begin = at_ns - show_begin_ns_;
  auto same = [&](const Chapter& c) { return c.name == stage; };
  // Chapters are matched by name, so a begin taken over from an earlier pass is replaced by this
  // pass's own.
  if (auto it = std::find_if(chapters_.begin(), chapters_.end(), same); it != chapters_.end()) {
    it->begin_ns = begin;
  } else {
    chapters_.push_back(Chapter{stage, begin});
    // span() takes the last entry as the latest begin, and chapterAt() counts on this order as
    // well.
    std::sort(chapters_.begin(), chapters_.end(),
              [](const Chapter& a, const Chapter& b) { return a.begin_ns < b.begin_ns; });
  }
  if (!stages_.empty() && stage == stages_.back()) reached_last_ = true;
}

int64_t SeekBar::span() const {
  int64_t s = std::max(whole_span_, elapsed());
  if (!chapters_.empty()) s = std::max(s, chapters_.back().begin_ns);
  // At least one second, so that draw() can divide by the span even at the very start.
  return std::max<int64_t>(s, 1'000'000'000);
}

SeekBar::Geometry SeekBar::layout(int width, int scale) {
  Geometry g;
  g.scale = std::max(1, scale);
  g.width = std::max(0, width);
  g.height = kHeightDots * g.scale;
  g.track_x0 = std::min(g.width, kEndsDots * g.scale);
  // A bar too narrow for both ends gets an empty track, not a negative one. Width 800 at scale 2
  // gives a track from 8 to 792.
  g.track_x1 = std::max(g.track_x0, g.width - kEndsDots * g.scale);
  return g;
}

int64_t SeekBar::timeAt(const Geometry& g, int x) const {
  const int w = g.track_x1 - g.track_x0;
  if (w <= 0) return 0;
  // Pixels beside the track count as its nearer end. On a track from 8 to 792 with a span of 196
  // s, x 400 is 392 of 784 pixels, which is 98 s.
  const int at = std::clamp(x - g.track_x0, 0, w);
  return span() * at / w;
}

// The last chapter begun by `t` wins, also among equal begins.
int SeekBar::chapterAt(int64_t t) const {
  int found = -1;
  for (size_t i = 0; i < chapters_.size(); ++i)
    if (chapters_[i].begin_ns <= t) found = static_cast<int>(i);
  return found;
}

std::optional<SeekTo> SeekBar::seekAt(const Geometry& g, int x) const {
  if (!active()) return std::nullopt;
  const int64_t t = timeAt(g, x);
  // The track's left end seeks by stage number, not by time. A stage of 0 in SeekTo goes with a
  // machine time, so the pass's zero is added back below.
  if (t <= 0) return seekToStage(1);
  return SeekTo{0, show_begin_ns_ + t};
}

std::optional<SeekTo> SeekBar::seekToStage(int n) const {
  if (!active() || n < 1 || n > static_cast<int>(stages_.size())) return std::nullopt;
  return SeekTo{n, 0};
}

void SeekBarImage::text(const std::string& s, int x, int y, int scale) {
  for (size_t ci = 0; ci < s.size(); ++ci) {
    // The cast keeps bytes above 127 from indexing backwards where char is signed.
    const uint8_t* glyph = machine::kBiosFont8x16 + static_cast<uint8_t>(s[ci]) * 16;
    const int x0 = x + static_cast<int>(ci) * 8 * scale;
    for (int gy = 0; gy < 16; ++gy)
      for (int gx = 0; gx < 8; ++gx) {
        if ((glyph[gy] & (0x80 >> gx)) == 0) continue;
        const int px = x0 + gx * scale;
        // Dots that would cross the left or right edge are dropped whole. Rows are not checked, so
        // the caller must keep `y` plus 16 * scale within the image.
        if (px < 0 || px + scale > w_) continue;
        for (int dy = 0; dy < scale; ++dy)
          std::fill_n(pixels_.data() + static_cast<size_t>(y + gy * scale + dy) * w_ + px, scale,
                      kInk);
      }
  }
}

bool SeekBarImage::draw(const SeekBar& bar, int width, int scale, int hover_x) {
  const SeekBar::Geometry g = SeekBar::layout(width, scale);
  const int track_w = g.track_x1 - g.track_x0;
  const int64_t span = bar.span();
  auto xOf = [&](int64_t t) {
    return g.track_x0 + static_cast<int>(std::clamp<int64_t>(t, 0, span) * track_w / span);
  };
  // The left: the time shown (or under the pointer) and the length; the right: the chapter.
  const bool hover = hover_x >= 0;
  const int64_t t = hover ? bar.timeAt(g, hover_x) : bar.elapsed();
  const int chapter = bar.chapterAt(t);
  const std::string left = ClockText(t) + " / " + ClockText(span);
  const std::string right = chapter < 0
                                ? std::string()
                                : std::to_string(chapter + 1) + " " + bar.chapters()[chapter].name;
  // The key holds pixel positions and texts, not raw times, so a moment that changes nothing
  // visible costs no redraw. Whatever else the image comes to show must go in here too.
  std::vector<std::string> key = {std::to_string(g.width), std::to_string(g.scale),
                                  std::to_string(xOf(bar.elapsed())), left, right};
  for (const Chapter& c : bar.chapters()) key.push_back(std::to_string(xOf(c.begin_ns)));
  if (key == key_ && !pixels_.empty()) return false;
  key_ = std::move(key);
  time_text_ = left;
  chapter_text_ = right;
  w_ = g.width;
  h_ = g.height;
  pixels_.assign(static_cast<size_t>(w_) * h_, kBox);
  auto fill = [&](int x0, int y0, int w, int h, uint32_t colour) {
    x0 = std::clamp(x0, 0, w_);
    w = std::clamp(w, 0, w_ - x0);
    for (int y = y0; y < y0 + h && y < h_; ++y)
      std::fill_n(pixels_.data() + static_cast<size_t>(y) * w_ + x0, w, colour);
  };
  const int s = g.scale;
  fill(g.track_x0, kTrackY * s, track_w, kTrackH * s, kTrack);
  // The played part follows the picture shown even while the text follows the pointer. Later fills
  // cover earlier ones, so the marks stay visible over it.
  fill(g.track_x0, kTrackY * s, xOf(bar.elapsed()) - g.track_x0, kTrackH * s, kPlayed);
  for (const Chapter& c : bar.chapters()) fill(xOf(c.begin_ns), kMarkY * s, s, kMarkH * s, kMark);
  text(left, g.track_x0, kTextY * s, s);
  // Set flush right, 8 dots a character; a name too long for the image loses its beginning.
  text(right, g.track_x1 - static_cast<int>(right.size()) * 8 * s, kTextY * s, s);
  return true;
}

}  // namespace sf::player
