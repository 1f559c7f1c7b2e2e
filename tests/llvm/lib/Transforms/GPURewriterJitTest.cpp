//===- GPURewriterJitTest.cpp - GPU rewrites compute what they replace ----===//
//
// Every function of the rewriter's fixtures runs before and after the early
// code-generation preparation, with host references for the GPU operations
// the rewrites create.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FixtureJit.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/VGPU/GPUCodeGenPrepare.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace llvm;

namespace vglc_test {
namespace {

// The low Bits bits set, for example 0xFFFF for 16. The case of 64 is separate because shifting a
// 64-bit value by 64 is undefined.
uint64_t mask(unsigned Bits) {
  return Bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << Bits) - 1;
}

// Moves the sign bit of the narrow value up to bit 63 and shifts it back arithmetically, so
// sext(0xFF, 8) is -1. Anything above the narrow width is dropped on the way. Bits must be at
// least 1.
int64_t sext(uint64_t V, unsigned Bits) {
  return Bits >= 64 ? int64_t(V) : int64_t(V << (64 - Bits)) >> (64 - Bits);
}

// Shift-and-combine: computed in the wider of the result and value types
// (operands zero-extended), the amount taken modulo that width, narrowed to
// the result.
JitHostFunction shiftCombine(bool Left, bool Or) {
  // Left and Or are captured by value because the function outlives this call.
  return [=](JitHostCall &C) {
    unsigned W = std::max(C.resultType().Bits, C.operandType(1).Bits);
    uint64_t S = C.u(0) % W, V = C.u(1), O = C.u(2);
    // The mask drops what a left shift pushes beyond W before the third operand is combined. With
    // W = 32, an amount of 36 counts as 4, and 0x80000001 shifted left gives 0x10.
    uint64_t R = (Left ? V << S : V >> S) & mask(W);
    C.setInt(Or ? R | O : R & O);
    return true;
  };
}

// Pred is LLVM's own predicate number, which also tells whether the operands are read as integers
// or as floating point.
bool comparePredicate(JitHostCall &C, unsigned Pred) {
  if (CmpInst::isIntPredicate(CmpInst::Predicate(Pred))) {
    unsigned W = C.operandType(0).Bits;
    uint64_t A = C.u(0), B = C.u(1);
    // The operands arrive as unsigned 64-bit values, so the signed predicates need them extended
    // from their real width first.
    int64_t SA = sext(A, W), SB = sext(B, W);
    switch (Pred) {
    case CmpInst::ICMP_EQ: return A == B;
    case CmpInst::ICMP_NE: return A != B;
    case CmpInst::ICMP_UGT: return A > B;
    case CmpInst::ICMP_UGE: return A >= B;
    case CmpInst::ICMP_ULT: return A < B;
    case CmpInst::ICMP_ULE: return A <= B;
    case CmpInst::ICMP_SGT: return SA > SB;
    case CmpInst::ICMP_SGE: return SA >= SB;
    case CmpInst::ICMP_SLT: return SA < SB;
    // ICMP_SLE is the one integer predicate not listed above.
    default: return SA <= SB;
    }
  }
  double A = C.f(0), B = C.f(1);
  // With a NaN the three ordered comparisons are all false, so bit 8 alone decides. Predicate 4 is
  // then false and predicate 12, less or unordered, is true.
  bool Uno = std::isnan(A) || std::isnan(B);
  bool Lt = A < B, Gt = A > B, Eq = A == B;
  // Bits of the predicate number: 1 equal, 2 greater, 4 less, 8 unordered.
  return (Uno && (Pred & 8)) || (Eq && (Pred & 1)) || (Gt && (Pred & 2)) ||
         (Lt && (Pred & 4));
}

// Binds by base name, so one reference serves every type suffix, such as llvm.vgpu.shrm for
// llvm.vgpu.shrm.i16.i64. A rewrite that creates another operation needs a reference here before
// it can be run.
void bindReferences(JitHarness &Jit) {
  // The low bits of a product and a sum do not depend on signedness, so one function serves the
  // signed and unsigned forms.
  auto mad = [](JitHostCall &C) {
    C.setInt(C.u(0) * C.u(1) + C.u(2));
    return true;
  };
  Jit.bind("llvm.vgpu.imad", mad);
  Jit.bind("llvm.vgpu.umad", mad);
  Jit.bind("llvm.vgpu.umad24", mad);
  // Mode bit 2 selects the difference instead of the sum, bit 1 takes the absolute value and bit 4
  // subtracts from the third operand. With operands 3, 5 and 10, mode 3 gives 10 + 2 = 12 and mode
  // 7 gives 10 - 2 = 8.
  Jit.bind("llvm.vgpu.sad", [](JitHostCall &C) {
    unsigned W = C.resultType().Bits;
    uint64_t Mode = C.u(3);
    uint64_t P = (Mode & 2) ? C.u(0) - C.u(1) : C.u(0) + C.u(1);
    // The sign is read at the result's width, not in 64 bits: 0x7FFF + 1 is negative for i16.
    if ((Mode & 1) && sext(P & mask(W), W) < 0)
      P = 0 - P;
    C.setInt((Mode & 4) ? C.u(2) - P : C.u(2) + P);
    return true;
  });
  // An arbitrary but repeatable mix of the operands, so both copies of a function read the same
  // value for the same register.
  Jit.bind("llvm.vgpu.global.iget.reg", [](JitHostCall &C) {
    C.setInt(0x9E3779B9u ^ (C.u(0) << 8) ^ C.u(1));
    return true;
  });
  Jit.bind("llvm.vgpu.shlg", shiftCombine(true, true));
  Jit.bind("llvm.vgpu.shrg", shiftCombine(false, true));
  Jit.bind("llvm.vgpu.shlm", shiftCombine(true, false));
  Jit.bind("llvm.vgpu.shrm", shiftCombine(false, false));
  // Operand 3 chooses how true is written: 1 gives the value 1, anything else gives all ones.
  // False is 0 either way.
  auto cmp = [](JitHostCall &C) {
    bool T = comparePredicate(C, unsigned(C.u(2)));
    C.setInt(!T ? 0 : C.u(3) == 1 ? 1 : ~uint64_t(0));
    return true;
  };
  Jit.bind("llvm.vgpu.icmpx", cmp);
  Jit.bind("llvm.vgpu.fcmpx", cmp);
  // Operand 3 equal to 1 tests for not negative, otherwise for not zero. Operand 1 is the result
  // when the test holds and operand 2 when it does not.
  Jit.bind("llvm.vgpu.iselx", [](JitHostCall &C) {
    unsigned W = C.operandType(0).Bits;
    bool Pick = C.u(3) == 1 ? sext(C.u(0), W) >= 0 : C.u(0) != 0;
    C.setOperand(Pick ? 1 : 2);
    return true;
  });
  // A NaN picks operand 2 in the first mode and operand 1 in the second, since it fails >= but
  // satisfies !=.
  Jit.bind("llvm.vgpu.fselx", [](JitHostCall &C) {
    bool Pick = C.u(3) == 1 ? C.f(0) >= 0.0 : C.f(0) != 0.0;
    C.setOperand(Pick ? 1 : 2);
    return true;
  });
}

// Cloning keeps function names, so the name leads from a function to its rewritten copy.
Function *twin(Module &M, const Function &F) {
  return M.getFunction(F.getName());
}

// The triple is set before a fixture is loaded. Ctx is declared first and therefore outlives the
// harness.
class GPURewriterJit : public ::testing::TestWithParam<const char *> {
protected:
  GPURewriterJit() { vgpu::setTargetTriple(Ctx, "mk3av1-mobile-win32"); }
  LLVMContext Ctx;
  JitHarness Jit;
};

// The clone is rewritten and the loaded module stays as the reference. The checks on Changed and
// Run keep the test from passing when no rule fired or almost no function could be run.
TEST_P(GPURewriterJit, RewrittenFunctionsComputeTheSame) {
  auto Before = loadFixture(Ctx, GetParam());
  ASSERT_TRUE(Before);
  auto After = CloneModule(*Before);
  unsigned Changed = 0, Run = 0;
  for (Function &F : *After)
    if (!F.isDeclaration())
      Changed += vgpu::GPUCodeGenPrepare().runOnFunction(F);
  EXPECT_GT(Changed, 0u);
  bindReferences(Jit);
  for (Function &F : *Before) {
    std::string Why;
    if (!isRunnable(F, Why) || F.getReturnType()->isVoidTy())
      continue;
    SCOPED_TRACE(F.getName().str());
    EXPECT_GT(expectSameResults(Jit, F, *twin(*After, F), {}), 0u);
    ++Run;
  }
  EXPECT_GT(Run, 5u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GPURewriterJit,
                         ::testing::Values("GPUCodeGenPrepare-rules.ll",
                                           "GPUCodeGenPrepare-select.ll",
                                           "GPUCodeGenPrepare-shift.ll"),
                         [](const auto &Info) {
                           // Test names may not contain a dash or a dot, so
                           // GPUCodeGenPrepare-rules.ll becomes rules.
                           std::string N = Info.param;
                           N = N.substr(N.find('-') + 1);
                           return N.substr(0, N.find('.'));
                         });

// The two narrowing rules masked with 255 whatever the types: a value and a
// shift where that form differs from the narrowing it replaces; the
// rewriter leaves both as they are.
TEST(GPURewriterJitMendedTrunc, WideMaskFormsDifferWhereTheRulesStop) {
  LLVMContext Ctx;
  vgpu::setTargetTriple(Ctx, "mk3av1-mobile-win32");
  SMDiagnostic Err;
  auto M = parseAssemblyString(R"(
declare i16 @llvm.vgpu.shrm.i16.i64(i64, i64, i64)
declare i8 @llvm.vgpu.shrm.i8.i32(i32, i32, i32)
define i16 @half_of_narrow(i64 %x) {
  %t = trunc i64 %x to i32
  %h = trunc i32 %t to i16
  ret i16 %h
}
define i16 @half_of_narrow_wide_mask(i64 %x) {
  %h = call i16 @llvm.vgpu.shrm.i16.i64(i64 0, i64 %x, i64 255)
  ret i16 %h
}
define i8 @high_byte_of_half(i32 %x) {
  %t = trunc i32 %x to i16
  %u = lshr i16 %t, 12
  %b = trunc i16 %u to i8
  ret i8 %b
}
define i8 @high_byte_of_half_wide_mask(i32 %x) {
  %b = call i8 @llvm.vgpu.shrm.i8.i32(i32 12, i32 %x, i32 255)
  ret i8 %b
}
)",
                               Err, Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  JitHarness Jit;
  bindReferences(Jit);
  // Compiles the function with its return value as the single observed value, hence at(0). The
  // terminator of the last block must be a return.
  auto result = [&](const char *Name, uint64_t X) {
    Function *F = M->getFunction(Name);
    const Value *R = cast<ReturnInst>(F->back().getTerminator())->getReturnValue();
    return Jit.compile(*F, {R}).run({X}).at(0);
  };
  // The narrowing keeps 16 bits of 0x1234, while the mask of 255 leaves 0x34. For 0x1F000 the cut
  // to 16 bits drops bit 16 before the shift by 12, giving 0xF; the wide shift lets it through and
  // gives 0x1F.
  EXPECT_EQ(result("half_of_narrow", 0x1234), 0x1234u);
  EXPECT_EQ(result("half_of_narrow_wide_mask", 0x1234), 0x34u);
  EXPECT_EQ(result("high_byte_of_half", 0x1F000), 0xFu);
  EXPECT_EQ(result("high_byte_of_half_wide_mask", 0x1F000), 0x1Fu);
  // Done after the runs, because the rewriter works in place. Folding either chain into one call
  // would lower its instruction count.
  for (const char *Name : {"half_of_narrow", "high_byte_of_half"}) {
    Function *F = M->getFunction(Name);
    unsigned Before = F->getInstructionCount();
    vgpu::GPUCodeGenPrepare().runOnFunction(*F);
    EXPECT_EQ(F->getInstructionCount(), Before) << Name;
  }
}

} // namespace
} // namespace vglc_test
