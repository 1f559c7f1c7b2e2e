//===- VGLLinker.h - The linker of programs compiled from SPIR-V -*- C++ -*-===//
//
// The SPIR-V program linker: no name checks, no uniform linking and no
// dual-source step; the pipeline layout and the modules carry that on this
// path. A stage whose IR shader keeps its SPIR-V words is compiled again in
// the pre-link with the program's specialization values.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_VGLLINKER_H
#define GL_CORE_LINK_VGLLINKER_H

#include "gl_core/link/Linker.h"

namespace vglc {

class VGLLinker : public Linker {
public:
  explicit VGLLinker(std::unique_ptr<LinkRequest> Request)
      : Linker(std::move(Request)) {}
  ~VGLLinker() override;

  // Without bind groups, gives the storage blocks and the flagged images
  // their read-write slots as a GLSL program's link does; a record in
  // several stages (by name) takes the same slots in each. 0, or 4.
  unsigned linkUniforms() override;
  unsigned preLink() override;
  void prepareModules() override;
  void finishShaders(VGLC_METADATA_HWSHADER **Records, uint32_t Count) override;
  unsigned linkStageExtras(uint32_t Position, bool &Changed) override;
  unsigned collectTransformFeedbackVaryings(uint32_t Position) override;

  // Whether the stored data of R is an IR-shader binary that keeps the
  // SPIR-V words (magic 0xABCDABCD) instead of a module.
  static bool isSourceRecord(const VGLC_METADATA_IRSHADER &R);
  // (descriptor set << 32) | binding of a buffer record.
  static uint64_t bufferBindingKey(const VGLC_GLSL_SYMBOL &R);

private:
  // The request's specialization entries of the stage, by SpecId; the first
  // entry of an id stays.
  void fillStageSpecMap(uint32_t Position, uint32_t StageCode);
  // Compiles the SPIR-V words of Record again; on success Record is the new
  // IR-shader record (the caller's to release). 0, or 4.
  unsigned recompileStage(uint32_t Position, VGLC_METADATA_IRSHADER *&Record);
};

} // namespace vglc

#endif // GL_CORE_LINK_VGLLINKER_H
