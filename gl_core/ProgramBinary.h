//===- ProgramBinary.h - The program binary of a link -----------*- C++ -*-===//
//
// A link that asks for it hands back a program binary: every hardware-shader
// object of the program with its GLSL symbol data and transform-feedback
// description, the program object, the driver's data and the link's info
// log, in the container of the IR-shader binary (magic 0xB10BCACE).
// Loading it gives a complete link result again without compiling.
//
// The reader trusts nothing in a binary: the header, the checksum, every
// section's offset and size, the chain of related entries, every record
// count and string are checked against the binary before they are used.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_PROGRAMBINARY_H
#define GL_CORE_PROGRAMBINARY_H

#include "gl_core/IRShaderBinary.h"
#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <deque>
#include <vector>

class TInfoSink;

namespace vglc {

class Context;

constexpr uint32_t ProgramBinaryMagic = 0xB10BCACEu;
constexpr uint32_t MaxProgramBinaryShaders = 9;

// Header words of a program binary beyond the container's.
enum ProgramBinaryField : uint32_t {
  PbShaderFlagBits = 40,
  PbSecondWord = 52,
  PbStreamWord = 56,
};

// What the link step collects for the header.
struct ProgramBinaryFlags {
  uint32_t KindWord = 0;       // byte 0 of word 20
  uint32_t FirstFlag = 0;      // high half of word 20
  uint32_t ShaderFlagBits = 0; // word 40: bit i for shader i
  uint32_t SecondWord = 0;     // word 52
  bool SingleCommandStream = false; // word 56 bit 0
  uint32_t SpirvFlag = 0;      // word 56 bits 1-7
};

struct BinaryPiece {
  const void *Data = nullptr;
  uint32_t Size = 0;
};

// The transform-feedback block of a stage as the binary stores it.
struct StageInfoRecord {
  uint32_t Word0 = 0;
  std::vector<uint32_t> Outputs; // 6 words per VGLC_TF_OUTPUT_ENTRY
  std::vector<uint32_t> Buffers; // 2 words per VGLC_TF_BUFFER_ENTRY
};

// Byte offset of the transform-feedback block in a root record of shader
// type Type (vertex, tessellation evaluation, geometry), or 0.
uint32_t getStageInfoOffset(uint32_t Type);

// Writes the program binary of the n = Result->word0 records of Result (with
// Pieces[0..n-1] their objects) and stores it in result words 11 and 12.
// InfoLog is the link's info-log text. Returns 0, or 1 for more than nine
// shaders, a missing record or when memory runs out.
unsigned writeProgramBinary(Context *Ctx, const VGLC_LINKPROGRAM_DATA *Request,
                            const BinaryPiece *Pieces,
                            const BinaryPiece *ProgramObject,
                            const ProgramBinaryFlags &Flags,
                            VGLC_LINKPROGRAM_RESULT *Result,
                            llvm::StringRef InfoLog);

// One shader of a read binary; pointers lead into the binary.
struct ProgramBinaryShader {
  BinaryPiece Object;
  VGLC_GLSL_SYMBOLDATA Symbols{};
  DecodedSymbols Store;
  bool HasStageInfo = false;
  StageInfoRecord StageInfo;
};

struct ProgramBinaryContents {
  uint32_t SectionCount = 0;
  ProgramBinaryFlags Flags;
  std::deque<ProgramBinaryShader> Shaders;
  BinaryPiece DriverData;
  bool HasProgramObject = false;
  BinaryPiece ProgramObject;
  bool HasInfoLog = false;
  llvm::StringRef InfoLog;
};

// Reads and checks a program binary; 0, or 1 for a binary that is refused.
unsigned readProgramBinary(const void *Binary, uint32_t Size,
                           ProgramBinaryContents &Out);

// Turns a program binary into a link result (cleared by the caller). The
// binary's info log is appended to Log. 0, or 1 with nothing left in the
// result.
unsigned loadProgramBinary(Context *Ctx, const void *Binary, uint32_t Size,
                           VGLC_LINKPROGRAM_RESULT *Result, TInfoSink *Log);

} // namespace vglc

#endif // GL_CORE_PROGRAMBINARY_H
