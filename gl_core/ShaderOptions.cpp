//===- ShaderOptions.cpp - Named view of the shader options --------------===//
//
// The table of named options that the options dump walks.
//
//===----------------------------------------------------------------------===//
#include "gl_core/ShaderOptions.h"

#include <cstring>
#include <iterator>

using namespace vglc;

namespace {

const ShaderOptionInfo OptionTable[] = {
#define VGLC_OPTION_BIT(Word, Bit, Name) {#Name, Word, Bit, 1},
#define VGLC_OPTION_FIELD(Word, Bit, Width, Name) {#Name, Word, Bit, Width},
#include "gl_core/ShaderOptions.def"
};

} // namespace

const ShaderOptionInfo *vglc::getShaderOptionTable(unsigned &Count) {
  Count = static_cast<unsigned>(std::size(OptionTable));
  return OptionTable;
}

const ShaderOptionInfo *vglc::findShaderOption(const char *Name) {
  for (const ShaderOptionInfo &Info : OptionTable)
    if (std::strcmp(Info.Name, Name) == 0)
      return &Info;
  return nullptr;
}
