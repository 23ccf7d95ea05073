// The show's interface to the sound kit: the music position the stages wait for, and the start
// and stop operations of the main sequence. Called only when Silence is false.
#pragma once

#include <cstdint>

namespace sf {

// Current order position; 255 only asks and changes nothing.
uint8_t MusicOrder(uint8_t Order);
// Current row of the playing pattern.
uint8_t MusicRow();
void StartMusic();
void StopMusic();
void StopOutput();
void UnloadModule();
// Releases the driver; does nothing when none is loaded.
void FreeMSE();

}  // namespace sf
