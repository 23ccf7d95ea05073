// The resource archive reader: finds a named entry in an "Xarc10" archive and says where its
// data lies. The checked file access the loaders read that data with is checked_file.h.
//
// Layout (S = file size, numbers little-endian): the entries' data from offset 0, then the
// directory at offset D, then the signature "Xarc10" at S - 10 and the 32-bit D at S - 4.
// A directory entry is: name, 0 byte; offs (int32); pmode (byte); psize (int32);
// orgsize (int32); desc, 0 byte. Entries follow each other up to S - 10.
//
// Every lookup opens the archive and closes it again; no handle is kept. The first entry of a
// name is found through an index of the directory made at the first lookup, kept while the
// file stays the same, which gives what a scan from the directory's start gives (a damaged
// directory is scanned, so its damage is an error exactly where a scan reaches it). Names
// from the directory are quoted in messages with their control bytes escaped.
// Failures travel as sf::RuntimeError: 2 when a file cannot be opened, 100 when a read runs
// past the end of the file or of the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/checked_file.h"

namespace sf {

// Longest name or description a directory entry holds (a counted string).
inline constexpr std::size_t kArcMaxString = 255;

// The signature before the last four bytes of every archive.
inline constexpr char kArcSignature[] = "Xarc10";

// arcname := name. The archive every later lookup reads.
void assignarc(const std::string& name);

// The file name set by assignarc.
const std::string& arcname();

// Looks fname up in the archive and fills all five results. A name that is not there (or a
// file without the signature) gives offs -1, pmode 255, psize -1, orgsize -1, desc empty.
// The first entry of a name wins; names compare byte for byte, case-sensitive.
void getfileinfo(const std::string& fname, int32_t& offs, uint8_t& pmode, int32_t& psize,
                 int32_t& orgsize, std::string& desc);

// The entry's offs, or -1 when there is no such entry.
int32_t fileoffs(const std::string& fname);

// One entry's lookup results.
struct ArcEntry {
  int32_t offs = -1;
  uint8_t pmode = 255;
  int32_t psize = -1;
  int32_t orgsize = -1;
  std::string desc;
};

// A directory entry with its name, as readdirectory gives it.
struct ArcDirEntry {
  std::string name;
  ArcEntry info;
};

// getfileinfo for the loaders: a missing entry is RuntimeError 2
// "<arcname> has no entry "<name>"" instead of offset -1.
ArcEntry findentry(const std::string& name);

// The whole directory of the archive at path, in order. A file without the signature is
// RuntimeError 2 "<path> is not an Xarc10 archive"; a directory running past its end is 100.
std::vector<ArcDirEntry> readdirectory(const std::string& path);

// readdirectory one entry at a time, keeping none: visit sees each entry in order, and the
// damage is thrown when the scan reaches it.
void visitdirectory(const std::string& path, const std::function<void(const ArcDirEntry&)>& visit);

// The orgsize bytes of an entry of the archive at path; RuntimeError 100 when they do not
// lie inside the file.
std::vector<uint8_t> readentry(const std::string& path, const ArcEntry& entry);

// The whole archive at path checked before anything reads from it: RuntimeError 2 "<path> is
// not an Xarc10 archive: ..." for an empty or foreign file, 100 for a directory that lies
// outside the file or runs past its end, and 100 "<path> is truncated at N of M bytes" when
// an entry's bytes run past the end of the file. An entry with a negative offset or size is
// refused where the scan meets it, and nothing of the directory is kept (its memory does not
// grow with it). Returns the number of entries.
std::size_t checkarchive(const std::string& path);

// How messages name the bytes [offs, offs + size) of the archive at path: the directory's
// entry of that place and size ('entry "name" of <path>'), else the place itself.
std::string entrylabel(const std::string& path, int64_t offset, int64_t size);

}  // namespace sf
