//===- VGPUAssert.cpp - Assertion reporting ------------------------------===//
//
// The message format of a failed vglc assertion and the hand-over to the
// request's fatal-error trap.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include <atomic>

namespace vgpu {

static std::atomic<FatalErrorHook> TheHook{nullptr};

void setFatalErrorHook(FatalErrorHook Hook) { TheHook.store(Hook); }

void raiseFatalError(const std::string &Message) {
  if (FatalErrorHook Hook = TheHook.load())
    Hook(Message.c_str());
  throw FatalError(Message);
}

} // namespace vgpu

void LLVMAssert(const char *Msg, const char *File, unsigned Line) {
  std::string Message = "Assertion failed: ";
  Message += Msg ? Msg : "";
  Message += ", file ";
  Message += File ? File : "";
  Message += ", line ";
  Message += std::to_string(Line);
  vgpu::raiseFatalError(Message);
}
