//===- VGPUBlockValuesTest.cpp - Block values after block placement -------===//

#include "VGPUBlockValues.h"
#include "VGPUEncoderTestSupport.h"

#include "llvm/IR/Function.h"
#include "llvm/PassRegistry.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// Two functions whose machine blocks stand in another order than their IR
// blocks; main's last machine block has no IR block.
const char *const Mir = R"(--- |
  define void @main() {
  entry:
    br label %b
  b:
    br label %c
  c:
    ret void
  }
  define void @other() {
  first:
    br label %second
  second:
    ret void
  }
...
---
name: main
failedISel: true
body: |
  bb.0.entry:
    successors: %bb.1
    JUMP %bb.1, 0
  bb.1.c:
    successors: %bb.2
    JUMP %bb.2, 0
  bb.2.b:
    successors: %bb.3
    JUMP %bb.3, 0
  bb.3:
    END 0
...
---
name: other
failedISel: true
body: |
  bb.0.second:
    END 0
  bb.1.first:
    END 0
...
)";

BasicBlock *irBlock(Function &F, StringRef Name) {
  for (BasicBlock &BB : F)
    if (BB.getName() == Name)
      return &BB;
  return nullptr;
}

} // namespace

TEST(BlockValues, EachPlacedBlockTakesItsPositionInTheFinalOrder) {
  MirModule Mod;
  ASSERT_TRUE(Mod.load(Mir, "mk3av1-unknown-unknown")) << Mod.Error;
  for (const char *Name : {"main", "other"}) {
    VGPUBlockValues P;
    EXPECT_FALSE(P.runOnMachineFunction(*Mod.function(Name))) << Name;
  }
  struct Case {
    const char *Function, *Block;
    uint32_t Value;
  } Cases[] = {{"main", "entry", 0}, {"main", "c", 1}, {"main", "b", 2},
               {"other", "second", 0}, {"other", "first", 1}};
  for (const Case &C : Cases) {
    BasicBlock *BB = irBlock(*Mod.M->getFunction(C.Function), C.Block);
    ASSERT_TRUE(BB) << C.Block;
    uint32_t V = ~0u;
    EXPECT_TRUE(Mod.TM->getBlockValue(BB, V)) << C.Function << " " << C.Block;
    EXPECT_EQ(V, C.Value) << C.Function << " " << C.Block;
  }
}

TEST(BlockValues, ReachableByNameInBothRegistries) {
  initializeVGPUTarget();
  EXPECT_TRUE(hasVGPUPassFactory("VGPUBlockValues"));
  const PassInfo *PI =
      PassRegistry::getPassRegistry()->getPassInfo(&VGPUBlockValues::ID);
  ASSERT_TRUE(PI);
  EXPECT_EQ(PI->getPassArgument(), "VGPUBlockValues");
}
