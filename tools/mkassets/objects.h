// The 3D objects of the two phong scenes, built by code as closed triangle meshes and written
// as VO entries (flags word 7: vertices, triangles, triangle normals).
//
// "pistolet.vo" (drop scene): a pistol welded from swept parts (slide, frame, grip, trigger
// guard, trigger, hammer, muzzle, sights), its side profile in the X-Z plane and its
// thickness along Y, the muzzle towards +X and the top towards +Z.
// "skul-jaw.vo" (skull scene): a cranium sampled radially from a smooth solid (vault, brow,
// cheekbones, upper jaw) on a longitude-latitude grid that is dense over the face, with the
// eye sockets and the nose opening pressed in as cones; two rows of teeth (wedges); and a
// lower jaw swept along a U. The face looks along +Y, the top is +Z.
//
// Both are sized for the scenes' projection: the largest |Z| is kObjectMaxZ, every vertex lies
// within twice that of the origin (the centre of rotation), and the triangles are wound so
// that (b - a) x (c - a) is the outward normal, which the scenes' visibility test needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry.h"

namespace sf::assets {

constexpr int kVOMaxVerts = 487;  // the object arrays' capacities
constexpr int kVOMaxFaces = 898;
constexpr int kObjectMaxZ = 800;  // largest |Z| of both objects

std::vector<uint8_t> MakePistolObject(BuildContext& context, const std::string& name);
std::vector<uint8_t> MakeSkullObject(BuildContext& context, const std::string& name);

}  // namespace sf::assets
