//===- ContextLinkRequest.cpp - The link request a context fills ----------===//
//
// The services of a link request are the context's own: its client
// callbacks, its compilers (the SPIR-V compiler for a SPIR-V program, the
// GLSL compiler otherwise) and the symbol-data, result-record, IR-shader and
// program-binary helpers, each called with the context.
//
//===----------------------------------------------------------------------===//
#include "gl_core/ContextLinkRequest.h"

#include "gl_core/Compiler.h"
#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/IRShaderBinary.h"
#include "gl_core/LinkResultChecks.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/ProgramBinary.h"
#include "gl_core/VGLCompiler.h"

using namespace vglc;

namespace {

// A compiler of the program's kind, driven by the linker.
class CompilerStageCompile final : public StageCompile {
public:
  // Takes sole ownership of the compiler. C must not be null: the methods below go through it
  // without a check, and each one hands its arguments and result on unchanged, so state such as
  // the module and the binning flags lives in the compiler and not in this wrapper.
  explicit CompilerStageCompile(std::unique_ptr<Compiler> C)
      : C(std::move(C)) {}

  unsigned getStage() const override { return C->getStage(); }
  void setModule(llvm::Module *M) override { C->setModule(M); }
  llvm::Module *getModule() const override { return C->getModule(); }
  llvm::Module *takeModule() override { return C->takeModule(); }
  void setNextStage(unsigned Stage) override { C->setNextStage(Stage); }
  void setSeparateOrTessellation(bool V) override {
    C->setSeparateOrTessellation(V);
  }
  void setTransformFeedback(uint32_t ElementCount, uint32_t BufferCount,
                            const uint32_t InfoA[4],
                            const uint32_t InfoB[4]) override {
    // InfoA and InfoB are plain pointers despite the [4] in their declarations, so the language
    // does not check their length; the caller has to supply four elements in each.
    C->setTransformFeedback(ElementCount, BufferCount, InfoA, InfoB);
  }
  void setTransformFeedbackMap(void *Map) override {
    C->setTransformFeedbackMap(Map);
  }
  void readShaderData() override { C->readShaderData(); }
  const ShaderData &getShaderData() const override {
    // A const unique_ptr still yields a non-const Compiler, so the cast is what makes this const
    // method use the const getShaderData.
    return static_cast<const Compiler &>(*C).getShaderData();
  }
  bool isBinningVS() const override { return C->isBinningVS(); }
  uint32_t setUpBinning(void *TFMap, uint8_t *InPlaceBinning,
                        uint32_t DisableReuse, uint32_t OutputSlotCount,
                        int32_t BuiltInOutputCount) override {
    return C->setUpBinning(TFMap, InPlaceBinning, DisableReuse, OutputSlotCount,
                           BuiltInOutputCount);
  }
  bool isBinningVariant() const override { return C->isBinningVariant(); }
  void setBinningVariant(bool V) override { C->setBinningVariant(V); }
  bool isInPlaceBinning() const override { return C->isInPlaceBinning(); }
  void setInPlaceBinning(bool V) override { C->setInPlaceBinning(V); }
  uint32_t compileBackend() override { return C->compileBackend(); }
  const uint8_t *getObjectCode() const override { return C->getObjectCode(); }
  uint32_t getObjectCodeSize() const override { return C->getObjectCodeSize(); }
  void copyObjectCode(VGLC_OBJECT_CODE *Out, uint32_t MarkBinning) override {
    C->copyObjectCode(Out, MarkBinning);
  }
  VGLC_METADATA_HWSHADER *
  exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols, void *TFMap,
                         uint32_t BinningFlag) override {
    // The call is virtual and ESZCompiler overrides it, so the record is built by the code for the
    // program's kind.
    return C->exportHWShaderMetadata(Symbols, TFMap, BinningFlag);
  }
  void dumpHWShader(const VGLC_METADATA_HWSHADER *Record) const override {
    C->dumpHWShader(Record);
  }

private:
  // Destroying the wrapper destroys the compiler with it.
  std::unique_ptr<Compiler> C;
};

} // namespace

// The inherited fields are assigned in the body because a derived class cannot name them in its
// initializer list, and this-> is needed because the parameters hide them. Options is only stored
// here, never read, so a null value passes through.
ContextLinkRequest::ContextLinkRequest(Context &Ctx, uint32_t ShaderCount,
                                       VGLC_SRCSHADER_IRSHADER **Shaders,
                                       VGLC_LINKPROGRAM_DATA *Options,
                                       TInfoSink *InfoSink)
    : Ctx(Ctx) {
  this->ShaderCount = ShaderCount;
  this->Shaders = Shaders;
  this->Options = Options;
  this->InfoSink = InfoSink;
  // Read once from the context; createStageCompile later gives this same LLVM context to each
  // compiler it makes.
  LLVMCtx = Ctx.getLLVMContext();
  Device = Ctx.getDeviceInfo();
}

void ContextLinkRequest::print(const char *Text) const { Ctx.print(Text); }

void *ContextLinkRequest::allocate(uint32_t Kind, uint32_t Size,
                                   uint32_t Zero) const {
  return clientAllocate(Ctx, Kind, Size, Zero);
}

// Without a free callback this does nothing and the block stays allocated. Block is not tested for
// null before it reaches the callback.
void ContextLinkRequest::release(void *Block) const {
  if (VGLC_FREE_FN Free = Ctx.getFreeCallback())
    Free(Ctx.getClientHandle(), Block);
}

// The value goes straight to the context; the request keeps no copy.
void ContextLinkRequest::setMaxDrawBuffers(int32_t Value) {
  Ctx.setMaxDrawBuffers(Value);
}

void ContextLinkRequest::refreshMaxDrawBuffers() {
  Ctx.refreshMaxDrawBuffers();
}

unsigned ContextLinkRequest::compileForLink(
    VGLC_SRCSHADER *Source, VGLC_COMPILETOIR_RESULT *Result,
    const std::map<uint32_t, uint32_t> *SpecValues,
    const VGLC_INPUT_ATTACHMENT_INFO *Attachments) {
  return Ctx.compileForLink(Source, Result, SpecValues, Attachments);
}

// The Options parameter hides the request's own link options; these are the shader options of one
// stage. The compiler receives pointers to the context, the LLVM context and the info sink, so all
// three must stay alive while it uses them.
std::unique_ptr<StageCompile> ContextLinkRequest::createStageCompile(
    unsigned Stage, const VGLC_SHADER_OPTIONS *Options, bool Spirv) {
  std::unique_ptr<Compiler> C;
  if (Spirv)
    C = std::make_unique<VGLCompiler>(Stage, Options, &Ctx, LLVMCtx, InfoSink);
  else
    C = std::make_unique<ESZCompiler>(Stage, Options, &Ctx, LLVMCtx, InfoSink);
  // The wrapper forwards no parse call; a module is handed to the compiler through setModule.
  return std::make_unique<CompilerStageCompile>(std::move(C));
}

void ContextLinkRequest::writeModuleBitcode(const llvm::Module &M,
                                            llvm::StringRef Suffix) const {
  // A static function of Compiler, so no stage compiler has to exist when a module is written.
  Compiler::writeModuleBitcode(M, Suffix);
}

GLAnalysisManagers &ContextLinkRequest::analysisManagers(llvm::Module &M) {
  return Ctx.pipelineCache().managers(M);
}

bool ContextLinkRequest::copySymbolData(VGLC_GLSL_SYMBOLDATA *To,
                                        const VGLC_GLSL_SYMBOLDATA *From,
                                        uint32_t KindMask) {
  return copyGLSLSymbolData(Ctx, To, From, KindMask);
}

void ContextLinkRequest::releaseSymbolData(VGLC_GLSL_SYMBOLDATA &Data) {
  releaseGLSLSymbolData(Ctx, Data);
}

// Unlike releaseSymbolData, this passes a mask on to its helper.
void ContextLinkRequest::releaseSymbolLists(VGLC_GLSL_SYMBOLDATA &Data,
                                            uint32_t KindMask) const {
  releaseGLSLSymbolLists(Ctx, Data, KindMask);
}

void ContextLinkRequest::releaseResultRecords(VGLC_LINKPROGRAM_RESULT &Result) {
  releaseLinkResultRecords(Ctx, Result);
}

// No status is returned; Module is the only out parameter the caller can inspect.
void ContextLinkRequest::rebuildModule(const void *Binary, uint32_t Size,
                                       llvm::Module **Module, uint32_t Stage) {
  rebuildModuleFromIRShader(Binary, Size, &Ctx, Module, Stage);
}

uint32_t ContextLinkRequest::fillProgramMetadata(
    void **Out, const void *Object, uint32_t Size,
    const vcc::MetadataObjectRecord *Stages, const char *InfoLog) {
  // The exporter lives for this one call, so nothing is carried from one export to the next, and
  // what Out receives must not point into it.
  MetaDataExportGL Exporter(&Ctx);
  return Exporter.fillProgramMetadata(Out, Object, Size, Stages, InfoLog);
}

unsigned ContextLinkRequest::writeProgramBinary(
    const VGLC_LINKPROGRAM_DATA *Options, const BinaryPiece *Pieces,
    const BinaryPiece *ProgramObject, const ProgramBinaryFlags &Flags,
    VGLC_LINKPROGRAM_RESULT *Result, llvm::StringRef InfoLog) {
  // The vglc:: prefix is required: inside this method the bare name finds the member, which hides
  // the free function that takes the context first.
  return vglc::writeProgramBinary(&Ctx, Options, Pieces, ProgramObject, Flags,
                                  Result, InfoLog);
}
