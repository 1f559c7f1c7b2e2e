//===- VGPURegAllocTest.cpp - The greedy allocator of vector groups -------===//

#include "AllocationChecker.h"

#include "VGPURegAlloc.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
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
    MF.getInfo<VGPUMachineFunctionInfo>()->RegAllocState = 1;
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

TEST(VGPURegAlloc, FootprintBeyondTheFileIsHeldToTheFile) {
  // The chip's footprint of 64 registers is more than the encoder takes
  // (192 components, two half components counting as one): the budget is
  // 192, and with 200 full and 8 half values live together the full and
  // the half registers handed out stay within it (the rest is spilled).
  std::string Body;
  for (unsigned I = 0; I < 8; ++I)
    Body += "%" + std::to_string(I) + " = HFMOVri half 0xH3C00, 1\n";
  Body += liveTogether(200, 8);
  Body += "EXTENDREGUSE4 %0, %1, %2, %3, 1\nEXTENDREGUSE4 %4, %5, %6, %7, 1\n";
  std::string Text = mir(Body);
  for (unsigned I = 0; I < 8; ++I) {
    std::string Full = "id: " + std::to_string(I) + ", class: fullrc";
    Text.replace(Text.find(Full), Full.size(),
                 "id: " + std::to_string(I) + ", class: halfrc");
  }
  AllocationOptions O;
  O.RegisterBudget = 64;
  AllocationRun R = allocateMIR(Text, O);
  expectProven(R);
  EXPECT_EQ(R.RegBudget, 192u);
  unsigned Full = 0, Half = 0;
  for (const auto &[V, P] : R.Assigned) {
    if (V < 8) {
      ASSERT_GE(P, unsigned(VGPU::HR0_a)) << V;
      Half = std::max(Half, (P - VGPU::HR0_a) / 4 + 1);
    } else {
      ASSERT_GE(P, unsigned(VGPU::R0_a)) << V;
      ASSERT_LE(P, unsigned(VGPU::R47_d)) << V;
      Full = std::max(Full, (P - VGPU::R0_a) / 4 + 1);
    }
  }
  EXPECT_GT(Half, 0u);
  EXPECT_LE(4 * Full + 2 * Half, 192u) << Full << " full, " << Half << " half";
  EXPECT_NE(R.MIR.find("FSTORE"), std::string::npos);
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

// Per group the splits formed: its sub-kind, then "X" for a member and "-"
// for a hole.
std::multiset<std::string> splitGroupShapes(const AllocationRun &R) {
  std::multiset<std::string> S;
  for (const AllocationRun::SplitGroup &G : R.SplitGroups) {
    std::string Shape = std::to_string(G.SubKind) + ":";
    for (int M : G.Members)
      Shape += M < 0 ? '-' : 'X';
    S.insert(Shape);
  }
  return S;
}

TEST(VGPURegAllocGroupSplit, PiecesAtSharedUsesFormGroups) {
  // A joinable group of three (%0..%2) finds no block: physical registers
  // sit in every block while the members are defined. FMULrr reads two
  // members, BSELECTrrr all three. Budget 2 (R0_a..R1_b) is blocked by
  // $r0_c and $r1_a; with sub-kind 4 the blocks start at R1_a, and budget 4
  // (R0_a..R3_b) is blocked by $r1_c, $r2_b and $r3_a.
  struct Case {
    const char *Name;
    unsigned SubKind;
    std::string Uses;
    std::multiset<std::string> Groups;
  };
  const std::string Low = "EXTENDREGUSE2 $r0_c, $r1_a, 1\n";
  const std::string High = "EXTENDREGUSE3 $r1_c, $r2_b, $r3_a, 1\n";
  auto Joint = [](const std::string &Free, const std::string &Tail) {
    return "%4 = FMULrr %0, %1, 1\n" + Free + "%3 = BSELECTrrr %0, %1, %2, 1\n" +
           Tail + "EXTENDREGUSE2 %3, %4, 1\n";
  };
  Case Cases[] = {
      {"shared uses", 0, Joint(Low, ""), {"0:XX-", "0:XXX"}},
      // A vector combine reading all three is neither counted nor isolated.
      {"combines do not count", 0, Joint(Low, "COMBINEVEC3 %0, %1, %2, 0\n"),
       {"0:XX-", "0:XXX"}},
      // With a sub-kind, each member's first use (its definition) is a group
      // of its own, holes elsewhere.
      {"first uses with a sub-kind", 4, Joint(High, ""),
       {"4:X--", "4:-X-", "4:--X", "0:XX-", "0:XXX"}},
      // Nothing shared: every use is cut out, and no group forms.
      {"no shared use", 0,
       "%4 = FMULrr %0, %0, 1\n%5 = FMULrr %1, %1, 1\n" + Low +
           "%6 = FMULrr %2, %2, 1\nEXTENDREGUSE3 %4, %5, %6, 1\n",
       {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Body = (C.SubKind ? "$r1_c = FMOVri 7, 1\n$r2_b = FMOVri 8, 1\n"
                                    "$r3_a = FMOVri 9, 1\n"
                                  : "$r0_c = FMOVri 7, 1\n$r1_a = FMOVri 8, 1\n") +
                       std::string("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
                                   "%2 = FMOVri 3, 1\n") +
                       C.Uses;
    AllocationOptions O;
    O.RegisterBudget = C.SubKind ? 4 : 2;
    std::vector<std::pair<unsigned, VGPURegHint>> H;
    for (unsigned I = 0; I < 3; ++I)
      H.push_back({I, {3, member(2 - I, I, C.SubKind)}});
    O.Prepare = hints(H);
    AllocationRun R = allocateMIR(mir(Body), O);
    expectProven(R);
    EXPECT_EQ(splitGroupShapes(R), C.Groups);
    EXPECT_EQ(R.Splits, 3u); // each member once
    EXPECT_EQ(R.Spills, 0u);
  }
}

TEST(VGPURegAllocGroupSplit, ShortMemberLeavesTheGroup) {
  // %2 is defined and never read (one slot): it loses its hint and its
  // group; the pieces of %0 and %1 at their two shared uses form groups.
  std::string Body = "$r0_c = FMOVri 7, 1\n$r1_a = FMOVri 8, 1\n"
                     "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
                     "%4 = FMULrr %0, %1, 1\n"
                     "EXTENDREGUSE2 $r0_c, $r1_a, 1\n"
                     "%3 = FMULrr %0, %1, 1\n"
                     "EXTENDREGUSE2 %3, %4, 1\n";
  AllocationOptions O;
  O.RegisterBudget = 2;
  O.Prepare = hints({{0, {3, member(2, 0)}}, {1, {3, member(1, 1)}}, {2, {3, member(0, 2)}}});
  AllocationRun R = allocateMIR(mir(Body), O);
  expectProven(R);
  EXPECT_EQ(R.HintKinds.count(2), 0u);
  EXPECT_EQ(R.HintKinds[0], 3u);
  EXPECT_EQ(splitGroupShapes(R), (std::multiset<std::string>{"0:XX-", "0:XX-"}));
}

// A relatively addressed joinable group of three takes R0_a..R0_c first, a
// fixed pair the next free block; the fixed group of four then finds no
// free block and evicts.
std::string evictionBody(const std::string &ReadGroupOfThree) {
  return "liveins: $hw_a0\n"
         "$r1_a = FMOVri 7, 1\n"
         "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
         "%3 = FMOVri 9, 1\n"
         "IMOVar %1, $hw_a0, 0, %3, 1\n"
         "%4 = FMOVri 4, 1\n%5 = FMOVri 5, 1\n%6 = FMOVri 6, 1\n%7 = FMOVri 7, 1\n"
         "%8 = FMOVri 8, 1\n%9 = FMOVri 9, 1\n" +
         ReadGroupOfThree +
         "EXTENDREGUSE4 %4, %5, %6, %7, 1\n"
         "EXTENDREGUSE2 %8, %9, 1\n"
         "EXTENDREGUSE $r1_a, 1\n";
}

TEST(VGPURegAllocGroupEviction, ClearsABlockOfEvictableRanges) {
  std::vector<std::pair<unsigned, VGPURegHint>> H;
  for (unsigned I = 0; I < 3; ++I)
    H.push_back({I, {3, member(2 - I, I)}});
  for (unsigned I = 0; I < 4; ++I)
    H.push_back({4 + I, {4, member(3 - I, I)}});
  for (unsigned I = 0; I < 2; ++I)
    H.push_back({8 + I, {5, member(1 - I, I)}});
  AllocationOptions O;
  O.RegisterBudget = 3; // R0_a..R2_b, $r1_a taken throughout
  O.Prepare = hints(H);
  AllocationRun R = allocateMIR(mir(evictionBody("%10 = BSELECTrrr %0, %1, %2, 1\n"
                                                 "EXTENDREGUSE %10, 1\n")),
                                O);
  expectProven(R);
  // The only block without a fixed or physical occupant is R0_a..R0_d; the
  // pair's block is never taken, and the group of three moves on.
  EXPECT_EQ(R.Assigned[4], unsigned(VGPU::R0_a));
  EXPECT_EQ(R.Assigned[7], unsigned(VGPU::R0_d));
  EXPECT_EQ(R.Assigned[8], unsigned(VGPU::R1_b));
  EXPECT_EQ(R.Assigned[0], unsigned(VGPU::R1_d));
  EXPECT_EQ(R.Assigned[2], unsigned(VGPU::R2_b));
  EXPECT_GE(R.Evictions, 1u);

  // When the group of three may not move (its members are read by a
  // register-extending use), no block can be cleared: an internal error.
  R = allocateMIR(mir(evictionBody("EXTENDREGUSE3 %0, %1, %2, 1\n")), O);
  EXPECT_EQ(R.Error, "fatal error: Assertion failed: , file "
                     "llvm/lib/CodeGen/VGPURegAlloc, line 1659");
}

TEST(VGPURegAllocSplit, LocalSplitNeedsThreeUses) {
  // Budget 1 (R0_a, R0_b): %0 cannot stay in a register across the pair.
  struct Case {
    const char *Name;
    std::string LaterUses;
    bool Split;
  };
  Case Cases[] = {
      {"two uses: spilled without a split", "", false},
      {"three uses: split around the pair", "EXTENDREGUSE %0, 1\nEXTENDREGUSE %0, 1\n",
       true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Body = "%0 = FMOVri 1, 1\n"
                       "EXTENDREGUSE %0, 1\n"
                       "%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
                       "EXTENDREGUSE2 %1, %2, 1\nEXTENDREGUSE2 %1, %2, 1\n" +
                       C.LaterUses;
    if (C.LaterUses.empty())
      Body.replace(Body.find("EXTENDREGUSE %0, 1\n"), 19, "");
    Body += "EXTENDREGUSE %0, 1\n";
    AllocationOptions O;
    O.RegisterBudget = 1;
    AllocationRun R = allocateMIR(mir(Body), O);
    expectProven(R);
    EXPECT_EQ(R.Splits != 0, C.Split);
    EXPECT_GE(R.Spills, 1u);
  }
}

TEST(VGPURegAllocSplit, RegionSplitAroundABusyBlock) {
  // Budget 1 (R0_a, R0_b): %0 crosses bb.1, where %1 and %2 need both
  // registers. It is split so that it keeps a register on the way around
  // bb.1 and goes to the stack only across it.
  std::string Text = mir("%0 = FMOVri 1, 1\n"
                         "%5 = FMOVri 2, 1\n"
                         "%6:predrc = ICMP32ri %5, 3, 4, 16777217\n"
                         "BRANCH %6, %bb.2, 17\n"
                         "bb.1:\n"
                         "%1 = FMOVri 3, 1\n%2 = FMOVri 4, 1\n"
                         "EXTENDREGUSE2 %1, %2, 1\nEXTENDREGUSE2 %1, %2, 1\n"
                         "bb.2:\n"
                         "EXTENDREGUSE %0, 1\nEXTENDREGUSE %0, 1\n");
  Text.replace(Text.find("  - { id: 6, class: fullrc }"), 28, "  - { id: 6, class: predrc }");
  AllocationOptions O;
  O.RegisterBudget = 1;
  AllocationRun R = allocateMIR(Text, O);
  expectProven(R);
  EXPECT_GE(R.Splits, 1u);
  EXPECT_NE(R.MIR.find("FSTORE"), std::string::npos);
}

TEST(VGPURegAllocHints, FollowTheCoalescerAndMustLineUp) {
  // The coalescer keeps one of %0 and %1: whichever, it keeps the hint.
  for (unsigned Hinted : {0u, 1u}) {
    AllocationOptions O;
    O.Before = {"livevars", "phi-node-elimination", "twoaddressinstruction",
                "register-coalescer"};
    O.Prepare = hints({{Hinted, {12, VGPU::R9_a}}});
    AllocationRun R = allocateMIR(
        mir("%0 = FMOVri 1, 1\n%1 = COPY %0\nEXTENDREGUSE %1, 1\n"), O);
    expectProven(R);
    ASSERT_EQ(R.Assigned.size(), 1u) << Hinted;
    EXPECT_EQ(R.Assigned.begin()->second, unsigned(VGPU::R9_a)) << Hinted;
  }
  // A group whose members do not name their own positions is no group.
  AllocationOptions O;
  O.Prepare = hints({{0, {3, member(1, 0)}}, {1, {3, member(0, 0)}}});
  AllocationRun R = allocateMIR(mir(liveTogether(2)), O);
  expectProven(R);
  EXPECT_EQ(R.HintKinds.count(0), 0u);
}

VGPUTargetMachine &targetOf(MachineFunction &MF) {
  return const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
}

void setOption(const char *Name, const char *Value) {
  auto &Opts = cl::getRegisteredOptions();
  ASSERT_TRUE(Opts.count(Name)) << Name;
  Opts[Name]->addOccurrence(0, Name, Value);
}

TEST(VGPURegAllocQueue, VectorCombinesFormGroupsWhenMayVectorize) {
  // COMBINEVEC3 reads %0..%2; %3, defined between them, would take the
  // second register in program order. Grouped, %0..%2 take a block.
  struct Case {
    const char *Name;
    unsigned Lang, Kind;
    bool Flag, Option;
    std::string Defs; // %1's and %2's definitions
    std::string Extra;
    std::vector<std::pair<unsigned, VGPURegHint>> Hints;
    bool Grouped;
  };
  const std::string Same = "%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n";
  const std::string Mixed = "%1 = IMOVri 2, 1\n%2 = FMOVri 3, 1\n";
  const std::string Vector = "%4, %5, %6, %7 = VECTORr %0, %3, %3, %3, "
                             "$noreg, $noreg, $noreg, $noreg, $noreg, $noreg, "
                             "$noreg, $noreg, 4, 0, 0, 1\n"
                             "EXTENDREGUSE4 %4, %5, %6, %7, 1\n";
  Case Cases[] = {
      {"language 7, kind 7, flag and option set", 7, 7, true, true, Same, "", {}, true},
      {"flag clear", 7, 7, false, true, Same, "", {}, false},
      {"option off", 7, 7, true, false, Same, "", {}, false},
      {"another shader kind", 0, 1, true, true, Same, "", {}, false},
      {"a candidate with another hint", 7, 7, true, true, Same, "",
       {{2, {12, VGPU::R9_a}}}, false},
      {"definitions of two opcodes", 7, 7, true, true, Mixed, "", {}, false},
      {"two opcodes read together by a vector instruction", 7, 7, true, true,
       Mixed, Vector, {}, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Body = "%0 = FMOVri 1, 1\n%3 = FMOVri 9, 1\n" + C.Defs + C.Extra +
                       "COMBINEVEC3 %0, %1, %2, 0\nEXTENDREGUSE %3, 1\n";
    AllocationOptions O;
    auto H = hints(C.Hints);
    bool Flag = C.Flag;
    O.Prepare = [H, Flag](MachineFunction &MF) {
      H(MF);
      targetOf(MF).setMayVecFlag(Flag);
    };
    setOption("vectorize-mayvec", C.Option ? "true" : "false");
    AllocationRun R = allocateMIR(mir(Body, C.Lang, C.Kind), O);
    setOption("vectorize-mayvec", "true");
    expectProven(R);
    bool Block = R.Assigned[1] == R.Assigned[0] + 1 &&
                 R.Assigned[2] == R.Assigned[0] + 2;
    EXPECT_EQ(Block, C.Grouped);
    // A group formed from a combine has no hint of its own.
    EXPECT_EQ(R.HintKinds.count(0), 0u);
  }
}

TEST(VGPURegAlloc, KernelReservationsOnASharedRegisterFile) {
  // Language 7, kind 14, a budget of 64 components and one register pool
  // for both classes: full reservations from R15_d (445) down, half ones
  // from HR31_d (136) down; the call graph's register leaves one full
  // reservation out.
  struct Case {
    const char *Name;
    uint32_t Marker;
    unsigned ExtraFull, ExtraHalf;
  };
  Case Cases[] = {{"no call-graph register", 0, 3, 6},
                  {"the call graph keeps R0_d", 385, 2, 4}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Text = mir("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
                           "EXTENDREGUSE2 %0, %1, 1\n",
                           7, 14);
    Text.replace(Text.find("...\n"), 4,
                 "  !opencl.kernels = !{!0}\n  !0 = !{ptr @main}\n...\n");
    AllocationOptions O;
    O.RegisterBudget = 16;
    uint32_t Marker = C.Marker;
    O.Prepare = [Marker](MachineFunction &MF) {
      VGPUTargetMachine &TM = targetOf(MF);
      TM.getCompileFlags().PreallocatedRegMode = 1;
      TM.setCallGraphMarker(Marker);
      VGPUInstrInfo::setRegHint(MF, Register::index2VirtReg(0),
                                {12, VGPU::R15_d});
    };
    AllocationRun R = allocateMIR(Text, O);
    expectProven(R);
    EXPECT_EQ(R.RegBudget, 64u);
    EXPECT_EQ(R.ExtraFull, C.ExtraFull);
    EXPECT_EQ(R.ExtraHalf, C.ExtraHalf);
    EXPECT_EQ(unsigned(VGPU::R15_d), 445u);
    EXPECT_NE(R.Assigned[0], unsigned(VGPU::R15_d));
  }
}

TEST(VGPURegAlloc, InlineAssemblyThatRunsOutReportsAnError) {
  // A budget of one register: four values read by one inline assembly
  // cannot all have one. The error names the assembly; allocation ends.
  std::string Body = "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
                     "%3 = FMOVri 4, 1\n"
                     "INLINEASM &\"\", 1, 9, %0, 9, %1, 9, %2, 9, %3\n";
  AllocationOptions O;
  O.RegisterBudget = 1;
  AllocationRun R = allocateMIR(mir(Body), O);
  EXPECT_NE(R.Error.find("ran out of registers during register allocation"),
            std::string::npos)
      << R.Error;
  EXPECT_EQ(R.Error.find("fatal error"), std::string::npos) << R.Error;
  EXPECT_NE(R.MIR.find("INLINEASM"), std::string::npos);
  EXPECT_EQ(R.MIR.find("%0:"), std::string::npos) << "a virtual register survived";
}

// %0 crosses bb.1, where physical registers fill the first Busy components
// of the full file; it is used before and after.
std::string busyBlockBody(unsigned Busy) {
  std::ostringstream S;
  S << "%0 = FMOVri 1, 1\n%5 = FMOVri 2, 1\n"
       "%6:predrc = ICMP32ri %5, 3, 4, 16777217\n"
       "EXTENDREGUSE %0, 1\nEXTENDREGUSE %0, 1\n"
       "BRANCH %6, %bb.2, 17\nbb.1:\n";
  std::vector<std::string> Regs;
  for (unsigned I = 0; I < Busy; ++I) {
    std::string N = "$r" + std::to_string(I / 4) + "_" + char('a' + I % 4);
    S << N << " = FMOVri " << I << ", 1\n";
    Regs.push_back(N);
  }
  for (unsigned I = 0; I < Regs.size(); I += 4) {
    unsigned K = std::min<size_t>(4, Regs.size() - I);
    S << (K == 1 ? "EXTENDREGUSE" : "EXTENDREGUSE" + std::to_string(K));
    for (unsigned J = 0; J < K; ++J)
      S << (J ? ", " : " ") << Regs[I + J];
    S << ", 1\n";
  }
  S << "bb.2:\nEXTENDREGUSE %0, 1\nEXTENDREGUSE %0, 1\n";
  return S.str();
}

TEST(VGPURegAllocSplit, RegionCandidatesAreCappedAndWithinBudget) {
  struct Case {
    const char *Name;
    uint32_t Budget;
    unsigned Busy;
    unsigned MinCands, MaxCands;
  };
  // Every register of the budget is busy across bb.1, so each is a region
  // candidate: 190 of them under the full budget, capped at 32; under a
  // budget of 16 components only those the footprint allows (and the
  // compact region).
  Case Cases[] = {{"the full budget", 0, 192, 32, 32},
                  {"a budget of four registers", 4, 16, 2, 15}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Text = mir(busyBlockBody(C.Busy));
    Text.replace(Text.find("  - { id: 6, class: fullrc }"), 28,
                 "  - { id: 6, class: predrc }");
    AllocationOptions O;
    O.RegisterBudget = C.Budget;
    AllocationRun R = allocateMIR(Text, O);
    expectProven(R);
    EXPECT_GE(R.Splits, 1u);
    EXPECT_GE(R.RegionCandidates, C.MinCands);
    EXPECT_LE(R.RegionCandidates, C.MaxCands);
    EXPECT_NE(R.MIR.find("FSTORE"), std::string::npos);
  }
}

TEST(VGPURegAlloc, RegallocOptionWinsOverTheGlobalAllocator) {
  // With the global allocator asked for, "-regalloc=vgpu-regalloc" still
  // puts the greedy allocator, and LLVM's passes before it, in the pipeline.
  initializeVGPUTarget();
  registerVGPURegAlloc();
  for (bool Named : {false, true}) {
    SCOPED_TRACE(Named ? "-regalloc=vgpu-regalloc" : "no -regalloc");
    LLVMContext Ctx;
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(
        "target triple = \"mk4kv1-unknown-unknown\"\n"
        "@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>\n"
        "define void @main() {\n  ret void\n}\n",
        Err, Ctx);
    ASSERT_TRUE(M);
    std::string E;
    const Target *T = lookupVGPUTarget("mk4kv1-unknown-unknown", E);
    ASSERT_TRUE(T) << E;
    std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
        T->createTargetMachine("mk4kv1-unknown-unknown", "", "",
                               TargetOptions(), std::nullopt)));
    TM->getCompileFlags().GlobalAllocator = 1;
    setOption("regalloc", Named ? "vgpu-regalloc" : "default");
    legacy::PassManager PM;
    SmallString<16> Buf;
    raw_svector_ostream Out(Buf);
    TM->addPassesToEmitFile(PM, Out, nullptr, CodeGenFileType::ObjectFile);
    setOption("regalloc", "default");
    const std::vector<std::string> &Order = getVGPUFullPipelineOrder();
    auto Has = [&](const char *N) {
      return std::find(Order.begin(), Order.end(), N) != Order.end();
    };
    EXPECT_EQ(Has("VGPURegAlloc"), Named);
    EXPECT_EQ(Has("VGPUGlobalRegAlloc"), !Named);
    EXPECT_EQ(Has("RegisterCoalescer"), Named);
  }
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
