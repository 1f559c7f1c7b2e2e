//===- VGPUEvictor.cpp - Eviction, spilling, shrinking --------===//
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
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <limits>

using namespace llvm;
using namespace llvm::evict;

namespace {
constexpr uint32_t CannotEvict = std::numeric_limits<uint32_t>::max();

uint32_t roundEven(uint32_t X) { return (X + 1) & ~1u; }

bool isFullOrHalf(const TargetRegisterClass *RC) {
  return RC == &VGPU::FullRCRegClass || RC == &VGPU::HalfRCRegClass;
}
} // namespace

// Intervals ------------------------------------------------------------------

const GRAUse *GRAInterval::firstUseFrom(uint32_t X) const {
  for (const GRAUse &U : Uses)
    if (U.index() >= X)
      return &U;
  return nullptr;
}

bool GRAInterval::overlaps(const GRAInterval &O) const {
  for (const GRASegment &A : Segments)
    for (const GRASegment &B : O.Segments)
      if (A.Start < B.End && A.End > B.Start)
        return true;
  return false;
}

GRAInterval *GRAInterval::splitAt(uint32_t X, GRAIntervalArena &Arena) {
  if (Segments.empty() || X <= start())
    return this;
  auto It = std::find_if(Segments.begin(), Segments.end(),
                         [&](const GRASegment &S) { return S.End >= X; });
  if (It == Segments.end())
    return nullptr;
  GRAInterval &P = Arena.emplace_back();
  P.Reg = Reg;
  P.Priority = Priority;
  P.ChainHead = ChainHead ? ChainHead : this;
  if (X <= It->Start) {
    P.Segments.append(It, Segments.end());
    Segments.erase(It, Segments.end());
  } else {
    P.Segments.push_back({X, It->End});
    P.Segments.append(std::next(It), Segments.end());
    It->End = X;
    Segments.erase(std::next(It), Segments.end());
  }
  P.NextPiece = NextPiece;
  NextPiece = &P;
  auto U = std::find_if(Uses.begin(), Uses.end(),
                        [&](const GRAUse &G) { return G.index() >= X; });
  P.Uses.assign(U, Uses.end());
  Uses.erase(U, Uses.end());
  return &P;
}

// Unions -----------------------------------------------------------------------

void GRARegUnion::insert(GRAInterval *I) {
  for (const GRASegment &S : I->Segments)
    Ranges[S.Start] = {S.End, I};
}

void GRARegUnion::remove(GRAInterval *I) {
  for (const GRASegment &S : I->Segments) {
    auto It = Ranges.find(S.Start);
    VGPU_ASSERT(It != Ranges.end() && It->second.second == I, "");
    Ranges.erase(It);
  }
}

unsigned GRARegUnion::overlaps(const GRAInterval *I,
                               SmallVectorImpl<GRAInterval *> *Collector) const {
  unsigned N = 0;
  for (const GRASegment &S : I->Segments) {
    // The first range that may end after S starts.
    auto It = Ranges.upper_bound(S.Start);
    if (It != Ranges.begin())
      --It;
    for (; It != Ranges.end() && It->first < S.End; ++It) {
      if (!(S.Start < It->second.first && S.End > It->first))
        continue;
      if (!Collector)
        return 1;
      if (!is_contained(*Collector, It->second.second)) {
        Collector->push_back(It->second.second);
        ++N;
      }
    }
  }
  return N;
}

void GRARegUnion::collect(std::set<GRAInterval *> &Out) const {
  for (const auto &R : Ranges)
    Out.insert(R.second.second);
}

// Register state -------------------------------------------------------------

const TargetRegisterClass *GRARegState::getFileClass(unsigned File) {
  static const TargetRegisterClass *const Classes[] = {
      &VGPU::FullRCRegClass, &VGPU::HalfRCRegClass, &VGPU::PredRCRegClass,
      &VGPU::SGPRCRegClass,  &VGPU::UGPRCRegClass,  &VGPU::HUGPRCRegClass};
  VGPU_ASSERT(File < 6, "");
  return Classes[File];
}

unsigned GRARegState::getFile(const TargetRegisterClass *RC) {
  if (RC == &VGPU::ByteRCRegClass)
    return 1;
  for (unsigned F = 0; F != 6; ++F)
    if (getFileClass(F) == RC)
      return F;
  VGPU_UNREACHABLE("");
}

std::pair<unsigned, unsigned> GRARegState::locate(unsigned Reg) {
  VGPU_ASSERT(Register::isPhysicalRegister(Reg) && Reg, "");
  unsigned F = getFile(VGPURegisterInfo::getPhysRegClass(Reg));
  const TargetRegisterClass *RC = getFileClass(F);
  unsigned Pos = Reg - RC->getRegister(0);
  VGPU_ASSERT(Pos < RC->getNumRegs(), "");
  return {F, Pos};
}

GRARegState::GRARegState(const VGPUSubtarget &ST) : ST(ST) {
  for (unsigned F = 0; F != 6; ++F) {
    Unions[F].resize(getFileClass(F)->getNumRegs());
    Blocked[F].resize(getFileClass(F)->getNumRegs());
  }
}

GRARegUnion &GRARegState::getUnion(unsigned Reg) {
  auto [F, Pos] = locate(Reg);
  return Unions[F][Pos];
}

bool GRARegState::isBlocked(unsigned Reg) const {
  auto [F, Pos] = locate(Reg);
  return Blocked[F].test(Pos);
}

void GRARegState::blockRegister(unsigned Reg) {
  auto [F, Pos] = locate(Reg);
  Blocked[F].set(Pos);
  SmallVector<unsigned, 4> Others;
  getOverlapping(Reg, Others);
  for (unsigned R : Others) {
    auto [G, P] = locate(R);
    Blocked[G].set(P);
  }
}

void GRARegState::assign(GRAInterval *I) {
  VGPU_ASSERT(I->PhysReg && Register::isPhysicalRegister(I->PhysReg), "");
  getUnion(I->PhysReg).insert(I);
}

void GRARegState::getOverlapping(unsigned Reg, SmallVectorImpl<unsigned> &Out) const {
  VGPURegisterInfo::getOverlappingRegs(Out, ST, Reg, SinglePoolMode,
                                       VGPURegisterInfo::getPhysRegClass(Reg));
}

void GRARegState::clear() {
  for (unsigned F = 0; F != 6; ++F) {
    for (GRARegUnion &U : Unions[F])
      U.clear();
    Blocked[F].reset();
  }
}

// Eviction ---------------------------------------------------------------------

GRAEvictor::GRAEvictor(MachineFunction &MF, GRARegState &RS)
    : MF(MF), TM(const_cast<VGPUTargetMachine &>(
                  static_cast<const VGPUTargetMachine &>(MF.getTarget()))),
      TRI(*TM.getRegisterInfo()), RS(RS) {
  for (unsigned F = 0; F != 6; ++F)
    Weights[F].assign(GRARegState::getFileClass(F)->getNumRegs(), 0);
  Enqueue = [this](GRAInterval *I) { WorkQueue.push_back(I); };
  AssignFreeRun = [](GRAVectorGroup &, GRAInterval *) { return false; };
}

void GRAEvictor::numberInstructions() {
  IndexToInstr.clear();
  InstrIndex.clear();
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : MBB) {
      InstrIndex[&MI] = uint32_t(IndexToInstr.size() * 2);
      IndexToInstr.push_back(&MI);
    }
  IndexCount = uint32_t(IndexToInstr.size() * 2);
}

const TargetRegisterClass *GRAEvictor::getClassOf(const GRAInterval &I) const {
  if (Register(I.Reg).isVirtual())
    return MF.getRegInfo().getRegClass(I.Reg);
  return VGPURegisterInfo::getPhysRegClass(I.Reg);
}

bool GRAEvictor::fitsBudget(const std::array<uint32_t, 6> &Marks) const {
  VGPUPressureRecord P = BudgetWords;
  P.Full = Marks[0];
  P.Half = Marks[1];
  P.Scalar = Marks[3];
  P.Uniform = Marks[4];
  return VGPURegisterInfo::fitsRegBudget(P, *TM.getSubtargetImpl(), Budget);
}

uint32_t GRAEvictor::getSplitIndexBefore(uint32_t X) {
  uint32_t S = roundEven(X);
  VGPU_ASSERT(S / 2 < IndexToInstr.size(), "");
  MachineInstr *MI = IndexToInstr[S / 2];
  MachineBasicBlock *MBB = MI->getParent();
  if (&*MBB->begin() != MI)
    return S - 1;
  VGPU_ASSERT(S >= 2, "");
  MachineBasicBlock *Prev = IndexToInstr[S / 2 - 1]->getParent();
  VGPU_ASSERT(Prev != MBB, "");
  // Before the terminators of the block laid out before.
  MachineBasicBlock::iterator T = Prev->getFirstTerminator();
  if (T == Prev->begin())
    return InstrIndex.lookup(&*T) - 1;
  uint32_t Last = InstrIndex.lookup(&*std::prev(T));
  VGPU_ASSERT(Last % 2 == 0, "");
  return Last + 1;
}

uint32_t GRAEvictor::getEvictionCost(GRAInterval *V, GRAInterval *Member, uint32_t X) {
  const GRAUse *Next = nullptr;
  for (GRAInterval *P = V; P && !Next; P = P->NextPiece)
    Next = P->firstUseFrom(X);
  if (Next && Next->index() == roundEven(X))
    return CannotEvict;
  const TargetRegisterClass *VRC = getClassOf(*V);
  if (RematEnabled && Register(V->Reg).isVirtual() && isFullOrHalf(VRC)) {
    auto It = RematMap.find(V->Reg);
    if (It != RematMap.end() && It->second.Recomputable)
      return 1;
  }
  uint32_t U = Next ? Next->index() : V->end();
  uint32_t Cost = IndexCount > U ? IndexCount - U : 1;
  const TargetRegisterClass *MRC = getClassOf(*Member);
  if (PreallocGraphics && PreallocState == 2 &&
      (MRC == &VGPU::HalfRCRegClass || MRC == &VGPU::ByteRCRegClass)) {
    if (!(V->Flags & GRAInterval::IndexedVector) && V->PhysReg >= VGPU::R0_a &&
        V->PhysReg <= VGPU::R23_d && Budget > 96 && HighWaterMark[0] + 8 < Budget)
      Cost = 1;
  } else {
    (void)GRARegState::getFile(MRC);
  }
  return Cost;
}

unsigned GRAEvictor::findCheapestRun(SmallVectorImpl<unsigned> &Victims,
                                     GRAVectorGroup &G, GRAInterval *I) {
  const TargetRegisterClass *RC = getClassOf(*I);
  ArrayRef<MCPhysReg> Order = RC->getRawAllocationOrder(MF);
  unsigned L = Order.size();
  unsigned First = G.AllocateTogether ? 0 : G.SelfIndex;
  unsigned Count = G.AllocateTogether ? G.Members.size() : 1;
  SmallVector<GRAInterval *, 4> Members;
  if (G.AllocateTogether)
    Members.append(G.Members.begin(), G.Members.end());
  else
    Members.push_back(I);
  Victims.clear();
  if (Count > L)
    return 0;
  uint32_t NStart = roundEven(I->start());
  uint64_t BestCost = std::numeric_limits<uint64_t>::max();
  unsigned Best = 0;
  SmallVector<uint64_t, 4> BestCosts;
  for (unsigned Pos = G.FirstOrderIndex + First; Pos + Count <= L; ++Pos) {
    unsigned C = Order[Pos];
    if (G.RegisterLimit && C + Count - 1 > G.RegisterLimit)
      break;
    bool Feasible = true;
    uint64_t Total = 0;
    SmallVector<uint64_t, 4> Costs;
    for (unsigned J = 0; J != Count && Feasible; ++J) {
      GRAInterval *M = Members[J];
      SmallVector<unsigned, 4> Regs = {C + J};
      RS.getOverlapping(C + J, Regs);
      SmallVector<GRAInterval *, 8> Found;
      for (unsigned R : Regs) {
        if (RS.isBlocked(R)) {
          Feasible = false;
          break;
        }
        RS.getUnion(R).overlaps(M, &Found);
      }
      uint32_t MStart = roundEven(M->start());
      uint64_t Cost = 0;
      for (GRAInterval *V : Found) {
        if (!Feasible)
          break;
        if (V->Flags & GRAInterval::Fixed) {
          Feasible = false;
          break;
        }
        GRAInterval *Head = V->ChainHead ? V->ChainHead : V;
        unsigned Kind = Register(V->Reg).isVirtual() ? TM.getRegHint(MF, V->Reg).Kind : 0;
        bool IO = !Head->Uses.empty() &&
                  (Head->Uses.front().has(GRAUse::I) || Head->Uses.front().has(GRAUse::O));
        if (Kind == 4 || Kind == 5 || IO) {
          VGPU_ASSERT(!V->ChainHead && !V->NextPiece, "");
          Feasible = false;
          break;
        }
        uint32_t VStart = roundEven(V->start());
        const GRAUse *AtNew = V->firstUseFrom(I->start());
        if (VStart == NStart || (AtNew && AtNew->index() == NStart) || VStart == MStart) {
          Feasible = false;
          break;
        }
        if (VStart < MStart) {
          uint32_t B = getSplitIndexBefore(M->start());
          const GRAUse *Resume = V->firstUseFrom(MStart);
          uint32_t ResumeAt = Resume ? getSplitIndexBefore(Resume->index()) : V->end();
          if (B <= VStart || ResumeAt <= MStart) {
            Feasible = false;
            break;
          }
        }
        uint32_t VC = getEvictionCost(V, M, I->start());
        if (VC == CannotEvict) {
          Feasible = false;
          break;
        }
        Cost += VC;
      }
      Costs.push_back(Cost);
      Total += Cost;
    }
    if (Feasible && Total < BestCost) {
      BestCost = Total;
      Best = C;
      BestCosts = Costs;
    }
  }
  if (!Best)
    return 0;
  for (unsigned J = 0; J != Count; ++J)
    Victims.push_back(BestCosts[J] ? Best + J : 0);
  return Best;
}

void GRAEvictor::evictConflicts(ArrayRef<unsigned> Victims, ArrayRef<GRAInterval *> Members,
                                unsigned First, unsigned Count) {
  for (unsigned J = 0; J != Count && J < Victims.size(); ++J) {
    if (!Victims[J])
      continue;
    GRAInterval *M = Members[First + J];
    SmallVector<unsigned, 4> Regs = {Victims[J]};
    RS.getOverlapping(Victims[J], Regs);
    for (unsigned R : Regs) {
      GRARegUnion &U = RS.getUnion(R);
      SmallVector<GRAInterval *, 8> Found;
      U.overlaps(M, &Found);
      for (GRAInterval *V : Found)
        evictInterval(U, V, M);
    }
  }
}

GRAInterval *GRAEvictor::chainHeadOf(GRAInterval *V) {
  if (Register(V->Reg).isVirtual())
    return V->ChainHead ? V->ChainHead : V;
  GRAInterval *H = ChainOf.lookup(V->Reg);
  VGPU_ASSERT(H, "");
  return H;
}

int32_t GRAEvictor::createSlot(const TargetRegisterClass *RC) {
  ++NumSpillSlots;
  if (LMSpilling && LMRecord)
    return LMRecord->createSpillSlot(RC);
  return MF.getFrameInfo().CreateSpillStackObject(TRI.getSpillSize(*RC),
                                                  TRI.getSpillAlign(*RC));
}

void GRAEvictor::evictInterval(GRARegUnion &U, GRAInterval *V, GRAInterval *N) {
  if (N->empty() || !V->overlaps(*N))
    return;
  U.remove(V);
  ++NumEvicted;
  uint32_t P = getSplitIndexBefore(N->start());
  GRAInterval *W = V->splitAt(P, Arena);
  VGPU_ASSERT(W, "");
  uint32_t T = roundEven(N->start());
  for (const GRAUse &Use : W->Uses)
    VGPU_ASSERT(Use.index() != (P % 2 ? P + 1 : P + 2), "");
  if (W == V) {
    VGPU_ASSERT(roundEven(V->start()) > T, "");
    V->StackSlot = -1;
    V->PhysReg = 0;
    V->Flags &= ~GRAInterval::GroupAssigned;
    Enqueue(V);
    return;
  }
  VGPU_ASSERT(P < T && roundEven(V->start()) < P, "");
  const TargetRegisterClass *RC = getClassOf(*V);
  GRAInterval *Head = chainHeadOf(V);
  if (Head->SpillSlot < 0) {
    Head->SpillSlot = createSlot(RC);
    if (RematEnabled && isFullOrHalf(RC)) {
      auto It = RematMap.find(Head->Reg);
      if (It != RematMap.end() && It->second.Recomputable)
        recordSlotRemat(Head->SpillSlot, It->second);
    }
  }
  VGPU_ASSERT(W->StackSlot < 0, "");
  W->StackSlot = Head->SpillSlot;
  W->PhysReg = 0;
  W->setSpillStatus(3);
  bool Returned = false;
  if (const GRAUse *Next = W->firstUseFrom(N->start() + 2)) {
    VGPU_ASSERT(Next->index() % 2 == 0, "");
    uint32_t Q = getSplitIndexBefore(Next->index());
    VGPU_ASSERT(Q > T, "");
    GRAInterval *X = W->splitAt(Q, Arena);
    VGPU_ASSERT(X, "");
    GRAInterval *Back = X;
    if (X == W) {
      Returned = true;
    } else {
      VGPU_ASSERT(X->start() > W->start(), "");
    }
    Back->setSpillStatus(0);
    Back->PhysReg = 0;
    Back->StackSlot = -1;
    Enqueue(Back);
  }
  if (PreallocGraphics && RC == &VGPU::FullRCRegClass &&
      getClassOf(*N) == &VGPU::HalfRCRegClass && !Returned) {
    W->PhysReg = 0;
    W->StackSlot = -1;
    W->setSpillStatus(1);
    Enqueue(W);
  }
  U.insert(V);
}

void GRAEvictor::recordSlotRemat(int32_t Slot, const GRARematInfo &R) {
  bool New = SlotRemat.emplace(Slot, R).second;
  VGPU_ASSERT(New, "");
}

bool GRAEvictor::spillPHIHead(GRAInterval *I, uint32_t S) {
  VGPU_ASSERT(S % 2 == 0, "");
  const GRAUse *U = I->firstUseFrom(S + 1);
  if (!U || I->ChainHead)
    return false;
  VGPU_ASSERT(U->index() % 2 == 0, "");
  GRAInterval *Later = I->splitAt(U->index() - 1, Arena);
  VGPU_ASSERT(Later && Later != I, "");
  Enqueue(Later);
  GRAInterval *Head = chainHeadOf(I);
  int32_t Slot = createSlot(getClassOf(*I));
  Head->SpillSlot = Slot;
  VGPU_ASSERT(!I->PhysReg, "");
  I->StackSlot = Slot;
  return true;
}

void GRAEvictor::dumpSpillWeights(const TargetRegisterClass *RC) {
  unsigned F = GRARegState::getFile(RC);
  VGPU_ASSERT(RC != &VGPU::ByteRCRegClass, "");
  raw_ostream &OS = dbgs();
  OS << "\n";
  const TargetRegisterClass *FC = GRARegState::getFileClass(F);
  for (unsigned K = 0, E = FC->getNumRegs(); K != E; ++K) {
    OS << format("%5s = ", TRI.getName(FC->getRegister(K)))
       << format("%16u", Weights[F][K]) << " ";
    if (K % 4 == 3)
      OS << "\n";
  }
  OS << "\n";
}

GRAEvictor::Result GRAEvictor::assignWithEviction(GRAVectorGroup &G, GRAInterval *I) {
  if (G.Members.size() >= 2 && !G.AllocateTogether) {
    // Only the piece up to the next vector use is placed now; the rest is
    // queued.
    for (const GRAUse &U : I->Uses) {
      if (U.index() < I->start() + 2 || !U.has(GRAUse::V))
        continue;
      VGPU_ASSERT(U.index() % 2 == 0, "");
      GRAInterval *Later = I->splitAt(U.index() - 1, Arena);
      VGPU_ASSERT(Later, "");
      if (Later != I)
        Enqueue(Later);
      break;
    }
  }
  unsigned Count = G.AllocateTogether ? G.Members.size() : 1;
  SmallVector<GRAInterval *, 4> Members;
  if (G.AllocateTogether)
    Members.append(G.Members.begin(), G.Members.end());
  else
    Members.push_back(I);
  SmallVector<unsigned, 4> Victims;
  unsigned R = findCheapestRun(Victims, G, I);
  const TargetRegisterClass *RC = getClassOf(*I);
  if (R) {
    evictConflicts(Victims, Members, 0, Count);
    for (unsigned J = 0; J != Count; ++J) {
      GRAInterval *M = Members[J];
      VGPU_ASSERT(M->StackSlot < 0, "");
      M->PhysReg = R + J;
      M->Flags |= GRAInterval::GroupAssigned;
      RS.assign(M);
    }
    auto [F, Pos] = GRARegState::locate(R + Count - 1);
    HighWaterMark[F] = std::max(HighWaterMark[F], Pos + 1);
    return {I->PhysReg, false};
  }
  if (PreallocState != 2) {
    Result S = shrinkOtherFile(I, G, Count);
    if (S.Reg || S.Requeue)
      return S;
  }
  if (Register(I->Reg).isVirtual()) {
    const MachineInstr *Def = MF.getRegInfo().getVRegDef(I->Reg);
    if (Def && Def->isPHI() && spillPHIHead(I, I->start()))
      return {1, false};
  }
  dbgs() << "Dump for spill weights\n";
  dumpSpillWeights(RC == &VGPU::ByteRCRegClass ? &VGPU::HalfRCRegClass : RC);
  TM.setStatusCode(1);
  VGPU_UNREACHABLE("");
}

// Shrinking ------------------------------------------------------------------

GRAEvictor::Result GRAEvictor::shrinkOtherFile(GRAInterval *I, GRAVectorGroup &G,
                                               unsigned N) {
  const TargetRegisterClass *RC = getClassOf(*I);
  if (N != 1 || !isFullOrHalf(RC))
    return {};
  unsigned Own = GRARegState::getFile(RC), Other = Own == 0 ? 1 : 0;
  std::array<uint32_t, 6> Marks = HighWaterMark;
  ++Marks[Own];
  unsigned Steps = 0;
  while (!fitsBudget(Marks)) {
    if (!Marks[Other])
      return {};
    --Marks[Other];
    ++Steps;
  }
  VGPU_ASSERT(Steps, "");
  const TargetRegisterClass *ORC = GRARegState::getFileClass(Other);
  unsigned OwnSize = LMSpillRecord::getFileSlotSize(Own),
           OtherSize = LMSpillRecord::getFileSlotSize(Other);
  unsigned ToRelease = Steps;
  if (OtherSize <= OwnSize) {
    VGPU_ASSERT(OwnSize % OtherSize == 0, "");
    ToRelease = Steps * (OwnSize / OtherSize);
  }
  for (unsigned Released = 0; Released < ToRelease;) {
    Released += shrinkFile(ORC).second;
    ++NumShrinkSteps;
  }
  std::vector<GRAInterval *> Set(PushedOut.begin(), PushedOut.end());
  bool New = EvictionHistory.insert(std::move(Set)).second;
  VGPU_ASSERT(New, "");
  PushedOut.clear();
  if (G.Members.size() >= 2)
    return {0, true};
  if (AssignFreeRun(G, I))
    return {I->PhysReg, false};
  return {};
}

std::pair<unsigned, unsigned> GRAEvictor::shrinkFile(const TargetRegisterClass *RC) {
  unsigned F = GRARegState::getFile(RC), Count = 0;
  for (;;) {
    auto [Reg, Below] = releaseTopRegister(RC);
    VGPU_ASSERT(Reg, "");
    ++Count;
    --HighWaterMark[F];
    if (!Below)
      return {Reg, Count};
  }
}

std::pair<unsigned, unsigned> GRAEvictor::releaseTopRegister(const TargetRegisterClass *RC) {
  unsigned F = GRARegState::getFile(RC);
  unsigned N = HighWaterMark[F];
  if (!N)
    return {0, 0};
  ArrayRef<MCPhysReg> Order = GRARegState::getFileClass(F)->getRawAllocationOrder(MF);
  VGPU_ASSERT(N <= Order.size(), "");
  unsigned Top = Order[N - 1];
  if (RS.isBlocked(Top))
    return {0, 0};
  std::set<GRAInterval *> Taken;
  takeRegisterIntervals(Top, Taken);
  unsigned Lowest = Top;
  for (GRAInterval *I : Taken) {
    if (!Register(I->Reg).isVirtual())
      continue;
    VGPURegHint H = TM.getRegHint(MF, I->Reg);
    if (H.Kind == 1 || (H.Kind >= 3 && H.Kind <= 5)) {
      unsigned P = H.Word >> 8 & 0xFF;
      VGPU_ASSERT(Top >= P, "");
      Lowest = std::min(Lowest, Top - P);
    }
  }
  for (GRAInterval *I : Taken) {
    VGPU_ASSERT(I->StackSlot < 0, "");
    // Out of its union too: the union would name it while it is placed
    // elsewhere.
    if (I->PhysReg)
      RS.getUnion(I->PhysReg).remove(I);
    I->PhysReg = 0;
    I->Flags &= ~GRAInterval::GroupAssigned;
    I->Flags |= GRAInterval::Delayed;
    Enqueue(I);
    PushedOut.insert(I);
  }
  return {Top, Top - Lowest};
}

void GRAEvictor::takeRegisterIntervals(unsigned Reg, std::set<GRAInterval *> &Out) {
  SmallVector<unsigned, 4> Regs = {Reg};
  RS.getOverlapping(Reg, Regs);
  for (unsigned R : Regs)
    RS.getUnion(R).collect(Out);
}
