//===- Compiler.h - One shader's way through the compiler -------*- C++ -*-===//
//
// A Compiler carries one shader: the compile request makes one per request,
// the link driver one per stage for the backend. The base class holds what
// every shader needs (context, stage, options, module, client buffers) and
// the steps that do not depend on the source language: the IR-shader export,
// bitcode dump files, the shader-data metadata and the module set-up after a
// parse. ESZCompiler (GLSL ES) and VGLCompiler (SPIR-V) supply the front end.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_COMPILER_H
#define GL_CORE_COMPILER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/link/LinkRequest.h"
#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
} // namespace llvm

class TInfoSink;
class LLVMIRGen;
struct LLCLibOptions;

namespace vglc {

class Context;
class MetaDataExportGL;

// Names of the module-level metadata that the compilers write.
constexpr const char *ShaderDataNodeName = vgpu::contract::ShaderData;
constexpr const char *NoBasePointersNodeName = vgpu::contract::NoBasePointers;
constexpr const char *UavSizesInElementsNodeName =
    vgpu::contract::UavSizesInElements;
constexpr const char *ConstantStoreLimitsNodeName =
    vgpu::contract::ConstantStoreLimits;

// The constant-store limit of a stage when the options give none; a stage
// above 5 is a fatal assertion.
int32_t getDefaultConstantStoreLimit(unsigned Stage);

// The dump file name of a module identifier or request name: its last path
// component with unsafe characters replaced ("temp" for an empty one).
std::string safeDumpBaseName(llvm::StringRef Identifier);

class Compiler : public ShaderRequest {
public:
  Compiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options, Context *Ctx,
           llvm::LLVMContext *LLVMCtx, TInfoSink *InfoSink);
  ~Compiler() override;
  Compiler(const Compiler &) = delete;
  Compiler &operator=(const Compiler &) = delete;

  // Runs the front end over Request: 0 success, 2 rejected.
  virtual unsigned parse(VGLC_SRCSHADER *Request, bool LinkTime) = 0;
  // The number of exported symbols of each of the 19 kinds.
  virtual void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) = 0;
  // Called once the module is generated: makes what the optimiser and the
  // export still read independent of the request's pool, and returns whether
  // the pool mark of the request may be popped now.
  virtual bool releaseRequestPool() { return false; }
  void reportInternalError(const char *Message) override;
  bool isSpirvInput() const override { return false; }

  void *allocateClientBuffer(uint32_t Size) override;

  // Reads the shader data of the module's "vtarn_shader_data".
  void readShaderData();

  // Writes the IR-shader record from the module (or, with FromSource, from
  // the source words); null on failure.
  VGLC_METADATA_IRSHADER *exportIRShader(bool FromSource, bool Quiet);
  // Writes the IR-shader record from the serialised syntax tree in the
  // client buffer; null on failure.
  VGLC_METADATA_IRSHADER *exportIRShaderFromBlob();

  // Writes Module as bitcode to the file named by its identifier (reduced to
  // a safe base name) followed by Suffix; silent when the file cannot be
  // opened. The module of an unnamed request names no file: nothing is
  // written. Returns whether a file was written.
  static bool writeModuleBitcode(const llvm::Module &Module,
                                 llvm::StringRef Suffix);

  // Runs the GL optimisation pipeline over the module (none: nothing to
  // do). 0 on success; 2 when the module is broken on the way in (or a
  // verifier option finds it broken), with an internal-error line in the
  // info log.
  unsigned optimize();
  void setSpirvKill(bool V) override { SpirvKill = V; }
  bool hasSpirvKill() const { return SpirvKill; }

  void finishModule(llvm::Module *Generated) override;
  // Replaces the module; a different previous module is deleted.
  void setModule(llvm::Module *M);
  llvm::Module *takeModule() override;
  void setTransformFeedback(uint32_t ElementCount, uint32_t BufferCount,
                            const uint32_t InfoA[4], const uint32_t InfoB[4]);
  // Decides whether the vertex shader also serves as its binning shader:
  // small single-block shaders do; others when the binning simplification
  // would drop nothing. Sets *InPlaceBinning; returns 0.
  uint32_t setUpBinning(void *TFMap, uint8_t *InPlaceBinning,
                        uint32_t DisableReuse, uint32_t OutputSlotCount,
                        int32_t BuiltInOutputCount);
  // The binning simplification; with Apply 0 it only sets *Drops when the
  // binning variant would drop something.
  void simplifyForBinning(void *TFMap, uint8_t *Drops, uint32_t Apply);

  // The backend step: the binning variant or the stage through the
  // code-generation driver. 0 success, 2 failure.
  uint32_t compileBackend();
  uint32_t compileBinningShader();
  uint32_t runCodeGen();
  // The base names of the object dump files of a successful run.
  std::vector<std::string> getObjectFileNames() const;
  // Writes the object code to Name followed by ".o"; silent on failure.
  void writeObjectFile(const char *Name);
  // A copy of the object code for the caller; with MarkBinning bit 6 of
  // word 8 of its section 1 is set.
  void copyObjectCode(VGLC_OBJECT_CODE *Out, uint32_t MarkBinning);
  // Wraps the object code into a hardware-shader record that takes over
  // Symbols (left zeroed); in the GLSL and SPIR-V compilers a
  // vertex-processing stage given the captures of TFMap and captured
  // elements also gets its transform-feedback entries. Null when the export
  // yields no record.
  virtual VGLC_METADATA_HWSHADER *
  exportHWShaderMetadata(VGLC_GLSL_SYMBOLDATA *Symbols, void *TFMap,
                         uint32_t BinningFlag);
  // Prints the hardware shader of Record (its metadata, the object's
  // constant table, listing and statistics) and its GLSL data through the
  // client's print callback.
  void dumpHWShader(const VGLC_METADATA_HWSHADER *Record) const;
  const uint8_t *getObjectCode() const { return ObjectCode; }
  uint32_t getObjectCodeSize() const { return ObjectCodeSize; }
  // Sets the driver's options for this stage from the shader options, the
  // context, the chip and this compiler.
  void setBackendOptions(LLCLibOptions &O) const;

  // Statistics records of the control record (null without one).
  void *getStatsRecord() const;
  void *getShaderStatsRecord() const;
  bool isBinningVS() const;

  // Accessors.
  Context *getContext() const { return Ctx; }
  DeviceInfo *getDevice() override { return Device.Limits ? &Device : nullptr; }
  llvm::LLVMContext *getLLVMContext() const override { return LLVMCtx; }
  TInfoSink *getInfoSink() const override { return InfoSink; }
  unsigned getStage() const { return Stage; }
  unsigned getNextStage() const { return NextStage; }
  void setNextStage(unsigned S) { NextStage = S; }
  const VGLC_SHADER_OPTIONS *getOptions() const override { return Options; }
  LLVMIRGen *getIRGenerator() const override { return IRGen; }
  llvm::Module *getModule() const { return Module; }
  const ShaderData &getShaderData() const { return Data; }
  ShaderData &getShaderData() override { return Data; }
  bool isBinningVariant() const { return Variant != 0; }
  void setBinningVariant(bool V) { Variant = V ? 1 : 0; }
  bool isInPlaceBinning() const { return InPlaceBinning != 0; }
  void setInPlaceBinning(bool V) { InPlaceBinning = V ? 1 : 0; }
  bool isDeferred() const { return Deferred != 0; }
  void setDeferred(bool V) { Deferred = V ? 1 : 0; }
  bool isSeparateOrTessellation() const { return SeparateOrTess != 0; }
  void setSeparateOrTessellation(bool V) { SeparateOrTess = V ? 1 : 0; }
  VGLC_GLSL_SYMBOLDATA &getSymbolData() { return Symbols; }
  void *getTransformFeedbackMap() const { return TFMap; }
  void setTransformFeedbackMap(void *Map) { TFMap = Map; }
  uint32_t getTFElementCount() const { return TFElementCount; }
  uint32_t getTFBufferCount() const { return TFBufferCount; }
  const uint32_t *getTFBufferInfoA() const { return TFBufferInfoA; }
  const uint32_t *getTFBufferInfoB() const { return TFBufferInfoB; }
  void *getClientBuffer() const { return ClientBuffer; }
  uint32_t getClientBufferSize() const { return ClientBufferSize; }
  void setSource(const void *Source, uint32_t Size, const char *EntryPoint) {
    SourcePtr = Source;
    SourceSize = Size;
    SourceEntryPoint = EntryPoint;
  }
  const void *getSource() const { return SourcePtr; }
  uint32_t getSourceSize() const { return SourceSize; }
  const char *getSourceEntryPoint() const { return SourceEntryPoint; }
  // What a compile at link time reads: the stage's SpecId values and the
  // request's input attachments (either may be null).
  virtual void setLinkTimeData(const std::map<uint32_t, uint32_t> *SpecValues,
                               const VGLC_INPUT_ATTACHMENT_INFO *Attachments) {
    (void)SpecValues;
    (void)Attachments;
  }
  uint32_t getFoveatedBinDataSize() const { return FoveatedBinDataSize; }

  // The compiler's exporter of symbol data and shader records.
  MetaDataExportGL &getExporter() { return *Exporter; }
  void setIRGenerator(LLVMIRGen *Gen) override;

protected:
  // One VGLC_TF_OUTPUT_ENTRY: second buffer word, location, start
  // component, component count, byte offset, buffer.
  using FeedbackEntry = std::array<uint32_t, 6>;
  // The record of exportHWShaderMetadata; when it has to carry feedback
  // entries, Block is its VGLC_TF_INFO block.
  VGLC_METADATA_HWSHADER *exportRecord(VGLC_GLSL_SYMBOLDATA *Symbols,
                                       void *TFMap, uint32_t BinningFlag,
                                       uint8_t *&Block);
  // Writes Outputs (sorted by location, then start component) and the
  // buffer entries {stride, buffer} of Buffers into Block; false when the
  // client runs out of memory.
  bool writeFeedbackEntries(uint8_t *Block, std::vector<FeedbackEntry> Outputs,
                            const std::vector<uint32_t> &Buffers);

  std::unique_ptr<MetaDataExportGL> Exporter;
  TInfoSink *InfoSink = nullptr;
  ShaderData Data;
  Context *Ctx = nullptr;
  // The device of Ctx (or, without one, of the thread's current context).
  DeviceInfo Device;
  unsigned Stage = 0;
  unsigned NextStage = VGLC_STAGE_NONE;
  const VGLC_SHADER_OPTIONS *Options = nullptr;
  // Owned by the compiler once IR generation makes one.
  LLVMIRGen *IRGen = nullptr;
  llvm::Module *Module = nullptr;
  uint8_t Variant = 0;
  uint8_t InPlaceBinning = 0;
  uint8_t Deferred = 0;
  uint8_t SeparateOrTess = 0;
  bool SpirvKill = false;
  uint8_t *ObjectCode = nullptr;
  uint32_t ObjectCodeSize = 0;
  VGLC_GLSL_SYMBOLDATA Symbols{};
  void *TFMap = nullptr;
  llvm::LLVMContext *LLVMCtx = nullptr;
  uint32_t TFElementCount = 0;
  uint32_t TFBufferCount = 0;
  uint32_t TFBufferInfoA[4] = {};
  uint32_t TFBufferInfoB[4] = {};
  uint32_t ClientBufferSize = 0;
  void *ClientBuffer = nullptr;
  const void *SourcePtr = nullptr;
  uint32_t SourceSize = 0;
  const char *SourceEntryPoint = nullptr;
  uint32_t FoveatedBinDataSize = DefaultFoveatedBinDataSize;
  // Symbol counts of the last export, as the front end reported them.
  uint32_t SymbolCounts[VGLC_NUM_SYMBOL_KINDS] = {};
};

} // namespace vglc

#endif // GL_CORE_COMPILER_H
