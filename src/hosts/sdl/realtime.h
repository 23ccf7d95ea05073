// The real-time backend: the show runs on its own thread against the wall clock while the
// calling (main) thread runs an SDL window that shows the latest picture, turns host keys into
// scan codes and hides itself in text mode.
//
// Thread rules: runRealTime is called on the process's main thread (SDL wants its window and
// events there), one run at a time, and returns only after `program` has returned on the show
// thread. The testing hook may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/player/show_checkpoints.h"
#include "hosts/shared/run_limits.h"
#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

// The settings the player's keys change, as the keep-settings key hands them on.
struct KeptSettings {
  int volume = 100;  // percent; 0 when muted (the config file has no mute of its own)
  bool fullscreen = false;
  int scale = 1;  // the window's N as opened
};

struct RealTimeOptions {
  bool fullscreen = false;  // start in desktop fullscreen (Alt+Enter toggles)
  int scale = 0;      // window of 320 scale x 240 scale; 0 = the largest that fits the desktop
  bool vsync = true;  // present at the host's refresh; off: present each frame as it comes
  std::string title = "starfold";
  std::string trace_path;  // the run's events, as a headless run writes them
  // The setup screen's name in the show's events: while it is up, closing the window ends the
  // program. Empty: a close is always the show's break key.
  std::string setup_stage;
  // The stages the program goes through after the setup screen, in order: what the stage seeks
  // step through. Empty: only the time seeks work.
  std::vector<std::string> stages;
  // The player's gain on the music, in percent (0 to 100).
  int volume = 100;
  // Where screenshots go; empty: the current directory.
  std::string screenshot_dir;
  // Start with the overlay shown (Tab toggles it).
  bool overlay = false;
  // For the overlay and the trace's music lines: the music's order and row now, false when
  // none plays. Called on the main thread and the show thread; empty: no music position.
  std::function<bool(int& order, int& row)> music_position;
  // The keep-settings key: writes the settings the keys change to the config file and returns
  // the note to show (that they were kept, or that they were not). Called
  // on the main thread, only when the key is pressed; empty: the key does nothing.
  std::function<std::string(const KeptSettings&)> keep_settings;
  // The show's checkpoints for the seeks (owned by the caller, used on the show thread);
  // nullptr: a seek replays from the program's start.
  player::ShowCheckpoints* checkpoints = nullptr;
};

// A stage's set-up: the wall time from the last wait before it began to its first wait, in which
// the clock cannot be kept.
struct StageSetupTime {
  std::string stage;
  int64_t ns = 0;
};

// What a run did, for measurements and tests.
struct RealTimeStats {
  uint64_t refreshes = 0;                    // display refreshes the machine delivered
  uint64_t frames_changed = 0;               // refreshes whose picture differed from the one before
  uint64_t frames_presented = 0;             // presentations of a new picture to the window
  int display_hz = 0;                        // the host display's refresh rate, 0 when unknown
  std::string renderer;                      // the SDL renderer in use
  int window_scale = 0;                      // the window's N (320N x 240N) as opened
  std::vector<StageSetupTime> stage_setups;  // every stage begun, in order
  uint64_t seeks = 0;                        // seeks made (replays of the run)
  uint64_t replayed_refreshes = 0;           // refreshes the seeks' replays went through
  uint64_t overlay_presents = 0;             // presentations with the overlay over the picture
  uint64_t screenshots = 0;                  // screenshots written
  uint64_t note_presents = 0;                // presentations with a key's note over the picture
  uint64_t help_presents = 0;                // presentations with the key help over the picture
  uint64_t bar_presents = 0;                 // presentations with the seek bar over the picture
  uint64_t wakes = 0;                        // wake-up events the show thread posted the window
};

// The window or its renderer cannot be opened (no display, no video driver), or the trace file
// cannot be created.
class RealTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `program` on the show thread with a real-time Host while this thread runs the window;
// returns program's result. `limits.keys` are typed at their times (ns from the start of the
// run) as if a person pressed them, the window's own keys as well; the run ends (exit 0) at the
// frame and time limits. The player's keys (player/controls.h) pause, seek and so on; a
// seek calls `program` again from the start (see player/realtime_host.h), so it must make a new
// machine each time and let SeekRestart pass (having cleaned up). `program` is expected to catch
// its own exceptions; one that escapes anyway is passed on from here after the window is closed.
// Throws RealTimeError, before the program starts, when SDL video cannot be set up.
//
// Audio: the Host's audio() is an SDL audio device sink (audio.h), made with the window and
// opened by the sound kit when a driver loads; it outlives `program`.
int runRealTime(const RealTimeOptions& options, const hosts::RunLimits& limits,
                const std::function<int(Host&)>& program, RealTimeStats* stats = nullptr);

// Closing the window (or SDL_QUIT, which SIGINT and SIGTERM become) on the show's setup screen
// ends the program at once with exit 0: the show has not begun. Once it has, a close is a press
// of Escape, the show's break key.
//
// For tests: asks the running window to close, exactly as the window manager would. Returns false
// when no real-time run is in progress.
bool requestWindowCloseForTesting();

// For tests: whether the running window hides the mouse pointer now.
bool pointerHiddenForTesting();
// For tests: called on the show thread with every picture handed to the window (not those of
// a replay); empty to stop.
using PictureObserver = std::function<void(const Refresh&)>;
void setPictureObserverForTesting(PictureObserver observer);

}  // namespace sf::sdl
