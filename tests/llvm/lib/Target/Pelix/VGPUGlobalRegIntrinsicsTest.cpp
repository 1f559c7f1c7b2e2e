//===- VGPUGlobalRegIntrinsicsTest.cpp - Register variables' writes -------===//
//
// The end-of-function fake stores over lists of several lengths, and a
// register-variable write that defines a register a second time: the
// function leaves SSA form and still verifies.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPUFastISel.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Each list is stored in groups of four while four are left, and a shorter rest is filled up by
// repeating its last register. Three registers give one FAKESTORE4 reading 0, 1, 2, 2; five give a
// FAKESTORE4 on 0 to 3 and a FAKESTORE reading position 4 twice. A rest of one or two takes the
// two-register form.
TEST(GlobalRegisterWrites, FakeStoreGroups) {
  struct Case {
    unsigned N;
    // Per instruction: 4 for FAKESTORE4, 2 for FAKESTORE, then the list
    // positions it reads.
    std::vector<std::vector<unsigned>> Groups;
  } Cases[] = {
      {1, {{2, 0, 0}}},
      {2, {{2, 0, 1}}},
      {3, {{4, 0, 1, 2, 2}}},
      {5, {{4, 0, 1, 2, 3}, {2, 4, 4}}},
  };
  for (const Case &C : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
    VGPUFastISel &S = F.selector();
    MachineBasicBlock &MBB = F.MF->front();
    SmallVector<Register, 8> Regs;
    for (unsigned K = 0; K != C.N; ++K) {
      Regs.push_back(
          F.MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass));
      // The fake stores read these registers, so each needs a definition ahead of them for the
      // verifier to accept the block.
      BuildMI(MBB, MBB.end(), DebugLoc(),
              F.TM->getInstrInfo()->get(TargetOpcode::IMPLICIT_DEF), Regs[K]);
    }
    S.emitFakeStores(MBB, MBB.end(), Regs);
    std::vector<std::vector<unsigned>> Got;
    for (const MachineInstr &MI : MBB) {
      unsigned Opc = MI.getOpcode();
      if (Opc != VGPU::FAKESTORE && Opc != VGPU::FAKESTORE4)
        continue;
      std::vector<unsigned> G{Opc == VGPU::FAKESTORE4 ? 4u : 2u};
      for (const MachineOperand &MO : MI.explicit_operands()) {
        if (MO.isImm()) {
          EXPECT_EQ(MO.getImm(), 0) << "list of " << C.N;
          continue;
        }
        // A register that is not in the list would give position C.N, which no expected group
        // holds, so a stray operand fails the comparison.
        G.push_back(unsigned(std::find(Regs.begin(), Regs.end(),
                                       MO.getReg()) -
                             Regs.begin()));
      }
      Got.push_back(G);
    }
    EXPECT_EQ(Got, C.Groups) << "list of " << C.N;
    EXPECT_TRUE(F.machineVerified()) << F.mir();
  }
}

// The variable's first register already has a definition (the value that
// was computed into it): the direct write defines it again.
TEST(GlobalRegisterWrites, SecondDefinitionLeavesSSA) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(
      "@o = global float 0.0\n"
      "declare void @llvm.vgpu.global.fset.reg.p0.f32(ptr, float, i32, i32)\n"
      "define void @main(float %a) {\n"
      "  call void @llvm.vgpu.global.fset.reg.p0.f32(ptr @o, float %a, i32 0, "
      "i32 1)\n"
      "  ret void\n}\n"
      "!vgpu.symbols.output = !{!0}\n"
      "!0 = !{ptr @o, i32 3, i32 1, i64 0, i32 3932195, i32 0, i32 undef, "
      "i32 0, i32 0, i32 0}\n"));
  VGPUFastISel &S = F.selector();
  MachineBasicBlock &MBB = F.MF->front();
  const TargetInstrInfo &TII = *F.TM->getInstrInfo();
  Argument *A = F.M->getFunction("main")->getArg(0);
  Register AR = F.MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass);
  BuildMI(MBB, MBB.end(), DebugLoc(), TII.get(TargetOpcode::IMPLICIT_DEF), AR);
  // Enters %a in the value map by hand, so that the write selected below finds its source in AR.
  S.updateValueMap(A, AR);
  Register B = S.getRegForValue(F.M->getNamedGlobal("o"));
  ASSERT_TRUE(B);
  // Stands for the value computed into the variable's register earlier. With one definition per
  // register the function still counts as SSA, which the next assertion pins down before the write
  // is selected.
  BuildMI(MBB, MBB.end(), DebugLoc(), TII.get(TargetOpcode::IMPLICIT_DEF), B);
  ASSERT_TRUE(F.MF->getProperties().hasProperty(
      MachineFunctionProperties::Property::IsSSA));
  auto *Set = cast<CallBase>(&*F.M->getFunction("main")->begin()->begin());
  ASSERT_TRUE(S.selectGlobalSetReg(Set));
  ASSERT_TRUE(S.selectInstruction(Set->getParent()->getTerminator()));
  // The IMPLICIT_DEF placed above is left out of the count, so the expected 1 is the definition
  // that the selected write added.
  unsigned Defs = 0;
  for (const MachineInstr &MI : F.MF->getRegInfo().def_instructions(B))
    Defs += MI.getOpcode() != TargetOpcode::IMPLICIT_DEF;
  EXPECT_EQ(Defs, 1u) << F.mir();
  // The property has to be dropped along with the second definition: the machine verifier rejects
  // a function that claims SSA form while a virtual register has two definitions.
  EXPECT_FALSE(F.MF->getProperties().hasProperty(
      MachineFunctionProperties::Property::IsSSA));
  EXPECT_TRUE(F.machineVerified()) << F.mir();
}

} // namespace
