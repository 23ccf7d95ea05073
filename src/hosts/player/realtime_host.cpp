// The window run's Host and its seeks. See realtime_host.h.
#include "hosts/player/realtime_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosts/player/player_audio.h"
#include "machine/runtime_error.h"

namespace sf::player {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

int64_t hostNow(void* self) { return static_cast<RealTimeHost*>(self)->now(); }

}  // namespace

RealTimeHost::RealTimeHost(FrameExchange& exchange, RunClock& clock, std::function<void()> wake,
                           const RealTimeHostConfig& config)
    : exchange_(exchange),
      clock_(clock),
      wake_(std::move(wake)),
      config_(config),
      trace_(config_.trace_path) {
  keys_.setScripted(config_.limits.keys);
}

void RealTimeHost::setStageOrder(std::string setup, std::vector<std::string> stages) {
  setup_stage_ = std::move(setup);
  stage_order_ = std::move(stages);
  plan_.setStageCount(static_cast<int>(stage_order_.size()));
}

void RealTimeHost::setAudio(PlayerAudio* audio) { audio_ = audio; }

AudioSink* RealTimeHost::audio() { return audio_; }

int64_t RealTimeHost::now() { return replaying_ ? virtual_now_ : play_now_; }

int64_t RealTimeHost::wallNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(RunClock::Steady::now() - wall_start_)
      .count();
}

void RealTimeHost::sleepUntil(int64_t t) {
  const std::optional<int64_t>& until = config_.limits.until_ns;
  const bool at_limit = until && t >= *until;
  if (at_limit) t = *until;
  if (replaying_) {
    const bool to_target = !target_.by_stage && t >= target_.time_ns && !end_at_refresh_;
    virtual_now_ = std::max(virtual_now_, to_target ? target_.time_ns : t);
    if (audio_ != nullptr) audio_->renderTo(virtual_now_);
    if (at_limit) {
      endReplay();
    } else {
      if (!to_target || !reachTarget()) return;
    }
  }
  if (t > now()) {
    if (setup_from_wall_ns_ >= 0) {
      // The stage's first wait: its set-up is over.
      setups_.back().ns = wallNs() - setup_from_wall_ns_;
      setup_from_wall_ns_ = -1;
    }
    while (!clock_.sleepUntil(t)) takeSeekRequest();
    play_now_ = t;
    last_wake_wall_ns_ = wallNs();
  }
  stood_at_ns_ = at_limit ? t : now();
  if (at_limit) throw ProgramExit(0);
}

int64_t RealTimeHost::awaitKey(int64_t from, int64_t due) {
  const std::optional<int64_t>& until = config_.limits.until_ns;
  if (replaying_ || due <= now() || (until && due >= *until)) {
    sleepUntil(due);
    return due;
  }
  if (setup_from_wall_ns_ >= 0) {
    setups_.back().ns = wallNs() - setup_from_wall_ns_;
    setup_from_wall_ns_ = -1;
  }
  int64_t reached = 0;
  while ((reached = clock_.sleepUntilKey(due, from, kPollYieldNs)) < 0) takeSeekRequest();
  play_now_ = reached;
  last_wake_wall_ns_ = wallNs();
  stood_at_ns_ = reached;
  return reached;
}

void RealTimeHost::takeSeekRequest() {
  std::optional<HostKey> key;
  std::optional<SeekTo> to;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    key = exchange_.seek;
    to = exchange_.seek_to;
    exchange_.seek.reset();
    exchange_.seek_to.reset();
  }
  std::optional<SeekTarget> t;
  if (key) t = plan_.targetFor(*key, now());
  if (to && !on_setup_screen_ && plan_.pass() > 0) {
    // The stages are counted as the plan counts them: the setup screen first.
    t = SeekTarget{to->stage > 0, to->stage + 1, plan_.pass(), to->time_ns};
  }
  if (!t) return;
  target_ = *t;
  seek_from_ns_ = now();
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.replaying = true;
  }
  if (audio_ != nullptr) audio_->keepOpenForReplay();
  throw SeekRestart{};
}

void RealTimeHost::beginReplay() {
  replaying_ = true;
  end_at_refresh_ = false;
  unshown_console_.clear();
  setup_from_wall_ns_ = -1;
  // The store starts the program from the checkpoint's stage begin, or afresh.
  const SeekCheckpoints::Checkpoint* from = checkpoints_.resumeFor(target_);
  if (from != nullptr) {
    const HostAtCheckpoint& h = from->host;
    // At a resume point the stage goes on without its begin event: when it began comes back.
    if (from->inside) stage_begin_ns_ = h.stage_begin_ns;
    virtual_now_ = from->time_ns;
    keys_.resumeAt(h.keys);
    plan_ = h.plan;
    stage_ = h.stage;
    music_order_ = h.music_order;
    mode_ = h.mode;
    on_setup_screen_ = h.on_setup_screen;
    last_index_ = h.last_index;
  } else {
    virtual_now_ = 0;
    keys_.rewind();
    plan_.restart();
    music_order_ = -1;
    mode_ = VideoMode::Text;
    on_setup_screen_ = false;
  }
  // The program goes on from the stage's begin, whose event it gives again.
  if (audio_ != nullptr) audio_->beginReplay(&hostNow, this);
}

void RealTimeHost::keepCheckpoint(int64_t time_ns, std::string_view stage, bool inside) {
  // In real time the run is not what a replay goes through once a scripted key was handed over
  // late (it moved the keys after it).
  const bool twin = replaying_ || !keys_.delayed();
  HostAtCheckpoint host;
  host.plan = plan_;
  host.keys = keys_.position(replaying_);
  host.stage = stage_;
  host.music_order = music_order_;
  host.mode = mode_;
  host.on_setup_screen = on_setup_screen_;
  host.last_index = last_index_;
  host.stage_begin_ns = stage_begin_ns_;
  if (inside)
    checkpoints_.keepInside(time_ns, stage, twin, host);
  else
    checkpoints_.keep(time_ns, stage, !setup_stage_.empty() && stage == setup_stage_, twin, host);
}

void RealTimeHost::beginReplayTo(int64_t t) {
  target_ = SeekTarget{};
  target_.time_ns = t;
  seek_from_ns_ = 0;
  beginReplay();
}

bool RealTimeHost::reachTarget() {
  if (clock_.paused()) {
    // Paused, the clock would hold the show before the target's picture: the replay goes on
    // to the next refresh and hands that over, so the window shows where the seek went.
    end_at_refresh_ = true;
    return false;
  }
  endReplay();
  return true;
}

void RealTimeHost::endReplay() {
  replaying_ = false;
  play_now_ = virtual_now_;
  stood_at_ns_ = virtual_now_;
  end_at_refresh_ = false;
  unshown_console_.clear();
  keys_.dropUnreplayed();
  // A checkpoint that saw a typed key now dropped is of a run that is not played any more.
  const size_t typed = keys_.position(false).typed;
  checkpoints_.keepTyped(typed);
  clock_.restartAt(virtual_now_);
  if (audio_ != nullptr) audio_->endReplay();
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.replaying = false;
    exchange_.on_setup_screen = on_setup_screen_;
    exchange_.stage = stage_;
    exchange_.stage_begin_ns = stage_begin_ns_;
    exchange_.want_visible = mode_ == VideoMode::Mode13h;
    // The first picture after the seek is handed over whatever the window shows.
    exchange_.picture_valid = false;
  }
  wake_();
  trace_.write(last_index_, virtual_now_, ShowEvent::seek());
  if (replay_end_hook_) replay_end_hook_();
}

void RealTimeHost::refresh(const Refresh& r) {
  noteMusic(r.index, r.time_ns);
  const std::optional<int64_t>& max_frames = config_.limits.max_frames;
  const bool last_frame = max_frames && static_cast<int64_t>(r.index) + 1 >= *max_frames;
  if (replaying_) {
    last_index_ = r.index;
    ++replayed_refreshes_;
    // The refresh a paused seek waits for, or the run's last: handed over in real time.
    if (!end_at_refresh_ && !last_frame) return;
    endReplay();
  }
  // Handing the picture over is the host's work, which costs a headless run nothing: the machine
  // clock stands still for it.
  struct StandStill {
    RunClock& clock;
    const RunClock::Steady::time_point began = RunClock::Steady::now();
    ~StandStill() { clock.standStill(RunClock::Steady::now() - began); }
  } stand_still{clock_};
  bool changed = false, seen = true;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    ++exchange_.refreshes;
    seen = exchange_.pictures_seen;
    if (r.mode != VideoMode::Mode13h) return;
    if (!exchange_.picture_valid || std::memcmp(exchange_.vram.data(), r.vram, kPageSize) != 0 ||
        std::memcmp(exchange_.dac.data(), r.dac, kDacSize) != 0) {
      std::memcpy(exchange_.vram.data(), r.vram, kPageSize);
      std::memcpy(exchange_.dac.data(), r.dac, kDacSize);
      exchange_.picture_valid = true;
      ++exchange_.picture_serial;
      changed = true;
    }
    exchange_.picture_index = r.index;
    exchange_.picture_time_ns = r.time_ns;
  }
  last_index_ = r.index;
  if (observer_) observer_(r);
  // A window nobody sees takes the latest picture when it is seen again.
  if (changed && seen) wake_();
  if (last_frame) throw ProgramExit(0);
}

void RealTimeHost::noteMusic(uint32_t index, int64_t time_ns) {
  if (!config_.music_position) return;
  int order = 0, row = 0;
  if (!config_.music_position(order, row)) return;
  if (order == music_order_) return;
  music_order_ = order;
  if (!replaying_) trace_.write(index, time_ns, ShowEvent::music(order, row));
}

void RealTimeHost::setScriptedKeys(std::vector<KeyEvent> keys) {
  keys_.setScripted(std::move(keys));
}

int64_t RealTimeHost::nextKeyTime() { return keys_.nextTime(replaying_); }

void RealTimeHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  if (replaying_) {
    keys_.takeReplayed(t, out);
    return;
  }
  stood_at_ns_ = t;
  keys_.takeScripted(t, out);
  bool quit = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    for (uint8_t sc : exchange_.keys) {
      out.push_back(KeyEvent{t, sc});
      keys_.typed(out.back());
    }
    // Checkpoints ahead of a typed key (kept before a seek back) are of a run without it.
    if (!exchange_.keys.empty()) checkpoints_.typedAt(t);
    exchange_.keys.clear();
    quit = exchange_.quit;
    // The program ends in text mode: the window goes at once.
    if (quit) exchange_.want_visible = false;
  }
  if (quit) {
    wake_();
    throw ProgramExit(0);
  }
}

void RealTimeHost::modeChanged(VideoMode mode) {
  mode_ = mode;
  if (replaying_) return;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.want_visible = mode == VideoMode::Mode13h;
    // The first picture of a new mode is handed over even if it looks like the last one.
    exchange_.picture_valid = false;
  }
  wake_();
}

void RealTimeHost::console(std::string_view text) {
  if (replaying_) {
    // Written the first time, unless the replay has passed where the seek was asked: that text
    // is the skipped part's, shown only if the program ends inside it.
    if (virtual_now_ > seek_from_ns_) unshown_console_ += text;
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string RealTimeHost::finish() { return trace_.finish(); }

void RealTimeHost::event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  if (e.kind == EventKind::Resumable) {
    keepCheckpoint(time_ns, e.stage, true);
    return;
  }
  if (replaying_ && e.kind == EventKind::Exit) {
    // The program ended inside the replay (a scripted Escape the seek went past): the seek
    // lands here, and what the program said on its way out is shown.
    const std::string said = unshown_console_;
    endReplay();
    if (!said.empty()) console(said);
  }
  int64_t at_ns = time_ns;
  // The program's end is where it last stood: the sound kit's shutdown after it takes no
  // machine time, as in a headless run.
  if (e.kind == EventKind::Exit) at_ns = std::min(time_ns, stood_at_ns_);
  const bool begins = e.kind == EventKind::StageBegin;
  const bool ends = e.kind == EventKind::StageEnd;
  if ((begins || ends) && !setup_stage_.empty() && e.stage == setup_stage_) {
    on_setup_screen_ = begins;
    if (begins) music_order_ = -1;  // a pass starts its music anew
    if (!replaying_) {
      std::lock_guard<std::mutex> lock(exchange_.mutex);
      exchange_.on_setup_screen = on_setup_screen_;
    }
  }
  if (begins) keepCheckpoint(time_ns, e.stage, false);
  if (begins) {
    plan_.stageBegun(time_ns, !setup_stage_.empty() && e.stage == setup_stage_);
    stage_ = e.stage;
    stage_begin_ns_ = time_ns;
    if (!replaying_) {
      // The overlay shows the stage the window shows: a replay's pass through the stages
      // before its target is not shown.
      std::lock_guard<std::mutex> lock(exchange_.mutex);
      exchange_.stage = stage_;
      exchange_.stage_begin_ns = stage_begin_ns_;
    }
    if (replaying_ && !end_at_refresh_ && plan_.reached(target_)) reachTarget();
    if (!replaying_) {
      setups_.push_back(StageSetup{std::string(e.stage), 0});
      setup_from_wall_ns_ = last_wake_wall_ns_;
    }
  }
  // A target past the end of the run: the run's end is played as it comes.
  if (replaying_ && !end_at_refresh_ && ends && !stage_order_.empty() &&
      e.stage == stage_order_.back() && plan_.pass() >= target_.pass)
    reachTarget();
  if (!replaying_) trace_.write(refresh_index, at_ns, e);
}

}  // namespace sf::player
