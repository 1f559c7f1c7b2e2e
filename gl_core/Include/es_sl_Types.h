//===- es_sl_Types.h - The GLSL type class ----------------------*- C++ -*-===//
//
// TSlType is the one description of a GLSL type: basic type and shape, array
// shape, struct or block members, storage qualifier and precision, the
// auxiliary qualifier flags and every layout value. Syntax-tree nodes,
// symbols, built-in parameters and the single qualifiers the grammar collects
// each carry one; the IR generator and the code generator read it.
//
// Types live in the request's pool and are never destroyed one by one; the
// pool strings and lists they point to are shared by copies.
//
// The virtual accessors keep the slot order the syntax-tree blob and the code
// generators rely on. Their names are the IR generator's; the comment beside
// each says which front-end field it reaches:
//   nameA  type name            nameB  field name         nameC  third name
//   auxWord3  layout selector   auxWord4..9  location, component, binding,
//   offset, set, index          auxWord11  input attachment index
//   auxWord12  image format     auxWord13  constant id
//   flag bytes 0..7  invariant, precise, three interpolation flags (the second
//   is smooth), centroid, sample, patch
//   byte12  explicit offsets    byte14  flag after the layout value
//   byte13  flag after explicit offsets        byte15  flag after view count
//   secondPrecision  declared precision        auxBits  qualifier-item kind
//   qualifierFlags  memory qualifiers          structAlignment  base alignment
//   blockSymbol  owning block of a member of a block without instance name
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_INCLUDE_ES_SL_TYPES_H
#define GL_CORE_INCLUDE_ES_SL_TYPES_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/PoolAlloc.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <cstring>

class TSlSymbol;
class TSlVariable;
class TSlType;
class TTypeSpec;

// The source path the type class reports its fatal errors under.
#define VGLC_SL_TYPES_PATH "gl_core/Include/es_sl_Types"
#define VGLC_SL_TYPES_ASSERT(Cond, Msg)                                        \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert((Msg), VGLC_SL_TYPES_PATH, __LINE__);                       \
  } while (false)

enum TSlBasicType : uint32_t {
#define TSL_BASIC_TYPE(Enum, Code, Name) Enum = Code,
#include "gl_core/Include/BasicTypes.def"
#undef TSL_BASIC_TYPE
  EbtNumNamed = 126,
  // Codes beyond the named table.
  yuvCscStandardEXT = 127,  // conversion standard of yuv_2_rgb and rgb_2_yuv
  EbtFromInitializer = 129, // type specifier whose type the initializer gives
};

enum TSlQualifier : uint32_t {
#define TSL_QUALIFIER(Enum, Code, Name) Enum = Code,
#include "gl_core/Include/Qualifiers.def"
#undef TSL_QUALIFIER
  EvqNumNamed = 164,
};

// Kind of a single-qualifier item the grammar builds (0: an ordinary type).
enum TSlQualifierItem : uint32_t {
  EqiNone = 0,
  EqiLayout = 1,
  EqiStorage = 2,
  EqiPrecision = 3,
  EqiInvariant = 4,
  EqiPrecise = 5,
  EqiInterpolation = 6,
  EqiMemory = 7,
  EqiAuxiliary = 8,
};

enum TSlPrecision : uint16_t {
  EbpUndefined = 0,
  EbpLow = 1,
  EbpMedium = 2,
  EbpHigh = 3,
};

enum TSlBlockPacking : uint32_t {
  EbpNone = 0,
  EbpShared = 1,
  EbpPacked = 2,
  EbpStd140 = 3,
  EbpStd430 = 4,
};

enum TSlMatrixLayout : uint32_t {
  EmlNone = 0,
  EmlColumnMajor = 1,
  EmlRowMajor = 2,
};

// Layout selector values with a role of their own.
enum : uint32_t {
  ElsYuv = 6, // "yuv": fragment outputs only
  ElsPushConstant = 7, // "push_constant": uniform blocks
};

// Memory qualifier bits with a role of their own.
enum : uint32_t {
  EmqBit0 = 0,
  EmqReadOnly = 3,
  EmqWriteOnly = 4,
};

// Display names; "unknown type" / "unknown qualifier" for unnamed codes.
const char *getBasicTypeName(uint32_t BasicType);
const char *getQualifierName(uint32_t Qualifier);

// One member of a struct or block: its type and source line.
struct TTypeLine {
  TSlType *type;
  uint64_t line; // source position (string << 32 | line)
};
using TTypeList = TVector<TTypeLine>;
using TArraySizes = TVector<uint32_t>;

class TSlType final {
public:
  // Types built with new live in the current pool.
  static void *operator new(size_t Size) {
    void *P = GetGlobalPoolAllocator().allocate(Size);
    if (!P)
      throw std::bad_alloc();
    return P;
  }
  static void operator delete(void *) {}
  static void *operator new(size_t, void *P) { return P; }
  static void operator delete(void *, void *) {}

  // A type of the given shape; every other field at its default.
  explicit TSlType(uint32_t BasicType = EbtVoid,
                   uint32_t Qualifier = EvqTemporary, int Size = 1,
                   bool Matrix = false, bool Array = false, int MatrixRows = 1);
  // The type a declaration's specifier describes; the structure's type name
  // is copied into the pool.
  explicit TSlType(const TTypeSpec &Spec);
  // A copy takes every field as it is, but of ArrayWord only the array
  // flag, which is all of it that is part of the type: a new type's other
  // bits are clear, an assigned type keeps its own. Inline, so that the
  // copy is a fixed-size move the compiler can merge with the defaults.
  TSlType(const TSlType &Other) {
    copyFields(Other);
    ArrayWord = Other.ArrayWord & 1u;
  }
  TSlType &operator=(const TSlType &Other) {
    if (this != &Other) {
      uint32_t KeptArrayBits = ArrayWord & ~1u;
      copyFields(Other);
      ArrayWord = KeptArrayBits | (Other.ArrayWord & 1u);
    }
    return *this;
  }

  //===--------------------------------------------------------------------===//
  // Virtual accessors, in slot order.
  //===--------------------------------------------------------------------===//
  virtual ~TSlType() {}

  // Keeps the qualifier, the item kind and the interpolation flags.
  virtual void setShape(uint32_t BasicType, int Size, bool Matrix, bool Array,
                        int ArraySize, bool Invariant, uint32_t Precision,
                        int MatrixRows) {
    setBasicTypeBits(BasicType);
    setSizeBits(Size);
    setMatrixBit(Matrix);
    setArrayBit(Array);
    ArraySz = ArraySize;
    FlagBytes[0] = Invariant;
    Prec = static_cast<uint16_t>(Precision);
    DeclPrec = static_cast<uint16_t>(Precision);
    Rows = MatrixRows;
    FlagBytes[1] = 0;
    for (int I = 5; I <= 11; ++I)
      FlagBytes[I] = 0;
  }
  // Keeps the qualifier, the item kind and the array flag; takes the member
  // list of Source when given.
  virtual void setStructShape(uint32_t BasicType, int Size, bool Matrix,
                              const TSlType *Source, int MatrixRows) {
    setBasicTypeBits(BasicType);
    setSizeBits(Size);
    setMatrixBit(Matrix);
    Rows = MatrixRows;
    if (Source)
      Fields = Source->Fields;
  }

  // Name setters: 0 on success; when the pool has no storage the name stays
  // null and the log hook's answer is returned.
  virtual int setNameA(const char *Text, size_t Length) { // type name
    return setPoolName(TypeName, Text, Length);
  }
  virtual int setNameB(const char *Text, size_t Length) { // field name
    return setPoolName(FieldName, Text, Length);
  }
  virtual int setNameC(const char *Text, size_t Length) { // third name
    return setPoolName(ThirdName, Text, Length);
  }
  // Name getters: the name must exist.
  virtual llvm::StringRef getNameA() const {
    VGLC_SL_TYPES_ASSERT(TypeName, "type has no type name");
    return llvm::StringRef(TypeName->data(), TypeName->size());
  }
  virtual llvm::StringRef getNameB() const {
    VGLC_SL_TYPES_ASSERT(FieldName, "type has no field name");
    return llvm::StringRef(FieldName->data(), FieldName->size());
  }
  virtual llvm::StringRef getNameC() const {
    VGLC_SL_TYPES_ASSERT(ThirdName, "type has no third name");
    return llvm::StringRef(ThirdName->data(), ThirdName->size());
  }
  virtual TString *getNameAPtr() const { return TypeName; }
  virtual TString *getNameBPtr() const { return FieldName; }
  virtual TString *getNameCPtr() const { return ThirdName; }
  virtual void setNameAPtr(TString *S) { TypeName = S; }
  virtual void setNameBPtr(TString *S) { FieldName = S; }
  virtual void setNameCPtr(TString *S) { ThirdName = S; }

  virtual uint32_t getBasicType() const { return Shape & 0x1ff; }
  virtual uint32_t getQualifier() const { return (Shape >> 9) & 0x1ff; }
  virtual uint32_t getAuxBits() const { return (Shape >> 26) & 0x1f; }
  virtual uint32_t getAuxWord3() const { return LayoutSelector; }
  virtual uint32_t getBlockPacking() const { return BlockPacking; }
  virtual uint32_t getMatrixLayout() const { return MatrixLayout; }
  virtual void setQualifier(uint32_t Q) {
    Shape = (Shape & ~(0x1ffu << 9)) | ((Q & 0x1ff) << 9);
  }
  virtual void setAuxBits(uint32_t K) {
    Shape = (Shape & ~(0x1fu << 26)) | ((K & 0x1f) << 26);
  }
  virtual void setAuxWord3(uint32_t V) { LayoutSelector = V; }
  virtual void setBlockPacking(uint32_t V) { BlockPacking = V; }
  virtual void setMatrixLayout(uint32_t V) { MatrixLayout = V; }
  virtual void setBlockSymbol(TSlVariable *V) { OwningBlock = V; }
  virtual TSlVariable *getBlockSymbol() const { return OwningBlock; }
  virtual void setMemberIndex(int32_t V) { MemberIndex = V; }
  virtual int32_t getMemberIndex() const { return MemberIndex; }
  virtual void setAuxWord12(uint32_t V) { ImageFormat = V; }
  virtual uint32_t getAuxWord12() const { return ImageFormat; }
  virtual void setQualifierFlag(uint32_t Bit) {
    if (Bit < 32)
      MemoryBits |= 1u << Bit;
  }
  virtual bool testQualifierFlag(uint32_t Bit) const {
    return Bit < 32 && (MemoryBits >> Bit) & 1;
  }
  virtual bool isReadOnly() const { return testQualifierFlag(EmqReadOnly); }
  virtual bool hasQualifierFlag4() const {
    return testQualifierFlag(EmqWriteOnly);
  }
  virtual bool hasQualifierFlag0() const { return testQualifierFlag(EmqBit0); }
  virtual void setStructAlignment(uint32_t V) { BaseAlignment = V; }
  virtual uint32_t getStructAlignment() const { return BaseAlignment; }
  virtual int getSize() const {
    return static_cast<int8_t>((Shape >> 18) & 0xff);
  }
  virtual int getMatrixRows() const { return Rows; }
  virtual int getComponentCount() const {
    return isMatrix() ? getSize() * getMatrixRows() : getSize();
  }
  virtual bool getFlagByte0() const { return FlagBytes[0]; } // invariant
  virtual void setFlagByte0(bool B) { FlagBytes[0] = B; }
  virtual bool getFlagByte1() const { return FlagBytes[1]; } // precise
  virtual void setFlagByte1(bool B) { FlagBytes[1] = B; }
  virtual bool getFlagByte2() const { return FlagBytes[2]; } // interpolation
  virtual void setFlagByte2(bool B) { FlagBytes[2] = B; }
  virtual bool getFlagByte3() const { return FlagBytes[3]; } // smooth
  virtual void setFlagByte3(bool B) { FlagBytes[3] = B; }
  virtual bool getFlagByte4() const { return FlagBytes[4]; } // interpolation
  virtual void setFlagByte4(bool B) { FlagBytes[4] = B; }
  virtual bool getFlagByte5() const { return FlagBytes[5]; } // centroid
  virtual void setFlagByte5(bool B) { FlagBytes[5] = B; }
  virtual bool getFlagByte6() const { return FlagBytes[6]; } // sample
  virtual void setFlagByte6(bool B) { FlagBytes[6] = B; }
  virtual bool getFlagByte7() const { return FlagBytes[7]; } // patch
  virtual void setFlagByte7(bool B) { FlagBytes[7] = B; }
  virtual uint32_t getPrecision() const { return Prec; }
  virtual void setPrecision(uint32_t P) { Prec = static_cast<uint16_t>(P); }
  virtual uint32_t getSecondPrecision() const { return DeclPrec; }
  virtual void setSecondPrecision(uint32_t P) {
    DeclPrec = static_cast<uint16_t>(P);
  }
  virtual void setAuxWord4(int32_t V) { Location = V; }
  virtual int32_t getAuxWord4() const { return Location; }
  virtual void setAuxWord5(int32_t V) { Component = V; }
  virtual int32_t getAuxWord5() const { return Component; }
  virtual void setAuxWord6(int32_t V) { Binding = V; }
  virtual int32_t getAuxWord6() const { return Binding; }
  virtual void setAuxWord7(int32_t V) { Offset = V; }
  virtual int32_t getAuxWord7() const { return Offset; }
  virtual void setAuxWord8(int32_t V) { Set = V; }
  virtual int32_t getAuxWord8() const { return Set; }
  virtual void setAuxWord9(int32_t V) { Index = V; }
  virtual int32_t getAuxWord9() const { return Index; }
  virtual void setByte15(uint8_t V) { Byte15 = V; }
  virtual uint8_t getByte15() const { return Byte15; }
  virtual void setAuxWord13(int32_t V) { ConstantId = V; }
  virtual int32_t getAuxWord13() const { return ConstantId; }
  // The value-binding id (-1: none): an assignment to a variable of such a
  // type binds the id to the address of the assigned value, it stores
  // nothing.
  int32_t getValueBindingId() const { return ValueBindingId; }
  void setValueBindingId(int32_t Id) { ValueBindingId = Id; }
  virtual void setAuxWord11(int32_t V) { InputAttachmentIndex = V; }
  virtual int32_t getAuxWord11() const { return InputAttachmentIndex; }
  virtual bool isScalar() const { return getSize() == 1; }
  virtual bool isMatrix() const { return Shape >> 31; }
  virtual bool isArray() const { return ArrayWord & 1; }
  virtual bool isVector() const { return !isMatrix() && getSize() > 1; }
  virtual bool isSampler() const { return inRange(5, 48); }
  virtual bool isTexture() const { return inRange(51, 88); }
  virtual bool isImage() const { return inRange(89, 121); }
  virtual bool isSamplerLike() const { return inRange(5, 88); }
  virtual bool isVendorSampler() const { return inRange(49, 50); }
  virtual bool isAtomicCounter() const {
    return getBasicType() == EbtAtomicUint;
  }
  virtual bool isRowMajor() const { return MatrixLayout == EmlRowMajor; }
  virtual bool isStd140() const { return BlockPacking == EbpStd140; }
  virtual bool isStd430() const { return BlockPacking == EbpStd430; }
  virtual bool isUnsizedArray() const { return isArray() && ArraySz == 0; }
  virtual void setByte12(bool B) { ExplicitOffsets = B; }
  virtual bool getByte12() const { return ExplicitOffsets; }
  // A subpass input: a sampler with an input attachment index.
  virtual bool hasSamplerAuxWord11() const {
    return isSampler() && InputAttachmentIndex != -1;
  }
  virtual uint8_t getByte14() const { return Byte14; }
  virtual uint8_t getByte13() const { return Byte13; }
  virtual bool isNumeric() const {
    return inRange(1, 4) && (isMatrix() || isVector() || isScalar());
  }
  virtual bool isSignedIntegerImage() const {
    uint32_t B = getBasicType();
    return (B >= 92 && B <= 94) || (B >= 103 && B <= 107) || B == 114 ||
           B == 118 || B == 119;
  }
  virtual bool isUnsignedIntegerImage() const {
    uint32_t B = getBasicType();
    return (B >= 95 && B <= 97) || (B >= 108 && B <= 112) || B == 115 ||
           B == 120 || B == 121;
  }

  //===--------------------------------------------------------------------===//
  // Front-end operations.
  //===--------------------------------------------------------------------===//

  // Element type of an array type: Dest becomes a copy of ArrayType with the
  // outermost dimension dropped; a one-dimensional array stops being one.
  static void copyElementType(TSlType &Dest, const TSlType &ArrayType);
  // A new pool type with every field of Src and its own copy of the
  // dimension list.
  static TSlType *copyTypeDeep(const TSlType &Src);
  // Sets the precision of Type and of every field of its structure,
  // recursively.
  static void setHighPrecisionDeep(TSlType &Type, uint32_t Precision);
  // Number of array dimensions: 0 for a type that is not an array.
  size_t getArrayDimensionCount() const;
  // Size of dimension I, outermost first (dimension 0 is the array size).
  uint32_t getArrayDimension(size_t I) const;
  // Both types are arrays of the same dimension list, or neither is one.
  static bool sameArrayDimensions(const TSlType &A, const TSlType &B);

  // The type as diagnostics and the tree dump show it, e.g.
  // "uniform array of 3-component vector of float".
  TString toString() const;

  // Component count of a struct or block type (cached).
  uint32_t getStructSize() const;
  // Components of the whole type, arrays and struct members included.
  uint32_t getTotalComponentCount() const;
  // The same in 64 bits, saturated at 2^63 - 1, so that no product of
  // dimensions or sum of members wraps (unsized dimensions count 1).
  uint64_t getSaturatedComponentCount() const;

  // The overload-mangling code of the type (cached in the type).
  const TString &getMangledName() const;
  void buildMangledName(TString &Out) const;

  //===--------------------------------------------------------------------===//
  // Fields without a slot.
  //===--------------------------------------------------------------------===//
  uint32_t getShapeWord() const { return Shape; }
  uint32_t getArrayWord() const { return ArrayWord; }
  void setArrayWord(uint32_t W) { ArrayWord = W; }
  void setBasicType(uint32_t B) { setBasicTypeBits(B); }
  void setSize(int S) { setSizeBits(S); }
  void setMatrix(bool M) { setMatrixBit(M); }
  void setMatrixRows(int R) { Rows = R; }
  // Setting the array flag off also drops the mangled-name cache.
  void setArray(bool A, int Size = 0);
  int getArraySize() const { return ArraySz; }
  void setArraySize(int S) { ArraySz = S; }
  TArraySizes *getArraySizes() const { return ArrayDims; }
  void setArraySizes(TArraySizes *L) { ArrayDims = L; }
  TTypeList *getStruct() const { return Fields; }
  void setStruct(TTypeList *L) { Fields = L; }
  uint32_t getCachedStructSize() const { return StructSize; }
  uint32_t getImplicitArraySize() const { return ImplicitSize; }
  // Raises the implicit size of every type that shares this array.
  void raiseImplicitArraySize(uint32_t Size);
  void setImplicitArraySize(uint32_t Size) { ImplicitSize = Size; }
  TSlType *getImplicitSizeLink() const { return ImplicitLink; }
  void setImplicitSizeLink(TSlType *T) { ImplicitLink = T; }
  TString *getMangledNameCache() const { return MangledCache; }
  void setMangledNameCache(TString *S) { MangledCache = S; }
  uint8_t getFlagByte(unsigned I) const { return FlagBytes[I]; }
  void setFlagByte(unsigned I, uint8_t V) { FlagBytes[I] = V; }
  void setByte13(uint8_t V) { Byte13 = V; }
  void setByte14(uint8_t V) { Byte14 = V; }
  int32_t getLayoutValue() const { return LayoutValue; }
  void setLayoutValue(int32_t V) { LayoutValue = V; }
  int32_t getViewCount() const { return ViewCount; }
  void setViewCount(int32_t V) { ViewCount = V; }
  uint32_t getMemoryBits() const { return MemoryBits; }
  void setMemoryBits(uint32_t V) { MemoryBits = V; }
  TSlSymbol *getSymbol2() const { return Symbol2; }
  void setSymbol2(TSlSymbol *S) { Symbol2 = S; }
  TVector<uint32_t> *getWordList() const { return WordList; }
  void setWordList(TVector<uint32_t> *L) { WordList = L; }

  // Front-end names of the most used slots.
  bool isStruct() const { return Fields != nullptr; }
  TString *getTypeName() const { return TypeName; }
  TString *getFieldName() const { return FieldName; }
  int32_t getLocation() const { return Location; }
  int32_t getBinding() const { return Binding; }
  uint32_t getDeclaredPrecision() const { return DeclPrec; }

private:
  bool inRange(uint32_t Lo, uint32_t Hi) const {
    uint32_t B = getBasicType();
    return B >= Lo && B <= Hi;
  }
  void setBasicTypeBits(uint32_t B) { Shape = (Shape & ~0x1ffu) | (B & 0x1ff); }
  void setSizeBits(int S) {
    Shape = (Shape & ~(0xffu << 18)) | ((uint32_t(S) & 0xff) << 18);
  }
  void setMatrixBit(bool M) {
    Shape = (Shape & 0x7fffffffu) | (uint32_t(M) << 31);
  }
  void setArrayBit(bool A) { ArrayWord = (ArrayWord & ~1u) | uint32_t(A); }
  static int setPoolName(TString *&Slot, const char *Text, size_t Length);
  // Every field from Shape to WordList, in one copy.
  void copyFields(const TSlType &Other) {
    char *To = reinterpret_cast<char *>(&Shape);
    const char *From = reinterpret_cast<const char *>(&Other.Shape);
    std::memcpy(To, From,
                size_t(reinterpret_cast<char *>(&WordList + 1) - To));
  }

  uint32_t Shape = 0;
  uint32_t ArrayWord = 0;
  int32_t ArraySz = 0;
  int32_t Rows = 1;
  TTypeList *Fields = nullptr;
  TArraySizes *ArrayDims = nullptr;
  mutable uint32_t StructSize = 0;
  uint32_t ImplicitSize = 0;
  TSlType *ImplicitLink = nullptr;
  TString *FieldName = nullptr;
  mutable TString *MangledCache = nullptr;
  TString *TypeName = nullptr;
  TString *ThirdName = nullptr;
  // invariant, precise, 3 interpolation, centroid, sample, patch, 3 further
  // auxiliary flags, pad.
  uint8_t FlagBytes[12] = {};
  uint8_t ExplicitOffsets = 0;
  uint8_t Byte13 = 0;
  uint16_t Prec = 0;
  uint16_t DeclPrec = 0;
  uint32_t LayoutSelector = 0;
  uint32_t BlockPacking = 0;
  uint32_t MatrixLayout = 0;
  int32_t Location = -1;
  int32_t Component = -1;
  int32_t Binding = -1;
  int32_t Offset = -1;
  int32_t Set = -1;
  int32_t Index = -1;
  int32_t LayoutValue = -1;
  uint8_t Byte14 = 0;
  int32_t InputAttachmentIndex = -1;
  uint32_t ImageFormat = 0;
  uint32_t MemoryBits = 0;
  int32_t ConstantId = -1;
  int32_t ViewCount = -1;
  uint8_t Byte15 = 0;
  uint32_t BaseAlignment = 4;
  TSlVariable *OwningBlock = nullptr;
  int32_t MemberIndex = -1;
  int32_t ValueBindingId = -1;
  TSlSymbol *Symbol2 = nullptr;
  TVector<uint32_t> *WordList = nullptr;
};

#endif // GL_CORE_INCLUDE_ES_SL_TYPES_H
