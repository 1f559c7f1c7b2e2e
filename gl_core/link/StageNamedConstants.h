//===- StageNamedConstants.h - A stage's named-constant records -*- C++ -*-===//
//
// The link information of a stage for the named constants the linker adds:
// each one becomes a NamedConstant record of the stage's symbol data, a
// member of the stage's "$NamedConstantUBO" block (appended to the stage's
// uniform blocks when the stage has no named constants yet), placed behind
// the block's current size.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_STAGENAMEDCONSTANTS_H
#define GL_CORE_LINK_STAGENAMEDCONSTANTS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "vglc/vglc.h"

namespace llvm {
class Module;
} // namespace llvm

namespace vglc {

class Linker;

class StageNamedConstantRecords : public NamedConstantLinker {
public:
  StageNamedConstantRecords(Linker &L, VGLC_GLSL_SYMBOLDATA &Data,
                            const llvm::Module *M)
      : L(L), Data(Data), M(M) {}
  NamedConstantPlacement placeNamedConstant(uint32_t Index, const char *Name,
                                            uint32_t TypeCode,
                                            llvm::ArrayRef<uint32_t> Dims) override;

  // The "$NamedConstantUBO" record of the stage, or null.
  static VGLC_GLSL_SYMBOL *findBlock(VGLC_GLSL_SYMBOLDATA &Data);

private:
  // The block's size when its record has no descriptor (the compile's
  // blocks have none): behind every named constant the records or the
  // module's constant-buffer locations place.
  uint32_t measureBlock() const;

  Linker &L;
  VGLC_GLSL_SYMBOLDATA &Data;
  const llvm::Module *M;
};

} // namespace vglc

#endif // GL_CORE_LINK_STAGENAMEDCONSTANTS_H
