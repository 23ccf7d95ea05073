// The README's device and exit-code tables say what the program's own tables say, row by row.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/exit_codes.h"
#include "music/devices.h"

namespace sf {
namespace {

// The body rows of the README table whose header line is `header`.
std::vector<std::string> readmeTable(const std::string& header) {
  std::ifstream in(std::string(STARFOLD_SOURCE_DIR) + "/README.md");
  EXPECT_TRUE(in) << "README.md";
  std::vector<std::string> rows;
  std::string line;
  // Stops with `line` equal to the header, or at the end of the file with some other text in it,
  // which is how the check after the loop notices a missing table.
  while (std::getline(in, line) && line != header) {
  }
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(line, header) << "no table headed " << header;
  std::getline(in, line);  // |---|
  while (std::getline(in, line) && !line.empty() && line[0] == '|') rows.push_back(line);
  return rows;
}

std::string hexPort(uint16_t port) {
  std::ostringstream s;
  // Lowercase, without prefix or padding: 0x220 gives "220h".
  s << std::hex << port << 'h';
  return s.str();
}

TEST(ReadmeTablesTest, DevicesAreTheDeviceTable) {
  std::vector<std::string> expected;
  for (const music::DeviceProfile& d : music::kDevices) {
    const char* taps = d.interpolation == 4 ? "cubic" : d.interpolation == 2 ? "linear" : "none";
    // Rows are compared as whole strings, so spacing and backticks count; 22050, 8 and 1 give
    // "22050 Hz 8-bit mono".
    expected.push_back(std::string("| ") + d.name + " | `" + d.option + "` | `" + d.entry + "` | " +
                       std::to_string(d.rate) + " Hz " + std::to_string(d.bits) + "-bit " +
                       (d.channels == 1 ? "mono" : "stereo") + " | " + taps + " | " +
                       hexPort(d.default_port) + ", " + std::to_string(d.default_irq) + ", " +
                       std::to_string(d.default_dma) + " |");
  }
  // The two literals join into one header line, which must equal the README's exactly.
  EXPECT_EQ(readmeTable("| device | `--sound` | driver entry | output | interpolation | "
                        "driver's port, IRQ, DMA |"),
            expected);
}

TEST(ReadmeTablesTest, ExitCodesAreTheExitCodeTable) {
  std::vector<std::string> expected;
  for (const ExitCodeInfo& e : kExitCodes)
    expected.push_back("| " + std::to_string(e.code) + " | " + e.meaning + " |");
  // Comparing whole vectors also catches missing, extra or reordered rows.
  EXPECT_EQ(readmeTable("| code | meaning |"), expected);
}

}  // namespace
}  // namespace sf
