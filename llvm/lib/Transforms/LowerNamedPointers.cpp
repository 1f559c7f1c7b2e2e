//===- LowerNamedPointers.cpp - The lowering's frame ----------------------===//
//
// Module set-up, the walk over every defined function, the dispatch of one
// access to the lowering of its kind, the clean-up and the rebinding of the
// named globals.
//
//===----------------------------------------------------------------------===//
#include "LowerNamedPointersState.h"

#include "VGPUShaderKind.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/VGPU/NamedPointerAddressing.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;
using namespace vgpu;
namespace VI = vgpu::Intrinsic;

// Rewrites loads, stores and atomic calls that go through named address spaces into the forms
// their kind of memory needs, then moves the named globals to ordinary address spaces. runOnModule
// drives it: setUpModule fills a fresh State, lowerFunctions walks the defined functions and hands
// each access to lowerInstruction, and rebindNamedGlobals runs last. The state is shared through
// S, with module-wide facts kept for the run and cached values reset per function. Replaced
// accesses are mostly queued and erased after the walk, so the walk can go on past them. A step
// that cannot be done may set Stopped, which ends the run before clean-up and rebinding.
static cl::opt<bool>
    EnableSharedToLocal("enable-shared-to-local", cl::Hidden, cl::init(true),
                        cl::desc("Enable promote shared variable to local mem"));

// The option has internal linkage, so code elsewhere reads its value through this function.
bool vgpu::isSharedToLocalEnabled() { return EnableSharedToLocal; }

// The State made here is empty; setUpModule replaces it with a new one for each module, so nothing
// carries over between runs.
LowerNamedPointers::LowerNamedPointers(const LowerNamedPointersOptions &O)
    : Options(O), S(std::make_unique<State>()) {}
// Defaulted here rather than in the class because destroying the owned State needs its complete
// type.
LowerNamedPointers::~LowerNamedPointers() = default;
LowerNamedPointers::LowerNamedPointers(LowerNamedPointers &&) = default;

namespace {

// The atomic forms whose argument 0 may be a named pointer.
bool isLegacyAtomic(StringRef Name) {
  static const char *const Names[] = {
      "llvm.atomic.cmp.swap",  "llvm.atomic.load.add",  "llvm.atomic.load.and",
      "llvm.atomic.load.max",  "llvm.atomic.load.min",  "llvm.atomic.load.or",
      "llvm.atomic.load.umax", "llvm.atomic.load.umin", "llvm.atomic.load.xor",
      "llvm.atomic.swap"};
  if (!Name.starts_with("llvm.atomic."))
    return false;
  for (const char *N : Names) {
    // The name must end or go on with a dot right after the listed form. "llvm.atomic.swap.i32"
    // leaves ".i32" and matches, while "llvm.atomic.swapped" leaves "ped" and does not. Each try
    // starts from a new copy because consume_front shortens the string it matches.
    StringRef Rest = Name;
    if (Rest.consume_front(N) && (Rest.empty() || Rest.front() == '.'))
      return true;
  }
  return false;
}

// On a storage buffer only these atomic forms can be lowered; lowerInstruction treats the legacy
// names as unreachable there.
bool isBufferAtomicID(unsigned ID) {
  switch (ID) {
  case VI::vgpu_atomic_add_oob:
  case VI::vgpu_atomic_and_oob:
  case VI::vgpu_atomic_cmp_xchg_oob:
  case VI::vgpu_atomic_imax_oob:
  case VI::vgpu_atomic_imin_oob:
  case VI::vgpu_atomic_or_oob:
  case VI::vgpu_atomic_umax_oob:
  case VI::vgpu_atomic_umin_oob:
  case VI::vgpu_atomic_xchg_oob:
  case VI::vgpu_atomic_xor_oob:
    return true;
  default:
    return false;
  }
}

// The pointer a named access goes through, or null for other instructions.
Value *accessPointer(Instruction &I) {
  if (auto *L = dyn_cast<LoadInst>(&I)) {
    Value *P = L->getPointerOperand();
    // A load is looked through one address computation, and only when that is an instruction. The
    // base has the same address space as the result, and getNamedGlobal goes by that space alone.
    if (auto *GEP = dyn_cast<GetElementPtrInst>(P))
      P = GEP->getPointerOperand();
    return P;
  }
  if (auto *St = dyn_cast<StoreInst>(&I))
    return St->getPointerOperand();
  if (auto *Call = dyn_cast<CallInst>(&I)) {
    Function *Callee = Call->getCalledFunction();
    // An indirect call has no known callee to test, and a call without arguments has no pointer to
    // return.
    if (!Callee || Call->arg_size() == 0)
      return nullptr;
    if (isBufferAtomicID(getIntrinsicID(*Callee)) ||
        isLegacyAtomic(Callee->getName()))
      return Call->getArgOperand(0);
  }
  return nullptr;
}

} // namespace

// The global is found from the address space number of the pointer's type, not by tracing where
// the pointer came from, so an offset pointer gives the same global as its base. The result is
// null for a value that is not a pointer and for a module without the list of bases.
GlobalVariable *LowerNamedPointers::getNamedGlobal(Value *Ptr) const {
  auto *PT = dyn_cast<PointerType>(Ptr->getType());
  return PT && S->Bases ? getNamedAddrSpaceBase(*S->M, PT->getAddressSpace())
                        : nullptr;
}

// Reports a step that cannot be carried out. Without a place to record it this is unreachable;
// otherwise the first step's name is kept, later ones do not overwrite it, and Stopped makes
// lowerFunctions return. The result is false so that a lowering can return this call directly.
bool LowerNamedPointers::stopAt(const char *Step) {
  if (!Options.UnavailableStep)
    VGPU_UNREACHABLE(Step);
  if (Options.UnavailableStep->empty())
    *Options.UnavailableStep = Step;
  S->Stopped = true;
  return false;
}

// Must run before any other step, since it discards the previous State and fills the types, stage
// flags and chip settings that the lowerings read.
void LowerNamedPointers::setUpModule(Module &M) {
  S = std::make_unique<State>();
  State &St = *S;
  St.M = &M;
  St.Ctx = &M.getContext();
  St.DL = &M.getDataLayout();
  // Null when the module has no such list; lowerFunctions then skips its walk and runOnModule
  // skips the rebinding.
  St.Bases = M.getNamedMetadata(contract::NamedAddrSpaceBases);

  // At most one stage flag is set: each test is made only when the earlier ones failed, so their
  // order decides if a module would satisfy two.
  St.IsTessControl = VGPU::isLang8OrLang4Kind12(M);
  St.IsTessEval = !St.IsTessControl && VGPU::isLang9OrLang4Kind13(M);
  St.IsGeometry =
      !St.IsTessControl && !St.IsTessEval && VGPU::isShaderLanguage2(M);
  St.IsCompute = !St.IsTessControl && !St.IsTessEval && !St.IsGeometry &&
                 VGPU::isShaderLanguage7(M);

  LLVMContext &Ctx = *St.Ctx;
  St.I64 = Type::getInt64Ty(Ctx);
  St.I32 = Type::getInt32Ty(Ctx);
  St.I16 = Type::getInt16Ty(Ctx);
  St.FloatTy = Type::getFloatTy(Ctx);
  St.HalfTy = Type::getHalfTy(Ctx);
  // C[N] is the i32 constant N, for N from 0 to 4.
  for (unsigned I = 0; I < 5; ++I)
    St.C[I] = ConstantInt::get(St.I32, I);

  VI::getDeclaration(M, VI::vgpu_umul24, {St.I32});
  VI::getDeclaration(M, VI::vgpu_umad24, {St.I32});

  // The context's triple selects the chip; the module's serves without one.
  VGPUTriple T = getTargetTriple(M.getContext());
  if (T.empty())
    T.setTriple(M.getTargetTriple());
  bool GPU = !T.empty() && T.getArch() != VGPUTriple::UnknownArch &&
             T.isGPUTarget();
  // Without a usable GPU triple the chip counts as 0, which places it below every version limit
  // tested here.
  uint32_t Chip = GPU ? T.getChipID() : 0;
  St.Is64Bit = GPU && T.isArch64Bit();
  // Base pointers are given up on 64-bit targets, and on chips from 0x05000000 up if the module
  // carries the marker. Chip 0x04000000 on a 32-bit target keeps them even with the marker.
  St.UseBasePointers =
      (!contract::hasMarker(M, contract::NoBasePointers) || Chip < 0x05000000u) &&
      !St.Is64Bit;
  St.BindlessConstantBuffers = contract::hasMarker(M, contract::BindlessCb);
  St.BindlessStorage = contract::hasMarker(M, contract::BindlessUav);
  St.OlderThan0x06 = Chip < 0x06000000u;
  // Without the context's holder (opt) the triple's chip features serve.
  const VGPUTargetFeatures *Features = Options.ChipFeatures;
  // Features passed in the options win; the triple's own are asked for only when it names a GPU.
  if (!Features && GPU)
    Features = &T.getGPUFeatures();
  if (Features && Features->hasTable()) {
    St.PackedSystemValues = Features->hasFlag0(16);
    St.WholeVectorFetch = Features->hasFlag0(22);
    // Only compute modules get a budget from the table, and a negative entry counts as 0 instead
    // of wrapping to a huge unsigned number.
    if (St.IsCompute)
      St.LocalBudget = uint32_t(std::max(Features->getValue(localMemorySize), 0));
  }

  if (NamedMDNode *RO = M.getNamedMetadata(contract::ReadOnlySsbo);
      RO && Options.ReadOnlyBuffersEnabled && RO->getNumOperands() != 0) {
    for (MDNode *Node : RO->operands()) {
      // An entry needs the global and its binding as the first two operands. Shorter entries, and
      // those whose global is gone, are skipped.
      if (Node->getNumOperands() < 2)
        continue;
      auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0));
      if (!G)
        continue;
      auto *Binding = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(1));
      if (!Binding)
        VGPU_UNREACHABLE("read-only buffer binding that is not a constant");
      // A binding of -1 leaves the buffer out of the read-only set, so its loads take the ordinary
      // buffer path; for SPIR-V input the entry is kept.
      if (!Options.FromSpirv && Binding->isMinusOne())
        continue;
      // The image starts as null. lowerFunctions later tests it to decide whether the buffer's
      // global may be removed.
      St.ReadOnlyBuffers[G] = {Node, nullptr};
    }
  }
  // Comes last, when the stage flags, types and chip settings are already in place.
  setUpStageInterfaces();
}

// The cached values belong to the body of one function and cannot be used in another, so they are
// all dropped before the next function is walked.
void LowerNamedPointers::setUpFunction(Function &F) {
  S->F = &F;
  S->LastBlock = &F.back();
  S->EntryPoint = &*F.getEntryBlock().getFirstNonPHIIt();
  S->CbBases.clear();
  S->BufferBases.clear();
  S->NamedConstantValues.clear();
  S->WorkgroupBase = S->SharedBase = nullptr;
  S->Misc = S->RelPatchId = S->InvocationId = S->ControlInputBase = nullptr;
  S->PatchBase = S->PatchConstBase = S->TessFactorBase = nullptr;
  S->GeometryPrimitive = S->GeometryStride = S->DynamicRecordBytes = nullptr;
}

Instruction *LowerNamedPointers::entryPointFor(Instruction *I) const {
  // Before the access itself when the access precedes the entry point.
  if (I->getParent() == S->EntryPoint->getParent() &&
      !S->EntryPoint->comesBefore(I) && I != S->EntryPoint)
    return I;
  return S->EntryPoint;
}

// Returns whether the access was lowered. The kinds are tried in a fixed order: constants, storage
// buffers, shared variables, stage interfaces, the view index, then stores that nothing reads. An
// instruction that is no named access gives false and is left alone.
bool LowerNamedPointers::lowerInstruction(Instruction &I) {
  Value *Ptr = accessPointer(I);
  if (!Ptr)
    return false;
  GlobalVariable *G = getNamedGlobal(Ptr);
  if (!G)
    return false;
  State &St = *S;
  auto *Load = dyn_cast<LoadInst>(&I);
  auto *Store = dyn_cast<StoreInst>(&I);
  auto *Call = dyn_cast<CallInst>(&I);

  // Only loads are tested for constant memory; a store to it goes on to the later cases, which is
  // why lowerFunctions first removes the stores that write back a value just loaded.
  if (Load)
    if (CbRecord *R = findCbLocation(G)) {
      Value *Out = nullptr;
      return lowerConstantLoad(Load, *R, Out);
    }

  // The symbol lists are read once per module, at the first access that is not a constant load.
  // Entries that are empty or whose global is gone are passed over.
  if (!St.SymbolSetsLoaded) {
    St.SymbolSetsLoaded = true;
    auto Collect = [&](const char *List, std::set<GlobalVariable *> &Into) {
      if (NamedMDNode *N = St.M->getNamedMetadata(List))
        for (MDNode *Node : N->operands())
          if (Node->getNumOperands() != 0)
            if (auto *V = mdconst::dyn_extract_or_null<GlobalVariable>(
                    Node->getOperand(0)))
              Into.insert(V);
    };
    Collect(contract::SymbolsBuffer, St.BufferSymbols);
    Collect(contract::SymbolsShared, St.SharedSymbols);
  }

  if (St.BufferSymbols.count(G)) {
    if (Store) {
      lowerBufferStore(Store, G);
      St.EraseList.push_back(Store);
      return true;
    }
    if (Call) {
      Function *Callee = Call->getCalledFunction();
      if (isLegacyAtomic(Callee->getName()))
        VGPU_UNREACHABLE("llvm.atomic call on a storage buffer");
      // The flag is true only for the compare-exchange form. Unlike loads and stores, the call is
      // not queued for erasure here.
      lowerBufferAtomic(Call, G,
                        getIntrinsicID(*Callee) == VI::vgpu_atomic_cmp_xchg_oob);
      return true;
    }
    Value *V;
    auto RO = St.ReadOnlyBuffers.find(G);
    // Read-only buffers are loaded through a sampler or an image instead of as plain memory.
    // SPIR-V input uses the sampler and passes the node only if it has exactly three operands;
    // other input picks the sampler on chips with whole vector fetch and the image otherwise.
    if (RO != St.ReadOnlyBuffers.end()) {
      MDNode *Node = RO->second.Node;
      if (Options.FromSpirv)
        V = lowerReadOnlyLoadBySampler(
            Load, G, Node->getNumOperands() == 3 ? Node : nullptr);
      else if (St.WholeVectorFetch)
        V = lowerReadOnlyLoadBySampler(Load, G, Node);
      else
        V = lowerReadOnlyLoadByImage(Load, G, Node);
    } else {
      V = lowerBufferLoad(Load, G);
    }
    // The users move to the new value now, but the old load stays in place until the clean-up
    // because the walk still refers to it.
    Load->replaceAllUsesWith(V);
    St.EraseList.push_back(Load);
    return true;
  }

  if (St.SharedSymbols.count(G)) {
    if (Load)
      return lowerSharedLoad(Load, G);
    if (Store)
      return lowerSharedStore(Store, G);
    // Call cannot be null here: accessPointer accepts only loads, stores and calls, and the first
    // two have returned.
    return lowerSharedAtomic(Call, G);
  }
  // These stages take every access still left, so the view index and write-only cases below are
  // reached only in other modules.
  if (St.IsTessControl || St.IsTessEval || St.IsGeometry)
    return lowerStageAccess(I, G);
  if (Load && G->getName() == contract::ViewID)
    return lowerViewIndexLoad(Load, G);
  // A variable that is only written, such as the copy the SPIR-V front end
  // keeps of a specialization constant whose readers take the value itself:
  // its stores have no effect and go.
  if (Store && Store->getPointerOperand() == Ptr && isWriteOnlySpace(Ptr))
    return St.EraseList.push_back(Store), true;
  // Reached, for example, by a store to a space that is read somewhere in the module, or by a load
  // of a global other than the view index.
  VGPU_UNREACHABLE("named access of no known kind");
}

// Answers for the whole address space, not for one pointer. The first call scans every instruction
// of the module and later calls reuse that set, so reads added or removed afterwards do not change
// the answer.
bool LowerNamedPointers::isWriteOnlySpace(Value *Ptr) {
  State &St = *S;
  auto Named = [](Type *T) {
    return T->isPointerTy() &&
           contract::isNamedAddrSpace(T->getPointerAddressSpace());
  };
  if (!St.ReadSpacesLoaded) {
    St.ReadSpacesLoaded = true;
    // Named pointers inside constant expressions (casts, offsets) count as
    // read, except the store's own address.
    SmallPtrSet<const Constant *, 16> Seen;
    // The lambda takes itself as a parameter because it cannot name itself. Seen keeps a constant
    // expression shared by many instructions from being walked again.
    auto Note = [&](auto &Self, Value *V) -> void {
      if (Named(V->getType()))
        St.ReadSpaces.insert(V->getType()->getPointerAddressSpace());
      if (auto *CE = dyn_cast<ConstantExpr>(V))
        if (Seen.insert(CE).second)
          for (Value *Op : CE->operands())
            Self(Self, Op);
    };
    for (Function &F : *St.M)
      for (Instruction &I : instructions(F))
        for (Use &U : I.operands()) {
          // Only a store address that itself has a named type is skipped. If the address is an
          // offset instruction, that instruction's own base operand still counts as a read, and so
          // does a named pointer stored as a value.
          if (isa<StoreInst>(I) &&
              U.getOperandNo() == StoreInst::getPointerOperandIndex() &&
              Named(U->getType()))
            continue;
          Note(Note, U.get());
        }
  }
  return !St.ReadSpaces.count(Ptr->getType()->getPointerAddressSpace());
}

bool LowerNamedPointers::lowerViewIndexLoad(LoadInst *Load,
                                            GlobalVariable *G) {
  State &St = *S;
  Value *V;
  if (Options.ViewIndexAsInterface) {
    // An input like the others: a fragment stage's is a flat varying read
    // from its slot.
    V = readViewIndexInput(G, Load);
  } else if (Options.FromSpirv) {
    V = readGlobalRegister(getConstRamViewIndex(*St.M, false), Load);
  } else {
    // The named constant of the view index.
    V = readNamedConstant("$GLViewIDUint32", Load);
  }
  // When the index comes from elsewhere the global may lose its last use, so lowerFunctions checks
  // it after the old loads are erased. As an interface input it has to stay.
  if (!Options.ViewIndexAsInterface)
    St.ViewIndexInputs.insert(G);
  // The replacement must have the load's type: an i32 index read as i64 is zero-extended, and one
  // read as i16 is truncated.
  if (V->getType() != Load->getType()) {
    IRBuilder<> B(Load);
    V = B.CreateZExtOrTrunc(V, Load->getType());
  }
  Load->replaceAllUsesWith(V);
  St.EraseList.push_back(Load);
  return true;
}

Value *LowerNamedPointers::readViewIndexInput(GlobalVariable *G,
                                              LoadInst *Load) {
  State &St = *S;
  const auto &Symbols = getSymbolInfoMap();
  auto It = Symbols.find(G);
  // A global that is not recorded as an interpolated input is read directly as a register, with no
  // plane load.
  if (It == Symbols.end() ||
      It->second.kind != contract::KindInterpolatedInput)
    return readGlobalRegister(G, Load);
  // A flat integer varying: the plane load at its slot gives its bits.
  uint32_t Slot = uint32_t(It->second.layout >> 44) & 0xFF;
  CallInst *Reg = readGlobalRegister(G, Load);
  IRBuilder<> B(Load);
  auto *V3 = FixedVectorType::get(St.I32, 3);
  Function *Ldlv = VI::getDeclaration(*St.M, VI::vgpu_ldlv, {V3});
  CallInst *Plane = B.CreateCall(Ldlv, {Reg, B.getInt32(Slot)});
  Plane->addFnAttr(Attribute::NoUnwind);
  // The plane load returns three i32 lanes, of which only lane 0 is used.
  return B.CreateExtractElement(Plane, uint64_t(0));
}

// Walks and rewrites all function bodies first, then runs the finishing steps, and only then
// erases what was replaced. Returns whether the module changed.
bool LowerNamedPointers::lowerFunctions() {
  State &St = *S;
  bool Changed = false;
  if (St.Bases) {
    for (Function &F : *St.M) {
      if (F.isDeclaration())
        continue;
      setUpFunction(F);
      if (St.IsTessControl) {
        // The level stores of the last block first, then of the others.
        scanLevelStores(F.back(), true);
        for (BasicBlock &BB : F)
          if (&BB != &F.back())
            scanLevelStores(BB, false);
      }
      // Constant memory is never written: a store of what was just loaded
      // from the same constant address is no access.
      for (BasicBlock &BB : F)
        for (auto It = BB.begin(); It != BB.end();) {
          // The iterator moves on before the store can be erased, which would otherwise leave it
          // pointing at a deleted instruction.
          auto *St2 = dyn_cast<StoreInst>(&*It++);
          auto *From = St2 ? dyn_cast<LoadInst>(St2->getValueOperand()) : nullptr;
          // Both must use the very same pointer value; two separate computations of one address do
          // not match. The load stays and is lowered by the walk below.
          if (!From || From->getPointerOperand() != St2->getPointerOperand())
            continue;
          GlobalVariable *G = getNamedGlobal(St2->getPointerOperand());
          if (G && findCbLocation(G)) {
            St2->eraseFromParent();
            Changed = true;
          }
        }
      for (BasicBlock &BB : F) {
        for (auto It = BB.begin(); It != BB.end();) {
          Instruction &I = *It++;
          if (lowerInstruction(I))
            Changed = true;
          // Returning here skips the clean-up, so accesses already replaced are still in the
          // module, next to their replacements.
          if (St.Stopped)
            return Changed;
          if (lowerPointerIntrinsic(I))
            Changed = true;
          if (St.Stopped)
            return Changed;
        }
      }
    }
  }
  if (St.IsTessControl && St.Bases)
    finishTessControl();
  if (St.IsCompute)
    recordScratchUsage();
  finishDefaultBlock();
  // The named pointers the erased accesses went through go with them.
  SmallVector<WeakTrackingVH, 16> Pointers;
  SetVector<Function *> Callees;
  // The callee and pointer operands are noted before the erasure, since they cannot be read from
  // the instruction afterwards.
  auto Erase = [&](Instruction *I) {
    if (auto *Call = dyn_cast<CallInst>(I))
      if (Function *Callee = Call->getCalledFunction())
        Callees.insert(Callee);
    for (Value *Op : I->operands())
      if (isa<Instruction>(Op) && Op->getType()->isPointerTy())
        Pointers.push_back(Op);
    // Only reads of lanes past the loaded vector can be left; they are poison.
    if (!I->use_empty())
      I->replaceAllUsesWith(PoisonValue::get(I->getType()));
    I->eraseFromParent();
  };
  for (Instruction *I : St.EraseList)
    Erase(I);
  St.EraseList.clear();
  // An instruction must be in only one of the two collections, or it would be erased twice.
  for (Instruction *I : St.EraseSet)
    Erase(I);
  St.EraseSet.clear();
  for (WeakTrackingVH &V : Pointers)
    if (auto *I = dyn_cast_or_null<Instruction>(V))
      if (contract::isNamedAddrSpace(I->getType()->getPointerAddressSpace()))
        RecursivelyDeleteTriviallyDeadInstructions(I);
  // Declarations over named pointers that no call uses any more.
  for (Function *Callee : Callees)
    if (Callee->isDeclaration() && Callee->use_empty() &&
        any_of(Callee->getFunctionType()->params(), [](Type *T) {
          return T->isPointerTy() &&
                 contract::isNamedAddrSpace(T->getPointerAddressSpace());
        }))
      Callee->eraseFromParent();
  // A view index read as a constant is no input any more; its list entries
  // keep a null in its place.
  for (GlobalVariable *G : St.ViewIndexInputs) {
    // Unused constant casts or offsets of the global still count as uses, so they are cleared
    // before the test. A global with real uses left is kept.
    G->removeDeadConstantUsers();
    if (G->use_empty()) {
      G->eraseFromParent();
      Changed = true;
    }
  }
  St.ViewIndexInputs.clear();
  if (Options.ReadOnlyBuffersEnabled)
    for (auto &[G, RO] : St.ReadOnlyBuffers) {
      // No image took this buffer's place, so its global stays.
      if (!RO.Image)
        continue;
      G->removeDeadConstantUsers();
      if (G->use_empty()) {
        G->eraseFromParent();
        Changed = true;
      }
    }
  return Changed;
}

// Gives each listed global a replacement of the same name, type and linkage in an ordinary address
// space. Needs the list of bases to exist, which runOnModule checks first.
bool LowerNamedPointers::rebindNamedGlobals() {
  State &St = *S;
  bool Changed = false;
  // The globals are gathered before any is replaced, because replacing one changes the metadata
  // being walked. A global listed twice is taken once, since it can be erased only once.
  SmallVector<GlobalVariable *, 8> Named;
  for (MDNode *Node : St.Bases->operands()) {
    if (Node->getNumOperands() == 0)
      continue;
    auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0));
    if (G && contract::isNamedAddrSpace(G->getAddressSpace()) &&
        !is_contained(Named, G))
      Named.push_back(G);
  }
  for (GlobalVariable *G : Named) {
    std::string Name = G->getName().str();
    // Frees the name; otherwise getOrInsertGlobal would find the old global under it instead of
    // creating a new one.
    G->setName("");
    // Storage buffers go to the global address space and all other named globals to space 0.
    unsigned AS = St.BufferSymbols.count(G) ? contract::GlobalAddrSpace : 0;
    auto *New = cast<GlobalVariable>(
        St.M->getOrInsertGlobal(Name, G->getValueType(), [&] {
          return new GlobalVariable(*St.M, G->getValueType(), G->isConstant(),
                                    G->getLinkage(), nullptr, Name, nullptr,
                                    G->getThreadLocalMode(), AS);
        }));
    if (G->hasInitializer())
      New->setInitializer(G->getInitializer());
    New->setAlignment(G->getAlign());
    // Metadata names the new global itself; any other use sees it through
    // a cast to the old type, folded where the user allows.
    if (G->isUsedByMetadata())
      ValueAsMetadata::handleRAUW(G, New);
    // Runs after metadata was pointed at the new global, so only the remaining uses get the cast
    // back to the old pointer type.
    if (!G->use_empty())
      G->replaceAllUsesWith(ConstantExpr::getAddrSpaceCast(New, G->getType()));
    G->eraseFromParent();
    Changed = true;
  }
  return Changed;
}

bool LowerNamedPointers::runOnModule(Module &M) {
  setUpModule(M);
  bool Changed = lowerFunctions();
  // After a stop some accesses may still go through named pointers, so the globals keep their
  // named address spaces.
  if (S->Stopped)
    return Changed;
  if (S->Bases)
    Changed |= rebindNamedGlobals();
  return Changed;
}

PreservedAnalyses LowerNamedPointersPass::run(Module &M,
                                              ModuleAnalysisManager &) {
  // Any change drops all cached analyses; they are kept only if the run reports that it altered
  // nothing.
  return Impl->runOnModule(M) ? PreservedAnalyses::none()
                              : PreservedAnalyses::all();
}

// Options without a parameter here, such as UnavailableStep, keep their default values;
// addLowerNamedPointersPass takes the whole option set instead.
LowerNamedPointersPass vgpu::createLowerNamedPointersPass(
    const VGPUTargetFeatures *ChipFeatures, bool FromSpirv,
    bool ReadOnlyBuffersEnabled, unsigned TexelGranularity,
    bool ViewIndexAsInterface, bool MultiviewPositions) {
  LowerNamedPointersOptions O;
  O.ChipFeatures = ChipFeatures;
  O.FromSpirv = FromSpirv;
  O.ReadOnlyBuffersEnabled = ReadOnlyBuffersEnabled;
  O.TexelGranularity = TexelGranularity;
  O.ViewIndexAsInterface = ViewIndexAsInterface;
  O.MultiviewPositions = MultiviewPositions;
  return LowerNamedPointersPass(O);
}

void vgpu::addLowerNamedPointersPass(ModulePassManager &MPM,
                                     const LowerNamedPointersOptions &Options) {
  MPM.addPass(LowerNamedPointersPass(Options));
}
