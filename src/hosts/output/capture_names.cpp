// The file names a capture can be written to.
#include "hosts/output/capture_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sf::output {

// Lowers the extension of a path and looks it up in one fixed list, so the case of a name does not
// matter but the leading dot does.
const std::vector<std::string>& CaptureExtensions() {
  static const std::vector<std::string> kExtensions = {".mp4", ".m4v", ".mov", ".mkv", ".webm",
                                                       ".avi", ".flv", ".ogv", ".nut", ".ts",
                                                       ".mpg", ".wmv", ".gif"};
  return kExtensions;
}

bool HasCaptureExtension(const std::string& path) {
  const std::vector<std::string>& known = CaptureExtensions();
  return std::find(known.begin(), known.end(), LowerExtension(path)) != known.end();
}

std::string LowerExtension(const std::string& path) {
  // "Run.MP4" gives ".mp4" and "a.tar.gz" just ".gz"; a name that is nothing but ".mp4" has no
  // extension and gives an empty string.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace sf::output
