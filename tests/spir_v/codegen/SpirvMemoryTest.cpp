//===- SpirvMemoryTest.cpp - Access chains, loads, stores, calls ----------===//
//
// Assembly fixtures through the compiler's parse. Memory is reached
// through pointer parameters of a function that main calls, so that the
// pointer's storage class and layout are the test's choice; numbers are
// checked on the host JIT where the memory is plain.
//
//===----------------------------------------------------------------------===//
#include "SpirvTestSupport.h"

#include "JitHarness.h"

#include "spir_v/codegen/SPVCodegen.h"

#include "llvm/IR/Instructions.h"

#include <tuple>

using namespace vglc_spirv_test;
using namespace vglc_test;

namespace {

// A fragment module whose main calls %200 with undefined arguments of the
// parameter types Params; %200 has the parameters %p, %q and the body Body,
// which defines %r of type Ret (or ends without a value for %void).
std::string pointerCallee(const std::string &Types, const std::string &Ret,
                          const std::vector<std::string> &Params,
                          const std::string &Body,
                          const std::string &Decorations = "",
                          const std::string &Capabilities = "") {
  // The two names limit Params to at most two entries. Body can rely on %p being the first
  // parameter and %q the second.
  const char *Names[] = {"%p", "%q"};
  std::string Decls, Args, Undefs, ParamList;
  // Each parameter type feeds four strings in step. For Params {"%pS", "%int"} the callee declares
  // %p and %q, the module gets %u0 and %u1 as OpUndef of the same types, the call passes " %u0
  // %u1", and the function type lists " %pS %int". Call and signature therefore agree by
  // construction.
  for (size_t I = 0; I < Params.size(); ++I) {
    Decls += std::string(Names[I]) + " = OpFunctionParameter " + Params[I] +
             "\n";
    Undefs += "%u" + std::to_string(I) + " = OpUndef " + Params[I] + "\n";
    Args += " %u" + std::to_string(I);
    ParamList += " " + Params[I];
  }
  // The return type picks the terminator. A %void body ends with OpReturn and may leave %r
  // undefined, while every other body must define %r, because OpReturnValue %r is appended to it.
  bool Void = Ret == "%void";
  // Capabilities go in front of everything because SPIR-V wants them first in a module. %main
  // comes before %200, so each module also has a forward call. The numeric id matters: tests that
  // run the callee look it up as $func200. The body's entry block is labelled %l, which a phi in
  // Body may name as a parent.
  return Capabilities +
         fragment(Decorations,
                  Types + "%fnt = OpTypeFunction " + Ret + ParamList + "\n" +
                      Undefs +
                      "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
                      "%call = OpFunctionCall " +
                      Ret + " %200" + Args +
                      "\nOpReturn\nOpFunctionEnd\n%200 = OpFunction " + Ret +
                      " None %fnt\n" + Decls + "%l = OpLabel\n" + Body +
                      (Void ? "OpReturn\n" : "OpReturnValue %r\n") +
                      "OpFunctionEnd\n");
}

// Counts matches anywhere in the text. The search resumes one character after each hit, so
// overlapping matches count too: "aa" is found twice in "aaa". The tests pass whole IR dumps, so a
// pattern must be specific enough not to match declarations or other functions.
size_t occurrences(const std::string &Text, const std::string &Part) {
  size_t N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos;
       At = Text.find(Part, At + 1))
    ++N;
  return N;
}

// Shared prefix for the type section, put in front of a test's own types. Later strings build on
// %float, %v4 and the constants, so they must follow it and must not define these ids again. %c0
// to %c3 are signed ints, used both as access chain indexes and as the array length in BlockTypes.
const char *const Scalars = "%float = OpTypeFloat 32\n%int = OpTypeInt 32 1\n"
                            "%uint = OpTypeInt 32 0\n"
                            "%v4 = OpTypeVector %float 4\n"
                            "%c0 = OpConstant %int 0\n%c1 = OpConstant %int 1\n"
                            "%c2 = OpConstant %int 2\n%c3 = OpConstant %int 3\n";

// A uniform block { vec4 a[2]; mat3 m; } with m at 32, MatrixStride 16.
const char *const UniformBlock =
    "OpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\n"
    "OpMemberDecorate %B 1 Offset 32\nOpMemberDecorate %B 1 ColMajor\n"
    "OpMemberDecorate %B 1 MatrixStride 16\nOpDecorate %a2 ArrayStride 16\n";
// Differs from UniformBlock only in the majorness of m. Here a row takes 16 bytes and a column
// step is one float, so m[c][r] lies at 32 + r*16 + c*4 instead of 32 + c*16 + r*4.
const char *const RowMajorBlock =
    "OpDecorate %B Block\nOpMemberDecorate %B 0 Offset 0\n"
    "OpMemberDecorate %B 1 Offset 32\nOpMemberDecorate %B 1 RowMajor\n"
    "OpMemberDecorate %B 1 MatrixStride 16\nOpDecorate %a2 ArrayStride 16\n";
// Needs Scalars in front of it for %float, %v4 and %c2. The ids %B and %a2 are the ones the two
// layout strings decorate. The array of two vec4 at stride 16 fills bytes 0 to 31, which is why m
// starts at 32.
const char *const BlockTypes =
    "%v3 = OpTypeVector %float 3\n%m3 = OpTypeMatrix %v3 3\n"
    "%a2 = OpTypeArray %v4 %c2\n%B = OpTypeStruct %a2 %m3\n"
    "%pB = OpTypePointer Uniform %B\n%pf = OpTypePointer Uniform %float\n"
    "%pv3 = OpTypePointer Uniform %v3\n";

} // namespace

using SpirvAccessChains = SpirvFixture;

// m[2][1] of a column-major mat3 at 32, stride 16: 32 + 2*16 on the
// address, component 1 through the swizzle; row-major: 32 + 1*16 on the
// address and the column applied as an element step (+ 2*4).
TEST_F(SpirvAccessChains, MatrixElementsOfAUniformBlock) {
  // The indexes are member 1 (the matrix), column 2, row 1. The same chain is used for both
  // layouts, so only the decorations can change the address arithmetic.
  std::string Body = "%ac = OpAccessChain %pf %p %c1 %c2 %c1\n"
                     "%r = OpLoad %float %ac\n";
  // The lines are searched as plain substrings of the IR. Some include value numbers such as %9
  // and %8, and all expect the constant arithmetic to be left unfolded, so emitting one more or
  // one fewer unnamed value ahead of them breaks the match even when the address is right.
  const struct {
    const char *Layout;
    std::vector<std::string> Lines;
  } Cases[] = {
      {UniformBlock,
       {"add i32 0, 32", "mul i32 2, 16", "extractelement <3 x float> %9, i32 1"}},
      {RowMajorBlock,
       {"add i32 0, 32", "mul i32 1, 16",
        "getelementptr <3 x float>, ptr %8, i32 0, i32 2"}}};
  for (const auto &C : Cases) {
    bool Backed = false;
    // The hook looks at the compiler's own variable records, which the IR text doesn't show. One
    // buffer-backed record is enough to set the flag, and records can be null, hence the test on
    // R.
    inspect = [&](vglc::VGLCompiler &Compiler) {
      auto &Records = Compiler.getCodegen()->variableRecords;
      for (auto &[Id, R] : Records)
        Backed |= R && R->isBufferBacked;
    };
    Outcome O = parseText(pointerCallee(std::string(Scalars) + BlockTypes,
                                        "%float", {"%pB"}, Body, C.Layout));
    // The lambda holds a reference to Backed, which dies with this iteration. The hook is cleared
    // before the ASSERT below, since that can leave the test early.
    inspect = nullptr;
    ASSERT_EQ(O.code, 0u) << O.log;
    EXPECT_TRUE(O.verified) << O.ir;
    EXPECT_TRUE(Backed);
    for (const std::string &Line : C.Lines)
      EXPECT_NE(O.ir.find(Line), std::string::npos) << Line << "\n" << O.ir;
  }
}

// Runs both ways of addressing a vector component against real memory, so a wrong step shows up as
// a wrong number rather than as a different instruction.
TEST_F(SpirvAccessChains, FunctionMemoryStepsAndSwizzles) {
  // The function is taken out of O.module after the parse and compiled for the host, so the module
  // has to be kept.
  keepModule = true;
  // struct { float f; vec4 v; }: p->v[2] by a constant is a swizzle of the
  // vector's address, p->v[i] by a parameter an element step.
  std::string Types = std::string(Scalars) +
                      "%S = OpTypeStruct %float %v4\n"
                      "%pS = OpTypePointer Function %S\n"
                      "%pF = OpTypePointer Function %float\n";
  // %a uses the constant index 2 and %b the parameter %q. Subtracting the two loads makes both
  // addresses count in a single returned number.
  Outcome O = parseText(pointerCallee(Types, "%float", {"%pS", "%int"},
                                      "%a = OpAccessChain %pF %p %c1 %c2\n"
                                      "%b = OpAccessChain %pF %p %c1 %q\n"
                                      "%x = OpLoad %float %a\n"
                                      "%y = OpLoad %float %b\n"
                                      "%r = OpFSub %float %x %y\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  ASSERT_TRUE(F);
  JitHarness Jit;
  // The second argument lists the values to observe. Here it is the callee's returned value, which
  // comes back as element 0 of the vector that run gives.
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // { 9, (1, 2, 3, 4) } in memory; v[2] - v[q].
  alignas(16) float Memory[8] = {9, 0, 0, 0, 1, 2, 3, 4};
  // Arguments are passed as 64-bit words in parameter order: the host address for %p, then the
  // index for %q. With q = 0 the result is v[2] - v[0] = 3 - 1 = 2.
  std::vector<uint64_t> R =
      K.run({uint64_t(reinterpret_cast<uintptr_t>(Memory)), 0});
  EXPECT_EQ(bitsFloat(uint32_t(R[0])), 2.0f);
  // With q = 3 the result is v[2] - v[3] = 3 - 4 = -1. A second index proves that the element step
  // follows the parameter at run time.
  R = K.run({uint64_t(reinterpret_cast<uintptr_t>(Memory)), 3});
  EXPECT_EQ(bitsFloat(uint32_t(R[0])), -1.0f);
}

TEST_F(SpirvAccessChains, BadIndexesAreRefused) {
  std::string Types = std::string(Scalars) +
                      "%S = OpTypeStruct %float %v4\n"
                      "%pS = OpTypePointer Function %S\n"
                      "%pF = OpTypePointer Function %float\n";
  // The struct has two members, so 0 and 1 are its valid indexes. The first body passes the
  // parameter %q, the second the constant 2, which is the first value past the end.
  const char *Bodies[] = {
      // A struct index that is not a constant.
      "%a = OpAccessChain %pF %p %q\n%r = OpLoad %float %a\n",
      // A struct index past the members.
      "%a = OpAccessChain %pF %p %c2\n%r = OpLoad %float %a\n",
  };
  // Both bodies must end in the same message, since one condition covers a missing constant and a
  // constant that is too large.
  for (const char *Body : Bodies) {
    SCOPED_TRACE(Body);
    Outcome O = parse(assemble(pointerCallee(Types, "%float", {"%pS", "%int"},
                                             Body)));
    EXPECT_NE(O.code, 0u);
    EXPECT_NE(O.log.find("struct index is no constant below the member count"),
              std::string::npos)
        << O.log;
  }
}

using SpirvMemory = SpirvFixture;

TEST_F(SpirvMemory, UnsupportedInstructionsAreNamed) {
  // The callee returns %void, so the body can be the one unsupported instruction without defining
  // %r.
  std::string Types = std::string(Scalars) + "%pF = OpTypePointer Function "
                                             "%float\n";
  // OpCopyMemorySized belongs to the Addresses capability, which the module therefore declares.
  // The instruction itself is then the thing that the log has to name.
  Outcome O = parse(assemble(pointerCallee(
      Types, "%void", {"%pF", "%pF"}, "OpCopyMemorySized %p %q %c1\n", "",
      "OpCapability Addresses\n")));
  EXPECT_NE(O.code, 0u);
  EXPECT_NE(O.log.find(errorLine("Instruction OpCopyMemorySized not supported")),
            std::string::npos)
      << O.log;
}

// Storage-buffer pointers compare by their five words, and their
// difference counts elements: 48 bytes of 16-byte elements are 3.
TEST_F(SpirvMemory, StorageBufferPointerComparisonAndDifference) {
  // %S holds a single vec4 and so takes 16 bytes, the element size that the pointer difference
  // below divides by.
  std::string Types =
      std::string(Scalars) + "%bool = OpTypeBool\n"
                             "%S = OpTypeStruct %v4\n"
                             "%pS = OpTypePointer StorageBuffer %S\n";
  std::string Caps = "OpCapability VariablePointers\n";
  // OpPtrEqual, OpPtrNotEqual and OpPtrDiff exist from SPIR-V 1.4 on, so these modules are
  // assembled for that environment instead of the default one.
  auto parse14 = [&](const std::string &Text) {
    return parse(assemble(Text, SPV_ENV_UNIVERSAL_1_4));
  };
  Outcome Eq = parse14(pointerCallee(Types, "%bool", {"%pS", "%pS"},
                                     "%r = OpPtrEqual %bool %p %q\n", "",
                                     Caps));
  ASSERT_EQ(Eq.code, 0u) << Eq.log;
  EXPECT_TRUE(Eq.verified) << Eq.ir;
  // One compare for each word of the pointer. The exact count fails if a word is left out and also
  // if one is compared twice.
  EXPECT_EQ(occurrences(Eq.ir, "icmp eq"), 5u) << Eq.ir;
  Outcome Ne = parse14(pointerCallee(Types, "%bool", {"%pS", "%pS"},
                                       "%r = OpPtrNotEqual %bool %p %q\n", "",
                                       Caps));
  ASSERT_EQ(Ne.code, 0u) << Ne.log;
  EXPECT_EQ(occurrences(Ne.ir, "icmp ne"), 5u) << Ne.ir;
  // Two pointers differ as soon as one word differs, so the five results are joined by or, which
  // takes four of them. The bound is a minimum because further ors elsewhere do no harm.
  EXPECT_GE(occurrences(Ne.ir, " or i1 "), 4u) << Ne.ir;

  // Set only now because the two comparisons above are judged by their text, while the difference
  // is also run.
  keepModule = true;
  Outcome D = parse14(pointerCallee(Types, "%int", {"%pS", "%pS"},
                                    "%r = OpPtrDiff %int %p %q\n", "",
                                    Caps));
  ASSERT_EQ(D.code, 0u) << D.log;
  ASSERT_TRUE(D.verified) << D.ir;
  Function *F = D.module->getFunction("$func200");
  JitHarness Jit;
  // Stands in for two buffer pointers. The kernel gets the addresses of these ints as its pointer
  // arguments, and the bound host function below reads the offset through them.
  int Offsets[2] = {0, 0};
  // The offset word of a buffer pointer: here the int it points to.
  Jit.bind("llvm.vgpu.vkptr.get.offset", [](JitHostCall &Call) {
    Call.setInt(uint32_t(*reinterpret_cast<const int *>(uintptr_t(Call.raw(0)))));
    return true;
  });
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // Byte offsets and the expected element count: (96 - 48) / 16 = 3, and with the operands swapped
  // (48 - 96) / 16 = -3. The second case fails if the division is unsigned.
  for (auto [A, B, Expected] : {std::tuple{96, 48, 3}, {48, 96, -3}}) {
    Offsets[0] = A;
    Offsets[1] = B;
    std::vector<uint64_t> R =
        K.run({uint64_t(reinterpret_cast<uintptr_t>(&Offsets[0])),
               uint64_t(reinterpret_cast<uintptr_t>(&Offsets[1]))});
    // The result sits in the low 32 bits of the word. It is narrowed first and then read as
    // signed, otherwise -3 would compare as 4294967293.
    EXPECT_EQ(int32_t(uint32_t(R[0])), Expected);
  }
}

// The same element count for workgroup memory, checked on the IR text alone: no kernel is compiled
// here.
TEST_F(SpirvMemory, WorkgroupPointerDifferenceCountsElements) {
  keepModule = true;
  std::string Types = std::string(Scalars) +
                      "%S = OpTypeStruct %v4\n"
                      "%pS = OpTypePointer Workgroup %S\n";
  Outcome D = parse(assemble(
      pointerCallee(Types, "%int", {"%pS", "%pS"},
                    "%r = OpPtrDiff %int %p %q\n", "",
                    "OpCapability VariablePointers\n"),
      SPV_ENV_UNIVERSAL_1_4));
  ASSERT_EQ(D.code, 0u) << D.log;
  ASSERT_TRUE(D.verified) << D.ir;
  // The division has to be signed, because the first pointer may lie below the second. The divisor
  // is the 16 bytes of %S.
  EXPECT_NE(D.ir.find("sdiv i32"), std::string::npos) << D.ir;
  EXPECT_NE(D.ir.find(", 16"), std::string::npos) << D.ir;
}

using SpirvLoads = SpirvFixture;

TEST_F(SpirvLoads, ScalarsVectorsAndAggregatesByReference) {
  keepModule = true;
  std::string Types = std::string(Scalars) +
                      "%S = OpTypeStruct %float %v4\n"
                      "%pS = OpTypePointer Function %S\n"
                      "%pV = OpTypePointer Function %v4\n";
  // A struct load emits no load: its member comes out of the copy.
  Outcome O = parseText(pointerCallee(Types, "%float", {"%pS", "%pV"},
                                      "%s = OpLoad %S %p\n"
                                      "%f = OpCompositeExtract %float %s 0\n"
                                      "%v = OpLoad %v4 %q\n"
                                      "%w = OpCompositeExtract %float %v 3\n"
                                      "%r = OpFAdd %float %f %w\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  JitHarness Jit;
  JitKernel K = Jit.compile(*F, {returnedValue(*F)});
  // Eight floats cover the struct with its padding: f at index 0, v from index 4. Only f is set,
  // so a read from any other place in S adds 0 and the sum falls short.
  alignas(16) float S[8] = {5, 0, 0, 0, 0, 0, 0, 0};
  alignas(16) float V[4] = {1, 2, 3, 4};
  std::vector<uint64_t> R = K.run({uint64_t(reinterpret_cast<uintptr_t>(S)),
                                   uint64_t(reinterpret_cast<uintptr_t>(V))});
  // S.f + V[3] = 5 + 4 = 9.
  EXPECT_EQ(bitsFloat(uint32_t(R[0])), 9.0f);
}

TEST_F(SpirvLoads, ColumnOfARowMajorMatrixReadsStridedComponents) {
  // Column 2 of a row-major matrix is spread over its rows: its components lie at 32 + 2*4 = 40,
  // then at 56 and 72. One <3 x float> load at 40 would read bytes 40 to 51, which is the end of
  // row 0 and its padding.
  Outcome O = parseText(pointerCallee(
      std::string(Scalars) + BlockTypes, "%v3", {"%pB"},
      "%ac = OpAccessChain %pv3 %p %c1 %c2\n%r = OpLoad %v3 %ac\n",
      RowMajorBlock));
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // Three loads of one float each, 16 bytes apart.
  EXPECT_EQ(occurrences(O.ir, "load float"), 3u) << O.ir;
}

// Relaxed loads of 32-bit storage: a whole matrix behind a function's
// pointer parameter, and stage inputs, which a relaxed variable still holds
// as 32-bit words. Their components are narrowed one by one, and the uses
// meet 16-bit operands.
TEST_F(SpirvLoads, RelaxedLoadsNarrowMatricesAndInputsComponentwise) {
  // Used by both modules below in place of Scalars. %m2 is a mat2, so one product with a scalar
  // makes four element products.
  const char *const Types = "%float = OpTypeFloat 32\n"
                            "%v2 = OpTypeVector %float 2\n"
                            "%m2 = OpTypeMatrix %v2 2\n"
                            "%n2 = OpConstant %float -2\n"
                            "%zero = OpConstant %float 0\n"
                            "%pm = OpTypePointer Function %m2\n";
  // glslang's "mat2 func(mat2 a) { return -2.0 * a; }" at mediump.
  std::string Callee = fragment(
      "OpDecorate %200 RelaxedPrecision\nOpDecorate %a RelaxedPrecision\n"
      "OpDecorate %l RelaxedPrecision\nOpDecorate %s RelaxedPrecision\n",
      std::string(Types) +
          "%fnt = OpTypeFunction %m2 %pm\n"
          "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
          "%v = OpVariable %pm Function\n"
          "%c = OpFunctionCall %m2 %200 %v\nOpReturn\nOpFunctionEnd\n"
          "%200 = OpFunction %m2 None %fnt\n"
          "%a = OpFunctionParameter %pm\n%b = OpLabel\n"
          "%l = OpLoad %m2 %a\n%s = OpMatrixTimesScalar %m2 %l %n2\n"
          "OpReturnValue %s\nOpFunctionEnd\n");
  // The same product and a vector built of a relaxed scalar input and a
  // constant, as spirv-opt -O leaves them in main.
  std::string Inputs =
      std::string(Header) +
      "OpEntryPoint Fragment %main \"main\" %im %if\n"
      "OpExecutionMode %main OriginUpperLeft\n"
      "OpDecorate %im Location 0\nOpDecorate %if Location 2\n"
      "OpDecorate %im RelaxedPrecision\nOpDecorate %if RelaxedPrecision\n"
      "OpDecorate %l RelaxedPrecision\nOpDecorate %s RelaxedPrecision\n"
      "OpDecorate %f RelaxedPrecision\nOpDecorate %w RelaxedPrecision\n"
      "OpDecorate %col RelaxedPrecision\nOpDecorate %d RelaxedPrecision\n"
      "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n" +
      Types +
      "%pim = OpTypePointer Input %m2\n%pif = OpTypePointer Input %float\n"
      "%im = OpVariable %pim Input\n%if = OpVariable %pif Input\n"
      "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
      "%l = OpLoad %m2 %im\n%s = OpMatrixTimesScalar %m2 %l %n2\n"
      "%f = OpLoad %float %if\n%w = OpCompositeConstruct %v2 %f %zero\n"
      "%col = OpCompositeExtract %v2 %s 0\n%d = OpFSub %v2 %w %col\n"
      "OpReturn\nOpFunctionEnd\n";
  // The modules reach the same product from different storage, a pointer parameter in the first
  // and stage inputs in the second. In the second, the mat2 takes locations 0 and 1, so the scalar
  // sits at 2.
  for (const std::string *Text : {&Callee, &Inputs}) {
    std::vector<uint32_t> W = assemble(*Text);
    // Asserted first so that a mistake in the hand-written assembly is told apart from a failure
    // in the translation.
    ASSERT_TRUE(validates(W));
    Outcome O = parse(W);
    ASSERT_EQ(O.code, 0u) << O.log;
    // Mixing a 32-bit component with a 16-bit operand gives IR that doesn't verify, so this covers
    // the uses that the count below doesn't see, such as the subtraction of the vectors in the
    // second module.
    EXPECT_TRUE(O.verified) << O.ir;
    // The product's four elements at 16 bits.
    EXPECT_EQ(occurrences(O.ir, "fmul half"), 4u) << O.ir;
  }
}

using SpirvStores = SpirvFixture;

TEST_F(SpirvStores, StoresCopiesAndCopyObjects) {
  keepModule = true;
  // %f7 is a value that doesn't occur in the source struct, so the store through the copied
  // pointer can be told from the struct copy.
  std::string Types = std::string(Scalars) +
                      "%S = OpTypeStruct %float %v4\n"
                      "%pS = OpTypePointer Function %S\n"
                      "%pF = OpTypePointer Function %float\n"
                      "%pV = OpTypePointer Function %v4\n"
                      "%f7 = OpConstant %float 7\n";
  // *q = *p (struct copy), q->v.y = 7 through a copied pointer.
  Outcome O = parseText(pointerCallee(Types, "%void", {"%pS", "%pS"},
                                      "%s = OpLoad %S %p\n"
                                      "OpStore %q %s\n"
                                      "%qq = OpCopyObject %pS %q\n"
                                      "%y = OpAccessChain %pF %qq %c1 %c1\n"
                                      "OpStore %y %f7\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  Function *F = O.module->getFunction("$func200");
  JitHarness Jit;
  // The callee returns nothing, so no value is observed and the result is read from the memory Q.
  JitKernel K = Jit.compile(*F, {});
  alignas(16) float P[8] = {1, 0, 0, 0, 2, 3, 4, 5};
  alignas(16) float Q[8] = {};
  K.run({uint64_t(reinterpret_cast<uintptr_t>(P)),
         uint64_t(reinterpret_cast<uintptr_t>(Q))});
  // The padding at Q[1] to Q[3] is left out on purpose, since a struct copy need not carry it.
  EXPECT_EQ(Q[0], 1.0f);
  EXPECT_EQ(Q[4], 2.0f);
  // Component y is index 4 + 1 = 5. It held 3 in P, so 7 shows that the pointer made by
  // OpCopyObject still leads to q's own memory.
  EXPECT_EQ(Q[5], 7.0f);
  EXPECT_EQ(Q[6], 4.0f);
  EXPECT_EQ(Q[7], 5.0f);
}

// Relaxed memory holds 16-bit components: a relaxed mat3[2] copied into a
// relaxed local, returned and stored by the caller keeps its components
// (columns of <3 x half>, not 12-byte float columns over them).
TEST_F(SpirvStores, RelaxedAggregatesCopyAtTheirOwnWidth) {
  keepModule = true;
  std::string Types = std::string(Scalars) +
                      "%v3 = OpTypeVector %float 3\n%m3 = OpTypeMatrix %v3 3\n"
                      "%u2 = OpConstant %uint 2\n%A = OpTypeArray %m3 %u2\n"
                      "%pA = OpTypePointer Function %A\n"
                      "%pM = OpTypePointer Function %m3\n"
                      "%ft200 = OpTypeFunction %A %pA\n"
                      "%ft201 = OpTypeFunction %void %pA %pA\n";
  // Parameters, variables, loads, the function and the call that carry the aggregate are all
  // decorated, so every place it passes through holds 16-bit components. The access chains carry
  // no decoration of their own.
  std::string Relaxed;
  for (const char *Id : {"%200", "%x", "%r", "%m0", "%m1", "%ld", "%p", "%q",
                         "%call", "%va", "%vb"})
    Relaxed += std::string("OpDecorate ") + Id + " RelaxedPrecision\n";
  // r = { x[1], x[0] }; return r; and the caller stores the result.
  std::string Text = fragment(
      Relaxed,
      Types + "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
              "%va = OpVariable %pA Function\n%vb = OpVariable %pA Function\n"
              "%c = OpFunctionCall %void %201 %va %vb\n"
              "OpReturn\nOpFunctionEnd\n"
              "%200 = OpFunction %A None %ft200\n"
              "%x = OpFunctionParameter %pA\n%b0 = OpLabel\n"
              "%r = OpVariable %pA Function\n"
              "%x1 = OpAccessChain %pM %x %c1\n%m1 = OpLoad %m3 %x1\n"
              "%r0 = OpAccessChain %pM %r %c0\nOpStore %r0 %m1\n"
              "%x0 = OpAccessChain %pM %x %c0\n%m0 = OpLoad %m3 %x0\n"
              "%r1 = OpAccessChain %pM %r %c1\nOpStore %r1 %m0\n"
              "%ld = OpLoad %A %r\nOpReturnValue %ld\nOpFunctionEnd\n"
              "%201 = OpFunction %void None %ft201\n"
              "%p = OpFunctionParameter %pA\n%q = OpFunctionParameter %pA\n"
              "%b1 = OpLabel\n%call = OpFunctionCall %A %200 %p\n"
              "OpStore %q %call\nOpReturn\nOpFunctionEnd\n");
  std::vector<uint32_t> W = assemble(Text);
  ASSERT_TRUE(validModule(W));
  Outcome O = parse(W);
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  // A float column anywhere in the module would mean a 12-byte access to a column that takes 8
  // bytes here, which would run into the next column.
  ASSERT_EQ(O.ir.find("<3 x float>"), std::string::npos) << O.ir;
  // Each column a <3 x half> of four halves (host layout); room to spare.
  alignas(16) uint16_t P[64] = {}, Q[64] = {};
  // A column takes four halves, the fourth being padding, so a matrix takes 12. The values differ
  // for every element: matrix 0 holds 1 to 9 and matrix 1 holds 11 to 19. Element M=1, C=2, R=1
  // lies at 12 + 8 + 1 = 21 and holds 10 + 6 + 1 + 1 = 18. Small whole numbers like these are
  // exact in a half.
  for (unsigned M = 0; M < 2; ++M)
    for (unsigned C = 0; C < 3; ++C)
      for (unsigned R = 0; R < 3; ++R)
        P[M * 12 + C * 4 + R] = halfBits(M * 10 + C * 3 + R + 1);
  JitHarness Jit;
  // Starts at the caller %201, not at %200, so the returned array goes through the call and the
  // caller's store as well.
  JitKernel K = Jit.compile(*O.module->getFunction("$func201"), {});
  K.run({uint64_t(reinterpret_cast<uintptr_t>(P)),
         uint64_t(reinterpret_cast<uintptr_t>(Q))});
  // The callee swaps the two matrices, hence 1 - M. Index 21, which held 18 in P, must now hold 8
  // from matrix 0. A plain copy would fail on every element.
  for (unsigned M = 0; M < 2; ++M)
    for (unsigned C = 0; C < 3; ++C)
      for (unsigned R = 0; R < 3; ++R)
        EXPECT_EQ(halfValue(Q[M * 12 + C * 4 + R]),
                  double((1 - M) * 10 + C * 3 + R + 1))
            << "element " << M << " column " << C << " row " << R;
  // The array ends after 2 * 12 = 24 halves. Q starts as zeros, so a nonzero half from there on
  // was written outside the array.
  for (unsigned I = 24; I < 64; ++I)
    EXPECT_EQ(Q[I], 0u) << "a store past the array at half " << I;
}

// A constant matrix stored into a relaxed local is narrowed to the local's
// 16-bit columns; its elements read back through access chains.
TEST_F(SpirvStores, ConstantMatrixIntoARelaxedLocal) {
  keepModule = true;
  // The four elements are all different, so swapped rows and columns would be noticed, and all are
  // exact in a half, which allows comparison by equality.
  std::string Types =
      std::string(Scalars) +
      "%v2 = OpTypeVector %float 2\n%m2 = OpTypeMatrix %v2 2\n"
      "%pm = OpTypePointer Function %m2\n%pF = OpTypePointer Function %float\n"
      "%pV = OpTypePointer Function %v4\n"
      "%k0 = OpConstant %float 0.25\n%k1 = OpConstant %float 0.5\n"
      "%k2 = OpConstant %float 0.75\n%k3 = OpConstant %float 1\n"
      "%col0 = OpConstantComposite %v2 %k0 %k1\n"
      "%col1 = OpConstantComposite %v2 %k2 %k3\n"
      "%K = OpConstantComposite %m2 %col0 %col1\n";
  std::string Relaxed;
  // The constant %K is not in the list, so it stays a 32-bit matrix and the narrowing has to
  // happen on its way into the relaxed local %m.
  for (const char *Id : {"%p", "%m", "%va", "%vb", "%vc", "%v"})
    Relaxed += std::string("OpDecorate ") + Id + " RelaxedPrecision\n";
  // Reads m[0][1], m[1][0] and m[1][1] back through chains and adds %k0 directly, which gives
  // (0.5, 0.75, 1, 0.25). The vector goes out through the relaxed pointer %p.
  Outcome O = parseText(pointerCallee(
      Types, "%void", {"%pV"},
      "%m = OpVariable %pm Function\nOpStore %m %K\n"
      "%a = OpAccessChain %pF %m %c0 %c1\n%va = OpLoad %float %a\n"
      "%b = OpAccessChain %pF %m %c1 %c0\n%vb = OpLoad %float %b\n"
      "%c = OpAccessChain %pF %m %c1 %c1\n%vc = OpLoad %float %c\n"
      "%v = OpCompositeConstruct %v4 %va %vb %vc %k0\nOpStore %p %v\n",
      Relaxed));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  // Storing the column at 32 bits would write 8 bytes into a column of 4 and spoil the one beside
  // it.
  ASSERT_EQ(O.ir.find("store <2 x float>"), std::string::npos) << O.ir;
  // Four halves, since the memory behind the relaxed %p holds 16-bit components.
  alignas(16) uint16_t Out[4] = {};
  JitHarness Jit;
  JitKernel K = Jit.compile(*O.module->getFunction("$func200"), {});
  K.run({uint64_t(reinterpret_cast<uintptr_t>(Out))});
  const double Want[4] = {0.5, 0.75, 1.0, 0.25};
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_EQ(halfValue(Out[I]), Want[I]) << "component " << I;
}

// A boolean phi (glslang's a && b) lives in a 32-bit boolean variable: its
// parents store 0 or 1 there, never a lone i1 byte under a word load.
TEST_F(SpirvStores, BooleanPhisFillTheirWholeWord) {
  keepModule = true;
  std::string Types = std::string(Scalars) +
                      "%bool = OpTypeBool\n"
                      "%pF = OpTypePointer Function %float\n"
                      "%pI = OpTypePointer Function %int\n"
                      "%zero = OpConstant %float 0\n%one = OpConstant %float 1\n";
  // *q = (*p > 0 && *p < 1) ? 1 : 2
  Outcome O = parseText(pointerCallee(
      Types, "%void", {"%pF", "%pI"},
      "%x = OpLoad %float %p\n%c = OpFOrdGreaterThan %bool %x %zero\n"
      "OpSelectionMerge %m None\nOpBranchConditional %c %a %m\n"
      "%a = OpLabel\n%d = OpFOrdLessThan %bool %x %one\nOpBranch %m\n"
      "%m = OpLabel\n%ph = OpPhi %bool %c %l %d %a\n"
      "%r = OpSelect %int %ph %c1 %c2\nOpStore %q %r\n"));
  ASSERT_EQ(O.code, 0u) << O.log;
  ASSERT_TRUE(O.verified) << O.ir;
  // The space at the end keeps the pattern from matching stores of wider types such as i16.
  ASSERT_EQ(O.ir.find("store i1 "), std::string::npos) << O.ir;
  JitHarness Jit;
  JitKernel K = Jit.compile(*O.module->getFunction("$func200"), {});
  // One case for each way through the condition: 0.5 passes both tests and gives 1, 2.0 passes the
  // first and fails the second, and -1.0 fails the first and skips block %a. The last two give 2.
  for (auto [X, Want] : {std::pair<float, int32_t>{0.5f, 1}, {2.0f, 2},
                         {-1.0f, 2}}) {
    float P = X;
    // Filled with a pattern that is neither 1 nor 2, so a store that is missing or covers only
    // part of the word shows in the compare.
    int32_t Q = 0x5A5A5A5A;
    K.run({uint64_t(reinterpret_cast<uintptr_t>(&P)),
           uint64_t(reinterpret_cast<uintptr_t>(&Q))});
    EXPECT_EQ(Q, Want) << "x = " << X;
  }
}

using SpirvCalls = SpirvFixture;

TEST_F(SpirvCalls, ForwardCalleesInlineAndRelaxedResults) {
  // Only the second call's result is relaxed. The first result is the second call's argument and
  // has to stay at 32 bits, as the callee takes and returns full floats.
  std::string Types = std::string(Scalars);
  // main calls %200 twice; %200 is defined after main.
  std::string Text = fragment(
      "OpDecorate %c2r RelaxedPrecision\n",
      Types + "%fnt = OpTypeFunction %v4 %v4\n%u = OpUndef %v4\n"
              "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
              "%c1r = OpFunctionCall %v4 %200 %u\n"
              "%c2r = OpFunctionCall %v4 %200 %c1r\n"
              "OpReturn\nOpFunctionEnd\n"
              "%200 = OpFunction %v4 None %fnt\n%x = OpFunctionParameter %v4\n"
              "%l = OpLabel\nOpReturnValue %x\nOpFunctionEnd\n");
  Outcome O = parseText(Text);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  EXPECT_NE(O.ir.find("alwaysinline"), std::string::npos) << O.ir;
  EXPECT_NE(O.ir.find("inlinehint"), std::string::npos) << O.ir;
  // Two calls must remain in the text: inlining is asked for by attributes here, not carried out
  // yet.
  EXPECT_EQ(occurrences(O.ir, "call <4 x float> @\"$func200\""), 2u) << O.ir;
  // The relaxed call narrows each component of the full callee's result.
  EXPECT_EQ(occurrences(O.ir, "fptrunc float"), 4u) << O.ir;
}

TEST_F(SpirvCalls, RelaxedCalleesTakeTheirValueParametersAtSixteenBits) {
  // glslang's mediump "float f(const float a)", defined after main: the
  // parameter arrives as half and its relaxed uses must not narrow it again.
  std::string Types = std::string(Scalars);
  // %w is not relaxed and adds the call's 16-bit result to the 32-bit %u, so the caller has to
  // widen %c again. If it didn't, the module would not verify.
  std::string Text = fragment(
      "OpDecorate %200 RelaxedPrecision\nOpDecorate %x RelaxedPrecision\n"
      "OpDecorate %n RelaxedPrecision\nOpDecorate %m RelaxedPrecision\n"
      "OpDecorate %c RelaxedPrecision\n",
      Types + "%fnt = OpTypeFunction %float %float\n%u = OpUndef %float\n"
              "%two = OpConstant %float 2\n"
              "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
              "%c = OpFunctionCall %float %200 %u\n"
              "%w = OpFAdd %float %c %u\n"
              "OpReturn\nOpFunctionEnd\n"
              "%200 = OpFunction %float None %fnt\n"
              "%x = OpFunctionParameter %float\n%l = OpLabel\n"
              "%n = OpFNegate %float %x\n%m = OpFMul %float %two %n\n"
              "OpReturnValue %m\nOpFunctionEnd\n");
  Outcome O = parseText(Text);
  ASSERT_EQ(O.code, 0u) << O.log;
  EXPECT_TRUE(O.verified) << O.ir;
  // The pattern covers the return type and the start of the parameter list, so both must be half.
  EXPECT_NE(O.ir.find("define private half @\"$func200\"(half"),
            std::string::npos)
      << O.ir;
  // 0xH8000 is -0.0 as a half. Negation is written as a subtraction from -0.0, which also turns +0
  // into -0; subtracting from +0.0 would leave it at +0.
  EXPECT_NE(O.ir.find("fsub half 0xH8000"), std::string::npos) << O.ir;
}

TEST_F(SpirvCalls, MismatchedCallsAreRefused) {
  std::string Types = std::string(Scalars);
  // The argument count is right and only the type differs: %u is an int while the callee takes a
  // float. The callee is defined after the call, so the check has to work with a signature that
  // comes later in the module.
  std::string Text = fragment(
      "", Types + "%fnt = OpTypeFunction %float %float\n%u = OpUndef %int\n"
                  "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
                  "%c = OpFunctionCall %float %200 %u\n"
                  "OpReturn\nOpFunctionEnd\n"
                  "%200 = OpFunction %float None %fnt\n"
                  "%x = OpFunctionParameter %float\n"
                  "%l = OpLabel\nOpReturnValue %x\nOpFunctionEnd\n");
  Outcome O = parseText(Text);
  EXPECT_NE(O.code, 0u);
  EXPECT_NE(O.log.find("call does not match the callee's type"),
            std::string::npos)
      << O.log;
}

using SpirvOperandTypes = SpirvFixture;

TEST_F(SpirvOperandTypes, BuiltInMembersOutsideABlockAreRefused) {
  // Builds the same vertex module with or without one more decoration. The text is inserted among
  // the annotations, ahead of the types, where SPIR-V's module layout wants it.
  auto vertex = [](const char *StructDecoration) {
    return std::string(Header) +
           "OpEntryPoint Vertex %main \"main\" %out\n"
           "OpMemberDecorate %pv 0 BuiltIn Position\n" + StructDecoration +
           "%void = OpTypeVoid\n%fnvoid = OpTypeFunction %void\n"
           "%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n"
           "%pv = OpTypeStruct %v4\n%ppv = OpTypePointer Output %pv\n"
           "%out = OpVariable %ppv Output\n"
           "%main = OpFunction %void None %fnvoid\n%e = OpLabel\n"
           "OpReturn\nOpFunctionEnd\n";
  };
  std::vector<uint32_t> Plain = assemble(vertex(""));
  // The validator turns this module down as well. The parse below shows that the compiler finds
  // the error by its own check and reports it.
  EXPECT_FALSE(validates(Plain));
  Outcome O = parse(Plain, 0);
  EXPECT_EQ(O.code, 2u);
  // The expected text stops before the word position, so the test doesn't depend on where the
  // variable lies in the module.
  EXPECT_NE(O.log.find("an interface struct with built-in members has no "
                       "Block decoration (OpVariable at word"),
            std::string::npos)
      << O.log;
  // The Block decoration is the only change, so it alone decides between refusal and success.
  std::vector<uint32_t> Block = assemble(vertex("OpDecorate %pv Block\n"));
  EXPECT_TRUE(validates(Block));
  EXPECT_EQ(parse(Block, 0).code, 0u);
}


// A constant index past a vector or a matrix of a uniform block selects
// the last element: the module translates as with the last index.
TEST_F(SpirvAccessChains, ConstantIndexesPastTheEndSelectTheLastElement) {
  // Both added constants are declared whether a body uses them or not. The two modules of a pair
  // then differ only in their chain, and their ids stay the same.
  std::string Types = std::string(Scalars) + BlockTypes +
                      "%c7 = OpConstant %int 7\n%m1 = OpConstant %int -1\n";
  // Index -1 stands for the last element, not the first: taken as unsigned it is far past the end.
  // So m[-1][-1] pairs with m[2][2].
  const struct {
    const char *Layout, *Past, *Last;
  } Cases[] = {
      // a[1][7]: the vector's component 3.
      {UniformBlock, "%p %c0 %c1 %c7", "%p %c0 %c1 %c3"},
      // m[7][1], m[1][7] and m[-1][-1] of a column-major mat3.
      {UniformBlock, "%p %c1 %c7 %c1", "%p %c1 %c2 %c1"},
      {UniformBlock, "%p %c1 %c1 %c7", "%p %c1 %c1 %c2"},
      {UniformBlock, "%p %c1 %m1 %m1", "%p %c1 %c2 %c2"},
      // Row-major: the row on the address, the column as the step.
      {RowMajorBlock, "%p %c1 %c7 %c1", "%p %c1 %c2 %c1"},
      {RowMajorBlock, "%p %c1 %c1 %c7", "%p %c1 %c1 %c2"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Past);
    std::string IR[2];
    // Pass 0 translates the index past the end, pass 1 the last valid one.
    for (int Last = 0; Last < 2; ++Last) {
      std::string Body = std::string("%ac = OpAccessChain %pf ") +
                         (Last ? C.Last : C.Past) + "\n%r = OpLoad %float %ac\n";
      Outcome O = parseText(
          pointerCallee(Types, "%float", {"%pB"}, Body, C.Layout));
      ASSERT_EQ(O.code, 0u) << O.log;
      EXPECT_TRUE(O.verified) << O.ir;
      IR[Last] = O.ir;
    }
    // The whole text is compared, not just the address, so any difference in the code produced for
    // the two indexes fails the test.
    EXPECT_EQ(IR[0], IR[1]);
  }
}

// In function memory: loads read the last component and stores write it,
// nothing outside the vector.
TEST_F(SpirvAccessChains, ConstantComponentPastTheVectorStaysInside) {
  keepModule = true;
  // The float after the vector acts as a guard: a component index that runs past the vector would
  // first hit what lies behind it.
  std::string Types = std::string(Scalars) +
                      "%S = OpTypeStruct %float %v4 %float\n"
                      "%pS = OpTypePointer Function %S\n"
                      "%pF = OpTypePointer Function %float\n"
                      "%c9 = OpConstant %int 9\n%m1 = OpConstant %int -1\n"
                      "%f7 = OpConstant %float 7\n";
  for (const char *Index : {"%c9", "%m1"}) {
    SCOPED_TRACE(Index);
    // The load comes before the store through the same pointer, so %x must be the old value.
    // Reading after the store would return 7 + 7 = 14.
    std::string Body = std::string("%a = OpAccessChain %pF %p %c1 ") + Index +
                       "\n%x = OpLoad %float %a\nOpStore %a %f7\n"
                       "%r = OpFAdd %float %x %x\n";
    Outcome O = parseText(pointerCallee(Types, "%float", {"%pS"}, Body));
    ASSERT_EQ(O.code, 0u) << O.log;
    ASSERT_TRUE(O.verified) << O.ir;
    Function *F = O.module->getFunction("$func200");
    ASSERT_TRUE(F);
    JitHarness Jit;
    JitKernel K = Jit.compile(*F, {returnedValue(*F)});
    // { 9, (1, 2, 3, 4), 5 }: reads 4, writes 7 over it.
    alignas(16) float Memory[12] = {9, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0};
    std::vector<uint64_t> R =
        K.run({uint64_t(reinterpret_cast<uintptr_t>(Memory))});
    // The last component is 4 and the callee returns %x + %x = 8.
    EXPECT_EQ(bitsFloat(uint32_t(R[0])), 8.0f);
    // Every float is compared, so a store into the padding, the other components or the guard is
    // caught as well as a missing one.
    const float Want[12] = {9, 0, 0, 0, 1, 2, 3, 7, 5, 0, 0, 0};
    for (unsigned I = 0; I < 12; ++I)
      EXPECT_EQ(Memory[I], Want[I]) << I;
  }
}

// The same through storage-buffer variables: an array of two blocks and a
// vector member.
TEST_F(SpirvAccessChains, ConstantIndexPastAnArrayOfBlocks) {
  // Written out in full because it needs a compute entry point and descriptor-bound variables
  // instead of pointer parameters. CHAIN is replaced by the operands of the access chain, and the
  // load and the store both go through its result.
  const std::string Module = R"(OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main"
OpExecutionMode %main LocalSize 1 1 1
OpDecorate %blk Block
OpMemberDecorate %blk 0 Offset 0
OpDecorate %arr DescriptorSet 0
OpDecorate %arr Binding 1
OpDecorate %buf DescriptorSet 0
OpDecorate %buf Binding 0
%void = OpTypeVoid
%fnvoid = OpTypeFunction %void
%uint = OpTypeInt 32 0
%float = OpTypeFloat 32
%v4float = OpTypeVector %float 4
%blk = OpTypeStruct %v4float
%c0 = OpConstant %uint 0
%c1 = OpConstant %uint 1
%c2 = OpConstant %uint 2
%c3 = OpConstant %uint 3
%c5 = OpConstant %uint 5
%blkarr = OpTypeArray %blk %c2
%parr = OpTypePointer StorageBuffer %blkarr
%arr = OpVariable %parr StorageBuffer
%pblk = OpTypePointer StorageBuffer %blk
%buf = OpVariable %pblk StorageBuffer
%psf = OpTypePointer StorageBuffer %float
%main = OpFunction %void None %fnvoid
%entry = OpLabel
%p = OpAccessChain %psf CHAIN
%x = OpLoad %float %p
OpStore %p %x
OpReturn
OpFunctionEnd
)";
  // The array has two blocks, so block index 5 becomes 1. In the second case the vector has four
  // components, so component 5 becomes 3.
  const struct {
    const char *Past, *Last;
  } Cases[] = {{"%arr %c5 %c0 %c1", "%arr %c1 %c0 %c1"},
               {"%buf %c0 %c5", "%buf %c0 %c3"}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Past);
    std::string IR[2];
    for (int Last = 0; Last < 2; ++Last) {
      // Each pass starts from a fresh copy, because the replacement uses up the placeholder.
      std::string Text = Module;
      Text.replace(Text.find("CHAIN"), 5, Last ? C.Last : C.Past);
      std::vector<uint32_t> W = assemble(Text);
      // Must hold for both passes: a constant index past the end still makes a valid module, so
      // the compiler has to give it a meaning rather than count on its being refused earlier.
      ASSERT_TRUE(validModule(W));
      Outcome O = parse(W, 5);
      ASSERT_EQ(O.code, 0u) << O.log;
      EXPECT_TRUE(O.verified) << O.ir;
      IR[Last] = O.ir;
    }
    EXPECT_EQ(IR[0], IR[1]);
  }
}
