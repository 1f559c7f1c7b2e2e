// Blocks, branches and discard: block placement in front of the innermost
// construct, terminators, the bool through a branch, and discard over chip
// families and positions (top level, nested constructs, a called function,
// after an early return) with the guard of a later memory write.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"

#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Drives block construction and discard by hand, without a parsed shader. A test opens a function,
// pushes a merge block for each construct it enters, emits into the current insertion block, then
// emits and pops the merge blocks in reverse order before closing the function. A discard becomes
// either a kill call or a store to a flag variable, depending on the chip, the nesting, the
// function and what was emitted before it. The generator's discardByFlag and deferredKills outlive
// a single discard and influence or record what follows, so the order of calls is part of what is
// tested.
class IRGenDiscard : public IRGenFixture {
protected:
  // An open "main" (or another function) whose entry block is the insertion
  // point.
  static Function *open(LLVMIRGen &G, const char *Name = "main") {
    // The generator tracks its position in several fields, and all have to name the new block,
    // including the module updater's own copy. Resetting earlyReturn lets one generator open a
    // second function without inheriting state from the first.
    auto *F = Function::Create(FunctionType::get(G.voidTy, false),
                               Function::ExternalLinkage, Name, G.module);
    auto *BB = BasicBlock::Create(*G.llvmContext, "entry", F);
    G.currentFunction = F;
    G.insertBlock = BB;
    G.moduleUpdater.insertBlock = BB;
    G.inMain = StringRef(Name) == "main";
    G.earlyReturn = false;
    return F;
  }
  // Adds a return just when the current block has no terminator yet, because a block with two
  // terminators is invalid IR.
  static void close(LLVMIRGen &G) {
    if (LLVMIRGen::isBlockOpen(G.insertBlock))
      G.createReturn(nullptr);
  }
  // Counts direct calls by exact name. getCalledFunction() is null for an indirect call, so it is
  // tested before its name is read.
  static unsigned count(const Function &F, const char *Callee) {
    unsigned N = 0;
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB)
        if (auto *C = dyn_cast<CallInst>(&I))
          N += C->getCalledFunction() &&
               C->getCalledFunction()->getName() == Callee;
    return N;
  }
  // Recognises a flag store by the name of the variable written to; the stored value is not looked
  // at here.
  static unsigned flagStores(const Function &F) {
    unsigned N = 0;
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB)
        if (auto *S = dyn_cast<StoreInst>(&I))
          N += S->getPointerOperand()->getName() == contract::Discard;
    return N;
  }
};

// Family 0 uses the flag with either chip ID tried. On family 3 the chip decides: 0x04010000 and
// 0x05050100 take the flag route, 0x03010000 and 0x06000100 do not. Family 1 does not use it.
TEST_F(IRGenDiscard, FlagRouteFollowsFamilyAndGeneration) {
  struct Case {
    unsigned Family;
    uint64_t Chip;
    bool Flag;
  } Cases[] = {
      {0, vgpu::InvalidChipID, true}, {0, 0x07000100, true},
      {3, 0x03010000, false},         {3, 0x04010000, true}, // Mk2
      {3, 0x05050100, true},                                 // Mk3
      {3, 0x06000100, false},         {1, vgpu::InvalidChipID, false},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(LLVMIRGen::discardMayUseFlag(C.Family, C.Chip), C.Flag)
        << C.Family << " " << std::hex << C.Chip;
}

// Positions of a discard on a flag-route chip (the fixture's Mk3 chip) and on
// one that always kills at once (an Mk4 triple).
TEST_F(IRGenDiscard, PositionsDecideKillOrFlag) {
  // Names where the discard sits. The loop below turns each value into a function name, a pair of
  // open constructs or the earlyReturn field.
  enum Where { TopLevel, NestedIf, CalledFunction, AfterEarlyReturn };
  struct Case {
    const char *Triple;
    Where At;
    unsigned Kills, Stores;
    // True for the nested discard in main alone. A discard in a helper or after an early return
    // also stores the flag but registers no merge block.
    bool Deferred;
  } Cases[] = {
      {nullptr, TopLevel, 1, 0, false},
      {nullptr, NestedIf, 0, 1, true},
      {nullptr, CalledFunction, 0, 1, false},
      {nullptr, AfterEarlyReturn, 0, 1, false},
      {"mk4av1-mobile-win32", TopLevel, 1, 0, false},
      {"mk4av1-mobile-win32", NestedIf, 1, 0, false},
      {"mk4av1-mobile-win32", CalledFunction, 1, 0, false},
      {"mk4av1-mobile-win32", AfterEarlyReturn, 1, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Triple ? C.Triple : "fixture") + " " +
                 std::to_string(C.At));
    LLVMIRGen &G = generator(4);
    if (C.Triple)
      vgpu::setTargetTriple(llvmContext(), C.Triple);
    // The triple has to be in place by now, because this answer decides whether the flag variable
    // is created, and a discard on the flag route stores to that variable.
    if (G.discardMayUseFlag())
      G.createDiscardFlag();
    Function *F = open(G, C.At == CalledFunction ? "helper" : "main");
    BasicBlock *Outer = nullptr, *Inner = nullptr;
    if (C.At == NestedIf) {
      // Two constructs are opened so that the outer and inner merge blocks can be told apart
      // later. With a single one, the check on deferredKills could not show which of the two was
      // chosen.
      Outer = G.createBasicBlock("outer.merge");
      G.pushBlockScope(Outer);
      Inner = G.createBasicBlock("inner.merge");
      G.pushBlockScope(Inner);
      BasicBlock *Then = G.createBasicBlock("then");
      G.createCondBranch(Then, Inner, G.oneI32);
      G.emitBlock(Then);
    }
    // Only the field is set; no return is emitted. That is enough to turn a top-level discard from
    // a kill into a flag store.
    if (C.At == AfterEarlyReturn)
      G.earlyReturn = true;
    G.emitDiscard();
    if (C.At == NestedIf) {
      // Merge blocks are emitted and popped from the inside out. emitBlock also closes the block
      // that is still open with a branch to the new one, so "then" needs no explicit branch.
      G.emitBlock(Inner);
      G.popBlockScope();
      G.emitBlock(Outer);
      G.popBlockScope();
      EXPECT_TRUE(G.blockScopes.empty());
    }
    close(G);
    EXPECT_EQ(count(*F, "llvm.vgpu.kill"), C.Kills);
    EXPECT_EQ(flagStores(*F), C.Stores);
    // No kill call is emitted for a deferred discard at this stage, so its row expects 0 kills,
    // one store and one entry here.
    EXPECT_EQ(G.deferredKills.size(), C.Deferred ? 1u : 0u);
    if (C.Deferred) {
      // The outermost construct's merge block, not the inner one.
      EXPECT_TRUE(G.deferredKills.count(Outer));
    }
    // verifyModule returns true when the module is broken, so false is the good outcome.
    EXPECT_FALSE(verifyModule(*G.module, &errs()));
  }
}

// The same top-level discard in main gives one kill and no store when it comes first, as the table
// above shows. Here the helper's discard raises discardByFlag, which stays set when the next
// function is opened, so main gets a store and no kill.
TEST_F(IRGenDiscard, ADiscardOutsideMainSwitchesLaterOnesToTheFlag) {
  LLVMIRGen &G = generator(4);
  G.createDiscardFlag();
  open(G, "helper");
  G.emitDiscard();
  close(G);
  EXPECT_EQ(G.discardByFlag, 1);
  Function *Main = open(G);
  G.emitDiscard(); // top level of main: a kill without the earlier one
  close(G);
  EXPECT_EQ(count(*Main, "llvm.vgpu.kill"), 0u);
  EXPECT_EQ(flagStores(*Main), 1u);
}

// A buffer store after a deferred discard runs only on the "no.kill" path;
// the code after it continues in "kill.footer".
TEST_F(IRGenDiscard, WriteAfterDeferredDiscardIsGuarded) {
  LLVMIRGen &G = generator(4);
  G.createDiscardFlag();
  // The module takes ownership of the variable, so it is not deleted here. Address space 1 keeps
  // it apart from the flag, which lives in the default one.
  auto *Buffer = new GlobalVariable(*G.module, G.i32Ty, false,
                                    GlobalValue::ExternalLinkage, nullptr,
                                    "ssbo", nullptr,
                                    GlobalValue::NotThreadLocal, 1);
  open(G);
  BasicBlock *Merge = G.createBasicBlock("if.merge");
  G.pushBlockScope(Merge);
  BasicBlock *Then = G.createBasicBlock("if.then");
  G.createCondBranch(Then, Merge, G.oneI32);
  G.emitBlock(Then);
  G.emitDiscard();
  G.emitBlock(Merge);
  G.popBlockScope();
  // The discard sits in "if.then", but the insertion point has moved on to the merge block. The
  // guard is still needed, because the flag may have been set on the way there.
  ASSERT_TRUE(G.needsDiscardGuard());
  // Loads the flag, branches to the footer if it is set, and leaves the insertion point in
  // "no.kill". The store that follows therefore lands on the guarded path, and the caller has to
  // emit the returned block to continue after it.
  BasicBlock *Footer = G.emitDiscardFooter();
  G.createStore(ConstantInt::get(G.i32Ty, 7), Buffer);
  G.emitBlock(Footer);
  close(G);
  checkModule(*G.module, "IRGenDiscard", "guarded-store",
              "CHECK: @__vorx_Discard = private global i1 false, align 4\n"
              "CHECK: define void @main()\n"
              "CHECK: if.then:\n"
              "CHECK-NEXT: store i1 true, ptr @__vorx_Discard\n"
              "CHECK: if.merge:\n"
              "CHECK-NEXT: [[F:%.*]] = load i1, ptr @__vorx_Discard\n"
              "CHECK-NEXT: br i1 [[F]], label %kill.footer, label %no.kill\n"
              "CHECK: no.kill:\n"
              "CHECK-NEXT: store i32 7, ptr addrspace(1) @ssbo\n"
              "CHECK-NEXT: br label %kill.footer\n"
              "CHECK: kill.footer:\n"
              "CHECK-NEXT: ret void\n");
  // Emitting a guard does not use up the deferred discard; the merge block stays registered.
  EXPECT_TRUE(G.deferredKills.count(Merge));
}

// Walks one generator through placement, branching, a phi, loop targets and a switch in sequence,
// so each step relies on the insertion point left by the one before.
TEST_F(IRGenDiscard, BlocksBranchesAndBoolThroughBranch) {
  LLVMIRGen &G = generator(4);
  Function *F = open(G);
  BasicBlock *Merge = G.createBasicBlock("merge");
  G.pushBlockScope(Merge);
  BasicBlock *Inner = G.createBasicBlock("inner");
  // Blocks of the construct come before its merge block.
  EXPECT_EQ(Inner->getNextNode(), Merge);
  // This closes the entry block. The second branch is dropped, so the block keeps one instruction
  // and its first target.
  G.createBranch(Inner);
  G.createBranch(Merge); // already terminated: nothing added
  EXPECT_EQ(G.insertBlock->size(), 1u);
  G.emitBlock(Inner);
  // 5 is compared with 0 and the branch carries the outcome: the edge through the extra block
  // brings true, and the direct edge from "inner" brings false.
  Value *B = G.materializeBoolThroughBranch(ConstantInt::get(G.i32Ty, 5), 9);
  auto *Phi = cast<PHINode>(B);
  EXPECT_TRUE(Phi->getType()->isIntegerTy(1));
  EXPECT_EQ(Phi->getIncomingValueForBlock(Inner),
            ConstantInt::getFalse(*G.llvmContext));
  // The order of a phi's incoming edges is not relied on; the block that is not "inner" must be
  // the one carrying true.
  BasicBlock *A = Phi->getIncomingBlock(0) == Inner ? Phi->getIncomingBlock(1)
                                                    : Phi->getIncomingBlock(0);
  EXPECT_EQ(Phi->getIncomingValueForBlock(A),
            ConstantInt::getTrue(*G.llvmContext));
  // Later code has to continue in the block that holds the phi, where the bool is available.
  EXPECT_EQ(G.insertBlock, Phi->getParent());
  G.popBlockScope();
  // With the outermost scope popped, no construct is left for new blocks to be placed in front of.
  EXPECT_EQ(G.insertBeforeBlock, nullptr);
  BasicBlock *Loop = G.createBasicBlock("loop");
  BasicBlock *Exit = G.createBasicBlock("exit");
  G.emitBlock(Loop);
  // The break target comes first and the continue target second. emitBreakContinue(true) below
  // takes the first, so "case1" must branch to "exit".
  G.pushLoopTargets(Exit, Loop);
  SwitchInst *S = G.createSwitch(ConstantInt::get(G.i32Ty, 1), Exit, 1);
  BasicBlock *Case1 = G.createBasicBlock("case1");
  S->addCase(G.oneI32, Case1);
  G.emitBlock(Case1);
  G.emitBreakContinue(true);
  G.popLoopTargets();
  // The switch and the break have already closed their blocks, so emitting the merge block adds no
  // branch into it. It then gets its own branch to "exit".
  G.emitBlock(Merge);
  G.createBranch(Exit);
  G.emitBlock(Exit);
  // The current block is still open, so it is returned as it is and the name goes unused. After
  // the return below, the same call has to start a new block.
  EXPECT_EQ(G.ensureOpenBlock("unused"), Exit);
  close(G);
  BasicBlock *After = G.ensureOpenBlock("after.return");
  EXPECT_NE(After, Exit);
  // "after.return" is a real block in the function and needs a terminator of its own.
  G.createReturn(nullptr);
  (void)F;
  checkModule(*G.module, "IRGenDiscard", "blocks",
              "CHECK: entry:\nCHECK-NEXT: br label %inner\n"
              "CHECK: inner:\n"
              "CHECK-NEXT: [[C:%.*]] = icmp ne i32 5, 0\n"
              "CHECK-NEXT: br i1 [[C]], label %[[A:[0-9]+]], label %[[B:[0-9]+]]\n"
              "CHECK: [[A]]:\nCHECK-NEXT: br label %[[B]]\n"
              "CHECK: [[B]]:\n"
              "CHECK-NEXT: phi i1 [ true, %[[A]] ], [ false, %inner ]\n"
              "CHECK: case1:\nCHECK-NEXT: br label %exit\n");
}

} // namespace vglc_test
