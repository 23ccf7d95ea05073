// The resource archive reader: the directory format of an "Xarc10" archive and the name lookup
// in it.
#include "archive/archive.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "archive/directory_index.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

// The archive file name set by assignarc; every lookup opens this file.
std::string g_arcname;

// A counted string holds at most 255 characters: longer text keeps its first 255, exactly
// as a name or description read into one would.
std::string counted(std::string text) {
  if (text.size() > kArcMaxString) text.resize(kArcMaxString);
  return text;
}

// The signature test: the file is at least 10 bytes long and holds "Xarc10" at S - 10.
bool feederexists(ArcFile& f) {
  if (f.size() < 10) return false;
  f.seek(f.size() - 10);
  char sig[6];
  f.read(sig, sizeof sig);
  return std::memcmp(sig, kArcSignature, sizeof sig) == 0;
}

// D, read from S - 4.
int64_t tableoffset(ArcFile& f) {
  f.seek(f.size() - 4);
  uint8_t b[4];
  f.read(b, sizeof b);
  return le32(b);
}

// Goes to the directory: reads D from S - 4 and seeks there.
void seektable(ArcFile& f) { f.seek(tableoffset(f)); }

// Reads the directory between the current position and S - 10, in blocks. A read that would
// cross S - 10 is an error. Mended: rather than a read of the signature bytes as directory
// data.
class DirectoryReader {
 public:
  explicit DirectoryReader(ArcFile& f) : f_(f), pos_(f.tell()), limit_(f.size() - 10) {}

  // True when the position has reached the end of the directory.
  bool atend() const { return pos_ >= limit_; }

  void take(void* dst, std::size_t n) {
    if (pos_ + static_cast<int64_t>(n) > limit_) pastend();
    auto* out = static_cast<uint8_t*>(dst);
    for (std::size_t i = 0; i < n; ++i) out[i] = byte();
  }

  int32_t takeint32() {
    uint8_t b[4];
    take(b, sizeof b);
    return le32(b);
  }

  // Reads single bytes up to a 0 byte; the text is the bytes before it, as a counted string
  // holds them (the bytes past the 255th are read and dropped).
  std::string readzstring() {
    std::string text;
    for (;;) {
      const uint8_t c = byte();
      if (c == 0) break;
      if (text.size() < kArcMaxString) text.push_back(static_cast<char>(c));
    }
    return text;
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
    while (byte() != 0) {
    }
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  [[noreturn]] void pastend() const {
    throw RuntimeError(kReadPastEnd, "read past the end of the directory of " + f_.path());
  }

  uint8_t byte() {
    if (pos_ >= limit_) pastend();
    if (next_ == block_.size()) {
      block_.resize(static_cast<std::size_t>(std::min<int64_t>(kBlock, limit_ - pos_)));
      f_.read(block_.data(), block_.size());
      next_ = 0;
    }
    ++pos_;
    return block_[next_++];
  }

  ArcFile& f_;
  int64_t pos_;
  int64_t limit_;
  std::vector<uint8_t> block_;
  std::size_t next_ = 0;
};

// The scan of the directory from its start: reads entries up to the first of the name, where a
// match with `offsonly` reads only offs. A damaged directory is an error only where the scan
// reaches the damage.
bool scanfor(ArcFile& f, const std::string& key, bool offsonly, ArcEntry& result) {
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

int64_t realtimens() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// The index of the archive last looked up in. Every lookup still opens the file: the index is
// used only while the open file is the one it was made from (same identity), and where the
// file changed too close to the making of the index for its change time to tell a later
// change apart, only after its directory bytes compare equal.
struct IndexCache {
  std::mutex mutex;
  FileIdentity identity;
  int64_t directory = 0;  // D
  int64_t made_ns = 0;    // the wall clock when the file was read
  std::unique_ptr<DirectoryIndex> index;
};

IndexCache& indexcache() {
  static IndexCache cache;
  return cache;
}

// A larger directory is scanned from the start at every lookup (the index counts its bytes in
// 32 bits).
constexpr int64_t kMaxIndexedBytes = std::numeric_limits<int32_t>::max();

// A change time this long before the reading of the file was the file's last change before it.
constexpr int64_t kSettledNs = 1'000'000'000;

// The index of the open archive f (with the signature), or nullptr where the directory is
// damaged or lies outside the file: the scan from the start handles those as it reaches them.
const DirectoryIndex* indexfor(ArcFile& f, IndexCache& cache) {
  if (cache.index != nullptr && cache.identity == f.identity() &&
      cache.identity.changed_ns < cache.made_ns - kSettledNs)
    return cache.index.get();
  const int64_t made_ns = realtimens();
  const int64_t dir = tableoffset(f);
  if (dir < 0 || dir > f.size() - 10 || f.size() - 10 - dir > kMaxIndexedBytes) return nullptr;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(f.size() - 10 - dir));
  f.seek(dir);
  f.read(bytes.data(), bytes.size());
  if (cache.index == nullptr || cache.directory != dir || cache.index->bytes() != bytes) {
    cache.index = DirectoryIndex::make(std::move(bytes));
    if (cache.index == nullptr) return nullptr;
  }
  cache.identity = f.identity();
  cache.directory = dir;
  cache.made_ns = made_ns;
  return cache.index.get();
}

// The lookup shared by getfileinfo and fileoffs. With offsonly, a match needs only offs.
bool lookup(const std::string& fname, bool offsonly, ArcEntry& result) {
  const std::string key = counted(fname);
  ArcFile f(machine::hostPath(g_arcname));
  if (!feederexists(f)) return false;
  IndexCache& cache = indexcache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (const DirectoryIndex* index = indexfor(f, cache)) return index->find(key, result);
  return scanfor(f, key, offsonly, result);
}

// Calls visit for every directory entry of the archive at path, in order, and throws where the
// directory is damaged.
template <typename Visit>
void scandirectory(const std::string& path, Visit visit) {
  ArcFile f(path);
  if (!feederexists(f)) throw RuntimeError(kFileNotFound, path + " is not an Xarc10 archive");
  seektable(f);
  DirectoryReader dir(f);
  ArcDirEntry d;
  while (!dir.atend()) {
    d.name = dir.readzstring();
    d.info = dir.readfields();
    visit(d);
  }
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

void visitdirectory(const std::string& path, const std::function<void(const ArcDirEntry&)>& visit) {
  scandirectory(path, visit);
}

std::vector<ArcDirEntry> readdirectory(const std::string& path) {
  std::vector<ArcDirEntry> entries;
  scandirectory(path, [&](const ArcDirEntry& d) { entries.push_back(d); });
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

std::size_t checkarchive(const std::string& path) {
  ArcFile f(path);
  const int64_t size = f.size();
  if (size == 0) throw RuntimeError(kFileNotFound, path + " is empty, not an Xarc10 archive");
  if (!feederexists(f)) {
    throw RuntimeError(kFileNotFound, path + " is not an Xarc10 archive: its " +
                                          std::to_string(size) +
                                          " bytes do not end with the signature (a truncated "
                                          "copy or another kind of file)");
  }
  const int64_t dir = tableoffset(f);
  if (dir < 0 || dir > size - 10) {
    throw RuntimeError(kReadPastEnd, path + ": the directory at offset " + std::to_string(dir) +
                                         " lies outside the file (" + std::to_string(size) +
                                         " bytes)");
  }
  // Mended: rather than the whole directory read into memory first (some 94 bytes an entry,
  // gigabytes for a small sparse file) and checked after, each entry is checked as it is read.
  // Entry by entry, nothing kept but the entry reaching furthest: past the file's end the file
  // is cut short; past the directory's start it would read directory bytes as its own.
  std::size_t count = 0;
  std::string furthest;
  int64_t end = 0;
  scandirectory(path, [&](const ArcDirEntry& d) {
    if (d.info.offs < 0 || d.info.orgsize < 0) {
      throw RuntimeError(kReadPastEnd, "entry " + quoted(d.name) + " of " + path + " has offset " +
                                           std::to_string(d.info.offs) + " and size " +
                                           std::to_string(d.info.orgsize));
    }
    const int64_t e = int64_t{d.info.offs} + d.info.orgsize;
    if (e > end) end = e, furthest = d.name;
    ++count;
  });
  if (end > size) {
    throw RuntimeError(kReadPastEnd, path + " is truncated at " + std::to_string(size) + " of " +
                                         std::to_string(end + (size - dir)) + " bytes (entry " +
                                         quoted(furthest) + " ends at " + std::to_string(end) +
                                         ")");
  }
  if (end > dir) {
    throw RuntimeError(kReadPastEnd, "entry " + quoted(furthest) + " of " + path +
                                         " runs into the directory (it ends at " +
                                         std::to_string(end) + ", the directory starts at " +
                                         std::to_string(dir) + ")");
  }
  return count;
}

std::string entrylabel(const std::string& path, int64_t offset, int64_t size) {
  std::string label;
  try {
    scandirectory(path, [&](const ArcDirEntry& d) {
      if (label.empty() && d.info.offs == offset && d.info.orgsize == size)
        label = "entry " + quoted(d.name) + " of " + path;
    });
  } catch (const RuntimeError&) {
    label.clear();  // a damaged directory names no entry
  }
  if (!label.empty()) return label;
  return "the " + std::to_string(size) + " bytes at " + std::to_string(offset) + " of " + path;
}

}  // namespace sf
