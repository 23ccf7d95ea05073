// The browser host. See web_host.h for the two clocks and the thread rules.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/picture/dac.h"
#include "hosts/picture/refresh_hash.h"
#include "hosts/web/page_bridge.h"
#include "machine/runtime_error.h"

namespace sf::web {

namespace {

// Virtual time: the page gets control back at least this often (ms of its clock).
constexpr double kVirtualYieldMs = 50;
// Real time: after a wake machine time stands at the awaited moment this long (ms), as the
// native run clock does, so that two waits meant to share a retrace land in one however late
// the page's display frame woke the show.
constexpr double kWakeGraceMs = 1;
// Real time: a run that never waits for a future moment hands control to the page after this
// long (ms) all the same.
constexpr double kBehindYieldMs = 50;
// Real time: a setup screen whose picture has not changed for this long (ns of machine time)
// waits for a key: the page then sleeps up to kIdleWaitMs at a time, woken by a key, and the
// machine goes through the still refreshes in between when it wakes.
constexpr int64_t kIdleAfterNs = 500'000'000;
constexpr double kIdleWaitMs = 250;
// The stages are counted as they begin: the setup screen is the first, the show's own
// stages follow (as the SeekPlan counts them).
constexpr int kFirstShowStage = 2;

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

namespace {

WebHost* the_host = nullptr;  // the one host a page's program runs on

}  // namespace

WebHost::WebHost(bool virtual_time, const hosts::RunLimits& limits)
    : virtual_time_(virtual_time), end_(limits) {
  the_host = this;
  keys_.setScripted(limits.keys);
  start_ms_ = origin_ms_ = hold_until_ms_ = last_yield_ms_ = PageNowMs();
  if (!virtual_time_) PageMachineAt(0);
}

WebHost::~WebHost() {
  if (!virtual_time_) PageDrawNow();
  the_host = nullptr;
}

void WebHost::setStageOrder(std::string setup, std::vector<std::string> stages,
                            int64_t last_begins_ns) {
  setup_stage_ = std::move(setup);
  stage_order_ = std::move(stages);
  plan_.setStageCount(static_cast<int>(stage_order_.size()));
  std::string names;
  for (const std::string& n : stage_order_) names += (names.empty() ? "" : ",") + n;
  if (!virtual_time_) PageStages(names.data(), static_cast<int>(names.size()), ms(last_begins_ns));
}

int64_t WebHost::now() {
  if (virtual_time_ || replaying_ || restarting_) return virtual_now_;
  return play_now_;
}

int64_t WebHost::clockNow() const {
  const double wall = PageNowMs();
  if (wall < hold_until_ms_) return hold_at_;
  return static_cast<int64_t>((wall - origin_ms_) * 1e6);
}

void WebHost::yieldToPage(double ms) {
  emscripten_sleep(static_cast<unsigned>(std::max(0.0, ms)));
  last_yield_ms_ = PageNowMs();
}

void WebHost::sleepUntil(int64_t t) {
  const hosts::RunEnd::Verdict v = end_.sleep(t);
  if (virtual_time_) {
    if (v.stop == hosts::RunEnd::Stop::Until) {
      virtual_now_ = std::max(virtual_now_, v.at_ns);
      throw ProgramExit(0);
    }
    if (v.stop == hosts::RunEnd::Stop::Scroller) {
      virtual_now_ = std::max(virtual_now_, v.at_ns);
      std::fprintf(stderr,
                   "starfold: stopped %lld s into the end scroller (?until, ?max-frames or "
                   "?keys=esc@SECONDS set another end)\n",
                   static_cast<long long>(hosts::kScrollerRunNs / 1'000'000'000));
      throw ProgramExit(0);
    }
    if (t > virtual_now_) virtual_now_ = t;
    if (PageNowMs() - last_yield_ms_ >= kVirtualYieldMs) yieldToPage(0);
    return;
  }
  if (restarting_) return;  // the sound kit letting go on the way to the replay
  // Real time ends at ?until as a virtual-time run does: once the clock is there.
  const bool at_limit = v.stop == hosts::RunEnd::Stop::Until;
  if (at_limit) t = v.at_ns;
  if (replaying_) {
    if (at_limit) {
      // The run ends inside the replay, where it would have ended without the seek.
      virtual_now_ = std::max(virtual_now_, t);
      endReplay();
      throw ProgramExit(0);
    }
    if (!replaySleep(t)) return;
  }
  // A run behind the clock still lets the page draw and take keys now and then.
  const bool starved = PageNowMs() - last_yield_ms_ >= kBehindYieldMs;
  if (t > play_now_ && clockNow() >= t) play_now_ = t;  // late: it ends at once
  if (play_now_ >= t) {
    if (starved) {
      waitForPage(0);
      takeSeek();
    }
    if (at_limit) throw ProgramExit(0);
    return;
  }
  // The page's time for `t`: a machine clock behind it catches up here, each wait whose time
  // has passed ending at once.
  const double wake_ms = start_ms_ + ms(t);
  const bool waited = PageNowMs() < wake_ms || starved;
  if (waited && idle()) {
    // Up to the next scripted key at most, which the machine then takes at its time.
    double until_ms = wake_ms + kIdleWaitMs;
    const int64_t key = keys_.nextTime(false);
    if (key >= 0) until_ms = std::min(until_ms, start_ms_ + ms(key));
    if (until_ms > wake_ms) PageWait(until_ms, true);
    // A key typed meanwhile waits until the machine has gone through the still refreshes up
    // to where the page's clock is, so that what it sets going plays in real time.
    typed_from_ns_ = static_cast<int64_t>((PageNowMs() - start_ms_) * 1e6);
  }
  if (waited) waitForPage(wake_ms);
  // Machine time is `t` now, and the clock stays there for the grace.
  play_now_ = t;
  hold_at_ = t;
  hold_until_ms_ = PageNowMs() + kWakeGraceMs;
  origin_ms_ = std::max(start_ms_, hold_until_ms_ - ms(t));
  if (waited) takeSeek();
  if (at_limit) throw ProgramExit(0);
}

bool WebHost::idle() const {
  return on_setup_screen_ && !replaying_ && play_now_ - changed_at_ns_ >= kIdleAfterNs;
}

void WebHost::waitForPage(double until_ms) {
  PageWait(until_ms);
  last_yield_ms_ = PageNowMs();
}

void WebHost::takeSeek() {
  const PageSeek s = PageTakeSeek();
  if (s.kind == 0) return;
  const int64_t at = now();
  std::optional<player::SeekTarget> t;
  if (s.kind == 1) {
    t = plan_.targetFor(static_cast<player::HostKey>(static_cast<int>(s.value)), at);
  } else if (show_begin_ns_ >= 0) {
    player::SeekTarget g;
    g.pass = plan_.pass();
    if (s.kind == 2 && s.value > 0) {
      g.time_ns = show_begin_ns_ + static_cast<int64_t>(std::llround(s.value * 1e6));
    } else {
      const int n = s.kind == 2 ? 0 : static_cast<int>(s.value);
      if (n < 0 || n >= static_cast<int>(stage_order_.size())) return;
      g.by_stage = true;
      g.stage_count = kFirstShowStage + n;
    }
    t = g;
  }
  if (!t) return;
  target_ = *t;
  seek_from_ns_ = at;
  virtual_now_ = at;
  restarting_ = true;
  PageReplayBegin();
  throw SeekRestart{};
}

void WebHost::beginReplay() {
  restarting_ = false;
  replaying_ = true;
  end_at_refresh_ = false;
  unshown_console_.clear();
  end_ = hosts::RunEnd(end_.limits());
  // The program goes on from the checkpoint's stage begin, whose event it gives again.
  if (const player::SeekCheckpoints::Checkpoint* from = checkpoints_.resumeFor(target_)) {
    virtual_now_ = from->time_ns;
    keys_.resumeAt(from->host.keys);
    plan_ = from->host.plan;
    show_begin_ns_ = from->host.show_begin_ns;
    mode_ = from->host.mode;
    last_index_ = from->host.last_index;
    // From a begin the program gives the begin's event again; from a resume point it does not,
    // so the page is told of that begin as the replay would have given it.
    const int page_begun = plan_.begun() - (from->inside ? 2 : 1);
    PageReplayFrom(ms(virtual_now_), std::max(0, page_begun),
                   show_begin_ns_ < 0 ? -1 : ms(show_begin_ns_));
    if (from->inside) {
      stage_ = from->host.stage;
      stage_begin_ns_ = from->host.stage_begin_ns;
      const std::string begin = EventText(ShowEvent::stageBegin(stage_));
      PageReplayEvent(static_cast<double>(stage_begin_ns_ / 1000), begin.data(),
                      static_cast<int>(begin.size()));
    }
    return;
  }
  virtual_now_ = 0;
  keys_.rewind();
  plan_.restart();
  show_begin_ns_ = -1;
  mode_ = VideoMode::Text;
  PageReplayFrom(0, 0, -1);
}

bool WebHost::replaySleep(int64_t t) {
  const bool to_target = !target_.by_stage && !end_at_refresh_ && t >= target_.time_ns;
  virtual_now_ = std::max(virtual_now_, to_target ? target_.time_ns : t);
  if (to_target) reachTarget();
  if (!replaying_) return true;
  if (PageNowMs() - last_yield_ms_ >= kVirtualYieldMs) yieldToPage(0);
  return false;
}

void WebHost::reachTarget() {
  // Paused, the page would hold the show before the target's picture: the replay goes on to
  // the next refresh, which the page then shows.
  if (PageHeld()) {
    end_at_refresh_ = true;
    return;
  }
  endReplay();
}

void WebHost::endReplay() {
  replaying_ = false;
  end_at_refresh_ = false;
  keys_.dropUnreplayed();
  // A checkpoint that saw a typed key now dropped is of a run that is not played any more.
  checkpoints_.keepTyped(keys_.position(false).typed);
  unshown_console_.clear();
  // Real time goes on from the replay's machine time.
  play_now_ = virtual_now_;
  const double wall = PageNowMs();
  start_ms_ = origin_ms_ = wall - ms(virtual_now_);
  hold_at_ = virtual_now_;
  hold_until_ms_ = wall + kWakeGraceMs;
  last_yield_ms_ = wall;
  shown_valid_ = false;
  landing_ = true;
  PageReplayEnd(ms(virtual_now_));
  PageMachineAt(ms(virtual_now_));
  PageTextMode(mode_ == VideoMode::Text);
  const std::string text = EventText(ShowEvent::seek());
  PageTrace(last_index_, static_cast<double>(virtual_now_ / 1000), text.data(),
            static_cast<int>(text.size()));
}

void WebHost::refresh(const Refresh& r) {
  ++refreshes_;
  if (virtual_time_) {
    const uint64_t h = picture::hashRefresh(r);
    PageHash(r.index, static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h));
    if (end_.lastFrame(r.index)) throw ProgramExit(0);
    return;
  }
  const bool last_frame = end_.lastFrame(r.index);
  last_index_ = r.index;
  if (replaying_) {
    // The refresh a paused seek waits for, or the run's last: handed over in real time.
    if (!end_at_refresh_ && !last_frame) return;
    endReplay();
  }
  present(r);
  if (last_frame) throw ProgramExit(0);
}

void WebHost::present(const Refresh& r) {
  if (r.mode != VideoMode::Mode13h) return;
  if (landing_) {
    landing_ = false;
    const uint64_t h = picture::hashRefresh(r);
    PageLanded(r.index, static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h));
  }
  // A still screen costs the page nothing: only a changed picture is handed over.
  if (shown_valid_ && std::memcmp(shown_vram_.data(), r.vram, kPageSize) == 0 &&
      std::memcmp(shown_dac_.data(), r.dac, kDacSize) == 0)
    return;
  std::memcpy(shown_vram_.data(), r.vram, kPageSize);
  std::memcpy(shown_dac_.data(), r.dac, kDacSize);
  shown_valid_ = true;
  changed_at_ns_ = r.time_ns;
  rgba_stale_ = true;
  PagePresent();
}

const uint32_t* WebHost::pictureRgba() {
  if (!rgba_stale_) return rgba_.data();
  rgba_stale_ = false;
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = shown_dac_.data() + 3 * i;
    // RGBA bytes in memory order: R, G, B, A on a little-endian word.
    const uint32_t r8 = picture::widenDacComponent(c[0]);
    const uint32_t g8 = picture::widenDacComponent(c[1]);
    const uint32_t b8 = picture::widenDacComponent(c[2]);
    colours[i] = r8 | g8 << 8 | b8 << 16 | 0xFF000000u;
  }
  for (int i = 0; i < kPageSize; ++i) rgba_[i] = colours[shown_vram_[i]];
  return rgba_.data();
}

void WebHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  if (virtual_time_ || replaying_) {
    keys_.takeReplayed(t, out);
    return;
  }
  const size_t had = out.size();
  keys_.takeScripted(t, out);
  if (t >= typed_from_ns_) {
    for (int key = PageNextKey(); key >= 0; key = PageNextKey()) {
      out.push_back({t, static_cast<uint8_t>(key)});
      keys_.typed(out.back());
      // Checkpoints ahead of a typed key (kept before a seek back) are of a run without it.
      checkpoints_.typedAt(t);
    }
  }
  // A key ends a still screen's wait for one: what it sets going may change the picture only a
  // wait or two later, and an idle sleep in between would leave the machine that far behind
  // the page's clock, so that its move went through in one picture.
  if (out.size() > had) changed_at_ns_ = std::max(changed_at_ns_, t);
}

int64_t WebHost::nextKeyTime() { return keys_.nextTime(virtual_time_ || replaying_); }

void WebHost::modeChanged(VideoMode mode) {
  mode_ = mode;
  if (replaying_) return;
  changed_at_ns_ = play_now_;
  if (mode == VideoMode::Mode13h) shown_valid_ = false;
  PageTextMode(mode == VideoMode::Text);
}

void WebHost::console(std::string_view text) {
  if (replaying_) {
    // Written the first time, unless the replay has passed where the seek was asked: that text
    // is the skipped part's, shown only if the program ends inside it.
    if (virtual_now_ > seek_from_ns_) unshown_console_ += text;
    return;
  }
  changed_at_ns_ = play_now_;
  PageConsole(text.data(), static_cast<int>(text.size()));
}

void WebHost::keepCheckpoint(int64_t time_ns, std::string_view stage, bool setup, bool inside) {
  // In real time the run is not what a replay goes through once a scripted key was handed
  // over late (it moved the keys after it).
  if (virtual_time_) return;
  player::HostAtCheckpoint here;
  here.plan = plan_;
  here.keys = keys_.position(replaying_);
  here.show_begin_ns = show_begin_ns_;
  here.stage = stage_;
  here.stage_begin_ns = stage_begin_ns_;
  here.mode = mode_;
  here.last_index = last_index_;
  const bool twin = replaying_ || !keys_.delayed();
  if (inside)
    checkpoints_.keepInside(time_ns, stage, twin, here);
  else
    checkpoints_.keep(time_ns, stage, setup, twin, here);
}

void WebHost::event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  end_.event(time_ns, e);
  if (e.kind == EventKind::Resumable) {
    keepCheckpoint(time_ns, e.stage, false, true);  // the page hears nothing of it
    return;
  }
  const bool begins = e.kind == EventKind::StageBegin;
  const bool ends = e.kind == EventKind::StageEnd;
  if (ends && e.stage == setup_stage_) on_setup_screen_ = false;
  if (begins) {
    const bool setup = !setup_stage_.empty() && e.stage == setup_stage_;
    keepCheckpoint(time_ns, e.stage, setup, false);
    plan_.stageBegun(time_ns, setup);
    if (setup) show_begin_ns_ = -1;
    on_setup_screen_ = setup;
    if (!setup && plan_.begun() == kFirstShowStage) show_begin_ns_ = time_ns;
    stage_ = e.stage;
    stage_begin_ns_ = time_ns;
  }
  const std::string text = EventText(e);
  if (replaying_) {
    PageReplayEvent(static_cast<double>(time_ns / 1000), text.data(),
                    static_cast<int>(text.size()));
    if (e.kind == EventKind::Exit) {
      // The program ended inside the replay (a scripted Escape the seek went past): the seek
      // lands here, and what the program said on its way out is shown.
      const std::string said = unshown_console_;
      endReplay();
      if (!said.empty()) console(said);
    } else {
      if (begins && !end_at_refresh_ && plan_.reached(target_)) reachTarget();
      // A target past the end of the run: the run's end is played as it comes.
      if (replaying_ && !end_at_refresh_ && ends && !stage_order_.empty() &&
          e.stage == stage_order_.back() && plan_.pass() >= target_.pass)
        reachTarget();
      return;
    }
  }
  PageTrace(refresh_index, static_cast<double>(time_ns / 1000), text.data(),
            static_cast<int>(text.size()));
}

}  // namespace sf::web

// The shown picture as RGBA bytes for the page's canvas; null before the host is there.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* sf_picture() {
  return sf::web::the_host != nullptr ? sf::web::the_host->pictureRgba() : nullptr;
}

// The shown picture's page of colour indexes and its DAC, for the page's GPU path; null
// before the host is there.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* sf_picture_page() {
  return sf::web::the_host != nullptr ? sf::web::the_host->picturePage() : nullptr;
}
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* sf_picture_dac() {
  return sf::web::the_host != nullptr ? sf::web::the_host->pictureDac() : nullptr;
}
