// LoadMSE and FreeMSE: each driver entry sets the output the kit emulates, the port, IRQ and
// DMA come back as in use, entries the kit does not recognise get the 16-bit stereo output,
// and faulty entries, a missing archive or an output that cannot open give their statuses.
#include <gtest/gtest.h>

#include "asset_error.h"
#include "kit_fixture.h"
#include "music/kit_status.h"

namespace sf::testing {
namespace {

struct DeviceCase {
  const char* entry;
  int rate, channels, bits, taps;
  uint16_t port;  // reported for the driver's choice
  uint8_t irq, dma;
};

// What the issue asks of each device; taps 1 = no interpolation, 2 linear, 4 cubic.
const DeviceCase kDeviceCases[] = {
    {"gus.mse", 44100, 2, 16, 4, 0x240, 11, 1},
    {"sb1x.mse", 22050, 1, 8, 1, 0x220, 7, 1},
    {"sb2x.mse", 44100, 1, 8, 1, 0x220, 7, 1},
    {"sbpro.mse", 22050, 2, 8, 1, 0x220, 7, 1},
    {"sb16.mse", 44100, 2, 16, 2, 0x220, 5, 1},
    {"pas.mse", 44100, 2, 16, 2, 0x388, 10, 3},
    // Not recognised: the generic 16-bit stereo output at 220h, IRQ 7, DMA 1.
    {"foreign.mse", 44100, 2, 16, 2, 0x220, 7, 1},
    {"unknown.mse", 44100, 2, 16, 2, 0x220, 7, 1},  // its own defaults are 220h, 7, 1 too
};

class DriverLoadTest : public ::testing::Test {
 protected:
  KitTempDir dir;
  std::string archive = WriteKitArchive(dir);
  RecordingSink sink;
};

TEST_F(DriverLoadTest, EachEntrySetsItsDeviceOutputAndReportsPortIrqDma) {
  for (const DeviceCase& c : kDeviceCases) {
    SCOPED_TRACE(c.entry);
    SoundMachine m(&sink);
    uint16_t port = 0xFFFF;
    uint8_t irq = 255, dma = 255;
    ASSERT_EQ(LoadDriver(archive, c.entry, port, irq, dma), 0) << MusicErrorText();
    EXPECT_EQ(sink.format, (machine::AudioFormat{c.rate, c.channels, c.bits}));
    EXPECT_TRUE(sink.is_open);
    ASSERT_NE(music::Kit().device(), nullptr);
    EXPECT_EQ(music::Kit().device()->interpolation, c.taps);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(irq, c.irq);
    EXPECT_EQ(dma, c.dma);
    EXPECT_EQ(MusicErrorText(), "");

    // Chosen values stay as chosen.
    port = 0x260, irq = 12, dma = 5;
    ASSERT_EQ(LoadDriver(archive, c.entry, port, irq, dma), 0);
    EXPECT_EQ(port, 0x260);
    EXPECT_EQ(irq, 12);
    EXPECT_EQ(dma, 5);
    FreeMSE();
    EXPECT_FALSE(sink.is_open);
    EXPECT_EQ(music::Kit().device(), nullptr);
  }
}

TEST_F(DriverLoadTest, FaultyEntriesAndUnopenableOutputsGiveTheirStatuses) {
  struct Case {
    const char* what;
    std::string path;
    int32_t offset;  // -2: the entry named below
    const char* entry;
    uint16_t status;
    const char* text;  // part of MusicErrorText
  };
  const std::string missing = dir.file("missing.dat");
  const int64_t archive_size = static_cast<int64_t>(std::filesystem::file_size(archive));
  const Case cases[] = {
      {"unknown descriptor version", archive, -2, "version.mse", 180, "version"},
      {"empty device name", archive, -2, "noname.mse", 180, "name length"},
      {"descriptor cut short", archive, -2, "cut.mse", 100, "header"},
      {"offset past the end", archive, static_cast<int32_t>(archive_size), "", 100, "past the end"},
      {"entry not found", archive, -1, "", 2, "no driver entry"},
      {"archive missing", missing, 0, "", 2, "missing.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundMachine m(&sink);
    uint16_t port = 0xFFFF;
    uint8_t irq = 255, dma = 255;
    const int32_t offset = c.offset == -2 ? EntryOffset(archive, c.entry) : c.offset;
    const int32_t size = c.offset == -2 ? EntrySize(archive, c.entry) : -1;
    EXPECT_EQ(LoadMSE(c.path, offset, 22, 1024, port, irq, dma, size), c.status);
    EXPECT_NE(MusicErrorText().find(c.text), std::string::npos) << MusicErrorText();
    EXPECT_EQ(music::Kit().device(), nullptr);
    EXPECT_FALSE(sink.is_open);
    // Nothing can follow a failed driver load.
    GDMHeader header;
    EXPECT_EQ(LoadModule(archive, header), music::kStatusNoDriver);
    EXPECT_EQ(StartOutput(2, 0), music::kStatusNoDriver);
  }

  SCOPED_TRACE("output cannot be opened");
  SoundMachine m(&sink);
  sink.fail_open = "no such device";
  EXPECT_EQ(LoadDriver(archive, "sb16.mse"), music::kStatusOutputFailed);
  EXPECT_NE(MusicErrorText().find("cannot open the audio output for the Sound Blaster 16"),
            std::string::npos)
      << MusicErrorText();
  EXPECT_NE(MusicErrorText().find("no such device"), std::string::npos);
  EXPECT_EQ(music::Kit().device(), nullptr);
}

TEST_F(DriverLoadTest, FreeMseWithoutADriverDoesNothingAndAHeadlessRunNeedsNoSink) {
  SoundMachine m(nullptr);
  FreeMSE();
  EXPECT_EQ(music::Kit().device(), nullptr);
  EXPECT_EQ(LoadDriver(archive, "gus.mse"), 0);  // rendered and discarded
  FreeMSE();
  FreeMSE();
  EXPECT_EQ(music::Kit().device(), nullptr);
}

TEST(DriverEntriesTest, MkassetsMakesTheSixDescriptorsAndNoOther) {
  assets::FontLibrary fonts("");
  assets::BuildContext context(fonts);
  for (const char* name : kDriverEntries) {
    const music::ParsedDescriptor d =
        music::ParseDescriptor(assets::MakeDriverEntry(context, name));
    ASSERT_EQ(d.kind, music::ParsedDescriptor::Kind::kDevice) << name;
    EXPECT_STREQ(d.device->entry, name);
    EXPECT_EQ(d.name, d.device->name);
  }
  EXPECT_THROW(assets::MakeDriverEntry(context, "adlib.mse"), assets::AssetError);
}

}  // namespace
}  // namespace sf::testing
