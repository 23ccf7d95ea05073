// Where the sound kit's music goes: one strategy per output mode, chosen when the driver
// opens the host's audio output.
//
// - VirtualTimeOutput (a pushing sink, or no sink at all): the kit renders from its own
//   interrupt, the machine's sound handler. The machine calls it before every event it
//   delivers and at the end of every advance, so the audio is always rendered exactly up to the
//   machine's time and the position is the one at that moment, the same on every run.
// - PulledOutput (a pulling sink): the sink's audio thread asks for samples. From the song's
//   start, the samples are the cache's and the position is the one at the machine's time, as in
//   virtual time, whatever the device plays meanwhile; after any other move of the music the
//   mixer renders on the audio thread and the position is the one the sink says is heard.
// - PlayerOutput (a sink with its own module player, the browser's): the sink's player gets the
//   module and the playback commands, and reports the position heard itself.
//
// In the first two, from the song's start on a module that has not played yet up to any other
// move of the music, the samples and the positions come from the song's cache (music_cache.h):
// the same as the mixer would render, made on threads of its own. A move after that (a jump,
// a new start) first brings the mixer's module to where the cache had played, then goes on
// there.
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
#include "music/music_cache.h"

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
  // loadModule for module bytes that played before (a checkpoint's): where it can, the
  // output makes its renderers only once it renders.
  virtual std::string reloadModule(const std::vector<uint8_t>& data, const ModulePlace& place) {
    return loadModule(data, place);
  }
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
  // Whether the output may take the music from the song's cache (where threads exist).
  virtual void allowCache(bool allowed) { (void)allowed; }
  // What a checkpoint keeps of the output (its module and the mixer's notes are the kit's).
  struct Saved {
    bool untouched = false;           // the module loaded has neither moved nor rendered
    bool cached = false;              // the music comes from the song's cache
    int64_t start_ns = 0;             // machine time of start()
    int64_t frames = 0;               // virtual time: frames rendered since start()
    int64_t music_frames = 0;         // virtual time: frames of music taken from the cache
    int64_t music_from = 0;           // real time: the stream frame the music started at
    int64_t music_until = INT64_MAX;  // and where it stopped
    // PlayerOutput: start_ns is the machine time the music started at, music_from its order
    // and music_until the machine time it stopped at.
  };
  // The output's state, where the music it plays is a function of the machine's time alone;
  // false where it is not (the module has played other than from the cache, a position
  // followed the device, the sink plays the module itself).
  virtual bool save(Saved& out) const {
    (void)out;
    return false;
  }
  // Puts the output back to `saved` (the module loaded again already); with `running`, the
  // output goes on from the machine's time now.
  virtual void restore(const Saved& saved, bool running) { (void)saved, (void)running; }
};

// Whether `sink` is still the current run's: a run that ended without the kit's shutdown leaves
// pointers to its machine and host behind, which are never touched again.
bool SinkLive(const machine::AudioSink* sink);

// The outputs where the kit renders the samples through its mixer.
class MixedOutput : public KitOutput {
 public:
  MixedOutput(KitMixer& mixer, const DeviceProfile& device, MusicCacheShelf& shelf)
      : mixer_(mixer), device_(device), shelf_(shelf) {}

  std::string loadModule(const std::vector<uint8_t>& data, const ModulePlace& place) override;
  std::string reloadModule(const std::vector<uint8_t>& data, const ModulePlace& place) override;
  bool moduleLoaded() const override { return mixer_.hasModule(); }
  void unloadModule() override;
  void allowCache(bool allowed) override { cache_allowed_ = allowed && kCanCacheMusic; }

 protected:
  // Whether the module's state is the start's or the cache's, so a checkpoint can keep it.
  bool savable(bool cached) const { return !mixer_.hasModule() || module_untouched_ || cached; }
  // The song's cache of the loaded module (restore).
  std::shared_ptr<MusicCache> cacheAgain();
  // A move of the music: the song's cache when it starts the song on a module that has not
  // played yet (nullptr otherwise, or when none can be made). The mixer moves either way.
  std::shared_ptr<MusicCache> moveMixer(uint8_t order, bool start);

  KitMixer& mixer_;
  const DeviceProfile& device_;
  MusicCacheShelf& shelf_;                                    // the kit's
  std::shared_ptr<const std::vector<uint8_t>> module_bytes_;  // the loaded module
  bool module_untouched_ = false;  // loaded and neither moved nor rendered since
  bool cache_allowed_ = kCanCacheMusic;
  // Lets a strategy forget the positions it noted for the module that goes.
  virtual void forgetPositions() {}
};

// Virtual time. Thread rules: every call on the show's thread (the sound handler too).
class VirtualTimeOutput final : public MixedOutput {
 public:
  // sink: the pushing sink, or nullptr where the sound goes nowhere.
  VirtualTimeOutput(KitMixer& mixer, const DeviceProfile& device, MusicCacheShelf& shelf,
                    machine::AudioSink* sink)
      : MixedOutput(mixer, device, shelf), sink_(sink) {}

  void unloadModule() override;
  void moveTo(uint8_t order, bool start) override;
  void stopMusic() override;

  void start() override;
  void stop(bool finish) override;
  Position position() override { return mixer_.rendered(); }
  bool save(Saved& out) const override;
  void restore(const Saved& saved, bool running) override;

 private:
  // The machine's sound handler: renders up to machine time `now_ns` into the sink.
  void renderUpTo(int64_t now_ns);
  bool handlerMachineLive() const;

  std::shared_ptr<MusicCache> cache_;  // the music comes from it, from its start
  int64_t music_frames_ = 0;           // frames of music taken from it

  machine::AudioSink* sink_;                     // the pushing sink, or none
  machine::Machine* handler_machine_ = nullptr;  // where the sound handler is installed
  int64_t output_start_ns_ = 0;                  // machine time of start()
  int64_t frames_pushed_ = 0;                    // frames rendered since start()
  std::vector<int16_t> scratch_;                 // one piece of rendered samples
};

// Real time. Thread rules: render comes on the sink's audio thread, between start() and the
// return of stop(); everything else on the show's thread (the sound handler too). The notes
// and the cache both touch are guarded by mutex_.
class PulledOutput final : public MixedOutput, public machine::AudioSource {
 public:
  PulledOutput(KitMixer& mixer, const DeviceProfile& device, MusicCacheShelf& shelf,
               machine::AudioSink& sink)
      : MixedOutput(mixer, device, shelf), sink_(sink) {}
  ~PulledOutput() override;

  void unloadModule() override;
  void moveTo(uint8_t order, bool start) override;
  void stopMusic() override;

  void start() override;
  void stop(bool finish) override;
  Position position() override;
  bool save(Saved& out) const override;
  void restore(const Saved& saved, bool running) override;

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
  // Frames of the stream due at machine time `now_ns`.
  int64_t dueAt(int64_t now_ns) const;
  // The machine's sound handler: the position at machine time `now_ns`, from the cache.
  void noteUpTo(int64_t now_ns);
  // Leaves the cache: the mixer's module goes on from the frame the device has reached.
  void leaveCache();
  void removeHandler();

  machine::AudioSink& sink_;
  bool running_ = false;          // between start() and stop()
  bool started_ = false;          // start() has been called: the position is the one heard
  bool followed_device_ = false;  // a position came from the device's clock
  machine::Machine* handler_machine_ = nullptr;  // where the sound handler is installed
  int64_t output_start_ns_ = 0;                  // machine time of start()

  mutable std::mutex mutex_;                    // guards the members below
  std::shared_ptr<MusicCache> cache_;           // the music comes from it, from its start
  int64_t music_from_ = 0;                      // the stream frame the music started at
  int64_t music_until_ = INT64_MAX;             // and where it stopped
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
  // Kept where the player times the music by the machine's clock (its positions a function of
  // where and when the music last started or jumped while playing), unless the music was moved
  // while stopped.
  bool save(Saved& out) const override;
  void restore(const Saved& saved, bool running) override;

 private:
  KitMixer& mixer_;  // only its playing flag: the module lives in the player
  const DeviceProfile& device_;
  machine::AudioSink& sink_;
  machine::ModulePlayer& player_;
  bool loaded_ = false;  // the module is loaded into player_
  // Since the load: whether the music was started, where (the order of the last start or jump
  // while playing) and when, when it stopped, and whether it was moved while stopped.
  bool started_ = false;
  bool moved_stopped_ = false;
  uint8_t order_ = 0;
  int64_t since_ns_ = 0;
  int64_t until_ns_ = INT64_MAX;
};

}  // namespace sf::music
