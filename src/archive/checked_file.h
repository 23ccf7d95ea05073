// Checked byte access to the archive's file: ArcFile reads a file (never a pipe or a device)
// with every seek and read tested, EntryFile reads one entry's bytes and never past them.
// Failures travel as sf::RuntimeError: 2 when a file cannot be opened, 100 when a read runs
// past the end of the file or of the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sf {

struct ArcEntry;

// Which file an open file is, and its state when it was opened: two opens of an unchanged file
// give the same identity (a change sets the change time, and a new file has a new inode).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file opened for reading with checked access. Closed when the object goes.
class ArcFile {
 public:
  // Opens path; RuntimeError 2 "cannot open <path>" when that fails.
  explicit ArcFile(const std::string& path);
  ~ArcFile();
  ArcFile(ArcFile&& other) noexcept;
  ArcFile& operator=(ArcFile&& other) noexcept;
  ArcFile(const ArcFile&) = delete;
  ArcFile& operator=(const ArcFile&) = delete;

  // Moves to byte pos. A position past the end is allowed (the next read fails);
  // a negative one is RuntimeError 100.
  void seek(int64_t pos);
  // The current position.
  int64_t tell() const;
  // Reads exactly n bytes; RuntimeError 100 "read past the end of <path>" when the file
  // ends first.
  void read(void* dst, std::size_t n);
  // Reads up to n bytes and returns how many were read; a short count is no error.
  std::size_t readUpTo(void* dst, std::size_t n);
  // The file size in bytes.
  int64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // The file's identity when it was opened.
  const FileIdentity& identity() const { return identity_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  FileIdentity identity_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// One entry's bytes of an archive opened for reading: every read stays inside the entry's own
// directory record, so no loader ever reads another entry's bytes. A read the entry cannot
// serve is RuntimeError 100 naming the entry.
class EntryFile {
 public:
  // The entry `name` of the current archive, as findentry finds it.
  explicit EntryFile(const std::string& name);
  // The bytes [offset, offset + size) of the file at path; 100 when they do not lie inside it.
  // `label` names them in messages (empty: entrylabel finds the name when one is needed).
  EntryFile(const std::string& path, int64_t offset, int64_t size, std::string label = {});

  // Moves to byte pos of the entry (0 is its first byte). Past the end: the next read fails.
  void seek(int64_t pos);
  int64_t tell() const { return pos_; }
  int64_t size() const { return size_; }
  // Reads exactly n bytes; RuntimeError 100 '<label> is truncated: ...' when the entry ends
  // first.
  void read(void* dst, std::size_t n);
  // Reads up to n bytes, no further than the entry's end; returns how many.
  std::size_t readUpTo(void* dst, std::size_t n);
  // The entry's name for messages.
  const std::string& label() const;
  // Ends with RuntimeError 100: the entry holds fewer than `need` bytes from its start.
  [[noreturn]] void truncated(int64_t need) const;

 private:
  EntryFile(const std::string& name, const ArcEntry& e);

  ArcFile file_;
  int64_t offs_;
  int64_t size_;
  int64_t pos_ = 0;
  mutable std::string label_;
};

}  // namespace sf
