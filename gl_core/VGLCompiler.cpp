//===- VGLCompiler.cpp - The SPIR-V compiler -----------------------------===//
//
// The parse step of a SPIR-V module. The request framing (statistics slot,
// built-in resources) is the GLSL compiler's; the decoder and the SPIR-V code
// generator are not in this build, so the shader is rejected with a line in
// the info log.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/VGLCompiler.h"

#include "gl_core/Context.h"
#include "gl_core/ParseStatsScope.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/Utils.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/VGPU/VGPUContextState.h"

using namespace vglc;

const char *const vglc::MsgSpirvFrontEndMissing =
    "ERROR: SPIR-V input is not supported by this build of the compiler\n";

VGLCompiler::VGLCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                         Context *Ctx, llvm::LLVMContext *LLVMCtx,
                         TInfoSink *InfoSink)
    : Compiler(Stage, Options, Ctx, LLVMCtx, InfoSink) {}

VGLCompiler::~VGLCompiler() = default;

unsigned VGLCompiler::parse(VGLC_SRCSHADER *, bool) {
  NamedTimerRegion Overhead(LLVMCtx, "VGLC parse overhead");
  ParseStatsScope Stats(*this);
  initBuiltInResources(Ctx->getLimits(), Ctx->getSettings());
  Overhead.stop();
  if (InfoSink)
    InfoSink->append(MsgSpirvFrontEndMissing);
  Stats.addElapsed();
  return 2;
}

void VGLCompiler::getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) {
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    Counts[K] = 0;
}
