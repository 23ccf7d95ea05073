// A run put back to a checkpoint taken at a stage's begin, or at a resume point inside a stage,
// goes on exactly as the run it was taken from: for every stage of the show and the first
// point of each phase of a stage with resume points (and more every few seconds), silent and
// with a sound device, the refreshes after the resumed moment are the continuous run's, picture
// and palette, and with sound its music lines and samples too; and so are the shared record's
// and the object frame's copies.
#include "driver/checkpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/main_sequence.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"
#include "scenes/drop.h"
#include "scenes/object_frame.h"
#include "scenes/skull.h"
#include "scenes/torus.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

uint64_t Hash(const machine::Refresh& r) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  add(r.dac, machine::kDacSize);
  add(r.vram, machine::kPageSize);
  return h;
}

struct Taken {
  std::unique_ptr<const ShowCheckpoint> show;
  int64_t time_ns = 0;
  size_t next_key = 0;
};

// The sound as a file takes it: every sample in order.
class SampleSink : public machine::AudioSink {
 public:
  bool open(const machine::AudioFormat& f, std::string&) override {
    channels = static_cast<size_t>(f.channels);
    return true;
  }
  void write(const int16_t* s, size_t frames) override {
    samples.insert(samples.end(), s, s + frames * channels);
  }
  bool writesInTime() const override { return false; }
  void close() override {}
  size_t channels = 2;
  std::vector<int16_t> samples;
};

// Virtual time up to a limit (the run ends there), every refresh hashed, and with `take` a
// checkpoint at every stage begin and at the first resume point of each phase of the torus,
// the drop and the skull and then every kInsideEveryNs; with `device` (a row of the setup screen's
// sound menu) the sound goes to a sink.
class CheckpointHost : public testing::VirtualHost {
 public:
  CheckpointHost(int64_t until_ns, bool take, int16_t device = kNoSoundRow)
      : until_ns_(until_ns), take_(take) {
    keys = SetupKeys({device, 0, 0, 0}, kSetupKeysStartNs, kSetupKeysStepNs);
    if (device != kNoSoundRow) sink = std::make_unique<SampleSink>();
    on_refresh = [this](const machine::Refresh& r) { hashes[r.index] = Hash(r); };
  }
  machine::AudioSink* audio() override { return sink.get(); }
  void sleepUntil(int64_t t) override {
    if (t >= until_ns_) {
      now_ = until_ns_;
      throw ProgramExit(0);
    }
    VirtualHost::sleepUntil(t);
  }
  void trace(uint32_t index, int64_t time_ns, std::string_view event) override {
    VirtualHost::trace(index, time_ns, event);
    const std::string_view begin = " begin";
    if (!take_ || event.rfind("stage ", 0) != 0 || !event.ends_with(begin)) return;
    const std::string_view stage = event.substr(6, event.size() - 6 - begin.size());
    if (auto c = TakeCheckpoint(stage)) taken.push_back({std::move(c), time_ns, next_key});
  }
  void resumable(int64_t time_ns, std::string_view stage) override {
    // The phase is in the stage's state, which the point keeps.
    const uint8_t in_stage = stage == "torus"  ? torus::state.phase
                             : stage == "drop" ? drop::state.phase
                                               : skull::state.phase;
    const std::string phase = std::string(stage) + char('0' + in_stage);
    if (!take_ || (phase == phase_ && time_ns < inside_at_ + kInsideEveryNs)) return;
    auto c = TakeCheckpoint(stage, true);
    ASSERT_NE(c, nullptr) << stage;
    ASSERT_NE(c->inside, nullptr);
    taken.push_back({std::move(c), time_ns, next_key});
    phase_ = phase;
    inside_at_ = time_ns;
  }
  static constexpr int64_t kInsideEveryNs = 7'000'000'000;

  std::map<uint32_t, uint64_t> hashes;
  std::vector<Taken> taken;
  std::unique_ptr<SampleSink> sink;

 private:
  const int64_t until_ns_;
  const bool take_;
  std::string phase_;
  int64_t inside_at_ = 0;
};

int RunOn(CheckpointHost& host, const std::function<void()>& program) {
  machine::Machine m(host);
  machine::setMachine(&m);
  int code = -1;
  try {
    program();
  } catch (const ProgramExit& e) {
    code = e.code();
  }
  machine::setMachine(nullptr);
  return code;
}

constexpr int64_t kResumedNs = 6'000'000'000;  // how long each resumed run goes on

class CheckpointSoundTest : public ::testing::TestWithParam<int16_t> {};

TEST_P(CheckpointSoundTest, AResumedStageBeginGoesOnAsTheContinuousRun) {
  machine::dataFileOverride() = STARFOLD_DATA;
  const int16_t device = GetParam();
  // To a little past the end scroller's begin and the time resumed from there.
  CheckpointHost whole(194'000'000'000, true, device);
  ASSERT_EQ(RunOn(whole, [] { RunShow(); }), 0);
  const auto inside = std::count_if(whole.taken.begin(), whole.taken.end(),
                                    [](const Taken& t) { return t.show->inside != nullptr; });
  ASSERT_EQ(whole.taken.size() - static_cast<size_t>(inside), Stages().size());
  // Each phase of the torus, the drop and the skull, and later points of the long ones.
  ASSERT_GE(inside, 18);
  for (const Taken& t : whole.taken) {
    const Stage& stage = Stages()[t.show->stage];
    SCOPED_TRACE(std::string(stage.name) + (t.show->inside ? " inside at " : " at ") +
                 std::to_string(t.time_ns));
    CheckpointHost resumed(t.time_ns + kResumedNs, false, device);
    resumed.now_ = t.time_ns;
    resumed.next_key = t.next_key;
    ASSERT_EQ(RunOn(resumed, [&] { ResumeFrom(*t.show, false); }), 0);
    // The first refresh resumed is the one after the begin; 70 refreshes a second follow.
    ASSERT_GT(resumed.hashes.size(), 400u);
    size_t differ = 0;
    for (const auto& [index, hash] : resumed.hashes)
      if (!whole.hashes.contains(index) || whole.hashes.at(index) != hash) ++differ;
    EXPECT_EQ(differ, 0u) << "of " << resumed.hashes.size() << " from refresh "
                          << resumed.hashes.begin()->first;
    // From a begin the stage begins again; from a point inside it the stage goes on to its end.
    const auto stages = resumed.traceLines("stage");
    ASSERT_TRUE(!stages.empty() || t.show->inside);
    if (!stages.empty()) {
      EXPECT_EQ(stages[0].second,
                "stage " + std::string(stage.name) + (t.show->inside ? " end" : " begin"));
    }
    if (device == kNoSoundRow) continue;
    // The music's lines from the begin on, and its samples from the begin's frame on.
    const auto music = resumed.traceLines("music");
    const auto whole_music = whole.traceLines("music");
    if (!music.empty()) {  // a line at every order change
      const auto from = std::find(whole_music.begin(), whole_music.end(), music.front());
      ASSERT_NE(from, whole_music.end());
      ASSERT_GE(whole_music.end() - from, static_cast<ptrdiff_t>(music.size()));
      EXPECT_TRUE(std::equal(music.begin(), music.end(), from));
    }
    const std::vector<int16_t>& got = resumed.sink->samples;
    const size_t at = static_cast<size_t>(t.show->kit.output.frames) * whole.sink->channels;
    ASSERT_GT(got.size(), 44100u);
    ASSERT_LE(at + got.size(), whole.sink->samples.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.sink->samples.begin() + at));
  }
  ResetShared();
  machine::dataFileOverride().clear();
}

INSTANTIATE_TEST_SUITE_P(Sound, CheckpointSoundTest,
                         ::testing::Values(kNoSoundRow, int16_t{0}, int16_t{3}),
                         [](const ::testing::TestParamInfo<int16_t>& i) {
                           return i.param == kNoSoundRow ? "none" : i.param == 0 ? "gus" : "sbpro";
                         });

// A stage run alone (--stage) resumed at its begin, or at a point inside it, ends after it, as
// the run alone does.
TEST(CheckpointTest, AStageResumedAloneEndsAfterIt) {
  machine::dataFileOverride() = STARFOLD_DATA;
  for (const char* name : {"fire", "skull"}) {
    SCOPED_TRACE(name);
    CheckpointHost alone(600'000'000'000, true);
    ASSERT_EQ(RunOn(alone, [name] { RunStage(name); }), 0);
    ASSERT_FALSE(alone.taken.empty());
    // The last one taken: the begin, or the skull's exit.
    const Taken& t = alone.taken.back();
    ASSERT_EQ(t.show->inside != nullptr, std::string_view(name) == "skull");
    CheckpointHost resumed(600'000'000'000, false);
    resumed.now_ = t.time_ns;
    resumed.next_key = t.next_key;
    ASSERT_EQ(RunOn(resumed, [&] { ResumeFrom(*t.show, true); }), 0);
    // The stage's begin (from its begin) and end, then the normal end: every refresh the run
    // alone showed.
    const auto stages = resumed.traceLines("stage");
    const auto alone_stages = alone.traceLines("stage");
    ASSERT_EQ(stages.size(), t.show->inside ? 1u : 2u);
    EXPECT_EQ(stages.back().second, "stage " + std::string(name) + " end");
    EXPECT_EQ(stages, std::vector(alone_stages.end() - static_cast<ptrdiff_t>(stages.size()),
                                  alone_stages.end()));
    EXPECT_EQ(resumed.traceLines("exit").size(), alone.traceLines("exit").size());
    ASSERT_FALSE(resumed.hashes.empty());
    EXPECT_TRUE(std::equal(resumed.hashes.begin(), resumed.hashes.end(),
                           alone.hashes.find(resumed.hashes.begin()->first)));
    EXPECT_EQ(resumed.hashes.rbegin()->first, alone.hashes.rbegin()->first);
  }
  ResetShared();
  machine::dataFileOverride().clear();
}

TEST(CheckpointTest, TheSharedCopyOwnsItsBlocksAndPointsIntoThem) {
  ResetShared();
  Shared from;
  from.work_page = std::make_unique<uint8_t[]>(64004);
  from.Screen2 = from.work_page.get();
  from.Screen2[123] = 7;
  from.backgr_block = std::make_unique<uint8_t[]>(64000);
  from.BackGr = from.backgr_block.get();
  from.BackGr[5] = 9;
  from.palette_buffers = std::make_unique<PaletteBuffers>();
  from.TPal = from.palette_buffers->tpal;
  from.FadeVals = from.palette_buffers->fadevals;
  from.FadeVals[100] = 3;
  from.RandSeed = 42;
  from.Faces[3] = {1, 2, 3};
  Shared to;
  CopyShared(from, to);
  EXPECT_EQ(to.RandSeed, 42u);
  EXPECT_EQ(to.Faces[3], from.Faces[3]);
  ASSERT_NE(to.Screen2, nullptr);
  EXPECT_NE(to.Screen2, from.Screen2);
  EXPECT_EQ(to.Screen2, to.work_page.get());
  EXPECT_EQ(to.Screen2[123], 7);
  EXPECT_EQ(to.BackGr, to.backgr_block.get());
  EXPECT_EQ(to.BackGr[5], 9);
  EXPECT_EQ(to.TPal, to.palette_buffers->tpal);
  EXPECT_EQ(to.FadeVals, to.palette_buffers->fadevals);
  EXPECT_EQ(to.FadeVals[100], 3);
  EXPECT_EQ(to.CPal, nullptr);  // never pointed anywhere
  // Nothing held, nothing copied.
  Shared empty, copy;
  CopyShared(empty, copy);
  EXPECT_EQ(copy.work_page, nullptr);
  EXPECT_EQ(copy.BackGr, nullptr);
  EXPECT_EQ(copy.palette_buffers, nullptr);
}

TEST(CheckpointTest, TheObjectFrameCopyOwnsItsBuffersAndPointsIntoThem) {
  objframe::State from;
  objframe::AllocateBuffers();  // into objframe::state: the scene's own allocation
  from = std::move(objframe::state);
  objframe::state = {};
  from.TextureM[7] = 1;
  from.PhongMap[8] = 2;
  from.BackG[9] = 3;
  from.it_block = std::make_unique<uint8_t[]>(16384);
  from.IT = from.it_block.get();
  from.IT[16383] = 4;
  from.TexSeg = from.TextureM;
  from.PhongSeg = from.PhongMap + 256;  // a pointer inside a buffer keeps its place
  from.Eyedist84 = 29400;
  from.BehindEye[5] = true;
  objframe::State to;
  objframe::CopyState(from, to);
  ASSERT_NE(to.TextureM, from.TextureM);
  EXPECT_EQ(to.TextureM, to.texture_block.get());
  EXPECT_EQ(to.PhongMap, to.phong_block.get());
  EXPECT_EQ(to.BackG, to.backg_block.get());
  EXPECT_EQ(to.IT, to.it_block.get());
  EXPECT_EQ(to.TexSeg, to.TextureM);
  EXPECT_EQ(to.PhongSeg, to.PhongMap + 256);
  EXPECT_EQ(to.TextureM[7], 1);
  EXPECT_EQ(to.PhongMap[8], 2);
  EXPECT_EQ(to.BackG[9], 3);
  EXPECT_EQ(to.IT[16383], 4);
  EXPECT_EQ(to.Eyedist84, 29400);
  EXPECT_TRUE(to.BehindEye[5]);
  // Released buffers: nothing to copy, nothing pointed at.
  objframe::State none, copy;
  objframe::CopyState(none, copy);
  EXPECT_EQ(copy.TextureM, nullptr);
  EXPECT_EQ(copy.texture_block, nullptr);
  EXPECT_EQ(copy.TexSeg, nullptr);
}

}  // namespace
}  // namespace sf
