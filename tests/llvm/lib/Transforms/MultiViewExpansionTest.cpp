//===- MultiViewExpansionTest.cpp - One position per view ----------------===//
//
// A vertex stage writing its position from the view index and a varying
// from one source each: what may be expanded, what the expansion writes,
// and that a refusal leaves the module as it was.
//
//===----------------------------------------------------------------------===//
#include "AnalysisManagersTestSupport.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/CtrlDepGraph.h"
#include "llvm/VGPU/MultiViewExpansion.h"

#include "gtest/gtest.h"

#include <memory>
#include <string>

using namespace llvm;

namespace {

// The view index lives in named space 8388608, the uniform in 8388609, the
// input in 8388610 and the storage buffer in 8388611. %VARYING is the value
// written to @v.
const char *const Shader = R"(
@gl_ViewID_OVR = global i32 undef
@gl_Position = global <4 x float> undef
@v = global <4 x float> undef
@u = global <4 x float> undef
@a = global <4 x float> undef
@ssbo = global <4 x float> undef

declare void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr, <4 x float>, i32, i32)

define i32 @helper() {
  ret i32 0
}

define void @main() {
entry:
  %view = load i32, ptr addrspace(8388608) null
  %f = uitofp i32 %view to float
  %pos = insertelement <4 x float> zeroinitializer, float %f, i32 0
  %uni = load <4 x float>, ptr addrspace(8388609) null
  %in = load <4 x float>, ptr addrspace(8388610) null
  %buf = load <4 x float>, ptr addrspace(8388611) null
  %fromview = insertelement <4 x float> %uni, float %f, i32 1
  br label %tail
tail:
  call void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr @gl_Position, <4 x float> %pos, i32 0, i32 4)
  call void @llvm.vgpu.global.fset.reg.p0.v4f32(ptr @v, <4 x float> %VARYING, i32 0, i32 4)
  ret void
}

!vgpu.named_addrspace.bases = !{!0, !1, !2, !3}
!vtarn_cb_locations = !{!4}
!0 = !{ptr @gl_ViewID_OVR}
!1 = !{ptr @u}
!2 = !{ptr @a}
!3 = !{ptr @ssbo}
!4 = !{ptr @u, <7 x i32> <i32 2, i32 -1, i32 0, i32 0, i32 16, i32 0, i32 0>}
)";

// Replaces each occurrence of From. The search resumes after the inserted text, so a To that
// contains From is not expanded again. From must not be empty, since an empty pattern matches at
// any position and the loop would not end. A pattern that is not found leaves the text as it was
// without any error, so the literals passed in have to match Shader down to its spaces and line
// breaks.
std::string replaceAll(std::string S, const std::string &From,
                       const std::string &To) {
  for (size_t At = S.find(From); At != std::string::npos;
       At = S.find(From, At + To.size()))
    S.replace(At, From.size(), To);
  return S;
}

// Appends one symbol node for the global Name to the metadata list List, creating the list on
// first use. The global has to exist in M already, because the lookup gives null for an unknown
// name.
void addSymbol(Module &M, const char *List, const char *Name, uint32_t Code,
               uint32_t Location) {
  vgpu::VGPUSymbolInfo Info;
  Info.value = M.getNamedGlobal(Name);
  Info.kind = 9;
  Info.field2 = 4;
  Info.layout = Location;
  // The shift binds tighter than the or, so the code sits above a low byte of 0x23. Code 206 gives
  // 206 << 8 | 0x23 = 0xCE23, and the location test below gets a code back with (field4 >> 8) &
  // 0xFF.
  Info.field4 = Code << 8 | 0x23;
  M.getOrInsertNamedMetadata(List)->addOperand(
      vgpu::VGPUSymbolInfo::createMDNode(M.getContext(), Info));
}

// What one run leaves for the checks. M belongs to the context handed to run, so that context must
// outlive the Outcome; the tests declare it first for this reason.
struct Outcome {
  bool Changed = false;
  std::string Before, After;
  std::unique_ptr<Module> M;
};

std::string print(const Module &M) {
  std::string S;
  raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

// Builds the shader with Varying stored to @v, runs the expansion on it once and records the
// printed module on both sides of the pass. A non-empty Extra takes the place of the body of
// @helper and must bring its own terminator, without a final line break.
Outcome run(LLVMContext &C, const std::string &Varying, uint32_t Stage,
            uint32_t Views, bool UseMask = false, uint32_t Mask = 0,
            const std::string &Extra = "") {
  SMDiagnostic Err;
  std::string Text = replaceAll(Shader, "%VARYING", Varying);
  if (!Extra.empty())
    Text = replaceAll(Text, "define i32 @helper() {\n  ret i32 0",
                      "define i32 @helper() {\n" + Extra);
  Outcome O;
  O.M = parseAssemblyString(Text, Err, C);
  EXPECT_TRUE(O.M) << Err.getMessage().str();
  // A failed parse has already been reported by the expectation above; returning here keeps the
  // null module from being dereferenced.
  if (!O.M)
    return O;
  Module &M = *O.M;
  addSymbol(M, vgpu::contract::SymbolsInput, "gl_ViewID_OVR", 206, 0);
  addSymbol(M, vgpu::contract::SymbolsInput, "a", 0, 4);
  addSymbol(M, vgpu::contract::SymbolsOutput, "gl_Position", 152, 0);
  addSymbol(M, vgpu::contract::SymbolsOutput, "v", 0, 4);
  // Printed after the symbol nodes are added, so that these nodes do not count as a difference
  // when a refusal is compared with After.
  O.Before = print(M);
  // An analysis must be registered with the function analysis manager before a pass can ask for
  // its result, so this happens before the pass manager runs.
  vgpu_test::AnalysisManagers AM([](vgpu_test::AnalysisManagers &A) {
    A.FAM.registerPass([] { return vgpu::CtrlDepAnalysis(); });
  });
  ModulePassManager MPM;
  MPM.addPass(vgpu::MultiViewExpansionModulePass(
      vgpu::createMultiViewExpansionPass(nullptr, Stage, Views, UseMask, Mask)));
  MPM.run(M, AM.MAM);
  // Whether the module was expanded is read from the marker metadata, not from what the pass
  // manager returns.
  O.Changed = M.getNamedMetadata(vgpu::MultiplePositionMarker) != nullptr;
  O.After = print(M);
  std::string Broken;
  raw_string_ostream OS(Broken);
  // verifyModule returns true for a broken module. The check runs for refused modules as well as
  // expanded ones, and a failure prints the verifier's message with the module text.
  EXPECT_FALSE(verifyModule(M, &OS)) << OS.str() << O.After;
  return O;
}

// In each row @gl_Position depends on the view index through %pos, so the outcome turns on the
// value written to @v and on the stage. %buf is refused although it is not computed from the view
// index. The last row reuses %uni, which is accepted at stage 0, so its refusal can come only from
// stage 3.
TEST(MultiViewExpansion, OnlyThePositionMayDependOnTheView) {
  struct Case {
    const char *Varying;
    uint32_t Stage;
    bool Expanded;
  } Cases[] = {
      {"%uni", 0, true},           // a uniform
      {"%in", 0, true},            // an input
      {"zeroinitializer", 2, true}, // a constant, evaluation stage
      {"%fromview", 0, false},     // computed from the view index
      {"%buf", 0, false},          // a storage buffer load
      {"%uni", 3, false},          // a geometry stage is never expanded
  };
  for (const Case &K : Cases) {
    LLVMContext C;
    Outcome O = run(C, K.Varying, K.Stage, 2);
    EXPECT_EQ(O.Changed, K.Expanded) << K.Varying << " stage " << K.Stage;
    if (!K.Expanded) {
      // A refusal has to leave no trace, not even in metadata, so the whole printed text is
      // compared.
      EXPECT_EQ(O.Before, O.After) << K.Varying;
    }
  }
}

// Checks the shape of an expanded main for two views: one loop counter, no view index load left,
// and the output writes gathered in the last block.
TEST(MultiViewExpansion, MainLoopsOverTheViewsAndWritesEachPositionOnce) {
  LLVMContext C;
  Outcome O = run(C, "%uni", 0, 2);
  ASSERT_TRUE(O.Changed);
  Module &M = *O.M;
  EXPECT_EQ(M.getNamedGlobal("gl_Position"), nullptr);
  EXPECT_EQ(M.getNamedGlobal("gl_ViewID_OVR"), nullptr);
  ASSERT_NE(M.getNamedGlobal("gl_Position[0]"), nullptr);
  ASSERT_NE(M.getNamedGlobal("gl_Position[1]"), nullptr);
  Function &Main = *M.getFunction("main");
  // The view counter runs the body; its loads of the view index are gone.
  unsigned Phis = 0, ViewLoads = 0;
  for (BasicBlock &BB : Main)
    for (Instruction &I : BB) {
      // The input shader has no phi of its own, so the single one expected below is the view
      // counter.
      Phis += isa<PHINode>(I);
      if (auto *L = dyn_cast<LoadInst>(&I))
        ViewLoads += L->getPointerAddressSpace() == 8388608;
    }
  EXPECT_EQ(Phis, 1u);
  EXPECT_EQ(ViewLoads, 0u);
  // The exit writes @v once and each view's position.
  BasicBlock &Exit = Main.back();
  std::vector<std::string> Targets;
  // Collects the first argument of each call in the block in program order. The comparison
  // therefore fails on a missing write, a repeated write or a different order: @v comes first,
  // then the positions by view.
  for (Instruction &I : Exit)
    if (auto *CI = dyn_cast<CallInst>(&I))
      Targets.push_back(CI->getArgOperand(0)->getName().str());
  EXPECT_EQ(Targets, (std::vector<std::string>{"v", "gl_Position[0]",
                                               "gl_Position[1]"}));
  // Two per-view output nodes of code 207, one slot apart.
  std::vector<uint64_t> Locations;
  // @v was added at location 4 as well, but with code 0, so the filter on 207 skips it. Position 0
  // is expected at location 0 and position 1 at 4, four components further on.
  for (MDNode *N : M.getNamedMetadata(vgpu::contract::SymbolsOutput)->operands()) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    if (((Info.field4 >> 8) & 0xFF) == 207)
      Locations.push_back(Info.layout);
  }
  EXPECT_EQ(Locations, (std::vector<uint64_t>{0, 4}));
}

// Mask 1 has bit 0 set and bit 1 clear, so view 0 keeps its computed position while view 1 gets a
// zero vector.
TEST(MultiViewExpansion, ViewMaskZeroesTheViewsItLeavesOut) {
  LLVMContext C;
  Outcome O = run(C, "%uni", 0, 2, /*UseMask=*/true, /*Mask=*/1);
  ASSERT_TRUE(O.Changed);
  // The printer puts quotes around names with brackets, which is why the searched text has them.
  // The second search makes sure that the view in the mask is not zeroed too.
  EXPECT_NE(O.After.find("(ptr @\"gl_Position[1]\", <4 x float> zeroinitializer"),
            std::string::npos)
      << O.After;
  EXPECT_EQ(O.After.find("(ptr @\"gl_Position[0]\", <4 x float> zeroinitializer"),
            std::string::npos)
      << O.After;
}

// %uni at stage 0 is expandable by itself, so the load in @helper is what causes the refusal. main
// never calls @helper, which means that a read outside main counts even when main does not reach
// it.
TEST(MultiViewExpansion, ViewIndexReadOutsideMainRefuses) {
  LLVMContext C;
  Outcome O = run(C, "%uni", 0, 2, false, 0,
                  "  %x = load i32, ptr addrspace(8388608) null\n  ret i32 %x");
  EXPECT_FALSE(O.Changed);
  EXPECT_EQ(O.Before, O.After);
}

TEST(MultiViewExpansion, EveryViewIndexLoadOfMainTakesTheCounter) {
  // A second load of the view index feeds only the position.
  LLVMContext C2;
  SMDiagnostic Err;
  // run can change just the varying and the helper body, so this test does its own setup. The
  // inner call fills in the varying; the outer one swaps the %f line for a second load, a sum of
  // both loads and a %f made from that sum.
  std::string Twice = replaceAll(
      replaceAll(Shader, "%VARYING", "%uni"),
      "  %f = uitofp i32 %view to float\n",
      "  %view2 = load i32, ptr addrspace(8388608) null\n"
      "  %sum = add i32 %view, %view2\n  %f = uitofp i32 %sum to float\n");
  std::unique_ptr<Module> M = parseAssemblyString(Twice, Err, C2);
  ASSERT_TRUE(M) << Err.getMessage().str();
  addSymbol(*M, vgpu::contract::SymbolsInput, "gl_ViewID_OVR", 206, 0);
  addSymbol(*M, vgpu::contract::SymbolsOutput, "gl_Position", 152, 0);
  addSymbol(*M, vgpu::contract::SymbolsOutput, "v", 0, 4);
  vgpu_test::AnalysisManagers AM([](vgpu_test::AnalysisManagers &A) {
    A.FAM.registerPass([] { return vgpu::CtrlDepAnalysis(); });
  });
  ModulePassManager MPM;
  MPM.addPass(vgpu::MultiViewExpansionModulePass(
      vgpu::createMultiViewExpansionPass(nullptr, 0, 2, false, 0)));
  MPM.run(*M, AM.MAM);
  std::string Broken;
  raw_string_ostream OS(Broken);
  EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str();
  // The input contains both the address space and the global, so their absence shows that the
  // expansion took place and that neither load was left behind.
  EXPECT_EQ(print(*M).find("addrspace(8388608)"), std::string::npos) << print(*M);
  EXPECT_EQ(M->getNamedGlobal("gl_ViewID_OVR"), nullptr);
}

} // namespace
