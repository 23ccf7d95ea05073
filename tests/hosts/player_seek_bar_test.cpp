// The seek bar: its chapters from the stages a run goes through, where a click goes, and what
// its image says. Needs no display.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/player/seek_bar.h"

namespace sf::player {
namespace {

constexpr int64_t kS = 1'000'000'000;

// A run whose setup screen is up 5 s; the show's stages "one", "two" and "three" begin 5, 15
// and 35 s into the run and the pass ends (the next setup screen) at 65 s.
SeekBar throughThree() {
  SeekBar bar("setup", {"one", "two", "three"});
  bar.stageSeen("setup", 0);
  bar.stageSeen("one", 5 * kS);
  bar.stageSeen("two", 15 * kS);
  bar.stageSeen("three", 35 * kS);
  bar.setNow(40 * kS);
  return bar;
}

std::vector<std::string> names(const SeekBar& bar) {
  std::vector<std::string> out;
  for (const Chapter& c : bar.chapters())
    out.push_back(c.name + "@" + std::to_string(c.begin_ns / kS));
  return out;
}

TEST(PlayerSeekBarTest, ChaptersAreTheStagesAsReachedAndStandForTheLaterPasses) {
  SeekBar bar("setup", {"one", "two", "three"});
  EXPECT_FALSE(bar.active());  // nothing to seek in on the setup screen
  EXPECT_FALSE(bar.seekToStage(1).has_value());
  bar.stageSeen("setup", 0);
  bar.stageSeen("one", 5 * kS);
  bar.stageSeen("one", 5 * kS);  // seen again: no news
  bar.stageSeen("two", 15 * kS);
  bar.setNow(20 * kS);
  ASSERT_TRUE(bar.active());
  EXPECT_EQ(names(bar), (std::vector<std::string>{"one@0", "two@10"}));
  // The first pass is known as far as it went.
  EXPECT_EQ(bar.elapsed(), 15 * kS);
  EXPECT_EQ(bar.span(), 15 * kS);
  // A seek back into "one" shows it again at its own begin: nothing changes.
  bar.stageSeen("one", 5 * kS);
  bar.stageSeen("three", 35 * kS);
  bar.setNow(60 * kS);
  EXPECT_EQ(names(bar), (std::vector<std::string>{"one@0", "two@10", "three@30"}));
  // The next pass opens with its setup screen (3 s long): the whole first pass stands for it
  // from its first stage on, with its length.
  bar.stageSeen("setup", 65 * kS);
  EXPECT_FALSE(bar.active());
  bar.stageSeen("one", 68 * kS);
  bar.setNow(70 * kS);
  EXPECT_EQ(names(bar), (std::vector<std::string>{"one@0", "two@10", "three@30"}));
  EXPECT_EQ(bar.span(), 60 * kS);
  EXPECT_EQ(bar.elapsed(), 2 * kS);
}

TEST(PlayerSeekBarTest, AClickSeeksToTheTimeUnderThePointer) {
  const SeekBar bar = throughThree();  // 35 s of the show known
  const SeekBar::Geometry g = SeekBar::layout(360, 1);
  ASSERT_EQ(g.track_x0, 4);
  ASSERT_EQ(g.track_x1, 356);  // 352 pixels for the 35 s
  const struct {
    int x;
    std::optional<SeekTo> want;
  } cases[] = {
      {4 + 176, SeekTo{0, 5 * kS + 35 * kS / 2}},  // the middle
      {356, SeekTo{0, 40 * kS}},                   // the end: where the show is now
      {400, SeekTo{0, 40 * kS}},                   // past the end of the track
      {4, SeekTo{1, 0}},                           // the start: the first stage's begin
      {0, SeekTo{1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const std::optional<SeekTo> got = bar.seekAt(g, c.x);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    EXPECT_EQ(got->stage, c.want->stage);
    EXPECT_EQ(got->time_ns, c.want->time_ns);
  }
  // The chapter keys go by stage, for every stage of the pass, reached or not.
  EXPECT_EQ(bar.seekToStage(3)->stage, 3);
  EXPECT_FALSE(bar.seekToStage(4).has_value());
  EXPECT_FALSE(bar.seekToStage(0).has_value());
}

TEST(PlayerSeekBarTest, TheImageTellsTheTimeAndNamesTheChapterUnderThePointer) {
  const SeekBar bar = throughThree();
  SeekBarImage image;
  const SeekBar::Geometry g = SeekBar::layout(360, 2);
  ASSERT_TRUE(image.draw(bar, 360, 2, -1));
  EXPECT_FALSE(image.draw(bar, 360, 2, -1));  // the same: nothing new to upload
  EXPECT_EQ(image.width(), 360);
  EXPECT_EQ(image.height(), g.height);
  EXPECT_EQ(image.timeText(), "0:35 / 0:35");
  EXPECT_EQ(image.chapterText(), "3 three");
  const int track = g.track_x1 - g.track_x0;
  const struct {
    int64_t at_ns;
    const char* time;
    const char* chapter;
  } cases[] = {
      {2 * kS, "0:02 / 0:35", "1 one"},
      {12 * kS, "0:12 / 0:35", "2 two"},
      {31 * kS, "0:31 / 0:35", "3 three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chapter);
    const int x = g.track_x0 + static_cast<int>(c.at_ns * track / bar.span()) + 1;
    EXPECT_TRUE(image.draw(bar, 360, 2, x));
    EXPECT_EQ(image.timeText(), c.time);
    EXPECT_EQ(image.chapterText(), c.chapter);
  }
  // Each stage's mark crosses the track at its begin; the part played is lit up to now.
  image.draw(bar, 360, 2, -1);
  auto at = [&](int x, int y) { return image.pixels()[y * image.width() + x]; };
  const int track_y = 23 * 2;
  for (const Chapter& c : bar.chapters())
    EXPECT_EQ(at(g.track_x0 + static_cast<int>(c.begin_ns * track / bar.span()), track_y),
              SeekBarImage::kMark)
        << c.name;
  EXPECT_EQ(at(g.track_x0 + 10, track_y), SeekBarImage::kPlayed);
  EXPECT_EQ(at(1, track_y), SeekBarImage::kBox);
}

TEST(PlayerSeekBarTest, ClockTextIsMinutesAndSeconds) {
  EXPECT_EQ(ClockText(0), "0:00");
  EXPECT_EQ(ClockText(59 * kS + kS / 2), "0:59");
  EXPECT_EQ(ClockText(185 * kS), "3:05");
  EXPECT_EQ(ClockText(-kS), "0:00");
}

}  // namespace
}  // namespace sf::player
