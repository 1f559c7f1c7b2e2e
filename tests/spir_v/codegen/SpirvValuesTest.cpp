//===- SpirvValuesTest.cpp - Value emitters, conversions, arithmetic ------===//
//
// Assembly fixtures through the compiler's parse: the integer folds of the
// two-operand instructions, the precision rules of relaxed results, the
// conversions, composites, comparisons and the GLSL.std.450 set; the
// numbers of the emitted operations are checked on the host JIT.
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "JitHarness.h"

#include "spir_v/codegen/SPVCodegen.h"

#include "llvm/IR/Instructions.h"

#include <climits>

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

// A fragment module whose main calls %200 (Params: its parameter types) and
// whose %200 returns Expr of %x, %y, %z.
std::string callee(const std::string &Types, const std::string &Ret,
                   const std::string &Params, const std::string &Body,
                   const std::string &Decorations = "") {
  // Splits Params at blanks and gives each type a name from Names, a module-level OpUndef and a
  // call argument. "%int %int" yields parameters %x and %y, undefs %u0 and %u1, and the arguments
  // " %u0 %u1". Body has to define %r, because the text appended after it returns that id.
  std::string ParamDecls, Args;
  // Three names bound the helper: Params may list at most three types, since Names is indexed
  // without a check.
  const char *Names[] = {"%x", "%y", "%z"};
  size_t Start = 0;
  std::vector<std::string> Tys;
  while (Start < Params.size()) {
    // Exactly one blank may stand between two types. For "%v3 %float" the first round takes
    // characters 0 to 2 and resumes at 4, and the second runs to the end of the string. A double
    // blank would push an empty type name.
    size_t End = Params.find(' ', Start);
    if (End == std::string::npos)
      End = Params.size();
    Tys.push_back(Params.substr(Start, End - Start));
    Start = End + 1;
  }
  // %main has no values of its own to pass, so each argument is an undef of the parameter's type.
  // The undefs only make the call well formed: the tests that run code compile %200 by itself and
  // hand it real numbers.
  std::string Undefs;
  for (size_t I = 0; I < Tys.size(); ++I) {
    ParamDecls += std::string(Names[I]) + " = OpFunctionParameter " + Tys[I] +
                  "\n";
    Undefs += "%u" + std::to_string(I) + " = OpUndef " + Tys[I] + "\n";
    Args += " %u" + std::to_string(I);
  }
  // The order of the pieces is fixed by SPIR-V: Types come before %fnt and the undefs, which refer
  // to them, and all of these come before the functions. %200 is a literal id without a debug
  // name, and the tests look the function up as "$func200".
  return fragment(Decorations,
                  Types + "%fnt = OpTypeFunction " + Ret + " " + Params + "\n" +
                      Undefs +
                      "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
                      "%call = OpFunctionCall " +
                      Ret + " %200" + Args +
                      "\nOpReturn\nOpFunctionEnd\n"
                      "%200 = OpFunction " +
                      Ret + " None %fnt\n" + ParamDecls + "%l = OpLabel\n" +
                      Body + "OpReturnValue %r\nOpFunctionEnd\n");
}

// Kept apart from FloatTypes so that a fixture can take one or both. A fixture that spells out its
// own %int must not add this string as well, because SPIR-V forbids declaring the same scalar type
// twice.
const char *const IntTypes = "%int = OpTypeInt 32 1\n";
const char *const FloatTypes = "%float = OpTypeFloat 32\n";

} // namespace

using SpirvValueEmitters = SpirvFixture;

// Folds of integer constants: 32-bit wrapping, SMod with the divisor's
// sign, division by 0 as by 1, shifts of 32 or more; and the same
// operations emitted on parameters agree with the folds.
TEST_F(SpirvValueEmitters, FoldTableAgreesWithTheEmittedOperations) {
  // A and B are signed for unsigned instructions too, where only their bits count. OpUDiv of -2 by
  // 2 divides 0xFFFFFFFE and gives 0x7FFFFFFF, written INT_MAX in the table.
  struct Case {
    const char *Op;
    int32_t A, B;
    int32_t Folded;
    // Also false for shift counts of 32 and more: a plain LLVM shift by the full width or beyond
    // has no defined result, so only the fold is checked for those rows.
    bool Jit; // the host can run it (no division trap)
  };
  // The OpSMod rows cover each sign case. For 7 and -3 the remainder is 1, its sign differs from
  // the divisor's, and 1 + -3 gives -2. For -7 and -3 the remainder -1 already has the right sign
  // and stays. For -6 and 3 a zero remainder must stay 0 and not become 3.
  const Case Cases[] = {
      {"OpIAdd", 3, 4, 7, true},
      {"OpIAdd", INT_MAX, 1, INT_MIN, true},
      {"OpISub", INT_MIN, 1, INT_MAX, true},
      {"OpIMul", 65536, 65536, 0, true},
      {"OpIMul", -3, 5, -15, true},
      {"OpSDiv", -8, -1, 8, true},
      {"OpSDiv", INT_MIN, -1, INT_MIN, false},
      {"OpSDiv", 9, 0, 9, false},
      {"OpSDiv", -7, 2, -3, true},
      {"OpUDiv", -2, 2, INT_MAX, true},
      {"OpSRem", 7, 3, 1, true},
      {"OpSRem", -7, 3, -1, true},
      {"OpSRem", INT_MIN, -1, 0, false},
      {"OpUMod", 7, 3, 1, true},
      {"OpSMod", -7, 3, 2, true},
      {"OpSMod", 7, -3, -2, true},
      {"OpSMod", -6, 3, 0, true},
      {"OpSMod", -7, -3, -1, true},
      {"OpShiftRightLogical", -8, 1, 0x7FFFFFFC, true},
      {"OpShiftRightArithmetic", -8, 1, -4, true},
      {"OpShiftRightArithmetic", -8, 40, -1, false},
      {"OpShiftRightLogical", -8, 32, 0, false},
      {"OpShiftLeftLogical", 1, 32, 0, false},
      {"OpShiftLeftLogical", 3, 4, 48, true},
      {"OpBitwiseAnd", 12, 10, 8, true},
      {"OpBitwiseOr", 12, 10, 14, true},
      {"OpBitwiseXor", 12, 10, 6, true},
  };
  JitHarness Jit;
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Op) + " " + std::to_string(C.A) + " " +
                 std::to_string(C.B));
    // Both operands are constants and the result has the literal id 100, which is the key looked
    // up in constantIntValues below. Nothing uses %100, so the fold has to be recorded when the
    // instruction itself is met.
    std::string Folding = fragment(
        "", std::string(IntTypes) + "%a = OpConstant %int " +
                std::to_string(C.A) + "\n%b = OpConstant %int " +
                std::to_string(C.B) +
                "\n%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
                "%100 = " + C.Op + " %int %a %b\nOpReturn\nOpFunctionEnd\n");
    bool Found = false;
    uint32_t Value = 0;
    // The hook sees the compiler during the parse and copies the fold into locals, so the checks
    // below don't need the compiler any more.
    inspect = [&](vglc::VGLCompiler &Compiler) {
      auto &Map = Compiler.getCodegen()->constantIntValues;
      auto It = Map.find(100);
      Found = It != Map.end();
      if (Found)
        Value = It->second;
    };
    Outcome O = parseText(Folding);
    // The hook refers to Found and Value, which live for one round of the loop. Clearing it here
    // also keeps the second parse of the round from calling it on a module that has no %100 to
    // find.
    inspect = nullptr;
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified);
    // Has to come before the value check. An instruction that was not folded leaves Value at 0,
    // which would pass for the rows that expect 0, such as 65536 times 65536.
    ASSERT_TRUE(Found);
    // The map holds unsigned words, so the cast brings back the sign: 0x80000000 is compared as
    // INT_MIN.
    EXPECT_EQ(int32_t(Value), C.Folded);
    if (!C.Jit)
      continue;
    // The function is compiled after the parse has returned, so this parse has to leave its module
    // in the outcome. The flag is switched off again because the folding parse of the next round
    // needs only the map.
    keepModule = true;
    // The same instruction on parameters %x and %y, whose values are unknown at compile time. No
    // fold is possible here, so the emitted operation itself produces the number.
    Outcome E = parseText(callee(IntTypes, "%int", "%int %int",
                                 std::string("%r = ") + C.Op +
                                     " %int %x %y\n"));
    keepModule = false;
    ASSERT_EQ(E.code, 0u) << E.log;
    ASSERT_TRUE(E.verified) << E.ir;
    Function *F = E.module->getFunction("$func200");
    ASSERT_TRUE(F);
    JitKernel K = Jit.compile(*F, {returnedValue(*F)});
    // The harness takes 64-bit words. Going through uint32_t first stops the sign from spreading
    // into the upper half: -2 is passed as 0x00000000FFFFFFFE, not as 0xFFFFFFFFFFFFFFFE.
    std::vector<uint64_t> R = K.run({uint64_t(uint32_t(C.A)),
                                     uint64_t(uint32_t(C.B))});
    ASSERT_EQ(R.size(), 1u);
    // Only the low 32 bits of the returned word are the result, read as signed so that they
    // compare with the same column as the fold.
    EXPECT_EQ(int32_t(uint32_t(R[0])), C.Folded) << E.ir;
  }
}

TEST_F(SpirvValueEmitters, FloatOperationsAndUnknownOperandsFoldNothing) {
  uint32_t Folds = 0;
  inspect = [&](vglc::VGLCompiler &C) {
    auto &Map = C.getCodegen()->constantIntValues;
    // count gives 0 or 1 for each id, so the sum is 0 only if neither result was recorded. %100
    // adds two known floats, which have no place in an integer table, and %101 adds a known
    // integer to an undef.
    Folds = Map.count(100) + Map.count(101);
  };
  Outcome O = parseText(fragment(
      "", std::string(IntTypes) + FloatTypes +
              "%a = OpConstant %int 3\n%u = OpUndef %int\n"
              "%f = OpConstant %float 1.5\n"
              "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
              "%100 = OpFAdd %float %f %f\n%101 = OpIAdd %int %a %u\n"
              "OpReturn\nOpFunctionEnd\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_EQ(Folds, 0u);
}

// A relaxed result of a full and a medium operand converts the full one;
// the same module as a vertex shader converts nothing.
TEST_F(SpirvValueEmitters, RelaxedResultConvertsTheFullOperand) {
  // Builds one shader for both stages. Only the execution model and OriginUpperLeft differ, the
  // latter being a mode that SPIR-V allows for Fragment alone. %y and %r are marked relaxed and %x
  // is not, so %x is the one full-precision operand of the sum.
  auto module = [](const char *Model) {
    return std::string(Header) + "OpEntryPoint " + Model +
           " %main \"main\"\n" +
           (std::string(Model) == "Fragment"
                ? "OpExecutionMode %main OriginUpperLeft\n"
                : "") +
           "OpName %x \"x\"\n"
           "OpDecorate %y RelaxedPrecision\nOpDecorate %r RelaxedPrecision\n"
           "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n"
           "%float = OpTypeFloat 32\n%int = OpTypeInt 32 1\n"
           "%fnt = OpTypeFunction %float %float %int\n"
           "%uf = OpUndef %float\n%ui = OpUndef %int\n"
           "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
           "%c = OpFunctionCall %float %200 %uf %ui\nOpReturn\nOpFunctionEnd\n"
           "%200 = OpFunction %float None %fnt\n"
           "%x = OpFunctionParameter %float\n%i = OpFunctionParameter %int\n"
           "%l = OpLabel\n%y = OpConvertSToF %float %i\n"
           "%r = OpFAdd %float %x %y\nOpReturnValue %r\nOpFunctionEnd\n";
  };
  // %y is medium: the relaxed sum converts the full %x.
  Outcome F = parseText(module("Fragment"), 4);
  ASSERT_EQ(F.code, 0u) << F.log;
  EXPECT_TRUE(F.verified) << F.ir;
  // The search relies on OpName giving the parameter the name %x in the IR. It pins down which
  // operand is narrowed, and not merely that some truncation exists.
  EXPECT_NE(F.ir.find("fptrunc float %x to half"), std::string::npos) << F.ir;
  // The second argument of parse is the stage and has to match the module's execution model: 0
  // goes with Vertex and 4 with Fragment.
  Outcome V = parseText(module("Vertex"), 0);
  ASSERT_EQ(V.code, 0u) << V.log;
  // Looks for the type name in the whole IR, so neither a conversion nor a half-typed value or
  // signature may appear in the vertex version.
  EXPECT_EQ(V.ir.find("half"), std::string::npos) << V.ir;
}

TEST_F(SpirvValueEmitters, ShuffleExtractInsertAndSelect) {
  // Needed because "$func200" is fetched from O.module and run after the parse.
  keepModule = true;
  // (x.zyx swizzled, then .y extracted) + inserted component + select.
  Outcome O = parseText(callee(
      std::string(FloatTypes) + "%v3 = OpTypeVector %float 3\n"
                                "%bool = OpTypeBool\n",
      "%float", "%v3 %float",
      "%s = OpVectorShuffle %v3 %x %x 2 1 0\n"
      "%t = OpCompositeExtract %float %s 0\n"
      "%i = OpCompositeInsert %v3 %y %x 1\n"
      "%w = OpCompositeExtract %float %i 1\n"
      "%lt = OpFOrdLessThan %bool %t %w\n"
      "%r = OpSelect %float %lt %t %w\n"));
  // The shuffle picks components 2, 1, 0, so element 0 of its result, %t, is the third component
  // of %x. %w reads back the component that the insert has just replaced, so it equals %y.
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  JitHarness Jit;
  // The vector parameter is passed as its three components, followed by the scalar: in {1, 2, 3,
  // 5} the 5 is %y.
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // x = (1, 2, 3): t = x.z = 3; w = y; result min-like select.
  EXPECT_EQ(K.call({1, 2, 3, 5})[0], 3.0);
  // The other arm of the select: 3 < 2 is false, so %w = 2 comes back, while the call above has 3
  // < 5 and returns %t.
  EXPECT_EQ(K.call({1, 2, 3, 2})[0], 2.0);
}

TEST_F(SpirvValueEmitters, BadCompositeIndexesAreRefused) {
  // A three-component vector has the indexes 0 to 2. The second body inserts at 3, the first index
  // past the end, and then extracts at 0, which is valid, so the refusal can only come from the
  // insert.
  const char *Cases[] = {
      "%r = OpCompositeExtract %float %x 4\n",
      "%r0 = OpCompositeInsert %v3 %y %x 3\n%r = OpCompositeExtract %float "
      "%r0 0\n",
  };
  for (const char *Body : Cases) {
    SCOPED_TRACE(Body);
    std::vector<uint32_t> W = assemble(callee(
        std::string(FloatTypes) + "%v3 = OpTypeVector %float 3\n", "%float",
        "%v3 %float", Body));
    Outcome O = parse(W);
    EXPECT_NE(O.code, 0u);
    EXPECT_NE(O.log.find("out of range"), std::string::npos) << O.log << O.ir;
  }
}

using SpirvConversions = SpirvFixture;

TEST_F(SpirvConversions, BitcastsAndRefusals) {
  // int -> uint copies the operand; the compile emits no instruction.
  Outcome O = parseText(callee(
      "%int = OpTypeInt 32 1\n%uint = OpTypeInt 32 0\n", "%uint", "%int",
      "%r = OpBitcast %uint %x\n", "OpName %x \"x\"\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  // The value stored for the return is the parameter itself, under the name its OpName gives it. A
  // cast in between would put another value name after "store i32".
  EXPECT_NE(O.ir.find("store i32 %x,"), std::string::npos) << O.ir;

  // Each row has its own types and signature, because the refused instructions take different
  // operands: a pointer in one and a signed integer in the other.
  const struct {
    const char *Types, *Ret, *Params, *Body, *Message;
  } Refused[] = {
      {"%uint = OpTypeInt 32 0\n%ptr = OpTypePointer Function %uint\n",
       "%uint", "%ptr", "%r = OpConvertPtrToU %uint %x\n",
       "Instruction OpConvertPtrToU not supported"},
      {"%uint = OpTypeInt 32 0\n%int = OpTypeInt 32 1\n", "%uint", "%int",
       "%r = OpSatConvertSToU %uint %x\n",
       "Instruction OpSatConvertSToU not supported"},
  };
  for (const auto &C : Refused) {
    SCOPED_TRACE(C.Body);
    std::string Text = callee(C.Types, C.Ret, C.Params, C.Body);
    // Pointer conversions need the Addresses capability. It is put in front of the whole text
    // because SPIR-V wants capabilities ahead of everything else in a module.
    if (std::string(C.Body).find("Ptr") != std::string::npos)
      Text = "OpCapability Addresses\n" + Text;
    Outcome R = parse(assemble(Text));
    EXPECT_NE(R.code, 0u);
    EXPECT_NE(R.log.find(C.Message), std::string::npos) << R.log;
  }
}

TEST_F(SpirvConversions, WidthChangesAndRounding) {
  // One set of types serves both fixtures. Declaring %half also obliges the first module to ask
  // for Float16, hence the capability in front of it.
  std::string Types = "%float = OpTypeFloat 32\n%half = OpTypeFloat 16\n"
                      "%int = OpTypeInt 32 1\n%uint = OpTypeInt 32 0\n";
  // FConvert to half: FPRoundingMode RTZ gives the rounded call with code 0;
  // SConvert of a uint reinterprets it as signed first (no instruction).
  Outcome O = parseText("OpCapability Float16\n" +
                        callee(Types, "%half", "%float",
                               "%r = OpFConvert %half %x\n",
                               "OpDecorate %r FPRoundingMode RTZ\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_NE(O.ir.find("half"), std::string::npos) << O.ir;

  keepModule = true;
  Outcome S = parseText(callee(Types, "%float", "%uint",
                               "%s = OpConvertUToF %float %x\n"
                               "%i = OpConvertFToS %int %s\n"
                               "%r = OpConvertSToF %float %i\n"));
  ASSERT_EQ(S.code, 0u) << S.log;
  ASSERT_TRUE(S.verified) << S.ir;
  Function *F = S.module->getFunction("$func200");
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // 4000000000 is exact as a float but lies above INT_MAX. The signed conversion is expected to
  // end at INT_MIN, and the last step turns that into -2147483648.0f. The comparison is made on
  // the float's raw bits, since run returns words.
  EXPECT_EQ(K.run({4000000000u})[0], uint64_t(floatBits(-2147483648.0f)));
}

TEST_F(SpirvConversions, CompositeConstructOfVectorsAndMatrices) {
  keepModule = true;
  // %v mixes a vector with scalars, and the vector's components are spread first: (x0, x1, y, y).
  // Index 1 is therefore the second component of %x and index 3 the last %y. The matrix has two
  // equal columns, so its determinant adds 0 for these inputs.
  Outcome O = parseText(callee(
      std::string(FloatTypes) + "%v2 = OpTypeVector %float 2\n"
                                "%v4 = OpTypeVector %float 4\n"
                                "%m2 = OpTypeMatrix %v2 2\n",
      "%float", "%v2 %float",
      "%v = OpCompositeConstruct %v4 %x %y %y\n"
      "%m = OpCompositeConstruct %m2 %x %x\n"
      "%d = OpExtInst %float %glsl Determinant %m\n"
      "%w = OpCompositeExtract %float %v 3\n"
      "%a = OpCompositeExtract %float %v 1\n"
      "%s = OpFAdd %float %w %a\n%r = OpFAdd %float %s %d\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // v = (1, 2, 5, 5): 5 + 2; det of columns (1,2),(1,2) = 0.
  EXPECT_EQ(K.call({1, 2, 5})[0], 7.0);
}

using SpirvArithmetic = SpirvFixture;

TEST_F(SpirvArithmetic, RemainderFormsAndProductsOnTheHost) {
  keepModule = true;
  JitHarness Jit;
  // OpFRem takes the sign of the dividend and OpFMod that of the divisor. -7 and 2 give -7 + 3 * 2
  // = -1 for the remainder and -7 + 4 * 2 = 1 for the modulus; 7 and -2 give 7 - 4 * 2 = -1. The
  // dot product of (3, 4) with itself is 9 + 16 = 25.
  const struct {
    const char *Body;
    double X, Y, Expected;
  } Cases[] = {
      {"%r = OpFRem %float %x %y\n", -7, 2, -1},
      {"%r = OpFMod %float %x %y\n", -7, 2, 1},
      {"%r = OpFMod %float %x %y\n", 7, -2, -1},
      {"%n = OpFNegate %float %x\n%r = OpFSub %float %n %y\n", 3, 4, -7},
      {"%v = OpCompositeConstruct %v2 %x %y\n%r = OpDot %float %v %v\n", 3,
       4, 25},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Body);
    Outcome O = parseText(callee(std::string(FloatTypes) +
                                     "%v2 = OpTypeVector %float 2\n",
                                 "%float", "%float %float", C.Body));
    ASSERT_EQ(O.code, 0u) << O.log;
    ASSERT_TRUE(O.verified) << O.ir;
    Function *F = O.module->getFunction("$func200");
    JitKernel K = Jit.compile(*F, {returnedValue(*F)});
    // Exact comparison works because the inputs and results are small integers, which a 32-bit
    // float holds without rounding.
    EXPECT_EQ(K.call({C.X, C.Y})[0], C.Expected);
  }
}

TEST_F(SpirvArithmetic, RefusalsByName) {
  const struct {
    const char *Types, *Ret, *Params, *Body, *Message;
  } Cases[] = {
      {"%float = OpTypeFloat 32\n%bool = OpTypeBool\n", "%bool", "%float",
       "%r = OpIsFinite %bool %x\n", "Instruction OpIsFinite not supported"},
      {"%float = OpTypeFloat 32\n%bool = OpTypeBool\n", "%bool",
       "%float %float", "%r = OpLessOrGreater %bool %x %y\n",
       "Instruction OpLessOrGreater not supported"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Body);
    std::string Text = callee(C.Types, C.Ret, C.Params, C.Body);
    // Both instructions belong to the Kernel capability, so it is declared ahead of the shader
    // header. The module then asks for what it uses, and the refusal checked below is the one that
    // names the instruction.
    Text = "OpCapability Kernel\n" + Text;
    Outcome O = parse(assemble(Text));
    EXPECT_NE(O.code, 0u);
    EXPECT_NE(O.log.find(C.Message), std::string::npos) << O.log;
  }
}

using SpirvGLSLStd450 = SpirvFixture;

TEST_F(SpirvGLSLStd450, SqrtOfANegativeTakesTheAbsoluteValue) {
  keepModule = true;
  Outcome O = parseText(callee(FloatTypes, "%float", "%float",
                               "%r = OpExtInst %float %glsl Sqrt %x\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // An ordinary square root of -4 is NaN, which would fail this comparison. A result of 2 shows
  // that the root was taken of 4.
  EXPECT_NEAR(K.call({-4})[0], 2.0, 1e-6);
}

TEST_F(SpirvGLSLStd450, TableOnTheHost) {
  keepModule = true;
  JitHarness Jit;
  // X and Y feed %x and %y, and rows with one operand leave Y at 0. Step has its edge first: 0.5
  // is below 1, so the result is 0. FMix with a weight of 4 extrapolates: 0 * (1 - 4) + 4 * 4 =
  // 16. Log2 of -8 is taken of 8 and gives 3.
  const struct {
    const char *Body;
    double X, Y, Expected;
  } Cases[] = {
      {"%r = OpExtInst %float %glsl FMin %x %y\n", 3, -2, -2},
      {"%r = OpExtInst %float %glsl FMax %x %y\n", 3, -2, 3},
      {"%r = OpExtInst %float %glsl FAbs %x\n", -3, 0, 3},
      {"%r = OpExtInst %float %glsl Floor %x\n", -2.5, 0, -3},
      {"%r = OpExtInst %float %glsl Pow %x %y\n", 2, 10, 1024},
      {"%r = OpExtInst %float %glsl Step %x %y\n", 1, 0.5, 0},
      {"%r = OpExtInst %float %glsl FClamp %x %y %y\n", 5, 1, 1},
      {"%r = OpExtInst %float %glsl FMix %x %y %y\n", 0, 4, 16},
      {"%r = OpExtInst %float %glsl Log2 %x\n", -8, 0, 3},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Body);
    Outcome O = parseText(
        callee(FloatTypes, "%float", "%float %float", C.Body));
    ASSERT_EQ(O.code, 0u) << O.log;
    ASSERT_TRUE(O.verified) << O.ir;
    Function *F = O.module->getFunction("$func200");
    JitKernel K = Jit.compile(*F, {returnedValue(*F)});
    // A tolerance is used because the table includes functions such as Pow and Log2, whose results
    // may be rounded.
    EXPECT_NEAR(K.call({C.X, C.Y})[0], C.Expected, 1e-4);
  }
}

TEST_F(SpirvGLSLStd450, InverseOfAMatrix) {
  keepModule = true;
  // Extract indexes name the column first and then the row, so %a is column 1, row 0 and %b is
  // column 0, row 0. The matrix is deliberately not symmetric, or a transposed inverse would give
  // the same sum.
  Outcome O = parseText(callee(
      std::string(FloatTypes) + "%v2 = OpTypeVector %float 2\n"
                                "%m2 = OpTypeMatrix %v2 2\n"
                                "%zero = OpConstant %float 0\n",
      "%float", "%float %float",
      "%c0 = OpCompositeConstruct %v2 %x %zero\n"
      "%c1 = OpCompositeConstruct %v2 %x %y\n"
      "%m = OpCompositeConstruct %m2 %c0 %c1\n"
      "%i = OpExtInst %m2 %glsl MatrixInverse %m\n"
      "%a = OpCompositeExtract %float %i 1 0\n"
      "%b = OpCompositeExtract %float %i 0 0\n"
      "%r = OpFAdd %float %a %b\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // Columns (2, 0) and (2, 4): the inverse's columns are (0.5, 0) and
  // (-0.25, 0.25); its transpose would give 0.5.
  EXPECT_NEAR(K.call({2, 4})[0], 0.25, 1e-6);
}

TEST_F(SpirvGLSLStd450, OtherSetsAreRefusedByName) {
  // A set whose name differs from the translated one in its last byte or
  // by a trailing blank is another set (patched in after assembly): the
  // module check refuses it before any instruction runs.
  std::string Text =
      "OpCapability Kernel\n" +
      callee(FloatTypes, "%float", "%float",
             "%r = OpExtInst %float %cl sqrt %x\n");
  // Imports have their place after the capabilities and before OpMemoryModel, so the line is
  // inserted right in front of the latter. callee has already used %cl in its body, and this
  // import defines it.
  Text.replace(Text.find("OpMemoryModel"), 0,
               "%cl = OpExtInstImport \"OpenCL.std\"\n");
  Outcome CL = parse(assemble(Text));
  EXPECT_NE(CL.code, 0u);
  EXPECT_NE(CL.log.find("Extended instruction set OpenCL.std not supported"),
            std::string::npos)
      << CL.log;

  // Word counts from the first word of the import's string, and Value holds four characters with
  // the first in the lowest byte. Name is the string that the patched words spell and serves only
  // as the trace label.
  const struct {
    unsigned Word;
    uint32_t Value;
    const char *Name;
  } Patches[] = {{2, 0x3135342Eu, "GLSL.std.451"}, {3, 0x00000020u,
                                                      "GLSL.std.450 "}};
  for (const auto &P : Patches) {
    SCOPED_TRACE(P.Name);
    std::vector<uint32_t> W = assemble(callee(
        FloatTypes, "%float", "%float", "%r = OpExtInst %float %glsl Sqrt %x\n"));
    // The import's string: "GLSL", ".std", ".450", NUL padding.
    for (size_t I = 5; I + 5 < W.size(); ++I)
      if ((W[I] & 0xFFFF) == 11 && W[I + 2] == 0x4C534C47u) {
        // The low half of W[I] is the opcode, 11 for OpExtInstImport; W[I + 1] is the result id
        // and the string starts at W[I + 2]. The scan steps by words, not by instructions, so the
        // "GLSL" check confirms the match. The largest patch index is I + 5, which the loop bound
        // keeps inside the module.
        W[I + 2 + P.Word] = P.Value;
        break;
      }
    Outcome O = parse(W);
    EXPECT_NE(O.code, 0u);
    EXPECT_NE(O.log.find("unknown extended instruction set"),
              std::string::npos)
        << O.log;
  }
}

using SpirvCallArguments = SpirvFixture;

// A struct and a matrix passed by value to a function defined later: the
// callee reads them through pointers, so each call passes a copy it owns,
// and the callee sees the caller's members.
TEST_F(SpirvCallArguments, AggregatesPassedByValueReachTheCallee) {
  keepModule = true;
  Outcome O = parseText(fragment(
      "", R"(%float = OpTypeFloat 32
%v2 = OpTypeVector %float 2
%m2 = OpTypeMatrix %v2 2
%S = OpTypeStruct %float %v2
%fnouter = OpTypeFunction %float %float %float
%fninner = OpTypeFunction %float %S %m2
%uf = OpUndef %float
%main = OpFunction %void None %fnvoid
%e = OpLabel
%c = OpFunctionCall %float %300 %uf %uf
OpReturn
OpFunctionEnd
%300 = OpFunction %float None %fnouter
%a = OpFunctionParameter %float
%b = OpFunctionParameter %float
%l3 = OpLabel
%ab = OpCompositeConstruct %v2 %a %b
%ba = OpCompositeConstruct %v2 %b %a
%s = OpCompositeConstruct %S %a %ba
%m = OpCompositeConstruct %m2 %ab %ba
%r3 = OpFunctionCall %float %200 %s %m
OpReturnValue %r3
OpFunctionEnd
%200 = OpFunction %float None %fninner
%x = OpFunctionParameter %S
%y = OpFunctionParameter %m2
%l2 = OpLabel
%s0 = OpCompositeExtract %float %x 0
%s1 = OpCompositeExtract %float %x 1 0
%m10 = OpCompositeExtract %float %y 1 0
%d = OpFSub %float %s1 %s0
%r = OpFMul %float %d %m10
OpReturnValue %r
OpFunctionEnd
)"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  // The outer function is the one compiled and run, so its call to %200 and the passing of both
  // aggregates are part of what is measured. Running %200 alone would not touch the caller's
  // copies.
  Function *F = O.module->getFunction("$func300");
  ASSERT_NE(F, nullptr);
  // For a = 1 and b = 3 the struct is (1, (3, 1)) and the matrix columns are (1, 3) and (3, 1), so
  // the callee computes (3 - 1) * 3 = 6. Reading column 0 in place of column 1 would give 2.
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // s = (a, (b, a)), m[1] = (b, a): (b - a) * b.
  EXPECT_EQ(K.call({1, 3})[0], 6.0);
  EXPECT_EQ(K.call({2, 5})[0], 15.0);
}
