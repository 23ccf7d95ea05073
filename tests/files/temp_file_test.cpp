// Files written whole through unique temporaries: writers of one name never share a temporary,
// and names at the file system's limit still work.
#include "files/temp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace sf::files {
namespace {

namespace fs = std::filesystem;

// Follows symbolic links, and gives an empty string for a file that can't be opened, so a missing
// file shows up as a text mismatch.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts names that begin with a dot too, so a temporary left behind raises the count.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(TempFileTest, NamesStayWithinNameMaxBesideTheirFinalName) {
  // The dot in front and the 28-byte ending make 229 bytes of a 200-byte name, but would make 284
  // of a 255-byte one, so there the middle has to be cut.
  for (size_t length : {1u, 40u, 200u, 255u}) {
    const std::string name(length, 'n');
    const std::string temp = TempNameBeside("dir/" + name, "0123456789ab", "sound-part.wav");
    ASSERT_EQ(temp.rfind("dir/.n", 0), 0u) << temp;
    // The 4 is the length of "dir/": the limit holds for the last path component, not the whole
    // path.
    EXPECT_LE(temp.size() - 4, kMaxNameBytes) << length;
    EXPECT_TRUE(temp.ends_with(".0123456789ab.sound-part.wav")) << temp;
    if (length < 200) {
      EXPECT_EQ(temp, "dir/." + name + ".0123456789ab.sound-part.wav");
    }
  }
}

TEST(TempFileTest, TheLongestNameIsWrittenWholeAndNothingIsLeftBeside) {
  sf::testing::TempDir dir("starfold-files");
  const fs::path target = dir.path() / std::string(255, 'x');
  const std::string text = "all of it";
  ASSERT_EQ(
      WriteFileAtomic(target.string(), reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      0);
  EXPECT_EQ(readText(target), text);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(TempFileTest, WritersOfOneNameEachLeaveAWholeFileAndTheLastRenameWins) {
  sf::testing::TempDir dir("starfold-files");
  const fs::path target = dir.path() / "shared.conf";
  std::vector<std::string> texts;
  // Each text has its own letter and its own length, 100000 to 100007, so a mixed or cut file
  // equals none of them. The vector is complete before the threads take references into it.
  for (int i = 0; i < 8; ++i) texts.push_back(std::string(100000 + i, static_cast<char>('a' + i)));
  std::vector<std::thread> writers;
  for (const std::string& text : texts)
    writers.emplace_back([&target, &text] {
      for (int round = 0; round < 10; ++round)
        EXPECT_EQ(WriteFileAtomic(target.string(), reinterpret_cast<const uint8_t*>(text.data()),
                                  text.size()),
                  0);
    });
  for (std::thread& t : writers) t.join();
  const std::string got = readText(target);
  // Which writer renames last is up to the scheduler, so any one of the eight texts will do, as
  // long as it is whole.
  EXPECT_NE(std::find(texts.begin(), texts.end(), got), texts.end()) << got.size();
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(TempFileTest, AnUnnamedFileTakesItsNameWholeOverAFileOrALinkAndLeavesNothingBeside) {
  sf::testing::TempDir dir("starfold-files");
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  const fs::path fresh = dir.path() / "fresh", old = dir.path() / "old", link = dir.path() / "link";
  std::ofstream(old) << "the old file";
  fs::create_symlink(victim, link);
  for (const fs::path& target : {fresh, old, link}) {
    // Counted anew on each pass, since naming "fresh" adds an entry: 3 before it, 4 from then on.
    const size_t before = entries(dir.path());
    const int fd = CreateUnnamedBeside(target.string());
    if (fd < 0) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string text = "new: " + target.filename().string();
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(entries(dir.path()), before) << "an unnamed file is seen before it is named";
    // Committing leaves the descriptor open; closing it stays with the caller, also after a failed
    // commit.
    ASSERT_EQ(CommitUnnamed(fd, target.string(), "part"), 0) << target;
    ASSERT_EQ(::close(fd), 0);
    // Reading goes through a link, so the text alone would not tell a replaced link from a victim
    // written through it.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readText(target), text);
  }
  EXPECT_EQ(readText(victim), "precious");
  EXPECT_EQ(entries(dir.path()), 4u);  // the victim and the three names, no temporaries
  // An unnamed file that is never named vanishes with its descriptor.
  const int fd = CreateUnnamedBeside((dir.path() / "never").string());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(entries(dir.path()), 4u);
  // One whose folder went away is not named, and says why.
  const fs::path gone = dir.path() / "gone";
  fs::create_directory(gone);
  const int orphan = CreateUnnamedBeside((gone / "frame").string());
  ASSERT_GE(orphan, 0);
  // Removes only an empty folder, which this one is, because the open unnamed file has no entry in
  // it.
  fs::remove(gone);
  // The error comes back as the errno value itself, not as -1.
  EXPECT_EQ(CommitUnnamed(orphan, (gone / "frame").string(), "part"), ENOENT);
  ASSERT_EQ(::close(orphan), 0);
  EXPECT_EQ(entries(dir.path()), 4u);
}

}  // namespace
}  // namespace sf::files
