//===- FrontEndContextFixture.h - Pool and LLVM context for a test -*- C++
//-*-===//
#ifndef TESTS_GL_PARSER_MACHINEINDEPENDENT_FRONTENDCONTEXTFIXTURE_H
#define TESTS_GL_PARSER_MACHINEINDEPENDENT_FRONTENDCONTEXTFIXTURE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "PoolFixture.h"
#include "llvm/VGPU/VGPUContextState.h"

// A current pool and a current LLVM context (with its user-data slots) for
// the duration of each test.
class FrontEndContextTest : public PoolTest {
protected:
  void SetUp() override {
    PoolTest::SetUp();
    Ctx = vgpu::createContext();
    vgpu::setGlobalContext(Ctx);
  }
  void TearDown() override {
    vgpu::destroyContext(Ctx);
    vgpu::setGlobalContext(nullptr);
    PoolTest::TearDown();
  }
  llvm::LLVMContext *Ctx = nullptr;
};

#endif
