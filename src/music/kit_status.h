// The sound kit's status words: what LoadMSE, LoadGDM and StartOutput return. 0 is success;
// file failures keep the numbers the run-time uses for them, the kit's own failures have codes
// of their own. A failed load ends the program with its status as exit code, so every value
// fits an exit code and none is taken by another way out. The text of the last failure is
// MusicErrorText() (music.h).
#pragma once

#include <cstdint>

#include "machine/exit_codes.h"

namespace sf::music {

// The numbers are the exit codes of machine/exit_codes.h.
enum KitStatus : uint16_t {
  kStatusOk = kExitOk,
  kStatusFileNotFound = kFileNotFound,        // the archive cannot be opened, or no such entry
  kStatusReadPastEnd = kReadPastEnd,          // the entry runs past the end of the archive
  kStatusBadDescriptor = kExitBadDescriptor,  // a driver descriptor of ours that is malformed
  kStatusOutputFailed = kExitOutputFailed,    // the audio output cannot be opened
  kStatusBadModule = kExitBadModule,          // the player rejects the module, or it is too large
  kStatusNoDriver = kExitNoDriver,            // a module load or output start with no driver
};

}  // namespace sf::music
