//===- LinkBackend.cpp - The per-stage backend compiles of a link ---------===//
//
// Linker::compileStages gives each linked stage module, from the last stage
// to the first, to a compiler of the program's kind, which runs the backend
// through the code-generation driver. With dynamic constant ranges every
// stage is offered what the stages compiled before it left of the constant
// store. A failed compile ends the link with its code; its messages are in
// the info log.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/VGLCompiler.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

using namespace vglc;

namespace {

// The constant-store registers the stage used, or false when the module
// does not say so as an integer.
bool readConstantStoreUsed(const llvm::Module &M, uint32_t &Used) {
  const llvm::NamedMDNode *N =
      M.getNamedMetadata(vgpu::contract::ConstantStoreUsed);
  if (!N || N->getNumOperands() == 0 || N->getOperand(0)->getNumOperands() == 0)
    return false;
  auto *C = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(
      N->getOperand(0)->getOperand(0));
  if (!C || C->getValue().getActiveBits() > 32)
    return false;
  Used = uint32_t(C->getZExtValue());
  return Used != 0xFFFFFFFFu;
}

void offerConstantStore(llvm::Module &M, uint32_t Remaining) {
  llvm::NamedMDNode *N =
      M.getOrInsertNamedMetadata(vgpu::contract::ConstantStoreLimits);
  N->clearOperands();
  llvm::LLVMContext &C = M.getContext();
  N->addOperand(llvm::MDNode::get(
      C, llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(
             llvm::Type::getInt32Ty(C), Remaining))));
}

} // namespace

unsigned Linker::compileStages(llvm::Module **Modules,
                               VGLC_LINKPROGRAM_RESULT *) {
  uint32_t Limit = 0;
  setConstantStoreLimits(Modules, Limit);
  uint32_t Remaining = Limit;
  if (shaderCount == 1 && stageCodes[0] == VGLC_STAGE_COMPUTE)
    Remaining = (isGLPath && context->getFamily() == 4) ? 128 : 192;
  bool Dynamic = linkData && (linkData->flags & VGLC_LINK_DYNAMIC_CONST_RANGE);
  bool SecondIsTess =
      shaderCount >= 2 && stageCodes[1] == VGLC_STAGE_TESS_CONTROL;

  for (uint32_t N = shaderCount; N-- > 0;) {
    llvm::Module *M = Modules[N];
    if (!M)
      continue;
    std::unique_ptr<Compiler> C;
    const VGLC_SHADER_OPTIONS *Opts = &shaders[N]->options;
    if (isSPIRV)
      C = std::make_unique<VGLCompiler>(stageCodes[N], Opts, context,
                                        llvmContext, infoSink);
    else
      C = std::make_unique<ESZCompiler>(stageCodes[N], Opts, context,
                                        llvmContext, infoSink);
    C->setModule(M);
    C->setNextStage(N + 1 < shaderCount ? stageCodes[N + 1]
                                        : uint32_t(VGLC_STAGE_NONE));
    C->setSeparateOrTessellation(isSeparable || SecondIsTess);
    uint32_t Stage = stageCodes[N];
    bool Last = N + 1 == shaderCount;
    bool VertexProcessing = Stage == VGLC_STAGE_VERTEX ||
                            Stage == VGLC_STAGE_TESS_EVAL ||
                            Stage == VGLC_STAGE_GEOMETRY;
    bool Feeds = VertexProcessing &&
                 (Last || stageCodes[N + 1] == VGLC_STAGE_FRAGMENT) &&
                 (isSPIRV ? M->getNamedMetadata("tarn.transform.feedback") != nullptr
                          : linkData && linkData->count != 0);
    if (Feeds && tfElementCount != 0)
      C->setTransformFeedback(tfElementCount, tfBufferCount, tfBufferInfo,
                              tfBufferInfo + 4);
    C->setTransformFeedbackMap(Feeds ? tfVaryingMap.get() : nullptr);
    C->readShaderData();
    if (C->isBinningVS()) {
      // Whether the vertex shader also serves as its binning shader.
      const VGLC_GLSL_SYMBOLDATA &D = symbolData[N];
      uint32_t Elements = 0;
      for (uint32_t K = 0; K < activeRecordCount(D, KindOutput); ++K)
        Elements += D.symbols[KindOutput][K].elementCount & 0xFFFF;
      uint8_t InPlace = 0;
      C->setUpBinning(Feeds ? tfVaryingMap.get() : nullptr, &InPlace,
                      ShaderOptions(Opts).disableReuseSimpleVSAsBS(), Elements,
                      int32_t(activeRecordCount(D, KindBuiltInOutput)));
      C->setInPlaceBinning(InPlace);
    }
    if (Dynamic)
      offerConstantStore(*M, Remaining);
    uint32_t Code = C->compileBackend();
    // The module stays the linker's.
    llvm::Module *Compiled = C->takeModule();
    (void)Compiled;
    if (Code != 0)
      return Code;
    if (Dynamic) {
      uint32_t Used = 0;
      if (!readConstantStoreUsed(*M, Used)) {
        infoSink->append("Internal compiler error: no constant-store use of "
                         "the compiled stage\n");
        return 4;
      }
      Remaining = Used > Remaining ? 0 : Remaining - Used;
    }
    // The hardware-shader records come from the shader-metadata export.
    return reportLinkStepNotAvailable(infoSink, StepHWShaderExport);
  }
  return reportLinkStepNotAvailable(infoSink, StepHWShaderExport);
}
