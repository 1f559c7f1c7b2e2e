//===- PassTiming.h - Per-context pass timers by name -----------*- C++ -*-===//
//
// Pass and phase timers kept per LLVMContext and by name, so that requests on
// different threads time only themselves. Timing is on when LLVM's
// "time-passes" is set, or when the context's pass-timing switch (a record
// whose first byte is non-zero) is installed. Equal names share one timer.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_PASSTIMING_H
#define LLVM_VGPU_PASSTIMING_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Timer.h"

namespace llvm {
class LLVMContext;
class Pass;
class PassInstrumentationCallbacks;
class Timer;
} // namespace llvm

namespace vgpu {

constexpr const char *PassTimerGroupName =
    "... Pass execution timing report ...";

bool isPassTimingEnabled(llvm::LLVMContext &Ctx);

// The timer of Name in Ctx, created on first use; null while timing is off
// (and then no timer table is created).
llvm::Timer *getPassTimerByName(llvm::LLVMContext &Ctx, llvm::StringRef Name);
// The same in the thread's current context; null without one.
llvm::Timer *getPassTimerByName(llvm::StringRef Name);

// The timer of a legacy pass, by its pass name; pass managers have none.
llvm::Timer *getPassTimer(llvm::LLVMContext &Ctx, llvm::Pass *P);

// The totals of Ctx's timers by name, so that a report can hold only what
// ran after it was taken.
using PassTimeSnapshot = llvm::StringMap<llvm::TimeRecord>;
PassTimeSnapshot snapshotPassTimes(llvm::LLVMContext &Ctx);

// Appends ",timer!wall_time!<name>,<ms>" (and ",timer!memory_used!<name>,
// <bytes>" when memory was tracked) for every timer of Ctx. White space and
// commas in names are written as "_"; running timers count up to now. With
// Since, each timer reports what it gained after the snapshot, and timers
// that gained nothing are left out.
void writePassTimingReport(llvm::LLVMContext &Ctx,
                           llvm::SmallVectorImpl<char> &Out,
                           const PassTimeSnapshot *Since = nullptr);
// The same for the thread's current context; nothing without one.
void writePassTimingReport(llvm::SmallVectorImpl<char> &Out);

// Times every new-pass-manager pass run (pass managers and adaptors
// excepted) into the timers of the IR's context, by pass class name. A pass
// that runs inside another pauses the outer one's timer.
void registerPassTiming(llvm::PassInstrumentationCallbacks &PIC);

} // namespace vgpu

#endif // LLVM_VGPU_PASSTIMING_H
