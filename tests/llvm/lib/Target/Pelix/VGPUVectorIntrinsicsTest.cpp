//===- VGPUVectorIntrinsicsTest.cpp - Combine groups and register maps ----===//
//
// What the fixtures cannot show: the allocation hints that combines and
// register maps leave (MIR prints none), and the register map made once per
// create.map call.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPUFastISel.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

const char *const Decls =
    "declare void @llvm.vgpu.fcombine4.f32(float, float, float, float)\n"
    "declare <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float, float, "
    "float, float)\n";

VGPURegHint hintOf(SelectorFixture &F, Register R) {
  return VGPUInstrInfo::getRegHint(*F.MF, R);
}

// fcombine4 over four fresh values used elsewhere: one group of kind 6,
// positions 0 to 3 with 3 to 0 members after them.
TEST(VectorIntrinsics, CombineGivesOneGroupOfKindSix) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(std::string(Decls) +
                      "define void @main(float %p, ptr %q) {\n"
                      "  %a = fadd float %p, 1.0\n"
                      "  %b = fadd float %p, 2.0\n"
                      "  %c = fadd float %p, 3.0\n"
                      "  %d = fadd float %p, 4.0\n"
                      "  store float %a, ptr %q\n  store float %b, ptr %q\n"
                      "  store float %c, ptr %q\n  store float %d, ptr %q\n"
                      "  call void @llvm.vgpu.fcombine4.f32(float %a, float "
                      "%b, float %c, float %d)\n"
                      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  const auto *Call =
      cast<CallBase>(F.inst("d")->getParent()->getTerminator()->getPrevNode());
  ASSERT_TRUE(S.selectCombine(Call));
  Register First = S.lookupValueReg(F.inst("a"));
  ASSERT_TRUE(First.isVirtual());
  for (unsigned K = 0; K != 4; ++K) {
    const char *Names[] = {"a", "b", "c", "d"};
    EXPECT_EQ(S.lookupValueReg(F.inst(Names[K])).id(), First.id() + K);
    VGPURegHint H = hintOf(F, Register(First.id() + K));
    EXPECT_EQ(H.Kind, 6u) << K;
    EXPECT_EQ(H.Word & 0xff, 3 - K) << K;
    EXPECT_EQ((H.Word >> 8) & 0xff, K) << K;
  }
  ASSERT_FALSE(F.MF->front().empty());
  EXPECT_EQ(F.MF->front().back().getOpcode(), unsigned(VGPU::COMBINEVEC4));
}

struct MapCase {
  const char *Name;
  const char *Users; // the uses of %v after the call
  bool Hinted;
};

// A map with a non-constant element gets fresh registers with kind-3
// hints, unless all its users are extracts at constant indices; a second
// request returns the same registers and keeps the first map.
TEST(VectorIntrinsics, RegisterMapHintsAndSecondRequest) {
  const MapCase Cases[] = {
      {"stored", "  store <4 x float> %v, ptr %q\n", true},
      {"extracts",
       "  %e0 = extractelement <4 x float> %v, i32 0\n"
       "  %e3 = extractelement <4 x float> %v, i32 3\n"
       "  %s = fadd float %e0, %e3\n  store float %s, ptr %q\n",
       false},
  };
  for (const MapCase &C : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string(Decls) +
                        "define void @main(float %p, ptr %q) {\n"
                        "  %a = fadd float %p, 1.0\n"
                        "  %v = call <4 x float> "
                        "@llvm.vgpu.fcreate.map4.v4f32.f32(float %a, float "
                        "2.0, float %a, float undef)\n" +
                        C.Users + "  ret void\n}\n"))
        << C.Name;
    VGPUFastISel &S = F.selector();
    const auto *Call = cast<CallBase>(F.inst("v"));
    Register V0 = S.getRegForValue(Call);
    ASSERT_TRUE(V0.isVirtual()) << C.Name;
    EXPECT_NE(V0, S.lookupValueReg(F.inst("a"))) << C.Name;
    for (unsigned K = 0; K != 4; ++K) {
      VGPURegHint H = hintOf(F, Register(V0.id() + K));
      if (C.Hinted) {
        EXPECT_EQ(H.Kind, 3u) << C.Name << " " << K;
        EXPECT_EQ(H.Word, K << 8 | (3 - K)) << C.Name << " " << K;
      } else {
        EXPECT_EQ(H.Kind, 0u) << C.Name << " " << K;
      }
    }
    unsigned Regs = F.MF->getRegInfo().getNumVirtRegs();
    EXPECT_EQ(S.selectCreateMap(Call, nullptr, Register()), V0) << C.Name;
    EXPECT_EQ(F.MF->getRegInfo().getNumVirtRegs(), Regs) << C.Name;
    // The copies: element 0 and 2 copied, 1 and 3 moved.
    ASSERT_TRUE(S.emitCreateMapCopies(Call));
    unsigned Copies = 0, Moves = 0;
    for (const MachineInstr &MI : F.MF->front()) {
      Copies += MI.getOpcode() == VGPU::FMOVrr;
      Moves += MI.getOpcode() == VGPU::FMOVri;
    }
    EXPECT_EQ(Copies, 2u) << C.Name << F.mir();
    EXPECT_EQ(Moves, 2u) << C.Name << F.mir();
  }
}

// A map whose elements already are one group in order is that group.
TEST(VectorIntrinsics, RegisterMapOverAGroupIsTheGroup) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(std::string(Decls) +
                      "define void @main(float %p, ptr %q) {\n"
                      "  %a = fadd float %p, 1.0\n  %b = fadd float %p, 2.0\n"
                      "  %c = fadd float %p, 3.0\n  %d = fadd float %p, 4.0\n"
                      "  %v = call <4 x float> "
                      "@llvm.vgpu.fcreate.map4.v4f32.f32(float %a, float %b, "
                      "float %c, float %d)\n"
                      "  store <4 x float> %v, ptr %q\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  Register G = S.createVirtualRegs(&VGPU::FullRCRegClass, 4, 3);
  const char *Names[] = {"a", "b", "c", "d"};
  for (unsigned K = 0; K != 4; ++K)
    S.updateValueMap(F.inst(Names[K]), Register(G.id() + K), 1);
  const auto *Call = cast<CallBase>(F.inst("v"));
  EXPECT_EQ(S.getRegForValue(Call), G);
  ASSERT_TRUE(S.emitCreateMapCopies(Call));
  EXPECT_TRUE(F.MF->front().empty()) << F.mir();
  // Out of order: copies into fresh registers.
  SelectorFixture F2;
  ASSERT_TRUE(F2.parse(std::string(Decls) +
                       "define void @main(float %p, ptr %q) {\n"
                       "  %a = fadd float %p, 1.0\n  %b = fadd float %p, 2.0\n"
                       "  %v = call <4 x float> "
                       "@llvm.vgpu.fcreate.map4.v4f32.f32(float %b, float %a, "
                       "float %a, float %b)\n"
                       "  store <4 x float> %v, ptr %q\n  ret void\n}\n"));
  VGPUFastISel &S2 = F2.selector();
  Register G2 = S2.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  S2.updateValueMap(F2.inst("a"), G2, 1);
  S2.updateValueMap(F2.inst("b"), Register(G2.id() + 1), 1);
  const auto *Call2 = cast<CallBase>(F2.inst("v"));
  EXPECT_NE(S2.getRegForValue(Call2), Register(G2.id() + 1));
  ASSERT_TRUE(S2.emitCreateMapCopies(Call2));
  EXPECT_EQ(F2.MF->front().size(), 4u) << F2.mir();
}

} // namespace
