// mkassets: builds the show's default data set, starfold.dat, from code. Every entry is
// made procedurally with fixed seeds, so the output is byte-identical on every build.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "asset_error.h"
#include "fonts.h"
#include "registry.h"

namespace {

// The program reads its options, then runs the recipes in registry order and collects their bytes
// in memory. All recipes share one BuildContext, which is given each finished entry before the
// next recipe starts. The archive is written once, after the last recipe succeeds, so an exception
// from a recipe leaves writearchive uncalled.
constexpr const char* kDefaultFontDir = "/usr/share/fonts/truetype/dejavu";

constexpr const char* kUsage =
    "usage: mkassets --out FILE [--font-dir DIR]\n"
    "Builds the show's data set (an Xarc10 archive) from code and writes it to FILE.\n"
    "  --out FILE      the archive to write (replaced atomically)\n"
    "  --font-dir DIR  where the DejaVu fonts are (default /usr/share/fonts/truetype/dejavu,\n"
    "                  Debian package fonts-dejavu-core)\n"
    "  --list          print the entries that would be made, one a line\n"
    "  --help          this text\n"
    "Exit codes: 0 done, 1 an entry could not be made or written, 2 usage error.\n";

// Returns the exit code so that main can report the problem and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "mkassets: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::string font_dir = kDefaultFontDir;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--list") {
      // Only sets a flag, so a bad option later on the line is still reported, whereas --help
      // exits at once.
      list = true;
    } else if ((arg == "--out" || arg == "--font-dir") && i + 1 < argc) {
      (arg == "--out" ? out : font_dir) = argv[++i];
    } else {
      // An --out or --font-dir in last place also ends up here, since it has no value to take.
      return Usage("unknown or incomplete option " + arg);
    }
  }
  if (list) {
    for (const auto& recipe : sf::assets::Recipes()) std::printf("%s\n", recipe.name);
    return 0;
  }
  if (out.empty()) return Usage("no --out FILE given");

  try {
    sf::assets::FontLibrary fonts(font_dir);
    // Fonts are required before any recipe runs, so an exception here ends the run before work is
    // spent on entries.
    for (const std::string& file : sf::assets::FontsUsed()) fonts.require(file);
    sf::assets::BuildContext context(fonts);
    std::vector<sf::ArchiveEntryData> entries;
    for (const auto& recipe : sf::assets::Recipes()) {
      std::vector<uint8_t> data = recipe.make(context, recipe.name);
      // This must stay ahead of the push_back, which moves the bytes out of data.
      context.add(recipe.name, data);
      entries.push_back({recipe.name, std::move(data), 0, recipe.desc});
    }
    sf::writearchive(out, entries);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkassets: %s\n", e.what());
    return 1;
  }
  return 0;
}
