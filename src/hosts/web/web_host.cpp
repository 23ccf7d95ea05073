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

// A real-time run has its keys but no end of the host's.
hosts::RunLimits endsOf(bool virtual_time, const hosts::RunLimits& limits) {
  if (virtual_time) return limits;
  hosts::RunLimits none;
  none.keys = limits.keys;
  return none;
}

}  // namespace

WebHost::WebHost(bool virtual_time, const hosts::RunLimits& limits)
    : virtual_time_(virtual_time), end_(endsOf(virtual_time, limits)), scripted_(limits.keys) {
  start_ms_ = origin_ms_ = hold_until_ms_ = last_yield_ms_ = PageNowMs();
}

int64_t WebHost::now() {
  if (virtual_time_) return virtual_now_;
  const double wall = PageNowMs();
  if (wall < hold_until_ms_) return hold_at_;
  return static_cast<int64_t>((wall - origin_ms_) * 1e6);
}

void WebHost::yieldToPage(double ms) {
  emscripten_sleep(static_cast<unsigned>(std::max(0.0, ms)));
  last_yield_ms_ = PageNowMs();
}

void WebHost::sleepUntil(int64_t t) {
  if (virtual_time_) {
    const hosts::RunEnd::Verdict v = end_.sleep(t);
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
  // A run behind the clock still lets the page draw and take keys now and then.
  const bool starved = PageNowMs() - last_yield_ms_ >= kBehindYieldMs;
  if (now() >= t) {
    if (starved) waitForPage(0);
    return;
  }
  // The page's time for `t`: a machine clock behind it catches up here, each wait whose time
  // has passed ending at once.
  const double wake_ms = start_ms_ + static_cast<double>(t) / 1e6;
  if (PageNowMs() < wake_ms || starved) waitForPage(wake_ms);
  // Machine time is `t` now, and stays there for the grace.
  hold_at_ = t;
  hold_until_ms_ = PageNowMs() + kWakeGraceMs;
  origin_ms_ = std::max(start_ms_, hold_until_ms_ - static_cast<double>(t) / 1e6);
}

void WebHost::waitForPage(double until_ms) {
  PageWait(until_ms);
  last_yield_ms_ = PageNowMs();
}

void WebHost::refresh(const Refresh& r) {
  ++refreshes_;
  if (virtual_time_) {
    const uint64_t h = picture::hashRefresh(r);
    PageHash(r.index, static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(h));
    if (end_.lastFrame(r.index)) throw ProgramExit(0);
    return;
  }
  if (r.mode != VideoMode::Mode13h) return;
  // A still screen costs the page nothing: only a changed picture is handed over.
  if (shown_valid_ && std::memcmp(shown_vram_.data(), r.vram, kPageSize) == 0 &&
      std::memcmp(shown_dac_.data(), r.dac, kDacSize) == 0)
    return;
  std::memcpy(shown_vram_.data(), r.vram, kPageSize);
  std::memcpy(shown_dac_.data(), r.dac, kDacSize);
  shown_valid_ = true;
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = r.dac + 3 * i;
    // RGBA bytes in memory order: R, G, B, A on a little-endian word.
    const uint32_t r8 = picture::widenDacComponent(c[0]);
    const uint32_t g8 = picture::widenDacComponent(c[1]);
    const uint32_t b8 = picture::widenDacComponent(c[2]);
    colours[i] = r8 | g8 << 8 | b8 << 16 | 0xFF000000u;
  }
  for (int i = 0; i < kPageSize; ++i) rgba_[i] = colours[r.vram[i]];
  PagePresent(rgba_.data());
}

void WebHost::pollKeys(int64_t t, std::vector<KeyEvent>& out) {
  while (next_scripted_ < scripted_.size() && scripted_[next_scripted_].time_ns <= t)
    out.push_back(scripted_[next_scripted_++]);
  if (virtual_time_) return;
  for (int key = PageNextKey(); key >= 0; key = PageNextKey())
    out.push_back({t, static_cast<uint8_t>(key)});
}

int64_t WebHost::nextKeyTime() {
  return next_scripted_ < scripted_.size() ? scripted_[next_scripted_].time_ns : -1;
}

void WebHost::modeChanged(VideoMode mode) {
  if (mode == VideoMode::Mode13h) shown_valid_ = false;
  PageTextMode(mode == VideoMode::Text);
}

void WebHost::console(std::string_view text) {
  PageConsole(text.data(), static_cast<int>(text.size()));
}

void WebHost::event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) {
  end_.event(time_ns, e);
  const std::string text = EventText(e);
  PageTrace(refresh_index, static_cast<double>(time_ns / 1000), text.data(),
            static_cast<int>(text.size()));
}

}  // namespace sf::web
