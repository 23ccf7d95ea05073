// What the fuzz targets share: the bytes under test as a file (alone, or as an entry of an
// archive opened as the show's "starfold.dat"), a virtual-time machine with an audio sink, and
// the rule that every way out the program documents is fine while anything else is a finding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "machine/audio_sink.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "support/virtual_host.h"

namespace sf::fuzz {

using Bytes = std::vector<uint8_t>;

// A file of this process in the temp directory, named `name`.
inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/starfold-fuzz-" +
         std::to_string(::getpid()) + "-" + name;
}

// Writes bytes to the file of this process named `name`; returns its path.
inline std::string WriteTemp(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = TempPath(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// Writes the entries as an archive and makes it the show's "starfold.dat".
inline std::string OpenArchive(const std::vector<ArchiveEntryData>& entries) {
  const std::string path = TempPath("archive.dat");
  writearchive(path, entries);
  machine::dataFileOverride() = path;
  assignarc("starfold.dat");
  return path;
}

// Takes the samples and forgets them.
class NullSink : public machine::AudioSink {
 public:
  bool open(const machine::AudioFormat&, std::string&) override { return true; }
  void write(const int16_t*, size_t frames) override { this->frames += frames; }
  void close() override {}
  size_t frames = 0;
};

class SinkHost : public testing::VirtualHost {
 public:
  machine::AudioSink* audio() override { return &sink; }
  NullSink sink;
};

// A virtual-time machine with an audio sink, the show's machine while it lives.
struct FuzzMachine {
  SinkHost host;
  machine::Machine machine{host};
  FuzzMachine() { machine::setMachine(&machine); }
  ~FuzzMachine() { machine::setMachine(nullptr); }
};

// Runs f: a run-time error, an orderly exit or exhausted memory are the documented outcomes of
// bad data; any other exception escapes and is a finding.
template <typename F>
void Documented(F&& f) {
  try {
    f();
  } catch (const RuntimeError&) {
  } catch (const ProgramExit&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace sf::fuzz
