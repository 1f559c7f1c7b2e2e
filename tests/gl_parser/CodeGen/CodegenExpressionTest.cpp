//===- CodegenExpressionTest.cpp - Operators, access, logical, images ----===//
//
// Assignments and binary operators, swizzles and element access on values,
// the short-circuit operators (their IR shapes and, run on the host, their
// side effects against C++), and the image built-in calls.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <string>

using namespace vglc_test;
using namespace llvm;

namespace {

// Compiles small GLSL shaders through the fixture and checks what the generator makes of their
// expressions. The helper wraps globals and statements into a complete ESSL 3.10 fragment shader;
// tests that need another version or default precision spell out their source. A compile hands
// back a run, from which the tests read the printed IR, the module's instructions, the log or
// flags left on the generator. Most tests stop at the shape of the IR, while the side-effect test
// also executes a function through the JIT and compares it with the same expression in C++.
std::string fragment(const std::string &Globals, const std::string &Body,
                     const std::string &Extension = "") {
  // Extension sits right after the version line because GLSL wants #extension directives before
  // any other token, and the precision statements are such tokens. It must bring its own newline;
  // Globals and Body get theirs here.
  return "#version 310 es\n" + Extension +
         "precision highp float;\nprecision highp int;\n" + Globals + "\nlayout(location = 0) out vec4 color;\nvoid main() {\n" +
         Body + "\n}\n";
}

// Works on opcodes rather than printed text, so value names and instruction flags cannot change
// the count.
unsigned countInstructions(const Function &F, unsigned Opcode) {
  unsigned N = 0;
  for (const Instruction &I : instructions(F))
    N += I.getOpcode() == Opcode;
  return N;
}

class CodegenExpressionTest : public CodegenFixture {};

// UX comes from the loaded value of u, not from a reload of %a, so the last pattern proves that
// the product uses the assignment's value directly. Likewise SX is the result of the addition
// itself.
TEST_F(CodegenExpressionTest, AssignmentsYieldTheirValues) {
  // a = b is the value of b; a += b the sum.
  CodegenRun Run = compileOk(
      Fragment, fragment("uniform vec4 u; uniform vec4 w;",
                         "vec4 a; vec4 s = vec4(1.0);\n"
                         "color = (a = u) * (s += w);"));
  // Must be an ASSERT: the next line dereferences the module.
  ASSERT_TRUE(Run.Module);
  checkModule(*Run.Module, "CodegenExpressionTest", "AssignmentValues", R"(
    CHECK-LABEL: define {{.*}}@main(
    CHECK: [[U:%[0-9]+]] = load <4 x float>, ptr addrspace({{[0-9]+}}) null
    CHECK: [[UX:%[0-9]+]] = extractelement <4 x float> [[U]], i32 0
    CHECK: store <4 x float> [[U]], ptr %a
    CHECK: [[W:%[0-9]+]] = load <4 x float>
    CHECK: [[WX:%[0-9]+]] = extractelement <4 x float> [[W]], i32 0
    CHECK: [[SX:%[0-9]+]] = fadd float {{.*}}, [[WX]]
    CHECK: fmul float [[UX]], [[SX]]
  )");
}

TEST_F(CodegenExpressionTest, DivisionBySqrtBecomesInverseSqrtProduct) {
  CodegenRun Run = compileOk(
      Fragment, fragment("uniform float x; uniform float y;",
                         "color = vec4(x / sqrt(y));"));
  ASSERT_TRUE(Run.Module);
  const Function *Main = Run.Module->getFunction("main");
  ASSERT_TRUE(Main);
  // Zero fdiv also rules out 1.0 / sqrt(y) followed by a multiplication. The fmul bound then shows
  // that the product is really there and the expression was not simply dropped.
  EXPECT_EQ(countInstructions(*Main, Instruction::FDiv), 0u) << Run.text();
  EXPECT_GE(countInstructions(*Main, Instruction::FMul), 1u) << Run.text();
}

TEST_F(CodegenExpressionTest, ComponentIndexAndSwizzlesEmitNoInstruction) {
  // v[2], v.wzyx.xx and the like only narrow the selectors: each gives the
  // module of the plain swizzle it amounts to.
  struct Case {
    // In v.wzyx the order is w, z, y, x. So .xx on it picks w twice (v.ww), .z picks y, index 1
    // picks z, and reversing a second time gives back v.
    const char *Expression, *Same;
  } Cases[] = {
      {"vec4(v[2])", "vec4(v.z)"},
      {"vec4(v.wzyx.xx, v.wzyx.z, 0.0)", "vec4(v.ww, v.y, 0.0)"},
      {"vec4(v.wzyx[1])", "vec4(v.z)"},
      {"v.wzyx.wzyx", "v"},
  };
  // Both shaders of a case differ in this expression alone, so equal text means the same
  // instructions, names and numbering.
  auto Module = [&](const char *Expression) {
    CodegenRun Run = compileOk(
        Fragment, fragment("uniform vec4 u;", std::string("vec4 v = u;\n"
                                                          "color = ") +
                                                  Expression + ";"));
    return Run.text();
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Expression);
    std::string Text = Module(C.Expression);
    // Two empty texts would compare equal, so the first one has to hold something before the
    // comparison means anything.
    EXPECT_FALSE(Text.empty());
    EXPECT_EQ(Text, Module(C.Same));
  }
}

TEST_F(CodegenExpressionTest, FragCoordKeptAliveOnlyWhenWIsRead) {
  // Reading z or w from any place in the swizzle is not the point, only whether w is among the
  // components: xyxy lacks it, while zwxy has it in second position and sets the flag.
  struct Case {
    const char *Expression;
    bool KeepAlive;
  } Cases[] = {{"gl_FragCoord.xyxy", false},
               {"vec4(gl_FragCoord.w)", true},
               {"gl_FragCoord.zwxy", true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Expression);
    CodegenRun Run =
        compileOk(Fragment, fragment("", std::string("color = ") +
                                             C.Expression + ";"));
    EXPECT_EQ(Run.Compiler->generator().fragCoordKeepAlive, C.KeepAlive);
  }
}

TEST_F(CodegenExpressionTest, ReadOnlyWriteIsReportedAndStillStored) {
  // One line for the assignment, the compile fails, the store is there;
  // after the error the following operators emit nothing.
  CodegenRun Run = compile(
      Fragment,
      fragment("layout(std430, binding = 0) readonly buffer B { float v[4]; } b;",
               "b.v[0] = 3.0; b.v[1] = 5.0; color = vec4(b.v[2]);"));
  // The compile fails but is not fatal: generation runs on to the end, which is why a module is
  // still there to inspect.
  EXPECT_FALSE(Run.Ok);
  EXPECT_FALSE(Run.Fatal) << Run.Log;
  std::string Line =
      "Internal compiler error: Writting to a read-only variable\n";
  size_t First = Run.Log.find(Line);
  // Must stop the test when the line is missing: First would be npos, and npos + 1 wraps to 0.
  // Searching from one past the first hit then proves that two bad writes in the body give a
  // single report.
  ASSERT_NE(First, std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find(Line, First + 1), std::string::npos) << Run.Log;
  ASSERT_TRUE(Run.Module);
  // The constants tell the two writes apart: 3.0 belongs to the assignment that is reported, 5.0
  // to the one after the error.
  EXPECT_EQ(Run.count("store float 3.000000e+00"), 1u) << Run.text();
  EXPECT_EQ(Run.count("store float 5.000000e+00"), 0u) << Run.text();
}

TEST_F(CodegenExpressionTest, ProductTakesTheHigherPrecisionOfItsOperands) {
  // float(i) of a mediump loop counter is half; the product is half only
  // when the other side may take that width (a mediump uniform).
  struct Case {
    // A float without a qualifier takes the shader's default, mediump, and so counts as narrow. An
    // explicit highp overrides that in a plain uniform, a structure member and a block member,
    // with or without an instance name.
    const char *Globals, *Factor;
    bool Half;
  } Cases[] = {
      {"uniform highp float u;", "u", false},
      {"struct S { highp float u; }; uniform S s;", "s.u", false},
      {"uniform float u;", "u", true},
      {"uniform B { highp float u; };", "u", false},
      {"uniform B { float u; };", "u", true},
      {"uniform B { highp float u; } b;", "b.u", false},
      {"uniform B { float u; } b;", "b.u", true},
  };
  for (const Case &C : Cases) {
    // Spelled out because fragment() would make highp the default float precision. The
    // multiplication by float(i) is the only one in the source, so the counts below concern that
    // product alone.
    std::string Source =
        std::string("#version 300 es\nprecision mediump float;\n") +
        C.Globals +
        "\nuniform int n;\nout highp vec4 color;\nvoid main() {\n"
        "  highp float acc = 0.0;\n"
        "  for (int i = 0; i < n; ++i) acc += " +
        C.Factor + " * float(i);\n  color = vec4(acc);\n}\n";
    CodegenRun Run = compileOk(Fragment, Source);
    ASSERT_TRUE(Run.Module) << C.Globals;
    // Both widths are counted, so a product that is missing or emitted twice fails too: a Half row
    // needs one half and no float fmul, any other row the reverse.
    EXPECT_EQ(Run.count("fmul half"), C.Half ? 1u : 0u)
        << C.Globals << " " << C.Factor << "\n" << Run.text();
    EXPECT_EQ(Run.count("fmul float"), C.Half ? 0u : 1u)
        << C.Globals << " " << C.Factor << "\n" << Run.text();
  }
}

class CodegenExpressionLogicalTest : public CodegenFixture {};

// The branch form only where the right operand has side effects; one
// boolean slot shared by nested short-circuit expressions; ^^ never
// branches.
TEST_F(CodegenExpressionLogicalTest, BranchesOnlyForSideEffects) {
  // In "a || (b && (y = 1) > 0)" the assignment gives the right side of && a side effect, and so
  // also the right side of ||: two branches, one shared slot. In the last row the left side of ||
  // brings one branch and x++ the other. A ^^ needs both operands whatever the first one is, so
  // its x++ costs no branch.
  struct Case {
    const char *Condition;
    unsigned Branches; // conditional branches in main
    unsigned Slots;    // i1 stack slots
    const char *Combine; // the instruction of the plain form, or null
  } Cases[] = {
      {"a && b", 0, 0, "and i1"},
      {"a || b", 0, 0, "or i1"},
      {"a ^^ (x++ > 0)", 0, 0, "xor i1"},
      {"a && (x++ > 0)", 1, 1, nullptr},
      {"a || (b && (y = 1) > 0)", 2, 1, nullptr},
      {"!(b && (y = 1) > 0) || (x++ > 0)", 2, 1, nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Condition);
    // The operands come from uniforms, so no condition can be folded, and r, x and y all reach
    // color. The final selection on r adds no branch of its own, since the plain rows expect zero
    // with the same surrounding code.
    CodegenRun Run = compileOk(
        Fragment,
        fragment("uniform bool ua; uniform bool ub; uniform int ux;",
                 std::string("bool a = ua; bool b = ub; int x = ux; int y = 0;\n"
                             "bool r = ") +
                     C.Condition +
                     ";\ncolor = vec4(r ? 1.0 : 0.0, float(x), float(y), 1.0);"));
    ASSERT_TRUE(Run.Module);
    const Function *Main = Run.Module->getFunction("main");
    ASSERT_TRUE(Main);
    unsigned Branches = 0, Slots = 0;
    for (const Instruction &I : instructions(*Main)) {
      if (auto *B = dyn_cast<BranchInst>(&I))
        Branches += B->isConditional();
      // The bool variables a, b and r exist in every row, yet the plain rows expect no i1 slot.
      // What is counted is therefore the slot of the short-circuit expression, not the variables.
      if (auto *A = dyn_cast<AllocaInst>(&I))
        Slots += A->getAllocatedType()->isIntegerTy(1);
    }
    EXPECT_EQ(Branches, C.Branches) << Run.text();
    EXPECT_EQ(Slots, C.Slots) << Run.text();
    // Null marks the rows in branch form, where no single instruction combines the operands.
    if (C.Combine) {
      EXPECT_GE(Run.count(C.Combine), 1u) << Run.text();
    }
  }
}

// Run on the host: the right operand's increment happens exactly when the
// left operand does not decide the result.
TEST_F(CodegenExpressionLogicalTest, ShortCircuitSideEffectsMatchCpp) {
  CodegenRun Run = compileOk(Fragment, R"(#version 310 es
precision highp float;
precision highp int;
uniform bool ua;
uniform int ux;
layout(location = 0) out vec4 color;
int shortCircuit(bool a, int x) {
  int y = x;
  int z = 0;
  bool r = a && (y++ > 0);
  bool s = !(a || (z = x) > 1) || (y++ > 2);
  return (r ? 1000 : 0) + (s ? 100 : 0) + 10 * y + z;
}
void main() { color = vec4(float(shortCircuit(ua, ux))); }
)");
  ASSERT_TRUE(Run.Module);
  Function *F = nullptr;
  // Picks the helper as the definition that is not main, without relying on its exact IR name. If
  // the source gained a second helper, the last one in the module would be taken.
  for (Function &Fn : *Run.Module)
    if (!Fn.isDeclaration() && Fn.getName() != "main")
      F = &Fn;
  ASSERT_TRUE(F) << Run.text();
  const Value *Result = nullptr;
  // The harness is told which IR value to report, so the operand of the return is looked up first.
  // It would be null for a void return, which the ASSERT below catches.
  for (Instruction &I : instructions(*F))
    if (auto *R = dyn_cast<ReturnInst>(&I))
      Result = R->getReturnValue();
  ASSERT_TRUE(Result) << "no returned value in " << F->getName().str();
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {Result});
  ASSERT_TRUE(K.valid());
  // For a = true, x = 2: y++ makes r true and y 3, a settles the || so z stays 0, and y++ > 2
  // makes s true and y 4, giving 1000 + 100 + 40 + 0 = 1140. For a = false, x = 2: y stays 2, z
  // becomes 2, and y++ > 2 is false but leaves y at 3, giving 30 + 2 = 32.
  auto Reference = [](bool A, int X) {
    int Y = X, Z = 0;
    bool R = A && (Y++ > 0);
    bool S = !(A || (Z = X) > 1) || (Y++ > 2);
    return (R ? 1000 : 0) + (S ? 100 : 0) + 10 * Y + Z;
  };
  // The inputs lie on both sides of the thresholds 0, 1 and 2 in the comparisons, for either value
  // of a.
  for (bool A : {false, true})
    for (int X : {-3, 0, 1, 2, 3, 5}) {
      // Arguments and results travel as 64-bit words. Going through uint32_t keeps the upper half
      // zero, so -3 is passed as 0xFFFFFFFD, and the result is narrowed the same way before it is
      // read as signed.
      std::vector<uint64_t> Out = K.run({uint64_t(A), uint64_t(uint32_t(X))});
      ASSERT_EQ(Out.size(), 1u);
      EXPECT_EQ(int32_t(uint32_t(Out[0])), Reference(A, X))
          << "a=" << A << " x=" << X;
    }
}

class CodegenExpressionImageTest : public CodegenFixture {};

// A store of a discarding fragment shader sits behind the discard test on
// targets that discard through the flag; without discard it is direct.
TEST_F(CodegenExpressionImageTest, StoreIsGuardedOnlyWhenTheShaderDiscards) {
  for (bool Discards : {false, true}) {
    SCOPED_TRACE(Discards ? "discard" : "no discard");
    CodegenRun Run = compileOk(
        Fragment,
        fragment("layout(r32f, binding = 0) writeonly uniform highp image2D img;\n"
                 "uniform float limit;",
                 std::string(Discards ? "if (limit > 1.0) discard;\n" : "") +
                     "imageStore(img, ivec2(1, 2), vec4(limit));\n"
                     "color = vec4(1.0);"));
    ASSERT_TRUE(Run.Module);
    // The test device is a chip that discards through the flag.
    ASSERT_TRUE(Run.Compiler->generator().discardMayUseFlag());
    // The colon restricts the count to the block's label; branches that name %no.kill do not add
    // to it.
    EXPECT_EQ(Run.count("no.kill:"), Discards ? 1u : 0u) << Run.text();
    // The CHECK-NOT forbids another label between no.kill and the call, so the store is proved to
    // be in that very block and not merely somewhere after it.
    if (Discards)
      checkModule(*Run.Module, "CodegenExpressionImageTest", "GuardedStore", R"(
        CHECK: br i1 {{.*}}, label %kill.footer, label %no.kill
        CHECK: no.kill:
        CHECK-NOT: {{^[a-z.]+:}}
        CHECK: call void @llvm.vgpu.image.store
        CHECK-NEXT: br label %kill.footer
        CHECK: kill.footer:
      )");
  }
}

// The block-information query marks its module feature; a shader without
// it leaves the word clear.
TEST_F(CodegenExpressionImageTest, BlockInfoMarksItsModuleFeature) {
  for (bool Uses : {false, true}) {
    SCOPED_TRACE(Uses ? "calcBlockInfo" : "none");
    CodegenRun Run = compileOk(
        Fragment,
        "#version 310 es\n#extension GL_VORX_block_match : require\n"
        "precision highp float;\nout vec4 color;\nuniform uvec2 at;\n"
        "void main() {\n" +
            std::string(Uses ? "uvec2 b = calcBlockInfo(at, uvec2(4u, 8u));\n"
                             : "uvec2 b = at;\n") +
            "color = vec4(b.xyxy);\n}\n");
    ASSERT_TRUE(Run.Module);
    // The whole word is compared, so any further feature bit set by this shader would fail as
    // well.
    EXPECT_EQ(Run.Compiler->generator().moduleFeatures, Uses ? 1u << 11 : 0u);
    // One use gives two matches: the printed module holds the call and the declaration of the
    // called intrinsic.
    EXPECT_EQ(Run.count("@llvm.vgpu.calculateBlockInfo("), Uses ? 2u : 0u);
  }
}

// GLSL passes the compare value 7 before the new value 9, while the intrinsic takes the new value
// first, hence i32 9, i32 7. The addition has a single operand, 3, and its second place is filled
// with 0.
TEST_F(CodegenExpressionImageTest, LoadsPushOneValueAndAtomicsTheirOperands) {
  CodegenRun Run = compileOk(
      Fragment,
      fragment("layout(r32i, binding = 0) uniform highp iimage2D img;\n"
               "layout(rgba32f, binding = 1) readonly uniform highp image2D src;",
               "int old = imageAtomicCompSwap(img, ivec2(1, 1), 7, 9);\n"
               "int added = imageAtomicAdd(img, ivec2(2, 2), 3);\n"
               "color = imageLoad(src, ivec2(0, 0)) + vec4(float(old + added));",
               "#extension GL_OES_shader_image_atomic : require\n"));
  ASSERT_TRUE(Run.Module);
  checkModule(*Run.Module, "CodegenExpressionImageTest", "Atomics", R"(
    CHECK-LABEL: define {{.*}}@main(
    CHECK: call i32 @llvm.vgpu.image.atomics.i32.i32(ptr @img, <2 x i32> %{{[0-9]+}}, i32 9, i32 7,
    CHECK: call i32 @llvm.vgpu.image.atomics.i32.i32(ptr @img, <2 x i32> %{{[0-9]+}}, i32 3, i32 0,
    CHECK: call <4 x float> @llvm.vgpu.image.load
  )");
}

} // namespace
