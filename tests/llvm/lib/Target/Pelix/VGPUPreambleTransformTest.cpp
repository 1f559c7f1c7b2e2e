//===- VGPUPreambleTransformTest.cpp - Uniform work into a preamble -------===//
//
// The preamble transformation on small fragment shaders whose instructions
// carry "uniform" marks: the budget, the profitability ratio, the names of
// the preamble constants, the abandons, existing markers, and the hoisting
// service.
//
//===----------------------------------------------------------------------===//
#include "VGPUIRPassTestSupport.h"

#include "VGPUPreambleTransform.h"

#include "llvm/IR/Instructions.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/FileSystem.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// A hidden option of the pass, set for one scope.
struct OptionScope {
  // The cast is unchecked: the name has to be that of a registered bool option.
  cl::opt<bool> *O;
  explicit OptionScope(const char *Name)
      : O(static_cast<cl::opt<bool> *>(cl::getRegisteredOptions()[Name])) {
    O->setValue(true);
  }
  // Resets to false and not to the earlier value, so two nested scopes for the same option would
  // end with the inner one.
  ~OptionScope() { O->setValue(false); }
};

// Besides the limit this defines !77, the node the "uniform" marks refer to. A body with such
// marks needs this text appended or its own definition of !77.
std::string limits(unsigned L) {
  return "!vgpu.constant_store.limits = !{!900}\n!900 = !{i32 " +
         std::to_string(L) + "}\n!77 = !{i32 3}\n";
}

// A fragment shader (language 1, kind 15): one uniform add of two loads'
// results feeding N non-uniform adds.
std::string shader(unsigned NonUniform, unsigned UniformAdds = 1) {
  std::string S = "define void @main(i32 %in, ptr %p) {\nentry:\n"
                  "  %a = load i32, ptr addrspace(1) null, !uniform !77\n";
  for (unsigned I = 0; I != UniformAdds; ++I)
    S += "  %" + std::to_string(I) + " = add i32 %a, " + std::to_string(I + 1) +
         ", !uniform !77\n";
  // Each add takes the result of the one before it and the store takes the last, so none of them
  // is dead.
  std::string Last = "%in";
  for (unsigned I = 0; I != NonUniform; ++I) {
    std::string N = "%n" + std::to_string(I);
    // Takes the uniform results in turn: with two of them %n0 reads %0 and %n1 reads %1, so each
    // needs a preamble constant.
    S += "  " + N + " = add i32 " + Last + ", %" +
         std::to_string(I % UniformAdds) + "\n";
    Last = N;
  }
  S += "  store i32 " + Last + ", ptr %p\n  ret void\n}\n";
  return S;
}

// Parses a module, runs the transformation once and has the result verified, all in the
// constructor. Tests then look at Changed and at the module text. Changed is also false when
// parsing fails.
struct Transformed {
  IRPassFixture F;
  bool Changed = false;
  Transformed(const std::string &Body, unsigned Kind = 15, unsigned Lang = 1) {
    if (!F.parse(Body, Kind, Lang))
      return;
    VGPU::VGPUPreambleTransformPass P(nullptr, true, false);
    Changed = P.transformModule(*F.M);
    EXPECT_TRUE(F.verified());
  }
  bool hasPreamble() const {
    // A plain text search: a declaration of the marker counts as much as a call to it.
    return F.text().find("llvm.vgpu.preamble.begin") != std::string::npos;
  }
};

TEST(PreambleTransform, ZeroBudgetLeavesTheModule) {
  // With the stress option set, the lack of budget still has to win.
  OptionScope Stress("stress-preamble");
  // 4 x 8 components of limit against 32 reserved.
  Transformed R(shader(3) + limits(8));
  EXPECT_FALSE(R.Changed);
  EXPECT_FALSE(R.hasPreamble());
}

// Ten adds give 1/10, which is just enough; eleven give 1/11, about 0.09, which is not.
TEST(PreambleTransform, UniformCostAgainstTheRest) {
  // One uniform add (cost 1) against N non-uniform adds: 0.1 is inclusive.
  for (auto [N, Expect] : {std::pair{10u, true}, {11u, false}}) {
    std::string S = "define void @main(i32 %in, ptr %p) {\n"
                    "  %u = add i32 %in, 1, !uniform !77\n";
    std::string Last = "%in";
    for (unsigned I = 0; I != N; ++I) {
      std::string Name = "%n" + std::to_string(I);
      S += "  " + Name + " = add i32 " + Last + ", %u\n";
      Last = Name;
    }
    S += "  store i32 " + Last + ", ptr %p\n  ret void\n}\n";
    Transformed R(S + limits(192));
    EXPECT_EQ(R.hasPreamble(), Expect) << N;
    // Holds for both counts: no helper function of the pass may stay behind, whether a preamble
    // was made or not.
    EXPECT_EQ(R.F.text().find("@__preamble_"), std::string::npos);
  }
}

TEST(PreambleTransform, ConstantsAreNamedByTheBudgetLeft) {
  // Budget (4 x 16 - 32) / 4 = 8: two unnamed scalars end in 7 and 6.
  Transformed R(shader(2, 2) + limits(16));
  ASSERT_TRUE(R.hasPreamble()) << R.F.text();
  std::string Text = R.F.text();
  // Each uniform result is stored to its own constant in the preamble, and the shader body, now
  // under "main_shader", reads it back from there.
  expectChecks(Text, {"@preamble_7 = internal addrspace(2) global i32 0",
                      "@preamble_6 = internal addrspace(2) global i32 0",
                      "preamble_uid = call i32 @llvm.vgpu.preamble.begin()",
                      "store i32 %", "@preamble_7", "call void @llvm.vgpu.preamble.end",
                      "main_shader:", "call i32 @llvm.vgpu.global.iget.reg",
                      "(ptr addrspace(2) @preamble_7, i32 0, i32 1)",
                      "NOT:define internal void @__preamble_main"},
               "names");
  // One metadata operand is expected per preamble constant, hence two for the two adds.
  NamedMDNode *N = R.F.M->getNamedMetadata("vgpu.preamble.const");
  ASSERT_TRUE(N);
  EXPECT_EQ(N->getNumOperands(), 2u);
}

TEST(PreambleTransform, MemoryAndFencesAbandonEvenUnderStress) {
  OptionScope Stress("stress-preamble");
  // A volatile load, an atomic store, a fence and a load from address space 5. Each carries the
  // uniform mark, so it is the kind of access that has to stop the transformation and not a
  // missing mark.
  const char *Bad[] = {
      "  %v = load volatile i32, ptr %p, !uniform !77\n",
      "  store atomic i32 %0, ptr %p seq_cst, align 4, !uniform !77\n",
      "  fence seq_cst, !uniform !77\n",
      "  %v = load i32, ptr addrspace(5) null, !uniform !77\n",
  };
  for (const char *B : Bad) {
    std::string S = shader(2);
    // Goes in after the store, where %0, which the atomic store writes, is already defined.
    S.insert(S.find("  ret void"), B);
    Transformed R(S + limits(192));
    EXPECT_FALSE(R.hasPreamble()) << B;
    EXPECT_FALSE(R.Changed) << B;
  }
}

TEST(PreambleTransform, ExistingMarkersTakeTheCopy) {
  std::string S = shader(2);
  // A replacement of length 0 is an insertion: the marker pair goes in front of the first load,
  // with nothing between the two calls.
  S.replace(S.find("  %a = load"), 0,
            "  %m = call i32 @llvm.vgpu.preamble.begin()\n"
            "  call void @llvm.vgpu.preamble.end(i32 %m)\n");
  Transformed R("declare i32 @llvm.vgpu.preamble.begin()\n"
        "declare void @llvm.vgpu.preamble.end(i32)\n" +
        S + limits(192));
  ASSERT_TRUE(R.hasPreamble());
  std::string Text = R.F.text();
  // The body is not split here, since the copied work goes between the markers that are already in
  // place.
  EXPECT_EQ(Text.find("main_shader"), std::string::npos) << Text;
  expectChecks(Text, {"%m = call i32 @llvm.vgpu.preamble.begin()",
                      "store i32", "@preamble_", "call void @llvm.vgpu.preamble.end(i32 %m)"},
               "markers");
}

TEST(PreambleTransform, GraphDumpGoesToTheDebugStreamNotToFiles) {
  OptionScope Debug("debug-preamble"), CFG("cfg-preamble"),
      Stress("stress-preamble");
  SmallString<64> Dir, Old;
  ASSERT_FALSE(sys::fs::createUniqueDirectory("preamble-dump", Dir));
  ASSERT_FALSE(sys::fs::current_path(Old));
  // Moving into a new, empty directory means that a dump written under a relative name would be
  // found and counted below.
  ASSERT_FALSE(sys::fs::set_current_path(Dir));
  testing::internal::CaptureStderr();
  {
    // Two blocks joined by one branch, which is the smallest body that gives the dumped graph an
    // edge.
    Transformed R("define void @main(i32 %in, ptr %p) {\nentry:\n"
                  "  %u = add i32 %in, 1, !uniform !77\n  br label %b\n"
                  "b:\n  %n = add i32 %in, %u\n  store i32 %n, ptr %p\n"
                  "  ret void\n}\n" +
                  limits(192));
    EXPECT_TRUE(R.hasPreamble());
  }
  // The capture covers the whole transformation, which has finished inside the scope above.
  std::string Err = testing::internal::GetCapturedStderr();
  std::error_code EC;
  unsigned Files = 0;
  for (sys::fs::directory_iterator It(Dir, EC), E; It != E && !EC;
       It.increment(EC))
    ++Files;
  // The old directory is restored before the temporary one is deleted, so that the process is not
  // left in a directory that no longer exists.
  ASSERT_FALSE(sys::fs::set_current_path(Old));
  sys::fs::remove_directories(Dir);
  EXPECT_EQ(Files, 0u);
  expectChecks(Err, {"MultiBB Kernel\n", "Kernel CFG:\n", "kernel ",
                     ".dot.txt", "digraph main{\n", "node [color=green];",
                     "\"entry(1)\"->\"b(0)\";\n", "preamble ", "digraph __preamble_main{",
                     "Preamble generated for main\n"},
               "dump");
}

// The address uses %i directly and again through %j, so its copy needs a copy of %i first, then
// one of %j, and itself last.
TEST(PreambleHoisting, PlacesCopiesInDependencyOrder) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(R"(
@g = addrspace(1) global [16 x i32] zeroinitializer
define void @main(i32 %x, ptr %out) {
  %i = add i32 %x, 1, !uniform !77
  %j = shl i32 %i, 2, !uniform !77
  %a = getelementptr [16 x i32], ptr addrspace(1) @g, i32 %i, i32 %j, !uniform !77
  %v = load i32, ptr addrspace(1) %a
  store i32 %v, ptr %out
  ret void
}
!77 = !{i32 3}
)"));
  Function &Main = *F.M->getFunction("main");
  // The third instruction of the entry block is %a. The iterator is taken before hoisting, while
  // the block still starts with %i.
  auto *A = cast<Instruction>(&*std::next(Main.front().begin(), 2));
  VGPU::VGPUPreambleTransformPass P(nullptr, true, false);
  // No markers yet: the entry splits off "main_shader".
  Instruction *C = P.hoistIntoPreamble(A, true, false, false);
  ASSERT_TRUE(C);
  ASSERT_TRUE(F.verified());
  std::string Text = F.text();
  expectChecks(Text, {"preamble_uid = call i32 @llvm.vgpu.preamble.begin()",
                      "= add i32 %x, 1", "= shl i32 %", "= getelementptr [16 x i32]",
                      "call void @llvm.vgpu.preamble.end", "main_shader:",
                      "%i = add i32 %x, 1"},
               "first");
  // A second call places second copies; the first is not found.
  Instruction *D = P.hoistIntoPreamble(A, true, false, false);
  ASSERT_TRUE(D);
  // Each call makes fresh copies, so a caller that wants to reuse one has to keep the returned
  // pointer.
  EXPECT_NE(C, D);
  // Without operands the copy refers to the main body's values.
  Instruction *E = P.hoistIntoPreamble(A, false, false, false);
  ASSERT_TRUE(E);
  // Operand 1 is the index %i. Operand 0 is the global @g, which would be equal whether or not
  // operands were copied.
  EXPECT_EQ(E->getOperand(1), A->getOperand(1));
  // (The caller rewires such a copy; this one goes.)
  E->eraseFromParent();
  // An instruction of the preamble block gives null.
  EXPECT_EQ(P.hoistIntoPreamble(C, true, false, false), nullptr);
  // This depends on the erase above: the copy E stood in the preamble but used %i, which is
  // defined after it.
  EXPECT_TRUE(F.verified());
}

TEST(PreambleHoisting, ANonUniformOperandLeavesNoClonesBehind) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(R"(
define void @main(i32 %x, ptr %out) {
  %i = add i32 %x, 1
  %j = shl i32 %i, 2, !uniform !77
  store i32 %j, ptr %out
  ret void
}
!77 = !{i32 3}
)"));
  Function &Main = *F.M->getFunction("main");
  Instruction *I = &Main.front().front();
  Instruction *J = I->getNextNode();
  // A copy of %j would use %i and a copy of %i would use %x, so these two counts reveal a copy
  // left anywhere in the function.
  unsigned UsesOfI = I->getNumUses(), UsesOfX = Main.getArg(0)->getNumUses();
  VGPU::VGPUPreambleTransformPass P(nullptr, true, false);
  // %j is marked uniform but its operand %i is not, so the request is answered with null.
  EXPECT_EQ(P.hoistIntoPreamble(J, true, true, false), nullptr);
  // The clones were deleted: nothing new uses %i or %x.
  EXPECT_EQ(I->getNumUses(), UsesOfI);
  EXPECT_EQ(Main.getArg(0)->getNumUses(), UsesOfX);
}

} // namespace
