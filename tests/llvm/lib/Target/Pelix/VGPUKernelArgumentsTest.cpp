//===- VGPUKernelArgumentsTest.cpp - Kernel argument lowering -------------===//
//
// Where each kernel argument lands (constant registers, image, write-image
// and sampler files, promoted places), the records left on the target
// machine, and the limits; every argument part gets a value even after a
// limit stops the lowering.
//
//===----------------------------------------------------------------------===//

#include "VGPUDAGTestSupport.h"

#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"

#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUTargetStatus.h"

using namespace llvm;
using namespace vglc_test;

namespace {

constexpr uint32_t Full = 0x20000000, Half = 0x30000000;

uint32_t arch(MCRegister R) { return VGPURegisterInfo::toArchReg(R); }

// A kernel k of language 7 kind 7 with the given parameter list; image
// parameters are marked as images, write images also write-only.
struct KernelFixture : DAGFixture {
  explicit KernelFixture(const char *Triple) : DAGFixture(Triple) {}
  bool kernel(const std::string &Params, std::vector<unsigned> Images = {},
              std::vector<unsigned> WriteImages = {},
              const std::string &Body = "  ret void\n", unsigned Kind = 7) {
    std::string Text = "declare void "
                       "@llvm.opencl.kernel.argument.samplert.fake.use(i32)\n"
                       "define void @k(" +
                       Params + ") {\n" + Body + "}\n";
    if (!open(Text, "k", 7, Kind))
      return false;
    vgpu::addGPUAttr(*F, vgpu::GPUAttr::Kernel);
    for (unsigned I : Images)
      vgpu::markImageParam(*F->getArg(I));
    for (unsigned I : WriteImages) {
      vgpu::markImageParam(*F->getArg(I));
      vgpu::addGPUAttr(*F->getArg(I), vgpu::GPUAttr::WriteOnly);
    }
    TM->setKernelArgStart(4);
    return true;
  }
  std::vector<KernelArgRecord> records() const {
    return TM->getKernelArgRecords(*F);
  }
};

} // namespace

TEST(KernelArguments, ValuesAndImagesFromC4) {
  struct Case {
    const char *Triple;
    uint32_t A, B;
  } Cases[] = {{"mk3av1-unknown-unknown", Full + 4, Full + 5},
               // The 64-bit architecture aligns each argument to 2.
               {"mk4kv1_64-unknown-unknown", Full + 4, Full + 6}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Triple);
    KernelFixture K(C.Triple);
    ASSERT_TRUE(K.kernel("float %a, ptr addrspace(1) %i, i32 %b", {1}));
    K.lowerArguments();
    auto R = K.records();
    ASSERT_EQ(R.size(), 3u);
    EXPECT_EQ(R[0].Reg, C.A);
    EXPECT_EQ(R[0].Count, 1u);
    EXPECT_EQ(R[0].Name, "a");
    EXPECT_EQ(R[1].Reg, arch(VGPU::IR0));
    EXPECT_EQ(R[1].Count, 1u);
    EXPECT_EQ(R[2].Reg, C.B);
    EXPECT_EQ(R[2].Flag, 0u);
    EXPECT_EQ(R[2].SamplerConstIndex, -1);
    EXPECT_EQ(K.TM->getStatusCode(), 0u);
    EXPECT_GE(K.TM->getMaxRegUsed(), C.B + 1);
  }
}

TEST(KernelArguments, Mk1ImagesShareOneNumbering) {
  // Whatever the order, the write image takes IW0 and the read images the
  // read registers after it.
  for (unsigned WritePos : {0u, 1u, 2u}) {
    SCOPED_TRACE(WritePos);
    KernelFixture K("mk1av1-unknown-unknown");
    std::vector<unsigned> Reads;
    for (unsigned I = 0; I != 3; ++I)
      if (I != WritePos)
        Reads.push_back(I);
    ASSERT_TRUE(K.kernel("ptr addrspace(1) %x, ptr addrspace(1) %y, "
                         "ptr addrspace(1) %z",
                         Reads, {WritePos}));
    K.lowerArguments();
    auto R = K.records();
    ASSERT_EQ(R.size(), 3u);
    EXPECT_EQ(R[WritePos].Reg, arch(VGPU::IW0));
    EXPECT_EQ(R[Reads[0]].Reg, arch(VGPU::IR1));
    EXPECT_EQ(R[Reads[1]].Reg, arch(VGPU::IR2));
  }
}

TEST(KernelArguments, BytesPackTwoToAHalfRegister) {
  KernelFixture K("mk3av1-unknown-unknown");
  ASSERT_TRUE(K.kernel("<4 x i8> %v, i32 %n"));
  auto Vals = K.lowerArguments();
  auto R = K.records();
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].Reg, Half + 8);
  EXPECT_EQ(R[0].Count, 2u);
  // c advanced by two.
  EXPECT_EQ(R[1].Reg, Full + 6);
  ASSERT_EQ(Vals.size(), 5u);
  // Components 0 and 2 are low bytes, 1 and 3 high bytes.
  for (unsigned I = 0; I != 4; ++I) {
    ASSERT_EQ(Vals[I].getOpcode(), unsigned(ISD::TRUNCATE)) << I;
    EXPECT_EQ(Vals[I].getValueType(), EVT(MVT::i8));
    EXPECT_EQ(Vals[I].getOperand(0).getOpcode(),
              unsigned(I % 2 ? ISD::SRL : ISD::AND));
  }
}

TEST(KernelArguments, SeventeenthSamplerStopsWithEveryArgumentValued) {
  KernelFixture K("mk3av1-unknown-unknown");
  std::string Params, Body;
  for (unsigned I = 0; I != 17; ++I) {
    Params += "i32 %s" + std::to_string(I) + ", ";
    Body += "  call void @llvm.opencl.kernel.argument.samplert.fake.use(i32 %s" +
            std::to_string(I) + ")\n";
  }
  Params += "float %after";
  ASSERT_TRUE(K.kernel(Params, {}, {}, Body + "  ret void\n"));
  unsigned Before = K.lowering().getKernelArgNumber();
  auto Vals = K.lowerArguments();
  EXPECT_EQ(K.TM->getStatusCode(), uint32_t(vgpu::StatusFormalArgsFailedA));
  auto R = K.records();
  ASSERT_EQ(R.size(), 16u);
  EXPECT_EQ(R[15].Reg, arch(VGPU::SAM15));
  EXPECT_EQ(K.TM->getSamplerHighWater(), 15);
  // The two arguments past the limit are undefined; the number stays.
  EXPECT_TRUE(Vals[16].isUndef());
  EXPECT_TRUE(Vals[17].isUndef());
  EXPECT_EQ(K.lowering().getKernelArgNumber(), Before);
}

TEST(KernelArguments, WriteImageLimitFoundBeforeAnyArgument) {
  KernelFixture K("mk1av1-unknown-unknown");
  ASSERT_TRUE(K.kernel("i32 %n, ptr addrspace(1) %a, ptr addrspace(1) %b, "
                       "ptr addrspace(1) %c, ptr addrspace(1) %d, "
                       "ptr addrspace(1) %e",
                       {}, {1, 2, 3, 4, 5}));
  auto Vals = K.lowerArguments();
  EXPECT_EQ(K.TM->getStatusCode(), uint32_t(vgpu::StatusFormalArgsFailedC));
  EXPECT_TRUE(K.records().empty());
  for (SDValue V : Vals)
    EXPECT_TRUE(V.isUndef());
}

TEST(KernelArguments, SeventeenthReadImageOnMk1) {
  // A write image first takes IW0 and the read register beside it; the limit
  // counts read images, not registers.
  KernelFixture K("mk1av1-unknown-unknown");
  std::string Params = "ptr addrspace(1) %w";
  std::vector<unsigned> Reads;
  for (unsigned I = 1; I <= 17; ++I) {
    Params += ", ptr addrspace(1) %r" + std::to_string(I);
    Reads.push_back(I);
  }
  ASSERT_TRUE(K.kernel(Params, Reads, {0}));
  auto Vals = K.lowerArguments();
  EXPECT_EQ(K.TM->getStatusCode(), uint32_t(vgpu::StatusFormalArgsFailedB));
  auto R = K.records();
  ASSERT_EQ(R.size(), 17u);
  EXPECT_EQ(R[16].Reg, arch(VGPU::IR16));
  EXPECT_TRUE(Vals[17].isUndef());
}

TEST(KernelArguments, PromotedArgumentAndPointerFlags) {
  KernelFixture K("mk3av1-unknown-unknown");
  ASSERT_TRUE(K.kernel("i32 %p, ptr addrspace(2) %c, i32 %q"));
  // Identifier record of argument 0: register index 40, 3 registers,
  // promoted.
  K.TM->setIdRecord(K.lowering().getKernelArgNumber() + 0, {40, 3, 1, 0, 0});
  auto Vals = K.lowerArguments();
  auto R = K.records();
  ASSERT_EQ(R.size(), 3u);
  EXPECT_EQ(R[0].Flag, 2u);
  EXPECT_EQ(R[0].Reg, Full + 40);
  EXPECT_EQ(R[0].ExtraConstReg, Full + 4);
  EXPECT_EQ(R[0].Count, 3u);
  EXPECT_GE(K.TM->getMaxRegUsed(), Full + 42);
  EXPECT_TRUE(isa<ConstantSDNode>(Vals[0]));
  // The promoted argument still advances c by its own count.
  EXPECT_EQ(R[1].Reg, Full + 5);
  EXPECT_EQ(R[1].Flag, 1u);
  EXPECT_EQ(R[2].Reg, Full + 6);
  EXPECT_EQ(R[2].Flag, 0u);
  // A completed lowering advances the running number by its arguments.
  EXPECT_EQ(K.lowering().getKernelArgNumber(), 3u);
}

TEST(KernelArguments, OtherFunctionsTakeRegistersThenTheStack) {
  // Kind 7 keeps two fixed slots: stack arguments start at offset 8.
  DAGFixture F;
  ASSERT_TRUE(F.open("define void @f(<3 x float> %v, i32 %a, i32 %b, i32 %c, "
                     "i32 %d, i32 %e, half %h) {\n  ret void\n}\n",
                     "f", 7, 7));
  F.lowerArguments();
  auto R = F.TM->getKernelArgRecords(*F.F);
  ASSERT_EQ(R.size(), 9u);
  // A vector's components count down; the last two full registers are R2.
  const uint32_t Counts[] = {3, 2, 1, 1, 1, 1, 1, 1, 1};
  for (unsigned I = 0; I != 9; ++I)
    EXPECT_EQ(R[I].Count, Counts[I]) << I;
  EXPECT_EQ(R[0].Reg, arch(VGPU::R1_b));
  EXPECT_EQ(R[6].Reg, arch(VGPU::R2_d));
  EXPECT_EQ(R[6].Kind, 1u);
  // The eighth full value goes to the stack at 8; the half to its register.
  EXPECT_EQ(R[7].Kind, 0u);
  EXPECT_EQ(R[7].Reg, 8u);
  EXPECT_EQ(R[7].Name, "e");
  EXPECT_EQ(R[8].Reg, arch(VGPU::HR0_a));
  auto *Info = F.MF->getInfo<VGPUMachineFunctionInfo>();
  EXPECT_EQ(Info->FixedFrameSize, 8u);
  EXPECT_EQ(Info->ArgRegs.size(), 8u);
}
