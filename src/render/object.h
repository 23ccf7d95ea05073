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

constexpr int kITRows = 64;              // shade levels 0..63
constexpr int kITBytes = kITRows * 256;  // row = shade level, column = texel colour

// The text written to the console when an object cannot be loaded.
inline constexpr char kVOErrorText[] = "Error opening .VO-file";

// Reads the object of the FSize bytes at byte FOffs of the file FileName (the archive name;
// opened through machine::hostPath; FSize below 0: up to the end of the file) into
// NumOfVerts, X, Y, Z, MaxZ, NumOfFaces, Faces (stored 1-based), FNX, FNY, FNZ, as far as its
// sections provide them; arrays of absent sections keep their contents. No read goes past the
// entry: one that ends before the sections its flags word announces is run-time error 100
// naming it. An object that cannot be opened, has a negative offset, holds more vertices or
// faces than the arrays do, or names a vertex it does not have is rejected: text mode, "Error
// opening .VO-file" on the console, and the program ends (ProgramExit) with exit code 2 (no
// object to open) or 201 (one that does not fit). Either way the shared arrays are left as they
// were.
void LoadVO(const std::string& FileName, int32_t FOffs, int32_t FSize = -1);

// Allocates an intensity table and fills it from the IT entry of FSize bytes (below 0: up to
// the end of the file) at byte FOffs of the file FName: the first 256 bytes become row 63 (the
// brightest shade), the last 256 bytes row 0. An entry shorter than the table is run-time error
// 100 naming it; a negative offset reads nothing (a zeroed table). A file that does not open is
// run-time error 2.
std::unique_ptr<uint8_t[]> LoadIT(const std::string& FName, int32_t FOffs, int32_t FSize = -1);

}  // namespace sf
