//===- VGPUInstCombineSamplers.cpp - Sampler and image-load result types --===//
//
// A half sampler call whose elements are only widened to float is re-issued
// returning float; a float sampler call whose results are only narrowed to
// half is re-issued returning half; an image load converted to four 16-bit
// integers with rounding toward zero returns them directly, its descriptor
// flags changed to say so.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <iterator>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

bool isHalfTy(Type *Ty) { return Ty->getScalarType()->isHalfTy(); }

// Overload entry for an operand type; pointers name i8 elements.
VI::OverloadType overload(Type *Ty) {
  if (Ty->isPointerTy())
    return VI::OverloadType(Ty, Type::getInt8Ty(Ty->getContext()));
  return VI::OverloadType(Ty);
}

// The same sampler intrinsic as CI's with result type Ty, called with CI's
// operands before CI under its name and metadata.
CallInst *reissueSampler(CallInst &CI, unsigned ID, Type *Ty) {
  // Operand 0 takes no part in the overload list; the result type and operands 1 to 3 select the
  // declaration. Since only the result type differs from CI's, the operands can be passed on
  // unchanged.
  Function *F = VI::getDeclaration(
      *CI.getModule(), ID,
      {VI::OverloadType(Ty), overload(CI.getArgOperand(1)->getType()),
       overload(CI.getArgOperand(2)->getType()),
       overload(CI.getArgOperand(3)->getType())});
  SmallVector<Value *, 7> Args(CI.args());
  // Created directly before CI, so the new call dominates every user of CI and can stand in for it
  // anywhere.
  CallInst *New = CallInst::Create(F, Args, "", CI.getIterator());
  New->takeName(&CI);
  SmallVector<std::pair<unsigned, MDNode *>, 4> MD;
  // getAllMetadata includes the debug location, so the loop below carries that over as well.
  CI.getAllMetadata(MD);
  for (auto &[Kind, Node] : MD)
    New->setMetadata(Kind, Node);
  return New;
}

// Word 0 of a constant descriptor vector.
std::optional<uint64_t> descriptorWord0(Value *V) {
  // Plain integer data is a ConstantDataVector; a vector with an undef element, for instance, is a
  // ConstantVector and needs the second test. An all-zero vector is a ConstantAggregateZero,
  // matches neither and yields nullopt.
  if (auto *CDV = dyn_cast<ConstantDataVector>(V))
    return CDV->getElementAsInteger(0);
  if (auto *CV = dyn_cast<ConstantVector>(V))
    if (auto *C = dyn_cast<ConstantInt>(CV->getOperand(0)))
      return C->getZExtValue();
  return std::nullopt;
}

// Conversion callees that reissueConvertedImageLoad matches by their whole name, each with the bit
// it sets in descriptor word 1.
const struct {
  const char *Name;
  uint64_t Flag;
} ShortConverts[] = {{"_Z18convert_short4_rtzDv4_i", 16},
                     {"_Z18convert_short4_rtzDv4_j", 16},
                     {"_Z18convert_ushort4_rtzDv4_i", 32},
                     {"_Z18convert_ushort4_rtzDv4_j", 32}};

// CI's conversions replaced by New's results: a conversion of an element
// by New's element, a conversion of the whole result by New; CI, its
// extractions and the conversions are erased.
void replaceConvertedUses(InstCombiner &IC, CallInst &CI, CallInst *New) {
  // The users are copied first because the loop rewrites and erases them, which would disturb a
  // walk over the live use list.
  SmallVector<User *, 8> Users(CI.users());
  for (User *U : Users) {
    auto *Ex = dyn_cast<ExtractElementInst>(U);
    // A user that is no extraction is itself the conversion of the whole result. Both callers
    // admit only extractions for a vector, so this branch serves the scalar call of
    // narrowFloatSamplerCall.
    if (!Ex) {
      IC.replaceUses(*cast<Instruction>(U), New);
      IC.erase(*cast<Instruction>(U));
      continue;
    }
    // The index operand is reused as it is, so a variable index works like a constant one.
    auto *NewEx = ExtractElementInst::Create(New, Ex->getIndexOperand(), "",
                                             Ex->getIterator());
    NewEx->takeName(Ex);
    SmallVector<User *, 4> Convs(Ex->users());
    for (User *C : Convs) {
      IC.replaceUses(*cast<Instruction>(C), NewEx);
      IC.erase(*cast<Instruction>(C));
    }
    // The conversions were the extraction's users and are gone by now; undef takes any use still
    // attached before the erase.
    IC.replaceUses(*Ex, UndefValue::get(Ex->getType()));
    IC.erase(*Ex);
  }
  IC.replaceUses(CI, UndefValue::get(CI.getType()));
  IC.erase(CI);
}

} // namespace

// Checks three levels: each user of CI extracts an element, each user of that element is an fpext,
// and no fpext result goes into an fptrunc or an insertelement. So extract, fpext, fadd passes,
// while extract, fpext, fptrunc fails. An extraction without users passes; a call without users
// does not.
bool InstCombiner::isOnlyExtractedAndExtended(CallInst &CI) {
  if (CI.use_empty())
    return false;
  for (User *U : CI.users()) {
    auto *E = dyn_cast<ExtractElementInst>(U);
    if (!E)
      return false;
    for (User *EU : E->users()) {
      auto *X = dyn_cast<FPExtInst>(EU);
      if (!X)
        return false;
      for (User *XU : X->users())
        if (isa<FPTruncInst>(XU) || isa<InsertElementInst>(XU))
          return false;
    }
  }
  return true;
}

// A value already of half type passes whatever its uses are. Otherwise each use must be an fptrunc
// to half or, with ThroughExtracts, an extraction whose own uses all are. The recursion clears
// ThroughExtracts, so it goes one extraction deep. An unused extraction fails the use_empty test
// and blocks the whole call, unlike in isOnlyExtractedAndExtended.
bool InstCombiner::isOnlyUsedAsHalf(Value *V, bool ThroughExtracts,
                                    bool ToHalf) {
  if (isHalfTy(V->getType()))
    return true;
  if (V->use_empty())
    return false;
  for (User *U : V->users()) {
    if (ToHalf && isa<FPTruncInst>(U) && isHalfTy(U->getType()))
      continue;
    if (ThroughExtracts && ToHalf && isa<ExtractElementInst>(U) &&
        isOnlyUsedAsHalf(U, false, true))
      continue;
    return false;
  }
  return true;
}

// Returns nullptr whether or not it rewrote anything: the replacement happens in place, and CI
// must not be touched after replaceConvertedUses has erased it.
Instruction *InstCombiner::widenHalfSamplerCall(CallInst &CI) {
  auto *VTy = dyn_cast<FixedVectorType>(CI.getType());
  if (!VTy || !VTy->getElementType()->isHalfTy() || CI.arg_size() != 7 ||
      !isOnlyExtractedAndExtended(CI))
    return nullptr;
  std::optional<uint64_t> E = descriptorWord0(CI.getArgOperand(4));
  // Word 0 must be a known constant, and bit 19 may be set only together with bit 20: 0x80000 is
  // refused, 0x180000 and 0 are accepted.
  if (!E || ((*E >> 19 & 1) && !(*E >> 20 & 1)))
    return nullptr;
  CallInst *New = reissueSampler(
      CI, VI::vgpu_isampler,
      FixedVectorType::get(Type::getFloatTy(CI.getContext()),
                           VTy->getNumElements()));
  replaceConvertedUses(*this, CI, New);
  return nullptr;
}

// The mirror image of widenHalfSamplerCall, for scalar and vector results and without a look at
// the descriptor. It too returns nullptr in every case and edits in place.
Instruction *InstCombiner::narrowFloatSamplerCall(CallInst &CI) {
  Type *Ty = CI.getType();
  if (!Ty->getScalarType()->isFloatTy() || CI.arg_size() != 7 ||
      !isOnlyUsedAsHalf(&CI, true, true))
    return nullptr;
  auto *VTy = dyn_cast<FixedVectorType>(Ty);
  // isOnlyUsedAsHalf also accepts an fptrunc of the whole vector; this test turns that case away,
  // so a vector result is narrowed only through its extractions.
  if (VTy && any_of(CI.users(),
                    [](User *U) { return !isa<ExtractElementInst>(U); }))
    return nullptr;
  Type *Half = Type::getHalfTy(CI.getContext());
  CallInst *New = reissueSampler(
      CI, VI::vgpu_fsampler,
      VTy ? FixedVectorType::get(Half, VTy->getNumElements()) : Half);
  replaceConvertedUses(*this, CI, New);
  return nullptr;
}

// Folds the conversion into the load: the new load has the conversion's result type and takes over
// its uses. The load must have the conversion as its single use, since no value of the old type
// remains afterwards.
bool InstCombiner::reissueConvertedImageLoad(CallInst &CI) {
  if (!CI.hasOneUse() || CI.arg_size() != 6)
    return false;
  auto *U = dyn_cast<CallInst>(*CI.user_begin());
  Function *Callee = U ? U->getCalledFunction() : nullptr;
  if (!Callee)
    return false;
  // A callee not in the table leaves Conv at the end of the array, so it must be compared with
  // std::end before Conv->Flag is read.
  const auto *Conv = find_if(ShortConverts, [&](const auto &C) {
    return Callee->getName() == C.Name;
  });
  auto *Desc = dyn_cast<ConstantDataVector>(CI.getArgOperand(3));
  if (Conv == std::end(ShortConverts) || !Desc ||
      Desc->getNumElements() < 2 ||
      !Desc->getElementType()->isIntegerTy(32))
    return false;
  uint32_t W0 = uint32_t(Desc->getElementAsInteger(0));
  uint32_t W1 = uint32_t(Desc->getElementAsInteger(1));
  // One of bits 1 and 2 of word 1 must be set, and it gives way to the table's flag. With flag 32,
  // 0x42 loses the 2 and becomes 0x60. If both bits are set, only bit 1 is cleared; if neither is,
  // the load stays as it is.
  if (W1 & 2)
    W1 &= ~2u;
  else if (W1 & 4)
    W1 &= ~4u;
  else
    return false;
  W1 |= uint32_t(Conv->Flag);
  Constant *NewDesc = ConstantDataVector::get(CI.getContext(),
                                              ArrayRef<uint32_t>{W0, W1});
  Function *F = VI::getDeclaration(
      *CI.getModule(), VI::vgpu_opencl_image_load,
      {VI::OverloadType(U->getType()), overload(CI.getArgOperand(0)->getType()),
       overload(CI.getArgOperand(1)->getType()),
       overload(CI.getArgOperand(4)->getType()),
       overload(CI.getArgOperand(5)->getType())});
  Value *Args[] = {CI.getArgOperand(0), CI.getArgOperand(1),
                   CI.getArgOperand(2), NewDesc,
                   CI.getArgOperand(4), CI.getArgOperand(5)};
  CallInst *New = CallInst::Create(F, Args, "", CI.getIterator());
  // The conversion goes first because it uses the load; once it is erased, CI has no user left.
  replaceUses(*U, New);
  erase(*U);
  erase(CI);
  return true;
}

} // namespace vgpu
