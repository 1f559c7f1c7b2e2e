//===- PhaseTimers.h - Numbered microsecond phase timers --------*- C++ -*-===//
//
// 41 numbered slots, each a running total in microseconds, a start time and
// an enabled flag. Callers own their slot numbers (the code-generation driver
// and the backend passes). The slots are per thread, so that concurrent
// compiles do not mix their times; numbers outside 0 to 40 are ignored.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_PHASETIMERS_H
#define LLVM_VGPU_PHASETIMERS_H

#include <cstdint>

namespace vgpu {

constexpr unsigned NumPhaseTimers = 41;

// Sets every total to 0; start times and enabled flags stay.
void resetPhaseTimers();
// On an enabled slot: records the start time.
void startPhaseTimer(unsigned Slot);
// On an enabled slot: adds the time since the last start to the total.
void stopPhaseTimer(unsigned Slot);
void enablePhaseTimer(unsigned Slot);
void disablePhaseTimer(unsigned Slot);

bool isPhaseTimerEnabled(unsigned Slot);
// The slot's total in microseconds.
uint64_t getPhaseTimerTotal(unsigned Slot);

} // namespace vgpu

#endif // LLVM_VGPU_PHASETIMERS_H
