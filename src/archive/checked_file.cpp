// Checked byte access to the archive's file and to one entry's bytes.
#include "archive/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "archive/archive.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"

namespace sf {

// ---- EntryFile ----

EntryFile::EntryFile(const std::string& name) : EntryFile(name, findentry(name)) {}

// The length is orgsize, not psize, so reads are bounded by the unpacked size the directory gives.
EntryFile::EntryFile(const std::string& name, const ArcEntry& e)
    : EntryFile(machine::hostPath(arcname()), e.offs, e.orgsize,
                "entry " + quoted(name) + " of " + machine::hostPath(arcname())) {}

EntryFile::EntryFile(const std::string& path, int64_t offset, int64_t size, std::string label)
    : file_(path), offs_(offset), size_(size), label_(std::move(label)) {
  // An empty entry may sit right at the end: offset 100 and size 0 pass in a file of 100 bytes.
  if (offs_ < 0 || size_ < 0 || offs_ + size_ > file_.size()) {
    // The parameter label hides the method and has been moved from, hence this->.
    throw RuntimeError(kReadPastEnd, this->label() + " lies outside the file (" +
                                         std::to_string(size_) + " bytes at " +
                                         std::to_string(offs_) + ", the file has " +
                                         std::to_string(file_.size()) + ")");
  }
  file_.seek(offs_);
}

// Looks the name up only when a message needs it, then keeps it. Even this const call may
// therefore write label_ and read the archive's directory.
const std::string& EntryFile::label() const {
  if (label_.empty()) label_ = entrylabel(file_.path(), offs_, size_);
  return label_;
}

void EntryFile::truncated(int64_t need) const {
  throw RuntimeError(kReadPastEnd, label() + " is truncated: it holds " + std::to_string(size_) +
                                       " bytes, " + std::to_string(need) + " are needed");
}

// While pos_ is at most size_, the file stands at offs_ + pos_, and the reads rely on that. A
// position past the end is only noted in pos_, and the file stays where it was; read then throws
// before touching the file and readUpTo asks for 0 bytes.
void EntryFile::seek(int64_t pos) {
  if (pos < 0) truncated(pos);
  pos_ = pos;
  if (pos_ <= size_) file_.seek(offs_ + pos_);
}

void EntryFile::read(void* dst, std::size_t n) {
  // Tested before anything is read, so a refused read leaves dst and the position as they were.
  // With size 10 and position 8, a read of 4 reports that 12 bytes are needed.
  if (pos_ + static_cast<int64_t>(n) > size_) truncated(pos_ + static_cast<int64_t>(n));
  file_.read(dst, n);
  pos_ += static_cast<int64_t>(n);
}

std::size_t EntryFile::readUpTo(void* dst, std::size_t n) {
  // With size 10 and position 8, a request for 4 is cut to 2; at or past the end it becomes 0.
  const int64_t left = pos_ < size_ ? size_ - pos_ : 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
  const std::size_t got = file_.readUpTo(dst, want);
  pos_ += static_cast<int64_t>(got);
  return got;
}

// ---- ArcFile ----

ArcFile::ArcFile(const std::string& path) : path_(path) {
  // Opened without blocking (a FIFO with no writer would block for ever), then refused unless
  // it is a regular file: the archive is read by seeking, which a pipe or a device cannot do.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw RuntimeError(kFileNotFound, "cannot open " + path);
  struct stat st {};
  std::string refused;
  // Asks about the open descriptor rather than the path, so the answer holds for this file even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    refused = "cannot open " + path;
  } else if (S_ISDIR(st.st_mode)) {
    refused = "cannot open " + path + ": it is a directory";
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    refused = "cannot seek in " + path + ": it is a pipe; the archive must be a file";
  } else if (!S_ISREG(st.st_mode)) {
    refused = "cannot read " + path + ": it is a device, not a file";
  }
  // Non-blocking mode was wanted for the open alone and is cleared before the stream takes over.
  // After a successful fdopen the descriptor belongs to file_, and fclose closes both.
  if (refused.empty()) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "rb");
    if (file_ == nullptr) refused = "cannot open " + path;
  }
  // Without a stream nothing else owns the descriptor, so it is closed by hand.
  if (file_ == nullptr) {
    ::close(fd);
    throw RuntimeError(kFileNotFound, refused);
  }
  // Measures the size by seeking to the end, then goes back to the start so the stream agrees with
  // pos_ = 0.
  long end = -1;
  if (std::fseek(file_, 0, SEEK_END) == 0) end = std::ftell(file_);
  if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    // A constructor that throws never gets its destructor run, so the stream has to be closed
    // here.
    std::fclose(file_);
    file_ = nullptr;
    throw RuntimeError(kFileNotFound, "cannot open " + path);
  }
  size_ = end;
  // Seconds and nanoseconds are joined into one count, so two changes within the same second can
  // still differ.
  identity_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), size_,
               st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
               st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

ArcFile::~ArcFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Leaves other without a stream, so its destructor does not close the file this object now owns.
ArcFile::ArcFile(ArcFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      identity_(other.identity_),
      size_(other.size_),
      pos_(other.pos_) {}

ArcFile& ArcFile::operator=(ArcFile&& other) noexcept {
  // Without this test, assigning an object to itself would close the very stream it goes on using.
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    identity_ = other.identity_;
    size_ = other.size_;
    pos_ = other.pos_;
  }
  return *this;
}

void ArcFile::seek(int64_t pos) {
  if (pos < 0)
    throw RuntimeError(kReadPastEnd,
                       "seek to " + std::to_string(pos) + " before the start of " + path_);
  if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) != 0)
    throw RuntimeError(kReadPastEnd, "cannot seek to " + std::to_string(pos) + " in " + path_);
  // Set only after fseek succeeded, so a failed seek leaves the recorded position unchanged.
  pos_ = pos;
}

int64_t ArcFile::tell() const { return pos_; }

void ArcFile::read(void* dst, std::size_t n) {
  // On a short count the bytes that did arrive are already in dst and counted in pos_. ferror
  // tells a failed read from a plain end of file.
  if (readUpTo(dst, n) != n) {
    if (std::ferror(file_)) throw RuntimeError(kReadPastEnd, "cannot read " + path_);
    throw RuntimeError(kReadPastEnd, "read past the end of " + path_);
  }
}

std::size_t ArcFile::readUpTo(void* dst, std::size_t n) {
  if (n == 0) return 0;
  const std::size_t got = std::fread(dst, 1, n, file_);
  pos_ += static_cast<int64_t>(got);
  return got;
}

}  // namespace sf
