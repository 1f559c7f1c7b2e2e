//===- VGPUCodeMetrics.cpp - Block sizes with the GPU's work counted ------===//

#include "VGPUCodeMetrics.h"
#include "VGPUShaderKind.h"

#include "llvm/ADT/StringSet.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/VGPU/VGPUConstantFolding.h"

using namespace llvm;
using namespace llvm::PatternMatch;

namespace {

// Whether Name is one of the listed intrinsics or an overload of one.
bool inGroup(StringRef Name, const StringSet<> &Group) {
  if (Group.contains(Name))
    return true;
  // Cuts one dotted suffix at a time, so the longest prefix is tried first: "llvm.sqrt.f32"
  // misses, then "llvm.sqrt" hits. The bound of 5 ends the search before the bare "llvm". Cutting
  // at dots also keeps "llvm.exp2" from matching as an overload of "llvm.exp".
  for (size_t Dot = Name.rfind('.'); Dot != StringRef::npos && Dot > 5;
       Dot = Name.rfind('.', Dot - 1)) {
    if (Group.contains(Name.substr(0, Dot)))
      return true;
  }
  return false;
}

// Hits raise NumExpensiveOps and add no precision cost.
const StringSet<> &expensiveMath() {
  static const StringSet<> S = {"llvm.cos", "llvm.exp", "llvm.exp2", "llvm.log2",
                                "llvm.sin", "llvm.sqrt", "llvm.vgpu.dp2", "llvm.vgpu.dp3",
                                "llvm.vgpu.dp4", "llvm.vgpu.rcp", "llvm.vgpu.rsq"};
  return S;
}

// Hits add their cost to the half or the other total, chosen by the call's result type.
const StringSet<> &precisionCost() {
  static const StringSet<> S = {
      "llvm.iabs", "llvm.vgpu.add64", "llvm.vgpu.fchkpt", "llvm.vgpu.fcmpx",
      "llvm.vgpu.floor", "llvm.vgpu.iadd.sat", "llvm.vgpu.iadd.shr", "llvm.vgpu.ichkpt",
      "llvm.vgpu.icmpx", "llvm.vgpu.imad", "llvm.vgpu.imax", "llvm.vgpu.imin",
      "llvm.vgpu.isub.sat", "llvm.vgpu.isub.shr", "llvm.vgpu.mad", "llvm.vgpu.max",
      "llvm.vgpu.min", "llvm.vgpu.mmadsh", "llvm.vgpu.mul16", "llvm.vgpu.mulhi",
      "llvm.vgpu.mulshi", "llvm.vgpu.sad", "llvm.vgpu.smad24", "llvm.vgpu.smul24",
      "llvm.vgpu.uadd.sat", "llvm.vgpu.uadd.shr", "llvm.vgpu.umad", "llvm.vgpu.umad24",
      "llvm.vgpu.umad32", "llvm.vgpu.umadsh", "llvm.vgpu.umax", "llvm.vgpu.umin",
      "llvm.vgpu.umul16", "llvm.vgpu.umul24", "llvm.vgpu.umull16", "llvm.vgpu.usub.sat",
      "llvm.vgpu.usub.shr"};
  return S;
}

// These are skipped entirely while freeShaderIdioms is set; otherwise they count as ordinary
// instructions.
const StringSet<> &constantLoads() {
  static const StringSet<> S = {"llvm.vgpu.fldc", "llvm.vgpu.ildc",
                                "llvm.vgpu.sized.dyn.fldc", "llvm.vgpu.sized.dyn.ildc",
                                "llvm.vgpu.sized.fldc", "llvm.vgpu.sized.ildc"};
  return S;
}

const StringSet<> &samplers() {
  static const StringSet<> S = {"llvm.vgpu.fsampler", "llvm.vgpu.isampler"};
  return S;
}

// Group A: the image reads and writes (not the depth-image forms).
bool isImageReadWrite(StringRef N) {
  // Built once, on first use. The lookup is exact, unlike inGroup, so a name with an extra suffix
  // does not count.
  static const StringSet<> S = [] {
    StringSet<> R;
    for (const char *X :
         {"image1.f", "image1.i", "image1a", "image1au", "image1u.f", "image1u.i", "image2",
          "image2a", "image2au", "image2u", "image3", "image3u", "image.no.sampler.1",
          "image.no.sampler.1a", "image.no.sampler.1au", "image.no.sampler.1b",
          "image.no.sampler.1bu", "image.no.sampler.1u", "image.no.sampler.2",
          "image.no.sampler.2a", "image.no.sampler.2au", "image.no.sampler.2u",
          "image.no.sampler.3", "image.no.sampler.3u"})
      R.insert((Twine("llvm.opencl.read.") + X).str());
    for (const char *X : {"image1", "image1a", "image1au", "image1b", "image1bu", "image1u",
                          "image2", "image2a", "image2au", "image2u", "image3", "image3u"})
      R.insert((Twine("llvm.opencl.write.") + X).str());
    return R;
  }();
  return S.contains(N);
}

bool isNonDuplicable(StringRef N) {
  return N == "llvm.vorx.barrier" || N == "llvm.vgpu.getone" || N == "llvm.vgpu.lastuse" ||
         N == "llvm.vgpu.sub.group.barrier" || N == "llvm.vgpu.work.group.barrier";
}

// Instructions that cost nothing: phis, constant-index GEPs, debug and
// lifetime markers, no-op casts.
bool isFree(const Instruction &I, const DataLayout *TD) {
  // Instructions accepted here are skipped before any counter changes, so they do not appear in
  // the block size either.
  if (isa<PHINode>(I) || isa<DbgInfoIntrinsic>(I))
    return true;
  if (const auto *II = dyn_cast<IntrinsicInst>(&I))
    if (II->isLifetimeStartOrEnd() || II->isAssumeLikeIntrinsic())
      return true;
  if (const auto *GEP = dyn_cast<GetElementPtrInst>(&I))
    return GEP->hasAllConstantIndices();
  if (const auto *C = dyn_cast<CastInst>(&I)) {
    // A bitcast is decided here and does not reach the data layout test: pointer to pointer is
    // free, a vector of two i16 to i32 is not.
    if (C->getOpcode() == Instruction::BitCast)
      return C->getSrcTy() == C->getDestTy() ||
             (C->getSrcTy()->isPtrOrPtrVectorTy() && C->getDestTy()->isPtrOrPtrVectorTy());
    // Without a data layout, casts other than bitcasts are treated as costing something.
    if (TD)
      return C->isNoopCast(*TD);
  }
  return false;
}

bool isHalf(const Type *T) { return T->isHalfTy(); }

} // namespace

void VGPUCodeMetrics::checkShaderKind(const BasicBlock *BB) {
  if (shaderKindChecked)
    return;
  // Set before the early return, so a module without the shader language global is not searched
  // again for the next block.
  shaderKindChecked = true;
  const Module *M = BB->getParent() ? BB->getParent()->getParent() : nullptr;
  if (!M || !M->getGlobalVariable("__vorx_gShaderLang", true))
    return;
  unsigned K = VGPU::getShaderKind(*M);
  // Bits 0, 7 and 14 of the mask are clear, so kinds 1 to 6, 8 to 13 and 15 get the free idioms.
  // The bound on K keeps the shift within the mask's 16 bits.
  if (K <= 15 && ((0xBF7Eu >> K) & 1))
    freeShaderIdioms = true;
}

// Adds one block to the running totals. Each block should be passed once: a repeat would add to
// the totals again, while its NumBBInsts entry is merely overwritten.
void VGPUCodeMetrics::analyzeBasicBlock(const BasicBlock *BB, const DataLayout *TD,
                                        const TargetTransformInfo *TTI) {
  checkShaderKind(BB);
  ++NumBlocks;
  unsigned Before = NumInsts;
  const auto Kind = TargetTransformInfo::TCK_RecipThroughput;
  auto AddCost = [&](const Type *T, unsigned C) {
    (isHalf(T) ? HalfTypeCost : OtherTypeCost) += C;
  };
  auto Cost = [](InstructionCost C) {
    // An invalid cost from the target counts as 1, the same as having no cost model.
    return C.isValid() ? unsigned(*C.getValue()) : 1u;
  };
  for (const Instruction &I : *BB) {
    if (isFree(I, TD))
      continue;
    // These idioms leave the loop before the pointer-vector test below, so with the flag set a
    // constant extract from a pointer vector does not raise hasPointerVectorAccess.
    if (freeShaderIdioms &&
        ((isa<ExtractElementInst>(I) && isa<Constant>(I.getOperand(1))) ||
         match(&I, m_Neg(m_Value())) || match(&I, m_FNeg(m_Value())) ||
         match(&I, m_Not(m_Value()))))
      continue;
    if (isa<ExtractElementInst>(I) || isa<InsertElementInst>(I))
      if (I.getOperand(0)->getType()->getScalarType()->isPointerTy())
        hasPointerVectorAccess = true;
    // Arithmetic hidden from LLVM's folders counts as its instruction.
    const unsigned Hidden = vgpu::getHiddenArithmeticOpcode(&I);
    const unsigned Opcode = Hidden ? Hidden : I.getOpcode();
    const auto *Call = Hidden ? nullptr : dyn_cast<CallBase>(&I);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    bool Intrinsic = Callee && Callee->isIntrinsic();
    if (Intrinsic) {
      StringRef N = Callee->getName();
      if (freeShaderIdioms && inGroup(N, constantLoads()))
        continue;
      unsigned C = 1;
      if (TTI && Callee->getIntrinsicID() != Intrinsic::not_intrinsic)
        C = Cost(TTI->getIntrinsicInstrCost(
            IntrinsicCostAttributes(Callee->getIntrinsicID(), *cast<CallBase>(&I)), Kind));
      // The groups are tried in order and the first hit decides. The instruction's opcode is still
      // a call, so the switch below adds nothing a second time.
      if (inGroup(N, expensiveMath()))
        ++NumExpensiveOps;
      else if (inGroup(N, precisionCost()))
        AddCost(I.getType(), C);
      else if (inGroup(N, samplers())) {
        // Sampler calls are all counted, but the texture is recorded only when argument 1 is an
        // intrinsic call whose own argument 0 is a symbol lookup. The set keeps each symbol once:
        // two samples of one texture give two calls and one symbol.
        ++NumSamplerCalls;
        if (Call->arg_size() >= 2)
          if (const auto *Inner = dyn_cast<CallBase>(Call->getArgOperand(1)))
            if (Inner->getCalledFunction() && Inner->getCalledFunction()->isIntrinsic() &&
                Inner->arg_size() >= 1)
              if (const auto *Sym = dyn_cast<CallBase>(Inner->getArgOperand(0)))
                if (Sym->getCalledFunction() &&
                    Sym->getCalledFunction()->getName() == "llvm.vgpu.get.sym.loc.by.enum" &&
                    Sym->arg_size() >= 1)
                  SampledTextureSymbols.insert(Sym->getArgOperand(0));
      }
    }
    switch (Opcode) {
    case Instruction::Add: case Instruction::FAdd: case Instruction::Sub:
    case Instruction::FSub: case Instruction::Mul: case Instruction::FMul:
    case Instruction::Shl: case Instruction::LShr: case Instruction::AShr:
    case Instruction::And: case Instruction::Xor:
      AddCost(I.getType(), TTI ? Cost(TTI->getArithmeticInstrCost(Opcode, I.getType(), Kind)) : 1);
      break;
    case Instruction::ICmp: case Instruction::FCmp: case Instruction::Select:
      // The result type selects the total. A compare yields i1 and so adds to OtherTypeCost even
      // when it compares halves; a select of halves adds to HalfTypeCost.
      AddCost(I.getType(), TTI ? Cost(TTI->getCmpSelInstrCost(I.getOpcode(), I.getType(), nullptr,
                                                           CmpInst::BAD_ICMP_PREDICATE, Kind))
                               : 1);
      break;
    case Instruction::UDiv: case Instruction::SDiv: case Instruction::FDiv:
      ++NumExpensiveOps;
      break;
    default:
      break;
    }
    if (Call) {
      if (Intrinsic) {
        if (isImageReadWrite(Callee->getName()))
          ++NumTextureReadWrites;
        if (isNonDuplicable(Callee->getName()))
          hasNonDuplicableCall = true;
      } else {
        // A local function with a single use whose call permits inlining is likely to vanish into
        // its caller.
        if (Callee && Callee->hasLocalLinkage() && Callee->hasOneUse() && !Call->isNoInline())
          ++NumInlineCandidates;
        if (Callee && Callee == BB->getParent())
          isRecursive = true;
        // Arguments count as instructions on top of the call itself, so a call with three
        // arguments adds four. Indirect calls and inline assembly come here too, but inline
        // assembly is kept out of NumCalls.
        NumInsts += Call->arg_size();
        if (!Call->isInlineAsm())
          ++NumCalls;
      }
    }
    if (const auto *A = dyn_cast<AllocaInst>(&I))
      if (!A->isStaticAlloca())
        usesDynamicAlloca = true;
    if (isa<ExtractElementInst>(I) || I.getType()->isVectorTy())
      ++NumVectorInsts;
    ++NumInsts;
  }
  if (const Instruction *T = BB->getTerminator()) {
    if (isa<ReturnInst>(T))
      ++NumRets;
    if (isa<IndirectBrInst>(T))
      containsIndirectBr = true;
  }
  // Stores the block's own share, the difference from the total at entry.
  NumBBInsts[BB] = NumInsts - Before;
}
