//===- VGPUResumeCount.cpp - Nesting depth of divergent branches ----------===//
//
// Blocks are visited in a topological order of the forward edges (edges that
// are not loop back edges). A block with several successors opens a level
// for the blocks it leads to, a join of several forward paths closes one
// (never below 0), and a block inside loops adds its loop depth.
//
//===----------------------------------------------------------------------===//

#include "VGPUResumeCount.h"

#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/PassRegistry.h"

#include <algorithm>
#include <mutex>

using namespace llvm;

namespace {
// Derives one nesting number per machine function from a worklist walk over its blocks and stores
// it in the target machine. computeCounts sets up the vectors indexed by block number,
// propagateLevels hands a block's level to its successors, and releaseSuccessors queues a
// successor once its last forward predecessor is done. A level of -1 marks a block that has not
// been reached. The edge tests read DT, which is set only while computeCounts runs, so the helpers
// cannot be used outside it.
constexpr int32_t MaxResumeCount = 64;

// Blocks that cannot be reached from the entry have no node in the dominator tree.
bool hasNode(const MachineDominatorTree &DT, const MachineBasicBlock &B) {
  return DT.getNode(const_cast<MachineBasicBlock *>(&B));
}
} // namespace

char VGPUResumeCount::ID = 0;

void VGPUResumeCount::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<MachineDominatorTreeWrapperPass>();
  AU.addPreserved<MachineDominatorTreeWrapperPass>();
  AU.addRequired<MachineLoopInfoWrapperPass>();
  AU.addPreserved<MachineLoopInfoWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

// Both analyses are declared as required in getAnalysisUsage; the asserts catch a pipeline in
// which one of them is absent.
bool VGPUResumeCount::runOnMachineFunction(MachineFunction &MF) {
  auto *LI = getAnalysisIfAvailable<MachineLoopInfoWrapperPass>();
  auto *DTW = getAnalysisIfAvailable<MachineDominatorTreeWrapperPass>();
  VGPU_ASSERT(LI, "resume count without loop information");
  VGPU_ASSERT(DTW, "resume count without a dominator tree");
  return computeCounts(MF, DTW->getDomTree(), LI->getLI());
}

// An edge from a block that B dominates is a loop back edge.
bool VGPUResumeCount::isForwardPred(const MachineBasicBlock &P,
                                    const MachineBasicBlock &B) const {
  // Unreachable predecessors are left out because the walk never visits them: if they were
  // counted, the block's Pending count could not fall to zero.
  return hasNode(*DT, P) && &P != &B && !DT->dominates(&B, &P);
}

bool VGPUResumeCount::isForwardSucc(const MachineBasicBlock &S,
                                    const MachineBasicBlock &B) const {
  return &S != &B && !DT->dominates(&S, &B);
}

// Each instruction counts 10 to the power of its loop depth, so one instruction in a doubly nested
// loop adds 100. Categories 1 to 3 go to the first sum, 6 to the third, and category 0 to the
// second unless its sub-opcode is 0 or 6; other categories are not counted.
void VGPUResumeCount::countKernelInstrs(MachineFunction &MF,
                                        MachineLoopInfo &MLI) {
  uint64_t Alu = 0, Flow = 0, Mem = 0;
  for (const MachineBasicBlock &B : MF) {
    uint64_t Weight = 1;
    for (unsigned D = MLI.getLoopDepth(&B); D; --D)
      Weight *= 10;
    for (const MachineInstr &MI : B) {
      unsigned C = VGPUInstrInfo::getInstrCategory(MI);
      if (C >= 1 && C <= 3)
        Alu += Weight;
      else if (C == 6)
        Mem += Weight;
      else if (C == 0) {
        unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
        if (Sub != 0 && Sub != 6)
          Flow += Weight;
      }
    }
  }
  auto &TM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  const Function *F = &MF.getFunction();
  TM.setFunctionAttr(F, 12, int64_t(Alu));
  TM.setFunctionAttr(F, 13, int64_t(Flow));
  TM.setFunctionAttr(F, 14, int64_t(Mem));
}

// Levels only shrink once set, because the smallest proposal wins. In a diamond the entry at level
// 0 gives both arms 1; at the join a predecessor level below 2 yields 0, so the nesting is closed
// again.
void VGPUResumeCount::propagateLevels(const MachineBasicBlock &B) {
  unsigned N = B.getNumber();
  bool HasNode = hasNode(*DT, B);
  if (ForwardPreds[N] >= 2)
    for (const MachineBasicBlock *P : B.predecessors()) {
      if (HasNode ? !isForwardPred(*P, B) : !hasNode(*DT, *P))
        continue;
      int32_t L = Level[P->getNumber()];
      // Once 0 is stored, later predecessors cannot raise it: with L at least 2, L - 1 is never
      // below 0.
      if (L < 2)
        Level[N] = 0;
      else if (Level[N] == -1 || Level[N] > L - 1)
        Level[N] = L - 1;
    }
  if (!HasNode)
    return;
  bool Branch = B.succ_size() > 1;
  for (const MachineBasicBlock *S : B.successors()) {
    if (!isForwardSucc(*S, B))
      continue;
    int32_t &LS = Level[S->getNumber()];
    if (Level[N] < (Branch ? 0 : 1)) {
      LS = 0;
      continue;
    }
    // A branch at level 1 proposes 2 to its successors, a plain block at level 1 proposes 1.
    int32_t Next = Level[N] + (Branch ? 1 : 0);
    if (LS == -1 || LS > Next)
      LS = Next;
  }
}

// The test for a nonzero Pending keeps the unsigned counter from wrapping, and a block is queued
// only at the step that brings it to zero, hence once.
void VGPUResumeCount::releaseSuccessors(const MachineBasicBlock &B) {
  for (const MachineBasicBlock *S : B.successors())
    if (isForwardSucc(*S, B) && Pending[S->getNumber()] &&
        --Pending[S->getNumber()] == 0)
      Worklist.push_back(S->getNumber());
}

bool VGPUResumeCount::computeCounts(MachineFunction &MF,
                                    MachineDominatorTree &MDT,
                                    MachineLoopInfo &MLI) {
  // The instruction counts come before the generation check, so kernels get them even where the
  // nesting number is not computed.
  if (vgpu::isKernel(MF.getFunction()))
    countKernelInstrs(MF, MLI);
  const auto &ST = static_cast<const VGPUSubtarget &>(MF.getSubtarget());
  if (ST.getTripleGeneration() < 5)
    return false;

  DT = &MDT;
  unsigned NumBlocks = MF.getNumBlockIDs();
  Level.assign(NumBlocks, 0);
  Pending.assign(NumBlocks, 0);
  ForwardPreds.assign(NumBlocks, 0);
  Worklist.clear();
  Maximum = 0;
  bool EndsWithJump = false;
  for (const MachineBasicBlock &B : MF) {
    auto Last = B.getLastNonDebugInstr();
    if (Last != B.end() && Last->getOpcode() == VGPU::JUMP)
      EndsWithJump = true;
    unsigned N = B.getNumber();
    // Numbers without a block keep 0, while existing blocks start as unreached.
    Level[N] = -1;
    uint32_t Count = 0;
    for (const MachineBasicBlock *P : B.predecessors())
      Count += isForwardPred(*P, B);
    Pending[N] = ForwardPreds[N] = Count;
  }
  const MachineBasicBlock &Entry = MF.front();
  Level[Entry.getNumber()] = 0;
  propagateLevels(Entry);
  Worklist.push_back(Entry.getNumber());
  while (!Worklist.empty()) {
    unsigned N = Worklist.front();
    Worklist.pop_front();
    const MachineBasicBlock &B = *MF.getBlockNumbered(N);
    propagateLevels(B);
    // A branching block at level 1 inside one loop proposes 1 + 1 + 1 = 3.
    int32_t Candidate =
        Level[N] + int32_t(MLI.getLoopDepth(&B)) + (B.succ_size() > 1 ? 1 : 0);
    Maximum = std::max(Maximum, Candidate);
    releaseSuccessors(B);
  }

  int32_t Count = Maximum;
  // A closing JUMP in some block adds one level, but only to a count above 0; the result is capped
  // at 64 either way.
  if (Count > 0 && EndsWithJump)
    Count = std::min(Count + 1, MaxResumeCount);
  else
    Count = std::min(Count, MaxResumeCount);
  auto &TM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  TM.raiseModuleResumeCount(uint32_t(Count));
  TM.setFunctionAttr(&MF.getFunction(), 2, Count);
  // The tree belongs to the analysis and may be gone after this run, so the pointer is not kept.
  DT = nullptr;
  return true;
}

FunctionPass *llvm::createVGPUResumeCountPass() {
  return new VGPUResumeCount();
}

void llvm::registerVGPUResumeCount() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "VGPUResumeCount", "VGPUResumeCount", &VGPUResumeCount::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUResumeCount>), false,
        false));
    registerVGPUPassFactory("VGPUResumeCount", [](const VGPUPassArgs &) {
      return createVGPUResumeCountPass();
    });
  });
}
