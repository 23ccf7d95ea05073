// A copy of one picture row, or a piece of one, through the C library's copy.
//
// GCC expands a memcpy whose size it knows (or bounds) to a few hundred bytes into
// `rep movsq`, whose start-up costs several times the copy itself on the machines the show is
// timed on. Defined out of line, this copy's size is unknown where it is called, so it stays
// a library call, which moves such rows in vector registers.
#pragma once

#include <cstdint>

namespace sf {

// Copies n bytes from s to d, which must not overlap.
void CopyRow(uint8_t* d, const uint8_t* s, int n);

}  // namespace sf
