// The main sequence: start-up, the stages in their fixed order, the break key and the ends.
#include "driver/main_sequence.h"

#include <string>

#include "archive/archive.h"
#include "display/palette.h"
#include "display/screen.h"
#include "display/timer.h"
#include "driver/setup.h"
#include "effects/fire.h"
#include "effects/intro.h"
#include "effects/outtro.h"
#include "effects/plasma.h"
#include "effects/title.h"
#include "effects/tunnel.h"
#include "effects/voxel.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"
#include "music/cues.h"
#include "music/music.h"
#include "scenes/drop.h"
#include "scenes/skull.h"
#include "scenes/torus.h"

namespace sf {

const char* const kNoticeLine =
    "starfold - a native re-creation of a 1995 PC demo, by the starfold team";

namespace {

// The stages with resume points, their kept state type-erased for the stage table.
std::shared_ptr<const void> KeepTorusState() { return KeepTorus(); }
void ResumeTorusState(const void* kept) { ResumeTorus(*static_cast<const TorusKept*>(kept)); }
std::shared_ptr<const void> KeepDropState() { return KeepDrop(); }
void ResumeDropState(const void* kept) { ResumeDrop(*static_cast<const DropKept*>(kept)); }
std::shared_ptr<const void> KeepSkullState() { return KeepSkull(); }
void ResumeSkullState(const void* kept) { ResumeSkull(*static_cast<const SkullKept*>(kept)); }

const Stage kStages[] = {
    {"intro", DoIntro, IntroLeaves},
    {"title", AddIntro, TitleLeaves},
    {"tunnel", DoTunnel, TunnelLeaves},
    {"torus", DoTorusMorph, TorusLeaves, KeepTorusState, ResumeTorusState},
    {"voxel", DoVoxel, VoxelLeaves},
    {"fire", DoFire, FireLeaves},
    {"drop", DoDrop, DropLeaves, KeepDropState, ResumeDropState},
    {"plasma", DoPlasma, PlasmaLeaves},
    {"skull", DoSkull, SkullLeaves, KeepSkullState, ResumeSkullState},
    {"outtro", DoOuttro, OuttroLeaves},
};

const Stage* findStage(std::string_view name) {
  for (const Stage& s : kStages)
    if (name == s.name) return &s;
  return nullptr;
}

void runStage(const Stage& s) {
  machine::Machine& m = machine::machine();
  m.event(machine::ShowEvent::stageBegin(s.name));
  s.entry();
  m.event(machine::ShowEvent::stageEnd(s.name));
}

// Stops the sound kit in its order; only FreeMSE runs without sound.
void stopSound() {
  if (!shared.Silence) {
    StopMusic();
    StopOutput();
    UnloadModule();
  }
  FreeMSE();
}

// The break key on interrupt 9: Escape's make code ends the program from inside the
// interrupt; every other byte, release codes included, is consumed and ignored.
void KeyboardHandler() {
  machine::Machine& m = machine::machine();
  if (m.keyboardPort() != 1) return;
  TextMode();
  if (shared.TimerInstalled) CleanUpTimer();
  stopSound();
  m.consoleWrite("Break!\n\n");
  m.consoleWrite(std::string(kNoticeLine) + "\n");
  m.setKeyboardHandler(shared.OldKeyHandler);
  throw ProgramExit(0);
}

// Everything from the archive name to mode 13h.
void DoSetup() {
  machine::Machine& m = machine::machine();
  assignarc(machine::kDataFileName);
  checkarchive(machine::hostPath(arcname()));  // a damaged file says what is wrong with it
  m.event(machine::ShowEvent::stageBegin(kSetupStageName));
  PerformSetup();
  m.event(machine::ShowEvent::stageEnd(kSetupStageName));
  shared.OldKeyHandler = m.keyboardHandler();
  m.setKeyboardHandler(KeyboardHandler);
  if (!shared.Silence) {
    // One mixing channel per channel the module uses.
    uint8_t Channels = 0;
    for (int i = 0; i < 32; ++i) Channels += setup::state.Header.PanMap()[i] != 255 ? 1 : 0;
    StartOutput(Channels, 0);
    StartMusic();
  }
  SetMode();
}

// The orderly end: the last stage's closing writes are shown by one more refresh (so a stage
// run alone ends its outputs on its final picture), then the sound kit stops and the display
// goes back to text mode. Escape ends at once instead (KeyboardHandler).
[[noreturn]] void NormalEnd() {
  machine::machine().showLastPicture();
  stopSound();
  machine::machine().setKeyboardHandler(shared.OldKeyHandler);
  TextMode();
  throw ProgramExit(0);
}

void startProgram() {
  ResetShared();
  DoSetup();
}

}  // namespace

std::span<const Stage> Stages() { return kStages; }

std::string_view EndScrollerStage() { return std::end(kStages)[-1].name; }

const std::vector<std::string>& StageNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Stage& s : kStages) v.emplace_back(s.name);
    return v;
  }();
  return names;
}

void RunShow() {
  startProgram();
  for (const Stage& s : kStages) runStage(s);
  NormalEnd();
}

void RunStage(std::string_view name) {
  const Stage* s = findStage(name);
  if (s == nullptr) throw RuntimeError(kFileNotFound, "no stage named " + quoted(name));
  startProgram();
  if (!shared.Silence) SetMusicStart(music::MusicStartOf(s->name));
  for (const Stage* before = kStages; before != s; ++before) before->leaves();
  runStage(*s);
  NormalEnd();
}

void RunStagesFrom(size_t first, bool alone, const void* inside) {
  const std::span<const Stage> stages = Stages();
  size_t i = first;
  if (inside != nullptr) {
    stages[i].resume(inside);
    machine::machine().event(machine::ShowEvent::stageEnd(stages[i].name));
    ++i;
  }
  for (; i < stages.size() && (i == first || !alone); ++i) runStage(stages[i]);
  NormalEnd();
}

}  // namespace sf
