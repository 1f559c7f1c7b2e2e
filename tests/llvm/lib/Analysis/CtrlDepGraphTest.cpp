//===- CtrlDepGraphTest.cpp - Control dependence against its definition ---===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/VGPU/CtrlDepGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace llvm;

namespace {

// A function of N blocks with random branches of one to three ways; a few
// blocks return, some are parts of endless loops.
Function *makeRandomCFG(Module &M, std::mt19937 &Rng, unsigned N) {
  LLVMContext &Ctx = M.getContext();
  auto *FT = FunctionType::get(Type::getVoidTy(Ctx), {Type::getInt32Ty(Ctx)},
                               false);
  Function *F = Function::Create(FT, Function::ExternalLinkage, "f", M);
  std::vector<BasicBlock *> Blocks;
  for (unsigned I = 0; I < N; ++I)
    Blocks.push_back(BasicBlock::Create(Ctx, "b" + std::to_string(I), F));
  // Pick starts at 1 so that no branch targets block 0: LLVM's entry block may not have
  // predecessors, and the verifier would reject the function.
  std::uniform_int_distribution<unsigned> Pick(1, N - 1), Ways(0, 5);
  for (unsigned I = 0; I < N; ++I) {
    IRBuilder<> B(Blocks[I]);
    unsigned W = Ways(Rng);
    // Of the six values of W, 0 returns, 1 and 2 jump, 3 and 4 branch two ways, 5 switches. The
    // entry block drawing 0 falls into the jump arm, so it never returns at once and leaves the
    // other blocks cut off.
    if (W == 0 && I) {
      B.CreateRetVoid();
    } else if (W <= 2) {
      B.CreateBr(Blocks[Pick(Rng)]);
    } else if (W <= 4) {
      // Both picks can name the same block. The terminator then still counts two successors
      // although there is nothing to decide.
      B.CreateCondBr(B.CreateICmpEQ(F->getArg(0), B.getInt32(I)),
                     Blocks[Pick(Rng)], Blocks[Pick(Rng)]);
    } else {
      SwitchInst *S = B.CreateSwitch(F->getArg(0), Blocks[Pick(Rng)], 2);
      S->addCase(B.getInt32(1), Blocks[Pick(Rng)]);
      S->addCase(B.getInt32(2), Blocks[Pick(Rng)]);
    }
  }
  return F;
}

TEST(CtrlDepGraph, RandomCFGsMatchTheDefinition) {
  // One seeded generator runs through the rounds, so the graph of a failing round depends on the
  // draws before it; replay from round 0.
  std::mt19937 Rng(1234);
  for (unsigned Round = 0; Round < 300; ++Round) {
    LLVMContext Ctx;
    Module M("m", Ctx);
    // Sizes run from 3 to 14 blocks. Pick needs N of at least 2 to have a valid range.
    Function *F = makeRandomCFG(M, Rng, 3 + Round % 12);
    ASSERT_FALSE(verifyFunction(*F, &errs()));
    PostDominatorTree PDT(*F);
    vgpu::CtrlDepGraph G;
    G.build(*F, PDT);
    for (BasicBlock &X : *F) {
      const vgpu::CtrlDepGraph::BlockList *List = G.getControlledBlocks(&X);
      bool Branches = X.getTerminator()->getNumSuccessors() >= 2 && PDT.getNode(&X);
      for (BasicBlock &Y : *F) {
        // Y depends on X if Y post-dominates a successor of X but does not properly post-dominate
        // X. The proper form matters for Y == X: a block that branches back to itself or out
        // depends on itself.
        bool Expected = false;
        if (Branches && PDT.getNode(&Y))
          for (BasicBlock *S : successors(&X))
            if (PDT.getNode(S) && PDT.dominates(&Y, S) &&
                !PDT.properlyDominates(&Y, &X))
              Expected = true;
        // A null list counts as "controls nothing", so it agrees with Expected being false.
        bool Found = List && std::count(List->begin(), List->end(), &Y);
        EXPECT_EQ(Expected, Found)
            << "round " << Round << ": " << Y.getName().str() << " on "
            << X.getName().str();
        if (Found) {
          EXPECT_NE(G.lookup(&Y), nullptr);
        }
      }
    }
  }
}

TEST(CtrlDepGraph, NoBranchesGiveNoAnswers) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  auto *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                             Function::ExternalLinkage, "f", M);
  BasicBlock *A = BasicBlock::Create(Ctx, "a", F);
  BasicBlock *B = BasicBlock::Create(Ctx, "b", F);
  BranchInst::Create(B, A);
  ReturnInst::Create(Ctx, B);
  PostDominatorTree PDT(*F);
  vgpu::CtrlDepGraph G;
  G.build(*F, PDT);
  // Block a has a single successor and decides nothing; the graph must answer with null here, not
  // with an empty list.
  EXPECT_EQ(G.getControlledBlocks(A), nullptr);
  EXPECT_EQ(G.lookup(B), nullptr);
}

} // namespace
