//===- VGPUInstCombineCasts.cpp - Narrow evaluation of truncations --------===//
//
// A truncated expression tree computed in the narrow type, for the trees
// LLVM's own rule refuses: signed division and remainder of sign-extended
// values, the 16-bit multiply intrinsics and the image reads whose result
// can be produced narrow. Trees of LLVM's kinds only are left to LLVM's
// iteration, which runs the same rule.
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
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

unsigned width(Type *Ty) { return Ty->getScalarSizeInBits(); }

// A sext instruction or constant expression from exactly Ty.
Value *extendedFrom(Value *V, Type *Ty) {
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::SExt || !Op->getOperand(0) ||
      Op->getOperand(0)->getType() != Ty)
    return nullptr;
  return Op->getOperand(0);
}

bool isGPUContext(const Value *V) {
  return getTargetTriple(V->getContext()).isGPUTarget();
}

SimplifyQuery query(const Instruction *I) {
  return SimplifyQuery(I->getModule()->getDataLayout(), I);
}

bool highBitsZero(Value *V, Type *Ty, const Instruction *CxtI) {
  unsigned W = width(V->getType()), N = width(Ty);
  return MaskedValueIsZero(V, APInt::getHighBitsSet(W, W - N), query(CxtI));
}

// The narrow a / b may be the IR's undefined INT_MIN / -1 where the wide
// form was defined; the rule needs b known not -1 or a not the minimum.
bool narrowDivisionDefined(Value *A, Value *B, const Instruction *CxtI) {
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
  case Instruction::ZExt:
  case Instruction::SExt:
  case Instruction::Trunc:
  case Instruction::PHI:
    return false;
  case Instruction::Select:
    return hasOwnNode(I->getOperand(1)) || hasOwnNode(I->getOperand(2));
  default:
    return any_of(I->operands(), [](Value *Op) { return hasOwnNode(Op); });
  }
}

// LLVM's rule for changing an integer type in combining: never from a
// legal to an illegal width, and a narrowing to 8, 16 or 32 bits is good.
bool shouldChangeType(const DataLayout &DL, unsigned From, unsigned To) {
  if (To < From && (To == 8 || To == 16 || To == 32))
    return true;
  bool FromLegal = From == 1 || DL.isLegalInteger(From);
  bool ToLegal = To == 1 || DL.isLegalInteger(To);
  if (FromLegal && !ToLegal)
    return false;
  if (!FromLegal && !ToLegal && To > From)
    return false;
  return true;
}

} // namespace

bool CanEvaluateTruncated(Value *V, Type *Ty) {
  if (isa<Constant>(V))
    return true;
  auto *I = dyn_cast<Instruction>(V);
  if (!I)
    return false;
  if ((isa<ZExtInst>(I) || isa<SExtInst>(I)) &&
      I->getOperand(0)->getType() == Ty)
    return true;
  if (!I->hasOneUse())
    return false;
  Type *OrigTy = V->getType();
  unsigned OrigW = width(OrigTy), W = width(Ty);
  switch (I->getOpcode()) {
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
    return OrigW > W && highBitsZero(I->getOperand(0), Ty, I) &&
           highBitsZero(I->getOperand(1), Ty, I) &&
           CanEvaluateTruncated(I->getOperand(0), Ty) &&
           CanEvaluateTruncated(I->getOperand(1), Ty);
  case Instruction::SDiv:
  case Instruction::SRem: {
    Value *A = extendedFrom(I->getOperand(0), Ty);
    Value *B = extendedFrom(I->getOperand(1), Ty);
    return A && B && narrowDivisionDefined(A, B, I);
  }
  case Instruction::Shl:
  case Instruction::LShr: {
    auto *Amt = dyn_cast<ConstantInt>(I->getOperand(1));
    if (!Amt || Amt->getValue().getLimitedValue(W) >= W)
      return false;
    if (I->getOpcode() == Instruction::LShr &&
        !highBitsZero(I->getOperand(0), Ty, I))
      return false;
    return CanEvaluateTruncated(I->getOperand(0), Ty);
  }
  case Instruction::Trunc:
  case Instruction::ZExt:
  case Instruction::SExt:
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
    auto Overload = [](Value *A) {
      Type *T = A->getType();
      return T->isPointerTy()
                 ? VI::OverloadType(T, Type::getInt8Ty(T->getContext()))
                 : VI::OverloadType(T);
    };
    switch (ID) {
    case VI::vgpu_mul16:
    case VI::vgpu_umul16:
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

bool InstCombiner::visitTrunc(TruncInst &TI) {
  Value *Src = TI.getOperand(0);
  Type *Ty = TI.getType();
  if (!hasOwnNode(Src))
    return false;
  if (!Ty->isVectorTy() &&
      !shouldChangeType(TI.getModule()->getDataLayout(),
                        width(Src->getType()), width(Ty)))
    return false;
  if (!CanEvaluateTruncated(Src, Ty))
    return false;
  replace(TI, EvaluateInDifferentType(Src, Ty, /*isSigned=*/false));
  return true;
}

bool InstCombiner::visitCastInst(CastInst &CI) {
  if (auto *TI = dyn_cast<TruncInst>(&CI))
    return visitTrunc(*TI);
  return false;
}

} // namespace vgpu
