// The whole show from the outside: the built program, headless, silent and with each sound
// device, from the setup screen to a scripted Escape in the end scroller. The trace lists
// every stage in show order, the music reaches the orders the stages wait for, and the
// program ends with "Break!" and exit code 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ShowRun {
  int code = -1;
  std::string out;
  std::vector<std::string> events;  // the trace's events, without index and time
};

ShowRun runShow(const std::string& sound) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("full_show_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path trace =
      dir / ("show_" + (sound.empty() ? std::string("silent") : sound) + ".trace");
  const fs::path out = dir / "out.txt";
  std::string cmd = std::string("'") + STARFOLD_BIN + "' --headless --data '" + STARFOLD_DATA +
                    "' --keys esc@240 --trace '" + trace.string() + "'";
  if (!sound.empty()) cmd += " --sound " + sound;
  cmd += " </dev/null >'" + out.string() + "' 2>&1";
  ShowRun r;
  const int status = std::system(cmd.c_str());
  if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  std::ifstream o(out);
  std::stringstream ss;
  ss << o.rdbuf();
  r.out = ss.str();
  std::ifstream t(trace);
  for (std::string line; std::getline(t, line);) {
    std::istringstream fields(line);
    std::string index, time, rest;
    fields >> index >> time;
    std::getline(fields >> std::ws, rest);
    r.events.push_back(rest);
  }
  return r;
}

std::vector<std::string> stageEvents(const ShowRun& r) {
  std::vector<std::string> stages;
  for (const std::string& e : r.events)
    if (e.rfind("stage ", 0) == 0) stages.push_back(e);
  return stages;
}

size_t indexOf(const ShowRun& r, const std::string& event) {
  for (size_t i = 0; i < r.events.size(); ++i)
    if (r.events[i] == event) return i;
  return r.events.size();
}

TEST(FullShowTest, EveryStageInOrderSilentAndWithEachDevice) {
  std::vector<std::string> expected;
  for (const char* s :
       {"setup", "intro", "title", "tunnel", "torus", "voxel", "fire", "drop", "plasma", "skull"}) {
    expected.push_back(std::string("stage ") + s + " begin");
    expected.push_back(std::string("stage ") + s + " end");
  }
  expected.push_back("stage outtro begin");

  for (const std::string sound : {"", "gus", "sb1x", "sb2x", "sbpro", "sb16", "pas"}) {
    SCOPED_TRACE(sound.empty() ? "silent" : sound);
    const ShowRun r = runShow(sound);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Break!"), std::string::npos) << r.out;
    EXPECT_EQ(stageEvents(r), expected);
    EXPECT_EQ(r.events.back(), "exit 0");
    if (sound.empty()) {
      EXPECT_EQ(indexOf(r, "music 1 0"), r.events.size());  // no music at all
      continue;
    }
    // The stages wait for the music: the intro starts at order 1, the tunnel's beats come
    // with order 6, the greetings with order 21.
    EXPECT_LT(indexOf(r, "stage intro begin"), indexOf(r, "music 1 0"));
    EXPECT_LT(indexOf(r, "music 4 0"), indexOf(r, "stage title end"));
    EXPECT_LT(indexOf(r, "music 6 0"), indexOf(r, "stage tunnel end"));
    EXPECT_LT(indexOf(r, "music 21 0"), indexOf(r, "music 22 0"));
    EXPECT_LT(indexOf(r, "music 22 0"), indexOf(r, "stage plasma end"));
    EXPECT_LT(indexOf(r, "stage plasma end"), indexOf(r, "music 23 0"));
  }
}

}  // namespace
