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

namespace sf {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<ArchiveEntryData>;

// Reads every entry into memory with its pmode and desc, so a rebuilt archive differs from the
// build's own only by the damage. Each call reads afresh, and no case sees another's changes.
Entries dataSet() {
  Entries all;
  for (const ArcDirEntry& d : readdirectory(STARFOLD_DATA))
    all.push_back({d.name, readentry(STARFOLD_DATA, d.info), d.info.pmode, d.info.desc});
  return all;
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program through the shell and collects its exit code and stderr; stdout is dropped. The
// process id in the file name keeps test processes running side by side apart.
Outcome runOn(const fs::path& data, const std::string& stage) {
  const fs::path err = fs::path(::testing::TempDir()) / ("bad_data_" + std::to_string(::getpid()) + ".err");
  std::string cmd = std::string("'") + STARFOLD_BIN + "' --headless --until 120 --data '" +
                    data.string() + "'";
  if (!stage.empty()) cmd += " --stage " + stage;
  cmd += " </dev/null >/dev/null 2>'" + err.string() + "'";
  Outcome o;
  const int status = std::system(cmd.c_str());
  // Without a normal exit the code stays -1, which no case expects, so the test fails.
  if (status != -1 && WIFEXITED(status)) o.code = WEXITSTATUS(status);
  std::ifstream in(err);
  std::stringstream ss;
  ss << in.rdbuf();
  o.err = ss.str();
  return o;
}

// In the table, code 2 goes with an archive or entry that cannot be found and 100 with data that
// ends too early.
struct Damage {
  const char* what;
  const char* stage;  // "" for the whole show
  int code;
  const char* message;  // a part of the one line on stderr
  std::function<void(const fs::path&)> make;
};

// Every entry of the data set but `name`; or with `name` cut to `keep` bytes.
std::function<void(const fs::path&)> without(const std::string& name) {
  // The name is captured by value because the returned function runs after the parameter is gone.
  return [name](const fs::path& p) {
    Entries e = dataSet();
    std::erase_if(e, [&](const ArchiveEntryData& d) { return d.name == name; });
    writearchive(p.string(), e);
  };
}
std::function<void(const fs::path&)> cut(const std::string& name, size_t keep) {
  return [name, keep](const fs::path& p) {
    Entries e = dataSet();
    // resize can also grow, so keep must be below the entry's size; otherwise the entry is padded
    // with zeros instead of cut.
    for (ArchiveEntryData& d : e)
      if (d.name == name) d.data.resize(keep);
    writearchive(p.string(), e);
  };
}

TEST(BadData, EachDamageEndsWithOneLineAndItsCode) {
  const std::vector<Damage> cases = {
      {"no archive", "", 2, "cannot open", [](const fs::path&) {}},
      {"a file without the signature", "", 2, "setup4.pcx",
       [](const fs::path& p) { writeBytes(p, std::vector<uint8_t>(4096, 0x55)); }},
      {"a truncated directory", "", 100, "read past the end",
       [](const fs::path& p) {
         std::vector<uint8_t> bytes = buildarchive(dataSet());
         // Keep the data and the first half of the directory, then the trailer.
         const size_t dir = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 |
                            bytes[bytes.size() - 2] << 16 | bytes[bytes.size() - 1] << 24;
         // The last four bytes give the directory's offset, low byte first. The data before it is
         // copied whole, so that offset stays valid in the shortened file.
         std::vector<uint8_t> cut_bytes(bytes.begin(), bytes.begin() + dir);
         // The trailer is 10 bytes. With 1210 bytes and a directory at 1000, half is 100, and the
         // result has 1000 + 100 + 10 bytes.
         const size_t half = (bytes.size() - 10 - dir) / 2;
         cut_bytes.insert(cut_bytes.end(), bytes.begin() + dir, bytes.begin() + dir + half);
         // Copies the trailer's first six bytes as they are; the loop below writes the offset
         // again.
         cut_bytes.insert(cut_bytes.end(), bytes.end() - 10, bytes.end() - 4);
         const uint32_t d = static_cast<uint32_t>(dir);
         for (int i = 0; i < 4; ++i) cut_bytes.push_back(static_cast<uint8_t>(d >> (8 * i)));
         writeBytes(p, cut_bytes);
       }},
      {"a missing entry a loader needs", "voxel", 2, "shadow.bin", without("shadow.bin")},
      {"a missing picture", "title", 2, "starfold.pcx", without("starfold.pcx")},
      {"a palette too short for its reader", "intro", 100, "intro.pal", cut("intro.pal", 100)},
      {"a font too short for its reader", "outtro", 100, "font10.dat", cut("font10.dat", 5000)},
      {"a tunnel texture too short", "tunnel", 100, "plasma.bin", cut("plasma.bin", 1000)},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path data = fs::path(::testing::TempDir()) / ("damaged_" + std::to_string(::getpid()) + ".dat");
    // The "no archive" case creates nothing, so a file left by an earlier run has to go first.
    fs::remove(data);
    c.make(data);
    const Outcome o = runOn(data, c.stage);
    EXPECT_EQ(o.code, c.code) << o.err;
    // This must stop the test on empty output: size() - 1 would wrap round to npos, and the next
    // check would then pass.
    ASSERT_FALSE(o.err.empty());
    // The first newline has to be the last character, so a second line fails and so does a line
    // without its newline.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "more than one line: " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    fs::remove(data);
  }
}

}  // namespace
}  // namespace sf
