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

// Visits [Lo, Hi) from both ends at once: Front in order from the start,
// Back from the end back, each element once, until one of them returns
// true. Returns whether one did.
template <typename It, typename FrontFn, typename BackFn>
bool fromBothEnds(It Lo, It Hi, FrontFn &&Front, BackFn &&Back) {
  while (Lo != Hi) {
    if (Front(*Lo++))
      return true;
    if (Lo == Hi)
      break;
    if (Back(*--Hi))
      return true;
  }
  return false;
}

// Whether Pick accepts an instruction of BB.
template <typename PickFn>
bool anyFromBothEnds(const llvm::BasicBlock &BB, PickFn &&Pick) {
  return fromBothEnds(BB.begin(), BB.end(), Pick, Pick);
}

// Appends to Out, in the block's order, the instructions of BB that Pick
// accepts.
template <typename PickFn>
void pickFromBothEnds(llvm::BasicBlock &BB, PickFn &&Pick,
                      llvm::SmallVectorImpl<llvm::Instruction *> &Out) {
  llvm::SmallVector<llvm::Instruction *, 16> Back;
  fromBothEnds(
      BB.begin(), BB.end(),
      [&](llvm::Instruction &I) {
        if (Pick(I))
          Out.push_back(&I);
        return false;
      },
      [&](llvm::Instruction &I) {
        if (Pick(I))
          Back.push_back(&I);
        return false;
      });
  Out.append(Back.rbegin(), Back.rend());
}

} // namespace vgpu

#endif // VGPU_BLOCKSCAN_H
