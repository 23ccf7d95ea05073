// A copy of one picture row through the C library's copy; see the header for why it is out
// of line.
#include "effects/row_copy.h"

#include <cstring>

namespace sf {

void CopyRow(uint8_t* d, const uint8_t* s, int n) { std::memcpy(d, s, static_cast<size_t>(n)); }

}  // namespace sf
