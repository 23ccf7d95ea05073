// Where the sound kit's music goes: one strategy per output mode, chosen when the driver
// opens the host's audio output.
//
// - VirtualTimeOutput (a pushing sink, or no sink at all): the kit renders from its own
//   interrupt, the machine's sound handler. The machine calls it before every event it
//   delivers and at the end of every advance, so the audio is always rendered exactly up to the
//   machine's time and the position is the one at that moment, the same on every run. From the
//   song's start to the first other move of the music, into a sink that does not need its
//   writes in time (a file) or none, the rendering runs on threads of its own (render_ahead.h):
//   the same pieces, the same samples and positions, while the show goes on; the sink gets the
//   samples a little later, in order, and all of them when the output stops.
// - PulledOutput (a pulling sink): the sink's audio thread asks for samples; after each small
//   piece the output notes the position reached, and a position query takes the note for the
//   frame the sink says is being heard now.
// - PlayerOutput (a sink with its own module player, the browser's): the sink's player gets the
//   module and the playback commands, and reports the position heard itself.
//
// Thread rules: every call of KitOutput comes on the show's thread; each strategy says which of
// its own calls come elsewhere. No strategy calls the sink or the machine while it holds a lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "machine/audio_sink.h"
#include "music/devices.h"
#include "music/kit_mixer.h"
#include "music/module_renderer.h"
#include "music/render_ahead.h"

namespace sf::machine {
class Machine;
}

namespace sf::music {

// Where a module's bytes lie, for messages.
struct ModulePlace {
  std::string path;
  int64_t offset = 0;
  int64_t size = 0;
};

class KitOutput {
 public:
  virtual ~KitOutput() = default;

  // Takes the module bytes to play with the device's interpolation; empty on success, else
  // why it cannot be played.
  virtual std::string loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) = 0;
  virtual bool moduleLoaded() const = 0;
  virtual void unloadModule() = 0;
  // Plays from the start of `order`; with `start`, also when the music does not play yet.
  virtual void moveTo(uint8_t order, bool start) = 0;
  // The music stops: silence from now on.
  virtual void stopMusic() = 0;

  // Mixing runs from now on (silence until the music starts).
  virtual void start() = 0;
  // Mixing ends; with `finish`, what is due up to the machine's time is made first.
  virtual void stop(bool finish) = 0;
  // The position being heard now.
  virtual Position position() = 0;
  // The driver goes (its output stopped already): what lives in the sink goes with it.
  virtual void driverFreed() {}
  // Whether the output may render on threads of its own (where it can).
  virtual void allowRenderAhead(bool allowed) { (void)allowed; }
};

// Whether `sink` is still the current run's: a run that ended without the kit's shutdown leaves
// pointers to its machine and host behind, which are never touched again.
bool SinkLive(const machine::AudioSink* sink);

// The outputs where the kit renders the samples through its mixer.
class MixedOutput : public KitOutput {
 public:
  MixedOutput(KitMixer& mixer, const DeviceProfile& device) : mixer_(mixer), device_(device) {}

  std::string loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) override;
  bool moduleLoaded() const override { return mixer_.hasModule(); }
  void unloadModule() override;
  void moveTo(uint8_t order, bool start) override { mixer_.moveTo(order, start); }
  void stopMusic() override { mixer_.setPlaying(false); }

 protected:
  KitMixer& mixer_;
  const DeviceProfile& device_;
  // Lets a strategy forget the positions it noted for the module that goes.
  virtual void forgetPositions() {}
};

// Virtual time. Thread rules: every call on the show's thread (the sound handler too); while
// the music renders ahead, the module is lent to its threads (render_ahead.h), which touch
// nothing else, and every call that moves, stops or changes the music first takes it back.
class VirtualTimeOutput final : public MixedOutput {
 public:
  // sink: the pushing sink, or nullptr where the sound goes nowhere.
  VirtualTimeOutput(KitMixer& mixer, const DeviceProfile& device, machine::AudioSink* sink)
      : MixedOutput(mixer, device), sink_(sink) {}
  ~VirtualTimeOutput() override;

  std::string loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) override;
  void unloadModule() override;
  void moveTo(uint8_t order, bool start) override;
  void stopMusic() override;

  void start() override;
  void stop(bool finish) override;
  Position position() override { return mixer_.rendered(); }
  void allowRenderAhead(bool allowed) override { ahead_allowed_ = allowed; }

 private:
  // The machine's sound handler: renders up to machine time `now_ns` into the sink.
  void renderUpTo(int64_t now_ns);
  bool handlerMachineLive() const;
  // Ends rendering ahead: every piece queued goes to the sink (with `write`, else nowhere) and
  // the module comes back to the mixer where the pieces left it.
  void settle(bool write);

  std::vector<uint8_t> module_bytes_;  // the loaded module, to make the timeline's renderers
  bool module_untouched_ = false;      // loaded and neither moved nor rendered since
  bool ahead_allowed_ = kCanRenderAhead;
  std::unique_ptr<RenderAhead> ahead_;  // while the music renders ahead

  machine::AudioSink* sink_;                     // the pushing sink, or none
  machine::Machine* handler_machine_ = nullptr;  // where the sound handler is installed
  int64_t output_start_ns_ = 0;                  // machine time of start()
  int64_t frames_pushed_ = 0;                    // frames rendered since start()
  std::vector<int16_t> scratch_;                 // one piece of rendered samples
};

// Real time. Thread rules: render comes on the sink's audio thread, between start() and the
// return of stop(); everything else on the show's thread. The notes both touch are guarded by
// mutex_.
class PulledOutput final : public MixedOutput, public machine::AudioSource {
 public:
  PulledOutput(KitMixer& mixer, const DeviceProfile& device, machine::AudioSink& sink)
      : MixedOutput(mixer, device), sink_(sink) {}

  void start() override;
  void stop(bool finish) override;
  Position position() override;

  // AudioSource: renders and notes the positions reached.
  void render(int16_t* out, size_t frames) override;

 private:
  // A position reached at the end of a rendered frame.
  struct Stamp {
    int64_t frame;  // frames of the stream rendered when it was reached
    Position position;
  };
  static constexpr size_t kStampCapacity = 256;

  void forgetPositions() override;
  void pushStampLocked(const Stamp& s);

  machine::AudioSink& sink_;
  bool running_ = false;  // between start() and stop()
  bool started_ = false;  // start() has been called: the position is the one heard

  mutable std::mutex mutex_;                    // guards the members below
  int64_t frames_rendered_ = 0;                 // frames rendered since start()
  Position heard_;                              // position of the frame being heard
  std::array<Stamp, kStampCapacity> stamps_{};  // positions not yet heard, oldest first
  size_t stamp_first_ = 0;                      // index of the oldest
  size_t stamp_count_ = 0;
};

// The sink's own module player. Thread rules: everything on the show's thread.
class PlayerOutput final : public KitOutput {
 public:
  PlayerOutput(KitMixer& mixer, const DeviceProfile& device, machine::AudioSink& sink,
               machine::ModulePlayer& player)
      : mixer_(mixer), device_(device), sink_(sink), player_(player) {}

  std::string loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) override;
  bool moduleLoaded() const override { return loaded_ || mixer_.hasModule(); }
  void unloadModule() override;
  void moveTo(uint8_t order, bool start) override;
  void stopMusic() override;

  void start() override {}  // the sink's player makes the sound: nothing to render here
  void stop(bool finish) override;
  Position position() override;
  void driverFreed() override { unloadModule(); }  // the module lives in the sink's player

 private:
  KitMixer& mixer_;  // only its playing flag: the module lives in the player
  const DeviceProfile& device_;
  machine::AudioSink& sink_;
  machine::ModulePlayer& player_;
  bool loaded_ = false;  // the module is loaded into player_
};

}  // namespace sf::music
