//===- PassTimingScope.cpp - Pass timing of one request ------------------===//
//
// The timing report goes to the driver in client memory so that the driver
// can keep it after the request; a failed allocation simply leaves the
// driver's variable unchanged.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/PassTimingScope.h"

#include "gl_core/Context.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/Timer.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <cstring>

using namespace vglc;

// Switches pass timing for one request by pointing a slot of the LLVM context at the scope's own
// flag, and on close turns what the timers gained since opening into a text block for the driver.
// The slot holds the flag's address, so the scope must outlive its use and close must put the
// earlier value back.
PassTimingScope::PassTimingScope(Context *Ctx,
                                 const VGLC_COMPILE_CONTROL *Control,
                                 llvm::LLVMContext *LLVMCtx)
    : Ctx(Ctx), Control(Control),
      LLVMCtx(LLVMCtx ? LLVMCtx : vgpu::getGlobalContextIfSet()) {
  Enabled = Control && Control->timingReport ? 1 : 0;
  // Without a context there is no slot to restore, so the scope starts out closed.
  if (!this->LLVMCtx) {
    Closed = true;
    return;
  }
  if (Enabled)
    Before = vgpu::snapshotPassTimes(*this->LLVMCtx);
  SavedSlot = vgpu::getSlot(*this->LLVMCtx, vgpu::SlotPassTiming);
  vgpu::setSlotPtr(*this->LLVMCtx, vgpu::SlotPassTiming, &Enabled);
}

void PassTimingScope::close() {
  if (Closed)
    return;
  Closed = true;
  if (Enabled) {
    llvm::SmallString<256> Report;
    vgpu::writePassTimingReport(*LLVMCtx, Report, &Before);
    // One byte more for the NUL: 100 characters ask for 101 bytes.
    uint32_t Size = static_cast<uint32_t>(Report.size()) + 1;
    auto *Block =
        static_cast<char *>(clientAllocate(*Ctx, VGLC_MEM_RECORD, Size, 0));
    if (Block) {
      std::memcpy(Block, Report.data(), Report.size());
      Block[Report.size()] = 0;
      *Control->timingReport = Block;
    }
  }
  // Restored with or without a report; otherwise the slot would keep the address of a dead flag.
  vgpu::setSlot(*LLVMCtx, vgpu::SlotPassTiming, SavedSlot);
}

NamedTimerRegion::NamedTimerRegion(llvm::LLVMContext *LLVMCtx,
                                   llvm::StringRef Name)
    : T(LLVMCtx ? vgpu::getPassTimerByName(*LLVMCtx, Name) : nullptr) {
  start();
}

void NamedTimerRegion::start() {
  if (T && !T->isRunning())
    T->startTimer();
}

void NamedTimerRegion::stop() {
  // Makes the destructor's stop harmless after an explicit one.
  if (T && T->isRunning())
    T->stopTimer();
}
