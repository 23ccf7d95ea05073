// The 3D objects of the phong scenes: "pistolet.vo" and "skul-jaw.vo".
//
// Meshes are built in double precision from closed parts (each part closed by itself, its
// triangles wound outward), then scaled so the largest |Z| is kObjectMaxZ, rounded to 16-bit
// coordinates, and written with triangle normals computed from the rounded vertices. Only
// basic arithmetic and square roots are used (sines come from a series), so every build gives
// the same bytes.
#include "objects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "asset_error.h"

namespace sf::assets {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Normalize(V3 a) { return a * (1.0 / Length(a)); }

// sin and cos of a (any value) from a Taylor series after reduction to -pi..pi: the same
// result with every standard library.
void SinCos(double a, double& s, double& c) {
  a -= 2 * kPi * std::floor((a + kPi) / (2 * kPi));
  s = 0;
  c = 0;
  double term_s = a, term_c = 1;
  for (int n = 0; n < 14; ++n) {
    s += term_s;
    c += term_c;
    term_s *= -a * a / ((2 * n + 2) * (2 * n + 3));
    term_c *= -a * a / ((2 * n + 1) * (2 * n + 2));
  }
}

using Face = std::array<int, 3>;

// A mesh under construction: closed parts appended one after another.
struct Mesh {
  std::vector<V3> verts;
  std::vector<Face> faces;

  // Turns the faces from first on (one closed part) outward: a closed part wound inward has
  // a negative signed volume.
  void OrientPart(std::size_t first) {
    double volume = 0;
    for (std::size_t f = first; f < faces.size(); ++f)
      volume += Dot(verts[faces[f][0]], Cross(verts[faces[f][1]], verts[faces[f][2]]));
    if (volume < 0)
      for (std::size_t f = first; f < faces.size(); ++f) std::swap(faces[f][1], faces[f][2]);
  }

  // A closed tube through rings (each with the same number of points, in order around the
  // section), shut at both ends by fans to cap0 and cap1.
  void AddLoft(const std::vector<std::vector<V3>>& rings, V3 cap0, V3 cap1) {
    const int k = static_cast<int>(rings.front().size());
    const int l = static_cast<int>(rings.size());
    const int base = static_cast<int>(verts.size());
    const std::size_t first = faces.size();
    for (const auto& ring : rings) {
      if (static_cast<int>(ring.size()) != k) throw AssetError("a loft's rings differ in size");
      verts.insert(verts.end(), ring.begin(), ring.end());
    }
    const int c0 = base + k * l, c1 = c0 + 1;
    verts.push_back(cap0);
    verts.push_back(cap1);
    auto at = [&](int ring, int j) { return base + ring * k + (j % k); };
    for (int r = 0; r + 1 < l; ++r)
      for (int j = 0; j < k; ++j) {
        faces.push_back({at(r, j), at(r + 1, j), at(r + 1, j + 1)});
        faces.push_back({at(r, j), at(r + 1, j + 1), at(r, j + 1)});
      }
    for (int j = 0; j < k; ++j) {
      faces.push_back({c0, at(0, j), at(0, j + 1)});
      faces.push_back({c1, at(l - 1, j + 1), at(l - 1, j)});
    }
    OrientPart(first);
  }
};

// |v| to the power p for the few powers the sections use (1, 3/4, 1/2), with its sign.
double SignedPower(double v, int quarters) {
  const double m = std::fabs(v);
  double p = m;
  if (quarters == 3) p = std::sqrt(m) * std::sqrt(std::sqrt(m));
  if (quarters == 2) p = std::sqrt(m);
  return v < 0 ? -p : p;
}

// A rounded section of k points around p: half sizes ha along n and hb along b. quarters
// picks the shape: 4 an ellipse, 3 a rounded box, 2 a box with small rounding.
std::vector<V3> Section(V3 p, V3 n, V3 b, int k, double ha, double hb, int quarters) {
  std::vector<V3> ring;
  for (int j = 0; j < k; ++j) {
    double s, c;
    SinCos(2 * kPi * (j + 0.5) / k, s, c);
    ring.push_back(p + n * (ha * SignedPower(c, quarters)) + b * (hb * SignedPower(s, quarters)));
  }
  return ring;
}

// --- The pistol ------------------------------------------------------------------------

// A station of a part swept in the X-Z plane: the path point and the section's half sizes
// (in the plane across the path, and along Y).
struct Station {
  double x, z, ha, hb;
};

// Sweeps a section along a path in the X-Z plane; the section spans the path's in-plane
// normal and Y. The ends are capped by fans whose centres stand out by bulge0 and bulge1
// along the path (a negative bulge makes a hollow, such as the bore).
void AddSweptPart(Mesh& mesh, const std::vector<Station>& path, int k, int quarters, double bulge0,
                  double bulge1) {
  std::vector<std::vector<V3>> rings;
  std::vector<V3> tangents;
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Station& a = path[i == 0 ? 0 : i - 1];
    const Station& b = path[i + 1 == n ? i : i + 1];
    const V3 t = Normalize({b.x - a.x, 0, b.z - a.z});
    tangents.push_back(t);
    const V3 normal{-t.z, 0, t.x};
    rings.push_back(
        Section({path[i].x, 0, path[i].z}, normal, {0, 1, 0}, k, path[i].ha, path[i].hb, quarters));
  }
  const V3 p0{path.front().x, 0, path.front().z}, p1{path.back().x, 0, path.back().z};
  mesh.AddLoft(rings, p0 - tangents.front() * bulge0, p1 + tangents.back() * bulge1);
}

Mesh BuildPistol() {
  Mesh m;
  // Slide: along the barrel, serrations at the back (narrow stations between full ones).
  std::vector<Station> slide = {{-620, 345, 112, 82}, {-608, 345, 128, 95}};
  for (int g = 0; g < 3; ++g) {
    slide.push_back({-580.0 + 24 * g, 345, 128, 95});
    slide.push_back({-568.0 + 24 * g, 345, 119, 86});
  }
  slide.push_back({-508, 345, 128, 95});
  slide.push_back({790, 345, 128, 95});
  slide.push_back({812, 345, 113, 84});
  AddSweptPart(m, slide, 12, 3, 6, 6);
  // Muzzle: the barrel's end standing out of the slide, hollowed into a bore.
  AddSweptPart(m, {{800, 385, 52, 52}, {836, 385, 50, 50}}, 10, 4, 0, -45);
  // Frame under the slide, from the grip to the dust cover.
  AddSweptPart(m,
               {{-585, 195, 62, 80}, {-565, 195, 70, 88}, {730, 195, 70, 88}, {772, 195, 60, 76}},
               10, 3, 5, 5);
  // Grip: leaning back, widening a little towards the magazine's base plate.
  {
    const double tx = -360, tz = 190, bx = -590, bz = -760;
    auto at = [&](double t, double ha, double hb) {
      return Station{tx + (bx - tx) * t, tz + (bz - tz) * t, ha, hb};
    };
    AddSweptPart(m,
                 {at(0, 165, 100), at(0.2, 182, 114), at(0.6, 187, 118), at(0.9, 183, 115),
                  at(0.93, 198, 121), at(1.0, 194, 117)},
                 14, 3, 0, 10);
  }
  // Trigger guard: from under the dust cover down, back and up into the grip's front.
  AddSweptPart(m,
               {{175, 170, 33, 50},
                {172, 85, 33, 50},
                {142, 5, 33, 50},
                {80, -45, 33, 50},
                {-20, -63, 33, 50},
                {-140, -55, 33, 50},
                {-215, -25, 33, 50},
                {-255, 40, 33, 50}},
               8, 3, 0, 0);
  // Trigger: a curved blade inside the guard.
  AddSweptPart(m,
               {{-30, 150, 20, 26},
                {-12, 100, 20, 26},
                {-8, 50, 19, 24},
                {-26, 5, 17, 22},
                {-58, -15, 14, 18}},
               6, 3, 0, 4);
  // Hammer at the back of the slide.
  AddSweptPart(m,
               {{-605, 345, 32, 38}, {-655, 390, 30, 38}, {-685, 445, 26, 36}, {-670, 478, 22, 32}},
               6, 3, 0, 4);
  // Sights: blocks on top of the slide, the rear one wider.
  AddSweptPart(m, {{735, 458, 22, 18}, {735, 508, 18, 16}}, 4, 2, 0, 0);
  AddSweptPart(m, {{-550, 458, 30, 62}, {-550, 503, 28, 58}}, 4, 2, 0, 0);
  return m;
}

// --- The skull -------------------------------------------------------------------------

// Distance bound of an ellipsoid (centre c, radii r): negative inside.
double Ellipsoid(V3 p, V3 c, V3 r) {
  const V3 q{(p.x - c.x) / r.x, (p.y - c.y) / r.y, (p.z - c.z) / r.z};
  const V3 q2{q.x / r.x, q.y / r.y, q.z / r.z};
  const double k0 = Length(q), k1 = Length(q2);
  if (k1 == 0) return -std::min({r.x, r.y, r.z});
  return k0 * (k0 - 1) / k1;
}

// Smooth union and smooth cut (blend width k), so the parts grow together without seams.
double SmoothUnion(double a, double b, double k) {
  const double h = std::max(k - std::fabs(a - b), 0.0) / k;
  return std::min(a, b) - h * h * k / 4;
}
double SmoothCut(double a, double b, double k) { return -SmoothUnion(-a, b, k); }

// The cranium as a solid, without its hollows, in units where it reaches from about -0.62
// (teeth) to 1 (top): x across, y towards the face, z up. Negative inside.
double Cranium(V3 p) {
  double d = Ellipsoid(p, {0, -0.12, 0.26}, {0.83, 0.86, 0.74});                 // vault
  d = SmoothUnion(d, Ellipsoid(p, {0, 0.34, -0.30}, {0.34, 0.40, 0.28}), 0.20);  // upper jaw
  d = SmoothUnion(d, Ellipsoid(p, {0, 0.40, -0.53}, {0.30, 0.34, 0.10}), 0.06);  // row of teeth
  d = SmoothUnion(d, Ellipsoid(p, {0, 0.50, 0.22}, {0.58, 0.22, 0.14}), 0.20);   // brow ridge
  for (double s : {-1.0, 1.0}) {
    d = SmoothUnion(d, Ellipsoid(p, {s * 0.47, 0.40, -0.20}, {0.18, 0.22, 0.13}),
                    0.15);  // cheekbone
    d = SmoothUnion(d, Ellipsoid(p, {s * 0.60, 0.06, -0.20}, {0.07, 0.30, 0.06}), 0.10);  // arch
    d = SmoothCut(d, Ellipsoid(p, {s * 0.84, 0.12, 0.02}, {0.14, 0.26, 0.18}), 0.12);     // temple
  }
  return d;
}

const V3 kCraniumCentre{0, 0.1, 0.0};  // the point the cranium is sampled from

// The cranium's surface point in direction dir (unit) from its centre: the outermost point
// where the solid begins, found by stepping in from outside and bisecting.
V3 CraniumPoint(V3 dir) {
  const double step = 0.01;
  double r = 1.6;
  while (r > 0 && Cranium(kCraniumCentre + dir * r) > 0) r -= step;
  double lo = std::max(r, 0.0), hi = r + step;  // inside at lo, outside at hi
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2;
    (Cranium(kCraniumCentre + dir * mid) > 0 ? hi : lo) = mid;
  }
  return kCraniumCentre + dir * ((lo + hi) / 2);
}

// A hollow pressed into the face, straight back (along -y, so that it looks at a viewer in
// front): a cone whose depth falls linearly from its axis to its rim, an ellipse in the
// cranium grid's longitude and latitude (degrees).
struct Hollow {
  double lon, lat;  // the axis
  double half_lon, half_lat;
  double depth;  // at the axis, in cranium units
};
constexpr Hollow kHollows[] = {
    {20.5, 1, 16.5, 16, 0.42},
    {-20.5, 1, 16.5, 16, 0.42},  // eye sockets
    {0, -18, 6.5, 12.5, 0.30},   // nose opening
};

double HollowDepth(double lon, double lat) {
  double depth = 0;
  for (const Hollow& h : kHollows) {
    const double u = (lon - h.lon) / h.half_lon, v = (lat - h.lat) / h.half_lat;
    const double rho = std::sqrt(u * u + v * v);
    if (rho < 1) depth = std::max(depth, h.depth * (1 - rho));
  }
  return depth;
}

// The cranium's grid of directions from its centre, in degrees: longitudes around the
// vertical axis (0 looks at the face, positive towards +x) and latitudes of the rings. Both are
// close together over the face and placed on the features' edges: the eye sockets span
// longitudes 6..35 and latitudes -15..15, the nose opening longitudes -6..6 below them.
constexpr double kLongitudes[] = {0, 6, 12, 19, 27, 35, 43, 54, 68, 90, 130, 180};
constexpr double kLatitudes[] = {64, 42, 26, 15, 7.5, 0, -7.5, -15, -22, -29, -36, -44, -56, -72};

// The cranium: the grid's directions moved out to the surface and back by the hollows.
void AddCranium(Mesh& mesh) {
  std::vector<double> lons;
  for (double l : kLongitudes) lons.push_back(l);
  for (int i = static_cast<int>(std::size(kLongitudes)) - 2; i > 0; --i)
    lons.push_back(-kLongitudes[i]);
  std::vector<std::vector<V3>> rings;
  for (double lat : kLatitudes) {
    double sl, cl;
    SinCos(lat * kPi / 180, sl, cl);
    std::vector<V3> ring;
    for (double lon : lons) {
      double so, co;
      SinCos(lon * kPi / 180, so, co);
      ring.push_back(CraniumPoint({cl * so, cl * co, sl}) - V3{0, HollowDepth(lon, lat), 0});
    }
    rings.push_back(ring);
  }
  mesh.AddLoft(rings, CraniumPoint({0, 0, 1}), CraniumPoint({0, 0, -1}));
}

// A closed prism: the triangle (a, b, c) at height top, swept down to height bottom.
void AddPrism(Mesh& mesh, V3 a, V3 b, V3 c, double top, double bottom) {
  const int base = static_cast<int>(mesh.verts.size());
  const std::size_t first = mesh.faces.size();
  for (double z : {top, bottom})
    for (V3 p : {a, b, c}) mesh.verts.push_back({p.x, p.y, z});
  auto quad = [&](int p, int q) {
    mesh.faces.push_back({base + q, base + p, base + 3 + p});
    mesh.faces.push_back({base + q, base + 3 + p, base + 3 + q});
  };
  mesh.faces.push_back({base, base + 1, base + 2});
  mesh.faces.push_back({base + 3, base + 5, base + 4});
  quad(0, 1);
  quad(1, 2);
  quad(2, 0);
  mesh.OrientPart(first);
}

// A row of teeth: wedges set side by side along a dental arch (bending round the vertical
// line x = 0, y = kToothAxisY), each with its face standing a little out of the bone, its
// point buried in it. inset moves the row back (the lower teeth close behind the upper ones).
constexpr double kToothAxisY = 0.34;
void AddTeethRow(Mesh& mesh, int count, double step, double top, double bottom, double surface_z,
                 double inset) {
  auto arch = [&](double deg, double r, double z) {
    double s, c;
    SinCos(deg * kPi / 180, s, c);
    return V3{r * s, kToothAxisY + r * c, z};
  };
  for (int k = 0; k < count; ++k) {
    const double centre = (k - (count - 1) / 2.0) * step;
    // The upper jaw's surface along this direction of the arch.
    double r = 0.1;
    while (r < 1 && Cranium(arch(centre, r, surface_z)) < 0) r += 0.005;
    r -= inset;
    const double half = step * 0.42;
    AddPrism(mesh, arch(centre - half, r + 0.02, 0), arch(centre + half, r + 0.02, 0),
             arch(centre, r - 0.09, 0), top, bottom);
  }
}

// A station of the jaw: the path point, the section's half thickness (outward, across the
// U) and half height (along the bone).
struct JawStation {
  V3 p;
  double thick, tall;
};

// The lower jaw: a bar swept along a U from one joint under the cranium, down the branch,
// forward to the chin and back up the other side.
void AddJaw(Mesh& mesh) {
  const std::vector<JawStation> half = {
      {{0.53, -0.06, -0.30}, 0.05, 0.07}, {{0.53, -0.03, -0.48}, 0.06, 0.14},
      {{0.50, 0.00, -0.72}, 0.065, 0.15}, {{0.44, 0.20, -0.78}, 0.06, 0.15},
      {{0.33, 0.42, -0.78}, 0.06, 0.16},  {{0.17, 0.54, -0.80}, 0.06, 0.18}};
  std::vector<JawStation> path;
  for (const JawStation& s : half) path.push_back({{-s.p.x, s.p.y, s.p.z}, s.thick, s.tall});
  path.push_back({{0, 0.59, -0.82}, 0.065, 0.20});
  for (auto it = half.rbegin(); it != half.rend(); ++it) path.push_back(*it);

  std::vector<std::vector<V3>> rings;
  std::vector<V3> tangents;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const V3 a = path[i == 0 ? 0 : i - 1].p, b = path[i + 1 == path.size() ? i : i + 1].p;
    const V3 t = Normalize(b - a);
    tangents.push_back(t);
    // Outward across the U, in the horizontal plane, then kept square to the path.
    V3 out = Normalize(V3{path[i].p.x, path[i].p.y - 0.05, 0});
    out = Normalize(out - t * Dot(out, t));
    const V3 along = Normalize(Cross(t, out));
    rings.push_back(Section(path[i].p, out, along, 6, path[i].thick, path[i].tall, 3));
  }
  mesh.AddLoft(rings, path.front().p - tangents.front() * 0.03,
               path.back().p + tangents.back() * 0.03);
}

Mesh BuildSkull() {
  Mesh m;
  AddCranium(m);
  AddTeethRow(m, 8, 12.5, -0.45, -0.575, -0.53, 0);       // upper teeth
  AddTeethRow(m, 6, 13.5, -0.575, -0.645, -0.53, 0.025);  // lower teeth
  AddJaw(m);
  return m;
}

// --- Writing ---------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Every directed edge must occur once, and its reverse once: closed parts, consistent winding.
void CheckClosed(const std::vector<Face>& faces) {
  std::map<std::pair<int, int>, int> directed;
  for (const Face& f : faces)
    for (int e = 0; e < 3; ++e) ++directed[{f[e], f[(e + 1) % 3]}];
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (count != 1 || back == directed.end() || back->second != 1)
      throw AssetError("an object's mesh is not closed or not consistently wound");
  }
}

// Scales the mesh so its largest |Z| is kObjectMaxZ, rounds it and writes the VO entry.
std::vector<uint8_t> EncodeObject(const Mesh& mesh, const char* what) {
  const std::string name(what);
  if (static_cast<int>(mesh.verts.size()) > kVOMaxVerts ||
      static_cast<int>(mesh.faces.size()) > kVOMaxFaces)
    throw AssetError(name + " has " + std::to_string(mesh.verts.size()) + " vertices and " +
                     std::to_string(mesh.faces.size()) +
                     " triangles, more than the object arrays hold");
  CheckClosed(mesh.faces);
  double max_z = 0;
  for (const V3& v : mesh.verts) max_z = std::max(max_z, std::fabs(v.z));
  const double scale = kObjectMaxZ / max_z;
  std::vector<std::array<int, 3>> p;
  for (const V3& v : mesh.verts) {
    const std::array<int, 3> q = {static_cast<int>(std::lround(v.x * scale)),
                                  static_cast<int>(std::lround(v.y * scale)),
                                  static_cast<int>(std::lround(v.z * scale))};
    const double r = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2]);
    if (r > 2.0 * kObjectMaxZ) throw AssetError(name + " reaches too far from its centre");
    p.push_back(q);
  }
  std::vector<uint8_t> out;
  Put16(out, 7);  // vertices, triangles, triangle normals
  Put16(out, static_cast<int>(p.size()));
  for (const auto& q : p)
    for (int c : q) Put16(out, c);
  Put16(out, static_cast<int>(mesh.faces.size()));
  out.push_back(3);  // vertices per face
  for (const Face& f : mesh.faces)
    for (int v : f) Put16(out, v);
  for (const Face& f : mesh.faces) {
    const V3 a{double(p[f[0]][0]), double(p[f[0]][1]), double(p[f[0]][2])};
    const V3 b{double(p[f[1]][0]), double(p[f[1]][1]), double(p[f[1]][2])};
    const V3 c{double(p[f[2]][0]), double(p[f[2]][1]), double(p[f[2]][2])};
    const V3 n = Cross(b - a, c - a);
    const double len = Length(n);
    if (len == 0) throw AssetError(name + " has a triangle without area");
    // Unit normals times 4096: the vertex normals average them unweighted.
    Put16(out, static_cast<int>(std::lround(n.x / len * 4096)));
    Put16(out, static_cast<int>(std::lround(n.y / len * 4096)));
    Put16(out, static_cast<int>(std::lround(n.z / len * 4096)));
  }
  return out;
}

}  // namespace

std::vector<uint8_t> MakePistolObject(BuildContext&, const std::string&) {
  return EncodeObject(BuildPistol(), "the pistol");
}

std::vector<uint8_t> MakeSkullObject(BuildContext&, const std::string&) {
  return EncodeObject(BuildSkull(), "the skull");
}

}  // namespace sf::assets
