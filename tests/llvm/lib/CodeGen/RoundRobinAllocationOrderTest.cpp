//===- RoundRobinRoundRobinOrder.cpp - Plain and round-robin orders ---===//

#include "VGPUTestMachineFunction.h"

#include "AllocationOrder.h"

#include "llvm/CodeGen/RegisterClassInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"

#include <thread>

using namespace llvm;
using namespace vgpu_test;

namespace {

class RoundRobinOrder : public MachineInstrTest {
public:
  void SetUp() override {
    MachineInstrTest::SetUp();
    MF->getRegInfo().freezeReservedRegs();
    RCI.runOnMachineFunction(*MF);
    VRM.runOnMachineFunction(*MF);
    RoundRobinAllocationOrder::clearCostRegs();
  }
  void TearDown() override { RoundRobinAllocationOrder::clearCostRegs(); }

  Register vreg(const TargetRegisterClass *RC = &VGPU::FullRCRegClass) {
    Register R = MF->getRegInfo().createVirtualRegister(RC);
    VRM.grow();
    return R;
  }
  static std::vector<unsigned> walk(AllocationOrder &O, unsigned Limit = 4096) {
    std::vector<unsigned> Out;
    O.rewind();
    while (unsigned R = O.next()) {
      Out.push_back(R);
      if (Out.size() > Limit)
        break;
    }
    return Out;
  }
  std::vector<unsigned> classOrder(const TargetRegisterClass *RC) {
    ArrayRef<MCPhysReg> O = RCI.getOrder(RC);
    return std::vector<unsigned>(O.begin(), O.end());
  }
  std::vector<unsigned> without(std::vector<unsigned> V, unsigned R) {
    V.erase(std::remove(V.begin(), V.end(), R), V.end());
    return V;
  }
  bool calleeSaved(unsigned R) {
    for (const MCPhysReg *I = MF->getSubtarget().getRegisterInfo()->getCalleeSavedRegs(MF);
         *I; ++I)
      if (*I == R)
        return true;
    return false;
  }

  RegisterClassInfo RCI;
  VirtRegMap VRM;
};

TEST_F(RoundRobinOrder, PlainOrderHints) {
  std::vector<unsigned> Full = classOrder(&VGPU::FullRCRegClass);
  ASSERT_GT(Full.size(), 8u);
  unsigned P = Full[5];

  // No hint: the class's order, then 0 on every further call until rewound.
  Register A = vreg();
  AllocationOrder Plain(A, VRM, RCI);
  EXPECT_EQ(walk(Plain), Full);
  EXPECT_EQ(Plain.next(), 0u);
  EXPECT_EQ(Plain.next(), 0u);
  EXPECT_FALSE(Plain.ownsOrder());

  struct Case {
    const char *Name;
    Register Hint; // set below
    unsigned Expected;
  };
  Register Assigned = vreg(), Unassigned = vreg();
  VRM.assignVirt2Phys(Assigned, P);
  Case Cases[] = {
      {"physical", Register(P), P},
      {"assigned virtual", Assigned, P},
      {"unassigned virtual", Unassigned, 0},
      {"other class", Register(VGPU::HR0_a), 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Register V = vreg();
    MF->getRegInfo().setRegAllocationHint(V, 0, C.Hint);
    AllocationOrder O(V, VRM, RCI);
    EXPECT_EQ(O.getHint(), C.Expected);
    std::vector<unsigned> W = walk(O);
    if (C.Expected) {
      // The hint first, never twice.
      ASSERT_FALSE(W.empty());
      EXPECT_EQ(W.front(), P);
      EXPECT_EQ(std::vector<unsigned>(W.begin() + 1, W.end()), without(Full, P));
      EXPECT_TRUE(O.isHint(P));
    } else {
      EXPECT_EQ(W, Full);
    }
  }

  // A target-specific hint type takes the class's raw order without the
  // reserved registers, held by the order itself.
  Register T = vreg();
  MF->getRegInfo().setRegAllocationHint(T, 7, Register(P));
  AllocationOrder Raw(T, VRM, RCI);
  EXPECT_TRUE(Raw.ownsOrder());
  for (unsigned R : Raw.getOrder())
    EXPECT_FALSE(MF->getRegInfo().isReserved(R)) << R;
  EXPECT_EQ(walk(Raw).front(), P);
}

TEST_F(RoundRobinOrder, RoundRobinWalksAndRotates) {
  const TargetRegisterClass *RC = &VGPU::FullRCRegClass;
  unsigned K = RC->getID();
  std::vector<unsigned> Full = classOrder(RC);
  std::vector<unsigned> Low, High;
  for (unsigned R : Full)
    (calleeSaved(R) ? High : Low).push_back(R);
  ASSERT_FALSE(Low.empty());
  ASSERT_FALSE(High.empty()) << "the class has callee-saved registers";

  Register V = vreg();
  RoundRobinAllocationOrder O(V, VRM, RCI);
  auto &LowMap = RoundRobinAllocationOrder::LowCostRegs;
  auto &HighMap = RoundRobinAllocationOrder::HighCostRegs;
  EXPECT_EQ(std::vector<unsigned>(LowMap[K].begin(), LowMap[K].end()), Low);
  EXPECT_EQ(std::vector<unsigned>(HighMap[K].begin(), HighMap[K].end()), High);

  // Low-cost then high-cost, each once; a new order starts rewound.
  std::vector<unsigned> Expect = Low;
  Expect.insert(Expect.end(), High.begin(), High.end());
  RoundRobinAllocationOrder Fresh(vreg(), VRM, RCI);
  std::vector<unsigned> First;
  while (unsigned R = Fresh.next())
    First.push_back(R);
  EXPECT_EQ(First, Expect);
  EXPECT_EQ(Fresh.next(), 0u);

  // Rotation: a low-cost register goes to the end of the low list, a
  // high-cost one leaves the high list for good.
  RoundRobinAllocationOrder::rotateCostRegs(K, Low[0]);
  RoundRobinAllocationOrder::rotateCostRegs(K, High[0]);
  std::vector<unsigned> Rotated(Low.begin() + 1, Low.end());
  Rotated.push_back(Low[0]);
  Rotated.push_back(High[0]);
  Rotated.insert(Rotated.end(), High.begin() + 1, High.end());
  EXPECT_EQ(walk(O), Rotated);

  // The lists are shared by every order of the class: a second order does
  // not rebuild them, and its hint comes first and only once.
  Register H = vreg();
  MF->getRegInfo().setRegAllocationHint(H, 0, Register(High[0]));
  RoundRobinAllocationOrder Hinted(H, VRM, RCI);
  std::vector<unsigned> W = walk(Hinted);
  ASSERT_FALSE(W.empty());
  EXPECT_EQ(W.front(), High[0]);
  EXPECT_EQ(std::vector<unsigned>(W.begin() + 1, W.end()), without(Rotated, High[0]));

  // A class whose low list is empty starts in the high list.
  LowMap[K].clear();
  HighMap[K] = {High[1], High[2]};
  EXPECT_EQ(walk(O), (std::vector<unsigned>{High[1], High[2]}));

  // Each compiling thread has lists of its own.
  size_t Other = 1;
  std::thread([&] {
    Other = RoundRobinAllocationOrder::LowCostRegs.size() +
            RoundRobinAllocationOrder::HighCostRegs.size();
  }).join();
  EXPECT_EQ(Other, 0u);

  RoundRobinAllocationOrder::clearCostRegs();
  EXPECT_TRUE(LowMap.empty());
  EXPECT_TRUE(HighMap.empty());
}

} // namespace
