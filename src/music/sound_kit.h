// The sound kit: the emulated sound device chosen by a driver descriptor, the module played
// through the module renderer (libopenmpt), and the output into the host's audio sink.
//
// In virtual time (a pushing sink, or no sink at all) the kit renders on the show's thread
// from its own interrupt, the machine's sound handler: the machine calls it before every event
// it delivers and at the end of every advance, so the audio is always rendered exactly up to
// the machine's time and the position is the one at that moment, the same on every run.
// In real time (a pulling sink) the sink's audio thread asks the kit for samples; after each
// small piece the kit notes the position reached, and a position query takes the note for the
// frame the sink says is being heard now. A sink with its own module player (the browser's)
// gets the module and the playback commands instead, and reports the position heard itself.
//
// Thread rules: every public call but render and renderedPosition comes on the show's thread.
// render comes on the sink's audio thread, renderedPosition on any. The state both touch (the
// module, playing, the positions and notes) is guarded by mutex_; the kit never calls the sink or
// the machine while holding it (the sink takes its own lock around render calls).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "machine/audio_sink.h"
#include "music/devices.h"
#include "music/module_renderer.h"

namespace sf::machine {
class Machine;
}

namespace sf::music {

class SoundKit final : public machine::AudioSource {
 public:
  SoundKit();
  ~SoundKit() override;
  SoundKit(const SoundKit&) = delete;
  SoundKit& operator=(const SoundKit&) = delete;

  // LoadMSE: reads the descriptor of `size` bytes (its directory record's; below 0: up to the
  // end of the file) at `offset` of the file at host path `path`, never more, and opens the
  // host's audio output in the device's format. port, irq and dma come back as in use.
  uint16_t loadDriver(const std::string& path, int32_t offset, int32_t size, uint16_t& port,
                      uint8_t& irq, uint8_t& dma);
  // LoadGDM: the module entry of `size` bytes (below 0: up to the end of the file) at
  // `offset` of the open archive; `header` gets its first 157 bytes.
  uint16_t loadModule(ArcFile& file, int32_t offset, int32_t size,
                      std::array<uint8_t, 157>& header);
  // StartOutput: mixing runs from now on (silence until the music starts).
  uint16_t startOutput(uint8_t channels);
  void startMusic();
  // Moves the module to the start of `order`.
  void jumpToOrder(uint8_t order);
  // The position being heard now (call after the machine has been polled).
  Position position();
  void stopMusic();
  void stopOutput();
  void unloadModule();
  void freeDriver();
  // Everything above in the stop order, without the machine.
  void shutdown();

  const std::string& error() const { return error_; }
  // Sets the last failure's text (for a check of the loaded module the show makes); returns
  // `status`.
  uint16_t failModule(uint16_t status, std::string text) { return fail(status, std::move(text)); }
  // The emulated device, or nullptr when no driver is loaded.
  const DeviceProfile* device() const { return device_; }
  bool moduleLoaded() const;
  bool outputRunning() const { return output_running_; }
  bool playing() const;
  // Whether the loaded module has row `row` of order `order` (read from its bytes at load).
  bool hasPosition(uint8_t order, uint8_t row) const;
  // For a player's display, from any thread: the position of the last frame rendered (a few
  // milliseconds ahead of the one heard) while the music plays; false when it does not.
  bool renderedPosition(Position& p) const;

  // AudioSource, for a pulling sink: renders and notes the positions reached.
  void render(int16_t* out, size_t frames) override;

 private:
  // A position reached at the end of a rendered frame.
  struct Stamp {
    int64_t frame;  // frames of the stream rendered when it was reached
    Position position;
  };
  static constexpr size_t kStampCapacity = 256;

  uint16_t fail(uint16_t status, std::string text);
  // Whether the machine the output runs on, and the sink the driver opened, are still the
  // current run's: a run that ended without shutdown() leaves pointers to its machine and
  // host behind, which are never touched again.
  bool handlerMachineLive() const;
  bool sinkLive() const;
  // The machine's sound handler: renders up to machine time `now_ns` into the pushing sink.
  void renderUpTo(int64_t now_ns);
  // Renders `frames` frames from the module (or silence) at the device's format. mutex_ held.
  void renderLocked(int16_t* out, size_t frames);
  void pushStampLocked(const Stamp& s);

  const DeviceProfile* device_ = nullptr;        // the loaded driver's device, or none
  machine::AudioSink* sink_ = nullptr;           // the output opened for it (the host's), or none
  machine::ModulePlayer* player_ = nullptr;      // the sink's own module player, or none
  bool player_module_ = false;                   // the module is loaded into player_
  machine::Machine* handler_machine_ = nullptr;  // where the sound handler is installed
  bool output_running_ = false;                  // between StartOutput and StopOutput
  bool pulling_ = false;                         // the output is a pulling sink
  int64_t output_start_ns_ = 0;                  // machine time of StartOutput (virtual time)
  int64_t frames_pushed_ = 0;                    // frames rendered since StartOutput (virtual time)
  int traced_order_ = -1;                        // the order the trace last noted (virtual time)
  std::vector<int16_t> scratch_;                 // one chunk of rendered samples (virtual time)
  std::string error_;                            // why the last load failed
  std::vector<uint8_t> order_rows_;  // the loaded module's rows per order (gdm_layout.h)

  mutable std::mutex mutex_;                    // guards the members below
  std::unique_ptr<ModuleRenderer> module_;      // the loaded module, or none
  bool playing_ = false;                        // between StartMusic and StopMusic
  int64_t frames_rendered_ = 0;                 // frames rendered from the module or as silence
  Position rendered_;                           // position after the last rendered frame
  Position heard_;                              // real time: position of the frame being heard
  std::array<Stamp, kStampCapacity> stamps_{};  // real time: positions not yet heard, oldest first
  size_t stamp_first_ = 0;                      // index of the oldest
  size_t stamp_count_ = 0;
};

// The kit the show's calls go to.
SoundKit& Kit();

}  // namespace sf::music
