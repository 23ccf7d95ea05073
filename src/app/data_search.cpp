// The data-set search: the candidates in order and the first that is a file.
#include "app/data_search.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace sf::app {

namespace fs = std::filesystem;

std::vector<std::string> DataCandidates(const DataPlaces& places) {
  std::vector<std::string> out;
  auto add = [&out](const fs::path& p) {
    const std::string s = p.lexically_normal().string();
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  out.push_back(kDataFileName);  // the current folder, by the name the show opens
  if (!places.program_dir.empty()) {
    const fs::path dir(places.program_dir);
    add(dir / kDataFileName);
    add(dir / ".." / "share" / "starfold" / kDataFileName);
  }
  // XDG: an unset or empty list means the default; relative entries are to be ignored.
  std::string_view dirs = places.xdg_data_dirs;
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view d = dirs.substr(0, colon);
    if (!d.empty() && d[0] == '/') add(fs::path(d) / "starfold" / kDataFileName);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return out;
}

DataPlaces DefaultDataPlaces() {
  DataPlaces places;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) places.program_dir = exe.parent_path().string();
  if (const char* xdg = std::getenv("XDG_DATA_DIRS")) places.xdg_data_dirs = xdg;
  return places;
}

DataSearch FindDataSet(const DataPlaces& places) {
  DataSearch search;
  search.looked = DataCandidates(places);
  for (const std::string& p : search.looked) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      search.path = p;
      break;
    }
  }
  return search;
}

std::string DataSetMissingMessage(const DataSearch& search) {
  std::string message = std::string("no data set: ") + kDataFileName + " is in none of";
  for (size_t i = 0; i < search.looked.size(); ++i) {
    const std::string& p = search.looked[i];
    message += (i == 0 ? " " : ", ") + (p[0] == '/' ? p : "./" + p);
  }
  return message + " (--data names one)";
}

}  // namespace sf::app
