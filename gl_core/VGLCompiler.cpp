//===- VGLCompiler.cpp - The SPIR-V compiler -----------------------------===//
//
// The parse step of a SPIR-V module: the request framing (statistics slot,
// built-in resources) is the GLSL compiler's; the IR generator, the SPIR-V
// code generator and the decoder do the rest.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/VGLCompiler.h"

#include "gl_core/Context.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/ParseStatsScope.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_parser/Include/GLSLFrontEnd.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVDecoder.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <cstring>

using namespace vglc;

VGLCompiler::VGLCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                         Context *Ctx, llvm::LLVMContext *LLVMCtx,
                         TInfoSink *InfoSink)
    : Compiler(Stage, Options, Ctx, LLVMCtx, InfoSink) {}

VGLCompiler::~VGLCompiler() {
  // The code generator owns the managers the IR generator borrows: it goes
  // first and takes them back.
  Codegen.reset();
  IRGen = nullptr;
  OwnedIRGen.reset();
}

unsigned VGLCompiler::parse(VGLC_SRCSHADER *Request, bool LinkTime) {
  NamedTimerRegion Overhead(LLVMCtx, "VGLC parse overhead");
  ParseStatsScope Stats(*this);
  initBuiltInResources(Ctx->getLimits(), Ctx->getSettings());
  ShaderOptions Opts(Options);

  Codegen.reset();
  OwnedIRGen = std::make_unique<LLVMIRGen>(
      this, Stage, moduleNameFromControl(Opts.control()).c_str(),
      !Opts.forceVariables());
  IRGen = OwnedIRGen.get();

  // The six force-high-precision words and the force flag word.
  uint32_t Force[7];
  for (unsigned I = 0; I < 6; ++I)
    Force[I] = Opts.forceHighPrecision(I);
  Force[6] = Opts.forceFlags();
  Codegen = std::make_unique<SPVCodegen>(InfoSink, IRGen, Force,
                                         LinkTime ? SpecConstants : nullptr,
                                         LinkTime ? InputAttachments : nullptr);

  // Client words need not be aligned: an unaligned module is read from an
  // aligned copy.
  uint32_t Size = Request->source ? Request->sourceSize : 0;
  const uint32_t *Words = static_cast<const uint32_t *>(Request->source);
  if (Size && reinterpret_cast<uintptr_t>(Request->source) % 4 != 0) {
    AlignedWords.assign((Size + 3) / 4, 0);
    std::memcpy(AlignedWords.data(), Request->source, Size);
    Words = AlignedWords.data();
  }
  const char *EntryPoint = Opts.entryPoint() ? Opts.entryPoint() : "main";
  Overhead.stop();

  int Decoded;
  {
    SPVDecoder Decoder(Codegen.get(), Words, Size, EntryPoint);
    Codegen->deferralAllowed = !LinkTime;
    Decoded = Decoder.decode();
  }
  Stats.addElapsed();
  if (Codegen->deferForSpecConstArray || Codegen->deferForSubpassInput) {
    setDeferred(true);
    return 0;
  }
  if (!Decoded)
    return 2;
  finishModule(IRGen->takeModule());
  return 0;
}

void VGLCompiler::getFrontEndSymbols(
    uintptr_t Lists[VGLC_NUM_SYMBOL_KINDS]) const {
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    Lists[K] = Codegen ? reinterpret_cast<uintptr_t>(&Codegen->getSymbolList(K))
                       : 0;
}

void VGLCompiler::getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) {
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    Counts[K] = Codegen ? uint32_t(Codegen->getSymbolList(K).size()) : 0;
}
