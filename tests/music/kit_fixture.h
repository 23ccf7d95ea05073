// What the sound-kit tests share: a virtual-time machine whose host has an audio sink, a sink
// that records what it gets, a small quick module, and an archive with the six driver entries
// (as mkassets makes them), the module and a few faulty entries.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "drivers.h"
#include "fonts.h"
#include "gdm_writer.h"
#include "machine/audio_sink.h"
#include "machine/machine.h"
#include "music/music.h"
#include "music/sound_kit.h"
#include "registry.h"
#include "support/temp_dir.h"
#include "support/virtual_host.h"

namespace sf::testing {

// A pushing sink that keeps every sample; its open can be made to fail.
class RecordingSink : public machine::AudioSink {
 public:
  bool open(const machine::AudioFormat& f, std::string& error) override {
    if (!fail_open.empty()) {
      error = fail_open;
      return false;
    }
    format = f;
    is_open = true;
    ++opens;
    samples.clear();
    return true;
  }
  void write(const int16_t* s, size_t frames) override {
    EXPECT_TRUE(is_open);
    samples.insert(samples.end(), s, s + frames * static_cast<size_t>(format.channels));
  }
  void close() override {
    if (is_open) ++closes;
    is_open = false;
  }
  size_t frames() const { return samples.size() / static_cast<size_t>(format.channels); }

  std::string fail_open;  // non-empty: open fails with this reason
  machine::AudioFormat format;
  bool is_open = false;
  int opens = 0, closes = 0;
  std::vector<int16_t> samples;
};

class SoundHost : public VirtualHost {
 public:
  machine::AudioSink* audio() override { return sink; }
  machine::AudioSink* sink = nullptr;
};

// A machine on a virtual host with an audio sink, installed as the show's machine; the kit is
// shut down when it goes.
struct SoundMachine {
  SoundHost host;
  machine::Machine machine{host};
  explicit SoundMachine(machine::AudioSink* sink) {
    host.sink = sink;
    machine::setMachine(&machine);
  }
  ~SoundMachine() {
    ShutdownSoundKit();
    machine::setMachine(nullptr);
  }
};

// The quick module: 2 channels, speed 1 at 250 BPM, so a row is one 10 ms tick and a pattern
// 640 ms. Orders 0..3 play patterns 0..3; pattern 3 is pattern 1 ending in a jump back to
// order 1.
// A note every 4 rows on channel 0, every 8 on channel 1, at moderate levels.
constexpr double kQuickRowSeconds = 0.010;
inline std::vector<uint8_t> QuickModule() {
  using namespace assets::gdm;
  Song s;
  s.title = "kit test";
  s.musician = "tests";
  s.pan = {3, 12};
  s.speed = 1;
  s.bpm = 250;
  Sample tone;
  tone.name = "tone";
  tone.file_name = "TONE.SMP";
  for (int i = 0; i < 64; ++i) tone.pcm8.push_back(static_cast<int8_t>(i < 32 ? 60 : -60));
  tone.loop = true;
  tone.loop_end = 64;
  tone.volume = 40;
  s.samples = {tone};
  for (int p = 0; p < 3; ++p) {
    Pattern pat(2);
    for (int row = 0; row < kRows; row += 4) {
      Event& e = pat.at(row, 0);
      e.key = Key(4, (row / 4 + p * 3) % 12);
      e.sample = 1;
      if (row % 8 == 0) {
        Event& b = pat.at(row, 1);
        b.key = Key(3, p * 2);
        b.sample = 1;
        b.volume = 24;
      }
    }
    s.patterns.push_back(pat);
  }
  Pattern last = s.patterns[1];
  last.at(63, 1).effect = kPositionJump;
  last.at(63, 1).param = 1;
  s.patterns.push_back(last);
  s.orders = {0, 1, 2, 3};
  return WriteGdm(s);
}

// The position the quick module plays at song time t (seconds), as (order, row).
inline music::Position QuickPosition(double t) {
  int row = static_cast<int>(t / kQuickRowSeconds + 1e-9);
  int order = row / 64;
  row %= 64;
  if (order >= 4) order = 1 + (order - 1) % 3;
  return {static_cast<uint8_t>(order), static_cast<uint8_t>(row)};
}
// Rows from the start of the song to a position (before the first loop).
inline int QuickRows(music::Position p) { return p.order * 64 + p.row; }

// A fresh directory for the kit's files, removed with everything in it.
class KitTempDir : public TempDir {
 public:
  KitTempDir() : TempDir("starfold-kit") {}
};

inline const char* const kDriverEntries[] = {"gus.mse",   "sb1x.mse", "sb2x.mse",
                                             "sbpro.mse", "sb16.mse", "pas.mse"};

// The kit's archive: the six drivers from mkassets' maker, the module, and faulty entries.
inline std::string WriteKitArchive(const KitTempDir& dir,
                                   const std::vector<uint8_t>& module = QuickModule()) {
  std::vector<ArchiveEntryData> entries;
  assets::FontLibrary no_fonts("");  // the driver maker uses none
  assets::BuildContext context(no_fonts);
  for (const char* name : kDriverEntries)
    entries.push_back({name, assets::MakeDriverEntry(context, name), 0, "driver"});
  entries.push_back({"starfold.gdm", module, 0, "music"});
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // A DOS program where a descriptor should be: not ours, so the generic output.
  entries.push_back({"foreign.mse", bytes("MZ\x90\x00\x03\x00 a driver of another make"), 0, ""});
  // magic, device id, port 220h, IRQ 7, DMA 1, the name's length and the name
  auto descriptor = [&bytes](const char* magic, uint8_t id, uint8_t name_length) {
    std::vector<uint8_t> d = bytes(magic);
    d.insert(d.end(), {id, 0x20, 0x02, 7, 1, name_length});
    const std::vector<uint8_t> name = bytes("Card");
    d.insert(d.end(), name.begin(), name.end());
    return d;
  };
  entries.push_back({"unknown.mse", descriptor("SFMSE1", 9, 4), 0, ""});
  entries.push_back({"version.mse", descriptor("SFMSE2", 1, 4), 0, ""});
  entries.push_back({"noname.mse", descriptor("SFMSE1", 1, 0), 0, ""});
  entries.push_back({"garbage.gdm", bytes(std::string(400, 'x')), 0, ""});
  // Last: a descriptor cut short by the end of the data (the directory follows it).
  entries.push_back({"cut.mse", {'S', 'F', 'M', 'S', 'E', '1', 1, 0x20}, 0, ""});
  const std::string path = dir.file("kit.dat");
  writearchive(path, entries);
  return path;
}

inline int32_t EntryOffset(const std::string& archive, const std::string& name) {
  for (const ArcDirEntry& e : readdirectory(archive))
    if (e.name == name) return e.info.offs;
  ADD_FAILURE() << "no entry " << name;
  return -1;
}
inline int32_t EntrySize(const std::string& archive, const std::string& name) {
  for (const ArcDirEntry& e : readdirectory(archive))
    if (e.name == name) return e.info.orgsize;
  return -1;
}

// LoadMSE of a named entry with the setup screen's 22 and 1024.
inline uint16_t LoadDriver(const std::string& archive, const std::string& entry, uint16_t& port,
                           uint8_t& irq, uint8_t& dma) {
  return LoadMSE(archive, EntryOffset(archive, entry), 22, 1024, port, irq, dma,
                 EntrySize(archive, entry));
}
inline uint16_t LoadDriver(const std::string& archive, const std::string& entry) {
  uint16_t port = 0xFFFF;
  uint8_t irq = 255, dma = 255;
  return LoadDriver(archive, entry, port, irq, dma);
}

inline uint16_t LoadModule(const std::string& archive, GDMHeader& header,
                           const std::string& entry = "starfold.gdm") {
  ArcFile file(archive);
  uint16_t flags = EmsExist() ? 1 : 0;
  return LoadGDM(file, EntryOffset(archive, entry), flags, header, EntrySize(archive, entry));
}

// Channels as the main sequence counts them from the pan map.
inline uint8_t ChannelsOf(const GDMHeader& h) {
  uint8_t n = 0;
  for (int i = 0; i < 32; ++i) n += h.PanMap()[i] != 255;
  return n;
}

// Driver, module, output and music, as the show starts them.
inline void StartKit(const std::string& archive, const std::string& driver) {
  ASSERT_EQ(LoadDriver(archive, driver), 0) << MusicErrorText();
  GDMHeader header;
  ASSERT_EQ(LoadModule(archive, header), 0) << MusicErrorText();
  StartOutput(ChannelsOf(header), 0);
  StartMusic();
}

}  // namespace sf::testing
