//===- VGPUI64EmulateTest.cpp - i64 values carried as 32-bit halves -------===//
#include "VGPUIRPassTestSupport.h"

#include "JitHarness.h"
#include "VGPUI64Emulate.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace llvm;
using namespace vglc_test;

namespace {

// Runs the pass once, in the constructor, and keeps the module with the outcome. Changed is what
// the pass reports, while Unchanged compares the printed module before and after, so a pass that
// reports one thing and does another is caught. If parsing fails, both stay false and Text stays
// empty.
struct Emulated {
  IRPassFixture F;
  bool Changed = false, Unchanged = false;
  std::string Text;
  explicit Emulated(const std::string &Body, unsigned Kind = 15,
                    unsigned Lang = 1) {
    if (!F.parse(Body, Kind, Lang))
      return;
    // Has to be printed before the pass runs, because the pass rewrites this same module.
    std::string Before = F.text();
    VGPUI64EmulatePass P;
    Changed = P.runOnModule(*F.M);
    F.verified();
    Text = F.text();
    Unchanged = Text == Before;
  }
};

// No instruction of F yields i64 but the compose calls and the calls and
// casts at call and return boundaries.
void expectNoI64(const Function &F, const std::string &Label) {
  // Looks at result types, for scalars and for fixed vectors with i64 elements. An i64 operand,
  // such as a call argument or a returned value, is judged at the instruction that produced it.
  for (const Instruction &I : instructions(F)) {
    Type *T = I.getType();
    auto *VT = dyn_cast<FixedVectorType>(T);
    if (!T->isIntegerTy(64) && !(VT && VT->getElementType()->isIntegerTy(64)))
      continue;
    // A bitcast may yield i64 because wide values are rebuilt that way for a call, as in bitcast
    // <4 x i32> to <2 x i64>.
    bool Allowed = isa<BitCastInst>(I);
    if (auto *C = dyn_cast<CallInst>(&I)) {
      const Function *Callee = C->getCalledFunction();
      // An indirect call has no known callee and passes, as does a call to an ordinary function,
      // whose signature keeps its i64 types. Among the intrinsics the compose call is the single
      // exception.
      Allowed = !Callee || Callee->getName() == "llvm.vgpu.compose.i64" ||
                !Callee->getName().starts_with("llvm.");
    }
    std::string S;
    raw_string_ostream OS(S);
    I.print(OS);
    EXPECT_TRUE(Allowed) << Label << ": " << S;
  }
}

const char *const AddMul =
    "define i64 @f(i64 %a, i64 %b) {\n"
    "  %s = add i64 %a, %b\n  %m = mul i64 %s, %b\n  %r = lshr i64 %m, 40\n"
    "  ret i64 %r\n}\n";

// Whether a module is rewritten depends on kind and language together: kind 7 is rewritten in
// language 7 but left alone in language 1. With the option set, kind 15 is left alone too.
TEST(I64EmulateGates, OptionAndShaderKinds) {
  struct Case {
    const char *Name;
    unsigned Kind, Lang;
    bool Disabled, Rewritten;
  } Cases[] = {
      {"kind 15", 15, 1, false, true},
      {"kind 15, option set", 15, 1, true, false},
      {"language 7 kind 7", 7, 7, false, true},
      {"mid-set kind 5", 5, 1, false, true},
      {"language 7 kind 14", 14, 7, false, true},
      {"fragment kind 0", 0, 1, false, false},
      {"kind 7 of language 1", 7, 1, false, false},
  };
  for (const Case &C : Cases) {
    // Must come before Emulated, whose constructor already runs the pass.
    ScopedOption O(DisableI64Emulation, C.Disabled);
    Emulated E(AddMul, C.Kind, C.Lang);
    EXPECT_EQ(E.Changed, C.Rewritten) << C.Name;
    EXPECT_EQ(E.Unchanged, !C.Rewritten) << C.Name;
  }
  // Declarations stay as they are.
  Emulated D("declare i64 @g(i64)\n");
  // A function without a body has nothing to rewrite, and its i64 signature is kept.
  EXPECT_FALSE(D.Changed);
  EXPECT_NE(D.Text.find("declare i64 @g(i64)"), std::string::npos);
}

// Each row gives a module, pieces of text expected in the result, and whether the pass should
// report a change. A piece starting with "NOT:" must be absent. The rows pin value names as well
// as operations, so renaming a value in the pass breaks them even if the arithmetic stays right.
TEST(I64EmulateFamilies, FixtureTable) {
  // Rows that turn on a number: shl by 40 moves the low half up by 40 - 32 = 8, while shl by 0
  // must not build the matching lshr by 32, which is poison on i32. Element k of an i64 vector
  // becomes elements 2k and 2k + 1, so shuffle mask <3, 0> turns into <6, 7, 0, 1> and a GEP index
  // is shifted left by 1. The second half of an 8-aligned load lies 4 bytes further on and is
  // aligned to 4. For clz, a zero high half gives the low half's count plus 32.
  const std::vector<IRPassCase> Cases = {
      {"arguments: extract pair and create.map, vector elements",
       "define void @f(i64 %p, <4 x float> %q) {\n  ret void\n}\n",
       {"%llvm.vgpu.extract.lo = call i32 @llvm.vgpu.extract.lo(i64 %p)",
        "%llvm.vgpu.extract.hi = call i32 @llvm.vgpu.extract.hi(i64 %p)",
        "%p_v = call <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32 "
        "%llvm.vgpu.extract.lo, i32 %llvm.vgpu.extract.hi)",
        "%q_0 = extractelement <4 x float> %q, i32 0", "%q_3 ="},
       true},
      {"add: carry names",
       "define i64 @f(i64 %a, i64 %b) {\n  %x = add i64 %a, %b\n  ret i64 %x\n}\n",
       {"call { i32, i1 } @llvm.uadd.with.overflow.i32(", "%sum_lo = extractvalue",
        "%obit_lo = extractvalue", "%obit_i32 = zext i1 %obit_lo to i32",
        "%x_hi = add i32", "%x_hi_overflow = add i32 %x_hi, %obit_i32",
        "%x_v = call <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32 %sum_lo, "
        "i32 %x_hi_overflow)",
        "call i64 @llvm.vgpu.compose.i64(i32 %sum_lo, i32 %x_hi_overflow)",
        "NOT:add i64"},
       true},
      {"sub: borrow",
       "define i64 @f(i64 %a, i64 %b) {\n  %x = sub i64 %a, %b\n  ret i64 %x\n}\n",
       {"@llvm.usub.with.overflow.i32(", "%res_lo = extractvalue",
        "%x_hi_overflow = sub i32 %x_hi, %obit_i32", "NOT:sub i64"},
       true},
      {"xor with -1: both halves",
       "define i64 @f(i64 %a) {\n  %x = xor i64 %a, -1\n  ret i64 %x\n}\n",
       {"%x_lo = xor i32 %llvm.vgpu.extract.lo, -1",
        "%x_hi = xor i32 %llvm.vgpu.extract.hi, -1"},
       true},
      {"constant shifts: 0 builds no shift by 32, 32 and 40",
       "define i64 @f(i64 %a) {\n  %x = shl i64 %a, 0\n  %y = shl i64 %a, 32\n"
       "  %z = shl i64 %a, 40\n  %s = add i64 %x, %y\n  %t = add i64 %s, %z\n"
       "  ret i64 %t\n}\n",
       {"shl i32 %llvm.vgpu.extract.lo, 0", "NOT:lshr i32 %llvm.vgpu.extract.lo, 32",
        "shl i32 %llvm.vgpu.extract.lo, 8"},
       true},
      {"variable shift names",
       "define i64 @f(i64 %a, i64 %n) {\n  %x = ashr i64 %a, %n\n  ret i64 %x\n}\n",
       {"%x_op1_lo_5bits = and i32", "%xb_lo_eq_zero = icmp eq i32",
        "%xb_hi_1bit_convert_to_bool = icmp uge i32", "%x_carry_on_bits = select",
        "%x_ashr16 = ashr i32 %x_tmp_lo, 16", "%x_ashr32 = ashr i32 %x_ashr16, 16",
        "%x_result_lo = select", "%x_result_hi = select",
        "@llvm.vgpu.icreate.map2.v2i32.i32(i32 %x_result_hi, i32 %x_result_lo)"},
       true},
      {"volatile load: two component loads and icombine2; lifetime calls go",
       "declare void @llvm.lifetime.start.p0(i64, ptr)\n"
       "define i64 @f(ptr addrspace(1) %p, ptr %q) {\n"
       "  call void @llvm.lifetime.start.p0(i64 8, ptr %q)\n"
       "  %v = load volatile i64, ptr addrspace(1) %p, align 8\n  ret i64 %v\n}\n",
       {"%v_0 = call i32 @llvm.vgpu.iload.component.i32.p1v2i32(ptr addrspace(1) "
        "%p, i32 0, i32 8, i32 1)",
        "%v_1 = call i32 @llvm.vgpu.iload.component.i32.p1v2i32(ptr addrspace(1) "
        "%p, i32 1, i32 4, i32 1)",
        "call void @llvm.vgpu.icombine2.i32(i32 %v_0, i32 %v_1)",
        "NOT:call void @llvm.lifetime.start", "NOT:load volatile i64"},
       true},
      {"store, GEP over a vector of i64 doubles the index, alloca of an array",
       "define void @f(ptr %p, i32 %k, i64 %v) {\n"
       "  %g = getelementptr <4 x i64>, ptr %p, i32 0, i32 %k\n"
       "  store i64 %v, ptr %g, align 8\n"
       "  %a = alloca [4 x i64], align 8\n  ret void\n}\n",
       {"%shl = shl i32 %k, 1",
        "%g_e = getelementptr <8 x i32>, ptr %p, i32 0, i32 %shl",
        "store <2 x i32> %v_v, ptr %g_e, align 8",
        "alloca [4 x <2 x i32>], align 8"},
       true},
      {"call split by extract.lo/hi",
       "declare i64 @g(i64)\n"
       "define i64 @f(i64 %a) {\n  %c = call i64 @g(i64 %a)\n"
       "  %d = add i64 %c, 1\n  ret i64 %d\n}\n",
       {"call i64 @llvm.vgpu.compose.i64(i32 %llvm.vgpu.extract.lo, i32 "
        "%llvm.vgpu.extract.hi)",
        "%c_e = call i64 @g(i64 ", "call i32 @llvm.vgpu.extract.lo(i64 %c_e)",
        "call i32 @llvm.vgpu.extract.hi(i64 %c_e)", "%c_v = call <2 x i32>"},
       true},
      {"clz, ctz and ctpop",
       "declare i64 @llvm.clz.i64(i64)\ndeclare i64 @llvm.ctz.i64(i64)\n"
       "declare i64 @llvm.ctpop.i64(i64)\n"
       "define i64 @f(i64 %a) {\n  %n = call i64 @llvm.clz.i64(i64 %a)\n"
       "  %m = call i64 @llvm.ctz.i64(i64 %n)\n"
       "  %p = call i64 @llvm.ctpop.i64(i64 %m)\n  ret i64 %p\n}\n",
       {"%n_sml = call i32 @llvm.clz.i32(i32 %llvm.vgpu.extract.lo)",
        "%n_big = call i32 @llvm.clz.i32(i32 %llvm.vgpu.extract.hi)",
        "%n_s_1 = add i32 %n_sml, 32", "%n_cmp = icmp eq i32 %llvm.vgpu.extract.hi, 0",
        "%n_res = select i1 %n_cmp, i32 %n_s_1, i32 %n_big",
        "%m_sml = call i32 @llvm.ctz.i32(i32 0)",
        "%m_big = call i32 @llvm.ctz.i32(i32 %n_res)",
        "%p_lo = call i32 @llvm.ctpop.i32(", "%p_hi = call i32 @llvm.ctpop.i32(",
        "%p_sum = add i32 %p_lo, %p_hi", "NOT:@llvm.clz.i64(i64 %"},
       true},
      {"vector fract: four scalar calls and a combine",
       "declare <4 x float> @llvm.vgpu.fract.v4f32(<4 x float>)\n"
       "define <4 x float> @f(<4 x float> %q) {\n"
       "  %r = call <4 x float> @llvm.vgpu.fract.v4f32(<4 x float> %q)\n"
       "  ret <4 x float> %r\n}\n",
       {"%r_0 = call float @llvm.vgpu.fract.f32(float %q_0)", "%r_3 = call float",
        "%r_v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(",
        "call void @llvm.vgpu.fcombine4.f32(float %r_0, float %r_1, float %r_2, "
        "float %r_3)",
        "ret <4 x float> %r_v"},
       true},
      {"shuffle and extract of a vector of i64 read halves 2k and 2k + 1",
       "define i64 @f(<2 x i64> %v, <2 x i64> %w) {\n"
       "  %s = shufflevector <2 x i64> %v, <2 x i64> %w, <2 x i32> <i32 3, i32 0>\n"
       "  %e = extractelement <2 x i64> %s, i32 0\n  ret i64 %e\n}\n",
       {"%v1 = bitcast <2 x i64> %v to <4 x i32>",
        "shufflevector <4 x i32> %v1, <4 x i32> %w2, <4 x i32> <i32 6, i32 7, "
        "i32 0, i32 1>",
        "%e_lo = extractelement <4 x i32> %s3, i32", "%e_hi = extractelement <4 x i32> %s3"},
       true},
      {"icreate.map2 of i64 widens to map4; icombine2 to icombine4",
       "declare <2 x i64> @llvm.vgpu.icreate.map2.v2i64.i64(i64, i64)\n"
       "declare void @llvm.vgpu.icombine2.i64(i64, i64)\n"
       "declare void @g(<2 x i64>)\n"
       "define void @f(i64 %a, i64 %b) {\n"
       "  %m = call <2 x i64> @llvm.vgpu.icreate.map2.v2i64.i64(i64 %a, i64 %b)\n"
       "  call void @llvm.vgpu.icombine2.i64(i64 %a, i64 %b)\n"
       "  call void @g(<2 x i64> %m)\n  ret void\n}\n",
       {"%m_v = call <4 x i32> @llvm.vgpu.icreate.map4.v4i32.i32(i32 "
        "%llvm.vgpu.extract.lo, i32 %llvm.vgpu.extract.hi, i32 "
        "%llvm.vgpu.extract.lo1, i32 %llvm.vgpu.extract.hi2)",
        "call void @llvm.vgpu.icombine4.i32(i32 %llvm.vgpu.extract.lo, i32",
        "bitcast <4 x i32> %m_v to <2 x i64>", "NOT:@llvm.vgpu.icombine2.i64(i64 %"},
       true},
      {"a combine of loads from two sources is dropped, from one kept",
       "declare float @llvm.vgpu.fload.component.f32.p1v4f32(ptr addrspace(1), "
       "i32, i32, i32)\n"
       "declare void @llvm.vgpu.fcombine2.f32(float, float)\n"
       "define void @f(ptr addrspace(1) %p, ptr addrspace(1) %q) {\n"
       "  %x = call float @llvm.vgpu.fload.component.f32.p1v4f32(ptr addrspace(1) "
       "%p, i32 0, i32 4, i32 0)\n"
       "  %y = call float @llvm.vgpu.fload.component.f32.p1v4f32(ptr addrspace(1) "
       "%p, i32 1, i32 4, i32 0)\n"
       "  %z = call float @llvm.vgpu.fload.component.f32.p1v4f32(ptr addrspace(1) "
       "%q, i32 1, i32 4, i32 0)\n"
       "  call void @llvm.vgpu.fcombine2.f32(float %x, float %y)\n"
       "  call void @llvm.vgpu.fcombine2.f32(float %x, float %z)\n"
       "  ret void\n}\n",
       {"call void @llvm.vgpu.fcombine2.f32(float %x_e, float %y_e)",
        "NOT:call void @llvm.vgpu.fcombine2.f32(float %x_e, float %z_e)"},
       true},
      {"dot products: a multiply and mads of the element type",
       "declare float @llvm.vgpu.dp3(<4 x float>, <4 x float>)\n"
       "declare half @llvm.vgpu.dp2.f16(<2 x half>, <2 x half>)\n"
       "define float @f(<4 x float> %a, <4 x float> %b, <2 x half> %h) {\n"
       "  %d = call float @llvm.vgpu.dp3(<4 x float> %a, <4 x float> %b)\n"
       "  %e = call half @llvm.vgpu.dp2.f16(<2 x half> %h, <2 x half> %h)\n"
       "  ret float %d\n}\n",
       {"%d_0 = fmul float %a_0, %b_0",
        "%d_1 = call float @llvm.vgpu.mad.f32(float %a_1, float %b_1, float %d_0)",
        "%d_2 = call float @llvm.vgpu.mad.f32(float %a_2, float %b_2, float %d_1)",
        "%e_1 = call half @llvm.vgpu.mad.f16(half %h_1, half %h_1, half %e_0)",
        "ret float %d_2", "NOT:call float @llvm.vgpu.dp3"},
       true},
      {"interpolation: one call a component, a combine and a map",
       "declare <4 x float> @llvm.vgpu.interpolate.v4f32(i32, <4 x float>, i32, "
       "i32, <2 x float>)\n"
       "define <4 x float> @f(<4 x float> %in, <2 x float> %c) {\n"
       "entry:\n  %v = call <4 x float> @llvm.vgpu.interpolate.v4f32(i32 0, <4 x "
       "float> %in, i32 0, i32 1, <2 x float> %c)\n  br label %next\n"
       "next:\n  ret <4 x float> %v\n}\n",
       {"%v_0 = call float @llvm.vgpu.interpolate.f32(i32 0, float %in_0, i32 0, "
        "i32 1, <2 x float> %c)",
        "%v_3 = call float @llvm.vgpu.interpolate.f32(i32 0, float %in_3, i32 3,",
        "%v_v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(",
        "call void @llvm.vgpu.fcombine4.f32(float %v_0",
        "%v_v_0 = extractelement <4 x float> %v_v, i32 0", "ret <4 x float> %v_v"},
       true},
      {"memory, register and cross-lane intrinsics on i64",
       "declare i64 @llvm.vgpu.Ldx.i64.p3i64(ptr addrspace(3), i32, i32)\n"
       "declare i32 @llvm.vgpu.Ldx.i32.p3i32(ptr addrspace(3), i32, i32)\n"
       "declare void @llvm.vgpu.stthr.p1i64.i64(ptr addrspace(1), i64, i32, i32)\n"
       "declare i64 @llvm.vgpu.iload.component.i64.p3v2i64(ptr addrspace(3), i32, "
       "i32, i32)\n"
       "declare i64 @llvm.vgpu.global.iget.reg.i64(ptr, i32, i32)\n"
       "declare i64 @llvm.vgpu.sub.group.broadcast.int.i64(i64, i32)\n"
       "define i64 @f(ptr addrspace(3) %p, ptr addrspace(1) %q, ptr %g, i32 %l) {\n"
       "  %x = call i64 @llvm.vgpu.Ldx.i64.p3i64(ptr addrspace(3) %p, i32 0, i32 1)\n"
       "  %y = call i32 @llvm.vgpu.Ldx.i32.p3i32(ptr addrspace(3) %p, i32 0, i32 1)\n"
       "  call void @llvm.vgpu.stthr.p1i64.i64(ptr addrspace(1) %q, i64 %x, i32 0, "
       "i32 0)\n"
       "  %c = call i64 @llvm.vgpu.iload.component.i64.p3v2i64(ptr addrspace(3) %p, "
       "i32 1, i32 8, i32 0)\n"
       "  %r = call i64 @llvm.vgpu.global.iget.reg.i64(ptr %g, i32 4, i32 0)\n"
       "  %b = call i64 @llvm.vgpu.sub.group.broadcast.int.i64(i64 %c, i32 %l)\n"
       "  %s = add i64 %b, %r\n  ret i64 %s\n}\n",
       {"%x_v = tail call <2 x i32> @llvm.vgpu.vec.Ldx.v2i32.p3v2i32.i32.i32(ptr "
        "addrspace(3) %p, i32 0, i32 1)",
        "%x_v_0 = extractelement <2 x i32> %x_v, i32 0",
        "%x_v_1 = extractelement <2 x i32> %x_v, i32 1",
        "%y_e = call i32 @llvm.vgpu.Ldx.i32.p3i32(",
        "  call void @llvm.vgpu.vec.stthr.p1v2i32.v2i32.i32.i32(ptr addrspace(1) %q, "
        "<2 x i32> %x_v, i32 0, i32 0)",
        "%c_0 = call i32 @llvm.vgpu.iload.component.i32.p3v4i32(ptr addrspace(3) %p, "
        "i32 2, i32 8, i32 0)",
        "%c_1 = call i32 @llvm.vgpu.iload.component.i32.p3v4i32(ptr addrspace(3) %p, "
        "i32 3,",
        "@llvm.vgpu.global.vec.get.reg.v2i32.p0i32(ptr %g, i32 4, i32 2)",
        "%b_v = tail call <2 x i32> @llvm.vgpu.sub.group.broadcast.int.v2i32(<2 x "
        "i32> %c_v, i32 %l)",
        "%b_v_0 = extractelement", "NOT:tail call void @llvm.vgpu.vec.stthr"},
       true},
      {"undef i64 halves are zero, its combined form the undef <2 x i32>",
       "declare void @g(<2 x i32>)\n"
       "define i64 @f(i64 %a) {\n  %x = add i64 %a, undef\n"
       "  %y = bitcast i64 undef to <2 x i32>\n  call void @g(<2 x i32> %y)\n"
       "  ret i64 %x\n}\n",
       {"@llvm.uadd.with.overflow.i32(i32 %llvm.vgpu.extract.lo, i32 0)",
        "call void @g(<2 x i32> undef)"},
       true},
  };
  for (const IRPassCase &C : Cases) {
    Emulated E(C.IR);
    // The text checks below look for particular pieces; the scan over all defined functions then
    // finds i64 results that no piece mentions.
    EXPECT_EQ(E.Changed, C.Changes) << C.Name;
    expectChecks(E.Text, C.Checks, C.Name);
    for (const Function &F : *E.F.M)
      if (!F.isDeclaration())
        expectNoI64(F, C.Name);
  }
}

TEST(I64EmulateForwardRefs, LatchFedPHIAndLaterBlocks) {
  // The latch value of the loop PHI and the operands of the sub and mul in
  // "first" are defined in blocks that come later in the list.
  Emulated E("define i64 @f(i64 %a, i32 %n) {\n"
             "entry:\n  br label %loop\n"
             "first:\n  %d = sub i64 %late, %a\n  %m = mul i64 %late, %d\n"
             "  ret i64 %m\n"
             "loop:\n  %x = phi i64 [ %a, %entry ], [ %next, %loop ]\n"
             "  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]\n"
             "  %next = add i64 %x, 3\n  %i1 = add i32 %i, 1\n"
             "  %c = icmp eq i32 %i1, %n\n  br i1 %c, label %later, label %loop\n"
             "later:\n  %late = shl i64 %next, 1\n  br label %first\n}\n");
  // The copy of the returning block "first" stands behind the others.
  expectChecks(E.Text,
               {"entry:", "loop:", "%x_0 = phi i32 [ %llvm.vgpu.extract.lo, "
                "%entry ], [ %sum_lo, %loop ]",
                "%x_1 = phi i32 [ %llvm.vgpu.extract.hi, %entry ], [ "
                "%next_hi_overflow, %loop ]",
                "call void @llvm.vgpu.icombine2.i32(i32 %x_0, i32 %x_1)", "later:",
                "first:", "@llvm.usub.with.overflow.i32(i32 %0, i32 %llvm.vgpu.extract.lo)",
                "%d_hi = sub i32 %3, %llvm.vgpu.extract.hi", "mul i32 %0, %res_lo",
                "@llvm.vgpu.mulhi(i32 %0, i32 %res_lo)", "mul i32 %3, %res_lo",
                "NOT:undef", "NOT:poison", "NOT:freeze"},
               "forward references");
  // The source lists the blocks as entry, first, loop, later. Comparing the whole list of names
  // also shows that no block was added or lost.
  std::vector<std::string> Names;
  for (const BasicBlock &BB : *E.F.M->getFunction("f"))
    Names.push_back(BB.getName().str());
  EXPECT_EQ(Names, (std::vector<std::string>{"entry", "loop", "later", "first"}));
}

TEST(I64EmulateDebugCalls, DescribeTheTranslatedValues) {
  // "first" comes before "later" in the list, so its debug calls describe
  // values that are not rewritten yet when they are copied.
  Emulated E(
      "define i64 @f(i64 %a, i32 %b) !dbg !4 {\n"
      "entry:\n  %p = alloca i32\n"
      "  call void @llvm.dbg.declare(metadata ptr %p, metadata !7, "
      "metadata !DIExpression()), !dbg !9\n"
      "  %s = add i64 %a, 5\n"
      "  call void @llvm.dbg.value(metadata i64 %s, metadata !8, "
      "metadata !DIExpression()), !dbg !9\n"
      "  call void @llvm.dbg.value(metadata i32 7, metadata !7, "
      "metadata !DIExpression()), !dbg !9\n"
      "  br label %later\n"
      "first:\n"
      "  call void @llvm.dbg.value(metadata i64 %late, metadata !8, "
      "metadata !DIExpression()), !dbg !9\n"
      "  call void @llvm.dbg.value(metadata i32 %n, metadata !7, "
      "metadata !DIExpression()), !dbg !9\n"
      "  ret i64 %late\n"
      "later:\n  %late = shl i64 %s, 1\n  %n = add i32 %b, 1\n"
      "  store i32 %n, ptr %p\n  br label %first\n}\n"
      "declare void @llvm.dbg.value(metadata, metadata, metadata)\n"
      "declare void @llvm.dbg.declare(metadata, metadata, metadata)\n"
      "!llvm.dbg.cu = !{!0}\n!llvm.module.flags = !{!3}\n"
      "!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, "
      "emissionKind: FullDebug)\n"
      "!1 = !DIFile(filename: \"s.c\", directory: \"/\")\n"
      "!2 = !DIBasicType(name: \"int\", size: 32, encoding: DW_ATE_signed)\n"
      "!3 = !{i32 2, !\"Debug Info Version\", i32 3}\n"
      "!4 = distinct !DISubprogram(name: \"f\", scope: !1, file: !1, "
      "type: !5, unit: !0, spFlags: DISPFlagDefinition)\n"
      "!5 = !DISubroutineType(types: !6)\n!6 = !{}\n"
      "!7 = !DILocalVariable(name: \"n\", scope: !4, file: !1, type: !2)\n"
      "!8 = !DILocalVariable(name: \"l\", scope: !4, file: !1, type: !10)\n"
      "!9 = !DILocation(line: 1, scope: !4)\n"
      "!10 = !DIBasicType(name: \"long\", size: 64, encoding: DW_ATE_signed)\n");
  ASSERT_TRUE(E.Changed);
  // Every debug call of the copy names a value of the copy, the i64 ones
  // their 32-bit form; the constant stays as it is.
  E.F.M->convertFromNewDbgValues();
  Function &F = *E.F.M->getFunction("f");
  std::vector<std::string> Described;
  for (Instruction &I : instructions(F)) {
    // The module's debug records were turned back into intrinsic calls just above. Without that
    // step this walk over instructions would meet no debug calls.
    auto *D = dyn_cast<DbgVariableIntrinsic>(&I);
    if (!D)
      continue;
    // Yields null when the location has become empty metadata, so it is checked before V is used.
    Value *V = D->getVariableLocationOp(0);
    ASSERT_TRUE(V) << "a debug call lost its value";
    if (auto *VI = dyn_cast<Instruction>(V)) {
      // Catches a debug call that still names an instruction of the old body. Constants and
      // arguments belong to no block and skip this check.
      EXPECT_EQ(VI->getFunction(), &F);
    }
    std::string S;
    raw_string_ostream OS(S);
    // Prints the type along with the name, so that the i64 variables can be recognised by their <2
    // x i32> form.
    V->printAsOperand(OS, true);
    Described.push_back(S);
  }
  // The declare and two value calls come from "entry", two more from "first". The size is asserted
  // because the checks below index the list. The order stays the same when "first" moves behind
  // "later", as "later" has no debug calls.
  ASSERT_EQ(Described.size(), 5u);
  EXPECT_EQ(Described[0], "ptr %p_e");
  // This is %s. The type alone is checked, which leaves the name of the combined value open.
  EXPECT_NE(Described[1].find("<2 x i32>"), std::string::npos) << Described[1];
  EXPECT_EQ(Described[2], "i32 7");
  EXPECT_NE(Described[3].find("<2 x i32>"), std::string::npos) << Described[3];
  EXPECT_EQ(Described[4], "i32 %n_e");
  expectChecks(E.Text, {"NOT:poison", "NOT:freeze", "NOT:!DIArgList()"},
               "debug calls");
}

// Conversions between i64 and float or double, and 64-bit division, must stop the pass with a
// FatalError instead of giving a wrong result. The i64 to half conversion is supported and is
// checked by running it.
TEST(I64EmulateConversions, RefusedOrCorrectForHalf) {
  for (const char *Op : {"fptosi double %d to i64", "fptoui float %f to i64",
                         "sitofp i64 %a to float", "uitofp i64 %a to float",
                         "udiv i64 %a, %a"}) {
    // Each operation has its own module, since a pass that throws may leave its module partly
    // rewritten.
    IRPassFixture F;
    ASSERT_TRUE(F.parse(std::string("define i64 @f(i64 %a, double %d, float %f) {\n"
                                    "  %x = ") +
                        Op + "\n  ret i64 %a\n}\n"));
    VGPUI64EmulatePass P;
    EXPECT_THROW(P.runOnModule(*F.M), vgpu::FatalError) << Op;
  }
  // uitofp to half: the low half's conversion, +inf once the high half is set.
  IRPassFixture F;
  // A half reaches no further than 65504, so any input of 2^32 or more is +inf whatever its low
  // half holds. That is why converting the low half and testing the high half for zero are enough.
  ASSERT_TRUE(F.parse("define half @f(i64 %a) {\n  %h = uitofp i64 %a to half\n"
                      "  ret half %h\n}\n"));
  // The reference is used again after the pass has run, so the test relies on the body being
  // rewritten inside the same Function object.
  Function &Fn = *F.M->getFunction("f");
  JitHarness Jit;
  // The signature keeps its i64 argument, and the rewritten body splits it with these two calls,
  // so the host needs a meaning for them.
  Jit.bind("llvm.vgpu.extract.lo", [](JitHostCall &C) {
    C.setInt(C.u(0) & 0xffffffffu);
    return true;
  });
  Jit.bind("llvm.vgpu.extract.hi", [](JitHostCall &C) {
    C.setInt(C.u(0) >> 32);
    return true;
  });
  VGPUI64EmulatePass P;
  ASSERT_TRUE(P.runOnModule(*F.M));
  ASSERT_TRUE(F.verified());
  // Fetched after the pass, because the return value of the original body has been replaced by
  // then. The function has one block, so its last terminator is the return.
  const Value *Ret = cast<ReturnInst>(Fn.back().getTerminator())->getReturnValue();
  JitKernel K = Jit.compile(Fn, {Ret});
  ASSERT_TRUE(K.valid());
  // The bit pattern of +infinity in half precision.
  const uint16_t Inf = 0x7c00;
  struct Row {
    uint64_t In;
    // The row 2^32 + 5 has a low half of 5: looking at the low half alone would give 5.0 instead
    // of +inf. With 70000 the high half is zero, so the infinity has to come from the low half's
    // own conversion.
    uint16_t Out;
  } Rows[] = {{0, 0}, {1, halfBits(1.0)}, {2048, halfBits(2048.0)},
              {65504, halfBits(65504.0)}, {70000, Inf},
              {uint64_t(1) << 32, Inf}, {(uint64_t(1) << 32) + 5, Inf},
              {~uint64_t(0), Inf}};
  for (const Row &R : Rows)
    EXPECT_EQ(K.run({R.In}).at(0), R.Out) << R.In;
}

// Host meanings of the GPU calls both forms use.
void bindHost(JitHarness &Jit) {
  // Gives the low 32 bits, cleared above, so that the result is a plain zero-extended i32.
  Jit.bind("llvm.vgpu.extract.lo", [](JitHostCall &C) {
    C.setInt(C.u(0) & 0xffffffffu);
    return true;
  });
  Jit.bind("llvm.vgpu.extract.hi", [](JitHostCall &C) {
    C.setInt(C.u(0) >> 32);
    return true;
  });
  // Operand 0 is the low half and operand 1 the high half. The low one is masked, so stray upper
  // bits in its slot cannot leak into the high half. Halves 5 and 1 give 2^32 + 5.
  Jit.bind("llvm.vgpu.compose.i64", [](JitHostCall &C) {
    C.setInt((C.u(1) << 32) | (C.u(0) & 0xffffffffu));
    return true;
  });
  // The product of two 32-bit values fits in 64 bits, so the plain multiplication loses nothing:
  // 0x80000000 times 4 is 2^33, whose upper half is 2.
  Jit.bind("llvm.vgpu.mulhi", [](JitHostCall &C) {
    C.setInt((C.u(0) * C.u(1)) >> 32);
    return true;
  });
  // The original program calls the bit counts on i64 and the rewritten one on i32. Reading the
  // width from the operand lets one handler serve both, and it is bound under the name without the
  // type suffix.
  auto Width = [](JitHostCall &C) { return C.operandType(0).Bits; };
  Jit.bind("llvm.clz", [Width](JitHostCall &C) {
    // Walks down from the top bit and stops at the first set one. Zero has none and gives the full
    // width, 64 or 32; the value 1 gives W - 1. The bound N != W is tested first, so the shift
    // amount stays in range.
    unsigned W = Width(C), N = 0;
    for (uint64_t V = C.u(0); N != W && !(V >> (W - 1 - N) & 1); ++N)
      ;
    C.setInt(N);
    return true;
  });
  Jit.bind("llvm.ctz", [Width](JitHostCall &C) {
    // The same walk from bit 0 upwards: 8 gives 3 and zero gives the width.
    unsigned W = Width(C), N = 0;
    for (uint64_t V = C.u(0); N != W && !(V >> N & 1); ++N)
      ;
    C.setInt(N);
    return true;
  });
  Jit.bind("llvm.iabs", [](JitHostCall &C) {
    int64_t V = C.s(0);
    // Negates in unsigned arithmetic, because negating the most negative int64_t would overflow.
    // That input, 2^63, is among the edge values and maps to itself.
    C.setInt(V < 0 ? 0 - uint64_t(V) : uint64_t(V));
    return true;
  });
  // The first entry spells out the tuple type, which the loop needs to deduce the type of the
  // braced entries after it. The lambda takes Signed and Max through copies with initialisers,
  // since structured bindings cannot be captured by plain name before C++20.
  for (auto [Name, Signed, Max] :
       {std::tuple<const char *, bool, bool>{"llvm.vgpu.imax", true, true},
        {"llvm.vgpu.imin", true, false},
        {"llvm.vgpu.umax", false, true},
        {"llvm.vgpu.umin", false, false}})
    Jit.bind(Name, [Signed = Signed, Max = Max](JitHostCall &C) {
      // Signed and unsigned order differ once the top bit is set: all ones is -1 to imax but the
      // largest value to umax.
      bool Less = Signed ? C.s(0) < C.s(1) : C.u(0) < C.u(1);
      // Takes the first operand when exactly one of Less and Max holds. For a max of 3 and 7 both
      // are true, so the second operand, 7, is taken; for a min Less alone is true and gives 3.
      // Equal operands may go either way.
      C.setInt(Less != Max ? C.u(0) : C.u(1));
      return true;
    });
}

// Programs over two i64 inputs and an i32; each returns an i64.
const char *const Decls =
    "declare i64 @llvm.clz.i64(i64)\ndeclare i64 @llvm.ctz.i64(i64)\n"
    "declare i64 @llvm.ctpop.i64(i64)\ndeclare i64 @llvm.iabs.i64(i64)\n"
    "declare i64 @llvm.vgpu.imax.i64(i64, i64)\n"
    "declare i64 @llvm.vgpu.imin.i64(i64, i64)\n"
    "declare i64 @llvm.vgpu.umax.i64(i64, i64)\n"
    "declare i64 @llvm.vgpu.umin.i64(i64, i64)\n"
    "define internal i64 @helper(i64 %x, i64 %y) {\n"
    "  %s = xor i64 %x, %y\n  %t = mul i64 %s, 6364136223846793005\n"
    "  ret i64 %t\n}\n";

// Body is pasted between the braces of main(i64 %a, i64 %b, i32 %n), so it may use these three
// names and must end by returning an i64. It can also call what Decls declares or defines.
struct Program {
  const char *Name;
  const char *Body;
};

// Each program folds its intermediate results into the returned value, so that an error in one
// step can reach the comparison. The compares put their answers into separate bits, 0 to 5 in the
// low half and 36 to 39 in the high half: for a = b = 0 the result is 0xA000000029. The bit counts
// are placed 7 bits apart, since a count of 64 needs 7 bits. Variable shift amounts are masked to
// 63 because a larger shift is poison.
const Program Programs[] = {
    {"carries",
     "  %s = add i64 %a, %b\n  %d = sub i64 %a, %b\n  %m = mul i64 %s, %d\n"
     "  %m2 = mul i64 %m, %a\n  %r = sub i64 %m2, %s\n  ret i64 %r\n"},
    {"constant shifts",
     "  %x0 = shl i64 %a, 0\n  %x1 = shl i64 %a, 1\n  %x31 = shl i64 %a, 31\n"
     "  %x32 = shl i64 %b, 32\n  %x40 = shl i64 %b, 40\n  %x63 = shl i64 %a, 63\n"
     "  %l = lshr i64 %a, 40\n  %r = ashr i64 %b, 33\n  %r1 = ashr i64 %a, 1\n"
     "  %s1 = xor i64 %x0, %x1\n  %s2 = xor i64 %s1, %x31\n  %s3 = xor i64 %s2, %x32\n"
     "  %s4 = add i64 %s3, %x40\n  %s5 = xor i64 %s4, %x63\n  %s6 = add i64 %s5, %l\n"
     "  %s7 = xor i64 %s6, %r\n  %s8 = or i64 %s7, %r1\n  ret i64 %s8\n"},
    {"variable shifts 0-63",
     "  %k = zext i32 %n to i64\n  %m = and i64 %k, 63\n"
     "  %x = shl i64 %a, %m\n  %y = lshr i64 %b, %m\n  %z = ashr i64 %b, %m\n"
     "  %s = xor i64 %x, %y\n  %t = add i64 %s, %z\n  ret i64 %t\n"},
    {"the ten compares and selects",
     "  %c0 = icmp eq i64 %a, %b\n  %c1 = icmp ne i64 %a, %b\n"
     "  %c2 = icmp ugt i64 %a, %b\n  %c3 = icmp uge i64 %a, %b\n"
     "  %c4 = icmp ult i64 %a, %b\n  %c5 = icmp ule i64 %a, %b\n"
     "  %c6 = icmp sgt i64 %a, %b\n  %c7 = icmp sge i64 %a, %b\n"
     "  %c8 = icmp slt i64 %a, %b\n  %c9 = icmp sle i64 %a, %b\n"
     "  %z0 = zext i1 %c0 to i64\n  %z1 = zext i1 %c1 to i64\n"
     "  %z2 = zext i1 %c2 to i64\n  %z3 = zext i1 %c3 to i64\n"
     "  %z4 = zext i1 %c4 to i64\n  %z5 = zext i1 %c5 to i64\n"
     "  %z6 = zext i1 %c6 to i64\n  %z7 = zext i1 %c7 to i64\n"
     "  %z8 = zext i1 %c8 to i64\n  %z9 = zext i1 %c9 to i64\n"
     "  %w1 = shl i64 %z1, 1\n  %w2 = shl i64 %z2, 2\n  %w3 = shl i64 %z3, 3\n"
     "  %w4 = shl i64 %z4, 4\n  %w5 = shl i64 %z5, 5\n  %w6 = shl i64 %z6, 36\n"
     "  %w7 = shl i64 %z7, 37\n  %w8 = shl i64 %z8, 38\n  %w9 = shl i64 %z9, 39\n"
     "  %o1 = or i64 %z0, %w1\n  %o2 = or i64 %o1, %w2\n  %o3 = or i64 %o2, %w3\n"
     "  %o4 = or i64 %o3, %w4\n  %o5 = or i64 %o4, %w5\n  %o6 = or i64 %o5, %w6\n"
     "  %o7 = or i64 %o6, %w7\n  %o8 = or i64 %o7, %w8\n  %o9 = or i64 %o8, %w9\n"
     "  %sel = select i1 %c8, i64 %a, i64 %b\n  %r = xor i64 %o9, %sel\n"
     "  ret i64 %r\n"},
    {"extensions and truncations",
     "  %t = trunc i64 %a to i32\n  %t8 = trunc i64 %b to i8\n"
     "  %t16 = trunc i64 %a to i16\n  %z = zext i32 %t to i64\n"
     "  %s = sext i8 %t8 to i64\n  %s16 = sext i16 %t16 to i64\n"
     "  %sn = sext i32 %n to i64\n  %x = add i64 %z, %s\n  %y = xor i64 %x, %s16\n"
     "  %r = mul i64 %y, %sn\n  ret i64 %r\n"},
    {"ptrtoint and inttoptr",
     "  %a30 = and i64 %a, 1073741823\n  %p = inttoptr i64 %a30 to ptr\n  %q = getelementptr i8, ptr %p, i32 %n\n"
     "  %i = ptrtoint ptr %q to i64\n  %r = add i64 %i, %b\n  ret i64 %r\n"},
    {"latch-fed loop PHIs",
     "entry:\n  %k = and i32 %n, 15\n  br label %loop\n"
     "loop:\n  %x = phi i64 [ %a, %entry ], [ %x1, %loop ]\n"
     "  %y = phi i64 [ %b, %entry ], [ %y1, %loop ]\n"
     "  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]\n"
     "  %x1 = add i64 %x, %y\n  %y1 = mul i64 %y, 3\n  %i1 = add i32 %i, 1\n"
     "  %c = icmp ugt i32 %i1, %k\n  br i1 %c, label %exit, label %loop\n"
     "exit:\n  %r = xor i64 %x1, %y1\n  ret i64 %r\n"},
    {"abs, min, max and bit counts",
     "  %ab = call i64 @llvm.iabs.i64(i64 %a)\n"
     "  %mx = call i64 @llvm.vgpu.imax.i64(i64 %a, i64 %b)\n"
     "  %mn = call i64 @llvm.vgpu.imin.i64(i64 %a, i64 %b)\n"
     "  %ux = call i64 @llvm.vgpu.umax.i64(i64 %a, i64 %b)\n"
     "  %un = call i64 @llvm.vgpu.umin.i64(i64 %a, i64 %b)\n"
     "  %cl = call i64 @llvm.clz.i64(i64 %b)\n  %ct = call i64 @llvm.ctz.i64(i64 %a)\n"
     "  %cp = call i64 @llvm.ctpop.i64(i64 %b)\n"
     "  %s1 = xor i64 %ab, %mx\n  %s2 = mul i64 %s1, %mn\n  %s3 = add i64 %s2, %ux\n"
     "  %s4 = xor i64 %s3, %un\n  %c1 = shl i64 %cl, 7\n  %c2 = shl i64 %ct, 14\n"
     "  %c3 = shl i64 %cp, 21\n  %d1 = or i64 %c1, %c2\n  %d2 = or i64 %d1, %c3\n"
     "  %r = sub i64 %s4, %d2\n  ret i64 %r\n"},
    {"calls and returns",
     "  %c = call i64 @helper(i64 %a, i64 %b)\n  %d = call i64 @helper(i64 %c, i64 7)\n"
     "  %r = add i64 %c, %d\n  ret i64 %r\n"},
};

// Gives the operand of the first return in block order, or null if there is no return or it
// returns void. Each program has a single return, so the choice of block does not matter there.
const Value *returnedValue(const Function &F) {
  for (const BasicBlock &BB : F)
    if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
      return R->getReturnValue();
  return nullptr;
}

// Compiles main before and after the pass and runs both kernels on the same inputs. This checks
// the arithmetic itself, where the text tables check the shape of the code. Every program gets 12
// x 12 = 144 pairs of edge values and 200 random ones.
TEST(I64EmulateOracle, ProgramsAgreeAfterEmulation) {
  // The values sit at the borders of the two halves: a full low half that carries on + 1, the sign
  // bit of either half, a low or high half of zero, and both sides of the signed overflow point.
  const uint64_t Edges[] = {0,
                            1,
                            ~uint64_t(0),
                            0xffffffffu,
                            uint64_t(1) << 32,
                            (uint64_t(1) << 32) + 1,
                            uint64_t(1) << 31,
                            uint64_t(1) << 63,
                            (uint64_t(1) << 63) - 1,
                            0xffffffff00000000u,
                            0x80000000ffffffffu,
                            5};
  const unsigned NumEdges = sizeof(Edges) / sizeof(Edges[0]);
  // The fixed seed makes each run use the same inputs. The generator goes on from one program to
  // the next, so inserting a program changes the random inputs of those behind it.
  std::mt19937_64 Rng(64);
  for (const Program &Pr : Programs) {
    IRPassFixture F;
    std::string Body = Pr.Body;
    ASSERT_TRUE(F.parse(std::string(Decls) +
                        "define i64 @main(i64 %a, i64 %b, i32 %n) {\n" + Body +
                        "}\n"))
        << Pr.Name;
    // Both kernels come from this one harness and so share the host meanings bound here. A
    // difference between them then comes from the rewriting.
    JitHarness Jit;
    bindHost(Jit);
    Function &Main = *F.M->getFunction("main");
    // Must be compiled before the pass, which rewrites Main in place. The kernel is still run
    // afterwards, next to the one built from the new body.
    JitKernel Before = Jit.compile(Main, {returnedValue(Main)});
    VGPUI64EmulatePass P;
    ASSERT_TRUE(P.runOnModule(*F.M)) << Pr.Name;
    ASSERT_TRUE(F.verified()) << Pr.Name;
    // Covers helper as well as main, since both have bodies and i64 arithmetic.
    for (const Function &Fn : *F.M)
      if (!Fn.isDeclaration())
        expectNoI64(Fn, Pr.Name);
    std::string Text = F.text();
    // None of the programs contains these words, so one found in the output was put there by the
    // pass.
    for (const char *Left : {"undef", "poison", "freeze"})
      EXPECT_EQ(Text.find(Left), std::string::npos) << Pr.Name << ": " << Left;
    // The return value is looked up again, as the value handed to the first compile belonged to
    // the old body.
    JitKernel After = Jit.compile(Main, {returnedValue(Main)});
    ASSERT_TRUE(Before.valid() && After.valid()) << Pr.Name;
    unsigned Diffs = 0;
    // The first 144 rounds run through all pairs of edge values, with A changing slowest. T = 25
    // gives A = Edges[2], all ones, and B = Edges[1], which is 1: their sum carries through both
    // halves to 0.
    for (unsigned T = 0; T != NumEdges * NumEdges + 200; ++T) {
      uint64_t A, B;
      if (T < NumEdges * NumEdges) {
        A = Edges[T / NumEdges];
        B = Edges[T % NumEdges];
      } else {
        A = Rng();
        // When T is a multiple of 3, B keeps a zero high half, a case that plain 64-bit random
        // numbers would hardly ever produce. It exercises the paths that depend on the high half,
        // such as clz and the compares.
        B = T % 3 ? Rng() : Rng() & 0xffffffffu;
      }
      // Runs through 0 to 63 several times over the 344 rounds, so every shift amount occurs,
      // among them 0, 31, 32 and 63, where bits start or stop crossing between the halves.
      uint64_t N = T % 64;
      std::vector<uint64_t> X = Before.run({A, B, N}), Y = After.run({A, B, N});
      // The counter moves on a mismatch alone. The first three are printed with their inputs, and
      // the rest are just counted for the check after the loop.
      if (X != Y && ++Diffs <= 3)
        ADD_FAILURE() << Pr.Name << ": a=" << A << " b=" << B << " n=" << N
                      << " before " << X.at(0) << " after " << Y.at(0);
    }
    EXPECT_EQ(Diffs, 0u) << Pr.Name;
  }
}

} // namespace
