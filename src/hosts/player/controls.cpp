// What the player's keys do. See controls.h.
#include "hosts/player/controls.h"

#include <algorithm>
#include <string>

namespace sf::player {

namespace {

constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kReleaseBit = 0x80;

}  // namespace

Controls::Controls(FrameExchange& exchange, RunClock& clock, PlayerAudio& audio, Window& window,
                   int volume, bool overlay)
    : exchange_(exchange),
      clock_(clock),
      audio_(audio),
      window_(window),
      volume_(std::clamp(volume, 0, 100)),
      overlay_on_(overlay) {
  applyGain();
}

void Controls::press(HostKey key) {
  switch (key) {
    case HostKey::Fullscreen:
      window_.toggleFullscreen();
      window_.redraw();
      break;
    case HostKey::Pause: {
      // The setup screen waits for the person anyway and plays nothing yet: paused, the keys
      // typed there would all reach it at one machine time, and it takes one key at a time.
      bool setup = false;
      {
        std::lock_guard<std::mutex> lock(exchange_.mutex);
        setup = exchange_.on_setup_screen;
      }
      if (!setup || paused_) {
        setPaused(!paused_);
        window_.note(paused_ ? "paused" : "playing");
      }
      break;
    }
    case HostKey::NextStage:
    case HostKey::PreviousStage:
    case HostKey::Forward:
    case HostKey::Back: {
      {
        std::lock_guard<std::mutex> lock(exchange_.mutex);
        // One seek at a time: keys pressed while a replay runs are dropped.
        if (exchange_.replaying || exchange_.seek || exchange_.seek_to) break;
        exchange_.seek = key;
      }
      window_.note(key == HostKey::NextStage       ? "seek: next stage"
                   : key == HostKey::PreviousStage ? "seek: start of the stage"
                   : key == HostKey::Forward       ? "seek: 10 s forward"
                                                   : "seek: 10 s back");
      // A seek plays on from its target.
      setPaused(false);
      clock_.interrupt();
      break;
    }
    case HostKey::VolumeUp:
    case HostKey::VolumeDown:
      volume_ =
          std::clamp(volume_ + (key == HostKey::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
      muted_ = false;
      applyGain();
      noteVolume();
      break;
    case HostKey::Mute:
      muted_ = !muted_;
      applyGain();
      noteVolume();
      break;
    case HostKey::Overlay:
      overlay_on_ = !overlay_on_;
      window_.redraw();
      break;
    case HostKey::Help:
      help_on_ = !help_on_;
      window_.redraw();
      break;
    case HostKey::Screenshot:
      window_.screenshot();
      break;
    case HostKey::KeepSettings:
      window_.keepSettings();
      break;
    case HostKey::Chapter:  // a seekTo, with the stage the window knows
    case HostKey::None:
      break;
  }
}

void Controls::seekTo(const SeekTo& to, const std::string& note) {
  {
    std::lock_guard<std::mutex> lock(exchange_.mutex);
    if (exchange_.replaying || exchange_.seek || exchange_.seek_to) return;
    exchange_.seek_to = to;
  }
  window_.note(note);
  setPaused(false);
  clock_.interrupt();
}

void Controls::type(uint8_t scancode) {
  // Escape ends the show (or confirms the setup screen's choice): a paused machine takes it at
  // once instead of after the pause.
  if (scancode == kEscape) setPaused(false);
  std::lock_guard<std::mutex> lock(exchange_.mutex);
  exchange_.keys.push_back(scancode);
}

void Controls::close() {
  setPaused(false);
  std::lock_guard<std::mutex> lock(exchange_.mutex);
  if (exchange_.on_setup_screen) {
    exchange_.quit = true;
    return;
  }
  exchange_.keys.push_back(kEscape);
  exchange_.keys.push_back(static_cast<uint8_t>(kEscape | kReleaseBit));
}

void Controls::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  clock_.setPaused(paused);
  audio_.setPaused(paused);
}

void Controls::noteVolume() {
  window_.note(muted_ ? "muted" : "volume " + std::to_string(volume_) + " %");
}

void Controls::applyGain() { audio_.setGain(muted_ ? 0.0f : static_cast<float>(volume_) / 100.0f); }

}  // namespace sf::player
