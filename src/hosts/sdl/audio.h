// The real-time audio output: an SDL audio device that pulls the sound kit's samples on SDL's
// audio thread whenever it needs them, in small buffers (about 12 ms), so the sound keeps
// playing while the show thread computes, and so the time from rendering to hearing stays
// short (at most two buffers, about 23 ms).
//
// The device is opened in the emulated format's rate and channels as signed 16-bit samples
// (8-bit devices come quantised already); SDL converts to what the hardware takes. The frame
// being heard is estimated from the last callback: when SDL asks for buffer k, buffer k - 1
// starts playing, so the listener is two buffers behind the frames rendered, plus the time
// since that callback.
//
// Thread rules: made and destroyed on the main thread (SDL's audio subsystem is shut down with
// it); open (which starts that subsystem the first time), start, stop, heardFrames and close
// come on the show's thread; the callback
// runs on SDL's audio thread, holding SDL's device lock, and calls the source from there. The
// callback's bookkeeping is guarded by clock_mutex_. setPaused and setGain may come from any
// thread (the window's).
//
// Without an audio output (no sound device, no audio system) the sink still opens, as a silent
// one: it says so once on stderr ("starfold: no audio output: playing silently") and takes the
// kit's samples as a pushing sink, so the kit renders the music on the machine clock and its
// positions, and the stages timed by them, keep the times they have with sound.
//
// The device's callbacks are kept in step with the monotonic clock, as the show's music
// position follows the machine's time: a device that asks for more than the wall clock plays
// (SDL's dummy and disk drivers run some 3 % fast) gets silence once it is 50 ms ahead; one
// that falls more than 250 ms behind (a slow device, or one stalled by a loaded machine) skips
// the frames it missed, so what is heard stays with the picture.
//
// Pause and the player's gain are the host's, after the emulated device: a paused sink asks
// nothing of its source and the frame heard stands still; the gain scales what the device
// plays. While a seek replays the show the sink renders on the show's thread instead, exactly
// up to the machine time it is told (the device stays quiet), as a headless run does, and goes
// on from that frame on the device once the run is back in real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/player/player_audio.h"
#include "machine/audio_sink.h"

namespace sf::sdl {

using namespace sf::machine;  // a host is written against the machine's types

class SdlAudioSink final : public player::PlayerAudio {
 public:
  SdlAudioSink();
  ~SdlAudioSink() override;
  SdlAudioSink(const SdlAudioSink&) = delete;
  SdlAudioSink& operator=(const SdlAudioSink&) = delete;

  bool open(const AudioFormat& format, std::string& error) override;
  bool pulls() const override { return !silent_; }
  void start(AudioSource* source) override;
  void stop() override;
  int64_t heardFrames() const override;
  int64_t latencyNs() const override;
  void close() override;

  // Whether the last open found no audio output and plays silently.
  bool silent() const { return silent_; }

  // The device's buffer in frames (0 while closed) and the SDL driver in use, for reports.
  int bufferFrames() const { return buffer_frames_; }
  std::string driverName() const;

  // Callback bookkeeping, for measurements: how many callbacks came since start(), and how
  // many frames were skipped to catch up with the wall clock.
  uint64_t callbacks() const;
  int64_t skippedFrames() const;
  // SDL's id of the open device (0 for none), for tests: a device kept open keeps its id.
  uint32_t deviceId() const { return device_; }

  // The player's side (player_audio.h). Keeping the device open for a replay saves closing and
  // opening the system's audio device for each seek.
  void setPaused(bool paused) override;
  void setGain(float gain) override;
  void beginReplay(int64_t (*clock)(void*), void* clock_self) override;
  void renderTo(int64_t t) override;
  void endReplay() override;
  void keepOpenForReplay() override;

 private:
  // Opens as the silent sink; tells so once per sink.
  bool openSilent(const AudioFormat& format);
  // Closes the device for good.
  void closeDevice();
  static void callback(void* self, uint8_t* stream, int len);
  void fill(uint8_t* stream, int len);
  void updateDevicePause();

  bool init_tried_ = false;               // open has tried to start SDL's audio subsystem
  bool init_ok_ = false;                  // SDL's audio subsystem is up
  std::string init_error_;                // why it is not
  bool silent_ = false;                   // open found no output: samples are taken and dropped
  bool silence_told_ = false;             // the one line about it has been written
  uint32_t device_ = 0;                   // the open device, 0 for none
  AudioFormat format_;                    // its format
  int buffer_frames_ = 0;                 // frames per callback
  AudioSource* source_ = nullptr;         // set under the device lock; read by the callback
  bool started_ = false;                  // between start() and stop()
  bool replaying_ = false;                // start() and renderTo() serve a replay (show thread)
  bool keep_for_replay_ = false;          // the next close() keeps the device
  bool held_ = false;                     // closed for the kit, kept open for the replay's open()
  AudioSource* replay_source_ = nullptr;  // the source start() gave during a replay
  int64_t replay_start_ns_ = 0;           // machine time of that start()
  int64_t (*replay_clock_)(void*) = nullptr;
  void* replay_clock_self_ = nullptr;
  std::vector<int16_t> replay_scratch_;
  std::atomic<float> gain_{1.0f};

  // How far the device may run ahead of the monotonic clock before it plays silence: past the
  // jitter of a real device's callbacks.
  static constexpr int64_t kAheadBuffers = 4;
  static constexpr int64_t kAheadMs = 50;
  static constexpr int64_t kBehindMs = 250;  // how far behind it may fall before it skips
  std::vector<int16_t> skip_scratch_;        // the frames skipped (audio thread)
  mutable std::mutex clock_mutex_;           // guards the members below
  int64_t frames_done_ = 0;                  // frames handed to the device since start()
  int64_t last_callback_ns_ = -1;  // steady-clock time of the last callback, -1 before one
  uint64_t callbacks_ = 0;
  int64_t skipped_frames_ = 0;
  // Where the device's frames are kept in step with the monotonic clock from: frames_done_
  // was step_frames_ at steady time step_ns_ (moved on by pauses).
  int64_t step_frames_ = 0;
  int64_t step_ns_ = 0;
  bool paused_ = false;       // the host's pause
  int64_t paused_at_ns_ = 0;  // steady-clock time it began

  std::mutex state_mutex_;  // held while device_, started_ or paused_ change, and while the
                            // device's pause follows them
};

}  // namespace sf::sdl
