// The directory of one archive file held in memory for lookups by name, and the directory
// entry's field layout both the index and the scan from the start read.
//
// Thread rules: an index is made on one thread and then only read; reads may come from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace sf {

// Bytes after an entry's name and before its description: offs, pmode, psize, orgsize.
inline constexpr std::size_t kFixedFieldBytes = 13;

// A 32-bit field of the directory (little-endian, signed).
inline int32_t le32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

// Mended: a scan from the directory's start at every lookup made an archive of a million
// entries cost seconds of every run; the index finds the entry the scan finds.
//
// The directory with the first entry of every name found by hashing: its bytes as they are in
// the file (so its memory is the directory's size and a few bytes per entry), where each entry
// starts, and a table of first entries by name.
class DirectoryIndex {
 public:
  // The index of the directory bytes `bytes` (at most 4 GiB); nullptr when the bytes do not
  // end with a whole entry (the scan from the start says where the damage lies).
  static std::unique_ptr<DirectoryIndex> make(std::vector<uint8_t> bytes);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // The first entry whose name, as a counted string holds it, is `key`; false when none is.
  bool find(std::string_view key, ArcEntry& result) const;

 private:
  explicit DirectoryIndex(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const char* at(std::size_t pos) const;
  // Entry i's name as a counted string holds it.
  std::string_view name(std::size_t i) const;
  ArcEntry fields(std::size_t i) const;
  // Where each entry starts, then the table; false at a directory that ends inside an entry.
  bool parse();

  std::vector<uint8_t> bytes_;    // the directory, [D, S - 10) of the file
  std::vector<uint32_t> starts_;  // each entry's first byte in bytes_
  std::vector<uint32_t> slots_;   // open addressing: 1 + an entry's number, or 0 for none
};

}  // namespace sf
