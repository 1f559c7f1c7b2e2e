//===- VGLCompiler.h - The SPIR-V compiler ----------------------*- C++ -*-===//
//
// The compiler of SPIR-V modules. The SPIR-V front end is not part of this
// build: a parse reports that in the info log and rejects the shader, so a
// request fails cleanly instead of being read as GLSL text.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_VGLCOMPILER_H
#define GL_CORE_VGLCOMPILER_H

#include "gl_core/Compiler.h"

namespace vglc {

// The info-log line of a SPIR-V compile while there is no SPIR-V front end.
extern const char *const MsgSpirvFrontEndMissing;

class VGLCompiler : public Compiler {
public:
  VGLCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options, Context *Ctx,
              llvm::LLVMContext *LLVMCtx, TInfoSink *InfoSink);
  ~VGLCompiler() override;

  unsigned parse(VGLC_SRCSHADER *Request, bool LinkTime) override;
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override;
  bool isSpirvInput() const override { return true; }
};

} // namespace vglc

#endif // GL_CORE_VGLCOMPILER_H
