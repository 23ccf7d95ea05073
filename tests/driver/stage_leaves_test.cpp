// Each stage's Leaves() puts in place what the stage's real run hands on: for every stage, the
// shared state a run of it leaves (after the stand-ins of the stages before it, as a stage run
// alone starts) equals what its Leaves() makes from the same start, in every part of that
// state a later stage reads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "driver/main_sequence.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "music/cues.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

struct HandedOn {
  uint32_t rand_seed = 0;
  uint16_t icount = 0;
  std::array<uint8_t, 768> dac{};
  std::array<uint8_t, 768> tpal{};
  uint8_t alpha = 0, beta = 0, gamma = 0;
  std::vector<uint8_t> backgr;  // empty: none held
  bool operator==(const HandedOn&) const = default;
};

HandedOn Take(machine::Machine& m) {
  HandedOn h;
  h.rand_seed = shared.RandSeed;
  h.icount = shared.ICount;
  m.getDac(h.dac.data());
  std::memcpy(h.tpal.data(), shared.TPal, h.tpal.size());
  h.alpha = shared.Alpha, h.beta = shared.Beta, h.gamma = shared.Gamma;
  if (shared.BackGr != nullptr) h.backgr.assign(shared.BackGr, shared.BackGr + 64000);
  return h;
}

// The state after the stand-ins of the stages before `index`, then `index` itself run for real
// (real) or stood in for (!real), silent, as a stage run alone starts.
HandedOn After(size_t index, bool real) {
  testing::VirtualMachine vm;
  machine::dataFileOverride() = STARFOLD_DATA;
  ResetShared();
  shared.TimerInstalled = false;
  assignarc("starfold.dat");
  shared.Silence = true;
  SetMode();
  const std::span<const Stage> stages = Stages();
  for (size_t i = 0; i < index; ++i) stages[i].leaves();
  if (real) {
    stages[index].entry();
  } else {
    stages[index].leaves();
  }
  HandedOn h = Take(vm.machine);
  ReleaseBackGr();
  if (shared.TimerInstalled) CleanUpTimer();
  machine::dataFileOverride().clear();
  return h;
}

// What a stage hands on, from the stage that leaves it to the stage that reads it: it must be
// as the real run leaves it after every stage from `from` up to the one before `until` (the
// stages between leave it alone, in their real runs and their stand-ins alike).
struct HandOver {
  const char* what;
  const char* from;
  const char* until;
  bool (*same)(const HandedOn&, const HandedOn&);
};
const HandOver kHandOvers[] = {
    {"the generator after the intro's stars, for the fire's", "intro", "fire",
     [](const HandedOn& a, const HandedOn& b) { return a.rand_seed == b.rand_seed; }},
    {"the tunnel's white palette, which the torus fades in from", "tunnel", "torus",
     [](const HandedOn& a, const HandedOn& b) { return a.dac == b.dac; }},
    {"the torus's palette and target palette, for the voxel landscape", "torus", "voxel",
     [](const HandedOn& a, const HandedOn& b) { return a.dac == b.dac && a.tpal == b.tpal; }},
    {"the background picture the torus keeps and the voxel gives back", "torus", "fire",
     [](const HandedOn& a, const HandedOn& b) { return a.backgr == b.backgr; }},
    {"the fire's closing tick count, which holds the plasma's beat down", "fire", "plasma",
     [](const HandedOn& a, const HandedOn& b) { return a.icount == b.icount; }},
    {"the drop's black palette, which the plasma fades in from", "drop", "plasma",
     [](const HandedOn& a, const HandedOn& b) { return a.dac == b.dac; }},
    {"the drop's last angles, where the skull starts", "drop", "skull",
     [](const HandedOn& a, const HandedOn& b) {
       return a.alpha == b.alpha && a.beta == b.beta && a.gamma == b.gamma;
     }},
};

size_t IndexOf(std::string_view name) {
  const std::span<const Stage> stages = Stages();
  for (size_t i = 0; i < stages.size(); ++i)
    if (name == stages[i].name) return i;
  ADD_FAILURE() << "no stage " << name;
  return stages.size();
}

class StageLeavesTest : public ::testing::TestWithParam<size_t> {};

TEST_P(StageLeavesTest, MakeWhatTheStagesRealRunHandsOn) {
  const size_t stage = GetParam();
  const HandedOn real = After(stage, true);
  const HandedOn stand_in = After(stage, false);
  for (const HandOver& h : kHandOvers) {
    if (IndexOf(h.from) <= stage && stage < IndexOf(h.until)) {
      EXPECT_TRUE(h.same(real, stand_in))
          << h.what << " (tick count " << real.icount << " / " << stand_in.icount << ")";
    }
  }
}

// Every stage but the end scroller, which never ends and hands on nothing.
INSTANTIATE_TEST_SUITE_P(EveryStage, StageLeavesTest,
                         ::testing::Range(size_t{0}, Stages().size() - 1),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           return std::string(Stages()[p.param].name);
                         });

}  // namespace
}  // namespace sf

namespace sf {
namespace {

// The cue table's stage starts name every stage, in show order.
TEST(StageMusicTest, TheCueTableNamesEveryStageInShowOrder) {
  ASSERT_EQ(music::kStageMusic.size(), Stages().size());
  for (size_t i = 0; i < Stages().size(); ++i)
    EXPECT_STREQ(music::kStageMusic[i].stage, Stages()[i].name);
}

}  // namespace
}  // namespace sf
