//===- VGPURenderscriptPass.cpp - RenderScript kernels --------------------===//
//
// "VGPU Renderscript Pass": finds the kernels that may read memory after
// writing global memory (address space 1), and on a 32-bit chip whose layout
// gives global pointers 8 bytes narrows 64-bit getelementptr indices.
//
//===----------------------------------------------------------------------===//

#include "VGPUCallGraphSCCPass.h"

#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/TargetParser/Triple.h"

using namespace llvm;

// LLVM identifies the pass by the address of this variable, so its value does not matter.
char VGPURenderscriptPass::ID = 0;

VGPURenderscriptPass::VGPURenderscriptPass(VGPUTargetMachine *TM)
    : ModulePass(ID), TM(TM) {}

void VGPURenderscriptPass::getAnalysisUsage(AnalysisUsage &AU) const {
  // Narrowing only replaces instructions inside their blocks and adds truncations there, so the
  // block graph stays as it was.
  AU.setPreservesCFG();
  AU.addRequired<DominatorTreeWrapperPass>();
}

static bool isGlobalPointer(const Value *V) {
  // The scalar type is tested so that a vector of global pointers counts too.
  Type *T = V->getType()->getScalarType();
  return T->isPointerTy() && T->getPointerAddressSpace() == 1;
}

// The class of a call of a declaration (or through a pointer): only calls
// that pass a global pointer and may touch memory count.
static unsigned classifyCall(const CallBase &CB) {
  // The result uses the flag bits of analyzeFunction: 1 for a possible read after a global write,
  // 2 for a read, 4 for a global write. A call that passes no global pointer or touches no memory
  // gives 0.
  if (CB.arg_empty() || CB.doesNotAccessMemory() ||
      none_of(CB.args(), [](const Use &U) { return isGlobalPointer(U.get()); }))
    return 0;
  const Function *Callee = CB.getCalledFunction();
  // Nothing is known about a callee reached through a pointer, so the worst case is assumed. An
  // external function that is not an intrinsic is treated the same way below.
  if (!Callee)
    return 1;
  if (!Callee->isDeclaration())
    VGPU_UNREACHABLE("VGPURenderscriptPass: a classified call of a defined "
                     "function");
  if (!Callee->isIntrinsic())
    return 1;
  // An intrinsic that only reads gives 2. Any other one is taken to read and write, 2 + 4 = 6.
  return CB.onlyReadsMemory() ? 2 : 6;
}

// Computes the flags of F once and keeps them in Effects, analyzing defined callees first. Visited
// stops the recursion when functions call each other in a cycle.
void VGPURenderscriptPass::analyzeFunction(const Function *F,
                                           std::set<const Function *> &Visited) {
  if (Visited.count(F) || Effects.count(F))
    return;
  Visited.insert(F);
  SmallPtrSet<const BasicBlock *, 8> Readers;
  SmallVector<const Instruction *, 8> Writers;
  unsigned Flags = 0;
  for (const BasicBlock &BB : *F) {
    for (const Instruction &I : BB) {
      if (isa<LoadInst>(I)) {
        Readers.insert(&BB);
      } else if (auto *S = dyn_cast<StoreInst>(&I)) {
        if (isGlobalPointer(S->getPointerOperand()))
          Writers.push_back(S);
      } else if (auto *CB = dyn_cast<CallBase>(&I)) {
        const Function *Callee = CB->getCalledFunction();
        unsigned C;
        if (!Callee || Callee->isDeclaration()) {
          C = classifyCall(*CB);
          // Kept so that the ReadsAfter scan below can ask for the effects of a declared callee as
          // well.
          if (Callee && C)
            Effects[Callee] = C;
        } else {
          analyzeFunction(Callee, Visited);
          C = getEffects(Callee);
        }
        // Plain assignment loses nothing across several calls: bit 1 ends the analysis at once,
        // and bits 2 and 4 are set again from Readers and Writers after the loop.
        Flags = C;
        // A callee that may read after writing settles the answer for its caller, so the rest of
        // the body need not be scanned.
        if (C & 1) {
          Effects[F] = C;
          return;
        }
        if (C & 2)
          Readers.insert(&BB);
        if (C & 4)
          Writers.push_back(CB);
      }
    }
  }
  if (!Readers.empty())
    Flags |= 2;
  if (!Writers.empty()) {
    Flags |= 4;
    // Tells whether a read can follow the write W, first in the rest of its block and then in the
    // blocks reachable from it.
    auto ReadsAfter = [&](const Instruction *W) {
      const BasicBlock *BB = W->getParent();
      // The scan begins at W itself, so a writing call whose callee is an intrinsic or also reads
      // counts at once.
      for (auto It = W->getIterator(); It != BB->end(); ++It) {
        if (isa<ReturnInst>(*It))
          return false;
        if (isa<LoadInst>(*It))
          return true;
        if (auto *CB = dyn_cast<CallBase>(&*It))
          if (const Function *Callee = CB->getCalledFunction())
            if (Callee->isIntrinsic() || (getEffects(Callee) & 2))
              return true;
      }
      SmallPtrSet<const BasicBlock *, 16> Seen;
      // The search starts from the successors. The block of W is therefore checked as a whole only
      // if a loop leads back to it, which also covers reads placed before W.
      SmallVector<const BasicBlock *, 16> Work(succ_begin(BB), succ_end(BB));
      while (!Work.empty()) {
        const BasicBlock *B = Work.pop_back_val();
        // Each block is expanded once, so the search ends in loops.
        if (!Seen.insert(B).second)
          continue;
        if (Readers.count(B))
          return true;
        Work.append(succ_begin(B), succ_end(B));
      }
      return false;
    };
    if (any_of(Writers, ReadsAfter))
      Flags |= 1;
  }
  Effects[F] = Flags;
}

void VGPURenderscriptPass::findReadAfterWriteKernels(Module &M) {
  for (const Function &F : M) {
    if (F.isDeclaration())
      continue;
    // A fresh set for each starting function is enough, since finished results are shared through
    // Effects.
    std::set<const Function *> Visited;
    analyzeFunction(&F, Visited);
    // All defined functions are analyzed, but only kernels are reported, and only when there is a
    // target machine.
    if ((getEffects(&F) & 1) && vgpu::isKernel(F) && TM)
      TM->addReadAfterWriteKernel(F.getName());
  }
}

namespace {
// Narrows the 64-bit indices of getelementptrs, in instructions and in
// constant expressions.
struct IndexNarrower {
  LLVMContext &Ctx;
  Type *I32;
  bool Changed = false;

  explicit IndexNarrower(LLVMContext &C) : Ctx(C), I32(Type::getInt32Ty(C)) {}

  static bool isWide(const Value *V) { return V->getType()->isIntegerTy(64); }

  // Only 64-bit integer literals are changed; other constants come back as they are. Truncation
  // keeps the low 32 bits, so an index of -1 stays -1.
  Constant *narrowIndex(Constant *C) {
    auto *CI = dyn_cast<ConstantInt>(C);
    if (!CI || !isWide(C))
      return C;
    return ConstantInt::get(I32, CI->getValue().trunc(32));
  }

  // Narrows a constant expression in place; returns its replacement.
  Constant *narrowConstant(ConstantExpr *CE) {
    if (auto *GEP = dyn_cast<GEPOperator>(CE)) {
      Constant *Base = cast<Constant>(GEP->getPointerOperand());
      // The base is narrowed first, so nested address expressions are rebuilt from the inside out.
      if (auto *BaseCE = dyn_cast<ConstantExpr>(Base))
        Base = narrowConstant(BaseCE);
      SmallVector<Constant *, 4> Idx;
      bool Any = Base != GEP->getPointerOperand();
      for (Use &U : GEP->indices()) {
        Constant *N = narrowIndex(cast<Constant>(U.get()));
        Any |= N != U.get();
        Idx.push_back(N);
      }
      // Without a change the expression is returned as it is, which avoids replacing it with
      // itself.
      if (!Any)
        return CE;
      Constant *New = ConstantExpr::getGetElementPtr(
          GEP->getSourceElementType(), Base, Idx, GEP->isInBounds());
      // Constants are shared within the context, so this updates every user of the expression and
      // not just the instruction being visited. The old expression may be destroyed only after its
      // uses have moved.
      CE->replaceAllUsesWith(New);
      CE->destroyConstant();
      Changed = true;
      return New;
    }
    // The operands are collected first because narrowing one rewrites the uses that the loop would
    // be walking.
    SmallVector<ConstantExpr *, 4> Ops;
    for (Value *Op : CE->operands())
      if (auto *OpCE = dyn_cast<ConstantExpr>(Op))
        Ops.push_back(OpCE);
    for (ConstantExpr *OpCE : Ops)
      narrowConstant(OpCE);
    return CE;
  }

  void narrowInstruction(Instruction &I) {
    auto *GEP = dyn_cast<GetElementPtrInst>(&I);
    if (!GEP) {
      // Other instructions only have the constant expressions among their operands narrowed. These
      // too are collected before any is replaced.
      SmallVector<ConstantExpr *, 4> Ops;
      for (Value *Op : I.operands())
        if (auto *CE = dyn_cast<ConstantExpr>(Op))
          Ops.push_back(CE);
      for (ConstantExpr *CE : Ops)
        narrowConstant(CE);
      return;
    }
    Value *Base = GEP->getPointerOperand();
    if (auto *CE = dyn_cast<ConstantExpr>(Base))
      Base = narrowConstant(CE);
    // The constant's replacement may already have rewritten the operand.
    Base = GEP->getPointerOperand();
    SmallVector<Value *, 4> Idx;
    bool Any = false;
    for (Use &U : GEP->indices()) {
      Value *V = U.get();
      if (isWide(V)) {
        if (auto *C = dyn_cast<Constant>(V))
          V = narrowIndex(C);
        else
          V = new TruncInst(V, I32, "", GEP->getIterator());
        Any = true;
      }
      Idx.push_back(V);
    }
    if (!Any)
      return;
    auto *New = GetElementPtrInst::Create(GEP->getSourceElementType(), Base,
                                          Idx, "", GEP->getIterator());
    // The new instruction takes over the inbounds flag and the name before the old one is erased.
    New->setIsInBounds(GEP->isInBounds());
    New->takeName(GEP);
    GEP->replaceAllUsesWith(New);
    GEP->eraseFromParent();
    Changed = true;
  }
};
} // namespace

bool VGPURenderscriptPass::narrowModuleGEPIndices(Module &M) {
  const DataLayout &DL = M.getDataLayout();
  // Without a target machine the module's triple decides whether the chip is 64-bit.
  bool Is64 = TM ? TM->getSubtargetImpl()->is64Bit()
                 : Triple(M.getTargetTriple()).isArch64Bit();
  // DataLayout falls back to address space 0 without an entry for 1.
  if (DL.getPointerSize(1) != 8 || Is64)
    return false;
  IndexNarrower N(M.getContext());
  // Only function bodies are walked, so an expression used by global initializers alone is not
  // reached.
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    for (BasicBlock &BB : F)
      for (auto It = BB.begin(); It != BB.end();) {
        Instruction &I = *It++;
        N.narrowInstruction(I);
      }
  }
  return N.Changed;
}

bool VGPURenderscriptPass::runOnModule(Module &M) {
  if (!VGPU::isLang7Kind14(M))
    return false;
  Mod = &M;
  // Effects is keyed by function pointers, so results from an earlier module must not carry over.
  Effects.clear();
  findReadAfterWriteKernels(M);
  narrowModuleGEPIndices(M);
  return TM && TM->getNumPromotedValues() != 0;
}

ModulePass *llvm::createVGPURenderscriptPass(VGPUTargetMachine *TM) {
  return new VGPURenderscriptPass(TM);
}
