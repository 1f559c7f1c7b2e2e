//===- PhaseTimersTest.cpp - Numbered phase timers ------------------------===//
#include "llvm/VGPU/PhaseTimers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vgpu;

namespace {

// Exercises numbered timers whose enabled flags and microsecond totals are separate for each
// thread. While a slot is enabled, a stop adds the time since its last start. A reset clears
// totals but leaves slots enabled, so the tests disable the slots they used before returning.
void sleepMs(unsigned Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

TEST(PhaseTimers, StartStopAccumulate) {
  resetPhaseTimers();
  disablePhaseTimer(5);
  startPhaseTimer(5);
  sleepMs(2);
  stopPhaseTimer(5);
  EXPECT_EQ(getPhaseTimerTotal(5), 0u); // disabled: nothing

  enablePhaseTimer(5);
  startPhaseTimer(5);
  sleepMs(3);
  stopPhaseTimer(5);
  uint64_t First = getPhaseTimerTotal(5);
  EXPECT_GE(First, 3000u);

  // A second stop adds the time since the same start again.
  sleepMs(1);
  stopPhaseTimer(5);
  // With First at 3000, the second stop adds at least 3000 + 1000, for 7000 or more in total.
  EXPECT_GE(getPhaseTimerTotal(5), 2 * First + 1000);

  resetPhaseTimers();
  EXPECT_EQ(getPhaseTimerTotal(5), 0u);
  EXPECT_TRUE(isPhaseTimerEnabled(5));
  disablePhaseTimer(5);
}

TEST(PhaseTimers, OutOfRangeSlotsAreIgnored) {
  enablePhaseTimer(NumPhaseTimers);
  startPhaseTimer(NumPhaseTimers);
  stopPhaseTimer(~0u);
  EXPECT_FALSE(isPhaseTimerEnabled(NumPhaseTimers));
  EXPECT_EQ(getPhaseTimerTotal(NumPhaseTimers), 0u);
  // Slot 40 lies inside the range, unlike NumPhaseTimers itself.
  enablePhaseTimer(40);
  EXPECT_TRUE(isPhaseTimerEnabled(40));
  disablePhaseTimer(40);
}

TEST(PhaseTimers, SlotsArePerThread) {
  resetPhaseTimers();
  enablePhaseTimer(7);
  startPhaseTimer(7);
  sleepMs(1);
  stopPhaseTimer(7);
  uint64_t Mine = getPhaseTimerTotal(7);
  ASSERT_GT(Mine, 0u);
  // The new thread starts with slot 7 disabled and empty, and its reset must not touch this
  // thread's total.
  std::thread Other([] {
    EXPECT_FALSE(isPhaseTimerEnabled(7));
    EXPECT_EQ(getPhaseTimerTotal(7), 0u);
    enablePhaseTimer(7);
    startPhaseTimer(7);
    stopPhaseTimer(7);
    resetPhaseTimers();
  });
  Other.join();
  EXPECT_EQ(getPhaseTimerTotal(7), Mine);
  EXPECT_TRUE(isPhaseTimerEnabled(7));
  disablePhaseTimer(7);
}

} // namespace
