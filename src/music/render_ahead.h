// The music of a virtual-time run rendered on two threads of its own, so that the show's thread
// only hands out pieces and copies samples.
//
// What the show sees of the music is the position at the end of each piece it renders, and the
// samples of each piece. The two are made apart, because they depend on different things:
//
// - The position after n frames depends on n alone: the player moves to a new tick when it
//   renders the tick's first frame, however the frames are split into reads. The timeline
//   thread plays the song ahead of the show on a renderer of its own and notes every frame at
//   which the position changes, exactly: it reads in pieces shorter than any row, reads frame by
//   frame where the next row is due (the last row's length on), and when a change still falls
//   inside a longer read, a third renderer of the same song that lags behind replays that read
//   frame by frame.
// - The samples are not independent of the split: the player's volume ramps carry rounding
//   from one read to the next, so a piece split differently differs in the lowest bit here and
//   there. The sample thread therefore renders on the kit's own renderer in exactly the pieces
//   the show hands out, in order, behind the show; the show passes finished pieces to its sink
//   when it next renders, and all of them at drain().
//
// Memory stays small: the timeline holds the changes not yet passed (a few a second) and runs
// at most kTimelineLeadSeconds ahead of the show; the show waits when more than
// kSampleBacklogSeconds of pieces are not yet rendered.
//
// Thread rules: the public calls come on one thread (the show's). The timeline thread uses its
// two renderers only; the sample thread the kit's renderer only, until finish() hands it back.
// Each thread's shared state is guarded by its own mutex; no lock is held while a renderer
// runs or while a piece is passed to the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "music/module_renderer.h"

namespace sf::music {

class RenderAhead {
 public:
  struct Format {
    int rate = 44100;
    int channels = 2;
    int bits = 16;  // 8: samples are quantised to the high byte, as the kit's mixer does
  };
  // What a piece reached: the position after it and whether the music plays on past it.
  struct Reached {
    Position position;
    bool playing = true;
  };
  using MakeRenderer = std::function<std::unique_ptr<ModuleRenderer>()>;

  // `module`: the kit's renderer, at the start of the song and never rendered. `make` makes
  // renderers of the same song in that same state for the timeline, which reads them in mono:
  // the position depends on the rate alone, not on the channels or the interpolation, so the
  // cheapest serve. Starts both threads.
  RenderAhead(std::unique_ptr<ModuleRenderer> module, MakeRenderer make, Format format);
  // Stops both threads; what is queued is dropped.
  ~RenderAhead();
  RenderAhead(const RenderAhead&) = delete;
  RenderAhead& operator=(const RenderAhead&) = delete;

  // Queues the next piece of `frames` frames (music while it plays, else silence) and returns
  // what it reached; waits for the timeline to get there.
  Reached queuePiece(size_t frames);
  // Passes the pieces rendered so far to `out`, in order.
  void takeRendered(const std::function<void(const int16_t*, size_t)>& out);
  // Waits for every queued piece and passes them all to `out`.
  void drain(const std::function<void(const int16_t*, size_t)>& out);
  // Stops both threads and hands back the kit's renderer with what it has rendered: call after
  // drain() to go on from the same point on the show's thread.
  std::unique_ptr<ModuleRenderer> finish();

  // Whether the music plays after the last queued piece, and its position there.
  bool playing() const { return playing_; }
  Position position() const { return position_; }

  // How far the threads may get ahead of (timeline) or behind (samples) the show.
  // Both hold only small records (a change, a piece's length), so they may be generous: the
  // show's cost varies from stage to stage and the threads' hardly, so a long way lets them
  // work on through the show's dear stretches what its cheap ones would otherwise wait for.
  static constexpr int kTimelineLeadSeconds = 60;
  static constexpr int kSampleBacklogSeconds = 60;

 private:
  struct Change {
    int64_t frame;  // frames of the song rendered when the position became `position`
    Position position;
  };
  struct Piece {
    size_t frames = 0;
    bool music = false;            // rendered from the module (else silence)
    std::vector<int16_t> samples;  // filled by the sample thread
  };

  void timelineLoop();
  void sampleLoop();
  // The position after `frame` frames of the song, and whether the song still plays there;
  // waits for the timeline.
  Reached timelineAt(int64_t frame);
  void stopThreads();
  int64_t timelineLead() const { return int64_t{kTimelineLeadSeconds} * format_.rate; }

  const Format format_;
  const size_t channels_;

  // The show's side.
  int64_t song_frames_ = 0;  // frames of the song queued
  bool playing_ = true;
  Position position_;
  size_t change_cursor_ = 0;  // index in changes_ of the change at song_frames_

  // The timeline thread's renderers, and what it shares (under timeline_mutex_).
  std::unique_ptr<ModuleRenderer> scout_;     // reads ahead in pieces
  MakeRenderer make_;                         // makes resolver_ when a change needs it
  std::unique_ptr<ModuleRenderer> resolver_;  // replays a piece frame by frame
  // Each side wakes the other only when it waits: a wake for every piece would cost more than
  // the rendering saves.
  std::mutex timeline_mutex_;
  std::condition_variable timeline_cv_;       // the timeline thread waits on it
  bool timeline_idle_ = false;                // the timeline thread waits, far enough ahead
  std::condition_variable show_timeline_cv_;  // the show waits on it for the timeline
  bool show_waits_timeline_ = false;          // the show waits for the timeline
  std::vector<Change> changes_;  // every change, oldest first (those passed are dropped)
  int64_t known_frames_ = 0;     // the position is known up to here
  int64_t end_frame_ = -1;       // where the song ended (a short read or a failure), or -1
  int64_t wanted_frames_ = 0;    // the show has asked up to here
  bool timeline_stop_ = false;

  // The sample thread's renderer and what it shares (under sample_mutex_).
  std::unique_ptr<ModuleRenderer> module_;
  std::mutex sample_mutex_;
  std::condition_variable sample_cv_;        // the sample thread waits on it
  std::condition_variable show_samples_cv_;  // the show waits on it for the samples
  bool sample_idle_ = false;                 // the sample thread waits for a batch
  bool show_waits_samples_ = false;          // the show waits for rendered pieces
  bool flush_ = false;                       // the show drains: render whatever is queued
  std::deque<Piece> queued_;                 // not rendered yet, oldest first
  std::deque<Piece> rendered_;               // rendered, not taken yet
  std::vector<std::vector<int16_t>> spare_;  // buffers to reuse
  size_t backlog_frames_ = 0;                // frames in queued_
  bool rendering_ = false;                   // the sample thread holds a piece
  bool module_failed_ = false;               // the module threw: silence from then on
  bool sample_stop_ = false;

  std::thread timeline_thread_;
  std::thread sample_thread_;
};

// Whether this build can render ahead: not a browser build without threads.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kCanRenderAhead = false;
#else
inline constexpr bool kCanRenderAhead = true;
#endif

}  // namespace sf::music
