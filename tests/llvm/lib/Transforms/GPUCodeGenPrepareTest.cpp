//===- GPUCodeGenPrepareTest.cpp - Intrinsic families, legacy order -------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/GPUCodeGenPrepare.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {

// Scans the intrinsic table by base name, that is, without type suffixes. 0 means that nothing
// matched, which callers must check before using the id.
unsigned idOf(const std::string &Name) {
  for (unsigned Id = VI::FirstVGPUIntrinsic; Id < VI::EndOfVGPUIntrinsics; ++Id)
    if (VI::getBaseName(Id) == Name)
      return Id;
  return 0;
}

// The first loop shows that the expected members belong to their own family and not to the other;
// the counts then show that nothing else does.
TEST(GPUCodeGenPrepare, IntrinsicFamiliesAreExactlyTheirRuns) {
  unsigned Combines = 0, Maps = 0;
  // Sizes 2 to 32 are 31 values, and with the kinds f and i that makes 62 names per family, such
  // as llvm.vgpu.fcombine2 and llvm.vgpu.fcreate.map2.
  for (unsigned N = 2; N <= 32; ++N)
    for (const char *Kind : {"f", "i"}) {
      unsigned C = idOf(std::string("llvm.vgpu.") + Kind + "combine" +
                        std::to_string(N));
      unsigned M = idOf(std::string("llvm.vgpu.") + Kind + "create.map" +
                        std::to_string(N));
      ASSERT_NE(C, 0u);
      ASSERT_NE(M, 0u);
      EXPECT_TRUE(vgpu::isCombineIntrinsic(C));
      EXPECT_FALSE(vgpu::isCreateMapIntrinsic(C));
      EXPECT_TRUE(vgpu::isCreateMapIntrinsic(M));
      EXPECT_FALSE(vgpu::isCombineIntrinsic(M));
    }
  // Starts at 1 rather than at FirstVGPUIntrinsic, so that an id below that range would be counted
  // too if a predicate accepted it.
  for (unsigned Id = 1; Id < VI::EndOfVGPUIntrinsics; ++Id) {
    Combines += vgpu::isCombineIntrinsic(Id);
    Maps += vgpu::isCreateMapIntrinsic(Id);
  }
  EXPECT_EQ(Combines, 62u);
  EXPECT_EQ(Maps, 62u);
}

// The code-generation step's order: the marks, then the early and the late
// part of the preparation, as hand-registered legacy passes.
TEST(GPUCodeGenPrepare, LegacyPassesRunInTheirOrder) {
  // The IR holds one candidate per rewrite: %q and %r are a multiply feeding an add, and %j masks
  // a shift amount to the low five bits, all that a 32-bit shift can use.
  LLVMContext Ctx;
  vgpu::setTargetTriple(Ctx, "mk3av1-mobile-win32");
  SMDiagnostic Err;
  auto M = parseAssemblyString(R"(
define i16 @f(ptr addrspace(2) %p, i16 %z, i32 %x, i32 %y) {
  %a = load i16, ptr addrspace(2) %p
  %q = mul i16 %a, %a
  %r = add i16 %q, %z
  %j = and i32 %y, 31
  %s = shl i32 %x, %j
  %w = add i32 %s, 1
  %t = trunc i32 %w to i16
  %u = add i16 %r, %t
  ret i16 %u
}
)",
                               Err, Ctx);
  ASSERT_TRUE(M);
  legacy::FunctionPassManager FPM(M.get());
  FPM.add(createGPUCodeGenPreparePass());
  FPM.add(createGPUCodeGenPrepareLatePass());
  legacy::PassManager PM;
  PM.add(createUniformityAnalysisPass(false));
  // Has to run before FPM, since the preparation works on functions that already carry the
  // uniformity marks. The order in which the managers are built does not matter.
  PM.run(*M);
  // A legacy function pass manager needs its initialization before the first function and its
  // finalization after the last; unlike PassManager::run, its run does neither.
  FPM.doInitialization();
  for (Function &F : *M)
    FPM.run(F);
  FPM.doFinalization();
  Function &F = *M->getFunction("f");
  // Imad must end up true, as the multiply-add became a call, and Masked false, as no and
  // instruction may be left.
  bool Imad = false, Masked = false;
  for (Instruction &I : instructions(F)) {
    if (auto *CI = dyn_cast<CallInst>(&I))
      Imad |= CI->getCalledFunction()->getName() == "llvm.vgpu.imad.i16";
    if (I.getOpcode() == Instruction::And)
      Masked = true;
    // The new call is an unmarked operand of a marked add: it gets 0.
    if (isa<CallInst>(I)) {
      EXPECT_EQ(vgpu::getUniformMark(&I), 0);
    }
  }
  EXPECT_TRUE(Imad);
  EXPECT_FALSE(Masked);
  // The attribute is not in the parsed text, so it must have been added by the passes.
  EXPECT_TRUE(F.hasFnAttribute("perwavepmlayoutsafe"));
}

// The backend pipeline places the preparation as our early pass, LLVM's
// part and our late pass; LLVM's part sinks integer addresses whose scale
// becomes a shift when it is a power of two, and leaves alone an access whose
// data was promoted to a buffer.
TEST(GPUCodeGenPrepare, BackendPipelineSinksIntegerAddresses) {
  const char *Triple = "mk3av1-mobile-win32";
  // The target has to be registered before the lookup can find it.
  initializeVGPUTarget();
  std::string E;
  const Target *T = lookupVGPUTarget(Triple, E);
  ASSERT_TRUE(T) << E;
  // createTargetMachine hands over ownership. The cast holds because T is the VGPU target, and it
  // gives access to the compile flags and the pass configuration.
  std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
      T->createTargetMachine(Triple, "", "", TargetOptions(), std::nullopt)));
  TM->getCompileFlags().ShaderKind = 0;

  LLVMContext Ctx;
  vgpu::setTargetTriple(Ctx, Triple);
  SMDiagnostic Err;
  // The addresses are computed in entry and used in another block, which is what makes them
  // candidates for sinking. Their scales are 4 bytes for i32 and 12 for [3 x i32]; %ab repeats the
  // scale of %a4 but feeds the marked load.
  auto M = parseAssemblyString(R"(
define i32 @f(ptr addrspace(1) %p, i32 %i, i1 %c) {
entry:
  %a4 = getelementptr i32, ptr addrspace(1) %p, i32 %i
  %a12 = getelementptr [3 x i32], ptr addrspace(1) %p, i32 %i
  %ab = getelementptr i32, ptr addrspace(1) %p, i32 %i
  br i1 %c, label %use, label %out
use:
  %v4 = load i32, ptr addrspace(1) %a4
  %v12 = load i32, ptr addrspace(1) %a12
  %vb = load i32, ptr addrspace(1) %ab, !promote.to.buffer !0
  %s = add i32 %v4, %v12
  %r = add i32 %s, %vb
  ret i32 %r
out:
  ret i32 0
}
!0 = !{i32 0, i32 0, i32 1}
)",
                               Err, Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  // Address arithmetic follows the module's data layout, so it has to match the target before the
  // passes run.
  M->setDataLayout(TM->createDataLayout());

  legacy::PassManager PM;
  // CodeGenPrepare asks for both the target's cost information and the pass configuration, so both
  // are added to PM ahead of it. PM owns PC from its add on.
  PM.add(createTargetTransformInfoWrapperPass(TM->getTargetIRAnalysis()));
  auto *PC = static_cast<VGPUPassConfig *>(TM->createPassConfig(PM));
  PM.add(PC);
  PC->addCodeGenPrepare();
  // The order is recorded when the passes are added, so it can be checked before anything runs.
  EXPECT_EQ(PC->getAddedOrder(),
            (std::vector<std::string>{"GPUCodeGenPrepare", "CodeGenPrepare",
                                      "GPUCodeGenPrepareLate"}));
  EXPECT_TRUE(PC->getAbsent().empty());
  PM.run(*M);

  BasicBlock *Use = nullptr;
  for (BasicBlock &BB : *M->getFunction("f"))
    if (BB.getName() == "use")
      Use = &BB;
  ASSERT_TRUE(Use);
  bool ShiftBy2 = false, MulBy12 = false, SunkMul = false;
  // Just the block of the loads is searched. The address of the promoted load may stay a
  // getelementptr because it remains in entry.
  for (Instruction &I : *Use) {
    EXPECT_FALSE(isa<GetElementPtrInst>(I)) << "sunk address not integer";
    const APInt *K = nullptr;
    // LLVM names the address arithmetic it sinks sunkaddr. A two-operand one with a constant on
    // the right is the scaling of the index.
    if (I.getName().starts_with("sunkaddr") && I.getNumOperands() == 2)
      if (auto *C = dyn_cast<ConstantInt>(I.getOperand(1)))
        K = &C->getValue();
    if (!K)
      continue;
    // Scale 4 has to appear as a shift by 2 and scale 12 as a multiply; a multiply by 4 would mean
    // that the power of two was not turned into a shift.
    ShiftBy2 |= I.getOpcode() == Instruction::Shl && *K == 2;
    MulBy12 |= I.getOpcode() == Instruction::Mul && *K == 12;
    SunkMul |= I.getOpcode() == Instruction::Mul && *K == 4;
  }
  EXPECT_TRUE(ShiftBy2);
  EXPECT_TRUE(MulBy12);
  EXPECT_FALSE(SunkMul);
  auto *Promoted = cast<LoadInst>(&*std::find_if(
      Use->begin(), Use->end(), [](Instruction &I) {
        return I.getMetadata("promote.to.buffer") != nullptr;
      }));
  // The load still uses the original address from entry, so it was not sunk.
  EXPECT_EQ(Promoted->getPointerOperand()->getName(), "ab");
}

} // namespace
