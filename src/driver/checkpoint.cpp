// Checkpoints of the show at stage begins. See checkpoint.h.
#include "driver/checkpoint.h"

#include <cstring>

#include "display/palette.h"
#include "display/screen.h"
#include "driver/main_sequence.h"
#include "machine/runtime_error.h"
#include "music/kit_status.h"
#include "music/sound_kit.h"

namespace sf {

namespace {

// `p` pointed into the block at `from`, moved to the same place in the block at `to`.
template <typename T, typename B>
T* rebased(T* p, const B* from, B* to) {
  // Without a source block there is nothing to measure from, so the pointer goes over unchanged,
  // and null stays null.
  if (p == nullptr || from == nullptr) return p;
  const auto offset = reinterpret_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(from);
  // The offset is counted in bytes, so members of different types in one block work alike: CPal,
  // behind 768 bytes of tpal and 1536 of currpal, lands 2304 bytes into the copy.
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(to) + offset);
}

}  // namespace

// Members are assigned one by one, so a field added to Shared needs its own line here, or a
// resumed run silently loses it.
void CopyShared(const Shared& from, Shared& to) {
  // Every member of the record, in its order; the owned blocks copied whole.
  to.ICount = from.ICount;
  to.tel = from.tel;
  to.Silence = from.Silence;
  to.Count = from.Count;
  to.RandSeed = from.RandSeed;
  to.Sinus = from.Sinus;
  to.Cosinus = from.Cosinus;
  to.X = from.X;
  to.Y = from.Y;
  to.Z = from.Z;
  to.XS = from.XS;
  to.YS = from.YS;
  to.Alpha = from.Alpha;
  to.Beta = from.Beta;
  to.Gamma = from.Gamma;
  to.NumOfVerts = from.NumOfVerts;
  to.NumOfFaces = from.NumOfFaces;
  to.NumVisible = from.NumVisible;
  to.MaxZ = from.MaxZ;
  to.NX = from.NX;
  to.NY = from.NY;
  to.NZ = from.NZ;
  to.BX = from.BX;
  to.BY = from.BY;
  to.BZ = from.BZ;
  to.UT = from.UT;
  to.VT = from.VT;
  to.Faces = from.Faces;
  to.FNX = from.FNX;
  to.FNY = from.FNY;
  to.FNZ = from.FNZ;
  to.PolyZ = from.PolyZ;
  to.Pind = from.Pind;
  to.Sorted = from.Sorted;
  to.SortedIndex = from.SortedIndex;
  to.EyeDist = from.EyeDist;
  to.XT1 = from.XT1;
  to.YT1 = from.YT1;
  to.ZT1 = from.ZT1;
  // Each owned block is copied before the pointers into it, since rebasing needs the copy's
  // address.
  to.work_page = CopyBlock(from.work_page, kPageBytes + kPageSpare);
  to.Screen2 = rebased(from.Screen2, from.work_page.get(), to.work_page.get());
  to.palette_buffers =
      from.palette_buffers ? std::make_unique<PaletteBuffers>(*from.palette_buffers) : nullptr;
  const PaletteBuffers* pal_from = from.palette_buffers.get();
  PaletteBuffers* pal_to = to.palette_buffers.get();
  to.TPal = rebased(from.TPal, pal_from, pal_to);
  to.CPal = rebased(from.CPal, pal_from, pal_to);
  to.CurrPal = rebased(from.CurrPal, pal_from, pal_to);
  to.IncFacs = rebased(from.IncFacs, pal_from, pal_to);
  to.FadeVals = rebased(from.FadeVals, pal_from, pal_to);
  to.ink = from.ink;
  to.Counter = from.Counter;
  to.TimerInstalled = from.TimerInstalled;
  to.backgr_block = CopyBlock(from.backgr_block, kPageBytes);
  to.BackGr = rebased(from.BackGr, from.backgr_block.get(), to.backgr_block.get());
  to.OldKeyHandler = from.OldKeyHandler;
  to.watched = from.watched;
}

std::unique_ptr<const ShowCheckpoint> TakeCheckpoint(std::string_view stage, bool inside) {
  music::SoundKit::State kit;
  // Asked first, so a refusal by the kit costs no copying.
  if (!music::Kit().saveState(kit)) return nullptr;
  const std::span<const Stage> stages = Stages();
  size_t index = 0;
  while (index < stages.size() && stage != stages[index].name) ++index;
  // The bounds test comes first, which keeps stages[index] from being read past the table when no
  // name matched.
  if (index == stages.size() || (inside && stages[index].keep == nullptr)) return nullptr;
  auto c = std::make_unique<ShowCheckpoint>();
  c->stage = index;
  // Left null at a stage's begin, which RunStagesFrom takes as the order to run the stage from its
  // entry.
  if (inside) c->inside = stages[index].keep();
  c->machine = machine::machine().saveState();
  c->shared = std::make_unique<Shared>();
  CopyShared(shared, *c->shared);
  c->setup = setup::state;
  c->kit = std::move(kit);
  return c;
}

void ResumeFrom(const ShowCheckpoint& c, bool alone) {
  machine::machine().restoreState(c.machine);
  // A refusal throws before the shared record is touched, but the machine has already been put
  // back by then.
  if (!music::Kit().restoreState(c.kit))
    throw RuntimeError(music::kStatusOutputFailed, music::Kit().error());
  ResetShared();
  // Copied rather than moved out, so c keeps its own record intact.
  CopyShared(*c.shared, shared);
  setup::state = c.setup;
  // Ends in NormalEnd, which throws ProgramExit, so control never comes back; c must outlive the
  // call because inside is passed as a bare pointer.
  RunStagesFrom(c.stage, alone, c.inside.get());
}

}  // namespace sf
