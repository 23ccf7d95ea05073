// The extent a GDM module declares: the player would play a module cut short as far as it
// goes, so the kit compares this with the entry's size. Intact modules need exactly their
// size; any cut, inside the header, the tables, the patterns or the samples, needs more.
#include "music/gdm_extent.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit_fixture.h"
#include "song.h"

namespace sf::music {
namespace {

TEST(GdmExtentTest, AnIntactModuleNeedsItsSizeAndEveryCutNeedsMore) {
  for (const std::vector<uint8_t>& module : {testing::QuickModule(), assets::MakeStarfoldGdm()}) {
    ASSERT_GT(module.size(), 700u);
    EXPECT_EQ(GdmExtent(module), static_cast<int64_t>(module.size()));
    // A cut in the header, in the order list and sample headers, in the patterns, in the
    // samples, and one byte short.
    for (size_t keep :
         {size_t{100}, size_t{160}, size_t{600}, module.size() / 2, module.size() - 1}) {
      SCOPED_TRACE(keep);
      const std::vector<uint8_t> cut(module.begin(), module.begin() + static_cast<long>(keep));
      EXPECT_GT(GdmExtent(cut), static_cast<int64_t>(keep));
    }
  }
  // Not a GDM: left to the player.
  EXPECT_EQ(GdmExtent({'I', 'M', 'P', 'M', 0, 0, 0, 0}), 0);
  // Cut inside the signature, or empty: at least the header is missing.
  EXPECT_GT(GdmExtent({}), 0);
  EXPECT_GT(GdmExtent({'G', 'D'}), 2);
}

}  // namespace
}  // namespace sf::music
