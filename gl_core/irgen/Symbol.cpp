//===- Symbol.cpp - Layout rules of symbol types; symbols -----------------===//
//
// Slot, register and byte counts of a SymbolType under its block layout,
// and the Symbol record with its location, usage and binding queries.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/Symbol.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <iterator>

namespace {

// Works for alignments that are not powers of two as well. An alignment of 0 or 1 returns the
// value unchanged, which also keeps the division from seeing zero. 20 aligned to 16 gives 35 / 16
// * 16 = 32.
uint32_t roundUp(uint32_t Value, uint32_t Align) {
  if (Align <= 1)
    return Value;
  return (Value + Align - 1) / Align * Align;
}

// Vector codes run in groups of three starting at 1, 4, 7 and 10, so the remainder alone gives the
// width: 1 for two components, 2 for three, 0 for four.
bool isVec2Family(uint32_t Code) { return Code >= 1 && Code <= 12 && Code % 3 == 1; }
bool isVec3Family(uint32_t Code) { return Code >= 1 && Code <= 12 && Code % 3 == 2; }
bool isVec4Family(uint32_t Code) { return Code >= 1 && Code <= 12 && Code % 3 == 0; }

// Matrix sizes by code - 35: tight; std140 column-, row-major; std430
// column-, row-major.
constexpr uint32_t MatrixSizes[9][5] = {
    {16, 32, 32, 16, 16}, // mat2
    {24, 32, 48, 32, 24}, // mat2x3
    {32, 32, 64, 32, 32}, // mat2x4
    {24, 48, 32, 24, 32}, // mat3x2
    {36, 48, 48, 48, 48}, // mat3
    {48, 48, 64, 48, 64}, // mat3x4
    {32, 64, 32, 32, 32}, // mat4x2
    {48, 64, 48, 64, 48}, // mat4x3
    {64, 64, 64, 64, 64}, // mat4
};

TArraySizes *newDimensionList(uint32_t Size) {
  TArraySizes *L = newPoolObject<TArraySizes>();
  L->push_back(Size);
  return L;
}

} // namespace

void SymbolType::checkConstruction(bool IsArray) {
  if (typeCode != StcStruct && getPrecision() == 0)
    VGPU_UNREACHABLE("");
  if (IsArray) {
    // The list may be left out, in which case it is built from arraySize. A given list must agree
    // with arraySize in its first entry, because later size queries read both.
    if (!arraySizes)
      arraySizes = newDimensionList(arraySize);
    else if (arraySizes->empty() || (*arraySizes)[0] != arraySize)
      VGPU_UNREACHABLE("");
  } else if (arraySizes) {
    VGPU_UNREACHABLE("");
  }
}

void SymbolType::setArraySize(uint32_t N) {
  arraySize = N;
  if (!arraySizes) {
    arraySizes = newDimensionList(N);
    return;
  }
  // An existing list is overwritten in place, so copies of the type that share it see the new
  // dimension while keeping their own arraySize.
  if (arraySizes->size() != 1)
    VGPU_UNREACHABLE("");
  (*arraySizes)[0] = N;
}

void SymbolType::setArraySizes(TArraySizes *List) {
  // Whether a type is an array is decided by this pointer, not by arraySize: a null list makes it
  // a non-array and leaves arraySize as it was.
  arraySizes = List;
  if (List && !List->empty())
    arraySize = (*List)[0];
}

uint32_t SymbolType::getVectorSize() const {
  return isVector() ? (typeCode - 1) % 3 + 2 : 0;
}

uint32_t SymbolType::getMatrixColumns() const {
  // Code 40 is 5 past mat2: 5 / 3 + 2 = 3 columns and, in getMatrixRows, 5 % 3 + 2 = 4 rows, a
  // mat3x4.
  return isMatrix() ? (typeCode - StcMat2) / 3 + 2 : 0;
}

uint32_t SymbolType::getMatrixRows() const {
  return isMatrix() ? (typeCode - StcMat2) % 3 + 2 : 0;
}

// A dimension of 0 (unsized) counts as one element, so the product never collapses to zero: 4 with
// dimensions {3, 0, 2} gives 24. A single dimension is taken from arraySize rather than from the
// list, which getElementSize relies on.
uint32_t SymbolType::multiplyByArray(uint32_t ElementValue) const {
  if (!arraySizes)
    return ElementValue;
  if (arraySizes->size() == 1)
    return ElementValue * std::max(arraySize, 1u);
  uint32_t Result = ElementValue;
  for (uint32_t Dim : *arraySizes)
    Result *= std::max(Dim, 1u);
  return Result;
}

uint32_t SymbolType::getSlotCount() const {
  // The multi-plane codes 71 to 74 lie inside the combined sampler range, so they have to be
  // tested before it or they would count as one slot. A matrix counts its stored vectors: mat2x3
  // takes 2 slots column-major and 3 row-major.
  uint32_t Code = typeCode;
  uint32_t Element;
  if (Code <= 3 || (Code >= 7 && Code <= 12) ||
      (Code >= StcImage1D && Code <= StcImageLast))
    Element = 1;
  else if (isMatrix())
    Element = isRowMajor() ? getMatrixRows() : getMatrixColumns();
  else if (Code == 71 || Code == 72 || Code == 74)
    Element = 2; // two-plane external samplers
  else if (Code == 73)
    Element = 3; // three-plane external sampler
  else if (isStructOrBlock())
    Element = memberSlotCount;
  else if (Code == StcSeparateSampler ||
           (Code >= StcSampler1D && Code <= StcSamplerLast) ||
           (Code >= StcTexture1D && Code <= 152))
    Element = 1;
  else
    Element = 0;
  return multiplyByArray(Element);
}

uint32_t SymbolType::getVectorCount() const {
  // Unlike in getSlotCount, buffer blocks and storage images end up at 0 here.
  uint32_t Code = typeCode;
  uint32_t Element;
  if (Code <= 3 || (Code >= 7 && Code <= 12) || Code == StcSampler1D ||
      (Code >= 65 && Code <= 93) || (Code >= 106 && Code <= 110) ||
      (Code >= 112 && Code <= 136))
    Element = 1;
  else if (isMatrix())
    Element = getMatrixColumns();
  else if (Code == StcStruct || Code == StcUniformBlock)
    Element = memberVectorCount;
  else
    Element = 0;
  return multiplyByArray(Element);
}

uint32_t SymbolType::getElementSizeInBytes() const {
  uint32_t Code = typeCode;
  if (Code == StcScalar)
    return getBasicType() == BasicType64BitScalar ? 8 : 4;
  if (isVec2Family(Code))
    return 8;
  if (isVec3Family(Code))
    return 12;
  if (isVec4Family(Code))
    return 16;
  // A byteSize of 20 with alignment 8 becomes 32 under std140, 24 under std430 and stays 20 when
  // tight.
  if (isStructOrBlock()) {
    if (isStd140())
      return roundUp(byteSize, 16);
    if (isStd430())
      return roundUp(byteSize, alignment);
    return byteSize;
  }
  if (isMatrix()) {
    const uint32_t *Row = MatrixSizes[Code - StcMat2];
    if (isStd140())
      return Row[isRowMajor() ? 2 : 1];
    if (isStd430())
      return Row[isRowMajor() ? 4 : 3];
    return Row[0];
  }
  VGPU_UNREACHABLE("");
}

uint32_t SymbolType::getSizeInBytes() const {
  uint32_t Element = getElementSizeInBytes();
  if (!arraySizes)
    return Element;
  // Only arrays are padded here: a lone std430 vec3 is 12 bytes, but each element of a vec3 array
  // takes 16. A std140 float[3] is 3 * 16 = 48 bytes.
  uint32_t Stride = Element;
  if (isStd140() || (isStd430() && isVec3Family(typeCode)))
    Stride = roundUp(Element, 16);
  return multiplyByArray(Stride);
}

uint32_t SymbolType::getElementSize() const {
  if (!arraySizes)
    return 0;
  if (arraySizes->empty() || (*arraySizes)[0] != arraySize)
    VGPU_UNREACHABLE("");
  // Dividing by an unsized dimension is impossible, so a copy with size 1 is measured instead;
  // with several dimensions the shared list still holds 0, which multiplyByArray counts as 1.
  if (arraySize == 0) {
    SymbolType One = *this;
    One.arraySize = 1;
    return One.getSizeInBytes();
  }
  // For a std430 float array of dimensions {3, 4} this is 48 / 3 = 16, the size of one inner array
  // of four floats.
  return getSizeInBytes() / arraySize;
}

uint32_t SymbolType::getBaseAlignment() const {
  uint32_t Code = typeCode;
  if (Code == StcScalar && getBasicType() == BasicType64BitScalar)
    return 8;
  if (!isStd140() && !isStd430())
    return 4;
  if (isStd140() && arraySizes)
    return 16;
  if (Code == StcScalar)
    return 4;
  if (isVec2Family(Code))
    return 8;
  if (isVec3Family(Code) || isVec4Family(Code))
    return 16;
  if (isStructOrBlock())
    return alignment;
  // The alignment follows the stored vector: under std430 it is 8 where that vector has two
  // components, which depends on majorness for non-square matrices.
  switch (Code) {
  case 35: // mat2
    return isStd140() ? 16 : 8;
  case 36: // mat2x3
  case 37: // mat2x4
    return isStd430() && isRowMajor() ? 8 : 16;
  case 38: // mat3x2
  case 41: // mat4x2
    return isStd430() && !isRowMajor() ? 8 : 16;
  case 39:
  case 40:
  case 42:
  case 43:
    return 16;
  default:
    VGPU_UNREACHABLE("");
  }
}

uint32_t SymbolType::getMatrixStride() const {
  // Tested before isMatrix, so a non-matrix type under std140 also reports 16.
  if (isStd140())
    return 16;
  if (!isMatrix())
    return 0;
  uint32_t Stored = isRowMajor() ? getMatrixColumns() : getMatrixRows();
  if (Stored == 2)
    return 8;
  if (Stored == 4)
    return 16;
  return isStd430() ? 16 : 12;
}

uint32_t SymbolType::getMatrixElementOffset(uint32_t Column,
                                            uint32_t Row) const {
  if (!isMatrix() || Column >= getMatrixColumns() || Row >= getMatrixRows())
    VGPU_UNREACHABLE("");
  uint32_t Stride = getMatrixStride();
  // In a std140 mat3, column 2, row 1 lies at 2 * 16 + 1 * 4 = 36 when column-major and at 1 * 16
  // + 2 * 4 = 24 when row-major.
  return isRowMajor() ? Row * Stride + Column * 4 : Column * Stride + Row * 4;
}

Symbol::Symbol(const SymbolType &Type, uint32_t Kind)
    : type(Type), kindAndLocation((Kind & 0xFFFF) | 0xFFFF0000u),
      packedInfo(Type.qualifier | 0x81u << 16 |
                 ((Type.basicWord >> 8) & 0xFF) << 24) {
  // The flags are derived from the type once, here; changing the symbol's type afterwards does not
  // update them.
  if (Type.layoutWord & (1u << 9))
    flags |= FlagInvariant;
  if (Type.layoutWord & (1u << 8))
    flags |= FlagPrecise;
  // Kind 14 or 15 with qualifier 10 does not get FlagArray even when the type has dimensions.
  bool BlockOfItsKind = (Kind == 14 || Kind == 15) && Type.qualifier == 10;
  if (Type.arraySizes && !BlockOfItsKind)
    flags |= FlagArray;
  uint32_t Layout = Type.getBlockLayout();
  // hasExplicitBinding later reads this flag, and takes it as enough for a yes.
  if (Layout == LayoutShared || Layout == LayoutStd140)
    flags |= FlagStd140Like;
}

void Symbol::setLocation(int32_t Location, int32_t Component) {
  // A location of -1 shifts to 0xFFFF in the high half, the "none" value that hasExplicitBinding
  // compares against.
  kindAndLocation = (kindAndLocation & 0xFFFF) | uint32_t(Location) << 16;
  uint32_t C = uint32_t(Component) & 0xF;
  if (Location != -1 && Component == -1)
    C = 0;
  componentWord = (componentWord & ~0xFu) | C;
  // The flag is only ever set here, so a later call with -1 clears the location but not the flag.
  if (Location != -1)
    flags |= FlagExplicitLocation;
}

// Merges the new range with those it touches, keeping the list sorted, disjoint and non-adjacent.
// With {0,2} and {5,6} stored, marking two elements from 3 gives 3 to 4, which touches both and
// leaves the single range {0,6}.
void Symbol::markElementsUsed(uint32_t First, uint64_t Count) {
  if (Count == 0)
    return;
  uint32_t Last = uint32_t(std::min<uint64_t>(UINT32_MAX, First + Count - 1));
  // The first range that ends at or after First - 1 (touching or
  // overlapping the new one), up to the first that begins past Last + 1.
  auto Begin = std::lower_bound(
      usedIndices.begin(), usedIndices.end(), First,
      [](const std::pair<uint32_t, uint32_t> &R, uint32_t F) {
        // Widened to 64 bits so that a range ending at UINT32_MAX does not wrap to 0.
        return uint64_t(R.second) + 1 < F;
      });
  auto End = Begin;
  while (End != usedIndices.end() && uint64_t(End->first) <= uint64_t(Last) + 1)
    ++End;
  if (Begin != End) {
    First = std::min(First, Begin->first);
    // The last merged range has the highest end because the list is ascending, so the ones between
    // need no look.
    Last = std::max(Last, std::prev(End)->second);
    Begin = usedIndices.erase(Begin, End);
  }
  usedIndices.insert(Begin, {First, Last});
}

int64_t Symbol::getMaxUsedIndex() const {
  if (usedIndices.empty())
    return -1;
  // Relies on the ascending order. The 64-bit result keeps -1 distinct from index UINT32_MAX.
  return usedIndices.back().second;
}

bool Symbol::hasExplicitBinding() const {
  // For a block member the block's flag and location decide; otherwise the declaring symbol's do.
  // This symbol's own explicitBinding is not consulted.
  if (parentBlock) {
    if (!(parentBlock->word1 & Word1BindingHolder))
      VGPU_UNREACHABLE("");
    return (parentBlock->flags & FlagStd140Like) ||
           parentBlock->getLocation() != 0xFFFF;
  }
  if (!declaringSymbol)
    VGPU_UNREACHABLE("");
  return (declaringSymbol->flags & FlagStd140Like) ||
         declaringSymbol->explicitBinding != -1;
}

void Symbol::sizeImplicitArrayMembers(TSlType &BlockType,
                                      const ImplicitArrayUsage &Usage) {
  TTypeList *Fields = BlockType.getStruct();
  if (!Fields)
    return;
  // Removal is only noted here and done in a second pass, so indices stay valid during the first.
  std::vector<bool> Remove(Fields->size(), false);
  for (size_t I = 0; I < Fields->size(); ++I) {
    TSlType *Field = (*Fields)[I].type;
    uint32_t Q = Field->getQualifier();
    if ((Q != 97 && Q != 98) || !Field->isUnsizedArray())
      continue;
    const ImplicitArrayUsage::Entry &E = Usage.kinds[Q - 97];
    if (!E.used) {
      Remove[I] = true;
      continue;
    }
    // The size is one past the highest index: a maxIndex of 5 gives 6 elements.
    uint32_t Size = uint32_t(E.maxIndex + 1);
    // Field points at the type the list refers to, so the resize is visible to whoever else holds
    // that type. Each field gets its own dimension list.
    Field->setArray(true, int(Size));
    Field->setArraySizes(newDimensionList(Size));
  }
  // Compacts in place; the kept fields stay in their declared order.
  size_t Out = 0;
  for (size_t I = 0; I < Fields->size(); ++I)
    if (!Remove[I])
      (*Fields)[Out++] = (*Fields)[I];
  Fields->resize(Out);
}
