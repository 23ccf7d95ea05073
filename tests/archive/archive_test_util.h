// Helpers for the archive tests: a private temporary directory per test (support/temp_dir.h)
// and raw byte builders for archives that the writer would never produce.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sf::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesof(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void writebytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The low 16 bits of v, little-endian.
inline void append16(Bytes& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

inline void append32(Bytes& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(u >> s));
}

inline void appendz(Bytes& out, const std::string& s) {
  append(out, bytesof(s));
  out.push_back(0);
}

// One directory entry as raw bytes.
inline Bytes direntry(const std::string& name, int32_t offs, uint8_t pmode, int32_t psize,
                      int32_t orgsize, const std::string& desc) {
  Bytes b;
  appendz(b, name);
  append32(b, offs);
  b.push_back(pmode);
  append32(b, psize);
  append32(b, orgsize);
  appendz(b, desc);
  return b;
}

// The signature and the directory offset that end every archive.
inline Bytes trailer(int32_t d) {
  Bytes b = bytesof("Xarc10");
  append32(b, d);
  return b;
}

}  // namespace sf::testing
