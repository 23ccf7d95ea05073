// Encoder of compiled sprites.
#include "compiled_sprite.h"

#include "asset_error.h"

namespace sf::assets {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Appends one run of pixels: the 4-byte groups, then the tail bytes.
void PutRun(std::vector<uint8_t>& out, const uint8_t* pixels, int count) {
  Put16(out, static_cast<uint32_t>(count / 4));
  out.insert(out.end(), pixels, pixels + (count / 4) * 4);
  Put16(out, static_cast<uint32_t>(count % 4));
  out.insert(out.end(), pixels + (count / 4) * 4, pixels + count);
}

}  // namespace

std::vector<uint8_t> EncodeCompiledSprite(const SpriteImage& image, int first_run) {
  const int w = image.width;
  const int size = w * image.height;
  if (w <= 0 || w > 320 || image.height <= 0 || size >= 0xFFFF ||
      static_cast<int>(image.pixels.size()) != size || first_run < 0 || first_run >= size)
    throw AssetError("a compiled sprite's grid is out of range");
  const uint8_t* px = image.pixels.data();
  if (first_run % w == 0 && px[first_run] == 0)
    throw AssetError("a compiled sprite may not start with an empty run at a row start");
  for (int p = 0; p < first_run; ++p)
    if (px[p] != 0) throw AssetError("a compiled sprite has opaque pixels before its first run");

  std::vector<uint8_t> out;
  Put16(out, static_cast<uint32_t>(w));
  Put16(out, static_cast<uint32_t>(image.height));  // not read by the show
  Put16(out, static_cast<uint32_t>(first_run));

  int pos = first_run;
  bool first = true;
  while (true) {
    // The run: opaque pixels from pos up to a transparent one or the end of the row.
    int end = pos;
    const int row_end = (pos / w + 1) * w;
    while (end < row_end && px[end] != 0) ++end;
    if (end == pos && !first) throw AssetError("internal: empty run inside a sprite");
    PutRun(out, px + pos, end - pos);
    first = false;
    // The next opaque pixel.
    int next = end;
    while (next < size && px[next] == 0) ++next;
    if (next == size) {
      Put16(out, 0xFFFF);
      break;
    }
    Put16(out, static_cast<uint32_t>(next - end));
    pos = next;
  }
  return out;
}

}  // namespace sf::assets
