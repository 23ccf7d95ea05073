// The Host of a real-time run and the hand-over between the show thread and the window's
// (main) thread: the latest picture, the wanted window visibility, the keys typed, a request to
// quit and the end of the program. The host also writes the run's trace, ends the run at its
// limits (as the headless host does) and measures each stage's set-up: the wall time from the
// stage's start to its first wait on the clock, during which the clock cannot be kept.
//
// Thread rules: RealTimeHost is called only on the show thread (it is the Machine's Host).
// FrameExchange is shared: the show thread writes pictures and visibility through the host,
// the main thread writes keys and reads the rest; every member is guarded by its mutex.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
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
  bool on_setup_screen = false;           // the show's setup screen is up (the show not begun)
  bool quit = false;                      // end the program at once (closed on the setup screen)
};

// The wall time one stage spent before its first wait on the clock.
struct StageSetup {
  std::string stage;
  int64_t ns = 0;
};

// What the host records and where it stops.
struct RealTimeHostConfig {
  std::string trace_path;              // the run's events, as headless runs write them; "" none
  std::optional<int64_t> max_frames;   // end (exit 0) once refresh max_frames - 1 is delivered
  std::optional<int64_t> until_ns;     // end (exit 0) when the clock reaches this
};

class RealTimeHost : public Host {
 public:
  // `wake` tells the main thread that the exchange changed; callable from the show thread.
  // Throws std::runtime_error when the trace file cannot be created.
  RealTimeHost(FrameExchange& exchange, std::function<void()> wake,
               const RealTimeHostConfig& config = {});
  ~RealTimeHost() override;
  RealTimeHost(const RealTimeHost&) = delete;
  RealTimeHost& operator=(const RealTimeHost&) = delete;

  // Wall-clock ns since the host was made.
  int64_t now() override;
  // Sleeps until `t`; returns at once when it has passed. At the time limit: ProgramExit(0).
  void sleepUntil(int64_t t) override;
  // Puts a changed mode-13h picture in the slot and wakes the main thread. Unchanged pictures
  // are not handed over again, so a still screen costs the window nothing. At the frame limit:
  // ProgramExit(0).
  void refresh(const Refresh& r) override;
  // Hands over the scripted keys due by `t` (with their own times), then the keys the main
  // thread queued, stamped `t`. A quit request ends the program here: ProgramExit(0).
  void pollKeys(int64_t t, std::vector<KeyEvent>& out) override;
  // The next scripted key's time; -1 when none is left (a person's keys cannot be foreseen).
  int64_t nextKeyTime() override;
  // Keys to type at their times, as from a person; given before the program starts.
  void setScriptedKeys(std::vector<KeyEvent> keys);
  // Text mode hides the window, mode 13h shows it.
  void modeChanged(VideoMode mode) override;
  // To the terminal, at once.
  void console(std::string_view text) override;
  // Writes "<refresh index> <microseconds> <event>" to the trace, and follows the stages: the
  // setup screen (for the window's close) and each stage's set-up time.
  void trace(uint32_t refresh_index, int64_t time_ns, std::string_view event) override;
  // Closes the trace; the first write failure, "" when none. Call after the program returned.
  std::string finish();
  // The set-up time of every stage begun so far, in order.
  const std::vector<StageSetup>& stageSetups() const { return setups_; }
  // The audio device output the run made, or nullptr.
  AudioSink* audio() override { return audio_; }
  void setAudio(AudioSink* audio) { audio_ = audio; }

 private:
  AudioSink* audio_ = nullptr;  // owned by the run
  std::vector<KeyEvent> scripted_;  // scripted keys in time order
  size_t next_scripted_ = 0;        // the first not yet handed over
  FrameExchange& exchange_;
  std::function<void()> wake_;
  const RealTimeHostConfig config_;
  const std::chrono::steady_clock::time_point start_;
  std::FILE* trace_ = nullptr;     // open trace file, or none
  std::string trace_error_;        // first failed write
  std::vector<StageSetup> setups_;  // stages begun; the last one's set-up may still run
  int64_t setup_began_ns_ = -1;     // when the running set-up began; -1 when none runs
};

}  // namespace sf::sdl
