// A fixture archive for tests: the entries written with the archive writer into a file, and
// the show's archive name "starfold.dat" pointed at that file through the data-file override,
// as the show opens its data set.
#pragma once

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "machine/host_files.h"
#include "support/temp_dir.h"

namespace sf::testing {

// Writes entries into an archive at path and opens it as "starfold.dat". The caller clears
// the override when done.
inline void OpenFixtureArchive(const std::string& path,
                               const std::vector<ArchiveEntryData>& entries) {
  writearchive(path, entries);
  machine::dataFileOverride() = path;
  assignarc("starfold.dat");
}

// An archive in a private directory, opened as "starfold.dat" for the object's life.
class FixtureArchive {
 public:
  explicit FixtureArchive(const std::vector<ArchiveEntryData>& entries) {
    OpenFixtureArchive(dir_.file("fixture.dat"), entries);
  }
  ~FixtureArchive() { machine::dataFileOverride().clear(); }
  FixtureArchive(const FixtureArchive&) = delete;
  FixtureArchive& operator=(const FixtureArchive&) = delete;

 private:
  TempDir dir_;
};

}  // namespace sf::testing
