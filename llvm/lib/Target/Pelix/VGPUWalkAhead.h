//===- VGPUWalkAhead.h - Asking for the instructions ahead of a walk ------===//
//
// A long block's instructions lie scattered in memory, each a wait for the
// next when a walk reaches it. A walk with much work per instruction asks
// for the ones some steps ahead while it works: hints, which change
// nothing. A walk with little work per instruction takes the block from
// both ends at once.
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

// Visits a block's instructions, bundled ones included, from both ends at
// once, so that the two chains of loads wait for memory side by side:
// Front(MI, place from the start) in order, Back(MI, place from the end)
// from the last one back, each instruction once. Returns how many the
// block holds.
template <typename FrontFn, typename BackFn>
int64_t walkFromBothEnds(MachineBasicBlock &MBB, FrontFn &&Front,
                         BackFn &&Back) {
  int64_t FromStart = 0, FromEnd = 0;
  for (auto Lo = MBB.instr_begin(), Hi = MBB.instr_end(); Lo != Hi;) {
    Front(*Lo++, FromStart++);
    if (Lo == Hi)
      break;
    Back(*--Hi, FromEnd++);
  }
  return FromStart + FromEnd;
}

} // namespace llvm

#endif // VGPU_WALKAHEAD_H
