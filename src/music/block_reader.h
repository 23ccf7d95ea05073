// The module renderer read in the one split every path shares.
//
// libopenmpt's samples differ in the lowest bit with how its reads are split (its volume ramps
// carry rounding from one read to the next), so every path that renders the music (the
// show's thread, the audio device's thread, the sample cache's thread) reads the renderer in
// blocks of kMusicBlockFrames frames counted from the music's start, and hands out pieces of
// any length from the block it holds. The samples at a music frame are then one function of
// the frame, whoever reads them and however the show's waits split the time.
//
// The position after a piece must be the one after exactly its frames, not after the block
// read ahead: a second renderer of the same song (the scout, read in mono without
// interpolation, the cheapest, as the position depends on the rate alone) reads the pieces'
// own lengths and gives it.
//
// Each renderer is made when it is first read (a module's parse takes some 6 ms, and where
// the music comes from the song's cache the kit's reader is never read); the moves asked for
// before are made on it then, in order.
//
// Thread rules: one thread at a time (the owner's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "music/module_renderer.h"

namespace sf::music {

// Frames per read of the music renderer, counted from the music's start (see above).
inline constexpr size_t kMusicBlockFrames = 1024;

class BlockReader {
 public:
  // Makes a renderer of the song at its start with `interpolation` filter taps.
  using Make = std::function<std::unique_ptr<ModuleRenderer>(int interpolation)>;
  // `module`: the renderer to read, if made already (else made with `interpolation`).
  BlockReader(Make make, int interpolation, std::unique_ptr<ModuleRenderer> module = nullptr);

  // Renders up to `frames` frames at `rate`, interleaved in `channels`; returns the frames
  // made (fewer at the song's end). Throws std::exception when the player fails.
  size_t read(int rate, int channels, size_t frames, int16_t* out);
  // Reads `frames` frames and drops them: the reader is then where one that played them is.
  void skip(int rate, int channels, int64_t frames);
  // Moves the song to (order, row): a new grid of blocks starts there.
  void setPosition(uint8_t order, uint8_t row);
  // The position after the last frame handed out.
  Position position() const;

 private:
  // Makes the renderers not made yet (throws as Make).
  void make();

  Make make_;
  int interpolation_;
  std::unique_ptr<ModuleRenderer> module_;
  std::unique_ptr<ModuleRenderer> scout_;
  std::vector<std::pair<uint8_t, uint8_t>> moves_;  // asked for since the start, in order
  std::vector<int16_t> block_;                      // the block read last
  std::vector<int16_t> scout_scratch_;              // the scout's mono samples, dropped
  size_t block_frames_ = 0;                         // frames in block_
  size_t block_used_ = 0;                           // of them handed out
  int block_rate_ = 0;                              // block_'s format
  int block_channels_ = 0;
  bool ended_ = false;  // the last block came short: the song ended there
};

}  // namespace sf::music
