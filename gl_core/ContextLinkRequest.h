//===- ContextLinkRequest.h - The link request a context fills --*- C++ -*-===//
//
// ContextLinkRequest is the LinkRequest of a context: it records the stages,
// the options, the device and the sinks of one link, and serves the linker's
// calls with the context's client callbacks, its compilers and the record
// helpers of gl_core.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_CONTEXTLINKREQUEST_H
#define GL_CORE_CONTEXTLINKREQUEST_H

#include "gl_core/link/LinkRequest.h"

namespace vglc {

class Context;

class ContextLinkRequest final : public LinkRequest {
public:
  // Options may be null (a linker that runs its steps by hand).
  ContextLinkRequest(Context &Ctx, uint32_t ShaderCount,
                     VGLC_SRCSHADER_IRSHADER **Shaders,
                     VGLC_LINKPROGRAM_DATA *Options, TInfoSink *InfoSink);

  void print(const char *Text) const override;
  void *allocate(uint32_t Kind, uint32_t Size, uint32_t Zero) const override;
  void release(void *Block) const override;
  void setMaxDrawBuffers(int32_t Value) override;
  void refreshMaxDrawBuffers() override;

  unsigned
  compileForLink(VGLC_SRCSHADER *Source, VGLC_COMPILETOIR_RESULT *Result,
                 const std::map<uint32_t, uint32_t> *SpecValues,
                 const VGLC_INPUT_ATTACHMENT_INFO *Attachments) override;
  std::unique_ptr<StageCompile>
  createStageCompile(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                     bool Spirv) override;
  void writeModuleBitcode(const llvm::Module &M,
                          llvm::StringRef Suffix) const override;
  GLAnalysisManagers &analysisManagers(llvm::Module &M) override;

  bool copySymbolData(VGLC_GLSL_SYMBOLDATA *To,
                      const VGLC_GLSL_SYMBOLDATA *From,
                      uint32_t KindMask) override;
  void releaseSymbolData(VGLC_GLSL_SYMBOLDATA &Data) override;
  void releaseSymbolLists(VGLC_GLSL_SYMBOLDATA &Data,
                          uint32_t KindMask) const override;
  void releaseResultRecords(VGLC_LINKPROGRAM_RESULT &Result) override;
  void rebuildModule(const void *Binary, uint32_t Size, llvm::Module **Module,
                     uint32_t Stage) override;
  uint32_t fillProgramMetadata(void **Out, const void *Object, uint32_t Size,
                               const vcc::MetadataObjectRecord *Stages,
                               const char *InfoLog) override;
  unsigned writeProgramBinary(const VGLC_LINKPROGRAM_DATA *Options,
                              const BinaryPiece *Pieces,
                              const BinaryPiece *ProgramObject,
                              const ProgramBinaryFlags &Flags,
                              VGLC_LINKPROGRAM_RESULT *Result,
                              llvm::StringRef InfoLog) override;

private:
  Context &Ctx;
};

} // namespace vglc

#endif // GL_CORE_CONTEXTLINKREQUEST_H
