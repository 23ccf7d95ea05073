// The WAV output as a run that is killed leaves it: the header on the disk keeps up with the
// sound, so the file plays up to near where the run stopped.
#include "hosts/output/wav_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sf::output {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(WavSinkTest, TheHeaderOnTheDiskCountsTheSoundWhileTheRunGoesOn) {
  sf::testing::TempDir dir("starfold-wav");
  const std::string path = dir.file("run.wav");
  WavSink wav(path);
  std::string error;
  ASSERT_TRUE(wav.open({22050, 1, 16}, error)) << error;
  const std::vector<int16_t> second(22050, 1000);
  for (int s = 0; s < 3; ++s) wav.write(second.data(), second.size());
  // Read as another process would find it now, before any close.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 44u);
  const uint32_t data = le32(bytes, 40);
  EXPECT_GE(data, 2u * 22050 * 2);       // at least two of the three seconds
  EXPECT_LE(data, bytes.size() - 44);    // never more than the file holds
  EXPECT_EQ(le32(bytes, 4), data + 36);  // the RIFF size agrees
  wav.finish();
}

}  // namespace
}  // namespace sf::output
