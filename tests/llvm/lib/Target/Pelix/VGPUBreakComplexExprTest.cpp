//===- VGPUBreakComplexExprTest.cpp - Constant expressions and 64-bit addresses -===//
#include "VGPUIRPassTestSupport.h"

#include "VGPUBreakComplexExpr.h"

#include "llvm/PassRegistry.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

using Case = IRPassCase;

// Global and local pointers of 8 bytes, private ones of 4.
const char *const Wide = "e-p:32:32-p1:64:64-p3:64:64-i64:64";
const char *const Narrow = "e-p:32:32-p1:32:32-p3:32:32-i64:64";

void runCases(const std::vector<Case> &Cases, unsigned Kind, unsigned Lang,
              const char *Layout) {
  for (const Case &C : Cases) {
    IRPassFixture F;
    ASSERT_TRUE(F.parse(C.IR, Kind, Lang)) << C.Name;
    F.M->setDataLayout(Layout);
    VGPUBreakComplexExpr P(nullptr, 0);
    bool Changed = false;
    for (Function &Fn : *F.M)
      if (!Fn.isDeclaration())
        Changed |= P.runOnFunction(Fn);
    EXPECT_EQ(Changed, C.Changes) << C.Name;
    EXPECT_TRUE(F.verified()) << C.Name;
    expectChecks(F.text(), C.Checks, C.Name);
  }
}

TEST(BreakComplexExprPass, ConstantExpressionsBecomeInstructions) {
  runCases(
      {
          {"a constant address, used twice",
           "@g = global [4 x i32] zeroinitializer\n"
           "define void @main(i32 %x) {\n"
           "  store i32 %x, ptr getelementptr ([4 x i32], ptr @g, i32 0, i32 2)\n"
           "  %y = add i32 %x, 1\n"
           "  store i32 %y, ptr getelementptr ([4 x i32], ptr @g, i32 0, i32 2)\n"
           "  ret void\n}\n",
           {"%1 = getelementptr [4 x i32], ptr @g, i32 0, i32 2\n  store i32 %x, "
            "ptr %1",
            "store i32 %y, ptr %1", "NOT:%2 = getelementptr"},
           true},
          {"a PHI with one predecessor twice",
           "@g = global [4 x i32] zeroinitializer\n"
           "define ptr @main(i32 %x) {\n"
           "entry:\n  switch i32 %x, label %out [ i32 0, label %out ]\n"
           "out:\n  %p = phi ptr [ getelementptr ([4 x i32], ptr @g, i32 0, i32 1), "
           "%entry ], [ getelementptr ([4 x i32], ptr @g, i32 0, i32 1), %entry ]\n"
           "  ret ptr %p\n}\n",
           {"entry:\n  %0 = getelementptr [4 x i32], ptr @g, i32 0, i32 1\n  switch",
            "phi ptr [ %0, %entry ], [ %0, %entry ]"},
           true},
      },
      15, 1, Narrow);
  // Modules of another source family are left alone.
  runCases({{"kind 16",
             "@g = global [4 x i32] zeroinitializer\n"
             "define void @main(i32 %x) {\n"
             "  store i32 %x, ptr getelementptr ([4 x i32], ptr @g, i32 0, i32 2)\n"
             "  ret void\n}\n",
             {"store i32 %x, ptr getelementptr"},
             false}},
           16, 10, Wide);
  initializeVGPUTarget();
  const PassInfo *PI =
      PassRegistry::getPassRegistry()->getPassInfo(StringRef("VGPUBreakComplexExpr"));
  ASSERT_TRUE(PI);
  EXPECT_EQ(VGPUBreakComplexExpr().getPassName(),
            "Break Complex Expressions for VGPU");
}

const char *const Accesses =
    "define void @main(ptr addrspace(1) %p, i32 %i, i64 %w, ptr addrspace(1) %o) {\n"
    "  %g = getelementptr <4 x float>, ptr addrspace(1) %p, i32 %i\n"
    "  %v = load <4 x float>, ptr addrspace(1) %g\n"
    "  store <4 x float> %v, ptr addrspace(1) %o\n"
    "  %h = getelementptr float, ptr addrspace(1) %p, i32 %i\n"
    "  %f = load float, ptr addrspace(1) %h\n"
    "  store float %f, ptr addrspace(1) %o\n"
    "  %j = getelementptr <2 x i32>, ptr addrspace(1) %p, i32 %i\n"
    "  store <2 x i32> zeroinitializer, ptr addrspace(1) %j\n"
    "  ret void\n}\n";

TEST(BreakComplexExprAddress64, GlobalAccessesAndAddresses) {
  runCases(
      {
          {"indexed accesses of vectors, not of a float",
           Accesses,
           {"call <4 x float> @llvm.vgpu.fldga.v4f32.", "i32 %i, i32 4, i32 0)",
            "call ptr addrspace(1) @llvm.vgpu.calc.addr.", "load float, ptr addrspace(1)",
            "call void @llvm.vgpu.stga.v2i32.", "(<2 x i32> zeroinitializer, ptr "
                                                "addrspace(1)",
            "i32 %i, i32 2, i32 0)", "NOT:load <4 x float>"},
           true},
          {"a 64-bit index of a kernel is expanded",
           "define ptr addrspace(1) @main(ptr addrspace(1) %p, i64 %w) {\n"
           "  %g = getelementptr [4 x i32], ptr addrspace(1) %p, i64 %w, i64 2\n"
           "  ret ptr addrspace(1) %g\n}\n",
           {"%1 = mul i64 %w, 16", "%2 = add i64 %1, 8",
            "%3 = ptrtoint ptr addrspace(1) %p to i64", "%4 = add i64 %3, %2",
            "%5 = inttoptr i64 %4 to ptr addrspace(1)", "ret ptr addrspace(1) %5"},
           true},
          {"a negative 32-bit index is widened with its sign",
           "define ptr addrspace(1) @main(ptr addrspace(1) %p, i32 %i) {\n"
           "  %g = getelementptr [2 x [2 x i32]], ptr addrspace(1) %p, i32 %i, "
           "i32 1\n"
           "  ret ptr addrspace(1) %g\n}\n",
           {"%1 = mul i32 %i, 16", "%2 = add i32 %1, 8",
            "%3 = ptrtoint ptr addrspace(1) %p to i64", "%4 = sext i32 %2 to i64",
            "%5 = add i64 %3, %4", "NOT:zext"},
           true},
          {"a field address",
           "define ptr addrspace(1) @main(ptr addrspace(1) %p) {\n"
           "  %g = getelementptr {float, i32}, ptr addrspace(1) %p, i32 0, i32 1\n"
           "  ret ptr addrspace(1) %g\n}\n",
           {"%g = getelementptr { float, i32 }, ptr addrspace(1) null, i32 0, i32 1",
            "%1 = call ptr addrspace(1) @llvm.vgpu.calc.addr.",
            "(ptr addrspace(1) %p, ptr addrspace(1) %g)", "ret ptr addrspace(1) %1"},
           true},
          {"a local address from an addition",
           "define ptr addrspace(3) @main(i64 %v) {\n"
           "  %s = add i64 %v, 16\n"
           "  %p = inttoptr i64 %s to ptr addrspace(3)\n  ret ptr addrspace(3) %p\n}\n",
           {"%1 = inttoptr i64 %v to ptr addrspace(3)",
            "%2 = call ptr addrspace(3) @llvm.vgpu.local.addr.calc.",
            "(ptr addrspace(3) %1, ptr addrspace(3) inttoptr (i64 16 to ptr "
            "addrspace(3)))",
            "NOT:add i64"},
           true},
          {"a local null is all ones",
           "define i1 @main(ptr addrspace(3) %l, ptr addrspace(1) %g) {\n"
           "  %a = icmp eq ptr addrspace(3) %l, null\n"
           "  %b = icmp ne ptr addrspace(1) %g, null\n"
           "  %c = and i1 %a, %b\n  ret i1 %c\n}\n",
           {"%1 = ptrtoint ptr addrspace(3) %l to i32", "icmp eq i32 %1, -1",
            "%3 = ptrtoint ptr addrspace(1) %g to i64", "icmp ne i64 %3, 0"},
           true},
          {"pointer PHIs and selects are carried as integers",
           "define ptr addrspace(1) @main(i1 %c, ptr addrspace(1) %a, "
           "ptr addrspace(1) %b) {\n"
           "entry:\n  br i1 %c, label %left, label %join\n"
           "left:\n  br label %join\n"
           "join:\n  %p = phi ptr addrspace(1) [ %a, %entry ], [ null, %left ]\n"
           "  %s = select i1 %c, ptr addrspace(1) %p, ptr addrspace(1) %b\n"
           "  ret ptr addrspace(1) %s\n}\n",
           {"entry:\n  %0 = ptrtoint ptr addrspace(1) %a to i64", "left:",
            "%1 = ptrtoint ptr addrspace(1) null to i64", "join:",
            "%2 = phi i64 [ %0, %entry ], [ %1, %left ]",
            "%3 = inttoptr i64 %2 to ptr addrspace(1)",
            "ptrtoint ptr addrspace(1) %3 to i64", "select i1 %c, i64",
            "inttoptr i64", "NOT:phi ptr"},
           true},
      },
      7, 7, Wide);
}

TEST(BreakComplexExprAddress64, NarrowPointersAndOtherKinds) {
  // Four-byte global pointers: no 64-bit rewrite.
  runCases({{"4-byte pointers", Accesses,
             {"load <4 x float>, ptr addrspace(1) %g", "NOT:ldga", "NOT:calc.addr"},
             false}},
           7, 7, Narrow);
  // GL modules: scalar 64-bit additions become add64; vector ones stay.
  runCases({{"kind 15",
             "define <2 x i64> @main(i64 %a, i64 %b, <2 x i64> %v, ptr %o) {\n"
             "  %s = add i64 %a, %b\n  store i64 %s, ptr %o\n"
             "  %t = add <2 x i64> %v, %v\n  ret <2 x i64> %t\n}\n",
             {"%1 = call i64 @llvm.vgpu.add64(i64 %b, i64 %a)", "store i64 %1",
              "%t = add <2 x i64> %v, %v"},
             true}},
           15, 1, Wide);
  // RenderScript kernels compute every address in integers.
  runCases({{"kind 14",
             "define ptr addrspace(1) @main(ptr addrspace(1) %p, i32 %i) {\n"
             "  %g = getelementptr float, ptr addrspace(1) %p, i32 %i\n"
             "  ret ptr addrspace(1) %g\n}\n",
             {"mul i32 %i, 4", "ptrtoint ptr addrspace(1) %p to i64", "inttoptr i64",
              "NOT:calc.addr"},
             true}},
           14, 7, Wide);
}

} // namespace
