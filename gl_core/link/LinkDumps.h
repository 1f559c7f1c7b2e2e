//===- LinkDumps.h - Text dumps of symbol data and link results -*- C++ -*-===//
//
// Debug dumps written line by line through a callback: the GLSL symbol data
// of a stage, its shader data, a link result with its binaries, and a
// module as IR text. Each line is one call (at most 255 characters).
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_LINK_LINKDUMPS_H
#define GL_CORE_LINK_LINKDUMPS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "vglc/vglc.h"

#include <cstdint>

namespace llvm {
class Module;
} // namespace llvm

namespace vglc {

using DumpLineFn = void (*)(void *Handle, const char *Line);

// A line printer: each line is formatted into a 256-byte buffer.
class DumpPrinter {
public:
  DumpPrinter(void *Handle, DumpLineFn Fn) : Handle(Handle), Fn(Fn) {}
  void line(const char *Format, ...) __attribute__((format(printf, 2, 3)));
  void raw(const char *Text) const { Fn(Handle, Text); }

private:
  void *Handle;
  DumpLineFn Fn;
};

// The three words of a shader's shader data.
struct GLSLShaderData {
  uint32_t ShaderVersion;
  uint32_t NumViews;
  uint32_t Flags; // bit 0 castUniformsToFloat, bit 1 isAdvancedBlendEnabled
};

void dumpGLSLSymbols(const VGLC_GLSL_SYMBOLDATA *Data, void *Handle,
                     DumpLineFn Line);
void dumpGLSLShaderData(DumpPrinter &P, const GLSLShaderData *Data);
void dumpLinkResult(DumpPrinter &P, const VGLC_LINKPROGRAM_RESULT *Result,
                    uint32_t Full);
void dumpHexBytes(DumpPrinter &P, uint32_t Indent, const uint8_t *Data,
                  uint32_t Size);
// The module as IR text, handed over in one call.
void printModuleText(const llvm::Module &M, void *Handle, DumpLineFn Line);

// Names of the record code tables.
const char *getGLDataTypeName(uint32_t Code);
const char *getShaderVersionName(uint32_t Version);

} // namespace vglc

#endif // GL_CORE_LINK_LINKDUMPS_H
