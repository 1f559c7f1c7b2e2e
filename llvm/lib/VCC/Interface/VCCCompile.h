//===- VCCCompile.h - The compile entry of the second entry point -*- C++ -*-===//
#ifndef VGLC_VCC_INTERFACE_VCCCOMPILE_H
#define VGLC_VCC_INTERFACE_VCCCOMPILE_H

#include "CompileRequest.h"

#include <string>

namespace vcc {

uint32_t vccCompile(VCCContext *Ctx, const TagValueList *Options);

// The phases of a compile.
uint32_t runInitialCodegen(CompileRequest *R);
uint32_t exportShaders(CompileRequest *R);
uint32_t cleanupCompileRequest(CompileRequest *R);

// The triple of a chip id (when neither 0 nor 0xFFFFFFFF) or of a family;
// "" for a family without one.
std::string chooseTargetTriple(uint32_t Family, uint32_t ChipID, bool Is64);

} // namespace vcc

#endif // VGLC_VCC_INTERFACE_VCCCOMPILE_H
