//===- ESZCompiler.h - The GLSL ES compiler ---------------------*- C++ -*-===//
//
// Runs the GLSL front end over one shader's source text. Shaders that use
// foveated or simulated variable-rate shading get the GLSL support functions
// of their stage appended to their source.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_ESZCOMPILER_H
#define GL_CORE_ESZCOMPILER_H

#include "gl_core/Compiler.h"

class TShHandle;

namespace vglc {

// The support functions appended for foveation; both begin with a newline
// and "#line 100", so that their diagnostics are numbered from 100.
extern const char *const FoveationFragmentSupportText;
extern const char *const FoveationVertexSupportText;

// Whether GLSL requests generate IR (on unless turned off; off: they export
// the syntax tree, as with enableASTBlobCaching).
void setGLSLIRGeneration(bool Enable);
bool isGLSLIRGenerationEnabled();

// GLSL requests generate IR while the scope lives.
class GLSLIRGenerationScope {
public:
  GLSLIRGenerationScope() : Before(isGLSLIRGenerationEnabled()) {
    setGLSLIRGeneration(true);
  }
  ~GLSLIRGenerationScope() { setGLSLIRGeneration(Before); }
  GLSLIRGenerationScope(const GLSLIRGenerationScope &) = delete;
  GLSLIRGenerationScope &operator=(const GLSLIRGenerationScope &) = delete;

private:
  bool Before;
};

class ESZCompiler : public Compiler {
public:
  ESZCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options, Context *Ctx,
              llvm::LLVMContext *LLVMCtx, TInfoSink *InfoSink);
  ~ESZCompiler() override;

  unsigned parse(VGLC_SRCSHADER *Request, bool LinkTime) override;
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override;
  bool releaseRequestPool() override;
  VGLC_METADATA_HWSHADER *exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols,
                                                 void *TFMap,
                                                 uint32_t BinningFlag) override;

  // Whether a shader of Version with Source needs the foveation support
  // functions under Options.
  static bool needsFoveationSupport(uint32_t Version, const char *Source,
                                    const ShaderOptions &Options);
  // The support text appended for Stage (empty for stages without one).
  static const char *getFoveationSupportText(unsigned Stage);

  TShHandle *getFrontEnd() const { return FrontEnd; }

private:
  TShHandle *FrontEnd = nullptr;
};

} // namespace vglc

#endif // GL_CORE_ESZCOMPILER_H
