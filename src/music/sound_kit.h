// The sound kit: the emulated sound device chosen by a driver descriptor, the module played
// through the module renderer (libopenmpt), and the output into the host's audio sink.
//
// How the music reaches the listener depends on the host's sink, and is one strategy of
// kit_output.h, chosen when the driver opens the output: virtual time (a pushing sink, or no
// sink: rendered on the show's thread exactly up to the machine's time), real time (a pulling
// sink's audio thread asks for the samples; the position is the one heard), or the sink's own
// module player (the browser's: it gets the module and the commands).
//
// Thread rules: every public call but renderedPosition comes on the show's thread;
// renderedPosition comes on any. The state the audio thread touches lives in the mixer
// (kit_mixer.h) and the real-time output, each under its own lock; the kit never calls the sink
// or the machine while holding one (the sink takes its own lock around render calls).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "music/devices.h"
#include "music/kit_mixer.h"
#include "music/kit_output.h"
#include "music/module_renderer.h"
#include "music/music_cache.h"

namespace sf::music {

class SoundKit final {
 public:
  SoundKit();
  ~SoundKit();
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
  // Whether the outputs take the song from its start from the song's cache (music_cache.h;
  // the default where threads exist); off, the mixer renders it where the output renders. The
  // samples are the same either way, and in virtual time the positions too. Applies from the
  // next output opened.
  void setMusicCache(bool on) { music_cache_ = on && kCanCacheMusic; }
  // Lets go of the last song's cache (for measurements that start as a new program does).
  void forgetMusicCache() { shelf_.clear(); }
  // Everything above in the stop order, without the machine; a failed write is thrown once all
  // is stopped.
  void shutdown();

  // The kit's state for a checkpoint of the show. The music is a function of the machine's
  // time there (nothing loaded, or the module at its start or played from the song's cache),
  // so the module's bytes, the cache and a few numbers are all of it.
  struct State {
    const DeviceProfile* device = nullptr;  // none: nothing loaded
    std::shared_ptr<const std::vector<uint8_t>> module;
    std::vector<uint8_t> order_rows;
    bool output_running = false;
    KitOutput::Saved output;
    KitMixer::Notes notes;
    std::string error;
  };
  // False where the state cannot be kept: the music has played other than from the song's
  // cache, a position followed an audio device's clock, or the sink plays the module itself.
  bool saveState(State& out) const;
  // Puts an empty kit (a run's start, or after the shutdown of the run before) back to `s` on
  // the current machine, the host's audio output opened again. False with error() set when
  // that output or the module cannot be opened.
  bool restoreState(const State& s);

  const std::string& error() const { return error_; }
  // Sets the last failure's text (for a check of the loaded module the show makes); returns
  // `status`.
  uint16_t failModule(uint16_t status, std::string text) { return fail(status, std::move(text)); }
  // The emulated device, or nullptr when no driver is loaded.
  const DeviceProfile* device() const { return device_; }
  bool moduleLoaded() const;
  bool outputRunning() const { return output_running_; }
  bool playing() const { return mixer_.playing(); }
  // Whether the loaded module has row `row` of order `order` (read from its bytes at load).
  bool hasPosition(uint8_t order, uint8_t row) const;
  // For a player's display, from any thread: the position the show sees (at machine time where
  // the music comes from the song's cache, else that of the last frame rendered, a few
  // milliseconds ahead of the one heard) while the music plays; false when it does not.
  bool renderedPosition(Position& p) const { return mixer_.renderedPosition(p); }

 private:
  uint16_t fail(uint16_t status, std::string text);

  const DeviceProfile* device_ = nullptr;  // the loaded driver's device, or none
  machine::AudioSink* sink_ = nullptr;     // the output opened for it (the host's), or none
  KitMixer mixer_;                         // the module, when the kit renders it
  MusicCacheShelf shelf_;                  // the last song's cache; before output_, which uses it
  // The output mode of the last driver loaded; it stays after FreeMSE, for the module calls
  // that may follow. Before the first: virtual time into no sink.
  std::unique_ptr<KitOutput> output_;
  bool output_running_ = false;  // between StartOutput and StopOutput
  bool music_cache_ = kCanCacheMusic;
  std::string error_;                // why the last load failed
  std::vector<uint8_t> order_rows_;  // the loaded module's rows per order (gdm_layout.h)
  std::shared_ptr<const std::vector<uint8_t>> module_bytes_;  // the loaded module's, for State
};

// The kit the show's calls go to.
SoundKit& Kit();

}  // namespace sf::music
