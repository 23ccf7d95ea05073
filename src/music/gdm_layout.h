// The song's layout as a module file lays it out: for each order, how many rows the pattern it
// plays has. Read straight from the bytes, without a player, so the show can ask whether the
// module has a position it waits for whatever player (or host) plays the module.
//
// The GDM module: a u8 "order count - 1" at 122 and a u32 order table offset at 118; a u8
// "pattern count - 1" at 127 and a u32 pattern data offset at 123; each pattern a u16 length
// that counts its own two bytes, then the packed rows. A pattern of 64 rows (the format's
// only size) exists when its length word says more than the two bytes and the file holds
// all of it; a player drops the others.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sf::music {

// Rows of the pattern each order plays (0: none: the order names a pattern the module does
// not have). Empty when the file is too short for its header or its order table.
std::vector<uint8_t> ReadOrderRows(std::span<const uint8_t> module);

}  // namespace sf::music
