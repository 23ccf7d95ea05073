// The VO and IT loaders. An object is read section by section into staging buffers, checked
// against the array capacities and its own vertex count, and only then copied into the shared
// arrays, so a rejected object changes nothing.
#include "render/object.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "display/screen.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/runtime_error.h"

namespace sf {

namespace {

constexpr uint16_t kHasVertices = 1u << 0;
constexpr uint16_t kHasFaces = 1u << 1;
constexpr uint16_t kHasFaceNormals = 1u << 2;
constexpr uint16_t kHasTrailer = 1u << 5;  // TB and BMLen, read and not used

constexpr std::size_t kTripleBytes = 6;  // three 16-bit values

// Ends the program the way a bad object does: text mode and the message on the console.
// Mended: the message used to end the program with exit code 0, reporting the failure as
// success; the code now says what failed (2: no object there to open, 201: one that does not
// fit the arrays), and one line on stderr says why, as every failure of the program does.
[[noreturn]] void RejectObject(ExitCode code, const std::string& why) {
  TextMode();
  machine::machine().consoleWrite(std::string(kVOErrorText) + "\n");
  std::fflush(stdout);  // the console's text first, then the line
  std::fprintf(stderr, "starfold: a 3D object %s\n", why.c_str());
  throw ProgramExit(code);
}

// Reads exactly n bytes of a section; an entry that ends first is run-time error 100 naming it.
void ReadSection(EntryFile& f, void* dst, std::size_t n) { f.read(dst, n); }

// The entry [FOffs, FOffs + FSize) of the file; a size below 0 runs to the end of the file.
EntryFile OpenEntry(const std::string& path, int32_t FOffs, int32_t FSize) {
  int64_t size = FSize;
  if (size < 0) size = std::max<int64_t>(ArcFile(path).size() - FOffs, 0);
  return EntryFile(path, FOffs, size);
}

int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The three 16-bit values at index k of a block of triples.
void GetTriple(const uint8_t* block, int k, int16_t& a, int16_t& b, int16_t& c) {
  const uint8_t* p = block + static_cast<std::size_t>(k) * kTripleBytes;
  a = Get16(p);
  b = Get16(p + 2);
  c = Get16(p + 4);
}

// A count read from the file, with its block of triples when the count is positive.
template <std::size_t Capacity>
struct Section {
  int16_t count = 0;
  std::array<uint8_t, Capacity * kTripleBytes> data;
};

// Reads count triples into s (nothing for a count of 0 or less); more than Capacity is rejected.
template <std::size_t Capacity>
void ReadTriples(EntryFile& f, Section<Capacity>& s, const char* what) {
  if (s.count > static_cast<int>(Capacity))
    RejectObject(kRangeCheckError, "has " + std::to_string(s.count) + " " + what +
                                       ", more than the " + std::to_string(Capacity) +
                                       " the program holds");
  if (s.count > 0) ReadSection(f, s.data.data(), static_cast<std::size_t>(s.count) * kTripleBytes);
}

Section<MaxNumVerts> Verts;      // staged vertex section
Section<MaxNumOfFaces> Tris;     // staged face section
Section<MaxNumOfFaces> Normals;  // staged face-normal section

}  // namespace

void LoadVO(const std::string& FileName, int32_t FOffs, int32_t FSize) {
  // A missing entry: nothing could be read.
  if (FOffs < 0) RejectObject(kFileNotFound, "is missing from " + quoted(FileName));
  std::optional<EntryFile> file;
  try {
    file.emplace(OpenEntry(machine::hostPath(FileName), FOffs, FSize));
  } catch (const RuntimeError& e) {
    if (e.code() == kFileNotFound)
      RejectObject(kFileNotFound, "cannot be opened: " + printable(e.what()));
    throw;
  }
  EntryFile& f = *file;

  uint8_t word[2];
  ReadSection(f, word, 2);
  const uint16_t info = static_cast<uint16_t>(Get16(word));

  if (info & kHasVertices) {
    ReadSection(f, word, 2);
    Verts.count = Get16(word);
    ReadTriples(f, Verts, "vertices");
  }
  // Faces refer to this object's vertices, or to the previous object's when it brings none.
  const int vertexCount =
      std::min<int>((info & kHasVertices) ? Verts.count : shared.NumOfVerts, MaxNumVerts);
  if (info & kHasFaces) {
    ReadSection(f, word, 2);
    Tris.count = Get16(word);
    uint8_t maxVerts;  // every face has three vertices: read and not used
    ReadSection(f, &maxVerts, 1);
    ReadTriples(f, Tris, "faces");
    for (int k = 0; k < Tris.count; ++k) {
      int16_t a, b, c;
      GetTriple(Tris.data.data(), k, a, b, c);
      for (int16_t v : {a, b, c})
        if (v < 0 || v >= vertexCount)
          RejectObject(kRangeCheckError, "has a face on vertex " + std::to_string(v) + " of " +
                                             std::to_string(vertexCount));
    }
  }
  // The normals follow the face count as it stands after the face section, which is the
  // previous object's when this one has no face section.
  if (info & kHasFaceNormals) {
    Normals.count = (info & kHasFaces) ? Tris.count : shared.NumOfFaces;
    ReadTriples(f, Normals, "face normals");
  }

  shared.MaxZ = 0;
  if (info & kHasVertices) {
    shared.NumOfVerts = Verts.count;
    for (int i = 1; i <= Verts.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      GetTriple(Verts.data.data(), i - 1, shared.X[k], shared.Y[k], shared.Z[k]);
      // |Z| in 16 bits, as the program takes it: -32768 stays negative and never counts.
      const auto absZ = static_cast<int16_t>(shared.Z[k] < 0 ? -shared.Z[k] : shared.Z[k]);
      if (absZ > shared.MaxZ) shared.MaxZ = absZ;
    }
  }
  if (info & kHasFaces) {
    shared.NumOfFaces = Tris.count;
    for (int i = 1; i <= Tris.count; ++i) {
      int16_t a, b, c;
      GetTriple(Tris.data.data(), i - 1, a, b, c);
      shared.Faces[static_cast<std::size_t>(i)] = {
          static_cast<int16_t>(a + 1), static_cast<int16_t>(b + 1), static_cast<int16_t>(c + 1)};
    }
  }
  if (info & kHasFaceNormals) {
    for (int i = 1; i <= Normals.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      GetTriple(Normals.data.data(), i - 1, shared.FNX[k], shared.FNY[k], shared.FNZ[k]);
    }
  }
  if (info & kHasTrailer) {
    uint8_t tb;
    uint8_t bmLen[4];
    f.read(&tb, 1);  // a short read here is run-time error 100
    f.read(bmLen, 4);
  }
}

std::unique_ptr<uint8_t[]> LoadIT(const std::string& FName, int32_t FOffs, int32_t FSize) {
  auto it = std::make_unique<uint8_t[]>(kITBytes);  // zeroed
  const std::string path = machine::hostPath(FName);
  if (FOffs < 0) {
    ArcFile probe(path);  // a file that does not open is still error 2
    return it;            // a missing entry: every read delivers nothing
  }
  EntryFile f = OpenEntry(path, FOffs, FSize);
  // The file holds the rows from the brightest shade down; an entry shorter than the table is
  // run-time error 100 naming it.
  for (int r = kITRows - 1; r >= 0; --r) f.read(it.get() + static_cast<std::size_t>(r) * 256, 256);
  return it;
}

}  // namespace sf
