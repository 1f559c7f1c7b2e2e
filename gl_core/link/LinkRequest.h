//===- LinkRequest.h - What the linker reads of a link request --*- C++ -*-===//
//
// The linker sits below the context and the compilers. What it reads of a
// link request, and the services of the context it uses, come through the
// two types here, never through Context or Compiler:
//
//  - LinkRequest, one link request as the context fills it: the program's
//    stages, the link options, the device (limits, chip and target features
//    as DeviceInfo), the LLVM context and the info sink; and the services:
//    client memory and the print callback, the draw-buffer limit, the
//    compile of a deferred SPIR-V stage, the backend compile of a stage,
//    the symbol-data and link-result releases, the stage modules of the IR
//    shaders, the program metadata and the program binary.
//  - StageCompile, the backend compile of one linked stage module, made by
//    the request (a compiler of the program's kind behind it).
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_LINKREQUEST_H
#define GL_CORE_LINK_LINKREQUEST_H

#include "gl_core/irgen/ShaderRequest.h"
#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <map>
#include <memory>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

namespace vcc {
struct MetadataObjectRecord;
} // namespace vcc

class TInfoSink;

namespace vglc {

struct BinaryPiece;
class GLAnalysisManagers;
struct ProgramBinaryFlags;

// The foveated bin data size of a stage whose options give none.
constexpr uint32_t DefaultFoveatedBinDataSize = 384;

// The out record of StageCompile::copyObjectCode.
struct VGLC_OBJECT_CODE {
  uint8_t *code;
  uint32_t size;
};

// One stage's backend compile: the linked module goes in, the GPU object and
// its hardware-shader record come out. The module stays the linker's: it is
// taken back (takeModule) once the backend ran.
class StageCompile {
public:
  virtual ~StageCompile() = default;

  virtual unsigned getStage() const = 0;
  virtual void setModule(llvm::Module *M) = 0;
  virtual llvm::Module *getModule() const = 0;
  virtual llvm::Module *takeModule() = 0;
  virtual void setNextStage(unsigned Stage) = 0;
  virtual void setSeparateOrTessellation(bool V) = 0;
  virtual void setTransformFeedback(uint32_t ElementCount, uint32_t BufferCount,
                                    const uint32_t InfoA[4],
                                    const uint32_t InfoB[4]) = 0;
  virtual void setTransformFeedbackMap(void *Map) = 0;
  // Reads the shader data of the module's "vtarn_shader_data".
  virtual void readShaderData() = 0;
  virtual const ShaderData &getShaderData() const = 0;

  // The binning variant of a vertex shader: whether the stage needs one,
  // whether the stage itself serves as it, and the variant's own compile.
  virtual bool isBinningVS() const = 0;
  virtual uint32_t setUpBinning(void *TFMap, uint8_t *InPlaceBinning,
                                uint32_t DisableReuse, uint32_t OutputSlotCount,
                                int32_t BuiltInOutputCount) = 0;
  virtual bool isBinningVariant() const = 0;
  virtual void setBinningVariant(bool V) = 0;
  virtual bool isInPlaceBinning() const = 0;
  virtual void setInPlaceBinning(bool V) = 0;

  // The backend through the code-generation driver: 0 success, 2 failure.
  virtual uint32_t compileBackend() = 0;
  virtual const uint8_t *getObjectCode() const = 0;
  virtual uint32_t getObjectCodeSize() const = 0;
  // A copy of the object code for the caller; with MarkBinning bit 6 of
  // word 8 of its section 1 is set.
  virtual void copyObjectCode(VGLC_OBJECT_CODE *Out, uint32_t MarkBinning) = 0;
  // The hardware-shader record of the object; it takes over Symbols. Null
  // when the export yields no record.
  virtual VGLC_METADATA_HWSHADER *
  exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols, void *TFMap,
                         uint32_t BinningFlag) = 0;
  // Prints the hardware shader of Record through the print callback.
  virtual void dumpHWShader(const VGLC_METADATA_HWSHADER *Record) const = 0;
};

// One link request. The context fills the record part and implements the
// services; the request outlives the linker that reads it.
class LinkRequest {
public:
  virtual ~LinkRequest() = default;

  // The program's stages as the driver handed them over (not sorted).
  uint32_t getShaderCount() const { return ShaderCount; }
  VGLC_SRCSHADER_IRSHADER **getShaders() const { return Shaders; }
  // The link options; null for a request that carries none.
  VGLC_LINKPROGRAM_DATA *getOptions() const { return Options; }
  const DeviceInfo &getDevice() const { return Device; }
  llvm::LLVMContext *getLLVMContext() const { return LLVMCtx; }
  TInfoSink *getInfoSink() const { return InfoSink; }

  // ---- Client services ----
  // Writes Text through the client's print callback; a callback that throws
  // loses its line and nothing else.
  virtual void print(const char *Text) const = 0;
  // A client block of memory kind Kind (zeroed with Zero); null when the
  // client's allocation fails.
  virtual void *allocate(uint32_t Kind, uint32_t Size, uint32_t Zero) const = 0;
  // Hands Block back to the client; nothing without a free callback.
  virtual void release(void *Block) const = 0;
  // The draw-buffer limit: set, or asked of the client again.
  virtual void setMaxDrawBuffers(int32_t Value) = 0;
  virtual void refreshMaxDrawBuffers() = 0;

  // ---- Compiles ----
  // The compile of a SPIR-V stage deferred to link time, with the stage's
  // SpecId values and the request's input attachments (either may be null);
  // codes as the compile request's.
  virtual unsigned
  compileForLink(VGLC_SRCSHADER *Source, VGLC_COMPILETOIR_RESULT *Result,
                 const std::map<uint32_t, uint32_t> *SpecValues,
                 const VGLC_INPUT_ATTACHMENT_INFO *Attachments) = 0;
  // The backend compile of a stage, by the SPIR-V or the GLSL compiler.
  virtual std::unique_ptr<StageCompile>
  createStageCompile(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                     bool Spirv) = 0;
  // Writes M as bitcode to the dump file of its identifier followed by
  // Suffix; silent when it cannot.
  virtual void writeModuleBitcode(const llvm::Module &M,
                                  llvm::StringRef Suffix) const = 0;
  // The analysis managers for the link's own pass run over M, kept from
  // one request to the next; the run clears their analyses when it ends.
  virtual GLAnalysisManagers &analysisManagers(llvm::Module &M) = 0;

  // ---- Records ----
  // Deep-copies the kinds of KindMask from From into To; false when the
  // client runs out of memory.
  virtual bool copySymbolData(VGLC_GLSL_SYMBOLDATA *To,
                              const VGLC_GLSL_SYMBOLDATA *From,
                              uint32_t KindMask) = 0;
  // Returns every block of Data to the client and clears it.
  virtual void releaseSymbolData(VGLC_GLSL_SYMBOLDATA &Data) = 0;
  // Returns the lists of the kinds in KindMask to the client.
  virtual void releaseSymbolLists(VGLC_GLSL_SYMBOLDATA &Data,
                                  uint32_t KindMask) const = 0;
  // Returns the records of a link result to the client.
  virtual void releaseResultRecords(VGLC_LINKPROGRAM_RESULT &Result) = 0;
  // The stage module of an IR-shader binary (*Module replaced; null when
  // nothing could be built).
  virtual void rebuildModule(const void *Binary, uint32_t Size,
                             llvm::Module **Module, uint32_t Stage) = 0;
  // The program metadata of a program object into *Out; 0 on success.
  virtual uint32_t fillProgramMetadata(void **Out, const void *Object,
                                       uint32_t Size,
                                       const vcc::MetadataObjectRecord *Stages,
                                       const char *InfoLog) = 0;
  // The program binary of Result's records into Result; 0 on success.
  virtual unsigned writeProgramBinary(const VGLC_LINKPROGRAM_DATA *Options,
                                      const BinaryPiece *Pieces,
                                      const BinaryPiece *ProgramObject,
                                      const ProgramBinaryFlags &Flags,
                                      VGLC_LINKPROGRAM_RESULT *Result,
                                      llvm::StringRef InfoLog) = 0;

protected:
  uint32_t ShaderCount = 0;
  VGLC_SRCSHADER_IRSHADER **Shaders = nullptr;
  VGLC_LINKPROGRAM_DATA *Options = nullptr;
  DeviceInfo Device;
  llvm::LLVMContext *LLVMCtx = nullptr;
  TInfoSink *InfoSink = nullptr;
};

} // namespace vglc

#endif // GL_CORE_LINK_LINKREQUEST_H
