//===- VGPUTestMachineFunction.h - Machine instructions for the tests -*- C++ -*-===//
//
// A GPU target machine and one machine function with a block, in which the
// tests build machine instructions operand by operand.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TESTS_VGPUTESTMACHINEFUNCTION_H
#define VGPU_TESTS_VGPUTESTMACHINEFUNCTION_H

#include "llvm/VGPU/VGPUCommon.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Target/TargetOptions.h"

#include "gtest/gtest.h"

#include <memory>

namespace vgpu_test {

// An operand for build(): a register (definition or use), an immediate, a
// frame index or a block.
struct Op {
  enum Kind { Reg, Def, Imm, Frame, Block } K;
  int64_t Value;
  llvm::MachineBasicBlock *MBB = nullptr;
  static Op reg(unsigned R) { return {Reg, R}; }
  static Op def(unsigned R) { return {Def, R}; }
  static Op imm(int64_t V) { return {Imm, V}; }
  static Op frame(int FI) { return {Frame, FI}; }
  static Op block(llvm::MachineBasicBlock *B) { return {Block, 0, B}; }
};

class MachineInstrTest : public ::testing::Test {
public:
  void SetUp() override { setUpFor("mk4kv1-unknown-unknown"); }

  void setUpFor(const char *TripleText) {
    // A second set-up drops the old function before its module and machine.
    MMI.reset();
    M.reset();
    TM.reset();
    std::string Err;
    const llvm::Target *T = llvm::lookupVGPUTarget(TripleText, Err);
    ASSERT_TRUE(T) << Err;
    TM.reset(static_cast<llvm::VGPUTargetMachine *>(llvm::createVGPUTargetMachine(
        *T, llvm::Triple(TripleText), "", "", llvm::TargetOptions(), std::nullopt,
        std::nullopt, llvm::CodeGenOptLevel::Default)));
    M = std::make_unique<llvm::Module>("m", Ctx);
    M->setDataLayout(TM->createDataLayout());
    F = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), false),
        llvm::GlobalValue::ExternalLinkage, "f", *M);
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    MF = &MMI->getOrCreateMachineFunction(*F);
    MBB = MF->CreateMachineBasicBlock();
    MF->push_back(MBB);
  }

  // An instruction with exactly the given operands, not in a block.
  llvm::MachineInstr *build(unsigned Opc, std::initializer_list<Op> Ops) {
    llvm::MachineInstr *MI = MF->CreateMachineInstr(
        llvm::VGPUInstrInfo::getOpcodeDesc(Opc), llvm::DebugLoc(),
        /*NoImplicit=*/true);
    for (const Op &O : Ops)
      MI->addOperand(*MF, operand(O));
    return MI;
  }

  // The same, appended to the function's block.
  llvm::MachineInstr *append(unsigned Opc, std::initializer_list<Op> Ops) {
    llvm::MachineInstr *MI = build(Opc, Ops);
    MBB->insert(MBB->end(), MI);
    return MI;
  }

  static llvm::MachineOperand operand(const Op &O) {
    switch (O.K) {
    case Op::Reg:
      return llvm::MachineOperand::CreateReg(unsigned(O.Value), false);
    case Op::Def:
      return llvm::MachineOperand::CreateReg(unsigned(O.Value), true);
    case Op::Imm:
      return llvm::MachineOperand::CreateImm(O.Value);
    case Op::Frame:
      return llvm::MachineOperand::CreateFI(int(O.Value));
    case Op::Block:
      return llvm::MachineOperand::CreateMBB(O.MBB);
    }
    return llvm::MachineOperand::CreateImm(0);
  }

  llvm::LLVMContext Ctx;
  std::unique_ptr<llvm::VGPUTargetMachine> TM;
  std::unique_ptr<llvm::Module> M;
  llvm::Function *F = nullptr;
  std::unique_ptr<llvm::MachineModuleInfo> MMI;
  llvm::MachineFunction *MF = nullptr;
  llvm::MachineBasicBlock *MBB = nullptr;
};

} // namespace vgpu_test

#endif // VGPU_TESTS_VGPUTESTMACHINEFUNCTION_H
