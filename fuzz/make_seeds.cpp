// Seed corpora for the fuzz targets, made from the generated data set at build time:
//   make_seeds DATA_SET OUT_DIR
// writes OUT_DIR/<target>/<name>: the archive itself and a small archive of short entries for
// the directory, each picture, sprite, object, table, driver and the module for their readers,
// a few command-line values for the key-script and --sound parsers, and command lines and
// config files.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void put(const fs::path& dir, const std::string& name, const std::string& text) {
  put(dir, name, std::vector<uint8_t>(text.begin(), text.end()));
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds DATA_SET OUT_DIR\n";
    return 1;
  }
  const std::string data = argv[1];
  const fs::path out = argv[2];
  try {
    std::vector<sf::ArchiveEntryData> small;
    std::vector<uint8_t> font;
    for (const sf::ArcDirEntry& d : sf::readdirectory(data)) {
      const std::vector<uint8_t> bytes = sf::readentry(data, d.info);
      const std::string& n = d.name;
      if (endsWith(n, ".pcx")) put(out / "pcx", n, bytes);
      if (endsWith(n, ".spr")) put(out / "sprite", n, bytes);
      if (endsWith(n, ".vo")) put(out / "object", n, bytes);
      if (endsWith(n, ".it")) put(out / "intensity", n, bytes);
      if (endsWith(n, ".mse")) put(out / "driver", n, bytes);
      if (endsWith(n, ".gdm")) put(out / "module", n, bytes);
      if (n == "font10.dat") font.insert(font.begin(), bytes.begin(), bytes.end());
      if (n == "font.pal") font.insert(font.end(), bytes.begin(), bytes.end());
      small.push_back(
          {n,
           std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 16)),
           d.info.pmode, d.info.desc});
    }
    put(out / "font", "font10.dat+font.pal", font);
    std::ifstream in(data, std::ios::binary);
    put(out / "archive", "starfold.dat",
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    put(out / "archive", "short-entries.dat", sf::buildarchive(small));
    int k = 0;
    for (const char* keys : {"esc@12.5", "a@2.299", "down@2.299,right@2.25", "enter@0.5,esc@240",
                             "space@1.5,f1@3,left@0.001"})
      put(out / "keys", "keys" + std::to_string(k++), std::string(keys));
    for (const char* sound : {"gus", "none", "sb16,irq=5", "sbpro,port=260,irq=12,dma=3",
                              "pas,dma=5,port=210", "sb1x,port=auto,irq=auto,dma=auto"})
      put(out / "sound", "sound" + std::to_string(k++), std::string(sound));
    // Command lines (arguments separated by NUL bytes) and config files (the text, two NUL
    // bytes, then the command line).
    using namespace std::string_literals;
    for (const std::string& args :
         {"--scale\0003\0--sound\0sb16,irq=5"s, "--headless\0--stage=fire\0--until\0005"s,
          "--screenshots=--x\0--vsync\0off\0--save-config"s, "--loop\0002.5\0--keys\0esc@3"s,
          "--headless\0--capture\0c.mp4\0--capture-size=640x480"s})
      put(out / "cmdline", "cmdline" + std::to_string(k++), args);
    for (const std::string& config :
         {"# mine\nsound = gus\nscale = 3 # big\nfullscreen = yes\nvsync = off\nvolume = 40\n"s,
          "\xef\xbb\xbfscreenshots = \"~/my shots # 1\"\r\nvsync = true\n\0\0--scale\0002"s,
          "screenshots = ~/shots\n\0\0--screenshots= lead\0--save-config"s,
          "scale = big\n\0\0--save-config\0--volume=5"s})
      put(out / "config", "config" + std::to_string(k++), config);
  } catch (const std::exception& e) {
    std::cerr << "make_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
