//===- PassTimingScope.h - Pass timing of one request -----------*- C++ -*-===//
//
// A request with a timing-report destination in its control record times its
// passes: the scope installs its switch in the LLVM context's pass-timing
// slot for the request's duration, and on close hands the driver the timing
// report as a client block of kind 0. NamedTimerRegion times one named phase
// while pass timing is on.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_PASSTIMINGSCOPE_H
#define GL_CORE_PASSTIMINGSCOPE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/VGPU/PassTiming.h"

#include <cstdint>

namespace llvm {
class LLVMContext;
class Timer;
} // namespace llvm

namespace vglc {

class Context;

class PassTimingScope {
public:
  // Opens the scope on LLVMCtx (the thread's current context when null).
  PassTimingScope(Context *Ctx, const VGLC_COMPILE_CONTROL *Control,
                  llvm::LLVMContext *LLVMCtx = nullptr);
  ~PassTimingScope() { close(); }
  PassTimingScope(const PassTimingScope &) = delete;
  PassTimingScope &operator=(const PassTimingScope &) = delete;

  bool isEnabled() const { return Enabled != 0; }
  // Delivers the report (when enabled) and restores the slot; idempotent.
  void close();

private:
  // First member: the slot points at it as the switch record.
  uint8_t Enabled = 0;
  bool Closed = false;
  Context *Ctx;
  const VGLC_COMPILE_CONTROL *Control;
  uintptr_t SavedSlot = 0;
  llvm::LLVMContext *LLVMCtx;
  // The context's timer totals when the request began: its report holds
  // only what the request itself timed.
  vgpu::PassTimeSnapshot Before;
};

// Runs the pass timer of Name in LLVMCtx while it lives; nothing while pass
// timing is off.
class NamedTimerRegion {
public:
  NamedTimerRegion(llvm::LLVMContext *LLVMCtx, llvm::StringRef Name);
  ~NamedTimerRegion() { stop(); }
  NamedTimerRegion(const NamedTimerRegion &) = delete;
  NamedTimerRegion &operator=(const NamedTimerRegion &) = delete;

  void start();
  void stop();

private:
  llvm::Timer *T;
};

} // namespace vglc

#endif // GL_CORE_PASSTIMINGSCOPE_H
