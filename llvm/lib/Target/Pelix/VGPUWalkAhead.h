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
#include "llvm/VGPU/VGPUBlockScan.h"

#include <algorithm>

namespace llvm {

// Hints for the memory a walk reaches soon, which change nothing: an
// instruction's first two lines, and the first Lines lines of its operands.
inline void askForInstr(const MachineInstr *MI) {
  __builtin_prefetch(MI);
  __builtin_prefetch(reinterpret_cast<const char *>(MI) + 64);
}
inline void askForOperands(const MachineInstr *MI, unsigned Lines = 2) {
  const char *Op = reinterpret_cast<const char *>(MI->operands_begin());
  for (unsigned Line = 0; Line != Lines; ++Line, Op += 64)
    __builtin_prefetch(Op);
}

// Runs Distance instructions (bundles as one) ahead of a walk that takes
// one a step and erases none ahead of itself: each step asks for the
// operands of the instruction it stands on (asked for a step before) and
// for the next one.
class VGPUWalkAhead {
  MachineBasicBlock::const_iterator At, End;

public:
  static constexpr unsigned Distance = 4;

  explicit VGPUWalkAhead(const MachineBasicBlock &MBB) : At(MBB.begin()), End(MBB.end()) {
    for (unsigned K = 0; K != Distance && At != End; ++K)
      ++At;
  }
  void step() {
    if (At == End)
      return;
    askForOperands(&*At);
    if (++At != End)
      askForInstr(&*At);
  }
};

// The same ahead of a walk through an array of instructions, from Begin
// on, one a step: each step asks for the instruction Far places ahead and
// for the operands of the one Near places ahead (Near < Far, so that one
// was asked for Far - Near steps before), OperandLines of them.
class VGPUListAhead {
  const MachineInstr *const *NearAt, *const *FarAt, *const *End;
  unsigned OperandLines;

public:
  VGPUListAhead(const MachineInstr *const *Begin,
                const MachineInstr *const *End, size_t Near, size_t Far,
                unsigned OperandLines = 2)
      : NearAt(Begin + std::min<size_t>(Near, End - Begin)),
        FarAt(Begin + std::min<size_t>(Far, End - Begin)), End(End),
        OperandLines(OperandLines) {}
  void step() {
    if (FarAt != End)
      askForInstr(*FarAt++);
    if (NearAt != End)
      askForOperands(*NearAt++, OperandLines);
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
  vgpu::fromBothEnds(
      MBB.instr_begin(), MBB.instr_end(),
      [&](MachineInstr &MI) {
        Front(MI, FromStart++);
        return false;
      },
      [&](MachineInstr &MI) {
        Back(MI, FromEnd++);
        return false;
      });
  return FromStart + FromEnd;
}

} // namespace llvm

#endif // VGPU_WALKAHEAD_H
