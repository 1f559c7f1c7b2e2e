//===- SPVCodegenMemory.cpp - Memory instructions, loads and stores -------===//
//
// The memory group's dispatch, loads (by reference for opaque values and
// aggregates, strided for explicitly laid-out buffers, through the global
// load intrinsics for Vulkan-style pointers, reassembled for a flattened
// interface block), stores and copies, pointer comparisons and
// differences, and the byte offsets of access-chain steps into explicitly
// laid-out memory.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVGrammar.h"
#include "spir_v/codegen/SPVOperandFlags.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

#include <set>

using namespace llvm;
using namespace spvflags;

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }

// Values of these kinds are not read from memory or written to it: translateLoad hands on the
// pointer's operand, and translateStore rebinds the destination operand.
bool isOpaqueKind(uint32_t Kind) {
  return Kind == TypeImage || Kind == TypeSampler || Kind == TypeSampledImage;
}

// The byte size of a scalar IR type: its bits rounded up to bytes, then to
// its ABI alignment.
uint32_t scalarByteSize(const DataLayout &DL, Type *Ty) {
  // A 24-bit integer has 3 bytes, which become 4 under a 4-byte alignment; a 1-bit value takes 1
  // byte.
  uint64_t Bytes = (Ty->getScalarSizeInBits() + 7) / 8;
  uint64_t Align = DL.getABITypeAlign(Ty).value();
  return uint32_t((Bytes + Align - 1) / Align * Align);
}
} // namespace

// Null means that no layout is known for the id. The map owns the record, and ids that inherit a
// layout get their own copy, so replacing one id's record does not affect another's.
const SPVVariableRecord *SPVCodegen::findVariableRecord(uint32_t Id) const {
  auto It = variableRecords.find(Id);
  return It == variableRecords.end() ? nullptr : It->second.get();
}

// ---- Dispatch ----

int SPVCodegen::translateMemoryInstruction(const uint32_t *Ops,
                                           uint32_t Opcode, uint32_t Count) {
  // Handlers return 1 when the instruction is done and 0 after an error. An opcode outside the
  // group also gives 0, without a message. OpCopyObject is not routed here, although
  // translateCopyObject stands with the stores below.
  switch (spv::Op(Opcode)) {
  case spv::Op::OpVariable:
    return translateVariable(Ops, Opcode, Count);
  case spv::Op::OpImageTexelPointer:
    return translateImageTexelPointer(Ops);
  case spv::Op::OpLoad:
    return translateLoad(Ops, Opcode, Count);
  case spv::Op::OpStore:
    return translateStore(Ops, Count);
  case spv::Op::OpCopyMemory:
    return translateCopyMemory(Ops);
  case spv::Op::OpAccessChain:
  case spv::Op::OpInBoundsAccessChain:
  case spv::Op::OpPtrAccessChain:
    return translateAccessChain(Ops, Opcode, Count);
  case spv::Op::OpArrayLength:
    return translateArrayLength(Ops);
  case spv::Op::OpPtrEqual:
  case spv::Op::OpPtrNotEqual:
    return translatePointerComparison(Ops, Opcode);
  case spv::Op::OpPtrDiff:
    return translatePointerDiff(Ops);
  // These opcodes belong to the group but have no translation, so they are reported by name of the
  // opcode instead of falling into the silent default.
  case spv::Op::OpCopyMemorySized:
  case spv::Op::OpGenericPtrMemSemantics:
  case spv::Op::OpInBoundsPtrAccessChain:
    return reportUnsupported(Opcode);
  default:
    return 0;
  }
}

// ---- Loads ----

void SPVCodegen::collectBlockMemberLeaves(
    uint32_t &LeafCount, uint32_t OwnerId, const std::vector<Symbol *> &Members,
    const TypeRecord &Struct, std::vector<IROperand *> &Operands,
    std::vector<const TypeRecord *> &LeafTypes, std::vector<uint32_t> &Owners) {
  // One leaf position runs across nested structs.
  for (const StructMember &M : Struct.members) {
    const TypeRecord *T = typeManager->getRecord(M.typeId);
    VGPU_ASSERT(T, "block member without a type");
    // Nested structs add no position of their own. For { vec4 a; struct { float b; float c; } s;
    // vec2 d; } the positions are a 0, b 1, c 2 and d 3, and Members must list its symbols in that
    // order.
    if (T->kind == TypeStruct) {
      collectBlockMemberLeaves(LeafCount, OwnerId, Members, *T, Operands,
                               LeafTypes, Owners);
      continue;
    }
    VGPU_ASSERT(LeafCount < Members.size(), "block leaf without a symbol");
    Symbol *S = Members[LeafCount];
    // Loading the whole block counts as a use of each member, so each leaf symbol gets the same
    // marks a direct load would set.
    S->flags |= 0x01004000u;
    Operands.push_back(S->operand);
    LeafTypes.push_back(T);
    // Each leaf remembers the id of the block it came from, because leafValue looks up the memory
    // layout by that id.
    Owners.push_back(OwnerId);
    ++LeafCount;
  }
}

// Applies array indexes to one member of an interface block and returns a new operand that points
// at the element; Member stays unchanged. Null comes back when the member is no typed pointer, an
// index is no integer, or there are more indexes than array levels, and translateLoad then refuses
// the load.
IROperand *SPVCodegen::indexInterfaceMember(IROperand *Member,
                                            ArrayRef<uint32_t> IndexIds) {
  if (!Member || !Member->info || !Member->info->value ||
      !Member->info->value->getType()->isPointerTy() ||
      !Member->info->storageType)
    return nullptr;
  Value *Ptr = Member->info->value;
  Type *Ty = Member->info->storageType;
  for (uint32_t IdxId : IndexIds) {
    auto *AT = dyn_cast<ArrayType>(Ty);
    IROperand *I = getValue(IdxId);
    if (!AT || !I)
      return nullptr;
    IRValueInfoPtr V;
    irGen->getOperandValue(I, V);
    Value *X = V->getComponent(0);
    if (!X || !X->getType()->isIntegerTy())
      return nullptr;
    // The operand's unsigned flag decides how a narrow index widens: sixteen bits of ones mean
    // 65535 when unsigned and -1 when signed.
    if (X->getType() != irGen->i32Ty)
      X = irGen->createConversion(X, irGen->i32Ty,
                                  !(I->flags & OperandUnsigned), true);
    // Pointer and type step down together, one array level per index. From [3 x [2 x <4 x float>]]
    // two indexes lead to a pointer to <4 x float>.
    Ptr = irGen->createElementPointer(Ty, Ptr, X);
    Ty = AT->getElementType();
  }
  auto Info = irGen->makeInfo();
  Info->value = Ptr;
  Info->storageType = Ty;
  Info->componentCount = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(Ty))
    Info->componentCount =
        int32_t(std::min<unsigned>(VT->getNumElements(), MaxValueComponents));
  IROperand *R = irGen->createOperand(std::move(Info), Member->flags);
  // A vector element starts with the default swizzle for its width, since the operand is new and
  // selects no component yet.
  if (auto *VT = dyn_cast<FixedVectorType>(Ty))
    getDefaultSwizzle(VT->getNumElements(), R->swizzle);
  R->symbol = Member->symbol;
  return R;
}

// The value of one leaf converted to the member's IR type MemberTy.
static Value *leafValue(SPVCodegen &G, IROperand *Op, const TypeRecord &T,
                        uint32_t Owner, Type *MemberTy) {
  // Null means that the leaf has no usable value; the two assemblers then stop and return what
  // they have built so far.
  LLVMIRGen &IR = *G.irGen;
  auto convert = [&](Value *V, Type *Ty) {
    return V->getType() == Ty ? V : IR.createConversion(V, Ty, true, true);
  };
  switch (T.kind) {
  case TypeVector: {
    IRValueInfoPtr V;
    IR.getOperandValue(Op, V);
    auto *VT = cast<FixedVectorType>(MemberTy);
    Value *R = UndefValue::get(VT);
    // The vector is rebuilt lane by lane, because the operand holds loose components whose
    // precision may differ from the member type's.
    for (unsigned I = 0; I < VT->getNumElements(); ++I) {
      Value *C = V->getComponent(I);
      if (!C)
        return nullptr;
      R = IR.createInsertElementAt(R, convert(C, VT->getElementType()), I);
    }
    return R;
  }
  case TypeMatrix: {
    auto *AT = cast<ArrayType>(MemberTy);
    auto *Col = cast<FixedVectorType>(AT->getElementType());
    unsigned Cols = unsigned(AT->getNumElements()), Rows = Col->getNumElements();
    Value *Whole = Op->info->value;
    if (Rows == 0)
      return UndefValue::get(AT);
    // A matrix already held as the right array of columns is used as it is. Otherwise it is
    // rebuilt from components in column-major order: with 4 rows, column 2, row 1 is component 9.
    if (Whole && Whole->getType() == AT)
      return Whole;
    IRValueInfoPtr V;
    IR.getOperandValue(Op, V);
    Value *M = UndefValue::get(AT);
    for (unsigned C = 0; C < Cols; ++C) {
      Value *Column = UndefValue::get(Col);
      for (unsigned R = 0; R < Rows; ++R) {
        Value *X = V->getComponent(C * Rows + R);
        // If the components are absent but the whole array is at hand, the element is taken from
        // the array, column first and then row.
        if (!X && Whole && Whole->getType()->isArrayTy())
          X = IR.createExtractElement(IR.createExtractValue(Whole, {C}), R, 0);
        if (!X)
          return nullptr;
        Column = IR.createInsertElementAt(Column,
                                          convert(X, Col->getElementType()), R);
      }
      M = IR.createInsertValue(M, Column, {C});
    }
    return M;
  }
  case TypeArray:
  case TypeStruct: {
    Value *A = Op->info->value;
    if (A && A->getType()->isPointerTy()) {
      // The storage behind the pointer must have exactly the member's type. The read then goes
      // through the owning block's layout, so strides and offsets are respected.
      if (Op->info->storageType && Op->info->storageType != MemberTy)
        return nullptr;
      const SPVVariableRecord *Layout = G.findVariableRecord(Owner);
      return G.loadTypedValue(
          T, A, Layout, G.memoryTypeOf(T, Op->info->storageType, Layout));
    }
    // An aggregate already held as a value is converted when only its IR type differs. A null
    // value passes through and ends the assembly.
    if (A && A->getType() != MemberTy && A->getType()->isAggregateType())
      return IR.convertAggregate(MemberTy, A, false, false);
    return A;
  }
  default: {
    IRValueInfoPtr V;
    IR.getOperandValue(Op, V);
    Value *C = V->getComponent(0);
    return C ? convert(C, MemberTy) : nullptr;
  }
  }
}

Value *SPVCodegen::assembleBlockValue(const std::vector<IROperand *> &Operands,
                                      const std::vector<const TypeRecord *> &Types,
                                      const std::vector<uint32_t> &Owners,
                                      uint32_t LeafCount, Type *Aggregate,
                                      bool IsArray) {
  // Starts from an undefined aggregate and fills it position by position. In an array each leaf
  // has the one element type; in a struct the type comes from the member at the same position.
  Value *R = UndefValue::get(Aggregate);
  for (uint32_t P = 0; P < LeafCount; ++P) {
    VGPU_ASSERT(P < Operands.size() && P < Types.size() && P < Owners.size(),
                "leaf position past the lists");
    Type *MemberTy = IsArray ? Aggregate->getArrayElementType()
                             : Aggregate->getStructElementType(P);
    Value *V = leafValue(*this, Operands[P], *Types[P], Owners[P], MemberTy);
    if (!V)
      return R;
    R = irGen->createInsertValue(R, V, {P});
  }
  return R;
}

// The value of a flattened block struct: leaves in order, nested structs as
// nested values.
static Value *assembleNested(SPVCodegen &G, const TypeRecord &Struct,
                             Type *Ty, const std::vector<IROperand *> &Ops,
                             const std::vector<const TypeRecord *> &Types,
                             const std::vector<uint32_t> &Owners,
                             uint32_t &Cursor) {
  // Cursor is shared by all nesting levels and advances once per leaf, in the order in which
  // collectBlockMemberLeaves filled the lists. Changing one walk without the other would pair
  // members with the wrong leaves.
  Value *R = UndefValue::get(Ty);
  auto *ST = dyn_cast<StructType>(Ty);
  VGPU_ASSERT(ST && ST->getNumElements() == Struct.members.size(),
              "block value of another shape");
  for (unsigned I = 0; I < Struct.members.size(); ++I) {
    const TypeRecord *T = G.typeManager->getRecord(Struct.members[I].typeId);
    Type *MemberTy = Ty->getStructElementType(I);
    Value *V;
    if (T->kind == TypeStruct) {
      V = assembleNested(G, *T, MemberTy, Ops, Types, Owners, Cursor);
    } else {
      VGPU_ASSERT(Cursor < Ops.size(), "leaf position past the lists");
      V = leafValue(G, Ops[Cursor], *Types[Cursor], Owners[Cursor], MemberTy);
      ++Cursor;
    }
    if (!V)
      return R;
    R = G.irGen->createInsertValue(R, V, {I});
  }
  return R;
}

int SPVCodegen::translateLoad(const uint32_t *Ops, uint32_t, uint32_t) {
  // The order of the cases matters. Flattened blocks come first, as they have no single memory to
  // read; opaque values and aggregates are then passed on by reference; only scalars, vectors and
  // matrices reach the code that emits loads.
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  uint32_t PtrId = Ops[0];
  if (!RT)
    return 0;
  const TypeRecord *PtrType = idTypes.lookup(PtrId);
  if (!PtrType || PtrType->kind != TypePointer) {
    reportError("Invalid SPIR-V module: pointer " + std::to_string(PtrId) +
                " is not a pointer (OpLoad at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // Types are compared by id, so two separately declared types of the same shape do not match.
  if (PtrType->operands[0] != TypeId) {
    reportError("Invalid SPIR-V module: load result type differs from the "
                "pointee (OpLoad at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  uint32_t Flags = getResultFlags(TypeId, Id);
  Symbol *Sym = symbols.lookup(PtrId);
  IROperand *P = nullptr;
  if (Sym && Sym->operand) {
    Sym->flags |= 0x01004000u;
    // Once a computed front-facing value exists, it replaces the variable's own operand for each
    // later load.
    P = Sym == frontFacingSymbol && frontFacingValue ? frontFacingValue
                                                     : Sym->operand;
  } else {
    // A symbol without an operand cannot be read, so it is dropped and the id's plain value is
    // used. Clearing Sym also keeps it off the result operand created at the end.
    Sym = nullptr;
    P = values.lookup(PtrId);
  }
  bool SampleId = false;
  if (Sym && Sym->type.qualifier == 63) {
    // The variable is not read at all: its value is computed from the sample id and the incoming
    // sample mask. The last argument tells whether the pointer has a reduced precision.
    P = irGen->emitHelperInvocation(
        irGen->getSampleIDSymbol(symbolManager.get()),
        irGen->getSampleMaskInSymbol(symbolManager.get()),
        P && precisionOf(P) != 0);
  }
  SampleId = Sym && Sym->type.qualifier == 60;
  const SPVVariableRecord *Layout = findVariableRecord(PtrId);

  auto Block = interfaceBlockMembers.find(PtrId);
  if (Block != interfaceBlockMembers.end()) {
    const TypeRecord *PT = idTypes.lookup(PtrId);
    const TypeRecord *ST =
        PT && PT->kind == TypePointer ? typeManager->getRecord(PT->operands[0])
                                      : RT;
    if (!ST || ST->kind != TypeStruct)
      return reportUnsupported(op(spv::Op::OpLoad));
    std::vector<IROperand *> Leaves;
    std::vector<const TypeRecord *> LeafTypes;
    std::vector<uint32_t> Owners;
    uint32_t Count = 0;
    collectBlockMemberLeaves(Count, PtrId, Block->second, *ST, Leaves,
                             LeafTypes, Owners);
    // A struct of an arrayed interface reads each member's element.
    auto Kept = interfaceBlockIndexes.find(PtrId);
    // The block is split into one variable per member, so an index on the block moves onto the
    // members: element 2 of an arrayed block is read as element 2 of each member in turn.
    if (Kept != interfaceBlockIndexes.end())
      for (IROperand *&Leaf : Leaves)
        if (!(Leaf = indexInterfaceMember(Leaf, Kept->second)))
          return reportUnsupported(op(spv::Op::OpLoad));
    Type *Ty = irGen->getOrCreateTypeForId(TypeId, defaultRelaxedPrecision);
    uint32_t Cursor = 0;
    Value *V = assembleNested(*this, *ST, Ty, Leaves, LeafTypes, Owners, Cursor);
    auto Info = irGen->makeInfo();
    Info->value = V;
    Info->storageType = Ty;
    Info->componentCount = 1;
    values[Id] = irGen->createOperand(std::move(Info), Flags);
    return 1;
  }
  if (!P || !P->info) {
    reportError("Invalid SPIR-V module: a load of an id that holds no "
                "pointer (OpLoad at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }

  // The precision noted on the pointer carries over to the result, even if the result id itself
  // has no such decoration.
  if ((P->flags & OperandPrecisionMask) == 3)
    Flags |= CreatorSixteenBit;
  else if ((P->flags & OperandPrecisionMask) == 2)
    Flags |= CreatorEightBit;

  if (isOpaqueKind(RT->kind)) {
    values[Id] = P;
    return 1;
  }
  if (RT->kind == TypeArray || RT->kind == TypeStruct) {
    // No memory is read here. The result is the pointer's own operand together with a copy of its
    // layout, and the reading happens at the use, for example when translateStore copies it with
    // copyTypedMemory.
    values[Id] = P;
    if (Layout)
      variableRecords[Id] = std::make_unique<SPVVariableRecord>(*Layout);
    return 1;
  }

  bool Relaxed = Flags & CreatorSixteenBit;
  bool IntegerKind = Flags & (CreatorSigned | CreatorUnsigned);
  IRValueInfoPtr V;
  // A matrix read whole (an array of columns) travels as its column-major
  // components.
  auto splitWholeMatrix = [&](IRValueInfoPtr &V) {
    unsigned Cols = RT->operands[1];
    unsigned Rows = typeManager->getRecord(RT->operands[0])->operands[1];
    // After a split, component 0 is a scalar, so a second call returns at once; that is why it can
    // run both before the precision change and again at the end. A matrix with more than
    // MaxValueComponents elements stays whole.
    Value *Whole = V->getComponent(0);
    if (!Whole || !Whole->getType()->isArrayTy() ||
        Rows * Cols > MaxValueComponents)
      return;
    auto Split = irGen->makeInfo();
    for (unsigned C = 0; C < Cols; ++C) {
      Value *Column = irGen->createExtractValue(Whole, {C});
      for (unsigned Row = 0; Row < Rows; ++Row)
        Split->setComponent(C * Rows + Row,
                            irGen->createExtractElement(Column, Row, 0));
    }
    Split->componentCount = int32_t(Rows * Cols);
    V = std::move(Split);
  };
  if (Layout && Layout->isBufferBacked && RT->kind == TypeMatrix) {
    // A matrix in a buffer has its columns or rows a stride apart, so it cannot be loaded as one
    // IR array; the helper reads it by stride and order.
    irGen->loadExplicitLayoutValue(*P->info, V, Layout->stride,
                                   Layout->rowMajor);
    if (Relaxed && !marked(P) && (P->flags & OperandPrecisionMask) != 3)
      irGen->convertPrecision(*V, V, IntegerKind, true, 0);
  } else if (Layout && Layout->isBufferBacked && Layout->rowMajor) {
    // A row of a row-major matrix: components a stride apart.
    Value *Addr = P->info->value;
    auto *VT = dyn_cast_or_null<FixedVectorType>(P->info->storageType);
    if (!Addr || !Addr->getType()->isPointerTy() || !VT)
      return 0;
    unsigned AS = Addr->getType()->getPointerAddressSpace();
    IntegerType *IntTy = irGen->getAddressIntType(AS);
    Value *Base = irGen->createCast(Instruction::PtrToInt, Addr, IntTy);
    V = irGen->makeInfo();
    unsigned N = std::min(VT->getNumElements(), MaxValueComponents);
    for (unsigned I = 0; I < N; ++I) {
      Value *At = irGen->createBinaryOp(
          Instruction::Add, Base,
          ConstantInt::get(IntTy, uint64_t(I) * Layout->stride));
      Value *Ptr = irGen->createCast(Instruction::IntToPtr, At,
                                     PointerType::get(*irGen->llvmContext, AS));
      V->setComponent(I, irGen->createLoad(VT->getElementType(), Ptr));
    }
    V->componentCount = int32_t(N);
    // A constant component index selects through the swizzle.
    if (!isIdentitySwizzle(P->swizzle)) {
      // Picks lanes after the load: a swizzle whose first lane is 2 and whose others are empty
      // moves component 2 into lane 0 and leaves a count of 1. Lanes beyond the loaded width are
      // skipped.
      auto Picked = irGen->makeInfo();
      unsigned M = 0;
      for (unsigned K = 0; K < 4; ++K)
        if (P->swizzle[K] != EmptyLane && P->swizzle[K] < N) {
          Picked->setComponent(K, V->getComponent(P->swizzle[K]));
          M = K + 1;
        }
      Picked->componentCount = int32_t(M);
      V = std::move(Picked);
    }
  } else {
    Value *Whole = P->info->value;
    if (irGen->isBufferPointerId(idTypeIds.lookup(PtrId)) && Whole &&
        irGen->isVkPointerType(Whole->getType())) {
      Type *Ty = irGen->getOrCreateTypeForId(TypeId, Relaxed);
      V = irGen->makeInfo();
      if (RT->kind == TypeVector) {
        uint32_t Lanes[4];
        unsigned N = RT->operands[1];
        // Empty lanes within the vector's width fall back to their own position, so an untouched
        // swizzle on three components reads 0, 1, 2 and leaves the fourth lane empty.
        for (unsigned K = 0; K < 4; ++K)
          Lanes[K] = P->swizzle[K] == EmptyLane ? (K < N ? K : EmptyLane)
                                                : P->swizzle[K];
        Value *Vec = irGen->emitPointerLoad(Whole, Ty);
        irGen->storeSwizzledVector(P, Vec, *V, Lanes);
      } else {
        Value *Ptr = Whole;
        // A scalar load through a swizzled pointer selects one component by moving the address:
        // for component 2 of 32-bit floats it advances 8 bytes.
        if (!isIdentitySwizzle(P->swizzle))
          Ptr = irGen->advanceVkPointer(
              Ptr, P->swizzle[0] *
                       scalarByteSize(irGen->getDataLayout(), Ty));
        V->setComponent(0, irGen->emitPointerLoad(Ptr, Ty));
        V->componentCount = 1;
      }
    } else {
      irGen->getOperandValue(P, V);
    }
    // The components change precision, not the whole matrix.
    if (RT->kind == TypeMatrix)
      splitWholeMatrix(V);
    // A relaxed pointer may still hold 32-bit words (a stage input): the
    // components follow the result's precision, whatever the pointer's.
    if (Relaxed && !marked(P)) {
      // The first component stands for all of them. If it is already 16-bit, converting again is
      // left out.
      Value *First = V->getComponent(0);
      Type *S = First ? First->getType()->getScalarType() : nullptr;
      if (S && !S->isHalfTy() && !S->isIntegerTy(16))
        irGen->convertPrecision(*V, V, IntegerKind, true, 0);
    }
  }
  if (SampleId) {
    // The sample index may be held in a narrower integer than the shader expects, so each such
    // component is widened to i32.
    for (unsigned I = 0, N = V->getComponentCount(); I < N; ++I)
      if (Value *C = V->getComponent(I))
        if (C->getType()->isIntegerTy() && !C->getType()->isIntegerTy(32))
          V->setComponent(I, irGen->createCast(Instruction::SExt, C,
                                               irGen->i32Ty));
  }
  if (RT->kind == TypeMatrix) {
    splitWholeMatrix(V);
    // Later matrix code reads the shape from here: arraySize is the number of columns and
    // vectorSize the number of rows.
    V->arraySize = RT->operands[1];
    V->vectorSize = typeManager->getRecord(RT->operands[0])->operands[1];
  }
  IROperand *R = irGen->createOperand(std::move(V), Flags, Sym);
  if (RT->kind == TypeMatrix)
    R->flags |= OperandHeldByValue;
  // A marked pointer's precision bits replace those that createOperand derived from the flags, so
  // the result describes the data as it is really held.
  if (marked(P))
    R->flags = (R->flags & ~OperandPrecisionMask) |
               (P->flags & OperandPrecisionMask);
  R->flags |= P->flags & (OperandRelaxed | OperandWordStorage);
  if (Flags & CreatorBoolean)
    R->flags |= OperandBoolean;
  values[Id] = R;
  return 1;
}

// ---- Stores and copies ----

int SPVCodegen::translateStore(const uint32_t *Ops, uint32_t) {
  // After the checks, one chain of cases picks the way to store, by the form in which the object
  // is held: as components, as a constant, as a value or as a pointer to memory. Earlier cases
  // rule out forms that later ones rely on being absent.
  uint32_t PtrId = Ops[0], ObjectId = Ops[1];
  const TypeRecord *PtrType = idTypes.lookup(PtrId);
  if (!PtrType || PtrType->kind != TypePointer) {
    reportError("Invalid SPIR-V module: pointer " + std::to_string(PtrId) +
                " is not a pointer (OpStore at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  if (idTypeIds.lookup(ObjectId) != PtrType->operands[0]) {
    reportError("Invalid SPIR-V module: stored object type differs from the "
                "pointee (OpStore at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  IROperand *P = nullptr;
  if (Symbol *S = symbols.lookup(PtrId); S && S->operand) {
    S->flags |= 0x01004000u;
    P = S->operand;
    // Only a fragment output with a nonzero index gets here, as declareStageVariable sets it; one
    // such store is enough to tag the module.
    if (S->exportInfo.index != 0)
      irGen->module->getOrInsertNamedMetadata("vtarn_has_dual_src_blending");
    if (S->type.qualifier == 83)
      irGen->pointSizeWritten = true;
  } else {
    P = values.lookup(PtrId);
  }
  IROperand *O = findOperand(ObjectId);
  if (!P || !P->info || !O) {
    reportError("Invalid SPIR-V module: OpStore of an id without a value "
                "(OpStore at word " + std::to_string(currentWord) + ")");
    return 0;
  }
  const TypeRecord *PT = PtrType;
  // Uniform is not among the refused classes, because SPIR-V also allows writable buffer blocks
  // there.
  uint32_t Class = PT->operands[1];
  if (Class == uint32_t(spv::StorageClass::UniformConstant) ||
      Class == uint32_t(spv::StorageClass::Input) ||
      Class == uint32_t(spv::StorageClass::PushConstant)) {
    reportError("Invalid SPIR-V module: a store to read-only memory (OpStore "
                "at word " + std::to_string(currentWord) + ")");
    return 0;
  }
  const TypeRecord *Pointee = typeManager->getRecord(PT->operands[0]);
  if (!Pointee)
    return reportUnsupported(op(spv::Op::OpStore));
  BasicBlock *StoreBlock = nullptr, *Merge = nullptr;
  // Stores to Output may have to sit in a conditional block. The flag says whether one was opened,
  // and only then does the matching end call below run with Merge.
  bool Guarded = PT->operands[1] == uint32_t(spv::StorageClass::Output) &&
                 irGen->beginGuardedOutputStore(StoreBlock, Merge);
  const SPVVariableRecord *Layout = findVariableRecord(PtrId);
  const SPVVariableRecord *ObjectLayout = findVariableRecord(ObjectId);

  Value *Dest = P->info->value;
  VGPU_ASSERT(Dest && (Dest->getType()->isPointerTy() ||
                       irGen->isVkPointerType(Dest->getType())),
              "a store through a value that is no pointer");
  bool VkDest = irGen->isVkPointerType(Dest->getType());
  // The storage type of a Vulkan-style pointer's operand is not used; the destination type is
  // derived from the pointee's type id instead.
  Type *DestTy = VkDest ? irGen->getOrCreateTypeForId(PT->operands[0],
                                                       defaultRelaxedPrecision)
                        : P->info->storageType;
  Value *Slot = O->info->value;
  auto layoutStore = [&](Value *V) {
    storeTypedValue(*Pointee, Dest, V, Layout,
                    memoryTypeOf(*Pointee, DestTy, Layout));
  };

  if (isOpaqueKind(Pointee->kind)) {
    // No store instruction is emitted. The pointer's operand takes over the object's value in
    // place, and because translateLoad returns that operand for opaque types, later loads see the
    // new object.
    P->info->value = O->info->value;
    P->info->auxValue = O->info->auxValue;
    if (O->extraInfo)
      P->extraInfo = irGen->makeInfo(*O->extraInfo);
    if (O->symbol && !P->symbol)
      P->symbol = O->symbol;
  } else if (Pointee->kind == TypeMatrix && O->info->componentCount >= 2) {
    // A matrix held as loose components is converted to the destination's scalar type and rebuilt
    // into an array of columns before it is written. One held whole goes through the cases below.
    unsigned Cols = Pointee->operands[1];
    unsigned Rows = typeManager->getRecord(Pointee->operands[0])->operands[1];
    IRValueInfoPtr V;
    irGen->getOperandValue(O, V);
    Type *Scalar = DestTy ? DestTy->getArrayElementType()->getScalarType()
                          : V->getComponent(0)->getType();
    for (unsigned I = 0; I < Rows * Cols; ++I) {
      Value *C = V->getComponent(I);
      if (!C)
        return reportUnsupported(op(spv::Op::OpStore));
      if (C->getType() != Scalar)
        V->setComponent(I, irGen->createConversion(C, Scalar, true, true));
    }
    layoutStore(irGen->buildMatrixValue(*V, Rows, Cols));
  } else if (VkDest) {
    // The intrinsic stores a single value, so an object held as components is first gathered into
    // a vector, or reduced to component 0 when the pointee is no vector.
    Value *V = Slot;
    if (!V) {
      IRValueInfoPtr Vals;
      irGen->getOperandValue(O, Vals);
      V = Pointee->kind == TypeVector
              ? irGen->buildVector(*Vals, Vals->getComponentCount())
              : Vals->getComponent(0);
    }
    irGen->emitPointerStore(Dest, V);
  } else if (Slot && isa<Constant>(Slot) && !Slot->getType()->isPointerTy()) {
    // Pointers were excluded above because an LLVM global variable is also a Constant, and its
    // address would be mistaken for the value. Scalars and vectors are assigned directly, while
    // constant aggregates follow the destination's layout.
    if (DestTy && (DestTy->isFloatingPointTy() || DestTy->isIntegerTy() ||
                   DestTy->isPointerTy() || DestTy->isVectorTy()))
      irGen->emitAssign(P, O);
    else
      layoutStore(Slot);
  } else if (DestTy && irGen->isVkPointerType(DestTy)) {
    // The destination itself holds a Vulkan-style pointer, so the object is the pointer to be kept
    // and is not read through.
    if (Slot && irGen->isVkPointerType(Slot->getType()))
      irGen->createStore(Slot, Dest);
    else
      irGen->storeVkPointer(Slot, Dest);
  } else if (!Slot) {
    irGen->emitAssign(P, O);
  } else if (irGen->isVkPointerType(Slot->getType())) {
    // The destination wants data but the object is still a Vulkan-style pointer, as after a load
    // by reference, so the data is loaded first.
    irGen->createStore(irGen->emitPointerLoad(Slot, DestTy), Dest);
  } else if (irGen->isPointerTypeId(PT->operands[0]) &&
             !irGen->isWorkgroupPointer(Slot->getType())) {
    // A stored workgroup pointer must have the workgroup form in memory; one in another form is
    // cast first.
    irGen->createStore(irGen->castVkPointerToWorkgroup(Slot), Dest);
  } else if (Slot->getType()->isAggregateType()) {
    layoutStore(Slot);
  } else if (!Slot->getType()->isPointerTy()) {
    irGen->emitAssign(P, O);
  } else if (Pointee->kind != TypePointer) {
    // The object is an address that stands for an aggregate loaded by reference. It is copied from
    // memory to memory, each side with its own layout, since source and destination may differ in
    // stride or offsets.
    const TypeRecord *OT = idTypes.lookup(ObjectId);
    const TypeRecord &SourceRecord = OT ? *OT : *Pointee;
    copyTypedMemory(*Pointee, Dest, Layout, SourceRecord, Slot, ObjectLayout,
                    memoryTypeOf(*Pointee, DestTy, Layout),
                    memoryTypeOf(SourceRecord, O->info->storageType,
                                 ObjectLayout));
  } else {
    // The pointee is itself a pointer type, so the address in Slot is the value to store.
    irGen->createStore(Slot, Dest);
  }
  if (Guarded)
    irGen->endGuardedOutputStore(Merge);
  return 1;
}

int SPVCodegen::translateCopyMemory(const uint32_t *Ops) {
  IROperand *Target = findOperand(Ops[0]), *Source = findOperand(Ops[1]);
  if (!Target || !Source) {
    reportError("Invalid SPIR-V module: OpCopyMemory of an id without a "
                "value (OpCopyMemory at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  const TypeRecord *TT = idTypes.lookup(Ops[0]);
  const TypeRecord *ST = idTypes.lookup(Ops[1]);
  const char *Fault = nullptr;
  // Each test relies on the ones before it: the pointee types are compared only after both records
  // are known to be pointers. The first fault found is the one reported.
  if (!TT || TT->kind != TypePointer)
    Fault = "the target is not a pointer";
  else if (!ST || ST->kind != TypePointer)
    Fault = "the source is not a pointer";
  else if (TT->operands[0] != ST->operands[0])
    Fault = "target and source point to different types";
  if (Fault) {
    reportError(std::string("Invalid SPIR-V module: ") + Fault +
                " (OpCopyMemory at word " + std::to_string(currentWord) + ")");
    return 0;
  }
  const TypeRecord *Pointee = typeManager->getRecord(TT->operands[0]);
  Value *D = Target->info->value, *S = Source->info->value;
  if (Pointee && isAggregateRecord(*Pointee) && D && S &&
      D->getType()->isPointerTy() && S->getType()->isPointerTy()) {
    // Aggregates copy element by element under both layouts.
    const SPVVariableRecord *TL = findVariableRecord(Ops[0]);
    const SPVVariableRecord *SL = findVariableRecord(Ops[1]);
    // A plain load and store would assume one IR layout for both sides. Here each side brings its
    // own layout record and memory type; scalars and the other remaining forms go through
    // emitAssign.
    copyTypedMemory(*Pointee, D, TL, *Pointee, S, SL,
                    memoryTypeOf(*Pointee, Target->info->storageType, TL),
                    memoryTypeOf(*Pointee, Source->info->storageType, SL));
    return 1;
  }
  irGen->emitAssign(Target, Source);
  return 1;
}

// One type, or arrays of one length and structs of as many members whose
// elements and members match in turn. Pairs already met are not walked again.
static bool typesMatchLogically(const TypeManager &Types, uint32_t A,
                                uint32_t B,
                                std::set<std::pair<uint32_t, uint32_t>> &Met) {
  if (A == B)
    return true;
  // A pair met before counts as matching. Had it failed, the whole walk would have ended with
  // false at once, so it has either passed or is still being checked further up.
  if (!Met.insert({A, B}).second)
    return true;
  const TypeRecord *RA = Types.getRecord(A), *RB = Types.getRecord(B);
  if (!RA || !RB || RA->kind != RB->kind)
    return false;
  // Lengths must be equal and not zero, so two runtime arrays match only if they are the same type
  // id. Arrays of four elements with different strides match; lengths 4 and 3 do not.
  if (RA->kind == TypeArray)
    return RA->operands[1] == RB->operands[1] && RA->operands[1] != 0 &&
           typesMatchLogically(Types, RA->operands[0], RB->operands[0], Met);
  if (RA->kind != TypeStruct || RA->members.size() != RB->members.size())
    return false;
  for (size_t I = 0; I < RA->members.size(); ++I)
    if (!typesMatchLogically(Types, RA->members[I].typeId,
                             RB->members[I].typeId, Met))
      return false;
  return true;
}

int SPVCodegen::translateCopyObject(const uint32_t *Ops, uint32_t Opcode) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  uint32_t From = Ops[0];
  uint32_t FromType = idTypeIds.lookup(From);
  const char *Fault = nullptr;
  // OpCopyObject demands the very same type id. The logical copy demands different ids with
  // matching structure, which is why an equal id is a fault on that side.
  if (Opcode == uint32_t(spv::Op::OpCopyObject)) {
    if (FromType != TypeId)
      Fault = "the result type differs from the operand's";
  } else if (FromType == TypeId) {
    Fault = "a logical copy of the operand's own type";
  } else {
    std::set<std::pair<uint32_t, uint32_t>> Met;
    if (!typesMatchLogically(*typeManager, TypeId, FromType, Met))
      Fault = "the result type does not match the operand's logically";
  }
  if (Fault) {
    reportError(std::string("Invalid SPIR-V module: ") + Fault + " (" +
                spvgrammar::getOpcodeName(Opcode) + " at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // Nothing is copied at run time: the new id shares the symbol or the operand of the old one, and
  // only the layout record and member list are duplicated for it.
  if (Symbol *S = symbols.lookup(From)) {
    S->flags |= 0x01004000u;
    symbols[Id] = S;
  } else {
    values[Id] = values.lookup(From);
  }
  if (const SPVVariableRecord *L = findVariableRecord(From))
    variableRecords[Id] = std::make_unique<SPVVariableRecord>(*L);
  if (auto B = interfaceBlockMembers.find(From);
      B != interfaceBlockMembers.end()) {
    // The list is copied before the map is indexed with the new id. That indexing may insert an
    // entry, which can invalidate the iterator B in a map that moves its entries.
    std::vector<Symbol *> Members = B->second;
    interfaceBlockMembers[Id] = std::move(Members);
  }
  return 1;
}

// ---- Pointer operations ----

int SPVCodegen::translateArrayLength(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  // The length of a runtime array, the last member of the struct pointed to,
  // as a 32-bit unsigned integer.
  const TypeRecord *R = typeManager->getRecord(TypeId);
  // Three things must hold: the pointer leads to a struct, the member index names its last member,
  // and that member is an array of length 0, the mark of a runtime array. For { uint n; float
  // data[]; } only index 1 is accepted.
  const TypeRecord *P = idTypes.lookup(Ops[0]);
  const TypeRecord *Block =
      P && P->kind == TypePointer ? typeManager->getRecord(P->operands[0])
                                  : nullptr;
  const TypeRecord *Last =
      Block && Block->kind == TypeStruct && !Block->members.empty() &&
              Ops[1] == Block->members.size() - 1
          ? typeManager->getRecord(Block->members.back().typeId)
          : nullptr;
  if (!R || R->kind != TypeInteger || R->operands[1] != 32 || R->operands[2] ||
      !Last || Last->kind != TypeArray || Last->operands[1] != 0) {
    reportError("Invalid SPIR-V module: OpArrayLength of no runtime array "
                "that ends a struct, or to no 32-bit unsigned integer "
                "(OpArrayLength at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  IROperand *S = getValue(Ops[0]);
  if (!S)
    return 0;
  auto Info = irGen->makeInfo();
  Info->setComponent(0, irGen->emitUnsizedArrayLength(S));
  Info->componentCount = 1;
  values[Id] = irGen->createOperand(std::move(Info), CreatorUnsigned);
  return 1;
}

// A pointer can be held either as the operand's whole value or as its first component; the whole
// value is preferred.
static Value *pointerValueOf(IROperand *Op) {
  return Op->info->value ? Op->info->value : Op->info->getComponent(0);
}

Value *SPVCodegen::emitBufferPointerComparison(bool Equal, Value *A,
                                               Value *B) {
  static const unsigned Getters[5] = {
      vgpu::Intrinsic::vgpu_vkptr_get_ssbo_offset,
      vgpu::Intrinsic::vgpu_vkptr_get_binding_set,
      vgpu::Intrinsic::vgpu_vkptr_get_bindless_offset,
      vgpu::Intrinsic::vgpu_vkptr_get_offset,
      vgpu::Intrinsic::vgpu_vkptr_get_base_address};
  auto field = [&](Value *P, unsigned I) -> Value * {
    if (irGen->isVkPointerType(P->getType()))
      return irGen->createExtractValue(P, {I});
    auto *PtrTy = cast<PointerType>(P->getType());
    Function *F = vgpu::Intrinsic::getDeclaration(
        *irGen->module, Getters[I],
        {vgpu::Intrinsic::OverloadType::pointerTo(irGen->i8Ty,
                                                  PtrTy->getAddressSpace())});
    return irGen->createCallInst(F, {P}, "", SafeMathNone);
  };
  Value *R = nullptr;
  for (unsigned I = 0; I < 5; ++I) {
    Value *C = irGen->createCompare(Instruction::ICmp,
                                    Equal ? CmpInst::ICMP_EQ : CmpInst::ICMP_NE,
                                    field(A, I), field(B, I));
    // Two pointers are equal when all five fields are, so equality joins the tests with And.
    // Inequality needs a single differing field and joins them with Or.
    R = R ? irGen->createBinaryOp(Equal ? Instruction::And : Instruction::Or,
                                  R, C)
          : C;
  }
  return R;
}

Value *SPVCodegen::emitBufferPointerDiff(Value *A, const TypeRecord &PT,
                                         Value *B) {
  // Only the offset, field 3, is subtracted. SPIR-V requires both pointers to lead into the same
  // array, so the other fields do not take part.
  auto offset = [&](Value *P) -> Value * {
    if (irGen->isVkPointerType(P->getType()))
      return irGen->createExtractValue(P, {3});
    auto *PtrTy = cast<PointerType>(P->getType());
    Function *F = vgpu::Intrinsic::getDeclaration(
        *irGen->module, vgpu::Intrinsic::vgpu_vkptr_get_offset,
        {vgpu::Intrinsic::OverloadType::pointerTo(irGen->i8Ty,
                                                  PtrTy->getAddressSpace())});
    return irGen->createCallInst(F, {P}, "", SafeMathNone);
  };
  Value *Bytes =
      irGen->createBinaryOp(Instruction::Sub, offset(A), offset(B));
  // SPIR-V counts elements: divide by the pointer type's ArrayStride, else
  // by the pointee's size.
  uint32_t Stride = 0;
  // The pointer type arrives as a record and not as an id, so the decorations are searched for the
  // id whose record is this very object.
  for (const auto &[Id, Record] : decorations)
    if (typeManager->getRecord(Id) == &PT && Record->arrayStride > 0)
      Stride = uint32_t(Record->arrayStride);
  if (!Stride)
    if (const TypeRecord *E = typeManager->getRecord(PT.operands[0]))
      Stride = E->byteSize;
  // The division is signed because the first pointer may lie before the second. Offsets 48 and 16
  // with a stride of 16 give 32 bytes, so 2 elements. A stride of 0 or 1 leaves the byte count as
  // it is.
  if (Stride > 1)
    Bytes = irGen->createBinaryOp(Instruction::SDiv, Bytes,
                                  ConstantInt::get(Bytes->getType(), Stride));
  return Bytes;
}

// Both pointers of one storage class, Workgroup or StorageBuffer.
static bool comparablePointers(const TypeRecord *A, const TypeRecord *B) {
  return A && B && A->kind == TypePointer && B->kind == TypePointer &&
         A->operands[1] == B->operands[1] &&
         (A->operands[1] == uint32_t(spv::StorageClass::Workgroup) ||
          A->operands[1] == uint32_t(spv::StorageClass::StorageBuffer));
}

// Both operands pointers of one type into Workgroup or StorageBuffer memory
// and a result of the operation's kind; false after the refusal.
bool SPVCodegen::refusePointerOperands(uint32_t Opcode, const TypeRecord *A,
                                       const TypeRecord *B, bool ResultFits) {
  // True means that the operands are accepted and the caller may go on. The result type is checked
  // first, then the storage class, then that both operands have the same pointer type.
  const char *Fault = nullptr;
  if (!ResultFits)
    Fault = Opcode == uint32_t(spv::Op::OpPtrDiff)
                ? "the result is no integer scalar"
                : "the result is no boolean scalar";
  else if (!comparablePointers(A, B))
    Fault = "operands are no pointers of one storage class, Workgroup or "
            "StorageBuffer";
  else if (A != B)
    Fault = "operands point to different types";
  if (!Fault)
    return true;
  reportError(std::string("Invalid SPIR-V module: ") + Fault + " (" +
              spvgrammar::getOpcodeName(Opcode) + " at word " +
              std::to_string(currentWord) + ")");
  return false;
}

int SPVCodegen::translatePointerComparison(const uint32_t *Ops,
                                           uint32_t Opcode) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  const TypeRecord *TA = idTypes.lookup(Ops[0]), *TB = idTypes.lookup(Ops[1]);
  const TypeRecord *RT = typeManager->getRecord(TypeId);
  if (!refusePointerOperands(Opcode, TA, TB, RT && RT->kind == TypeBool))
    return 0;
  // B is fetched only if A was found, so the one test on B covers both operands.
  IROperand *A = getValue(Ops[0]), *B = A ? getValue(Ops[1]) : nullptr;
  if (!B)
    return 0;
  bool Equal = Opcode == op(spv::Op::OpPtrEqual);
  Value *X = pointerValueOf(A), *Y = pointerValueOf(B);
  Value *R;
  // Storage buffer pointers are made of several fields and are compared field by field. Workgroup
  // pointers are plain addresses, once any in the Vulkan form have been cast, and one compare is
  // enough.
  if (TA->operands[1] == uint32_t(spv::StorageClass::StorageBuffer)) {
    R = emitBufferPointerComparison(Equal, X, Y);
  } else {
    if (irGen->isWorkgroupVkPointerRecord(*TA)) {
      X = irGen->castVkPointerToWorkgroup(X);
      Y = irGen->castVkPointerToWorkgroup(Y);
    }
    R = irGen->createCompare(Instruction::ICmp,
                             Equal ? CmpInst::ICMP_EQ : CmpInst::ICMP_NE, X, Y);
  }
  auto Info = irGen->makeInfo();
  Info->setComponent(0, R);
  Info->componentCount = 1;
  values[Id] = irGen->createOperand(std::move(Info), 0);
  return 1;
}

int SPVCodegen::translatePointerDiff(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  const TypeRecord *TA = idTypes.lookup(Ops[0]), *TB = idTypes.lookup(Ops[1]);
  const TypeRecord *RT = typeManager->getRecord(TypeId);
  if (!refusePointerOperands(uint32_t(spv::Op::OpPtrDiff), TA, TB,
                             RT && RT->kind == TypeInteger))
    return 0;
  IROperand *A = getValue(Ops[0]), *B = A ? getValue(Ops[1]) : nullptr;
  if (!B)
    return 0;
  Value *X = pointerValueOf(A), *Y = pointerValueOf(B);
  Value *R;
  if (TA->operands[1] == uint32_t(spv::StorageClass::StorageBuffer)) {
    R = emitBufferPointerDiff(X, *TA, Y);
  } else {
    if (irGen->isWorkgroupVkPointerRecord(*TA)) {
      X = irGen->castVkPointerToWorkgroup(X);
      Y = irGen->castVkPointerToWorkgroup(Y);
    }
    IntegerType *IntTy =
        irGen->getAddressIntType(X->getType()->getPointerAddressSpace());
    // The subtraction uses integers as wide as the address space's pointers, and only the
    // difference is cut to 32 bits.
    Value *D = irGen->createBinaryOp(
        Instruction::Sub, irGen->createCast(Instruction::PtrToInt, X, IntTy),
        irGen->createCast(Instruction::PtrToInt, Y, IntTy));
    if (IntTy != irGen->i32Ty)
      D = irGen->createCast(Instruction::Trunc, D, irGen->i32Ty);
    Type *Pointee = irGen->getOrCreateTypeForId(TA->operands[0], false);
    uint32_t Size =
        Pointee ? uint32_t(irGen->getDataLayout().getTypeAllocSize(Pointee))
                : 1;
    // Bytes become elements by the pointee's allocation size, padding included: addresses 40 and
    // 24 with a 4-byte pointee give 16 / 4 = 4. A size of 0 or 1 needs no division.
    if (Size > 1)
      D = irGen->createBinaryOp(Instruction::SDiv, D,
                                ConstantInt::get(irGen->i32Ty, Size));
    R = D;
  }
  auto Info = irGen->makeInfo();
  Info->setComponent(0, R);
  Info->componentCount = 1;
  values[Id] = irGen->createOperand(std::move(Info), CreatorSigned);
  return 1;
}

// ---- Explicit layout steps ----

Value *SPVCodegen::getArrayStrideConstant(uint32_t Id, uint32_t Default) {
  // The stride belongs to the type of the id, not to the id itself. A value of -1 means
  // undecorated and yields Default: with a decoration of 16 and a default of 4 the result is 16.
  uint32_t TypeId = idTypeIds.lookup(Id);
  VGPU_ASSERT(typeManager->getRecord(TypeId), "array stride of an untyped id");
  const SPVDecorationRecord *D = getDecorations(TypeId);
  uint32_t Stride =
      D && D->arrayStride != -1 ? uint32_t(D->arrayStride) : Default;
  return ConstantInt::get(irGen->i32Ty, Stride);
}

Value *SPVCodegen::emitIndexByteOffset(const TypeRecord &R, Value *Index,
                                       const SPVVariableRecord *Layout) {
  auto times = [&](uint32_t Step) {
    // Offsets are computed in 32 bits, so a narrower index is zero-extended and a wider one
    // truncated before the multiplication.
    Value *I = Index;
    if (I->getType() != irGen->i32Ty)
      I = irGen->createCast(I->getType()->getIntegerBitWidth() < 32
                                ? Instruction::ZExt
                                : Instruction::Trunc,
                            I, irGen->i32Ty);
    return irGen->createBinaryOp(Instruction::Mul, I,
                                 ConstantInt::get(irGen->i32Ty, Step));
  };
  switch (R.kind) {
  case TypeVector:
    // The step is one component: 12 bytes over 3 components is 4, so index 2 lies at byte 8.
    return times(R.operands[1] ? R.byteSize / R.operands[1] : 0);
  case TypeMatrix:
    VGPU_ASSERT(Layout && !Layout->rowMajor,
                "a column step needs a column-major layout");
    // Columns are a stride apart only in a column-major layout. With a stride of 16, column 3
    // starts at byte 48.
    return times(Layout->stride);
  case TypeArray:
    // A sized array of 64 bytes and 4 elements steps by 16. A runtime array has length 0, which
    // cannot divide, so its record's byteSize is used as the step.
    return times(R.operands[1] ? R.byteSize / R.operands[1] : R.byteSize);
  case TypeStruct: {
    // Members have unequal sizes, so the index must be a constant, and the offset is read from the
    // member's record. The result is a constant too, with no instruction emitted; a member without
    // an offset counts as 0.
    auto *C = dyn_cast<ConstantInt>(Index);
    VGPU_ASSERT(C && C->getBitWidth() <= 64, "struct step by a non-constant");
    uint64_t M = C->getZExtValue();
    VGPU_ASSERT(M < R.members.size(), "struct step past the members");
    uint32_t Offset = R.members[M].words[0];
    return ConstantInt::get(irGen->i32Ty, Offset == SPVUnset ? 0 : Offset);
  }
  default:
    return nullptr;
  }
}
