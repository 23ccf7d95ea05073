// The Host of a real-time run and the hand-over between the show thread and the window's
// (main) thread: the latest picture, the wanted window visibility, the keys typed, the seeks
// asked for, a request to quit and the end of the program. The host also writes the run's
// trace, ends the run at its limits (as the headless host does) and measures each stage's
// set-up: the wall time from the last wait before the stage begins (so the work that ends the
// stage before counts too, such as the setup screen's loads) to the stage's first wait, during
// which the clock cannot be kept.
//
// Seeks. The machine is deterministic, so a seek replays the run from its start: the host
// asks the program to start again (by throwing SeekRestart out of a machine call), and the
// run goes through the program once more in virtual time, as fast as it computes, with the
// same keys at the same machine times (the scripted ones and those a person typed), the audio
// rendered on the show thread exactly as far as machine time has come, and nothing shown or
// written to the console or the trace. At the target moment (a machine time, or the start of a
// stage) the clock is set to it, the trace notes "seek", and the run carries on in real time.
//
// Thread rules: RealTimeHost is called only on the show thread (it is the Machine's Host).
// FrameExchange is shared: the show thread writes pictures, visibility and what the overlay
// shows through the host, the main thread writes keys and seek requests and reads the rest;
// every member is guarded by its mutex. The RunClock is shared as its header says.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosts/player/host_keys.h"
#include "hosts/player/run_clock.h"
#include "hosts/shared/run_limits.h"
#include "machine/machine.h"

namespace sf::player {

using namespace sf::machine;  // a host is written against the machine's types

class PlayerAudio;

struct FrameExchange {
  std::mutex mutex;
  std::array<uint8_t, kPageSize> vram{};  // the latest picture: video memory ...
  std::array<uint8_t, kDacSize> dac{};    // ... and the DAC it is shown through
  bool picture_valid = false;             // the slot holds a picture of the current mode 13h
  uint64_t picture_serial = 0;            // bumped for every new picture
  uint32_t picture_index = 0;             // the refresh it was shown at
  int64_t picture_time_ns = 0;            // and its machine time
  bool want_visible = false;              // the machine is in mode 13h
  std::vector<uint8_t> keys;              // scan codes typed, oldest first
  std::optional<HostKey> seek;            // a seek asked for and not yet begun
  bool replaying = false;                 // a seek's replay is under way
  std::string stage;                      // the stage running, empty before the first
  bool program_done = false;              // the program function has returned
  uint64_t refreshes = 0;                 // refreshes delivered
  bool on_setup_screen = false;           // the show's setup screen is up (the show not begun)
  bool quit = false;                      // end the program at once (closed on the setup screen)
};

// The wall time of one stage's set-up: from the last wait before it began to its first wait.
struct StageSetup {
  std::string stage;
  int64_t ns = 0;
};

// What the host records and where it stops.
struct RealTimeHostConfig {
  std::string trace_path;  // the run's events, as headless runs write them; "" none
  // Its keys (typed at their times, as from a person), and where it ends (exit 0): once refresh
  // max_frames - 1 is delivered, when the clock reaches until_ns.
  hosts::RunLimits limits;
};

// Thrown out of a machine call to start the program again for a seek; not an error. It is
// no std::exception, so the program's own handlers let it pass.
struct SeekRestart {};

class RealTimeHost : public Host {
 public:
  // `wake` tells the main thread that the exchange changed; callable from the show thread.
  // Throws std::runtime_error when the trace file cannot be created.
  RealTimeHost(FrameExchange& exchange, RunClock& clock, std::function<void()> wake,
               const RealTimeHostConfig& config = {});
  ~RealTimeHost() override;
  RealTimeHost(const RealTimeHost&) = delete;
  RealTimeHost& operator=(const RealTimeHost&) = delete;

  // Machine time: the run clock, or the replay's virtual time.
  int64_t now() override;
  // Sleeps until `t` (at once when it has passed); in a replay moves virtual time to `t`.
  // Starts a seek asked for (throws SeekRestart). At the time limit: ProgramExit(0).
  void sleepUntil(int64_t t) override;
  // Puts a changed mode-13h picture in the slot and wakes the main thread. Unchanged pictures
  // are not handed over again, so a still screen costs the window nothing. At the frame limit:
  // ProgramExit(0).
  void refresh(const Refresh& r) override;
  // Hands over the scripted keys due by `t` (a key handed over late moves the later scripted
  // keys by its delay), then the keys the main thread queued, stamped `t`; in a replay, the
  // keys of the run replayed that are due by `t`.
  // A quit request ends the program here: ProgramExit(0).
  void pollKeys(int64_t t, std::vector<KeyEvent>& out) override;
  // The next scripted (or replayed) key's time; -1 when none is left (a person's keys cannot
  // be foreseen).
  int64_t nextKeyTime() override;
  // Keys to type at their times, as from a person, in the place of the limits' keys; given
  // before the program starts.
  void setScriptedKeys(std::vector<KeyEvent> keys);
  // The show's stage names as its events spell them: the setup screen (which opens every run:
  // while it is up a close ends the program) and the stages a run goes through after it, in
  // order, for the stage seeks. Without stages only the time seeks work.
  void setStageOrder(std::string setup, std::vector<std::string> stages) {
    setup_stage_ = std::move(setup);
    stage_order_ = std::move(stages);
  }
  // Text mode hides the window, mode 13h shows it.
  void modeChanged(VideoMode mode) override;
  // To the terminal, at once (not in a replay: it was written the first time).
  void console(std::string_view text) override;
  // Writes the event's trace line (not in a replay), and follows the stages: for the seeks and
  // the overlay, the setup screen (for the window's close) and each stage's set-up time.
  void event(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e) override;
  // Closes the trace; the first write failure, "" when none. Call after the program returned.
  std::string finish();
  // The set-up time of every stage begun so far in real time, in order.
  const std::vector<StageSetup>& stageSetups() const { return setups_; }
  // The audio device output the run made, or nullptr.
  AudioSink* audio() override;
  void setAudio(PlayerAudio* audio);

  // For tests: sees every refresh outside a replay.
  void setPictureObserver(std::function<void(const Refresh&)> f) { observer_ = std::move(f); }

  // Called by the run after a SeekRestart, before the program starts again.
  void beginReplay();
  // A replay of the program from its start up to machine time `t`, for tools that measure
  // seeks: call before starting the program.
  void beginReplayTo(int64_t t);
  // Called once a replay has reached its target, on the show thread (for measurements).
  void setReplayEndHook(std::function<void()> hook) { replay_end_hook_ = std::move(hook); }
  bool replaying() const { return replaying_; }

 private:
  struct Target {
    bool by_stage = false;
    int stage_count = 0;  // by_stage: the number of stage begins at which the target is
    int64_t time_ns = 0;  // otherwise the machine time
  };

  void takeSeekRequest();
  void endReplay();
  void writeTrace(uint32_t refresh_index, int64_t time_ns, const ShowEvent& e);
  void noteTypedKey(const KeyEvent& k) { typed_.push_back(k); }
  int64_t wallNs() const;  // ns since the host was made

  PlayerAudio* audio_ = nullptr;    // owned by the run
  std::vector<KeyEvent> scripted_;  // scripted keys in time order
  size_t next_scripted_ = 0;        // the first not yet handed over
  int64_t scripted_delay_ns_ = 0;   // how late the show thread came to the scripted keys so far
  std::vector<KeyEvent> typed_;     // keys a person typed, with the machine times they came at
  size_t next_typed_ = 0;           // in a replay: the first not yet handed over
  std::string setup_stage_;         // the setup screen's name
  std::vector<std::string> stage_order_;  // the stages after it
  FrameExchange& exchange_;
  RunClock& clock_;
  std::function<void()> wake_;
  std::function<void(const Refresh&)> observer_;
  std::function<void()> replay_end_hook_;
  const RealTimeHostConfig config_;
  std::FILE* trace_ = nullptr;      // open trace file, or none
  std::string trace_error_;         // first failed write
  std::vector<StageSetup> setups_;  // stages begun; the last one's set-up may still run
  const RunClock::Steady::time_point wall_start_ = RunClock::Steady::now();
  int64_t last_wake_wall_ns_ = 0;    // when the last sleep ended (ns since wall_start_)
  int64_t setup_from_wall_ns_ = -1;  // where the running set-up is counted from; -1 none runs
  bool on_setup_screen_ = false;     // this pass through the program is on the setup screen

  // The stages of this pass through the program: how many have begun, when the latest did.
  int stages_begun_ = 0;
  int64_t stage_begin_ns_ = 0;
  int64_t show_begin_ns_ = -1;  // when the first stage after the setup began; -1: not yet

  bool replaying_ = false;
  Target target_;
  int64_t virtual_now_ = 0;  // machine time in a replay
  uint32_t last_index_ = 0;  // the last refresh delivered
  VideoMode mode_ = VideoMode::Text;
};

}  // namespace sf::player
