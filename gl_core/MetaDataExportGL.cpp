//===- MetaDataExportGL.cpp - GLSL symbol data and IR-shader records -----===//
//
// The symbol-data builder (one record per kept symbol, words as the driver
// reads them), its deep copy, the data-type codes of the records and the
// three IR-shader exports.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/MetaDataExportGL.h"

#include "gl_core/Context.h"
#include "gl_core/MetaDataFree.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cstring>

using namespace vglc;

namespace {

// Qualifier bits of record word 6.
constexpr uint32_t QualArray = 1u << 13;
// When this bit is clear on an input, fillRecord writes component 0 whatever the symbol holds.
constexpr uint32_t QualUsed = 1u << 14;
constexpr uint32_t QualBlockMember = 1u << 22;
// Exempts a symbol from the tests in buildGLSLSymbolData that drop symbols without a binding or
// location.
constexpr uint32_t QualKept = 1u << 24;
constexpr uint32_t QualStructMember = 1u << 26;
constexpr uint32_t QualFramebufferFetch = 1u << 27;
// Link-word bit 6: the array length comes from the used elements.
constexpr uint32_t LinkLengthFromUse = 1u << 6;

// Code 104 lies between the two ranges and is not counted. Image codes (162 to 192 in
// imageDataType) are outside them as well.
bool isSamplerOrTextureCode(uint32_t Code) {
  return (Code >= 58 && Code <= 103) || (Code >= 105 && Code <= 152);
}

// Codes that SymbolType::getSizeInBytes has a size for.
bool hasByteSize(uint32_t Code) {
  // fillRecord asks this before it calls getSizeInBytes and writes size 0 for the remaining codes.
  return Code <= 12 || (Code >= StcMat2 && Code <= StcMat4) ||
         Code == StcStruct || Code == StcUniformBlock ||
         Code == StcBufferBlock;
}

bool isBufferKind(uint32_t Kind) {
  return Kind == CategoryBufferBlock || Kind == CategoryBufferSubElement ||
         Kind == CategoryBufferBlockArray;
}

uint32_t precisionCode(uint32_t Code) {
  // Codes 1, 2 and 3 become 0, 1 and 2; anything else, 0 included, becomes 3.
  return Code >= 1 && Code <= 3 ? Code - 1 : 3;
}

// Keeps the low 16 bits and spreads their sign, so a slot of -1 is stored as 0xFFFFFFFF and not as
// 0xFFFF.
uint32_t signExtend16(int32_t V) { return uint32_t(int32_t(int16_t(V))); }

// The type code picks the row and the basic type the column: code 2 with basic type 2 gives 16,
// and with basic type 4 gives 19.
uint32_t numericDataType(const Symbol &S) {
  uint32_t Code = S.type.typeCode;
  uint32_t Basic = S.getBasicType();
  auto ByBasic = [&](uint32_t Int, uint32_t Bool, uint32_t Uint,
                     uint32_t Other) {
    switch (Basic) {
    case 2:
      return Int;
    case 3:
      return Bool;
    case 4:
      return Uint;
    default:
      return Other;
    }
  };
  switch (Code) {
  case 0:
    // The 64-bit scalar is tested first because ByBasic would give it the fallback value 0.
    return Basic == BasicType64BitScalar ? 96u : ByBasic(1, 2, 7, 0);
  case 1:
  case 7:
  case 10:
    return ByBasic(15, 12, 18, 9);
  case 2:
  case 8:
  case 11:
    return ByBasic(16, 13, 19, 10);
  case 3:
  case 9:
  case 12:
    return ByBasic(17, 14, 20, 11);
  case StcStruct:
    return 95;
  default:
    // Matrix codes are mapped by their distance from StcMat2, so the results follow the order of
    // the Stc constants. The basic type plays no part.
    if (Code >= StcMat2 && Code <= StcMat4)
      return 21 + (Code - StcMat2);
    return 142;
  }
}

uint32_t imageDataType(uint32_t Code) {
  static const uint8_t Map[31] = {75, 76, 79, 93, 93, 93, 77, 78, 80, 93, 93,
                                  81, 82, 85, 93, 93, 93, 83, 84, 86, 93, 93,
                                  87, 88, 91, 93, 93, 93, 89, 90, 92};
  // The range test keeps the index between 0 and 30, the bounds of the table; codes outside it
  // share the fallback 93.
  if (Code >= 162 && Code <= 192)
    return Map[Code - 162];
  return 93;
}

uint32_t samplerDataType(uint32_t Code) {
  struct Range {
    uint16_t First, Last, To;
  };
  static const Range Ranges[] = {
      {58, 58, 30},    {65, 74, 31},    {75, 80, 45},    {81, 84, 53},
      {85, 88, 59},    {89, 93, 65},    {94, 94, 51},    {95, 95, 57},
      {96, 96, 63},    {97, 97, 52},    {98, 98, 58},    {99, 99, 64},
      {100, 103, 70},  {105, 105, 141}, {106, 110, 97},  {112, 117, 102},
      {118, 123, 112}, {124, 127, 120}, {128, 131, 126}, {132, 136, 132},
      {137, 137, 118}, {138, 138, 124}, {139, 139, 130}, {140, 140, 119},
      {141, 141, 125}, {142, 142, 131}, {143, 146, 137},
  };
  // A code keeps its distance from the start of its range: 67 falls in 65 to 74, which starts at
  // 31, and gives 33. Codes in no range are tried as image codes, so a sampler lookup can also end
  // in 93.
  for (const Range &R : Ranges)
    if (Code >= R.First && Code <= R.Last)
      return R.To + (Code - R.First);
  return imageDataType(Code);
}

// Client blocks of the builder and the copy. A refused block leaves its
// word null and fails the whole build: symbol data with a hole is no
// success.
class Allocator {
public:
  explicit Allocator(Context &Ctx) : Ctx(Ctx) {}
  void *block(uint32_t Kind, uint64_t Size) {
    // A zero size returns null without counting as a refusal. A size above 32 bits is refused here
    // because the cast below would silently ask for a smaller block.
    if (Size == 0 || Size > UINT32_MAX) {
      Refused |= Size != 0;
      return nullptr;
    }
    void *P = clientAllocate(Ctx, Kind, uint32_t(Size), 1);
    Refused |= !P;
    return P;
  }
  bool refused() const { return Refused; }
  char *string(const char *Text, size_t Length) {
    // The extra byte means that even an empty text asks for a block, so a null result means a
    // refusal and not an empty name.
    auto *P = static_cast<char *>(block(SymbolStringKind, Length + 1));
    if (P && Length)
      std::memcpy(P, Text, Length);
    return P;
  }
  char *string(const std::string &S) { return string(S.data(), S.size()); }

private:
  Context &Ctx;
  bool Refused = false;
};

// Writes all of a record except the parent and second links of its block member. Those need the
// records of other kinds and are set by buildGLSLSymbolData afterwards. Failed allocations are not
// reported here; they stay noted in A, which the caller must ask.
void fillRecord(VGLC_GLSL_SYMBOL &R, const Symbol &S, uint32_t Kind,
                Allocator &A) {
  const SymbolType &T = S.type;
  const Symbol::ExportInfo &X = S.exportInfo;
  const uint32_t Code = T.typeCode;
  const bool Opaque = isSamplerOrTextureCode(Code);
  const bool IsArray = S.flags & QualArray;
  // This goes by the list the symbol is in, while Opaque goes by its type code. The two can
  // differ: a symbol in the image list with an image code is OpaqueKind but not Opaque.
  const bool OpaqueKind = Kind == CategorySampler || Kind == CategoryImage ||
                          Kind == CategoryAtomicCounter;

  R.name = A.string(S.name);
  if ((S.flags & QualBlockMember) && !S.name2.empty())
    R.ioBlockName = A.string(S.name2);
  if (!S.name3.empty())
    R.structName = A.string(S.name3);
  // An index of -1 stands for none and adds no description block.
  if (S.constantIndex != -1) {
    auto *D = static_cast<VGLC_GLSL_SYMBOL_DESCRIPTION *>(
        A.block(SymbolAuxRecordKind, sizeof(VGLC_GLSL_SYMBOL_DESCRIPTION)));
    if (D)
      D->code = uint32_t(S.constantIndex);
    R.description = D;
  }

  R.flags = S.flags;
  R.linkWord = S.word1;

  uint32_t ArraySize = 0;
  // Later sources replace earlier ones: the declared length, then the highest used index plus one,
  // then the first of the second dimensions. An array declared with 8 elements whose highest used
  // index is 2 gets arraySize 3, while declaredLength stays 8.
  if (IsArray) {
    ArraySize = T.arraySize;
    if (S.word1 & LinkLengthFromUse)
      ArraySize = uint32_t(S.getMaxUsedIndex() + 1);
    if (OpaqueKind && X.secondDims && X.secondDims->size() >= 2)
      ArraySize = (*X.secondDims)[0];
  }
  R.arraySize = ArraySize;
  R.declaredLength = IsArray ? T.arraySize : 0;

  uint32_t Dims = 0;
  if (T.arraySizes) {
    // The count travels in the low byte of typeWord, hence the limit of 255. copyGLSLSymbolData
    // reads it back from there to learn how long the list is.
    Dims = uint32_t(std::min<size_t>(T.arraySizes->size(), 255));
    VGPU_ASSERT(!OpaqueKind || Dims < 2,
                "opaque symbol with a dimension list of two or more entries");
    // An empty dimension list still gets one word, because a zero-sized request would return null.
    auto *List = static_cast<uint32_t *>(
        A.block(SymbolAuxRecordKind, 4 * uint64_t(Dims ? Dims : 1)));
    if (List) {
      for (uint32_t I = 0; I < Dims; ++I)
        List[I] = (*T.arraySizes)[I];
      // Keeps a one-dimensional list in step with the length computed from use; longer lists keep
      // their declared entries.
      if (Dims == 1 && (S.word1 & LinkLengthFromUse))
        List[0] = ArraySize;
    }
    R.arraySizes = List;
  }

  R.auxiliary = uint32_t(S.word4);
  R.binding = S.explicitBinding;
  R.location = S.kindAndLocation;
  R.elementCount = S.countWord;
  // The low half tells whether this is an array with an explicit binding, the high half holds the
  // block index of a block member. A bound array in block 3 gives 0x00030001.
  R.bindingStride = (IsArray && S.explicitBinding != -1 ? 1u : 0u) |
                    ((S.flags & QualBlockMember)
                         ? uint32_t(uint16_t(X.ioBlockIndex)) << 16
                         : 0u);
  bool StructIndex = (S.flags & QualStructMember) ||
                     ((S.word1 & LinkLengthFromUse) && S.parentBlock);
  // The cast to 16 bits stops a negative structure index from spilling its sign bits into the
  // blending mask above it.
  R.structIndex = (StructIndex ? uint32_t(uint16_t(X.structIndex)) : 0u) |
                  uint32_t(X.blendingMask) << 16;
  // One byte per slot. The values are widened but not masked, so a slot wider than a byte would
  // run into its neighbour.
  R.slots = uint32_t(X.samplerSlot) | uint32_t(X.textureSlot) << 8 |
            (Opaque ? uint32_t(X.gatherTextureSlot) << 16 : 0u) |
            uint32_t(X.uavSlot) << 24;

  // An opaque type code overrides the kind, so a sampler or texture symbol gets its sampler data
  // type whichever list it is in.
  uint32_t DataType = getGLDataType(Opaque ? CategorySampler : Kind, &S);
  uint32_t Layout = X.layoutCode <= 6 ? X.layoutCode : 7;
  uint32_t Unsized =
      isBufferKind(Kind) && Kind != CategoryBufferSubElement
          ? uint32_t(uint8_t(X.unsizedArrayIndex))
          : 0u;
  // From the low byte up: dimension count, data type, layout, unsized-array index. One dimension
  // with data type 9 and layout 0 gives 0x00000901.
  R.typeWord = Dims | DataType << 8 | Layout << 16 | Unsized << 24;

  uint32_t Component = S.componentWord & 0xF;
  if (Kind == CategoryInput && !(S.flags & QualUsed))
    Component = 0;
  uint32_t Majorness = T.getMatrixLayout() == MatrixRowMajor ? 2 : 1;
  // 0xF is written as set 0, so the record does not distinguish it from an explicit set 0.
  uint32_t Set = X.bindingSet == 0xF ? 0 : X.bindingSet & 0xF;
  // Component 2, column-major, precision codes 3 and 0, set 1 and index 0 pack to 0x13212. The
  // masks keep the set and the index within their four bits.
  R.layoutWord = Component | Majorness << 4 |
                 precisionCode(T.getPrecision()) << 8 |
                 precisionCode(T.getSecondPrecision()) << 12 | Set << 16 |
                 uint32_t(uint8_t(X.index) & 0xF) << 20;

  // The meaning of kindWord depends on the kind, so a reader must know which list the record came
  // from.
  switch (Kind) {
  case CategoryUniformBlock:
    // recordAgrees in the link checks compares this word with constant-buffer numbers 0 to 31; a
    // slot of -1 is sign-extended and matches none of them.
    R.kindWord = signExtend16(X.uboSlot);
    break;
  case CategorySampler:
    R.kindWord = X.yuvMatrixIndex;
    break;
  case CategoryNamedConstant:
    R.kindWord = X.namedConstantWord;
    break;
  case CategoryImage:
    R.kindWord = X.imageFormat > 13 ? 14 : X.imageFormat;
    break;
  case CategoryAtomicCounter:
    R.kindWord = signExtend16(X.atomicOffset);
    break;
  case CategoryBufferBlock:
  case CategoryBufferBlockArray:
    R.kindWord = X.unsizedArrayOffset;
    break;
  default:
    R.kindWord = 0;
    break;
  }
  if (Kind == CategoryInput || Kind == CategoryOutput)
    R.kindWord2 = 0xFFFF;
  // The order matters: the fetch mask replaces the 0xFFFF just given to inputs and outputs, and
  // the stride of a buffer block in turn replaces both.
  if (S.flags & QualFramebufferFetch)
    R.kindWord2 = X.fetchMask;
  if (Kind == CategoryBufferBlock || Kind == CategoryBufferBlockArray)
    R.kindWord2 = X.unsizedArrayStride;

  // Only symbols with a parent block get this record, and its presence is what makes
  // buildGLSLSymbolData queue the symbol for linking.
  if (S.parentBlock) {
    auto *M = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(
        A.block(SymbolAuxRecordKind, sizeof(VGLC_GLSL_BLOCK_MEMBER)));
    if (M) {
      M->secondValue = X.second ? X.secondValue : -1;
      M->offset = uint32_t(S.blockOffset);
      // Opaque types and codes without a byte size report 0 instead of being passed to
      // getSizeInBytes.
      M->size = !Opaque && hasByteSize(Code) ? T.getSizeInBytes() : 0;
      M->stride[0] = M->stride[1] = T.getMatrixStride();
      uint32_t LayoutKind = T.getBlockLayout();
      M->layoutKind = LayoutKind > 4 ? 5 : LayoutKind;
    }
    R.blockMember = M;
  }
}

// Index of a record inside Data's array of Kind, or -1.
int64_t indexIn(const VGLC_GLSL_SYMBOLDATA &Data, uint32_t Kind,
                const VGLC_GLSL_SYMBOL *P) {
  const VGLC_GLSL_SYMBOL *Base = Data.symbols[Kind];
  if (!Base || !P)
    return -1;
  // P may point into some other array, so the addresses are compared as integers. Only active
  // records count, and an address that is not at the start of a record is rejected.
  auto Addr = reinterpret_cast<uintptr_t>(P);
  auto Lo = reinterpret_cast<uintptr_t>(Base);
  uintptr_t Hi = Lo + uintptr_t(Data.active[Kind]) * sizeof(VGLC_GLSL_SYMBOL);
  if (Addr < Lo || Addr >= Hi || (Addr - Lo) % sizeof(VGLC_GLSL_SYMBOL))
    return -1;
  return int64_t((Addr - Lo) / sizeof(VGLC_GLSL_SYMBOL));
}

} // namespace

// The lists are borrowed from the manager and must not outlive it. A null manager yields null
// lists, which buildGLSLSymbolData treats as empty.
GLSLSymbolLists vglc::getSymbolLists(SymbolManager *Manager) {
  GLSLSymbolLists Lists{};
  if (Manager)
    for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      Lists[K] = &Manager->getSymbolList(K);
  return Lists;
}

uint32_t vglc::getGLDataType(uint32_t Kind, const Symbol *Sym) {
  // 142 is also what numericDataType answers for a type code it has no entry for, so callers
  // cannot tell the cases apart.
  if (Kind > 18 || !Sym)
    return 142;
  switch (Kind) {
  case CategoryUniformBlock:
  case CategoryUniformBlockArray:
    return 74;
  case CategoryAtomicCounter:
    return 93;
  case CategoryBufferBlock:
  case CategoryBufferBlockArray:
    return 94;
  case CategorySampler:
    return samplerDataType(Sym->type.typeCode);
  case CategoryImage:
    return imageDataType(Sym->type.typeCode);
  default:
    return numericDataType(*Sym);
  }
}

// Works in two passes: the first creates the records of each kind, the second links block members
// across kinds. On failure Out keeps what was built so far, and the caller has to release it, as
// publish does through discard.
bool vglc::buildGLSLSymbolData(MetaDataExportGL &Exporter,
                               VGLC_GLSL_SYMBOLDATA *Out,
                               const GLSLSymbolLists *Lists,
                               uint8_t KindFilter) {
  VGPU_ASSERT(Out && Lists, "symbol-data build without symbol lists");
  Context &Ctx = *Exporter.getContext();
  Allocator A(Ctx);
  *Out = VGLC_GLSL_SYMBOLDATA{};
  auto Size = [&](uint32_t K) -> uint32_t {
    return (*Lists)[K] ? uint32_t((*Lists)[K]->size()) : 0u;
  };
  // Symbol to record, per kind, for the block-member links.
  llvm::DenseMap<const Symbol *, VGLC_GLSL_SYMBOL *> RecordOf[
      VGLC_NUM_SYMBOL_KINDS];
  // The kind is kept because it decides whether the parent is looked up among the buffer blocks or
  // the uniform blocks.
  struct Member {
    const Symbol *S;
    VGLC_GLSL_SYMBOL *R;
    uint32_t Kind;
  };
  std::vector<Member> Members;
  bool Ok = true;

  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    // Any nonzero filter leaves just the four input and output kinds. The skipped kinds keep zero
    // counts and null arrays.
    if (KindFilter && K != CategoryInput && K != CategoryOutput &&
        K != CategoryBuiltInInput && K != CategoryBuiltInOutput)
      continue;
    uint32_t L = Size(K);
    // Records beyond the list's length count in allocated but not in active. Ten named constants
    // get 67 records, and eighty get 80. A uniform block list gains its extra record only when
    // there are no named constants.
    uint32_t Allocated = L;
    if (K == CategoryNamedConstant)
      // Never fewer than 67 records, and never fewer than the list holds.
      Allocated = std::max(L, NamedConstantRecordRoom);
    else if (K == CategoryUniformBlock && Size(CategoryNamedConstant) == 0)
      Allocated = L + 1;
    else if (K == CategoryBuiltInOutput)
      Allocated = L + 1;
    else if (K == CategoryOutput && Ctx.getFamily() < 2)
      Allocated = L + 1;
    if (Allocated == 0)
      continue;
    auto *Array = static_cast<VGLC_GLSL_SYMBOL *>(
        A.block(SymbolArrayKind, uint64_t(Allocated) * sizeof(VGLC_GLSL_SYMBOL)));
    // One refused array does not stop the build; the remaining kinds are still written and the
    // function returns false at the end.
    if (!Array) {
      Ok = false;
      continue;
    }
    Out->allocated[K] = Allocated;
    Out->symbols[K] = Array;
    uint32_t Active = 0;
    for (uint32_t I = 0; I < L; ++I) {
      Symbol *S = (*(*Lists)[K])[I];
      if (!S)
        continue;
      // Without the kept bit, a uniform block needs an explicit binding, a uniform sub-element
      // likewise, and a uniform a location other than 0xFFFF. Symbols of other kinds are not
      // dropped here.
      if (!(S->flags & QualKept)) {
        if (K == CategoryUniformBlock && S->explicitBinding == -1)
          continue;
        if (K == CategoryUniformSubElement && !S->hasExplicitBinding())
          continue;
        if (K == CategoryUniform && S->getLocation() == 0xFFFF)
          continue;
      }
      // Counts kept records, not list positions: if the first symbol is dropped, the second gets
      // index 0. A dropped symbol's recordIndex is left as it was.
      S->exportInfo.recordIndex = int32_t(Active);
      VGLC_GLSL_SYMBOL &R = Array[Active++];
      fillRecord(R, *S, K, A);
      // The array has its full size from the start and does not move, so these record addresses
      // stay valid for the linking pass.
      RecordOf[K][S] = &R;
      if (R.blockMember)
        Members.push_back({S, &R, K});
    }
    Out->active[K] = Active;
  }

  // Links to records of other kinds, once every kind has its records.
  for (const Member &E : Members) {
    auto *M = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(E.R->blockMember);
    const Symbol *S = E.S;
    uint32_t Blocks =
        isBufferKind(E.Kind) ? CategoryBufferBlock : CategoryUniformBlock;
    auto Find = [&](uint32_t K, const Symbol *P) -> VGLC_GLSL_SYMBOL * {
      auto It = RecordOf[K].find(P);
      // A null, dropped or filtered-out symbol has no entry, and the link becomes null.
      return It == RecordOf[K].end() ? nullptr : It->second;
    };
    M->parent = Find(Blocks, S->parentBlock);
    M->second = Find(CategoryUniform, S->exportInfo.second);
  }
  // Ok covers the record arrays; refused() also covers the names and side records allocated inside
  // fillRecord.
  return Ok && !A.refused();
}

// Copies the kinds whose bit is set in KindMask and leaves To's entries for the others untouched.
// As with the build, a failed copy leaves a partial result for the caller to release.
bool vglc::copyGLSLSymbolData(Context &Ctx, VGLC_GLSL_SYMBOLDATA *To,
                              const VGLC_GLSL_SYMBOLDATA *From,
                              uint32_t KindMask) {
  VGPU_ASSERT(To && From, "symbol-data copy without its records");
  Allocator A(Ctx);
  bool Ok = true;
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    if (!(KindMask & (1u << K)))
      continue;
    To->allocated[K] = From->allocated[K];
    // A source that claims more active records than it allocated is cut down, so the loop below
    // stays inside the new array.
    To->active[K] = std::min(From->active[K], From->allocated[K]);
    To->symbols[K] = nullptr;
    if (!From->allocated[K])
      continue;
    auto *Array = static_cast<VGLC_GLSL_SYMBOL *>(A.block(
        SymbolArrayKind, uint64_t(From->allocated[K]) * sizeof(VGLC_GLSL_SYMBOL)));
    if (!Array) {
      To->allocated[K] = To->active[K] = 0;
      Ok = false;
      continue;
    }
    To->symbols[K] = Array;
    // Counts without an array in the source still give To its own block, but with no active
    // records.
    if (!From->symbols[K]) {
      To->active[K] = 0;
      continue;
    }
    for (uint32_t I = 0; I < To->active[K]; ++I) {
      const VGLC_GLSL_SYMBOL &S = From->symbols[K][I];
      VGLC_GLSL_SYMBOL &R = Array[I];
      // The assignment also copies From's pointers. Each of them must then be replaced by a new
      // block or null, or both sets of symbol data would release the same memory.
      R = S;
      R.name = S.name ? A.string(S.name, std::strlen(S.name)) : nullptr;
      R.ioBlockName = S.ioBlockName
                          ? A.string(S.ioBlockName, std::strlen(S.ioBlockName))
                          : nullptr;
      R.structName = S.structName
                         ? A.string(S.structName, std::strlen(S.structName))
                         : nullptr;
      if (S.blockMember) {
        auto *M = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(
            A.block(SymbolAuxRecordKind, sizeof(VGLC_GLSL_BLOCK_MEMBER)));
        if (M)
          *M = *static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(S.blockMember);
        else
          Ok = false;
        R.blockMember = M;
      }
      if (S.description) {
        auto *D = static_cast<VGLC_GLSL_SYMBOL_DESCRIPTION *>(A.block(
            SymbolAuxRecordKind, sizeof(VGLC_GLSL_SYMBOL_DESCRIPTION)));
        if (D)
          *D = *static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(
              S.description);
        else
          Ok = false;
        R.description = D;
      }
      if (S.arraySizes) {
        // The length comes from the low byte of typeWord, where fillRecord stored it. A count of 0
        // still allocates one word, so the list stays non-null as in the source.
        uint32_t Count = S.typeWord & 0xFF;
        auto *List = static_cast<uint32_t *>(
            A.block(SymbolAuxRecordKind, 4 * uint64_t(Count ? Count : 1)));
        if (List && Count)
          std::memcpy(List, S.arraySizes, 4 * size_t(Count));
        if (!List)
          Ok = false;
        R.arraySizes = List;
      }
    }
  }

  // Block-member links move into To's arrays; a link whose record is not
  // there (its kind not copied, or out of range) becomes null rather than
  // pointing into From.
  auto Rebase = [&](uint32_t Kind,
                    const VGLC_GLSL_SYMBOL *Old) -> VGLC_GLSL_SYMBOL * {
    // The old link is turned into an index in From and applied to To: a link to record 4 of From's
    // uniforms becomes record 4 of To's.
    int64_t I = indexIn(*From, Kind, Old);
    if (I < 0 || !To->symbols[Kind] || uint64_t(I) >= To->active[Kind])
      return nullptr;
    return To->symbols[Kind] + I;
  };
  // This has to be a separate pass, because a parent's kind may be copied later than the member
  // that refers to it.
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    if (!(KindMask & (1u << K)) || !To->symbols[K])
      continue;
    uint32_t Blocks = isBufferKind(K) ? CategoryBufferBlock : CategoryUniformBlock;
    for (uint32_t I = 0; I < To->active[K]; ++I) {
      auto *M = static_cast<VGLC_GLSL_BLOCK_MEMBER *>(
          To->symbols[K][I].blockMember);
      if (!M)
        continue;
      M->parent = Rebase(Blocks, M->parent);
      M->second = Rebase(CategoryUniform, M->second);
    }
  }
  return Ok && !A.refused();
}

void vglc::releaseGLSLSymbolLists(const Context &Ctx, VGLC_GLSL_SYMBOLDATA &Data,
                                  uint32_t KindMask) {
  VGLC_FREE_FN Free = Ctx.getFreeCallback();
  // Without a free callback Data is left as it is, counts and pointers included.
  if (!Free)
    return;
  auto Release = [&](void *P) {
    if (P)
      Free(Ctx.getClientHandle(), P);
  };
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    if (!(KindMask & (1u << K)))
      continue;
    if (VGLC_GLSL_SYMBOL *Array = Data.symbols[K]) {
      // Walks the allocated records and not just the active ones, so the pointer fields of spare
      // records must be null or releasable too.
      for (uint32_t I = 0; I < Data.allocated[K]; ++I) {
        VGLC_GLSL_SYMBOL &S = Array[I];
        for (void *P : {static_cast<void *>(S.name),
                        static_cast<void *>(S.ioBlockName),
                        static_cast<void *>(S.structName), S.blockMember,
                        S.description, static_cast<void *>(S.arraySizes)})
          Release(P);
      }
      // The array goes last because the pointers released above are read from it.
      Release(Array);
    }
    // Clearing the counts and the pointer makes a second release of the same kind find nothing.
    Data.allocated[K] = Data.active[K] = 0;
    Data.symbols[K] = nullptr;
  }
}

void vglc::releaseGLSLSymbolData(Context &Ctx, VGLC_GLSL_SYMBOLDATA &Data) {
  releaseGLSLSymbolLists(Ctx, Data, 0xFFFFFFFFu);
  Data = VGLC_GLSL_SYMBOLDATA{};
}

//===----------------------------------------------------------------------===//
// IR-shader exports
//===----------------------------------------------------------------------===//

namespace {

// Releases everything a partly built record may own. Blocks that were not reached are null and
// skipped, so it can be called after a failure at any step.
void discard(Context &Ctx, VGLC_METADATA_IRSHADER &Built) {
  releaseGLSLSymbolData(Ctx, Built.symbols);
  VGLC_FREE_FN Free = Ctx.getFreeCallback();
  if (Free) {
    if (Built.binary)
      Free(Ctx.getClientHandle(), Built.binary);
    if (Built.entryPoint)
      Free(Ctx.getClientHandle(), Built.entryPoint);
  }
  Built = VGLC_METADATA_IRSHADER{};
}

// The record goes to the client only once everything it holds is written
// (Written); otherwise, or when the record cannot be allocated, what Built
// holds goes back.
VGLC_METADATA_IRSHADER *publish(Context &Ctx, VGLC_METADATA_IRSHADER &Built,
                                bool Written) {
  auto *Record = Written ? static_cast<VGLC_METADATA_IRSHADER *>(
                               allocateResultRecord(
                                   Ctx, sizeof(VGLC_METADATA_IRSHADER)))
                         : nullptr;
  // The assignment hands the pointers in Built over to the client's record, so Built must not be
  // released after it.
  if (Record)
    *Record = Built;
  else
    discard(Ctx, Built);
  return Record;
}

} // namespace

VGLC_METADATA_IRSHADER *
MetaDataExportGL::exportIRShader(uint32_t Stage, uint32_t ShaderVersion,
                                 llvm::Module **Module,
                                 const GLSLSymbolLists *Lists) {
  VGLC_METADATA_IRSHADER Built{};
  Built.stage = Stage;
  Built.shaderVersion = ShaderVersion;
  // Stands in for a missing Lists, since buildGLSLSymbolData requires one; its null entries
  // produce an export without symbols.
  GLSLSymbolLists None{};
  // The binary is written only after the symbol data succeeded. If either step fails, publish
  // releases both and returns null.
  bool Written =
      buildGLSLSymbolData(*this, &Built.symbols, Lists ? Lists : &None, 0) &&
      writeIRShaderBinary(Stage, Module, &Built, Ctx);
  return publish(*Ctx, Built, Written);
}

VGLC_METADATA_IRSHADER *MetaDataExportGL::exportIRShaderFromSource(
    uint32_t Stage, uint32_t ShaderVersion, const char *Source,
    uint32_t Length, const char *EntryPoint) {
  VGLC_METADATA_IRSHADER Built{};
  Built.stage = Stage;
  Built.shaderVersion = ShaderVersion;
  Allocator A(*Ctx);
  // A null entry point is stored as an empty string, so a null Built.entryPoint below can only
  // mean a refused allocation. The writer still receives the caller's original pointer.
  const char *Entry = EntryPoint ? EntryPoint : "";
  Built.entryPoint = A.string(Entry, std::strlen(Entry));
  bool Written =
      Built.entryPoint &&
      writeIRShaderSourceBinary(Source, Length, EntryPoint, &Built, Ctx);
  return publish(*Ctx, Built, Written);
}

VGLC_METADATA_IRSHADER *
MetaDataExportGL::exportIRShaderFromBlob(uint32_t Stage,
                                         uint32_t ShaderVersion,
                                         SyntaxTreeBlobRef Blob) {
  VGLC_METADATA_IRSHADER Built{};
  Built.stage = Stage;
  Built.shaderVersion = ShaderVersion;
  uint32_t Size = 0;
  Built.binary = writeIRShaderBlobBinary(Blob, Ctx, &Size);
  // Nothing else is owned by Built at this point, so a failure can return directly without going
  // through discard.
  if (!Built.binary)
    return nullptr;
  // The binary's size is kept too, so that the release and the link know
  // how far it reaches.
  Built.binarySize = Size;
  return publish(*Ctx, Built, true);
}
