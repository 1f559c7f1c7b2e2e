//===- ProgramObjects.h - The GPU objects of a program binary ---*- C++ -*-===//
//
// A link result's program binary holds every hardware shader's GPU object
// in a section of type 2. These helpers list them, in order, with the file
// names vglcc link -o gives them.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TOOLS_VGLCC_PROGRAMOBJECTS_H
#define VGLC_TOOLS_VGLCC_PROGRAMOBJECTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_tools {

struct ProgramObject {
  std::string Name;  // "N-STAGE.o"
  std::string Bytes; // the GPU object
};

// The objects of a program binary in their order. False, with Error set,
// when the binary is not a program binary or an object lies outside it.
bool listProgramObjects(const void *Binary, uint32_t Size,
                        std::vector<ProgramObject> &Out, std::string &Error);

// "VS", "PS", "CS", "GS", "HS", "DS" for the object header's shader type;
// null for any other value.
const char *shaderTypeName(uint32_t ShaderType);

// The code of a GPU object: its SECT_SHADER_CODE bytes and the header's
// generation code. False, with Error set, when the object has no header,
// no section table inside it or a code section outside it.
bool objectCode(const std::string &Object, std::string &Code,
                uint32_t &GenerationCode, std::string &Error);

// Of a hardware shader's metadata block in client memory (its size in word
// 1): the shader type (0 VS, 1 TCS, 2 TES, 3 GS, 4 FS, 5 CS; all ones
// without a block), and the text of its SHADER_STATS record ("" when it has
// none or the text lies outside the block).
uint32_t hwShaderType(const void *Metadata);
std::string hwShaderStatsText(const void *Metadata);

} // namespace vglc_tools

#endif
