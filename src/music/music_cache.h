// The music of a song rendered ahead on threads of its own into memory, from the music's start:
// its samples, in the shared blocks of block_reader.h, and its position timeline. Whoever plays
// the song from its start (a headless run, the window's audio device, a seek's replay, every
// pass of --loop) takes both from here, so the show's thread never waits on the music
// renderer, the audio device's thread never runs it, and the sound at a music frame is the same
// whoever plays it.
//
// - The samples: one renderer reads the song in blocks of kMusicBlockFrames; each block is kept
//   (8-bit devices quantised, as the kit's mixer does). About 10 MB a minute at 44.1 kHz stereo
//   16-bit, a pass about 40 MB.
// - The timeline: every frame at which the position changes, kept for the whole song played.
//   The position after n frames depends on n alone (the player moves to a new tick when it
//   renders the tick's first frame, however the frames are split into reads), so a renderer of
//   its own finds them, in mono without interpolation: it reads in pieces shorter than any
//   row, frame by frame where the next row is due (the last row's length on), and when a change
//   still falls inside a longer read, a third renderer of the same song that lags behind
//   replays that read frame by frame.
//
// Both threads run ahead as far as kAheadSeconds of music from the start, then stay at most
// kLeadSeconds ahead of the furthest frame asked for; until kSettleSeconds of the song have
// been asked for, they stay within kStartLeadSeconds of it instead, so that a run which moves
// the music elsewhere at once (a run of one stage) leaves little rendered for nothing; past
// kAheadSeconds the blocks further behind that frame than kAheadSeconds go (asked for again, they
// are silence). Both stop at the song's end (a short read or a failure of the player).
//
// The kit keeps the cache of the last song it played (MusicCacheShelf), so a replay or a later
// pass of the same song in the same format takes it up again.
//
// Thread rules: at, copy and everything but tryCopy come on any thread but not two at once
// (the show's); tryCopy on any thread (the audio device's), never waiting. Each thread's state
// is guarded by its own mutex; no lock is held while a renderer runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "music/block_reader.h"
#include "music/module_renderer.h"

namespace sf::music {

class MusicCache {
 public:
  struct Format {
    int rate = 44100;
    int channels = 2;
    int bits = 16;  // 8: samples are quantised to the high byte, as the kit's mixer does
    int interpolation = 4;
    bool operator==(const Format&) const = default;
  };
  // What the music reached after a number of frames: its position and whether it plays on.
  struct Reached {
    Position position;
    bool playing = true;
  };
  using MakeRenderer = std::function<std::unique_ptr<ModuleRenderer>(int interpolation)>;

  // `make` makes renderers of the song at its start (before any setPosition). Starts both
  // threads; throws std::exception when a renderer or a thread cannot be made.
  MusicCache(MakeRenderer make, Format format);
  ~MusicCache();  // stops both threads
  MusicCache(const MusicCache&) = delete;
  MusicCache& operator=(const MusicCache&) = delete;

  const Format& format() const { return format_; }

  // The position after `frames` frames of music and whether the music plays there (a song
  // that ended leaves it where it ended); waits for the timeline.
  Reached at(int64_t frames);
  // The samples of music frames [from, from + frames) into `out`, interleaved; silence past the
  // song's end. Waits for the samples.
  void copy(int64_t from, size_t frames, int16_t* out);
  // copy() without waiting: false (and silence in `out`) where the samples are not made yet.
  bool tryCopy(int64_t from, size_t frames, int16_t* out);

  // For reports: frames of samples made and the bytes they hold.
  int64_t samplesMade() const;
  size_t sampleBytes() const;

  static constexpr int kAheadSeconds = 300;
  static constexpr int kLeadSeconds = 60;
  static constexpr int kSettleSeconds = 1;
  static constexpr int kStartLeadSeconds = 5;

 private:
  struct Change {
    int64_t frame;  // frames of the song rendered when the position became `position`
    Position position;
  };

  void timelineLoop();
  void blockLoop();
  void want(int64_t frame);
  // Copies what is made of [from, from + frames) under blocks_mutex_; the frames not made yet
  // are left. Returns the first frame not made.
  int64_t copyMadeLocked(int64_t from, size_t frames, int16_t* out);
  int64_t aheadFrames() const { return int64_t{kAheadSeconds} * format_.rate; }
  // Whether the song has been asked for long enough to be rendered far ahead.
  bool settled() const { return wanted_.load() >= int64_t{kSettleSeconds} * format_.rate; }
  int64_t leadFrames() const {
    return int64_t{settled() ? kLeadSeconds : kStartLeadSeconds} * format_.rate;
  }
  // Whether a thread at `frame` may go on.
  bool mayGoOn(int64_t frame) const;
  void stopThreads();

  const Format format_;
  const size_t channels_;
  MakeRenderer make_;

  // What the callers asked for (under blocks_mutex_ and timeline_mutex_ both for writes).
  std::atomic<int64_t> wanted_{0};

  // The timeline's renderers (its thread's) and what it shares, under timeline_mutex_.
  std::unique_ptr<ModuleRenderer> scout_;
  std::unique_ptr<ModuleRenderer> resolver_;
  mutable std::mutex timeline_mutex_;
  std::condition_variable timeline_cv_;  // both sides wait on it
  std::vector<Change> changes_;          // every change, oldest first
  int64_t known_frames_ = 0;             // the position is known up to here
  int64_t end_frame_ = -1;               // where the song ended, or -1
  bool timeline_waits_ = false;          // the thread waits, far enough ahead
  bool timeline_asked_ = false;          // a caller waits for it

  // The block thread's renderer and the blocks, under blocks_mutex_.
  std::unique_ptr<ModuleRenderer> module_;
  mutable std::mutex blocks_mutex_;
  std::condition_variable blocks_cv_;               // both sides wait on it
  std::vector<std::unique_ptr<int16_t[]>> blocks_;  // block i: frames from i * kMusicBlockFrames
  int64_t made_frames_ = 0;                         // samples made up to here
  int64_t samples_end_ = -1;                        // where the song ended, or -1
  size_t first_kept_ = 0;                           // blocks before it have gone
  bool blocks_wait_ = false;
  bool blocks_asked_ = false;

  bool stop_ = false;  // under both mutexes
  std::thread timeline_thread_;
  std::thread block_thread_;
};

// The cache of the song played last, for the next player of the same song.
// Thread rules: the show's thread.
class MusicCacheShelf {
 public:
  // The cache of `module` in `format`: the one kept if it is of the same song and format,
  // else a new one (which is kept instead). Throws as MusicCache's constructor.
  std::shared_ptr<MusicCache> get(const std::vector<uint8_t>& module,
                                  const MusicCache::Format& format);
  // Lets go of the one kept.
  void clear();

 private:
  std::vector<uint8_t> module_;
  std::shared_ptr<MusicCache> cache_;
};

// Whether this build can cache the music: not a browser build without threads.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kCanCacheMusic = false;
#else
inline constexpr bool kCanCacheMusic = true;
#endif

}  // namespace sf::music
