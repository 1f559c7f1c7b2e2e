//===- QualifierRedeclarationTest.cpp - invariant/precise redeclarations --===//
//
// Declarations made of qualifiers and an existing name only, as the ESSL 3.x
// grammar hands them over: the merged record, the symbol found (or none),
// the name and the record's position.
//
//===----------------------------------------------------------------------===//
#include "QualifierFixture.h"

namespace {

// Checks what happens when a shader names an existing variable again with invariant, precise or a
// constant id. A test calls stage, declares a variable if it needs one, and calls redeclare with a
// hand-made record; it then reads the log and the flags of the variable's type. Flag byte 0 is
// invariant and flag byte 1 is precise. The symbol table outlives a single case, so loops that
// reuse a name must drop its scope.
class RedeclarationTest : public QualifierTest {
protected:
  // The table gets the same version and stage as the context, since built-ins can be declared in
  // it during a redeclaration.
  TParseContext &stage(uint32_t Stage, uint32_t Version = 300) {
    Table->setVersion(Version);
    Table->setEssl3(Version >= 300);
    Table->setLanguage(Stage);
    TParseContext &C = make(Stage, Version);
    C.initExtensionBehavior();
    return C;
  }
  // The id comes from the table, so it differs from those of other symbols. BuiltInLevel selects
  // where the variable goes: the level of the built-ins or the current scope.
  TSlVariable *declare(const char *Name, uint32_t Q,
                       bool BuiltInLevel = false) {
    auto *V = new TSlVariable(Name, TSlType(EbtFloat, Q, 4));
    V->setUniqueId(Table->nextUniqueId());
    if (BuiltInLevel)
      Table->getBuiltInLevel()->insert(V);
    else
      Table->insert(V);
    return V;
  }
  // A constantId of -1 means that the record has none.
  static TTypeSpec record(bool Invariant, bool Precise,
                          int32_t ConstantId = -1) {
    TTypeSpec R;
    R.invariant = Invariant;
    R.precise = Precise;
    R.constantId = ConstantId;
    R.position = loc();
    return R;
  }
  // The lookup may give null, which is a case of its own: an undeclared user name is refused,
  // while gl_Position is declared on demand.
  void redeclare(TTypeSpec R, const char *Name) {
    P->handleQualifierRedeclaration(R, Table->find(Name), Name, loc());
  }
};

TEST_F(RedeclarationTest, InvariantPositionDeclaresThePerVertexBuiltIns) {
  stage(0);
  // The test depends on gl_Position not being there yet; otherwise the on-demand path would not
  // run.
  ASSERT_EQ(Table->getBuiltInLevel()->find("gl_Position"), nullptr);
  redeclare(record(true, false), "gl_Position");
  EXPECT_EQ(takeLog(), "");
  TSlSymbol *S = Table->getBuiltInLevel()->find("gl_Position");
  ASSERT_NE(S, nullptr);
  ASSERT_TRUE(S->isVariable());
  EXPECT_TRUE(static_cast<TSlVariable *>(S)->getType().getFlagByte0());
  EXPECT_FALSE(static_cast<TSlVariable *>(S)->getType().getFlagByte1());
  EXPECT_NE(Table->getBuiltInLevel()->find("gl_PerVertex"), nullptr);
  EXPECT_EQ(P->lazyBuiltInState[0], 1);
  EXPECT_EQ(P->errorFlag, 0);
}

TEST_F(RedeclarationTest, RefusedRedeclarations) {
  struct Case {
    const char *Name;
    uint32_t Qualifier; // of the existing variable; ~0u: none declared
    bool Invariant, Precise;
    const char *Reason;
  } Cases[] = {
      {"undefined", ~0u, true, false,
       "Invalid declaration, undefined variable name"},
      {"no invariant or precise", EvqVaryingOut, false, false,
       "Invalid declaration, only invariant/precise allowed"},
      {"invariant local", EvqTemporary, true, false,
       "Invalid invariant declaration on non-output var"},
      {"invariant uniform", EvqUniform, true, false,
       "Invalid precise/invariant declaration on non-writeable var"},
      {"precise input", EvqAttribute, false, true,
       "Invalid precise/invariant declaration on non-writeable var"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    stage(0);
    // The value ~0u leaves "w" undeclared, so the redeclaration gets a null symbol.
    TSlVariable *V = C.Qualifier == ~0u ? nullptr : declare("w", C.Qualifier);
    redeclare(record(C.Invariant, C.Precise), "w");
    EXPECT_EQ(takeLog(), line("Error", C.Reason));
    EXPECT_EQ(P->errorFlag, 1);
    // A refused redeclaration must leave the variable unchanged, not just report the error.
    if (V) {
      EXPECT_FALSE(V->getType().getFlagByte0());
      EXPECT_FALSE(V->getType().getFlagByte1());
    }
    // Drops the scope that holds "w" and opens an empty one, so the next case can declare the name
    // again.
    Table->pop();
    Table->push();
  }
}

TEST_F(RedeclarationTest, AcceptedRedeclarationsSetOneFlag) {
  struct Case {
    const char *Name;
    uint32_t Qualifier;
    bool Invariant, Precise;
  } Cases[] = {
      {"precise local", EvqTemporary, false, true},
      {"invariant vertex output", EvqVaryingOut, true, false},
      {"invariant stage output", EvqOutput, true, false},
      {"invariant patch output", EvqPatchOut, true, false},
      {"both on an output: precise wins", EvqOutput, true, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Uses the tessellation control stage, where patch outputs are allowed.
    stage(3);
    TSlVariable *V = declare("w", C.Qualifier);
    redeclare(record(C.Invariant, C.Precise), "w");
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(V->getType().getFlagByte1(), C.Precise);
    // Exactly one flag may be set. With both requested, precise is set and invariant stays clear.
    EXPECT_EQ(V->getType().getFlagByte0(), !C.Precise);
    Table->pop();
    Table->push();
  }
}

TEST_F(RedeclarationTest, ConstantIdIsCopiedToTheVariable) {
  stage(0, 310);
  TSlVariable *V = declare("k", EvqConst);
  // Neither flag is requested, yet the constant id 7 keeps this from being refused as a record
  // without invariant or precise.
  redeclare(record(false, false, 7), "k");
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(V->getType().getAuxWord13(), 7);
  EXPECT_FALSE(V->getType().getFlagByte0());
}

TEST_F(RedeclarationTest, SharedBuiltInIsReplacedByAPrivateCopy) {
  stage(0);
  TSlVariable *Shared = declare("gl_Thing", 81, /*BuiltInLevel=*/true);
  Shared->setSharedBuiltIn(true);
  redeclare(record(true, false), "gl_Thing");
  EXPECT_EQ(takeLog(), "");
  // The shared symbol must not change; the flag goes to a copy that takes its place in the
  // built-in level.
  EXPECT_FALSE(Shared->getType().getFlagByte0());
  TSlSymbol *Now = Table->getBuiltInLevel()->find("gl_Thing");
  ASSERT_NE(Now, nullptr);
  EXPECT_NE(Now, Shared);
  auto *Copy = static_cast<TSlVariable *>(Now);
  EXPECT_TRUE(Copy->getType().getFlagByte0());
  EXPECT_FALSE(Copy->isSharedBuiltIn());
  // The copy keeps the unique id, so it still counts as the same variable, but it is no longer
  // marked as shared.
  EXPECT_EQ(Copy->getUniqueId(), Shared->getUniqueId());
}

} // namespace
