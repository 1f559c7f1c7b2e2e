//===- VCCContext.h - Compiler contexts of the second entry point -*- C++ -*-===//
//
// A context keeps the client's callbacks and handle, its instrumentation
// settings and its own LLVM context. A thread is inside at most one context
// at a time (the thread-local current-context slot); creation and
// destruction hold VGPUCompiler::contextLock, callbacks included.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_INTERFACE_VCCCONTEXT_H
#define VGLC_VCC_INTERFACE_VCCCONTEXT_H

#include "vglc/vcc.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace llvm {
class LLVMContext;
} // namespace llvm

struct CompileRequest;

struct VCCContext {
  uintptr_t CallbackHandle = 0;
  VCCDebugStringCallback DebugStringCallback = nullptr;
  VCCAllocateShaderMemoryCallback AllocateShaderMemoryCallback = nullptr;
  VCCFreeShaderMemoryCallback FreeShaderMemoryCallback = nullptr;
  VCCAllocateSystemMemoryCallback AllocateSystemMemoryCallback = nullptr;
  VCCFreeSystemMemoryCallback FreeSystemMemoryCallback = nullptr;
  VCCInstrumentationCallback InstrumentationCallback = nullptr;
  InstrumentationSettings Instrumentation{};
  std::atomic<CompileRequest *> ActiveRequest{nullptr};
  llvm::LLVMContext *LLVMCtx = nullptr;
  bool SkipGarbageCollect = false;
  bool Shutdown = false;
  bool Destroying = false;
  uint64_t ContextId = 0;
  uint32_t CompileCounter = 0;

  VCCContext() = default;
  // Copies everything but the active request and the LLVM context.
  void copyInputsFrom(const VCCContext &O);
};

namespace VGPUCompiler {
// Held for the whole of context creation and destruction.
extern VCC_API std::recursive_mutex contextLock;
} // namespace VGPUCompiler

namespace vcc {

// Deepest nesting of option lists that is followed.
constexpr unsigned MaxListDepth = 32;

uint32_t vccCreateContext(const TagValueList *Inputs, VCCContext **Result);
uint32_t vccDestroyContext(VCCContext *Ctx, const TagValueList *Inputs);
uint32_t applyContextInputs(VCCContext *Ctx, const TagValueList *Inputs);
uint32_t enterContext(VCCContext *Ctx);
uint32_t leaveContext(VCCContext *Ctx);
void forwardDebugString(VCCContext *Ctx, const char *Text);

void setInstrumentationMasks(InstrumentationSettings *S, const VCCMaskPair *P);
void addInstrumentationMasks(InstrumentationSettings *S, const VCCMaskPair *P);

// The thread's current context, or null.
VCCContext *getCurrentContext();
// Contexts created and not yet destroyed.
uint32_t getLiveContextCount();

} // namespace vcc

#endif // VGLC_VCC_INTERFACE_VCCCONTEXT_H
