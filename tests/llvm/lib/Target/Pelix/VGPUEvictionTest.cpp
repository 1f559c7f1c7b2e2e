//===- VGPUEvictionTest.cpp - Eviction, spilling and file shrinking -------===//

#include "VGPUAllocRecord.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUEvictor.h"
#include "VGPULMSpiller.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <random>

using namespace llvm;
using namespace vgpu_test;

namespace llvm {
// The allocator's per-function state, for the tests.
struct GRATestAccess {
  VGPUGlobalRegAlloc &RA;
  void number() {
    RA.computeBlockOrder();
    RA.buildIntervals();
  }
  void setLoops(MachineLoopInfo *L) { RA.Loops = L; }
  unsigned &budget() { return RA.Budget; }
  unsigned *marks() { return RA.HighWaterMark; }
  bool &remat() { return RA.RematEnabled; }
  bool &lmSpilling() { return RA.LMSpilling; }
  unsigned indexCount() { return RA.IndexCount; }
  std::map<unsigned, GRARematInfo> &rematMap() { return RA.RematMap; }
  std::vector<GRAInterval *> queue() {
    std::vector<GRAInterval *> Q;
    for (const auto &E : RA.WorkQueue)
      Q.push_back(RA.Arena.Intervals[E.Index]);
    return Q;
  }
  void enqueue(GRAInterval &I) { RA.enqueueInterval(I); }
  // The move shapes kept as the assignment loop keeps them.
  void keepMoveShapes() {
    RA.MoveShapes.assign(RA.IndexTable.size(), 0);
    RA.newMoveShapeGen();
  }
  bool preferenceMove(unsigned Index) { return RA.isPreferenceMove(Index); }
  bool demote(GRAVectorGroup &G) { return RA.demoteUniformGroup(G); }
  uint32_t moveShapeGen() { return RA.MoveShapeGen; }
  GRAInterval *pop() { return RA.popQueue(); }
  GRARegState &state() { return *RA.RegState; }
  const uint32_t *orderSlots(ArrayRef<MCPhysReg> Ord,
                             const TargetRegisterClass *RC, unsigned File) {
    return RA.orderSlots(Ord, RC, File);
  }
  static constexpr uint32_t SlotOther = VGPUGlobalRegAlloc::SlotOther,
                            SlotStop = VGPUGlobalRegAlloc::SlotStop,
                            SlotLimit = VGPUGlobalRegAlloc::SlotLimit;
  // A fresh interval of Reg (the chain's head) over the segments, with uses
  // (index, flags); placed in Phys when given.
  GRAInterval *make(Register Reg, std::vector<GRASegment> Segs,
                    std::vector<std::pair<unsigned, uint32_t>> Uses,
                    unsigned Phys = 0) {
    GRAInterval *I = RA.Arena.newInterval();
    I->Reg = Reg;
    for (const GRASegment &S : Segs)
      I->addSegment(S.Start, S.End);
    for (auto [Index, Flags] : Uses)
      I->addUse(Index, Flags);
    if (RA.VRegTable.size() <= Reg.virtRegIndex())
      RA.VRegTable.resize(Reg.virtRegIndex() + 1, nullptr);
    RA.VRegTable[Reg.virtRegIndex()] = I;
    if (Phys) {
      I->PhysReg = Phys;
      RA.RegState->assign(*I);
    }
    return I;
  }
};
} // namespace llvm

namespace {

// Two blocks: bb.0 holds the entry slot 0, %1 at 2, NOPs at 4 to 18 and a
// JUMP at 20 (end 22); bb.1 the PHI of %0 at 22, NOPs at 24 to 40 and END
// at 42 (end 44). Virtual registers %0-%9 full, %10-%13 half.
// The module and function header of a one-function MIR test, up to its
// register list.
std::string mirHeader(unsigned Lang = 1, unsigned Kind = 0, bool TracksLiveness = false) {
  return "--- |\n  @__vorx_gShaderLang = constant <4 x i32> <i32 " + std::to_string(Lang) +
         ", i32 " + std::to_string(Kind) +
         ", i32 0, i32 0>\n  define void @main() { ret void }\n...\n---\n"
         "name: main\nfailedISel: true\n" +
         (TracksLiveness ? "tracksRegLiveness: true\n" : "") + "registers:\n";
}

// The global allocator run on a loaded function with the allocation record
// on, and the function's instructions as printed after it.
struct RecordedAllocation {
  std::unique_ptr<VGPUGlobalRegAlloc> RA;
  std::string Body;
};
RecordedAllocation allocateRecorded(MirModule &Mod, MachineFunction &MF, unsigned Budget) {
  auto *Record =
      static_cast<cl::opt<bool> *>(cl::getRegisteredOptions()["vgpu-alloc-record"]);
  RecordedAllocation R;
  Mod.TM->getCompileFlags().RegisterBudget = Budget;
  Record->setValue(true);
  R.RA = std::make_unique<VGPUGlobalRegAlloc>(Mod.TM.get());
  R.RA->doInitialization(*MF.getFunction().getParent());
  R.RA->runOnMachineFunction(MF);
  Record->setValue(false);
  raw_string_ostream OS(R.Body);
  for (const MachineBasicBlock &B : MF)
    for (const MachineInstr &MI : B)
      OS << MI;
  return R;
}

std::string mir(unsigned Lang, unsigned Kind) {
  std::string S = mirHeader(Lang, Kind);
  for (unsigned I = 0; I != 14; ++I)
    S += "  - { id: " + std::to_string(I) + ", class: " + (I < 10 ? "fullrc" : "halfrc") + " }\n";
  S += "body: |\n  bb.0:\n    successors: %bb.1\n    %1:fullrc = FMOVri 1, 1\n";
  for (unsigned I = 1; I != 9; ++I)
    S += "    NOP 0, 1\n";
  S += "    JUMP %bb.1, 0\n  bb.1:\n    %0:fullrc = PHI %1, %bb.0\n";
  for (unsigned I = 1; I != 10; ++I)
    S += "    NOP 0, 1\n";
  return S + "    END 0\n...\n";
}

struct Evict {
  MirModule Mod;
  MachineFunction *MF = nullptr;
  std::unique_ptr<VGPUGlobalRegAlloc> RA;
  std::unique_ptr<GRATestAccess> A;
  GRAEvictor *E = nullptr;
  ArrayRef<MCPhysReg> Full, Half;

  explicit Evict(unsigned Lang = 1, unsigned Kind = 0,
                 const char *Triple = "mk2av1-unknown-unknown") {
    EXPECT_TRUE(Mod.load(mir(Lang, Kind), Triple)) << Mod.Error;
    MF = Mod.function("main");
    RA = std::make_unique<VGPUGlobalRegAlloc>(Mod.TM.get());
    RA->doInitialization(*MF->getFunction().getParent());
    RA->setupFunction(*MF);
    A = std::make_unique<GRATestAccess>(GRATestAccess{*RA});
    A->number();
    A->budget() = 192;
    E = &RA->getEvictor();
    Full = VGPU::FullRCRegClass.getRawAllocationOrder(*MF);
    Half = VGPU::HalfRCRegClass.getRawAllocationOrder(*MF);
  }
  static Register vreg(unsigned N) { return Register::index2VirtReg(N); }
  GRAInterval *iv(unsigned N, std::vector<GRASegment> Segs,
                  std::vector<std::pair<unsigned, uint32_t>> Uses, unsigned Phys = 0) {
    return A->make(vreg(N), Segs, Uses, Phys);
  }
  static GRAVectorGroup single(GRAInterval *I, unsigned Limit = 0) {
    GRAVectorGroup G;
    G.Members.push_back(I);
    G.RegisterLimit = Limit;
    return G;
  }
  std::vector<GRAInterval *> queue() {
    return A->queue();
  }
};

constexpr uint32_t D = GRAUse::D;

// Random ranges for the searches amid changes: a definition at an even
// start and up to two later uses.
struct RandomRanges {
  Evict &T;
  std::mt19937 Rng;
  RandomRanges(Evict &T, unsigned Seed) : T(T), Rng(Seed) {}
  unsigned pick(unsigned Lo, unsigned Hi) {
    return std::uniform_int_distribution<unsigned>(Lo, Hi)(Rng);
  }
  GRAInterval *make(unsigned Reg, unsigned S, unsigned E, unsigned Phys) {
    std::vector<std::pair<unsigned, uint32_t>> Uses = {{S, D}};
    for (unsigned U = S + 2; U + 1 < E && Uses.size() < 3; U += 2 * pick(1, 6))
      Uses.push_back({U, 0});
    return T.iv(Reg, {{S, E}}, Uses, Phys);
  }
  // A random interval of In leaves its register.
  void dropOne(GRARegState &State, std::vector<GRAInterval *> &In) {
    auto At = In.begin() + pick(0, In.size() - 1);
    State.unassign(**At);
    In.erase(At);
  }
  // A random range is placed in Phys when it meets none of In's.
  void placeApart(std::vector<GRAInterval *> &In, unsigned Phys) {
    unsigned S = 2 * pick(1, 18), E = std::min(S + 2 * pick(1, 10) + 1, 41u);
    if (llvm::none_of(In, [&](GRAInterval *V) {
          return V->start() < E && S < V->end();
        }))
      In.push_back(make(2 + pick(0, 6), S, E, Phys));
  }
  // The interval a search is made for, without a register.
  GRAInterval *newcomer() {
    unsigned S = 2 * pick(1, 19);
    return make(9, S, std::min(S + 2 * pick(1, 4) + 1, 41u), 0);
  }
};

} // namespace

// A lone interval's free-run scan reads each position of its order from a
// table: every entry says what the scan's own checks of the register say,
// for each class's order under its own file and under the others.
TEST(Eviction, FreeRunOrderTablesMatchTheRegisterChecks) {
  Evict T;
  const TargetRegisterClass *Classes[] = {
      &VGPU::FullRCRegClass, &VGPU::HalfRCRegClass, &VGPU::ByteRCRegClass,
      &VGPU::PredRCRegClass, &VGPU::SGPRCRegClass,  &VGPU::UGPRCRegClass,
      &VGPU::HUGPRCRegClass};
  for (const TargetRegisterClass *RC : Classes) {
    ArrayRef<MCPhysReg> Ord = RC->getRawAllocationOrder(*T.MF);
    for (unsigned File = 0; File != GRARegState::NumFiles + 1; ++File) {
      const uint32_t *Slots = T.A->orderSlots(Ord, RC, File);
      EXPECT_EQ(T.A->orderSlots(Ord, RC, File), Slots) << "kept";
      for (unsigned K = 0; K != Ord.size(); ++K) {
        unsigned R = Ord[K], F, P;
        uint32_t S = Slots[K];
        if (R > 733) {
          EXPECT_EQ(S, GRATestAccess::SlotStop) << R;
          continue;
        }
        if (!GRARegState::locate(R, F, P) || F != File || !RC->contains(R)) {
          EXPECT_EQ(S, GRATestAccess::SlotOther) << R;
          continue;
        }
        bool Limit = F == 4 && P >= 32;
        EXPECT_EQ(S, (F << 16 | P) | (Limit ? GRATestAccess::SlotLimit : 0u))
            << R;
      }
    }
  }
}

// A lone interval's free run is the first register of its order, up to
// the budget's limit, that no placed interval meets: each scan against the
// checks position by position, while long ranges leave and come back
// across the file, with intervals scanned again after changes.
TEST(Eviction, FreeRunIsTheFirstFreeRegisterAmidChanges) {
  Evict T;
  GRARegState &S = T.A->state();
  uint32_t Seed = 11;
  auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
  const TargetRegisterClass *RC = &VGPU::FullRCRegClass;
  ArrayRef<MCPhysReg> Ord = T.Full;
  ASSERT_GT(Ord.size(), 48u);
  // The first 48 positions tiled with long ranges and short gaps: whole
  // blocks of the order conflict at most starts.
  std::vector<GRAInterval *> Placed;
  for (unsigned Pos = 0; Pos != 48; ++Pos)
    for (unsigned X = next() % 20; X < 3000;) {
      unsigned E = X + 800 + next() % 800;
      GRAInterval *I = T.iv(Placed.size() % 10, {{X, E}}, {}, Ord[Pos]);
      Placed.push_back(I);
      X = E + next() % 3;
    }
  // A few of them out at a time (one change every four scans), the oldest out coming back first.
  std::vector<unsigned> Out;
  auto change = [&] {
    unsigned K = next() % Placed.size();
    if (!is_contained(Out, K)) {
      S.unassign(*Placed[K]);
      Out.push_back(K);
    }
    if (Out.size() > Placed.size() / 40) {
      S.assign(*Placed[Out.front()]);
      Out.erase(Out.begin());
    }
  };
  auto want = [&](const GRAInterval &I) -> unsigned {
    for (unsigned R : Ord) {
      unsigned F, P;
      if (R > 733)
        return 0;
      if (!GRARegState::locate(R, F, P) || F != 0 || !RC->contains(R) ||
          S.isBlocked(F, P))
        continue;
      if (!T.RA->fitsBudgetWith(F, P))
        return 0;
      if (!S.isInterfering(&I, F, P))
        return R;
    }
    return 0;
  };
  std::vector<GRAInterval *> Again;
  unsigned Long = 0, Scans = 0;
  for (unsigned Step = 0; Step != 2000; ++Step) {
    if (Step % 4 == 0)
      change();
    GRAInterval *I;
    if (!Again.empty() && next() % 3 == 0) {
      I = Again[next() % Again.size()];
    } else {
      unsigned X = 50 + next() % 2900;
      std::vector<GRASegment> Segs = {{X, X + 1 + next() % 10}};
      if (next() % 4 == 0)
        Segs.push_back({Segs[0].End + 5, Segs[0].End + 40});
      I = T.iv(next() % 10, Segs, {});
      Again.push_back(I);
    }
    unsigned Want = want(*I);
    GRAVectorGroup G = Evict::single(I);
    ASSERT_EQ(T.RA->assignFreeRun(G, *I), Want != 0) << "step " << Step;
    ASSERT_EQ(I->PhysReg, Want) << "step " << Step;
    Long += Want && find(Ord, Want) - Ord.begin() >= 32;
    ++Scans;
    if (Want) {
      S.unassign(*I);
      I->PhysReg = 0;
    }
  }
  // Scans passing whole blocks are met often.
  EXPECT_GT(Long, Scans / 10);
}

// The sharers a run's price adds, kept per pool mode: each register's
// overlap list without the register and without repeats, in its order,
// asked again after the mode changed back and forth.
TEST(Eviction, SharersAreTheOverlapListEachOnce) {
  for (const char *Triple :
       {"mk2av1-unknown-unknown", "mk3av1-unknown-unknown",
        "mk4kv1-unknown-unknown"}) {
    Evict T(1, 0, Triple);
    GRARegState &S = T.A->state();
    unsigned Shared = 0;
    for (bool Single : {false, true, false, true}) {
      S.setSinglePoolMode(Single);
      for (unsigned F = 0; F != GRARegState::NumFiles; ++F)
        for (unsigned P = 0; P != GRARegState::getFileSize(F); ++P) {
          unsigned R = GRARegState::getReg(F, P);
          std::vector<unsigned> Want;
          for (unsigned O : S.overlapList(R))
            if (O != R && !is_contained(Want, O))
              Want.push_back(O);
          ArrayRef<unsigned> Got = T.E->sharers(R);
          ASSERT_EQ(std::vector<unsigned>(Got.begin(), Got.end()), Want)
              << R << (Single ? " single pool" : "");
          Shared += !Want.empty();
        }
    }
    EXPECT_EQ(Shared != 0, StringRef(Triple) != "mk2av1-unknown-unknown")
        << Triple;
  }
}

TEST(Eviction, SplitIndexBefore) {
  Evict T;
  EXPECT_EQ(T.A->indexCount(), 44u);
  // Inside a block: just before the instruction.
  EXPECT_EQ(T.E->getSplitIndexBefore(12), 11u);
  EXPECT_EQ(T.E->getSplitIndexBefore(11), 11u);
  // The first instruction after a PHI: between them.
  EXPECT_EQ(T.E->getSplitIndexBefore(24), 23u);
  // The PHI slot itself: before the terminator of the block laid out
  // before (the NOP at 18 and the JUMP at 20).
  EXPECT_EQ(T.E->getSplitIndexBefore(22), 19u);
  // The function's first instruction has nothing before it.
  EXPECT_EQ(T.E->getSplitIndexBefore(2), 0u);
}

TEST(Eviction, SplitIndexBeforeKeptAnswers) {
  Evict T;
  unsigned N = T.A->indexCount();
  // The search's own answers at the indices inside a block.
  std::vector<std::pair<unsigned, unsigned>> Fresh;
  for (unsigned X = 1; X != N; ++X) {
    try {
      Fresh.push_back({X, T.E->findSplitIndexBefore(X)});
    } catch (const std::exception &) {
    }
  }
  ASSERT_GT(Fresh.size(), N / 2);
  // Asked from the top down, then again from the bottom up, and after a
  // reset: every kept answer is the search's own.
  for (auto It = Fresh.rbegin(); It != Fresh.rend(); ++It)
    EXPECT_EQ(T.E->getSplitIndexBefore(It->first), It->second) << It->first;
  for (auto [X, R] : Fresh)
    EXPECT_EQ(T.E->getSplitIndexBefore(X), R) << X;
  T.E->reset();
  for (auto [X, R] : Fresh)
    EXPECT_EQ(T.E->getSplitIndexBefore(X), R) << X;
}

TEST(Eviction, CheapestRun) {
  struct Case {
    const char *Name;
    // Victims in the first and second register: start, next use.
    unsigned AStart, AUse, BStart, BUse;
    bool ARemat, AFixed;
    int Chosen; // 0 first, 1 second, -1 none
  } Cases[] = {
      // N lives [10, 16) from a definition at 10.
      {"the nearer next use costs more", 2, 26, 4, 34, false, false, 1},
      {"equal costs: the first in allocation order", 2, 30, 4, 30, false, false, 0},
      {"a victim used where N starts is never evicted", 2, 10, 4, 26, false, false, 1},
      {"a rematerializable victim costs 1", 2, 26, 4, 38, true, false, 0},
      {"a fixed interval cannot be evicted", 2, 38, 4, 26, false, true, 1},
      {"victims starting with N cannot be split before it", 10, 26, 10, 30, false, false, -1},
      {"a victim starting after N is cheap to move", 12, 14, 4, 26, false, false, 1},
  };
  for (const Case &C : Cases) {
    Evict T;
    T.A->remat() = true;
    unsigned RA0 = T.Full[0], RB = T.Full[1];
    GRAInterval *VA = T.iv(2, {{C.AStart, 41}}, {{C.AStart, D}, {C.AUse, 0}}, RA0);
    T.iv(3, {{C.BStart, 41}}, {{C.BStart, D}, {C.BUse, 0}}, RB);
    if (C.AFixed)
      VA->Flags |= GRAInterval::Fixed;
    if (C.ARemat)
      T.A->rematMap()[T.vreg(2).id()].Def = &T.MF->front().front();
    GRAInterval *N = T.iv(4, {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G = T.single(N, RB);
    SmallVector<unsigned, 2> Victims;
    unsigned R = T.E->findCheapestRun(Victims, G, *N);
    unsigned Want = C.Chosen < 0 ? 0 : (C.Chosen ? RB : RA0);
    EXPECT_EQ(R, Want) << C.Name;
    if (R) {
      EXPECT_EQ(Victims, (SmallVector<unsigned, 2>{R})) << C.Name;
    }
  }
}

// The recomputable answers worked out for every register at once are the
// ones asked one at a time: the records read in place, sources followed, a
// register without a record or reading another value not recomputable.
TEST(Eviction, AllRecomputableAnswersAreTheSingleOnes) {
  struct Record {
    unsigned Reg;
    bool Def;
    int Source; // -1 none
    bool ReadsOther;
  } Records[] = {
      {2, true, -1, false}, {3, true, 2, false}, {4, true, 5, false},
      {6, false, -1, false}, {7, true, -1, true}, {8, true, 3, false},
  };
  // Registers 2 to 8 (5 has no record).
  const std::vector<bool> Want = {true, true, false, false, false, false, true};
  std::vector<bool> Got[2];
  for (bool AllAtOnce : {false, true}) {
    Evict T;
    T.A->remat() = true;
    for (const Record &R : Records) {
      GRARematInfo &Info = T.A->rematMap()[T.vreg(R.Reg).id()];
      if (R.Def)
        Info.Def = &T.MF->front().front();
      if (R.Source >= 0)
        Info.SourceReg = T.vreg(R.Source);
      if (R.ReadsOther)
        Info.Operands.push_back(MachineOperand::CreateReg(T.vreg(9), false));
    }
    std::vector<GRAInterval *> Ivs;
    for (unsigned N = 2; N != 9; ++N)
      Ivs.push_back(T.iv(N, {{2, 30}}, {{2, D}, {20, 0}}));
    if (AllAtOnce)
      T.E->answerAllRecomputable();
    for (GRAInterval *I : Ivs)
      Got[AllAtOnce].push_back(GRAEvictor::floorUse(T.E, *I, 4) ==
                               GRARegUnion::NoFloorUse);
  }
  EXPECT_EQ(Got[0], Want);
  EXPECT_EQ(Got[1], Want);
}

// The run chosen last is priced first, as a bound: the next search still
// picks the first of the cheapest runs, whatever became of that one.
TEST(Eviction, CheapestRunAfterARecentChoice) {
  struct Case {
    const char *Name;
    // Next uses of the victims in the first three registers.
    unsigned AUse, BUse, CUse;
    bool CFixed;
    int Chosen; // 0, 1 or 2
  } Cases[] = {
      {"the recent run ties the first: the first wins", 30, 26, 30, false, 0},
      {"the recent run is still the cheapest", 26, 30, 38, false, 2},
      {"a run cheaper than the recent one", 38, 26, 34, false, 0},
      {"the recent run cannot be evicted any more", 26, 30, 38, true, 1},
  };
  for (const Case &C : Cases) {
    Evict T;
    // The first search: the third register is the cheapest.
    std::vector<GRAInterval *> Old = {
        T.iv(2, {{2, 41}}, {{2, D}, {26, 0}}, T.Full[0]),
        T.iv(3, {{4, 41}}, {{4, D}, {30, 0}}, T.Full[1]),
        T.iv(4, {{6, 41}}, {{6, D}, {38, 0}}, T.Full[2])};
    GRAInterval *N = T.iv(9, {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G = T.single(N, T.Full[2]);
    SmallVector<unsigned, 2> Victims;
    ASSERT_EQ(T.E->findCheapestRun(Victims, G, *N), T.Full[2]) << C.Name;
    for (GRAInterval *V : Old)
      T.A->state().unassign(*V);
    T.iv(5, {{2, 41}}, {{2, D}, {C.AUse, 0}}, T.Full[0]);
    T.iv(6, {{4, 41}}, {{4, D}, {C.BUse, 0}}, T.Full[1]);
    GRAInterval *VC = T.iv(7, {{6, 41}}, {{6, D}, {C.CUse, 0}}, T.Full[2]);
    if (C.CFixed)
      VC->Flags |= GRAInterval::Fixed;
    GRAInterval *N2 = T.iv(8, {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G2 = T.single(N2, T.Full[2]);
    EXPECT_EQ(T.E->findCheapestRun(Victims, G2, *N2), T.Full[C.Chosen]) << C.Name;
    EXPECT_EQ(Victims, (SmallVector<unsigned, 2>{T.Full[C.Chosen]})) << C.Name;
  }
}

// With the unions' floors kept, a run whose bound reaches the best price
// so far is left unpriced: the search picks what it picks without them.
// N lives [10, 16) and [24, 30); the index count is 44. The first two
// registers cost 44 less their victims' next use; the third holds what the
// case names.
TEST(Eviction, CheapestRunWithFloorsPicksAsWithout) {
  struct Victim {
    std::vector<GRASegment> Segs;
    std::vector<std::pair<unsigned, uint32_t>> Uses;
    bool Remat;
  };
  struct Case {
    const char *Name;
    // The next uses of the first two registers' victims.
    unsigned AUse, BUse;
    std::vector<Victim> Third;
    int Chosen; // 0 or 2
  } Cases[] = {
      {"a victim in N's hole is no victim", 26, 24,
       {{{{2, 17}, {23, 41}}, {{2, D}, {40, 0}}, false},
        {{{18, 22}}, {{18, D}, {20, 0}}, false}},
       2},
      {"a recomputable victim after N's start costs 1", 26, 24,
       {{{{12, 14}}, {{12, D}}, true}}, 2},
      {"a victim after N's start used early costs more than the first run", 26, 24,
       {{{{12, 14}}, {{12, D}}, false}}, 0},
      {"a victim starting in the hole meets N's second range", 26, 24,
       {{{{18, 26}}, {{18, D}, {25, 0}}, false}}, 0},
      {"cheap victims after N's start", 26, 24,
       {{{{12, 13}}, {{12, D}}, true}, {{{14, 15}}, {{14, D}}, true}}, 2},
      // 25 + 6 against 32: the first victim met leaves only the second's
      // floor to come.
      {"two victims after N's start just below the first run", 12, 12,
       {{{{12, 20}}, {{19, 0}}, false}, {{{24, 41}}, {{38, 0}}, false}}, 2},
  };
  for (const Case &C : Cases) {
    unsigned Got[2], Want = 0;
    SmallVector<unsigned, 2> Victims[2];
    for (bool Floors : {false, true}) {
      Evict T;
      T.A->remat() = true;
      if (Floors)
        T.A->state().setFloorSource(&GRAEvictor::floorUse, T.E);
      T.iv(2, {{2, 41}}, {{2, D}, {C.AUse, 0}}, T.Full[0]);
      T.iv(3, {{4, 41}}, {{4, D}, {C.BUse, 0}}, T.Full[1]);
      unsigned N = 4;
      // The records are made before anything is placed.
      for (const Victim &V : C.Third) {
        if (V.Remat)
          T.A->rematMap()[T.vreg(N).id()].Def = &T.MF->front().front();
        T.iv(N++, V.Segs, V.Uses, T.Full[2]);
      }
      GRAInterval *New = T.iv(9, {{10, 16}, {24, 30}}, {{10, D}, {14, 0}, {28, 0}});
      GRAVectorGroup G = T.single(New, T.Full[2]);
      Got[Floors] = T.E->findCheapestRun(Victims[Floors], G, *New);
      Want = T.Full[C.Chosen];
    }
    EXPECT_EQ(Got[1], Got[0]) << C.Name;
    EXPECT_EQ(Victims[1], Victims[0]) << C.Name;
    EXPECT_EQ(Got[0], Want) << C.Name;
  }
}

// Runs of several victims each may all cost more than one victim a member
// can (the index count, 44): the first of the cheapest is still found, and
// again when the run just chosen is priced first.
TEST(Eviction, CheapestRunOfManyVictims) {
  struct Victim {
    std::vector<GRASegment> Segs;
    std::vector<std::pair<unsigned, uint32_t>> Uses;
  };
  // Live across N's start, no use after it: 44 less its end, 33.
  const Victim Across = {{{2, 11}}, {{2, D}}};
  // After N's start: 44 less the first use, or the end without one. From
  // 12 to 40 these add up to 508.
  std::vector<Victim> Many = {Across};
  for (unsigned K = 12; K <= 40; ++K)
    Many.push_back(K % 2 ? Victim{{{K, K + 1}}, {}} : Victim{{{K, K + 1}}, {{K, D}}});
  std::vector<Victim> ManyLessOne(Many.begin(), Many.end() - 1);
  struct Case {
    const char *Name;
    std::vector<Victim> A, B;
    int Chosen; // 0 or 1
  } Cases[] = {
      {"two victims a run, 65 against 63", {Across, {{{12, 13}}, {{12, D}}}},
       {Across, {{{14, 15}}, {{14, D}}}}, 1},
      {"two victims a run, equal prices: the first",
       {Across, {{{12, 13}}, {{12, D}}}}, {Across, {{{12, 13}}, {{12, D}}}}, 0},
      {"many victims a run, 541 against 537", Many, ManyLessOne, 1},
      {"many victims a run, equal prices: the first", ManyLessOne, ManyLessOne, 0},
      {"many victims against one", Many, {Across}, 1},
  };
  for (const Case &C : Cases) {
    Evict T;
    MachineRegisterInfo &MRI = T.MF->getRegInfo();
    while (MRI.getNumVirtRegs() < 2 + C.A.size() + C.B.size() + 1)
      MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    unsigned N = 2;
    for (const Victim &V : C.A)
      T.iv(N++, V.Segs, V.Uses, T.Full[0]);
    for (const Victim &V : C.B)
      T.iv(N++, V.Segs, V.Uses, T.Full[1]);
    GRAInterval *New = T.iv(N, {{10, 42}}, {{10, D}, {40, 0}});
    GRAVectorGroup G = T.single(New, T.Full[1]);
    unsigned Want = T.Full[C.Chosen];
    SmallVector<unsigned, 2> Victims;
    EXPECT_EQ(T.E->findCheapestRun(Victims, G, *New), Want) << C.Name;
    EXPECT_EQ(Victims, (SmallVector<unsigned, 2>{Want})) << C.Name;
    SmallVector<unsigned, 2> Again;
    EXPECT_EQ(T.E->findCheapestRun(Again, G, *New), Want) << C.Name;
    EXPECT_EQ(Again, Victims) << C.Name;
  }
}

// A search keeps, per register, the price of the interval it found live
// across the new interval's start, as a bound for later searches. A later
// search picks as a fresh one does: when the next use it was priced by
// has passed, when the union lost it, when it ends before the new start,
// and when the new start lies before its stored range. The second
// register's victim costs 18 (next use 26) in both searches.
TEST(Eviction, CheapestRunAfterKeptBounds) {
  struct Victim {
    std::vector<GRASegment> Segs;
    std::vector<std::pair<unsigned, uint32_t>> Uses;
  };
  struct Case {
    const char *Name;
    // The first register's victim, and the one placed there instead after
    // the first search (no segments: none).
    Victim A, Instead;
    // The second search's new interval.
    Victim N2;
    int Chosen; // of the second search, 0 or 1
  } Cases[] = {
      // 32 by the use at 12, then 14 by the one at 30.
      {"the next use passed", {{{2, 41}}, {{2, D}, {12, 0}, {30, 0}}}, {},
       {{{14, 20}}, {{14, D}, {18, 0}}}, 0},
      {"the union lost the interval", {{{2, 41}}, {{2, D}, {12, 0}}},
       {{{2, 41}}, {{2, D}, {38, 0}}}, {{{10, 16}}, {{10, D}, {14, 0}}}, 0},
      // 24 by its end at 20; nothing there from 24 on.
      {"the interval ended", {{{2, 20}}, {{2, D}}}, {},
       {{{24, 30}}, {{24, D}, {28, 0}}}, 0},
      // Stored from 8 on; nothing there in [6, 7).
      {"the new start before the stored range",
       {{{2, 6}, {8, 41}}, {{2, D}, {4, 0}, {8, D}, {12, 0}}}, {},
       {{{6, 7}}, {{6, D}}}, 0},
      {"the bound holds", {{{2, 41}}, {{2, D}, {12, 0}}}, {},
       {{{10, 16}}, {{10, D}, {14, 0}}}, 1},
  };
  for (const Case &C : Cases) {
    Evict T;
    unsigned A = T.Full[0], B = T.Full[1];
    GRAInterval *VA = T.iv(2, C.A.Segs, C.A.Uses, A);
    T.iv(3, {{4, 41}}, {{4, D}, {26, 0}}, B);
    GRAInterval *VI = nullptr;
    if (!C.Instead.Segs.empty())
      VI = T.iv(4, C.Instead.Segs, C.Instead.Uses);
    GRAInterval *N1 = T.iv(5, {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G1 = T.single(N1, B);
    SmallVector<unsigned, 2> Victims;
    ASSERT_EQ(T.E->findCheapestRun(Victims, G1, *N1), B) << C.Name;
    if (VI) {
      T.A->state().unassign(*VA);
      VI->PhysReg = A;
      T.A->state().assign(*VI);
    }
    GRAInterval *N2 = T.iv(6, C.N2.Segs, C.N2.Uses);
    GRAVectorGroup G2 = T.single(N2, B);
    unsigned Want = T.Full[C.Chosen];
    EXPECT_EQ(T.E->findCheapestRun(Victims, G2, *N2), Want) << C.Name;
    // A free register has nothing to clear.
    bool Free = !VI && C.Chosen == 0 && !VA->overlaps(*N2);
    EXPECT_EQ(Victims, (SmallVector<unsigned, 2>{Free ? 0u : Want})) << C.Name;
  }
}

// Searches from starts all over the function, between placements and
// removals in three registers: each picks what a search without kept
// bounds picks, though every register keeps bounds of several intervals.
TEST(Eviction, CheapestRunAmidChangesPicksAsAFreshSearch) {
  Evict T;
  GRAEvictor Fresh(*T.RA);
  RandomRanges Ranges(T, 7);
  auto pick = [&](unsigned Lo, unsigned Hi) { return Ranges.pick(Lo, Hi); };
  std::vector<GRAInterval *> Placed[3];
  unsigned Searches = 0, Chosen = 0;
  for (unsigned Step = 0; Step != 600; ++Step) {
    unsigned K = pick(0, 2);
    std::vector<GRAInterval *> &In = Placed[K];
    if (pick(0, 2) == 0 && !In.empty()) {
      Ranges.dropOne(T.A->state(), In);
      continue;
    }
    if (pick(0, 2) == 0) {
      Ranges.placeApart(In, T.Full[K]);
      continue;
    }
    GRAInterval *N = Ranges.newcomer();
    GRAVectorGroup G = T.single(N, T.Full[2]);
    SmallVector<unsigned, 2> Got, Want;
    unsigned R = T.E->findCheapestRun(Got, G, *N);
    Fresh.startFloorCounts();
    ASSERT_EQ(R, Fresh.findCheapestRun(Want, G, *N)) << "step " << Step;
    ASSERT_EQ(Got, Want) << "step " << Step;
    ++Searches;
    Chosen += R != 0;
  }
  EXPECT_GT(Searches, 150u);
  EXPECT_GT(Chosen, Searches / 4);
}

// One random step over the places with the unions' floors kept: drops a
// range, places one apart, or searches for a newcomer and checks that a
// fresh search without floors picks the same. Returns -1 without a search,
// else whether the search chose a run.
int floorSearchStep(Evict &T, GRAEvictor &Fresh, RandomRanges &Ranges,
                    ArrayRef<unsigned> Places,
                    std::vector<std::vector<GRAInterval *>> &Placed,
                    unsigned Step) {
  GRARegState &S = T.A->state();
  unsigned K = Ranges.pick(0, Places.size() - 1);
  std::vector<GRAInterval *> &In = Placed[K];
  if (Ranges.pick(0, 3) == 0 && !In.empty()) {
    Ranges.dropOne(S, In);
    return -1;
  }
  if (Ranges.pick(0, 1) == 0) {
    Ranges.placeApart(In, Places[K]);
    return -1;
  }
  const char *Mode = S.getSinglePoolMode() ? " single pool" : "";
  GRAInterval *N = Ranges.newcomer();
  GRAVectorGroup G = T.single(N, T.Full[7]);
  SmallVector<unsigned, 2> Got, Want;
  unsigned R = T.E->findCheapestRun(Got, G, *N);
  S.setFloorSource(nullptr, nullptr);
  Fresh.startFloorCounts();
  unsigned W = Fresh.findCheapestRun(Want, G, *N);
  S.setFloorSource(&GRAEvictor::floorUse, T.E);
  EXPECT_EQ(R, W) << "step " << Step << Mode;
  EXPECT_EQ(Got, Want) << "step " << Step << Mode;
  return R != 0;
}

// The same with the unions' floors kept, in both pool modes of a chip
// whose registers share storage, the intervals placed in three registers
// and in those sharing their storage: each search picks what a fresh
// search without floors picks.
TEST(Eviction, CheapestRunWithFloorsAmidChangesPicksAsWithout) {
  unsigned SharedPlaces = 0;
  for (bool Single : {false, true}) {
    Evict T(1, 0, "mk4kv1-unknown-unknown");
    GRARegState &S = T.A->state();
    S.setSinglePoolMode(Single);
    S.setFloorSource(&GRAEvictor::floorUse, T.E);
    GRAEvictor Fresh(*T.RA);
    RandomRanges Ranges(T, 11);
    std::vector<unsigned> Places;
    for (unsigned K = 0; K != 8; ++K) {
      Places.push_back(T.Full[K]);
      for (unsigned R : T.E->sharers(T.Full[K]))
        if (!is_contained(Places, R))
          Places.push_back(R);
    }
    SharedPlaces += Places.size() - 8;
    std::vector<std::vector<GRAInterval *>> Placed(Places.size());
    unsigned Searches = 0, Chosen = 0;
    for (unsigned Step = 0; Step != 4000; ++Step) {
      int R = floorSearchStep(T, Fresh, Ranges, Places, Placed, Step);
      ASSERT_FALSE(HasFailure());
      Searches += R >= 0;
      Chosen += R > 0;
    }
    EXPECT_GT(Searches, 800u);
    EXPECT_GT(Chosen, Searches / 4);
  }
  EXPECT_GT(SharedPlaces, 0u);
}

// One evictor while the pool mode changes, single first: the registers
// whose bounds and floors a run sums follow the mode, so each search picks
// what a fresh search without floors picks.
TEST(Eviction, CheapestRunWithFloorsFollowsThePoolMode) {
  Evict T(1, 0, "mk4kv1-unknown-unknown");
  GRARegState &S = T.A->state();
  std::vector<unsigned> Places;
  for (bool Single : {false, true}) {
    S.setSinglePoolMode(Single);
    for (unsigned K = 0; K != 8; ++K) {
      if (!is_contained(Places, T.Full[K]))
        Places.push_back(T.Full[K]);
      for (unsigned R : T.E->sharers(T.Full[K]))
        if (!is_contained(Places, R))
          Places.push_back(R);
    }
  }
  ASSERT_GT(Places.size(), 8u);
  S.setFloorSource(&GRAEvictor::floorUse, T.E);
  GRAEvictor Fresh(*T.RA);
  RandomRanges Ranges(T, 5);
  std::vector<std::vector<GRAInterval *>> Placed(Places.size());
  unsigned Searches[2] = {0, 0};
  for (unsigned Step = 0; Step != 6000; ++Step) {
    if (Step % 150 == 0)
      S.setSinglePoolMode(Step / 150 % 2 == 0);
    bool Single = S.getSinglePoolMode();
    int R = floorSearchStep(T, Fresh, Ranges, Places, Placed, Step);
    ASSERT_FALSE(HasFailure());
    Searches[Single] += R >= 0;
  }
  EXPECT_GT(Searches[0], 500u);
  EXPECT_GT(Searches[1], 500u);
}

TEST(Eviction, CheapestRunOfAGroupAddsItsMembersPrices) {
  struct Case {
    const char *Name;
    // Next uses of the victims in the first three registers.
    unsigned AUse, BUse, CUse;
    bool CFixed;
    int Chosen; // first register of the run: 0 or 1
  } Cases[] = {
      {"the second run costs less in all", 26, 38, 30, false, 1},
      {"the second member's price makes the second run dearer", 30, 38, 26, false, 0},
      {"a cheap first member does not save a run that cannot be evicted", 26, 38, 30, true, 0},
      {"equal totals: the first run", 30, 34, 30, false, 0},
  };
  for (const Case &C : Cases) {
    Evict T;
    ASSERT_EQ(T.Full[1], T.Full[0] + 1u);
    ASSERT_EQ(T.Full[2], T.Full[0] + 2u);
    // Victims live [2, 41) and are next read at their use: each costs the
    // index count (44) less that use.
    T.iv(2, {{2, 41}}, {{2, D}, {C.AUse, 0}}, T.Full[0]);
    T.iv(3, {{4, 41}}, {{4, D}, {C.BUse, 0}}, T.Full[1]);
    GRAInterval *VC = T.iv(5, {{6, 41}}, {{6, D}, {C.CUse, 0}}, T.Full[2]);
    if (C.CFixed)
      VC->Flags |= GRAInterval::Fixed;
    GRAInterval *N0 = T.iv(6, {{10, 16}}, {{10, D}, {14, 0}});
    GRAInterval *N1 = T.iv(7, {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G;
    G.AllocateTogether = true;
    G.Members = {N0, N1};
    G.RegisterLimit = T.Full[2];
    SmallVector<unsigned, 2> Victims;
    unsigned R = T.E->findCheapestRun(Victims, G, *N0);
    unsigned Want = T.Full[C.Chosen];
    EXPECT_EQ(R, Want) << C.Name;
    EXPECT_EQ(Victims, (SmallVector<unsigned, 2>{Want, Want + 1})) << C.Name;
    // Asked again, the run just chosen is priced first and that answer is
    // taken when the search comes to it.
    SmallVector<unsigned, 2> Again;
    EXPECT_EQ(T.E->findCheapestRun(Again, G, *N0), Want) << C.Name;
    EXPECT_EQ(Again, Victims) << C.Name;
  }
}

TEST(Eviction, EvictedVictimLivesInItsSlotUntilItsNextUse) {
  for (bool LM : {false, true}) {
    Evict T(LM ? 7 : 1, LM ? 15 : 0);
    unsigned R = T.Full[0];
    T.A->remat() = true;
    T.A->rematMap()[T.vreg(2).id()].Def = &T.MF->front().front();
    T.A->lmSpilling() = LM;
    GRAInterval *V = T.iv(2, {{2, 36}}, {{2, D}, {6, 0}, {28, 0}, {32, 0}}, R);
    GRAInterval *N = T.iv(4, {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G = T.single(N, R);
    GRAEvictionResult Res = T.RA->assignWithEviction(G, *N);
    EXPECT_EQ(Res.Reg, R);
    EXPECT_EQ(N->PhysReg, R);
    EXPECT_TRUE(N->Flags & GRAInterval::GroupAssigned);
    // V keeps R up to just before N, then lives in the slot up to just
    // before its next use at 28; from there it is allocated again.
    ASSERT_EQ(V->Segments.size(), 1u);
    EXPECT_EQ(V->end(), 9u);
    EXPECT_EQ(V->PhysReg, R);
    GRAInterval *W = V->NextPiece;
    ASSERT_TRUE(W);
    EXPECT_EQ(W->start(), 9u);
    EXPECT_EQ(W->end(), 27u);
    EXPECT_EQ(W->PhysReg, 0u);
    EXPECT_EQ(W->StackSlot, V->SpillSlot);
    EXPECT_EQ(W->getSpillStatus(), 3u);
    GRAInterval *X = W->NextPiece;
    ASSERT_TRUE(X);
    EXPECT_EQ(X->start(), 27u);
    EXPECT_EQ(X->getSpillStatus(), 0u);
    EXPECT_EQ(T.queue(), (std::vector<GRAInterval *>{X}));
    // The union of R holds V's head and N, not the pieces.
    SmallVector<GRAInterval *, 4> In;
    unsigned F = 0, P = 0;
    GRARegState::locate(R, F, P);
    T.A->state().getUnion(F, P).collect(In);
    EXPECT_EQ(In, (SmallVector<GRAInterval *, 4>{V, N}));
    // The slot: a local-memory slot number, else a spill stack object; its
    // value can be recomputed.
    if (LM)
      EXPECT_EQ(getLMSpillInfo(*T.MF, false)->SlotFiles.size(), 1u);
    else
      EXPECT_TRUE(T.MF->getFrameInfo().isSpillSlotObjectIndex(V->SpillSlot));
    EXPECT_TRUE(T.E->findSlotRemat(V->SpillSlot));
    EXPECT_THROW(T.E->recordSlotRemat(V->SpillSlot, GRARematInfo()), vgpu::FatalError);
  }
  // A victim starting after N leaves its register whole and is requeued.
  Evict T;
  unsigned R = T.Full[0];
  GRAInterval *V = T.iv(2, {{12, 20}}, {{12, D}, {18, 0}}, R);
  GRAInterval *N = T.iv(4, {{10, 16}}, {{10, D}, {14, 0}});
  GRAVectorGroup G = T.single(N, R);
  EXPECT_EQ(T.RA->assignWithEviction(G, *N).Reg, R);
  EXPECT_EQ(V->PhysReg, 0u);
  EXPECT_EQ(V->NextPiece, nullptr);
  EXPECT_EQ(T.queue(), (std::vector<GRAInterval *>{V}));
}

// The queue keeps each entry's priority beside it; an interval queued again
// with another priority (a group member placed with its run, then evicted)
// while an older entry still waits must be popped as a heap reading the
// intervals' priorities pops it, each pop leaving the same heap: with such
// changes and without (the entries in heap order), emptied midway.
TEST(Eviction, QueueFollowsTheQueuedIntervalsPriorities) {
  for (bool InPlace : {true, false}) {
    Evict T;
    uint32_t Seed = 11;
    auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
    std::vector<GRAInterval *> All;
    for (unsigned K = 0; K != 40; ++K) {
      unsigned S = 2 * (next() % 20);
      All.push_back(T.iv(next() % 14, {{S, S + 2 + next() % 8}}, {{S, D}}));
    }
    // The heap over the intervals themselves.
    std::vector<GRAInterval *> Plain;
    auto plainPush = [&](GRAInterval *I) {
      Plain.push_back(I);
      for (size_t N = Plain.size() - 1; N;) {
        size_t Parent = (N - 1) / 2;
        if (!(Plain[Parent]->Priority < Plain[N]->Priority))
          break;
        std::swap(Plain[Parent], Plain[N]);
        N = Parent;
      }
    };
    auto plainPop = [&] {
      GRAInterval *Top = Plain.front();
      Plain.front() = Plain.back();
      Plain.pop_back();
      size_t N = Plain.size(), K = 0;
      if (!N)
        return Top;
      GRAInterval *X = Plain[0];
      for (;;) {
        size_t C = 2 * K + 1;
        if (C >= N)
          break;
        if (C + 1 < N && Plain[C + 1]->Priority > Plain[C]->Priority)
          ++C;
        if (Plain[C]->Priority <= X->Priority)
          break;
        Plain[K] = Plain[C];
        K = C;
      }
      Plain[K] = X;
      return Top;
    };
    unsigned Changed = 0;
    for (unsigned Step = 0; Step != 4000; ++Step) {
      bool Drain = Step == 2000;
      while (!Plain.empty() && (Drain || next() % 3 == 0)) {
        GRAInterval *Want = plainPop();
        ASSERT_EQ(T.A->pop(), Want) << InPlace << " step " << Step;
        // Entries of equal priority too lie where that heap leaves them.
        ASSERT_EQ(T.queue(), Plain) << InPlace << " step " << Step;
        if (!Drain)
          break;
      }
      GRAInterval *I = All[next() % All.size()];
      uint32_t Old = I->Priority;
      bool Queued = is_contained(Plain, I);
      // Delayed halves the priority.
      if (InPlace || !Queued)
        I->Flags ^= GRAInterval::Delayed;
      T.A->enqueue(*I);
      Changed += Queued && I->Priority != Old;
      plainPush(I);
    }
    while (!Plain.empty())
      ASSERT_EQ(T.A->pop(), plainPop());
    EXPECT_TRUE(T.queue().empty());
    if (InPlace)
      EXPECT_GT(Changed, 100u);
    else
      EXPECT_EQ(Changed, 0u);
  }
}

// A lone piece placed again is cut just before its next vector use; a
// piece without one is left whole.
TEST(Eviction, RequeuedPieceIsCutBeforeItsVectorUse) {
  for (bool Vector : {true, false}) {
    Evict T;
    GRAInterval *H = T.iv(2, {{2, 40}},
                          {{2, D}, {30, Vector ? GRAUse::V : 0u}, {38, 0}});
    GRAInterval *P = H->splitAt(10);
    ASSERT_TRUE(P && P != H);
    GRAVectorGroup G = Evict::single(P);
    T.RA->alignVectorGroup(G, *P);
    if (!Vector) {
      EXPECT_EQ(P->end(), 40u);
      EXPECT_TRUE(T.queue().empty());
      continue;
    }
    EXPECT_EQ(P->end(), 29u);
    ASSERT_TRUE(P->NextPiece);
    EXPECT_EQ(P->NextPiece->start(), 29u);
    EXPECT_EQ(T.queue(), (std::vector<GRAInterval *>{P->NextPiece}));
  }
}

// A half uniform value demoted to the half file: its conversion becomes a
// move at the same index, which the kept move shapes must then show.
// The intervals around a loop whose header exits: a value carried through
// the header unwritten, one read in the loop and one after it, the header's
// PHI and a value the header defines for the exit. Each ends as the union
// of the blocks and reads where it lives.
TEST(Eviction, IntervalsAroundALoopHeader) {
  std::string S = mirHeader();
  for (unsigned I = 0; I != 7; ++I)
    S += "  - { id: " + std::to_string(I) + ", class: " +
         (I == 4 ? "predrc" : "fullrc") + " }\n";
  S += "body: |\n"
       "  bb.0:\n    successors: %bb.1\n"
       "    %0:fullrc = FMOVri 1, 1\n    %1:fullrc = FMOVri 2, 1\n"
       "    JUMP %bb.1, 1\n"
       "  bb.1:\n    successors: %bb.3, %bb.2\n"
       "    %2:fullrc = PHI %1, %bb.0, %3, %bb.2\n"
       "    %4:predrc = FCMP32ri %2, float 0.000000e+00, 4, 16777217\n"
       "    %6:fullrc = FADDrr %2, %2, 1\n"
       "    BRANCH %4, %bb.3, 1\n"
       "  bb.2:\n    successors: %bb.1\n"
       "    %3:fullrc = FADDrr %2, %1, 1\n    JUMP %bb.1, 1\n"
       "  bb.3:\n"
       "    EXTENDREGUSE %0, 1\n    EXTENDREGUSE %2, 1\n"
       "    EXTENDREGUSE %6, 1\n    END 0\n...\n";
  MirModule Mod;
  ASSERT_TRUE(Mod.load(S, "mk4kv1-unknown-unknown")) << Mod.Error;
  MachineFunction *MF = Mod.function("main");
  auto RA = std::make_unique<VGPUGlobalRegAlloc>(Mod.TM.get());
  RA->doInitialization(*MF->getFunction().getParent());
  RA->setupFunction(*MF);
  MachineDominatorTree DT(*MF);
  MachineLoopInfo LI(DT);
  GRATestAccess A{*RA};
  A.setLoops(&LI);
  A.number();
  auto Start = [&](unsigned B) {
    return RA->getBlockInfo(MF->getBlockNumbered(B))->StartIndex;
  };
  auto End = [&](unsigned B) {
    return RA->getBlockInfo(MF->getBlockNumbered(B))->EndIndex;
  };
  ASSERT_EQ(End(1), Start(2));
  ASSERT_EQ(End(2), Start(3));
  // The instruction of bb.B at position K.
  auto At = [&](unsigned B, unsigned K) {
    return RA->getInstrIndex(*std::next(MF->getBlockNumbered(B)->begin(), K));
  };
  using Segs = std::vector<std::pair<unsigned, unsigned>>;
  auto SegsOf = [&](unsigned V) {
    Segs Out;
    GRAInterval *I = RA->findInterval(Register::index2VirtReg(V));
    if (I)
      for (const GRASegment &G : I->Segments)
        Out.push_back({G.Start, G.End});
    return Out;
  };
  // Through the loop to its read after it.
  EXPECT_EQ(SegsOf(0), (Segs{{At(0, 0), At(3, 0)}}));
  // Read in the loop: to the loop's end.
  EXPECT_EQ(SegsOf(1), (Segs{{At(0, 1), End(2)}}));
  // The PHI: the header, the body up to its read and the exit's read.
  EXPECT_EQ(SegsOf(2), (Segs{{Start(1), At(2, 0)}, {Start(3), At(3, 1)}}));
  // Defined in the header, read at the exit only.
  EXPECT_EQ(SegsOf(6), (Segs{{At(1, 2), End(1)}, {Start(3), At(3, 2)}}));
}

namespace {
// A uniform conversion whose result a half instruction reads, numbered
// with the move shapes kept: demoting %0 makes the conversion a move.
struct DemotedConversion {
  MirModule Mod;
  MachineFunction *MF = nullptr;
  std::unique_ptr<VGPUGlobalRegAlloc> RA;
  std::unique_ptr<GRATestAccess> Access;
  bool Loaded = false;
  DemotedConversion() {
    std::string S = mirHeader() +
                    "  - { id: 0, class: hugprc }\n  - { id: 1, class: ugprc }\n"
                    "  - { id: 2, class: halfrc }\nbody: |\n  bb.0:\n"
                    "    %1:ugprc = FMOVri 1, 1\n"
                    "    %0:hugprc = CVTr %1, 1028, 1\n"
                    "    %2:halfrc = HFADDrr %0, %0, 1\n"
                    "    END 0\n...\n";
    Loaded = Mod.load(S, "mk2av1-unknown-unknown");
    if (!Loaded)
      return;
    MF = Mod.function("main");
    RA = std::make_unique<VGPUGlobalRegAlloc>(Mod.TM.get());
    RA->doInitialization(*MF->getFunction().getParent());
    RA->setupFunction(*MF);
    Access = std::make_unique<GRATestAccess>(GRATestAccess{*RA});
    Access->number();
    Access->keepMoveShapes();
  }
};
} // namespace

TEST(Eviction, DemotedConversionIsAMoveAtItsIndex) {
  DemotedConversion T;
  ASSERT_TRUE(T.Loaded) << T.Mod.Error;
  auto &RA = T.RA;
  GRATestAccess &A = *T.Access;
  GRAInterval *I = RA->findInterval(Register::index2VirtReg(0));
  GRAInterval *Src = RA->findInterval(Register::index2VirtReg(1));
  ASSERT_TRUE(I && Src);
  unsigned At = I->start();
  ASSERT_EQ(RA->getInstrAt(At)->getOpcode(), unsigned(VGPU::CVTr));
  EXPECT_FALSE(A.preferenceMove(At));
  // The conversion's source has no use at a move: it is marked so.
  GRAVectorGroup SG;
  SG.Members.push_back(Src);
  RA->findMovePreference(SG, *Src);
  EXPECT_EQ(Src->NoPreferenceMoveAt, A.moveShapeGen());
  GRAVectorGroup G;
  G.Members.push_back(I);
  ASSERT_TRUE(A.demote(G));
  ASSERT_EQ(RA->getInstrAt(At)->getOpcode(), unsigned(VGPU::HFMOVrr));
  EXPECT_TRUE(A.preferenceMove(At));
  // Its use is now at a move: the mark no longer holds, and the walk
  // meets the move.
  EXPECT_NE(Src->NoPreferenceMoveAt, A.moveShapeGen());
  RA->findMovePreference(SG, *Src);
  EXPECT_NE(Src->NoPreferenceMoveAt, A.moveShapeGen());
}

// A uniform value queued (its file and class kept then), demoted and
// queued again: the queue and the free-run scan read the half class it
// has now, and it is placed in the half file.
TEST(Eviction, DemotedIntervalIsPlacedInItsNewFile) {
  DemotedConversion T;
  ASSERT_TRUE(T.Loaded) << T.Mod.Error;
  MachineFunction *MF = T.MF;
  auto &RA = T.RA;
  GRATestAccess &A = *T.Access;
  A.budget() = 192;
  GRAInterval *I = RA->findInterval(Register::index2VirtReg(0));
  ASSERT_TRUE(I);
  A.enqueue(*I);
  const uint32_t UniformPriority = I->Priority;
  ASSERT_EQ(A.pop(), I);
  GRAVectorGroup G;
  G.Members.push_back(I);
  ASSERT_TRUE(A.demote(G));
  ASSERT_EQ(MF->getRegInfo().getRegClass(I->Reg), &VGPU::HalfRCRegClass);
  // The uniform half class raised the priority a step (bit 30), the half
  // class does not.
  EXPECT_TRUE(UniformPriority & (1u << 30));
  EXPECT_FALSE(I->Priority & (1u << 30));
  ASSERT_EQ(A.pop(), I);
  RA->collectVectorGroup(G, *I);
  ASSERT_TRUE(RA->assignFreeRun(G, *I));
  unsigned F, P;
  ASSERT_TRUE(GRARegState::locate(I->PhysReg, F, P));
  EXPECT_EQ(F, 1u);
  EXPECT_TRUE(VGPU::HalfRCRegClass.contains(I->PhysReg));
}

TEST(Eviction, PHIHeadAndTheFailureDump) {
  // %0 is defined by the PHI at 22. With a use at 30 its head goes to a
  // slot up to just before that use.
  for (bool LaterUse : {true, false}) {
    Evict T;
    unsigned R = T.Full[0];
    T.iv(2, {{2, 42}}, {{2, D}, {22, 0}}, R)->Flags |= GRAInterval::Fixed;
    std::vector<std::pair<unsigned, uint32_t>> Uses = {{22, D}};
    if (LaterUse)
      Uses.push_back({30, 0});
    GRAInterval *P = T.iv(0, {{22, 32}}, Uses);
    // The full file is at the budget and no half register can go.
    T.A->budget() = 4;
    T.A->marks()[0] = 4;
    GRAVectorGroup G = T.single(P, R);
    if (LaterUse) {
      GRAEvictionResult Res = T.RA->assignWithEviction(G, *P);
      EXPECT_EQ(Res.Reg, 1u);
      EXPECT_FALSE(Res.Requeue);
      EXPECT_GE(P->StackSlot, 0);
      EXPECT_EQ(P->StackSlot, P->SpillSlot);
      ASSERT_TRUE(P->NextPiece);
      EXPECT_EQ(P->NextPiece->start(), 29u);
      EXPECT_EQ(T.queue(), (std::vector<GRAInterval *>{P->NextPiece}));
      continue;
    }
    testing::internal::CaptureStderr();
    EXPECT_THROW(T.RA->assignWithEviction(G, *P), vgpu::FatalError);
    std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(T.Mod.TM->getStatusCode(), 1u);
    EXPECT_EQ(Err.find("Dump for spill weights\n\n R0.X =                0  R0.Y ="), 0u)
        << Err.substr(0, 200);
    // Four registers a line.
    EXPECT_NE(Err.find(" R0.W =                0 \n R1.X"), std::string::npos)
        << Err.substr(0, 200);
  }
}

TEST(Eviction, ShrinkingTheOtherFile) {
  // Budget 12 components: 2 full vec4 registers plus 9 half registers (two
  // full ones' worth) do not fit; 8 half registers do.
  {
    Evict T;
    T.A->budget() = 12;
    std::fill(T.A->marks(), T.A->marks() + 6, 0u);
    T.A->marks()[0] = 4;
    T.A->marks()[1] = 9;
    GRAInterval *H8 = T.iv(10, {{2, 30}}, {{2, D}}, T.Half[8]);
    GRAInterval *H7 = T.iv(11, {{2, 30}}, {{2, D}}, T.Half[7]);
    GRAInterval *I = T.iv(4, {{10, 16}}, {{10, D}});
    GRAVectorGroup G = T.single(I);
    GRAEvictionResult R = T.E->shrinkOtherFile(*I, G, 1);
    // One step: two half registers released, their intervals requeued with
    // halved priority and taken out of their unions; the full interval
    // then takes the next full register by first fit.
    EXPECT_EQ(R.Reg, unsigned(T.Full[0]));
    EXPECT_EQ(T.A->marks()[1], 7u);
    EXPECT_EQ(T.queue().size(), 2u);
    for (GRAInterval *H : {H8, H7}) {
      EXPECT_EQ(H->PhysReg, 0u);
      EXPECT_TRUE(H->Flags & GRAInterval::Delayed);
      unsigned F = 0, P = 0;
      GRARegState::locate(T.Half[H == H8 ? 8 : 7], F, P);
      EXPECT_TRUE(T.A->state().getUnion(F, P).empty());
    }
    EXPECT_TRUE(T.E->PushedOut.empty());
    EXPECT_EQ(T.E->EvictionHistory.size(), 1u);
    // The same set pushed out again would cycle: the function does not fit.
    T.A->state().unassign(*I);
    I->PhysReg = 0;
    for (GRAInterval *H : {H8, H7}) {
      H->PhysReg = T.Half[H == H8 ? 8 : 7];
      T.A->state().assign(*H);
    }
    T.A->marks()[0] = 4;
    T.A->marks()[1] = 9;
    EXPECT_THROW(T.E->shrinkOtherFile(*I, G, 1), vgpu::FatalError);
    EXPECT_EQ(T.Mod.TM->getStatusCode(), 1u);
  }
  {
    // A half interval: the full file gives up one register per step, 4 here.
    Evict T;
    T.A->budget() = 12;
    std::fill(T.A->marks(), T.A->marks() + 6, 0u);
    T.A->marks()[0] = 8;
    T.A->marks()[1] = 8;
    GRAInterval *I = T.iv(10, {{10, 16}}, {{10, D}});
    GRAVectorGroup G = T.single(I);
    EXPECT_TRUE(T.E->shrinkOtherFile(*I, G, 1).Reg);
    EXPECT_EQ(T.A->marks()[0], 4u);
    // A group of two is requeued instead of retried.
    T.A->marks()[0] = 8;
    T.A->marks()[1] = 8;
    G.Members.push_back(T.iv(11, {{10, 16}}, {{10, D}}));
    T.iv(5, {{2, 30}}, {{2, D}}, T.Full[7]);
    GRAEvictionResult R = T.E->shrinkOtherFile(*I, G, 1);
    EXPECT_EQ(R.Reg, 0u);
    EXPECT_TRUE(R.Requeue);
    // Two members placed, or not a full or half interval: nothing.
    EXPECT_FALSE(T.E->shrinkOtherFile(*I, G, 2).Requeue);
  }
}

TEST(Eviction, ReleasingAVectorRunGoesDownToItsFirstRegister) {
  Evict T;
  T.A->marks()[0] = 8;
  std::vector<GRAInterval *> Run;
  for (unsigned P = 0; P != 4; ++P) {
    Register V = T.vreg(5 + P);
    T.Mod.TM->setRegHint(*T.MF, V, {3, (P << 8) | (3 - P)});
    Run.push_back(T.iv(5 + P, {{2, 30}}, {{2, D}}, T.Full[4 + P]));
  }
  auto [Reg, Count] = T.E->shrinkFile(&VGPU::FullRCRegClass);
  EXPECT_EQ(Reg, unsigned(T.Full[4]));
  EXPECT_EQ(Count, 4u);
  EXPECT_EQ(T.A->marks()[0], 4u);
  EXPECT_EQ(T.E->PushedOut.size(), 4u);
  for (GRAInterval *I : Run)
    EXPECT_EQ(I->PhysReg, 0u);
  // A blocked top register is not released.
  T.A->state().blockRegister(0, 3);
  EXPECT_EQ(T.E->releaseTopRegister(&VGPU::FullRCRegClass).first, 0u);
}

// A whole run under a budget of 8 registers with 16 values live at once:
// victims go to spill slots and come back before their next read, and the
// allocation check follows every value through its slot.
TEST(Eviction, SpillsUnderATightBudget) {
  std::string S = mirHeader();
  for (unsigned I = 0; I != 32; ++I)
    S += "  - { id: " + std::to_string(I) + ", class: fullrc }\n";
  S += "body: |\n  bb.0:\n";
  for (unsigned I = 0; I != 16; ++I)
    S += "    %" + std::to_string(I) + ":fullrc = FMOVri " + std::to_string(I + 1) + ", 1\n";
  S += "    %16:fullrc = FADDrr %0, %1, 1\n";
  for (unsigned I = 17; I != 31; ++I)
    S += "    %" + std::to_string(I) + ":fullrc = FADDrr %" + std::to_string(I - 1) +
         ", %" + std::to_string(I - 15) + ", 1\n";
  S += "    EXTENDREGUSE %30, 1\n    END 0\n...\n";
  struct Case {
    const char *Triple;
    unsigned Limit;
  } Cases[] = {{"mk2av1-unknown-unknown", 2},
               {"mk2av1-unknown-unknown", 1},
               // Above generation byte 4 (Mk3 and later, the corpus's chip)
               // the constants are computed again.
               {"mk3av1-unknown-unknown", 2},
               {"mk5av1-unknown-unknown", 2}};
  for (const Case &C : Cases) {
    unsigned Limit = C.Limit;
    bool Remat = C.Triple[2] >= '3';
    MirModule Mod;
    ASSERT_TRUE(Mod.load(S, C.Triple)) << Mod.Error;
    MachineFunction &MF = *Mod.function("main");
    RecordedAllocation Run = allocateRecorded(Mod, MF, Limit);
    VGPUGlobalRegAlloc &RA = *Run.RA;
    const std::string &Body = Run.Body;
    if (!Remat) {
      EXPECT_NE(Body.find("FSTOREp %stack."), std::string::npos) << Body;
      EXPECT_NE(Body.find("FLOADp %stack."), std::string::npos) << Body;
    }
    EXPECT_EQ(RA.getEvictor().NumRemats > 0, Remat) << Body;
    EXPECT_EQ(Body.find("%1"), std::string::npos) << "a virtual register left";
    EXPECT_GT(RA.getEvictor().NumEvicted, 0u);
    VGPUAllocRecord *Rec = findAllocRecord(MF);
    ASSERT_TRUE(Rec);
    EXPECT_TRUE(Rec->Checked);
    EXPECT_EQ(Rec->Verdict, "") << Body;
    EXPECT_EQ(checkAllocationRecord(MF, *Rec), "") << Body;
    EXPECT_LE(RA.getHighWaterMark()[0], 4 * Limit);
    // The frame's stack register and transfer temporary find two full
    // components within the budget (the single-pool layout keeps its own).
    if (Limit > 1 && !Remat) {
      EXPECT_LE(RA.getHighWaterMark()[0] + 2, 4 * Limit);
    }
    // A reload that claims another value than its slot holds is caught.
    for (MachineInstr &MI : MF.front())
      if (MI.getOpcode() == VGPU::FLOADp) {
        Rec->Carriers.insert(Rec->Carriers.begin(), {&MI, Register::index2VirtReg(30)});
        EXPECT_EQ(checkAllocationRecord(MF, *Rec).find("a reload without the value of %30"),
                  0u);
        break;
      }
  }
}

// A PHI whose value reaches it from a spill slot: on the way from bb.0 the
// edge block reloads the slot of the value the PHI takes there, which the
// check accepts; a slot holding a value the PHI does not take is a fault.
TEST(Eviction, EdgeReloadOfAPhiIncomingValue) {
  std::string S = mirHeader() +
                  "stack:\n  - { id: 0, size: 4, alignment: 4 }\nbody: |\n"
                  "  bb.0:\n    successors: %bb.1, %bb.2\n"
                  "    $r0_a = FMOVri 1, 1\n"
                  "    FSTOREp %stack.0, 0, $r0_a, undef $hw_null0, undef $hw_null1, undef $hw_null2, 1, 1\n"
                  "    $r0_a = FMOVri 3, 1\n"
                  "    BRANCH $p0_a, %bb.2, 17\n"
                  "  bb.1:\n    successors: %bb.3\n"
                  "    $r1_a = FLOADp %stack.0, 0, 1, 1\n    JUMP %bb.3, 1\n"
                  "  bb.2:\n    successors: %bb.3\n"
                  "    $r1_a = FMOVri 2, 1\n"
                  "  bb.3:\n"
                  "    EXTENDREGUSE $r1_a, 1\n    END 0\n...\n";
  MirModule Mod;
  ASSERT_TRUE(Mod.load(S, "mk3av1-unknown-unknown")) << Mod.Error;
  MachineFunction &MF = *Mod.function("main");
  auto Block = [&](unsigned N) { return MF.getBlockNumbered(N); };
  auto First = [&](unsigned N) -> MachineInstr & { return Block(N)->front(); };
  Register V1 = Register::index2VirtReg(1), V2 = Register::index2VirtReg(2),
           V3 = Register::index2VirtReg(3), V4 = Register::index2VirtReg(4);
  auto record = [&](Register FromBb0) {
    VGPUAllocRecord R;
    MachineInstr &Def1 = First(0), &Def4 = *std::next(Block(0)->begin(), 2);
    R.Operands = {{&Def1, 0, V1}, {&Def4, 0, V4}, {&First(2), 0, V3},
                  {&First(3), 0, V2}};
    R.Carriers = {{&First(1), V2}};
    R.Entries = {{Block(3), VGPU::R1_a, V2, {{Block(0), FromBb0}, {Block(2), V3}}}};
    return R;
  };
  EXPECT_EQ(checkAllocationRecord(MF, record(V1)), "");
  EXPECT_EQ(checkAllocationRecord(MF, record(V4)).find("a reload without the value of %2"),
            0u);
}

// A footprint above the full file (the chip's 64 registers) is held to the
// file's 192 components: the encoder refuses more, halves counting half.
TEST(Eviction, BudgetIsHeldToTheFullFile) {
  std::string S = mirHeader() +
                  "  - { id: 0, class: fullrc }\nbody: |\n  bb.0:\n"
                  "    %0:fullrc = FMOVri 1, 1\n    EXTENDREGUSE %0, 1\n    END 0\n...\n";
  // The stress test forces the budget down to the need (3 registers here),
  // never above what the footprint gives.
  struct Case {
    unsigned Footprint;
    bool Stress;
    unsigned Budget;
  } Cases[] = {{0, false, 192}, {8, false, 32}, {48, false, 192}, {64, false, 192},
               {0, true, 12},   {64, true, 12},  {2, true, 8}};
  auto *Stress = static_cast<cl::opt<bool> *>(cl::getRegisteredOptions()["gra-stress-test"]);
  for (const Case &C : Cases) {
    MirModule Mod;
    ASSERT_TRUE(Mod.load(S, "mk2av1-unknown-unknown")) << Mod.Error;
    MachineFunction &MF = *Mod.function("main");
    Mod.TM->getCompileFlags().RegisterBudget = C.Footprint;
    VGPUGlobalRegAlloc RA(Mod.TM.get());
    RA.doInitialization(*MF.getFunction().getParent());
    Stress->setValue(C.Stress);
    RA.runOnMachineFunction(MF);
    Stress->setValue(false);
    EXPECT_EQ(RA.getBudget(), C.Budget) << C.Footprint << (C.Stress ? " stress" : "");
  }
}


// Two self loops whose two PHIs swap their values, under a limit of two
// registers. Eight half values live across the first loop leave no half
// scratch register: a swap goes through the function's first slot, made
// after the assignment loop. From then on two full components stay free for
// the frame, so the second loop's full swaps take slots too and not the
// third full component.
TEST(Eviction, CycleSlotAfterTheLoopKeepsTheFrameRegisters) {
  std::string S = mirHeader(1, 0, /*TracksLiveness=*/true);
  for (unsigned I = 0; I != 22; ++I) {
    const char *C = I < 4 ? "fullrc" : I < 6 ? "predrc" : "halfrc";
    S += "  - { id: " + std::to_string(I) + ", class: " + C + " }\n";
  }
  S += "body: |\n  bb.0:\n    successors: %bb.1\n"
       "    %0:fullrc = FMOVri 1, 1\n    %1:fullrc = FMOVri 2, 1\n";
  for (unsigned I = 10; I != 18; ++I)
    S += "    %" + std::to_string(I) + ":halfrc = HFMOVri " + std::to_string(I) + ", 1\n";
  S += "    JUMP %bb.1, 1\n"
       "  bb.1:\n    successors: %bb.1, %bb.2\n"
       "    %20:halfrc = PHI %10, %bb.0, %21, %bb.1\n"
       "    %21:halfrc = PHI %11, %bb.0, %20, %bb.1\n"
       "    %4:predrc = FCMP32ri %0, float 0.000000e+00, 4, 16777217\n"
       "    BRANCH %4, %bb.1, 1\n"
       "  bb.2:\n    successors: %bb.3\n"
       "    EXTENDREGUSE %20, 1\n    EXTENDREGUSE %21, 1\n";
  for (unsigned I = 12; I != 18; ++I)
    S += "    EXTENDREGUSE %" + std::to_string(I) + ", 1\n";
  S += "    JUMP %bb.3, 1\n"
       "  bb.3:\n    successors: %bb.3, %bb.4\n"
       "    %2:fullrc = PHI %0, %bb.2, %3, %bb.3\n"
       "    %3:fullrc = PHI %1, %bb.2, %2, %bb.3\n"
       "    %5:predrc = FCMP32ri %2, float 0.000000e+00, 4, 16777217\n"
       "    BRANCH %5, %bb.3, 1\n"
       "  bb.4:\n    EXTENDREGUSE %2, 1\n    EXTENDREGUSE %3, 1\n    END 0\n...\n";
  MirModule Mod;
  ASSERT_TRUE(Mod.load(S, "mk2av1-unknown-unknown")) << Mod.Error;
  MachineFunction &MF = *Mod.function("main");
  RecordedAllocation Run = allocateRecorded(Mod, MF, 2);
  VGPUGlobalRegAlloc &RA = *Run.RA;
  const std::string &Body = Run.Body;
  EXPECT_EQ(RA.getEvictor().NumEvicted, 0u) << Body;
  // The first slot is a half one; the full swaps follow it into slots.
  size_t HalfSlot = Body.find("HFSTOREp %stack.0,");
  EXPECT_NE(HalfSlot, std::string::npos) << Body;
  EXPECT_GT(Body.find("\nFSTOREp %stack."), HalfSlot) << Body;
  EXPECT_NE(Body.find("\nFSTOREp %stack."), std::string::npos) << Body;
  for (const char *R : {"$r0_c", "$r0_d", "$r1_"})
    EXPECT_EQ(Body.find(R), std::string::npos) << R << " in\n" << Body;
  VGPUAllocRecord *Rec = findAllocRecord(MF);
  ASSERT_TRUE(Rec);
  EXPECT_EQ(checkAllocationRecord(MF, *Rec), "") << Body;
}
