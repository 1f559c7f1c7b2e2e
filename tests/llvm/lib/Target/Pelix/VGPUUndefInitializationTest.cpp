//===- VGPUUndefInitializationTest.cpp - Undefined operands become zero ---===//
#include "VGPUIRPassTestSupport.h"

#include "llvm/IR/LegacyPassManager.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

TEST(UndefInitialization, OperandTable) {
  struct Case {
    const char *Name;
    const char *IR;
    std::vector<std::string> Checks;
    bool Changes;
  } Cases[] = {
      {"integer and float operands",
       "define float @main(i32 %a, i1 %c, float %f, ptr %p) {\n"
       "  %s = add i32 %a, undef\n  store i32 %s, ptr %p\n"
       "  %t = select i1 %c, float %f, float poison\n  ret float %t\n}\n",
       {"add i32 %a, 0", "select i1 %c, float %f, float 0.000000e+00"}, true},
      {"PHI inputs",
       "define i32 @main(i1 %c) {\nentry:\n  br i1 %c, label %a, label %b\n"
       "a:\n  br label %b\n"
       "b:\n  %p = phi i32 [ undef, %entry ], [ 7, %a ]\n  ret i32 %p\n}\n",
       {"phi i32 [ 0, %entry ], [ 7, %a ]"}, true},
      {"undef lanes of a constant vector",
       "define void @main(ptr %p) {\n"
       "  store <4 x float> <float 1.0, float undef, float poison, float 2.0>, ptr %p\n"
       "  store <2 x ptr> undef, ptr %p\n  ret void\n}\n",
       {"store <4 x float> <float 1.000000e+00, float 0.000000e+00, "
        "float 0.000000e+00, float 2.000000e+00>",
        "store <2 x ptr> zeroinitializer"},
       true},
      {"undef inside an aggregate stays",
       "define void @main(ptr %p) {\n"
       "  store { i32, float } { i32 1, float undef }, ptr %p\n  ret void\n}\n",
       {"{ i32 1, float undef }"}, false},
      {"a module without undef operands",
       "define i32 @main(i32 %a) {\n  %s = add i32 %a, 1\n  ret i32 %s\n}\n",
       {"add i32 %a, 1"}, false},
  };
  for (const Case &C : Cases) {
    IRPassFixture F;
    ASSERT_TRUE(F.parse(C.IR)) << C.Name;
    EXPECT_EQ(VGPUUndefInitialization::runOnModule(*F.M), C.Changes) << C.Name;
    EXPECT_TRUE(F.verified()) << C.Name;
    expectChecks(F.text(), C.Checks, C.Name);
  }
}

TEST(UndefInitialization, LegacyPassReportsItsChange) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse("define i32 @main(i32 %a) {\n  %s = add i32 %a, undef\n"
                      "  ret i32 %s\n}\n"));
  std::unique_ptr<ModulePass> P(createVGPUUndefInitializationPass());
  EXPECT_EQ(P->getPassName(), "VGPU Undef Initialization");
  EXPECT_TRUE(P->runOnModule(*F.M));
  EXPECT_FALSE(P->runOnModule(*F.M));
}

} // namespace
