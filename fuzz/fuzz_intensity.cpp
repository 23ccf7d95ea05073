// Intensity tables: the IT loader on an entry, its size from the directory.
#include "fuzz_support.h"
#include "render/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  fuzz::OpenArchive({{"t.it", fuzz::Bytes(data, data + size)}, {"next", fuzz::Bytes(20000, 3)}});
  fuzz::Documented([&] {
    const ArcEntry e = findentry("t.it");
    const auto it = LoadIT(arcname(), e.offs, e.orgsize);
    if (e.orgsize < kITBytes) std::abort();  // a short table never loads
  });
  machine::dataFileOverride().clear();
  return 0;
}
