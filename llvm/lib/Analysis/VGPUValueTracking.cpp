//===- VGPUValueTracking.cpp - GPU known bits and speculation as IR -------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUValueTracking.h"

#include "llvm/ADT/StringSet.h"
#include "llvm/IR/ConstantRange.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/MDBuilder.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;

namespace vgpu {

namespace {

constexpr const char *GroupIdName = "llvm.opencl.get.group.id";
constexpr const char *LocalIdName = "llvm.opencl.get.local.id";
constexpr const char *ReqdWorkGroupSizeName = "llvm.opencl.reqd.work.group.size";
constexpr const char *LocalSizeLimitFlag = "llvm.workgroup_local_size_limit";

// Base name of a call's callee without its overload suffix when it is one of
// Names; empty otherwise.
bool calleeIs(const CallInst &C, StringRef Name) {
  const Function *F = C.getCalledFunction();
  if (!F)
    return false;
  StringRef N = F->getName();
  return N == Name || (N.starts_with(Name) && N.size() > Name.size() &&
                       N[Name.size()] == '.');
}

const StringSet<> &gpuSpeculatable() {
  static const StringSet<> Names = {
      "llvm.clz",          "llvm.ctz",          "llvm.exp2",
      "llvm.log2",         "llvm.vgpu.absneg",  "llvm.vgpu.bfrev",
      "llvm.vgpu.clamp",   "llvm.vgpu.clzs",    "llvm.vgpu.fceil",
      "llvm.vgpu.fldc",    "llvm.vgpu.fldlw",   "llvm.vgpu.floor",
      "llvm.vgpu.fract",   "llvm.vgpu.iabsneg", "llvm.vgpu.ildc",
      "llvm.vgpu.imad",    "llvm.vgpu.imax",    "llvm.vgpu.imin",
      "llvm.vgpu.ldlw",    "llvm.vgpu.mad",     "llvm.vgpu.max",
      "llvm.vgpu.min",     "llvm.vgpu.roundaz", "llvm.vgpu.roundne",
      "llvm.vgpu.sign",    "llvm.vgpu.smad24",  "llvm.vgpu.smul24",
      "llvm.vgpu.trunc",   "llvm.vgpu.umad",    "llvm.vgpu.umad24",
      "llvm.vgpu.umax",    "llvm.vgpu.umin",    "llvm.vgpu.umul24"};
  return Names;
}

// The listed name F's name starts with (up to an overload suffix), if any.
bool nameInSet(StringRef N, const StringSet<> &Set) {
  if (Set.contains(N))
    return true;
  for (size_t Dot = N.find('.', 5); Dot != StringRef::npos;
       Dot = N.find('.', Dot + 1))
    if (Set.contains(N.take_front(Dot)))
      return true;
  return false;
}

bool isSizedConstantLoad(StringRef N) {
  for (StringRef Base : {"llvm.vgpu.sized.fldc", "llvm.vgpu.sized.ildc"})
    if (N == Base || (N.starts_with(Base) && N[Base.size()] == '.'))
      return true;
  return false;
}

unsigned ceilLog2(const APInt &X) { return X.ceilLogBase2(); }

} // namespace

std::optional<APInt> computeGPUKnownZero(const Instruction &I) {
  auto *ITy = dyn_cast<IntegerType>(I.getType());
  if (!ITy)
    return std::nullopt;
  unsigned BW = ITy->getBitWidth();
  APInt KnownZero(BW, 0);
  if (MDNode *Mask = I.getMetadata(KnownZeroMaskMD))
    if (Mask->getNumOperands() == 1)
      if (auto *CI = mdconst::dyn_extract_or_null<ConstantInt>(
              Mask->getOperand(0)))
        if (CI->getBitWidth() == BW)
          KnownZero |= CI->getValue();
  const auto *C = dyn_cast<CallInst>(&I);
  if (!C)
    return KnownZero;
  if (calleeIs(*C, GroupIdName)) {
    KnownZero = BW > 16 ? APInt::getHighBitsSet(BW, BW - 16) : APInt(BW, 0);
    return KnownZero;
  }
  if (!calleeIs(*C, LocalIdName))
    return KnownZero;
  const Function *F = C->getFunction();
  const Module *M = F->getParent();
  unsigned N = BW;
  if (auto *Limit = mdconst::dyn_extract_or_null<ConstantInt>(
          M->getModuleFlag(LocalSizeLimitFlag)))
    if (Limit->getValue().getActiveBits() <= 64)
      N = std::min(BW, ceilLog2(APInt(BW, Limit->getZExtValue())));
  if (N < BW)
    KnownZero |= APInt::getHighBitsSet(BW, BW - N);
  const Function *Marker = M->getFunction(ReqdWorkGroupSizeName);
  const auto *Dim =
      C->arg_size() > 0 ? dyn_cast<ConstantInt>(C->getArgOperand(0)) : nullptr;
  if (!Marker || !Dim || Dim->getZExtValue() > 2)
    return KnownZero;
  unsigned D = unsigned(Dim->getZExtValue());
  for (const User *U : Marker->users()) {
    const auto *MC = dyn_cast<CallInst>(U);
    if (!MC || MC->getFunction() != F || MC->arg_size() <= D)
      continue;
    const auto *Size = dyn_cast<ConstantInt>(MC->getArgOperand(D));
    if (!Size)
      continue;
    if (MC->arg_size() >= 3) {
      auto *S0 = dyn_cast<ConstantInt>(MC->getArgOperand(0));
      auto *S1 = dyn_cast<ConstantInt>(MC->getArgOperand(1));
      auto *S2 = dyn_cast<ConstantInt>(MC->getArgOperand(2));
      if (S0 && S1 && S2 && S0->getType() == S1->getType() &&
          S1->getType() == S2->getType() &&
          (S0->getValue() * S1->getValue() * S2->getValue()).ult(32))
        continue;
    }
    unsigned B = ceilLog2(Size->getValue());
    if (B < N)
      KnownZero |= APInt::getHighBitsSet(BW, BW - B);
  }
  return KnownZero;
}

bool isSpeculatableGPUIntrinsic(const Function &F) {
  if (!F.isIntrinsic() || !getTargetTriple(F.getContext()).isGPUTarget())
    return false;
  StringRef N = F.getName();
  if (isSizedConstantLoad(N))
    return !F.getParent()->getModuleFlag(contract::NotAllResourcesBound);
  return nameInSet(N, gpuSpeculatable());
}

PreservedAnalyses VGPUValueTrackingPass::run(Module &M,
                                             ModuleAnalysisManager &) {
  bool Changed = false;
  for (Function &F : M) {
    if (!F.isDeclaration() || !F.isIntrinsic())
      continue;
    StringRef N = F.getName();
    if (!isSizedConstantLoad(N) && !nameInSet(N, gpuSpeculatable()))
      continue;
    // LLVM's own math intrinsics keep their attribute off the GPU.
    if (F.getIntrinsicID() != Intrinsic::not_intrinsic &&
        !isSpeculatableGPUIntrinsic(F))
      continue;
    bool Want = isSpeculatableGPUIntrinsic(F);
    if (Want != F.hasFnAttribute(Attribute::Speculatable)) {
      if (Want)
        F.addFnAttr(Attribute::Speculatable);
      else
        F.removeFnAttr(Attribute::Speculatable);
      Changed = true;
    }
  }
  MDBuilder MDB(M.getContext());
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB) {
        if (!isa<CallInst>(I) && !isa<LoadInst>(I))
          continue;
        std::optional<APInt> KZ = computeGPUKnownZero(I);
        if (!KZ || KZ->isZero())
          continue;
        // Only a run of high bits is a range [0, 2^k).
        unsigned BW = KZ->getBitWidth();
        unsigned Zeros = KZ->popcount();
        if (*KZ != APInt::getHighBitsSet(BW, Zeros))
          continue;
        ConstantRange Range(APInt(BW, 0),
                            APInt::getOneBitSet(BW + 1, BW - Zeros).trunc(BW));
        if (Zeros == 0)
          continue;
        if (MDNode *Old = I.getMetadata(LLVMContext::MD_range)) {
          auto *Lo = mdconst::extract<ConstantInt>(Old->getOperand(0));
          auto *Hi = mdconst::extract<ConstantInt>(Old->getOperand(1));
          if (Old->getNumOperands() == 2)
            Range = Range.intersectWith(
                ConstantRange(Lo->getValue(), Hi->getValue()));
          if (Range.isEmptySet() || Range.isFullSet())
            continue;
        }
        MDNode *New = MDB.createRange(Range.getLower(), Range.getUpper());
        if (New != I.getMetadata(LLVMContext::MD_range)) {
          I.setMetadata(LLVMContext::MD_range, New);
          Changed = true;
        }
      }
  return Changed ? PreservedAnalyses::none() : PreservedAnalyses::all();
}

} // namespace vgpu
