//===- PhaseTimers.cpp - Numbered microsecond phase timers ----------------===//
//
// Durations are taken from the steady clock: a time-of-day clock can step
// backwards and would turn a total into a huge unsigned value.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/PhaseTimers.h"

#include <chrono>

namespace vgpu {

namespace {
struct PhaseTimer {
  uint64_t Total = 0;
  uint64_t Start = 0;
  bool Enabled = false;
};
thread_local PhaseTimer Timers[NumPhaseTimers];

uint64_t nowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch())
      .count();
}

PhaseTimer *slot(unsigned Slot) {
  return Slot < NumPhaseTimers ? &Timers[Slot] : nullptr;
}
} // namespace

void resetPhaseTimers() {
  for (PhaseTimer &T : Timers)
    T.Total = 0;
}

void startPhaseTimer(unsigned Slot) {
  if (PhaseTimer *T = slot(Slot); T && T->Enabled)
    T->Start = nowMicroseconds();
}

void stopPhaseTimer(unsigned Slot) {
  if (PhaseTimer *T = slot(Slot); T && T->Enabled)
    T->Total += nowMicroseconds() - T->Start;
}

void enablePhaseTimer(unsigned Slot) {
  if (PhaseTimer *T = slot(Slot))
    T->Enabled = true;
}

void disablePhaseTimer(unsigned Slot) {
  if (PhaseTimer *T = slot(Slot))
    T->Enabled = false;
}

bool isPhaseTimerEnabled(unsigned Slot) {
  PhaseTimer *T = slot(Slot);
  return T && T->Enabled;
}

uint64_t getPhaseTimerTotal(unsigned Slot) {
  PhaseTimer *T = slot(Slot);
  return T ? T->Total : 0;
}

} // namespace vgpu
