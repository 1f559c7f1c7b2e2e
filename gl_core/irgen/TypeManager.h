//===- TypeManager.h - Front-end types by type id ---------------*- C++ -*-===//
//
// The table of front-end types that the SPIR-V front end fills while it
// decodes a module: one record per type id. The IR generator derives
// SymbolType codes, slot counts, scalar kinds and image properties from it
// and keeps two caches of LLVM types per id here. Every 32-bit id can be
// stored; a query on an id without a record never reads one.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_TYPEMANAGER_H
#define GL_CORE_IRGEN_TYPEMANAGER_H

#include "gl_core/irgen/Symbol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace llvm {
class Type;
} // namespace llvm

enum TypeRecordKind : uint32_t {
  TypeVoid = 0,
  TypeBool = 1,
  TypeInteger = 2,
  TypeFloat = 3,
  TypeVector = 4,
  TypeMatrix = 5,
  TypeImage = 6,
  TypeSampler = 7,
  TypeSampledImage = 8,
  TypeArray = 9,
  TypeStruct = 10,
  TypePointer = 12,
  TypeFunction = 13,
  TypeSignedScalar = 14,
};

// The storage class of a pointer into buffer memory by address.
constexpr uint32_t PhysicalStorageBufferClass = 5349;

enum ImageDim : uint32_t {
  Dim1D = 0,
  Dim2D = 1,
  Dim3D = 2,
  DimCube = 3,
  DimRect = 4,
  DimBuffer = 5,
  DimSubpassData = 6,
};

// Sampled mode 1 is a sampled texture, 2 a storage image.
struct ImageDescription {
  uint32_t sampledTypeId = 0;
  uint32_t dim = 0;
  uint32_t depth = 0;
  uint32_t arrayed = 0;
  uint32_t multisampled = 0;
  uint32_t sampled = 0;
  uint32_t format = 0;
  // The access qualifier (~0u when the type has none).
  uint32_t access = ~0u;
};

struct StructMember {
  uint32_t typeId = 0;
  uint32_t words[3] = {};
};

// Bits of getScalarKindFlags beyond a scalar's own flag word.
enum ScalarKindFlag : uint32_t {
  ScalarSigned = 2,
  ScalarUnsigned = 4,
  ScalarBool = 8 | 2,
};

struct TypeRecord {
  uint32_t kind = 0;
  // By kind: integer {flags, width, signed}; float {flags}; vector
  // {component id, count}; matrix {column id, count}; sampled image
  // {image id}; array {element id, length}; pointers {pointee id}.
  uint32_t operands[3] = {};
  std::unique_ptr<ImageDescription> image;
  std::vector<StructMember> members;
  uint32_t byteSize = 0;
  std::vector<uint32_t> pointerOperands;
  // Function records: the parameter type ids (operands[0] is the result
  // type id).
  std::vector<uint32_t> parameterTypes;
  // Struct records: TypeFlagWholeStruct makes one block-member symbol
  // stand for the whole struct.
  uint32_t flags = 0;
};

enum TypeRecordFlag : uint32_t {
  TypeFlagWholeStruct = 16,
};

class TypeManager {
public:
  TypeManager() = default;
  TypeManager(const TypeManager &) = delete;
  TypeManager &operator=(const TypeManager &) = delete;

  // Builders of the front end; each replaces a record of the same id.
  TypeRecord &addBool(uint32_t Id);
  TypeRecord &addInteger(uint32_t Id, uint32_t Flags, uint32_t Width,
                         bool Signed);
  TypeRecord &addFloat(uint32_t Id, uint32_t Flags);
  TypeRecord &addVector(uint32_t Id, uint32_t ComponentId, uint32_t Count);
  TypeRecord &addMatrix(uint32_t Id, uint32_t ColumnId, uint32_t Count);
  TypeRecord &addImage(uint32_t Id, const ImageDescription &Image);
  TypeRecord &addSampler(uint32_t Id);
  TypeRecord &addSampledImage(uint32_t Id, uint32_t ImageId);
  TypeRecord &addArray(uint32_t Id, uint32_t ElementId, uint32_t Length);
  TypeRecord &addStruct(uint32_t Id, std::vector<StructMember> Members,
                        uint32_t ByteSize);
  // Pointers keep their storage class in operands[1].
  TypeRecord &addPointer(uint32_t Id, uint32_t PointeeId,
                         uint32_t StorageClass = 0);
  // A PhysicalStorageBuffer pointer: a "$VkPointer" value.
  TypeRecord &addPhysicalPointer(uint32_t Id, uint32_t PointeeId,
                                 std::vector<uint32_t> Operands);
  TypeRecord &addFunction(uint32_t Id, uint32_t ResultId,
                          std::vector<uint32_t> Parameters);
  TypeRecord &addSignedScalar(uint32_t Id);

  // Null for an id without a record.
  const TypeRecord *getRecord(uint32_t Id) const;

  // The SymbolType code of an id; 0 for scalars and ids without a record.
  uint32_t getSymbolTypeCode(uint32_t Id) const;
  // Adds the scalar element's kind to Flags; fatal without a record.
  void getScalarKindFlags(uint32_t Id, uint32_t &Flags) const;
  uint32_t getSlotCount(uint32_t Id) const;
  // As getSlotCount, but a matrix counts 1.
  uint32_t getFlatElementCount(uint32_t Id) const;
  // The image of Record, or of its element for an array; fatal otherwise.
  void getImageInfo(const TypeRecord &Record, ImageDescription &Out) const;
  bool isSampledType(const TypeRecord &Record) const;

  llvm::Type *lookupLLVMType(uint32_t Id, bool Relaxed) const;
  void cacheLLVMType(uint32_t Id, llvm::Type *Ty, bool Relaxed);

  const char *findMemberName(uint32_t StructId, uint32_t Member) const;
  void setMemberName(uint32_t StructId, uint32_t Member, std::string Name);

  // Fills Out for a variable of type Id with the storage class (10 uniform
  // block, 14 storage block), precisions and outer dimensions Dims (or
  // null). Precision 0 is fatal except for a struct.
  void fillSymbolType(SymbolType &Out, uint32_t Id, uint32_t StorageClass,
                      uint32_t Precision, uint32_t SecondPrecision,
                      const TArraySizes *Dims) const;

private:
  TypeRecord &add(uint32_t Id, uint32_t Kind);
  uint32_t getImageTypeCode(const TypeRecord &Image) const;
  uint32_t countSlots(uint32_t Id, bool MatrixAsOne, unsigned Depth) const;

  std::unordered_map<uint32_t, std::unique_ptr<TypeRecord>> Records;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, std::string>>
      MemberNames;
  std::unordered_map<uint32_t, llvm::Type *> TypeCache;
  std::unordered_map<uint32_t, llvm::Type *> RelaxedTypeCache;
};

#endif // GL_CORE_IRGEN_TYPEMANAGER_H
