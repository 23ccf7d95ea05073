// The PCX loader: a 320 x 200, 256-colour ZSoft picture at an offset inside a file, decoded
// into a page, its palette (reduced to 6 bits) into a palette block or straight into the DAC.
#pragma once

#include <cstdint>
#include <string>

namespace sf {

// Pal nullptr: the palette goes to the DAC. An archive entry (Length > 0, or FName the
// archive's name) is read inside its own bytes; one too short for the picture and its
// palette is run-time error 100 naming it. Length 0 on a file of its own: the picture runs to
// the end of the file, and nothing fails: a file that cannot be opened changes nothing, a
// short one leaves what was read.
void LoadPcx(const std::string& FName, uint8_t* Page, int32_t FileOfs, int32_t Length,
             uint8_t* Pal);

}  // namespace sf
