//===- VGPUFrameAccessCheckTest.cpp - The frame meaning check -----------===//
//
// The frame check on small machine functions: a private access through the
// stack base that the entry block sets from "StackStartAddr" passes at an
// address inside the scratch, also many blocks away and after the encoder
// turned the global into its number; outside the scratch, with a scratch of
// 0, through another global's address or with a frame index left, it is
// refused.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUMeaningChecks.h"

#include "llvm/CodeGen/MachineFunction.h"

using namespace llvm;
using namespace vglc_test;

namespace {

// The entry block sets the stack base r46.w and branches on p0.x; the
// store of Access (at base + Offset) sits Blocks blocks further on.
std::string frameModule(const std::string &Base, unsigned Blocks,
                        const std::string &Access) {
  std::string S = "--- |\n"
                  "  target triple = \"mk4kv1-unknown-unknown\"\n"
                  "  @__vorx_gShaderLang = constant <4 x i32> <i32 0, i32 1, "
                  "i32 0, i32 0>\n"
                  "  @StackStartAddr = private constant i32 0\n"
                  "  @other = internal global i32 0\n"
                  "  define void @main() {\n    ret void\n  }\n...\n---\n"
                  "name: main\ntracksRegLiveness: false\n"
                  "stack:\n  - { id: 0, offset: -356, size: 16, alignment: 4 }\n"
                  "body: |\n  bb.0:\n    successors: %bb.1, %bb.2\n" +
                  Base + "    BRANCH $p0_a, %bb.2, 17\n";
  // bb.1 goes on to bb.2; bb.2 .. bb.Blocks+1 each fall through.
  S += "  bb.1:\n    successors: %bb.2\n    $r0_a = FMOVrr $r1_a, 1\n";
  for (unsigned K = 2; K != Blocks + 2; ++K)
    S += "  bb." + std::to_string(K) + ":\n    successors: %bb." +
         std::to_string(K + 1) + "\n    $r0_b = FMOVrr $r1_b, 1\n";
  S += "  bb." + std::to_string(Blocks + 2) + ":\n" + Access + "    END 0\n...\n";
  return S;
}

const char *FromGlobal = "    $r46_d = IMOVri @StackStartAddr, 4097\n"
                         "    $r46_d = IADDri $r46_d, 372, 1\n";
// What the encoder leaves of the same set-up: the global became 0.
const char *FromNumber = "    $r46_d = IMOVri 0, 4097\n"
                         "    $r46_d = IADDri $r46_d, 372, 1\n";
const char *Store344 =
    "    FSTOREp $r46_d, -344, $r7_b, undef $hw_null0, undef $hw_null1, "
    "undef $hw_null2, 1, 1\n";

struct Case {
  const char *Name;
  const char *Base;
  unsigned Blocks;
  std::string Access;
  uint64_t Scratch;
  bool StackBases; // the set-ups found before encoding
  const char *Refusal; // "" when the rule holds
};

TEST(FrameAccessCheck, StackBaseScratchAndAddresses) {
  const Case Cases[] = {
      {"set from the global", FromGlobal, 1, Store344, 400, false, ""},
      {"seventy blocks on", FromGlobal, 70, Store344, 400, false, ""},
      {"after the encoder's fix-up", FromNumber, 70, Store344, 400, true, ""},
      // Without the set-ups taken before encoding the number is no frame.
      {"the fix-up unknown", FromNumber, 1, Store344, 400, false,
       "the private access has no frame address"},
      {"past the scratch", FromGlobal, 1, Store344, 28, false,
       "the private access at 28 lies outside the scratch of 28 bytes"},
      {"below the frame", FromGlobal, 1,
       "    FSTOREp $r46_d, -380, $r7_b, undef $hw_null0, undef $hw_null1, "
       "undef $hw_null2, 1, 1\n",
       400, false, "the private access at -8 lies outside the scratch"},
      {"a scratch of 0", FromGlobal, 1, Store344, 0, false,
       "a private access with a scratch size of 0"},
      {"through a global's address", FromGlobal, 1,
       "    $r2_a = IMOVri @other, 1\n"
       "    FSTOREp $r2_a, 0, $r7_b, undef $hw_null0, undef $hw_null1, "
       "undef $hw_null2, 1, 1\n",
       400, false,
       "the private access goes through the address of other, not a frame "
       "address"},
      {"a frame index left", FromGlobal, 1,
       "    FSTOREp %stack.0, 0, $r7_b, undef $hw_null0, undef $hw_null1, "
       "undef $hw_null2, 1, 1\n",
       400, false, "a frame index reaches the encoder"},
  };
  for (const Case &C : Cases) {
    MIRFixture F;
    ASSERT_TRUE(F.read(frameModule(C.Base, C.Blocks, C.Access))) << C.Name;
    MachineFunction &MF = F.mf();
    DenseSet<const MachineInstr *> Bases;
    if (C.StackBases) {
      // As the encoder takes them before it rewrites the operand.
      MachineInstr &Set = MF.front().front();
      MachineOperand &MO = Set.getOperand(1);
      MO.ChangeToGA(F.M->getNamedGlobal("StackStartAddr"), 0);
      Bases = findStackBaseSetups(MF);
      EXPECT_EQ(Bases.size(), 1u) << C.Name;
      MO.ChangeToImmediate(0);
    }
    std::string Why = checkFrameAccesses(MF, C.Scratch, Bases);
    if (!*C.Refusal)
      EXPECT_EQ(Why, "") << C.Name;
    else
      EXPECT_NE(Why.find(C.Refusal), std::string::npos)
          << C.Name << ": " << Why;
  }
}

} // namespace
