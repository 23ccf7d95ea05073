// The Host of a real-time run and the hand-over between the show thread and the window's
// (main) thread: the latest picture, the wanted window visibility, the keys typed and the end of
// the program.
//
// Thread rules: RealTimeHost is called only on the show thread (it is the Machine's Host).
// FrameExchange is shared: the show thread writes pictures and visibility through the host,
// the main thread writes keys and reads the rest; every member is guarded by its mutex.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "machine/machine.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

struct FrameExchange {
  std::mutex mutex;
  std::array<uint8_t, kPageSize> vram{};  // the latest picture: video memory ...
  std::array<uint8_t, kDacSize> dac{};    // ... and the DAC it is shown through
  bool picture_valid = false;             // the slot holds a picture of the current mode 13h
  uint64_t picture_serial = 0;            // bumped for every new picture
  bool want_visible = false;              // the machine is in mode 13h
  std::vector<uint8_t> keys;              // scan codes typed, oldest first
  bool program_done = false;              // the program function has returned
  uint64_t refreshes = 0;                 // refreshes delivered
};

class RealTimeHost : public Host {
 public:
  // `wake` tells the main thread that the exchange changed; callable from the show thread.
  RealTimeHost(FrameExchange& exchange, std::function<void()> wake);

  // Wall-clock ns since the host was made.
  int64_t now() override;
  // Sleeps until `t`; returns at once when it has passed.
  void sleepUntil(int64_t t) override;
  // Puts a changed mode-13h picture in the slot and wakes the main thread. Unchanged pictures
  // are not handed over again, so a still screen costs the window nothing.
  void refresh(const Refresh& r) override;
  // Hands over the scripted keys due by `t` (with their own times), then the keys the main
  // thread queued, stamped `t`.
  void pollKeys(int64_t t, std::vector<KeyEvent>& out) override;
  // The next scripted key's time; -1 when none is left (a person's keys cannot be foreseen).
  int64_t nextKeyTime() override;
  // Keys to type at their times, as from a person; given before the program starts.
  void setScriptedKeys(std::vector<KeyEvent> keys);
  // Text mode hides the window, mode 13h shows it.
  void modeChanged(VideoMode mode) override;
  // To the terminal, at once.
  void console(std::string_view text) override;
  // The audio device output the run made, or nullptr.
  AudioSink* audio() override { return audio_; }
  void setAudio(AudioSink* audio) { audio_ = audio; }

 private:
  AudioSink* audio_ = nullptr;  // owned by the run
  std::vector<KeyEvent> scripted_;  // scripted keys in time order
  size_t next_scripted_ = 0;        // the first not yet handed over
  FrameExchange& exchange_;
  std::function<void()> wake_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace sf::sdl
