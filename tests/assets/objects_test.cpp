// The phong scenes' objects, "pistolet.vo" and "skul-jaw.vo", read back from their bytes by a
// reader of the VO layout: within the object arrays, closed and consistently wound, normals
// outward and agreeing with the winding, and sized for the scenes' projection.
#include "objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "fonts.h"
#include "registry.h"

namespace sf {
namespace {

using assets::BuildContext;
using assets::FontLibrary;

struct V {
  double x = 0, y = 0, z = 0;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// An object as the loader reads it, counts and all; ok is false when the bytes do not hold
// what the flags word announces.
struct Object {
  bool ok = false;
  uint16_t info = 0;
  uint8_t max_verts = 0;
  std::vector<std::array<int16_t, 3>> verts;
  std::vector<std::array<int16_t, 3>> faces;  // 0-based, as stored
  std::vector<std::array<int16_t, 3>> normals;
  std::size_t used = 0;  // bytes read
  int max_z = 0;

  V vert(int i) const { return {double(verts[i][0]), double(verts[i][1]), double(verts[i][2])}; }
  V normal(int f) const {
    return {double(normals[f][0]), double(normals[f][1]), double(normals[f][2])};
  }
  V centre(int f) const {
    return (vert(faces[f][0]) + vert(faces[f][1]) + vert(faces[f][2])) * (1.0 / 3);
  }
};

Object ReadObject(const std::vector<uint8_t>& b) {
  Object o;
  std::size_t at = 0;
  auto i16 = [&](int16_t& v) {
    if (at + 2 > b.size()) return false;
    v = static_cast<int16_t>(b[at] | (b[at + 1] << 8));
    at += 2;
    return true;
  };
  auto triples = [&](int16_t n, std::vector<std::array<int16_t, 3>>& out) {
    for (int i = 0; i < n; ++i) {
      std::array<int16_t, 3> t{};
      if (!i16(t[0]) || !i16(t[1]) || !i16(t[2])) return false;
      out.push_back(t);
    }
    return true;
  };
  int16_t info = 0, n = 0, f = 0;
  if (!i16(info)) return o;
  o.info = static_cast<uint16_t>(info);
  if ((o.info & 1) && (!i16(n) || !triples(n, o.verts))) return o;
  if (o.info & 2) {
    if (!i16(f) || at >= b.size()) return o;
    o.max_verts = b[at++];
    if (!triples(f, o.faces)) return o;
  }
  if ((o.info & 4) && !triples(f, o.normals)) return o;
  for (const auto& v : o.verts) o.max_z = std::max(o.max_z, std::abs(int(v[2])));
  o.used = at;
  o.ok = true;
  return o;
}

// The rotation of the object frame (about X by a, then Y by b, then Z by g; a turn is 255
// steps of 6.283 / 255 radians), in floating point: within a unit or two of the scenes' own.
V Rotate(V p, int a, int b, int g) {
  auto rad = [](int i) { return i * 6.283 / 255; };
  const double ca = std::cos(rad(a)), sa = std::sin(rad(a)), cb = std::cos(rad(b)),
               sb = std::sin(rad(b));
  const double cg = std::cos(rad(g)), sg = std::sin(rad(g));
  const double y1 = ca * p.y - sa * p.z, z1 = sa * p.y + ca * p.z;
  const double x2 = cb * p.x + sb * z1, z2 = cb * z1 - sb * p.x;
  return {cg * x2 - sg * y1, sg * x2 + cg * y1, z2};
}

// Screen position of a point under the object frame: the centre 5 x max|Z| (+ dz) in front of
// the eye, vertical scale 84/100 of the horizontal one.
struct Projected {
  double x, y, depth;
};
Projected Project(V p, int a, int b, int g, int max_z, int eye, int dz = 0) {
  const V r = Rotate(p, a, b, g);
  const double z = r.z + 5.0 * max_z + dz;
  return {160 + r.x * eye / z, 100 + (r.y * eye * 84 / 100) / z, z};
}

struct Angles {
  int a, b, g;
};

// One object and the scene that shows it.
struct Case {
  const char* entry;
  std::vector<uint8_t> (*make)(BuildContext&, const std::string&);
  int eye;                     // the scene's EyeDist
  int dz_min, dz_max;          // the depth offsets the scene adds
  std::vector<Angles> widths;  // views whose on-screen width must be 100..180 pixels
  V mirror;                    // the plane of symmetry: each coordinate times this
};

const Case kCases[] = {
    // The drop scene floats the pistol at (64, 0, 0): its X-Z side faces the viewer.
    {"pistolet.vo", assets::MakePistolObject, 400, 0, 0, {{64, 0, 0}}, {1, -1, 1}},
    // The skull spins through every orientation: front, side, top and two in between.
    {"skul-jaw.vo",
     assets::MakeSkullObject,
     350,
     -512,
     512,
     {{192, 0, 128}, {192, 64, 128}, {128, 0, 0}, {160, 40, 100}, {230, 200, 30}},
     {-1, 1, 1}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.entry; }

class ObjectFileTest : public ::testing::TestWithParam<Case> {
 protected:
  static Object Make(const Case& c) {
    FontLibrary fonts("");
    BuildContext context(fonts);
    return ReadObject(c.make(context, c.entry));
  }
};

TEST_P(ObjectFileTest, HoldsVerticesTrianglesAndNormalsWithinTheArrays) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  const std::vector<uint8_t> bytes = GetParam().make(context, GetParam().entry);
  const Object o = ReadObject(bytes);
  ASSERT_TRUE(o.ok) << "shorter than its sections";
  EXPECT_EQ(o.info, 7) << "vertices, faces and face normals";
  EXPECT_EQ(o.used, bytes.size()) << "nothing after the normals";
  EXPECT_EQ(o.max_verts, 3);
  EXPECT_GE(o.verts.size(), 4u);
  EXPECT_LE(o.verts.size(), 487u);
  EXPECT_GE(o.faces.size(), 4u);
  EXPECT_LE(o.faces.size(), 898u);
  std::vector<bool> used(o.verts.size(), false);
  for (const auto& f : o.faces) {
    for (int16_t v : f) {
      ASSERT_GE(v, 0);
      ASSERT_LT(v, static_cast<int>(o.verts.size()));
      used[v] = true;
    }
    EXPECT_TRUE(f[0] != f[1] && f[1] != f[2] && f[0] != f[2]);
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "every vertex belongs to a triangle";
  // The same bytes on every build.
  EXPECT_TRUE(GetParam().make(context, GetParam().entry) == bytes);
}

TEST_P(ObjectFileTest, IsClosedAndConsistentlyWound) {
  const Object o = Make(GetParam());
  ASSERT_TRUE(o.ok);
  // Every edge is met once in each direction: shared by exactly two triangles that agree on
  // which side is outside.
  std::map<std::pair<int, int>, int> directed;
  for (const auto& f : o.faces)
    for (int e = 0; e < 3; ++e) ++directed[{f[e], f[(e + 1) % 3]}];
  for (const auto& [edge, count] : directed) {
    ASSERT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second;
    const auto back = directed.find({edge.second, edge.first});
    ASSERT_NE(back, directed.end()) << "open edge " << edge.first << "-" << edge.second;
  }
}

// Connected parts of the mesh (triangles joined through shared vertices).
std::vector<std::vector<int>> Parts(const Object& o) {
  std::vector<int> root(o.verts.size());
  std::iota(root.begin(), root.end(), 0);
  std::function<int(int)> find = [&](int v) { return root[v] == v ? v : root[v] = find(root[v]); };
  for (const auto& f : o.faces) {
    root[find(f[1])] = find(f[0]);
    root[find(f[2])] = find(f[0]);
  }
  std::map<int, std::vector<int>> by_root;
  for (std::size_t f = 0; f < o.faces.size(); ++f)
    by_root[find(o.faces[f][0])].push_back(static_cast<int>(f));
  std::vector<std::vector<int>> parts;
  for (auto& [r, faces] : by_root) parts.push_back(faces);
  return parts;
}

TEST_P(ObjectFileTest, NormalsPointOutwardAndAgreeWithTheWinding) {
  const Object o = Make(GetParam());
  ASSERT_TRUE(o.ok);
  for (std::size_t f = 0; f < o.faces.size(); ++f) {
    const V a = o.vert(o.faces[f][0]), b = o.vert(o.faces[f][1]), c = o.vert(o.faces[f][2]);
    const V n = o.normal(static_cast<int>(f));
    ASSERT_GT(Dot(n, n), 0) << "triangle " << f << " has no normal";
    // (b - a) x (c - a) is the side the visibility test takes for the front.
    ASSERT_GT(Dot(Cross(b - a, c - a), n), 0) << "triangle " << f << " is wound against its normal";
  }
  int outward = 0;
  for (const std::vector<int>& part : Parts(o)) {
    // A closed part wound outward encloses a positive volume.
    double volume = 0;
    V centre;
    for (int f : part) {
      volume += Dot(o.vert(o.faces[f][0]), Cross(o.vert(o.faces[f][1]), o.vert(o.faces[f][2])));
      centre = centre + o.centre(f) * (1.0 / part.size());
    }
    EXPECT_GT(volume, 0) << "a part is wound inside out";
    // A convex part (every vertex behind every one of its triangles) faces out everywhere.
    std::vector<int> corners;
    for (int f : part) corners.insert(corners.end(), o.faces[f].begin(), o.faces[f].end());
    bool convex = true;
    for (int f : part) {
      const V n = o.normal(f);
      for (int v : corners)
        if (Dot(n, o.vert(v) - o.vert(o.faces[f][0])) > std::sqrt(Dot(n, n))) convex = false;
    }
    for (int f : part) {
      const bool out = Dot(o.normal(f), o.centre(f) - centre) > 0;
      outward += out;
      if (convex) {
        EXPECT_TRUE(out) << "triangle " << f << " of a convex part faces in";
      }
    }
  }
  EXPECT_GE(outward, static_cast<int>(o.faces.size() * 3 / 4))
      << "most triangles face away from their part's centre: " << outward << " of "
      << o.faces.size();
}

// Whether the ray from p along dir passes through triangle f (Moller-Trumbore).
bool Hits(const Object& o, int f, V p, V dir) {
  const V a = o.vert(o.faces[f][0]), e1 = o.vert(o.faces[f][1]) - a, e2 = o.vert(o.faces[f][2]) - a;
  const V h = Cross(dir, e2);
  const double det = Dot(e1, h);
  if (std::fabs(det) < 1e-9) return false;
  const V s = p - a;
  const double u = Dot(s, h) / det;
  if (u < 0 || u > 1) return false;
  const V q = Cross(s, e1);
  const double v = Dot(dir, q) / det;
  if (v < 0 || u + v > 1) return false;
  return Dot(e2, q) / det > 1e-9;
}

// Every triangle's normal points out of its part, concave places included: a ray leaving the
// triangle along its normal crosses the part's surface an even number of times.
TEST_P(ObjectFileTest, EveryNormalLeadsOutOfItsPart) {
  const Object o = Make(GetParam());
  ASSERT_TRUE(o.ok);
  for (const std::vector<int>& part : Parts(o))
    for (int f : part) {
      const V n = o.normal(f);
      // Slightly off the normal, so the ray does not run along the mesh's edges.
      const V dir = n + V{0.0123, 0.0317, 0.0071} * std::sqrt(Dot(n, n));
      const V start = o.centre(f) + dir * (0.05 / std::sqrt(Dot(dir, dir)));
      int crossings = 0;
      for (int g : part)
        if (g != f) crossings += Hits(o, g, start, dir);
      EXPECT_EQ(crossings % 2, 0) << "triangle " << f << " faces into its part";
    }
}

TEST_P(ObjectFileTest, FitsTheProjectionOfTheObjectFrame) {
  const Case& c = GetParam();
  const Object o = Make(c);
  ASSERT_TRUE(o.ok);
  EXPECT_GE(o.max_z, 500);
  EXPECT_LE(o.max_z, 1500);
  for (std::size_t i = 0; i < o.verts.size(); ++i) {
    const V p = o.vert(static_cast<int>(i));
    ASSERT_LE(std::sqrt(Dot(p, p)), 2.0 * o.max_z)
        << "vertex " << i << " lies too far from the centre";
  }
  // Whatever the angles and depth offset: every vertex stays well in front of the eye, and a
  // triangle's depth key (three depths of z + 10 x max|Z| + dz) fits 16 bits signed.
  for (int a = 0; a < 256; a += 16)
    for (int b = 0; b < 256; b += 32)
      for (int g = 0; g < 256; g += 32)
        for (int dz : {c.dz_min, c.dz_max}) {
          std::vector<double> key(o.verts.size());
          for (std::size_t i = 0; i < o.verts.size(); ++i) {
            const Projected p = Project(o.vert(static_cast<int>(i)), a, b, g, o.max_z, c.eye, dz);
            ASSERT_GT(p.depth, 2.0 * o.max_z) << "vertex " << i << " comes near the eye";
            key[i] = p.depth + 5.0 * o.max_z + 2;  // + rounding of the fixed-point rotation
          }
          for (const auto& f : o.faces) ASSERT_LE(key[f[0]] + key[f[1]] + key[f[2]], 32767.0);
        }
  // The on-screen width in the scene's views.
  for (const Angles& v : c.widths) {
    double lo = 1e9, hi = -1e9;
    for (std::size_t i = 0; i < o.verts.size(); ++i) {
      const Projected p = Project(o.vert(static_cast<int>(i)), v.a, v.b, v.g, o.max_z, c.eye);
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    EXPECT_GE(hi - lo, 100) << "angles " << v.a << ", " << v.b << ", " << v.g;
    EXPECT_LE(hi - lo, 180) << "angles " << v.a << ", " << v.b << ", " << v.g;
  }
}

// The visibility test of the object frame (a positive 16-bit cross product of the projected
// triangle) keeps exactly the triangles whose normal looks at the eye.
TEST_P(ObjectFileTest, TheVisibilityTestKeepsTheTrianglesThatFaceTheViewer) {
  const Case& c = GetParam();
  const Object o = Make(c);
  ASSERT_TRUE(o.ok);
  int checked = 0;
  for (const Angles& v :
       std::vector<Angles>{{64, 0, 0}, {192, 0, 128}, {10, 100, 200}, {140, 30, 77}}) {
    std::vector<Projected> p;
    for (std::size_t i = 0; i < o.verts.size(); ++i)
      p.push_back(Project(o.vert(static_cast<int>(i)), v.a, v.b, v.g, o.max_z, c.eye));
    for (std::size_t f = 0; f < o.faces.size(); ++f) {
      const auto& t = o.faces[f];
      // The scenes' test on screen positions: (x3 - x1)(y2 - y1) - (x2 - x1)(y3 - y1) > 0.
      auto sx = [&](int k) { return p[t[k]].x; };
      auto sy = [&](int k) { return p[t[k]].y; };
      const double d = (sx(2) - sx(0)) * (sy(1) - sy(0)) - (sx(1) - sx(0)) * (sy(2) - sy(0));
      if (std::fabs(d) < 2) continue;  // a triangle of a pixel or two: rounding decides
      // Does the normal look at the eye (at the origin of the rotated frame)?
      const V n = Rotate(o.normal(static_cast<int>(f)), v.a, v.b, v.g);
      const V centre =
          Rotate(o.centre(static_cast<int>(f)), v.a, v.b, v.g) + V{0, 0, 5.0 * o.max_z};
      const double facing = -Dot(n, centre) / std::sqrt(Dot(n, n) * Dot(centre, centre));
      if (std::fabs(facing) < 0.05) continue;  // nearly edge-on
      ++checked;
      EXPECT_EQ(d > 0, facing > 0)
          << "triangle " << f << " at angles " << v.a << ", " << v.b << ", " << v.g;
    }
  }
  EXPECT_GT(checked, static_cast<int>(o.faces.size()));
}

TEST_P(ObjectFileTest, IsSymmetric) {
  const Case& c = GetParam();
  const Object o = Make(c);
  ASSERT_TRUE(o.ok);
  for (std::size_t i = 0; i < o.verts.size(); ++i) {
    const V p = o.vert(static_cast<int>(i));
    const V m{p.x * c.mirror.x, p.y * c.mirror.y, p.z * c.mirror.z};
    double best = 1e9;
    for (std::size_t j = 0; j < o.verts.size(); ++j) {
      const V d = o.vert(static_cast<int>(j)) - m;
      best = std::min(best, Dot(d, d));
    }
    ASSERT_LE(best, 3.0) << "vertex " << i << " has no mirror image";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ObjectFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.entry[0] == 'p' ? "Pistol" : "Skull");
                         });

// The pistol floats with its side to the viewer: its profile spans X and Z, its thickness Y.
TEST(PistolObjectTest, LiesWithItsProfileInXZ) {
  FontLibrary fonts("");
  BuildContext context(fonts);
  const Object o = ReadObject(assets::MakePistolObject(context, "pistolet.vo"));
  ASSERT_TRUE(o.ok);
  std::array<int, 3> lo{32767, 32767, 32767}, hi{-32768, -32768, -32768};
  for (const auto& v : o.verts)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], int(v[k]));
      hi[k] = std::max(hi[k], int(v[k]));
    }
  const int length = hi[0] - lo[0], thickness = hi[1] - lo[1], height = hi[2] - lo[2];
  EXPECT_GT(length, height);
  EXPECT_LT(thickness * 3, height);
}

}  // namespace
}  // namespace sf
