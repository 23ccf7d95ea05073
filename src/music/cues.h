// The music cues: the song positions the show waits for, and the order at which the music
// stands when each stage begins. This table is the one place they are written: the stages
// wait on its entries, a stage run alone starts the music from it, the module load checks
// that the module has every waited-for position, and the data-set generator lays out the
// song's sections by it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sf::music {

// A position the show waits for. A wait on a cue with row 0 ends as soon as the music plays
// the order; one with a row ends at that row of the order or later.
struct MusicCue {
  const char* stage;  // the stage that waits
  const char* what;   // what the music's arrival starts or ends there
  uint8_t order;
  uint8_t row;
};

inline constexpr MusicCue kCreditsCue = {"intro", "the credits begin", 1, 0};
inline constexpr MusicCue kTitleEndCue = {"title", "the title picture fades out", 4, 60};
inline constexpr MusicCue kTunnelBeatsCue = {"tunnel", "the tunnel's beats begin", 6, 0};
inline constexpr MusicCue kGreetingsCue = {"plasma", "the greetings begin", 21, 0};
inline constexpr MusicCue kPlasmaEndCue = {"plasma", "the plasma fades out", 22, 50};

inline constexpr std::array<MusicCue, 5> kMusicCues = {kCreditsCue, kTitleEndCue, kTunnelBeatsCue,
                                                       kGreetingsCue, kPlasmaEndCue};

// Where the music is when a stage begins in the show: a stage run alone starts it there.
struct StageMusic {
  const char* stage;
  uint8_t order;
};
inline constexpr std::array<StageMusic, 10> kStageMusic = {{
    {"intro", 0},
    {"title", 4},
    {"tunnel", 5},
    {"torus", 8},
    {"voxel", 12},
    {"fire", 14},
    {"drop", 16},
    {"plasma", 20},
    {"skull", 23},
    {"outtro", 26},  // the end scroller: the song loops back here for ever
}};

// The order where the music stands when `stage` begins; 0 for a name not in the table.
constexpr uint8_t MusicStartOf(std::string_view stage) {
  for (const StageMusic& s : kStageMusic)
    if (stage == s.stage) return s.order;
  return 0;
}

}  // namespace sf::music
