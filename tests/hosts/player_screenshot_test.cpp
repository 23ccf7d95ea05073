// The screenshot folder, made and checked before the window opens. Needs no display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/player/screenshot.h"
#include "support/temp_dir.h"

namespace sf::player {
namespace {

namespace fs = std::filesystem;

// Takes PrepareScreenshotFolder through folders it accepts and paths it refuses, all but the empty
// path inside one temporary directory. An empty answer means the folder can be used; other text is
// the reason it cannot.
TEST(PlayerScreenshotFolderTest, IsMadeWhenMissingAndRefusedWhenItCannotTakeFiles) {
  const testing::TempDir dir("player-shots");
  const std::string nested = dir.file("a/b/shots");
  EXPECT_EQ(PrepareScreenshotFolder(nested), "");
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(PrepareScreenshotFolder(nested), "") << "an existing folder";
  EXPECT_EQ(PrepareScreenshotFolder(""), "") << "the current directory";

  const std::string file = dir.file("plain");
  std::ofstream(file) << "x";
  EXPECT_EQ(PrepareScreenshotFolder(file), "--screenshots: '" + file + "' is not a folder");
  // Nothing can be created beneath a plain file, whoever runs the test.
  EXPECT_NE(PrepareScreenshotFolder(file + "/below").find("cannot create it"), std::string::npos);

  if (geteuid() != 0) {  // root writes anywhere
    const std::string locked = dir.file("locked");
    fs::create_directory(locked);
    // Read and search without write: the folder exists, yet takes no new file.
    chmod(locked.c_str(), 0500);
    EXPECT_NE(PrepareScreenshotFolder(locked).find("cannot write into it"), std::string::npos);
    // Makes the folder writable again before dir goes out of scope.
    chmod(locked.c_str(), 0700);
  }
}

}  // namespace
}  // namespace sf::player
