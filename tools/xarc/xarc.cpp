// xarc: lists, extracts, packs and replaces the entries of an "Xarc10" resource archive.
//
// Entry names come from outside data: extract writes an entry only under a plain file name
// inside the target directory, and names are shown with control bytes escaped.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "machine/runtime_error.h"

namespace {

namespace fs = std::filesystem;
using sf::printable;

// Success is a plain 0 in the commands. These two values are also spelled out at the end of kHelp,
// so change both together.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed with fputs, so a percent sign in it needs no escaping. The doubled backslashes come out
// as single ones.
constexpr const char* kHelp =
    "usage: xarc COMMAND ARCHIVE [ARGS...]\n"
    "\n"
    "Work with an Xarc10 resource archive (such as starfold.dat).\n"
    "\n"
    "commands:\n"
    "  xarc list ARCHIVE\n"
    "      One line per directory entry, in directory order, fields separated by tabs:\n"
    "      name, offset, size (bytes), pmode, description. Control bytes and '\\' in\n"
    "      names and descriptions are shown as \\xNN and \\\\.\n"
    "  xarc extract ARCHIVE [NAME...] [-C DIR]\n"
    "      Write the named entries, or all of them, as files named after the entries into\n"
    "      DIR (default: the current directory; created when missing). Where a name occurs\n"
    "      more than once the first entry is taken, as lookups do. Entry names that are\n"
    "      empty, \".\", \"..\" or hold '/' or '\\' are refused and nothing is written.\n"
    "      Use -- before names that begin with '-'.\n"
    "  xarc pack ARCHIVE FILE...\n"
    "      Build ARCHIVE from the files, in the order given, stored unpacked with\n"
    "      pmode 0 and no description. Each entry is named after its file's base name\n"
    "      (at most 255 bytes; two files may not share one).\n"
    "  xarc replace ARCHIVE NAME FILE\n"
    "      Replace the data of the (first) entry NAME by the contents of FILE, keeping the\n"
    "      order, pmode and description of all entries, and rewrite ARCHIVE.\n"
    "  xarc --help\n"
    "      Show this text.\n"
    "\n"
    "Archives are rewritten through a temporary file beside them, so a failed command\n"
    "leaves the old archive in place.\n"
    "\n"
    "exit status: 0 success, 1 failure (one line \"xarc: ...\" on stderr),\n"
    "2 usage error.\n";

// A command line that does not fit any command.
struct UsageError {
  // Raw text that may quote the user's own arguments. It is escaped only when main prints it, with
  // a pointer to --help added.
  std::string message;
};

// A name in a message; main escapes the whole message once when it prints it.
std::string quotename(const std::string& name) { return "\"" + name + "\""; }

// The whole contents of a file.
std::vector<uint8_t> readfile(const std::string& path) {
  // The buffer is sized from the file before the single read, so the whole file is held in memory.
  sf::ArcFile f(path);
  std::vector<uint8_t> data(static_cast<std::size_t>(f.size()));
  f.read(data.data(), data.size());
  return data;
}

// Why an entry name may not become a file name inside the target directory, or empty.
std::string unsafereason(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it names a directory";
  // Both separators are refused whatever the platform, so "a/b" and "a\b" fail alike.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return "it holds a path separator";
  // An empty result means the name may be used; cmdextract tests for just that.
  return {};
}

// Prints from inside the directory visit instead of collecting the entries first. Because
// printable escapes control bytes, a tab or newline in a name or description cannot break the
// tab-separated columns.
int cmdlist(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"list takes one archive"};
  sf::visitdirectory(args[0], [](const sf::ArcDirEntry& d) {
    std::printf("%s\t%d\t%d\t%u\t%s\n", printable(d.name).c_str(), d.info.offs, d.info.orgsize,
                static_cast<unsigned>(d.info.pmode), printable(d.info.desc).c_str());
  });
  return 0;
}

// Works in stages: parse the arguments, choose the entries, check all of them, then write. Keep
// new checks ahead of the directory creation, so that a refusal leaves nothing behind.
int cmdextract(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"extract needs an archive"};
  const std::string archive = args[0];
  std::string dir = ".";
  std::vector<std::string> names;
  // Cleared by the first "--"; from then on every argument is a name, even "-C" or another "--".
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "-C") {
      if (i + 1 >= args.size()) throw UsageError{"-C needs a directory"};
      // Steps past the value, so a directory beginning with '-' is accepted here. If -C is given
      // twice, the last one counts.
      dir = args[++i];
    } else if (options && a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + quotename(a)};
    } else {
      // A lone "-" also lands here, since an option needs at least two characters.
      names.push_back(a);
    }
  }

  const std::vector<sf::ArcDirEntry> entries = sf::readdirectory(archive);
  // These pointers refer into entries, which must therefore stay alive and unchanged until the
  // last file is written.
  std::vector<const sf::ArcDirEntry*> chosen;
  std::set<std::string> seen;
  if (names.empty()) {
    for (const sf::ArcDirEntry& d : entries) {
      // insert reports false for a name already seen. A directory of A, B, A gives A and B, with
      // one notice on stderr and no change to the exit status.
      if (seen.insert(d.name).second) {
        chosen.push_back(&d);
      } else {
        // This line does not pass through main's handlers, so it escapes the name itself.
        std::fprintf(stderr, "xarc: skipping later entry %s of the same name\n",
                     printable(quotename(d.name)).c_str());
      }
    }
  } else {
    for (const std::string& n : names) {
      // A name repeated on the command line is extracted once, without a notice.
      if (!seen.insert(n).second) continue;
      const sf::ArcDirEntry* found = nullptr;
      // Scanning from the front and stopping at the first match is what makes the earliest of
      // several equal names win.
      for (const sf::ArcDirEntry& d : entries) {
        if (d.name == n) {
          found = &d;
          break;
        }
      }
      if (found == nullptr) throw std::runtime_error(archive + " has no entry " + quotename(n));
      chosen.push_back(found);
    }
  }
  // Every name is checked before anything is written.
  for (const sf::ArcDirEntry* d : chosen) {
    const std::string why = unsafereason(d->name);
    if (!why.empty())
      throw std::runtime_error("refusing to extract entry " + quotename(d->name) + ": " + why);
  }
  // Nor is any written over the archive itself (an entry of the archive's own name, or a link
  // to it): the file is told by its device and inode, whatever the path spells.
  struct stat arc {};
  if (::stat(archive.c_str(), &arc) == 0) {
    for (const sf::ArcDirEntry* d : chosen) {
      struct stat target {};
      // Must be built just as in the writing loop below, or the check would look at a different
      // file from the one written.
      const std::string path = (fs::path(dir) / d->name).string();
      // stat follows links, so a symbolic link to the archive matches as well. A target that does
      // not exist yet makes stat fail and passes.
      if (::stat(path.c_str(), &target) == 0 && target.st_dev == arc.st_dev &&
          target.st_ino == arc.st_ino)
        throw std::runtime_error("refusing to extract entry " + quotename(d->name) +
                                 ": it would overwrite the archive " + archive);
    }
  }
  // An archive without entries creates no directory.
  if (!chosen.empty()) fs::create_directories(dir);
  for (const sf::ArcDirEntry* d : chosen) {
    // Entries are read and written one at a time, so only one is held in memory. If one fails, the
    // files written before it remain.
    sf::writefileatomic((fs::path(dir) / d->name).string(), sf::readentry(archive, d->info));
  }
  return 0;
}

int cmdpack(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError{"pack needs an archive and at least one file"};
  std::vector<sf::ArchiveEntryData> entries;
  std::set<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    sf::ArchiveEntryData e;
    // Only the last path component is kept: "art/logo.pcx" becomes "logo.pcx", while "art/" gives
    // an empty name and is refused below.
    e.name = fs::path(args[i]).filename().string();
    if (e.name.empty() || e.name == "." || e.name == "..")
      throw std::runtime_error(quotename(args[i]) + " does not name a file");
    // For example "a/x.pcx" and "b/x.pcx" collide, as both would be stored as "x.pcx".
    if (!names.insert(e.name).second)
      throw std::runtime_error("two files would both become entry " + quotename(e.name));
    // All inputs are loaded before writearchive is called, so an unreadable file stops the command
    // with the archive untouched.
    e.data = readfile(args[i]);
    entries.push_back(std::move(e));
  }
  sf::writearchive(args[0], entries);
  return 0;
}

// Rebuilds the whole entry list in memory in directory order, swapping the data of one entry, and
// then writes it over the archive it came from.
int cmdreplace(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError{"replace takes an archive, an entry name and a file"};
  const std::string& archive = args[0];
  const std::string& name = args[1];
  const std::vector<sf::ArcDirEntry> dir = sf::readdirectory(archive);
  std::vector<sf::ArchiveEntryData> entries;
  bool replaced = false;
  for (const sf::ArcDirEntry& d : dir) {
    sf::ArchiveEntryData e;
    e.name = d.name;
    e.pmode = d.info.pmode;
    e.desc = d.info.desc;
    // The flag limits the swap to the first match; later entries of the same name keep their own
    // data.
    if (!replaced && d.name == name) {
      e.data = readfile(args[2]);
      replaced = true;
    } else {
      e.data = sf::readentry(archive, d.info);
    }
    entries.push_back(std::move(e));
  }
  // Tested before writing, so an unknown name does not cause a rewrite.
  if (!replaced) throw std::runtime_error(archive + " has no entry " + quotename(name));
  sf::writearchive(archive, entries);
  return 0;
}

int run(const std::vector<std::string>& argv) {
  if (argv.empty()) throw UsageError{"no command given"};
  const std::string& cmd = argv[0];
  // The command word is dropped, so in each command args[0] is the archive.
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cmd == "list") return cmdlist(args);
  if (cmd == "extract") return cmdextract(args);
  if (cmd == "pack") return cmdpack(args);
  if (cmd == "replace") return cmdreplace(args);
  throw UsageError{"unknown command " + quotename(cmd)};
}

}  // namespace

// Whatever stdout could not take is a failure too (a full disk, a closed pipe).
int flushed(int code) {
  // Output may still sit in the buffer, so fflush forces it out and shows a late error, while
  // ferror catches a write that failed earlier. Either one replaces the command's own status.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "xarc: cannot write the output: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return code;
}

// UsageError does not derive from std::exception, so it needs its own handler, the only one that
// returns status 2.
int main(int argc, char** argv) {
  try {
    return flushed(run(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "xarc: %s (see xarc --help)\n", printable(e.message).c_str());
    return kExitUsage;
  } catch (const sf::RuntimeError& e) {
    std::fprintf(stderr, "xarc: %s\n", printable(e.what()).c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xarc: %s\n", printable(e.what()).c_str());
    return kExitFailure;
  }
}
