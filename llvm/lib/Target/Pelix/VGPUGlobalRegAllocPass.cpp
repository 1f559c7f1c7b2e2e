//===- VGPUGlobalRegAllocPass.cpp - The global allocator's pass ----------===//
//
// "VGPU Global Register Allocator": module set-up, the per-function set-up
// (pool mode, top reservations, tables) and the fixed order of the phases.
//
//===----------------------------------------------------------------------===//

#include "VGPUGlobalRegAlloc.h"
#include "VGPUEvictor.h"

#include "VGPUAllocRecord.h"
#include "VGPUInstrInfo.h"
#include "VGPUPreRAMIRVerifier.h"
#include "VGPUKillFlags.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTiedOperands.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;

// Assigns physical registers to a function's virtual registers, from the end of SSA to final code
// without PHIs or virtual registers. A run first resets the per-function state and picks the pool
// mode, then orders blocks, builds intervals, places vector runs and followers, drains the work
// queue, resolves edges, rewrites operands and tidies the control flow. The phases share member
// state such as the intervals, RegState and the scratch registers, so their order is fixed. The
// register file state and the pool mode outlive a function, while interval data is released before
// the kill and dead flags are recomputed.
char VGPUGlobalRegAlloc::ID = 0;

// Takes no target machine; runOnMachineFunction fetches it from the function when TM is null.
VGPUGlobalRegAlloc::VGPUGlobalRegAlloc()
    : VGPUMachineFunctionPass(ID), Evictor(std::make_unique<GRAEvictor>(*this)) {}

VGPUGlobalRegAlloc::VGPUGlobalRegAlloc(VGPUTargetMachine *T)
    : VGPUMachineFunctionPass(ID), TM(T),
      Evictor(std::make_unique<GRAEvictor>(*this)) {}

// Defined out of line because destroying the unique_ptr to GRAEvictor needs the complete type.
VGPUGlobalRegAlloc::~VGPUGlobalRegAlloc() = default;

void VGPUGlobalRegAlloc::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<MachineLoopInfoWrapperPass>();
  AU.addRequired<MachineDominatorTreeWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool VGPUGlobalRegAlloc::doInitialization(Module &M) {
  ShaderLang7Kind7 = VGPU::isLang7Kind7(M);
  ShaderKind1Or15 = VGPU::isKind1Or15(M);
  ShaderMidSet = VGPU::isShaderKindInMidSet(M);
  ShaderKind0Or2Or3 = VGPU::isKind0Or2Or3(M);
  return true;
}

// RegState is built from one subtarget and reused across functions, so it is dropped here and the
// next setupFunction builds a new one.
bool VGPUGlobalRegAlloc::doFinalization(Module &) {
  RegState.reset();
  return true;
}

void VGPUGlobalRegAlloc::doDirectInitialization(Module &) {
  VGPU_UNREACHABLE("the global allocator has no direct set-up");
}

void VGPUGlobalRegAlloc::doDirectFinalization(Module &) {
  VGPU_UNREACHABLE("the global allocator has no direct tear-down");
}

// Caches the target machine's hints per virtual register. An entry counts only while its stamp
// equals HintGen, so a new epoch or function invalidates the whole table by one increment.
// Physical registers get an empty hint.
VGPURegHint VGPUGlobalRegAlloc::getHint(Register R) const {
  if (!R.isVirtual())
    return {};
  if (HintEpoch != TM->getRegHintEpoch() || HintMF != MF) {
    HintEpoch = TM->getRegHintEpoch();
    HintMF = MF;
    // Stamp 0 means never filled. When the counter wraps to 0, old stamps could match again, so
    // they are all cleared and counting restarts at 1.
    if (++HintGen == 0) {
      std::fill(HintStamp.begin(), HintStamp.end(), 0u);
      HintGen = 1;
    }
  }
  unsigned K = R.virtRegIndex();
  if (K >= HintStamp.size()) {
    HintStamp.resize(std::max<size_t>(K + 1, MRI->getNumVirtRegs()), 0u);
    HintTable.resize(HintStamp.size());
  }
  if (HintStamp[K] != HintGen) {
    HintTable[K] = TM->getRegHint(*MF, R);
    HintStamp[K] = HintGen;
  }
  return HintTable[K];
}

// Writes to the target machine only and leaves HintTable alone; getHint rereads a cached entry
// only once the epoch or the function differs.
void VGPUGlobalRegAlloc::setHint(Register R, unsigned Kind, uint32_t Word) {
  TM->setRegHint(*MF, R, {Kind, Word});
}

// Gives -1 for a physical register that locate places in no file; a virtual register's file
// follows from its class.
int VGPUGlobalRegAlloc::getFile(Register R) const {
  if (R.isVirtual())
    return GRARegState::getFile(MRI->getRegClass(R));
  unsigned F, P;
  return GRARegState::locate(R.id(), F, P) ? int(F) : -1;
}

unsigned VGPUGlobalRegAlloc::getInstrIndex(const MachineInstr &MI) const {
  auto It = InstrIndex.find(&MI);
  VGPU_ASSERT(It != InstrIndex.end(), "an instruction without index");
  return It->second;
}

// Indexes are even, so index 6 reads table entry 3. An index past the table gives null.
MachineInstr *VGPUGlobalRegAlloc::getInstrAt(unsigned Index) const {
  VGPU_ASSERT(!(Index & 1), "an odd instruction index");
  return Index / 2 < IndexTable.size() ? IndexTable[Index / 2] : nullptr;
}

const GRABlockInfo *
VGPUGlobalRegAlloc::getBlockInfo(const MachineBasicBlock *MBB) const {
  return BlockInfo.lookup(MBB);
}

// Looks at virtual register definitions with hint kinds 1, 3, 4 or 5. The answer is true only if
// such definitions occur in both the full and the half file and more than eight distinct long runs
// are found. It reads MF, MRI and TM, so setupFunction must set those before calling it.
bool VGPUGlobalRegAlloc::hasManyLongVectorRuns() const {
  unsigned Mode = TM->getPreallocRegisterFuncState();
  const Module &M = *MF->getFunction().getParent();
  unsigned Lang = VGPU::getShaderLanguage(M);
  if ((Mode != 0 && Mode != 2) || (Lang != 7 && Lang != 1))
    return false;
  bool Full = false, Half = false;
  DenseSet<unsigned> Long;
  for (const MachineBasicBlock &B : *MF)
    for (const MachineInstr &MI : B)
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.isDef() || !MO.getReg().isVirtual())
          continue;
        VGPURegHint H = getHint(MO.getReg());
        if (H.Kind != 1 && (H.Kind < 3 || H.Kind > 5))
          continue;
        int F = GRARegState::getFile(MRI->getRegClass(MO.getReg()));
        Full |= F == 0;
        Half |= F == 1;
        // The low byte of Word and the position in the second byte together measure the run. For
        // Word 0x0512 that is 18 + 5 + 1 = 24, just long enough. Subtracting the position from the
        // id gives members with consecutive ids one common key, so a run is counted once.
        unsigned Pos = (H.Word >> 8) & 0xFF;
        if ((H.Word & 0xFF) + Pos + 1 >= 24)
          Long.insert(MO.getReg().id() - Pos);
      }
  return Full && Half && Long.size() > 8;
}

void VGPUGlobalRegAlloc::setupFunction(MachineFunction &Fn) {
  MF = &Fn;
  MRI = &Fn.getRegInfo();
  ST = &Fn.getSubtarget<VGPUSubtarget>();
  TII = static_cast<const VGPUInstrInfo *>(ST->getInstrInfo());
  TRI = static_cast<const VGPURegisterInfo *>(ST->getRegisterInfo());
  if (!RegState)
    RegState = std::make_unique<GRARegState>(*ST);
  Evictor->reset();
  FrameRegs = 0;
  FrameRegsTried = false;
  SlotsBeforeFunction = Evictor->NumSpillSlots;
  // A trapped function never reached its release.
  releaseFunctionState();
  VGPUCompileFlags &CF = TM->getCompileFlags();
  unsigned Gen = ST->getTripleGeneration();
  RematEnabled = getGRAOption(VGPUGRAOption::RematCI) && Gen > 4;
  // The pool mode follows the local allocator's choice; the first function
  // that stores one fixes it for the module.
  unsigned Mode = 1;
  // A function is large above one block, or above four with a preamble. A large one gets the
  // single pool (mode 2) only with SinglePoolMultiBlock on generation 6 or later; a small one gets
  // it regardless. Without PreallocatedRegMode, or with many long runs, the mode stays 1.
  if (CF.PreallocatedRegMode && !hasManyLongVectorRuns()) {
    bool Large = Fn.size() > (CF.preamble ? 4u : 1u);
    Mode = !Large || (CF.SinglePoolMultiBlock && Gen >= 6) ? 2 : 1;
  }
  if (unsigned Stored = TM->getPreallocRegisterFuncState())
    Mode = Stored;
  TM->setPreallocRegisterFuncState(Mode);
  const Module &M = *Fn.getFunction().getParent();
  unsigned Lang = VGPU::getShaderLanguage(M);
  PreallocGraphics = (Lang == 1 || Lang == 7) && Mode == 2;
  // A budget of 20 gives Base 80, so the top reservation starts at full register 79. With no
  // budget it starts at 191.
  unsigned Base = CF.RegisterBudget ? CF.RegisterBudget * 4 : 192;
  PreallocState = Mode;
  RegState->setSinglePoolMode(Mode == 2);
  if (Mode == 2) {
    unsigned Top = std::min(Base, 192u) - 1;
    unsigned HalfStart = 191;
    // Below full register 95, the half reservation starts at the highest half register overlapping
    // the top full one. Otherwise, or if no overlap is found, it starts at 191.
    if (Top < 95) {
      SmallVector<unsigned, 8> O;
      VGPURegisterInfo::getOverlappingRegs(O, *ST, VGPU::R0_a + Top, true);
      unsigned Best = 0;
      bool Found = false;
      for (unsigned R : O) {
        unsigned F, P;
        if (GRARegState::locate(R, F, P) && F == 1) {
          Best = Found ? std::max(Best, P) : P;
          Found = true;
        }
      }
      if (Found)
        HalfStart = Best;
    }
    unsigned Blocked = 0;
    // Blocks two full registers downwards from Top, stepping over those already blocked: with Top
    // 79 and 79 taken, 78 and 77 are blocked. P is signed so that running below 0 reaches the
    // assertion instead of wrapping.
    for (int P = Top; Blocked < 2; --P) {
      VGPU_ASSERT(P >= 0, "no full register left for the top reservation");
      if (!RegState->isBlocked(0, P)) {
        RegState->blockRegister(0, P);
        ++Blocked;
      }
    }
    for (int P = HalfStart;; --P) {
      VGPU_ASSERT(P >= 0, "no half register left for the top reservation");
      if (!RegState->isBlocked(1, P)) {
        RegState->blockRegister(1, P);
        break;
      }
    }
  }
  for (unsigned F = 0; F != GRARegState::NumFiles; ++F) {
    unsigned N = GRARegState::getFileSize(F);
    if (ScratchCandidates[F].size() != N)
      ScratchCandidates[F].resize(N, true);
    ScratchCandidates[F].set();
    SpillWeights[F].assign(N, 0);
    FileScratch[F] = 0;
  }
  Scratch = 0;
  LMSpilling = CF.LocalMemorySpiller != 0;
  PhaseBits = 7;
  SimplePipeline = CF.UseSimplePipeline != 0;
  std::fill(std::begin(MoveCounts), std::end(MoveCounts), 0u);
  PHIPhase = 0;
}

bool VGPUGlobalRegAlloc::runOnMachineFunction(MachineFunction &Fn) {
  if (!TM)
    TM = static_cast<VGPUTargetMachine *>(
        const_cast<LLVMTargetMachine *>(&Fn.getTarget()));
  unsigned State = getRegAllocState(Fn);
  // The state is set to RADone at the end of a run, so a second run on the same function does
  // nothing.
  if (State == VGPUMachineFunctionInfo::RADone)
    return false;
  if (State == 0 && isMIRVerifierEnabled())
    verifyPreRAMachineIR(makePreRAMIRVerifier(Fn, 31));
  setupFunction(Fn);
  VGPU_ASSERT(!(State == 0 && SimplePipeline),
              "the simple pipeline's global allocation without local try");
  Loops = nullptr;
  DomTree = nullptr;
  // In the fallback below, Loops and DomTree point into these locals and are valid only until this
  // run returns. A single-block function there leaves both null.
  std::unique_ptr<MachineDominatorTree> OwnTree;
  std::unique_ptr<MachineLoopInfo> OwnLoops;
  if (!(State != 0 && SimplePipeline) && getResolver()) {
    Loops = &getAnalysis<MachineLoopInfoWrapperPass>().getLI();
    DomTree = &getAnalysis<MachineDominatorTreeWrapperPass>().getDomTree();
  } else if (Fn.size() > 1) {
    // Without loops a back edge never lets its header become ready: a run
    // without the pass manager finds them itself.
    OwnTree = std::make_unique<MachineDominatorTree>(Fn);
    OwnLoops = std::make_unique<MachineLoopInfo>(*OwnTree);
    Loops = OwnLoops.get();
    DomTree = OwnTree.get();
  }
  MRI->leaveSSA();
  // Splitting adds blocks, so it comes before the block order is computed; tied operands and
  // intervals then work on that order.
  splitCriticalEdges();
  computeBlockOrder();
  prepareTiedOperands(Fn, Order);
  buildIntervals();
  unsigned Gen = ST->getTripleGeneration();
  bool Coalesce = getGRAOption(VGPUGRAOption::CoalescePHI);
  // PHIPhase 1 coalesces PHIs and 2 only hints them. Up to generation 4 one of the two always
  // runs. Later generations coalesce below loop depth 3 and hint from 3 on, and without the option
  // they do neither.
  if (Gen <= 4) {
    PHIPhase = Coalesce ? 1 : 2;
  } else if (Coalesce) {
    PHIPhase = MaxLoopDepth < 3 ? 1 : 2;
  }
  if (PHIPhase == 1)
    coalescePHIs();
  else if (PHIPhase == 2)
    hintPHIs();
  if (RematEnabled)
    collectRematCandidates();
  computeRegisterBudget();
  Evictor->startFloorCounts();
  WorkQueue.clear();
  // Main intervals are only queued here. Vector runs and followers are tried directly before
  // assignIntervals drains the queue, so they choose registers ahead of the main intervals.
  for (GRAInterval *I : MainList)
    if (I->hasSegments())
      enqueueInterval(*I);
  for (GRAInterval *I : VectorRunList)
    assignVectorRun(*I);
  if (PhaseBits & 1)
    assignFollowers();
  // Runs and followers without a place go through the queue.
  for (GRAInterval *I : VectorRunList)
    if (!I->PhysReg && I->hasSegments())
      enqueueInterval(*I);
  for (GRAInterval *I : FollowerList)
    if (!I->PhysReg && I->hasSegments())
      enqueueInterval(*I);
  assignIntervals();
  RegState->setFloorSource(nullptr, nullptr);
  VGPU_ASSERT(WorkQueue.empty(), "the work queue is not empty");
  unsigned HW0 = HighWaterMark[0], HW1 = HighWaterMark[1];
  // A full file leaves no scratch register: cycles then go through slots.
  VGPU_ASSERT(HW0 < GRARegState::getFileSize(0) + 1 &&
                  HW1 < GRARegState::getFileSize(1) + 1,
              "a scratch register outside its file");
  // The high-water mark is used as the position of the first scratch register. With HW0 at 10,
  // FileScratch[0] is register 10 and Scratch is 11; a position outside the file gives 0, meaning
  // none. These must be set before the edges are resolved.
  Scratch = HW0 + 1 < GRARegState::getFileSize(0) ? GRARegState::getReg(0, HW0 + 1) : 0;
  FileScratch[0] = HW0 < GRARegState::getFileSize(0) ? GRARegState::getReg(0, HW0) : 0;
  FileScratch[1] = HW1 < GRARegState::getFileSize(1) ? GRARegState::getReg(1, HW1) : 0;
  resolveControlFlowEdges();
  rewriteVirtualRegisters();
  // Repeats until nothing changes, because removing a branch or a block can expose another block
  // to thread or delete. The iterators advance before the body, since a block may be erased while
  // it is visited.
  for (bool Changed = true; Changed;) {
    Changed = false;
    for (auto It = MF->begin(); It != MF->end();) {
      MachineBasicBlock &B = *It++;
      Changed |= threadJumpBlocks(B);
      Changed |= removeFallThroughBranches(B);
    }
    for (auto It = MF->begin(); It != MF->end();) {
      MachineBasicBlock &B = *It++;
      // The entry block normally has no predecessors and must stay.
      if (&B == &MF->front() || !B.pred_empty())
        continue;
      // Unlinks the successors before erasing, so none keeps a deleted predecessor. One left
      // without predecessors is then erased later in this sweep or in the next round.
      while (!B.succ_empty())
        B.removeSuccessor(std::prev(B.succ_end()));
      B.eraseFromParent();
      Changed = true;
    }
  }
  // The interval data is no longer needed, but KeptLiveIns and KeptLiveInRuns must survive this
  // call because the loop below reads them.
  releaseFunctionState();
  // The successors' live-in registers from the runs the rewrite kept; a
  // block with a successor it did not list reads the lists themselves.
  SmallVector<ArrayRef<MCPhysReg>, 4> SuccLiveIns;
  for (MachineBasicBlock &B : *MF) {
    SuccLiveIns.clear();
    for (MachineBasicBlock *S : B.successors()) {
      unsigned N = S->getNumber();
      // Breaking off leaves SuccLiveIns shorter than the successor list, and the size check below
      // then chooses the fallback. A block without successors matches with an empty list.
      if (N >= KeptLiveInRuns.size() || KeptLiveInRuns[N].first == ~0u)
        break;
      auto [From, To] = KeptLiveInRuns[N];
      SuccLiveIns.push_back(ArrayRef(KeptLiveIns).slice(From, To - From));
    }
    if (SuccLiveIns.size() == B.succ_size())
      recomputeBlockKillDeadFlags(*TRI, B, SuccLiveIns);
    else
      recomputeBlockKillDeadFlags(*TRI, B);
  }
  // The runs are indexed by block number, so leftovers could be taken for another function's
  // blocks.
  KeptLiveIns.clear();
  KeptLiveInRuns.clear();
  getVGPUFunctionInfo(Fn).RegAllocState = VGPUMachineFunctionInfo::RADone;
  // Must follow the rewrite, after which no operand may still name a virtual register.
  MRI->clearVirtRegs();
  finishAllocationRecord(Fn);
  Fn.getProperties().set(MachineFunctionProperties::Property::NoPHIs);
  Fn.getProperties().set(MachineFunctionProperties::Property::NoVRegs);
  return false;
}

FunctionPass *llvm::createVGPUGlobalRegAllocPass(VGPUTargetMachine *TM) {
  return new VGPUGlobalRegAlloc(TM);
}

// call_once makes repeated or concurrent calls register the pass a single time. Creation through
// the PassInfo uses the default constructor, while the factory passes the target machine along.
void llvm::registerVGPUGlobalRegAlloc() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "Allocating registers", "VGPUGlobalRegAlloc", &VGPUGlobalRegAlloc::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUGlobalRegAlloc>), false,
        false));
    registerVGPUPassFactory("VGPUGlobalRegAlloc", [](const VGPUPassArgs &A) {
      return createVGPUGlobalRegAllocPass(A.TM);
    });
  });
}
