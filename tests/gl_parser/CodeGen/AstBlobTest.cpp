// The syntax-tree blob: a tree with every node kind and every field the blob
// carries goes through write and read and comes back with the same
// structural dump; the header layout; the referenced and declared symbol
// sections (function records, forward links between symbols); and blobs
// that are short, truncated or out of step.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/AST_Printer.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"

#include "../../common/SmallStackThread.h"
#include "../MachineIndependent/PoolFixture.h"

#include "gl_parser/MachineIndependent/TreeDump.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Copies the bytes instead of casting the pointer, because blob offsets such as 167 are not
// multiples of four. The caller must make sure that At + 4 lies within the blob.
uint32_t word(const uint8_t *Blob, uint32_t At) {
  uint32_t V;
  std::memcpy(&V, Blob + At, 4);
  return V;
}

// Dumps show symbols by name, not by address, so that a written tree and the tree rebuilt from it
// can give equal text.
std::string symbolName(const TSlSymbol *S) {
  return S ? std::string(S->getName()) : "-";
}

// Writes the type's fields in a fixed order, so two types can be compared as text. Depth is 0 for
// the type of a node or variable and grows by one for each link or struct field followed.
void dumpType(std::ostream &OS, const TSlType *T, int Depth) {
  if (!T) {
    OS << "<none>";
    return;
  }
  OS << "{shape " << T->getShapeWord() << " aw " << T->getArrayWord() << " as "
     << T->getArraySize() << " rows " << T->getMatrixRows() << " impl "
     << T->getImplicitArraySize() << " prec " << T->getPrecision() << "/"
     << T->getSecondPrecision() << " lay " << T->getAuxWord3() << ","
     << T->getBlockPacking() << "," << T->getMatrixLayout() << " loc "
     << T->getAuxWord4() << "," << T->getAuxWord5() << "," << T->getAuxWord6()
     << "," << T->getAuxWord7() << "," << T->getAuxWord8() << ","
     << T->getAuxWord9() << " lv " << T->getLayoutValue() << " b "
     << int(T->getByte12()) << int(T->getByte13()) << int(T->getByte14())
     << int(T->getByte15()) << " ia " << T->getAuxWord11() << " if "
     << T->getAuxWord12() << " mem " << T->getMemoryBits() << " cid "
     << T->getAuxWord13() << " vc " << T->getViewCount() << " al "
     << T->getStructAlignment() << " mi " << T->getMemberIndex() << " fb";
  for (unsigned I = 0; I < 12; ++I)
    OS << int(T->getFlagByte(I));
  // A null string prints as "-" and an empty one as nothing, so the dump tells the two apart.
  auto Name = [&](const char *Label, const TString *S) {
    OS << " " << Label << "=" << (S ? std::string(S->c_str()) : "-");
  };
  Name("A", T->getNameAPtr());
  Name("B", T->getNameBPtr());
  Name("C", T->getNameCPtr());
  Name("M", T->getMangledNameCache());
  // Null and empty lists also differ in the text: "dims[-]" is a null list, "dims[]" an empty one,
  // and the sizes {4, 2} print as "dims[4,2,]".
  auto List = [&](const char *Label, const TVector<uint32_t> *L) {
    OS << " " << Label << "[";
    if (L)
      for (uint32_t W : *L)
        OS << W << ",";
    OS << (L ? "]" : "-]");
  };
  List("dims", T->getArraySizes());
  List("words", T->getWordList());
  // Symbols are named but not followed. buildTree makes a block whose type refers to the block
  // itself, so following them would never end.
  OS << " blk " << symbolName(T->getBlockSymbol()) << " s2 "
     << symbolName(T->getSymbol2());
  // The limit ends the recursion for a type that links to itself, as Shared in buildTree does.
  // Types at depths 0 to 2 show their link and fields; one at depth 3 shows only its own words.
  // Whether a link leads back to the same object does not show in the text, so the round-trip test
  // compares pointers for that.
  if (Depth < 3) {
    OS << " link ";
    dumpType(OS, T->getImplicitSizeLink(), Depth + 1);
    if (const TTypeList *F = T->getStruct()) {
      OS << " fields(";
      for (const TTypeLine &L : *F) {
        OS << L.line << ":";
        dumpType(OS, L.type, Depth + 1);
      }
      OS << ")";
    }
  }
  OS << "}";
}

// Indents by two spaces a level. A null child gets a line of its own, so a missing child cannot be
// mistaken for a shift of the ones after it.
void dumpNode(std::ostream &OS, const TAstNode *N, int Indent) {
  std::string Pad(2 * Indent, ' ');
  if (!N) {
    OS << Pad << "null\n";
    return;
  }
  auto *M = const_cast<TAstNode *>(N);
  OS << Pad << "kind " << N->getKind() << " line " << M->getLine() << " fx "
     << N->getPatcherFlag();
  if (TAstTypedNode *T = M->getAsTyped()) {
    OS << " sc " << T->getStorageClass() << " type ";
    dumpType(OS, &T->getType(), 0);
  }
  // Each case finishes the line begun above before it goes down to the children, which start lines
  // of their own.
  switch (N->getKind()) {
  case EnkLoop: {
    TAstLoopNode *L = M->getAsLoop();
    OS << " first " << int(L->testFirst) << "\n";
    dumpNode(OS, L->condition, Indent + 1);
    dumpNode(OS, L->terminal, Indent + 1);
    dumpNode(OS, L->body, Indent + 1);
    return;
  }
  case EnkBranch:
    OS << " flow " << M->getAsBranch()->flowOp << "\n";
    dumpNode(OS, M->getAsBranch()->expression, Indent + 1);
    return;
  case EnkSymbol: {
    TAstSymbolNode *S = M->getAsSymbol();
    OS << " id " << S->getId() << " name " << std::string(S->getName())
       << " flags " << S->getFlagWord() << "\n";
    return;
  }
  case EnkConstant: {
    TAstConstantNode *C = M->getAsConstant();
    OS << " values";
    // Without an array only the word "values" appears. With one, it must hold as many entries as
    // the type has components. Values are written as raw bits with their basic type, so floats are
    // compared exactly.
    if (const ConstantUnion *V = C->getUnionArrayPointer())
      for (int I = 0; I < C->getType().getComponentCount(); ++I)
        OS << " " << V[I].getBits() << ":" << V[I].getType();
    OS << "\n";
    return;
  }
  case EnkBinary:
    OS << " op " << M->getAsBinary()->getOp() << "\n";
    dumpNode(OS, M->getAsBinary()->getLeft(), Indent + 1);
    dumpNode(OS, M->getAsBinary()->getRight(), Indent + 1);
    return;
  case EnkUnary:
    OS << " op " << M->getAsUnary()->getOp() << " flag "
       << int(M->getAsUnary()->getFlag()) << "\n";
    dumpNode(OS, M->getAsUnary()->getOperand(), Indent + 1);
    return;
  case EnkAggregate: {
    TAstAggregateNode *A = M->getAsAggregate();
    // The quotes make an empty name visible. The letters q and t introduce the two word lists, so
    // a word that moved from one list to the other would change the text.
    OS << " op " << A->getOp() << " name '" << std::string(A->getName())
       << "' flags " << A->getFirstFlag() << A->getSecondFlag() << " q";
    for (uint32_t W : A->getQualifierList())
      OS << " " << W;
    OS << " t";
    for (uint32_t W : A->getThirdList())
      OS << " " << W;
    OS << "\n";
    for (const TAstNode *C : A->getSequence())
      dumpNode(OS, C, Indent + 1);
    return;
  }
  case EnkSelection: {
    TAstSelectionNode *S = M->getAsSelection();
    OS << " switch " << S->isSwitch() << "\n";
    dumpNode(OS, S->getCondition(), Indent + 1);
    dumpNode(OS, S->getTrueBlock(), Indent + 1);
    dumpNode(OS, S->getFalseBlock(), Indent + 1);
    return;
  }
  }
}

std::string dump(const TAstNode *Root) {
  std::ostringstream OS;
  dumpNode(OS, Root, 0);
  return OS.str();
}

// Covers what a tree dump leaves out: symbol nodes print only id, name and flags, so variable
// records need this text of their own.
std::string dumpVariable(const TSlVariable &V) {
  std::ostringstream OS;
  OS << std::string(V.getPlainName()) << " user " << V.isUserType() << " kind "
     << V.getVariableKind() << " slot " << V.getCodegenSlot() << " fio "
     << V.isFragInOut() << " ext " << V.getRequiredExtensions() << " ";
  dumpType(OS, &V.getType(), 0);
  // Reads two values regardless of the type, so a variable given constant values in these tests
  // must have at least two, as Constant does with 5 and 6.
  if (const ConstantUnion *W = V.getConstPointer())
    OS << " values " << W[0].getBits() << ":" << W[0].getType() << " "
       << W[1].getBits() << ":" << W[1].getType();
  return OS.str();
}

// Constant values from (value word, basic-type word) pairs.
ConstantUnion *constants(std::initializer_list<uint32_t> Words) {
  // Two words make one value: {5, EbtInt, 6, EbtInt} gives two entries. A leftover odd word would
  // be dropped by the division.
  ConstantUnion *P = newConstantArray(Words.size() / 2);
  const uint32_t *W = Words.begin();
  for (size_t I = 0; I < Words.size() / 2; ++I)
    P[I].set(W[2 * I], W[2 * I + 1]);
  return P;
}

// Supplies the parts of a round trip. buildTree makes the tree and sets Block, Later, Constant and
// Function; parseInfo makes the header data; writeBlob turns both into bytes. The symbol pointers
// are null until buildTree has run, so a test has to call it before it lists them in
// DeclaredSymbols. A second call replaces them with new objects.
class AstBlobTest : public PoolTest {
protected:
  void SetUp() override {
    PoolTest::SetUp();
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->push();
  }
  void TearDown() override {
    // The symbol table goes before the pool fixture is torn down, the reverse of SetUp, so it
    // exists only while the pool does.
    Table.reset();
    PoolTest::TearDown();
  }

  TSlType *type(uint32_t Basic, int Size, uint32_t Precision) {
    auto *T = new TSlType(Basic, EvqTemporary, Size);
    T->setPrecision(Precision);
    return T;
  }

  // A tree with every node kind and the type and symbol fields the blob
  // carries.
  TAstNode *buildTree() {
    // A struct type shared by a field, a parameter and an implicit-size link.
    TSlType *Shared = type(EbtFloat, 3, EbpMedium);
    Shared->setArray(true, 4);
    Shared->setArraySizes(
        newPoolObject<TArraySizes>(std::initializer_list<uint32_t>{4, 2}));
    Shared->setNameBPtr(NewPoolTString("member"));
    Shared->setMangledNameCache(NewPoolTString("f3[4]"));
    Shared->setFlagByte(8, 1);
    Shared->setNameCPtr(NewPoolTString("third"));
    Shared->setWordList(newPoolObject<TVector<uint32_t>>(
        std::initializer_list<uint32_t>{7, 8, 9}));
    // The numeric fields from here to the implicit array size get values that differ from each
    // other, so a field that is lost or swapped with another changes the dump.
    Shared->setAuxWord4(3);
    Shared->setAuxWord6(1);
    Shared->setLayoutValue(12);
    Shared->setViewCount(2);
    Shared->setMemoryBits(0x18);
    Shared->setImplicitArraySize(5);
    // The type links to itself. Writer and reader have to treat a type they have already met as a
    // reference, since following this link would not end.
    Shared->setImplicitSizeLink(Shared);

    TSlType StructType(EbtStruct, EvqUniform);
    auto *Fields = newPoolObject<TTypeList>();
    // Shared is used here and again as a parameter of the function below, so the blob has to bring
    // back one object for both. The numbers 11 and 12 are the fields' line numbers.
    Fields->push_back({Shared, 11});
    Fields->push_back({type(EbtInt, 2, EbpHigh), 12});
    StructType.setStruct(Fields);
    StructType.setNameAPtr(NewPoolTString("S"));

    // A uniform block whose member types name the block; the second symbol
    // of one of them is a variable declared later.
    Block = new TSlVariable("Blk", StructType);
    Block->setVariableKind(EvkUniformBlock);
    Block->setCodegenSlot(4);
    Table->insert(Block);
    Later = new TSlVariable("later", *type(EbtFloat, 1, EbpLow));
    // Later and Block refer to each other, so whichever record comes first must name a symbol that
    // has not been read yet. Later is not inserted into Table, which leaves Block's type as the
    // way to reach it from the tree.
    Later->getType().setSymbol2(Block);
    Block->getType().setSymbol2(Later);
    Block->getType().setBlockSymbol(Block);

    // A user function with a parameter of the shared type.
    Function = new TSlFunction("f", *type(EbtFloat, 4, EbpHigh), 0);
    Function->addParameter({"p", 1, Shared});
    Function->addParameter({"q", 1, type(EbtBool, 1, 0)});
    Function->setDefined(true);
    Table->insert(Function);

    Constant = new TSlVariable("k", *type(EbtInt, 2, EbpHigh));
    Constant->getType().setQualifier(EvqConst);
    Constant->setConstPointer(constants({5, EbtInt, 6, EbtInt}));
    // Sets bits in both 32-bit halves, 1 in the upper and 2 in the lower, so a blob that kept only
    // one half would be noticed.
    Constant->setRequiredExtensions(0x100000002ull);

    TSlType MemberType = *type(EbtFloat, 4, EbpMedium);
    MemberType.setBlockSymbol(Block);
    auto *Sym =
        TAstSymbolNode::create(7, "member", MemberType, EscUniformBlockMember,
                               makeSourcePos(3, 4), 0x010001);
    // 0x3f800000 is the bit pattern of the float 1.0.
    auto *Value = new TAstConstantNode(constants({0x3f800000, EbtFloat}),
                                       *type(EbtFloat, 1, EbpHigh));
    Value->setLine(makeSourcePos(3, 9));
    auto *Assign = new TAstBinaryNode(EOpAssign, *type(EbtFloat, 4, EbpMedium));
    Assign->setLeft(Sym);
    Assign->setRight(Value);
    Assign->setPatcherFlag(1);

    auto *Negate = new TAstUnaryNode(EOpNegative, *type(EbtFloat, 4, 0));
    // A clone gives the symbol a node of its own at each place, unlike Value and Negate, which are
    // reused as the same node.
    Negate->setOperand(Sym->clone());
    Negate->setFlag(2);

    auto *Call = new TAstAggregateNode(EOpFunctionCall);
    Call->setName(Function->getName());
    // The two word lists get different lengths and contents, and this call gets the second flag
    // while Main gets the first, so an exchange of either pair shows in the dump.
    Call->getQualifierList().push_back(EvqIn);
    Call->getQualifierList().push_back(EvqOut);
    Call->getThirdList().push_back(42);
    Call->getSequence().push_back(Sym->clone());
    Call->getSequence().push_back(Value);
    Call->setPatcherFlag(1);
    Call->setSecondFlag();

    auto *Empty = new TAstAggregateNode(EOpSequence);
    // Covers an empty aggregate and a null child in one node: the true block has no children and
    // the false block is missing.
    auto *Select = new TAstSelectionNode(Call, Empty, nullptr,
                                         TSlType(EbtVoid, EvqTemporary), true);
    // Negate is passed twice, and Value also sits under Assign and Call. Assign in turn is both in
    // Body and under Return. Such nodes are reached by several paths, and the dump prints them at
    // each one.
    auto *Loop = new TAstLoopNode(Negate, Value, Negate, false);
    auto *Return = new TAstBranchNode(EOpReturn, Assign);
    auto *Discard = new TAstBranchNode(EOpKill, nullptr);

    auto *Params = new TAstAggregateNode(EOpParameters);
    auto *Body = new TAstAggregateNode(EOpSequence);
    for (TAstNode *N : std::initializer_list<TAstNode *>{Assign, Select, Loop,
                                                         Return, Discard})
      Body->getSequence().push_back(N);
    auto *Main = new TAstAggregateNode(EOpFunction);
    Main->setName("main.");
    // The parameters come first and the body second. The round-trip test steps through the rebuilt
    // tree by these positions.
    Main->getSequence().push_back(Params);
    Main->getSequence().push_back(Body);
    Main->setFirstFlag();
    auto *Root = new TAstAggregateNode(EOpSequence);
    Root->getSequence().push_back(Main);
    return Root;
  }

  // Gives every kind the same values, including those that matter to one kind only: the geometry
  // primitive shows up as an input array size of 4, the patch limits show up for tessellation
  // control, and a vertex header has 0 in the input size word.
  TAstBlobParseInfo parseInfo(uint32_t Kind) {
    TAstBlobParseInfo P;
    P.ShaderKind = Kind;
    P.Version = 310;
    P.Options.words[4] = 1;
    P.Options.flags[3] = 1;
    P.CodegenWords[0] = 10;
    P.CodegenWords[1] = 11;
    P.CodegenWords[2] = 12;
    P.Flags = 0x40000 | 0x3;
    // The layout block's length depends on the kind: 36 bytes for geometry, 7 for fragment and
    // none for vertex. The fill byte makes it easy to recognise in the blob.
    P.StageLayout.assign(getBlobStageLayoutSize(Kind), 0x5a);
    P.LinkErrors = {3, 9};
    P.GeometryInputPrimitive = 3;
    P.MaxPatchVertices = 32;
    P.TessOutputVertices = 4;
    P.SymbolTable = Table.get();
    return P;
  }

  // Settings and base word are set first, then the size is computed, then the same root is
  // written. The result is a copy, so it stays usable after Writer is gone. P has to live through
  // the call because Writer holds its address.
  std::vector<uint8_t> writeBlob(TAstNode *Root, const TAstBlobParseInfo &P,
                                 const char *Name = "shader") {
    AST_Printer Writer(&Sink, Name, &P);
    uint8_t Settings[32];
    for (unsigned I = 0; I < 32; ++I)
      Settings[I] = uint8_t(I + 1);
    Writer.setSettingsRecord(Settings);
    Writer.setBaseWord(0xabcd);
    uint32_t Size = Writer.computeSize(Root);
    EXPECT_EQ(Size % 8, 0u);
    uint8_t *Buffer = Writer.write(Root);
    EXPECT_TRUE(Writer.isWritten());
    // The writer may use less than the computed size, which is a multiple of eight. The blob
    // returned has the full computed size.
    EXPECT_LE(Writer.getWrittenSize(), Size);
    return std::vector<uint8_t>(Buffer, Buffer + Size);
  }

  TInfoSinkPair Sink;
  std::unique_ptr<TSlSymbolTable> Table;
  TSlVariable *Block = nullptr, *Later = nullptr, *Constant = nullptr;
  TSlFunction *Function = nullptr;
};

} // namespace

TEST_F(AstBlobTest, RoundTripKeepsEveryField) {
  TAstNode *Root = buildTree();
  TAstBlobParseInfo P = parseInfo(EskGeometry);
  // Block comes before Later, so its link to Later points forward to an unread record while
  // Later's link points back.
  P.DeclaredSymbols = {Block, Constant, Later};
  std::vector<uint8_t> Blob = writeBlob(Root, P);

  // The reader writes the tree dump of what it rebuilt into its sinks; it
  // is the dump of the tree that was written.
  TInfoSinkPair ReadSinks;
  // A reader needs neither a name nor parse information; it takes both from the blob.
  AST_Printer Reader(&ReadSinks, nullptr, nullptr);
  std::unique_ptr<TAstBlobShader> S =
      Reader.readShader(Blob.data(), uint32_t(Blob.size()));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(dump(S->Root), dump(Root));
  TInfoSinkPair Original;
  dumpTree(Original, Root);
  // Without this check two empty texts would pass as equal.
  EXPECT_FALSE(Original.debug.getText().empty());
  EXPECT_EQ(ReadSinks.debug.getText(), Original.debug.getText());

  // Header settings.
  EXPECT_EQ(S->ShaderKind, EskGeometry);
  EXPECT_EQ(S->Stage, EssGeometry);
  EXPECT_EQ(S->Version, 310u);
  EXPECT_EQ(S->BaseWord, 0xabcdu);
  EXPECT_EQ(S->Options.words[4], 1u);
  EXPECT_EQ(S->Options.words[10], 3u);
  EXPECT_EQ(S->Options.flags[3], 1u);
  // This byte was handed to the writer as 1 but comes back as 0: the header has a zero word over
  // the first four settings bytes. Byte 4 is the first one expected unchanged.
  EXPECT_EQ(S->Settings[0], 0u);
  EXPECT_EQ(S->Settings[4], 5u);
  EXPECT_EQ(S->Settings[31], 32u);
  EXPECT_EQ(S->CodegenWords[2], 12u);
  // parseInfo sets 0x40003; the two low bits are not expected back.
  EXPECT_EQ(S->Flags, 0x40000u);
  EXPECT_EQ(S->InputArraySize, 4u); // triangles
  EXPECT_EQ(S->OutputArraySize, 0u);
  EXPECT_EQ(S->StageLayout, std::vector<uint8_t>(36, 0x5a));
  EXPECT_EQ(S->LinkErrors, (std::vector<uint32_t>{3, 9}));
  EXPECT_EQ(S->Name, "shader");

  // Declared symbols in list order, with their fields.
  ASSERT_EQ(S->DeclaredSymbols.size(), 3u);
  // The casts rely on the list order set above, which the reader has to keep.
  auto *Blk = static_cast<TSlVariable *>(S->DeclaredSymbols[0]);
  auto *K = static_cast<TSlVariable *>(S->DeclaredSymbols[1]);
  auto *L = static_cast<TSlVariable *>(S->DeclaredSymbols[2]);
  EXPECT_EQ(dumpVariable(*Blk), dumpVariable(*Block));
  EXPECT_EQ(dumpVariable(*K), dumpVariable(*Constant));
  EXPECT_EQ(dumpVariable(*L), dumpVariable(*Later));
  EXPECT_EQ(K->getUniqueId(), Constant->getUniqueId());
  // Symbols refer to each other whichever record came first.
  EXPECT_EQ(Blk->getType().getSymbol2(), L);
  EXPECT_EQ(L->getType().getSymbol2(), Blk);
  EXPECT_EQ(Blk->getType().getBlockSymbol(), Blk);
  // The block is both referenced by the tree and declared in the list, and the two must lead to
  // one object.
  EXPECT_EQ(S->SymbolTable->find("Blk"), Blk);

  // A type referred to several times is one object again, self-link included.
  auto *Fn =
      static_cast<TSlFunction *>(S->SymbolTable->find(Function->getName()));
  ASSERT_NE(Fn, nullptr);
  ASSERT_TRUE(Fn->isFunction());
  ASSERT_EQ(Fn->getParamCount(), 2u);
  EXPECT_EQ(std::string(Fn->getParameters()[0].name), "p");
  const TSlType *Param = Fn->getParameters()[0].type;
  // Compares addresses, because the text dumps would be equal even if the reader had made separate
  // copies of the type.
  EXPECT_EQ((*Blk->getType().getStruct())[0].type, Param);
  EXPECT_EQ(Param->getImplicitSizeLink(), Param);
  EXPECT_TRUE(Fn->isDefined());
  EXPECT_EQ(Fn->getReturnType().getSize(), 4);

  // The member node's type names the rebuilt block.
  TAstNode *Main = S->Root->getAsAggregate()->getSequence()[0];
  // Index 1 skips the parameters, and index 0 of the body is the assignment, in the order
  // buildTree adds them.
  TAstNode *Body = Main->getAsAggregate()->getSequence()[1];
  TAstNode *Assign = Body->getAsAggregate()->getSequence()[0];
  EXPECT_EQ(Assign->getAsBinary()
                ->getLeft()
                ->getAsTyped()
                ->getType()
                .getBlockSymbol(),
            Blk);
}

TEST_F(AstBlobTest, ReferencedSymbolsGetFreshIdsAndTwoReadsAreIndependent) {
  TAstNode *Root = buildTree();
  TAstBlobParseInfo P = parseInfo(EskVertex);
  // Nothing is declared here, so the symbols can come back only through the referenced section.
  std::vector<uint8_t> Blob = writeBlob(Root, P);
  std::vector<uint32_t> Ids[2];
  TAstNode *Roots[2];
  // Kept outside the loop so that both rebuilt trees still exist when they are compared after it.
  std::unique_ptr<TAstBlobShader> Shaders[2];
  for (int R = 0; R < 2; ++R) {
    AST_Printer Reader(nullptr, nullptr, nullptr);
    Shaders[R] = Reader.readShader(Blob.data(), uint32_t(Blob.size()));
    ASSERT_NE(Shaders[R], nullptr);
    Roots[R] = Shaders[R]->Root;
    // The tree leads to Blk through the member's type, to later through Blk's second symbol, and
    // to the function through the name in the call.
    for (const std::string &Name : {std::string("Blk"), std::string("later"),
                                    std::string(Function->getName())}) {
      TSlSymbol *Sym = Shaders[R]->SymbolTable->find(Name);
      ASSERT_NE(Sym, nullptr) << Name;
      Ids[R].push_back(Sym->getUniqueId());
    }
  }
  EXPECT_NE(Roots[0], Roots[1]);
  EXPECT_EQ(dump(Roots[0]), dump(Roots[1]));
  std::vector<uint32_t> Sorted = Ids[0];
  std::sort(Sorted.begin(), Sorted.end());
  // Sorting leaves open which symbol gets which id; only the set 1 to 3 is fixed. The next check
  // then asks that both reads hand them out in the same way, so numbering starts anew with each
  // read.
  EXPECT_EQ(Sorted, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(Ids[0], Ids[1]);
  // The vertex kind gets the per-vertex built-ins.
  EXPECT_NE(Shaders[0]->SymbolTable->find("gl_PerVertex"), nullptr);
}

TEST_F(AstBlobTest, HeaderLayout) {
  auto *Root = new TAstBranchNode(EOpReturn, nullptr);
  // Vertex, no link errors, no name: the list starts at 160 and the header
  // ends with two zero words.
  TAstBlobParseInfo P = parseInfo(EskVertex);
  P.LinkErrors.clear();
  std::vector<uint8_t> B = writeBlob(Root, P, nullptr);
  EXPECT_EQ(word(B.data(), 0), 0u);
  EXPECT_EQ(word(B.data(), 4), 310u);
  EXPECT_EQ(word(B.data(), 8), 0xabcdu);
  // The options start at 12 with four-byte words, so word 4 is at 28. Their flag bytes start 72
  // bytes further on, at 84, which puts flag 3 at 87.
  EXPECT_EQ(word(B.data(), 12 + 16), 1u); // options word 4
  EXPECT_EQ(B[12 + 72 + 3], 1u);          // options flag byte 3
  EXPECT_EQ(word(B.data(), 104), 0u);     // no class word
  // The settings record takes the 32 bytes from 104 to 135, so this is its byte 4, written as 5.
  // The codegen words follow at 136.
  EXPECT_EQ(B[108], 5u);
  EXPECT_EQ(word(B.data(), 136), 10u);
  EXPECT_EQ(word(B.data(), 148), 0x40000u);
  EXPECT_EQ(word(B.data(), 152), 0u);
  // The link-error count and the name length, both zero. With the two empty symbol sections after
  // them, the root node starts at 176, its kind at +8 and a branch's operation at +16.
  EXPECT_EQ(word(B.data(), 160), 0u);
  EXPECT_EQ(word(B.data(), 164), 0u);
  EXPECT_EQ(word(B.data(), 168), 0u); // no referenced symbols
  EXPECT_EQ(word(B.data(), 172), 0u); // no declared symbols
  EXPECT_EQ(word(B.data(), 176 + 8), uint32_t(EnkBranch));
  EXPECT_EQ(word(B.data(), 176 + 16), uint32_t(EOpReturn));

  // Fragment: a 7-byte layout block, so the word list starts at 167; the
  // name follows as length, characters and a zero byte.
  P = parseInfo(EskFragment);
  B = writeBlob(Root, P, "frag");
  EXPECT_EQ(word(B.data(), 160) & 0xffffff, 0x5a5a5au);
  // The count at 167, then the errors 3 and 9, then the name length 4 at 179. The string below is
  // read up to the zero byte behind the name, so that byte has to be there.
  EXPECT_EQ(word(B.data(), 167), 2u);
  EXPECT_EQ(word(B.data(), 171), 3u);
  EXPECT_EQ(word(B.data(), 175), 9u);
  EXPECT_EQ(word(B.data(), 179), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&B[183])), "frag");

  // Tessellation control: gl_in from the patch limit, gl_out declared.
  P = parseInfo(EskTessControl);
  B = writeBlob(Root, P);
  EXPECT_EQ(word(B.data(), 152), 32u);
  EXPECT_EQ(word(B.data(), 156), 4u);
}

TEST_F(AstBlobTest, PositionsAreClampedToTheirSixteenBits) {
  // The record keeps string << 16 | line; what does not fit is clamped, never
  // carried into the other half.
  struct {
    int32_t String;
    uint32_t Line;
    uint32_t Word;
  } const Cases[] = {
      {0, 65535, 0x0000FFFFu},      {0, 65536, 0x0000FFFFu},
      {2, 70000, 0x0002FFFFu},      {0, 2147483647, 0x0000FFFFu},
      {70000, 3, 0x7FFF0003u},      {-1, 4, 0xFFFF0004u},
      {-70000, 5, 0x80000005u},
  };
  TAstBlobParseInfo P = parseInfo(EskVertex);
  P.LinkErrors.clear();
  for (const auto &C : Cases) {
    auto *Root = new TAstBranchNode(EOpReturn, nullptr);
    Root->setLine(makeSourcePos(C.String, C.Line));
    std::vector<uint8_t> B = writeBlob(Root, P, nullptr);
    // With no link errors, no name and no symbols the root node starts at 176, and its position
    // word is at +4.
    EXPECT_EQ(word(B.data(), 176 + 4), C.Word) << C.String << ":" << C.Line;

    // The single-branch blob is shorter than the 352 bytes the reader asks for, so reading back
    // uses the full tree.
    TAstNode *Tree = buildTree();
    Tree->setLine(makeSourcePos(C.String, C.Line));
    TAstBlobParseInfo Full = parseInfo(EskGeometry);
    Full.DeclaredSymbols = {Block, Constant, Later};
    B = writeBlob(Tree, Full);
    TInfoSinkPair ReadSinks;
    AST_Printer Reader(&ReadSinks, nullptr, nullptr);
    std::unique_ptr<TAstBlobShader> S =
        Reader.readShader(B.data(), uint32_t(B.size()));
    ASSERT_NE(S, nullptr);
    // The cast to a signed 16-bit value restores negative string numbers: 0xFFFF becomes -1 again.
    EXPECT_EQ(S->Root->getLine(),
              makeSourcePos(int16_t(C.Word >> 16), C.Word & 0xFFFF));
  }
}

TEST_F(AstBlobTest, SizeLimits) {
  auto *Root = new TAstBranchNode(EOpKill, nullptr);
  TAstBlobParseInfo P = parseInfo(EskVertex);
  P.LinkErrors.clear();
  std::vector<uint8_t> B = writeBlob(Root, P, nullptr);
  // Makes sure that the resize below pads the blob and does not cut it.
  ASSERT_LT(B.size(), 352u);
  B.resize(352, 0);
  AST_Printer Reader(nullptr, nullptr, nullptr);
  auto S = Reader.readShader(B.data(), 352);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Root->getKind(), uint32_t(EnkBranch));
  // One byte under the minimum gives a null result, not an exception, and so does a null blob
  // whatever its stated size. Damage inside a blob that is long enough throws instead, as the
  // later tests show.
  EXPECT_EQ(Reader.readShader(B.data(), 351), nullptr);
  EXPECT_EQ(Reader.readShader(nullptr, 4096), nullptr);
}

TEST_F(AstBlobTest, AggregateWithoutChildrenAndEmptyStrings) {
  auto *Root = new TAstAggregateNode(EOpSequence);
  auto *V = new TSlVariable("", *type(EbtFloat, 1, 0));
  TAstBlobParseInfo P = parseInfo(EskVertex);
  P.DeclaredSymbols = {V};
  std::vector<uint8_t> B = writeBlob(Root, P);
  // Variable record: the 208-byte image, then its empty name as length 0
  // and the zero byte.
  const uint32_t Header = 160 + 4 + 8 + 4 + 7;
  // The header ends at 183: 160, the error count, two errors, the name length, and "shader" with
  // its zero byte. Two section counts and one position entry follow, so the record starts at 195.
  const uint32_t Record = Header + 4 + 4 + 4;
  EXPECT_EQ(word(B.data(), Header), 0u);         // referenced symbols
  EXPECT_EQ(word(B.data(), Header + 4), 1u);     // declared symbols
  EXPECT_EQ(word(B.data(), Header + 8), Record); // record follows
  EXPECT_EQ(word(B.data(), Record + 208), 0u);
  EXPECT_EQ(B[Record + 212], 0u);
  // A variable without values carries no entries. The aggregate's child
  // table is empty and its name takes no bytes: the node is the 260-byte
  // image alone.
  EXPECT_EQ(word(B.data(), Record + 208 + 5), 0u);
  // After the 208-byte image come five bytes for the empty name and four for the value count,
  // which puts the node at 195 + 217 = 412.
  const uint32_t Node = Record + 208 + 5 + 4;
  EXPECT_EQ(word(B.data(), Node + 8), uint32_t(EnkAggregate));
  EXPECT_EQ(word(B.data(), Node + 188), 0u);
  EXPECT_EQ(word(B.data(), Node + 192), 0u);
  AST_Printer Reader(nullptr, nullptr, nullptr);
  B.resize(std::max<size_t>(B.size(), 352), 0);
  auto S = Reader.readShader(B.data(), uint32_t(B.size()));
  ASSERT_NE(S, nullptr);
  EXPECT_TRUE(S->Root->getAsAggregate()->getSequence().empty());
  EXPECT_TRUE(S->DeclaredSymbols[0]->getPlainName().empty());
}

// Both checks act in computeSize, before a single byte is written: the first writer has no parse
// information, the second has it but gets no tree.
TEST_F(AstBlobTest, WriterNeedsAParseContextAndATree) {
  AST_Printer NoParse(nullptr, nullptr, nullptr);
  EXPECT_THROW(NoParse.computeSize(new TAstBranchNode(EOpKill, nullptr)),
               vgpu::FatalError);
  TAstBlobParseInfo P = parseInfo(EskVertex);
  AST_Printer Writer(&Sink, nullptr, &P);
  EXPECT_THROW(Writer.computeSize(nullptr), vgpu::FatalError);
}

// Each change puts a record out of step or past the end; the reader stops
// with a fatal error and reads nothing outside the blob.
TEST_F(AstBlobTest, RefusesBlobsOutOfStep) {
  TAstNode *Root = buildTree();
  TAstBlobParseInfo P = parseInfo(EskVertex);
  P.DeclaredSymbols = {Constant};
  std::vector<uint8_t> Good = writeBlob(Root, P);
  const uint32_t Refs = 160 + 4 + 8 + 4 + 7;
  // Find the root node: the last record section starts after the declared
  // symbols; the root aggregate's image holds its kind at +8.
  uint32_t RootAt = 0;
  // Goes byte by byte because nodes need not start at a multiple of four. Tag, kind and operation
  // must all match, and the first match has to be the root, since Body and Empty in buildTree are
  // sequence aggregates too.
  for (uint32_t At = Refs; At + 12 < Good.size(); ++At)
    if (word(Good.data(), At) == (0x00444F4Eu | EnkAggregate) &&
        word(Good.data(), At + 8) == EnkAggregate &&
        word(Good.data(), At + 184) == EOpSequence) {
      RootAt = At;
      break;
    }
  // Zero means that no node was found; the header occupies that offset, so it cannot be a real
  // result.
  ASSERT_NE(RootAt, 0u);
  struct Case {
    const char *Name;
    uint32_t At;
    uint32_t Value;
  };
  // Several values are chosen to wrap in 32 bits: 0x40000000 errors of four bytes each come to
  // exactly 2^32, which would look like 0, and 0xFFFFFFF0 added to a position would land before
  // it. The child table's size is in bytes, so 3 is wrong because it is not a multiple of four,
  // and 400000 because it runs past the end.
  const Case Cases[] = {
      {"link-error count", 160, 0x40000000},
      {"name length", 172, 0xFFFFFFF0},
      {"referenced count", Refs, 0x7FFFFFFF},
      {"first record class", Refs + 4, 0x12345678},
      {"root kind", RootAt + 8, 9},
      {"root child count", RootAt + 192, 4 * 100000},
      {"root child list shape", RootAt + 192, 3},
      {"root first list", RootAt + 208, 0xFFFFFFFC},
  };
  for (const Case &C : Cases) {
    // Each case damages a fresh copy, so a failure belongs to that one change.
    std::vector<uint8_t> B = Good;
    std::memcpy(&B[C.At], &C.Value, 4);
    AST_Printer Reader(nullptr, nullptr, nullptr);
    EXPECT_THROW(Reader.readShader(B.data(), uint32_t(B.size())),
                 vgpu::FatalError)
        << C.Name;
  }
  // The child table's entry must be the position of the child.
  {
    std::vector<uint8_t> B = Good;
    uint32_t Table = RootAt + 260; // root: no type parts, no name, no lists
    uint32_t Child = word(B.data(), Table);
    // One byte off still points inside the blob, so a range check alone would not catch it.
    uint32_t Wrong = Child + 1;
    std::memcpy(&B[Table], &Wrong, 4);
    AST_Printer Reader(nullptr, nullptr, nullptr);
    EXPECT_THROW(Reader.readShader(B.data(), uint32_t(B.size())),
                 vgpu::FatalError);
  }
  // A blob cut short anywhere after the header is refused.
  for (uint32_t Cut : {uint32_t(RootAt + 100), uint32_t(Good.size() / 2)}) {
    if (Cut < 352)
      continue;
    AST_Printer Reader(nullptr, nullptr, nullptr);
    std::vector<uint8_t> B(Good.begin(), Good.begin() + Cut);
    EXPECT_THROW(Reader.readShader(B.data(), Cut), vgpu::FatalError) << Cut;
  }
}

TEST_F(AstBlobTest, RefusesTypesAndValuesOutOfShape) {
  // A structure that contains itself: its size and names would recurse
  // without end.
  {
    // Only the reader is expected to refuse this type. The writer has to get through it, or there
    // would be no blob to read.
    TSlType *Self = type(EbtStruct, 1, 0);
    auto *Fields = newPoolObject<TTypeList>();
    Fields->push_back({Self, 5});
    Self->setStruct(Fields);
    Self->setNameAPtr(NewPoolTString("R"));
    // A cached mangled name, or building the function's would recurse too.
    Self->setMangledNameCache(NewPoolTString("struct-R"));
    auto *G = new TSlFunction("g", *type(EbtFloat, 1, EbpHigh), 0);
    G->addParameter({"r", 1, Self});
    G->setDefined(true);
    Table->insert(G);
    auto *Call = new TAstAggregateNode(EOpFunctionCall);
    // The call's name ties the tree to g, and so brings the parameter type R into the blob.
    Call->setName(G->getName());
    auto *Root = new TAstAggregateNode(EOpSequence);
    Root->getSequence().push_back(Call);
    std::vector<uint8_t> Blob = writeBlob(Root, parseInfo(EskVertex));
    AST_Printer Reader(nullptr, nullptr, nullptr);
    EXPECT_THROW(Reader.readShader(Blob.data(), uint32_t(Blob.size())),
                 vgpu::FatalError);
  }
  // A constant node without values, whose readers take one per component.
  {
    // The type promises four components but there is no array behind it. The writer accepts this,
    // so the refusal has to come from the reader.
    auto *Empty = new TAstConstantNode(nullptr, *type(EbtFloat, 4, EbpHigh));
    auto *Root = new TAstAggregateNode(EOpSequence);
    Root->getSequence().push_back(Empty);
    std::vector<uint8_t> Blob = writeBlob(Root, parseInfo(EskVertex));
    AST_Printer Reader(nullptr, nullptr, nullptr);
    EXPECT_THROW(Reader.readShader(Blob.data(), uint32_t(Blob.size())),
                 vgpu::FatalError);
  }
}

namespace {

// A constant node holding 1.0 with type T.
TAstNode *floatOne(const TSlType &T) {
  ConstantUnion *One = newConstantArray(1);
  One[0] = ConstantUnion::fromFloat(1.0f);
  return new TAstConstantNode(One, T);
}

// The blob of Root with the default header.
std::vector<uint8_t> writeDefaultBlob(TAstNode *Root) {
  TAstBlobParseInfo P;
  // The layout block still has to have the length that belongs to the default shader kind, even
  // though its content is zero here.
  P.StageLayout.assign(getBlobStageLayoutSize(P.ShaderKind), 0);
  TInfoSinkPair Sinks;
  AST_Printer Writer(&Sinks, "deep", &P);
  uint32_t Size = Writer.computeSize(Root);
  const uint8_t *Written = Writer.write(Root);
  return std::vector<uint8_t>(Written, Written + Size);
}

} // namespace

// A blob's tree is read with one level of recursion per level of nesting:
// on a driver worker's stack the reader takes trees as deep as the front
// end makes them and refuses deeper ones as malformed.
TEST(AstBlobDepth, ReaderTakesTheDeepestTreeAndRefusesDeeper) {
  std::string Reason;
  auto RoundTrip = [&Reason](uint32_t Depth, bool &Refused,
                             uint32_t &ReadDepth) {
    // The pool is made and destroyed inside the function because that runs on the thread with the
    // small stack. The inner block ends first, so the reader, the blob and the rebuilt shader are
    // gone before the pool is.
    createThreadPool();
    {
      TAstNode *Top = floatOne(TSlType(EbtFloat, EvqTemporary));
      // Starts at 1 because the constant is already the first level: a depth of 3 means two
      // negations over one constant.
      for (uint32_t I = 1; I < Depth; ++I) {
        auto *U = new TAstUnaryNode(EOpNegative);
        U->setOperand(Top);
        Top = U;
      }
      std::vector<uint8_t> Blob = writeDefaultBlob(Top);
      AST_Printer Reader(nullptr, nullptr, nullptr);
      try {
        auto S = Reader.readShader(Blob.data(), uint32_t(Blob.size()));
        ReadDepth = 0;
        // Follows the operands in a loop, not by recursion, so counting adds nothing to the stack
        // use. The constant at the bottom is counted and then ends the walk.
        for (TAstNode *N = S ? S->Root : nullptr; N;
             N = N->getAsUnary() ? N->getAsUnary()->getOperand() : nullptr)
          ++ReadDepth;
      } catch (const vgpu::FatalError &E) {
        Refused = true;
        Reason = E.what();
      }
    }
    destroyThreadPool();
  };
  // RoundTrip only ever sets this to true and never resets it, so the run at the limit has to come
  // before the one beyond it.
  bool Refused = false;
  uint32_t ReadDepth = 0;
  ASSERT_TRUE(vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    RoundTrip(MaxTreeDepth, Refused, ReadDepth);
  }));
  EXPECT_FALSE(Refused) << Reason;
  EXPECT_EQ(ReadDepth, MaxTreeDepth);
  ASSERT_TRUE(vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    RoundTrip(MaxTreeDepth + 1, Refused, ReadDepth);
  }));
  EXPECT_TRUE(Refused);
  // Any damage to the blob would also raise a fatal error; the text shows that depth was the
  // cause.
  EXPECT_NE(Reason.find("nested too deep"), std::string::npos) << Reason;
}

// Types that refer to types (here a chain of implicit-size links under one
// constant node) are held to the same limit: a crafted blob cannot nest
// them as deep as its size allows.
TEST(AstBlobDepth, ReaderRefusesTypesNestedBeyondTheTreeLimit) {
  auto Read = [](uint32_t Links, std::string &Reason) {
    bool Refused = false;
    createThreadPool();
    {
      TSlType *Inner = nullptr;
      // Each round puts a new type in front of the chain, so Inner ends as the head of Links
      // types, or null when Links is 0. Top then links to that head.
      for (uint32_t I = 0; I < Links; ++I) {
        auto *T = new TSlType(EbtFloat, EvqTemporary);
        T->setImplicitSizeLink(Inner);
        Inner = T;
      }
      TSlType Top(EbtFloat, EvqTemporary);
      Top.setImplicitSizeLink(Inner);
      std::vector<uint8_t> Blob = writeDefaultBlob(floatOne(Top));
      AST_Printer Reader(nullptr, nullptr, nullptr);
      try {
        auto S = Reader.readShader(Blob.data(), uint32_t(Blob.size()));
        // Counting starts at the link of the node's own type and leaves that type out, so the
        // result has to equal Links and not Links + 1.
        uint32_t Depth = 0;
        for (const TSlType *T =
                 S && S->Root && S->Root->getAsTyped()
                     ? S->Root->getAsTyped()->getType().getImplicitSizeLink()
                     : nullptr;
             T; T = T->getImplicitSizeLink())
          ++Depth;
        EXPECT_EQ(Depth, Links);
      } catch (const vgpu::FatalError &E) {
        Refused = true;
        Reason = E.what();
      }
    }
    destroyThreadPool();
    return Refused;
  };
  std::string Reason;
  // Both start with the opposite of the expected result, so a call that never assigned them could
  // not pass.
  bool AtLimit = true, Beyond = false;
  ASSERT_TRUE(vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    AtLimit = Read(MaxTreeDepth, Reason);
  }));
  EXPECT_FALSE(AtLimit) << Reason;
  ASSERT_TRUE(vglc_test::runOnStack(vglc_test::DriverThreadStack, [&] {
    Beyond = Read(MaxTreeDepth + 1, Reason);
  }));
  EXPECT_TRUE(Beyond);
  // Asks for the message about types, because the tree in this test is a single constant node and
  // a refusal for tree depth would be a different error.
  EXPECT_NE(Reason.find("types nested too deep"), std::string::npos)
      << Reason;
}
