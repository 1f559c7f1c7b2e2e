//===- SPVCodegenAtomics.cpp - Atomics, barriers and geometry primitives --===//
//
// SPIR-V atomics become the IR generator's GLSL atomic built-ins (buffer,
// workgroup, counter and image forms); their memory semantics become GLSL
// memory barriers before and after the operation. Scopes and semantics must
// be constants.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/TypeManager.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }

// Memory-semantics bits.
constexpr uint32_t SemAcquire = 0x2, SemRelease = 0x4, SemAcqRel = 0x8,
                   SemSeqCst = 0x10, SemUniform = 0x40, SemWorkgroup = 0x100,
                   SemCrossWorkgroup = 0x200, SemImage = 0x800;
constexpr uint32_t ScopeCrossDevice = 0, ScopeDevice = 1, ScopeSubgroup = 3;
// ShaderCallKHR, the last scope.
constexpr uint32_t MaxScope = 6;

constexpr unsigned CodeMemoryBarrier = 548, CodeMemoryBarrierShared = 552,
                   CodeBarrier = 554;
constexpr uint32_t StorageAtomicCounter = 11, StorageWorkgroup = 26;
// The same bits that translateAccessChain sets on a base symbol it uses.
constexpr uint32_t ReferencedFlags = 0x01004000u;
} // namespace

// Reads an operand that has to be known at translation time. On false an error has been reported
// and Word is untouched.
bool SPVCodegen::readConstantWord(uint32_t Id, const char *What,
                                  uint32_t &Word) {
  // The range check comes before the id is used in any lookup. Id 0 is never valid in SPIR-V.
  if (Id == 0 || Id >= idBound) {
    reportError("Invalid SPIR-V module: ID " + std::to_string(Id) +
                " out of range (" +
                spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
                " at word " + std::to_string(currentWord) + ")");
    return false;
  }
  const TypeRecord *T = idTypes.lookup(Id);
  if (!T || T->kind != TypeInteger || T->operands[1] != 32) {
    reportError("Invalid SPIR-V module: the " + std::string(What) +
                " is no 32-bit integer (" +
                spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
                " at word " + std::to_string(currentWord) + ")");
    return false;
  }
  auto Recorded = constantIntValues.find(Id);
  auto It = values.find(Id);
  // The operand's first component is preferred if it is a constant. The recorded integer is the
  // fallback, and it is not used for an id that names a symbol.
  if (It != values.end() && It->second && It->second->info)
    if (auto *C =
            dyn_cast_or_null<ConstantInt>(It->second->info->getComponent(0))) {
      Word = uint32_t(C->getZExtValue());
      return true;
    }
  if (Recorded != constantIntValues.end() && !symbols.count(Id)) {
    Word = Recorded->second;
    return true;
  }
  reportError(std::string("the ") + What + " of " +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " must be a constant");
  return false;
}

bool SPVCodegen::readSemanticsWord(uint32_t Id, uint32_t &Semantics) {
  if (!readConstantWord(Id, "memory semantics", Semantics))
    return false;
  // At most one ordering.
  uint32_t Order = Semantics & (SemAcquire | SemRelease | SemAcqRel | SemSeqCst);
  // Subtracting 1 and masking clears the lowest set bit, so nothing remains when there is one
  // ordering or none. 0x8 gives 0 and passes; 0x6, acquire with release, leaves 0x4 and is
  // reported.
  if ((Order & (Order - 1)) == 0)
    return true;
  reportError(std::string("the memory semantics of ") +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " name more than one ordering");
  return false;
}

bool SPVCodegen::readScopeWord(uint32_t Id, const char *What,
                               uint32_t &Scope) {
  if (!readConstantWord(Id, What, Scope))
    return false;
  // Scope is unsigned, so a constant of -1 is caught by this one comparison too.
  if (Scope <= MaxScope)
    return true;
  reportError(std::string("the ") + What + " of " +
              spvgrammar::getOpcodeName(moduleWords[currentWord] & 0xFFFF) +
              " is no scope: " + std::to_string(Scope));
  return false;
}

// Looks at the memory bits and ignores the ordering, which callers must have judged. 0x140 emits
// both barriers, the shared one first; 0x8 alone names no memory and emits nothing.
void SPVCodegen::emitSemanticsBarriers(uint32_t Semantics) {
  if (Semantics & SemWorkgroup)
    irGen->emitMemoryBarrier(CodeMemoryBarrierShared);
  if (Semantics & (SemUniform | SemCrossWorkgroup | SemImage))
    irGen->emitMemoryBarrier(CodeMemoryBarrier);
}

// The first matching case wins. Scopes that match none of the special cases fall through to the
// barriers chosen by the semantics alone.
void SPVCodegen::emitScopedMemoryBarrier(uint32_t Scope, uint32_t Semantics) {
  // Cross-device scope gets the full barrier whatever the semantics, even 0.
  if (Scope == ScopeCrossDevice) {
    irGen->emitMemoryBarrier(CodeMemoryBarrier);
    return;
  }
  if (Scope == ScopeSubgroup && (Semantics & SemWorkgroup)) {
    Function *F = vgpu::Intrinsic::getDeclaration(
        *irGen->module, vgpu::Intrinsic::vgpu_sub_group_barrier);
    irGen->createCallInst(F,
                          {ConstantInt::get(irGen->i32Ty, 1),
                           ConstantInt::get(irGen->i32Ty, 5)},
                          "", 0);
    return;
  }
  if (Scope == ScopeDevice && (Semantics & SemCrossWorkgroup)) {
    irGen->emitMemoryBarrier(CodeMemoryBarrier);
    return;
  }
  emitSemanticsBarriers(Semantics);
}

int SPVCodegen::translateBarrierInstruction(const uint32_t *Ops,
                                            uint32_t Opcode, uint32_t) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpMemoryBarrier: {
    uint32_t Scope, Semantics;
    if (!readScopeWord(Ops[0], "memory scope", Scope) ||
        !readSemanticsWord(Ops[1], Semantics))
      return 0;
    emitScopedMemoryBarrier(Scope, Semantics);
    return 1;
  }
  case spv::Op::OpControlBarrier: {
    uint32_t Execution, Scope, Semantics;
    // All three operands are read before anything is emitted, so a bad one does not leave half a
    // barrier behind.
    if (!readScopeWord(Ops[0], "execution scope", Execution) ||
        !readScopeWord(Ops[1], "memory scope", Scope) ||
        !readSemanticsWord(Ops[2], Semantics))
      return 0;
    // Semantics of 0 ask for no memory ordering. The test is needed because
    // emitScopedMemoryBarrier would still emit a barrier for cross-device scope.
    if (Semantics)
      emitScopedMemoryBarrier(Scope, Semantics);
    if (!(Execution >= ScopeSubgroup && executionModel == 5))
      irGen->emitMemoryBarrier(CodeBarrier);
    return 1;
  }
  default:
    // The named barriers.
    return reportUnsupported(Opcode);
  }
}

int SPVCodegen::translatePrimitiveInstruction(const uint32_t *Ops,
                                              uint32_t Opcode, uint32_t) {
  // Only a geometry shader emits vertices and ends primitives.
  if (executionModel != 3) {
    reportError(std::string("Invalid SPIR-V module: ") +
                spvgrammar::getOpcodeName(Opcode) +
                " outside a geometry shader (" +
                spvgrammar::getOpcodeName(Opcode) + " at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // The forms without a stream operand use stream 0. Ops[0] may be read for the streamed forms
  // alone, since the others have no operands.
  uint32_t Stream = 0;
  bool Streamed = Opcode == op(spv::Op::OpEmitStreamVertex) ||
                  Opcode == op(spv::Op::OpEndStreamPrimitive);
  if (Streamed && !readConstantWord(Ops[0], "stream", Stream))
    return 0;
  // Streams run from 0 to 3. The value is unsigned, so a negative constant is refused here as
  // well.
  if (Stream > 3) {
    reportError("stream " + std::to_string(Stream) + " out of range");
    return 0;
  }
  if (Opcode == op(spv::Op::OpEmitVertex) ||
      Opcode == op(spv::Op::OpEmitStreamVertex))
    irGen->emitEmitVertex(Stream);
  else
    irGen->emitEndPrimitive(Stream);
  return 1;
}

// Builds the implied operand of atomics that carry none, such as the 1 of an increment. The
// constant is set both as the whole value and as component 0, so it is found either way.
IROperand *SPVCodegen::wrapIntConstant(int32_t V) {
  Constant *C = ConstantInt::getSigned(irGen->i32Ty, V);
  auto Info = irGen->makeInfo();
  Info->value = C;
  Info->setComponent(0, C);
  Info->componentCount = 1;
  Info->storageType = C->getType();
  IROperand *Op = irGen->createOperand(std::move(Info), CreatorSigned);
  Op->flags |= 0x20;
  return Op;
}

// Types, scopes and semantics are checked first. Then the opcode picks a built-in and its
// operands, and the pointer's storage picks which emitter gets them, with barriers around the call
// as the semantics demand.
int SPVCodegen::translateAtomicInstruction(const uint32_t *Ops,
                                           uint32_t Opcode, uint32_t) {
  using O = spv::Op;
  O Instr = O(Opcode);
  if (Instr == O::OpAtomicFlagTestAndSet || Instr == O::OpAtomicFlagClear)
    return reportUnsupported(Opcode);
  uint32_t TypeId = 0, Id = 0;
  bool Store = Instr == O::OpAtomicStore;
  // A store has no result type or id. Reading those for the other opcodes moves Ops past them, so
  // from here Ops[0] is the pointer in both cases.
  if (!Store) {
    readResult(Ops, TypeId, Id);
    const TypeRecord *R = getTypeRecord(TypeId);
    if (!R)
      return 0;
    if (R->kind != TypeInteger && R->kind != TypeFloat &&
        R->kind != TypeSignedScalar) {
      reportError(std::string("the result of ") +
                  spvgrammar::getOpcodeName(Opcode) + " must be a scalar");
      return 0;
    }
  }
  uint32_t PointerId = Ops[0];
  const TypeRecord *PT = PointerId < idBound ? idTypes.lookup(PointerId) : nullptr;
  if (!PT || PT->kind != TypePointer) {
    reportError(std::string("the pointer of ") +
                spvgrammar::getOpcodeName(Opcode) + " is no pointer");
    return 0;
  }
  // The result is of the pointee's type; an integer one for all but loads,
  // stores and exchanges.
  if (!Store) {
    // Comparing ids is enough to tie the pointee to the scalar kinds accepted above.
    if (PT->operands[0] != TypeId) {
      reportError(std::string("Invalid SPIR-V module: the pointer of ") +
                  spvgrammar::getOpcodeName(Opcode) +
                  " does not point to the result type (" +
                  spvgrammar::getOpcodeName(Opcode) + " at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
    const TypeRecord *R = getTypeRecord(TypeId);
    if (R->kind == TypeFloat && Instr != O::OpAtomicLoad &&
        Instr != O::OpAtomicExchange) {
      reportError(std::string("Invalid SPIR-V module: the result of ") +
                  spvgrammar::getOpcodeName(Opcode) +
                  " is no integer scalar (" +
                  spvgrammar::getOpcodeName(Opcode) + " at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
  }
  // The value operands have the result's type (a store's, the pointee's).
  unsigned FirstValue = 0, Values = 0;
  // Operands 0 to 2 are pointer, scope and semantics, so a value normally sits at 3.
  // Compare-exchange has a second semantics word there, which moves its new value and comparator
  // to 4 and 5.
  switch (Instr) {
  case O::OpAtomicLoad: case O::OpAtomicIIncrement: case O::OpAtomicIDecrement:
    break;
  case O::OpAtomicCompareExchange: case O::OpAtomicCompareExchangeWeak:
    FirstValue = 4, Values = 2;
    break;
  default:
    FirstValue = 3, Values = 1;
    break;
  }
  uint32_t ValueType = Store ? PT->operands[0] : TypeId;
  for (unsigned I = FirstValue; I < FirstValue + Values; ++I)
    if (Ops[I] >= idBound || idTypeIds.lookup(Ops[I]) != ValueType) {
      reportError(std::string("a value of ") +
                  spvgrammar::getOpcodeName(Opcode) +
                  " is not of the type it stores");
      return 0;
    }

  IROperand *Pointer = nullptr;
  Symbol *PointerSymbol = nullptr;
  auto S = symbols.find(PointerId);
  // A variable is found through its symbol. Other pointers, such as access chain results, come
  // from values and bring a symbol along if their operand kept one. Pointer may stay null here:
  // image texel pointers are resolved later.
  if (S != symbols.end() && S->second && S->second->operand) {
    S->second->flags |= ReferencedFlags;
    PointerSymbol = S->second;
    Pointer = S->second->operand;
  } else {
    auto V = values.find(PointerId);
    if (V != values.end() && V->second) {
      Pointer = V->second;
      PointerSymbol = Pointer->symbol;
    }
  }
  // Without a symbol the storage reads as 0, which is neither counter nor workgroup, so the
  // operation goes to emitAtomicOob.
  uint32_t Storage = PointerSymbol ? PointerSymbol->storageClass : 0;
  bool Counter = Storage == StorageAtomicCounter;

  uint32_t Semantics, Scope;
  if (!readScopeWord(Ops[1], "memory scope", Scope) ||
      !readSemanticsWord(Ops[2], Semantics))
    return 0;
  bool Exchange = Instr == O::OpAtomicCompareExchange ||
                  Instr == O::OpAtomicCompareExchangeWeak;
  if (Exchange) {
    // The Unequal semantics must be constant too; only Equal orders.
    uint32_t Unequal;
    if (!readSemanticsWord(Ops[3], Unequal))
      return 0;
  }

  IROperand *Value = nullptr, *Comparator = nullptr;
  unsigned Code = 0;
  bool Pre = true, Post = true;
  auto operandAt = [&](unsigned I) { return getValue(Ops[I]); };
  switch (Instr) {
  case O::OpAtomicLoad:
    // Outside counters a load is an atomic add of 0: it returns the old value and leaves memory as
    // it was.
    Code = Counter ? 531 : 532;
    Value = Counter ? nullptr : wrapIntConstant(0);
    // A load has nothing to release, so it gets no barrier in front; likewise a store gets none
    // behind.
    Pre = false;
    break;
  case O::OpAtomicStore:
    // A store is an exchange whose old value is dropped at the end.
    Code = 538;
    Value = operandAt(3);
    Post = false;
    break;
  case O::OpAtomicExchange:
    Code = 538;
    Value = operandAt(3);
    break;
  case O::OpAtomicCompareExchange:
  case O::OpAtomicCompareExchangeWeak:
    Code = 539;
    // SPIR-V puts the new value ahead of the comparator. The comparator is not fetched once the
    // value has failed.
    Value = operandAt(4);
    Comparator = Value ? operandAt(5) : nullptr;
    if (!Comparator)
      return 0;
    break;
  case O::OpAtomicIIncrement:
    Code = Counter ? 529 : 532;
    Value = Counter ? nullptr : wrapIntConstant(1);
    break;
  case O::OpAtomicIDecrement:
    Code = Counter ? 530 : 532;
    Value = Counter ? nullptr : wrapIntConstant(-1);
    break;
  case O::OpAtomicIAdd: Code = 532; Value = operandAt(3); break;
  // Subtraction becomes an add of the negated value: taking away 5 adds -5, which gives the same
  // bits in wrapping arithmetic.
  case O::OpAtomicISub:
    Code = 532;
    Value = operandAt(3);
    if (Value)
      Value = irGen->emitNegate(Value);
    break;
  case O::OpAtomicSMin: case O::OpAtomicUMin: Code = 533; Value = operandAt(3); break;
  case O::OpAtomicSMax: case O::OpAtomicUMax: Code = 534; Value = operandAt(3); break;
  case O::OpAtomicAnd: Code = 535; Value = operandAt(3); break;
  case O::OpAtomicOr: Code = 536; Value = operandAt(3); break;
  case O::OpAtomicXor: Code = 537; Value = operandAt(3); break;
  default:
    return reportUnsupported(Opcode);
  }
  // Counter loads, increments and decrements work without a value. For the rest a null means that
  // the operand could not be obtained.
  if (!Value && !(Counter && Code >= 529 && Code <= 531))
    return 0;

  // Release orderings need earlier writes finished before the atomic, acquire orderings hold later
  // accesses back until after it. 0x48, acquire-release on uniform memory, emits a barrier on both
  // sides, while 0x42 emits just the one behind.
  if (Pre && (Semantics & (SemRelease | SemAcqRel | SemSeqCst)))
    emitSemanticsBarriers(Semantics);

  IROperand *Result = nullptr;
  // Codes 529 to 531 are chosen for counters alone, so this test also keeps other operations on a
  // counter out of this branch.
  if (Pointer && Code >= 529 && Code <= 531) {
    Result = irGen->emitAtomicCounterOp(Pointer, Code);
  } else if (Pointer && Storage == StorageWorkgroup) {
    Result = irGen->emitAtomicGeneric(Pointer, Value, Comparator, Code);
  } else if (Pointer) {
    Result = irGen->emitAtomicOob(Pointer, Value, Comparator, Code);
  } else {
    // With no operand for the pointer, the remaining possibility is a texel pointer, recorded as
    // its image and coordinate.
    auto T = imageTexelPointers.find(PointerId);
    if (T == imageTexelPointers.end()) {
      reportError("the pointer of " + std::string(spvgrammar::getOpcodeName(Opcode)) +
                  " is neither a variable nor an image texel");
      return 0;
    }
    // Image atomics have their own codes. Increment, decrement, subtract and the weak
    // compare-exchange have no entry and are reported.
    unsigned ImageCode;
    switch (Instr) {
    case O::OpAtomicLoad: case O::OpAtomicIAdd: ImageCode = 521; break;
    case O::OpAtomicStore: case O::OpAtomicExchange: ImageCode = 527; break;
    case O::OpAtomicCompareExchange: ImageCode = 528; break;
    case O::OpAtomicSMin: case O::OpAtomicUMin: ImageCode = 522; break;
    case O::OpAtomicSMax: case O::OpAtomicUMax: ImageCode = 523; break;
    case O::OpAtomicAnd: ImageCode = 524; break;
    case O::OpAtomicOr: ImageCode = 525; break;
    case O::OpAtomicXor: ImageCode = 526; break;
    default:
      reportError(std::string("Instruction ") + spvgrammar::getOpcodeName(Opcode) +
                  " on an image texel not supported");
      return 0;
    }
    // The emitter needs both the image operand and its symbol. For an image that is not a variable
    // itself, the symbol has to come with the loaded operand.
    LLVMIRGen::ImageAccess Access;
    auto IS = symbols.find(T->second.image);
    if (IS != symbols.end() && IS->second && IS->second->operand) {
      IS->second->flags |= ReferencedFlags;
      Access.image = IS->second->operand;
      Access.symbol = IS->second;
    } else {
      Access.image = getValue(T->second.image);
      if (!Access.image)
        return 0;
      Access.symbol = Access.image->symbol;
    }
    if (!Access.symbol) {
      reportError("image texel pointer without its image variable");
      return 0;
    }
    Access.coordinates = getValue(T->second.coordinate);
    if (!Access.coordinates)
      return 0;
    // A load is an add of 0 whatever its value operand.
    IROperand *Data = Instr == O::OpAtomicLoad ? wrapIntConstant(0) : Value;
    Result = irGen->emitImageAtomic(ImageCode, Access, Data, Comparator);
  }
  // A store has no id to record a result under, so what the emitter returned is ignored. For the
  // others a null result is a failure.
  if (!Store) {
    if (!Result)
      return 0;
    values[Id] = Result;
  }

  if (Post && (Semantics & (SemAcquire | SemAcqRel | SemSeqCst)))
    emitSemanticsBarriers(Semantics);
  return 1;
}
