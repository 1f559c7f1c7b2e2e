// Compute and subgroup built-ins: the one work-group size declaration, the
// local ids of size-1 dimensions, the values run on the host per local id,
// gl_NumSubgroups with constant and specialisation sizes, the globals a
// lone gl_GlobalInvocationID brings, and the serialized counter's CFG.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vglc_test {

// Each test opens main through compute() or generator(), emits built-ins into globals made by
// global(), then inspects the IR, counts calls with calls(), or compiles main with Jit and
// compares the loaded globals with values worked out in plain C++.
class IRGenComputeBuiltin : public IRGenFixture {
protected:
  // A compute generator of local size X, Y, Z (specialisation ids Ids, ~0u
  // none) at subgroup size 32, with main open.
  LLVMIRGen &compute(uint32_t X, uint32_t Y, uint32_t Z,
                     std::array<uint32_t, 3> Ids = {~0u, ~0u, ~0u}) {
    // The subgroup size feeds the expected numbers below: masks use the low five bits of the index
    // and subgroup ids divide by 32. The check at the end confirms that the generator took this
    // mode.
    ctx()->setSubgroupSizeMode(32);
    LLVMIRGen &G = generator(5);
    LLVMIRGen::ComputeLayout L;
    L.words[0] = X;
    L.words[1] = Y;
    L.words[2] = Z;
    // Words 0 to 2 carry the sizes and words 8 to 10 the specialisation ids in the same x, y, z
    // order, so dimension D pairs words D and 8 + D.
    for (unsigned D = 0; D < 3; ++D)
      L.words[8 + D] = Ids[D];
    G.setStageLayout(L);
    openMain(G);
    EXPECT_EQ(G.getSubgroupSize(), 32u);
    return G;
  }
  // Passing the module to the constructor inserts the variable there and gives the module
  // ownership, so nothing is deleted here. The zero initializer makes it a definition rather than
  // a declaration.
  static GlobalVariable *global(LLVMIRGen &G, Type *Ty, const char *Name) {
    return new GlobalVariable(*G.module, Ty, false, GlobalValue::ExternalLinkage,
                              Constant::getNullValue(Ty), Name);
  }
  // The match is on the exact callee name, so an overloaded intrinsic would need its type suffix.
  // getCalledFunction() is null for an indirect call, so F must contain direct calls only.
  static unsigned calls(const Function &F, StringRef Name) {
    unsigned N = 0;
    for (const BasicBlock &B : F)
      for (const Instruction &I : B)
        if (auto *C = dyn_cast<CallInst>(&I))
          N += C->getCalledFunction()->getName() == Name;
    return N;
  }
  JitHarness Jit;
};

TEST_F(IRGenComputeBuiltin, OneSizeDeclarationAndConstantLocalIds) {
  LLVMIRGen &G = compute(8, 1, 1);
  Function *F = G.currentFunction;
  auto *V3 = FixedVectorType::get(G.i32Ty, 3);
  GlobalVariable *Local = global(G, V3, "gl_LocalInvocationID");
  GlobalVariable *Index = global(G, G.i32Ty, "gl_LocalInvocationIndex");
  // Emission goes in front of the entry block's terminator, so successive built-ins land in call
  // order.
  Instruction *At = F->getEntryBlock().getTerminator();
  G.emitComputeBuiltin(167, nullptr, At); // declares the size only
  G.emitComputeBuiltin(47, Local, At);
  G.emitComputeBuiltin(49, Index, At);
  // Three emissions share one declaration. There is also one local id query, because y and z have
  // size 1 and become constant 0, and the index reuses the x value already fetched for the vector.
  EXPECT_EQ(calls(*F, "llvm.opencl.reqd.work.group.size"), 1u);
  EXPECT_EQ(calls(*F, "llvm.opencl.get.local.id"), 1u);
  EXPECT_THROW(G.emitComputeBuiltin(44, global(G, V3, "n"), At),
               vgpu::FatalError); // no named constant 38
  // With y and z fixed at 0 their share of the index is the constant 0, which leaves the add of X
  // and 0. Reusing X there shows that the id is not queried again.
  checkModule(*G.module, "IRGenComputeBuiltin", "local-size-8",
              "CHECK: call void @llvm.opencl.reqd.work.group.size(i32 8, i32 1, "
              "i32 1)\n"
              "CHECK-NEXT: [[X:%.*]] = call i32 @llvm.opencl.get.local.id(i32 0)\n"
              "CHECK-NEXT: [[V:%.*]] = insertelement <3 x i32> undef, i32 [[X]], i64 0\n"
              "CHECK-NEXT: [[W:%.*]] = insertelement <3 x i32> [[V]], i32 0, i64 1\n"
              "CHECK-NEXT: [[U:%.*]] = insertelement <3 x i32> [[W]], i32 0, i64 2\n"
              "CHECK-NEXT: store <3 x i32> [[U]], ptr @gl_LocalInvocationID\n"
              "CHECK: [[I:%.*]] = add i32 [[X]], 0\n"
              "CHECK-NEXT: store i32 [[I]], ptr @gl_LocalInvocationIndex\n");
}

// A 4 x 8 x 2 group has 64 invocations, thus two subgroups of 32, so both the subgroup id and the
// position inside a subgroup vary over the ids tried.
TEST_F(IRGenComputeBuiltin, ValuesPerLocalIdRunOnTheHost) {
  LLVMIRGen &G = compute(4, 8, 2);
  Function *F = G.currentFunction;
  Instruction *At = F->getEntryBlock().getTerminator();
  auto *V3 = FixedVectorType::get(G.i32Ty, 3);
  struct B {
    uint32_t Code;
    Type *Ty;
    const char *Name;
  } Builtins[] = {{48, V3, "gid"},          {49, G.i32Ty, "index"},
                  {50, G.i16Ty, "sginv"},   {52, G.i32Ty, "sgid"},
                  {54, G.v4i32Ty, "eq"},    {55, G.v4i32Ty, "ge"},
                  {56, G.v4i32Ty, "gt"},    {57, G.v4i32Ty, "le"},
                  {58, G.v4i32Ty, "lt"},    {53, G.i32Ty, "count"}};
  std::vector<const Value *> Results;
  for (const B &Bi : Builtins)
    G.emitComputeBuiltin(Bi.Code, global(G, Bi.Ty, Bi.Name), At);
  // The loads follow the order of Builtins, and run() returns vectors flattened into components.
  // That fixes the slots in O: gid takes 0 to 2, index 3, sginv 4, sgid 5, the five masks start at
  // 6, 10, 14, 18 and 22, and count is 26.
  for (const B &Bi : Builtins)
    Results.push_back(
        G.createLoad(Bi.Ty, G.module->getNamedGlobal(Bi.Name)));
  // The host callbacks capture these arrays by reference, so the kernel is compiled once and gives
  // new results whenever the loops change them. C.u(0) is the dimension the IR asks for.
  uint32_t Local[3] = {}, Group[3] = {};
  Jit.bind("llvm.opencl.get.local.id", [&](JitHostCall &C) {
    C.setInt(Local[C.u(0)]);
    return true;
  });
  Jit.bind("llvm.opencl.get.group.id", [&](JitHostCall &C) {
    C.setInt(Group[C.u(0)]);
    return true;
  });
  Jit.bind("llvm.opencl.reqd.work.group.size", [](JitHostCall &) { return true; });
  JitKernel K = Jit.compile(*F, Results);
  ASSERT_TRUE(K.valid());
  for (uint32_t X : {0u, 3u})
    for (uint32_t Y : {0u, 5u, 7u})
      for (uint32_t Z : {0u, 1u}) {
        Local[0] = X, Local[1] = Y, Local[2] = Z;
        Group[0] = 2, Group[1] = 1, Group[2] = 3;
        // The trace number spells out the failing id: x 3, y 5, z 1 prints as 351.
        SCOPED_TRACE(X * 100 + Y * 10 + Z);
        std::vector<uint64_t> O = K.run({});
        // For local id (3, 5, 1) the index is 3 + 20 + 32 = 55, giving subgroup 1 and invocation
        // 55 & 31 = 23. With group (2, 1, 3) the global id is (11, 13, 7).
        uint32_t I = X + Y * 4 + Z * 32;
        EXPECT_EQ(O[0], 2 * 4u + X);
        EXPECT_EQ(O[1], 1 * 8u + Y);
        EXPECT_EQ(O[2], 3 * 2u + Z);
        EXPECT_EQ(O[3], I);
        EXPECT_EQ(O[4], I & 31);
        EXPECT_EQ(O[5], I >> 5);
        uint32_t Inv = I & 31;
        // Only the first component of each mask is compared, since 32 invocations fit in one
        // 32-bit word.
        EXPECT_EQ(O[6], 1u << Inv);                                // eq
        EXPECT_EQ(O[10], ~((1u << Inv) - 1));                      // ge
        // Invocation 31 is the edge case: no bit lies above it, so gt is 0 and le is all ones.
        // Local id (3, 7, 0) reaches it with 3 + 28 = 31.
        EXPECT_EQ(O[14], Inv == 31 ? 0u : ~((2u << Inv) - 1));     // gt
        EXPECT_EQ(O[18], Inv == 31 ? ~0u : (2u << Inv) - 1);       // le
        EXPECT_EQ(O[22], (1u << Inv) - 1);                         // lt
        EXPECT_EQ(O[26], 2u); // 64 invocations in subgroups of 32
      }
}

TEST_F(IRGenComputeBuiltin, NumSubgroupsForConstantAndSpecialisedSizes) {
  for (uint32_t X : {48u, 64u, 65u}) {
    // The count rounds up: 48 and 64 both give 2, while 65 gives 96 / 32 = 3. A plain division
    // would fail for 48 and 65.
    uint32_t Want = (X + 31) / 32;
    for (bool Spec : {false, true}) {
      SCOPED_TRACE(X * 10 + Spec);
      LLVMIRGen &G = Spec ? compute(X, 1, 1, {7, ~0u, ~0u}) : compute(X, 1, 1);
      Function *F = G.currentFunction;
      GlobalVariable *N = global(G, G.i32Ty, "n");
      G.emitComputeBuiltin(53, N, F->getEntryBlock().getTerminator());
      // The store to n must be the last instruction before the terminator, otherwise this cast
      // asserts.
      auto *Store = cast<StoreInst>(F->getEntryBlock().getTerminator()->getPrevNode());
      if (!Spec) {
        // A constant size leaves nothing to compute at run time, so the stored value is itself a
        // constant and no kernel is needed.
        EXPECT_EQ(cast<ConstantInt>(Store->getValueOperand())->getZExtValue(), Want);
        continue;
      }
      EXPECT_TRUE(G.localSizeUsesSpecConstants);
      EXPECT_TRUE(G.module->getNamedMetadata("vtarn_has_spec_const"));
      // The binding uses the intrinsic's name without the type suffix that the call in the IR
      // carries. Argument 0 is the specialisation id and argument 1 the size from the layout, so
      // returning the latter runs the kernel as if nothing had been specialised.
      Jit.bind("llvm.vgpu.get.special.const.int", [](JitHostCall &C) {
        C.setInt(C.u(1)); // the default
        return true;
      });
      Jit.bind("llvm.opencl.reqd.work.group.size", [](JitHostCall &) { return true; });
      Jit.bind("llvm.opencl.get.local.id", [](JitHostCall &C) {
        C.setInt(0);
        return true;
      });
      JitKernel K = Jit.compile(*F, {G.createLoad(G.i32Ty, N)});
      EXPECT_EQ(K.run({})[0], Want);
      if (X == 65)
        checkModule(*G.module, "IRGenComputeBuiltin", "num-subgroups-spec",
                    "CHECK: [[S:%.*]] = call i32 "
                    "@llvm.vgpu.get.special.const.int.i32.i32(i32 7, i32 65)\n"
                    "CHECK: call void @llvm.opencl.reqd.work.group.size(i32 [[S]], "
                    "i32 1, i32 1)\n"
                    "CHECK: select i1\n");
    }
  }
}

TEST_F(IRGenComputeBuiltin, GlobalInvocationIdBringsItsParts) {
  LLVMIRGen &G = compute(2, 2, 1);
  Function *F = G.currentFunction;
  GlobalVariable *Gid =
      global(G, FixedVectorType::get(G.i32Ty, 3), "gl_GlobalInvocationID");
  G.emitComputeBuiltin(48, Gid, F->getEntryBlock().getTerminator());
  EXPECT_TRUE(G.module->getNamedGlobal("gl_WorkGroupID"));
  EXPECT_TRUE(G.module->getNamedGlobal("gl_LocalInvocationID"));
  // The group id is queried for all three dimensions, z included: a local size of 1 fixes the
  // local id at 0 but says nothing about which group is running.
  EXPECT_EQ(calls(*F, "llvm.opencl.get.group.id"), 3u);
  EXPECT_EQ(calls(*F, "llvm.opencl.get.local.id"), 2u); // z has size 1
  // The two parts are stored to their own globals before the combined id is stored.
  checkModule(*G.module, "IRGenComputeBuiltin", "global-id",
              "CHECK: store <3 x i32> {{.*}}, ptr @gl_WorkGroupID\n"
              "CHECK: store <3 x i32> {{.*}}, ptr @gl_LocalInvocationID\n"
              "CHECK: store <3 x i32> {{.*}}, ptr @gl_GlobalInvocationID\n");
}

// Invocations loop from elect to check. The elected one takes the current counter value, writes
// back that value plus one and sets its done flag, then leaves through exit while the others elect
// again. Starting from 0, three invocations would thus receive 0, 1 and 2 in election order.
TEST_F(IRGenComputeBuiltin, SerializedCounterElectsOneInvocationAtATime) {
  LLVMIRGen &G = generator(4);
  Function *F = openMain(G);
  Instruction *At = F->getEntryBlock().getTerminator();
  Value *R = G.emitSerializedSubgroupCounter(G.zeroI32, Instruction::Add,
                                             G.oneI32, At);
  // Five of these blocks are named in the pattern below: entry, elect, take, check and exit. The
  // sixth is split off to hold the code after the counter.
  EXPECT_EQ(F->size(), 6u);
  // The original terminator has moved with the split, and the generator's insert block must follow
  // it, or later code would land ahead of the loop.
  EXPECT_EQ(G.insertBlock, At->getParent()); // the tail
  GlobalVariable *U = G.module->getNamedGlobal("ugpr");
  ASSERT_TRUE(U);
  EXPECT_EQ(U->getAddressSpace(), 5u);
  EXPECT_TRUE(U->hasInternalLinkage());
  // The result is the load in exit, which yields the value read before the add, not the
  // incremented one.
  EXPECT_EQ(cast<Instruction>(R)->getParent()->getName(), "exit");
  checkModule(*G.module, "IRGenComputeBuiltin", "serialized-counter",
              "CHECK: @ugpr = internal addrspace(5) global i32 0\n"
              "CHECK: entry:\n"
              "CHECK: store i32 0, ptr [[RES:%.*]]\n"
              "CHECK-NEXT: store i1 false, ptr [[DONE:%.*]]\n"
              "CHECK-NEXT: call void @llvm.vgpu.sub.group.barrier(i32 1, i32 5)\n"
              "CHECK-NEXT: br label %elect\n"
              "CHECK: elect:\n"
              "CHECK-NEXT: [[C:%.*]] = call i1 @llvm.vgpu.getone()\n"
              "CHECK-NEXT: br i1 [[C]], label %take, label %check\n"
              "CHECK: take:\n"
              "CHECK-NEXT: [[V:%.*]] = load i32, ptr addrspace(5) @ugpr\n"
              "CHECK-NEXT: store i32 [[V]], ptr [[RES]]\n"
              "CHECK-NEXT: [[N:%.*]] = add i32 [[V]], 1\n"
              "CHECK-NEXT: store i32 [[N]], ptr addrspace(5) @ugpr\n"
              "CHECK-NEXT: store i1 true, ptr [[DONE]]\n"
              "CHECK-NEXT: br label %check\n"
              "CHECK: check:\n"
              "CHECK-NEXT: call void @llvm.vgpu.sub.group.barrier(i32 1, i32 5)\n"
              "CHECK-NEXT: %bsel_val = load i1, ptr [[DONE]]\n"
              "CHECK-NEXT: br i1 %bsel_val, label %exit, label %elect\n"
              "CHECK: exit:\n"
              "CHECK-NEXT: call void @llvm.vgpu.sub.group.barrier(i32 1, i32 5)\n"
              "CHECK-NEXT: load i32, ptr [[RES]]\n");
}

} // namespace vglc_test
