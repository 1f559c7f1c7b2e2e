//===- VGPUAttrInserter.cpp - End-of-input marking ------------------------===//

#include "VGPUAttrInserter.h"

#include "VGPUInstrInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUWalkAhead.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachinePostDominators.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

// LLVM identifies a pass by the address of this variable, so its value has no meaning.
char VGPUAttrInserter::ID = 0;

VGPUAttrInserter::VGPUAttrInserter() : VGPUMachineFunctionPass(ID) {}

MachineFunctionPass *llvm::createVGPUAttrInserterPass() {
  return new VGPUAttrInserter();
}

static bool isVaryingFetch(unsigned Opc) {
  return Opc == VGPU::BARYi || Opc == VGPU::FLATi || Opc == VGPU::LDLVi ||
         Opc == VGPU::LDLVm;
}
static bool isLdlv(unsigned Opc) { return Opc == VGPU::LDLVi || Opc == VGPU::LDLVm; }
static bool isInitial(unsigned Opc) {
  return Opc == VGPU::IBARY || Opc == VGPU::ICONST || Opc == VGPU::ITEX ||
         Opc == VGPU::ITEXMUL;
}
// Opcodes that leave OnlyInitial true: a function made up of these and debug instructions, with no
// varying fetch and no kill, gets no mark.
static bool keepsOnlyInitial(unsigned Opc) {
  return isVaryingFetch(Opc) || isInitial(Opc) ||
         is_contained({unsigned(VGPU::KILLFIBER), unsigned(VGPU::END),
                       unsigned(VGPU::FAKESTORE), unsigned(VGPU::FAKESTORE4),
                       unsigned(VGPU::FAKESTOREv1), unsigned(VGPU::FAKESTOREv2),
                       unsigned(VGPU::FAKESTOREv3), unsigned(VGPU::FAKESTOREv4),
                       unsigned(VGPU::IFAKEMOV2ri), unsigned(VGPU::IFAKEMOV3ri),
                       unsigned(VGPU::IFAKEMOV4ri), unsigned(VGPU::IFAKEMOVri)},
                      Opc);
}

// Besides building the instruction, this sets DummyInterpolation in the object generation state,
// so call it only when the dummy is really wanted. The result goes to HW_R63.
static MachineInstr *buildDummy(VGPUTargetMachine &TM, MachineBasicBlock &B,
                                MachineBasicBlock::iterator At, const DebugLoc &DL,
                                bool AfterLdlv) {
  const TargetInstrInfo *TII = TM.getSubtargetImpl()->getInstrInfo();
  TM.getObjGenState().DummyInterpolation = true;
  return BuildMI(B, At, DL, TII->get(VGPU::BARYi), VGPU::HW_R63)
      .addImm(0)
      .addReg(VGPU::R0_a)
      .addImm(AfterLdlv ? 0x2001 : 0);
}

MachineInstr *VGPUAttrInserter::insertDummyBaryAfter(VGPUTargetMachine &TM,
                                                     MachineInstr &MI, bool AfterLdlv) {
  MachineBasicBlock::iterator At = std::next(MI.getIterator());
  // Step over the rest of MI's bundle, as inserting right after a bundle head would land inside
  // the bundle.
  while (At != MI.getParent()->end() && At->isBundledWithPred())
    ++At;
  return buildDummy(TM, *MI.getParent(), At, MI.getDebugLoc(), AfterLdlv);
}

MachineInstr *VGPUAttrInserter::insertDummyBaryBefore(VGPUTargetMachine &TM,
                                                      MachineInstr &MI, bool AfterLdlv) {
  return buildDummy(TM, *MI.getParent(), MI.getIterator(), MI.getDebugLoc(), AfterLdlv);
}

// Sets bit 57 in MI's flags. Once an LDLV has been seen anywhere in the function, bit 0x2000 is
// also set and 0x1000 cleared: low bits 0x1001 become 0x2001. An instruction without a flags
// operand is left alone and EIPlaced stays as it was.
void VGPUAttrInserter::markEI(MachineInstr &MI) {
  if (!VGPUInstrInfo::hasInstrFlagsOperand(MI))
    return;
  uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI) | (uint64_t(1) << 57);
  if (LdlvSeen)
    F = (F | 0x2000) & ~uint64_t(0x1000);
  VGPUInstrInfo::setInstrFlagsImm(MI, F);
  EIPlaced = true;
}

bool VGPUAttrInserter::runOnMachineFunction(MachineFunction &MF) {
  vgpu::startPhaseTimer(37);
  // The destructor stops the timer on each of the many return paths below.
  struct Stop {
    ~Stop() { vgpu::stopPhaseTimer(37); }
  } StopTimer;
  const Module &M = *MF.getFunction().getParent();
  if (VGPU::getShaderLanguage(M) != 1)
    return false;
  // The target machine comes back const, but the pass records LDLV use and dummy interpolation in
  // it.
  auto &TM = const_cast<VGPUTargetMachine &>(static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  const auto &ST = MF.getSubtarget<VGPUSubtarget>();
  // One pass object serves many functions, so block pointers and flags from the previous one must
  // go first.
  Fetches.clear();
  Kills.clear();
  LdlvSeen = EIPlaced = false;
  MachineInstr *LastInitial = nullptr, *EndMI = nullptr;
  bool OnlyInitial = true;
  // What a block holds: its first kill and the last of each kind, with
  // places.
  struct Part {
    MachineInstr *Fetch = nullptr, *Kill = nullptr, *Initial = nullptr, *End = nullptr;
    int64_t FetchAt = 0, FirstKillAt = -1;
  };
  auto note = [&](Part &P, MachineInstr &MI, int64_t At) {
    // Bundle members after the head are not recorded, though the caller still counts them in the
    // positions.
    if (MI.isBundledWithPred())
      return;
    unsigned Opc = MI.getOpcode();
    if (isVaryingFetch(Opc)) {
      if (isLdlv(Opc)) {
        LdlvSeen = true;
        TM.setLdlvUsed(true);
      }
      P.FetchAt = At;
      P.Fetch = &MI;
    } else if (isInitial(Opc)) {
      P.Initial = &MI;
    } else if (Opc == VGPU::KILLFIBER) {
      P.Kill = &MI;
      if (P.FirstKillAt < 0)
        P.FirstKillAt = At;
    } else if (Opc == VGPU::END) {
      P.End = &MI;
    }
    if (!keepsOnlyInitial(Opc) && !MI.isDebugInstr())
      OnlyInitial = false;
  };
  // A block is walked forward, asking for the instructions ahead.
  for (MachineBasicBlock &B : MF) {
    Part P;
    int64_t N = 0;
    VGPUWalkAhead Ahead(B);
    for (MachineInstr &MI : B.instrs()) {
      Ahead.step();
      note(P, MI, N++);
    }
    MachineInstr *Fetch = P.Fetch, *Kill = P.Kill;
    int64_t FetchAt = P.FetchAt, FirstKillAt = P.FirstKillAt;
    if (Fetch) {
      // FetchAt is the last fetch and FirstKillAt the first kill, so this one comparison covers
      // all recorded pairs: a fetch at 5 passes with a kill at 7 and fails with one at 3.
      VGPU_ASSERT(FirstKillAt < 0 || FirstKillAt > FetchAt,
                  "a varying fetch after a KILLFIBER of its block");
      Fetches[&B] = Fetch;
    }
    if (Kill)
      Kills[&B] = Kill;
    if (P.Initial)
      LastInitial = P.Initial;
    if (P.End)
      EndMI = P.End;
  }
  if (Fetches.empty() && Kills.empty()) {
    // With IBARY followed by arithmetic, OnlyInitial is false and a dummy after the IBARY takes
    // the mark; with just IBARY and END nothing is inserted.
    if (!LastInitial || OnlyInitial)
      return false;
    markEI(*insertDummyBaryAfter(TM, *LastInitial, false));
    return false;
  }
  MachineBasicBlock *E = VGPUTargetMachine::findSHPESuccessor(MF);
  if (!E)
    E = &MF.front();
  // No dominance question arises here: there is one block, or all fetches sit in E, so the last
  // fetch recorded for the block is the one to mark.
  if (MF.size() == 1 || (Fetches.size() == 1 && Fetches.begin()->first == E)) {
    MachineInstr *F = Fetches.lookup(E);
    if (MF.size() == 1 && !F && !Fetches.empty())
      F = Fetches.begin()->second;
    if (!F)
      return false;
    // An LDLV does not take the mark itself; a dummy placed right after it does.
    if (isLdlv(F->getOpcode()))
      F = insertDummyBaryAfter(TM, *F, true);
    markEI(*F);
    return false;
  }
  uint32_t Chip = ST.getVGPUTriple().getChipID();
  // A device chip ID overrides the triple's. The generation is the top byte, so 0x05000000 gives
  // 5.
  if (ST.getDeviceChipID())
    Chip = ST.getDeviceChipID();
  unsigned Gen = Chip >> 24;
  if (Gen <= 4 && (TM.getInterpolationUsed() || TM.getLdlvUsed())) {
    // The dummy replaces the block's recorded fetch, so the marking loop below finds the dummy.
    // Kills holds the last kill of each block.
    for (auto &[B, K] : Kills)
      Fetches[B] = insertDummyBaryBefore(TM, *K, LdlvSeen);
    // The block of END is treated like a kill block. It is added to Kills after the loop above,
    // and skipped if already there, so it does not get two dummies.
    if (EndMI && !Kills.count(EndMI->getParent())) {
      Fetches[EndMI->getParent()] = insertDummyBaryBefore(TM, *EndMI, LdlvSeen);
      Kills[EndMI->getParent()] = EndMI;
    }
    for (auto &[B, K] : Kills)
      if (MachineInstr *F = Fetches.lookup(B))
        markEI(*F);
  }
  if (EIPlaced || Gen <= 4 || Fetches.empty())
    return false;
  // Several exits: no block post-dominates every fetch and no EI is placed.
  MachinePostDominatorTree PDT(MF);
  SmallVector<MachineDomTreeNode *, 8> Nodes;
  for (auto &[B, F] : Fetches)
    Nodes.push_back(PDT.getNode(B));
  // Takes the first block in layout order that post-dominates all fetch blocks; a block
  // post-dominates itself, so it may be a fetch block. If A branches to B and C, which both fetch
  // and meet in D, then D is chosen: its own last fetch is marked, or else a dummy at its top.
  for (MachineBasicBlock &P : MF) {
    MachineDomTreeNode *N = PDT.getNode(&P);
    if (!N)
      continue;
    bool All = true;
    // A fetch block without a tree node rules out every candidate, and no mark is placed.
    for (MachineDomTreeNode *X : Nodes)
      if (!X || !PDT.dominates(N, X)) {
        All = false;
        break;
      }
    if (!All)
      continue;
    if (MachineInstr *F = Fetches.lookup(&P)) {
      if (isLdlv(F->getOpcode()))
        F = insertDummyBaryAfter(TM, *F, true);
      markEI(*F);
    } else if (!P.empty()) {
      markEI(*insertDummyBaryBefore(TM, P.front(), false));
    }
    break;
  }
  return false;
}
