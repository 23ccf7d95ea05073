// The sound kit's mixer: the loaded module, whether it plays, and the position reached, for
// the outputs where the kit renders the samples itself (virtual time and real time). An output
// whose sink plays the module itself uses only the playing flag.
//
// Thread rules: every call but render, renderedPosition and playing comes on the show's
// thread; render comes on whichever thread the output renders on (the show's in virtual time,
// the sink's audio thread in real time), the other two on any. Every member is guarded by
// mutex_, and no call holds it while it calls out of the mixer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "music/block_reader.h"
#include "music/devices.h"
#include "music/module_renderer.h"

namespace sf::music {

class KitMixer {
 public:
  // What one render call reached: the position after its last frame and whether the music
  // played on to its end.
  struct Reached {
    Position position;
    bool playing = false;
  };

  // The device whose rate, channels and bits render uses; nullptr renders nothing.
  void setDevice(const DeviceProfile* device);
  // Renders `frames` frames from the module (or silence) in the device's format, read in the
  // shared blocks (block_reader.h).
  Reached render(int16_t* out, size_t frames);

  // Takes `module` as the loaded one, not playing.
  void setModule(std::unique_ptr<BlockReader> module);
  // Lets go of the module (handed back, to be destroyed outside the lock); the next one
  // starts from its beginning, so the position reached goes back to the start.
  std::unique_ptr<BlockReader> takeModule();
  bool hasModule() const;
  // Renders `frames` music frames in the device's format and drops them, silently: the module
  // is then where it would be had it played them (after music served from elsewhere).
  void catchUp(int64_t frames);

  // Plays from the start of `order`; with `start`, also when it does not play yet. Without a
  // module nothing happens.
  void moveTo(uint8_t order, bool start);
  // Sets whether the music plays; returns whether it played.
  bool setPlaying(bool playing);
  bool playing() const;
  // The position after the last rendered frame.
  Position rendered() const;
  // rendered(), and whether the music plays.
  bool renderedPosition(Position& p) const;

  // While the music is served from the sample cache (music_cache.h) render is not called,
  // and the output notes what the cache reached.
  void noteRendered(Position position, bool playing);

  // What the mixer notes beside the module, for a checkpoint of the kit.
  struct Notes {
    bool playing = false;
    Position rendered;
    int traced_order = -1;
  };
  Notes notes() const;
  void setNotes(const Notes& n);

  // Virtual time: whether `order` differs from the order the trace last noted (and notes it).
  // A move of the music makes the next order new again.
  bool noteOrder(uint8_t order);

 private:
  mutable std::mutex mutex_;
  const DeviceProfile* device_ = nullptr;  // the loaded driver's device, or none
  std::unique_ptr<BlockReader> module_;    // the loaded module, or none
  bool playing_ = false;                   // between StartMusic and StopMusic
  Position rendered_;                      // position after the last rendered frame
  int traced_order_ = -1;                  // the order the trace last noted
};

// 16-bit samples to the nearest 8-bit level, kept in the high byte (an 8-bit device's output).
void QuantiseTo8Bits(int16_t* samples, size_t count);

}  // namespace sf::music
