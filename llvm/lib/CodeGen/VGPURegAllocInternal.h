//===- VGPURegAllocInternal.h - Shared pieces of the greedy allocator -*- C++ -*-===//

#ifndef VGLC_CODEGEN_VGPUREGALLOCINTERNAL_H
#define VGLC_CODEGEN_VGPUREGALLOCINTERNAL_H

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"

namespace llvm {

class MachineInstr;
class PassRegistry;
void initializeVGPURegAllocPass(PassRegistry &);

// The split editor's complement spill modes.
enum SplitEditor_ComplementSpillMode { SM_Default = 0, SM_Size = 1, SM_Speed = 2 };

extern cl::opt<SplitEditor_ComplementSpillMode> VGPUSplitSpillMode;
extern cl::opt<bool> VGPUVectorizeMayVec;
extern cl::opt<bool> VGPUAvoidShortSyncs;

// LLVM's "verify-regalloc", read by name.
bool verifyRegAlloc();

// The first instruction that defines a virtual register, null when none
// does (after two-address rewriting a register may have several).
MachineInstr *firstDef(const MachineRegisterInfo &MRI, Register R);

namespace VGPU {
// Texture, constant and barycentric results: never spilled or evicted.
bool isTexConstOrBaryOpcode(unsigned Opc);
// Special-function, texture and memory instructions.
bool isLongLatency(const MachineInstr &MI);
bool isBarrierOrFence(const MachineInstr &MI);
} // namespace VGPU

} // namespace llvm

// An internal check of the allocator: a fatal error naming its source.
#define RA_CHECK(Cond, Line)                                                   \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "llvm/lib/CodeGen/VGPURegAlloc", (Line));               \
  } while (false)

#endif
