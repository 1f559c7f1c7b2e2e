//===- VGPUUniformRegState.cpp - Uniform-register facts of a function -----===//

#include "VGPUUniformRegState.h"

#include "VGPUMachineFunctionInfo.h"

#include <atomic>
#include <mutex>

using namespace llvm;

namespace {

// Keeps one record for each machine function in a process-wide map behind a single mutex, and
// beside it an atomic count of the records with UniformResults set. The get and set functions
// create a missing record, the others do not.
std::mutex Lock;
std::map<const MachineFunction *, VGPUUniformRegState> &states() {
  static std::map<const MachineFunction *, VGPUUniformRegState> M;
  return M;
}
// Entries with UniformResults set; most compiles have none.
std::atomic<unsigned> NumUniformResults{0};

} // namespace

VGPUUniformRegState &llvm::getVGPUUniformRegState(MachineFunction &MF) {
  getVGPUFunctionInfo(MF);
  std::lock_guard<std::mutex> G(Lock);
  // The reference outlives the lock: std::map nodes do not move on insertion, so it holds until
  // this entry is erased.
  return states()[&MF];
}

VGPUUniformRegState llvm::findVGPUUniformRegState(const MachineFunction &MF) {
  std::lock_guard<std::mutex> G(Lock);
  auto It = states().find(&MF);
  return It == states().end() ? VGPUUniformRegState() : It->second;
}

bool llvm::hasVGPUUniformResults(const MachineFunction &MF) {
  // A zero count answers without taking the mutex.
  if (!NumUniformResults.load(std::memory_order_relaxed))
    return false;
  std::lock_guard<std::mutex> G(Lock);
  auto It = states().find(&MF);
  return It != states().end() && It->second.UniformResults;
}

void llvm::eraseVGPUUniformRegState(const MachineFunction &MF) {
  std::lock_guard<std::mutex> G(Lock);
  auto It = states().find(&MF);
  if (It == states().end())
    return;
  if (It->second.UniformResults)
    --NumUniformResults;
  states().erase(It);
}

void llvm::setVGPUUniformResults(MachineFunction &MF, bool On) {
  getVGPUFunctionInfo(MF);
  std::lock_guard<std::mutex> G(Lock);
  VGPUUniformRegState &S = states()[&MF];
  // The count moves only when the flag flips, so setting true twice counts once.
  if (S.UniformResults != On)
    On ? ++NumUniformResults : --NumUniformResults;
  S.UniformResults = On;
}
