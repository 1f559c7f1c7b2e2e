//===- VGPUOpcodeDefRows.h - The opcode table's rows as data ----*- C++ -*-===//
//
// VGPUOpcodes.def expanded into plain rows, for the build-time generator and
// for the tests that check the table itself. Needs nothing of LLVM.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_OPCODEDEFROWS_H
#define VGPU_OPCODEDEFROWS_H

#include <cstdint>
#include <cstring>

struct VGPUOpcodeDefRow {
  const char *Name;
  int Category, SubOpcode;
  uint64_t Fields;
  int FlagsOp, ThreeSrc;
  const char *Layout, *Outs, *Ins, *LLVMFlags;
  int TexForm;
  const char *Print, *Family, *Source;
};

inline const VGPUOpcodeDefRow VGPUOpcodeDefRows[] = {
#define VGPU_OPCODE(Name, Cat, Sub, Fields, FlagsOp, ThreeSrc, Layout, Outs,   \
                    Ins, Flags, Tex, Print, Family, Source)                    \
  {#Name, Cat, Sub, Fields, FlagsOp, ThreeSrc, Layout, Outs, Ins, Flags, Tex,  \
   Print, Family, #Source},
#include "VGPUOpcodes.def"
};

constexpr unsigned VGPUNumOpcodeDefRows =
    sizeof(VGPUOpcodeDefRows) / sizeof(VGPUOpcodeDefRows[0]);

// The row of an opcode name (rows are sorted by the bytes of the names).
inline const VGPUOpcodeDefRow *findVGPUOpcodeDefRow(const char *Name) {
  unsigned Lo = 0, Hi = VGPUNumOpcodeDefRows;
  while (Lo < Hi) {
    unsigned Mid = (Lo + Hi) / 2;
    if (std::strcmp(VGPUOpcodeDefRows[Mid].Name, Name) < 0)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  if (Lo != VGPUNumOpcodeDefRows &&
      std::strcmp(VGPUOpcodeDefRows[Lo].Name, Name) == 0)
    return &VGPUOpcodeDefRows[Lo];
  return nullptr;
}

#endif // VGPU_OPCODEDEFROWS_H
