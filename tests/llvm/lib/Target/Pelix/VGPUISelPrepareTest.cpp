//===- VGPUISelPrepareTest.cpp - Selection preparation on IR fixtures -----===//
//
// Each table row is a small function, the checks its prepared form must pass
// (in order; "NOT:" entries must be absent) and whether the pass must report
// a change. Every prepared module must verify.
//
//===----------------------------------------------------------------------===//
#include "VGPUIRPassTestSupport.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Function.h"
#include "llvm/Support/CommandLine.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// A row that differs from the support header's IRPassCase in two ways. IR is a std::string, so a
// row can be glued together from fragments, as the last rebasing row does with TwoGEPs. Changes
// has a default, so a row may stop after its checks.
struct Case {
  const char *Name;
  std::string IR;
  std::vector<std::string> Checks;
  // Rows that leave this out expect the pass to report a change. A row whose function must come
  // through untouched ends in false, which also fails if some unrelated rewrite fires on it.
  bool Changes = true;
};

// Put in front of nearly every fixture, and printed again with the result, so a check entry can
// match these lines as well as the function under test. That is why NOT entries carry something
// that a declaration lacks: "call float @llvm.vgpu.mad" rather than the bare name, or
// "fcombine5.f32(float %", since the declaration reads "fcombine5.f32(float, ". A new entry that
// names a declared function needs the same care.
const char *const Decls = R"(
declare float @llvm.vgpu.absneg.f32(float, i32)
declare float @llvm.vgpu.mad.f32(float, float, float)
declare float @llvm.vgpu.rcp.f32(float)
declare float @llvm.fabs.f32(float)
declare float @llvm.fmuladd.f32(float, float, float)
declare <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float, float, float, float)
declare void @llvm.vgpu.fcombine2.f32(float, float)
declare void @llvm.vgpu.fcombine4.f32(float, float, float, float)
declare void @llvm.vgpu.fcombine5.f32(float, float, float, float, float)
declare i32 @llvm.vgpu.iselx.i32(i32, i32, i32, i32)
declare i32 @llvm.vgpu.mul16(i16, i16)
declare i32 @llvm.get.rounding()
declare i32 @llvm.workaround.mask()
declare void @llvm.vgpu.yield(i32, i32)
declare void @llvm.vgpu.work.group.barrier(i32, i32)
declare void @llvm.vorx.barrier(i32)
declare float @llvm.vgpu.subgroup.fshuffle.f32.f32.f32.i32(float, i32, i32, float, i32, i32)
declare <2 x float> @llvm.vgpu.subgroup.fshuffle.v2f32.v2f32.v2f32.i32(<2 x float>, i32, i32, <2 x float>, i32, i32)
declare i32 @llvm.vgpu.sub.group.ballot.lsb(<4 x i32>, i32)
declare i32 @llvm.vgpu.sub.group.ballot.msb(<4 x i32>, i32)
declare <2 x float> @llvm.vgpu.fcreate.map2.v2f32.f32(float, float)
declare void @llvm.vgpu.preamble.end(i32)
declare void @llvm.vgpu.ldck.p0.p0(ptr, i32, i32, i32, i32, ptr)
declare float @llvm.vgpu.fload.component.f32.p0(ptr, i32, i32, i32)
declare <4 x i8> @llvm.vgpu.isampler.v4i8.i32.v2f32.i32(i32, i32, <2 x float>, i32, <4 x i32>, i16, i16)
)";

// Builds a new context, module and target machine for each row, so unnamed value numbers, the
// yield counter and metadata start afresh and rows can be reordered freely. Kind is the shader
// kind for the whole table; a table that needs a different language has to call parse itself,
// because only the kind is passed on.
void runTable(const std::vector<Case> &Cases, unsigned Kind = 15) {
  for (const Case &C : Cases) {
    IRPassFixture F;
    // ASSERT leaves this helper at once, so a row that fails to parse also stops the rows after
    // it. Without a module, prepare would dereference a null pointer.
    ASSERT_TRUE(F.parse(std::string(Decls) + C.IR, Kind)) << C.Name;
    // The checks from here on are EXPECTs, so a wrong change flag, a verifier failure and a
    // missing line are all reported for the same row. Each row runs the pass once; nothing here
    // asks whether a second run would change more.
    EXPECT_EQ(F.prepare(), C.Changes) << C.Name;
    EXPECT_TRUE(F.verified()) << C.Name;
    expectChecks(F.text(), C.Checks, C.Name);
  }
}

// Sets a registered LLVM option by its command-line name, for options whose cl::opt variable this
// test does not refer to. The registry belongs to the process, so the value outlives the fixture
// and holds for later tests in the same binary until it is set back.
void setOption(const char *Name, const char *Value) {
  auto &Opts = cl::getRegisteredOptions();
  // The lookup must come first: operator[] on the option map would add a null entry for an unknown
  // name, and the next line would call through it. The ASSERT returns from this helper only, not
  // from the test that called it.
  ASSERT_TRUE(Opts.count(Name)) << Name;
  Opts[Name]->addOccurrence(0, Name, Value);
}

// Read together, the rows give the absneg modes: 1 negates and 2 gives the negated absolute value.
// So -0.0 - fabs(y) and absneg(fabs(y), 1) both end as absneg(y, 2), and two negations cancel to y
// * 1.0 rather than to plain y. In the subtraction rows the sign moves to an operand of the mad: c
// - a*b with a=2, b=3, c=10 becomes mad(-2, 3, 10) = 4.
TEST(ISelPrepareFolds, FloatingPointTable) {
  // Several rows mark where a fold stops. Adding -0.0 disappears after a multiplication but stays
  // on a bare argument. The reciprocal of 4.0 folds because 0.25 is exact in binary, while that of
  // 3.0 is not and remains a call. Numbers such as %1 in the checks follow from the printer: the
  // unlabelled entry block takes %0, named values take no number, so the first unnamed instruction
  // is %1.
  runTable({
      {"fadd of fmul becomes mad",
       "define float @main(float %a, float %b, float %c) {\n"
       "  %m = fmul float %a, %b\n  %s = fadd float %m, %c\n  ret float %s\n}\n",
       {"call float @llvm.vgpu.mad.f32(float %a, float %b, float %c)",
        "NOT:= fmul", "NOT:= fadd"}},
      {"fmul on the right also fuses",
       "define float @main(float %a, float %b, float %c) {\n"
       "  %m = fmul float %a, %b\n  %s = fadd float %c, %m\n  ret float %s\n}\n",
       {"@llvm.vgpu.mad.f32(float %a, float %b, float %c)"}},
      {"(a*b)-c is mad(a, b, -c)",
       "define float @main(float %a, float %b, float %c) {\n"
       "  %m = fmul float %a, %b\n  %s = fsub float %m, %c\n  ret float %s\n}\n",
       {"@llvm.vgpu.absneg.f32(float %c, i32 1)",
        "@llvm.vgpu.mad.f32(float %a, float %b, float %1)", "NOT:= fsub"}},
      {"c-(a*b) is mad(-a, b, c)",
       "define float @main(float %a, float %b, float %c) {\n"
       "  %m = fmul float %a, %b\n  %s = fsub float %c, %m\n  ret float %s\n}\n",
       {"@llvm.vgpu.absneg.f32(float %a, i32 1)",
        "@llvm.vgpu.mad.f32(float %1, float %b, float %c)"}},
      {"-0.0 - fabs(y) is absneg(y, 2)",
       "define float @main(float %y) {\n  %f = call float @llvm.fabs.f32(float %y)\n"
       "  %s = fsub float -0.0, %f\n  ret float %s\n}\n",
       {"@llvm.vgpu.absneg.f32(float %y, i32 2)", "NOT:= fsub",
        "NOT:call float @llvm.fabs"}},
      {"fneg is absneg(y, 1)",
       "define float @main(float %y) {\n  %n = fneg float %y\n  ret float %n\n}\n",
       {"@llvm.vgpu.absneg.f32(float %y, i32 1)", "NOT:= fneg"}},
      {"vector fneg is absneg(y, 1) a lane",
       "define <2 x float> @main(<2 x float> %y) {\n"
       "  %n = fneg <2 x float> %y\n  ret <2 x float> %n\n}\n",
       {"@llvm.vgpu.absneg.f32(float %y_0, i32 1)",
        "@llvm.vgpu.absneg.f32(float %y_1, i32 1)", "NOT:= fneg",
        "NOT:fsub <2 x float>"}},
      {"x + -0.0 of a multiplication is x",
       "define float @main(float %a, float %b) {\n  %m = fmul float %a, %b\n"
       "  %s = fadd float %m, -0.0\n  ret float %s\n}\n",
       {"%m = fmul float %a, %b", "ret float %m"}},
      {"arg + -0.0 stored stays",
       "define void @main(float %a, ptr %p) {\n  %s = fadd float %a, -0.0\n"
       "  store float %s, ptr %p\n  ret void\n}\n",
       {"%s = fadd float %a, -0.000000e+00"}, false},
      {"double and vector additions are left alone",
       "define double @main(double %a, double %b, double %c) {\n"
       "  %m = fmul double %a, %b\n  %s = fadd double %m, %c\n  ret double %s\n}\n",
       {"fadd double %m, %c", "NOT:call double @llvm.vgpu.mad"}, false},
      {"1.0 / x in double is rcp of double",
       "define double @main(double %x) {\n  %d = fdiv double 1.0, %x\n"
       "  ret double %d\n}\n",
       {"call double @llvm.vgpu.rcp.f64(double %x)", "NOT:= fdiv"}},
      {"-1.0 / x is rcp(absneg(x, 1))",
       "define float @main(float %x) {\n  %d = fdiv float -1.0, %x\n"
       "  ret float %d\n}\n",
       {"@llvm.vgpu.absneg.f32(float %x, i32 1)", "@llvm.vgpu.rcp.f32(float %1)"}},
      {"x * -1.0 is absneg(x, 1)",
       "define float @main(float %x) {\n  %d = fmul float %x, -1.0\n"
       "  ret float %d\n}\n",
       {"@llvm.vgpu.absneg.f32(float %x, i32 1)", "NOT:= fmul"}},
      {"absneg(absneg(y, 1), 1) is y * 1.0",
       "define float @main(float %y) {\n"
       "  %i = call float @llvm.vgpu.absneg.f32(float %y, i32 1)\n"
       "  %o = call float @llvm.vgpu.absneg.f32(float %i, i32 1)\n"
       "  ret float %o\n}\n",
       {"fmul float %y, 1.000000e+00", "NOT:call float @llvm.vgpu.absneg"}},
      {"absneg(fabs(y), 1) is absneg(y, 2)",
       "define float @main(float %y) {\n  %i = call float @llvm.fabs.f32(float %y)\n"
       "  %o = call float @llvm.vgpu.absneg.f32(float %i, i32 1)\n"
       "  ret float %o\n}\n",
       {"@llvm.vgpu.absneg.f32(float %y, i32 2)"}},
      {"rcp(4.0) is 0.25, rcp(3.0) stays",
       "define float @main() {\n  %a = call float @llvm.vgpu.rcp.f32(float 4.0)\n"
       "  %b = call float @llvm.vgpu.rcp.f32(float 3.0)\n"
       "  %s = fadd float %a, %b\n  ret float %s\n}\n",
       {"%b = call float @llvm.vgpu.rcp.f32(float 3.000000e+00)",
        "fadd float 2.500000e-01, %b"}},
      {"mad(1.0, b, c) is b + c; mad(a, b, -0.0) is a * b",
       "define float @main(float %a, float %b, float %c) {\n"
       "  %x = call float @llvm.vgpu.mad.f32(float 1.0, float %b, float %c)\n"
       "  %y = call float @llvm.vgpu.mad.f32(float %a, float %b, float -0.0)\n"
       "  %s = fdiv float %x, %y\n  ret float %s\n}\n",
       {"fadd float %b, %c", "fmul float %a, %b", "NOT:call float @llvm.vgpu.mad"}},
      {"fmuladd is the GPU's mad; freeze is its operand",
       "define float @main(float %a, float %b, float %c) {\n"
       "  %f = freeze float %c\n"
       "  %m = call float @llvm.fmuladd.f32(float %a, float %b, float %f)\n"
       "  ret float %m\n}\n",
       {"@llvm.vgpu.mad.f32(float %a, float %b, float %c)", "NOT:freeze",
        "NOT:call float @llvm.fmuladd"}},
  });
}

// Vector values are taken apart into lanes and gathered by one create.map call, whose operand
// order is the lane order. In the row that writes lane 1 twice, lanes 0 and 3 are extracted and
// the operands in between must read "float %b, float %c", so %a is not what lane 1 ends up with. A
// variable insert index names no fixed lane, so that insert stays as it is.
TEST(ISelPrepareVectors, CreateMapTable) {
  // The shuffle mask <3, undef, 1, 1> becomes the operands v_3, v_0, v_1, v_1. In the PHI row the
  // switch reaches %done by two cases, which makes two edges from %entry. LLVM wants one PHI entry
  // per edge and the same value for entries from the same block, so both must name the one extract
  // %x_0; two separate extracts would fail the verifier.
  runTable({
      {"an insert chain filling undef is one create.map",
       "define <4 x float> @main(float %a, float %b, float %c, float %d) {\n"
       "  %1 = insertelement <4 x float> undef, float %a, i32 0\n"
       "  %2 = insertelement <4 x float> %1, float %b, i32 1\n"
       "  %3 = insertelement <4 x float> %2, float %c, i32 2\n"
       "  %4 = insertelement <4 x float> %3, float %d, i32 3\n"
       "  ret <4 x float> %4\n}\n",
       {"@llvm.vgpu.fcreate.map4.v4f32.f32(float %a, float %b, float %c, float %d)",
        "NOT:insertelement", "NOT:extractelement"}},
      {"a lane written twice keeps the later value",
       "define <4 x float> @main(<4 x float> %v, float %a, float %b, float %c) {\n"
       "  %1 = insertelement <4 x float> %v, float %a, i32 1\n"
       "  %2 = insertelement <4 x float> %1, float %b, i32 1\n"
       "  %3 = insertelement <4 x float> %2, float %c, i32 2\n"
       "  ret <4 x float> %3\n}\n",
       {"extractelement <4 x float> %1, i32 0",
        "extractelement <4 x float> %1, i32 3",
        "@llvm.vgpu.fcreate.map4.v4f32.f32(float", "float %b, float %c"}},
      {"a chain over an argument extracts its other lanes",
       "define <4 x float> @main(<4 x float> %v, float %a) {\n"
       "  %1 = insertelement <4 x float> %v, float %a, i32 2\n"
       "  ret <4 x float> %1\n}\n",
       {"extractelement <4 x float> %v, i32 0", "extractelement <4 x float> %v, i32 1",
        "extractelement <4 x float> %v, i32 3", "float %a,"}},
      {"a variable index leaves the chain",
       "define <4 x float> @main(<4 x float> %v, float %a, i32 %i) {\n"
       "  %1 = insertelement <4 x float> %v, float %a, i32 %i\n"
       "  ret <4 x float> %1\n}\n",
       {"insertelement <4 x float> %v, float %a, i32 %i",
        "NOT:call <4 x float> @llvm.vgpu.fcreate"}, false},
      {"a shuffle's undef lane reads lane 0",
       "define <4 x float> @main(<4 x float> %v) {\n"
       "  %s = shufflevector <4 x float> %v, <4 x float> poison, "
       "<4 x i32> <i32 3, i32 undef, i32 1, i32 1>\n  ret <4 x float> %s\n}\n",
       {"%v_0 = extractelement <4 x float> %v, i32 0",
        "create.map4.v4f32.f32(float %v_3, float %v_0, float %v_1, float %v_1)",
        "NOT:shufflevector"}},
      {"a vector select on a scalar condition is per-lane selects",
       "define <2 x float> @main(i1 %q, <2 x float> %t, <2 x float> %f) {\n"
       "  %s = select i1 %q, <2 x float> %t, <2 x float> %f\n"
       "  ret <2 x float> %s\n}\n",
       {"%s_0 = select i1 %q, float %t_0, float %f_0",
        "%s_1 = select i1 %q, float %t_1, float %f_1",
        "@llvm.vgpu.fcreate.map2.v2f32.f32(float %s_0, float %s_1)"}},
      {"extract of a create.map is its argument",
       "define float @main(float %a, float %b, float %c, float %d) {\n"
       "  %v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %a, "
       "float %b, float %c, float %d)\n"
       "  %e = extractelement <4 x float> %v, i32 2\n  ret float %e\n}\n",
       {"ret float %c", "NOT:create.map4.v4f32.f32(float %a"}},
      {"a vector PHI is one PHI per lane, a duplicate edge shares them",
       "define <2 x float> @main(i32 %k, <2 x float> %x) {\n"
       "entry:\n  switch i32 %k, label %other [ i32 1, label %done\n"
       "                                    i32 2, label %done ]\n"
       "other:\n  br label %done\n"
       "done:\n  %p = phi <2 x float> [ %x, %entry ], [ %x, %entry ], "
       "[ zeroinitializer, %other ]\n  ret <2 x float> %p\n}\n",
       {"%p_0 = phi float [ %x_0, %entry ], [ %x_0, %entry ], [ 0.000000e+00, %other ]",
        "@llvm.vgpu.fcreate.map2.v2f32.f32(float %p_0, float %p_1)",
        "NOT:phi <2 x float>"}},
  });
}

// In the shift rows the added constant crosses the shift only if no set bit is dropped. 48 is 3 *
// 16, so it turns into 3; 40 has bit 3 set, which a shift by 4 would lose, so that row expects no
// change. The mul16 row works alike: 96 is 3 * 32, so the shift by 5 is absorbed and the factor
// becomes 3.
TEST(ISelPrepareIntegers, RewriteTable) {
  // The selector's mode decides which tests can be rewritten. iselx(x, p, q, 0) gives p when x is
  // not zero, and mode 1 gives p when x is not negative. Selecting on x == 0 or x < 0 therefore
  // swaps the two values, while x != 0 keeps their order, as the float row shows. x > 0 sends both
  // zero and negative values to %f, which neither mode can express. In the fetch row 131073 is
  // 2^17 + 1, and the rewritten call carries 1, the same word with bit 17 cleared.
  runTable({
      {"(a + 48) lshr 4 is (a lshr 4) + 3",
       "define i32 @main(i32 %a) {\n  %s = add i32 %a, 48\n"
       "  %r = lshr i32 %s, 4\n  ret i32 %r\n}\n",
       {"lshr i32 %a, 4", "add i32 %1, 3", "NOT:add i32 %a, 48"}},
      {"(a + 40) lshr 4 stays",
       "define i32 @main(i32 %a) {\n  %s = add i32 %a, 40\n"
       "  %r = lshr i32 %s, 4\n  ret i32 %r\n}\n",
       {"%r = lshr i32 %s, 4"}, false},
      {"(a + -16) lshr 4 is (a lshr 4) + -1",
       "define i32 @main(i32 %a) {\n  %s = add i32 %a, -16\n"
       "  %r = lshr i32 %s, 4\n  ret i32 %r\n}\n",
       {"lshr i32 %a, 4", "add i32 %1, -1"}},
      {"mul16(a, 96) lshr 5 is mul16(a, 3)",
       "define i32 @main(i16 %a) {\n  %m = call i32 @llvm.vgpu.mul16(i16 %a, i16 96)\n"
       "  %r = lshr i32 %m, 5\n  ret i32 %r\n}\n",
       {"call i32 @llvm.vgpu.mul16(i16 %a, i16 3)", "NOT:lshr"}},
      {"select on x == 0 is iselx(x, f, t, 0)",
       "define i32 @main(i32 %x, i32 %t, i32 %f) {\n  %q = icmp eq i32 %x, 0\n"
       "  %s = select i1 %q, i32 %t, i32 %f\n  ret i32 %s\n}\n",
       {"@llvm.vgpu.iselx.i32(i32 %x, i32 %f, i32 %t, i32 0)", "NOT:select"}},
      {"select on x < 0 is iselx(x, f, t, 1)",
       "define i32 @main(i32 %x, i32 %t, i32 %f) {\n  %q = icmp slt i32 %x, 0\n"
       "  %s = select i1 %q, i32 %t, i32 %f\n  ret i32 %s\n}\n",
       {"@llvm.vgpu.iselx.i32(i32 %x, i32 %f, i32 %t, i32 1)"}},
      {"select on x > 0 stays",
       "define i32 @main(i32 %x, i32 %t, i32 %f) {\n  %q = icmp sgt i32 %x, 0\n"
       "  %s = select i1 %q, i32 %t, i32 %f\n  ret i32 %s\n}\n",
       {"select i1 %q, i32 %t, i32 %f"}, false},
      {"floats selected on an i32 compare go through bit casts",
       "define float @main(i32 %x, float %t, float %f) {\n  %q = icmp ne i32 %x, 0\n"
       "  %s = select i1 %q, float %t, float %f\n  ret float %s\n}\n",
       {"bitcast float %t to i32", "bitcast float %f to i32",
        "@llvm.vgpu.iselx.i32(i32 %x, i32 %1, i32 %2, i32 0)", "bitcast i32 %3 to float"}},
      {"iselx on a constant selector picks its operand",
       "define i32 @main(i32 %a, i32 %b) {\n"
       "  %o = call i32 @llvm.vgpu.iselx.i32(i32 1, i32 %a, i32 %b, i32 0)\n"
       "  %z0 = call i32 @llvm.vgpu.iselx.i32(i32 0, i32 %a, i32 %b, i32 0)\n"
       "  %z1 = call i32 @llvm.vgpu.iselx.i32(i32 0, i32 %a, i32 %b, i32 1)\n"
       "  %s = add i32 %o, %z0\n  %r = add i32 %s, %z1\n  ret i32 %r\n}\n",
       // 1 selects a; 0 is not set (mode 0: b) and not negative (mode 1: a).
       {"%s = add i32 %a, %b", "%r = add i32 %s, %a", "NOT:call i32 @llvm.vgpu.iselx"}},
      {"a zero-index GEP is its pointer",
       "define float @main(ptr %p) {\n  %g = getelementptr <4 x float>, ptr %p, i32 0\n"
       "  %l = load float, ptr %g\n  ret float %l\n}\n",
       {"load float, ptr %p", "NOT:getelementptr"}},
      {"an integer fetch with bit 17 is a float fetch scaled to bytes",
       "define <4 x i8> @main(<2 x float> %c) {\n"
       "  %t = call <4 x i8> @llvm.vgpu.isampler.v4i8.i32.v2f32.i32(i32 0, i32 1, "
       "<2 x float> %c, i32 2, <4 x i32> <i32 131073, i32 5, i32 6, i32 7>, i16 0, "
       "i16 0)\n  ret <4 x i8> %t\n}\n",
       // The lanes' multiply and add fuse, the insert chain gathers.
       {"%t1 = call <4 x float> @llvm.vgpu.isampler.v4f32.i32.v2f32.i32(i32 0, i32 1, "
        "<2 x float> %c, i32 2, <4 x i32> <i32 1, i32 5, i32 6, i32 7>",
        "%1 = extractelement <4 x float> %t1, i32 0",
        "@llvm.vgpu.mad.f32(float %1, float 2.550000e+02, float 5.000000e-01)",
        "fptoui float %2 to i32", "trunc i32 %3 to i8",
        "extractelement <4 x float> %t1, i32 3",
        "@llvm.vgpu.icreate.map4.v4i8.i8(i8 %4, i8 %8, i8 %12, i8 %16)",
        "NOT:call <4 x i8> @llvm.vgpu.isampler"}},
      {"an integer fetch without bit 17 stays",
       "define <4 x i8> @main(<2 x float> %c) {\n"
       "  %t = call <4 x i8> @llvm.vgpu.isampler.v4i8.i32.v2f32.i32(i32 0, i32 1, "
       "<2 x float> %c, i32 2, <4 x i32> <i32 1, i32 5, i32 6, i32 7>, i16 0, "
       "i16 0)\n  ret <4 x i8> %t\n}\n",
       {"%t = call <4 x i8> @llvm.vgpu.isampler"}, false},
      {"the rounding query and the workaround mask are constants",
       "define i32 @main() {\n  %r = call i32 @llvm.get.rounding()\n"
       "  %w = call i32 @llvm.workaround.mask()\n  %s = add i32 %r, %w\n"
       "  ret i32 %s\n}\n",
       {"%s = add i32 1, 0", "NOT:call i32 @llvm.get.rounding",
        "NOT:call i32 @llvm.workaround"}},
  });
}

// A combine is treated as a hint about its operands and not as a real use, so a value with no
// other reader is deleted together with it. What survives is cut to runs of neighbouring
// instruction operands, four at the most. With (%1, 1.0, %2, %3) the constant leaves %1 alone,
// which makes no group, and %2, %3 become an fcombine2. The loop row ends with no group for a
// similar reason: the PHI does not count, and %x alone is too few.
TEST(ISelPrepareCombine, StrictCombineTable) {
  // In the rows that keep a group, the operands also feed ordinary arithmetic that reaches the
  // return value; without that they would be deleted as in the first row. Those functions have no
  // fmul feeding an fadd, so mad fusion does not disturb the value names the checks rely on.
  runTable({
      {"a value used only by a combine is deleted",
       "define void @main(float %a, float %b) {\n  %x = fadd float %a, %b\n"
       "  %y = fmul float %a, %b\n"
       "  call void @llvm.vgpu.fcombine2.f32(float %x, float %y)\n  ret void\n}\n",
       {"NOT:= fadd", "NOT:= fmul", "NOT:fcombine2.f32(float %"}},
      {"four instructions stay one group",
       "define float @main(float %a, float %b) {\n  %1 = fadd float %a, %b\n"
       "  %2 = fsub float %a, %b\n  %3 = frem float %a, %b\n  %4 = fdiv float %a, %b\n"
       "  call void @llvm.vgpu.fcombine4.f32(float %1, float %2, float %3, float %4)\n"
       "  %s1 = fadd float %1, %2\n  %s2 = fadd float %3, %4\n"
       "  %s = fdiv float %s1, %s2\n  ret float %s\n}\n",
       {"call void @llvm.vgpu.fcombine4.f32(float %1, float %2, float %3, float %4)"},
       false},
      {"five instructions keep the first four",
       "define float @main(float %a, float %b) {\n  %1 = fadd float %a, %b\n"
       "  %2 = fsub float %a, %b\n  %3 = frem float %a, %b\n  %4 = fdiv float %a, %b\n"
       "  %5 = fadd float %b, %a\n"
       "  call void @llvm.vgpu.fcombine5.f32(float %1, float %2, float %3, "
       "float %4, float %5)\n"
       "  %s1 = fadd float %1, %2\n  %s2 = fadd float %3, %4\n  %s3 = fadd float %s2, %5\n"
       "  %s = fdiv float %s1, %s3\n  ret float %s\n}\n",
       {"call void @llvm.vgpu.fcombine4.f32(float %1, float %2, float %3, float %4)",
        "NOT:fcombine5.f32(float %"}},
      {"a constant breaks the run: the last two are grouped",
       "define float @main(float %a, float %b) {\n  %1 = fadd float %a, %b\n"
       "  %2 = fsub float %a, %b\n  %3 = frem float %a, %b\n"
       "  call void @llvm.vgpu.fcombine4.f32(float %1, float 1.0, float %2, float %3)\n"
       "  %s1 = fadd float %1, %2\n  %s = fadd float %s1, %3\n  ret float %s\n}\n",
       {"%3 = frem float %a, %b", "call void @llvm.vgpu.fcombine2.f32(float %2, float %3)",
        "NOT:fcombine4.f32(float %"}},
      {"a loop-carried PHI leaves no group",
       "define float @main(float %a, i1 %c) {\nentry:\n  br label %loop\n"
       "loop:\n  %p = phi float [ 0.0, %entry ], [ %n, %loop ]\n"
       "  %x = fadd float %a, %a\n  %n = fadd float %p, %x\n"
       "  call void @llvm.vgpu.fcombine2.f32(float %x, float %p)\n"
       "  br i1 %c, label %loop, label %done\n"
       "done:\n  ret float %x\n}\n",
       {"NOT:fcombine2.f32(float %"}},
  });
}

// Both phases must be on for a combine to be split. The operands (%1, 1.0, %2, %2) would be cut at
// the constant by the strict phase, so finding the original four-operand call in the output shows
// that the phase did not act.
TEST(ISelPrepareCombine, OptionsTurnThePhasesOff) {
  const char *IR =
      "define float @main(float %a, float %b) {\n  %1 = fadd float %a, %b\n"
      "  %2 = fsub float %a, %b\n"
      "  call void @llvm.vgpu.fcombine4.f32(float %1, float 1.0, float %2, float %2)\n"
      "  %s = fadd float %1, %2\n  ret float %s\n}\n";
  // Set before the fixture and the pass exist, so the whole run sees the value.
  setOption("enable-strict-combine", "false");
  {
    IRPassFixture F;
    ASSERT_TRUE(F.parse(std::string(Decls) + IR));
    F.prepare();
    // Matching up to the constant in second place is enough: a regrouped call holds instruction
    // operands only, so 1.0 could not appear there.
    expectChecks(F.text(), {"fcombine4.f32(float %1, float 1.000000e+00"},
                 "strict off");
  }
  // The strict phase is switched on again before the other option is cleared, so the second run
  // tests that option alone.
  setOption("enable-strict-combine", "true");
  setOption("enable-combine-aware-dce", "false");
  {
    // The list stays empty, so the strict phase has nothing to split.
    IRPassFixture F;
    ASSERT_TRUE(F.parse(std::string(Decls) + IR));
    F.prepare();
    expectChecks(F.text(), {"fcombine4.f32(float %1, float 1.000000e+00"},
                 "dce off");
  }
  // Leaves both phases on for tests that run later in this process; the combine table depends on
  // them.
  setOption("enable-combine-aware-dce", "true");
}

// Three functions share one module. The checks run through the text in module order, and each
// "define void" entry moves the search past the function before it. Entries that span a newline
// prove that two lines are adjacent, here that nothing but the branch follows the barrier in its
// block.
TEST(ISelPrepareBarriers, BlocksAndYields) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(std::string(Decls) +
                      "define void @main(ptr %p) {\nentry:\n"
                      "  store i32 1, ptr %p\n"
                      "  call void @llvm.vgpu.work.group.barrier(i32 1, i32 2)\n"
                      "  store i32 2, ptr %p\n  ret void\n}\n"
                      "define void @alone() {\nentry:\n"
                      "  call void @llvm.vgpu.work.group.barrier(i32 1, i32 2)\n"
                      "  br label %next\nnext:\n  ret void\n}\n"
                      "define void @vorx() {\nentry:\n"
                      "  call void @llvm.vorx.barrier(i32 0)\n  ret void\n}\n"));
  // True as soon as one of the functions changed, so it says nothing about @vorx; only the text
  // checks show that its barrier stays in the entry block.
  EXPECT_TRUE(F.prepare());
  EXPECT_TRUE(F.verified());
  // a, barrier, b, ret: three blocks, the barrier alone with its branch.
  expectChecks(F.text(),
               {"entry:\n  store i32 1, ptr %p, align 4\n  br label %entrysplit",
                "entrysplit:",
                "call void @llvm.vgpu.work.group.barrier(i32 1, i32 2)\n"
                "  br label %entrysplitsplit",
                "entrysplitsplit:", "store i32 2",
                // Alone at the head: split once more before the branch.
                "define void @alone()",
                "entry:\n  call void @llvm.vgpu.work.group.barrier(i32 1, i32 2)\n"
                "  br label %entrysplit",
                "entrysplit:", "br label %next",
                // Kind 15: the vendor barrier is not isolated.
                "define void @vorx()",
                "entry:\n  call void @llvm.vorx.barrier(i32 0)\n  ret void"},
               "barriers");
}

// Kernels (language 7, kind 7) split with the dominator tree kept up to
// date, which names the new block with ".split".
TEST(ISelPrepareBarriers, KernelsSplitWithTheDominatorTree) {
  IRPassFixture F;
  // The two trailing numbers are the kind and then the language. Both matter: the gate test runs
  // kind 7 with the default language 1 and finds the function unchanged.
  ASSERT_TRUE(F.parse(std::string(Decls) +
                          "define void @main(ptr %p) {\nentry:\n"
                          "  store i32 1, ptr %p\n"
                          "  call void @llvm.vgpu.work.group.barrier(i32 1, i32 2)\n"
                          "  store i32 2, ptr %p\n  ret void\n}\n",
                      7, 7));
  EXPECT_TRUE(F.prepare());
  EXPECT_TRUE(F.verified());
  // The split is the same three-block shape as for the shader; only the names differ. A change in
  // how the blocks are cut, for example without passing the dominator tree, shows up here as a
  // missing dot.
  expectChecks(F.text(),
               {"br label %entry.split", "entry.split:",
                "call void @llvm.vgpu.work.group.barrier(i32 1, i32 2)\n"
                "  br label %entry.split.split",
                "entry.split.split:", "store i32 2"},
               "kernel barrier");
}

// After the vendor barrier of a mid-set shader, a gathered vector used there
// is gathered again, with a copy of the lane that only it used.
TEST(ISelPrepareBarriers, VectorsAreGatheredAgainAfterTheVendorBarrier) {
  // Kind 4 is what makes the difference: with kind 15, in the test above, the same vendor barrier
  // is left in place. %x has no reader but the gather %m, so it is copied along with it, while %a
  // is an argument and is used directly.
  IRPassFixture F;
  ASSERT_TRUE(F.parse(std::string(Decls) +
                          "define void @main(float %a, ptr %p) {\nentry:\n"
                          "  %u = fadd float %a, %a\n  store float %u, ptr %p\n"
                          "  %x = fadd float %a, 1.0\n"
                          "  %m = call <2 x float> @llvm.vgpu.fcreate.map2.v2f32.f32("
                          "float %x, float %a)\n"
                          "  store <2 x float> %m, ptr %p\n"
                          "  call void @llvm.vorx.barrier(i32 0)\n"
                          "  store <2 x float> %m, ptr %p\n  ret void\n}\n",
                      4));
  EXPECT_TRUE(F.prepare());
  EXPECT_TRUE(F.verified());
  // The blocks here are labelled, so no number goes to the entry block and the first new value is
  // %0, not %1 as in the tables. The order of the checks matters: the store of %m has to come
  // before the first branch, and the copy, the new gather and the store of %1 after the second
  // split.
  expectChecks(F.text(),
               {"store <2 x float> %m, ptr %p", "br label %entrysplit",
                "entrysplit:", "call void @llvm.vorx.barrier(i32 0)",
                "br label %entrysplitsplit", "entrysplitsplit:",
                "%0 = fadd float %a, 1.000000e+00",
                "%1 = call <2 x float> @llvm.vgpu.fcreate.map2.v2f32.f32(float %0, "
                "float %a)",
                "store <2 x float> %1, ptr %p"},
               "vendor barrier");
}

// The numbering state lives in the target machine, not in the function or the pass object. Ten
// yields run against a limit of eight: @main takes 0 to 5, @second takes 6 and 7, and its last two
// get no number.
TEST(ISelPrepareBarriers, YieldsAreNumberedPerTargetMachine) {
  IRPassFixture F;
  std::string Body = "define void @main() {\n";
  // The fixture's second operand is 99, a value that numbering never hands out here, so a yield
  // that was skipped can be told from one that was numbered.
  for (int I = 0; I < 6; ++I)
    Body += "  call void @llvm.vgpu.yield(i32 7, i32 99)\n";
  Body += "  ret void\n}\ndefine void @second() {\n";
  for (int I = 0; I < 4; ++I)
    Body += "  call void @llvm.vgpu.yield(i32 7, i32 99)\n";
  Body += "  ret void\n}\n";
  ASSERT_TRUE(F.parse(std::string(Decls) + Body));
  EXPECT_TRUE(F.prepare());
  std::string T = F.text();
  std::vector<std::string> Checks;
  // Because the entries must match in order, this loop checks the sequence across both functions
  // as well as the presence of each number.
  for (int I = 0; I < 8; ++I)
    Checks.push_back("call void @llvm.vgpu.yield(i32 7, i32 " + std::to_string(I) +
                     ")");
  // The closing parenthesis ties the entry to the last operand. The two surplus yields may show
  // neither a ninth number nor the 99 they started with.
  Checks.push_back("NOT:i32 8)");
  Checks.push_back("NOT:i32 99)");
  expectChecks(T, Checks, "yields");
  // The counter stops at the limit instead of counting the surplus yields, which would have made
  // it 10.
  EXPECT_EQ(F.TM->getYieldCounter(), 8u);
}

// A constant index needs no memory: it becomes a broadcast or a plain shuffle, depending on the
// mode. A variable index stores the value in a slot chosen by %l, waits at a sub-group barrier and
// loads from the slot the mode selects: %k clamped at 0 for mode 5, %l + %k for mode 1, %l xor %k
// for mode 4.
TEST(ISelPrepareSubgroup, ShufflesAndBallots) {
  // Scratch space adds up within a function. The two float shuffles take 1024 bytes each, so the
  // second starts at offset 1024 and the metadata records 2048. The <2 x float> shuffle reaches
  // 2048 by itself; either way an area is 256 slots, of 4 or 8 bytes. For the 64-bit lsb ballot,
  // words 0 and 8 give ctz(8) + 32 = 35; for the 32-bit msb ballot, a word of 8 gives 31 - 28 = 3.
  runTable({
      {"a constant index in mode 5 is a broadcast",
       "define float @main(float %v, i32 %l) {\n"
       "  %s = call float @llvm.vgpu.subgroup.fshuffle.f32.f32.f32.i32(float %v, "
       "i32 3, i32 0, float %v, i32 5, i32 %l)\n  ret float %s\n}\n",
       {"@llvm.vgpu.sub.group.broadcast.float.f32(float %v, i32 3, i32 %l)",
        "NOT:call float @llvm.vgpu.subgroup"}},
      {"a constant index in mode 0 is a plain shuffle",
       "define float @main(float %v, i32 %l) {\n"
       "  %s = call float @llvm.vgpu.subgroup.fshuffle.f32.f32.f32.i32(float %v, "
       "i32 3, i32 0, float %v, i32 0, i32 %l)\n  ret float %s\n}\n",
       {"@llvm.vgpu.fshuffle.f32.f32.f32(float %v, i32 3, i32 0, float %v, i32 0)"}},
      {"two divergent shuffles use two scratch areas",
       "define float @main(float %v, i32 %k, i32 %l) {\n"
       "  %a = call float @llvm.vgpu.subgroup.fshuffle.f32.f32.f32.i32(float %v, "
       "i32 %k, i32 0, float %v, i32 5, i32 %l)\n"
       "  %b = call float @llvm.vgpu.subgroup.fshuffle.f32.f32.f32.i32(float %a, "
       "i32 %k, i32 0, float %a, i32 1, i32 %l)\n  ret float %b\n}\n",
       {"mul i32 %l, 4", "store float %v", "align 4",
        "call void @llvm.vgpu.sub.group.barrier(i32 1, i32 5)",
        "@llvm.vgpu.imax.i32(i32 %k, i32 0)", "load float",
        "add i32 1024, ", "add i32 %l, %k", "load float",
        "!vgpu.local.scratch.mem.used = !{", "!{i32 2048}"}},
      {"a divergent shuffle of two floats takes 8-byte slots",
       "define <2 x float> @main(<2 x float> %v, i32 %k, i32 %l) {\n"
       "  %s = call <2 x float> @llvm.vgpu.subgroup.fshuffle.v2f32.v2f32.v2f32.i32("
       "<2 x float> %v, i32 %k, i32 0, <2 x float> %v, i32 4, i32 %l)\n"
       "  ret <2 x float> %s\n}\n",
       {"mul i32 %l, 8", "store <2 x float> %v", "align 8", "xor i32 %l, %k",
        "load <2 x float>", "align 8", "!{i32 2048}"}},
      {"ballots test the word for zero",
       "define i32 @main(<4 x i32> %b) {\n"
       "  %l = call i32 @llvm.vgpu.sub.group.ballot.lsb(<4 x i32> %b, i32 64)\n"
       "  %m = call i32 @llvm.vgpu.sub.group.ballot.msb(<4 x i32> %b, i32 32)\n"
       "  %s = add i32 %l, %m\n  ret i32 %s\n}\n",
       // The selects on a zero word become iselx on the word itself.
       {"%1 = extractelement <4 x i32> %b, i32 0", "%2 = call i32 @llvm.ctz.i32(i32 %1)",
        "%3 = extractelement <4 x i32> %b, i32 1", "%4 = call i32 @llvm.ctz.i32(i32 %3)",
        "%5 = icmp eq i32 %3, 0", "%6 = add i32 %4, 32",
        "%7 = select i1 %5, i32 undef, i32 %6",
        "@llvm.vgpu.iselx.i32(i32 %1, i32 %2, i32 %7, i32 0)",
        "%10 = call i32 @llvm.clz.i32(i32 %9)", "%11 = sub i32 31, %10",
        "@llvm.vgpu.iselx.i32(i32 %9, i32 %11, i32 undef, i32 0)", "NOT:i32 -1"}},
  });
}

// The fneg used here is rewritten under kind 15 in the floating-point table, so an untouched
// result shows that the pass skipped the function because of its kind, not for lack of work.
TEST(ISelPrepareGate, OtherKindsAndEmptyFunctions) {
  for (unsigned Kind : {0u, 1u, 2u, 3u, 7u}) {
    IRPassFixture F;
    // Only the kind is given, so the language stays 1. Kind 7 is therefore tested here without the
    // language that the kernel barrier test pairs it with.
    ASSERT_TRUE(F.parse(std::string(Decls) +
                            "define float @main(float %y) {\n"
                            "  %n = fneg float %y\n  ret float %n\n}\n",
                        Kind));
    EXPECT_FALSE(F.prepare()) << Kind;
    expectChecks(F.text(), {"fneg float %y"}, "kind");
  }
  // Kind 15 passes the gate, but a lone return offers nothing to rewrite, so the pass must still
  // report no change.
  IRPassFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  EXPECT_FALSE(F.prepare());
}

// Input the pass cannot handle must end in vgpu::FatalError rather than in a silently wrong
// result. Each row triggers one such error, and the module is not looked at afterwards, since the
// pass may have stopped halfway through.
TEST(ISelPrepareBadInput, FatalErrorsNameThePassAndTheConstruct) {
  // The wide mode 18446744073709551617 is 2^64 + 1. Its low 64 bits are just 1, so cutting it down
  // would make it look like an ordinary negation; the message shows that it is refused instead. It
  // sits on the outer of two nested calls, the shape in which modes are merged. The ballot row
  // uses 48, which lies between the two accepted widths.
  struct Bad {
    const char *IR;
    const char *Message;
  } Cases[] = {
      {"declare float @llvm.vgpu.absneg.wide(float, i128)\n"
       "define float @main(float %y) {\n"
       "  %a = call float @llvm.vgpu.absneg.wide(float %y, i128 1)\n"
       "  %b = call float @llvm.vgpu.absneg.wide(float %a, i128 18446744073709551617)\n"
       "  ret float %b\n}\n",
       "VGPUISelPrepare: absneg mode wider than 64 bits"},
      {"define i32 @main(<4 x i32> %b) {\n"
       "  %l = call i32 @llvm.vgpu.sub.group.ballot.lsb(<4 x i32> %b, i32 48)\n"
       "  ret i32 %l\n}\n",
       "VGPUISelPrepare: sub-group ballot width other than 32 or 64"},
  };
  for (const Bad &B : Cases) {
    IRPassFixture F;
    ASSERT_TRUE(F.parse(std::string(Decls) + B.IR));
    try {
      F.prepare();
      // Reached only if prepare returns normally; without this line a missing error would let the
      // row pass unnoticed.
      ADD_FAILURE() << "no fatal error for " << B.Message;
    } catch (const vgpu::FatalError &E) {
      EXPECT_EQ(E.message(), B.Message);
      // The error text has to name the source file that raised it, in exactly this spelling, so
      // moving these checks to another file means changing this line too.
      EXPECT_NE(E.text().find("VGPUIselPrepareRewrites.cpp"), std::string::npos);
    }
  }
}

} // namespace

namespace {


// Accesses to addrspace(5) globals turn into reads and writes of temporary registers relative to
// an allocated base. The number of 32-bit registers follows from the size in the rewritten form:
// <2 x i64> is 128 bits, so 4; <4 x i8> is first widened to <4 x i32>, so also 4; a half is read
// as one float register and then truncated.
TEST(ISelPrepareTempRegs, ReadsWritesAndBases) {
  // Names and argument lists are separate entries, so the type suffix between them is left open.
  // In the first row both reads of @t must use %1, while @h gets an allocation of its own. In the
  // preamble row the base must lie in main_shader, ahead of its branch, where it dominates the
  // read in the later block.
  runTable({
      {"reads share one base per global; half is read as float",
       "@t = addrspace(5) global float 0.0\n@h = addrspace(5) global half 0.0\n"
       "define float @main() {\n  %a = load float, ptr addrspace(5) @t\n"
       "  %b = load float, ptr addrspace(5) @t\n"
       "  %c = load half, ptr addrspace(5) @h\n  %e = fpext half %c to float\n"
       "  %s = fadd float %a, %b\n  %r = fadd float %s, %e\n  ret float %r\n}\n",
       {"%1 = call ptr addrspace(5) @llvm.vgpu.alloc.temp.regs", "(i32 2, i32 1, i64 0)",
        "@llvm.vgpu.fread.temp.regs", "(ptr addrspace(5) %1, i32 0, i32 1)",
        "@llvm.vgpu.fread.temp.regs", "(ptr addrspace(5) %1, i32 0, i32 1)",
        "call ptr addrspace(5) @llvm.vgpu.alloc.temp.regs", "(i32 2, i32 1, i64 0)",
        "fptrunc float", "to half", "NOT:= load"}},
      {"a <2 x i64> global takes four registers; a <4 x i8> store widens",
       "@w = addrspace(5) global <2 x i64> zeroinitializer\n"
       "@b = addrspace(5) global <4 x i8> zeroinitializer\n"
       "define float @main(<4 x i8> %v) {\n"
       "  store <4 x i8> %v, ptr addrspace(5) @b\n"
       "  %a = load float, ptr addrspace(5) @w\n  ret float %a\n}\n",
       {"zext <4 x i8> %v to <4 x i32>", "(i32 2, i32 4, i64 0)",
        "@llvm.vgpu.iwrite.temp.regs", "i32 0, i32 4)", "(i32 2, i32 4, i64 0)",
        "@llvm.vgpu.fread.temp.regs", "i32 0, i32 1)", "NOT:= load",
        "NOT:store <4 x i8>"}},
      {"after a preamble the base goes to the entry's successor",
       "@t = addrspace(5) global float 0.0\n"
       "define float @main() {\nentry:\n  call void @llvm.vgpu.preamble.end(i32 0)\n"
       "  br label %main_shader\nmain_shader:\n  br label %use\n"
       "use:\n  %a = load float, ptr addrspace(5) @t\n  ret float %a\n}\n",
       {"main_shader:", "call ptr addrspace(5) @llvm.vgpu.alloc.temp.regs",
        "br label %use", "use:", "@llvm.vgpu.fread.temp.regs"}},
  });
}

// The indices of the two GEPs differ by the constant 2, and an element of <4 x float> has four
// components. Component 1 of %g1 is thus component 1 + 2 * 4 = 9 of %g0, or in bytes 2 * 16 + 4 =
// 36. The string serves two rows, once alone and once behind another function.
const char *const TwoGEPs =
    "define void @main(ptr %arg, i32 %i, ptr %out) {\n"
    "  call void @llvm.vgpu.ldck.p0.p0(ptr %arg, i32 0, i32 0, i32 0, i32 0, ptr %out)\n"
    "  %g0 = getelementptr <4 x float>, ptr %arg, i32 %i\n"
    "  %c0 = call float @llvm.vgpu.fload.component.f32.p0(ptr %g0, i32 1, i32 0, i32 0)\n"
    "  %i2 = add i32 %i, 2\n"
    "  %g1 = getelementptr <4 x float>, ptr %arg, i32 %i2\n"
    "  %c1 = call float @llvm.vgpu.fload.component.f32.p0(ptr %g1, i32 1, i32 0, i32 0)\n"
    "  %s = fadd float %c0, %c1\n  store float %s, ptr %out\n  ret void\n}\n";

// A read moves to an earlier GEP only when that GEP already has a load-component user. In the
// second row %g0 feeds a plain load, so %g1 keeps its read and no change is reported. The
// functions in this table all make the ldck call on %arg, so nothing is tested here about pointers
// without it.
TEST(ISelPrepareTempRegs, LoadComponentRebasing) {
  // The last row depends on prepare running a single pass object over both functions. A GEP
  // remembered from @first would either block the rewrite in @main or be used there, which the
  // verifier rejects as a reference to another function. The "define void @main" entry keeps the
  // match from starting inside @first.
  runTable({
      {"the second GEP's reads go through the first, component 1 + 2 * 4",
       TwoGEPs,
       {"%c1 = call float @llvm.vgpu.fload.component.f32.p0(ptr %g0, i32 9, i32 0, "
        "i32 0)"}},
      {"without a load-component user of the first GEP nothing moves",
       "define void @main(ptr %arg, i32 %i, ptr %out) {\n"
       "  call void @llvm.vgpu.ldck.p0.p0(ptr %arg, i32 0, i32 0, i32 0, i32 0, ptr %out)\n"
       "  %g0 = getelementptr <4 x float>, ptr %arg, i32 %i\n"
       "  %l = load float, ptr %g0\n  %i2 = add i32 %i, 2\n"
       "  %g1 = getelementptr <4 x float>, ptr %arg, i32 %i2\n"
       "  %c1 = call float @llvm.vgpu.fload.component.f32.p0(ptr %g1, i32 1, i32 0, i32 0)\n"
       "  %s = fadd float %l, %c1\n  store float %s, ptr %out\n  ret void\n}\n",
       {"fload.component.f32.p0(ptr %g1, i32 1, i32 0, i32 0)"}, false},
      // The first function's GEP has no load-component user and is never
      // rebased; the second function's pair must still be, through its own
      // first GEP.
      {"each function rebases its own GEPs",
       "define void @first(ptr %arg, i32 %i, ptr %out) {\n"
       "  call void @llvm.vgpu.ldck.p0.p0(ptr %arg, i32 0, i32 0, i32 0, i32 0, ptr %out)\n"
       "  %g = getelementptr <4 x float>, ptr %arg, i32 %i\n"
       "  %l = load float, ptr %g\n  store float %l, ptr %out\n  ret void\n}\n" +
           std::string(TwoGEPs),
       {"define void @main", "%c1 = call float @llvm.vgpu.fload.component.f32.p0(ptr "
        "%g0, i32 9, i32 0, i32 0)"}},
  });
}

} // namespace
