//===- CodegenSymbolTest.cpp - Generator core, symbols and declarations --===//
//
// The shared routines of the code generator (operand stack, internal
// errors, sub-element marking, leaf counts, the module records of the main
// entry) and the symbol, constant and uniform visits.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"

#include "gl_core/Context.h"
#include "gl_core/ESZCompiler.h"
#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/CodeGen/AST_Printer.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "ScopedTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace vglc_test;

namespace {

// The tests of this group take a generator for a stage and call its shared routines directly,
// without shader source. Results are read from the generator itself, its info sink, its symbol
// manager and the LLVM module that its IR generator holds.
class CodegenSymbolCoreTest : public CodegenFixture {};

TEST_F(CodegenSymbolCoreTest, ReportedErrorFailsTheRunButKeepsTheRecords) {
  Codegen &G = generator(Vertex);
  // Popping an empty operand stack gives null and is no error in itself, so the success state must
  // still hold on the next line.
  EXPECT_EQ(G.popOperand(), nullptr);
  EXPECT_TRUE(G.isSucceeded());
  // Two reports are made to show that the texts accumulate in call order, each with the same
  // prefix and its own line end, and that the second does not replace the first.
  G.reportInternalError("UBO size exceeds the max size allowed");
  G.reportInternalError("second");
  EXPECT_FALSE(G.isSucceeded());
  EXPECT_EQ(G.getInfoSink()->getText(),
            "Internal compiler error: UBO size exceeds the max size allowed\n"
            "Internal compiler error: second\n");
  // The run fails because of the two reports, not because of the null tree: the next test passes
  // null as well and its run succeeds. The module records are written in spite of the failure.
  EXPECT_FALSE(G.run(nullptr));
  llvm::Module *M = G.IRGenerator->module;
  // The second argument lets the lookup find a global with internal linkage as well. Without it
  // such a global would look as if it were missing.
  EXPECT_NE(M->getGlobalVariable("__vorx_DXMetaInfo", true), nullptr);
  EXPECT_EQ(M->getNamedMetadata("vgpu.glsl.link.error"), nullptr);
}

TEST_F(CodegenSymbolCoreTest, LinkErrorsAreWrittenOnlyWhenRecorded) {
  Codegen &G = generator(Fragment);
  // The codes are set before the run because the run writes them into the module. Having recorded
  // them does not fail the run.
  G.setDeferredLayoutCodes({8, 3});
  EXPECT_TRUE(G.run(nullptr));
  llvm::NamedMDNode *N =
      G.IRGenerator->module->getNamedMetadata("vgpu.glsl.link.error");
  // In the test before, no codes were set and this node did not exist. The two tests together show
  // that the node comes from the recorded codes and not from the run as such.
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(
      G.IRGenerator->module->getNamedMetadata("vgpu.glsl.addrspace.alias.set"),
      nullptr);
}

TEST_F(CodegenSymbolCoreTest, NullOperandIsSilentOnlyAfterAReportedError) {
  Codegen &G = generator(Vertex);
  // The order of the two checks matters. With no error reported, a null operand is fatal; after a
  // report it counts as a consequence of that error and the check just returns false. A report
  // made first would hide the throwing case.
  EXPECT_THROW(G.checkOperand(nullptr, "a test"), vgpu::FatalError);
  G.reportInternalError("recoverable");
  EXPECT_FALSE(G.checkOperand(nullptr, "a test"));
}

// In a pattern, "[*]" stands for one index of any number of digits, and the other characters must
// match literally. The prefix flag decides whether a name may go on after the end of the pattern.
TEST_F(CodegenSymbolCoreTest, SubElementPatterns) {
  Codegen &G = generator(Fragment);
  SymbolManager &M = G.getSymbolManager();
  SymbolType T;
  const char *Names[] = {"a[3].b",     "a[12].b",    "a[3].c", "a[3].bb",
                         "blk.arr[0]", "blk.arr[1]", "s.x",    "sx"};
  // The list is bound by reference, so pushing to it fills the symbol manager's own list, which
  // the marking routine walks. A copy would leave nothing to mark.
  std::vector<Symbol *> &List = M.getSymbolList(CategoryUniformSubElement);
  for (const char *N : Names) {
    Symbol *S = M.createSymbol(T, 0);
    S->name = N;
    List.push_back(S);
  }
  // Bits 24 and 14 together make the used mark, 0x01004000. A symbol counts as marked here only if
  // both are set.
  const uint32_t Used = (1u << 24) | (1u << 14);
  // Traced by hand: "a[*].b" as a whole name takes a[3].b and a[12].b but not a[3].bb, which only
  // the prefix form adds; a[3].c fails in both. The prefix "s." takes s.x and not sx, since the
  // dot is literal. "a[3]" as a whole name takes nothing, because no listed name ends there.
  struct Case {
    const char *Pattern;
    bool Prefix;
    std::vector<const char *> Marked;
  } Cases[] = {
      {"a[*].b", false, {"a[3].b", "a[12].b"}},
      {"a[*].b", true, {"a[3].b", "a[12].b", "a[3].bb"}},
      {"blk.arr[*]", false, {"blk.arr[0]", "blk.arr[1]"}},
      {"s.", true, {"s.x"}},
      {"a[3]", false, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Pattern);
    // The marks would otherwise carry over from one pattern to the next, and a later case could
    // pass or fail on the marks of an earlier one.
    for (Symbol *S : List)
      S->flags = 0;
    G.markSubElementsUsed(C.Pattern, true, C.Prefix);
    for (Symbol *S : List) {
      // The comparison is by the text of the name, so an expected name that is misspelled in the
      // table would show up as a mark that was not expected.
      bool Want = std::find_if(C.Marked.begin(), C.Marked.end(),
                               [&](const char *N) { return S->name == N; }) !=
                  C.Marked.end();
      EXPECT_EQ((S->flags & Used) == Used, Want) << S->name;
      // Marking may touch no bit outside the pair. All flags were cleared before the call, so any
      // other bit seen here was set by it.
      EXPECT_EQ(S->flags & ~Used, 0u) << S->name;
    }
  }
  // The buffer list is a different list.
  for (Symbol *S : List)
    S->flags = 0;
  // The name "s.x" does exist in the uniform list. If the second argument were ignored, that
  // symbol would be marked and the loop below would fail.
  G.markSubElementsUsed("s.x", false, false);
  for (Symbol *S : List)
    EXPECT_EQ(S->flags, 0u);
}

// A leaf is a scalar or a whole vector, not a component: the four-component float counts as 1.
// Arrays multiply the count and structs add up the counts of their fields.
TEST_F(CodegenSymbolCoreTest, LeafCounts) {
  TSlType F(EbtFloat, EvqTemporary, 4);
  EXPECT_EQ(Codegen::countLeafElements(F), 1u);
  TSlType Arr = F;
  Arr.setArray(true, 5);
  EXPECT_EQ(Codegen::countLeafElements(Arr), 5u);

  // The field list comes from the pool allocator, so nothing in the test deletes it. The types S
  // and SA both refer to this list.
  auto *Fields = newPoolObject<TTypeList>();
  Fields->push_back({new TSlType(F), 0});
  Fields->push_back({new TSlType(Arr), 0});
  TSlType S(EbtStruct, EvqTemporary, 1);
  S.setStruct(Fields);
  // One for the plain vector field and five for the array field give 6.
  EXPECT_EQ(Codegen::countLeafElements(S), 6u);

  // An array of arrays of the struct: every dimension counts.
  TSlType SA = S;
  // The outer size is set here and the complete list of sizes, 2 and 3, below. The count is 2 * 3
  // * 6 = 36; multiplying the outer size in a second time would give 72.
  SA.setArray(true, 2);
  auto *Dims = newPoolObject<TArraySizes>();
  Dims->push_back(2);
  Dims->push_back(3);
  SA.setArraySizes(Dims);
  EXPECT_EQ(Codegen::countLeafElements(SA), 36u);
}

// Types and symbol nodes built by hand, as the front end leaves them.
TSlType type(uint32_t Basic, uint32_t Qualifier, int Size = 1,
             uint32_t Precision = 3) {
  // Both precision fields are given the same value, so a test that builds a type here never has
  // the two disagree. Tests that construct a TSlType directly, such as blockOfVectors, set both by
  // hand.
  TSlType T(Basic, Qualifier, Size);
  T.setPrecision(Precision);
  T.setSecondPrecision(Precision);
  return T;
}

// The type is taken by value, so the caller's element type stays as it was and can go on being
// used for the plain variable.
TSlType arrayOf(TSlType T, int Size) {
  T.setArray(true, Size);
  return T;
}

// A new node is made on each call, as for each mention of a variable in a tree. The id ties the
// mentions together: two nodes with the same id refer to one variable, so tests must use different
// ids for different variables.
TAstSymbolNode *symbol(uint32_t Id, const char *Name, const TSlType &T,
                       uint32_t FlagWord = 0) {
  return TAstSymbolNode::create(Id, Name, T, 0, 0, FlagWord);
}

// A function of one block, the generator's insertion point.
llvm::Function *openFunction(LLVMIRGen &G, const char *Name) {
  // The function has no parameters and returns void. It is needed by tests whose visits emit
  // instructions or stack variables, since these need a block to go into.
  auto *F =
      llvm::Function::Create(llvm::FunctionType::get(G.voidTy, false),
                             llvm::Function::ExternalLinkage, Name, G.module);
  auto *BB = llvm::BasicBlock::Create(*G.llvmContext, "entry", F);
  // The block gets its terminator at once, which keeps the function well formed for the verifier.
  // Code generated later must therefore land in front of this return. Tests that build their own
  // control flow remove it first.
  llvm::ReturnInst::Create(*G.llvmContext, BB);
  G.currentFunction = F;
  // The insertion point is held in two places, in the generator and in its module updater. Both
  // must be moved together, or instructions made through one would go to a different block than
  // those made through the other.
  G.insertBlock = BB;
  G.moduleUpdater.insertBlock = BB;
  G.assignFlag = false;
  return F;
}

// The same two bits as in SubElementPatterns, at namespace scope for the visit, uniform and source
// tests below. They are compared as a pair, since both bits are set together.
constexpr uint32_t Used = (1u << 24) | (1u << 14);

// These tests visit hand-built nodes and look at the operand that is left on the stack. They pop
// it after each visit, so that the next pop gives the result of its own visit.
class CodegenSymbolVisitTest : public CodegenFixture {};

TEST_F(CodegenSymbolVisitTest, OneSymbolOneVariableOneOperandPerVariable) {
  Codegen &G = generator(Vertex);
  openFunction(*G.IRGenerator, "f");
  SymbolManager &M = G.getSymbolManager();
  TSlType F = type(EbtFloat, EvqTemporary, 4);
  // The symbol manager may already hold symbols at this point, so the test compares the growth and
  // not the total.
  size_t Symbols = M.getSymbolCount();
  IROperand *First = nullptr;
  for (int I = 0; I < 3; ++I) {
    // Every turn builds a new node with id 7. That the same operand comes back shows that the
    // lookup goes by the id and not by the node's address.
    G.visitSymbol(symbol(7, "x", F), 0);
    IROperand *Op = G.popOperand();
    ASSERT_NE(Op, nullptr);
    if (!First)
      First = Op;
    EXPECT_EQ(Op, First);
    EXPECT_EQ(G.getOperandDepth(), 0u);
  }
  EXPECT_EQ(M.getSymbolCount(), Symbols + 1);
  // One stack variable in the function.
  unsigned Allocas = 0;
  // Stack variables are looked for in the entry block, which is the only block that openFunction
  // makes.
  for (llvm::Instruction &I : G.IRGenerator->currentFunction->getEntryBlock())
    Allocas += llvm::isa<llvm::AllocaInst>(I);
  EXPECT_EQ(Allocas, 1u);
  EXPECT_EQ(First->symbol->storageClass, 25u);
  EXPECT_EQ(First->symbol->name, "x");
}

// An assignment to a variable whose type carries a value-binding id binds
// the id to the address of the assigned value: no store, nothing pushed.
// Without an id the same tree stores and pushes the right operand.
TEST_F(CodegenSymbolVisitTest, ValueBoundAssignmentBindsTheAddress) {
  // An id of -1 means that the type carries no binding. That case is the control: the same tree
  // must then give an ordinary assignment.
  for (int32_t Id : {-1, 5}) {
    SCOPED_TRACE(Id);
    Codegen &G = generator(Fragment);
    llvm::Function *F = openFunction(*G.IRGenerator, "f");
    TSlType Vec = type(EbtFloat, EvqTemporary, 4);
    TSlType Bound = Vec;
    Bound.setValueBindingId(Id);
    // The source variable is visited before the assignment so that its operand exists and its
    // address is known. The operand is kept to be compared with what the assignment pushes or
    // binds.
    G.visitSymbol(symbol(2, "src", Vec), 0);
    IROperand *Src = G.popOperand();
    ASSERT_TRUE(Src && Src->info && Src->info->value);
    // The id is part of the type, and the type is given both to the assignment node and to its
    // left operand. The right operand keeps the plain vector type.
    auto *N = new TAstBinaryNode(EOpAssign, Bound);
    N->setLeft(symbol(1, "bound", Bound));
    N->setRight(symbol(2, "src", Vec));
    G.visitBinary(N);
    // Only stores of values that are not constants are counted. An initialisation of a variable
    // with a constant would otherwise look like the assignment.
    unsigned Stored = 0;
    for (llvm::Instruction &I : F->getEntryBlock())
      if (auto *St = llvm::dyn_cast<llvm::StoreInst>(&I))
        Stored += !llvm::isa<llvm::Constant>(St->getValueOperand());
    auto &Bindings = G.IRGenerator->valueBindings;
    if (Id == -1) {
      EXPECT_EQ(G.getOperandDepth(), 1u);
      // The result of the assignment is the very operand of the source variable, not a new one
      // with an equal value.
      EXPECT_EQ(G.popOperand(), Src);
      EXPECT_EQ(Stored, 1u);
      EXPECT_TRUE(Bindings.empty());
    } else {
      EXPECT_EQ(G.getOperandDepth(), 0u);
      EXPECT_EQ(Stored, 0u);
      // The size is asserted before the lookup because indexing the map with a missing id would
      // insert an empty entry.
      ASSERT_EQ(Bindings.size(), 1u);
      EXPECT_EQ(Bindings[Id], Src->info->value);
    }
  }
}

TEST_F(CodegenSymbolVisitTest, InvariancePositionMarkerOnlyWhenInvariant) {
  for (bool Invariant : {false, true}) {
    SCOPED_TRACE(Invariant);
    Codegen &G = generator(Vertex);
    TSlType P = type(EbtFloat, EvqPosition, 4);
    // The flag on the type stands for the shader's invariant qualifier. Everything else is the
    // same in both turns, so a difference in the metadata can only come from it.
    P.setFlagByte0(Invariant);
    G.visitSymbol(symbol(3, "gl_Position", P), 0);
    IROperand *Op = G.popOperand();
    ASSERT_NE(Op, nullptr);
    EXPECT_EQ(Op->symbol->storageClass, 5u);
    EXPECT_EQ(Op->symbol->getKind(), 9u);
    // One visit is enough to mark the position as used, since outputs are marked by their
    // declaration. Inputs need a second visit, as the next test shows.
    EXPECT_EQ(Op->symbol->flags & Used, Used);
    llvm::NamedMDNode *N =
        G.IRGenerator->module->getNamedMetadata("vgpu.invariant.position");
    EXPECT_EQ(N != nullptr, Invariant);
    if (N) {
      // The marker carries no data. Its presence in the module is the whole message, so an operand
      // would be a change of the format.
      EXPECT_EQ(N->getNumOperands(), 0u);
    }
  }
}

TEST_F(CodegenSymbolVisitTest, InputsAreMarkedUsedOnUseOutputsAtDeclaration) {
  Codegen &G = generator(Fragment, 310);
  TSlType In = type(EbtFloat, EvqInput, 4, 2);
  TSlType Out = type(EbtFloat, EvqOutput, 4, 2);
  // The first visit of an id declares the variable, and for an input this sets no used bits. Only
  // the visit with the same id further down counts as a use.
  G.visitSymbol(symbol(1, "vIn", In), 0);
  Symbol *Input = G.popOperand()->symbol;
  G.visitSymbol(symbol(2, "vOut", Out), 0);
  Symbol *Output = G.popOperand()->symbol;
  EXPECT_EQ(Input->flags & Used, 0u);
  EXPECT_EQ(Output->flags & Used, Used);
  G.visitSymbol(symbol(1, "vIn", In), 0);
  G.popOperand();
  EXPECT_EQ(Input->flags & Used, Used);
  // Each took the first slot of its own counter.
  EXPECT_EQ(Input->getKind(), 0u);
  EXPECT_EQ(Output->getKind(), 0u);
  // Inputs and outputs are numbered apart. Both variables got slot 0, and each of the two counters
  // has moved on to 1; with a shared counter the output would have got slot 1.
  EXPECT_EQ(G.headWord(0), 1u);
  EXPECT_EQ(G.headWord(1), 1u);
  std::vector<Symbol *> &Inputs =
      G.getSymbolManager().getSymbolList(CategoryInput);
  // The input was visited twice but is listed once, so a use adds no second entry.
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_EQ(Inputs[0], Input);
}

TEST_F(CodegenSymbolVisitTest, UnsignedFragmentOutputsAreListedWhenAsked) {
  struct Case {
    uint32_t Basic;
    // This value goes into the second option word before the visit. A listing needs both
    // conditions: the unsigned type and a word of 1. Each of the other two cases lacks one of
    // them.
    uint32_t Word;
    bool Listed;
  } Cases[] = {{EbtUint, 1, true}, {EbtUint, 0, false}, {EbtInt, 1, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Basic * 10 + C.Word);
    Codegen &G = generator(Fragment, 310);
    TShCompileOptions O = G.getOptions();
    O.words[1] = C.Word;
    G.setOptions(O);
    G.setIRGenerator(G.IRGenerator);
    G.visitSymbol(symbol(4, "color", type(C.Basic, EvqFragOut, 4)), 0);
    ASSERT_NE(G.popOperand(), nullptr);
    llvm::NamedMDNode *N =
        G.IRGenerator->module->getNamedMetadata("vgpu.symbols.unsigned");
    // A missing node and a node without exactly one entry both count as not listed. The null test
    // comes first, as the node need not exist.
    EXPECT_EQ(N != nullptr && N->getNumOperands() == 1, C.Listed);
  }
}

TEST_F(CodegenSymbolVisitTest, PointSizeScaleFactorOnlyWithTheOption) {
  for (bool Scale : {false, true}) {
    SCOPED_TRACE(Scale);
    Codegen &G = generator(Vertex);
    TCompileOptions O = G.getCompileOptions();
    // The option is set before the first visit, because the visit decides whether to make the
    // scale factor variable.
    O.enableScalePointSize = Scale;
    G.setCompileOptions(O);
    TSlType P = type(EbtFloat, EvqPointSize, 1);
    // The variable is visited as a declaration and then as a use. The scale factor must still be
    // there, with its initial value, after both.
    for (int I = 0; I < 2; ++I) {
      G.visitSymbol(symbol(5, "gl_PointSize", P), 0);
      G.popOperand();
    }
    llvm::GlobalVariable *GV = G.IRGenerator->module->getGlobalVariable(
        "$GLPointSizeScaleFactorFloat32", true);
    ASSERT_EQ(GV != nullptr, Scale);
    if (GV) {
      auto *Init = llvm::dyn_cast<llvm::ConstantFP>(GV->getInitializer());
      ASSERT_NE(Init, nullptr);
      // The initial value is compared exactly with 1.0, so a value that is only close to it would
      // fail.
      EXPECT_TRUE(Init->isExactlyValue(1.0));
    }
  }
}

TEST_F(CodegenSymbolVisitTest, TessellationLevelsOnlyInTessellationStages) {
  TSlType Outer = arrayOf(type(EbtFloat, EvqTessLevelOuter, 1), 4);
  {
    Codegen &G = generator(TessControl, 320);
    G.visitSymbol(symbol(6, "gl_TessLevelOuter", Outer), 0);
    IROperand *Op = G.popOperand();
    ASSERT_NE(Op, nullptr);
    // The control stage writes the levels and so gets storage class 5, the one gl_Position has in
    // a vertex shader. The evaluation stage reads them and gets 4.
    EXPECT_EQ(Op->symbol->storageClass, 5u);
  }
  {
    Codegen &G = generator(TessEvaluation, 320);
    G.visitSymbol(symbol(6, "gl_TessLevelOuter", Outer), 0);
    EXPECT_EQ(G.popOperand()->symbol->storageClass, 4u);
  }
  // A geometry shader has no tessellation levels. Meeting them there is a fatal error that is
  // thrown, not a reported one that lets the walk go on.
  Codegen &G = generator(Geometry, 320);
  EXPECT_THROW(G.visitSymbol(symbol(6, "gl_TessLevelOuter", Outer), 0),
               vgpu::FatalError);
  // The stage is right here but the array has one element where the cases above have four. The
  // size is checked too, and a mismatch is fatal.
  Codegen &Short = generator(TessControl, 320);
  EXPECT_THROW(Short.visitSymbol(
                   symbol(6, "gl_TessLevelOuter",
                          arrayOf(type(EbtFloat, EvqTessLevelOuter, 1), 1)),
                   0),
               vgpu::FatalError);
}

// These tests check where uniforms are placed: their index, their block and the counters they
// advance. Some of the counters are read through headWord.
class CodegenSymbolUniformTest : public CodegenFixture {};

TEST_F(CodegenSymbolUniformTest, PlainUniformsShareTheDefaultBlock) {
  Codegen &G = generator(Fragment, 310);
  G.visitSymbol(symbol(10, "a", type(EbtFloat, EvqUniform, 4)), 0);
  Symbol *A = G.popOperand()->symbol;
  G.visitSymbol(symbol(11, "b", type(EbtInt, EvqUniform, 1)), 0);
  Symbol *B = G.popOperand()->symbol;
  // The index within the default block is in the upper 16 bits of this word. The cast to unsigned
  // comes before the shift so that no sign bits are shifted in. The first uniform gets 0 and the
  // second 1, although their types differ.
  EXPECT_EQ(uint32_t(A->pairB[1]) >> 16, 0u);
  EXPECT_EQ(uint32_t(B->pairB[1]) >> 16, 1u);
  ASSERT_NE(A->declaringSymbol, nullptr);
  EXPECT_EQ(A->declaringSymbol, B->declaringSymbol);
  EXPECT_EQ(A->declaringSymbol->name, "$DefaultUBO");
  EXPECT_EQ(A->getKind(), 15u);
  EXPECT_EQ(A->storageClass, 1u);
  std::vector<Symbol *> &List =
      G.getSymbolManager().getSymbolList(CategoryUniform);
  // The list keeps the order of declaration, which agrees with the indices checked above.
  ASSERT_EQ(List.size(), 2u);
  EXPECT_EQ(List[0], A);
  EXPECT_EQ(List[1], B);
  // Not used by their declaration.
  EXPECT_EQ(A->flags & Used, 0u);
}

TEST_F(CodegenSymbolUniformTest, WholeArrayUseRecordsItsLastElement) {
  Codegen &G = generator(Fragment, 310);
  TSlType Arr = arrayOf(type(EbtFloat, EvqUniform, 4), 5);
  G.visitSymbol(symbol(12, "arr", Arr), 0);
  Symbol *S = G.popOperand()->symbol;
  // The declaring visit uses no element, which is recorded as -1.
  EXPECT_EQ(S->getMaxUsedIndex(), -1);
  G.visitSymbol(symbol(12, "arr", Arr), 0);
  G.popOperand();
  // A mention of the array without an index may read any element, so the last one is recorded: 5
  // elements give index 4. A size cut down to the elements used would otherwise lose some of them.
  EXPECT_EQ(S->getMaxUsedIndex(), 4);
  EXPECT_EQ(S->flags & Used, Used);
}

// A std140 uniform block of one vec4 array member of Count elements.
TSlType blockOfVectors(int Count, bool Array) {
  // The single member fixes the block's size. Under std140 an array of vec4 has a stride of 16
  // bytes, so the block takes Count * 16 bytes, the figure that the size test expects in its
  // message.
  auto *Fields = newPoolObject<TTypeList>();
  auto *Member = new TSlType(arrayOf(type(EbtFloat, EvqTemporary, 4), Count));
  // The name is passed with its length, here 1 and for the block 3. Both must be changed together
  // if a name changes.
  Member->setNameB("v", 1);
  Fields->push_back({Member, 0});
  TSlType B(EbtUniformBlock, EvqUniformBlock, 1);
  B.setPrecision(3);
  B.setSecondPrecision(3);
  B.setStruct(Fields);
  B.setBlockPacking(EbpStd140);
  B.setNameA("Blk", 3);
  if (Array)
    B.setArray(true, 2);
  return B;
}

TEST_F(CodegenSymbolUniformTest, BlockSizeLimitAtTheMaximumAndOneStepOver) {
  // The limit comes from the context and not from a fixed number, so the cases follow the target.
  // With a limit of 65536 the counts would be 4096, which fits exactly, and 4097, which takes
  // 65552 bytes.
  int32_t Max = ctx()->getMaxUniformBlockSize();
  ASSERT_GT(Max, 16);
  struct Case {
    int Count;
    bool Array;
    // The third case has the oversized block as the element of an array of two. The visit does not
    // report it, so the array form is kept apart from the single block.
    bool Reported;
  } Cases[] = {{Max / 16, false, false},
               {Max / 16 + 1, false, true},
               {Max / 16 + 1, true, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Count * 2 + C.Array);
    Codegen &G = generator(Fragment, 310);
    // The text already in the sink is remembered, and only what this case adds is compared.
    std::string Before = G.getInfoSink()->getText();
    TSlType B = blockOfVectors(C.Count, C.Array);
    // Two visits, a declaration and a use, show that the report is tied to the declaration and is
    // not repeated. An operand is expected each time, even for the block that is too large, so
    // that the walk can go on.
    for (int I = 0; I < 2; ++I) {
      G.visitSymbol(symbol(20, "Blk", B), 0);
      ASSERT_NE(G.popOperand(), nullptr);
    }
    std::string Added = G.getInfoSink()->getText().substr(Before.size());
    // Reported once, with the block's bytes and the limit.
    std::string Line =
        "'Blk' : array too large for the device's resource limits (" +
        std::to_string(C.Count * 16) + " bytes, at most " +
        std::to_string(Max) + ")\n";
    if (C.Reported) {
      EXPECT_EQ(Added.rfind("ERROR: ", 0), 0u) << Added;
      // The first match must end exactly at the end of the added text. That rules out both a
      // second report and any text after the first.
      EXPECT_EQ(Added.find(Line), Added.size() - Line.size()) << Added;
    } else {
      EXPECT_EQ(Added, "");
    }
    EXPECT_EQ(G.isSucceeded(), !C.Reported);
  }
}

TEST_F(CodegenSymbolUniformTest, OpaqueUniformsTakeTheirOwnCounters) {
  Codegen &G = generator(Fragment, 310);
  G.visitSymbol(symbol(30, "s", type(EbtSampler2D, EvqUniform)), 0);
  Symbol *S = G.popOperand()->symbol;
  G.visitSymbol(symbol(31, "t", type(EbtTexture2D, EvqUniform)), 0);
  Symbol *T = G.popOperand()->symbol;
  // The low 20 bits of this word hold the unit. A sampler and a separate texture draw on one
  // counter here: the sampler gets 0 and the texture 1.
  EXPECT_EQ(S->locationWord & 0xFFFFF, 0u);
  EXPECT_EQ(T->locationWord & 0xFFFFF, 1u);
  EXPECT_EQ(S->storageClass, 14u);
  // One visit marks the sampler as used, unlike a plain uniform, which stays unmarked after its
  // declaration.
  EXPECT_EQ(S->flags & Used, Used);
  // The vendor sampler advances only the resource-slot counter.
  uint32_t Units = G.headWord(10);
  G.visitSymbol(symbol(32, "v", type(EbtSamplerVGL, EvqUniform)), 0);
  G.popOperand();
  EXPECT_EQ(G.headWord(10), Units);
  EXPECT_EQ(G.headWord(8), 2u);

  // External samplers count from 0.
  for (uint32_t I = 0; I < 2; ++I) {
    G.visitSymbol(symbol(40 + I, I ? "e1" : "e0",
                         type(EbtSamplerExternalOES, EvqUniform)),
                  0);
    Symbol *E = G.popOperand()->symbol;
    // The two external samplers get 0 and 1 although three other opaque uniforms were declared
    // before them, so their count is independent of the units above.
    EXPECT_EQ(E->pairA[1], int32_t(I));
    // The low 16 bits hold the number of slots, which is taken from the type and not assumed to be
    // 1.
    EXPECT_EQ(E->countWord & 0xFFFF, E->type.getSlotCount());
  }
}

TEST_F(CodegenSymbolUniformTest, ReadOnlyImagesTakeTheReadOnlyUnits) {
  // Only the first case goes to the read-only range: it needs the qualifier and an option word of
  // 0. Either a word of 1 or a missing qualifier sends the image to the other range, and the last
  // field is then true.
  struct Case {
    bool ReadOnly;
    uint32_t Word;
    bool Second;
  } Cases[] = {{true, 0, false}, {true, 1, true}, {false, 0, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.ReadOnly * 10 + C.Word);
    Codegen &G = generator(Fragment, 310);
    // The read-only range starts at 5 so that its first unit can be told from the first unit of
    // the other range, which is 0. It is set before the visit that hands out the unit.
    G.setReadOnlyImageUnitStart(5);
    TShCompileOptions O = G.getOptions();
    O.words[1] = C.Word;
    G.setOptions(O);
    TSlType I = type(EbtImage2D, EvqUniform);
    if (C.ReadOnly)
      I.setQualifierFlag(EmqReadOnly);
    G.visitSymbol(symbol(50, "img", I), 0);
    Symbol *S = G.popOperand()->symbol;
    EXPECT_EQ(S->storageClass, 15u);
    EXPECT_EQ((S->flags >> 19) & 1, uint32_t(C.Second));
    // In the first case the image gets unit 5 and the counter below moves from 5 to 6. In the
    // other two the image gets unit 0 and the counter stays at 5. Bit 19 of the flags tells the
    // two ranges apart.
    EXPECT_EQ(S->locationWord & 0xFFFFF, C.Second ? 0u : 5u);
    EXPECT_EQ(G.headWord(11), C.Second ? 5u : 6u);
    // An image is not marked as used by its declaration, in contrast to the sampler in the test
    // before.
    EXPECT_EQ(S->flags & Used, 0u);
  }
}

// Built-in limits are known when the code is generated, so these tests need an open function only
// where a value has to be computed by instructions.
class CodegenSymbolBuiltInConstantTest : public CodegenFixture {};

TEST_F(CodegenSymbolBuiltInConstantTest, LimitsAreCachedPerQualifier) {
  Codegen &G = generator(Fragment, 310);
  for (uint32_t Q : {uint32_t(EvqMaxDrawBuffers),
                     uint32_t(EvqMaxDualSourceDrawBuffersEXT), 156u, 157u}) {
    SCOPED_TRACE(Q);
    TSlType T = type(EbtInt, Q, 1);
    // The two visits together may add one operand. The count is taken inside the loop, so each
    // qualifier is measured by itself.
    size_t Before = G.IRGenerator->getOperandCount();
    // The id includes the qualifier, which keeps the four limits from being taken for one
    // variable.
    G.visitSymbol(symbol(60 + Q, "limit", T), 0);
    IROperand *A = G.popOperand();
    G.visitSymbol(symbol(60 + Q, "limit", T), 0);
    IROperand *B = G.popOperand();
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, B);
    EXPECT_EQ(G.IRGenerator->getOperandCount(), Before + 1);
    // The value is an integer constant and not a load or a call, so it can be used where no block
    // is open.
    EXPECT_NE(llvm::dyn_cast<llvm::ConstantInt>(A->info->getComponent(0)),
              nullptr);
  }
  // This visit has an id and a name that were not used in the loop. It must still give the limit
  // of the context, so the value depends on the qualifier alone.
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>([&] {
              G.visitSymbol(symbol(1, "gl_MaxDrawBuffers",
                                   type(EbtInt, EvqMaxDrawBuffers, 1)),
                            0);
              return G.popOperand()->info->getComponent(0);
            }())
                ->getSExtValue(),
            ctx()->getMaxDrawBuffers());
}

TEST_F(CodegenSymbolBuiltInConstantTest, HelperInvocationIsComputedEachTime) {
  Codegen &G = generator(Fragment, 310);
  // Reading this built-in emits instructions, so a function must be open before the first visit.
  openFunction(*G.IRGenerator, "f");
  TSlType H = type(EbtBool, EvqHelperInvocation, 1);
  G.visitSymbol(symbol(70, "gl_HelperInvocation", H), 0);
  IROperand *A = G.popOperand();
  // The block is measured after the first read. It must grow again with the second, since this
  // value is not cached as the limits are.
  size_t Instructions = G.IRGenerator->insertBlock->size();
  G.visitSymbol(symbol(70, "gl_HelperInvocation", H), 0);
  IROperand *B = G.popOperand();
  ASSERT_NE(A, nullptr);
  EXPECT_NE(A, B);
  EXPECT_GT(G.IRGenerator->insertBlock->size(), Instructions);
}

// A specialized limit read in the two arms of a branch: each read is made
// in its own block, so both dominate their uses.
TEST_F(CodegenSymbolBuiltInConstantTest, SpecializedReadPerReference) {
  Codegen &G = generator(Fragment, 310);
  LLVMIRGen &IR = *G.IRGenerator;
  llvm::Function *F = openFunction(IR, "f");
  llvm::LLVMContext &C = *IR.llvmContext;
  llvm::BasicBlock *Entry = &F->getEntryBlock();
  // The entry block is to end in a branch, and a block can have only one terminator. The return
  // made by openFunction is therefore removed first.
  Entry->getTerminator()->eraseFromParent();
  auto *Then = llvm::BasicBlock::Create(C, "then", F);
  auto *Else = llvm::BasicBlock::Create(C, "else", F);
  auto *Join = llvm::BasicBlock::Create(C, "join", F);
  // The condition is a constant, but both arms are still successors of the entry block. The
  // verifier thus checks both, and a value made in one arm and used in the other would be an
  // error.
  llvm::BranchInst::Create(Then, Else, llvm::ConstantInt::getTrue(C), Entry);
  llvm::ReturnInst::Create(C, Join);
  // The slot is placed in the entry block, in front of the branch, so that it dominates the stores
  // in both arms.
  auto *Slot =
      new llvm::AllocaInst(IR.i32Ty, 0, "slot", Entry->getTerminator());
  TSlType T = type(EbtInt, EvqMaxDrawBuffers, 1);
  // This word on the type makes the reference a specialized one. The plain reference at the end of
  // the test uses the same qualifier without it.
  T.setAuxWord13(4);
  std::vector<IROperand *> Reads;
  for (llvm::BasicBlock *BB : {Then, Else}) {
    // The insertion point is moved by hand, in the generator and the updater alike, as the walk
    // would do on entering each arm.
    IR.insertBlock = BB;
    IR.moduleUpdater.insertBlock = BB;
    G.visitSymbol(symbol(80, "gl_MaxDrawBuffers", T), 0);
    IROperand *Op = G.popOperand();
    ASSERT_NE(Op, nullptr);
    Reads.push_back(Op);
    // The store gives the value a use in the same arm. Without a use the verifier would have no
    // dominance to check. The branch follows last, since the arm has no terminator while the visit
    // adds its instructions.
    new llvm::StoreInst(Op->info->getComponent(0), Slot, BB);
    llvm::BranchInst::Create(Join, BB);
  }
  for (unsigned I = 0; I < 2; ++I) {
    auto *Call =
        llvm::dyn_cast<llvm::CallInst>(Reads[I]->info->getComponent(0));
    ASSERT_NE(Call, nullptr);
    // The first read belongs to the then block and the second to the else block. A cached operand
    // would put both calls in the first one.
    EXPECT_EQ(Call->getParent(), I ? Else : Then);
    EXPECT_EQ(Call->getCalledFunction()->getName(),
              "llvm.vgpu.get.special.const.int.i32.i32");
  }
  std::string Errors;
  llvm::raw_string_ostream OS(Errors);
  // The verifier returns true when the module is broken, hence the inverted expectation. The
  // stream holds the reasons for the failure text.
  EXPECT_FALSE(llvm::verifyModule(*IR.module, &OS)) << OS.str();
  // A plain reference still gets the plain value.
  G.visitSymbol(
      symbol(81, "gl_MaxDrawBuffers", type(EbtInt, EvqMaxDrawBuffers, 1)), 0);
  // The specialized reads must leave no trace in the cached limit, so the plain reference is an
  // integer constant again.
  EXPECT_TRUE(
      llvm::isa<llvm::ConstantInt>(G.popOperand()->info->getComponent(0)));
}

class CodegenSymbolRecordTest : public CodegenFixture {
protected:
  // The declared variables' records after a compile of Source.
  Codegen &declare(const std::string &Source) {
    CodegenRun R = compile(Fragment, Source);
    Codegen &G = *R.Gen;
    // The variables are declared here only if the compile left both member lists empty. Where it
    // has filled one of them, a second pass would enter the same members again.
    if (G.getSymbolList(CategoryUniformSubElement).empty() &&
        G.getSymbolList(CategoryBufferSubElement).empty())
      G.declareListedVariables();
    return G;
  }
};

// Offsets of block members as glslangValidator's reflection gives them:
// name to (offset, elements, array stride); elements 0 for an unsized array.
struct Reflected {
  int64_t Offset;
  int64_t Size;
  int64_t Stride;
};
// The result is empty when the tool cannot be run, when it fails and when its output has another
// form. The caller takes an empty map as a reason to skip, not as a reflection without members.
std::map<std::string, Reflected> reflect(const std::string &Source) {
  std::map<std::string, Reflected> Out;
  ScopedTempDir Dir;
  std::string Path = Dir.path() + "/shader.frag";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it.
  std::ofstream(Path) << Source;
  std::string Command = "glslangValidator -l -q --reflect-all-block-variables "
                        "--reflect-separate-buffers \"" +
                        Path + "\" 2>&1";
  FILE *P = popen(Command.c_str(), "r");
  if (!P)
    return Out;
  std::string Text;
  char Buffer[512];
  // A line longer than the buffer arrives in pieces. They are joined in the text first and split
  // at the line ends only afterwards, so no line is cut.
  while (fgets(Buffer, sizeof(Buffer), P))
    Text += Buffer;
  pclose(P);
  std::istringstream In(Text);
  std::string Section;
  for (std::string Line; std::getline(In, Line);) {
    // A line that ends in a colon is a heading and applies to the lines below it. Lines under
    // headings other than the two named below are passed over.
    if (!Line.empty() && Line.back() == ':') {
      Section = Line;
      continue;
    }
    if (Section != "Uniform reflection:" &&
        Section != "Buffer variable reflection:")
      continue;
    // Everything in front of this mark is the member's name. A line beginning "Blk.f: offset 0,"
    // gives the name Blk.f and the offset 0.
    size_t Colon = Line.find(": offset ");
    if (Colon == std::string::npos)
      continue;
    // A key that is missing from the line gives -1. The conversion stops at the first character
    // that is not part of the number, so the comma behind it does no harm.
    auto Field = [&](const char *Key) -> int64_t {
      size_t At = Line.find(Key);
      return At == std::string::npos
                 ? -1
                 : std::stoll(Line.substr(At + std::strlen(Key)));
    };
    Out[Line.substr(0, Colon)] = {Field(": offset "), Field(", size "),
                                  Field(", arrayStride ")};
  }
  return Out;
}

TEST_F(CodegenSymbolRecordTest, BlockMemberOffsetsAgreeWithTheReference) {
  // In the std140 block arr is at 16, r at 64 and afterRow at 112, since r is stored as three rows
  // of 16 bytes. The matrix c is stored as two columns from 128, so afterColumn is at 160, s at
  // 176, o at 272 and o.q at 336. In the std430 buffer v is at 16, y at 28, w at 32 and data at
  // 56.
  const std::string Source = R"(#version 310 es
precision mediump float;
struct Inner { float a; vec2 b[2]; };
struct Outer { vec3 p; Inner in2; float q; };
layout(std140) uniform Blk {
  float f; vec4 arr[3]; layout(row_major) mat2x3 r; float afterRow;
  mat2x3 c; float afterColumn; Inner s[2]; Outer o;
} blk;
layout(std430) buffer Buf { float x; vec3 v; float y; vec2 w[3]; float data[]; } buf;
out vec4 color;
void main() { color = vec4(blk.f + buf.x); }
)";
  std::map<std::string, Reflected> Want = reflect(Source);
  if (Want.empty())
    GTEST_SKIP() << "glslangValidator gives no reflection";
  Codegen &G = declare(Source);
  std::map<std::string, int32_t> Have;
  // Uniform and storage members go into one map, as their names begin with different block names.
  for (uint32_t C : {CategoryUniformSubElement, CategoryBufferSubElement})
    for (Symbol *S : G.getSymbolList(C))
      Have[S->name] = S->blockOffset;
  // One record for a member of a basic type, an array of one (sized or
  // not) included: never a record per element.
  for (const auto &[Name, R] : Want) {
    SCOPED_TRACE(Name);
    // The presence of the name is asserted before the lookup, because indexing the map with a
    // missing name would insert an offset of 0 and could agree by chance.
    ASSERT_TRUE(Have.count(Name));
    EXPECT_EQ(Have[Name], R.Offset);
    EXPECT_EQ(Have.count(Name + "[0]"), 0u);
  }
  // The generator may have more records than the reference has members. The uniform list also
  // holds the fields of gl_DepthRange, as a later test shows.
  EXPECT_GE(Have.size(), Want.size());
}

TEST_F(CodegenSymbolRecordTest, UnsizedLastMemberOfAStorageBlock) {
  Codegen &G = declare(R"(#version 310 es
precision mediump float;
layout(std430) buffer Buf { float x; vec3 v; float data[]; } buf;
out vec4 color;
void main() { color = vec4(buf.data[2]); }
)");
  // Names are collected by prefix and not by equality, so a record per element, such as one for
  // data[2], would be found and counted as well.
  std::vector<Symbol *> Data;
  for (Symbol *S : G.getSymbolList(CategoryBufferSubElement))
    if (llvm::StringRef(S->name).starts_with("Buf.data"))
      Data.push_back(S);
  ASSERT_EQ(Data.size(), 1u);
  EXPECT_EQ(Data[0]->name, "Buf.data");
  // Bits 14 and 24 are the used mark, which comes from the read of data[2]. Bit 21 is set on the
  // unsized member and, as checked below, on its block.
  const uint32_t Unsized = (1u << 14) | (1u << 21) | (1u << 24);
  EXPECT_EQ(Data[0]->flags & Unsized, Unsized);
  Symbol *Block = G.getSymbolList(CategoryBufferBlock).at(0);
  // The vec3 starts at 16 and takes 12 bytes, so the unsized array starts at 28. The 4 below it is
  // the stride of a float array under std430.
  EXPECT_EQ(Block->indexWords[1], 28);
  EXPECT_EQ(Block->indexWords[2], 4);
  EXPECT_TRUE(Block->flags & (1u << 21));
}

TEST_F(CodegenSymbolRecordTest, ArraysOfBlocksHaveAnArrayAndElementRecords) {
  Codegen &G = declare(R"(#version 310 es
precision mediump float;
layout(std140) uniform Lights { vec4 color; float range; } lights[2];
out vec4 color;
void main() { color = lights[1].color; }
)");
  std::vector<std::string> Names;
  std::vector<Symbol *> Members;
  // The filter leaves out members that belong to no block of this shader. The names begin with the
  // block's name Lights and not with the instance name lights.
  for (Symbol *S : G.getSymbolList(CategoryUniformSubElement))
    if (llvm::StringRef(S->name).starts_with("Lights")) {
      Names.push_back(S->name);
      Members.push_back(S);
    }
  // The comparison is of the whole list, so the order counts: all members of element 0 come before
  // those of element 1.
  EXPECT_EQ(Names,
            (std::vector<std::string>{"Lights[0].color", "Lights[0].range",
                                      "Lights[1].color", "Lights[1].range"}));
  ASSERT_FALSE(Members.empty());
  Symbol *First = Members[0];
  // A member refers to two symbols: the parent block is the record of the whole array, with empty
  // brackets in its name, and the declaring symbol is the element that holds the member.
  ASSERT_NE(First->parentBlock, nullptr);
  EXPECT_EQ(First->parentBlock->name, "Lights[]");
  EXPECT_EQ(First->declaringSymbol->name, "Lights[0]");
}

// Every uniform symbol has its constant-buffer record: a named block and
// each element of a block array by their buffer codes at offset 0, a
// default-block member unplaced.
TEST_F(CodegenSymbolRecordTest, UniformBlocksHaveConstantBufferRecords) {
  Codegen &G = declare(R"(#version 310 es
precision mediump float;
layout(std140) uniform Mats { mat4 m; vec4 t; };
layout(std140) uniform Lights { vec4 color; float range; } lights[2];
uniform vec4 u;
out vec4 color;
void main() { color = m[0] * t + lights[1].color + u; }
)");
  std::map<std::string, vgpu::VGPUNamedPointer> Records;
  llvm::NamedMDNode *List =
      G.IRGenerator->module->getNamedMetadata("vtarn_cb_locations");
  ASSERT_NE(List, nullptr);
  for (llvm::MDNode *N : List->operands()) {
    vgpu::VGPUNamedPointer R;
    // Entries that cannot be decoded or hold no value are passed over. The assertions on the names
    // below catch a record that is missed in this way.
    if (vgpu::decodeNamedPointer(N, R) && R.value)
      Records[R.value->getName().str()] = R;
  }
  for (const char *Name : {"Mats", "Lights[0]", "Lights[1]", "u"})
    ASSERT_EQ(Records.count(Name), 1u) << Name;
  // The four names were just asserted to be in the map, so these lookups insert nothing.
  // References into a map also stay valid through later lookups.
  const vgpu::VGPUNamedPointer &M = Records["Mats"], &L0 = Records["Lights[0]"],
                               &L1 = Records["Lights[1]"], &U = Records["u"];
  // Mats is declared first and has code 0. The two elements of Lights have consecutive codes, and
  // the test does not fix where these begin.
  EXPECT_EQ(M.word1, 0u);
  EXPECT_EQ(L1.word1, L0.word1 + 1);
  EXPECT_NE(L0.word1, M.word1);
  for (const vgpu::VGPUNamedPointer *B : {&M, &L0, &L1}) {
    EXPECT_EQ(B->word2, 0xFFFFFFFFu);
    EXPECT_EQ(B->word3, 0u);
    EXPECT_NE(B->word5, 0u);
  }
  // The record holds the block's bytes: 64 for the mat4 and 16 for the vec4.
  EXPECT_EQ(M.word5, 80u);
  // The plain uniform has 15 here, the kind that a default-block member gets on its symbol. Its
  // offset is all ones for "not placed", where the blocks have 0, and its size is the 16 bytes of
  // a vec4.
  EXPECT_EQ(U.word1, 15u);
  EXPECT_EQ(U.word3, 0xFFFFFFFFu);
  EXPECT_EQ(U.word5, 16u);
}

TEST_F(CodegenSymbolRecordTest, ConstantElementsOfUniformArrays) {
  Codegen &G = generator(Fragment, 310);
  openFunction(*G.IRGenerator, "f");
  auto *Base = symbol(90, "arr", arrayOf(type(EbtFloat, EvqUniform, 4), 3));
  G.visitSymbol(Base, 0);
  IROperand *Arr = G.popOperand();
  // The base operand, the index and the symbol node are passed together. The name of the element
  // is formed from the variable and the index.
  IROperand *E = G.getUniformArrayElement(Arr, 1, Base, nullptr);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->symbol->name, "arr[1]");
  // Bit 13 marks an array record. An element of a one-dimensional array is a plain vector, so the
  // bit must be clear.
  EXPECT_EQ(E->symbol->flags & (1u << 13), 0u);
  EXPECT_TRUE(G.isSucceeded());

  // One past the end: reported once, and nothing is built with it.
  size_t Instructions = G.IRGenerator->insertBlock->size();
  // The array has 3 elements, so 3 is the first index out of range. The result is null, and the
  // caller must be ready for it.
  EXPECT_EQ(G.getUniformArrayElement(Arr, 3, Base, nullptr), nullptr);
  EXPECT_FALSE(G.isSucceeded());
  EXPECT_EQ(G.getInfoSink()->getText(),
            "Internal compiler error: Error: array indexing out of boundary\n");
  // The size of the block is the same as before the failed call, so no address was computed from
  // the index that is out of range.
  EXPECT_EQ(G.IRGenerator->insertBlock->size(), Instructions);

  // An element of a two-dimensional array is an array record.
  TSlType Two = arrayOf(type(EbtFloat, EvqUniform, 1), 2);
  // The complete sizes are 2 and 3, with the outer one equal to the size given to arrayOf. Index 1
  // picks a row, which is still an array of 3 floats and so keeps the array bit.
  Two.setArraySizes(
      newPoolObject<TArraySizes>(std::initializer_list<uint32_t>{2, 3}));
  auto *Base2 = symbol(91, "grid", Two);
  G.visitSymbol(Base2, 0);
  // The generator has already failed at this point, but it still builds valid elements after a
  // reported error.
  IROperand *Row = G.getUniformArrayElement(G.popOperand(), 1, Base2, nullptr);
  ASSERT_NE(Row, nullptr);
  EXPECT_EQ(Row->symbol->name, "grid[1]");
  EXPECT_TRUE(Row->symbol->flags & (1u << 13));
}

// A constant index into an array of any vector type, uvec2 among them,
// is an element like any other: uniform, local, input and constructed
// arrays alike.
TEST_F(CodegenSymbolRecordTest, ConstantElementsOfVectorArraysOfEveryType) {
  for (const char *T : {"vec2", "ivec2", "uvec2", "uvec3", "uvec4", "ivec4"}) {
    std::string V = T;
    // One shader holds the four forms: the uniform u, the input v, the local l and an array
    // constructed in place. For uvec2 the last reads as uvec2[2](uvec2(1), uvec2(2))[1].y. The
    // input is flat because integer inputs of a fragment shader must be.
    std::string Source =
        "#version 310 es\nprecision mediump float;\nuniform " + V +
        " u[2];\nflat in " + V + " v[2];\nout vec4 o;\nvoid main() {\n  " +
        V + " l[2];\n  l[0] = u[0];\n  l[1] = v[1];\n  o = vec4(float(u[1].x), "
        "float(v[0].y), float(l[1].x), float(" + V + "[2](" + V + "(1), " + V +
        "(2))[1].y));\n}\n";
    SCOPED_TRACE(Source);
    CodegenRun R = compile(Fragment, Source);
    // The three checks cover different failures: a reported error, a fatal one, and a module that
    // was built but does not verify.
    EXPECT_TRUE(R.Ok) << R.Log;
    EXPECT_FALSE(R.Fatal) << R.Log;
    EXPECT_EQ(R.VerifyErrors, "");
  }
}

TEST_F(CodegenSymbolRecordTest, AccessPathNames) {
  Codegen &G = generator(Fragment, 310);
  auto Constant = [](int32_t V) {
    // The constant is built in pool memory by placement new, so it lives as long as the pool and
    // is never deleted by the test.
    auto *U = new (GetGlobalPoolAllocator().allocate(sizeof(ConstantUnion)))
        ConstantUnion();
    U->setIConst(V);
    return new TAstConstantNode(U, type(EbtInt, EvqConst, 1));
  };
  auto *Fields = newPoolObject<TTypeList>();
  auto *F = new TSlType(type(EbtFloat, EvqTemporary, 1));
  F->setNameB("f", 1);
  auto *G2 = new TSlType(type(EbtFloat, EvqTemporary, 2));
  G2->setNameB("g", 1);
  // The field g is put in front of f on purpose. Field number 1 is then f, and a lookup that
  // always took the first field would give "s[1].g".
  Fields->push_back({G2, 0});
  Fields->push_back({F, 0});
  TSlType S(EbtStruct, EvqUniform, 1);
  S.setStruct(Fields);
  TSlType Elem = S;
  auto *Arr = symbol(95, "s", arrayOf(S, 3));
  auto *Index = new TAstBinaryNode(EOpIndexDirect, Elem);
  Index->setLeft(Arr);
  Index->setRight(Constant(1));
  // For a struct access the right operand is the number of the field, not an array index. The node
  // reads as field 1 of element 1 of s.
  auto *Member = new TAstBinaryNode(EOpIndexDirectStruct, *F);
  Member->setLeft(Index);
  Member->setRight(Constant(1));
  std::string Name;
  EXPECT_TRUE(G.getAccessPathName(Member, Name));
  // The path is built from the variable outwards: the name, then the constant index in brackets,
  // then the field's name after a dot.
  EXPECT_EQ(Name, "s[1].f");

  // An element chosen at run time has no fixed name. The dynamic index lies below the field
  // access, so the failure has to pass up through the outer node.
  auto *Dynamic = new TAstBinaryNode(EOpIndexIndirect, Elem);
  Dynamic->setLeft(Arr);
  Dynamic->setRight(symbol(96, "i", type(EbtInt, EvqTemporary, 1)));
  auto *Through = new TAstBinaryNode(EOpIndexDirectStruct, *F);
  Through->setLeft(Dynamic);
  Through->setRight(Constant(1));
  EXPECT_FALSE(G.getAccessPathName(Through, Name));
}

TEST_F(CodegenSymbolRecordTest, DynamicBlockIndicesGetTheirOwnRecords) {
  Codegen &G = generator(Fragment, 310);
  LLVMIRGen &IR = *G.IRGenerator;
  openFunction(IR, "f");
  TSlType Blocks = blockOfVectors(2, true);
  TSlType Element;
  // The index node has the type of one block, which is the array type with its array part removed.
  TSlType::copyElementType(Element, Blocks);
  for (int I = 0; I < 2; ++I) {
    auto *Index = new TAstBinaryNode(EOpIndexIndirect, Element);
    Index->setLeft(symbol(100, "Blk", Blocks));
    Index->setRight(symbol(101, "i", type(EbtInt, EvqUniform, 1)));
    // The two turns use the same block and the same index variable, so any difference between the
    // results comes from the generator's own count.
    G.indexUniformBlockArray(Index);
    IROperand *Op = G.popOperand();
    ASSERT_NE(Op, nullptr);
    // The number at the end of the name counts the accesses: the first is $UADI_Blk0 and the
    // second $UADI_Blk1. Equal expressions do not share a record.
    EXPECT_EQ(Op->symbol->name, "$UADI_Blk" + std::to_string(I));
  }
  unsigned Calls = 0;
  for (llvm::Instruction &I : *IR.insertBlock)
    if (auto *C = llvm::dyn_cast<llvm::CallInst>(&I))
      Calls +=
          C->getCalledFunction()->getName() == "llvm.vgpu.dynamic.ubo.index";
  // Each access has its own call for the index as well; the second does not reuse the value of the
  // first.
  EXPECT_EQ(Calls, 2u);
  std::string Errors;
  llvm::raw_string_ostream OS(Errors);
  EXPECT_FALSE(llvm::verifyModule(*IR.module, &OS)) << OS.str();
}

// From here on the tests compile whole shaders and check the resulting module and the symbol lists
// that the compile leaves behind.
class CodegenSymbolSourceTest : public CodegenFixture {
protected:
  static unsigned
  countGlobals(const llvm::Module &M, llvm::StringRef Prefix,
               const std::function<bool(const llvm::GlobalVariable &)> &Test) {
    // Names are matched by prefix because LLVM adds a suffix when a name is taken. Several
    // constants made under one name are told apart by the test function and not by the name.
    unsigned N = 0;
    for (const llvm::GlobalVariable &G : M.globals())
      N += G.getName().starts_with(Prefix) && Test(G);
    return N;
  }
};

TEST_F(CodegenSymbolSourceTest, ThreeReferencesOneVariable) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision highp float;
uniform float a;
uniform float b;
out vec4 color;
void main() { float x = a; x = x + b; color = vec4(x); }
)");
  ASSERT_TRUE(R.Module);
  // One alloca is allowed, the one of x, and none may follow it before the first store. The load
  // of a is stored into x, and the sum goes back into the same variable.
  checkModule(*R.Module, "CodegenSymbolSourceTest", "ThreeReferences", R"(
CHECK: @"$DefaultUBO" =
CHECK: @a = addrspace({{[0-9]+}}) global float
CHECK: @b = addrspace({{[0-9]+}}) global float
CHECK: define void @main()
CHECK: %x = alloca float
CHECK-NOT: alloca
CHECK: store float %{{[0-9]+}}, ptr %x
CHECK: fadd float
CHECK: store float %{{[0-9]+}}, ptr %x
CHECK: ret void
)");
  // The two uniforms share the default block and take consecutive
  // indices in declaration order.
  Symbol *A = nullptr, *B = nullptr;
  // The symbols are looked up by name and not by position, so other uniforms in the list do not
  // disturb the test.
  for (Symbol *S : R.Gen->getSymbolList(CategoryUniform)) {
    if (S->name == "a")
      A = S;
    if (S->name == "b")
      B = S;
  }
  ASSERT_TRUE(A && B);
  EXPECT_EQ(A->declaringSymbol->name, "$DefaultUBO");
  EXPECT_EQ(A->declaringSymbol, B->declaringSymbol);
  // Only the distance of the two indices is fixed, not their values, since a full compile may have
  // placed other members in the default block before them.
  EXPECT_EQ((uint32_t(B->pairB[1]) >> 16), (uint32_t(A->pairB[1]) >> 16) + 1);
}

// Members of a block without an instance name are named as the shader
// names them; a reference marks its own sub-element only.
TEST_F(CodegenSymbolSourceTest, UnnamedBlockMembersMarkTheirSubElement) {
  // The shader reads f alone. Its neighbour g and the fields of s must stay unmarked, which a mark
  // on the whole block would break.
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision mediump float;
struct S { float a; float b; };
layout(std140) uniform U { float f; float g; S s; };
out vec4 c;
void main() { c = vec4(f); }
)");
  std::map<std::string, bool> Marked;
  for (Symbol *S : R.Gen->getSymbolList(CategoryUniformSubElement))
    Marked[S->name] = (S->flags & Used) == Used;
  // Comparing the whole map checks the names, the marks and the absence of further records at
  // once. The block name U does not appear: the struct's field is "s.a" and not "U.s.a".
  EXPECT_EQ(Marked, (std::map<std::string, bool>{{"gl_DepthRange.near", false},
                                                 {"gl_DepthRange.far", false},
                                                 {"gl_DepthRange.diff", false},
                                                 {"f", true},
                                                 {"g", false},
                                                 {"s.a", false},
                                                 {"s.b", false}}));
}

TEST_F(CodegenSymbolSourceTest, InvariantPositionMarker) {
  for (bool Invariant : {true, false}) {
    SCOPED_TRACE(Invariant);
    // The two sources differ only in the redeclaration of gl_Position. The marker is expected as
    // an empty metadata node with it and must be absent without it.
    std::string Src = std::string("#version 300 es\n") +
                      (Invariant ? "invariant gl_Position;\n" : "") +
                      "in vec4 p;\nvoid main() { gl_Position = p; }\n";
    CodegenRun R = compileOk(Vertex, Src);
    ASSERT_TRUE(R.Module);
    if (Invariant)
      checkModule(*R.Module, "CodegenSymbolSourceTest", "InvariantPosition",
                  R"(
CHECK: store <4 x float> %{{[0-9]+}}, ptr @gl_Position
CHECK: !vgpu.invariant.position = !{}
)");
    else
      EXPECT_EQ(R.Module->getNamedMetadata("vgpu.invariant.position"), nullptr);
  }
}

// A uniform block at the device's limit and one vector over it, used in
// every form of access: the larger one reports its size once and fails the
// compile; the walk goes on to a verified module.
TEST_F(CodegenSymbolSourceTest, UniformBlockSizeLimit) {
  int32_t Max = ctx()->getMaxUniformBlockSize();
  // The shader reads v[4] with a constant index, so the block must hold more than four vectors,
  // which is 64 bytes.
  ASSERT_GT(Max, 64);
  for (int Extra : {0, 1}) {
    SCOPED_TRACE(Extra);
    // The count is used for the block and also for the local copy, so that the assignment of the
    // whole array has equal sizes on both sides.
    std::string N = std::to_string(Max / 16 + Extra);
    std::string Src = R"(#version 310 es
precision highp float;
struct P { vec4 a; };
layout(std140) uniform Big { vec4 v[)" +
                      N + R"(]; } big;
uniform int i;
out vec4 color;
void main() {
  vec4 c = big.v[0] + big.v[i];
  c += vec4(big.v[1].x, big.v[2].yz, big.v[i].w);
  vec4 copy[)" + N + R"(] = big.v;
  c += copy[3] * (big.v[4].x > 0.0 ? 1.0 : 0.0);
  color = c;
}
)";
    CodegenRun R = compile(Fragment, Src);
    // The message always names the size that is one vector over the limit. In the first turn it
    // therefore serves as the text that must not appear.
    const std::string Message =
        "'Big' : array too large for the device's resource limits (" +
        std::to_string((Max / 16 + 1) * 16) + " bytes, at most " +
        std::to_string(Max) + ")\n";
    size_t First = R.Log.find(Message);
    if (Extra) {
      EXPECT_FALSE(R.Ok);
      ASSERT_NE(First, std::string::npos) << R.Log;
      // The second search starts one character after the first match and must find nothing, so the
      // size is reported once in spite of the many accesses.
      EXPECT_EQ(R.Log.find(Message, First + 1), std::string::npos) << R.Log;
      // The failure is a reported error: the compile is not successful, but nothing fatal happened
      // and a module was still produced.
      EXPECT_FALSE(R.Fatal) << R.Log;
      EXPECT_TRUE(R.Module) << R.Log;
    } else {
      EXPECT_TRUE(R.Ok) << R.Log;
      EXPECT_EQ(First, std::string::npos);
    }
  }
}

TEST_F(CodegenSymbolSourceTest, OneConstantGlobalPerDatumAndPrecision) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision highp float;
struct S { float a; vec2 b; };
out vec4 color;
void main() {
  mat4 a = mat4(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0,
                9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0);
  mat4 b = mat4(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0,
                9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0);
  highp float h[3] = float[3](7.0, 8.0, 9.0);
  mediump float m[3] = float[3](7.0, 8.0, 9.0);
  S s = S(1.0, vec2(2.0, 3.0));
  vec4 v = vec4(1.0, 2.0, 3.0, 4.0);
  color = vec4(a[0][0] + b[1][1] + h[0] + m[1] + s.a + v[2]);
}
)");
  ASSERT_TRUE(R.Module);
  // The globals may come in any order, hence the unordered checks. The element v[2] of the
  // constant vector must be folded away, so no extraction from a constant vector may remain in
  // main.
  checkModule(*R.Module, "CodegenSymbolSourceTest", "ConstantGlobals", R"(
CHECK-DAG: @global_var{{.*}} = private constant [4 x <4 x float>]
CHECK-DAG: @global_var{{.*}} = private constant [3 x float] [float 7.0{{.*}}
CHECK-DAG: @global_var{{.*}} = private constant [3 x half]
CHECK-DAG: @global_var{{.*}} = private constant { float, <2 x float> }
CHECK: define void @main()
CHECK-NOT: extractelement <4 x float> <float 1.0
CHECK: ret void
)");
  // One global per datum and precision: the two equal matrices share one,
  // the array at two precisions has two, the vector has none.
  auto Typed = [&](llvm::Type *Ty) {
    // LLVM keeps one object per type in a context, so comparing the pointers compares the types.
    // They are therefore made in the context of the module under test.
    return countGlobals(
        *R.Module, "global_var",
        [&](const llvm::GlobalVariable &G) { return G.getValueType() == Ty; });
  };
  llvm::LLVMContext &C = R.Module->getContext();
  llvm::Type *F = llvm::Type::getFloatTy(C), *H = llvm::Type::getHalfTy(C);
  EXPECT_EQ(Typed(llvm::ArrayType::get(llvm::FixedVectorType::get(F, 4), 4)),
            1u);
  // The mediump array is stored with half elements, so its type alone tells it from the highp
  // array with the same numbers.
  EXPECT_EQ(Typed(llvm::ArrayType::get(H, 3)), 1u);
  EXPECT_EQ(Typed(llvm::FixedVectorType::get(F, 4)), 0u);
  unsigned SevenEightNine =
      countGlobals(*R.Module, "global_var", [&](const llvm::GlobalVariable &G) {
        // The highp array is found by its content, as another array of three floats could exist.
        // The element type and the count are tested before the first element is read as a float,
        // since that read is valid only for float data.
        auto *A = llvm::dyn_cast<llvm::ConstantDataArray>(G.getInitializer());
        return A && A->getElementType() == F && A->getNumElements() == 3 &&
               A->getElementAsFloat(0) == 7.0f;
      });
  EXPECT_EQ(SevenEightNine, 1u);
}

// Built-ins whose value is set up once in their variable: the set-up runs
// in main's entry block, however and wherever the shader reads them first,
// and nowhere else.
class CodegenSymbolBuiltInValueTest : public CodegenFixture {
protected:
  // Set-up stores are split by place, so a set-up that runs in a loop body or in a called function
  // shows up as a store elsewhere.
  struct Stores {
    unsigned InMainEntry = 0;
    unsigned Elsewhere = 0;
  };
  // The stores into the global Name, by place.
  static Stores storesTo(llvm::Module &M, llvm::StringRef Name) {
    Stores S;
    llvm::GlobalVariable *GV = M.getGlobalVariable(Name, true);
    // A variable that does not exist gives no stores at all, which fails the expected counts in
    // the callers.
    if (!GV)
      return S;
    for (llvm::Function &F : M)
      for (llvm::BasicBlock &BB : F)
        for (llvm::Instruction &I : BB)
          if (auto *St = llvm::dyn_cast<llvm::StoreInst>(&I))
            if (St->getPointerOperand() == GV) {
              // Only the first block of main counts as the entry. A store in a later block of main
              // is counted as elsewhere, because it may run repeatedly or not at all.
              if (F.getName() == "main" && &BB == &F.getEntryBlock())
                ++S.InMainEntry;
              else
                ++S.Elsewhere;
            }
    return S;
  }
  // The common head declares the uniform n, which the bodies use in loops and conditions. Its
  // value is unknown at compile time, so the loops and branches cannot be folded away.
  static std::string fragment(const std::string &Body) {
    return "#version 310 es\nprecision highp float;\nuniform int n;\n"
           "out vec4 color;\n" +
           Body;
  }
};

// Each case: the built-in's variable, a line only its set-up has (the
// coordinate scale of gl_FragCoord for x and y, the sign test of
// gl_FrontFacing) with its count, and the body.
TEST_F(CodegenSymbolBuiltInValueTest, SetUpOnceInMainsEntryBlock) {
  struct Case {
    const char *Variable;
    // For gl_FragCoord the text is the constant 0.0625, or 1/16, expected once for x and once for
    // y. For gl_FrontFacing it is the comparison, expected once.
    const char *SetUpLine;
    unsigned SetUpLines;
    const char *Body;
  } Cases[] = {
      // First read in another function.
      {"gl_FragCoord", "6.250000e-02", 2,
       "float g() { return gl_FragCoord.x; }\n"
       "void main() { color = vec4(g()); }\n"},
      // Read in a loop: set up once, not per iteration.
      {"gl_FragCoord", "6.250000e-02", 2,
       "void main() { float s = 0.0;\n"
       "  for (int i = 0; i < n; ++i) s += gl_FragCoord.y;\n"
       "  color = vec4(s); }\n"},
      // Read in one branch only.
      {"gl_FragCoord", "6.250000e-02", 2,
       "void main() { color = vec4(0.0);\n"
       "  if (n > 2) color = gl_FragCoord; }\n"},
      // Read twice: the stage epilogue does the set-up.
      {"gl_FragCoord", "6.250000e-02", 2,
       "void main() { color = gl_FragCoord + gl_FragCoord.yxzw; }\n"},
      {"gl_FrontFacing", "icmp sge i16", 1,
       "float g() { return gl_FrontFacing ? 1.0 : 0.0; }\n"
       "void main() { color = vec4(g()); }\n"},
      {"gl_FrontFacing", "icmp sge i16", 1,
       "void main() { color = vec4(0.0);\n"
       "  for (int i = 0; i < n; ++i) if (gl_FrontFacing) color.x += 1.0; }\n"},
      {"gl_FrontFacing", "icmp sge i16", 1,
       "void main() { color = vec4(gl_FrontFacing, gl_FrontFacing, 0, 1); }\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Body);
    CodegenRun R = compileOk(Fragment, fragment(C.Body));
    ASSERT_TRUE(R.Module);
    // The hardware value, then the set-up value.
    Stores S = storesTo(*R.Module, C.Variable);
    // Exactly two stores are expected in the entry block. One would mean that the set-up is
    // missing, and three that it was added again by another read.
    EXPECT_EQ(S.InMainEntry, 2u) << R.text();
    EXPECT_EQ(S.Elsewhere, 0u) << R.text();
    // The lines are counted in the text of the whole module, so a set-up whose result is not
    // stored into the variable would still be noticed.
    EXPECT_EQ(R.count(C.SetUpLine), C.SetUpLines) << R.text();
  }
}

TEST_F(CodegenSymbolBuiltInValueTest, PointCoordRotatedOnFamilyZeroOrByOverride) {
  const std::string Src =
      fragment("void main() { color = vec4(0.0);\n"
               "  for (int i = 0; i < n; ++i) color.xy += gl_PointCoord; }\n");
  // The expected result depends on the target, so the family is asked of the context and the table
  // is filled in from it.
  uint32_t Family = uint32_t(ctx()->getFamily());
  struct Case {
    // These are the two lowest bits of the option word. The first asks for the rotation, which by
    // itself works on family 0 only; the second extends the request to every family. On family 1
    // the value 1 gives no rotation and the value 3 does, while 2 without the request does
    // nothing.
    uint32_t Bits;
    bool Rotated;
  } Cases[] = {{0, false}, {1, Family == 0}, {2, false}, {3, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Bits);
    CodegenRun R = compile(Fragment, Src, [&](VGLC_SHADER_OPTIONS &O) {
      // The bits are added to the options that the fixture has set and do not replace them.
      O.allVGLCOptions[0] |= C.Bits;
    });
    ASSERT_TRUE(R.Ok) << R.Log;
    ASSERT_TRUE(R.Module);
    EXPECT_EQ(R.text().find("PointCoordRotationMat2") != std::string::npos,
              C.Rotated);
    Stores S = storesTo(*R.Module, "gl_PointCoord");
    // With the rotation the variable is written twice, first with the hardware value and then with
    // the rotated one. Without it the first store is the only one.
    EXPECT_EQ(S.InMainEntry, C.Rotated ? 2u : 1u) << R.text();
    EXPECT_EQ(S.Elsewhere, 0u);
  }
}

// Targets of the first two generations write a copy of gl_Position and
// gl_PointSize for transform feedback: every store into the built-in
// stores the same value into its copy.
class CodegenSymbolFeedbackCopyTest : public CodegenFixture {
protected:
  // The argument selects the target for the whole group. The test asserts first that the context
  // really is of family 0 or 1, since later families make no copies.
  CodegenSymbolFeedbackCopyTest() : CodegenFixture(1) {}
};

TEST_F(CodegenSymbolFeedbackCopyTest, PositionAndPointSizeStoresAreCopied) {
  ASSERT_LE(ctx()->getFamily(), 1);
  // The position is written twice, once in straight code and once under a condition with its
  // components swapped. The point size is written once. The counts expected below follow from
  // this.
  CodegenRun R = compileOk(Vertex, R"(#version 310 es
in vec4 p;
in float s;
void main() {
  gl_Position = p;
  gl_PointSize = s * 2.0;
  if (s > 1.0)
    gl_Position = p.yxzw;
}
)");
  ASSERT_TRUE(R.Module);
  for (const char *Name : {"gl_Position", "gl_PointSize"}) {
    SCOPED_TRACE(Name);
    llvm::GlobalVariable *Built = R.Module->getGlobalVariable(Name, true);
    llvm::GlobalVariable *Copy =
        R.Module->getGlobalVariable(std::string(Name) + "$TF", true);
    ASSERT_TRUE(Built && Copy) << R.text();
    // A copy in a named address space is stored through its null pointer.
    auto Into = [](llvm::StoreInst *St, llvm::GlobalVariable *GV) {
      // The store goes either directly to the global or through a null pointer of the global's
      // type. The type includes the address space. Space 0 is excluded, because a null pointer
      // there says nothing about which variable is meant.
      llvm::Value *P = St->getPointerOperand();
      return P == GV || (llvm::isa<llvm::ConstantPointerNull>(P) &&
                         P->getType() == GV->getType() &&
                         GV->getAddressSpace() != 0);
    };
    // The values stored by the shader, in order (not the zero
    // initialisation, nor a variable stored back into itself).
    std::vector<llvm::Value *> ToBuilt, ToCopy;
    for (llvm::BasicBlock &BB : *R.Module->getFunction("main"))
      for (llvm::Instruction &I : BB)
        if (auto *St = llvm::dyn_cast<llvm::StoreInst>(&I)) {
          llvm::Value *V = St->getValueOperand();
          // A value that was loaded from the same address it is stored to changes nothing and is
          // left out, as are constants. What remains are the values the shader computed.
          auto *Reload = llvm::dyn_cast<llvm::LoadInst>(V);
          if (llvm::isa<llvm::Constant>(V) ||
              (Reload &&
               Reload->getPointerOperand() == St->getPointerOperand()))
            continue;
          if (Into(St, Built))
            ToBuilt.push_back(V);
          if (Into(St, Copy))
            ToCopy.push_back(V);
        }
    // Two writes are expected for the position and one for the point size. The copy must have the
    // same number, so a write that misses its copy is found even under the condition.
    ASSERT_EQ(ToBuilt.size(), std::string(Name) == "gl_Position" ? 2u : 1u)
        << R.text();
    ASSERT_EQ(ToCopy.size(), ToBuilt.size()) << R.text();
    // The straight-line store shares its value; the swizzled one is built
    // again from the same components.
    EXPECT_EQ(ToCopy[0], ToBuilt[0]);
  }
}

TEST_F(CodegenSymbolSourceTest, NoFeedbackCopiesOnLaterTargets) {
  // The default target of the fixture must be of a later family. On an earlier one the copies
  // would exist and the test would check the wrong thing.
  ASSERT_GE(ctx()->getFamily(), 2);
  CodegenRun R = compileOk(Vertex, "#version 310 es\nin vec4 p;\n"
                                   "void main() { gl_Position = p;\n"
                                   "  gl_PointSize = 1.0; }\n");
  ASSERT_TRUE(R.Module);
  EXPECT_EQ(R.Module->getGlobalVariable("gl_Position$TF", true), nullptr);
  EXPECT_EQ(R.Module->getGlobalVariable("gl_PointSize$TF", true), nullptr);
}

// Interface state the symbol visit leaves in the generator: the address
// kinds of fragment inputs, sample-qualified inputs, the gl_Layer and
// gl_ViewportIndex writes of a geometry shader, and the symbol ids of a
// link-time rebuild.
class CodegenSymbolInterfaceTest : public CodegenFixture {
protected:
  // The list is searched by name and a missing input gives null, which the caller must check
  // before using the result.
  static Symbol *input(CodegenRun &R, const char *Name) {
    for (Symbol *S : R.Gen->getSymbolList(CategoryInput))
      if (S->name == Name)
        return S;
    return nullptr;
  }
};

// Each interpolation qualifier gives its address kind, and the generator's
// mask of used kinds holds exactly the kinds of the inputs read.
TEST_F(CodegenSymbolInterfaceTest, AddressKindsOfFragmentInputs) {
  struct Case {
    const char *Declaration;
    // The generator's mask has one bit per kind, the bit whose number is the kind. A centroid
    // input, kind 3, gives 8, and a noperspective sample input, kind 7, gives 128.
    uint32_t Kind;
    bool Sample;
  } Cases[] = {
      {"in vec4 v;", 2, false},
      {"flat in vec4 v;", 1, false},
      {"smooth in vec4 v;", 2, false},
      {"centroid in vec4 v;", 3, false},
      {"sample in vec4 v;", 6, true},
      {"noperspective in vec4 v;", 4, false},
      {"noperspective centroid in vec4 v;", 5, false},
      {"noperspective sample in vec4 v;", 7, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Declaration);
    // Language version 320 allows the sample qualifier, and the extension is required for
    // noperspective. All cases share this head, so they differ in the declaration alone.
    CodegenRun R = compileOk(
        Fragment, std::string("#version 320 es\n"
                              "#extension GL_NV_shader_noperspective_"
                              "interpolation : require\n"
                              "precision highp float;\n") +
                      C.Declaration +
                      "\nout vec4 color;\nvoid main() { color = v; }\n");
    ASSERT_TRUE(R.Module);
    Symbol *V = input(R, "v");
    ASSERT_TRUE(V);
    // The address kind is held in four bits of this word, starting at bit 21.
    EXPECT_EQ((V->addressWord >> 21) & 0xF, C.Kind);
    EXPECT_EQ(R.Compiler->generator().barycentricUsage, 1u << C.Kind);
    EXPECT_EQ(R.Compiler->generator().sampleQualifiedInput, C.Sample);
  }
  // Inputs of two kinds and gl_FragCoord (kind 4) together.
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision highp float;
flat in vec4 a;
centroid in vec4 b;
out vec4 color;
void main() { color = a + b + gl_FragCoord; }
)");
  ASSERT_TRUE(R.Module);
  // Flat, centroid and gl_FragCoord give 2 + 8 + 16 = 26. The check is for equality, so a kind
  // that no input uses would fail it too.
  EXPECT_EQ(R.Compiler->generator().barycentricUsage,
            (1u << 1) | (1u << 3) | (1u << 4));
  EXPECT_FALSE(R.Compiler->generator().sampleQualifiedInput);
}

// The zeroing at the start of main is the first reference of gl_Layer and
// gl_ViewportIndex: it enters the current stream in the write record; only
// the shader's own write marks the built-in written.
TEST_F(CodegenSymbolInterfaceTest, LayerAndViewportWrittenOnlyByTheShader) {
  // The first case writes nothing and the last writes both. In the last, gl_ViewportIndex is read
  // as well as written, and only the write is what marks it.
  struct Case {
    const char *Body;
    bool Layer, Viewport;
  } Cases[] = {
      {"", false, false},
      {"gl_Layer = 2;", true, false},
      {"gl_ViewportIndex = 1;", false, true},
      {"gl_ViewportIndex = 1; gl_Layer = gl_ViewportIndex + 1;", true, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Body);
    CodegenRun R = compileOk(Geometry, std::string(R"(#version 320 es
layout(points) in;
layout(points, max_vertices = 1) out;
void main() { )") + C.Body + " EmitVertex(); }\n");
    ASSERT_TRUE(R.Module);
    LLVMIRGen &G = R.Compiler->generator();
    EXPECT_EQ(G.layerWritten, C.Layer);
    EXPECT_EQ(G.viewportWritten, C.Viewport);
    // The write record is the same in all four cases, even without a write in the shader: stream 0
    // holds 1. It comes from the zeroing and cannot be used to tell whether the shader wrote the
    // values.
    ASSERT_TRUE(G.geometryRecord);
    EXPECT_EQ(G.geometryRecord->layerViewportWrites,
              (std::map<unsigned, uint32_t>{{0, 1}}));
    // Both are stored 0 before anything the shader writes.
    for (const char *Name : {"gl_Layer", "gl_ViewportIndex"}) {
      llvm::GlobalVariable *GV = R.Module->getGlobalVariable(Name, true);
      ASSERT_TRUE(GV) << Name << R.text();
      bool Zeroed = false;
      for (llvm::User *U : GV->users())
        if (auto *St = llvm::dyn_cast<llvm::StoreInst>(U))
          if (auto *K = llvm::dyn_cast<llvm::ConstantInt>(St->getValueOperand()))
            Zeroed |= K->isZero();
      EXPECT_TRUE(Zeroed) << Name << R.text();
    }
  }
}

// With simulated variable-rate shading the fragment prologue rewrites the
// barycentric pair of each address kind the inputs use (gl_FragCoord's own
// kind among them), and outputs pass through their reorder helper; the
// helpers are the shader's own functions under their signature names.
TEST_F(CodegenSymbolInterfaceTest, SimulatedShadingRewritesThePairsOfTheKindsUsed) {
  // The inputs of the first case are of one kind and share one pair, so the pair is rewritten once
  // and not per input. In the last case the flat input leads to the perspective centre pair.
  struct Case {
    const char *Inputs;
    std::vector<std::pair<std::string, int>> Pairs; // global, perspective
  } Cases[] = {
      // The shading-rate set-up reads gl_FragCoord: the non-perspective
      // centre pair is always there.
      {"in vec4 v; in vec4 w;",
       {{"__vorx_BARY_Coordinate_center", 1},
        {"__vorx_BARY_Coordinate_center_non_persp", 0}}},
      {"centroid in vec4 v; noperspective in vec4 w;",
       {{"__vorx_BARY_Coordinate_centroid", 1},
        {"__vorx_BARY_Coordinate_center_non_persp", 0}}},
      {"flat in vec4 v; noperspective sample in vec4 w;",
       {{"__vorx_BARY_Coordinate_center", 1},
        {"__vorx_BARY_Coordinate_center_non_persp", 0},
        {"__vorx_BARY_Coordinate_sample_non_persp", 0}}},
  };
  // The flag is set before the compiles because it changes which extensions they start with.
  DefaultExtensions = true;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Inputs);
    // Nothing in the shader calls the helper functions, and they stand behind main. The calls that
    // are counted below are all put in by the generator.
    CodegenRun R = compileOk(Fragment, std::string(R"(#version 320 es
#extension GL_EXT_framebuffer_foveated : enable
#extension GL_NV_shader_noperspective_interpolation : require
precision highp float;
)") + C.Inputs + R"(
out vec4 color;
void main() { color = v + w; }
highp vec2 get_vrs_shape(highp vec2 p) {
  return p * gl_GranularityEXTVXT + vec2(gl_MaxLengthSquareEXTVXT);
}
highp vec2 calc_interp_offset(highp vec2 s, highp vec2 p) { return s - p; }
highp vec2 calc_new_ij(highp vec2 o, highp float r, highp int k,
                       highp vec2 ij) { return ij + o * r; }
highp vec4 reorder_output_highp_v4(highp vec2 s, highp vec2 p, highp vec4 c) {
  return c;
}
)");
    ASSERT_TRUE(R.Module);
    llvm::Function *Main = R.Module->getFunction("main");
    ASSERT_TRUE(Main);
    std::vector<std::pair<std::string, int>> Rewritten;
    unsigned Shapes = 0, Reorders = 0;
    for (llvm::BasicBlock &BB : *Main)
      for (llvm::Instruction &I : BB) {
        auto *Call = llvm::dyn_cast<llvm::CallInst>(&I);
        // The callee is null for an indirect call, and such calls are skipped before the name is
        // read.
        llvm::Function *F = Call ? Call->getCalledFunction() : nullptr;
        if (!F)
          continue;
        // The dot ends the plain name and begins the signature. With it in the prefix, a function
        // whose name merely starts in the same way does not match.
        Shapes += F->getName().starts_with("get_vrs_shape.");
        Reorders += F->getName().starts_with("reorder_output_highp_v4.");
        if (!F->getName().starts_with("calc_new_ij."))
          continue;
        // The rewritten pair is stored by the instruction directly after the call, and the target
        // of that store names the pair. The third argument, k in the helper, tells a perspective
        // pair (1) from one without perspective (0).
        auto *St = llvm::dyn_cast<llvm::StoreInst>(Call->getNextNode());
        auto *K = llvm::dyn_cast<llvm::ConstantInt>(Call->getArgOperand(2));
        ASSERT_TRUE(St && K) << R.text();
        Rewritten.push_back({St->getPointerOperand()->getName().str(),
                             int(K->getSExtValue())});
      }
    // The shape is asked for once per shader, however many pairs are rewritten with it. One output
    // gives one call of the reorder helper.
    EXPECT_EQ(Shapes, 1u) << R.text();
    EXPECT_EQ(Reorders, 1u) << R.text();
    // The lists are compared with their order, so the sequence of the rewrites is fixed as well,
    // and a pair rewritten twice would fail.
    EXPECT_EQ(Rewritten, C.Pairs) << R.text();
  }
}

// The link-time rebuild of a syntax-tree blob records the variable of each
// symbol under its front-end id; a direct compile keeps no such map.
TEST_F(CodegenSymbolInterfaceTest, RebuildRecordsVariablesBySymbolId) {
  // The shader has one variable of several sorts: a uniform, an input, an output and local
  // variables in main and in a second function. The map must hold them all.
  const char *Source = R"(#version 310 es
precision highp float;
uniform float a;
in vec4 v;
out vec4 color;
float twice(float y) { float t = y * 2.0; return t; }
void main() { float x = twice(a); color = v * x; }
)";
  CodegenRun R = compile(Fragment, Source, [](VGLC_SHADER_OPTIONS &O) {
    O.allVGLCOptions[0] |= 1u << 17; // enableASTBlobCaching
  });
  ASSERT_TRUE(R.Ok) << R.Log;
  EXPECT_EQ(R.Compiler->generator().symbolIdMap, nullptr);
  // The blob is read from the compiler's own buffer and is not copied, so the run R must stay
  // alive until the second rebuild is done.
  const void *Blob = R.Compiler->getClientBuffer();
  uint32_t Size = R.Compiler->getClientBufferSize();
  ASSERT_TRUE(Blob && Size);

  AST_Printer Reader(nullptr, nullptr, nullptr);
  auto MakeRequest = blobRequestMaker(ctx());
  // The reader hands over a plain pointer, and the caller takes ownership of the module here.
  std::unique_ptr<llvm::Module> M(Reader.read(Blob, Size, MakeRequest));
  ASSERT_TRUE(M);
  // The map belongs to the reader and is only referred to here. Its weak handles become null when
  // their value is deleted, so a variable removed during the rebuild is caught by the first
  // assertion in the loop.
  const std::map<uint32_t, llvm::WeakVH> &Ids = Reader.getSymbolIds();
  std::map<std::string, unsigned> Named;
  std::set<llvm::Value *> Distinct;
  // A variable in a named address space is held as the null pointer of
  // that space, which its global alone lives in.
  auto Storage = [&](llvm::Module &In, llvm::Value *V) -> llvm::Value * {
    // A handle that is not a null pointer is the variable itself. For a null pointer the global is
    // looked up by its address space. If no global lives there the result is null, which the loop
    // below reports as not being a variable.
    auto *Null = llvm::dyn_cast<llvm::ConstantPointerNull>(V);
    if (!Null)
      return V;
    for (llvm::GlobalVariable &GV : In.globals())
      if (GV.getAddressSpace() == Null->getType()->getAddressSpace())
        return &GV;
    return nullptr;
  };
  for (const auto &[Id, Handle] : Ids) {
    ASSERT_TRUE(Handle) << Id;
    // The handles themselves are collected and not the resolved globals, so the later size check
    // says that no two symbol ids hold the same value.
    Distinct.insert(Handle);
    llvm::Value *V = Storage(*M, Handle);
    // Every value is a variable of the rebuilt module.
    if (auto *GV = llvm::dyn_cast_or_null<llvm::GlobalVariable>(V)) {
      EXPECT_EQ(GV->getParent(), M.get());
    } else if (auto *A = llvm::dyn_cast_or_null<llvm::AllocaInst>(V)) {
      EXPECT_EQ(A->getModule(), M.get());
    } else {
      ADD_FAILURE() << "not a variable: " << Id;
      continue;
    }
    // Globals and stack variables are counted by name together, and each of the five names checked
    // below must occur exactly once.
    ++Named[std::string(V->getName())];
  }
  EXPECT_EQ(Distinct.size(), Ids.size());
  for (const char *Name : {"a", "v", "color", "x", "t"})
    EXPECT_EQ(Named[Name], 1u) << Name;
  llvm::GlobalVariable *Color = M->getGlobalVariable("color", true);
  ASSERT_TRUE(Color);
  EXPECT_TRUE(std::any_of(Ids.begin(), Ids.end(), [&](const auto &E) {
    // The address of the value behind the handle is compared with the global directly. This shows
    // that the map leads to the output itself and not just to something of that name.
    return &*E.second == Color;
  }));

  // A second rebuild starts a fresh map.
  std::unique_ptr<llvm::Module> Again(Reader.read(Blob, Size, MakeRequest));
  ASSERT_TRUE(Again);
  EXPECT_EQ(Reader.getSymbolIds().size(), Ids.size());
  // Each global in the map must now belong to the second module. The first one is still alive, so
  // an entry left over from it would be seen as a wrong parent and not as a dangling pointer.
  for (const auto &[Id, V] : Reader.getSymbolIds()) {
    if (auto *GV = llvm::dyn_cast_or_null<llvm::GlobalVariable>(&*V)) {
      EXPECT_EQ(GV->getParent(), Again.get()) << Id;
    }
  }
}

} // namespace
