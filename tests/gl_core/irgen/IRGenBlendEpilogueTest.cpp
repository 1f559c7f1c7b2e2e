// The advanced-blend epilogue: the dynamic mask's highest bit picks the
// equation, the static mask decides which cases exist, a mask of 0 or an
// undeclared equation leaves the output alone (run on the host with the
// framebuffer fetch bound to a fixed destination), and the stage epilogue
// runs it once, for the first colour output at location 0 or none.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTextureTestSupport.h"
#include "JitHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>
#include <cmath>

using namespace llvm;

namespace vglc_test {

namespace {
// The destination every fetch returns.
const double Dst[4] = {0.2, 0.4, 0.1, 0.8};
} // namespace

class IRGenBlendEpilogue : public IRGenTextureFixture {
protected:
  IRGenBlendEpilogue() {
    Jit.bind("llvm.vgpu.get.sym.loc.by.enum", [](JitHostCall &C) {
      for (unsigned L = 0; L < C.numResultLanes(); ++L)
        C.setInt(0, L);
      return true;
    });
    auto Fetch = [](JitHostCall &C) {
      for (unsigned L = 0; L < C.numResultLanes(); ++L)
        C.setF(Dst[L % 4], L);
      return true;
    };
    Jit.bind("llvm.vgpu.fsampler", Fetch);
    Jit.bind("llvm.vgpu.isampler", Fetch);
  }
  // out.<mask>(i32 mask, float r, g, b, a): stores the source into the
  // output, runs the epilogue before the return and returns the output.
  struct Built {
    Function *F;
    GlobalVariable *Out;
    Value *Result;
  };
  Built build(LLVMIRGen &G, uint32_t StaticMask) {
    Function *F = openFunction(G, "out", {G.i32Ty, G.floatTy, G.floatTy,
                                          G.floatTy, G.floatTy});
    auto *V4 = FixedVectorType::get(G.floatTy, 4);
    auto *Out = new GlobalVariable(*G.module, V4, false,
                                   GlobalValue::ExternalLinkage,
                                   Constant::getNullValue(V4), "color");
    IRValueInfo Src;
    for (unsigned K = 0; K < 4; ++K)
      Src.setComponent(K, F->getArg(1 + K));
    G.createStore(G.buildVector(Src, 4), Out);
    Record = LLVMIRGen::BlendRecord();
    Record.words[0] = valuesOperand(G, {F->getArg(0)}, U);
    Record.words[1] = resource(G, 65, "fb");
    Record.words[2] = floats(G, {0.0, 0.0, 0.0, 1.0});
    Record.staticMask = StaticMask;
    Instruction *Ret = F->getEntryBlock().getTerminator();
    G.emitAdvancedBlendEpilogue(Out, Record, Ret);
    Value *R = new LoadInst(V4, Out, "", Ret);
    return {F, Out, R};
  }
  static unsigned caseCount(Function *F) {
    for (BasicBlock &BB : *F)
      if (auto *S = dyn_cast<SwitchInst>(BB.getTerminator()))
        return S->getNumCases();
    return ~0u;
  }
  std::vector<double> run(const Built &B, uint32_t Mask, const double Src[4]) {
    JitKernel K = Jit.compile(*B.F, {B.Result});
    EXPECT_TRUE(K.valid());
    if (!K.valid())
      return {};
    return K.call({double(Mask), Src[0], Src[1], Src[2], Src[3]});
  }
  LLVMIRGen::BlendRecord Record;
  JitHarness Jit;
};

TEST_F(IRGenBlendEpilogue, TheDynamicMaskPicksTheEquation) {
  const double Src[4] = {0.3, 0.1, 0.5, 0.6};
  LLVMIRGen &G = familyGenerator(1);
  Built B = build(G, (1u << 3) | (1u << 5));
  EXPECT_EQ(caseCount(B.F), 2u);
  // Colordodge of the unpremultiplied colours, premultiplied back.
  double As = Src[3], Ad = Dst[3], Want[4];
  for (int K = 0; K < 3; ++K) {
    double Cs = Src[K] / As, Cd = Dst[K] / Ad;
    double F = Cd <= 0 ? 0 : Cs >= 1 ? 1 : std::min(1.0, Cd / (1 - Cs));
    Want[K] = F * As * Ad + Cs * As * (1 - Ad) + Cd * Ad * (1 - As);
  }
  Want[3] = As + Ad * (1 - As);
  // Darken for comparison: bit 3 alone.
  double Dark[4];
  for (int K = 0; K < 3; ++K) {
    double Cs = Src[K] / As, Cd = Dst[K] / Ad;
    Dark[K] = std::min(Cs, Cd) * As * Ad + Cs * As * (1 - Ad) + Cd * Ad * (1 - As);
  }
  Dark[3] = Want[3];
  struct Case {
    uint32_t Mask;
    const double *Expect; // null: the source unchanged
  } Cases[] = {{0, nullptr},
               {(1u << 3) | (1u << 5), Want},
               {1u << 3, Dark},
               {1u << 7, nullptr},                  // not declared
               {(1u << 7) | (1u << 3), nullptr}};   // 7 wins, not declared
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Mask);
    std::vector<double> Out = run(B, C.Mask, Src);
    ASSERT_EQ(Out.size(), 4u);
    for (int K = 0; K < 4; ++K)
      EXPECT_NEAR(Out[K], C.Expect ? C.Expect[K] : float(Src[K]), 2e-6) << K;
  }
  checkModule(*G.module, "IRGenBlendEpilogue", "two-equations",
              "CHECK: [[C:%.*]] = icmp eq i32 [[E:%.*]], -1\n"
              "CHECK: br i1 [[C]], label\n"
              "CHECK: shl i32 1, [[E]]\n"
              "CHECK: switch i32 [[E]], label {{%.*}} [\n"
              "CHECK-NEXT: i32 3, label\n"
              "CHECK-NEXT: i32 5, label\n"
              "CHECK: call <4 x float> @blendModulate(\n"
              "CHECK: call <4 x float> @sourceOver(\n");
}

TEST_F(IRGenBlendEpilogue, AllEquationsDeclared) {
  const double Src[4] = {0.25, 0.5, 0.125, 0.5};
  LLVMIRGen &G = familyGenerator(1);
  Built B = build(G, 0xffff);
  EXPECT_EQ(caseCount(B.F), 15u);
  // Multiply (bit 0) and luminosity (bit 14) both blend.
  for (uint32_t Mask : {1u, 1u << 14, 0x80000000u | (1u << 14)}) {
    SCOPED_TRACE(Mask);
    std::vector<double> Out = run(B, Mask, Src);
    ASSERT_EQ(Out.size(), 4u);
    if (Mask & 0x80000000u) {
      // Bit 31 is past the fifteen equations: the switch default.
      for (int K = 0; K < 4; ++K)
        EXPECT_NEAR(Out[K], Src[K], 1e-7);
      continue;
    }
    EXPECT_NEAR(Out[3], 0.5 + 0.8 * 0.5, 1e-6);
    bool Changed = false;
    for (int K = 0; K < 3; ++K)
      Changed |= std::fabs(Out[K] - Src[K]) > 1e-4;
    EXPECT_TRUE(Changed);
  }
}

TEST_F(IRGenBlendEpilogue, TheStageEpilogueBlendsTheFirstColourOutputOnce) {
  LLVMIRGen &G = generator(4);
  closedEntryMain(G);
  auto *V4 = FixedVectorType::get(G.floatTy, 4);
  auto Output = [&](const char *Name, int Location) {
    Symbol *S = interfaceSymbol(G, Name, 3, 8, V4);
    S->setLocation(Location, -1);
    if (Location < 0)
      S->kindAndLocation |= 0xFFFF0000u;
    return S;
  };
  Symbol *First = Output("o1", 1), *Second = Output("o0", 0),
         *Third = Output("oNone", -1);
  LLVMIRGen::BlendRecord Blend;
  Blend.words[0] = valuesOperand(G, {ConstantInt::get(G.i32Ty, 1)}, U);
  Blend.words[1] = resource(G, 65, "fb");
  Blend.words[2] = floats(G, {0.0, 0.0, 0.0, 1.0});
  Blend.staticMask = 1;
  G.emitEntryPrologue({First, Second, Third}, nullptr, &Blend);
  EXPECT_TRUE(G.advancedBlendDone);
  unsigned Switches = 0;
  GlobalVariable *Blended = nullptr;
  for (BasicBlock &BB : *G.currentFunction)
    if (auto *S = dyn_cast<SwitchInst>(BB.getTerminator())) {
      ++Switches;
      for (Instruction &I : *S->getSuccessor(1))
        if (auto *St = dyn_cast<StoreInst>(&I))
          Blended = dyn_cast<GlobalVariable>(St->getPointerOperand());
    }
  EXPECT_EQ(Switches, 1u);
  ASSERT_TRUE(Blended);
  EXPECT_EQ(Blended->getName(), "o0");
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
}

} // namespace vglc_test
