// Archive writer: the exact image layout, name checks, atomic writes and the round trip
// through the reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"

namespace sf {
namespace {

using testing::Bytes;
using testing::bytesof;
using testing::readbytes;
using testing::TempDir;

// Pins the image byte for byte: the data of the entries in order, one directory record for each,
// then a ten-byte trailer. Strings end with a zero byte, pmode takes one byte, and offsets and
// sizes take four, low byte first. D is where the directory starts, here 2 because "a" has two
// data bytes.
TEST(ArchiveWriterTest, LaysOutDataDirectoryAndTrailer) {
  const Bytes image = buildarchive({{"a", {1, 2}, 7, "d"}, {"", {}, 0, ""}});
  const Bytes expected = {
      1,   2,                                       // data of "a"; "" has none
      'a', 0,   0,   0,   0,   0,   7, 2, 0, 0, 0,  // "a": offs 0, pmode 7, psize 2
      2,   0,   0,   0,   'd', 0,                   //      orgsize 2, desc "d"
      0,   2,   0,   0,   0,   0,   0, 0, 0, 0,     // "": offs 2, pmode 0, psize 0
      0,   0,   0,   0,   0,                        //     orgsize 0, desc ""
      'X', 'a', 'r', 'c', '1', '0', 2, 0, 0, 0      // signature, D = 2
  };
  EXPECT_EQ(image, expected);
  // With no entries only the trailer is left, and the directory starts at 0.
  EXPECT_EQ(buildarchive({}), (Bytes{'X', 'a', 'r', 'c', '1', '0', 0, 0, 0, 0}));
}

TEST(ArchiveWriterTest, RejectsNamesAndDescriptionsACountedStringCannotHold) {
  const std::string longest(255, 'n');
  // The explicit length keeps what follows the zero byte; a plain literal would stop at "a".
  // Stored in the directory, such a string would end early.
  const std::string nul("a\0b", 3);
  struct Case {
    std::string name, desc;
    bool ok;
  };
  const Case cases[] = {
      {longest, longest, true}, {longest + "n", "", false}, {"x", longest + "d", false},
      {nul, "", false},         {"x", nul, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    SCOPED_TRACE(c.desc.size());
    if (c.ok) {
      EXPECT_NO_THROW(buildarchive({{c.name, {}, 0, c.desc}}));
    } else {
      // The bad entry comes second, so a check of the first entry alone would not be enough.
      EXPECT_THROW(buildarchive({{"fine", {}, 0, ""}, {c.name, {}, 0, c.desc}}),
                   std::invalid_argument);
    }
  }
}

TEST(ArchiveWriterTest, RoundTripsThroughTheReader) {
  std::vector<ArchiveEntryData> entries;
  for (int i = 0; i < 20; ++i) {
    ArchiveEntryData e;
    e.name = "entry" + std::to_string(i) + ".bin";
    // Sizes run from 0 to 19 * 37 = 703 bytes, so the first entry is empty. At i = 19 pmode is 247
    // and the description 228 characters long, both still below 255.
    for (int j = 0; j < i * 37; ++j) e.data.push_back(static_cast<uint8_t>(j * 31 + i));
    e.pmode = static_cast<uint8_t>(i * 13);
    e.desc = std::string(static_cast<std::size_t>(i * 12), static_cast<char>('a' + i));
    entries.push_back(e);
  }
  // Name, pmode and description each at their upper limit of 255.
  entries.push_back({std::string(255, 'z'), bytesof("last"), 255, std::string(255, 'q')});

  TempDir tmp;
  const std::string arc = tmp.file("round.dat");
  writearchive(arc, entries);
  EXPECT_EQ(readbytes(arc), buildarchive(entries));
  // findentry searches the archive set here, so this has to come before the loop.
  assignarc(arc);
  for (const ArchiveEntryData& e : entries) {
    SCOPED_TRACE(e.name);
    const ArcEntry got = findentry(e.name);
    EXPECT_EQ(got.pmode, e.pmode);
    EXPECT_EQ(got.psize, static_cast<int32_t>(e.data.size()));
    EXPECT_EQ(got.orgsize, static_cast<int32_t>(e.data.size()));
    EXPECT_EQ(got.desc, e.desc);
    EXPECT_EQ(readentry(arc, got), e.data);
  }
  const std::vector<ArcDirEntry> dir = readdirectory(arc);
  ASSERT_EQ(dir.size(), entries.size());
  for (std::size_t i = 0; i < dir.size(); ++i) EXPECT_EQ(dir[i].name, entries[i].name);
}

TEST(ArchiveWriterTest, WritesAtomically) {
  TempDir tmp;
  const std::string arc = tmp.file("a.dat");
  testing::writebytes(arc, bytesof("old contents"));
  writearchive(arc, {{"x", bytesof("new"), 0, ""}});
  EXPECT_EQ(readbytes(arc), buildarchive({{"x", bytesof("new"), 0, ""}}));
  // Only the archive is left: no temporary file beside it.
  const auto files = std::distance(std::filesystem::directory_iterator(tmp.path()),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(files, 1);

  // A failed write throws, leaves the old file as it was and removes its temporary file.
  EXPECT_THROW(writearchive(tmp.file("nodir/a.dat"), {}), std::runtime_error);
  // A file cannot be renamed over a directory that has something in it, so this write fails only
  // at its last step, when the temporary file already exists.
  std::filesystem::create_directories(tmp.path() / "busy.dat" / "inside");
  EXPECT_THROW(writearchive(tmp.file("busy.dat"), {}), std::runtime_error);  // rename fails
  // The two are a.dat and busy.dat; the iterator does not descend into "inside".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                          std::filesystem::directory_iterator()),
            2);
  // An entry that cannot be stored gives invalid_argument, not the runtime_error of a failed
  // write, and the archive on disk keeps its contents.
  EXPECT_THROW(writearchive(arc, {{std::string(300, 'x'), {}, 0, ""}}), std::invalid_argument);
  EXPECT_EQ(readbytes(arc), buildarchive({{"x", bytesof("new"), 0, ""}}));
}

}  // namespace
}  // namespace sf
