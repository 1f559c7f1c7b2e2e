//===- GPUInstructionRewriter.cpp - Fused GPU operations from IR ----------===//
//
// The IR reaching code-generation preparation has been through LLVM 19's
// whole pipeline, so rules also match LLVM's spelling of what they name
// (llvm.abs for an absolute value).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/GPUInstructionRewriter.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/VGPU/GPUCodeGenPrepare.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;
using namespace llvm::PatternMatch;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

// The result is compared with the intrinsic numbers below, and matchAccumulator also reads a
// nonzero result as "this operand is an intrinsic call".
unsigned calleeID(const Value *V) { return getCalleeIntrinsicID(V); }

// A mul instruction or constant expression: its two operands.
bool matchMul(Value *V, Value *&A, Value *&B) {
  // Operator covers both instructions and constant expressions, so a match does not prove that M
  // has an instruction to delete; faddMultiplyFusion tests for that separately.
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::Mul)
    return false;
  A = Op->getOperand(0);
  B = Op->getOperand(1);
  return true;
}

// The floating-point twin of matchMul; A and B are written only on success.
bool matchFMul(Value *V, Value *&A, Value *&B) {
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::FMul)
    return false;
  A = Op->getOperand(0);
  B = Op->getOperand(1);
  return true;
}

// An absolute value of a subtraction or addition: llvm.abs in LLVM 19.
bool matchAbsOf(Value *V, unsigned Opcode, Value *&A, Value *&B) {
  auto *II = dyn_cast<IntrinsicInst>(V);
  if (!II || II->getIntrinsicID() != llvm::Intrinsic::abs)
    return false;
  auto *Op = dyn_cast<Operator>(II->getArgOperand(0));
  if (!Op || Op->getOpcode() != Opcode)
    return false;
  A = Op->getOperand(0);
  B = Op->getOperand(1);
  // A and B are already written when a literal integer operand turns the match down, so callers
  // may read them only after true. abs(x - y) matches, abs(x - 5) does not.
  return !isa<ConstantInt>(A) && !isa<ConstantInt>(B);
}

// A left shift of X by a constant (integer or splat) equal to One.
bool matchShlBy(Value *V, uint64_t Amount, Value *&X) {
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::Shl)
    return false;
  // m_APInt accepts a scalar constant or a vector splat, so x << 1 matches for i32 and for <2 x
  // i32> alike.
  const APInt *S;
  if (!match(Op->getOperand(1), m_APInt(S)) || *S != Amount)
    return false;
  X = Op->getOperand(0);
  return !isa<ConstantInt>(X);
}

// An instruction or constant expression of Opcode with two operands.
bool matchOp(Value *V, unsigned Opcode, Value *&A, Value *&Bv) {
  auto *Op = dyn_cast<Operator>(V);
  // The operand count is checked because Opcode comes from the caller, and both outputs need an
  // operand to point at.
  if (!Op || Op->getOpcode() != Opcode || Op->getNumOperands() != 2)
    return false;
  A = Op->getOperand(0);
  Bv = Op->getOperand(1);
  return true;
}

// A cast instruction or constant expression of Opcode: its operand.
bool matchCast(Value *V, unsigned Opcode, Value *&X) {
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Opcode)
    return false;
  // The operand type is not looked at here; rules that need a 16- or 32-bit source check it
  // themselves.
  X = Op->getOperand(0);
  return true;
}

// The shift and mask rules use this to leave operands read by this intrinsic out of their fusions.
bool isIget(const Value *V) {
  return calleeID(V) == VI::vgpu_global_iget_reg;
}

bool isNullConstant(const Value *V) {
  // Holds for integer zero, a null pointer, +0.0 and an all-zero vector. -0.0 is not a null value.
  auto *C = dyn_cast<Constant>(V);
  return C && C->isNullValue();
}

// A mask or other operand of the fused shifts: a constant (integer or
// splat) must stay below 4096; anything else passes.
bool maskFits(const Value *K) {
  const APInt *C;
  // The comparison is unsigned: 4095 passes, 4096 fails, and an i32 -1 fails because it reads as
  // 4294967295. An i8 constant always passes.
  return !match(K, m_APInt(C)) || C->ult(4096);
}

// A call of llvm.vgpu.shrg(M, V, 0) with M an integer constant or splat.
CallInst *matchPlainShiftRight(Value *P, const APInt *&M) {
  // With a third operand of zero the OR half of shrg does nothing, so the call is just V >> M. M
  // points into the constant operand itself, and it may have been set even when null is returned.
  auto *CI = dyn_cast<CallInst>(P);
  if (!CI || calleeID(CI) != VI::vgpu_shrg || CI->arg_size() != 3 ||
      !match(CI->getArgOperand(0), m_APInt(M)) ||
      !isNullConstant(CI->getArgOperand(2)))
    return nullptr;
  return CI;
}

bool isConstantFloat(const Value *V, double D) {
  const APFloat *F;
  if (!match(V, m_APFloat(F)))
    return false;
  // Double-double values are turned down before the conversion below, so they never match.
  if (&F->getSemantics() == &APFloat::PPCDoubleDouble())
    return false;
  // D starts as a double and is converted to the format of F, so that 1.0 can be compared with a
  // half or a float constant. The comparison is by bits, which keeps +0.0 and -0.0 apart.
  APFloat One(D);
  bool Loses;
  One.convert(F->getSemantics(), APFloat::rmNearestTiesToEven, &Loses);
  return F->bitwiseIsEqual(One);
}

// The chip identifier the module was compiled for: the integer initialiser
// of __vorx_gChipID, 0 without one.
uint32_t moduleChipID(const Module &M) {
  // The second argument lets the lookup find the variable when it has internal linkage too.
  const GlobalVariable *GV = M.getGlobalVariable("__vorx_gChipID", true);
  if (!GV || !GV->hasInitializer())
    return 0;
  auto *C = dyn_cast<ConstantInt>(GV->getInitializer());
  // Only the low 32 bits of the initialiser are kept. An initialiser that is not a plain integer
  // counts as no identifier.
  return C ? uint32_t(C->getZExtValue()) : 0;
}

} // namespace

GPUInstructionRewriter::GPUInstructionRewriter(Instruction &I)
    : I(I), B(&I), Triple(getTargetTriple(I.getContext())) {
  B.SetCurrentDebugLocation(I.getDebugLoc());
}

// Gates the byte, mask and shift fusions in run(). The chip identifier is read only after the
// triple is known to name a GPU.
bool GPUInstructionRewriter::isGen5OrLater() const {
  return Triple.getArch() != VGPUTriple::UnknownArch && Triple.isGPUTarget() &&
         isMk3OrLater(Triple.getChipID());
}

void GPUInstructionRewriter::replace(Value *New) {
  if (auto *NI = dyn_cast<Instruction>(New))
    if (!NI->getDebugLoc())
      NI->setDebugLoc(I.getDebugLoc());
  I.replaceAllUsesWith(New);
  // The instruction goes even when it is a call that may have effects.
  SmallVector<WeakTrackingVH, 4> Ops(I.op_begin(), I.op_end());
  I.eraseFromParent();
  for (WeakTrackingVH &Op : Ops)
    if (Op)
      RecursivelyDeleteTriviallyDeadInstructions(Op);
}

CallInst *GPUInstructionRewriter::callIntrinsic(unsigned Id,
                                                ArrayRef<Type *> Tys,
                                                ArrayRef<Value *> Args) {
  // Tys holds the overload types, empty for an intrinsic without any. The shift intrinsics take
  // the result type first and the operand type second, so {i8, i32} asks for a fused shift on an
  // i32 that yields an i8 directly.
  SmallVector<VI::OverloadType, 2> Over(Tys.begin(), Tys.end());
  Function *F = VI::getDeclaration(*I.getModule(), Id, Over);
  return B.CreateCall(F, Args);
}

bool GPUInstructionRewriter::foldConstant() {
  // Arithmetic the chip rounds otherwise than LLVM's folder is folded by the
  // GPU's rules.
  Constant *C = nullptr;
  // For a one-operand instruction R stays null, and only the general folder below can apply.
  auto *L = dyn_cast<Constant>(I.getOperand(0));
  auto *R = I.getNumOperands() > 1 ? dyn_cast<Constant>(I.getOperand(1))
                                   : nullptr;
  if (isa<BinaryOperator>(I) &&
      isGPURoundedArithmetic(I.getOpcode(), I.getType()) &&
      roundsArithmeticTowardZero(I.getContext())) {
    // Without two constant operands the rule stops here and does not fall through to LLVM's
    // folder, whose rounding to nearest could differ from the chip's result in the last bit.
    if (!L || !R)
      return false;
    C = ConstantFoldArithmeticWithGPURules(I.getOpcode(), L, R);
  } else {
    C = ConstantFoldInstruction(&I, I.getModule()->getDataLayout());
  }
  // Only a plain integer or floating-point constant is accepted. A fold to undef, poison or a
  // constant expression leaves the instruction as it is.
  if (!C || !(isa<ConstantInt>(C) || isa<ConstantFP>(C)))
    return false;
  replace(C);
  return true;
}

//===-- Integer add -------------------------------------------------------===//

bool GPUInstructionRewriter::addConstantOnRight() {
  // Runs after foldConstant, so an add of two literals has normally been folded already and the
  // swap does not undo itself. The new add carries no nuw or nsw flag, which is always a valid
  // weakening.
  if (!isa<ConstantInt>(I.getOperand(0)))
    return false;
  replace(B.CreateAdd(I.getOperand(1), I.getOperand(0)));
  return true;
}

// Any other constant addend leaves the add to LLVM's part.
bool GPUInstructionRewriter::addZero() {
  // Looks at the right operand only, which is enough because addConstantOnRight has run before it.
  auto *C = dyn_cast<ConstantInt>(I.getOperand(1));
  if (!C || !C->isZero())
    return false;
  replace(I.getOperand(0));
  return true;
}

// a * b + c becomes imad(a, b, c). Addition commutes, so either operand may be the product, and 1
// - K picks the other one as the addend.
bool GPUInstructionRewriter::addMultiplyFusion() {
  for (unsigned K = 0; K < 2; ++K) {
    Value *M = I.getOperand(K), *A, *Bv;
    // A product with another real user would still have to be computed after the fusion, so it is
    // left alone.
    if (matchMul(M, A, Bv) && hasOneUseIgnoringCombines(M)) {
      replace(callIntrinsic(VI::vgpu_imad, {I.getType()},
                            {A, Bv, I.getOperand(1 - K)}));
      return true;
    }
  }
  return false;
}

// A shift left is a multiplication by a power of two: (x << 3) + y becomes imad(x, 8, y).
bool GPUInstructionRewriter::addShiftFusion() {
  for (unsigned K = 0; K < 2; ++K) {
    auto *Op = dyn_cast<Operator>(I.getOperand(K));
    if (!Op || Op->getOpcode() != Instruction::Shl)
      continue;
    auto *S = dyn_cast<ConstantInt>(Op->getOperand(1));
    // An amount of the full width or more is poison in IR, and getOneBitSet needs a bit index
    // inside the type. For i16 the largest accepted amount is 15, giving the factor 0x8000, which
    // is still right modulo 65536.
    if (!S || S->getValue().uge(I.getType()->getScalarSizeInBits()) ||
        !hasOneUseIgnoringCombines(Op))
      continue;
    Constant *Pow = ConstantInt::get(
        I.getType(), APInt::getOneBitSet(I.getType()->getScalarSizeInBits(),
                                         S->getZExtValue()));
    replace(callIntrinsic(VI::vgpu_imad, {I.getType()},
                          {Op->getOperand(0), Pow, I.getOperand(1 - K)}));
    return true;
  }
  return false;
}

// P, the first operand when it is an intrinsic call, else the second, is a
// call of one of Ids whose third argument T is a multiplication of MulOpcode;
// P, T and the other operand X are each used once. Gives P and sets X.
CallInst *GPUInstructionRewriter::matchAccumulator(ArrayRef<unsigned> Ids,
                                                   unsigned MulOpcode,
                                                   Value *&X) {
  // Only one operand is examined as P. If the first is a call of some other intrinsic, the rule
  // fails even when the second would have matched.
  unsigned PK = calleeID(I.getOperand(0)) ? 0 : 1;
  Value *P = I.getOperand(PK);
  X = I.getOperand(1 - PK);
  if (!is_contained(Ids, calleeID(P)))
    return nullptr;
  auto *PC = cast<CallInst>(P);
  // The third argument is read next, so a shorter call is refused first.
  if (PC->arg_size() < 3)
    return nullptr;
  auto *T = dyn_cast<Operator>(PC->getArgOperand(2));
  // If P or T had another user, the old call or product would survive next to the new ones and the
  // rewrite would add work.
  if (!T || T->getOpcode() != MulOpcode || !hasOneUseIgnoringCombines(P) ||
      !hasOneUseIgnoringCombines(X) || !hasOneUseIgnoringCombines(T))
    return nullptr;
  return PC;
}

// imad(a, b, c * d) + x becomes imad(a, b, c * d + x). The new inner add has the shape
// addMultiplyFusion looks for, so running the rewriter on it can fuse c * d + x as well. Integer
// addition wraps, so regrouping does not change the result.
bool GPUInstructionRewriter::addAccumulatorFusion() {
  Value *X;
  CallInst *P =
      matchAccumulator({VI::vgpu_imad, VI::vgpu_umad}, Instruction::Mul, X);
  if (!P)
    return false;
  Value *N = B.CreateAdd(P->getArgOperand(2), X);
  // The original intrinsic number is kept, so a signed call stays signed and an unsigned one stays
  // unsigned.
  replace(callIntrinsic(calleeID(P), {I.getType()},
                        {P->getArgOperand(0), P->getArgOperand(1), N}));
  return true;
}

// |a - b| + c becomes sad(a, b, c, 3). With a = 3, b = 10 and c = 5 both give 12. There is no use
// count test: an absolute value with other users simply stays for them.
bool GPUInstructionRewriter::addAbsDiff() {
  for (unsigned K = 0; K < 2; ++K) {
    Value *A, *Bv;
    if (matchAbsOf(I.getOperand(K), Instruction::Sub, A, Bv)) {
      replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                            {A, Bv, I.getOperand(1 - K), B.getInt32(3)}));
      return true;
    }
  }
  return false;
}

// (x << 1) + c is x + x + c, written as sad(x, x, c, 0). Mode 0 is the plain sum of the three
// operands, as mulByConstant also uses it.
bool GPUInstructionRewriter::addDoubling() {
  for (unsigned K = 0; K < 2; ++K) {
    Value *X;
    if (matchShlBy(I.getOperand(K), 1, X)) {
      replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                            {X, X, I.getOperand(1 - K), B.getInt32(0)}));
      return true;
    }
  }
  return false;
}

//===-- Integer sub -------------------------------------------------------===//

bool GPUInstructionRewriter::subZero() {
  // Any null constant counts, so a zero vector is handled as well; run() lets integer vectors
  // through for subtraction, unlike addition.
  auto *C = dyn_cast<Constant>(I.getOperand(1));
  if (!C || !C->isNullValue())
    return false;
  replace(I.getOperand(0));
  return true;
}

// c - |a + b| becomes sad(a, b, c, 5). Only the subtracted operand is tried, since subtraction
// does not commute.
bool GPUInstructionRewriter::subAbsSum() {
  Value *A, *Bv;
  if (!matchAbsOf(I.getOperand(1), Instruction::Add, A, Bv))
    return false;
  replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                        {A, Bv, I.getOperand(0), B.getInt32(5)}));
  return true;
}

// c - |a - b| becomes sad(a, b, c, 7). With a = 3, b = 10 and c = 20 both give 13.
bool GPUInstructionRewriter::subAbsDiff() {
  Value *A, *Bv;
  if (!matchAbsOf(I.getOperand(1), Instruction::Sub, A, Bv))
    return false;
  replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                        {A, Bv, I.getOperand(0), B.getInt32(7)}));
  return true;
}

// 2y - z is y - z + y, so y is passed both as the first operand and as the addend, with mode 2.
// With y = 6 and z = 5 the result is 7.
bool GPUInstructionRewriter::subDoublingFirst() {
  Value *Y;
  if (!matchShlBy(I.getOperand(0), 1, Y))
    return false;
  replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                        {Y, I.getOperand(1), Y, B.getInt32(2)}));
  return true;
}

// z - 2y is passed as sad(y, y, z, 4), which takes both y operands away from z. With y = 6 and z =
// 20 the result is 8.
bool GPUInstructionRewriter::subDoublingSecond() {
  Value *Y;
  if (!matchShlBy(I.getOperand(1), 1, Y))
    return false;
  replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                        {Y, Y, I.getOperand(0), B.getInt32(4)}));
  return true;
}

//===-- Integer mul -------------------------------------------------------===//

bool GPUInstructionRewriter::mulByConstant() {
  // The constant may stand on either side. If neither operand is a literal integer, the cast below
  // gives null and the rule fails.
  unsigned KI = isa<ConstantInt>(I.getOperand(0)) ? 0 : 1;
  auto *K = dyn_cast<ConstantInt>(I.getOperand(KI));
  if (!K)
    return false;
  Value *X = I.getOperand(1 - KI);
  // Zero must be handled before N is computed: it has no active bits, so subtracting one would
  // wrap around.
  if (K->isZero()) {
    replace(K);
    return true;
  }
  // N is the index of the highest set bit, for instance 3 for the constants 8 and 9. N is 0 only
  // for a factor of one, which this rule leaves alone.
  unsigned N = K->getValue().getActiveBits() - 1;
  if (N == 0)
    return false;
  // Tested before the shift forms, so that 3x becomes the single operation x + x + x instead of a
  // shift and an add.
  if (K->getValue() == 3) {
    replace(callIntrinsic(VI::vgpu_sad, {I.getType()},
                          {X, X, X, B.getInt32(0)}));
    return true;
  }
  // The constant is sign-extended to 32 bits while Pow is a clean power of two. An i16 factor of
  // 0x8000 therefore reads as 0xFFFF8000, differs from Pow and stays a multiplication.
  uint32_t V = uint32_t(K->getSExtValue());
  uint32_t Pow = uint32_t(1) << (N & 31);
  // A factor of 8 has N = 3 and Pow = 8, so the product becomes x << 3.
  if (V == Pow) {
    replace(B.CreateShl(X, ConstantInt::get(I.getType(), N)));
    return true;
  }
  // For i32 only, one more than a power of two becomes a shift and an add: 9 has Pow = 8 and gives
  // (x << 3) + x. An i16 product by 9 is kept.
  if (I.getType()->isIntegerTy(32) && V == Pow + 1) {
    replace(B.CreateAdd(B.CreateShl(X, ConstantInt::get(I.getType(), N)), X));
    return true;
  }
  return false;
}

//===-- Floating point ----------------------------------------------------===//

bool GPUInstructionRewriter::faddConstantOnRight() {
  // Puts a constant on the right, where run() checks for a literal before it tries the fusions.
  // The new add is built with the flags of the builder, not with those of I.
  if (!isa<Constant>(I.getOperand(0)))
    return false;
  replace(B.CreateFAdd(I.getOperand(1), I.getOperand(0)));
  return true;
}

// a * b + c becomes mad(a, b, c), with the product on either side of the add.
bool GPUInstructionRewriter::faddMultiplyFusion() {
  for (unsigned K = 0; K < 2; ++K) {
    Value *M = I.getOperand(K), *A, *Bv;
    if (!matchFMul(M, A, Bv))
      continue;
    // The use count matters only for an instruction; a constant expression leaves no separate
    // multiplication behind.
    if (isa<Instruction>(M) && !hasOneUseIgnoringCombines(M))
      continue;
    replace(callIntrinsic(VI::vgpu_mad, {I.getType()},
                          {A, Bv, I.getOperand(1 - K)}));
    return true;
  }
  return false;
}

bool GPUInstructionRewriter::faddAccumulatorFusion() {
  // mad(a, b, c * d) + x becomes mad(a, b, c * d + x), which adds the terms in another order.
  // Floating-point rounding depends on that order, so the add must carry the reassoc flag.
  if (!I.hasAllowReassoc())
    return false;
  Value *X;
  CallInst *P = matchAccumulator({VI::vgpu_mad}, Instruction::FMul, X);
  if (!P)
    return false;
  Value *N = B.CreateFAdd(P->getArgOperand(2), X);
  // The new inner add inherits the flags of I, so it may be regrouped again in its turn. The
  // builder may also have returned a folded constant, which has no flags to set.
  if (auto *NI = dyn_cast<Instruction>(N))
    NI->copyFastMathFlags(&I);
  replace(callIntrinsic(VI::vgpu_mad, {I.getType()},
                        {P->getArgOperand(0), P->getArgOperand(1), N}));
  return true;
}

// Turns the subtraction into a mad with one negated input, where absneg with mode 1 is the
// negation. A literal on either side leaves the instruction unchanged.
bool GPUInstructionRewriter::fsubMultiplyFusion() {
  if (isa<ConstantFP>(I.getOperand(0)) || isa<ConstantFP>(I.getOperand(1)))
    return false;
  Value *M0 = I.getOperand(0), *M1 = I.getOperand(1), *A, *Bv;
  // a * b - c becomes mad(a, b, -c). When both operands are products this form is tried first, and
  // the second product becomes the negated addend.
  if (matchFMul(M0, A, Bv) &&
      (!isa<Instruction>(M0) || hasOneUseIgnoringCombines(M0))) {
    Value *Neg = callIntrinsic(VI::vgpu_absneg, {I.getType()},
                               {M1, B.getInt32(1)});
    replace(callIntrinsic(VI::vgpu_mad, {I.getType()}, {A, Bv, Neg}));
    return true;
  }
  // c - a * b becomes mad(-a, b, c): one factor is negated and the addend stays as it was. With a
  // = 2, b = 3 and c = 10 both give 4.
  if (matchFMul(M1, A, Bv) &&
      (!isa<Instruction>(M1) || hasOneUseIgnoringCombines(M1))) {
    Value *Neg = callIntrinsic(VI::vgpu_absneg, {I.getType()},
                               {A, B.getInt32(1)});
    replace(callIntrinsic(VI::vgpu_mad, {I.getType()}, {Neg, Bv, M0}));
    return true;
  }
  return false;
}

// x * 1.0 becomes x only if x is itself the result of an add, subtract or multiply instruction.
// For other values, such as a load, the multiplication is not a pure copy: it quiets a signalling
// NaN, for example. The 1.0 must be the right operand.
bool GPUInstructionRewriter::fmulByOne() {
  auto *Op = dyn_cast<Instruction>(I.getOperand(0));
  if (!Op || !isConstantFloat(I.getOperand(1), 1.0))
    return false;
  unsigned Opc = Op->getOpcode();
  if (Opc != Instruction::FAdd && Opc != Instruction::FSub &&
      Opc != Instruction::FMul)
    return false;
  replace(Op);
  return true;
}

//===-- Shifts ------------------------------------------------------------===//

bool GPUInstructionRewriter::shiftByZero() {
  // Also covers vectors shifted by an all-zero vector.
  auto *C = dyn_cast<Constant>(I.getOperand(1));
  if (!C || !C->isNullValue())
    return false;
  replace(I.getOperand(0));
  return true;
}

bool rewriteMaskedShiftAmount(Instruction &I) {
  if (I.getOpcode() != Instruction::Shl && I.getOpcode() != Instruction::LShr)
    return false;
  unsigned Bits = I.getType()->getScalarSizeInBits();
  if (Bits <= 8)
    return false;
  Value *Y;
  const APInt *K;
  // The mask must be exactly the width minus one: 31 for i32, 63 for i64. A smaller mask such as
  // 15 on an i32 really limits the amount and has to stay. The constant is expected on the right
  // of the AND.
  if (!match(I.getOperand(1), m_And(m_Value(Y), m_APInt(K))) ||
      *K != Bits - 1)
    return false;
  IRBuilder<> B(&I);
  Value *New = B.CreateBinOp(Instruction::BinaryOps(I.getOpcode()),
                             I.getOperand(0), Y);
  if (auto *NI = dyn_cast<Instruction>(New)) {
    NI->setDebugLoc(I.getDebugLoc());
    NI->takeName(&I);
  }
  I.replaceAllUsesWith(New);
  RecursivelyDeleteTriviallyDeadInstructions(&I);
  return true;
}

//===-- Masks and byte packing --------------------------------------------===//

bool GPUInstructionRewriter::andZero() {
  // Either side may be the zero. This rule needs no fused operation, so run() tries it for all
  // types and before the chip test.
  if (!isNullConstant(I.getOperand(0)) && !isNullConstant(I.getOperand(1)))
    return false;
  replace(Constant::getNullValue(I.getType()));
  return true;
}

// (V shifted by S) AND K, either way round.
bool GPUInstructionRewriter::andShiftFusion(unsigned ShiftOpcode,
                                            unsigned Id) {
  // (v >> 8) & 255 becomes shrm(8, v, 255). The intrinsic takes the shift amount first, then the
  // value, then the mask.
  for (unsigned K = 0; K < 2; ++K) {
    Value *V, *S, *M = I.getOperand(1 - K);
    // A mask that is not a constant passes maskFits as well, so only constants of 4096 and above
    // are turned down.
    if (!matchOp(I.getOperand(K), ShiftOpcode, V, S) || !maskFits(M) ||
        isIget(V) || isIget(S) || isIget(M))
      continue;
    replace(callIntrinsic(Id, {I.getType(), I.getType()}, {S, V, M}));
    return true;
  }
  return false;
}

// A truncated i32 under a small mask becomes shrm(0, v, m), a shift by nothing that masks and
// narrows in one step. The mask is emitted as an i32 to match v, not the narrow result.
bool GPUInstructionRewriter::andOfTruncation() {
  for (unsigned K = 0; K < 2; ++K) {
    Value *V;
    const APInt *M;
    if (!matchCast(I.getOperand(K), Instruction::Trunc, V) ||
        !V->getType()->isIntegerTy(32) || isIget(V) ||
        !match(I.getOperand(1 - K), m_APInt(M)) || !M->ult(4096))
      continue;
    replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), V->getType()},
                          {B.getInt32(0), V, B.getInt32(M->getZExtValue())}));
    return true;
  }
  return false;
}

// shrg(A, X, 0) AND K: the mask joins the shift. K is given X's type, the
// type of the intrinsic's other operands.
bool GPUInstructionRewriter::andOfShiftOr() {
  const APInt *M, *Amount;
  // The constant is looked for only on the right side of the AND.
  if (!match(I.getOperand(1), m_APInt(M)) || !M->ult(4096))
    return false;
  CallInst *P = matchPlainShiftRight(I.getOperand(0), Amount);
  if (!P)
    return false;
  Value *X = P->getArgOperand(1);
  // truncShiftToHalf can produce such a shrg with an i16 result over an i32 operand, so the two
  // rules chain: trunc(v >> 8) & 15 ends as shrm(8, v, 15).
  replace(callIntrinsic(
      VI::vgpu_shrm, {I.getType(), X->getType()},
      {P->getArgOperand(0), X, ConstantInt::get(X->getType(),
                                                M->getZExtValue())}));
  return true;
}

// The value opposite the zero replaces the OR; like andZero this needs no chip test.
bool GPUInstructionRewriter::orZero() {
  for (unsigned K = 0; K < 2; ++K)
    if (isNullConstant(I.getOperand(K))) {
      replace(I.getOperand(1 - K));
      return true;
    }
  return false;
}

// (V shifted by S) OR K, either way round. Two zero-extended halves packed
// by a small constant shift are combined in their own type.
bool GPUInstructionRewriter::orShiftFusion(unsigned ShiftOpcode,
                                           unsigned Id) {
  for (unsigned K = 0; K < 2; ++K) {
    Value *V, *S, *O = I.getOperand(1 - K);
    if (!matchOp(I.getOperand(K), ShiftOpcode, V, S) || !maskFits(O) ||
        isIget(V) || isIget(S) || isIget(O))
      continue;
    Value *Z, *W;
    const APInt *Amount;
    // Example: (zext i16 z << 8) | zext i16 w gets the overload {i32, i16} and takes z and w
    // directly, so the two extensions are no longer needed by it. Halves of different types, i8
    // sources and amounts of 16 or more use the general form below.
    if (ShiftOpcode == Instruction::Shl &&
        matchCast(V, Instruction::ZExt, Z) &&
        matchCast(O, Instruction::ZExt, W) && match(S, m_APInt(Amount)) &&
        Amount->ult(16) && Z->getType()->getScalarSizeInBits() > 8 &&
        Z->getType() == W->getType()) {
      replace(callIntrinsic(
          Id, {I.getType(), Z->getType()},
          {ConstantInt::get(Z->getType(), Amount->getZExtValue()), Z, W}));
      return true;
    }
    replace(callIntrinsic(Id, {I.getType(), I.getType()}, {S, V, O}));
    return true;
  }
  return false;
}

// A narrowing to Bits of an i32 shifted by S: the shift fused with Other as
// its third operand, by the first of the two forms that matches.
bool GPUInstructionRewriter::truncShift(
    unsigned Bits, ArrayRef<std::pair<unsigned, unsigned>> Forms,
    uint64_t Other) {
  if (!I.getType()->isIntegerTy(Bits))
    return false;
  // The forms are tried in the order of the caller's list. Other is what fills the mask or OR
  // operand: a mask that covers the whole result, or 0 for an OR that changes nothing.
  for (auto [Opcode, Id] : Forms) {
    Value *V, *S;
    if (!matchOp(I.getOperand(0), Opcode, V, S) ||
        !V->getType()->isIntegerTy(32) || isIget(V) || isIget(S))
      continue;
    replace(callIntrinsic(Id, {I.getType(), V->getType()},
                          {S, V, B.getInt32(Other)}));
    return true;
  }
  return false;
}

// trunc(v >> 8) to i8 becomes shrm(8, v, 255). The mask 255 keeps all eight bits of the result.
bool GPUInstructionRewriter::truncShiftToByte() {
  return truncShift(8,
                    {{Instruction::Shl, VI::vgpu_shlm},
                     {Instruction::LShr, VI::vgpu_shrm}},
                    255);
}

// Accepts any i32 source, also one that is a shift. run() must therefore try truncShiftToByte
// first, or the shift would stay a separate instruction under a shrm by 0.
bool GPUInstructionRewriter::truncToByte() {
  Value *V = I.getOperand(0);
  if (!I.getType()->isIntegerTy(8) || !V->getType()->isIntegerTy(32) ||
      isIget(V))
    return false;
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), V->getType()},
                        {B.getInt32(0), V, B.getInt32(255)}));
  return true;
}

// Uses the OR forms with 0 as the third operand: trunc(v >> 16) to i16 becomes shrg(16, v, 0).
// This is the shape matchPlainShiftRight recognises later.
bool GPUInstructionRewriter::truncShiftToHalf() {
  return truncShift(16,
                    {{Instruction::LShr, VI::vgpu_shrg},
                     {Instruction::Shl, VI::vgpu_shlg}},
                    0);
}

// trunc(v & k) becomes shrm(0, v, k) and trunc(v | k) becomes shrg(0, v, k), both shifting by
// nothing. The mask or OR value is expected as the second operand.
bool GPUInstructionRewriter::truncMaskToHalf() {
  if (!I.getType()->isIntegerTy(16))
    return false;
  const std::pair<unsigned, unsigned> Forms[] = {
      {Instruction::And, VI::vgpu_shrm}, {Instruction::Or, VI::vgpu_shrg}};
  for (auto [Opcode, Id] : Forms) {
    Value *V, *K;
    if (!matchOp(I.getOperand(0), Opcode, V, K) ||
        !V->getType()->isIntegerTy(32) || !maskFits(K) || isIget(V))
      continue;
    replace(callIntrinsic(Id, {I.getType(), V->getType()},
                          {B.getInt32(0), V, K}));
    return true;
  }
  return false;
}

// A byte taken by a constant right shift from a narrower value: only an i8
// result whose bits all lie inside the narrower value equals the byte of the
// wider one.
bool GPUInstructionRewriter::truncShiftOfShiftOr() {
  Value *T, *NV;
  const APInt *N, *M;
  // With an i16 value, N = 8 passes since bits 8 to 15 exist in it. N = 9 fails: the narrow shift
  // brings in a zero at the top, while the wide value may have a set bit there. The uge test comes
  // first, so the sum with 8 is formed only for small amounts.
  if (!I.getType()->isIntegerTy(8) ||
      !matchOp(I.getOperand(0), Instruction::LShr, T, NV) ||
      !match(NV, m_APInt(N)) ||
      N->uge(T->getType()->getScalarSizeInBits()) ||
      N->getZExtValue() + 8 > T->getType()->getScalarSizeInBits())
    return false;
  if (CallInst *P = matchPlainShiftRight(T, M)) {
    Value *V = P->getArgOperand(1);
    if (V->getType()->isIntegerTy(32) && !isIget(V)) {
      // The two right shifts add up: shrg(16, v, 0) shifted by 8 more and cut to a byte becomes
      // shrm(24, v, 255).
      replace(callIntrinsic(
          VI::vgpu_shrm, {I.getType(), V->getType()},
          {B.getInt32(N->getZExtValue() + M->getZExtValue()), V,
           B.getInt32(255)}));
      return true;
    }
  }
  // The other source of a narrow value is a plain truncation of W. The byte is then taken from W
  // itself, with the amount and mask written in the type of W.
  Value *W;
  if (!matchCast(T, Instruction::Trunc, W))
    return false;
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), W->getType()},
                        {ConstantInt::get(W->getType(), N->getZExtValue()), W,
                         ConstantInt::get(W->getType(), 255)}));
  return true;
}

// A byte cut from shrg(m, v, 0) only needs the low eight bits, so the call becomes shrm(m, v, 255)
// on the same i32.
bool GPUInstructionRewriter::truncShiftOrToByte() {
  const APInt *M;
  CallInst *P;
  if (!I.getType()->isIntegerTy(8) ||
      !(P = matchPlainShiftRight(I.getOperand(0), M)))
    return false;
  Value *V = P->getArgOperand(1);
  if (!V->getType()->isIntegerTy(32) || isIget(V))
    return false;
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), V->getType()},
                        {B.getInt32(M->getZExtValue()), V, B.getInt32(255)}));
  return true;
}

// Masking with 255 gives the low bits of an i8 result only.
bool GPUInstructionRewriter::truncOfTruncation() {
  // Two truncations in a row, i64 to i16 to i8 for example, read the byte straight from the widest
  // value.
  Value *W;
  if (!I.getType()->isIntegerTy(8) ||
      !matchCast(I.getOperand(0), Instruction::Trunc, W))
    return false;
  Type *WT = W->getType();
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), WT},
                        {ConstantInt::get(WT, 0), W,
                         ConstantInt::get(WT, 255)}));
  return true;
}

// Takes a byte out of an i16 and yields the i32 directly. The mask 255 already clears the upper 24
// bits, so neither the truncation nor the extension is needed for this result.
bool GPUInstructionRewriter::zextByteOfHalf() {
  Value *V, *W, *S;
  if (!I.getType()->isIntegerTy(32) ||
      !matchCast(I.getOperand(0), Instruction::Trunc, V) ||
      !I.getOperand(0)->getType()->isIntegerTy(8) ||
      !V->getType()->isIntegerTy(16))
    return false;
  // If the i16 is itself a right shift, its amount goes into the fused operation; otherwise the
  // amount is 0.
  if (matchOp(V, Instruction::LShr, W, S)) {
    replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), W->getType()},
                          {S, W, ConstantInt::get(W->getType(), 255)}));
    return true;
  }
  if (isIget(V))
    return false;
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), V->getType()},
                        {ConstantInt::get(V->getType(), 0), V,
                         ConstantInt::get(V->getType(), 255)}));
  return true;
}

// Moves a zero extension into the shlg that produces the value. Only a shlg whose result and
// second operand have the same type is taken.
bool GPUInstructionRewriter::zextShiftOr() {
  auto *P = dyn_cast<CallInst>(I.getOperand(0));
  if (!P || calleeID(P) != VI::vgpu_shlg || P->arg_size() != 3 ||
      P->getArgOperand(1)->getType() != P->getType())
    return false;
  Type *Ty = I.getType();
  Value *S = P->getArgOperand(0), *A = P->getArgOperand(1),
        *Bv = P->getArgOperand(2);
  // Accepts a shrm whose shift amount already has the extended type. Its arguments can then be
  // reused for a wider result without new casts.
  auto WideMask = [&](Value *V) {
    auto *C = dyn_cast<CallInst>(V);
    return C && calleeID(C) == VI::vgpu_shrm && C->arg_size() == 3 &&
                   C->getArgOperand(0)->getType() == Ty
               ? C
               : nullptr;
  };
  CallInst *MA = WideMask(A), *MB = WideMask(Bv);
  const APInt *Amount;
  // When both inputs are such masks, they are rebuilt with wide results and the whole shlg is done
  // in the wide type. The amount must be a constant because it is written again in that type.
  if (MA && MB && match(S, m_APInt(Amount))) {
    auto Widen = [&](CallInst *C) {
      return callIntrinsic(VI::vgpu_shrm, {Ty, Ty},
                           {C->getArgOperand(0), C->getArgOperand(1),
                            C->getArgOperand(2)});
    };
    Value *WA = Widen(MA), *WB = Widen(MB);
    replace(callIntrinsic(VI::vgpu_shlg, {Ty, Ty},
                          {ConstantInt::get(Ty, Amount->getZExtValue()), WA,
                           WB}));
    return true;
  }
  // Otherwise only the result type of the shlg widens, and its operands keep their own type.
  replace(callIntrinsic(VI::vgpu_shlg, {Ty, A->getType()}, {S, A, Bv}));
  return true;
}

bool GPUInstructionRewriter::zextByteMask() {
  auto *P = dyn_cast<CallInst>(I.getOperand(0));
  const APInt *M;
  // The mask must be exactly 255 on an i8 result. The value then lies between 0 and 255, so asking
  // the same shrm for a wider result gives the same number as the zero extension.
  if (!P || calleeID(P) != VI::vgpu_shrm || P->arg_size() != 3 ||
      !P->getType()->isIntegerTy(8) ||
      !match(P->getArgOperand(2), m_APInt(M)) || *M != 255)
    return false;
  Value *V = P->getArgOperand(1);
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), V->getType()},
                        {P->getArgOperand(0), V, P->getArgOperand(2)}));
  return true;
}

// The bytes of a create-map packed into one integer, lowest first.
bool GPUInstructionRewriter::bitcastCreateMap() {
  Type *Ty = I.getType();
  auto *P = dyn_cast<CallInst>(I.getOperand(0));
  unsigned Id = calleeID(I.getOperand(0));
  // Only maps of four or two elements are packed, and the checks below require one argument per
  // byte and a result of the same total width: <4 x i8> to i32 or <2 x i8> to i16.
  if (!(Ty->isIntegerTy(16) || Ty->isIntegerTy(32)) || !P ||
      (Id != VI::vgpu_icreate_map4 && Id != VI::vgpu_icreate_map2))
    return false;
  auto *VT = dyn_cast<FixedVectorType>(P->getType());
  if (!VT || !VT->getElementType()->isIntegerTy(8) ||
      VT->getNumElements() != P->arg_size() ||
      VT->getNumElements() * 8 != Ty->getIntegerBitWidth())
    return false;
  // Starts with byte 0 and ORs each later byte in at bit 8 * K. Bytes 0x11, 0x22, 0x33, 0x44 give
  // 0x44332211. Extending with zeros keeps a byte with its top bit set from spilling into the
  // bytes above.
  Value *R = B.CreateZExtOrTrunc(P->getArgOperand(0), Ty);
  for (unsigned K = 1, N = VT->getNumElements(); K < N; ++K)
    R = callIntrinsic(VI::vgpu_shlg, {Ty, Ty},
                      {ConstantInt::get(Ty, 8 * K),
                       B.CreateZExtOrTrunc(P->getArgOperand(K), Ty), R});
  replace(R);
  return true;
}

// Byte K of an integer seen as a vector of bytes.
bool GPUInstructionRewriter::extractByteOfBitCast() {
  auto &E = cast<ExtractElementInst>(I);
  auto *K = dyn_cast<ConstantInt>(E.getIndexOperand());
  Value *Vec = E.getVectorOperand(), *W;
  // The chip test sits in the rule itself, because run() tries it beside extractCreateMap, which
  // has no such condition. An index past the last byte is not rewritten.
  if (!K || isa<CallInst>(Vec) || !I.getType()->isIntegerTy(8) ||
      !isGen5OrLater() || !matchCast(Vec, Instruction::BitCast, W) ||
      !(W->getType()->isIntegerTy(16) || W->getType()->isIntegerTy(32)) ||
      K->getValue().uge(W->getType()->getIntegerBitWidth() / 8))
    return false;
  Type *WT = W->getType();
  // Byte K starts at bit 8 * K, so index 2 of an i32 becomes shrm(16, w, 255).
  replace(callIntrinsic(VI::vgpu_shrm, {I.getType(), WT},
                        {ConstantInt::get(WT, K->getZExtValue() << 3), W,
                         ConstantInt::get(WT, 255)}));
  return true;
}

//===-- Compares and selects ----------------------------------------------===//

// A compare's predicate as the i32 operand of the compare intrinsics.
static Constant *predicateOf(IRBuilder<> &B, const CmpInst &C) {
  // The number is LLVM's own enumerator value: FCMP_OGE is passed as 3 and ICMP_EQ as 32.
  return B.getInt32(unsigned(C.getPredicate()));
}

Value *GPUInstructionRewriter::bitCastTo(Value *V, Type *Ty) {
  // A bitcast needs equal sizes on both sides; callers compare the widths before they get here.
  return V->getType() == Ty ? V : B.CreateBitCast(V, Ty);
}

// Matches a choice between t and -t on the sign of x, where the false arm must be absneg(t, 1) of
// the very value in the true arm.
bool GPUInstructionRewriter::selectSignOfNegation() {
  auto &S = cast<SelectInst>(I);
  Value *T = S.getTrueValue(), *F = S.getFalseValue();
  auto *Q = dyn_cast<FCmpInst>(S.getCondition());
  if (calleeID(F) != VI::vgpu_absneg || !Q)
    return false;
  auto *Neg = cast<CallInst>(F);
  const APInt *Mode;
  if (Neg->arg_size() != 2 || Neg->getArgOperand(0) != T ||
      !match(Neg->getArgOperand(1), m_APInt(Mode)) || *Mode != 1)
    return false;
  Value *X = Q->getOperand(0);
  auto *Zero = dyn_cast<Constant>(Q->getOperand(1));
  // -0.0 is not a null value, so only a comparison with +0.0 is accepted. x must have the type of
  // the select because selge takes all three operands in one type.
  if (!Zero || !Zero->isNullValue() || X->getType() != S.getType())
    return false;
  // x >= 0 ? t : -t maps directly, as selge gives its second operand when the first is at least
  // zero.
  if (Q->getPredicate() == CmpInst::FCMP_OGE) {
    replace(callIntrinsic(VI::vgpu_selge, {S.getType()}, {X, T, F}));
    return true;
  }
  // x > 0 is turned around by negating x and swapping the arms. For x = 2 the test -2 >= 0 fails
  // and t is chosen; for x = 0 it holds and -t is chosen, as in the original.
  if (Q->getPredicate() == CmpInst::FCMP_OGT) {
    Value *NegX =
        callIntrinsic(VI::vgpu_absneg, {S.getType()}, {X, B.getInt32(1)});
    replace(callIntrinsic(VI::vgpu_selge, {S.getType()}, {NegX, F, T}));
    return true;
  }
  return false;
}

// A test against zero needs no compare at all: iselx looks at x itself. Mode 0 picks the first
// value when x is nonzero, mode 1 when x is at least zero.
bool GPUInstructionRewriter::selectIntegerTestAgainstZero() {
  auto &S = cast<SelectInst>(I);
  auto *Q = dyn_cast<ICmpInst>(S.getCondition());
  if (!Q)
    return false;
  Value *X = Q->getOperand(0);
  auto *Zero = dyn_cast<Constant>(Q->getOperand(1));
  // The tested value must be as wide as the selected one, since the arms are cast to the type of
  // x. An i32 test can thus choose between floats, but not between i64 values.
  if (!Zero || !Zero->isNullValue() ||
      X->getType()->getScalarSizeInBits() !=
          S.getType()->getPrimitiveSizeInBits())
    return false;
  Value *T = S.getTrueValue(), *F = S.getFalseValue();
  Value *First, *Second;
  unsigned Mode;
  switch (Q->getPredicate()) {
  // EQ and SLT are the opposites of the two modes, so their arms are swapped: x == 0 ? t : f
  // becomes iselx(x, f, t, 0). Other predicates fall to selectIntegerCompare.
  case CmpInst::ICMP_EQ:
    First = F, Second = T, Mode = 0;
    break;
  case CmpInst::ICMP_NE:
    First = T, Second = F, Mode = 0;
    break;
  case CmpInst::ICMP_SGE:
    First = T, Second = F, Mode = 1;
    break;
  case CmpInst::ICMP_SLT:
    First = F, Second = T, Mode = 1;
    break;
  default:
    return false;
  }
  Type *XT = X->getType();
  // The choice is made in the integer type of x and the result is cast back, so floating-point
  // arms only pass through as bits.
  Value *R = callIntrinsic(VI::vgpu_iselx, {XT},
                           {X, bitCastTo(First, XT), bitCastTo(Second, XT),
                            B.getInt32(Mode)});
  replace(bitCastTo(R, S.getType()));
  return true;
}

// Finishes both compare rules. M is a compare mask, all ones for true and zero for false, so mode
// 0 picks the true arm when the mask is nonzero.
Value *GPUInstructionRewriter::selectOnMask(Value *M) {
  auto &S = cast<SelectInst>(I);
  Value *T = S.getTrueValue(), *F = S.getFalseValue();
  unsigned Id = S.getType()->getScalarType()->isFloatingPointTy()
                    ? VI::vgpu_fselx
                    : VI::vgpu_iselx;
  return callIntrinsic(Id, {T->getType()},
                       {bitCastTo(M, T->getType()), T, F, B.getInt32(0)});
}

bool GPUInstructionRewriter::selectIntegerCompare() {
  auto &S = cast<SelectInst>(I);
  auto *Q = dyn_cast<ICmpInst>(S.getCondition());
  // A compare with other users is left in place, as it would be needed next to the new mask
  // anyway.
  if (!Q || !hasOneUseIgnoringCombines(Q))
    return false;
  unsigned N = S.getType()->getPrimitiveSizeInBits();
  // The mask is made in the width of the select, so the compared values must have that same width.
  if (Q->getOperand(1)->getType()->getScalarSizeInBits() != N)
    return false;
  Type *IntN = B.getIntNTy(N);
  // The last operand 0 asks for an all-ones mask when the compare holds; extIntegerCompare uses
  // the same value for sign extension.
  Value *M = callIntrinsic(VI::vgpu_icmpx, {IntN, IntN},
                           {Q->getOperand(0), Q->getOperand(1),
                            predicateOf(B, *Q), B.getInt32(0)});
  replace(selectOnMask(M));
  return true;
}

// The floating-point counterpart of selectIntegerCompare. It does not look at the use count, so a
// shared compare stays for its other users.
bool GPUInstructionRewriter::selectFloatCompare() {
  auto &S = cast<SelectInst>(I);
  auto *Q = dyn_cast<FCmpInst>(S.getCondition());
  if (!Q)
    return false;
  unsigned N = S.getType()->getPrimitiveSizeInBits();
  Value *A = Q->getOperand(0);
  if (Q->getOperand(1)->getType()->getScalarSizeInBits() != N)
    return false;
  Value *M = callIntrinsic(VI::vgpu_fcmpx,
                           {N == 32 ? B.getInt32Ty() : B.getInt16Ty(),
                            A->getType()},
                           {A, Q->getOperand(1), predicateOf(B, *Q),
                            B.getInt32(0)});
  replace(selectOnMask(M));
  return true;
}

bool GPUInstructionRewriter::zextConstant() {
  const APInt *K;
  if (!match(I.getOperand(0), m_APInt(K)))
    return false;
  // The constant is widened with zeros: an i8 255 becomes an i32 255, not -1. A splat vector is
  // rebuilt in the wider vector type.
  replace(ConstantInt::get(I.getType(),
                           K->zext(I.getType()->getScalarSizeInBits())));
  return true;
}

bool GPUInstructionRewriter::extIntegerCompare(bool Signed) {
  auto *Q = dyn_cast<ICmpInst>(I.getOperand(0));
  if (!Q)
    return false;
  Value *A = Q->getOperand(0), *Bv = Q->getOperand(1);
  // The mask is produced in the type of the operands and then resized as an integer, which a
  // pointer type would not allow.
  if (A->getType()->isPtrOrPtrVectorTy() || Bv->getType()->isPtrOrPtrVectorTy())
    return false;
  // Sign extension of a true i1 is -1 and zero extension is 1, so the last operand selects between
  // these two results.
  Value *M = callIntrinsic(VI::vgpu_icmpx, {A->getType(), Bv->getType()},
                           {A, Bv, predicateOf(B, *Q),
                            B.getInt32(Signed ? 0 : 1)});
  unsigned From = A->getType()->getPrimitiveSizeInBits();
  unsigned To = I.getType()->getPrimitiveSizeInBits();
  if (From < To)
    M = Signed ? B.CreateSExt(M, I.getType()) : B.CreateZExt(M, I.getType());
  else if (From > To)
    M = B.CreateTrunc(M, I.getType());
  replace(M);
  return true;
}

bool GPUInstructionRewriter::zextFloatCompare() {
  auto *Q = dyn_cast<FCmpInst>(I.getOperand(0));
  // Unlike the integer rule there is no resizing, so the compared values must be exactly as wide
  // as the result.
  if (!Q || Q->getOperand(0)->getType()->getPrimitiveSizeInBits() !=
                I.getType()->getPrimitiveSizeInBits())
    return false;
  Value *A = Q->getOperand(0);
  // The last operand 1 asks for 1 rather than all ones when the compare holds.
  replace(callIntrinsic(VI::vgpu_fcmpx, {I.getType(), A->getType()},
                        {A, Q->getOperand(1), predicateOf(B, *Q),
                         B.getInt32(1)}));
  return true;
}

bool GPUInstructionRewriter::sextFloatCompare() {
  auto *Q = dyn_cast<FCmpInst>(I.getOperand(0));
  if (!Q || Q->getOperand(0)->getType()->getScalarSizeInBits() !=
                I.getType()->getPrimitiveSizeInBits())
    return false;
  Value *A = Q->getOperand(0);
  Value *M = callIntrinsic(VI::vgpu_fcmpx, {I.getType(), A->getType()},
                           {A, Q->getOperand(1), predicateOf(B, *Q),
                            B.getInt32(0)});
  I.replaceAllUsesWith(M);
  // The compare's other uses, apart from combines, were only this one.
  if (hasOneUseIgnoringCombines(Q))
    Q->replaceAllUsesWith(Constant::getNullValue(Q->getType()));
  I.eraseFromParent();
  RecursivelyDeleteTriviallyDeadInstructions(Q);
  return true;
}

//===-- Calls, compares, extraction ---------------------------------------===//

bool GPUInstructionRewriter::callFiberId() {
  if (calleeID(&I) != VI::vgpu_get_fiber_id)
    return false;
  // Clearing the low byte lets chips that differ only there compare as the same model.
  uint32_t M = moduleChipID(*I.getModule()) & ~uint32_t(0xFF);
  bool Known = Triple.getArch() != VGPUTriple::UnknownArch;
  // Chips of a generation above 6 keep the call, unless the module's own chip identifier names the
  // one model excepted here.
  if (Known && Triple.isGPUTarget() && M != makeChipID(ChipModel::Mk5a, 0) &&
      getChipGeneration(Triple.getChipID()) > 6)
    return false;
  if (M == makeChipID(ChipModel::Mk4n, 0))
    return false;
  Value *L;
  if (Known && Triple.isGPUTarget() && Triple.getChipID() >= 0x06000000) {
    L = callIntrinsic(VI::opencl_get_local_linear_id, {}, {});
  } else {
    auto Id = [&](unsigned D) {
      return callIntrinsic(VI::opencl_get_local_id, {}, {B.getInt32(D)});
    };
    auto Size = [&](unsigned D) {
      return callIntrinsic(VI::opencl_get_local_size, {}, {B.getInt32(D)});
    };
    // Builds (id2 * size1 + id1) * size0 + id0, the linear index in the group. With size0 = 4,
    // size1 = 2 and ids (3, 1, 2) the inner step gives 5 and the outer one 23.
    Value *Id2 = Id(2), *Size1 = Size(1), *Id1 = Id(1);
    Value *Inner =
        callIntrinsic(VI::vgpu_umad24, {Id2->getType()}, {Id2, Size1, Id1});
    Value *Size0 = Size(0), *Id0 = Id(0);
    L = callIntrinsic(VI::vgpu_umad24, {Id2->getType()}, {Inner, Size0, Id0});
  }
  Value *W = callIntrinsic(VI::vgpu_globalatomic_opt_WaveSizeMinusOne, {}, {});
  auto *WC = dyn_cast<ConstantInt>(W);
  // Masking with the wave size minus one keeps the position within the wave: index 37 with a mask
  // of 31 gives 5.
  replace(WC && WC->isAllOnesValue() ? L : B.CreateAnd(L, W));
  return true;
}

bool GPUInstructionRewriter::callSwapConstant() {
  unsigned Id = calleeID(&I);
  // These three give the same result with their operands exchanged, which is what makes the swap
  // valid.
  if (Id != VI::vgpu_max && Id != VI::vgpu_min && Id != VI::vgpu_umull16)
    return false;
  auto &CI = cast<CallInst>(I);
  // With constants on both sides nothing is swapped; otherwise each run would exchange them again.
  if (CI.arg_size() != 2 || !isa<Constant>(CI.getArgOperand(0)) ||
      isa<Constant>(CI.getArgOperand(1)))
    return false;
  replace(callIntrinsic(Id, {I.getType()},
                        {CI.getArgOperand(1), CI.getArgOperand(0)}));
  return true;
}

bool GPUInstructionRewriter::icmpSameOperands() {
  auto &C = cast<ICmpInst>(I);
  // An i1 result means a scalar compare; vector compares are not handled.
  if (!C.getType()->isIntegerTy(1) || C.getOperand(0) != C.getOperand(1))
    return false;
  switch (C.getPredicate()) {
  // Predicates that include equality hold for x against x. The rest, NE and the strict orders, are
  // false.
  case CmpInst::ICMP_EQ:
  case CmpInst::ICMP_UGE:
  case CmpInst::ICMP_ULE:
  case CmpInst::ICMP_SGE:
  case CmpInst::ICMP_SLE:
    replace(B.getTrue());
    return true;
  default:
    replace(B.getFalse());
    return true;
  }
}

bool GPUInstructionRewriter::extractCreateMap() {
  auto &E = cast<ExtractElementInst>(I);
  auto *K = dyn_cast<ConstantInt>(E.getIndexOperand());
  // The operand is known to be a create-map call before the cast below relies on it.
  if (!K || !isCreateMapIntrinsic(calleeID(E.getVectorOperand())))
    return false;
  auto *Map = cast<CallInst>(E.getVectorOperand());
  if (K->getZExtValue() >= Map->arg_size())
    return false;
  // Element K was passed in as argument K, so it replaces the extraction directly. An index beyond
  // the arguments was refused above.
  replace(Map->getArgOperand(K->getZExtValue()));
  return true;
}

//===-- Wide vector stores ------------------------------------------------===//

// A store of 8 or 16 elements of 32 bits or more through an address with a
// variable index becomes four-element stores at explicit integer addresses.
// A volatile store stays whole; each part keeps the original's alignment as
// far as its offset allows.
bool GPUInstructionRewriter::storeSplitWideVector() {
  auto &SI = cast<StoreInst>(I);
  Value *V = SI.getValueOperand();
  auto *VT = dyn_cast<FixedVectorType>(V->getType());
  auto *G = dyn_cast<GetElementPtrInst>(SI.getPointerOperand());
  // The value must come from an instruction, so constants and function arguments are stored whole.
  if (!VT || !isa<Instruction>(V) || !G || SI.isVolatile() ||
      VT->getScalarSizeInBits() < 32)
    return false;
  unsigned N = VT->getNumElements();
  if (N != 16 && N != 8)
    return false;
  // At least one index must be computed by an instruction; an address made only of constants and
  // arguments is left as it is.
  if (llvm::none_of(G->indices(),
                    [](const Use &U) { return isa<Instruction>(U.get()); }))
    return false;
  // The walk gives up inside a struct: look before building anything.
  Type *Cur = G->getSourceElementType();
  // Operand 0 is the pointer and operand 1 steps over whole source elements, so the type is
  // entered only from operand 2 on.
  for (unsigned K = 2, E = G->getNumOperands(); K < E; ++K) {
    if (Cur->isStructTy())
      return false;
    Cur = Cur->isArrayTy() ? Cur->getArrayElementType()
                           : cast<VectorType>(Cur)->getElementType();
  }

  const DataLayout &DL = I.getModule()->getDataLayout();
  Type *P = DL.getIntPtrType(G->getType());
  // An inbounds address lets the scaled indices be marked as not wrapping.
  bool NUW = G->isInBounds();
  Value *Base = B.CreatePtrToInt(G->getPointerOperand(), P);
  // Constant offsets are added to Base and variable ones collected here, so the two kinds stay
  // apart until the final sum.
  Value *VarOff = Constant::getNullValue(P);
  Type *T = G->getSourceElementType();
  bool First = true;
  // Example: for [4 x <8 x i32>] with indices 0 and i, the first adds nothing, and the second has
  // an element size of 32 bytes and adds i << 5.
  for (Value *Idx : G->indices()) {
    if (!First)
      T = T->isArrayTy() ? T->getArrayElementType()
                         : cast<VectorType>(T)->getElementType();
    First = false;
    uint64_t Size = DL.getTypeAllocSize(T);
    if (auto *CI = dyn_cast<ConstantInt>(Idx)) {
      // A zero index adds no offset, but T has already moved to the next level above, which later
      // indices rely on.
      if (CI->isZero())
        continue;
      // The index is signed and is brought to pointer width before the multiplication, so an index
      // of -1 over 16-byte elements gives -16.
      APInt Off = CI->getValue().sextOrTrunc(P->getIntegerBitWidth()) *
                  APInt(P->getIntegerBitWidth(), Size);
      Base = B.CreateAdd(Base, ConstantInt::get(P, Off),
                         G->getName() + ".offset");
      continue;
    }
    Value *X = Idx;
    // Address indices are signed, so a narrower variable index is sign-extended.
    if (X->getType() != P)
      X = B.CreateIntCast(X, P, /*isSigned=*/true, Idx->getName() + ".c");
    if (Size != 1)
      X = isPowerOf2_64(Size)
              ? B.CreateShl(X, ConstantInt::get(P, Log2_64(Size)),
                            G->getName() + ".idx", NUW)
              : B.CreateMul(X, ConstantInt::get(P, Size),
                            G->getName() + ".idx", NUW);
    VarOff = B.CreateAdd(X, VarOff, G->getName() + ".offset");
  }
  Value *Addr = B.CreateAdd(Base, VarOff);

  Type *E = VT->getElementType();
  uint64_t ESize = DL.getTypeStoreSize(E);
  auto *Quad = FixedVectorType::get(E, 4);
  Type *QuadPtr = PointerType::get(I.getContext(), G->getAddressSpace());
  for (unsigned K = 0; K < N; K += 4) {
    // Part K starts K elements further on: with 4-byte elements the second store goes to Addr +
    // 16. Eight elements make two stores and sixteen make four.
    Value *A = K ? B.CreateAdd(Addr, ConstantInt::get(P, ESize * K)) : Addr;
    Value *S = UndefValue::get(Quad);
    for (unsigned J = 0; J < 4; ++J)
      S = B.CreateInsertElement(
          S, B.CreateExtractElement(V, B.getInt32(K + J)), B.getInt32(J));
    // The part at offset 0 keeps the full alignment. For an original alignment of 32, the part at
    // offset 16 gets 16. The address space of the original pointer is kept as well.
    B.CreateAlignedStore(S, B.CreateIntToPtr(A, QuadPtr),
                         commonAlignment(SI.getAlign(), ESize * K));
  }
  // A store has no users to redirect, so it is erased directly without replace().
  I.eraseFromParent();
  return true;
}

//===-- Dispatch ----------------------------------------------------------===//

bool GPUInstructionRewriter::run() {
  if (!Triple.isGPUTarget())
    return false;
  // On 64-bit targets constants are folded for every opcode before the rules; on others only the
  // cases that call foldConstant themselves do so.
  if (Triple.isArch64Bit() && foldConstant())
    return true;
  Type *Ty = I.getType();
  unsigned Scalar = Ty->getScalarSizeInBits();
  switch (I.getOpcode()) {
  case Instruction::Add:
    if (!Ty->isIntegerTy())
      return false;
    if (foldConstant() || addConstantOnRight())
      return true;
    // With a literal on the right only addition of zero is simplified; the fusions below never see
    // such an add.
    if (isa<ConstantInt>(I.getOperand(1)))
      return addZero();
    // The imad forms come first for 16 bits, so a single-use x << 1 becomes a multiplication by 2
    // there and reaches addDoubling only if they fail.
    if (Ty->getPrimitiveSizeInBits() == 16 &&
        (addMultiplyFusion() || addShiftFusion() || addAccumulatorFusion()))
      return true;
    return (Scalar == 16 || Scalar == 32) && (addAbsDiff() || addDoubling());
  case Instruction::Sub:
    if (!Ty->isIntOrIntVectorTy())
      return false;
    if (subZero())
      return true;
    if (isa<ConstantInt>(I.getOperand(0)) || (Scalar != 16 && Scalar != 32))
      return false;
    // The absolute value forms win over the doubling forms when both operands would match
    // something.
    return subAbsSum() || subAbsDiff() || subDoublingFirst() ||
           subDoublingSecond();
  case Instruction::Mul:
    return (Ty->isIntegerTy(32) || Ty->isIntegerTy(16)) && mulByConstant();
  case Instruction::FAdd:
    // The total size counts, so a vector of two halves is admitted along with a scalar half or
    // float.
    if (Ty->getPrimitiveSizeInBits() != 16 &&
        Ty->getPrimitiveSizeInBits() != 32)
      return false;
    if (faddConstantOnRight())
      return true;
    if (isa<ConstantFP>(I.getOperand(1)))
      return false;
    return faddMultiplyFusion() || faddAccumulatorFusion();
  case Instruction::FSub:
    return (Ty->getPrimitiveSizeInBits() == 16 ||
            Ty->getPrimitiveSizeInBits() == 32) &&
           fsubMultiplyFusion();
  case Instruction::FMul:
    return fmulByOne();
  case Instruction::Shl:
  case Instruction::LShr:
    return foldConstant() || shiftByZero();
  case Instruction::And:
    if (andZero())
      return true;
    // The zero rule above works on any chip; the fused forms need a scalar integer and a chip that
    // passes isGen5OrLater.
    return Ty->isIntegerTy() && isGen5OrLater() &&
           (andShiftFusion(Instruction::Shl, VI::vgpu_shlm) ||
            andShiftFusion(Instruction::LShr, VI::vgpu_shrm) ||
            andOfTruncation() || andOfShiftOr());
  case Instruction::Or:
    if (orZero())
      return true;
    return Ty->isIntegerTy() && isGen5OrLater() &&
           (orShiftFusion(Instruction::Shl, VI::vgpu_shlg) ||
            orShiftFusion(Instruction::LShr, VI::vgpu_shrg));
  case Instruction::Trunc:
    // The order goes from specific to general: forms that absorb a shift precede those that would
    // accept the shifted value as an opaque source.
    return Ty->isIntegerTy() && isGen5OrLater() &&
           (truncShiftToByte() || truncToByte() || truncShiftToHalf() ||
            truncMaskToHalf() || truncShiftOfShiftOr() ||
            truncShiftOrToByte() || truncOfTruncation());
  case Instruction::BitCast:
    return isGen5OrLater() && bitcastCreateMap();
  case Instruction::ICmp:
    return icmpSameOperands();
  case Instruction::Select:
    // The cheaper zero tests are tried before the general compares, which would also accept them
    // but need a separate mask.
    return selectSignOfNegation() || selectIntegerTestAgainstZero() ||
           selectIntegerCompare() || selectFloatCompare();
  case Instruction::ZExt:
    // These three apply on every GPU target; the byte rules after them depend on the chip.
    if (zextConstant() || extIntegerCompare(/*Signed=*/false) ||
        zextFloatCompare())
      return true;
    return Ty->isIntegerTy() && isGen5OrLater() &&
           (zextByteOfHalf() || zextShiftOr() || zextByteMask());
  case Instruction::SExt:
    return extIntegerCompare(/*Signed=*/true) || sextFloatCompare();
  case Instruction::Call: {
    if (foldConstant())
      return true;
    return callFiberId() || callSwapConstant();
  }
  case Instruction::ExtractElement:
    return extractByteOfBitCast() || extractCreateMap();
  case Instruction::Store:
    return storeSplitWideVector();
  default:
    return false;
  }
}

} // namespace vgpu
