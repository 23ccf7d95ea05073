// The directory as the show reads it: indexed lookups that give what a scan from the start
// gives, and the whole-file check that stops at the first bad entry and keeps no directory in
// memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"
#include "support/run_command.h"

namespace sf {
namespace {

using testing::append;
using testing::Bytes;
using testing::bytesof;
using testing::direntry;
using testing::ExpectRunTimeError;
using testing::TempDir;
using testing::trailer;
using testing::writebytes;

// The result a scan from the start gives: the first entry whose name, cut to a counted
// string's 255 bytes, is the key cut the same way.
const ArchiveEntryData* firstof(const std::vector<ArchiveEntryData>& entries, std::string key) {
  key.resize(std::min<std::size_t>(key.size(), kArcMaxString));
  for (const ArchiveEntryData& e : entries)
    if (e.name == key) return &e;
  return nullptr;
}

TEST(ArchiveIndexTest, LookupsGiveWhatAScanFromTheStartGives) {
  // Many names, some of them more than once (later ones carry other data), an empty one, and
  // long names that a counted string makes equal.
  std::vector<ArchiveEntryData> entries;
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::string name(1, 'e');
    name += std::to_string(i % 2200);
    entries.push_back({name, Bytes(static_cast<std::size_t>(i % 7), 1), uint8_t(i), "d" + name});
  }
  entries.push_back({"", bytesof("E"), 9, "empty"});
  const std::string stem(kArcMaxString, 'n');
  entries.push_back({stem, bytesof("long"), 1, "first of the long"});
  for (ArchiveEntryData& e : entries) keys.push_back(e.name);
  for (const char* other : {"missing", "E0", "e2200", " e1"}) keys.push_back(other);
  keys.push_back(stem + "tail");  // cut to 255 bytes, it is the long name

  TempDir tmp;
  const std::string arc = tmp.file("big.dat");
  writearchive(arc, entries);
  assignarc(arc);
  // Offsets as the writer lays the data out.
  std::vector<int32_t> offsets;
  int32_t at = 0;
  for (const ArchiveEntryData& e : entries) {
    offsets.push_back(at);
    at += static_cast<int32_t>(e.data.size());
  }
  for (int round = 0; round < 2; ++round) {  // the second round asks the index made by the first
    for (const std::string& key : keys) {
      SCOPED_TRACE(key.substr(0, 20));
      int32_t offs = 0, psize = 0, orgsize = 0;
      uint8_t pmode = 0;
      std::string desc;
      getfileinfo(key, offs, pmode, psize, orgsize, desc);
      const ArchiveEntryData* want = firstof(entries, key);
      if (want == nullptr) {
        EXPECT_EQ(offs, -1);
        EXPECT_EQ(fileoffs(key), -1);
        continue;
      }
      const int32_t want_offs = offsets[static_cast<std::size_t>(want - entries.data())];
      EXPECT_EQ(offs, want_offs);
      EXPECT_EQ(pmode, want->pmode);
      EXPECT_EQ(orgsize, static_cast<int32_t>(want->data.size()));
      EXPECT_EQ(psize, orgsize);
      EXPECT_EQ(desc, want->desc);
      EXPECT_EQ(fileoffs(key), want_offs);
    }
  }
}

TEST(ArchiveIndexTest, LookupsFollowTheFileWhenItChanges) {
  TempDir tmp;
  const std::string arc = tmp.file("a.dat");
  assignarc(arc);
  // Rewritten in place at the same size (same inode, and as like as not the same times).
  writebytes(arc, buildarchive({{"x", bytesof("11"), 0, ""}, {"y", bytesof("2"), 0, ""}}));
  EXPECT_EQ(fileoffs("y"), 2);
  writebytes(arc, buildarchive({{"y", bytesof("22"), 0, ""}, {"x", bytesof("1"), 0, ""}}));
  EXPECT_EQ(fileoffs("y"), 0);
  EXPECT_EQ(fileoffs("x"), 2);
  // Replaced by another file.
  writearchive(arc, {{"z", bytesof("333"), 0, ""}, {"x", {}, 0, ""}});
  EXPECT_EQ(fileoffs("x"), 3);
  EXPECT_EQ(fileoffs("y"), -1);
  // Damaged: the scan's error, where the scan meets the damage.
  Bytes cut = bytesof("abc");
  append(cut, direntry("good", 0, 0, 3, 3, ""));
  append(cut, bytesof("tail"));
  append(cut, trailer(3));
  writebytes(arc, cut);
  EXPECT_EQ(fileoffs("good"), 0);
  ExpectRunTimeError([&] { fileoffs("other"); }, kReadPastEnd, "end of the directory");
  // Another archive entirely.
  const std::string other = tmp.file("b.dat");
  writearchive(other, {{"x", bytesof("4444"), 0, ""}, {"w", {}, 0, ""}});
  assignarc(other);
  EXPECT_EQ(fileoffs("w"), 4);
}

TEST(ArchiveCheckTest, RefusesTheFirstBadEntryWithoutReadingTheRest) {
  TempDir tmp;
  const std::string path = tmp.file("c.dat");
  Bytes b = bytesof("abc");
  append(b, direntry("good", 0, 0, 3, 3, ""));
  append(b, direntry("bad", -7, 0, 3, 3, ""));
  append(b, Bytes(4000, 'z'));  // no entry ends here: a scan to the end would fail there
  append(b, trailer(3));
  writebytes(path, b);
  ExpectRunTimeError([&] { checkarchive(path); }, kReadPastEnd,
                     "entry \"bad\" of " + path + " has offset -7");
}

// A small sparse file whose directory region is hundreds of megabytes of zeros (each 15 zero
// bytes an entry), cut inside its last entry: refused with error 100 in bounded memory, where
// a directory held entry by entry would need gigabytes.
TEST(ArchiveCheckTest, AHugeDirectoryRegionIsRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  TempDir tmp;
  const std::string path = tmp.file("sparse.dat");
  constexpr int64_t kSize = 200'000'000;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), kSize - 10), 0);
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    const Bytes t = trailer(0);
    ASSERT_EQ(std::fwrite(t.data(), 1, t.size(), f), t.size());
    std::fclose(f);
  }
  const testing::CommandOutcome o =
      testing::RunCommand("ulimit -v 600000 && '" + std::string(STARFOLD_BIN) +
                              "' --headless --until 1 --data '" + path + "' >/dev/null",
                          tmp.file("err.txt"));
  EXPECT_EQ(o.code, kReadPastEnd) << o.err;
  EXPECT_EQ(o.err, "Runtime error 100: read past the end of the directory of " + path + "\n");
}

}  // namespace
}  // namespace sf
