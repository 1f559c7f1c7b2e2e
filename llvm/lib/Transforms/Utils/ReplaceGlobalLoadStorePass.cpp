//===- ReplaceGlobalLoadStorePass.cpp - Module globals to stack slots -----===//
//
// A global is replaced only when every one of its uses can be redirected:
// otherwise the alloca and the global would hold two copies of one
// variable. The uses are checked before anything is created, so a global
// that does not qualify leaves the module untouched.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ReplaceGlobalLoadStore.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/ModuleTuningFlags.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace llvm;

namespace {

constexpr const char *SymbolListPrefix = "vgpu.symbols.";
constexpr const char *BaryCoordinatePrefix = "__vorx_BARY_Coordinate";

bool isIntrinsicCallee(const Function *F) {
  return F && (F->isIntrinsic() || vgpu::getIntrinsicID(*F) != 0);
}

bool isIntrinsicCall(const Instruction &I) {
  const auto *CB = dyn_cast<CallBase>(&I);
  return CB && isIntrinsicCallee(CB->getCalledFunction());
}

// Globals that operand 0 of a node of a symbol list names.
SmallPtrSet<const GlobalValue *, 16> symbolGlobals(const Module &M) {
  SmallPtrSet<const GlobalValue *, 16> Named;
  for (const NamedMDNode &List : M.named_metadata()) {
    if (!List.getName().starts_with(SymbolListPrefix))
      continue;
    for (const MDNode *Node : List.operands()) {
      if (!Node || Node->getNumOperands() == 0)
        continue;
      if (auto *V = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0)))
        if (auto *G = dyn_cast<GlobalValue>(V->getValue()))
          Named.insert(G);
    }
  }
  return Named;
}

// Stage inputs and outputs that the module also reaches through a named
// address space: the interface reads and writes them only through that
// named pointer (and, after the link, through their registers), so their
// direct loads and stores are the shader's own copy of the variable.
SmallPtrSet<const GlobalValue *, 16> interfaceCopies(const Module &M) {
  SmallPtrSet<const GlobalValue *, 16> Listed, Copies;
  for (const char *Name : {vgpu::contract::SymbolsInput,
                           vgpu::contract::SymbolsOutput})
    if (const NamedMDNode *List = M.getNamedMetadata(Name))
      for (const MDNode *Node : List->operands())
        if (Node && Node->getNumOperands() != 0)
          if (auto *V = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0)))
            if (auto *G = dyn_cast<GlobalValue>(V->getValue()))
              Listed.insert(G);
  if (const NamedMDNode *Bases =
          M.getNamedMetadata(vgpu::contract::NamedAddrSpaceBases))
    for (const MDNode *Node : Bases->operands())
      if (Node && Node->getNumOperands() != 0)
        if (auto *V = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0)))
          if (auto *G = dyn_cast<GlobalValue>(V->getValue()))
            if (Listed.count(G))
              Copies.insert(G);
  return Copies;
}

// An intrinsic call that takes the global as a plain value.
bool isCallLeavingMemory(const CallBase &CB, const Use &U) {
  if (!isIntrinsicCallee(CB.getCalledFunction()) || !CB.isArgOperand(&U))
    return false;
  unsigned ArgNo = CB.getArgOperandNo(&U);
  return CB.doesNotAccessMemory() || CB.onlyAccessesInaccessibleMemory() ||
         CB.paramHasAttr(ArgNo, Attribute::ReadNone);
}

bool isRedirectable(const Instruction &I) {
  return isa<LoadInst>(I) || isa<StoreInst>(I) || isa<GetElementPtrInst>(I) ||
         isa<PtrToIntInst>(I) || isa<BitCastInst>(I);
}

// Constants the initializer walk can write element by element.
bool canStore(const Constant *K) {
  if (isa<UndefValue>(K))
    return true;
  Type *T = K->getType();
  if (T->isStructTy() || T->isArrayTy()) {
    if (isa<ConstantAggregateZero>(K))
      return true;
    if (T->isStructTy() && !isa<ConstantStruct>(K))
      return false;
    if (T->isArrayTy() && !isa<ConstantArray>(K) &&
        !isa<ConstantDataArray>(K))
      return false;
    unsigned N = T->isStructTy() ? T->getStructNumElements()
                                 : unsigned(T->getArrayNumElements());
    for (unsigned I = 0; I < N; ++I)
      if (!canStore(K->getAggregateElement(I)))
        return false;
  }
  return true;
}

struct Candidate {
  SmallVector<Use *, 10> Instructions;
  SmallVector<ConstantExpr *, 10> Expressions;
  bool VolatileStored = false;
  bool Stored = false;
  // The address itself is used (a sampler's location, a call's argument).
  bool AddressTaken = false;
};

// Scalars of T, saturating at a bound above any cleared variable.
constexpr uint64_t MaxClearedScalars = 1024;
uint64_t scalarCount(Type *T) {
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    uint64_t N = AT->getNumElements();
    if (N > MaxClearedScalars)
      return MaxClearedScalars + 1;
    return std::min<uint64_t>(N * scalarCount(AT->getElementType()),
                              MaxClearedScalars + 1);
  }
  if (auto *ST = dyn_cast<StructType>(T)) {
    uint64_t N = 0;
    for (Type *E : ST->elements())
      N = std::min<uint64_t>(N + scalarCount(E), MaxClearedScalars + 1);
    return N;
  }
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

// True when a store writes through P or through an address computed from P.
bool writesThrough(const Value *P, unsigned Depth = 0) {
  if (Depth > 8)
    return false;
  for (const User *U : P->users()) {
    if (const auto *S = dyn_cast<StoreInst>(U)) {
      if (S->getPointerOperand() == P)
        return true;
    } else if (isa<GetElementPtrInst>(U) || isa<BitCastInst>(U) ||
               isa<GEPOperator>(U) || isa<BitCastOperator>(U)) {
      if (writesThrough(U, Depth + 1))
        return true;
    }
  }
  return false;
}

// Fills C with the uses of G; false when a use cannot be redirected to an
// alloca of F.
bool classifyUses(GlobalVariable &G, const Function &F, Candidate &C) {
  for (Use &U : G.uses()) {
    User *Us = U.getUser();
    if (auto *I = dyn_cast<Instruction>(Us)) {
      if (I->getFunction() != &F)
        return false;
      if (auto *CB = dyn_cast<CallBase>(I)) {
        if (!isCallLeavingMemory(*CB, U))
          return false;
        C.AddressTaken = true;
        continue;
      }
      C.AddressTaken |= isa<PtrToIntInst>(I);
      if (!isRedirectable(*I))
        return false;
      if (auto *S = dyn_cast<StoreInst>(I)) {
        C.VolatileStored |= S->isVolatile();
        C.Stored |= S->getPointerOperand() == &G;
      } else if (!isa<LoadInst>(I)) {
        // An element written through its address is a write of G.
        C.Stored |= writesThrough(I);
      }
      C.Instructions.push_back(&U);
      continue;
    }
    auto *CE = dyn_cast<ConstantExpr>(Us);
    if (!CE || U.getOperandNo() != 0)
      return false;
    unsigned Op = CE->getOpcode();
    if (Op != Instruction::GetElementPtr && Op != Instruction::BitCast &&
        Op != Instruction::PtrToInt)
      return false;
    C.AddressTaken |= Op == Instruction::PtrToInt;
    for (const User *EU : CE->users()) {
      const auto *EI = dyn_cast<Instruction>(EU);
      if (!EI || EI->getFunction() != &F || !isRedirectable(*EI))
        return false;
      if (auto *S = dyn_cast<StoreInst>(EI))
        C.Stored |= S->getPointerOperand() == CE;
      else if (!isa<LoadInst>(EI))
        C.Stored |= writesThrough(EI);
    }
    if (!CE->use_empty())
      C.Expressions.push_back(CE);
  }
  return true;
}

// The instruction that computes CE from A, immediately before Before.
Instruction *expandExpression(ConstantExpr *CE, AllocaInst *A,
                              Instruction *Before) {
  if (auto *GEP = dyn_cast<GEPOperator>(CE)) {
    SmallVector<Value *, 6> Indices(GEP->indices());
    return GetElementPtrInst::Create(GEP->getSourceElementType(), A, Indices,
                                     "", Before->getIterator());
  }
  return CastInst::Create(Instruction::CastOps(CE->getOpcode()), A,
                          CE->getType(), "", Before->getIterator());
}

void redirectExpression(ConstantExpr *CE, AllocaInst *A) {
  SmallVector<User *, 6> Users(CE->users());
  for (User *U : Users) {
    auto *I = cast<Instruction>(U);
    Instruction *New = expandExpression(CE, A, I);
    for (Use &Op : I->operands())
      if (Op.get() == CE)
        Op.set(New);
  }
}

Instruction *storeElements(Value *P, Constant *K, Instruction *I,
                           unsigned Count) {
  LLVMContext &Ctx = P->getContext();
  Type *I32 = Type::getInt32Ty(Ctx);
  for (unsigned E = 0; E < Count; ++E) {
    Value *Indices[] = {ConstantInt::get(I32, 0), ConstantInt::get(I32, E)};
    auto *Element = GetElementPtrInst::Create(K->getType(), P, Indices, "",
                                              I->getIterator());
    I = storeInitializer(Element, K->getAggregateElement(E), I);
  }
  return I;
}

} // namespace

namespace llvm {

char ReplaceGlobalLoadStorePass::ID = 0;

static Pass *constructReplaceGlobalLoadStorePass() {
  return createReplaceGlobalLoadStorePass();
}

// 0: not registered, 1: being registered, 2: registered.
static std::atomic<int> RegistrationState{0};

ReplaceGlobalLoadStorePass::ReplaceGlobalLoadStorePass() : ModulePass(ID) {
  int Expected = 0;
  if (RegistrationState.compare_exchange_strong(Expected, 1)) {
    auto *Info = new PassInfo(PassDescription, PassArgument, &ID,
                              constructReplaceGlobalLoadStorePass,
                              /*CFGOnly=*/false, /*is_analysis=*/false);
    PassRegistry::getPassRegistry()->registerPass(*Info, true);
    RegistrationState.store(2);
    return;
  }
  while (RegistrationState.load() != 2)
    std::this_thread::yield();
}

void ReplaceGlobalLoadStorePass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
}

bool ReplaceGlobalLoadStorePass::runOnModule(Module &M) {
  return replaceGlobals(M);
}

ModulePass *createReplaceGlobalLoadStorePass() {
  return new ReplaceGlobalLoadStorePass();
}

Instruction *storeInitializer(Value *P, Constant *K, Instruction *I) {
  if (!K || isa<UndefValue>(K))
    return I;
  Type *T = K->getType();
  if (auto *ST = dyn_cast<StructType>(T))
    return storeElements(P, K, I, ST->getNumElements());
  if (auto *AT = dyn_cast<ArrayType>(T))
    return storeElements(P, K, I, unsigned(AT->getNumElements()));
  return new StoreInst(K, P, I->getIterator());
}

bool ReplaceGlobalLoadStorePass::replaceGlobals(Module &M) {
  if (M.global_empty())
    return false;
  // The shader's entry: "main" when the module defines it (a helper the
  // inliner left may come first), else the first function with a body.
  Function *F = M.getFunction("main");
  if (!F || F->isDeclaration())
    F = nullptr;
  for (Function &Fn : M)
    if (!F && !Fn.isDeclaration() && !isIntrinsicCallee(&Fn))
      F = &Fn;
  if (!F)
    return false;
  Instruction *InsertPt = nullptr;
  for (Instruction &I : F->getEntryBlock())
    if (!isIntrinsicCall(I) && !isa<PHINode>(I)) {
      InsertPt = &I;
      break;
    }
  if (!InsertPt)
    return false;

  unsigned AllocaAS = M.getDataLayout().getAllocaAddrSpace();
  SmallPtrSet<const GlobalValue *, 16> Named = symbolGlobals(M);
  SmallPtrSet<const GlobalValue *, 16> Copies = interfaceCopies(M);
  bool Changed = false;
  for (GlobalVariable &G : M.globals()) {
    if (G.use_empty() || G.isThreadLocal() ||
        G.getAddressSpace() != AllocaAS)
      continue;
    // Three kinds of the shader's own variables: a private global with
    // its initial value, a stage variable's copy, and a variable the
    // module declares and writes itself (the geometry stage's emit state),
    // which no symbol list names and nothing outside the module defines.
    bool Copy = Copies.count(&G) != 0;
    bool Declared = !G.hasInitializer() && !Named.count(&G);
    bool Private =
        G.hasInitializer() && G.hasLocalLinkage() && !Named.count(&G);
    if (!Copy && !Declared && !Private)
      continue;
    Candidate C;
    if (!classifyUses(G, *F, C))
      continue;
    if (C.Instructions.empty() && C.Expressions.empty())
      continue;
    // A declared variable the shader only reads starts undefined (zero
    // here); one whose address is taken is a resource the link places.
    if (Declared && !C.Stored && C.AddressTaken)
      continue;
    if (C.VolatileStored && G.getName().starts_with(BaryCoordinatePrefix))
      continue;
    if (G.hasInitializer() && !canStore(G.getInitializer()))
      continue;

    Type *T = G.getValueType();
    if ((T->isStructTy() || T->isArrayTy()) &&
        !M.getModuleFlag(vgpu::ScalarReplAggregateAllocaFlag))
      vgpu::setScalarReplModuleFlag(M, 1);
    auto *A = new AllocaInst(T, AllocaAS, "", InsertPt->getIterator());
    // A declared variable starts as zero: a read before its first write
    // gives a defined value, not one no instruction makes. An array too
    // large to clear element by element keeps the undefined start GLSL
    // gives it (its elements live in scratch memory, not in registers).
    if (G.hasInitializer())
      InsertPt = storeInitializer(A, G.getInitializer(), InsertPt);
    else if (scalarCount(T) <= MaxClearedScalars)
      InsertPt = storeInitializer(A, Constant::getNullValue(T), InsertPt);
    for (Use *U : C.Instructions)
      U->set(A);
    for (ConstantExpr *CE : C.Expressions)
      redirectExpression(CE, A);
    G.removeDeadConstantUsers();
    Changed = true;
  }
  return Changed;
}

} // namespace llvm

namespace vgpu {

PreservedAnalyses ReplaceGlobalLoadStore::run(Module &M,
                                              ModuleAnalysisManager &) {
  if (!ReplaceGlobalLoadStorePass::replaceGlobals(M))
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
