//===- IRShaderBitcode.h - The module inside an IR-shader binary -*- C++ -*-===//
//
// A client's reading of the module form of an IR-shader binary: the bitcode
// section of its table, found through the container's little-endian header.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TOOLS_IRSHADERBITCODE_H
#define VGLC_TOOLS_IRSHADERBITCODE_H

#include <cstdint>
#include <string>

namespace vglc_tools {

// The bitcode section of an IR-shader binary of Size bytes; false when the
// binary holds no module or the section lies outside it.
bool findBitcodeSection(const void *Binary, uint32_t Size, std::string &Out);

} // namespace vglc_tools

#endif // VGLC_TOOLS_IRSHADERBITCODE_H
