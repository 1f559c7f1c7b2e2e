//===- VGPURegAllocTest.cpp - The greedy allocator of vector groups -------===//

#include "AllocationChecker.h"

#include "VGPURegAlloc.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace llvm;
using namespace vglc_test;

namespace {

// A module of shader language Lang and kind Kind with one function "main"
// whose single block is Body (registers of FullRC unless declared).
std::string mir(const std::string &Body, unsigned Lang = 0, unsigned Kind = 1,
                const std::string &Name = "main") {
  std::ostringstream S;
  S << "--- |\n"
    << "  target triple = \"mk4kv1-unknown-unknown\"\n"
    << "  @__vorx_gShaderLang = constant <4 x i32> <i32 " << Lang << ", i32 "
    << Kind << ", i32 0, i32 0>\n"
    << "  define void @" << Name << "() {\n    ret void\n  }\n"
    << "...\n---\n"
    << "name: " << Name << "\n"
    << "tracksRegLiveness: true\n"
    << "registers:\n";
  // Every number up to the highest is declared, so that the numbers are the
  // registers' indexes (holes included).
  unsigned Max = 0;
  for (size_t P = Body.find('%'); P != std::string::npos; P = Body.find('%', P + 1))
    Max = std::max(Max, unsigned(std::atoi(Body.c_str() + P + 1)));
  for (unsigned I = 0; I <= Max; ++I)
    S << "  - { id: " << I << ", class: fullrc }\n";
  S << "body: |\n  bb.0:\n";
  std::istringstream In(Body);
  std::string Line;
  while (std::getline(In, Line))
    S << "    " << Line << "\n";
  S << "    END 0\n...\n";
  return S.str();
}

// Hints by virtual register index.
std::function<void(MachineFunction &)>
hints(std::vector<std::pair<unsigned, VGPURegHint>> List) {
  return [List](MachineFunction &MF) {
    for (const auto &[I, H] : List)
      VGPUInstrInfo::setRegHint(MF, Register::index2VirtReg(I), H);
  };
}

uint32_t member(unsigned After, unsigned Pos, unsigned Sub = 0) {
  return After | Pos << 8 | Sub << 16;
}

// N registers defined one after another, all read at the end.
std::string liveTogether(unsigned N, unsigned First = 0) {
  std::ostringstream S;
  for (unsigned I = 0; I < N; ++I)
    S << "%" << First + I << " = FMOVri " << I + 1 << ", 1\n";
  for (unsigned I = 0; I < N; I += 4) {
    unsigned K = std::min(4u, N - I);
    const char *Op[] = {"", "EXTENDREGUSE", "EXTENDREGUSE2", "EXTENDREGUSE3",
                        "EXTENDREGUSE4"};
    S << Op[K];
    for (unsigned J = 0; J < K; ++J)
      S << (J ? ", " : " ") << "%" << First + I + J;
    S << ", 1\n";
  }
  return S.str();
}

void expectProven(const AllocationRun &R) {
  EXPECT_EQ(R.Error, "");
  for (const std::string &P : R.Problems)
    ADD_FAILURE() << P;
}

TEST(VGPURegAllocQueue, Priorities) {
  struct Case {
    const char *Name;
    QueuePriorityInput In;
    uint32_t Expected;
  };
  auto In = [](unsigned Kind, unsigned Members, uint32_t Size) {
    QueuePriorityInput I;
    I.Kind = Kind, I.Members = Members, I.Size = Size, I.Stage = RS_Assign;
    return I;
  };
  QueuePriorityInput RelAddr = In(0, 0, 5);
  RelAddr.RelAddr = true;
  QueuePriorityInput Partner = In(10, 0, 5);
  QueuePriorityInput Split = In(3, 4, 77);
  Split.Stage = RS_Split;
  QueuePriorityInput Mode2 = In(3, 4, 100);
  Mode2.Mode = 2;
  QueuePriorityInput Combine = In(3, 2, 100);
  Combine.Mode = 1, Combine.GroupStart = 48;
  QueuePriorityInput Special = In(3, 2, 100);
  Special.Special = true;
  QueuePriorityInput Pref = In(0, 0, 100);
  Pref.HasPhysPref = true;
  QueuePriorityInput Plain = In(0, 0, 100);
  Plain.Start = 32;
  QueuePriorityInput Huge = In(3, 40, 1);
  Case Cases[] = {
      {"relatively addressed", RelAddr, 0xFFFFFFFFu},
      {"partner", Partner, 0},
      {"requeued for splitting", Split, 77},
      {"group of four, mode 2", Mode2, (0x4000u + 0x08000000u) | (100u ^ 0x80000000u)},
      {"kind 1 of two", In(1, 2, 100), (0x1000u + 0x40000000u) | (100u ^ 0x80000000u)},
      {"kind 5 of two", In(5, 2, 100), (0x1000u + 0x40000000u) | (100u ^ 0x80000000u)},
      {"kind 3 mode 0 ranks as kind 1", Special, (0x1000u + 0x40000000u) | (100u ^ 0x80000000u)},
      {"kind 4 of two", In(4, 2, 100), (0x1000u + 0x10000000u) | (100u ^ 0x80000000u)},
      {"combine group by start", Combine, (0x100000u - 48) | 0x88000000u},
      {"preferred register", Pref, (100u ^ 0x80000000u) | 0x02000000u},
      {"ordinary by start", Plain, (0x1000000u - 32) | 0x80000000u},
      {"members capped at 16", Huge, ((1u << 26) + 0x08000000u) | (1u ^ 0x80000000u)},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(VGPURegAlloc::computePriority(C.In), C.Expected) << C.Name;
  // Earlier-starting ordinary ranges leave first; a split range after every
  // range with bit 31 set.
  QueuePriorityInput Later = Plain;
  Later.Start = 64;
  EXPECT_GT(VGPURegAlloc::computePriority(Plain), VGPURegAlloc::computePriority(Later));
  EXPECT_LT(VGPURegAlloc::computePriority(Split), 0x80000000u);
}

TEST(VGPURegAlloc, BudgetFixedHintsAndTopReservations) {
  // %0 and %1 are fixed to R5_a one after the other; %2 asks for R5_a, %3
  // for the top full component (reserved for the shader kind), %4 for R9_a.
  std::string Body = "%0 = FMOVri 1, 1\n"
                     "EXTENDREGUSE %0, 1\n"
                     "%1 = FMOVri 2, 1\n"
                     "%2 = FMOVri 3, 1\n"
                     "%3 = FMOVri 4, 1\n"
                     "%4 = FMOVri 5, 1\n"
                     "EXTENDREGUSE4 %1, %2, %3, %4, 1\n";
  AllocationOptions O;
  O.Prepare = hints({{0, {2, VGPU::R5_a}},
                     {1, {2, VGPU::R5_a}},
                     {2, {12, VGPU::R5_a}},
                     {3, {12, VGPU::R47_d}},
                     {4, {12, VGPU::R9_a}}});
  AllocationRun R = allocateMIR(mir(Body), O);
  expectProven(R);
  EXPECT_EQ(R.RegBudget, 192u);
  EXPECT_EQ(R.ExtraFull, 2u);
  EXPECT_EQ(R.ExtraHalf, 0u);
  EXPECT_EQ(R.Assigned[0], unsigned(VGPU::R5_a));
  EXPECT_EQ(R.Assigned[1], unsigned(VGPU::R5_a));
  EXPECT_NE(R.Assigned[2], unsigned(VGPU::R5_a)); // claimed by the fixed hints
  EXPECT_NE(R.Assigned[3], unsigned(VGPU::R47_d)); // the first reservation (573)
  EXPECT_NE(R.Assigned[3], unsigned(VGPU::R47_c)); // the second
  EXPECT_EQ(R.Assigned[4], unsigned(VGPU::R9_a));
  EXPECT_EQ(unsigned(VGPU::R47_d), 573u);
}

TEST(VGPURegAlloc, VectorGroupsTakeBlocks) {
  // A group of four (type 3, members that may join), a group of four with
  // sub-kind 4, and a group of three whose middle register is a hole.
  std::string Body = liveTogether(4, 0) + liveTogether(4, 4) +
                     "%8 = FMOVri 1, 1\n"
                     "%10 = FMOVri 2, 1\n"
                     "EXTENDREGUSE2 %8, %10, 1\n";
  std::vector<std::pair<unsigned, VGPURegHint>> H;
  for (unsigned I = 0; I < 4; ++I) {
    H.push_back({I, {3, member(3 - I, I)}});
    H.push_back({4 + I, {3, member(3 - I, I, 4)}});
  }
  for (unsigned I = 0; I < 3; ++I)
    H.push_back({8 + I, {3, member(2 - I, I)}});
  AllocationOptions O;
  O.Prepare = hints(H);
  AllocationRun R = allocateMIR(mir(Body), O);
  expectProven(R);
  for (unsigned I = 1; I < 4; ++I) {
    EXPECT_EQ(R.Assigned[I], R.Assigned[0] + I);
    EXPECT_EQ(R.Assigned[4 + I], R.Assigned[4] + I);
  }
  // Sub-kind 4: the block never starts at the first four registers.
  EXPECT_GE(R.Assigned[4], unsigned(VGPU::R0_a) + 4);
  EXPECT_EQ(R.Assigned[10], R.Assigned[8] + 2);
  EXPECT_EQ(R.Assigned.count(9), 0u);
}

TEST(VGPURegAlloc, KindOneGroupKeepsItsRegistersToTheEnd) {
  // The kind-1 pair dies early; %2 and %3, defined later, must not reuse its
  // registers, since the group lives to the end of the function.
  std::string Body = "%0 = FMOVri 1, 1\n"
                     "%1 = FMOVri 2, 1\n"
                     "EXTENDREGUSE2 %0, %1, 1\n"
                     "%2 = FMOVri 3, 1\n"
                     "%3 = FMOVri 4, 1\n"
                     "EXTENDREGUSE2 %2, %3, 1\n";
  AllocationOptions O;
  O.Prepare = hints({{0, {1, member(1, 0)}}, {1, {1, member(0, 1)}}});
  AllocationRun R = allocateMIR(mir(Body), O);
  expectProven(R);
  EXPECT_EQ(R.Assigned[1], R.Assigned[0] + 1);
  for (unsigned I : {2u, 3u})
    for (unsigned G : {0u, 1u})
      EXPECT_NE(R.Assigned[I], R.Assigned[G]) << I;
}

TEST(VGPURegAlloc, RelativeArraysAndPartners) {
  // %1 is written relatively at position 1 of a group of three; %4 -> %5 ->
  // %6 is a chain of partners whose root %6 has an ordinary hint.
  std::string Body = "liveins: $hw_a0\n" + liveTogether(3, 0) +
                     "%3 = FMOVri 9, 1\n"
                     "IMOVar %1, $hw_a0, 0, %3, 1\n"
                     "%6 = FMOVri 7, 1\n"
                     "%5 = FMOVri 8, 1\n"
                     "%4 = FMOVri 9, 1\n"
                     "EXTENDREGUSE3 %4, %5, %6, 1\n";
  AllocationOptions O;
  O.Prepare = hints({{0, {3, member(2, 0)}},
                     {1, {3, member(1, 1)}},
                     {2, {3, member(0, 2)}},
                     {4, {10, Register::index2VirtReg(5)}},
                     {5, {10, Register::index2VirtReg(6)}}});
  AllocationRun R = allocateMIR(mir(Body), O);
  EXPECT_EQ(R.Error, "");
  EXPECT_EQ(R.RelAddrRegs, (std::vector<unsigned>{0, 1, 2}));
  ASSERT_EQ(R.Partners.size(), 1u);
  EXPECT_EQ(R.Partners[6], (std::vector<unsigned>{4, 5}));
  EXPECT_EQ(R.Assigned[4], R.Assigned[6]);
  EXPECT_EQ(R.Assigned[5], R.Assigned[6]);
  EXPECT_EQ(R.Assigned[1], R.Assigned[0] + 1);
}

TEST(VGPURegAlloc, FunctionsItLeavesAlone) {
  std::string Body = liveTogether(2);
  AllocationOptions Done;
  Done.Rewrite = false;
  Done.Prepare = [](MachineFunction &MF) {
    MF.getInfo<VGPUMachineFunctionInfo>()->AllocationResult = 1;
  };
  AllocationRun R = allocateMIR(mir(Body), Done);
  EXPECT_EQ(R.Error, "");
  EXPECT_TRUE(R.Assigned.empty());
  AllocationOptions Plain;
  Plain.Rewrite = false;
  R = allocateMIR(mir(Body, 0, 1, "__vorx_preallocRegisterFunc"), Plain);
  EXPECT_EQ(R.Error, "");
  EXPECT_TRUE(R.Assigned.empty());
}

TEST(VGPURegAlloc, SmallBudgetSpills) {
  // A budget of one register (4 components, two of them reserved for the
  // shader kind) holds two of the five ranges; the rest are spilled and
  // reloaded two at a time.
  std::string Body;
  for (unsigned I = 0; I < 5; ++I)
    Body += "%" + std::to_string(I) + " = FMOVri " + std::to_string(I) + ", 1\n";
  Body += "EXTENDREGUSE2 %0, %1, 1\nEXTENDREGUSE2 %2, %3, 1\nEXTENDREGUSE %4, 1\n";
  AllocationOptions O;
  O.RegisterBudget = 1;
  AllocationRun R = allocateMIR(mir(Body), O);
  expectProven(R);
  EXPECT_EQ(R.RegBudget, 4u);
  for (const auto &[V, P] : R.Assigned)
    EXPECT_LT(P, unsigned(VGPU::R0_c)) << V;
  EXPECT_NE(R.MIR.find("FSTORE"), std::string::npos);
  EXPECT_EQ(R.MIR.find("%0:"), std::string::npos) << "a virtual register survived";

  // Four values read by one instruction cannot fit: the request ends.
  R = allocateMIR(mir(liveTogether(5)), O);
  EXPECT_EQ(R.Error, "fatal error: ran out of registers during register allocation");
}

TEST(VGPURegAlloc, EvictedLeaderTakesItsPartnerAlong) {
  // Two registers (budget 1, kind 1): %0 (with partner %1) and %2 hold them
  // when the heavily used %3 arrives. Whoever loses its register, the
  // partner never keeps a register its leader gave up.
  std::string Body = "%0 = FMOVri 1, 1\n"
                     "%1 = FMOVri 2, 1\n"
                     "%2 = FMOVri 3, 1\n"
                     "%3 = FMOVri 4, 1\n"
                     "EXTENDREGUSE %3, 1\nEXTENDREGUSE %3, 1\nEXTENDREGUSE %3, 1\n"
                     "EXTENDREGUSE %3, 1\n"
                     "EXTENDREGUSE2 %0, %2, 1\n"
                     "EXTENDREGUSE %1, 1\n";
  AllocationOptions O;
  O.RegisterBudget = 1;
  O.Prepare = hints({{1, {10, Register::index2VirtReg(0)}}});
  AllocationRun R = allocateMIR(mir(Body), O);
  expectProven(R);
  if (R.Assigned.count(0) && R.Assigned.count(1)) {
    EXPECT_EQ(R.Assigned[1], R.Assigned[0]);
  }
  EXPECT_EQ(R.MIR.find("%1:"), std::string::npos) << "a virtual register survived";
}

// The checker itself: two overlapping ranges fixed to one register are
// assigned as asked, and the proof names the overlap.
TEST(AllocationChecker, ReportsOverlapsOnSharedStorage) {
  AllocationOptions O;
  O.Prepare = hints({{0, {2, VGPU::R3_a}}, {1, {2, VGPU::R3_a}}});
  AllocationRun R = allocateMIR(mir(liveTogether(2)), O);
  EXPECT_EQ(R.Error, "");
  EXPECT_EQ(R.Assigned[0], unsigned(VGPU::R3_a));
  EXPECT_EQ(R.Assigned[1], unsigned(VGPU::R3_a));
  ASSERT_EQ(R.Problems.size(), 1u);
  EXPECT_NE(R.Problems[0].find("overlap"), std::string::npos) << R.Problems[0];
}

} // namespace
