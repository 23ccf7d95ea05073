// A copy of one picture row, or a piece of one, through the C library's copy; and a copy of a
// short piece as a few fixed-size moves.
//
// GCC expands a memcpy whose size it knows (or bounds) to a few hundred bytes into
// `rep movsq`, whose start-up costs several times the copy itself on the machines the show is
// timed on. Defined out of line, this copy's size is unknown where it is called, so it stays
// a library call, which moves such rows in vector registers.
#pragma once

#include <cstdint>
#include <cstring>

namespace sf {

// Copies n bytes from s to d, which must not overlap.
void CopyRow(uint8_t* d, const uint8_t* s, int n);

// Copies an even count of 2..32 bytes from s to d (which must not overlap) as at most two
// fixed-size moves, which overlap where the count is not their size: a library call costs
// more than so few bytes.
inline void CopyPiece(uint8_t* d, const uint8_t* s, int bytes) {
  if (bytes >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + bytes - 16, s + bytes - 16, 16);
  } else if (bytes >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + bytes - 8, s + bytes - 8, 8);
  } else if (bytes >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + bytes - 4, s + bytes - 4, 4);
  } else {
    std::memcpy(d, s, 2);
  }
}

}  // namespace sf
