// The real-time run: SDL set-up, the show thread, and the main thread's window loop.
//
// The main thread sleeps in SDL_WaitEventTimeout. The show thread wakes it with one user event
// whenever the exchange changes (a new picture, a mode switch, the program's end); further
// changes before the main thread has looked are folded into that one event, and only the latest
// picture is presented. Nothing polls or spins. With vsync the presentation itself waits for the
// host's refresh; where the renderer cannot (SDL's software renderer), presentations are spaced
// by the display's refresh period instead. Without vsync each new picture is presented as it
// arrives, at most one per refresh of the machine.
#include "hosts/sdl/realtime.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <thread>

#include "hosts/player/overlay.h"
#include "hosts/player/realtime_host.h"
#include "hosts/player/screenshot.h"
#include "hosts/sdl/audio.h"
#include "hosts/sdl/key_bindings.h"
#include "hosts/sdl/keymap.h"
#include "hosts/sdl/stderr_capture.h"
#include "hosts/sdl/window.h"
#include "hosts/sdl/x11_errors.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs

namespace {

constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kReleaseBit = 0x80;
// Longest sleep of the main loop when nothing happens at all.
constexpr int kIdleWaitMs = 250;
// How often the overlay is drawn anew while the picture stands still.
constexpr int64_t kOverlayRedrawNs = 250'000'000;
// The refresh rate assumed when the display does not tell.
constexpr int kDefaultDisplayHz = 60;
// How long the mouse pointer stays in sight after it moved over the running show.
constexpr int64_t kPointerShownNs = 2'000'000'000;

// The window of the run in progress, for the testing hook; 0 when none.
std::atomic<uint32_t> running_window_id{0};
// Whether the run in progress hides the mouse pointer, for the testing hook.
std::atomic<bool> pointer_hidden{false};
// The testing hook's picture observer, given to the next run's host.
std::mutex observer_mutex;
PictureObserver picture_observer;

// SDL's video subsystem around a run. Counted, so a caller that keeps it open (the audio
// device later, or tests that keep one connection to the display) is not disturbed.
// Thread rules: made and destroyed on the main thread.
class SdlVideo {
 public:
  SdlVideo() {
    // Closing the window is a key press of the show's, not the end of SDL.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window system's libraries may have their say on standard error: a failure folds it
    // into its one line; an opened display passes it on as it was.
    TolerateWakeupsToGoneWindows();
    StderrCapture chatter;
    const bool opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::string said = chatter.finish();
    const std::string reason = StderrCapture::reason(said);
    const std::string also = reason.empty() ? std::string() : " (" + reason + ")";
    if (!opened)
      throw RealTimeError(std::string("cannot open the display: ") + SDL_GetError() + also);
    // SDL falls back to drivers that show nothing; a show nobody sees is not a real-time run,
    // unless someone asked for that driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw RealTimeError("cannot open the display: no window system found" + also);
    }
    std::fputs(said.c_str(), stderr);
    // Events left from before the run (with the subsystem kept open) are not the show's.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  ~SdlVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
};

// The main thread's side of a run: window events, keys, pictures.
//
// Thread rules: everything here runs on the main thread, except `wake`, which the show thread
// calls.
class WindowLoop {
 public:
  WindowLoop(const RealTimeOptions& options, FrameExchange& exchange, RunClock& clock,
             SdlAudioSink& audio)
      : exchange_(exchange),
        clock_(clock),
        audio_(audio),
        window_(options),
        wake_type_(SDL_RegisterEvents(1)),
        volume_(std::clamp(options.volume, 0, 100)),
        overlay_on_(options.overlay),
        music_position_(options.music_position),
        screenshot_dir_(options.screenshot_dir) {
    applyGain();
    if (options.vsync && !window_.presentWaitsForRefresh()) {
      const int hz = window_.displayHz() > 0 ? window_.displayHz() : kDefaultDisplayHz;
      pace_ns_ = 1'000'000'000LL / hz;
    }
  }

  // Any thread: posts the wake-up event unless one is already on its way.
  void wake() {
    if (wake_pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wake_type_;
    if (SDL_PushEvent(&e) != 1) wake_pending_ = false;
  }

  uint32_t windowId() const { return window_.id(); }

  // Runs until the program has returned.
  void run() {
    int wait_ms = kIdleWaitMs;
    for (;;) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, wait_ms) != 0) {
        handle(e);
        while (SDL_PollEvent(&e) != 0) handle(e);
      }
      wait_ms = kIdleWaitMs;
      if (takeExchange()) return;
      wait_ms = std::min(wait_ms, updatePointer());
      // The overlay's time and rates go on while the picture stands still.
      if (overlay_on_ && clockNs() - overlay_drawn_ns_ >= kOverlayRedrawNs) redraw_ = true;
      if (!new_picture_ && !redraw_) continue;
      if (!window_.visible()) {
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
      window_.present();
      if (overlay_on_) ++overlay_presents_;
      new_picture_ = redraw_ = false;
    }
  }

  // When the window fails under the show: the keys that end it.
  void queueBreak() { queueClose(); }

  void fillStats(RealTimeStats& s) {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    s.refreshes = exchange_.refreshes;
    s.frames_changed = exchange_.picture_serial;
    s.frames_presented = presented_;
    s.display_hz = window_.displayHz();
    s.renderer = window_.rendererName();
    s.window_scale = window_.scale();
    s.overlay_presents = overlay_presents_;
    s.screenshots = screenshots_;
  }

 private:
  static int64_t clockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void handle(const SDL_Event& e) {
    if (e.type == wake_type_) {
      wake_pending_ = false;
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        queueClose();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != window_.id()) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            queueClose();
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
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
      case SDL_MOUSEMOTION:
        // A window that opens or changes size under a still pointer reports a motion of none.
        if (e.motion.xrel != 0 || e.motion.yrel != 0)
          pointer_shown_until_ns_ = clockNs() + kPointerShownNs;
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

  void key(const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    if (k.type == SDL_KEYDOWN) {
      if (const HostKey h = HostKeyFor(sc, k.keysym.mod); h != HostKey::None) {
        // The host's keys: neither the make nor the release reaches the machine.
        swallowed_[sc] = true;
        // Held down, only the volume keys repeat.
        if (k.repeat == 0 || h == HostKey::VolumeUp || h == HostKey::VolumeDown) hostKey(h);
        return;
      }
      if (k.repeat != 0) return;  // the show sees one make per press
      if (const uint8_t make = sdl::setOneMakeCode(sc); make != 0) queueKey(make);
    } else {
      if (swallowed_[sc]) {
        swallowed_[sc] = false;
        return;
      }
      if (const uint8_t make = sdl::setOneMakeCode(sc); make != 0)
        queueKey(static_cast<uint8_t>(make | kReleaseBit));
    }
  }

  // The pointer is hidden in fullscreen and over the running show in a window, and shown again
  // for a while when it moves; on the setup screen and in text mode it stays. Returns the
  // longest the loop may sleep before the pointer needs a look again.
  int updatePointer() {
    const bool hides_here = window_.visible() && (window_.fullscreen() || !on_setup_screen_);
    const int64_t now = clockNs();
    const bool hide = hides_here && now >= pointer_shown_until_ns_;
    window_.setPointerHidden(hide);
    pointer_hidden = hide;
    if (!hides_here || hide) return kIdleWaitMs;
    return static_cast<int>(
        std::min<int64_t>(kIdleWaitMs, (pointer_shown_until_ns_ - now + 999'999) / 1'000'000));
  }

  void hostKey(HostKey h) {
    switch (h) {
      case HostKey::Fullscreen:
        window_.toggleFullscreen();
        redraw_ = true;
        break;
      case HostKey::Pause:
        setPaused(!paused_);
        break;
      case HostKey::NextStage:
      case HostKey::PreviousStage:
      case HostKey::Forward:
      case HostKey::Back: {
        {
          std::lock_guard<std::mutex> lock(exchange_.mutex);
          // One seek at a time: keys pressed while a replay runs are dropped.
          if (exchange_.replaying || exchange_.seek) break;
          exchange_.seek = h;
        }
        // A seek plays on from its target.
        setPaused(false);
        clock_.interrupt();
        break;
      }
      case HostKey::VolumeUp:
      case HostKey::VolumeDown:
        volume_ =
            std::clamp(volume_ + (h == HostKey::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
        muted_ = false;
        applyGain();
        break;
      case HostKey::Mute:
        muted_ = !muted_;
        applyGain();
        break;
      case HostKey::Overlay:
        overlay_on_ = !overlay_on_;
        redraw_ = true;
        break;
      case HostKey::Screenshot:
        screenshot();
        break;
      default:
        break;
    }
  }

  // The overlay's lines for now, into the window (or none when it is off).
  void updateOverlay() {
    if (!overlay_on_) {
      window_.setOverlay(nullptr, false);
      return;
    }
    const int64_t now = clockNs();
    while (!present_times_.empty() && now - present_times_.front() > 1'000'000'000)
      present_times_.pop_front();
    OverlayInfo info;
    {
      std::lock_guard<std::mutex> lock(exchange_.mutex);
      info.stage = exchange_.stage;
      info.show_time_ns = exchange_.picture_time_ns;
      info.seeking = exchange_.replaying || exchange_.seek.has_value();
    }
    if (music_position_) info.music = music_position_(info.order, info.row);
    info.fps = static_cast<int>(present_times_.size());
    info.volume = volume_;
    info.muted = muted_;
    info.paused = paused_;
    const PictureLayout l = window_.layout();
    const bool changed = overlay_.draw(OverlayLines(info), std::max(1, l.h / 480));
    window_.setOverlay(&overlay_, changed);
    overlay_drawn_ns_ = now;
  }

  // The picture shown, as files; one line on stdout (or stderr when they cannot be written).
  void screenshot() {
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
    std::string line = "screenshot:";
    for (const std::string& p : r.paths) line += " " + p;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  void setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    clock_.setPaused(paused);
    audio_.setPaused(paused);
  }

  void applyGain() { audio_.setGain(muted_ ? 0.0f : static_cast<float>(volume_) / 100.0f); }

  void queueKey(uint8_t scancode) {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    exchange_.keys.push_back(scancode);
  }

  // Closing the window (or SDL_QUIT, also sent on SIGINT / SIGTERM) ends the program on the
  // setup screen, where Escape would confirm the choice; during the show it is a press of
  // Escape, which a paused machine takes too.
  void queueClose() {
    setPaused(false);
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    if (exchange_.on_setup_screen) {
      exchange_.quit = true;
      return;
    }
    exchange_.keys.push_back(kEscape);
    exchange_.keys.push_back(static_cast<uint8_t>(kEscape | kReleaseBit));
  }

  // Takes what the show thread handed over; true once the program has returned.
  bool takeExchange() {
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
    }
    if (fresh_ && window_.visible()) {
      window_.setPicture(vram_.data(), dac_.data());
      new_picture_ = true;
      has_shown_ = true;
      fresh_ = false;
    }
    return false;
  }

  FrameExchange& exchange_;
  RunClock& clock_;
  SdlAudioSink& audio_;
  sdl::Window window_;
  const uint32_t wake_type_;               // the user event the show thread posts
  std::atomic<bool> wake_pending_{false};  // a wake-up event is queued and not yet handled
  uint64_t serial_ = 0;                    // serial of the last picture taken from the exchange
  std::array<uint8_t, kPageSize> vram_{};  // that picture
  std::array<uint8_t, kDacSize> dac_{};
  bool fresh_ = false;        // taken but not yet converted (the window was hidden)
  bool new_picture_ = false;  // converted, not yet presented
  bool redraw_ = false;       // the window needs drawing again (exposed, resized, shown)
  uint64_t presented_ = 0;
  bool on_setup_screen_ = false;        // as the show thread last said
  int64_t pointer_shown_until_ns_ = 0;  // the pointer moved: in sight until then (clockNs)
  int64_t pace_ns_ = 0;                 // least time between presentations; 0 = the renderer paces
  int64_t next_present_ns_ = 0;         // when the next presentation may be made (clockNs)
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};  // pressed keys whose release is not sent
  bool paused_ = false;
  int volume_ = 100;  // percent
  bool muted_ = false;
  bool has_shown_ = false;  // vram_ and dac_ hold a picture the window has shown
  // The overlay.
  bool overlay_on_ = false;
  OverlayImage overlay_;
  int64_t overlay_drawn_ns_ = 0;
  std::deque<int64_t> present_times_;  // new pictures presented in the last second
  std::function<bool(int&, int&)> music_position_;
  uint64_t overlay_presents_ = 0;
  // Screenshots.
  std::string screenshot_dir_;
  uint64_t screenshots_ = 0;
};

}  // namespace

int runRealTime(const RealTimeOptions& options, const hosts::RunLimits& limits,
                const std::function<int(Host&)>& program, RealTimeStats* stats) {
  SdlVideo video;
  // The audio device is the sound kit's to open; without one the show still runs.
  sdl::SdlAudioSink audio;
  FrameExchange exchange;
  RunClock clock;
  WindowLoop loop(options, exchange, clock, audio);
  RealTimeHostConfig host_config;
  host_config.trace_path = options.trace_path;
  host_config.limits = limits;
  std::unique_ptr<RealTimeHost> made;
  try {
    made = std::make_unique<RealTimeHost>(
        exchange, clock, [&loop] { loop.wake(); }, host_config);
  } catch (const std::runtime_error& e) {
    throw RealTimeError(e.what());
  }
  RealTimeHost& host = *made;
  host.setAudio(&audio);
  host.setStageOrder(options.setup_stage, options.stages);
  {
    std::lock_guard<std::mutex> lock(observer_mutex);
    host.setPictureObserver(picture_observer);
  }

  int result = 0;
  uint64_t seeks = 0;
  std::exception_ptr escaped;
  std::thread show([&] {
    // Machine time 0 is the program's start, not the window's making before it.
    clock.restartAt(0);
    for (;;) {
      try {
        result = program(host);
      } catch (const SeekRestart&) {
        ++seeks;
        host.beginReplay();
        continue;
      } catch (...) {
        escaped = std::current_exception();
      }
      break;
    }
    {
      std::lock_guard<std::mutex> lock(exchange.mutex);
      exchange.program_done = true;
    }
    loop.wake();
  });

  running_window_id = loop.windowId();
  try {
    loop.run();
  } catch (...) {
    // The window failed under the show: end the show the way the user would, then pass it on.
    running_window_id = 0;
    loop.queueBreak();
    show.join();
    throw;
  }
  running_window_id = 0;
  pointer_hidden = false;
  show.join();
  if (const std::string error = host.finish(); !error.empty()) {
    std::fprintf(stderr, "starfold: %s\n", error.c_str());
    if (result == 0) result = 1;
  }
  if (stats != nullptr) {
    loop.fillStats(*stats);
    for (const StageSetup& s : host.stageSetups()) stats->stage_setups.push_back({s.stage, s.ns});
    stats->seeks = seeks;
  }
  if (escaped) std::rethrow_exception(escaped);
  return result;
}

bool pointerHiddenForTesting() { return pointer_hidden.load(); }

bool requestWindowCloseForTesting() {
  const uint32_t id = running_window_id.load();
  if (id == 0) return false;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = id;
  return SDL_PushEvent(&e) == 1;
}

void setPictureObserverForTesting(PictureObserver observer) {
  std::lock_guard<std::mutex> lock(observer_mutex);
  picture_observer = std::move(observer);
}

}  // namespace sf::sdl
