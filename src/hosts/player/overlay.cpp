// The overlay's text and its image. See overlay.h.
#include "hosts/player/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/bios_font.h"

namespace sf::player {

// Builds the player's texts and draws the overlay's as pixels. OverlayLines formats an OverlayInfo
// into lines, and OverlayImage::draw paints lines into a buffer it keeps, repainting only when
// text or scale differs from the last call. PresentRate and WindowTitle work apart from both and
// hold no state.
std::string WindowTitle(const std::string& name, const std::string& stage, bool paused) {
  std::string title = name;
  if (!stage.empty()) title += " - " + stage;
  if (paused) title += " (paused)";
  return title;
}

std::vector<std::string> OverlayLines(const OverlayInfo& info) {
  std::vector<std::string> lines;
  char buf[80];
  lines.push_back("stage  " + (info.stage.empty() ? std::string("-") : info.stage));
  // Whole hundredths of a second, cut rather than rounded: 83,456,000,000 ns gives 8345, shown as
  // 1:23.45.
  const int64_t cs = info.show_time_ns / 10'000'000;
  std::snprintf(buf, sizeof buf, "time   %lld:%02lld.%02lld", static_cast<long long>(cs / 6000),
                static_cast<long long>(cs / 100 % 60), static_cast<long long>(cs % 100));
  lines.emplace_back(buf);
  if (info.music) {
    std::snprintf(buf, sizeof buf, "music  order %d row %d", info.order, info.row);
  } else {
    std::snprintf(buf, sizeof buf, "music  -");
  }
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "fps    %d", info.fps);
  lines.emplace_back(buf);
  if (info.muted) {
    lines.emplace_back("volume muted");
  } else {
    std::snprintf(buf, sizeof buf, "volume %d %%", info.volume);
    lines.emplace_back(buf);
  }
  if (info.seeking) {
    lines.emplace_back("seeking...");
  } else if (info.paused) {
    lines.emplace_back("paused");
  }
  return lines;
}

bool OverlayImage::draw(const std::vector<std::string>& lines, int scale) {
  scale = std::max(1, scale);
  if (lines == lines_ && scale == scale_ && !pixels_.empty()) return false;
  lines_ = lines;
  scale_ = scale;
  size_t columns = 0;
  for (const std::string& l : lines) columns = std::max(columns, l.size());
  // The padding scales with the text: 12 columns at scale 2 give (96 + 8) * 2 = 208 pixels.
  w_ = (static_cast<int>(columns) * 8 + 2 * kPadding) * scale;
  h_ = (static_cast<int>(lines.size()) * 16 + 2 * kPadding) * scale;
  pixels_.assign(static_cast<size_t>(w_) * h_, kBox);
  for (size_t li = 0; li < lines.size(); ++li) {
    for (size_t ci = 0; ci < lines[li].size(); ++ci) {
      // The cast keeps characters from 0x80 up from becoming negative offsets where char is
      // signed; each glyph takes 16 bytes, one per row.
      const uint8_t* glyph = machine::kBiosFont8x16 + static_cast<uint8_t>(lines[li][ci]) * 16;
      const int x0 = (kPadding + static_cast<int>(ci) * 8) * scale;
      const int y0 = (kPadding + static_cast<int>(li) * 16) * scale;
      for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
          // Bit 7 is the leftmost dot; clear bits keep the box colour.
          if ((glyph[gy] & (0x80 >> gx)) == 0) continue;
          for (int dy = 0; dy < scale; ++dy) {
            uint32_t* row = pixels_.data() + static_cast<size_t>(y0 + gy * scale + dy) * w_;
            std::fill_n(row + x0 + gx * scale, scale, kInk);
          }
        }
    }
  }
  return true;
}

int PresentRate(const std::deque<int64_t>& times_ns) {
  // A single time has no interval to measure, so the count itself, 0 or 1, is the result.
  if (times_ns.size() < 2) return static_cast<int>(times_ns.size());
  const int64_t span = times_ns.back() - times_ns.front();
  if (span <= 0) return static_cast<int>(times_ns.size());
  // 61 times spread over exactly one second hold 60 intervals and give 60, not 61.
  return static_cast<int>(
      std::llround(static_cast<double>(times_ns.size() - 1) * 1e9 / static_cast<double>(span)));
}

}  // namespace sf::player
