//===- VGPUGlobalRegAllocAssign.cpp - Budget, queue and assignment -------===//
//
// The register budget, the work-queue priorities, the pre-assignment of
// kind-1 runs and kind-4 followers, and the assignment loop: vector groups,
// hints, the first-fit free-run search, uniform demotion and aliases.
//
//===----------------------------------------------------------------------===//

#include "VGPUGlobalRegAlloc.h"

#include "VGPUInstrInfo.h"
#include "VGPULMSpiller.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTiedOperands.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>

using namespace llvm;

namespace {

// For these four kinds the hint word describes a run of virtual registers with consecutive ids:
// bits 8 to 15 count the members before this one and bits 0 to 7 those after it. The run helpers
// below rebuild the whole run from any one member's word.
bool isVectorKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }
// Turns a count of halves into full components, rounding up: 5 halves take 3.
unsigned ceil2(unsigned X) { return (X + 1) / 2; }

bool isFakeMove(unsigned Opc) {
  return Opc == VGPU::IFAKEMOV2ri || Opc == VGPU::IFAKEMOV3ri ||
         Opc == VGPU::IFAKEMOV4ri || Opc == VGPU::IFAKEMOVri;
}

// Asks for the sixteen entries of a heap of N entries E (of at most eight
// bytes each) three levels below the two children C and C + 1, when they
// are all there.
template <typename T>
LLVM_ATTRIBUTE_ALWAYS_INLINE void prefetchDescendants(const T *E, unsigned N,
                                                      unsigned C) {
  static_assert(sizeof(T) <= 8, "an entry beyond eight bytes");
  // The children of entry C start at 2C + 1, so three levels down its eight descendants start at
  // 8C + 7, directly followed by the eight of C + 1. For C = 1 that is entries 15 to 30.
  unsigned G = 8 * C + 7;
  if (G + 15 < N) {
    // Sixteen entries of up to eight bytes span at most 128 bytes, so the first, the ninth and the
    // last entry together touch every 64-byte line of the row, even when it is not aligned.
    __builtin_prefetch(E + G);
    __builtin_prefetch(E + G + 8);
    __builtin_prefetch(E + G + 15);
  }
}

// The first use of I at or after X.
const GRAUse *firstUseFrom(const GRAInterval &I, unsigned X) {
  // The first match in list order is returned, so the list must be sorted by ascending index for
  // this to be the earliest use.
  for (const GRAUse *U = I.Uses; U; U = U->Next)
    if (U->index() >= X)
      return U;
  return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Values that constants can compute again

GRARematInfo VGPUGlobalRegAlloc::analyzeRemat(Register R, unsigned Depth) const {
  // A single query gets a memo of its own. collectRematCandidates shares one memo over all its
  // queries instead, so that common sources are analysed once per depth.
  RematMemo Memo;
  return analyzeRemat(R, Depth, Memo);
}

// Accepts R when its unique definition reads nothing but immediates, constant registers and at
// most one full or half virtual register that is itself recomputable. The recursion follows that
// one source upwards. A result with a null Def means R cannot be recomputed; the other fields are
// filled in only after all operands have passed.
GRARematInfo VGPUGlobalRegAlloc::analyzeRemat(Register R, unsigned Depth,
                                              RematMemo &Memo) const {
  GRARematInfo Info;
  // The depth limit bounds the recursion through chains of sources: a register eleven steps away
  // from the one asked about is refused, and with it the whole chain.
  if (Depth >= 11 || !R.isVirtual())
    return Info;
  unsigned K = getHint(R).Kind;
  // Members of a run and registers tied to another one (kind 10, see settleAliases) are refused
  // before their definition is looked at.
  if (isVectorKind(K) || K == 10)
    return Info;
  for (const MachineOperand &MO : MRI->use_nodbg_operands(R))
    if (MO.getParent()->isPHI())
      return Info;
  MachineInstr *D = MRI->getUniqueVRegDef(R);
  if (!D)
    return Info;
  unsigned Cat = VGPUInstrInfo::getInstrCategory(*D);
  if (Cat < 1 || Cat > 4 || D->getNumExplicitDefs() != 1)
    return Info;
  // Category 1 holds more than plain moves, so its opcodes are checked by name; categories 2 to 4
  // are judged by their operands alone.
  if (Cat == 1) {
    switch (D->getOpcode()) {
    case VGPU::FMOVri:
    case VGPU::FMOVrr:
    case VGPU::HFMOVri:
    case VGPU::HFMOVrr:
    case VGPU::HIMOVri:
    case VGPU::HIMOVrr:
    case VGPU::IMOVri:
    case VGPU::IMOVrr:
      break;
    default:
      return Info;
    }
  }
  Register Source;
  for (const MachineOperand &MO : D->operands()) {
    if (MO.isImm() || MO.isFPImm())
      continue;
    if (!MO.isReg())
      return Info;
    if (MO.isDef()) {
      if (MO.getReg() == R)
        continue;
      return Info;
    }
    Register X = MO.getReg();
    // Physical and virtual registers need different lookups for their class. The result can be
    // null for a physical register, hence the test of RC before it is used.
    const TargetRegisterClass *RC =
        X.isVirtual() ? MRI->getRegClass(X)
                      : VGPURegisterInfo::getPhysRegClass(X.id());
    if (RC && VGPURegisterInfo::isConstRegClass(RC))
      continue;
    if (!X.isVirtual() || (RC != &VGPU::FullRCRegClass && RC != &VGPU::HalfRCRegClass))
      return Info;
    // A second register source is refused even if it names the same register as the first, and so
    // is a source tied to the result.
    if (Source || MO.isTied())
      return Info;
    // The depth is part of the key because the answer depends on it: a chain that fails at depth 9
    // by running into the limit may succeed when it is reached at depth 2.
    std::pair<unsigned, unsigned> Key(X.id(), Depth + 1);
    auto It = Memo.find(Key);
    // C++17 sequences the right side first: the call may grow the map.
    bool Remat = It != Memo.end()
                     ? It->second
                     : (Memo[Key] = analyzeRemat(X, Depth + 1, Memo).Def != nullptr);
    if (!Remat)
      return Info;
    Source = X;
  }
  Info.Opcode = D->getOpcode();
  Info.Def = D;
  Info.Operands.append(D->operands_begin(), D->operands_end());
  Info.SourceReg = Source;
  return Info;
}

void VGPUGlobalRegAlloc::collectRematCandidates() {
  RematMemo Memo;
  for (unsigned K = 0, E = MRI->getNumVirtRegs(); K != E; ++K) {
    Register R = Register::index2VirtReg(K);
    if (!findInterval(R))
      continue;
    const TargetRegisterClass *RC = MRI->getRegClass(R);
    if (RC != &VGPU::FullRCRegClass && RC != &VGPU::HalfRCRegClass)
      continue;
    GRARematInfo I = analyzeRemat(R, 0, Memo);
    if (I.Def)
      RematMap[R.id()] = std::move(I);
  }
}

// ---------------------------------------------------------------------------
// Budget and queue

void VGPUGlobalRegAlloc::computeRegisterBudget() {
  // Slots 30 and 31 are given their starting values before the estimate runs, since the estimate
  // works on the same array. Slots 30 to 35 are then copied to ExtraRegs, and slots 36 and 37 are
  // filled in below.
  uint32_t S[42] = {};
  S[30] = 2;
  S[31] = 1;
  TM->estimateRegisterNeeds(*MF, S);
  VGPUCompileFlags &CF = TM->getCompileFlags();
  // A footprint beyond the full file (the chip's 64) is held to the file:
  // the encoder refuses more than 192 components, halves counting half.
  Budget = CF.RegisterBudget ? std::min(CF.RegisterBudget * 4, 192u) : 192;
  const Module &M = *MF->getFunction().getParent();
  if (!VGPU::isShaderKindInMidSet(M) && TM->getStoredWaveMode() == 2)
    Budget = std::min(Budget, ST->getRegFileComponents());
  std::fill(std::begin(HighWaterMark), std::end(HighWaterMark), 0u);
  for (unsigned K = 0; K != 6; ++K)
    ExtraRegs[K] = S[30 + K];
  VGPU_ASSERT(TM->getPreallocRegisterFuncState() == PreallocState,
              "the pool mode changed under the allocator");
  // Counts the kind-5 intervals that overlap at least one kind-4 interval of the same class. The
  // break makes an interval count once, however many outputs it meets.
  unsigned Full5 = 0, Half5 = 0;
  for (GRAInterval *V : Kind5List)
    for (GRAInterval *O : Kind4List)
      if (MRI->getRegClass(O->Reg) == MRI->getRegClass(V->Reg) &&
          O->hasSegments() && O->overlaps(*V)) {
        const TargetRegisterClass *RC = MRI->getRegClass(V->Reg);
        if (RC == &VGPU::FullRCRegClass)
          ++Full5;
        else if (RC == &VGPU::HalfRCRegClass)
          ++Half5;
        else
          VGPU_UNREACHABLE("an input of another class meets an output");
        break;
      }
  S[36] = Full5;
  S[37] = Half5;
  // Both sides are in groups of four components, with the need rounded up. With a budget of 192 a
  // need of 188 passes (191 / 4 = 47), while 189 gives 48 and is refused, so a need must stay at
  // least one group below the budget.
  if ((S[0] + S[1] + 3 + ceil2(S[3] + S[4])) / 4 >= Budget / 4 ||
      (S[0] + S[2] + 3 + ceil2(S[3] + S[5])) / 4 >= Budget / 4) {
    TM->setStatusCode(1);
    VGPU_UNREACHABLE("the function's minimum register need exceeds its budget");
  }
  unsigned K5 = S[36] + ceil2(S[37]);
  unsigned Mx = std::max({S[18] + ceil2(S[19]), S[24] + ceil2(S[25]),
                          K5 + std::max(S[1] + ceil2(S[4]), K5)});
  // The three parts are rounded up to groups of four separately and then added, so MinNeed counts
  // groups, not components. It has to be multiplied by 4 before it can be compared with Budget.
  unsigned MinNeed = std::max(2u, (S[30] + ceil2(S[31]) + 3) / 4) +
                     (S[0] + ceil2(S[3]) + 3) / 4 + (Mx + 3) / 4;
  // The stress test forces the budget down to the need, never above the
  // budget the function was given (the estimate may exceed the file).
  if (getGRAOption(VGPUGRAOption::StressTest))
    Budget = std::min(Budget, MinNeed * 4);
  // Eight times MinNeed is twice the need in components. With MinNeed = 10, a budget under 80
  // clears this bit, and assignFollowers then places the kind-4 runs but leaves the followers to
  // the queue.
  if (Budget < MinNeed * 8)
    PhaseBits &= ~4;
}

// Reads the hint from the table when that still holds: same function, same hint epoch, and an
// entry stamped with the current generation. In any other case, such as a register created after
// the table was filled, it falls back to getHint.
inline VGPURegHint VGPUGlobalRegAlloc::keptHint(Register R) const {
  if (R.isVirtual() && HintMF == MF && HintEpoch == TM->getRegHintEpoch()) {
    unsigned K = R.virtRegIndex();
    if (K < HintStamp.size() && HintStamp[K] == HintGen)
      return HintTable[K];
  }
  return getHint(R);
}

// Works out the register file at the first request and keeps it in the interval. Code that changes
// I.Reg must set KeptFile back to FileNotKept, as demoteUniformGroup does, or the old file and
// class stay in use.
inline int VGPUGlobalRegAlloc::intervalFile(GRAInterval &I) const {
  if (I.KeptFile == GRAInterval::FileNotKept) {
    if (I.Reg.isVirtual()) {
      const TargetRegisterClass *RC = MRI->getRegClass(I.Reg);
      I.KeptFile = GRARegState::getFile(RC);
      I.KeptClass = RC->getID();
    } else {
      I.KeptFile = getFile(I.Reg);
    }
  }
  return I.KeptFile;
}

inline const TargetRegisterClass *
VGPUGlobalRegAlloc::intervalClass(GRAInterval &I) const {
  VGPU_ASSERT(I.Reg.isVirtual(), "the class of a physical register");
  // KeptClass is valid only once the file has been worked out, so this call must come before it is
  // read.
  intervalFile(I);
  return TRI->getRegClass(I.KeptClass);
}

// Builds the 32-bit priority and queues the interval; popQueue returns the largest first. Bits 12
// to 27 hold the inverted start, so earlier intervals come first, and bits 0 to 11 the inverted
// low id bits, so lower ids win a tie. The bits above are left for class and kind.
void VGPUGlobalRegAlloc::enqueueInterval(GRAInterval &I) {
  unsigned K = keptHint(I.Reg).Kind;
  uint32_t V = isVectorKind(K);
  unsigned S = I.hasSegments() ? I.start() : 0;
  // The largest value is 0xFFFF * 4096 + 4095 = 0x0FFFFFFF, which leaves bits 28 to 31 clear for
  // the ranks set below. A start of 16 gives 0xFFEF in the start field, below the 0xFFFF of a
  // start of 0.
  uint32_t P = ((0xFFFFu - S) & 0xFFFF) * 4096u + (4095u - (I.Reg.id() & 4095));
  const TargetRegisterClass *RC = I.Reg.isVirtual() ? intervalClass(I) : nullptr;
  if (RC == &VGPU::HUGPRCRegClass) {
    if (PhaseBits & 2)
      P = (P & ~(1u << 31)) | (V << 31);
    // Bit 30 is still clear here, so the addition just sets it and cannot carry into the run bit
    // above.
    P += 1u << 30;
  } else if (RC == &VGPU::UGPRCRegClass) {
    // The run bit of this class is bit 29, not 31, so its runs go ahead of its single registers
    // but behind the runs of the other classes.
    if (PhaseBits & 2)
      P = (P & ~(1u << 29)) | (V << 29);
  } else if (PhaseBits & 2) {
    P = (P & ~(1u << 31)) | (V << 31);
  }
  if (I.Flags & GRAInterval::IndexedMove)
    P |= 1u << 30;
  // The same halving that assignIntervals applies when it postpones an interval. Repeating it here
  // keeps a postponed interval behind when it is queued again with a newly built priority.
  if (I.Flags & GRAInterval::Delayed)
    P >>= 1;
  setPriority(I, P);
  pushQueue(I);
}

// Changes the priority of an interval that may be in the queue. Its entries are rewritten in place
// without being moved, which can break the heap order, so the flag makes popQueue use the sift
// that does not depend on that order.
void VGPUGlobalRegAlloc::setPriority(GRAInterval &I, uint32_t P) {
  // The entries of a queued interval follow it: every sift compares what
  // reading the intervals would.
  if (I.QueueEntries && I.Priority != P) {
    for (QueueEntry &E : WorkQueue)
      if (E.Index == I.ArenaIndex)
        E.Priority = P;
    QueueDisordered = true;
  }
  I.Priority = P;
}

void VGPUGlobalRegAlloc::pushQueue(GRAInterval &I) {
  // An empty queue is in order by definition, so this is the point where the flag can be dropped.
  if (WorkQueue.empty())
    QueueDisordered = false;
  // The count stops at 255 and from then on is not lowered either. Such an interval counts as
  // queued for good, which costs setPriority a needless search but cannot make it miss an entry.
  if (I.QueueEntries != 255)
    ++I.QueueEntries;
  QueueEntry X = {I.Priority, I.ArenaIndex};
  WorkQueue.push_back(X);
  unsigned N = WorkQueue.size() - 1;
  QueueEntry *E = WorkQueue.data();
  while (N) {
    unsigned Parent = (N - 1) / 2;
    // The comparison is strict: a new entry stops below a parent of equal priority instead of
    // passing it.
    if (!(E[Parent].Priority < X.Priority))
      break;
    E[N] = E[Parent];
    N = Parent;
  }
  E[N] = X;
}

// Removes and returns the interval at the root. The queue must not be empty. The interval may have
// been placed since it was queued, so the caller has to check for that.
GRAInterval *VGPUGlobalRegAlloc::popQueue() {
  SmallVectorImpl<QueueEntry> &Q = WorkQueue;
  GRAInterval *Top = Arena.Intervals[Q.front().Index];
  if (Top->QueueEntries != 255)
    --Top->QueueEntries;
  // The last entry fills the hole that the root leaves. If it was the only one, it is the root
  // itself and nothing is left to sift.
  QueueEntry X = Q.back();
  Q.pop_back();
  unsigned N = Q.size(), K = 0;
  if (!N)
    return Top;
  // Sifting the last entry down from the root. In heap order it goes where
  // that would stop, found with fewer comparisons: the hole goes down the
  // larger-child path (the left child on a tie) to a leaf, then the entry
  // climbs back above the path's entries not greater than it.
  // The entries are read in place: a store to one does not reload the
  // array. Each step asks for the entries three levels below the two
  // children (sixteen in a row): the walk does not wait on a load a level.
  QueueEntry *E = Q.data();
  if (!QueueDisordered) {
    // Down while both children are there, then to a lone left child.
    unsigned C = 1;
    for (; C + 1 < N; C = 2 * K + 1) {
      prefetchDescendants(E, N, C);
      // Adds 0 or 1 instead of branching, so the right child is chosen only when it is strictly
      // larger.
      C += E[C + 1].Priority > E[C].Priority;
      E[K] = E[C];
      K = C;
    }
    if (C < N) {
      E[K] = E[C];
      K = C;
    }
    // With 9, 7 and 4 moved up along the path and X = 7, the entries 4 and 7 go back down one
    // place and X stops below 9. A sift from the top would stop at the same place, because it
    // breaks on an equal child.
    while (K) {
      unsigned P = (K - 1) / 2;
      if (E[P].Priority > X.Priority)
        break;
      E[K] = E[P];
      K = P;
    }
  } else {
    // The plain sift from the root, stopping at the first child not greater than X. After
    // setPriority the path may not be sorted, and a climb from the leaf could then stop somewhere
    // else.
    for (unsigned C = 1; C < N; C = 2 * K + 1) {
      prefetchDescendants(E, N, C);
      if (C + 1 < N && E[C + 1].Priority > E[C].Priority)
        ++C;
      if (E[C].Priority <= X.Priority)
        break;
      E[K] = E[C];
      K = C;
    }
  }
  E[K] = X;
  // The next pop most often returns the new root: its interval is asked
  // for now, while the caller works on this one: its first two lines and
  // the one of its kept file, which the caller reads first.
  const GRAInterval *Next = Arena.Intervals[E[0].Index];
  __builtin_prefetch(Next);
  __builtin_prefetch(reinterpret_cast<const char *>(Next) + 64);
  __builtin_prefetch(&Next->KeptFile);
  return Top;
}

// ---------------------------------------------------------------------------
// Pre-assignment

void VGPUGlobalRegAlloc::assignVectorRun(GRAInterval &I) {
  if (I.PhysReg)
    return;
  VGPURegHint H = getHint(I.Reg);
  // For register id 10 with the word 0x0103, Pos is 1 and there are 3 members after it, so the run
  // has 5 members and starts at id 9.
  unsigned Pos = (H.Word >> 8) & 0xFF;
  unsigned Len = (H.Word & 0xFF) + Pos + 1;
  unsigned First = I.Reg.id() - Pos;
  SmallVector<GRAInterval *, 8> Members;
  // A register without an interval leaves a null entry. It keeps its place in the run, so the
  // registers of the members after it do not shift.
  for (unsigned K = 0; K != Len; ++K)
    Members.push_back(findInterval(Register(First + K)));
  const TargetRegisterClass *RC = MRI->getRegClass(Register(First));
  int File = GRARegState::getFile(RC);
  VGPU_ASSERT(File >= 0, "a vector run outside the register files");
  for (MCPhysReg P : RC->getRawAllocationOrder(*MF)) {
    bool Fits = true;
    for (unsigned K = 0; K != Len && Fits; ++K) {
      unsigned F, Q;
      // P + K is plain arithmetic on register numbers. The file comparison rejects a run that
      // would pass the end of the file into other registers.
      if (!GRARegState::locate(P + K, F, Q) || F != unsigned(File)) {
        Fits = false;
        break;
      }
      if (Members[K] && RegState->isInterfering(Members[K], F, Q))
        Fits = false;
    }
    if (!Fits)
      continue;
    for (unsigned K = 0; K != Len; ++K) {
      unsigned F = 0, Q = 0;
      GRARegState::locate(P + K, F, Q);
      if (GRAInterval *M = Members[K]) {
        VGPU_ASSERT(M->StackSlot == -1, "a pre-assigned run member with a slot");
        M->PhysReg = P + K;
      }
      // The register is blocked as a whole and the interval is not entered in a union.
      // assignFreeRun treats a blocked register as taken at all positions, including the places of
      // members without an interval.
      RegState->blockRegister(F, Q);
      // A mark is one more than the highest position used, that is, a count of components.
      HighWaterMark[F] = std::max(HighWaterMark[F], Q + 1);
    }
    return;
  }
}

// Places a kind-4 output, or its whole run, on scratch candidates. Unlike assignVectorRun it
// checks the budget and enters the members in the unions, so other intervals can still use the
// register where the output is not live. A hint of another kind makes a run of one.
void VGPUGlobalRegAlloc::assignKind4Run(GRAInterval &I) {
  if (I.PhysReg)
    return;
  VGPURegHint H = getHint(I.Reg);
  unsigned First = I.Reg.id(), Len = 1;
  if (isVectorKind(H.Kind)) {
    unsigned Pos = (H.Word >> 8) & 0xFF;
    First = I.Reg.id() - Pos;
    Len = (H.Word & 0xFF) + Pos + 1;
  }
  const TargetRegisterClass *RC = MRI->getRegClass(Register(First));
  int File = GRARegState::getFile(RC);
  if (File < 0)
    return;
  SmallVector<GRAInterval *, 8> Members;
  for (unsigned K = 0; K != Len; ++K)
    Members.push_back(findInterval(Register(First + K)));
  for (MCPhysReg P : RC->getRawAllocationOrder(*MF)) {
    bool Fits = true;
    for (unsigned K = 0; K != Len && Fits; ++K) {
      unsigned F, Q;
      // All parts must hold for every member: right file, not blocked, still a scratch candidate,
      // no interference, within budget. A member that already has a register makes each position
      // fail, so a partly placed run is left as it is.
      if (!GRARegState::locate(P + K, F, Q) || F != unsigned(File) ||
          RegState->isBlocked(F, Q) || !ScratchCandidates[F].test(Q) ||
          (Members[K] && (Members[K]->PhysReg ||
                          RegState->isInterfering(Members[K], F, Q))) ||
          !fitsBudgetWith(F, Q))
        Fits = false;
    }
    if (!Fits)
      continue;
    for (unsigned K = 0; K != Len; ++K) {
      unsigned F = 0, Q = 0;
      GRARegState::locate(P + K, F, Q);
      if (GRAInterval *M = Members[K]) {
        VGPU_ASSERT(M->StackSlot == -1, "a pre-assigned output with a slot");
        M->PhysReg = P + K;
        // Marks the member as placed with its group, so that assignIntervals passes over a queue
        // entry for it.
        M->Flags |= GRAInterval::GroupAssigned;
        RegState->assign(*M);
      }
      // The candidate is used up: a later output cannot take this register even if the two do not
      // overlap.
      ScratchCandidates[F].reset(Q);
      HighWaterMark[F] = std::max(HighWaterMark[F], Q + 1);
    }
    return;
  }
}

// Places all kind-4 outputs first, because a follower copies the register of its leader and can do
// nothing before the leader has one.
void VGPUGlobalRegAlloc::assignFollowers() {
  for (GRAInterval *I : Kind4List)
    assignKind4Run(*I);
  if (!(PhaseBits & 4))
    return;
  for (GRAInterval *F : FollowerList) {
    VGPU_ASSERT(F && getHint(F->Reg).Kind == 12, "a follower without its hint");
    Register LR(getHint(F->Reg).Word);
    GRAInterval *L = findInterval(LR);
    // The follower must end no later than its leader starts, so that one register can serve both
    // in turn. A follower that fails a test here is skipped and stays unplaced.
    if (!L || getHint(LR).Kind != 4 || !F->hasSegments() || !L->hasSegments() ||
        F->end() > L->start() || !L->PhysReg)
      continue;
    unsigned File, Pos;
    if (!GRARegState::locate(L->PhysReg, File, Pos) ||
        RegState->isInterfering(F, File, Pos) ||
        MRI->getRegClass(F->Reg) != MRI->getRegClass(L->Reg))
      continue;
    VGPU_ASSERT(!F->PhysReg && F->StackSlot == -1,
                "a follower placed twice");
    // The leader's placement has already raised the mark for this position, so it is not raised
    // again.
    F->PhysReg = L->PhysReg;
    RegState->assign(*F);
  }
}

// ---------------------------------------------------------------------------
// The assignment loop

bool VGPUGlobalRegAlloc::fitsBudgetWith(unsigned File, unsigned Pos) const {
  refreshBudgetAnswers();
  return keptFitsBudgetWith(File, Pos);
}

void VGPUGlobalRegAlloc::refreshBudgetAnswers() const {
  // The answer depends on the marks, the kept components, the budget and
  // the pool mode only: each is worked out once while those stand.
  unsigned Key[GRARegState::NumFiles + 3];
  std::copy(std::begin(HighWaterMark), std::end(HighWaterMark), Key);
  Key[GRARegState::NumFiles] = FrameRegs;
  Key[GRARegState::NumFiles + 1] = Budget;
  Key[GRARegState::NumFiles + 2] = PreallocState;
  if (!BudgetKeySet || !std::equal(std::begin(Key), std::end(Key), BudgetKey)) {
    std::copy(std::begin(Key), std::end(Key), BudgetKey);
    BudgetKeySet = true;
    // A new generation makes all kept answers stale without touching them. Stamp 0 stands for an
    // answer not worked out yet, so when the counter wraps to 0 the stamps are cleared and
    // counting restarts at 1.
    if (++BudgetGen == 0) {
      for (auto &S : BudgetStamp)
        std::fill(S.begin(), S.end(), 0u);
      BudgetGen = 1;
    }
  }
}

bool VGPUGlobalRegAlloc::answerFitsBudgetWith(unsigned File,
                                               unsigned Pos) const {
  std::vector<uint32_t> &Stamp = BudgetStamp[File];
  // The tables grow on demand. New stamps are 0, which differs from any generation in use, so the
  // answer is computed at once below.
  if (Pos >= Stamp.size()) {
    Stamp.resize(Pos + 1, 0u);
    BudgetFits[File].resize(Pos + 1);
  }
  if (Stamp[Pos] != BudgetGen) {
    BudgetFits[File][Pos] = computeFitsBudgetWith(File, Pos);
    Stamp[Pos] = BudgetGen;
  }
  return BudgetFits[File][Pos];
}

bool VGPUGlobalRegAlloc::computeFitsBudgetWith(unsigned File,
                                               unsigned Pos) const {
  unsigned Marks[GRARegState::NumFiles];
  std::copy(std::begin(HighWaterMark), std::end(HighWaterMark), Marks);
  // The highest position decides the need, so a position below the current mark changes nothing:
  // its answer is that of the present marks.
  Marks[File] = std::max(Marks[File], Pos + 1);
  VGPUPressureRecord P;
  P.Full = Marks[0];
  P.Half = Marks[1];
  P.Scalar = Marks[3];
  P.Uniform = Marks[4];
  P.Packed = PreallocState == 2;
  P.AllocatesFull = File != 1;
  P.ExtraFull = FrameRegs;
  // The kept components count against the file as well.
  if (P.Full + P.ExtraFull > 192 || P.Half > 192)
    return false;
  return VGPURegisterInfo::fitsRegBudget(P, *ST, Budget);
}

// Lists the pieces of Head's chain, unless a piece has no segments or the
// ends do not grow along the chain.
LLVM_ATTRIBUTE_NOINLINE static void listPieces(GRAInterval *Head) {
  auto L = std::make_unique<std::vector<GRAInterval *>>();
  for (GRAInterval *Q = Head; Q; Q = Q->NextPiece) {
    if (!Q->hasSegments() || (!L->empty() && L->back()->end() > Q->end())) {
      // Records that this chain cannot be searched by halving, so pieceAt goes on walking it and
      // does not try to list it again.
      Head->WalkPieces = true;
      return;
    }
    L->push_back(Q);
  }
  Head->Pieces = std::move(L);
}

// Finds the piece of a split interval that holds the value at X, or null when all pieces end
// before X. The piece found may start after X, because only the ends are compared; a caller that
// needs it live at X has to check.
GRAInterval *VGPUGlobalRegAlloc::pieceAt(GRAInterval *P, unsigned X) {
  // A long chain's head lists its pieces: the first whose end is at or
  // after X is found by halving, as the walk below would find it.
  if (P && P->NextPiece && P->Pieces && !P->ChainHead) {
    const std::vector<GRAInterval *> &L = *P->Pieces;
    auto It = std::lower_bound(
        L.begin(), L.end(), X,
        [](const GRAInterval *Q, unsigned V) { return Q->end() < V; });
    if (It == L.end())
      return nullptr;
    GRAInterval *Q = *It;
    if (Q->end() > X)
      return Q;
    // A read at X ends its piece at X.
    return std::next(It) != L.end() && (*std::next(It))->start() == X
               ? *std::next(It)
               : Q;
  }
  GRAInterval *Head = P, *Found = nullptr;
  unsigned Steps = 0;
  for (; P; P = P->NextPiece, ++Steps) {
    if (!P->hasSegments())
      continue;
    if (P->end() > X) {
      Found = P;
      break;
    }
    // A read at X ends its piece at X.
    if (P->end() == X) {
      // With pieces [10, 21) and [21, 40), X = 21 gives the second one. If the next piece started
      // at 30 instead, the first would be returned, since its last read is at 21.
      Found = P->NextPiece && P->NextPiece->hasSegments() &&
                      P->NextPiece->start() == X
                  ? P->NextPiece
                  : P;
      break;
    }
  }
  // A walk this long is not made again.
  if (Steps >= 16 && !Head->ChainHead && !Head->WalkPieces)
    listPieces(Head);
  return Found;
}

// Gathers the members of I's run that are live around its start, as one unbroken stretch that
// contains I. SelfIndex is I's place in that stretch. An interval whose hint describes no run
// forms a group of one.
void VGPUGlobalRegAlloc::collectVectorGroup(GRAVectorGroup &G, GRAInterval &I) {
  G.AllocateTogether = false;
  G.RegisterLimit = 0;
  G.Members.clear();
  G.SelfIndex = 0;
  G.FirstOrderIndex = 0;
  VGPURegHint H = keptHint(I.Reg);
  // A kind-1 run here found no place before the queue ran.
  VGPU_ASSERT(H.Kind != 1 || !I.PhysReg, "a placed kind-1 run in the queue");
  VGPU_ASSERT(I.hasSegments(), "a group member without segments");
  if (H.Kind != 1 && H.Kind != 3 && H.Kind != 4 && H.Kind != 5) {
    G.Members.push_back(&I);
    return;
  }
  unsigned Pos = (H.Word >> 8) & 0xFF, After = H.Word & 0xFF;
  // Bits 16 to 19 shift the position in the allocation order at which the search for this group
  // begins.
  unsigned Offset = (H.Word >> 16) & 0xF;
  unsigned First = I.Reg.id() - Pos, S = I.start();
  // Members have to end after T. For an even start of 20, T is 18, so a neighbour that ends at 19
  // still counts; for an odd start of 21 it has to end at 22 or later. The test for 2 keeps the
  // subtraction from wrapping at a start of 0.
  unsigned T = (S & 1) ? S : (S >= 2 ? S - 2 : 0);
  bool Have = false;
  for (unsigned K = 0; K != Pos + After + 1; ++K) {
    Register R(First + K);
    GRAInterval *M = R == I.Reg ? &I : pieceAt(R, S);
    bool Counts = M && M->hasSegments() && M->end() > T &&
                  MRI->getRegClass(R) == MRI->getRegClass(I.Reg);
    if (R == I.Reg)
      Counts = true;
    if (!Counts) {
      if (K < Pos) {
        G.Members.clear();
        continue;
      }
      break;
    }
    if (!Have) {
      G.FirstOrderIndex = K + Offset;
      Have = true;
    }
    if (R == I.Reg)
      G.SelfIndex = G.Members.size();
    G.Members.push_back(M);
  }
}

// Settles an interval by its hint alone. True means that the loop is done with it for now, false
// that it has to go through the ordinary search.
bool VGPUGlobalRegAlloc::assignFromHint(GRAVectorGroup &G, GRAInterval &I) {
  VGPURegHint H = keptHint(I.Reg);
  if (H.Kind != 10 && H.Kind != 12)
    return false;
  VGPU_ASSERT(G.count() == 1, "a hinted group of several members");
  // A tied register takes the location of its target, which may still change while the loop runs,
  // so it is put aside for settleAliases.
  if (H.Kind == 10) {
    AliasList.push_back(&I);
    return true;
  }
  Register LR(H.Word);
  if (!LR.isVirtual())
    return false;
  GRAInterval *L = findInterval(LR);
  // The leader must already have a register; the follower does not wait for it. Without one, the
  // follower is placed like any other interval.
  if (!L || !L->PhysReg ||
      MRI->getRegClass(LR) != MRI->getRegClass(I.Reg))
    return false;
  unsigned F, P;
  if (!GRARegState::locate(L->PhysReg, F, P) ||
      RegState->isInterfering(&I, F, P) || !fitsBudgetWith(F, P))
    return false;
  VGPU_ASSERT(I.StackSlot == -1, "a follower with a slot");
  I.PhysReg = L->PhysReg;
  RegState->assign(I);
  HighWaterMark[F] = std::max(HighWaterMark[F], P + 1);
  return true;
}

static void checkSplittable(const VGPUGlobalRegAlloc &RA, GRAInterval &M) {
  unsigned K = RA.getHint(M.Reg).Kind;
  const GRAInterval *H = M.ChainHead ? M.ChainHead : &M;
  VGPU_ASSERT(!(M.Flags & GRAInterval::Fixed) && K != 4 && K != 5 &&
                  !(H->Uses && (H->Uses->Word & (GRAUse::I | GRAUse::O))),
              "a split the allocator cannot make");
}

void VGPUGlobalRegAlloc::alignVectorGroup(GRAVectorGroup &G, GRAInterval &I) {
  unsigned S = I.start();
  // While no member has been split, placed or spilled, the group can be placed as one without any
  // preparation.
  bool Fresh = llvm::all_of(G.Members, [](GRAInterval *M) {
    return !M->ChainHead && !M->PhysReg && M->StackSlot == -1;
  });
  if (Fresh) {
    G.AllocateTogether = G.count() >= 2;
    return;
  }
  bool Together = false;
  for (GRAInterval *M : G.Members) {
    if (!M->MayHaveVectorUse)
      continue;
    const GRAUse *U = firstUseFrom(*M, S);
    if (!U)
      continue;
    VGPU_ASSERT(!(U->index() & 1), "an odd use index");
    // Uses sit on even indexes. A piece that starts at 20 is needed there by a use at 20, and one
    // that starts at 21 by a use at 22. A vector use further away does not force the group
    // together yet.
    if ((U->Word & GRAUse::V) &&
        ((!(S & 1) && U->index() == S) || ((S & 1) && U->index() == S + 1))) {
      Together = true;
      break;
    }
  }
  if (Together) {
    G.AllocateTogether = true;
    // Members are cut at an odd position: a start of 21 cuts at 21, a start of 20 at 19, just
    // before the use.
    unsigned P = (S & 1) ? S : S - 1;
    for (unsigned K = 0; K != G.count(); ++K) {
      GRAInterval *M = G.Members[K];
      if (M == &I)
        continue;
      if (M->start() < S) {
        VGPU_ASSERT(M->end() > P, "a group member that ends before the split");
        checkSplittable(*this, *M);
        // The unions hold the segments of a placed member, so it is taken out before the split and
        // entered again with its shortened segments. The earlier part keeps its register; the new
        // piece joins the group without one.
        if (M->PhysReg)
          RegState->unassign(*M);
        GRAInterval *N = M->splitAt(P);
        VGPU_ASSERT(N && N != M, "a split the allocator cannot make");
        if (M->PhysReg)
          RegState->assign(*M);
        G.Members[K] = N;
      } else if (M->PhysReg) {
        RegState->unassign(*M);
        M->PhysReg = 0;
        M->StackSlot = -1;
        M->Flags &= ~GRAInterval::GroupAssigned;
      }
    }
    return;
  }
  if (!I.MayHaveVectorUse)
    return;
  for (const GRAUse *U = firstUseFrom(I, S + 2); U; U = U->Next) {
    if (!(U->Word & GRAUse::V))
      continue;
    VGPU_ASSERT(!(U->index() & 1), "an odd use index");
    checkSplittable(*this, I);
    // For a vector use at 40 the cut is at 39. When that new piece is popped its start is 39 and
    // its use is at 39 + 1, which is the case that brings the group together above.
    GRAInterval *N = I.splitAt(U->index() - 1);
    if (N && N != &I)
      enqueueInterval(*N);
    break;
  }
}

// Tells whether the instruction at Index is a register move that findMovePreference can use. There
// are two index positions to an instruction, and MoveShapes keeps the answer for each pair: 0 not
// yet known, 1 no, 2 yes.
bool VGPUGlobalRegAlloc::isPreferenceMove(unsigned Index) {
  unsigned K = Index / 2;
  if (K < MoveShapes.size() && MoveShapes[K])
    return MoveShapes[K] == 2;
  const MachineInstr *MI = getInstrAt(Index);
  bool Yes = false;
  if (MI) {
    unsigned Opc = MI->getOpcode();
    Yes = (Opc == VGPU::FMOVrr || Opc == VGPU::HFMOVrr ||
           Opc == VGPU::HIMOVrr || Opc == VGPU::IMOVrr) &&
          MI->getNumOperands() >= 3 && MI->getOperand(2).isImm() &&
          MI->getOperand(2).getImm() <= 1 && MI->getOperand(0).isReg() &&
          MI->getOperand(1).isReg();
  }
  if (K < MoveShapes.size())
    MoveShapes[K] = Yes ? 2 : 1;
  return Yes;
}

// Looks for a move between a group member and an interval that already has a register, so that
// both sides can end up in the same one. The first usable move, by member and then by position,
// sets I.PreferredReg, and nothing is done if that is already set.
void VGPUGlobalRegAlloc::findMovePreference(GRAVectorGroup &G, GRAInterval &I) {
  for (unsigned J = 0; J != G.count() && !I.PreferredReg; ++J) {
    GRAInterval *M = G.Members[J];
    // Uses only leave an interval while the loop runs: one found without
    // such a move stays so until an instruction changes.
    bool Kept = !MoveShapes.empty();
    if (Kept && M->NoPreferenceMoveAt == MoveShapeGen)
      continue;
    bool Moves = false;
    const GRAUse *U = firstUseFrom(*M, M->start());
    for (; U; U = U->Next) {
      VGPU_ASSERT(!(U->index() & 1), "an odd use index");
      // The instructions are read only at the moves that may give a
      // preference.
      if (!isPreferenceMove(U->index()))
        continue;
      Moves = true;
      MachineInstr *MI = getInstrAt(U->index());
      Register A = MI->getOperand(0).getReg(), B = MI->getOperand(1).getReg();
      auto IsUniform = [&](Register R) {
        return R.isVirtual() ? MRI->getRegClass(R) == &VGPU::UGPRCRegClass
                             : VGPURegisterInfo::getPhysRegClass(R.id()) ==
                                   &VGPU::UGPRCRegClass;
      };
      // A move to or from a uniform register ends the search for this member. U stays set, so the
      // member is not recorded as having no moves.
      if (IsUniform(A) || IsUniform(B))
        break;
      Register Other = A == M->Reg ? B : A;
      GRAInterval *O = findInterval(Other);
      if (!O || !O->PhysReg)
        continue;
      // The group's first register is chosen so that member J lands on the other side's register:
      // for J = 2 and a partner in 50 the base is 48. The whole run from there must then consist
      // of general registers.
      unsigned Base = O->PhysReg - J;
      bool All = true;
      for (unsigned K = 0; K != G.count() && All; ++K) {
        const TargetRegisterClass *RC =
            VGPURegisterInfo::getPhysRegClass(Base + K);
        All = RC && VGPURegisterInfo::isGPRClass(RC);
      }
      if (All) {
        I.PreferredReg = Base;
        break;
      }
    }
    // Recorded only if the walk reached the end without meeting such a move. A move whose partner
    // has no register yet may give a preference later, so it must be looked at again.
    if (Kept && !U && !Moves)
      M->NoPreferenceMoveAt = MoveShapeGen;
  }
}

VGPUGlobalRegAlloc::OrderSlots &
VGPUGlobalRegAlloc::orderEntry(ArrayRef<MCPhysReg> Ord,
                               const TargetRegisterClass *RC, unsigned File) {
  auto Matches = [&](const OrderSlots &O) {
    return O.Data == Ord.data() && O.Size == Ord.size() && O.RC == RC &&
           O.File == File;
  };
  // Scans of one class follow one another: the table found last first.
  if (LastScanOrder < ScanOrders.size() && Matches(ScanOrders[LastScanOrder]))
    return ScanOrders[LastScanOrder];
  for (unsigned K = 0; K != ScanOrders.size(); ++K)
    if (Matches(ScanOrders[K])) {
      LastScanOrder = K;
      return ScanOrders[K];
    }
  OrderSlots O;
  O.Data = Ord.data();
  O.Size = Ord.size();
  O.RC = RC;
  O.File = File;
  // Position 5 of file 1 is stored as 0x10005. SlotStop ends a scan, SlotOther marks a register
  // that cannot be used, and SlotLimit marks file 4 positions from 32 on, where assignFreeRun
  // gives up. These repeat the tests of its loop for groups and must stay in step with them.
  for (unsigned R : Ord) {
    unsigned F, P;
    if (R > 733)
      O.Slots.push_back(SlotStop);
    else if (!GRARegState::locate(R, F, P) || F != File || !RC->contains(R))
      O.Slots.push_back(SlotOther);
    else
      O.Slots.push_back((F << 16) | P |
                        (F == 4 && P >= 32 ? uint32_t(SlotLimit) : 0u));
  }
  // Only whole blocks have covers; a shorter rest at the end of the order is walked one register
  // at a time.
  O.Covers.resize(Ord.size() / GRARegState::LostBlock);
  ScanOrders.push_back(std::move(O));
  LastScanOrder = ScanOrders.size() - 1;
  return ScanOrders.back();
}

// Takes the first position in allocation order where I, or the whole group if it must stay
// together, is free and within budget. A preferred register is tried once before that. On success
// the members are assigned and the mark is raised; on failure nothing is placed, and RegisterLimit
// is set if the budget or a file limit ended the scan.
bool VGPUGlobalRegAlloc::assignFreeRun(GRAVectorGroup &G, GRAInterval &I) {
  // Once PreallocGraphics is cleared, a spill candidate is refused without a search, and
  // assignIntervals then gives it its stack slot.
  if (I.getSpillStatus() == 1 && !PreallocGraphics)
    return false;
  const TargetRegisterClass *RC = intervalClass(I);
  ArrayRef<MCPhysReg> Ord = RC->getRawAllocationOrder(*MF);
  unsigned File = intervalFile(I);
  SmallVector<GRAInterval *, 8> Place;
  if (G.AllocateTogether)
    Place.append(G.Members.begin(), G.Members.end());
  else
    Place.push_back(&I);
  for (GRAInterval *M : Place)
    VGPU_ASSERT(!M->PhysReg && M->StackSlot == -1,
                "a group member placed twice");
  findMovePreference(G, I);
  // A member placed alone starts its search at its own offset within the group, so the members
  // begin at staggered places: with FirstOrderIndex 1 and SelfIndex 2 the scan starts at 3.
  unsigned Idx = G.FirstOrderIndex + (G.AllocateTogether ? 0 : G.SelfIndex);
  bool UsePreferred = I.PreferredReg != 0;
  // Nothing in the scan moves the marks: the budget's inputs are checked once.
  refreshBudgetAnswers();
  // A lone interval requeued meets the registers its last scan found taken:
  // those whose unions lost nothing since still conflict.
  const unsigned First = Idx;
  GRAFreeScan *Scan = nullptr;
  unsigned KnownEnd = First;
  uint64_t KnownAt = 0;
  bool KnownSkip = false;
  // Most intervals are scanned once: their first scan keeps nothing.
  if (Place.size() == 1 && !I.FreeScanned) {
    I.FreeScanned = true;
  } else if (Place.size() == 1) {
    Scan = &freeScanOf(I);
    // What the last scan found is used only if it began at the same place for the same register,
    // unchanged segments and the same pool mode. Otherwise KnownEnd stays at First and each
    // register is tested in full.
    if (Scan->End > First && Scan->First == First && Scan->Reg == I.Reg &&
        Scan->SegmentsVersion == I.SegmentsVersion &&
        Scan->SinglePool == RegState->getSinglePoolMode()) {
      KnownEnd = std::min<size_t>(Scan->End, Ord.size());
      KnownAt = Scan->T;
      // With the same budget answers every step up to the first register
      // that lost a range goes as before: a conflict.
      KnownSkip = Scan->BudgetGen == BudgetGen;
    }
  }
  // Records how far the scan came: the positions from First up to Idx were all found taken at this
  // point of the removal clock. That holds whether or not a place was found at Idx.
  auto Finish = [&](bool Found) {
    if (Scan) {
      Scan->T = RegState->getRemovalClock();
      Scan->SegmentsVersion = I.SegmentsVersion;
      Scan->BudgetGen = BudgetGen;
      Scan->Reg = I.Reg;
      Scan->First = First;
      Scan->End = Idx;
      Scan->SinglePool = RegState->getSinglePoolMode();
    }
    return Found;
  };
  // A lone interval reads the positions' registers from the order's table.
  OrderSlots *Entry = Place.size() == 1 ? &orderEntry(Ord, RC, File) : nullptr;
  const uint32_t *Slots = Entry ? Entry->Slots.data() : nullptr;
  // Whole blocks whose cover holds the interval's start conflict: they are
  // passed at once. A block walked whole in order gets a cover.
  constexpr unsigned Block = GRARegState::LostBlock;
  const GRASegment &Front = I.Segments.front();
  // A cover says that a block's registers are all taken over some range, which proves a conflict
  // only if the interval occupies its start, so an empty first segment rules covers out.
  const bool UseCovers = Slots && Front.Start < Front.End;
  unsigned CoverFrom = ~0u, CoverLo = 0, CoverStop = ~0u;
  // A cover holds while the budget answers are the same and nothing in its block has been removed
  // since it was recorded. Registers that are filled later can only add conflicts.
  auto Holds = [&](const OrderSlots::Cover &V, unsigned B) {
    return V.Gen == BudgetGen && V.At >= RegState->getAllLostAt() &&
           RegState->blockLostAt(Ord, B) <= V.At;
  };
  auto Covered = [&](unsigned B) {
    for (const OrderSlots::Cover &V : Entry->Covers[B])
      if (V.Lo <= Front.Start && Front.Start < V.Stop && Holds(V, B))
        return true;
    return false;
  };
  auto WholeBlock = [&] {
    return UseCovers && !UsePreferred && Idx % Block == 0 &&
           Idx + Block <= Ord.size();
  };
  while (Idx < Ord.size()) {
    // A covered block needs no walk for the registers that lost a range.
    if (KnownSkip && WholeBlock() && Covered(Idx / Block)) {
      Idx += Block;
      CoverFrom = ~0u;
      continue;
    }
    if (KnownSkip && !UsePreferred) {
      unsigned From = Idx;
      Idx = RegState->firstLostSince(Ord, Idx, KnownEnd, KnownAt, I.start(),
                                     I.end());
      if (Idx == Ord.size())
        break;
      // Positions were jumped over, so the block is no longer walked whole and must not get a
      // cover.
      if (Idx != From)
        CoverFrom = ~0u;
    }
    if (WholeBlock()) {
      if (Covered(Idx / Block)) {
        Idx += Block;
        CoverFrom = ~0u;
        continue;
      }
      CoverFrom = Idx;
      CoverLo = 0;
      CoverStop = ~0u;
    }
    unsigned C = UsePreferred ? I.PreferredReg : Ord[Idx];
    bool Conflict = false;
    if (Slots && !UsePreferred) {
      uint32_t S = Slots[Idx];
      if (S & SlotStop)
        return Finish(false);
      unsigned F = S >> 16 & 0xFF, P = S & 0xFFFF;
      // Such a register is of no use at any start, so it leaves the range of the cover as it is.
      if ((S & SlotOther) || RegState->isBlocked(F, P)) {
        Conflict = true;
      } else {
        // Reaching the limit ends the whole scan instead of counting as a conflict. The register
        // before it is handed back in the group as the limit. File 2 is not held to the budget.
        if ((S & SlotLimit) || (F != 2 && !keptFitsBudgetWith(F, P))) {
          G.RegisterLimit = C - 1;
          return Finish(false);
        }
        Conflict = (Idx < KnownEnd &&
                    !RegState->lostSince(C, KnownAt, I.start(), I.end())) ||
                   RegState->meetsPlaced(*Place[0], C, F, P);
        unsigned Lo, Stop;
        if (CoverFrom != ~0u) {
          if (Conflict && RegState->keptRange(C, Lo, Stop)) {
            // The cover is the part common to all the kept ranges: [0, 40) and [12, 60) leave [12,
            // 40). A start within it meets something in each register of the block.
            CoverLo = std::max(CoverLo, Lo);
            CoverStop = std::min(CoverStop, Stop);
          } else {
            // The register is free, or its conflict has no known range, so nothing can be said
            // about the block as a whole.
            CoverFrom = ~0u;
          }
        }
      }
    } else {
      for (unsigned J = 0; J != Place.size(); ++J) {
        unsigned R = C + J, F, P;
        if (R > 733)
          return Finish(false);
        if (!GRARegState::locate(R, F, P) || F != File || !RC->contains(R)) {
          Conflict = true;
          break;
        }
        if (RegState->isBlocked(F, P)) {
          Conflict = true;
          break;
        }
        if (F != 2) {
          if (F == 4 && P >= 32) {
            G.RegisterLimit = R - 1;
            return Finish(false);
          }
          if (!keptFitsBudgetWith(F, P)) {
            G.RegisterLimit = R - 1;
            // A preferred register over the budget counts as a mere conflict, because the ordinary
            // order may still hold lower registers that fit.
            if (!UsePreferred)
              return Finish(false);
            Conflict = true;
            break;
          }
        }
        if ((!UsePreferred && Idx < KnownEnd &&
             !RegState->lostSince(R, KnownAt, I.start(), I.end())) ||
            RegState->meetsPlaced(*Place[J], R, F, P)) {
          Conflict = true;
          break;
        }
      }
    }
    if (!Conflict) {
      for (unsigned J = 0; J != Place.size(); ++J) {
        GRAInterval *M = Place[J];
        M->PhysReg = C + J;
        // The other members may have queue entries of their own; the flag makes the loop pass over
        // them.
        if (M != &I)
          M->Flags |= GRAInterval::GroupAssigned;
        RegState->assign(*M);
      }
      unsigned F = 0, P = 0;
      // The registers are consecutive, so the last one has the highest position and raises the
      // mark for all.
      GRARegState::locate(C + Place.size() - 1, F, P);
      HighWaterMark[F] = std::max(HighWaterMark[F], P + 1);
      // Leaves without Finish: no position was scanned, and recording Idx = First would replace
      // the knowledge of an earlier scan with an empty range.
      if (UsePreferred)
        return true;
      return Finish(true);
    }
    if (UsePreferred) {
      // Idx is not advanced, since the first position of the order has not been tried. Clearing
      // PreferredReg lets a later attempt look for another move.
      UsePreferred = false;
      I.PreferredReg = 0;
    } else {
      ++Idx;
      if (CoverFrom != ~0u && Idx == CoverFrom + Block) {
        // If the kept ranges have nothing in common, there is no start the cover could speak for.
        if (CoverLo < CoverStop) {
          // In place of one that no longer holds, else of the older one.
          unsigned B = CoverFrom / Block;
          std::array<OrderSlots::Cover, 2> &Kept = Entry->Covers[B];
          unsigned To = 0;
          for (unsigned K = 0; K != Kept.size(); ++K) {
            if (Kept[K].Lo >= Kept[K].Stop || !Holds(Kept[K], B)) {
              To = K;
              break;
            }
            if (Kept[K].At < Kept[To].At)
              To = K;
          }
          Kept[To] = {RegState->getRemovalClock(), BudgetGen, CoverLo,
                      CoverStop};
        }
        CoverFrom = ~0u;
      }
    }
  }
  return Finish(false);
}

// Moves a uniform group to the full or half class and queues it again. The first loop only checks,
// so a refusal because of a fake move leaves the function as it was.
bool VGPUGlobalRegAlloc::demoteUniformGroup(GRAVectorGroup &G) {
  bool Half = false;
  for (unsigned K = 0; K != G.count(); ++K) {
    GRAInterval *M = G.Members[K];
    const TargetRegisterClass *RC = MRI->getRegClass(M->Reg);
    VGPU_ASSERT(RC == &VGPU::SGPRCRegClass || RC == &VGPU::UGPRCRegClass ||
                    RC == &VGPU::HUGPRCRegClass,
                "demoting a register outside the uniform files");
    if (MachineInstr *Def = MRI->getVRegDef(M->Reg))
      if (isFakeMove(Def->getOpcode()))
        return false;
    bool H = false;
    // The first operand that is neither debug nor implicit decides the precision of the member,
    // and all members must agree on it.
    for (MachineOperand &MO : MRI->reg_operands(M->Reg))
      if (!MO.isDebug() && !MO.isImplicit()) {
        MachineInstr &MI = *MO.getParent();
        H = VGPUInstrInfo::isHalfPrecision(MI, MO.getOperandNo());
        break;
      }
    VGPU_ASSERT(K == 0 || H == Half, "group members of two precisions");
    Half = H;
  }
  const TargetRegisterClass *NewRC =
      Half ? &VGPU::HalfRCRegClass : &VGPU::FullRCRegClass;
  SmallVector<Register, 4> New;
  // All registers are created in one go, before anything else can create one, so their ids are
  // consecutive, as the First + K arithmetic on runs requires.
  for (unsigned K = 0; K != G.count(); ++K)
    New.push_back(MRI->createVirtualRegister(NewRC));
  for (unsigned K = 0; K != G.count(); ++K) {
    GRAInterval *M = G.Members[K];
    Register Old = M->Reg;
    if (Half) {
      MachineInstr *Def = MRI->getVRegDef(Old);
      VGPU_ASSERT(Def && Def->getOpcode() == VGPU::CVTr,
                  "a half uniform member without its conversion");
      auto It = InstrIndex.find(Def);
      VGPU_ASSERT(It != InstrIndex.end(), "a conversion outside the numbering");
      // The new register has half precision itself, so the conversion becomes a move from its
      // source. The move takes over the number of the conversion, which keeps all segments and use
      // indexes valid.
      MachineInstr *Mv =
          buildMoveBefore(*Def->getParent(), Def->getIterator(), Old,
                          Def->getOperand(1).getReg());
      InstrIndex[Mv] = It->second;
      IndexTable[It->second / 2] = Mv;
      if (It->second / 2 < MoveShapes.size()) {
        // The kept answer for this index described the conversion. It is forgotten, and the new
        // generation also cancels what findMovePreference recorded about intervals without moves.
        MoveShapes[It->second / 2] = 0;
        newMoveShapeGen();
      }
      InstrIndex.erase(Def);
      Def->removeFromParent();
    }
    // Rewrites all operands, including the result of the move just built, which still names the
    // old register.
    MRI->replaceRegWith(Old, New[K]);
  }
  if (New.size() > 1)
    TM->assignVRegRun(*MF, New.front(), 3, New.size(), 0);
  if (VRegTable.size() <= New.back().virtRegIndex())
    VRegTable.resize(New.back().virtRegIndex() + 1, nullptr);
  for (unsigned K = 0; K != G.count(); ++K) {
    GRAInterval *M = G.Members[K];
    M->Reg = New[K];
    // The interval has a register of another class now, so the kept file and class must be worked
    // out again before it is queued.
    M->KeptFile = GRAInterval::FileNotKept;
    M->Flags &= ~GRAInterval::GroupAssigned;
    VRegTable[New[K].virtRegIndex()] = M;
  }
  // Only the member that was popped has lost its queue entry. When it comes up again, its group is
  // collected afresh.
  enqueueInterval(*G.Members[G.SelfIndex]);
  return true;
}

// Gives tied registers the locations of their targets. It runs after the loop, when those are
// final. The aliases are not entered in the unions, since they share a location with a target they
// may overlap.
void VGPUGlobalRegAlloc::settleAliases() {
  for (GRAInterval *A : AliasList) {
    VGPU_ASSERT(!A->NextPiece, "a split alias");
    Register R = A->Reg;
    // A target can be tied itself, so the chain is followed to the first register whose hint is of
    // another kind.
    for (unsigned Steps = 0; getHint(R).Kind == 10; ++Steps) {
      VGPU_ASSERT(Steps < 10000, "a tied-hint chain without end");
      R = Register(getHint(R).Word);
    }
    GRAInterval *T = findInterval(R);
    VGPU_ASSERT(T, "a tied register without interval");
    if (!A->hasSegments())
      continue;
    GRAInterval *P = pieceAt(T, A->start());
    if (!P)
      P = T;
    VGPU_ASSERT(A->StackSlot == -1, "an alias with a slot");
    A->PhysReg = P->PhysReg;
    A->StackSlot = P->PhysReg ? -1 : P->StackSlot;
    GRAInterval *Last = A;
    // If the target changes location within the alias, the alias is cut at the same points. For a
    // target of [10, 31) in a register and [31, 60) in a slot, an alias [20, 50) becomes [20, 31)
    // in that register and [31, 50) in that slot.
    for (GRAInterval *Q = P->NextPiece; Q && Q->hasSegments() &&
                                        Q->start() < A->end();
         Q = Q->NextPiece) {
      if (!Last->overlaps(*Q))
        continue;
      GRAInterval *N = Last->splitAt(Q->start());
      VGPU_ASSERT(N, "a split the allocator cannot make");
      if (N == Last)
        continue;
      if (Q->PhysReg) {
        N->PhysReg = Q->PhysReg;
      } else {
        VGPU_ASSERT(Q->StackSlot != -1, "a tied piece without location");
        N->StackSlot = Q->StackSlot;
      }
      Last = N;
    }
  }
}

// Drops all kept scans by moving to a new generation. When the counter wraps to 0 the stamps in
// the intervals are reset, so that an old one cannot match by chance.
void VGPUGlobalRegAlloc::clearFreeScans() {
  FreeScans.clear();
  if (++FreeScanGen == 0) {
    for (GRAInterval *I : Arena.Intervals)
      I->FreeScanGen = 0;
    FreeScanGen = 1;
  }
}

// Takes intervals in order of priority until the queue is empty or Stopped is set. Each goes
// through its hint, the group alignment and the free search; if these fail, a uniform one is
// demoted, a spill candidate gets its slot, and the rest go to eviction.
void VGPUGlobalRegAlloc::assignIntervals() {
  GRAVectorGroup G;
  clearFreeScans();
  MoveShapes.assign(IndexTable.size(), 0);
  newMoveShapeGen();
  while (!WorkQueue.empty() && !Stopped) {
    GRAInterval *I = popQueue();
    // Entries are not removed when an interval is placed along with its group, so those that are
    // already settled are dropped here.
    if (I->PhysReg || (I->Flags & GRAInterval::GroupAssigned))
      continue;
    int File = intervalFile(*I);
    VGPU_ASSERT(File >= 0, "an interval outside the register files");
    // When the mark of the file has reached 160, an interval is put back once with half its
    // priority, so that others go first. The flag keeps it from being postponed again, which would
    // otherwise repeat without end.
    if (HighWaterMark[File] >= 160 && !(I->Flags & GRAInterval::Delayed)) {
      I->Flags |= GRAInterval::Delayed;
      setPriority(*I, I->Priority >> 1);
      pushQueue(*I);
      continue;
    }
    VGPU_ASSERT(I->StackSlot == -1, "a queued interval with a slot");
    if (!I->hasSegments())
      continue;
    collectVectorGroup(G, *I);
    if (getGRAOption(VGPUGRAOption::PrintActive))
      dumpActiveIntervals(I->start(), dbgs());
    if (assignFromHint(G, *I))
      continue;
    alignVectorGroup(G, *I);
    if (assignFreeRun(G, *I)) {
      I->setSpillStatus(0);
      continue;
    }
    // Files 3 and 4 do not go to eviction: the group is moved to the vector classes and tried
    // again there.
    if (File == 3 || File == 4) {
      demoteUniformGroup(G);
      continue;
    }
    if (I->getSpillStatus() == 1) {
      GRAInterval *H = I->head();
      VGPU_ASSERT(H->SpillSlot != -1, "a spill candidate without its slot");
      // The slot belongs to the head, so all pieces of a split interval share one stack location.
      I->StackSlot = H->SpillSlot;
      I->PhysReg = 0;
      I->setSpillStatus(3);
      PreallocGraphics = false;
      continue;
    }
    GRAEvictionResult R = assignWithEviction(G, *I);
    // Without a register the interval must be queued again, as its entry is gone and it would be
    // left without a location.
    if (!R.Reg) {
      VGPU_ASSERT(R.Requeue, "eviction gave neither a register nor a retry");
      enqueueInterval(*I);
    }
    keepFrameRegisters();
  }
  clearFreeScans();
  MoveShapes.clear();
  if (LMSpilling)
    if (LMSpillRecord *R = getLMSpillInfo(*MF, false))
      R->resetFreeSlots();
  settleAliases();
}

void VGPUGlobalRegAlloc::dumpActiveIntervals(unsigned X, raw_ostream &OS) {
  for (unsigned F = 0; F != GRARegState::NumFiles; ++F)
    for (unsigned P = 0; P != GRARegState::getFileSize(F); ++P) {
      GRAInterval *I = RegState->getUnion(F, P).findFrom(X);
      // findFrom may return an interval that lies entirely after X, so the start is compared
      // before it is printed.
      if (I && I->start() <= X) {
        I->dump(OS);
        OS << "\n";
      }
    }
}
