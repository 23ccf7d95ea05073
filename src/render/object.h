// The loaders of the phong scenes' data: a 3D object ("VO" entry: vertices, triangles, triangle
// normals) into the shared object arrays, and an intensity table ("IT" entry: 64 x 256 colour
// indices, one row per shade level) into a block of its own. Both read the archive file
// straight from the entry's offset; entries are stored uncompressed.
//
// VO layout, little-endian, sections in this order, present by the bits of the first word:
//   InfoWord (u16)                                     always
//   NumOfVerts (i16), then X, Y, Z (i16) per vertex    bit 0
//   NumOfFaces (i16), MaxVerts (u8, unused), then
//   three 0-based vertex numbers (i16) per face        bit 1
//   FNX, FNY, FNZ (i16) per face                       bit 2 (count: NumOfFaces as it now is)
//   TB (u8), BMLen (i32), both unused                  bit 5
// Bits 3 and 4 carry no data; other bits are ignored. A count of 0 or less reads nothing.
//
// IT layout: 16384 bytes, 64 blocks of 256; block k of the file is row 63 - k of the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sf {

constexpr int kITRows = 64;                 // shade levels 0..63
constexpr int kITBytes = kITRows * 256;     // row = shade level, column = texel colour

// The text written to the console when an object cannot be loaded.
inline constexpr char kVOErrorText[] = "Error opening .VO-file";


// Reads the object at byte FOffs of the file FileName (the archive name; opened through
// machine::hostPath) into NumOfVerts, X, Y, Z, MaxZ, NumOfFaces, Faces (stored 1-based),
// FNX, FNY, FNZ, as far as its sections provide them; arrays of absent sections keep their
// contents. An object that cannot be opened or positioned, ends before the sections its flags
// word announces, holds more vertices or faces than the arrays do, or names a vertex it does
// not have is rejected: text mode, "Error opening .VO-file" on the console, and the program
// ends with exit code 0 (ProgramExit), the shared arrays left as they were. A short read of the
// unused trailing fields (bit 5) is run-time error 100.
void LoadVO(const std::string& FileName, int32_t FOffs);

// Allocates an intensity table and fills it from the IT entry at byte FOffs of the file FName:
// the first 256 bytes become row 63 (the brightest shade), the last 256 bytes row 0. The block
// starts zeroed; an entry that ends early leaves the rest of it zero, and a negative offset
// reads nothing. A file that does not open is run-time error 2.
std::unique_ptr<uint8_t[]> LoadIT(const std::string& FName, int32_t FOffs);

}  // namespace sf
