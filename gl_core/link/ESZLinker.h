//===- ESZLinker.h - The linker of programs compiled from GLSL ES -*- C++ -*-===//
//
// Rebuilds the stage modules from the stored IR shaders, checks names and
// uniforms across the stages, links default uniforms, resource bindings and
// read-write units, applies the request's fragment-output bindings and
// turns the request's transform-feedback names into captured records.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_ESZLINKER_H
#define GL_CORE_LINK_ESZLINKER_H

#include "gl_core/link/Linker.h"

#include <vector>

namespace vglc {

class ESZLinker : public Linker {
public:
  explicit ESZLinker(std::unique_ptr<LinkRequest> Request)
      : Linker(std::move(Request)) {}
  ~ESZLinker() override;

  unsigned checkNames() override;
  unsigned linkUniforms() override;
  void linkDualSourceBlending() override;
  unsigned preLink() override;
  void prepareModules() override;
  void finishShaders(VGLC_METADATA_HWSHADER **Records,
                     uint32_t Count) override;
  unsigned linkStageExtras(uint32_t Position, bool &Changed) override;
  unsigned collectTransformFeedbackVaryings(uint32_t Position) override;

  unsigned checkUniformsAcrossStages();
  // Stage Position's producer kind against stage Position+1's consumer kind.
  unsigned checkInterfaceNames(uint32_t Position, uint32_t ConsumerKind,
                               uint32_t ProducerKind);
  unsigned linkDefaultUniforms();
  unsigned linkResourceBindings(uint32_t Kind);
  unsigned linkResourceUnits();

private:
  struct SharedRecord {
    VGLC_GLSL_SYMBOL *Record;
    uint32_t Stage;
    int32_t Value; // location or binding; -1 none
    uint32_t Kind;
  };
  // Handled marks per stage and kind over the active records.
  using HandledMarks =
      std::vector<std::vector<bool>>; // [stage * 19 + kind][record]
  HandledMarks makeMarks() const;
  std::vector<bool> &marks(HandledMarks &M, uint32_t Stage, uint32_t Kind) {
    return M[Stage * VGLC_NUM_SYMBOL_KINDS + Kind];
  }
  // The record of Kind in Stage that matches R (by location when asked and
  // R has one, else by name).
  VGLC_GLSL_SYMBOL *findInStage(const VGLC_GLSL_SYMBOL &R, uint32_t Stage,
                                uint32_t Kind, bool ByLocation,
                                int32_t *Index);
  void appendLinkingFailed();
};

// The constant-buffer slot word of a block record; the compiler's own blocks
// (symbol ids 14, 15 and 19) answer their id.
uint32_t getBlockSlotWord(const VGLC_GLSL_SYMBOL &R);
// Whether a Uniform record belongs to the default uniform block.
bool isDefaultBlockUniform(const VGLC_GLSL_SYMBOL &R);

// Per-stage and total limits of a resource slot type (2 uniform buffers, 4
// textures, 6 images, 7 atomic-counter buffers, 8 buffer blocks).
void getStageResourceLimits(const DeviceInfo &Device, uint32_t Stage,
                            uint32_t SlotType, uint32_t &PerStage,
                            uint32_t &Total);

} // namespace vglc

#endif // GL_CORE_LINK_ESZLINKER_H
