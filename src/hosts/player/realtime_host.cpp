// The real-time Host and its seeks. See realtime_host.h.
#include "hosts/player/realtime_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "hosts/player/player_audio.h"
#include "machine/runtime_error.h"

namespace sf::player {

using namespace sf::machine;  // a host is written against the machine's types

namespace {

// The stages are counted as they begin: the setup screen is the first, the show's own
// stages follow.
constexpr int kFirstShowStage = 2;

int64_t hostNow(void* self) { return static_cast<RealTimeHost*>(self)->now(); }

}  // namespace

RealTimeHost::RealTimeHost(FrameExchange& exchange, RunClock& clock, std::function<void()> wake,
                           const RealTimeHostConfig& config)
    : exchange_(exchange), clock_(clock), wake_(std::move(wake)), config_(config) {
  setScriptedKeys(config_.limits.keys);
  if (!config_.trace_path.empty()) {
    trace_ = std::fopen(config_.trace_path.c_str(), "wb");
    if (trace_ == nullptr)
      throw std::runtime_error("cannot create " + config_.trace_path + ": " + std::strerror(errno));
  }
}

RealTimeHost::~RealTimeHost() {
  if (trace_ != nullptr) std::fclose(trace_);
}

void RealTimeHost::setAudio(PlayerAudio* audio) { audio_ = audio; }

AudioSink* RealTimeHost::audio() { return audio_; }

int64_t RealTimeHost::now() { return replaying_ ? virtual_now_ : clock_.now(); }

int64_t RealTimeHost::wallNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(RunClock::Steady::now() - wall_start_)
      .count();
}

void RealTimeHost::sleepUntil(int64_t t) {
  const std::optional<int64_t>& until = config_.limits.until_ns;
  const bool at_limit = until && t >= *until;
  if (at_limit) t = *until;
  if (replaying_) {
    const bool to_target = !target_.by_stage && t >= target_.time_ns;
    virtual_now_ = std::max(virtual_now_, to_target ? target_.time_ns : t);
    if (audio_ != nullptr) audio_->renderTo(virtual_now_);
    if (!to_target && !at_limit) return;
    endReplay();
  }
  if (t > now()) {
    if (setup_from_wall_ns_ >= 0) {
      // The stage's first wait: its set-up is over.
      setups_.back().ns = wallNs() - setup_from_wall_ns_;
      setup_from_wall_ns_ = -1;
    }
    while (!clock_.sleepUntil(t)) takeSeekRequest();
    last_wake_wall_ns_ = wallNs();
  }
  if (at_limit) throw ProgramExit(0);
}

void RealTimeHost::takeSeekRequest() {
  std::optional<HostKey> key;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    key = exchange_.seek;
    exchange_.seek.reset();
  }
  // On the setup screen there is nothing to seek in yet.
  if (!key || show_begin_ns_ < 0) return;
  const int64_t now = clock_.now();
  Target t;
  switch (*key) {
    case HostKey::Forward:
      t.time_ns = now + kSeekStepNs;
      break;
    case HostKey::Back:
      t.time_ns = now - kSeekStepNs;
      if (t.time_ns <= show_begin_ns_) {
        t.by_stage = true;
        t.stage_count = kFirstShowStage;
      }
      break;
    case HostKey::NextStage:
      // The setup screen is counted first; past the last stage there is none to go to.
      if (stages_begun_ >= 1 + static_cast<int>(stage_order_.size())) return;
      t.by_stage = true;
      t.stage_count = stages_begun_ + 1;
      break;
    case HostKey::PreviousStage:
      t.by_stage = true;
      t.stage_count = now - stage_begin_ns_ > kRestartStageWithinNs
                          ? stages_begun_
                          : std::max(kFirstShowStage, stages_begun_ - 1);
      break;
    default:
      return;
  }
  target_ = t;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.replaying = true;
  }
  if (audio_ != nullptr) audio_->keepOpenForReplay();
  throw SeekRestart{};
}

void RealTimeHost::beginReplay() {
  replaying_ = true;
  virtual_now_ = 0;
  next_scripted_ = 0;
  scripted_delay_ns_ = 0;
  next_typed_ = 0;
  stages_begun_ = 0;
  stage_begin_ns_ = 0;
  show_begin_ns_ = -1;
  setup_from_wall_ns_ = -1;
  on_setup_screen_ = false;
  mode_ = VideoMode::Text;
  if (audio_ != nullptr) audio_->beginReplay(&hostNow, this);
}

void RealTimeHost::beginReplayTo(int64_t t) {
  target_ = Target{};
  target_.time_ns = t;
  beginReplay();
}

void RealTimeHost::endReplay() {
  replaying_ = false;
  // Keys typed after the target moment belong to a part of the run that is not played now.
  typed_.resize(next_typed_);
  clock_.restartAt(virtual_now_);
  if (audio_ != nullptr) audio_->endReplay();
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.replaying = false;
    exchange_.on_setup_screen = on_setup_screen_;
    exchange_.want_visible = mode_ == VideoMode::Mode13h;
    // The first picture after the seek is handed over whatever the window shows.
    exchange_.picture_valid = false;
  }
  wake_();
  writeTrace(last_index_, virtual_now_, ShowEvent::seek());
  if (replay_end_hook_) replay_end_hook_();
}

void RealTimeHost::refresh(const Refresh& r) {
  if (replaying_) {
    last_index_ = r.index;
    return;
  }
  // Handing the picture over is the host's work, which costs a headless run nothing: the machine
  // clock stands still for it.
  struct StandStill {
    RunClock& clock;
    const RunClock::Steady::time_point began = RunClock::Steady::now();
    ~StandStill() { clock.standStill(RunClock::Steady::now() - began); }
  } stand_still{clock_};
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    ++exchange_.refreshes;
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
  if (changed) wake_();
  const std::optional<int64_t>& max_frames = config_.limits.max_frames;
  if (max_frames && static_cast<int64_t>(r.index) + 1 >= *max_frames) throw ProgramExit(0);
}

void RealTimeHost::setScriptedKeys(std::vector<KeyEvent> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.time_ns < b.time_ns; });
  scripted_ = std::move(keys);
  next_scripted_ = 0;
  scripted_delay_ns_ = 0;
}

int64_t RealTimeHost::nextKeyTime() {
  int64_t next = next_scripted_ < scripted_.size()
                     ? scripted_[next_scripted_].time_ns + scripted_delay_ns_
                     : -1;
  if (replaying_ && next_typed_ < typed_.size() && (next < 0 || typed_[next_typed_].time_ns < next))
    next = typed_[next_typed_].time_ns;
  return next;
}

void RealTimeHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  if (replaying_) {
    // Both kinds in time order, scripted first at equal times.
    for (;;) {
      const bool s = next_scripted_ < scripted_.size() && scripted_[next_scripted_].time_ns <= t;
      const bool k = next_typed_ < typed_.size() && typed_[next_typed_].time_ns <= t;
      if (!s && !k) return;
      if (s && (!k || scripted_[next_scripted_].time_ns <= typed_[next_typed_].time_ns)) {
        out.push_back(scripted_[next_scripted_++]);
      } else {
        out.push_back(typed_[next_typed_++]);
      }
    }
  }
  // A scripted key keeps its spacing after the one before it as that one really came: when the
  // show thread comes late to a key, the keys after it move by as much, so a late thread never
  // gets several keys at once that were meant to come apart (the setup screen drops keys typed
  // while its bar moves). Keys meant for the same moment still come together. A seek's replay
  // types them at their own times, as a headless run does, and the run carries on from there.
  while (next_scripted_ < scripted_.size() &&
         scripted_[next_scripted_].time_ns + scripted_delay_ns_ <= t) {
    KeyEvent k = scripted_[next_scripted_++];
    scripted_delay_ns_ = std::max(scripted_delay_ns_, t - k.time_ns);
    k.time_ns += scripted_delay_ns_;
    out.push_back(k);
  }
  bool quit = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    for (uint8_t sc : exchange_.keys) {
      out.push_back(KeyEvent{t, sc});
      noteTypedKey(out.back());
    }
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
  if (replaying_) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void RealTimeHost::writeTrace(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  if (trace_ == nullptr) return;
  errno = 0;
  const std::string line = TraceLine(refresh_index, time_ns, e);
  if (std::fwrite(line.data(), 1, line.size(), trace_) != line.size() || std::fflush(trace_) != 0) {
    // Each line goes out at once, so the trace can be followed while the show runs.
    if (trace_error_.empty())
      trace_error_ = "cannot write " + config_.trace_path + ": " + std::strerror(errno);
  }
}

std::string RealTimeHost::finish() {
  if (trace_ != nullptr) {
    errno = 0;
    const bool failed = std::ferror(trace_) != 0;
    if ((std::fclose(trace_) != 0 || failed) && trace_error_.empty())
      trace_error_ = "cannot write " + config_.trace_path +
                     (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    trace_ = nullptr;
  }
  return trace_error_;
}

void RealTimeHost::event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  const bool begins = e.kind == EventKind::StageBegin;
  const bool ends = e.kind == EventKind::StageEnd;
  if ((begins || ends) && !setup_stage_.empty() && e.stage == setup_stage_) {
    on_setup_screen_ = begins;
    if (!replaying_) {
      std::lock_guard<std::mutex> lock(exchange_.mutex);
      exchange_.on_setup_screen = on_setup_screen_;
    }
  }
  if (begins) {
    ++stages_begun_;
    stage_begin_ns_ = time_ns;
    if (stages_begun_ == kFirstShowStage) show_begin_ns_ = time_ns;
    {
      std::lock_guard<std::mutex> lock(exchange_.mutex);
      exchange_.stage = e.stage;
    }
    if (replaying_ && target_.by_stage && stages_begun_ == target_.stage_count) endReplay();
    if (!replaying_) {
      setups_.push_back(StageSetup{std::string(e.stage), 0});
      setup_from_wall_ns_ = last_wake_wall_ns_;
    }
  }
  // A target past the end of the run: the run's end is played as it comes.
  if (replaying_ && ends && !stage_order_.empty() && e.stage == stage_order_.back()) endReplay();
  if (!replaying_) writeTrace(refresh_index, time_ns, e);
}

}  // namespace sf::player
