//===- MetaDataExportGL.h - GLSL symbol data and IR-shader records -*- C++ -*-===//
//
// Turns what a compile produced into records in client memory: the GLSL
// symbol data of a shader (one array of VGLC_GLSL_SYMBOL records per symbol
// kind, built from the IR generator's 19 symbol lists) and the IR-shader
// record with its binary. Every block comes from the context's client with
// its memory kind; the release functions return them.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_METADATAEXPORTGL_H
#define GL_CORE_METADATAEXPORTGL_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/IRShaderBinary.h"
#include "vglc/vglc.h"

#include <array>
#include <cstdint>
#include <vector>

namespace llvm {
class Module;
} // namespace llvm

class Symbol;
class SymbolManager;

namespace vcc {
class MetadataContext;
struct MetadataObjectRecord;
} // namespace vcc

namespace vglc {

class Context;

// The IR generator's symbol lists, one per kind; null stands for an empty
// list.
using GLSLSymbolLists =
    std::array<const std::vector<Symbol *> *, VGLC_NUM_SYMBOL_KINDS>;
// The lists of a symbol manager (all null without one).
GLSLSymbolLists getSymbolLists(SymbolManager *Manager);

// Data-type index of a symbol of Kind (0 "GL_FLOAT" ... 142
// "GL_UNEXPECTED_TYPE"), stored in byte 1 of record word 20.
uint32_t getGLDataType(uint32_t Kind, const Symbol *Sym);

// The room every NamedConstant array has.
constexpr uint32_t NamedConstantRecordRoom = 67;

// The stage slot of a program's hardware shader of stage code Stage (the
// binning variant of a vertex shader with Binning) in the program layout's
// object table; NoProgramStageSlot for a stage without one.
constexpr uint32_t NoProgramStageSlot = 12;
uint32_t getProgramStageSlot(uint32_t Stage, bool Binning);

class MetaDataExportGL {
public:
  explicit MetaDataExportGL(Context *Ctx) : Ctx(Ctx) {}
  MetaDataExportGL(const MetaDataExportGL &) = delete;
  MetaDataExportGL &operator=(const MetaDataExportGL &) = delete;

  // The IR-shader record of a module: stage, version, symbol data from the
  // lists and the module-form binary (which takes *Module). Null when memory
  // runs out; the record is then not handed out.
  VGLC_METADATA_IRSHADER *exportIRShader(uint32_t Stage,
                                         uint32_t ShaderVersion,
                                         llvm::Module **Module,
                                         const GLSLSymbolLists *Lists);
  // The record of the source form, with a copy of the entry-point name.
  VGLC_METADATA_IRSHADER *
  exportIRShaderFromSource(uint32_t Stage, uint32_t ShaderVersion,
                           const char *Source, uint32_t Length,
                           const char *EntryPoint);
  // The record of the syntax-tree form.
  VGLC_METADATA_IRSHADER *exportIRShaderFromBlob(uint32_t Stage,
                                                 uint32_t ShaderVersion,
                                                 SyntaxTreeBlobRef Blob);

  // The hardware-shader record of a compiled object: the stage's metadata
  // tree filled from the object (word 60), the symbol data and the shader
  // data words 57-59. Null when the fill fails or memory runs out.
  VGLC_METADATA_HWSHADER *
  exportHWShaderMetadata(uint32_t Stage, uint32_t ShaderVersion,
                         const void *Object, uint32_t ObjectSize,
                         const GLSLSymbolLists *Lists,
                         uint32_t CastUniformsToFloat,
                         uint32_t IsAdvancedBlendEnabled, uint32_t BuilderFlag,
                         uint32_t NumViews, uint8_t KindFilter);
  // The program metadata of a program object into *Out (kind 4); the
  // builder's status, 0 on success. Its stage elements come from the twelve
  // stage-slot objects of Stages (null: no stage), its info log from InfoLog.
  uint32_t fillProgramMetadata(void **Out, const void *Object, uint32_t Size,
                               const vcc::MetadataObjectRecord *Stages = nullptr,
                               const char *InfoLog = nullptr);

  // Symbol data a hardware-shader export moves into its record instead of
  // building it (null: build from the lists).
  void setSourceSymbolData(VGLC_GLSL_SYMBOLDATA *Data) { SourceData = Data; }
  VGLC_GLSL_SYMBOLDATA *getSourceSymbolData() const { return SourceData; }
  // The statistics record every hardware-shader export fills.
  void setStatsRecord(void *Record) { StatsRecord = Record; }
  void *getStatsRecord() const { return StatsRecord; }

  Context *getContext() const { return Ctx; }

private:
  Context *Ctx;
  VGLC_GLSL_SYMBOLDATA *SourceData = nullptr;
  void *StatsRecord = nullptr;
};

// Sends the metadata builder's messages to Ctx's print callback while it
// lives.
class MetadataReporterScope {
public:
  MetadataReporterScope(vcc::MetadataContext &Meta, const Context &Ctx);
  ~MetadataReporterScope();
  MetadataReporterScope(const MetadataReporterScope &) = delete;
  MetadataReporterScope &operator=(const MetadataReporterScope &) = delete;

private:
  uint32_t Handle;
};

// Builds the symbol data of Lists into Out (zeroed first). With KindFilter
// non-zero only Input, Output, BuiltInInput and BuiltInOutput are built.
// Writes each kept symbol's record index back into it. False when the client
// runs out of memory (what was built stays in Out for the release).
bool buildGLSLSymbolData(MetaDataExportGL &Exporter, VGLC_GLSL_SYMBOLDATA *Out,
                         const GLSLSymbolLists *Lists, uint8_t KindFilter);

// Deep-copies the kinds of KindMask (bit k for kind k) from From into To,
// re-basing block-member links into To's arrays. False when the client runs
// out of memory.
bool copyGLSLSymbolData(Context &Ctx, VGLC_GLSL_SYMBOLDATA *To,
                        const VGLC_GLSL_SYMBOLDATA *From, uint32_t KindMask);

// Returns every block of Data to the client and clears it.
void releaseGLSLSymbolData(Context &Ctx, VGLC_GLSL_SYMBOLDATA &Data);
// Returns the lists of the kinds in KindMask (bit k for kind k) to the
// client and clears them; nothing without a free callback.
void releaseGLSLSymbolLists(const Context &Ctx, VGLC_GLSL_SYMBOLDATA &Data,
                            uint32_t KindMask);

} // namespace vglc

#endif // GL_CORE_METADATAEXPORTGL_H
