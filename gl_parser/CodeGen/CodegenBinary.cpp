//===- CodegenBinary.cpp - Binary operators and assignments --------------===//
//
// visitBinary hands the access and logical operators on to their own
// routines and emits arithmetic, comparisons, products and assignments
// through the IR generator. Writes into buffer blocks sit behind the discard
// guard where the target lowers discard through its flag variable.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Context.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Value.h"

using namespace llvm;

namespace {

// Treats uniform and buffer members alike, as both are addressed by block offsets. Code that
// decides on the discard guard compares with EscBufferBlockMember itself, because the guard
// concerns buffer writes alone.
bool isBlockMember(const TAstTypedNode *N) {
  uint32_t S = N->getStorageClass();
  return S == EscUniformBlockMember || S == EscBufferBlockMember;
}

// A component of a vector in a block (v[1], m[0][i], the column of a
// row-major matrix) is selected from the vector's operand as anywhere else;
// only members, array elements and matrix columns have block offsets.
bool isBlockAddressed(const TAstBinaryNode *N) {
  if (!isBlockMember(N))
    return false;
  // For blk.m[0][i] the left side blk.m[0] is a plain vector, so the answer is false and the
  // ordinary index routine runs. For blk.m[0] the left side is a matrix, so the block routine
  // runs. A missing left child gives true, which leaves the check to the block routines: they stop
  // on a null operand.
  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  return !Left || !Left->isVector() || Left->isArray() || Left->isMatrix();
}

bool isFragmentColourOutput(uint32_t Q) {
  return Q == EvqFragColor || Q == EvqFragOut || Q == EvqSecondaryFragColorEXT;
}

// The ESSL 1.00 2D texture call.
constexpr int32_t OpTexture2D = 243;

} // namespace

uint8_t Codegen::fragmentOptionByte(unsigned I) {
  if (getShaderKind() != EskFragment)
    return 0;
  uint8_t *Block = getFragmentOptionBlock();
  return Block ? Block[I] : 0;
}

bool Codegen::isBufferWriteGuarded() const {
  return IRGenerator->needsDiscardGuard();
}

// Operands travel on a stack: dispatching a child leaves its operand there, popOperand takes it
// off, and the result of this node is pushed for the parent. Access and logical operators leave in
// the first switch, before either child is dispatched here, so each routine decides for itself how
// its children are generated.
void Codegen::visitBinary(TAstBinaryNode *N) {
  int32_t Op = N->getOp();
  switch (Op) {
  case EOpLogicalOr:
  case EOpLogicalXor:
  case EOpLogicalAnd:
    visitLogicalOp(N);
    return;
  case EOpIndexDirect:
    // The counter tells the outermost access from those nested in it. For blk.s.x the node .x runs
    // at depth 1 and blk.s, visited inside it, at depth 2; the block routines mark a whole
    // structure as used at depth 1 alone. Increment and decrement must stay paired, or later
    // accesses would no longer start at 1.
    ++MemberAccessDepth;
    if (isBlockAddressed(N))
      visitBlockConstantAccess(N);
    else
      visitDirectIndex(N);
    --MemberAccessDepth;
    return;
  case EOpIndexIndirect:
    ++MemberAccessDepth;
    if (isBlockAddressed(N))
      visitBlockIndirectIndex(N);
    else
      visitIndirectIndex(N);
    --MemberAccessDepth;
    return;
  case EOpIndexDirectStruct:
    ++MemberAccessDepth;
    // The storage class alone decides here: a structure member is not selected from a vector, so
    // the exception made in isBlockAddressed has no case to cover.
    if (isBlockMember(N))
      visitBlockConstantAccess(N);
    else
      visitStructMember(N);
    --MemberAccessDepth;
    return;
  case EOpIndexBlockMember:
  case EOpIndexBuffer:
    ++MemberAccessDepth;
    // No storage test is needed: visitBlockConstantAccess accepts these two operators whatever
    // storage class the node carries.
    visitBlockConstantAccess(N);
    --MemberAccessDepth;
    return;
  case EOpVectorSwizzle:
    visitSwizzle(N);
    return;
  default:
    break;
  }

  auto *Left = N->getLeft() ? N->getLeft()->getAsTyped() : nullptr;
  auto *Right = N->getRight() ? N->getRight()->getAsTyped() : nullptr;
  if (!Left || !Right)
    VGPU_UNREACHABLE("binary node without both operands");

  if (Op == EOpAssign) {
    // A structure to or from the stage interface goes member by member.
    if (Left->isStruct() &&
        (isInterfaceVariableAccess(Left) || isInterfaceVariableAccess(Right))) {
      // Neither child has been dispatched yet, so no operand for the whole structure is generated
      // first.
      splitStructAssignment(N);
      return;
    }
    if (Left->isMatrix() && !Left->isArray() &&
        Left->getStorageClass() == EscBufferBlockMember &&
        Right->getAsConstant()) {
      if (isBufferWriteGuarded()) {
        // The call returns the block where code continues after the guarded store. The store has
        // to be emitted between this call and emitBlock(Join); placed after Join it would run
        // without the guard.
        BasicBlock *Join = IRGenerator->emitDiscardFooter();
        storeConstantMatrix(N);
        IRGenerator->emitBlock(Join);
      } else {
        storeConstantMatrix(N);
      }
      return;
    }
    TAstSymbolNode *LeftSymbol = Left->getAsSymbol();
    if (LeftSymbol && Left->isSampler())
      LeftSymbol->getType().setByte13(1);
    // The precision is raised before dispatch(Left) below, so that the operand is built from the
    // changed node. The conditions confine this to a store in main, with blockScopes empty and
    // earlyReturn unset, whose right side is a constant or a uniform named directly.
    if (getCompileOptions().enableConstColorBypass && LeftSymbol &&
        isFragmentColourOutput(Left->getQualifier()) &&
        getCompileOptions().gpuFamily >= 3 && IRGenerator->inMain &&
        IRGenerator->blockScopes.empty() && !IRGenerator->earlyReturn &&
        (Right->getAsConstant() ||
         (Right->getAsSymbol() && Right->getQualifier() == EvqUniform)))
      Left->setPrecision(EbpHigh);
  }

  dispatch(Left);
  // Popped before the right side is visited, so the next pop yields the right operand.
  IROperand *L = popOperand();

  // The rewrite has to precede dispatch(Right), since the right side must be generated as a
  // reciprocal once the division is a product: with y = 4, x / sqrt(y) goes from x / 2 to x * 0.5.
  // N and the local Op change together, because the switch below reads Op while a later visit
  // reads N.
  if (Op == EOpDiv) {
    // x / length(v) and x / sqrt(y) become products with the reciprocal.
    if (TAstUnaryNode *U = Right->getAsUnary()) {
      if (U->getOp() == EOpLength) {
        U->setFlag(1);
        N->setOp(EOpMul);
        Op = EOpMul;
      } else if (U->getOp() == EOpSqrt) {
        U->setOp(EOpInverseSqrt);
        N->setOp(EOpMul);
        Op = EOpMul;
      }
    }
  }

  TAstAggregateNode *RightCall = Right->getAsAggregate();
  if (Op == EOpAssign && getCompileOptions().enableInitialTexture &&
      getCompileOptions().enableConstColorBypass && Left->getAsSymbol() &&
      isFragmentColourOutput(Left->getQualifier()) &&
      getCompileOptions().gpuFamily >= 3 && RightCall &&
      RightCall->getOp() == OpTexture2D) {
    // A zero byte, which is also the answer without an option block, sends the call straight to
    // visitAggregate with 1 as its second argument. The pop below expects an operand from either
    // route.
    if (!fragmentOptionByte(3)) {
      visitAggregate(RightCall, 1);
    } else {
      dispatch(Right);
    }
  } else {
    dispatch(Right);
  }
  IROperand *R = popOperand();

  // After a reported error operands may be missing: emit nothing.
  if (!Success)
    return;
  if (!L || !R)
    VGPU_UNREACHABLE("binary operator without its operands");

  bool IntegerResult =
      N->getBasicType() == EbtInt || N->getBasicType() == EbtUint;
  IROperand *Result = nullptr;
  switch (Op) {
  case EOpAdd:
  case EOpSub:
  case EOpMul:
  case EOpDiv:
  case EOpRightShift:
  case EOpLeftShift:
  case EOpAnd:
  case EOpInclusiveOr:
  case EOpExclusiveOr:
  case EOpVectorTimesScalar:
  case EOpMod:
    Result = IRGenerator->emitBinaryArithmetic(L, R, unsigned(Op),
                                               IntegerResult);
    break;
  case EOpEqual:
  case EOpNotEqual:
  case EOpLessThan:
  case EOpGreaterThan:
  case EOpLessThanEqual:
  case EOpGreaterThanEqual:
    Result = IRGenerator->emitCompareOperator(unsigned(Op), L, &Left->getType(),
                                              R, &Right->getType());
    break;
  case EOpVectorTimesMatrix:
    Result = IRGenerator->emitVectorTimesMatrix(L, R);
    break;
  case EOpMatrixTimesVector:
    Result = IRGenerator->emitMatrixTimesVector(L, R);
    break;
  case EOpMatrixTimesScalar:
    Result = IRGenerator->emitMatrixTimesScalar(L, R);
    break;
  case EOpMatrixTimesMatrix:
    Result = IRGenerator->emitMatrixTimesMatrix(L, R);
    break;
  case EOpAddAssign:
  case EOpSubAssign:
  case EOpMulAssign:
  case EOpVectorTimesScalarAssign:
  case EOpDivAssign:
  case EOpModAssign:
  case EOpAndAssign:
  case EOpOrAssign:
  case EOpExclusiveOrAssign:
  case EOpLeftShiftAssign:
  case EOpRightShiftAssign:
    // Op goes in unchanged in its assigning form, for instance EOpAddAssign. The result is stored
    // first and pushed after the switch, so (a += b) hands the new value to its parent.
    Result = IRGenerator->emitBinaryArithmetic(L, R, unsigned(Op), false);
    emitCompoundStore(Left, L, Result);
    break;
  case EOpVectorTimesMatrixAssign:
    Result = IRGenerator->emitVectorTimesMatrix(L, R);
    emitCompoundStore(Left, L, Result);
    break;
  case EOpMatrixTimesScalarAssign:
    Result = IRGenerator->emitMatrixTimesScalar(L, R);
    emitCompoundStore(Left, L, Result);
    break;
  case EOpMatrixTimesMatrixAssign:
    Result = IRGenerator->emitMatrixTimesMatrix(L, R);
    emitCompoundStore(Left, L, Result);
    break;
  case EOpAssign:
    // Returns rather than breaks, because the callee pushes the operand itself, or none for a
    // value binding.
    emitPlainAssignment(N, Left, L, Right, R);
    return;
  default:
    VGPU_UNREACHABLE("binary operator outside the generator's table");
  }
  if (Result)
    pushOperand(Result);
}

void Codegen::emitCompoundStore(TAstTypedNode *Left, IROperand *L,
                                IROperand *Result) {
  if (!Result)
    VGPU_UNREACHABLE("compound assignment without a result");
  if (Left->getStorageClass() == EscBufferBlockMember &&
      isBufferWriteGuarded()) {
    // The arithmetic was emitted before this point; the guarded region holds just the store.
    BasicBlock *Join = IRGenerator->emitDiscardFooter();
    IRGenerator->emitAssign(L, Result, nullptr);
    IRGenerator->emitBlock(Join);
    return;
  }
  IRGenerator->emitAssign(L, Result, nullptr);
}

void Codegen::emitPlainAssignment(TAstBinaryNode *N, TAstTypedNode *Left,
                                  IROperand *L, TAstTypedNode *Right,
                                  IROperand *R) {
  (void)N;
  // A value-bound variable takes the address of the value; nothing is
  // stored or pushed.
  int32_t BindingId = Left->getType().getValueBindingId();
  // An id of -1 marks a variable without a binding, which takes the normal path below.
  if (BindingId != -1) {
    if (!R->info || !R->info->value ||
        !R->info->value->getType()->isPointerTy())
      VGPU_UNREACHABLE("value binding without an address");
    IRGenerator->valueBindings[BindingId] = R->info->value;
    return;
  }
  if (Left->getType().isReadOnly())
    reportInternalError("Writting to a read-only variable");

  bool LeftInBlock = isBlockMember(Left);
  bool RightInBlock = isBlockMember(Right);
  // The destination alone matters: reading a buffer member into a local variable needs no guard.
  bool Guarded =
      Left->getStorageClass() == EscBufferBlockMember && isBufferWriteGuarded();

  // Aggregates in block memory follow the layout element by element.
  if ((Left->isStruct() || Left->isArray() || Left->isMatrix()) &&
      (LeftInBlock || RightInBlock) && R->info && R->info->value &&
      R->info->value->getType()->isPointerTy()) {
    // The right side has an address here, so the copy runs from memory to memory and the left side
    // needs an address as well. A right side without one does not come this way and falls through
    // to emitAssign.
    if (!L->info || !L->info->value ||
        !L->info->value->getType()->isPointerTy())
      VGPU_UNREACHABLE("aggregate assignment without a destination address");
    BasicBlock *Join = Guarded ? IRGenerator->emitDiscardFooter() : nullptr;
    // Each side brings its own type and block flag because the layouts can differ: a float array
    // has a 16-byte stride in a std140 block, but 4 bytes when tightly packed.
    copyAggregateTyped(L->info->value, L->info->storageType, Left->getType(),
                       LeftInBlock, R->info->value, R->info->storageType,
                       Right->getType(), RightInBlock);
    if (Join)
      IRGenerator->emitBlock(Join);
    // The right operand is the value of the assignment, as needed by a = (b = c).
    pushOperand(R);
    return;
  }

  // Unless StoreAllPatchOutputs is set, a symbol with bit 8 of word1 gets no store. The operand is
  // still pushed, since a parent expression may pop it.
  if (!StoreAllPatchOutputs && L->symbol && (L->symbol->word1 & (1u << 8))) {
    pushOperand(R);
    return;
  }

  Value *Stored;
  if (Guarded) {
    BasicBlock *Join = IRGenerator->emitDiscardFooter();
    Stored = IRGenerator->emitAssign(L, R, nullptr);
    IRGenerator->emitBlock(Join);
  } else {
    Stored = IRGenerator->emitAssign(L, R, nullptr);
  }

  // The transform-feedback copies of gl_Position and gl_PointSize.
  if (L->symbol && (PositionCopySymbol || PointSizeCopySymbol)) {
    Symbol *Copy = nullptr;
    bool Matched = false;
    if (L->symbol->name == "gl_Position") {
      Copy = PositionCopySymbol;
      Matched = true;
    } else if (L->symbol->name == "gl_PointSize") {
      Copy = PointSizeCopySymbol;
      Matched = true;
    }
    if (Matched) {
      if (!Copy || !Copy->operand || !L->symbol->operand)
        VGPU_UNREACHABLE("transform-feedback copy missing");
      IRGenerator->emitAssign(Copy->operand, L->symbol->operand, Stored);
    }
  }

  // The low 16 bits come from the right symbol and the high 16 stay with the left: 0x00120034
  // assigned from 0x00560078 becomes 0x00120078.
  if (R->symbol && L->symbol && R->symbol->getBasicType() == yuvCscStandardEXT)
    L->symbol->packedInfo =
        (L->symbol->packedInfo & 0xFFFF0000u) | (R->symbol->packedInfo & 0xFFFFu);

  pushOperand(R);
}
