//===- VGPUPassTimerBracket.h - Request timers around backend passes -*- C++ -*-===//
//
// A request that times its passes (the per-context pass-timing switch) gets a
// pair of small passes around each backend pass: the first starts the
// context's timer of the pass's name, the second stops it. Each pair is of
// the timed pass's own kind, so the pass managers group and order the passes
// as without them.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_LIB_TARGET_PELIX_VGPUPASSTIMERBRACKET_H
#define LLVM_LIB_TARGET_PELIX_VGPUPASSTIMERBRACKET_H

#include "llvm/ADT/StringRef.h"

#include <utility>

namespace llvm {
class Pass;
}

namespace vgpu {

// The start and stop passes for P, timed under Name.
std::pair<llvm::Pass *, llvm::Pass *>
createPassTimerBracket(const llvm::Pass &P, llvm::StringRef Name);

} // namespace vgpu

#endif // LLVM_LIB_TARGET_PELIX_VGPUPASSTIMERBRACKET_H
