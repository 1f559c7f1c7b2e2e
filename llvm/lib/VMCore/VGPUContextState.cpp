//===- VGPUContextState.cpp - Per-context GPU state beside LLVMContext ----===//
//
// The state records live in a process-wide registry keyed by the
// LLVMContext. Lookups go through a per-thread one-entry cache that an epoch
// counter invalidates whenever a record is removed, so the common case (the
// same context asked again and again) takes no lock.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <shared_mutex>

using namespace llvm;

namespace vgpu {
namespace {

struct ContextState {
  VGPUTriple Triple;
  int32_t DefaultRoundingMode = 0;
  bool FlushDenormals = false;
  // Made by createContext: the record goes with its context.
  bool Made = false;
  // The numbers the made context gave the instruction metadata kinds.
  unsigned KindIDs[std::size(contract::InstructionMetadataKinds)] = {};
  uintptr_t Plain[NumPlainSlots] = {};
  void *Owned[NumOwnedSlots] = {};
  SlotDeleter Deleters[NumOwnedSlots] = {};
  DenseMap<const Function *, MachineFunction *> MachineFunctions;
  DenseMap<const Module *, MachineModule *> MachineModules;
};

struct Registry {
  std::shared_mutex Lock;
  DenseMap<const LLVMContext *, ContextState *> States;
};

Registry &registry() {
  static Registry *R = new Registry; // outlives static destructors
  return *R;
}

// Bumped whenever a record leaves the registry: a cached lookup made before
// may name a context whose address has been reused.
std::atomic<uint64_t> RegistryEpoch{0};

struct LookupCache {
  const LLVMContext *Ctx = nullptr;
  ContextState *State = nullptr;
  uint64_t Epoch = 0;
};
thread_local LookupCache Cache;

thread_local LLVMContext *CurrentContext = nullptr;

ContextState *findState(const LLVMContext &Ctx) {
  Registry &R = registry();
  std::shared_lock<std::shared_mutex> G(R.Lock);
  auto It = R.States.find(&Ctx);
  return It == R.States.end() ? nullptr : It->second;
}

// A lookup the cache did not answer: from the registry, or a new record.
LLVM_ATTRIBUTE_NOINLINE ContextState &stateOfUncached(LLVMContext &Ctx,
                                                      uint64_t Epoch) {
  ContextState *S = findState(Ctx);
  if (!S) {
    // A context made outside createContext (opt running our plugin).
    Registry &R = registry();
    std::unique_lock<std::shared_mutex> G(R.Lock);
    ContextState *&Slot = R.States[&Ctx];
    if (!Slot)
      Slot = new ContextState;
    S = Slot;
  }
  Cache = {&Ctx, S, Epoch};
  return *S;
}

inline ContextState &stateOf(LLVMContext &Ctx) {
  uint64_t Epoch = RegistryEpoch.load(std::memory_order_acquire);
  LookupCache &C = Cache;
  if (C.Ctx == &Ctx && C.Epoch == Epoch)
    return *C.State;
  return stateOfUncached(Ctx, Epoch);
}

void runOwnedDeleters(ContextState &S) {
  for (unsigned I = 0; I != NumOwnedSlots; ++I) {
    void *Value = S.Owned[I];
    SlotDeleter Deleter = S.Deleters[I];
    S.Owned[I] = nullptr;
    S.Deleters[I] = nullptr;
    if (Value && Deleter)
      Deleter(Value);
  }
}

ContextState *removeState(const LLVMContext *Ctx) {
  Registry &R = registry();
  ContextState *S = nullptr;
  {
    std::unique_lock<std::shared_mutex> G(R.Lock);
    auto It = R.States.find(Ctx);
    if (It != R.States.end()) {
      S = It->second;
      R.States.erase(It);
    }
  }
  RegistryEpoch.fetch_add(1, std::memory_order_acq_rel);
  if (Cache.Ctx == Ctx)
    Cache = LookupCache();
  return S;
}

void checkPlainIndex(unsigned Index) {
  VGPU_ASSERT(Index < NumPlainSlots, "plain user-data slot index out of range");
}
void checkOwnedIndex(unsigned Index) {
  VGPU_ASSERT(Index < NumOwnedSlots, "owned user-data slot index out of range");
}

} // namespace

LLVMContext *createContext() {
  auto *Ctx = new LLVMContext;
  auto *S = new ContextState;
  for (unsigned I = 0; I != std::size(contract::InstructionMetadataKinds); ++I)
    S->KindIDs[I] = Ctx->getMDKindID(contract::InstructionMetadataKinds[I]);
  S->Made = true;
  Registry &R = registry();
  std::unique_lock<std::shared_mutex> G(R.Lock);
  R.States[Ctx] = S;
  return Ctx;
}

void destroyContext(LLVMContext *Ctx) {
  if (!Ctx)
    return;
  // Deleters run while the context and its record are intact: what they free
  // may still refer to the context.
  if (ContextState *S = findState(*Ctx))
    runOwnedDeleters(*S);
  if (CurrentContext == Ctx)
    CurrentContext = nullptr;
  ContextState *S = removeState(Ctx);
  delete Ctx;
  delete S;
}

bool isMadeContext(LLVMContext &Ctx) { return stateOf(Ctx).Made; }

unsigned getInstructionKindID(LLVMContext &Ctx, unsigned Index) {
  VGPU_ASSERT(Index < std::size(contract::InstructionMetadataKinds),
              "instruction metadata kind index out of range");
  ContextState &S = stateOf(Ctx);
  if (S.Made)
    return S.KindIDs[Index];
  return Ctx.getMDKindID(contract::InstructionMetadataKinds[Index]);
}

void releaseForeignContextState(LLVMContext *Ctx) {
  if (!Ctx)
    return;
  if (ContextState *S = findState(*Ctx))
    runOwnedDeleters(*S);
  delete removeState(Ctx);
}

LLVMContext &getGlobalContext() {
  if (!CurrentContext)
    LLVMAssert("no LLVM context is current on this thread",
               "llvm/lib/VMCore/LLVMContext", 47);
  return *CurrentContext;
}

LLVMContext *getGlobalContextIfSet() { return CurrentContext; }

void setGlobalContext(LLVMContext *Ctx) { CurrentContext = Ctx; }

void setTargetTriple(LLVMContext &Ctx, const Twine &Text,
                     bool KeepFlushDenormals) {
  // Parse before storing: a name that traps leaves the old triple in place.
  VGPUTriple T(Text);
  T.parse();
  ContextState &S = stateOf(Ctx);
  S.Triple = T;
  S.DefaultRoundingMode = T.getGPURoundingMode();
  if (!KeepFlushDenormals)
    S.FlushDenormals = T.isGPUTarget();
}

VGPUTriple &getTargetTriple(LLVMContext &Ctx) { return stateOf(Ctx).Triple; }

int32_t getDefaultRoundingMode(LLVMContext &Ctx) {
  return stateOf(Ctx).DefaultRoundingMode;
}

bool getFlushDenormals(LLVMContext &Ctx) { return stateOf(Ctx).FlushDenormals; }

uintptr_t getSlot(LLVMContext &Ctx, unsigned Index) {
  checkPlainIndex(Index);
  return stateOf(Ctx).Plain[Index];
}

void setSlot(LLVMContext &Ctx, unsigned Index, uintptr_t Value) {
  checkPlainIndex(Index);
  stateOf(Ctx).Plain[Index] = Value;
}

void *getOwnedSlot(LLVMContext &Ctx, unsigned Index) {
  checkOwnedIndex(Index);
  return stateOf(Ctx).Owned[Index];
}

void setOwnedSlot(LLVMContext &Ctx, unsigned Index, void *Value,
                  SlotDeleter Deleter) {
  checkOwnedIndex(Index);
  ContextState &S = stateOf(Ctx);
  void *Old = S.Owned[Index];
  SlotDeleter OldDeleter = S.Deleters[Index];
  S.Owned[Index] = Value;
  S.Deleters[Index] = Deleter;
  // Storing the value the slot already holds must not free it.
  if (Old && Old != Value && OldDeleter)
    OldDeleter(Old);
}

void setMachineFunction(LLVMContext &Ctx, const Function *F,
                        MachineFunction *MF) {
  stateOf(Ctx).MachineFunctions[F] = MF;
}

MachineFunction *getMachineFunction(LLVMContext &Ctx, const Function *F) {
  return stateOf(Ctx).MachineFunctions[F];
}

bool hasMachineFunction(LLVMContext &Ctx, const Function *F) {
  return stateOf(Ctx).MachineFunctions.count(F);
}

void eraseMachineFunction(LLVMContext &Ctx, const Function *F) {
  stateOf(Ctx).MachineFunctions.erase(F);
}

void setMachineModule(LLVMContext &Ctx, const Module *M, MachineModule *MM) {
  stateOf(Ctx).MachineModules[M] = MM;
}

MachineModule *getMachineModule(LLVMContext &Ctx, const Module *M) {
  return stateOf(Ctx).MachineModules[M];
}

bool hasMachineModule(LLVMContext &Ctx, const Module *M) {
  return stateOf(Ctx).MachineModules.count(M);
}

void eraseMachineModule(LLVMContext &Ctx, const Module *M) {
  stateOf(Ctx).MachineModules.erase(M);
}

} // namespace vgpu
