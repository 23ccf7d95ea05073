// 3D objects: the VO loader on an entry (its size from the directory), twice in a row so a
// second object may lean on the first one's counts.
#include "fuzz_support.h"
#include "globalva.h"
#include "render/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sf;
  fuzz::FuzzMachine m;
  ResetShared();
  const size_t half = size / 2;
  fuzz::OpenArchive({{"a.vo", fuzz::Bytes(data, data + size)},
                     {"b.vo", fuzz::Bytes(data + half, data + size)},
                     {"next", fuzz::Bytes(256, 0x7F)}});
  for (const char* name : {"a.vo", "b.vo"})
    fuzz::Documented([&] {
      const ArcEntry e = findentry(name);
      LoadVO(arcname(), e.offs, e.orgsize);
      // What was loaded is consistent with the arrays.
      if (shared.NumOfVerts > MaxNumVerts || shared.NumOfFaces > MaxNumOfFaces) std::abort();
    });
  machine::dataFileOverride().clear();
  return 0;
}
