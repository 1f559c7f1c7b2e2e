//===- QualifierMergeTest.cpp - Qualifier merge, order and precision ------===//
#include "QualifierFixture.h"

namespace {

// Checks how a list of qualifier items becomes one merged record, which messages bad lists raise,
// and which precision results. A test calls make with a stage and a version, passes items to
// checkQualifierCombination or handleParameterQualifiers, then compares the record and the log.
// The tests lean on takeLog emptying the log, so each check sees just the messages since the
// previous one. Settings such as mediumpForced are written to the context after make, because they
// belong to the context that make sets up.
struct OrderCase {
  const char *Name;
  std::vector<uint32_t> Kinds;
  bool Valid;
};

// Items of each kind that raise no message of their own in a vertex shader.
TSlType *orderItem(uint32_t Kind) {
  // The items differ by kind so that a message in the log can come from the order check alone. An
  // output as storage and centroid as auxiliary are both accepted in a vertex shader.
  switch (Kind) {
  case EqiLayout: {
    auto *T = new TSlType();
    T->setAuxBits(EqiLayout);
    return T;
  }
  case EqiStorage: {
    auto *T = new TSlType();
    T->setAuxBits(EqiStorage);
    T->setQualifier(EvqOutput);
    return T;
  }
  case EqiAuxiliary: {
    auto *T = new TSlType();
    T->setAuxBits(EqiAuxiliary);
    // Flag byte 5 is centroid, the same item that auxiliary(0) builds.
    T->setFlagByte5(true);
    return T;
  }
  // Serves interpolation, invariant, precision, precise and memory items. The precision is set for
  // all of them, but matters to the precision item.
  default: {
    auto *T = new TSlType();
    T->setAuxBits(Kind);
    T->setPrecision(EbpHigh);
    return T;
  }
  }
}

// The accepted sequences start with layout, invariant, interpolation or storage, and precision
// follows storage. Centroid needs a storage qualifier after it, while interpolation and invariant
// may stand alone. Precise and memory items have no place in this order at all.
const OrderCase OrderCases[] = {
    {"empty", {}, true},
    {"storage", {EqiStorage}, true},
    {"storage precision", {EqiStorage, EqiPrecision}, true},
    {"layout storage precision", {EqiLayout, EqiStorage, EqiPrecision}, true},
    {"layout alone", {EqiLayout}, true},
    {"interpolation alone", {EqiInterpolation}, true},
    {"invariant alone", {EqiInvariant}, true},
    {"centroid storage", {EqiAuxiliary, EqiStorage}, true},
    {"invariant centroid storage",
     {EqiInvariant, EqiAuxiliary, EqiStorage},
     true},
    {"invariant interpolation storage",
     {EqiInvariant, EqiInterpolation, EqiStorage},
     true},
    {"precision storage", {EqiPrecision, EqiStorage}, false},
    {"centroid alone", {EqiAuxiliary}, false},
    {"storage layout", {EqiStorage, EqiLayout}, false},
    {"layout interpolation", {EqiLayout, EqiInterpolation, EqiStorage}, false},
    {"storage centroid", {EqiStorage, EqiAuxiliary}, false},
    {"precise", {EqiPrecise}, false},
    {"memory", {EqiMemory}, false},
};

class QualifierOrderTest : public QualifierTest {
protected:
  // The merged record is dropped; a case is judged by its log alone.
  void runCase(const OrderCase &C) {
    TQualifierList L;
    for (uint32_t K : C.Kinds)
      L.push_back(TQualifierEntry{orderItem(K), loc()});
    TTypeSpec Out;
    P->checkQualifierCombination(Out, L);
  }
};

TEST_F(QualifierOrderTest, StateMachineOfVersion300AtGlobalScope) {
  for (const OrderCase &C : OrderCases) {
    SCOPED_TRACE(C.Name);
    // A new context per case keeps the errors of one case away from the next.
    make(0, 300);
    runCase(C);
    EXPECT_EQ(takeLog(), C.Valid ? "" : line("", "Invalid qualifier order"));
  }
}

TEST_F(QualifierOrderTest, NotAppliedFrom310NorInsideFunctions) {
  for (const OrderCase &C : OrderCases) {
    SCOPED_TRACE(C.Name);
    make(0, 310);
    runCase(C);
    EXPECT_EQ(takeLog(), "");
  }
  make(0, 300);
  // Enters a scope below the global one. The same lists then raise nothing even at version 300, so
  // the order check depends on the scope as well as on the version.
  Table->push();
  for (const OrderCase &C : OrderCases) {
    SCOPED_TRACE(C.Name);
    runCase(C);
    EXPECT_EQ(takeLog(), "");
  }
}

// One storage item and what the merge should make of it in a stage: 0 vertex, 1 fragment, 2
// geometry, 3 tessellation control, 4 tessellation evaluation. Patch adds a patch item in front,
// Smooth is the expected default interpolation, and a null Message means an empty log.
struct StorageCase {
  uint32_t Stage;
  uint32_t Q;
  bool Patch;
  uint32_t Expected;
  bool Smooth;
  const char *Message;
};

TEST_F(QualifierTest, StorageOfInAndOutPerStage) {
  const StorageCase Cases[] = {
      {0, EvqInput, false, EvqAttribute, false, nullptr},
      {0, EvqOutput, false, EvqVaryingOut, true, nullptr},
      {1, EvqInput, false, EvqVaryingIn, true, nullptr},
      {1, EvqOutput, false, EvqFragOut, false, nullptr},
      {2, EvqInput, false, EvqInput, true, nullptr},
      {4, EvqInput, true, EvqPatchIn, true, nullptr},
      {3, EvqOutput, true, EvqPatchOut, true, nullptr},
      {2, EvqOutput, true, EvqPatchOut, true,
       "Patch out is allowed in tessellation control shaders only"},
      {3, EvqInput, true, EvqPatchIn, true,
       "Patch in is allowed in tessellation evaluation shaders only"},
  };
  for (const StorageCase &C : Cases) {
    SCOPED_TRACE(testing::Message() << "stage " << C.Stage << " q " << C.Q);
    make(C.Stage, 310);
    TTypeSpec Out =
        C.Patch ? merge({auxiliary(2), storage(C.Q)}) : merge({storage(C.Q)});
    // The qualifier is converted even when a message is raised: a patch output in stage 2 is
    // refused and still becomes EvqPatchOut.
    EXPECT_EQ(Out.qualifier, C.Expected);
    // Smooth is the default between stages. Vertex inputs and fragment outputs do not get it, as
    // they are not interpolated.
    EXPECT_EQ(Out.interpolation[1], C.Smooth);
    EXPECT_EQ(takeLog(), C.Message ? line("", C.Message) : "");
  }
  // An explicit interpolation replaces the default.
  make(0, 310);
  TTypeSpec Flat = merge({interpolation(0), storage(EvqOutput)});
  EXPECT_EQ(Flat.interpolation[0], 1);
  EXPECT_EQ(Flat.interpolation[1], 0);
}

TEST_F(QualifierTest, CombinationErrors) {
  make(0, 300);
  merge({interpolation(0), storage(EvqInput)});
  EXPECT_EQ(takeLog(),
            line("", "smooth/flat don't not apply to inputs into a vertex "
                     "shader or outputs from a fragment shader "));

  // Interpolation after in: refused below 3.10 (also out of order at 3.00).
  make(1, 300);
  // Two checks fire on this list at version 300, and the order message comes first. At 310 neither
  // applies, so the same list is accepted below.
  merge({storage(EvqInput), interpolation(0)});
  EXPECT_EQ(takeLog(), line("", "Invalid qualifier order") +
                           line("", "smooth/flat should only preceed "
                                    "in/centroid in/out centroid out"));
  make(1, 310);
  merge({storage(EvqInput), interpolation(0)});
  EXPECT_EQ(takeLog(), "");

  make(1, 310);
  merge({invariant(), storage(EvqInput)});
  EXPECT_EQ(takeLog(), line("Error", " Invalid declaration of 'invariant'"));

  merge({auxiliary(0), storage(EvqFragInOut)});
  EXPECT_EQ(takeLog(),
            line("", "centroid inout is invalid qualifier combination"));

  // Patch has no meaning on a uniform, so the storage qualifier stays what it was and just a
  // message is added.
  TTypeSpec PatchUniform = merge({auxiliary(2), storage(EvqUniform)});
  EXPECT_EQ(PatchUniform.qualifier, EvqUniform);
  EXPECT_EQ(takeLog(), line("", "Invalid declaration of patch qualifier!"));

  merge({storage(EvqIn)});
  EXPECT_EQ(takeLog(), line("", "Unexpected storage qualifier!"));
  // Counts the four errors since the last make: invariant, centroid inout, patch and the
  // unexpected storage. Reading the log does not reset this counter.
  EXPECT_EQ(P->numErrors, 4u);
}

TEST_F(QualifierTest, CopiesFlagsLayoutAndPrecision) {
  make(1, 310);
  TSlType *Layout = layout(2);
  // Aux word 6 carries the binding, as aux word 4 carries the location.
  Layout->setAuxWord6(5);
  Layout->setBlockPacking(EbpStd140);
  TSlType *Memory = item(EqiMemory);
  Memory->setMemoryBits(1u << EmqReadOnly);
  TTypeSpec Out = merge(
      {Layout, auxiliary(1), storage(EvqInput), precision(EbpLow), Memory});
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(Out.location, 2);
  EXPECT_EQ(Out.binding, 5);
  EXPECT_EQ(Out.blockPacking, EbpStd140);
  // No item set an offset, so the record keeps -1 for "not given".
  EXPECT_EQ(Out.offset, -1);
  EXPECT_EQ(Out.auxiliary[1], 1);
  EXPECT_EQ(Out.auxiliary[0], 0);
  EXPECT_EQ(Out.precision, EbpLow);
  EXPECT_EQ(Out.memoryQualifiers, 1u << EmqReadOnly);

  // Forcing mediump changes the precision in effect, while declaredPrecision keeps the highp that
  // was written.
  P->mediumpForced = 1;
  TTypeSpec Forced = merge({storage(EvqUniform), precision(EbpHigh)});
  EXPECT_EQ(Forced.precision, EbpMedium);
  EXPECT_EQ(Forced.declaredPrecision, EbpHigh);
}

TEST_F(QualifierTest, InvariantAllPragmaReachesOnlyVertexAndFragmentOutputs) {
  const std::pair<uint32_t, bool> Cases[] = {{0, true}, {1, true}, {2, false}};
  for (auto [Stage, Invariant] : Cases) {
    make(Stage, 310);
    P->invariantAllPragma = 1;
    EXPECT_EQ(merge({storage(EvqOutput)}).invariant, Invariant) << Stage;
    EXPECT_EQ(merge({storage(EvqUniform)}).invariant, 0);
  }
}

TEST_F(QualifierTest, ParameterQualifiers) {
  make(0, 300);
  TTypeSpec Out;
  // Const and in together give the read-only parameter qualifier. The same Out serves all calls,
  // so the empty list that follows also proves that the qualifier is set anew to the default, in.
  P->handleParameterQualifiers(Out, list({storage(EvqConst), storage(EvqIn)}));
  EXPECT_EQ(Out.qualifier, EvqConstReadOnly);
  P->handleParameterQualifiers(Out, list({}));
  EXPECT_EQ(Out.qualifier, EvqIn);
  P->handleParameterQualifiers(Out, list({storage(EvqInOut)}));
  EXPECT_EQ(Out.qualifier, EvqInOut);
  EXPECT_EQ(takeLog(), "");

  // At version 300 the order is const or precise, then in, out or inout, then precision. Each of
  // these three lists breaks one pair of that order.
  P->handleParameterQualifiers(Out, list({storage(EvqIn), storage(EvqConst)}));
  EXPECT_EQ(takeLog(), line("", "const or precise qualifiers must stay before "
                                "parameter qualifiers"));
  P->handleParameterQualifiers(Out,
                               list({precision(EbpHigh), storage(EvqOut)}));
  EXPECT_EQ(takeLog(), line("", "parameter qualifiers must stay before "
                                "precision qualifiers"));
  P->handleParameterQualifiers(Out, list({precision(EbpHigh), precise()}));
  EXPECT_EQ(takeLog(), line("", "const or precise qualifiers must stay before "
                                "precision qualifiers"));

  // The order rules are those of 3.00 only.
  make(0, 310);
  P->handleParameterQualifiers(Out, list({storage(EvqIn), storage(EvqConst)}));
  EXPECT_EQ(Out.qualifier, EvqConstReadOnly);
  EXPECT_EQ(takeLog(), "");

  // Const and precise share one slot in this check, so const with precise raises the same message
  // as precise given twice.
  const char *DupPrecise = "duplicated precise qualifiers for parameter or "
                           "parameter already has const qualifier";
  struct {
    std::vector<TSlType *> Items;
    const char *Reason;
  } Errors[] = {
      {{storage(EvqIn), storage(EvqOut)},
       "duplicated parameter qualifiers for parameter"},
      {{precision(EbpLow), precision(EbpHigh)},
       "duplicated precision qualifiers for parameter"},
      {{storage(EvqConst), precise()}, DupPrecise},
      {{precise(), precise()}, DupPrecise},
      {{storage(EvqUniform)}, "invalid qualifier for parameter"},
      {{layout()}, "invalid qualifier for parameter"},
  };
  for (auto &E : Errors) {
    P->handleParameterQualifiers(Out, list(E.Items));
    EXPECT_EQ(takeLog(), line("", E.Reason));
  }

  // const out is refused by the parameter combination itself.
  P->errorFlag = 0;
  P->handleParameterQualifiers(Out, list({storage(EvqConst), storage(EvqOut)}));
  EXPECT_TRUE(P->errorFlag);
  // Looks for a part of the message only, so the rest of its wording is not fixed by this test.
  EXPECT_NE(takeLog().find("qualifier not allowed with"), std::string::npos);
}

TEST_F(QualifierTest, ParameterPrecisionTakesTheRequestSetting) {
  make(0, 310);
  TTypeSpec Out;
  P->handleParameterQualifiers(Out, list({precision(EbpMedium)}));
  // With no setting in the request, a mediump parameter ends up highp, and declaredPrecision
  // remembers mediump.
  EXPECT_EQ(Out.precision, EbpHigh);
  EXPECT_EQ(Out.declaredPrecision, EbpMedium);
  P->variablePrecision = EbpLow;
  P->handleParameterQualifiers(Out, list({precision(EbpMedium)}));
  // The variable setting replaces mediump, here with lowp. A parameter declared highp keeps its
  // precision, as the last check shows.
  EXPECT_EQ(Out.precision, EbpLow);
  P->handleParameterQualifiers(Out, list({precision(EbpHigh)}));
  EXPECT_EQ(Out.precision, EbpHigh);
}

TEST_F(QualifierTest, PrecisionForQualifierClasses) {
  make(0, 310);
  P->outputPrecision = EbpLow;
  P->inputPrecision = EbpMedium;
  P->uniformPrecision = EbpHigh;
  // Outputs, inputs and uniforms each follow their own setting. Entries with 0 belong to none of
  // these three classes, and their settings are not given until after the loop.
  const std::pair<uint32_t, uint32_t> Set[] = {
      {EvqVaryingOut, EbpLow},
      {EvqFragOut, EbpLow},
      {EvqPatchOut, EbpLow},
      {EvqFragInOut, EbpLow},
      {EvqAttribute, EbpMedium},
      {EvqPatchIn, EbpMedium},
      {EvqLayoutQualifierIn, EbpMedium},
      {EvqUniform, EbpHigh},
      {EvqUniformBlock, EbpHigh},
      {EvqPosition, 0},
      {EvqVertexID, 0},
      {EvqTemporary, 0},
      {77, 0},
  };
  for (auto [Q, Expected] : Set)
    EXPECT_EQ(P->getPrecisionForQualifier(Q, 0), Expected) << Q;
  P->builtInPrecision = EbpMedium;
  P->variablePrecision = EbpLow;
  // Built-in variables now follow builtInPrecision, and qualifiers outside the named classes fall
  // back to variablePrecision, EvqBuffer among them.
  EXPECT_EQ(P->getPrecisionForQualifier(EvqPosition, 0), EbpMedium);
  EXPECT_EQ(P->getPrecisionForQualifier(EvqSampleMask, 0), EbpMedium);
  EXPECT_EQ(P->getPrecisionForQualifier(80, 0), EbpLow);
  EXPECT_EQ(P->getPrecisionForQualifier(EvqBuffer, 3), EbpLow);
}

TEST_F(QualifierTest, DefaultPrecisionQueries) {
  make(1, 310);
  EXPECT_EQ(P->getDefaultIntPrecision(), EbpMedium);
  P->highpVariables = 1;
  EXPECT_EQ(P->getDefaultIntPrecision(), EbpHigh);
  // highpVariables raises the default in effect but leaves the default of the scope as it was, so
  // the two queries must not be swapped.
  EXPECT_EQ(P->getScopeDefaultIntPrecision(), EbpMedium);
  P->mediumpForced = 1;
  make(0, 310);
  P->mediumpForced = 1;
  EXPECT_EQ(P->getDefaultIntPrecision(), EbpMedium);
  EXPECT_EQ(P->getDefaultPrecisionForType(13), EbpLow);
  EXPECT_EQ(P->getDefaultPrecisionForType(EbtAtomicUint), EbpHigh);
  // Float has no default to fall back on here, so asking for one is an internal error and not a
  // message to the user.
  EXPECT_THROW(P->getDefaultPrecisionForType(EbtFloat), vgpu::FatalError);
  // With no scope entry left there is no default to read; the query has to throw instead of
  // reading an empty container.
  P->defaultIntPrecision.clear();
  EXPECT_THROW(P->getScopeDefaultIntPrecision(), vgpu::FatalError);
  // An unknown item kind is an internal error too.
  EXPECT_THROW(merge({item(9)}), vgpu::FatalError);
}

} // namespace
