// The sound kit's operations as the show calls them, on the kit of sound_kit.h. Every
// position query is a poll of the machine first: it delivers what is due (and renders the
// audio up to now in virtual time), then the kit reports the position being heard.
#include "music/music.h"

#include <cstdio>

#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "music/kit_status.h"
#include "music/sound_kit.h"

namespace sf {

namespace {

std::string cueName(const music::MusicCue& cue) {
  std::string name = "order " + std::to_string(cue.order);
  if (cue.row != 0) name += " row " + std::to_string(cue.row);
  return name;
}

// A pattern loop repeats a stretch of its order at most 15 times; a song that goes back within
// one order more often than this plays that order for ever.
constexpr int kMaxRowsBack = 16;

[[noreturn]] void waitCannotEnd(const char* why) {
  const music::MusicCue& cue = *shared.watched.cue;
  shared.watched.cue = nullptr;
  machine::machine().setMode(machine::VideoMode::Text);
  std::fflush(stdout);
  std::fprintf(stderr, "starfold: the music %s without reaching %s, where %s\n", why,
               cueName(cue).c_str(), cue.what);
  throw ProgramExit(kExitBadModule);
}

// Follows the song for the watched wait; called with every position a query reports.
void watch(music::Position p) {
  if (shared.watched.cue == nullptr) return;
  if (!music::Kit().playing()) waitCannotEnd("stopped");
  if (p.order < shared.watched.last.order) {
    ++shared.watched.jumps_back;
    shared.watched.rows_back = 0;
  } else if (p.order > shared.watched.last.order) {
    shared.watched.rows_back = 0;
  } else if (p.row < shared.watched.last.row) {
    ++shared.watched.rows_back;
  }
  shared.watched.last = p;
  if (shared.watched.jumps_back >= 2) waitCannotEnd("has looped");
  if (shared.watched.rows_back > kMaxRowsBack) waitCannotEnd("plays one order over and over");
}

}  // namespace

// The values 22 and 1024 the show passes are accepted and not used: the device's own rate and
// the output's own buffering decide.
uint16_t LoadMSE(const std::string& FileName, int32_t Offset, uint8_t Arg22, uint16_t Arg1024,
                 uint16_t& BasePort, uint8_t& IRQ, uint8_t& DMA, int32_t Size) {
  (void)Arg22, (void)Arg1024;
  return music::Kit().loadDriver(machine::hostPath(FileName), Offset, Size, BasePort, IRQ, DMA);
}

// There is no expanded memory; the module load ignores the flags either way.
bool EmsExist() { return false; }

uint16_t LoadGDM(ArcFile& File, int32_t Offset, uint16_t& Flags, GDMHeader& Header, int32_t Size) {
  (void)Flags;
  return music::Kit().loadModule(File, Offset, Size, Header.bytes);
}

uint16_t StartOutput(uint8_t Channels, uint8_t Arg0) {
  (void)Arg0;
  return music::Kit().startOutput(Channels);
}

void StartMusic() { music::Kit().startMusic(); }

uint8_t MusicOrder(uint8_t Order) {
  if (Order != 255) music::Kit().jumpToOrder(Order);
  machine::machine().poll();
  const music::Position p = music::Kit().position();
  watch(p);
  return p.order;
}

uint8_t MusicRow() {
  machine::machine().poll();
  const music::Position p = music::Kit().position();
  watch(p);
  return p.row;
}

void StopMusic() { music::Kit().stopMusic(); }
void StopOutput() { music::Kit().stopOutput(); }
void UnloadModule() { music::Kit().unloadModule(); }
void FreeMSE() { music::Kit().freeDriver(); }

const std::string& MusicErrorText() { return music::Kit().error(); }
void SetMusicStart(uint8_t order) { music::Kit().jumpToOrder(order); }
void ShutdownSoundKit() {
  shared.watched.cue = nullptr;
  music::Kit().shutdown();
}

uint16_t CheckMusicCues() {
  for (const music::MusicCue& cue : music::kMusicCues)
    if (!music::Kit().hasPosition(cue.order, cue.row))
      return music::Kit().failModule(
          music::kStatusBadModule,
          "sound kit: the module has no " + cueName(cue) + ", where " + cue.what);
  return music::kStatusOk;
}

MusicWait::MusicWait(const music::MusicCue& cue) {
  shared.watched = {&cue, music::Kit().position(), 0, 0};
}

MusicWait::~MusicWait() { shared.watched.cue = nullptr; }

}  // namespace sf
