// "starfold.gdm": the show's music, an original piece in A minor at 133 BPM (speed 6, four
// rows a beat, sixteen a bar, four bars a pattern) with samples synthesized here. Its order
// list is laid out by the show's cue table (src/music/cues.h): each run of sections begins at
// the order where a stage begins or a cue it waits for lies, and the last order jumps back to
// where the end scroller begins, which then loops for ever.
#pragma once

#include <cstdint>
#include <vector>

#include "gdm_writer.h"
#include "music/cues.h"

namespace sf::assets {

namespace starfold_song {

// What each channel plays.
enum Channel : int {
  kChKick,
  kChSnare,  // snare, and the tom-like fills (the snare played lower)
  kChHats,   // closed and open hi-hat, crash at section starts
  kChBass,
  kChPad,     // chord pads: one chord sample played at the root
  kChSecond,  // the lead's echo, or its harmony a third below
  kChArp,
  kChLead,
  kChannels
};

// Sample numbers as the patterns name them (1-based).
enum SampleNumber : uint8_t {
  kSmpKick = 1,
  kSmpSnare,
  kSmpClosedHat,
  kSmpOpenHat,
  kSmpCrash,
  kSmpBass,
  kSmpPadMinor,
  kSmpPadMajor,
  kSmpLead,
  kSmpArp,
  kSampleCount = kSmpArp
};

constexpr int kBpm = 133;
constexpr int kSpeed = 6;
constexpr int kOrderCount = 28;
constexpr int kFirstOrderRows = 16;  // order 0 ends early with a pattern break
constexpr int kLoopOrder = music::MusicStartOf("outtro");  // the last order jumps back here

}  // namespace starfold_song

// The composition as a module description.
gdm::Song StarfoldSong();

// The module's bytes, as stored in the archive.
std::vector<uint8_t> MakeStarfoldGdm();

}  // namespace sf::assets
