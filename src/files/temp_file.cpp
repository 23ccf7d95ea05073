// Temporary files beside their final names. See temp_file.h.
#include "files/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace sf::files {

namespace {

// The random part of this process's names, drawn once; a counter tells its names apart.
uint64_t processSalt() {
  static const uint64_t salt = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid());
  }();
  return salt;
}

std::atomic<uint64_t> g_counter{0};

// 12 hex digits, different for every call in a process and unlikely to repeat across them.
std::string uniquePart() {
  const uint64_t n = g_counter.fetch_add(1, std::memory_order_relaxed);
  uint64_t v = processSalt() ^ (n * 0x9E3779B97F4A7C15ull);
  v ^= v >> 29;
  char text[16];
  std::snprintf(text, sizeof text, "%012llx",
                static_cast<unsigned long long>(v & 0xFFFFFFFFFFFFull));
  return text;
}

constexpr size_t kUniqueBytes = 12;

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// How much of the final name a temporary keeps: "." STEM "." UNIQUE "." TAG fits NAME_MAX.
size_t stemBytes(size_t name_bytes, size_t tag_bytes) {
  const size_t fixed = 1 + 1 + kUniqueBytes + 1 + tag_bytes;
  const size_t room = kMaxNameBytes > fixed ? kMaxNameBytes - fixed : 0;
  return name_bytes < room ? name_bytes : room;
}

// Flushes the folder holding `path`, so that a rename into it outlives a crash of the system.
// Best effort: the file is in place either way, and some file systems cannot sync a folder.
void syncFolderOf(const std::string& path) {
  std::string folder, name;
  splitPath(path, folder, name);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string TempNameBeside(const std::string& final_path, std::string_view unique,
                           std::string_view tag) {
  std::string folder, name;
  splitPath(final_path, folder, name);
  const std::string stem = name.substr(0, stemBytes(name.size(), tag.size()));
  return folder + "." + stem + "." + std::string(unique) + "." + std::string(tag);
}

int CreateTempBeside(const std::string& final_path, std::string_view tag, std::string& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = TempNameBeside(final_path, uniquePart(), tag);
    const int fd =
        ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temp_path.clear();
  errno = err;
  return -1;
}

int CreateUnnamedBeside(const std::string& final_path) {
#ifdef O_TMPFILE
  std::string folder, name;
  splitPath(final_path, folder, name);
  return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)final_path;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

namespace {

// Whether a descriptor may be linked by itself (AT_EMPTY_PATH). Since Linux 6.10 a process may
// link the files it opened; before, only one that may read any folder: the others get ENOENT,
// and link through the descriptor's name under /proc from the first time that works instead.
std::atomic<bool> g_link_by_descriptor{true};

// Gives the open file `fd` the new name `path`; 0, or the error number (EEXIST when the name
// is taken).
int linkDescriptor(int fd, const std::string& path) {
  const bool by_descriptor = g_link_by_descriptor.load(std::memory_order_relaxed);
  if (by_descriptor) {
    // No walk through /proc, which is about a fifth of a link's time into a large folder.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  if (by_descriptor) g_link_by_descriptor.store(false, std::memory_order_relaxed);
  return 0;
}

}  // namespace

int CommitUnnamed(int fd, const std::string& final_path, std::string_view tag) {
  int err = linkDescriptor(fd, final_path);
  if (err != EEXIST) return err;
  // A file (or a link) holds the name already: the new file gets a temporary name first and
  // is renamed over it, as a named temporary would be.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TempNameBeside(final_path, uniquePart(), tag);
    err = linkDescriptor(fd, temp);
    if (err == 0) return CommitTemp(temp, final_path);
    if (err != EEXIST) break;
  }
  return err;
}

int CommitTemp(const std::string& temp_path, const std::string& final_path) {
  if (std::rename(temp_path.c_str(), final_path.c_str()) == 0) return 0;
  const int err = errno;
  ::unlink(temp_path.c_str());
  return err;
}

int WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size) {
  std::string temp;
  const int fd = CreateTempBeside(path, "tmp", temp);
  if (fd < 0) return errno;
  size_t left = size;
  int err = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  err = CommitTemp(temp, path);
  if (err == 0) syncFolderOf(path);
  return err;
}

}  // namespace sf::files
