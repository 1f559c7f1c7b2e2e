//===- TypeManager.cpp - Front-end types by type id -----------------------===//
//
// SymbolType codes of front-end types, their slot counts and scalar kinds,
// image properties, the LLVM type caches and the filling of a SymbolType
// for a variable.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/TypeManager.h"

#include "llvm/VGPU/VGPUAssert.h"

namespace {

// Element chains deeper than this are a cycle in a malformed module.
constexpr unsigned MaxTypeDepth = 256;

// Depths 0 to 256 pass and 257 is fatal, so a type that contains itself ends in an error instead
// of an endless walk.
void checkDepth(unsigned Depth) {
  if (Depth > MaxTypeDepth)
    VGPU_UNREACHABLE("type chain too deep");
}

enum ElementKind { ElementFloat, ElementSigned, ElementUnsigned };

// Storage-image code offsets within a family of eleven.
uint32_t storageImageOffset(const ImageDescription &I) {
  // The caller adds the offset to the base of the element kind: a multisampled 2D array gives 6,
  // and with the float base 160 the code 166.
  switch (I.dim) {
  case Dim1D:
    return I.arrayed ? 1 : 0;
  case DimBuffer:
    // Buffer, rectangle and 3D images have a single code each, so the arrayed flag is ignored for
    // them.
    return 2;
  case Dim2D:
    if (I.multisampled)
      return I.arrayed ? 6 : 5;
    return I.arrayed ? 4 : 3;
  case DimRect:
    return 7;
  case Dim3D:
    return 8;
  case DimCube:
    return I.arrayed ? 10 : 9;
  default:
    // Zero is the valid offset of a plain 1D image, so a dimension without a code needs a
    // different marker.
    return ~0u;
  }
}

// Integer element kinds are tested before depth, so the depth flag changes the code of float
// images only. A dimension not listed gives 0.
uint32_t textureCode(const ImageDescription &I, ElementKind E) {
  bool A = I.arrayed, MS = I.multisampled, Depth = I.depth;
  switch (I.dim) {
  case Dim1D:
    if (E == ElementSigned)
      return A ? 62 : 61;
    if (E == ElementUnsigned)
      return A ? 64 : 63;
    if (Depth)
      return A ? 60 : 76;
    return A ? 59 : 58;
  case Dim2D:
    if (E == ElementSigned)
      return MS ? (A ? 98 : 95) : (A ? 84 : 81);
    if (E == ElementUnsigned)
      return MS ? (A ? 99 : 96) : (A ? 88 : 85);
    // Multisampling is tested before depth: a multisampled float image gets 94 or 97 whatever its
    // depth flag says.
    if (MS)
      return A ? 97 : 94;
    if (Depth)
      return A ? 80 : 77;
    return A ? 79 : 65;
  case Dim3D:
    return E == ElementSigned ? 82 : E == ElementUnsigned ? 86 : 66;
  case DimCube:
    if (E == ElementSigned)
      return A ? 101 : 83;
    if (E == ElementUnsigned)
      return A ? 102 : 87;
    if (Depth)
      return A ? 103 : 78;
    return A ? 100 : 67;
  case DimRect:
    return Depth && E == ElementFloat ? 90 : 89;
  case DimBuffer:
    return E == ElementSigned ? 92 : E == ElementUnsigned ? 93 : 91;
  default:
    return 0;
  }
}

} // namespace

// The record lives on the heap behind its map slot, so the returned reference survives later
// additions. Adding the same id again destroys the old record, and references to that one become
// invalid.
TypeRecord &TypeManager::add(uint32_t Id, uint32_t Kind) {
  auto &Slot = Records[Id];
  Slot = std::make_unique<TypeRecord>();
  Slot->kind = Kind;
  return *Slot;
}

TypeRecord &TypeManager::addBool(uint32_t Id) { return add(Id, TypeBool); }

// getScalarKindFlags later merges operand 0 with a sign bit chosen by operand 2, and the type
// codes of vectors and images also read operand 2.
TypeRecord &TypeManager::addInteger(uint32_t Id, uint32_t Flags,
                                    uint32_t Width, bool Signed) {
  TypeRecord &R = add(Id, TypeInteger);
  R.operands[0] = Flags;
  R.operands[1] = Width;
  R.operands[2] = Signed ? 1 : 0;
  return R;
}

TypeRecord &TypeManager::addFloat(uint32_t Id, uint32_t Flags) {
  TypeRecord &R = add(Id, TypeFloat);
  R.operands[0] = Flags;
  return R;
}

TypeRecord &TypeManager::addVector(uint32_t Id, uint32_t ComponentId,
                                   uint32_t Count) {
  TypeRecord &R = add(Id, TypeVector);
  R.operands[0] = ComponentId;
  R.operands[1] = Count;
  return R;
}

// Operand 1 counts columns. The row count is not stored here; it is read from operand 1 of the
// column's vector record.
TypeRecord &TypeManager::addMatrix(uint32_t Id, uint32_t ColumnId,
                                   uint32_t Count) {
  TypeRecord &R = add(Id, TypeMatrix);
  R.operands[0] = ColumnId;
  R.operands[1] = Count;
  return R;
}

TypeRecord &TypeManager::addImage(uint32_t Id, const ImageDescription &Image) {
  TypeRecord &R = add(Id, TypeImage);
  R.image = std::make_unique<ImageDescription>(Image);
  return R;
}

TypeRecord &TypeManager::addSampler(uint32_t Id) {
  return add(Id, TypeSampler);
}

TypeRecord &TypeManager::addSampledImage(uint32_t Id, uint32_t ImageId) {
  TypeRecord &R = add(Id, TypeSampledImage);
  R.operands[0] = ImageId;
  return R;
}

TypeRecord &TypeManager::addArray(uint32_t Id, uint32_t ElementId,
                                  uint32_t Length) {
  TypeRecord &R = add(Id, TypeArray);
  R.operands[0] = ElementId;
  R.operands[1] = Length;
  return R;
}

TypeRecord &TypeManager::addStruct(uint32_t Id,
                                   std::vector<StructMember> Members,
                                   uint32_t ByteSize) {
  TypeRecord &R = add(Id, TypeStruct);
  R.members = std::move(Members);
  R.byteSize = ByteSize;
  return R;
}

TypeRecord &TypeManager::addPointer(uint32_t Id, uint32_t PointeeId,
                                    uint32_t StorageClass) {
  TypeRecord &R = add(Id, TypePointer);
  R.operands[0] = PointeeId;
  R.operands[1] = StorageClass;
  return R;
}

// Shares the kind of an ordinary pointer; the fixed storage class in operand 1 and the extra
// operand list tell it apart.
TypeRecord &TypeManager::addPhysicalPointer(uint32_t Id, uint32_t PointeeId,
                                            std::vector<uint32_t> Operands) {
  TypeRecord &R = add(Id, TypePointer);
  R.operands[0] = PointeeId;
  R.operands[1] = PhysicalStorageBufferClass;
  R.pointerOperands = std::move(Operands);
  return R;
}

TypeRecord &TypeManager::addFunction(uint32_t Id, uint32_t ResultId,
                                     std::vector<uint32_t> Parameters) {
  TypeRecord &R = add(Id, TypeFunction);
  R.operands[0] = ResultId;
  // The count must be taken before the move on the next line empties the vector.
  R.operands[1] = uint32_t(Parameters.size());
  R.parameterTypes = std::move(Parameters);
  return R;
}

TypeRecord &TypeManager::addSignedScalar(uint32_t Id) {
  return add(Id, TypeSignedScalar);
}

// Returns null for an unknown id, and callers differ in their answer: countSlots counts one slot,
// getSymbolTypeCode gives 0 and getScalarKindFlags is fatal.
const TypeRecord *TypeManager::getRecord(uint32_t Id) const {
  auto It = Records.find(Id);
  return It == Records.end() ? nullptr : It->second.get();
}

uint32_t TypeManager::getImageTypeCode(const TypeRecord &R) const {
  const ImageDescription &I = *R.image;
  // Float is the default, kept when the sampled type is unknown or is neither an integer nor a
  // signed scalar.
  ElementKind E = ElementFloat;
  if (const TypeRecord *S = getRecord(I.sampledTypeId)) {
    if (S->kind == TypeInteger)
      E = S->operands[2] ? ElementSigned : ElementUnsigned;
    else if (S->kind == TypeSignedScalar)
      E = ElementSigned;
  }
  if (I.dim == DimSubpassData) {
    // Read as a 2D array texture.
    if (I.sampled != 2 || I.depth || I.format != 0)
      VGPU_UNREACHABLE("");
    if (E == ElementSigned)
      return I.multisampled ? 98 : 84;
    if (E == ElementUnsigned)
      return I.multisampled ? 99 : 88;
    return I.multisampled ? 97 : 79;
  }
  // Only the value 1 selects the texture codes; any other value is treated as a storage image.
  if (I.sampled == 1)
    return textureCode(I, E);
  uint32_t Offset = storageImageOffset(I);
  if (Offset == ~0u)
    return 0;
  // The three families lie eleven codes apart, one for each offset. A signed 2D storage image
  // gives 171 + 3 = 174.
  uint32_t Base = E == ElementSigned ? 171 : E == ElementUnsigned ? 182 : 160;
  return Base + Offset;
}

// Arrays are peeled off by looping on the element id, so an array has the code of its innermost
// element. Scalars, pointers, functions and unknown ids give 0.
uint32_t TypeManager::getSymbolTypeCode(uint32_t Id) const {
  for (unsigned Depth = 0;; ++Depth) {
    checkDepth(Depth);
    const TypeRecord *R = getRecord(Id);
    if (!R)
      return 0;
    switch (R->kind) {
    case TypeVector: {
      uint32_t Count = R->operands[1];
      if (Count < 2 || Count > 4)
        return 0;
      const TypeRecord *C = getRecord(R->operands[0]);
      // Vectors of two to four components take three consecutive codes per base, so an unsigned
      // vector of three gives 10 + 3 - 2 = 11. Components other than integers use base 1.
      uint32_t Base = 1;
      if (C && C->kind == TypeInteger)
        Base = C->operands[2] ? 7 : 10;
      return Base + Count - 2;
    }
    case TypeMatrix: {
      const TypeRecord *Column = getRecord(R->operands[0]);
      uint32_t Rows = Column && Column->kind == TypeVector
                          ? Column->operands[1]
                          : 0;
      uint32_t Columns = R->operands[1];
      if (Columns < 2 || Columns > 4 || Rows < 2 || Rows > 4)
        return 0;
      // Nine consecutive codes, columns first: three columns of four rows give StcMat2 + 3 + 2.
      return StcMat2 + (Columns - 2) * 3 + (Rows - 2);
    }
    case TypeImage:
      return getImageTypeCode(*R);
    case TypeSampledImage: {
      const TypeRecord *Image = getRecord(R->operands[0]);
      if (!Image || Image->kind != TypeImage || !Image->image)
        VGPU_UNREACHABLE("");
      return getImageTypeCode(*Image);
    }
    case TypeSampler:
      return StcSeparateSampler;
    case TypeStruct:
      return StcStruct;
    case TypeArray:
      Id = R->operands[0];
      continue;
    default:
      return 0;
    }
  }
}

// Integers and floats overwrite Flags while bools and signed scalars add to it, so pass in zero to
// get the flags of this type alone. Structures, images and samplers leave Flags as it was.
void TypeManager::getScalarKindFlags(uint32_t Id, uint32_t &Flags) const {
  for (unsigned Depth = 0;; ++Depth) {
    checkDepth(Depth);
    const TypeRecord *R = getRecord(Id);
    if (!R)
      VGPU_UNREACHABLE("");
    switch (R->kind) {
    case TypeBool:
      Flags |= ScalarBool;
      return;
    case TypeInteger:
      Flags = R->operands[0] | (R->operands[2] ? ScalarSigned : ScalarUnsigned);
      return;
    case TypeFloat:
      Flags = R->operands[0];
      return;
    case TypeSignedScalar:
      Flags |= ScalarSigned;
      return;
    case TypeVector:
    case TypeMatrix:
    case TypeArray:
      Id = R->operands[0];
      continue;
    default:
      return;
    }
  }
}

// Nested arrays multiply and structure members add up. An array of four 3-column matrices counts
// 12, or 4 with MatrixAsOne. An empty structure counts 0, and scalars, vectors and unknown types
// count 1.
uint32_t TypeManager::countSlots(uint32_t Id, bool MatrixAsOne,
                                 unsigned Depth) const {
  checkDepth(Depth);
  const TypeRecord *R = getRecord(Id);
  if (!R)
    return 1;
  switch (R->kind) {
  case TypeMatrix:
    return MatrixAsOne ? 1 : R->operands[1];
  case TypeArray:
    return R->operands[1] * countSlots(R->operands[0], MatrixAsOne, Depth + 1);
  case TypeStruct: {
    uint32_t Sum = 0;
    for (const StructMember &M : R->members)
      Sum += countSlots(M.typeId, MatrixAsOne, Depth + 1);
    return Sum;
  }
  default:
    return 1;
  }
}

uint32_t TypeManager::getSlotCount(uint32_t Id) const {
  return countSlots(Id, false, 0);
}

uint32_t TypeManager::getFlatElementCount(uint32_t Id) const {
  return countSlots(Id, true, 0);
}

void TypeManager::getImageInfo(const TypeRecord &Record,
                               ImageDescription &Out) const {
  const TypeRecord *R = &Record;
  // Only one array level is removed; an array of arrays of images ends in the fatal check below.
  if (R->kind == TypeArray)
    R = getRecord(R->operands[0]);
  if (!R || R->kind != TypeImage || !R->image)
    VGPU_UNREACHABLE("");
  const ImageDescription &I = *R->image;
  Out = I;
  // The three flags are reduced to 0 or 1, so callers may compare them directly.
  Out.depth = I.depth != 0;
  Out.arrayed = I.arrayed != 0;
  Out.multisampled = I.multisampled != 0;
}

// Arrays are not unwrapped, so callers must pass the element record to learn about an array of
// samplers.
bool TypeManager::isSampledType(const TypeRecord &Record) const {
  if (Record.kind == TypeSampler || Record.kind == TypeSampledImage)
    return true;
  return Record.kind == TypeImage && Record.image && Record.image->sampled == 1;
}

// Relaxed and ordinary types are cached apart, because one id can have a different LLVM type in
// each mode. Null means not cached yet.
llvm::Type *TypeManager::lookupLLVMType(uint32_t Id, bool Relaxed) const {
  const auto &Cache = Relaxed ? RelaxedTypeCache : TypeCache;
  auto It = Cache.find(Id);
  return It == Cache.end() ? nullptr : It->second;
}

void TypeManager::cacheLLVMType(uint32_t Id, llvm::Type *Ty, bool Relaxed) {
  (Relaxed ? RelaxedTypeCache : TypeCache)[Id] = Ty;
}

// The pointer refers to the stored string, so it must not be kept across a setMemberName for the
// same member.
const char *TypeManager::findMemberName(uint32_t StructId,
                                        uint32_t Member) const {
  auto It = MemberNames.find(StructId);
  if (It == MemberNames.end())
    return nullptr;
  auto M = It->second.find(Member);
  return M == It->second.end() ? nullptr : M->second.c_str();
}

void TypeManager::setMemberName(uint32_t StructId, uint32_t Member,
                                std::string Name) {
  MemberNames[StructId][Member] = std::move(Name);
}

void TypeManager::fillSymbolType(SymbolType &Out, uint32_t Id,
                                 uint32_t StorageClass, uint32_t Precision,
                                 uint32_t SecondPrecision,
                                 const TArraySizes *Dims) const {
  const TypeRecord *R = getRecord(Id);
  // Follows the array walk down, so that afterwards ElementId and R both describe the innermost
  // element.
  uint32_t ElementId = Id;
  TArraySizes *List = nullptr;
  if ((R && R->kind == TypeArray) || Dims) {
    List = newPoolObject<TArraySizes>();
    // The caller's dimensions go in front of the type's own: Dims {4} on an array of 2 arrays of 3
    // gives {4, 2, 3}.
    if (Dims)
      List->assign(Dims->begin(), Dims->end());
    for (unsigned Depth = 0; R && R->kind == TypeArray; ++Depth) {
      checkDepth(Depth);
      List->push_back(R->operands[1]);
      ElementId = R->operands[0];
      R = getRecord(ElementId);
    }
    // Images and samplers keep one dimension at most: {2, 3} becomes {6}. The product is complete
    // before assign overwrites the list it was read from.
    if (R &&
        (R->kind == TypeImage || R->kind == TypeSampler ||
         R->kind == TypeSampledImage) &&
        List->size() >= 2) {
      uint32_t Product = 1;
      for (uint32_t D : *List)
        Product *= D;
      List->assign(1, Product);
    }
  }

  uint32_t Code, Class;
  // These two storage classes are tested before the structure case, so a block gets its block code
  // although its type is a structure.
  if (StorageClass == 10) {
    Code = StcUniformBlock;
    Class = 124; // uniform buffer
  } else if (StorageClass == 14) {
    Code = StcBufferBlock;
    Class = 125; // buffer
  } else if (R && R->kind == TypeStruct) {
    Code = StcStruct;
    Class = 123; // structure
  } else {
    Code = getSymbolTypeCode(ElementId);
    uint32_t Flags = 0;
    // An unknown element id is fatal here, although getSymbolTypeCode has just returned 0 for it.
    getScalarKindFlags(ElementId, Flags);
    // Images and samplers set no scalar flags, so their class is picked by type code. Codes not
    // listed, such as 81, end in class 1.
    if (Flags & 8)
      Class = 3; // bool
    else if (Flags & 4)
      Class = 4; // uint
    else if (Flags & 2)
      Class = 2; // int
    else if (Code == 58 || Code == 65)
      Class = 13;
    else if (Code == 66)
      Class = 14;
    else if (Code == 79)
      Class = 19;
    else if (Code == 80)
      Class = 20;
    else
      Class = 1; // float
  }
  // Only the structure code may come with precision 0.
  if (Precision == 0 && Code != StcStruct)
    VGPU_UNREACHABLE("");

  Out = SymbolType();
  Out.typeCode = uint16_t(Code);
  Out.qualifier = uint16_t(StorageClass);
  // Precision fills bits 28 to 31 and the class bits 0 to 7: precision 2 with class 4 gives
  // 0x20000004.
  Out.basicWord = (Precision & 0xF) << 28 | (Class & 0xFF);
  // A second precision of 0 means none was given, and the first one is used.
  Out.layoutWord = (SecondPrecision ? SecondPrecision : Precision) & 0xF;
  // R is the innermost element, so blocks and arrays of structures also record their structure's
  // id and member count.
  if (R && R->kind == TypeStruct) {
    Out.structTypeId = ElementId;
    Out.structMemberCount = uint32_t(R->members.size());
  }
  // Must follow the reset of Out above, which would otherwise drop the list.
  if (List)
    Out.setArraySizes(List);
}
