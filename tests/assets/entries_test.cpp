// The data set as a whole: which entries it holds and how they are stored, the palettes'
// ranges, and mkassets itself (identical output on every run, clear failures).
#include <gtest/gtest.h>

#include <string>

#include "assets/data_set.h"

namespace sf {
namespace {

using testing::Bytes;
using testing::DataSet;

struct ExpectedEntry {
  const char* name;
  int32_t size;  // -1: any size
};

// Sizes are fixed only where a reader needs an exact layout: 768 is 256 colours of 3 bytes, 65536
// a 256 x 256 map, and 12671 the sum of the scroller's glyph boxes, width times height.
constexpr ExpectedEntry kEntries[] = {
    {"starfold.pcx", -1},  {"intro.pal", 768},    {"coding.spr", -1}, {"brelmo.spr", -1},
    {"zastri.spr", -1},    {"music.spr", -1},     {"ovrant.spr", -1}, {"halcyone.spr", -1},
    {"plasma.bin", 65536}, {"font10.dat", 12671}, {"font.pal", 768},
};

TEST(DataSetEntriesTest, EveryEntryIsThereUnpackedWithItsSize) {
  SF_REQUIRE_DATA_SET();
  const DataSet& set = DataSet::get();
  for (const ExpectedEntry& want : kEntries) {
    const ArcDirEntry* e = set.find(want.name);
    ASSERT_NE(e, nullptr) << want.name;
    EXPECT_EQ(e->info.psize, e->info.orgsize) << want.name;
    EXPECT_GT(e->info.orgsize, 0) << want.name;
    if (want.size >= 0) {
      EXPECT_EQ(e->info.orgsize, want.size) << want.name;
    }
    // The show's own lookup finds the same entry.
    assignarc(set.path());
    // fileoffs takes only a name, so assignarc must have chosen the archive first.
    EXPECT_EQ(fileoffs(want.name), e->info.offs) << want.name;
  }
}

TEST(DataSetEntriesTest, RawPalettesHoldSixBitComponents) {
  SF_REQUIRE_DATA_SET();
  for (const char* name : {"intro.pal", "font.pal"}) {
    const Bytes pal = DataSet::get().bytes(name);
    ASSERT_EQ(pal.size(), 768u) << name;
    for (std::size_t i = 0; i < pal.size(); ++i) ASSERT_LE(pal[i], 63) << name << " byte " << i;
    EXPECT_EQ(pal[0] + pal[1] + pal[2], 0) << name << ": entry 0 is the black background";
  }
}

// Sum of the three components, 0 to 189 for a 6-bit palette. There is no bounds check, so callers
// first assert that the palette has 768 bytes.
int Brightness(const Bytes& pal, int entry) {
  return pal[entry * 3] + pal[entry * 3 + 1] + pal[entry * 3 + 2];
}

TEST(DataSetEntriesTest, IntroPaletteGlowsFromBlackAndHasDimToBrightStars) {
  SF_REQUIRE_DATA_SET();
  const Bytes pal = DataSet::get().bytes("intro.pal");
  ASSERT_EQ(pal.size(), 768u);
  // 0..63: the glow ramp rises from black; no component drops by more than a trace.
  for (int e = 1; e < 64; ++e) {
    EXPECT_GT(Brightness(pal, e), Brightness(pal, e - 1)) << "glow entry " << e;
    // A component may fall by at most 2 between neighbours: 30 to 28 passes, 30 to 27 fails. The
    // sum must still rise strictly.
    for (int k = 0; k < 3; ++k)
      EXPECT_GE(pal[e * 3 + k] + 2, pal[(e - 1) * 3 + k]) << "glow entry " << e;
  }
  EXPECT_GE(Brightness(pal, 63), 3 * 60) << "the glow ends near white";
  EXPECT_GE(Brightness(pal, 40), 60) << "letter values 40..63 are clearly visible";
  // 64..95: stars, visible even at the dimmest, brightening with speed.
  EXPECT_GT(Brightness(pal, 64), 12);
  // Starts at 65 because entry 64 opens a new ramp: it is far dimmer than entry 63, so comparing
  // those two would fail.
  for (int e = 65; e < 96; ++e)
    EXPECT_GE(Brightness(pal, e), Brightness(pal, e - 1)) << "star entry " << e;
  EXPECT_GE(Brightness(pal, 95), 3 * 60);
  EXPECT_LT(Brightness(pal, 64) * 3, Brightness(pal, 95));
}

TEST(MkassetsTest, TwoRunsGiveIdenticalBytes) {
  testing::ScratchDir dir;
  ASSERT_EQ(testing::RunMkassets("--out '" + dir.file("a.dat") + "'", dir.file("err")), 0);
  ASSERT_EQ(testing::RunMkassets("--out '" + dir.file("b.dat") + "'", dir.file("err")), 0);
  const Bytes a = testing::ReadFileBytes(dir.file("a.dat"));
  // ReadFileBytes gives an empty vector for a file it cannot open, so without this check two
  // missing outputs would compare equal.
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == testing::ReadFileBytes(dir.file("b.dat")));
  // Required only here, so the two runs are compared even when the build's data set is missing.
  SF_REQUIRE_DATA_SET();
  EXPECT_TRUE(a == testing::ReadFileBytes(DataSet::get().path())) << "the build's data set differs";
}

// Failures: exit code and the one line on stderr.
TEST(MkassetsTest, FailsWithOneClearLine) {
  testing::ScratchDir dir;
  struct Case {
    std::string args;
    int code;
    std::string mention;
  };
  // Code 1 is for a run that cannot do its work, 2 for bad arguments. Neither nofonts nor nodir is
  // ever created in the scratch directory, which is what makes the first two cases fail.
  const Case cases[] = {
      {"--out '" + dir.file("x.dat") + "' --font-dir '" + dir.file("nofonts") + "'", 1,
       "fonts-dejavu-core"},
      {"--out '" + dir.file("nodir") + "/x.dat'", 1, "x.dat"},
      {"", 2, "--out"},
      {"--bogus", 2, "--bogus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::RunMkassets(c.args, dir.file("err")), c.code) << c.args;
    // The shell's 2> truncates err on each run, so it holds this case's output alone.
    const Bytes err = testing::ReadFileBytes(dir.file("err"));
    const std::string text(err.begin(), err.end());
    const std::string first = text.substr(0, text.find('\n'));
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind("mkassets: ", 0), 0u) << text;
    EXPECT_NE(first.find(c.mention), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.dat"))) << "nothing is written on failure";
}

}  // namespace
}  // namespace sf
