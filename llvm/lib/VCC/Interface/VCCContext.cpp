//===- VCCContext.cpp - Compiler contexts of the second entry point -------===//
//
// Creation builds the context in temporary storage, current on the calling
// thread while its inputs are applied (so that their messages reach the
// callback given earlier in the list), and allocates it only when the
// inputs did not fail.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VCCContext.h"

#include "Instrumentation.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <algorithm>
#include <string>

namespace VGPUCompiler {
std::recursive_mutex contextLock;
} // namespace VGPUCompiler

void VCCContext::copyInputsFrom(const VCCContext &O) {
  CallbackHandle = O.CallbackHandle;
  DebugStringCallback = O.DebugStringCallback;
  AllocateShaderMemoryCallback = O.AllocateShaderMemoryCallback;
  FreeShaderMemoryCallback = O.FreeShaderMemoryCallback;
  AllocateSystemMemoryCallback = O.AllocateSystemMemoryCallback;
  FreeSystemMemoryCallback = O.FreeSystemMemoryCallback;
  InstrumentationCallback = O.InstrumentationCallback;
  Instrumentation = O.Instrumentation;
  SkipGarbageCollect = O.SkipGarbageCollect;
  Shutdown = O.Shutdown;
  Destroying = O.Destroying;
  ContextId = O.ContextId;
  CompileCounter = O.CompileCounter;
}

namespace vcc {

namespace {

thread_local VCCContext *CurrentContext = nullptr;
// Guarded by contextLock.
uint32_t LiveContexts = 0;

using ListStack = llvm::SmallVector<const TagValueList *, 8>;

template <typename T> T *pointerOf(uintptr_t V) {
  return reinterpret_cast<T *>(V);
}

uint32_t applyList(VCCContext *Ctx, const TagValueList *List,
                   ListStack &Open) {
  if (!List || !List->pairs || List->count == 0)
    return 0;
  if (Open.size() >= MaxListDepth ||
      std::find(Open.begin(), Open.end(), List) != Open.end()) {
    forwardDebugString(Ctx, "Option lists nested too deeply or in a cycle, "
                            "list not applied.\n");
    return 5;
  }
  Open.push_back(List);
  uint32_t Status = 0;
  for (uint32_t I = 0; I < List->count; ++I) {
    const TagValuePair &P = List->pairs[I];
    switch (P.tag) {
    case VCC_TAG_NESTED_LIST:
      Status |= applyList(Ctx, pointerOf<const TagValueList>(P.value), Open);
      break;
    case VCC_TAG_SKIP_GARBAGE_COLLECT:
      Ctx->SkipGarbageCollect = (P.value & 0xFF) != 0;
      break;
    case VCC_TAG_SHUTDOWN:
      Ctx->Shutdown = (P.value & 0xFF) != 0;
      break;
    case VCC_TAG_SET_INSTRUMENTATION:
      setInstrumentationMasks(&Ctx->Instrumentation,
                              pointerOf<const VCCMaskPair>(P.value));
      break;
    case VCC_TAG_ADD_INSTRUMENTATION:
      addInstrumentationMasks(&Ctx->Instrumentation,
                              pointerOf<const VCCMaskPair>(P.value));
      break;
    case VCC_TAG_DEBUG_STRING_CALLBACK:
      Ctx->DebugStringCallback =
          reinterpret_cast<VCCDebugStringCallback>(P.value);
      break;
    case VCC_TAG_GET_VERSION_INFO:
      if (auto *Q = pointerOf<const VCCVersionQuery>(P.value)) {
        forwardDebugString(Ctx, "Unrecognized version query.\n");
        Status |= 2;
        if (Q->result)
          *Q->result = 0;
      }
      break;
    case VCC_TAG_CALLBACK_HANDLE:
      Ctx->CallbackHandle = P.value;
      break;
    case VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK:
      Ctx->AllocateShaderMemoryCallback =
          reinterpret_cast<VCCAllocateShaderMemoryCallback>(P.value);
      break;
    case VCC_TAG_ALLOCATE_SYSTEM_MEMORY_CALLBACK:
      Ctx->AllocateSystemMemoryCallback =
          reinterpret_cast<VCCAllocateSystemMemoryCallback>(P.value);
      break;
    case VCC_TAG_FREE_SYSTEM_MEMORY_CALLBACK:
      Ctx->FreeSystemMemoryCallback =
          reinterpret_cast<VCCFreeSystemMemoryCallback>(P.value);
      break;
    case VCC_TAG_INSTRUMENTATION_CALLBACK:
      Ctx->InstrumentationCallback =
          reinterpret_cast<VCCInstrumentationCallback>(P.value);
      break;
    case VCC_TAG_FREE_SHADER_MEMORY_CALLBACK:
      Ctx->FreeShaderMemoryCallback =
          reinterpret_cast<VCCFreeShaderMemoryCallback>(P.value);
      break;
    default: {
      std::string Text =
          "Context input '" + std::to_string(P.tag) + "' ignored.\n";
      forwardDebugString(Ctx, Text.c_str());
      Status |= 2;
      break;
    }
    }
  }
  Open.pop_back();
  return Status;
}

// Enters Ctx; a context being destroyed gets no new LLVM context.
uint32_t enter(VCCContext *Ctx, bool Destroying) {
  if (!Ctx)
    return 33;
  uint32_t Status = 0;
  if (CurrentContext) {
    forwardDebugString(Ctx, "Current context is already assigned\n");
    Status = 5;
  } else {
    if (!Destroying && !Ctx->Destroying && !Ctx->LLVMCtx)
      Ctx->LLVMCtx = vgpu::createContext();
    CurrentContext = Ctx;
    vgpu::setGlobalContext(Ctx->LLVMCtx);
  }
  traceEnterContext(Status, Ctx);
  return Status;
}

} // namespace

void forwardDebugString(VCCContext *Ctx, const char *Text) {
  if (Ctx && Ctx->DebugStringCallback && Text)
    Ctx->DebugStringCallback(Ctx->CallbackHandle, Text);
}

uint32_t applyContextInputs(VCCContext *Ctx, const TagValueList *Inputs) {
  ListStack Open;
  return applyList(Ctx, Inputs, Open);
}

uint32_t vccCreateContext(const TagValueList *Inputs, VCCContext **Result) {
  std::lock_guard<std::recursive_mutex> Lock(VGPUCompiler::contextLock);
  if (Result)
    *Result = nullptr;
  // A creation from inside a context (a callback) gives the thread its
  // context back at the end.
  VCCContext *Previous = CurrentContext;
  VCCContext Temporary;
  CurrentContext = &Temporary;
  uint32_t Status = applyContextInputs(&Temporary, Inputs);
  VCCContext *Ctx = nullptr;
  if (!(Status & 1) && Result) {
    Ctx = new VCCContext();
    Ctx->copyInputsFrom(Temporary);
    // LLVM 19 is always thread-safe: the count is kept, there is no switch.
    ++LiveContexts;
    *Result = Ctx;
  }
  traceCreateContext(Status, Ctx, Inputs);
  CurrentContext = Previous;
  return Status;
}

uint32_t enterContext(VCCContext *Ctx) { return enter(Ctx, false); }

uint32_t leaveContext(VCCContext *Ctx) {
  if (!Ctx)
    return 33;
  uint32_t Status = 0;
  if (CurrentContext != Ctx) {
    forwardDebugString(
        Ctx, "Compiler context conflict, leaving a context that is not bound\n");
    Status = 5;
  } else {
    CurrentContext = nullptr;
    vgpu::setGlobalContext(nullptr);
  }
  traceLeaveContext(Status, Ctx);
  return Status;
}

uint32_t vccDestroyContext(VCCContext *Ctx, const TagValueList *Inputs) {
  std::lock_guard<std::recursive_mutex> Lock(VGPUCompiler::contextLock);
  if (uint32_t Status = enter(Ctx, true))
    return Status;
  Ctx->Destroying = true;
  traceDestroyContext(0, Ctx, Inputs);
  uint32_t Status = applyContextInputs(Ctx, Inputs);
  Status |= leaveContext(Ctx);
  if (Status & 1) {
    // The context stays usable.
    Ctx->Destroying = false;
    return Status;
  }
  // SkipGarbageCollect: LLVM 19 has no per-entry release of its managed
  // statics. Shutdown is kept but LLVM is not shut down: the process's other
  // entry point still uses it.
  if (Ctx->LLVMCtx)
    vgpu::destroyContext(Ctx->LLVMCtx);
  delete Ctx;
  --LiveContexts;
  return Status;
}

VCCContext *getCurrentContext() { return CurrentContext; }

uint32_t getLiveContextCount() {
  std::lock_guard<std::recursive_mutex> Lock(VGPUCompiler::contextLock);
  return LiveContexts;
}

void setInstrumentationMasks(InstrumentationSettings *S, const VCCMaskPair *P) {
  if (!S || !P)
    return;
  uint32_t Profiles = P->profileMask, Output = P->outputMask;
  if (Profiles == 0xFFFFFFFFu) {
    std::fill(std::begin(S->masks), std::end(S->masks), Output);
    S->activeProfiles = Output ? 0xFFFFFFFFu : 0;
    return;
  }
  for (unsigned I = 0; I < 32; ++I)
    if (Profiles & (1u << I))
      S->masks[I] = Output;
  if (Output)
    S->activeProfiles |= Profiles;
}

void addInstrumentationMasks(InstrumentationSettings *S, const VCCMaskPair *P) {
  if (!S || !P || P->profileMask == 0)
    return;
  uint32_t Profiles = P->profileMask, Output = P->outputMask;
  for (unsigned I = 0; I < 32; ++I)
    if (Profiles & (1u << I))
      S->masks[I] |= Output;
  if (Output)
    S->activeProfiles = Profiles == 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                : S->activeProfiles | Profiles;
}

} // namespace vcc
