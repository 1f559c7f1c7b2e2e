//===- Initialize.cpp - Built-in resources and lazy declaration -----------===//
//
// The per-thread resource record with its preambles and limit constants, the
// key table of the built-in function names, the reading of argument shapes
// out of a mangled call name and the dispatch of each key to the declarer of
// its overloads.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/Initialize.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/ArrayRef.h"

#include <algorithm>

// Supplies the built-in limits, version preambles and built-in functions of the language,
// declaring functions when a name asks for them. One resource record per context holds the limits
// and extension support: setBuiltInResources fills it, getVersionPreamble hands out its texts and
// InitializeBuiltInConstants turns its limits into symbols. A mangled call name goes from
// declareBuiltInFunctionFromKeys through the table of its first letter to matchBuiltInKey, which
// reads the argument shape and calls declareBuiltInFunction to choose the declarer. Filling the
// record before asking for preambles matters, because a fresh record holds empty ones.
#define VGLC_INITIALIZE_PATH "gl_parser/MachineIndependent/Initialize"
// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if or
// else.
#define VGLC_INITIALIZE_ASSERT(Cond, Msg)                                      \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_INITIALIZE_PATH, __LINE__);                     \
  } while (false)

//===----------------------------------------------------------------------===//
// Built-in resources
//===----------------------------------------------------------------------===//

const TBuiltInLimitInfo BuiltInLimits[NumBuiltInLimits] = {
    {"gl_MaxVertexAttribs", vglc::LimitMaxVertexAttribs, 8},
    {"gl_MaxVertexUniformVectors", vglc::LimitMaxVertexUniformVectors, 128},
    {"gl_MaxVaryingVectors", vglc::LimitMaxVaryingVectors, 8},
    {"gl_MaxVertexTextureImageUnits", vglc::LimitMaxVertexTextureImageUnits, 0},
    {"gl_MaxCombinedTextureImageUnits", vglc::LimitMaxCombinedTextureImageUnits,
     8},
    // The limit of query 280, not the fragment texture unit limit.
    {"gl_MaxTextureImageUnits", vglc::LimitWord19, 8},
    {"gl_MaxFragmentUniformVectors", vglc::LimitMaxFragmentUniformVectors, 16},
    {"gl_MaxDrawBuffers", vglc::LimitMaxDrawBuffers, 1},
    {"gl_MaxDualSourceDrawBuffersEXT", vglc::LimitMaxDualSourceDrawBuffersEXT,
     1},
};

namespace {

// The record as the slot holds it: the public fields and the Vulkan forms of
// the preambles, which stay valid until the next fill like the preambles.
struct TResourceRecord : TBuiltInResources {
  // The preambles followed by the Vulkan line, made on first request.
  std::string vulkanPreambles[NumPreambles];
  // Tells whether the string of the same index matches the current preamble; it must be cleared
  // whenever the preambles are rebuilt.
  bool vulkanBuilt[NumPreambles] = {};
  // The support rows the preambles were built from: a fill with the same
  // rows keeps them.
  uint8_t preamblesFrom[kExtensionCount] = {};
  // Needed besides preamblesFrom, which starts as all zero and so equals a first fill without
  // support. Without this flag that fill would be taken for a repeat and the preambles would never
  // get their closing newline.
  bool preamblesBuilt = false;
};

// Extension-table rows of each support word.
struct SupportWordRows {
  int8_t first;
  int8_t second; // -1: none
};

// Translates the order of the host's support words into rows of the extension table. The orders
// differ: words 2 and 3 are swapped, and words 5 and 6 each switch two rows, which shifts the
// later words by two.
SupportWordRows rowsOfSupportWord(unsigned Word) {
  if (Word <= 1)
    return {int8_t(Word), -1};
  if (Word == 2)
    return {3, -1};
  if (Word == 3)
    return {2, -1};
  if (Word == 4)
    return {4, -1};
  if (Word == 5)
    return {5, 6};
  if (Word == 6)
    return {7, 8};
  // Words 7 to 21 map to rows 9 to 23.
  if (Word <= 21)
    return {int8_t(Word + 2), -1};
  // Row 24 belongs to word 26, so words 22 to 25 step over it and land on rows 25 to 28.
  if (Word <= 25)
    return {int8_t(Word + 3), -1};
  if (Word == 26)
    return {24, -1};
  // Past the exception the plain shift by two fits again: word 27 gives row 29, the one after word
  // 25's row 28.
  return {int8_t(Word + 2), -1};
}

// Gives the preamble slot for a version number, or -1 for a version without a preamble; callers
// must test for that before indexing.
int preambleIndex(uint32_t Version) {
  switch (Version) {
  case 100:
    return EpvEssl100;
  case 300:
    return EpvEssl300;
  case 310:
    return EpvEssl310;
  case 320:
    return EpvEssl320;
  default:
    return -1;
  }
}

} // namespace

// Looks without creating: null when the thread has no context, or when its slot holds no record
// yet. Use getBuiltInResources where a record is required.
TBuiltInResources *findBuiltInResources() {
  llvm::LLVMContext *Ctx = vgpu::getGlobalContextIfSet();
  if (!Ctx)
    return nullptr;
  return static_cast<TResourceRecord *>(
      vgpu::getOwnedSlot(*Ctx, vgpu::OwnedBuiltInCache));
}

// The slot keeps an untyped pointer, so the cast must name the type that was allocated. Deleting
// as the public base would leave the Vulkan strings undestroyed.
void deleteBuiltInResources(void *Record) {
  delete static_cast<TResourceRecord *>(Record);
}

// Creates the record on first use and registers it in the context's slot together with its
// deleter, so callers must not delete it. The cast back names the derived type because that is the
// pointer that was stored.
TBuiltInResources &getBuiltInResources() {
  llvm::LLVMContext &Ctx = vgpu::getGlobalContext();
  void *R = vgpu::getOwnedSlot(Ctx, vgpu::OwnedBuiltInCache);
  if (!R) {
    R = new TResourceRecord();
    vgpu::setOwnedSlot(Ctx, vgpu::OwnedBuiltInCache, R, deleteBuiltInResources);
  }
  return *static_cast<TResourceRecord *>(R);
}

// Refills the record of the current context. A null Limits selects the minimum values, a null
// SupportWords turns all extensions off. The result is 1 on both paths. Preamble pointers handed
// out earlier stay good if the support rows are unchanged and become invalid otherwise.
int setBuiltInResources(const int32_t *Limits, const uint32_t *SupportWords) {
  auto &R = static_cast<TResourceRecord &>(getBuiltInResources());
  for (unsigned I = 0; I < NumBuiltInLimits; ++I) {
    const TBuiltInLimitInfo &L = BuiltInLimits[I];
    R.limits[I] = Limits ? std::max(Limits[L.limitWord], L.minimum) : L.minimum;
  }

  // Clears first, so that rows without a support word, or a call with null, read as unsupported
  // and nothing survives from the previous fill.
  std::fill(std::begin(R.supported), std::end(R.supported), 0);
  if (SupportWords) {
    for (unsigned W = 0; W < NumExtensionSupportWords; ++W) {
      SupportWordRows Rows = rowsOfSupportWord(W);
      // Reduced to 0 or 1, so the comparison below sees a difference in support and not in which
      // nonzero value the host passed.
      uint8_t On = SupportWords[W] != 0;
      R.supported[Rows.first] = On;
      if (Rows.second >= 0)
        R.supported[Rows.second] = On;
    }
  }

  // The preambles follow from the support rows alone.
  if (R.preamblesBuilt &&
      std::equal(std::begin(R.supported), std::end(R.supported),
                 std::begin(R.preamblesFrom)))
    return 1;
  // Both forms are emptied together; a Vulkan text left behind would announce the old extensions.
  for (unsigned I = 0; I < NumPreambles; ++I) {
    R.preambles[I].clear();
    R.vulkanPreambles[I].clear();
    R.vulkanBuilt[I] = false;
  }
  std::copy(std::begin(R.supported), std::end(R.supported),
            std::begin(R.preamblesFrom));
  R.preamblesBuilt = true;
  // Lines follow the order of the extension table, and each supported row goes into the preamble
  // of every version whose bit is set. Bits of 6, for instance, add the line for versions 300 and
  // 310.
  for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
    if (!R.supported[Row])
      continue;
    std::string Line = "#define ";
    Line += extensionTable[Row].name;
    Line += " 1\n";
    uint32_t Bits = extensionTable[Row].versionBits;
    if (Bits & 1)
      R.preambles[EpvEssl100] += Line;
    if (Bits & 2)
      R.preambles[EpvEssl300] += Line;
    if (Bits & 4)
      R.preambles[EpvEssl310] += Line;
    // The extension-pack rows stay announced where they became core.
    if ((Bits & 8) || (kEssl320CoreExtensions >> Row & 1))
      R.preambles[EpvEssl320] += Line;
  }
  // Each preamble ends with an empty line, and one without extensions is just that newline.
  for (std::string &P : R.preambles)
    P += "\n";
  return 1;
}

// The returned text belongs to the record and may change with the next setBuiltInResources, so a
// caller that needs it longer must copy it.
const char *getVersionPreamble(bool Vulkan, uint32_t Version) {
  int I = preambleIndex(Version);
  // An unknown version gets an empty text, before a record is looked up or created.
  if (I < 0)
    return "";
  auto &R = static_cast<TResourceRecord &>(getBuiltInResources());
  if (!Vulkan)
    return R.preambles[I].c_str();
  // Built once per build of the preambles, so repeated requests see the
  // line once.
  if (!R.vulkanBuilt[I]) {
    // Built in a separate string, so the plain preamble stays free of the Vulkan line and both
    // pointers can be in use together.
    R.vulkanPreambles[I] = R.preambles[I] + "#define VULKAN 100\n";
    R.vulkanBuilt[I] = true;
  }
  return R.vulkanPreambles[I].c_str();
}

//===----------------------------------------------------------------------===//
// The key table
//===----------------------------------------------------------------------===//

namespace {

// The number, not the position in a table, identifies the function to the declarers, so entries
// may be reordered but not renumbered on their own.
struct TBuiltInKey {
  const char *name;
  uint32_t number;
};

// Keys by first letter, in test order.
const TBuiltInKey KeysA[] = {
    {"abs", 0},  {"acos", 1},  {"acosh", 2}, {"all", 3},   {"any", 4},
    {"asin", 5}, {"asinh", 6}, {"atan", 7},  {"atanh", 8}, {"atomic", 9}};
const TBuiltInKey KeysB[] = {{"bitCount", 10},
                             {"bitfieldReverse", 11},
                             {"bitfieldInsert", 12},
                             {"bitfieldExtract", 13}};
const TBuiltInKey KeysC[] = {
    {"ceil", 14}, {"clamp", 15}, {"cos", 16}, {"cosh", 17}, {"cross", 18}};
const TBuiltInKey KeysD[] = {
    {"degrees", 19}, {"determinant", 20}, {"distance", 21}, {"dot", 22}};
const TBuiltInKey KeysE[] = {{"equal", 23}, {"exp", 24}, {"exp2", 25}};
const TBuiltInKey KeysF[] = {{"faceforward", 26},
                             {"findLSB", 27},
                             {"findMSB", 28},
                             {"floatBitsToInt", 29},
                             {"floatBitsToUint", 30},
                             {"floor", 31},
                             {"fma", 32},
                             {"fract", 33},
                             {"frexp", 34}};
const TBuiltInKey KeysG[] = {{"greaterThan", 35}, {"greaterThanEqual", 36}};
// The key imageAtomic stands for all names that begin with it; isPrefixKey gives it that meaning.
const TBuiltInKey KeysI[] = {{"imageSize", 37},    {"imageLoad", 38},
                             {"imageStore", 39},   {"imageAtomic", 40},
                             {"imulExtended", 41}, {"intBitsToFloat", 42},
                             {"inverse", 43},      {"inversesqrt", 44},
                             {"isinf", 45},        {"isnan", 46}};
const TBuiltInKey KeysL[] = {{"length", 47},        {"lessThan", 48},
                             {"lessThanEqual", 49}, {"ldexp", 50},
                             {"log", 51},           {"log2", 52}};
const TBuiltInKey KeysM[] = {{"matrixCompMult", 53},
                             {"max", 54},
                             {"min", 55},
                             {"mix", 56},
                             {"mod", 57},
                             {"modf", 58}};
const TBuiltInKey KeysN[] = {{"normalize", 59}, {"not", 60}, {"notEqual", 61}};
const TBuiltInKey KeysO[] = {{"outerProduct", 62}};
const TBuiltInKey KeysP[] = {{"packHalf2x16", 63}, {"packSnorm2x16", 64},
                             {"packSnorm4x8", 65}, {"packUnorm2x16", 66},
                             {"packUnorm4x8", 67}, {"pow", 68}};
const TBuiltInKey KeysR[] = {{"radians", 69}, {"reflect", 70},
                             {"refract", 71}, {"rgb_2_yuv", 114},
                             {"round", 72},   {"roundEven", 73}};
const TBuiltInKey KeysS[] = {{"sign", 74},       {"sin", 75},  {"sinh", 76},
                             {"smoothstep", 77}, {"sqrt", 78}, {"step", 79},
                             {"subpassLoad", 82}};
// A short key such as texture may stand before textureOffset, because matchBuiltInKey wants a '.'
// right after an ordinary key and so does not take the longer name for the shorter.
const TBuiltInKey KeysT[] = {{"tan", 80},
                             {"tanh", 81},
                             {"textureSize", 84},
                             {"texture", 85},
                             {"textureOffset", 86},
                             {"textureProj", 87},
                             {"textureProjOffset", 88},
                             {"textureLod", 89},
                             {"textureLodOffset", 90},
                             {"textureProjLod", 91},
                             {"textureProjLodOffset", 92},
                             {"texelFetch", 93},
                             {"texelFetchOffset", 94},
                             {"textureGrad", 95},
                             {"textureGradOffset", 96},
                             {"textureGather", 97},
                             {"textureGatherOffset", 98},
                             {"textureGatherOffsets", 99},
                             {"textureProjGrad", 100},
                             {"textureProjGradOffset", 101},
                             {"transpose", 102},
                             {"trunc", 103}};
const TBuiltInKey KeysU[] = {
    {"uintBitsToFloat", 105}, {"uaddCarry", 104},       {"umulExtended", 106},
    {"unpackHalf2x16", 111},  {"unpackSnorm2x16", 107}, {"unpackSnorm4x8", 108},
    {"unpackUnorm2x16", 109}, {"unpackUnorm4x8", 110},  {"usubBorrow", 112}};
const TBuiltInKey KeysY[] = {{"yuv_2_rgb", 113}};

// Returns a view of the static table without copying. A first letter with no built-ins gives an
// empty view, which ends the search without a match.
llvm::ArrayRef<TBuiltInKey> keysOfLetter(char C) {
  switch (C) {
  case 'a':
    return KeysA;
  case 'b':
    return KeysB;
  case 'c':
    return KeysC;
  case 'd':
    return KeysD;
  case 'e':
    return KeysE;
  case 'f':
    return KeysF;
  case 'g':
    return KeysG;
  case 'i':
    return KeysI;
  case 'l':
    return KeysL;
  case 'm':
    return KeysM;
  case 'n':
    return KeysN;
  case 'o':
    return KeysO;
  case 'p':
    return KeysP;
  case 'r':
    return KeysR;
  case 's':
    return KeysS;
  case 't':
    return KeysT;
  case 'u':
    return KeysU;
  case 'y':
    return KeysY;
  default:
    return {};
  }
}

// These numbers repeat entries of the key tables and must change together with them.
constexpr uint32_t KeyAtomic = 9;
constexpr uint32_t KeyImageSize = 37;
constexpr uint32_t KeyImageLoad = 38;
constexpr uint32_t KeyImageStore = 39;
constexpr uint32_t KeyImageAtomic = 40;
constexpr uint32_t KeySubpassLoad = 82;
// The texture keys form one unbroken range, 84 to 101, which declareBuiltInFunction tests as a
// whole; a new texture key outside it would not be dispatched.
constexpr uint32_t KeyFirstTexture = 84;
constexpr uint32_t KeyLastTexture = 101;

bool isPrefixKey(uint32_t Key) {
  return Key == KeyAtomic || Key == KeyImageAtomic;
}

// Letters that name no basic type return the value passed in, so a scan can run over them: in "vf"
// the v changes nothing and the f selects float.
uint32_t kindOfLetter(char C, uint32_t Unchanged) {
  switch (C) {
  case 'f':
    return EbtFloat;
  case 'i':
    return EbtInt;
  case 'b':
    return EbtBool;
  case 'u':
    return EbtUint;
  default:
    return Unchanged;
  }
}

// Sizes run from 1 to 4, so other digits are passed over by both scans.
bool isShapeDigit(char C) { return C >= '1' && C <= '4'; }

} // namespace

// Reads just the first and last argument of a mangled name. For "max.vf3f1" with Start 4, the
// forward scan gives float and size 3 with P = 6; the backward scan finds the 1, gives float and
// size 1 with Q = 7, and since 7 > 6 there are two arguments.
TBuiltInShape scanBuiltInShape(llvm::StringRef Name, size_t Start) {
  TBuiltInShape S;
  size_t Len = Name.size();

  // The first argument: its letters up to the first size digit.
  size_t P = Len;
  for (size_t I = Start; I < Len; ++I) {
    char C = Name[I];
    if (isShapeDigit(C)) {
      // A size of the form NxM is stored as a two-digit decimal: "2x3" gives 2, then 10 * 2 + 3 =
      // 23. The length test keeps the look-ahead inside the name.
      S.size1 = C - '0';
      if (I + 2 < Len && Name[I + 1] == 'x')
        S.size1 = 10 * S.size1 + (Name[I + 2] - '0');
      P = I;
      break;
    }
    S.kind1 = kindOfLetter(C, S.kind1);
  }
  // P still at the end means no size digit was found. The size is set to 0 whatever the struct
  // starts with, and the comparison of Q with P then clears size2 too.
  if (P == Len)
    S.size1 = 0;

  // The last argument, read backwards; positions 0 and 1 are never read.
  bool Stopped = false;
  size_t Q = Len;
  for (size_t I = Len; I-- > 2;) {
    char C = Name[I];
    if (!isShapeDigit(C))
      continue;
    if (Name[I - 1] == 'x') {
      S.size2 = 10 * (Name[I - 2] - '0') + (C - '0');
      I -= 2;
    } else {
      S.size2 = C - '0';
      I -= 1;
    }
    S.kind2 = kindOfLetter(Name[I], S.kind2);
    // Q is the letter before a single digit, or the first digit of an NxM size. With one argument
    // it is therefore P - 1 or P, which is why the test below is "not beyond P". A digit of the
    // function name itself, as in "exp2.", also lies before P and is discarded.
    Q = I;
    Stopped = true;
    break;
  }
  // Both scans met at the same argument: there is only one.
  if (!Stopped || Q <= P)
    S.size2 = 0;
  return S;
}

// With TestOnly it answers whether Name is this key, alone or followed by '.', and declares
// nothing. Otherwise the name must carry arguments, and their shape is passed on for declaration.
// True then means that the key was recognised, even if the dispatch found nothing to declare.
bool matchBuiltInKey(TSlSymbolTable &Table, llvm::StringRef Name,
                     llvm::StringRef Key, uint32_t KeyNumber, bool TestOnly) {
  // A family the table does not offer is treated as an unknown name, for tests and declarations
  // alike.
  if (!Table.isBuiltInFamilyAvailable(KeyNumber))
    return false;

  // Also guards the accesses to Name[Key.size()] further down, which need at least one character
  // after the key.
  bool Longer = Name.size() > Key.size() && Name.starts_with(Key);
  if (TestOnly)
    return Name == Key || (Longer && Name[Key.size()] == '.');

  if (!Longer)
    return false;
  size_t ArgsStart;
  if (isPrefixKey(KeyNumber)) {
    // A prefix key is followed by the rest of the function name, so the arguments start after the
    // first '.', wherever it is: for "imageAtomicAdd." that is behind Add.
    size_t Dot = Name.find('.');
    if (Dot == llvm::StringRef::npos)
      return false;
    ArgsStart = Dot + 1;
  } else {
    if (Name[Key.size()] != '.')
      return false;
    ArgsStart = Key.size() + 1;
  }
  TBuiltInShape S = scanBuiltInShape(Name, ArgsStart);
  declareBuiltInFunction(Table, KeyNumber, S.size1, S.size2, S.kind1, S.kind2);
  return true;
}

bool declareBuiltInFunctionFromKeys(TSlSymbolTable &Table, llvm::StringRef Name,
                                    bool TestOnly) {
  // Must come first, because the table is chosen by Name[0].
  if (Name.empty())
    return false;
  // A declaration is asked for by a name whose arguments follow a '.': a
  // plain identifier matches no key.
  if (!TestOnly && !Name.contains('.'))
    return false;
  for (const TBuiltInKey &K : keysOfLetter(Name[0]))
    if (matchBuiltInKey(Table, Name, K.name, K.number, TestOnly))
      return true;
  return false;
}

// Offers the key to the common declarer first; what that declines is handled here for ESSL 3
// tables alone. A number out of range, or one that no branch takes, returns without declaring
// anything.
void declareBuiltInFunction(TSlSymbolTable &Table, uint32_t KeyNumber,
                            uint32_t Size1, uint32_t Size2, uint32_t Kind1,
                            uint32_t Kind2) {
  if (KeyNumber >= NumBuiltInKeys)
    return;
  TBuiltInShape Shape;
  Shape.size1 = Size1;
  Shape.size2 = Size2;
  Shape.kind1 = Kind1;
  Shape.kind2 = Kind2;
  if (declareCommonBuiltIn(Table, KeyNumber, Shape))
    return;

  if (!Table.isEssl3())
    return;
  if (KeyNumber == KeySubpassLoad) {
    // Requires a Vulkan table and language value 1; otherwise the name remains undeclared.
    if (!Table.isVulkan() || Table.getLanguage() != 1)
      return;
    // Four operators with three component types each. Coord and MS select the operator: neither
    // gives 557, Coord alone 558, MS alone 559 and both 560. All twelve overloads are declared at
    // once, whatever shape the call had.
    struct {
      uint32_t Input, Result;
      int32_t Op;
      bool Coord, MS;
    } const Rows[] = {
        {EbtSampler2D, EbtFloat, 557, false, false},
        {EbtISampler2D, EbtInt, 557, false, false},
        {EbtUSampler2D, EbtUint, 557, false, false},
        {EbtSampler2D, EbtFloat, 558, true, false},
        {EbtISampler2D, EbtInt, 558, true, false},
        {EbtUSampler2D, EbtUint, 558, true, false},
        {EbtSampler2DMS, EbtFloat, 559, false, true},
        {EbtISampler2DMS, EbtInt, 559, false, true},
        {EbtUSampler2DMS, EbtUint, 559, false, true},
        {EbtSampler2DMS, EbtFloat, 560, true, true},
        {EbtISampler2DMS, EbtInt, 560, true, true},
        {EbtUSampler2DMS, EbtUint, 560, true, true},
    };
    for (const auto &R : Rows)
      declareSubpassLoad(R.Input, R.Result, R.Op, R.Coord, R.MS,
                         *Table.getBuiltInLevel());
    return;
  }
  if (KeyNumber == KeyAtomic) {
    // The first argument's kind picks the overload set; kinds other than int and uint have none.
    if (Kind1 == EbtInt || Kind1 == EbtUint)
      declareMemoryAtomics(Table, Kind1);
    return;
  }
  // The image families take no shape: one request declares the whole family.
  switch (KeyNumber) {
  case KeyImageSize:
    declareImageSize(Table);
    return;
  case KeyImageLoad:
    declareImageLoad(Table);
    return;
  case KeyImageStore:
    declareImageStore(Table);
    return;
  case KeyImageAtomic:
    declareImageAtomics(Table);
    return;
  default:
    break;
  }
  if (KeyNumber >= KeyFirstTexture && KeyNumber <= KeyLastTexture)
    declareTextureFamily(Table, KeyNumber);
}

//===----------------------------------------------------------------------===//
// Limit constants
//===----------------------------------------------------------------------===//

// A one-element int constant value from the current pool; null when the
// pool has no storage.
static ConstantUnion *makeIntConstant(int32_t Value) {
  void *P = GetGlobalPoolAllocator().allocate(sizeof(ConstantUnion));
  // The null test must come before the placement new, which would otherwise construct the value at
  // a null address.
  return P ? new (P) ConstantUnion(ConstantUnion::fromInt(Value)) : nullptr;
}

// Publishes each limit as a constant int variable in the table's innermost level, so the level
// meant to hold the built-ins must be current when this is called.
void InitializeBuiltInConstants(TSlSymbolTable &Table, uint32_t Precision) {
  TBuiltInResources &R = getBuiltInResources();
  // Applies the minimum again because the record may have been created just now, without
  // setBuiltInResources ever filling it. The raised values are written back to the shared record.
  for (unsigned I = 0; I < NumBuiltInLimits; ++I)
    R.limits[I] = std::max(R.limits[I], BuiltInLimits[I].minimum);

  for (unsigned I = 0; I < NumBuiltInLimits; ++I) {
    TSlType T(EbtInt, EvqConst, 1);
    T.setPrecision(Precision);
    T.setSecondPrecision(Precision);
    ConstantUnion *Value = makeIntConstant(R.limits[I]);
    VGLC_INITIALIZE_ASSERT(Value, "no pool memory for a limit constant");
    auto *V = new TSlVariable(BuiltInLimits[I].name, T);
    // The value and the unique id are attached before the insertion, so a lookup never meets a
    // limit without its constant.
    V->setConstPointer(Value);
    V->setUniqueId(Table.nextUniqueId());
    Table.getInnermostLevel()->insert(V);
  }
}
