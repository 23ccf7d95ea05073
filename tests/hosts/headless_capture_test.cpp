// The video capture of headless runs: the file ffmpeg makes (size, rate, length, the picture's
// colours), the sound in step with the picture, file names that a shell would misread, a failing
// ffmpeg, and a missing one through the program itself. Skipped where ffmpeg is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "machine/audio_sink.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types
namespace {

namespace fs = std::filesystem;

constexpr int kVideoWidth = 1280;
constexpr int kVideoHeight = 960;
constexpr int kSoundRate = 22050;

bool ffmpegInstalled() {
  static const bool installed =
      std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
  return installed;
}

#define REQUIRE_FFMPEG() \
  if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed"

// A new directory of its own (runs of the tests may overlap), removed with what it holds.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    std::string templ = (fs::path(::testing::TempDir()) / ("capture_" + name + "_XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  operator const fs::path&() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  std::string string() const { return path_.string(); }

 private:
  fs::path path_;
};

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// For the test's own shell commands.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string commandOutput(const std::string& command) {
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// ffprobe's view of each stream: key -> value.
std::vector<std::map<std::string, std::string>> probeStreams(const fs::path& file) {
  const std::string out = commandOutput(
      "ffprobe -v error -show_entries "
      "stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,duration,"
      "sample_aspect_ratio,display_aspect_ratio "
      "-of compact=p=0 " +
      shellQuoted(file.string()));
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string>& s = streams.emplace_back();
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const size_t eq = field.find('=');
      if (eq != std::string::npos) s[field.substr(0, eq)] = field.substr(eq + 1);
    }
  }
  return streams;
}

// Decoded frame `n` of the video, 1280 x 960 RGB.
std::vector<uint8_t> decodeFrame(const fs::path& file, int n) {
  const std::string out = commandOutput(
      "ffmpeg -v error -nostdin -i " + shellQuoted(file.string()) + " -vf 'select=eq(n\\," +
      std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe:1");
  return {out.begin(), out.end()};
}

// The decoded sound, mono 16-bit at kSoundRate.
std::vector<int16_t> decodeSound(const fs::path& file) {
  const std::string out =
      commandOutput("ffmpeg -v error -nostdin -i " + shellQuoted(file.string()) +
                    " -map 0:a:0 -ac 1 -ar " + std::to_string(kSoundRate) + " -f s16le pipe:1");
  std::vector<int16_t> samples(out.size() / 2);
  std::memcpy(samples.data(), out.data(), samples.size() * 2);
  return samples;
}

// Colour of a decoded pixel of a `width` x `height` frame, compared loosely (the encoding is
// lossy).
void expectColourIn(const std::vector<uint8_t>& rgb, int width, int height, int x, int y, int r,
                    int g, int b, const std::string& what) {
  ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3) << what;
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  EXPECT_NEAR(p[0], r, 24) << what;
  EXPECT_NEAR(p[1], g, 24) << what;
  EXPECT_NEAR(p[2], b, 24) << what;
}

void expectColour(const std::vector<uint8_t>& rgb, int x, int y, int r, int g, int b,
                  const char* what) {
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kVideoWidth) * kVideoHeight * 3);
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * kVideoWidth + x) * 3];
  EXPECT_NEAR(p[0], r, 24) << what;
  EXPECT_NEAR(p[1], g, 24) << what;
  EXPECT_NEAR(p[2], b, 24) << what;
}

// What the sound side of a test program did.
struct SoundLog {
  int64_t start_ns = -1;  // when the output started, -1 without sound
  int64_t frames = 0;     // frames written
};

// Draws a new picture every refresh: left half red and right half blue up to refresh 35, then
// green and red, with a white line moving down. With `sound`, at refresh 35 it opens the host's
// output at 22.05 kHz mono 16-bit and, like the sound kit, renders a loud square wave up to
// the machine time before every event. Ends when the host stops it.
void colourProgram(Machine& m, SoundLog* sound) {
  m.setMode(VideoMode::Mode13h);
  m.setDac(1, 63, 0, 0);
  m.setDac(2, 0, 0, 63);
  m.setDac(3, 0, 63, 0);
  m.setDac(4, 63, 63, 63);
  for (uint32_t k = 0;; ++k) {
    const uint8_t left = k < 35 ? 1 : 3;
    const uint8_t right = k < 35 ? 2 : 1;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        m.vram()[y * kScreenWidth + x] = y == static_cast<int>(k % 200) ? 4
                                         : x < kScreenWidth / 2         ? left
                                                                        : right;
    if (sound != nullptr && k == 35) {
      std::string error;
      ASSERT_TRUE(m.host().audio()->open({kSoundRate, 1, 16}, error)) << error;
      sound->start_ns = m.now();
      m.setSoundHandler([&m, sound](int64_t now) {
        const int64_t due = (now - sound->start_ns) * kSoundRate / 1'000'000'000;
        while (sound->frames < due) {
          int16_t chunk[300];  // several writes per instant, as the kit makes them
          const int64_t n = std::min<int64_t>(due - sound->frames, 300);
          for (int64_t i = 0; i < n; ++i)
            chunk[i] = ((sound->frames + i) / 25) % 2 ? 20000 : -20000;
          m.host().audio()->write(chunk, static_cast<size_t>(n));
          sound->frames += n;
        }
      });
    }
    m.waitRetrace();
  }
}

// Runs the colour program over `host` until the host ends it, then finishes the host.
void runColours(HeadlessHost& host, SoundLog* sound) {
  {
    Machine m(host);
    setMachine(&m);
    try {
      colourProgram(m, sound);
    } catch (const ProgramExit&) {
    }
    setMachine(nullptr);
  }
  host.finish();
}

TEST(HeadlessCaptureTest, RecordsEveryRefreshAt1280x960AndTheDisplayRate) {
  REQUIRE_FFMPEG();
  const TempDir dir("picture");
  HeadlessConfig config;
  config.capture_path = (dir / "run.mp4").string();
  hosts::RunLimits limits;
  limits.max_frames = 70;
  HeadlessHost host(config, {}, limits);
  runColours(host, nullptr);

  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"run.mp4"});  // no temporaries left
  const auto streams = probeStreams(dir / "run.mp4");
  ASSERT_EQ(streams.size(), 1u) << "a video stream and no sound";
  const auto& v = streams[0];
  EXPECT_EQ(v.at("codec_type"), "video");
  EXPECT_EQ(v.at("codec_name"), "h264");
  EXPECT_EQ(v.at("width"), "1280");
  EXPECT_EQ(v.at("height"), "960");
  EXPECT_EQ(v.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(v.at("r_frame_rate"), "125875/1796");  // 25175000/359200, about 70.086
  EXPECT_EQ(v.at("nb_frames"), "70");
  EXPECT_NEAR(std::stod(v.at("duration")), 70 * 359200.0 / 25175000.0, 0.002);

  // The picture as drawn, colours in order, before and after the change.
  const std::vector<uint8_t> early = decodeFrame(dir / "run.mp4", 10);
  expectColour(early, 320, 700, 255, 0, 0, "frame 10, left");
  expectColour(early, 960, 700, 0, 0, 255, "frame 10, right");
  const std::vector<uint8_t> late = decodeFrame(dir / "run.mp4", 60);
  expectColour(late, 320, 700, 0, 255, 0, "frame 60, left");
  expectColour(late, 960, 700, 255, 0, 0, "frame 60, right");
}

TEST(HeadlessCaptureTest, SizesAndTheSixtyFrameRateShowTheRefreshOnScreen) {
  REQUIRE_FFMPEG();
  struct Case {
    CaptureSettings settings;
    const char* rate;  // ffprobe's r_frame_rate
    int frames;        // in the file: 70 refreshes last 0.9988 s, so 60 at 60 per second
    int black_x;       // a column of the black bars, or -1 for a 4:3 size
  };
  const Case cases[] = {
      {{1600, 1200, false, "ultrafast"}, "125875/1796", 70, -1},  // blocks of 5 x 6
      {{1000, 600, false, "veryfast"}, "125875/1796", 70, 50},    // 800 x 600 between bars
      {{1280, 960, true, "veryfast"}, "60/1", 60, -1},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.settings.width) + "x" +
                             std::to_string(c.settings.height) + (c.settings.sixty ? "@60" : "");
    SCOPED_TRACE(what);
    const TempDir dir("settings");
    HeadlessConfig config;
    config.capture_path = (dir / "run.mp4").string();
    config.capture = c.settings;
    hosts::RunLimits limits;
    limits.max_frames = 70;
    // The first refresh, and the first that shows the second pair of colours (green left).
    int64_t first_ns = -1, green_ns = -1;
    uint32_t first_index = 0, green_index = 0;
    HeadlessHost host(
        config,
        [&](const Refresh& r) {
          if (first_ns < 0) first_ns = r.time_ns, first_index = r.index;
          if (green_ns < 0 && r.vram[100 * kScreenWidth + 10] == 3)
            green_ns = r.time_ns, green_index = r.index;
        },
        limits);
    runColours(host, nullptr);
    ASSERT_GT(green_ns, first_ns);
    // The frames on either side of the change: at the display's rate the refreshes
    // themselves; at 60 per second frame k shows the refresh on screen at k / 60 s.
    const int green_frame =
        c.settings.sixty ? static_cast<int>((green_ns - first_ns + 16'666'666) * 3 / 50'000'000)
                         : static_cast<int>(green_index - first_index);
    const int red_frame = green_frame - 1;
    const auto streams = probeStreams(dir / "run.mp4");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("width"), std::to_string(c.settings.width));
    EXPECT_EQ(streams[0].at("height"), std::to_string(c.settings.height));
    EXPECT_EQ(streams[0].at("r_frame_rate"), c.rate);
    EXPECT_EQ(streams[0].at("nb_frames"), std::to_string(c.frames));
    const int w = c.settings.width, h = c.settings.height;
    const std::vector<uint8_t> red = decodeFrame(dir / "run.mp4", red_frame);
    const std::vector<uint8_t> green = decodeFrame(dir / "run.mp4", green_frame);
    expectColourIn(red, w, h, w / 2 - w / 8, h * 3 / 4, 255, 0, 0, what + " before, left");
    expectColourIn(red, w, h, w / 2 + w / 8, h * 3 / 4, 0, 0, 255, what + " before, right");
    expectColourIn(green, w, h, w / 2 - w / 8, h * 3 / 4, 0, 255, 0, what + " after, left");
    expectColourIn(green, w, h, w / 2 + w / 8, h * 3 / 4, 255, 0, 0, what + " after, right");
    if (c.black_x >= 0) {
      expectColourIn(green, w, h, c.black_x, h / 2, 0, 0, 0, what + " bar");
      expectColourIn(green, w, h, w - 1 - c.black_x, h / 2, 0, 0, 0, what + " bar");
    }
  }
}

TEST(HeadlessCaptureTest, SoundIsMuxedInStepWithThePictureAndStillGoesToTheWav) {
  REQUIRE_FFMPEG();
  const TempDir dir("sound");
  HeadlessConfig config;
  config.capture_path = (dir / "run.mp4").string();
  config.wav_path = (dir / "run.wav").string();
  hosts::RunLimits limits;
  limits.max_frames = 105;  // 1.5 s; the sound starts at about 0.5 s
  HeadlessHost host(config, {}, limits);
  SoundLog sound;
  runColours(host, &sound);
  ASSERT_GT(sound.frames, kSoundRate / 2);

  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"run.mp4", "run.wav"}));
  const auto streams = probeStreams(dir / "run.mp4");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].at("codec_name"), "h264");
  EXPECT_EQ(streams[1].at("codec_type"), "audio");
  EXPECT_EQ(streams[1].at("codec_name"), "aac");

  // Silence until the sound started, then the wave, to the end of the picture.
  const std::vector<int16_t> decoded = decodeSound(dir / "run.mp4");
  size_t first_loud = 0;
  while (first_loud < decoded.size() && std::abs(decoded[first_loud]) < 4000) ++first_loud;
  EXPECT_NEAR(first_loud / double(kSoundRate), sound.start_ns / 1e9, 0.015);
  EXPECT_NEAR(decoded.size() / double(kSoundRate), 105 * 359200.0 / 25175000.0, 0.05);

  // The WAV output has the samples as rendered, without the lead-in.
  EXPECT_EQ(fs::file_size(dir / "run.wav"), 44 + 2 * static_cast<uintmax_t>(sound.frames));
}

TEST(HeadlessCaptureTest, FileNamesAreNeverReadByAShell) {
  REQUIRE_FFMPEG();
  const TempDir dir("names");
  const std::string name = "it's a \"show\"; touch pwned $(touch pwned) -y pipe:1.mp4";
  HeadlessConfig config;
  config.capture_path = (dir / name).string();
  hosts::RunLimits limits;
  limits.max_frames = 40;  // the sound starts at refresh 35, so both ffmpeg runs see the name
  HeadlessHost host(config, {}, limits);
  SoundLog sound;
  runColours(host, &sound);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{name});
  EXPECT_EQ(probeStreams(dir / name).size(), 2u);
}

TEST(HeadlessCaptureTest, AFailingFfmpegIsReportedAndLeavesNoFiles) {
  REQUIRE_FFMPEG();
  const TempDir dir("failing");
  HeadlessConfig config;
  config.capture_path = (dir / "run.no-such-format").string();
  hosts::RunLimits limits;
  limits.max_frames = 200;
  {
    HeadlessHost host(config, {}, limits);
    std::string error;
    try {
      runColours(host, nullptr);
    } catch (const OutputError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.rfind("ffmpeg failed (exit status ", 0), 0u) << error;
    EXPECT_NE(error.find(config.capture_path), std::string::npos) << error;
    // ffmpeg's own reason is in the one message, not on the terminal before it.
    EXPECT_NE(error.find("(ffmpeg: "), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_LT(host.framesRecorded(), 200u);  // the run ended with the failure
    EXPECT_NO_THROW(host.finish());          // reported once
  }
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

TEST(HeadlessCaptureTest, TemporariesAreFilesOfTheirOwnAndFollowNoPlantedLink) {
  REQUIRE_FFMPEG();
  const TempDir dir("planted");
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  // Links under the names the temporaries had when they were fixed.
  for (const char* old_name : {"run.mp4.sound-part.wav", "run.mp4.video-part.mp4"})
    fs::create_symlink(victim, dir / old_name);
  HeadlessConfig config;
  config.capture_path = (dir / "run.mp4").string();
  hosts::RunLimits limits;
  limits.max_frames = 40;
  HeadlessHost host(config, {}, limits);
  SoundLog sound;
  runColours(host, &sound);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"run.mp4", "run.mp4.sound-part.wav",
                                                    "run.mp4.video-part.mp4", "victim"}));
  EXPECT_EQ(probeStreams(dir / "run.mp4").size(), 2u);
}

TEST(HeadlessCaptureTest, ATargetThatCannotBeMadeIsNamedAndLeavesNothing) {
  REQUIRE_FFMPEG();
  const TempDir dir("unmakeable");
  HeadlessConfig config;
  config.capture_path = (dir / "missing" / "run.mp4").string();
  try {
    HeadlessHost host(config);
    ADD_FAILURE() << "made";
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot create " + config.capture_path + ": No such file or directory");
  }
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

TEST(HeadlessCaptureTest, AnFfmpegThatStopsReadingEndsTheRunWithOneLine) {
  const TempDir dir("stalled");
  // An ffmpeg that answers -version, then takes nothing and never ends.
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "ffmpeg")
      << "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\nexec sleep 600\n";
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  ::setenv("PATH", ((dir / "bin").string() + ":" + saved).c_str(), 1);
  HeadlessConfig config;
  config.capture_path = (dir / "run.mp4").string();
  config.capture.stall_ns = 1'000'000'000;
  hosts::RunLimits limits;
  limits.max_frames = 2000;
  std::string error;
  try {
    HeadlessHost host(config, {}, limits);
    runColours(host, nullptr);
  } catch (const OutputError& e) {
    error = e.what();
  }
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(error, "ffmpeg took no frame for 1 s capturing to " + config.capture_path);
  fs::remove_all(dir / "bin");
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

TEST(HeadlessCaptureTest, AFullDiskMidRunIsOneLineAboutTheTargetAndLeavesNothing) {
  REQUIRE_FFMPEG();
  // A small file system of its own, in a private mount namespace (needs the right to mount).
  const TempDir dir("full");
  fs::create_directories(dir / "mnt");
  const std::string target = (dir / "mnt" / "run.mp4").string();
  const std::string script = "mount -t tmpfs -o size=1m tmpfs " +
                             shellQuoted((dir / "mnt").string()) + " || exit 77; " +
                             shellQuoted(STARFOLD_BIN) + " --headless --data " +
                             shellQuoted(STARFOLD_DATA) + " --until 20 --sound sb16 --capture " +
                             shellQuoted(target) + " 2>" + shellQuoted((dir / "err").string()) +
                             "; echo $?; ls -A " + shellQuoted((dir / "mnt").string());
  ::setenv("STARFOLD_TEST_SCRIPT", script.c_str(), 1);
  const std::string out = commandOutput("unshare -m sh -c \"$STARFOLD_TEST_SCRIPT\" 2>/dev/null");
  if (out.empty() || out.rfind("77", 0) == 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  std::ifstream err(dir / "err");
  const std::string line{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_EQ(out, "1\n");  // exit code 1, nothing left in the folder
  EXPECT_EQ(line, "starfold: cannot write " + target + ": No space left on device\n");
}

TEST(HeadlessCaptureTest, AMissingFfmpegIsOneLineAndExitCode1BeforeTheRun) {
  const TempDir dir("missing");
  fs::create_directories(dir / "empty");
  const std::string command = "cd " + shellQuoted(dir.string()) +
                              " && /usr/bin/env PATH=" + shellQuoted((dir / "empty").string()) +
                              " " + shellQuoted(STARFOLD_BIN) +
                              " --headless --max-frames 3 --capture run.mp4 >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream err(dir / "err.txt");
  const std::string text{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "starfold: ffmpeg is not installed (needed for --capture)\n");
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"empty", "err.txt", "out.txt"}));
}

}  // namespace
}  // namespace sf::headless
