//===- VGPUNumberCanonicalizer.cpp - Keep LLVM's folders off GPU numbers --===//
//
// Runs on GPU targets only, before instruction combining. Every rewrite keeps
// the value the GPU computes; it only changes which folder may compute it.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUNumberCanonicalizer.h"

#include "intrinsics/GPUHalf.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUBlockScan.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <iterator>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

constexpr const char *DenormalAttrs[] = {"denormal-fp-math",
                                         "denormal-fp-math-f32"};
constexpr const char *PreserveSign = "preserve-sign,preserve-sign";

// The flushing attributes of a context made by createContext, made on first
// use: an attribute is uniqued in its context, so the one made first is the
// one every later request returns. Attribute lists are uniqued too and never
// change, so the list a rewrite makes of a list is kept: most functions and
// calls share a few lists.
struct FlushAttributes {
  Attribute Attrs[std::size(DenormalAttrs)];
  // A function's list with the flushing attributes it lacks added (itself
  // when it lacks none).
  DenseMap<AttributeList, AttributeList> Flushing;
  // A call's list with nobuiltin added.
  DenseMap<AttributeList, AttributeList> NoBuiltin;
};

// The context's record; null for a context made elsewhere.
FlushAttributes *flushAttributes(LLVMContext &Ctx) {
  auto *T =
      static_cast<FlushAttributes *>(getOwnedSlot(Ctx, OwnedDenormalAttributes));
  if (!T && isMadeContext(Ctx)) {
    T = new FlushAttributes;
    for (unsigned K = 0; K != std::size(DenormalAttrs); ++K)
      T->Attrs[K] = Attribute::get(Ctx, DenormalAttrs[K], PreserveSign);
    setOwnedSlot(Ctx, OwnedDenormalAttributes, T, [](void *P) {
      delete static_cast<FlushAttributes *>(P);
    });
  }
  return T;
}

// The attributes missing are added in one step: each addition builds the
// list again.
AttributeList withFlushing(LLVMContext &Ctx, AttributeList List,
                           const FlushAttributes *T) {
  AttrBuilder Missing(Ctx);
  for (unsigned I = 0; I != std::size(DenormalAttrs); ++I)
    if (List.getFnAttr(DenormalAttrs[I]).getValueAsString() != PreserveSign)
      Missing.addAttribute(
          T ? T->Attrs[I]
            : Attribute::get(Ctx, DenormalAttrs[I], PreserveSign));
  if (!Missing.hasAttributes())
    return List;
  return List.addFnAttributes(Ctx, Missing);
}

bool markFlushing(Function &F) {
  LLVMContext &Ctx = F.getContext();
  AttributeList Old = F.getAttributes();
  AttributeList New;
  if (FlushAttributes *T = flushAttributes(Ctx)) {
    auto [It, Fresh] = T->Flushing.try_emplace(Old);
    if (Fresh)
      It->second = withFlushing(Ctx, Old, T);
    New = It->second;
  } else {
    New = withFlushing(Ctx, Old, nullptr);
  }
  if (New == Old)
    return false;
  F.setAttributes(New);
  return true;
}

Type *withElement(Type *Like, Type *Element) {
  if (auto *VT = dyn_cast<VectorType>(Like))
    return VectorType::get(Element, VT->getElementCount());
  return Element;
}

// fptosi/fptoui: the GPU converts a float at 32 bits and a half at 16 bits,
// saturating, and the result is then extended or cut to the IR's width.
bool rewriteFPToInt(CastInst &I) {
  Type *SrcElt = I.getSrcTy()->getScalarType();
  unsigned GPUWidth;
  if (SrcElt->isFloatTy())
    GPUWidth = 32;
  else if (SrcElt->isHalfTy())
    GPUWidth = 16;
  else
    return false;
  bool Signed = I.getOpcode() == Instruction::FPToSI;
  LLVMContext &Ctx = I.getContext();
  Type *SatTy = withElement(I.getDestTy(), Type::getIntNTy(Ctx, GPUWidth));
  Function *Sat = llvm::Intrinsic::getDeclaration(
      I.getModule(),
      Signed ? llvm::Intrinsic::fptosi_sat : llvm::Intrinsic::fptoui_sat,
      {SatTy, I.getSrcTy()});
  IRBuilder<> B(&I);
  Value *V = B.CreateCall(Sat, {I.getOperand(0)});
  V = Signed ? B.CreateSExtOrTrunc(V, I.getDestTy())
             : B.CreateZExtOrTrunc(V, I.getDestTy());
  V->takeName(&I);
  I.replaceAllUsesWith(V);
  I.eraseFromParent();
  return true;
}

Value *vendorConversion(IRBuilder<> &B, unsigned ID, Type *DstTy, Value *Src,
                        unsigned Mode) {
  Function *Conv = VI::getDeclaration(
      *B.GetInsertBlock()->getModule(), ID,
      {VI::OverloadType(DstTy), VI::OverloadType(Src->getType())});
  return B.CreateCall(Conv, {Src, B.getFalse(), B.getInt8(Mode)});
}

// Builds Convert for each lane of a vector cast (the vendor conversions
// take scalars) or for the scalar itself, and replaces the cast.
template <typename LaneFn> void replaceByLanes(CastInst &I, LaneFn Convert) {
  IRBuilder<> B(&I);
  Value *Src = I.getOperand(0);
  Value *Result;
  if (auto *VT = dyn_cast<FixedVectorType>(I.getDestTy())) {
    Result = PoisonValue::get(VT);
    for (unsigned L = 0, E = VT->getNumElements(); L != E; ++L)
      Result = B.CreateInsertElement(
          Result,
          Convert(B, B.CreateExtractElement(Src, L), VT->getElementType()), L);
  } else {
    Result = Convert(B, Src, I.getDestTy());
  }
  Result->takeName(&I);
  I.replaceAllUsesWith(Result);
  I.eraseFromParent();
}

bool isScalarOrFixedVector(Type *Ty) {
  return !Ty->isVectorTy() || isa<FixedVectorType>(Ty);
}

// fptrunc float -> half: LLVM rounds to nearest (70000 becomes +inf), the
// GPU narrows toward zero and flushes half denormals.
bool rewriteFPTrunc(CastInst &I) {
  if (!I.getSrcTy()->getScalarType()->isFloatTy() ||
      !I.getDestTy()->getScalarType()->isHalfTy() ||
      !isScalarOrFixedVector(I.getDestTy()))
    return false;
  replaceByLanes(I, [&](IRBuilder<> &B, Value *X, Type *Half) {
    auto *Call =
        cast<CallInst>(vendorConversion(B, VI::vorx_f322f16, Half, X, 0));
    Call->setMetadata(getFPTruncMarkName(), MDNode::get(I.getContext(), {}));
    return Call;
  });
  return true;
}

// Mk1 converts integers toward zero; LLVM rounds to nearest.
bool rewriteIntToFP(CastInst &I) {
  Type *Src = I.getSrcTy()->getScalarType();
  Type *Dst = I.getDestTy()->getScalarType();
  if (!Src->isIntegerTy() || Src->getIntegerBitWidth() > 32 ||
      !(Dst->isFloatTy() || Dst->isHalfTy()) ||
      !isScalarOrFixedVector(I.getDestTy()))
    return false;
  bool Signed = I.getOpcode() == Instruction::SIToFP;
  unsigned ID = Dst->isFloatTy()
                    ? (Signed ? VI::vorx_s322f32 : VI::vorx_u322f32)
                    : (Signed ? VI::vorx_s322f16 : VI::vorx_u322f16);
  replaceByLanes(I, [&](IRBuilder<> &B, Value *X, Type *DstElt) {
    X = Signed ? B.CreateSExtOrTrunc(X, B.getInt32Ty())
               : B.CreateZExtOrTrunc(X, B.getInt32Ty());
    return vendorConversion(B, ID, DstElt, X, RoundTowardZero);
  });
  return true;
}

// A constant zero divisor lane gives 0 on the GPU; x rem 1 is 0 too, and
// LLVM does not turn it into poison.
bool rewriteRemainder(BinaryOperator &I) {
  auto *Divisor = dyn_cast<Constant>(I.getOperand(1));
  if (!Divisor)
    return false;
  Type *Ty = I.getType();
  if (auto *VT = dyn_cast<FixedVectorType>(Ty)) {
    SmallVector<Constant *, 8> Lanes;
    bool Zero = false;
    for (unsigned L = 0, E = VT->getNumElements(); L != E; ++L) {
      Constant *Lane = Divisor->getAggregateElement(L);
      if (!Lane)
        return false;
      if (Lane->isNullValue()) {
        Lane = ConstantInt::get(VT->getElementType(), 1);
        Zero = true;
      }
      Lanes.push_back(Lane);
    }
    if (!Zero)
      return false;
    I.setOperand(1, ConstantVector::get(Lanes));
    return true;
  }
  if (!Divisor->isNullValue())
    return false;
  I.setOperand(1, ConstantInt::get(Ty, 1));
  return true;
}

// Calls that LLVM would fold with host maths or IEEE conversions where vglc
// folds with the GPU's routines.
// The callee's intrinsic is asked first: most calls are of other ones, and
// the nobuiltin question reads two attribute lists.
bool markNoBuiltin(CallInst &CI, bool Rules) {
  Function *F = CI.getCalledFunction();
  if (!F)
    return false;
  Type *Elt = CI.getType()->getScalarType();
  bool HalfOrFloat = Elt->isHalfTy() || Elt->isFloatTy();
  switch (F->getIntrinsicID()) {
  case llvm::Intrinsic::cos:
  case llvm::Intrinsic::sin:
  case llvm::Intrinsic::exp2:
  case llvm::Intrinsic::log2:
  case llvm::Intrinsic::sqrt:
  case llvm::Intrinsic::fabs:
    if (!HalfOrFloat)
      return false;
    break;
  case llvm::Intrinsic::convert_to_fp16:
  case llvm::Intrinsic::convert_from_fp16:
    if (!Rules)
      return false;
    break;
  default:
    return false;
  }
  if (CI.isNoBuiltin())
    return false;
  LLVMContext &Ctx = CI.getContext();
  AttributeList Old = CI.getAttributes();
  if (FlushAttributes *T = flushAttributes(Ctx)) {
    auto [It, Fresh] = T->NoBuiltin.try_emplace(Old);
    if (Fresh)
      It->second = Old.addFnAttribute(Ctx, Attribute::NoBuiltin);
    CI.setAttributes(It->second);
  } else {
    CI.addFnAttr(Attribute::NoBuiltin);
  }
  return true;
}

} // namespace

bool VGPUNumberCanonicalizer::runOnFunction(Function &F) {
  syncContextTriple(*F.getParent());
  LLVMContext &Ctx = F.getContext();
  const VGPUTriple &T = getTargetTriple(Ctx);
  if (!T.isGPUTarget() || F.isDeclaration())
    return false;
  bool Rules = getFlushDenormals(Ctx) && !useTargetIndependentMath();
  bool Mk1 = T.getChipGeneration() == 3;
  bool Changed = Rules && markFlushing(F);
  // Each rewrite builds before its instruction and erases at most that one,
  // so the instructions it may rewrite are found first, reading each block
  // from both ends.
  auto Rewritable = [Rules, Mk1](const Instruction &I) {
    switch (I.getOpcode()) {
    case Instruction::FPToSI:
    case Instruction::FPToUI:
    case Instruction::FPTrunc:
      return Rules;
    case Instruction::SIToFP:
    case Instruction::UIToFP:
      return Rules && Mk1;
    case Instruction::URem:
    case Instruction::SRem:
    case Instruction::Call:
      return true;
    default:
      return false;
    }
  };
  SmallVector<Instruction *, 64> Picked;
  for (BasicBlock &BB : F) {
    Picked.clear();
    pickFromBothEnds(BB, Rewritable, Picked);
    for (Instruction *I : Picked) {
      switch (I->getOpcode()) {
      case Instruction::FPToSI:
      case Instruction::FPToUI:
        Changed |= rewriteFPToInt(cast<CastInst>(*I));
        break;
      case Instruction::FPTrunc:
        Changed |= rewriteFPTrunc(cast<CastInst>(*I));
        break;
      case Instruction::SIToFP:
      case Instruction::UIToFP:
        Changed |= rewriteIntToFP(cast<CastInst>(*I));
        break;
      case Instruction::URem:
      case Instruction::SRem:
        Changed |= rewriteRemainder(cast<BinaryOperator>(*I));
        break;
      default:
        Changed |= markNoBuiltin(cast<CallInst>(*I), Rules);
        break;
      }
    }
  }
  return Changed;
}

PreservedAnalyses VGPUNumberCanonicalizerPass::run(Function &F,
                                                   FunctionAnalysisManager &) {
  if (!VGPUNumberCanonicalizer().runOnFunction(F))
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
