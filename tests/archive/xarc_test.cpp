// The xarc tool, run as a program: pack, list, extract, replace, refused entry names and
// its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"

namespace sf {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesof;
using testing::readbytes;
using testing::TempDir;
using testing::writebytes;

// Makes an argument survive the shell that run() goes through. Inside single quotes only the quote
// itself is special, so each one closes the string, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b'. An empty string becomes '' and still counts as an argument, which the test
// with an empty entry name relies on.
std::string shellquote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

struct Result {
  // Stays -1 when the command did not exit normally, a value that no test expects.
  int code = -1;
  std::string out, err;
};

// Gives each test its own temporary directory. A test puts files there, either directly, through
// writearchive or with xarc pack, calls run() with names relative to that directory, and then
// checks the exit code, both output streams and the files left behind.
class XarcTest : public ::testing::Test {
 protected:
  // Runs xarc with these arguments in the test's directory, its stdout into `out` (default: a
  // file read back as Result::out).
  Result run(const std::vector<std::string>& args, const std::string& out = "") {
    std::string cmd = "cd ";
    cmd += shellquote(tmp_.path().string());
    // With && a failed cd stops the command, so xarc does not run in some other directory.
    cmd += " && ";
    cmd += shellquote(XARC_BIN);
    for (const std::string& a : args) {
      cmd += ' ';
      cmd += shellquote(a);
    }
    cmd += " >";
    cmd += shellquote(out.empty() ? tmp_.file(".out") : out);
    cmd += " 2>";
    cmd += shellquote(tmp_.file(".err"));
    const int status = std::system(cmd.c_str());
    Result r;
    // std::system returns a wait status, not the exit code; the code can be taken from it only
    // after a normal exit.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (out.empty()) r.out = text(".out");
    r.err = text(".err");
    // Both capture files lie in the directory under test, so they go before the test looks at what
    // xarc left there. When the output went elsewhere there is no .out, and removing a missing
    // file is not an error.
    fs::remove(tmp_.file(".out"));
    fs::remove(tmp_.file(".err"));
    return r;
  }

  std::string text(const std::string& name) {
    const Bytes b = readbytes(tmp_.file(name));
    return std::string(b.begin(), b.end());
  }

  // The files of a directory, by name.
  std::vector<std::string> listdir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path() / dir))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A failure: exit code, and exactly one line "xarc: ..." on stderr.
  void expectfailure(const Result& r, int code, const std::string& mention) {
    EXPECT_EQ(r.code, code) << r.err;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.err.rfind("xarc: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(mention), std::string::npos) << r.err;
  }

  TempDir tmp_;
};

TEST_F(XarcTest, PackListExtractRoundTrip) {
  Bytes big;
  // 768 bytes, each byte value three times, so zeros and newlines must come through unchanged too.
  for (int i = 0; i < 3 * 256; ++i) big.push_back(static_cast<uint8_t>(i));
  fs::create_directories(tmp_.path() / "src");
  writebytes(tmp_.file("src/a.bin"), big);
  writebytes(tmp_.file("src/b.txt"), bytesof("hello"));
  writebytes(tmp_.file("src/empty.dat"), {});

  Result r = run({"pack", "x.dat", "src/b.txt", "src/a.bin", "src/empty.dat"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  r = run({"list", "x.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Pack drops the directory part of a path and keeps the order of its arguments. Offsets add up
  // the sizes before them: 5 for "hello", then 5 + 768 = 773, where the empty file sits.
  EXPECT_EQ(r.out,
            "b.txt\t0\t5\t0\t\n"
            "a.bin\t5\t768\t0\t\n"
            "empty.dat\t773\t0\t0\t\n");

  // The show's lookup reads what the tool packed.
  assignarc(tmp_.file("x.dat"));
  EXPECT_EQ(fileoffs("a.bin"), 5);

  // Nothing has made "out" yet; extract has to create it.
  r = run({"extract", "x.dat", "-C", "out"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(listdir("out"), (std::vector<std::string>{"a.bin", "b.txt", "empty.dat"}));
  for (const char* name : {"a.bin", "b.txt", "empty.dat"})
    EXPECT_EQ(readbytes(tmp_.file(std::string("out/") + name)),
              readbytes(tmp_.file(std::string("src/") + name)))
        << name;

  r = run({"extract", "x.dat", "b.txt"});  // into the current directory
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readbytes(tmp_.file("b.txt")), bytesof("hello"));
  // Only the named entry may appear here, so a.bin must exist in src and out alone.
  EXPECT_FALSE(fs::exists(tmp_.path() / "a.bin"));
}

TEST_F(XarcTest, ReplaceKeepsOrderPmodeAndDescription) {
  const std::string arc = tmp_.file("x.dat");
  // Distinct pmodes and descriptions, so a mix-up between entries would show.
  writearchive(arc, {{"one", bytesof("111"), 5, "keep me"},
                     {"two", bytesof("22"), 6, "and me"},
                     {"three", bytesof("3"), 7, ""}});
  writebytes(tmp_.file("new.bin"), bytesof("a longer two"));

  Result r = run({"replace", "x.dat", "two", "new.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<ArcDirEntry> dir = readdirectory(arc);
  ASSERT_EQ(dir.size(), 3u);
  const char* names[] = {"one", "two", "three"};
  const uint8_t pmodes[] = {5, 6, 7};
  const char* descs[] = {"keep me", "and me", ""};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dir[i].name, names[i]);
    EXPECT_EQ(dir[i].info.pmode, pmodes[i]);
    EXPECT_EQ(dir[i].info.desc, descs[i]);
  }
  // The third entry moves back: "111" takes 3 bytes and the new second entry 12, so it now starts
  // at 15 instead of 5.
  EXPECT_EQ(dir[2].info.offs, 3 + 12);

  r = run({"extract", "x.dat", "-C", "out"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readbytes(tmp_.file("out/one")), bytesof("111"));
  EXPECT_EQ(readbytes(tmp_.file("out/two")), bytesof("a longer two"));
  EXPECT_EQ(readbytes(tmp_.file("out/three")), bytesof("3"));

  // A name that is not there changes nothing.
  const Bytes before = readbytes(arc);
  expectfailure(run({"replace", "x.dat", "four", "new.bin"}), 1, "has no entry \"four\"");
  EXPECT_EQ(readbytes(arc), before);
}

TEST_F(XarcTest, ExtractRefusesNamesThatLeaveTheDirectory) {
  const char* unsafe[] = {"../evil", "a/b", "/abs", "..", ".", "", "a\\b"};
  for (const char* name : unsafe) {
    SCOPED_TRACE(name);
    // The harmless entry comes first, so an extract that checked names while writing would leave
    // ok.txt behind.
    writearchive(tmp_.file("bad.dat"),
                 {{"ok.txt", bytesof("fine"), 0, ""}, {name, bytesof("evil"), 0, ""}});
    // Made beforehand because listdir needs a directory to read even when extract refuses to do
    // anything.
    fs::create_directories(tmp_.path() / "out");
    expectfailure(run({"extract", "bad.dat", "-C", "out"}), 1, "refusing");
    EXPECT_TRUE(listdir("out").empty());  // nothing written, not even the safe entry
    // Asking for the entry by name must not get round the check. The "--" keeps the name from
    // being read as an option.
    expectfailure(run({"extract", "bad.dat", "-C", "out", "--", name}), 1, "refusing");
    EXPECT_TRUE(listdir("out").empty());
  }
  // Where "../evil" would land when extracted into "out".
  EXPECT_FALSE(fs::exists(tmp_.path() / "evil"));
}

TEST_F(XarcTest, ExtractNeverWritesOverTheArchive) {
  // The archive holds an entry of its own name, and one of the name of a hard link to it.
  fs::create_directories(tmp_.path() / "src");
  fs::create_directories(tmp_.path() / "sub");
  writebytes(tmp_.file("src/self.dat"), bytesof("entry bytes"));
  writebytes(tmp_.file("src/link.dat"), bytesof("more bytes"));
  writebytes(tmp_.file("src/ok.txt"), bytesof("fine"));
  ASSERT_EQ(run({"pack", "self.dat", "src/ok.txt", "src/self.dat", "src/link.dat"}).code, 0);
  // The link is the same file under another name, so comparing paths alone would not reveal that
  // sub/link.dat is the archive.
  fs::create_hard_link(tmp_.path() / "self.dat", tmp_.path() / "sub" / "link.dat");
  const Bytes archive = readbytes(tmp_.file("self.dat"));
  // In order: all entries, the one entry by name, the archive reached through a different spelling
  // of its path, and the entry that falls on the hard link. The third case needs "sub" to exist
  // for the path to resolve.
  const std::vector<std::string> cases[] = {
      {"extract", "self.dat"},
      {"extract", "self.dat", "self.dat"},
      {"extract", "sub/../self.dat", "-C", "."},
      {"extract", "self.dat", "-C", "sub", "link.dat"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[1] + " " + args.back());
    expectfailure(run(args), 1, "would overwrite the archive");
    EXPECT_EQ(readbytes(tmp_.file("self.dat")), archive);
    // ok.txt was packed first, so extracting entry by entry would have written it before reaching
    // self.dat.
    EXPECT_FALSE(fs::exists(tmp_.path() / "ok.txt"));  // nothing written before the refusal
  }
  // Elsewhere the same entries extract as ever.
  ASSERT_EQ(run({"extract", "self.dat", "-C", "out"}).code, 0);
  EXPECT_EQ(readbytes(tmp_.file("out/self.dat")), bytesof("entry bytes"));
}

TEST_F(XarcTest, OutputThatCannotBeWrittenFails) {
  writearchive(tmp_.file("x.dat"), {{"a", bytesof("1"), 0, ""}});
  // Writes to /dev/full fail as if the disk were full. Buffered output may not meet that error
  // until it is flushed, so xarc has to check then and not exit with 0.
  expectfailure(run({"list", "x.dat"}, "/dev/full"), 1, "cannot write the output");
  expectfailure(run({"--help"}, "/dev/full"), 1, "cannot write the output");
}

TEST_F(XarcTest, ExtractsTheLongestNamesPackAccepts) {
  // A name of 255 bytes, the most a file name may hold.
  for (const std::size_t length : {241u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    fs::create_directories(tmp_.path() / "src");
    writebytes(tmp_.file("src/" + name), bytesof("long"));
    ASSERT_EQ(run({"pack", "long.dat", "src/" + name}).code, 0);
    const Result r = run({"extract", "long.dat", "-C", "out"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readbytes(tmp_.file("out/" + name)), bytesof("long"));
    EXPECT_EQ(listdir("out"), std::vector<std::string>{name});  // no temporary left
    // Cleared so that the next length finds one name in "out" again.
    fs::remove_all(tmp_.path() / "out");
    fs::remove_all(tmp_.path() / "src");
  }
}

TEST_F(XarcTest, ListEscapesControlBytesAndExtractTakesTheFirstOfAName) {
  // Written through the library, which accepts control bytes and repeated names.
  writearchive(tmp_.file("x.dat"), {{"a\tb\nc", bytesof("1"), 0, "d\\e"},
                                    {"dup", bytesof("first"), 0, ""},
                                    {"dup", bytesof("second"), 0, ""}});
  Result r = run({"list", "x.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  // A raw tab would look like a column break and a raw newline like a new row. The second "dup"
  // starts at 1 + 5 = 6.
  EXPECT_EQ(r.out,
            "a\\x09b\\x0ac\t0\t1\t0\td\\\\e\n"
            "dup\t1\t5\t0\t\n"
            "dup\t6\t6\t0\t\n");

  // Also shows that -C may follow the entry name.
  r = run({"extract", "x.dat", "dup", "-C", "out"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readbytes(tmp_.file("out/dup")), bytesof("first"));
}

TEST_F(XarcTest, FailuresAndUsageErrors) {
  writebytes(tmp_.file("text.dat"), bytesof("no archive here"));
  writearchive(tmp_.file("x.dat"), {{"a", bytesof("1"), 0, ""}});
  fs::create_directories(tmp_.path() / "d1");
  fs::create_directories(tmp_.path() / "d2");
  writebytes(tmp_.file("d1/same"), bytesof("1"));
  writebytes(tmp_.file("d2/same"), bytesof("2"));

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string mention;
  };
  // Code 1 is for a command that was understood but failed, 2 for a wrong command line. The two
  // "same" files clash because pack stores only the last part of each path.
  const Case cases[] = {
      {{"list", "missing.dat"}, 1, "cannot open missing.dat"},
      {{"list", "text.dat"}, 1, "text.dat is not an Xarc10 archive"},
      {{"extract", "x.dat", "b"}, 1, "has no entry \"b\""},
      {{"pack", "y.dat", "missing.bin"}, 1, "cannot open missing.bin"},
      {{"pack", "y.dat", "d1/same", "d2/same"}, 1, "\"same\""},
      {{"replace", "x.dat", "a", "missing.bin"}, 1, "cannot open missing.bin"},
      {{}, 2, "no command"},
      {{"bogus"}, 2, "unknown command"},
      {{"list"}, 2, "list"},
      {{"list", "x.dat", "more"}, 2, "list"},
      {{"extract"}, 2, "extract"},
      {{"extract", "x.dat", "-C"}, 2, "-C"},
      {{"extract", "x.dat", "-q"}, 2, "unknown option"},
      {{"pack", "y.dat"}, 2, "pack"},
      {{"replace", "x.dat", "a"}, 2, "replace"},
  };
  for (const Case& c : cases) {
    // The argument count tells apart cases that share a command.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + std::to_string(c.args.size()));
    expectfailure(run(c.args), c.code, c.mention);
  }
  // None of the failed pack commands may leave an archive, not even a partial one.
  EXPECT_FALSE(fs::exists(tmp_.path() / "y.dat"));

  // Help that was asked for is a success: it goes to stdout and leaves stderr empty.
  const Result help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"list", "extract", "pack", "replace", "-C", "exit status"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace sf
