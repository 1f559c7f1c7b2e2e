//===- VGPUTestMachineFunction.h - Machine instructions for the tests -*- C++ -*-===//
//
// Our machine instructions need a machine function to live in. Until the GPU
// target machine exists, a host target's machine function holds them: a
// machine instruction takes its descriptor from the GPU's table and never
// enters a block, so nothing of the host target reads it.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TESTS_VGPUTESTMACHINEFUNCTION_H
#define VGPU_TESTS_VGPUTESTMACHINEFUNCTION_H

#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUInstrInfo.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/TargetSelect.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include "gtest/gtest.h"

#include <memory>

namespace vgpu_test {

// An operand for build(): a register (definition or use) or an immediate.
struct Op {
  bool IsReg;
  int64_t Value;
  bool IsDef = false;
  static Op reg(unsigned R) { return {true, R}; }
  static Op def(unsigned R) { return {true, R, true}; }
  static Op imm(int64_t V) { return {false, V}; }
};

class MachineInstrTest : public ::testing::Test {
protected:
  void SetUp() override {
    llvm::InitializeAllTargetInfos();
    llvm::InitializeAllTargets();
    llvm::InitializeAllTargetMCs();
    std::string Err;
    const llvm::Target *T =
        llvm::TargetRegistry::lookupTarget("i686-unknown-linux-gnu", Err);
    if (!T)
      GTEST_SKIP() << "no host target to hold machine functions: " << Err;
    TM.reset(static_cast<llvm::LLVMTargetMachine *>(T->createTargetMachine(
        "i686-unknown-linux-gnu", "", "", llvm::TargetOptions(),
        std::nullopt)));
    ASSERT_TRUE(TM);
    M = std::make_unique<llvm::Module>("m", Ctx);
    M->setDataLayout(TM->createDataLayout());
    F = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), false),
        llvm::GlobalValue::ExternalLinkage, "f", *M);
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    MF = &MMI->getOrCreateMachineFunction(*F);
    llvm::initVGPUInstrInfoRecord();
  }

  llvm::MachineInstr *build(unsigned Opc, std::initializer_list<Op> Ops) {
    llvm::MachineInstr *MI = MF->CreateMachineInstr(
        llvm::VGPUInstrInfo::getOpcodeDesc(Opc), llvm::DebugLoc(),
        /*NoImplicit=*/true);
    for (const Op &O : Ops)
      MI->addOperand(*MF, O.IsReg ? llvm::MachineOperand::CreateReg(
                                        unsigned(O.Value), O.IsDef)
                                  : llvm::MachineOperand::CreateImm(O.Value));
    return MI;
  }

  llvm::LLVMContext Ctx;
  std::unique_ptr<llvm::LLVMTargetMachine> TM;
  std::unique_ptr<llvm::Module> M;
  llvm::Function *F = nullptr;
  std::unique_ptr<llvm::MachineModuleInfo> MMI;
  llvm::MachineFunction *MF = nullptr;
};

} // namespace vgpu_test

#endif // VGPU_TESTS_VGPUTESTMACHINEFUNCTION_H
