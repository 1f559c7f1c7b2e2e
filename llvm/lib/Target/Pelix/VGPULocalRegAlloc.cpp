//===- VGPULocalRegAlloc.cpp - Allocation of single-block functions -------===//

#include "VGPUInstrQueries.h"
#include "VGPULocalRegAlloc.h"
#include "VGPUPreRAMIRVerifier.h"

#include "VGPUAllocRecord.h"
#include "VGPUConstRegAlloc.h"
#include "VGPUFastLiveVariables.h"
#include "VGPUGlobalRegAlloc.h"
#include "VGPUInstrInfo.h"
#include "VGPUKillFlags.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTiedOperands.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <mutex>

using namespace llvm;

// When this is off, allocate() skips promoteOutputs(), and an output keeps its own interval beside
// that of the value moved into it.
static cl::opt<bool> EnableVGPULocalRAOutMovOpt(
    "enable-vgpu-lra-outmov-opt",
    cl::desc("enable output promotion in local register allocator"),
    cl::init(true), cl::Hidden);
// This is one of three conditions for CrossFiberCheck. The others are the single pool and the
// subtarget's own answer for the shader kind and wave mode.
static cl::opt<bool> EnableCheckCrossFiber(
    "enable-wave64-regfile",
    cl::desc("enable single pool register allocation for 64 fibers"),
    cl::init(true), cl::Hidden);

namespace {

// runOnMachineFunction() starts this timer, so its returns after that point have to stop it again.
constexpr unsigned LRATimer = 31;

// demote() refuses a uniform register defined by one of these opcodes and fails the allocation
// instead of moving the value to a full register.
bool isFakeMove(unsigned Opc) {
  return Opc == VGPU::IFAKEMOV2ri || Opc == VGPU::IFAKEMOV3ri ||
         Opc == VGPU::IFAKEMOV4ri || Opc == VGPU::IFAKEMOVri;
}


// Bits 8 to 15 of a run hint hold the member's position in the run, and the low byte holds how
// many members follow it. The word 0x0102 gives position 1 and length 2 + 1 + 1 = 4.
unsigned hintPos(uint32_t W) { return (W >> 8) & 0xFF; }
unsigned hintLen(uint32_t W) { return (W & 0xFF) + ((W >> 8) & 0xFF) + 1; }

struct HeapOrder {
  bool operator()(const LRAInterval *A, const LRAInterval *B) const {
    // std::push_heap keeps the greatest first: invert for a min-heap.
    if (A->Start != B->Start)
      return A->Start > B->Start;
    // Equal starts are ordered by register id, so the order of allocation does not depend on where
    // the intervals lie in memory.
    return A->Reg.id() > B->Reg.id();
  }
};

} // namespace

// LLVM identifies a pass by the address of this variable; the value plays no part.
char VGPULocalRegAlloc::ID = 0;

VGPULocalRegAlloc::VGPULocalRegAlloc() : VGPUMachineFunctionPass(ID) {}

void VGPULocalRegAlloc::getAnalysisUsage(AnalysisUsage &AU) const {
  MachineFunctionPass::getAnalysisUsage(AU);
}

// The result indexes HighWater and the trial marks of fitsBudget(), so the numbering must agree
// with the fields read there. A negative result means the class is not allocated here:
// buildIntervals() makes no interval for such a register, and rewrite() then accepts it just when
// its hint names a fixed register.
int VGPULocalRegAlloc::getRegFile(const TargetRegisterClass *RC) {
  if (RC == &VGPU::FullRCRegClass)
    return 0;
  if (RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass)
    return 1;
  if (RC == &VGPU::PredRCRegClass)
    return 2;
  if (RC == &VGPU::SGPRCRegClass)
    return 3;
  if (RC == &VGPU::UGPRCRegClass)
    return 4;
  if (RC == &VGPU::HUGPRCRegClass)
    return 5;
  return -1;
}

// Returns false so that a caller can write "return fail(...)". The first reason is kept, because
// later ones tend to be consequences of it.
bool VGPULocalRegAlloc::fail(const std::string &Why) {
  if (FailReason.empty())
    FailReason = Why;
  return false;
}

// Null stands for a physical register, an index beyond the table, or a virtual register without an
// interval so far. Callers have to test for it.
LRAInterval *VGPULocalRegAlloc::interval(Register R) {
  if (!R.isVirtual())
    return nullptr;
  unsigned I = R.virtRegIndex();
  return I < IntervalTable.size() ? IntervalTable[I] : nullptr;
}

// R must be virtual. The table can grow here because demote() creates registers after the table
// was sized. Intervals live in Arena and stay valid until the next function resets it, so the
// lists may hold plain pointers to them.
LRAInterval *VGPULocalRegAlloc::makeInterval(Register R) {
  unsigned I = R.virtRegIndex();
  if (I >= IntervalTable.size())
    IntervalTable.resize(I + 16, nullptr);
  if (!IntervalTable[I]) {
    IntervalTable[I] = new (Arena.Allocate<LRAInterval>()) LRAInterval();
    IntervalTable[I]->Reg = R;
  }
  return IntervalTable[I];
}

// A physical register stands for itself, which lets fixed and virtual intervals go through the
// same collision tests. The result 0 means that no register has been assigned yet.
unsigned VGPULocalRegAlloc::assignedReg(Register R) const {
  if (!R.isVirtual())
    return R.id();
  unsigned I = R.virtRegIndex();
  return I < VirtToPhys.size() ? VirtToPhys[I] : 0;
}

// The register and its overlaps are blocked for the whole function, since no step clears a single
// bit of ReservedRegs. This serves fixed hints and preassigned runs, which do not take part in the
// expiry done by runQueue().
void VGPULocalRegAlloc::reserve(unsigned PhysReg) {
  if (PhysReg < NumRegs)
    ReservedRegs.set(PhysReg);
  SmallVector<unsigned, 8> O;
  VGPURegisterInfo::getOverlappingRegs(O, *ST, PhysReg, PoolMode == 2);
  for (unsigned R : O)
    if (R < NumRegs)
      ReservedRegs.set(R);
}

// The register must already be in VirtToPhys. Occupancy is counted and not kept as a flag: two
// live intervals may both overlap a third register, and when one of them ends that register must
// stay busy for the other.
void VGPULocalRegAlloc::activate(LRAInterval *I) {
  unsigned P = assignedReg(I->Reg);
  ActiveList.push_back(I);
  if (P < NumRegs)
    ++RegOccupancy[P];
  SmallVector<unsigned, 8> O;
  VGPURegisterInfo::getOverlappingRegs(O, *ST, P, PoolMode == 2);
  for (unsigned R : O)
    if (R < NumRegs)
      ++RegOccupancy[R];
}

// Undoes the counting of activate() for the same assignment, so VirtToPhys must not change in
// between. Taking the interval off ActiveList is left to the caller, which is walking that list.
void VGPULocalRegAlloc::deactivate(LRAInterval *I) {
  unsigned P = assignedReg(I->Reg);
  if (P < NumRegs && RegOccupancy[P])
    --RegOccupancy[P];
  SmallVector<unsigned, 8> O;
  VGPURegisterInfo::getOverlappingRegs(O, *ST, P, PoolMode == 2);
  for (unsigned R : O)
    if (R < NumRegs && RegOccupancy[R])
      --RegOccupancy[R];
}

void VGPULocalRegAlloc::overlapsOf(unsigned Q, SmallVectorImpl<unsigned> &O) {
  VGPURegisterInfo::getOverlappingRegs(O, *ST, Q, PoolMode == 2);
}

bool VGPULocalRegAlloc::collides(unsigned R, unsigned Q,
                                 ArrayRef<unsigned> QOverlaps) {
  return R == Q || is_contained(QOverlaps, R);
}

// An interval ends just before its End, so a register read for the last time by an instruction can
// receive that instruction's result. With H from 2 to 5 and C from 5 to 9, 5 < 5 fails in the
// first test and 5 <= 2 in the second, so they may share. With C starting at 4, 4 > 2 and 4 < 5
// report an overlap.
bool VGPULocalRegAlloc::overlapsInTime(const LRAInterval *C,
                                       const LRAInterval *H) {
  return (C->Start > H->Start && C->Start < H->End) ||
         (C->Start <= H->Start && C->End > H->Start);
}

// Sharing at the point where one interval ends and the next begins is what overlapsInTime()
// allows; this test takes it back for overlapping registers. Q is refused if it overlaps a source
// of the instruction at V's start, or a result of an instruction that reads V. Operands without an
// assignment yet yield 0 and do not count.
bool VGPULocalRegAlloc::crossFiberBusy(const LRAInterval *V, unsigned Q) {
  SmallVector<unsigned, 8> S;
  VGPURegisterInfo::getOverlappingRegs(S, *ST, Q, true);
  if (S.empty())
    return false;
  auto InS = [&](uint32_t R) {
    unsigned P = assignedReg(Register(R));
    return P && is_contained(S, P);
  };
  if (V->Start < Instrs.size()) {
    SmallVector<uint32_t, 8> Src;
    VGPUInstrInfo::getSrcRegisters(Src, *Instrs[V->Start]);
    if (any_of(Src, InS))
      return true;
  }
  if (!V->Reg.isVirtual())
    return false;
  for (MachineOperand &MO : MRI->reg_nodbg_operands(V->Reg)) {
    if (MO.isDef())
      continue;
    SmallVector<uint32_t, 8> Dst;
    VGPUInstrInfo::getDstRegisters(Dst, *MO.getParent());
    if (any_of(Dst, InS))
      return true;
  }
  return false;
}

// For an interval that starts no later than the one being placed. Active intervals are covered by
// the RegOccupancy counters, which runQueue() has brought to the current start, so the list walks
// concern pending and fixed intervals.
bool VGPULocalRegAlloc::busySameStart(const LRAInterval *I, unsigned,
                                      unsigned Q) {
  if (isReserved(Q))
    return true;
  if (Q < NumRegs && RegOccupancy[Q])
    return true;
  if (PendingList.empty() && FixedIntervals.empty())
    return false;
  SmallVector<unsigned, 8> O;
  overlapsOf(Q, O);
  for (LRAInterval *H : PendingList)
    if (collides(assignedReg(H->Reg), Q, O) && overlapsInTime(I, H))
      return true;
  for (LRAInterval *H : FixedIntervals)
    if (collides(assignedReg(H->Reg), Q, O) && overlapsInTime(I, H))
      return true;
  return CrossFiberCheck && crossFiberBusy(I, Q);
}

// For an interval that begins after the current position. The counters describe the present and
// cannot tell whether a holder will be gone by then, so the active list is compared by time as
// well. A null interval, as preassignRuns() may pass for a run member without a definition, is
// refused just for reserved registers.
bool VGPULocalRegAlloc::busyLater(const LRAInterval *I, unsigned, unsigned Q) {
  if (isReserved(Q))
    return true;
  if (!I)
    return false;
  SmallVector<unsigned, 8> O;
  overlapsOf(Q, O);
  for (auto *List : {&ActiveList, &PendingList, &FixedIntervals})
    for (LRAInterval *H : *List)
      if (collides(assignedReg(H->Reg), Q, O) && overlapsInTime(I, H))
        return true;
  return CrossFiberCheck && crossFiberBusy(I, Q);
}

// Tries the placement on a copy of the marks, so a refused position leaves HighWater untouched.
// Idx counts from 0 within the class: index 7 needs a mark of 8.
bool VGPULocalRegAlloc::fitsBudget(unsigned File, unsigned Idx) const {
  unsigned Marks[6];
  std::copy(std::begin(HighWater), std::end(HighWater), Marks);
  Marks[File] = std::max(Marks[File], Idx + 1);
  VGPUPressureRecord P;
  P.Full = Marks[0];
  P.Half = Marks[1];
  P.Scalar = Marks[3];
  P.Uniform = Marks[4];
  P.Packed = SinglePool;
  return VGPURegisterInfo::fitsRegBudget(P, *ST, Budget);
}

// Kind 12 asks assign() to try the source's register first, which turns the copy into a move of a
// register to itself. An existing hint on either side wins. In a chain of copies, the destination
// hinted by the first copy is the source of the second, so the second gets no hint.
void VGPULocalRegAlloc::applyCopyHint(MachineInstr &MI) {
  Register Dst = MI.getOperand(0).getReg(), Src = MI.getOperand(1).getReg();
  if (!Dst.isVirtual() || !Src.isVirtual())
    return;
  if (TM->getRegHint(*MF, Dst).Kind || TM->getRegHint(*MF, Src).Kind)
    return;
  if (MRI->getRegClass(Dst) != MRI->getRegClass(Src))
    return;
  TM->setRegHint(*MF, Dst, {12, Src.id()});
}

// Instructions are numbered first, because finding an interval's ends needs the position of
// operands further down the block. LastInputEnd must be complete for the same reason before it is
// used below.
bool VGPULocalRegAlloc::buildIntervals() {
  MachineBasicBlock &MBB = MF->front();
  Instrs.clear();
  Index.clear();
  for (MachineInstr &MI : MBB) {
    Index[&MI] = Instrs.size();
    Instrs.push_back(&MI);
    if (vgpu_mi::isInputOpcode(MI.getOpcode()))
      LastInputEnd = Instrs.size();
  }
  // Walking the block visits bundles as single entries, so an operand inside a bundle takes the
  // number of the bundle's head.
  auto IndexOf = [&](const MachineInstr *MI) {
    auto It = Index.find(&*getBundleStart(MI->getIterator()));
    return It == Index.end() ? 0u : It->second;
  };
  for (unsigned Idx = 0; Idx != Instrs.size(); ++Idx) {
    MachineInstr &MI = *Instrs[Idx];
    bool DefinesOutput = false;
    if (MI.getOpcode() == TargetOpcode::COPY && MI.getNumOperands() >= 2 &&
        MI.getOperand(0).isReg() && MI.getOperand(1).isReg())
      applyCopyHint(MI);
    for (MachineOperand &MO : MI.operands()) {
      if (!MO.isReg() || !MO.getReg())
        continue;
      Register R = MO.getReg();
      if (R.isVirtual()) {
        // Intervals are opened at definitions; the reads are found through the register's operand
        // list below.
        if (!MO.isDef() || getRegFile(MRI->getRegClass(R)) < 0)
          continue;
        bool First = !interval(R);
        LRAInterval *I = makeInterval(R);
        // The earliest operand of the register opens its interval, so a
        // second definition or a read before the definition stays inside.
        unsigned S = Idx, E = Idx;
        bool Read = false;
        for (MachineOperand &U : MRI->reg_operands(R)) {
          unsigned UI = IndexOf(U.getParent());
          S = std::min(S, UI);
          if (!U.isDef()) {
            E = std::max(E, UI);
            Read |= !U.isDebug();
          }
        }
        VGPURegHint H = TM->getRegHint(*MF, R);
        // An input that nobody reads still holds its register until past the last input
        // instruction. With input instructions at 0 to 2, LastInputEnd is 3, so an unread one at 0
        // runs from 0 to 3 and keeps the next inputs off its register.
        if (!Read && H.Kind == 5)
          E = std::max(E, LastInputEnd);
        VGPU_ASSERT(E >= S, "interval ends before it starts");
        I->Start = S;
        I->End = E;
        // A register with several definitions passes here once for each; its hint must be filed
        // once, or it would sit in the lists twice.
        if (!First)
          continue;
        switch (H.Kind) {
        case 1:
          // The head stands for its run, and preassignRuns() reaches the other members by their
          // consecutive indices.
          if (hintPos(H.Word) == 0) {
            VGPU_ASSERT(!assignedReg(R), "vector run head already assigned");
            RunHeads.push_back(I);
          }
          break;
        case 2:
          // Such a register does not enter the queue. rewrite() takes its place straight from the
          // hint, so the physical register is blocked for the others.
          if (!VGPURegisterInfo::isConstRegClass(MRI->getRegClass(R)))
            reserve(VGPURegisterInfo::fromArchReg(H.Word).id());
          break;
        case 4:
          QueueList.push_back(I);
          DefinesOutput = true;
          break;
        // An alias is not queued either: mergeAliases() folds it into its target before registers
        // are handed out.
        case 10:
          AliasPairs.push_back({I, Register(H.Word)});
          break;
        default:
          QueueList.push_back(I);
          break;
        }
        continue;
      }
      if (R.id() >= NumRegs)
        continue;
      if (getRegFile(VGPURegisterInfo::getPhysRegClass(R.id())) < 0)
        continue;
      // A new definition opens a new fixed interval, which leaves the register free between the
      // last read of the old value and this point. Later reads stretch the newest interval through
      // FixedByReg.
      if (MO.isDef()) {
        auto *I = new (Arena.Allocate<LRAInterval>()) LRAInterval();
        I->Reg = R;
        I->Start = I->End = Idx;
        FixedIntervals.push_back(I);
        FixedByReg[R.id()] = I;
      } else {
        LRAInterval *&I = FixedByReg[R.id()];
        if (!I) {
          I = new (Arena.Allocate<LRAInterval>()) LRAInterval();
          I->Reg = R;
          FixedIntervals.push_back(I);
        }
        I->End = std::max(I->End, Idx);
      }
    }
    if (DefinesOutput && VGPUInstrInfo::getInstrCategory(MI) == 1 &&
        !VGPUInstrInfo::isConvert(MI))
      OutputMoves.push_back(&MI);
  }
  return true;
}

// For a move from S to an output D, the output takes over the source's interval, so the value is
// computed in the output register from the start. With S from 3 to 8 and D from 8 to 20, D becomes
// 3 to 20, S is marked done and the move copies D to itself. This has to happen before the queue
// is built, which skips intervals that are done.
void VGPULocalRegAlloc::promoteOutputs() {
  bool Changed = false;
  for (MachineInstr *MI : OutputMoves) {
    if (VGPUInstrInfo::hasTSFlag22(*MI) || VGPUInstrInfo::hasTSFlag23(*MI) ||
        VGPUInstrInfo::hasTSFlag24(*MI))
      continue;
    SmallVector<uint32_t, 4> Dst, Src;
    VGPUInstrInfo::getDstRegisters(Dst, *MI);
    VGPUInstrInfo::getSrcRegisters(Src, *MI);
    if (Dst.empty() || Dst.size() != Src.size())
      continue;
    for (unsigned K = 0; K != Dst.size(); ++K) {
      Register D(Dst[K]), S(Src[K]);
      if (!D.isVirtual() || !S.isVirtual() || D == S)
        continue;
      if (TM->getRegHint(*MF, D).Kind != 4)
        continue;
      unsigned SK = TM->getRegHint(*MF, S).Kind;
      // The source list was collected before the loop, so a source may have been replaced for an
      // earlier component; it then has no operands left.
      if ((SK != 0 && SK != 6 && SK != 12) || MRI->reg_nodbg_empty(S))
        continue;
      // One register takes the other's operands: their classes agree.
      if (MRI->getRegClass(D) != MRI->getRegClass(S))
        continue;
      LRAInterval *DI = interval(D), *SI = interval(S);
      // A source still needed after the move would be overwritten by the output, so it must end no
      // later than the output begins.
      if (!DI || !SI || SI->Done || SI->End > DI->Start)
        continue;
      DI->Start = SI->Start;
      SI->Done = 1;
      MRI->replaceRegWith(S, D);
      Changed = true;
    }
  }
  // The output now has the source's definition as well as the move's, which breaks the
  // single-definition form.
  if (Changed)
    MRI->leaveSSA();
}

// Both registers become one, and its interval must cover both ranges: 3 to 7 and 5 to 12 give 3 to
// 12. The ranges have to be final before preassignRuns() and runQueue() compare them.
bool VGPULocalRegAlloc::mergeAliases() {
  bool Changed = false;
  for (auto &[I, Target] : AliasPairs) {
    // A target merged away itself hands on to its own target.
    Register T = Target;
    // The step limit ends the walk if the hints form a cycle.
    for (unsigned Steps = 0; T.isVirtual() && Steps < 10000; ++Steps) {
      LRAInterval *TI = interval(T);
      if (!TI || !TI->Done || TM->getRegHint(*MF, T).Kind != 10)
        break;
      T = Register(TM->getRegHint(*MF, T).Word);
    }
    LRAInterval *TI = interval(T);
    if (!TI || T == I->Reg)
      return fail("alias target without an interval");
    if (MRI->getRegClass(T) != MRI->getRegClass(I->Reg))
      return fail("alias of another register class");
    TI->Start = std::min(TI->Start, I->Start);
    TI->End = std::max(TI->End, I->End);
    I->Done = 1;
    MRI->replaceRegWith(I->Reg, T);
    Changed = true;
  }
  if (Changed)
    MRI->leaveSSA();
  return true;
}

// Runs go first, while the file is still mostly empty and a gap of N neighbours is easy to find.
// The first start whose N registers suit their members wins; in a class of 64, a run of 4 tries
// starts 0 to 60. The registers are then reserved for the whole function, even after the last
// read.
bool VGPULocalRegAlloc::preassignRuns() {
  for (LRAInterval *Head : RunHeads) {
    if (assignedReg(Head->Reg))
      continue;
    uint32_t W = TM->getRegHint(*MF, Head->Reg).Word;
    unsigned N = hintLen(W);
    SmallVector<LRAInterval *, 8> Members;
    for (unsigned K = 0; K != N; ++K)
      Members.push_back(
          interval(Register::index2VirtReg(Head->Reg.virtRegIndex() + K)));
    const TargetRegisterClass *RC = MRI->getRegClass(Head->Reg);
    bool Placed = false;
    for (unsigned S = 0; S + N <= RC->getNumRegs() && !Placed; ++S) {
      unsigned P = RC->getRegister(S);
      bool Fits = true;
      for (unsigned K = 0; K != N && Fits; ++K)
        Fits = !busyLater(Members[K], 0, P + K);
      if (!Fits)
        continue;
      for (unsigned K = 0; K != N; ++K) {
        unsigned VI = Head->Reg.virtRegIndex() + K;
        if (VI >= VirtToPhys.size())
          VirtToPhys.resize(VI + 64, 0);
        VirtToPhys[VI] = P + K;
        reserve(P + K);
      }
      Placed = true;
    }
    if (!Placed)
      return fail("vector run of " + std::to_string(N) + " without a place");
  }
  return true;
}

// Moves uniform values that found no place to full registers. No physical register is chosen here:
// the replacements keep their ranges and go back on the heap, and runQueue() meets them as
// ordinary entries. For assign() this counts as success.
bool VGPULocalRegAlloc::demote(SmallVectorImpl<LRAInterval *> &Cands) {
  SmallVector<Register, 4> New;
  // The new registers are created in one go so that their indices follow each other, which the run
  // hint and the member search in assign() rely on.
  for (unsigned K = 0; K != Cands.size(); ++K)
    New.push_back(MRI->createVirtualRegister(&VGPU::FullRCRegClass));
  for (unsigned K = 0; K != Cands.size(); ++K) {
    Register Old = Cands[K]->Reg;
    const TargetRegisterClass *RC = MRI->getRegClass(Old);
    VGPU_ASSERT(RC == &VGPU::SGPRCRegClass || RC == &VGPU::UGPRCRegClass,
                "demotion of a register outside the uniform files");
    // The definition has to be looked up before replaceRegWith() takes the operands away from the
    // old register.
    if (MachineInstr *Def = MRI->getVRegDef(Old))
      if (isFakeMove(Def->getOpcode()))
        return fail("uniform input without a register");
    MRI->replaceRegWith(Old, New[K]);
  }
  if (New.size() > 1)
    TM->assignVRegRun(*MF, New.front(), 3, New.size(), 0);
  for (unsigned K = 0; K != Cands.size(); ++K) {
    Cands[K]->Done = 1;
    LRAInterval *I = makeInterval(New[K]);
    I->Start = Cands[K]->Start;
    I->End = Cands[K]->End;
    Heap.push_back(I);
    std::push_heap(Heap.begin(), Heap.end(), HeapOrder());
  }
  return true;
}

// Collects the intervals that must lie side by side, then takes the first start in the class where
// they suit both the budget and the registers in use. The start need not be a multiple of the
// length.
bool VGPULocalRegAlloc::assign(LRAInterval *Cur) {
  const TargetRegisterClass *RC = MRI->getRegClass(Cur->Reg);
  int File = getRegFile(RC);
  VGPU_ASSERT(File >= 0, "register class outside the register files");
  VGPURegHint H = TM->getRegHint(*MF, Cur->Reg);
  SmallVector<LRAInterval *, 8> Cands;
  unsigned First = 0;
  switch (H.Kind) {
  case 10:
    return true;
  case 1:
    VGPU_UNREACHABLE("vector run of kind 1 in the allocation queue");
  case 12: {
    // A source without an assignment gives 0, and the interval joins the ordinary search.
    unsigned P = assignedReg(Register(H.Word));
    if (P && RC->contains(P) && !busySameStart(Cur, File, P)) {
      unsigned VI = Cur->Reg.virtRegIndex();
      if (VI >= VirtToPhys.size())
        VirtToPhys.resize(VI + 64, 0);
      VirtToPhys[VI] = P;
      Cur->Done = 1;
      activate(Cur);
      return true;
    }
    Cands.push_back(Cur);
    break;
  }
  case 3:
  case 4:
  case 5: {
    unsigned Pos = hintPos(H.Word), Len = hintLen(H.Word);
    // A register with index 42 at position 2 of a run of 4 gives base 40 and members 40 to 43. The
    // minimum keeps the subtraction from wrapping below zero.
    unsigned Base = Cur->Reg.virtRegIndex() - std::min(Pos, Cur->Reg.virtRegIndex());
    for (unsigned K = 0; K != Len; ++K)
      if (LRAInterval *M = interval(Register::index2VirtReg(Base + K)))
        if (!M->Done && !assignedReg(M->Reg) && MRI->getRegClass(M->Reg) == RC)
          Cands.push_back(M);
    // A hint that does not cover the current interval would leave it unplaced, so it is then
    // placed alone.
    if (!is_contained(Cands, Cur))
      Cands.assign(1, Cur);
    First = (H.Word >> 16) & 0xF;
    break;
  }
  default:
    Cands.push_back(Cur);
    break;
  }
  unsigned Count = RC->getNumRegs();
  if (File == 0 || File == 1 || File == 5)
    VGPU_ASSERT(Cands.size() + 4 <= Count, "vector run longer than its file");
  bool Demotable = File == 3 || File == 4;
  // A position below the file's high-water mark leaves the marks as they
  // are: one answer of the budget serves all of them.
  int FitsAtMarks = -1;
  auto Fits = [&](unsigned Idx) {
    if (Idx >= HighWater[File])
      return fitsBudget(File, Idx);
    if (FitsAtMarks < 0)
      FitsAtMarks = fitsBudget(File, Idx);
    return FitsAtMarks != 0;
  };
  // Starts rise, so the first one beyond the budget ends the search: later ones need at least as
  // much. Uniform values then move to full registers, while the other files fail. File 2 is not
  // checked against the budget.
  for (unsigned S = First; S + Cands.size() <= Count; ++S) {
    unsigned P = RC->getRegister(S);
    bool Busy = false;
    for (unsigned K = 0; K != Cands.size(); ++K) {
      unsigned Q = P + K;
      if (File != 2 && !Fits(S + K)) {
        if (Demotable)
          return demote(Cands);
        return fail("register budget of " + std::to_string(Budget) +
                    " components exceeded");
      }
      if (isReserved(Q)) {
        Busy = true;
        break;
      }
      LRAInterval *C = Cands[K];
      // The occupancy counters hold for Cur->Start, so the quick test suits members that have
      // begun by then; later ones are compared by time.
      if (C->Start <= Cur->Start ? busySameStart(C, File, Q)
                                 : busyLater(C, File, Q))
        Busy = true;
    }
    if (Busy)
      continue;
    for (unsigned K = 0; K != Cands.size(); ++K) {
      LRAInterval *C = Cands[K];
      unsigned VI = C->Reg.virtRegIndex();
      if (VI >= VirtToPhys.size())
        VirtToPhys.resize(VI + 64, 0);
      VirtToPhys[VI] = P + K;
      // Members that begin later are placed now but occupy nothing yet. They wait in PendingList,
      // where the busy tests still see them, until runQueue() reaches their start.
      if (C->Start <= Cur->Start)
        activate(C);
      else
        PendingList.push_back(C);
      C->Done = 1;
    }
    // A start of 5 with four members raises the mark to 9.
    HighWater[File] = std::max(HighWater[File], S + unsigned(Cands.size()));
    return true;
  }
  if (Demotable)
    return demote(Cands);
  return fail("no free register in file " + std::to_string(File));
}

// A linear scan in order of start. A heap is used instead of a sorted list because demote() adds
// intervals while the scan runs.
bool VGPULocalRegAlloc::runQueue() {
  Heap.clear();
  for (LRAInterval *I : QueueList)
    if (!I->Done)
      Heap.push_back(I);
  std::make_heap(Heap.begin(), Heap.end(), HeapOrder());
  // The last element fills the gap, so the index must not advance after a removal.
  auto Remove = [](SmallVectorImpl<LRAInterval *> &L, unsigned &K) {
    L[K] = L.back();
    L.pop_back();
  };
  while (!Heap.empty()) {
    std::pop_heap(Heap.begin(), Heap.end(), HeapOrder());
    LRAInterval *Cur = Heap.pop_back_val();
    // Members of a run are placed together with the first one popped, yet their own entries are
    // still on the heap.
    if (Cur->Done || assignedReg(Cur->Reg))
      continue;
    for (unsigned K = 0; K < ActiveList.size();) {
      LRAInterval *A = ActiveList[K];
      if (A->End <= Cur->Start) {
        deactivate(A);
        Remove(ActiveList, K);
      } else if (A->Start > Cur->Start) {
        deactivate(A);
        PendingList.push_back(A);
        Remove(ActiveList, K);
      } else {
        ++K;
      }
    }
    // Runs after the expiry above, so that at assign() the counters describe exactly the intervals
    // live at Cur->Start.
    for (unsigned K = 0; K < PendingList.size();) {
      LRAInterval *E = PendingList[K];
      if (E->End <= Cur->Start) {
        Remove(PendingList, K);
      } else if (E->Start <= Cur->Start) {
        Remove(PendingList, K);
        activate(E);
      } else {
        ++K;
      }
    }
    FixedIntervals.erase(
        std::remove_if(FixedIntervals.begin(), FixedIntervals.end(),
                       [&](LRAInterval *F) { return F->End <= Cur->Start; }),
        FixedIntervals.end());
    if (!assign(Cur)) {
      getVGPUFunctionInfo(*MF).RegAllocState = VGPUMachineFunctionInfo::RAFailed;
      TM->setPreallocRegisterFuncState(0);
      return false;
    }
  }
  ActiveList.clear();
  PendingList.clear();
  return true;
}

bool VGPULocalRegAlloc::rewrite() {
  MachineBasicBlock &MBB = MF->front();
  // Every virtual register of the block needs its register before any
  // operand changes: a function left without one goes on in virtual
  // registers.
  for (MachineInstr *MI : Instrs)
    for (MachineOperand &MO : MI->operands()) {
      if (!MO.isReg() || !MO.getReg().isVirtual())
        continue;
      Register R = MO.getReg();
      VGPURegHint H = TM->getRegHint(*MF, R);
      // The loop that rewrites the operands repeats this condition. They must agree, or an operand
      // let through here could be set to register 0.
      if (H.Kind == 2 && H.Word && H.Word < 0x40000000)
        continue;
      if (!assignedReg(R))
        return fail(getRegFile(MRI->getRegClass(R)) < 0
                        ? "register of class " +
                              std::string(MF->getSubtarget().getRegisterInfo()->getRegClassName(
                                  MRI->getRegClass(R))) +
                              " without a fixed register"
                        : "register without an assignment");
    }
  FixedIntervals.clear();
  VGPUAllocRecord *Rec = allocRecordEnabled() ? &getAllocRecord(*MF) : nullptr;
  for (MachineInstr *MI : Instrs)
    for (unsigned K = 0; K != MI->getNumOperands(); ++K) {
      MachineOperand &MO = MI->getOperand(K);
      if (!MO.isReg() || !MO.getReg().isVirtual())
        continue;
      Register R = MO.getReg();
      VGPURegHint H = TM->getRegHint(*MF, R);
      unsigned P = H.Kind == 2 && H.Word && H.Word < 0x40000000
                       ? VGPURegisterInfo::fromArchReg(H.Word).id()
                       : assignedReg(R);
      // The virtual register has to be noted before setReg() overwrites it.
      if (Rec)
        Rec->Operands.push_back({MI, K, R});
      MO.setReg(P);
    }
  if (Rec) {
    std::copy(std::begin(HighWater), std::end(HighWater), Rec->HighWater);
    Rec->Budget = Budget;
    Rec->SinglePool = SinglePool;
  }
  // Registers read before the block writes them come in.
  BitVector Defined(MF->getSubtarget().getRegisterInfo()->getNumRegs());
  for (MachineInstr &MI : MBB) {
    // Reads are examined before the definitions of the same instruction are marked. If the first
    // instruction both reads and writes a register, that register is therefore found to come in.
    for (MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.getReg().isPhysical() && MO.readsReg() &&
          !MO.isUndef() && !MRI->isReserved(MO.getReg()) &&
          !Defined.test(MO.getReg()) && !MBB.isLiveIn(MO.getReg()))
        MBB.addLiveIn(MO.getReg());
    for (MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.isDef() && MO.getReg().isPhysical())
        Defined.set(MO.getReg());
  }
  MBB.sortUniqueLiveIns();
  return true;
}

// Tied operands become alias hints before buildIntervals() files the hints. Promotion and merging
// then settle the ranges, runs reserve their registers, and the queue fills what is left. Operands
// receive physical registers in rewrite(), once the earlier steps have succeeded.
bool VGPULocalRegAlloc::allocate() {
  VGPU_ASSERT(MF->size() == 1, "local allocation of several blocks");
  // A tied accumulator arrives as an alias of the result.
  prepareTiedOperands(*MF);
  buildIntervals();
  if (EnableVGPULocalRAOutMovOpt)
    promoteOutputs();
  if (!mergeAliases())
    return false;
  if (!preassignRuns())
    return false;
  if (!runQueue())
    return false;
  return rewrite();
}

// The outcome is reported through RegAllocState, not through the return value. RANone remains when
// the shader kind is passed over or the function is empty, RADeclined marks several blocks, and
// RAFailed or RADone follows an allocation that was started.
bool VGPULocalRegAlloc::runOnMachineFunction(MachineFunction &Fn) {
  if (isMIRVerifierEnabled())
    verifyPreRAMachineIR(makePreRAMIRVerifier(Fn, 31));
  vgpu::startPhaseTimer(LRATimer);
  MF = &Fn;
  MRI = &Fn.getRegInfo();
  TM = static_cast<VGPUTargetMachine *>(
      const_cast<LLVMTargetMachine *>(&Fn.getTarget()));
  ST = &Fn.getSubtarget<VGPUSubtarget>();
  FailReason.clear();
  VGPUMachineFunctionInfo &FI = getVGPUFunctionInfo(Fn);
  FI.RegAllocState = VGPUMachineFunctionInfo::RANone;
  const Module &M = *Fn.getFunction().getParent();
  VGPUCompileFlags &CF = TM->getCompileFlags();
  if (!CF.UseSimplePipeline) {
    unsigned Kind = VGPU::getShaderKind(M);
    if (Kind > 3 && Kind != 15) {
      vgpu::stopPhaseTimer(LRATimer);
      return false;
    }
  }
  // Several blocks are the global allocator's, in either pipeline: the
  // simple one reaches them when a tool forces it on such a function.
  if (Fn.size() >= 2) {
    FI.RegAllocState = VGPUMachineFunctionInfo::RADeclined;
    vgpu::stopPhaseTimer(LRATimer);
    return false;
  }
  if (Fn.empty()) {
    vgpu::stopPhaseTimer(LRATimer);
    return false;
  }

  std::fill(std::begin(RegOccupancy), std::end(RegOccupancy), 0u);
  SinglePool = CF.PreallocatedRegMode != 0;
  unsigned WaveMode = TM->getStoredWaveMode();
  CrossFiberCheck = SinglePool && EnableCheckCrossFiber &&
                    ST->needsCrossFiberCheck(VGPU::getShaderKind(M), WaveMode);
  PoolMode = SinglePool ? 2 : 1;
  TM->setPreallocRegisterFuncState(PoolMode);
  // A limit beyond the full file (the chip's 64) is held to the file, as in
  // the global allocator: the encoder refuses more than 192 components.
  uint32_t Limit = CF.RegisterBudget;
  // A limit of 20 gives 80 components, a limit of 60 gives 240 and is cut to 192, and 0 means no
  // limit of its own and also gives 192.
  Budget = Limit ? std::min(Limit * 4, 192u) : 192;
  if (WaveMode == 2)
    Budget = std::min(Budget, ST->getRegFileComponents());
  std::fill(std::begin(HighWater), std::end(HighWater), 0u);

  // This destroys the intervals of the previous function. The lists cleared below may still point
  // to them after a failed run, so none may be read before it is cleared.
  Arena.Reset();
  IntervalTable.assign(MRI->getNumVirtRegs() + 32, nullptr);
  VirtToPhys.assign(MRI->getNumVirtRegs() + 33, 0);
  FixedIntervals.clear();
  FixedByReg.clear();
  QueueList.clear();
  RunHeads.clear();
  AliasPairs.clear();
  OutputMoves.clear();
  ActiveList.clear();
  PendingList.clear();
  // Clearing first makes the following resize fill the vector with zeros; a resize alone would
  // keep the old bits.
  ReservedRegs.clear();
  ReservedRegs.resize(NumRegs);
  LastInputEnd = 0;

  if (!allocate()) {
    // A started run never ends in 0: the global allocator takes it.
    FI.RegAllocState = VGPUMachineFunctionInfo::RAFailed;
    // runQueue() may already have reset the state, so it is reset here just when it still holds
    // this run's mode.
    if (TM->getPreallocRegisterFuncState() == PoolMode)
      TM->setPreallocRegisterFuncState(0);
    vgpu::stopPhaseTimer(LRATimer);
    return false;
  }
  FI.RegAllocState = VGPUMachineFunctionInfo::RADone;
  // Flags set for virtual registers no longer fit once several of them share a physical one.
  recomputeKillDeadFlags(Fn);
  // LLVM's passes after allocation read these properties; the verifier
  // refuses them while the virtual-register table has entries.
  MRI->leaveSSA();
  MRI->clearVirtRegs();
  finishAllocationRecord(Fn);
  Fn.getProperties().set(MachineFunctionProperties::Property::NoPHIs);
  Fn.getProperties().set(MachineFunctionProperties::Property::NoVRegs);
  vgpu::stopPhaseTimer(LRATimer);
  return false;
}

FunctionPass *llvm::createVGPULocalRegAllocPass() {
  return new VGPULocalRegAlloc();
}

// The flag lets callers repeat this without registering the pass twice. The PassInfo is not freed
// here, as the registry keeps referring to it.
void llvm::registerVGPULocalRegAlloc() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPULocalRegAlloc::PassName, "VGPULocalRegAlloc",
        &VGPULocalRegAlloc::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPULocalRegAlloc>), false,
        false));
    registerVGPUPassFactory("VGPULocalRegAlloc", [](const VGPUPassArgs &) {
      return createVGPULocalRegAllocPass();
    });
  });
}

void llvm::registerVGPURegAllocPasses() {
  registerVGPUConstRegAlloc();
  registerVGPUFastLiveVariables();
  registerVGPUVectorHintPass();
  registerVGPULocalRegAlloc();
  registerVGPUGlobalRegAlloc();
  registerMachineModulePasses();
}
