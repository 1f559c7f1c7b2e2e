//===- Symbol.h - Symbol types and symbols of the IR generator --*- C++ -*-===//
//
// Both front ends describe every variable, block, member and built-in to the
// IR generator with a SymbolType (shape, element kind, precision, qualifier,
// block layout, array dimensions) and a Symbol (one shader symbol with its
// own SymbolType, names, interface location, IR operand and flags). The
// layout rules here (byte sizes, base alignments, matrix strides, slot
// counts) are the only ones the generator and the code generators use.
//
// Block layouts: 3 std140, 4 std430; 0, 1 and 2 are tight. Dimension lists
// live in the request's pool and are shared between copies of a type.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_SYMBOL_H
#define GL_CORE_IRGEN_SYMBOL_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"

#include <cstdint>
#include <string>
#include <vector>

class IROperand;

// Type codes of SymbolType, by family.
enum SymbolTypeCode : uint16_t {
  StcScalar = 0,
  StcVec2 = 1, // 1-3 float (and bool) vectors, 4-6 reserved,
  StcIVec2 = 7, // 7-9 signed, 10-12 unsigned integer vectors
  StcUVec2 = 10,
  StcMat2 = 35, // 35-43 mat2 ... mat4, column count major
  StcMat4 = 43,
  StcSampler1D = 58, // 58-103 combined samplers
  StcSamplerLast = 103,
  StcSeparateSampler = 105,
  StcTexture1D = 106, // 106-151 separate textures
  StcStruct = 158,
  StcUniformBlock = 159,
  StcImage1D = 160, // 160-192 storage images
  StcImageLast = 192,
  StcBufferBlock = 224,
};

enum BlockLayout : uint32_t {
  LayoutNone = 0,
  LayoutShared = 1,
  LayoutPacked = 2,
  LayoutStd140 = 3,
  LayoutStd430 = 4,
};

enum MatrixLayout : uint32_t {
  MatrixLayoutNone = 0,
  MatrixColumnMajor = 1,
  MatrixRowMajor = 2,
};

// The basic type code of a 64-bit scalar.
constexpr uint32_t BasicType64BitScalar = 128;

class SymbolType {
public:
  // Fatal: precision 0 on a type other than a struct; an array flag
  // without size agreement with a given list; a list without the flag.
  SymbolType(uint16_t TypeCode, uint32_t Precision, bool IsArray,
             uint16_t Qualifier, uint32_t ArraySize, uint32_t MemberSlotCount,
             uint32_t MemberVectorCount, TTypeList *Fields,
             TArraySizes *ArraySizes, uint32_t BasicType, uint32_t Code2,
             uint32_t Code3, uint32_t BlockLayout, uint32_t MatrixLayout,
             uint32_t Alignment, uint32_t TypeFlags, uint32_t SecondPrecision)
      : arraySize(ArraySize), memberSlotCount(MemberSlotCount),
        memberVectorCount(MemberVectorCount), fields(Fields),
        arraySizes(ArraySizes), alignment(Alignment), typeFlags(TypeFlags),
        typeCode(TypeCode), qualifier(Qualifier),
        basicWord((BasicType & 0xFF) | (Code2 & 0xFF) << 8 |
                  (Code3 & 0xFF) << 16 | (MatrixLayout & 0xF) << 24 |
                  (Precision & 0xF) << 28),
        layoutWord((SecondPrecision & 0xF) | (BlockLayout & 0xF) << 4) {
    checkConstruction(IsArray);
  }
  // The empty record fillSymbolType starts from.
  SymbolType() = default;

  // Sets the outermost size; makes the one-entry list {N} when there is
  // none. A list of more than one entry is fatal.
  void setArraySize(uint32_t N);
  // Attaches List; a non-empty list also sets arraySize to its first entry.
  void setArraySizes(TArraySizes *List);

  bool isVector() const { return typeCode >= 1 && typeCode <= 12; }
  uint32_t getVectorSize() const;
  bool isMatrix() const { return typeCode >= StcMat2 && typeCode <= StcMat4; }
  uint32_t getMatrixColumns() const;
  uint32_t getMatrixRows() const;
  bool isStructOrBlock() const {
    return typeCode == StcStruct || typeCode == StcUniformBlock ||
           typeCode == StcBufferBlock;
  }
  bool hasArraySizes() const { return arraySizes != nullptr; }

  uint32_t getBasicType() const { return basicWord & 0xFF; }
  void setBasicType(uint32_t Code) {
    basicWord = (basicWord & ~0xFFu) | (Code & 0xFF);
  }
  uint32_t getMatrixLayout() const { return (basicWord >> 24) & 0xF; }
  bool isRowMajor() const { return getMatrixLayout() == MatrixRowMajor; }
  uint32_t getPrecision() const { return basicWord >> 28; }
  uint32_t getSecondPrecision() const { return layoutWord & 0xF; }
  uint32_t getBlockLayout() const { return (layoutWord >> 4) & 0xF; }
  bool isStd140() const { return getBlockLayout() == LayoutStd140; }
  bool isStd430() const { return getBlockLayout() == LayoutStd430; }

  // Interface locations the type takes.
  uint32_t getSlotCount() const;
  // Four-component registers, majorness ignored.
  uint32_t getVectorCount() const;
  // Bytes under the block layout; fatal for codes without a size.
  uint32_t getSizeInBytes() const;
  // Bytes of one element of the outermost dimension; 0 for a non-array.
  uint32_t getElementSize() const;
  uint32_t getBaseAlignment() const;
  // Bytes between the stored columns (rows when row-major).
  uint32_t getMatrixStride() const;
  // Byte offset of one matrix element; fatal outside the matrix.
  uint32_t getMatrixElementOffset(uint32_t Column, uint32_t Row) const;

  uint32_t arraySize = 1;
  uint32_t memberSlotCount = 0;
  uint32_t memberVectorCount = 0;
  uint32_t byteSize = 0;
  TTypeList *fields = nullptr;
  TArraySizes *arraySizes = nullptr;
  int32_t reserved = -1;
  uint32_t alignment = 4;
  uint32_t typeFlags = 0;
  uint16_t typeCode = 0;
  uint16_t qualifier = 0;
  // Bits 0-7 basic type, 8-15 and 16-23 two further codes, 24-27 matrix
  // layout, 28-31 precision.
  uint32_t basicWord = 0;
  // Bits 0-3 second precision, 4-7 block layout, 8 and 9 two flag bytes.
  uint32_t layoutWord = 0;
  // SPIR-V path: the struct's type id and member count (0 otherwise).
  uint32_t structTypeId = 0;
  uint32_t structMemberCount = 0;

private:
  void checkConstruction(bool IsArray);
  uint32_t getElementSizeInBytes() const;
  uint32_t multiplyByArray(uint32_t ElementValue) const;
};

// What a block's unsized members of qualifier 97 and 98 have seen used.
struct ImplicitArrayUsage {
  struct Entry {
    int32_t maxIndex = -1;
    bool used = false;
  };
  Entry kinds[2]; // qualifier 97, qualifier 98
};

class Symbol {
public:
  Symbol(const SymbolType &Type, uint32_t Kind);
  Symbol(const Symbol &) = delete;
  Symbol &operator=(const Symbol &) = delete;

  // Location in the high half of kindAndLocation; component & 15, or 0 for
  // a real location given component -1; a real location sets bit 18.
  void setLocation(int32_t Location, int32_t Component);
  uint32_t getLocation() const { return kindAndLocation >> 16; }
  uint32_t getComponent() const { return componentWord & 0xF; }
  uint32_t getKind() const { return kindAndLocation & 0xFFFF; }
  void setBasicType(uint32_t Code) { type.setBasicType(Code); }
  uint32_t getBasicType() const { return type.getBasicType(); }
  void markElementUsed(uint32_t Index) { markElementsUsed(Index, 1); }
  // Marks Count elements from First; a range costs one entry whatever its
  // length.
  void markElementsUsed(uint32_t First, uint64_t Count);
  int64_t getMaxUsedIndex() const;
  // True for locations 0 to 3.
  bool isInFirstLocation() const { return (getLocation() >> 2) == 0; }
  bool hasExplicitBinding() const;
  // Unsized members of qualifier 97 or 98 become arrays of the used size;
  // unused ones are dropped from the field list.
  static void sizeImplicitArrayMembers(TSlType &BlockType,
                                       const ImplicitArrayUsage &Usage);

  enum FlagBits : uint32_t {
    FlagInvariant = 1u << 6,
    FlagPrecise = 1u << 7,
    FlagArray = 1u << 13,
    FlagExplicitLocation = 1u << 18,
    FlagStd140Like = 1u << 24,
  };
  // word1: bit 0 a parameter passed by reference, bit 1 a parameter, bits 3
  // and 4 the transform-feedback copies "gl_Position$TF" and
  // "gl_PointSize$TF", bit 6 the block carries what its members' bindings
  // need, bit 11 reads are not cached.
  static constexpr uint32_t Word1ByReference = 1u << 0;
  static constexpr uint32_t Word1Parameter = 1u << 1;
  static constexpr uint32_t Word1PositionTF = 1u << 3;
  static constexpr uint32_t Word1PointSizeTF = 1u << 4;
  static constexpr uint32_t Word1BindingHolder = 1u << 6;
  static constexpr uint32_t Word1NotCacheable = 1u << 11;
  // word3 bit 0: declared write-only.
  static constexpr uint32_t Word3WriteOnly = 1u << 0;

  bool isPrecise() const { return flags & FlagPrecise; }
  bool isInvariant() const { return flags & FlagInvariant; }
  bool isWriteOnly() const { return word3 & Word3WriteOnly; }
  // A uniform or buffer block (also an array of blocks).
  bool isBlock() const {
    return type.typeCode == StcUniformBlock || type.typeCode == StcBufferBlock;
  }
  void setKind(uint32_t Kind) {
    kindAndLocation = (kindAndLocation & 0xFFFF0000u) | (Kind & 0xFFFF);
  }
  // The symbol node's type code (bits 8-15 of the format word).
  uint32_t getInterfaceTypeCode() const { return packedInfo >> 24; }
  void setInterfaceTypeCode(uint32_t Code) {
    packedInfo = (packedInfo & 0x00FFFFFFu) | (Code & 0xFF) << 24;
  }
  // The front end's storage-qualifier code the I/O records read.
  uint32_t getQualifierField() const { return packedInfo & 0xFF; }
  // The interface component, signed (-1 none).
  int32_t getSignedComponent() const {
    int32_t C = int32_t(componentWord & 0xF);
    return C >= 8 ? C - 16 : C;
  }

  uint32_t flags = 0;
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  std::string name;
  std::string name2;
  std::string name3;
  uint32_t locationWord = 0;
  uint32_t addressWord = 0;
  uint32_t storageClass = 0;
  IROperand *operand = nullptr;
  uint32_t word3 = 0;
  SymbolType type;
  int32_t word4 = -1;
  int32_t blockOffset = -1;
  // The elements marked used: disjoint, non-adjacent ranges (first, last)
  // in ascending order.
  std::vector<std::pair<uint32_t, uint32_t>> usedIndices;
  int32_t pairA[2] = {-1, -1};
  uint32_t word5 = 0;
  Symbol *declaringSymbol = nullptr;
  Symbol *parentBlock = nullptr;
  int32_t constantIndex = -1;
  int32_t indexWords[3] = {-1, -1, -1};
  uint32_t wordsA[2] = {0, 0};
  int32_t wordB = -1;
  // Of a buffer block: the slot whose unsized trailing array length() read.
  int32_t unsizedArraySlot = -1;
  int32_t explicitBinding = -1;
  // Bits 0-15 kind code, 16-31 interface location (0xFFFF none).
  uint32_t kindAndLocation;
  uint32_t countWord = 0;
  int32_t pairB[2] = {-1, -1};
  // Bits 0-15 qualifier, 16-23 0x81, 24-31 bits 8-15 of the basic word.
  uint32_t packedInfo;
  // Bits 0-3 component (15 none), 4-7 all set.
  uint32_t componentWord = 0xFF;
  uint32_t word7 = 0;
  // Low half: the slot count of a transform-feedback copy.
  uint32_t word6 = 0;
  // Interface description the stage prologue reads: the symbol-record
  // semantic, the layout byte (bits 4-7 a signed field), a third layout
  // word, the output format, the per-vertex word, the interpolation word
  // (mode in bits 21-24) and the specialisation id (-1 none).
  uint32_t semantic = 0;
  uint8_t layoutByte = 0;
  uint32_t layoutWord3 = 0;
  uint32_t outputFormat = 0;
  uint32_t perVertexWord = 0;
  uint32_t interpolationWord = 0;
  int32_t specId = -1;

  // What the symbol-data export reads besides the fields above (the name,
  // name2 as the qualified name of an interface-block member, name3 as the
  // structure name, flags as the qualifier word, word1 as the link word,
  // kindAndLocation, countWord as the element word, explicitBinding, word4 as
  // the auxiliary word, the type, usedIndices, parentBlock with blockOffset,
  // and constantIndex as the named-constant description code). The front
  // ends fill what their symbols have; the defaults export as "none".
  struct ExportInfo {
    // The second record a block member names (in the Uniform list) and the
    // value that goes with it.
    Symbol *second = nullptr;
    int32_t secondValue = -1;
    // Samplers, images and atomic counters: the dimensions of the array of
    // opaque objects (null when none).
    TArraySizes *secondDims = nullptr;
    uint8_t samplerSlot = 0;
    uint8_t textureSlot = 0;
    uint8_t gatherTextureSlot = 0;
    uint8_t uavSlot = 0;
    int32_t uboSlot = 0;
    uint32_t imageFormat = 0;
    int32_t atomicOffset = 0;
    uint32_t yuvMatrixIndex = 0;
    uint16_t blendingMask = 0;
    uint32_t fetchMask = 0;
    int8_t unsizedArrayIndex = 0;
    uint32_t unsizedArrayOffset = 0;
    uint32_t unsizedArrayStride = 0;
    int16_t ioBlockIndex = 0;
    int16_t structIndex = 0;
    // 0 "NOLAYOUT" ... 6 "YUV".
    uint32_t layoutCode = 0;
    // Binding set and output index, four signed bits each (15: none).
    uint8_t bindingSet = 0xF;
    int8_t index = 0;
    uint32_t namedConstantWord = 0;
    // Index of the symbol's record in its kind's array, written by the
    // export (-1 until then).
    int32_t recordIndex = -1;
  };
  ExportInfo exportInfo;
};

#endif // GL_CORE_IRGEN_SYMBOL_H
