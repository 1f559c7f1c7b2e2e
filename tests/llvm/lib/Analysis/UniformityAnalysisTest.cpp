//===- UniformityAnalysisTest.cpp - Reading the marks, the legacy pass ----===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/Analysis/TargetTransformInfoImpl.h"
#include "llvm/Analysis/UniformityAnalysis.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Returns null after printing the diagnostic when the text does not parse; callers assert on the
// result before using it. The context must outlive the returned module.
std::unique_ptr<Module> parse(LLVMContext &Ctx, const char *Text) {
  SMDiagnostic Err;
  auto M = parseAssemblyString(Text, Err, Ctx);
  if (!M)
    Err.print("UniformityAnalysisTest", errs());
  return M;
}

// Returns the first match in module order, or null. Value names are unique only within a function,
// so a test with several functions needs distinct names to get the instruction it means.
Instruction *findInst(Module &M, StringRef Name) {
  for (Function &F : M)
    for (Instruction &I : instructions(F))
      if (I.getName() == Name)
        return &I;
  return nullptr;
}

TEST(UniformityAnalysis, IsMarkedUniformReadsTheMark) {
  LLVMContext Ctx;
  auto M = parse(Ctx, R"(
define i32 @f(i32 %x) {
  %a = add i32 %x, 1
  %b = add i32 %a, 1
  %c = add i32 %b, 1, !uniform !{i64 1}
  %d = add i32 %c, 1, !uniform !{!"3"}
  ret i32 %d
}
)");
  ASSERT_TRUE(M);
  Instruction *A = findInst(*M, "a");
  Instruction *B = findInst(*M, "b");
  // Without a mark an instruction is not taken as uniform.
  EXPECT_FALSE(vgpu::isMarkedUniform(A));
  // Uniformity does not grow or shrink with the number: 0, 1 and 3 count, while 2 and values from
  // 4 up in this table do not.
  const struct {
    unsigned Mark;
    bool Uniform;
  } Cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, false}, {7, false}};
  for (const auto &C : Cases) {
    // Marks the same instruction again on each turn, so this also checks that a new mark replaces
    // the previous one.
    vgpu::setUniformMark(B, C.Mark);
    EXPECT_EQ(vgpu::isMarkedUniform(B), C.Uniform) << C.Mark;
  }
  // A mark of another integer type still counts; a non-integer never.
  EXPECT_TRUE(vgpu::isMarkedUniform(findInst(*M, "c")));
  EXPECT_FALSE(vgpu::isMarkedUniform(findInst(*M, "d")));
}

// The legacy pass as the code-generation step runs it, with its analyses
// computed on the fly per function.
TEST(UniformityAnalysis, LegacyPassMarksLikeTheWrapper) {
  LLVMContext Ctx;
  auto M = parse(Ctx, R"(
declare i32 @llvm.opencl.get.local.id(i32)
define i32 @f(ptr addrspace(2) %p) {
entry:
  %a = load i32, ptr addrspace(2) %p
  %id = call i32 @llvm.opencl.get.local.id(i32 0)
  %c = icmp eq i32 %id, 0
  br i1 %c, label %t, label %j
t:
  %u = add i32 %a, 1
  br label %j
j:
  %r = phi i32 [ %u, %t ], [ %a, %entry ]
  ret i32 %r
}
define i32 @g(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
)");
  ASSERT_TRUE(M);
  legacy::PassManager PM;
  PM.add(createUniformityAnalysisPass(false));
  // Writing the marks changes the module, so the run has to report true.
  EXPECT_TRUE(PM.run(*M));
  // A load from address space 2 through an argument keeps the strongest result here, 3, while the
  // local ID has the mark -1.
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "a")), 3);
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "id")), -1);
  // The operands of u are uniform, but its block runs only for threads that take the divergent
  // branch. The mark drops to 0, which isMarkedUniform still accepts.
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "u")), 0);
  // Both incoming values are uniform, yet which one arrives depends on the divergent %c, so the
  // phi itself is not.
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "r")), -1);
  // The second function gets its own analyses; the divergent branch in f has no effect on g.
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "y")), 3);
}

// Divergence sources of the initial-state table, for LLVM's own analysis.
// The named address spaces and the register reads depend on the module's
// symbol tables; for those the marks decide.
class TableTTIImpl : public TargetTransformInfoImplCRTPBase<TableTTIImpl> {
public:
  // The hooks below replace those of the base by name and without the override keyword. A misspelt
  // hook would still compile and leave the base's default in force.
  explicit TableTTIImpl(const DataLayout &DL)
      : TargetTransformInfoImplCRTPBase<TableTTIImpl>(DL) {}
  // LLVM computes divergence only for targets that report divergent branches. With false here,
  // nothing would be divergent and the comparison could not fail.
  bool hasBranchDivergence(const Function * = nullptr) const { return true; }
  bool isAlwaysUniform(const Value *) const { return false; }
  bool isSourceOfDivergence(const Value *V) const {
    // Arguments and constants are not sources, so function arguments start out uniform.
    const auto *I = dyn_cast<Instruction>(V);
    if (!I)
      return false;
    if (const auto *L = dyn_cast<LoadInst>(I)) {
      // Threads reading the same address can see different values here, so this comes before the
      // address space is considered.
      if (L->isVolatile() || L->isAtomic())
        return true;
      unsigned AS = L->getPointerAddressSpace();
      // Takes the mark as given: for these loads the comparison checks what follows from the
      // value, not the load's own mark.
      if (AS >= 0x800000)
        return !vgpu::isMarkedUniform(I);
      // Loads from address space 1 are sources unless the metadata vouches for them.
      if (AS == 1)
        return !L->getMetadata("read_only_global_uniform_load");
      // Of the remaining address spaces only 2 and 5 give uniform loads from a uniform address.
      return AS != 2 && AS != 5;
    }
    if (const auto *G = dyn_cast<GetElementPtrInst>(I))
      return G->getAddressSpace() == 0 || G->getAddressSpace() == 4;
    const auto *CB = dyn_cast<CallBase>(I);
    // Other instructions are no sources; they become divergent only through their operands or
    // through control flow.
    if (!CB)
      return false;
    const Function *F = CB->getCalledFunction();
    // An indirect call has no known callee, and an ordinary function could return anything, so
    // both count as divergent.
    if (!F || !F->getName().starts_with("llvm."))
      return true;
    StringRef N = F->getName();
    // Accepts the bare name or an overload suffix after a dot: "llvm.sin" matches "llvm.sin.f32"
    // but not "llvm.sinh.f32".
    auto named = [&](StringRef Base) {
      return N == Base || N.starts_with((Base + ".").str());
    };
    for (const char *Always : {"llvm.opencl.get.global.id",
                               "llvm.opencl.get.local.id",
                               "llvm.opencl.get.local.linear.id",
                               "llvm.vgpu.calc.offset.bary.coords",
                               "llvm.vgpu.eval.pulled", "llvm.vgpu.gather4",
                               "llvm.vgpu.getpos", "llvm.vgpu.interp.at",
                               "llvm.vgpu.isampler", "llvm.vgpu.ldlv",
                               "llvm.vgpu.rgetpos", "llvm.vgpu.samplergp"})
      if (named(Always))
        return true;
    // Not being a source does not make the result uniform: the sine of a divergent operand is
    // still divergent by propagation.
    for (const char *Never :
         {"llvm.cos", "llvm.exp2", "llvm.log2", "llvm.sin", "llvm.sqrt",
          "llvm.vgpu.image.query", "llvm.vgpu.rcp", "llvm.vgpu.rsq",
          "llvm.opencl.get.group.id"})
      if (named(Never))
        return false;
    if (named("llvm.vgpu.fload.component") ||
        named("llvm.vgpu.iload.component"))
      return !I->getMetadata("read_only_global_uniform_load");
    if (named("llvm.vgpu.global.fget.reg") ||
        named("llvm.vgpu.global.iget.reg"))
      return !vgpu::isMarkedUniform(I);
    // An intrinsic that touches no memory depends on its operands alone, so propagation covers it.
    // The others are treated as sources to stay on the cautious side.
    return !F->doesNotAccessMemory();
  }
};

// Every instruction the marks call uniform (0, 1 or 3) is uniform for
// LLVM's analysis given the same sources: the marks miss no data, control
// or loop-exit divergence.
TEST(UniformityAnalysis, MarksAreUniformForLLVMsAnalysis) {
  for (const char *Fixture :
       {"UniformityAnalysis-marks.ll", "UniformityAnalysis-perwave.ll"}) {
    SCOPED_TRACE(Fixture);
    LLVMContext Ctx;
    vgpu::setTargetTriple(Ctx, "mk3av1-mobile-win32");
    SMDiagnostic Err;
    auto M = parseAssemblyFile(
        std::string(VGLC_ANALYSIS_FIXTURE_DIR) + "/" + Fixture, Err, Ctx);
    ASSERT_TRUE(M) << Err.getMessage().str();
    legacy::PassManager PM;
    PM.add(createUniformityAnalysisPass(false));
    // The marks have to exist before LLVM's analysis runs, because TableTTIImpl reads some of
    // them.
    PM.run(*M);

    FunctionAnalysisManager FAM;
    // The first registration of an analysis wins, so this must come before
    // registerFunctionAnalyses, which would otherwise install the default target information
    // without the table.
    FAM.registerPass([] {
      return TargetIRAnalysis([](const Function &F) {
        return TargetTransformInfo(TableTTIImpl(F.getParent()->getDataLayout()));
      });
    });
    PassBuilder PB;
    PB.registerFunctionAnalyses(FAM);
    unsigned Marked = 0;
    for (Function &F : *M) {
      if (F.isDeclaration())
        continue;
      UniformityInfo &UI = FAM.getResult<UniformityInfoAnalysis>(F);
      for (Instruction &I : instructions(F)) {
        // The check goes one way: an instruction may be uniform for LLVM and still lack a uniform
        // mark.
        if (!vgpu::isMarkedUniform(&I))
          continue;
        ++Marked;
        EXPECT_FALSE(UI.isDivergent(&I))
            << F.getName().str() << ": " << I.getName().str() << " marked "
            << vgpu::getUniformMark(&I);
      }
    }
    // Guards against an empty pass: if nothing were marked uniform, the loop above would check
    // nothing and succeed.
    EXPECT_GT(Marked, 0u);
  }
}

} // namespace
