//===- VGPUTTITest.cpp - The target's cost answers, in process ------------===//

#include "VGPUTestMachineFunction.h"
#include "VGPUTargetTransformInfo.h"

#include "llvm/Analysis/InlineCost.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/SourceMgr.h"

using namespace llvm;

namespace {

// Asks the target's TargetTransformInfo for costs in process, without running an optimisation
// pipeline. A test first calls parse, which fills M, and then tti, which runs the target's IR
// analysis on one function of that module. The returned object is queried with made-up types or
// with instructions taken from the parsed function in program order.
struct VGPUTTICosts : ::testing::Test {
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  void parse(const char *Text) {
    SMDiagnostic Err;
    M = parseAssemblyString(Text, Err, Ctx);
    ASSERT_TRUE(M) << Err.getMessage().str();
  }
  // Call parse first, and pass the name of a function in the module: getFunction returns null for
  // an unknown name, and the result is dereferenced.
  TargetTransformInfo tti(const char *Fn) {
    return getVGPUTargetIRAnalysis().run(*M->getFunction(Fn), FAM);
  }
  FunctionAnalysisManager FAM;
};

} // namespace

TEST_F(VGPUTTICosts, MemoryVectorAndArithmetic) {
  parse("define void @f(i32 %x) {\n"
        "  %e = sext i32 %x to i64\n"
        "  %g = getelementptr i8, ptr null, i64 %e\n"
        "  %s = sext i32 %x to i64\n"
        "  %a = add i64 %s, 1\n"
        "  ret void\n}\n");
  TargetTransformInfo T = tti("f");
  auto *V12 = FixedVectorType::get(Type::getFloatTy(Ctx), 12);
  auto *V4 = FixedVectorType::get(Type::getFloatTy(Ctx), 4);
  const auto K = TargetTransformInfo::TCK_RecipThroughput;
  // One 48-byte vector load is priced by address space alone: 6 in space 3, nothing in space 2 and
  // 30 in space 1.
  EXPECT_EQ(T.getMemoryOpCost(Instruction::Load, V12, Align(4), 3, K), 6);
  EXPECT_EQ(T.getMemoryOpCost(Instruction::Load, V12, Align(4), 2, K), 0);
  EXPECT_EQ(T.getMemoryOpCost(Instruction::Load, V12, Align(4), 1, K), 30);
  // The price of an insertion depends on the element index: 1 is free, 2 is not. Extraction at
  // index 2 is free.
  EXPECT_EQ(T.getVectorInstrCost(Instruction::InsertElement, V4, K, 1), 0);
  EXPECT_EQ(T.getVectorInstrCost(Instruction::InsertElement, V4, K, 2), 1);
  EXPECT_EQ(T.getVectorInstrCost(Instruction::ExtractElement, V4, K, 2), 0);
  EXPECT_EQ(T.getArithmeticInstrCost(Instruction::FAdd, V4, K), 5);
  EXPECT_EQ(T.getCmpSelInstrCost(Instruction::FCmp, V4, nullptr, CmpInst::BAD_FCMP_PREDICATE, K), 4);
  EXPECT_EQ(T.getShuffleCost(TargetTransformInfo::SK_ExtractSubvector, V4), 0);
  // The last two arguments are the index and the inserted type. Index 4 is a multiple of the four
  // inserted elements and costs nothing; index 2 is not and costs 4.
  EXPECT_EQ(T.getShuffleCost(TargetTransformInfo::SK_InsertSubvector, V4, {}, K, 4, V4), 0);
  EXPECT_EQ(T.getShuffleCost(TargetTransformInfo::SK_InsertSubvector, V4, {}, K, 2, V4), 4);
  // The sign extension feeding only the GEP is free; the one feeding an add is not.
  auto It = inst_begin(M->getFunction("f"));
  const Instruction &FreeExt = *It;
  // In program order the instructions are %e, %g, %s and %a, so two steps on from %e is %s, the
  // extension used by the add.
  const Instruction &PaidExt = *std::next(It, 2);
  EXPECT_EQ(T.getInstructionCost(&FreeExt, TargetTransformInfo::TCK_SizeAndLatency), 0);
  EXPECT_NE(T.getInstructionCost(&PaidExt, TargetTransformInfo::TCK_SizeAndLatency), 0);
}

TEST_F(VGPUTTICosts, InlineRaiseAndUnrolling) {
  // The two-element vector marks the module as language 7, kind 7. The callees differ in how many
  // 32-bit components their parameters hold: 8, 7, and 4 + 4 = 8 for @mixed, which has just five
  // parameters.
  parse("@__vorx_gShaderLang = constant <2 x i32> <i32 7, i32 7>\n"
        "define void @eight(i32, i32, i32, i32, i32, i32, i32, i32) { ret void }\n"
        "define void @seven(i32, i32, i32, i32, i32, i32, i32) { ret void }\n"
        "define void @mixed(<4 x float>, i32, i32, i32, i32) { ret void }\n"
        "define void @caller() {\n"
        "  call void @eight(i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)\n"
        "  call void @seven(i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)\n"
        "  call void @mixed(<4 x float> zeroinitializer, i32 0, i32 0, i32 0, i32 0)\n"
        "  ret void\n}\n");
  TargetTransformInfo T = tti("caller");
  auto It = inst_begin(M->getFunction("caller"));
  // Derived from LLVM's own default, so the expectation follows if that threshold changes.
  unsigned Raise = 2 * getInlineParams().DefaultThreshold;
  // The iterator moves on with each check, so these three lines must keep the order of the calls
  // in @caller: eight, seven, mixed.
  EXPECT_EQ(T.adjustInliningThreshold(cast<CallBase>(&*It++)), Raise);
  EXPECT_EQ(T.adjustInliningThreshold(cast<CallBase>(&*It++)), 0u);
  EXPECT_EQ(T.adjustInliningThreshold(cast<CallBase>(&*It++)), Raise);
}
