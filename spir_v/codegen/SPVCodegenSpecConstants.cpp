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

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }
constexpr uint32_t SpecConstantWord1 = 1u << 11;
constexpr uint32_t ReferencedFlags = 0x01004000u;
// The symbol kind of a Private variable.
constexpr uint32_t PrivateSymbolKind = 8;
} // namespace

// Creates the symbol behind one specialisation constant and registers it in symbols under Id, so
// the three translators below share one naming and slot scheme. It gives the symbol no operand;
// createSpecConstantVariable does that afterwards. The scalar translator adds the SpecId itself,
// because composites and operations have none of their own.
Symbol *SPVCodegen::createSpecConstantSymbol(uint32_t TypeId, uint32_t Id,
                                             uint32_t StorageCode) {
  SymbolType ST;
  typeManager->fillSymbolType(ST, TypeId, StorageCode, 3, 0, nullptr);
  Symbol *S = symbolManager->createSymbol(ST, StorageCode);
  // The constant takes the next free slot, and the counter moves on by the number of slots its
  // type fills, so two constants never start at the same slot.
  uint32_t Slot = constantSlotCounter;
  constantSlotCounter += typeManager->getSlotCount(TypeId);
  // The slot sits in the low 20 bits and the low 4 bits of the qualifier in the top 4. Slot 5 with
  // qualifier 8, for instance, packs to 0x80000005. Bits 20 to 27 stay zero.
  S->locationWord = (Slot & 0xFFFFFu) | (uint32_t(ST.qualifier) & 0xFu) << 28;
  S->name = irGen->formatName("$specConst_%d", int(Id));
  symbols[Id] = S;
  return S;
}

// Makes the module variable for S and links the two: the operand returned is also stored in
// S->operand. Returns null when no variable could be made, and each caller must check for that
// before using info.
IROperand *SPVCodegen::createSpecConstantVariable(Symbol *S, Type *Ty,
                                                  uint32_t Flags) {
  // The variable is made as a Private one is: a plain module global that
  // the optimiser turns into the value stored at entry. In a named space no
  // symbol node would say how its loads are lowered. The symbol keeps its
  // kind.
  uint32_t Kind = S->getKind();
  // The kind is swapped only around createVariable, which receives S. It is put back before the
  // null check below, so a failed creation also leaves the symbol with its own kind.
  S->setKind(PrivateSymbolKind);
  IRValueInfoPtr Info;
  // A composite's variable has the composite's type as it stands (the
  // symbol's shape would make a vector of a vector type).
  irGen->createVariable(Info, S->name, Ty->getScalarType(), S,
                        Ty->isSingleValueType() && !Ty->isVectorTy() ? nullptr
                                                                      : Ty,
                        true, nullptr);
  S->setKind(Kind);
  if (!Info)
    return nullptr;
  if (!Info->storageType)
    Info->storageType = Ty;
  // Info is moved into the operand here, so it must not be read after this line; later code
  // reaches it through Op->info.
  IROperand *Op = irGen->createOperand(std::move(Info), Flags, S);
  S->operand = Op;
  return Op;
}

// Handles the true, false and literal forms of a scalar constant. It makes the variable, works out
// the default, records the value for this compile and emits the read and store. Returns 1 on
// success and 0 on failure, and values[Id] is set only on success.
int SPVCodegen::translateSpecScalarConstant(const uint32_t *Ops,
                                            uint32_t Opcode) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  // Ops is advanced past the type and result ids here, so Ops[0] below is the literal's first
  // word.
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  bool Relaxed = Flags & CreatorSixteenBit;
  const SPVDecorationRecord *D = getDecorations(Id);
  // A SpecId of -1 marks a constant without the decoration. It gets no lookup in
  // specConstantValues and no entry in specConstantDefaults, but its variable, read and store are
  // still emitted.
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
  // The sixteen-bit flag is stripped so that the operand describes the full-precision variable.
  // Relaxed remembers it for the narrowing at the end.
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
    // The literal is taken as raw bits, not as a number: 0x3F800000 gives 1.0 as a single, and
    // 0x3C00 in the low 16 bits gives 1.0 as a half.
    APFloat F = Ty->isHalfTy()
                    ? APFloat(APFloat::IEEEhalf(), APInt(16, Ops[0] & 0xFFFF))
                    : APFloat(APFloat::IEEEsingle(), APInt(32, Ops[0]));
    Default = ConstantFP::get(Ty->getContext(), F);
  } else {
    Value = Ops[0];
    // SPIR-V sign-extends a narrow signed literal to 32 bits, so a 16-bit -1 arrives as
    // 0xFFFFFFFF. The mask reduces it to 0xFFFF, which fits the type. Value keeps the whole word.
    Default = ConstantInt::get(Ty, Ty->getIntegerBitWidth() < 32
                                       ? uint64_t(Value) & 0xFFFF
                                       : uint64_t(Value));
  }
  // A link value changes Value but not Default. With a default of 4 and a link value of 16, the
  // table used for folding holds 16, while the emitted read still carries 4.
  if (SpecId >= 0) {
    auto It = specConstantValues.find(uint32_t(SpecId));
    if (It != specConstantValues.end())
      Value = It->second;
  }
  // Floats are recorded as their bit pattern in a table of their own, so foldSpecConstantOp, which
  // reads only constantIntValues, never treats those bits as an integer.
  if (IsFloat)
    constantFloatValues[Id] = Value;
  else
    constantIntValues[Id] = Value;
  // translateSpecConstantComposite looks up the workgroup size here, so the scalars must be
  // translated before the composite that uses them. If two constants share a SpecId, the later
  // default replaces the earlier one.
  if (SpecId >= 0)
    irGen->specConstantDefaults[uint32_t(SpecId)] = Default;

  // The read the linker's specialisation folds.
  CallInst *Read = irGen->createSpecialConstantCall(
      uint32_t(SpecId),
      IsFloat ? VI::vgpu_get_special_const_float : VI::vgpu_get_special_const_int,
      Default, nullptr);
  irGen->createStore(Read, Var->info->value);

  // A relaxed constant binds Id to the narrowed operand, not to the variable, so users of Id see
  // the reduced precision while the symbol's operand stays the full variable.
  IROperand *Result = Var;
  if (Relaxed)
    Result = irGen->convertOperandPrecision(Var, -1, roundingModeRTE);
  values[Id] = Result;
  return 1;
}

// Builds the composite with the emitter for ordinary composites, then stores it in a variable and
// binds Id to that variable. A composite decorated as WorkgroupSize also fills localSize and
// localSizeSpecIds.
int SPVCodegen::translateSpecConstantComposite(const uint32_t *Ops,
                                               uint32_t Opcode,
                                               uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  // Constituents and Cursor are separate because Ops must still point at the type id when it is
  // passed to translateCompositeConstruct.
  const uint32_t *Constituents = Ops + 2, *Cursor = Ops;
  readResultWithType(Cursor, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  // The word count includes the opcode word, the type id and the result id, so a three-part
  // composite has Count 6 and N 3.
  uint32_t N = Count - 3;

  const SPVDecorationRecord *D = getDecorations(Id);
  if (D && D->builtIn == int32_t(spv::BuiltIn::WorkgroupSize)) {
    if (N != 3)
      return reportUnsupported(Opcode);
    for (unsigned I = 0; I < 3; ++I) {
      const SPVDecorationRecord *CD = getDecorations(Constituents[I]);
      if (CD && CD->specId != SPVUnset) {
        // A specialised dimension records both its SpecId and its default. The size comes from
        // specConstantDefaults rather than constantIntValues, so a link value found in
        // specConstantValues does not show up in localSize.
        localSizeSpecIds[I] = int32_t(CD->specId);
        auto It = irGen->specConstantDefaults.find(CD->specId);
        auto *CI = It == irGen->specConstantDefaults.end()
                       ? nullptr
                       : dyn_cast_or_null<ConstantInt>(It->second);
        if (!CI)
          return reportUnsupported(Opcode);
        localSize[I] = uint32_t(CI->getZExtValue());
      } else {
        // -1 marks a dimension with no SpecId. Its size comes from the recorded integer value, and
        // a constituent without one is refused.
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

  // The value as OpCompositeConstruct builds it, stored by the type's kind.
  if (!translateCompositeConstruct(Ops, Opcode, Count))
    return reportUnsupported(Opcode);
  IROperand *V = values.lookup(Id);
  if (!V || !V->info)
    return reportUnsupported(Opcode);
  Value *Address = Var->info->value;
  if (R->kind == TypeMatrix) {
    // Column by column from the components, converted to the column type.
    auto *AT = dyn_cast<ArrayType>(Ty);
    auto *ColTy = AT ? dyn_cast<FixedVectorType>(AT->getElementType()) : nullptr;
    if (!ColTy || !Address->getType()->isPointerTy())
      return reportUnsupported(Opcode);
    unsigned Rows = ColTy->getNumElements();
    IRValueInfoPtr C;
    irGen->getOperandValue(V, C);
    Value *Whole = UndefValue::get(AT);
    for (unsigned Col = 0; Col < AT->getNumElements(); ++Col) {
      Value *Column = UndefValue::get(ColTy);
      for (unsigned Row = 0; Row < Rows; ++Row) {
        // Components are numbered column by column: with 3 rows, column 1 row 2 is component 1 * 3
        // + 2 = 5.
        Value *X = C->getComponent(Col * Rows + Row);
        if (!X)
          return reportUnsupported(Opcode);
        if (X->getType() != ColTy->getElementType())
          X = irGen->createConversion(X, ColTy->getElementType(), true, true);
        Column = irGen->createInsertElementAt(Column, X, Row);
      }
      Whole = irGen->createInsertValue(Whole, Column, {Col});
    }
    storeTypedValue(*R, Address, Whole, nullptr);
  } else if ((R->kind == TypeStruct || R->kind == TypeArray) &&
             V->info->value && !V->info->value->getType()->isPointerTy()) {
    storeTypedValue(*R, Address, V->info->value, nullptr);
  } else if (!storeSpecConstantValue(Var, Ty, V)) {
    return reportUnsupported(Opcode);
  }
  values[Id] = Var;
  return 1;
}

// Stores a scalar or vector result into Var, converting each component to the variable's element
// type. Returns false, with no store emitted, when a component is missing, is a pointer, or
// differs in shape; the callers turn that into an error.
bool SPVCodegen::storeSpecConstantValue(IROperand *Var, Type *Ty,
                                        IROperand *Value) {
  IRValueInfoPtr C;
  irGen->getOperandValue(Value, C);
  unsigned N = Value->getComponentCount();
  auto component = [&](unsigned I, Type *ElemTy) -> llvm::Value * {
    llvm::Value *X = C ? C->getComponent(I) : nullptr;
    // A scalar may be held only as the operand's whole value, with no separate component, so
    // component 0 falls back to it. The other components have no such fallback.
    if (!X && I == 0 && C)
      X = C->value;
    if (!X || X->getType()->isPointerTy())
      return nullptr;
    if (X->getType() != ElemTy) {
      // Conversion works on one scalar at a time, so a vector on either side is rejected here.
      if (X->getType()->isVectorTy() || ElemTy->isVectorTy())
        return nullptr;
      X = irGen->createConversion(X, ElemTy, !(Value->flags & OperandUnsigned),
                                  true);
    }
    return X;
  };
  llvm::Value *Whole;
  if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
    if (N != VT->getNumElements())
      return false;
    Whole = UndefValue::get(VT);
    for (unsigned I = 0; I < N; ++I) {
      llvm::Value *X = component(I, VT->getElementType());
      if (!X)
        return false;
      Whole = irGen->createInsertElementAt(Whole, X, I);
    }
  } else {
    Whole = component(0, Ty);
    if (!Whole)
      return false;
  }
  irGen->createStore(Whole, Var->info->value);
  return true;
}

// Evaluates an operation on constants by emitting it as ordinary instructions, then stores the
// result in a variable of its own. Operations in the first group go to the emitters that decode
// the words themselves; the rest have their operands fetched here. Either way Result must be set
// before the variable is made.
int SPVCodegen::translateSpecConstantOp(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  const uint32_t *Cursor = Ops;
  readResultWithType(Cursor, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  using O = spv::Op;
  uint32_t Operation = Ops[2];
  const uint32_t *Args = Ops + 3;
  // Four words come before the arguments: the opcode, type id, result id and operation. An
  // addition of two operands has Count 6, giving ArgCount 2.
  uint32_t ArgCount = Count - 4;
  uint32_t Flags = getResultFlags(TypeId, Id);
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, false);
  if (!Ty || Ty->isVoidTy())
    return 0;
  // Reports the error under both names, the enclosing instruction and the operation inside it, and
  // yields 0 so that a caller can return it directly.
  auto refuse = [&] {
    reportError(std::string("Instruction ") + spvgrammar::getOpcodeName(Opcode) +
                " with " + spvgrammar::getOpcodeName(Operation) +
                " not supported");
    return 0;
  };

  // The operation, through the emitter its instruction uses; the result
  // is bound to Id.
  IROperand *Result = nullptr;
  switch (O(Operation)) {
  case O::OpAccessChain:
  case O::OpVectorShuffle:
  case O::OpCompositeExtract:
  case O::OpCompositeInsert:
  case O::OpIAdd: case O::OpISub: case O::OpIMul: case O::OpUDiv:
  case O::OpSDiv: case O::OpUMod: case O::OpSRem: case O::OpSMod:
  case O::OpShiftRightLogical: case O::OpShiftRightArithmetic:
  case O::OpShiftLeftLogical: case O::OpBitwiseOr: case O::OpBitwiseXor:
  case O::OpBitwiseAnd:
  case O::OpLogicalEqual: case O::OpLogicalNotEqual: case O::OpIEqual:
  case O::OpINotEqual: case O::OpUGreaterThan: case O::OpSGreaterThan:
  case O::OpUGreaterThanEqual: case O::OpSGreaterThanEqual:
  case O::OpULessThan: case O::OpSLessThan: case O::OpULessThanEqual:
  case O::OpSLessThanEqual:
  case O::OpLogicalOr: case O::OpLogicalAnd:
  case O::OpSelect: {
    int Done;
    // Ops still has the operation word at index 2, while Count - 1 is the length the plain
    // instruction would have: 5 words for an addition instead of 6.
    switch (O(Operation)) {
    case O::OpAccessChain:
      Done = translateAccessChain(Ops, Operation, Count - 1, true);
      break;
    case O::OpVectorShuffle:
      Done = emitVectorShuffle(Ops, Operation, Count - 1, true);
      break;
    case O::OpCompositeExtract:
      Done = emitCompositeExtract(Ops, Operation, Count - 1, true);
      break;
    case O::OpCompositeInsert:
      Done = emitCompositeInsert(Ops, Operation, Count - 1, true);
      break;
    case O::OpLogicalOr: case O::OpLogicalAnd:
      Done = emitLogicalBinary(Ops, Operation, Count - 1, true);
      break;
    case O::OpSelect:
      Done = emitSelect(Ops, Operation, Count - 1, true);
      break;
    default:
      // The range test works only because of the case labels around it. OpLogicalOr, OpLogicalAnd,
      // OpLogicalNot and OpSelect also have opcodes between these two limits, but the first,
      // second and fourth are handled above and OpLogicalNot never enters this group. An operation
      // added to the outer list must be checked against this range.
      Done = Operation >= op(O::OpLogicalEqual) &&
                     Operation <= op(O::OpSLessThanEqual)
                 ? emitComparison(Ops, Operation, Count - 1, true)
                 : emitBinaryOperation(Ops, Operation, Count - 1, true);
      break;
    }
    Result = values.lookup(Id);
    if (!Done || !Result)
      return refuse();
    break;
  }
  default: {
    if (ArgCount < 1)
      return refuse();
    // The operands are checked before any is fetched, so a mismatch is refused before this path
    // emits the operation.
    if (!arithmeticOperandsFit(Operation, TypeId, Args, ArgCount))
      return refuseArithmeticOperands(Operation);
    IROperand *A = getValue(Args[0]);
    if (!A)
      return 0;
    IROperand *B = nullptr;
    if (ArgCount >= 2 && !(B = getValue(Args[1])))
      return 0;
    int Target = chooseOperandPrecision(Args[0], A, Flags, *R,
                                        Operation == op(O::OpBitcast));
    switch (O(Operation)) {
    case O::OpConvertFToU: Result = irGen->emitConversion(A, 20, Target); break;
    case O::OpConvertFToS: Result = irGen->emitConversion(A, 17, Target); break;
    case O::OpConvertSToF: Result = irGen->emitConversion(A, 16, Target); break;
    case O::OpConvertUToF: Result = irGen->emitConversion(A, 19, Target); break;
    case O::OpUConvert: case O::OpSConvert: case O::OpFConvert:
      Result = irGen->convertOperandPrecision(A, Target, roundingModeRTE);
      break;
    case O::OpQuantizeToF16: Result = irGen->emitQuantizeToF16(A); break;
    case O::OpBitcast: Result = emitBitcast(A, Flags, *R, Target); break;
    case O::OpSNegate: case O::OpFNegate: Result = irGen->emitNegate(A); break;
    case O::OpFRem:
      // With only one operand B is null and Result stays null, which the check after the switch
      // turns into a refusal. An operation with no case here ends the same way.
      if (B)
        Result = irGen->emitFMod(A, B, true);
      break;
    case O::OpFMod:
      if (B)
        Result = irGen->emitFMod(A, B, false);
      break;
    case O::OpLogicalNot: Result = irGen->emitLogicalNot(A); break;
    case O::OpNot: Result = irGen->emitBitwiseNot(A); break;
    default:
      break;
    }
    if (!Result)
      return refuse();
    break;
  }
  }

  // The symbol is created only after the operation has been emitted, so an operation refused above
  // uses up no slot. Its storage code is 2, where the scalar and composite constants pass 1.
  Symbol *S = createSpecConstantSymbol(TypeId, Id, 2);
  IROperand *Var = createSpecConstantVariable(S, Ty, Flags);
  if (!Var)
    return 0;
  // LLVM types are unique within a context, so comparing pointers is an exact type check. An
  // aggregate gets no conversion: its value must already have the variable's type.
  if (Ty->isAggregateType()) {
    // A composite result (an inserted aggregate) is held whole.
    if (!Result->info || !Result->info->value ||
        Result->info->value->getType() != Ty)
      return refuse();
    irGen->createStore(Result->info->value, Var->info->value);
  } else if (!storeSpecConstantValue(Var, Ty, Result)) {
    return refuse();
  }
  // Folding comes after the store, so an operation refused above gets no value from this call. Id
  // then moves from the emitter's result to the variable.
  foldSpecConstantOp(Operation, Id, Args, ArgCount);
  values[Id] = Var;
  return 1;
}

// Records the compile-time value of an operation in constantIntValues, so that later operations
// and array lengths can use it. It emits no code. If a needed operand has no recorded integer,
// nothing is set and the operation exists only as emitted instructions.
void SPVCodegen::foldSpecConstantOp(uint32_t Operation, uint32_t Id,
                                    const uint32_t *Args, uint32_t ArgCount) {
  // The two-operand arithmetic folds in its emitter; comparisons, logical
  // operations, selects, negations and integer conversions fold here.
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
  // Negation is done on the unsigned value, where wrap-around is defined: 5 becomes 0xFFFFFFFB,
  // and 0x80000000 stays as it is without signed overflow.
  case spv::Op::OpSNegate: if (HasA) set(0u - A); return;
  case spv::Op::OpNot: if (HasA) set(~A); return;
  case spv::Op::OpLogicalNot: if (HasA) set(A ? 0 : 1); return;
  case spv::Op::OpUConvert:
  case spv::Op::OpSConvert: if (HasA) set(A); return;
  case spv::Op::OpSelect:
    // All three operands must be known, even though only one of B and C is used.
    if (HasA && HasB && get(2, C))
      set(A ? B : C);
    return;
  default:
    break;
  }
  if (!HasA || !HasB)
    return;
  switch (spv::Op(Operation)) {
  case spv::Op::OpLogicalOr: set(A || B); break;
  case spv::Op::OpLogicalAnd: set(A && B); break;
  case spv::Op::OpLogicalEqual: case spv::Op::OpIEqual: set(A == B); break;
  case spv::Op::OpLogicalNotEqual: case spv::Op::OpINotEqual: set(A != B); break;
  case spv::Op::OpUGreaterThan: set(A > B); break;
  // Signed and unsigned comparisons differ once the top bit is set. With A = 0xFFFFFFFF and B = 1,
  // OpUGreaterThan gives 1, but SA is -1, so OpSGreaterThan gives 0.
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
