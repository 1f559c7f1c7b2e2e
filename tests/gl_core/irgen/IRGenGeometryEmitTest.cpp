// Geometry emission and barriers: EmitVertex with and without the
// vertex-limit guard, EndPrimitive's cut value in the next control word, the
// emit intrinsic outside main, and the barrier table.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace vglc_test {

// Covers emission and barriers with two helpers: closeBody finishes a function whatever state the
// emission left it in, and calls lists the intrinsic calls of a module as text.
class IRGenGeometryEmit : public IRGenFixture {
protected:
  static void closeBody(LLVMIRGen &G) {
    // Emission makes its own branches and may refer to the exit block, so both steps are
    // conditional: a second terminator or a second insertion of the return block would break the
    // function.
    if (LLVMIRGen::isBlockOpen(G.insertBlock))
      BranchInst::Create(G.returnBlock, G.insertBlock);
    if (!G.returnBlock->getParent())
      G.returnBlock->insertInto(G.currentFunction);
  }
  // Writes each call as its name followed by its arguments as signed numbers, for example
  // "llvm.vorx.barrier 3". It works for direct calls with constant integer arguments; anything
  // else fails the cast.
  static std::vector<std::string> calls(const Module &M) {
    std::vector<std::string> Names;
    for (const Function &F : M)
      for (const BasicBlock &BB : F)
        for (const Instruction &I : BB)
          if (auto *C = dyn_cast<CallInst>(&I)) {
            std::string N = C->getCalledFunction()->getName().str();
            for (const Use &A : C->args())
              N += " " + std::to_string(
                             cast<ConstantInt>(A.get())->getSExtValue());
            Names.push_back(N);
          }
    return Names;
  }
};

// EndPrimitive followed by two emissions, without the vertex-limit guard.
TEST_F(IRGenGeometryEmit, EmitWithoutGuard) {
  LLVMIRGen &G = generator(3);
  // Element 5 is the vertex limit, which the guarded test below finds again in its comparison.
  G.gsMetaInfo[5] = 4;
  G.beginFunction("main", G.voidTy, {}, {}, true);
  G.emitEndPrimitive(0);
  G.emitEmitVertex(0);
  G.emitEmitVertex(0);
  closeBody(G);
  // A match of counter and fiber number leads to the exit with the counter at 1000000, which keeps
  // the kill from firing; otherwise the counter goes up by one and the outputs are reset. The
  // control word combines the cut value with a field below 16 at bit 3 and one below 2048 at bit
  // 7: cut 4 with fields 2 and 5 gives 4 + 16 + 640 = 660.
  checkModule(*G.module, "IRGenGeometryEmit", "unguarded",
              "CHECK: store i32 4, ptr @cut_status_0\n"
              "CHECK: [[C:%.*]] = load i32, ptr @emit_counter\n"
              "CHECK-NEXT: [[N:%.*]] = load i32, ptr @gs_fiber_id\n"
              "CHECK-NEXT: [[E:%.*]] = icmp eq i32 [[C]], [[N]]\n"
              "CHECK-NEXT: [[CUT:%.*]] = load i32, ptr @cut_status_0\n"
              "CHECK-NEXT: or i32 0, [[CUT]]\n"
              "CHECK: icmp ult i32 {{.*}}, 2048\n"
              "CHECK: shl i32 {{.*}}, 7\n"
              "CHECK: icmp ult i32 {{.*}}, 16\n"
              "CHECK: shl i32 {{.*}}, 3\n"
              "CHECK: store i32 {{.*}}, ptr @oMisc\n"
              "CHECK: store i32 1000000, ptr @emit_counter\n"
              "CHECK-NEXT: br i1 [[E]], label %gs_exit_bb, label "
              "%[[K:[0-9]+]]\n"
              "CHECK: [[K]]:\n"
              "CHECK-NEXT: [[P:%.*]] = add i32 [[C]], 1\n"
              "CHECK-NEXT: store i32 [[P]], ptr @emit_counter\n"
              "CHECK-NEXT: store i32 0, ptr @oMisc\n"
              "CHECK-NEXT: store i32 0, ptr @cut_status_0\n"
              "CHECK-NEXT: store i32 0, ptr @rt_array_0\n"
              "CHECK-NEXT: store i32 0, ptr @view_port_0\n");
}

TEST_F(IRGenGeometryEmit, EmitWithVertexLimitGuard) {
  LLVMIRGen &G = generator(3);
  G.gsMetaInfo[5] = 4;
  // Set before beginFunction so that the prologue creates "emit_flag".
  G.emitFlagEnabled = true;
  G.beginFunction("main", G.voidTy, {}, {}, true);
  G.emitEmitVertex(0);
  closeBody(G);
  // With limit 4 a counter of 4 or more skips the emission. A matching fiber records 1000000 in
  // "emit_flag", not in the counter, and leaves at once if the compared value is 3, the last
  // vertex; otherwise it carries on behind the emission.
  checkModule(*G.module, "IRGenGeometryEmit", "guarded",
              "CHECK: [[L:%.*]] = load i32, ptr @emit_counter\n"
              "CHECK-NEXT: [[R:%.*]] = icmp uge i32 [[L]], 4\n"
              "CHECK-NEXT: br i1 [[R]], label %[[CONT:[0-9]+]], label "
              "%[[EMIT:[0-9]+]]\n"
              "CHECK: [[EMIT]]:\n"
              "CHECK: [[C:%.*]] = load i32, ptr @emit_counter\n"
              "CHECK: [[P:%.*]] = add i32 [[C]], 1\n"
              "CHECK-NEXT: store i32 [[P]], ptr @emit_counter\n"
              "CHECK-NEXT: br i1 {{.*}}, label %[[T:[0-9]+]], label "
              "%[[K:[0-9]+]]\n"
              "CHECK: [[T]]:\n"
              "CHECK-NEXT: store i32 1000000, ptr @emit_flag\n"
              "CHECK-NEXT: [[LAST:%.*]] = icmp eq i32 {{.*}}, 3\n"
              "CHECK-NEXT: br i1 [[LAST]], label %gs_exit_bb, label %[[CONT]]\n"
              "CHECK: [[K]]:\n"
              "CHECK-NEXT: store i32 0, ptr @oMisc\n"
              "CHECK: br label %[[CONT]]\n");
}

TEST_F(IRGenGeometryEmit, EmitOutsideMainAndBarriers) {
  LLVMIRGen &G = generator(3);
  G.beginFunction("helper", G.voidTy, {}, {}, false);
  // Outside main the emission is not expanded: one intrinsic call and a shader flag stand for it.
  G.emitEmitVertex(0);
  EXPECT_TRUE(G.shaderFlags & ShaderFlagEmitVertex);
  EXPECT_EQ(calls(*G.module), std::vector<std::string>{"llvm.vgpu.emit.vertex"});

  struct Case {
    unsigned Stage, Code;
    std::vector<std::string> Calls;
  } Cases[] = {
      {5, 548, {"llvm.vorx.mem.fence 2"}},
      {5, 549, {"llvm.vorx.mem.fence 2"}},
      {5, 550, {"llvm.vorx.mem.fence 2"}},
      {5, 551, {"llvm.vorx.mem.fence 4"}},
      {5, 553, {"llvm.vorx.mem.fence 3"}},
      {5, 554, {"llvm.vorx.barrier 3", "llvm.vgpu.nop.with.sync 1 3"}},
      {1, 554, {"llvm.vgpu.nop.with.sync 1 2"}},
      {5, 700, {"llvm.vorx.mem.fence 2"}},
  };
  for (const Case &C : Cases) {
    // A new generator per case keeps the call list down to that one barrier.
    LLVMIRGen &B = generator(C.Stage);
    openMain(B);
    B.emitMemoryBarrier(C.Code);
    EXPECT_EQ(calls(*B.module), C.Calls) << C.Code;
    EXPECT_FALSE(verifyModule(*B.module, &errs()));
  }
  LLVMIRGen &S = generator(5);
  openMain(S);
  S.emitMemoryBarrier(552);
  std::vector<std::string> Shared = calls(*S.module);
  ASSERT_EQ(Shared.size(), 1u);
  // Two fence arguments are accepted for code 552, so this case does not fix which of them is
  // used.
  EXPECT_TRUE(Shared[0] == "llvm.vorx.mem.fence 1" ||
              Shared[0] == "llvm.vorx.mem.fence 3");
  checkModule(*S.module, "IRGenGeometryEmit", "barrier", "");
}

} // namespace vglc_test
