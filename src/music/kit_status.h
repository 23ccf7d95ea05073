// The sound kit's status words: what LoadMSE, LoadGDM and StartOutput return. 0 is success;
// file failures keep the numbers the run-time uses for them, the kit's own failures have codes
// of their own. A failed load ends the program with its status as exit code, so every value
// fits an exit code and none is taken by another way out. The text of the last failure is
// MusicErrorText() (music.h).
#pragma once

#include <cstdint>

namespace sf::music {

enum KitStatus : uint16_t {
  kStatusOk = 0,
  kStatusFileNotFound = 2,     // the archive cannot be opened, or the entry is not in it
  kStatusReadPastEnd = 100,    // the entry runs past the end of the archive
  kStatusBadDescriptor = 180,  // a driver descriptor of ours that is malformed
  kStatusOutputFailed = 181,   // the audio output (device or WAV file) cannot be opened
  kStatusBadModule = 182,      // the module player rejects the module, or it is too large
  kStatusNoDriver = 183,       // a module load or output start with no driver loaded
};

}  // namespace sf::music
