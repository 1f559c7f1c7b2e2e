//===- BuiltInVariablesTest.cpp - Built-in variable tables and insertion --===//
#include "FrontEndContextFixture.h"

#include "gl_parser/MachineIndependent/BuiltInVariables.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

// Checks the shared records of the built-in variables and the way they enter the symbol table of
// one compile. The fixture builds a fresh TBuiltInVariableTables for each test; a test picks one
// of its four sets with selectSet, inserts it into a new table through InitializeVendorBuiltIns
// (ESSL 3.x) or insertBuiltInVariablesESSL1 (ESSL 1.00), and looks the names up in the innermost
// level. Insertion writes the unique id into the shared record itself, so an id read from a record
// belongs to the table it was last inserted into. The last tests cover gl_PointCoord and
// gl_DepthRange, which are made for each compile instead of coming from a set. The helper here
// turns an extension row into the mask that getRequiredExtensions is compared with.
constexpr uint64_t bit(unsigned Row) { return uint64_t(1) << Row; }

class BuiltInVariablesTest : public FrontEndContextTest {
protected:
  // The tables are built after the base fixture is up and dropped before it goes down, so they
  // exist entirely within its lifetime. Keep the two orders mirrored.
  void SetUp() override {
    FrontEndContextTest::SetUp();
    Tables = std::make_unique<TBuiltInVariableTables>();
  }
  void TearDown() override {
    Tables.reset();
    FrontEndContextTest::TearDown();
  }
  // Returns a table with one level already pushed, because the insertions under test write to the
  // innermost level. The Vulkan flag has to be set before an insertion, since it decides whether
  // the vertex stage also gets gl_VertexIndex and gl_InstanceIndex.
  static std::unique_ptr<TSlSymbolTable> newTable(bool Vulkan = false) {
    auto T = std::make_unique<TSlSymbolTable>();
    T->push();
    T->setVulkan(Vulkan);
    return T;
  }
  // Searches the innermost level alone and returns null both for a missing name and for a symbol
  // that is not a variable. Tests therefore use a null result as proof that a stage does not get a
  // variable; the isVariable check also guards the cast.
  static TSlVariable *var(TSlSymbolTable &T, llvm::StringRef Name) {
    TSlSymbol *S = T.getInnermostLevel()->find(Name);
    return S && S->isVariable() ? static_cast<TSlVariable *>(S) : nullptr;
  }

  std::unique_ptr<TBuiltInVariableTables> Tables;
};

// The counts are exact, so adding or removing a record means changing them here and in the tests
// below that derive ids from them, such as 65 common records placing a stage's first record at id
// 66.
TEST_F(BuiltInVariablesTest, SetLayout) {
  for (unsigned I : {0u, 1u}) {
    TBuiltInVariableSet &S = Tables->getSet(I);
    EXPECT_EQ(S.common.size(), 65u);
    EXPECT_EQ(S.fragment.size(), 28u);
    EXPECT_EQ(S.vertex.size(), 8u);
    EXPECT_EQ(S.geometry.size(), 5u);
    EXPECT_EQ(S.tessControl.size(), 7u);
    EXPECT_EQ(S.tessEvaluation.size(), 5u);
    EXPECT_EQ(S.compute.size(), 7u);
    // The common list outgrew its inline storage.
    EXPECT_GT(S.common.capacity(), 64u);
    // The two kinds of list differ in a flag: records of the common list are not marked as shared
    // built-ins, while those of the stage lists are.
    for (TSlVariable *V : S.common)
      EXPECT_FALSE(V->isSharedBuiltIn()) << V->getPlainName().str();
    for (uint32_t Stage = 0; Stage < 6; ++Stage)
      for (TSlVariable *V : *S.stageList(Stage)) {
        EXPECT_TRUE(V->isSharedBuiltIn()) << V->getPlainName().str();
        // Id 0 means not yet inserted. It holds here because the fixture's tables are new and no
        // test step has inserted them.
        EXPECT_EQ(V->getUniqueId(), 0u);
        EXPECT_EQ(V->getType().getPrecision(),
                  V->getType().getSecondPrecision());
      }
  }
  // Sets 2 and 3 serve ESSL 1.00, where just the fragment and vertex lists have entries.
  for (unsigned I : {2u, 3u}) {
    TBuiltInVariableSet &S = Tables->getSet(I);
    EXPECT_EQ(S.fragment.size(), 8u);
    EXPECT_EQ(S.vertex.size(), 3u);
    EXPECT_TRUE(S.common.empty() && S.geometry.empty() &&
                S.tessControl.empty() && S.tessEvaluation.empty() &&
                S.compute.empty());
  }
  // The set follows from version and precision: 300 and 320 share a pair while 100 has its own,
  // and precision 3 takes the first of a pair and 2 the second. So (320, 2) gives set 1 and (100,
  // 3) gives set 2.
  EXPECT_EQ(&Tables->selectSet(300, 3), &Tables->getSet(0));
  EXPECT_EQ(&Tables->selectSet(320, 2), &Tables->getSet(1));
  EXPECT_EQ(&Tables->selectSet(100, 3), &Tables->getSet(2));
  EXPECT_EQ(&Tables->selectSet(100, 2), &Tables->getSet(3));
}

// Every stage of ESSL 3.x gets the common list and then its own; names,
// qualifiers, precisions and extension rows of a sample of each.
TEST_F(BuiltInVariablesTest, Essl3VariablesPerStage) {
  struct {
    // Stage numbers of the built-in tables: 0 vertex, 1 fragment, 2 geometry, 3 tessellation
    // control, 4 tessellation evaluation, 5 compute. The same name may have a different record in
    // each stage: gl_PrimitiveID has qualifier 101 in stage 2 but 69 in stage 3.
    uint32_t Stage;
    uint32_t Precision;
    const char *Name;
    uint32_t Basic;
    int Size;
    uint32_t Qualifier;
    // Kept apart from the requested precision because some variables follow the request and others
    // are fixed. gl_VertexID gives 2 for 2 and 3 for 3, while gl_MaxSamples stays at 2 when 3 is
    // requested.
    uint32_t Expected;
    int Array; // -1: none
    uint64_t Ext;
  } const Cases[] = {
      {0, 2, "gl_VertexID", EbtInt, 1, 29, 2, -1, 0},
      {0, 3, "gl_VertexID", EbtInt, 1, 29, 3, -1, 0},
      {0, 2, "gl_DrawIDARB", EbtInt, 1, 31, 2, -1, bit(31)},
      {0, 2, "gl_VRSPosition", EbtFloat, 4, 82, 3, -1, 0},
      {0, 2, "gl_MaxVertexAttribs", EbtInt, 1, 105, 2, -1, 0},
      {0, 3, "gl_MaxSamples", EbtInt, 1, 104, 2, -1, 0},
      {0, 2, "gl_MaxComputeWorkGroupSize", EbtInt, 3, 131, 2, -1, 0},
      {0, 2, "gl_MaxTessControlAtomicCounterBuffers", EbtInt, 1, 138, 2, -1, 0},
      {0, 2, "gl_MaxAtomicCounterBufferSize", EbtInt, 1, 141, 2, -1, 0},
      {0, 2, "itu_709", yuvCscStandardEXT, 1, 166, 2, -1, 0},
      {2, 2, "gl_ViewID_OVR", EbtUint, 1, 76, 2, -1, bit(26)},
      {5, 2, "gl_FramebufferClockVORX", EbtUint, 2, 75, 3, -1, bit(33)},
      {1, 2, "gl_FragCoord", EbtFloat, 4, 39, 3, -1, 0},
      {1, 2, "gl_FrontFacing", EbtBool, 1, 38, 2, -1, 0},
      {1, 2, "gl_PointCoord", EbtFloat, 2, 40, 2, -1, 0},
      {1, 2, "gl_SampleMaskIn", EbtInt, 1, 62, 3, 1, bit(9)},
      {1, 2, "gl_SampleMaskInOES", EbtInt, 1, 62, 3, 1, 0},
      {1, 2, "gl_SampleMask", EbtInt, 1, 102, 3, 1, bit(9)},
      {1, 2, "gl_SampleMaskOES", EbtInt, 1, 102, 3, 1, bit(9)},
      {1, 2, "gl_NumSamplesOES", EbtInt, 1, 59, 2, -1, bit(9)},
      {1, 2, "gl_MaxSamplesOES", EbtInt, 1, 104, 2, -1, 0},
      {1, 3, "gl_MaxSamplesOES", EbtInt, 1, 104, 2, -1, 0},
      {1, 2, "gl_LastFragStencilARM", EbtInt, 1, 65, 1, -1, bit(21)},
      {1, 2, "gl_LastFragDepthARM", EbtFloat, 1, 66, 3, -1, bit(21)},
      {1, 2, "gl_ClipDistance", EbtFloat, 1, 67, 3, 0, bit(28)},
      {1, 2, "gl_CullDistance", EbtFloat, 1, 68, 3, 0, bit(28)},
      {1, 2, "gl_FragSizeEXT", EbtInt, 2, 79, 2, -1, bit(38)},
      {1, 2, "gl_Layer", EbtInt, 1, 70, 3, -1, 0},
      {1, 2, "gl_VRSPosition", EbtFloat, 4, 72, 2, -1, 0},
      {2, 2, "gl_PrimitiveIDIn", EbtInt, 1, 69, 3, -1, 0},
      {2, 2, "gl_PrimitiveID", EbtInt, 1, 101, 3, -1, 0},
      {2, 2, "gl_Layer", EbtInt, 1, 99, 3, -1, 0},
      {2, 2, "gl_InvocationID", EbtInt, 1, 42, 2, -1, 0},
      {3, 2, "gl_PrimitiveID", EbtInt, 1, 69, 3, -1, 0},
      {3, 2, "gl_TessLevelOuter", EbtFloat, 1, 94, 3, 4, 0},
      {3, 2, "gl_BoundingBoxEXT", EbtFloat, 4, 96, 3, 2, bit(19)},
      {3, 2, "gl_BoundingBox", EbtFloat, 4, 96, 3, 2, 0},
      {4, 2, "gl_TessCoord", EbtFloat, 3, 43, 2, -1, 0},
      {4, 2, "gl_TessLevelInner", EbtFloat, 1, 95, 3, 2, 0},
      {5, 2, "gl_WorkGroupSize", EbtUint, 3, 103, 3, -1, 0},
      {5, 2, "gl_LocalInvocationIndex", EbtUint, 1, 49, 3, -1, 0},
  };
  // A new table per row keeps the stages apart, so a name found here came from this row's
  // insertion and not from an earlier one.
  for (const auto &C : Cases) {
    auto T = newTable();
    InitializeVendorBuiltIns(C.Stage, *T, Tables->selectSet(310, C.Precision),
                             C.Precision);
    TSlVariable *V = var(*T, C.Name);
    ASSERT_NE(V, nullptr) << C.Name << " stage " << C.Stage;
    const TSlType &Ty = V->getType();
    EXPECT_EQ(Ty.getBasicType(), C.Basic) << C.Name;
    EXPECT_EQ(Ty.getSize(), C.Size) << C.Name;
    EXPECT_EQ(Ty.getQualifier(), C.Qualifier) << C.Name;
    EXPECT_EQ(Ty.getPrecision(), C.Expected) << C.Name;
    EXPECT_EQ(Ty.getSecondPrecision(), C.Expected) << C.Name;
    // Size 0 still counts as an array: gl_ClipDistance is declared without a size, so the test is
    // for >= 0 and -1 marks a plain variable.
    EXPECT_EQ(Ty.isArray(), C.Array >= 0) << C.Name;
    if (C.Array >= 0) {
      EXPECT_EQ(Ty.getArraySize(), C.Array) << C.Name;
    }
    EXPECT_FALSE(Ty.isMatrix());
    EXPECT_EQ(V->getRequiredExtensions(), C.Ext) << C.Name;
  }
}

TEST_F(BuiltInVariablesTest, StageListsOnlyInTheirStage) {
  const TBuiltInVariableSet &Set = Tables->selectSet(300, 2);
  // Indexed by stage number, in the order vertex, fragment, geometry, tessellation control,
  // tessellation evaluation, compute. A fragment table thus ends up with 65 + 28 = 93 symbols.
  const size_t Sizes[6] = {8, 28, 5, 7, 5, 7};
  for (uint32_t Stage = 0; Stage < 6; ++Stage) {
    auto T = newTable();
    InitializeVendorBuiltIns(Stage, *T, Set, 2);
    EXPECT_EQ(T->getInnermostLevel()->size(), 65u + Sizes[Stage]) << Stage;
    // The common list first, in order, then the stage's list.
    EXPECT_EQ(var(*T, "gl_MaxVertexAttribs")->getUniqueId(), 1u);
    // itu_709 closes the common list, so the common records take ids 1 to 65 and the first record
    // of the stage's own list gets 66.
    EXPECT_EQ(var(*T, "itu_709")->getUniqueId(), 65u);
    EXPECT_EQ((*Set.stageList(Stage))[0]->getUniqueId(), 66u);
    EXPECT_EQ(var(*T, "gl_MaxSamplesOES") != nullptr, Stage == 1) << Stage;
    EXPECT_EQ(var(*T, "gl_VertexID") != nullptr, Stage == 0) << Stage;
    EXPECT_EQ(var(*T, "gl_WorkGroupID") != nullptr, Stage == 5) << Stage;
    // These tables are not marked as Vulkan, so the index variables are missing even in the vertex
    // stage.
    EXPECT_EQ(var(*T, "gl_VertexIndex"), nullptr);
  }
  auto T = newTable();
  // A stage above 5 is refused before anything is inserted: the level stays empty, without even
  // the common list.
  EXPECT_THROW(InitializeVendorBuiltIns(6, *T, Set, 2), vgpu::FatalError);
  EXPECT_EQ(T->getInnermostLevel()->size(), 0u);
}

TEST_F(BuiltInVariablesTest, VulkanVertexIndices) {
  for (uint32_t Precision : {2u, 3u}) {
    auto T = newTable(true);
    InitializeVendorBuiltIns(0, *T, Tables->selectSet(310, Precision),
                             Precision);
    TSlVariable *Index = var(*T, "gl_VertexIndex");
    TSlVariable *Instance = var(*T, "gl_InstanceIndex");
    ASSERT_NE(Index, nullptr);
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Index->getType().getQualifier(), uint32_t(EvqVertexIndex));
    EXPECT_EQ(Instance->getType().getQualifier(), uint32_t(EvqInstanceIndex));
    EXPECT_EQ(Index->getType().getPrecision(), Precision);
    EXPECT_EQ(Index->getType().getSecondPrecision(), Precision);
    EXPECT_EQ(Instance->getUniqueId(), Index->getUniqueId() + 1);
    // The Vulkan pair is declared after both lists: 65 common and 8 vertex records use ids 1 to
    // 73, which leaves 74 for gl_VertexIndex and 75 for gl_InstanceIndex.
    EXPECT_EQ(Index->getUniqueId(), 65u + 8u + 1u);
  }
  // A Vulkan fragment shader does not get them.
  auto F = newTable(true);
  InitializeVendorBuiltIns(1, *F, Tables->selectSet(310, 2), 2);
  EXPECT_EQ(var(*F, "gl_VertexIndex"), nullptr);
}

// The records are shared; each compile's insertion gives them ids from its
// own counter, and a name declared earlier keeps its place.
TEST_F(BuiltInVariablesTest, FreshIdsPerCompile) {
  const TBuiltInVariableSet &Set = Tables->selectSet(300, 3);
  auto First = newTable();
  InitializeVendorBuiltIns(1, *First, Set, 3);
  TSlVariable *Coord = var(*First, "gl_FragCoord");
  // Saved now because the second insertion overwrites the id in this same record.
  uint32_t FirstId = Coord->getUniqueId();

  auto Second = newTable();
  for (int I = 0; I < 5; ++I)
    Second->nextUniqueId();
  // Declares a name ahead of the built-ins, so that the insertion meets a symbol already in the
  // level and has to leave it there.
  auto *Own = new TSlVariable("gl_MaxDrawBuffers", TSlType(EbtInt, EvqConst));
  Second->getInnermostLevel()->insert(Own);
  InitializeVendorBuiltIns(1, *Second, Set, 3);
  EXPECT_EQ(var(*Second, "gl_FragCoord"), Coord);
  // Both tables hold the same record, so its id is now the one from the second table. That counter
  // had already given out five ids, which moves each record of the set up by 5.
  EXPECT_EQ(Coord->getUniqueId(), FirstId + 5);
  EXPECT_EQ(var(*Second, "gl_MaxDrawBuffers"), Own);
  // 5 + 65 + 28 = 98: the early gl_MaxDrawBuffers does not lower the count of ids drawn for the
  // set.
  EXPECT_EQ(Second->getUniqueIdCounter(), 5u + 65u + 28u);
}

//===----------------------------------------------------------------------===//
// ESSL 1.00
//===----------------------------------------------------------------------===//

TEST_F(BuiltInVariablesTest, Essl100FragmentOutputsFollowTheLimits) {
  struct {
    int32_t DrawBuffers, DualSource;
    uint32_t Precision;
  } const Cases[] = {{4, 1, 2}, {8, 2, 3}, {1, 1, 2}};
  for (const auto &C : Cases) {
    // The limits are written before the insertion, which sizes gl_FragData and
    // gl_SecondaryFragDataEXT from them.
    TBuiltInResources &R = getBuiltInResources();
    R.limits[EblMaxDrawBuffers] = C.DrawBuffers;
    R.limits[EblMaxDualSourceDrawBuffersEXT] = C.DualSource;
    auto T = newTable();
    insertBuiltInVariablesESSL1(1, *T, C.Precision,
                                Tables->selectSet(100, C.Precision));
    // Eight records from the set's fragment list plus the three arrays made for this compile.
    EXPECT_EQ(T->getInnermostLevel()->size(), 11u);

    TSlVariable *Data = var(*T, "gl_FragData");
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->getType().getArraySize(), C.DrawBuffers);
    EXPECT_EQ(Data->getType().getQualifier(), uint32_t(EvqFragData));
    EXPECT_EQ(Data->getType().getPrecision(), C.Precision);
    EXPECT_EQ(Data->getType().getAuxWord9(), 0);
    EXPECT_EQ(Data->getRequiredExtensions(), 0u);

    TSlVariable *Secondary = var(*T, "gl_SecondaryFragDataEXT");
    ASSERT_NE(Secondary, nullptr);
    EXPECT_EQ(Secondary->getType().getArraySize(), C.DualSource);
    EXPECT_EQ(Secondary->getType().getAuxWord4(), 0);
    // This word tells the secondary output from the primary one: it is 1 here and on
    // gl_SecondaryFragColorEXT, and 0 on gl_FragData.
    EXPECT_EQ(Secondary->getType().getAuxWord9(), 1);
    EXPECT_EQ(Secondary->getRequiredExtensions(), bit(35));

    TSlVariable *Last = var(*T, "gl_LastFragData");
    ASSERT_NE(Last, nullptr);
    // Unlike the two outputs, gl_LastFragData keeps eight elements and medium precision in each
    // case, even with a draw buffer limit of 1 or 4.
    EXPECT_EQ(Last->getType().getArraySize(), 8);
    EXPECT_EQ(Last->getType().getQualifier(), 64u);
    EXPECT_EQ(Last->getType().getPrecision(), uint32_t(EbpMedium));
    EXPECT_TRUE(Last->isFragInOut());
    EXPECT_EQ(Last->getRequiredExtensions(), bit(20));
    // Made per compile: not shared.
    for (TSlVariable *V : {Data, Secondary, Last})
      EXPECT_FALSE(V->isSharedBuiltIn());
    // Declared after the set's list, in order.
    EXPECT_EQ(Last->getUniqueId(), 9u);
    EXPECT_EQ(Data->getUniqueId(), 10u);
    EXPECT_EQ(Secondary->getUniqueId(), 11u);

    // The depth and stencil variables have fixed precisions, whereas gl_FragColor follows the
    // request like gl_FragData.
    EXPECT_EQ(var(*T, "gl_FragDepthEXT")->getType().getPrecision(), 0u);
    EXPECT_EQ(var(*T, "gl_LastFragDepthARM")->getType().getPrecision(),
              uint32_t(EbpMedium));
    EXPECT_EQ(var(*T, "gl_LastFragStencilARM")->getType().getPrecision(),
              uint32_t(EbpLow));
    EXPECT_EQ(var(*T, "gl_FragColor")->getType().getPrecision(), C.Precision);
    EXPECT_EQ(var(*T, "gl_FragColor")->getType().getAuxWord4(), 0);
    EXPECT_EQ(var(*T, "gl_SecondaryFragColorEXT")->getType().getAuxWord9(), 1);
    EXPECT_EQ(var(*T, "gl_Position"), nullptr);
  }
}

TEST_F(BuiltInVariablesTest, Essl100VertexAndVendorKinds) {
  auto V = newTable();
  insertBuiltInVariablesESSL1(0, *V, 2, Tables->selectSet(100, 2));
  // Collecting the names into a set makes the comparison exact: an extra variable fails the test
  // just as a missing one does.
  std::set<std::string> Names;
  for (const auto &E : *V->getInnermostLevel())
    Names.insert(E.first.str());
  EXPECT_EQ(Names, (std::set<std::string>{"gl_Position", "gl_PointSize",
                                          "gl_FramebufferClockVORX"}));
  EXPECT_EQ(var(*V, "gl_Position")->getType().getPrecision(),
            uint32_t(EbpHigh));

  // Kinds 6 and 7 get the two variables of this level and also have ops assigned to functions that
  // already exist. The functions must therefore be in the built-in level before the call.
  for (uint32_t Kind : {6u, 7u}) {
    auto T = newTable();
    auto *Itof = new TSlFunction("itof", TSlType(EbtFloat));
    Itof->addParameter({"x", 1, new TSlType(EbtInt)});
    auto *Read =
        new TSlFunction("readPixel", TSlType(EbtFloat, EvqTemporary, 4));
    T->getBuiltInLevel()->insert(Itof);
    T->getBuiltInLevel()->insert(Read);
    insertBuiltInVariablesESSL1(Kind, *T, 2, Tables->selectSet(100, 2));
    EXPECT_EQ(Itof->getBuiltInOp(), 157);
    EXPECT_EQ(Read->getBuiltInOp(), 165);
    EXPECT_EQ(T->getInnermostLevel()->size(), 2u);
  }
  // Kinds without an ESSL 1.00 variable list end in a fatal error instead of an empty level.
  for (uint32_t Kind : {2u, 5u, 8u}) {
    auto T = newTable();
    EXPECT_THROW(
        insertBuiltInVariablesESSL1(Kind, *T, 2, Tables->selectSet(100, 2)),
        vgpu::FatalError)
        << Kind;
  }
}

//===----------------------------------------------------------------------===//
// Variables made per compile
//===----------------------------------------------------------------------===//

TEST_F(BuiltInVariablesTest, PointCoordTakesTheRequestPrecision) {
  for (uint32_t P : {1u, 2u, 3u}) {
    auto T = newTable();
    InitializePointCoord(*T, P);
    TSlVariable *V = var(*T, "gl_PointCoord");
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->getType().getQualifier(), uint32_t(EvqVaryingIn));
    EXPECT_EQ(V->getType().getSize(), 2);
    EXPECT_EQ(V->getType().getPrecision(), P);
    EXPECT_EQ(V->getType().getSecondPrecision(), P);
    EXPECT_EQ(V->getVariableKind(), uint32_t(EvkOrdinary));
    // The table is new and nothing was inserted before, so the variable draws the first id.
    EXPECT_EQ(V->getUniqueId(), 1u);
  }
}

TEST_F(BuiltInVariablesTest, DepthRange) {
  TSlSymbolTable Table;
  Table.push();
  TInfoSink Sink;
  TCompileOptions O;
  O.version = 300;
  TParseContext Context(Table, nullptr, 1, Sink, O, nullptr);
  // Counted after the context is built, so that the later + 1 measures InitializeDepthRange alone.
  size_t Before = Context.interfaceVariables.size();
  // A level of its own, since var searches just the innermost one and should see what
  // InitializeDepthRange adds.
  Table.push();
  InitializeDepthRange(Table, Context);

  TSlVariable *Range = var(Table, "gl_DepthRange");
  TSlVariable *Name = var(Table, "gl_DepthRangeParameters");
  ASSERT_NE(Range, nullptr);
  ASSERT_NE(Name, nullptr);
  EXPECT_TRUE(Name->isUserType());
  EXPECT_FALSE(Range->isUserType());
  EXPECT_EQ(Range->getVariableKind(), uint32_t(EvkDefaultUniform));
  // The type name is declared before the variable that uses it, hence the lower id.
  EXPECT_EQ(Range->getUniqueId(), Name->getUniqueId() + 1);
  const TSlType &T = Range->getType();
  EXPECT_EQ(T.getBasicType(), uint32_t(EbtStruct));
  EXPECT_EQ(T.getQualifier(), uint32_t(EvqUniform));
  EXPECT_EQ(T.getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(T.getSecondPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(T.getNameA(), "gl_DepthRangeParameters");
  ASSERT_NE(T.getStruct(), nullptr);
  ASSERT_EQ(T.getStruct()->size(), 3u);
  const char *Members[] = {"near", "far", "diff"};
  for (int I = 0; I < 3; ++I) {
    const TTypeLine &M = (*T.getStruct())[I];
    // A member keeps its field name in getNameB, while the struct type's name is read from
    // getNameA above.
    EXPECT_EQ(M.type->getNameB(), Members[I]);
    EXPECT_EQ(M.type->getBasicType(), uint32_t(EbtFloat));
    EXPECT_EQ(M.type->getQualifier(), uint32_t(EvqUniform));
    EXPECT_EQ(M.type->getPrecision(), uint32_t(EbpHigh));
    // The members have just their first precision set; the struct type itself carries high in
    // both.
    EXPECT_EQ(M.type->getSecondPrecision(), 0u);
    EXPECT_EQ(M.line, 0u);
  }
  ASSERT_EQ(Context.interfaceVariables.size(), Before + 1);
  EXPECT_EQ(std::count(Context.interfaceVariables.begin(),
                       Context.interfaceVariables.end(), Range),
            1);
}

} // namespace
