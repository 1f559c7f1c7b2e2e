//===- SPVCodegenSpecConstants.cpp - Specialisation constants -------------===//
//
// Every decorated specialisation constant becomes a module variable
// "$specConst_<id>" bound to a symbol that carries its SpecId. The variable
// is written at the start of main (the block module-level code goes to) from
// llvm.vgpu.get.special.const.* with the default, which the linker's
// specialisation pass replaces by the link's value; constant operations are
// evaluated there too, after the reads they use. The value each scalar takes
// in this compile (the link's value, else the default) is also recorded in
// constantIntValues for array lengths and folding.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/IROperand.h"
#include "gl_core/LLVMIRGen.h"
#include "gl_core/SymbolManager.h"
#include "gl_core/TypeManager.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }
constexpr uint32_t SpecConstantWord1 = 1u << 11;
constexpr uint32_t ReferencedFlags = 0x01004000u;
} // namespace

Symbol *SPVCodegen::createSpecConstantSymbol(uint32_t TypeId, uint32_t Id,
                                             uint32_t StorageCode) {
  SymbolType ST;
  typeManager->fillSymbolType(ST, TypeId, StorageCode, 3, 0, nullptr);
  Symbol *S = symbolManager->createSymbol(ST, StorageCode);
  uint32_t Slot = symbolManager->slotCounters[0];
  symbolManager->slotCounters[0] += typeManager->getSlotCount(TypeId);
  S->locationWord = (Slot & 0xFFFFFu) | (uint32_t(ST.qualifier) & 0xFu) << 28;
  S->name = irGen->formatName("$specConst_%d", int(Id));
  symbols[Id] = S;
  return S;
}

IROperand *SPVCodegen::createSpecConstantVariable(Symbol *S, Type *Ty,
                                                  uint32_t Flags) {
  std::unique_ptr<IRValueInfo> Info;
  irGen->createVariable(Info, S->name, Ty, S, nullptr, true, nullptr);
  if (!Info)
    return nullptr;
  if (!Info->storageType)
    Info->storageType = Ty;
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, S);
  S->operand = Op;
  return Op;
}

int SPVCodegen::translateSpecScalarConstant(const uint32_t *Ops,
                                            uint32_t Opcode) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  bool Relaxed = Flags & CreatorSixteenBit;
  const SPVDecorationRecord *D = getDecorations(Id);
  int32_t SpecId = D && D->specId != SPVUnset ? int32_t(D->specId) : -1;

  Symbol *S = createSpecConstantSymbol(TypeId, Id, 1);
  S->specId = SpecId;
  S->word1 |= SpecConstantWord1;
  S->flags |= ReferencedFlags;

  // The variable and its default keep full precision; a relaxed constant
  // is narrowed when read.
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, false);
  if (!Ty || !(Ty->isIntegerTy() || Ty->isFloatingPointTy()))
    return 0;
  IROperand *Var =
      createSpecConstantVariable(S, Ty, Flags & ~uint32_t(CreatorSixteenBit));
  if (!Var)
    return 0;

  Constant *Default;
  uint32_t Value;
  bool IsFloat = false;
  if (Opcode != op(spv::Op::OpSpecConstant)) {
    Value = Opcode == op(spv::Op::OpSpecConstantTrue) ? 1 : 0;
    Default = ConstantInt::get(Ty, Value);
  } else if (R->kind == TypeFloat) {
    IsFloat = true;
    Value = Ops[0];
    APFloat F = Ty->isHalfTy()
                    ? APFloat(APFloat::IEEEhalf(), APInt(16, Ops[0] & 0xFFFF))
                    : APFloat(APFloat::IEEEsingle(), APInt(32, Ops[0]));
    Default = ConstantFP::get(Ty->getContext(), F);
  } else {
    Value = Ops[0];
    Default = ConstantInt::get(Ty, Ty->getIntegerBitWidth() < 32
                                       ? uint64_t(Value) & 0xFFFF
                                       : uint64_t(Value));
  }
  if (SpecId >= 0) {
    auto It = specConstantValues.find(uint32_t(SpecId));
    if (It != specConstantValues.end())
      Value = It->second;
  }
  if (IsFloat)
    constantFloatValues[Id] = Value;
  else
    constantIntValues[Id] = Value;
  if (SpecId >= 0)
    irGen->specConstantDefaults[uint32_t(SpecId)] = Default;

  // The read the linker's specialisation folds.
  CallInst *Read = irGen->createSpecialConstantCall(
      uint32_t(SpecId),
      IsFloat ? VI::vgpu_get_special_const_float : VI::vgpu_get_special_const_int,
      Default, nullptr);
  irGen->createStore(Read, Var->info->value);

  IROperand *Result = Var;
  if (Relaxed)
    Result = irGen->convertOperandPrecision(Var, -1, roundingModeRTE);
  values[Id] = Result;
  return 1;
}

int SPVCodegen::translateSpecConstantComposite(const uint32_t *Ops,
                                               uint32_t Opcode,
                                               uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  const uint32_t *Constituents = Ops + 2;
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  uint32_t N = Count - 3;

  const SPVDecorationRecord *D = getDecorations(Id);
  if (D && D->builtIn == int32_t(spv::BuiltIn::WorkgroupSize)) {
    if (N != 3)
      return reportUnsupported(Opcode);
    for (unsigned I = 0; I < 3; ++I) {
      const SPVDecorationRecord *CD = getDecorations(Constituents[I]);
      if (CD && CD->specId != SPVUnset) {
        localSizeSpecIds[I] = int32_t(CD->specId);
        auto It = irGen->specConstantDefaults.find(CD->specId);
        auto *CI = It == irGen->specConstantDefaults.end()
                       ? nullptr
                       : dyn_cast_or_null<ConstantInt>(It->second);
        if (!CI)
          return reportUnsupported(Opcode);
        localSize[I] = uint32_t(CI->getZExtValue());
      } else {
        localSizeSpecIds[I] = -1;
        auto It = constantIntValues.find(Constituents[I]);
        if (It == constantIntValues.end())
          return reportUnsupported(Opcode);
        localSize[I] = It->second;
      }
    }
  }

  Symbol *S = createSpecConstantSymbol(TypeId, Id, 1);
  S->flags |= ReferencedFlags;
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, false);
  if (!Ty)
    return reportUnsupported(Opcode);
  IROperand *Var = createSpecConstantVariable(S, Ty, Flags);
  if (!Var)
    return reportUnsupported(Opcode);
  if (R->kind == TypeMatrix)
    Var->flags |= OperandHeldByValue;

  // The whole value, constituent by constituent, into the variable.
  SmallVector<Value *, 16> Parts;
  for (uint32_t I = 0; I < N; ++I) {
    IROperand *C = getValue(Constituents[I]);
    if (!C)
      return 0;
    Value *V = specConstantOperandValue(C);
    if (!V)
      return reportUnsupported(Opcode);
    Parts.push_back(V);
  }
  Value *Whole = UndefValue::get(Ty);
  for (uint32_t I = 0; I < N; ++I) {
    Value *V = Parts[I];
    if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
      if (V->getType() != VT->getElementType())
        V = irGen->createConversion(V, VT->getElementType(), true, true);
      Whole = irGen->createInsertElementAt(Whole, V, I);
      continue;
    }
    Type *ElemTy = Ty->isStructTy() ? Ty->getStructElementType(I)
                                    : Ty->getArrayElementType();
    if (V->getType() != ElemTy) {
      if (V->getType()->isVectorTy() || ElemTy->isVectorTy() ||
          V->getType()->isAggregateType() || ElemTy->isAggregateType())
        return reportUnsupported(Opcode);
      V = irGen->createConversion(V, ElemTy, true, true);
    }
    Whole = irGen->createInsertValue(Whole, V, {I});
  }
  irGen->createStore(Whole, Var->info->value);
  values[Id] = Var;
  return 1;
}

Value *SPVCodegen::specConstantOperandValue(IROperand *Op) {
  if (!Op || !Op->info)
    return nullptr;
  // A variable (a specialisation constant; its address may be the named
  // pointer of its address space) is read where it is used.
  Value *Address = Op->info->value;
  if (Address && Address->getType()->isPointerTy() && Op->info->storageType &&
      !Op->info->storageType->isPointerTy())
    return irGen->createLoad(Op->info->storageType, Address);
  return operandValue(Op);
}

IROperand *SPVCodegen::wrapSpecConstantValue(Value *V, uint32_t Flags) {
  auto Info = std::make_unique<IRValueInfo>();
  if (auto *VT = dyn_cast<FixedVectorType>(V->getType());
      VT && VT->getNumElements() <= MaxValueComponents) {
    for (unsigned I = 0; I < VT->getNumElements(); ++I)
      Info->setComponent(I, irGen->createExtractElement(V, I, 0));
    Info->componentCount = int32_t(VT->getNumElements());
  } else {
    Info->setComponent(0, V);
    Info->componentCount = 1;
  }
  Info->value = V;
  Info->storageType = V->getType();
  return irGen->createOperand(std::move(Info), Flags);
}

int SPVCodegen::translateSpecConstantOp(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Operation = Ops[0];
  const uint32_t *Args = Ops + 1;
  uint32_t ArgCount = Count - 4;
  uint32_t Flags = getResultFlags(TypeId, Id);

  Type *Ty = irGen->getOrCreateTypeForId(TypeId, false);
  if (!Ty || Ty->isVoidTy())
    return 0;

  auto refuse = [&] {
    reportError(std::string("Instruction OpSpecConstantOp with ") +
                spvgrammar::getOpcodeName(Operation) + " not supported");
    return 0;
  };
  auto arg = [&](unsigned I) -> Value * {
    if (I >= ArgCount)
      return nullptr;
    IROperand *A = getValue(Args[I]);
    return A ? specConstantOperandValue(A) : nullptr;
  };
  bool Signed = !(Flags & CreatorUnsigned);
  Value *Result = nullptr;
  using BO = Instruction::BinaryOps;
  auto binary = [&](BO Op) -> Value * {
    Value *A = arg(0), *B = arg(1);
    if (!A || !B)
      return nullptr;
    if (A->getType() != B->getType()) {
      // Shift amounts may be narrower or wider than the base.
      if (!A->getType()->isIntOrIntVectorTy() ||
          !B->getType()->isIntOrIntVectorTy() ||
          A->getType()->isVectorTy() != B->getType()->isVectorTy())
        return nullptr;
      B = irGen->createConversion(B, A->getType(), false, false);
    }
    return irGen->createBinaryOp(Op, A, B);
  };
  auto compare = [&](CmpInst::Predicate P) -> Value * {
    Value *A = arg(0), *B = arg(1);
    if (!A || !B || A->getType() != B->getType())
      return nullptr;
    Value *C = irGen->createCompare(Instruction::ICmp, P, A, B);
    return irGen->createConversion(C, Ty, false, false);
  };

  switch (spv::Op(Operation)) {
  case spv::Op::OpIAdd: Result = binary(BO::Add); break;
  case spv::Op::OpISub: Result = binary(BO::Sub); break;
  case spv::Op::OpIMul: Result = binary(BO::Mul); break;
  case spv::Op::OpUDiv: Result = binary(BO::UDiv); break;
  case spv::Op::OpSDiv: Result = binary(BO::SDiv); break;
  case spv::Op::OpUMod: Result = binary(BO::URem); break;
  case spv::Op::OpSRem: Result = binary(BO::SRem); break;
  case spv::Op::OpSMod: {
    // The sign of the divisor: r = a srem b; r + b when r and b differ in
    // sign and r is not 0.
    Value *A = arg(0), *B = arg(1);
    if (!A || !B || A->getType() != B->getType())
      break;
    Value *Rem = irGen->createBinaryOp(BO::SRem, A, B);
    Value *Zero = Constant::getNullValue(A->getType());
    Value *Differ = irGen->createCompare(
        Instruction::ICmp, CmpInst::ICMP_SLT,
        irGen->createBinaryOp(BO::Xor, Rem, B), Zero);
    Value *NonZero =
        irGen->createCompare(Instruction::ICmp, CmpInst::ICMP_NE, Rem, Zero);
    Value *Fix = irGen->createBinaryOp(BO::And, Differ, NonZero);
    Result = irGen->createSelect(Fix, irGen->createBinaryOp(BO::Add, Rem, B),
                                 Rem);
    break;
  }
  case spv::Op::OpShiftRightLogical: Result = binary(BO::LShr); break;
  case spv::Op::OpShiftRightArithmetic: Result = binary(BO::AShr); break;
  case spv::Op::OpShiftLeftLogical: Result = binary(BO::Shl); break;
  case spv::Op::OpBitwiseOr:
  case spv::Op::OpLogicalOr: Result = binary(BO::Or); break;
  case spv::Op::OpBitwiseXor: Result = binary(BO::Xor); break;
  case spv::Op::OpBitwiseAnd:
  case spv::Op::OpLogicalAnd: Result = binary(BO::And); break;
  case spv::Op::OpLogicalEqual:
  case spv::Op::OpIEqual: Result = compare(CmpInst::ICMP_EQ); break;
  case spv::Op::OpLogicalNotEqual:
  case spv::Op::OpINotEqual: Result = compare(CmpInst::ICMP_NE); break;
  case spv::Op::OpUGreaterThan: Result = compare(CmpInst::ICMP_UGT); break;
  case spv::Op::OpSGreaterThan: Result = compare(CmpInst::ICMP_SGT); break;
  case spv::Op::OpUGreaterThanEqual: Result = compare(CmpInst::ICMP_UGE); break;
  case spv::Op::OpSGreaterThanEqual: Result = compare(CmpInst::ICMP_SGE); break;
  case spv::Op::OpULessThan: Result = compare(CmpInst::ICMP_ULT); break;
  case spv::Op::OpSLessThan: Result = compare(CmpInst::ICMP_SLT); break;
  case spv::Op::OpULessThanEqual: Result = compare(CmpInst::ICMP_ULE); break;
  case spv::Op::OpSLessThanEqual: Result = compare(CmpInst::ICMP_SLE); break;
  case spv::Op::OpLogicalNot:
  case spv::Op::OpNot: {
    Value *A = arg(0);
    if (!A || !A->getType()->isIntOrIntVectorTy())
      break;
    Value *Mask = Operation == op(spv::Op::OpNot)
                      ? Constant::getAllOnesValue(A->getType())
                      : ConstantInt::get(A->getType(), 1);
    Result = irGen->createBinaryOp(BO::Xor, A, Mask);
    break;
  }
  case spv::Op::OpSNegate: {
    Value *A = arg(0);
    if (A && A->getType()->isIntOrIntVectorTy())
      Result = irGen->createBinaryOp(BO::Sub, Constant::getNullValue(A->getType()), A);
    break;
  }
  case spv::Op::OpSelect: {
    Value *C = arg(0), *A = arg(1), *B = arg(2);
    if (!C || !A || !B || A->getType() != B->getType())
      break;
    if (!C->getType()->isIntOrIntVectorTy(1))
      C = irGen->createCompare(Instruction::ICmp, CmpInst::ICMP_NE, C,
                               Constant::getNullValue(C->getType()));
    Result = irGen->createSelect(C, A, B);
    break;
  }
  case spv::Op::OpUConvert:
  case spv::Op::OpSConvert: {
    Value *A = arg(0);
    if (A && A->getType()->isIntOrIntVectorTy() && Ty->isIntOrIntVectorTy())
      Result = irGen->createConversion(A, Ty,
                                       Operation == op(spv::Op::OpSConvert),
                                       Operation == op(spv::Op::OpSConvert));
    break;
  }
  case spv::Op::OpFConvert: {
    Value *A = arg(0);
    if (A && A->getType()->isFPOrFPVectorTy() && Ty->isFPOrFPVectorTy())
      Result = irGen->createConversion(A, Ty, true, true);
    break;
  }
  case spv::Op::OpCompositeExtract: {
    Value *A = arg(0);
    if (!A || ArgCount < 2)
      break;
    Value *V = A;
    for (unsigned I = 1; V && I < ArgCount; ++I) {
      uint32_t Index = Args[I];
      if (auto *VT = dyn_cast<FixedVectorType>(V->getType())) {
        V = Index < VT->getNumElements() ? irGen->createExtractElement(V, Index, 0)
                                         : nullptr;
      } else if (V->getType()->isAggregateType()) {
        V = irGen->createExtractValue(V, {Index});
      } else {
        V = nullptr;
      }
    }
    Result = V;
    break;
  }
  case spv::Op::OpCompositeInsert: {
    Value *Object = arg(0), *A = arg(1);
    if (!Object || !A || ArgCount != 3)
      break;
    if (auto *VT = dyn_cast<FixedVectorType>(A->getType())) {
      if (Args[2] < VT->getNumElements() &&
          Object->getType() == VT->getElementType())
        Result = irGen->createInsertElementAt(A, Object, Args[2]);
    } else if (A->getType()->isAggregateType()) {
      Result = irGen->createInsertValue(A, Object, {Args[2]});
    }
    break;
  }
  case spv::Op::OpVectorShuffle: {
    Value *A = arg(0), *B = arg(1);
    auto *VA = A ? dyn_cast<FixedVectorType>(A->getType()) : nullptr;
    auto *VB = B ? dyn_cast<FixedVectorType>(B->getType()) : nullptr;
    auto *VR = dyn_cast<FixedVectorType>(Ty);
    if (!VA || !VB || !VR || VR->getNumElements() != ArgCount - 2)
      break;
    unsigned NA = VA->getNumElements();
    Value *V = UndefValue::get(VR);
    for (unsigned I = 2; V && I < ArgCount; ++I) {
      uint32_t S = Args[I];
      if (S == 0xFFFFFFFFu)
        continue;
      Value *E = S < NA ? irGen->createExtractElement(A, S, 0)
                 : S - NA < VB->getNumElements()
                     ? irGen->createExtractElement(B, S - NA, 0)
                     : nullptr;
      V = E ? irGen->createInsertElementAt(V, E, I - 2) : nullptr;
    }
    Result = V;
    break;
  }
  default:
    return refuse();
  }
  (void)Signed;
  if (!Result)
    return refuse();
  if (Result->getType() != Ty &&
      Result->getType()->isIntOrIntVectorTy() && Ty->isIntOrIntVectorTy() &&
      Result->getType()->isVectorTy() == Ty->isVectorTy())
    Result = irGen->createConversion(Result, Ty, false, false);
  if (Result->getType() != Ty)
    return refuse();

  Symbol *S = createSpecConstantSymbol(TypeId, Id, 2);
  IROperand *Var = createSpecConstantVariable(S, Ty, Flags);
  if (!Var)
    return 0;
  irGen->createStore(Result, Var->info->value);
  // Integer results fold at translation time where the operands did.
  foldSpecConstantOp(Operation, Id, Args, ArgCount, Signed);
  values[Id] = Var;
  return 1;
}

void SPVCodegen::foldSpecConstantOp(uint32_t Operation, uint32_t Id,
                                    const uint32_t *Args, uint32_t ArgCount,
                                    bool) {
  auto get = [&](unsigned I, uint32_t &V) {
    if (I >= ArgCount)
      return false;
    auto It = constantIntValues.find(Args[I]);
    if (It == constantIntValues.end())
      return false;
    V = It->second;
    return true;
  };
  uint32_t A = 0, B = 0, C = 0;
  bool HasA = get(0, A), HasB = get(1, B);
  auto set = [&](uint32_t V) { constantIntValues[Id] = V; };
  int32_t SA = int32_t(A), SB = int32_t(B);
  switch (spv::Op(Operation)) {
  case spv::Op::OpSNegate: if (HasA) set(0u - A); return;
  case spv::Op::OpNot: if (HasA) set(~A); return;
  case spv::Op::OpLogicalNot: if (HasA) set(A ? 0 : 1); return;
  case spv::Op::OpUConvert:
  case spv::Op::OpSConvert: if (HasA) set(A); return;
  case spv::Op::OpSelect:
    if (HasA && get(1, B) && get(2, C))
      set(A ? B : C);
    return;
  default:
    break;
  }
  if (!HasA || !HasB)
    return;
  switch (spv::Op(Operation)) {
  case spv::Op::OpIAdd: set(A + B); break;
  case spv::Op::OpISub: set(A - B); break;
  case spv::Op::OpIMul: set(A * B); break;
  // Division by 0 has no value: nothing is recorded.
  case spv::Op::OpUDiv: if (B) set(A / B); break;
  case spv::Op::OpUMod: if (B) set(A % B); break;
  case spv::Op::OpSDiv:
    if (B && !(SA == INT32_MIN && SB == -1))
      set(uint32_t(SA / SB));
    break;
  case spv::Op::OpSRem:
    if (B && !(SA == INT32_MIN && SB == -1))
      set(uint32_t(SA % SB));
    break;
  case spv::Op::OpSMod:
    if (B && !(SA == INT32_MIN && SB == -1)) {
      int32_t R = SA % SB;
      if (R && ((R < 0) != (SB < 0)))
        R += SB;
      set(uint32_t(R));
    }
    break;
  case spv::Op::OpShiftRightLogical: if (B < 32) set(A >> B); break;
  case spv::Op::OpShiftRightArithmetic: if (B < 32) set(uint32_t(SA >> B)); break;
  case spv::Op::OpShiftLeftLogical: if (B < 32) set(A << B); break;
  case spv::Op::OpBitwiseOr: case spv::Op::OpLogicalOr: set(A | B); break;
  case spv::Op::OpBitwiseXor: set(A ^ B); break;
  case spv::Op::OpBitwiseAnd: case spv::Op::OpLogicalAnd: set(A & B); break;
  case spv::Op::OpLogicalEqual: case spv::Op::OpIEqual: set(A == B); break;
  case spv::Op::OpLogicalNotEqual: case spv::Op::OpINotEqual: set(A != B); break;
  case spv::Op::OpUGreaterThan: set(A > B); break;
  case spv::Op::OpSGreaterThan: set(SA > SB); break;
  case spv::Op::OpUGreaterThanEqual: set(A >= B); break;
  case spv::Op::OpSGreaterThanEqual: set(SA >= SB); break;
  case spv::Op::OpULessThan: set(A < B); break;
  case spv::Op::OpSLessThan: set(SA < SB); break;
  case spv::Op::OpULessThanEqual: set(A <= B); break;
  case spv::Op::OpSLessThanEqual: set(SA <= SB); break;
  default: break;
  }
}
