//===- VGPUContextState.h - Per-context GPU state beside LLVMContext -*- C++
//-*-===//
//
// LLVM 19 has no global context and no user-data slots in LLVMContext. Each
// LLVMContext that vglc creates gets a state record beside it: the GPU target
// triple with its number formats, the user-data slots in which subsystems keep
// what would otherwise be globals, and the machine-function and machine-module
// maps. A thread_local pointer names the thread's current context.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUCONTEXTSTATE_H
#define LLVM_VGPU_VGPUCONTEXTSTATE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/Twine.h"

#include <cstdint>
#include <memory>

namespace llvm {
class LLVMContext;
class Function;
class MachineFunction;
class MachineModule;
class Module;
} // namespace llvm

namespace vgpu {

class VGPUTriple;

// Plain user-data slots (no ownership). Indices are a contract between
// subsystems.
enum PlainSlot : unsigned {
  SlotSecondInterfaceRequest = 0, // request record of the second entry point
  SlotCompileStats = 2,           // compile-statistics record of the request
  SlotPassTiming = 4,             // pass-timing switch record
  SlotIRPassSettings = 5,         // six-byte IR-pass settings of codegen
  SlotCompileFlags = 6,           // VGPUCompileFlags of the target machine
  SlotInfoSink = 7,               // the current info sink
  SlotAssertionCallback = 8,      // assertion-callback record
};
constexpr unsigned NumPlainSlots = 9;

// Owned user-data slots: each value has a deleter that runs when the slot is
// replaced and when the context is destroyed (in index order).
enum OwnedSlot : unsigned {
  OwnedAttributeTable = 0,
  OwnedIntrinsicIDs = 1,
  OwnedDeclarationCache = 2,
  OwnedPassTimers = 3,
  OwnedDisabledPasses = 4,
  OwnedBuiltInCache = 5,
  OwnedDenormalAttributes = 6,
  OwnedShaderLangGlobal = 7,
};
constexpr unsigned NumOwnedSlots = 8;

using SlotDeleter = void (*)(void *);

// Record of plain slot 8: user data and the function LLVMAssert calls.
struct AssertionCallback {
  void *UserData;
  void (*Callback)(void *UserData, const char *Text);
};

// Creates an LLVMContext together with its state record; destroyContext runs
// the owned-slot deleters and deletes both. Contexts made elsewhere (for
// example by opt when it loads our pass plugin) get a state record on first
// use, which lives until releaseForeignContextState is called for them.
// Destroying a context that is the thread's current one clears the current
// context.
llvm::LLVMContext *createContext();
void destroyContext(llvm::LLVMContext *Ctx);
void releaseForeignContextState(llvm::LLVMContext *Ctx);
// True for a context made by createContext. A foreign context's record may
// outlive it and pass to a later context at the same address, so only what
// value handles guard belongs in its slots.
bool isMadeContext(llvm::LLVMContext &Ctx);
// The number of the instruction metadata kind InstructionMetadataKinds[Index]
// in Ctx: kept from when a made context registered it, asked of a foreign
// context each time.
unsigned getInstructionKindID(llvm::LLVMContext &Ctx, unsigned Index);

// The thread's current context. getGlobalContext traps (fatal assertion)
// when the thread has none.
llvm::LLVMContext &getGlobalContext();
llvm::LLVMContext *getGlobalContextIfSet();
void setGlobalContext(llvm::LLVMContext *Ctx);

// The context's target triple and the number formats derived from it:
// rounding mode 3 (toward zero) for a Mk1 GPU triple, else 0; flush of half
// and single denormals for GPU triples unless KeepFlushDenormals.
void setTargetTriple(llvm::LLVMContext &Ctx, const llvm::Twine &Text,
                     bool KeepFlushDenormals = false);
VGPUTriple &getTargetTriple(llvm::LLVMContext &Ctx);
int32_t getDefaultRoundingMode(llvm::LLVMContext &Ctx);
bool getFlushDenormals(llvm::LLVMContext &Ctx);

// Slot indices are checked: plain 0-8, owned 0-5.
uintptr_t getSlot(llvm::LLVMContext &Ctx, unsigned Index);
void setSlot(llvm::LLVMContext &Ctx, unsigned Index, uintptr_t Value);
void *getOwnedSlot(llvm::LLVMContext &Ctx, unsigned Index);
void setOwnedSlot(llvm::LLVMContext &Ctx, unsigned Index, void *Value,
                  SlotDeleter Deleter);

// IR function -> machine function and IR module -> machine module. get
// inserts a null entry for a key it does not find, so has reports true after
// it.
void setMachineFunction(llvm::LLVMContext &Ctx, const llvm::Function *F,
                        llvm::MachineFunction *MF);
llvm::MachineFunction *getMachineFunction(llvm::LLVMContext &Ctx,
                                          const llvm::Function *F);
bool hasMachineFunction(llvm::LLVMContext &Ctx, const llvm::Function *F);
void eraseMachineFunction(llvm::LLVMContext &Ctx, const llvm::Function *F);
void setMachineModule(llvm::LLVMContext &Ctx, const llvm::Module *M,
                      llvm::MachineModule *MM);
llvm::MachineModule *getMachineModule(llvm::LLVMContext &Ctx, const llvm::Module *M);
bool hasMachineModule(llvm::LLVMContext &Ctx, const llvm::Module *M);
void eraseMachineModule(llvm::LLVMContext &Ctx, const llvm::Module *M);

// Typed helpers for plain slots holding pointers.
template <typename T> T *getSlotPtr(llvm::LLVMContext &Ctx, unsigned Index) {
  return reinterpret_cast<T *>(getSlot(Ctx, Index));
}
template <typename T>
void setSlotPtr(llvm::LLVMContext &Ctx, unsigned Index, T *Value) {
  setSlot(Ctx, Index, reinterpret_cast<uintptr_t>(Value));
}

// Saves a plain slot and restores it on scope exit (requests nest).
class SlotScope {
public:
  SlotScope(llvm::LLVMContext &Ctx, unsigned Index, uintptr_t Value)
      : Ctx(Ctx), Index(Index), Saved(getSlot(Ctx, Index)) {
    setSlot(Ctx, Index, Value);
  }
  ~SlotScope() { setSlot(Ctx, Index, Saved); }
  SlotScope(const SlotScope &) = delete;
  SlotScope &operator=(const SlotScope &) = delete;

private:
  llvm::LLVMContext &Ctx;
  unsigned Index;
  uintptr_t Saved;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUCONTEXTSTATE_H
