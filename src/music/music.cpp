// The sound kit's operations as the show calls them, on the kit of sound_kit.h. Every
// position query is a poll of the machine first: it delivers what is due (and renders the
// audio up to now in virtual time), then the kit reports the position being heard.
#include "music/music.h"

#include "music/sound_kit.h"
#include "machine/host_files.h"
#include "machine/machine.h"

namespace sf {

// The values 22 and 1024 the show passes are accepted and not used: the device's own rate and
// the output's own buffering decide.
uint16_t LoadMSE(const std::string& FileName, int32_t Offset, uint8_t Arg22, uint16_t Arg1024,
                 uint16_t& BasePort, uint8_t& IRQ, uint8_t& DMA, int32_t Size) {
  (void)Arg22, (void)Arg1024;
  return music::Kit().loadDriver(machine::hostPath(FileName), Offset, Size, BasePort, IRQ, DMA);
}

// There is no expanded memory; the module load ignores the flags either way.
bool EmsExist() { return false; }

uint16_t LoadGDM(ArcFile& File, int32_t Offset, uint16_t& Flags, GDMHeader& Header,
                 int32_t Size) {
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
  return music::Kit().position().order;
}

uint8_t MusicRow() {
  machine::machine().poll();
  return music::Kit().position().row;
}

void StopMusic() { music::Kit().stopMusic(); }
void StopOutput() { music::Kit().stopOutput(); }
void UnloadModule() { music::Kit().unloadModule(); }
void FreeMSE() { music::Kit().freeDriver(); }

const std::string& MusicErrorText() { return music::Kit().error(); }
void SetMusicStart(uint8_t order) { music::Kit().jumpToOrder(order); }
void ShutdownSoundKit() { music::Kit().shutdown(); }

}  // namespace sf
