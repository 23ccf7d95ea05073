// The object and intensity-table loaders: which sections each flag brings and what stays when a
// section is absent, MaxZ, the 1-based faces, the rejection of objects that do not fit the
// arrays or their own vertex count or that end early, and the turned-around rows of an IT entry.
// Fixtures are built here: VO bytes by hand, archives with the archive writer.
#include "render/object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "archive/archive_writer.h"
#include "display/screen.h"
#include "globalva.h"
#include "machine/host_files.h"
#include "machine/runtime_error.h"
#include "support/fixture_archive.h"
#include "support/virtual_host.h"

namespace sf {
namespace {

using testing::Bytes;

// A VO entry written field by field, little-endian.
struct Vo {
  Bytes b;
  Vo& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Vo& i16(int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return *this;
  }
  Vo& i32(int32_t v) {
    testing::append32(b, v);
    return *this;
  }
  Vo& triples(std::initializer_list<std::initializer_list<int>> ts) {
    for (auto t : ts)
      for (int v : t) i16(v);
    return *this;
  }
  // n triples (k, k + 1, k + 2) for k = 0..n-1, faces naming vertices 0..2.
  Vo& manyVerts(int n) {
    for (int k = 0; k < n; ++k) i16(k).i16(k + 1).i16(k + 2);
    return *this;
  }
  Vo& manyFaces(int n) {
    for (int k = 0; k < n; ++k) i16(0).i16(1).i16(2);
    return *this;
  }
};

// A three-vertex object with one face and its normal: flags 7 (vertices, faces, normals).
Vo Triangle(uint16_t info = 7) {
  Vo v;
  v.i16(info).i16(3).triples({{10, 20, -7}, {11, 21, 3}, {12, 22, 5}});
  v.i16(1).u8(3).triples({{2, 0, 1}});
  v.triples({{100, 200, 300}});
  return v;
}

// An archive entry with no description.
ArchiveEntryData Entry(const std::string& name, const Bytes& data) { return {name, data, 0, ""}; }

constexpr int16_t kSentinel = 0x5A5A;  // what the arrays hold before a load

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMode();
    ResetShared();
    shared.X.fill(kSentinel);
    shared.Y.fill(kSentinel);
    shared.Z.fill(kSentinel);
    shared.FNX.fill(kSentinel);
    shared.FNY.fill(kSentinel);
    shared.FNZ.fill(kSentinel);
    shared.Faces.fill({kSentinel, kSentinel, kSentinel});
    shared.NumOfVerts = shared.NumOfFaces = kSentinel;
    shared.MaxZ = kSentinel;
  }
  void TearDown() override { machine::dataFileOverride().clear(); }

  // Writes the entries into an archive, points "starfold.dat" at it and loads `name` from it.
  void LoadFromArchive(const std::vector<ArchiveEntryData>& entries, const std::string& name) {
    const std::string arc = dir.file("test.dat");
    testing::OpenFixtureArchive(arc, entries);
    LoadVO("starfold.dat", fileoffs(name));
  }
  // A plain file holding just these bytes: its end is the entry's end.
  std::string RawFile(const Bytes& bytes) {
    const std::string path = dir.file("raw.vo");
    testing::writebytes(path, bytes);
    return path;
  }

  testing::VirtualMachine vm;
  testing::TempDir dir;
};

TEST_F(ObjectTest, AFullObjectFillsEverySectionAndFacesCountFromOne) {
  // Bits 3 and 4 carry no data and bits 6..15 are ignored: 0xFFDF reads like 7.
  for (uint16_t info : {uint16_t{7}, uint16_t{0xFFDF}}) {
    SetUp();
    LoadFromArchive(
        {Entry("other.bin", {1, 2, 3}), Entry("obj.vo", Triangle(info).b), Entry("after", {9, 9})},
        "obj.vo");
    EXPECT_EQ(shared.NumOfVerts, 3) << info;
    EXPECT_EQ(shared.X[1], 10);
    EXPECT_EQ(shared.Y[2], 21);
    EXPECT_EQ(shared.Z[3], 5);
    EXPECT_EQ(shared.X[4], kSentinel);
    EXPECT_EQ(shared.MaxZ, 7);  // the largest |Z| of -7, 3, 5
    EXPECT_EQ(shared.NumOfFaces, 1);
    // Vertex numbers 2, 0, 1 in the file: the first names vertex n - 1, that is X[3].
    EXPECT_EQ(shared.Faces[1], (std::array<int16_t, 3>{3, 1, 2}));
    EXPECT_EQ(shared.Faces[2][0], kSentinel);
    EXPECT_EQ(shared.FNX[1], 100);
    EXPECT_EQ(shared.FNY[1], 200);
    EXPECT_EQ(shared.FNZ[1], 300);
    EXPECT_EQ(shared.FNX[2], kSentinel);
  }
}

TEST_F(ObjectTest, AbsentSectionsLeaveTheirArraysAsTheyWere) {
  // Vertices and faces only: the normals stay.
  LoadFromArchive({Entry("obj.vo", Triangle(3).b)}, "obj.vo");
  EXPECT_EQ(shared.NumOfFaces, 1);
  EXPECT_EQ(shared.FNX[1], kSentinel);
  EXPECT_EQ(shared.FNZ[1], kSentinel);

  // Normals alone: read for the face count the previous object left, vertices untouched, and
  // MaxZ back to 0 since no vertex came.
  Vo normals;
  normals.i16(4).triples({{-1, -2, -3}});
  LoadFromArchive({Entry("n.vo", normals.b)}, "n.vo");
  EXPECT_EQ(shared.FNX[1], -1);
  EXPECT_EQ(shared.FNZ[1], -3);
  EXPECT_EQ(shared.FNX[2], kSentinel);
  EXPECT_EQ(shared.NumOfVerts, 3);
  EXPECT_EQ(shared.X[1], 10);
  EXPECT_EQ(shared.MaxZ, 0);

  // Faces alone refer to the vertices already loaded.
  Vo faces;
  faces.i16(2).i16(2).u8(3).triples({{0, 1, 2}, {2, 2, 1}});
  LoadFromArchive({Entry("f.vo", faces.b)}, "f.vo");
  EXPECT_EQ(shared.NumOfFaces, 2);
  EXPECT_EQ(shared.Faces[2], (std::array<int16_t, 3>{3, 3, 2}));
  EXPECT_EQ(shared.X[3], 12);
}

TEST_F(ObjectTest, CountsOfZeroOrLessReadNothingAndTheTrailerIsSkipped) {
  Vo v;
  v.i16(1 | 2 | 4 | 32).i16(-2).i16(0).u8(3).u8(7).i32(123456);
  LoadFromArchive({Entry("obj.vo", v.b)}, "obj.vo");
  EXPECT_EQ(shared.NumOfVerts, -2);
  EXPECT_EQ(shared.NumOfFaces, 0);
  EXPECT_EQ(shared.X[1], kSentinel);
  EXPECT_EQ(shared.FNX[1], kSentinel);
  EXPECT_EQ(shared.MaxZ, 0);
}

TEST_F(ObjectTest, ObjectsAtTheCapacitiesLoad) {
  Vo v;
  v.i16(3)
      .i16(MaxNumVerts)
      .manyVerts(MaxNumVerts)
      .i16(MaxNumOfFaces)
      .u8(3)
      .manyFaces(MaxNumOfFaces);
  LoadFromArchive({Entry("big.vo", v.b)}, "big.vo");
  EXPECT_EQ(shared.NumOfVerts, MaxNumVerts);
  EXPECT_EQ(shared.Z[MaxNumVerts], MaxNumVerts + 1);
  EXPECT_EQ(shared.MaxZ, MaxNumVerts + 1);
  EXPECT_EQ(shared.NumOfFaces, MaxNumOfFaces);
  EXPECT_EQ(shared.Faces[MaxNumOfFaces], (std::array<int16_t, 3>{1, 2, 3}));
}

// A bad object changes nothing: one that does not fit ends the program with the message and
// exit code 0, one that ends early is run-time error 100 naming it.
TEST_F(ObjectTest, ABadObjectEndsTheProgramAndChangesNothing) {
  struct Case {
    const char* name;
    Bytes bytes;  // a plain file holding the entry and nothing after it
    int32_t offset;
    int code = 0;          // the exit code: 100 a truncated entry, 2 or 201 a rejected object
    bool message = false;  // the message path: text mode, the line, ProgramExit with the code
  };
  Vo tooManyVerts, tooManyFaces, vertexN, negativeVertex, shortVerts, shortNormals, shortFaces;
  tooManyVerts.i16(1).i16(MaxNumVerts + 1).manyVerts(MaxNumVerts + 1);
  tooManyFaces.i16(3).i16(3).manyVerts(3).i16(MaxNumOfFaces + 1).u8(3).manyFaces(MaxNumOfFaces + 1);
  vertexN.i16(3).i16(3).manyVerts(3).i16(1).u8(3).triples({{0, 1, 3}});
  negativeVertex.i16(3).i16(3).manyVerts(3).i16(1).u8(3).triples({{0, -1, 2}});
  shortVerts.i16(1).i16(3).manyVerts(2).i16(1);
  shortFaces.i16(3).i16(3).manyVerts(3).i16(2).u8(3).triples({{0, 1, 2}});
  shortNormals = Triangle();
  shortNormals.b.pop_back();
  const Case cases[] = {
      {"more vertices than the arrays hold", tooManyVerts.b, 0, 201, true},
      {"more faces than the arrays hold", tooManyFaces.b, 0, 201, true},
      {"a face names vertex n of n", vertexN.b, 0, 201, true},
      {"a face names vertex -1", negativeVertex.b, 0, 201, true},
      {"the vertex section ends early", shortVerts.b, 0, 100},
      {"the face section ends early", shortFaces.b, 0, 100},
      {"the normal section ends early", shortNormals.b, 0, 100},
      {"too short for the flags word", {7}, 0, 100},
      {"positioned at the end", Triangle().b, static_cast<int32_t>(Triangle().b.size()), 100},
      {"a missing entry's offset", Triangle().b, -1, 2, true},
  };
  for (const Case& c : cases) {
    SetUp();
    vm.host.console_text.clear();
    const std::string path = RawFile(c.bytes);
    try {
      LoadVO(path, c.offset);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const ProgramExit& e) {
      EXPECT_TRUE(c.message) << c.name;
      EXPECT_EQ(e.code(), c.code) << c.name;
    } catch (const RuntimeError& e) {
      EXPECT_FALSE(c.message) << c.name;
      EXPECT_EQ(e.code(), c.code) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
    }
    if (c.message) {
      EXPECT_EQ(vm.host.console_text, "Error opening .VO-file\n") << c.name;
      EXPECT_EQ(vm.machine.mode(), machine::VideoMode::Text) << c.name;
    }
    EXPECT_EQ(shared.NumOfVerts, kSentinel) << c.name;
    EXPECT_EQ(shared.NumOfFaces, kSentinel) << c.name;
    EXPECT_EQ(shared.X[1], kSentinel) << c.name;
    EXPECT_EQ(shared.Faces[1][0], kSentinel) << c.name;
    EXPECT_EQ(shared.FNX[1], kSentinel) << c.name;
  }
}

TEST_F(ObjectTest, FacesWithoutVerticesMustFitThePreviousObject) {
  LoadFromArchive({Entry("obj.vo", Triangle().b)}, "obj.vo");  // three vertices
  Vo faces;
  faces.i16(2).i16(1).u8(3).triples({{0, 1, 3}});
  EXPECT_THROW(LoadVO(RawFile(faces.b), 0), ProgramExit);
  EXPECT_EQ(shared.Faces[1], (std::array<int16_t, 3>{3, 1, 2}));
}

// An entry cut short in an archive ends at its own size: the next entry's bytes, which would
// complete it, are never read.
TEST_F(ObjectTest, AShortEntryInAnArchiveIsError100NamingItNotTheNextEntrysBytes) {
  Bytes whole = Triangle().b;
  Bytes head(whole.begin(), whole.begin() + 10);
  Bytes rest(whole.begin() + 10, whole.end());
  const std::string arc = dir.file("test.dat");
  testing::OpenFixtureArchive(arc, {Entry("obj.vo", head), Entry("next", rest)});
  const ArcEntry e = findentry("obj.vo");
  try {
    LoadVO("starfold.dat", e.offs, e.orgsize);
    ADD_FAILURE() << "loaded";
  } catch (const RuntimeError& err) {
    EXPECT_EQ(err.code(), kReadPastEnd);
    EXPECT_NE(std::string(err.what()).find("entry \"obj.vo\""), std::string::npos) << err.what();
  }
  EXPECT_EQ(shared.NumOfVerts, kSentinel);
}

TEST_F(ObjectTest, AFileThatDoesNotOpenTakesTheMessagePathWithExitCode2) {
  try {
    LoadVO(dir.file("nothing-here.vo"), 0);
    ADD_FAILURE() << "loaded";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code(), kFileNotFound);
  }
  EXPECT_EQ(vm.host.console_text, "Error opening .VO-file\n");
}

TEST_F(ObjectTest, AShortTrailerIsReadError100) {
  Bytes b = Triangle(7 | 32).b;
  b.push_back(1);  // TB, then only two of BMLen's four bytes
  b.push_back(0);
  b.push_back(0);
  try {
    LoadVO(RawFile(b), 0);
    ADD_FAILURE() << "loaded";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), kReadPastEnd);
  }
  EXPECT_EQ(vm.host.console_text, "");
}

class IntensityTableTest : public ObjectTest {};

TEST_F(IntensityTableTest, TheFileHoldsTheRowsFromShade63Down) {
  Bytes entry(kITBytes);
  for (int i = 0; i < kITBytes; ++i)
    entry[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 256 * 3 + i % 256);
  const std::string arc = dir.file("test.dat");
  testing::OpenFixtureArchive(arc, {Entry("x", {1, 2, 3, 4, 5}), Entry("t.it", entry)});
  const auto it = LoadIT("starfold.dat", fileoffs("t.it"));
  for (int r = 0; r < kITRows; ++r)
    for (int c = 0; c < 256; c += 51)
      ASSERT_EQ(it[static_cast<size_t>(r * 256 + c)], static_cast<uint8_t>((63 - r) * 3 + c))
          << "row " << r << " column " << c;
}

TEST_F(IntensityTableTest, AShortEntryIsError100NamingItAndAMissingFileIsError2) {
  Bytes entry(300, 7);
  // In an archive, followed by an entry that could fill the table: its bytes stay unread.
  testing::OpenFixtureArchive(dir.file("test.dat"),
                              {Entry("t.it", entry), Entry("next", Bytes(kITBytes, 9))});
  const ArcEntry e = findentry("t.it");
  try {
    LoadIT("starfold.dat", e.offs, e.orgsize);
    ADD_FAILURE() << "loaded";
  } catch (const RuntimeError& err) {
    EXPECT_EQ(err.code(), kReadPastEnd);
    EXPECT_NE(std::string(err.what()).find("entry \"t.it\""), std::string::npos) << err.what();
  }
  try {
    LoadIT(RawFile(entry), 0);
    ADD_FAILURE() << "loaded";
  } catch (const RuntimeError& err) {
    EXPECT_EQ(err.code(), kReadPastEnd);
  }

  const auto none = LoadIT(RawFile(entry), -1);  // a missing entry reads nothing
  for (int i = 0; i < kITBytes; ++i) ASSERT_EQ(none[static_cast<size_t>(i)], 0);

  try {
    LoadIT(dir.file("nothing-here.it"), 0);
    ADD_FAILURE() << "loaded";
  } catch (const RuntimeError& err) {
    EXPECT_EQ(err.code(), kFileNotFound);
  }
}

}  // namespace
}  // namespace sf
