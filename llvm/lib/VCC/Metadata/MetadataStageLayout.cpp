//===- MetadataStageLayout.cpp - The layout of a compiled object's stage --===//
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"

#include "llvm/lib/VCC/Object/ShaderObject.h"

namespace vcc {

uint32_t shaderTypeOfObjectStage(uint32_t ObjectStage) {
  // Object stages 0 VS, 1 PS, 2 CS, 3 GS, 4 HS, 5 DS.
  static const uint32_t Types[] = {0, 4, 5, 3, 1, 2};
  return ObjectStage < 6 ? Types[ObjectStage] : 0xFFFFFFFFu;
}

const MetadataDescriptor *objectStageLayout(const uint8_t *Object,
                                            size_t Size) {
  ShaderObjectReader Reader(Object, Size);
  if (!Reader.hasHeader())
    return nullptr;
  return hwShaderStageLayout(shaderTypeOfObjectStage(Reader.header().shaderType));
}

} // namespace vcc
