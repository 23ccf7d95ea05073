// The archive directory: the whole-file check, the directory, lookups and entry reads of any
// file as it would be handed over with --data.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  const std::string path = fuzz::WriteTemp("arc.dat", data, size);
  machine::dataFileOverride() = path;
  assignarc("starfold.dat");
  fuzz::Documented([&] {
    checkarchive(path);
    for (const ArcDirEntry& d : readdirectory(path)) {
      // A checked archive's entries lie inside the file: each reads whole.
      EntryFile f(d.name);
      fuzz::Bytes bytes(static_cast<size_t>(std::min<int64_t>(f.size(), 4096)));
      f.read(bytes.data(), bytes.size());
    }
  });
  for (const char* name : {"setup4.pcx", "starfold.gdm", "font.pal", ""}) {
    fuzz::Documented([&] { findentry(name); });
    fuzz::Documented([&] { fileoffs(name); });
  }
  machine::dataFileOverride().clear();
  return 0;
}
