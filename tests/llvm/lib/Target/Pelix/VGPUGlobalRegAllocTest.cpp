//===- VGPUGlobalRegAllocTest.cpp - The global register allocator --------===//

#include "VGPUMIRTestSupport.h"

#include "VGPUAllocRecord.h"
#include "VGPUGlobalRegAlloc.h"
#include "VGPUInstrInfo.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/ADT/IntervalMap.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <random>
#include <thread>

using namespace llvm;
using namespace vglc_test;

namespace {

struct Arena {
  GRAArena A;
  GRAInterval *make(std::initializer_list<std::pair<unsigned, unsigned>> Segs,
                    unsigned Reg = Register::index2VirtReg(0).id()) {
    GRAInterval *I = A.newInterval();
    I->Reg = Register(Reg);
    for (auto [S, E] : Segs)
      I->addSegment(S, E);
    return I;
  }
};

std::string segs(const GRAInterval &I) {
  std::string S;
  for (const GRASegment &G : I.Segments)
    S += "[" + std::to_string(G.Start) + "," + std::to_string(G.End) + ")";
  return S;
}

void setRecord(bool On) {
  auto &Opts = cl::getRegisteredOptions();
  static_cast<cl::opt<bool> *>(Opts["vgpu-alloc-record"])->setValue(On);
}

// The message of the internal error F ends in, empty when none.
template <typename Fn> std::string trapOf(Fn F) {
  try {
    F();
  } catch (const std::exception &E) {
    return E.what();
  }
  return "";
}

bool has(const std::string &Body, const std::string &Text) {
  return Body.find(Text) != std::string::npos;
}

bool hasVirtualRegister(const std::string &Body) {
  for (size_t P = Body.find('%'); P != std::string::npos; P = Body.find('%', P + 1))
    if (P + 1 < Body.size() && isdigit(static_cast<unsigned char>(Body[P + 1])))
      return true;
  return false;
}

// Segments merge with every neighbour they overlap or touch.
TEST(GlobalRegAlloc, AddSegmentMergesTouchingRanges) {
  struct Case {
    std::vector<std::pair<unsigned, unsigned>> Add;
    const char *Want;
  } Cases[] = {
      {{{10, 14}, {20, 24}}, "[10,14)[20,24)"},
      {{{10, 14}, {14, 20}}, "[10,20)"},
      {{{20, 24}, {10, 14}, {14, 20}}, "[10,24)"},
      {{{10, 12}, {16, 18}, {22, 24}, {11, 23}}, "[10,24)"},
      {{{10, 12}, {4, 6}}, "[4,6)[10,12)"},
      // Ending where the first segment starts, as the backward walks add.
      {{{20, 24}, {10, 20}}, "[10,24)"},
      {{{10, 14}, {20, 24}, {4, 10}}, "[4,14)[20,24)"},
      // Before the first of several, the others moved up in order, also
      // past the inline room.
      {{{20, 24}, {30, 34}, {10, 12}}, "[10,12)[20,24)[30,34)"},
      {{{50, 52}, {40, 42}, {30, 32}, {20, 22}, {10, 12}, {2, 4}},
       "[2,4)[10,12)[20,22)[30,32)[40,42)[50,52)"},
      {{{30, 34}, {20, 24}, {10, 12}, {12, 20}}, "[10,24)[30,34)"},
      // Between two, and a merge that drops some with others after them.
      {{{10, 12}, {30, 32}, {40, 42}, {20, 22}},
       "[10,12)[20,22)[30,32)[40,42)"},
      {{{10, 12}, {16, 18}, {22, 24}, {40, 42}, {50, 52}, {11, 23}},
       "[10,24)[40,42)[50,52)"},
      {{{10, 12}, {16, 18}, {40, 42}, {17, 30}}, "[10,12)[16,30)[40,42)"},
  };
  for (const Case &C : Cases) {
    Arena A;
    GRAInterval *I = A.make({});
    for (auto [S, E] : C.Add)
      I->addSegment(S, E);
    EXPECT_EQ(segs(*I), C.Want);
  }
}

// A register's ranges: every answer (the range found from a point, the
// walk on from it, the whole walk) as LLVM's interval map gives it, through
// random placements and removals that split and merge many chunks.
TEST(GlobalRegAlloc, RangeMapAnswersAsAnIntervalMap) {
  using RefMap = IntervalMap<unsigned, unsigned, 16, IntervalMapHalfOpenInfo<unsigned>>;
  RefMap::Allocator RA;
  RefMap Ref(RA);
  GRARangeMap<unsigned> M;
  uint32_t Seed = 5;
  auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
  auto same = [&](RefMap::const_iterator R, GRARangeMap<unsigned>::iterator G,
                  unsigned Steps) {
    for (unsigned K = 0; K != Steps; ++K, ++R, ++G) {
      ASSERT_EQ(G.valid(), R.valid()) << K;
      if (!R.valid())
        return;
      ASSERT_EQ(G.start(), R.start()) << K;
      ASSERT_EQ(G.stop(), R.stop()) << K;
      ASSERT_EQ(G.value(), R.value()) << K;
    }
  };
  // Domains wide and narrow: few ranges, then thousands side by side.
  for (unsigned Domain : {64u, 6000u, 40000u}) {
    Ref.clear();
    M.clear();
    unsigned Id = 0, Stored = 0;
    for (unsigned Step = 0; Step != 30000; ++Step) {
      // Mostly placements until half full, then as many removals.
      bool Place = Stored < 16 || next() % 100 < (Step < 15000 ? 70u : 35u);
      if (Place) {
        unsigned S = next() % Domain, E = S + 1 + next() % 6;
        auto It = Ref.find(S);
        if (It.valid() && It.start() < E)
          continue;
        // Values are unique, as the intervals of a register are: no ranges
        // merge.
        Ref.insert(S, E, ++Id);
        M.insert(S, E, Id);
        ++Stored;
      } else {
        unsigned X = next() % Domain;
        auto R = Ref.find(X);
        if (!R.valid())
          R = Ref.begin();
        auto G = M.find(R.start());
        ASSERT_TRUE(G.valid());
        ASSERT_EQ(G.value(), R.value());
        R.erase();
        G.erase();
        --Stored;
      }
      ASSERT_EQ(M.empty(), Ref.empty());
      unsigned X = next() % (Domain + 8);
      same(Ref.find(X), M.find(X), 3);
      if (Step % 1000 == 0)
        same(Ref.begin(), M.begin(), ~0u);
    }
    same(Ref.begin(), M.begin(), ~0u);
  }
}

// Half-open overlap, in the intervals and in a register's union.
TEST(GlobalRegAlloc, OverlapIsHalfOpen) {
  Arena A;
  GRAInterval *I = A.make({{10, 14}});
  GRAInterval *Touch = A.make({{14, 20}}), *Cross = A.make({{13, 20}});
  EXPECT_FALSE(I->overlaps(*Touch));
  EXPECT_TRUE(I->overlaps(*Cross));
  GRARegUnion U;
  U.insert(*Touch);
  unsigned Lo, Stop;
  EXPECT_FALSE(U.overlapsAt(*I, Lo, Stop));
  U.remove(*Touch);
  U.insert(*Cross);
  ASSERT_TRUE(U.overlapsAt(*I, Lo, Stop));
  EXPECT_EQ(Lo, 13u);
  EXPECT_EQ(Stop, 20u);
  SmallVector<std::pair<GRAInterval *, bool>, 2> C;
  EXPECT_TRUE(U.visitOverlaps(*I, A.A.newVisitMark(),
                              [&](GRAInterval *V, bool AtOrBefore, unsigned,
                                  unsigned) {
                                C.push_back({V, AtOrBefore});
                                return true;
                              }));
  ASSERT_EQ(C.size(), 1u);
  EXPECT_EQ(C[0].first, Cross);
  EXPECT_TRUE(C[0].second) << "the query starts before the stored range";
}

// A sorted use list merged in: the same list as adding its uses one by
// one (in order, flags joined at a shared index, the new flags on each).
TEST(GlobalRegAlloc, AddUsesMergesASortedList) {
  struct Case {
    std::vector<std::pair<unsigned, uint32_t>> Own, Merged;
  } Cases[] = {
      {{}, {{4, GRAUse::D}, {8, 0}}},
      {{{10, GRAUse::D}, {30, 0}}, {{2, 0}, {20, GRAUse::V}, {40, 0}}},
      {{{10, GRAUse::D}, {20, 0}}, {{10, GRAUse::V}, {20, 0}, {22, 0}}},
      {{{10, 0}, {12, 0}, {14, 0}}, {{11, 0}, {13, 0}, {15, 0}}},
      {{{10, GRAUse::D}}, {}},
  };
  auto list = [](const GRAInterval &I) {
    std::vector<std::pair<unsigned, uint32_t>> L;
    for (const GRAUse *U = I.Uses; U; U = U->Next)
      L.push_back({U->index(), U->flags()});
    return L;
  };
  for (const Case &C : Cases) {
    Arena A;
    GRAInterval *Src = A.make({});
    for (auto [Index, Flags] : C.Merged)
      Src->addUse(Index, Flags);
    GRAInterval *One = A.make({}), *All = A.make({});
    for (auto [Index, Flags] : C.Own) {
      One->addUse(Index, Flags);
      All->addUse(Index, Flags);
    }
    for (const GRAUse *U = Src->Uses; U; U = U->Next)
      One->addUse(U->index(), GRAUse::P);
    All->addUses(Src->Uses, GRAUse::P);
    EXPECT_EQ(list(*All), list(*One));
  }
  // The joined flags, spelled out once.
  Arena A;
  GRAInterval *Src = A.make({}), *I = A.make({});
  Src->addUse(10, 0);
  Src->addUse(16, 0);
  I->addUse(10, GRAUse::D);
  I->addUse(12, 0);
  I->addUses(Src->Uses, GRAUse::P);
  std::vector<std::pair<unsigned, uint32_t>> Want = {
      {10, GRAUse::D | GRAUse::P}, {12, 0}, {16, GRAUse::P}};
  EXPECT_EQ(list(*I), Want);
}

// The resumed search of a use list gives a walk from the head's answer
// (the first use from X and the one before it) whatever was asked before,
// with uses added between the searches and after a split moved the uses
// the last search stopped among to the new piece.
TEST(GlobalRegAlloc, FirstUseFromResumesWhereTheLastSearchStopped) {
  auto plain = [](const GRAInterval &I, unsigned X, const GRAUse *&Before) {
    Before = nullptr;
    for (const GRAUse *U = I.Uses; U; U = U->Next) {
      if (U->index() >= X)
        return U;
      Before = U;
    }
    return (const GRAUse *)nullptr;
  };
  auto check = [&](const GRAInterval &I, unsigned X) {
    const GRAUse *B = nullptr, *WantB = nullptr;
    const GRAUse *U = I.firstUseFrom(X, B);
    EXPECT_EQ(U, plain(I, X, WantB)) << "from " << X;
    EXPECT_EQ(B, WantB) << "before " << X;
  };
  Arena A;
  GRAInterval *I = A.make({{2, 200}});
  for (unsigned X = 4; X < 200; X += 6)
    I->addUse(X, 0);
  uint32_t Seed = 7;
  for (unsigned Step = 0; Step != 400; ++Step) {
    Seed = Seed * 1103515245u + 12345u;
    unsigned X = (Seed >> 8) % 210;
    if (Step % 7 == 3)
      I->addUse(X, 0);
    check(*I, X);
  }
  // The last search stopped at 184: the split moves it to the piece.
  check(*I, 185);
  GRAInterval *P = I->splitAt(100);
  ASSERT_TRUE(P && P != I);
  for (unsigned X : {190u, 150u, 99u, 100u, 40u, 0u}) {
    check(*I, X);
    check(*P, X);
  }
  const GRAUse *B;
  EXPECT_EQ(I->firstUseFrom(190, B), nullptr) << "no use of the head after 100";
  ASSERT_TRUE(B);
  EXPECT_LT(B->index(), 100u);
}

// Splitting at or before the start returns the interval, inside a segment
// the pieces meet at the index, at a segment's start the segment moves
// whole, beyond the end there is no piece.
TEST(GlobalRegAlloc, SplitAt) {
  Arena A;
  GRAInterval *I = A.make({{10, 20}, {30, 40}});
  I->addUse(10, GRAUse::D);
  I->addUse(18, 0);
  I->addUse(34, GRAUse::V);
  EXPECT_EQ(I->splitAt(8), I);
  EXPECT_EQ(I->splitAt(41), nullptr);
  GRAInterval *P = I->splitAt(15);
  ASSERT_TRUE(P && P != I);
  EXPECT_EQ(segs(*I), "[10,15)");
  EXPECT_EQ(segs(*P), "[15,20)[30,40)");
  EXPECT_EQ(P->ChainHead, I);
  EXPECT_EQ(I->NextPiece, P);
  ASSERT_TRUE(P->Uses);
  EXPECT_EQ(P->Uses->index(), 18u);
  EXPECT_EQ(I->Uses->Next, nullptr);
  GRAInterval *Q = P->splitAt(30);
  EXPECT_EQ(segs(*P), "[15,20)");
  EXPECT_EQ(segs(*Q), "[30,40)");
  EXPECT_EQ(Q->ChainHead, I) << "every piece names the chain's head";
  EXPECT_EQ(P->NextPiece, Q);
}

// A blocked register conflicts with anything, a null interval included;
// otherwise only the union's ranges count.
TEST(GlobalRegAlloc, OccupancyModel) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  GRARegState S(F.mf().getSubtarget<VGPUSubtarget>());
  Arena A;
  GRAInterval *I = A.make({{10, 14}});
  EXPECT_FALSE(S.isInterfering(nullptr, 0, 5));
  EXPECT_FALSE(S.isInterfering(I, 0, 5));
  GRAInterval *Other = A.make({{12, 16}}, VGPU::R0_a + 5);
  Other->PhysReg = VGPU::R0_a + 5;
  S.assign(*Other);
  EXPECT_FALSE(S.isInterfering(nullptr, 0, 5));
  EXPECT_TRUE(S.isInterfering(I, 0, 5));
  S.blockRegister(0, 7);
  EXPECT_TRUE(S.isInterfering(nullptr, 0, 7));
  S.reset();
  EXPECT_FALSE(S.isInterfering(I, 0, 5));
  EXPECT_FALSE(S.isInterfering(nullptr, 0, 7));
  unsigned File, Pos;
  ASSERT_TRUE(GRARegState::locate(VGPU::HR0_a + 3, File, Pos));
  EXPECT_EQ(File, 1u);
  EXPECT_EQ(Pos, 3u);
  EXPECT_EQ(GRARegState::getFile(&VGPU::ByteRCRegClass), 1);
  EXPECT_EQ(GRARegState::getFile(&VGPU::FullCCRegClass), -1);
}

// A union lists each interval it holds once, by its first range, whatever
// the number of its ranges and the others' ranges between them; one the
// list names already is not added again.
TEST(GlobalRegAlloc, UnionCollectListsEachIntervalOnce) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  GRARegState S(F.mf().getSubtarget<VGPUSubtarget>());
  Arena A;
  unsigned R = VGPU::R0_a + 3;
  auto place = [&](GRAInterval *I) {
    I->PhysReg = R;
    S.assign(*I);
    return I;
  };
  // Many: a range every 10 indexes from 20 on; the others lie between.
  GRAInterval *Many = A.make({}, R);
  for (unsigned K = 0; K != 200; ++K)
    Many->addSegment(20 + 10 * K, 24 + 10 * K);
  place(Many);
  GRAInterval *Early = place(A.make({{2, 6}, {515, 518}}, R));
  GRAInterval *Between = place(A.make({{25, 29}}, R));
  GRAInterval *Late = place(A.make({{1005, 1008}, {2100, 2110}}, R));
  GRARegUnion &U = S.getUnion(0, 3);
  SmallVector<GRAInterval *, 4> In;
  U.collect(In);
  EXPECT_EQ(In, (SmallVector<GRAInterval *, 4>{Early, Many, Between, Late}));
  SmallVector<GRAInterval *, 4> Named = {Between};
  U.collect(Named);
  EXPECT_EQ(Named, (SmallVector<GRAInterval *, 4>{Between, Early, Many, Late}));
}

// A floor source: an interval's first use at or after From.
uint32_t firstUseFloor(void *, const GRAInterval &I, unsigned From) {
  for (const GRAUse *U = I.Uses; U; U = U->Next)
    if (U->index() >= From)
      return U->index();
  return GRARegUnion::NoFloorUse;
}

// The floor sum of the placed intervals starting in [Lo, Hi) under
// firstUseFloor, by a scan of them all.
int64_t scannedFloorSum(const std::vector<GRAInterval *> &All,
                        const std::vector<bool> &Placed, unsigned Count,
                        unsigned Lo, unsigned Hi) {
  int64_t Sum = 0;
  for (size_t K = 0; K != All.size(); ++K)
    if (Placed[K] && All[K]->start() >= Lo && All[K]->start() < Hi)
      Sum += All[K]->Uses ? int64_t(Count) - All[K]->Uses->index() : 1;
  return Sum;
}

// A union's floors follow what it holds: sums by start over the intervals
// placed, whether placed before or after the source was set, gone with a
// removal, a reset and the source's end.
TEST(GlobalRegAlloc, UnionFloorsFollowPlacements) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  GRARegState S(F.mf().getSubtarget<VGPUSubtarget>());
  Arena A;
  unsigned R = VGPU::R0_a + 5;
  auto place = [&](std::initializer_list<std::pair<unsigned, unsigned>> Segs,
                   std::initializer_list<unsigned> Uses) {
    GRAInterval *I = A.make(Segs, R);
    for (unsigned U : Uses)
      I->addUse(U, 0);
    I->PhysReg = R;
    S.assign(*I);
    return I;
  };
  GRARegUnion &U = S.getUnion(0, 5);
  GRAInterval *Early = place({{10, 14}}, {10, 12});
  S.setFloorSource(firstUseFloor, nullptr);
  // The first range empty: the interval is stored from 22 on.
  GRAInterval *Mid = place({{18, 18}, {22, 30}}, {20, 24});
  place({{40, 50}}, {8});
  struct Case {
    unsigned Lo, Hi;
    int64_t Sum;
  } Cases[] = {
      {0, 100, (100 - 10) + (100 - 24) + 1}, {10, 11, 90}, {11, 22, 0},
      {18, 23, 76}, {22, 40, 76},           {40, 41, 1},  {41, 100, 0},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(U.floorSum(C.Lo, C.Hi, 100), C.Sum) << C.Lo << "-" << C.Hi;
  S.unassign(*Mid);
  EXPECT_EQ(U.floorSum(0, 100, 100), 91);
  S.unassign(*Early);
  place({{60, 70}}, {66});
  EXPECT_EQ(U.floorSum(0, 100, 100), 1 + 34);
  EXPECT_EQ(U.floorSum(0, 100, 50), 1 - 16) << "a use beyond the count";
  S.setFloorSource(nullptr, nullptr);
  EXPECT_EQ(U.floorSum(0, 100, 100), 0);
  S.setFloorSource(firstUseFloor, nullptr);
  EXPECT_EQ(U.floorSum(0, 100, 100), 35);
  S.reset();
  EXPECT_FALSE(S.hasFloors());
  EXPECT_EQ(U.floorSum(0, 100, 100), 0);
}

// A register state over an empty function, with the first-use floors on.
struct FloorState {
  MIRFixture F;
  bool Read = F.read(mirModule("END 0", 0, 1));
  std::unique_ptr<GRARegState> S =
      Read ? std::make_unique<GRARegState>(F.mf().getSubtarget<VGPUSubtarget>())
           : nullptr;
  Arena A;
  FloorState() {
    if (S)
      S->setFloorSource(firstUseFloor, nullptr);
  }
};

// The first and last floors replaced by placements before and after them
// and by their removal: sums just outside the old bounds and just inside
// the new ones see the change.
TEST(GlobalRegAlloc, UnionFloorSumsAtMovedEnds) {
  FloorState T;
  ASSERT_TRUE(T.Read);
  GRARegState &S = *T.S;
  Arena &A = T.A;
  unsigned R = VGPU::R0_a + 7;
  auto place = [&](unsigned Start, unsigned Use) {
    GRAInterval *I = A.make({{Start, Start + 4}}, R);
    I->addUse(Use, 0);
    I->PhysReg = R;
    S.assign(*I);
    return I;
  };
  GRARegUnion &U = S.getUnion(0, 7);
  place(40, 42);
  struct Case {
    unsigned Lo, Hi;
    int64_t Sum;
  };
  auto check = [&](std::initializer_list<Case> Cases, const char *Step) {
    for (const Case &C : Cases)
      EXPECT_EQ(U.floorSum(C.Lo, C.Hi, 100), C.Sum)
          << Step << ": " << C.Lo << "-" << C.Hi;
  };
  check({{20, 40, 0}, {41, 70, 0}, {0, 100, 58}}, "one");
  GRAInterval *First = place(20, 22);
  GRAInterval *Last = place(60, 64);
  check({{20, 40, 78}, {21, 41, 58}, {41, 61, 36}, {0, 100, 172}}, "ends");
  S.unassign(*Last);
  check({{41, 61, 0}, {30, 50, 58}, {0, 61, 136}, {30, 100, 58}}, "last gone");
  S.unassign(*First);
  check({{20, 40, 0}, {0, 41, 58}, {0, 100, 58}}, "first gone");
}

// Many placements and removals in any order (the floors kept in chunks):
// every sum is the one a scan of the placed intervals gives.
TEST(GlobalRegAlloc, UnionFloorSumsFollowManyChanges) {
  FloorState T;
  ASSERT_TRUE(T.Read);
  GRARegState &S = *T.S;
  Arena &A = T.A;
  unsigned R = VGPU::R0_a + 9;
  constexpr unsigned N = 700, Count = 5000;
  std::vector<GRAInterval *> All;
  for (unsigned K = 0; K != N; ++K) {
    GRAInterval *I = A.make({{4 * K, 4 * K + 3}}, R);
    if (K % 3)
      I->addUse(4 * K + 1 + K % 2, 0);
    I->PhysReg = R;
    All.push_back(I);
  }
  std::vector<bool> Placed(N);
  auto scan = [&](unsigned Lo, unsigned Hi) {
    return scannedFloorSum(All, Placed, Count, Lo, Hi);
  };
  GRARegUnion &U = S.getUnion(0, 9);
  uint32_t Seed = 11;
  auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
  auto check = [&] {
    for (unsigned Q = 0; Q != 20; ++Q) {
      unsigned Lo = next() % (4 * N + 8), Hi = Lo + next() % (4 * N / 2);
      ASSERT_EQ(U.floorSum(Lo, Hi, Count), scan(Lo, Hi)) << Lo << "-" << Hi;
    }
    ASSERT_EQ(U.floorSum(0, 4 * N, Count), scan(0, 4 * N));
  };
  std::vector<unsigned> Order(N);
  for (unsigned K = 0; K != N; ++K)
    Order[K] = K;
  for (unsigned K = N; K > 1; --K)
    std::swap(Order[K - 1], Order[next() % K]);
  for (unsigned K = 0; K != N; ++K) {
    S.assign(*All[Order[K]]);
    Placed[Order[K]] = true;
    if (K % 50 == 0)
      check();
  }
  check();
  for (unsigned K = 0; K != N; ++K) {
    unsigned J = Order[(K * 7 + K / 100) % N];
    if (next() % 4 == 0)
      continue;
    S.unassign(*All[J]);
    Placed[J] = false;
    if (K % 40 == 0)
      check();
  }
  check();
  // One query asked again after each single change, and under another
  // count: the answer kept for it holds only while no floor changed.
  unsigned Lo = 4 * N / 4, Hi = 3 * 4 * N / 4;
  for (unsigned K = 0; K < N; K += 3) {
    ASSERT_EQ(U.floorSum(Lo, Hi, Count), scan(Lo, Hi));
    if (Placed[K])
      S.unassign(*All[K]);
    else
      S.assign(*All[K]);
    Placed[K] = !Placed[K];
    ASSERT_EQ(U.floorSum(Lo, Hi, Count), scan(Lo, Hi)) << K;
    ASSERT_EQ(U.floorSum(Lo, Hi, Count + 1) - U.floorSum(Lo, Hi, Count),
              [&] {
                int64_t With = 0;
                for (unsigned J = 0; J != N; ++J)
                  With += Placed[J] && All[J]->Uses &&
                          All[J]->start() >= Lo && All[J]->start() < Hi;
                return With;
              }());
  }
}

// Queries that go back and forth between two places of a union, a floor
// placed or removed near each between them, over several chunks: each sum
// is the scan's, whether the last bounds found still stand or moved.
TEST(GlobalRegAlloc, UnionFloorSumsAlternatingPlaces) {
  FloorState T;
  ASSERT_TRUE(T.Read);
  GRARegState &S = *T.S;
  Arena &A = T.A;
  unsigned R = VGPU::R0_a + 3;
  constexpr unsigned N = 400, Count = 3000;
  std::vector<GRAInterval *> All;
  std::vector<bool> Placed(N);
  for (unsigned K = 0; K != N; ++K) {
    GRAInterval *I = A.make({{4 * K, 4 * K + 2}}, R);
    if (K % 4)
      I->addUse(4 * K + 1, 0);
    I->PhysReg = R;
    All.push_back(I);
    if (K % 2) {
      S.assign(*I);
      Placed[K] = true;
    }
  }
  auto scan = [&](unsigned Lo, unsigned Hi) {
    return scannedFloorSum(All, Placed, Count, Lo, Hi);
  };
  GRARegUnion &U = S.getUnion(0, 3);
  auto toggle = [&](unsigned K) {
    if (Placed[K])
      S.unassign(*All[K]);
    else
      S.assign(*All[K]);
    Placed[K] = !Placed[K];
  };
  // Two places a quarter and three quarters in, moving up by a floor or
  // two, then down across chunk bounds; the upper bound of each query near
  // its lower one, or far.
  for (unsigned Step = 0; Step != 240; ++Step) {
    for (unsigned Place = 0; Place != 2; ++Place) {
      unsigned Up = Step < 120 ? Step / 2 : (239 - Step) / 2;
      unsigned K = (Place ? 3 * N / 4 : N / 4) + Up;
      unsigned Lo = 4 * K + Step % 3, Hi = Lo + (Step % 5 ? 9 + Step % 7 : 900);
      ASSERT_EQ(U.floorSum(Lo, Hi, Count), scan(Lo, Hi))
          << Step << " " << Lo << "-" << Hi;
      // A change just below, at or just above the bound found.
      toggle(K - 1 + Step % 3);
      ASSERT_EQ(U.floorSum(Lo, Hi, Count), scan(Lo, Hi))
          << Step << " " << Lo << "-" << Hi << " after a change";
    }
  }
}

// With no change between them, queries whose bounds step over the floors'
// starts one index at a time, up then down, across chunks: each bound
// just below, at and just above a start gives the scan's sum, whether the
// floor found for the last query still answers it or not.
TEST(GlobalRegAlloc, UnionFloorSumsStepOverStarts) {
  FloorState T;
  ASSERT_TRUE(T.Read);
  GRARegState &S = *T.S;
  Arena &A = T.A;
  unsigned R = VGPU::R0_a + 11;
  constexpr unsigned N = 300, Count = 2000;
  std::vector<GRAInterval *> All;
  std::vector<bool> Placed(N, true);
  for (unsigned K = 0; K != N; ++K) {
    GRAInterval *I = A.make({{5 * K, 5 * K + 3}}, R);
    if (K % 3)
      I->addUse(5 * K + 2, 0);
    I->PhysReg = R;
    S.assign(*I);
    All.push_back(I);
  }
  GRARegUnion &U = S.getUnion(0, 11);
  auto check = [&](unsigned Lo, unsigned Hi) {
    ASSERT_EQ(U.floorSum(Lo, Hi, Count),
              scannedFloorSum(All, Placed, Count, Lo, Hi))
        << Lo << "-" << Hi;
  };
  for (unsigned X = 0; X != 5 * N + 2; ++X)
    check(X, X + 7 + X % 11);
  for (unsigned X = 5 * N + 2; X-- != 0;)
    check(X, X + 700);
}

// Intervals leaving a union together: the ranges, floors and loss left
// are those of removing them one at a time, for blocks across chunks,
// sets interleaved with kept intervals, both ends, everything, a set given
// out of order, with the floors kept or not.
TEST(GlobalRegAlloc, UnionRemoveAllAsOneAtATime) {
  constexpr unsigned N = 600, Count = 9000, Domain = 8 * N;
  auto idsOf = [](std::initializer_list<std::pair<unsigned, unsigned>> Spans,
                  unsigned Step = 1) {
    std::vector<unsigned> Ids;
    for (auto [From, To] : Spans)
      for (unsigned K = From; K < To; K += Step)
        Ids.push_back(K);
    return Ids;
  };
  struct Case {
    const char *Name;
    std::vector<unsigned> Ids;
  } Cases[] = {
      {"block", idsOf({{200, 350}})},
      {"every third", idsOf({{100, 400}}, 3)},
      {"both ends", idsOf({{0, 10}, {N - 10, N}})},
      {"everything", idsOf({{0, N}})},
      {"one", idsOf({{77, 78}})},
  };
  std::vector<unsigned> Reversed = idsOf({{300, 420}});
  std::reverse(Reversed.begin(), Reversed.end());
  std::vector<Case> All(std::begin(Cases), std::end(Cases));
  All.push_back({"out of order", Reversed});
  for (bool Floors : {true, false}) {
    for (const Case &C : All) {
      SCOPED_TRACE(std::string(C.Name) + (Floors ? " with floors" : ""));
      FloorState T[2];
      ASSERT_TRUE(T[0].Read && T[1].Read);
      unsigned R = VGPU::R0_a + 4;
      std::vector<GRAInterval *> Ivs[2];
      for (unsigned W = 0; W != 2; ++W) {
        if (!Floors)
          T[W].S->setFloorSource(nullptr, nullptr);
        // Every fifth interval has a second range; most have a use.
        for (unsigned K = 0; K != N; ++K) {
          GRAInterval *I =
              K % 5 ? T[W].A.make({{8 * K, 8 * K + 3}}, R)
                    : T[W].A.make({{8 * K, 8 * K + 3}, {8 * K + 5, 8 * K + 7}}, R);
          if (K % 4)
            I->addUse(8 * K + 1 + K % 2, 0);
          I->PhysReg = R;
          T[W].S->assign(*I);
          Ivs[W].push_back(I);
        }
      }
      uint64_t Before = T[0].S->getRemovalClock();
      GRARegUnion &Together = T[0].S->getUnion(0, 4);
      GRARegUnion &Single = T[1].S->getUnion(0, 4);
      SmallVector<GRAInterval *, 16> Set;
      std::vector<bool> Placed(N, true);
      for (unsigned K : C.Ids) {
        Set.push_back(Ivs[0][K]);
        Single.remove(*Ivs[1][K]);
        Placed[K] = false;
      }
      Together.removeAll(Set);
      EXPECT_TRUE(T[0].S->lostSince(R, Before, 8 * C.Ids.front(),
                                    8 * C.Ids.front() + 1));
      auto indexOf = [&](unsigned W, const GRAInterval *I) {
        auto It = std::find(Ivs[W].begin(), Ivs[W].end(), I);
        return It == Ivs[W].end() ? ~0u : unsigned(It - Ivs[W].begin());
      };
      for (unsigned X = 0; X <= Domain; X += 3) {
        GRAInterval *A = Together.findFrom(X), *B = Single.findFrom(X);
        ASSERT_EQ(A ? indexOf(0, A) : ~0u, B ? indexOf(1, B) : ~0u) << X;
      }
      SmallVector<GRAInterval *, 16> InA, InB;
      Together.collect(InA);
      Single.collect(InB);
      ASSERT_EQ(InA.size(), InB.size());
      for (size_t K = 0; K != InA.size(); ++K)
        ASSERT_EQ(indexOf(0, InA[K]), indexOf(1, InB[K])) << K;
      uint32_t Seed = 3;
      auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
      for (unsigned Q = 0; Q != 60; ++Q) {
        unsigned Lo = next() % (Domain + 8), Hi = Lo + next() % (Domain / 3);
        int64_t Want =
            Floors ? scannedFloorSum(Ivs[0], Placed, Count, Lo, Hi) : 0;
        ASSERT_EQ(Together.floorSum(Lo, Hi, Count), Want) << Lo << "-" << Hi;
        ASSERT_EQ(Single.floorSum(Lo, Hi, Count), Want) << Lo << "-" << Hi;
      }
      // Placed again, the union takes them as before.
      for (unsigned K : C.Ids) {
        T[0].S->assign(*Ivs[0][K]);
        Placed[K] = true;
      }
      ASSERT_EQ(Together.floorSum(0, Domain, Count),
                Floors ? scannedFloorSum(Ivs[0], Placed, Count, 0, Domain) : 0);
    }
  }
}

// The removal clock: a register whose own union or a union sharing its
// storage lost a range since T says so; a register none of whose unions
// lost one still answers as it did at T. Placing adds nothing to clear.
TEST(GlobalRegAlloc, RemovalClockNamesTheRegistersThatLost) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  const auto &ST = F.mf().getSubtarget<VGPUSubtarget>();
  GRARegState S(ST);
  Arena A;
  GRAInterval *Q = A.make({{10, 20}});
  // Full registers 0-39 each hold a range meeting Q.
  std::vector<GRAInterval *> Held;
  for (unsigned P = 0; P != 40; ++P) {
    GRAInterval *H = A.make({{12, 14}}, VGPU::R0_a + P);
    H->PhysReg = VGPU::R0_a + P;
    S.assign(*H);
    Held.push_back(H);
  }
  // Every register of the six files with its interference answer at T.
  std::vector<std::pair<unsigned, bool>> Regs;
  for (unsigned File = 0; File != GRARegState::NumFiles; ++File)
    for (unsigned P = 0; P != GRARegState::getFileSize(File); ++P)
      Regs.push_back({GRARegState::getReg(File, P), S.isInterfering(Q, File, P)});
  uint64_t T = S.getRemovalClock();
  GRAInterval *Late = A.make({{16, 18}}, VGPU::R0_a + 50);
  Late->PhysReg = VGPU::R0_a + 50;
  S.assign(*Late);
  for (auto [R, Was] : Regs)
    EXPECT_FALSE(S.lostSince(R, T)) << "a placement clears register " << R;
  for (unsigned P : {3u, 35u})
    S.unassign(*Held[P]);
  unsigned Lost = 0;
  for (auto [R, Was] : Regs) {
    unsigned File, Pos;
    ASSERT_TRUE(GRARegState::locate(R, File, Pos));
    bool Now = S.isInterfering(Q, File, Pos);
    // Which unions R's answer reads: its own and those of its list.
    SmallVector<unsigned, 8> Reads = {R};
    S.getOverlaps(R, Reads);
    bool Touched = is_contained(Reads, unsigned(VGPU::R0_a + 3)) ||
                   is_contained(Reads, unsigned(VGPU::R0_a + 35));
    EXPECT_EQ(S.lostSince(R, T), Touched) << "register " << R;
    if (Was && !S.lostSince(R, T)) {
      EXPECT_TRUE(Now) << "register " << R << " freed without a loss";
    }
    Lost += S.lostSince(R, T);
  }
  EXPECT_GT(Lost, 2u) << "no register shares storage with the two";
  EXPECT_FALSE(S.isInterfering(Q, 0, 3));
  EXPECT_TRUE(S.isInterfering(Q, 0, 4));
  EXPECT_TRUE(S.isInterfering(Q, 0, 50)) << "placed after T, nothing lost";
  // A change of pool mode changes the sharing: every answer is stale.
  uint64_t U = S.getRemovalClock();
  S.setSinglePoolMode(true);
  for (auto [R, Was] : Regs)
    EXPECT_TRUE(S.lostSince(R, U)) << "register " << R;
  // A union emptied by the reset loses its ranges too.
  uint64_t V = S.getRemovalClock();
  S.reset();
  EXPECT_TRUE(S.lostSince(VGPU::R0_a + 4, V));
  EXPECT_FALSE(S.isInterfering(Q, 0, 4));

  // A loss away from the span asked about leaves the answer standing, as
  // long as every loss since is known.
  unsigned R60 = VGPU::R0_a + 60;
  GRAInterval *Near = A.make({{12, 14}}, R60), *Far = A.make({{30, 34}}, R60);
  for (GRAInterval *H : {Near, Far}) {
    H->PhysReg = R60;
    S.assign(*H);
  }
  uint64_t W = S.getRemovalClock();
  S.unassign(*Far);
  EXPECT_FALSE(S.lostSince(R60, W, 10, 20));
  EXPECT_TRUE(S.lostSince(R60, W, 25, 40));
  EXPECT_TRUE(S.lostSince(R60, W, 33, 35));
  EXPECT_FALSE(S.lostSince(R60, W, 34, 40)) << "the lost ranges are half-open";
  EXPECT_TRUE(S.lostSince(R60, W)) << "no span: any loss counts";
  EXPECT_TRUE(S.isInterfering(Q, 0, 60));
  // More losses than are kept: the older ones may have met the span.
  for (unsigned K = 0; K != 2; ++K) {
    S.assign(*Far);
    S.unassign(*Far);
  }
  EXPECT_FALSE(S.lostSince(R60, W, 10, 20)) << "three losses are known";
  S.assign(*Far);
  S.unassign(*Far);
  EXPECT_TRUE(S.lostSince(R60, W, 10, 20));
}

// Removes All[K] when it is placed, else places it unless a placed
// interval of its register overlaps it (a union holds ranges apart).
void togglePlacement(GRARegState &S, const std::vector<GRAInterval *> &All,
                     std::vector<bool> &Placed, unsigned K) {
  if (Placed[K]) {
    S.unassign(*All[K]);
    Placed[K] = false;
    return;
  }
  for (unsigned J = 0; J != All.size(); ++J)
    if (Placed[J] && All[J]->PhysReg == All[K]->PhysReg &&
        All[J]->overlaps(*All[K]))
      return;
  S.assign(*All[K]);
  Placed[K] = true;
}

// Interference answers kept from earlier questions follow placements and
// removals: after every change each answer is that of a plain scan over
// the intervals placed in the unions the register reads, in both pool
// modes.
TEST(GlobalRegAlloc, InterferenceFollowsManyChanges) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  for (bool Single : {false, true}) {
    GRARegState S(F.mf().getSubtarget<VGPUSubtarget>());
    S.setSinglePoolMode(Single);
    Arena A;
    uint32_t Seed = 7;
    auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
    // Full and half registers 0-5.
    std::vector<unsigned> Regs;
    for (unsigned P = 0; P != 6; ++P) {
      Regs.push_back(GRARegState::getReg(0, P));
      Regs.push_back(GRARegState::getReg(1, P));
    }
    auto segments = [&](GRAInterval *I, unsigned N) {
      unsigned X = next() % 800;
      for (unsigned K = 0; K != N; ++K) {
        unsigned Len = 1 + next() % 24;
        I->addSegment(X, X + Len);
        X += Len + 1 + next() % 30;
      }
    };
    std::vector<GRAInterval *> All;
    for (unsigned K = 0; K != 300; ++K) {
      unsigned R = Regs[next() % Regs.size()];
      GRAInterval *I = A.make({}, R);
      segments(I, 1 + next() % 3);
      I->PhysReg = R;
      All.push_back(I);
    }
    std::vector<bool> Placed(All.size());
    auto plain = [&](const GRAInterval &Q, unsigned R) {
      SmallVector<unsigned, 8> Reads = {R};
      S.getOverlaps(R, Reads);
      for (unsigned K = 0; K != All.size(); ++K)
        if (Placed[K] && is_contained(Reads, All[K]->PhysReg) &&
            All[K]->overlaps(Q))
          return true;
      return false;
    };
    unsigned Met = 0, Asked = 0;
    for (unsigned Step = 0; Step != 3000; ++Step) {
      togglePlacement(S, All, Placed, next() % All.size());
      for (unsigned Q = 0; Q != 6; ++Q) {
        GRAInterval *I = A.make({});
        segments(I, 1 + next() % 2);
        unsigned R = Regs[next() % Regs.size()], File, Pos;
        ASSERT_TRUE(GRARegState::locate(R, File, Pos));
        bool Want = plain(*I, R);
        ASSERT_EQ(S.isInterfering(I, File, Pos), Want)
            << "step " << Step << " register " << R << " single " << Single;
        Met += Want;
        ++Asked;
      }
    }
    // Both answers are met often.
    EXPECT_GT(Met, Asked / 5);
    EXPECT_LT(Met, Asked - Asked / 5);
  }
}

// The walk for the first register that lost a range since a clock passes
// blocks of registers that lost nothing: every answer against the walk
// position by position, over placements and removals across the file.
TEST(GlobalRegAlloc, FirstLostFollowsManyRemovals) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  for (bool Single : {false, true}) {
    GRARegState S(F.mf().getSubtarget<VGPUSubtarget>());
    S.setSinglePoolMode(Single);
    Arena A;
    uint32_t Seed = 5;
    auto next = [&] { return (Seed = Seed * 1103515245u + 12345u) >> 8; };
    ArrayRef<MCPhysReg> Order =
        VGPU::FullRCRegClass.getRawAllocationOrder(F.mf());
    ASSERT_GT(Order.size(), 64u);
    // Full registers over the first 80 positions, and half ones.
    std::vector<unsigned> Regs;
    for (unsigned P = 0; P != 80; ++P)
      Regs.push_back(Order[P]);
    for (unsigned P = 0; P != 12; ++P)
      Regs.push_back(GRARegState::getReg(1, 5 * P));
    std::vector<GRAInterval *> All;
    for (unsigned K = 0; K != 400; ++K) {
      unsigned R = Regs[next() % Regs.size()];
      unsigned X = next() % 800;
      GRAInterval *I = A.make({{X, X + 1 + next() % 40}}, R);
      I->PhysReg = R;
      All.push_back(I);
    }
    std::vector<bool> Placed(All.size());
    std::vector<uint64_t> Clocks = {S.getRemovalClock()};
    unsigned Passed = 0, Asked = 0;
    for (unsigned Step = 0; Step != 3000; ++Step) {
      togglePlacement(S, All, Placed, next() % All.size());
      Clocks.push_back(S.getRemovalClock());
      for (unsigned Q = 0; Q != 4; ++Q) {
        // Mostly a recent clock: few registers lost a range since.
        uint64_t T = Clocks[Clocks.size() - 1 - next() % std::min<size_t>(
                                                   Clocks.size(), 1 + Q * 20)];
        unsigned From = next() % 70, To = From + next() % (Order.size() - From);
        unsigned Lo = next() % 800, Hi = Lo + 1 + next() % 60;
        unsigned Want = From;
        while (Want < To && !S.lostSince(Order[Want], T, Lo, Hi))
          ++Want;
        ASSERT_EQ(S.firstLostSince(Order, From, To, T, Lo, Hi), Want)
            << "step " << Step << " single " << Single;
        Passed += Want - From >= 32;
        ++Asked;
      }
    }
    // Long walks, which pass whole blocks, are met often.
    EXPECT_GT(Passed, Asked / 10);
  }
}

// A register outside the files in an order is a stop the walk returns at,
// even when another register of its block lost a range since.
TEST(GlobalRegAlloc, FirstLostStopsAtAnOutsideRegister) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  GRARegState S(F.mf().getSubtarget<VGPUSubtarget>());
  Arena A;
  ArrayRef<MCPhysReg> Full = VGPU::FullRCRegClass.getRawAllocationOrder(F.mf());
  ASSERT_GE(Full.size(), 16u);
  std::vector<MCPhysReg> Order(Full.begin(), Full.begin() + 16);
  const MCPhysReg Outside = VGPURegisterInfo::NumArchRegs + 4;
  Order[5] = Outside;
  GRAInterval *I = A.make({{10, 20}}, Order[0]);
  I->PhysReg = Order[0];
  S.assign(*I);
  S.unassign(*I);
  // The walk keeps the order's block maxima from here on.
  uint64_t T = S.getRemovalClock();
  EXPECT_EQ(S.firstLostSince(Order, 0, 16, T, 0, 100), 5u);
  S.assign(*I);
  S.unassign(*I);
  T = S.getRemovalClock();
  EXPECT_EQ(S.firstLostSince(Order, 0, 16, T, 0, 100), 5u);
  EXPECT_EQ(S.firstLostSince(Order, 6, 16, T, 0, 100), 16u);
  EXPECT_EQ(S.firstLostSince(Order, 0, 16, T - 1, 0, 100), 0u);
}

// The move classification of a register swap and of slot moves.
TEST(GlobalRegAlloc, ClassifyMove) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  const auto &ST = F.mf().getSubtarget<VGPUSubtarget>();
  GRAMoveGraph G;
  GRALocation *A = G.getLocation(false, VGPU::R0_a);
  GRALocation *B = G.getLocation(false, VGPU::R0_b);
  GRAMove *AB = G.addMove(A, B);
  EXPECT_EQ(GRAMoveGraph::classifyMove(G, *AB, ST, false), 0x100u | 0x400u);
  GRAMove *BA = G.addMove(B, A);
  EXPECT_EQ(G.addMove(B, A), BA) << "a move is entered once";
  // Each source is written by the other move, each destination read.
  EXPECT_EQ(GRAMoveGraph::classifyMove(G, *AB, ST, false),
            0x4u | 0x10u | 0x100u | 0x400u);
  GRALocation *S1 = G.getLocation(true, 1), *S2 = G.getLocation(true, 2);
  GRAMove *SS = G.addMove(S1, S2);
  EXPECT_EQ(GRAMoveGraph::classifyMove(G, *SS, ST, false), 0x200u | 0x800u);
  GRAMove *RS = G.addMove(A, S1);
  EXPECT_EQ(GRAMoveGraph::classifyMove(G, *RS, ST, false) & 0xF00u,
            0x100u | 0x800u);
  G.removeMove(RS);
  G.removeMove(SS);
  G.removeMove(BA);
  EXPECT_EQ(GRAMoveGraph::classifyMove(G, *AB, ST, false), 0x100u | 0x400u);
}

// A graph cleared and filled again, as the edge and split walks reuse one:
// the old locations are forgotten, the new ones start with no moves, and a
// negative slot is found like any other.
TEST(GlobalRegAlloc, MoveGraphClearedAndReused) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  const auto &ST = F.mf().getSubtarget<VGPUSubtarget>();
  GRAMoveGraph G;
  GRALocation *A = G.getLocation(false, VGPU::R0_a);
  GRALocation *B = G.getLocation(false, VGPU::R0_b);
  G.addMove(A, B);
  G.addMove(B, A);
  G.addMove(G.getLocation(true, 3), A);
  for (int Round = 0; Round != 3; ++Round) {
    G.clear();
    EXPECT_TRUE(G.empty());
    EXPECT_EQ(G.findLocation(false, VGPU::R0_a), nullptr);
    EXPECT_EQ(G.findLocation(true, 3), nullptr);
    GRALocation *B2 = G.getLocation(false, VGPU::R0_b);
    EXPECT_EQ(B2->ReadCount + B2->WriteCount, 0u);
    EXPECT_FALSE(B2->IsSlot);
    EXPECT_EQ(B2->Value, int(VGPU::R0_b));
    GRALocation *N = G.getLocation(true, -2);
    EXPECT_EQ(G.getLocation(true, -2), N);
    EXPECT_EQ(G.findLocation(false, -2), nullptr);
    GRALocation *S = G.getLocation(true, 3);
    EXPECT_NE(S, N);
    EXPECT_EQ(G.getLocation(false, VGPU::R0_b), B2);
    GRAMove *M = G.addMove(N, B2);
    G.addMove(S, G.getLocation(false, VGPU::R0_a));
    EXPECT_EQ(G.moves().size(), 2u);
    EXPECT_EQ(G.moves().back(), M) << "newest first";
    EXPECT_EQ(GRAMoveGraph::classifyMove(G, *M, ST, false), 0x200u | 0x400u);
  }
}

// pieceAt on a chain split again and again, at piece ends, inside pieces
// and between segments: the piece the chain walk gives for every index,
// while the chain is short and walked and once it is long and listed.
TEST(GlobalRegAlloc, PieceAtFollowsEverySplit) {
  Arena A;
  GRAInterval *Head = A.make({{0, 40}, {44, 60}, {70, 100}, {104, 300}});
  auto walk = [&](unsigned X) -> GRAInterval * {
    for (GRAInterval *P = Head; P; P = P->NextPiece) {
      if (P->end() > X)
        return P;
      if (P->end() == X)
        return P->NextPiece && P->NextPiece->start() == X ? P->NextPiece : P;
    }
    return nullptr;
  };
  auto check = [&](unsigned Split) {
    for (unsigned X = 0; X != 310; ++X)
      ASSERT_EQ(VGPUGlobalRegAlloc::pieceAt(Head, X), walk(X))
          << "after the split at " << Split << ", index " << X;
  };
  // Splits of the head, of middle pieces and of the last one, at a piece's
  // end (its next piece starts there) and between segments, in no order.
  std::vector<unsigned> Splits = {150, 20, 120, 180, 60, 42, 100, 30, 190, 62};
  for (unsigned X = 201; X < 300; X += 9)
    Splits.push_back(X);
  for (unsigned X : {5u, 75u, 110u, 130u, 160u, 170u, 85u, 52u, 12u, 47u})
    Splits.push_back(X);
  for (unsigned X : Splits) {
    GRAInterval *P = VGPUGlobalRegAlloc::pieceAt(Head, X);
    ASSERT_TRUE(P) << X;
    P->splitAt(X);
    check(X);
  }
  EXPECT_TRUE(Head->Pieces) << "a long chain is listed";
  unsigned N = 0;
  for (GRAInterval *P = Head; P; P = P->NextPiece)
    ++N;
  EXPECT_GE(N, 25u);
  if (Head->Pieces) {
    EXPECT_EQ(Head->Pieces->size(), N);
  }
}

// Wherever a split value has two pieces at two points, one of its piece
// ends lies between them and markBetween marks it; between points inside
// one piece of every value it marks nothing.
TEST(GlobalRegAlloc, PieceEndsMarkEveryValueWithTwoPieces) {
  Arena A;
  std::mt19937 Rng(7);
  std::vector<GRAInterval *> Heads;
  for (unsigned V = 0; V != 6; ++V) {
    GRAInterval *H = A.make({{4 * V, 120}, {130 + V, 200}, {206, 300 - 8 * V}},
                            Register::index2VirtReg(V).id());
    Heads.push_back(H);
    // Value 5 stays in one piece.
    for (unsigned K = 0; V != 5 && K != 3 + 4 * V; ++K) {
      unsigned X = 2 + Rng() % 296;
      if (GRAInterval *P = VGPUGlobalRegAlloc::pieceAt(H, X))
        P->splitAt(X);
    }
  }
  GRAPieceEnds E;
  E.build(A.A.Intervals, 6);
  unsigned Quiet = 0;
  for (unsigned T = 0; T != 4000; ++T) {
    unsigned X = Rng() % 320, Y = T % 2 ? X + 1 : Rng() % 320;
    bool Any = E.markBetween(X, Y);
    Quiet += !Any;
    for (unsigned V = 0; V != 5; ++V)
      if (VGPUGlobalRegAlloc::pieceAt(Heads[V], X) !=
          VGPUGlobalRegAlloc::pieceAt(Heads[V], Y)) {
        ASSERT_TRUE(Any) << X << " " << Y;
        ASSERT_EQ(E.marks()[V], E.mark()) << "value " << V << " at " << X << " " << Y;
      }
  }
  EXPECT_GT(Quiet, 0u);
  // Past every end.
  EXPECT_FALSE(E.markBetween(310, 319));
  // The one-piece value is never marked.
  ASSERT_TRUE(E.markBetween(0, 319));
  EXPECT_NE(E.marks()[5], E.mark());
  EXPECT_EQ(E.marks()[0], E.mark());
}

// Merges that go on from the last merged use give the list a merge from
// the head gives, and a finger past the list's first index is not used.
TEST(GlobalRegAlloc, MergeUsesGoesOnFromTheLastMerge) {
  auto list = [](const GRAInterval &I) {
    std::vector<std::pair<unsigned, uint32_t>> L;
    for (const GRAUse *U = I.Uses; U; U = U->Next)
      L.push_back({U->index(), U->flags()});
    return L;
  };
  // Each row is merged in turn into an interval holding 10 and 40.
  std::vector<std::vector<unsigned>> Webs[] = {
      {{12, 14}, {16, 20}, {44, 46}},  // in order: each merge after the last
      {{44, 46}, {12, 14}, {16}},      // the finger lies past the next list
      {{40, 42}, {42}, {8, 10, 50}},   // equal indexes join their flags
      {{}, {30}, {}, {2}},             // empty lists keep the finger
  };
  for (const auto &Web : Webs) {
    Arena A;
    GRAInterval *Fingered = A.make({}), *Head = A.make({});
    for (GRAInterval *I : {Fingered, Head}) {
      I->addUse(10, GRAUse::D);
      I->addUse(40, 0);
    }
    GRAUse *Finger = nullptr;
    for (const std::vector<unsigned> &Row : Web) {
      GRAInterval *Src = A.make({});
      for (unsigned X : Row)
        Src->addUse(X, GRAUse::V);
      Finger = Fingered->mergeUses(Finger, Src->Uses, GRAUse::P);
      Head->addUses(Src->Uses, GRAUse::P);
      ASSERT_EQ(list(*Fingered), list(*Head));
      if (!Row.empty()) {
        ASSERT_TRUE(Finger);
        EXPECT_EQ(Finger->index(), Row.back()) << "the last merged use";
      }
    }
  }
}

// The hint table by register follows every change the target machine
// takes, and the budget answers follow the marks.
TEST(GlobalRegAlloc, HintTableAndBudgetAnswersFollowChanges) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
                               "EXTENDREGUSE %0, 1\nEXTENDREGUSE %1, 1\nEND 0",
                               0, 1)));
  auto V = [](unsigned N) { return Register::index2VirtReg(N); };
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.setupFunction(F.mf());
  RA.computeRegisterBudget();
  EXPECT_EQ(RA.getHint(V(0)).Kind, 0u);
  EXPECT_EQ(RA.getHint(V(1)).Kind, 0u);
  F.TM->setRegHint(F.mf(), V(1), {12, V(0).id()});
  EXPECT_EQ(RA.getHint(V(1)).Kind, 12u) << "a hint set behind the table";
  EXPECT_EQ(RA.getHint(V(1)).Word, V(0).id());
  RA.setHint(V(0), 6, 0);
  EXPECT_EQ(RA.getHint(V(0)).Kind, 6u);
  EXPECT_EQ(RA.getHint(V(1)).Kind, 12u);
  F.TM->eraseRegHints(F.mf());
  EXPECT_EQ(RA.getHint(V(0)).Kind, 0u) << "the function's hints erased";
  EXPECT_EQ(RA.getHint(V(1)).Kind, 0u);

  // Full registers one after another: the answer turns once the marks
  // leave no room, and stands as asked again; raising the mark changes it.
  unsigned Last = 0;
  while (Last < 192 && RA.fitsBudgetWith(0, Last))
    ++Last;
  ASSERT_GT(Last, 0u);
  EXPECT_EQ(RA.fitsBudgetWith(0, Last), RA.computeFitsBudgetWith(0, Last));
  for (unsigned P = 0; P != 192; ++P)
    ASSERT_EQ(RA.fitsBudgetWith(0, P), RA.computeFitsBudgetWith(0, P)) << P;
  if (Last < 192) {
    EXPECT_FALSE(RA.fitsBudgetWith(0, Last));
    const_cast<unsigned *>(RA.getHighWaterMark())[0] = Last + 1;
    EXPECT_FALSE(RA.fitsBudgetWith(0, 0)) << "the marks alone are too many";
    EXPECT_EQ(RA.fitsBudgetWith(0, 0), RA.computeFitsBudgetWith(0, 0));
    const_cast<unsigned *>(RA.getHighWaterMark())[0] = 0;
    EXPECT_TRUE(RA.fitsBudgetWith(0, 0));
  }
}

// The function set-up: pool mode 2 reserves two full registers and one
// half register at the top of the budget.
TEST(GlobalRegAlloc, TopReservations) {
  struct Case {
    uint32_t Limit;
    unsigned Full0, Full1;
  } Cases[] = {{0, 191, 190}, {16, 63, 62}};
  for (const Case &C : Cases) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0",
                                 0, 1)));
    F.TM->getCompileFlags().PreallocatedRegMode = 1;
    F.TM->getCompileFlags().RegisterBudget = C.Limit;
    VGPUGlobalRegAlloc RA(F.TM.get());
    RA.setupFunction(F.mf());
    EXPECT_EQ(F.TM->getPreallocRegisterFuncState(), 2u);
    const GRARegState &S = RA.getRegState();
    EXPECT_TRUE(S.isBlocked(0, C.Full0));
    EXPECT_TRUE(S.isBlocked(0, C.Full1));
    unsigned Half = 191;
    if (C.Full0 < 95) {
      SmallVector<unsigned, 8> O;
      VGPURegisterInfo::getOverlappingRegs(
          O, F.mf().getSubtarget<VGPUSubtarget>(), VGPU::R0_a + C.Full0, true);
      Half = 0;
      for (unsigned R : O) {
        unsigned File, Pos;
        if (GRARegState::locate(R, File, Pos) && File == 1)
          Half = std::max(Half, Pos);
      }
    }
    EXPECT_TRUE(S.isBlocked(1, Half)) << Half;
  }
}

// A function the local allocator finished is left alone.
TEST(GlobalRegAlloc, LocalResultKept) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0", 0,
                               1, "  regAllocState: 1\n")));
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.runOnMachineFunction(F.mf());
  EXPECT_TRUE(has(F.body(), "%0:fullrc = FMOVri")) << F.body();
}

// The simple pipeline's fallback: a single block the local allocator gave
// up on is placed here, run directly (no loop information).
TEST(GlobalRegAlloc, SimplePipelineFallback) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(
      "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FADDrr %0, %1, 1\n"
      "EXTENDREGUSE %2, 1\nEND 0",
      0, 1, "  regAllocState: 3\n")));
  F.TM->getCompileFlags().UseSimplePipeline = 1;
  setRecord(true);
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.doInitialization(*F.M);
  RA.runDirect(F.mf());
  setRecord(false);
  EXPECT_EQ(getRegAllocState(F.mf()), 1u);
  EXPECT_FALSE(hasVirtualRegister(F.body())) << F.body();
  const VGPUAllocRecord *Rec = findAllocRecord(F.mf());
  ASSERT_TRUE(Rec);
  EXPECT_EQ(checkAllocationRecord(F.mf(), *Rec), "");
}

// The allocator's direct set-up is refused.
TEST(GlobalRegAlloc, DirectSetUpIsFatal) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0", 0, 1)));
  VGPUGlobalRegAlloc RA(F.TM.get());
  EXPECT_TRUE(has(trapOf([&] { RA.doDirectInitialization(*F.M); }),
                  "no direct set-up"));
  EXPECT_TRUE(has(trapOf([&] { RA.doDirectFinalization(*F.M); }),
                  "no direct tear-down"));
}

// Hints: a kind-12 follower takes its leader's free register; two
// intervals starting together go lower register first; a kind-10 chain
// that loops is an internal error.
TEST(GlobalRegAlloc, FollowerTakesLeaderRegister) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(
      "%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\n%1 = FMOVri 2, 1\n"
      "EXTENDREGUSE %1, 1\nEND 0",
      0, 1, "  regAllocState: 3\n")));
  F.TM->setRegHint(F.mf(), Register::index2VirtReg(1),
                   {12, Register::index2VirtReg(0).id()});
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.runOnMachineFunction(F.mf());
  std::string B = F.body();
  EXPECT_TRUE(has(B, "$r0_a = FMOVri 1, 1")) << B;
  EXPECT_TRUE(has(B, "$r0_a = FMOVri 2, 1")) << B;
}

TEST(GlobalRegAlloc, TiedChainLoopIsFatal) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(
      "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\nEXTENDREGUSE %0, 1\n"
      "EXTENDREGUSE %1, 1\nEND 0",
      0, 1, "  regAllocState: 3\n")));
  F.TM->setRegHint(F.mf(), Register::index2VirtReg(0),
                   {10, Register::index2VirtReg(1).id()});
  F.TM->setRegHint(F.mf(), Register::index2VirtReg(1),
                   {10, Register::index2VirtReg(0).id()});
  VGPUGlobalRegAlloc RA(F.TM.get());
  EXPECT_TRUE(has(trapOf([&] { RA.runOnMachineFunction(F.mf()); }),
                  "tied-hint chain"));
}

// A vector run is placed on consecutive registers from its field.
TEST(GlobalRegAlloc, VectorRunTogether) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(
      "%0 = FMOVri 9, 1\nEXTENDREGUSE %0, 1\n%1 = FMOVri 1, 1\n"
      "%2 = FMOVri 2, 1\n%3 = FMOVri 3, 1\nEXTENDREGUSE3 %1, %2, %3, 1\nEND 0",
      0, 1, "  regAllocState: 3\n")));
  auto Run = [&](unsigned Reg, unsigned Pos, unsigned After) {
    F.TM->setRegHint(F.mf(), Register::index2VirtReg(Reg),
                     {3, After | Pos << 8 | 1u << 16});
  };
  Run(1, 0, 2);
  Run(2, 1, 1);
  Run(3, 2, 0);
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.runOnMachineFunction(F.mf());
  std::string B = F.body();
  EXPECT_TRUE(has(B, "EXTENDREGUSE3 killed $r0_b, killed $r0_c, killed $r0_d"))
      << B;
}

// Constant PHI operands reach the result on both edge kinds: moves at the
// end of the (split) predecessor and moves at the start of a block with one
// predecessor.
TEST(GlobalRegAlloc, ConstantPHIOperandOnBothEdgeKinds) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(
      "bb.0:\nsuccessors: %bb.1, %bb.2\n%0 = FMOVri 1, 1\n"
      "%5 = FCMP32ri %0, float 0.000000e+00, 4, 16777217\n"
      "BRANCH %5, %bb.2, 1\n"
      "bb.1:\nsuccessors: %bb.2\n%6 = PHI %0, %bb.0\n%2 = FADDrr %6, %0, 1\n"
      "bb.2:\n%3 = PHI %0, %bb.0, %2, %bb.1\nEXTENDREGUSE %3, 1\nEND 0",
      0, 1, "", "mk4kv1-unknown-unknown", "%5 predrc")));
  MachineFunction &MF = F.mf();
  auto Block = [&](unsigned N) { return MF.getBlockNumbered(N); };
  Block(1)->front().getOperand(1).ChangeToImmediate(9);
  Block(2)->front().getOperand(1).ChangeToImmediate(7);
  setRecord(true);
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.runOnMachineFunction(MF);
  setRecord(false);
  std::string B = F.body();
  EXPECT_FALSE(has(B, "PHI")) << B;
  EXPECT_TRUE(has(B, "= FMOVri 7, 1")) << B;
  EXPECT_TRUE(has(B, "= FMOVri 9, 1")) << B;
  EXPECT_EQ(RA.getMoveCounts()[2], 2u);
  const VGPUAllocRecord *Rec = findAllocRecord(MF);
  ASSERT_TRUE(Rec);
  EXPECT_EQ(checkAllocationRecord(MF, *Rec), "") << B;
}

// A block of one jump is threaded: its predecessor branches to the jump's
// target and the block goes. A block with anything before its jump stays.
TEST(GlobalRegAlloc, JumpBlocksThreaded) {
  struct Case {
    const char *Block1;
    bool Threaded;
  } Cases[] = {{"JUMP %bb.3, 1\n", true},
               {"EXTENDREGUSE %0, 1\nJUMP %bb.3, 1\n", false}};
  for (const Case &C : Cases) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(
        std::string("bb.0:\nsuccessors: %bb.1, %bb.2\n%0 = FMOVri 1, 1\n"
                    "%5 = FCMP32ri %0, float 0.000000e+00, 4, 16777217\n"
                    "BRANCH %5, %bb.2, 1\n"
                    "bb.1:\nsuccessors: %bb.3\n") +
            C.Block1 +
            "bb.2:\nsuccessors: %bb.3\n%2 = FADDrr %0, %0, 1\n"
            "JUMP %bb.3, 1\n"
            "bb.3:\nEXTENDREGUSE %0, 1\nEND 0",
        0, 1, "", "mk4kv1-unknown-unknown", "%5 predrc")));
    MachineFunction &MF = F.mf();
    MachineBasicBlock *B0 = MF.getBlockNumbered(0), *B3 = MF.getBlockNumbered(3);
    VGPUGlobalRegAlloc RA(F.TM.get());
    RA.runOnMachineFunction(MF);
    std::string B = F.body();
    EXPECT_EQ(MF.size(), C.Threaded ? 3u : 4u) << B;
    EXPECT_EQ(B0->isSuccessor(B3), C.Threaded) << B;
    EXPECT_EQ(MF.getBlockNumbered(1) == nullptr, C.Threaded) << B;
    EXPECT_FALSE(hasVirtualRegister(B)) << B;
    EXPECT_TRUE(MF.verify(nullptr, nullptr, false)) << B;
  }
}

// Which PHI phase runs, by generation and option (no loops here: depth 0).
TEST(GlobalRegAlloc, PHIPhaseChoice) {
  struct Case {
    const char *Triple;
    bool Coalesce;
    unsigned Phase; // 0 none, 1 coalescePHIs, 2 hintPHIs
  } Cases[] = {{"mk2av1-unknown-unknown", true, 1},
               {"mk2av1-unknown-unknown", false, 2},
               {"mk3av1-unknown-unknown", true, 1},
               {"mk3av1-unknown-unknown", false, 0}};
  auto &Opt = *static_cast<cl::opt<bool> *>(
      cl::getRegisteredOptions()["coalesce-phi"]);
  for (const Case &C : Cases) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(
        "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, 1\nJUMP %bb.1, 1\n"
        "bb.1:\n%1 = PHI %0, %bb.0\nEXTENDREGUSE %1, 1\nEND 0",
        0, 1, "", C.Triple)));
    Opt.setValue(C.Coalesce);
    VGPUGlobalRegAlloc RA(F.TM.get());
    RA.runOnMachineFunction(F.mf());
    Opt.setValue(true);
    EXPECT_EQ(RA.getPHIPhase(), C.Phase) << C.Triple << " " << C.Coalesce;
    EXPECT_FALSE(hasVirtualRegister(F.body())) << F.body();
  }
}

// A plain copy between two registers of one class is folded: the reader
// takes the source and the copy goes.
TEST(GlobalRegAlloc, CopyFolding) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\n%1 = COPY %0\n"
                               "EXTENDREGUSE %1, 1\nEND 0",
                               0, 1, "  regAllocState: 3\n")));
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.runOnMachineFunction(F.mf());
  std::string B = F.body();
  EXPECT_FALSE(has(B, "COPY")) << B;
  EXPECT_TRUE(has(B, "$r0_a = FMOVri 1, 1\n    EXTENDREGUSE killed $r0_a")) << B;
}

// The same machine code in two contexts on two threads gives one result.
TEST(GlobalRegAlloc, SameResultInTwoContexts) {
  const std::string Text = mirModule(
      "bb.0:\nsuccessors: %bb.1, %bb.2\n%0 = FMOVri 1, 1\n%4 = FMOVri 3, 1\n"
      "%1 = FCMP32ri %0, float 0.000000e+00, 4, 16777217\nBRANCH %1, %bb.2, 1\n"
      "bb.1:\nsuccessors: %bb.2\n%2 = FADDrr %0, %4, 1\n"
      "bb.2:\n%3 = PHI %4, %bb.0, %2, %bb.1\nEXTENDREGUSE %3, 1\n"
      "EXTENDREGUSE %0, 1\nEND 0",
      0, 1, "", "mk4kv1-unknown-unknown", "%1 predrc");
  std::string Out[2];
  auto Run = [&](unsigned K) {
    MIRFixture F;
    if (!F.read(Text))
      return;
    VGPUGlobalRegAlloc RA(F.TM.get());
    RA.runOnMachineFunction(F.mf());
    Out[K] = F.body();
  };
  std::thread A(Run, 0), B(Run, 1);
  A.join();
  B.join();
  EXPECT_FALSE(Out[0].empty());
  EXPECT_FALSE(hasVirtualRegister(Out[0])) << Out[0];
  EXPECT_EQ(Out[0], Out[1]);
}

// A loop whose PHI carries a sum around the back edge; EntryLiveIns is the
// entry block's live-in line, if any.
std::string loopModule(const std::string &EntryLiveIns = "") {
  return mirModule(
      "bb.0:\n" + EntryLiveIns +
          "successors: %bb.1\n%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
          "JUMP %bb.1, 1\n"
          "bb.1:\nsuccessors: %bb.1, %bb.2\n%2 = PHI %0, %bb.0, %3, %bb.1\n"
          "%3 = FADDrr %2, %1, 1\n%5 = FCMP32ri %3, float 0.000000e+00, 4, 16777217\n"
          "BRANCH %5, %bb.1, 1\n"
          "bb.2:\nEXTENDREGUSE %3, 1\nEXTENDREGUSE %1, 1\nEND 0",
      0, 1, "  regAllocState: 4\n", "mk4kv1-unknown-unknown", "%5 predrc");
}

// The simple pipeline runs the allocator without a pass manager: a loop
// still gets its block order and values live around the back edge.
TEST(GlobalRegAlloc, DirectRunOfALoop) {
  MIRFixture F;
  ASSERT_TRUE(F.read(loopModule()));
  F.TM->getCompileFlags().UseSimplePipeline = 1;
  setRecord(true);
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.doInitialization(*F.M);
  RA.runDirect(F.mf());
  setRecord(false);
  std::string B = F.body();
  EXPECT_FALSE(hasVirtualRegister(B)) << B;
  EXPECT_EQ(RA.getMaxLoopDepth(), 1u);
  const VGPUAllocRecord *Rec = findAllocRecord(F.mf());
  ASSERT_TRUE(Rec);
  EXPECT_EQ(checkAllocationRecord(F.mf(), *Rec), "") << B;
  EXPECT_TRUE(F.mf().verify(nullptr, nullptr, false)) << B;
}

// Each block's live-ins come out sorted by register, each register once
// with its entries' lanes merged: the entries a block had before (one
// register twice, with two lane sets, one without lanes) and the registers
// of the values that enter it. A short list, and one of 40 registers in falling order.
TEST(GlobalRegAlloc, LiveInsSortedAndMerged) {
  std::string Long;
  for (unsigned R = 39; R >= 2; --R)
    Long += ", $r" + std::to_string(R) + "_a";
  for (const std::string &More : {std::string(), Long}) {
    MIRFixture F;
    ASSERT_TRUE(F.read(loopModule("liveins: $r41_a, $r40_a:0x0000000000000002, "
                                  "$r40_a:0x0000000000000001, "
                                  "$r42_a:0x0000000000000000" +
                                  More + "\n")));
    F.TM->getCompileFlags().UseSimplePipeline = 1;
    MachineBasicBlock &Entry = F.mf().front();
    size_t Entries = Entry.getLiveIns().size();
    ASSERT_EQ(Entries, More.empty() ? 4u : 42u);
    MCPhysReg Later = Entry.getLiveIns()[0].PhysReg,
              Twice = Entry.getLiveIns()[1].PhysReg,
              NoLanes = Entry.getLiveIns()[3].PhysReg;
    std::vector<MCPhysReg> Regs;
    for (const MachineBasicBlock::RegisterMaskPair &E : Entry.getLiveIns())
      Regs.push_back(E.PhysReg);
    llvm::sort(Regs);
    Regs.erase(std::unique(Regs.begin(), Regs.end()), Regs.end());
    VGPUGlobalRegAlloc RA(F.TM.get());
    RA.doInitialization(*F.M);
    RA.runDirect(F.mf());
    std::string B = F.body();
    ASSERT_FALSE(hasVirtualRegister(B)) << B;
    for (MachineBasicBlock &MBB : F.mf()) {
      const std::vector<MachineBasicBlock::RegisterMaskPair> &L = MBB.getLiveIns();
      for (size_t K = 1; K < L.size(); ++K)
        EXPECT_LT(L[K - 1].PhysReg, L[K].PhysReg) << B;
    }
    std::vector<MCPhysReg> Out;
    for (const MachineBasicBlock::RegisterMaskPair &E : Entry.getLiveIns())
      Out.push_back(E.PhysReg);
    EXPECT_EQ(Out, Regs) << B;
    auto Lanes = [&](MCPhysReg Reg) {
      for (const MachineBasicBlock::RegisterMaskPair &E : Entry.getLiveIns())
        if (E.PhysReg == Reg)
          return E.LaneMask;
      return LaneBitmask::getNone();
    };
    EXPECT_EQ(Lanes(Twice), LaneBitmask(3)) << B;
    EXPECT_EQ(Lanes(Later), LaneBitmask::getAll()) << B;
    EXPECT_EQ(Lanes(NoLanes), LaneBitmask::getNone()) << B;
    // The loop block: the values that enter it, in their registers, each
    // with every lane.
    const MachineBasicBlock &Loop = *F.mf().getBlockNumbered(1);
    EXPECT_GE(Loop.getLiveIns().size(), 2u) << B;
    for (const MachineBasicBlock::RegisterMaskPair &E : Loop.getLiveIns())
      EXPECT_EQ(E.LaneMask, LaneBitmask::getAll()) << B;
  }
}

// The MSAD accumulator is tied to the result: both get one register, the
// other sources another; an accumulator read again is copied first.
TEST(GlobalRegAlloc, MSADTie) {
  for (bool ReadAgain : {false, true}) {
    MIRFixture F;
    std::string Body = "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
                       "%3 = MSADrr %0, %1, %2, 1\nEXTENDREGUSE %3, 1\n";
    if (ReadAgain)
      Body += "EXTENDREGUSE %2, 1\n";
    ASSERT_TRUE(F.read(mirModule(Body + "END 0", 0, 1, "  regAllocState: 3\n")));
    setRecord(true);
    VGPUGlobalRegAlloc RA(F.TM.get());
    RA.runOnMachineFunction(F.mf());
    setRecord(false);
    MachineInstr *MSAD = nullptr;
    unsigned Moves = 0;
    for (MachineInstr &MI : F.mf().front()) {
      if (MI.getOpcode() == VGPU::MSADrr)
        MSAD = &MI;
      Moves += MI.getOpcode() == VGPU::FMOVrr || MI.isCopy();
    }
    ASSERT_TRUE(MSAD) << F.body();
    Register D = MSAD->getOperand(0).getReg();
    EXPECT_EQ(D, MSAD->getOperand(3).getReg()) << F.body();
    EXPECT_NE(D, MSAD->getOperand(1).getReg()) << F.body();
    EXPECT_NE(D, MSAD->getOperand(2).getReg()) << F.body();
    EXPECT_EQ(Moves, ReadAgain ? 1u : 0u) << F.body();
    const VGPUAllocRecord *Rec = findAllocRecord(F.mf());
    ASSERT_TRUE(Rec);
    EXPECT_EQ(checkAllocationRecord(F.mf(), *Rec), "") << F.body();
  }
}

// The most values live at once, by file, across a loop: the back edge's
// PHI operand and the values the loop carries to its exit count, the PHI's
// result only inside the loop.
TEST(GlobalRegAlloc, RegisterNeedsAcrossALoop) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(
      "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
      "%2 = FMOVri 3, 1\n%7 = HFMOVri 1, 1\nJUMP %bb.1, 1\n"
      "bb.1:\nsuccessors: %bb.1, %bb.2\n%3 = PHI %0, %bb.0, %4, %bb.1\n"
      "%4 = FADDrr %3, %1, 1\n"
      "%5 = FCMP32ri %4, float 0.000000e+00, 4, 16777217\n"
      "BRANCH %5, %bb.1, 1\n"
      "bb.2:\n%6 = FADDrr %4, %2, 1\nEXTENDREGUSE %6, 1\n"
      "EXTENDREGUSE %7, 1\nEND 0",
      0, 1, "", "mk4kv1-unknown-unknown", "%5 predrc;%7 halfrc")));
  uint32_t S[42] = {};
  F.TM->estimateRegisterNeeds(F.mf(), S);
  // Three full values at every point of the loop (%1, %2 and the carried
  // one) and at the jump into it; the half value lives through it all.
  EXPECT_EQ(S[18], 3u);
  EXPECT_EQ(S[19], 1u);
  // One more full value, read after the loop only: it lives through the
  // loop as well.
  MIRFixture G;
  ASSERT_TRUE(G.read(mirModule(
      "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
      "%2 = FMOVri 3, 1\n%8 = FMOVri 4, 1\n%7 = HFMOVri 1, 1\nJUMP %bb.1, 1\n"
      "bb.1:\nsuccessors: %bb.1, %bb.2\n%3 = PHI %0, %bb.0, %4, %bb.1\n"
      "%4 = FADDrr %3, %1, 1\n"
      "%5 = FCMP32ri %4, float 0.000000e+00, 4, 16777217\n"
      "BRANCH %5, %bb.1, 1\n"
      "bb.2:\n%6 = FADDrr %4, %2, 1\n%9 = FADDrr %6, %8, 1\n"
      "EXTENDREGUSE %9, 1\nEXTENDREGUSE %7, 1\nEND 0",
      0, 1, "", "mk4kv1-unknown-unknown", "%5 predrc;%7 halfrc")));
  uint32_t T[42] = {};
  G.TM->estimateRegisterNeeds(G.mf(), T);
  EXPECT_EQ(T[18], 4u);
  EXPECT_EQ(T[19], 1u);
}

// The live values solved value by value give every word the block-by-block
// iteration gives: PHI results dropped and added back in the walk's order
// (a PHI reading the header's other PHI from the latch, before and after
// it; an exit PHI reading the header's PHI, the exit before and after the
// back edge), values live through nested loops, a value written on two
// paths and read where they join, and one read by the instruction that
// writes it.
TEST(GlobalRegAlloc, RegisterNeedsByValueAsIterated) {
  const std::string Entry = "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, 1\n"
                            "%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
                            "%9 = HFMOVri 1, 1\nJUMP %bb.1, 1\n";
  const std::string Cmp =
      "%5 = FCMP32ri %4, float 0.000000e+00, 4, 16777217\n";
  // A header, a latch that jumps back or leaves, an exit.
  const std::string XFirst = "%3 = PHI %0, %bb.0, %4, %bb.2\n"
                             "%6 = PHI %1, %bb.0, %3, %bb.2\n";
  const std::string YFirst = "%6 = PHI %1, %bb.0, %3, %bb.2\n"
                             "%3 = PHI %0, %bb.0, %4, %bb.2\n";
  auto Header = [&](const std::string &PHIs) {
    return Entry + "bb.1:\nsuccessors: %bb.2\n" + PHIs +
           "%4 = FADDrr %3, %6, 1\nJUMP %bb.2, 1\n"
           "bb.2:\nsuccessors: %bb.1, %bb.3\n" + Cmp + "BRANCH %5, %bb.1, 1\n" +
           "bb.3:\n%7 = FADDrr %4, %6, 1\n%8 = FADDrr %7, %2, 1\n"
           "EXTENDREGUSE %8, 1\nEXTENDREGUSE %9, 1\nEND 0";
  };
  auto Exit = [&](const std::string &Succs) {
    return Entry + "bb.1:\nsuccessors: %bb.2\n" +
           "%3 = PHI %0, %bb.0, %4, %bb.2\n%4 = FADDrr %3, %1, 1\n"
           "JUMP %bb.2, 1\n"
           "bb.2:\nsuccessors: " + Succs + "\n" + Cmp + "BRANCH %5, %bb.1, 1\n" +
           "bb.3:\n%6 = PHI %3, %bb.2\n%7 = FADDrr %6, %4, 1\n"
           "%8 = FADDrr %7, %2, 1\nEXTENDREGUSE %8, 1\nEND 0";
  };
  const std::string Nested =
      Entry + "bb.1:\nsuccessors: %bb.2\n%3 = PHI %0, %bb.0, %4, %bb.3\n"
              "JUMP %bb.2, 1\n"
              "bb.2:\nsuccessors: %bb.2, %bb.3\n%6 = PHI %3, %bb.1, %7, %bb.2\n"
              "%7 = FADDrr %6, %1, 1\n"
              "%5 = FCMP32ri %7, float 0.000000e+00, 4, 16777217\n"
              "BRANCH %5, %bb.2, 1\n"
              "bb.3:\nsuccessors: %bb.1, %bb.4\n%4 = FADDrr %7, %3, 1\n"
              "%10 = FCMP32ri %4, float 1.000000e+00, 4, 16777217\n"
              "BRANCH %10, %bb.1, 1\n"
              "bb.4:\n%8 = FADDrr %4, %2, 1\nEXTENDREGUSE %8, 1\n"
              "EXTENDREGUSE %9, 1\nEND 0";
  const std::string TwoWrites =
      "bb.0:\nsuccessors: %bb.1, %bb.2\n%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
      "%3 = FMOVri 5, 1\n%6 = FMOVri 6, 1\n"
      "%5 = FCMP32ri %0, float 0.000000e+00, 4, 16777217\n"
      "BRANCH %5, %bb.2, 1\n"
      "bb.1:\nsuccessors: %bb.3\n%3 = FADDrr %6, %1, 1\nJUMP %bb.3, 1\n"
      "bb.2:\nsuccessors: %bb.3\n%3 = FADDrr %3, %1, 1\nJUMP %bb.3, 1\n"
      "bb.3:\n%4 = FADDrr %3, %0, 1\nEXTENDREGUSE %4, 1\nEND 0";
  // More values than one word of 64 holds: seventy values live through a
  // loop whose PHI and carried value lie past the first word, read one by
  // one after it.
  std::string Wide = "bb.0:\nsuccessors: %bb.1\n";
  for (unsigned K = 0; K != 70; ++K)
    Wide += "%" + std::to_string(K) + " = FMOVri " + std::to_string(K + 1) +
            ", 1\n";
  Wide += "JUMP %bb.1, 1\n"
          "bb.1:\nsuccessors: %bb.1, %bb.2\n%70 = PHI %0, %bb.0, %71, %bb.1\n"
          "%71 = FADDrr %70, %65, 1\n"
          "%72 = FCMP32ri %71, float 0.000000e+00, 4, 16777217\n"
          "BRANCH %72, %bb.1, 1\nbb.2:\n%73 = FADDrr %71, %1, 1\n";
  for (unsigned K = 2; K != 70; ++K)
    Wide += "%" + std::to_string(72 + K) + " = FADDrr %" +
            std::to_string(71 + K) + ", %" + std::to_string(K) + ", 1\n";
  Wide += "EXTENDREGUSE %141, 1\nEND 0";
  // Sixty-four values live through a chain of forty blocks, so that the next
  // 64 are solved as bits; those reach few block ends, so the 64 after are
  // solved one by one again. Each of the two later batches has a loop's PHI,
  // and the second a PHI after the loop read with a value's last read,
  // live out of its block.
  auto Loop = [](unsigned B, unsigned PHI, unsigned In, unsigned Read) {
    std::string N = std::to_string(B), P = std::to_string(PHI);
    return "bb." + N + ":\nsuccessors: %bb." + N + ", %bb." +
           std::to_string(B + 1) + "\n%" + P + " = PHI %" + std::to_string(In) +
           ", %bb." + std::to_string(B - 1) + ", %" + std::to_string(PHI + 1) +
           ", %bb." + N + "\n%" + std::to_string(PHI + 1) + " = FADDrr %" + P +
           ", %" + std::to_string(Read) + ", 1\n%" + std::to_string(PHI + 2) +
           " = FCMP32ri %" + std::to_string(PHI + 1) +
           ", float 0.000000e+00, 4, 16777217\nBRANCH %" +
           std::to_string(PHI + 2) + ", %bb." + N + ", 1\n";
  };
  auto Jump = [](unsigned B) {
    std::string Next = "%bb." + std::to_string(B + 1);
    return "bb." + std::to_string(B) + ":\nsuccessors: " + Next + "\nJUMP " +
           Next + ", 1\n";
  };
  std::string Batches = "bb.0:\nsuccessors: %bb.1\n";
  for (unsigned K = 0; K != 130; K = K == 65 ? 71 : K == 71 ? 128 : K + 1)
    Batches += "%" + std::to_string(K) + " = FMOVri " + std::to_string(K + 1) +
               ", 1\n";
  Batches += "JUMP %bb.1, 1\n" + Jump(1) + Jump(2) + Loop(3, 66, 65, 64) +
             "bb.4:\nsuccessors: %bb.5\n%70 = PHI %67, %bb.3\n"
             "%69 = FADDrr %70, %71, 1\nJUMP %bb.5, 1\n" +
             Jump(5) + Jump(6) + Loop(7, 130, 129, 128);
  for (unsigned B = 8; B != 40; ++B)
    Batches += Jump(B);
  Batches += "bb.40:\n%196 = FADDrr %69, %70, 1\n%197 = FADDrr %196, %128, 1\n"
             "%200 = FADDrr %131, %197, 1\n%201 = FADDrr %200, %64, 1\n";
  for (unsigned K = 0; K != 64; ++K)
    Batches += "%" + std::to_string(202 + K) + " = FADDrr %" +
               std::to_string(201 + K) + ", %" + std::to_string(K) + ", 1\n";
  Batches += "EXTENDREGUSE %265, 1\nEND 0";
  // Full values at the peak: where the walk drops a PHI result after an
  // operand added it, the result is not live out of the latch.
  struct Case {
    const char *Name;
    std::string Body;
    std::string Classes;
    unsigned Full;
  } Cases[] = {
      {"phi read after its source", Header(XFirst), "%5 predrc;%9 halfrc", 4},
      {"phi read before its source", Header(YFirst), "%5 predrc;%9 halfrc", 3},
      {"exit before the back edge", Exit("%bb.3, %bb.1"), "%5 predrc;%9 halfrc",
       3},
      {"exit after the back edge", Exit("%bb.1, %bb.3"), "%5 predrc;%9 halfrc",
       4},
      {"nested loops", Nested, "%5 predrc;%10 predrc;%9 halfrc", 4},
      {"two writes joined", TwoWrites, "%5 predrc", 4},
      {"values past one word", Wide, "%72 predrc", 70},
      {"batches by bits and back", Batches, "%68 predrc;%132 predrc", 69},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(C.Body, 0, 1, "", "mk4kv1-unknown-unknown",
                                 C.Classes)));
    uint32_t ByValue[42] = {}, Iterated[42] = {};
    F.TM->estimateRegisterNeeds(F.mf(), ByValue);
    F.TM->estimateRegisterNeeds(F.mf(), Iterated, /*Iterative=*/true);
    for (unsigned K = 0; K != 42; ++K)
      EXPECT_EQ(ByValue[K], Iterated[K]) << "word " << K;
    EXPECT_EQ(ByValue[18], C.Full);
  }
}

// Which values constants and one other candidate can compute again.
TEST(GlobalRegAlloc, RematCandidates) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\n%1 = FMOVrr %0, 1\n"
                               "%2 = FADDrr %0, %1, 1\n%3 = FMOVri 2, 1\n"
                               "EXTENDREGUSE %2, 1\nEXTENDREGUSE %3, 1\nEND 0",
                               0, 1)));
  auto V = [](unsigned N) { return Register::index2VirtReg(N); };
  F.TM->setRegHint(F.mf(), V(3), {3, 0});
  VGPUGlobalRegAlloc RA(F.TM.get());
  RA.setupFunction(F.mf());
  GRARematInfo I0 = RA.analyzeRemat(V(0), 0);
  ASSERT_TRUE(I0.Def);
  EXPECT_EQ(I0.Opcode, unsigned(VGPU::FMOVri));
  EXPECT_FALSE(I0.SourceReg);
  GRARematInfo I1 = RA.analyzeRemat(V(1), 0);
  ASSERT_TRUE(I1.Def);
  EXPECT_EQ(I1.SourceReg, V(0));
  EXPECT_FALSE(RA.analyzeRemat(V(2), 0).Def) << "two values read";
  EXPECT_FALSE(RA.analyzeRemat(V(3), 0).Def) << "a vector run member";
  EXPECT_FALSE(RA.analyzeRemat(V(0), 11).Def) << "too deep";
}

} // namespace
