//===- VGLLinker.h - The linker of programs compiled from SPIR-V -*- C++ -*-===//
//
// The SPIR-V program linker: no name checks, no uniform linking and no
// dual-source step; the pipeline layout and the modules carry that on this
// path. Its module construction is not part of this build yet: a SPIR-V
// program ends its link in the pre-link step.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_VGLLINKER_H
#define GL_CORE_LINK_VGLLINKER_H

#include "gl_core/link/Linker.h"

namespace vglc {

class VGLLinker : public Linker {
public:
  VGLLinker(uint32_t ShaderCount, VGLC_SRCSHADER_IRSHADER **Shaders,
            Context *Ctx, TInfoSink *InfoSink)
      : Linker(ShaderCount, Shaders, Ctx, InfoSink) {}
  ~VGLLinker() override;

  unsigned preLink() override;
  void prepareModules() override {}
  void finishShaders(VGLC_METADATA_HWSHADER **, uint32_t) override {}
  unsigned linkStageExtras(uint32_t, bool &) override { return 0; }
  unsigned collectTransformFeedbackVaryings(uint32_t) override;
};

} // namespace vglc

#endif // GL_CORE_LINK_VGLLINKER_H
