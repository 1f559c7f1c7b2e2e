//===- GrammarEngineTest.cpp - The generated parsers over token lists -----===//
//
// Table constants and conflicts of both grammars, and the engine's behaviour
// (conflict resolution, acceptance, stack growth and exhaustion, error
// reports) on token lists, with the reduced rules taken from the trace.
//
//===----------------------------------------------------------------------===//
#include "TokenStreamParser.h"

#include "Essl100Parser.h"
#include "Essl3Parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace grammartest;

namespace {

void expectTables(const GrammarTables &T, const GrammarTables &E) {
  EXPECT_EQ(T.states, E.states);
  EXPECT_EQ(T.rules, E.rules);
  EXPECT_EQ(T.terminals, E.terminals);
  EXPECT_EQ(T.nonterminals, E.nonterminals);
  EXPECT_EQ(T.accepting, E.accepting);
  EXPECT_EQ(T.last, E.last);
  EXPECT_EQ(T.highestCode, E.highestCode);
}

TEST(GrammarTables, ConstantsOfBothGrammars) {
  expectTables(essl3Tables(), {535, 395, 222, 112, 215, 3971, 476});
  expectTables(essl100Tables(), {377, 247, 98, 98, 85, 1218, 352});
  // The named terminals start at 258 in the listed order.
  EXPECT_EQ(ESSL3_ATTRIBUTE, 258);
  EXPECT_EQ(ESSL3_IDENTIFIER, 411);
  EXPECT_EQ(ESSL3_USAMPLER1DARRAY, 476);
  EXPECT_EQ(ESSL100_ATTRIBUTE, 258);
  EXPECT_EQ(ESSL100_IDENTIFIER, 295);
  EXPECT_EQ(ESSL100_LAYOUT, 352);
}

// The state report of bison: exactly one conflict, a shift/reduce one on
// ELSE in the state after the then-part of an if.
void expectOnlyDanglingElse(const char *Report, int StatementRule) {
  std::ifstream In(std::string(VGLC_GRAMMAR_DIR) + "/" + Report);
  ASSERT_TRUE(In) << Report;
  std::stringstream Text;
  Text << In.rdbuf();
  std::string S = Text.str();
  std::regex ConflictLine(R"(State (\d+) conflicts: (.*))");
  std::vector<std::smatch> Lines;
  for (auto It = std::sregex_iterator(S.begin(), S.end(), ConflictLine);
       It != std::sregex_iterator(); ++It)
    Lines.push_back(*It);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0][2].str(), "1 shift/reduce");
  std::string Header = "\nState " + Lines[0][1].str() + "\n";
  size_t Begin = S.find(Header);
  ASSERT_NE(Begin, std::string::npos);
  size_t End = S.find("\nState ", Begin + Header.size());
  std::string Block = S.substr(Begin, End - Begin);
  EXPECT_NE(Block.find("selection_rest_statement: statement \xE2\x80\xA2 ELSE"),
            std::string::npos)
      << Block;
  EXPECT_NE(Block.find("ELSE  shift"), std::string::npos) << Block;
  // Bison's report numbers rules from 0.
  EXPECT_NE(
      Block.find("[reduce using rule " + std::to_string(StatementRule - 1)),
      std::string::npos)
      << Block;
}

TEST(GrammarTables, OneShiftReduceConflictEach) {
  expectOnlyDanglingElse("Essl3Parser.output", 364);
  expectOnlyDanglingElse("Essl100Parser.output", 220);
}

// void main() { <Body> }
std::vector<int> mainWith3(std::vector<int> Body) {
  std::vector<int> T = {ESSL3_VOID, ESSL3_IDENTIFIER, ESSL3_LEFT_PAREN,
                        ESSL3_RIGHT_PAREN, ESSL3_LEFT_BRACE};
  T.insert(T.end(), Body.begin(), Body.end());
  T.push_back(ESSL3_RIGHT_BRACE);
  return T;
}
std::vector<int> mainWith100(std::vector<int> Body) {
  std::vector<int> T = {ESSL100_VOID, ESSL100_IDENTIFIER, ESSL100_LEFT_PAREN,
                        ESSL100_RIGHT_PAREN, ESSL100_LEFT_BRACE};
  T.insert(T.end(), Body.begin(), Body.end());
  T.push_back(ESSL100_RIGHT_BRACE);
  return T;
}

size_t countOf(const ParseRun &R, int Rule) {
  return size_t(std::count(R.reductions.begin(), R.reductions.end(), Rule));
}

TEST(GrammarEngine, ElseBelongsToTheInnermostIf) {
  // if (a) if (b) ; else ;
  ParseRun R3 = parseEssl3(mainWith3(
      {ESSL3_IF, ESSL3_LEFT_PAREN, ESSL3_IDENTIFIER, ESSL3_RIGHT_PAREN,
       ESSL3_IF, ESSL3_LEFT_PAREN, ESSL3_IDENTIFIER, ESSL3_RIGHT_PAREN,
       ESSL3_SEMICOLON, ESSL3_ELSE, ESSL3_SEMICOLON}));
  ASSERT_EQ(R3.result, 0);
  EXPECT_EQ(countOf(R3, 363), 1u);
  EXPECT_EQ(countOf(R3, 364), 1u);
  // The inner if takes the else, so its rest is reduced first.
  EXPECT_LT(firstReduction(R3, 363), firstReduction(R3, 364));

  ParseRun R1 = parseEssl100(mainWith100(
      {ESSL100_IF, ESSL100_LEFT_PAREN, ESSL100_IDENTIFIER, ESSL100_RIGHT_PAREN,
       ESSL100_IF, ESSL100_LEFT_PAREN, ESSL100_IDENTIFIER, ESSL100_RIGHT_PAREN,
       ESSL100_SEMICOLON, ESSL100_ELSE, ESSL100_SEMICOLON}));
  ASSERT_EQ(R1.result, 0);
  EXPECT_EQ(countOf(R1, 219), 1u);
  EXPECT_EQ(countOf(R1, 220), 1u);
  EXPECT_LT(firstReduction(R1, 219), firstReduction(R1, 220));
}

TEST(GrammarEngine, LoopHeaderClosedByElse) {
  struct Case {
    const char *what;
    std::vector<int> body;
    int loopBodyRule, loopRule;
  } Cases[] = {
      {"while (a else ;",
       {ESSL3_WHILE, ESSL3_LEFT_PAREN, ESSL3_IDENTIFIER, ESSL3_ELSE,
        ESSL3_SEMICOLON},
       352,
       374},
      {"while (a else { }",
       {ESSL3_WHILE, ESSL3_LEFT_PAREN, ESSL3_IDENTIFIER, ESSL3_ELSE,
        ESSL3_LEFT_BRACE, ESSL3_RIGHT_BRACE},
       353,
       374},
      {"for (;; else { a; }",
       {ESSL3_FOR, ESSL3_LEFT_PAREN, ESSL3_SEMICOLON, ESSL3_SEMICOLON,
        ESSL3_ELSE, ESSL3_LEFT_BRACE, ESSL3_IDENTIFIER, ESSL3_SEMICOLON,
        ESSL3_RIGHT_BRACE},
       356,
       378},
      {"for (;; ) { a; }",
       {ESSL3_FOR, ESSL3_LEFT_PAREN, ESSL3_SEMICOLON, ESSL3_SEMICOLON,
        ESSL3_RIGHT_PAREN, ESSL3_LEFT_BRACE, ESSL3_IDENTIFIER, ESSL3_SEMICOLON,
        ESSL3_RIGHT_BRACE},
       351,
       378},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.what);
    ParseRun R = parseEssl3(mainWith3(C.body));
    EXPECT_EQ(R.result, 0);
    EXPECT_EQ(countOf(R, C.loopBodyRule), 1u);
    EXPECT_LT(firstReduction(R, C.loopBodyRule), firstReduction(R, C.loopRule));
  }
  ParseRun R1 = parseEssl100(
      mainWith100({ESSL100_WHILE, ESSL100_LEFT_PAREN, ESSL100_IDENTIFIER,
                   ESSL100_ELSE, ESSL100_SEMICOLON}));
  EXPECT_EQ(R1.result, 0);
  EXPECT_EQ(countOf(R1, 208), 1u);
}

// Each mid-rule nonterminal reduces right where its production needs it,
// under the numbers the actions are written for.
TEST(GrammarEngine, MidRuleNumbersInOrder) {
  struct Case {
    const char *what;
    std::vector<int> tokens;
    std::vector<int> rules; // in the order they must first be reduced
    bool essl3;
  } Cases[] = {
      {"struct S { float a; } s;",
       {ESSL3_STRUCT, ESSL3_IDENTIFIER, ESSL3_LEFT_BRACE, ESSL3_FLOAT,
        ESSL3_IDENTIFIER, ESSL3_SEMICOLON, ESSL3_RIGHT_BRACE, ESSL3_IDENTIFIER,
        ESSL3_SEMICOLON},
       {313, 324, 314, 315, 308, 128, 92},
       true},
      {"uniform B { float a; } b[2];",
       {ESSL3_UNIFORM, ESSL3_IDENTIFIER, ESSL3_LEFT_BRACE, ESSL3_FLOAT,
        ESSL3_IDENTIFIER, ESSL3_SEMICOLON, ESSL3_RIGHT_BRACE, ESSL3_IDENTIFIER,
        ESSL3_LEFT_BRACKET, ESSL3_INTCONSTANT, ESSL3_RIGHT_BRACKET,
        ESSL3_SEMICOLON},
       {164, 149, 85, 86, 87, 119, 96},
       true},
      {"void main() { a; }",
       mainWith3({ESSL3_IDENTIFIER, ESSL3_SEMICOLON}),
       {105, 100, 394, 344, 360, 345, 346, 395, 392, 390},
       true},
      {"switch (a) { case 1: break; }",
       mainWith3({ESSL3_SWITCH, ESSL3_LEFT_PAREN, ESSL3_IDENTIFIER,
                  ESSL3_RIGHT_PAREN, ESSL3_LEFT_BRACE, ESSL3_CASE,
                  ESSL3_INTCONSTANT, ESSL3_COLON, ESSL3_BREAK, ESSL3_SEMICOLON,
                  ESSL3_RIGHT_BRACE}),
       {367, 371, 386, 370, 368},
       true},
      {"void main() { do ; while (a); }",
       mainWith100({ESSL100_DO, ESSL100_SEMICOLON, ESSL100_WHILE,
                    ESSL100_LEFT_PAREN, ESSL100_IDENTIFIER, ESSL100_RIGHT_PAREN,
                    ESSL100_SEMICOLON}),
       {92, 87, 246, 200, 225, 215, 226, 201, 202, 247, 240},
       false},
      {"struct S { float a; } s; (ESSL 1.00)",
       {ESSL100_STRUCT, ESSL100_IDENTIFIER, ESSL100_LEFT_BRACE, ESSL100_FLOAT,
        ESSL100_IDENTIFIER, ESSL100_SEMICOLON, ESSL100_RIGHT_BRACE,
        ESSL100_IDENTIFIER, ESSL100_SEMICOLON},
       {170, 181, 171, 172, 149, 113, 85},
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.what);
    ParseRun R = C.essl3 ? parseEssl3(C.tokens) : parseEssl100(C.tokens);
    ASSERT_EQ(R.result, 0);
    long Previous = -1;
    for (int Rule : C.rules) {
      long At = firstReduction(R, Rule);
      EXPECT_GT(At, Previous) << "rule " << Rule;
      Previous = At;
    }
  }
}

TEST(GrammarEngine, EmptyUnits) {
  // ESSL 1.00 accepts an empty unit; ESSL 3.x needs one declaration.
  ParseRun Empty100 = parseEssl100({});
  EXPECT_EQ(Empty100.result, 0);
  EXPECT_EQ(Empty100.reductions, std::vector<int>{241});
  EXPECT_TRUE(Empty100.log.empty());

  ParseRun Empty3 = parseEssl3({});
  EXPECT_EQ(Empty3.result, 1);
  ASSERT_EQ(Empty3.log.size(), 1u);
  EXPECT_EQ(Empty3.log[0], "ERROR: 0:1: 'premature EOF' : Syntax error:  "
                           "syntax error, unexpected end of file");

  // Nothing reached the grammar: the syntax error stays quiet.
  ParseRun Quiet = parseEssl3({}, nullptr, /*Delivered=*/false);
  EXPECT_EQ(Quiet.result, 1);
  EXPECT_TRUE(Quiet.log.empty());
  EXPECT_FALSE(Quiet.errorFlag);
}

TEST(GrammarEngine, SyntaxErrorsEndTheParseAfterOneReport) {
  // void main() {   (the input ends inside the body)
  ParseRun Premature =
      parseEssl3({ESSL3_VOID, ESSL3_IDENTIFIER, ESSL3_LEFT_PAREN,
                  ESSL3_RIGHT_PAREN, ESSL3_LEFT_BRACE});
  EXPECT_EQ(Premature.result, 1);
  ASSERT_EQ(Premature.log.size(), 1u);
  EXPECT_EQ(Premature.log[0], "ERROR: 0:1: 'premature EOF' : Syntax error:  "
                              "syntax error, unexpected end of file");
  EXPECT_TRUE(Premature.errorFlag);

  // attribute vec4 a;   ATTRIBUTE is a terminal no ESSL 3.x rule uses. The
  // token is named, since the input has not ended.
  ParseRun Attribute = parseEssl3(
      {ESSL3_ATTRIBUTE, ESSL3_VEC4, ESSL3_IDENTIFIER, ESSL3_SEMICOLON});
  EXPECT_EQ(Attribute.result, 1);
  ASSERT_EQ(Attribute.log.size(), 1u);
  EXPECT_EQ(Attribute.log[0], "ERROR: 0:1: 'tok' : Syntax error:  syntax "
                              "error, unexpected ATTRIBUTE");
  ParseRun Varying = parseEssl3(
      {ESSL3_VARYING, ESSL3_VEC4, ESSL3_IDENTIFIER, ESSL3_SEMICOLON});
  EXPECT_EQ(Varying.result, 1);

  // Codes outside the grammar (a character code, one above the highest
  // terminal) are undefined symbols.
  for (int Code : {int('+'), 477}) {
    ParseRun R = parseEssl3({ESSL3_FLOAT, Code});
    EXPECT_EQ(R.result, 1) << Code;
    EXPECT_EQ(R.log.size(), 1u) << Code;
  }
  EXPECT_EQ(parseEssl100({ESSL100_FLOAT, 353}).result, 1);
}

TEST(GrammarEngine, FlatAndInvariantBeforeVarying) {
  // flat invariant varying vec4 v;  and three modifiers
  ParseRun Two =
      parseEssl100({ESSL100_FLAT, ESSL100_INVARIANT, ESSL100_VARYING,
                    ESSL100_VEC4, ESSL100_IDENTIFIER, ESSL100_SEMICOLON});
  EXPECT_EQ(Two.result, 0);
  EXPECT_EQ(countOf(Two, 129), 1u);
  ParseRun Three = parseEssl100({ESSL100_FLAT, ESSL100_INVARIANT, ESSL100_FLAT,
                                 ESSL100_VARYING, ESSL100_VEC4,
                                 ESSL100_IDENTIFIER, ESSL100_SEMICOLON});
  EXPECT_EQ(Three.result, 1);
}

// float x = ((( ... a ... ))); with Depth parentheses on each side.
std::vector<int> nestedParentheses(int Depth) {
  std::vector<int> T = {ESSL3_FLOAT, ESSL3_IDENTIFIER, ESSL3_EQUAL};
  T.insert(T.end(), Depth, ESSL3_LEFT_PAREN);
  T.push_back(ESSL3_IDENTIFIER);
  T.insert(T.end(), Depth, ESSL3_RIGHT_PAREN);
  T.push_back(ESSL3_SEMICOLON);
  return T;
}

TEST(GrammarEngine, StackGrowsThenExhausts) {
  // Past the 200 frame entries, into the heap, and back.
  ParseRun Deep = parseEssl3(nestedParentheses(3000), nullptr, true, false);
  EXPECT_EQ(Deep.result, 0);
  EXPECT_TRUE(Deep.log.empty());

  ParseRun Exhausted =
      parseEssl3(nestedParentheses(10000), nullptr, true, false);
  EXPECT_EQ(Exhausted.result, 2);
  ASSERT_EQ(Exhausted.log.size(), 1u);
  EXPECT_EQ(Exhausted.log[0],
            "ERROR: 0:1: 'tok' : expression nesting too deep ");
  EXPECT_TRUE(Exhausted.errorFlag);

  // The same without an end: parentheses for ever.
  ParseRun Endless = parseEssl100(
      {ESSL100_FLOAT, ESSL100_IDENTIFIER, ESSL100_EQUAL},
      [](size_t) { return int(ESSL100_LEFT_PAREN); }, true, false);
  EXPECT_EQ(Endless.result, 2);
}

} // namespace
