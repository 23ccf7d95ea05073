// The resource archive reader: the directory format of an "Xarc10" archive and the name lookup
// in it.
#include "archive/archive.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/host_files.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

// The archive file name set by assignarc; every lookup opens this file.
std::string g_arcname;

// Bytes after an entry's name and before its description: offs, pmode, psize, orgsize.
constexpr std::size_t kFixedFieldBytes = 13;

// A counted string holds at most 255 characters: longer text keeps its first 255, exactly
// as a name or description read into one would.
std::string counted(std::string text) {
  if (text.size() > kArcMaxString) text.resize(kArcMaxString);
  return text;
}

int32_t le32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

// The signature test: the file is at least 10 bytes long and holds "Xarc10" at S - 10.
bool feederexists(ArcFile& f) {
  if (f.size() < 10) return false;
  f.seek(f.size() - 10);
  char sig[6];
  f.read(sig, sizeof sig);
  return std::memcmp(sig, kArcSignature, sizeof sig) == 0;
}

// Goes to the directory: reads D from S - 4 and seeks there.
void seektable(ArcFile& f) {
  f.seek(f.size() - 4);
  uint8_t b[4];
  f.read(b, sizeof b);
  f.seek(le32(b));
}

// Reads the directory between the current position and S - 10. A read that would cross
// S - 10 is an error. Mended: rather than a read of the signature bytes as directory data.
class DirectoryReader {
 public:
  explicit DirectoryReader(ArcFile& f) : f_(f), limit_(f.size() - 10) {}

  // True when the position has reached the end of the directory.
  bool atend() const { return f_.tell() >= limit_; }

  void take(void* dst, std::size_t n) {
    if (f_.tell() + static_cast<int64_t>(n) > limit_)
      throw RuntimeError(kReadPastEnd, "read past the end of the directory of " + f_.path());
    f_.read(dst, n);
  }

  int32_t takeint32() {
    uint8_t b[4];
    take(b, sizeof b);
    return le32(b);
  }

  // Reads single bytes up to a 0 byte; the text is the bytes before it.
  std::string readzstring() {
    std::string text;
    for (;;) {
      char c;
      take(&c, 1);
      if (c == 0) break;
      text.push_back(c);
    }
    return counted(std::move(text));
  }

  // offs, pmode, psize, orgsize and the description that follow a name.
  ArcEntry readfields() {
    ArcEntry e;
    e.offs = takeint32();
    take(&e.pmode, 1);
    e.psize = takeint32();
    e.orgsize = takeint32();
    e.desc = readzstring();
    return e;
  }

  // Passes over the fields and the description of an entry that is not wanted.
  void skipfields() {
    uint8_t scratch[kFixedFieldBytes];
    take(scratch, sizeof scratch);
    readzstring();
  }

 private:
  ArcFile& f_;
  int64_t limit_;
};

// The scan shared by getfileinfo and fileoffs. With offsonly, a match reads offs and stops.
bool lookup(const std::string& fname, bool offsonly, ArcEntry& result) {
  const std::string key = counted(fname);
  ArcFile f(machine::hostPath(g_arcname));
  if (!feederexists(f)) return false;
  seektable(f);
  DirectoryReader dir(f);
  while (!dir.atend()) {
    if (dir.readzstring() == key) {
      if (offsonly) {
        result.offs = dir.takeint32();
      } else {
        result = dir.readfields();
      }
      return true;
    }
    dir.skipfields();
  }
  return false;
}

}  // namespace

void assignarc(const std::string& name) { g_arcname = name; }

const std::string& arcname() { return g_arcname; }

void getfileinfo(const std::string& fname, int32_t& offs, uint8_t& pmode, int32_t& psize,
                 int32_t& orgsize, std::string& desc) {
  offs = -1;
  pmode = 255;
  psize = -1;
  orgsize = -1;
  desc.clear();
  ArcEntry e;
  if (!lookup(fname, false, e)) return;
  offs = e.offs;
  pmode = e.pmode;
  psize = e.psize;
  orgsize = e.orgsize;
  desc = e.desc;
}

int32_t fileoffs(const std::string& fname) {
  ArcEntry e;
  return lookup(fname, true, e) ? e.offs : -1;
}

ArcEntry findentry(const std::string& name) {
  ArcEntry e;
  if (!lookup(name, false, e)) {
    const std::string path = machine::hostPath(g_arcname);
    checkarchive(path);  // a file that is no archive says so rather than "no entry"
    throw RuntimeError(kFileNotFound, path + " has no entry " + quoted(name));
  }
  return e;
}

std::vector<ArcDirEntry> readdirectory(const std::string& path) {
  ArcFile f(path);
  if (!feederexists(f)) throw RuntimeError(kFileNotFound, path + " is not an Xarc10 archive");
  seektable(f);
  DirectoryReader dir(f);
  std::vector<ArcDirEntry> entries;
  while (!dir.atend()) {
    ArcDirEntry d;
    d.name = dir.readzstring();
    d.info = dir.readfields();
    entries.push_back(std::move(d));
  }
  return entries;
}

std::vector<uint8_t> readentry(const std::string& path, const ArcEntry& entry) {
  ArcFile f(path);
  if (entry.offs < 0 || entry.orgsize < 0) {
    throw RuntimeError(kReadPastEnd, "entry at offset " + std::to_string(entry.offs) + " of size " +
                                         std::to_string(entry.orgsize) + " lies outside " + path);
  }
  if (static_cast<int64_t>(entry.offs) + entry.orgsize > f.size())
    throw RuntimeError(kReadPastEnd, "read past the end of " + path);
  std::vector<uint8_t> data(static_cast<std::size_t>(entry.orgsize));
  f.seek(entry.offs);
  f.read(data.data(), data.size());
  return data;
}

std::vector<ArcDirEntry> checkarchive(const std::string& path) {
  ArcFile f(path);
  const int64_t size = f.size();
  if (size == 0) throw RuntimeError(kFileNotFound, path + " is empty, not an Xarc10 archive");
  if (!feederexists(f)) {
    throw RuntimeError(kFileNotFound, path + " is not an Xarc10 archive: its " +
                                          std::to_string(size) +
                                          " bytes do not end with the signature (a truncated "
                                          "copy or another kind of file)");
  }
  f.seek(size - 4);
  uint8_t b[4];
  f.read(b, sizeof b);
  const int64_t dir = le32(b);
  if (dir < 0 || dir > size - 10) {
    throw RuntimeError(kReadPastEnd, path + ": the directory at offset " + std::to_string(dir) +
                                         " lies outside the file (" + std::to_string(size) +
                                         " bytes)");
  }
  std::vector<ArcDirEntry> entries = readdirectory(path);
  // The entry reaching furthest: past the file's end the file is cut short; past the
  // directory's start it would read directory bytes as its own.
  const ArcDirEntry* furthest = nullptr;
  int64_t end = 0;
  for (const ArcDirEntry& d : entries) {
    if (d.info.offs < 0 || d.info.orgsize < 0) {
      throw RuntimeError(kReadPastEnd, "entry " + quoted(d.name) + " of " + path + " has offset " +
                                           std::to_string(d.info.offs) + " and size " +
                                           std::to_string(d.info.orgsize));
    }
    const int64_t e = int64_t{d.info.offs} + d.info.orgsize;
    if (e > end) end = e, furthest = &d;
  }
  if (end > size) {
    throw RuntimeError(kReadPastEnd, path + " is truncated at " + std::to_string(size) + " of " +
                                         std::to_string(end + (size - dir)) + " bytes (entry " +
                                         quoted(furthest->name) + " ends at " +
                                         std::to_string(end) + ")");
  }
  if (end > dir) {
    throw RuntimeError(kReadPastEnd, "entry " + quoted(furthest->name) + " of " + path +
                                         " runs into the directory (it ends at " +
                                         std::to_string(end) + ", the directory starts at " +
                                         std::to_string(dir) + ")");
  }
  return entries;
}

std::string entrylabel(const std::string& path, int64_t offset, int64_t size) {
  try {
    for (const ArcDirEntry& d : readdirectory(path))
      if (d.info.offs == offset && d.info.orgsize == size)
        return "entry " + quoted(d.name) + " of " + path;
  } catch (const RuntimeError&) {
  }
  return "the " + std::to_string(size) + " bytes at " + std::to_string(offset) + " of " + path;
}

}  // namespace sf
