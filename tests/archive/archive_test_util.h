// Helpers for the archive tests: a private temporary directory per test and raw byte
// builders for archives that the writer would never produce.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sf::testing {

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system temp directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "starfold-archive-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline Bytes bytesof(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void writebytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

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
