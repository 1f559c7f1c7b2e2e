//===- es_sl_Types.cpp - The GLSL type class ------------------------------===//
//
// Name tables, copies, the type text, struct sizes and the overload-mangling
// codes of TSlType.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Include/es_sl_Types.h"
#include "gl_core/OsUtils.h"

#include "llvm/ADT/DenseMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Implements the parts of TSlType that need more than a bit field: names, array dimensions,
// component counts, readable text and mangled names. Array shape is held twice, as the outermost
// size in ArraySz and as an optional list in ArrayDims, and most methods here have to reconcile
// the two. Strings and dimension lists come from the global pool, so types point to them without
// freeing them. Struct sizes and mangled names are computed on first use and cached in the type,
// so code that changes a type must keep those caches in mind.
static const char *const BasicTypeNames[EbtNumNamed] = {
#define TSL_BASIC_TYPE(Enum, Code, Name) Name,
#include "gl_core/Include/BasicTypes.def"
#undef TSL_BASIC_TYPE
};

// The rows are looked up by enum value, so the order of the .def file must match the numbering of
// the qualifiers.
static const char *const QualifierNames[EvqNumNamed] = {
#define TSL_QUALIFIER(Enum, Code, Name) Name,
#include "gl_core/Include/Qualifiers.def"
#undef TSL_QUALIFIER
};

const char *getBasicTypeName(uint32_t BasicType) {
  // Covers both a value beyond the table and a row without a name, so callers never receive null.
  const char *Name =
      BasicType < EbtNumNamed ? BasicTypeNames[BasicType] : nullptr;
  return Name ? Name : "unknown type";
}

const char *getQualifierName(uint32_t Qualifier) {
  const char *Name =
      Qualifier < EvqNumNamed ? QualifierNames[Qualifier] : nullptr;
  return Name ? Name : "unknown qualifier";
}

TSlType::TSlType(uint32_t BasicType, uint32_t Qualifier, int Size, bool Matrix,
                 bool Array, int MatrixRows) {
  setBasicTypeBits(BasicType);
  setQualifier(Qualifier);
  setSizeBits(Size);
  setMatrixBit(Matrix);
  setArrayBit(Array);
  Rows = MatrixRows;
}

int TSlType::setPoolName(TString *&Slot, const char *Text, size_t Length) {
  // Cleared first, so the slot is null rather than stale if either the allocation or the string
  // construction fails.
  Slot = nullptr;
  TPoolAllocator &Pool = GetGlobalPoolAllocator();
  void *Storage = Pool.allocate(sizeof(TString));
  if (Storage) {
    // The string's own buffer comes from the pool too and may throw bad_alloc; that failure ends
    // in the same log message as a null Storage.
    try {
      Slot = new (Storage) TString(Text ? Text : "", Text ? Length : 0,
                                   TPoolAdaptor<char>(Pool));
      return 0;
    } catch (const std::bad_alloc &) {
    }
  }
  return vglc::osLogMessage(1, FrontEndLogTag, 0, 154, "NewPoolTString", "%s",
                            PoolStringFailureText);
}

void TSlType::setArray(bool A, int Size) {
  setArrayBit(A);
  ArraySz = Size;
  if (!A)
    MangledCache = nullptr;
}

void TSlType::raiseImplicitArraySize(uint32_t Size) {
  // Types joined by ImplicitLink share one implicit size. The walk accepts a chain ending in null
  // or a ring leading back to this type; a ring that bypasses it would never end. Sizes only grow:
  // raising 3 and 5 to 4 gives 4 and 5.
  for (TSlType *T = this; T; T = T->ImplicitLink) {
    if (T->ImplicitSize < Size)
      T->ImplicitSize = Size;
    if (T->ImplicitLink == this)
      break;
  }
}

void TSlType::copyElementType(TSlType &Dest, const TSlType &ArrayType) {
  VGLC_SL_TYPES_ASSERT(ArrayType.isArray(),
                       "element type of a type that is not an array");
  Dest = ArrayType;
  // The cached code names the array type, not its element.
  Dest.MangledCache = nullptr;
  TArraySizes *Dims = ArrayType.ArrayDims;
  // Removing the outermost dimension of [2][3][4] leaves an array [3][4] with ArraySz 3. A new
  // list is built because Dest still shares the original one after the assignment.
  if (Dims && Dims->size() > 1) {
    void *Storage = GetGlobalPoolAllocator().allocate(sizeof(TArraySizes));
    VGLC_SL_TYPES_ASSERT(Storage, "no pool memory for an array dimension list");
    auto *Inner = new (Storage)
        TArraySizes(Dims->begin() + 1, Dims->end(), TPoolAdaptor<uint32_t>());
    Dest.ArrayDims = Inner;
    Dest.ArraySz = static_cast<int32_t>((*Inner)[0]);
    return;
  }
  // With a single dimension the element is no array any more, so every trace of the array goes,
  // including the link that would let later implicit size changes reach it.
  Dest.ArraySz = 0;
  Dest.ArrayDims = nullptr;
  Dest.ImplicitSize = 0;
  Dest.ImplicitLink = nullptr;
  Dest.setArrayBit(false);
}

void TSlType::setHighPrecisionDeep(TSlType &Type, uint32_t Precision) {
  Type.setPrecision(Precision);
  // Recurses into the field types in place, so any other type sharing this field list sees the new
  // precision as well.
  if (TTypeList *Fields = Type.getStruct())
    for (TTypeLine &Field : *Fields)
      setHighPrecisionDeep(*Field.type, Precision);
}

TSlType *TSlType::copyTypeDeep(const TSlType &Src) {
  TSlType *Copy = newPoolObject<TSlType>(Src);
  // Gives the copy its own dimension list, so that changing its dimensions leaves Src alone. No
  // other pointed-to data is duplicated here.
  if (Src.ArrayDims)
    Copy->ArrayDims = newPoolObject<TArraySizes>(*Src.ArrayDims);
  return Copy;
}

size_t TSlType::getArrayDimensionCount() const {
  if (!isArray())
    return 0;
  // A missing list and a list of one entry both mean a single dimension, whose size is in ArraySz.
  return ArrayDims && ArrayDims->size() > 1 ? ArrayDims->size() : 1;
}

uint32_t TSlType::getArrayDimension(size_t I) const {
  // Dimension 0 is read from ArraySz even if a list exists; the list serves the inner ones. An
  // index out of range gives 0.
  if (I == 0)
    return static_cast<uint32_t>(ArraySz);
  return ArrayDims && I < ArrayDims->size() ? (*ArrayDims)[I] : 0;
}

bool TSlType::sameArrayDimensions(const TSlType &A, const TSlType &B) {
  size_t N = A.getArrayDimensionCount();
  if (N != B.getArrayDimensionCount())
    return false;
  for (size_t I = 0; I < N; ++I)
    if (A.getArrayDimension(I) != B.getArrayDimension(I))
      return false;
  // A list's outermost entry takes part too where a type keeps one.
  auto Outer = [](const TSlType &T) {
    return T.ArrayDims && !T.ArrayDims->empty() ? (*T.ArrayDims)[0]
                                                : uint32_t(T.ArraySz);
  };
  // Two non-arrays have count 0 and compare equal, whatever their size fields hold.
  return N == 0 || Outer(A) == Outer(B);
}

TString TSlType::toString() const {
  TString S;
  char Buf[64];
  // Qualifiers numbered below EvqConst are left out of the text.
  if (getQualifier() >= EvqConst) {
    S += getQualifierName(getQualifier());
    S += ' ';
  }
  if (isArray()) {
    S += "array";
    // Arrays of arrays show every dimension, outermost first.
    if (getArrayDimensionCount() > 1) {
      // Dimensions [2][3] of a 4-component vector read "array[2][3] of 4-component vector of",
      // then the basic type. A single dimension shows no size: just "array of".
      for (size_t I = 0, N = getArrayDimensionCount(); I < N; ++I) {
        snprintf(Buf, sizeof(Buf), "[%u]", getArrayDimension(I));
        S += Buf;
      }
    }
    S += " of ";
  }
  if (isMatrix()) {
    snprintf(Buf, sizeof(Buf), "%dX%d matrix of ", getSize(), getMatrixRows());
    S += Buf;
  } else if (getSize() >= 2) {
    snprintf(Buf, sizeof(Buf), "%d-component vector of ", getSize());
    S += Buf;
  }
  S += getBasicTypeName(getBasicType());
  return S;
}

static bool isAggregateBasicType(uint32_t B) {
  return B >= EbtStruct && B <= EbtBufferBlock;
}

// Array length of a type for component counts: the declared or the implicit
// size, whichever is larger.
static uint32_t arrayLength(const TSlType &T) {
  uint64_t Declared;
  TArraySizes *Dims = T.getArraySizes();
  if (!Dims || Dims->size() == 1) {
    // An unsized array has a declared size of 0 and takes its length from the implicit size:
    // declared 0 with implicit 5 gives 5. Dimensions 2 and 3 multiply to 6.
    Declared = static_cast<uint32_t>(T.getArraySize());
  } else {
    Declared = 1;
    for (uint32_t D : *Dims)
      Declared *= D;
  }
  uint64_t Len = std::max<uint64_t>(Declared, T.getImplicitArraySize());
  return static_cast<uint32_t>(Len);
}

uint32_t TSlType::getStructSize() const {
  VGLC_SL_TYPES_ASSERT(Fields, "struct size of a type without fields");
  // Zero means not computed yet, so a sum of zero is worked out again on each call.
  if (StructSize)
    return StructSize;
  uint32_t Sum = 0;
  for (const TTypeLine &F : *Fields) {
    const TSlType &T = *F.type;
    // Nested structures recurse and cache their own size. A 3-component field and an array of 4
    // scalars add up to 3 + 4 = 7.
    uint32_t N = isAggregateBasicType(T.getBasicType())
                     ? T.getStructSize()
                     : static_cast<uint32_t>(T.getComponentCount());
    if (T.isArray())
      N *= arrayLength(T);
    Sum += N;
  }
  if (Sum)
    StructSize = Sum;
  return Sum;
}

uint32_t TSlType::getTotalComponentCount() const {
  // Unlike getSaturatedComponentCount, this counts implicit array sizes and works in 32 bits
  // without clamping.
  uint32_t N = isAggregateBasicType(getBasicType())
                   ? getStructSize()
                   : static_cast<uint32_t>(getComponentCount());
  if (isArray())
    N *= arrayLength(*this);
  return N;
}

// Half the range, so that adding two clamped values still fits in 64 bits and the sums below can
// be clamped afterwards.
static constexpr uint64_t Saturated = UINT64_MAX / 2;

static uint64_t saturatedProduct(uint64_t A, uint64_t B) {
  // Dividing first detects the overflow before the product is formed; the test on B avoids a
  // division by zero.
  return B && A > Saturated / B ? Saturated : std::min(A * B, Saturated);
}

// Elements of all dimensions of an array type (1 for a non-array and for an
// unsized dimension), saturated.
static uint64_t arrayElements(const TSlType &T) {
  if (!T.isArray())
    return 1;
  const TArraySizes *Dims = T.getArraySizes();
  if (!Dims || Dims->size() <= 1)
    return uint64_t(std::max(1, T.getArraySize()));
  uint64_t N = 1;
  for (uint32_t D : *Dims)
    N = saturatedProduct(N, std::max<uint32_t>(1, D));
  return N;
}

static bool hasFields(const TSlType &T) {
  uint32_t B = T.getBasicType();
  return (B == EbtStruct || B == EbtUniformBlock || B == EbtBufferBlock) &&
         T.getStruct();
}

// The field lists are walked with a stack of their own: structures may nest
// as deep as the source has declarations.
uint64_t TSlType::getSaturatedComponentCount() const {
  const TSlType &T = *this;
  if (!hasFields(T))
    return saturatedProduct(uint64_t(std::max(0, T.getComponentCount())),
                            arrayElements(T));
  // Remembers each finished field list, before any array factor. A structure used by many fields
  // is walked once, which keeps repeated nesting from growing exponentially.
  llvm::DenseMap<const TTypeList *, uint64_t> Done;
  struct Frame {
    const TTypeList *Fields;
    size_t Next;
    uint64_t Sum;
  };
  std::vector<Frame> Stack{{T.getStruct(), 0, 0}};
  while (true) {
    Frame &F = Stack.back();
    if (F.Next == F.Fields->size()) {
      // Copied out because pop_back destroys the frame that F refers to.
      uint64_t Sum = F.Sum;
      Done[F.Fields] = Sum;
      Stack.pop_back();
      if (Stack.empty())
        return saturatedProduct(Sum, arrayElements(T));
      Frame &Parent = Stack.back();
      // The parent's Next still points at the field that caused the push, so it is advanced only
      // now. For a struct holding S s[2] and a scalar, with S of 4 components, the parent gets 4 *
      // 2 = 8, then 1, in total 9.
      const TSlType &Field = *(*Parent.Fields)[Parent.Next++].type;
      Parent.Sum = std::min(
          Saturated, Parent.Sum + saturatedProduct(Sum, arrayElements(Field)));
      continue;
    }
    const TSlType &Field = *(*F.Fields)[F.Next].type;
    uint64_t N;
    if (hasFields(Field)) {
      auto It = Done.find(Field.getStruct());
      if (It == Done.end()) {
        Stack.push_back({Field.getStruct(), 0, 0});
        // push_back may move the frames and leave F dangling, so the loop restarts and fetches the
        // top again.
        continue;
      }
      N = It->second;
    } else {
      N = uint64_t(std::max(0, Field.getComponentCount()));
    }
    F.Sum = std::min(Saturated,
                     F.Sum + saturatedProduct(N, arrayElements(Field)));
    ++F.Next;
  }
}

static const char *basicTypeCode(uint32_t B) {
  switch (B) {
  case EbtFloat:
    return "f";
  case EbtInt:
    return "i";
  case EbtBool:
    return "b";
  case EbtUint:
    return "u";
  case EbtSampler2D:
    return "s2";
  case EbtSampler3D:
    return "s3";
  case EbtSamplerCube:
    return "sC";
  case EbtSampler2DMS:
    return "sM2";
  case EbtSampler2DShadow:
    return "sS2";
  case EbtSamplerCubeShadow:
    return "sSC";
  case EbtSampler2DArray:
    return "s2A";
  case EbtSampler2DArrayShadow:
    return "s2SA";
  case EbtSampler2DMSArray:
    return "sM2A";
  case EbtSamplerBuffer:
    return "sb";
  case EbtISampler2D:
    return "is2";
  case EbtISampler3D:
    return "is3";
  case EbtISamplerCube:
    return "isC";
  case EbtISampler2DMS:
    return "isM2";
  case EbtISampler2DArray:
    return "is2A";
  case EbtISampler2DMSArray:
    return "isM2A";
  case EbtISamplerBuffer:
    return "isb";
  case EbtUSampler2D:
    return "us2";
  case EbtUSampler3D:
    return "us3";
  case EbtUSamplerCube:
    return "usC";
  case EbtUSampler2DMS:
    return "usM2";
  case EbtUSampler2DArray:
    return "us2A";
  case EbtUSampler2DMSArray:
    return "usM2A";
  case EbtUSamplerBuffer:
    return "usb";
  case EbtSamplerCubeArray:
    return "sCA";
  case EbtISamplerCubeArray:
    return "isCA";
  case EbtUSamplerCubeArray:
    return "usCA";
  case EbtSamplerCubeArrayShadow:
    return "sSCA";
  case EbtSamplerExternal2DY2YEXT:
    return "s2y";
  case EbtImage1D:
    return "img1d";
  case EbtImage1DArray:
    return "img1a";
  case EbtImageBuffer:
    return "imgb";
  case EbtIImage1D:
    return "iimg1d";
  case EbtIImage1DArray:
    return "iimg1a";
  case EbtIImageBuffer:
    return "iimgb";
  case EbtUImage1D:
    return "uimg1d";
  case EbtUImage1DArray:
    return "uimg1a";
  case EbtUImageBuffer:
    return "uimgb";
  case EbtImage2D:
    return "img2d";
  case EbtImage2DArray:
    return "img2a";
  case EbtImage2DMS:
    return "img2dms";
  case EbtImage2DMSArray:
    return "img2dmsa";
  case EbtImage2DRect:
    return "img2dr";
  case EbtIImage2D:
    return "iimg2d";
  case EbtIImage2DArray:
    return "iimg2a";
  case EbtIImage2DMS:
    return "iimg2dms";
  case EbtIImage2DMSArray:
    return "iimg2dmsa";
  case EbtIImage2DRect:
    return "iimg2dr";
  case EbtUImage2D:
    return "uimg2d";
  case EbtUImage2DArray:
    return "uimg2a";
  case EbtUImage2DMS:
    return "uimg2dms";
  case EbtUImage2DMSArray:
    return "uimg2dmsa";
  case EbtUImage2DRect:
    return "uimg2dr";
  case EbtImage3D:
    return "img3d";
  case EbtIImage3D:
    return "iimg3d";
  case EbtUImage3D:
    return "uimg3d";
  case EbtImageCube:
    return "imgc";
  case EbtImageCubeArray:
    return "imgca";
  case EbtIImageCube:
    return "iimgc";
  case EbtIImageCubeArray:
    return "iimgca";
  case EbtUImageCube:
    return "uimgc";
  case EbtUImageCubeArray:
    return "uimgca";
  default:
    // The external samplers mangle as sampler2D.
    if (B >= EbtSamplerExternalOES && B <= EbtSamplerExternalOESNV12)
      return "s2";
    return "";
  }
}

void TSlType::buildMangledName(TString &Out) const {
  // A 3-component float vector gives "vf3", a float matrix of size 4 with 3 rows "mf4x3", and an
  // int array of 5 "i1[5]".
  if (isMatrix())
    Out += 'm';
  else if (isVector())
    Out += 'v';

  uint32_t B = getBasicType();
  if (B == EbtStruct || B == EbtUniformBlock) {
    Out += B == EbtStruct ? "struct-" : "ubo-";
    if (TypeName)
      Out.append(TypeName->data(), TypeName->size());
    if (Fields) {
      // Field codes are part of the name, so equally named structures with different fields
      // differ. A struct S of size 1 with a 3-component float vector and an int gives
      // "struct-S-vf3-i11", the last 1 being its own size.
      for (const TTypeLine &F : *Fields) {
        Out += '-';
        F.type->buildMangledName(Out);
      }
    }
  } else {
    Out += basicTypeCode(B);
  }

  // Writes a single character, which is a digit only for sizes 0 to 9.
  Out += static_cast<char>('0' + getSize());
  if (isMatrix()) {
    Out += 'x';
    Out += static_cast<char>('0' + getMatrixRows());
  }
  if (isArray()) {
    char Buf[16];
    if (!ArrayDims) {
      snprintf(Buf, sizeof(Buf), "[%d]", ArraySz);
      Out += Buf;
    } else {
      for (uint32_t D : *ArrayDims) {
        snprintf(Buf, sizeof(Buf), "[%d]", static_cast<int>(D));
        Out += Buf;
      }
    }
  }
}

const TString &TSlType::getMangledName() const {
  // Built on the first request and then reused. Code that alters the shape of a type has to reset
  // MangledCache, as copyElementType does, or the old code is returned.
  if (!MangledCache) {
    TString *S = NewPoolTString("");
    buildMangledName(*S);
    MangledCache = S;
  }
  return *MangledCache;
}
