// Derivatives: widening of 16-bit operands and the grouping of components
// into two- and three-component calls per family, the fine forms, the
// rotation matrix of family 0, the vertical flip and the cases that skip
// it, and fwidth as the sum of both absolute derivatives.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenTextureTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

using namespace llvm;

namespace vglc_test {
namespace {

// Checks which derivative intrinsics are emitted for an operand, and what is wrapped around them.
// A test picks a chip family, passes an operand and an optional factor to emitDerivative with code
// 151 for dFdx or 152 for dFdy, then compares callee names or matches the printed module. The
// family decides how components are grouped and how the factor is read: as a four-component
// rotation on family 0, or as a flip in its first component on family 1. Options, simulateVRS,
// generationFlags and the function's name also steer the result, so they are set before the
// derivative is emitted.
class IRGenDerivative : public IRGenTextureFixture {
protected:
  // The shared prefix catches dsx and dsy, plain and per-pixel, in every vector width. The full
  // names keep the overload suffix, so comparing the list checks direction, form and grouping
  // together.
  static std::vector<std::string> calleeNames(LLVMIRGen &G) {
    std::vector<std::string> Out;
    for (CallInst *C : callsTo(G, "llvm.vgpu.ds"))
      Out.push_back(C->getCalledFunction()->getName().str());
    return Out;
  }
};

// mediump vec4 dFdx on family 0: four halves widened, two dsx calls on
// <2 x float>, four results narrowed back.
TEST_F(IRGenDerivative, MediumpVec4OnFamily0) {
  LLVMIRGen &G = familyGenerator(0);
  Function *F = openFunction(G, "d", std::vector<Type *>(4, G.halfTy));
  IROperand *R = G.emitDerivative(arguments(G, F, 0, 4), nullptr, 151, false);
  EXPECT_EQ(R->getComponentCount(), 4u);
  // The result returns to the operand's 16-bit precision, although the calls in between work on
  // 32-bit floats.
  EXPECT_EQ(R->getPrecisionMode(), 3u);
  EXPECT_EQ(calleeNames(G), (std::vector<std::string>{"llvm.vgpu.dsx.v2f32",
                                                       "llvm.vgpu.dsx.v2f32"}));
  // The captures A and B tie each dsx call to the vector built just before it, so a call that used
  // the wrong pair would not match. The convergent attribute matters because a derivative depends
  // on neighbouring invocations, and LLVM must not make such a call depend on additional control
  // flow.
  checkModule(*G.module, "IRGenDerivative", "mediump-vec4",
              "CHECK-COUNT-4: fpext half %{{[0-3]}} to float\n"
              "CHECK: [[A:%.*]] = call <2 x float> "
              "@llvm.vgpu.fcreate.map2.v2f32.f32(\n"
              "CHECK: call <2 x float> @llvm.vgpu.dsx.v2f32(<2 x float> [[A]])\n"
              "CHECK: [[B:%.*]] = call <2 x float> "
              "@llvm.vgpu.fcreate.map2.v2f32.f32(\n"
              "CHECK: call <2 x float> @llvm.vgpu.dsx.v2f32(<2 x float> [[B]])\n"
              "CHECK-COUNT-4: fptrunc float %{{.*}} to half\n"
              "CHECK: declare <2 x float> @llvm.vgpu.dsx.v2f32(<2 x float>) "
              "[[ATTR:#[0-9]+]]\n"
              "CHECK: attributes [[ATTR]] = { convergent\n");
}

// Family 1 takes three components in a single call, while family 0 splits them into pairs. Four
// components on family 2 also become two pairs.
TEST_F(IRGenDerivative, GroupingPerComponentCount) {
  struct Case {
    int32_t Family;
    unsigned N;
    // Expected callees in order of emission. Their vector widths may add up to more than N, as
    // with three components on family 0, where two v2 calls cover four slots.
    std::vector<std::string> Calls;
  } Cases[] = {
      {1, 1, {"llvm.vgpu.dsy.f32"}},
      {0, 2, {"llvm.vgpu.dsy.v2f32"}},
      {0, 3, {"llvm.vgpu.dsy.v2f32", "llvm.vgpu.dsy.v2f32"}},
      {1, 3, {"llvm.vgpu.dsy.v3f32"}},
      {2, 4, {"llvm.vgpu.dsy.v2f32", "llvm.vgpu.dsy.v2f32"}},
  };
  for (const Case &C : Cases) {
    LLVMIRGen &G = familyGenerator(C.Family);
    Function *F = openFunction(G, "d", std::vector<Type *>(C.N, G.floatTy));
    IROperand *R = G.emitDerivative(arguments(G, F, 0, C.N), nullptr, 152, false);
    EXPECT_EQ(R->getComponentCount(), C.N);
    EXPECT_EQ(calleeNames(G), C.Calls) << C.Family << " " << C.N;
    // An odd last component is paired with itself: %2 fills both slots of the second vector, and
    // just element 0 of that call's result is extracted. The result therefore still has three
    // components.
    if (C.Family == 0 && C.N == 3)
      checkModule(*G.module, "IRGenDerivative", "vec3-family0",
                  "CHECK: call <2 x float> @llvm.vgpu.fcreate.map2.v2f32.f32("
                  "float %0, float %1)\n"
                  "CHECK: [[B:%.*]] = call <2 x float> "
                  "@llvm.vgpu.fcreate.map2.v2f32.f32(float %2, float %2)\n"
                  "CHECK: [[D:%.*]] = call <2 x float> "
                  "@llvm.vgpu.dsy.v2f32(<2 x float> [[B]])\n"
                  "CHECK: extractelement <2 x float> [[D]], i32 0\n");
  }
  // Integer operands are differentiated as i32 vectors.
  LLVMIRGen &I = familyGenerator(1);
  // The constants 1 and 2 are 16-bit here. They are widened to i32, combined into one vector for a
  // single dsx call, and each result is truncated back to i16.
  I.emitDerivative(ints(I, {1, 2}, true), nullptr, 151, false);
  checkModule(*I.module, "IRGenDerivative", "integer",
              "CHECK: call <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32 1, "
              "i32 2)\n"
              "CHECK: call <2 x i32> @llvm.vgpu.dsx.v2i32(\n"
              "CHECK-COUNT-2: trunc i32 {{.*}} to i16\n");
}

// The per-pixel forms: the option, variable-rate simulation or the fine
// flag, though GLSL never asks for it.
TEST_F(IRGenDerivative, PerPixelForms) {
  // Each row after the first turns on a single trigger, so each must be enough by itself. The rows
  // have to share one tuple type for the braced list to deduce, hence the u suffixes; the strings
  // decay to const char * and may differ in length.
  for (auto [Word1, Vrs, Fine, Code, Want] :
       {std::tuple{0u, false, false, 152u, "llvm.vgpu.dsy.f32"},
        std::tuple{1u << 26, false, false, 152u, "llvm.vgpu.dsypp.f32"},
        std::tuple{0u, true, false, 151u, "llvm.vgpu.dsxpp.f32"},
        std::tuple{0u, false, true, 151u, "llvm.vgpu.dsxpp.f32"}}) {
    // The bit goes into the second option word, with the first left at 0. The options are built
    // per row, so no setting leaks into the next one.
    VGLC_SHADER_OPTIONS O = optionsWith(0, Word1);
    LLVMIRGen &G = familyGenerator(1, 4, &O);
    G.simulateVRS = Vrs;
    G.emitDerivative(floats(G, {1}), nullptr, Code, Fine);
    EXPECT_EQ(calleeNames(G), std::vector<std::string>{Want});
  }
}

// Family 0 rotates: dFdx = m0 dx + m1 dy, dFdy = -(m2 dy) + -(m3 dx).
TEST_F(IRGenDerivative, RotationOnFamily0) {
  LLVMIRGen &G = familyGenerator(0);
  // %0 is the differentiated value and %1 to %4 are m0 to m3, which is how the patterns below name
  // them.
  Function *F = openFunction(G, "r", std::vector<Type *>(5, G.floatTy));
  IROperand *M = arguments(G, F, 1, 4);
  G.emitDerivative(arguments(G, F, 0, 1), M, 151, false);
  // Each direction needs both raw derivatives once a rotation is given, so this second call emits
  // its own dsx and dsy, matched as X2 and Y2, and does not reuse the first pair.
  G.emitDerivative(arguments(G, F, 0, 1), M, 152, false);
  checkModule(*G.module, "IRGenDerivative", "rotation",
              "CHECK: [[X:%.*]] = call float @llvm.vgpu.dsx.f32(float %0)\n"
              "CHECK: [[Y:%.*]] = call float @llvm.vgpu.dsy.f32(float %0)\n"
              "CHECK: [[A:%.*]] = fmul float %1, [[X]]\n"
              "CHECK: [[B:%.*]] = fmul float %2, [[Y]]\n"
              "CHECK: fadd float [[A]], [[B]]\n"
              "CHECK: [[X2:%.*]] = call float @llvm.vgpu.dsx.f32(float %0)\n"
              "CHECK: [[Y2:%.*]] = call float @llvm.vgpu.dsy.f32(float %0)\n"
              "CHECK: [[C:%.*]] = fmul float %3, [[Y2]]\n"
              "CHECK: [[NC:%.*]] = fneg float [[C]]\n"
              "CHECK: [[D:%.*]] = fmul float %4, [[X2]]\n"
              "CHECK: [[ND:%.*]] = fneg float [[D]]\n"
              "CHECK: fadd float [[NC]], [[ND]]\n");
  LLVMIRGen &E = familyGenerator(0);
  // Family 0 reads the factor as a matrix and rejects one with a single component, although the
  // same shape is a valid flip factor on family 1.
  EXPECT_THROW(E.emitDerivative(floats(E, {1}), floats(E, {1}), 151, false),
               vgpu::FatalError);
}

// The vertical flip multiplies dFdy by the factor's first component,
// except with API code 1, inside the variable-rate support functions or
// on chips that rotate in the texture pipe; dFdx never.
TEST_F(IRGenDerivative, VerticalFlipRules) {
  vgpu::VGPUTargetFeatures &Features = ctx()->getTargetFeatures();
  // hasTable() is asked first so that the flag is read only when a feature table is present. The
  // answer depends on the fixture's chip, so the last row computes its expectation from it and
  // does not fix one.
  bool RotatesInTP = Features.hasTable() &&
                     Features.hasFlag0(vgpu::SupportRotationModeInTP);
  struct Case {
    const char *Name;
    unsigned Code;
    uint32_t Api;
    bool Vrs;
    const char *Function;
    // With bit 25 set, the expected flip does not depend on the chip's rotation feature. With 0 it
    // does, and the multiply disappears if the chip rotates in the texture pipe.
    uint32_t Generation;
    bool Flipped;
  } Cases[] = {
      {"dfdy", 152, 0, false, "main", 1u << 25, true},
      {"dfdx", 151, 0, false, "main", 1u << 25, false},
      {"api1", 152, 1, false, "main", 1u << 25, false},
      {"vrs-support", 152, 0, true, "calc_new_ij", 1u << 25, false},
      {"vrs-main", 152, 0, true, "main", 1u << 25, true},
      {"not-vrs", 152, 0, false, "calc_new_ij", 1u << 25, true},
      {"rotation-in-tp", 152, 0, false, "main", 0, !RotatesInTP},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    VGLC_SHADER_OPTIONS O = optionsWith(0, 0, 0, 0, C.Api);
    LLVMIRGen &G = familyGenerator(1, 4, &O);
    // The device comes from the same context that RotatesInTP was read from, so the generator and
    // the expectation refer to the same chip.
    G.context = deviceOf(ctx());
    G.simulateVRS = C.Vrs;
    G.generationFlags = C.Generation;
    // The function's name is part of the rule: "calc_new_ij" suppresses the flip while simulateVRS
    // is on, and is an ordinary function when it is off.
    openFunction(G, C.Function);
    G.emitDerivative(floats(G, {2}), floats(G, {-1}), C.Code, false);
    // The operand and the factor are constants, but the derivative itself is a call, so the
    // multiply cannot be folded away and its presence shows whether the flip was applied.
    bool Mul = false;
    for (Instruction &I : G.currentFunction->getEntryBlock())
      Mul |= I.getOpcode() == Instruction::FMul;
    EXPECT_EQ(Mul, C.Flipped);
  }
}

TEST_F(IRGenDerivative, FwidthAddsAbsoluteDerivatives) {
  LLVMIRGen &G = familyGenerator(1);
  Function *F = openFunction(G, "w", {G.floatTy, G.floatTy});
  // The final true asks for the fine form, which is why the per-pixel names appear for both
  // directions. On family 1 the two components travel in one v2 call per direction, and are split
  // again for the scalar fabs and fadd.
  IROperand *R = G.emitFwidth(arguments(G, F, 0, 2), nullptr, true);
  EXPECT_EQ(R->getComponentCount(), 2u);
  checkModule(*G.module, "IRGenDerivative", "fwidth",
              "CHECK: call <2 x float> @llvm.vgpu.dsxpp.v2f32(\n"
              "CHECK: call <2 x float> @llvm.vgpu.dsypp.v2f32(\n"
              "CHECK: call float @llvm.fabs.f32(\n"
              "CHECK: fadd float\n");
}

} // namespace
} // namespace vglc_test
