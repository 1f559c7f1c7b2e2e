//===- ParseVariableReferencesTest.cpp - Variable references -------------===//
//
// References are handed to the parse context the way the grammar does: the
// symbol found by the grammar's lookup (or none), the name and a position.
// Device limits come from a real compiler context fed by the test client.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "PoolFixture.h"
#include "TestClient.h"

#include "gl_core/Context.h"
#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "gl_parser/MachineIndependent/TypeSpec.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <memory>
#include <string>

using vglc_test::TestClient;

namespace {

const TSourceLoc Pos = makeSourcePos(3, 7);

class ParseVariablesTest : public PoolTest {
protected:
  // The draw buffer answer is registered before the context is created, because the context gets
  // its limits from the client; DeviceLimitsFoldFromTheContext expects that 6. The order of the
  // two pushes matters too: the first level is the one getBuiltInLevel() returns.
  void SetUp() override {
    PoolTest::SetUp();
    Client.setQueryAnswer(vglc::QueryMaxDrawBuffers, 6);
    Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
    ASSERT_NE(Ctx, nullptr);
    vgpu::setGlobalContext(Ctx->getLLVMContext());
    Table = std::make_unique<TSlSymbolTable>();
    Table->push(); // built-ins
    Table->push(); // globals
  }
  // Takes things down in the reverse order of SetUp. The parse context refers to the table and
  // goes first, and the global context is cleared before the object that owns it is destroyed.
  void TearDown() override {
    P.reset();
    Table.reset();
    vgpu::setGlobalContext(nullptr);
    VGLCDestroyContext(Ctx);
    PoolTest::TearDown();
  }
  // Builds a new parse context over the current table, so symbols declared earlier stay visible. A
  // test that needs an empty table replaces it and pushes both levels before calling this.
  // UniformInit is read here, so changing it later has no effect on the context.
  TParseContext &make(uint32_t Stage, uint32_t Version,
                      bool InsideFunction = true) {
    Table->setVersion(Version);
    Table->setEssl3(Version >= 300);
    Table->setLanguage(Stage);
    TCompileOptions O;
    O.version = Version;
    O.allowUniformInGlobalInit = UniformInit;
    // Kept in a member because the parse context receives its address and needs it to stay valid
    // after this function returns.
    Device = Ctx->getDeviceInfo();
    P = std::make_unique<TParseContext>(*Table, &Builder, Stage, Sink, O,
                                        &Device);
    P->initExtensionBehavior();
    P->atGlobalScope = !InsideFunction;
    return *P;
  }
  // Inserts into the innermost level, for built-in names too; in these tests the qualifier, not
  // the level, selects the rule for a limit or special variable. Declaring a name twice in one
  // level fails the test.
  TSlVariable *declare(llvm::StringRef Name, const TSlType &T) {
    auto *V = new TSlVariable(Name, T);
    V->setUniqueId(Table->nextUniqueId());
    EXPECT_TRUE(Table->insert(V));
    return V;
  }
  // The grammar's path: look the name up, then hand the result over.
  TAstTypedNode *use(llvm::StringRef Name) {
    // An unknown name arrives as a null symbol, and the name passed beside it is what lets the
    // context declare a built-in or report the identifier.
    return P->handleVariable(Table->find(Name), Name, Pos);
  }
  std::string takeLog() {
    std::string S = Sink.getText();
    // Clears the sink by assignment, so the builder and the parse context go on writing to the
    // same object.
    Sink = TInfoSink();
    return S;
  }

  TestClient Client;
  vglc::Context *Ctx = nullptr;
  vglc::DeviceInfo Device;
  TInfoSink Sink;
  // Sink has to be declared above this member, since members are initialized in order of
  // declaration.
  TAstBuilder Builder{Sink, false};
  std::unique_ptr<TSlSymbolTable> Table;
  std::unique_ptr<TParseContext> P;
  bool UniformInit = false;
};

TEST_F(ParseVariablesTest, PerVertexBuiltInsAreDeclaredOnFirstUse) {
  make(0, 300);
  ASSERT_EQ(Table->getBuiltInLevel()->find("gl_Position"), nullptr);
  TAstTypedNode *N = use("gl_Position");
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(N, nullptr);
  ASSERT_NE(N->getAsSymbol(), nullptr);
  EXPECT_EQ(N->getAsSymbol()->getName(), "gl_Position");
  EXPECT_EQ(N->getQualifier(), EvqPosition);
  EXPECT_NE(Table->getBuiltInLevel()->find("gl_Position"), nullptr);
  // The use of one member brings in the enclosing block as well.
  EXPECT_NE(Table->getBuiltInLevel()->find("gl_PerVertex"), nullptr);
  EXPECT_EQ(P->lazyBuiltInState[0], 1);
  EXPECT_EQ(P->lazyBuiltInState[1], 0);
  EXPECT_EQ(P->perVertexUsed, 1);

  // Below 3.00 nothing is declared on demand.
  Table = std::make_unique<TSlSymbolTable>();
  // The earlier use left gl_Position in the built-in level, so a new table is needed to see the
  // 1.00 behaviour.
  Table->push();
  Table->push();
  make(0, 100);
  use("gl_Position");
  EXPECT_EQ(takeLog(), "ERROR: 3:7: 'gl_Position' : undeclared identifier \n");
  EXPECT_EQ(P->lazyBuiltInState[0], 0);
}

TEST_F(ParseVariablesTest, PerVertexRedeclaredAfterUseIsReported) {
  make(0, 320);
  P->enabledExtensions[0] |= 1u << 10; // GL_EXT_shader_io_blocks
  // This use comes before the block is declared, which is what the error below is about.
  use("gl_Position");
  EXPECT_EQ(takeLog(), "");
  ASSERT_EQ(P->perVertexUsed, 1);

  auto *Members = newPoolObject<TTypeList>();
  auto *Position = new TSlType(EbtFloat, EvqTemporary, 4);
  Position->setNameB("gl_Position", 11);
  Members->push_back(TTypeLine{Position, Pos});
  P->addInterfaceBlock(TTypeSpec::make(EbtVoid, EvqVaryingOut), "gl_PerVertex",
                       Members, Pos);
  EXPECT_EQ(takeLog(), "ERROR: 3:7: '' : gl_PerVertex declared after use \n");
  EXPECT_TRUE(P->errorFlag);
  // The redeclaration still goes on and the lazily declared position stays
  // reachable.
  EXPECT_NE(Table->getPerVertexOutputBlock(), nullptr);
  EXPECT_NE(Table->find("gl_Position"), nullptr);
}

TEST_F(ParseVariablesTest, ClipDistanceWithoutExtensionStillDeclares) {
  make(0, 310);
  use("gl_ClipDistance");
  std::string Log = takeLog();
  // Compares the first line and leaves later messages open. If there is no newline at all, find
  // gives npos, adding 1 wraps to 0, and the empty string fails the comparison.
  EXPECT_EQ(Log.substr(0, Log.find('\n') + 1),
            "ERROR: 3:7: 'gl_ClipDistance' : gl_ClipDistance was used but "
            "extension is not enable! \n");
  // The error does not stop the declaration on demand, and gl_Position arrives with it although
  // gl_ClipDistance was named.
  EXPECT_NE(Table->getBuiltInLevel()->find("gl_Position"), nullptr);
  EXPECT_EQ(P->lazyBuiltInState[0], 1);
}

TEST_F(ParseVariablesTest, UndeclaredIdentifierIsReportedOnceAndIsAFloat) {
  make(1, 300);
  // An extra scope for the placeholder, so that popping it later can show the name is unknown
  // again.
  Table->push();
  TAstTypedNode *First = use("x");
  // The first use leaves a float named "x" in the scope. This one finds it, so it logs nothing and
  // has the same id.
  TAstTypedNode *Second = use("x");
  EXPECT_EQ(takeLog(), "ERROR: 3:7: 'x' : undeclared identifier \n");
  ASSERT_NE(First->getAsSymbol(), nullptr);
  ASSERT_NE(Second->getAsSymbol(), nullptr);
  EXPECT_EQ(Second->getBasicType(), EbtFloat);
  EXPECT_TRUE(Second->isScalar());
  EXPECT_EQ(First->getAsSymbol()->getId(), Second->getAsSymbol()->getId());
  // The placeholder lives in the innermost scope only.
  Table->pop();
  use("x");
  EXPECT_EQ(takeLog(), "ERROR: 3:7: 'x' : undeclared identifier \n");
}

TEST_F(ParseVariablesTest, GlobalInitializerRule) {
  // The wording depends on the option: with it off the message allows consts, with it on consts
  // and uniforms. A device limit passes without any option, and the vulkan rows pass even for a
  // plain global.
  struct {
    bool UniformOption;
    bool NonConstExtension;
    bool Vulkan;
    uint32_t Qualifier;
    const char *Expected;
  } const Cases[] = {
      {false, false, false, EvqUniform,
       "ERROR: 3:7: 'v' : Only consts can be used in a global initializer \n"},
      {true, false, false, EvqUniform, ""},
      {true, false, false, EvqGlobal,
       "ERROR: 3:7: 'v' : Only consts and uniforms can be used in a global "
       "initializer \n"},
      {false, true, false, EvqUniform, ""},
      {false, false, false, EvqMaxDrawBuffers, ""},
      {false, false, false, EvqGlobal,
       "ERROR: 3:7: 'v' : Only consts can be used in a global initializer \n"},
      {false, false, true, EvqGlobal, ""},
      {false, false, true, EvqUniformBlockMember, ""},
  };
  for (const auto &C : Cases) {
    // Each row declares "v" again, which needs an empty table.
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    UniformInit = C.UniformOption;
    make(1, 310, /*InsideFunction=*/false);
    // Set after make, as make has just replaced the parse context.
    P->vulkan = C.Vulkan;
    if (C.NonConstExtension)
      P->enabledExtensions[0] |= 1u << 30;
    declare("v", TSlType(EbtInt, C.Qualifier));
    use("v");
    // The report waits for the next step of the parse.
    P->reportPendingGlobalReference();
    EXPECT_EQ(takeLog(), C.Expected) << C.Qualifier << " " << C.UniformOption;
  }
  // The array of a length() call needs no report when its size is known;
  // any other reference still gets it.
  for (int Size : {4, 0}) {
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
    UniformInit = false;
    make(1, 310, /*InsideFunction=*/false);
    TSlType Array(EbtFloat, EvqUniform);
    Array.setArray(true, Size);
    declare("a", Array);
    // use leaves a report pending. Dropping it works for size 4, whose length is known, but not
    // for size 0, so there the next call still logs the error.
    P->dropPendingGlobalReference(use("a"));
    P->reportPendingGlobalReference();
    EXPECT_EQ(takeLog().empty(), Size != 0) << Size;
  }
  // Inside a function body the rule does not apply.
  Table = std::make_unique<TSlSymbolTable>();
  Table->push();
  Table->push();
  UniformInit = false;
  make(1, 310, /*InsideFunction=*/true);
  declare("u", TSlType(EbtFloat, EvqUniform));
  use("u");
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseVariablesTest, DeviceLimitsFoldFromTheContext) {
  make(1, 300);
  // Confirms that the client's answer reached the context, so that a wrong constant below points
  // to the folding.
  ASSERT_EQ(Ctx->getMaxDrawBuffers(), 6);
  declare("gl_MaxDrawBuffers", TSlType(EbtInt, EvqMaxDrawBuffers));
  TAstTypedNode *N = use("gl_MaxDrawBuffers");
  ASSERT_NE(N->getAsConstant(), nullptr);
  EXPECT_EQ(N->getQualifier(), EvqConst);
  EXPECT_EQ(N->getBasicType(), EbtInt);
  EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[0].getIConst(), 6);

  // The three-component limits fold to an ivec3 of the context's words.
  declare("gl_MaxComputeWorkGroupSize",
          TSlType(EbtInt, EvqMaxComputeWorkGroupSize, 3));
  N = use("gl_MaxComputeWorkGroupSize");
  ASSERT_NE(N->getAsConstant(), nullptr);
  EXPECT_EQ(N->getSize(), 3);
  // The components are read from consecutive limits, starting at the first one and adding 0, 1 and
  // 2.
  for (unsigned I = 0; I < 3; ++I)
    EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[I].getIConst(),
              Ctx->getLimit(vglc::LimitMaxComputeWorkGroupSize + I));

  // Atomic-counter buffer counts outside compute have no value row.
  declare("gl_MaxVertexAtomicCounterBuffers",
          TSlType(EbtInt, EvqMaxVertexAtomicCounterBuffers));
  // With no value to fold, the reference stays a symbol and no error is logged.
  EXPECT_NE(use("gl_MaxVertexAtomicCounterBuffers")->getAsSymbol(), nullptr);

  // ESSL 1.00 keeps every limit a symbol reference.
  make(1, 100);
  // The variable comes from the 3.00 part of the test, as make keeps the table; the version alone
  // changes the result.
  EXPECT_NE(use("gl_MaxDrawBuffers")->getAsSymbol(), nullptr);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseVariablesTest, WorkGroupSize) {
  make(5, 310);
  declare("gl_WorkGroupSize", TSlType(EbtUint, EvqWorkGroupSize, 3));
  TAstTypedNode *N = use("gl_WorkGroupSize");
  EXPECT_EQ(takeLog(), "ERROR: 3:7: '' : gl_WorkGroupSize was used before "
                       "layout declaration! \n");
  // The error still produces a constant, uvec3(1, 1, 1), so parsing can go on with a usable value.
  ASSERT_NE(N->getAsConstant(), nullptr);
  EXPECT_EQ(N->getBasicType(), EbtUint);
  for (unsigned I = 0; I < 3; ++I)
    EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[I].getUConst(), 1u);

  // Components 0 and 1 are set and component 2 keeps its default of 1, so the constant becomes (8,
  // 4, 1).
  P->computeLayout.fixedLocalSizeDeclared = 1;
  P->computeLayout.localSize[0] = 8;
  P->computeLayout.localSize[1] = 4;
  N = use("gl_WorkGroupSize");
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(N->getAsConstant(), nullptr);
  EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[0].getUConst(), 8u);
  EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[1].getUConst(), 4u);
  EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer()[2].getUConst(), 1u);

  // Once a size id is set the value is no longer folded, although localSize still holds 8, 4 and
  // 1.
  P->computeLayout.localSizeIds[0] = 2;
  EXPECT_NE(use("gl_WorkGroupSize")->getAsSymbol(), nullptr);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(ParseVariablesTest, SingleBuiltInRules) {
  make(1, 310);
  declare("gl_BoundingBox", TSlType(EbtFloat, EvqGlobal, 4));
  use("gl_BoundingBox");
  EXPECT_EQ(takeLog(),
            "ERROR: 3:7: '' : gl_BoundingBox is only allowed in ES3.2+ \n");

  declare("gl_FragCoord", TSlType(EbtFloat, EvqFragCoord, 4));
  use("gl_FragCoord");
  use("gl_FragCoord");
  // The counter counts references, not variables, so two uses give 2.
  EXPECT_EQ(P->fragCoordReads, 2u);

  declare("gl_SampleID", TSlType(EbtInt, EvqSampleID));
  use("gl_SampleID");
  EXPECT_EQ(takeLog(), "");
  // The use just before this logged nothing, so the flag alone causes the error.
  P->fragmentLayout.fetchRateEnabled = 1;
  use("gl_SampleID");
  EXPECT_EQ(takeLog(),
            "ERROR: 3:7: 'gl_SampleID' : gl_SampleID cannot be used "
            "with GL_VORX_shader_framebuffer_fetch_rate extension \n");

  // The first stencil-fetch variable stays recorded.
  TSlVariable *S1 = declare("s1", TSlType(EbtInt, EvqLastFragStencilARM));
  TSlVariable *S2 = declare("s2", TSlType(EbtInt, EvqLastFragStencilARM));
  use("s1");
  use("s2");
  EXPECT_EQ(P->lastFragStencil, S1);
  EXPECT_NE(P->lastFragStencil, S2);

  declare("o", TSlType(EbtFloat, EvqFragOut, 4));
  use("o");
  // One reference to an output variable has been made on this context; the uses above have other
  // qualifiers and do not count.
  EXPECT_EQ(P->fragmentOutputRefs, 1u);

  // A symbol that is not a variable.
  auto *F = new TSlFunction("f", TSlType(EbtFloat));
  Table->insert(F);
  // Calls handleVariable directly with the function symbol, so the check does not depend on what a
  // lookup of the plain name finds. A node comes back in spite of the error.
  TAstTypedNode *N = P->handleVariable(F, "f", Pos);
  EXPECT_NE(N, nullptr);
  EXPECT_EQ(takeLog(), "ERROR: 3:7: 'f' : variable expected \n");
}

TEST_F(ParseVariablesTest, FragmentInoutBelow300) {
  make(1, 100);
  TSlVariable *V = declare("gl_LastFragData", TSlType(EbtFloat, EvqGlobal, 4));
  // The flag has to be on the variable before the use, which copies it to the symbol node and
  // records the variable in the set.
  V->setFragInOut(true);
  TAstTypedNode *N = use("gl_LastFragData");
  ASSERT_NE(N->getAsSymbol(), nullptr);
  EXPECT_TRUE(N->getAsSymbol()->isFragInOut());
  EXPECT_TRUE(P->fragmentInoutVariables.count(V));
}

TEST_F(ParseVariablesTest, ConstantGetsValueArrayOfItsFullSize) {
  make(1, 310);
  TSlType T(EbtFloat, EvqConst, 2, true, false, 3); // mat2x3
  T.setArray(true, 4);
  // Declared without a value array, so the reference has to create one and attach it to the
  // variable. Node and variable then share that array, and it covers 2 * 3 * 4 = 24 components.
  TSlVariable *V = declare("c", T);
  TAstTypedNode *N = use("c");
  ASSERT_NE(N->getAsConstant(), nullptr);
  ASSERT_NE(V->getConstPointer(), nullptr);
  EXPECT_EQ(N->getAsConstant()->getUnionArrayPointer(), V->getConstPointer());
  EXPECT_TRUE(N->isArray());
  EXPECT_EQ(N->getType().getTotalComponentCount(), 24u);

  // A value array already attached is used as it is.
  ConstantUnion *Values = newConstantArray(1);
  Values[0].setIConst(9);
  TSlVariable *K = declare("k", TSlType(EbtInt, EvqConst));
  K->setConstPointer(Values);
  EXPECT_EQ(use("k")->getAsConstant()->getUnionArrayPointer()[0].getIConst(),
            9);
  EXPECT_EQ(takeLog(), "");
}

} // namespace
