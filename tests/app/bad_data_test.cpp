// The built program on damaged data sets: each ends with one clear line on stderr and its
// exit code, never a crash. The damaged archives are made from the build's own data set.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "support/run_command.h"

namespace sf {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<ArchiveEntryData>;

Entries dataSet() {
  Entries all;
  for (const ArcDirEntry& d : readdirectory(STARFOLD_DATA))
    all.push_back({d.name, readentry(STARFOLD_DATA, d.info), d.info.pmode, d.info.desc});
  return all;
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

using Outcome = testing::CommandOutcome;

Outcome runOn(const fs::path& data, const std::string& stage, const std::string& args = "") {
  const fs::path err =
      fs::path(::testing::TempDir()) / ("bad_data_" + std::to_string(::getpid()) + ".err");
  std::string cmd =
      std::string("'") + STARFOLD_BIN + "' --headless --until 120 --data '" + data.string() + "'";
  if (!stage.empty()) cmd += " --stage " + stage;
  if (!args.empty()) cmd += " " + args;
  cmd += " </dev/null >/dev/null";
  return testing::RunCommand(cmd, err.string());
}

struct Damage {
  const char* what;
  const char* stage;  // "" for the whole show
  int code;
  const char* message;  // a part of the one line on stderr ("@" stands for the data file)
  std::function<void(const fs::path&)> make;
  const char* args = "";  // more options, e.g. the sound device
};

// Every entry of the data set but `name`; or with `name` cut to `keep` bytes.
std::function<void(const fs::path&)> without(const std::string& name) {
  return [name](const fs::path& p) {
    Entries e = dataSet();
    std::erase_if(e, [&](const ArchiveEntryData& d) { return d.name == name; });
    writearchive(p.string(), e);
  };
}
std::function<void(const fs::path&)> cut(const std::string& name, size_t keep) {
  return [name, keep](const fs::path& p) {
    Entries e = dataSet();
    for (ArchiveEntryData& d : e)
      if (d.name == name) d.data.resize(keep);
    writearchive(p.string(), e);
  };
}
// The whole data set as bytes, changed by `change` before it is written.
std::function<void(const fs::path&)> bytesOf(std::function<void(std::vector<uint8_t>&)> change) {
  return [change](const fs::path& p) {
    std::vector<uint8_t> bytes = buildarchive(dataSet());
    change(bytes);
    writeBytes(p, bytes);
  };
}
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(BadDataTest, EachDamageEndsWithOneLineAndItsCode) {
  const std::vector<Damage> cases = {
      {"no archive", "", 2, "cannot open", [](const fs::path&) {}},
      {"a file without the signature", "", 2, "@ is not an Xarc10 archive",
       [](const fs::path& p) { writeBytes(p, std::vector<uint8_t>(4096, 0x55)); }},
      {"an empty file", "", 2, "@ is empty, not an Xarc10 archive",
       [](const fs::path& p) { writeBytes(p, {}); }},
      {"a truncated download", "", 2, "@ is not an Xarc10 archive",
       bytesOf([](std::vector<uint8_t>& b) { b.resize(400000); })},
      {"a directory offset outside the file", "", 100, "@: the directory at offset",
       bytesOf([](std::vector<uint8_t>& b) { putLe32(b, b.size() - 4, 0x7FFFFFF0); })},
      {"data cut out before the directory", "", 100, "@ is truncated at",
       bytesOf([](std::vector<uint8_t>& b) {
         // The last 100000 bytes of the data go; the directory and trailer stay.
         const size_t dir =
             b[b.size() - 4] | b[b.size() - 3] << 8 | b[b.size() - 2] << 16 | b[b.size() - 1] << 24;
         b.erase(b.begin() + static_cast<long>(dir) - 100000, b.begin() + static_cast<long>(dir));
         putLe32(b, b.size() - 4, static_cast<uint32_t>(dir - 100000));
       })},
      {"a truncated directory", "", 100, "read past the end",
       [](const fs::path& p) {
         std::vector<uint8_t> bytes = buildarchive(dataSet());
         // Keep the data and the first half of the directory, then the trailer.
         const size_t dir = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 |
                            bytes[bytes.size() - 2] << 16 | bytes[bytes.size() - 1] << 24;
         std::vector<uint8_t> cut_bytes(bytes.begin(), bytes.begin() + dir);
         const size_t half = (bytes.size() - 10 - dir) / 2;
         cut_bytes.insert(cut_bytes.end(), bytes.begin() + dir, bytes.begin() + dir + half);
         cut_bytes.insert(cut_bytes.end(), bytes.end() - 10, bytes.end() - 4);
         const uint32_t d = static_cast<uint32_t>(dir);
         for (int i = 0; i < 4; ++i) cut_bytes.push_back(static_cast<uint8_t>(d >> (8 * i)));
         writeBytes(p, cut_bytes);
       }},
      {"a missing entry a loader needs", "voxel", 2, "@ has no entry \"shadow.bin\"",
       without("shadow.bin")},
      {"a missing picture", "title", 2, "starfold.pcx", without("starfold.pcx")},
      {"a palette too short for its reader", "intro", 100, "intro.pal", cut("intro.pal", 100)},
      {"a font too short for its reader", "outtro", 100, "font10.dat", cut("font10.dat", 5000)},
      {"a tunnel texture too short", "tunnel", 100, "entry \"plasma.bin\" of @",
       cut("plasma.bin", 1000)},
      // Entries cut short are error 100 naming them; none is completed from the next entry.
      {"a title picture cut short", "title", 100, "entry \"starfold.pcx\" of @ is truncated",
       cut("starfold.pcx", 30000)},
      {"a title picture without its palette", "title", 100, "entry \"starfold.pcx\"",
       cut("starfold.pcx", 60122 - 700)},
      {"a title picture one byte short", "title", 100, "no palette marker",
       cut("starfold.pcx", 60122 - 1)},
      {"an empty module", "title", 100, "entry \"starfold.gdm\"", cut("starfold.gdm", 0),
       "--sound sb16"},
      {"an empty setup picture", "", 100, "entry \"setup4.pcx\"", cut("setup4.pcx", 0)},
      {"an object cut short", "drop", 100, "entry \"pistolet.vo\" of @ is truncated",
       cut("pistolet.vo", 12000)},
      {"an intensity table cut short", "drop", 100, "entry \"backgr.it\"", cut("backgr.it", 8000)},
      {"a colour map cut short", "voxel", 100, "entry \"shadow.bin\"", cut("shadow.bin", 30000)},
      {"a credit sprite cut short", "intro", 100, "entry \"brelmo.spr\"", cut("brelmo.spr", 1000)},
      {"a driver cut inside its signature", "title", 100, "sb16.mse", cut("sb16.mse", 3),
       "--sound sb16"},
      {"an empty driver entry", "title", 100, "pas.mse", cut("pas.mse", 0), "--sound pas"},
      {"a module cut short", "title", 100, "entry \"starfold.gdm\" of @ is truncated",
       cut("starfold.gdm", 150000), "--sound sb16"},
      {"a module cut inside its patterns", "title", 100, "starfold.gdm", cut("starfold.gdm", 2000),
       "--sound gus"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path data =
        fs::path(::testing::TempDir()) / ("damaged_" + std::to_string(::getpid()) + ".dat");
    fs::remove(data);
    c.make(data);
    const Outcome o = runOn(data, c.stage, c.args);
    EXPECT_EQ(o.code, c.code) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "more than one line: " << o.err;
    std::string message = c.message;
    if (const size_t at = message.find('@'); at != std::string::npos)
      message.replace(at, 1, data.string());
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    fs::remove(data);
  }
}

// An empty entry lies where the next one starts; each reader still takes its own entry's size
// from its own directory record, so the others play as they are.
TEST(BadDataTest, AnEmptyEntryLeavesTheEntriesAfterItIntact) {
  const struct {
    const char* empty;
    const char* sound;
  } cases[] = {{"pas.mse", "sb16"}, {"gus.mse", "sb1x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.empty);
    const fs::path dir = fs::path(::testing::TempDir());
    const fs::path data = dir / ("empty_" + std::to_string(::getpid()) + ".dat");
    const fs::path wav = dir / ("empty_" + std::to_string(::getpid()) + ".wav");
    cut(c.empty, 0)(data);
    const Outcome o =
        runOn(data, "title",
              std::string("--until 1 --sound ") + c.sound + " --wav '" + wav.string() + "'");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    if (std::string(c.sound) == "sb1x") {
      // 22050 Hz, one channel, 8 bits, as the Sound Blaster 1.x plays.
      std::ifstream in(wav, std::ios::binary);
      std::vector<uint8_t> head(36);
      in.read(reinterpret_cast<char*>(head.data()), 36);
      EXPECT_EQ(head[22], 1);
      EXPECT_EQ(head[24] | head[25] << 8, 22050);
      EXPECT_EQ(head[34], 8);
    }
    fs::remove(data);
    fs::remove(wav);
  }
}

// An object the program cannot take ends the show with its own line on the console and an exit
// code that says it failed (it used to be 0, as if the show had ended well).
TEST(BadDataTest, AnObjectThatDoesNotFitEndsWithItsLineAndCode201) {
  const fs::path dir = fs::path(::testing::TempDir());
  const fs::path data = dir / ("big_object_" + std::to_string(::getpid()) + ".dat");
  const fs::path out = dir / ("big_object_" + std::to_string(::getpid()) + ".out");
  Entries e = dataSet();
  for (ArchiveEntryData& d : e)
    if (d.name == "pistolet.vo") d.data = {1, 0, 0x30, 0x75};  // vertices only: 30000 of them
  writearchive(data.string(), e);
  const std::string cmd = std::string("'") + STARFOLD_BIN + "' --headless --until 120 --data '" +
                          data.string() + "' --stage drop </dev/null >'" + out.string() +
                          "' 2>/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 201);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Error opening .VO-file\n");
  fs::remove(data);
  fs::remove(out);
}

}  // namespace
}  // namespace sf
