//===- VGPUTargetTransformInfo.cpp - Module constant-store queries --------===//

#include "VGPUTargetTransformInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/Analysis/InlineCost.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUConstantFolding.h"

using namespace llvm;

namespace {

// Reads integer settings from a module, with fallbacks by shader kind, and prices IR operations
// for LLVM's cost model. The module queries go through namedInt and checkedInt, which return false
// and leave V unwritten when no integer is found, so V may be read only after true. Several cost
// hooks take the base class's figure and multiply it by the element count from elems. The code at
// the end builds a new VGPUTTIImpl for the function it is asked about.
bool checkedInt(const ConstantInt *CI, uint64_t &V) {
  if (!CI)
    return false;
  VGPU_ASSERT(CI->getValue().getActiveBits() <= 64, "integer wider than 64 bits");
  V = CI->getZExtValue();
  return true;
}

// Only the first operand of the first node counts. A missing or empty node, a null operand and a
// non-integer constant all give false, which sends callers to their defaults.
bool namedInt(const Module &M, StringRef Name, uint64_t &V) {
  const NamedMDNode *N = M.getNamedMetadata(Name);
  if (!N || !N->getNumOperands() || !N->getOperand(0)->getNumOperands())
    return false;
  auto *C = dyn_cast_or_null<ConstantAsMetadata>(N->getOperand(0)->getOperand(0).get());
  return C && checkedInt(dyn_cast<ConstantInt>(C->getValue()), V);
}

} // namespace

uint32_t VGPUTTI::getModuleChipID(const Module &M) {
  const GlobalVariable *G = M.getGlobalVariable("__vorx_gChipID", true);
  uint64_t V;
  // A declaration has no initializer to fetch, hence the test before getInitializer. The result 0
  // stands both for a missing value and for a stored zero.
  if (!G || !G->hasInitializer() ||
      !checkedInt(dyn_cast<ConstantInt>(G->getInitializer()), V))
    return 0;
  return uint32_t(V);
}

uint32_t VGPUTTI::getConstantStoreReserved(const Module &M) {
  uint64_t V;
  // Metadata wins over the shader kind, even when it holds 0.
  if (namedInt(M, "vgpu.constant_store.reserved", V))
    return uint32_t(V);
  unsigned K = VGPU::getShaderKind(M);
  return K == 7 || K == 14 ? 0 : 32;
}

uint32_t VGPUTTI::getConstantStoreLimit(const Module &M, const DeviceLimits *Device) {
  uint64_t V;
  if (namedInt(M, "vgpu.constant_store.limits", V))
    return uint32_t(V);
  unsigned K = VGPU::getShaderKind(M);
  // Kinds 8 to 13: the device word, else the default.
  static const unsigned Word[6] = {4, 0, 3, 5, 1, 2};
  // Word and Default share the index K - 8: kind 10 reads Device->Words[3], or gives 8 when Device
  // is null.
  static const uint32_t Default[6] = {148, 208, 8, 192, 40, 44};
  if (K >= 8 && K <= 13)
    return Device ? Device->Words[Word[K - 8]] : Default[K - 8];
  // Kinds 7, 14 and 15 must carry the metadata; other kinds outside 8 to 13 get 0.
  VGPU_ASSERT(K != 7 && K != 14 && K != 15, "constant-store limit without metadata");
  return 0;
}

namespace {

// Scalars and scalable vectors count as one element, so the costs scaled by this stay unchanged
// for them.
unsigned elems(const Type *T) {
  if (const auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

} // namespace

InstructionCost VGPUTTIImpl::getVectorInstrCost(unsigned Opcode, Type *Val,
                                                TTI::TargetCostKind CostKind,
                                                unsigned Index, Value *Op0,
                                                Value *Op1) const {
  if (Opcode == Instruction::ExtractElement)
    return 0;
  // Inserting at an odd index is free. The unknown index ~0u is itself odd, so without its own
  // test it would be free too.
  if (Opcode == Instruction::InsertElement && Index != ~0u && (Index & 1))
    return 0;
  return BaseT::getVectorInstrCost(Opcode, Val, CostKind, Index, Op0, Op1);
}

InstructionCost VGPUTTIImpl::getShuffleCost(TTI::ShuffleKind Kind, VectorType *Ty,
                                            ArrayRef<int> Mask,
                                            TTI::TargetCostKind CostKind, int Index,
                                            VectorType *SubTp,
                                            ArrayRef<const Value *> Args,
                                            const Instruction *CxtI) const {
  unsigned N = elems(Ty);
  if (Kind == TTI::SK_ExtractSubvector)
    return 0;
  // Inserting at either end is free: with four elements, Index 0 or 4 costs nothing, while 2 pays
  // the scaled base cost.
  if (Kind == TTI::SK_InsertSubvector && (Index == 0 || unsigned(Index) == N))
    return 0;
  return BaseT::getShuffleCost(Kind, Ty, Mask, CostKind, Index, SubTp, Args, CxtI) * N;
}

InstructionCost VGPUTTIImpl::getMemoryOpCost(unsigned, Type *Src, Align, unsigned AS,
                                             TTI::TargetCostKind,
                                             TTI::OperandValueInfo,
                                             const Instruction *) const {
  unsigned F = AS == 2 ? 0 : AS == 3 ? 2 : 10;
  uint64_t Bits = Src->getPrimitiveSizeInBits().getKnownMinValue();
  // Sizes round up to 128-bit units: 96 bits make one unit and 160 bits two, so the latter costs 4
  // in address space 3 and 20 in address space 0.
  return F * ((Bits + 127) / 128);
}

InstructionCost VGPUTTIImpl::getCastInstrCost(unsigned Opcode, Type *Dst, Type *Src,
                                              TTI::CastContextHint CCH,
                                              TTI::TargetCostKind CostKind,
                                              const Instruction *I) const {
  // The source's element count scales the cost, and the added 1 keeps a cast that the base calls
  // free from costing nothing. A base cost of 1 on four elements gives 5.
  return BaseT::getCastInstrCost(Opcode, Dst, Src, CCH, CostKind, I) * elems(Src) + 1;
}

InstructionCost VGPUTTIImpl::getArithmeticInstrCost(
    unsigned Opcode, Type *Ty, TTI::TargetCostKind CostKind,
    TTI::OperandValueInfo Opd1Info, TTI::OperandValueInfo Opd2Info,
    ArrayRef<const Value *> Args, const Instruction *CxtI) const {
  return BaseT::getArithmeticInstrCost(Opcode, Ty, CostKind, Opd1Info, Opd2Info, Args,
                                       CxtI) *
             elems(Ty) +
         1;
}

InstructionCost VGPUTTIImpl::getCmpSelInstrCost(unsigned Opcode, Type *ValTy,
                                                Type *CondTy, CmpInst::Predicate VecPred,
                                                TTI::TargetCostKind CostKind,
                                                const Instruction *I) const {
  return BaseT::getCmpSelInstrCost(Opcode, ValTy, CondTy, VecPred, CostKind, I) *
         elems(ValTy);
}

void VGPUTTIImpl::getUnrollingPreferences(Loop *, ScalarEvolution &,
                                          TTI::UnrollingPreferences &UP,
                                          OptimizationRemarkEmitter *) const {
  // A function outside a module gets kind 0 and so keeps the preferences it came with.
  unsigned K = F->getParent() ? VGPU::getShaderKind(*F->getParent()) : 0;
  if (K != 7 && K != 14)
    return;
  UP.Threshold = 300;
  UP.Count = 0;
  UP.Partial = false;
}

// Returns a bonus for the inlining threshold, 0 when the callee is unknown, as in an indirect
// call.
unsigned VGPUTTIImpl::adjustInliningThreshold(const CallBase *CB) const {
  const Function *Callee = CB ? CB->getCalledFunction() : nullptr;
  if (!Callee)
    return 0;
  unsigned Components = 0;
  bool ByValStruct = false;
  for (const Argument &A : Callee->args()) {
    if (auto *VT = dyn_cast<FixedVectorType>(A.getType()))
      Components += VT->getNumElements();
    else if (A.hasByValAttr() && A.getParamByValType()->isStructTy())
      ByValStruct = true;
    else
      ++Components;
  }
  // Two four-element vectors make 8 components and earn the bonus; one vector and three scalars
  // make 7 and do not. The clamp stops a negative threshold from wrapping to a huge unsigned
  // value.
  if (Components > 7 || ByValStruct)
    return unsigned(2 * std::max(0, getInlineParams().DefaultThreshold));
  return 0;
}

bool VGPUTTIImpl::isLoweredToCall(const Function *F) const {
  return !(F && vgpu::getHiddenArithmeticOpcode(*F)) &&
         BaseT::isLoweredToCall(F);
}

// Calls that stand for arithmetic are priced as that operation before the base class can see a
// call, in step with isLoweredToCall.
InstructionCost VGPUTTIImpl::getInstructionCost(const User *U,
                                                ArrayRef<const Value *> Operands,
                                                TTI::TargetCostKind CostKind) {
  if (unsigned Opcode = vgpu::getHiddenArithmeticOpcode(U))
    return getArithmeticInstrCost(Opcode, U->getType(), CostKind, {}, {}, {});
  // A sign extension to 64 bits is free only if every user is a GEP; one other user, such as an
  // add, brings back the base cost.
  if (const auto *SE = dyn_cast<SExtInst>(U))
    if (SE->getType()->isIntegerTy(64) &&
        llvm::all_of(SE->users(), [](const User *V) { return isa<GetElementPtrInst>(V); }))
      return TTI::TCC_Free;
  return BaseT::getInstructionCost(U, Operands, CostKind);
}

// The lambda runs for each function queried and reads its module's data layout, so the function
// must belong to a module.
TargetIRAnalysis llvm::getVGPUTargetIRAnalysis() {
  return TargetIRAnalysis([](const Function &F) {
    return TargetTransformInfo(VGPUTTIImpl(F.getParent()->getDataLayout(), F));
  });
}

ImmutablePass *llvm::createVGPUTTIPass() {
  return createTargetTransformInfoWrapperPass(getVGPUTargetIRAnalysis());
}

// Builds the same object as getVGPUTargetIRAnalysis; the two must stay alike, or costs would
// depend on the route taken.
TargetTransformInfo VGPUTargetMachine::getTargetTransformInfo(const Function &F) const {
  return TargetTransformInfo(VGPUTTIImpl(F.getParent()->getDataLayout(), F));
}
