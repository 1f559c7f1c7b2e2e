//===- VGPUPeepholePatternsTest.cpp - Reverse-walk and address patterns ---===//
//
// MIR fixtures through the peephole driver: saturation clamps against the
// value-range table, multiply-add formation, compare/select as logic (the
// host model runs the code before and after), copy coalescing, local-store
// addresses, local-memory offsets, output constants sunk to the fake
// stores, relative moves folded into relative sources, and the register
// form of resource descriptors.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUPeepholeOptimizer.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"

#include <gtest/gtest.h>

#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

// The tests use the index as the %N written in the MIR text, so def(5) looks up what the text
// calls %5.
Register vreg(unsigned I) { return Register::index2VirtReg(I); }

// One fixture and one pass instance for a single case. The order is make, then any hints, records
// or compile flags on F.TM, then run, then the checks. P is null until make succeeds, so run must
// not come first. P is declared after F and is therefore destroyed before it.
struct PatternRun {
  MIRFixture F;
  std::unique_ptr<VGPUPeepholeOptimizer> P;
  bool make(const std::string &Text) {
    if (!F.read(Text))
      return false;
    // The factory's result is cast to the concrete class, and reset takes ownership of it. The
    // tests go on to call the pass directly, with no pass manager around it.
    P.reset(static_cast<VGPUPeepholeOptimizer *>(
        createVGPUPeepholeOptimizerPass(0, false)));
    return true;
  }
  void run() { P->runOnMachineFunction(F.mf()); }
  // Counts over all blocks by opcode name, not by enum value. A name that matches no opcode also
  // gives 0, so an expectation of zero depends on the spelling being right.
  unsigned count(const char *Opc) {
    unsigned N = 0;
    for (const MachineBasicBlock &B : F.mf())
      for (const MachineInstr &MI : B)
        N += StringRef(VGPUInstrInfo::getOpcodeName(MI.getOpcode())) == Opc;
    return N;
  }
  // getVRegDef gives null when nothing defines the register any more. Some tests rely on that to
  // see that an instruction was erased; the others must find a definition before they read its
  // operands.
  MachineInstr *def(unsigned R) { return F.mf().getRegInfo().getVRegDef(vreg(R)); }
  // A constant register holding V.
  void constant(unsigned R, uint32_t V) {
    // Passing the module to the constructor inserts the global into it, and the module owns it
    // from then on, so the plain new needs no matching delete. The register number in the name
    // keeps the globals of one fixture apart.
    auto *GV = new GlobalVariable(*F.M, Type::getInt32Ty(F.Ctx), true,
                                  GlobalValue::InternalLinkage,
                                  ConstantInt::get(Type::getInt32Ty(F.Ctx), V),
                                  "c" + std::to_string(R));
    VGPUValueRecord Rec;
    Rec.V = GV;
    // The record is keyed by the full register id, not by the index. It has to be in place before
    // run, because the pass takes the bound from it: the defining IMPLICIT_DEF carries no value.
    F.TM->addRegRecord(vreg(R).id(), Rec);
  }
};

// Runs the block on the given inputs and returns the value of Out.
uint32_t runBlock(PatternRun &R, std::vector<std::pair<unsigned, uint32_t>> In,
                  unsigned Out) {
  // Each call builds a new interpreter, so no register value leaks from one input to the next.
  // Only the function's first block is executed.
  MIInterpreter X(R.F.Ctx, R.F.mf().getRegInfo());
  // Grouping hints compute nothing.
  X.define(VGPU::COMBINEVEC2, [](MIInterpreter &, const MachineInstr &) { return true; });
  for (auto &P : In)
    X.set(vreg(P.first), P.second);
  // This check is not fatal: after a failed run the function still returns whatever Out holds, and
  // the test is already marked as failed with the interpreter's message.
  EXPECT_TRUE(X.run(R.F.mf().front())) << X.error();
  return X.get(vreg(Out));
}

// Thirty values: fourteen fixed ones, many at the edges of 8, 16 and 32 bits, and sixteen random
// ones. The tests call this more than once and pair the results by index with values computed
// before the pass, so every call must give the same sequence.
std::vector<uint32_t> inputs() {
  std::vector<uint32_t> V = {0, 1, 255, 256, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                             0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x3F800000,
                             0xBF800000, 0x40490FDB};
  // The constant seed makes the sequence repeatable. A random seed here would pair results with
  // the wrong inputs.
  std::mt19937 G(7);
  for (int I = 0; I < 16; ++I)
    V.push_back(G());
  return V;
}

// Sets a command-line option for one scope. The option is global to the process and a failing
// ASSERT returns from the test early, so the destructor is what puts the old value back for later
// tests.
struct DelSatScope {
  cl::opt<bool> &O;
  bool Old;
  // The initializers run before the body, so Old holds the previous value before O is overwritten.
  DelSatScope(cl::opt<bool> &O, bool V) : O(O), Old(O) { O = V; }
  ~DelSatScope() { O = Old; }
};

} // namespace

//===----------------------------------------------------------------------===//
// Saturation, multiply-add, compare/select.

TEST(PeepholeArithmetic, SaturationClampsAgainstTheValueRanges) {
  // The option has to be on while the pass runs; the guard lives until the end of the test and so
  // covers every case.
  DelSatScope Sat(EnableDelSat, true);
  // CVTr with type 0x0502: signed 32-bit to unsigned 16-bit, range 0..65535.
  struct Case {
    // Lo and Hi are used only when ConstBounds is set, as the records of %1 and %2. With
    // ConstBounds off the text itself loads 0 and 65535. Type is a string because it is pasted
    // into the MIR. SecondReader adds another read of the IMAXrr result, not of the IMINrr result.
    const char *Name;
    uint32_t Lo, Hi;
    const char *Type;
    bool ConstBounds, SecondReader, Removed;
  } Cases[] = {
      {"exact bounds", 0, 65535, "1282", true, false, true},
      {"narrower bound", 0, 65534, "1282", true, false, false},
      {"bounds in general registers", 0, 65535, "1282", false, false, false},
      {"clamp read elsewhere", 0, 65535, "1282", true, true, false},
      {"no table entry (s16 to s32)", 0, 65535, "1029", true, false, false},
  };
  for (const Case &C : Cases) {
    // %1 is the lower bound and %2 the upper one. The first form leaves both without a visible
    // value, so they are known only through the records added after parsing; the second has the
    // same numbers in ordinary moves, which the pass must not accept.
    std::string Bound = C.ConstBounds ? "%1 = IMPLICIT_DEF\n%2 = IMPLICIT_DEF\n"
                                      : "%1 = IMOVri 0, 1\n%2 = IMOVri 65535, 1\n";
    // The clamp is max(x, Lo) and then min(.., Hi), feeding the conversion. With the bound 65534
    // an input of 65535 must come out as 65534, so that clamp does real work and has to stay.
    // IADDrr gives the converted value a reader.
    std::string Body = "%0 = IMPLICIT_DEF\n" + Bound +
                       "%3 = IMAXrr %0, %1, 1\n%4 = IMINrr %3, %2, 1\n"
                       "%5 = CVTr %4, " + C.Type + ", 1\n%7 = IADDrr %5, %5, 1\n" +
                       (C.SecondReader ? "%6 = IMOVrr %3, 1\n" : "") + "END 0";
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 1, 1, "", "mk4kv1-unknown-unknown",
                                 C.ConstBounds ? "%1 fullcc;%2 fullcc" : "")))
        << C.Name;
    if (C.ConstBounds) {
      R.constant(1, C.Lo);
      R.constant(2, C.Hi);
    }
    R.run();
    // The sum is compared with zero first and the result then with Removed, so a removed clamp
    // means both instructions are gone, while a kept one needs at least one of them.
    EXPECT_EQ(R.count("IMAXrr") + R.count("IMINrr") == 0, C.Removed) << C.Name;
    if (C.Removed) {
      // The conversion now reads the unclamped %0 and keeps its type operand, since it does the
      // limiting itself.
      EXPECT_EQ(R.def(5)->getOperand(1).getReg(), vreg(0)) << C.Name;
      EXPECT_EQ(R.def(5)->getOperand(2).getImm(), 1282) << C.Name;
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(PeepholeArithmetic, MultiplyAddsFuseWithTheirModifiers) {
  struct Case {
    // Flags is the whole flag operand of the fused instruction. In the add, 65 is 1 plus bit 6,
    // the modifier of source 1. If source 1 is the product, the modifier moves to bit 4 of the
    // multiply-add (16), its first source; if it is the other addend, it moves to bit 8 (256), the
    // third source. 16385 is 1 plus bit 14, the repeat count.
    const char *Name;
    std::string Body;
    const char *Fused; // null: nothing fused
    uint64_t Flags;
  } Cases[] = {
      {"float", "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %2, %4, 1\n", "FMAD32rrr", 1},
      // A negated product: the multiply-add's first source is negated.
      {"negated product", "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %4, %2, 65\n",
       "FMAD32rrr", 1 | 16},
      {"negated other source", "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %2, %4, 65\n",
       "FMAD32rrr", 1 | 256},
      {"repeat count", "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %2, %4, 16385\n", nullptr, 0},
      {"integer add with IMULrr", "%2 = IMULrr %0, %1, 1\n%3 = IADDrr %2, %4, 1\n",
       nullptr, 0},
      {"integer add with UMULLrr", "%2 = UMULLrr %0, %1, 1\n%3 = IADDrr %2, %4, 1\n",
       "UMAD16rrr", 1 | (1u << 23)},
      {"second reader", "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %2, %4, 1\n%5 = FMOVrr %2, 1\n",
       nullptr, 0},
      {"one COMBINEVEC", "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %2, %4, 1\nCOMBINEVEC2 %2, %4, 3\n",
       "FMAD32rrr", 1},
      // With two the second would read the erased product.
      {"two COMBINEVECs",
       "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %2, %4, 1\nCOMBINEVEC2 %2, %4, 3\n"
       "COMBINEVEC2 %4, %2, 3\n",
       nullptr, 0},
      {"source 0 not a product",
       "%2 = FMULrr %0, %1, 1\n%3 = FADDrr %4, %2, 1\n", "FMAD32rrr", 1},
  };
  for (const Case &C : Cases) {
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n" +
                                     C.Body + "END 0",
                                 1, 1)))
        << C.Name;
    // Set for every case before the pass runs, so the cases that expect no fusion are refused for
    // their own reason and not because multiply-adds are switched off.
    R.F.TM->getCompileFlags().Mad = 1;
    // Filled only for the cases that fuse, because the others leave the loop before the results
    // are compared.
    std::vector<uint32_t> Before;
    // One input X sets all three sources in wrapping 32-bit arithmetic: X = 1 gives %0 = 1, %1 = 4
    // and %4 = 0xFFFFFFFE. The loop after the pass must build them with the same formulas, or
    // Before[I] belongs to other operands.
    for (uint32_t X : inputs())
      if (C.Fused)
        Before.push_back(runBlock(R, {{0, X}, {1, X * 3 + 1}, {4, ~X}}, 3));
    R.run();
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    // The fused instruction still defines %3, the add's result, so its readers need no change and
    // the lookup works for both outcomes.
    MachineInstr *D = R.def(3);
    ASSERT_TRUE(D);
    std::string Op = VGPUInstrInfo::getOpcodeName(D->getOpcode());
    if (!C.Fused) {
      // Searching for the substring catches any multiply-add, float or integer, instead of one
      // particular opcode.
      EXPECT_EQ(Op.find("MAD"), std::string::npos) << C.Name;
      continue;
    }
    EXPECT_EQ(Op, C.Fused) << C.Name;
    // Operand 0 is the result and 1 to 3 are the sources, which puts the flags at 4.
    EXPECT_EQ(uint64_t(D->getOperand(4).getImm()), C.Flags) << C.Name;
    // A COMBINEVEC2 that read the product must go together with it, since the fused form leaves
    // that register without a definition.
    EXPECT_EQ(R.count("COMBINEVEC2"), 0u) << C.Name;
    std::vector<uint32_t> In = inputs();
    // Results are compared as raw 32-bit patterns, so even a change in the last bit of a float
    // counts as a failure.
    for (unsigned I = 0; I < In.size(); ++I)
      EXPECT_EQ(runBlock(R, {{0, In[I]}, {1, In[I] * 3 + 1}, {4, ~In[I]}}, 3), Before[I])
          << C.Name << " " << In[I];
  }
}

TEST(PeepholeArithmetic, SelectsOfMasksBecomeLogic) {
  struct Case {
    // Logic is the opcode expected for %3, or null when the select must stay. Compare is the
    // opcode expected for %2 afterwards: the v form when the select became logic, and the
    // unchanged compare otherwise.
    const char *Name;
    std::string Body;
    // BSELECTrrr a, c, b gives a when c holds and b otherwise. If c is a mask of all ones or zero,
    // an all-ones a turns this into c | b, and a zero b turns it into c & a. That works only with
    // a mask, hence the switch to the v compare, and a second reader of the compare would see that
    // changed value.
    const char *Logic, *Compare;
  } Cases[] = {
      {"all ones: OR", "%5 = IMOVri 4294967295, 1\n%2 = FCMP32rr %0, %1, 2, 1\n"
                       "%3 = BSELECTrrr %5, %2, %4, 1\n",
       "ORrr", "FCMPv32rr"},
      {"zero: AND", "%5 = IMOVri 0, 1\n%2 = ICMP32rr %0, %1, 1, 1\n"
                    "%3 = BSELECTrrr %4, %2, %5, 1\n",
       "ANDrr", "ICMPv32rr"},
      {"negated all ones, zero: AND",
       "%5 = IMOVri 4294967295, 1\n%6 = IMOVri 0, 1\n%2 = UCMP32rr %0, %1, 3, 1\n"
       "%3 = BSELECTrrr %5, %2, %6, 17\n",
       "ANDrr", "UCMPv32rr"},
      {"compare read twice", "%5 = IMOVri 0, 1\n%2 = ICMP32rr %0, %1, 1, 1\n"
                             "%3 = BSELECTrrr %4, %2, %5, 1\n%7 = IMOVrr %2, 1\n",
       nullptr, "ICMP32rr"},
      {"repeat count", "%5 = IMOVri 0, 1\n%2 = ICMP32rr %0, %1, 1, 1\n"
                       "%3 = BSELECTrrr %4, %2, %5, 16385\n",
       nullptr, "ICMP32rr"},
      {"float immediate zero", "%5 = FMOVri float 0.0, 1\n%2 = ICMP32rr %0, %1, 1, 1\n"
                               "%3 = BSELECTrrr %4, %2, %5, 1\n",
       nullptr, "ICMP32rr"},
  };
  for (const Case &C : Cases) {
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n" +
                                     C.Body + "END 0",
                                 1, 1)))
        << C.Name;
    // The host model has no float compares and applies no modifier in a
    // select.
    bool Model = std::string(C.Compare).find("FCMP") == std::string::npos &&
                 std::string(C.Name).find("negated") == std::string::npos;
    // Before stays empty for the cases the model can't run; the loop that indexes it tests Model
    // first, so those cases are checked by opcode only.
    std::vector<uint32_t> In = inputs(), Before;
    // X ^ 0x10 differs from X for every input and falls on either side of it: 0 is paired with 16,
    // and 255 with 239. So the compare is tried in both directions.
    for (uint32_t X : In)
      if (Model)
        Before.push_back(runBlock(R, {{0, X}, {1, X ^ 0x10}, {4, X * 7}}, 3));
    R.run();
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    EXPECT_EQ(std::string(VGPUInstrInfo::getOpcodeName(R.def(2)->getOpcode())), C.Logic ? C.Compare : C.Compare)
        << C.Name;
    // The logic instruction takes over the select's result register, so %3 is looked up the same
    // way whether or not the pattern applied.
    std::string Op = VGPUInstrInfo::getOpcodeName(R.def(3)->getOpcode());
    EXPECT_EQ(Op, C.Logic ? C.Logic : "BSELECTrrr") << C.Name;
    for (unsigned I = 0; Model && I < In.size(); ++I)
      EXPECT_EQ(runBlock(R, {{0, In[I]}, {1, In[I] ^ 0x10}, {4, In[I] * 7}}, 3), Before[I])
          << C.Name << " " << In[I];
  }
  // The half form: HBSELECTrrr x, c, zero becomes HANDrr.
  PatternRun R;
  // All six registers are put in the half class, as the half opcodes work on 16-bit registers.
  // This part checks opcodes only and does not run the block.
  ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n"
                               "%5 = HIMOVri 0, 1\n%2 = ICMP16rr %0, %1, 1, 1\n"
                               "%3 = HBSELECTrrr %4, %2, %5, 1\nEND 0",
                               1, 1, "", "mk4kv1-unknown-unknown",
                               "%0 halfrc;%1 halfrc;%2 halfrc;%3 halfrc;%4 halfrc;%5 halfrc")));
  R.run();
  EXPECT_EQ(R.count("HANDrr"), 1u);
  EXPECT_EQ(R.count("ICMPv16rr"), 1u);
}

//===----------------------------------------------------------------------===//
// Copies and addresses.

TEST(PeepholeAddresses, CopiesCoalesceByShaderKind) {
  struct Case {
    const char *Name;
    // Lang and Kind go straight to the module builder. Classes overrides register classes; an
    // empty string leaves the builder's choice. RunHint places the copy's destination in a
    // register run before the pass starts.
    unsigned Lang, Kind;
    const char *Classes;
    bool RunHint, Coalesced;
  } Cases[] = {
      {"fragment kind, two uses in the block", 1, 1, "", false, true},
      {"kernel, two uses", 7, 7, "", false, false},
      {"uniform source", 1, 1, "%0 ugprc", false, false},
      {"destination in a run", 1, 1, "", true, false},
      // Nothing to rename: the copy is left to dead-code removal, which
      // takes its source's definition along (renaming would strand it).
      {"destination unread", 1, 1, "", false, false},
  };
  for (const Case &C : Cases) {
    PatternRun R;
    // The case is recognised by its name, so renaming it in the table without changing this line
    // would give it the ordinary body with two readers.
    bool Unread = StringRef(C.Name) == "destination unread";
    ASSERT_TRUE(R.make(mirModule(Unread ? "%0 = IMOVri 5, 1\n%1 = COPY %0\nEND 0"
                                        : "%0 = IMPLICIT_DEF\n%1 = COPY %0\n%2 = IMOVrr %1, 1\n"
                                          "%3 = IMOVrr %1, 1\nEND 0",
                                 C.Lang, C.Kind, "", "mk4kv1-unknown-unknown", C.Classes)))
        << C.Name;
    // The hint must be there before run. A destination in a run has its place fixed relative to
    // other registers, so it can't simply be replaced by the source.
    if (C.RunHint)
      R.F.TM->assignVRegRun(R.F.mf(), vreg(1), 3, 1, 0);
    R.run();
    EXPECT_EQ(R.count("COPY") == 0, C.Coalesced) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(PeepholeAddresses, LocalStoresToConstantAddresses) {
  // 4095 and -4096 are the last values that fit the offset field, and 4096 and -4097 the first
  // that don't. Zero fits, but there is nothing to move into the offset.
  for (int64_t V : {4095, 4096, -4096, -4097, 0}) {
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%1 = IMPLICIT_DEF\n%0 = IMOVri " + std::to_string(V) +
                                     ", 1\nFSTOREl %0, 0, %1, %1, %1, %1, 1, 1\nEND 0",
                                 1, 1)));
    R.run();
    // A store defines no register, so it has to be found by opcode and not through def.
    MachineInstr *S = nullptr;
    for (MachineInstr &MI : R.F.mf().front())
      if (MI.getOpcode() == VGPU::FSTOREl)
        S = &MI;
    ASSERT_TRUE(S);
    bool Folded = V != 0 && V >= -4096 && V <= 4095;
    EXPECT_EQ(S->getOperand(1).getImm(), Folded ? V : 0) << V;
    // The sum of base and offset must stay the same: the constant V in the register with offset 0
    // becomes a base of 0 with offset V. The base is a register that holds zero, which stores to
    // different constant addresses could all use.
    if (Folded) {
      MachineInstr *Z = R.F.mf().getRegInfo().getVRegDef(S->getOperand(0).getReg());
      EXPECT_EQ(Z->getOpcode(), VGPU::IMOVri);
      EXPECT_EQ(Z->getOperand(1).getImm(), 0);
    }
    EXPECT_TRUE(R.F.verifies()) << V;
  }
}

TEST(PeepholeAddresses, LocalMemoryOffsetsFoldIntoTheAccesses) {
  // Only a plain IADDrr is followed: a source modifier on the add (flags
  // bits 4-7) or an add of another form keeps the load as it is.
  const char *Plain = "IADDrr %2, %1, 1";
  struct Case {
    // Offset is where the variable is placed in local memory and Load is the load's own immediate.
    // Their sum must lie in -4096..4095: 256 + 3839 = 4095 folds and 256 + 3840 = 4096 does not;
    // 256 - 4352 = -4096 folds and 256 - 4353 = -4097 does not.
    int64_t Offset, Load;
    bool ThroughCopy, Folded;
    const char *Add;
  } Cases[] = {{256, 8, false, true, Plain},     {256, 8, true, true, Plain},
               {256, 3839, false, true, Plain},  {256, 3840, false, false, Plain},
               {256, -4352, false, true, Plain}, {256, -4353, false, false, Plain},
               {256, 8, false, false, "IADDrr %2, %1, 17"},
               {256, 8, false, false, "IADDri %2, 4, 1"}};
  for (const Case &C : Cases) {
    std::string Addr = C.ThroughCopy ? "%4 = COPY %3\n" : "";
    std::string Use = C.ThroughCopy ? "%4" : "%3";
    PatternRun R;
    std::string Text = mirModule("%1 = IMPLICIT_DEF\n%2 = IMOVri @lv, 1\n%3 = " +
                                     std::string(C.Add) + "\n" +
                                     Addr + "%5 = ILOADl " + Use + ", " +
                                     std::to_string(C.Load) + ", 1, 1\nEND 0",
                                 1, 4);
    // A replace of length zero is an insertion: the global goes in front of the function, so that
    // @lv in the machine code has something to refer to. This depends on the exact text and
    // indentation that mirModule writes; if the search finds nothing, replace throws.
    Text.replace(Text.find("  define void"), 0, "  @lv = global i32 0\n");
    ASSERT_TRUE(R.make(Text));
    // The pass needs both steps before it runs: the variable's offset and the mark that local
    // memory has been laid out.
    R.F.TM->setLocalMemOffset(R.F.M->getGlobalVariable("lv"), int32_t(C.Offset));
    R.F.TM->setLocalMemAllocated();
    R.run();
    MachineInstr *L = R.def(5);
    ASSERT_TRUE(L);
    // After folding the load's base is %1, the other addend, and the variable's offset has moved
    // into the immediate. With the COPY in between, the pass has to look through it to reach the
    // add.
    EXPECT_EQ(L->getOperand(1).getReg() == vreg(1), C.Folded)
        << C.Offset << "+" << C.Load << " " << C.Add;
    EXPECT_EQ(L->getOperand(2).getImm(), C.Folded ? C.Offset + C.Load : C.Load);
    // In every case, folded or not, the move of @lv now holds a plain number in place of the
    // global's address.
    EXPECT_TRUE(R.def(2)->getOperand(1).isImm());
  }
}

TEST(PeepholeAddresses, OutputConstantsSinkToTheFakeStores) {
  // %2 only feeds the fake store and moves down; %3 is read before the
  // stores and stays; a register move never moves.
  PatternRun R;
  ASSERT_TRUE(R.make(mirModule("%2 = IMOVri 7, 1\n%3 = IMOVri 9, 1\n%0 = IMPLICIT_DEF\n"
                               "%4 = IMOVrr %0, 1\n%5 = IADDrr %3, %0, 1\n"
                               "FAKESTORE %2, %4, 1\nFAKESTORE %3, %5, 1\nEND 0",
                               1, 1)));
  // The sinking is tested with this flag set, and it has to be set before the pass runs.
  R.F.TM->getCompileFlags().UseSimplePipeline = 1;
  R.run();
  std::vector<unsigned> Order;
  for (MachineInstr &MI : R.F.mf().front())
    Order.push_back(MI.getOpcode());
  MachineBasicBlock &B = R.F.mf().front();
  // Position of the instruction whose first operand defines the register. When there is none it
  // returns the largest unsigned value, which can't pass for a real position.
  auto At = [&](unsigned Reg) {
    unsigned I = 0;
    for (MachineInstr &MI : B) {
      if (MI.getNumOperands() && MI.getOperand(0).isReg() &&
          MI.getOperand(0).isDef() && MI.getOperand(0).getReg() == vreg(Reg))
        return I;
      ++I;
    }
    return ~0u;
  };
  // Counts the instructions ahead of the first store, which is also that store's position.
  unsigned FirstStore = 0;
  for (MachineInstr &MI : B) {
    if (MI.getOpcode() == VGPU::FAKESTORE)
      break;
    ++FirstStore;
  }
  // The block starts as %2, %3, %0, %4, %5 and the stores. Once %2 has sunk it is %3, %0, %4, %5,
  // %2 and the stores, so %2 is at 4, the first store at 5 and %3 at 0.
  EXPECT_EQ(At(2) + 1, FirstStore);
  EXPECT_EQ(At(3), 0u);
  EXPECT_LT(At(4), At(2));
  EXPECT_TRUE(R.F.verifies());
}

TEST(PeepholeAddresses, FakeStoreOperandReadEarlierStopsTheSinking) {
  // The second operand's register is read before the store: the first
  // operand's constant still sinks, the constants after it do not.
  PatternRun R;
  ASSERT_TRUE(R.make(mirModule("%2 = IMOVri 7, 1\n%3 = IMOVri 8, 1\n%4 = IMOVri 9, 1\n"
                               "%0 = IMPLICIT_DEF\n%5 = IADDrr %3, %0, 1\n"
                               "FAKESTORE4 %2, %3, %4, %5, 1\nEND 0",
                               1, 1)));
  R.F.TM->getCompileFlags().UseSimplePipeline = 1;
  R.run();
  MachineBasicBlock &B = R.F.mf().front();
  MachineInstr *Store = nullptr;
  for (MachineInstr &MI : B)
    if (MI.getOpcode() == VGPU::FAKESTORE4)
      Store = &MI;
  ASSERT_TRUE(Store);
  // The expected order is %3, %4, %0, %5, %2 and then the store. %4 has no earlier reader, yet it
  // stays, because the walk over the operands ends at %3, which the IADDrr reads.
  EXPECT_EQ(Store->getPrevNode(), R.def(2));
  EXPECT_EQ(&B.front(), R.def(3));
  EXPECT_EQ(R.def(3)->getNextNode(), R.def(4));
  EXPECT_TRUE(R.F.verifies());
}

TEST(PeepholeAddresses, RelativeMovesFoldIntoRelativeSources) {
  struct Case {
    // Folding is all or nothing for the users of the move. The table fixes the result for one use
    // and for five, but says nothing about where between them the limit lies. ISUBrr shows a user
    // that isn't rewritten.
    const char *Name;
    std::string Uses;
    bool Folded;
  } Cases[] = {
      {"one add", "%3 = FADDrr %0, %2, 1\n", true},
      {"five uses", "%3 = FADDrr %0, %2, 1\n%4 = FADDrr %0, %2, 1\n%5 = FADDrr %0, %2, 1\n"
                    "%6 = FADDrr %0, %2, 1\n%7 = FADDrr %0, %2, 1\n",
       false},
      {"a subtract", "%3 = ISUBrr %0, %2, 1\n", false},
  };
  for (const Case &C : Cases) {
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%9 = IMPLICIT_DEF\n"
                                 "$hw_a0 = IMOVAr %9\n%2 = IMOVra %1, $hw_a0, 3, 1\n" +
                                     C.Uses + "END 0",
                                 1, 1)))
        << C.Name;
    R.run();
    EXPECT_EQ(R.count("IMOVra") == 0, C.Folded) << C.Name;
    // Exactly one write of A0 remains in every case: the fold neither duplicates it nor drops it,
    // since the folded add still needs the address.
    EXPECT_EQ(R.count("IMOVAr"), 1u) << C.Name;
    if (C.Folded) {
      MachineInstr *A = R.def(3);
      EXPECT_EQ(A->getOpcode(), VGPU::FADDra);
      // The source that was the moved value is now the base register of the move, and the move's
      // offset 3 follows as operand 4.
      EXPECT_EQ(A->getOperand(2).getReg(), vreg(1));
      EXPECT_EQ(A->getOperand(4).getImm(), 3);
      // The address write has to sit directly in front of the add that now depends on it.
      EXPECT_EQ(std::prev(A->getIterator())->getOpcode(), VGPU::IMOVAr);
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(PeepholeAddresses, LargeDescriptorsTakeTheRegisterForm) {
  // A memory load through a descriptor (mode 4): 255 stays immediate, 256
  // moves into a register and the mode becomes 5.
  for (int64_t D : {255, 256}) {
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%4 = IMPLICIT_DEF\n%5 = IMPLICIT_DEF\n"
                                 "%0, %1, %2, %3 = FLDIBAi %4, %5, 0, %5, %5, %5, " +
                                     std::to_string(D) + ", 0, 0, 0, 4, 1\nEND 0",
                                 1, 1)));
    R.run();
    EXPECT_EQ(R.count("FLDIBAr"), D >= 256 ? 1u : 0u) << D;
    if (D >= 256) {
      // The load has four results, operands 0 to 3, so the descriptor is operand 10 and the mode
      // operand 14. The descriptor's value must now be found through the register's defining move.
      MachineInstr *L = R.def(0);
      Register Rg = L->getOperand(10).getReg();
      EXPECT_EQ(R.F.mf().getRegInfo().getVRegDef(Rg)->getOperand(1).getImm(), 256);
      EXPECT_EQ(L->getOperand(14).getImm(), 5);
    }
  }
  // The mapping from an access to its offset form is static and needs no function. An opcode
  // without such a form, such as FADDrr, comes back unchanged, so callers can compare the result
  // with the input.
  EXPECT_EQ(VGPUPeepholeOptimizer::getImmOffsetOpcode(VGPU::FLDIBAi), unsigned(VGPU::FLDIBOi));
  EXPECT_EQ(VGPUPeepholeOptimizer::getImmOffsetOpcode(VGPU::HUSTIBAPr),
            unsigned(VGPU::HUSTIBOPr));
  EXPECT_EQ(VGPUPeepholeOptimizer::getImmOffsetOpcode(VGPU::FISAMi), unsigned(VGPU::FISAMOi));
  EXPECT_EQ(VGPUPeepholeOptimizer::getImmOffsetOpcode(VGPU::FADDrr), unsigned(VGPU::FADDrr));
}

TEST(PeepholeAddresses, RelativeMoveReadByACombineVecStays) {
  // With function attribute 21 a COMBINEVEC user is not rewritten: the move
  // and its IMOVAr stay for it.
  for (bool Attr21 : {false, true}) {
    // Both settings expect the same counts. FADDrr alone could take the relative source, as in the
    // test with one add, but the move must stay for COMBINEVEC2, so the add is left alone too.
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%9 = IMPLICIT_DEF\n"
                                 "$hw_a0 = IMOVAr %9\n%2 = IMOVra %1, $hw_a0, 3, 1\n"
                                 "%3 = FADDrr %0, %2, 1\nCOMBINEVEC2 %2, %0, 3\nEND 0",
                                 1, 1)));
    R.F.TM->setFunctionAttr(&R.F.mf().getFunction(), 21, Attr21);
    R.run();
    EXPECT_EQ(R.count("IMOVra"), 1u) << Attr21;
    EXPECT_EQ(R.count("FADDra"), 0u) << Attr21;
    EXPECT_TRUE(R.F.verifies());
  }
}

TEST(PeepholeAddresses, A0AddressShiftsNarrowTo16Bits) {
  for (int64_t Shift : {2, 3}) {
    PatternRun R;
    // The address goes from float to 32 bits, is shifted there and is then cut to 16 bits for A0.
    // The narrowed form converts to 16 bits at once and shifts there: type 259 is 0x103 and
    // becomes 0x102, with only the target byte changed.
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = CVTr %0, 259, 1\n"
                                 "%2 = ISHLri %1, " + std::to_string(Shift) + ", 1\n"
                                 "%3 = CVTr %2, 1284, 1\n$hw_a0 = IMOVAr %3\nEND 0",
                                 1, 15, "", "mk4kv1-unknown-unknown", "%3 halfrc")));
    R.run();
    MachineInstr *A = nullptr;
    for (MachineInstr &MI : R.F.mf().front())
      if (MI.getOpcode() == VGPU::IMOVAr)
        A = &MI;
    ASSERT_TRUE(A);
    MachineInstr *D = R.F.mf().getRegInfo().getVRegDef(A->getOperand(1).getReg());
    // Only a shift by 2 is rewritten. With 3, IMOVAr must still read the original %3.
    if (Shift != 2) {
      EXPECT_EQ(D, R.def(3));
      continue;
    }
    // IMOVAr reads HISHLri (CVTr f32 -> u16 of y, 2), placed before the
    // f32 conversion.
    ASSERT_EQ(D->getOpcode(), VGPU::HISHLri);
    EXPECT_EQ(D->getOperand(2).getImm(), 2);
    MachineInstr *X = R.F.mf().getRegInfo().getVRegDef(D->getOperand(1).getReg());
    EXPECT_EQ(X->getOpcode(), VGPU::CVTr);
    EXPECT_EQ(X->getOperand(1).getReg(), vreg(0));
    EXPECT_EQ(X->getOperand(2).getImm(), 0x102);
    // The instruction after the new shift is the old conversion that defines %1, which shows that
    // the new pair was inserted ahead of it.
    EXPECT_EQ(std::next(D->getIterator())->getOperand(0).getReg(), vreg(1));
    // No instruction defines the old 16-bit value any more, so def returns null.
    EXPECT_FALSE(R.def(3));
  }
}

TEST(PeepholeAddresses, PreambleConstantLoadsReuseWideLoads) {
  // A wide load of 16 components from component 1 (byte 4) and single
  // loads of four components at component 3 (inside: moves from the wide
  // load's registers 2 to 5) and at component 14 (it ends past the wide
  // load and stays).
  std::string Defs;
  // Builds the result list %0 to %15, separated by commas, for the wide load. Result K holds
  // component 1 + K.
  for (unsigned I = 0; I < 16; ++I)
    Defs += (I ? ", %" : "%") + std::to_string(I);
  // The loads are in bb.1, the block that SHPE ends. The wide load covers components 1 to 16. A
  // load of 3 to 6 lies inside it and maps to results 2 to 5; a load of 14 to 17 needs component
  // 17, one past the end.
  std::string Body = "bb.0:\n  successors: %bb.1\n\nbb.1:\n  successors: %bb.2\n"
                     "%30 = IMPLICIT_DEF\n$hw_a1 = IMOVA1i 0, 1\n" +
                     Defs + " = LDCK4ii $hw_a1, 1, 0, 4, 0, 16, 1\n"
                     "%20, %21, %22, %23 = LDCAii 0, 3, 0, 0, 0, 4, 1\n"
                     "%24, %25, %26, %27 = LDCAii 0, 14, 0, 0, 0, 4, 1\n"
                     "SHPE 0\n\nbb.2:\nEND 0";
  for (bool Enabled : {false, true}) {
    // The switch is global and its sense is inverted: true turns the rewriting off. The first
    // round is the control in which both narrow loads must survive. It goes back to true as soon
    // as the pass has run.
    DisablePreambleLDCOpt = !Enabled;
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 1, 1, "", "mk4kv1-unknown-unknown",
                                 "%0 fullcc;%1 fullcc;%2 fullcc;%3 fullcc;%4 fullcc;"
                                 "%5 fullcc;%6 fullcc;%7 fullcc;%8 fullcc;%9 fullcc;"
                                 "%10 fullcc;%11 fullcc;%12 fullcc;%13 fullcc;"
                                 "%14 fullcc;%15 fullcc")));
    R.run();
    DisablePreambleLDCOpt = true;
    EXPECT_EQ(R.count("LDCAii"), Enabled ? 1u : 2u) << Enabled;
    if (!Enabled)
      continue;
    // The wide load and its address move lead the block.
    MachineBasicBlock &B = *R.F.mf().getBlockNumbered(1);
    // In the text IMPLICIT_DEF comes first. The address move and the wide load are expected ahead
    // of it, in that order, so the values exist before anything that reuses them, and A1 is set
    // before the load reads it.
    EXPECT_EQ(B.begin()->getOpcode(), VGPU::IMOVA1i);
    EXPECT_EQ(std::next(B.begin())->getOpcode(), VGPU::LDCK4ii);
    for (unsigned K = 0; K < 4; ++K) {
      MachineInstr *M = R.def(20 + K);
      ASSERT_TRUE(M);
      EXPECT_EQ(M->getOpcode(), VGPU::FMOVrr);
      EXPECT_EQ(M->getOperand(1).getReg(), vreg(2 + K)) << K;
    }
  }
}

//===----------------------------------------------------------------------===//
// Register groups.

TEST(RegisterGroups, LocalLoadsThatOnlyFeedAGroupGo) {
  // Puts the local load in the last slot of the group and then in the second. Only the last one
  // can go without closing a gap between the registers around it.
  for (unsigned Slot : {3u, 1u}) {
    std::string Regs[4] = {"%1", "%2", "%3", "%4"};
    Regs[Slot] = "%5";
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = IMPLICIT_DEF\n"
                                 "%3 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n%5 = FLOADlw %0, 0, 1, 1\n"
                                 "COMBINEVEC4 " + Regs[0] + ", " + Regs[1] + ", " + Regs[2] +
                                     ", " + Regs[3] + ", 15\nEND 0",
                                 1, 1)));
    R.run();
    bool Dropped = Slot == 3;
    EXPECT_EQ(R.count("FLOADlw"), Dropped ? 0u : 1u) << Slot;
    EXPECT_EQ(R.count("COMBINEVEC3"), Dropped ? 1u : 0u) << Slot;
    if (Dropped)
      for (unsigned K = 0; K < 3; ++K) {
        // The hints must describe the shorter group. The second byte is the position and the low
        // byte the number of registers that follow: 0x0002, 0x0101 and 0x0200 for a group of
        // three.
        VGPURegHint H = R.F.TM->getRegHint(R.F.mf(), vreg(1 + K));
        EXPECT_EQ(H.Kind, 3u);
        EXPECT_EQ(H.Word & 0xFFFF, (K << 8) | (2 - K)) << K;
      }
    EXPECT_TRUE(R.F.verifies());
  }
}

TEST(RegisterGroups, DeadChannelsOfGroupedGlobalReads) {
  struct Case {
    const char *Name;
    // Read lists the channels that have a reader besides the group. Channels are trimmed from the
    // two ends only: {1, 2} leaves two loads, but {0, 3} keeps all four, because 1 and 2 lie
    // between channels that are read. A single channel needs no group.
    std::vector<unsigned> Read;
    unsigned Loads;
    const char *Group; // the group left, or null
  } Cases[] = {{"middle two read", {1, 2}, 2, "COMBINEVEC2"},
               {"first and last read", {0, 3}, 4, "COMBINEVEC4"},
               {"only the first read", {0}, 1, nullptr}};
  for (const Case &C : Cases) {
    std::string Reads;
    // The readers' results start at %10, clear of the address %0 and the loads %1 to %4. Channel K
    // is register %(1 + K).
    unsigned Next = 10;
    for (unsigned K : C.Read)
      Reads += "%" + std::to_string(Next++) + " = FMOVrr %" + std::to_string(1 + K) + ", 1\n";
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = FLOADg %0, 0, 1, 1\n%2 = FLOADg %0, 4, 1, 1\n"
                                 "%3 = FLOADg %0, 8, 1, 1\n%4 = FLOADg %0, 12, 1, 1\n"
                                 "COMBINEVEC4 %1, %2, %3, %4, 15\n" + Reads + "END 0",
                                 1, 1)))
        << C.Name;
    R.run();
    EXPECT_EQ(R.count("FLOADg"), C.Loads) << C.Name;
    // All three sizes are checked, so a leftover group of another size fails as well as a missing
    // one.
    for (const char *G : {"COMBINEVEC2", "COMBINEVEC3", "COMBINEVEC4"})
      EXPECT_EQ(R.count(G), C.Group && StringRef(G) == C.Group ? 1u : 0u) << C.Name << G;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(RegisterGroups, GroupedGlobalReadsGetConsecutiveRegisters) {
  PatternRun R;
  // The loads use %7, %9 and %12, which have gaps between them, so the consecutive numbers checked
  // below can only come from the pass.
  ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%7 = FLOADg %0, 0, 1, 1\n%9 = FLOADg %0, 4, 1, 1\n"
                               "%12 = FLOADg %0, 8, 1, 1\nCOMBINEVEC3 %7, %9, %12, 7\n"
                               "%13 = FMOVrr %9, 1\nEND 0",
                               1, 1)));
  R.run();
  MachineInstr *Q = nullptr;
  for (MachineInstr &MI : R.F.mf().front())
    if (MI.getOpcode() == VGPU::COMBINEVEC3)
      Q = &MI;
  ASSERT_TRUE(Q);
  Register First = Q->getOperand(0).getReg();
  for (unsigned K = 0; K < 3; ++K) {
    Register Rg = Q->getOperand(K).getReg();
    EXPECT_EQ(Rg.virtRegIndex(), First.virtRegIndex() + K);
    VGPURegHint H = R.F.TM->getRegHint(R.F.mf(), Rg);
    EXPECT_EQ(H.Kind, 6u);
    // The whole word is compared: position times 256 plus the number of registers that follow, so
    // 2, 257 and 512 for the three members.
    EXPECT_EQ(H.Word, (2 - K) + 256 * K) << K;
  }
  // A reader outside the group must follow the renaming too: %13 read %9 and now reads the group's
  // second register.
  EXPECT_EQ(R.def(13)->getOperand(1).getReg(), Q->getOperand(1).getReg());
  EXPECT_TRUE(R.F.verifies());
}

TEST(RegisterGroups, PairMovesTheHintsMadeRedundant) {
  // IMOVrr D <- S0 and D+1 <- S1 with S0, S1 of hint kind 12 naming D and
  // D+1 (a mid-set kind on Mk4): both moves go.
  PatternRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%5 = IADDrr %0, %0, 1\n%6 = IADDrr %0, %0, 1\n"
                               "%1 = IMOVrr %5, 1\n%2 = IMOVrr %6, 1\n%3 = IADDrr %1, %2, 1\nEND 0",
                               1, 4)));
  MachineFunction &MF = R.F.mf();
  // Sets up what the pass looks for: the destinations %1 and %2 lie in one run, and each source's
  // hint carries the full id of its own destination. All of it must be done before run.
  R.F.TM->assignVRegRun(MF, vreg(1), 3, 2, 0);
  R.F.TM->setRegHint(MF, vreg(5), {12, vreg(1).id()});
  R.F.TM->setRegHint(MF, vreg(6), {12, vreg(2).id()});
  R.run();
  EXPECT_EQ(R.count("IMOVrr"), 0u);
  // The adds now write %1 and %2 directly, so their reader is unchanged and the moves have nothing
  // left to do.
  EXPECT_EQ(R.def(1)->getOpcode(), VGPU::IADDrr);
  EXPECT_EQ(R.def(2)->getOpcode(), VGPU::IADDrr);
  EXPECT_TRUE(R.F.verifies());
}

TEST(PeepholeAddresses, TextureDescriptorsByChipLimits) {
  // Sampler and texture indices 15 keep the immediate form on Mk4; 16 in
  // either takes two consecutive registers (the sampler in the second);
  // below Mk4 the limits are 256 and 1024. Mode 6 becomes 5, and mode 7
  // (1) is converted below Mk4 only.
  const char *Mk3 = "mk3av1-unknown-unknown", *Mk4 = "mk4kv1-unknown-unknown";
  struct Case {
    const char *Triple;
    // The limits are checked on both sides for each index by itself. The Mk4 case with 16 in both
    // and mode 7 stays immediate although the indices are too large, because that mode is not
    // converted there.
    int64_t Sampler, Texture, Mode;
    bool Register;
    int64_t NewMode;
  } Cases[] = {
      {Mk4, 15, 15, 6, false, 6},   {Mk4, 16, 15, 6, true, 5},
      {Mk4, 15, 16, 6, true, 5},    {Mk4, 16, 16, 7, false, 7},
      {Mk3, 255, 1023, 6, false, 6}, {Mk3, 256, 1023, 6, true, 5},
      {Mk3, 255, 1024, 7, true, 1},
  };
  for (const Case &C : Cases) {
    std::string Srcs;
    for (unsigned K = 0; K < 9; ++K)
      Srcs += "%4, ";
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%4 = IMPLICIT_DEF\n%0, %1, %2, %3 = FSAMi " + Srcs +
                                     std::to_string(C.Sampler) + ", " +
                                     std::to_string(C.Texture) + ", 0, 0, 0, " +
                                     std::to_string(C.Mode) + ", 1\nEND 0",
                                 1, 1, "", C.Triple)));
    R.run();
    std::string Id = std::string(C.Triple) + " " + std::to_string(C.Sampler) + "/" +
                     std::to_string(C.Texture) + " mode " + std::to_string(C.Mode);
    EXPECT_EQ(R.count("FSAMr"), C.Register ? 1u : 0u) << Id;
    MachineInstr *S = R.def(0);
    // The mode is counted from the end, second to last, so the check holds for the immediate and
    // the register form alike.
    EXPECT_EQ(S->getOperand(S->getNumExplicitOperands() - 2).getImm(), C.NewMode) << Id;
    EXPECT_TRUE(R.F.verifies()) << Id;
    if (!C.Register)
      continue;
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    // The order changes between the forms: the immediate form lists the sampler and then the
    // texture, while the register pair starts with the texture. The four results and nine sources
    // before it put the pair at 13 and 14.
    Register T = S->getOperand(13).getReg(), T1 = S->getOperand(14).getReg();
    EXPECT_EQ(T1.virtRegIndex(), T.virtRegIndex() + 1) << Id;
    EXPECT_EQ(MRI.getVRegDef(T)->getOperand(1).getImm(), C.Texture) << Id;
    EXPECT_EQ(MRI.getVRegDef(T1)->getOperand(1).getImm(), C.Sampler) << Id;
  }
}

TEST(PeepholeAddresses, TextureDescriptorOffsetsMoveToA1) {
  // Two different descriptor offsets: the offset goes to A1 before the
  // sample (Mk4: IMOVA1i of the offset plus 8 x the texture index; Mk3:
  // through a half register and IMOVA1r), the mode changes (6 to 7, 5 to 1
  // on Mk4 and 3 on Mk3) and A1 stays live up to the sample through an
  // EXTENDREGUSE after it, which the verifier takes. Equal offsets stay.
  struct Case {
    const char *Triple;
    // Off0 and Off1 are the two descriptor offsets in the sample. Offset is the constant expected
    // to reach A1. On Mk4 it includes the texture index 3, so 8 + 8 * 3 = 32; on Mk3 it is the
    // plain 8. A null Move means that the sample must stay as it is.
    int64_t Off0, Off1, Mode;
    const char *Move;
    int64_t Offset, NewMode;
  } Cases[] = {
      {"mk4kv1-unknown-unknown", 0, 8, 6, "IMOVA1i", 8 + 8 * 3, 7},
      {"mk4kv1-unknown-unknown", 0, 8, 5, "IMOVA1i", 8 + 8 * 3, 1},
      {"mk3av1-unknown-unknown", 0, 8, 5, "IMOVA1r", 8, 3},
      {"mk4kv1-unknown-unknown", 8, 8, 6, nullptr, 0, 6},
  };
  for (const Case &C : Cases) {
    std::string Srcs;
    for (unsigned K = 0; K < 9; ++K)
      Srcs += "%4, ";
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%4 = IMPLICIT_DEF\n%0, %1, %2, %3 = FSAMi " + Srcs +
                                     "2, 3, 0, " + std::to_string(C.Off0) + ", " +
                                     std::to_string(C.Off1) + ", " +
                                     std::to_string(C.Mode) + ", 1\nEND 0",
                                 1, 1, "", C.Triple)));
    R.run();
    std::string Id = std::string(C.Triple) + " mode " + std::to_string(C.Mode);
    MachineInstr *S = R.def(0);
    EXPECT_EQ(S->getOperand(S->getNumExplicitOperands() - 2).getImm(), C.NewMode) << Id;
    EXPECT_EQ(R.count("EXTENDREGUSE"), C.Move ? 1u : 0u) << Id;
    EXPECT_TRUE(R.F.verifies()) << Id;
    if (!C.Move)
      continue;
    EXPECT_EQ(R.count(C.Move), 1u) << Id;
    // The marker has to come directly after the sample. Its kill flag ends A1's live range there,
    // and without a later use nothing would hold the register up to the sample.
    MachineInstr *Next = S->getNextNode();
    ASSERT_TRUE(Next && Next->getOpcode() == VGPU::EXTENDREGUSE) << Id;
    EXPECT_EQ(Next->getOperand(0).getReg(), Register(VGPU::HW_A1)) << Id;
    EXPECT_TRUE(Next->getOperand(0).isKill()) << Id;
    // IMOVA1i carries the constant itself. IMOVA1r reads a register, so the constant is one
    // definition further back. Both require the move to be right before the sample.
    if (StringRef(C.Move) == "IMOVA1i")
      EXPECT_EQ(S->getPrevNode()->getOperand(1).getImm(), C.Offset) << Id;
    else
      EXPECT_EQ(R.F.mf().getRegInfo().getVRegDef(S->getPrevNode()->getOperand(1).getReg())
                    ->getOperand(1).getImm(),
                C.Offset)
          << Id;
  }
}

TEST(PeepholeAddresses, ImmediateOffsetsFoldIntoTheOffsetForms) {
  // On a chip with the immediate-offset feature (Mk4n), an offset register
  // set by an immediate move becomes the offset form's source-3 immediate,
  // inserted before the operands the accessors count from the end (so the
  // descriptor, its kind 2, the component count and the mode keep their
  // places); the register's slot reads HW_NULL0. A chip without the
  // feature, an offset from an add, a sample with attribute bit 19, a
  // buffer access whose kind is not 2 stay.
  const char *Mk4n = "mk4nv1-unknown-unknown", *Mk4k = "mk4kv1-unknown-unknown";
  // Nine sources and then the sampler 2 and texture 3. The offset register %7 is the second
  // source, which after four results is operand 5.
  std::string Coord = "%4, %7, %4, %4, %4, %4, %4, %4, %4, 2, 3, ";
  struct Case {
    const char *Name, *Triple, *Offset;
    std::string Text;
    const char *From, *To;
    // Slot is the operand that held the offset register and At is where the immediate goes in. The
    // stores have no results, so their numbers differ from the loads': the load's immediate is at
    // 11 and the store's at 10. Both are unused when To is null.
    unsigned Slot, At;
  } Cases[] = {
      {"load", Mk4n, "IMOVri 16, 1",
       "%0, %1, %2, %3 = FLDIBAi %4, %5, 0, %6, %7, %6, 3, 2, 4, 0, 0, 1", "FLDIBAi",
       "FLDIBOi", 8, 11},
      {"load, register descriptor", Mk4n, "IMOVri 16, 1",
       "%0, %1, %2, %3 = ILDIBAr %4, %5, 0, %6, %7, %6, %6, 2, 4, 0, 0, 1", "ILDIBAr",
       "ILDIBOr", 8, 11},
      {"store", Mk4n, "IMOVri 16, 1",
       "FSTIBAi %4, %5, 0, %6, %6, %6, %6, %6, %7, %6, 3, 2, 4, 0, 0, 1", "FSTIBAi", "FSTIBOi",
       8, 10},
      {"sample", Mk4n, "IMOVri 16, 1", "%0, %1, %2, %3 = FISAMi " + Coord + "1048576, 0, 0, 0, 1",
       "FISAMi", "FISAMOi", 5, 15},
      {"no feature", Mk4k, "IMOVri 16, 1",
       "%0, %1, %2, %3 = FLDIBAi %4, %5, 0, %6, %7, %6, 3, 2, 4, 0, 0, 1", "FLDIBAi", nullptr, 0, 0},
      {"offset from an add", Mk4n, "IADDrr %6, %6, 1",
       "%0, %1, %2, %3 = FLDIBAi %4, %5, 0, %6, %7, %6, 3, 2, 4, 0, 0, 1", "FLDIBAi", nullptr, 0, 0},
      {"kind 1", Mk4n, "IMOVri 16, 1",
       "%0, %1, %2, %3 = FLDIBAi %4, %5, 0, %6, %7, %6, 3, 1, 4, 0, 0, 1", "FLDIBAi", nullptr, 0, 0},
      {"sample, bit 19", Mk4n, "IMOVri 16, 1",
       "%0, %1, %2, %3 = FISAMi " + Coord + "1572864, 0, 0, 0, 1", "FISAMi", nullptr, 0, 0},
  };
  for (const Case &C : Cases) {
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule("%4 = IMPLICIT_DEF\n%5 = IMPLICIT_DEF\n%6 = IMPLICIT_DEF\n"
                                 "%7 = " + std::string(C.Offset) + "\n" + C.Text + "\nEND 0",
                                 1, 1, "", C.Triple)))
        << C.Name;
    // The access is taken by position, last before the terminator, because a store has no result
    // to look it up by.
    MachineInstr *Old = &*std::prev(R.F.mf().front().getFirstTerminator());
    // The operands are copied before the pass runs, as the old instruction may not exist
    // afterwards.
    std::vector<MachineOperand> Before(Old->operands_begin(),
                                       Old->operands_begin() + Old->getNumExplicitOperands());
    R.run();
    MachineInstr &I = *std::prev(R.F.mf().front().getFirstTerminator());
    EXPECT_EQ(R.count(C.From), C.To ? 0u : 1u) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    if (!C.To)
      continue;
    ASSERT_EQ(VGPUInstrInfo::getOpcodeName(I.getOpcode()), std::string(C.To)) << C.Name;
    unsigned N = I.getNumExplicitOperands();
    // These checks are fatal because the indices used below hold only for the right opcode with
    // exactly one operand added.
    ASSERT_EQ(N, Before.size() + 1) << C.Name;
    EXPECT_EQ(I.getOperand(C.At).getImm(), 16) << C.Name;
    EXPECT_EQ(I.getOperand(C.Slot).getReg(), Register(VGPU::HW_NULL0)) << C.Name;
    // Every other operand in its place, counted from the end past the
    // offset.
    for (unsigned K = 0; K < Before.size(); ++K)
      if (K != C.Slot) {
        // Operands ahead of the inserted immediate keep their index and later ones move up by one.
        // For the load, with At = 11, old operand 10 is still 10 and old operand 11 is now 12. The
        // offset register's slot is left out, since it was replaced on purpose.
        EXPECT_TRUE(I.getOperand(K < C.At ? K : K + 1).isIdenticalTo(Before[K]))
            << C.Name << " operand " << K;
      }
    // The encoder's source 3 is the immediate.
    int16_t P = StringRef(C.To).contains("ISAMO")
                    ? VGPUInstrInfo::getIsamOffsetOperandIndex(I.getOpcode())
                    : VGPUInstrInfo::getSrc3OperandIndex(I.getOpcode());
    EXPECT_EQ(P, int16_t(C.At)) << C.Name;
  }
}

TEST(PeepholeAddresses, GradientSamplesTakeTheA1Form) {
  // A kind-15 gradient sample (Mk4): the coordinates and the gradients get
  // new consecutive registers (runs of 4, G, G), IFAKEMOVA1 loads A1 from
  // the first x and y gradients, and the A1 form keeps sampler and texture
  // where its accessors find them; a 2D sample (G = 2) fills the third
  // gradient slots with HW_NULL0. Mode 3, no gradient bits and result type
  // 7 leave the sample alone.
  struct Case {
    const char *Name;
    int64_t Attrs, Mode;
    uint64_t Flags;
    // G is the number of gradient components per direction, and 0 means that the sample must not
    // be rewritten.
    unsigned G;
  } Cases[] = {
      {"cube", 32, 0, 1, 3},         {"2D", 128, 0, 1, 2}, {"mode 3", 32, 3, 1, 0},
      {"no gradient bits", 0, 0, 1, 0}, {"result type 7", 32, 0, 1 | 1u << 30, 0},
  };
  for (const Case &C : Cases) {
    std::string Body;
    // %10 to %13 are the coordinates, %14 to %16 the x gradients, %17 to %19 the y gradients, and
    // %20 fills the remaining sources.
    for (unsigned K = 10; K <= 20; ++K)
      Body += "%" + std::to_string(K) + " = IMPLICIT_DEF\n";
    Body += "%0, %1, %2, %3 = FSAMGPi %10, %11, %12, %13, %14, %15, %16, %17, %18, %19, "
            "%20, %20, %20, %20, 2, 3, 0, " +
            std::to_string(C.Attrs) + ", 0, 0, " + std::to_string(C.Mode) + ", " +
            std::to_string(C.Flags) + "\nEND 0";
    PatternRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 1, 15, "", "mk4kv1-unknown-unknown"))) << C.Name;
    R.run();
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    EXPECT_EQ(R.count("FSAMGPA1i"), C.G ? 1u : 0u) << C.Name;
    if (!C.G) {
      EXPECT_EQ(R.count("FSAMGPi"), 1u) << C.Name;
      continue;
    }
    MachineInstr &S = *std::prev(R.F.mf().front().getFirstTerminator());
    ASSERT_EQ(S.getOpcode(), unsigned(VGPU::FSAMGPA1i)) << C.Name;
    // 26 operands go in and A1 is added, which makes 27. The fixed indices below rely on this
    // count.
    ASSERT_EQ(S.getNumExplicitOperands(), 27u) << C.Name;
    // The accessors return a pointer to an operand, so comparing addresses proves that they pick
    // these very slots and not others with equal values.
    EXPECT_EQ(VGPUInstrInfo::getTexResourceOperand0(S), &S.getOperand(12)) << C.Name;
    EXPECT_EQ(VGPUInstrInfo::getTexResourceOperand1(S), &S.getOperand(13)) << C.Name;
    EXPECT_EQ(S.getOperand(12).getImm(), 2) << C.Name;
    EXPECT_EQ(S.getOperand(13).getImm(), 3) << C.Name;
    EXPECT_EQ(VGPUPeepholeOptimizer::getTexFlagsImm(S), uint64_t(C.Attrs)) << C.Name;
    EXPECT_EQ(S.getOperand(20).getReg(), Register(VGPU::HW_A1)) << C.Name;
    // Coordinates, then x and y gradients, consecutive virtual registers.
    SmallVector<unsigned, 8> Slots = {4, 5, 6, 7};
    for (unsigned Dir = 0; Dir < 2; ++Dir)
      for (unsigned K = 0; K < C.G; ++K)
        Slots.push_back(14 + 3 * Dir + K);
    for (unsigned K = 1; K < Slots.size(); ++K)
      EXPECT_EQ(S.getOperand(Slots[K]).getReg().virtRegIndex(),
                S.getOperand(Slots[0]).getReg().virtRegIndex() + K)
          << C.Name << " slot " << Slots[K];
    if (C.G == 2) {
      EXPECT_EQ(S.getOperand(16).getReg(), Register(VGPU::HW_NULL0)) << C.Name;
      EXPECT_EQ(S.getOperand(19).getReg(), Register(VGPU::HW_NULL0)) << C.Name;
    }
    // A1 has to be written directly before the sample that reads it, from the first register of
    // each gradient run.
    MachineInstr *Fake = S.getPrevNode();
    ASSERT_TRUE(Fake && Fake->getOpcode() == VGPU::IFAKEMOVA1) << C.Name;
    EXPECT_EQ(Fake->getOperand(1).getReg(), S.getOperand(14).getReg()) << C.Name;
    EXPECT_EQ(Fake->getOperand(2).getReg(), S.getOperand(17).getReg()) << C.Name;
    // The definitions write the new registers directly.
    EXPECT_EQ(R.count("IMOVrr"), 0u) << C.Name;
  }
}
