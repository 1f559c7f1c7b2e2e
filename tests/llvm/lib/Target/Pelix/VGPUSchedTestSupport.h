//===- VGPUSchedTestSupport.h - One region of the list scheduler -*- C++ -*-===//
//
// A MIR function read into a target machine, with the scheduler's graph of
// its first block's region built and its queue prepared, for tests that
// look at the graph, the queue and the comparisons.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUSCHEDTESTSUPPORT_H
#define VGLC_TESTS_VGPUSCHEDTESTSUPPORT_H

#include "VGPUMIRTestSupport.h"
#include "VGPURegisterInfo.h"
#include "VGPUScheduler.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"

#include <memory>
#include <string>

namespace vglc_test {

struct SchedRegion {
  MIRFixture F;
  std::unique_ptr<llvm::VGPUScheduleDAG> D;

  // Builds the graph of the first block, from its first instruction to its
  // first terminator.
  bool build(const std::string &Body, unsigned Lang = 0, unsigned Kind = 1,
             const std::string &Triple = "mk4kv1-unknown-unknown",
             const std::string &Classes = "", unsigned Block = 0) {
    if (!F.read(mirModule(Body, Lang, Kind, "", Triple, Classes)))
      return false;
    D = std::make_unique<llvm::VGPUScheduleDAG>(F.mf());
    D->initFunction();
    llvm::MachineBasicBlock &B = *std::next(F.mf().begin(), Block);
    D->BB = &B;
    // As run() sets up a region: the block's live sets over every register.
    auto &Pair = D->LiveIns[B.getNumber()];
    unsigned N = F.mf().getRegInfo().getNumVirtRegs();
    Pair.first.resize(N);
    Pair.second.resize(N);
    D->Q.LiveFull = &Pair.first;
    D->Q.LiveHalf = &Pair.second;
    D->RegionBegin = B.begin();
    D->RegionEnd = B.getFirstTerminator();
    D->setRegionModes();
    D->buildSchedGraph();
    D->chooseScenario();
    D->Q.resetCounters();
    D->Q.initNodes(D->SUnits);
    D->Q.Started.resize(D->SUnits.size() + 3);
    return true;
  }
  // The unit of the block's instruction number I (0 first).
  llvm::SUnit *unit(unsigned I) {
    auto It = D->BB->begin();
    std::advance(It, I);
    auto U = D->UnitOf.find(&*It);
    return U == D->UnitOf.end() ? nullptr : U->second;
  }
  bool hasEdge(llvm::SUnit *From, llvm::SUnit *To, llvm::SDep::Kind K) {
    for (const llvm::SDep &P : To->Preds)
      if (P.getSUnit() == From && P.getKind() == K)
        return true;
    return false;
  }
};

// Sets an LLVM option by name for the life of the object.
template <typename T> struct OptionScope {
  llvm::cl::opt<T> *O;
  T Old;
  OptionScope(const char *Name, T V)
      : O(static_cast<llvm::cl::opt<T> *>(
            llvm::cl::getRegisteredOptions().lookup(Name))) {
    Old = O->getValue();
    O->setValue(V);
  }
  ~OptionScope() { O->setValue(Old); }
};

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUSCHEDTESTSUPPORT_H
