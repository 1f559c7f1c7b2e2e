//===- VGPURenderscriptTest.cpp - RenderScript kernels --------------------===//

#include "VGPUCallGraphSCCPass.h"
#include "VGPUDAGTestSupport.h"

#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"

using namespace llvm;
using namespace vglc_test;

namespace {

// Runs the pass on a language-7 kind-14 module whose function @k is a
// kernel; the layout gives global pointers 8 bytes on a 32-bit chip.
struct RSFixture : DAGFixture {
  bool run(const std::string &Body) {
    if (!open(Body, "k", 7, 14))
      return false;
    M->setDataLayout("e-p:32:32-p1:64:64-i64:64");
    vgpu::addGPUAttr(*F, vgpu::GPUAttr::Kernel);
    legacy::PassManager PM;
    PM.add(createVGPURenderscriptPass(TM.get()));
    PM.run(*M);
    return true;
  }
  bool marked() const { return TM->isReadAfterWriteKernel("k"); }
};

} // namespace

TEST(RenderscriptReadAfterWrite, KernelEdgeList) {
  struct Case {
    const char *Name, *Body;
    bool Marked;
  } Cases[] = {
      {"write only", R"(
define void @k(ptr addrspace(1) %out) {
  store i32 1, ptr addrspace(1) %out
  ret void
}
)",
       false},
      {"load after store in the block", R"(
define void @k(ptr addrspace(1) %out, ptr %in) {
  store i32 1, ptr addrspace(1) %out
  %v = load i32, ptr %in
  ret void
}
)",
       true},
      {"load in a later reachable block", R"(
define void @k(ptr addrspace(1) %out, ptr %in, i1 %c) {
  store i32 1, ptr addrspace(1) %out
  br label %next
next:
  %v = load i32, ptr %in
  ret void
}
)",
       true},
      {"load only in an unreachable-from-store block", R"(
define void @k(ptr addrspace(1) %out, ptr %in, i1 %c) {
entry:
  br i1 %c, label %read, label %write
read:
  %v = load i32, ptr %in
  ret void
write:
  store i32 1, ptr addrspace(1) %out
  ret void
}
)",
       false},
      {"intrinsic after store", R"(
declare float @llvm.sqrt.f32(float)
define void @k(ptr addrspace(1) %out, float %x) {
  store i32 1, ptr addrspace(1) %out
  %r = call float @llvm.sqrt.f32(float %x)
  ret void
}
)",
       true},
      {"writer callee then reader callee", R"(
define void @w(ptr addrspace(1) %p) {
  store i32 1, ptr addrspace(1) %p
  ret void
}
define i32 @r(ptr %p) {
  %v = load i32, ptr %p
  ret i32 %v
}
define void @k(ptr addrspace(1) %out, ptr %in) {
  call void @w(ptr addrspace(1) %out)
  %v = call i32 @r(ptr %in)
  ret void
}
)",
       true},
      {"external callee with a global pointer", R"(
declare void @ext(ptr addrspace(1))
define void @mid(ptr addrspace(1) %p) {
  call void @ext(ptr addrspace(1) %p)
  ret void
}
define void @k(ptr addrspace(1) %out) {
  call void @mid(ptr addrspace(1) %out)
  ret void
}
)",
       true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    RSFixture F;
    ASSERT_TRUE(F.run(C.Body));
    EXPECT_EQ(F.marked(), C.Marked);
  }
}

TEST(RenderscriptGEP, WideIndicesNarrowOn32BitChips) {
  RSFixture F;
  ASSERT_TRUE(F.run(R"(
@g = addrspace(1) global [8 x i32] zeroinitializer
define void @k(ptr addrspace(1) %p, i64 %n) {
  %a = getelementptr inbounds i32, ptr addrspace(1) %p, i64 5
  %b = getelementptr i32, ptr addrspace(1) %p, i64 %n
  store i32 1, ptr addrspace(1) %a
  store i32 2, ptr addrspace(1) %b
  store i32 3, ptr addrspace(1) getelementptr ([8 x i32], ptr addrspace(1) @g, i64 0, i64 3)
  ret void
}
)"));
  std::vector<GetElementPtrInst *> GEPs;
  for (Instruction &I : instructions(*F.F))
    if (auto *G = dyn_cast<GetElementPtrInst>(&I))
      GEPs.push_back(G);
  ASSERT_EQ(GEPs.size(), 2u);
  auto *Five = dyn_cast<ConstantInt>(GEPs[0]->getOperand(1));
  ASSERT_TRUE(Five);
  EXPECT_TRUE(Five->getType()->isIntegerTy(32));
  EXPECT_EQ(Five->getZExtValue(), 5u);
  EXPECT_TRUE(GEPs[0]->isInBounds());
  auto *T = dyn_cast<TruncInst>(GEPs[1]->getOperand(1));
  ASSERT_TRUE(T);
  EXPECT_TRUE(T->getType()->isIntegerTy(32));
  // The constant expression's indices are narrowed too.
  for (Instruction &I : instructions(*F.F)) {
    auto *S = dyn_cast<StoreInst>(&I);
    auto *CE = S ? dyn_cast<ConstantExpr>(S->getPointerOperand()) : nullptr;
    if (!CE)
      continue;
    for (unsigned K = 1; K != CE->getNumOperands(); ++K)
      EXPECT_TRUE(CE->getOperand(K)->getType()->isIntegerTy(32));
  }
}
