// The versions of the libraries the program runs on, for --version: each as the program runs
// it and, where that differs, as it was built against. FreeType is the data-set generator's
// (the program itself does not link it), as that build found it.
//
// Thread rules: a pure function of the loaded libraries, any thread.
#pragma once

#include <string>

namespace sf::app {

// Lines "NAME VERSION" or "NAME VERSION (built with VERSION)", each ending in a line break.
std::string LibraryVersionsText();

}  // namespace sf::app
