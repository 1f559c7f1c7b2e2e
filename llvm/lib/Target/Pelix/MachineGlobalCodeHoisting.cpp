//===- MachineGlobalCodeHoisting.cpp - Hoist equal code of successors -----===//
//
// An instruction that computes the same value in every successor of a
// branching block moves into the branching block. A successor the block
// does not dominate keeps its value through a PHI of the hoisted copy and a
// copy in its other predecessor.
//
//===----------------------------------------------------------------------===//

#include "MachineGlobalCodeHoisting.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Timer.h"

#include <mutex>

using namespace llvm;

// Replaces a computation found in every successor of a branching block with one copy in front of
// that block's terminators. run builds a table of candidate expressions per block, lists the
// blocks with two or more successors and calls hoistFrom on them until a full sweep changes
// nothing. hoistFrom decides whether a move is possible and worth it, cloneInto makes the copy
// with new registers, and the old definitions are then renamed or joined by PHIs. The tables hold
// raw instruction pointers, so each clone and erase has to be mirrored in them.
#define DEBUG_TYPE "machine-gch"

STATISTIC(NumHoisted, "Number of copies hoisted");

// True by default. runOnMachineFunction does not test it, so the decision falls to the code that
// adds the pass, through isMachineGCHDisabled.
static cl::opt<bool>
    DisableMachineGCH("disable-machine-gch",
                      cl::desc("Disable Machine Global Code Hoisting/Unification"),
                      cl::init(true), cl::Hidden);

bool llvm::isMachineGCHDisabled() { return DisableMachineGCH; }

char MachineGlobalCodeHoisting::ID = 0;
char &llvm::MachineGlobalCodeHoistingID = MachineGlobalCodeHoisting::ID;

namespace {
using ExprTable =
    DenseMap<MachineInstr *, MachineInstr *, MachineInstrExpressionTrait>;
} // namespace

// Expressions by block. The key trait compares instructions by content and ignores the virtual
// registers they define, so an instruction of one block finds its equal in another: two adds of
// the same source registers match whatever their results are called. Keys are dereferenced when
// compared, so an entry must go before its instruction is deleted.
struct MachineGlobalCodeHoisting::Tables {
  DenseMap<const MachineBasicBlock *, ExprTable> Blocks;
  // Creates the table on first use. run touches every block up front, so later calls add none and
  // references to a table stay valid during hoisting.
  ExprTable &of(const MachineBasicBlock *B) { return Blocks[B]; }
  MachineInstr *lookup(const MachineBasicBlock *B, MachineInstr *I) {
    auto &T = Blocks[B];
    auto It = T.find(I);
    return It == T.end() ? nullptr : It->second;
  }
};

MachineGlobalCodeHoisting::MachineGlobalCodeHoisting()
    : MachineFunctionPass(ID) {
  initializeMachineGlobalCodeHoistingPass(*PassRegistry::getPassRegistry());
}

MachineGlobalCodeHoisting::~MachineGlobalCodeHoisting() = default;

void MachineGlobalCodeHoisting::getAnalysisUsage(AnalysisUsage &AU) const {
  // Instructions move but no block or edge changes, which is why the dominator tree and loop info
  // stay valid.
  AU.setPreservesCFG();
  AU.addRequired<AAResultsWrapperPass>();
  AU.addRequired<MachineDominatorTreeWrapperPass>();
  AU.addPreserved<MachineDominatorTreeWrapperPass>();
  AU.addPreserved<MachineLoopInfoWrapperPass>();
  MachineFunctionPass::getAnalysisUsage(AU);
}

void MachineGlobalCodeHoisting::releaseMemory() {
  T.reset();
  BranchBlocks.clear();
}

// Opcodes that stay put whatever their operands are. A PHI, for one, takes its value from the edge
// by which its block is entered, and a label marks a place in the code.
static bool isExcludedOpcode(const MachineInstr &MI) {
  switch (MI.getOpcode()) {
  case TargetOpcode::PHI:
  case TargetOpcode::INLINEASM:
  case TargetOpcode::INLINEASM_BR:
  case TargetOpcode::EH_LABEL:
  case TargetOpcode::GC_LABEL:
  case TargetOpcode::ANNOTATION_LABEL:
  case TargetOpcode::KILL:
  case TargetOpcode::IMPLICIT_DEF:
  case TargetOpcode::SUBREG_TO_REG:
  case TargetOpcode::COPY:
    return true;
  default:
    return MI.isDebugInstr();
  }
}

bool MachineGlobalCodeHoisting::isCandidate(const MachineInstr &MI) const {
  if (MI.isBundledWithPred())
    return false;
  if (isExcludedOpcode(MI))
    return false;
  // A bundle is judged through its head, and a store, call, load or terminator in any member
  // counts against it.
  auto Q = MachineInstr::AnyInBundle;
  if (MI.mayStore(Q) || MI.isCall(Q) || MI.isTerminator(Q) ||
      MI.hasUnmodeledSideEffects())
    return false;
  // The copy may run earlier and in front of other memory accesses, so a load must be one that
  // cannot fault and whose memory does not change. No alias query is made.
  if (MI.mayLoad(Q) && !MI.isDereferenceableInvariantLoad())
    return false;
  // A physical register may be written between the end of the branching block and this
  // instruction, so neither reads nor writes of one are allowed. cloneInto relies on this for its
  // definitions.
  for (const MachineOperand &MO : MI.operands())
    if (MO.isReg() && MO.getReg() && MO.getReg().isPhysical())
      return false;
  // The hoisted copy defines new registers: a definition the target keeps
  // apart from every equal value (a member of a register run) stays.
  return TII->produceSameValue(MI, MI, MRI);
}

// Puts a copy of From before To's first terminator and leaves From in place for the caller to
// remove. Source operands keep their registers, which must therefore be defined by the end of To.
MachineInstr *MachineGlobalCodeHoisting::cloneInto(MachineInstr &From,
                                                   MachineBasicBlock &To) {
  MachineFunction &MF = *To.getParent();
  MachineInstr *C = MF.CloneMachineInstr(&From);
  unsigned NumDefs = From.getDesc().getNumDefs();
  // D counts definitions seen and K operands, so the loop ends once each definition the descriptor
  // names has a fresh register of its old class.
  for (unsigned K = 0, D = 0; K != C->getNumOperands() && D != NumDefs; ++K) {
    MachineOperand &MO = C->getOperand(K);
    if (!MO.isReg() || !MO.isDef())
      continue;
    ++D;
    if (!MO.getReg().isVirtual())
      vgpu::raiseFatalError("a hoisted copy defines a physical register");
    MO.setReg(MRI->createVirtualRegister(MRI->getRegClass(MO.getReg())));
  }
  To.insert(To.getFirstTerminator(), C);
  // The copy is itself a candidate now, so a block branching to To can hoist it further. If To
  // already had an equal expression, insert keeps that older entry.
  T->of(&To).insert({C, C});
  return C;
}

// Scans the first successor only, since an expression common to all successors must occur there. B
// needs at least one successor, and DT must be set.
bool MachineGlobalCodeHoisting::hoistFrom(MachineBasicBlock &B) {
  bool Changed = false;
  MachineBasicBlock *S0 = *B.succ_begin();
  MachineFunction &MF = *B.getParent();
  bool OptSize = MF.getFunction().hasOptSize();
  for (auto It = S0->begin(); It != S0->end();) {
    MachineInstr &I = *It++;
    if (I.isBundledWithPred())
      continue;
    bool Feasible = true;
    // One successor without the expression, or one that branches straight back to B, rules the
    // move out.
    for (MachineBasicBlock *S : B.successors())
      if (S->isSuccessor(&B) || !T->lookup(S, &I)) {
        Feasible = false;
        break;
      }
    if (!Feasible)
      continue;
    // The representative of I's expression in S0 (I itself or an equal one).
    MachineInstr *Rep = T->lookup(S0, &I);
    // Of several equal instructions in S0 only the one in the table is handled; the others stay.
    if (Rep != &I)
      continue;
    // Weighs the move by successor: Dominated ones lose their copy outright, Shared ones have
    // another predecessor that already computes the value, and Branchy ones would need a new copy
    // in a predecessor that also leads elsewhere.
    unsigned Dominated = 0, Shared = 0, Branchy = 0;
    bool Reject = false;
    for (MachineBasicBlock *S : B.successors()) {
      if (DT->dominates(&B, S)) {
        ++Dominated;
        continue;
      }
      // The PHI built below has exactly two incoming values, so a block that B does not dominate
      // must have exactly two predecessors.
      if (S->pred_size() != 2) {
        Reject = true;
        break;
      }
      MachineBasicBlock *P = *S->pred_begin() != &B ? *S->pred_begin()
                                                    : *std::next(S->pred_begin());
      if (T->lookup(P, &I))
        ++Shared;
      else if (P->succ_size() >= 2)
        ++Branchy;
    }
    // Something must be gained, and extra work on unrelated paths is accepted only when optimising
    // for size. One dominated successor plus one whose other predecessor has a single exit gives 1
    // + 0 and no Branchy, so it passes; two joins with nothing shared give 0 and are rejected.
    if (!Reject && (Dominated + Shared == 0 || (Branchy && !OptSize)))
      Reject = true;
    if (Reject) {
      T->of(S0).erase(&I);
      continue;
    }
    MachineInstr *H = cloneInto(I, B);
    std::vector<std::pair<Register, Register>> Replace;
    if (It != S0->end() && &*It == H)
      ++It;
    for (MachineBasicBlock *S : B.successors()) {
      if (S == &B)
        continue;
      // H stands for the expression: I itself may be gone already.
      ExprTable &ST = T->of(S);
      auto F = ST.find(H);
      if (F == ST.end())
        continue;
      MachineInstr *X = F->second;
      // The entry goes while X still exists, as its key points at X.
      ST.erase(F);
      if (DT->dominates(&B, S)) {
        for (unsigned K = 0; K != X->getNumOperands(); ++K) {
          const MachineOperand &MO = X->getOperand(K);
          if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual())
            Replace.push_back({MO.getReg(), H->getOperand(K).getReg()});
        }
      } else {
        MachineBasicBlock *P = *S->pred_begin() != &B ? *S->pred_begin()
                                                      : *std::next(S->pred_begin());
        // Y is the value arriving over the other edge: an equal instruction already in P, or else
        // a new copy placed there.
        MachineInstr *Y = P == &B ? nullptr : T->lookup(P, X);
        if (!Y)
          Y = cloneInto(*X, *P);
        for (unsigned K = 0; K != X->getNumOperands(); ++K) {
          const MachineOperand &MO = X->getOperand(K);
          if (!MO.isReg() || !MO.isDef() || !MO.getReg().isVirtual())
            continue;
          Register R = MRI->createVirtualRegister(MRI->getRegClass(MO.getReg()));
          BuildMI(*S, S->begin(), X->getDebugLoc(), TII->get(TargetOpcode::PHI),
                  R)
              .addReg(Y->getOperand(K).getReg())
              .addMBB(P)
              .addReg(H->getOperand(K).getReg())
              .addMBB(&B);
          Replace.push_back({MO.getReg(), R});
        }
        // The function may have been marked free of PHIs, and that no longer holds.
        MF.getProperties().reset(MachineFunctionProperties::Property::NoPHIs);
      }
      if (It != S0->end() && &*It == X)
        ++It;
      X->eraseFromParent();
    }
    ++NumHoisted;
    // New now reaches the uses of several old registers, so a kill flag taken from one of them
    // could end its life too early; all are cleared.
    for (auto &[Old, New] : Replace) {
      MRI->replaceRegWith(Old, New);
      MRI->clearKillFlags(New);
    }
    Changed = true;
  }
  return Changed;
}

bool MachineGlobalCodeHoisting::runOnMachineFunction(MachineFunction &MF) {
  const TargetSubtargetInfo &ST = MF.getSubtarget();
  TII = ST.getInstrInfo();
  TRI = ST.getRegisterInfo();
  MRI = &MF.getRegInfo();
  AA = &getAnalysis<AAResultsWrapperPass>().getAAResults();
  DT = &getAnalysis<MachineDominatorTreeWrapperPass>().getDomTree();
  // LLVM's pass configuration inserts the pass without a timer bracket: it
  // times itself while the request times its passes.
  TimeRegion Timed(vgpu::getPassTimerByName(MF.getFunction().getContext(),
                                            "MachineGlobalCodeHoisting"));
  return run(MF);
}

// Expects DT to be set already, by runOnMachineFunction or setDomTree; the register and
// instruction info are fetched again for direct callers.
bool MachineGlobalCodeHoisting::run(MachineFunction &MF) {
  MRI = &MF.getRegInfo();
  TII = MF.getSubtarget().getInstrInfo();
  T = std::make_unique<Tables>();
  BranchBlocks.clear();
  for (MachineBasicBlock &B : MF) {
    // The first of several equal instructions in a block becomes its representative, since insert
    // does not replace an entry.
    ExprTable &Tab = T->of(&B);
    for (MachineInstr &MI : B)
      if (isCandidate(MI))
        Tab.insert({&MI, &MI});
  }
  for (MachineBasicBlock &B : MF)
    if (B.succ_size() >= 2)
      BranchBlocks.push_back(&B);
  bool Any = false, Again = true;
  // Repeats because a hoist can enable one in a block visited earlier. If A branches to B and B's
  // successors share an add, the first sweep lifts it into B, and only the second can lift it from
  // B and its sibling into A.
  while (Again) {
    Again = false;
    for (MachineBasicBlock *B : BranchBlocks)
      Again |= hoistFrom(*B);
    Any |= Again;
  }
  T.reset();
  return Any;
}

void llvm::initializeMachineGlobalCodeHoistingPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    initializeMachineDominatorTreeWrapperPassPass(R);
    initializeAAResultsWrapperPassPass(R);
    // The registry is not asked to free the PassInfo, so it lives as long as the process.
    R.registerPass(*new PassInfo(
        "Machine Global Code Hoisting/Unification", "machine-gch",
        &MachineGlobalCodeHoisting::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<MachineGlobalCodeHoisting>),
        false, false));
  });
}
