//===- VGPUCallGraphTest.cpp - Kernel call-graph facts --------------------===//

#include "VGPUCallGraphSCCPass.h"
#include "VGPUDAGTestSupport.h"
#include "VGPUKernelNameSet.h"

#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/IR/LegacyPassManager.h"

using namespace llvm;
using namespace vglc_test;

namespace {

struct CallGraphFixture : DAGFixture {
  // Parses Body (language 7 kind Kind), marks the named kernels, runs the
  // pass.
  bool run(const std::string &Body, std::vector<const char *> Kernels,
           unsigned Kind = 7) {
    return openKernels(Body, Kernels,
                       Kernels.empty() ? "main" : Kernels.front(), Kind);
  }
  const Function &fn(const char *Name) const { return *M->getFunction(Name); }
  bool reached(const char *Kernel, const char *Fn) const {
    return TM->isReachedFrom(Kernel, Fn);
  }
};

} // namespace

TEST(CallGraphSCC, KernelsSubroutinesAndDepths) {
  CallGraphFixture F;
  ASSERT_TRUE(F.run(R"(
define void @leaf() {
  ret void
}
define void @mid() {
  call void @leaf()
  ret void
}
define void @k1() {
  call void @mid()
  ret void
}
define void @k2() {
  call void @leaf()
  ret void
}
)",
                    {"k1", "k2"}));
  EXPECT_EQ(F.TM->getCallDepth(F.fn("k1")), 2u);
  EXPECT_FALSE(F.TM->getLeafFlag(F.fn("k1")));
  EXPECT_EQ(F.TM->getCallDepth(F.fn("mid")), 1u);
  EXPECT_TRUE(F.TM->getLeafFlag(F.fn("leaf")));
  EXPECT_EQ(F.TM->getCallDepth(F.fn("leaf")), 0u);
  // A subroutine reached from two kernels lists both.
  EXPECT_TRUE(F.reached("k1", "leaf"));
  EXPECT_TRUE(F.reached("k2", "leaf"));
  EXPECT_TRUE(F.reached("k1", "mid"));
  EXPECT_FALSE(F.reached("k2", "mid"));
  // Two kernels, one with calls.
  EXPECT_EQ(F.TM->getCallGraphMarker(), 385u);
  EXPECT_EQ(F.TM->getMultipleFunctions(), 1u);
}

TEST(CallGraphSCC, ModuleFlagsByKernelCountAndKind) {
  struct Case {
    const char *Body;
    std::vector<const char *> Kernels;
    unsigned Kind;
    uint32_t Marker;
    uint8_t Multiple;
  } Cases[] = {
      // One kernel calling a subroutine: no multi-kernel mode.
      {"define void @s() {\n ret void\n}\n"
       "define void @k() {\n call void @s()\n ret void\n}\n",
       {"k"}, 7, 0, 1},
      // A single function of a kernel module.
      {"define void @k() {\n ret void\n}\n", {"k"}, 7, 0, 0},
      // The mid-set kinds always count as several functions.
      {"define void @main() {\n ret void\n}\n", {}, 4, 0, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Body);
    CallGraphFixture F;
    ASSERT_TRUE(F.run(C.Body, C.Kernels, C.Kind));
    EXPECT_EQ(F.TM->getCallGraphMarker(), C.Marker);
    EXPECT_EQ(F.TM->getMultipleFunctions(), C.Multiple);
  }
}

TEST(CallGraphSCC, RecursivePairEnds) {
  CallGraphFixture F;
  ASSERT_TRUE(F.run(R"(
define void @even(i32 %n) {
  call void @odd(i32 %n)
  ret void
}
define void @odd(i32 %n) {
  call void @even(i32 %n)
  ret void
}
define void @k(i32 %n) {
  call void @even(i32 %n)
  ret void
}
)",
                    {"k"}));
  // even -> odd -> (even on the path: depth 0) gives odd 1, even 2, k 3.
  EXPECT_EQ(F.TM->getCallDepth(F.fn("k")), 3u);
  EXPECT_TRUE(F.reached("k", "even"));
  EXPECT_TRUE(F.reached("k", "odd"));
  EXPECT_FALSE(F.TM->getLeafFlag(F.fn("odd")));
}

TEST(CallGraphSCC, KernelScanOfIntrinsics) {
  CallGraphFixture F;
  ASSERT_TRUE(F.run(R"(
declare void @llvm.vgpu.internal.alloc.lm()
declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)
declare void @llvm.vgpu.sp.atomic.lock.ptr()
define void @k() {
  call void @llvm.vgpu.internal.alloc.lm()
  call void @llvm.vgpu.internal.alloc.lm()
  ret void
}
define void @w() {
  call void @llvm.opencl.reqd.work.group.size(i32 8, i32 4, i32 2)
  call void @llvm.vgpu.sp.atomic.lock.ptr()
  ret void
}
)",
                    {"k", "w"}));
  unsigned Extra = 0;
  for (const GlobalVariable &G : F.M->globals())
    Extra += G.getName().starts_with("_CL_extra_lm_var");
  EXPECT_EQ(Extra, 1u);
  const GlobalVariable *LM = F.M->getGlobalVariable("_CL_extra_lm_var");
  ASSERT_TRUE(LM);
  EXPECT_TRUE(LM->isDeclaration());
  EXPECT_EQ(LM->getValueType()->getPointerAddressSpace(), 3u);
  EXPECT_EQ(F.TM->getFunctionAttr(&F.fn("k"), 19), 1u);
  EXPECT_EQ(F.TM->getFunctionAttr(&F.fn("w"), 5), 64u);
  // The lock call after the work-group size in the same block is not seen.
  EXPECT_FALSE(F.M->getGlobalVariable("_CL_sp_atomic_lock_ptr", true));
  EXPECT_EQ(F.TM->getFunctionAttr(&F.fn("w"), 19), 0u);
}

TEST(CallGraphSCC, KernelNameSetKeepsCopies) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  auto *FT = FunctionType::get(Type::getVoidTy(Ctx), false);
  Function *A = Function::Create(FT, GlobalValue::ExternalLinkage, "kern", M);
  Function *B = Function::Create(FT, GlobalValue::ExternalLinkage, "kernel", M);
  KernelNameSet S;
  S.insert(B);
  S.insert(A);
  S.insert(A);
  S.insert(nullptr);
  ASSERT_EQ(S.size(), 2u);
  // A prefix orders first.
  EXPECT_EQ(*S.begin(), "kern");
  // Renaming and deleting the functions leaves the names.
  A->setName("other");
  B->eraseFromParent();
  EXPECT_TRUE(S.contains("kern", 4));
  EXPECT_TRUE(S.contains("kernel", 6));
  EXPECT_FALSE(S.contains("ker", 3));
}
