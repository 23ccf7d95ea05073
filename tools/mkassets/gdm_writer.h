// A writer for GDM modules (General Digital Music, the format the show's sound kit loads),
// from a plain description of a song: channels and their pan map, speed and BPM, the order
// list, 64-row patterns of events and the samples. It writes only the subset of the format
// that libopenmpt and libxmp both read the same way (8-bit samples, S3M rules, at most one
// effect plus a set-volume per cell) and refuses everything outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sf::assets::gdm {

constexpr int kRows = 64;         // rows of every pattern
constexpr int kMaxChannels = 32;  // the pan map's size

// Effect codes both players agree on (S3M origin).
enum EffectCode : uint8_t {
  kNoEffect = 0x00,
  kPortaUp = 0x01,
  kPortaDown = 0x02,
  kTonePorta = 0x03,
  kVibrato = 0x04,
  kVolumeSlide = 0x0A,  // x0 up, 0y down, per tick after the first
  kPositionJump = 0x0B,
  kSetVolume = 0x0C,     // written by the writer from Event::volume
  kPatternBreak = 0x0D,  // to row 0..9 of the next order
  kExtended = 0x0E,      // Cx note cut, Dx note delay, Ax/Bx fine volume slides
  kSetSpeed = 0x0F,
  kArpeggio = 0x10,
  kRetrigger = 0x12,
  kGlobalVolume = 0x13,
  kSetBpm = 0x1F,
};

// A key: octave * 12 + semitone, octave 0..7; C-4 (48) plays a sample at its C4 rate.
constexpr int Key(int octave, int semitone) { return octave * 12 + semitone; }
constexpr int kNoKey = -1;

// One cell of a pattern. An empty cell writes nothing.
struct Event {
  int key = kNoKey;            // the note, kNoKey for none
  uint8_t sample = 0;          // 1-based sample number, 0 = none (keeps the channel's sample)
  int volume = -1;             // 1..64 as a set-volume effect, -1 for none
  uint8_t effect = kNoEffect;  // one main effect, kNoEffect for none
  uint8_t param = 0;           // its parameter

  bool empty() const { return key == kNoKey && sample == 0 && volume < 0 && effect == kNoEffect; }
  bool operator==(const Event&) const = default;
};

// 64 rows of events for every channel.
class Pattern {
 public:
  explicit Pattern(int channels)
      : channels_(channels), cells_(static_cast<std::size_t>(channels) * kRows) {}
  int channels() const { return channels_; }
  // The cell at (row, channel); out-of-range positions are an AssetError.
  Event& at(int row, int channel);
  const Event& at(int row, int channel) const;
  bool operator==(const Pattern&) const = default;

 private:
  int channels_;
  std::vector<Event> cells_;  // row-major, channels_ per row
};

// A sample: signed PCM at 8 or 16 bits (exactly one of the two filled). The file holds 8-bit
// data, so 16-bit input is rounded to 8 bits.
struct Sample {
  std::string name;       // up to 32 characters
  std::string file_name;  // DOS 8.3 name, up to 12 characters
  std::vector<int8_t> pcm8;
  std::vector<int16_t> pcm16;
  bool loop = false;
  uint32_t loop_start = 0;  // first sample of the loop
  uint32_t loop_end = 0;    // one past its last sample: the length (see WriteGdm)
  uint16_t c4_rate = 8363;  // Hz at which C-4 plays the sample; non-zero
  uint8_t volume = 64;      // default volume 0..64

  std::size_t length() const { return pcm8.empty() ? pcm16.size() : pcm8.size(); }
};

struct Song {
  std::string title;              // up to 32 printable characters
  std::string musician;           // up to 32 printable characters
  std::vector<uint8_t> pan;       // per channel 0..15 (left..right); its size is the channel count
  uint8_t master_volume = 64;     // 0..64
  uint8_t speed = 6;              // ticks per row, 1..31
  uint8_t bpm = 125;              // 32..255
  std::vector<uint8_t> orders;    // pattern numbers, 1..256 of them
  std::vector<Pattern> patterns;  // 1..256
  std::vector<Sample> samples;    // 1..256

  int channels() const { return static_cast<int>(pan.size()); }
};

// The module's bytes. A description the format cannot hold, or one outside the subset both
// players read alike, is an AssetError naming what is wrong. Among those: a loop must run to
// the end of its sample (libopenmpt takes the stored loop end as one past the end, libxmp
// as the end itself, and only clamping at the sample's end makes them agree).
std::vector<uint8_t> WriteGdm(const Song& song);

}  // namespace sf::assets::gdm
