// A fixture for the state check (scripts/check-show-state): one object file with a stray
// mutable global beside what the check lets pass, a stage's state record and constant tables.
#include <array>
#include <string_view>

namespace sf::fixture {

struct State {
  int frame = 0;
};
State state;  // a stage's record: allowed

const std::array<int, 3> kTable = {1, 2, 3};                       // constant, in .rodata
extern const std::array<std::string_view, 2> kNames = {"a", "b"};  // constant with relocations

int leftover = 7;  // the stray: mutable, outside any record
int scratch;       // another, in .bss

int Use() { return leftover + scratch + kTable[static_cast<size_t>(state.frame)]; }

}  // namespace sf::fixture
