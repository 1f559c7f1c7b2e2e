//===- VGLCompiler.h - The SPIR-V compiler ----------------------*- C++ -*-===//
//
// The compiler of SPIR-V modules: a parse runs the SPIR-V front end (the
// decoder over the request's words and the SPIR-V code generator building
// IR through the IR generator) and keeps the code generator for the symbol
// export. A module that needs link-time values raises the retry flag.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_VGLCOMPILER_H
#define GL_CORE_VGLCOMPILER_H

#include "gl_core/Compiler.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class SPVCodegen;

namespace vglc {

class VGLCompiler : public Compiler {
public:
  VGLCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options, Context *Ctx,
              llvm::LLVMContext *LLVMCtx, TInfoSink *InfoSink);
  ~VGLCompiler() override;

  // 0 success (or deferred to link time), 2 rejected.
  unsigned parse(VGLC_SRCSHADER *Request, bool LinkTime) override;
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override;
  VGLC_METADATA_HWSHADER *exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols,
                                                 void *TFMap,
                                                 uint32_t BinningFlag) override;
  bool isSpirvInput() const override { return true; }

  // The front end's 19 symbol lists (zeros without a code generator).
  void getFrontEndSymbols(uintptr_t Lists[VGLC_NUM_SYMBOL_KINDS]) const;
  // Link-time data: the stage's SpecId values and the input attachments.
  void setSpecConstants(const std::map<uint32_t, uint32_t> *Values) {
    SpecConstants = Values;
  }
  void setInputAttachments(const void *Table) { InputAttachments = Table; }
  void setLinkTimeData(const std::map<uint32_t, uint32_t> *SpecValues,
                       const VGLC_INPUT_ATTACHMENT_INFO *Attachments) override {
    setSpecConstants(SpecValues);
    setInputAttachments(Attachments);
  }
  SPVCodegen *getCodegen() const { return Codegen.get(); }

private:
  std::unique_ptr<LLVMIRGen> OwnedIRGen;
  std::unique_ptr<SPVCodegen> Codegen;
  // Client words copied when they are not 4-byte aligned.
  std::vector<uint32_t> AlignedWords;
  const std::map<uint32_t, uint32_t> *SpecConstants = nullptr;
  const void *InputAttachments = nullptr;
};

} // namespace vglc

#endif // GL_CORE_VGLCOMPILER_H
