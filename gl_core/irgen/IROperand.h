//===- IROperand.h - Operands of the IR generator ---------------*- C++ -*-===//
//
// Every expression result, variable reference and built-in value passes
// between a code generator and LLVMIRGen as an IROperand: an owned value
// description (IRValueInfo), an optional second one, a four-lane swizzle and
// a flag word with the width class and integer kind. The generator makes
// and owns every operand; front ends never delete one. Descriptions are made
// by the generator's IRValueInfoStore and held through IRValueInfoPtr.
//
// Opaque pointers carry no element type, so a description keeps the
// element type of its storage pointer itself (storageType).
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_IROPERAND_H
#define GL_CORE_IRGEN_IROPERAND_H

#include "llvm/Support/Allocator.h"
#include "llvm/VGPU/VGPUCommon.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace llvm {
class MDNode;
class Type;
class Value;
} // namespace llvm

class Symbol;

constexpr unsigned MaxValueComponents = 16;
constexpr uint32_t EmptyLane = 4;

// The components of a vector value read once and kept until the insertion
// block changes.
struct ValueRecord {
  uint32_t cachedMask = 0;
  llvm::Value *components[MaxValueComponents] = {};
  // The whole vector the components come from.
  llvm::Value *cachedValue = nullptr;
  unsigned cachedCount = 0;
  uint32_t vectorSize = 0;
  uint32_t arraySize = 0;
  int32_t location = -1;
  // The whole vector is cached.
  bool valid = false;
  // On the generator's list of records holding cached values.
  bool listed = false;
};

class IRValueInfo {
public:
  // Component I; I of 16 or more is fatal.
  llvm::Value *getComponent(unsigned I) const;
  void setComponent(unsigned I, llvm::Value *V);

  // componentCount when it is 2 or more; otherwise 0 or 1 without a value,
  // else the vector width of the storage element (through arrays).
  unsigned getComponentCount() const;

  llvm::Value *cachedVector = nullptr;
  llvm::Value *dynamicIndex = nullptr;
  llvm::MDNode *combineGroup = nullptr;
  // The combine call that groups the components.
  llvm::Value *combineMarker = nullptr;
  // The storage: a stack slot, a module global or, for a named pointer,
  // the null pointer of its named address space.
  llvm::Value *value = nullptr;
  // The resource global of an opaque variable, the named global behind a
  // named pointer, or the word after the address.
  llvm::Value *auxValue = nullptr;
  // What value points to.
  llvm::Type *storageType = nullptr;
  int32_t componentCount = 0;
  // Of a matrix held by value: rows and columns.
  uint32_t vectorSize = 0;
  uint32_t arraySize = 0;
  int32_t location = -1;
  uint32_t infoFlags = 0;

private:
  llvm::Value *Components[MaxValueComponents] = {};
};

class IRValueInfoStore;

// Sole owner of a value description made by an IRValueInfoStore: dropping
// it hands the description back to its store, so it must not outlive the
// store. Moves, never copies.
class IRValueInfoPtr {
public:
  IRValueInfoPtr() = default;
  IRValueInfoPtr(std::nullptr_t) {}
  IRValueInfoPtr(IRValueInfoPtr &&Other) noexcept
      : Info(Other.Info), Store(Other.Store) {
    Other.Info = nullptr;
    Other.Store = nullptr;
  }
  IRValueInfoPtr &operator=(IRValueInfoPtr &&Other) noexcept {
    if (this != &Other) {
      reset();
      Info = Other.Info;
      Store = Other.Store;
      Other.Info = nullptr;
      Other.Store = nullptr;
    }
    return *this;
  }
  IRValueInfoPtr &operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  IRValueInfoPtr(const IRValueInfoPtr &) = delete;
  IRValueInfoPtr &operator=(const IRValueInfoPtr &) = delete;
  ~IRValueInfoPtr() { reset(); }

  IRValueInfo *get() const { return Info; }
  IRValueInfo &operator*() const { return *Info; }
  IRValueInfo *operator->() const { return Info; }
  explicit operator bool() const { return Info != nullptr; }
  // The store that made the description; null when empty.
  IRValueInfoStore *getStore() const { return Store; }
  inline void reset();

private:
  friend class IRValueInfoStore;
  IRValueInfoPtr(IRValueInfo *I, IRValueInfoStore *S) : Info(I), Store(S) {}

  IRValueInfo *Info = nullptr;
  IRValueInfoStore *Store = nullptr;
};

// Makes the value descriptions of one generator in an arena. A description
// handed back is reused by a later make; once retired (its generator
// going), handed-back descriptions are left to the arena, which frees them
// all at once.
class IRValueInfoStore {
public:
  IRValueInfoStore() = default;
  IRValueInfoStore(const IRValueInfoStore &) = delete;
  IRValueInfoStore &operator=(const IRValueInfoStore &) = delete;

  // A default description.
  IRValueInfoPtr make();
  // A copy of Other.
  IRValueInfoPtr make(const IRValueInfo &Other);
  void retire() {
    Retired = true;
    Free.clear();
  }

private:
  friend class IRValueInfoPtr;
  void *take();
  void release(IRValueInfo *Info);

  // The arena frees without destruction.
  static_assert(std::is_trivially_destructible_v<IRValueInfo>,
                "value descriptions are never destroyed");
  llvm::BumpPtrAllocator Arena;
  std::vector<IRValueInfo *> Free;
  bool Retired = false;
};

void IRValueInfoPtr::reset() {
  if (Info)
    Store->release(Info);
  Info = nullptr;
  Store = nullptr;
}

// Flag word of an operand.
enum OperandFlag : uint32_t {
  OperandPrecisionMask = 3, // 0 32-bit, 3 16-bit, 2 8-bit in a wider carrier
  OperandSigned = 1u << 3,
  OperandUnsigned = 1u << 4,
  OperandRelaxed = 1u << 5,
  OperandWordStorage = 1u << 6,
  OperandHeldByValue = 1u << 7, // matrix or array of vectors by value
  OperandBoolean = 1u << 8,
  OperandBypassRecords = 1u << 9,
  OperandOwnerBit = 1u << 31,
};

enum class PrecisionMode : uint32_t {
  Full = 0,
  EightBit = 2,
  Half = 3,
};

// Creator flag word (from a GLSL type or makeOperandFlags).
enum CreatorFlag : uint32_t {
  CreatorSixteenBit = 1u << 0,
  CreatorSigned = 1u << 1,
  CreatorUnsigned = 1u << 2,
  CreatorBoolean = 1u << 3,
  CreatorEightBit = 1u << 12,
};

class IROperand {
public:
  IROperand();
  IROperand(IRValueInfoPtr Info, uint32_t CreatorFlags,
            Symbol *Sym = nullptr);
  IROperand(IRValueInfoPtr Info, PrecisionMode Mode,
            bool Signed, bool Unsigned, Symbol *Sym = nullptr);
  IROperand(IRValueInfoPtr Info, bool SixteenBit, bool Signed,
            bool Unsigned, Symbol *Sym = nullptr);
  // Own copies of both descriptions; flag bits 0-8 only.
  IROperand(const IROperand &Other);
  IROperand &operator=(const IROperand &) = delete;
  ~IROperand();

  unsigned getComponentCount() const;
  bool hasNoEmptyLane() const;
  bool isDefaultSwizzle() const;
  uint32_t getPrecisionMode() const { return flags & OperandPrecisionMask; }
  bool isSigned() const { return flags & OperandSigned; }

  Symbol *symbol = nullptr;
  IRValueInfoPtr info;
  IRValueInfoPtr extraInfo;
  ValueRecord *valueRecord = nullptr;
  uint32_t swizzle[4] = {0, 1, 2, 3};
  uint32_t flags = 0;

private:
  void setDefaultSwizzle();
};

// The swizzle of an N-component value: 0 .. N-1, then empty lanes.
void getDefaultSwizzle(unsigned N, uint32_t Lanes[4]);
// True for an all-empty swizzle and for x, xy, xyz and xyzw.
bool isIdentitySwizzle(const uint32_t Lanes[4]);
// Word with bits 12, 1 and 2 replaced by the three booleans.
uint32_t makeOperandFlags(uint32_t Word, bool EightBit, bool Signed,
                          bool Unsigned);

#endif // GL_CORE_IRGEN_IROPERAND_H
