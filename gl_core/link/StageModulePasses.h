//===- StageModulePasses.h - What the stage-module chains share -*- C++ -*-===//
//
// The pass set-up that the clean-up chain after a stage join and the
// lowering chain of every stage have in common.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_STAGEMODULEPASSES_H
#define GL_CORE_LINK_STAGEMODULEPASSES_H

#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/link/Linker.h"
#include "vglc/vglc.h"

#include "llvm/IR/Module.h"
#include "llvm/VGPU/OpenGLPasses.h"
#include "llvm/VGPU/VGPUInstCombine.h"

#include <memory>
#include <vector>

namespace vglc {

// The request's specialization values in the form the pass reads.
struct SpecializationValues {
  std::vector<vgpu::VGPUSpecializationEntry> Entries;
  vgpu::VGPUSpecializationInfo Info{0, nullptr};
  explicit SpecializationValues(const VGLC_SPECIALIZATION_INFO *S) {
    for (uint32_t I = 0; S && S->entries && I < S->specializationCount; ++I) {
      const VGLC_SPECIALIZATION_ENTRY &E = S->entries[I];
      vgpu::VGPUSpecializationEntry V{};
      V.ShaderStageMask = E.shaderStageMask;
      V.Kind = E.kind;
      V.IsIdentifier = E.isIdentifier;
      if (E.isIdentifier == 1)
        V.Identifier = E.id;
      else
        V.Name = E.name;
      V.Value = E.value;
      V.ResourceValueSize = E.valueSize;
      Entries.push_back(V);
    }
    Info.Count = uint32_t(Entries.size());
    Info.Entries = Entries.empty() ? nullptr : Entries.data();
  }
};

// The GPU combiner as the stage link runs it.
inline vgpu::VGPUInstCombinePass linkCombiner() {
  vgpu::InstCombineSwitches S;
  S.ForwardAvailableLoads = true;
  S.Switch5 = true;
  return vgpu::VGPUInstCombinePass(S);
}

// The link's analysis managers for one pass run over M: the request's kept
// ones, cleared when the run ends.
class Linker::ManagersInUse {
public:
  ManagersInUse(Linker &L, llvm::Module &M)
      : AM(L.request->analysisManagers(M)), MAM(AM.MAM) {}
  ~ManagersInUse() { AM.clearAnalyses(); }
  ManagersInUse(const ManagersInUse &) = delete;
  ManagersInUse &operator=(const ManagersInUse &) = delete;

  GLAnalysisManagers &AM;
  llvm::ModuleAnalysisManager &MAM;
};

} // namespace vglc

#endif // GL_CORE_LINK_STAGEMODULEPASSES_H
