//===- LLVMIRGenOperators.cpp - Binary operands and arithmetic ------------===//
//
// The arithmetic, bitwise and shift operators, component by component, and
// the step every two-operand operation takes first: read both operands,
// normalise booleans, bring both sides to one component type and decide the
// result's precision. Also the small call, compare and load builders, the
// combine tagging of vector results and the precision changes of operands.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/ShaderRequest.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUConstantFolding.h"

#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"

#include <algorithm>

using namespace llvm;

// Precision modes are small signed numbers held in two flag bits: stored 3 reads back as -1 and
// stored 2 as -2, while 0 and 1 stay as they are. Elsewhere here 0 goes with i32 and float, -1
// with i16 and half, and -2 with a byte kept in a 16-bit carrier, so a larger mode among these
// three means a wider value.
int LLVMIRGen::signedMode(uint32_t Flags) {
  int M = int(Flags & OperandPrecisionMask);
  return M >= 2 ? M - 4 : M;
}

// Inverse of signedMode: masking with 3 turns -1 into 3 and -2 into 2 before the cast to
// PrecisionMode. The call takes over Info, so callers must not use it afterwards.
IROperand *LLVMIRGen::makeResult(IRValueInfoPtr Info, int Mode,
                                 bool Signed, bool Unsigned, bool Boolean) {
  IROperand *R = createOperandWithMode(std::move(Info),
                                       PrecisionMode(uint32_t(Mode) & 3),
                                       Signed, Unsigned);
  // createOperandWithMode takes no boolean argument, so the flag is added to the finished operand.
  if (Boolean)
    R->flags |= OperandBoolean;
  return R;
}

// Clamps a negative count to 0, so that the unsigned loop bounds taken from it cannot turn into
// huge numbers.
static unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

// Tagging is all or nothing. A count outside the contract's range, or one component that is
// missing or not an instruction (a folded constant, say), leaves the whole vector untagged.
// componentCount must be set before the call, because the group size is read from it.
void LLVMIRGen::tagCombineGroup(IRValueInfo &Values) {
  unsigned N = countOf(Values);
  if (N < vgpu::contract::MinCombineGroup ||
      N > vgpu::contract::MaxCombineGroup)
    return;
  Value *Members[4];
  for (unsigned I = 0; I < N; ++I) {
    Members[I] = Values.getComponent(I);
    if (!isa_and_nonnull<Instruction>(Members[I]))
      return;
  }
  // The table needs one more entry than the largest group, since it supplies both the component
  // indexes, which start at 0, and the count itself.
  constexpr unsigned Numbers = sizeof(combineNumbers) / sizeof(Metadata *);
  static_assert(Numbers == vgpu::contract::MaxCombineGroup + 1,
                "a number for each component and the largest count");
  // The numbers are built on first use and kept in the generator. They are all filled together, so
  // testing entry 0 is enough.
  if (!combineNumbers[0])
    for (unsigned I = 0; I != Numbers; ++I)
      combineNumbers[I] = ConstantAsMetadata::get(getI32Constant(I));
  Values.combineGroup = vgpu::contract::setCombineGroup(
      ArrayRef<Value *>(Members, N), combineKind, combineNumbers);
}

// Converts every component of V to Ty in Block.
void LLVMIRGen::convertComponents(IRValueInfo &V, Type *Ty, bool SourceSigned,
                                  bool DestSigned, BasicBlock *Block) {
  // Null components are skipped and stay null, and components that already have the type are kept,
  // so no cast is emitted when nothing changes.
  for (unsigned I = 0, N = countOf(V); I < N; ++I)
    if (Value *C = V.getComponent(I))
      if (C->getType() != Ty)
        V.setComponent(I, createConversion(C, Ty, SourceSigned, DestSigned,
                                           Block));
}

// Leaves both sides in VA and VB, normally with one component type, and puts the precision of the
// result in ResultMode. BlockA and BlockB, when given, are the blocks that receive the code for
// reading and converting each side. It can add OperandSigned to the caller's operands, so callers
// that choose an operation by sign must read the flags after this call.
void LLVMIRGen::prepareBinaryOperands(IROperand *A, IROperand *B,
                                      IRValueInfoPtr &VA,
                                      IRValueInfoPtr &VB,
                                      int &ResultMode, BasicBlock *BlockA,
                                      BasicBlock *BlockB) {
  if (!A || !B)
    VGPU_UNREACHABLE("");
  auto ReadIn = [&](IROperand *Op, IRValueInfoPtr &Out,
                    BasicBlock *Block) {
    // The insertion block is switched only while this operand is read and then put back. The value
    // records are reset at both switches, so that records made in one block are not used in the
    // other.
    BasicBlock *Saved = insertBlock;
    if (Block) {
      insertBlock = Block;
      resetValueRecords();
    }
    getOperandValue(Op, Out);
    // Booleans that are not i1 yet become tests first.
    if ((Op->flags & OperandBoolean) && Out->getComponent(0) &&
        !Out->getComponent(0)->getType()->isIntegerTy(1)) {
      // Each component becomes an i1 by a test against zero. The operand is then marked signed, so
      // that the sign tests further down and in the callers treat it as an integer and not as a
      // float.
      for (unsigned I = 0, N = countOf(*Out); I < N; ++I)
        if (Value *C = Out->getComponent(I))
          Out->setComponent(I, convertToBool(C, false));
      Op->flags |= OperandSigned;
    }
    if (Block) {
      insertBlock = Saved;
      resetValueRecords();
    }
  };
  ReadIn(A, VA, BlockA);
  ReadIn(B, VB, BlockB);

  // Component 0 stands for its whole side: its type selects the conversions for all the
  // components, so a side is expected to hold a single component type.
  Value *A0 = VA->getComponent(0), *B0 = VB->getComponent(0);
  if (!A0 || !B0)
    VGPU_UNREACHABLE("");
  Type *TA = A0->getType()->getScalarType();
  Type *TB = B0->getType()->getScalarType();
  // Signs are taken after both reads, because reading a boolean may just have set OperandSigned.
  bool SA = A->flags & OperandSigned, SB = B->flags & OperandSigned;
  // The source sign is that of the side being converted, and the destination sign is that of the
  // other side.
  auto ConvertA = [&](Type *Ty) {
    convertComponents(*VA, Ty, SA, SB, BlockA);
  };
  auto ConvertB = [&](Type *Ty) {
    convertComponents(*VB, Ty, SB, SA, BlockB);
  };
  // The wider type normally wins, but a relaxed operand gives way even when it is the wider one.
  // With A as i32 and B as i16, B is widened to i32; if A is relaxed, A is narrowed to i16
  // instead. Equal widths take the first branch.
  auto WidthRule = [&]() {
    if (TA->getPrimitiveSizeInBits() >= TB->getPrimitiveSizeInBits()) {
      if (A->flags & OperandRelaxed)
        ConvertA(TB);
      else
        ConvertB(TA);
    } else {
      if (B->flags & OperandRelaxed)
        ConvertB(TA);
      else
        ConvertA(TB);
    }
  };
  bool FA = TA->isFloatingPointTy(), FB = TB->isFloatingPointTy();
  // When only one side is floating point, the integer side is converted to that exact type,
  // whatever the two widths are and whether or not a side is relaxed.
  if (!FA && FB) {
    ConvertA(TB);
  } else if (FA && !FB) {
    ConvertB(TA);
  } else if (!FA && !FB) {
    // Two integers go through the width rule only if both carry a sign flag and their widths
    // differ. Otherwise an i1 side takes the type of the other side.
    const uint32_t Kind = OperandSigned | OperandUnsigned;
    if ((A->flags & Kind) && (B->flags & Kind) &&
        TA->getIntegerBitWidth() != TB->getIntegerBitWidth())
      WidthRule();
    else if (TA->isIntegerTy(1) && TA != TB)
      ConvertA(TB);
    else if (TB->isIntegerTy(1) && TA != TB)
      ConvertB(TA);
  } else if (TA != TB) {
    WidthRule();
  }

  // A relaxed operand adopts the precision of the other one. Mode -1 with a relaxed 0 gives -1,
  // but with a 0 that is not relaxed it gives 0. Two different narrow modes with neither side
  // relaxed also fall back to 0.
  int MA = signedMode(A->flags), MB = signedMode(B->flags);
  if (MA == MB)
    ResultMode = MA;
  else if (MA != 0 && (B->flags & OperandRelaxed))
    ResultMode = MA;
  else if (MB == 0)
    ResultMode = 0;
  else
    ResultMode = (A->flags & OperandRelaxed) ? MB : 0;
}

// A trunc to i16, folded for constants.
Value *LLVMIRGen::narrowToI16(Value *V) {
  if (V->getType() == i16Ty)
    return V;
  // Folding may return null, for instance for a constant that is not known yet; the value then
  // takes the ordinary cast below.
  if (auto *C = dyn_cast<Constant>(V))
    if (Constant *F = ConstantFoldCastOperand(Instruction::Trunc, C, i16Ty,
                                              getDataLayout()))
      return F;
  return createCast(Instruction::Trunc, V, i16Ty);
}

// Cached functions come in pairs: the half or i16 form sits at Index16 and the form for other
// types right after it. Index16 48 with float therefore looks up 49. A slot without a function is
// treated as unreachable, so callers may pass only types the cache supports.
Function *LLVMIRGen::getCachedUnary(unsigned Index16, Type *Ty) {
  bool Half = Ty->isHalfTy() || Ty->isIntegerTy(16);
  unsigned Index = Index16 + (Half ? 0 : 1);
  Constant *D = intrinsicCache->getUniform(Ty, Ty, Index, 1);
  auto *F = dyn_cast_or_null<Function>(D);
  if (!F)
    VGPU_UNREACHABLE("");
  return F;
}

// Prepares the operands, maps Code to an LLVM opcode, adjusts the inputs for a few opcodes, emits
// one operation per component and wraps the results as a vector or a matrix. Truncate matters only
// for divisions that end up in floating point.
IROperand *LLVMIRGen::emitBinaryArithmetic(IROperand *A, IROperand *B,
                                           unsigned Code, bool Truncate) {
  if (!A || !B)
    VGPU_UNREACHABLE("");
  bool EightBitA = A->getPrecisionMode() == uint32_t(PrecisionMode::EightBit);

  IRValueInfoPtr VA, VB;
  int Mode = 0;
  prepareBinaryOperands(A, B, VA, VB, Mode);
  // After preparation, so that a bool operand counts as the integer it
  // became.
  bool Int = A->flags & (OperandSigned | OperandUnsigned);
  bool U = A->flags & OperandUnsigned, S = A->flags & OperandSigned;
  using BO = Instruction::BinaryOps;
  // Several codes share one operation, and the sign of the left operand picks between the
  // variants. An integer left operand with no unsigned flag divides as signed, while a right shift
  // by code 33 or 213 is arithmetic unless the operand is unsigned. Codes 561 and 562 fix the kind
  // of right shift whatever the sign.
  BO Op;
  bool Shift = false, Division = false;
  switch (Code) {
  case 29: case 200: Op = Int ? BO::Add : BO::FAdd; break;
  case 30: case 201: Op = Int ? BO::Sub : BO::FSub; break;
  case 31: case 47: case 202: case 204: Op = Int ? BO::Mul : BO::FMul; break;
  case 32: case 207:
    Op = !Int ? BO::FDiv : U ? BO::UDiv : S ? BO::SDiv : BO::UDiv;
    Division = true;
    break;
  case 91: case 208:
    Op = !Int ? BO::FRem : U ? BO::URem : S ? BO::SRem : BO::URem;
    break;
  case 33: case 213: Op = U ? BO::LShr : BO::AShr; Shift = true; break;
  case 34: case 212: Op = BO::Shl; Shift = true; break;
  case 35: case 209: Op = BO::And; break;
  case 36: case 210: Op = BO::Or; break;
  case 37: case 52: case 211: Op = BO::Xor; break;
  case 561: Op = BO::LShr; Shift = true; break;
  case 562: Op = BO::AShr; Shift = true; break;
  default:
    VGPU_UNREACHABLE("unknown operator code");
  }
  unsigned NA = countOf(*VA), NB = countOf(*VB);
  // A side with one component is spread over the other: counts 1 and 3 give 3 results. If neither
  // count is 1, the left one rules, and a right side with fewer components runs into the null
  // check in the loop.
  unsigned N = (NA == 1 || NB == 1) ? std::max(NA, NB) : NA;
  if (N == 0 || N > MaxValueComponents)
    VGPU_UNREACHABLE("");

  // Division by constants is a multiplication by their folded reciprocals
  // (rounded as the chip rounds).
  if (Op == BO::FDiv) {
    bool ChipRounding = vgpu::roundsArithmeticTowardZero(*llvmContext);
    // One component that is not a floating-point constant keeps the division for the whole vector,
    // because a single opcode serves every component.
    bool AllConstant = NB > 0;
    for (unsigned I = 0; I < NB; ++I)
      AllConstant &= isa_and_nonnull<ConstantFP>(VB->getComponent(I));
    if (AllConstant) {
      for (unsigned I = 0; I < NB; ++I) {
        auto *C = cast<Constant>(VB->getComponent(I));
        Constant *One = getFPConstant(C->getType(), 1.0);
        // The chip-rounding folder is tried first when the context asks for it. If it returns
        // null, the standard folding is used, so x / 4.0 becomes x * 0.25 either way.
        Constant *R =
            ChipRounding
                ? vgpu::ConstantFoldArithmeticWithGPURules(BO::FDiv, One, C)
                : nullptr;
        VB->setComponent(I, R ? R
                              : ConstantFoldBinaryOpOperands(BO::FDiv, One, C,
                                                             getDataLayout()));
      }
      // Only the opcode changes. Division stays true, so the truncation step in the loop still
      // applies to a quotient computed as a product.
      Op = BO::FMul;
    }
  }

  // A narrow signed remainder is computed on i32 values.
  bool WidenedRem = false;
  if (Op == BO::SRem) {
    // The operands already share a type here, so a constant divisor of 32 bits or more shows that
    // the remainder is wide enough as it stands.
    bool WideConstant = false;
    for (unsigned I = 0; I < NB; ++I)
      if (auto *C = dyn_cast_or_null<ConstantInt>(VB->getComponent(I)))
        WideConstant |= C->getBitWidth() >= 32;
    if (!WideConstant) {
      // Each side is widened under its own sign, so that its value is kept. The remainder of two
      // i16 values fits i16 again, which lets the loop narrow it without loss: -7 and 3 give -1 at
      // either width.
      bool SBs = B->flags & OperandSigned;
      convertComponents(*VB, i32Ty, SBs, SBs, nullptr);
      bool SAs = A->flags & OperandSigned;
      convertComponents(*VA, i32Ty, SAs, SAs, nullptr);
      WidenedRem = true;
    }
  }

  // 8-bit values shift as the signed byte they hold.
  if (Shift && EightBitA) {
    for (unsigned I = 0; I < NA; ++I) {
      Value *V = VA->getComponent(I);
      if (!V)
        continue;
      // The byte is moved to the top of its carrier and brought back with an arithmetic shift,
      // which copies bit 7 upwards. In an i16, 0x00F0 becomes 0xF000 and then 0xFFF0, which is
      // -16. Only i16 and i32 carriers are accepted.
      Constant *Amount;
      if (V->getType()->isIntegerTy(16))
        Amount = i16_8;
      else if (V->getType()->isIntegerTy(32))
        Amount = i32_24;
      else
        VGPU_UNREACHABLE("");
      VA->setComponent(I, createBinaryOp(BO::AShr,
                                         createBinaryOp(BO::Shl, V, Amount),
                                         Amount));
    }
  }

  // Code 207 divides as well but is left out: only code 32 under API type 1 replaces x / sqrt(y)
  // by x * rsq(y).
  bool RsqRewrite = Code == 32 && compiler->options().apiType() == 1;
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    // A single component is read again for each result, which does the spreading described by N.
    Value *X = VA->getComponent(NA == 1 ? 0 : I);
    Value *Y = VB->getComponent(NB == 1 ? 0 : I);
    if (!X || !Y)
      VGPU_UNREACHABLE("");
    Value *R = nullptr;
    if (RsqRewrite)
      if (auto *Call = dyn_cast<CallInst>(Y))
        if (Function *F = Call->getCalledFunction())
          if (vgpu::getIntrinsicID(*F) == Intrinsic::sqrt) {
            // The cached function is chosen by the result's mode, half for any mode but 0, so the
            // argument of the square root must already have that type. The sqrt call itself is
            // left in place, since it may have other users.
            Value *Arg = Call->getArgOperand(0);
            Type *Ty = Mode != 0 ? halfTy : floatTy;
            if (Arg->getType() != Ty)
              VGPU_UNREACHABLE("");
            Value *Rsq = createCall1(getCachedUnary(48, Ty), Arg, "", 0);
            R = createBinaryOp(BO::FMul, X, Rsq);
          }
    // Null here means that the square root rewrite did not apply to this component.
    if (!R)
      R = createBinaryOp(Op, X, Y);
    // Without native integers a quotient can be a float even though the caller wants a whole
    // number, so it passes through the cached function at 16. Integer quotients skip this.
    if (Division && Truncate && !nativeIntegers &&
        R->getType()->isFloatingPointTy())
      R = createCall1(getCachedUnary(16, R->getType()), R, "", 0);
    // Mode 0 keeps the i32 remainder; a narrow result goes back to i16, the carrier its operand
    // flags promise.
    if (WidenedRem && Mode != 0)
      R = narrowToI16(R);
    Result->setComponent(I, R);
  }
  // The count has to be stored before tagging, which reads it.
  Result->componentCount = int32_t(N);
  tagCombineGroup(*Result);

  // OperandHeldByValue marks a matrix kept as a flat list of components. If either side is one,
  // the result must be rebuilt with its rows and columns; otherwise an ordinary operand with the
  // sign flags of A is enough.
  bool MatA = A->flags & OperandHeldByValue, MatB = B->flags & OperandHeldByValue;
  if (!MatA && !MatB)
    return makeResult(std::move(Result), Mode, A->flags & OperandSigned,
                      A->flags & OperandUnsigned);
  // A supplies the shape when both sides are matrices. A shape of 0 in the value just read means
  // that it is not recorded there, and the operand's own info is asked instead.
  IROperand *M = MatA ? A : B;
  const IRValueInfo &Shape = *(MatA ? VA : VB);
  unsigned Rows = Shape.vectorSize ? Shape.vectorSize : M->info->vectorSize;
  unsigned Cols = Shape.arraySize ? Shape.arraySize : M->info->arraySize;
  return matrixFromComponents(*Result, Cols, Rows, Mode);
}

// The flat list runs column by column, so with 3 rows component 4 lands in column 1, row 1. Rows
// and columns must both lie between 1 and 4.
IROperand *LLVMIRGen::matrixFromComponents(const IRValueInfo &Values,
                                           unsigned Cols, unsigned Rows,
                                           int Mode) {
  if (Rows == 0 || Cols == 0 || Rows > 4 || Cols > 4)
    VGPU_UNREACHABLE("");
  Value *Table[4][4] = {};
  for (unsigned C = 0; C < Cols; ++C)
    for (unsigned R = 0; R < Rows; ++R)
      Table[C][R] = Values.getComponent(C * Rows + R);
  return createMatrixOperand(Table, Cols, Rows, Mode);
}

// Keeps the precision, sign flags and matrix shape of A. Signed and unsigned integers are both
// negated as 0 - x, which wraps in two's complement.
IROperand *LLVMIRGen::emitNegate(IROperand *A) {
  IRValueInfoPtr V;
  getOperandValue(A, V);
  bool Int = A->flags & (OperandSigned | OperandUnsigned);
  auto Result = makeInfo();
  unsigned N = countOf(*V);
  for (unsigned I = 0; I < N; ++I) {
    Value *X = V->getComponent(I);
    // A missing component leaves a gap at the same index, and the count still covers it.
    if (!X)
      continue;
    // The floating-point form subtracts from -0.0 because 0.0 - 0.0 would give +0.0, while the
    // negation of +0.0 must be -0.0.
    Value *R = Int ? createBinaryOp(Instruction::Sub,
                                    Constant::getNullValue(X->getType()), X)
                   : createBinaryOp(Instruction::FSub,
                                    ConstantFP::getNegativeZero(X->getType()),
                                    X);
    Result->setComponent(I, R);
  }
  Result->componentCount = int32_t(N);
  tagCombineGroup(*Result);
  int Mode = signedMode(A->flags);
  if (A->flags & OperandHeldByValue) {
    unsigned Rows = V->vectorSize ? V->vectorSize : A->info->vectorSize;
    unsigned Cols = V->arraySize ? V->arraySize : A->info->arraySize;
    return matrixFromComponents(*Result, Cols, Rows, Mode);
  }
  return makeResult(std::move(Result), Mode, A->flags & OperandSigned,
                    A->flags & OperandUnsigned);
}

// One condition selects whole values, and each component gets its own select. The operands go
// through the same preparation as arithmetic, because both arms of a select must have one type.
IROperand *LLVMIRGen::emitSelectValues(Value *Condition, IROperand *A,
                                       IROperand *B) {
  IRValueInfoPtr VA, VB;
  int Mode = 0;
  prepareBinaryOperands(A, B, VA, VB, Mode);
  unsigned NA = countOf(*VA), NB = countOf(*VB);
  // As in emitBinaryArithmetic, a side with one component serves all the results.
  unsigned N = NA == 1 ? NB : NA;
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *X = VA->getComponent(NA == 1 ? 0 : I);
    Value *Y = VB->getComponent(NB == 1 ? 0 : I);
    if (!X || !Y)
      VGPU_UNREACHABLE("");
    Result->setComponent(I, createSelect(Condition, X, Y));
  }
  Result->componentCount = int32_t(N);
  // The signed flag follows the component type after preparation and not the flags of A, so
  // integer results also get it when A is unsigned.
  bool IntValues = VA->getComponent(0)->getType()->isIntegerTy();
  return makeResult(std::move(Result), Mode, IntValues,
                    A->flags & OperandUnsigned);
}

// Yields an i1 that is true when V is not zero, or when it is zero if Negate is set. An i1 needs
// no test and is returned as it is or flipped with a xor.
Value *LLVMIRGen::convertToBool(Value *V, bool Negate) {
  if (!V)
    VGPU_UNREACHABLE("");
  Type *Ty = V->getType();
  if (Ty->isIntegerTy(1))
    return Negate ? createBinaryOp(Instruction::Xor, V,
                                   ConstantInt::getTrue(*llvmContext))
                  : V;
  if (Ty->isIntegerTy())
    return createCompare(Instruction::ICmp,
                         Negate ? CmpInst::ICMP_EQ : CmpInst::ICMP_NE, V,
                         Constant::getNullValue(Ty));
  // The two predicates are exact opposites even for NaN: the unordered FCMP_UNE makes NaN true,
  // and the ordered FCMP_OEQ makes its negation false. Both count -0.0 as zero.
  if (Ty->isFloatingPointTy())
    return createCompare(Instruction::FCmp,
                         Negate ? CmpInst::FCMP_OEQ : CmpInst::FCMP_UNE, V,
                         Constant::getNullValue(Ty));
  if (Ty->isPointerTy())
    return createCompare(Instruction::ICmp,
                         Negate ? CmpInst::ICMP_EQ : CmpInst::ICMP_NE, V,
                         Constant::getNullValue(Ty));
  VGPU_UNREACHABLE("");
}

// The precision cast of a flag pair: trunc, fptrunc, sext or fpext.
static Instruction::CastOps precisionCastFor(bool Sixteen, bool Integer) {
  // Widening an integer here is always a sign extension. emitPrecisionConversion chooses its own
  // casts, because it must zero-extend unsigned values.
  if (Integer)
    return Sixteen ? Instruction::Trunc : Instruction::SExt;
  return Sixteen ? Instruction::FPTrunc : Instruction::FPExt;
}

// Converts the array in place and stops at the first null entry, so Count may be larger than the
// number of values present.
void LLVMIRGen::convertValueList(Value **Values, unsigned Count, bool Sixteen,
                                 bool Integer, BasicBlock *Block) {
  Type *Ty = getScalarType(Sixteen, Integer);
  Instruction::CastOps Op = precisionCastFor(Sixteen, Integer);
  for (unsigned I = 0; I < Count && Values[I]; ++I) {
    Value *V = Values[I];
    // These casts need a real change of width, so a value already in the target type must be left
    // alone.
    if (V->getType() == Ty)
      continue;
    if (auto *C = dyn_cast<Constant>(V)) {
      if (Constant *F = ConstantFoldCastOperand(Op, C, Ty, getDataLayout())) {
        Values[I] = F;
        continue;
      }
    }
    // Reached by values that are not constants and by constants that could not be folded.
    auto *Cast = CastInst::Create(Op, V, Ty);
    insertInstruction(Cast, Block, SafeMathNone);
    Values[I] = Cast;
  }
}

// The counterpart of convertValueList for a whole value: it writes to Dest, honours a rounding
// mode and can insert before a given instruction.
void LLVMIRGen::convertPrecision(const IRValueInfo &Source,
                                 IRValueInfoPtr &Dest,
                                 bool Integer, bool Sixteen,
                                 unsigned RoundingMode,
                                 Instruction *InsertBefore) {
  castValueComponents(Source, Dest, getScalarType(Sixteen, Integer),
                      precisionCastFor(Sixteen, Integer), RoundingMode,
                      SafeMathNone, InsertBefore);
}

// Stores the table column by column, the order matrixFromComponents reads. Only mode -1 produces a
// sixteen-bit operand, every other mode a full one, and no sign flag is set.
IROperand *LLVMIRGen::createMatrixOperand(Value *Table[4][4], unsigned Cols,
                                          unsigned Rows, int Mode) {
  if (Rows == 0 || Cols == 0 || Rows > 4 || Cols > 4)
    VGPU_UNREACHABLE("");
  auto Info = makeInfo();
  Info->vectorSize = Rows;
  Info->arraySize = Cols;
  for (unsigned C = 0; C < Cols; ++C)
    for (unsigned R = 0; R < Rows; ++R)
      Info->setComponent(C * Rows + R, Table[C][R]);
  Info->componentCount = int32_t(Rows * Cols);
  IROperand *Op = createOperandWithFlags(std::move(Info), Mode == -1, false,
                                         false);
  // This flag is what emitBinaryArithmetic and emitNegate test to recognise a matrix, so a matrix
  // operand built without it would come back from them as a plain vector.
  Op->flags |= OperandHeldByValue;
  return Op;
}

// With InsertBefore the call goes into that instruction's block, directly ahead of it; otherwise
// it goes to the current insertion point.
CallInst *LLVMIRGen::createCall0(Function *Callee, StringRef Name, int Mode,
                                 Instruction *InsertBefore) {
  if (!InsertBefore)
    return createCallInst(Callee, {}, Name, Mode);
  return createCallBefore(Callee, {}, InsertBefore->getParent(), InsertBefore,
                          Name, Mode);
}

CallInst *LLVMIRGen::createCall1(Function *Callee, Value *Arg, StringRef Name,
                                 int Mode) {
  return createCallInst(Callee, {Arg}, Name, Mode);
}

CallInst *LLVMIRGen::createCall2(Function *Callee, Value *Arg0, Value *Arg1,
                                 StringRef Name, int Mode) {
  return createCallInst(Callee, {Arg0, Arg1}, Name, Mode);
}

Value *LLVMIRGen::createCompare(Instruction::OtherOps Kind,
                                CmpInst::Predicate Predicate, Value *L,
                                Value *R, StringRef Name) {
  if (!L || !R)
    VGPU_UNREACHABLE("");
  // The comparison is created directly and not folded, so even two constants give an instruction.
  CmpInst *I = CmpInst::Create(Kind, Predicate, L, R, Name);
  insertInstruction(I, nullptr, SafeMathNone);
  return I;
}

LoadInst *LLVMIRGen::createLoad(Type *Ty, Value *Ptr, StringRef Name,
                                Instruction *InsertBefore) {
  // The load claims the ABI alignment of Ty, so Ptr must really be aligned that far.
  auto *I = new LoadInst(Ty, Ptr, Name, /*isVolatile=*/false, getABIAlign(Ty));
  appendInstruction(I, InsertBefore, SafeMathNone);
  return I;
}

// ---- Precision changes of operands ----

namespace {
// One row per change of precision: Code converts mode From to mode To. The six rows cover each
// ordered pair of the modes -2, -1 and 0.
struct PrecisionRow {
  unsigned Code;
  int From, To;
};
constexpr PrecisionRow PrecisionRows[] = {
    {23, -2, -1}, {24, -2, 0}, {25, -1, -2},
    {26, -1, 0},  {27, 0, -1}, {28, 0, -2},
};
} // namespace

// Looks up the code for the step from the operand's mode to Target. An operand already at Target,
// or a pair without a row, is returned unchanged.
IROperand *LLVMIRGen::convertOperandPrecision(IROperand *Op, int Target,
                                              unsigned Rounding) {
  int M = signedMode(Op->flags);
  for (const PrecisionRow &R : PrecisionRows)
    if (R.From == M && R.To == Target)
      return emitPrecisionConversion(Op, R.Code, Rounding);
  return Op;
}

IROperand *LLVMIRGen::emitPrecisionConversion(IROperand *Op, unsigned Code,
                                              unsigned Rounding) {
  // A code that is not in the table leaves the target at mode 0.
  int T = 0;
  for (const PrecisionRow &R : PrecisionRows)
    if (R.Code == Code)
      T = R.To;
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  int M = signedMode(Op->flags);
  if (T == M)
    return Op;
  bool Signed = Op->flags & OperandSigned;
  bool Unsigned = Op->flags & OperandUnsigned;
  bool Integer = Signed || Unsigned;

  // A source byte is renormalised in its carrier before it moves.
  if (M == -2 && Integer)
    wrapEightBitIntegers(*Op, *V, false);
  // Modes -1 and -2 share the i16 or half carrier, so moving between them needs no cast; for
  // integers the byte handling on either side of this step does the work.
  bool BothNarrow = (M == -1 && T == -2) || (M == -2 && T == -1);
  if (!BothNarrow) {
    Type *Ty;
    Instruction::CastOps Cast;
    // Going up always ends in i32 or float, with the extension chosen by sign. Going down ends in
    // i16 or half even for mode -2, where the byte is settled afterwards.
    if (T > M) {
      Ty = Integer ? static_cast<Type *>(i32Ty) : floatTy;
      Cast = !Integer ? Instruction::FPExt
             : Unsigned ? Instruction::ZExt
                        : Instruction::SExt;
    } else {
      Ty = Integer ? static_cast<Type *>(i16Ty) : halfTy;
      Cast = Integer ? Instruction::Trunc : Instruction::FPTrunc;
    }
    // V is both source and destination, which works because castValueComponents replaces Dest only
    // after its last read of Source.
    castValueComponents(*V, V, Ty, Cast, Rounding, SafeMathNone);
  }
  // A target byte is renormalised after it arrived.
  if (T == -2 && Integer) {
    // Op still describes the source precision, so a temporary operand with the target mode and the
    // same signs tells the helper how to treat the bytes.
    IROperand Carrier(nullptr, PrecisionMode::EightBit, Signed, Unsigned);
    wrapEightBitIntegers(Carrier, *V, false);
  }
  return makeResult(std::move(V), T, Signed, Unsigned);
}

// Casts the components into a fresh value. A missing component ends the copy, and the new count
// covers only what was filled before it.
void LLVMIRGen::castValueComponents(const IRValueInfo &Source,
                                    IRValueInfoPtr &Dest,
                                    Type *DestTy, Instruction::CastOps Op,
                                    unsigned RoundingMode, int SafeMode,
                                    Instruction *InsertBefore) {
  auto Fresh = makeInfo();
  unsigned Count = countOf(Source);
  unsigned Filled = 0;
  for (unsigned I = 0; I < Count && I < MaxValueComponents; ++I) {
    Value *V = Source.getComponent(I);
    if (!V)
      break;
    Value *R = nullptr;
    auto *C = dyn_cast<Constant>(V);
    // Constants are folded unless the rounding mode is 1; in that case they go through createCast
    // like any other value, so that the requested rounding is passed on.
    if (RoundingMode != 1 && C) {
      if (C->getType() == DestTy)
        R = C;
      else
        R = ConstantFoldCastOperand(Op, C, DestTy, getDataLayout());
    } else {
      R = createCast(Op, V, DestTy, RoundingMode, "", InsertBefore);
      // createCast may return something other than an instruction, and only instructions can carry
      // the mode tag.
      if (SafeMode != SafeMathNone)
        if (auto *I = dyn_cast<Instruction>(R))
          tagInMode(I, SafeMode);
    }
    if (R) {
      Fresh->setComponent(I, R);
      Filled = I + 1;
    }
  }
  Fresh->componentCount = int32_t(Filled);
  // The shape has to be copied, or a converted matrix would lose its rows and columns.
  Fresh->vectorSize = Source.vectorSize;
  Fresh->arraySize = Source.arraySize;
  Dest = std::move(Fresh);
}
