// GDM module writer: header, order table, sample headers, packed patterns, sample data.
#include "gdm_writer.h"

#include <cmath>

#include "asset_error.h"

namespace sf::assets::gdm {

namespace {

// Turns a Song into the bytes of a module. WriteGdm first has CheckSong refuse whatever the
// packing cannot carry, so the narrowing casts and bit fields further down need no checks of their
// own. It then reserves the fixed-size front as zeros, appends the packed patterns and the sample
// data, and finally fills in the header, orders and sample headers by offset, once the position of
// the data is known. Multi-byte numbers are stored low byte first.
constexpr std::size_t kHeaderSize = 157;
constexpr std::size_t kSampleHeaderSize = 62;
constexpr uint8_t kOriginS3m = 3;         // S3M rules: exact sample rates, a volume column
constexpr uint8_t kNoteFollows = 0x20;    // channel byte: note and sample follow
constexpr uint8_t kEffectsFollow = 0x40;  // channel byte: effects follow
constexpr uint8_t kMoreEffects = 0x20;    // effect byte: another effect follows
constexpr uint8_t kSampleLoop = 0x01;     // sample flags
constexpr uint8_t kSampleDefaultVolume = 0x04;

// The Put helpers overwrite bytes in place and never grow the buffer, so the caller must have
// sized out beyond the last byte written.
void Put8(std::vector<uint8_t>& out, std::size_t at, uint8_t v) { out[at] = v; }
// The low byte comes first: 8363 is 0x20AB and is stored as AB 20. Bits above the sixteenth are
// dropped, so the caller keeps v in range.
void Put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes no terminator and no padding; a shorter text relies on the buffer already holding zeros,
// and one of exactly size characters fills its field completely.
void PutText(std::vector<uint8_t>& out, std::size_t at, const std::string& s, std::size_t size) {
  for (std::size_t i = 0; i < s.size() && i < size; ++i) out[at + i] = static_cast<uint8_t>(s[i]);
}

void CheckText(const std::string& s, std::size_t size, const std::string& what) {
  if (s.size() > size)
    throw AssetError(what + " is longer than " + std::to_string(size) + " characters");
  // Bytes from 0x80 up are refused whether char is signed or not: they compare either as negative,
  // below 0x20, or as above 0x7E.
  for (char c : s)
    if (c < 0x20 || c > 0x7E)
      throw AssetError(what + " holds a character that is not printable ASCII");
}

std::string Where(std::size_t pattern, int row, int channel) {
  return "pattern " + std::to_string(pattern) + " row " + std::to_string(row) + " channel " +
         std::to_string(channel);
}

// Parameters both players read alike, per effect.
void CheckEffect(const Event& e, const Song& song, const std::string& where) {
  if (e.effect == kNoEffect) {
    if (e.param != 0) throw AssetError(where + ": a parameter without an effect");
    return;
  }
  // PackRow keeps the code in the low five bits and uses 0x20 as the flag for a further effect, so
  // a larger code would corrupt that flag.
  if (e.effect > 0x1F) throw AssetError(where + ": effect code above 1Fh");
  // PackRow emits the set-volume effect itself, which leaves Event::volume as the one way to ask
  // for it.
  if (e.effect == kSetVolume) throw AssetError(where + ": set the volume through Event::volume");
  switch (e.effect) {
    case kPatternBreak:
      // Row 0 needs parameter 0; above 9 the players disagree on BCD.
      if (e.param > 9) throw AssetError(where + ": pattern break beyond row 9");
      return;
    case kPositionJump:
      // The parameter is an index into the order list, not a pattern number; with 10 orders the
      // highest accepted value is 9.
      if (e.param >= song.orders.size())
        throw AssetError(where + ": position jump beyond the order list");
      return;
    case kSetSpeed:
      if (e.param < 1 || e.param > 0x1F) throw AssetError(where + ": speed outside 1..31");
      return;
    case kSetBpm:
      // No upper check is needed, since the byte parameter ends at 255.
      if (e.param < 32) throw AssetError(where + ": BPM below 32");
      return;
    case kGlobalVolume:
      if (e.param < 1 || e.param > 64) throw AssetError(where + ": global volume outside 1..64");
      return;
    default:
      // A zero parameter recalls effect memory, which the players keep differently.
      if (e.param == 0) throw AssetError(where + ": zero effect parameter");
      return;
  }
}

void CheckSong(const Song& song) {
  const int channels = song.channels();
  if (channels < 1 || channels > kMaxChannels) throw AssetError("channel count outside 1..32");
  for (uint8_t p : song.pan)
    if (p > 15) throw AssetError("pan map value above 15");
  CheckText(song.title, 32, "song title");
  CheckText(song.musician, 32, "musician");
  if (song.master_volume > 64) throw AssetError("master volume above 64");
  if (song.speed < 1 || song.speed > 31) throw AssetError("speed outside 1..31");
  if (song.bpm < 32) throw AssetError("BPM below 32");
  // 254 and 255 are order-list markers to some readers.
  if (song.patterns.empty() || song.patterns.size() > 254)
    throw AssetError("pattern count outside 1..254");
  // 256 orders still fit the header because it stores the count minus one in a byte.
  if (song.orders.empty() || song.orders.size() > 256)
    throw AssetError("order count outside 1..256");
  for (uint8_t o : song.orders)
    if (o >= song.patterns.size())
      throw AssetError("order names pattern " + std::to_string(o) + ", which is not there");
  if (song.samples.empty() || song.samples.size() > 255)
    throw AssetError("sample count outside 1..255");
  for (const Sample& s : song.samples) {
    CheckText(s.name, 32, "sample name");
    CheckText(s.file_name, 12, "sample file name");
    // Equal emptiness means both vectors are filled or neither is, and both cases are refused.
    if (s.pcm8.empty() == s.pcm16.empty())
      throw AssetError("sample " + s.name + " needs 8-bit or 16-bit data, one of them");
    if (s.c4_rate == 0) throw AssetError("sample " + s.name + " has C4 rate 0");
    if (s.volume > 64) throw AssetError("sample " + s.name + " has default volume above 64");
    // The strict comparison also rules out an empty loop, so a looped sample has at least one
    // sample of data.
    if (s.loop && !(s.loop_start < s.loop_end && s.loop_end == s.length()))
      throw AssetError("sample " + s.name + " has a loop that does not run to the end of its data");
  }
  bool last_channel_used = false;
  for (std::size_t p = 0; p < song.patterns.size(); ++p) {
    const Pattern& pat = song.patterns[p];
    if (pat.channels() != channels)
      throw AssetError("pattern " + std::to_string(p) + " has another channel count");
    for (int row = 0; row < kRows; ++row)
      for (int ch = 0; ch < channels; ++ch) {
        const Event& e = pat.at(row, ch);
        if (e.empty()) continue;
        const std::string where = Where(p, row, ch);
        // Key(7, 11) is 95. Negative keys other than kNoKey are refused too, as PackRow would
        // divide them into a meaningless note byte.
        if (e.key != kNoKey && (e.key < 0 || e.key > Key(7, 11)))
          throw AssetError(where + ": note outside C-0..B-7");
        // Sample numbers start at 1, so a number equal to the sample count is the last valid one.
        if (e.sample > song.samples.size()) throw AssetError(where + ": no such sample");
        if (e.volume != -1 && (e.volume < 1 || e.volume > 64))
          throw AssetError(where +
                           ": volume outside 1..64 (cut a note with ECx instead of volume 0)");
        CheckEffect(e, song, where);
        // A non-empty cell of any kind counts, in any pattern, even one that the order list never
        // names.
        if (ch == channels - 1) last_channel_used = true;
      }
  }
  // libxmp counts the channels from the ones the patterns use.
  if (!last_channel_used) throw AssetError("the highest channel is never used");
}

// One row: channel byte, note and sample, up to two effects; a 0 byte ends it.
void PackRow(const Pattern& pat, int row, std::vector<uint8_t>& out) {
  for (int ch = 0; ch < pat.channels(); ++ch) {
    const Event& e = pat.at(row, ch);
    if (e.empty()) continue;
    const bool note = e.key != kNoKey || e.sample != 0;
    const bool effects = e.effect != kNoEffect || e.volume >= 0;
    // The channel, at most 31, fits below the two flags. A non-empty event sets at least one flag,
    // so this byte is never 0 and cannot be mistaken for the end of the row, even on channel 0.
    out.push_back(
        static_cast<uint8_t>(ch | (note ? kNoteFollows : 0) | (effects ? kEffectsFollow : 0)));
    if (note) {
      // The octave goes in the high nibble and the semitone plus one in the low nibble: C-4 is key
      // 48 and becomes 0x41. The plus one keeps C-0, stored as 0x01, apart from 0 for no note.
      out.push_back(e.key == kNoKey ? 0
                                    : static_cast<uint8_t>(((e.key / 12) << 4) | (e.key % 12 + 1)));
      out.push_back(e.sample);
    }
    if (effects) {
      // The main effect first, the volume as a second one in the next effect slot.
      if (e.effect != kNoEffect) {
        // Vibrato with parameter 0x35 and volume 40 packs to 24 35 4C 28. The second code lacks
        // kMoreEffects, which ends the chain.
        out.push_back(static_cast<uint8_t>(e.effect | (e.volume >= 0 ? kMoreEffects : 0)));
        out.push_back(e.param);
        if (e.volume >= 0) {
          out.push_back(static_cast<uint8_t>(kSetVolume | 0x40));  // slot 1
          out.push_back(static_cast<uint8_t>(e.volume));
        }
      } else {
        out.push_back(kSetVolume);
        out.push_back(static_cast<uint8_t>(e.volume));
      }
    }
  }
  out.push_back(0);
}

int8_t To8Bit(int16_t v) {
  // 32767 / 256 rounds to 128, which int8_t cannot hold, hence the upper clamp. The lowest input,
  // -32768, gives exactly -128 and needs none.
  const int r = static_cast<int>(std::lround(v / 256.0));
  return static_cast<int8_t>(r > 127 ? 127 : r);
}

}  // namespace

Event& Pattern::at(int row, int channel) {
  // The channel needs its own check: in the row-major store, a channel equal to channels_ would
  // land on channel 0 of the next row.
  if (row < 0 || row >= kRows || channel < 0 || channel >= channels_)
    throw AssetError("pattern cell (" + std::to_string(row) + ", " + std::to_string(channel) +
                     ") outside the pattern");
  return cells_[static_cast<std::size_t>(row) * channels_ + channel];
}

const Event& Pattern::at(int row, int channel) const {
  // Reuses the bounds check of the other overload, which only returns a reference and changes
  // nothing.
  return const_cast<Pattern*>(this)->at(row, channel);
}

std::vector<uint8_t> WriteGdm(const Song& song) {
  // Must come before any layout work: the counts below are stored minus one, and an empty list
  // would wrap to 255.
  CheckSong(song);
  const std::size_t orders_at = kHeaderSize;
  const std::size_t samples_at = orders_at + song.orders.size();
  const std::size_t patterns_at = samples_at + song.samples.size() * kSampleHeaderSize;

  // The zero fill also serves as padding for short texts and as the value of header fields that
  // are not written below.
  std::vector<uint8_t> out(patterns_at, 0);
  // Patterns: a length word that counts itself, then the packed rows.
  for (const Pattern& pat : song.patterns) {
    const std::size_t start = out.size();
    // Holds the place of the length word, which is known only after packing. A pattern without
    // events still packs to 66 bytes: this word and 64 row ends.
    out.resize(start + 2);
    for (int row = 0; row < kRows; ++row) PackRow(pat, row, out);
    const std::size_t length = out.size() - start;
    if (length > 0xFFFF) throw AssetError("a pattern packs to more than 65535 bytes");
    Put16(out, start, static_cast<uint32_t>(length));
  }
  // Taken before the first sample is appended. The sample headers carry lengths but no offsets, so
  // the data must follow in the same order as the headers.
  const std::size_t data_at = out.size();
  for (const Sample& s : song.samples) {
    // 8-bit unsigned: the signed value with its top bit flipped.
    if (!s.pcm8.empty())
      for (int8_t v : s.pcm8) out.push_back(static_cast<uint8_t>(v) ^ 0x80);
    else
      for (int16_t v : s.pcm16) out.push_back(static_cast<uint8_t>(To8Bit(v)) ^ 0x80);
  }
  // Checked before the header is filled, as the section offsets and sample lengths are cast to 32
  // bits there.
  if (out.size() > 0xFFFFFFFFu) throw AssetError("module larger than 4 GB");

  // Header.
  const uint8_t signature[4] = {'G', 'D', 'M', 0xFE};
  for (int i = 0; i < 4; ++i) Put8(out, i, signature[i]);
  PutText(out, 4, song.title, 32);
  PutText(out, 36, song.musician, 32);
  Put8(out, 68, 0x0D);
  Put8(out, 69, 0x0A);
  Put8(out, 70, 0x1A);
  PutText(out, 71, "GMFS", 4);
  Put8(out, 75, 1);  // format version 1.0
  Put8(out, 76, 0);
  Put16(out, 77, 0);  // tracker id
  Put8(out, 79, 1);   // tracker version 1.17
  Put8(out, 80, 17);
  // All 32 pan entries are written; those past the song's channels get 255, a value CheckSong
  // refuses for a real channel.
  for (int ch = 0; ch < kMaxChannels; ++ch)
    Put8(out, 81 + ch, ch < song.channels() ? song.pan[ch] : 255);
  Put8(out, 113, song.master_volume);
  Put8(out, 114, song.speed);
  Put8(out, 115, song.bpm);
  Put16(out, 116, kOriginS3m);
  Put32(out, 118, static_cast<uint32_t>(orders_at));
  // 256 orders are stored as 255, and a single one as 0.
  Put8(out, 122, static_cast<uint8_t>(song.orders.size() - 1));
  Put32(out, 123, static_cast<uint32_t>(patterns_at));
  Put8(out, 127, static_cast<uint8_t>(song.patterns.size() - 1));
  Put32(out, 128, static_cast<uint32_t>(samples_at));
  Put32(out, 132, static_cast<uint32_t>(data_at));
  Put8(out, 136, static_cast<uint8_t>(song.samples.size() - 1));
  // Message, scrolly script and text graphic: none (offsets and lengths 0).

  for (std::size_t i = 0; i < song.orders.size(); ++i) Put8(out, orders_at + i, song.orders[i]);

  for (std::size_t i = 0; i < song.samples.size(); ++i) {
    const Sample& s = song.samples[i];
    const std::size_t at = samples_at + i * kSampleHeaderSize;
    PutText(out, at, s.name, 32);
    PutText(out, at + 32, s.file_name, 12);
    Put8(out, at + 44, 0);  // EMS handle
    // This counts samples and equally bytes, since 16-bit input has been reduced to one byte per
    // sample.
    Put32(out, at + 45, static_cast<uint32_t>(s.length()));
    // One past the end: libopenmpt loops to the stored value - 1, libxmp to the stored
    // value clamped to the length, so both loop exactly to the end.
    Put32(out, at + 49, s.loop ? s.loop_start : 0);
    Put32(out, at + 53, s.loop ? s.loop_end + 1 : 0);
    // The default-volume flag is set for every sample, to go with the volume byte at offset 60.
    Put8(out, at + 57, static_cast<uint8_t>((s.loop ? kSampleLoop : 0) | kSampleDefaultVolume));
    Put16(out, at + 58, s.c4_rate);
    Put8(out, at + 60, s.volume);
    Put8(out, at + 61, 255);  // no default pan
  }
  return out;
}

}  // namespace sf::assets::gdm
