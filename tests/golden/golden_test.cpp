// Golden runs: each stage alone, headless, hashed refresh by refresh and compared with the
// stored hashes in tests/golden/<stage>.hashes. A difference reports the first refresh that
// differs. To record new hashes on purpose: STARFOLD_UPDATE_GOLDEN=1 ctest -R Golden
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/main_sequence.h"
#include "hosts/picture/refresh_hash.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

// Runs a stage alone on the build's data set; `escape_s` > 0 presses Escape then (the end
// scroller runs until a key).
std::vector<uint64_t> runStage(const std::string& name, double escape_s = 0) {
  machine::dataFileOverride() = STARFOLD_DATA;
  testing::VirtualMachine vm;
  vm.host.keys = testing::NoSoundThen();
  if (escape_s > 0) vm.host.keys.push_back({static_cast<int64_t>(escape_s * 1e9), 0x01});
  std::vector<uint64_t> hashes;
  vm.host.on_refresh = [&](const machine::Refresh& r) {
    hashes.push_back(picture::hashRefresh(r));
  };
  try {
    RunStage(name);
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code(), 0);
  }
  machine::dataFileOverride().clear();
  return hashes;
}

std::string goldenPath(const std::string& name) {
  return std::string(STARFOLD_SOURCE_DIR) + "/tests/golden/" + name + ".hashes";
}

void checkGolden(const std::string& name, double escape_s = 0) {
  const std::vector<uint64_t> got = runStage(name, escape_s);
  ASSERT_FALSE(got.empty());
  const char* update = std::getenv("STARFOLD_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(goldenPath(name));
    for (uint64_t h : got) out << std::hex << h << "\n";
    GTEST_SKIP() << "recorded " << got.size() << " refreshes for " << name;
  }
  std::ifstream in(goldenPath(name));
  ASSERT_TRUE(in) << "no golden hashes at " << goldenPath(name);
  std::vector<uint64_t> want;
  std::string line;
  while (std::getline(in, line)) want.push_back(std::stoull(line, nullptr, 16));
  for (size_t i = 0; i < got.size() && i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << name << ": refresh " << i << " differs from the golden run";
  EXPECT_EQ(got.size(), want.size()) << name << ": the run has another length";
}

// The same stage twice in one process gives the same stream.
TEST(GoldenTest, RunsAreDeterministic) { EXPECT_EQ(runStage("fire"), runStage("fire")); }

TEST(GoldenTest, Intro) { checkGolden("intro"); }
TEST(GoldenTest, Title) { checkGolden("title"); }
TEST(GoldenTest, Tunnel) { checkGolden("tunnel"); }
TEST(GoldenTest, Torus) { checkGolden("torus"); }
TEST(GoldenTest, Voxel) { checkGolden("voxel"); }
TEST(GoldenTest, Fire) { checkGolden("fire"); }
TEST(GoldenTest, Drop) { checkGolden("drop"); }
TEST(GoldenTest, Plasma) { checkGolden("plasma"); }
TEST(GoldenTest, Skull) { checkGolden("skull"); }
TEST(GoldenTest, Outtro) { checkGolden("outtro", 30.0); }

}  // namespace
}  // namespace sf
