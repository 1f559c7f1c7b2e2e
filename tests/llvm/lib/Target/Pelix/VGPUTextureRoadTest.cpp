//===- VGPUTextureRoadTest.cpp - Resource operands, sampling tables -------===//
//
// What the fixtures cannot show: the resource-mode rule and the sampling
// opcode matrix as data, the resource pair's hints and copies, offsets on
// a slot, the record-based sampler (its slots come from register records
// no .ll file carries), the vector copies after it, and the 16-bit result
// widening of a subtarget that has it.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPUFastISel.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

unsigned countOpcode(const MachineFunction &MF, unsigned Opc) {
  unsigned N = 0;
  for (const MachineBasicBlock &B : MF)
    for (const MachineInstr &MI : B)
      N += MI.getOpcode() == Opc;
  return N;
}

const MachineInstr *findOpcode(const MachineFunction &MF, unsigned Opc) {
  for (const MachineBasicBlock &B : MF)
    for (const MachineInstr &MI : B)
      if (MI.getOpcode() == Opc)
        return &MI;
  return nullptr;
}

TEST(TextureRoad, ResourceModeRule) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main(i32 %a) {\n"
                      "  %u = add i32 %a, 1, !uniform !0\n"
                      "  %d = add i32 %a, 2\n  ret void\n}\n!0 = !{i32 0}\n"));
  LLVMContext &C = F.M->getContext();
  Value *Zero = ConstantInt::get(Type::getInt32Ty(C), 0);
  Value *Three = ConstantInt::get(Type::getInt32Ty(C), 3);
  Value *Arg = F.M->getFunction("main")->getArg(0);
  struct Case {
    uint32_t Mode;
    Value *Res;
    bool Immediate;
    unsigned Want;
  } Cases[] = {
      {2, Three, true, 6},        {2, F.inst("u"), false, 5},
      {2, Arg, false, 2},         {2, F.inst("d"), false, 2},
      {0, Zero, true, 0},         {0, Three, true, 4},
      {0, F.inst("u"), false, 0}, {0, Arg, false, 4},
      {1, Arg, false, 1},         {1, Zero, true, 1},
  };
  for (const Case &K : Cases) {
    ResourceInfo Info;
    Info.Mode = K.Mode;
    EXPECT_EQ(VGPUFastISel::getResourceMode(Info, K.Res, K.Immediate), K.Want)
        << K.Mode << " " << K.Res->getName().str();
  }
  ResourceInfo Bad;
  Bad.Mode = 3;
  EXPECT_THROW(VGPUFastISel::getResourceMode(Bad, Zero, true),
               vgpu::FatalError);
}

TEST(TextureRoad, ReadResourceInfo) {
  LLVMContext C;
  Type *I32 = Type::getInt32Ty(C);
  ResourceInfo A;
  VGPUFastISel::readResourceInfo(
      ConstantDataVector::get(C, ArrayRef<uint32_t>({0, 2, 5, 7})), A);
  EXPECT_EQ(A.TypeFlags, 0u);
  EXPECT_EQ(A.Mode, 2u);
  EXPECT_EQ(A.Param2, 5u);
  EXPECT_EQ(A.Param3, 7u);
  // An integer gives the type word only; a vector with a non-integer
  // element leaves that word.
  ResourceInfo B;
  B.Mode = 9;
  VGPUFastISel::readResourceInfo(ConstantInt::get(I32, 0x48), B);
  EXPECT_EQ(B.TypeFlags, 0x48u);
  EXPECT_EQ(B.Mode, 9u);
  ResourceInfo D;
  Constant *Elems[] = {ConstantInt::get(I32, 1), UndefValue::get(I32),
                       ConstantInt::get(I32, 3), ConstantInt::get(I32, 4)};
  VGPUFastISel::readResourceInfo(ConstantVector::get(Elems), D);
  EXPECT_EQ(D.TypeFlags, 1u);
  EXPECT_EQ(D.Mode, 0u);
  EXPECT_EQ(D.Param3, 4u);
  // Fewer than four words are outside the contract: fatal, not a read past
  // the vector.
  ResourceInfo E;
  EXPECT_THROW(VGPUFastISel::readResourceInfo(
                   ConstantDataVector::get(C, ArrayRef<uint32_t>({1, 2})), E),
               vgpu::FatalError);
}

TEST(TextureRoad, ResourceRegisterPair) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  // A full pair made as a group of two is already the pair.
  Register R = S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  EXPECT_EQ(S.buildResourceRegPair(true, R, Register(R.id() + 1)), R);
  EXPECT_TRUE(F.MF->front().empty());
  // The same pair in half precision: two narrowings into a new pair.
  Register P = S.buildResourceRegPair(false, R, Register(R.id() + 1));
  EXPECT_NE(P, R);
  EXPECT_EQ(countOpcode(*F.MF, VGPU::CVTr), 2u);
  for (const MachineInstr &MI : F.MF->front())
    EXPECT_EQ(MI.getOperand(2).getImm(), 0x504);
  EXPECT_EQ(F.MF->getRegInfo().getRegClass(P), &VGPU::HalfRCRegClass);
  EXPECT_EQ(F.hint(P).Kind, 3u);
  EXPECT_EQ(F.hint(Register(P.id() + 1)).Word, 1u << 8);
  // One half register for both: two moves of it.
  F.MF->front().clear();
  Register H = F.MF->getRegInfo().createVirtualRegister(&VGPU::HalfRCRegClass);
  Register Q = S.buildResourceRegPair(false, H, H);
  EXPECT_NE(Q, H);
  ASSERT_EQ(F.MF->front().size(), 2u);
  for (const MachineInstr &MI : F.MF->front())
    EXPECT_EQ(MI.getOperand(1).getReg(), H);
  EXPECT_THROW(S.buildResourceRegPair(true, Register(VGPU::R0_a), H),
               vgpu::FatalError);
}

TEST(TextureRoad, ResourceOffset) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main(i32 %a) {\n"
                      "  %o = add i32 %a, 1\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  LLVMContext &C = F.M->getContext();
  Type *I32 = Type::getInt32Ty(C);
  bool Imm = true;
  EXPECT_EQ(S.addResourceOffset(7, ConstantInt::get(I32, 3), Imm), 10u);
  EXPECT_TRUE(Imm);
  EXPECT_EQ(S.addResourceOffset(7, ConstantInt::get(I32, 0), Imm), 7u);
  EXPECT_EQ(S.addResourceOffset(7, nullptr, Imm), 7u);
  EXPECT_TRUE(F.MF->front().empty());
  // -1 on a register: IADDri with the immediate sign-extended.
  Register Base = F.MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass);
  bool RegBase = false;
  S.addResourceOffset(Base.id(), ConstantInt::getSigned(I32, -1), RegBase);
  const MachineInstr *Add = findOpcode(*F.MF, VGPU::IADDri);
  ASSERT_TRUE(Add);
  EXPECT_EQ(Add->getOperand(1).getReg(), Base);
  EXPECT_EQ(Add->getOperand(2).getImm(), -1);
  // A computed offset on an immediate slot: the slot is the immediate and
  // the resource becomes a register.
  S.addResourceOffset(5, F.inst("o"), Imm);
  EXPECT_FALSE(Imm);
  EXPECT_EQ(countOpcode(*F.MF, VGPU::IADDri), 2u);
  bool Any = true;
  EXPECT_THROW(S.addResourceOffset(5, F.M->getFunction("main")->getArg(0), Any),
               vgpu::FatalError);
}

TEST(TextureRoad, UniformResourceOperandOfConstantLoads) {
  const char *Body =
      "declare float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2), i32, i32, "
      "i32, i32, i32, i32, i32)\n"
      "define float @main(i32 %a) {\n"
      "  %u = add i32 %a, 1, !uniform !0\n"
      "  %v = add i32 %a, 2\n"
      "  %x = call float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2) null, i32 "
      "0, i32 %u, i32 0, i32 0, i32 0, i32 0, i32 %v)\n"
      "  %y = call float @llvm.vgpu.fldc.f32.p2i8(ptr addrspace(2) null, i32 "
      "0, i32 3, i32 0, i32 0, i32 0, i32 0, i32 %u)\n"
      "  ret float %x\n}\n!0 = !{i32 0}\n";
  for (bool Bindless : {false, true}) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string(Body) +
                        (Bindless ? "!vgpu.bindless.cb = !{!0}\n" : "")));
    VGPUFastISel &S = F.selector();
    // Without the bindless list the slot is argument 2, with it argument 7.
    EXPECT_EQ(S.isResourceOperandUniform(F.inst("x")), !Bindless);
    EXPECT_EQ(S.isResourceOperandUniform(F.inst("y")), Bindless);
    EXPECT_FALSE(S.isResourceOperandUniform(F.inst("u")));
  }
}

TEST(TextureRoad, SampleOpcodeMatrix) {
  struct Case {
    unsigned Mode;
    bool Float, Sample, Signed, Imm, GP, Gather;
    unsigned Want;
  } Cases[] = {
      {0, true, true, false, true, false, false, VGPU::FSAMi},
      {0, false, true, true, false, false, false, VGPU::ISAMr},
      {0, false, true, false, true, false, false, VGPU::USAMi},
      {0, true, false, false, true, false, false, VGPU::FISAMi},
      {1, true, true, false, false, false, false, VGPU::FSAMBr},
      {2, false, false, true, false, false, false, VGPU::IISAMLr},
      {2, false, false, false, true, false, false, VGPU::UISAMLi},
      {5, false, false, false, true, false, false, VGPU::UISAMMi},
      {6, false, true, false, true, false, false, VGPU::USAMGQi},
      {6, true, true, false, false, true, false, VGPU::FSAMGPr},
      {3, true, false, false, true, false, true, VGPU::FGATHER4Ai},
      {3, true, false, false, false, false, true, VGPU::FGATHER4Ar},
      {0, false, false, false, false, false, true, VGPU::UGATHER4Rr},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(VGPUFastISel::getSampleOpcode(C.Mode, C.Float, false, C.Sample,
                                            C.Signed, C.Imm, C.GP, C.Gather),
              C.Want)
        << C.Mode << " " << VGPUInstrInfo::getOpcodeName(C.Want);
  // The table's fatal cells: bias and mode 6 fetches, mode 5 samples,
  // modes 3, 4 and 7, a gather of component 4.
  struct Bad {
    unsigned Mode;
    bool Sample, Gather;
  } Fatal[] = {{1, false, false}, {6, false, false}, {5, true, false},
               {3, true, false},  {4, false, false}, {7, true, false},
               {4, false, true}};
  for (const Bad &B : Fatal)
    EXPECT_THROW(VGPUFastISel::getSampleOpcode(B.Mode, true, false, B.Sample,
                                               false, true, false, B.Gather),
                 vgpu::FatalError)
        << B.Mode;
}

const char *const SamplerModule =
    "declare <4 x float> @llvm.vgpu.sampler.v4f32.v2f32.f32(i32, ptr, ptr, "
    "<2 x float>, float, i32, i16, i16)\n"
    "define float @main(i32 %a, <2 x float> %x) {\n"
    "  %smp = getelementptr i8, ptr null, i32 %a\n"
    "  %tex = getelementptr i8, ptr null, i32 %a\n"
    "  %c = fadd <2 x float> %x, %x\n"
    "  %s = call <4 x float> @llvm.vgpu.sampler.v4f32.v2f32.f32(i32 0, ptr "
    "%smp, ptr %tex, <2 x float> %c, float 0.0, i32 0, i16 0, i16 0)\n"
    "  %e0 = extractelement <4 x float> %s, i32 0\n"
    "  %e1 = extractelement <4 x float> %s, i32 1\n"
    "  %r = fadd float %e0, %e1\n  ret float %r\n}\n";

// Sampler and texture slots from the register records: the low 20 bits of
// the first mark of a record whose second mark has bit 20. Every call
// counts as a texture use. With the vector-copy option and the call's
// request flag, the extracted components are copied, consecutive ones in
// one run.
TEST(TextureRoad, RecordSamplerSlotsAndCopyRuns) {
  for (bool Copies : {false, true}) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(SamplerModule));
    OptionScope Veccpy("enable-fastisel-veccpy", Copies);
    VGPUFastISel &S = F.selector();
    auto *Call = cast<CallBase>(F.inst("s"));
    unsigned Before = F.TM->getTextureCount();
    for (unsigned K : {0u, 1u}) {
      Instruction *V = F.inst(K ? "tex" : "smp");
      Register R = S.getRegForValue(V);
      ASSERT_TRUE(R) << K;
      VGPUValueRecord Rec;
      Rec.V = V;
      Rec.FirstMark = (K ? 9 : 4) | 0x300000;
      Rec.SecondMark = 1u << 20;
      F.TM->addRegRecord(R.id(), Rec);
    }
    // The components' registers in order, so that the two runs merge.
    S.getRegForValue(F.inst("e0"));
    S.getRegForValue(F.inst("e1"));
    if (Copies)
      S.getRecord(Call)->Word0 |= 1u << 19;
    ASSERT_TRUE(S.selectSampler(Call));
    EXPECT_EQ(F.TM->getTextureCount(), Before + 1);
    const MachineInstr *Sam = findOpcode(*F.MF, VGPU::FSAMi);
    ASSERT_TRUE(Sam) << F.mir();
    EXPECT_EQ(Sam->getNumOperands(), 20u);
    EXPECT_EQ(Sam->getOperand(13).getImm(), 4);
    EXPECT_EQ(Sam->getOperand(14).getImm(), 9);
    EXPECT_EQ(countOpcode(*F.MF, VGPU::MULTICOPY2rr), Copies ? 1u : 0u)
        << F.mir();
  }
  // Without a record the call is not selected.
  SelectorFixture F;
  ASSERT_TRUE(F.parse(SamplerModule));
  VGPUFastISel &S = F.selector();
  EXPECT_FALSE(S.selectSampler(cast<CallBase>(F.inst("s"))));
}

// The selector goes bottom-up: the sample ties its coordinates into a run
// before the vector load that defines them is selected, and the load's
// combine must not loosen that run into a may-vectorise one (the
// allocator would then place the coordinates apart).
TEST(TextureRoad, CoordinatesOfAVectorLoadStayTied) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(
      "@uv = external global <2 x float>, align 16\n"
      "declare <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32(i32, <2 "
      "x i16>, <2 x float>, i32, <4 x i32>, i16, i16)\n"
      "define <4 x float> @main() {\n"
      "  %c = load <2 x float>, ptr @uv, align 8\n"
      "  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32.v2i16.v2f32.i32(i32 "
      "0, <2 x i16> zeroinitializer, <2 x float> %c, i32 undef, <4 x i32> "
      "<i32 128, i32 0, i32 0, i32 0>, i16 0, i16 0)\n"
      "  ret <4 x float> %s\n}\n"));
  MachineFunction &MF = F.select();
  const MachineInstr *Sam = nullptr;
  for (const MachineInstr &MI : MF.front())
    if (VGPUInstrInfo::getInstrCategory(MI) == 5)
      Sam = &MI;
  ASSERT_TRUE(Sam) << F.mir();
  EXPECT_EQ(countOpcode(MF, VGPU::COMBINEVEC2), 1u) << F.mir();
  for (unsigned K = 0; K != 2; ++K) {
    VGPURegHint H = F.hint(Sam->getOperand(4 + K).getReg());
    EXPECT_EQ(H.Kind, 3u) << K << F.mir();
    EXPECT_EQ(H.Word, K ? 0x100u : 1u) << K;
  }
}

// A 16-bit integer result on a subtarget that widens them: four new full
// registers written, then narrowed into the result with 0x504.
TEST(TextureRoad, SixteenBitResultWidening) {
  for (bool Widen : {false, true}) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(
        "declare <4 x i16> @llvm.vgpu.isampler.v4i16.v2i16.v2f32.i32(i32, <2 "
        "x i16>, <2 x float>, i32, <4 x i32>, i16, i16)\n"
        "define <4 x i16> @main(<2 x float> %x) {\n"
        "  %c = fadd <2 x float> %x, %x\n"
        "  %s = call <4 x i16> @llvm.vgpu.isampler.v4i16.v2i16.v2f32.i32(i32 "
        "0, <2 x i16> zeroinitializer, <2 x float> %c, i32 undef, <4 x i32> "
        "<i32 1024, i32 0, i32 0, i32 0>, i16 0, i16 0)\n"
        "  ret <4 x i16> %s\n}\n"));
    auto &ST = const_cast<VGPUSubtarget &>(*F.TM->getSubtargetImpl());
    ST.setSampleResultWidening(Widen);
    VGPUFastISel &S = F.selector();
    auto *Call = cast<CallBase>(F.inst("s"));
    ASSERT_TRUE(S.selectSample(Call));
    ST.setSampleResultWidening(false);
    const MachineInstr *Sam = findOpcode(*F.MF, VGPU::IISAMi);
    ASSERT_TRUE(Sam) << F.mir();
    Register D = S.lookupValueReg(Call);
    EXPECT_EQ(countOpcode(*F.MF, VGPU::CVTr), Widen ? 4u : 0u);
    for (unsigned K = 0; K != 4; ++K) {
      Register Def = Sam->getOperand(K).getReg();
      if (!Widen) {
        EXPECT_EQ(Def.id(), D.id() + K);
        continue;
      }
      EXPECT_EQ(F.MF->getRegInfo().getRegClass(Def), &VGPU::FullRCRegClass);
      EXPECT_NE(Def.id(), D.id() + K);
    }
    for (const MachineInstr &MI : F.MF->front()) {
      if (MI.getOpcode() == VGPU::CVTr) {
        EXPECT_EQ(MI.getOperand(2).getImm(), 0x504);
      }
    }
  }
}

} // namespace
