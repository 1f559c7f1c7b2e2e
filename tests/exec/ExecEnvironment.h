//===- ExecEnvironment.h - The inputs both sides of a run read -*- C++ -*-===//
//
// One input set of a program, made from a seed: every value a shader can
// read (attributes, varying planes and barycentrics, uniforms, textures,
// buffers, invocation ids) is a pure function of the seed, the set number
// and the name or place it is read from, so the IR side and the machine
// side see the same numbers whatever order they ask in.
//
//   ExecEnvironment Env(Seed, Set);
//   uint32_t X = Env.attribute("position", 0);  // float bits
//   Plane P = Env.plane("vUv", 1);              // c0 + c1 i + c2 j
//   Bary B = Env.bary(Lane);                     // (i, j) of a quad lane
//   Env.layoutUniform("projectionMatrix", 15, 64, Kinds);
//   uint32_t W = Env.constantWord(15, 68);       // bytes 68..71 of slot 15
//
// Constant buffers are byte arrays per slot: the uniforms the records place
// are written into them by their types (floats in [-2, 2] on a grid of
// 1/64, never 0; integers in [0, 3]; booleans 0 or 1); a word no variable
// covers reads as a float of the same grid.
//
// Two kinds of names carry the values the conformance cases set rather
// than random ones (see namedNumber and harnessIntegerInput): a uniform
// named after a number (u_zero, u_one, u_false...) holds that number, and
// the float inputs that carry a case's integer and boolean inputs
// (a_in<N>, v_in<N>) hold small positive integers.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_EXEC_EXECENVIRONMENT_H
#define VGLC_TESTS_EXEC_EXECENVIRONMENT_H

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vglc_exec {

// A varying's plane: value = C0 + C1 i + C2 j.
struct Plane {
  float C0 = 0, C1 = 0, C2 = 0;
};

// Barycentric coordinates of one lane.
struct Bary {
  float I = 0, J = 0;
};

// How a word is filled.
enum class WordKind : uint8_t { Float, Int, Bool };

// Lanes of a fragment quad.
constexpr unsigned QuadLaneCount = 4;
// Texture width and height of level 0; level L has max(1, 8 >> L) texels a
// side, and a read of a level past the last reads the last one.
constexpr unsigned TextureSize = 8;
constexpr unsigned TextureLevels = 4;
// Layers of every array texture, as a size query reports them.
constexpr unsigned TextureLayers = 4;
// Texels of every texture buffer, as its size query reports them.
constexpr unsigned TextureBufferTexels = 64;

// How a sampler maps a coordinate outside [0, 1) onto the texture.
enum class WrapMode : uint8_t { Repeat, MirroredRepeat, ClampToEdge };

class ExecEnvironment {
public:
  ExecEnvironment(uint64_t Seed, unsigned Set);

  // The number a uniform's name says it holds: "u_" and a number word
  // (zero .. ten, false 0, true 1), with "Vec" after it for a vector whose
  // every component holds it (u_zeroVec). The conformance cases set such
  // uniforms to that number and build indices from them (v[u_zero + 1]),
  // so a random value would index outside the array.
  static bool namedNumber(const std::string &Name, unsigned &N);
  // Whether an attribute or varying is one the conformance harness feeds a
  // case's integer, unsigned or boolean input through: a float a_in<N> in
  // the vertex stage, v_in<N> in the fragment stage, which the case
  // converts (ivec2(a_in1), int(v_in0 * 1.0025), bvec3(v_in2)). Each
  // component holds an integer in [1, 2], the same at every vertex (a
  // constant plane): the cases divide by these inputs, index six-element
  // arrays by the sum of two and by one plus 2, and convert them to uint,
  // so zero and negative values would make their results undefined.
  static bool harnessIntegerInput(const std::string &Name);

  uint64_t seed() const { return Seed; }
  unsigned set() const { return Set; }

  // A vertex attribute's component.
  uint32_t attribute(const std::string &Name, unsigned Component,
                     WordKind Kind = WordKind::Float) const;
  // A smooth varying's plane, and the value of a flat one.
  Plane plane(const std::string &Name, unsigned Component) const;
  uint32_t flat(const std::string &Name, unsigned Component,
                WordKind Kind = WordKind::Float) const;
  // Feeds a fragment input from the value the stage before wrote: its
  // plane becomes (V, V / 4, -V / 8) and its flat value V, so that two
  // routes that lay out their varyings differently read the same inputs.
  void setVarying(const std::string &Name, unsigned Component, uint32_t Bits) {
    Varyings[{Name, Component}] = Bits;
  }
  // The barycentrics of a quad lane: lanes 0..3 sit at (0, 0), (1, 0),
  // (0, 1), (1, 1) steps of 1/16 from one random point of the triangle.
  Bary bary(unsigned Lane) const;

  // Built-in fragment inputs: the window position of a quad lane (pixel
  // centres of one random quad, z in [0, 1), w 1) and the facing (0 or 1).
  float fragCoord(unsigned Lane, unsigned Component) const;
  uint32_t frontFacing() const;
  // Whether an input of this name is one of those built-ins.
  static bool isFragmentBuiltin(const std::string &Name);

  // Writes the words of a uniform placed at byte Offset of buffer Slot:
  // its k-th scalar has kind Kinds[k] and lies at Offset + At[k]. Scalar k
  // depends on Name and k only, so two layouts of one uniform hold the
  // same values. Given Values, scalar k holds Values[k] instead (a
  // constant the driver sets to a known value); a uniform namedNumber
  // knows holds its number (an integer, or a float for a float scalar).
  void layoutUniform(const std::string &Name, unsigned Slot, uint32_t Offset,
                     const std::vector<WordKind> &Kinds,
                     const std::vector<uint32_t> &At,
                     const std::vector<uint32_t> &Values = {});
  // Word at byte Offset of buffer Slot (filler where no uniform lies).
  uint32_t constantWord(unsigned Slot, uint32_t Offset) const;
  // Size bytes of buffer Slot.
  std::vector<uint8_t> constantBuffer(unsigned Slot, uint32_t Size) const;

  // A texel of a texture unit at integer coordinates inside the level:
  // four floats in [0, 1] on a grid of 1/255 (an RGBA8 texture), or four
  // integers in [0, 15] for an integer texture.
  std::array<uint32_t, 4> texel(unsigned Unit, unsigned Level, int X, int Y,
                                int Layer, bool Integer) const;
  // The sampler of a unit: its wrap mode, one of the three by the seed.
  // Every sampler filters nearest without mipmaps, so a read by float
  // coordinates takes level 0 whatever its level or bias.
  WrapMode wrap(unsigned Unit) const;
  // The texel nearest to (U, V) in level 0 under the unit's wrap.
  std::array<uint32_t, 4> sample(unsigned Unit, double U, double V, int Layer,
                                 bool Integer) const;
  // Units that hold a cube map (the program's samplerCube uniforms), and
  // the texel of level 0 that a direction names on one: the face of its
  // major axis (layer 0-5: +x, -x, +y, -y, +z, -z), at the nearest texel.
  void setCubeUnit(unsigned Unit) { CubeUnits.insert(Unit); }
  bool isCubeUnit(unsigned Unit) const { return CubeUnits.count(Unit) != 0; }
  std::array<uint32_t, 4> sampleCube(unsigned Unit, double X, double Y,
                                     double Z, bool Integer) const;
  // The texel that integer coordinates name in a level (a texel fetch):
  // they wrap modulo the level's size.
  std::array<uint32_t, 4> fetch(unsigned Unit, unsigned Level, int64_t X,
                                int64_t Y, int Layer, bool Integer) const;
  // Texels a side of a level, and the words of a size query of it: width,
  // height, depth 1 and the layer count.
  static unsigned levelSize(unsigned Level);
  static std::array<uint32_t, 4> sizeQuery(unsigned Level);
  // Every unit holds the same texture. The two routes of one program give
  // its samplers different units (a GLSL sampler stays on unit 0 until the
  // application sets it, a SPIR-V one gets the binding glslang gave it), so
  // the routes are compared with textures that do not depend on the unit.
  void setSameTextureOnEveryUnit(bool On) { UnitBlind = On; }

  // Images (the storage images a shader loads and stores) are ImageSize
  // texels a side and ImageSize layers deep; coordinates wrap modulo the
  // size, as a texel fetch's do. A texel is named by its index, and its
  // components depend on the image's name and the index only.
  static constexpr unsigned ImageSize = 64;
  static uint32_t imageTexelIndex(int64_t X, int64_t Y, int64_t Z);
  std::array<uint32_t, 4> imageTexel(const std::string &Image, uint32_t Index,
                                     bool Integer) const;

  // Word of a storage buffer binding at a byte offset.
  uint32_t bufferWord(unsigned Binding, uint32_t Offset) const;

  // Where the storage buffers lie in global memory: the descriptor base a
  // driver hands over for binding B (word 4B of "$UAVDescBases", constant
  // c(448 + B).x) is BufferBaseFirst + B * BufferSpan, word aligned; an
  // address inside the span of one of the BufferBindings bindings is a byte
  // of that buffer.
  static constexpr uint32_t BufferBaseFirst = 0x10000000u;
  static constexpr uint32_t BufferSpan = 0x01000000u;
  static constexpr unsigned BufferBindings = 64;
  static uint32_t bufferBase(unsigned Binding) {
    return BufferBaseFirst + Binding * BufferSpan;
  }
  // The binding and byte offset of a global address; false for an address
  // outside every buffer.
  static bool bufferOfAddress(uint32_t Address, unsigned &Binding,
                              uint32_t &Offset);

  // A read-only storage buffer the link reads as a texture: the buffer
  // binding whose bytes the texture unit shows, as 32-bit texels (R32) or
  // 16-byte ones (RGBA32). Texel X of the unit is the buffer's word X, or
  // its words 4X to 4X + 3; a one-word texel reads (word, 0, 0, One).
  struct BufferTexture {
    unsigned Binding = 0;
    bool Rgba32 = false;
  };
  void setBufferTexture(unsigned Unit, BufferTexture T) {
    BufferTextures[Unit] = T;
  }
  const BufferTexture *bufferTexture(unsigned Unit) const {
    auto It = BufferTextures.find(Unit);
    return It == BufferTextures.end() ? nullptr : &It->second;
  }
  std::array<uint32_t, 4> bufferTexel(const BufferTexture &T, int64_t X,
                                      uint32_t One) const;

  // The vertices of a tessellation patch (the input patch size a driver
  // sets; 3, GL's default).
  static constexpr uint32_t PatchVertices = 3;

  // The compute work group of this set (each component in [0, 3]).
  std::array<uint32_t, 3> workGroupId() const;

  // The view a multiview stage runs for (0 unless set): what the view index
  // input gl_ViewID_OVR (as an attribute or a flat input) and the named
  // constant "$GLViewIDUint32" hold. Every other value is the same for each
  // view.
  void setView(unsigned V) { View = V; }
  unsigned view() const { return View; }
  static bool isViewIndex(const std::string &Name) {
    return Name == "gl_ViewID_OVR" || Name == "$GLViewIDUint32";
  }

private:
  uint64_t key(const std::string &Name, uint64_t A, uint64_t B = 0) const;
  uint32_t word(uint64_t Key, WordKind Kind) const;
  // The integer a harnessIntegerInput component holds.
  uint32_t harnessInteger(const std::string &Name, unsigned Component) const;

  uint64_t Seed;
  unsigned Set;
  std::map<unsigned, std::map<uint32_t, uint32_t>> Constants;
  Bary Centre;
  bool UnitBlind = false;
  std::set<unsigned> CubeUnits;
  std::map<std::pair<std::string, unsigned>, uint32_t> Varyings;
  unsigned View = 0;
  std::map<unsigned, BufferTexture> BufferTextures;
};

uint32_t floatBits(float V);
float bitsFloat(uint32_t B);
// [-2, 2] in steps of 1/64, never 0 (a zero hides a lost value).
float gridFloat(uint64_t Key);

} // namespace vglc_exec

#endif // VGLC_TESTS_EXEC_EXECENVIRONMENT_H
