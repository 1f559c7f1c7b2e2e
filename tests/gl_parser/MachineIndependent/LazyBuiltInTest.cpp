//===- LazyBuiltInTest.cpp - Built-in functions declared on first use -----===//
#include "FrontEndContextFixture.h"

#include "gl_core/Context.h"
#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <string>

namespace {

// Checks that built-in functions enter the symbol table when their mangled name is first asked
// for, with the right operator code, types, extensions and precision. A mangled name is the plain
// name, a dot and the codes of the parameters. Tests either call the declaring function directly
// or go through the table's own lookup, then inspect level 0, where such functions are stored. Its
// size and the unique id counter reveal whether something was added. The last test covers the
// limit constants, which go into the innermost level instead.
class LazyBuiltInTest : public FrontEndContextTest {
protected:
  void SetUp() override {
    FrontEndContextTest::SetUp();
    Table = std::make_unique<TSlSymbolTable>();
    // Creates level 0, the built-in level that the helpers below read, so it has to come before
    // any declaration.
    Table->push();
    setVersion(310);
  }
  void TearDown() override {
    // The table goes first, while what the base fixture set up is still in place.
    Table.reset();
    FrontEndContextTest::TearDown();
  }
  // Keeps the version number and the ESSL 3 flag in step: 300 and 310 set the flag, 100 clears it.
  // Functions already declared stay in the table when a test changes version halfway.
  void setVersion(uint32_t V) {
    Table->setVersion(V);
    Table->setEssl3(V >= 300);
  }
  // True means the name matched a known key, not that a function was added. Tests that expect a
  // refusal therefore look at the number of declared symbols as well.
  bool declare(const char *Name) {
    return declareBuiltInFunctionByName(*Table, Name, false);
  }
  // Searches the level directly. The table's own find would declare a missing built-in and so hide
  // the fact that declare had not added it.
  TSlFunction *builtIn(llvm::StringRef Mangled) {
    TSlSymbol *S = Table->getBuiltInLevel()->find(Mangled);
    return S && S->isFunction() ? static_cast<TSlFunction *>(S) : nullptr;
  }
  size_t declared() const { return Table->getBuiltInLevel()->size(); }

  std::unique_ptr<TSlSymbolTable> Table;
};

TEST(BuiltInShapeTest, ArgumentShapesFromMangledNames) {
  struct {
    const char *Name;
    // Index of the first character after the dot, so 4 for "abs.vf4".
    size_t Start;
    // Sizes are component counts, or columns times ten plus rows for a matrix: mf2x3 gives 23.
    // Kinds are 1 for float, 2 for int, 3 for bool and 4 for uint, with 0 where none is found. Two
    // cases are easy to miss: a second matrix sets its size but leaves its kind 0, and the mix row
    // ends with kind 3, taken from its third argument vb2 and not from the float second one.
    uint32_t S1, S2, K1, K2;
  } const Cases[] = {
      {"abs.vf4", 4, 4, 0, 1, 1},
      {"max.vf3.f1", 4, 3, 1, 1, 1},
      {"transpose.mf2x3", 10, 23, 0, 1, 0},
      {"matrixCompMult.mf3x3.mf3x3", 15, 33, 33, 1, 0},
      {"texture.s21.vf2", 8, 2, 2, 0, 1},
      {"abs.", 4, 0, 0, 0, 0},
      {"atomicAdd.u1.u1", 10, 1, 1, 4, 4},
      {"clamp.vi2.i1.i1", 6, 2, 1, 2, 2},
      {"mix.vf2.vf2.vb2", 4, 2, 2, 1, 3},
  };
  for (const auto &C : Cases) {
    TBuiltInShape S = scanBuiltInShape(C.Name, C.Start);
    EXPECT_EQ(S.size1, C.S1) << C.Name;
    EXPECT_EQ(S.size2, C.S2) << C.Name;
    EXPECT_EQ(S.kind1, C.K1) << C.Name;
    EXPECT_EQ(S.kind2, C.K2) << C.Name;
  }
}

// Each call declares the overload whose mangled name is the call's, with
// its operator code.
TEST_F(LazyBuiltInTest, CommonBuiltInsResolveToTheirOperators) {
  struct {
    const char *Call;
    // Names listed with several shapes share one code, except two. mix gives 96 when blending by a
    // float and 97 when selecting by a bool, and findMSB gives 115 for int and 114 for uint.
    int32_t Op;
  } const Cases[] = {
      {"radians.f1", 60},
      {"degrees.vf2", 61},
      {"sin.vf3", 62},
      {"cos.f1", 63},
      {"tan.vf4", 64},
      {"asin.f1", 65},
      {"acos.vf4", 66},
      {"atan.f1.f1", 67},
      {"atan.vf2", 67},
      {"sinh.f1", 68},
      {"cosh.f1", 69},
      {"tanh.f1", 70},
      {"asinh.f1", 71},
      {"acosh.f1", 72},
      {"atanh.f1", 73},
      {"pow.vf2.vf2", 74},
      {"exp.f1", 75},
      {"exp2.f1", 77},
      {"log.f1", 76},
      {"log2.f1", 78},
      {"sqrt.vf3", 79},
      {"inversesqrt.f1", 80},
      {"abs.vi3", 83},
      {"abs.f1", 83},
      {"sign.u1", 84},
      {"sign.vf2", 84},
      {"floor.f1", 85},
      {"trunc.f1", 86},
      {"round.f1", 87},
      {"roundEven.f1", 88},
      {"ceil.f1", 89},
      {"fract.f1", 90},
      {"mod.vf3.f1", 91},
      {"mod.vf3.vf3", 91},
      {"modf.vf2.vf2", 92},
      {"min.vi2.i1", 93},
      {"max.vf3.f1", 94},
      {"max.vf3.vf3", 94},
      {"max.vu4.vu4", 94},
      {"clamp.vi2.i1.i1", 95},
      {"clamp.vf3.vf3.vf3", 95},
      {"mix.vf2.vf2.f1", 96},
      {"mix.vi2.vi2.vb2", 97},
      {"mix.f1.f1.b1", 97},
      {"step.f1.vf4", 98},
      {"step.vf2.vf2", 98},
      {"smoothstep.f1.f1.vf2", 99},
      {"isnan.vf2", 82},
      {"isinf.f1", 81},
      {"floatBitsToInt.vf4", 102},
      {"floatBitsToUint.f1", 103},
      {"intBitsToFloat.vi2", 104},
      {"uintBitsToFloat.u1", 105},
      {"fma.vf2.vf2.vf2", 108},
      {"frexp.vf3.vi3", 106},
      {"ldexp.f1.i1", 107},
      {"packSnorm2x16.vf2", 120},
      {"unpackSnorm2x16.u1", 121},
      {"packUnorm2x16.vf2", 122},
      {"unpackUnorm2x16.u1", 123},
      {"packHalf2x16.vf2", 124},
      {"unpackHalf2x16.u1", 125},
      {"packSnorm4x8.vf4", 126},
      {"unpackSnorm4x8.u1", 127},
      {"packUnorm4x8.vf4", 128},
      {"unpackUnorm4x8.u1", 129},
      {"length.vf3", 138},
      {"distance.vf2.vf2", 139},
      {"dot.vf4.vf4", 140},
      {"cross.vf3.vf3", 141},
      {"normalize.vf2", 142},
      {"faceforward.vf3.vf3.vf3", 143},
      {"reflect.vf2.vf2", 144},
      {"refract.vf3.vf3.f1", 145},
      {"matrixCompMult.mf3x3.mf3x3", 31},
      {"matrixCompMult.mf2x4.mf2x4", 31},
      {"outerProduct.vf3.vf2", 147},
      {"transpose.mf2x3", 148},
      {"determinant.mf4x4", 149},
      {"inverse.mf2x2", 150},
      {"lessThan.vf2.vf2", 42},
      {"lessThanEqual.vi3.vi3", 44},
      {"greaterThan.vu2.vu2", 43},
      {"greaterThanEqual.vf4.vf4", 45},
      {"equal.vb2.vb2", 40},
      {"notEqual.vi2.vi2", 41},
      {"any.vb3", 155},
      {"all.vb2", 156},
      {"not.vb4", 7},
      {"uaddCarry.vu2.vu2.vu2", 116},
      {"usubBorrow.u1.u1.u1", 117},
      {"umulExtended.u1.u1.u1.u1", 118},
      {"imulExtended.vi2.vi2.vi2.vi2", 119},
      {"bitfieldExtract.vi2.i1.i1", 112},
      {"bitfieldInsert.u1.u1.i1.i1", 111},
      {"bitfieldReverse.vu3", 110},
      {"bitCount.i1", 109},
      {"findLSB.vu2", 113},
      {"findMSB.i1", 115},
      {"findMSB.vu2", 114},
  };
  for (const auto &C : Cases) {
    // All rows share one table, so the counts are compared with their values just before the call.
    // A row that repeated an earlier call would break the check for exactly one new symbol.
    size_t Before = declared();
    uint32_t IdBefore = Table->getUniqueIdCounter();
    ASSERT_TRUE(declare(C.Call)) << C.Call;
    TSlFunction *F = builtIn(C.Call);
    ASSERT_NE(F, nullptr) << C.Call;
    EXPECT_EQ(F->getBuiltInOp(), C.Op) << C.Call;
    EXPECT_EQ(declared(), Before + 1) << C.Call;
    // The counter is raised before it is used, so the new function gets the old value plus one,
    // and no other id is spent on it.
    EXPECT_EQ(F->getUniqueId(), IdBefore + 1) << C.Call;
    // Searching backwards from position 0 makes this a test for the prefix "fma.". That function
    // needs extension bit 16 at version 310, and the other rows need none.
    EXPECT_EQ(F->getRequiredExtensions(),
              std::string(C.Call).rfind("fma.", 0) == 0 ? uint64_t(1) << 16
                                                        : 0u)
        << C.Call;
  }
}

TEST_F(LazyBuiltInTest, OverloadTypesAndParameters) {
  ASSERT_TRUE(declare("step.f1.vf4"));
  TSlFunction *Step = builtIn("step.f1.vf4");
  ASSERT_NE(Step, nullptr);
  // The result takes the shape of the second argument, since the first is a single edge value.
  EXPECT_EQ(Step->getReturnType().getSize(), 4);

  ASSERT_TRUE(declare("outerProduct.vf3.vf2"));
  const TSlType &Outer = builtIn("outerProduct.vf3.vf2")->getReturnType();
  EXPECT_TRUE(Outer.isMatrix());
  // The first vector gives the rows and the second the columns, so vf3 and vf2 make a matrix of 2
  // columns by 3 rows. In a matrix type, getSize is the column count.
  EXPECT_EQ(Outer.getSize(), 2);       // columns
  EXPECT_EQ(Outer.getMatrixRows(), 3); // rows

  ASSERT_TRUE(declare("transpose.mf2x3"));
  const TSlType &T = builtIn("transpose.mf2x3")->getReturnType();
  // Columns and rows change places: 2 by 3 becomes 3 by 2.
  EXPECT_EQ(T.getSize(), 3);
  EXPECT_EQ(T.getMatrixRows(), 2);

  ASSERT_TRUE(declare("clamp.vi2.i1.i1"));
  const auto &Clamp = builtIn("clamp.vi2.i1.i1")->getParameters();
  ASSERT_EQ(Clamp.size(), 3u);
  // Parameter names are a pointer with a length, so both go into the comparison.
  EXPECT_EQ(llvm::StringRef(Clamp[1].name, Clamp[1].nameLength), "minVal");
  EXPECT_EQ(llvm::StringRef(Clamp[2].name, Clamp[2].nameLength), "maxVal");
  EXPECT_EQ(Clamp[1].type->getBasicType(), uint32_t(EbtInt));
  EXPECT_EQ(Clamp[0].type->getQualifier(), uint32_t(EvqIn));

  ASSERT_TRUE(declare("modf.vf2.vf2"));
  const auto &Modf = builtIn("modf.vf2.vf2")->getParameters();
  // The second parameter receives the whole part, hence the out qualifier.
  EXPECT_EQ(Modf[1].type->getQualifier(), uint32_t(EvqOut));

  ASSERT_TRUE(declare("atan.f1"));
  const auto &Atan = builtIn("atan.f1")->getParameters();
  EXPECT_EQ(llvm::StringRef(Atan[0].name, Atan[0].nameLength), "y_over_x");

  ASSERT_TRUE(declare("umulExtended.u1.u1.u1.u1"));
  // The products come back through parameters, so there is no return value.
  EXPECT_EQ(builtIn("umulExtended.u1.u1.u1.u1")->getReturnType().getBasicType(),
            uint32_t(EbtVoid));

  ASSERT_TRUE(declare("yuv_2_rgb.vf3.x1"));
  ASSERT_TRUE(declare("rgb_2_yuv.vf3.x1"));
  int Yuv = 0;
  for (const auto &E : *Table->getBuiltInLevel()) {
    // The cast holds because this level contains nothing but functions at this point; the test has
    // added symbols through declare alone.
    auto *F = static_cast<TSlFunction *>(E.second);
    if (F->getPlainName() == "yuv_2_rgb" || F->getPlainName() == "rgb_2_yuv") {
      ++Yuv;
      EXPECT_EQ(F->getBuiltInOp(),
                F->getPlainName() == "yuv_2_rgb" ? 555 : 556);
      EXPECT_EQ(F->getParameters()[1].type->getBasicType(),
                uint32_t(yuvCscStandardEXT));
    }
  }
  EXPECT_EQ(Yuv, 2);
}

// Shapes the rows refuse: the name matches a key, nothing is declared.
TEST_F(LazyBuiltInTest, RefusedShapesDeclareNothing) {
  // The reasons differ: unequal vector sizes, a kind the function does not take, a matrix that is
  // not square, a vector of the wrong length, or no argument at all. Because one table serves the
  // whole list, a single wrong declaration would make every later count fail.
  for (const char *Call :
       {"min.vf2.vf3", "step.vf2.vf4", "abs.b1", "abs.u1", "determinant.mf2x3",
        "unpackHalf2x16.i1", "cross.vf2.vf2", "abs.", "pow.vf2.f1", "any.b1",
        "lessThan.vb2.vb2", "findMSB.vf2", "matrixCompMult.mf2x2.mf3x3",
        "intBitsToFloat.f1", "max.vi2.vf2"}) {
    EXPECT_TRUE(declare(Call)) << Call;
    EXPECT_EQ(declared(), 0u) << Call;
  }
  // Declared, but under another mangled name: the call stays unmatched.
  EXPECT_TRUE(declare("packHalf2x16.vi2"));
  // The int vector is not checked against the float parameter; the one fixed overload is declared
  // regardless, and its name ends in vf2. The matrix given to sin likewise leaves an entry the
  // call cannot match, which brings the count to 2.
  EXPECT_NE(builtIn("packHalf2x16.vf2"), nullptr);
  EXPECT_EQ(builtIn("packHalf2x16.vi2"), nullptr);
  EXPECT_TRUE(declare("sin.mf2x2"));
  EXPECT_EQ(builtIn("sin.mf2x2"), nullptr);
  EXPECT_EQ(declared(), 2u);
}

TEST_F(LazyBuiltInTest, MixOfIntegersNeedsVersion310) {
  setVersion(300);
  EXPECT_TRUE(declare("mix.vi2.vi2.vb2"));
  // The version rules out this overload, not the name, so declare still returns true.
  EXPECT_EQ(declared(), 0u);
  EXPECT_TRUE(declare("mix.vf2.vf2.f1"));
  EXPECT_NE(builtIn("mix.vf2.vf2.f1"), nullptr);
  setVersion(100);
  EXPECT_TRUE(declare("mix.f1.f1.f1"));
  EXPECT_NE(builtIn("mix.f1.f1.f1"), nullptr);
}

TEST_F(LazyBuiltInTest, Essl100Gating) {
  setVersion(100);
  // Here the name itself is not available at version 100, so the answer is false, and it is the
  // same in test mode below.
  EXPECT_FALSE(declare("round.f1"));
  EXPECT_FALSE(declare("intBitsToFloat.i1"));
  EXPECT_FALSE(declareBuiltInFunctionByName(*Table, "round.f1", true));
  EXPECT_EQ(declared(), 0u);
  EXPECT_TRUE(declare("sin.vf2"));
  EXPECT_NE(builtIn("sin.vf2"), nullptr);
  // A permitted family key declares nothing outside ESSL 3.
  EXPECT_TRUE(declare("texture.s21.vf2"));
  // The one symbol is sin; the texture call added nothing.
  EXPECT_EQ(declared(), 1u);
}

TEST_F(LazyBuiltInTest, NamesThatOnlyLookLikeBuiltIns) {
  EXPECT_TRUE(declare("inversesqrt.f1"));
  TSlFunction *F = builtIn("inversesqrt.f1");
  ASSERT_NE(F, nullptr);
  // inverse is a key as well and begins this name. Code 80 shows that the longer key was matched,
  // since inverse would have given 150.
  EXPECT_EQ(F->getBuiltInOp(), 80);
  EXPECT_EQ(declared(), 1u);

  // Covers an empty name, a missing dot, wrong case, a key cut short and a key with extra letters.
  // Declaring needs a complete key followed directly by a dot, so "abs" fails here although test
  // mode accepts it.
  for (const char *Name : {"", "abs", "absolute.f1", "hello.f1", "zebra.f1",
                           "Abs.f1", "inversesq.f1", "maxi.f1", "gl_PerVertex"})
    EXPECT_FALSE(declare(Name)) << Name;
  EXPECT_EQ(declared(), 1u);
}

TEST_F(LazyBuiltInTest, TestModeDeclaresNothing) {
  // Test mode takes a bare key as well as a mangled name, and does not look at whether the shape
  // would be accepted.
  for (const char *Name : {"abs", "abs.f1", "inverse", "inversesqrt",
                           "inverse.mf2x2", "texture.s21.vf2", "subpassLoad"})
    EXPECT_TRUE(declareBuiltInFunctionByName(*Table, Name, true)) << Name;
  // A key must be followed by a dot or the end of the name, which rules out "absx" and "abs_f1".
  // atomicAdd is refused in this mode even though a normal call declares it.
  for (const char *Name :
       {"inversesq", "absx", "abs_f1", "atomicAdd.u1.u1", "", "q.f1"})
    EXPECT_FALSE(declareBuiltInFunctionByName(*Table, Name, true)) << Name;
  EXPECT_EQ(declared(), 0u);
  // No id may be used up either, or the ids of functions declared later would shift.
  EXPECT_EQ(Table->getUniqueIdCounter(), 0u);
}

TEST_F(LazyBuiltInTest, LookupDeclaresOncePerShape) {
  bool IsBuiltIn = false;
  // The lookup itself declares the missing function and flags it as built-in.
  TSlSymbol *A = Table->find("max.vf3.f1", &IsBuiltIn);
  ASSERT_NE(A, nullptr);
  EXPECT_TRUE(IsBuiltIn);
  TSlSymbol *B = Table->find("max.vf3.vf3");
  ASSERT_NE(B, nullptr);
  EXPECT_NE(A, B);
  EXPECT_EQ(B->getUniqueId(), A->getUniqueId() + 1);
  // The second lookup of the same shape returns the same object and leaves the id counter where B
  // put it.
  EXPECT_EQ(Table->find("max.vf3.f1"), A);
  EXPECT_EQ(Table->getUniqueIdCounter(), B->getUniqueId());
  EXPECT_EQ(declared(), 2u);
  // A key whose row refuses the shape: the lookup misses.
  EXPECT_EQ(Table->find("abs.b1"), nullptr);
}

TEST_F(LazyBuiltInTest, PrecisionOverrides) {
  ASSERT_TRUE(declare("acos.vf3"));
  EXPECT_EQ(builtIn("acos.vf3")->getReturnType().getPrecision(), 0u);

  // Static storage keeps the switches alive until TearDown destroys the table, which happens after
  // the test body has ended.
  static TShHighPrecisionSwitches Switches;
  Switches.words[1] = 1u << 6; // acos
  Switches.words[2] = 1u << 0; // abs and bitCount
  Table->setPrecisionOverrides(&Switches);
  struct {
    const char *Call;
    uint32_t Precision;
  } const Cases[] = {{"acos.f1", 3},
                     {"asin.f1", 0},
                     {"abs.f1", 3},
                     {"bitCount.u1", 3},
                     {"sign.f1", 0}};
  for (const auto &C : Cases) {
    // acos is asked for in a new shape, because acos.vf3 was declared before the switches were
    // set. The scalar forms here are new to the table and so are built with the switches in place.
    ASSERT_TRUE(declare(C.Call));
    TSlFunction *F = builtIn(C.Call);
    ASSERT_NE(F, nullptr) << C.Call;
    EXPECT_EQ(F->getReturnType().getPrecision(), C.Precision) << C.Call;
    // The override reaches the parameters as well as the return type.
    for (const TSlParameter &P : F->getParameters())
      EXPECT_EQ(P.type->getPrecision(), C.Precision) << C.Call;
  }
}

TEST_F(LazyBuiltInTest, FamilyKeysDispatch) {
  // Atomics need an int or uint first argument.
  EXPECT_TRUE(declare("atomicAdd.f1.f1"));
  EXPECT_EQ(declared(), 0u);
  // subpassLoad outside a Vulkan fragment shader declares nothing.
  EXPECT_TRUE(declare("subpassLoad.s21"));
  EXPECT_EQ(declared(), 0u);
  // Each family key reaches its declarer.
  for (const char *Call : {"atomicAdd.u1.u1", "imageAtomicAdd.uimg2d1.vi2.u1",
                           "imageSize.img2d1", "texture.s21.vf2"}) {
    EXPECT_TRUE(declare(Call)) << Call;
    EXPECT_NE(builtIn(Call), nullptr) << Call;
  }
  // The call refused above now succeeds on the same table, so an earlier refusal does not stop a
  // later attempt once the language settings allow it.
  Table->setVulkan(true);
  Table->setLanguage(1);
  EXPECT_TRUE(declare("subpassLoad.s21"));
  EXPECT_NE(builtIn("subpassLoad.s21"), nullptr);
}

TEST_F(LazyBuiltInTest, MangledNamesSeparateParameters) {
  TSlFunction F("f", TSlType(EbtFloat));
  // The dot is there before any parameter is added. The first parameter's code follows it
  // directly, and a further dot comes in front of the second, giving "f.f1.vf3".
  EXPECT_EQ(F.getName(), "f.");
  F.addParameter({"a", 1, new TSlType(EbtFloat)});
  F.addParameter({"b", 1, new TSlType(EbtFloat, EvqTemporary, 3)});
  EXPECT_EQ(F.getName(), "f.f1.vf3");
}

} // namespace

namespace {

// The nine limit constants: const int of the given precision, each with its
// own unique id, holding the record's limits raised to their minimums.
TEST_F(LazyBuiltInTest, LimitConstants) {
  // Limits left at zero end up at their minimums in the table below. The two texture limits get
  // different values, 24 and 12, so that the 24 expected for gl_MaxTextureImageUnits shows which
  // word it comes from.
  int32_t Limits[vglc::NumLimitWords] = {};
  Limits[vglc::LimitMaxVertexAttribs] = 16;
  Limits[vglc::LimitMaxVertexUniformVectors] = 64;
  Limits[vglc::LimitWord19] = 24;
  Limits[vglc::LimitMaxFragmentTextureImageUnits] = 12;
  setBuiltInResources(Limits, nullptr);
  // A record changed after the fill is raised again.
  getBuiltInResources().limits[EblMaxDrawBuffers] = 0;

  // A second level makes the innermost level differ from level 0, so the test can tell which of
  // them receives the constants.
  Table->push();
  uint32_t FirstId = Table->getUniqueIdCounter() + 1;
  InitializeBuiltInConstants(*Table, 2);
  EXPECT_EQ(declared(), 0u); // the innermost level, not level 0
  TSlSymbolTableLevel *Level = Table->getInnermostLevel();
  ASSERT_EQ(Level->size(), size_t(NumBuiltInLimits));

  // Rows follow the order of creation, because the loop derives the expected unique id from the
  // row index. A limit of 64 vertex uniform vectors is raised to 128, while 16 attributes stay as
  // given; gl_MaxVertexTextureImageUnits may remain 0.
  struct {
    const char *Name;
    int32_t Value;
  } const Expected[] = {
      {"gl_MaxVertexAttribs", 16},
      {"gl_MaxVertexUniformVectors", 128},
      {"gl_MaxVaryingVectors", 8},
      {"gl_MaxVertexTextureImageUnits", 0},
      {"gl_MaxCombinedTextureImageUnits", 8},
      {"gl_MaxTextureImageUnits", 24},
      {"gl_MaxFragmentUniformVectors", 16},
      {"gl_MaxDrawBuffers", 1},
      {"gl_MaxDualSourceDrawBuffersEXT", 1},
  };
  for (unsigned I = 0; I < NumBuiltInLimits; ++I) {
    TSlSymbol *S = Level->find(Expected[I].Name);
    ASSERT_NE(S, nullptr) << Expected[I].Name;
    ASSERT_TRUE(S->isVariable());
    auto *V = static_cast<TSlVariable *>(S);
    const TSlType &T = V->getType();
    EXPECT_EQ(T.getBasicType(), uint32_t(EbtInt));
    EXPECT_EQ(T.getQualifier(), uint32_t(EvqConst));
    EXPECT_EQ(T.getSize(), 1);
    EXPECT_FALSE(T.isArray());
    EXPECT_EQ(T.getPrecision(), 2u);
    EXPECT_EQ(T.getSecondPrecision(), 2u);
    ASSERT_NE(V->getConstPointer(), nullptr);
    // The stored kind is checked before the integer is read from the constant.
    EXPECT_EQ(V->getConstPointer()->getType(), uint32_t(ConstantUnion::Int));
    EXPECT_EQ(V->getConstPointer()->getIConst(), Expected[I].Value)
        << Expected[I].Name;
    EXPECT_EQ(V->getUniqueId(), FirstId + I) << Expected[I].Name;
  }
}

} // namespace
