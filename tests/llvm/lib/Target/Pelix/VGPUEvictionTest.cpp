//===- VGPUEvictionTest.cpp - Eviction, spilling and file shrinking -------===//

#include "VGPUEvictor.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPULMSpiller.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;
using namespace llvm::evict;
using namespace vgpu_test;

namespace {

// Two blocks: bb.0 holds indices 0 to 18 (a JUMP at 18), bb.1 20 to 40
// (a PHI of %0 at 20, END at 40). Virtual registers %0-%9 full, %10-%13
// half.
std::string mir(unsigned Lang, unsigned Kind) {
  std::string S = "--- |\n  @__vorx_gShaderLang = constant <4 x i32> <i32 " +
                  std::to_string(Lang) + ", i32 " + std::to_string(Kind) +
                  ", i32 0, i32 0>\n  define void @main() { ret void }\n...\n---\n"
                  "name: main\nfailedISel: true\nregisters:\n";
  for (unsigned I = 0; I != 14; ++I)
    S += "  - { id: " + std::to_string(I) + ", class: " + (I < 10 ? "fullrc" : "halfrc") + " }\n";
  S += "body: |\n  bb.0:\n    successors: %bb.1\n    %1:fullrc = FMOVri 1, 1\n";
  for (unsigned I = 1; I != 9; ++I)
    S += "    $r0_a = FMOVri 1, 1\n";
  S += "    JUMP %bb.1, 0\n  bb.1:\n    %0:fullrc = PHI %1, %bb.0\n";
  for (unsigned I = 1; I != 10; ++I)
    S += "    $r0_a = FMOVri 1, 1\n";
  return S + "    END 0\n...\n";
}

struct Evict {
  MirModule Mod;
  MachineFunction *MF = nullptr;
  std::unique_ptr<GRARegState> RS;
  std::unique_ptr<GRAEvictor> E;
  GRAIntervalArena Owned;
  ArrayRef<MCPhysReg> Full, Half;

  explicit Evict(unsigned Lang = 1, unsigned Kind = 0) {
    EXPECT_TRUE(Mod.load(mir(Lang, Kind), "mk2av1-unknown-unknown")) << Mod.Error;
    MF = Mod.function("main");
    RS = std::make_unique<GRARegState>(*Mod.TM->getSubtargetImpl());
    E = std::make_unique<GRAEvictor>(*MF, *RS);
    E->numberInstructions();
    Full = VGPU::FullRCRegClass.getRawAllocationOrder(*MF);
    Half = VGPU::HalfRCRegClass.getRawAllocationOrder(*MF);
  }
  static unsigned vreg(unsigned N) { return Register::index2VirtReg(N); }
  // An interval of register Reg over the segments, with uses (index, flags);
  // placed in Phys when given.
  GRAInterval *iv(unsigned Reg, std::vector<GRASegment> Segs,
                  std::vector<std::pair<uint32_t, uint32_t>> Uses, unsigned Phys = 0) {
    GRAInterval &I = Owned.emplace_back();
    I.Reg = Reg;
    I.Segments.append(Segs.begin(), Segs.end());
    for (auto [Index, Flags] : Uses)
      I.Uses.push_back({Index | Flags});
    if (Phys) {
      I.PhysReg = Phys;
      RS->assign(&I);
    }
    E->ChainOf[Reg] = &I;
    return &I;
  }
  GRAVectorGroup single(GRAInterval *I, unsigned Limit = 0) {
    GRAVectorGroup G;
    G.Members.push_back(I);
    G.RegisterLimit = Limit;
    return G;
  }
};

constexpr uint32_t D = GRAUse::D;

} // namespace

TEST(Eviction, SplitIndexBefore) {
  Evict T;
  EXPECT_EQ(T.E->IndexCount, 42u);
  // Inside a block: just before the instruction.
  EXPECT_EQ(T.E->getSplitIndexBefore(12), 11u);
  EXPECT_EQ(T.E->getSplitIndexBefore(11), 11u);
  // At a block's first instruction: before the terminators of the block
  // laid out before it.
  EXPECT_EQ(T.E->getSplitIndexBefore(20), 17u);
  EXPECT_EQ(T.E->getSplitIndexBefore(19), 17u);
}

TEST(Eviction, CheapestRun) {
  struct Case {
    const char *Name;
    // Victims in the first and second register: start, next use, flags.
    uint32_t AStart, AUse, BStart, BUse;
    bool ARemat, AFixed;
    int Chosen; // 0 first, 1 second, -1 none
  } Cases[] = {
      // N lives [10, 16) from a definition at 10.
      {"the nearer next use costs more", 2, 24, 4, 34, false, false, 1},
      {"equal costs: the first in allocation order", 2, 30, 4, 30, false, false, 0},
      {"a victim used where N starts is never evicted", 2, 10, 4, 24, false, false, 1},
      {"a rematerializable victim costs 1", 2, 24, 4, 38, true, false, 0},
      {"a fixed interval cannot be evicted", 2, 38, 4, 24, false, true, 1},
      {"victims starting with N cannot be split before it", 10, 24, 10, 30, false, false, -1},
      {"a victim starting after N is cheap to move", 12, 14, 4, 24, false, false, 1},
  };
  for (const Case &C : Cases) {
    Evict T;
    T.E->RematEnabled = true;
    unsigned A = T.Full[0], B = T.Full[1];
    GRAInterval *VA = T.iv(T.vreg(2), {{C.AStart, 39}}, {{C.AStart, D}, {C.AUse, 0}}, A);
    T.iv(T.vreg(3), {{C.BStart, 39}}, {{C.BStart, D}, {C.BUse, 0}}, B);
    if (C.AFixed)
      VA->Flags |= GRAInterval::Fixed;
    if (C.ARemat)
      T.E->RematMap[T.vreg(2)].Recomputable = true;
    GRAInterval *N = T.iv(T.vreg(4), {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G = T.single(N, B);
    SmallVector<unsigned, 2> Victims;
    unsigned R = T.E->findCheapestRun(Victims, G, N);
    unsigned Want = C.Chosen < 0 ? 0 : (C.Chosen ? B : A);
    EXPECT_EQ(R, Want) << C.Name;
    if (R)
      EXPECT_EQ(Victims, (SmallVector<unsigned, 2>{R})) << C.Name;
  }
}

TEST(Eviction, EvictedVictimLivesInItsSlotUntilItsNextUse) {
  for (bool LM : {false, true}) {
    Evict T(LM ? 7 : 1, LM ? 15 : 0);
    unsigned A = T.Full[0];
    T.E->RematEnabled = true;
    T.E->RematMap[T.vreg(2)].Recomputable = true;
    if (LM) {
      T.E->LMSpilling = true;
      T.E->LMRecord = getLMSpillInfo(*T.MF, true);
    }
    GRAInterval *V = T.iv(T.vreg(2), {{2, 34}}, {{2, D}, {6, 0}, {26, 0}, {30, 0}}, A);
    GRAInterval *N = T.iv(T.vreg(4), {{10, 16}}, {{10, D}, {14, 0}});
    GRAVectorGroup G = T.single(N, A);
    GRAEvictor::Result Res = T.E->assignWithEviction(G, N);
    EXPECT_EQ(Res.Reg, A);
    EXPECT_EQ(N->PhysReg, A);
    EXPECT_TRUE(N->Flags & GRAInterval::GroupAssigned);
    // V keeps A up to just before N, then lives in the slot up to just
    // before its next use at 26; from there it is allocated again.
    ASSERT_EQ(V->Segments.size(), 1u);
    EXPECT_EQ(V->end(), 9u);
    EXPECT_EQ(V->PhysReg, A);
    GRAInterval *W = V->NextPiece;
    ASSERT_TRUE(W);
    EXPECT_EQ(W->start(), 9u);
    EXPECT_EQ(W->end(), 25u);
    EXPECT_EQ(W->PhysReg, 0u);
    EXPECT_EQ(W->StackSlot, V->SpillSlot);
    EXPECT_EQ(W->getSpillStatus(), 3u);
    GRAInterval *X = W->NextPiece;
    ASSERT_TRUE(X);
    EXPECT_EQ(X->start(), 25u);
    EXPECT_EQ(X->getSpillStatus(), 0u);
    EXPECT_EQ(T.E->WorkQueue, (std::vector<GRAInterval *>{X}));
    // The union of A holds V's head and N, not the pieces.
    SmallVector<GRAInterval *, 4> In;
    GRAInterval Probe;
    Probe.Segments.push_back({0, 42});
    T.RS->getUnion(A).overlaps(&Probe, &In);
    EXPECT_EQ(In, (SmallVector<GRAInterval *, 4>{V, N}));
    // The slot: a local-memory slot number, else a spill stack object; its
    // value can be recomputed.
    if (LM)
      EXPECT_EQ(T.E->LMRecord->SlotFiles.size(), 1u);
    else
      EXPECT_TRUE(T.MF->getFrameInfo().isSpillSlotObjectIndex(V->SpillSlot));
    EXPECT_EQ(T.E->SlotRemat.count(V->SpillSlot), 1u);
    EXPECT_THROW(T.E->recordSlotRemat(V->SpillSlot, GRARematInfo()), vgpu::FatalError);
  }
  // A victim starting after N leaves its register whole and is requeued.
  Evict T;
  unsigned A = T.Full[0];
  GRAInterval *V = T.iv(T.vreg(2), {{12, 20}}, {{12, D}, {18, 0}}, A);
  GRAInterval *N = T.iv(T.vreg(4), {{10, 16}}, {{10, D}, {14, 0}});
  GRAVectorGroup G = T.single(N, A);
  EXPECT_EQ(T.E->assignWithEviction(G, N).Reg, A);
  EXPECT_EQ(V->PhysReg, 0u);
  EXPECT_EQ(V->NextPiece, nullptr);
  EXPECT_EQ(T.E->WorkQueue, (std::vector<GRAInterval *>{V}));
}

TEST(Eviction, PHIHeadAndTheFailureDump) {
  // %0 is defined by the PHI at 20. With a use at 30 its head goes to a
  // slot up to just before that use.
  for (bool LaterUse : {true, false}) {
    Evict T;
    unsigned A = T.Full[0];
    T.iv(T.vreg(2), {{2, 40}}, {{2, D}, {20, 0}}, A)->Flags |= GRAInterval::Fixed;
    std::vector<std::pair<uint32_t, uint32_t>> Uses = {{20, D}};
    if (LaterUse)
      Uses.push_back({30, 0});
    GRAInterval *P = T.iv(T.vreg(0), {{20, 32}}, Uses);
    // The full file is at the budget and no half register can go.
    T.E->Budget = 4;
    T.E->HighWaterMark[0] = 4;
    GRAVectorGroup G = T.single(P, A);
    if (LaterUse) {
      GRAEvictor::Result R = T.E->assignWithEviction(G, P);
      EXPECT_EQ(R.Reg, 1u);
      EXPECT_FALSE(R.Requeue);
      EXPECT_GE(P->StackSlot, 0);
      EXPECT_EQ(P->StackSlot, P->SpillSlot);
      ASSERT_TRUE(P->NextPiece);
      EXPECT_EQ(P->NextPiece->start(), 29u);
      EXPECT_EQ(T.E->WorkQueue, (std::vector<GRAInterval *>{P->NextPiece}));
      continue;
    }
    testing::internal::CaptureStderr();
    EXPECT_THROW(T.E->assignWithEviction(G, P), vgpu::FatalError);
    std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(T.Mod.TM->getStatusCode(), 1u);
    EXPECT_EQ(Err.find("Dump for spill weights\n\n R0_a =                0  R0_b ="), 0u)
        << Err.substr(0, 200);
    // Four registers a line.
    EXPECT_NE(Err.find(" R0_d =                0 \n R1_a"), std::string::npos);
  }
}

TEST(Eviction, ShrinkingTheOtherFile) {
  // Budget 12 components: 2 full vec4 registers plus 9 half registers (two
  // full ones' worth) do not fit; 8 half registers do.
  {
    Evict T;
    T.E->Budget = 12;
    T.E->HighWaterMark = {4, 9, 0, 0, 0, 0};
    GRAInterval *H8 = T.iv(T.vreg(10), {{2, 30}}, {{2, D}}, T.Half[8]);
    GRAInterval *H7 = T.iv(T.vreg(11), {{2, 30}}, {{2, D}}, T.Half[7]);
    GRAInterval *I = T.iv(T.vreg(4), {{10, 16}}, {{10, D}});
    T.E->AssignFreeRun = [&](GRAVectorGroup &, GRAInterval *J) {
      J->PhysReg = T.Full[4];
      return true;
    };
    GRAVectorGroup G = T.single(I);
    GRAEvictor::Result R = T.E->shrinkOtherFile(I, G, 1);
    EXPECT_EQ(R.Reg, T.Full[4]);
    // One step: two half registers released, their intervals requeued with
    // halved priority and taken out of their unions.
    EXPECT_EQ(T.E->HighWaterMark[1], 7u);
    EXPECT_EQ(T.E->WorkQueue, (std::vector<GRAInterval *>{H8, H7}));
    for (GRAInterval *H : {H8, H7}) {
      EXPECT_EQ(H->PhysReg, 0u);
      EXPECT_TRUE(H->Flags & GRAInterval::Delayed);
    }
    EXPECT_TRUE(T.RS->getUnion(T.Half[8]).empty());
    EXPECT_TRUE(T.RS->getUnion(T.Half[7]).empty());
    EXPECT_TRUE(T.E->PushedOut.empty());
    EXPECT_EQ(T.E->EvictionHistory.size(), 1u);
    // The same set pushed out again would cycle: the compilation stops.
    for (GRAInterval *H : {H8, H7}) {
      H->PhysReg = H == H8 ? T.Half[8] : T.Half[7];
      T.RS->assign(H);
    }
    T.E->HighWaterMark = {4, 9, 0, 0, 0, 0};
    EXPECT_THROW(T.E->shrinkOtherFile(I, G, 1), vgpu::FatalError);
  }
  {
    // A half interval: the full file gives up one register per step, 4 here.
    Evict T;
    T.E->Budget = 12;
    T.E->HighWaterMark = {8, 8, 0, 0, 0, 0};
    GRAInterval *I = T.iv(T.vreg(10), {{10, 16}}, {{10, D}});
    GRAVectorGroup G = T.single(I);
    EXPECT_EQ(T.E->shrinkOtherFile(I, G, 1).Reg, 0u);
    EXPECT_EQ(T.E->HighWaterMark[0], 4u);
    // A group of two is requeued instead of retried.
    T.E->HighWaterMark = {8, 8, 0, 0, 0, 0};
    G.Members.push_back(T.iv(T.vreg(11), {{10, 16}}, {{10, D}}));
    T.iv(T.vreg(5), {{2, 30}}, {{2, D}}, T.Full[7]);
    GRAEvictor::Result R = T.E->shrinkOtherFile(I, G, 1);
    EXPECT_EQ(R.Reg, 0u);
    EXPECT_TRUE(R.Requeue);
    // Only one member placed, or not a full or half interval: nothing.
    EXPECT_FALSE(T.E->shrinkOtherFile(I, G, 2).Requeue);
  }
}

TEST(Eviction, ReleasingAVectorRunGoesDownToItsFirstRegister) {
  Evict T;
  T.E->HighWaterMark[0] = 8;
  std::vector<GRAInterval *> Run;
  for (unsigned P = 0; P != 4; ++P) {
    unsigned V = T.vreg(5 + P);
    T.Mod.TM->setRegHint(*T.MF, V, {3, (P << 8) | (3 - P)});
    Run.push_back(T.iv(V, {{2, 30}}, {{2, D}}, T.Full[4 + P]));
  }
  auto [Reg, Count] = T.E->shrinkFile(&VGPU::FullRCRegClass);
  EXPECT_EQ(Reg, unsigned(T.Full[4]));
  EXPECT_EQ(Count, 4u);
  EXPECT_EQ(T.E->HighWaterMark[0], 4u);
  EXPECT_EQ(T.E->PushedOut.size(), 4u);
  for (GRAInterval *I : Run)
    EXPECT_EQ(I->PhysReg, 0u);
  // A blocked top register is not released.
  T.RS->blockRegister(T.Full[3]);
  EXPECT_EQ(T.E->releaseTopRegister(&VGPU::FullRCRegClass).first, 0u);
}
