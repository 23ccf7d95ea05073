// Builds "Xarc10" archive images and writes files atomically (temporary file, then rename).
#include "archive/archive_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "archive/archive.h"
#include "files/temp_file.h"

namespace sf {

namespace {

// Refuses text the directory could not give back. A 0 byte ends a string there, so one inside a
// name would make a reader take the rest of the name as the fixed fields.
void checkstring(const std::string& text, const char* what, std::size_t index,
                 const std::string& name) {
  const std::string where =
      std::string(what) + " of entry " + std::to_string(index) + " (\"" + name + "\")";
  if (text.size() > kArcMaxString) throw std::invalid_argument(where + " is longer than 255 bytes");
  if (text.find('\0') != std::string::npos) throw std::invalid_argument(where + " holds a 0 byte");
}

// Appends the low 32 bits, lowest byte first: 258 becomes 2, 1, 0, 0. Higher bits are dropped
// silently, so the caller has to keep the value in range.
void put32(std::vector<uint8_t>& out, int64_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putzstring(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

std::runtime_error writeerror(const std::string& path, int err) {
  return std::runtime_error("cannot write " + path + ": " + std::strerror(err));
}

}  // namespace

std::vector<uint8_t> buildarchive(const std::vector<ArchiveEntryData>& entries) {
  // Starts with the trailer: 6 signature bytes and the 4-byte directory offset.
  int64_t total = 10;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntryData& e = entries[i];
    checkstring(e.name, "name", i, e.name);
    checkstring(e.desc, "description", i, e.name);
    // An entry named "a" with 5 data bytes and no description adds 5 + 1 + 1 + 13 + 0 + 1 = 21.
    total += static_cast<int64_t>(e.data.size()) + static_cast<int64_t>(e.name.size()) + 1 + 13 +
             static_cast<int64_t>(e.desc.size()) + 1;
    // No offset or size stored below can exceed total, so this one limit keeps every put32 from
    // cutting a value.
    if (total > std::numeric_limits<int32_t>::max())
      throw std::invalid_argument("archive would exceed 2147483647 bytes at entry " +
                                  std::to_string(i) + " (\"" + e.name + "\")");
  }

  std::vector<uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  std::vector<int64_t> offsets;
  offsets.reserve(entries.size());
  for (const ArchiveEntryData& e : entries) {
    // Taken before the data is appended; an entry without data therefore shares its offset with
    // the next one.
    offsets.push_back(static_cast<int64_t>(out.size()));
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  const int64_t dirstart = static_cast<int64_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntryData& e = entries[i];
    const auto size = static_cast<int64_t>(e.data.size());
    putzstring(out, e.name);
    put32(out, offsets[i]);
    out.push_back(e.pmode);
    put32(out, size);  // psize: stored unpacked
    put32(out, size);  // orgsize
    putzstring(out, e.desc);
  }
  // The count of 6 leaves out the literal's own terminating 0.
  out.insert(out.end(), kArcSignature, kArcSignature + 6);
  put32(out, dirstart);
  return out;
}

void writearchive(const std::string& path, const std::vector<ArchiveEntryData>& entries) {
  writefileatomic(path, buildarchive(entries));
}

void writefileatomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  // A result of 0 means success; anything else is an error number for strerror.
  if (const int err = files::WriteFileAtomic(path, bytes.data(), bytes.size()); err != 0)
    throw writeerror(path, err);
}

}  // namespace sf
