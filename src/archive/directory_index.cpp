// The directory index. See directory_index.h.
#include "archive/directory_index.h"

#include <cstring>
#include <utility>

namespace sf {

namespace {

// The last step folds high bits into the low ones, because the table's mask keeps only low bits.
std::size_t hash(std::string_view text) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

std::unique_ptr<DirectoryIndex> DirectoryIndex::make(std::vector<uint8_t> bytes) {
  // The constructor is private, which std::make_unique could not call.
  auto index = std::unique_ptr<DirectoryIndex>(new DirectoryIndex(std::move(bytes)));
  return index->parse() ? std::move(index) : nullptr;
}

// Probes slot after slot, wrapping at the table's end. parse leaves at least half the slots empty,
// so a missing key always meets a 0 and the loop ends.
bool DirectoryIndex::find(std::string_view key, ArcEntry& result) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
    const uint32_t slot = slots_[s];
    if (slot == 0) return false;
    if (name(slot - 1) == key) {
      result = fields(slot - 1);
      return true;
    }
  }
}

const char* DirectoryIndex::at(std::size_t pos) const {
  return reinterpret_cast<const char*>(bytes_.data()) + pos;
}

std::string_view DirectoryIndex::name(std::size_t i) const {
  return {at(starts_[i]), ::strnlen(at(starts_[i]), kArcMaxString)};
}

ArcEntry DirectoryIndex::fields(std::size_t i) const {
  const auto* p = bytes_.data() + starts_[i];
  // Steps over the whole name, not the 255 bytes that name() gives: an entry with a 300-byte name
  // is found by its first 255, yet its fields start after byte 300 and the 0.
  p += std::strlen(reinterpret_cast<const char*>(p)) + 1;
  ArcEntry e;
  e.offs = le32(p);
  e.pmode = p[4];
  e.psize = le32(p + 5);
  e.orgsize = le32(p + 9);
  const char* desc = reinterpret_cast<const char*>(p + kFixedFieldBytes);
  e.desc.assign(desc, ::strnlen(desc, kArcMaxString));
  return e;
}

bool DirectoryIndex::parse() {
  const uint8_t* const begin = bytes_.data();
  const uint8_t* const end = begin + bytes_.size();
  for (const uint8_t* p = begin; p < end;) {
    const auto* name_end = static_cast<const uint8_t*>(std::memchr(p, 0, end - p));
    // The 0 byte, the fixed fields and at least the description's 0 byte.
    if (name_end == nullptr || end - name_end <= static_cast<std::ptrdiff_t>(kFixedFieldBytes))
      return false;
    const uint8_t* desc = name_end + 1 + kFixedFieldBytes;
    // If the fixed fields end exactly at end, this searches 0 bytes, finds nothing, and the entry
    // is refused.
    const auto* desc_end = static_cast<const uint8_t*>(std::memchr(desc, 0, end - desc));
    if (desc_end == nullptr) return false;
    starts_.push_back(static_cast<uint32_t>(p - begin));
    p = desc_end + 1;
  }
  // A power of two, so that capacity - 1 works as a mask, and at least twice the entries: 20
  // entries give 64 slots. An empty directory still gets 16, so find has a table to probe.
  std::size_t capacity = 16;
  while (capacity < 2 * starts_.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  // Goes in directory order, so the earliest entry of a name takes the slot and later ones get
  // none.
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    const std::string_view key = name(i);
    for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0) {
        slots_[s] = static_cast<uint32_t>(i + 1);
        break;
      }
      if (name(slots_[s] - 1) == key) break;  // the first of a name wins
    }
  }
  return true;
}

}  // namespace sf
