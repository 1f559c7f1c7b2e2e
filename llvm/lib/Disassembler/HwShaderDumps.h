//===- HwShaderDumps.h - Disassembly and dumps of hardware shaders -*- C++ -*-===//
//
// The three drivers that turn a hardware shader into text for a client's
// print callback: the listing of a shader (or of one of its instructions),
// the debug dump of a freshly compiled shader and that of a patched shader.
// A null print callback makes every driver print nothing.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_LIB_DISASSEMBLER_HWSHADERDUMPS_H
#define VGLC_LIB_DISASSEMBLER_HWSHADERDUMPS_H

#include <cstdint>

namespace vcc {

class MetadataContext;

using HwShaderPrintFn = void (*)(void *ClientHandle, const char *Text);

// Index of "all instructions" for disassembleHWShader.
constexpr uint32_t DisassembleAllInstructions = 0xFFFFFFFFu;

// Lists Code (SizeInBytes bytes, two 32-bit words per instruction, low word
// first), or only instruction Index of it. Family 1, 2 or 3 is the
// generation code, any other family 0. 1 on success; 0, with "HW shader size
// not multiple of ISA instructions" or "Instruction to be disassembled is out
// of bound" printed, when the size or the index is wrong.
uint32_t disassembleHWShader(int32_t Family, const void *Code,
                             uint32_t SizeInBytes, uint32_t Index,
                             void *ClientHandle, HwShaderPrintFn Print);

// The dump of a compiled shader: its metadata (Metadata, the hardware-shader
// metadata block, its size in word 1), the compiler-defined constant buffer
// of Context's object, a banner with the stage name, the listing of
// InstructionCount instructions at Code and, with WithStats, the object's
// statistics. Nothing without metadata or print callback.
void dumpHWShaderProgram(const void *Metadata, MetadataContext *Context,
                         const void *Code, uint32_t InstructionCount,
                         void *ClientHandle, HwShaderPrintFn Print,
                         uint32_t WithStats);

// The dump of a patched shader: the patched metadata, a banner with the
// stage of ShaderMetadata, the listing of the patched code at
// GenerationCode and the statistics gathered from it. Nothing without
// patched metadata, shader metadata or print callback.
void dumpPatchedHWShader(const void *PatchedMetadata,
                         const void *ShaderMetadata, uint32_t GenerationCode,
                         const void *Code, uint32_t InstructionCount,
                         void *ClientHandle, HwShaderPrintFn Print);

} // namespace vcc

#endif // VGLC_LIB_DISASSEMBLER_HWSHADERDUMPS_H
