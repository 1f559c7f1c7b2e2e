//===- TreeDumpTest.cpp - Syntax-tree text dump ---------------------------===//
//
// Small trees dumped and compared with the expected text in TreeDump/*.ast.
// Run with VGLC_UPDATE_GOLDEN=1 to rewrite the expected files from the
// current output.
//
//===----------------------------------------------------------------------===//
#include "AstBuilderFixture.h"

#include "gl_parser/MachineIndependent/TreeDump.h"
#include "llvm/VGPU/ClientMessages.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds small syntax trees by hand, dumps them as text and compares the text with a stored file
// or with a string in the test. The fixture's dump method returns the debug text and keeps the
// info text in Info, so a test can check for error messages afterwards. One larger function tree
// serves both the stored-file comparison and the tests that write a dump to disk. Those use a
// temporary directory that is made and removed around each test.
std::string goldenPath(const std::string &Name) {
  return std::string(VGLC_SOURCE_DIR) +
         "/tests/gl_parser/MachineIndependent/TreeDump/" + Name + ".ast";
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// have to probe first. Binary mode keeps line ends unchanged.
std::string readFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

class TreeDumpTest : public AstBuilderTest {
protected:
  // New sinks for each call keep the text of one dump out of the next. Info is replaced each time
  // and so describes the latest dump only.
  std::string dump(TAstNode *Root) {
    TInfoSinkPair Sinks;
    dumpTree(Sinks, Root);
    Info = Sinks.info.getText();
    return Sinks.debug.getText();
  }

  void expectGolden(const std::string &Name, TAstNode *Root) {
    std::string Text = dump(Root);
    std::string Path = goldenPath(Name);
    // Unset, empty and "0" all mean compare. With any other value the file is rewritten and
    // nothing is checked.
    const char *Update = std::getenv("VGLC_UPDATE_GOLDEN");
    if (Update && *Update && std::string(Update) != "0") {
      std::ofstream(Path, std::ios::binary) << Text;
      return;
    }
    std::ifstream Probe(Path);
    // A failed ASSERT leaves this helper only, so the calling test carries on after it.
    ASSERT_TRUE(Probe.good()) << "missing expected dump " << Path;
    EXPECT_EQ(Text, readFile(Path)) << "dump of " << Name;
  }

  // The type is taken by value, so setting its precision does not alter the caller's type.
  TAstSymbolNode *var(const char *Name, TSlType T, uint32_t Prec,
                      TSourceLoc Pos) {
    T.setPrecision(Prec);
    return TAstSymbolNode::create(7, Name, T, 0, Pos, 0);
  }
  // Returns the node it was given, which lets a position be attached inside a larger expression.
  TAstConstantNode *at(TAstConstantNode *C, TSourceLoc Pos) {
    C->setLine(Pos);
    return C;
  }

  // main() with an assignment, an if, a do-while loop, a call and a return.
  TAstNode *functionTree() {
    auto P = [](uint32_t L, uint32_t C) { return makeSourcePos(L, C); };
    TAstSymbolNode *Color =
        var("gl_FragColor", vec(EbtFloat, 4, EvqFragOut), EbpMedium, P(3, 5));
    TAstSymbolNode *U =
        var("u", vec(EbtFloat, 4, EvqUniform), EbpMedium, P(3, 20));
    TAstTypedNode *Scaled = Builder.buildBinary(
        EOpMul, U, at(fconst({2.0f}), P(3, 24)), P(3, 22), Context);
    TAstTypedNode *Assign =
        Builder.buildAssign(EOpAssign, Color, Scaled, P(3, 18), false);

    TAstNode *Kill = Builder.buildBranch(EOpKill, nullptr, P(4, 12));
    TAstNode *If =
        Builder.buildIf(var("b", TSlType(EbtBool), EbpUndefined, P(4, 9)), Kill,
                        nullptr, P(4, 5));

    // The variable i appears as two nodes, here and in the condition, because a node holds a
    // single source position.
    TAstSymbolNode *I = var("i", TSlType(EbtInt), EbpHigh, P(5, 10));
    TAstTypedNode *Inc = Builder.buildUnary(EOpPostIncrement, I, P(5, 11));
    TAstTypedNode *Cond = Builder.buildBinary(
        EOpLessThan, var("i", TSlType(EbtInt), EbpHigh, P(5, 22)),
        at(iconst({3}), P(5, 26)), P(5, 24), Context);
    // The loop body is one statement, but it is still wrapped in a sequence. Wrapping comes first,
    // and the operator is then set on the new aggregate.
    TAstNode *Body = Builder.setAggregateOperator(
        Builder.wrapInAggregate(Inc, 0), EOpSequence, P(5, 8));
    TAstNode *Loop = Builder.buildLoop(Body, Cond, nullptr, false, P(5, 5));

    TAstAggregateNode *Args =
        Builder.wrapInAggregate(at(fconst({0.5f}), P(6, 7)), 0);
    auto *Call = Builder.setAggregateOperator(Args, EOpFunctionCall, P(6, 5))
                     ->getAsAggregate();
    // Name and type are set on the aggregate after it has become a call. The name is the encoded
    // form with its parameter code.
    Call->setName("f(f1;");
    Call->setType(TSlType(EbtFloat));

    TAstNode *Ret = Builder.buildBranch(
        EOpReturn, at(fconst({1.5f, -2.0f}), P(7, 12)), P(7, 5));

    // Starts at null, so the first append has nothing to extend. The sequence operator is set
    // once, after all five statements are in.
    TAstAggregateNode *Stmts = nullptr;
    for (TAstNode *S : {static_cast<TAstNode *>(Assign), If, Loop,
                        static_cast<TAstNode *>(Call), Ret})
      Stmts = Builder.appendToAggregate(Stmts, S, 0, Stmts);
    TAstNode *BodySeq =
        Builder.setAggregateOperator(Stmts, EOpSequence, P(2, 13));

    // main takes no parameters, yet an empty list node is still made and placed ahead of the body.
    auto *Params = new TAstAggregateNode(EOpParameters);
    Params->setLine(P(2, 10));
    TAstAggregateNode *Fn =
        Builder.appendToAggregate(Params, BodySeq, 0, nullptr);
    Builder.setAggregateOperator(Fn, EOpFunction, P(2, 1));
    Fn->setName("main(");
    Fn->setType(vec(EbtVoid, 1));

    TAstAggregateNode *Root = Builder.wrapInAggregate(Fn, P(1, 1));
    Builder.finishTree(Root);
    return Root;
  }

  std::string Info;
};

TEST_F(TreeDumpTest, FunctionDefinition) {
  expectGolden("function", functionTree());
  EXPECT_EQ(Info, "");
}

TEST_F(TreeDumpTest, PositionPaddingAndFallbackNames) {
  auto P = [](uint32_t L, uint32_t C) { return makeSourcePos(L, C); };
  // Depth 0 at 12:5, depth 1 at 12:?, depth 2 at 1234:56.
  auto *Inner = new TAstAggregateNode(EOpSequence);
  // A position this wide tests the padding that shorter ones get.
  Inner->setLine(P(1234, 56));
  Inner->getSequence().push_back(
      var("deep", TSlType(EbtFloat), EbpLow, P(1234, 56)));
  auto *Unknown = new TAstBinaryNode(EOpVectorEqual); // no binary name
  // Column 0 stands for unknown and is printed as a question mark. The right operand of this node
  // is left unset.
  Unknown->setLine(P(12, 0));
  Unknown->setLeft(Inner);
  auto *NoOp = new TAstAggregateNode(); // still operator 0
  NoOp->setLine(P(13, 1));
  auto *Conv = new TAstUnaryNode(EOpConvFloatToUint, TSlType(EbtUint));
  Conv->setLine(P(13, 2));
  Conv->setOperand(var("x", TSlType(EbtFloat), EbpHigh, P(13, 3)));
  NoOp->getSequence().push_back(Conv);
  auto *BadAgg = new TAstAggregateNode(EOpRadians); // no aggregate name
  BadAgg->setLine(P(14, 1));
  auto *Root = new TAstAggregateNode(EOpSequence);
  Root->setLine(P(12, 5));
  Root->getSequence().push_back(Unknown);
  Root->getSequence().push_back(NoOp);
  Root->getSequence().push_back(BadAgg);
  auto *Comma = new TAstAggregateNode(EOpComma);
  Comma->setLine(P(15, 2));
  // A loop without a body or condition, to cover absent children.
  Comma->getSequence().push_back(
      Builder.buildLoop(nullptr, nullptr, nullptr, true, P(15, 3)));
  Comma->getSequence().push_back(
      Builder.buildBranch(EOpCase, at(iconst({-4}), P(15, 9)), P(15, 4)));
  Root->getSequence().push_back(Comma);
  expectGolden("fallbacks", Root);
  EXPECT_EQ(Info, "");
}

TEST_F(TreeDumpTest, ConstantLines) {
  std::string Text = dump(constant(
      vec(EbtBool, 1), {ConstantUnion::fromBool(true)}, makeSourcePos(9, 9)));
  // The position is padded to six characters here: "9:9" gets three spaces and "9:10" below gets
  // two.
  EXPECT_EQ(Text, "9:9   true (const bool)\n");
  Text = dump(constant(
      vec(EbtUint, 2),
      {ConstantUnion::fromUint(0xffffffffu), ConstantUnion::fromUint(3)},
      makeSourcePos(9, 10)));
  // Each component has a line of its own. Unsigned values are printed as signed ints, so
  // 0xffffffff reads -1.
  EXPECT_EQ(Text, "9:10  -1 (const int)\n9:10  3 (const int)\n");
  // An unknown value kind: the line stays open, the error goes to the info
  // sink.
  ConstantUnion Odd;
  Odd.set(5, 9);
  Text = dump(constant(vec(EbtFloat, 1), {Odd}, makeSourcePos(8, 0)));
  EXPECT_EQ(Text, "8:?   ");
  EXPECT_EQ(Info, "INTERNAL ERROR: 8:? : Unknown constant\n");
}

class TreeDumpFileTest : public TreeDumpTest {
protected:
  void SetUp() override {
    TreeDumpTest::SetUp();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/vglc-dump-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
  }
  void TearDown() override {
    // rmdir removes empty directories only, so the files go first. Names that a test did not
    // create simply fail to be removed, which is ignored.
    for (const char *F : {"/shader.ast", "/evil.ast", "/temp.ast"})
      std::remove((Dir + F).c_str());
    rmdir(Dir.c_str());
    TreeDumpTest::TearDown();
  }
  std::string Dir;
};

TEST_F(TreeDumpFileTest, FileHoldsTheDumpUnderTheBaseName) {
  TAstNode *Root = functionTree();
  dumpTreeToFile(Builder, Root, "shader", Dir.c_str());
  EXPECT_EQ(readFile(Dir + "/shader.ast"), dump(Root));

  // Directories in the name are dropped: the file stays in the dump
  // directory.
  dumpTreeToFile(Builder, Root, "../../tmp/evil", Dir.c_str());
  EXPECT_EQ(readFile(Dir + "/evil.ast"), dump(Root));
  // The last part is "..", which cannot serve as a file name, so "temp" is used. Without a
  // directory the path is just the name.
  EXPECT_EQ(treeDumpPath("a/b/..", Dir.c_str()), Dir + "/temp.ast");
  EXPECT_EQ(treeDumpPath("name", nullptr), "name.ast");

  // Neither a null tree nor a null name may leave a temp.ast behind.
  dumpTreeToFile(Builder, nullptr, "temp", Dir.c_str());
  dumpTreeToFile(Builder, Root, nullptr, Dir.c_str());
  EXPECT_FALSE(std::ifstream(Dir + "/temp.ast").good());
  // An unwritable place is skipped silently.
  dumpTreeToFile(Builder, Root, "shader", "/nonexistent-vglc-dir");
}

TEST_F(TreeDumpTest, SinkDumpRestoresFlags) {
  TInfoSinkPair Sinks;
  // Only KeepText is set beforehand. The dump must still reach the client channel and then put
  // these flags back.
  Sinks.debug.setFlags(TInfoSink::KeepText);
  std::vector<std::string> Printed;
  testing::internal::CaptureStdout();
  {
    // The handler captures nothing. It reaches the vector through the pointer registered beside
    // it, and the scope closes the channel before the results are checked.
    vgpu::ClientChannelScope Channel(
        {[](void *H, const char *T) {
           static_cast<std::vector<std::string> *>(H)->push_back(T);
         },
         &Printed});
    dumpTreeToSinks(Sinks, at(fconst({1.0f}), makeSourcePos(1, 2)));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The text arrives as one message and is also kept in the sink, while standard output stays
  // empty.
  ASSERT_EQ(Printed.size(), 1u);
  std::string Out = Printed[0];
  EXPECT_EQ(Out, "1:2   1.000000 (const float)\n");
  EXPECT_EQ(Sinks.debug.getText(), Out);
  EXPECT_EQ(Sinks.debug.getFlags(), uint32_t(TInfoSink::KeepText));
  // A null tree adds nothing to the sink.
  dumpTreeToSinks(Sinks, nullptr);
  EXPECT_EQ(Sinks.debug.getText(), Out);
}

} // namespace
