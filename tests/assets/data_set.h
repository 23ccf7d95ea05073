// The data set under test: the starfold.dat the build generated (STARFOLD_DATA), and the
// mkassets binary that made it (MKASSETS_BIN), for tests that run it themselves.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace sf::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A private temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "starfold-assets-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string MkassetsBinary() { return MKASSETS_BIN; }

// Runs mkassets with the arguments (already quoted as needed); stderr goes to err_file.
// Returns the exit code, or -1 when the program could not be run.
inline int RunMkassets(const std::string& args, const std::string& err_file) {
  const std::string cmd = "'" + MkassetsBinary() + "' " + args + " 2>'" + err_file + "'";
  const int status = std::system(cmd.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The archive the tests read, made once per test program.
class DataSet {
 public:
  static const DataSet& get() {
    static const DataSet set;
    return set;
  }

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }
  const std::vector<ArcDirEntry>& directory() const { return directory_; }

  // The entry's directory record, or nullptr.
  const ArcDirEntry* find(const std::string& name) const {
    for (const ArcDirEntry& e : directory_)
      if (e.name == name) return &e;
    return nullptr;
  }
  // The entry's bytes; empty when it is missing.
  Bytes bytes(const std::string& name) const {
    const ArcDirEntry* e = find(name);
    return e == nullptr ? Bytes() : readentry(path_, e->info);
  }

 private:
  DataSet() {
    if (!std::filesystem::exists(STARFOLD_DATA)) {
      problem_ = std::string("the build's data set ") + STARFOLD_DATA + " is missing";
      return;
    }
    path_ = STARFOLD_DATA;
    directory_ = readdirectory(path_);
  }

  std::string path_;
  std::string problem_;
  std::vector<ArcDirEntry> directory_;
};

// Fails the test at once when there is no data set to look at, saying why.
#define SF_REQUIRE_DATA_SET()                                  \
  do {                                                         \
    if (!::sf::testing::DataSet::get().ok())                   \
      GTEST_FAIL() << ::sf::testing::DataSet::get().problem(); \
  } while (0)

}  // namespace sf::testing
