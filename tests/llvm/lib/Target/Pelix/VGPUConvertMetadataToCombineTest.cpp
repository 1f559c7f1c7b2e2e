//===- VGPUConvertMetadataToCombineTest.cpp - Combine groups to calls -----===//
#include "VGPUIRPassTestSupport.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/CommandLine.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

using Case = IRPassCase;

// Runs the pass that turns !combine metadata groups into combine calls and checks the printed IR.
// convert makes a new pass object, runs it on the functions that have a body and reports whether
// one of them changed. The table test compares that answer and the text with each case, the next
// test shows two settings under which the pass does nothing, and the last one drives a single pass
// object twice, so it does not go through convert.
bool convert(IRPassFixture &F) {
  VGPUConvertMetadataToCombine P;
  bool Changed = false;
  for (Function &Fn : *F.M)
    if (!Fn.isDeclaration())
      Changed |= P.runOnFunction(Fn);
  return Changed;
}

// A member's node names its group and its component index, and the arguments follow the index: %y
// with index 1 stands before %x with index 0 in the block, yet the call is (%x, %y). The width
// follows the members that can be used, so a group declared as 3 with two left gives fcombine2. A
// check spanning two lines also pins the call right behind the last member.
TEST(ConvertMetadataToCombine, GroupTable) {
  const Case Cases[] = {
      {"three members become one fcombine3 after the last",
       "define float @main(float %a, float %b) {\n"
       "  %x = fadd float %a, %b, !combine !1\n"
       "  %y = fsub float %a, %b, !combine !2\n"
       "  %z = fmul float %a, %b, !combine !3\n"
       "  %s = fadd float %x, %y\n  ret float %s\n}\n"
       "!0 = distinct !{i32 3}\n!1 = !{!0, i32 0}\n!2 = !{!0, i32 1}\n"
       "!3 = !{!0, i32 2}\n",
       {"%z = fmul float %a, %b, !combine !3\n"
        "  call void @llvm.vgpu.fcombine3.f32(float %x, float %y, float %z)",
        // The nodes stay.
        "distinct !{i32 3}"},
       true},
      {"members in block order other than component order",
       "define i32 @main(i32 %a, i32 %b) {\n"
       "  %y = add i32 %a, %b, !combine !2\n"
       "  %x = sub i32 %a, %b, !combine !1\n"
       "  %s = add i32 %x, %y\n  ret i32 %s\n}\n"
       "!0 = distinct !{i32 2}\n!1 = !{!0, i32 0}\n!2 = !{!0, i32 1}\n",
       {"call void @llvm.vgpu.icombine2.i32(i32 %x, i32 %y)"}, true},
      {"five members or one make no call",
       "define float @main(float %a) {\n"
       "  %1 = fadd float %a, 1.0, !combine !1\n  %2 = fadd float %a, 2.0, !combine !2\n"
       "  %3 = fadd float %a, 3.0, !combine !3\n  %4 = fadd float %a, 4.0, !combine !4\n"
       "  %5 = fadd float %a, 5.0, !combine !5\n  %6 = fadd float %a, 6.0, !combine !7\n"
       "  ret float %1\n}\n"
       "!0 = distinct !{i32 5}\n!1 = !{!0, i32 0}\n!2 = !{!0, i32 1}\n"
       "!3 = !{!0, i32 2}\n!4 = !{!0, i32 3}\n!5 = !{!0, i32 4}\n"
       "!6 = distinct !{i32 1}\n!7 = !{!6, i32 0}\n",
       {"NOT:call void"}, false},
      {"a member feeding clamp is left out, and starts no group",
       "declare float @llvm.vgpu.clamp.f32(float)\n"
       "define float @main(float %a, float %b) {\n"
       "  %x = fadd float %a, %b, !combine !1\n"
       "  %y = fsub float %a, %b, !combine !2\n"
       "  %z = fmul float %a, %b, !combine !3\n"
       "  %c = call float @llvm.vgpu.clamp.f32(float %z)\n"
       "  %s = fadd float %x, %y\n  %t = fadd float %s, %c\n  ret float %t\n}\n"
       "!0 = distinct !{i32 3}\n!1 = !{!0, i32 0}\n!2 = !{!0, i32 1}\n"
       "!3 = !{!0, i32 2}\n",
       {"%y = fsub float %a, %b, !combine !2\n"
        "  call void @llvm.vgpu.fcombine2.f32(float %x, float %y)"},
       true},
      {"members in two blocks: each block's own",
       "define float @main(float %a, float %b) {\nentry:\n"
       "  %x = fadd float %a, %b, !combine !1\n  br label %next\n"
       "next:\n  %y = fsub float %a, %b, !combine !2\n"
       "  %z = fmul float %a, %b, !combine !3\n"
       "  %s = fadd float %x, %y\n  %t = fadd float %s, %z\n  ret float %t\n}\n"
       "!0 = distinct !{i32 3}\n!1 = !{!0, i32 0}\n!2 = !{!0, i32 1}\n"
       "!3 = !{!0, i32 2}\n",
       {"%z = fmul float %a, %b, !combine !3\n"
        "  call void @llvm.vgpu.fcombine2.f32(float %y, float %z)",
        "NOT:fcombine3"},
       true},
  };
  for (const Case &C : Cases) {
    // The pass edits the module, so each case parses its own.
    IRPassFixture F;
    ASSERT_TRUE(F.parse(C.IR)) << C.Name;
    // The reported result has to agree with the text: a case that gets no call must also return
    // false.
    EXPECT_EQ(convert(F), C.Changes) << C.Name;
    EXPECT_TRUE(F.verified()) << C.Name;
    expectChecks(F.text(), C.Checks, C.Name);
  }
}

// One complete group of two, %x as component 0 and %y as component 1. An ordinary run gives it an
// fcombine2 call, as the last test shows, so a missing call in the next test comes from the
// setting tried there.
const char *const ThreeMembers =
    "define float @main(float %a, float %b) {\n"
    "  %x = fadd float %a, %b, !combine !1\n"
    "  %y = fsub float %a, %b, !combine !2\n"
    "  %s = fadd float %x, %y\n  ret float %s\n}\n"
    "!0 = distinct !{i32 2}\n!1 = !{!0, i32 0}\n!2 = !{!0, i32 1}\n";

TEST(ConvertMetadataToCombine, GateAndOption) {
  {
    IRPassFixture F;
    // The 0 is the kind given to the fixture, in place of the default the other tests use.
    ASSERT_TRUE(F.parse(ThreeMembers, 0));
    EXPECT_FALSE(convert(F));
    expectChecks(F.text(), {"NOT:call void"}, "kind 0");
  }
  auto &Opts = cl::getRegisteredOptions();
  // Indexing the option map with an unknown name would add a null entry, and the calls below would
  // go through it.
  ASSERT_TRUE(Opts.count("no-cm"));
  // Sets the option as a command line would. It is state of the whole process, not of one fixture.
  Opts["no-cm"]->addOccurrence(0, "no-cm", "true");
  {
    IRPassFixture F;
    ASSERT_TRUE(F.parse(ThreeMembers));
    EXPECT_FALSE(convert(F));
    expectChecks(F.text(), {"NOT:call void"}, "no-cm");
  }
  // Without this, tests that run later in the same process would find the conversion switched off.
  Opts["no-cm"]->addOccurrence(0, "no-cm", "false");
}

// A group converted by one run is converted again by the next run of the
// same pass object: what a run placed is not remembered across runs, where
// freed addresses come back for other instructions.
TEST(ConvertMetadataToCombine, EachRunStartsAfresh) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(ThreeMembers));
  // One object serves both runs, so anything it kept from the first would be seen by the second.
  VGPUConvertMetadataToCombine P;
  Function &Main = *F.M->getFunction("main");
  ASSERT_TRUE(P.runOnFunction(Main));
  Instruction *Call = nullptr;
  // The parsed body has no call of its own, so the one found here is the one the pass placed.
  for (Instruction &I : Main.getEntryBlock())
    if (isa<CallInst>(I))
      Call = &I;
  ASSERT_TRUE(Call);
  // Done after the loop, because erasing the instruction the loop stands on would break its
  // iteration. The call returns void, so no user is left behind.
  Call->eraseFromParent();
  // The members still carry their !combine nodes, so the group is whole again and has to be
  // converted anew.
  EXPECT_TRUE(P.runOnFunction(Main));
  expectChecks(F.text(), {"call void @llvm.vgpu.fcombine2.f32(float %x, float %y)"},
               "second run");
}

} // namespace
