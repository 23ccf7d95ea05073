// The show's interface to the sound kit: driver and module loading, output and playback, and
// the music position the stages wait for. Only EmsExist and FreeMSE are called when Silence
// is true.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/archive.h"
#include "music/cues.h"
#include "music/module_renderer.h"

namespace sf {

// The music wait being watched, and what the song has done since it began (kept in the shared
// record, globalva.h).
struct MusicWatch {
  const music::MusicCue* cue = nullptr;  // none: no wait is watched
  music::Position last;                  // the position the last query saw
  int jumps_back = 0;                    // to an earlier order
  int rows_back = 0;                     // back to an earlier row of the order it stays in
};

// The module header the module load fills: 157 bytes; the show reads only PanMap.
struct GDMHeader {
  std::array<uint8_t, 157> bytes{};
  // 32 bytes at offset 81, one per channel; 255 marks a channel the module does not use.
  const uint8_t* PanMap() const { return bytes.data() + 81; }
};

// Loads the driver entry at Offset of the file FileName and makes its device ready. BasePort,
// IRQ and DMA go in as chosen (FFFFh / 255: the driver's choice) and come back as in use.
// 0: loaded; any other value is the kit's status (see the README). Size is the entry's size
// from its directory record (below 0: up to the end of the file); nothing past it is read.
uint16_t LoadMSE(const std::string& FileName, int32_t Offset, uint8_t Arg22, uint16_t Arg1024,
                 uint16_t& BasePort, uint8_t& IRQ, uint8_t& DMA, int32_t Size = -1);
// Expanded memory present: the module load flags (1 or 0).
bool EmsExist();
// Loads the module of Size bytes (as LoadMSE) at Offset of the open archive file. 0: loaded;
// Header filled.
uint16_t LoadGDM(ArcFile& File, int32_t Offset, uint16_t& Flags, GDMHeader& Header,
                 int32_t Size = -1);
// Starts mixing for the given number of channels.
uint16_t StartOutput(uint8_t Channels, uint8_t Arg0);
// The module plays from its start.
void StartMusic();
// Current order position; 255 only asks and changes nothing, any other value moves the module
// to the start of that order first.
uint8_t MusicOrder(uint8_t Order);
// Current row of the playing pattern.
uint8_t MusicRow();
void StopMusic();
void StopOutput();
void UnloadModule();
// Releases the driver; does nothing when none is loaded.
void FreeMSE();

// --- Beyond the show's own calls ------------------------------------------------------------

// After a module load: 0 when the loaded module has every position of the cue table the show
// waits for, else the bad-module status with MusicErrorText() naming the first one missing.
uint16_t CheckMusicCues();

// Mended: a wait the song can never meet would freeze the show. Watches the stage's wait for
// a cue while it lives; the wait itself is the stage's own loop
// of MusicOrder/MusicRow calls, unchanged. When the song can no longer bring the cue (it has
// jumped back to an earlier order a second time, played one order over and over, or stopped),
// the next position query ends the program: text mode, one line on stderr naming the cue,
// and the bad-module status as exit code. The first jump back is allowed: a stage that begins
// past its cue holds until the song comes round to it again. One wait at a time.
class MusicWait {
 public:
  explicit MusicWait(const music::MusicCue& cue);
  ~MusicWait();
  MusicWait(const MusicWait&) = delete;
  MusicWait& operator=(const MusicWait&) = delete;
};

// The last failed load's reason, one line without a line break ("" after a success); the
// program prints it when it ends with the status.
const std::string& MusicErrorText();
// Moves the playing module to the start of `order` (a stage run alone begins where it does in
// the show). Called after StartMusic; nothing happens without a module.
void SetMusicStart(uint8_t order);
// Ends whatever a run left of the kit, in the stop order (music, output, module, driver),
// without rendering further: for the end of a run, however it ended, while its machine and
// host still exist. Does nothing when nothing is loaded. (A run that ends without it leaves
// its machine and sink untouched afterwards; the next LoadMSE starts afresh.) A write that
// fails here is thrown (the sink's error) once everything is stopped.
void ShutdownSoundKit();

}  // namespace sf
