//===- VGPUDAGTestSupport.h - SelectionDAG fixtures for the backend -*- C++ -*-===//
//
// A target machine, a module parsed from IR text with a shader-kind global,
// a machine function for one of its functions and a SelectionDAG on it, so
// that tests can lower and select nodes one at a time.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUDAGTESTSUPPORT_H
#define VGLC_TESTS_VGPUDAGTESTSUPPORT_H

#include "VGPUCallGraphSCCPass.h"
#include "VGPUIRPassTestSupport.h"
#include "VGPUISelDAGToDAG.h"
#include "VGPUISelLowering.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/CodeGen/Analysis.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/LegacyPassManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vglc_test {

class DAGFixture : public IRPassFixture {
public:
  std::unique_ptr<llvm::MachineModuleInfo> MMI;
  std::unique_ptr<llvm::OptimizationRemarkEmitter> ORE;
  std::unique_ptr<llvm::SelectionDAG> DAG;
  llvm::MachineFunction *MF = nullptr;
  llvm::Function *F = nullptr;

  explicit DAGFixture(const char *Triple = "mk3av1-unknown-unknown")
      : IRPassFixture(Triple) {}
  ~DAGFixture() {
    DAG.reset();
    ORE.reset();
    MMI.reset();
  }

  // Parses Body after the shader-kind global of language Lang and kind Kind
  // and opens function Name.
  bool open(const std::string &Body, const char *Name, unsigned Lang = 1,
            unsigned Kind = 15) {
    if (!parse(Body, Kind, Lang))
      return false;
    F = M->getFunction(Name);
    EXPECT_TRUE(F) << Name;
    if (!F)
      return false;
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    MF = &MMI->getOrCreateMachineFunction(*F);
    ORE = std::make_unique<llvm::OptimizationRemarkEmitter>(F);
    DAG = std::make_unique<llvm::SelectionDAG>(*TM, llvm::CodeGenOptLevel::Default);
    DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  // Opens Body (language 7, kind Kind) at function Name, marks the named
  // kernels and records the call graph on the target machine.
  bool openKernels(const std::string &Body,
                   const std::vector<const char *> &Kernels, const char *Name,
                   unsigned Kind = 7, unsigned Lang = 7) {
    if (!open(Body, Name, Lang, Kind))
      return false;
    for (const char *K : Kernels)
      ::vgpu::addGPUAttr(*M->getFunction(K), ::vgpu::GPUAttr::Kernel);
    llvm::legacy::PassManager PM;
    PM.add(llvm::createVGPUCallGraphSCCPass(TM.get()));
    PM.run(*M);
    return true;
  }

  const llvm::VGPUTargetLowering &lowering() const {
    return *TM->getTargetLowering();
  }

  // The argument parts of F as the DAG builder would hand them over.
  llvm::SmallVector<llvm::ISD::InputArg, 16> inputArgs() {
    llvm::SmallVector<llvm::ISD::InputArg, 16> Ins;
    const llvm::TargetLowering &TLI = lowering();
    for (const llvm::Argument &A : F->args()) {
      llvm::SmallVector<llvm::EVT, 4> VTs;
      llvm::ComputeValueVTs(TLI, M->getDataLayout(), A.getType(), VTs);
      for (llvm::EVT VT : VTs) {
        llvm::MVT RT = TLI.getRegisterType(Ctx, VT);
        unsigned N = TLI.getNumRegisters(Ctx, VT);
        for (unsigned I = 0; I != N; ++I)
          Ins.push_back(llvm::ISD::InputArg(llvm::ISD::ArgFlagsTy(), RT, VT,
                                            true, A.getArgNo(), 0));
      }
    }
    return Ins;
  }

  // Runs the target's argument lowering; every part must get a value.
  llvm::SmallVector<llvm::SDValue, 16> lowerArguments() {
    auto Ins = inputArgs();
    llvm::SmallVector<llvm::SDValue, 16> Vals;
    lowering().LowerFormalArguments(DAG->getEntryNode(), llvm::CallingConv::C,
                                    false, Ins, llvm::SDLoc(), *DAG, Vals);
    EXPECT_EQ(Vals.size(), Ins.size());
    for (unsigned I = 0; I != Vals.size(); ++I)
      EXPECT_TRUE(Vals[I].getNode()) << "argument part " << I;
    return Vals;
  }
};

// The message of the fatal error that Fn raises ("" when none).
template <typename Fn> std::string fatalMessage(Fn &&F) {
  try {
    F();
  } catch (const vgpu::FatalError &E) {
    return E.message();
  }
  return "";
}

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUDAGTESTSUPPORT_H
