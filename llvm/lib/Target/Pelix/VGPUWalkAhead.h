//===- VGPUWalkAhead.h - Asking for the instructions ahead of a walk ------===//
//
// A long block's instructions lie scattered in memory, each a wait for the
// next when a walk reaches it. A walk with much work per instruction asks
// for the ones some steps ahead while it works: hints, which change
// nothing.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_WALKAHEAD_H
#define VGPU_WALKAHEAD_H

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineInstr.h"

namespace llvm {

// Runs Distance instructions (bundles as one) ahead of a walk that takes
// one a step and erases none ahead of itself: each step asks for the
// operands of the instruction it stands on (asked for a step before) and
// for the next one.
class VGPUWalkAhead {
  MachineBasicBlock::const_iterator At, End;

  static void ask(const void *P) {
    __builtin_prefetch(P);
    __builtin_prefetch(static_cast<const char *>(P) + 64);
  }

public:
  static constexpr unsigned Distance = 4;

  explicit VGPUWalkAhead(const MachineBasicBlock &MBB) : At(MBB.begin()), End(MBB.end()) {
    for (unsigned K = 0; K != Distance && At != End; ++K)
      ++At;
  }
  void step() {
    if (At == End)
      return;
    ask(At->operands_begin());
    if (++At != End)
      ask(&*At);
  }
};

} // namespace llvm

#endif // VGPU_WALKAHEAD_H
