//===- FrontEndDriverFixture.h - The compile driver on a real context -*- C++
//-*-===//
//
// A context of the typical device set up as a compile request sets it up for
// the front-end driver (global LLVM context, thread pool, info sinks on the
// context, built-in resources), and a compiler object that only carries the
// fields the driver needs.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_FRONTENDDRIVERFIXTURE_H
#define VGLC_TESTS_FRONTENDDRIVERFIXTURE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/CompileDriver.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "TestClient.h"

#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

namespace vglc_test {

// The parse step's stand-in: the driver only needs the compiler's fields.
class DriverStandInCompiler : public vglc::Compiler {
public:
  using vglc::Compiler::Compiler;
  unsigned parse(VGLC_SRCSHADER *, bool) override { return 0; }
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override {
    for (unsigned I = 0; I < VGLC_NUM_SYMBOL_KINDS; ++I)
      Counts[I] = 0;
  }
};

class FrontEndDriverFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Client.answerAsTypicalDevice();
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    ASSERT_NE(Ctx, nullptr);
    vgpu::setGlobalContext(Ctx->getLLVMContext());
    createThreadPool();
    vgpu::setSlotPtr(*Ctx->getLLVMContext(), vgpu::SlotInfoSink, &Sinks);
    initBuiltInResources(Ctx->getLimits(), Ctx->getSettings());
  }
  void TearDown() override {
    if (!Ctx)
      return;
    vgpu::setSlotPtr<TInfoSinkPair>(*Ctx->getLLVMContext(), vgpu::SlotInfoSink,
                                    nullptr);
    destroyThreadPool();
    vgpu::setGlobalContext(nullptr);
    VGLCDestroyContext(Ctx);
  }

  TestClient Client;
  vglc::Context *Ctx = nullptr;
  TInfoSinkPair Sinks;
};

} // namespace vglc_test

#endif // VGLC_TESTS_FRONTENDDRIVERFIXTURE_H
