// The show's module, "starfold.gdm", read by two independent players: libopenmpt (what the
// sound kit plays with) and libxmp. Both must see the song as it was written, its orders
// must start where the show's timeline expects them, and the rendered music must have the
// levels, beats and tuning the composition means.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <numbers>
#include <vector>

#include "asset_error.h"
#include "song.h"

namespace sf::assets {
namespace {

using namespace starfold_song;

constexpr int kRate = 44100;
constexpr double kRowSeconds = 2.5 * kSpeed / kBpm;

const std::vector<uint8_t>& ModuleBytes() {
  static const std::vector<uint8_t> bytes = MakeStarfoldGdm();
  return bytes;
}
const gdm::Song& Description() {
  static const gdm::Song song = StarfoldSong();
  return song;
}

// Where an order starts: order 0 is cut short by its pattern break, the rest are 64 rows.
double OrderStart(int order) {
  return order == 0 ? 0.0 : (kFirstOrderRows + 64.0 * (order - 1)) * kRowSeconds;
}

double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - gdm::Key(4, 9)) / 12.0); }

// libxmp's context, freed on every way out.
class Xmp {
 public:
  explicit Xmp(const std::vector<uint8_t>& bytes) : ctx_(xmp_create_context()) {
    loaded_ = xmp_load_module_from_memory(ctx_, bytes.data(), static_cast<long>(bytes.size())) == 0;
    if (loaded_) xmp_get_module_info(ctx_, &info_);
  }
  ~Xmp() {
    if (loaded_) xmp_release_module(ctx_);
    xmp_free_context(ctx_);
  }
  Xmp(const Xmp&) = delete;
  Xmp& operator=(const Xmp&) = delete;
  bool loaded() const { return loaded_; }
  const xmp_module& mod() const { return *info_.mod; }
  xmp_context ctx() { return ctx_; }

 private:
  xmp_context ctx_;
  bool loaded_ = false;
  xmp_module_info info_{};
};

// Renders stereo float frames from the module's current position.
std::vector<float> Render(openmpt::module& m, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate) * 2);
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = m.read_interleaved_stereo(
        kRate, std::min<std::size_t>(4096, (out.size() - done) / 2), out.data() + done);
    if (n == 0) break;
    done += 2 * n;
  }
  out.resize(done);
  return out;
}

// Mean square of both channels over [t0, t1) seconds.
double Power(const std::vector<float>& stereo, double t0, double t1) {
  const std::size_t a = 2 * static_cast<std::size_t>(std::max(0.0, t0) * kRate);
  const std::size_t b = std::min(stereo.size(), 2 * static_cast<std::size_t>(t1 * kRate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double{stereo[i]} * stereo[i];
  return b > a ? sum / (b - a) : 0.0;
}
double Db(double power) { return 10.0 * std::log10(power + 1e-30); }

// Magnitude spectrum of a stretch of (left + right), Hann window, by FFT.
constexpr std::size_t kFftSize = 1 << 16;
constexpr double kBinHz = double{kRate} / kFftSize;
std::vector<double> Spectrum(const std::vector<float>& stereo, double t0, double t1) {
  std::vector<std::complex<double>> x(kFftSize);
  const std::size_t a = static_cast<std::size_t>(t0 * kRate),
                    n = static_cast<std::size_t>((t1 - t0) * kRate);
  for (std::size_t i = 0; i < n && i < kFftSize && 2 * (a + i) + 1 < stereo.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
    x[i] = hann * (stereo[2 * (a + i)] + stereo[2 * (a + i) + 1]);
  }
  for (std::size_t i = 1, j = 0; i < kFftSize; ++i) {
    std::size_t bit = kFftSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= kFftSize; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / len);
    for (std::size_t i = 0; i < kFftSize; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> mag(kFftSize / 2);
  for (std::size_t k = 0; k < mag.size(); ++k) mag[k] = std::abs(x[k]);
  return mag;
}

// The strongest bin within a relative distance of f.
double Near(const std::vector<double>& mag, double f, double tolerance) {
  double best = 0;
  for (auto k = static_cast<std::size_t>(f * (1 - tolerance) / kBinHz);
       k * kBinHz <= f * (1 + tolerance); ++k)
    best = std::max(best, mag[k]);
  return best;
}

// ----------------------------------------------------------------------------------------

TEST(StarfoldModuleTest, BothReadersSeeEveryChannelOrderPatternAndSample) {
  const std::vector<uint8_t>& bytes = ModuleBytes();
  const gdm::Song& song = Description();
  EXPECT_LT(bytes.size(), 400u * 1024);
  // The show counts its channels from the pan map.
  for (int ch = 0; ch < 32; ++ch) EXPECT_EQ(bytes[81 + ch] == 255, ch >= kChannels) << ch;

  openmpt::module m(bytes);
  EXPECT_EQ(m.get_num_channels(), kChannels);
  ASSERT_EQ(m.get_num_orders(), kOrderCount);
  EXPECT_EQ(m.get_num_patterns(), static_cast<int>(song.patterns.size()));
  EXPECT_EQ(m.get_num_samples(), kSampleCount);

  Xmp x(bytes);
  ASSERT_TRUE(x.loaded());
  EXPECT_EQ(x.mod().chn, kChannels);
  ASSERT_EQ(x.mod().len, kOrderCount);
  EXPECT_EQ(x.mod().pat, m.get_num_patterns());
  EXPECT_EQ(x.mod().smp, kSampleCount);

  for (int o = 0; o < kOrderCount; ++o) {
    EXPECT_EQ(m.get_order_pattern(o), song.orders[o]) << "order " << o;
    EXPECT_EQ(x.mod().xxo[o], song.orders[o]) << "order " << o;
  }
  for (int p = 0; p < m.get_num_patterns(); ++p) {
    EXPECT_EQ(m.get_pattern_num_rows(p), 64);
    EXPECT_EQ(x.mod().xxp[p]->rows, 64);
  }
  // Sample data, lengths and loops as libxmp holds them.
  for (int i = 0; i < kSampleCount; ++i) {
    const gdm::Sample& s = song.samples[i];
    const xmp_sample& xs = x.mod().xxs[i];
    ASSERT_EQ(xs.len, static_cast<int>(s.length())) << s.name;
    EXPECT_EQ((xs.flg & XMP_SAMPLE_LOOP) != 0, s.loop) << s.name;
    EXPECT_EQ(xs.flg & XMP_SAMPLE_16BIT, 0) << s.name;
    if (s.loop) {
      EXPECT_EQ(xs.lps, static_cast<int>(s.loop_start)) << s.name;
      EXPECT_EQ(xs.lpe, static_cast<int>(s.loop_end)) << s.name;
    }
    EXPECT_TRUE(std::equal(s.pcm8.begin(), s.pcm8.end(), reinterpret_cast<const int8_t*>(xs.data)))
        << s.name;
  }
}

TEST(StarfoldModuleTest, BothReadersReadEveryCellAsWritten) {
  const gdm::Song& song = Description();
  openmpt::module m(ModuleBytes());
  Xmp x(ModuleBytes());
  ASSERT_TRUE(x.loaded());
  constexpr int kXmpSetVolume = 0x0C;  // libxmp's code for set volume
  int notes = 0;
  for (std::size_t p = 0; p < song.patterns.size(); ++p)
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < kChannels; ++ch) {
        const gdm::Event& e = song.patterns[p].at(row, ch);
        const int pi = static_cast<int>(p);
        const xmp_event& xe = x.mod().xxt[x.mod().xxp[p]->index[ch]]->event[row];
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << row << " channel " << ch);
        // Both number notes from C-0 = 1 with the file's C-4 as their note 61.
        const int note = e.key == gdm::kNoKey ? 0 : e.key + 13;
        notes += note != 0;
        EXPECT_EQ(m.get_pattern_row_channel_command(pi, row, ch, openmpt::module::command_note),
                  note);
        EXPECT_EQ(xe.note, note);
        EXPECT_EQ(
            m.get_pattern_row_channel_command(pi, row, ch, openmpt::module::command_instrument),
            e.sample);
        EXPECT_EQ(xe.ins, e.sample);
        const int volume =
            m.get_pattern_row_channel_command(pi, row, ch, openmpt::module::command_volume);
        EXPECT_EQ(volume, std::max(e.volume, 0));
        const bool ompt_effect =
            m.get_pattern_row_channel_command(pi, row, ch, openmpt::module::command_effect) != 0;
        EXPECT_EQ(ompt_effect, e.effect != gdm::kNoEffect);
        if (e.effect != gdm::kNoEffect) {
          EXPECT_NE(xe.fxt, 0);
          if (e.volume >= 0) {
            EXPECT_TRUE(xe.f2t == kXmpSetVolume && xe.f2p == e.volume);
          }
        } else if (e.volume >= 0) {
          EXPECT_TRUE(xe.fxt == kXmpSetVolume && xe.fxp == e.volume);
        } else {
          EXPECT_EQ(xe.fxt, 0);
        }
      }
  EXPECT_GT(notes, 1000);
}

TEST(StarfoldModuleTest, OrdersStartOnTheShowsTimelineInBothReaders) {
  openmpt::module m(ModuleBytes());
  Xmp x(ModuleBytes());
  ASSERT_TRUE(x.loaded());
  ASSERT_EQ(xmp_start_player(x.ctx(), kRate, 0), 0);
  for (int o = 0; o < kOrderCount; ++o) {
    SCOPED_TRACE(testing::Message() << "order " << o);
    EXPECT_NEAR(m.set_position_order_row(o, 0), OrderStart(o), kRowSeconds);
    EXPECT_NEAR(m.get_position_seconds(), OrderStart(o), kRowSeconds);
    xmp_set_position(x.ctx(), o);
    xmp_play_frame(x.ctx());
    xmp_frame_info fi;
    xmp_get_frame_info(x.ctx(), &fi);
    EXPECT_EQ(fi.pos, o);
    EXPECT_NEAR(fi.time / 1000.0, OrderStart(o), kRowSeconds);
    if (o == kOrderCount - 1) {
      EXPECT_NEAR(fi.total_time / 1000.0, OrderStart(kOrderCount), kRowSeconds);
    }
  }
  // Order 0 is one bar; the song, up to where it loops, ends with order 27.
  EXPECT_NEAR(m.set_position_order_row(1, 0), 16 * kRowSeconds, kRowSeconds / 2);
  EXPECT_NEAR(m.get_duration_seconds(), OrderStart(kOrderCount), kRowSeconds);
  xmp_end_player(x.ctx());
}

TEST(StarfoldModuleTest, TheLastOrderJumpsBackToTheEndScrollersFirstInBothReaders) {
  openmpt::module m(ModuleBytes());
  m.set_repeat_count(-1);
  m.set_position_order_row(kOrderCount - 1, 62);
  Render(m, 6 * kRowSeconds);
  EXPECT_EQ(m.get_current_order(), kLoopOrder);
  EXPECT_LT(m.get_current_row(), 6);

  Xmp x(ModuleBytes());
  ASSERT_TRUE(x.loaded());
  ASSERT_EQ(xmp_start_player(x.ctx(), kRate, 0), 0);
  xmp_set_position(x.ctx(), kOrderCount - 1);
  xmp_frame_info fi{};
  for (int frame = 0; frame < 64 * kSpeed + 2; ++frame) {
    xmp_play_frame(x.ctx());
    xmp_get_frame_info(x.ctx(), &fi);
    if (fi.pos != kOrderCount - 1) break;
  }
  EXPECT_EQ(fi.pos, kLoopOrder);
  EXPECT_EQ(fi.row, 0);
  xmp_end_player(x.ctx());
}

// The whole song rendered once, up to where it loops, with the frame where each order
// starts as rendered (whole frames per tick, so the rendered timeline runs a little off
// the nominal one over minutes).
class StarfoldRenderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    openmpt::module m(ModuleBytes());
    audio_ = new std::vector<float>;
    starts_ = new std::vector<double>(kOrderCount + 1, 0.0);
    constexpr std::size_t kChunk = 32;
    std::vector<float> chunk(2 * kChunk);
    int order = 0;
    for (std::size_t n; (n = m.read_interleaved_stereo(kRate, kChunk, chunk.data())) != 0;) {
      if (m.get_current_order() > order) {
        order = m.get_current_order();
        (*starts_)[order] = static_cast<double>(audio_->size() / 2) / kRate;
      }
      audio_->insert(audio_->end(), chunk.begin(), chunk.begin() + 2 * n);
    }
    (*starts_)[kOrderCount] = static_cast<double>(audio_->size() / 2) / kRate;
  }
  static void TearDownTestSuite() {
    delete audio_;
    delete starts_;
  }
  static double Start(int order) { return (*starts_)[order]; }
  // Mean level of orders [first, last] in dB of full scale.
  static double Level(int first, int last) {
    return Db(Power(*audio_, Start(first), Start(last + 1)));
  }
  static std::vector<float>* audio_;
  static std::vector<double>* starts_;
};
std::vector<float>* StarfoldRenderTest::audio_ = nullptr;
std::vector<double>* StarfoldRenderTest::starts_ = nullptr;

TEST_F(StarfoldRenderTest, IsHeardThroughoutAndNeverClips) {
  ASSERT_GT(audio_->size(), 2u * kRate * 190);
  for (int o = 1; o <= kOrderCount; ++o)
    EXPECT_NEAR(Start(o), OrderStart(o), 0.25) << "order " << o;
  float peak = 0;
  for (float v : *audio_) peak = std::max(peak, std::abs(v));
  EXPECT_LT(peak, 0.9f);  // headroom below full scale
  EXPECT_GT(peak, 0.3f);
  for (int o = 0; o < kOrderCount; ++o) EXPECT_GT(Level(o, o), -35.0) << "order " << o;
}

TEST_F(StarfoldRenderTest, SectionsRiseAndFall) {
  const double intro = Level(1, 3), tunnel = Level(6, 7), drop = Level(16, 19);
  const double plasma = Level(20, 20), greetings = Level(21, 22), end = Level(26, 27);
  EXPECT_LT(Level(1, 1), Level(3, 3));  // the intro builds
  EXPECT_LT(intro + 6, tunnel);
  EXPECT_LT(plasma + 3, greetings);
  EXPECT_LT(end + 4, drop);
  EXPECT_LT(Level(4, 4), tunnel);  // the title is still on the way up
}

TEST_F(StarfoldRenderTest, TunnelAndGreetingsHitEveryFourRows) {
  constexpr double kWindow = 0.03;
  for (int order : {6, 7, 21, 22}) {
    int strong = 0;
    for (int beat = 0; beat < 16; ++beat) {
      const double t = Start(order) + beat * (Start(order + 1) - Start(order)) / 16;
      strong += Power(*audio_, t, t + kWindow) > 2.0 * Power(*audio_, t - kWindow, t);
    }
    EXPECT_GE(strong, 15) << "order " << order;
  }
}

// One channel of the song alone, through libopenmpt's mute control.
std::vector<float> RenderChannel(int channel, int order, double seconds) {
  openmpt::module_ext m(ModuleBytes());
  auto* ia = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
  for (int ch = 0; ch < kChannels; ++ch) ia->set_channel_mute_status(ch, ch != channel);
  m.set_position_order_row(order, 0);
  return Render(m, seconds);
}

// In tune: within a quarter of a semitone of every note meant there is at least ten times
// the energy found at any other semitone of the octave above the lowest of them.
TEST(StarfoldTuningTest, BassPadAndLeadSoundTheNotesWritten) {
  using gdm::Key;
  struct Case {
    const char* what;
    int channel, order, bar;
    double from, to;  // rows into the bar
    std::vector<int> keys;
  };
  const Case cases[] = {
      // The intro's bass holds the roots of Am F C G, the pad plays the chords.
      {"bass A2", kChBass, 1, 0, 1, 15, {Key(2, 9)}},
      {"bass F2", kChBass, 1, 1, 1, 15, {Key(2, 5)}},
      {"bass C3", kChBass, 1, 2, 1, 15, {Key(3, 0)}},
      {"bass G2", kChBass, 1, 3, 1, 15, {Key(2, 7)}},
      {"pad A minor", kChPad, 1, 0, 4, 15, {Key(3, 9), Key(4, 0), Key(4, 4)}},
      {"pad F major", kChPad, 1, 1, 4, 15, {Key(3, 5), Key(3, 9), Key(4, 0)}},
      {"pad E major", kChPad, 3, 3, 4, 15, {Key(4, 4), Key(4, 8), Key(4, 11)}},
      // The voxel theme opens on a long A5, the title theme on E5.
      {"lead A5", kChLead, 12, 0, 0.5, 3, {Key(5, 9)}},
      {"lead E5", kChLead, 4, 0, 0.5, 3, {Key(5, 4)}},
  };
  constexpr double kQuarterTone = 0.0145;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> audio =
        RenderChannel(c.channel, c.order, (c.bar + 1) * 16 * kRowSeconds);
    const double bar = c.bar * 16 * kRowSeconds;
    const std::vector<double> mag =
        Spectrum(audio, bar + c.from * kRowSeconds, bar + c.to * kRowSeconds);
    double weakest = 1e30, strongest_other = 0;
    for (int key = c.keys[0]; key < c.keys[0] + 12; ++key) {
      const double level = Near(mag, KeyHz(key), kQuarterTone);
      if (std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end())
        weakest = std::min(weakest, level);
      else
        strongest_other = std::max(strongest_other, level);
    }
    EXPECT_GT(weakest, 10 * strongest_other);
  }
}

// ----------------------------------------------------------------------------------------
// The writer's own checks.

// Two channels: a looped tone of exactly one 64-sample period at C4 rate 16744 Hz (so C-4
// sounds 261.6 Hz only when the loop runs to its last sample), a 16-bit sample never
// played, a cell with an effect and a volume, and a pattern break after row 15.
gdm::Song TinySong() {
  gdm::Song s;
  s.pan = {4, 11};
  s.orders = {0};
  gdm::Pattern p(2);
  p.at(0, 1) = {gdm::Key(4, 0), 1, 32, gdm::kNoEffect, 0};
  p.at(1, 1) = {gdm::kNoKey, 0, 40, gdm::kVibrato, 0x24};
  p.at(15, 0) = {gdm::kNoKey, 0, 20, gdm::kPatternBreak, 0};
  s.patterns = {p};
  gdm::Sample tone;
  tone.name = "tone";
  for (int i = 0; i < 64; ++i)
    tone.pcm8.push_back(
        static_cast<int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * i / 64))));
  tone.loop = true;
  tone.loop_start = 0;
  tone.loop_end = 64;
  tone.c4_rate = 16744;
  gdm::Sample wide;
  wide.name = "wide";
  wide.pcm16 = {0, 32767, -32768, 383, 384, -385, 127, -127};
  s.samples = {tone, wide};
  return s;
}

TEST(GdmWriterTest, BothReadersTakeEffectPairsLoopsAndSampleWidthsAsWritten) {
  const std::vector<uint8_t> bytes = gdm::WriteGdm(TinySong());
  // The 16-bit sample, last in the file: 383/256 rounds to 1, 384/256 to 2 (half away from
  // zero), -385/256 to -2, 127 and -127 to 0; stored unsigned.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()),
            (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x81, 0x82, 0x7E, 0x80, 0x80}));

  const double row = 2.5 * 6 / 125;  // the default speed and BPM
  Xmp x(bytes);
  ASSERT_TRUE(x.loaded());
  EXPECT_EQ(x.mod().chn, 2);
  const xmp_event& vib = x.mod().xxt[x.mod().xxp[0]->index[1]]->event[1];
  EXPECT_EQ(vib.fxt, 0x04);
  EXPECT_EQ(vib.fxp, 0x24);
  EXPECT_EQ(vib.f2t, 0x0C);
  EXPECT_EQ(vib.f2p, 40);
  const xmp_event& brk = x.mod().xxt[x.mod().xxp[0]->index[0]]->event[15];
  EXPECT_EQ(brk.fxt, 0x0D);
  EXPECT_EQ(brk.f2p, 20);
  EXPECT_EQ(x.mod().xxs[0].lpe, 64);
  ASSERT_EQ(xmp_start_player(x.ctx(), kRate, 0), 0);
  xmp_play_frame(x.ctx());
  xmp_frame_info fi;
  xmp_get_frame_info(x.ctx(), &fi);
  EXPECT_NEAR(fi.total_time / 1000.0, 16 * row, row / 2);
  xmp_end_player(x.ctx());

  openmpt::module m(bytes);
  EXPECT_EQ(m.get_pattern_row_channel_command(0, 1, 1, openmpt::module::command_volume), 40);
  EXPECT_NE(m.get_pattern_row_channel_command(0, 1, 1, openmpt::module::command_effect), 0);
  EXPECT_NEAR(m.get_duration_seconds(), 16 * row, row / 2);
  const std::vector<float> audio = Render(m, 1.5);
  const std::vector<double> mag = Spectrum(audio, 0.2, 1.4);
  EXPECT_GT(Near(mag, 16744.0 / 64, 0.004), 10 * Near(mag, 16744.0 / 63, 0.004));
}

TEST(GdmWriterTest, RefusesWhatThePlayersWouldReadDifferently) {
  const std::vector<std::pair<const char*, std::function<void(gdm::Song&)>>> cases = {
      {"no channels", [](gdm::Song& s) { s.pan.clear(); }},
      {"pan above 15", [](gdm::Song& s) { s.pan[0] = 16; }},
      {"order past the patterns", [](gdm::Song& s) { s.orders = {1}; }},
      {"highest channel unused",
       [](gdm::Song& s) {
         s.patterns[0].at(0, 1) = {};
         s.patterns[0].at(1, 1) = {};
       }},
      {"volume 0", [](gdm::Song& s) { s.patterns[0].at(0, 1).volume = 0; }},
      {"zero parameter", [](gdm::Song& s) { s.patterns[0].at(1, 1).param = 0; }},
      {"set volume as effect",
       [](gdm::Song& s) {
         s.patterns[0].at(1, 0) = {gdm::kNoKey, 0, -1, gdm::kSetVolume, 5};
       }},
      {"break beyond row 9",
       [](gdm::Song& s) {
         s.patterns[0].at(1, 0) = {gdm::kNoKey, 0, -1, gdm::kPatternBreak, 0x10};
       }},
      {"jump past the orders",
       [](gdm::Song& s) {
         s.patterns[0].at(2, 0) = {gdm::kNoKey, 0, -1, gdm::kPositionJump, 1};
       }},
      {"missing sample", [](gdm::Song& s) { s.patterns[0].at(0, 1).sample = 3; }},
      {"note above B-7", [](gdm::Song& s) { s.patterns[0].at(0, 1).key = 96; }},
      {"loop past the data", [](gdm::Song& s) { s.samples[0].loop_end = 65; }},
      {"loop ending inside the data", [](gdm::Song& s) { s.samples[0].loop_end = 63; }},
      {"both sample widths", [](gdm::Song& s) { s.samples[1].pcm8 = {1}; }},
      {"no sample data", [](gdm::Song& s) { s.samples[1].pcm16.clear(); }},
      {"C4 rate 0", [](gdm::Song& s) { s.samples[0].c4_rate = 0; }},
      {"pattern of another width", [](gdm::Song& s) { s.patterns.push_back(gdm::Pattern(3)); }},
      {"title not printable", [](gdm::Song& s) { s.title = "tab\there"; }},
  };
  EXPECT_NO_THROW(gdm::WriteGdm(TinySong()));
  for (const auto& [what, breakIt] : cases) {
    gdm::Song s = TinySong();
    breakIt(s);
    EXPECT_THROW(gdm::WriteGdm(s), AssetError) << what;
  }
  gdm::Pattern p(2);
  EXPECT_THROW(p.at(64, 0), AssetError);
  EXPECT_THROW(p.at(0, 2), AssetError);
}

}  // namespace
}  // namespace sf::assets
