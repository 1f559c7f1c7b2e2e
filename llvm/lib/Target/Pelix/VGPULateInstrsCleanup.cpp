//===- VGPULateInstrsCleanup.cpp - Redundant late moves, by register ------===//
//
// The blocks are visited in reverse post order. A block starts with the
// moves every predecessor holds identically; a move whose register holds the
// value of an identical standing move is erased, otherwise it stands for its
// register until something writes that register (or the frame register).
// Each instruction touches only the registers its operands name.
//
//===----------------------------------------------------------------------===//

#include "VGPULateInstrsCleanup.h"
#include "VGPUWalkAhead.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineOperand.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

char VGPULateInstrsCleanup::ID = 0;
char &llvm::VGPULateInstrsCleanupID = VGPULateInstrsCleanup::ID;

VGPULateInstrsCleanup::VGPULateInstrsCleanup() : MachineFunctionPass(ID) {
  initializeVGPULateInstrsCleanupPass(*PassRegistry::getPassRegistry());
}

void VGPULateInstrsCleanup::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
  MachineFunctionPass::getAnalysisUsage(AU);
}

MachineFunctionProperties VGPULateInstrsCleanup::getRequiredProperties() const {
  return MachineFunctionProperties().set(
      MachineFunctionProperties::Property::NoVRegs);
}

bool VGPULateInstrsCleanup::runOnMachineFunction(MachineFunction &MF) {
  if (skipFunction(MF.getFunction()))
    return false;
  return run(MF);
}

bool VGPULateInstrsCleanup::run(MachineFunction &MF) {
  TRI = MF.getSubtarget().getRegisterInfo();
  FrameReg = TRI->getFrameRegister(MF);
  FrameAliases.clear();
  if (FrameReg.isPhysical()) {
    FrameAliases.resize(TRI->getNumRegs());
    for (MCRegAliasIterator A(FrameReg.asMCReg(), TRI, /*IncludeSelf=*/true);
         A.isValid(); ++A)
      FrameAliases.set(*A);
  }
  UnitMoves.assign(TRI->getNumRegUnits(), 0);
  Defs.assign(MF.getNumBlockIDs(), RegMap());
  Kills.assign(MF.getNumBlockIDs(), RegMap());
  bool Changed = false;
  ReversePostOrderTraversal<MachineFunction *> RPOT(&MF);
  for (MachineBasicBlock *MBB : RPOT)
    Changed |= processBlock(*MBB);
  Defs.clear();
  Kills.clear();
  return Changed;
}

// A move with no other effect: one explicit live register written, nothing
// read but the frame register, only constants otherwise.
static bool isCandidate(const MachineInstr &MI, Register &DefedReg,
                        Register FrameReg) {
  DefedReg = Register();
  // The operands first: most instructions read a register.
  for (unsigned I = 0, E = MI.getNumOperands(); I != E; ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (MO.isReg()) {
      if (MO.isDef()) {
        if (I != 0 || MO.isImplicit() || MO.isDead())
          return false;
        DefedReg = MO.getReg();
      } else if (MO.getReg() && MO.getReg() != FrameReg) {
        return false;
      }
    } else if (!MO.isImm() && !MO.isCImm() && !MO.isFPImm() && !MO.isCPI() &&
               !MO.isGlobal() && !MO.isSymbol()) {
      return false;
    }
  }
  if (!DefedReg.isValid())
    return false;
  bool SawStore = true;
  return MI.isSafeToMove(nullptr, SawStore) && !MI.isImplicitDef() &&
         !MI.isInlineAsm();
}

// Calls F on every register that overlaps Reg, Reg included.
template <typename Fn>
static void forEachOverlap(Register Reg, const TargetRegisterInfo *TRI, Fn F) {
  if (!Reg.isPhysical()) {
    F(Reg);
    return;
  }
  for (MCRegAliasIterator A(Reg.asMCReg(), TRI, /*IncludeSelf=*/true);
       A.isValid(); ++A)
    F(Register(*A));
}

// Whether MI writes the frame register (or, a physical one, a register
// overlapping it or a mask clobbering it).
bool VGPULateInstrsCleanup::writesFrameReg(const MachineInstr &MI) const {
  bool Phys = FrameReg.isPhysical();
  for (const MachineOperand &MO : MI.operands()) {
    if (!MO.isReg()) {
      if (Phys && MO.isRegMask() && MO.clobbersPhysReg(FrameReg.asMCReg()))
        return true;
      continue;
    }
    if (!MO.isDef())
      continue;
    Register R = MO.getReg();
    if (R == FrameReg || (Phys && R.isPhysical() && FrameAliases.test(R.id())))
      return true;
  }
  return false;
}

// False only where Reg overlaps none of the block's standing moves.
bool VGPULateInstrsCleanup::mayOverlapMove(Register Reg) const {
  if (!Reg.isPhysical())
    return true;
  for (MCRegUnit U : TRI->regunits(Reg.asMCReg()))
    if (UnitMoves[U])
      return true;
  return false;
}

void VGPULateInstrsCleanup::countMove(Register Reg, int Delta) {
  if (!Reg.isPhysical())
    return;
  for (MCRegUnit U : TRI->regunits(Reg.asMCReg()))
    UnitMoves[U] += Delta;
}

// The standing moves MI writes over are dropped with their kills; those MI
// reads for the last time take MI as their kill.
void VGPULateInstrsCleanup::forgetClobbered(MachineInstr &MI, RegMap &MBBDefs,
                                            RegMap &MBBKills) {
  // One read of the operands: a kill recorded for a move that a write of
  // MI then drops goes with it, whichever of the two comes first.
  bool HasMask = false;
  for (const MachineOperand &MO : MI.operands()) {
    if (!MO.isReg()) {
      HasMask |= MO.isRegMask();
      continue;
    }
    if (MO.isDef()) {
      if (!mayOverlapMove(MO.getReg()))
        continue;
      forEachOverlap(MO.getReg(), TRI, [&](Register R) {
        if (MBBDefs.erase(R)) {
          MBBKills.erase(R);
          countMove(R, -1);
        }
      });
      continue;
    }
    if (!MO.isKill() || !MO.getReg() || !mayOverlapMove(MO.getReg()))
      continue;
    forEachOverlap(MO.getReg(), TRI, [&](Register R) {
      if (MBBDefs.count(R))
        MBBKills[R] = &MI;
    });
  }
  if (!HasMask)
    return;
  SmallVector<Register, 16> Clobbered;
  for (const auto &Entry : MBBDefs) {
    if (!Entry.first.isPhysical())
      continue;
    for (const MachineOperand &MO : MI.operands())
      if (MO.isRegMask() && MO.clobbersPhysReg(Entry.first.asMCReg())) {
        Clobbered.push_back(Entry.first);
        break;
      }
  }
  for (Register R : Clobbered) {
    MBBDefs.erase(R);
    MBBKills.erase(R);
    countMove(R, -1);
  }
}

// The erased move's register now lives from the standing move on: the kill
// in between goes, and each block it passes through takes it in.
void VGPULateInstrsCleanup::removeRedundantDef(MachineInstr &MI) {
  Register Reg = MI.getOperand(0).getReg();
  MachineBasicBlock *Start = MI.getParent();
  BitVector Visited(Start->getParent()->getNumBlockIDs());
  SmallVector<MachineBasicBlock *, 8> Work;
  Visited.set(Start->getNumber());
  Work.push_back(Start);
  while (!Work.empty()) {
    MachineBasicBlock *MBB = Work.pop_back_val();
    unsigned N = MBB->getNumber();
    if (MachineInstr *KillMI = Kills[N].lookup(Reg)) {
      KillMI->clearRegisterKills(Reg, TRI);
      continue;
    }
    if (MachineInstr *DefMI = Defs[N].lookup(Reg))
      if (DefMI->getParent() == MBB)
        continue;
    if (!MBB->isLiveIn(Reg))
      MBB->addLiveIn(Reg);
    for (MachineBasicBlock *Pred : MBB->predecessors())
      if (!Visited.test(Pred->getNumber())) {
        Visited.set(Pred->getNumber());
        Work.push_back(Pred);
      }
  }
  MI.eraseFromParent();
}

bool VGPULateInstrsCleanup::processBlock(MachineBasicBlock &MBB) {
  bool Changed = false;
  RegMap &MBBDefs = Defs[MBB.getNumber()];
  RegMap &MBBKills = Kills[MBB.getNumber()];

  if (!MBB.pred_empty() && !MBB.isEHPad() &&
      !MBB.isInlineAsmBrIndirectTarget()) {
    MachineBasicBlock *First = *MBB.pred_begin();
    if (MBB.pred_size() == 1) {
      if (First != &MBB)
        MBBDefs = Defs[First->getNumber()];
    } else if (First != &MBB) {
      for (const auto &[Reg, DefMI] : Defs[First->getNumber()])
        if (all_of(drop_begin(MBB.predecessors()),
                   [&, &Reg = Reg, &DefMI = DefMI](MachineBasicBlock *P) {
                     MachineInstr *Other = Defs[P->getNumber()].lookup(Reg);
                     return Other && Other->isIdenticalTo(*DefMI);
                   }))
          MBBDefs[Reg] = DefMI;
    }
  }

  for (const auto &Entry : MBBDefs)
    countMove(Entry.first, 1);

  // Hints for the instructions ahead; only the one at hand is erased.
  VGPUWalkAhead Ahead(MBB);
  for (MachineInstr &MI : make_early_inc_range(MBB)) {
    Ahead.step();
    // A write of the frame register moves every address based on it.
    if (writesFrameReg(MI)) {
      for (const auto &Entry : MBBDefs)
        countMove(Entry.first, -1);
      MBBDefs.clear();
      MBBKills.clear();
      continue;
    }
    Register DefedReg;
    bool Candidate = isCandidate(MI, DefedReg, FrameReg);
    if (Candidate) {
      MachineInstr *Standing = MBBDefs.lookup(DefedReg);
      if (Standing && Standing->isIdenticalTo(MI)) {
        removeRedundantDef(MI);
        Changed = true;
        continue;
      }
    }
    if (!MBBDefs.empty())
      forgetClobbered(MI, MBBDefs, MBBKills);
    if (Candidate) {
      auto [It, New] = MBBDefs.try_emplace(DefedReg, &MI);
      if (New)
        countMove(DefedReg, 1);
      else
        It->second = &MI;
    }
  }
  // The counts start from zero in the next block.
  for (const auto &Entry : MBBDefs)
    countMove(Entry.first, -1);
  return Changed;
}

void llvm::initializeVGPULateInstrsCleanupPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    R.registerPass(*new PassInfo(
        "GPU Late Instructions Cleanup", "vgpu-late-cleanup",
        &VGPULateInstrsCleanup::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPULateInstrsCleanup>), false,
        false));
  });
}
