//===- VGPULocalRegAllocTest.cpp - The local allocator and kill flags ----===//

#include "VGPUMIRTestSupport.h"

#include "VGPUAllocRecord.h"
#include "VGPUInstrInfo.h"
#include "VGPUKillFlags.h"
#include "VGPULocalRegAlloc.h"
#include "VGPUMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

uint32_t runWord(unsigned After, unsigned Pos, unsigned Field = 0) {
  return After | Pos << 8 | Field << 16;
}

struct Hint {
  unsigned Reg;
  VGPURegHint H;
};

// The local allocator on one function of shader kind Kind; hints set after
// reading. The record is kept for the allocation check.
struct LRARun {
  MIRFixture F;
  uint32_t State = 0;
  std::string Body, Reason, Check;
  void run(const std::string &Blocks, std::vector<Hint> Hints = {},
           unsigned Kind = 1, unsigned Lang = 0, uint32_t RegLimit = 0,
           const std::string &Classes = "") {
    ASSERT_TRUE(F.read(mirModule(Blocks, Lang, Kind, "", "mk4kv1-unknown-unknown",
                                 Classes)));
    for (const Hint &H : Hints)
      F.TM->setRegHint(F.mf(), Register::index2VirtReg(H.Reg), H.H);
    F.TM->getCompileFlags().RegisterBudget = RegLimit;
    setRecord(true);
    VGPULocalRegAlloc P;
    P.runOnMachineFunction(F.mf());
    setRecord(false);
    State = getRegAllocState(F.mf());
    Reason = P.getFailReason();
    Body = F.body();
    if (const VGPUAllocRecord *R = findAllocRecord(F.mf()))
      Check = checkAllocationRecord(F.mf(), *R);
  }
  static void setRecord(bool On) {
    auto &Opts = cl::getRegisteredOptions();
    static_cast<cl::opt<bool> *>(Opts["vgpu-alloc-record"])->setValue(On);
  }
};

bool has(const std::string &Body, const std::string &Text) {
  return Body.find(Text) != std::string::npos;
}

// Which allocator state each kind of function gets: a multi-block function
// is declined untouched, other shader kinds are not tried, a single block
// is rewritten whole.
TEST(LocalRegAlloc, StatesByFunctionShape) {
  {
    LRARun R;
    R.run("bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, 1\nJUMP %bb.1, 0\n"
          "bb.1:\nEXTENDREGUSE %0, 1\nEND 0",
          {{0, {12, Register::index2VirtReg(0).id()}}});
    EXPECT_EQ(R.State, 4u);
    EXPECT_TRUE(has(R.Body, "%0:fullrc = FMOVri")) << R.Body;
  }
  {
    LRARun R;
    R.run("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0", {}, /*Kind=*/7);
    EXPECT_EQ(R.State, 0u);
    EXPECT_TRUE(has(R.Body, "%0:fullrc = FMOVri")) << R.Body;
  }
  {
    LRARun R;
    R.run("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FADDrr %0, %1, 1\n"
          "EXTENDREGUSE %2, 1\nEND 0");
    EXPECT_EQ(R.State, 1u);
    // A register read for the last time is written by the same instruction.
    EXPECT_TRUE(has(R.Body, "$r0_a = FADDrr killed $r0_a, killed $r0_b, 1")) << R.Body;
    EXPECT_TRUE(R.F.mf().getProperties().hasProperty(
        MachineFunctionProperties::Property::NoVRegs));
    EXPECT_TRUE(R.F.verifies());
    EXPECT_EQ(R.Check, "");
  }
}

// The rules of the scan, one case a row: the expected text of the result.
TEST(LocalRegAlloc, AssignmentRules) {
  struct Case {
    const char *Name;
    const char *Blocks;
    std::vector<Hint> Hints;
    std::vector<const char *> Expect;
  };
  const Case Cases[] = {
      {"copy follows its source",
       "%0 = FMOVri 1, 1\n%1 = COPY %0\n%2 = FMOVri 2, 1\nEXTENDREGUSE2 %1, %2, 1\nEND 0",
       {},
       {"$r0_a = COPY killed $r0_a", "$r0_b = FMOVri 2"}},
      {"follower takes its leader's free register",
       "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FADDrr %1, %1, 1\nEXTENDREGUSE2 %0, %2, 1\nEND 0",
       {{2, {12, Register::index2VirtReg(1).id()}}},
       {"$r0_b = FADDrr killed $r0_b, $r0_b"}},
      {"follower of a busy leader searches from 0",
       "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FADDrr %0, %0, 1\nEXTENDREGUSE2 %1, %2, 1\nEND 0",
       {{2, {12, Register::index2VirtReg(1).id()}}},
       {"$r0_a = FADDrr killed $r0_a, $r0_a"}},
      {"temporary run starts at its field",
       "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\nEXTENDREGUSE2 %0, %1, 1\nEND 0",
       {{0, {3, runWord(1, 0, 2)}}, {1, {3, runWord(0, 1, 2)}}},
       {"$r0_c = FMOVri 1", "$r0_d = FMOVri 2"}},
      {"hard-wired register is withheld",
       "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\nEXTENDREGUSE2 %0, %1, 1\nEND 0",
       {{1, {2, VGPU::R0_a}}},
       {"$r0_b = FMOVri 1", "$r0_a = FMOVri 2"}},
      {"alias shares its target's interval",
       "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FADDrr %0, %1, 1\nEXTENDREGUSE2 %2, %1, 1\nEND 0",
       {{2, {10, Register::index2VirtReg(0).id()}}},
       {"$r0_a = FADDrr killed $r0_a, $r0_b"}},
      {"output promotion writes the output where it is computed",
       "%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\n%2 = FMOVrr %1, 1\nEXTENDREGUSE %2, 1\nEND 0",
       {{2, {4, runWord(0, 0, 0)}}},
       {"$r0_a = FADDrr killed $r0_a, $r0_a", "$r0_a = FMOVrr killed $r0_a"}},
      {"kind-1 run placed before the scan",
       "%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\nEXTENDREGUSE3 %0, %1, %2, 1\nEND 0",
       {{1, {1, runWord(1, 0)}}, {2, {1, runWord(0, 1)}}},
       {"$r0_c = FMOVri 1", "$r0_a = FMOVri 2", "$r0_b = FMOVri 3"}},
  };
  for (const Case &C : Cases) {
    LRARun R;
    R.run(C.Blocks, C.Hints);
    EXPECT_EQ(R.State, 1u) << C.Name << ": " << R.Reason;
    for (const char *E : C.Expect)
      EXPECT_TRUE(has(R.Body, E)) << C.Name << ": no '" << E << "' in\n" << R.Body;
    EXPECT_EQ(R.Check, "") << C.Name;
  }
}

// Where the allocator gives up the function goes on in virtual registers
// in state 3, with the reason.
TEST(LocalRegAlloc, FailuresLeaveState3) {
  {
    // A kind-1 run longer than the file finds no place.
    LRARun R;
    R.run("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0", {{0, {1, runWord(199, 0)}}});
    EXPECT_EQ(R.State, 3u);
    EXPECT_TRUE(has(R.Reason, "vector run")) << R.Reason;
    EXPECT_TRUE(has(R.Body, "%0:fullrc = FMOVri")) << R.Body;
  }
  {
    // A register of a class outside the seven without a fixed register.
    LRARun R;
    R.run("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0", {}, 1, 0, 0, "%0 fullfrc");
    EXPECT_EQ(R.State, 3u);
    EXPECT_TRUE(has(R.Reason, "without a fixed register")) << R.Reason;
  }
  {
    // Five values live together under a budget of four components.
    LRARun R;
    R.run("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n%3 = FMOVri 4, 1\n"
          "%4 = FMOVri 5, 1\nEXTENDREGUSE4 %0, %1, %2, %3, 1\nEXTENDREGUSE %4, 1\nEND 0",
          {}, 1, 0, /*RegLimit=*/1);
    EXPECT_EQ(R.State, 3u);
    EXPECT_TRUE(has(R.Reason, "budget")) << R.Reason;
  }
}

// More scalar values live together than the scalar file holds: they are
// demoted to general registers and the function is still allocated.
TEST(LocalRegAlloc, ScalarValuesDemotedWhenTheFileIsFull) {
  std::string Blocks = "%0 = FMOVri 1, 1\n", Classes, Uses;
  for (unsigned K = 1; K <= 33; ++K) {
    std::string V = "%" + std::to_string(K);
    Blocks += V + " = COPY %0\n";
    Classes += (Classes.empty() ? "" : ";") + V + " sgprc";
    Uses += "EXTENDREGUSE " + V + ", 1\n";
  }
  LRARun R;
  R.run(Blocks + Uses + "END 0", {}, 1, 0, 0, Classes);
  EXPECT_EQ(R.State, 1u) << R.Reason;
  EXPECT_TRUE(has(R.Body, "$sr7_d = COPY $r0_a")) << R.Body;
  // The one that found no scalar register is a general register now.
  EXPECT_TRUE(std::regex_search(R.Body, std::regex(R"(\$r[0-9]+_[a-d] = COPY \$r0_a)")))
      << R.Body;
  EXPECT_FALSE(has(R.Body, "sgprc")) << R.Body;
  EXPECT_EQ(R.Check, "");
}

// The tied accumulator of an MSAD: read only there it becomes the result's
// register; read again, a move copies it first.
TEST(LocalRegAlloc, TiedAccumulator) {
  {
    LRARun R;
    R.run("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
          "%3 = MSADrr %0, %1, %2(tied-def 0), 1\nEXTENDREGUSE %3, 1\nEND 0");
    EXPECT_EQ(R.State, 1u) << R.Reason;
    EXPECT_TRUE(has(R.Body, "$r0_c = MSADrr killed $r0_a, killed $r0_b, killed $r0_c, 1"))
        << R.Body;
    EXPECT_FALSE(has(R.Body, "FMOVrr")) << R.Body;
    EXPECT_TRUE(R.F.verifies());
  }
  {
    LRARun R;
    R.run("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
          "%3 = MSADrr %0, %1, %2(tied-def 0), 1\nEXTENDREGUSE2 %3, %2, 1\nEND 0");
    EXPECT_EQ(R.State, 1u) << R.Reason;
    EXPECT_TRUE(has(R.Body, "FMOVrr $r0_c")) << R.Body;
    EXPECT_TRUE(R.F.verifies());
    EXPECT_EQ(R.Check, "");
  }
}

// A register limit beyond the full file (the chip's 64 registers) is held
// to the 192 components of the file: 48 full registers and one half register
// live together fit the limit but not the file, and the encoder refuses them.
TEST(LocalRegAlloc, BudgetIsHeldToTheFullFile) {
  struct Case {
    uint32_t Limit, Budget;
  } Cases[] = {{0, 192}, {8, 32}, {48, 192}, {64, 192}};
  for (const Case &C : Cases) {
    LRARun R;
    R.run("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0", {}, 1, 0, C.Limit);
    ASSERT_EQ(R.State, 1u) << C.Limit << ": " << R.Reason;
    const VGPUAllocRecord *Rec = findAllocRecord(R.F.mf());
    ASSERT_TRUE(Rec);
    EXPECT_EQ(Rec->Budget, C.Budget) << C.Limit;
  }
  std::string Blocks, Uses, Classes = "%192 halfrc";
  for (unsigned K = 0; K != 192; ++K) {
    Blocks += "%" + std::to_string(K) + " = FMOVri 1, 1\n";
    Uses += "EXTENDREGUSE %" + std::to_string(K) + ", 1\n";
  }
  Blocks += "%192 = HFMOVri 1, 1\n";
  Uses += "EXTENDREGUSE %192, 1\n";
  LRARun R;
  R.run(Blocks + Uses + "END 0", {}, 1, 0, /*RegLimit=*/64, Classes);
  EXPECT_EQ(R.State, 3u) << R.Body;
  EXPECT_TRUE(has(R.Reason, "budget of 192")) << R.Reason;
}

// The allocation check finds a read without its value.
TEST(LocalRegAlloc, RecordCheckFindsAMissedValue) {
  LRARun R;
  R.run("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FADDrr %0, %1, 1\n"
        "EXTENDREGUSE %2, 1\nEND 0");
  ASSERT_EQ(R.State, 1u);
  // Point the FADDrr's second read at the register its first holds.
  for (MachineInstr &MI : R.F.mf().front())
    if (MI.getOpcode() == VGPU::FADDrr)
      MI.getOperand(2).setReg(VGPU::R0_c);
  EXPECT_TRUE(has(checkAllocationRecord(R.F.mf(), *findAllocRecord(R.F.mf())),
                  "without the value")) ;
}

// Kill and dead flags from a backward scan with the successors' live-ins,
// by the block's own walk, by a given order of its instructions, and from
// given lists of the successors' live-in registers.
TEST(KillFlags, BackwardScan) {
  enum Way { Walk, Order, Lists };
  auto Scan = [](MIRFixture &F, Way W) {
    const TargetRegisterInfo &TRI = *F.mf().getSubtarget().getRegisterInfo();
    for (MachineBasicBlock &MBB : F.mf()) {
      if (W == Walk) {
        recomputeBlockKillDeadFlags(TRI, MBB);
      } else if (W == Order) {
        std::vector<MachineInstr *> Order;
        for (MachineInstr &MI : MBB.instrs())
          Order.push_back(&MI);
        recomputeBlockKillDeadFlags(TRI, MBB, Order);
      } else {
        std::vector<std::vector<MCPhysReg>> Regs;
        for (MachineBasicBlock *S : MBB.successors()) {
          Regs.emplace_back();
          for (const auto &LI : S->liveins())
            Regs.back().push_back(LI.PhysReg);
        }
        std::vector<ArrayRef<MCPhysReg>> Lists(Regs.begin(), Regs.end());
        recomputeBlockKillDeadFlags(TRI, MBB, Lists);
      }
    }
  };
  const char *Names[] = {"the block's walk", "a given order", "given lists"};
  for (Way W : {Walk, Order, Lists}) {
    SCOPED_TRACE(Names[W]);
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(
        "bb.0:\nsuccessors: %bb.1\n"
        "$r0_a = FMOVri 1, 1\n$r0_b = FMOVri 2, 1\n$r0_c = FMOVri 3, 1\n"
        "$r0_a = FADDrr $r0_a, $r0_b, 1\n$r0_d = FADDrr $r0_b, $r0_b, 1\n"
        "JUMP %bb.1, 0\n"
        "bb.1:\nliveins: $r0_d\nEXTENDREGUSE $r0_d, 1\nEND 0",
        0, 1)));
    Scan(F, W);
    std::string B = F.body();
    // The instruction that reads and writes r0_a: the read dies.
    EXPECT_TRUE(has(B, "$r0_a = FADDrr killed $r0_a, $r0_b")) << B;
    // The last of two reads dies, the earlier one not.
    EXPECT_TRUE(has(B, "FADDrr killed $r0_b, $r0_b")) << B;
    // Never read: dead; live into the successor: not dead.
    EXPECT_TRUE(has(B, "dead $r0_c = FMOVri")) << B;
    EXPECT_TRUE(has(B, "dead $r0_a = FADDrr")) << B;
    EXPECT_TRUE(has(B, "  $r0_d = FADDrr")) << B;
    EXPECT_TRUE(F.verifies());
  }
  // A block longer than the scan looks ahead: both ways agree.
  std::string Long = "bb.0:\n$r0_a = FMOVri 1, 1\n$r0_b = FMOVri 2, 1\n";
  const char *Regs[] = {"$r0_a", "$r0_b", "$r0_c", "$r0_d", "$r1_a"};
  for (unsigned I = 0; I != 120; ++I)
    Long += std::string(Regs[(I + 2) % 5]) + " = FADDrr " + Regs[I % 5] + ", " +
            Regs[(I + 1) % 5] + ", 1\n";
  Long += "EXTENDREGUSE $r0_a, 1\nEND 0";
  std::string Bodies[3];
  for (Way W : {Walk, Order, Lists}) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(Long, 0, 1)));
    Scan(F, W);
    Bodies[W] = F.body();
  }
  EXPECT_EQ(Bodies[0], Bodies[1]);
  EXPECT_EQ(Bodies[0], Bodies[2]);
  EXPECT_TRUE(has(Bodies[1], "killed")) << Bodies[1];
  EXPECT_TRUE(has(Bodies[1], "dead")) << Bodies[1];
}

} // namespace
