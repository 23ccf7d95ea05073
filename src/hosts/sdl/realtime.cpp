// The real-time run: SDL set-up, the show thread and the hand-over between it and the window's
// (main) thread, which runs the window loop (window_loop.h).
#include "hosts/sdl/realtime.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "hosts/player/realtime_host.h"
#include "hosts/player/screenshot.h"
#include "hosts/sdl/audio.h"
#include "hosts/sdl/stderr_capture.h"
#include "hosts/sdl/window_loop.h"
#include "hosts/sdl/x11_errors.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types
using namespace sf::player;   // the player the window runs

namespace {

// The window of the run in progress, for the testing hook; 0 when none.
std::atomic<uint32_t> running_window_id{0};
// Whether the run in progress hides the mouse pointer, for the testing hook.
std::atomic<bool> pointer_hidden{false};
// The testing hook's picture observer, given to the next run's host.
std::mutex observer_mutex;
PictureObserver picture_observer;

// SIGHUP (the terminal closed) ends a window run as SIGTERM does: SDL turns SIGINT and SIGTERM
// into its quit event, which the window takes as the close on the setup screen and Escape in
// the show, so SIGHUP is passed on as SIGTERM while SDL holds that signal. SIGQUIT keeps its
// default meaning: a core dump asked for on purpose.
// Thread rules: made and destroyed on the main thread, after SDL has set up its events.
class HangupAsTerminate {
 public:
  HangupAsTerminate() {
    struct sigaction term {};
    if (sigaction(SIGTERM, nullptr, &term) != 0 || term.sa_handler == SIG_DFL ||
        term.sa_handler == SIG_IGN)
      return;  // SDL left SIGTERM alone: so does this
    struct sigaction hup {};
    hup.sa_handler = &terminate;
    sigemptyset(&hup.sa_mask);
    installed_ = sigaction(SIGHUP, &hup, &previous_) == 0;
  }
  ~HangupAsTerminate() {
    if (installed_) sigaction(SIGHUP, &previous_, nullptr);
  }
  HangupAsTerminate(const HangupAsTerminate&) = delete;
  HangupAsTerminate& operator=(const HangupAsTerminate&) = delete;

 private:
  static void terminate(int) { raise(SIGTERM); }  // async-signal-safe
  struct sigaction previous_ {};
  bool installed_ = false;
};

// The run's handling of a lost X display (x11_errors.h), from its making to its end.
// Thread rules: made and destroyed on the main thread, while SDL's video subsystem runs.
class LostDisplayGuard {
 public:
  explicit LostDisplayGuard(std::function<void()> stop) { EndRunsOnLostDisplay(std::move(stop)); }
  ~LostDisplayGuard() { EndRunsOnLostDisplay(nullptr); }
  LostDisplayGuard(const LostDisplayGuard&) = delete;
  LostDisplayGuard& operator=(const LostDisplayGuard&) = delete;
};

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
    if (!opened) throw RealTimeError("cannot open the display: " + failure(SDL_GetError(), also));
    // SDL falls back to drivers that show nothing; a show nobody sees is not a real-time run,
    // unless someone asked for that driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw RealTimeError("cannot open the display: " + failure("no window system found", also));
    }
    std::fputs(said.c_str(), stderr);
    // Events left from before the run (with the subsystem kept open) are not the show's.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  ~SdlVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

 private:
  // Why no window system opened. SDL tries X first and the others after it, and its error
  // (with what their libraries said: Wayland's complaint about XDG_RUNTIME_DIR, say) is the
  // last one's; when DISPLAY names an X display that does not open, that is the cause.
  static std::string failure(const std::string& sdl_error, const std::string& also) {
    StderrCapture xlib_chatter;
    const std::string x11 = X11DisplayProblem();
    const std::string xlib_said = StderrCapture::reason(xlib_chatter.finish());
    if (x11.empty()) return sdl_error + also;
    return x11 + (xlib_said.empty() ? std::string() : " (" + xlib_said + ")");
  }
};

}  // namespace

int runRealTime(const RealTimeOptions& options, const hosts::RunLimits& limits,
                const std::function<int(Host&)>& program, RealTimeStats* stats) {
  // A screenshot folder that cannot take the files fails now, not at the first screenshot.
  if (const std::string error = PrepareScreenshotFolder(options.screenshot_dir); !error.empty())
    throw RealTimeError(error);
  SdlVideo video;
  const HangupAsTerminate hangup;
  // The audio device is the sound kit's to open; without one the show still runs.
  sdl::SdlAudioSink audio;
  FrameExchange exchange;
  RunClock clock;
  WindowLoop loop(options, exchange, clock, audio, pointer_hidden);
  RealTimeHostConfig host_config;
  host_config.trace_path = options.trace_path;
  host_config.limits = limits;
  host_config.music_position = options.music_position;
  // Set once the X display is lost: the show thread's wake-ups would go to the server that went.
  std::atomic<bool> display_lost{false};
  std::unique_ptr<RealTimeHost> made;
  try {
    made = std::make_unique<RealTimeHost>(
        exchange, clock,
        [&loop, &display_lost] {
          if (!display_lost) loop.wake();
        },
        host_config);
  } catch (const std::runtime_error& e) {
    throw RealTimeError(e.what());
  }
  RealTimeHost& host = *made;
  host.setAudio(&audio);
  host.setCheckpoints(options.checkpoints);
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
    if (!display_lost) loop.wake();
  });
  // A lost display ends the show the way the user would and the run with exit code 1 (after
  // the trace's last lines) before Xlib would end the program under its threads. The show is
  // given a few seconds; one that does not end by then is left to the exit.
  const LostDisplayGuard lost_display([&] {
    display_lost = true;
    loop.queueBreak();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
      std::unique_lock<std::mutex> lock(exchange.mutex, std::try_to_lock);
      if (lock.owns_lock() && exchange.program_done) break;
      if (std::chrono::steady_clock::now() > give_up) return;
      lock = {};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    show.join();
    host.finish();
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
    stats->replayed_refreshes = host.replayedRefreshes();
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
