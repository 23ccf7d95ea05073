// Archive lookup: getfileinfo, fileoffs, findentry, readdirectory and checked file access.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "machine/runtime_error.h"
#include "support/expect_error.h"

namespace sf {
namespace {

using testing::append;
using testing::append32;
using testing::Bytes;
using testing::bytesof;
using testing::direntry;
using testing::TempDir;
using testing::trailer;
using testing::writebytes;

// Holds what one getfileinfo call returns. The starting values are neither the missing-entry
// values nor any result expected in these tests, so an out parameter that getfileinfo leaves
// untouched shows up as a failed comparison.
struct Lookup {
  int32_t offs = 12345;
  uint8_t pmode = 7;
  int32_t psize = 12345;
  int32_t orgsize = 12345;
  std::string desc = "stale";
};

// Asks the archive last named with assignarc, so a test must assign one first. An error from
// getfileinfo passes straight through to the caller.
Lookup lookup(const std::string& name) {
  Lookup r;
  getfileinfo(name, r.offs, r.pmode, r.psize, r.orgsize, r.desc);
  return r;
}

// Missing is a result and not an error: -1 for the offset and both sizes, 255 for the unsigned
// pmode byte, and an empty description. fileoffs must agree with getfileinfo, so both are asked.
void expectmissing(const std::string& name) {
  const Lookup r = lookup(name);
  EXPECT_EQ(r.offs, -1) << '"' << name << '"';
  EXPECT_EQ(r.pmode, 255) << '"' << name << '"';
  EXPECT_EQ(r.psize, -1) << '"' << name << '"';
  EXPECT_EQ(r.orgsize, -1) << '"' << name << '"';
  EXPECT_EQ(r.desc, "") << '"' << name << '"';
  EXPECT_EQ(fileoffs(name), -1) << '"' << name << '"';
}

using testing::ExpectRunTimeError;

// Gives each test a fresh five-entry archive, already assigned. The names include a duplicate and
// an empty one, so that first-match and empty-name lookups can be told apart from a miss.
class ArchiveLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writearchive(arc_, {
                           {"starfold.pcx", bytesof("PCXDATA"), 3, "title picture"},
                           {"dup", bytesof("first"), 1, "one"},
                           {"dup", bytesof("second!"), 2, "two"},
                           {"", bytesof("E"), 9, "empty"},
                           {"font.pal", Bytes(768, 0x2a), 0, ""},
                       });
    assignarc(arc_);
  }
  // Declared before arc_ because members are initialised in this order and arc_ takes its path
  // from tmp_.
  TempDir tmp_;
  std::string arc_ = tmp_.file("starfold.dat");
};

TEST_F(ArchiveLookupTest, FindsEntriesByExactName) {
  struct Case {
    std::string name;
    int32_t offs;
    uint8_t pmode;
    int32_t size;
    std::string desc;
  };
  // Offsets are the running sum of the data sizes before an entry: 7 bytes of picture put the
  // first "dup" at 7, its 5 bytes put the second at 12, and that one's 7 bytes put the empty name
  // at 19 and "font.pal" at 20. A result of 12 would mean the later duplicate had won.
  const Case cases[] = {
      {"starfold.pcx", 0, 3, 7, "title picture"},
      {"dup", 7, 1, 5, "one"},  // the first of two entries of the name
      {"", 19, 9, 1, "empty"},  // an empty name finds the empty-named entry
      {"font.pal", 20, 0, 768, ""},
  };
  for (const Case& c : cases) {
    const Lookup r = lookup(c.name);
    EXPECT_EQ(r.offs, c.offs) << c.name;
    EXPECT_EQ(r.pmode, c.pmode) << c.name;
    // One expected size serves for both fields, since the entry's stored and original sizes are
    // the same here.
    EXPECT_EQ(r.psize, c.size) << c.name;
    EXPECT_EQ(r.orgsize, c.size) << c.name;
    EXPECT_EQ(r.desc, c.desc) << c.name;
    EXPECT_EQ(fileoffs(c.name), c.offs) << c.name;
  }
}

TEST_F(ArchiveLookupTest, NamesThatDoNotMatchExactlyAreMissing) {
  // Near misses of real names: other case, no extension, a trailing space, a lost first letter and
  // a trailing newline. A lookup that folded case, trimmed, or matched a prefix or suffix would
  // find one of them.
  for (const char* name : {"STARFOLD.PCX", "Starfold.pcx", "starfold", "starfold.pcx ",
                           "tarfold.pcx", "font.pal\n", "nothere"}) {
    expectmissing(name);
  }
}

TEST_F(ArchiveLookupTest, FindentryGivesTheEntryOrANamedError) {
  const ArcEntry e = findentry("font.pal");
  EXPECT_EQ(e.offs, 20);
  EXPECT_EQ(e.orgsize, 768);
  EXPECT_EQ(readentry(arc_, e), Bytes(768, 0x2a));

  // Caught by hand so that the whole message can be compared, archive path and key included.
  // Unlike getfileinfo, findentry turns a missing name into an error.
  try {
    findentry("STARFOLD.PCX");
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& err) {
    EXPECT_EQ(err.code(), kFileNotFound);
    EXPECT_EQ(std::string(err.what()), arc_ + " has no entry \"STARFOLD.PCX\"");
  }
}

TEST_F(ArchiveLookupTest, NoHandleStaysOpen) {
  const std::filesystem::path fds = "/proc/self/fd";
  if (!std::filesystem::exists(fds)) GTEST_SKIP() << "no /proc/self/fd";
  // Listing the folder opens a descriptor of its own, but it does so in both counts, so the
  // comparison still holds.
  auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(fds),
                         std::filesystem::directory_iterator());
  };
  const auto before = count();
  // The calls cover the different ways out of a lookup: found, not found, an error thrown by
  // findentry, a file without the signature, and an error thrown in mid-scan. A handle left open
  // on any of these paths raises the final count.
  lookup("font.pal");
  lookup("nothere");
  fileoffs("dup");
  fileoffs("nothere");
  EXPECT_THROW(findentry("nothere"), RuntimeError);
  writebytes(tmp_.file("bad.dat"), bytesof("not an archive at all"));
  assignarc(tmp_.file("bad.dat"));
  lookup("x");
  // With directory offset 0 the three bytes "abc" are themselves the directory. They hold no 0
  // byte to end a name, so the scan runs off the end and throws.
  writebytes(tmp_.file("cut.dat"), [] {
    Bytes b = bytesof("abc");
    append(b, trailer(0));
    return b;
  }());
  assignarc(tmp_.file("cut.dat"));
  EXPECT_THROW(lookup("x"), RuntimeError);
  EXPECT_EQ(count(), before);
}

// Files that are no archive, or archives without entries: every name is missing.
TEST(ArchiveMalformedTest, EveryNameIsMissing) {
  // Takes the four parts of an archive separately, so that a case can spoil one and leave the
  // others valid.
  auto withdir = [](const Bytes& data, const Bytes& dir, const Bytes& sig, int32_t d) {
    Bytes b = data;
    append(b, dir);
    append(b, sig);
    append32(b, d);
    return b;
  };
  // A well-formed entry for the very name looked up below, so a miss comes from the signature or
  // the directory offset and not from the entry.
  const Bytes entry = direntry("starfold.pcx", 0, 0, 3, 3, "");
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // S is the file size and D the stored directory offset; the trailer is the last 10 bytes. With
  // "abc" and no entries S is 13, so D = 3 = S - 10 leaves an empty directory. A D of 1000 counts
  // as empty too, whereas a negative D is an error in the next tests. The 9-byte string needs its
  // explicit length because it contains 0 bytes.
  const Case cases[] = {
      {"empty file", {}},
      {"9 bytes", bytesof(std::string("Xarc10\0\0\0", 9))},
      {"wrong signature", withdir(bytesof("abc"), entry, bytesof("Xarc11"), 3)},
      {"lower-case signature", withdir(bytesof("abc"), entry, bytesof("xarc10"), 3)},
      {"signature not at S - 10",
       [&] {
         Bytes b = withdir(bytesof("abc"), entry, bytesof("Xarc10"), 3);
         b.push_back(0);
         return b;
       }()},
      {"only the trailer", trailer(0)},
      {"zero entries (D = S - 10)", withdir(bytesof("abc"), {}, bytesof("Xarc10"), 3)},
      {"D past the directory's end", withdir(bytesof("abc"), entry, bytesof("Xarc10"), 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    writebytes(tmp.file("a.dat"), c.bytes);
    assignarc(tmp.file("a.dat"));
    expectmissing("starfold.pcx");
    expectmissing("");
  }
}

TEST(ArchiveMalformedTest, EmptyNameIsMissingWithoutAnEmptyNamedEntry) {
  TempDir tmp;
  writearchive(tmp.file("a.dat"), {{"a", bytesof("x"), 0, ""}, {"b", {}, 0, ""}});
  assignarc(tmp.file("a.dat"));
  expectmissing("");
}

// Directories that end inside an entry, or that lie outside the file.
TEST(ArchiveMalformedTest, DirectoryRunningPastItsEndIsError100) {
  // The default offset 3 is the length of "abc", which places the directory right behind the data.
  auto archive = [](const Bytes& dir, int32_t d = 3) {
    Bytes b = bytesof("abc");
    append(b, dir);
    append(b, trailer(d));
    return b;
  };
  const Bytes good = direntry("good", 0, 0, 3, 3, "");
  // The 13 bytes are offs (4), pmode (1), psize (4) and orgsize (4). So cut(3) ends inside offs,
  // while cut(8) holds offs and pmode whole and stops 3 bytes into psize.
  auto cut = [](std::size_t fieldbytes) {  // "pic" with only some of its 13 bytes of fields
    Bytes b = bytesof("pic");
    b.push_back(0);
    append(b, Bytes(fieldbytes, 0));
    return b;
  };
  const Bytes cutfields = cut(8);
  Bytes cutdesc = direntry("pic", 0, 0, 3, 3, "text");
  cutdesc.pop_back();  // description without its 0 byte
  Bytes aftergood = good;
  append(aftergood, cutfields);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string name;
    bool offsfound;  // fileoffs stops after the offs of a match and does not see the cut
  };
  // The 10 trailer bytes still follow each cut, so a reader bounded only by the file's end would
  // run on into them and might even find a 0 byte there. The error has to come from the
  // directory's own end.
  const Case cases[] = {
      {"name without its 0 byte", archive(bytesof("pic")), "pic", false},
      {"offs cut (the matching entry)", archive(cut(3)), "pic", false},
      {"pmode and sizes cut (the matching entry)", archive(cut(8)), "pic", true},
      {"fixed fields cut (a skipped entry)", archive(cutfields), "other", false},
      {"description without its 0 byte", archive(cutdesc), "pic", true},
      {"cut entry after a complete one", archive(aftergood), "other", false},
      {"negative directory offset", archive(good, -5), "good", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string arc = tmp.file("a.dat");
    writebytes(arc, c.bytes);
    assignarc(arc);
    ExpectRunTimeError([&] { lookup(c.name); }, kReadPastEnd, arc);
    if (c.offsfound) {
      EXPECT_EQ(fileoffs(c.name), 0);
    } else {
      ExpectRunTimeError([&] { fileoffs(c.name); }, kReadPastEnd, arc);
    }
    // Fails even where fileoffs succeeded, because reading the whole directory cannot stop at a
    // match.
    ExpectRunTimeError([&] { readdirectory(arc); }, kReadPastEnd, arc);
  }
}

TEST(ArchiveMalformedTest, ScanStopsAtTheFirstMatch) {
  // Entries after the match are never read, so a damaged tail does not hide it.
  Bytes b = bytesof("abc");
  append(b, direntry("good", 0, 4, 3, 3, "ok"));
  append(b, bytesof("tail without end"));
  append(b, trailer(3));
  TempDir tmp;
  writebytes(tmp.file("a.dat"), b);
  assignarc(tmp.file("a.dat"));
  const Lookup r = lookup("good");
  EXPECT_EQ(r.offs, 0);
  EXPECT_EQ(r.pmode, 4);
  EXPECT_EQ(r.desc, "ok");
  EXPECT_EQ(fileoffs("good"), 0);
}

TEST(ArchiveMalformedTest, MissingArchiveIsError2) {
  TempDir tmp;
  // The second path is an existing folder, which must give the same error as a file that is not
  // there.
  for (const std::string& arc : {tmp.file("nothere.dat"), tmp.path().string()}) {
    SCOPED_TRACE(arc);
    assignarc(arc);
    // Declared outside the try block so that its values can be examined after the throw.
    Lookup r;
    try {
      getfileinfo("x", r.offs, r.pmode, r.psize, r.orgsize, r.desc);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), kFileNotFound);
      // rfind with position 0 tests for a prefix, leaving the rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind("cannot open " + arc, 0), 0u) << e.what();
    }
    EXPECT_EQ(r.offs, -1);  // the results hold the missing-entry values
    ExpectRunTimeError([] { fileoffs("x"); }, kFileNotFound, arc);
    ExpectRunTimeError([] { findentry("x"); }, kFileNotFound, arc);
    ExpectRunTimeError([&] { readdirectory(arc); }, kFileNotFound, arc);
  }
}

TEST(ArchiveDirectoryTest, ReadsEveryEntryInOrder) {
  TempDir tmp;
  const std::string arc = tmp.file("a.dat");
  // The empty "a" takes no room, so it and the second "b" share offset 2. Lookups by name stop at
  // the first "b"; the directory listing is what gives access to the second.
  writearchive(arc, {{"b", bytesof("12"), 1, "x"}, {"a", {}, 0, ""}, {"b", bytesof("3"), 2, ""}});
  const std::vector<ArcDirEntry> dir = readdirectory(arc);
  ASSERT_EQ(dir.size(), 3u);
  EXPECT_EQ(dir[0].name, "b");
  EXPECT_EQ(dir[0].info.offs, 0);
  EXPECT_EQ(dir[0].info.pmode, 1);
  EXPECT_EQ(dir[0].info.orgsize, 2);
  EXPECT_EQ(dir[0].info.desc, "x");
  EXPECT_EQ(dir[1].name, "a");
  EXPECT_EQ(dir[1].info.offs, 2);
  EXPECT_EQ(dir[1].info.psize, 0);
  EXPECT_EQ(dir[2].name, "b");
  EXPECT_EQ(dir[2].info.offs, 2);
  EXPECT_EQ(readentry(arc, dir[2].info), bytesof("3"));

  writebytes(arc, bytesof("plain text, no archive"));
  // Lookups by name treat such a file as having no entries, but readdirectory reports it as an
  // error.
  ExpectRunTimeError([&] { readdirectory(arc); }, kFileNotFound, arc + " is not an Xarc10 archive");
}

TEST(ArchiveFileTest, ChecksEveryReadAndSeek) {
  TempDir tmp;
  const std::string path = tmp.file("f.bin");
  writebytes(path, bytesof("0123456789"));
  ArcFile f(path);
  EXPECT_EQ(f.size(), 10);
  char buf[16] = {};
  f.seek(4);
  f.read(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(f.tell(), 7);
  EXPECT_EQ(f.readUpTo(buf, sizeof buf), 3u);  // a short read is no error
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(f.readUpTo(buf, sizeof buf), 0u);

  // Two bytes remain from 8, so asking read for three fails where readUpTo would have returned
  // two.
  f.seek(8);
  ExpectRunTimeError([&] { f.read(buf, 3); }, kReadPastEnd, "read past the end of " + path);
  f.seek(100);  // allowed; the read fails
  ExpectRunTimeError([&] { f.read(buf, 1); }, kReadPastEnd, path);
  ExpectRunTimeError([&] { f.seek(-1); }, kReadPastEnd, path);
  ExpectRunTimeError([&] { ArcFile g(tmp.file("none")); }, kFileNotFound,
                     "cannot open " + tmp.file("none"));
}

TEST(ArchiveFileTest, ReadentryChecksTheEntryLiesInsideTheFile) {
  TempDir tmp;
  const std::string path = tmp.file("f.bin");
  writebytes(path, bytesof("0123456789"));
  // The entry's end is checked against the 10-byte file: 2 + 8 = 10 just fits and 2 + 9 = 11 does
  // not. The start and the size need checks of their own, since offset -1 with size 1 ends at 0,
  // and offset 0 with size -1 ends at -1, neither of them past the end.
  ArcEntry e;
  e.offs = 2;
  e.orgsize = 8;
  EXPECT_EQ(readentry(path, e), bytesof("23456789"));
  e.orgsize = 9;
  ExpectRunTimeError([&] { readentry(path, e); }, kReadPastEnd, path);
  e.offs = -1;
  e.orgsize = 1;
  ExpectRunTimeError([&] { readentry(path, e); }, kReadPastEnd, path);
  e.offs = 0;
  e.orgsize = -1;
  ExpectRunTimeError([&] { readentry(path, e); }, kReadPastEnd, path);
}

// The whole-file check before a run: each kind of damage is named as what it is, and an
// entry's reads stop at its own size whatever follows it.
TEST(ArchiveCheckTest, DamageIsNamedAndEntriesEndAtTheirOwnSize) {
  TempDir tmp;
  const std::string path = tmp.file("c.dat");
  // 10 data bytes: "a" holds 4 of them, "b" the other 6.
  const Bytes data = bytesof("AAAABBBBBB");
  auto archive = [&](const Bytes& dir, int32_t d) {
    Bytes b = data;
    append(b, dir);
    append(b, trailer(d));
    return b;
  };
  const Bytes good_dir = [] {
    Bytes d = direntry("a", 0, 0, 4, 4, "");
    append(d, direntry("b", 4, 0, 6, 6, ""));
    return d;
  }();
  // The one-entry directories take 16 bytes, making those files 36 bytes long. An entry at 6 of
  // size 6 ends at 12, inside the file but past the directory's start at 10, so it gets a
  // different message from the 900-byte entry. An offset of 5000 is refused here, although a
  // lookup takes it for an empty directory.
  const struct {
    const char* what;
    Bytes bytes;
    int code;  // 0: the check passes
    const char* mention;
  } cases[] = {
      {"intact", archive(good_dir, 10), 0, ""},
      {"empty", {}, kFileNotFound, "is empty"},
      {"no signature", bytesof("just some text, no archive"), kFileNotFound, "not an Xarc10"},
      {"directory offset past the end", archive(good_dir, 5000), kReadPastEnd, "lies outside"},
      {"directory offset negative", archive(good_dir, -3), kReadPastEnd, "lies outside"},
      {"an entry past the end of the file", archive(direntry("a", 0, 0, 900, 900, ""), 10),
       kReadPastEnd, "truncated at"},
      {"an entry into the directory", archive(direntry("a", 6, 0, 6, 6, ""), 10), kReadPastEnd,
       "runs into the directory"},
      {"a negative size", archive(direntry("a", 0, 0, -1, -1, ""), 10), kReadPastEnd,
       "has offset 0 and size -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(path, c.bytes);
    if (c.code == 0) {
      // The check returns the number of entries it passed.
      EXPECT_EQ(checkarchive(path), 2u);
    } else {
      ExpectRunTimeError([&] { checkarchive(path); }, c.code, c.mention);
      ExpectRunTimeError([&] { checkarchive(path); }, c.code, path);
    }
  }

  writebytes(path, archive(good_dir, 10));
  // Only the path, offset and size are given, yet the truncation error below names the entry "a".
  EntryFile a(path, 0, 4);
  Bytes got(4);
  a.read(got.data(), 4);
  EXPECT_EQ(got, bytesof("AAAA"));
  EXPECT_EQ(a.readUpTo(got.data(), 4), 0u);  // "b" is right behind, and never read
  ExpectRunTimeError([&] { a.read(got.data(), 1); }, kReadPastEnd,
                     "entry \"a\" of " + path + " is truncated");
  // Refused on construction, before any read: 8 + 2000 lies far beyond the 52 bytes of the intact
  // archive.
  ExpectRunTimeError([&] { EntryFile(path, 8, 2000); }, kReadPastEnd, "lies outside the file");
}

}  // namespace
}  // namespace sf
