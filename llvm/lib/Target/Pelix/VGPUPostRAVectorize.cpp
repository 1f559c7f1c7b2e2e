//===- VGPUPostRAVectorize.cpp - Vector forms after allocation ------------===//

#include "VGPUPostRAVectorize.h"

#include "VGPUInstrInfo.h"
#include "VGPUKillFlags.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/PhaseTimers.h"

#include <cstring>
#include <mutex>
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

// Folds runs of similar scalar instructions into one repeated instruction, and breaks up vector
// loads and stores whose registers are not consecutive. runOnMachineFunction picks the scratch
// registers once per function, then walks the blocks and sends each instruction of interest to its
// handler. A VECTORr takes the longest path: it is expanded to scalars, folded by vectorizeGroup,
// and put by orderLanes into an order in which no lane overwrites a register another still has to
// read. The Deps matrix and the two scratch stacks are members that these steps share. Kill and
// dead flags are rebuilt last, since the handlers do not keep them exact.
static constexpr unsigned VectorizeTimer = 34;
static constexpr unsigned MaxScans = 1000;

char VGPUPostRAVectorize::ID = 0;

// One tally per thread; it adds up over the functions compiled there, as nothing here resets it.
VGPUPostRAVectorize::Counters &VGPUPostRAVectorize::counters() {
  static thread_local Counters C;
  return C;
}

static bool isNullReg(unsigned R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}

static const TargetRegisterClass *physClass(unsigned R) {
  if (!R || (R >= 0x20000000 && R <= 0x3FFFFFFF) || !Register(R).isPhysical())
    return nullptr;
  return VGPURegisterInfo::getPhysRegClass(R);
}

// The register K places after R in its file (architectural order).
static unsigned regAfter(unsigned R, unsigned K) {
  if (!K)
    return R;
  return VGPURegisterInfo::fromArchReg(VGPURegisterInfo::toArchReg(R) + K).id();
}

// The stacks are popped from the back. With free registers {A, B} the full stack is {B, A,
// HW_TREG32}, so HW_TREG32 comes off first, then A, then B. The full stack is topped up to two
// general registers with R47_a and R47_b, skipping one already found. The half stack has no such
// fallback and may hold HW_TREG16 alone.
void VGPUPostRAVectorize::rebuildScratch() {
  FullScratch.clear();
  HalfScratch.clear();
  SmallVector<unsigned, 2> Free;
  VGPURegisterInfo::findFreeRegs(Free, *MF, &VGPU::FullRCRegClass, 2);
  for (unsigned R : {unsigned(VGPU::R47_a), unsigned(VGPU::R47_b)})
    if (Free.size() < 2 && !is_contained(Free, R))
      Free.push_back(R);
  FullScratch.assign(Free.rbegin(), Free.rend());
  FullScratch.push_back(VGPU::HW_TREG32);
  Free.clear();
  VGPURegisterInfo::findFreeRegs(Free, *MF, &VGPU::HalfRCRegClass, 2);
  while (Free.size() > 2)
    Free.pop_back();
  HalfScratch.assign(Free.rbegin(), Free.rend());
  HalfScratch.push_back(VGPU::HW_TREG16);
}

// The lanes must sit directly before P in operand order: the instruction just ahead defines the
// last lane, the one before it the lane before that. The last explicit operand is not a lane, so
// five explicit operands mean four lanes. One mismatch rejects the group and leaves Lanes empty,
// while reaching the start of the block keeps the trailing lanes found so far.
bool VGPUPostRAVectorize::collectCombineVecGroup(
    MachineInstr &P, SmallVectorImpl<MachineInstr *> &Lanes) {
  Lanes.clear();
  MachineBasicBlock &MBB = *P.getParent();
  if (P.getIterator() == MBB.begin())
    return false;
  unsigned L = P.getNumExplicitOperands() - 1;
  SmallVector<MachineInstr *, 4> Found(L, nullptr);
  auto It = P.getIterator();
  unsigned Got = 0;
  for (unsigned K = L; K-- > 0;) {
    if (It == MBB.begin())
      break;
    --It;
    MachineInstr &I = *It;
    if (!I.getNumOperands() || !I.getOperand(0).isReg() ||
        VGPUInstrInfo::getInstrCategory(I) == CatTexture ||
        VGPUInstrInfo::isMemStore(I) || !P.getOperand(K).isReg() ||
        I.getOperand(0).getReg() != P.getOperand(K).getReg())
      return false;
    Found[K] = &I;
    ++Got;
  }
  for (MachineInstr *I : Found)
    if (I)
      Lanes.push_back(I);
  return Got != 0;
}

// D is the number of lanes already in Head's group, which is the repeat step Cand would take. The
// flags immediates must be equal because the folded instruction keeps only the head's. In the
// memory category only loads qualify. Modes may be written even when the answer is no, so callers
// pass a copy.
bool VGPUPostRAVectorize::canVectorizePair(MachineInstr &Head,
                                           MachineInstr &Cand, int D,
                                           VGPUVectorize::LaneMode Modes[3],
                                           bool SkipDependence) {
  if (!VGPUInstrInfo::isTargetOpcode(Head.getOpcode()) ||
      !VGPUInstrInfo::isTargetOpcode(Cand.getOpcode()))
    return false;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(Head);
  if (Cat != VGPUInstrInfo::getInstrCategory(Cand) ||
      !(Cat == CatMove || Cat == CatALU2 || Cat == CatALU3 || Cat == CatMemory))
    return false;
  if (!VGPUInstrInfo::hasInstrFlagsOperand(Head) ||
      !VGPUInstrInfo::hasInstrFlagsOperand(Cand) ||
      VGPUInstrInfo::getInstrFlagsImm(Head) != VGPUInstrInfo::getInstrFlagsImm(Cand))
    return false;
  if (Cat == CatALU2 || Cat == CatALU3)
    return VGPUVectorize::canVectorizeALU(Head, Cand, Modes, D, true,
                                          SkipDependence);
  if (Cat == CatMove)
    return VGPUVectorize::canVectorizeMove(Head, Cand, Modes[0], D, true);
  if (VGPUInstrInfo::isPrivateOrGenericMem(Cand) &&
      TM->getFunctionAttr(&MF->getFunction(), 18) == 2)
    return false;
  if (!VGPUInstrInfo::isMemLoad(Head))
    return false;
  return VGPUVectorize::canVectorizeLoad(Head, Cand, D, true);
}

void VGPUPostRAVectorize::vectorizeGroup(SmallVectorImpl<MachineInstr *> &Lanes,
                                         bool SkipDependence) {
  if (Lanes.empty())
    return;
  SmallVector<const MachineInstr *, 4> View(Lanes.begin(), Lanes.end());
  if (VGPUInstrInfo::hasDefUseOverlap(View))
    return;
  // Grouping is greedy and in order: an instruction can join only the newest group, otherwise it
  // starts its own. Lanes 0, 1 and 3 are not merged around a lane 2 that does not fit.
  SmallVector<LaneGroup, 4> Groups;
  for (MachineInstr *MI : Lanes) {
    if (!Groups.empty() && !VGPUVectorize::isBaryOntoItsPair(*Groups.back().Head)) {
      LaneGroup &G = Groups.back();
      VGPUVectorize::LaneMode Modes[3] = {G.Modes[0], G.Modes[1], G.Modes[2]};
      if (canVectorizePair(*G.Head, *MI, int(G.Lanes), Modes, SkipDependence)) {
        std::copy(Modes, Modes + 3, G.Modes);
        // The lane's registers stay visible to liveness on the head.
        for (const MachineOperand &MO : MI->operands())
          if (MO.isReg() && MO.getReg() && !isNullReg(MO.getReg()))
            G.Head->addOperand(*MF, MachineOperand::CreateReg(
                                        MO.getReg(), MO.isDef(), true, false,
                                        MO.isDef() && MO.isDead(),
                                        !MO.isDef() && MO.isUndef()));
        MI->eraseFromParent();
        ++G.Lanes;
        ++counters().LanesFolded;
        continue;
      }
    }
    LaneGroup G;
    G.Head = MI;
    Groups.push_back(G);
  }
  // The folded instructions have been erased, so Lanes is refilled with the heads alone; the
  // caller must not use its old pointers.
  Lanes.clear();
  for (LaneGroup &G : Groups) {
    Lanes.push_back(G.Head);
    if (G.Lanes < 2)
      continue;
    unsigned Cat = VGPUInstrInfo::getInstrCategory(*G.Head);
    // Memory instructions take the lane count itself, the others the number of extra repeats: four
    // lanes are written as 4 for a load and as 3 for a move or ALU instruction.
    if (Cat == CatMemory)
      VGPUInstrInfo::setOperandBeforeFlagsImm(*G.Head, G.Lanes);
    else if (Cat >= CatMove && Cat <= CatALU3)
      VGPUInstrInfo::setRepeat(*G.Head, G.Modes[0] == 1, G.Modes[1] == 1,
                               G.Modes[2] == 1, G.Lanes - 1);
    else
      VGPU_UNREACHABLE("VGPUPostRAVectorize: a folded head of another category");
    ++counters().RepeatedFormed;
  }
}

// Cuts the store after its first run of consecutive registers and returns a new store with the
// rest, or null when there is nothing to cut. Storing R4, R5, R8, R9 as 4-byte elements at offset
// 16 leaves R4, R5 with count 2 and returns R8, R9 with count 2 at offset 16 + 2 * 4 = 24. The
// rest may itself have gaps, so the caller repeats the call on the result until it gets null.
MachineInstr *VGPUPostRAVectorize::splitStore(MachineInstr &Store) {
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, Store.getOpcode(), 0);
  if (R.First < 0 || R.End - R.First < 2)
    return nullptr;
  int CountIdx = VGPUVectorize::getCountOperandIndex(Store);
  unsigned Count = unsigned(R.End - R.First);
  if (CountIdx >= 0 && Store.getOperand(CountIdx).isImm())
    Count = std::min<unsigned>(Count, unsigned(Store.getOperand(CountIdx).getImm()));
  SmallVector<unsigned, 4> Regs;
  SmallVector<bool, 4> Undef;
  for (unsigned I = 0; I != Count; ++I) {
    const MachineOperand &MO = Store.getOperand(R.First + I);
    if (!MO.isReg() || isNullReg(MO.getReg()))
      break;
    Regs.push_back(MO.getReg());
    Undef.push_back(MO.isUndef());
  }
  if (Regs.size() < 2)
    return nullptr;
  unsigned M = 1;
  // M ends as the length of the leading run. The class test keeps neighbours in different register
  // files apart, and the null test keeps two registers without a class from passing as equal.
  while (M < Regs.size() && physClass(Regs[M]) &&
         physClass(Regs[M]) == physClass(Regs[M - 1]) &&
         VGPURegisterInfo::toArchReg(Regs[M]) ==
             VGPURegisterInfo::toArchReg(Regs[M - 1]) + 1)
    ++M;
  if (M >= Regs.size())
    return nullptr;
  MachineBasicBlock &MBB = *Store.getParent();
  MachineInstr &Copy =
      TII->duplicate(MBB, std::next(Store.getIterator()), Store);
  // The copy reads the address last.
  Store.clearKillInfo();
  // The operand count is fixed by the opcode, so vacated positions are filled with an undef null
  // register instead of being removed. Regs already holds the original registers for the copy.
  for (unsigned I = M; I != unsigned(R.End - R.First); ++I)
    Store.getOperand(R.First + I).ChangeToRegister(VGPU::HW_NULL0, false,
                                                   false, false, false, true);
  if (CountIdx >= 0)
    Store.getOperand(CountIdx).setImm(M);
  for (unsigned I = 0; I != unsigned(R.End - R.First); ++I) {
    bool Data = M + I < Regs.size();
    unsigned Src = Data ? Regs[M + I] : unsigned(VGPU::HW_NULL0);
    Copy.getOperand(R.First + I)
        .ChangeToRegister(Src, false, false, false, false,
                          Data ? bool(Undef[M + I]) : true);
  }
  if (CountIdx >= 0)
    Copy.getOperand(CountIdx).setImm(int64_t(Regs.size() - M));
  if (Copy.getOperand(1).isImm())
    Copy.getOperand(1).setImm(
        Store.getOperand(1).getImm() +
        int64_t(M) * VGPUVectorize::getMemDataTypeSize(
                         VGPUInstrInfo::getMemDataType(Store)));
  ++counters().StoresSplit;
  return &Copy;
}

// Clears both the lane's reads (its row) and the reads of what it writes (its column).
void VGPUPostRAVectorize::clearLane(unsigned Lane) {
  for (unsigned K = 0; K != 4; ++K)
    Deps[Lane][K] = Deps[K][Lane] = 0;
}

bool VGPUPostRAVectorize::laneReady(unsigned Lane) const {
  for (unsigned I = 0; I != 4; ++I)
    if (Deps[I][Lane])
      return false;
  return true;
}

// Emitting a lane drops its reads, which can make others ready, so the scan repeats until a pass
// emits nothing. Each further pass needs one emission before it, so four lanes take at most five
// passes. Walking down from the end keeps the lower indices valid across the erase. Whatever stays
// in Pending is blocked by a cycle.
bool VGPUPostRAVectorize::emitReadyLanes(SmallVectorImpl<LaneRecord> &Pending,
                                         SmallVectorImpl<MachineInstr *> &Out) {
  bool Any = false;
  for (unsigned Scan = 1;; ++Scan) {
    VGPU_ASSERT(Scan < MaxScans,
                "VGPUPostRAVectorize: no order of the lanes after 1000 scans");
    bool Emitted = false;
    for (unsigned I = Pending.size(); I-- > 0;) {
      if (!laneReady(Pending[I].Lane))
        continue;
      Out.push_back(Pending[I].MI);
      clearLane(Pending[I].Lane);
      Pending.erase(Pending.begin() + I);
      Emitted = Any = true;
    }
    if (!Emitted)
      return Any;
  }
}

// A move copies a scratch register to the destination its lane was meant to write. It has to wait
// until no pending lane reads the old value there; once it is out, its scratch register goes back
// on the stack for the next cycle.
void VGPUPostRAVectorize::emitReadyMoves(SmallVectorImpl<MachineInstr *> &Moves,
                                         ArrayRef<LaneRecord> Pending,
                                         SmallVectorImpl<MachineInstr *> &Out,
                                         bool Full) {
  SmallVector<unsigned, 4> &Stack = Full ? FullScratch : HalfScratch;
  for (unsigned I = 0; I < Moves.size();) {
    MachineInstr *Mv = Moves[I];
    unsigned Dst = Mv->getOperand(0).getReg();
    bool StillRead = false;
    for (const LaneRecord &R : Pending)
      StillRead |= is_contained(R.Srcs, Dst);
    if (StillRead) {
      ++I;
      continue;
    }
    VGPU_ASSERT(Mv->getOperand(1).isReg(),
                "VGPUPostRAVectorize: a pending move whose source is no register");
    Out.push_back(Mv);
    Stack.push_back(Mv->getOperand(1).getReg());
    Moves.erase(Moves.begin() + I);
  }
}

// Breaks cycles by sending one lane's result through scratch. For lane 0 as r1 = op r2 and lane 1
// as r2 = op r1, neither is ready. Lane 1 is picked and becomes A = op r1, after which lane 0 can
// be emitted as r1 = op r2, and the move r2 = A follows.
void VGPUPostRAVectorize::orderLanes(SmallVectorImpl<LaneRecord> &Records,
                                     SmallVectorImpl<MachineInstr *> &Out,
                                     MachineInstr &P, bool Full) {
  llvm::stable_sort(Records, [](const LaneRecord &A, const LaneRecord &B) {
    return VGPURegisterInfo::toArchReg(A.Dsts.front()) <
           VGPURegisterInfo::toArchReg(B.Dsts.front());
  });
  SmallVector<unsigned, 4> &Stack = Full ? FullScratch : HalfScratch;
  SmallVector<MachineInstr *, 4> Moves;
  emitReadyLanes(Records, Out);
  while (!Records.empty()) {
    // The last record is the default; the first one with fewer destinations than it is preferred,
    // as it takes fewer scratch registers and moves.
    unsigned Pick = Records.size() - 1;
    for (unsigned I = 0; I + 1 < Records.size(); ++I)
      if (Records[I].Dsts.size() < Records.back().Dsts.size()) {
        Pick = I;
        break;
      }
    LaneRecord R = Records[Pick];
    Records.erase(Records.begin() + Pick);
    VGPU_ASSERT(!Stack.empty(), "VGPUPostRAVectorize: no scratch register left");
    unsigned Lifted = 0;
    // Sets the HW_TREG register aside when the rest of the stack is enough, and puts it back on
    // top afterwards. With {B, A, HW_TREG32} and one destination, A is used and {B, HW_TREG32}
    // remains.
    if ((Stack.back() == VGPU::HW_TREG16 || Stack.back() == VGPU::HW_TREG32) &&
        !R.Dsts.empty() && Stack.size() > R.Dsts.size()) {
      Lifted = Stack.back();
      Stack.pop_back();
    }
    SmallVector<unsigned, 4> Scratch;
    for (unsigned K = 0; K != R.Dsts.size(); ++K) {
      VGPU_ASSERT(!Stack.empty(), "VGPUPostRAVectorize: no scratch register left");
      Scratch.push_back(Stack.back());
      Stack.pop_back();
    }
    if (Lifted)
      Stack.push_back(Lifted);
    R.DstOp->setReg(Scratch.front());
    // The lane now writes scratch, so it no longer threatens its readers, and it is emitted at
    // once, so its own reads are done too.
    clearLane(R.Lane);
    Out.push_back(R.MI);
    emitReadyLanes(Records, Out);
    for (unsigned K = 0; K != R.Dsts.size(); ++K) {
      MachineInstr *Mv =
          BuildMI(*P.getParent(), P.getIterator(), P.getDebugLoc(),
                  TII->get(Full ? VGPU::IMOVrr : VGPU::HIMOVrr))
              .addReg(R.Dsts[K], RegState::Define)
              .addReg(Scratch[K])
              .addImm(1);
      Moves.push_back(Mv);
      ++counters().ScratchMoves;
    }
    emitReadyMoves(Moves, Records, Out, Full);
  }
  Out.append(Moves.begin(), Moves.end());
}

// Operands 0 to 3 are the destinations, 4, 8 and 12 start the three source groups, 16 holds the
// lane count, 17 the scalar opcode and 19 the flags. Lane 2 thus reads operands 6, 10 and 14.
// Empty or null sources are left out, so the scalar gets only the sources in use.
void VGPUPostRAVectorize::expandVectorPseudo(MachineInstr &P) {
  if (P.getDesc().getNumDefs() != 4 || P.getNumExplicitOperands() < 20)
    VGPU_UNREACHABLE("VGPUPostRAVectorize: VECTORr without its four lanes");
  MachineBasicBlock &MBB = *P.getParent();
  unsigned C = unsigned(P.getOperand(16).getImm());
  unsigned Opc = unsigned(P.getOperand(17).getImm());
  int64_t Flags = P.getOperand(19).getImm();
  SmallVector<MachineInstr *, 4> Lanes;
  for (unsigned I = 0; I != std::min(C, 4u); ++I) {
    MachineInstrBuilder B = BuildMI(MBB, P.getIterator(), P.getDebugLoc(),
                                    TII->get(Opc))
                                .addReg(P.getOperand(I).getReg(),
                                        RegState::Define);
    for (unsigned S : {4u, 8u, 12u}) {
      const MachineOperand &MO = P.getOperand(S + I);
      if (MO.isReg() && MO.getReg() && !isNullReg(MO.getReg()))
        B.addReg(MO.getReg(), getUndefRegState(MO.isUndef()));
    }
    B.addImm(Flags);
    Lanes.push_back(B);
  }
  // Dependences between lanes may be skipped here because orderLanes settles them below.
  // Afterwards Lanes holds only heads, and the lane numbers used from here on count those.
  vectorizeGroup(Lanes, true);
  bool Full = physClass(P.getOperand(0).getReg()) &&
              VGPURegisterInfo::isFullPrecisionRC(physClass(P.getOperand(0).getReg()));
  SmallVector<LaneRecord, 4> Records;
  for (unsigned I = 0; I != Lanes.size(); ++I) {
    LaneRecord R;
    R.Lane = uint16_t(I);
    R.MI = Lanes[I];
    R.DstOp = &R.MI->getOperand(0);
    // A head folded from three lanes with destination R4 has a repeat count of 2 and so writes R4,
    // R5 and R6. A source with the increment flag spreads the same way; one without it is read
    // from the same register each time. The implicit operands added by folding are not scanned, as
    // the repeat already covers them.
    unsigned Rpt = VGPUInstrInfo::getRepeatCount(*R.MI);
    for (unsigned K = 0; K <= Rpt; ++K)
      R.Dsts.push_back(regAfter(R.DstOp->getReg(), K));
    unsigned Src = 0;
    for (unsigned K = 1; K < R.MI->getNumExplicitOperands(); ++K) {
      const MachineOperand &MO = R.MI->getOperand(K);
      if (!MO.isReg() || !MO.getReg())
        continue;
      bool Inc = Rpt && VGPUInstrInfo::hasSrcRepeatIncFlag(*R.MI, Src);
      for (unsigned J = 0; J <= (Inc ? Rpt : 0); ++J)
        R.Srcs.push_back(regAfter(MO.getReg(), J));
      ++Src;
    }
    Records.push_back(std::move(R));
  }
  // Deps is a member, so counts from an earlier expansion must not carry over.
  std::memset(Deps, 0, sizeof(Deps));
  for (const LaneRecord &R : Records)
    for (unsigned S : R.Srcs)
      for (const LaneRecord &W : Records)
        if (is_contained(W.Dsts, S)) {
          // A lane that reads its own destination does not wait for itself; counting that would
          // keep it from becoming ready.
          if (W.Lane != R.Lane)
            ++Deps[R.Lane][W.Lane];
          break;
        }
  SmallVector<MachineInstr *, 8> Out;
  orderLanes(Records, Out, P, Full);
  // The lanes and moves already stand in the block in the order they were built. Taking each out
  // and putting it back before P gives them the order of Out.
  for (MachineInstr *MI : Out) {
    MI->removeFromParent();
    MBB.insert(P.getIterator(), MI);
  }
  P.eraseFromParent();
  ++counters().VectorExpanded;
}

// Emits one load for each run of consecutive registers. Loading R2, R3, R7, R8 as 4-byte elements
// at offset 32 becomes R2, R3 at 32 and R7, R8 at 32 + 4 * 2 = 40, each with count 2. A run of one
// uses the scalar opcode. An unbroken load is rebuilt as a single load and also adds one to
// LoadsSplit.
void VGPUPostRAVectorize::splitVectorLoad(MachineInstr &L) {
  if (L.getDesc().getNumDefs() != 4)
    VGPU_UNREACHABLE("VGPUPostRAVectorize: a vector load without four lanes");
  MachineBasicBlock &MBB = *L.getParent();
  unsigned E = L.getNumExplicitOperands();
  unsigned K = unsigned(L.getOperand(E - 2).getImm());
  int64_t Offset = L.getOperand(E - 3).getImm();
  int64_t Flags = L.getOperand(E - 1).getImm();
  unsigned Size =
      VGPUVectorize::getMemDataTypeSize(VGPUInstrInfo::getMemDataType(L));
  bool Wide = VGPUInstrInfo::hasWideAddress(L);
  unsigned First = 0;
  for (unsigned I = 0; I < std::min(K, 4u); ++I) {
    bool Last = I + 1 == std::min(K, 4u);
    unsigned R = L.getOperand(I).getReg(), Next = Last ? 0u : unsigned(L.getOperand(I + 1).getReg());
    if (!Last && physClass(Next) == physClass(R) &&
        VGPURegisterInfo::toArchReg(Next) == VGPURegisterInfo::toArchReg(R) + 1)
      continue;
    unsigned N = I + 1 - First;
    unsigned Opc = N == 1 ? VGPUInstrInfo::getScalarLoadOpcode(L.getOpcode())
                          : L.getOpcode();
    MachineInstrBuilder B =
        BuildMI(MBB, L.getIterator(), L.getDebugLoc(), TII->get(Opc));
    for (unsigned J = First; J <= I; ++J)
      B.addReg(L.getOperand(J).getReg(), RegState::Define);
    // The vector opcode has four defs, so shorter runs are padded with dead null registers.
    if (N == 2)
      B.addReg(VGPU::HW_NULL2, RegState::Define | RegState::Dead)
          .addReg(VGPU::HW_NULL3, RegState::Define | RegState::Dead);
    else if (N == 3)
      B.addReg(VGPU::HW_NULL3, RegState::Define | RegState::Dead);
    B.add(L.getOperand(4));
    if (Wide)
      B.add(L.getOperand(5));
    B.addImm(Offset + int64_t(Size) * First).addImm(N).addImm(Flags);
    First = I + 1;
    ++counters().LoadsSplit;
  }
  L.eraseFromParent();
}

bool VGPUPostRAVectorize::runOnMachineFunction(MachineFunction &Fn) {
  // Paired with the stop at the end; a return added in between would leave the timer running.
  vgpu::startPhaseTimer(VectorizeTimer);
  MF = &Fn;
  TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&Fn.getTarget()));
  TII = TM->getInstrInfo();
  RI = TM->getRegisterInfo();
  rebuildScratch();
  SmallPtrSet<MachineBasicBlock *, 8> Changed;
  for (MachineBasicBlock &MBB : Fn) {
    for (auto It = MBB.begin(); It != MBB.end();) {
      // The iterator moves on before MI is handled, because most handlers erase MI. They also
      // erase or insert only between earlier instructions and this next one, so it stays valid and
      // new instructions are not visited.
      MachineInstr &MI = *It++;
      unsigned Opc = MI.getOpcode();
      if (VGPUInstrInfo::isCombineVec(MI)) {
        SmallVector<MachineInstr *, 4> Lanes;
        if (collectCombineVecGroup(MI, Lanes) && Lanes.size() >= 2)
          vectorizeGroup(Lanes, false);
        // The pseudo goes whether or not its lanes were folded: the instructions before it already
        // write the registers it names.
        MI.eraseFromParent();
        Changed.insert(&MBB);
      } else if (VGPUInstrInfo::isTargetOpcode(Opc) &&
                 VGPUInstrInfo::isMemStore(MI) &&
                 !VGPUInstrInfo::isBufferMemAccess(MI)) {
        // The copies go right after the store, before the walk's next.
        for (MachineInstr *S = splitStore(MI); S; S = splitStore(*S))
          Changed.insert(&MBB);
      } else if (Opc == VGPU::VECTORr) {
        expandVectorPseudo(MI);
        Changed.insert(&MBB);
      } else if (VGPUInstrInfo::isTargetOpcode(Opc) &&
                 VGPUInstrInfo::isVectorLoadOpcode(Opc)) {
        splitVectorLoad(MI);
        Changed.insert(&MBB);
      }
    }
  }
  // Folding adds operands without kill flags and splitting moves the last reads, so the flags are
  // recomputed from scratch, once for each changed block.
  for (MachineBasicBlock *MBB : Changed)
    recomputeBlockKillDeadFlags(*RI, *MBB);
  vgpu::stopPhaseTimer(VectorizeTimer);
  return true;
}

FunctionPass *llvm::createVGPUPostRAVectorizePass() {
  return new VGPUPostRAVectorize();
}

namespace llvm {
void registerVGPUVectorPasses();
} // namespace llvm

// The once flag guards against registering the same pass ID again, which PassRegistry does not
// accept.
void llvm::registerVGPUVectorPasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        "Post-RA vectorizer", "VGPUPostRAVectorize", &VGPUPostRAVectorize::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUPostRAVectorize>), false,
        false));
    registerVGPUPassFactory("VGPUPostRAVectorize", [](const VGPUPassArgs &) {
      return createVGPUPostRAVectorizePass();
    });
  });
}
