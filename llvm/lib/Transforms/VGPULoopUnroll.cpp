//===- VGPULoopUnroll.cpp - The GPU's loop unrolling decision -------------===//
#include "llvm/VGPU/VGPULoopUnroll.h"

#include "VGPUCodeMetrics.h"
#include "VGPUTargetTransformInfo.h"

#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Transforms/Utils/UnrollLoop.h"
#include "llvm/VGPU/ModuleTuningFlags.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>

using namespace llvm;

// "unroll-threshold", "unroll-count", "unroll-allow-partial", "unroll-runtime"
// and "pragma-unroll-threshold" are LLVM's own options: the pass reads them
// when they occurred and takes its own defaults otherwise.
static cl::opt<unsigned>
    UnrollRTThreshold("unroll-rt-threshold", cl::init(100), cl::Hidden,
                      cl::desc("The cut-off point for automatic loop unrolling"));
// While this is on, a loop that contains other loops is unrolled only when it is known to run
// once.
static cl::opt<bool> UnrNoOuter("unroll-no-outer", cl::init(true));
// Turns on the refusal in run of loops whose copies would hold more than two texture reads or
// writes on a GPU target.
static cl::opt<bool> EnableTextureIntrinCheck("unroll-enable-texture-intrin-check",
                                              cl::init(false));

namespace vgpu {

namespace {

// Serves twice: as the threshold when none was given, and as the starting value handed to the
// target's preference hook.
constexpr unsigned DefaultThreshold = 378;
constexpr unsigned DefaultPragmaThreshold = 350;
// As a threshold this lifts the limit: run then unrolls before it looks at calls or size. Computed
// thresholds stop one below it.
constexpr unsigned NoLimit = 0xFFFFFFFFu;
constexpr const char *RemarkPass = "loop-unroll";

// The cast is unchecked, so T must be the type the option was declared with. Null when no option
// of that name is registered.
template <typename T> cl::opt<T> *llvmOption(StringRef Name) {
  StringMap<cl::Option *> &Opts = cl::getRegisteredOptions();
  auto It = Opts.find(Name);
  return It == Opts.end() ? nullptr : static_cast<cl::opt<T> *>(It->second);
}

// Tells an explicit setting from a default, even when both have the same value.
bool occurred(StringRef Name) {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find(Name);
  return It != Opts.end() && It->second->getNumOccurrences() > 0;
}

// The option's value when it occurred on the command line, else Default.
template <typename T> T boundOption(StringRef Name, T Default) {
  cl::opt<T> *O = llvmOption<T>(Name);
  return O && O->getNumOccurrences() ? O->getValue() : Default;
}

// A missing flag and a flag set to 0 read alike, so 0 means "not set" to callers. Only the low 32
// bits are kept.
unsigned moduleFlag(const Module &M, StringRef Key) {
  return unsigned(readTuningFlag(M, Key, 0) & 0xFFFFFFFFu);
}

// The hint's node, under LLVM's old name or its current one.
MDNode *hint(const Loop &L, StringRef Old, StringRef New) {
  MDNode *ID = L.getLoopID();
  if (!ID)
    return nullptr;
  // The old name wins when a loop carries both. An empty New means there is no second name to try.
  if (MDNode *MD = GetUnrollMetadata(ID, Old))
    return MD;
  return New.empty() ? nullptr : GetUnrollMetadata(ID, New);
}

// The integer operand of a hint; Default when it has none.
uint64_t hintValue(const MDNode *MD, uint64_t Default) {
  // Operand 0 is the hint's name and operand 1 its value, so a node with one operand is a bare
  // hint.
  if (!MD || MD->getNumOperands() < 2)
    return Default;
  if (auto *C = mdconst::dyn_extract<ConstantInt>(MD->getOperand(1)))
    return C->getZExtValue();
  return Default;
}

bool isCalleeNamed(const Instruction &I, StringRef Base) {
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F)
    return false;
  // An overload suffix must start with a dot: "llvm.vgpu.fsampler.x" matches the base
  // "llvm.vgpu.fsampler", but "llvm.vgpu.fsamplerx" does not.
  StringRef N = F->getName();
  return N == Base || (N.starts_with(Base) && N.size() > Base.size() &&
                       N[Base.size()] == '.');
}

// IV itself, or IV through casts and arithmetic with loop-invariant values.
bool isInductionExpression(const Value *V, const Loop &L, const PHINode *IV,
                           unsigned Depth = 0) {
  if (V == IV)
    return true;
  // Bounds the recursion on long chains. The test for IV comes first, so IV is still found under
  // nine operations.
  if (Depth > 8)
    return false;
  const auto *I = dyn_cast<Instruction>(V);
  // A value computed outside the loop is the same in every iteration and cannot follow IV.
  if (!I || !L.contains(I))
    return false;
  if (isa<CastInst>(I))
    return isInductionExpression(I->getOperand(0), L, IV, Depth + 1);
  switch (I->getOpcode()) {
  case Instruction::Add:
  case Instruction::Sub:
  case Instruction::Mul:
  case Instruction::Shl:
  case Instruction::Or:
  case Instruction::And: {
    const Value *A = I->getOperand(0), *B = I->getOperand(1);
    // Accepts forms such as i + 4 or i << 2. Two operands that both vary in the loop are refused.
    if (L.isLoopInvariant(B))
      return isInductionExpression(A, L, IV, Depth + 1);
    // With the invariant on the left only commutative operations pass: 4 + i does, 10 - i does
    // not.
    if (L.isLoopInvariant(A) && I->isCommutative())
      return isInductionExpression(B, L, IV, Depth + 1);
    return false;
  }
  default:
    return false;
  }
}

// Whether a block of L branches on an integer compare of a header phi with a
// constant.
bool exitsOnPhiCompare(const Loop &L) {
  // Only header phis count. A latch that compares the incremented value, i + 1 with 16, does not
  // match, while one that compares i itself with 16 does.
  SmallPtrSet<const PHINode *, 8> Phis;
  for (const PHINode &P : L.getHeader()->phis())
    Phis.insert(&P);
  for (const BasicBlock *BB : L.blocks()) {
    const auto *Br = dyn_cast<BranchInst>(BB->getTerminator());
    if (!Br || !Br->isConditional())
      continue;
    const auto *Cmp = dyn_cast<ICmpInst>(Br->getCondition());
    if (!Cmp)
      continue;
    const Value *A = Cmp->getOperand(0), *B = Cmp->getOperand(1);
    auto IsPhi = [&](const Value *V) {
      const auto *P = dyn_cast<PHINode>(V);
      return P && Phis.count(P);
    };
    // The constant may stand on either side, but a bound known only at run time does not match.
    if ((IsPhi(A) && isa<Constant>(B)) || (IsPhi(B) && isa<Constant>(A)))
      return true;
  }
  return false;
}

// A vector of constants indexed by the induction variable unrolls into
// constants; worth it when the constants outweigh the loop's samples.
bool constantVectorRule(const Loop &L, unsigned TC, unsigned LoopSize,
                        unsigned Threshold, const DataLayout &DL) {
  // The canonical variable starts at 0 and steps by 1. Without one, or without a known trip count,
  // the rule does not apply.
  const PHINode *IV = L.getCanonicalInductionVariable();
  if (!TC || !IV)
    return false;
  // W is the lane count of the first indexed vector that is built by insertelement; it stays 0 if
  // there is none, which fails the width test below.
  uint64_t ConstInserts = 0, ConstBytes = 0, SampleBytes = 0, W = 0;
  bool Found = false;
  for (const BasicBlock *BB : L.blocks()) {
    for (const Instruction &I : *BB) {
      if (const auto *E = dyn_cast<ExtractElementInst>(&I)) {
        if (isa<Constant>(E->getIndexOperand()) ||
            !isInductionExpression(E->getIndexOperand(), L, IV))
          continue;
        const Value *V = E->getVectorOperand();
        uint64_t B = E->getType()->getScalarSizeInBits();
        if (isa<InsertElementInst>(V) && W == 0)
          W = cast<FixedVectorType>(V->getType())->getNumElements();
        uint64_t N = 0;
        // Walks the chain from the last insert back towards the first and stops at the first lane
        // whose value is not constant. Sixteen constant 32-bit lanes give N = 16 and 64 bytes.
        for (const auto *IE = dyn_cast<InsertElementInst>(V);
             IE && isa<Constant>(IE->getOperand(1));
             IE = dyn_cast<InsertElementInst>(IE->getOperand(0)))
          ++N;
        ConstInserts += N;
        ConstBytes += N * B / 8;
        Found = true;
      } else if (isCalleeNamed(I, "llvm.vgpu.fsampler") ||
                 isCalleeNamed(I, "llvm.vgpu.isampler")) {
        // Samples are weighed over the whole loop: a 128-bit result with TC = 4 counts 64 bytes.
        SampleBytes += DL.getTypeSizeInBits(I.getType()).getFixedValue() * TC / 8;
      }
    }
    if (Found)
      break;
  }
  // The LoopSize test must come before the subtraction, which would wrap otherwise. With TC = 16,
  // LoopSize = 39 and 16 constant inserts the cost is 16 * 23 = 368, which fits 378 although the
  // plain size is 624.
  return ConstBytes != 0 && W >= 12 && ConstBytes >= SampleBytes &&
         LoopSize >= ConstInserts &&
         uint64_t(TC) * (LoopSize - ConstInserts) <= Threshold;
}

// Texture reads whose latency the loop's arithmetic cannot hide.
bool textureLatencyRule(const VGPUCodeMetrics &CM, const VGPUTriple &T) {
  if (!T.isGPUTarget() || T.getChipID() < 0x05000000u)
    return false;
  // A zero width yields 0, which avoids a division by zero and gives that class of operations no
  // cost.
  auto Ceil = [](unsigned A, unsigned B) { return B ? (A + B - 1) / B : 0; };
  unsigned I = T.getGPUWidth0(), F = T.getGPUWidth1(), H = T.getGPUWidth2(),
           S = T.getGPUWidth3();
  // Each class is charged the first width divided by its own, rounded up: widths 32 and 16 make
  // two cycles per operation.
  uint64_t Cycles = uint64_t(Ceil(I, F)) * CM.OtherTypeCost +
                    uint64_t(Ceil(I, H)) * CM.HalfTypeCost +
                    uint64_t(Ceil(I, S)) * CM.NumExpensiveOps;
  uint64_t Resources = CM.SampledTextureSymbols.size();
  // Textures count in groups of four, rounded up. Five textures make two groups and a limit of
  // 320, so 53 cycles pass (318) and 54 do not (324). With no sampled textures the limit is 0 and
  // the rule fails.
  return 6 * Cycles < 160 * ((Resources + 3) / 4);
}

} // namespace

// Appends one entry to each of three module lists, for outermost loops only. A second call for the
// same loop would add a second set, so run guards against that.
void recordLoopTextureSamples(const Loop &L, const LoopTexSam &C) {
  if (L.getParentLoop())
    return;
  Module &M = *L.getHeader()->getParent()->getParent();
  Type *I32 = Type::getInt32Ty(M.getContext());
  auto Add = [&](StringRef Name, unsigned V) {
    M.getOrInsertNamedMetadata(Name)->addOperand(MDNode::get(
        M.getContext(), ConstantAsMetadata::get(ConstantInt::get(I32, V))));
  };
  Add("vgpu.tex.sam.in.loop", C.InLoop);
  Add("vgpu.tex.sam.in.loop.unroll.if.possible", C.IfUnrolled);
  Add("vgpu.tex.sam.in.loop.if.not.unroll", C.IfNotUnrolled);
}

// For each argument -1 means "not given". An argument beats the command-line option, which beats
// the built-in default.
VGPULoopUnrollPass::VGPULoopUnrollPass(int Threshold, int Count,
                                       int AllowPartial) {
  CurrentCount = Count == -1 ? boundOption<unsigned>("unroll-count", 0)
                             : unsigned(Count);
  CurrentThreshold = Threshold == -1
                         ? boundOption<unsigned>("unroll-threshold", DefaultThreshold)
                         : unsigned(Threshold);
  CurrentAllowPartial = AllowPartial == -1
                            ? boundOption<bool>("unroll-allow-partial", false)
                            : AllowPartial != 0;
  // These flags remember which settings were explicit, so that run does not replace them with the
  // target's preferences.
  UserCount = Count != -1 || occurred("unroll-count");
  UserThreshold = Threshold != -1 || occurred("unroll-threshold");
  UserAllowPartial = AllowPartial != -1 || occurred("unroll-allow-partial");
  UserPragmaThreshold = occurred("pragma-unroll-threshold");
  RuntimeThreshold = Threshold != -1 ? unsigned(Threshold) : UnrollRTThreshold;
}

// Settles a count and a threshold from flags, hints and target preferences, then tests the size.
// Exits go through NotUnrolled or Unroll, except the early one for outer loops, which records its
// samples itself.
PreservedAnalyses VGPULoopUnrollPass::run(Loop &L, LoopAnalysisManager &,
                                          LoopStandardAnalysisResults &AR,
                                          LPMUpdater &U) {
  Function &F = *L.getHeader()->getParent();
  Module &M = *F.getParent();
  const DataLayout &DL = M.getDataLayout();
  VGPUTriple &Triple = getTargetTriple(F.getContext());
  OptimizationRemarkEmitter ORE(&F);
  // Counts is keyed by loop address and carries results from inner loops to their parents.
  // Addresses from another function mean nothing here, so the map is emptied when the function
  // changes.
  if (CountsOf != &F) {
    Counts.clear();
    CountsOf = &F;
  }

  // 1-3: tuning flags, metrics, trip count.
  const unsigned UF = moduleFlag(M, LoopUnrollFactorFlag);
  const unsigned UT = moduleFlag(M, LoopUnrollThresholdFlag);
  // On a GPU target this object supplies both the metrics and the unrolling preferences;
  // UnrollLoop itself still receives AR.TTI.
  std::optional<TargetTransformInfo> GPUTTI;
  if (Triple.isGPUTarget())
    GPUTTI.emplace(VGPUTTIImpl(DL, F));
  const TargetTransformInfo &TTI = GPUTTI ? *GPUTTI : AR.TTI;
  VGPUCodeMetrics CM;
  for (BasicBlock *BB : L.blocks())
    CM.analyzeBasicBlock(BB, &DL, &TTI);
  BasicBlock *Latch = L.getLoopLatch();
  // TC = 0 stands for an unknown trip count throughout this method.
  const unsigned TC = Latch ? AR.SE.getSmallConstantTripCount(&L, Latch) : 0;
  // UnrollLoop finds the trip multiple itself.
  unsigned LoopSize = std::max(1u, CM.NumInsts);
  // The size is kept at 1 or more because it is a divisor later. Here four iterations count as
  // size 4, so they fit a threshold of 4 or more.
  if (CM.hasPointerVectorAccess && Latch && TC == 4)
    LoopSize = 1;

  // 4: texture samples, inner loops first.
  LoopTexSam &C = Counts[&L];
  C = LoopTexSam();
  // L's blocks include those of its subloops, so Own starts with their samples too. The loop below
  // takes them out again.
  unsigned Own = CM.NumSamplerCalls, I = 0, N = 0;
  C.IfNotUnrolled = Own;
  for (const Loop *Sub : L.getSubLoops()) {
    auto It = Counts.find(Sub);
    // A subloop without a record is not subtracted, so its samples stay in Own.
    if (It == Counts.end())
      continue;
    I += It->second.IfUnrolled;
    N += It->second.InLoop;
    Own -= std::min(Own, It->second.IfNotUnrolled);
  }
  // An inner loop with TC = 4 and 2 samples gets IfUnrolled = 8 and InLoop = 0. A parent with one
  // sample of its own then gets 3 * (8 + 1) = 27 for TC = 3, or InLoop = 9 when its count is
  // unknown.
  if (TC) {
    C.IfUnrolled = TC * (I + Own);
    C.InLoop = TC * N;
  } else {
    C.InLoop = I + Own + N;
    C.IfUnrolled = 0;
  }
  // A copy, because Unroll may erase the map entry that C refers to.
  const LoopTexSam Samples = C;

  bool Recorded = false;
  // The common exit for a loop left as it is. It records the samples unless the outer-loop step
  // has already done so.
  auto NotUnrolled = [&]() {
    if (!Recorded)
      recordLoopTextureSamples(L, Samples);
    return PreservedAnalyses::all();
  };
  auto Missed = [&](StringRef Key, StringRef Text) {
    ORE.emit([&] {
      return OptimizationRemarkMissed(RemarkPass, Key, L.getStartLoc(), L.getHeader())
             << Text;
    });
  };
  auto Analysis = [&](StringRef Key, auto Build) {
    ORE.emit([&] {
      OptimizationRemarkAnalysis R(RemarkPass, Key, L.getStartLoc(), L.getHeader());
      Build(R);
      return R;
    });
  };
  const bool Runtime = boundOption<bool>("unroll-runtime", true);
  auto Unroll = [&](unsigned Cnt) {
    // One copy of a loop with an unknown count changes nothing. With TC = 1 a count of 1 goes on,
    // since the back edge can be removed.
    if (Cnt == 0 || (TC == 0 && Cnt < 2))
      return NotUnrolled();
    Loop *Parent = L.getParentLoop();
    // Taken before UnrollLoop runs, so that loops it creates at this level can be told from those
    // already there.
    SmallPtrSet<Loop *, 4> OldLoops;
    if (Parent)
      OldLoops.insert(Parent->begin(), Parent->end());
    else
      OldLoops.insert(AR.LI.begin(), AR.LI.end());
    // Copied now because L may no longer exist when the name is needed.
    std::string Name = L.getName().str();
    // A count above the trip count is cut to it: TC = 4 and Cnt = 8 unroll fully by 4.
    bool Complete = TC && Cnt >= TC;
    UnrollLoopOptions ULO;
    ULO.Count = Complete ? TC : Cnt;
    ULO.Force = false;
    // A remainder is needed only when the copies may not divide the trip count: TC = 10 by 4
    // leaves 2, TC = 12 by 4 leaves none.
    ULO.Runtime = Runtime && !Complete && (TC == 0 || TC % Cnt != 0);
    ULO.AllowExpensiveTripCount = false;
    ULO.UnrollRemainder = false;
    ULO.ForgetAllSCEV = false;
    LoopUnrollResult R = UnrollLoop(&L, ULO, &AR.LI, &AR.SE, &AR.DT, &AR.AC,
                                    &AR.TTI, &ORE, /*PreserveLCSSA=*/true);
    if (R == LoopUnrollResult::Unmodified)
      return NotUnrolled();
    // New sibling loops (children of a fully unrolled loop, remainders) are
    // visited; the loop itself may be gone.
    SmallVector<Loop *, 4> Siblings;
    // From here L is only compared by address until it is found in the list, since full unrolling
    // may have destroyed it.
    bool Valid = false;
    for (Loop *S : Parent ? ArrayRef<Loop *>(Parent->getSubLoops())
                          : ArrayRef<Loop *>(AR.LI.getTopLevelLoops())) {
      if (S == &L)
        Valid = true;
      else if (!OldLoops.count(S))
        Siblings.push_back(S);
    }
    U.addSiblingLoops(Siblings);
    if (!Valid) {
      // A later loop could be allocated at the same address and would otherwise be taken for this
      // one.
      Counts.erase(&L);
      U.markLoopAsDeleted(L, Name);
    }
    return getLoopPassPreservedAnalyses();
  };

  // 5: outer loops stay, unless they run once.
  if (UnrNoOuter && !L.isInnermost()) {
    // Recorded is set so that a run-once loop which is refused further down does not add its
    // samples again.
    recordLoopTextureSamples(L, Samples);
    Recorded = true;
    if (!(Latch && TC == 1))
      return PreservedAnalyses::all();
  }

  // 6-7: hints and the forcing factors.
  MDNode *Enable = hint(L, "llvm.loopunroll.enable", "");
  // An enable hint without a value counts as 1, so only an explicit 0 disables.
  bool Disable = (Enable && hintValue(Enable, 1) == 0) ||
                 hint(L, "llvm.loop.unroll.disable", "");
  if (UF == 1 || Disable)
    return NotUnrolled();
  // This factor asks for full unrolling and passes over the later checks. With an unknown trip
  // count TC is 0, and Unroll leaves the loop alone.
  if (UF == 31)
    return Unroll(TC);

  // 8: the target's preferences.
  unsigned Threshold = CurrentThreshold, Count = CurrentCount;
  bool AllowPartial = CurrentAllowPartial;
  unsigned PragmaThreshold = boundOption<unsigned>("pragma-unroll-threshold",
                                                   DefaultPragmaThreshold);
  // The target is asked unless all four settings are explicit. Fields it leaves untouched keep the
  // values set here.
  if (!(UserThreshold && UserCount && UserAllowPartial && UserPragmaThreshold)) {
    TargetTransformInfo::UnrollingPreferences UP{};
    UP.Threshold = DefaultThreshold;
    UP.Count = 0;
    UP.Partial = false;
    TTI.getUnrollingPreferences(&L, AR.SE, UP, &ORE);
    if (!UserThreshold)
      Threshold = UP.Threshold;
    if (!UserCount)
      Count = UP.Count;
    if (!UserAllowPartial)
      AllowPartial = UP.Partial;
    // No target gives a pragma threshold of its own.
    if (!UserPragmaThreshold)
      PragmaThreshold = DefaultPragmaThreshold;
  }

  // 9-10: pragmas and the count.
  bool PragmaEnable = (Enable && hintValue(Enable, 1) != 0) ||
                      hint(L, "llvm.loop.unroll.enable", "") ||
                      hint(L, "llvm.loop.unroll.full", "");
  unsigned PragmaCount =
      unsigned(hintValue(hint(L, "llvm.loopunroll.count", "llvm.loop.unroll.count"), 0));
  bool HasPragma = PragmaEnable || PragmaCount != 0;
  unsigned Cnt;
  if (UserCount && Count != 0)
    Cnt = TC ? std::min(Count, TC) : Count;
  else if (PragmaCount)
    Cnt = TC ? std::min(PragmaCount, TC) : PragmaCount;
  else
    Cnt = TC;

  // 11-12: the threshold.
  unsigned T = Threshold;
  const bool OptSize = F.hasFnAttribute(Attribute::OptimizeForSize);
  if (!UserThreshold && OptSize)
    T = 50;
  // Doubles the threshold, 378 to 756, for loops that test a phi against a constant. Large values
  // stop at NoLimit - 1, so doubling cannot lift the limit by accident.
  auto CompareRule = [&] {
    if (!OptSize && exitsOnPhiCompare(L) && T != NoLimit)
      T = T > NoLimit / 2 ? NoLimit - 1 : T * 2;
  };
  if (HasPragma) {
    if (T != NoLimit)
      T = std::max(T, PragmaThreshold);
    if (TC)
      CompareRule();
  } else if (TC) {
    CompareRule();
  } else if (Runtime && T == 0) {
    T = RuntimeThreshold;
  }
  if (UF != 0)
    Cnt = UF;
  else if (UT != 0)
    T = UT;
  if (T == NoLimit)
    return Unroll(Cnt);

  // 14-16: what may not be duplicated.
  Analysis("LoopSize", [&](OptimizationRemarkAnalysis &R) {
    R << "Loop Size = " << ore::NV("LoopSize", LoopSize);
  });
  if (CM.NumInlineCandidates != 0) {
    Missed("InlinableCalls", "Not unrolling loop with inlinable calls");
    return NotUnrolled();
  }
  // A loop that runs once is exempt because unrolling it makes no second copy of the call.
  if (CM.hasNonDuplicableCall && TC != 1) {
    Missed("NonDuplicableCalls",
           "Not unrolling loop with non duplicable calls such as barrier");
    return NotUnrolled();
  }
  // One access with a count of 2 passes, two accesses with a count of 2 make 4 and are refused.
  // The product is 64 bits wide so that it cannot wrap.
  if (EnableTextureIntrinCheck && Triple.isGPUTarget() &&
      uint64_t(Cnt) * CM.NumTextureReadWrites > 2) {
    Missed("TextureCalls", "Not unrolling loop with more than 2 Texture Read/Write calls");
    return NotUnrolled();
  }

  // 17-18: the size against the threshold.
  uint64_t Size = uint64_t(Cnt) * LoopSize;
  // Also taken when Cnt is 0, as the size is then 0; Unroll turns that into "not unrolled".
  if (TC == 1 || Size <= T)
    return Unroll(Cnt);
  if (constantVectorRule(L, TC, LoopSize, CurrentThreshold, DL))
    return Unroll(Cnt);
  // Stretches the limit to just under twice the threshold: with T = 378, sizes 379 to 755 may
  // still pass.
  if (Size < 2 * uint64_t(T) && textureLatencyRule(CM, Triple))
    return Unroll(Cnt);
  Analysis("TooLarge", [&](OptimizationRemarkAnalysis &R) {
    R << "Too large to fully unroll with count: " << ore::NV("Count", Cnt)
      << " because size: " << ore::NV("Size", Size) << ">"
      << ore::NV("Threshold", T);
  });
  // Halves the count until the copies fit: LoopSize = 100 and T = 378 take 8 to 4 (400) and then
  // to 2 (200). A module factor is left as given.
  auto RuntimeReduction = [&] {
    if (UF != 0)
      return;
    while (Size > T && Cnt != 0) {
      Cnt /= 2;
      Size = uint64_t(Cnt) * LoopSize;
    }
  };
  if (!AllowPartial) {
    // Without partial unrolling only a loop with an unknown trip count, and with runtime unrolling
    // on, goes further.
    if (TC || !Runtime) {
      Analysis("NoPartial", [&](OptimizationRemarkAnalysis &R) {
        R << "Will not try to unroll partially because partial unrolling not enabled";
      });
      Missed("NotUnrolled", "Loop not unrolled");
      return NotUnrolled();
    }
    RuntimeReduction();
  } else if (TC) {
    // Finds the largest count that fits and divides the trip count, so no remainder is left. TC =
    // 12, LoopSize = 50 and T = 378 start at 7 and settle on 6.
    Cnt = LoopSize > T ? 0 : T / LoopSize;
    while (Cnt != 0 && TC % Cnt != 0)
      --Cnt;
  } else if (Runtime) {
    RuntimeReduction();
  }
  // A count of 1 would only reproduce the loop, so it is reported as a failure just like 0.
  if (Cnt > 1) {
    ORE.emit([&] {
      return OptimizationRemark(RemarkPass, "PartialUnroll", L.getStartLoc(), L.getHeader())
             << "partially unrolling with count: " << ore::NV("Count", Cnt);
    });
    return Unroll(Cnt);
  }
  Missed("NoPartialCount", "Could not unroll partially");
  return NotUnrolled();
}

} // namespace vgpu
