//===- VGPUScalarizationTest.cpp - Vector values as scalar components ----===//
#include "VGPUIRPassTestSupport.h"

#include "VGPUScalarization.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Carries one module through a single run of the pass and keeps what the tests look at: the pass's
// return value, the text afterwards, and whether that text differs from the text before. All the
// work is done in the constructor.
struct Scalarized {
  IRPassFixture F;
  bool Changed = false;
  std::string Text;
  // Parses Body for language Lang and kind Kind, element 3 of the
  // shader-kind global set to Elt3, and scalarizes it.
  explicit Scalarized(const std::string &Body, unsigned Kind = 15,
                      unsigned Lang = 1, unsigned Elt3 = 0) {
    // On a parse failure the pass does not run, Text stays empty and both flags stay false, so a
    // check that looks for expected text fails instead of passing by accident.
    if (!F.parse(Body, Kind, Lang))
      return;
    // Zero leaves the global as parse set it up. Otherwise its whole initializer is replaced, so
    // language and kind have to be written again at elements 0 and 1 next to the new element 3.
    if (Elt3) {
      GlobalVariable *G = F.M->getGlobalVariable("__vorx_gShaderLang");
      Type *I32 = Type::getInt32Ty(F.Ctx);
      G->setInitializer(ConstantVector::get(
          {ConstantInt::get(I32, Lang), ConstantInt::get(I32, Kind),
           ConstantInt::get(I32, 0), ConstantInt::get(I32, Elt3)}));
    }
    // Taken after the global is edited, so that Unchanged measures the effect of the pass alone
    // and not that of the new initializer.
    std::string Before = F.text();
    VGPUScalarizationPass P;
    Changed = P.runOnModule(*F.M);
    F.verified();
    Text = F.text();
    Unchanged = Text == Before;
  }
  // Found by comparing text, independently of Changed, so a test can catch a pass that reports a
  // change it did not make or makes one it does not report.
  bool Unchanged = false;
};

// Counts matches that do not overlap, since the search resumes behind the last match: "aa" occurs
// once in "aaa". What must not be empty, because the search moves forward by its length.
unsigned count(const std::string &Text, const std::string &What) {
  unsigned N = 0;
  for (size_t At = Text.find(What); At != std::string::npos;
       At = Text.find(What, At + What.size()))
    ++N;
  return N;
}

// The product is defined in one block and returned from another. The gate test below pairs this
// with OneBlock to show that the number of blocks can decide whether main is rewritten.
const char *const TwoBlocks =
    "define <4 x float> @main(<4 x float> %a) {\n"
    "entry:\n  %m = fmul <4 x float> %a, %a\n  br label %next\n"
    "next:\n  ret <4 x float> %m\n}\n";
// The same product within a single block. The vector declaration of @ext has no body to rewrite
// and has to come through the pass with its signature intact.
const char *const OneBlock =
    "declare <4 x float> @ext(<4 x float>)\n"
    "define <4 x float> @main(<4 x float> %a) {\n"
    "  %m = fmul <4 x float> %a, %a\n  ret <4 x float> %m\n}\n";

// Three things decide whether the pass rewrites main: the shader kind, element 3 of the
// shader-kind global, and the number of blocks. Kinds 7, 14 and 15 are rewritten even with one
// block, but a set element 3 stops kind 15, and also kind 1, while kind 7 ignores it. The other
// kinds tried below need a second block.
TEST(ScalarizationGates, ShaderKindsAndOptions) {
  struct Case {
    const char *Name;
    const char *IR;
    unsigned Kind, Elt3;
    bool Rewritten;
  } Cases[] = {
      {"kind 15, element 3 zero", OneBlock, 15, 0, true},
      {"kind 15, element 3 set", OneBlock, 15, 1, false},
      {"kind 1, element 3 set", OneBlock, 1, 7, false},
      {"kind 7, one block", OneBlock, 7, 0, true},
      {"kind 14, one block", OneBlock, 14, 0, true},
      {"kind 7, element 3 is not read", OneBlock, 7, 1, true},
  };
  for (const Case &C : Cases) {
    Scalarized S(C.IR, C.Kind, 1, C.Elt3);
    // The return value and the text are checked separately, as a wrong return value would mislead
    // the pass manager about which analyses are still valid.
    EXPECT_EQ(S.Changed, C.Rewritten) << C.Name;
    EXPECT_EQ(S.Unchanged, !C.Rewritten) << C.Name;
    EXPECT_NE(S.Text.find("declare <4 x float> @ext(<4 x float>)"),
              std::string::npos)
        << C.Name;
  }
  // With these kinds a single-block main stays as it is, while two blocks are enough to have it
  // rewritten. Kinds 1, 7, 14 and 15 are left to the table above.
  for (unsigned Kind : {0u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 13u}) {
    Scalarized One(OneBlock, Kind);
    EXPECT_TRUE(One.Unchanged) << "kind " << Kind;
    Scalarized Two(TwoBlocks, Kind);
    EXPECT_TRUE(Two.Changed) << "kind " << Kind;
    // A component is named after its vector plus an underscore and the lane, so lane 3 of %m is
    // %m_3, computed from lane 3 of the operands.
    EXPECT_NE(Two.Text.find("%m_3 = fmul float %a_3, %a_3"), std::string::npos)
        << "kind " << Kind;
  }
  {
    // The table above shows kind 7 being rewritten even with one block, so an untouched module
    // here comes from the option. The braces limit the option to this check.
    ScopedOption Off(DisableScalarization, true);
    Scalarized S(TwoBlocks, 7);
    EXPECT_TRUE(S.Unchanged);
    EXPECT_FALSE(S.Changed);
  }
}

TEST(ScalarizationGates, PassObject) {
  initializeVGPUTarget();
  std::unique_ptr<ModulePass> P(createVGPUScalarizationPass());
  // The pass object and the registry hold separate strings, "Scalarize" here and "Scalarizing"
  // below. Changing one does not change the other, and both are pinned.
  EXPECT_EQ(P->getPassName(), "Scalarize Pelix BC instructions");
  const PassInfo *PI =
      PassRegistry::getPassRegistry()->getPassInfo(&VGPUScalarizationPass::ID);
  ASSERT_TRUE(PI);
  // Looking the pass up by its argument string has to reach the same record as looking it up by
  // the address of its ID.
  EXPECT_EQ(PI, PassRegistry::getPassRegistry()->getPassInfo(
                    StringRef("VGPUScalarization")));
  EXPECT_EQ(PI->getPassName(), StringRef("Scalarizing Pelix BC instructions"));
  // A CFG-only pass depends on nothing but the shape of the control flow graph. This one reads and
  // rewrites instructions, so it must not be registered as one.
  EXPECT_FALSE(PI->isCFGOnlyPass());
  EXPECT_FALSE(PI->isAnalysis());
}

TEST(ScalarizationBlocks, NamesArgumentsAndLayout) {
  // Both extracts fold to the components made at the top of entry: %x becomes %q_0 and %y becomes
  // %q_1. The block done returns first in the source order and so moves behind more and tail,
  // although the branch in entry still names it first.
  Scalarized S("define float @main(<2 x float> %q, i1 %c) {\n"
               "entry:\n  br i1 %c, label %done, label %more\n"
               "done:\n  %x = extractelement <2 x float> %q, i32 0\n"
               "  ret float %x\n"
               "more:\n  %y = extractelement <2 x float> %q, i32 1\n"
               "  br label %tail\n"
               "tail:\n  ret float %y\n}\n");
  // The vector argument's components open the entry block; the first
  // returning block's new block ends the function; every block keeps its
  // name; the copies are folded away.
  expectChecks(S.Text,
               {"entry:\n  %q_0 = extractelement <2 x float> %q, i32 0\n"
                "  %q_1 = extractelement <2 x float> %q, i32 1\n"
                "  br i1 %c, label %done, label %more",
                "more:", "tail:", "ret float %q_1", "done:", "ret float %q_0",
                "NOT:_extract_", "NOT:entry_:", "NOT:fadd"},
               "layout");
}

// The expected names follow a scheme. %m_0, %m_1 and so on are the components of %m, %m_v is the
// vector rebuilt from them by a create.map call, and a suffix _s marks an instruction kept as one
// piece, such as the GEP %g_s or the bitcast %w_s. A scalar PHI is the exception: it takes _0.
TEST(ScalarizationInstructions, ComponentsAndCombines) {
  // Combine markers cover the components in groups: eight integers give 4 + 4, six halves 4 + 2,
  // three integers one group of 3. The four-element PHI gets a marker, the eight-element PHI gets
  // none. The markers return nothing; a user that needs the whole vector, such as a store, takes
  // the create.map result instead.
  struct Case {
    // Printed with a failing check, since the rows share one loop and a line number alone would
    // not tell which row broke.
    const char *Name;
    // Undefined lanes turn into zero in these rows. Inserting %a_2 into lane 1 of an undef vector
    // gives 0, %a_2, 0, 0. The shuffle mask <7, poison, 0> over two four-element vectors gives
    // %b_3, 0, %a_0, as index 7 is lane 7 - 4 = 3 of the second operand.
    const char *IR;
    // Entries starting with NOT: name text that must be absent. They show, for example, that
    // extracts and copies fold away instead of lingering beside the components. The bitcast row
    // needs both forms: equal element sizes are cast lane by lane, while <2 x i16> to i32 has no
    // matching lanes and casts the rebuilt vector.
    std::vector<std::string> Checks;
  } Cases[] = {
      {"fmul of four floats",
       "define void @main(<4 x float> %a, <4 x float> %b, ptr %p) {\n"
       "  %m = fmul fast <4 x float> %a, %b\n"
       "  store <4 x float> %m, ptr %p\n  ret void\n}\n",
       {"%m_0 = fmul fast float %a_0, %b_0", "%m_1 = fmul fast float %a_1, %b_1",
        "%m_2 = fmul fast float %a_2, %b_2", "%m_3 = fmul fast float %a_3, %b_3",
        "%m_v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(float %m_0, "
        "float %m_1, float %m_2, float %m_3)",
        "call void @llvm.vgpu.fcombine4.f32(float %m_0, float %m_1, float %m_2, "
        "float %m_3) #",
        "store <4 x float> %m_v, ptr %p"}},
      {"eight elements: 4 + 4",
       "define void @main(<8 x i32> %a, ptr %p) {\n"
       "  %s = add <8 x i32> %a, %a\n  store <8 x i32> %s, ptr %p\n"
       "  ret void\n}\n",
       {"@llvm.vgpu.icombine4.i32(i32 %s_0, i32 %s_1, i32 %s_2, i32 %s_3)",
        "@llvm.vgpu.icombine4.i32(i32 %s_4, i32 %s_5, i32 %s_6, i32 %s_7)",
        "@llvm.vgpu.icreate.map8.v8i32.i32("}},
      {"six elements: 4 + 2",
       "define void @main(<6 x half> %a, ptr %p) {\n"
       "  %s = fadd <6 x half> %a, undef\n  store <6 x half> %s, ptr %p\n"
       "  ret void\n}\n",
       {"%s_0 = fadd half %a_0, 0xH0000",
        "@llvm.vgpu.fcombine4.f16(half %s_0, half %s_1, half %s_2, half %s_3)",
        "@llvm.vgpu.fcombine2.f16(half %s_4, half %s_5)"}},
      {"constant lanes: undef becomes zero",
       "define void @main(<4 x float> %a, ptr %p) {\n"
       "  %s = fadd <4 x float> %a, <float 1.0, float undef, float 2.0, float 3.0>\n"
       "  store <4 x float> %s, ptr %p\n  ret void\n}\n",
       {"fadd float %a_0, 1.000000e+00", "fadd float %a_1, 0.000000e+00",
        "fadd float %a_2, 2.000000e+00", "fadd float %a_3, 3.000000e+00"}},
      {"select with a scalar condition",
       "define void @main(i1 %c, <3 x i32> %a, <3 x i32> %b, ptr %p) {\n"
       "  %s = select i1 %c, <3 x i32> %a, <3 x i32> %b\n"
       "  store <3 x i32> %s, ptr %p\n  ret void\n}\n",
       {"%s_0 = select i1 %c, i32 %a_0, i32 %b_0",
        "%s_1 = select i1 %c, i32 %a_1, i32 %b_1",
        "%s_2 = select i1 %c, i32 %a_2, i32 %b_2",
        "@llvm.vgpu.icombine3.i32(i32 %s_0, i32 %s_1, i32 %s_2)"}},
      {"bitcasts of equal and of different element sizes",
       "define i32 @main(<4 x float> %a, <2 x i16> %h, ptr %p) {\n"
       "  %i = bitcast <4 x float> %a to <4 x i32>\n"
       "  store <4 x i32> %i, ptr %p\n  %h2 = add <2 x i16> %h, %h\n"
       "  %w = bitcast <2 x i16> %h2 to i32\n  ret i32 %w\n}\n",
       {"%i_0 = bitcast float %a_0 to i32", "%i_3 = bitcast float %a_3 to i32",
        "%h2_v = call <2 x i16> @llvm.vgpu.icreate.map2.v2i16.i16(i16 %h2_0, "
        "i16 %h2_1)",
        "%w_s = bitcast <2 x i16> %h2_v to i32"}},
      {"element extraction and insertion",
       "define void @main(<4 x float> %a, float %x, ptr %p) {\n"
       "  %e = extractelement <4 x float> %a, i32 2\n"
       "  %n = insertelement <4 x float> undef, float %e, i32 1\n"
       "  store <4 x float> %n, ptr %p\n  ret void\n}\n",
       {"@llvm.vgpu.fcreate.map4.v4f32.f32(float 0.000000e+00, float %a_2, "
        "float 0.000000e+00, float 0.000000e+00)",
        "NOT:_extract_", "NOT:fadd"}},
      {"shuffle with an undefined lane",
       "define void @main(<4 x i32> %a, <4 x i32> %b, ptr %p) {\n"
       "  %s = shufflevector <4 x i32> %a, <4 x i32> %b, "
       "<3 x i32> <i32 7, i32 poison, i32 0>\n"
       "  store <3 x i32> %s, ptr %p\n  ret void\n}\n",
       {"@llvm.vgpu.icreate.map3.v3i32.i32(i32 %b_3, i32 0, i32 %a_0)",
        "NOT:shufflevector"}},
      {"vector PHIs of 4 and 8 elements and a scalar PHI",
       "define void @main(i1 %c, <4 x float> %a, <8 x float> %b, i32 %i, ptr %p) {\n"
       "entry:\n  br i1 %c, label %x, label %y\n"
       "x:\n  br label %y\n"
       "y:\n  %v = phi <4 x float> [ %a, %entry ], [ zeroinitializer, %x ]\n"
       "  %w = phi <8 x float> [ %b, %entry ], [ %b, %x ]\n"
       "  %s = phi i32 [ %i, %entry ], [ 3, %x ]\n"
       "  store <4 x float> %v, ptr %p\n  store <8 x float> %w, ptr %p\n"
       "  store i32 %s, ptr %p\n  ret void\n}\n",
       {"y:", "%v_0 = phi float [ %a_0, %entry ], [ 0.000000e+00, %x ]",
        "%v_3 = phi float", "%w_0 = phi float", "%w_7 = phi float",
        "%s_0 = phi i32 [ %i, %entry ], [ 3, %x ]",
        "call void @llvm.vgpu.fcombine4.f32(float %v_0, float %v_1, float %v_2, "
        "float %v_3)",
        "NOT:fcombine8", "NOT:fcombine4.f32(float %w_0"}},
      {"a GEP over pointer vectors keeps its vector",
       "define void @main(<2 x ptr> %a, <2 x i32> %i, ptr %p) {\n"
       "  %g = getelementptr float, <2 x ptr> %a, <2 x i32> %i\n"
       "  store <2 x ptr> %g, ptr %p\n  ret void\n}\n",
       {"%g_s = getelementptr float, <2 x ptr> %a, <2 x i32> %i",
        "store <2 x ptr> %g_s, ptr %p"}},
  };
  for (const Case &C : Cases) {
    // The default arguments are kind 15 with element 3 zero, a combination that is rewritten even
    // when main has a single block, as most of these programs do.
    Scalarized S(C.IR);
    EXPECT_TRUE(S.Changed) << C.Name;
    expectChecks(S.Text, C.Checks, C.Name);
  }
}

// A vector load becomes one component load per lane, with the pointer, the lane, the alignment and
// a volatile flag as operands. The alignment is what holds at the lane's own address: for %v,
// aligned to 8, lane 0 keeps 8, but lane 1 lies 4 bytes further on and can claim no more than 4.
TEST(ScalarizationInstructions, ComponentLoads) {
  // The three loads differ in what has to survive: %v is volatile, %w has sixteen lanes and
  // !uniform, and %t has three integer lanes and both kinds of metadata. The stores keep the
  // loaded vectors in use.
  const char *IR =
      "define void @main(ptr %p, ptr addrspace(2) %q, ptr %o) {\n"
      "  %v = load volatile <2 x float>, ptr %p, align 8\n"
      "  store <2 x float> %v, ptr %o\n"
      "  %w = load <16 x float>, ptr addrspace(2) %q, align 16, !uniform !0\n"
      "  store <16 x float> %w, ptr %o\n"
      "  %t = load <3 x i32>, ptr addrspace(2) %q, align 4, "
      "!read_only_global_uniform_load !0, !uniform !0\n"
      "  store <3 x i32> %t, ptr %o\n  ret void\n}\n!0 = !{i32 0}\n";
  {
    Scalarized S(IR);
    expectChecks(
        S.Text,
        {"%v_0 = call float @llvm.vgpu.fload.component.f32.p0v2f32(ptr %p, i32 0, "
         "i32 8, i32 1)",
         "%v_1 = call float @llvm.vgpu.fload.component.f32.p0v2f32(ptr %p, i32 1, "
         "i32 4, i32 1)",
         "call void @llvm.vgpu.fcombine2.f32(float %v_0, float %v_1)",
         "@llvm.vgpu.fload.component.f32.p2v16f32(ptr addrspace(2) %q, i32 0, "
         "i32 16, i32 0)",
         "call void @llvm.vgpu.fcombine8.f32(float %w_0,",
         "call void @llvm.vgpu.fcombine8.f32(float %w_8,",
         "%t_0 = call i32 @llvm.vgpu.iload.component.i32.p2v3i32(",
         "!read_only_global_uniform_load",
         "call void @llvm.vgpu.icombine3.i32(i32 %t_0, i32 %t_1, i32 %t_2) #",
         "!uniform", "!read_only_global_uniform_load", "NOT:= load <"},
        "loads");
    // Sixteen lanes make two groups of eight, starting at %w_0 and %w_8. Matching up to the
    // operand %w_ keeps the declaration of the marker out of the count.
    EXPECT_EQ(count(S.Text, "fcombine8.f32(float %w_"), 2u);
  }
  {
    // With large combines off, the same sixteen lanes fall into four groups of four.
    ScopedOption Small(EnableLargeCombine, false);
    Scalarized S(IR);
    EXPECT_EQ(count(S.Text, "call void @llvm.vgpu.fcombine4.f32(float %w_"), 4u);
  }
}

// When a user is rewritten before the value it uses, the component it needs does not exist yet and
// a placeholder stands in until it does. A placeholder that is never replaced would show up as
// undef in the result, hence the NOT:undef entries.
TEST(ScalarizationForwardRefs, PlaceholdersArePatched) {
  // Two shapes bring this about. In the loop, %v uses %n from further down the same block. In the
  // others, the block use is laid out ahead of def but runs after it, so the IR is valid although
  // the operand appears later in the text.
  struct Case {
    const char *Name;
    const char *IR;
    // Patching has to hit the right lane and the right form. The reversed mask asks for %d_3 down
    // to %d_0. The mask <poison, 1> keeps zero in lane 0 and puts %d_1 in lane 1, not in the first
    // free slot. A scalar condition or pointer goes into each lane's instruction, while a store
    // needs the rebuilt %d_v.
    std::vector<std::string> Checks;
  } Cases[] = {
      {"loop-carried vector PHI",
       "define void @main(<4 x float> %a, i1 %c, ptr %p) {\n"
       "entry:\n  br label %loop\n"
       "loop:\n  %v = phi <4 x float> [ %a, %entry ], [ %n, %loop ]\n"
       "  %n = fadd <4 x float> %v, %a\n"
       "  br i1 %c, label %loop, label %out\n"
       "out:\n  store <4 x float> %n, ptr %p\n  ret void\n}\n",
       {"%v_0 = phi float [ %a_0, %entry ], [ %n_0, %loop ]",
        "%v_3 = phi float [ %a_3, %entry ], [ %n_3, %loop ]", "NOT:undef"}},
      // The user's block is laid out before the block that defines its
      // operand, which runs first.
      {"shuffle of a later value, packed mask",
       "define void @main(<4 x float> %a, ptr %p) {\n"
       "entry:\n  br label %def\n"
       "use:\n  %s = shufflevector <4 x float> %d, <4 x float> undef, "
       "<4 x i32> <i32 3, i32 2, i32 1, i32 0>\n"
       "  store <4 x float> %s, ptr %p\n  br label %end\n"
       "def:\n  %d = fmul <4 x float> %a, %a\n  br label %use\n"
       "end:\n  ret void\n}\n",
       {"@llvm.vgpu.fcreate.map4.v4f32.f32(float %d_3, float %d_2, float %d_1, "
        "float %d_0)",
        "NOT:undef"}},
      {"shuffle of a later value, an undefined lane keeps its zero",
       "define void @main(<4 x float> %a, ptr %p) {\n"
       "entry:\n  br label %def\n"
       "use:\n  %s = shufflevector <4 x float> %d, <4 x float> undef, "
       "<2 x i32> <i32 poison, i32 1>\n"
       "  store <2 x float> %s, ptr %p\n  br label %end\n"
       "def:\n  %d = fmul <4 x float> %a, %a\n  br label %use\n"
       "end:\n  ret void\n}\n",
       {"@llvm.vgpu.fcreate.map2.v2f32.f32(float 0.000000e+00, float %d_1)"}},
      {"a later scalar condition of a vector select",
       "define void @main(<2 x i32> %a, <2 x i32> %b, i32 %x, ptr %p) {\n"
       "entry:\n  br label %def\n"
       "use:\n  %s = select i1 %c, <2 x i32> %a, <2 x i32> %b\n"
       "  store <2 x i32> %s, ptr %p\n  br label %end\n"
       "def:\n  %c = icmp eq i32 %x, 0\n  br label %use\n"
       "end:\n  ret void\n}\n",
       {"%s_0 = select i1 %c_s, i32 %a_0, i32 %b_0",
        "%s_1 = select i1 %c_s, i32 %a_1, i32 %b_1", "NOT:undef"}},
      {"a later pointer of a component load",
       "define void @main(ptr %q, ptr %o) {\n"
       "entry:\n  br label %def\n"
       "use:\n  %v = load <2 x i32>, ptr %p\n  store <2 x i32> %v, ptr %o\n"
       "  br label %end\n"
       "def:\n  %p = getelementptr i8, ptr %q, i32 16\n  br label %use\n"
       "end:\n  ret void\n}\n",
       {"@llvm.vgpu.iload.component.i32.p0v2i32(ptr %p_s, i32 0,",
        "@llvm.vgpu.iload.component.i32.p0v2i32(ptr %p_s, i32 1,", "NOT:undef"}},
      {"a later vector stored whole and an extract of it",
       "define float @main(<4 x float> %a, ptr %o) {\n"
       "entry:\n  br label %def\n"
       "use:\n  store <4 x float> %d, ptr %o\n"
       "  %e = extractelement <4 x float> %d, i32 3\n  br label %end\n"
       "def:\n  %d = fmul <4 x float> %a, %a\n  br label %use\n"
       "end:\n  ret float %e\n}\n",
       {"store <4 x float> %d_v, ptr %o",
        "%d_v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(",
        "ret float %d_3", "NOT:undef"}},
  };
  for (const Case &C : Cases) {
    Scalarized S(C.IR);
    expectChecks(S.Text, C.Checks, C.Name);
  }
}

// How a call is rewritten depends on its intrinsic's family: one scalar call per lane, a chain of
// scalar operations for dot products, the whole call kept with a rebuilt vector operand, or a
// plain clone.
TEST(ScalarizationIntrinsics, Families) {
  // Per-lane calls need the scalar overload, so the suffix changes with the type: max.v4f32
  // becomes max.f32, and the conversion's v4f16.v4f32 becomes f16.f32, result type first. The
  // cloned call had no name, which leaves just the suffix: %_s.
  struct Case {
    const char *Name;
    const char *IR;
    // A dot product starts with a multiply of lane 0 and adds one mad per further lane, each
    // taking the previous result. dp3 on four-element vectors stops at %d_2 and ignores lane 3.
    // The halves must use mad.f16, which the last NOT: entry guards. The trailing # in the max row
    // shows that each lane's call keeps an attribute group.
    std::vector<std::string> Checks;
  } Cases[] = {
      {"element-wise max of four floats",
       "declare <4 x float> @llvm.vgpu.max.v4f32(<4 x float>, <4 x float>)\n"
       "define void @main(<4 x float> %a, <4 x float> %b, ptr %p) {\n"
       "  %m = call <4 x float> @llvm.vgpu.max.v4f32(<4 x float> %a, "
       "<4 x float> %b) #0\n"
       "  store <4 x float> %m, ptr %p\n  ret void\n}\n"
       "attributes #0 = { nounwind }\n",
       {"%m_0 = call float @llvm.vgpu.max.f32(float %a_0, float %b_0) #",
        "%m_3 = call float @llvm.vgpu.max.f32(float %a_3, float %b_3) #",
        "call void @llvm.vgpu.fcombine4.f32(float %m_0, float %m_1, float %m_2, "
        "float %m_3)"}},
      {"64-bit umax, half max and LLVM's fabs",
       "declare <2 x i64> @llvm.vgpu.umax.v2i64(<2 x i64>, <2 x i64>)\n"
       "declare <4 x half> @llvm.vgpu.max.v4f16(<4 x half>, <4 x half>)\n"
       "declare <2 x half> @llvm.fabs.v2f16(<2 x half>)\n"
       "define void @main(<2 x i64> %a, <4 x half> %h, <2 x half> %g, ptr %p) {\n"
       "  %u = call <2 x i64> @llvm.vgpu.umax.v2i64(<2 x i64> %a, <2 x i64> %a)\n"
       "  store <2 x i64> %u, ptr %p\n"
       "  %m = call <4 x half> @llvm.vgpu.max.v4f16(<4 x half> %h, <4 x half> %h)\n"
       "  store <4 x half> %m, ptr %p\n"
       "  %f = call <2 x half> @llvm.fabs.v2f16(<2 x half> %g)\n"
       "  store <2 x half> %f, ptr %p\n  ret void\n}\n",
       {"%u_1 = call i64 @llvm.vgpu.umax.i64(i64 %a_1, i64 %a_1)",
        "%m_3 = call half @llvm.vgpu.max.f16(half %h_3, half %h_3)",
        "%f_1 = call half @llvm.fabs.f16(half %g_1)"}},
      {"a scalar call is cloned",
       "declare float @llvm.vgpu.rcp.f32(float)\n"
       "define float @main(float %x) {\n"
       "  %1 = call float @llvm.vgpu.rcp.f32(float %x)\n  ret float %1\n}\n",
       {"%_s = call float @llvm.vgpu.rcp.f32(float %x)", "ret float %_s"}},
      {"a conversion",
       "declare <4 x half> @llvm.vorx.f322f16.v4f16.v4f32(<4 x float>)\n"
       "define void @main(<4 x float> %a, ptr %p) {\n"
       "  %c = call <4 x half> @llvm.vorx.f322f16.v4f16.v4f32(<4 x float> %a)\n"
       "  store <4 x half> %c, ptr %p\n  ret void\n}\n",
       {"%c_0 = call half @llvm.vorx.f322f16.f16.f32(float %a_0)",
        "%c_3 = call half @llvm.vorx.f322f16.f16.f32(float %a_3)"}},
      {"dot products of floats and of halves",
       "declare float @llvm.vgpu.dp3(<4 x float>, <4 x float>)\n"
       "declare half @llvm.vgpu.dp2(<2 x half>, <2 x half>)\n"
       "define half @main(<4 x float> %a, <4 x float> %b, <2 x half> %h, ptr %p) {\n"
       "  %d = call float @llvm.vgpu.dp3(<4 x float> %a, <4 x float> %b)\n"
       "  store float %d, ptr %p\n"
       "  %e = call half @llvm.vgpu.dp2(<2 x half> %h, <2 x half> %h)\n"
       "  ret half %e\n}\n",
       {"%d_0 = fmul float %a_0, %b_0",
        "%d_1 = call float @llvm.vgpu.mad.f32(float %a_1, float %b_1, float %d_0)",
        "%d_2 = call float @llvm.vgpu.mad.f32(float %a_2, float %b_2, float %d_1)",
        "store float %d_2, ptr %p", "%e_0 = fmul half %h_0, %h_0",
        "%e_1 = call half @llvm.vgpu.mad.f16(half %h_1, half %h_1, half %e_0)",
        "NOT:@llvm.vgpu.mad.f32(half"}},
      {"a whole-call intrinsic keeps its vector",
       "declare void @llvm.vgpu.image.store.v4f32(i32, <4 x float>)\n"
       "define void @main(<4 x float> %a) {\n"
       "  %s = fadd <4 x float> %a, %a\n"
       "  call void @llvm.vgpu.image.store.v4f32(i32 1, <4 x float> %s)\n"
       "  ret void\n}\n",
       {"%s_v = call <4 x float> @llvm.vgpu.fcreate.map4.v4f32.f32(",
        "call void @llvm.vgpu.image.store.v4f32(i32 1, <4 x float> %s_v)"}},
      {"a scalar-only intrinsic is cloned with its operands",
       "declare i32 @llvm.vgpu.get.offset(i32, i32)\n"
       "define i32 @main(<2 x i32> %a) {\n"
       "  %x = extractelement <2 x i32> %a, i32 1\n"
       "  %o = call i32 @llvm.vgpu.get.offset(i32 %x, i32 0)\n  ret i32 %o\n}\n",
       {"%o_s = call i32 @llvm.vgpu.get.offset(i32 %a_1, i32 0)"}},
  };
  for (const Case &C : Cases) {
    // With the default kind 15, the purely scalar programs go through the pass too, which is why
    // clones such as %_s appear in place of the original calls.
    Scalarized S(C.IR);
    expectChecks(S.Text, C.Checks, C.Name);
  }
}

// A read of four registers is split into four reads of one. A constant offset is simply counted
// up: offset 8 gives 8, 9, 10 and 11. A variable offset is first shifted left by 2, that is,
// multiplied by the four lanes, and get.offset then adds the lane as its second operand.
TEST(ScalarizationIntrinsics, RegisterReads) {
  const char *Decls =
      "@g = addrspace(2) global <4 x float> zeroinitializer\n"
      "declare <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p2v4f32(ptr addrspace(2), i32, i32)\n"
      "declare ptr addrspace(2) @llvm.vgpu.fldc.p2.p2(ptr addrspace(2), i32, i32, i32)\n";
  struct Case {
    const char *Name;
    // Placed inside main between its opening line and a store, so a body has to define %r as four
    // floats and may use %o and @g.
    const char *Body;
    // Matters for a base that is itself read through fldc. In kind 15 its constant position is
    // folded into the offset: 600 / 4 = 150 is added to %o before the shift. If the position is
    // not a constant, no add may appear.
    unsigned Kind;
    // The helper values have no names, so they print as numbers. Main's unnamed entry block takes
    // 0, which makes the first helper %1; an extra unnamed instruction in front would shift these
    // patterns.
    std::vector<std::string> Checks;
  } Cases[] = {
      {"a constant offset",
       "  %r = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p2v4f32(ptr "
       "addrspace(2) @g, i32 8, i32 4)\n",
       15,
       {"%r_0 = call float @llvm.vgpu.global.fget.reg.f32.p2f32(ptr addrspace(2) "
        "@g, i32 8, i32 1)",
        "i32 9, i32 1)", "i32 10, i32 1)",
        "%r_3 = call float @llvm.vgpu.global.fget.reg.f32.p2f32(ptr addrspace(2) "
        "@g, i32 11, i32 1)"}},
      {"a variable offset outside kinds 1 and 15",
       "  %r = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p2v4f32(ptr "
       "addrspace(2) @g, i32 %o, i32 4)\n",
       7,
       {"%1 = shl i32 %o, 2", "call i32 @llvm.vgpu.get.offset(i32 %1, i32 0)",
        "call i32 @llvm.vgpu.get.offset(i32 %1, i32 3)", "NOT:add i32 %o"}},
      {"a base read at 600 in a kind-15 module",
       "  %b = call ptr addrspace(2) @llvm.vgpu.fldc.p2.p2(ptr addrspace(2) @g, "
       "i32 0, i32 0, i32 600)\n"
       "  %r = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p2v4f32(ptr "
       "addrspace(2) %b, i32 %o, i32 4)\n",
       15,
       {"%1 = add i32 %o, 150", "%2 = shl i32 %1, 2",
        "call i32 @llvm.vgpu.get.offset(i32 %2, i32 0)"}},
      {"a base whose position is not a constant takes the plain offset",
       "  %b = call ptr addrspace(2) @llvm.vgpu.fldc.p2.p2(ptr addrspace(2) @g, "
       "i32 0, i32 0, i32 %o)\n"
       "  %r = call <4 x float> @llvm.vgpu.global.fget.reg.v4f32.p2v4f32(ptr "
       "addrspace(2) %b, i32 %o, i32 4)\n",
       15,
       {"%1 = shl i32 %o, 2", "NOT:add i32 %o"}},
  };
  for (const Case &C : Cases) {
    std::string IR = std::string(Decls) +
                     "define void @main(i32 %o, ptr %p) {\n" + C.Body +
                     "  store <4 x float> %r, ptr %p\n  ret void\n}\n";
    Scalarized S(IR, C.Kind);
    expectChecks(S.Text, C.Checks, C.Name);
    // Register reads get no combine marker at all, neither a call nor a declaration, although
    // their results are rebuilt into a vector for the store.
    EXPECT_EQ(S.Text.find("fcombine"), std::string::npos) << C.Name;
  }
}

TEST(ScalarizationIntrinsics, Interpolation) {
  // Ends inside the entry block without a terminator, so that each program below can add its own
  // use of %i, in the same block or in another.
  const char *Head =
      "declare <2 x float> @llvm.vgpu.interpolate.v2f32(i32, <2 x float>, i32, "
      "i32, <2 x float>)\n"
      "define void @main(<2 x float> %a, <2 x float> %bary, ptr %p) {\n"
      "entry:\n"
      "  %i = call <2 x float> @llvm.vgpu.interpolate.v2f32(i32 0, <2 x float> %a, "
      "i32 4, i32 1, <2 x float> %bary)\n";
  Scalarized Same(std::string(Head) +
                  "  store <2 x float> %i, ptr %p\n  ret void\n}\n");
  // Lane 1 takes component %a_1 and raises the third operand from 4 to 5, while the barycentric
  // vector is handed whole to both calls. With the use in the same block, no extracts from the
  // rebuilt vector are wanted.
  expectChecks(Same.Text,
               {"%i_0 = call float @llvm.vgpu.interpolate.f32(i32 0, float %a_0, "
                "i32 4, i32 1, <2 x float> %bary)",
                "%i_1 = call float @llvm.vgpu.interpolate.f32(i32 0, float %a_1, "
                "i32 5, i32 1, <2 x float> %bary)",
                "%i_v = call <2 x float> @llvm.vgpu.fcreate.map2.v2f32.f32(float "
                "%i_0, float %i_1)",
                "call void @llvm.vgpu.fcombine2.f32(float %i_0, float %i_1)",
                "NOT:extractelement <2 x float> %i_v"},
               "same block");
  Scalarized Other(std::string(Head) +
                   "  br label %next\nnext:\n"
                   "  %x = extractelement <2 x float> %i, i32 1\n"
                   "  store float %x, ptr %p\n  ret void\n}\n");
  // With a use in another block, the components are read back from %i_v ahead of next, and the
  // user takes %i_v_1 where the same-block form would offer %i_1.
  expectChecks(Other.Text,
               {"%i_v_0 = extractelement <2 x float> %i_v, i32 0",
                "%i_v_1 = extractelement <2 x float> %i_v, i32 1",
                "next:", "store float %i_v_1, ptr %p"},
               "another block");
}

TEST(ScalarizationIntrinsics, DebugValuesDescribeFragments) {
  // The module flag with debug info version 3 is required, as LLVM drops debug info from a module
  // without the matching version. The variable's type is 128 bits, four floats of 32. The second
  // dbg.value describes no value, so it has no components to split.
  const char *IR =
      "declare void @llvm.dbg.value(metadata, metadata, metadata)\n"
      "define void @main(<4 x float> %a, ptr %p) !dbg !5 {\n"
      "  %m = fmul <4 x float> %a, %a, !dbg !9\n"
      "  call void @llvm.dbg.value(metadata <4 x float> %m, metadata !8, "
      "metadata !DIExpression()), !dbg !9\n"
      "  call void @llvm.dbg.value(metadata !{}, metadata !8, "
      "metadata !DIExpression()), !dbg !9\n"
      "  store <4 x float> %m, ptr %p\n  ret void\n}\n"
      "!llvm.dbg.cu = !{!0}\n!llvm.module.flags = !{!3}\n"
      "!0 = distinct !DICompileUnit(language: DW_LANG_C, file: !1, "
      "isOptimized: true, emissionKind: FullDebug)\n"
      "!1 = !DIFile(filename: \"s.frag\", directory: \"/\")\n"
      "!3 = !{i32 2, !\"Debug Info Version\", i32 3}\n"
      "!5 = distinct !DISubprogram(name: \"main\", scope: !1, file: !1, line: 1, "
      "type: !6, unit: !0, spFlags: DISPFlagDefinition)\n"
      "!6 = !DISubroutineType(types: !{null})\n"
      "!7 = !DICompositeType(tag: DW_TAG_array_type, baseType: !10, size: 128, "
      "flags: DIFlagVector, elements: !{!11})\n"
      "!8 = !DILocalVariable(name: \"v\", scope: !5, file: !1, line: 2, type: !7)\n"
      "!9 = !DILocation(line: 2, scope: !5)\n"
      "!10 = !DIBasicType(name: \"float\", size: 32, encoding: DW_ATE_float)\n"
      "!11 = !DISubrange(count: 4)\n";
  Scalarized S(IR);
  EXPECT_TRUE(S.Changed);
  // Each lane describes its own 32-bit slice of the variable: lane 2 starts at bit 64. Without the
  // fragments, each component would claim to be the whole vector.
  for (unsigned Off : {0u, 32u, 64u, 96u})
    EXPECT_NE(S.Text.find("DW_OP_LLVM_fragment, " + std::to_string(Off) + ", 32"),
              std::string::npos)
        << Off;
  // A value-less description stays as it is.
  expectChecks(S.Text, {"%m_0 = fmul float %a_0, %a_0, !dbg", "#dbg_value(float %m_0",
                        "#dbg_value(float %m_3", "#dbg_value(!"},
               "fragments");
}

// This call is a request to the compiler and not an operation: the pass removes it and records it
// in the compile flags, which it finds through a slot of the LLVM context.
TEST(ScalarizationIntrinsics, NopSyncRequestSetsTheFlag) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse("declare void @llvm.vgpu.sf.nop.sync.for.func.enable()\n"
                      "define void @main() {\n"
                      "  call void @llvm.vgpu.sf.nop.sync.for.func.enable()\n"
                      "  ret void\n}\n"));
  VGPUCompileFlags Flags;
  {
    // The slot holds the bare address of Flags, so Flags is declared outside the scope and
    // outlives it, and the pass has to run while the scope is open.
    vgpu::SlotScope Slot(F.Ctx, vgpu::SlotCompileFlags,
                         reinterpret_cast<uintptr_t>(&Flags));
    VGPUScalarizationPass P;
    P.runOnModule(*F.M);
  }
  EXPECT_EQ(Flags.NopSyncForFuncEnabled, 1);
  std::string Body = F.text();
  // The search includes "call void" because a declaration of the intrinsic may remain in the
  // module.
  EXPECT_EQ(Body.find("call void @llvm.vgpu.sf.nop.sync"), std::string::npos);
  // Without published flags the request is an internal error.
  IRPassFixture G;
  // G has a context of its own in which nothing was published, so the request has nowhere to be
  // recorded.
  ASSERT_TRUE(G.parse("declare void @llvm.vgpu.sf.nop.sync.for.func.enable()\n"
                      "define void @main() {\n"
                      "  call void @llvm.vgpu.sf.nop.sync.for.func.enable()\n"
                      "  ret void\n}\n"));
  VGPUScalarizationPass P;
  EXPECT_THROW(P.runOnModule(*G.M), vgpu::FatalError);
}

// Spot checks of the tables that sort intrinsics into families. A wrong entry would send a call
// down the wrong rewrite path, for instance splitting one that must stay whole.
TEST(ScalarizationIntrinsics, FamilyLists) {
  using VGPU::ScalarizeFamily;
  auto Id = [](const char *Name) {
    std::string N = Name;
    unsigned I = vgpu::lookupIntrinsicID(N.data(), N.size());
    // An ID of zero means the name was not found. The second try appends a dot, as overloaded
    // intrinsics have a type suffix after one: "llvm.sqrt" is then looked up as "llvm.sqrt.", and
    // the length grows by one to match.
    return I ? I : vgpu::lookupIntrinsicID((N + ".").data(), N.size() + 1);
  };
  EXPECT_EQ(VGPU::getScalarizeFamily(Id("llvm.vgpu.usub.shr")),
            ScalarizeFamily::Elementwise);
  EXPECT_EQ(VGPU::getScalarizeFamily(Id("llvm.sqrt")), ScalarizeFamily::Elementwise);
  EXPECT_EQ(VGPU::getScalarizeFamily(Id("llvm.vorx.u322u32")),
            ScalarizeFamily::Conversion);
  EXPECT_EQ(VGPU::getScalarizeFamily(Id("llvm.vgpu.icreate.map32")),
            ScalarizeFamily::KeepWhole);
  EXPECT_EQ(VGPU::getScalarizeFamily(Id("llvm.opencl.vstore.half8")),
            ScalarizeFamily::KeepWhole);
  EXPECT_EQ(VGPU::getScalarizeFamily(Id("llvm.dbg.value")), ScalarizeFamily::Debug);
  EXPECT_TRUE(VGPU::isScalarOnlyIntrinsic(Id("llvm.memcpy")));
  EXPECT_TRUE(VGPU::isScalarOnlyIntrinsic(Id("llvm.rs.set.local.rand.seed")));
  // The component load is a call the pass itself emits for split vector loads.
  EXPECT_TRUE(VGPU::isScalarOnlyIntrinsic(Id("llvm.vgpu.iload.component")));
  // The max intrinsic exists for vectors too and is split lane by lane, so counting it as
  // scalar-only would leave its vector operands in place.
  EXPECT_FALSE(VGPU::isScalarOnlyIntrinsic(Id("llvm.vgpu.max")));
  EXPECT_FALSE(VGPU::isScalarOnlyIntrinsic(Id("llvm.vgpu.image.load")));
}

// The store and the pointer also appear in programs that pass above, so the error comes from the
// forty elements. Such a vector has to stop the compilation, not come out partly split.
TEST(ScalarizationInstructions, TooManyComponentsIsAnInternalError) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse("define void @main(<40 x float> %a, ptr %p) {\n"
                      "  store <40 x float> %a, ptr %p\n  ret void\n}\n"));
  VGPUScalarizationPass P;
  EXPECT_THROW(P.runOnModule(*F.M), vgpu::FatalError);
}

} // namespace
