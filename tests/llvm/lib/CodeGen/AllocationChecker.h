//===- AllocationChecker.h - Proof of a register allocation ------*- C++ -*-===//
//
// Runs the allocation passes on MIR text in this process and proves the
// result: no two overlapping live ranges on registers that share storage,
// groups in consecutive registers, fixed hints and partners honoured, the
// footprint within the budget, no virtual register left unassigned.
//
//===----------------------------------------------------------------------===//

#ifndef VGLC_TESTS_ALLOCATIONCHECKER_H
#define VGLC_TESTS_ALLOCATIONCHECKER_H

#include "llvm/CodeGen/MachineFunction.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vglc_test {

struct AllocationRun {
  std::vector<std::string> Problems; // empty when the allocation is proven
  std::string Error;                 // a pass or the reader failed
  std::map<unsigned, unsigned> Assigned; // virtual index -> physical
  std::string MIR;                   // after the last pass
  // The allocator's state after the run (of the last function).
  uint32_t RegBudget = 0, ExtraFull = 0, ExtraHalf = 0, MinFull = 0,
           MinHalf = 0, MaxFullReg = 0;
  std::vector<unsigned> RelAddrRegs; // virtual indexes, sorted
  std::map<unsigned, std::vector<unsigned>> Partners; // root -> partners
  // Groups the group splits formed: virtual indexes, -1 for a hole.
  struct SplitGroup {
    std::vector<int> Members;
    unsigned SubKind = 0;
  };
  std::vector<SplitGroup> SplitGroups;
  std::map<unsigned, unsigned> HintKinds; // virtual index -> nonzero kind
  // Summed over the functions.
  unsigned Splits = 0, Spills = 0, Evictions = 0, VirtRegs = 0;
  // Candidates the last region split kept (of the last function).
  unsigned RegionCandidates = 0;
  double AllocSeconds = 0; // the allocator alone, its analyses computed
  std::chrono::steady_clock::time_point Started;
};

struct AllocationOptions {
  // LLVM's passes before the allocator, by registry name.
  std::vector<std::string> Before = {"livevars", "phi-node-elimination",
                                     "twoaddressinstruction"};
  bool Rewrite = true;
  // LLVM's passes after the rewriter, by registry name.
  std::vector<std::string> After;
  // Called on each machine function after reading (hints, flags).
  std::function<void(llvm::MachineFunction &)> Prepare;
  // Compile flags for the target machine.
  uint32_t RegisterBudget = 0;
};

AllocationRun allocateMIR(const std::string &MIRText,
                          const AllocationOptions &Opts = AllocationOptions());

} // namespace vglc_test

#endif
