//===- VGPUXfrGraphTest.cpp - Ordering of parallel register transfers -----===//
//
// The transfer graph's edge list, and random parallel copies run on a
// register array: the sequence gives the parallel result and uses the
// temporary only for a cycle.
//
//===----------------------------------------------------------------------===//
#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"
#include "VGPUXfrGraph.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace llvm;

namespace {

using Transfer = std::pair<unsigned, unsigned>; // destination, source

struct Seq {
  std::vector<Transfer> Out;
  uint8_t UsedTemp = 0;
};

Seq sequence(const std::vector<Transfer> &In) {
  BumpPtrAllocator A;
  VGPUXfrGraph G(nullptr, A);
  for (auto [D, S] : In)
    G.addEdge(G.getNode(0, S), G.getNode(0, D));
  SmallVector<XfrEdge *, 8> Order;
  Seq R;
  G.sequentialize(Order, R.UsedTemp);
  EXPECT_EQ(G.getNumEdges(), 0u);
  for (XfrEdge *E : Order)
    R.Out.push_back({E->Dst->Value, E->Src->Value});
  return R;
}

unsigned full(unsigned I) { return VGPU::FullRCRegClass.getRegister(I); }
unsigned half(unsigned I) { return VGPU::HalfRCRegClass.getRegister(I); }

TEST(XfrGraph, EdgeList) {
  unsigned A = full(0), B = full(1), C = full(2);
  // Empty.
  Seq E = sequence({});
  EXPECT_TRUE(E.Out.empty());
  EXPECT_EQ(E.UsedTemp, 0);
  // The same transfer twice keeps one edge.
  {
    BumpPtrAllocator Alloc;
    VGPUXfrGraph G(nullptr, Alloc);
    G.addEdge(G.getNode(0, A), G.getNode(0, B));
    G.addEdge(G.getNode(0, A), G.getNode(0, B));
    EXPECT_EQ(G.getNumEdges(), 1u);
  }
  // A chain, whatever the order of adding: c := b before b := a.
  for (auto In : {std::vector<Transfer>{{C, B}, {B, A}},
                  std::vector<Transfer>{{B, A}, {C, B}}}) {
    Seq R = sequence(In);
    ASSERT_EQ(R.Out.size(), 2u);
    EXPECT_EQ(R.Out[0], Transfer(C, B));
    EXPECT_EQ(R.Out[1], Transfer(B, A));
    EXPECT_EQ(R.UsedTemp, 0);
  }
  // A register onto itself: no move, no temporary.
  Seq Self = sequence({{A, A}});
  EXPECT_TRUE(Self.Out.empty());
  EXPECT_EQ(Self.UsedTemp, 0);
  // The swap of the example: b := a, a := b.
  Seq Swap = sequence({{B, A}, {A, B}});
  ASSERT_EQ(Swap.Out.size(), 3u);
  EXPECT_EQ(Swap.Out[0], Transfer(unsigned(VGPU::HW_TREG32), B));
  EXPECT_EQ(Swap.Out[1], Transfer(B, A));
  EXPECT_EQ(Swap.Out[2], Transfer(A, unsigned(VGPU::HW_TREG32)));
  EXPECT_EQ(Swap.UsedTemp, 1);
  // Half precision goes through the half temporary.
  Seq HalfSwap = sequence({{half(1), half(0)}, {half(0), half(1)}});
  ASSERT_EQ(HalfSwap.Out.size(), 3u);
  EXPECT_EQ(HalfSwap.Out[0].first, unsigned(VGPU::HW_TREG16));
  // A rotation needs one temporary and four transfers.
  EXPECT_EQ(sequence({{B, A}, {C, B}, {A, C}}).Out.size(), 4u);
  // Two cycles: two closing transfers from the same temporary.
  Seq Two = sequence({{B, A}, {A, B}, {full(5), full(4)}, {full(4), full(5)}});
  unsigned Closing = 0;
  for (auto [D, S] : Two.Out)
    Closing += S == unsigned(VGPU::HW_TREG32);
  EXPECT_EQ(Two.Out.size(), 6u);
  EXPECT_EQ(Closing, 2u);
}

TEST(XfrGraph, RemovingMoreThanWasAddedIsAnInternalError) {
  BumpPtrAllocator A;
  VGPUXfrGraph G(nullptr, A);
  G.addEdge(G.getNode(0, full(0)), G.getNode(0, full(1)));
  SmallVector<XfrEdge *, 2> Out;
  uint8_t Temp;
  G.sequentialize(Out, Temp);
  ASSERT_EQ(Out.size(), 1u);
  EXPECT_THROW(G.removeEdge(Out[0]), vgpu::FatalError);
}

// Random parallel copies of up to eight registers of one precision (each
// destination once): the moves run on a register file give what the
// parallel assignment gives.
TEST(XfrGraph, RandomParallelCopiesKeepTheirMeaning) {
  std::mt19937 Rng(84);
  for (unsigned Round = 0; Round != 2000; ++Round) {
    bool Half = Round & 1;
    auto Reg = [&](unsigned I) { return Half ? half(I) : full(I); };
    unsigned N = 1 + Rng() % 8;
    std::vector<unsigned> Dsts;
    for (unsigned I = 0; I != 8; ++I)
      Dsts.push_back(I);
    std::shuffle(Dsts.begin(), Dsts.end(), Rng);
    std::vector<Transfer> In;
    for (unsigned I = 0; I != N; ++I)
      In.push_back({Reg(Dsts[I]), Reg(Rng() % 8)});
    std::map<unsigned, int> File, Want;
    for (unsigned I = 0; I != 8; ++I)
      File[Reg(I)] = int(I) + 1;
    Want = File;
    for (auto [D, S] : In)
      Want[D] = File[S];
    Seq R = sequence(In);
    for (auto [D, S] : R.Out)
      File[D] = File[S];
    for (unsigned I = 0; I != 8; ++I)
      ASSERT_EQ(File[Reg(I)], Want[Reg(I)]) << "round " << Round;
    // The temporary only for a cycle of two or more registers.
    bool Cycle = false;
    for (auto [D, S] : In) {
      // Follow sources from D: a cycle returns to D.
      unsigned At = S;
      for (unsigned Step = 0; Step != 9 && !Cycle && At != D; ++Step) {
        auto It = std::find_if(In.begin(), In.end(),
                               [&](const Transfer &T) { return T.first == At; });
        if (It == In.end() || It->second == It->first)
          break;
        At = It->second;
      }
      Cycle |= At == D && S != D;
    }
    ASSERT_EQ(bool(R.UsedTemp), Cycle) << "round " << Round;
  }
}

} // namespace
