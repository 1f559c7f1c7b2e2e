//===- ShaderOptions.h - Named view of the shader options -------*- C++ -*-===//
//
// The shader options block arrives as words of option bits and fields. This
// view names them, so that code reads options.enableASTBlobCaching() rather
// than a mask. A view over no block answers 0 for every option, which is
// what a request without options means.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_SHADEROPTIONS_H
#define GL_CORE_SHADEROPTIONS_H

#include "vglc/vglc.h"

#include <cstdint>

namespace vglc {

// Bits of the force flags word.
enum ForceFlag : uint32_t {
  ForceVariables = 1u << 0,
  ForceBuiltins = 1u << 1,
  ForceInput = 1u << 2,
  ForceOutput = 1u << 3,
  ForceUniform = 1u << 4,
  ForceTexCoord = 1u << 5,
};

// Bits of the perf flags word.
enum PerfFlag : uint32_t {
  PerfEnableFastMath = 1u << 0,
  PerfRemoveEdgeCaseCheck = 1u << 1,
  PerfNoDefaultFragmentHighp = 1u << 2,
  PerfForceMediumpPrecision = 1u << 3,
};

// One named option of allVGLCOptions, as the options dump lists them.
struct ShaderOptionInfo {
  const char *Name;
  uint8_t Word;
  uint8_t Bit;
  uint8_t Width; // 1 for a flag
};
// Every named option, in word and bit order.
const ShaderOptionInfo *getShaderOptionTable(unsigned &Count);
// The option called Name, or null.
const ShaderOptionInfo *findShaderOption(const char *Name);

class ShaderOptions {
public:
  explicit ShaderOptions(const VGLC_SHADER_OPTIONS *Options)
      : Options(Options) {}

  const VGLC_SHADER_OPTIONS *get() const { return Options; }
  explicit operator bool() const { return Options != nullptr; }

  uint32_t word(unsigned Index) const {
    return Options ? Options->allVGLCOptions[Index] : 0;
  }
  uint32_t field(unsigned Word, unsigned Bit, unsigned Width) const {
    return (word(Word) >> Bit) & ((1u << Width) - 1);
  }
  uint32_t value(const ShaderOptionInfo &Info) const {
    return field(Info.Word, Info.Bit, Info.Width);
  }

#define VGLC_OPTION_BIT(Word, Bit, Name)                                       \
  bool Name() const { return field(Word, Bit, 1) != 0; }
#define VGLC_OPTION_FIELD(Word, Bit, Width, Name)                              \
  uint32_t Name() const { return field(Word, Bit, Width); }
#include "gl_core/ShaderOptions.def"

  VGLC_COMPILE_CONTROL *control() const {
    return Options ? Options->control : nullptr;
  }
  uint32_t forceFlags() const { return Options ? Options->forceFlags : 0; }
  bool forceVariables() const { return forceFlags() & ForceVariables; }
  bool forceBuiltins() const { return forceFlags() & ForceBuiltins; }
  bool forceInput() const { return forceFlags() & ForceInput; }
  bool forceOutput() const { return forceFlags() & ForceOutput; }
  bool forceUniform() const { return forceFlags() & ForceUniform; }
  bool forceTexCoord() const { return forceFlags() & ForceTexCoord; }
  uint32_t forceHighPrecision(unsigned Index) const {
    return Options ? Options->forceHighPrecision[Index] : 0;
  }

  uint32_t llvmOptLevel() const { return Options ? Options->llvmOptLevel : 0; }
  uint32_t apiType() const { return Options ? Options->apiType : 0; }
  bool isSpirvApi() const { return apiType() == 1; }
  int32_t availableConstLimits() const {
    return Options ? Options->availableConstLimits : 0;
  }
  int32_t availableConstLimitsBinning() const {
    return Options ? Options->availableConstLimitsBinning : 0;
  }
  uint32_t availableGprLimits() const {
    return Options ? Options->availableGprLimits : 0;
  }
  uint32_t dumpShaderOptions() const {
    return Options ? Options->dumpShaderOptions : 0;
  }
  bool dumpSource() const { return dumpShaderOptions() & VGLC_DUMP_SOURCE; }
  bool dumpIR() const { return dumpShaderOptions() & VGLC_DUMP_IR; }
  uint32_t numViews() const { return Options ? Options->numViews : 0; }
  uint32_t viewMask() const { return Options ? Options->viewMask : 0; }
  uint32_t initialTextureThreshold() const {
    return Options ? Options->initialTextureThreshold : 0;
  }
  uint32_t sizeOfFoveatedBinData() const {
    return Options ? Options->sizeOfFoveatedBinData : 0;
  }
  uint32_t shaderCRC() const { return Options ? Options->shaderCRC : 0; }

  uint32_t loopUnrollFactor() const { return perfWord() & 0x1F; }
  uint32_t loopUnrollThreshold() const { return (perfWord() >> 5) & 0xFFF; }
  uint32_t sampleGroupSize() const { return (perfWord() >> 17) & 0x3F; }
  uint32_t perfFlags() const { return Options ? Options->perfFlags : 0; }
  bool enableFastMath() const { return perfFlags() & PerfEnableFastMath; }
  bool removeEdgeCaseCheck() const {
    return perfFlags() & PerfRemoveEdgeCaseCheck;
  }
  bool noDefaultFragmentHighp() const {
    return perfFlags() & PerfNoDefaultFragmentHighp;
  }
  bool forceMediumpPrecision() const {
    return perfFlags() & PerfForceMediumpPrecision;
  }

  const char *freeText() const { return Options ? Options->freeText : nullptr; }
  const char *entryPoint() const {
    return Options ? Options->entryPoint : nullptr;
  }

private:
  uint32_t perfWord() const { return Options ? Options->perfWord : 0; }

  const VGLC_SHADER_OPTIONS *Options;
};

} // namespace vglc

#endif // GL_CORE_SHADEROPTIONS_H
