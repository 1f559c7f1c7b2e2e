//===- VGPUConstantReadCheckTest.cpp - The consts meaning check ----------===//
//
// The constant-read check on small machine functions against constant
// files given by hand: a literal read from the slot its record gives and
// holding its bits passes; read from another slot, from a slot holding
// other bits or from a slot the table leaves empty, it is refused; a
// relative read is checked at its base plus its offset; the registers the
// function's constant-file stores write count as filled.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUMeaningChecks.h"

#include "llvm/IR/GlobalVariable.h"

using namespace llvm;
using namespace vglc_test;

namespace {

// One function reading the literals @fullC0 (2.0) and @fullC1
// (<3 x float> 1.0, 12.92, 0.41667) through their fake definitions.
std::string literalModule(const std::string &Body) {
  return "--- |\n"
         "  target triple = \"mk4kv1-unknown-unknown\"\n"
         "  @__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>\n"
         "  @fullC0 = internal addrspace(2) constant float 2.0, align 4\n"
         "  @fullC1 = internal addrspace(2) constant <3 x float> <float 1.0, "
         "float 0x4029D70A40000000, float 0x3FDAAAB8A0000000>, align 16\n"
         "  define void @main() {\n    ret void\n  }\n...\n---\n"
         "name: main\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
         "    liveins: $r1_a, $hw_a0\n" +
         Body + "    END 0\n...\n";
}

constexpr uint32_t C12x = 0x20000030; // c12.x

struct Case {
  const char *Name;
  const char *Body;
  // The constant file: (slot, bits) of the table, further filled slots.
  std::vector<std::pair<uint32_t, uint32_t>> Table;
  std::vector<uint32_t> Filled;
  // Where the records place @fullC0 and @fullC1 (0: not placed).
  uint32_t Slot0, Slot1;
  const char *Refusal; // "" when the rule holds
};

TEST(ConstantReadCheck, LiteralsAndRelativeReads) {
  const char *ReadC0 = "    $cs48 = IFAKEMOVri 2147483648, @fullC0, 0\n"
                       "    $r0_a = FADDrr $r1_a, $cs48, 1\n";
  const char *ReadC1z = "    $cs54 = IFAKEMOVri 2147483650, @fullC1, 0\n"
                        "    $r0_a = FMULrr $r1_a, $cs54, 1\n";
  const Case Cases[] = {
      {"at its slot with its bits", ReadC0, {{48, 0x40000000}}, {}, C12x, 0, ""},
      {"a vector's third component", ReadC1z,
       {{52, 0x3f800000}, {53, 0x414eb852}, {54, 0x3ed555c5}}, {}, 0, C12x + 4, ""},
      // Constant-register allocation gave the literal another register.
      {"read from another slot", ReadC0, {{52, 0x40000000}}, {48}, C12x + 4, 0,
       "in main, '$cs48 = IFAKEMOVri 2147483648, @fullC0, 0': the literal "
       "fullC0 is read from C12.x, outside its slot C13.x"},
      {"the slot holds zero", ReadC0, {{48, 0}}, {}, C12x, 0,
       "C12.x holds 0x00000000 where the literal fullC0 has 0x40000000"},
      {"a descriptor fills the slot, no table entry", ReadC0, {}, {48}, C12x, 0,
       "C12.x holds no bits of the literal fullC0 (0x40000000)"},
      {"no record places the literal", ReadC0, {{48, 0x40000000}}, {}, 0, 0,
       "the literal fullC0 is read from C12.x, and no record places it"},
      {"an empty file", "    $r0_a = FADDrr $r1_a, $cs9, 1\n", {}, {}, 0, 0,
       "reads C2.y, which no record fills (the records fill none)"},
      // The function's own constant-file store (a preamble result) fills
      // the registers it writes, and only those.
      {"written by a constant-file store",
       "    FSTOREc $cs32, 0, 0, 0, $r1_a, $r1_a, $r1_a, $r1_a, 4, 1, "
       "implicit-def $cs32, implicit-def $cs33, implicit-def $cs34, "
       "implicit-def $cs35\n    $r0_a = FADDrr $r1_a, $cs33, 1\n",
       {}, {}, 0, 0, ""},
      {"next to a constant-file store",
       "    FSTOREc $cs32, 0, 0, 0, $r1_a, $r1_a, $r1_a, $r1_a, 4, 1, "
       "implicit-def $cs32, implicit-def $cs33, implicit-def $cs34, "
       "implicit-def $cs35\n    $r0_a = FADDrr $r1_a, $cs36, 1\n",
       {}, {}, 0, 0, "reads C9.x, which no record fills (the records fill none)"},
      // A relative read starts at its register plus the offset.
      {"relative inside", "    $r0_a = FMOVra $cs48, $hw_a0, 3, 1\n", {}, {48, 49, 50, 51},
       0, 0, ""},
      {"relative past the end", "    $r0_a = FMOVra $cs48, $hw_a0, 4, 1\n", {},
       {48, 49, 50, 51}, 0, 0,
       "reads C12.x at offset 4, which no record fills (the records fill 4 "
       "from C12.x to C12.w)"},
  };
  for (const Case &C : Cases) {
    MIRFixture F;
    ASSERT_TRUE(F.read(literalModule(C.Body))) << C.Name;
    VGPUFilledConsts Filled;
    for (auto [Slot, Bits] : C.Table) {
      Filled.Full.insert(Slot);
      Filled.FullBits[Slot] = Bits;
    }
    for (uint32_t Slot : C.Filled)
      Filled.Full.insert(Slot);
    if (C.Slot0)
      Filled.LiteralSlots[F.M->getNamedGlobal("fullC0")] = C.Slot0;
    if (C.Slot1)
      Filled.LiteralSlots[F.M->getNamedGlobal("fullC1")] = C.Slot1;
    std::string Why = checkConstantReads(F.mf(), Filled);
    if (!*C.Refusal)
      EXPECT_EQ(Why, "") << C.Name;
    else
      EXPECT_NE(Why.find(C.Refusal), std::string::npos)
          << C.Name << ": " << Why;
  }
}

} // namespace
