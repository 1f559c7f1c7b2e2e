//===- VGPUSplitKit.cpp - Live-range splitting for the greedy allocator ---===//

#include "VGPUSplitKit.h"

#include "llvm/CodeGen/EdgeBundles.h"
#include "llvm/CodeGen/LiveIntervalUnion.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/LiveRangeEdit.h"
#include "llvm/CodeGen/LiveRegMatrix.h"
#include "llvm/CodeGen/MachineBlockFrequencyInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"

#include <algorithm>

using namespace llvm;

//===----------------------------------------------------------------------===//
// Analysis
//===----------------------------------------------------------------------===//

VGPUSplitAnalysis::VGPUSplitAnalysis(const MachineFunction &MF,
                                     const LiveIntervals &LIS)
    : MF(MF), LIS(LIS) {}

void VGPUSplitAnalysis::clear() {
  CurLI = nullptr;
  UseSlots.clear();
  UseBlocks.clear();
  ThroughBlocks.clear();
  NumGapBlocks = NumThroughBlocks = 0;
  Repaired = false;
}

void VGPUSplitAnalysis::analyze(const LiveInterval *LI) {
  clear();
  CurLI = LI;
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  for (const MachineOperand &MO : MRI.reg_nodbg_operands(LI->reg())) {
    const MachineInstr *MI = MO.getParent();
    if (MO.isUse() && MO.isUndef())
      continue;
    UseSlots.push_back(LIS.getInstructionIndex(*MI).getRegSlot());
  }
  llvm::sort(UseSlots);
  UseSlots.erase(std::unique(UseSlots.begin(), UseSlots.end(),
                             [](SlotIndex A, SlotIndex B) {
                               return SlotIndex::isSameInstr(A, B);
                             }),
                 UseSlots.end());
  // A use outside the range means that a definition went away: compute the
  // range again from its uses.
  for (SlotIndex S : UseSlots)
    if (!LI->liveAt(S.getBaseIndex()) && !LI->liveAt(S)) {
      const_cast<LiveIntervals &>(LIS).shrinkToUses(const_cast<LiveInterval *>(LI));
      Repaired = true;
      break;
    }

  ThroughBlocks.resize(MF.getNumBlockIDs());
  if (LI->empty())
    return;
  auto UseIt = UseSlots.begin();
  for (const MachineBasicBlock &MBB : MF) {
    SlotIndex Start = LIS.getMBBStartIdx(&MBB), End = LIS.getMBBEndIdx(&MBB);
    if (!LI->overlaps(Start, End))
      continue;
    BlockInfo BI;
    BI.MBB = const_cast<MachineBasicBlock *>(&MBB);
    BI.LiveIn = LI->liveAt(Start);
    BI.LiveOut = LI->liveAt(End.getPrevSlot());
    UseIt = std::lower_bound(UseSlots.begin(), UseSlots.end(), Start);
    if (UseIt == UseSlots.end() || *UseIt >= End) {
      if (BI.LiveIn && BI.LiveOut) {
        ThroughBlocks.set(MBB.getNumber());
        ++NumThroughBlocks;
      }
      continue;
    }
    BI.FirstInstr = *UseIt;
    while (UseIt != UseSlots.end() && *UseIt < End)
      BI.LastInstr = *UseIt++;
    for (const VNInfo *VNI : LI->valnos)
      if (!VNI->isUnused() && !VNI->isPHIDef() && VNI->def >= Start &&
          VNI->def < End && (!BI.FirstDef.isValid() || VNI->def < BI.FirstDef))
        BI.FirstDef = VNI->def;
    // Live in and out with a hole inside: a gap block.
    if (BI.LiveIn && BI.LiveOut) {
      LiveInterval::const_iterator Seg = LI->find(Start);
      if (Seg != LI->end() && Seg->end < End)
        ++NumGapBlocks;
    }
    UseBlocks.push_back(BI);
  }
}

SlotIndex VGPUSplitAnalysis::getLastSplitPoint(unsigned Num) const {
  const MachineBasicBlock *MBB = MF.getBlockNumbered(Num);
  MachineBasicBlock::const_iterator T = MBB->getFirstTerminator();
  if (T == MBB->end())
    return LIS.getMBBEndIdx(MBB);
  return LIS.getInstructionIndex(*T).getBaseIndex();
}

MachineBasicBlock::iterator
VGPUSplitAnalysis::getLastSplitPointIter(MachineBasicBlock *MBB) const {
  return MBB->getFirstTerminator();
}

unsigned VGPUSplitAnalysis::countLiveBlocks(const LiveInterval *LI) const {
  unsigned N = 0;
  for (const MachineBasicBlock &MBB : MF)
    if (LI->overlaps(LIS.getMBBStartIdx(&MBB), LIS.getMBBEndIdx(&MBB)))
      ++N;
  return N;
}

bool VGPUSplitAnalysis::shouldSplitSingleBlock(const BlockInfo &BI,
                                               bool SingleInstrs) const {
  if (!BI.isOneInstr())
    return true;
  // One instruction: only worth a range of its own when the value crosses
  // the block's border and the class is narrower than the register file.
  return SingleInstrs && (BI.LiveIn || BI.LiveOut);
}

//===----------------------------------------------------------------------===//
// Editor
//===----------------------------------------------------------------------===//

VGPUSplitEditor::VGPUSplitEditor(MachineFunction &MF, LiveIntervals &LIS,
                                 VirtRegMap &VRM, const TargetInstrInfo &TII)
    : MF(MF), LIS(LIS), VRM(VRM), TII(TII) {}

void VGPUSplitEditor::reset(LiveRangeEdit &LRE, unsigned) {
  Edit = &LRE;
  NumIntvs = 1;
  IntvRegs.assign(1, Register());
  Plans.clear();
}

unsigned VGPUSplitEditor::openIntv() {
  IntvRegs.push_back(Register());
  return NumIntvs++;
}

Register VGPUSplitEditor::regFor(unsigned Intv) {
  if (!IntvRegs[Intv])
    IntvRegs[Intv] = Edit->createFrom(Edit->getReg());
  return IntvRegs[Intv];
}

void VGPUSplitEditor::usePiece(unsigned Intv, SlotIndex First, SlotIndex Last) {
  MachineBasicBlock *MBB = LIS.getMBBFromIndex(First.getBaseIndex());
  BlockPlan &P = Plans[MBB->getNumber()];
  P.Pieces.push_back({First.getBaseIndex(), Last.getBaseIndex().getDeadSlot(), Intv});
}

bool VGPUSplitEditor::splitSingleBlock(unsigned Intv,
                                       const VGPUSplitAnalysis::BlockInfo &BI,
                                       const VGPUSplitAnalysis &SA) {
  SlotIndex First = BI.LiveIn ? LIS.getMBBStartIdx(BI.MBB)
                              : BI.FirstInstr.getBaseIndex();
  SlotIndex End = BI.LiveOut ? SA.getLastSplitPoint(BI.MBB->getNumber())
                             : BI.LastInstr.getBaseIndex().getDeadSlot();
  if (!(First < End))
    return false;
  Plans[BI.MBB->getNumber()].Pieces.push_back({First, End, Intv});
  return true;
}

void VGPUSplitEditor::splitBlockOwners(MachineBasicBlock &MBB, unsigned IntvIn,
                                       SlotIndex LeaveIn, unsigned IntvOut,
                                       SlotIndex EnterOut) {
  BlockPlan &P = Plans[MBB.getNumber()];
  P.In = IntvIn;
  P.Out = IntvOut;
  if (EnterOut < LeaveIn)
    EnterOut = LeaveIn;
  P.Switch = EnterOut;
  if (LeaveIn < EnterOut)
    P.Pieces.push_back({LeaveIn, EnterOut, 0});
}

unsigned VGPUSplitEditor::ownerAt(const BlockPlan *P, SlotIndex Idx) const {
  if (!P)
    return 0;
  SlotIndex B = Idx.getBaseIndex();
  for (const Piece &Pc : P->Pieces)
    if (!(B < Pc.First) && B < Pc.Last)
      return Pc.Intv;
  if (P->Switch.isValid() && !(B < P->Switch))
    return P->Out;
  return P->In;
}

void VGPUSplitEditor::finish(SmallVectorImpl<unsigned> *IntvMap) {
  Register Orig = Edit->getReg();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  LiveInterval &Old = LIS.getInterval(Orig);
  unsigned FirstNew = Edit->size();

  BitVector Touched(MF.getNumBlockIDs());
  for (MachineOperand &MO : MRI.reg_operands(Orig))
    Touched.set(MO.getParent()->getParent()->getNumber());
  for (MachineBasicBlock &MBB : MF)
    if (Old.overlaps(LIS.getMBBStartIdx(&MBB), LIS.getMBBEndIdx(&MBB)))
      Touched.set(MBB.getNumber());

  auto Copy = [&](MachineBasicBlock &MBB, MachineBasicBlock::iterator At,
                  unsigned To, unsigned From) {
    Register Dst = regFor(To), Src = regFor(From);
    DebugLoc DL = At != MBB.end() ? At->getDebugLoc() : DebugLoc();
    MachineInstr *MI =
        BuildMI(MBB, At, DL, TII.get(TargetOpcode::COPY), Dst).addReg(Src);
    LIS.InsertMachineInstrInMaps(*MI);
  };

  for (unsigned Num : Touched.set_bits()) {
    MachineBasicBlock &MBB = *MF.getBlockNumbered(Num);
    auto It = Plans.find(Num);
    const BlockPlan *P = It == Plans.end() ? nullptr : &It->second;
    SmallVector<MachineInstr *, 16> Heads;
    for (MachineInstr &MI : MBB)
      Heads.push_back(&MI);
    unsigned Cur = P ? P->In : 0;
    for (MachineInstr *MI : Heads) {
      if (MI->isDebugInstr()) {
        for (MachineOperand &MO : MI->operands())
          if (MO.isReg() && MO.getReg() == Orig)
            MO.setReg(regFor(Cur));
        continue;
      }
      SlotIndex Idx = LIS.getInstructionIndex(*MI);
      unsigned Own = ownerAt(P, Idx);
      if (Own != Cur && Old.liveAt(Idx.getBaseIndex()))
        Copy(MBB, MI->getIterator(), Own, Cur);
      Cur = Own;
      MachineBasicBlock::instr_iterator I = MI->getIterator(),
                                        E = std::next(MachineBasicBlock::iterator(MI)).getInstrIterator();
      for (; I != E; ++I)
        for (MachineOperand &MO : I->operands())
          if (MO.isReg() && MO.getReg() == Orig)
            MO.setReg(regFor(Own));
    }
    unsigned Out = P ? P->Out : 0;
    if (Cur != Out && LIS.isLiveOutOfMBB(Old, &MBB))
      Copy(MBB, MBB.getFirstTerminator(), Out, Cur);
  }

  // The old range stays as it was, without operands: the spiller reads the
  // values of a split register's original from it.
  for (unsigned I = FirstNew, E = Edit->size(); I != E; ++I) {
    Register R = Edit->get(I);
    if (LIS.hasInterval(R))
      LIS.removeInterval(R);
    if (!MRI.reg_nodbg_empty(R))
      LIS.createAndComputeVirtRegInterval(R);
    if (IntvMap) {
      unsigned Intv = 0;
      for (unsigned K = 0; K < IntvRegs.size(); ++K)
        if (IntvRegs[K] == R)
          Intv = K;
      IntvMap->push_back(Intv);
    }
  }
  VRM.grow();
}

//===----------------------------------------------------------------------===//
// Interference cache
//===----------------------------------------------------------------------===//

void VGPUInterferenceCache::init(
    MachineFunction &F, LiveIntervals &L, LiveRegMatrix &M,
    const TargetRegisterInfo &T,
    std::function<void(unsigned, SmallVectorImpl<uint16_t> &)> S) {
  MF = &F, LIS = &L, Matrix = &M, TRI = &T, Sharing = std::move(S);
  Entries.clear();
}

const VGPUInterferenceCache::BlockInterference &
VGPUInterferenceCache::get(unsigned PhysReg, unsigned Block) {
  auto It = Entries.find(PhysReg);
  if (It != Entries.end())
    return It->second[Block];
  if (Entries.size() >= 4 * NumCursors)
    Entries.clear();
  SmallVector<BlockInterference, 0> &V = Entries[PhysReg];
  V.resize(MF->getNumBlockIDs());
  SmallVector<uint16_t, 8> Regs;
  Sharing(PhysReg, Regs);
  auto Note = [](BlockInterference &B, SlotIndex S, SlotIndex E) {
    if (!B.First.isValid() || S < B.First)
      B.First = S;
    if (!B.Last.isValid() || B.Last < E)
      B.Last = E;
  };
  for (MachineBasicBlock &MBB : *MF) {
    SlotIndex Start = LIS->getMBBStartIdx(&MBB), End = LIS->getMBBEndIdx(&MBB);
    BlockInterference &B = V[MBB.getNumber()];
    for (uint16_t R : Regs)
      for (MCRegUnit U : TRI->regunits(R)) {
        LiveIntervalUnion &Union = Matrix->getLiveUnions()[U];
        for (LiveIntervalUnion::SegmentIter S = Union.find(Start);
             S.valid() && S.start() < End; ++S)
          if (Start < S.stop())
            Note(B, std::max(S.start(), Start), std::min(S.stop(), End));
        if (const LiveRange *Fixed = LIS->getCachedRegUnit(U))
          for (LiveRange::const_iterator S = Fixed->find(Start);
               S != Fixed->end() && S->start < End; ++S)
            Note(B, std::max(S->start, Start), std::min(S->end, End));
      }
  }
  return V[Block];
}

VGPUInterferenceCache::Cursor::Cursor(VGPUInterferenceCache *C, unsigned P)
    : Cache(C), PhysReg(P) {}

void VGPUInterferenceCache::Cursor::moveToBlock(unsigned Num) {
  if (!Cache || !PhysReg) {
    Cur = BlockInterference();
    return;
  }
  Cur = Cache->get(PhysReg, Num);
}

//===----------------------------------------------------------------------===//
// Spill placement
//===----------------------------------------------------------------------===//

void VGPUSpillPlacement::init(MachineFunction &F, EdgeBundles &B,
                              const MachineBlockFrequencyInfo &MBFI) {
  MF = &F;
  Bundles = &B;
  BlockFrequencies.resize(F.getNumBlockIDs());
  for (MachineBasicBlock &MBB : F)
    BlockFrequencies[MBB.getNumber()] =
        float(MBFI.getBlockFreqRelativeToEntryBlock(&MBB));
  Nodes.assign(B.getNumBundles(), Node());
  // Values this small against the entry block's frequency are no preference.
  Threshold = 1.0f / 8192;
}

void VGPUSpillPlacement::prepare(BitVector &RegBundles) {
  Nodes.assign(Bundles->getNumBundles(), Node());
  RegBundles.clear();
  RegBundles.resize(Bundles->getNumBundles());
  ActiveNodes = &RegBundles;
  Linked.clear();
  RecentPositive.clear();
}

void VGPUSpillPlacement::activate(unsigned N) { ActiveNodes->set(N); }

void VGPUSpillPlacement::addConstraints(ArrayRef<BlockConstraint> Constraints) {
  auto Apply = [&](unsigned N, BorderConstraint C, float F) {
    if (C == DontCare)
      return;
    activate(N);
    if (C == PrefReg)
      Nodes[N].BiasP += F;
    else if (C == PrefSpill)
      Nodes[N].BiasN += F;
    else
      Nodes[N].Must = true;
  };
  for (const BlockConstraint &C : Constraints) {
    float F = BlockFrequencies[C.Number];
    Apply(Bundles->getBundle(C.Number, false), C.Entry, F);
    Apply(Bundles->getBundle(C.Number, true), C.Exit, F);
  }
}

void VGPUSpillPlacement::addPrefSpill(ArrayRef<unsigned> Blocks, bool Strong) {
  for (unsigned B : Blocks) {
    float F = BlockFrequencies[B];
    if (Strong)
      F += F;
    for (bool Out : {false, true}) {
      unsigned N = Bundles->getBundle(B, Out);
      activate(N);
      Nodes[N].BiasN += F;
    }
  }
}

void VGPUSpillPlacement::addLinks(ArrayRef<unsigned> Blocks) {
  for (unsigned B : Blocks) {
    unsigned In = Bundles->getBundle(B, false), Out = Bundles->getBundle(B, true);
    if (In == Out)
      continue;
    float F = BlockFrequencies[B];
    activate(In);
    activate(Out);
    Nodes[In].Links.push_back({F, Out});
    Nodes[Out].Links.push_back({F, In});
    Linked.push_back(In);
    Linked.push_back(Out);
  }
}

bool VGPUSpillPlacement::Node::update(ArrayRef<Node> All, float T) {
  float Sum = BiasP - BiasN;
  for (const auto &[W, N] : Links)
    Sum += W * All[N].Value;
  float Before = Value;
  if (Must)
    Value = -1;
  else if (Sum >= T)
    Value = 1;
  else if (Sum <= -T)
    Value = -1;
  else
    Value = 0;
  return Before != Value;
}

bool VGPUSpillPlacement::scanActiveBundles() {
  RecentPositive.clear();
  for (unsigned N : ActiveNodes->set_bits()) {
    Nodes[N].update(Nodes, Threshold);
    if (Nodes[N].Value > 0)
      RecentPositive.push_back(N);
  }
  return !RecentPositive.empty();
}

void VGPUSpillPlacement::iterate() {
  RecentPositive.clear();
  // A network of bundles settles in a few sweeps; the bound keeps a cycle of
  // flips from running on.
  for (unsigned Sweep = 0; Sweep < 10; ++Sweep) {
    bool Changed = false;
    for (unsigned N : ActiveNodes->set_bits()) {
      bool WasPositive = Nodes[N].Value > 0;
      if (Nodes[N].update(Nodes, Threshold)) {
        Changed = true;
        if (!WasPositive && Nodes[N].Value > 0)
          RecentPositive.push_back(N);
      }
    }
    if (!Changed)
      break;
  }
}

bool VGPUSpillPlacement::finish() {
  bool Any = false;
  for (unsigned N : ActiveNodes->set_bits()) {
    if (Nodes[N].Value > 0)
      Any = true;
    else
      ActiveNodes->reset(N);
  }
  ActiveNodes = nullptr;
  return Any;
}
