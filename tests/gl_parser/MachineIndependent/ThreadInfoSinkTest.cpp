//===- ThreadInfoSinkTest.cpp - The sink of the running request -----------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ThreadInfoSink.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

namespace {

// Looks up the info sink of the running request through a slot of the global context. It is a
// fatal error when there is no context or the slot is empty. A SlotScope fills the slot for the
// length of a block and puts the earlier value back at its end, so requests can nest.
TEST(ThreadInfoSinkTest, OutsideARequestIsFatal) {
  ASSERT_EQ(vgpu::getGlobalContextIfSet(), nullptr);
  EXPECT_THROW(getThreadInfoSink(), vgpu::FatalError);

  llvm::LLVMContext *Ctx = vgpu::createContext();
  vgpu::setGlobalContext(Ctx);
  EXPECT_THROW(getThreadInfoSink(), vgpu::FatalError);
  vgpu::setGlobalContext(nullptr);
  vgpu::destroyContext(Ctx);
}

TEST(ThreadInfoSinkTest, RequestSinkFromSlotSeven) {
  llvm::LLVMContext *Ctx = vgpu::createContext();
  vgpu::setGlobalContext(Ctx);
  TInfoSinkPair Outer, Inner;
  {
    // The slot stores the address as an integer and owns nothing, so the sinks are declared
    // outside the scopes that use them.
    vgpu::SlotScope Request(*Ctx, vgpu::SlotInfoSink,
                            reinterpret_cast<uintptr_t>(&Outer));
    EXPECT_EQ(&getThreadInfoSink(), &Outer.info);
    {
      vgpu::SlotScope Nested(*Ctx, vgpu::SlotInfoSink,
                             reinterpret_cast<uintptr_t>(&Inner));
      getThreadInfoSink().append("inner");
      EXPECT_EQ(&getThreadInfoSinkPair().debug, &Inner.debug);
    }
    getThreadInfoSink().append("outer");
  }
  EXPECT_EQ(Inner.info.getText(), "inner");
  EXPECT_EQ(Outer.info.getText(), "outer");
  // The context is still set here. The call fails because the slot is empty again.
  EXPECT_THROW(getThreadInfoSink(), vgpu::FatalError);
  vgpu::setGlobalContext(nullptr);
  vgpu::destroyContext(Ctx);
}

} // namespace
