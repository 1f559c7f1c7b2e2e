//===- VGPURegRewriterTest.cpp - The rewriter on allocated functions ------===//
//
// Allocated MIR through VGPURegRewriter: redundant moves, spill clustering,
// copies and multi-copies in both output modes, the pseudo expansions, END
// after a lowered infinite loop, and the internal errors.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <functional>

using namespace llvm;
using namespace vglc_test;

namespace {

// Counts plain substring matches. The search resumes one character after each hit, so overlapping
// hits count too. A needle is not bounded at its end: "FMOVri 5" would also match "FMOVri 50", so
// the cases use values that are not prefixes of each other.
unsigned count(const std::string &Text, const std::string &What) {
  unsigned N = 0;
  for (size_t P = Text.find(What); P != std::string::npos;
       P = Text.find(What, P + 1))
    ++N;
  return N;
}

// The copy pseudos carry the opcode of the move they expand to as an immediate operand. Taking it
// from the enum keeps the MIR text right when the opcode numbering changes.
std::string opc(unsigned Opc) { return std::to_string(Opc); }

// Keeps the fixture next to the printed body, so a test can still query the module, the target
// machine and the function info after the pass has run.
struct Rewritten {
  MIRFixture F;
  std::string Body;
};

// Blocks (liveins first) through the rewriter; Setup adjusts the target
// machine first. Stack lines go before the body.
std::unique_ptr<Rewritten>
rewrite(const std::string &Blocks,
        std::function<void(VGPUTargetMachine &)> Setup = nullptr,
        const std::string &Stack = "") {
  // Held by pointer, so the fixture stays in place while the tests use what it owns.
  auto R = std::make_unique<Rewritten>();
  std::string Text = mirModule(Blocks, 0, 1);
  // A replace of length zero is an insertion: the stack section lands just before the body key,
  // where the MIR reader can resolve the %stack.N names that the blocks use.
  if (!Stack.empty())
    Text.replace(Text.find("body: |"), 0, "stack:\n" + Stack);
  // A text that does not parse fails here with the text printed. Without a module the function
  // returns early with an empty Body and the pass does not run.
  EXPECT_TRUE(R->F.read(Text)) << Text;
  if (!R->F.M)
    return R;
  // The target machine exists once the text is read, and the pass sees its flags while it runs, so
  // the adjustment has to sit between the two.
  if (Setup)
    Setup(*R->F.TM);
  // Nothing is caught here. A vgpu::FatalError from the pass leaves through this call, and the
  // EXPECT_THROW tests depend on that.
  R->F.run("VGPURegRewriter");
  R->Body = R->F.body();
  return R;
}

// One block with the substrings to look for afterwards and the exact number of hits for each. A
// count of 0 shows that an instruction is gone. OutMode is handed to OutRegMovesMode.
struct Case {
  const char *Name;
  std::string Blocks;
  std::vector<std::pair<std::string, unsigned>> Counts;
  bool OutMode = false;
};

// The counts tell how many instructions survive, not where they stand, so cases about flags or
// operands put the operand text into the needle.
TEST(RegRewriter, RedundantMovesAndBlockRewriting) {
  // Reads $r0_a, $r0_b, $r2_a and $r2_b at the end of the block, so the values the cases put into
  // $r0_a and $r2_a have a reader and are not removed merely as dead.
  std::string Store = "FSTOREp $r9_a, 0, $r0_a, $r0_b, $r2_a, $r2_b, 4, 1\n";
  // One wide live-in list for nearly all cases, so that no case reads a physical register without
  // a definition. It has to be the first line of the block.
  std::string Live = "liveins: $r0_a, $r0_b, $r0_c, $r1_a, $r1_b, $r1_c, "
                     "$r2_a, $r2_b, $r2_c, $r9_a\n";
  // When a repeated move goes, the first value lives on to the store, so a kill flag between the
  // two must be cleared. Equal text is not enough for removal: a write of the source or of $hw_a0
  // in between keeps both moves. The single move for MULTICOPY3rr carries 163841, which is 1 |
  // 0x20000 | 0x8000. With the mode off the same copy gives three moves. A swap takes three moves,
  // one into $hw_treg32 and one out of it. A removed IMPLICIT_DEF leaves its reader marked undef.
  const Case Cases[] = {
      {"the same copy twice", Live + "$r0_a = IMOVrr $r1_a, 1\n"
                                     "$r2_a = FADDrr $r0_a, $r0_a, 1\n"
                                     "$r0_a = IMOVrr $r1_a, 1\n" + Store,
       {{"= IMOVrr $r1_a", 1}}},
      {"the same copy three times", Live + "$r0_a = IMOVrr $r1_a, 1\n"
                                           "$r0_a = IMOVrr $r1_a, 1\n"
                                           "$r2_a = FADDrr $r0_a, $r0_a, 1\n"
                                           "$r0_a = IMOVrr $r1_a, 1\n" + Store,
       {{"= IMOVrr $r1_a", 1}}},
      {"a copy of a removed move's register", Live + "$r0_a = IMOVrr $r1_a, 1\n"
                                                     "$r2_a = IMOVrr $r0_a, 1\n"
                                                     "$r0_a = IMOVrr $r1_a, 1\n"
                                                     "$r2_a = IMOVrr $r0_a, 1\n" + Store,
       {{"= IMOVrr $r1_a", 1}, {"= IMOVrr $r0_a", 1}}},
      {"its source written between", Live + "$r0_a = IMOVrr $r1_a, 1\n"
                                            "$r1_a = FMOVri 3, 1\n"
                                            "$r0_a = IMOVrr $r1_a, 1\n" + Store,
       {{"= IMOVrr $r1_a", 2}}},
      {"the same immediate", Live + "$r0_a = FMOVri 5, 1\n$r0_a = FMOVri 5, 1\n" +
                                 Store,
       {{"= FMOVri 5", 1}}},
      {"another immediate", Live + "$r0_a = FMOVri 5, 1\n$r0_a = FMOVri 6, 1\n" +
                                Store,
       {{"= FMOVri 5", 1}, {"= FMOVri 6", 1}}},
      {"IMOVAr between", Live + "$r0_a = FMOVri 5, 1\n$hw_a0 = IMOVAr $r1_b\n"
                                "$r0_a = FMOVri 5, 1\n" + Store,
       {{"= FMOVri 5", 2}}},
      {"the kill before the removed move", Live +
           "$r0_a = FMOVri 5, 1\n$r2_a = FADDrr killed $r0_a, $r1_a, 1\n"
           "$r0_a = FMOVri 5, 1\n" + Store,
       {{"= FMOVri 5", 1}, {"killed $r0_a", 0}}},
      {"a negated copy is another value", Live + "$r0_a = FMOVrr $r1_a, 17\n"
                                                 "$r0_a = FMOVrr $r1_a, 1\n" + Store,
       {{"= FMOVrr $r1_a", 2}}},
      {"a protected move onto itself", Live + "$r0_a = FMOVrr $r0_a, 4194305\n"
                                              "$r2_a = FMOVrr $r2_a, 4194321\n" + Store,
       {{"FMOVrr $r0_a", 0}, {"FMOVrr $r2_a, 4194321", 1}}},
      {"a dead ALU result, a store", Live + "dead $r0_c = FADDrr $r1_a, $r1_a, 1\n" +
                                         "$r0_a = FMOVri 1, 1\n$r2_a = FMOVri 2, 1\n" +
                                         Store,
       {{"FADDrr", 0}, {"FSTOREp", 1}}},
      {"a plain move onto itself", Live + "$r0_a = FMOVri 1, 1\n$r2_a = FMOVri 2, 1\n"
                                          "$r0_a = FMOVrr $r0_a, 1\n" + Store,
       {{"FMOVrr", 0}}},
      {"MULTICOPY3rr as moves", Live + "$r0_a, $r0_b, $r0_c = MULTICOPY3rr $r1_a, "
                                       "$r1_b, $r1_c, " + opc(VGPU::FMOVrr) + ", 1\n"
                                       "$r2_a = FMOVri 2, 1\n" + Store,
       {{"= FMOVrr", 3}, {"MULTICOPY", 0}}},
      {"MULTICOPY3rr as one repeated move", Live +
           "$r0_a, $r0_b, $r0_c = MULTICOPY3rr $r1_a, $r1_b, $r1_c, " +
           opc(VGPU::FMOVrr) + ", 1\n$r2_a = FMOVri 2, 1\n" + Store,
       {{"$r0_a = FMOVrr $r1_a, 163841", 1}, {"MULTICOPY", 0}},
       true},
      {"MULTICOPY2rr onto its first source", Live +
           "$r1_a, $r0_b = MULTICOPY2rr $r1_a, $r1_b, " + opc(VGPU::FMOVrr) +
           ", 1\n$r0_a = FMOVri 1, 1\n$r2_a = FMOVri 2, 1\n" + Store,
       {{"FMOVrr", 0}, {"MULTICOPY", 0}},
       true},
      {"a swap through the temporary", Live +
           "$r1_a, $r1_b = MULTICOPY2rr $r1_b, $r1_a, " + opc(VGPU::FMOVrr) +
           ", 1\n$r0_a = FMOVri 1, 1\n$r2_a = FMOVri 2, 1\n" + Store,
       {{"$hw_treg32 = FMOVrr", 1}, {"= FMOVrr $hw_treg32", 1}}},
      {"one identity among three", Live +
           "$r0_a, $r1_b, $r0_c = MULTICOPY3rr $r1_a, $r1_b, $r1_c, " +
           opc(VGPU::FMOVrr) + ", 1\n$r2_a = FMOVri 2, 1\n" + Store,
       {{"= FMOVrr", 2}}},
      {"RESETGPR", Live + "RESETGPR\n" + Store,
       {{"= IMOVri 0, 49153", 32}, {"$r31_a = IMOVri", 1}, {"RESETGPR", 0}}},
      {"an undefined value", "liveins: $r9_a, $r0_b, $r2_a, $r2_b\n"
                             "$r0_a = IMPLICIT_DEF\n" + Store,
       {{"IMPLICIT_DEF", 0}, {"undef $r0_a", 1}}},
      {"a marker pseudo", Live + "$r0_a = FMOVri 1, 1\n$r2_a = FMOVri 2, 1\n"
                                 "EXTENDREGUSE2 $r0_a, $r2_a, 1\n" + Store,
       {{"EXTENDREGUSE", 0}}},
  };
  // Each case reads a new module with its own target machine, so a mode set for one does not reach
  // the next.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    bool Out = C.OutMode;
    // The lambda captures a local by reference. That holds because rewrite calls it before
    // returning.
    auto R = rewrite(C.Blocks, [&](VGPUTargetMachine &TM) {
      TM.getCompileFlags().OutRegMovesMode = Out;
    });
    // The whole body is printed on a mismatch, since a wrong count alone does not show which
    // instruction was kept or lost.
    for (auto &[What, N] : C.Counts)
      EXPECT_EQ(count(R->Body, What), N) << What << "\n" << R->Body;
    // The printed form of virtual registers and stack slots starts with a percent sign. None of
    // these cases uses a slot, so a hit would be a virtual register the expansion left behind.
    EXPECT_EQ(count(R->Body, "%"), 0u);
  }
}

// Spill accesses of one opcode move together across what neither blocks
// nor ends the walk: a later one up first, then an earlier one down.
TEST(RegRewriter, SpillAccessesCluster) {
  // Four slots of four bytes with ids 0 to 3. An access to an id that is not declared here would
  // make the MIR reader fail.
  std::string Stack;
  for (unsigned I = 0; I != 4; ++I)
    Stack += "  - { id: " + std::to_string(I) + ", size: 4, alignment: 4 }\n";
  // A one-component load from a slot. It writes Reg and reads no register, so what can block its
  // move is a read or write of Reg on the way.
  auto Load = [](const char *Reg, unsigned Slot) {
    return std::string("$") + Reg + " = FLOADp %stack." + std::to_string(Slot) +
           ", 0, 1, 1\n";
  };
  // A one-component store to a slot. The other three sources are undefined null registers, so Reg
  // is the one value that can tie the store to its place.
  auto Store = [](const char *Reg, unsigned Slot) {
    return "FSTOREp %stack." + std::to_string(Slot) + ", 0, $" + Reg +
           ", undef $hw_null0, undef $hw_null1, undef $hw_null2, 1, 1\n";
  };
  std::string Live =
      "liveins: $r0_a, $r0_b, $r0_c, $r0_d, $r1_a, $r1_b, $r2_a, $r9_a\n";
  // The neutral instruction between two accesses: it touches $r2_a, $r1_a and $r1_b, which no load
  // or store of the table uses.
  std::string Add = "$r2_a = FADDrr $r1_a, $r1_b, 1\n";
  // Gives the loaded registers and the sum a reader. Its address is $r9_a rather than a slot, so
  // the needles with %stack do not match it.
  std::string End = "FSTOREp $r9_a, 0, $r2_a, $r0_c, $r0_d, $r0_a, 4, 1\n";
  // Expected holds substrings that must appear in this order. Other instructions may stand between
  // them.
  struct Order {
    const char *Name;
    std::string Blocks;
    std::vector<std::string> Expected; // in block order
  };
  // In the second case the FADDrr reads $r0_d before the later load overwrites it, so that load
  // cannot go up, and reads $r0_c from the earlier load, so that one cannot go down: nothing
  // moves. The third case reads $r0_d but not $r0_c. The later load is still stuck, yet the first
  // can sink below the FADDrr, and the two meet there.
  const Order Cases[] = {
      {"a later load moves up", Live + Load("r0_c", 1) + Add + Load("r0_d", 3) + End,
       {"$r0_c = FLOADp", "$r0_d = FLOADp", "FADDrr"}},
      {"reads of their registers block both",
       Live + Load("r0_c", 1) + "$r2_a = FADDrr $r0_d, $r0_c, 1\n" +
           Load("r0_d", 3) + End,
       {"$r0_c = FLOADp", "FADDrr", "$r0_d = FLOADp"}},
      {"blocked going up, the earlier one goes down",
       Live + Load("r0_c", 1) + "$r2_a = FADDrr $r0_d, $r1_b, 1\n" +
           Load("r0_d", 3) + End,
       {"FADDrr", "$r0_c = FLOADp", "$r0_d = FLOADp"}},
      {"another private access ends the walk",
       Live + Load("r0_c", 1) + Store("r0_a", 0) + Add + Load("r0_d", 3) + End,
       {"$r0_c = FLOADp", "FSTOREp %stack.0", "FADDrr", "$r0_d = FLOADp"}},
      // The later store's register is written between: the earlier one
      // moves down instead.
      {"an earlier store moves down",
       Live + Store("r0_a", 0) + "$r0_b = FADDrr $r1_a, $r1_b, 1\n" +
           Store("r0_b", 1) + End,
       {"$r0_b = FADDrr", "FSTOREp %stack.0", "FSTOREp %stack.1"}},
      // Three stores: the last two meet going up, then the first goes down
      // past what the middle one's register blocked.
      {"both directions in one block",
       Live + Store("r0_a", 0) + "$r0_b = FADDrr $r1_a, $r1_b, 1\n" +
           Store("r0_b", 1) + Add + Store("r0_c", 2) + End,
       {"$r0_b = FADDrr", "FSTOREp %stack.0", "FSTOREp %stack.1",
        "FSTOREp %stack.2", "$r2_a = FADDrr"}},
      // A redundant move goes first; the clustering sees the block without
      // it.
      {"past an erased redundant move",
       Live + Load("r0_c", 1) + "$r2_a = FMOVri 5, 1\n$r2_a = FMOVri 5, 1\n" +
           Load("r0_d", 3) + End,
       {"$r0_c = FLOADp", "$r0_d = FLOADp", "FMOVri 5"}},
  };
  // Order is checked by searching forward from the end of the last hit. With "A, B" expected, a
  // body that holds B before A finds A, then fails to find B behind it.
  for (const Order &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto R = rewrite(C.Blocks, nullptr, Stack);
    size_t At = 0;
    for (const std::string &What : C.Expected) {
      size_t P = R->Body.find(What, At);
      // An assertion that ends the test at once: after a miss the next search would start from a
      // meaningless position.
      ASSERT_NE(P, std::string::npos) << What << "\n" << R->Body;
      At = P + What.size();
    }
    // Only the last case contains this immediate, twice in its input. One must remain there, and
    // the other cases must show none.
    EXPECT_EQ(count(R->Body, "FMOVri 5"), count(C.Blocks, "FMOVri 5") ? 1u : 0u);
    // The order alone does not show that the moved accesses left valid MIR behind, so the result
    // is verified as well.
    EXPECT_TRUE(R->F.verifies()) << R->Body;
  }
}

// No order of two plain moves can exchange two registers without losing a value, so the swap goes
// through a temporary. The function info has to record that use.
TEST(RegRewriter, SwapSetsTheTransferTempFlag) {
  auto R = rewrite("liveins: $r1_a, $r1_b, $r9_a\n"
                   "$r1_a, $r1_b = MULTICOPY2rr $r1_b, $r1_a, " +
                   opc(VGPU::FMOVrr) + ", 1\n"
                   "FSTOREp $r9_a, 0, $r1_a, $r1_b, $r1_a, $r1_b, 4, 1\n");
  EXPECT_TRUE(getVGPUFunctionInfo(R->F.mf()).UsesTransferTemps);
}

// A sampler register has no value to move, so the copy becomes an immediate. The expected number
// comes from getHWRegNum, which keeps this test in step with the register table.
TEST(RegRewriter, SamplerCopyBecomesItsHardwareNumber) {
  auto R = rewrite("liveins: $sam2, $r9_a\n$r0_a = COPY $sam2\n"
                   "FSTOREp $r9_a, 0, $r0_a, $r0_a, $r0_a, $r0_a, 4, 1\n");
  EXPECT_EQ(count(R->Body, "$r0_a = IMOVri " +
                               std::to_string(VGPURegisterInfo::getHWRegNum(
                                   VGPU::SAM2)) +
                               ", 1"),
            1u)
      << R->Body;
  EXPECT_EQ(count(R->Body, "COPY"), 0u);
}

// The same function is rewritten with the flag on and off. Its input has no END, so a hit can only
// come from the pass, and the second run shows that it depends on the flag.
TEST(RegRewriter, EndAfterALoweredInfiniteLoop) {
  for (bool Lowered : {true, false}) {
    auto R = rewrite("liveins: $r9_a\n$r0_a = FMOVri 1, 1\n"
                     "FSTOREp $r9_a, 0, $r0_a, $r0_a, $r0_a, $r0_a, 4, 1\n",
                     [&](VGPUTargetMachine &TM) { TM.setInfiniteLoopFlag(Lowered); });
    EXPECT_EQ(count(R->Body, "END 0"), Lowered ? 1u : 0u) << R->Body;
  }
}

// The second jump must find the array that the first one created. The two differ in their offsets,
// 3 and 5, into the same symbol.
TEST(RegRewriter, YieldReturnJumpsShareOneArray) {
  auto R = rewrite("liveins: $r0_a\nYIELD_RETURN_JUMP $r0_a, 3, 1\n"
                   "YIELD_RETURN_JUMP $r0_a, 5, 1\n");
  EXPECT_EQ(count(R->Body, "JUMP_IMM @YieldRetAddrArray + 3"), 1u) << R->Body;
  EXPECT_EQ(count(R->Body, "JUMP_IMM @YieldRetAddrArray + 5"), 1u);
  // The stack pointer move and the NOP below belong to each jump, so both appear twice while the
  // array is shared.
  EXPECT_EQ(count(R->Body, "$hw_sp = IMOVrr $r0_a"), 2u);
  EXPECT_EQ(count(R->Body, "NOP 5, 1"), 2u);
  // Counted by prefix: LLVM adds a suffix to a second global of the same name, and a lookup of the
  // exact name would miss such a duplicate.
  unsigned Arrays = 0;
  for (const GlobalVariable &G : R->F.M->globals())
    Arrays += G.getName().starts_with("YieldRetAddrArray");
  EXPECT_EQ(Arrays, 1u);
  // The second argument admits globals with local linkage. Without it a private array would not be
  // found.
  const GlobalVariable *G = R->F.M->getGlobalVariable("YieldRetAddrArray", true);
  ASSERT_TRUE(G);
  EXPECT_TRUE(G->hasPrivateLinkage());
  EXPECT_TRUE(G->getInitializer()->isNullValue());
}

// The store count adds up to 32. The address for the last one is rebuilt in $r1_a from $r5_a, the
// source of the move that set $r0_a, and not copied from $r0_a.
TEST(RegRewriter, DumpAllGPRsOnR0a) {
  auto R = rewrite("liveins: $r5_a\n$r0_a = FMOVrr $r5_a, 1\nDUMPALLGPRS $r0_a\n");
  // 31 stores through R0_a, the last through R1_a.
  EXPECT_EQ(count(R->Body, "ISTOREg $r0_a"), 31u) << R->Body;
  EXPECT_EQ(count(R->Body, "$r1_a = FMOVrr $r5_a"), 1u);
  EXPECT_EQ(count(R->Body, "ISTOREg $r1_a, 0,"), 1u);
  EXPECT_EQ(count(R->Body, "DUMPALLGPRS"), 0u);
}

// The same pseudo survives the pass with the output moves mode off and is removed with it on.
TEST(RegRewriter, FakeStoresByOutputMode) {
  for (bool Out : {false, true}) {
    auto R = rewrite("liveins: $r0_a, $r0_b\nFAKESTORE $r0_a, $r0_b, 1\n",
                     [&](VGPUTargetMachine &TM) {
                       TM.getCompileFlags().OutRegMovesMode = Out;
                     });
    EXPECT_EQ(count(R->Body, "FAKESTORE"), Out ? 0u : 1u) << R->Body;
  }
}

// Slots get their bits in the order in which the pass meets them. The input names slots 0 to 15
// first, which uses up the sixteen bits, so slot 16 is the first that has to stay in memory.
TEST(RegRewriter, SpilledPredicatesLiveInBitsUpToSixteen) {
  std::string Stack, Blocks = "liveins: $p0_a\n";
  // Seventeen slots, one more than there are bits, with one store for each.
  for (unsigned I = 0; I != 17; ++I) {
    Stack += "  - { id: " + std::to_string(I) + ", size: 4, alignment: 4 }\n";
    Blocks += "PREDSPILLSTORE %stack." + std::to_string(I) +
              ", 0, $p0_a, $p0_a, $p0_a, $p0_a, 1, 0\n";
  }
  // The same slot again reuses its bit.
  Blocks += "PREDSPILLSTORE %stack.3, 0, $p0_a, $p0_a, $p0_a, $p0_a, 1, 0\n";
  // One load of each kind: slot 3 is read back as a bit, slot 16 from memory. The store to slot 3
  // above comes after the bits have run out, so it succeeds only if the pass finds the slot's
  // existing bit.
  Blocks += "$p0_b = PREDSPILLLOAD %stack.3, 0, 1, 0\n";
  Blocks += "$p0_c = PREDSPILLLOAD %stack.16, 0, 1, 0\nEND 0\n";
  auto R = rewrite(Blocks, nullptr, Stack);
  // 17 bit stores (16 slots, one twice) set and clear bits; the 17th slot
  // goes to memory through HW_TREG16.
  EXPECT_EQ(count(R->Body, "HORrr"), 17u) << R->Body;
  EXPECT_EQ(count(R->Body, "HFSTOREp %stack.16"), 2u);
  EXPECT_EQ(count(R->Body, "HGETBITri"), 1u);
  EXPECT_EQ(count(R->Body, "$hw_treg16 = HFLOADp %stack.16"), 1u);
  EXPECT_EQ(count(R->Body, "PREDSPILL"), 0u);
  // The reserved register is cleared first.
  EXPECT_NE(R->Body.find("HIMOVri 0, 1"), std::string::npos);
  EXPECT_TRUE(R->F.verifies()) << R->Body;
}

// The destination $r0_a is a full register, so the move is an IMOVrr. The value comes from $r2_a,
// the operand after the immediate 0, and the two $r1_a operands vanish.
TEST(RegRewriter, ShuffleMovesByDestinationClass) {
  auto R = rewrite("liveins: $r1_a, $r2_a, $r9_a\n"
                   "$r0_a = USHFL32rr $r1_a, $r1_a, 0, $r2_a, 1\n"
                   "FSTOREp $r9_a, 0, $r0_a, $r0_a, $r0_a, $r0_a, 4, 1\n");
  EXPECT_EQ(count(R->Body, "$r0_a = IMOVrr $r2_a, 1"), 1u) << R->Body;
  EXPECT_EQ(count(R->Body, "USHFL"), 0u);
}

// An output global listed as an output with a register record of Count
// components keyed by virtual register 5, before the rewriter runs.
struct OutputFixture {
  // As in Rewritten, the fixture stays alive with the result. G points into its module and is
  // valid as long as the fixture is.
  MIRFixture F;
  std::string Body;
  const GlobalVariable *G = nullptr;
  // LLVM sets the top bit of a register number to mark it as virtual, so 0x80000005 is index 5. In
  // the MIR text it appears as the decimal immediate 2147483653.
  static constexpr unsigned Key = 0x80000005u;
};

std::unique_ptr<OutputFixture> rewriteOutputs(const std::string &Blocks,
                                              bool WithRecord,
                                              unsigned Count = 2) {
  // The steps of rewrite are repeated here because the global and its metadata must be added to
  // the module after it is read and before the pass runs.
  auto R = std::make_unique<OutputFixture>();
  EXPECT_TRUE(R->F.read(mirModule(Blocks, 0, 1)));
  if (!R->F.M)
    return R;
  Module &M = *R->F.M;
  LLVMContext &C = M.getContext();
  // Constructed with a module argument, the global is inserted there and owned by it, so nothing
  // here deletes it.
  auto *G = new GlobalVariable(M, Type::getFloatTy(C), false,
                               GlobalValue::ExternalLinkage, nullptr, "out");
  R->G = G;
  // Lists the global as an output. The metadata node has the global as its one operand.
  M.getOrInsertNamedMetadata("vgpu.symbols.output")
      ->addOperand(MDNode::get(C, {ConstantAsMetadata::get(G)}));
  VGPUTargetMachine &TM = *R->F.TM;
  TM.getCompileFlags().OutRegMovesMode = 1;
  // With this flag the pass appends END 0 at the end. A test can use it as proof that the walk
  // over the function was not cut short.
  TM.setInfiniteLoopFlag(true);
  // The record links the virtual register key to the global, so after the pass it can be looked up
  // by either one.
  if (WithRecord) {
    VGPUValueRecord Rec;
    Rec.V = G;
    Rec.ComponentCount = Count;
    TM.addRegRecord(OutputFixture::Key, Rec);
  }
  R->F.run("VGPURegRewriter");
  R->Body = R->F.body();
  return R;
}

// Each block below checks one way out for an output pseudo: taken over by the record, or turned
// into moves with or without a record.
TEST(RegRewriter, OutputRegisterMovesWithTheMovesMode) {
  std::string K = std::to_string(OutputFixture::Key), F = opc(VGPU::FMOVrr);
  // The operands after the sources are the record's key, the component offset, the opcode of the
  // moves and their flags.
  std::string Copy2 = "OREGCOPY2r $r1_a, $r1_b, " + K + ", 0, " + F + ", 1\n";
  // Consecutive sources used once: the record takes them, the copy goes.
  {
    // $r4_a and $r4_b are not read later and $r1_a, $r1_b are neighbours, so the output can simply
    // live in its sources. No move is left.
    auto R = rewriteOutputs("liveins: $r1_a, $r1_b\n$r4_a, $r4_b = " + Copy2,
                            true);
    EXPECT_EQ(count(R->Body, "OREG"), 0u) << R->Body;
    EXPECT_EQ(count(R->Body, "FMOVrr"), 0u) << R->Body;
    // The location is read back by key and by global, and both lookups must name $r1_a. An update
    // of just one of them would leave the other stale.
    VGPUValueRecord Rec, Glob;
    ASSERT_TRUE(R->F.TM->lookupRegRecord(OutputFixture::Key, Rec));
    ASSERT_TRUE(R->F.TM->lookupGlobalRecord(R->G, Glob));
    EXPECT_TRUE(Rec.Live);
    EXPECT_EQ(Rec.FirstMark, unsigned(VGPU::R1_a));
    EXPECT_EQ(Glob.FirstMark, unsigned(VGPU::R1_a));
  }
  // Sources that are not one run: the record stays invalid and the copy
  // becomes moves.
  {
    // After $r1_a a run would need $r1_b, but the second source is $r2_c. One first register
    // cannot describe the pair, so the values go to $r4_a and $r4_b after all.
    auto R = rewriteOutputs("liveins: $r1_a, $r2_c\n$r4_a, $r4_b = OREGCOPY2r "
                            "$r1_a, $r2_c, " + K + ", 0, " + F + ", 1\n",
                            true);
    EXPECT_EQ(count(R->Body, "$r4_a = FMOVrr $r1_a"), 1u) << R->Body;
    EXPECT_EQ(count(R->Body, "$r4_b = FMOVrr $r2_c"), 1u) << R->Body;
    VGPUValueRecord Rec;
    ASSERT_TRUE(R->F.TM->lookupRegRecord(OutputFixture::Key, Rec));
    EXPECT_FALSE(Rec.Live);
  }
  // A copy without a record becomes moves and the walk goes on: the END
  // after the lowered infinite loop is still appended.
  {
    // The same copy as in the first block with no record to take it: the neighbouring sources
    // alone do not remove the moves.
    auto R = rewriteOutputs("liveins: $r1_a, $r1_b\n$r4_a, $r4_b = " + Copy2,
                            false);
    EXPECT_EQ(count(R->Body, "= FMOVrr"), 2u) << R->Body;
    EXPECT_EQ(count(R->Body, "END 0"), 1u) << R->Body;
    EXPECT_EQ(count(R->Body, "OREG"), 0u);
  }
  // A move that is no copy records where the output lives (its first
  // destination less the offset) and becomes moves.
  {
    // $r4_b holds component 1 of the output. Register numbers are consecutive within a file, so
    // $r4_b less 1 is $r4_a, the register where component 0 would be.
    auto R = rewriteOutputs("liveins: $r1_a, $r1_b\n$r4_b = OREGMOVr $r1_a, " +
                                K + ", 1, " + F + ", 1\n",
                            true);
    EXPECT_EQ(count(R->Body, "$r4_b = FMOVrr $r1_a"), 1u) << R->Body;
    VGPUValueRecord Rec;
    ASSERT_TRUE(R->F.TM->lookupRegRecord(OutputFixture::Key, Rec));
    EXPECT_EQ(Rec.FirstMark, unsigned(VGPU::R4_a));
  }
  // Relative to HW_A0: one move of the carried opcode with the repeat of
  // the form.
  {
    // The destination is addressed through $hw_a0 with offset -3, so the pseudo cannot be split
    // into moves to fixed registers by name.
    auto R = rewriteOutputs("liveins: $r1_a, $r4_a, $hw_a0\n$r4_a = OREGSMOV2ar "
                            "$r4_a, $hw_a0, -3, $r1_a, " + opc(VGPU::FMOVar) +
                                ", 1\n",
                            false);
    // The expected flags are 1 | 0x20000 | 0x4000, which is 147457. For the three-component
    // MULTICOPY above, 0x8000 stands in the place of 0x4000.
    EXPECT_EQ(count(R->Body, "FMOVar $r4_a, $hw_a0, -3, $r1_a, " +
                                 std::to_string(1 | 0x20000 | 0x4000)),
              1u)
        << R->Body;
  }
}

// The FADDrr ahead of the IBARY is what makes the hoist visible: without it the expansion would be
// at the start anyway.
TEST(RegRewriter, IBARYAfterOtherInstructionsMovesToTheStart) {
  std::string Blocks = "liveins: $r0_a, $r0_b, $r1_a, $r9_a\n"
                       "$r2_a = FADDrr $r1_a, $r1_a, 1\n"
                       "$r4_a, $r4_b = IBARY $r0_a, $r0_b, 3, 1, 5, 7, 16387\n"
                       "FSTOREp $r9_a, 0, $r2_a, $r4_a, $r4_b, $r4_b, 4, 1\n";
  // Returns a lambda that copies Count and InterpOnly. References would dangle, because the
  // parameters are gone before rewrite calls it.
  auto Setup = [](unsigned Count, bool InterpOnly) {
    return [=](VGPUTargetMachine &TM) {
      TM.getCompileFlags().InitialBaryInterpOnly = InterpOnly;
      TM.InitialTextureCount = Count;
    };
  };
  // One IBARY with slot 3 and flags 5 and 7 becomes BARYi 3 with 5 and BARYi 4 with 7. Both name
  // $r0_a, the first register of the source pair.
  auto R = rewrite(Blocks, Setup(1, true));
  EXPECT_EQ(count(R->Body, "IBARY"), 0u) << R->Body;
  // Both slots, before the first instruction of the function.
  size_t A = R->Body.find("$r4_a = BARYi 3, $r0_a, 5"),
         B = R->Body.find("$r4_b = BARYi 4, $r0_a, 7"),
         Add = R->Body.find("FADDrr");
  EXPECT_LT(A, B) << R->Body;
  EXPECT_LT(B, Add) << R->Body;
  // The count goes down by one for the hoisted IBARY, even though two instructions replace it.
  EXPECT_EQ(R->F.TM->InitialTextureCount, 0u);
  // Without the interpolation-only flag it stays; with no initial
  // instruction counted the hoist is an internal error.
  EXPECT_EQ(count(rewrite(Blocks, Setup(1, false))->Body, "IBARY"), 1u);
  EXPECT_THROW(rewrite(Blocks, Setup(0, true)), vgpu::FatalError);
}

// The first part rewrites one function with the hazard bit off and on. The second checks operands
// that must occupy neighbouring registers, where a violation throws.
TEST(RegRewriter, KillNopHazardAndOperandGroups) {
  std::string Kill = "liveins: $p0_a, $r1_a, $r9_a\nKILLFIBER $p0_a, 1\n"
                     "$r0_a = FADDrr $r1_a, $r1_a, 1\n"
                     "FSTOREp $r9_a, 0, $r0_a, $r0_a, $r0_a, $r0_a, 4, 1\n";
  for (bool Hazard : {false, true}) {
    auto R = rewrite(Kill, [&](VGPUTargetMachine &TM) {
      // The target machine hands out its subtarget as const, so the cast is needed to set the flag
      // before the pass reads it.
      const_cast<VGPUSubtarget *>(TM.getSubtargetImpl())
          ->setSubtargetFlagWord(Hazard ? VGPUSubtarget::KillNopHazardBit : 0);
    });
    EXPECT_EQ(count(R->Body, "NOP 0, 0"), Hazard ? 1u : 0u) << R->Body;
    if (Hazard) {
      // The NOP has to follow the kill. The count above would accept it anywhere in the block.
      EXPECT_LT(R->Body.find("KILLFIBER"), R->Body.find("NOP 0, 0"));
    }
  }
  // A sample's coordinates are one run of general registers (the null
  // fillers pass); its results may reuse them.
  auto Sample = [](const std::string &Coords) {
    return "liveins: $r0_a, $r0_b, $r0_c, $r1_b, $r7_d, $hr0_a, $hr0_b, $r9_a\n"
           "$r0_a, $r0_b, $r0_c, dead $hw_null0 = FSAMLr " + Coords +
           ", undef $hw_null1, undef $hw_null1, $r7_d, undef $hw_null1, "
           "undef $hw_null1, undef $hw_null1, $hr0_a, $hr0_b, 32, 0, 0, 4, 7\n"
           "FSTOREp $r9_a, 0, $r0_a, $r0_b, $r0_c, $r0_c, 4, 1\n";
  };
  // The check runs on every rewrite, not only under "mirverifier".
  EXPECT_EQ(count(rewrite(Sample("$r0_a, $r0_b, $r0_c"))->Body, "FSAMLr"), 1u);
  // The first list has a gap, with $r1_b where $r0_b should be. The second has the right three
  // registers in the wrong order, so the check is about sequence and not about the set.
  EXPECT_THROW(rewrite(Sample("$r0_a, $r1_b, $r0_c")), vgpu::FatalError);
  EXPECT_THROW(rewrite(Sample("$r0_b, $r0_a, $r0_c")), vgpu::FatalError);
  // GETSIZE reads its level from the first slot of its source pair and
  // names the same register in both; two different registers are a run.
  auto Size = [](const std::string &Level) {
    return "liveins: $r2_a, $r2_b, $r3_a, $hr4_a, $hr4_b, $r9_a\n"
           "$hr0_a, $hr0_b, $hr0_c, $hr0_d = GETSIZEr " + Level +
           ", $hr4_a, $hr4_b, 128, 0, 0, 4, 15\n"
           "HISTOREp $r9_a, 0, $hr0_a, $hr0_b, $hr0_c, $hr0_d, 4, 1\n";
  };
  for (const char *Ok : {"$r2_a, $r2_a", "$r2_a, $r2_b"})
    EXPECT_EQ(count(rewrite(Size(Ok))->Body, "GETSIZEr"), 1u) << Ok;
  // $r2_a and $r3_a are four components apart, so they are neither the same register nor a run.
  EXPECT_THROW(rewrite(Size("$r2_a, $r3_a")), vgpu::FatalError);
}

// Pseudos that the rewriter has no expansion for must stop it instead of reaching the output. The
// second case throws although nothing in its block reads the result.
TEST(RegRewriter, InternalErrors) {
  // A target pseudo whose value is still read.
  EXPECT_THROW(rewrite("liveins: $r1_a, $r1_b, $r9_a\n"
                       "$r0_a = PSEUDO_DP2rr $r1_a, $r1_b, 1\n"
                       "FSTOREp $r9_a, 0, $r0_a, $r0_a, $r0_a, $r0_a, 4, 1\n"),
               vgpu::FatalError);
  EXPECT_THROW(rewrite("liveins: $r1_a\n$r0_a = PSEUDOI32MUL $r1_a, $r1_a\n"),
               vgpu::FatalError);
}

} // namespace
