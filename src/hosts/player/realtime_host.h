// The Host of a window run, on the show thread: it hands pictures, visibility and keys over
// to the window's thread through the FrameExchange, writes the run's trace, ends the run at its
// limits (as the headless host does) and measures each stage's set-up: the wall time from the
// last wait before the stage begins (so the work that ends the stage before counts too, such
// as the setup screen's loads) to the stage's first wait, during which the clock cannot be
// kept.
//
// Machine time. The run clock paces the show, but the machine's time is where its last wait
// ended, as in a headless run: work between two waits takes no machine time, and a show that
// comes late to a wait goes on at once (and catches up) rather than seeing a later time. So a
// run in the window goes through the same states as its headless twin at the same machine
// times, the person's keys aside (which a replay types again at their times).
//
// Seeks. The machine is deterministic, so a seek replays the run: the host asks the program to
// start again (by throwing SeekRestart out of a machine call), and the run goes through the
// program once more in virtual time, as fast as it computes, with the same keys at the same
// machine times (the scripted ones and those a person typed: the KeyTimeline), the audio
// rendered on the show thread exactly as far as machine time has come, and nothing shown or
// written to the console or the trace. With checkpoints (show_checkpoints.h) the host keeps the
// show's state at every stage begin of the pass it plays, and every 2 s or so at the resume
// points of a stage that has them, in real time and in replays, and a replay starts from the
// latest one before its target: the program goes on from there instead of its start, so a
// seek replays at most one stage (or 2 s of one with resume points), in any pass. A checkpoint
// is kept only where the run is at what a replay would reach: in real time never while a scripted
// key came late, nor where the show's part has no state to give (the sound kit's music followed the
// audio device's clock, after a jump of the music), and those later than a key a person typed
// (or than a seek that dropped typed keys) go. With sound, the music's positions come from the
// song's cache at machine time and the device plays the cache's samples, so a run with sound
// keeps its checkpoints too, and a replay renders no music. At the
// target moment (a machine time, or the start of a stage: the SeekPlan, or the window's
// FrameExchange::seek_to) the clock is set to it,
// the trace notes "seek", and the run carries on in real time. A replay also ends where the run
// would have: at the frame limit (its last refresh handed over) and where the program ends
// inside it (a scripted Escape the seek went past: its console text past the seek's start is
// shown then). A seek made while paused replays on to the refresh after the target, so the
// window shows it.
//
// Thread rules: RealTimeHost is called only on the show thread (it is the Machine's Host).
// The FrameExchange and the RunClock are shared as their headers say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/player/frame_exchange.h"
#include "hosts/player/key_timeline.h"
#include "hosts/player/run_clock.h"
#include "hosts/player/seek_checkpoints.h"
#include "hosts/player/seek_plan.h"
#include "hosts/player/show_checkpoints.h"
#include "hosts/player/trace_file.h"
#include "hosts/shared/run_limits.h"
#include "machine/machine.h"

namespace sf::player {

using namespace sf::machine;  // a host is written against the machine's types

class PlayerAudio;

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
  // The music's order and row as rendered, false when none plays: for the trace's music lines
  // (one at every order change, seen at the refreshes). Called on the show thread; empty: none.
  std::function<bool(int& order, int& row)> music_position;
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
  // Sleeps until `due` or the first yield's start after a key typed (RunClock::sleepUntilKey);
  // a replay, whose keys are all known, and a run at its time limit sleep until `due`.
  int64_t awaitKey(int64_t from, int64_t due) override;
  // Keys to type at their times, as from a person, in the place of the limits' keys; given
  // before the program starts.
  void setScriptedKeys(std::vector<KeyEvent> keys);
  // The show's stage names as its events spell them: the setup screen (which opens every run:
  // while it is up a close ends the program) and the stages a run goes through after it, in
  // order, for the stage seeks. Without stages only the time seeks work.
  void setStageOrder(std::string setup, std::vector<std::string> stages);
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

  // Keeps checkpoints of the show at its stage begins through `checkpoints` (the run's, which
  // outlives the host's runs of the program); without, a seek replays from the program's start.
  void setCheckpoints(ShowCheckpoints* checkpoints) { checkpoints_.setStore(checkpoints); }
  // The machine times of the checkpoints kept now (those of the pass being played), in order.
  std::vector<int64_t> checkpointTimes() const { return checkpoints_.times(); }
  // How many refreshes the replays have gone through so far: what the seeks cost, untimed.
  uint64_t replayedRefreshes() const { return replayed_refreshes_; }

  // Called by the run after a SeekRestart, before the program starts again (from its start or
  // from a checkpoint, which it tells the checkpoints' owner).
  void beginReplay();
  // A replay of the program from its start up to machine time `t`, for tools that measure
  // seeks: call before starting the program.
  void beginReplayTo(int64_t t);
  // Called once a replay has reached its target, on the show thread (for measurements).
  void setReplayEndHook(std::function<void()> hook) { replay_end_hook_ = std::move(hook); }
  bool replaying() const { return replaying_; }

 private:
  void takeSeekRequest();
  // Notes a change of the music's order in the trace (followed in replays, not written).
  void noteMusic(uint32_t index, int64_t time_ns);
  // The replay is at its target: ends it (true), or, paused, lets it run on to the next
  // refresh (false).
  bool reachTarget();
  void endReplay();
  int64_t wallNs() const;  // ns since the host was made

  // At a stage's begin, before the host follows it, or at a resume point of the stage that
  // runs (`inside`): a checkpoint there, unless one is kept (or, inside, one is near).
  void keepCheckpoint(int64_t time_ns, std::string_view stage, bool inside);

  PlayerAudio* audio_ = nullptr;  // owned by the run
  SeekCheckpoints checkpoints_;   // at the stage begins of the pass played, in the run's store
  uint64_t replayed_refreshes_ = 0;
  KeyTimeline keys_;                      // the scripted keys and those a person typed
  std::string setup_stage_;               // the setup screen's name
  std::vector<std::string> stage_order_;  // the stages after it
  std::string stage_;                     // the stage begun last
  int64_t stage_begin_ns_ = 0;            // and when (machine time)
  FrameExchange& exchange_;
  RunClock& clock_;
  std::function<void()> wake_;
  std::function<void(const Refresh&)> observer_;
  std::function<void()> replay_end_hook_;
  const RealTimeHostConfig config_;
  TraceFile trace_;
  std::vector<StageSetup> setups_;  // stages begun; the last one's set-up may still run
  const RunClock::Steady::time_point wall_start_ = RunClock::Steady::now();
  int64_t last_wake_wall_ns_ = 0;    // when the last sleep ended (ns since wall_start_)
  int64_t setup_from_wall_ns_ = -1;  // where the running set-up is counted from; -1 none runs
  bool on_setup_screen_ = false;     // this pass through the program is on the setup screen
  SeekPlan plan_;                    // the stages of this pass, for the seeks

  bool replaying_ = false;
  bool end_at_refresh_ = false;  // the replay ends at the next refresh (a paused seek)
  SeekTarget target_;
  int64_t seek_from_ns_ = 0;     // where the seek was asked (machine time)
  std::string unshown_console_;  // the replay's console text past seek_from_ns_
  int64_t virtual_now_ = 0;      // machine time in a replay
  int64_t play_now_ = 0;         // machine time in real time: where the last wait ended
  uint32_t last_index_ = 0;      // the last refresh delivered
  int music_order_ = -1;         // the music's order last noted; -1 none
  int64_t stood_at_ns_ = 0;      // machine time at the program's last wait or key poll
  VideoMode mode_ = VideoMode::Text;
};

}  // namespace sf::player
