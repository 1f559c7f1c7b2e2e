//===- VGPUFrameHooksTest.cpp - Callee-saved lists, frames, free registers ===//

#include "VGPUTestMachineFunction.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// Checks the register and frame hooks through the fixture's target machine. Functions built in IR
// show where the callee-saved list starts for a return size and call count. Pseudo instructions
// and frame-index operands appended to the fixture's block are rewritten in place, and the
// instructions left there are counted and read back. Cases sit on both sides of each immediate
// limit, so a limit off by one changes the instruction count. Loops reusing the block must clear
// it first, since sizes, front and back describe one case.
class VGPUFrame : public MachineInstrTest {
public:
  const VGPURegisterInfo &ri() { return *TM->getRegisterInfo(); }

  // A function returning N floats (a vector for N > 1), with Calls calls.
  Function *returning(unsigned N, unsigned Calls, const char *Name) {
    // One float stays scalar, since the return type decides the list start. Each call ends its own
    // block and the return goes in the last one, so Calls = 2 gives three blocks.
    Type *FT = Type::getFloatTy(Ctx);
    Type *RT = N == 1 ? FT : FixedVectorType::get(FT, N);
    Function *G = Function::Create(FunctionType::get(RT, false),
                                   GlobalValue::ExternalLinkage, Name, *M);
    IRBuilder<> B(BasicBlock::Create(Ctx, "e", G));
    for (unsigned I = 0; I < Calls; ++I) {
      B.CreateCall(F);
      B.SetInsertPoint(BasicBlock::Create(Ctx, "c", G));
    }
    B.CreateRet(Constant::getNullValue(RT));
    return G;
  }
};

} // namespace

TEST_F(VGPUFrame, CalleeSavedStarts) {
  // First is entry 0 of the returned list, which starts later as the result grows: 4 floats start
  // at R3_a, 16 at R5_b. Two calls move even a one-float function to R5_b.
  struct Case {
    unsigned N, Calls;
    MCPhysReg First;
  } Cases[] = {{4, 0, VGPU::R3_a}, {8, 0, VGPU::HR2_a}, {16, 0, VGPU::R5_b},
               {1, 1, VGPU::R3_a}, {1, 2, VGPU::R5_b}, {2, 0, VGPU::R3_a}};
  int K = 0;
  for (const Case &C : Cases) {
    Function *G = returning(C.N, C.Calls, ("g" + std::to_string(K++)).c_str());
    MachineFunction &GMF = MMI->getOrCreateMachineFunction(*G);
    EXPECT_EQ(ri().getCalleeSavedRegs(&GMF)[0], C.First) << C.N << " " << C.Calls;
  }
  // 17 components: a 17-element vector is no GLSL type, so check the start.
  EXPECT_EQ(VGPURegisterInfo::getCalleeSavedStart(*returning(16, 0, "h16")), 17u);
  Function *Main = returning(4, 0, "main");
  MachineFunction &MMF = MMI->getOrCreateMachineFunction(*Main);
  // The list is zero-terminated, so a zero first entry means main saves nothing.
  EXPECT_EQ(ri().getCalleeSavedRegs(&MMF)[0], 0);
  // The whole list: 16 interleaved, 172 full, 176 half.
  Function *G = returning(1, 0, "whole");
  const MCPhysReg *L = ri().getCalleeSavedRegs(&MMI->getOrCreateMachineFunction(*G));
  unsigned Len = 0;
  while (L[Len])
    ++Len;
  // 16 + 172 + 176 = 364: full registers fill entries 16 to 187 and half registers 188 to 363.
  EXPECT_EQ(Len, 364u);
  EXPECT_EQ(L[16], VGPU::R5_a);
  EXPECT_EQ(L[187], VGPU::R47_d);
  EXPECT_EQ(L[188], VGPU::HR4_a);
  EXPECT_EQ(L[363], VGPU::HR47_d);
  EXPECT_THROW(VGPURegisterInfo::getCalleeSavedStart(*returning(33, 0, "big")),
               vgpu::FatalError);
}

TEST_F(VGPUFrame, CallFramePseudos) {
  const TargetFrameLowering *FL = TM->getFrameLowering();
  for (int64_t Amount : {1024, -1024, 1023, -1025}) {
    MBB->clear();
    bool Down = Amount > 0;
    int64_t V = Down ? Amount : -Amount; // ADJCALLSTACKDOWN negates
    MachineInstr *MI = append(Down ? VGPU::ADJCALLSTACKDOWN : VGPU::ADJCALLSTACKUP,
                              {Op::imm(V), Op::imm(0)});
    FL->eliminateCallFramePseudoInstr(*MF, *MBB, MI->getIterator());
    // Net is -Amount, and one IADDri takes -1024 to 1023. Amount 1024 gives -1024 and fits; Amount
    // -1024 gives 1024 and needs IMOVri plus IADDrr.
    int64_t Net = Down ? -V : V;
    if (Net >= -1024 && Net < 1024) {
      ASSERT_EQ(MBB->size(), 1u) << Amount;
      EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::IADDri));
      EXPECT_EQ(MBB->front().getOperand(2).getImm(), Net);
    } else {
      ASSERT_EQ(MBB->size(), 2u) << Amount;
      EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::IMOVri));
      EXPECT_EQ(MBB->front().getOperand(1).getImm(), Net);
      EXPECT_EQ(MBB->back().getOpcode(), unsigned(VGPU::IADDrr));
    }
  }
}

TEST_F(VGPUFrame, FrameIndexes) {
  MachineFrameInfo &MFI = MF->getFrameInfo();
  int FI = MFI.CreateStackObject(16, Align(4), false);
  MFI.setObjectOffset(FI, 0);
  MFI.setStackSize(5000);
  struct Case {
    unsigned Opc;
    int64_t D;
    unsigned Size; // instructions after the rewrite
  } Cases[] = {{VGPU::FLOADp, 4096, 1}, {VGPU::FLOADp, 4097, 3},
               {VGPU::IADDri, 1023, 1}, {VGPU::IADDri, 1024, 2}};
  for (const Case &C : Cases) {
    MBB->clear();
    // With the object at 0 and a stack of 5000, the offset from HW_SP is O - 5000 = -D: D = 4097
    // gives O = 903 and offset -4097.
    int64_t O = 5000 - C.D;
    MachineInstr *MI =
        C.Opc == VGPU::FLOADp
            ? append(VGPU::FLOADp, {Op::def(VGPU::R1_a), Op::frame(FI), Op::imm(O), Op::imm(1),
                                    Op::imm(1)})
            : append(VGPU::IADDri, {Op::def(VGPU::R1_a), Op::frame(FI), Op::imm(O), Op::imm(1)});
    // False means the instruction itself was not erased; the last arguments are the stack
    // adjustment and the frame index's operand number.
    EXPECT_FALSE(ri().eliminateFrameIndex(MI->getIterator(), 0, 1));
    ASSERT_EQ(MBB->size(), C.Size) << C.D;
    const MachineInstr &Last = MBB->back();
    if (C.Size == 1) {
      EXPECT_EQ(Last.getOperand(1).getReg(), Register(VGPU::HW_SP));
      EXPECT_EQ(Last.getOperand(2).getImm(), -C.D);
    } else if (C.Opc == VGPU::FLOADp) {
      // A load too far from HW_SP gets its whole address in HW_TREG32, so its own offset becomes
      // 0.
      EXPECT_EQ(Last.getOperand(1).getReg(), Register(VGPU::HW_TREG32));
      EXPECT_EQ(Last.getOperand(2).getImm(), 0);
    } else {
      // An add needs no extra register: its destination R1_a first holds the offset. Here -1024
      // already takes two instructions, unlike in the call-frame case.
      EXPECT_EQ(Last.getOpcode(), unsigned(VGPU::IADDrr));
      EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::IMOVri));
      EXPECT_EQ(MBB->front().getOperand(1).getImm(), -C.D);
      EXPECT_EQ(Last.getOperand(2).getReg(), Register(VGPU::R1_a));
    }
  }
  MBB->clear();
  // A frame index in an opcode the rewrite does not handle is a fatal error, not left in place.
  MachineInstr *Bad = append(VGPU::FMOVri, {Op::def(VGPU::R1_a), Op::frame(FI), Op::imm(0)});
  EXPECT_THROW(ri().eliminateFrameIndex(Bad->getIterator(), 0, 1), vgpu::FatalError);
}

TEST_F(VGPUFrame, FrameRegisterAndFreeRegisters) {
  // Without a call graph marker there is no frame register; once set, the marker's number is
  // returned as the register.
  EXPECT_EQ(ri().getFrameRegister(*MF), Register());
  TM->setCallGraphMarker(385);
  EXPECT_EQ(ri().getFrameRegister(*MF), Register(385)); // R0.W
  EXPECT_EQ(VGPURegisterInfo::getLeafSubReg(VGPU::R1_a, 0), MCRegister(VGPU::R1_a));
  EXPECT_EQ(VGPURegisterInfo::getLeafSubReg(VGPU::R1_a, 1), MCRegister());
  // With every full register used the list is completed from R47.X on.
  for (MCPhysReg R : VGPU::FullRCRegClass)
    append(VGPU::FMOVri, {Op::def(R), Op::imm(0), Op::imm(1)});
  SmallVector<unsigned, 4> Out;
  VGPURegisterInfo::findFreeRegs(Out, *MF, &VGPU::FullRCRegClass, 3);
  ASSERT_EQ(Out.size(), 3u);
  EXPECT_EQ(Out[0], unsigned(VGPU::R47_a));
  EXPECT_EQ(Out[2], unsigned(VGPU::R47_c));
  // Emptied so that the size below counts only the second search.
  Out.clear();
  VGPURegisterInfo::findFreeRegsInBudget(Out, *MF, &VGPU::HalfRCRegClass, 2);
  EXPECT_EQ(Out.size(), 2u);
}
