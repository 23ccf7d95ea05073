// No host knows the show's stages by name: which stage ends a run or is the setup screen is
// handed in by the app from the stage table, so a renamed or added stage needs no host change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/main_sequence.h"

namespace sf {
namespace {

namespace fs = std::filesystem;

TEST(HostSourcesTest, NameNoStage) {
  std::vector<std::string> names = StageNames();
  names.emplace_back(kSetupStageName);
  int files = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(STARFOLD_SOURCE_DIR) / "src" / "hosts")) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& name : names)
      EXPECT_EQ(text.str().find('"' + name + '"'), std::string::npos)
          << entry.path().string() << " names the stage " << name;
  }
  EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace sf
