//===- VGPUADCE.cpp - Dead-code elimination with the GPU's liveness -------===//
#include "llvm/VGPU/VGPUADCE.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"

#define DEBUG_TYPE "adce"

using namespace llvm;

STATISTIC(NumRemoved, "Number of instructions removed");

// Accepted for the driver's option strings; it changes nothing.
static cl::opt<bool>
    DisableLocalizeGlobals("disable-localize-globals", cl::Hidden,
                           cl::init(false),
                           cl::desc("Disable localize global optimization"));

namespace vgpu {
namespace {

StringRef calleeName(const Instruction &I) {
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F ? F->getName() : StringRef();
}

bool isNamed(StringRef Name, StringRef Base) {
  return Name == Base || (Name.size() > Base.size() && Name.starts_with(Base) &&
                          Name[Base.size()] == '.');
}

GlobalVariable *operandGlobal(const MDNode *N) {
  if (!N || N->getNumOperands() == 0)
    return nullptr;
  auto *C = dyn_cast_or_null<ConstantAsMetadata>(N->getOperand(0).get());
  return C ? dyn_cast<GlobalVariable>(C->getValue()) : nullptr;
}

StringRef arrayName(StringRef Name) { return Name.substr(0, Name.find('[')); }

} // namespace

bool isRemovableGPUIntrinsic(const Instruction &I) {
  static const char *const Removable[] = {
      "llvm.vgpu.dsx",          "llvm.vgpu.dsxpp",
      "llvm.vgpu.dsy",          "llvm.vgpu.dsypp",
      "llvm.vgpu.fldc",         "llvm.vgpu.ildc",
      "llvm.vgpu.sized.fldc",   "llvm.vgpu.sized.ildc",
      "llvm.vgpu.fsampler",     "llvm.vgpu.isampler",
      "llvm.vgpu.getlod",       "llvm.vgpu.interpolate",
      "llvm.vgpu.setup.bary.derivatives",
      "llvm.vgpu.global.fget.reg", "llvm.vgpu.global.iget.reg"};
  StringRef N = calleeName(I);
  // Every name of the list starts so.
  if (!N.starts_with("llvm.vgpu."))
    return false;
  for (const char *R : Removable)
    if (isNamed(N, R))
      return true;
  return false;
}

bool isGlobalRegisterRead(const Instruction &I) {
  // Asked of every instruction: most are no call, and few calls read a
  // global register.
  if (!isa<CallInst>(I))
    return false;
  StringRef N = calleeName(I);
  if (!N.starts_with("llvm.vgpu.global."))
    return false;
  return isNamed(N, "llvm.vgpu.global.iget.reg") ||
         isNamed(N, "llvm.vgpu.global.fget.reg");
}

GlobalVariable *getRegisterReadGlobal(const CallInst &Read) {
  Value *A = Read.arg_size() ? Read.getArgOperand(0) : nullptr;
  Value *G = nullptr;
  if (A && isa<GlobalVariable>(A))
    G = A;
  else if (auto *GEP = dyn_cast_or_null<GetElementPtrInst>(A))
    G = GEP->getPointerOperand();
  else if (isa_and_nonnull<BitCastInst, AddrSpaceCastInst>(A))
    G = cast<Instruction>(A)->getOperand(0);
  else if (auto *CE = dyn_cast_or_null<ConstantExpr>(A)) {
    // A register global that the link found in a named address space is
    // read through an address-space cast.
    if (CE->getOpcode() == Instruction::GetElementPtr ||
        CE->getOpcode() == Instruction::BitCast ||
        CE->getOpcode() == Instruction::AddrSpaceCast)
      G = CE->getOperand(0);
  }
  auto *GV = dyn_cast_or_null<GlobalVariable>(G);
  VGPU_ASSERT(GV, "register read of an address that is not a global");
  return GV;
}

bool runGPUAggressiveDCE(Function &F, bool EraseGlobals) {
  Module &M = *F.getParent();
  SmallPtrSet<GlobalVariable *, 4> LiveGlobals;
  StringMap<SmallVector<GlobalVariable *, 4>> Arrays;

  // Live globals and the elements of each input array.
  auto Named = [&](StringRef Name) -> NamedMDNode * {
    return EraseGlobals ? M.getOrInsertNamedMetadata(Name)
                        : M.getNamedMetadata(Name);
  };
  if (NamedMDNode *In = Named("vgpu.symbols.input"))
    for (MDNode *N : In->operands()) {
      GlobalVariable *G = operandGlobal(N);
      if (!G)
        continue;
      VGPUSymbolInfo Info;
      decodeSymbolInfo(N, Info);
      VGPU_ASSERT(Info.value == G, "input symbol record names another value");
      if (Info.layout & (uint64_t(1) << 52))
        LiveGlobals.insert(G);
      if (G->getName().contains('['))
        Arrays[arrayName(G->getName())].push_back(G);
    }
  for (StringRef List : {"vgpu.symbols.interpolate.at", "vgpu.preamble.const"}) {
    NamedMDNode *NMD = List == StringRef("vgpu.preamble.const")
                           ? Named(List)
                           : M.getNamedMetadata(List);
    if (!NMD)
      continue;
    for (MDNode *N : NMD->operands()) {
      GlobalVariable *G = operandGlobal(N);
      VGPU_ASSERT(G, "symbol list entry names no global");
      LiveGlobals.insert(G);
    }
  }

  // Roots, found in the walk that counts the instructions. Most
  // instructions end up alive: the set is sized for all of them at once
  // rather than grown step by step.
  SmallVector<Instruction *, 128> Work;
  unsigned Total = 0;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      ++Total;
      bool Read = isGlobalRegisterRead(I);
      GlobalVariable *G = Read ? getRegisterReadGlobal(cast<CallInst>(I)) : nullptr;
      bool Root = I.isTerminator() || isa<DbgInfoIntrinsic>(I) || I.isEHPad() ||
                  (Read && LiveGlobals.count(G)) ||
                  ((I.mayWriteToMemory() || I.mayThrow()) &&
                   !isRemovableGPUIntrinsic(I));
      if (Root)
        Work.push_back(&I);
    }
  DenseSet<Instruction *> Alive;
  Alive.reserve(Total);
  for (Instruction *I : Work)
    Alive.insert(I);

  // Liveness flows to operands; a read made live by a use brings along the
  // reads through the same address, or of the whole input array. Such a
  // read may lie in another function, and so may its operands.
  bool Foreign = false;
  auto MakeReadsLive = [&](Value *V) {
    for (User *U : V->users())
      if (auto *R = dyn_cast<CallInst>(U))
        if (isGlobalRegisterRead(*R) && Alive.insert(R).second) {
          Work.push_back(R);
          Foreign |= R->getFunction() != &F;
        }
  };
  while (!Work.empty()) {
    Instruction *I = Work.pop_back_val();
    for (Value *Op : I->operands()) {
      auto *OI = dyn_cast<Instruction>(Op);
      if (!OI || !Alive.insert(OI).second)
        continue;
      Work.push_back(OI);
      if (!isGlobalRegisterRead(*OI))
        continue;
      auto *Read = cast<CallInst>(OI);
      GlobalVariable *G = getRegisterReadGlobal(*Read);
      if (!G->getName().contains('[')) {
        MakeReadsLive(Read->getArgOperand(0));
        continue;
      }
      auto It = Arrays.find(arrayName(G->getName()));
      VGPU_ASSERT(It != Arrays.end() && !It->second.empty(),
                  "array register read of an element that is not an input");
      SmallVector<Value *, 8> Related;
      for (GlobalVariable *E : It->second)
        for (User *U : E->users()) {
          if (isa<GetElementPtrInst>(U) || isa<BitCastInst>(U) ||
              (isa<ConstantExpr>(U) &&
               (cast<ConstantExpr>(U)->getOpcode() == Instruction::BitCast ||
                cast<ConstantExpr>(U)->getOpcode() ==
                    Instruction::GetElementPtr)))
            Related.push_back(U);
          else if (isa<IntrinsicInst>(U) ||
                   (isa<CallInst>(U) && calleeName(*cast<CallInst>(U))
                                            .starts_with("llvm.")))
            Related.push_back(E);
        }
      for (Value *V : Related)
        MakeReadsLive(V);
    }
  }

  // Every instruction of F alive: nothing to remove.
  if (!Foreign && Alive.size() == Total)
    return false;

  // Dead instructions lose their operands first, then go.
  SmallVector<Instruction *, 128> Dead;
  SmallVector<GlobalVariable *, 32> DeadReadGlobals;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (Alive.count(&I))
        continue;
      Dead.push_back(&I);
      if (isGlobalRegisterRead(I)) {
        Value *A = cast<CallInst>(I).getArgOperand(0);
        GlobalVariable *G = dyn_cast<GlobalVariable>(A);
        if (auto *GEP = dyn_cast<GEPOperator>(A))
          G = dyn_cast<GlobalVariable>(GEP->getPointerOperand());
        if (G && !llvm::is_contained(DeadReadGlobals, G))
          DeadReadGlobals.push_back(G);
      }
    }
  for (Instruction *I : Dead)
    I->dropAllReferences();
  for (Instruction *I : Dead) {
    I->eraseFromParent();
    ++NumRemoved;
  }
  if (!EraseGlobals)
    return !Dead.empty();

  // A global leaves the module only when nothing else refers to it.
  auto EraseIfUnused = [](GlobalVariable *G) {
    G->removeDeadConstantUsers();
    if (!G->use_empty())
      return false;
    G->eraseFromParent();
    return true;
  };
  for (GlobalVariable *G : DeadReadGlobals) {
    for (auto &[Name, Elems] : Arrays)
      llvm::erase(Elems, G);
    EraseIfUnused(G);
  }
  if (!DeadReadGlobals.empty())
    for (auto &Entry : Arrays) {
      std::string Zero = (Entry.getKey() + "[0]").str();
      if (M.getGlobalVariable(Zero, true))
        continue;
      if (GlobalVariable *Whole = M.getGlobalVariable(Entry.getKey(), true))
        EraseIfUnused(Whole);
    }
  return !Dead.empty();
}

PreservedAnalyses VGPUADCEPass::run(Module &M, ModuleAnalysisManager &) {
  bool Changed = false;
  for (Function &F : M)
    if (!F.isDeclaration())
      Changed |= runGPUAggressiveDCE(F, true);
  // Named metadata may have been added even without a change.
  if (!Changed)
    return PreservedAnalyses::all();
  // Terminators always live: only instructions and globals went, so every
  // function keeps its blocks and edges.
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  PA.preserve<FunctionAnalysisManagerModuleProxy>();
  return PA;
}

PreservedAnalyses VGPUADCELivenessPass::run(Function &F,
                                            FunctionAnalysisManager &) {
  if (!runGPUAggressiveDCE(F, false))
    return PreservedAnalyses::all();
  return PreservedAnalyses::allInSet<CFGAnalyses>();
}

} // namespace vgpu
