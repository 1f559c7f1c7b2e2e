//===- VGPUBlockScan.h - Reading a block's instructions from both ends ----===//
//
// A long block's instructions lie scattered in memory, and a walk that does
// little with each one waits for the next most of the time. These walks take
// the block from both ends at once, so that the two chains of loads wait for
// memory side by side.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_BLOCKSCAN_H
#define VGPU_BLOCKSCAN_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Instruction.h"

namespace vgpu {

// Whether Pick accepts an instruction of BB.
template <typename PickFn>
bool anyFromBothEnds(const llvm::BasicBlock &BB, PickFn &&Pick) {
  for (auto Lo = BB.begin(), Hi = BB.end(); Lo != Hi;) {
    if (Pick(*Lo++))
      return true;
    if (Lo == Hi)
      break;
    if (Pick(*--Hi))
      return true;
  }
  return false;
}

// Appends to Out, in the block's order, the instructions of BB that Pick
// accepts.
template <typename PickFn>
void pickFromBothEnds(llvm::BasicBlock &BB, PickFn &&Pick,
                      llvm::SmallVectorImpl<llvm::Instruction *> &Out) {
  llvm::SmallVector<llvm::Instruction *, 16> Back;
  for (auto Lo = BB.begin(), Hi = BB.end(); Lo != Hi;) {
    llvm::Instruction &Front = *Lo++;
    if (Pick(Front))
      Out.push_back(&Front);
    if (Lo == Hi)
      break;
    llvm::Instruction &End = *--Hi;
    if (Pick(End))
      Back.push_back(&End);
  }
  Out.append(Back.rbegin(), Back.rend());
}

} // namespace vgpu

#endif // VGPU_BLOCKSCAN_H
