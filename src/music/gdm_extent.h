// How many bytes a GDM module says it holds: the header, the order list, the sample headers,
// the patterns (each led by a length word that counts itself), the sample data and the three
// optional text blocks. The player accepts a module cut short and plays what is there; the
// kit compares this extent with the entry's size to refuse a truncated one instead.
#pragma once

#include <cstdint>
#include <vector>

namespace sf::music {

// The size in bytes the module in `bytes` needs, read from its own tables; 0 when the bytes
// do not start with the GDM signature (left to the player). Bytes that end inside the
// signature, none at all too, need at least the header. When a table the count depends on
// lies past the end of `bytes`, the result is larger than bytes.size() (the extent known so
// far, at least one byte past the end).
int64_t GdmExtent(const std::vector<uint8_t>& bytes);

}  // namespace sf::music
