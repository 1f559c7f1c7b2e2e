//===- ProgramBinary.h - The program-binary container -----------*- C++ -*-===//
//
// A header, the bytes of up to twelve GPU objects and of one block of driver
// data, a shader table saying where each object lies and which slot it
// fills, and an entry table. Little-endian, no padding, every read checked
// against the container's size with 64-bit overflow checks.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_INTERFACE_PROGRAMBINARY_H
#define VGLC_VCC_INTERFACE_PROGRAMBINARY_H

#include "CompileRequest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vcc {

constexpr uint32_t ProgramBinaryMagic = 0x4F435053;
constexpr uint16_t ProgramBinaryVersion = 2;
constexpr uint64_t ProgramHeaderSize = 40;
constexpr uint64_t ProgramEntrySize = 72;
constexpr uint64_t ShaderRecordSize = 152;
constexpr uint32_t EntryKindShaders = 0;
constexpr uint32_t EntryKindDriverData = 1;

// Reads the request's ProgramBinary into its slots (Part of the initial
// code generation): 4097 (with the version warning 128 ORed in) for a
// malformed container, 17 for each object copy that found no memory.
uint32_t loadProgramBinary(CompileRequest *R);

// Lays the request's objects and DriverData out as a new container in
// ProgramBinaryResult: 33 without context, record or allocation callback,
// 4097 when the callback gives no memory.
uint32_t writeProgramBinary(CompileRequest *R);

// The container for Objects (slot, bytes), in slot order, and optional
// driver data, as writeProgramBinary lays it out; tools and tests.
std::vector<uint8_t>
buildProgramBinary(const std::vector<std::pair<unsigned, std::vector<uint8_t>>> &Objects,
                   const std::vector<uint8_t> *DriverData = nullptr,
                   bool CompilePipeline = false);

// The debug object file name of Slot: ShaderName (a plain base name) or
// "programbinary", "-", the slot name, ".o"; "" when ShaderName is not a
// plain base name.
std::string debugObjectFileName(const std::string &ShaderName, unsigned Slot);

} // namespace vcc

#endif // VGLC_VCC_INTERFACE_PROGRAMBINARY_H
