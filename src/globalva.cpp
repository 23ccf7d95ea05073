// The shared stage record and the shared random generator.
#include "globalva.h"

#include <cstring>
#include <memory>

namespace sf {

Shared shared;

void ResetShared() {
  // Frees the blocks the record owns, so raw pointers taken from it earlier dangle.
  std::destroy_at(&shared);
  std::construct_at(&shared);
}

void ReleaseBackGr() {
  shared.BackGr = nullptr;
  shared.backgr_block.reset();
}

ArcEntry LookUp(const std::string& name) { return findentry(name); }

std::unique_ptr<uint8_t[]> CopyBlock(const std::unique_ptr<uint8_t[]>& from, size_t n) {
  if (!from) return nullptr;
  auto to = std::make_unique<uint8_t[]>(n);
  // The block doesn't know its length: `n` must not exceed it.
  std::memcpy(to.get(), from.get(), n);
  return to;
}

uint16_t Random(uint16_t n) {
  shared.RandSeed = shared.RandSeed * 134775813u + 1u;
  // Widened to 64 bits to keep the high half: seed 0x80000000 with n = 10 gives 5; n = 0 gives 0.
  return static_cast<uint16_t>((static_cast<uint64_t>(shared.RandSeed) * n) >> 32);
}

}  // namespace sf
