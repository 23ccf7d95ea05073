// The browser host: the Machine's Host inside a web page, built with Emscripten.
//
// The show runs on the page's only thread. Its blocking loops (retrace waits, polls, delays)
// end in sleepUntil, which hands control back to the browser through ASYNCIFY
// (emscripten_sleep) and resumes when the page's timer fires, so the page keeps drawing,
// taking keys and playing sound while the show "waits".
//
// Two clocks:
// - real time: machine time follows the show's clock in the page (performance.now, standing
//   still while the page holds the show); every refresh hands its picture to the page, which
//   draws the latest one at the monitor's own rate, so the machine refreshes at 70.086 Hz
//   whatever the monitor does. A wait hands control to the page until the display frame that
//   finds its moment passed; machine time then stands at that moment for a short grace and
//   runs on from there, behind the page's clock by the wake's delay, which the following waits
//   make up by ending at once while their moments have passed (the native run clock's rule,
//   src/hosts/player/run_clock.h). A run that falls behind still yields every 50 ms. A setup
//   screen that waits for a key with a still picture costs the page nothing: the page sleeps
//   up to a quarter second at a time (up to the next scripted key at most), woken at once by a
//   key the person types; the machine then goes through the still refreshes up to the page's
//   clock in one go, and takes the key there.
// - virtual time (the page's ?headless): time moves only when the machine sleeps, as in the
//   headless backend; nothing is drawn or heard, every refresh's hash goes to the page, and the
//   page gets control back about every 50 ms of its own clock.
//
// Machine time is where the last wait ended, as in a headless run (the clock only paces the
// waits): work between two waits takes no machine time, so a run in the page goes through the
// headless run's states at the same machine times, the person's keys aside: the music's
// positions too come from the song's position timeline at machine time (web_audio.h).
//
// Seeks, as in the native window (src/hosts/player/realtime_host.h): the machine is
// deterministic, so a seek starts the program again (SeekRestart thrown out of a wait) and
// replays it in virtual time to the target, from the latest checkpoint before it (the show's
// state at a stage begin or resume point: SeekCheckpoints, kept in real time and in replays under
// the same rules as the window's) or from the program's start, with the same keys at the same
// machine times (the scripted ones and those the person typed: the KeyTimeline), nothing
// drawn, written or traced, the music's positions from the song's timeline at the replay's
// machine time and nothing heard; at the target (a machine time, or a stage's start: the
// SeekPlan) the run carries on in real time from there and the sound goes on from the
// target's position (the order, the row and the time into it). A seek made while paused
// replays on to the next refresh, so the page shows where it went. The page asks for seeks
// (its keys, the seek bar, the chapters, a link to a moment); they are taken when the program
// hands control to the page.
//
// The page side is web/starfold-page.js: it owns the canvas, the keys, the text screen and the
// music player; this host talks to it through the functions of page_bridge.h.
//
// The picture: a changed refresh is kept as it is (its page and DAC); the page converts it to
// RGBA bytes only when a display frame draws it, by calling the program's exported
// sf_picture() (between the program's own calls, which it may be: a plain call into the
// program, it does not sleep), or, on a GPU, takes the page and the DAC as they are
// (sf_picture_page, sf_picture_dac) and looks the colours up in a shader.
//
// Thread rules: everything here runs on the page's main thread, one call at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hosts/player/key_timeline.h"
#include "hosts/player/seek_checkpoints.h"
#include "hosts/player/seek_plan.h"
#include "hosts/shared/run_limits.h"
#include "hosts/web/web_audio.h"
#include "machine/machine.h"

namespace sf::web {

using namespace sf::machine;  // a host is written against the machine's types

// Thrown out of a wait to start the program again for a seek; not an error. It is no
// std::exception, so the program's own handlers let it pass.
struct SeekRestart {};

class WebHost : public Host {
 public:
  // `virtual_time`: the ?headless mode. `limits.keys`: scripted key events (the setup choice
  // typed as a person would, then the address's keys). The other limits end a run as in the
  // headless backend (the frame and time limits, and in virtual time the stop in the end
  // scroller with the same notice) with ProgramExit(0); a real-time run ends at ?until once
  // its clock gets there.
  WebHost(bool virtual_time, const hosts::RunLimits& limits);
  // The page draws the last picture while it is still there.
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  int64_t now() override;
  void sleepUntil(int64_t t) override;
  void refresh(const Refresh& r) override;
  void pollKeys(int64_t t, std::vector<KeyEvent>& out) override;
  int64_t nextKeyTime() override;
  void modeChanged(VideoMode mode) override;
  void console(std::string_view text) override;
  // To the page, as the trace spells it.
  void event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) override;
  AudioSink* audio() override { return virtual_time_ ? nullptr : &audio_; }
  // The picture last handed to the page, as 320 x 200 RGBA bytes (converted once per picture),
  // valid until the next call.
  const uint32_t* pictureRgba();
  // The picture last handed to the page as it is: its 320 x 200 page of colour indexes and its
  // DAC (256 x 3 six-bit components), for the page's GPU path.
  const uint8_t* picturePage() const { return shown_vram_.data(); }
  const uint8_t* pictureDac() const { return shown_dac_.data(); }

  // The stages the run goes through after the setup screen (`setup` names it), in order, for
  // the stage seeks and the page's chapters, and about when the last begins after the first
  // (0: not known); given before the program starts.
  void setStageOrder(std::string setup, std::vector<std::string> stages, int64_t last_begins_ns);
  // Keeps checkpoints of the show at its stage begins through `store` (the run's, which
  // outlives the host's runs of the program); without, a seek replays from the program's start.
  void setCheckpoints(player::ShowCheckpoints* store) { checkpoints_.setStore(store); }
  // Called after a SeekRestart, before the program starts again (from its start or from a
  // checkpoint, which it tells the checkpoints' store).
  void beginReplay();

 private:
  // Hands control to the browser for `ms` milliseconds (0: one turn of its event loop).
  void yieldToPage(double ms);
  // Real time: the run clock, which paces the waits (the page's clock less the delays the
  // waits absorbed, standing at the awaited moment for a grace after a wake).
  int64_t clockNow() const;
  // Real time: whether the run is on a still setup screen, waiting for a key.
  bool idle() const;
  // Real time: hands control to the page until the show's clock reaches `until_ms`.
  void waitForPage(double until_ms);
  // Takes the page's seek request, if any: starts its replay (throws SeekRestart).
  void takeSeek();
  // The replay's wait for `t`: moves virtual time, ends the replay at its target (true: the
  // run goes on in real time from here).
  bool replaySleep(int64_t t);
  // The replay is at its target: ends it, or, paused, lets it run on to the next refresh.
  void reachTarget();
  void endReplay();
  // Hands a changed mode-13h picture to the page.
  void present(const Refresh& r);
  // At a stage's begin (`setup`: the setup screen's), or at a resume point of the stage that
  // runs (`inside`): a checkpoint there by the SeekCheckpoints' rules, where the run is a twin.
  void keepCheckpoint(int64_t time_ns, std::string_view stage, bool setup, bool inside);

  const bool virtual_time_;
  hosts::RunEnd end_;         // virtual time: where the run ends
  player::KeyTimeline keys_;  // the scripted keys and those the person typed
  int64_t virtual_now_ = 0;   // virtual time: the machine's time
  int64_t play_now_ = 0;      // real time: the machine's time, where the last wait ended
  double start_ms_ = 0;       // real time: the page's clock at machine time 0
  double last_yield_ms_ = 0;  // the page's clock at the last yield
  double origin_ms_ = 0;      // real time: the page's clock at machine time 0, late by the delays
  double hold_until_ms_ = 0;  // real time: machine time stands at hold_at_ until then ...
  int64_t hold_at_ = 0;       // ... after a wake
  uint32_t refreshes_ = 0;    // refreshes delivered
  std::array<uint8_t, kPageSize> shown_vram_{};  // the picture last handed to the page ...
  std::array<uint8_t, kDacSize> shown_dac_{};    // ... and its DAC
  bool shown_valid_ = false;
  bool rgba_stale_ = true;                  // rgba_ is not yet the shown picture's
  std::array<uint32_t, kPageSize> rgba_{};  // the picture as RGBA bytes for the canvas
  WebAudioSink audio_;

  std::string setup_stage_;               // the setup screen's name
  std::vector<std::string> stage_order_;  // the stages after it
  player::SeekPlan plan_;                 // the stages of this pass, for the seeks
  player::SeekCheckpoints checkpoints_;
  std::string stage_;  // the stage begun last, and when (a resume point's stage)
  int64_t stage_begin_ns_ = 0;
  bool on_setup_screen_ = false;  // this pass is on the setup screen
  int64_t changed_at_ns_ = 0;     // real time: when the picture (or the text) last changed
  int64_t typed_from_ns_ = 0;     // real time: the person's keys are taken from this time on
  int64_t show_begin_ns_ = -1;    // when this pass's first stage after the setup began
  bool restarting_ = false;       // a seek's SeekRestart is on its way out
  bool replaying_ = false;        // a seek's replay runs
  bool end_at_refresh_ = false;   // the replay ends at the next refresh (paused)
  bool landing_ = false;          // the next refresh is the first after a seek
  player::SeekTarget target_;
  int64_t seek_from_ns_ = 0;     // where the seek was asked (machine time)
  std::string unshown_console_;  // the replay's console text past seek_from_ns_
  uint32_t last_index_ = 0;      // the last refresh delivered
  VideoMode mode_ = VideoMode::Text;
};

}  // namespace sf::web
