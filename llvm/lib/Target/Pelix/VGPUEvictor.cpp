//===- VGPUEvictor.cpp - Eviction, spilling, shrinking --------------------===//
//
// An interval that finds no free run takes the cheapest run of registers:
// the intervals there are priced by how far away their next use lies, split
// just before the new interval, kept in their slot up to just before their
// next use and requeued from there. When nothing can be evicted, the other
// file sharing the budget gives up its top registers; a history of the sets
// pushed out that way stops a cycle.
//
//===----------------------------------------------------------------------===//

#include "VGPUEvictor.h"

#include "VGPULMSpiller.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <limits>

using namespace llvm;

namespace {

constexpr uint32_t CannotEvict = std::numeric_limits<uint32_t>::max();

unsigned roundEven(unsigned X) { return (X + 1) & ~1u; }

bool isFullOrHalf(const TargetRegisterClass *RC) {
  return RC == &VGPU::FullRCRegClass || RC == &VGPU::HalfRCRegClass;
}

const GRAUse *firstUseFrom(const GRAInterval &I, unsigned X) {
  for (const GRAUse *U = I.Uses; U; U = U->Next)
    if (U->index() >= X)
      return U;
  return nullptr;
}

// The first use at or after X of the list from U on.
const GRAUse *firstUseAtOrAfter(const GRAUse *U, unsigned X) {
  while (U && U->index() < X)
    U = U->Next;
  return U;
}

bool hasUseIn(const GRAInterval &I, unsigned From, unsigned To) {
  const GRAUse *U = firstUseFrom(I, From);
  return U && U->index() < To;
}

} // namespace

void GRAEvictor::reset() {
  AcrossBounds.clear();
  AliasTargets.clear();
  HaveAliasTargets = false;
  Recomputable.clear();
  BlockStarts.clear();
  BlockEnds.clear();
  SplitBefore.clear();
  SlotRemat.clear();
  std::fill(std::begin(RecentRuns), std::end(RecentRuns), ~0u);
  LastEnd = SearchEnd();
  for (unsigned M = 0; M != 2; ++M) {
    Sharers[M].clear();
    SharersKnown[M].clear();
  }
  PushedOut.clear();
  EvictionHistory.clear();
  BoundTables.clear();
}

const TargetRegisterClass *GRAEvictor::classOf(const GRAInterval &I) const {
  if (I.Reg.isVirtual())
    return RA.MRI->getRegClass(I.Reg);
  return VGPURegisterInfo::getPhysRegClass(I.Reg.id());
}

bool GRAEvictor::findAliasTarget(Register R) {
  if (!HaveAliasTargets) {
    HaveAliasTargets = true;
    for (unsigned K = 0, E = RA.MRI->getNumVirtRegs(); K != E; ++K) {
      VGPURegHint H = RA.getHint(Register::index2VirtReg(K));
      if (H.Kind == 10)
        AliasTargets.insert(H.Word);
    }
  }
  return AliasTargets.count(R.id());
}

bool GRAEvictor::answerRecomputable(Register R) const {
  // The records are fixed before the assignment starts: each register is
  // answered once per function.
  unsigned K = R.virtRegIndex();
  bool Yes = computeRecomputable(R);
  if (K >= Recomputable.size())
    Recomputable.resize(RA.MRI->getNumVirtRegs() > K ? RA.MRI->getNumVirtRegs()
                                                     : K + 1,
                        -1);
  Recomputable[K] = Yes;
  return Yes;
}

bool GRAEvictor::computeRecomputable(Register R) const {
  if (!isFullOrHalf(RA.MRI->getRegClass(R)))
    return false;
  auto It = RA.RematMap.find(R.id());
  return It != RA.RematMap.end() && recomputableFrom(It->second);
}

bool GRAEvictor::recomputableFrom(const GRARematInfo &Info) const {
  if (!Info.Def)
    return false;
  // The copy is built after the rewrite's numbering: every register it
  // reads besides its source must be physical already.
  for (const MachineOperand &MO : Info.Operands)
    if (MO.isReg() && !MO.isDef() && MO.getReg().isVirtual() &&
        MO.getReg() != Info.SourceReg)
      return false;
  return !Info.SourceReg || isRecomputable(Info.SourceReg);
}

void GRAEvictor::answerAllRecomputable() const {
  if (!RA.RematEnabled)
    return;
  unsigned N = RA.MRI->getNumVirtRegs();
  if (Recomputable.size() < N)
    Recomputable.resize(N, -1);
  // The records in order, each read in place; a register without one is
  // not recomputable.
  for (const auto &[Id, Info] : RA.RematMap) {
    Register R(Id);
    if (!R.isVirtual())
      continue;
    unsigned K = R.virtRegIndex();
    if (K < Recomputable.size() && Recomputable[K] < 0)
      Recomputable[K] =
          isFullOrHalf(RA.MRI->getRegClass(R)) && recomputableFrom(Info);
  }
  for (int8_t &A : Recomputable)
    if (A < 0)
      A = 0;
}

bool GRAEvictor::fitsMarks(const unsigned *Marks, unsigned File) const {
  VGPUPressureRecord P;
  P.Full = Marks[0];
  P.Half = Marks[1];
  P.Scalar = Marks[3];
  P.Uniform = Marks[4];
  P.Packed = RA.PreallocState == 2;
  P.AllocatesFull = File != 1;
  P.ExtraFull = RA.FrameRegs;
  if (P.Full + P.ExtraFull > 192)
    return false;
  return VGPURegisterInfo::fitsRegBudget(P, *RA.ST, RA.Budget);
}

inline unsigned GRAEvictor::hintKind(Register R) const {
  if (R.isVirtual() && RA.HintMF == RA.MF &&
      RA.HintEpoch == RA.TM->getRegHintEpoch()) {
    unsigned K = R.virtRegIndex();
    if (K < RA.HintStamp.size() && RA.HintStamp[K] == RA.HintGen)
      return RA.HintTable[K].Kind;
  }
  return RA.getHint(R).Kind;
}

// ---------------------------------------------------------------------------
// Pricing

unsigned GRAEvictor::answerSplitIndexBefore(unsigned X) const {
  unsigned R = findSplitIndexBefore(X);
  if (X >= SplitBefore.size())
    SplitBefore.resize(std::max<size_t>(X + 1, RA.IndexCount + 2), ~0u);
  SplitBefore[X] = R;
  return R;
}

unsigned GRAEvictor::findSplitIndexBefore(unsigned X) const {
  unsigned S = roundEven(X);
  // The block of S in the linear order: the blocks are numbered one after
  // another, so the last one starting at or before S.
  if (BlockStarts.size() != RA.Order.size()) {
    BlockStarts.clear();
    BlockEnds.clear();
    SplitBefore.clear();
    for (MachineBasicBlock *MBB : RA.Order) {
      const GRABlockInfo &I = RA.BlockInfo[MBB];
      BlockStarts.push_back(I.StartIndex);
      BlockEnds.push_back(I.EndIndex);
    }
  }
  auto At = std::upper_bound(BlockStarts.begin(), BlockStarts.end(), S);
  const MachineBasicBlock *B = nullptr, *Prev = nullptr;
  unsigned K = 0;
  if (At != BlockStarts.begin()) {
    K = At - BlockStarts.begin() - 1;
    const MachineBasicBlock *C = RA.Order[K];
    if (S < BlockEnds[K]) {
      B = C;
      Prev = K ? RA.Order[K - 1] : nullptr;
    }
  }
  VGPU_ASSERT(B, "a split index outside the numbering");
  unsigned BStart = BlockStarts[K];
  // Moves go between the instructions at S - 2 and S when both are in B
  // (a PHI at the entry slot counts).
  if (S >= BStart + 4 || (S == BStart + 2 && RA.getInstrAt(BStart)))
    return S - 1;
  // Else before the terminators of the block laid out before.
  if (!Prev)
    return 0;
  auto *P = const_cast<MachineBasicBlock *>(Prev);
  MachineBasicBlock::iterator T = P->getFirstTerminator();
  if (T == P->end())
    return 0;
  if (T == P->getFirstNonPHI())
    return RA.getInstrAt(BlockStarts[K - 1]) ? BlockStarts[K - 1] + 1 : 0;
  MachineBasicBlock::iterator L = std::prev(T);
  while (L->isBundledWithPred())
    --L;
  auto It = RA.InstrIndex.find(&*L);
  if (It == RA.InstrIndex.end())
    return 0;
  VGPU_ASSERT(!(It->second & 1), "an odd instruction index");
  return It->second + 1;
}

inline uint32_t GRAEvictor::getEvictionCost(GRAInterval &V, MemberClass MC,
                                     unsigned X, const GRAUse *FirstFromX) {
  const GRAUse *Next = FirstFromX;
  const GRAInterval *Last = &V;
  for (const GRAInterval *P = V.NextPiece; P && !Next; P = P->NextPiece) {
    Next = firstUseFrom(*P, X);
    Last = P;
  }
  if (Next && Next->index() == roundEven(X))
    return CannotEvict;
  if (isRecomputable(V.Reg))
    return 1;
  unsigned U = Next ? Next->index() : (Last->hasSegments() ? Last->end() : V.end());
  uint32_t Cost = RA.IndexCount > U ? RA.IndexCount - U : 1;
  const TargetRegisterClass *MRC = MC.RC;
  VGPU_ASSERT(MC.InFiles, "a member outside the files");
  if (RA.PreallocGraphics && RA.PreallocState == 2 &&
      (MRC == &VGPU::HalfRCRegClass || MRC == &VGPU::ByteRCRegClass) &&
      !(V.Flags & GRAInterval::IndexedMove) && V.PhysReg >= VGPU::R0_a &&
      V.PhysReg <= VGPU::R23_d && RA.Budget > 96 &&
      RA.HighWaterMark[0] + 8 < RA.Budget)
    Cost = 1;
  return Cost;
}

inline uint32_t GRAEvictor::priceVictim(GRAInterval &V, GRAInterval &M,
                                 MemberClass MC, GRAInterval &I,
                                 unsigned NStart, unsigned MStart,
                                 unsigned *MemberSplit) {
  // A register others are tied to lends them its pieces: its slot piece
  // would hold their reads.
  if ((V.Flags & GRAInterval::Fixed) || isAliasTarget(V.Reg))
    return CannotEvict;
  unsigned Kind = hintKind(V.Reg);
  // A victim met again does not read its head and its first use again.
  bool IO = false;
  if (!(V.Flags & GRAInterval::HeadNotIO)) {
    GRAInterval *Head = V.head();
    IO = Head->Uses && (Head->Uses->Word & (GRAUse::I | GRAUse::O));
    if (!IO)
      V.Flags |= GRAInterval::HeadNotIO;
  }
  if (Kind == 4 || Kind == 5 || IO) {
    VGPU_ASSERT(!V.ChainHead && !V.NextPiece,
                "a split input, output or run among the victims");
    return CannotEvict;
  }
  unsigned VStart = roundEven(V.start());
  const GRAUse *BeforeNew;
  const GRAUse *AtNew = V.firstUseFrom(I.start(), BeforeNew);
  if (VStart == NStart || (AtNew && AtNew->index() == NStart) ||
      VStart == MStart)
    return CannotEvict;
  if (VStart < MStart) {
    unsigned B;
    if (MemberSplit && *MemberSplit != ~0u) {
      B = *MemberSplit;
    } else {
      B = getSplitIndexBefore(M.start());
      if (MemberSplit)
        *MemberSplit = B;
    }
    // Uses are sorted: from MStart on when that lies at or after the new
    // interval's start, the walk goes on from the first use found there.
    const GRAUse *Resume = MStart >= I.start() ? firstUseAtOrAfter(AtNew, MStart)
                                               : firstUseFrom(V, MStart);
    unsigned ResumeAt =
        Resume ? getSplitIndexBefore(Resume->index()) : V.end();
    // The slot piece [B, ResumeAt) must hold no use: a split before a
    // block's start lies in the block before, whose terminators may read
    // the victim.
    if (B <= VStart || ResumeAt <= MStart)
      return CannotEvict;
    // With the new interval's start in [B, MStart], the first use from B
    // on is the one before that start when it lies at or after B, else the
    // first one from that start.
    bool UseInSlot =
        B <= I.start() && I.start() <= MStart
            ? (BeforeNew && BeforeNew->index() >= B) ||
                  (AtNew && AtNew->index() < MStart)
            : hasUseIn(V, B, MStart);
    if (UseInSlot)
      return CannotEvict;
  }
  return getEvictionCost(V, MC, I.start(), AtNew);
}

uint32_t GRAEvictor::getEvictionCost(GRAInterval &V, GRAInterval &M,
                                     unsigned X) {
  return getEvictionCost(V, classOfMember(M), X, firstUseFrom(V, X));
}

uint32_t GRAEvictor::priceVictim(GRAInterval &V, GRAInterval &M,
                                 GRAInterval &I, unsigned NStart,
                                 unsigned MStart, unsigned *MemberSplit) {
  return priceVictim(V, M, classOfMember(M), I, NStart, MStart, MemberSplit);
}

uint32_t GRAEvictor::floorUse(void *Evictor, const GRAInterval &I,
                              unsigned From) {
  if (static_cast<GRAEvictor *>(Evictor)->isRecomputable(I.Reg))
    return GRARegUnion::NoFloorUse;
  // Every floor counts at least 1, as every price does.
  const GRAUse *U = firstUseFrom(I, From);
  auto *E = static_cast<GRAEvictor *>(Evictor);
  return U && U->index() < E->RA.IndexCount ? U->index()
                                             : GRARegUnion::NoFloorUse;
}

void GRAEvictor::keepAcrossBound(unsigned Reg, const AcrossBound &B) {
  if (Reg >= AcrossBounds.size())
    AcrossBounds.resize(Reg + 1);
  AcrossSlots &Slots = AcrossBounds[Reg];
  AcrossBound *To = &Slots[0];
  for (AcrossBound &S : Slots) {
    // A bound of a range meeting B's is stale or of the same interval.
    if (S.Cost && S.Lo < B.Stop && B.Lo < S.Stop) {
      To = &S;
      break;
    }
    if (!S.Cost || S.At < To->At)
      To = &S;
  }
  *To = B;
}

unsigned GRAEvictor::searchEnd(ArrayRef<MCPhysReg> Order, unsigned Start,
                               unsigned Count, unsigned Limit) {
  SearchEnd &E = LastEnd;
  if (E.Order == Order.data() && E.Size == Order.size() && E.Start == Start &&
      E.Count == Count && E.Limit == Limit)
    return E.End;
  unsigned End = Start, L = Order.size();
  while (End + Count <= L && Order[End] + Count - 1 <= Limit)
    ++End;
  E = {Order.data(), L, Start, Count, Limit, End};
  return End;
}

ArrayRef<unsigned> GRAEvictor::answerSharers(unsigned Reg) {
  bool Single = RA.RegState->getSinglePoolMode();
  if (Reg >= SharersKnown[Single].size()) {
    SharersKnown[Single].resize(Reg + 1, 0);
    Sharers[Single].resize(Reg + 1);
  }
  SmallVector<unsigned, 4> &L = Sharers[Single][Reg];
  L.clear();
  ArrayRef<unsigned> Shared = RA.RegState->overlapList(Reg);
  for (unsigned K = 0; K != Shared.size(); ++K)
    if (Shared[K] != Reg && !is_contained(Shared.take_front(K), Shared[K]))
      L.push_back(Shared[K]);
  SharersKnown[Single][Reg] = 1;
  return L;
}

const GRAEvictor::BoundTable &
GRAEvictor::boundTable(ArrayRef<MCPhysReg> Order) {
  bool Single = RA.RegState->getSinglePoolMode();
  const GRARegState *State = RA.RegState.get();
  for (const BoundTable &T : BoundTables)
    if (T.Order == Order.data() && T.Size == Order.size() &&
        T.Single == Single && T.State == State)
      return T;
  BoundTable &T = BoundTables.emplace_back();
  T.Order = Order.data();
  T.Size = Order.size();
  T.Single = Single;
  T.State = State;
  T.Offsets.reserve(Order.size() + 1);
  for (unsigned C : Order) {
    T.Offsets.push_back(T.Regs.size());
    ArrayRef<unsigned> Shared = sharers(C);
    for (unsigned K = 0; K != Shared.size() + 1; ++K) {
      unsigned R = K ? Shared[K - 1] : C, F, P;
      T.Regs.push_back({R, GRARegState::locate(R, F, P)
                               ? &RA.RegState->getUnion(F, P)
                               : nullptr});
    }
  }
  T.Offsets.push_back(T.Regs.size());
  return T;
}

LLVM_ATTRIBUTE_NOINLINE unsigned
GRAEvictor::skipBoundedRuns(const BoundTable &T, unsigned Pos, unsigned Stop,
                            uint64_t Limit, unsigned X, unsigned Lo,
                            unsigned Hi, bool Floors, bool &Reached) {
  if (Limit > uint64_t(std::numeric_limits<int64_t>::max()) || Pos >= Stop)
    return Pos;
  const int64_t Lim = int64_t(Limit);
  const GRARegState::LossView Losses = RA.RegState->lossView();
  const AcrossSlots *Slots = AcrossBounds.data();
  const size_t NumSlots = AcrossBounds.size();
  const BoundReg *Regs = T.Regs.data();
  const unsigned *Offsets = T.Offsets.data();
  uint64_t Priced = 0;
  bool Left = false;
  // Each position's registers follow those of the one before.
  const BoundReg *B = Regs + Offsets[Pos];
  for (; Pos < Stop; ++Pos) {
    const BoundReg *E = Regs + Offsets[Pos + 1];
    // acrossBound of each register, read in place.
    int64_t Across = 0;
    for (const BoundReg *R = B; R != E; ++R) {
      unsigned Reg = R->Reg;
      if (Reg >= NumSlots)
        continue;
      for (const AcrossBound &S : Slots[Reg])
        if (S.Lo < X && X < S.Hi && S.Cost &&
            !Losses.lostSince(Reg, S.At, S.Lo, S.Stop)) {
          Across += S.Cost;
          break;
        }
    }
    if (Across < Lim) {
      if (!Floors)
        break;
      const int64_t Need = Lim - Across;
      int64_t Rest = 0;
      for (const BoundReg *R = B; R != E && Rest < Need; ++R)
        if (R->U)
          Rest += R->U->floorSum(Lo, Hi, RA.IndexCount);
      if (Rest < Need)
        break;
      ++Priced;
    }
    Left = true;
    B = E;
  }
  if (Left)
    Reached = true;
  RunsPriced += Priced;
  return Pos;
}

// The floors are kept from the first search after a window of this many
// runs priced with this many victims a run on average.
// A window of a thousand runs tells dense pricing as well as a longer one,
// and a function priced densely from its start has the floors early.
static constexpr uint64_t FloorWindow = 1 << 10, FloorVictimsPerRun = 2;

unsigned GRAEvictor::findCheapestRun(SmallVectorImpl<unsigned> &Victims,
                                     GRAVectorGroup &G, GRAInterval &I) {
  const TargetRegisterClass *RC = classOf(I);
  ArrayRef<MCPhysReg> Order = RC->getRawAllocationOrder(*RA.MF);
  unsigned L = Order.size();
  SmallVector<GRAInterval *, 8> Members;
  unsigned First = 0;
  if (G.AllocateTogether) {
    Members.append(G.Members.begin(), G.Members.end());
  } else {
    Members.push_back(&I);
    First = G.SelfIndex;
  }
  unsigned Count = Members.size();
  Victims.clear();
  if (Count > L)
    return 0;
  unsigned NStart = roundEven(I.start());
  uint64_t BestCost = std::numeric_limits<uint64_t>::max();
  unsigned Best = 0;
  SmallVector<uint64_t, 8> BestCosts;
  // Each member's split place, found at its first victim that needs it.
  SmallVector<unsigned, 8> MemberSplits(Count, ~0u);
  SmallVector<MemberClass, 8> MemberClasses;
  for (GRAInterval *M : Members)
    MemberClasses.push_back(classOfMember(*M));
  // The floors start at the first search after a window of dense pricing.
  if (RunsPriced >= FloorWindow) {
    if (!RA.RegState->hasFloors() &&
        VictimsPriced >= FloorVictimsPerRun * RunsPriced) {
      // Every placed interval's floor asks whether it is recomputable.
      answerAllRecomputable();
      RA.RegState->setFloorSource(&GRAEvictor::floorUse, this);
    }
    RunsPriced = VictimsPriced = 0;
  }
  // The unions' floors bound a run's price from below: every interval of a
  // member's register starting within the member's ranges, at or after the
  // new interval's start, is a victim whose next use from that start comes
  // at or before its first use from its own start (uses are only added
  // while it is placed). A run whose bound reaches the limit is left
  // unpriced: its full price would reach it too. Not where a half member
  // may be priced 1 by the single-pool rule.
  bool UseFloors = RA.RegState->hasFloors();
  for (const MemberClass &MC : MemberClasses)
    if (RA.PreallocGraphics && (MC.RC == &VGPU::HalfRCRegClass ||
                                MC.RC == &VGPU::ByteRCRegClass))
      UseFloors = false;
  // Each union holds its own intervals: the sums of a member's register and
  // of those sharing its storage add up. Summed until Limit is reached.
  // A lone member of one segment asks each union of one range, the same
  // at every position.
  const bool LoneSegment = Count == 1 && Members[0]->Segments.size() == 1;
  unsigned LoneLo = 0, LoneHi = 0;
  if (LoneSegment) {
    LoneLo = std::max(Members[0]->Segments.front().Start, I.start());
    LoneHi = Members[0]->Segments.front().End;
  }
  auto floorOf = [&](unsigned C, int64_t Limit) {
    int64_t Floor = 0;
    if (LoneSegment) {
      ArrayRef<unsigned> Shared = sharers(C);
      for (unsigned K = 0; K != Shared.size() + 1; ++K) {
        unsigned R = K ? Shared[K - 1] : C, F, P;
        if (!GRARegState::locate(R, F, P))
          continue;
        if (LoneLo < LoneHi)
          Floor += RA.RegState->getUnion(F, P).floorSum(LoneLo, LoneHi,
                                                        RA.IndexCount);
        if (Floor >= Limit)
          return Floor;
      }
      return Floor;
    }
    for (unsigned J = 0; J != Count; ++J) {
      ArrayRef<unsigned> Shared = RA.RegState->overlapList(C + J);
      for (unsigned K = 0; K != Shared.size() + 1; ++K) {
        unsigned R = K ? Shared[K - 1] : C + J, F, P;
        // A union counts once: the visit meets its intervals once.
        if (K && (R == C + J || is_contained(Shared.take_front(K - 1), R)))
          continue;
        if (!GRARegState::locate(R, F, P))
          continue;
        const GRARegUnion &U = RA.RegState->getUnion(F, P);
        for (const GRASegment &S : Members[J]->Segments) {
          unsigned Lo = std::max(S.Start, I.start());
          if (Lo < S.End)
            Floor += U.floorSum(Lo, S.End, RA.IndexCount);
        }
        if (Floor >= Limit)
          return Floor;
      }
    }
    return Floor;
  };
  // A lone new interval: each union of a run holds at most one interval
  // live across its start, which the floors do not count; the bound kept
  // from an earlier search stands for its price, until the union loses it.
  const unsigned X = I.start();
  bool UseAcross = Count == 1 && Members[0] == &I &&
                   I.Segments.front().Start < I.Segments.front().End &&
                   !(RA.PreallocGraphics &&
                     (MemberClasses[0].RC == &VGPU::HalfRCRegClass ||
                      MemberClasses[0].RC == &VGPU::ByteRCRegClass));
  auto acrossOf = [&](unsigned C) {
    int64_t Sum = acrossBound(C, X);
    // A union counts once, as in the floors.
    for (unsigned R : sharers(C))
      Sum += acrossBound(R, X);
    return Sum;
  };
  auto noteAcross = [&](unsigned R, GRAInterval &V, unsigned Lo, unsigned Stop,
                        uint32_t Cost) {
    const GRAUse *Before;
    const GRAUse *Next = V.firstUseFrom(X, Before);
    unsigned Hi = Next ? std::min(Stop, Next->index() + 1) : Stop;
    keepAcrossBound(R, {RA.RegState->getRemovalClock(), Lo, Hi, Stop, Cost});
  };
  // A victim counted in a member's floor: it starts within one of the
  // member's ranges, at or after the new interval's start.
  auto inFloor = [&](const GRAInterval &V, const GRAInterval &M) {
    auto First = llvm::find_if(
        V.Segments, [](const GRASegment &S) { return S.Start < S.End; });
    if (First == V.Segments.end() || First->Start < I.start())
      return false;
    unsigned X = First->Start;
    auto In = std::upper_bound(
        M.Segments.begin(), M.Segments.end(), X,
        [](unsigned X, const GRASegment &S) { return X < S.Start; });
    return In != M.Segments.begin() && X < std::prev(In)->End;
  };
  // Whether a run of the last search reached its limit (else every run
  // it left cannot be taken, whatever the limit).
  bool Reached = false;
  // Price below from the floors on, with the bounds of the victims live
  // across the start summed in Across.
  auto PriceFromFloors = [&](unsigned C, uint64_t Limit, bool Bounded,
                             int64_t Across, uint64_t &Total,
                             SmallVectorImpl<uint64_t> &Costs) {
    bool Feasible = true;
    ++RunsPriced;
    // The floors of the victims not met yet: with the price so far, a
    // bound of the whole price.
    bool WithRest = UseFloors && Bounded;
    int64_t Rest = 0;
    if (WithRest) {
      Rest = floorOf(C, int64_t(Limit) - Across);
      if (Across + Rest >= int64_t(Limit))
        return !(Reached = true);
    }
    for (unsigned J = 0; J != Count && Feasible; ++J) {
      GRAInterval *M = Members[J];
      // The register and those sharing its storage, in that order; the
      // pricing below works out no other list.
      ArrayRef<unsigned> Shared = RA.RegState->overlapList(C + J);
      auto RegAt = [&](unsigned K) { return K ? Shared[K - 1] : C + J; };
      unsigned NumRegs = Shared.size() + 1;
      for (unsigned K = 0; K != NumRegs; ++K) {
        unsigned R = RegAt(K), F, P;
        if (GRARegState::locate(R, F, P) &&
            (RA.RegState->isBlocked(F, P) || (R == C + J && !RC->contains(R)))) {
          Feasible = false;
          break;
        }
      }
      unsigned MStart = roundEven(M->start());
      uint64_t Cost = 0;
      // The victims are priced as the unions meet them, each once; a
      // position whose price reaches the best one so far is left there.
      uint32_t Mark = RA.Arena.newVisitMark();
      for (unsigned K = 0; K != NumRegs && Feasible; ++K) {
        unsigned F, P;
        if (!GRARegState::locate(RegAt(K), F, P))
          continue;
        unsigned UR = RegAt(K);
        Feasible = RA.RegState->getUnion(F, P).visitOverlaps(
            *M, Mark, [&](GRAInterval *V, bool, unsigned Lo, unsigned Stop) {
              ++VictimsPriced;
              uint32_t VC = priceVictim(*V, *M, MemberClasses[J], I, NStart,
                                        MStart, &MemberSplits[J]);
              if (VC == CannotEvict)
                return false;
              if (UseAcross && Lo < X && X < Stop)
                noteAcross(UR, *V, Lo, Stop, VC);
              if (WithRest) {
                if (inFloor(*V, *M))
                  Rest -= V->FloorUse == GRARegUnion::NoFloorUse
                              ? 1
                              : int64_t(RA.IndexCount) - int64_t(V->FloorUse);
                if (int64_t(Total + Cost + VC) + Rest >= int64_t(Limit))
                  return !(Reached = true);
              } else if (Total + Cost + VC >= Limit) {
                return !(Reached = true);
              }
              Cost += VC;
              return true;
            });
      }
      Costs.push_back(Cost);
      Total += Cost;
    }
    return Feasible;
  };
  // The price of the run at Pos, per member in Costs; false when a victim
  // cannot go or the price reaches Limit. Most runs stop at the bounds of
  // the victims live across the start: that part is kept small.
  auto Price = [&](unsigned Pos, uint64_t Limit, uint64_t &Total,
                   SmallVectorImpl<uint64_t> &Costs) {
    unsigned C = Order[Pos];
    Total = 0;
    Costs.clear();
    bool Bounded = Limit <= uint64_t(std::numeric_limits<int64_t>::max());
    // The bounds of the victims live across the start, then with the
    // floors of those after it.
    int64_t Across = 0;
    if (UseAcross && Bounded) {
      Across = acrossOf(C);
      if (Across >= int64_t(Limit))
        return !(Reached = true);
    }
    return PriceFromFloors(C, Limit, Bounded, Across, Total, Costs);
  };
  // A lone member of one segment: the runs Price would stop at the bounds
  // alone (those of the victims live across the start, then the floors, of
  // the register's union and of those sharing its storage) are passed by
  // skipBoundedRuns. Most positions stop there; the others are priced in
  // full.
  const bool QuickBounds = LoneSegment && UseAcross;
  const BoundTable *Bounds = QuickBounds ? &boundTable(Order) : nullptr;
  const bool FloorBounds = UseFloors && LoneLo < LoneHi;
  unsigned Start = G.FirstOrderIndex + First;
  uint64_t Total;
  SmallVector<uint64_t, 8> Costs;
  // The runs chosen lately are priced first: the cheapest of them bounds
  // the search below, which then leaves a dearer position as soon as its
  // price reaches the bound. The search still takes every position in
  // order and the first of the cheapest still wins; it is found again
  // below, a candidate only lowering the bound to one above its price.
  // The positions searched: up to the first run beyond the limit.
  unsigned End = !G.RegisterLimit ? std::max(Start, L - Count + 1)
                                  : searchEnd(Order, Start, Count,
                                              G.RegisterLimit);
  unsigned BestPos = 0;
  // One search under a limit: the first of the cheapest runs priced below
  // it, or none when every run reaches it or cannot be taken.
  auto Search = [&](uint64_t Limit) {
    BestCost = Limit;
    Reached = false;
    // A candidate's answer stands for the search: a price below the limit
    // is whole, and a limit reached is one at or above every later bound.
    unsigned NumKnown = 0;
    unsigned KnownPos[4];
    bool KnownFits[4];
    uint64_t KnownTotal[4];
    SmallVector<uint64_t, 8> KnownCosts[4];
    for (unsigned Cand : RecentRuns) {
      if (Cand < Start || Cand >= End)
        continue;
      bool Fits = Price(Cand, BestCost, Total, Costs);
      if (Fits)
        BestCost = Total + 1;
      KnownPos[NumKnown] = Cand;
      KnownFits[NumKnown] = Fits;
      KnownTotal[NumKnown] = Total;
      KnownCosts[NumKnown++] = Costs;
    }
    // The candidates by position: the walk below meets them in that order.
    unsigned ByPos[4], NextKnown = 0;
    for (unsigned K = 0; K != NumKnown; ++K) {
      unsigned J = K;
      for (; J && KnownPos[ByPos[J - 1]] > KnownPos[K]; --J)
        ByPos[J] = ByPos[J - 1];
      ByPos[J] = K;
    }
    // The position of the next candidate (~0u none).
    unsigned NextAt = NumKnown ? KnownPos[ByPos[0]] : ~0u;
    for (unsigned Pos = Start; Pos < End; ++Pos) {
      // The positions up to the next candidate left at the bounds.
      if (QuickBounds && Pos != NextAt) {
        Pos = skipBoundedRuns(*Bounds, Pos, std::min(End, NextAt), BestCost,
                              X, LoneLo, LoneHi, FloorBounds, Reached);
        if (Pos == End)
          break;
      }
      unsigned C = Order[Pos];
      unsigned K = NumKnown;
      if (Pos == NextAt) {
        K = ByPos[NextKnown++];
        NextAt = NextKnown != NumKnown ? KnownPos[ByPos[NextKnown]] : ~0u;
      }
      bool Fits;
      if (K == NumKnown) {
        Fits = Price(Pos, BestCost, Total, Costs);
      } else {
        Fits = KnownFits[K];
        Total = KnownTotal[K];
        Costs = KnownCosts[K];
      }
      if (Fits && Total < BestCost) {
        BestCost = Total;
        Best = C;
        BestCosts = Costs;
        BestPos = Pos;
      }
    }
    return Best != 0;
  };
  // A run of one victim a member costs less than the index count a member:
  // the search is made under that limit first, then under limits eight
  // times as high while some run reached the last one. A search finding a
  // run below its limit has the answer of the search without one (every
  // run it left reaches the limit, so none of them is cheaper), one where
  // no run reached it has that answer too (none); a dear candidate is not
  // priced in full when a cheaper run exists.
  constexpr uint64_t NoLimit = std::numeric_limits<uint64_t>::max();
  uint64_t Limit = uint64_t(std::max(RA.IndexCount, 1u)) * Count;
  while (!Search(Limit) && Reached && Limit != NoLimit)
    Limit = Limit > NoLimit / 8 ? NoLimit : Limit * 8;
  if (!Best)
    return 0;
  // The latest run first, each position once.
  auto *Seen = std::find(std::begin(RecentRuns), std::end(RecentRuns), BestPos);
  if (Seen == std::end(RecentRuns))
    --Seen;
  std::rotate(std::begin(RecentRuns), Seen, std::next(Seen));
  RecentRuns[0] = BestPos;
  for (unsigned J = 0; J != Count; ++J)
    Victims.push_back(BestCosts[J] ? Best + J : 0);
  return Best;
}

// ---------------------------------------------------------------------------
// Eviction

void GRAEvictor::evictConflicts(ArrayRef<unsigned> Victims,
                                ArrayRef<GRAInterval *> Members) {
  for (unsigned J = 0; J != Members.size() && J < Victims.size(); ++J) {
    if (!Victims[J])
      continue;
    GRAInterval *M = Members[J];
    SmallVector<unsigned, 8> Regs = {Victims[J]};
    RA.RegState->getOverlaps(Victims[J], Regs);
    for (unsigned R : Regs) {
      unsigned F, P;
      if (!GRARegState::locate(R, F, P))
        continue;
      GRARegUnion &U = RA.RegState->getUnion(F, P);
      SmallVector<GRAInterval *, 8> Found;
      U.visitOverlaps(*M, RA.Arena.newVisitMark(),
                      [&](GRAInterval *V, bool, unsigned, unsigned) {
                        if (isEvicted(*V, *M))
                          Found.push_back(V);
                        return true;
                      });
      // The victims leave the union together, then are split and queued
      // in the order met.
      U.removeAll(Found);
      for (GRAInterval *V : Found)
        evictRemoved(U, *V, *M);
    }
  }
}

int GRAEvictor::createSlot(const TargetRegisterClass *RC) {
  ++NumSpillSlots;
  if (RA.LMSpilling)
    return getLMSpillInfo(*RA.MF, true)->createSpillSlot(RC);
  return RA.MF->getFrameInfo().CreateSpillStackObject(
      RA.TRI->getSpillSize(*RC), RA.TRI->getSpillAlign(*RC));
}

void GRAEvictor::evictInterval(GRARegUnion &U, GRAInterval &V, GRAInterval &N) {
  if (!isEvicted(V, N))
    return;
  U.remove(V);
  evictRemoved(U, V, N);
}

void GRAEvictor::evictRemoved(GRARegUnion &U, GRAInterval &V, GRAInterval &N) {
  ++NumEvicted;
  unsigned P = getSplitIndexBefore(N.start());
  GRAInterval *W = V.splitAt(P);
  VGPU_ASSERT(W, "a split the allocator cannot make");
  unsigned T = roundEven(N.start());
  if (W == &V) {
    VGPU_ASSERT(roundEven(V.start()) > T, "a victim starting with its evictor");
    V.StackSlot = -1;
    V.PhysReg = 0;
    V.Flags &= ~GRAInterval::GroupAssigned;
    RA.enqueueInterval(V);
    return;
  }
  VGPU_ASSERT(P < T && roundEven(V.start()) < P, "a victim split out of place");
  VGPU_ASSERT(!hasUseIn(*W, P, P + 3), "a victim read at its split");
  const TargetRegisterClass *RC = classOf(V);
  GRAInterval *Head = V.head();
  if (Head->SpillSlot < 0) {
    Head->SpillSlot = createSlot(RC);
    if (isRecomputable(Head->Reg))
      recordSlotRemat(Head->SpillSlot, RA.RematMap.find(Head->Reg.id())->second);
  }
  VGPU_ASSERT(W->StackSlot < 0, "a piece placed twice");
  W->StackSlot = Head->SpillSlot;
  W->PhysReg = 0;
  W->setSpillStatus(3);
  bool Returned = false;
  if (const GRAUse *Next = firstUseFrom(*W, N.start() + 2)) {
    VGPU_ASSERT(!(Next->index() & 1), "an odd use index");
    unsigned Q = getSplitIndexBefore(Next->index());
    VGPU_ASSERT(Q > T, "a victim's next use before its evictor");
    GRAInterval *X = W->splitAt(Q);
    VGPU_ASSERT(X, "a split the allocator cannot make");
    if (X == W) {
      Returned = true;
      W->StackSlot = -1;
    } else {
      VGPU_ASSERT(X->start() > W->start(), "a split out of place");
    }
    X->setSpillStatus(0);
    X->PhysReg = 0;
    X->StackSlot = -1;
    RA.enqueueInterval(*X);
  }
  if (RA.PreallocGraphics && RC == &VGPU::FullRCRegClass &&
      classOf(N) == &VGPU::HalfRCRegClass && !Returned) {
    W->PhysReg = 0;
    W->StackSlot = -1;
    W->setSpillStatus(1);
    RA.enqueueInterval(*W);
  }
  U.insert(V);
}

void GRAEvictor::recordSlotRemat(int Slot, const GRARematInfo &R) {
  bool New = SlotRemat.emplace(Slot, R).second;
  VGPU_ASSERT(New, "a slot with two rematerialization records");
}

const GRARematInfo *GRAEvictor::findSlotRemat(int Slot) const {
  auto It = SlotRemat.find(Slot);
  return It == SlotRemat.end() || !It->second.Def ? nullptr : &It->second;
}

bool GRAEvictor::spillPHIHead(GRAInterval &I, unsigned S) {
  VGPU_ASSERT(!(S & 1), "an odd PHI start");
  const GRAUse *U = firstUseFrom(I, S + 1);
  if (!U || I.ChainHead || isAliasTarget(I.Reg))
    return false;
  VGPU_ASSERT(!(U->index() & 1), "an odd use index");
  // A use at a block's first instruction reloads before the terminators of
  // the block before it.
  unsigned X = getSplitIndexBefore(U->index());
  if (X <= S)
    return false;
  GRAInterval *Later = I.splitAt(X);
  VGPU_ASSERT(Later && Later != &I, "a split the allocator cannot make");
  if (hasUseIn(I, S + 1, X))
    return false;
  RA.enqueueInterval(*Later);
  VGPU_ASSERT(!I.PhysReg, "a spilled PHI head with a register");
  int Slot = createSlot(classOf(I));
  I.head()->SpillSlot = Slot;
  I.StackSlot = Slot;
  I.setSpillStatus(3);
  ++NumPHIHeads;
  return true;
}

void GRAEvictor::dumpSpillWeights(const TargetRegisterClass *RC) const {
  int F = GRARegState::getFile(RC);
  VGPU_ASSERT(F >= 0, "a weight table outside the files");
  raw_ostream &OS = dbgs();
  OS << "\n";
  const std::vector<uint32_t> &W = RA.SpillWeights[F];
  for (unsigned K = 0, E = GRARegState::getFileSize(F); K != E; ++K) {
    std::string Name =
        VGPURegisterInfo::getRegAsmName(GRARegState::getReg(F, K));
    OS << format("%5s = ", Name.c_str())
       << format("%16u", K < W.size() ? W[K] : 0u) << " ";
    if (K % 4 == 3)
      OS << "\n";
  }
  OS << "\n";
}

GRAEvictionResult GRAEvictor::assignWithEviction(GRAVectorGroup &G,
                                                 GRAInterval &I) {
  if (G.count() >= 2 && !G.AllocateTogether) {
    // Only the piece up to the next vector use is placed now; the rest is
    // queued (nothing else would place it).
    for (const GRAUse *U = firstUseFrom(I, I.start() + 2); U; U = U->Next) {
      if (!(U->Word & GRAUse::V))
        continue;
      VGPU_ASSERT(!(U->index() & 1), "an odd use index");
      GRAInterval *Later = I.splitAt(U->index() - 1);
      VGPU_ASSERT(Later, "a split the allocator cannot make");
      if (Later != &I)
        RA.enqueueInterval(*Later);
      break;
    }
  }
  SmallVector<GRAInterval *, 8> Members;
  if (G.AllocateTogether)
    Members.append(G.Members.begin(), G.Members.end());
  else
    Members.push_back(&I);
  unsigned Count = Members.size();
  SmallVector<unsigned, 8> Victims;
  const TargetRegisterClass *RC = classOf(I);
  if (unsigned R = findCheapestRun(Victims, G, I)) {
    evictConflicts(Victims, Members);
    for (unsigned J = 0; J != Count; ++J) {
      GRAInterval *M = Members[J];
      VGPU_ASSERT(M->StackSlot < 0, "a placed member with a slot");
      M->PhysReg = R + J;
      M->Flags |= GRAInterval::GroupAssigned;
      RA.RegState->assign(*M);
    }
    unsigned F = 0, P = 0;
    GRARegState::locate(R + Count - 1, F, P);
    RA.HighWaterMark[F] = std::max(RA.HighWaterMark[F], P + 1);
    return {I.PhysReg, false};
  }
  if (RA.PreallocState != 2) {
    GRAEvictionResult S = shrinkOtherFile(I, G, Count);
    if (S.Reg || S.Requeue)
      return S;
  }
  if (I.Reg.isVirtual()) {
    const MachineInstr *Def = RA.MRI->getVRegDef(I.Reg);
    if (Def && Def->isPHI() && spillPHIHead(I, I.start()))
      return {1, false};
  }
  dbgs() << "Dump for spill weights\n";
  dumpSpillWeights(RC == &VGPU::ByteRCRegClass ? &VGPU::HalfRCRegClass : RC);
  RA.TM->setStatusCode(1);
  VGPU_UNREACHABLE("no register for an interval, not even by eviction");
}

// ---------------------------------------------------------------------------
// Shrinking

GRAEvictionResult GRAEvictor::shrinkOtherFile(GRAInterval &I, GRAVectorGroup &G,
                                              unsigned N) {
  const TargetRegisterClass *RC = classOf(I);
  if (N != 1 || !isFullOrHalf(RC))
    return {};
  unsigned Own = GRARegState::getFile(RC), Other = Own == 0 ? 1 : 0;
  unsigned Marks[GRARegState::NumFiles];
  std::copy(std::begin(RA.HighWaterMark), std::end(RA.HighWaterMark), Marks);
  ++Marks[Own];
  unsigned Steps = 0;
  while (!fitsMarks(Marks, Own)) {
    if (!Marks[Other])
      return {};
    --Marks[Other];
    ++Steps;
  }
  // The free-run search stops at the budget without counting the other
  // file's registers it could give up; with none to give, nothing helps.
  if (!Steps)
    return {};
  const TargetRegisterClass *ORC = GRARegState::getFileClass(Other);
  unsigned OwnSize = LMSpillRecord::getFileSlotSize(Own),
           OtherSize = LMSpillRecord::getFileSlotSize(Other);
  unsigned ToRelease = Steps;
  if (OtherSize <= OwnSize) {
    VGPU_ASSERT(OwnSize % OtherSize == 0, "register sizes that do not divide");
    ToRelease = Steps * (OwnSize / OtherSize);
  }
  for (unsigned Released = 0; Released < ToRelease;) {
    std::pair<unsigned, unsigned> S = shrinkFile(ORC);
    if (!S.second)
      break;
    Released += S.second;
    ++NumShrinkSteps;
  }
  if (!PushedOut.empty()) {
    std::vector<GRAInterval *> Set(PushedOut.begin(), PushedOut.end());
    PushedOut.clear();
    // The same set pushed out again: the allocator would cycle, so the
    // function does not fit its registers.
    if (!EvictionHistory.insert(std::move(Set)).second) {
      RA.TM->setStatusCode(1);
      VGPU_UNREACHABLE("the same intervals pushed out twice");
    }
  }
  if (G.count() >= 2)
    return {0, true};
  if (RA.assignFreeRun(G, I))
    return {I.PhysReg, false};
  return {};
}

std::pair<unsigned, unsigned> GRAEvictor::shrinkFile(const TargetRegisterClass *RC) {
  unsigned F = GRARegState::getFile(RC), Count = 0;
  for (;;) {
    auto [Reg, Below] = releaseTopRegister(RC);
    // A blocked top register (or an empty file) ends the shrinking.
    if (!Reg)
      return {0, Count};
    ++Count;
    --RA.HighWaterMark[F];
    if (!Below)
      return {Reg, Count};
  }
}

std::pair<unsigned, unsigned>
GRAEvictor::releaseTopRegister(const TargetRegisterClass *RC) {
  unsigned F = GRARegState::getFile(RC);
  unsigned N = RA.HighWaterMark[F];
  if (!N)
    return {0, 0};
  ArrayRef<MCPhysReg> Order =
      GRARegState::getFileClass(F)->getRawAllocationOrder(*RA.MF);
  VGPU_ASSERT(N <= Order.size(), "a mark beyond its file");
  unsigned Top = Order[N - 1], TF = 0, TP = 0;
  GRARegState::locate(Top, TF, TP);
  if (RA.RegState->isBlocked(TF, TP))
    return {0, 0};
  std::set<GRAInterval *> Taken;
  takeRegisterIntervals(Top, Taken);
  // A fixed register's interval stays where it is: the register is as
  // good as blocked.
  for (GRAInterval *I : Taken)
    if ((I->Flags & GRAInterval::Fixed) || !I->Reg.isVirtual())
      return {0, 0};
  unsigned Lowest = Top;
  for (GRAInterval *I : Taken) {
    VGPURegHint H = RA.getHint(I->Reg);
    if (H.Kind == 1 || (H.Kind >= 3 && H.Kind <= 5)) {
      unsigned P = H.Word >> 8 & 0xFF;
      VGPU_ASSERT(Top >= P, "a run position above its register");
      Lowest = std::min(Lowest, Top - P);
    }
  }
  for (GRAInterval *I : Taken) {
    VGPU_ASSERT(I->StackSlot < 0, "a released interval with a slot");
    // Out of its union too: the union would name it while it is placed
    // elsewhere.
    RA.RegState->unassign(*I);
    I->PhysReg = 0;
    I->Flags &= ~GRAInterval::GroupAssigned;
    I->Flags |= GRAInterval::Delayed;
    RA.enqueueInterval(*I);
    PushedOut.insert(I);
  }
  return {Top, Top - Lowest};
}

void GRAEvictor::takeRegisterIntervals(unsigned Reg,
                                       std::set<GRAInterval *> &Out) {
  SmallVector<unsigned, 8> Regs = {Reg};
  RA.RegState->getOverlaps(Reg, Regs);
  for (unsigned R : Regs) {
    unsigned F, P;
    if (!GRARegState::locate(R, F, P))
      continue;
    SmallVector<GRAInterval *, 8> In;
    RA.RegState->getUnion(F, P).collect(In);
    Out.insert(In.begin(), In.end());
  }
}
