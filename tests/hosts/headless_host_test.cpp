// The headless host: virtual time, scripted keys, the dump, trace and PNG outputs, the run
// limits and byte-identical repeats, driven through small programs on a real Machine.
#include "hosts/headless/headless_host.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/output/frame_files.h"
#include "hosts/picture/dac.h"
#include "hosts/shared/key_script.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "support/temp_dir.h"

namespace sf::headless {

using namespace sf::machine;  // a host is written against the machine's types
using hosts::ParseKeyScript;
namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) { return testing::FreshDir("headless", name); }

// Binary mode keeps each byte as written. A file that cannot be opened gives an empty vector
// rather than an error, so callers check the size or emptiness before they trust a comparison.
std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> readLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `program` on a Machine over `host` until the host or the program ends it; returns the
// ProgramExit code, or -1 when the program returned.
template <typename Program>
int runOn(HeadlessHost& host, Program program) {
  // The machine lives only for this call, while the host belongs to the caller, who can still ask
  // it for its clock and frame count afterwards.
  Machine m(host);
  // Handlers such as recordKey are plain functions without a Machine argument; they find this
  // machine through the global set here.
  setMachine(&m);
  int code = -1;
  try {
    program(m);
  } catch (const ProgramExit& e) {
    code = e.code();
  }
  // The global points at a local, so it is cleared before `m` goes out of scope.
  setMachine(nullptr);
  return code;
}

// Refreshes 0 and 1 show entry 5 = (63, 32, 1) at pixel 7 over the default palette, refresh 2
// has the display off, refresh 3 is in text mode. Ends when the host stops it.
void fourKindsOfRefresh(Machine& m) {
  // Mode, palette entry and pixel are all set before the first wait. Refresh 0 is recorded only
  // once the program waits, so it already shows them, and refreshes 0 and 1 carry the same
  // picture.
  m.setMode(VideoMode::Mode13h);
  m.setDac(5, 63, 32, 1);
  m.vram()[7] = 5;
  m.waitRetrace();  // refreshes 0 and 1
  m.setDisplayEnabled(false);
  m.waitRetrace();  // 2
  m.setMode(VideoMode::Text);
  for (;;) m.waitRetrace();  // 3, ...
}

TEST(HeadlessHostTest, VirtualTimeOnlyMovesForwardAndJumpsToEvents) {
  HeadlessConfig config;
  HeadlessHost host(config);
  EXPECT_EQ(host.now(), 0);
  host.sleepUntil(5'000);
  EXPECT_EQ(host.now(), 5'000);
  // A target already in the past leaves the clock where it is instead of turning it back.
  host.sleepUntil(3'000);
  EXPECT_EQ(host.now(), 5'000);

  // One second of delay passes every refresh due in it, each at its own time, and ends at
  // exactly one second.
  HeadlessHost host2(config,
                     [](const Refresh& r) { EXPECT_EQ(r.time_ns, Machine::refreshTime(r.index)); });
  runOn(host2, [](Machine& m) { m.delay(1000); });
  EXPECT_EQ(host2.now(), 1'000'000'000);
  // Indexes start at 0, so the first index beyond one second is also the number of refreshes due.
  // At about 14.268 ms each, refreshes 0 to 70 fit, which makes 71.
  uint64_t due = 0;
  while (Machine::refreshTime(due) <= 1'000'000'000) ++due;
  EXPECT_EQ(host2.framesRecorded(), due);
}

TEST(HeadlessHostTest, ScriptedKeysArriveOnceAtTheirTimes) {
  HeadlessConfig config;
  hosts::RunLimits limits;
  std::string error;
  // The script names the later key first, so the checks below also show that keys come out by time
  // and not in the order written. Each key gives a press and, 50 ms later, a release with 0x80
  // added to its code.
  ASSERT_TRUE(ParseKeyScript("a@1,esc@0.5", limits.keys, error));
  HeadlessHost host(config, {}, limits);
  std::vector<KeyEvent> out;
  EXPECT_EQ(host.nextKeyTime(), 500'000'000);
  // One nanosecond before the press nothing may arrive yet.
  host.pollKeys(499'999'999, out);
  EXPECT_TRUE(out.empty());
  // The bound is inclusive: the press of `a` at exactly 1 s is handed over, its release at 1.05 s
  // is not. Events are appended to `out`, so the sizes below count everything delivered so far.
  host.pollKeys(1'000'000'000, out);
  ASSERT_EQ(out.size(), 3u);  // esc, esc up, a
  EXPECT_EQ(out[0].scancode, 0x01);
  EXPECT_EQ(out[1].scancode, 0x81);
  EXPECT_EQ(out[2].scancode, 0x1E);
  EXPECT_EQ(host.nextKeyTime(), 1'050'000'000);
  host.pollKeys(1'000'000'000, out);
  EXPECT_EQ(out.size(), 3u);  // nothing twice
  host.pollKeys(2'000'000'000, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3].scancode, 0x9E);
  // -1 means that no scripted key is left.
  EXPECT_EQ(host.nextKeyTime(), -1);
}

// Key interrupts seen by the program: time and port 60h.
std::vector<KeyEvent> g_seen;
void recordKey() {
  // The time is read inside the handler, so it is the virtual time of the interrupt itself and not
  // the time at which the delay ends.
  g_seen.push_back({machine::machine().now(), machine::machine().keyboardPort()});
}

TEST(HeadlessHostTest, MachineDeliversScriptedKeysAtTheExactVirtualTime) {
  HeadlessConfig config;
  hosts::RunLimits limits;
  std::string error;
  ASSERT_TRUE(ParseKeyScript("enter@0.25,up@1", limits.keys, error));
  HeadlessHost host(config, {}, limits);
  // The list is global and keeps its entries between runs, so it is emptied before the program
  // starts.
  g_seen.clear();
  runOn(host, [](Machine& m) {
    m.setKeyboardHandler(recordKey);
    // A single delay spans all the events, the last being the release at 1.05 s, so the keys have
    // to interrupt it at their own times.
    m.delay(5000);
  });
  ASSERT_EQ(g_seen.size(), 4u);
  const KeyEvent want[] = {
      {250'000'000, 0x1C}, {300'000'000, 0x9C}, {1'000'000'000, 0x48}, {1'050'000'000, 0xC8}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_seen[i].time_ns, want[i].time_ns) << i;
    EXPECT_EQ(g_seen[i].scancode, want[i].scancode) << i;
  }
}

TEST(HeadlessHostTest, DumpRecordsAreLaidOutByteForByte) {
  const fs::path dir = freshDir("dump");
  HeadlessConfig config;
  hosts::RunLimits limits;
  config.dump_path = (dir / "run.dump").string();
  // fourKindsOfRefresh loops without end; this limit is what stops it, after refreshes 0 to 3,
  // with exit code 0.
  limits.max_frames = 4;
  std::vector<uint8_t> palette(kDacSize);
  std::vector<uint8_t> text_vram(kPageSize);
  {
    HeadlessHost host(
        config,
        [&](const Refresh& r) {
          // Refresh 0 has the same palette as refresh 1, so this copy serves as the expected
          // palette of record 1 below.
          if (r.index == 0) palette.assign(r.dac, r.dac + kDacSize);
          if (r.index == 3) text_vram.assign(r.vram, r.vram + kPageSize);
        },
        limits);
    EXPECT_EQ(runOn(host, fourKindsOfRefresh), 0);
    // The file is read back below, so the outputs are closed first; finish() is also where a late
    // write error would surface.
    host.finish();
  }
  const std::vector<uint8_t> dump = readFile(config.dump_path);
  ASSERT_EQ(dump.size(), 4 * output::kDumpRecordSize);
  // 16 bytes of header, 768 of palette (256 entries of three bytes) and 64000 of page make 64784.
  ASSERT_EQ(output::kDumpRecordSize, 64784u);

  // Refresh 1 by hand: 14268123 ns is 14268 us = 0x37BC.
  const uint8_t* rec = dump.data() + output::kDumpRecordSize;
  // The header holds four letters, the refresh index in four bytes and the time in microseconds in
  // eight, both with the low byte first: 0x37BC is stored as BC 37.
  const uint8_t head[16] = {'S', 'F', '1', '3', 1, 0, 0, 0, 0xBC, 0x37, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + 16), std::vector<uint8_t>(head, head + 16));
  // Entry 5 starts at byte 5 * 3 = 15 of the palette. The dump keeps the DAC values as they were
  // set, 63, 32 and 1, whereas the PNG frames widen them to eight bits.
  EXPECT_EQ(rec[16 + 15], 63);
  EXPECT_EQ(rec[16 + 16], 32);
  EXPECT_EQ(rec[16 + 17], 1);
  EXPECT_EQ(std::vector<uint8_t>(rec + 16, rec + 16 + kDacSize), palette);
  std::vector<uint8_t> page(kPageSize, 0);
  page[7] = 5;
  EXPECT_EQ(std::vector<uint8_t>(rec + 16 + kDacSize, rec + output::kDumpRecordSize), page);

  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* r = dump.data() + k * output::kDumpRecordSize;
    EXPECT_EQ(std::string(r, r + 4), "SF13");
    // Built up byte by byte, so the check does not depend on the byte order of the machine running
    // it. The top byte is cast first because shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16 | static_cast<uint32_t>(r[7]) << 24, k);
    uint64_t us = 0;
    for (int i = 0; i < 8; ++i) us |= static_cast<uint64_t>(r[8 + i]) << (8 * i);
    EXPECT_EQ(us, static_cast<uint64_t>(Machine::refreshTime(k) / 1000));
    const std::vector<uint8_t> dac(r + 16, r + 16 + kDacSize);
    if (k >= 2) {
      EXPECT_EQ(dac, std::vector<uint8_t>(kDacSize, 0));  // display off, text mode
    }
  }
  // Text mode keeps the page as it is in the record.
  const uint8_t* r3 = dump.data() + 3 * output::kDumpRecordSize + 16 + kDacSize;
  EXPECT_EQ(std::vector<uint8_t>(r3, r3 + kPageSize), text_vram);
}

// Width and height stay 0 and `rgb` stays empty when a file cannot be decoded, so the size checks
// in the test catch a bad PNG.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Decoded decodePng(const fs::path& p) {
  png_image image{};
  // libpng's simplified reader wants the structure zeroed and the version filled in before the
  // first call.
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_file(&image, p.string().c_str())) return d;
  // Opening the file sets the format to the file's own. Changing it here makes libpng convert to
  // three bytes per pixel, and it must come before PNG_IMAGE_SIZE, which computes the buffer size
  // from the format.
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return {};
  d.width = image.width;
  d.height = image.height;
  return d;
}

TEST(HeadlessHostTest, PngFramesDecodeToTheDacColoursAndBlackWithoutAPicture) {
  const fs::path dir = freshDir("png") / "frames";  // created by the host
  HeadlessConfig config;
  hosts::RunLimits limits;
  config.frames_dir = dir.string();
  limits.max_frames = 4;
  {
    HeadlessHost host(config, {}, limits);
    EXPECT_EQ(runOn(host, fourKindsOfRefresh), 0);
    host.finish();
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000001.png",
                                             "frame_000002.png", "frame_000003.png"}));

  const Decoded shown = decodePng(dir / "frame_000001.png");
  ASSERT_EQ(shown.width, 320u);
  ASSERT_EQ(shown.height, 200u);
  EXPECT_EQ(shown.rgb[7 * 3], 255);      // 63 -> 255
  EXPECT_EQ(shown.rgb[7 * 3 + 1], 130);  // 32 -> 128 | 2
  EXPECT_EQ(shown.rgb[7 * 3 + 2], 4);    // 1 -> 4
  EXPECT_EQ(shown.rgb[0], 0);            // default palette entry 0 is black
  for (const char* black : {"frame_000002.png", "frame_000003.png"}) {
    const Decoded d = decodePng(dir / black);
    // Without this size check a file that failed to decode would pass, since its empty buffer
    // equals a zero-filled vector of length 0.
    ASSERT_EQ(d.rgb.size(), 320u * 200 * 3) << black;
    EXPECT_EQ(d.rgb, std::vector<uint8_t>(d.rgb.size(), 0)) << black;
  }
  EXPECT_EQ(picture::widenDacComponent(0), 0);
  // 21 shifted left by two is 84, and its top two bits, 21 >> 4 = 1, fill the low end, which gives
  // 85.
  EXPECT_EQ(picture::widenDacComponent(21), 85);
}

TEST(HeadlessHostTest, TraceLinesCarryRefreshIndexAndMicroseconds) {
  const fs::path dir = freshDir("trace");
  HeadlessConfig config;
  config.trace_path = (dir / "run.trace").string();
  {
    HeadlessHost host(config);
    runOn(host, [](Machine& m) {
      m.event(ShowEvent::stageBegin("test"));  // before any refresh
      m.delay(100);                            // refreshes 0..7
      m.event(ShowEvent::timerSet(70));
      m.waitRetrace();  // refresh 8
      m.event(ShowEvent::stageEnd("test"));
    });
    // The largest index and time go straight to the host, as no run would reach them. Any
    // narrowing or sign error in the formatting would show; the time is cut to whole microseconds,
    // 9223372036854775.
    host.event(4294967295u, 9'223'372'036'854'775'807, ShowEvent::exit(0));
    host.finish();
  }
  EXPECT_EQ(
      readLines(config.trace_path),
      (std::vector<std::string>{"0 0 stage test begin", "7 100000 timer set 70",
                                "8 114144 stage test end", "4294967295 9223372036854775 exit 0"}));
}

// A program that would run forever.
void forever(Machine& m) {
  m.setMode(VideoMode::Mode13h);
  // Neither loop nor program returns; runOn gets out only through the ProgramExit that ends the
  // run.
  for (;;) m.delay(1);
}

TEST(HeadlessHostTest, FrameLimitEndsInOrderAfterTheLastFrameIsRecorded) {
  for (int64_t limit : {1, 3}) {
    SCOPED_TRACE(limit);
    HeadlessConfig config;
    hosts::RunLimits limits;
    limits.max_frames = limit;
    uint32_t last = 0;
    HeadlessHost host(
        config, [&](const Refresh& r) { last = r.index; }, limits);
    EXPECT_EQ(runOn(host, forever), 0);
    EXPECT_EQ(host.framesRecorded(), static_cast<uint64_t>(limit));
    // Indexes start at 0, so a limit of 3 ends with refresh 2, and the callback has seen it before
    // the run stops.
    EXPECT_EQ(last, limit - 1);
  }
}

TEST(HeadlessHostTest, TimeLimitStopsTheClockAtTheLimit) {
  // A limit of 0 comes before any refresh is recorded, 100 ms falls between refreshes 7 and 8 and
  // leaves 8 frames, and refreshTime(5) lands on a refresh, which is then left out: frames 0 to 4
  // remain.
  for (int64_t until : {int64_t{0}, int64_t{100'000'000}, Machine::refreshTime(5)}) {
    SCOPED_TRACE(until);
    HeadlessConfig config;
    hosts::RunLimits limits;
    limits.until_ns = until;
    // Starting below 0 lets the last check hold for a limit of 0, where the callback is not
    // called.
    int64_t last_time = -1;
    HeadlessHost host(
        config, [&](const Refresh& r) { last_time = r.time_ns; }, limits);
    EXPECT_EQ(runOn(host, forever), 0);
    EXPECT_EQ(host.now(), until);
    uint64_t before = 0;  // refreshes strictly before the limit
    while (Machine::refreshTime(before) < until) ++before;
    EXPECT_EQ(host.framesRecorded(), before);
    EXPECT_LT(last_time, until);
  }
}

TEST(HeadlessHostTest, OutputsThatCannotBeCreatedAreReported) {
  const fs::path dir = freshDir("errors");
  // The temporary stream closes at the end of the statement, so a regular file now stands where
  // the last case asks for a folder.
  std::ofstream(dir / "plain_file") << "x";
  HeadlessConfig missing_folder;
  missing_folder.dump_path = (dir / "no" / "such" / "run.dump").string();
  EXPECT_THROW(HeadlessHost{missing_folder}, OutputError);
  HeadlessConfig trace_in_missing_folder;
  // The dump path is good here, so the exception has to come from the trace.
  trace_in_missing_folder.dump_path = (dir / "ok.dump").string();
  trace_in_missing_folder.trace_path = (dir / "no" / "run.trace").string();
  EXPECT_THROW(HeadlessHost{trace_in_missing_folder}, OutputError);
  HeadlessConfig frames_on_a_file;
  frames_on_a_file.frames_dir = (dir / "plain_file").string();
  EXPECT_THROW(HeadlessHost{frames_on_a_file}, OutputError);

  // A write that fails is reported when the outputs are closed.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  HeadlessConfig full;
  hosts::RunLimits limits;
  // This Linux device can be opened, but writes to it fail with ENOSPC, so the constructor
  // succeeds and the error appears only later.
  full.dump_path = "/dev/full";
  limits.max_frames = 2;
  HeadlessHost host(full, {}, limits);
  bool reported = false;  // during the run or when the file is closed
  try {
    runOn(host, forever);
    host.finish();
  } catch (const OutputError& e) {
    reported = true;
    EXPECT_EQ(std::string(e.what()),
              "cannot write /dev/full: " + std::string(std::strerror(ENOSPC)));
  }
  EXPECT_TRUE(reported);
  EXPECT_NO_THROW(host.finish());  // reported once
}

// A program with a tick handler, keys and palette work, so that repeats have much to agree on.
int g_ticks = 0;
void countTick() { ++g_ticks; }
void busyProgram(Machine& m) {
  // The count is global. Without this reset the second run would start from the first one's ticks
  // and draw other bytes.
  g_ticks = 0;
  m.setMode(VideoMode::Mode13h);
  // Integer division makes this 17045.
  m.setTimer(countTick, 1193181 / 70);
  m.event(ShowEvent::timerSet(70));
  for (int frame = 0;; ++frame) {
    for (int i = 0; i < 320; ++i)
      m.vram()[(frame * 7 + i * 13) % kPageSize] = static_cast<uint8_t>(g_ticks + i);
    // Pixels and palette both depend on the tick count, so a timer tick that falls in another
    // frame in one run changes the dump and the PNG files.
    m.setDac(static_cast<uint8_t>(frame), static_cast<uint8_t>(g_ticks), 10, 20);
    // The trace carries each key read (as an event's value) and the frame it came in.
    if (m.biosKeyPressed()) m.event(ShowEvent::music(m.biosReadKey(), frame));
    m.waitRetrace();
  }
}

TEST(HeadlessHostTest, IdenticalRunsGiveIdenticalBytes) {
  auto run = [](const std::string& name) {
    const fs::path dir = freshDir(name);
    HeadlessConfig config;
    hosts::RunLimits limits;
    config.frames_dir = (dir / "frames").string();
    config.dump_path = (dir / "run.dump").string();
    config.trace_path = (dir / "run.trace").string();
    // The last scripted event is the release of space at 0.65 s, so both keys are over before the
    // run ends.
    limits.until_ns = 750'000'000;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // path.
    EXPECT_TRUE(ParseKeyScript("a@0.3,space@0.6", limits.keys, error));
    HeadlessHost host(config, {}, limits);
    runOn(host, busyProgram);
    host.finish();
    return dir;
  };
  const fs::path a = run("same_a");
  const fs::path b = run("same_b");
  // Two missing dumps would both read as empty and compare equal, so one is checked for content
  // first.
  EXPECT_FALSE(readFile(a / "run.dump").empty());
  EXPECT_EQ(readFile(a / "run.dump"), readFile(b / "run.dump"));
  EXPECT_EQ(readFile(a / "run.trace"), readFile(b / "run.trace"));
  EXPECT_EQ(readLines(a / "run.trace").size(), 3u);  // timer set and two keys
  size_t frames = 0;
  for (const auto& e : fs::directory_iterator(a / "frames")) {
    ++frames;
    EXPECT_EQ(readFile(e.path()), readFile(b / "frames" / e.path().filename()))
        << e.path().filename();
  }
  // Each recorded refresh gives one dump record and one PNG; 750 ms holds refreshes 0 to 52, so 53
  // of each.
  EXPECT_EQ(frames, readFile(a / "run.dump").size() / output::kDumpRecordSize);
}

}  // namespace
}  // namespace sf::headless
