// The music rendered ahead. See render_ahead.h for the model and the thread rules.
#include "music/render_ahead.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "music/kit_mixer.h"

namespace sf::music {

namespace {

// The timeline's reads: shorter than any row (a row is at least one tick, 216 frames at
// 22,050 Hz and 255 BPM), so one read holds at most one change of position.
constexpr size_t kScoutPiece = 128;
// Frames read one at a time either side of the frame where the next row is due.
constexpr int64_t kDueWindow = 32;
// The resolver's reads while it catches up with the scout.
constexpr size_t kCatchUpPiece = 4096;
// The sample thread is woken when this many seconds of pieces wait (or for a drain): a wake
// for every small piece would cost the show more than the rendering saves.
constexpr int64_t kSampleWakeDivisor = 4;  // a quarter of a second
}  // namespace

RenderAhead::RenderAhead(std::unique_ptr<ModuleRenderer> module, MakeRenderer make, Format format)
    : format_(format),
      channels_(static_cast<size_t>(format.channels)),
      position_(module->position()),
      make_(std::move(make)),
      module_(std::move(module)) {
  scout_ = make_();
  changes_.push_back({0, position_});
  timeline_thread_ = std::thread([this] { timelineLoop(); });
  try {
    sample_thread_ = std::thread([this] { sampleLoop(); });
  } catch (...) {
    stopThreads();  // a thread left running would end the program with the members
    throw;
  }
}

RenderAhead::~RenderAhead() { stopThreads(); }

void RenderAhead::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(timeline_mutex_);
    timeline_stop_ = true;
  }
  timeline_cv_.notify_all();
  {
    std::lock_guard<std::mutex> lock(sample_mutex_);
    sample_stop_ = true;
  }
  sample_cv_.notify_all();
  if (timeline_thread_.joinable()) timeline_thread_.join();
  if (sample_thread_.joinable()) sample_thread_.join();
}

std::unique_ptr<ModuleRenderer> RenderAhead::finish() {
  stopThreads();
  return std::move(module_);
}

// --- The show's side -------------------------------------------------------------------------

RenderAhead::Reached RenderAhead::queuePiece(size_t frames) {
  const bool music = playing_;
  if (music) {
    song_frames_ += static_cast<int64_t>(frames);
    const Reached r = timelineAt(song_frames_);
    playing_ = r.playing;
    position_ = r.position;
  }
  const size_t rate = static_cast<size_t>(format_.rate);
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(sample_mutex_);
    if (backlog_frames_ >= static_cast<size_t>(kSampleBacklogSeconds) * rate) {
      show_waits_samples_ = true;
      sample_cv_.notify_all();
      show_samples_cv_.wait(lock, [&] {
        return backlog_frames_ < static_cast<size_t>(kSampleBacklogSeconds) * rate / 2 ||
               sample_stop_;
      });
      show_waits_samples_ = false;
    }
    Piece piece;
    piece.frames = frames;
    piece.music = music;
    queued_.push_back(std::move(piece));
    backlog_frames_ += frames;
    wake = sample_idle_ && backlog_frames_ >= rate / kSampleWakeDivisor;
  }
  if (wake) sample_cv_.notify_all();
  return {position_, playing_};
}

RenderAhead::Reached RenderAhead::timelineAt(int64_t frame) {
  std::unique_lock<std::mutex> lock(timeline_mutex_);
  if (frame > wanted_frames_) {
    wanted_frames_ = frame;
    // The idle timeline goes on once the show has used half its lead.
    if (timeline_idle_ && known_frames_ < wanted_frames_ + timelineLead() / 2)
      timeline_cv_.notify_all();
  }
  if (known_frames_ < frame && end_frame_ < 0) {
    show_waits_timeline_ = true;
    timeline_cv_.notify_all();
    show_timeline_cv_.wait(lock, [&] { return known_frames_ >= frame || end_frame_ >= 0; });
    show_waits_timeline_ = false;
  }
  // Like the kit's mixer: a read that the song's end cuts short leaves the position where the
  // song ended, and the music stops there.
  Reached r;
  r.playing = end_frame_ < 0 || end_frame_ >= frame;
  const int64_t at = r.playing ? frame : end_frame_;
  while (change_cursor_ + 1 < changes_.size() && changes_[change_cursor_ + 1].frame <= at)
    ++change_cursor_;
  r.position = changes_[change_cursor_].position;
  // The changes passed are never asked for again.
  if (change_cursor_ >= 1024) {
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<ptrdiff_t>(change_cursor_));
    change_cursor_ = 0;
  }
  return r;
}

void RenderAhead::takeRendered(const std::function<void(const int16_t*, size_t)>& out) {
  for (;;) {
    Piece piece;
    {
      std::lock_guard<std::mutex> lock(sample_mutex_);
      if (rendered_.empty()) return;
      piece = std::move(rendered_.front());
      rendered_.pop_front();
    }
    out(piece.samples.data(), piece.frames);
    std::lock_guard<std::mutex> lock(sample_mutex_);
    spare_.push_back(std::move(piece.samples));
  }
}

void RenderAhead::drain(const std::function<void(const int16_t*, size_t)>& out) {
  for (;;) {
    takeRendered(out);
    std::unique_lock<std::mutex> lock(sample_mutex_);
    show_waits_samples_ = flush_ = true;
    sample_cv_.notify_all();
    show_samples_cv_.wait(lock, [&] {
      return !rendered_.empty() || (queued_.empty() && !rendering_) || sample_stop_;
    });
    show_waits_samples_ = flush_ = false;
    if (rendered_.empty()) return;
  }
}

// --- The sample thread -----------------------------------------------------------------------

void RenderAhead::sampleLoop() {
  for (;;) {
    Piece piece;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(sample_mutex_);
      // Once woken, the thread renders what is queued, then waits for the next batch.
      if (queued_.empty()) {
        sample_idle_ = true;
        sample_cv_.wait(lock, [&] {
          return sample_stop_ ||
                 (!queued_.empty() &&
                  (flush_ || backlog_frames_ >= static_cast<size_t>(format_.rate) /
                                                    static_cast<size_t>(kSampleWakeDivisor)));
        });
        sample_idle_ = false;
      }
      if (sample_stop_) return;
      piece = std::move(queued_.front());
      queued_.pop_front();
      rendering_ = true;
      failed = module_failed_;
      if (!spare_.empty()) {
        piece.samples = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    piece.samples.resize(piece.frames * channels_);
    size_t got = 0;
    bool failed_now = false;
    if (piece.music && !failed) {
      // The same call the kit's mixer makes for the piece, on the same renderer.
      try {
        got = module_->read(format_.rate, format_.channels, piece.frames, piece.samples.data());
      } catch (const std::exception&) {
        got = 0;
        failed_now = true;
      }
    }
    std::fill(piece.samples.begin() + static_cast<ptrdiff_t>(got * channels_), piece.samples.end(),
              int16_t{0});
    if (format_.bits == 8) QuantiseTo8Bits(piece.samples.data(), got * channels_);
    {
      std::lock_guard<std::mutex> lock(sample_mutex_);
      rendering_ = false;
      backlog_frames_ -= piece.frames;
      if (failed_now) module_failed_ = true;
      rendered_.push_back(std::move(piece));
      if (show_waits_samples_) show_samples_cv_.notify_all();
    }
  }
}

// --- The timeline thread ---------------------------------------------------------------------

void RenderAhead::timelineLoop() {
  const int64_t lead = timelineLead();
  std::vector<int16_t> piece(kScoutPiece);
  std::vector<int16_t> catch_up;
  int64_t frame = 0;  // frames the scout has read
  Position last = scout_->position();
  int64_t last_change = -1;       // the frame of the last change seen, or -1
  int64_t row_frames = 0;         // frames between the last two changes, or 0
  int64_t resolver_frame = 0;     // frames the resolver has read
  Position resolver_last = last;  // its position there

  // Replays (from, from + n] frame by frame on the resolver and notes every change in it.
  auto resolve = [&](int64_t from, int64_t n, std::vector<Change>& found) -> bool {
    try {
      if (resolver_ == nullptr) resolver_ = make_();
      catch_up.resize(kCatchUpPiece);
      while (resolver_frame < from) {
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(from - resolver_frame, kCatchUpPiece));
        if (resolver_->read(format_.rate, 1, want, catch_up.data()) != want) return false;
        resolver_frame += static_cast<int64_t>(want);
      }
      resolver_last = resolver_->position();
      for (int64_t i = 0; i < n; ++i) {
        if (resolver_->read(format_.rate, 1, 1, catch_up.data()) != 1) return false;
        ++resolver_frame;
        const Position p = resolver_->position();
        if (!(p == resolver_last)) found.push_back({resolver_frame, p});
        resolver_last = p;
      }
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(timeline_mutex_);
      if (frame >= wanted_frames_ + lead) {
        timeline_idle_ = true;
        timeline_cv_.wait(lock,
                          [&] { return frame < wanted_frames_ + lead / 2 || timeline_stop_; });
        timeline_idle_ = false;
      }
      if (timeline_stop_) return;
    }
    // Where the next row is due: one row's length after the last change.
    size_t n = 1;
    if (row_frames > 0) {
      const int64_t due = last_change + row_frames;
      if (frame + 1 < due - kDueWindow)
        n = static_cast<size_t>(std::min<int64_t>(due - kDueWindow - 1 - frame, kScoutPiece));
      else if (frame >= due + kDueWindow)
        n = kScoutPiece;  // a longer row: read on in pieces
    }
    size_t got = 0;
    bool ended = false;
    Position p = last;
    try {
      got = scout_->read(format_.rate, 1, n, piece.data());
      p = scout_->position();
    } catch (const std::exception&) {
      got = 0;
    }
    if (got < n) ended = true;

    std::vector<Change> found;
    if (!(p == last)) {
      if (got == 1 || !resolve(frame, static_cast<int64_t>(got), found) || found.empty())
        found = {{frame + static_cast<int64_t>(got), p}};
    }
    for (const Change& c : found) {
      if (last_change >= 0) row_frames = c.frame - last_change;
      last_change = c.frame;
    }
    frame += static_cast<int64_t>(got);
    last = p;
    {
      std::lock_guard<std::mutex> lock(timeline_mutex_);
      changes_.insert(changes_.end(), found.begin(), found.end());
      known_frames_ = frame;
      if (ended) end_frame_ = frame;
      if (show_waits_timeline_) show_timeline_cv_.notify_all();
    }
    if (ended) return;
  }
}

}  // namespace sf::music
