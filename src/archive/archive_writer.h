// Builds "Xarc10" archives: the entries' data back to back from offset 0, in the order
// given, then the directory, the signature and the directory offset. Data is stored
// unpacked (psize = orgsize = data size); pmode and desc are stored as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sf {

// One entry to store.
struct ArchiveEntryData {
  std::string name;           // at most 255 bytes, no 0 byte; may be empty
  std::vector<uint8_t> data;  // stored as it is
  uint8_t pmode = 0;          // handed back by lookups, interpreted by nobody
  std::string desc;           // at most 255 bytes, no 0 byte
};

// The archive image. std::invalid_argument names the entry when a name or description is
// too long or holds a 0 byte, or when the image would not fit 32-bit signed offsets.
// Entries with the same name are stored as given (a lookup finds the first).
std::vector<uint8_t> buildarchive(const std::vector<ArchiveEntryData>& entries);

// buildarchive, written to path with writefileatomic.
void writearchive(const std::string& path, const std::vector<ArchiveEntryData>& entries);

// Writes bytes to a temporary file beside path, then renames it over path, so path holds
// either its old contents or all of the new ones. std::runtime_error when that fails.
void writefileatomic(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace sf
