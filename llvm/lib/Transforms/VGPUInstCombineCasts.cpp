//===- VGPUInstCombineCasts.cpp - Truncations and extensions --------------===//
//
// A truncated expression tree computed in the narrow type, for the trees
// LLVM's own rule refuses: signed division and remainder of sign-extended
// values, the 16-bit multiply intrinsics and the image reads whose result
// can be produced narrow. Trees of LLVM's kinds only are left to LLVM's
// iteration, which runs the same rule.
//
// Extensions: an extension of a truncation is masked (or shifted) before
// any evaluation of the tree in the wide type, and on the GPU a truncated
// clamp whose bounds the narrow type holds is taken whole; a zero extension
// of a shuffle moves onto the shuffle's inputs.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/Analysis/SimplifyQuery.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;
using namespace llvm::PatternMatch;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

unsigned width(Type *Ty) { return Ty->getScalarSizeInBits(); }

// A sext instruction or constant expression from exactly Ty.
Value *extendedFrom(Value *V, Type *Ty) {
  // Operator covers both an instruction and a constant expression. A plain integer constant is
  // neither, so a division such as sdiv (sext i16 a), 10 yields null for its divisor and is not
  // narrowed by the rule that uses this.
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::SExt || !Op->getOperand(0) ||
      Op->getOperand(0)->getType() != Ty)
    return nullptr;
  return Op->getOperand(0);
}

// Reads the target from the value's context, so the free functions here can ask without having a
// combiner at hand.
bool isGPUContext(const Value *V) {
  return getTargetTriple(V->getContext()).isGPUTarget();
}

// The instruction must already sit in a module, since the data layout is fetched through it. It
// also serves as the context point for the known-bits queries.
SimplifyQuery query(const Instruction *I) {
  return SimplifyQuery(I->getModule()->getDataLayout(), I);
}

// Proves that V loses nothing when cut to Ty. For i32 cut to i8 it asks about bits 8 to 31. Ty
// must not be wider than V's type, or the unsigned W - N wraps.
bool highBitsZero(Value *V, Type *Ty, const Instruction *CxtI) {
  unsigned W = width(V->getType()), N = width(Ty);
  return MaskedValueIsZero(V, APInt::getHighBitsSet(W, W - N), query(CxtI));
}

// The narrow a / b may be the IR's undefined INT_MIN / -1 where the wide
// form was defined; the rule needs b known not -1 or a not the minimum.
bool narrowDivisionDefined(Value *A, Value *B, const Instruction *CxtI) {
  // A single bit of b known to be zero is enough, wherever it lies, because -1 has all bits set.
  KnownBits KB = computeKnownBits(B, 0, query(CxtI));
  if (!KB.Zero.isZero())
    return true;
  KnownBits KA = computeKnownBits(A, 0, query(CxtI));
  return !KA.One.isZero() || KA.Zero.isSignBitSet();
}

// Whether the tree contains a node only our rule accepts.
bool hasOwnNode(Value *V) {
  auto *I = dyn_cast<Instruction>(V);
  if (!I)
    return false;
  switch (I->getOpcode()) {
  case Instruction::Call:
  case Instruction::SDiv:
  case Instruction::SRem:
    return true;
  // Casts are leaves, as the evaluation rebuilds them from their operand without going deeper.
  // Stopping at a phi also ends the recursion in loops, since a cycle of values passes through a
  // phi.
  case Instruction::ZExt:
  case Instruction::SExt:
  case Instruction::Trunc:
  case Instruction::PHI:
    return false;
  case Instruction::Select:
    // The condition, operand 0, is left out because it keeps its type when the select is narrowed.
    return hasOwnNode(I->getOperand(1)) || hasOwnNode(I->getOperand(2));
  default:
    return any_of(I->operands(), [](Value *Op) { return hasOwnNode(Op); });
  }
}

// LLVM's rule for changing an integer type in combining: never from a
// legal to an illegal width, and a narrowing to 8, 16 or 32 bits is good.
bool shouldChangeType(const DataLayout &DL, unsigned From, unsigned To) {
  // This test comes first, so going from i64 to i16 is accepted even where i16 is not a legal
  // integer. From i32 to i24 the legality tests below decide.
  if (To < From && (To == 8 || To == 16 || To == 32))
    return true;
  bool FromLegal = From == 1 || DL.isLegalInteger(From);
  bool ToLegal = To == 1 || DL.isLegalInteger(To);
  if (FromLegal && !ToLegal)
    return false;
  // Between two illegal widths only growth is refused; shrinking falls through to true.
  if (!FromLegal && !ToLegal && To > From)
    return false;
  return true;
}

// The last integer constant among a call's operands.
ConstantInt *lastConstantArgument(CallInst *CI) {
  // Later constants overwrite earlier ones, and null means that there is none. The operand list of
  // a call also holds the callee, which is no ConstantInt and so cannot be picked.
  ConstantInt *K = nullptr;
  for (Value *Op : CI->operands())
    if (auto *C = dyn_cast<ConstantInt>(Op))
      K = C;
  return K;
}

// LLVM's test of whether V's tree can be computed in the wider Ty (the bits
// its zero extension would then have to clear counted in BitsToClear).
bool canEvaluateZExtd(Value *V, Type *Ty, unsigned &BitsToClear,
                      const Instruction *CxtI) {
  BitsToClear = 0;
  if (isa<Constant>(V))
    return match(V, m_ImmConstant());
  Value *X;
  // A cast that starts from exactly Ty may have other uses, because its operand is taken as it is
  // and nothing is computed twice.
  if ((match(V, m_ZExtOrSExt(m_Value(X))) || match(V, m_Trunc(m_Value(X)))) &&
      X->getType() == Ty)
    return true;
  // With other users the narrow value would have to stay beside the wide one. The single use also
  // keeps the walk finite: a cycle reached from outside would need a node with a second use.
  auto *I = dyn_cast<Instruction>(V);
  if (!I || !I->hasOneUse())
    return false;
  unsigned Tmp;
  switch (I->getOpcode()) {
  case Instruction::ZExt:
  case Instruction::SExt:
  case Instruction::Trunc:
    return true;
  case Instruction::And:
  case Instruction::Or:
  case Instruction::Xor:
  case Instruction::Add:
  case Instruction::Sub:
  case Instruction::Mul:
    if (!canEvaluateZExtd(I->getOperand(0), Ty, BitsToClear, CxtI) ||
        !canEvaluateZExtd(I->getOperand(1), Ty, Tmp, CxtI))
      return false;
    if (BitsToClear == 0 && Tmp == 0)
      return true;
    // Only the first operand may carry bits to clear, and only through and, or, xor, which do not
    // move bits between positions. In an add, stray high bits on one side would mix with the sum.
    if (Tmp == 0 && I->isBitwiseLogicOp()) {
      unsigned W = width(V->getType());
      if (MaskedValueIsZero(I->getOperand(1),
                            APInt::getHighBitsSet(W, BitsToClear),
                            query(CxtI))) {
        // The second operand is zero in those high bits, so the and clears them itself. With or
        // and xor they survive, and the count stays as it was.
        if (I->getOpcode() == Instruction::And)
          BitsToClear = 0;
        return true;
      }
    }
    return false;
  case Instruction::Shl:
  case Instruction::LShr: {
    const APInt *Amt;
    if (!match(I->getOperand(1), m_APInt(Amt)) ||
        !canEvaluateZExtd(I->getOperand(0), Ty, BitsToClear, CxtI))
      return false;
    // In the wide type a right shift pulls foreign bits into the top of the narrow value, while a
    // left shift pushes them out. For i16, lshr by 8 raises the count from 0 to 8, and a following
    // shl by 3 lowers it to 5. The count is capped at the narrow width.
    uint64_t N = Amt->getLimitedValue(width(V->getType()));
    if (I->getOpcode() == Instruction::Shl)
      BitsToClear = N < BitsToClear ? BitsToClear - unsigned(N) : 0;
    else
      BitsToClear = unsigned(
          std::min<uint64_t>(BitsToClear + N, width(V->getType())));
    return true;
  }
  case Instruction::Select:
    // Both arms must need the same number of bits cleared, since one mask after the select has to
    // fit either of them. The phi below follows the same rule for its incoming values.
    return canEvaluateZExtd(I->getOperand(1), Ty, Tmp, CxtI) &&
           canEvaluateZExtd(I->getOperand(2), Ty, BitsToClear, CxtI) &&
           Tmp == BitsToClear;
  case Instruction::PHI: {
    auto *PN = cast<PHINode>(I);
    if (!canEvaluateZExtd(PN->getIncomingValue(0), Ty, BitsToClear, CxtI))
      return false;
    for (unsigned N = 1, E = PN->getNumIncomingValues(); N != E; ++N)
      if (!canEvaluateZExtd(PN->getIncomingValue(N), Ty, Tmp, CxtI) ||
          Tmp != BitsToClear)
        return false;
    return true;
  }
  default:
    return false;
  }
}

// Drops the count. That is sound for the shuffle rule in visitZExt, which builds real zero
// extensions of the narrow inputs and uses the answer only to decide whether to move them.
bool canEvaluateZExtd(Value *V, Type *Ty, const Instruction *CxtI) {
  unsigned BitsToClear;
  return canEvaluateZExtd(V, Ty, BitsToClear, CxtI);
}

} // namespace

// Tells whether the low bits of V can be computed entirely in Ty, the narrower type. It changes
// nothing, and EvaluateInDifferentType relies on its answer: a node accepted here needs a matching
// case there, or the assertions there fire.
bool CanEvaluateTruncated(Value *V, Type *Ty) {
  if (isa<Constant>(V))
    return true;
  auto *I = dyn_cast<Instruction>(V);
  if (!I)
    return false;
  // Such an extension just falls away, leaving its operand, so it may have other users and is
  // tested before the single-use rule.
  if ((isa<ZExtInst>(I) || isa<SExtInst>(I)) &&
      I->getOperand(0)->getType() == Ty)
    return true;
  if (!I->hasOneUse())
    return false;
  Type *OrigTy = V->getType();
  unsigned OrigW = width(OrigTy), W = width(Ty);
  switch (I->getOpcode()) {
  // The low bits of these results depend only on the low bits of the operands, so nothing has to
  // be known about the high ones.
  case Instruction::Add:
  case Instruction::Sub:
  case Instruction::Mul:
  case Instruction::And:
  case Instruction::Or:
  case Instruction::Xor:
    return CanEvaluateTruncated(I->getOperand(0), Ty) &&
           CanEvaluateTruncated(I->getOperand(1), Ty);
  case Instruction::UDiv:
  case Instruction::URem:
    // High bits do reach the low bits of a quotient: 0x100 / 2 is 0x80, but cut to i8 first it
    // would be 0 / 2 = 0. Both operands must therefore have zeros above the narrow width.
    return OrigW > W && highBitsZero(I->getOperand(0), Ty, I) &&
           highBitsZero(I->getOperand(1), Ty, I) &&
           CanEvaluateTruncated(I->getOperand(0), Ty) &&
           CanEvaluateTruncated(I->getOperand(1), Ty);
  case Instruction::SDiv:
  case Instruction::SRem: {
    // Both operands have to be sign extensions from exactly Ty, so that the narrow division works
    // on the same numbers. The operands are not searched any deeper.
    Value *A = extendedFrom(I->getOperand(0), Ty);
    Value *B = extendedFrom(I->getOperand(1), Ty);
    return A && B && narrowDivisionDefined(A, B, I);
  }
  case Instruction::Shl:
  case Instruction::LShr: {
    auto *Amt = dyn_cast<ConstantInt>(I->getOperand(1));
    // A shift by the narrow width or more would be poison in Ty: i32 shl by 16 is fine, but the
    // same shift on i16 is not. getLimitedValue also keeps very large amounts from overflowing.
    if (!Amt || Amt->getValue().getLimitedValue(W) >= W)
      return false;
    // A right shift brings high bits down into the kept part: 0x100 >> 1 is 0x80, which i8 would
    // lose. A left shift only moves bits up and needs no such proof.
    if (I->getOpcode() == Instruction::LShr &&
        !highBitsZero(I->getOperand(0), Ty, I))
      return false;
    return CanEvaluateTruncated(I->getOperand(0), Ty);
  }
  case Instruction::Trunc:
  case Instruction::ZExt:
  case Instruction::SExt:
    // A cast from any other width is remade as one cast straight to Ty: zext i8 to i32, wanted as
    // i16, becomes zext i8 to i16.
    return true;
  case Instruction::Select:
    return CanEvaluateTruncated(I->getOperand(1), Ty) &&
           CanEvaluateTruncated(I->getOperand(2), Ty);
  case Instruction::PHI:
    return all_of(cast<PHINode>(I)->incoming_values(),
                  [&](Value *In) { return CanEvaluateTruncated(In, Ty); });
  case Instruction::Call: {
    unsigned ID = getCalleeIntrinsicID(I);
    if (!ID || !isGPUContext(I))
      return false;
    auto *CI = cast<CallInst>(I);
    switch (ID) {
    case VI::opencl_read_image2:
    case VI::opencl_read_image2u:
      return true;
    case VI::vgpu_mul16:
    case VI::vgpu_umul16:
      return CI->arg_size() == 2 && CI->getArgOperand(0)->getType() == Ty;
    case VI::vgpu_opencl_image_load: {
      auto *D = CI->arg_size() == 6
                    ? dyn_cast<ConstantDataVector>(CI->getArgOperand(3))
                    : nullptr;
      return D && D->getElementType()->isIntegerTy() &&
             D->getElementAsInteger(0) == 6;
    }
    default:
      return false;
    }
  }
  default:
    return false;
  }
}

// Rebuilds the tree bottom-up in Ty, placing each new node before the one it stands for so that
// operands precede their users. Call it only after CanEvaluateTruncated has accepted the same
// value and type. isSigned affects constants alone; casts keep the signedness of the original
// instruction.
Value *InstCombiner::EvaluateInDifferentType(Value *V, Type *Ty,
                                             bool isSigned) {
  if (auto *C = dyn_cast<Constant>(V)) {
    const DataLayout &DL =
        Builder->GetInsertBlock()->getModule()->getDataLayout();
    Constant *R = ConstantFoldIntegerCast(C, Ty, isSigned, DL);
    VGPU_ASSERT(R, "integer cast of a constant folds");
    return R;
  }
  auto *I = dyn_cast<Instruction>(V);
  VGPU_ASSERT(I, "narrow evaluation of an instruction or a constant");
  Instruction *Res = nullptr;
  if (auto *BO = dyn_cast<BinaryOperator>(I)) {
    Value *L = EvaluateInDifferentType(BO->getOperand(0), Ty, isSigned);
    Value *R = EvaluateInDifferentType(BO->getOperand(1), Ty, isSigned);
    // Created without the wrap or exact flags of the wide operation, which need not hold in Ty:
    // 200 + 100 does not wrap in i32 but does in i8.
    Res = BinaryOperator::Create(BO->getOpcode(), L, R);
  } else if (isa<TruncInst>(I) || isa<ZExtInst>(I) || isa<SExtInst>(I)) {
    Value *Op = I->getOperand(0);
    if (Op->getType() == Ty)
      return Op;
    Res = CastInst::CreateIntegerCast(Op, Ty, isa<SExtInst>(I));
  } else if (auto *PN = dyn_cast<PHINode>(I)) {
    auto *NPN = PHINode::Create(Ty, PN->getNumIncomingValues());
    for (unsigned N = 0, E = PN->getNumIncomingValues(); N != E; ++N)
      NPN->addIncoming(
          EvaluateInDifferentType(PN->getIncomingValue(N), Ty, isSigned),
          PN->getIncomingBlock(N));
    Res = NPN;
  } else if (auto *SI = dyn_cast<SelectInst>(I)) {
    Value *T = EvaluateInDifferentType(SI->getTrueValue(), Ty, isSigned);
    Value *F = EvaluateInDifferentType(SI->getFalseValue(), Ty, isSigned);
    Res = SelectInst::Create(SI->getCondition(), T, F);
  } else {
    auto *CI = dyn_cast<CallInst>(I);
    unsigned ID = CI ? getCalleeIntrinsicID(CI) : 0;
    VGPU_ASSERT(ID && isGPUContext(I),
                "narrow evaluation of a GPU intrinsic call only");
    Module &M = *CI->getModule();
    // Pointers are paired with i8 as their element type for the declaration lookup; other types
    // are passed as they are.
    auto Overload = [](Value *A) {
      Type *T = A->getType();
      return T->isPointerTy()
                 ? VI::OverloadType(T, Type::getInt8Ty(T->getContext()))
                 : VI::OverloadType(T);
    };
    switch (ID) {
    case VI::vgpu_mul16:
    case VI::vgpu_umul16:
      // The low half of a product is the same for signed and unsigned factors, so one plain mul
      // serves both: 0xFFFF * 0xFFFF ends in 0x0001 either way. The arguments already have type
      // Ty, as checked beforehand.
      Res = BinaryOperator::CreateMul(CI->getArgOperand(0),
                                      CI->getArgOperand(1));
      break;
    case VI::opencl_read_image2:
    case VI::opencl_read_image2u: {
      Function *F = VI::getDeclaration(
          M, ID,
          {VI::OverloadType(Ty), Overload(CI->getArgOperand(0)),
           Overload(CI->getArgOperand(2))});
      Res = CallInst::Create(F, {CI->getArgOperand(0), CI->getArgOperand(1),
                                 CI->getArgOperand(2)});
      break;
    }
    case VI::vgpu_opencl_image_load: {
      Function *F = VI::getDeclaration(
          M, ID,
          {VI::OverloadType(Ty), Overload(CI->getArgOperand(0)),
           Overload(CI->getArgOperand(1)), Overload(CI->getArgOperand(4)),
           Overload(CI->getArgOperand(5))});
      SmallVector<Value *, 6> Args(CI->args());
      Res = CallInst::Create(F, Args);
      break;
    }
    default:
      VGPU_ASSERT(false, "narrow evaluation of an unknown intrinsic");
    }
  }
  Res->takeName(I);
  Res->setDebugLoc(I->getDebugLoc());
  Res->insertBefore(I);
  // Each rebuilt node had its one use inside the tree.
  erase(*I);
  return Res;
}

bool InstCombiner::narrowTruncatedTree(TruncInst &TI) {
  Value *Src = TI.getOperand(0);
  Type *Ty = TI.getType();
  if (!hasOwnNode(Src))
    return false;
  // The width rule is asked for scalars only; vectors go straight to the evaluation test.
  if (!Ty->isVectorTy() &&
      !shouldChangeType(TI.getModule()->getDataLayout(),
                        width(Src->getType()), width(Ty)))
    return false;
  if (!CanEvaluateTruncated(Src, Ty))
    return false;
  replace(TI, EvaluateInDifferentType(Src, Ty, /*isSigned=*/false));
  return true;
}

bool InstCombiner::visitTrunc(TruncInst &TI) {
  // The second rule runs only if the first left TI alone, as a successful narrowing has already
  // replaced it.
  return narrowTruncatedTree(TI) || truncateClampedConversion(TI);
}

bool InstCombiner::visitZExt(ZExtInst &E) {
  // When a truncation is the only user, the extension is kept as it is. CanEvaluateTruncated takes
  // it as a leaf, and the rewrites below would hide it behind a mask. visitSExt holds back
  // likewise, as its shifts would no longer match extendedFrom.
  if (E.hasOneUse() && isa<TruncInst>(E.user_back()))
    return false;
  // The canonical form of a wider fptoui.
  if (visitFPToUI(E))
    return true;
  IRBuilder<> &B = *Builder;
  Type *DestTy = E.getType();
  Value *Src = E.getOperand(0);
  unsigned MidW = width(Src->getType()), DstW = width(DestTy);
  // An extension of a truncation, before any evaluation of the tree in the
  // wide type: the truncated bits masked off.
  if (auto *T = dyn_cast<TruncInst>(Src)) {
    Value *A = T->getOperand(0);
    unsigned SrcW = width(A->getType());
    // The mask is applied in the source type, before widening: i16 to i8 to i32 becomes an and
    // with 0x00FF in i16, then a zext to i32.
    if (SrcW < DstW) {
      Value *And = B.CreateAnd(
          A, ConstantInt::get(A->getType(), APInt::getLowBitsSet(SrcW, MidW)),
          T->getName() + ".mask");
      replace(E, B.CreateZExt(And, DestTy));
      return true;
    }
    if (SrcW == DstW) {
      // A umin by a bound that the narrow type holds is never cut.
      auto *Min = dyn_cast<CallInst>(A);
      // The minimum is at most K, so if K fits in MidW bits the round trip returns A unchanged,
      // expressed as A + 0. For i8 in the middle, 255 needs 8 bits and passes while 256 needs 9
      // and gets the mask. A negative K has its top bits set and fails too.
      if (IsGPU && Min && getCalleeIntrinsicID(Min) == VI::vgpu_umin)
        if (ConstantInt *K = lastConstantArgument(Min);
            K && K->getBitWidth() <= 64 &&
            APInt(64, uint64_t(K->getSExtValue()))
                    .trunc(SrcW)
                    .getActiveBits() <= MidW) {
          replace(E, B.CreateAdd(A, Constant::getNullValue(A->getType())));
          return true;
        }
      replace(E, B.CreateAnd(A, ConstantInt::get(
                                    A->getType(),
                                    APInt::getLowBitsSet(SrcW, MidW))));
      return true;
    }
    // Here the source is wider than the result, so it is first cut to the result type: i64 to i8
    // to i32 becomes a trunc to i32 and an and with 0xFF.
    replace(E, B.CreateAnd(B.CreateTrunc(A, DestTy),
                           ConstantInt::get(DestTy, APInt::getLowBitsSet(
                                                        DstW, MidW))));
    return true;
  }
  // The extension moved onto the inputs of a shuffle whose inputs LLVM
  // could compute in the wide type.
  if (auto *SV = dyn_cast<ShuffleVectorInst>(Src)) {
    Value *A = SV->getOperand(0), *Bv = SV->getOperand(1);
    // Each input keeps its own element count, which may differ from that of the result. Two <2 x
    // i16> inputs of a <4 x i16> shuffle become <2 x i32>, and the mask still indexes the same
    // elements.
    auto Wide = [&](Value *V) {
      return VectorType::get(DestTy->getScalarType(),
                             cast<VectorType>(V->getType())->getElementCount());
    };
    if (!canEvaluateZExtd(A, Wide(A), &E) || !canEvaluateZExtd(Bv, Wide(Bv), &E))
      return false;
    Value *ZA = B.CreateZExt(A, Wide(A));
    Value *ZB = B.CreateZExt(Bv, Wide(Bv));
    replace(E, B.CreateShuffleVector(ZA, ZB, SV->getShuffleMask()));
    return true;
  }
  return false;
}

bool InstCombiner::visitSExt(SExtInst &E) {
  if (E.hasOneUse() && isa<TruncInst>(E.user_back()))
    return false;
  // The canonical form of a wider fptosi.
  if (visitFPToSI(E))
    return true;
  Type *DestTy = E.getType();
  auto *T = dyn_cast<TruncInst>(E.getOperand(0));
  // Only a round trip back to the starting type is handled, and only if the truncation has no
  // other user.
  if (!T || !T->hasOneUse() || T->getOperand(0)->getType() != DestTy)
    return false;
  Value *A = T->getOperand(0);
  unsigned MidW = width(T->getType()), DstW = width(DestTy);
  // A clamp by imin and imax (either way round) to bounds that the narrow
  // type holds is never cut.
  auto *Outer = dyn_cast<CallInst>(A);
  unsigned ID = Outer ? getCalleeIntrinsicID(Outer) : 0;
  if (IsGPU && (ID == VI::vgpu_imin || ID == VI::vgpu_imax)) {
    // The inner call must be the opposite of the outer one, as a single bound leaves the other
    // side open: imin(x, 127) can still be -1000.
    unsigned InnerID = ID == VI::vgpu_imin ? VI::vgpu_imax : VI::vgpu_imin;
    CallInst *Inner = nullptr;
    for (Value *Op : Outer->operands())
      if (auto *C = dyn_cast<CallInst>(Op); C && getCalleeIntrinsicID(C) == InnerID)
        Inner = C;
    ConstantInt *K1 = lastConstantArgument(Outer);
    ConstantInt *K2 = Inner ? lastConstantArgument(Inner) : nullptr;
    // With both bounds in range the result lies between them, whichever call is outermost. For an
    // i8 middle type, 127 and -128 each take 8 significant bits and pass; 128 takes 9 and falls
    // through to the shifts.
    if (K1 && K2 && K1->getValue().getSignificantBits() <= MidW &&
        K2->getValue().getSignificantBits() <= MidW) {
      replace(E, Builder->CreateAdd(A, Constant::getNullValue(DestTy)));
      return true;
    }
  }
  // The left shift puts the narrow sign bit on top and the arithmetic right shift copies it back
  // down. From i8 in i32 the amount is 24: 0x000000FF becomes 0xFF000000, then 0xFFFFFFFF.
  Constant *S = ConstantInt::get(DestTy, DstW - MidW);
  replace(E, Builder->CreateAShr(Builder->CreateShl(A, S, "sext"), S));
  return true;
}

// Dispatches on the opcode and passes on whether the visitor changed anything. Casts without a
// case, such as integer to floating point, report no change.
bool InstCombiner::visitCastInst(CastInst &CI) {
  switch (CI.getOpcode()) {
  case Instruction::Trunc:
    return visitTrunc(cast<TruncInst>(CI));
  case Instruction::ZExt:
    return visitZExt(cast<ZExtInst>(CI));
  case Instruction::SExt:
    return visitSExt(cast<SExtInst>(CI));
  case Instruction::FPToUI:
    return visitFPToUI(CI);
  case Instruction::FPToSI:
    return visitFPToSI(CI);
  case Instruction::FPExt:
    return visitFPExt(cast<FPExtInst>(CI));
  case Instruction::BitCast:
    return visitBitCast(cast<BitCastInst>(CI));
  case Instruction::AddrSpaceCast:
    return visitAddrSpaceCast(cast<AddrSpaceCastInst>(CI));
  default:
    return false;
  }
}

} // namespace vgpu
