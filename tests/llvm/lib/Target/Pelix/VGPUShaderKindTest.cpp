//===- VGPUShaderKindTest.cpp - Shader language and kind of small modules -===//

#include "VGPUShaderKind.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

// Checks how a module's shader language and kind are read from the first two elements of the
// global `__vorx_gShaderLang`, and how the predicates answer for those two numbers. Most tests
// parse a small module from text with these helpers and compare the answers with fixed
// expectations; others build or edit the global through the IR classes. Language 10 and kind 16
// are the answers when no usable vector is found. Two tests change, rename or remove the global
// between queries, so an answer remembered from an earlier query would fail them.
std::unique_ptr<Module> parse(LLVMContext &Ctx, const std::string &Text) {
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Err, Ctx);
  // A non-fatal check is needed because gtest's ASSERT macros work only in functions returning
  // void; callers therefore get a null module after a parse error.
  EXPECT_TRUE(M) << Err.getMessage().str();
  return M;
}

// Init is placed after the type, so it must be a constant of type <4 x i32>. Cases with another
// type, linkage or no initializer write out their own text.
std::string global(const std::string &Init) {
  return "@__vorx_gShaderLang = constant <4 x i32> " + Init + ", align 16\n";
}

// Every predicate's answer as one string of 0s and 1s, in declaration order.
std::string predicates(const Module &M) {
  // The position in this array is the position in the result string, so reordering entries
  // invalidates the expected strings below. For language 7 and kind 14, entries 3 and 8 answer
  // true and give "00010000100000".
  bool (*const Fns[])(const Module &) = {
      VGPU::isShaderLanguage0,   VGPU::isShaderLanguage1,
      VGPU::isShaderLanguage2,   VGPU::isShaderLanguage7,
      VGPU::isLang8OrLang4Kind12, VGPU::isLang9OrLang4Kind13,
      VGPU::isLang7Kind11Or15,   VGPU::isLang7Kind7,
      VGPU::isLang7Kind14,       VGPU::isKind0Or2Or3,
      VGPU::isKind1Or15,         VGPU::isKindBelow4,
      VGPU::isKind15,            VGPU::isShaderKindInMidSet};
  std::string S;
  for (auto *F : Fns)
    S += F(M) ? '1' : '0';
  return S;
}

TEST(VGPUShaderKind, ModulesAndTheirAnswers) {
  // Lang and Kind are the expected answers. The zero vector row expects 10 and 16, not 0 and 0:
  // LLVM represents an all-zero vector as ConstantAggregateZero, which is neither of the vector
  // constant classes with stored elements.
  struct Case {
    const char *What;
    std::string Text;
    unsigned Lang, Kind;
    const char *Predicates; // see predicates()
  } Cases[] = {
      {"no global", "", 10, 16, "00000000000000"},
      {"zero vector", global("zeroinitializer"), 10, 16, "00000000000000"},
      {"undef", global("undef"), 10, 16, "00000000000000"},
      {"GL vertex", global("<i32 0, i32 15, i32 0, i32 0>"), 0, 15, "10000000001010"},
      {"GL fragment", global("<i32 1, i32 15, i32 0, i32 0>"), 1, 15, "01000000001010"},
      {"GL compute", global("<i32 7, i32 15, i32 0, i32 0>"), 7, 15, "00010010001010"},
      {"OpenCL", global("<i32 7, i32 7, i32 0, i32 0>"), 7, 7, "00010001000000"},
      {"RenderScript", global("<i32 7, i32 14, i32 0, i32 0>"), 7, 14, "00010000100000"},
      {"graphics compute", global("<i32 7, i32 11, i32 0, i32 0>"), 7, 11, "00010010000001"},
      {"tess control", global("<i32 4, i32 12, i32 0, i32 0>"), 4, 12, "00001000000001"},
      {"tess evaluation", global("<i32 4, i32 13, i32 0, i32 0>"), 4, 13, "00000100000001"},
      {"language 4, other kind", global("<i32 4, i32 5, i32 0, i32 0>"), 4, 5, "00000000000001"},
      {"GL tess control", global("<i32 8, i32 15, i32 0, i32 0>"), 8, 15, "00001000001010"},
      {"kind 2", global("<i32 2, i32 2, i32 0, i32 0>"), 2, 2, "00100000010100"},
      {"kind 1", global("<i32 0, i32 1, i32 0, i32 0>"), 0, 1, "10000000001100"},
      {"local linkage",
       "@__vorx_gShaderLang = internal constant <4 x i32> <i32 9, i32 15, i32 0, i32 0>\n",
       9, 15, "00000100001010"},
      {"array initializer",
       "@__vorx_gShaderLang = constant [4 x i32] [i32 0, i32 15, i32 0, i32 0]\n", 10,
       16, "00000000000000"},
      {"declaration only", "@__vorx_gShaderLang = external constant <4 x i32>\n", 10,
       16, "00000000000000"},
  };
  for (const Case &C : Cases) {
    // The context is declared before the module because it must outlive it; a fresh one per row
    // keeps the cases independent.
    LLVMContext Ctx;
    std::unique_ptr<Module> M = parse(Ctx, C.Text);
    ASSERT_TRUE(M) << C.What;
    EXPECT_EQ(VGPU::getShaderLanguage(*M), C.Lang) << C.What;
    EXPECT_EQ(VGPU::getShaderKind(*M), C.Kind) << C.What;
    // Both kind getters must give the same number for the same module.
    EXPECT_EQ(VGPU::getShaderKindOf(*M), C.Kind) << C.What;
    EXPECT_EQ(predicates(*M), C.Predicates) << C.What;
  }
}

TEST(VGPUShaderKind, PackedAndGeneralVectorsAgree) {
  LLVMContext Ctx;
  Module Packed("p", Ctx), General("g", Ctx);
  Type *I32 = Type::getInt32Ty(Ctx);
  Constant *Data = ConstantDataVector::get(Ctx, ArrayRef<uint32_t>({7, 14, 0, 0}));
  ASSERT_TRUE(isa<ConstantDataVector>(Data));
  new GlobalVariable(Packed, Data->getType(), true, GlobalValue::ExternalLinkage,
                     Data, "__vorx_gShaderLang");
  // A general constant vector: one element is a constant expression.
  GlobalVariable *G = new GlobalVariable(General, I32, true,
                                         GlobalValue::ExternalLinkage,
                                         ConstantInt::get(I32, 0), "g");
  // The elements that carry language and kind stay plain integers. The constant expression sits in
  // element 2, which keeps LLVM from packing the vector into a ConstantDataVector without changing
  // the expected answers.
  Constant *Elts[] = {ConstantInt::get(I32, 7), ConstantInt::get(I32, 14),
                      ConstantExpr::getPtrToInt(G, I32), ConstantInt::get(I32, 0)};
  Constant *Vec = ConstantVector::get(Elts);
  ASSERT_TRUE(isa<ConstantVector>(Vec));
  new GlobalVariable(General, Vec->getType(), true, GlobalValue::ExternalLinkage,
                     Vec, "__vorx_gShaderLang");
  EXPECT_EQ(predicates(Packed), predicates(General));
  EXPECT_EQ(VGPU::getShaderKind(General), 14u);
  EXPECT_TRUE(VGPU::isLang7Kind14(General));
  // A non-integer element gives the default.
  Module Odd("o", Ctx);
  // Here the constant expression takes the language's place. The two elements are judged
  // separately: the language falls back to 10 while the kind is still read as 15.
  Constant *OddElts[] = {ConstantExpr::getPtrToInt(G, I32), ConstantInt::get(I32, 15),
                         ConstantInt::get(I32, 0), ConstantInt::get(I32, 0)};
  new GlobalVariable(Odd, Vec->getType(), true, GlobalValue::ExternalLinkage,
                     ConstantVector::get(OddElts), "__vorx_gShaderLang");
  EXPECT_EQ(VGPU::getShaderLanguage(Odd), 10u);
  EXPECT_EQ(VGPU::getShaderKind(Odd), 15u);
}

TEST(VGPUShaderKind, AnswersFollowTheGlobal) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, global("<i32 1, i32 15, i32 0, i32 0>"));
  EXPECT_TRUE(VGPU::isShaderLanguage1(*M));
  GlobalVariable *GV = M->getGlobalVariable("__vorx_gShaderLang");
  // Swapping the initializer leaves the global and its name in place, so the next answers must
  // come from the new constant. setInitializer requires the same type, which four 32-bit elements
  // satisfy.
  GV->setInitializer(ConstantDataVector::get(Ctx, ArrayRef<uint32_t>({2, 3, 0, 0})));
  EXPECT_TRUE(VGPU::isShaderLanguage2(*M));
  EXPECT_TRUE(VGPU::isKind0Or2Or3(*M));
  GV->eraseFromParent();
  EXPECT_EQ(VGPU::getShaderLanguage(*M), 10u);
}

// Queries alternate between modules of one context, and the global of a
// module is renamed, replaced, taken out and put back between them.
TEST(VGPUShaderKind, AnswersFollowModulesAndNames) {
  LLVMContext Ctx;
  std::unique_ptr<Module> A = parse(Ctx, global("<i32 1, i32 15, i32 0, i32 0>"));
  std::unique_ptr<Module> B = parse(Ctx, global("<i32 7, i32 7, i32 0, i32 0>"));
  // Constants are uniqued per context, so this module's initializer is the same constant object as
  // the one in A, although the modules differ.
  std::unique_ptr<Module> Same = parse(Ctx, global("<i32 1, i32 15, i32 0, i32 0>"));
  std::unique_ptr<Module> None = parse(Ctx, "");
  // The second round repeats the queries after other modules have been asked about, so an answer
  // left over from a neighbour would show up.
  for (int Round = 0; Round != 2; ++Round) {
    EXPECT_EQ(VGPU::getShaderLanguage(*A), 1u);
    EXPECT_EQ(VGPU::getShaderKind(*B), 7u);
    EXPECT_EQ(VGPU::getShaderLanguage(*None), 10u);
    EXPECT_EQ(VGPU::getShaderKind(*Same), 15u);
    EXPECT_EQ(VGPU::getShaderLanguage(*B), 7u);
  }

  GlobalVariable *Old = A->getGlobalVariable("__vorx_gShaderLang");
  EXPECT_EQ(VGPU::getShaderLanguage(*A), 1u);
  // Renaming has to come before the new global is made. While the name is taken, LLVM would give
  // the newcomer a suffixed name and the lookup would still find the old one.
  Old->setName("kept");
  EXPECT_EQ(VGPU::getShaderLanguage(*A), 10u);
  Constant *Data = ConstantDataVector::get(Ctx, ArrayRef<uint32_t>({2, 3, 0, 0}));
  new GlobalVariable(*A, Data->getType(), true, GlobalValue::ExternalLinkage,
                     Data, "__vorx_gShaderLang");
  EXPECT_EQ(VGPU::getShaderKind(*A), 3u);
  Old->eraseFromParent();
  EXPECT_EQ(VGPU::getShaderLanguage(*A), 2u);

  GlobalVariable *GV = B->getGlobalVariable("__vorx_gShaderLang");
  EXPECT_EQ(VGPU::getShaderKind(*B), 7u);
  // removeFromParent unlinks the global without deleting it, so GV stays valid and can be inserted
  // again below.
  GV->removeFromParent();
  EXPECT_EQ(VGPU::getShaderKind(*B), 16u);
  B->insertGlobalVariable(GV);
  EXPECT_EQ(VGPU::getShaderKind(*B), 7u);
  // Without an initializer the global is a mere declaration, and the kind falls back to 16 even
  // though the name is found.
  GV->setInitializer(nullptr);
  EXPECT_EQ(VGPU::getShaderKind(*B), 16u);

  // A module made where a deleted one lived.
  EXPECT_EQ(VGPU::getShaderLanguage(*Same), 1u);
  // Freeing the module lets the allocator hand out its address again, though it need not. The loop
  // alternates modules without and with the global, so an answer tied to a reused address would
  // differ from the expected one.
  Same.reset();
  for (int I = 0; I != 4; ++I) {
    std::unique_ptr<Module> Next =
        parse(Ctx, I % 2 ? global("<i32 8, i32 12, i32 0, i32 0>") : "");
    EXPECT_EQ(VGPU::getShaderLanguage(*Next), I % 2 ? 8u : 10u) << I;
    EXPECT_EQ(VGPU::getShaderKind(*Next), I % 2 ? 12u : 16u) << I;
  }
}

TEST(VGPUShaderKind, CodePredicates) {
  for (unsigned K = 0; K != 20; ++K) {
    // Kind 7 is a gap in the middle of the set, and 14 and above lie outside it. The loop runs to
    // 19 to cover the default 16 and numbers beyond it.
    bool Mid = K == 4 || K == 5 || K == 6 || (K >= 8 && K <= 13);
    EXPECT_EQ(VGPU::isKindCodeInMidSet(K), Mid) << K;
    EXPECT_EQ(VGPU::isKindCode15(K), K == 15) << K;
  }
  // The arguments are language, then kind, and both must be 7; the two false cases change one of
  // them at a time.
  EXPECT_TRUE(VGPU::isCodePairLang7Kind7(7, 7));
  EXPECT_FALSE(VGPU::isCodePairLang7Kind7(7, 1));
  EXPECT_FALSE(VGPU::isCodePairLang7Kind7(15, 7));
}

} // namespace
