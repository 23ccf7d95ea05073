// The sound kit's operations as the show calls them. Until a driver and a module can be
// loaded the kit has nothing to play: the position stands at its start, and stopping and
// releasing do nothing. Every position query is a poll of the machine.
#include "music/music.h"

#include "platform/machine.h"

namespace sf {

uint8_t MusicOrder(uint8_t) {
  platform::machine().poll();
  return 0;
}

uint8_t MusicRow() {
  platform::machine().poll();
  return 0;
}

void StartMusic() {}
void StopMusic() {}
void StopOutput() {}
void UnloadModule() {}
void FreeMSE() {}

}  // namespace sf
