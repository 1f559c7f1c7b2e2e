//===- ThreadInfoSink.cpp - The sink of the running request ---------------===//
//
// The request's sink record lives in plain slot 7 of the thread's LLVM
// context for the duration of the request.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ThreadInfoSink.h"
#include "llvm/VGPU/VGPUContextState.h"

TInfoSinkPair &getThreadInfoSinkPair() {
  llvm::LLVMContext *Ctx = vgpu::getGlobalContextIfSet();
  VGPU_ASSERT(Ctx, "info sink requested on a thread without an LLVM context");
  auto *Record = vgpu::getSlotPtr<TInfoSinkPair>(*Ctx, vgpu::SlotInfoSink);
  VGPU_ASSERT(Record, "info sink requested outside a request");
  return *Record;
}

TInfoSink &getThreadInfoSink() { return getThreadInfoSinkPair().info; }
