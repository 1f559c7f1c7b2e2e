// gl_FragCoord set-up (the named constants each flag brings, the family-0
// z and w patches, the foveation multiply-adds), gl_PointCoord rotation, and
// subpass loads (fetch flags, multiview layer, foveation, the bindless
// form).
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTextureTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TextureTables.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace vglc_test {

// Checks the code emitted for fragment position, point coordinate and subpass reads, mostly by its
// named constants, calls and IR text. The position tests keep the vec4 in a module global that the
// transformation rewrites in place, so a load placed afterwards sees the result; one of them is
// also run on the host to check the arithmetic. Named constants are registered with the symbol
// manager shared by the whole fixture, so a test that loops over several generators has to empty
// that list between cases.
class IRGenFragmentInputs : public IRGenTextureFixture {
protected:
  // A vec4 position in a global of its own, filled from F's first argument.
  IROperand *position(LLVMIRGen &G, Function *F) {
    auto *V4 = FixedVectorType::get(G.floatTy, 4);
    IROperand *P = globalOperand(G, V4, "pos", 0);
    P->info->componentCount = 4;
    // The store must precede the code under test, which reads its input from this global.
    G.createStore(F->getArg(0), G.module->getNamedGlobal("pos"));
    return P;
  }
  std::vector<std::string> namedConstants() {
    std::vector<std::string> Out;
    for (Symbol *S : Symbols.getSymbolList(CategoryNamedConstant))
      Out.push_back(S->name);
    return Out;
  }
  JitHarness Jit;
};

TEST_F(IRGenFragmentInputs, FragCoordNamedConstantsPerFlag) {
  // Each row lists the constants expected for one setting, in creation order, because the vectors
  // are compared element by element. Family 1 with both flags off needs none.
  struct Case {
    int32_t Family;
    bool Rotate, Foveate;
    std::vector<std::string> Constants;
  } Cases[] = {
      {1, false, false, {}},
      {0, false, false, {"$FragCoordWChannelPatchingFloat"}},
      {1, true, false, {"$FragCoordRotMat2", "$FragCoordBottomLeftVec2"}},
      {1, false, true,
       {"$FragCoordFovScaleFactorVec2Array", "$FragCoordFovOffsetVec2Array"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Family * 100 + C.Rotate * 10 + C.Foveate);
    // The list outlives each generator, so without this a case would also see the constants of the
    // cases before it.
    Symbols.getSymbolList(CategoryNamedConstant).clear();
    LLVMIRGen &G = familyGenerator(C.Family);
    Function *F = openFunction(G, "coord", {FixedVectorType::get(G.floatTy, 4)});
    IROperand *P = position(G, F);
    G.emitFragCoord(P, C.Rotate, C.Foveate);
    EXPECT_EQ(namedConstants(), C.Constants);
    // The rotation's product has multiply-adds of its own.
    std::vector<CallInst *> Mads = callsTo(G, "llvm.vgpu.mad.f32");
    // Without rotation the count is exact: one multiply-add each for x and y when foveated,
    // otherwise none.
    if (!C.Rotate) {
      EXPECT_EQ(Mads.size(), C.Foveate ? 2u : 0u);
    }
    if (C.Foveate) {
      contract::CombineMember A, B;
      ASSERT_TRUE(contract::getCombineGroup(*Mads[0], A));
      ASSERT_TRUE(contract::getCombineGroup(*Mads[1], B));
      // Both multiply-adds must carry the same group, which marks x and y as parts of one vector
      // operation.
      EXPECT_EQ(A.Group, B.Group);
      // The patterns follow x through the set-up: its bits are read as an integer, converted to
      // float, multiplied by 1/16, and only then scaled for foveation.
      checkModule(*G.module, "IRGenFragmentInputs", "frag-coord-foveated",
                  "CHECK: [[I:%.*]] = bitcast float {{%.*}} to i32\n"
                  "CHECK: [[F:%.*]] = sitofp i32 [[I]] to float\n"
                  "CHECK: [[X:%.*]] = fmul float [[F]], 6.250000e-02\n"
                  "CHECK: call float @llvm.vgpu.mad.f32(float [[X]], "
                  "{{.*}}!combine\n");
    }
  }
}

TEST_F(IRGenFragmentInputs, FamilyZeroPatchesZAndW) {
  LLVMIRGen &G = familyGenerator(0);
  Function *F = openFunction(G, "coord", {FixedVectorType::get(G.floatTy, 4)});
  IROperand *P = position(G, F);
  // The w factor from a plain value: the named constant is checked above.
  IROperand *W = valuesOperand(G, {ConstantFP::get(G.floatTy, 2.0)});
  // The transformation returns the operand it was given, so callers keep using the same variable.
  // The null arguments leave out rotation and foveation.
  EXPECT_EQ(G.transformFragCoord(P, nullptr, nullptr, nullptr, nullptr, W), P);
  Value *Out = G.createLoad(FixedVectorType::get(G.floatTy, 4),
                            G.module->getNamedGlobal("pos"));
  JitKernel K = Jit.compile(*F, {Out});
  ASSERT_TRUE(K.valid());
  // X and Y are in sixteenths: 312 / 16 = 19.5 and -24 / 16 = -1.5. A Z clearly outside 0 to 1
  // wraps to its fractional part, 1.5 to 0.5 and -0.25 to 0.75, while one just 0.00005 outside
  // passes unchanged. W is multiplied by the factor 2.
  struct Case {
    int32_t X, Y;
    float Z, W;
    double WantX, WantY, WantZ, WantW;
  } Cases[] = {
      {312, -24, 1.00005f, 1.0f, 19.5, -1.5, double(1.00005f), 2.0},
      {16, 0, 1.5f, 0.5f, 1.0, 0.0, 0.5, 1.0},
      {0, 0, -0.00005f, 1.0f, 0.0, 0.0, double(-0.00005f), 2.0},
      {0, 0, -0.25f, 1.0f, 0.0, 0.0, 0.75, 2.0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Z);
    // The four lanes of the vec4 argument are passed as raw 32-bit words: integers for x and y,
    // float bits for z and w.
    std::vector<uint64_t> R =
        K.run({uint32_t(C.X), uint32_t(C.Y), floatBits(C.Z), floatBits(C.W)});
    EXPECT_EQ(bitsFloat(uint32_t(R[0])), C.WantX);
    EXPECT_EQ(bitsFloat(uint32_t(R[1])), C.WantY);
    // The tolerance is well below 0.00005, so wrapping or clamping the two borderline values would
    // still fail. The other lanes are scaled by powers of two and compare exactly.
    EXPECT_NEAR(bitsFloat(uint32_t(R[2])), C.WantZ, 1e-6);
    EXPECT_EQ(bitsFloat(uint32_t(R[3])), C.WantW);
  }
}

TEST_F(IRGenFragmentInputs, PointCoordRotation) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "point", {});
  auto *V2 = FixedVectorType::get(G.floatTy, 2);
  IROperand *P = globalOperand(G, V2, "pc", 0);
  P->info->componentCount = 2;
  G.emitPointCoordRotation(P);
  // The first name has no dollar sign, unlike the second; the comparison is exact, so both
  // spellings matter.
  EXPECT_EQ(namedConstants(),
            (std::vector<std::string>{"PointCoordRotationMat2",
                                      "$PointCoordCenterVec2"}));
  // The rotation is not negated; the sum is stored back.
  for (Instruction &I : F->getEntryBlock())
    EXPECT_FALSE(isa<UnaryOperator>(&I));
  checkModule(*G.module, "IRGenFragmentInputs", "point-coord",
              "CHECK: fadd float\n"
              "CHECK: store <2 x float> {{%.*}}, ptr @pc\n");
}

TEST_F(IRGenFragmentInputs, SubpassLoads) {
  using namespace vglc::texture;
  // The rows cover a plain load, a two-view load and a foveated load. The last sets one view,
  // which must not bring in the view index.
  struct Case {
    uint32_t Views;
    bool Foveate;
  } Cases[] = {{0, false}, {2, false}, {1, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Views * 10 + C.Foveate);
    VGLC_SHADER_OPTIONS O = optionsWith(0);
    O.numViews = C.Views;
    // Word 2, bit 10 turns foveation on for this load, as the multiply-add count below confirms.
    if (C.Foveate)
      O.allVGLCOptions[2] |= 1u << 10;
    LLVMIRGen &G = familyGenerator(1, 4, &O);
    IROperand *Tex = resource(G, 65, "input");
    Tex->symbol->explicitBinding = 0;
    // The x and y lanes hold the integers 32 and 48 as bit patterns, the same form the position
    // tests feed in.
    IROperand *Coord = floats(G, {bitsFloat(32), bitsFloat(48), 0.0, 1.0});
    IROperand *R = G.emitSubpassLoad(Tex, Coord, nullptr, nullptr, nullptr,
                                     FlagResult16, 4);
    ASSERT_TRUE(R);
    EXPECT_EQ(callsTo(G, "llvm.vgpu.mad.f32").size(), C.Foveate ? 2u : 0u);
    EXPECT_EQ(bool(G.module->getNamedGlobal("gl_ViewID_OVR")), C.Views >= 2);
    // The half precision follows from the 16-bit result flag passed to the load.
    EXPECT_EQ(R->getPrecisionMode(), uint32_t(PrecisionMode::Half));
    if (C.Views == 2)
      checkModule(*G.module, "IRGenFragmentInputs", "subpass-multiview",
                  "CHECK: load i32, ptr @gl_ViewID_OVR\n"
                  "CHECK: call {{.*}} @llvm.vgpu.{{[a-z0-9]*}}sampler\n");
  }
}

TEST_F(IRGenFragmentInputs, BindlessSubpassLoad) {
  using namespace vglc::texture;
  VGLC_SHADER_OPTIONS O = bindlessOptions();
  LLVMIRGen &G = familyGenerator(1, 4, &O);
  // A 32-bit handle type shows that the bindless option took effect; the load below depends on it.
  ASSERT_EQ(G.samplerHandleType, G.i32Ty);
  IROperand *Tex = resource(G, 65, "input");
  IROperand *Coord = ints(G, {3, 4});
  IROperand *R = G.emitBindlessSubpassLoad(Tex, Coord, FlagResultInteger, 2);
  // Two components were requested, so the operand exposes two although the underlying load returns
  // four lanes.
  ASSERT_EQ(R->info->getComponentCount(), 2u);
  EXPECT_TRUE(R->isSigned());
  std::vector<CallInst *> L = callsTo(G, "llvm.vgpu.ldiba");
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(L[0]->getType(), FixedVectorType::get(G.i32Ty, 4));
  EXPECT_TRUE(L[0]->getArgOperand(0)->getType()->isPointerTy());
  // verifyModule returns true for a broken module, hence the negated expectation.
  EXPECT_FALSE(verifyModule(*G.module, &errs()));
}

} // namespace vglc_test
