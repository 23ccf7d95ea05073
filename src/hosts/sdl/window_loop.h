// The window thread's side of a real-time run: window events, keys, pictures.
//
// The main thread sleeps in SDL_WaitEventTimeout. The show thread wakes it with one user event
// whenever the exchange changes (a new picture, a mode switch, the program's end); further
// changes before the main thread has looked are folded into that one event, and only the latest
// picture is presented. While pictures keep coming on a paced path, the main thread looks at the
// exchange at each refresh of its own and the show thread posts nothing (an event costs a trip
// through the X server); the first refresh without a picture ends that. Nothing spins. With vsync
// the presentation itself waits for the host's refresh; where the renderer cannot (SDL's software
// renderer), presentations are spaced by the display's refresh period instead. Without vsync each
// new picture is presented as it arrives, at most one per refresh of the machine.
//
// Thread rules: everything here runs on the main thread, except `wake`, which the show thread
// calls.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "hosts/player/controls.h"
#include "hosts/player/frame_exchange.h"
#include "hosts/player/overlay.h"
#include "hosts/player/player_audio.h"
#include "hosts/player/run_clock.h"
#include "hosts/player/seek_bar.h"
#include "hosts/sdl/realtime.h"
#include "hosts/sdl/window.h"

namespace sf::sdl {

class WindowLoop final : private player::Controls::Window {
 public:
  // Opens the window (hidden); throws RealTimeError when it cannot. `pointer_hidden` follows
  // whether the window hides the mouse pointer, for the testing hook.
  WindowLoop(const RealTimeOptions& options, player::FrameExchange& exchange,
             player::RunClock& clock, player::PlayerAudio& audio,
             std::atomic<bool>& pointer_hidden);

  // Any thread: posts the wake-up event unless one is already on its way.
  void wake();

  uint32_t windowId() const { return window_.id(); }

  // Runs until the program has returned.
  void run();

  // When the window fails under the show: the keys that end it.
  void queueBreak() { controls_.close(); }

  void fillStats(RealTimeStats& s);

 private:
  static int64_t clockNs();
  void handle(const SDL_Event& e);
  void key(const SDL_KeyboardEvent& k);
  // A key for the machine: queued, and the show thread woken for it.
  void typed(uint8_t scancode);
  // The pointer is hidden in fullscreen and over the running show in a window, and shown again
  // for a while when it moves; on the setup screen, in text mode and while paused it stays. Returns
  // the longest the loop may sleep before the pointer needs a look again.
  int updatePointer();
  // The overlay's lines for now, into the window (or none when it is off).
  void updateOverlay();
  // The seek bar follows the stages shown; whether it is to be seen changes the window. Returns
  // the longest the loop may sleep before the bar needs a look again.
  int updateBar();
  // The bar's image for now, into the window (or none when it is not seen).
  void drawBar();
  // The bar's place in the window and its layout, for the pointer.
  player::SeekBar::Geometry barGeometry(int& x, int& y) const;
  // The pointer at x, y of the window is on the bar.
  bool onBar(int x, int y) const;
  // A click on the bar at x of the window, or a chapter key for stage `n`: the seek there.
  void seekOnBar(int x);
  void seekToStage(int n);
  // Takes what the show thread handed over; true once the program has returned.
  bool takeExchange();
  // Whether nothing of the window is seen; the show thread hands pictures on without waking
  // this one then.
  void setMinimised(bool minimised);

  // Controls::Window.
  void toggleFullscreen() override;
  // The picture shown, as files; one line on stdout (or stderr when they cannot be written).
  void screenshot() override;
  void redraw() override { redraw_ = true; }
  void note(const std::string& text) override;
  // Hands the settings to the options' keep_settings and notes what it said.
  void keepSettings() override;
  // The title: the stage and whether paused.
  void updateTitle();

  player::FrameExchange& exchange_;
  player::RunClock& clock_;  // woken for each key typed: a program waiting for one sleeps till then
  sdl::Window window_;
  player::Controls controls_;
  std::atomic<bool>& pointer_hidden_;
  const uint32_t wake_type_;               // the user event the show thread posts
  std::atomic<bool> wake_pending_{false};  // a wake-up event is queued and not yet handled
  std::atomic<uint64_t> wakes_{0};         // wake-up events posted
  // Pictures are coming and the loop looks for them at each refresh of its own: the show
  // thread posts no wake-up event while this holds.
  std::atomic<bool> self_timed_{false};
  uint64_t serial_ = 0;  // serial of the last picture taken from the exchange
  std::array<uint8_t, machine::kPageSize> vram_{};  // that picture
  std::array<uint8_t, machine::kDacSize> dac_{};
  bool fresh_ = false;                  // taken but not yet converted (the window was hidden)
  bool new_picture_ = false;            // converted, not yet presented
  bool redraw_ = false;                 // the window needs drawing again (exposed, resized, shown)
  player::OverlayMusic overlay_music_;  // the music position the overlay shows
  bool minimised_ = false;              // nothing of the window is seen: nothing is presented
  uint64_t presented_ = 0;
  bool on_setup_screen_ = false;        // as the show thread last said
  int64_t pointer_shown_until_ns_ = 0;  // the pointer moved: in sight until then (clockNs)
  int64_t pace_ns_ = 0;                 // least time between presentations; 0 = the renderer paces
  int64_t next_present_ns_ = 0;         // when the next presentation may be made (clockNs)
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};  // pressed keys whose release is not sent
  bool has_shown_ = false;  // vram_ and dac_ hold a picture the window has shown
  // The overlay.
  player::OverlayImage overlay_;
  int64_t overlay_drawn_ns_ = 0;
  std::deque<int64_t> present_times_;  // new pictures presented in the last second
  std::function<bool(int&, int&)> music_position_;
  uint64_t overlay_presents_ = 0;
  // The note of the latest key, shown until note_until_ns_ (clockNs); empty: none.
  std::string note_;
  int64_t note_until_ns_ = 0;
  bool note_shown_ = false;  // the overlay image holds the note
  bool help_shown_ = false;  // ... or the key help
  uint64_t note_presents_ = 0, help_presents_ = 0;
  std::string title_name_;  // the window's name, before the stage and pause
  std::function<std::string(const KeptSettings&)> keep_settings_;
  // The seek bar: shown with the overlay, for a while after the mouse moved over the show, while
  // the pointer is on it and while it is dragged.
  player::SeekBar bar_;
  player::SeekBarImage bar_image_;
  bool bar_shown_ = false;          // the window shows it
  int64_t bar_shown_until_ns_ = 0;  // the mouse moved: seen until then (clockNs)
  bool pointer_in_ = false;         // the pointer is over the window, at pointer_x_, _y_
  int pointer_x_ = 0, pointer_y_ = 0;
  bool dragging_ = false;  // the left button went down on the bar and is held
  uint64_t bar_presents_ = 0;
  // Screenshots.
  std::string screenshot_dir_;
  uint64_t screenshots_ = 0;
};

}  // namespace sf::sdl
