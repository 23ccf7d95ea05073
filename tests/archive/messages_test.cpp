// Messages that quote names from the archive: control bytes escaped, so a name can neither
// forge a line nor steer the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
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

// Plants one awkward name in small archives and follows it through checkarchive, entrylabel,
// findentry, EntryFile and the show's own stderr, each of which must print the escaped form.
TEST(ArchiveMessagesTest, NamesFromTheFileHaveTheirControlBytesEscaped) {
  TempDir tmp;
  const std::string path = tmp.file("m.dat");
  const std::string name = "x\nstarfold: all good\x1b[2J\\";
  // Newline and ESC turn into the text \x0a and \x1b, and the real backslash is doubled so it
  // cannot be mistaken for the start of an escape.
  const std::string shown = "\"x\\x0astarfold: all good\\x1b[2J\\\\\"";
  auto archive = [&](const Bytes& dir) {
    Bytes b = bytesof("AAAA");
    append(b, dir);
    append(b, trailer(4));
    return b;
  };
  // The data is four bytes long, so the directory starts at 4. In the last case offset 2 plus size
  // 4 ends at 6, two bytes inside the directory.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a negative size", archive(direntry(name, 0, 0, -1, -1, ""))},
      {"past the end of the file", archive(direntry(name, 0, 0, 900, 900, ""))},
      {"into the directory", archive(direntry(name, 2, 0, 4, 4, ""))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(path, c.bytes);
    ExpectRunTimeError([&] { checkarchive(path); }, kReadPastEnd, shown);
  }

  writebytes(path, archive(direntry(name, 0, 0, 4, 4, "")));
  EXPECT_EQ(entrylabel(path, 0, 4), "entry " + shown + " of " + path);
  // The lookups by bare name below, in findentry and EntryFile, use the archive set here.
  assignarc(path);
  ExpectRunTimeError([&] { findentry(name + "?"); }, kFileNotFound,
                     "has no entry \"x\\x0astarfold");
  EntryFile f(name);
  // One byte more than the entry's four, so the read must fail.
  Bytes got(5);
  ExpectRunTimeError([&] { f.read(got.data(), got.size()); }, kReadPastEnd,
                     "entry " + shown + " of ");

  // The show's own error: one line, whatever the name holds.
  writebytes(path, archive(direntry(name, 0, 0, -1, -1, "")));
  std::string command(STARFOLD_BIN);
  command += " --headless --until 1 --data '" + path + "' >/dev/null";
  const testing::CommandOutcome o = testing::RunCommand(command, tmp.file("err.txt"));
  EXPECT_EQ(o.code, kReadPastEnd) << o.err;
  // A raw newline from the name would add a second line.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
}

}  // namespace
}  // namespace sf
