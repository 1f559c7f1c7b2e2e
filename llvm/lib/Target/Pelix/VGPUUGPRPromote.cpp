//===- VGPUUGPRPromote.cpp - Options and the per-function driver ----------===//
//
// The pass's options (hidden, each an exported object) and its driver:
// propagation, ordinals, the Mk4 preamble ends, collection, selection and
// the rewrite. "uppf-enable" belongs to the target machine; this file only
// reads it through the pass configuration.
//
//===----------------------------------------------------------------------===//

#include "VGPUUGPRPromote.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;

namespace llvm {

// Defines the tuning options of the uniform register promotion and runs the pass on a function.
// prepare sets the per-function pointers, turns away generations below 5 and copies options into
// members; runOnMachineFunction then lends a UniformityInfo to processFunction through UInfo.
// processFunction clears the old state, may redo the uniformity walk, numbers instructions, finds
// preamble ends, collects candidates block by block, and then selects and rewrites. The stages
// share Candidates, PreambleEndBlocks, InstrOrdinal and UInfo, so their order matters.
cl::opt<bool> UPPFArchSpecificHeuristicsCmdLine(
    "uppf-default", cl::desc("Use arch-specific heuristics"), cl::init(true),
    cl::Hidden);
cl::opt<bool> UPPFPostIschedCmdLine(
    "uppf-post-isched",
    cl::desc("uGPR promote/fold after instruction scheduling"), cl::init(true),
    cl::Hidden);
cl::opt<unsigned> UPPFUseDistanceCmdLine(
    "uppf-use-distance",
    cl::desc("Slots away a (non-dead) use must be from the promotable def"),
    cl::init(8), cl::Hidden);
cl::opt<unsigned> UPPFUseTheGPRDistanceCmdLine(
    "uppf-use-the-gpr-distance",
    cl::desc("Slots away a use must be from the promotable def to use the "
             "original def"),
    cl::init(1), cl::Hidden);
cl::opt<bool> UPPFBreakMayVecsCmdLine("uppf-break-mayvecs",
                                      cl::desc("Break mayvec reg hints"),
                                      cl::init(true), cl::Hidden);
cl::opt<bool> UPPFAdmiMustVecsCmdLine("uppf-mustvec", cl::desc("Admit mustvecs"),
                                      cl::init(true), cl::Hidden);
// Collection takes this as a percentage of a candidate's uses. At the default 0 no near use is
// cast on tolerance alone.
cl::opt<unsigned> UPPFBadTargetsToleranceFactorCmdLine(
    "uppf-bad-tolfac", cl::desc("Tolerance of bad targets (0..100)"),
    cl::init(0), cl::Hidden);
// Counts only for a use in the definition's own block, and only when "uppf-may-cast" is on; a use
// in another block is cast at any distance.
cl::opt<unsigned> UPPFNonFoldableUseDistanceThresholdCmdLine(
    "uppf-use-distance-nf",
    cl::desc("Slots away a non-foldable use must be to be considered for "
             "casting"),
    cl::init(16), cl::Hidden);
cl::opt<unsigned> UPPFMinUsesCmdLine(
    "uppf-min-uses", cl::desc("Use count for def to be considered for promotion"),
    cl::init(1), cl::Hidden);
cl::opt<unsigned> UPPFMinPromotionsCmdLine(
    "uppf-min-promotions",
    cl::desc("Minimum number of promotions ot perform any alltogether"),
    cl::init(1), cl::Hidden);
cl::opt<unsigned> UPPFMinUniqOverlapCmdLine(
    "uppf-min-live",
    cl::desc("Minimum number of live regs occuring over the LRs of the "
             "candidate"),
    cl::init(16), cl::Hidden);
cl::opt<float> UPPFSbbDurCmdLine(
    "uppf-sbb-dur",
    cl::desc("du distance/MBBs size for single MBBs for at least one use to "
             "admit"),
    cl::init(0.0f), cl::Hidden);
cl::opt<unsigned> UPPFCovBlockCountCmdLine(
    "uppf-cov-num-blocks", cl::desc("fold targets coverage test, block count"),
    cl::init(1), cl::Hidden);
cl::opt<float> UPPFCovBlockPercCmdLine(
    "uppf-cov-block-perc", cl::desc("fold targets coverage test, percentage"),
    cl::init(1.0f), cl::Hidden);
// While this is off, collection marks every use that fails canFoldUse as bad, so the distance,
// tolerance and profitability options for casts have no effect there.
cl::opt<bool> UPPFCanCastToGPRCmdLine(
    "uppf-may-cast",
    cl::desc("Cast uGPR to a GPR if necessary for the folding to succeed"),
    cl::init(false), cl::Hidden);
cl::opt<bool> UPPFNoSingleUseCastToGPRCmdLine(
    "uppf-no-scast", cl::desc("At least one non-casting use to admit"),
    cl::init(false), cl::Hidden);
cl::opt<bool> UPPFDoCastToGPRCmdLine(
    "uppf-cast-is-prof",
    cl::desc("Casting a uGPR to a GPR is always profitable"), cl::init(false),
    cl::Hidden);
// The default is the largest 32-bit unsigned value, so it sets no practical limit. processFunction
// reads it directly instead of through copyOptions, and a set cap budget replaces it with 32.
cl::opt<unsigned> UPPFMaxPromotionsCmdLine(
    "uppf-max-ugprs", cl::desc("Limits the promotion of GPRs to UGPRs"),
    cl::init(4294967295u), cl::Hidden);
cl::opt<bool> UPPFAdmitHalvesCmdLine(
    "uppf-half", cl::desc("Always promote halves (using movp currently)"),
    cl::init(true), cl::Hidden);
cl::opt<bool> UPPFAdmitPHIsCmdLine("uppf-phi", cl::desc("Promote phis"),
                                   cl::init(true), cl::Hidden);
// True means that preamble blocks are skipped. Collection also asks for generation 6 or above
// before it applies this.
cl::opt<bool> UPPFNoPreamble(
    "uppf-preamble", cl::desc("Do not promote preamble instructions (mk4)"),
    cl::init(true), cl::Hidden);
// When off, definitions of categories 4, 5 and 6 are passed over in collection.
cl::opt<bool> UPPFConsiderAsyncPromotionsCmdLine(
    "uppf-lq", cl::desc("Consider long queue instructions for promotion"),
    cl::init(true), cl::Hidden);
cl::opt<bool> UPPFPropagateCmdLine(
    "uppf-propagate-uniformity",
    cl::desc("Enables bc->mir uniformity propagation"), cl::init(true),
    cl::Hidden);
cl::opt<bool> UPPFIgnoreBCUCmdLine("uppf-recompute-uniformity",
                                   cl::desc("Ignores bc-level uniformity"),
                                   cl::init(false), cl::Hidden);
cl::opt<bool> VGPUUniformCountsOption(
    "vgpu-uniform-counts",
    cl::desc("Write each function's candidates, promotions and casts (and the "
             "early preamble's qualification and splits) to the diagnostics"),
    cl::init(false), cl::Hidden);

} // namespace llvm

char VGPUUGPRPromote::ID = 0;

// Returns only the kind of the hint and drops its value. Collection treats 0 as no hint, and
// canFoldUse refuses a neighbour of kind 2.
unsigned llvm::getVGPUHintKind(const MachineFunction &MF, unsigned Reg) {
  return VGPUInstrInfo::getRegHint(MF, Register(Reg)).Kind;
}

// Runs for each accepted function, so a changed option takes effect with the next one and the
// members stay fixed while a function is processed.
void VGPUUGPRPromote::copyOptions() {
  UseDistance = UPPFUseDistanceCmdLine;
  UseTheGPRDistance = UPPFUseTheGPRDistanceCmdLine;
  NonFoldableUseDistance = UPPFNonFoldableUseDistanceThresholdCmdLine;
  MayCastToGPR = UPPFCanCastToGPRCmdLine;
  NoSingleUseCast = UPPFNoSingleUseCastToGPRCmdLine;
  CastIsProfitable = UPPFDoCastToGPRCmdLine;
  AdmitHalves = UPPFAdmitHalvesCmdLine;
  AdmitPHIs = UPPFAdmitPHIsCmdLine;
  MinUses = UPPFMinUsesCmdLine;
  MinPromotions = UPPFMinPromotionsCmdLine;
  SingleBlockDuration = UPPFSbbDurCmdLine;
  ConsiderLongQueue = UPPFConsiderAsyncPromotionsCmdLine;
  CoverageBlockCount = UPPFCovBlockCountCmdLine;
  CoveragePercent = UPPFCovBlockPercCmdLine;
  BreakMayVecs = UPPFBreakMayVecsCmdLine;
  AdmitMustVecs = UPPFAdmiMustVecsCmdLine;
  NoPreamble = UPPFNoPreamble;
  BadTargetTolerance = UPPFBadTargetsToleranceFactorCmdLine;
}

// Without a sink the text replaces the last message instead of being added to it, so only the
// newest one can be read back.
void VGPUUGPRPromote::emit(const std::string &Text) const {
  VGPUObjGenState &S = TM->getObjGenState();
  if (S.MessageSink)
    S.MessageSink(Text);
  else
    S.LastMessage = Text;
}

bool VGPUUGPRPromote::prepare(MachineFunction &Fn) {
  MF = &Fn;
  // The function hands out its target as const, but emit writes to the state held by the target
  // machine.
  TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  TII = TM->getInstrInfo();
  TRI = TM->getRegisterInfo();
  MRI = &Fn.getRegInfo();
  Subtarget = TM->getSubtargetImpl();
  // Uniform registers exist from Mk3 on; older chips are left alone.
  if (Subtarget->getTripleGeneration() < 5)
    return false;
  copyOptions();
  return true;
}

// Returns true whenever the function was processed, even if nothing was promoted; false means only
// that prepare turned it away.
bool VGPUUGPRPromote::runOnMachineFunction(MachineFunction &Fn) {
  if (!prepare(Fn))
    return false;
  VGPU::UniformityInfo UI(Fn, MRI, TRI, TM);
  // UI lives on this stack frame, so the pointer is cleared before it goes out of scope.
  UInfo = &UI;
  processFunction();
  UInfo = nullptr;
  return true;
}

// Repeats each block until a pass finds nothing new: passes that add 3, 1 and 0 registers make
// three rounds. An earlier block is not visited again, so what a later block finds does not flow
// back to it.
void VGPUUGPRPromote::propagateUniformity(VGPU::UniformityInfo &P) {
  VGPU::UniformityWork W;
  for (MachineBasicBlock &MBB : *MF) {
    unsigned Before;
    do {
      Before = P.NewlyUniform;
      for (MachineInstr &MI : MBB)
        P.getInstrUniformity(MI, W);
    } while (P.NewlyUniform != Before);
  }
}

// Ordinals restart at 0 in each block, so two of them can be compared only within one block. The
// walk goes by bundle heads, and instructions inside a bundle get no number.
void VGPUUGPRPromote::numberInstrs() {
  for (MachineBasicBlock &MBB : *MF) {
    unsigned N = 0;
    for (MachineInstr &MI : MBB)
      InstrOrdinal[&MI] = N++;
  }
}

// One marker anywhere in a block is enough, so the search stops at the first it meets from the
// end. On other chips the set stays empty and the preamble test in collection rejects nothing.
void VGPUUGPRPromote::findPreambleEnds() {
  if (!Subtarget->isMk4())
    return;
  for (MachineBasicBlock &MBB : *MF)
    for (auto It = MBB.rbegin(); It != MBB.rend(); ++It)
      if (It->getOpcode() == VGPU::SHPE) {
        PreambleEndBlocks.insert(&MBB);
        break;
      }
}

void VGPUUGPRPromote::processFunction() {
  // The budget of this function; the option itself is never written.
  MaxUGPRs = (CapBudgetA || CapBudgetB) ? 32u : unsigned(UPPFMaxPromotionsCmdLine);
  // The pass object is reused from function to function. The ordinals are keyed by instruction
  // address, so entries left from an earlier function could match a new instruction at the same
  // address.
  Candidates.clear();
  PreambleEndBlocks.clear();
  InstrOrdinal.clear();
  // The collection reads what the walk found: the information built before
  // it knows only the IR-level map and the selector's tags.
  std::unique_ptr<VGPU::UniformityInfo> Walked;
  // Kept so that UInfo can be put back below: Walked is destroyed when this function returns, and
  // the pointer would dangle.
  VGPU::UniformityInfo *Built = UInfo;
  if (UPPFPropagateCmdLine) {
    Walked = std::make_unique<VGPU::UniformityInfo>(*MF, MRI, TRI, TM);
    propagateUniformity(*Walked);
    UInfo = Walked.get();
  }
  numberInstrs();
  // Has to run before collection, which looks up each definition's block in the set filled here.
  findPreambleEnds();
  for (MachineBasicBlock &MBB : *MF)
    collectBlockCandidates(MBB);
  Counts = Figures();
  // The size is taken on both sides of the selection, so the report shows its effect: 12 before
  // and 5 after read as 12 candidates and 5 promoted.
  Counts.Candidates = Candidates.size();
  doDirectFinalization();
  Counts.Promoted = Candidates.size();
  applyPromotions();
  // Restored only after the rewrite, so selection and rewriting see the same uniformity as
  // collection did.
  UInfo = Built;
  if (VGPUUniformCountsOption)
    emit("uGPR promotion: " + MF->getName().str() + ": candidates " +
         std::to_string(Counts.Candidates) + ", promoted " +
         std::to_string(Counts.Promoted) + ", casts in " +
         std::to_string(Counts.CastsIn) + ", casts out " +
         std::to_string(Counts.CastsOut) + "\n");
}

// Ownership of the new pass goes to the caller, normally a pass manager.
FunctionPass *llvm::createVGPUUGPRPromotePass() { return new VGPUUGPRPromote(); }

namespace llvm {
void registerVGPUUGPRPromote();
} // namespace llvm

void llvm::registerVGPUUGPRPromote() {
  static std::once_flag Once;
  // The LLVM registry does not accept the same pass twice, so repeated calls, also from several
  // threads, must register it once. The PassInfo is never freed because the registry keeps
  // referring to it.
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUUGPRPromote::PassName, "VGPUUGPRPromote", &VGPUUGPRPromote::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUUGPRPromote>), false, false));
    // The factory uses the same name as the PassInfo above and ignores its arguments, since the
    // settings come from the options.
    registerVGPUPassFactory("VGPUUGPRPromote", [](const VGPUPassArgs &) {
      return createVGPUUGPRPromotePass();
    });
  });
}
