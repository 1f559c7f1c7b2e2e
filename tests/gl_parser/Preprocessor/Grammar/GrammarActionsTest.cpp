//===- GrammarActionsTest.cpp - Operator and statement rule actions -------===//
//
// The work of the operator and statement rules on real nodes and a real
// parse context: substitutes after refused operators, the ESSL 1.00 stage
// checks, scopes and precision stacks, label stacks, jump checks and the
// shapes of the statement nodes, the latter as tree dumps.
//
//===----------------------------------------------------------------------===//
#include "../../MachineIndependent/SemanticFixture.h"

#include "gl_parser/MachineIndependent/AstOperator.h"
#include "gl_parser/MachineIndependent/TreeDump.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

#include "WholeSourceParse.h"

namespace {

// Calls the grammar's rule actions directly on nodes and types from the semantic fixture, then
// checks the returned node, the state left in the parse context and the exact log text. Many
// actions report a problem and still return something usable, so a test often checks both the
// report and the substitute. The parse context P and its symbol table are shared by the calls of a
// test; begin and open calls must be matched by their end and close calls for the counters to
// return to their start. takeLog drains the log, so each check sees only messages since the
// previous one. Tests take a new actions object after make(), and the parse tests further down run
// whole sources through the real drivers.
class GrammarActionsTest : public SemanticTest {
protected:
  // The flag picks the dialect's rules and wording: a stray break is reported as allowed "in
  // loops" with it and "in loop and switch statements" without it.
  TGrammarActions actions(bool Essl100 = false) {
    return TGrammarActions(*P, Essl100);
  }
  // The sinks are local, so the tree text stays apart from the messages that takeLog returns.
  std::string dump(TAstNode *Root) {
    TInfoSinkPair Sinks;
    dumpTree(Sinks, Root);
    return Sinks.debug.getText();
  }
  TAstConstantNode *boolean(bool V) {
    return constant(type(EbtBool), {ConstantUnion::fromBool(V)});
  }
  // Operand types are spelled with their qualifier, such as 'const int'. The conditional operator
  // reports through the same text with ":" as its operator.
  static std::string binaryLine(const std::string &Op, const std::string &L,
                                const std::string &R) {
    return line(Op, " wrong operand types ",
                "no operation '" + Op +
                    "' exists that takes a left-hand operand of type '" + L +
                    "' and a right operand of type '" + R +
                    "' (or there is no acceptable conversion)");
  }
};

TEST_F(GrammarActionsTest, RefusedOperatorsReportAndSubstitute) {
  TGrammarActions A = actions();
  TSlType S = structOf("S", {{"f", type(EbtFloat)}});

  // Arithmetic keeps the left operand.
  TAstNode *True = boolean(true);
  TAstNode *One = ints({1});
  EXPECT_EQ(A.binary(loc(), EOpAdd, "+", True, One), True);
  EXPECT_EQ(takeLog(), binaryLine("+", "const bool", "const int"));

  // A comparison becomes a const bool false at the operator.
  TAstNode *Left = sym(S, "s");
  TAstNode *Right = floats({1.0f});
  TAstNode *N = A.binary(makeSourcePos(3, 4), EOpLessThan, "<", Left, Right);
  // The node is dereferenced on the next line, so a null result has to stop the test here.
  ASSERT_NE(N, nullptr);
  TAstConstantNode *False = N->getAsTyped()->getAsConstant();
  ASSERT_NE(False, nullptr);
  EXPECT_EQ(False->getBasicType(), uint32_t(EbtBool));
  EXPECT_EQ(False->getQualifier(), uint32_t(EvqConst));
  // The substitute carries the position passed for the operator, 3:4, rather than that of either
  // operand, so later reports about it point at the comparison.
  EXPECT_EQ(False->getLine(), makeSourcePos(3, 4));
  EXPECT_FALSE(False->getUnionArrayPointer()[0].getBConst());
  EXPECT_NE(takeLog(), "");

  // A logical operator too.
  TAstNode *Rhs = ints({2});
  // Integers are not accepted as logical operands, so even two int constants are refused instead
  // of being folded.
  N = A.binary(loc(), EOpLogicalAnd, "&&", ints({1}), Rhs);
  ASSERT_TRUE(N && N->getAsTyped()->getAsConstant());
  EXPECT_EQ(takeLog(), binaryLine("&&", "const int", "const int"));

  // Unary operators keep their operand and name it in the report.
  TAstNode *SNode = sym(S, "s");
  EXPECT_EQ(A.unary(loc(), EOpNegative, SNode), SNode);
  EXPECT_NE(takeLog().find("no operation '-' exists that takes an operand"),
            std::string::npos);

  // The conditional keeps its last operand.
  TAstNode *Two = floats({2.0f});
  // The condition is fine here; it is the int and float branches that do not match, which is why
  // the report names ':' and not '?'.
  EXPECT_EQ(A.conditional(loc(), boolean(true), ints({1}), Two), Two);
  EXPECT_EQ(takeLog(), binaryLine(":", "const int", "const float"));

  // Assignment keeps its target.
  TAstNode *X = sym(type(EbtInt), "x");
  EXPECT_EQ(A.assign(loc(), EOpAssign, X, floats({1.0f})), X);
  EXPECT_EQ(takeLog(),
            line("assign", "", "cannot convert from 'const float' to 'int'"));
  // Draining the log does not clear the error flag, so the refusals above still count against the
  // shader.
  EXPECT_TRUE(P->getErrorFlag());
}

TEST_F(GrammarActionsTest, BuiltOperatorsAndTheirOperands) {
  TGrammarActions A = actions();
  // A constant shift converts its right operand to the left's signedness.
  TAstNode *Five = constant(type(EbtUint), {ConstantUnion::fromUint(5)});
  TAstNode *Two = ints({2});
  TAstNode *Shift = A.binary(loc(), EOpLeftShift, "<<", Five, Two);
  // The conversion changes the operand's own node: Two was built as int and reads uint after the
  // call, so any other holder of that node sees the new type as well.
  EXPECT_EQ(Two->getAsTyped()->getBasicType(), uint32_t(EbtUint));
  ASSERT_NE(Shift, nullptr);
  EXPECT_EQ(Shift->getAsTyped()->getBasicType(), uint32_t(EbtUint));
  // A non-constant left operand leaves it alone.
  TAstNode *Two2 = ints({2});
  TAstNode *Before = Two2;
  A.binary(loc(), EOpLeftShift, "<<", sym(type(EbtUint), "u"), Two2);
  EXPECT_EQ(Two2, Before);
  // With a variable on the left there is nothing to fold, so the shift keeps a uint left operand
  // next to an int right operand.
  EXPECT_EQ(Two2->getAsTyped()->getBasicType(), uint32_t(EbtInt));

  // Array comparison and assignment are accepted without a report.
  TSlType Arr = arrayOf(type(EbtFloat), {2});
  TAstNode *B = sym(Arr, "b");
  EXPECT_NE(A.binary(loc(), EOpEqual, "==", sym(Arr, "a"), B), nullptr);
  A.assign(loc(), EOpAssign, sym(Arr, "a"), sym(Arr, "b"));
  EXPECT_EQ(takeLog(), "");

  // The comma folds two constants into the right one, else it sequences.
  TAstNode *R = ints({2});
  // With two constants the result is the right-hand node itself, not a copy. A variable on the
  // left keeps both operands, gathered in an aggregate.
  EXPECT_EQ(A.comma(loc(), ints({1}), R), R);
  TAstNode *Seq = A.comma(loc(), sym(type(EbtInt), "i"), ints({2}));
  ASSERT_TRUE(Seq && Seq->getAsAggregate());

  // Prefix increment of a const reports the l-value and still builds.
  TAstNode *C = sym(type(EbtInt, 1, EvqConst), "c");
  TAstNode *Inc = A.prefixIncDec(loc(), EOpPreIncrement, C);
  EXPECT_NE(takeLog().find("l-value required"), std::string::npos);
  // A non-null result lets the enclosing expression go on after the l-value report.
  EXPECT_NE(Inc, nullptr);

  // A non-constant constant expression is reported and passed through.
  TAstNode *M = sym(type(EbtInt), "m");
  EXPECT_EQ(A.constantExpression(M), M);
  EXPECT_EQ(takeLog(), line("", "constant expression required"));
}

TEST_F(GrammarActionsTest, Essl100StageChecksOfOperators) {
  // Stages 0 and 1 satisfy the vertex/fragment check, 6 and 7 the pack check. Stage 6 therefore
  // passes the pack check silently but is reported by the other one, and stage 0 the other way
  // round.
  struct Case {
    uint32_t Stage;
    bool Pack; // which check
    const char *Expected;
  } const Cases[] = {
      {0, true, " supported in pack/unpack shaders only "},
      {1, true, " supported in pack/unpack shaders only "},
      {6, true, nullptr},
      {7, true, nullptr},
      {0, false, nullptr},
      {1, false, nullptr},
      {6, false, " supported in vertex/fragment shaders only "},
      {2, false, " supported in vertex/fragment shaders only "},
  };
  for (const Case &C : Cases) {
    make(C.Stage, 100);
    TGrammarActions A = actions(true);
    if (C.Pack)
      A.checkPackOperator(loc(), "%");
    else
      A.checkVertexFragmentOperator(loc(), "*");
    EXPECT_EQ(takeLog(), C.Expected ? line(C.Pack ? "%" : "*", C.Expected) : "")
        << C.Stage;
  }
  // The operator is still built after the report.
  make(0, 100);
  TGrammarActions A = actions(true);
  // The stage check only writes to the log and returns nothing, so it does not keep the separate
  // binary call from building the node.
  A.checkPackOperator(loc(), "%");
  TAstNode *Divisor = sym(type(EbtInt), "b");
  TAstNode *Mod = A.binary(loc(), EOpMod, "%", sym(type(EbtInt), "a"), Divisor);
  ASSERT_NE(Mod, nullptr);
  ASSERT_NE(Mod->getAsTyped()->getAsBinary(), nullptr);
  EXPECT_EQ(Mod->getAsTyped()->getAsBinary()->getOp(), EOpMod);
}

TEST_F(GrammarActionsTest, ScopesMoveTablePrecisionsAndOpaqueStacks) {
  // The two versions differ in one point: the per-type stacks of opaque default precisions are
  // pushed from 3.10 on and left alone at 3.00.
  for (uint32_t Version : {300u, 310u}) {
    make(1, Version);
    TGrammarActions A = actions();
    size_t Levels = Table->getLevelCount();
    size_t Opaque = P->defaultOpaquePrecision[EbtSampler2D].size();
    A.openScope();
    EXPECT_EQ(Table->getLevelCount(), Levels + 1);
    // Two entries are the outermost defaults plus the copy pushed for the new scope.
    EXPECT_EQ(P->defaultFloatPrecision.size(), 2u);
    EXPECT_EQ(P->defaultIntPrecision.size(), 2u);
    EXPECT_EQ(P->defaultOpaquePrecision[EbtSampler2D].size(),
              Opaque + (Version >= 310 ? 1 : 0));
    // A precision set inside the scope ends with it.
    P->defaultFloatPrecision.back() = EbpLow;
    // A precision scope pushes the precision stacks without adding a symbol table level, and its
    // new entry starts as a copy of the one below, so Low is still seen inside it.
    A.openPrecisionScope();
    EXPECT_EQ(P->defaultFloatPrecision.back(), uint32_t(EbpLow));
    EXPECT_EQ(Table->getLevelCount(), Levels + 1);
    // The closes run in reverse order of the opens: the first pops precision entries only, the
    // second pops precision entries and the table level.
    A.closePrecisionScope();
    A.closeScope();
    EXPECT_EQ(Table->getLevelCount(), Levels);
    EXPECT_EQ(P->defaultFloatPrecision.size(), 1u);
    // The Low written inside the scope went away with the popped entry, so the outer default is
    // back.
    EXPECT_NE(P->defaultFloatPrecision.back(), uint32_t(EbpLow));
    EXPECT_EQ(P->defaultOpaquePrecision[EbtSampler2D].size(), Opaque);
  }
}

TEST_F(GrammarActionsTest, LabelsAndSwitches) {
  TGrammarActions A = actions();
  // Outside any switch.
  A.caseLabel(loc(), ints({1}));
  EXPECT_EQ(takeLog(), line("", "No case label can be nested inside other "
                                "control flow nested within their "
                                "corresponding switch"));
  // Outside a switch a default label draws two reports, one for its nesting and one from the check
  // for a single default, which has no enclosing switch to consult.
  A.defaultLabel(loc());
  EXPECT_EQ(takeLog(),
            line("", "No default label can be nested inside other control "
                     "flow nested within their corresponding switch") +
                line("", "Only one Default label is allowed"));

  A.beginSwitch();
  EXPECT_EQ(P->flowControlDepth, 1u);
  // The label starts the statement list, and appendStatement hands the list back on later calls,
  // so Body has to be reassigned each time.
  TAstNode *Body = A.statementList(A.caseLabel(loc(), ints({1})));
  EXPECT_EQ(takeLog(), "");
  // A float label and a non-constant label.
  A.caseLabel(loc(), floats({1.0f}));
  EXPECT_EQ(takeLog(),
            line("", "Case label has to be a constant integer expression"));
  A.caseLabel(loc(), sym(type(EbtInt), "i"));
  EXPECT_EQ(takeLog(), line("", "constant expression required"));
  Body = A.appendStatement(Body, A.defaultLabel(loc()));
  EXPECT_EQ(takeLog(), "");
  // Inside an if within the switch: nested.
  A.beginIf();
  A.caseLabel(loc(), ints({2}));
  EXPECT_NE(takeLog().find("No case label can be nested"), std::string::npos);
  A.endIf(loc(), boolean(true), nullptr, nullptr);
  // A nested switch has its own default.
  A.beginSwitch();
  A.defaultLabel(loc());
  EXPECT_EQ(takeLog(), "");
  A.endSwitch(loc(), ints({0}), nullptr);
  // A second default of the outer switch.
  A.defaultLabel(loc());
  EXPECT_EQ(takeLog(), line("", "Only one Default label is allowed"));
  Body = A.appendStatement(Body, A.breakStatement(loc()));
  EXPECT_EQ(takeLog(), "");
  Body = A.switchStatementList(Body);
  TAstNode *Switch = A.endSwitch(loc(), sym(type(EbtInt), "i"), Body);
  EXPECT_EQ(takeLog(), "");
  // Balanced begin and end calls bring the depth counters to 0 and empty the stack of default
  // marks; the nesting flags keep their single base entry.
  EXPECT_EQ(P->flowControlDepth, 0u);
  EXPECT_EQ(P->switchNestingLevel, 0u);
  EXPECT_EQ(P->nestingFlagsA.size(), 1u);
  EXPECT_TRUE(P->switchHasDefault.empty());
  // Only nodes that were appended to Body show up: the label 1, the default and the break. The
  // refused labels were made for their reports and dropped. The dump prints case and default
  // labels as "Unknown Branch", and only the case label has an expression below it.
  EXPECT_EQ(dump(Switch), "1:1   Test condition and select (void)\n"
                          "1:1     Condition\n"
                          "1:1     'i' (int) (undefined)\n"
                          "1:1     true case\n"
                          "1:1     Sequence\n"
                          "1:1       Branch: Unknown Branch with expression\n"
                          "1:1         1 (const int)\n"
                          "1:1       Branch: Unknown Branch\n"
                          "1:1       Branch: Break\n");

  // An empty switch yields nothing but its selector is still tested.
  A.beginSwitch();
  // A null body gives a null result, but the selector check runs before that, so the float
  // selector is still reported.
  EXPECT_EQ(A.endSwitch(loc(), floats({1.0f}), nullptr), nullptr);
  EXPECT_EQ(takeLog(), line("", "integer expression required"));
}

TEST_F(GrammarActionsTest, JumpStatementChecks) {
  struct Case {
    bool Essl100;
    int Jump; // 0 continue, 1 break
    bool InLoop, InSwitch;
    const char *Expected;
  } const Cases[] = {
      {false, 0, false, false,
       "continue statement only allowed in loop statements"},
      {true, 0, false, false, "continue statement only allowed in loops"},
      {false, 0, true, false, nullptr},
      {false, 1, false, false,
       "break statement only allowed in loop and switch statements"},
      {false, 1, false, true, nullptr},
      {false, 1, true, false, nullptr},
      {true, 1, false, false, "break statement only allowed in loops"},
      {true, 1, true, false, nullptr},
  };
  // The loops and switches begun here are not closed; each case starts over with make(), so its
  // nesting does not reach the next one.
  for (const Case &C : Cases) {
    make(1, C.Essl100 ? 100 : 300);
    TGrammarActions A = actions(C.Essl100);
    if (C.InLoop)
      A.beginDo();
    if (C.InSwitch)
      A.beginSwitch();
    TAstNode *N = C.Jump ? A.breakStatement(loc()) : A.continueStatement(loc());
    // A refused jump still gives a branch node, so the statement list around it stays whole.
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->getAsBranch()->flowOp, C.Jump ? EOpBreak : EOpContinue);
    EXPECT_EQ(takeLog(), C.Expected ? line("", C.Expected) : "")
        << C.Essl100 << C.Jump << C.InLoop << C.InSwitch;
  }

  // discard outside the fragment stage, reported and still built.
  make(0, 300);
  TAstNode *Kill = actions().discardStatement(loc());
  EXPECT_EQ(takeLog(), line("discard", " supported in fragment shaders only "));
  ASSERT_NE(Kill, nullptr);
  EXPECT_EQ(Kill->getAsBranch()->flowOp, EOpKill);
  make(1, 300);
  actions().discardStatement(loc());
  EXPECT_EQ(takeLog(), "");
}

TEST_F(GrammarActionsTest, ReturnChecksAgainstTheFunctionType) {
  // The dialect without main bookkeeping.
  make(1, 100);
  TGrammarActions A = actions(true);
  TSlType HighFloat = type(EbtFloat);
  HighFloat.setPrecision(EbpHigh);
  // The context keeps a pointer to this local type and not a copy, so the type must stay alive for
  // as long as returns are checked against it.
  P->currentReturnType = &HighFloat;
  A.returnStatement(loc());
  EXPECT_EQ(takeLog(), line("return", "non-void function must return a value"));
  // A literal takes the return type's precision.
  TAstNode *Literal = floats({1.0f});
  TAstNode *Ret = A.returnValue(loc(), Literal);
  EXPECT_EQ(takeLog(), "");
  // The literal had no precision of its own, so the action writes the function's precision into
  // the literal's node.
  EXPECT_EQ(Literal->getAsTyped()->getPrecision(), uint32_t(EbpHigh));
  EXPECT_EQ(P->returnValueSeen, 1);
  EXPECT_EQ(Ret->getAsBranch()->flowOp, EOpReturn);

  TSlType Vec3 = type(EbtFloat, 3);
  P->currentReturnType = &Vec3;
  // Four floats against a three-component return type: the basic type agrees, the size does not,
  // and that is enough for the report.
  A.returnValue(loc(), floats({1, 2, 3, 4}));
  EXPECT_EQ(takeLog(), line("return", "function return is not matching type:"));

  TSlType Void = type(EbtVoid);
  P->currentReturnType = &Void;
  A.returnValue(loc(), ints({1}));
  EXPECT_EQ(takeLog(), line("return", "void function cannot return a value"));
  // A bare return is what a void function needs, so the same type that refused a value just above
  // gives no report here.
  A.returnStatement(loc());
  EXPECT_EQ(takeLog(), "");

  // Structures of the same name match, whatever their members (a structure
  // redeclared in an inner scope); another name does not.
  TSlType S1 = structOf("S", {{"f", type(EbtFloat)}});
  TSlType S2 = structOf("S", {{"f", type(EbtFloat)}});
  TSlType Inner = structOf("S", {{"g", type(EbtInt, 2)}});
  TSlType Other = structOf("T", {{"f", type(EbtFloat)}});
  P->currentReturnType = &S1;
  A.returnValue(loc(), sym(S2, "s"));
  A.returnValue(loc(), sym(Inner, "s"));
  EXPECT_EQ(takeLog(), "");
  A.returnValue(loc(), sym(Other, "t"));
  EXPECT_EQ(takeLog(), line("return", "function return is not matching type:"));
}

TEST_F(GrammarActionsTest, ReturnsInMainAreRecorded) {
  TSlType Void = type(EbtVoid);
  for (const char *Name : {"main", "f"}) {
    make(3, 310);
    P->currentReturnType = &Void;
    // The name of the current function decides the outcome: a return in "main" sets returnSeen,
    // the same return in "f" does not.
    P->currentFunction = new TSlFunction(Name, Void);
    actions().returnStatement(loc());
    EXPECT_EQ(P->returnSeen, std::string(Name) == "main") << Name;
  }
  // The dialect without barrier bookkeeping leaves it alone.
  make(1, 100);
  P->currentReturnType = &Void;
  P->currentFunction = new TSlFunction("main", Void);
  actions(true).returnStatement(loc());
  EXPECT_EQ(P->returnSeen, 0);
  EXPECT_EQ(takeLog(), "");
}

TEST_F(GrammarActionsTest, LoopAndSelectionShapes) {
  TGrammarActions A = actions();
  // for (init; c; i++) body: one flat sequence of the init and the loop,
  // the header's names and the body in one level.
  size_t Levels = Table->getLevelCount();
  A.beginWhileOrFor();
  // The loop opens one symbol table level for the names declared in its header, and the body
  // shares it: the precision scope opened next leaves the level count unchanged.
  EXPECT_EQ(Table->getLevelCount(), Levels + 1);
  EXPECT_EQ(P->nestingCounter, 1u);
  A.openPrecisionScope();
  EXPECT_EQ(Table->getLevelCount(), Levels + 1);
  TAstNode *Body = A.sequence(A.statementList(A.continueStatement(loc())));
  A.closePrecisionScope();
  TAstNode *Init = sym(type(EbtInt), "i");
  TAstNode *Cond = A.condition(sym(type(EbtBool), "c"));
  // endFor undoes what beginWhileOrFor set up, so the body's precision scope has to be closed
  // before it. Afterwards the level count, nesting counter and flow depth are checked to be back
  // where they were.
  TAstNode *For = A.endFor(makeSourcePos(2, 1), makeSourcePos(2, 4), Init, Cond,
                           sym(type(EbtInt), "i"), Body);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(Table->getLevelCount(), Levels);
  EXPECT_EQ(P->nestingCounter, 0u);
  EXPECT_EQ(P->flowControlDepth, 0u);
  // The init is a sibling of the loop inside the outer sequence, so it runs once before it. The
  // condition, body and terminal expression hang below the loop node.
  EXPECT_EQ(dump(For), "2:1   Sequence\n"
                       "1:1     'i' (int) (undefined)\n"
                       "2:1     Loop with condition tested first\n"
                       "2:1       Loop Condition\n"
                       "1:1       'c' (bool) (undefined)\n"
                       "2:1       Loop Body\n"
                       "1:1       Sequence\n"
                       "1:1         Branch: Continue\n"
                       "2:1       Loop Terminal Expression\n"
                       "1:1       'i' (int) (undefined)\n");

  // for (;;); : the sequence holds the loop only, with no body.
  A.beginWhileOrFor();
  TAstNode *Empty = A.endFor(loc(), loc(), nullptr, nullptr, nullptr,
                             A.loopBodyStatement(nullptr));
  ASSERT_NE(Empty->getAsAggregate(), nullptr);
  // The missing init leaves no null entry behind: one child, the loop itself.
  EXPECT_EQ(Empty->getAsAggregate()->getSequence().size(), 1u);

  // while (c) one statement: wrapped in a sequence.
  A.beginWhileOrFor();
  // loopBodyStatement wraps the single break in a sequence, so a body has the same shape whether
  // or not braces were written.
  TAstNode *While = A.endWhile(loc(), sym(type(EbtBool), "c"),
                               A.loopBodyStatement(A.breakStatement(loc())));
  EXPECT_EQ(dump(While), "1:1   Loop with condition tested first\n"
                         "1:1     Loop Condition\n"
                         "1:1     'c' (bool) (undefined)\n"
                         "1:1     Loop Body\n"
                         "1:1     Sequence\n"
                         "1:1       Branch: Break\n");

  // do ... while (non-bool): reported at the semicolon.
  A.beginDo();
  // The two positions are those of the do and of the end of the statement. The condition's report
  // uses the second one, 5:9, and the int condition is not converted to bool.
  A.endDo(loc(), makeSourcePos(5, 9), nullptr, ints({1}));
  EXPECT_EQ(takeLog(), "ERROR: 5:9: '' : boolean expression expected \n");

  // A constant condition folds the if into its branch.
  A.beginIf();
  TAstNode *Then = A.breakStatement(loc());
  // With a true condition the action returns the then-branch node itself, so no selection node is
  // made and the continue in the else branch is left out of the result.
  EXPECT_EQ(A.endIf(loc(), boolean(true), Then, A.continueStatement(loc())),
            Then);
  EXPECT_EQ(Table->getLevelCount(), Levels);
  EXPECT_EQ(P->nestingFlagsA.size(), 1u);
  EXPECT_EQ(P->flowControlDepth, 0u);
}

// The cases show when the default precision is also recorded as the declared one. With float and
// int defaults at mediump, a 3.00 float keeps EbpUndefined, a 3.10 float and an ESSL 1.00 float
// record EbpMedium, and void records nothing in any version shown.
TEST_F(GrammarActionsTest, KeywordTypesByScopeVersionAndShape) {
  struct Case {
    uint32_t Version;
    bool Essl100;
    uint32_t Basic, Size, Rows;
    bool Matrix, InFunction;
    uint32_t Storage;
    uint16_t Declared; // with the float and int defaults at mediump
  } const Cases[] = {
      {300, false, EbtVoid, 1, 1, false, false, EvqGlobal, EbpUndefined},
      {300, false, EbtVoid, 1, 1, false, true, EvqTemporary, EbpUndefined},
      {300, false, EbtFloat, 1, 1, false, false, EvqGlobal, EbpUndefined},
      {310, false, EbtFloat, 1, 1, false, true, EvqTemporary, EbpMedium},
      {100, true, EbtFloat, 3, 1, false, false, EvqGlobal, EbpMedium},
      {310, false, EbtFloat, 2, 3, true, false, EvqGlobal, EbpMedium},
      {310, false, EbtFloat, 3, 2, true, false, EvqGlobal, EbpMedium},
      {300, false, EbtInt, 1, 1, false, false, EvqGlobal, EbpUndefined},
      {310, false, EbtUint, 3, 1, false, true, EvqTemporary, EbpMedium},
      {310, false, EbtBool, 4, 1, false, false, EvqGlobal, EbpMedium},
      {100, true, EbtInt, 2, 1, false, false, EvqGlobal, EbpMedium},
  };
  for (const Case &C : Cases) {
    make(0, C.Version);
    // The defaults are set on the current stack entry before a scope is opened, so the entry
    // pushed for the function case inherits them.
    P->defaultFloatPrecision.back() = EbpMedium;
    P->defaultIntPrecision.back() = EbpMedium;
    TGrammarActions A = actions(C.Essl100);
    // The storage follows from the scope alone: the same keyword gives EvqGlobal at the outermost
    // level and EvqTemporary after openScope.
    if (C.InFunction)
      A.openScope();
    TPublicType T;
    A.typeKeyword(T, makeSourcePos(4, 2), C.Basic, C.Size, C.Rows, C.Matrix);
    EXPECT_EQ(T.basicType, C.Basic);
    EXPECT_EQ(T.storage, C.Storage) << C.Version << C.InFunction;
    EXPECT_EQ(T.size, C.Size);
    EXPECT_EQ(T.matrixRows, C.Rows);
    EXPECT_EQ(T.matrix, C.Matrix);
    EXPECT_EQ(T.typeLine, makeSourcePos(4, 2));
    // Void has no default to look up and takes high, while bool takes mediump like the numeric
    // types in these cases.
    EXPECT_EQ(T.precision, C.Basic == EbtVoid ? EbpHigh : EbpMedium);
    EXPECT_EQ(T.declaredPrecision, C.Declared) << C.Version << C.Basic;
    EXPECT_EQ(T.layoutLocation, -1);
    if (C.InFunction)
      A.closeScope();
  }

  // ESSL 1.00 matrices and structures outside the vertex and fragment
  // stages: one report per use.
  make(6, 100);
  actions(true).checkVertexFragmentType(loc(), "mat2");
  EXPECT_EQ(takeLog(),
            line("mat2", " supported in vertex/fragment shaders only "));
  make(1, 100);
  actions(true).checkVertexFragmentType(loc(), "struct");
  EXPECT_EQ(takeLog(), "");
}

TEST_F(GrammarActionsTest, ArrayDimensionsOfTypes) {
  make(1, 300);
  // The check for arrays of arrays reads the version from the preprocessor's context, so the test
  // supplies one and moves it from 300 to 310 to switch the report off.
  TCppContext Cpp(P.get());
  Cpp.version = 300;
  P->preprocessor = &Cpp;
  TGrammarActions A = actions();

  TArraySizes *Sizes = A.newSizeList(A.arraySpecifier(loc(), ints({2})));
  // appendSize gets no position, which is why the report reads "0:?". The refused dimension is
  // still added, and the list is {2, 3} afterwards.
  A.appendSize(Sizes, A.arraySpecifier(loc(), ints({3})));
  EXPECT_EQ(takeLog(),
            "ERROR: 0:? : '' : multi-dimension array not supported \n");
  Cpp.version = 310;
  A.appendSize(A.newSizeList(1), 1);
  EXPECT_EQ(takeLog(), "");
  // Cpp lives on this test's stack, so the context must not be left pointing at it.
  P->preprocessor = nullptr;

  TPublicType T;
  A.typeKeyword(T, loc(), EbtFloat, 1, 1, false);
  A.sizedArrayType(T, Sizes);
  EXPECT_EQ(T.array, 1);
  // The single size field holds the outermost dimension, 2 out of {2, 3}; the full list is reached
  // through arraySizes, which points to the same list and does not copy it.
  EXPECT_EQ(T.arraySize, 2u);
  ASSERT_EQ(T.arraySizes, Sizes);
  EXPECT_EQ(*Sizes, TArraySizes({2, 3}));

  // Unsized: array of size 0.
  TPublicType U;
  A.typeKeyword(U, loc(), EbtFloat, 1, 1, false);
  A.unsizedArrayType(U);
  EXPECT_EQ(U.array, 1);
  // Since 0 stands for "no size given" here, the array flag is what tells an unsized array from a
  // type that is no array at all.
  EXPECT_EQ(U.arraySize, 0u);

  // A bad size is reported and the dimension becomes 1.
  EXPECT_EQ(A.arraySpecifier(loc(), sym(type(EbtInt), "n")), 1);
  EXPECT_EQ(takeLog(), line("", "array size must be a constant expression"));

  // ESSL 1.00: one dimension; a bad size still gives an array.
  make(1, 100);
  TGrammarActions B = actions(true);
  TPublicType E;
  B.typeKeyword(E, loc(), EbtFloat, 1, 1, false);
  B.arrayType(E, loc(), ints({3}));
  EXPECT_EQ(E.array, 1);
  EXPECT_EQ(E.arraySize, 3u);
  TPublicType Z;
  B.typeKeyword(Z, loc(), EbtFloat, 1, 1, false);
  B.arrayType(Z, loc(), ints({0}));
  EXPECT_EQ(takeLog(), line("", "array size must be a positive integer"));
  // Although the size 0 was reported, the type is still marked as an array, so later rules treat
  // the name as one.
  EXPECT_EQ(Z.array, 1);
  // An array type gets no further dimension.
  B.arrayType(E, loc(), ints({4}));
  EXPECT_NE(takeLog().find("cannot declare arrays of arrays"),
            std::string::npos);
  // The refused second dimension does not replace the first: E stays an array of 3, not 4.
  EXPECT_EQ(E.arraySize, 3u);
}

TEST_F(GrammarActionsTest, TypeNamesAndTheCheckersRecord) {
  make(1, 100);
  P->defaultFloatPrecision.back() = EbpLow;
  TSlType S = structOf("S", {{"f", type(EbtFloat)}});
  TSlVariable *Var = new TSlVariable("S", S, true);
  TPublicType T;
  actions(true).typeName(T, loc(), Var);
  EXPECT_EQ(T.basicType, uint32_t(EbtStruct));
  // The type record points into the variable's own type, so the variable has to outlive the
  // record.
  EXPECT_EQ(T.userDef, &Var->getType());
  EXPECT_EQ(T.declaredPrecision, EbpLow);

  T.layoutBinding = 3;
  T.flat = 1;
  T.centroid = 1;
  T.storage = EvqUniform;
  T.array = 1;
  T.arraySize = 4;
  // The checker's record groups the separate flags: flat lands in interpolation[0] and centroid in
  // auxiliary[0]. Storage becomes the qualifier, and the array size of 4 is carried over
  // unchanged.
  TTypeSpec Spec = makeTypeSpec(T);
  EXPECT_EQ(Spec.basicType, uint32_t(EbtStruct));
  EXPECT_EQ(Spec.qualifier, uint32_t(EvqUniform));
  EXPECT_EQ(Spec.structType, &Var->getType());
  EXPECT_EQ(Spec.binding, 3);
  EXPECT_EQ(Spec.interpolation[0], 1);
  EXPECT_EQ(Spec.auxiliary[0], 1);
  EXPECT_EQ(Spec.arraySize, 4);
  EXPECT_EQ(Spec.position, loc());
  EXPECT_EQ(Spec.baseAlignment, 4u);
  EXPECT_EQ(Spec.declaredPrecision, EbpLow);
}

TEST_F(GrammarActionsTest, StructureMembers) {
  make(1, 300);
  TGrammarActions A = actions();
  // Nested definitions are reported at the inner struct and both go on.
  A.beginStructMembers(loc(), "S");
  A.beginStructMembers(loc(), "T");
  EXPECT_EQ(takeLog(), line("T", "nested structure definition not allowed"));
  // The reported inner definition raised the nesting level too, so both definitions need their end
  // call before the level is 0 again.
  A.endStructMembers();
  A.endStructMembers();
  EXPECT_EQ(P->structNestingLevel, 0u);

  TPublicType Float;
  A.typeKeyword(Float, loc(), EbtFloat, 1, 1, false);
  // float a[]; float b; float c;
  TSlType *Unsized = A.fieldDeclarator("a");
  A.makeUnsizedField(*Unsized, nullptr);
  TTypeList *List =
      A.fieldDeclaration(Float, A.newFieldList(Unsized, makeSourcePos(2, 1)));
  for (const char *Name : {"b", "c"}) {
    TTypeList *More = A.fieldDeclaration(
        Float, A.newFieldList(A.fieldDeclarator(Name), makeSourcePos(3, 1)));
    List = A.joinFieldLists(List, More);
  }
  std::string Unspecified = "ERROR: 2:1: 'a' : array dimension not fully "
                            "specified for variable \n";
  // Two joins give two reports of the same member: a[] is complained about when b is added and
  // once more when c is added, both times at its own position 2:1.
  EXPECT_EQ(takeLog(), Unspecified + Unspecified);
  // None of the reported members is dropped, so the list holds a, b and c.
  ASSERT_EQ(List->size(), 3u);
  EXPECT_EQ((*List)[1].type->getBasicType(), uint32_t(EbtFloat));

  // float a, a; : reported at the later one, which stays.
  TTypeList *Dup = A.newFieldList(A.fieldDeclarator("x"), loc());
  Dup = A.joinFieldLists(
      Dup, A.newFieldList(A.fieldDeclarator("x"), makeSourcePos(5, 3)));
  EXPECT_EQ(takeLog(), "ERROR: 5:3: 'struct' : duplicate field name in "
                       "structure: x\n");
  EXPECT_EQ(Dup->size(), 2u);

  // A void member.
  TPublicType Void;
  A.typeKeyword(Void, loc(), EbtVoid, 1, 1, false);
  A.fieldDeclaration(Void, A.newFieldList(A.fieldDeclarator("v"), loc()));
  EXPECT_NE(takeLog().find("illegal use of type 'void'"), std::string::npos);

  // vec2[3] type on a sized member x[2]: the type's array wins, arrays of
  // arrays are reported below 3.10.
  TPublicType Vec;
  A.typeKeyword(Vec, loc(), EbtFloat, 2, 1, false);
  A.sizedArrayType(Vec, A.newSizeList(3));
  TSlType *X = A.fieldDeclarator("x");
  A.makeSizedField(*X, A.newSizeList(2));
  A.fieldDeclaration(Vec, A.newFieldList(X, loc()));
  EXPECT_NE(takeLog().find("cannot declare arrays of arrays"),
            std::string::npos);
  // getSize is the component count of the vec2, 2, and has nothing to do with the member's own
  // [2]. The array size 3 comes from the type.
  EXPECT_EQ(X->getSize(), 2);
  EXPECT_EQ(X->getArraySize(), 3);

  // Unsized then sized dimensions: a list of 0 followed by the sizes.
  TSlType *Y = A.fieldDeclarator("y");
  A.makeUnsizedField(*Y, A.newSizeList(4));
  ASSERT_NE(Y->getArraySizes(), nullptr);
  EXPECT_EQ(*Y->getArraySizes(), TArraySizes({0, 4}));
  // The leading 0 in {0, 4} marks the unsized outer dimension, and the single size field repeats
  // that outer value.
  EXPECT_EQ(Y->getArraySize(), 0);

  // A member of a structure type takes its fields and type name.
  TSlType S = structOf("S", {{"f", type(EbtFloat)}});
  TPublicType Named;
  A.typeName(Named, loc(), new TSlVariable("S", S, true));
  EXPECT_EQ(Named.precision, EbpHigh);
  EXPECT_EQ(Named.declaredPrecision, EbpUndefined);
  TSlType *M = A.fieldDeclarator("m");
  A.fieldDeclaration(Named, A.newFieldList(M, loc()));
  EXPECT_EQ(M->getBasicType(), uint32_t(EbtStruct));
  EXPECT_EQ(M->getStruct(), S.getStruct());
  // After the declaration the member's type carries two names: the structure's name as the first
  // and the member's name as the second.
  EXPECT_EQ(M->getNameA(), "S");
  EXPECT_EQ(M->getNameB(), "m");
}

TEST_F(GrammarActionsTest, Essl100MembersTakeTheDefaultPrecision) {
  make(1, 100);
  P->defaultFloatPrecision.back() = EbpMedium;
  TGrammarActions A = actions(true);
  TSlType *F = A.fieldDeclarator("f");
  // A declarator receives nothing but its name, so at this point the precision can only come from
  // the float default of the scope, not from the member's type.
  EXPECT_EQ(F->getPrecision(), uint32_t(EbpMedium));
  EXPECT_EQ(F->getSecondPrecision(), uint32_t(EbpMedium));
  A.makeEssl100ArrayField(*F, loc(), ints({3}));
  // The declarator's array size is written by the action itself, so it is visible before the field
  // is put into a list.
  EXPECT_EQ(F->getArraySize(), 3);
  // Unsized members are a 3.x matter: no report when joining.
  A.makeEssl100ArrayField(*F, loc(), ints({0}));
  EXPECT_EQ(takeLog(), line("", "array size must be a positive integer"));
  TTypeList *L = A.newFieldList(F, loc());
  A.joinFieldLists(L, A.newFieldList(A.fieldDeclarator("g"), loc()));
  EXPECT_EQ(takeLog(), "");
}

TEST_F(GrammarActionsTest, QualifiedStructureMembers) {
  // struct S { highp float x; } after a mediump default: 3.10 and above
  // keep the written precision, below it the declarator's stays.
  struct Case {
    uint32_t Version;
    uint32_t Forced;
    uint32_t Precision, Declared;
  } const Cases[] = {
      {310, 0, EbpHigh, EbpHigh},
      {320, 1, EbpMedium, EbpHigh},
      {300, 0, EbpMedium, EbpHigh},
  };
  for (const Case &C : Cases) {
    make(1, C.Version);
    P->mediumpForced = C.Forced;
    P->defaultFloatPrecision.back() = EbpMedium;
    TGrammarActions A = actions();
    TPublicType Q;
    // The qualifier record has no type of its own, hence EbtVoid. The basic type of the member
    // comes from the second record, S.
    Q.initFresh(EbtVoid, makeSourcePos(2, 1), true, EbpHigh);
    Q.storage = EvqTemporary;
    Q.declaredPrecision = EbpHigh;
    Q.layoutLocation = 2;
    Q.flat = 1;
    TPublicType S;
    A.typeKeyword(S, loc(), EbtFloat, 1, 1, false);
    TSlType *X = A.fieldDeclarator("x");
    A.qualifiedFieldDeclaration(Q, S, A.newFieldList(X, loc()));
    EXPECT_EQ(X->getPrecision(), C.Precision) << C.Version;
    EXPECT_EQ(X->getSecondPrecision(), C.Declared) << C.Version;
    EXPECT_EQ(X->getBasicType(), uint32_t(EbtFloat));
    // The location written in the qualifier ends up in the member type's fourth auxiliary word,
    // and flat in its second flag byte.
    EXPECT_EQ(X->getAuxWord4(), 2);
    EXPECT_TRUE(X->getFlagByte2());
    EXPECT_EQ(takeLog(), "");
  }

  // A layout-only qualifier on a member.
  make(1, 310);
  TGrammarActions A = actions();
  TPublicType Q;
  Q.initFresh(EbtVoid, makeSourcePos(2, 1), true, EbpUndefined);
  TPublicType S;
  A.typeKeyword(S, loc(), EbtFloat, 1, 1, false);
  // The loop order fixes the order of the two messages: the out qualifier is tried first. Both
  // point at 2:1, the position of the qualifier and not of the member.
  for (uint32_t Storage :
       {uint32_t(EvqLayoutQualifierOut), uint32_t(EvqLayoutQualifierIn)}) {
    Q.storage = Storage;
    A.qualifiedFieldDeclaration(Q, S,
                                A.newFieldList(A.fieldDeclarator("y"), loc()));
  }
  EXPECT_EQ(takeLog(),
            "ERROR: 2:1: '' : certain layout qualifiers are allowed only for "
            "out \nERROR: 2:1: '' : certain layout qualifiers are allowed "
            "only for in \n");
}

TEST_F(GrammarActionsTest, ConditionDeclarations) {
  TGrammarActions A = actions();
  // The condition's name is declared into the current level, so a scope is opened around it and
  // closed at the end, as a loop header would do.
  A.openScope();
  TPublicType Bool;
  Bool.initFresh(EbtBool, loc(), false, EbpUndefined);
  TAstNode *Init = A.conditionDeclaration(makeSourcePos(3, 5), "b", Bool,
                                          sym(type(EbtBool), "c"));
  EXPECT_EQ(takeLog(), "");
  ASSERT_NE(Init, nullptr);
  EXPECT_NE(variable("b"), nullptr);
  // The declaration turns into an assignment to the new variable. The assignment and 'b' carry the
  // declaration's position 3:5, while 'c' keeps its own.
  EXPECT_EQ(dump(Init), "3:5   Assign = (bool) (undefined)\n"
                        "3:5     'b' (bool) (undefined)\n"
                        "1:1     'c' (bool) (undefined)\n");

  // A float condition is reported and still declared.
  TPublicType Float;
  A.typeKeyword(Float, loc(), EbtFloat, 1, 1, false);
  A.conditionDeclaration(loc(), "f", Float, floats({1.0f}));
  EXPECT_EQ(takeLog(), line("", "boolean expression expected"));
  A.closeScope();
}

// Whole sources through the preprocessor, the scanner and the parser over
// the real parse context: the member rules report as they reduce.
class GrammarParseTest : public GrammarActionsTest {
protected:
  // Parsing runs over the fixture's own context, so a test can look at P after the source has
  // ended, for example to see that the structure nesting level is back at 0.
  template <class Driver> std::string parse(const char *Source) {
    parseWholeSource<Driver>(*P, Source);
    return takeLog();
  }
};

TEST_F(GrammarParseTest, StructureMemberMessagesOfWholeSources) {
  // A null Log marks a source that has to stop at a syntax error. The S2 case logs one line more
  // than the member rules alone: two from joining b and c to the unsized a, and the "Invalide
  // unsized" line, which needs a whole definition. In S5 mat2 is reported before struct because
  // the member's type is reduced first.
  struct Case {
    bool Essl3;
    uint32_t Stage;
    const char *Source;
    const char *Log;
  } const Cases[] = {
      {true, 1, "#version 300 es\nstruct S1 {\n  float a;\n  vec2 a;\n};\n",
       "ERROR: 0:4: 'struct' : duplicate field name in structure: a\n"},
      {true, 1,
       "#version 300 es\nstruct S2 {\n  float a[];\n  float b;\n"
       "  float c;\n};\n",
       "ERROR: 0:3: 'a' : array dimension not fully specified for variable \n"
       "ERROR: 0:3: 'a' : array dimension not fully specified for variable "
       "\n"
       "ERROR: 0:3: 'a' : Invalide unsized array declaration! \n"},
      {true, 1, "#version 300 es\nstruct S3 { void v; };\n",
       "ERROR: 0:2: 'v' : illegal use of type 'void' \n"},
      {false, 1, "struct S4 {\n  float a, a;\n};\n",
       "ERROR: 0:2: 'struct' : duplicate field name in structure: a\n"},
      {false, 6, "struct S5 { mat2 m; };\n",
       "ERROR: 0:1: 'mat2' :  supported in vertex/fragment shaders only  \n"
       "ERROR: 0:1: 'struct' :  supported in vertex/fragment shaders only  "
       "\n"},
      {false, 1, "struct S6 { mat2 m; float x[]; };\n", nullptr},
  };
  for (const Case &C : Cases) {
    make(C.Stage, C.Essl3 ? 300 : 100);
    std::string Log = C.Essl3 ? parse<TGrammarDriverEssl3>(C.Source)
                              : parse<TGrammarDriverEssl100>(C.Source);
    if (!C.Log) {
      // A syntax error ends the parse; no closing action runs.
      EXPECT_NE(Log.find("syntax error"), std::string::npos) << Log;
      // The nesting check below holds only for definitions that were closed, so the case that ends
      // in a syntax error leaves the loop body here.
      continue;
    }
    EXPECT_EQ(Log, C.Log) << C.Source;
    EXPECT_EQ(P->structNestingLevel, 0u);
  }
}

TEST_F(GrammarActionsTest, Essl100PrecisionWrittenBeforeTheType) {
  make(1, 100);
  TGrammarActions A = actions(true);
  // A medium or low precision takes the storage class's setting, which is
  // high when the request sets none.
  TPublicType T;
  A.typeKeyword(T, loc(), EbtFloat, 1, 1, false);
  A.precisionType(T, EbpMedium);
  EXPECT_EQ(T.precision, EbpHigh);
  EXPECT_EQ(T.declaredPrecision, EbpMedium);
  // High becomes medium only when medium is forced.
  A.precisionType(T, EbpHigh);
  // T is used again and again here; each call overwrites both precisions, so the Medium recorded
  // just before does not carry over.
  EXPECT_EQ(T.precision, EbpHigh);
  EXPECT_EQ(T.declaredPrecision, EbpHigh);
  P->mediumpForced = true;
  A.precisionType(T, EbpHigh);
  EXPECT_EQ(T.precision, EbpMedium);
  // Forcing medium changes the effective precision only; the declared one still records what the
  // shader wrote.
  EXPECT_EQ(T.declaredPrecision, EbpHigh);
}

TEST_F(GrammarActionsTest, StructureSpecifiersMakeTypesAndTypeNames) {
  make(1, 300);
  P->defaultFloatPrecision.back() = EbpMedium;
  TGrammarActions A = actions();
  TTypeList *Fields = A.newFieldList(A.fieldDeclarator("x"), loc());
  TPublicType T;
  // The two positions are those of the struct keyword and of the name. The type record keeps the
  // first, 2:1.
  A.namedStruct(T, makeSourcePos(2, 1), makeSourcePos(2, 8), "Named", Fields);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(T.basicType, uint32_t(EbtStruct));
  EXPECT_EQ(T.storage, uint32_t(EvqTemporary));
  EXPECT_EQ(T.typeLine, makeSourcePos(2, 1));
  EXPECT_EQ(T.precision, EbpMedium);
  EXPECT_EQ(T.declaredPrecision, EbpUndefined);
  ASSERT_NE(T.userDef, nullptr);
  EXPECT_EQ(T.userDef->getBasicType(), uint32_t(EbtStruct));
  // The new type takes over the field list itself and does not copy it, so a later change to
  // Fields would show in the type.
  EXPECT_EQ(T.userDef->getStruct(), Fields);
  // The name is now a type name of the current level.
  TSlSymbol *Sym = P->symbolTable->find("Named");
  ASSERT_TRUE(Sym && Sym->isVariable());
  auto *Var = static_cast<TSlVariable *>(Sym);
  EXPECT_TRUE(Var->isUserType());
  // The symbol has a type object of its own, separate from the one the declaration uses.
  EXPECT_NE(&Var->getType(), T.userDef);
  // The symbol holds the latest id handed out, which means that defining the structure made
  // exactly this symbol last.
  EXPECT_EQ(Var->getUniqueId(), P->symbolTable->getUniqueIdCounter());

  // Used as a type, the structure takes the storage of its scope.
  A.structType(T);
  EXPECT_EQ(T.storage, uint32_t(EvqGlobal));

  // An anonymous structure makes no symbol.
  size_t Ids = P->symbolTable->getUniqueIdCounter();
  TPublicType Anon;
  A.anonymousStruct(Anon, loc(), A.newFieldList(A.fieldDeclarator("v"), loc()));
  ASSERT_NE(Anon.userDef, nullptr);
  // An unchanged id counter shows that no symbol was entered for the nameless structure.
  EXPECT_EQ(P->symbolTable->getUniqueIdCounter(), Ids);
  EXPECT_EQ(takeLog(), "");

  // ESSL 1.00 structures carry the scope's default as declared precision.
  make(1, 100);
  P->defaultFloatPrecision.back() = EbpLow;
  TPublicType E;
  actions(true).anonymousStruct(
      E, loc(),
      actions(true).newFieldList(actions(true).fieldDeclarator("v"), loc()));
  EXPECT_EQ(E.precision, EbpLow);
  // At 3.00 the declared precision of the named structure stayed undefined although a default was
  // set; ESSL 1.00 records the default here.
  EXPECT_EQ(E.declaredPrecision, EbpLow);
}

TEST_F(GrammarActionsTest, AtomicCounterType) {
  make(1, 310);
  P->defaultIntPrecision.back() = EbpLow;
  TGrammarActions A = actions();
  // Other type keywords would take EvqTemporary inside this scope, which is what makes the
  // EvqGlobal check below meaningful.
  A.openScope();
  TPublicType T;
  A.atomicUintType(T, makeSourcePos(1, 3));
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(T.basicType, uint32_t(EbtAtomicUint));
  EXPECT_EQ(T.storage, uint32_t(EvqGlobal)); // whatever the scope
  EXPECT_EQ(T.precision, EbpLow);
  EXPECT_EQ(T.declaredPrecision, P->getDefaultPrecisionForType(EbtAtomicUint));
  A.closeScope();

  make(1, 300);
  TGrammarActions B = actions();
  B.atomicUintType(T, loc());
  EXPECT_EQ(T.declaredPrecision, EbpUndefined);
  // Raising the level by hand stands in for an open structure definition. The type is still filled
  // in after the report, so the member keeps its basic type.
  ++P->structNestingLevel;
  B.atomicUintType(T, loc());
  EXPECT_EQ(takeLog(),
            line("", "", "Atomic uint inside structure definition."));
  EXPECT_EQ(T.basicType, uint32_t(EbtAtomicUint));
}

// A leading gl_ in a structure name is reported by the 3.00 source and accepted without a message
// by the ESSL 1.00 one. Messages that are not empty are looked up as substrings, so other lines
// may appear next to them.
TEST_F(GrammarParseTest, StructureDefinitionMessagesOfWholeSources) {
  struct Case {
    bool Essl3;
    const char *Source;
    const char *Log; // lines expected in the log, or "" for a clean parse
  } const Cases[] = {
      {true, "#version 300 es\nstruct R { float a; };\nstruct R { int b; };\n",
       "ERROR: 0:3: 'R' : redefinition struct\n"},
      {true, "#version 300 es\nstruct N {\n  struct T { float x; } t;\n};\n",
       "ERROR: 0:3: 'T' : nested structure definition not allowed \n"},
      {false, "struct M {\n  struct U { float x; } u;\n};\n",
       "ERROR: 0:2: 'U' : nested structure definition not allowed \n"},
      {true, "#version 300 es\nstruct gl_S { float x; };\n",
       "reserved built-in name"},
      {false, "struct gl_S { float x; };\n", ""},
      {true, "#version 310 es\nstruct A { atomic_uint c; };\n",
       "Atomic uint inside structure definition."},
      {false, "struct W { vec4 v; };\nstruct W { int b; };\n",
       "ERROR: 0:2: 'W' : redefinition struct\n"},
  };
  for (const Case &C : Cases) {
    make(1, C.Essl3 ? 300 : 100);
    // Names declared by a source go into this extra level and disappear with the pop, so they
    // cannot clash with the names of the cases that follow.
    P->symbolTable->push();
    std::string Log = C.Essl3 ? parse<TGrammarDriverEssl3>(C.Source)
                              : parse<TGrammarDriverEssl100>(C.Source);
    P->symbolTable->pop();
    // An empty expected text has to be compared for equality, since a substring search for it
    // would succeed on any log.
    if (*C.Log == 0)
      EXPECT_EQ(Log, "") << C.Source;
    else
      EXPECT_NE(Log.find(C.Log), std::string::npos) << C.Source << Log;
    EXPECT_EQ(P->structNestingLevel, 0u);
  }
}

} // namespace

namespace {

TEST_F(GrammarActionsTest, LiteralsAreConstScalarsOfTheirKind) {
  TGrammarActions A = actions();
  struct Case {
    uint32_t Basic;
    ConstantUnion Value;
  } const Cases[] = {
      {EbtInt, ConstantUnion::fromInt(-7)},
      {EbtUint, ConstantUnion::fromUint(4000000000u)},
      {EbtFloat, ConstantUnion::fromFloat(2.5f)},
      {EbtBool, ConstantUnion::fromBool(true)},
  };
  for (const Case &C : Cases) {
    TAstNode *N = A.literal(makeSourcePos(2, 5), C.Basic, C.Value);
    ASSERT_NE(N, nullptr);
    TAstConstantNode *K = N->getAsTyped()->getAsConstant();
    ASSERT_NE(K, nullptr);
    EXPECT_EQ(K->getBasicType(), C.Basic);
    EXPECT_EQ(K->getQualifier(), uint32_t(EvqConst));
    // A literal starts without a precision and can receive one from its use, as returnValue does
    // with the function's return type.
    EXPECT_EQ(K->getPrecision(), uint32_t(EbpUndefined));
    EXPECT_FALSE(K->isArray());
    EXPECT_EQ(K->getLine(), makeSourcePos(2, 5));
    EXPECT_EQ(K->getUnionArrayPointer()[0], C.Value);
  }
  EXPECT_EQ(takeLog(), "");
}

TEST_F(GrammarActionsTest, PostfixExpressionsReportAndSubstitute) {
  TGrammarActions A = actions();
  // A constant operand fails the l-value check; the operator still builds.
  TAstNode *K = sym(type(EbtInt, 1, EvqConst), "k");
  TAstNode *N = A.postfixIncDec(loc(), EOpPostIncrement, K);
  EXPECT_NE(takeLog().find("l-value"), std::string::npos);
  ASSERT_NE(N, nullptr);
  // A different node shows that the increment was really built around k, in contrast to the
  // structure operand below, which is handed back as it is.
  EXPECT_NE(N, K);

  // A structure operand is refused by the builder too and is kept.
  TSlType S = structOf("S", {{"f", type(EbtFloat)}});
  TAstNode *SNode = sym(S, "s");
  EXPECT_EQ(A.postfixIncDec(loc(), EOpPostDecrement, SNode), SNode);
  EXPECT_NE(takeLog().find("no operation '--' exists that takes an operand"),
            std::string::npos);

  // A float index is reported and kept.
  TAstNode *F = floats({1.0f});
  // The float node is passed on unchanged, so the index that follows uses its value; the
  // whole-source test shows 5.5 being treated as 5.
  EXPECT_EQ(A.integerExpression(F), F);
  EXPECT_EQ(takeLog(), line("[]", "integer expression required"));
  TAstNode *I = ints({1});
  EXPECT_EQ(A.integerExpression(I), I);
  EXPECT_EQ(takeLog(), "");

  // An unknown name still gives a node.
  EXPECT_NE(A.variable(loc(), nullptr, "nowhere"), nullptr);
  EXPECT_NE(takeLog().find("undeclared identifier"), std::string::npos);
}

TEST_F(GrammarActionsTest, OnlyArrayLengthIsAMethod) {
  TGrammarActions A = actions();
  TSlType Void(EbtVoid, EvqTemporary, 1);
  TAstNode *Call = ints({0});

  TAstNode *Arr = sym(arrayOf(type(EbtFloat), {3}), "arr");
  auto *Length = new TSlFunction("length", Void);
  // For a real length call the result is the array, which becomes the argument of the later call,
  // and the function record is marked with a built-in operation. That mark is how the call
  // recognizes it afterwards.
  EXPECT_EQ(A.method(loc(), Arr, Length, Call), Arr);
  EXPECT_EQ(Length->getBuiltInOp(), 543);
  EXPECT_EQ(takeLog(), "");

  struct Case {
    TAstNode *Base;
    const char *Name;
  } const Cases[] = {
      {sym(type(EbtFloat, 4), "v"), "length"}, {Arr, "size"}, {Arr, "lengt"}};
  for (const Case &C : Cases) {
    auto *F = new TSlFunction(C.Name, Void);
    EXPECT_EQ(A.method(loc(), C.Base, F, Call), Call) << C.Name;
    EXPECT_EQ(F->getBuiltInOp(), 0);
    EXPECT_EQ(takeLog(), line("", "methods are not supported")) << C.Name;
  }
}

TEST_F(GrammarActionsTest, IndexAndSelectionTrees) {
  TGrammarActions A = actions();
  // Inside a function body: outside one a sequence is no constant expression.
  P->atGlobalScope = 0;
  TAstNode *V = sym(type(EbtFloat, 4), "v");
  TAstNode *Arr = sym(arrayOf(type(EbtInt), {3}), "arr");
  // The selection "yx" turns into the component indexes 1 and 0, in the order written, and its two
  // letters give a 2-component result.
  TAstNode *Root = A.comma(loc(), A.dot(loc(), V, "yx"),
                           A.index(loc(), Arr, A.integerExpression(ints({1}))));
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(dump(Root), "1:1   Comma\n"
                        "1:1     Vector Swizzle (2-component vector of float) "
                        "(undefined)\n"
                        "1:1       'v' (4-component vector of float) "
                        "(undefined)\n"
                        "1:1       Sequence\n"
                        "1:1         1 (const int)\n"
                        "1:1         0 (const int)\n"
                        "1:1     Direct Index (int) (undefined)\n"
                        "1:1       'arr' (array of int) (undefined)\n"
                        "1:1       1 (const int)\n");
}

} // namespace

namespace {

// The codes of the matrices follow their shape: 188 for 2 by 2, plus 3 for each further step in
// size and 1 for each further row. Size 3 with 2 rows gives 188 + 3 = 191, and 4 by 4 gives 188 +
// 6 + 2 = 196. Both dialects use the same codes.
TEST_F(GrammarActionsTest, ConstructorCodesOfTypes) {
  struct Case {
    bool Essl100;
    uint32_t Basic, Size, Rows;
    bool Matrix;
    int32_t Op;
  } const Cases[] = {
      {false, EbtFloat, 1, 1, false, 175}, {false, EbtFloat, 3, 1, false, 177},
      {false, EbtFloat, 3, 2, true, 191},  {false, EbtFloat, 4, 4, true, 196},
      {false, EbtFloat, 2, 2, true, 188},  {false, EbtUint, 4, 1, false, 187},
      {false, EbtUint, 1, 1, false, 173},  {false, EbtBool, 3, 1, false, 180},
      {false, EbtBool, 1, 1, false, 174},  {false, EbtInt, 1, 1, false, 172},
      {false, EbtInt, 2, 1, false, 182},   {true, EbtFloat, 3, 3, true, 192},
      {true, EbtFloat, 4, 4, true, 196},   {true, EbtInt, 4, 1, false, 184},
  };
  for (const Case &C : Cases) {
    TGrammarActions A = actions(C.Essl100);
    TPublicType T;
    A.typeKeyword(T, loc(), C.Basic, C.Size, C.Rows, C.Matrix);
    // A precision is set on purpose, so the check for EbpUndefined below shows that the
    // constructor drops it for the built-in types.
    T.precision = EbpMedium;
    TSlFunction *F = A.constructor(T);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->getBuiltInOp(), C.Op) << C.Basic << C.Size << C.Rows;
    // The record starts without parameters; they are added one at a time as the arguments are
    // reduced.
    EXPECT_EQ(F->getParamCount(), 0u);
    EXPECT_EQ(F->getReturnType().getBasicType(), C.Basic);
    EXPECT_EQ(F->getReturnType().getPrecision(), uint32_t(EbpUndefined));
  }
  EXPECT_EQ(takeLog(), "");

  // A structure keeps its precision.
  TSlType S = structOf("S", {{"f", type(EbtFloat)}});
  TPublicType T;
  actions().typeName(T, loc(), nullptr);
  // The structure type is put in by hand because typeName was called without a variable. A
  // structure constructor gets the single code 197 whatever its members are.
  T.userDef = &S;
  T.precision = EbpLow;
  TSlFunction *F = actions().constructor(T);
  EXPECT_EQ(F->getBuiltInOp(), 197);
  EXPECT_EQ(F->getReturnType().getPrecision(), uint32_t(EbpLow));
}

TEST_F(GrammarActionsTest, RefusedConstructorsBecomeFloat) {
  TPublicType T;
  T.initFresh(EbtSampler2D, loc(), true, EbpHigh);
  TSlFunction *F = actions().constructor(T);
  // 175 is the code of the scalar float constructor, which replaces a type that cannot be
  // constructed.
  EXPECT_EQ(F->getBuiltInOp(), 175);
  EXPECT_EQ(F->getReturnType().getBasicType(), uint32_t(EbtFloat));
  EXPECT_EQ(takeLog(), line("sampler2D", "cannot construct this type"));

  // With the third argument of make set, the same sampler type is accepted: it gets a code of its
  // own, 198, and nothing is logged.
  make(1, 300, true);
  EXPECT_EQ(actions().constructor(T)->getBuiltInOp(), 198);
  EXPECT_EQ(takeLog(), "");

  // ESSL 1.00: no uint, and the int and bool vectors belong to the vertex
  // and fragment stages.
  make(6, 100);
  TGrammarActions E = actions(true);
  T.initFresh(EbtInt, loc(), true, EbpHigh);
  T.size = 2;
  // The stage report does not change the result: ivec2 keeps its code 182. That differs from uint
  // further down, which is refused and replaced by float's 175.
  EXPECT_EQ(E.constructor(T)->getBuiltInOp(), 182);
  EXPECT_EQ(takeLog(),
            line("ivec2", " supported in vertex/fragment shaders only "));
  T.basicType = EbtFloat;
  // A float vector is not tied to the vertex and fragment stages, so this call adds nothing to the
  // log and the check at the end sees the uint line only.
  EXPECT_EQ(E.constructor(T)->getBuiltInOp(), 176);
  T.basicType = EbtUint;
  EXPECT_EQ(E.constructor(T)->getBuiltInOp(), 175);
  EXPECT_EQ(takeLog(), line("uint", "cannot construct this type"));
}

TEST_F(GrammarActionsTest, CallArgumentsAndNamedFunctions) {
  TGrammarActions A = actions();
  TSlFunction *F = A.namedFunction(loc(), "f");
  EXPECT_EQ(F->getPlainName(), "f");
  EXPECT_EQ(F->getBuiltInOp(), 0);
  // The return type is a void placeholder, as the name alone does not tell which function is
  // meant.
  EXPECT_EQ(F->getReturnType().getBasicType(), uint32_t(EbtVoid));
  TAstNode *First = sym(type(EbtFloat), "a");
  TAstNode *Args = A.firstArgument(F, First);
  // A single argument is returned as its own node; an aggregate is made only when a second one
  // arrives. The function record gains a parameter type at each step, without a name.
  EXPECT_EQ(Args, First);
  Args = A.furtherArgument(F, Args, sym(type(EbtInt, 2), "b"), loc());
  ASSERT_TRUE(Args && Args->getAsAggregate());
  ASSERT_EQ(F->getParamCount(), 2u);
  EXPECT_EQ(F->getParameters()[1].type->getSize(), 2);
  EXPECT_EQ(F->getParameters()[1].name, nullptr);
  // A missing argument drops what was gathered.
  EXPECT_EQ(A.furtherArgument(F, Args, nullptr, loc()), nullptr);
  EXPECT_EQ(F->getParamCount(), 2u);
  EXPECT_EQ(takeLog(), "");

  // An unsized array argument is reported and still passed.
  TAstNode *U = sym(arrayOf(type(EbtFloat), {0}), "u");
  EXPECT_EQ(A.firstArgument(A.namedFunction(loc(), "g"), U), U);
  EXPECT_EQ(takeLog(),
            line("Error",
                 "arrays used as function arguments must be declared with a "
                 "size"));
  // Reserved names are reported and the record is made.
  EXPECT_EQ(A.namedFunction(loc(), "gl_f")->getPlainName(), "gl_f");
  EXPECT_NE(takeLog().find("reserved built-in name"), std::string::npos);
}

TEST_F(GrammarActionsTest, ConstructorCallTree) {
  TGrammarActions A = actions();
  TPublicType T;
  A.typeKeyword(T, loc(), EbtFloat, 2, 1, false);
  TSlFunction *F = A.constructor(T);
  TAstNode *Args = A.firstArgument(F, sym(type(EbtFloat), "a"));
  Args = A.furtherArgument(F, Args, floats({2.0f}), loc());
  // The argument list does two jobs: its types were recorded in F while it was gathered, and here
  // its nodes become the children of the constructor node.
  TAstNode *N = A.call(makeSourcePos(1, 9), F, Args);
  EXPECT_EQ(takeLog(), "");
  EXPECT_EQ(dump(N), "1:9   Construct vec2 (2-component vector of float) "
                     "(undefined)\n"
                     "1:1     'a' (float) (undefined)\n"
                     "1:1     2.000000 (const float)\n");

  // arr.length() reaches the call as the length operation on arr.
  TAstNode *Arr = sym(arrayOf(type(EbtFloat), {3}), "arr");
  TSlFunction *Length = A.namedFunction(loc(), "length");
  TAstNode *Base = A.method(loc(), Arr, Length, nullptr);
  // The array's size is known, so the call folds to the constant 3 and the array no longer appears
  // in the tree.
  EXPECT_EQ(dump(A.call(loc(), Length, Base)), "1:1   3 (const int)\n");
  EXPECT_EQ(takeLog(), "");
}

} // namespace

namespace {

TEST_F(GrammarActionsTest, UnqualifiedTypesOfDeclarations) {
  // ESSL 3.x: the scope default becomes the declared precision of float,
  // int and uint.
  make(1, 300);
  P->defaultFloatPrecision.back() = EbpLow;
  P->defaultIntPrecision.back() = EbpMedium;
  TGrammarActions A = actions();
  struct Case {
    uint32_t Basic;
    uint16_t Declared;
  } const Cases[] = {{EbtFloat, EbpLow},
                     {EbtInt, EbpMedium},
                     {EbtUint, EbpMedium},
                     {EbtBool, EbpUndefined}};
  for (const Case &C : Cases) {
    TPublicType T;
    A.typeKeyword(T, loc(), C.Basic, 1, 1, false);
    // The type keyword leaves a 3.00 type without a declared precision; this step fills it from
    // the scope's default. Bool has no precision to fill in and stays undefined.
    A.unqualifiedType(T);
    EXPECT_EQ(T.declaredPrecision, C.Declared) << C.Basic;
  }
  // An array type stays an array.
  TPublicType Arr;
  A.typeKeyword(Arr, loc(), EbtFloat, 1, 1, false);
  A.sizedArrayType(Arr, A.newSizeList(3));
  A.unqualifiedType(Arr);
  EXPECT_EQ(Arr.array, 1);
  EXPECT_EQ(Arr.arraySize, 3u);
  EXPECT_EQ(takeLog(), "");

  // ESSL 1.00: a float or int without any precision is refused and kept.
  make(0, 100);
  P->defaultFloatPrecision.back() = EbpUndefined;
  // The fixture's table has no built-in variables to resize.
  P->fragDataSizingPending = 0;
  P->secondaryFragDataSizingPending = 0;
  TGrammarActions E = actions(true);
  TPublicType F;
  E.typeKeyword(F, loc(), EbtFloat, 1, 1, false);
  // With the float default set to undefined and no precision written, neither source gives F a
  // precision, which is what this dialect refuses.
  E.unqualifiedType(F);
  EXPECT_EQ(takeLog(), line("declaration",
                            "either a default precision should be defined or a "
                            "precision qualifier should be used"));
  EXPECT_EQ(F.basicType, uint32_t(EbtFloat));
  // A written precision satisfies the rule.
  E.precisionType(F, EbpMedium);
  E.unqualifiedType(F);
  EXPECT_EQ(takeLog(), "");
}

} // namespace

TEST_F(GrammarParseTest, ExpressionMessagesOfWholeSources) {
  // Each source has a function of its own: the fixture keeps one table.
  // The lines count from the version line.
  struct Case {
    const char *Source;
    const char *Log;
  } const Cases[] = {
      // A float index is reported once and indexes by its value.
      {"void f1() {\n  float a[2];\n  float x = a[1.0];\n}\n",
       "ERROR: 0:4: '[]' : integer expression required \n"},
      {"void f2() {\n  vec2 v;\n  float y = v[1.0];\n}\n",
       "ERROR: 0:4: '[]' : integer expression required \n"},
      {"void f3() {\n  const vec2 c = vec2(1.0, 2.0);\n"
       "  float z = c[1.0];\n}\n",
       "ERROR: 0:4: '[]' : integer expression required \n"},
      {"void f4() {\n  float a[2];\n  float x = a[5.5];\n}\n",
       "ERROR: 0:4: '[]' : integer expression required \n"
       "ERROR: 0:4: '[' : array index out of range '5' \n"},
      // The l-value report comes first; the increment of the constant that
      // stands for k is then not folded.
      {"void f5() {\n  const int k = 1;\n  k++;\n  --k;\n}\n",
       "ERROR: 0:4: '++' :  l-value required (can't modify a const)\n"
       "INTERNAL ERROR: 0:4: Invalid unary operator for constant folding\n"
       "ERROR: 0:5: '--' :  l-value required (can't modify a const)\n"
       "INTERNAL ERROR: 0:5: Invalid unary operator for constant folding\n"},
      // A structure redeclared under the same name: constructors compare
      // type names, operators the whole type.
      {"struct S { float a; };\nvoid f6() {\n  S o = S(1.0);\n  {\n"
       "    struct S { int b; };\n    S i = S(1);\n    S t[1] = S[1](o);\n"
       "    bool e = o == i;\n  }\n}\n",
       "ERROR: 0:9: '==' :  wrong operand types  no operation '==' exists that "
       "takes a left-hand operand of type 'structure' and a right operand of "
       "type 'structure' (or there is no acceptable conversion)\n"},
  };
  for (const Case &C : Cases) {
    make(1, 300);
    // The added version line moves each source down by one, so a mistake in a source's third line
    // is reported at 0:4.
    std::string Source = std::string("#version 300 es\n") + C.Source;
    EXPECT_EQ(parse<TGrammarDriverEssl3>(Source.c_str()), C.Log) << C.Source;
  }
}
