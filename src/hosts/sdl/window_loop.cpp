// The window loop. See window_loop.h.
#include "hosts/sdl/window_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hosts/player/screenshot.h"
#include "hosts/sdl/key_bindings.h"
#include "hosts/sdl/keymap.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs

namespace {

constexpr uint8_t kReleaseBit = 0x80;
// Longest sleep of the main loop when nothing happens at all.
constexpr int kIdleWaitMs = 250;
// How often the overlay is drawn anew while the picture stands still.
constexpr int64_t kOverlayRedrawNs = 250'000'000;
// The refresh rate assumed when the display does not tell.
constexpr int kDefaultDisplayHz = 60;
// How long the mouse pointer stays in sight after it moved over the running show.
constexpr int64_t kPointerShownNs = 2'000'000'000;
// How long the seek bar stays in sight after the mouse moved.
constexpr int64_t kBarShownNs = 3'000'000'000;

}  // namespace

WindowLoop::WindowLoop(const RealTimeOptions& options, FrameExchange& exchange, RunClock& clock,
                       PlayerAudio& audio, std::atomic<bool>& pointer_hidden)
    : exchange_(exchange),
      clock_(clock),
      window_(options),
      controls_(exchange, clock, audio, *this, options.volume, options.overlay),
      pointer_hidden_(pointer_hidden),
      wake_type_(SDL_RegisterEvents(1)),
      music_position_(options.music_position),
      title_name_(options.title),
      keep_settings_(options.keep_settings),
      bar_(options.setup_stage, options.stages),
      screenshot_dir_(options.screenshot_dir) {
  if (options.vsync && !window_.presentWaitsForRefresh()) {
    const int hz = window_.displayHz() > 0 ? window_.displayHz() : kDefaultDisplayHz;
    pace_ns_ = 1'000'000'000LL / hz;
  }
}

void WindowLoop::wake() {
  // A loop that looks at the exchange on its own at each refresh needs no event: posting one
  // goes through the X server and back, and wakes the main thread once more per picture.
  if (self_timed_.load()) return;
  if (wake_pending_.exchange(true)) return;
  SDL_Event e{};
  e.type = wake_type_;
  if (SDL_PushEvent(&e) != 1) {
    wake_pending_ = false;
    return;
  }
  ++wakes_;
}

void WindowLoop::setMinimised(bool minimised) {
  if (minimised == minimised_) return;
  minimised_ = minimised;
  std::lock_guard<std::mutex> lock(exchange_.mutex);
  exchange_.pictures_seen = !minimised;
}

void WindowLoop::run() {
  int wait_ms = kIdleWaitMs;
  for (;;) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, wait_ms) != 0) {
      handle(e);
      // The wait has read what the display sent; take the rest without asking it again.
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e);
    }
    wait_ms = kIdleWaitMs;
    if (takeExchange()) return;
    if (self_timed_ && !new_picture_) {
      // No picture came in a refresh: back to sleeping until the show sends one. One that
      // came between the look and the flag's clearing sent no event, so look once more.
      self_timed_ = false;
      if (takeExchange()) return;
    }
    updateTitle();
    wait_ms = std::min(wait_ms, updatePointer());
    if (!note_.empty()) {
      const int64_t left = note_until_ns_ - clockNs();
      if (left <= 0) {
        note_.clear();
        redraw_ = true;
      } else {
        wait_ms = std::min(wait_ms, static_cast<int>((left + 999'999) / 1'000'000));
      }
    }
    wait_ms = std::min(wait_ms, updateBar());
    // The overlay's time and rates go on while the picture stands still.
    if (controls_.overlayOn() && clockNs() - overlay_drawn_ns_ >= kOverlayRedrawNs) redraw_ = true;
    if (!new_picture_ && !redraw_) continue;
    if (!window_.visible() || minimised_) {
      new_picture_ = redraw_ = false;
      continue;
    }
    if (pace_ns_ > 0) {
      const int64_t now = clockNs();
      if (now < next_present_ns_) {
        wait_ms = static_cast<int>((next_present_ns_ - now + 999'999) / 1'000'000);
        continue;
      }
      // Keep to the refresh grid while pictures keep coming; start it anew after a pause.
      next_present_ns_ =
          now - next_present_ns_ < pace_ns_ ? next_present_ns_ + pace_ns_ : now + pace_ns_;
    }
    if (new_picture_) {
      ++presented_;
      present_times_.push_back(clockNs());
    }
    updateOverlay();
    drawBar();
    if (redraw_) window_.repaintAll();
    window_.present();
    if (controls_.overlayOn()) ++overlay_presents_;
    if (bar_shown_) ++bar_presents_;
    if (note_shown_) ++note_presents_;
    if (help_shown_) ++help_presents_;
    if (pace_ns_ > 0 && new_picture_) {
      // Pictures are coming: look for the next one at the next refresh, unasked.
      self_timed_ = true;
      const int64_t until = next_present_ns_ - clockNs();
      wait_ms =
          std::min(wait_ms, static_cast<int>(std::max<int64_t>(0, until + 999'999) / 1'000'000));
    }
    new_picture_ = redraw_ = false;
  }
}

void WindowLoop::fillStats(RealTimeStats& s) {
  std::lock_guard<std::mutex> lock(exchange_.mutex);
  s.refreshes = exchange_.refreshes;
  s.frames_changed = exchange_.picture_serial;
  s.frames_presented = presented_;
  s.display_hz = window_.displayHz();
  s.renderer = window_.rendererName();
  s.window_scale = window_.scale();
  s.overlay_presents = overlay_presents_;
  s.screenshots = screenshots_;
  s.note_presents = note_presents_;
  s.help_presents = help_presents_;
  s.bar_presents = bar_presents_;
  s.wakes = wakes_;
}

int64_t WindowLoop::clockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WindowLoop::handle(const SDL_Event& e) {
  if (e.type == wake_type_) {
    wake_pending_ = false;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      controls_.close();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != window_.id()) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          controls_.close();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          pointer_in_ = false;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          // Nothing of the window is seen: nothing is drawn until it is back.
          setMinimised(true);
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Whatever covered the window, or the old size, may be left in its bars; and it is
          // seen again.
          window_.repaintAll();
          setMinimised(false);
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key(e.key);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.windowID != window_.id() || e.button.button != SDL_BUTTON_LEFT) break;
      pointer_in_ = true;
      pointer_x_ = e.button.x;
      pointer_y_ = e.button.y;
      if (bar_shown_ && onBar(e.button.x, e.button.y)) {
        // A drag on the bar seeks where it ends; the time under the pointer is shown meanwhile.
        dragging_ = true;
        redraw_ = true;
      } else if (e.button.clicks == 2) {
        controls_.press(HostKey::Fullscreen);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID != window_.id() || e.button.button != SDL_BUTTON_LEFT || !dragging_)
        break;
      dragging_ = false;
      seekOnBar(e.button.x);
      redraw_ = true;
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.windowID == window_.id() && e.wheel.y != 0)
        controls_.press(e.wheel.y > 0 ? HostKey::VolumeUp : HostKey::VolumeDown);
      break;
    case SDL_MOUSEMOTION:
      // A window that opens or changes size under a still pointer reports a motion of none.
      pointer_in_ = true;
      pointer_x_ = e.motion.x;
      pointer_y_ = e.motion.y;
      if (e.motion.xrel != 0 || e.motion.yrel != 0) {
        pointer_shown_until_ns_ = clockNs() + kPointerShownNs;
        bar_shown_until_ns_ = clockNs() + kBarShownNs;
      }
      // The time and chapter under the pointer follow it.
      if (bar_shown_) redraw_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The picture texture is gone; the next picture the show sends fills it again.
      window_.recreateTextures();
      redraw_ = true;
      break;
    default:
      break;
  }
}

void WindowLoop::key(const SDL_KeyboardEvent& k) {
  const SDL_Scancode sc = k.keysym.scancode;
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
  if (k.type == SDL_KEYDOWN) {
    if (const HostKey h = HostKeyFor(sc, k.keysym.sym, k.keysym.mod); h != HostKey::None) {
      // The host's keys: neither the make nor the release reaches the machine.
      swallowed_[sc] = true;
      if (h == HostKey::Chapter) {
        if (k.repeat == 0) seekToStage(ChapterFor(sc));
        return;
      }
      // Held down, only the volume keys repeat.
      if (k.repeat == 0 || h == HostKey::VolumeUp || h == HostKey::VolumeDown) controls_.press(h);
      return;
    }
    if (k.repeat != 0) return;  // the show sees one make per press
    if (const uint8_t make = sdl::setOneMakeCode(sc); make != 0) typed(make);
  } else {
    if (swallowed_[sc]) {
      swallowed_[sc] = false;
      return;
    }
    if (const uint8_t make = sdl::setOneMakeCode(sc); make != 0)
      typed(static_cast<uint8_t>(make | kReleaseBit));
  }
}

void WindowLoop::typed(uint8_t scancode) {
  controls_.type(scancode);
  clock_.keyTyped();
}

int WindowLoop::updatePointer() {
  // Paused, the pointer is there to be used.
  const bool hides_here =
      window_.visible() && !controls_.paused() && (window_.fullscreen() || !on_setup_screen_);
  const int64_t now = clockNs();
  const bool hide = hides_here && now >= pointer_shown_until_ns_;
  window_.setPointerHidden(hide);
  pointer_hidden_ = hide;
  if (!hides_here || hide) return kIdleWaitMs;
  return static_cast<int>(
      std::min<int64_t>(kIdleWaitMs, (pointer_shown_until_ns_ - now + 999'999) / 1'000'000));
}

void WindowLoop::updateOverlay() {
  note_shown_ = !note_.empty();
  help_shown_ = controls_.helpOn();
  if (!controls_.overlayOn() && !note_shown_ && !help_shown_) {
    window_.setOverlay(nullptr, false);
    return;
  }
  std::vector<std::string> lines;
  const int64_t now = clockNs();
  if (help_shown_) {
    lines = HostKeysHelpLines();
  } else if (controls_.overlayOn()) {
    while (!present_times_.empty() && now - present_times_.front() > 1'000'000'000)
      present_times_.pop_front();
    OverlayInfo info;
    {
      std::lock_guard<std::mutex> lock(exchange_.mutex);
      info.stage = exchange_.stage;
      info.show_time_ns = exchange_.picture_time_ns;
      info.seeking = exchange_.replaying || exchange_.seek.has_value();
    }
    if (music_position_) overlay_music_.fill(info, info.seeking, music_position_);
    info.fps = PresentRate(present_times_);
    info.volume = controls_.volume();
    info.muted = controls_.muted();
    info.paused = controls_.paused();
    lines = OverlayLines(info);
  }
  if (note_shown_) {
    if (!lines.empty()) lines.emplace_back();
    lines.push_back(note_);
  }
  const PictureLayout l = window_.layout();
  const bool changed = overlay_.draw(lines, std::max(1, l.h / 480));
  window_.setOverlay(&overlay_, changed);
  overlay_drawn_ns_ = now;
}

int WindowLoop::updateBar() {
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    // During a seek the bar stays where the picture is until the target's comes.
    if (!exchange_.replaying) {
      bar_.stageSeen(exchange_.stage, exchange_.stage_begin_ns);
      bar_.setNow(exchange_.picture_time_ns);
    }
  }
  const int64_t now = clockNs();
  const bool pointed = pointer_in_ && onBar(pointer_x_, pointer_y_);
  const bool wanted = bar_.active() && !on_setup_screen_ && window_.visible() &&
                      (controls_.overlayOn() || dragging_ || pointed || now < bar_shown_until_ns_);
  if (wanted != bar_shown_) {
    bar_shown_ = wanted;
    redraw_ = true;
  }
  if (!wanted || now >= bar_shown_until_ns_) return kIdleWaitMs;
  return static_cast<int>(
      std::min<int64_t>(kIdleWaitMs, (bar_shown_until_ns_ - now + 999'999) / 1'000'000));
}

player::SeekBar::Geometry WindowLoop::barGeometry(int& x, int& y) const {
  const PictureLayout l = window_.layout();
  const SeekBar::Geometry g = SeekBar::layout(l.w, std::max(1, l.h / 480));
  x = l.x;
  y = l.y + l.h - g.height;
  return g;
}

bool WindowLoop::onBar(int x, int y) const {
  int bx = 0, by = 0;
  const SeekBar::Geometry g = barGeometry(bx, by);
  return g.width > 0 && x >= bx && x < bx + g.width && y >= by && y < by + g.height;
}

void WindowLoop::drawBar() {
  if (!bar_shown_) {
    window_.setBar(nullptr, false);
    return;
  }
  int bx = 0, by = 0;
  const SeekBar::Geometry g = barGeometry(bx, by);
  const bool pointed = dragging_ || (pointer_in_ && onBar(pointer_x_, pointer_y_));
  const bool changed = bar_image_.draw(bar_, g.width, g.scale, pointed ? pointer_x_ - bx : -1);
  window_.setBar(&bar_image_, changed);
}

void WindowLoop::seekOnBar(int x) {
  int bx = 0, by = 0;
  const SeekBar::Geometry g = barGeometry(bx, by);
  const std::optional<SeekTo> to = bar_.seekAt(g, x - bx);
  if (!to) return;
  const int64_t t = bar_.timeAt(g, x - bx);
  const int chapter = bar_.chapterAt(t);
  std::string text = "seek: " + ClockText(t);
  if (chapter >= 0) text += " (" + bar_.chapters()[chapter].name + ")";
  controls_.seekTo(*to, text);
}

void WindowLoop::seekToStage(int n) {
  const std::optional<SeekTo> to = bar_.seekToStage(n);
  if (!to) return;
  controls_.seekTo(*to, "seek: stage " + std::to_string(n) + " (" + bar_.stages()[n - 1] + ")");
}

void WindowLoop::note(const std::string& text) {
  note_ = text;
  note_until_ns_ = clockNs() + kNoteShownNs;
  redraw_ = true;
}

void WindowLoop::keepSettings() {
  if (!keep_settings_) return;
  KeptSettings k;
  k.volume = controls_.muted() ? 0 : controls_.volume();
  k.fullscreen = window_.fullscreen();
  k.scale = window_.scale();
  note(keep_settings_(k));
}

void WindowLoop::toggleFullscreen() {
  window_.toggleFullscreen();
  note(window_.fullscreen() ? "fullscreen" : "window");
}

void WindowLoop::updateTitle() {
  std::string stage;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    stage = exchange_.stage;
  }
  window_.setTitle(WindowTitle(title_name_, stage, controls_.paused()));
}

void WindowLoop::screenshot() {
  // A picture handed over before the key came is the one it shows, even when this thread was
  // too late to take it yet (the events are handled before the exchange is looked at).
  takeExchange();
  if (!has_shown_) return;
  const PictureLayout l = window_.layout();
  const ScreenshotResult r =
      WriteScreenshots(vram_.data(), dac_.data(), l.w, l.h, screenshot_dir_, ScreenshotStamp());
  if (!r.error.empty()) {
    std::fprintf(stderr, "starfold: screenshot: %s\n", r.error.c_str());
    return;
  }
  ++screenshots_;
  if (!r.paths.empty()) {
    const std::string& first = r.paths.front();
    note("screenshot saved: " + first.substr(first.find_last_of('/') + 1));
  }
  std::string line = "screenshot:";
  for (const std::string& p : r.paths) line += " " + p;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool WindowLoop::takeExchange() {
  bool want_visible = false;
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    if (exchange_.program_done) return true;
    want_visible = exchange_.want_visible;
    on_setup_screen_ = exchange_.on_setup_screen;
    if (exchange_.picture_valid && exchange_.picture_serial != serial_) {
      serial_ = exchange_.picture_serial;
      vram_ = exchange_.vram;
      dac_ = exchange_.dac;
      fresh_ = true;
    }
  }
  if (want_visible != window_.visible()) {
    // What was on the screen before text mode is not shown again.
    if (!want_visible) window_.clearPicture();
    window_.setVisible(want_visible);
    redraw_ = want_visible;
    // Shown by the program: in sight from now on, before its event comes.
    if (want_visible) setMinimised(false);
  }
  if (fresh_ && window_.visible()) {
    window_.setPicture(vram_.data(), dac_.data());
    new_picture_ = true;
    has_shown_ = true;
    fresh_ = false;
  }
  return false;
}

}  // namespace sf::sdl
