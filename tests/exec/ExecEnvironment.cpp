//===- ExecEnvironment.cpp - The inputs both sides of a run read ---------===//
#include "ExecEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vglc_exec {

// Derives shader inputs by hashing instead of storing them. A read builds a tagged name such as
// "@attr." plus the variable, key() mixes it with the seed, set number and place, and word(),
// gridFloat() or a modulo turns the 64-bit key into a value. Explicit state overrides the hash:
// layoutUniform fills Constants, setVarying fills Varyings, and the view number answers for the
// view index names. Reads are const, so their order does not matter, but the setters and
// layoutUniform have to run before the reads they should affect. The sampling methods reduce
// coordinates to a texel index and then all go through texel().
uint32_t floatBits(float V) {
  uint32_t B;
  std::memcpy(&B, &V, 4);
  return B;
}

float bitsFloat(uint32_t B) {
  float V;
  std::memcpy(&V, &B, 4);
  return V;
}

// Key % 257 gives 0 to 256, shifted to -128 to 128. Dividing by 64 is exact in a float, so a key
// of 0 gives -2.0 and 256 gives 2.0. Key 128 would give zero and is moved to 1/64.
float gridFloat(uint64_t Key) {
  int V = int(Key % 257) - 128;
  if (V == 0)
    V = 1;
  return float(V) / 64.0f;
}

namespace {

// Each step (adding a constant, xor with a right shift, multiplying by an odd number) is
// invertible modulo 2^64, so distinct inputs keep distinct outputs while neighbouring ones end up
// unrelated. Callers rely on that when they pass K + 1 or K + C.
uint64_t mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ull;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ull;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBull;
  return X ^ (X >> 31);
}

// 64-bit FNV-1a. Reading the characters as unsigned char keeps bytes above 127 from being sign
// extended, which would make the hash depend on the platform's char.
uint64_t hashName(const std::string &S) {
  uint64_t H = 0xCBF29CE484222325ull;
  for (unsigned char C : S)
    H = (H ^ C) * 0x100000001B3ull;
  return H;
}

} // namespace

ExecEnvironment::ExecEnvironment(uint64_t Seed, unsigned Set)
    : Seed(Seed), Set(Set) {
  // A point well inside the triangle, so that the whole quad stays in it.
  uint64_t K = key("@bary", 0);
  // Each coordinate starts between 0.125 and 0.125 + 63/256, about 0.371. bary() adds at most
  // 1/16, so the largest i + j in the quad is about 0.867, still below 1.
  Centre.I = 0.125f + float(K & 63) / 256.0f;
  Centre.J = 0.125f + float((K >> 6) & 63) / 256.0f;
}

// A and B enter at different mixing stages, so (1, 0) and (0, 1) give different keys. The "@" tag
// in the callers' names keeps one variable name from yielding the same values as, say, an
// attribute and a uniform. Changing a tag or the mixing changes the generated inputs.
uint64_t ExecEnvironment::key(const std::string &Name, uint64_t A,
                              uint64_t B) const {
  return mix(mix(mix(Seed ^ hashName(Name)) + Set * 0x632BE59BD9B4E019ull + A) +
             B);
}

uint32_t ExecEnvironment::word(uint64_t Key, WordKind Kind) const {
  switch (Kind) {
  case WordKind::Int:
    return uint32_t(Key % 4);
  case WordKind::Bool:
    return uint32_t(Key & 1);
  case WordKind::Float:
    break;
  }
  return floatBits(gridFloat(Key));
}

bool ExecEnvironment::namedNumber(const std::string &Name, unsigned &N) {
  static const char *const Words[] = {"zero", "one", "two",   "three",
                                      "four", "five", "six",  "seven",
                                      "eight", "nine", "ten"};
  if (Name.compare(0, 2, "u_") != 0)
    return false;
  std::string W = Name.substr(2);
  // The size test leaves a bare "u_Vec" as the word "Vec", which matches no number. N is written
  // only when the function returns true.
  if (W.size() > 3 && W.compare(W.size() - 3, 3, "Vec") == 0)
    W.resize(W.size() - 3);
  for (unsigned I = 0; I < sizeof(Words) / sizeof(Words[0]); ++I)
    if (W == Words[I]) {
      N = I;
      return true;
    }
  if (W == "false" || W == "true") {
    N = W == "true";
    return true;
  }
  return false;
}

bool ExecEnvironment::harnessIntegerInput(const std::string &Name) {
  // The minimum length guarantees one character after "_in"; without it all_of would accept "a_in"
  // over an empty range.
  if (Name.size() < 5 || (Name[0] != 'a' && Name[0] != 'v') ||
      Name.compare(1, 3, "_in") != 0)
    return false;
  return std::all_of(Name.begin() + 4, Name.end(),
                     [](char C) { return C >= '0' && C <= '9'; });
}

uint32_t ExecEnvironment::harnessInteger(const std::string &Name,
                                         unsigned Component) const {
  // a_in1 and the v_in1 it feeds hold the same numbers.
  return 1 + uint32_t(key("@harness." + Name.substr(1), Component) % 2);
}

uint32_t ExecEnvironment::attribute(const std::string &Name, unsigned Component,
                                    WordKind Kind) const {
  if (isViewIndex(Name))
    return Kind == WordKind::Float ? floatBits(float(View)) : View;
  // The number is converted by value, so a float read of 2 yields the bits of 2.0f and not the
  // integer pattern 2.
  if (harnessIntegerInput(Name)) {
    uint32_t N = harnessInteger(Name, Component);
    return Kind == WordKind::Float ? floatBits(float(N)) : N;
  }
  return word(key("@attr." + Name, Component), Kind);
}

Plane ExecEnvironment::plane(const std::string &Name,
                             unsigned Component) const {
  // A value set by setVarying wins over both the harness integers and the random plane. With V = 2
  // the plane is 2 + 0.5 i - 0.25 j.
  auto It = Varyings.find({Name, Component});
  if (It != Varyings.end()) {
    float V = bitsFloat(It->second);
    return Plane{V, V / 4, -V / 8};
  }
  if (harnessIntegerInput(Name))
    return Plane{float(harnessInteger(Name, Component)), 0, 0};
  uint64_t K = key("@plane." + Name, Component);
  Plane P;
  P.C0 = gridFloat(K);
  P.C1 = gridFloat(mix(K + 1));
  P.C2 = gridFloat(mix(K + 2));
  return P;
}

uint32_t ExecEnvironment::flat(const std::string &Name, unsigned Component,
                               WordKind Kind) const {
  // The view index is tested before Varyings, so a value fed under that name does not hide the
  // current view. A fed varying is returned as raw bits whatever Kind says.
  if (isViewIndex(Name))
    return Kind == WordKind::Float ? floatBits(float(View)) : View;
  auto It = Varyings.find({Name, Component});
  if (It != Varyings.end())
    return It->second;
  if (harnessIntegerInput(Name)) {
    uint32_t N = harnessInteger(Name, Component);
    return Kind == WordKind::Float ? floatBits(float(N)) : N;
  }
  return word(key("@flat." + Name, Component), Kind);
}

// Bit 0 of the lane steps i and bit 1 steps j, the same x and y order fragCoord uses.
Bary ExecEnvironment::bary(unsigned Lane) const {
  Bary B = Centre;
  B.I += (Lane & 1) ? 1.0f / 16 : 0.0f;
  B.J += (Lane & 2) ? 1.0f / 16 : 0.0f;
  return B;
}

float ExecEnvironment::fragCoord(unsigned Lane, unsigned Component) const {
  uint64_t K = key("@fragcoord", 0);
  switch (Component) {
  case 0:
    // Doubling the random part starts the quad on an even pixel. If K & 255 is 3, the left lanes
    // sit at 6.5 and the right ones at 7.5. z and w do not depend on the lane.
    return float(2 * (K & 255) + (Lane & 1)) + 0.5f;
  case 1:
    return float(2 * ((K >> 8) & 255) + ((Lane >> 1) & 1)) + 0.5f;
  case 2:
    return float((K >> 16) & 255) / 256.0f;
  default:
    return 1.0f;
  }
}

uint32_t ExecEnvironment::frontFacing() const {
  return uint32_t(key("@facing", 0) & 1);
}

bool ExecEnvironment::isFragmentBuiltin(const std::string &Name) {
  return Name == "gl_FragCoord" || Name == "gl_FrontFacing";
}

void ExecEnvironment::layoutUniform(const std::string &Name, unsigned Slot,
                                    uint32_t Offset,
                                    const std::vector<WordKind> &Kinds,
                                    const std::vector<uint32_t> &At,
                                    const std::vector<uint32_t> &Values) {
  // The view index is written with the view current at this call, so setView has to come first; a
  // later setView does not change words already laid out.
  auto &Buf = Constants[Slot];
  unsigned Number = 0;
  bool Named = namedNumber(Name, Number);
  // The shorter of Kinds and At bounds the loop. Values may be shorter still, and the scalars past
  // its end fall through to the other sources.
  for (size_t K = 0; K < Kinds.size() && K < At.size(); ++K) {
    uint32_t W;
    if (K < Values.size())
      W = Values[K];
    else if (isViewIndex(Name))
      W = Kinds[K] == WordKind::Float ? floatBits(float(View)) : View;
    else if (Named)
      W = Kinds[K] == WordKind::Float ? floatBits(float(Number)) : Number;
    else
      W = word(key("@uniform." + Name, K), Kinds[K]);
    // Words are keyed by byte offset and constantWord rounds its offset down to a multiple of 4,
    // so Offset + At[K] must be word aligned to be found again. A later uniform at the same offset
    // replaces the earlier word.
    Buf[Offset + At[K]] = W;
  }
}

uint32_t ExecEnvironment::constantWord(unsigned Slot, uint32_t Offset) const {
  Offset &= ~3u;
  auto B = Constants.find(Slot);
  if (B != Constants.end()) {
    auto W = B->second.find(Offset);
    if (W != B->second.end())
      return W->second;
  }
  return word(key("@cb", Slot, Offset), WordKind::Float);
}

std::vector<uint8_t> ExecEnvironment::constantBuffer(unsigned Slot,
                                                     uint32_t Size) const {
  std::vector<uint8_t> Bytes(Size);
  // Only whole words are filled: with Size 10, bytes 0 to 7 are written and the last two stay
  // zero.
  for (uint32_t O = 0; O + 4 <= Size; O += 4) {
    uint32_t W = constantWord(Slot, O);
    std::memcpy(&Bytes[O], &W, 4);
  }
  return Bytes;
}

std::array<uint32_t, 4> ExecEnvironment::texel(unsigned Unit, unsigned Level,
                                               int X, int Y, int Layer,
                                               bool Integer) const {
  std::array<uint32_t, 4> T;
  // Level, layer, Y and X each get their own 16-bit field. Going through uint16_t stops a negative
  // coordinate from sign extending into the fields above it.
  uint64_t Place = (uint64_t(Level) << 48) ^ (uint64_t(uint16_t(Layer)) << 32) ^
                   (uint64_t(uint16_t(Y)) << 16) ^ uint64_t(uint16_t(X));
  uint64_t K = key("@tex", UnitBlind ? 0 : Unit, Place);
  for (unsigned C = 0; C < 4; ++C) {
    uint64_t KC = mix(K + C);
    T[C] = Integer ? uint32_t(KC % 16) : floatBits(float(KC % 256) / 255.0f);
  }
  return T;
}

WrapMode ExecEnvironment::wrap(unsigned Unit) const {
  // The modulus has to match the number of WrapMode enumerators. UnitBlind applies here as in
  // texel(), since equal textures with different wraps would still read differently.
  return WrapMode(key("@wrap", UnitBlind ? 0 : Unit) % 3);
}

unsigned ExecEnvironment::levelSize(unsigned Level) {
  Level = std::min(Level, TextureLevels - 1);
  return std::max(1u, TextureSize >> Level);
}

std::array<uint32_t, 4> ExecEnvironment::sizeQuery(unsigned Level) {
  unsigned N = levelSize(Level);
  return {N, N, 1, TextureLayers};
}

namespace {

// The texel index of coordinate U in a level of N texels under W.
int wrapIndex(double U, unsigned N, WrapMode W) {
  double X = std::floor(U * N);
  // NaN and infinity are caught before the casts to int below, which would be undefined for them.
  if (!std::isfinite(X))
    return 0;
  switch (W) {
  case WrapMode::ClampToEdge:
    return X < 0 ? 0 : X >= N ? int(N) - 1 : int(X);
  case WrapMode::MirroredRepeat: {
    // fmod keeps the sign of X, so negatives are lifted into [0, 2N) and the upper half is
    // reflected. With N = 8, X = 9 gives 16 - 1 - 9 = 6, and X = -1 becomes 15 and then 0.
    double M = std::fmod(X, 2.0 * N);
    if (M < 0)
      M += 2.0 * N;
    return M < N ? int(M) : int(2 * N - 1 - M);
  }
  default: {
    double M = std::fmod(X, double(N));
    return int(M < 0 ? M + N : M);
  }
  }
}

} // namespace

std::array<uint32_t, 4> ExecEnvironment::sample(unsigned Unit, double U,
                                                double V, int Layer,
                                                bool Integer) const {
  WrapMode W = wrap(Unit);
  return texel(Unit, 0, wrapIndex(U, TextureSize, W),
               wrapIndex(V, TextureSize, W), Layer, Integer);
}

std::array<uint32_t, 4> ExecEnvironment::fetch(unsigned Unit, unsigned Level,
                                               int64_t X, int64_t Y, int Layer,
                                               bool Integer) const {
  // Clamping before both the size and the key makes a read past the last level return that level's
  // own texels.
  Level = std::min(Level, TextureLevels - 1);
  int64_t N = levelSize(Level);
  // The remainder takes the sign of X, hence the correction below: X = -1 in a level of 4 texels
  // gives 3.
  int64_t XM = X % N, YM = Y % N;
  return texel(Unit, Level, int(XM < 0 ? XM + N : XM),
               int(YM < 0 ? YM + N : YM), Layer, Integer);
}

std::array<uint32_t, 4> ExecEnvironment::sampleCube(unsigned Unit, double X,
                                                    double Y, double Z,
                                                    bool Integer) const {
  // The face of the major axis and its (s, t) in [0, 1].
  double Ax = std::fabs(X), Ay = std::fabs(Y), Az = std::fabs(Z);
  double Sc, Tc, M;
  int Layer;
  // Ties go to X before Y and Y before Z. For (1, 0.5, -0.25) the face is 0 with Sc = 0.25, Tc =
  // -0.5 and M = 1, so s = 0.625 and t = 0.25 name texel (5, 2).
  if (Ax >= Ay && Ax >= Az) {
    Layer = X >= 0 ? 0 : 1;
    Sc = X >= 0 ? -Z : Z;
    Tc = -Y;
    M = Ax;
  } else if (Ay >= Az) {
    Layer = Y >= 0 ? 2 : 3;
    Sc = X;
    Tc = Y >= 0 ? Z : -Z;
    M = Ay;
  } else {
    Layer = Z >= 0 ? 4 : 5;
    Sc = Z >= 0 ? X : -X;
    Tc = -Y;
    M = Az;
  }
  // M is zero only for the zero vector; dividing by 1 instead lands it on texel (4, 4) of layer 0.
  if (M == 0)
    M = 1;
  // A direction on a face's edge gives a coordinate of exactly 1, which floors to 8 and has to
  // come back to 7. The unit's wrap mode plays no part on a cube.
  auto clampTexel = [](double U) {
    int I = int(std::floor(U * TextureSize));
    return I < 0 ? 0 : I >= int(TextureSize) ? int(TextureSize) - 1 : I;
  };
  return texel(Unit, 0, clampTexel((Sc / M + 1) / 2),
               clampTexel((Tc / M + 1) / 2), Layer, Integer);
}

uint32_t ExecEnvironment::imageTexelIndex(int64_t X, int64_t Y, int64_t Z) {
  auto wrap = [](int64_t V) {
    int64_t M = V % int64_t(ImageSize);
    return uint32_t(M < 0 ? M + ImageSize : M);
  };
  // X varies fastest, then Y, then Z: (1, 2, 3) gives (3 * 64 + 2) * 64 + 1 = 12417.
  return (wrap(Z) * ImageSize + wrap(Y)) * ImageSize + wrap(X);
}

std::array<uint32_t, 4> ExecEnvironment::imageTexel(const std::string &Image,
                                                    uint32_t Index,
                                                    bool Integer) const {
  std::array<uint32_t, 4> T;
  uint64_t K = key("@image:" + Image, Index);
  for (unsigned C = 0; C < 4; ++C) {
    uint64_t KC = mix(K + C);
    T[C] = Integer ? uint32_t(KC % 16) : floatBits(float(KC % 256) / 255.0f);
  }
  return T;
}

uint32_t ExecEnvironment::bufferWord(unsigned Binding, uint32_t Offset) const {
  // Dropping the low two bits makes every byte offset inside a word read that same word.
  return word(key("@buffer", Binding, Offset & ~3u), WordKind::Float);
}

bool ExecEnvironment::bufferOfAddress(uint32_t Address, unsigned &Binding,
                                      uint32_t &Offset) {
  // The first test must come before the subtraction, which would wrap for a lower address. Address
  // 0x12000010 yields binding 2 and offset 0x10; on false both outputs stay untouched.
  if (Address < BufferBaseFirst ||
      (Address - BufferBaseFirst) / BufferSpan >= BufferBindings)
    return false;
  Binding = (Address - BufferBaseFirst) / BufferSpan;
  Offset = (Address - BufferBaseFirst) % BufferSpan;
  return true;
}

std::array<uint32_t, 4> ExecEnvironment::bufferTexel(const BufferTexture &T,
                                                     int64_t X,
                                                     uint32_t One) const {
  // The byte offset is computed modulo 2^32. Texel 3 starts at byte 48 when Rgba32 is set and at
  // byte 12 otherwise.
  uint32_t At = uint32_t(X) * (T.Rgba32 ? 16u : 4u);
  if (!T.Rgba32)
    return {bufferWord(T.Binding, At), 0, 0, One};
  return {bufferWord(T.Binding, At), bufferWord(T.Binding, At + 4),
          bufferWord(T.Binding, At + 8), bufferWord(T.Binding, At + 12)};
}

std::array<uint32_t, 3> ExecEnvironment::workGroupId() const {
  uint64_t K = key("@group", 0);
  // Three separate two-bit fields of one key, so the components vary independently.
  return {uint32_t(K & 3), uint32_t((K >> 2) & 3), uint32_t((K >> 4) & 3)};
}

} // namespace vglc_exec
