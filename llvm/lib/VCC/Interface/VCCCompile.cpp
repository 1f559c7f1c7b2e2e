//===- VCCCompile.cpp - The compile entry of the second entry point -------===//
//
// A compile runs no front end and no backend: it loads the GPU objects of
// the client's program binary into the request's slots and exports them
// (a new program binary, metadata trees). It takes no lock; the context's
// active-request mark refuses a second compile on a busy context.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CompileRequest.h"
#include "Instrumentation.h"
#include "ProgramBinary.h"
#include "VCCCompile.h"
#include "VCCContext.h"
#include "VCCEntryTable.h"

#include "../Metadata/MetadataContext.h"
#include "../Statistics/StaticOBJStats.h"
#include "../OptionProcessor/OptionProcessor.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <string>

namespace vcc {

namespace {

uint64_t nowInMicroseconds() {
  using namespace std::chrono;
  return uint64_t(
      duration_cast<microseconds>(system_clock::now().time_since_epoch())
          .count());
}

void send(CompileRequest *R, const char *Text) {
  forwardDebugString(R->Context, Text);
}

// The metadata builder's reporter: the compile runs inside its context.
void reportToCurrentContext(uint32_t, const char *Text) {
  forwardDebugString(getCurrentContext(), Text);
}

// Metadata memory from the client (kind 2), zero-filled for the builder.
void *allocateMetadata(void *Handle, uint32_t Size) {
  auto *Ctx = static_cast<VCCContext *>(Handle);
  if (!Ctx->AllocateShaderMemoryCallback)
    return nullptr;
  uint32_t Descriptor[8] = {};
  void *P = Ctx->AllocateShaderMemoryCallback(Ctx->CallbackHandle, Size,
                                              VCC_MEMORY_OBJECT, 0, Descriptor);
  if (P)
    std::memset(P, 0, Size);
  return P;
}

void forwardAssertion(void *Ctx, const char *Text) {
  forwardDebugString(static_cast<VCCContext *>(Ctx), Text);
}

} // namespace

std::string chooseTargetTriple(uint32_t Family, uint32_t ChipID, bool Is64) {
  if (ChipID != 0 && ChipID != 0xFFFFFFFFu)
    return vgpu::getChipTargetTriple(ChipID, Is64);
  switch (Family) {
  case 0:
    return "mk2-mobile-win32";
  case 1:
    return "pelix-mobile-win32";
  case 2:
    return Is64 ? "mk3_64-mobile-win32" : "mk3-mobile-win32";
  case 3:
    return Is64 ? "mk4_64-mobile-win32" : "mk4-mobile-win32";
  case 5:
    return Is64 ? "mk7_64-mobile-win32" : "mk7-mobile-win32";
  case 6:
    return Is64 ? "mk6_64-mobile-win32" : "mk6-mobile-win32";
  default:
    return "";
  }
}

uint32_t runInitialCodegen(CompileRequest *R) {
  std::string Text =
      chooseTargetTriple(R->ASICFamily, R->ASICCHIPID, R->Use64BitAddr);
  vgpu::VGPUTriple Triple(Text);
  if (Text.empty() || !Triple.isGPUTarget()) {
    send(R, "Unrecognized ASIC Family\n");
    return 5;
  }
  R->TargetTriple = Text;
  if (R->ProgramBinary)
    return loadProgramBinary(R);
  send(R, "Nothing to parse!\n");
  return 5;
}

uint32_t exportShaders(CompileRequest *R) {
  if (!R->Context)
    return 33;
  uint32_t Status = 0;
  if (R->ProgramBinaryResult) {
    Status = writeProgramBinary(R);
    if (Status & 1)
      return Status;
  }
  MetadataClientAllocator Client{R->Context, allocateMetadata};
  for (unsigned I = 0; I < ObjectSlotCount; ++I) {
    ObjectSlot &S = R->Slots[I];
    bool HasObject = S.Object && S.Size;
    if (!HasObject && !R->CompilePipeline)
      continue;
    if (I == 0 && !R->InstStatsOutputs[0] && !R->CompilePipeline)
      R->InstStatsOutputs[0] = R->InstStatsOutputs[2];
    if (R->InstStatsOutputs[I] && S.Size) {
      MetadataContext M;
      M.strictValidation = !R->SkipMetadataVerification;
      M.setReporter(0, reportToCurrentContext);
      M.setClientAllocator(&Client);
      M.setObject(S.Object, S.Size);
      StaticOBJStats Stats;
      (void)computeShaderStats(M, Stats);
      std::memcpy(R->InstStatsOutputs[I], Stats.Bytes, sizeof(Stats.Bytes));
    }
    // Debug dumps go to the context's callback only.
    bool DumpMetadata = false, DumpObject = false;
    if (R->Context->DebugStringCallback) {
      DumpMetadata = S.DumpMetadataToDebug;
      DumpObject = S.DumpObjToDebug;
      if (!R->CompilePipeline && I < 2) {
        DumpMetadata |= R->Slots[2].DumpMetadataToDebug;
        DumpObject |= R->Slots[2].DumpObjToDebug;
      }
      if (R->CompilePipeline && !S.DumpMetadataToDebug)
        for (const ObjectSlot &Other : R->Slots)
          DumpMetadata |= Other.DumpMetadataToDebug;
    }
    if (DumpObject && S.Size)
      if (ObjectReportDump Report = getObjectReportDump()) {
        std::string Text;
        Report(Text, S.Object, S.Size);
        send(R, Text.c_str());
      }
    if (S.MetadataRequests.empty())
      continue;
    MetadataContext M;
    M.strictValidation = !R->SkipMetadataVerification;
    M.setReporter(0, reportToCurrentContext);
    M.setClientAllocator(&Client);
    M.setObject(S.Object, S.Size);
    for (const VCCMetadataRequest &Req : S.MetadataRequests) {
      Status |= M.fill(static_cast<const MetadataDescriptor *>(Req.layout),
                       Req.result);
      if (Status & 1)
        return Status;
      FilledMetadataDump Print = getFilledMetadataDump();
      if (DumpMetadata && Print && Req.result && *Req.result) {
        std::string Text;
        Print(Text, Req.layout, *Req.result, M.totalSize());
        send(R, Text.c_str());
      }
    }
  }
  return Status;
}

uint32_t cleanupCompileRequest(CompileRequest *R) {
  R->TargetTriple.clear();
  uint32_t Status = 0;
  if (!R->ProgramLoaded) {
    send(R, "Nothing to clean up!\n");
    Status = 5;
  }
  // LLVM 19 has no per-entry release of its managed statics
  // (SkipGarbageCollect has nothing to skip).
  if (VCCContext *Ctx = R->Context) {
    if (Ctx->LLVMCtx) {
      if (vgpu::getGlobalContextIfSet() == Ctx->LLVMCtx)
        vgpu::setGlobalContext(nullptr);
      vgpu::destroyContext(Ctx->LLVMCtx);
      Ctx->LLVMCtx = nullptr;
    }
  }
  R->Arena.reset();
  for (ObjectSlot &S : R->Slots)
    S.MetadataRequests.clear();
  return Status;
}

uint32_t vccCompile(VCCContext *Ctx, const TagValueList *Options) {
  uint64_t Start = nowInMicroseconds();
  if (!Ctx)
    return 33;
  CompileRequest Request;
  CompileRequest *Expected = nullptr;
  if (!Ctx->ActiveRequest.compare_exchange_strong(Expected, &Request)) {
    forwardDebugString(Ctx, "Context already in use!\n");
    return 37;
  }
  uint32_t Status = enterContext(Ctx);
  if (!(Status & 1)) {
    Request.Context = Ctx;
    Request.Instrumentation = Ctx->Instrumentation;
    Status |= processOptionList(&Request, Options);
    if (!(Status & 1))
      traceCompileStart(Status, &Request, Options);
    if (!(Status & 1)) {
      // Fatal errors below end the compile with 5 once their text has
      // reached the client through the assertion callback.
      vgpu::AssertionCallback Callback{Ctx, forwardAssertion};
      llvm::LLVMContext *LLVMCtx = Ctx->LLVMCtx;
      void *SavedAssertion =
          LLVMCtx ? vgpu::getSlotPtr<void>(*LLVMCtx, vgpu::SlotAssertionCallback)
                  : nullptr;
      if (LLVMCtx)
        vgpu::setSlotPtr(*LLVMCtx, vgpu::SlotAssertionCallback, &Callback);
      try {
        Status |= runInitialCodegen(&Request);
        if (!(Status & 1) && !Request.SkipCodeGen)
          Status |= exportShaders(&Request);
      } catch (const vgpu::FatalError &) {
        Status |= 5;
      }
      if (LLVMCtx)
        vgpu::setSlotPtr(*LLVMCtx, vgpu::SlotAssertionCallback,
                         SavedAssertion);
    }
    traceCompileEnd(Status, &Request, Options);
    Status |= cleanupCompileRequest(&Request);
  }
  Ctx->ActiveRequest.store(nullptr);
  if (Request.Context)
    Status |= leaveContext(Ctx);
  if (auto *Stats = static_cast<uint8_t *>(Request.CompileStatsOutputs[0])) {
    uint64_t Total;
    std::memcpy(&Total, Stats + 40, sizeof(Total));
    Total += nowInMicroseconds() - Start;
    std::memcpy(Stats + 40, &Total, sizeof(Total));
  }
  return Status;
}

} // namespace vcc
