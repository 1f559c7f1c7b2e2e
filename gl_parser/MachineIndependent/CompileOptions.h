//===- CompileOptions.h - Options record of one GLSL compile ----*- C++ -*-===//
//
// The options a compile handle derives from its request: the force-highp
// switches and precision codes by stage, the language version and the option
// bytes the front end reads. The parse context keeps a verbatim copy.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_COMPILEOPTIONS_H
#define GL_PARSER_MACHINEINDEPENDENT_COMPILEOPTIONS_H

#include <cstddef>
#include <cstdint>

struct TCompileOptions {
  uint32_t gpuFamily = 0;
  uint32_t isEssl3 = 0;
  uint32_t highpVariables = 0;
  uint32_t highpUniforms = 0;
  uint32_t highpStage = 0;
  uint32_t highpInputs = 0;
  uint32_t highpOutputs = 0;
  uint32_t highpBuiltIns = 0;
  uint32_t highpTexCoords = 0;
  uint32_t mediumpForced = 0;
  uint32_t variablePrecision = 0;
  uint32_t inputPrecision = 0;
  uint32_t outputPrecision = 0;
  uint32_t uniformPrecision = 0;
  uint32_t builtInPrecision = 0;
  uint32_t zeroWord = 0;
  uint32_t version = 0;
  uint32_t disableYUV = 0;
  uint8_t rotationShaderPatching = 0;
  uint8_t forceRotationAll = 0;
  uint8_t doBinningVS = 0;
  uint8_t enableTextureHighpWA = 0;
  uint8_t relaxExtensionPPCheck = 0;
  uint8_t disableImplicitConv = 0;
  uint8_t enableASTCPatching = 0;
  uint8_t enableASTBlobCaching = 0;
  uint8_t disableArrayRounding = 0;
  uint8_t vulkan = 0;
  uint8_t enableHWStereoRendering = 0;
  uint8_t enableMultiPositionOutput = 0;
  uint8_t enableConstColorBypass = 0;
  uint8_t enableColorSpaceConversion = 0;
  uint8_t enableInitialTexture = 0;
  uint8_t allowUniformInGlobalInit = 0;
  uint8_t enableScalePointSize = 0;
  uint8_t defaultExtensionsOption = 0;
};
static_assert(offsetof(TCompileOptions, defaultExtensionsOption) == 18 * 4 + 17,
              "eighteen words and eighteen option bytes");

#endif // GL_PARSER_MACHINEINDEPENDENT_COMPILEOPTIONS_H
