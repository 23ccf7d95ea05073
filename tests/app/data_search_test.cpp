// Where the program finds its data set without --data: the search order from the program's
// folder and XDG_DATA_DIRS, and the built program copied into install layouts (a prefix, a
// symlink to it, the XDG data folders, nothing at all) and run from an unrelated folder.
#include "app/data_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace sf::app {
namespace {

namespace fs = std::filesystem;

TEST(DataSearchTest, CandidatesInOrder) {
  const struct {
    DataPlaces places;
    std::vector<std::string> expected;
  } cases[] = {
      {{"/opt/sf/bin", "/x/share:relative::/x/share/:/y"},
       {"starfold.dat", "/opt/sf/bin/starfold.dat", "/opt/sf/share/starfold/starfold.dat",
        "/x/share/starfold/starfold.dat", "/y/starfold/starfold.dat"}},
      // No XDG_DATA_DIRS: the XDG default; a program in /usr/bin names /usr/share once.
      {{"/usr/bin", ""},
       {"starfold.dat", "/usr/bin/starfold.dat", "/usr/share/starfold/starfold.dat",
        "/usr/local/share/starfold/starfold.dat"}},
      {{"", ":"}, {"starfold.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.places.program_dir + " | " + c.places.xdg_data_dirs);
    EXPECT_EQ(DataCandidates(c.places), c.expected);
  }
}

TEST(DataSearchTest, FirstFileWinsAndTheErrorNamesEveryPlace) {
  testing::TempDir dir("starfold-search");
  const fs::path bin = dir.path() / "p" / "bin";
  fs::create_directories(bin);
  fs::create_directories(dir.path() / "p" / "share" / "starfold" / "starfold.dat");  // a folder
  const DataPlaces places{bin.string(), (dir.path() / "xdg").string()};
  DataSearch s = FindDataSet(places);
  EXPECT_EQ(s.path, "");
  const std::string message = DataSetMissingMessage(s);
  EXPECT_EQ(message.find('\n'), std::string::npos);
  for (const std::string& p : s.looked) EXPECT_NE(message.find(p), std::string::npos) << p;

  fs::create_directories(dir.path() / "xdg" / "starfold");
  std::ofstream(dir.path() / "xdg" / "starfold" / "starfold.dat") << "x";
  EXPECT_EQ(FindDataSet(places).path, (dir.path() / "xdg" / "starfold" / "starfold.dat").string());
  std::ofstream(bin / "starfold.dat") << "x";
  EXPECT_EQ(FindDataSet(places).path, (bin / "starfold.dat").string());
}

// The built program and the data set laid out as an installation would lay them out, run from
// an unrelated folder (`work`) without --data.
TEST(DataSearchTest, InstalledProgramFindsItsDataSet) {
  testing::TempDir dir("starfold-installed");
  const fs::path root = dir.path();
  const fs::path prefix = root / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "starfold");
  fs::copy_file(STARFOLD_BIN, prefix / "bin" / "starfold");
  fs::copy_file(STARFOLD_DATA, prefix / "share" / "starfold" / "starfold.dat");
  fs::create_directories(root / "links");
  fs::create_symlink(prefix / "bin" / "starfold", root / "links" / "starfold");
  fs::create_directories(root / "bare");
  fs::copy_file(STARFOLD_BIN, root / "bare" / "starfold");
  fs::create_directories(root / "xdg" / "starfold");
  fs::copy_file(STARFOLD_DATA, root / "xdg" / "starfold" / "starfold.dat");
  fs::create_directories(root / "work");
  fs::create_directories(root / "junk");
  std::ofstream(root / "junk" / "starfold.dat") << "not an archive";

  const std::string empty_xdg = (root / "nothing").string();
  const struct {
    const char* what;
    fs::path program;
    fs::path cwd;
    std::string xdg;
    int code;
    std::string err;  // a part of stderr; empty: stderr empty
  } cases[] = {
      {"the prefix's share folder", prefix / "bin" / "starfold", root / "work", empty_xdg, 0, ""},
      {"through a symlink to the program", root / "links" / "starfold", root / "work", empty_xdg, 0,
       ""},
      {"an XDG data folder", root / "bare" / "starfold", root / "work",
       empty_xdg + ":" + (root / "xdg").string(), 0, ""},
      // The current folder's file comes first, even a bad one.
      {"the current folder first", prefix / "bin" / "starfold", root / "junk", empty_xdg, 2,
       "starfold.dat"},
      {"nowhere", root / "bare" / "starfold", root / "work", empty_xdg, 2,
       "starfold: no data set: starfold.dat is in none of ./starfold.dat, " +
           (root / "bare" / "starfold.dat").string() + ", " +
           (root / "share" / "starfold" / "starfold.dat").string() + ", " + empty_xdg +
           "/starfold/starfold.dat (--data names one)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::CommandOutcome o = testing::RunCommand(
        "cd '" + c.cwd.string() + "' && XDG_DATA_DIRS='" + c.xdg + "' timeout -s KILL 60 '" +
            c.program.string() + "' --headless --until 1 >/dev/null",
        dir.file("stderr"));
    EXPECT_EQ(o.code, c.code) << o.err;
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "");
    } else if (c.err.back() == '\n') {
      EXPECT_EQ(o.err, c.err);
    } else {
      EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
  }
}

}  // namespace
}  // namespace sf::app
