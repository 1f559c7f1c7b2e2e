//===- ProgramValidator.h - Separable-program validation --------*- C++ -*-===//
//
// A pipeline built from separately linked programs is checked across all
// its stages: uniforms, samplers, images and blocks that the stages share,
// resource bindings against the limits, and every producer's outputs
// against its consumer's inputs (patch varyings and built-ins included). The
// link results are only read; the verdict is a code and lines in the info
// log.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_PROGRAMVALIDATOR_H
#define GL_CORE_PROGRAMVALIDATOR_H

#include "vglc/vglc.h"

#include <cstdint>
#include <vector>

class TInfoSink;

namespace vglc {

class Context;

constexpr unsigned ValidationFailed = 8;
constexpr uint32_t NoStageType = 6;

class ProgramValidator {
public:
  // Collects the stages of the programs by shader type; a second stage of
  // one type is a fatal error.
  ProgramValidator(unsigned Count, const VGLC_LINKPROGRAM_RESULT *const *Programs,
                   Context *Ctx, TInfoSink *Sink);

  // 0 when the stages fit, 8 otherwise.
  unsigned validate();

  unsigned checkUniformsByName();
  unsigned checkUniformsAcrossStages();
  unsigned checkResourceKind(uint32_t Kind);
  unsigned checkImagesAndBufferBlocks();
  unsigned checkVaryings(uint32_t Stage);
  unsigned checkPatchVaryings(uint32_t Stage);
  unsigned checkBuiltIns(uint32_t Stage);

  uint32_t getStageCount() const { return StageCount; }
  uint32_t getStageType(uint32_t I) const { return StageTypes[I]; }

private:
  // Stages taking part in comparisons: all but a last compute stage.
  uint32_t comparedStages() const;
  void fail(unsigned Code, const char *Direction, const char *Name);
  unsigned failed();
  unsigned checkInterface(uint32_t Stage, uint32_t OutKind, uint32_t InKind,
                          bool Patch);

  TInfoSink *InfoSink;
  Context *Ctx;
  uint32_t StageCount = 0;
  const VGLC_METADATA_HWSHADER *Records[9] = {};
  uint32_t StageTypes[9];
  VGLC_GLSL_SYMBOLDATA SymbolData[9] = {};
  bool IsMultiProgram;
  uint32_t VersionCode = 0;
  bool VersionIs2 = false;
  bool VersionMismatch = false;
};

} // namespace vglc

#endif // GL_CORE_PROGRAMVALIDATOR_H
