// Where the sound kit's rendered samples go: the audio device in real time, a WAV file or
// nothing in headless runs.
//
// Two kinds of sink. A pushing sink (headless: the WAV file) takes what the kit renders in
// virtual time through write(), on the show's thread. A pulling sink (real time: the audio
// device) asks an AudioSource for samples on its own audio thread whenever the device needs
// them, and tells how far the listener has got (heardFrames), so the kit can report the music
// position that is being heard rather than the one being rendered.
//
// A third kind plays the music module itself (the browser's player): the sink's modulePlayer()
// takes the module and the playback commands, and tells the position being heard; the kit then
// renders nothing.
//
// Samples are always interleaved signed 16-bit; an 8-bit output has them quantised already
// (low byte 0) and keeps the high byte.
//
// Thread rules: open, start, stop, write, heardFrames and close are called on the show's
// thread. A pulling sink calls AudioSource::render on its audio thread, only between start()
// and the return of stop(), never two calls at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sf::machine {

struct AudioFormat {
  int rate = 44100;  // frames per second
  int channels = 2;  // 1 or 2
  int bits = 16;     // 8 or 16
  bool operator==(const AudioFormat&) const = default;
};

// Renders the stream for a pulling sink.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills `frames` interleaved frames in the sink's format. Called on the audio thread.
  virtual void render(int16_t* out, size_t frames) = 0;
};

// Plays the module on the host's own player. Called on the show's thread.
class ModulePlayer {
 public:
  virtual ~ModulePlayer() = default;
  // Takes the module bytes, to play with `interpolation` filter taps (1 none, 2 linear,
  // 4 cubic) where the player allows; false with `error` set when it cannot be played.
  virtual bool load(const std::vector<uint8_t>& module, int interpolation, std::string& error) = 0;
  // Plays from the start of `order` (playing or not).
  virtual void play(uint8_t order) = 0;
  // Moves the playback to the start of `order`, playing on if it plays.
  virtual void jump(uint8_t order) = 0;
  // Silence from now on; the position stays where it was.
  virtual void stop() = 0;
  // Lets go of the module.
  virtual void unload() = 0;
  // The position being heard now.
  virtual void heard(uint8_t& order, uint8_t& row) = 0;
  // Whether the position heard is a function of the machine's time alone (the player times
  // the music by the machine's clock from each play), so a checkpoint may keep the playback.
  virtual bool timedByMachine() const { return false; }
  // For a checkpoint taken back (timedByMachine players): the music plays from the start of
  // `order` since machine time `since_ns`, stopped at `until_ns` (INT64_MAX: it plays on).
  virtual void resume(uint8_t order, int64_t since_ns, int64_t until_ns) {
    (void)order, (void)since_ns, (void)until_ns;
  }
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens the output in the given format, silent until samples come; false with `error` set
  // when it cannot be opened. Opening an open sink reopens it in the new format.
  virtual bool open(const AudioFormat& format, std::string& error) = 0;
  // True for a sink that pulls samples on its own thread (start/stop/heardFrames); false for
  // one that takes them from write().
  virtual bool pulls() const { return false; }
  // Pulling sinks: from now on the audio thread fills the output from `source`, counting
  // frames from 0.
  virtual void start(AudioSource* source) { (void)source; }
  // Pulling sinks: returns once the last render call has ended; none follows. The output
  // stays open (silent).
  virtual void stop() {}
  // Pushing sinks: `frames` interleaved frames in the opened format.
  virtual void write(const int16_t* samples, size_t frames) { (void)samples, (void)frames; }
  // Pushing sinks: whether every write must come at the machine time its samples are due (a
  // sink that places them by the clock); false lets the kit pass them on later, in order, at
  // the latest when its output stops.
  virtual bool writesInTime() const { return true; }
  // Pulling sinks: the frame of the stream being heard now (frames rendered since start()
  // less those still buffered on the way to the listener).
  virtual int64_t heardFrames() const { return 0; }
  // The nominal time from rendering a frame to hearing it, in ns; 0 where nothing is heard.
  virtual int64_t latencyNs() const { return 0; }
  // The sink's own module player, or nullptr where the kit renders the samples.
  virtual ModulePlayer* modulePlayer() { return nullptr; }
  // Closes the output (pulling sinks stop first). Closing a closed sink does nothing.
  virtual void close() = 0;
};

}  // namespace sf::machine
