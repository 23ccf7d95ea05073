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
//   src/hosts/sdl/run_clock.h). A run that falls behind still yields every 50 ms.
// - virtual time (the page's ?headless): time moves only when the machine sleeps, as in the
//   headless backend; nothing is drawn or heard, every refresh's hash goes to the page, and the
//   page gets control back about every 50 ms of its own clock.
//
// The page side is web/starfold-page.js: it owns the canvas, the keys, the text screen and the
// music player; this host talks to it through the functions of page_bridge.h.
//
// Thread rules: everything here runs on the page's main thread, one call at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hosts/shared/run_limits.h"
#include "hosts/web/web_audio.h"
#include "machine/machine.h"

namespace sf::web {

using namespace sf::machine;  // a host is written against the machine's types

class WebHost : public Host {
 public:
  // `virtual_time`: the ?headless mode. `limits.keys`: scripted key events (the setup choice
  // typed as a person would, then the address's keys), in time order. The other limits end a
  // virtual-time run as in the headless backend (the frame and time limits, the stop in the
  // end scroller with the same notice) with ProgramExit(0); a real-time run has none.
  WebHost(bool virtual_time, const hosts::RunLimits& limits);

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

 private:
  // Hands control to the browser for `ms` milliseconds (0: one turn of its event loop).
  void yieldToPage(double ms);
  // Real time: hands control to the page until the show's clock reaches `until_ms`.
  void waitForPage(double until_ms);

  const bool virtual_time_;
  hosts::RunEnd end_;               // virtual time: where the run ends
  std::vector<KeyEvent> scripted_;  // scripted keys in time order
  size_t next_scripted_ = 0;        // the first not yet handed over
  int64_t virtual_now_ = 0;         // virtual time: the machine's time
  double start_ms_ = 0;             // the page's clock when the host was made
  double last_yield_ms_ = 0;        // the page's clock at the last yield
  double origin_ms_ = 0;      // real time: the page's clock at machine time 0, late by the delays
  double hold_until_ms_ = 0;  // real time: machine time stands at hold_at_ until then ...
  int64_t hold_at_ = 0;       // ... after a wake
  uint32_t refreshes_ = 0;    // refreshes delivered
  std::array<uint8_t, kPageSize> shown_vram_{};  // the picture last handed to the page ...
  std::array<uint8_t, kDacSize> shown_dac_{};    // ... and its DAC
  bool shown_valid_ = false;
  std::array<uint32_t, kPageSize> rgba_{};  // the picture as RGBA bytes for the canvas
  WebAudioSink audio_;
};

}  // namespace sf::web
