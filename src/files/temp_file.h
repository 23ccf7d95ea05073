// Temporary files beside the file they will become: a file is written under a name of its own
// and then renamed over its final name (or removed), so that the final name always holds a
// whole file, either the old one or the new one.
//
// A temporary's name is unique: made fresh for each file with a random part, created with
// O_EXCL | O_NOFOLLOW, so a file or link planted under a name is never opened or followed, and
// two runs (or two threads) writing the same final name never share a temporary; the last
// rename wins. The name is ".STEM.UNIQUE.TAG" in the final name's folder, where STEM is the
// final name, cut short when needed so that the temporary's name stays within NAME_MAX even
// when the final name is as long as a name can be.
//
// Thread rules: any thread; the functions share only an atomic counter and an atomic flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sf::files {

// The longest file name (without its folder) a temporary gets.
constexpr size_t kMaxNameBytes = 255;

// Creates a new temporary beside `final_path` (mode 0666 less the umask, close-on-exec), whose
// name ends in "." + `tag`. Returns the open descriptor with its name in `temp_path`, or -1
// with errno set when none can be made.
int CreateTempBeside(const std::string& final_path, std::string_view tag, std::string& temp_path);

// The name a temporary of `final_path` gets with the unique part `unique`.
std::string TempNameBeside(const std::string& final_path, std::string_view unique,
                           std::string_view tag);

// An unnamed file in the folder of `final_path` (O_TMPFILE; mode 0666 less the umask,
// close-on-exec), which no one sees until CommitUnnamed names it and which vanishes with its
// descriptor otherwise: it needs no name of its own, nor a rename, and is never left behind.
// Returns the open descriptor, or -1 with errno set (EOPNOTSUPP, EISDIR or EINVAL where the
// folder's file system has no such files: write a named temporary there instead).
int CreateUnnamedBeside(const std::string& final_path);

// Gives the unnamed file open as `fd` the name `final_path`; a file already under that name is
// replaced whole, through a temporary name ending in "." + `tag` renamed over it. 0, or the
// error number (the descriptor stays open either way, and nothing is left behind on failure).
int CommitUnnamed(int fd, const std::string& final_path, std::string_view tag);

// Renames `temp_path` over `final_path`; 0, or the error number after removing the temporary.
int CommitTemp(const std::string& temp_path, const std::string& final_path);

// Writes `size` bytes to a temporary beside `path`, flushes them to the disk, renames the
// temporary over `path` and flushes the folder (so the new name outlives a crash of the
// system). 0, or the error number; nothing is left behind on failure.
int WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size);

}  // namespace sf::files
