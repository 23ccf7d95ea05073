// The music rendered ahead into memory. See music_cache.h for the model and the thread rules.
#include "music/music_cache.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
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

}  // namespace

MusicCache::MusicCache(MakeRenderer make, Format format)
    : format_(format), channels_(static_cast<size_t>(format.channels)), make_(std::move(make)) {
  module_ = make_(format_.interpolation);
  scout_ = make_(1);
  changes_.push_back({0, scout_->position()});
  timeline_thread_ = std::thread([this] { timelineLoop(); });
  try {
    block_thread_ = std::thread([this] { blockLoop(); });
  } catch (...) {
    stopThreads();  // a thread left running would end the program with the members
    throw;
  }
}

MusicCache::~MusicCache() { stopThreads(); }

void MusicCache::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(timeline_mutex_);
    std::lock_guard<std::mutex> blocks(blocks_mutex_);
    stop_ = true;
  }
  timeline_cv_.notify_all();
  blocks_cv_.notify_all();
  if (timeline_thread_.joinable()) timeline_thread_.join();
  if (block_thread_.joinable()) block_thread_.join();
}

bool MusicCache::mayGoOn(int64_t frame) const {
  if (!settled()) return frame < wanted_.load() + leadFrames();
  return frame < aheadFrames() || frame < wanted_.load() + leadFrames();
}

void MusicCache::want(int64_t frame) {
  int64_t was = wanted_.load();
  while (frame > was && !wanted_.compare_exchange_weak(was, frame)) {
  }
  if (frame <= was) return;
  // A thread that waits far enough ahead goes on once the callers have used half its lead.
  const int64_t wake_from = frame + leadFrames() / 2;
  {
    std::lock_guard<std::mutex> lock(timeline_mutex_);
    if (timeline_waits_ && known_frames_ < wake_from) timeline_cv_.notify_all();
  }
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  if (blocks_wait_ && made_frames_ < wake_from) blocks_cv_.notify_all();
}

// --- The callers' side -----------------------------------------------------------------------

MusicCache::Reached MusicCache::at(int64_t frames) {
  want(frames);
  std::unique_lock<std::mutex> lock(timeline_mutex_);
  if (known_frames_ < frames && end_frame_ < 0) {
    timeline_asked_ = true;
    timeline_cv_.notify_all();
    timeline_cv_.wait(lock, [&] { return known_frames_ >= frames || end_frame_ >= 0 || stop_; });
    timeline_asked_ = false;
  }
  // Like the kit's mixer: a read that the song's end cuts short leaves the position where the
  // song ended, and the music stops there.
  Reached r;
  r.playing = end_frame_ < 0 || end_frame_ >= frames;
  const int64_t at = r.playing ? frames : end_frame_;
  const auto after = std::upper_bound(changes_.begin(), changes_.end(), at,
                                      [](int64_t f, const Change& c) { return f < c.frame; });
  r.position = std::prev(after)->position;
  return r;
}

int64_t MusicCache::copyMadeLocked(int64_t from, size_t frames, int16_t* out) {
  const int64_t to = from + static_cast<int64_t>(frames);
  int64_t f = from;
  while (f < to) {
    if (samples_end_ >= 0 && f >= samples_end_) {
      std::memset(out + static_cast<size_t>(f - from) * channels_, 0,
                  static_cast<size_t>(to - f) * channels_ * sizeof(int16_t));
      return to;
    }
    if (f >= made_frames_) return f;
    const int64_t block = f / static_cast<int64_t>(kMusicBlockFrames);
    const int64_t in_block = f - block * static_cast<int64_t>(kMusicBlockFrames);
    const int64_t block_end = std::min<int64_t>((block + 1) * kMusicBlockFrames, made_frames_);
    const int64_t n = std::min(to, block_end) - f;
    int16_t* dest = out + static_cast<size_t>(f - from) * channels_;
    const size_t bytes = static_cast<size_t>(n) * channels_ * sizeof(int16_t);
    const std::unique_ptr<int16_t[]>& b = blocks_[static_cast<size_t>(block)];
    if (b != nullptr) {
      std::memcpy(dest, b.get() + static_cast<size_t>(in_block) * channels_, bytes);
    } else {
      std::memset(dest, 0, bytes);  // gone: long behind the furthest frame played
    }
    f += n;
  }
  return to;
}

void MusicCache::copy(int64_t from, size_t frames, int16_t* out) {
  const int64_t to = from + static_cast<int64_t>(frames);
  want(to);
  std::unique_lock<std::mutex> lock(blocks_mutex_);
  int64_t done = from;
  for (;;) {
    done = copyMadeLocked(done, static_cast<size_t>(to - done),
                          out + static_cast<size_t>(done - from) * channels_);
    if (done >= to || stop_) break;
    blocks_asked_ = true;
    blocks_cv_.notify_all();
    blocks_cv_.wait(lock, [&] { return made_frames_ > done || samples_end_ >= 0 || stop_; });
    blocks_asked_ = false;
  }
  if (done < to)
    std::memset(out + static_cast<size_t>(done - from) * channels_, 0,
                static_cast<size_t>(to - done) * channels_ * sizeof(int16_t));
}

bool MusicCache::tryCopy(int64_t from, size_t frames, int16_t* out) {
  const int64_t to = from + static_cast<int64_t>(frames);
  int64_t was = wanted_.load();
  while (to > was && !wanted_.compare_exchange_weak(was, to)) {
  }
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  if (blocks_wait_ && made_frames_ < to + leadFrames() / 2) blocks_cv_.notify_all();
  const int64_t done = copyMadeLocked(from, frames, out);
  if (done >= to) return true;
  std::memset(out + static_cast<size_t>(done - from) * channels_, 0,
              static_cast<size_t>(to - done) * channels_ * sizeof(int16_t));
  return false;
}

int64_t MusicCache::samplesMade() const {
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  return made_frames_;
}

size_t MusicCache::sampleBytes() const {
  std::lock_guard<std::mutex> lock(blocks_mutex_);
  size_t kept_blocks = 0;
  for (const auto& b : blocks_) kept_blocks += b != nullptr ? 1 : 0;
  return kept_blocks * kMusicBlockFrames * channels_ * sizeof(int16_t);
}

// --- The block thread ------------------------------------------------------------------------

void MusicCache::blockLoop() {
  const size_t block_samples = kMusicBlockFrames * channels_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(blocks_mutex_);
      if (!stop_ && !mayGoOn(made_frames_)) {
        blocks_wait_ = true;
        blocks_cv_.wait(lock,
                        [&] { return stop_ || made_frames_ < wanted_.load() + leadFrames() / 2; });
        blocks_wait_ = false;
      }
      if (stop_) return;
    }
    auto block = std::make_unique<int16_t[]>(block_samples);
    size_t got = 0;
    try {
      got = module_->read(format_.rate, format_.channels, kMusicBlockFrames, block.get());
    } catch (const std::exception&) {
      got = 0;  // the player failed: the song ends here
    }
    std::fill(block.get() + got * channels_, block.get() + block_samples, int16_t{0});
    if (format_.bits == 8) QuantiseTo8Bits(block.get(), got * channels_);
    const bool ended = got < kMusicBlockFrames;
    {
      std::lock_guard<std::mutex> lock(blocks_mutex_);
      blocks_.push_back(std::move(block));
      made_frames_ += static_cast<int64_t>(got);
      if (ended) samples_end_ = made_frames_;
      // Past the pass's length, what lies far behind the furthest frame played goes.
      const int64_t keep_from = wanted_.load() - aheadFrames();
      while (made_frames_ > aheadFrames() && first_kept_ + 1 < blocks_.size() &&
             static_cast<int64_t>((first_kept_ + 1) * kMusicBlockFrames) <= keep_from) {
        blocks_[first_kept_++].reset();
      }
      if (blocks_asked_) blocks_cv_.notify_all();
    }
    if (ended) return;
  }
}

// --- The timeline thread ---------------------------------------------------------------------

void MusicCache::timelineLoop() {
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
      if (resolver_ == nullptr) resolver_ = make_(1);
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
      if (!stop_ && !mayGoOn(frame)) {
        timeline_waits_ = true;
        timeline_cv_.wait(lock, [&] { return stop_ || frame < wanted_.load() + leadFrames() / 2; });
        timeline_waits_ = false;
      }
      if (stop_) return;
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
      if (timeline_asked_) timeline_cv_.notify_all();
    }
    if (ended) return;
  }
}

// --- The shelf -------------------------------------------------------------------------------

std::shared_ptr<MusicCache> MusicCacheShelf::get(const std::vector<uint8_t>& module,
                                                 const MusicCache::Format& format) {
  if (cache_ != nullptr && cache_->format() == format && module_ == module) return cache_;
  clear();  // the one replaced stops its threads first
  MusicCache::MakeRenderer make = [bytes = module](int interpolation) {
    std::unique_ptr<ModuleRenderer> r = MakeModuleRenderer(bytes, interpolation);
    r->setPosition(0, 0);  // as the kit's start of the music does
    return r;
  };
  cache_ = std::make_shared<MusicCache>(std::move(make), format);
  module_ = module;
  return cache_;
}

void MusicCacheShelf::clear() {
  cache_.reset();
  module_.clear();
}

}  // namespace sf::music
