// The depth sort of the 3D scenes: a two-pass radix sort (low byte, then high byte) of the
// frame's face depth keys, farthest first, carrying the face numbers along.
#pragma once

#include <cstdint>

namespace sf {

// Sorts entries 1..Number of PolyZ into descending order of their unsigned 16-bit keys, moving
// Pind along; fully equal keys keep their input order. Sorted and SortedIndex are scratch.
// Number <= 0 sorts nothing; a Number beyond MaxNumOfFaces is a run-time error 201.
void RadixSort(int16_t Number);

}  // namespace sf
