// The one way mkassets fails: a message for the user, printed on one line by main.
#pragma once

#include <stdexcept>
#include <string>

namespace sf::assets {

class AssetError : public std::runtime_error {
 public:
  explicit AssetError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace sf::assets
