//===- SPVCodegenSubgroups.cpp - Non-uniform group operations --------------===//
//
// The non-uniform group instructions become calls of the GPU's subgroup
// intrinsics, one per component. Votes are intrinsics whose result drives a
// branch; a ballot and a non-boolean AllEqual put one value per wave into a
// "ugpr" variable through an elected store that the end of the function
// expands. Only the Subgroup scope is translated.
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
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }
constexpr uint32_t ScopeSubgroup = 3;
constexpr uint32_t ReferencedFlags = 0x01004000u;
// Mask symbols of the IR generator: 57 "gl_SubgroupLeMask", 58 "...Lt...".
constexpr uint32_t QualifierLeMask = 57, QualifierLtMask = 58;

// Booleans count as integers here. The callers widen them to integer types before the intrinsic
// call, so they must select the integer variant and the integer comparison rather than the
// floating-point ones.
bool isIntegerOperand(const IROperand *Op) {
  return Op->flags & (OperandSigned | OperandUnsigned | OperandBoolean);
}
bool isSixteen(const IROperand *Op) { return Op->getPrecisionMode() == 3; }
} // namespace

// ---- Shared pieces ----

void SPVCodegen::readGroupComponents(IROperand *Op,
                                     SmallVectorImpl<Value *> &Out) {
  // The output is cleared first, so a caller can tell failure by an empty list. A component count
  // of zero still tries component 0. Null components are skipped rather than kept as gaps, so an
  // entry's position equals its component index only when all components are present.
  Out.clear();
  IRValueInfoPtr V;
  irGen->getOperandValue(Op, V);
  unsigned N = std::max(1u, Op->getComponentCount());
  for (unsigned I = 0; V && I < N && I < MaxValueComponents; ++I)
    if (Value *C = V->getComponent(I))
      Out.push_back(C);
  // An operand with no separate components may still hold one whole value, possibly a vector,
  // which then becomes the single entry. Pointers are left out because they are an address and not
  // the value itself.
  if (Out.empty() && V && V->value && !V->value->getType()->isPointerTy())
    Out.push_back(V->value);
}

// Reads the lane, shuffle or quad operand as an i32. The SPIR-V type is checked before any IR is
// requested, so a float or vector id is refused with a message. The other failures return null
// without a message from here, and the callers then give up on the instruction.
Value *SPVCodegen::readGroupSecondOperand(uint32_t Id) {
  const TypeRecord *T = idTypes.lookup(Id);
  if (!T || T->kind != TypeInteger) {
    refuseGroupOperand("the invocation operand is no integer scalar");
    return nullptr;
  }
  IROperand *Op = nullptr;
  // An id that belongs to a symbol uses the symbol's own operand, and the symbol is marked as
  // referenced on the way. Other ids go through getValue.
  auto S = symbols.find(Id);
  if (S != symbols.end() && S->second && S->second->operand) {
    S->second->flags |= ReferencedFlags;
    Op = S->second->operand;
  } else {
    Op = getValue(Id);
  }
  if (!Op)
    return nullptr;
  SmallVector<Value *, 4> C;
  readGroupComponents(Op, C);
  // widenToI32 asks for the integer bit width, which is only valid on an integer type, so a vector
  // or float must be turned away here first.
  if (C.empty() || !C[0]->getType()->isIntegerTy())
    return nullptr;
  return widenToI32(C[0]);
}

// An integer value as 32 bits: narrower ones zero-extended.
Value *SPVCodegen::widenToI32(Value *V) {
  // The value must be a scalar integer. An i16 holding 0xFFFF becomes 65535 and not -1, which
  // suits indices and mask words. An i64 keeps only its low 32 bits.
  unsigned Bits = V->getType()->getIntegerBitWidth();
  if (Bits == 32)
    return V;
  return irGen->createCast(Bits < 32 ? Instruction::ZExt : Instruction::Trunc,
                           V, irGen->i32Ty);
}

int SPVCodegen::refuseGroupOperand(const std::string &Why) {
  // The low 16 bits of an instruction's first word are its opcode and the high 16 bits its length,
  // so the mask yields the opcode of the instruction being translated.
  return refuseInvalidModule(moduleWords[currentWord] & 0xFFFF, Why);
}

// Loads the invocation's index within its subgroup as an i32. The load uses the symbol's storage
// type, or i16 if none is recorded, and then zero-extends, since an index has no sign. It returns
// null when the symbol has no value, and callers must test for that before emitting a call.
Value *SPVCodegen::loadSubgroupInvocation() {
  Symbol *S = irGen->getSubgroupInvocationSymbol(symbolManager.get());
  IRValueInfo *Info = S && S->operand ? S->operand->info.get() : nullptr;
  if (!Info || !Info->value)
    return nullptr;
  Type *Ty = Info->storageType ? Info->storageType : irGen->i16Ty;
  Value *V = irGen->createLoad(Ty, Info->value);
  if (!V->getType()->isIntegerTy(32))
    V = irGen->createCast(Instruction::ZExt, V, irGen->i32Ty);
  return V;
}

// Turns a raw vote into an i1. The vote first steers a branch whose outcome comes back as a phi,
// and that phi is then converted. Passing the intrinsic's result straight on as data would bypass
// this step, so the elect, all, any and all-equal results go through here.
Value *SPVCodegen::voteThroughBranch(Value *Vote) {
  Value *Phi = irGen->materializeBoolThroughBranch(Vote);
  return irGen->convertToBool(Phi, false);
}

void SPVCodegen::bindGroupResult(uint32_t Id, ArrayRef<Value *> Components,
                                 uint32_t Flags) {
  // Last step of each translation: wraps the components in an operand and records it under the
  // result id, where later instructions find it. The flags describe the result, so the components
  // must already have the result's precision, which is why adjustGroupPrecision runs before this.
  auto Info = irGen->makeComponentInfo(Components.data(),
                                           unsigned(Components.size()));
  values[Id] = irGen->createOperand(std::move(Info), Flags);
}

Function *SPVCodegen::groupIntrinsic(unsigned Id,
                                     ArrayRef<VI::OverloadType> Tys) {
  return VI::getDeclaration(*irGen->module, Id, Tys);
}

Value *SPVCodegen::callGroupIntrinsic(Function *F, ArrayRef<Value *> Args) {
  return irGen->createCallInst(F, Args, "", 0);
}

// The results of per-component calls with the value operand's precision,
// adjusted to the result's.
void SPVCodegen::adjustGroupPrecision(IROperand *Operand, uint32_t Flags,
                                      SmallVectorImpl<Value *> &Results) {
  // Booleans travel as integers of any width; the result is i1.
  if (Operand->flags & OperandBoolean) {
    // Any non-zero integer becomes true, so it does not matter whether a caller widened true to 1
    // or to -1. Precision plays no part for an i1, hence the early return.
    for (Value *&V : Results)
      V = irGen->convertToBool(V, false);
    return;
  }
  bool From16 = isSixteen(Operand);
  bool To16 = Flags & CreatorSixteenBit;
  // The calls ran at the operand's precision. If the result has the same one, the values can be
  // bound unchanged.
  if (From16 == To16)
    return;
  for (Value *&V : Results) {
    Type *Ty = V->getType();
    if (Ty->isFloatingPointTy()) {
      V = irGen->createCast(From16 ? Instruction::FPExt : Instruction::FPTrunc,
                            V, From16 ? irGen->floatTy : irGen->halfTy);
    } else if (From16) {
      // Signedness matters only when widening: 0xFFFF becomes 65535 for an unsigned operand but -1
      // for a signed one. Truncation in the other direction keeps the same low bits for both.
      V = irGen->createCast((Operand->flags & OperandUnsigned)
                                ? Instruction::ZExt
                                : Instruction::SExt,
                            V, irGen->i32Ty);
    } else {
      V = irGen->createCast(Instruction::Trunc, V, irGen->i16Ty);
    }
  }
}

// Produces the ballot as one <4 x i32>, whichever way the operand is held: as a whole vector, as a
// whole vector of 16-bit words, or as four scalars. Any other shape gives null. The kind tests
// come before the operand reads because the meaning of a type record's operands depends on its
// kind.
Value *SPVCodegen::buildBallotVector(uint32_t BallotId) {
  const TypeRecord *T = idTypes.lookup(BallotId);
  const TypeRecord *E =
      T && T->kind == TypeVector && T->operands[1] == 4
          ? typeManager->getRecord(T->operands[0])
          : nullptr;
  if (!E || E->kind != TypeInteger || E->operands[1] != 32) {
    refuseGroupOperand("the ballot is not a vector of four 32-bit integers");
    return nullptr;
  }
  IROperand *Ballot = getValue(BallotId);
  if (!Ballot)
    return nullptr;
  SmallVector<Value *, 4> C;
  readGroupComponents(Ballot, C);
  Type *V4 = FixedVectorType::get(irGen->i32Ty, 4);
  if (C.size() == 1 && C[0]->getType() == V4)
    return C[0];
  // Relaxed-precision words are held in 16 bits.
  if (C.size() == 1)
    if (auto *VT = dyn_cast<FixedVectorType>(C[0]->getType()))
      if (VT->getNumElements() == 4 && VT->getElementType()->isIntegerTy(16))
        return irGen->createCast(Instruction::ZExt, C[0], V4);
  if (C.size() != 4)
    return nullptr;
  // Starting from undef is fine because each of the four lanes is overwritten before the vector is
  // returned.
  Value *V = UndefValue::get(V4);
  for (unsigned I = 0; I < 4; ++I) {
    if (!C[I]->getType()->isIntegerTy())
      return nullptr;
    V = irGen->createInsertElementAt(V, widenToI32(C[I]), I);
  }
  return V;
}

// Each call makes a new zero-initialised variable, which the module owns because it is passed to
// the constructor. It lives in address space 5, and the pointer overloads of the per-wave store
// and movmsk intrinsics name the same number. Change them together, or the declaration no longer
// matches the argument.
GlobalVariable *SPVCodegen::createUniformVariable(Type *Ty) {
  return new GlobalVariable(*irGen->module, Ty, false,
                            GlobalValue::InternalLinkage,
                            Constant::getNullValue(Ty), "ugpr", nullptr,
                            GlobalValue::NotThreadLocal, 5);
}

// ---- The dispatch ----

int SPVCodegen::translateGroupNonUniform(const uint32_t *Ops, uint32_t Opcode,
                                         uint32_t Count) {
  using O = spv::Op;
  // Everything below assumes an opcode in this range. The scope is then checked before any operand
  // is translated, so an instruction with another scope emits no group call. Each handler returns
  // zero on failure, and binds its result id only once its calls have been built.
  if (Opcode < op(O::OpGroupNonUniformElect) ||
      Opcode > op(O::OpGroupNonUniformQuadSwap))
    return reportUnsupported(Opcode);
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  uint32_t Flags = getResultFlags(TypeId, Id);
  const TypeRecord *RT = typeManager->getRecord(TypeId);
  uint32_t Scope;
  if (!readConstantWord(Ops[0], "execution scope", Scope))
    return 0;
  if (Scope != ScopeSubgroup) {
    reportError(std::string(spvgrammar::getOpcodeName(Opcode)) +
                " with a scope other than Subgroup not supported");
    return 0;
  }
  // The arguments start after the scope word. Count also covers the opcode word, result type,
  // result id and scope, so four are subtracted: an IAdd reduction of 6 words leaves 2 arguments,
  // the group operation and the value.
  const uint32_t *Args = Ops + 1;
  uint32_t ArgCount = Count - 4;
  int Done;
  switch (O(Opcode)) {
  case O::OpGroupNonUniformElect:
    Done = translateGroupElect(Id, Flags);
    break;
  case O::OpGroupNonUniformAll:
  case O::OpGroupNonUniformAny:
    Done = translateGroupAllAny(Args, Opcode, Id, Flags);
    break;
  case O::OpGroupNonUniformAllEqual:
    Done = translateGroupAllEqual(Args, Id, Flags);
    break;
  case O::OpGroupNonUniformBroadcast:
  case O::OpGroupNonUniformBroadcastFirst:
    Done = translateGroupBroadcast(Args, Opcode, Id, Flags);
    break;
  case O::OpGroupNonUniformBallot:
    Done = translateGroupBallot(Args, Id, Flags);
    break;
  case O::OpGroupNonUniformInverseBallot:
  case O::OpGroupNonUniformBallotBitExtract:
    // The ballot handlers receive only the result flags and not its type, so the result type has
    // to be checked here. The record may be null, which is refused the same way.
    if (!RT || RT->kind != TypeBool)
      return refuseGroupOperand("the result is no boolean scalar");
    Done = translateBallotBitExtract(Args, Opcode, Id, Flags);
    break;
  case O::OpGroupNonUniformBallotBitCount:
    if (!RT || RT->kind != TypeInteger)
      return refuseGroupOperand("the result is no integer scalar");
    Done = translateBallotBitCount(Args, Id, Flags);
    break;
  case O::OpGroupNonUniformBallotFindLSB:
  case O::OpGroupNonUniformBallotFindMSB:
    if (!RT || RT->kind != TypeInteger)
      return refuseGroupOperand("the result is no integer scalar");
    Done = translateBallotFindBit(Args, Opcode, Id, Flags);
    break;
  case O::OpGroupNonUniformShuffle:
  case O::OpGroupNonUniformShuffleXor:
  case O::OpGroupNonUniformShuffleUp:
  case O::OpGroupNonUniformShuffleDown:
    Done = translateGroupShuffle(Args, Opcode, Id, Flags);
    break;
  case O::OpGroupNonUniformQuadBroadcast:
  case O::OpGroupNonUniformQuadSwap:
    Done = translateGroupQuad(Args, Opcode, Id, Flags);
    break;
  case O::OpGroupNonUniformPartitionNV:
    return reportUnsupported(Opcode);
  default:
    // The sixteen arithmetic opcodes are consecutive, so a range test replaces a case for each.
    // translateGroupArithmetic relies on the same order to index its table.
    if (Opcode >= op(O::OpGroupNonUniformIAdd) &&
        Opcode <= op(O::OpGroupNonUniformLogicalXor)) {
      Done = translateGroupArithmetic(Args, ArgCount, Opcode, Id, Flags);
      break;
    }
    return reportUnsupported(Opcode);
  }
  if (!Done)
    return 0;
  // Marks the module as using subgroup operations. This is reached only after a successful
  // translation, and repeating it for further instructions does no harm because an existing node
  // is reused.
  irGen->module->getOrInsertNamedMetadata("vtarn_has_subgroup");
  return 1;
}

// A value operand that must carry a value.
IROperand *SPVCodegen::groupValueOperand(uint32_t Id,
                                         SmallVectorImpl<Value *> &C) {
  // On success the component list holds at least one value, which is what lets callers read C[0]
  // without a test. On failure it returns null, and an operand without a value is reported with
  // the name of the current opcode.
  IROperand *Op = getValue(Id);
  if (!Op)
    return nullptr;
  readGroupComponents(Op, C);
  if (C.empty()) {
    reportError("the value of " +
                std::string(spvgrammar::getOpcodeName(
                    moduleWords[currentWord] & 0xFFFF)) +
                " has no value");
    return nullptr;
  }
  return Op;
}

int SPVCodegen::translateGroupElect(uint32_t Id, uint32_t Flags) {
  // The intrinsic takes no operands. It picks one invocation, and the branch turns that choice
  // into a boolean.
  Value *Vote = callGroupIntrinsic(groupIntrinsic(VI::vgpu_getone), {});
  Value *R = voteThroughBranch(Vote);
  bindGroupResult(Id, {R}, Flags);
  return 1;
}

int SPVCodegen::translateGroupAllAny(const uint32_t *Args, uint32_t Opcode,
                                     uint32_t Id, uint32_t Flags) {
  SmallVector<Value *, 4> C;
  if (!groupValueOperand(Args[0], C))
    return 0;
  Value *P = C[0];
  // The vote intrinsics are given an i32. Zero-extension turns an i1 true into 1, and any non-zero
  // value still counts as true.
  if (!P->getType()->isIntegerTy(32))
    P = irGen->createCast(Instruction::ZExt, P, irGen->i32Ty);
  unsigned Which = Opcode == op(spv::Op::OpGroupNonUniformAll) ? VI::vgpu_ball
                                                               : VI::vgpu_bany;
  Value *Vote = callGroupIntrinsic(groupIntrinsic(Which), {P});
  bindGroupResult(Id, {voteThroughBranch(Vote)}, Flags);
  return 1;
}

int SPVCodegen::translateGroupAllEqual(const uint32_t *Args, uint32_t Id,
                                       uint32_t Flags) {
  SmallVector<Value *, 4> C;
  IROperand *Op = groupValueOperand(Args[0], C);
  if (!Op)
    return 0;
  // Booleans need no uniform variable, because two votes decide equality: a component is the same
  // everywhere if it is true for all or true for none. With values 1 and 0, All is false and Any
  // is true, so the result is false. With 0 and 0, Any is false and its negation makes the result
  // true.
  if (Op->flags & OperandBoolean) {
    Value *All = nullptr;
    for (Value *V : C) {
      if (!V->getType()->isIntegerTy(32))
        V = irGen->createCast(Instruction::ZExt, V, irGen->i32Ty);
      Value *A = voteThroughBranch(
          callGroupIntrinsic(groupIntrinsic(VI::vgpu_ball), {V}));
      Value *Any = voteThroughBranch(
          callGroupIntrinsic(groupIntrinsic(VI::vgpu_bany), {V}));
      Value *None = irGen->convertToBool(Any, true);
      Value *Same = irGen->createBinaryOp(Instruction::Or, A, None);
      // A vector is equal only if each of its components is, so the per-component answers are
      // joined with And.
      All = All ? irGen->createBinaryOp(Instruction::And, All, Same) : Same;
    }
    bindGroupResult(Id, {All}, Flags);
    return 1;
  }
  bool Integer = isIntegerOperand(Op);
  Type *E = C[0]->getType();
  unsigned K = unsigned(C.size());
  // A single component stays a scalar, so the insertions before the store and the extractions
  // after the load are needed only from two components up.
  Type *VarTy = K >= 2 ? FixedVectorType::get(E, K) : E;
  GlobalVariable *Var = createUniformVariable(VarTy);
  // Here the election result is used as a plain i1 argument of the store and not through a branch.
  // It selects the one invocation whose value is put into the shared variable.
  Value *Elect = irGen->convertToBool(
      callGroupIntrinsic(groupIntrinsic(VI::vgpu_getone), {}), false);
  Value *Whole = C[0];
  if (K >= 2) {
    Whole = UndefValue::get(VarTy);
    for (unsigned I = 0; I < K; ++I)
      Whole = irGen->createInsertElementAt(Whole, C[I], I);
  }
  unsigned Store = Integer ? VI::vgpu_subgroup_istore_perwave
                           : VI::vgpu_subgroup_fstore_perwave;
  Function *F = groupIntrinsic(
      Store, {VI::OverloadType::pointerTo(VarTy, 5), VarTy});
  // The call is recorded because it is a placeholder that must be expanded once the function is
  // complete. If it were left out of this list, the load below would have no real store behind it.
  electedStoreCalls.push_back(
      cast<CallInst>(callGroupIntrinsic(F, {Var, Elect, Whole})));
  // The load must come after the elected store. Each invocation then compares its own components
  // with the elected value.
  Value *Loaded = irGen->createLoad(VarTy, Var);
  Value *Equal = nullptr;
  for (unsigned I = 0; I < K; ++I) {
    Value *L = K >= 2 ? irGen->createExtractElement(Loaded, I, 0) : Loaded;
    // The ordered comparison makes a NaN component unequal even to itself, so the vote fails for
    // it, while +0.0 and -0.0 compare equal.
    Value *Cmp = Integer ? irGen->createCompare(Instruction::ICmp,
                                                CmpInst::ICMP_EQ, C[I], L)
                         : irGen->createCompare(Instruction::FCmp,
                                                CmpInst::FCMP_OEQ, C[I], L);
    Equal = Equal ? irGen->createBinaryOp(Instruction::And, Equal, Cmp) : Cmp;
  }
  Equal = irGen->createCast(Instruction::ZExt, Equal, irGen->i32Ty);
  // The local comparison only says whether this invocation matches the elected value. The vote
  // over all of them gives every invocation the same answer.
  Value *Vote = callGroupIntrinsic(groupIntrinsic(VI::vgpu_ball), {Equal});
  bindGroupResult(Id, {voteThroughBranch(Vote)}, Flags);
  return 1;
}

int SPVCodegen::translateGroupBroadcast(const uint32_t *Args, uint32_t Opcode,
                                        uint32_t Id, uint32_t Flags) {
  SmallVector<Value *, 4> C;
  IROperand *Op = groupValueOperand(Args[0], C);
  if (!Op)
    return 0;
  bool First = Opcode == op(spv::Op::OpGroupNonUniformBroadcastFirst);
  Value *Lane = nullptr, *Invocation = nullptr;
  // BroadcastFirst has no lane operand, so Args[1] must be read only for Broadcast. Both values
  // are needed there, and a null one ends the translation before any call is made.
  if (!First) {
    Lane = readGroupSecondOperand(Args[1]);
    Invocation = loadSubgroupInvocation();
    if (!Lane || !Invocation)
      return 0;
  }
  // Narrow booleans are sign-extended, so an i1 true travels as -1. adjustGroupPrecision brings
  // the results back to i1 afterwards.
  if (Op->flags & OperandBoolean)
    for (Value *&V : C)
      if (V->getType()->isIntegerTy(16) || V->getType()->isIntegerTy(1))
        V = irGen->createCast(Instruction::SExt, V, irGen->i32Ty);
  bool Integer = isIntegerOperand(Op);
  Type *E = C[0]->getType();
  unsigned Which = First ? (Integer ? VI::vgpu_sub_group_broadcast_first_int
                                    : VI::vgpu_sub_group_broadcast_first_float)
                         : (Integer ? VI::vgpu_sub_group_broadcast_int
                                    : VI::vgpu_sub_group_broadcast_float);
  // The overload type comes from the first component after the widening above, so the components
  // must all share one type. One declaration then serves each per-component call.
  Function *F = First ? groupIntrinsic(Which, {E})
                      : groupIntrinsic(Which, {E, irGen->i32Ty, irGen->i32Ty});
  SmallVector<Value *, 4> R;
  for (Value *V : C)
    R.push_back(First ? callGroupIntrinsic(F, {V})
                      : callGroupIntrinsic(F, {V, Lane, Invocation}));
  adjustGroupPrecision(Op, Flags, R);
  bindGroupResult(Id, R, Flags);
  return 1;
}

int SPVCodegen::translateGroupShuffle(const uint32_t *Args, uint32_t Opcode,
                                      uint32_t Id, uint32_t Flags) {
  SmallVector<Value *, 4> C;
  IROperand *Op = groupValueOperand(Args[0], C);
  if (!Op)
    return 0;
  Value *Second = readGroupSecondOperand(Args[1]);
  Value *Invocation = loadSubgroupInvocation();
  if (!Second || !Invocation)
    return 0;
  // Booleans are shuffled as 0 or 1 in 16 bits.
  if (Op->flags & OperandBoolean)
    for (Value *&V : C)
      V = irGen->createCast(Instruction::ZExt, irGen->convertToBool(V, false),
                            irGen->i16Ty);
  // The type must be taken after the boolean conversion, otherwise the intrinsic would be declared
  // for the old width.
  Type *T = C[0]->getType();
  unsigned Mode;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpGroupNonUniformShuffle: Mode = 5; break;
  case spv::Op::OpGroupNonUniformShuffleXor: Mode = 4; break;
  case spv::Op::OpGroupNonUniformShuffleUp: Mode = 0; break;
  // The dispatch sends only four opcodes here, so the default is ShuffleDown.
  default: Mode = 1; break;
  }
  bool Integer = isIntegerOperand(Op);
  Function *F = groupIntrinsic(
      Integer ? VI::vgpu_subgroup_ishuffle : VI::vgpu_subgroup_fshuffle,
      {T, T, T, irGen->i32Ty});
  SmallVector<Value *, 4> R;
  // One intrinsic serves all four shuffles and the mode constant tells them apart. The same
  // component fills both value arguments, and the second operand carries the id, xor mask or delta
  // depending on the opcode.
  for (Value *V : C)
    R.push_back(callGroupIntrinsic(
        F, {V, Second, ConstantInt::get(irGen->i32Ty, 0), V,
            ConstantInt::get(irGen->i32Ty, Mode), Invocation}));
  adjustGroupPrecision(Op, Flags, R);
  bindGroupResult(Id, R, Flags);
  return 1;
}

int SPVCodegen::translateGroupArithmetic(const uint32_t *Args,
                                         uint32_t ArgCount, uint32_t Opcode,
                                         uint32_t Id, uint32_t Flags) {
  uint32_t Operation = Args[0];
  // Operations 0, 1 and 2 are reduce, inclusive scan and exclusive scan, and they also index the
  // intrinsic tables below, so a larger number must stop here. The argument count must be exactly
  // two, the operation and the value.
  if (Operation > 2 || ArgCount != 2) {
    const spvgrammar::SPVEnumerantDesc *E = spvgrammar::findEnumerant(
        spvgrammar::SPVKindGroupOperation, Operation);
    reportError(std::string(spvgrammar::getOpcodeName(Opcode)) + " with " +
                (E ? E->name : "an unknown group operation") +
                " not supported");
    return 0;
  }
  SmallVector<Value *, 4> C;
  IROperand *Op = groupValueOperand(Args[1], C);
  if (!Op)
    return 0;
  // The rows below follow the opcode order from IAdd to LogicalXor, so FMul, three after IAdd,
  // uses row 3. Inserting or moving a row would silently select another operation.
  unsigned Index = Opcode - op(spv::Op::OpGroupNonUniformIAdd);
  // Family (true: floating point), operation code, identity bits at full
  // and at 16-bit precision.
  struct Row {
    bool Float;
    unsigned Code;
    uint32_t Full, Half;
  };
  static const Row Rows[16] = {
      {false, 0, 0, 0},                 // IAdd
      {true, 0, 0, 0},                  // FAdd: 0.0
      {false, 1, 1, 1},                 // IMul
      {true, 1, 0x3F800000u, 0x3C00u},  // FMul: 1.0
      {false, 2, 0x7FFFFFFFu, 0x7FFFu}, // SMin
      {false, 3, ~0u, 0xFFFFu},         // UMin
      {true, 3, 0x7F800000u, 0x7C00u},  // FMin: +inf
      {false, 4, 0x80000000u, 0x8000u}, // SMax
      {false, 5, 0, 0},                 // UMax
      {true, 5, 0xFF800000u, 0xFC00u},  // FMax: -inf
      {false, 6, ~0u, 0xFFFFu},         // BitwiseAnd
      {false, 7, 0, 0},                 // BitwiseOr
      {false, 8, 0, 0},                 // BitwiseXor
      {false, 9, ~0u, 0xFFFFu},         // LogicalAnd
      {false, 10, 0, 0},                // LogicalOr
      {false, 11, 0, 0},                // LogicalXor
  };
  const Row &Rw = Rows[Index];
  // Rows 13 to 15 are the logical operations. True is widened to -1 so that it fits the all-ones
  // identity of LogicalAnd: -1 And ~0 stays -1, and an exclusive Or of two trues gives 0.
  if (Index >= 13 && (Op->flags & OperandBoolean))
    for (Value *&V : C)
      if (!V->getType()->isIntegerTy(32))
        V = irGen->createCast(Instruction::SExt, V, irGen->i32Ty);
  Type *E = C[0]->getType();
  bool Sixteen = E->getScalarSizeInBits() == 16;
  // The identity must match the width actually used: a 16-bit SMin starts from 0x7FFF, as the low
  // half of the full-width 0x7FFFFFFF would be -1.
  uint32_t Bits = Sixteen ? Rw.Half : Rw.Full;
  Constant *Identity;
  // Floating-point identities are stored as bit patterns, so they are built as an integer of the
  // same width and reinterpreted. For a half FMul, 0x3C00 becomes 1.0, whereas a numeric
  // conversion would give 15360.0.
  if (E->isFloatingPointTy())
    Identity = ConstantExpr::getBitCast(
        ConstantInt::get(IntegerType::get(E->getContext(),
                                          E->getScalarSizeInBits()),
                         Bits),
        E);
  else
    Identity = ConstantInt::get(E, Bits);
  static const unsigned Int[3] = {VI::vgpu_subgroup_reduce_int,
                                  VI::vgpu_subgroup_inclusive_int,
                                  VI::vgpu_subgroup_exclusive_int};
  static const unsigned Flt[3] = {VI::vgpu_subgroup_reduce_float,
                                  VI::vgpu_subgroup_inclusive_float,
                                  VI::vgpu_subgroup_exclusive_float};
  // The family flag selects the table and the operation its entry. IAdd and FAdd share code 0, so
  // only the choice of intrinsic tells them apart.
  Function *F = groupIntrinsic(Rw.Float ? Flt[Operation] : Int[Operation], {E});
  SmallVector<Value *, 4> R;
  for (Value *V : C)
    R.push_back(callGroupIntrinsic(
        F, {ConstantInt::get(irGen->i32Ty, Rw.Code), Identity, V}));
  adjustGroupPrecision(Op, Flags, R);
  bindGroupResult(Id, R, Flags);
  return 1;
}

int SPVCodegen::translateGroupQuad(const uint32_t *Args, uint32_t Opcode,
                                   uint32_t Id, uint32_t Flags) {
  SmallVector<Value *, 4> C;
  IROperand *Op = groupValueOperand(Args[0], C);
  if (!Op)
    return 0;
  // This is the quad index for a broadcast and the direction for a swap. Both are integer scalars
  // and are passed on as an i32, so the two opcodes differ only in the intrinsic chosen.
  Value *Second = readGroupSecondOperand(Args[1]);
  if (!Second)
    return 0;
  if (Op->flags & OperandBoolean)
    for (Value *&V : C)
      if (V->getType()->isIntegerTy(16) || V->getType()->isIntegerTy(1))
        V = irGen->createCast(Instruction::SExt, V, irGen->i32Ty);
  bool Integer = isIntegerOperand(Op);
  bool Broadcast = Opcode == op(spv::Op::OpGroupNonUniformQuadBroadcast);
  unsigned Which = Broadcast ? (Integer ? VI::vgpu_subgroup_iquadbroadcast
                                        : VI::vgpu_subgroup_fquadbroadcast)
                             : (Integer ? VI::vgpu_subgroup_iquadswap
                                        : VI::vgpu_subgroup_fquadswap);
  Function *F = groupIntrinsic(Which, {C[0]->getType()});
  SmallVector<Value *, 4> R;
  for (Value *V : C)
    R.push_back(callGroupIntrinsic(F, {V, Second}));
  adjustGroupPrecision(Op, Flags, R);
  bindGroupResult(Id, R, Flags);
  return 1;
}

int SPVCodegen::translateGroupBallot(const uint32_t *Args, uint32_t Id,
                                     uint32_t Flags) {
  SmallVector<Value *, 4> C;
  if (!groupValueOperand(Args[0], C))
    return 0;
  // Each invocation contributes one bit, so only the first component is read and reduced to an i1.
  Value *Test = irGen->convertToBool(C[0], false);
  Type *V4 = FixedVectorType::get(irGen->i32Ty, 4);
  GlobalVariable *Var = createUniformVariable(V4);
  Function *F = groupIntrinsic(VI::vgpu_subgroup_istore_movmsk,
                               {VI::OverloadType::pointerTo(V4, 5)});
  // The intrinsic gathers the bits of the whole wave into the variable. Unlike the store for
  // AllEqual, it takes no election flag, but it is recorded in the same list for the later
  // expansion, and the load has to follow it.
  electedStoreCalls.push_back(
      cast<CallInst>(callGroupIntrinsic(F, {Var, Test})));
  Value *Loaded = irGen->createLoad(V4, Var);
  Value *R[4];
  // The ballot is bound as four separate i32 components, a form that buildBallotVector puts back
  // together when a later ballot instruction uses it.
  for (unsigned I = 0; I < 4; ++I)
    R[I] = irGen->createExtractElement(Loaded, I, 0);
  bindGroupResult(Id, R, Flags);
  return 1;
}

int SPVCodegen::translateBallotBitExtract(const uint32_t *Args,
                                          uint32_t Opcode, uint32_t Id,
                                          uint32_t Flags) {
  Value *V = buildBallotVector(Args[0]);
  if (!V)
    return 0;
  Value *Index;
  // An inverse ballot is a bit extract at the invocation's own index. It has no index operand, so
  // Args[1] is read only in the other branch.
  if (Opcode == op(spv::Op::OpGroupNonUniformInverseBallot)) {
    Index = loadSubgroupInvocation();
  } else {
    const TypeRecord *T = idTypes.lookup(Args[1]);
    if (!T || T->kind != TypeInteger)
      return refuseGroupOperand("the bit index is no integer scalar");
    SmallVector<Value *, 4> C;
    if (!groupValueOperand(Args[1], C))
      return 0;
    Index = C[0]->getType()->isIntegerTy() ? widenToI32(C[0]) : nullptr;
  }
  if (!Index)
    return 0;
  Type *I32 = irGen->i32Ty;
  // Bits 5 and 6 of the index choose the word and the low five bits the position in it. Index 37
  // gives word 1 and mask 1 << 5, or 32. The And with 3 keeps the extract within four lanes, and
  // the And with 31 keeps the shift below 32, since LLVM defines neither beyond those limits.
  Value *Word = irGen->createBinaryOp(
      Instruction::And,
      irGen->createBinaryOp(Instruction::LShr, Index, ConstantInt::get(I32, 5)),
      ConstantInt::get(I32, 3));
  Value *Mask = irGen->createBinaryOp(
      Instruction::Shl, ConstantInt::get(I32, 1),
      irGen->createBinaryOp(Instruction::And, Index, ConstantInt::get(I32, 31)));
  // The word number is known only at run time, so the instruction is created directly with a value
  // as its index, while the other extracts in these methods use a constant lane.
  auto *Extract = ExtractElementInst::Create(V, Word);
  irGen->insertInstruction(Extract, nullptr, 0);
  Value *Bit = irGen->createBinaryOp(Instruction::And, Extract, Mask);
  bindGroupResult(Id, {irGen->convertToBool(Bit, false)}, Flags);
  return 1;
}

int SPVCodegen::translateBallotBitCount(const uint32_t *Args, uint32_t Id,
                                        uint32_t Flags) {
  uint32_t Operation = Args[0];
  // The operation selects the mask below, and only reduce, inclusive and exclusive scan have a
  // meaning there. Anything else is reported and refused before the ballot is read.
  if (Operation > 2) {
    const spvgrammar::SPVEnumerantDesc *E = spvgrammar::findEnumerant(
        spvgrammar::SPVKindGroupOperation, Operation);
    reportError(std::string("OpGroupNonUniformBallotBitCount with ") +
                (E ? E->name : "an unknown group operation") +
                " not supported");
    return 0;
  }
  Value *V = buildBallotVector(Args[1]);
  if (!V)
    return 0;
  Value *Mask = nullptr;
  // A reduction counts all the bits, while a scan first masks the ballot to the invocations up to
  // its own. For ballot 1011 and invocation 1, the inclusive mask 0011 leaves two bits and the
  // exclusive mask 0001 leaves one.
  if (Operation != 0) {
    Symbol *S = irGen->getSubgroupMaskSymbol(
        symbolManager.get(), Operation == 1 ? QualifierLeMask : QualifierLtMask);
    IRValueInfo *Info = S && S->operand ? S->operand->info.get() : nullptr;
    if (!Info || !Info->value)
      return 0;
    Mask = irGen->createLoad(FixedVectorType::get(irGen->i32Ty, 4), Info->value);
  }
  unsigned Size = irGen->getSubgroupSize();
  Function *Pop = Intrinsic::getDeclaration(irGen->module, Intrinsic::ctpop,
                                            {irGen->i32Ty});
  // A subgroup of 16 holds its invocations in the low half of word 0.
  unsigned Words = Size < 32 ? 1 : Size / 32;
  Value *Total = nullptr;
  for (unsigned W = 0; W < Words && W < 4; ++W) {
    Value *X = irGen->createExtractElement(V, W, 0);
    if (Mask)
      X = irGen->createBinaryOp(Instruction::And, X,
                                irGen->createExtractElement(Mask, W, 0));
    // For a size of 16 the mask is 0xFFFF, so stray high bits in a ballot supplied by the shader
    // are not counted. The size test also keeps the shift below the width of the constant.
    if (Size < 32)
      X = irGen->createBinaryOp(Instruction::And, X,
                                ConstantInt::get(irGen->i32Ty,
                                                 (1u << Size) - 1));
    Value *N = callGroupIntrinsic(Pop, {X});
    Total = Total ? irGen->createBinaryOp(Instruction::Add, Total, N) : N;
  }
  // The count is summed as i32 and narrowed only at the end, when the result is held in 16 bits.
  if (Flags & CreatorSixteenBit)
    Total = irGen->createCast(Instruction::Trunc, Total, irGen->i16Ty);
  bindGroupResult(Id, {Total}, Flags);
  return 1;
}

int SPVCodegen::translateBallotFindBit(const uint32_t *Args, uint32_t Opcode,
                                       uint32_t Id, uint32_t Flags) {
  Value *V = buildBallotVector(Args[0]);
  if (!V)
    return 0;
  unsigned Which = Opcode == op(spv::Op::OpGroupNonUniformBallotFindLSB)
                       ? VI::vgpu_sub_group_ballot_lsb
                       : VI::vgpu_sub_group_ballot_msb;
  // The subgroup size goes along as a constant, next to the full four-word ballot. The result is
  // taken as an i32 and cut to 16 bits only if the result's flags ask for it.
  Value *R = callGroupIntrinsic(
      groupIntrinsic(Which),
      {V, ConstantInt::get(irGen->i32Ty, irGen->getSubgroupSize())});
  if (Flags & CreatorSixteenBit)
    R = irGen->createCast(Instruction::Trunc, R, irGen->i16Ty);
  bindGroupResult(Id, {R}, Flags);
  return 1;
}
