// What the player's keys do in a window run (which keys they are is the window's binding
// table): pause, the seeks, volume and mute, the overlay, screenshots and fullscreen; and the
// two other ways the window reaches the show: the show's own keys, and a close.
//
// Closing the window (or SDL_QUIT, also sent on SIGINT / SIGTERM) ends the program on the setup
// screen, where Escape would confirm the choice; during the show it is a press of Escape, which
// a paused machine takes too.
//
// Pause is not taken on the setup screen, which waits for the person and plays nothing yet.
//
// Thread rules: the window's (main) thread only. It writes the FrameExchange under its mutex,
// and pauses and interrupts the RunClock and the audio output as their headers allow.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/player/frame_exchange.h"
#include "hosts/player/host_keys.h"
#include "hosts/player/player_audio.h"
#include "hosts/player/run_clock.h"

namespace sf::player {

class Controls {
 public:
  // What the keys need of the window itself.
  class Window {
   public:
    virtual ~Window() = default;
    virtual void toggleFullscreen() = 0;
    // The picture shown, as files.
    virtual void screenshot() = 0;
    // The window needs drawing again (the overlay went on or off, the size changed).
    virtual void redraw() = 0;
    // A short note of what a key did, shown for a moment over the picture.
    virtual void note(const std::string& text) = 0;
    // The settings the keys change, written where they are kept.
    virtual void keepSettings() = 0;
  };

  // `volume` in percent (clamped to 0 to 100); `overlay`: start with the overlay shown.
  Controls(FrameExchange& exchange, RunClock& clock, PlayerAudio& audio, Window& window, int volume,
           bool overlay);

  // A press of a player's key.
  void press(HostKey key);
  // A seek to a moment of the pass under way (the seek bar, the chapter keys), noted as `note`;
  // dropped while another seek runs.
  void seekTo(const SeekTo& to, const std::string& note);
  // A key of the show's (a set-1 scan code, bit 7 on release), for the machine; a press of
  // Escape ends a pause, as a close does.
  void type(uint8_t scancode);
  // The window was closed.
  void close();

  bool paused() const { return paused_; }
  int volume() const { return volume_; }
  bool muted() const { return muted_; }
  bool overlayOn() const { return overlay_on_; }
  bool helpOn() const { return help_on_; }

 private:
  void setPaused(bool paused);
  void applyGain();
  void noteVolume();

  FrameExchange& exchange_;
  RunClock& clock_;
  PlayerAudio& audio_;
  Window& window_;
  bool paused_ = false;
  int volume_ = 100;  // percent
  bool muted_ = false;
  bool overlay_on_ = false;
  bool help_on_ = false;
};

}  // namespace sf::player
