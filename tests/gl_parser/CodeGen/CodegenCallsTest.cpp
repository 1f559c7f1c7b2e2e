//===- CodegenCallsTest.cpp - Constructors, built-in calls, fetches ------===//
//
// Parts of the generator that need no IR: the folding of constant
// constructor arguments and the element remap of inout output arrays.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "../MachineIndependent/FrontEndContextFixture.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_parser/CodeGen/Codegen.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Runs generator methods that work on syntax tree nodes and plain tables, so a test only needs the
// front end context, a message sink and a generator that is given no module or insertion block.
// Nodes come from the global pool, and the methods under test are called on G directly.
class CodegenCallsNoIR : public FrontEndContextTest {
protected:
  void SetUp() override {
    FrontEndContextTest::SetUp();
    // The context slot gets the bare address of a fixture member. It is filled before the
    // generator is created, so the sinks are already in place for whatever the generator reports.
    vgpu::setSlotPtr(*Ctx, vgpu::SlotInfoSink, &Sinks);
    G.reset(createStageCodegen(EssFragment, 300));
  }
  void TearDown() override {
    // Teardown mirrors SetUp: the generator goes first, while context and sinks still exist. The
    // slot is then cleared so the context is not left pointing at Sinks, and the base class tears
    // down last.
    G.reset();
    vgpu::setSlotPtr<TInfoSinkPair>(*Ctx, vgpu::SlotInfoSink, nullptr);
    FrontEndContextTest::TearDown();
  }

  // A float constant of Values.size() components, at Precision.
  TAstConstantNode *constant(std::vector<float> Values,
                             uint32_t Precision = 3) {
    // allocate returns raw storage, so each element is built with placement new instead of being
    // assigned. The memory belongs to the pool and nothing here frees it.
    auto *U = static_cast<ConstantUnion *>(GetGlobalPoolAllocator().allocate(
        sizeof(ConstantUnion) * Values.size()));
    for (size_t I = 0; I < Values.size(); ++I)
      new (&U[I]) ConstantUnion(ConstantUnion::fromFloat(Values[I]));
    TSlType T(EbtFloat, EvqConst);
    T.setSize(int(Values.size()));
    T.setPrecision(Precision);
    return new TAstConstantNode(U, T);
  }
  TAstSymbolNode *variable() {
    // Each call returns a new node with the same id, name and type. As a temporary symbol it has
    // no constant value, so it acts as the barrier between constants in a folding list.
    TSlType T(EbtFloat, EvqTemporary);
    T.setPrecision(3);
    return new TAstSymbolNode(7, "v", T);
  }
  // Component counts of the list, 0 for a node that is no constant.
  static std::vector<int> shape(const TAstAggregateNode::TNodeList &L) {
    // One number per list entry shows both how many arguments are left and how wide each one is.
    // An untouched variable shows as 0, which no constant used here can produce because they all
    // have at least one component.
    std::vector<int> S;
    for (TAstNode *N : L)
      S.push_back(N->getAsConstant() ? N->getAsConstant()->getComponentCount()
                                     : 0);
    return S;
  }

  TInfoSinkPair Sinks;
  std::unique_ptr<Codegen> G;
};

// Folding joins neighbours only, and only while the sum stays within four components. In "c c v c"
// the first two join to 2, the variable stops the run and the last constant stays alone. A
// constant is not split to fill a vector: 3 + 2 would be 5, so vec3 and vec2 both stay.
TEST_F(CodegenCallsNoIR, AdjacentConstantsMergeUpToFourComponents) {
  struct Case {
    const char *Name;
    std::vector<std::vector<float>> Args; // {} is a variable
    std::vector<int> Folded;
  };
  const Case Cases[] = {
      {"c c v c", {{1}, {2}, {}, {3}}, {2, 0, 1}},
      {"four scalars", {{1}, {2}, {3}, {4}}, {4}},
      {"vec4 then scalar", {{1, 2, 3, 4}, {5}}, {4, 1}},
      {"vec3 then scalar", {{1, 2, 3}, {4}}, {4}},
      {"vec3 then vec2", {{1, 2, 3}, {4, 5}}, {3, 2}},
      {"five scalars", {{1}, {2}, {3}, {4}, {5}}, {4, 1}},
      {"lone constant last", {{}, {1}}, {0, 1}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TAstAggregateNode::TNodeList L;
    // The cast gives both branches of the conditional a common pointer type; a symbol node pointer
    // and a constant node pointer would not convert to each other. An empty value list stands for
    // the variable.
    for (const auto &A : C.Args)
      L.push_back(A.empty() ? static_cast<TAstNode *>(variable())
                            : constant(A));
    // The list is edited in place, so L holds the folded arguments afterwards.
    G->foldConstantArguments(L);
    EXPECT_EQ(shape(L), C.Folded);
  }
}

// The inputs have precisions 2 and 3, and the merged node must take the 3. Taking the precision of
// the first argument would lower that of the two components from the second.
TEST_F(CodegenCallsNoIR, MergedConstantKeepsValuesAndHighestPrecision) {
  TAstAggregateNode::TNodeList L{constant({1.5f}, 2), constant({-2.0f, 3.0f}, 3),
                       variable()};
  G->foldConstantArguments(L);
  ASSERT_EQ(L.size(), 2u);
  TAstConstantNode *M = L[0]->getAsConstant();
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->getComponentCount(), 3);
  EXPECT_EQ(M->getPrecision(), 3u);
  EXPECT_EQ(M->getQualifier(), uint32_t(EvqConst));
  // Values keep argument order: 1.5 from the first constant, then -2 and 3 from the second. The
  // signs and sizes all differ, so a swapped or repeated component would show.
  const ConstantUnion *V = M->getUnionArrayPointer();
  EXPECT_EQ(V[0].getFConst(), 1.5f);
  EXPECT_EQ(V[1].getFConst(), -2.0f);
  EXPECT_EQ(V[2].getFConst(), 3.0f);
  EXPECT_NE(L[1]->getAsSymbol(), nullptr);
}

TEST_F(CodegenCallsNoIR, ArrayElementRemapCompactsTheUsedElements) {
  struct Case {
    uint32_t Mask, Count;
    std::vector<int32_t> Remap;
  };
  const Case Cases[] = {
      {0b1010, 4, {-1, 0, -1, 1}},
      {0, 3, {-1, -1, -1}},
      {0b1111, 4, {0, 1, 2, 3}},
      {0b1000, 4, {-1, -1, -1, 0}},
  };
  for (const Case &C : Cases) {
    // Every round uses the same key, so this also checks that a new remap replaces the previous
    // one. If entries were appended, the second case would hold seven elements and not three.
    G->setArrayElementRemap("color", 5, C.Mask, C.Count);
    const std::vector<int32_t> *R = G->getArrayElementRemap("color");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(*R, C.Remap) << "mask " << C.Mask;
  }
  // Only the named length of the text is the key; other names have none.
  G->setArrayElementRemap("colorXYZ", 5, 1, 2);
  // The first five characters of "colorXYZ" are "color", so the entry left by the loop is
  // overwritten. Mask 1 with count 2 marks only element 0, which gives {0, -1}.
  EXPECT_EQ(*G->getArrayElementRemap("color"), (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(G->getArrayElementRemap("other"), nullptr);
  // Elements past bit 31 can never be marked used.
  G->setArrayElementRemap("big", 3, 0xffffffffu, 34);
  // The mask has 32 bits while the array has 34 elements. The table must still have one entry per
  // element, and elements 32 and 33 must read as unused although every mask bit is set. Shifting a
  // 32-bit value by 32 or more is undefined in C++, so the bound needs explicit care.
  const std::vector<int32_t> *Big = G->getArrayElementRemap("big");
  ASSERT_EQ(Big->size(), 34u);
  EXPECT_EQ((*Big)[31], 31);
  EXPECT_EQ((*Big)[32], -1);
  EXPECT_EQ((*Big)[33], -1);
}

} // namespace

// ---- Hand-built operands and constants through a generator ----

#include "CodegenTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/IROperand.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace vglc_test;

namespace {

// Drives generator methods without any GLSL source: a test makes its own IR function, pushes
// operands or builds constants by hand, then checks the result by running it or by comparing its
// IR text.
class CodegenCallsBuilders : public CodegenFixture {
protected:
  // A void function of Params made the insertion point of G.
  Function *openFunction(LLVMIRGen &G, std::vector<Type *> Params) {
    auto *F = Function::Create(FunctionType::get(G.voidTy, Params, false),
                               Function::ExternalLinkage, "f", G.module);
    auto *BB = BasicBlock::Create(*G.llvmContext, "entry", F);
    // The return is created first, so the block already has its terminator. Whatever is emitted
    // later has to land ahead of it for the block to stay well formed.
    ReturnInst::Create(*G.llvmContext, BB);
    G.currentFunction = F;
    // The generator and its moduleUpdater each hold an insertion block. Both must name the same
    // block, or instructions emitted through the two would end up in different places.
    G.insertBlock = BB;
    G.moduleUpdater.insertBlock = BB;
    return F;
  }
  // Rows of 0 gives a scalar or vector of Size components. Any other value makes a matrix, so
  // floatType(2) is a vec2 and floatType(2, 2) a mat2. The precision is 3, which the tests here
  // see as 32-bit floats.
  static TSlType floatType(int Size = 1, int Rows = 0) {
    TSlType T(EbtFloat, EvqTemporary);
    T.setSize(Size);
    if (Rows) {
      T.setMatrix(true);
      T.setMatrixRows(Rows);
    }
    T.setPrecision(3);
    return T;
  }
  static ConstantUnion *values(std::vector<ConstantUnion> V) {
    auto *U = static_cast<ConstantUnion *>(GetGlobalPoolAllocator().allocate(
        sizeof(ConstantUnion) * V.size()));
    for (size_t I = 0; I < V.size(); ++I)
      new (&U[I]) ConstantUnion(V[I]);
    return U;
  }
  static std::string text(const Value *V) {
    std::string S;
    raw_string_ostream OS(S);
    V->print(OS);
    return S;
  }
  JitHarness Jit;
};

// An element is copied when its column and row exist in both matrices. The rest come from the
// identity. For mat2x3(mat3x2) the shared corner is 2x2: source column 2 is dropped, and the new
// row 2 is zero in both columns because it meets no diagonal.
TEST_F(CodegenCallsBuilders, MatrixFromMatrixKeepsTheCornerAndFillsIdentity) {
  struct Case {
    unsigned FromCols, FromRows, Cols, Rows;
  };
  // mat3(mat4), mat4(mat2), mat2x3(mat3x2).
  const Case Cases[] = {{4, 4, 3, 3}, {2, 2, 4, 4}, {3, 2, 2, 3}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::to_string(C.FromCols) + "x" + std::to_string(C.FromRows) +
                 " to " + std::to_string(C.Cols) + "x" +
                 std::to_string(C.Rows));
    Codegen &G = generator(Fragment, 300);
    LLVMIRGen &IR = *G.IRGenerator;
    unsigned N = C.FromCols * C.FromRows;
    Function *F = openFunction(IR, std::vector<Type *>(N, IR.floatTy));
    auto Source = IR.makeInfo();
    for (unsigned I = 0; I < N; ++I)
      Source->setComponent(I, F->getArg(I));
    Source->componentCount = int32_t(N);
    // The components form one flat list, and these two sizes tell how to cut it: arraySize columns
    // of vectorSize rows each. Swapping them would go unnoticed for the square sources but not for
    // the 3x2 one.
    Source->vectorSize = C.FromRows;
    Source->arraySize = C.FromCols;
    IROperand *M = IR.createOperand(std::move(Source), 0);
    // The components were set directly to function arguments, with no memory behind them, and the
    // flag marks the operand accordingly.
    M->flags |= OperandHeldByValue;
    G.pushOperand(M);

    auto *MatrixTy =
        ArrayType::get(FixedVectorType::get(IR.floatTy, C.Rows), C.Cols);
    AllocaInst *Dest = IR.createAlloca(MatrixTy);
    IR.insertIntoEntryBlock(Dest);
    G.constructMatrixFromMatrix(Dest, C.Cols, C.Rows, 0);
    // The constructor must consume the source operand. A leftover entry would be popped by the
    // next construct in place of its own operand.
    EXPECT_EQ(G.getOperandDepth(), 0u);
    std::vector<const Value *> Results;
    for (unsigned Col = 0; Col < C.Cols; ++Col) {
      // The result lives in memory, so it is loaded back column by column and split into scalars.
      // The order of Results is the Col * Rows + Row order used for Out below.
      Value *Column =
          IR.createLoad(MatrixTy->getElementType(),
                        IR.createElementPointerAt(MatrixTy, Dest, Col));
      for (unsigned Row = 0; Row < C.Rows; ++Row)
        Results.push_back(IR.createExtractElement(Column, Row, 0));
    }
    JitKernel K = Jit.compile(*F, Results);
    ASSERT_TRUE(K.valid());
    // Inputs start at 10, so no copied element can be mistaken for the 0 or 1 of the identity
    // fill.
    std::vector<double> In;
    for (unsigned I = 0; I < N; ++I)
      In.push_back(10.0 + I);
    std::vector<double> Out = K.call(In);
    for (unsigned Col = 0; Col < C.Cols; ++Col)
      for (unsigned Row = 0; Row < C.Rows; ++Row) {
        // Source and result use different strides. For mat3(mat4), column 1 row 2 reads In[1 * 4 +
        // 2], which is 16, and is found at Out[1 * 3 + 2].
        double Want = Col < C.FromCols && Row < C.FromRows
                          ? In[Col * C.FromRows + Row]
                          : (Col == Row ? 1.0 : 0.0);
        EXPECT_EQ(Out[Col * C.Rows + Row], Want) << Col << "," << Row;
      }
  }
}

// The flat value list is consumed depth first in field order: 1 value for a, 2 for b, 4 for m and
// 2 for v, nine in all. Since each value equals its position, a field that takes too many or too
// few shifts everything after it.
TEST_F(CodegenCallsBuilders, ConstantStructReadsFieldsInDeclarationOrder) {
  Codegen &G = generator(Fragment, 300);
  LLVMIRGen &IR = *G.IRGenerator;
  // struct { float a; float b[2]; mat2 m; vec2 v; }
  auto *Fields = newPoolObject<TTypeList>();
  auto Field = [&](TSlType T) {
    Fields->push_back(TTypeLine{newPoolObject<TSlType>(T), 0});
  };
  Field(floatType());
  TSlType Array = floatType();
  Array.setArrayWord(1);
  Array.setArraySize(2);
  Field(Array);
  Field(floatType(2, 2));
  Field(floatType(2));
  TSlType S(EbtStruct, EvqConst);
  S.setStruct(Fields);
  S.setPrecision(3);
  std::vector<ConstantUnion> V;
  for (int I = 0; I < 9; ++I)
    V.push_back(ConstantUnion::fromFloat(float(I)));
  Type *Ty = nullptr;
  Constant *C = G.makeConstant(values(V), S, Ty);
  ASSERT_NE(C, nullptr);
  // Ty starts as null and is filled in by makeConstant. LLVM requires an initialiser to have
  // exactly the value type of its global, so a type that is merely similar would not do.
  EXPECT_EQ(Ty, C->getType());
  // The initialised variable's own IR type.
  EXPECT_EQ(Ty, IR.convertStructType(Fields, false));
  // The matrix becomes an array of column vectors, while float b[2] stays an array of scalars.
  // Values 3 to 6 therefore form the columns (3, 4) and (5, 6).
  EXPECT_EQ(text(C),
            "{ float, [2 x float], [2 x <2 x float>], <2 x float> } "
            "{ float 0.000000e+00, [2 x float] [float 1.000000e+00, float "
            "2.000000e+00], [2 x <2 x float>] [<2 x float> <float "
            "3.000000e+00, float 4.000000e+00>, <2 x float> <float "
            "5.000000e+00, float 6.000000e+00>], <2 x float> <float "
            "7.000000e+00, float 8.000000e+00> }");
}

TEST_F(CodegenCallsBuilders, ConstantArraysNestOuterDimensionFirst) {
  Codegen &G = generator(Fragment, 300);
  TSlType T(EbtInt, EvqConst);
  T.setPrecision(3);
  T.setArrayWord(1);
  // The size set here is the outer dimension and agrees with the first entry of Dims. With sizes 2
  // and 3, the first three values fill element 0 and the next three element 1.
  T.setArraySize(2);
  auto *Dims = newPoolObject<TArraySizes>();
  Dims->push_back(2);
  Dims->push_back(3);
  T.setArraySizes(Dims);
  std::vector<ConstantUnion> V;
  for (int I = 0; I < 6; ++I)
    V.push_back(ConstantUnion::fromInt(I - 3));
  Type *Ty = nullptr;
  Constant *C = G.makeConstant(values(V), T, Ty);
  EXPECT_EQ(text(C), "[2 x [3 x i32]] [[3 x i32] [i32 -3, i32 -2, i32 -1], "
                     "[3 x i32] [i32 0, i32 1, i32 2]]");
  // A mediump scalar is a 16-bit constant.
  TSlType Half = floatType();
  Half.setPrecision(2);
  // Index is a cursor into the value list that the call moves past what it has used. It must start
  // at the first value to read, and one scalar moves it from 0 to 1.
  unsigned Index = 0;
  Constant *H = G.makeScalarConstant(
      values({ConstantUnion::fromFloat(1.5f)}), Index, Half, Ty);
  EXPECT_EQ(Index, 1u);
  // In a 16-bit float 1.0 is 0x3C00, and the top mantissa bit 0x0200 adds one half, so 1.5 prints
  // as 0xH3E00.
  EXPECT_EQ(text(H), "half 0xH3E00");
}

TEST_F(CodegenCallsBuilders, ReversingTopOperandsLeavesTheRestInPlace) {
  Codegen &G = generator(Vertex);
  LLVMIRGen &IR = *G.IRGenerator;
  IROperand *Ops[4];
  for (IROperand *&O : Ops) {
    O = IR.createEmptyOperand();
    G.pushOperand(O);
  }
  // From bottom to top the stack goes from 0, 1, 2, 3 to 0, 3, 2, 1. The pops then give 1, 2, 3,
  // and operand 0 comes last because it lay below the reversed part.
  G.reverseTopOperands(3);
  EXPECT_EQ(G.popOperand(), Ops[1]);
  EXPECT_EQ(G.popOperand(), Ops[2]);
  EXPECT_EQ(G.popOperand(), Ops[3]);
  EXPECT_EQ(G.popOperand(), Ops[0]);
  G.pushOperand(Ops[0]);
  // Only one operand is on the stack, so asking for two must raise a fatal error and not reach
  // below its start.
  EXPECT_THROW(G.reverseTopOperands(2), vgpu::FatalError);
}

} // namespace

// ---- GLSL source through the generator ----

namespace {

// The defined IR function of a GLSL function: its name up to the first '.'.
Function *findFunction(Module &M, StringRef Name) {
  // Declarations are skipped, so only a function with a body can match. Overloads share the part
  // before the first '.', and the first one in module order wins. The result is null when nothing
  // matches.
  for (Function &F : M)
    if (!F.isDeclaration() && F.getName().split('.').first == Name)
      return &F;
  return nullptr;
}

const Value *returnedValue(const Function &F) {
  // The first block in layout order that ends in a return decides, so this suits functions with a
  // single return. The result is null for a void return and when no block returns.
  for (const BasicBlock &BB : F)
    if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
      return R->getReturnValue();
  return nullptr;
}

std::string vertexShader(const std::string &Functions,
                         const std::string &Body) {
  // The default float precision is highp, so the parameters of the tested functions are not
  // narrowed to 16 bits. Body has the output o to write to, and gl_Position is set after it.
  return "#version 300 es\nprecision highp float;\nout vec4 o;\n" +
         Functions + "\nvoid main() { " + Body +
         " gl_Position = vec4(0.0); }\n";
}

class CodegenCallsConstructors : public CodegenFixture {
protected:
  JitKernel kernel(Module &M, StringRef Name) {
    Function *F = findFunction(M, Name);
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here
    // and an empty kernel returned, so the caller's valid() check ends the test.
    EXPECT_NE(F, nullptr) << Name.str();
    if (!F)
      return JitKernel();
    return Jit.compile(*F, {returnedValue(*F)});
  }
  JitHarness Jit;
};

TEST_F(CodegenCallsConstructors, MatrixConstructorsRunAsTheirDefinitions) {
  CodegenRun R = compileOk(Vertex, vertexShader(R"(
vec4 fromVecAndFloat(vec3 a, float b) { return vec4(mat2(a, b)); }
vec3 fromMat2(vec4 c, vec3 e) { return mat3(mat2(c.xy, c.zw)) * e; }
vec2 fromScalar(float s, vec3 e) { return mat3x2(s) * e; }
)",
                                                "o = fromVecAndFloat(vec3(1.0), 2.0) + "
                                                "fromMat2(vec4(1.0), vec3(1.0)).xyzz + "
                                                "fromScalar(3.0, vec3(1.0)).xyxy;"));
  ASSERT_TRUE(R.Module);
  Module &M = *R.Module;
  checkModule(M, "CodegenCallsConstructors", "MatrixConstructors", "");

  // mat2(vec3, float): column 0 is a.xy, column 1 is (a.z, b).
  JitKernel Mixed = kernel(M, "fromVecAndFloat");
  ASSERT_TRUE(Mixed.valid());
  // The arguments are flattened in order: a is (1, 2, 3) and b is 4. Reading the mat2 back as a
  // vec4 goes down the columns, so a correct matrix returns its inputs unchanged.
  EXPECT_EQ(Mixed.call({1, 2, 3, 4}), (std::vector<double>{1, 2, 3, 4}));

  // mat3(m2): the 2x2 corner, the rest from the identity; one column per
  // unit vector.
  JitKernel Up = kernel(M, "fromMat2");
  ASSERT_TRUE(Up.valid());
  // The first four numbers are c and the last three are e. The mat2 has columns (1, 2) and (3, 4),
  // and e = (1, 0, 0) selects column 0 of the mat3, which is (1, 2) extended by a zero.
  EXPECT_EQ(Up.call({1, 2, 3, 4, 1, 0, 0}), (std::vector<double>{1, 2, 0}));
  EXPECT_EQ(Up.call({1, 2, 3, 4, 0, 1, 0}), (std::vector<double>{3, 4, 0}));
  EXPECT_EQ(Up.call({1, 2, 3, 4, 0, 0, 1}), (std::vector<double>{0, 0, 1}));

  // mat3x2(s): s on the two diagonal places; the third column has no
  // diagonal element and stays zero.
  JitKernel Diagonal = kernel(M, "fromScalar");
  ASSERT_TRUE(Diagonal.valid());
  EXPECT_EQ(Diagonal.call({5, 1, 0, 0}), (std::vector<double>{5, 0}));
  EXPECT_EQ(Diagonal.call({5, 0, 1, 0}), (std::vector<double>{0, 5}));
  EXPECT_EQ(Diagonal.call({5, 0, 0, 1}), (std::vector<double>{0, 0}));

}

} // namespace

namespace {

std::string functionText(Module &M, StringRef Name) {
  Function *F = findFunction(M, Name);
  // A missing function yields a message in place of IR. Expected calls are then not found in it,
  // and the message appears in the failure output.
  if (!F)
    return "no function " + Name.str();
  std::string Text;
  raw_string_ostream OS(Text);
  F->print(OS);
  return Text;
}

class CodegenCallsBuiltins : public CodegenFixture {};

TEST_F(CodegenCallsBuiltins, TextureCallsTakeTheirOptionalArgumentsByForm) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision highp float;
uniform highp sampler2D s;
uniform highp sampler2DShadow sh;
uniform highp sampler2DMS ms;
layout(location = 0) out vec4 color;
vec4 plain(vec2 p) { return texture(s, p); }
vec4 lod(vec2 p, float l) { return textureLod(s, p, l); }
vec4 gathered(vec2 p) { return textureGather(s, p, 1); }
float shadow(vec3 p) { return texture(sh, p); }
ivec2 sized(int l) { return textureSize(s, l); }
ivec2 sizedMS() { return textureSize(ms); }
void main() {
  color = plain(vec2(0.5)) + lod(vec2(0.5), 2.0) + gathered(vec2(0.5)) +
          vec4(shadow(vec3(0.5)), vec2(sized(1)), float(sizedMS().x));
}
)");
  ASSERT_TRUE(R.Module);
  Module &M = *R.Module;
  checkModule(M, "CodegenCallsBuiltins", "TextureCalls", "");
  struct Case {
    const char *Function, *Checks;
  };
  // The precision statement covers float only, and int is mediump by default in a fragment shader.
  // That is why the level of textureSize is loaded as i16 and sign extended, and why the size
  // query returns 16-bit integers.
  const Case Cases[] = {
      // No level: an undefined level operand, the plain kind word.
      {"plain", "CHECK: call <4 x float> @llvm.vgpu.fsampler.{{.*}}(i32 0, "
                "<2 x i16> {{.*}}, <2 x float> {{.*}}, i32 undef, <4 x i32> "
                "<i32 128,"},
      // The third argument is the level.
      {"lod", "CHECK: [[L:%[0-9]+]] = load float, ptr %l{{[0-9]*}},\n"
              "CHECK: call <4 x float> @llvm.vgpu.fsampler.{{.*}}(i32 2, "
              "<2 x i16> {{.*}}, <2 x float> {{.*}}, i32 {{%[0-9]+}}"},
      // The third argument of a gather is the component.
      {"gathered", "CHECK: call <4 x float> @llvm.vgpu.gather4.{{.*}}(i32 1,"},
      // The reference rides in the coordinate; the kind word marks depth.
      {"shadow", "CHECK: @llvm.vgpu.fsampler.{{.*}}(i32 0, <2 x i16> {{.*}}, "
                 "<3 x float> {{.*}}, <4 x i32> <i32 2176,"},
      {"sized", "CHECK: [[L:%[0-9]+]] = load i16, ptr %l{{[0-9]*}},\n"
                "CHECK: [[W:%[0-9]+]] = sext i16 [[L]] to i32\n"
                "CHECK: call <4 x i16> @llvm.vgpu.getsize.i16(i32 [[W]],"},
      // textureSize of a multisample sampler has no level.
      {"sizedMS", "CHECK: call <4 x i16> @llvm.vgpu.getsize.i16(i32 undef,"},
  };
  for (const Case &C : Cases) {
    // Each pattern is matched against the text of one function, so a call in another helper or in
    // main cannot satisfy it.
    std::string T = functionText(M, C.Function);
    EXPECT_TRUE(fileCheck(T, C.Checks)) << T;
  }
}

TEST_F(CodegenCallsBuiltins, OneArgumentBuiltinsReachTheirEmitters) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision highp float;
layout(location = 0) out vec4 color;
float logs(float x) { return log(x) + log2(x) + sqrt(x) + inversesqrt(x); }
float sine(float x) { return sin(x); }
float square(mat3 m) { return inverse(m)[1][1]; }
vec4 twice(mat2 m) { return vec4(m * 2.0); }
float once(mat2 m) { return inverse(mat2(twice(m)))[0][0]; }
void main() {
  color = vec4(logs(2.0), sine(100.0), square(mat3(2.0)), once(mat2(1.0)));
}
)");
  ASSERT_TRUE(R.Module);
  Module &M = *R.Module;
  checkModule(M, "CodegenCallsBuiltins", "OneArgument", "");
  // log, log2, sqrt and inversesqrt of |x|.
  std::string Logs = functionText(M, "logs");
  // log and log2 both end in the base 2 intrinsic, because ln x is log2 x times ln 2. Capturing
  // each fabs result ties every call to its own absolute value.
  EXPECT_TRUE(fileCheck(Logs, R"(
CHECK: [[X:%[0-9]+]] = load float, ptr %x
CHECK: [[A:%[0-9]+]] = call float @llvm.fabs.f32(float [[X]])
CHECK: call float @llvm.log2.f32(float [[A]])
CHECK: [[B:%[0-9]+]] = call float @llvm.fabs.f32(float [[X]])
CHECK: call float @llvm.log2.f32(float [[B]])
CHECK: [[C:%[0-9]+]] = call float @llvm.fabs.f32(float [[X]])
CHECK: call float @llvm.sqrt.f32(float [[C]])
CHECK: [[D:%[0-9]+]] = call float @llvm.fabs.f32(float [[X]])
CHECK: call float @llvm.vgpu.rsq.f32(float [[D]])
)")) << Logs;
  // sin goes through the range reduction (a floor) first.
  std::string Sine = functionText(M, "sine");
  EXPECT_TRUE(fileCheck(Sine, R"(
CHECK: @llvm.vgpu.floor.f32
CHECK: @llvm.sin.f32
)")) << Sine;
  // The 3x3 inverse: one reciprocal of the determinant.
  std::string Square = functionText(M, "square");
  // The count line consumes one reciprocal and the line after it rejects another in the rest of
  // the function. Dividing each of the nine elements separately would fail here.
  EXPECT_TRUE(fileCheck(Square, R"(
CHECK-COUNT-1: @llvm.vgpu.rcp.f32
CHECK-NOT: @llvm.vgpu.rcp.f32
)")) << Square;
  // inverse(f(m)) calls f once.
  std::string Once = functionText(M, "once");
  // An inverse uses each element of its operand several times. If the operand were evaluated again
  // at each use, the call inside it would be repeated, along with any side effects.
  unsigned Calls = 0;
  for (const BasicBlock &BB : *findFunction(M, "once"))
    for (const Instruction &I : BB)
      if (auto *C = dyn_cast<CallInst>(&I))
        if (C->getCalledFunction() &&
            C->getCalledFunction()->getName().starts_with("twice"))
          ++Calls;
  EXPECT_EQ(Calls, 1u) << Once;
}

TEST_F(CodegenCallsBuiltins, MediumpMinAndMaxStayAt16Bits) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
precision mediump float;
layout(location = 0) out vec4 color;
float low(float h) { return min(h, 1.0) + max(2.0, h); }
void main() { color = vec4(low(0.5)); }
)");
  ASSERT_TRUE(R.Module);
  std::string Low = functionText(*R.Module, "low");
  // The literals must become 16-bit constants too: 0xH3C00 is 1.0 and 0xH4000 is 2.0. Matching the
  // loaded half directly as the operand leaves no room for widening in between, and the argument
  // order of the source is kept.
  EXPECT_TRUE(fileCheck(Low, R"(
CHECK: [[H:%[0-9]+]] = load half, ptr %h
CHECK: call half @llvm.vgpu.min.f16(half [[H]], half 0xH3C00)
CHECK: call half @llvm.vgpu.max.f16(half 0xH4000, half [[H]])
)")) << Low;
}

TEST_F(CodegenCallsBuiltins, NonSquareInverseIsFatal) {
  Codegen &G = generator(Fragment, 310);
  LLVMIRGen &IR = *G.IRGenerator;
  // The generator gets an open block to emit into, as it would have inside a real function, before
  // the node is dispatched.
  auto *F = Function::Create(FunctionType::get(IR.voidTy, false),
                             Function::ExternalLinkage, "f", IR.module);
  auto *BB = BasicBlock::Create(*IR.llvmContext, "entry", F);
  ReturnInst::Create(*IR.llvmContext, BB);
  IR.currentFunction = F;
  IR.insertBlock = BB;
  IR.moduleUpdater.insertBlock = BB;
  // GLSL defines inverse for square matrices only, so the node is built by hand. Size 2 with 3
  // rows gives the six components allocated below.
  TSlType M23(EbtFloat, EvqConst);
  M23.setSize(2);
  M23.setMatrix(true);
  M23.setMatrixRows(3);
  M23.setPrecision(3);
  auto *U = static_cast<ConstantUnion *>(
      GetGlobalPoolAllocator().allocate(sizeof(ConstantUnion) * 6));
  for (int I = 0; I < 6; ++I)
    new (&U[I]) ConstantUnion(ConstantUnion::fromFloat(float(I)));
  auto *Inverse = new TAstUnaryNode(EOpInverse, M23);
  Inverse->setOperand(new TAstConstantNode(U, M23));
  EXPECT_THROW(G.dispatch(Inverse), vgpu::FatalError);
}

TEST_F(CodegenCallsBuiltins, SeveralArgumentBuiltins) {
  CodegenRun R = compileOk(Compute, R"(#version 310 es
layout(local_size_x = 1) in;
shared uint v;
uint swap(uint c, uint d) { return atomicCompSwap(v, c, d); }
uint wide(uint x, uint y) { uint h; uint l; umulExtended(x, y, h, l); return h + l; }
float comma(float x) { float y = x; return (y = y + 1.0, y * 2.0); }
void main() { v = swap(1u, 2u) + wide(5u, 6u) + uint(comma(1.0)); }
)");
  ASSERT_TRUE(R.Module);
  Module &M = *R.Module;
  checkModule(M, "CodegenCallsBuiltins", "SeveralArguments", "");
  // The data goes to the emitter before the compare value; the generic
  // exchange of shared memory takes (compare, new).
  std::string Shared = functionText(M, "swap");
  // In atomicCompSwap(v, c, d), c is the compare value and d the new one. The loads come in the
  // order d, c, yet the exchange must name c first; the captures catch a swap that the types alone
  // would allow.
  EXPECT_TRUE(fileCheck(Shared, R"(
CHECK: [[D:%[0-9]+]] = load i32, ptr %d
CHECK: [[C:%[0-9]+]] = load i32, ptr %c
CHECK: @llvm.atomic.cmp.swap.{{.*}}, i32 [[C]], i32 [[D]])
)")) << Shared;
  // umulExtended writes its out arguments; the comma keeps its last
  // operand.
  std::string Comma = functionText(M, "comma");
  // The multiplication must use the sum itself, captured as Y. This shows that the left side of
  // the comma is evaluated first and that its assigned value is what the right side sees.
  EXPECT_TRUE(fileCheck(Comma, R"(
CHECK: [[Y:%[0-9]+]] = fadd float
CHECK: [[R:%[0-9]+]] = fmul float [[Y]], 2.0
CHECK: store float [[R]]
)")) << Comma;
}

} // namespace

namespace {

class CodegenCallsFramebuffer : public CodegenFixture {};

TEST_F(CodegenCallsFramebuffer, InoutReadsFetchAtTheUnpatchedCoordinate) {
  // The statement names color three times: once as the target and twice as a source. Each source
  // use does its own fetch, which is why two sampler calls are expected.
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
#extension GL_EXT_shader_framebuffer_fetch : require
precision highp float;
layout(location = 0) inout vec4 color;
void main() { color = color * 0.5 + color; }
)");
  ASSERT_TRUE(R.Module);
  Module &M = *R.Module;
  // The pattern after CHECK-NOT leaves out the closing quote on purpose. LLVM adds a suffix to a
  // name that is already taken, so a second global made for the second read would still match and
  // fail the test.
  checkModule(M, "CodegenCallsFramebuffer", "InoutReads", R"(
CHECK: @"$unpatchedFragCoord" = private global <4 x float>
CHECK-NOT: @"$unpatchedFragCoord
CHECK: define void @main()
CHECK: load i16, ptr @gl_SampleID
CHECK: load <4 x float>, ptr @"$unpatchedFragCoord"
CHECK: @llvm.vgpu.get.sym.loc.by.enum.{{.*}}(ptr @"$inoutSamplercolor"
CHECK: call <4 x float> @llvm.vgpu.isampler
CHECK: load <4 x float>, ptr @"$unpatchedFragCoord"
CHECK: call <4 x float> @llvm.vgpu.isampler
)");
  // Both references are reads of the framebuffer, none of the output.
  EXPECT_EQ(R.count("call <4 x float> @llvm.vgpu.isampler"), 2u);
}

TEST_F(CodegenCallsFramebuffer, ArrayElementReadsUseTheCompactedIndex) {
  CodegenRun R = compileOk(Fragment, R"(#version 310 es
#extension GL_EXT_shader_framebuffer_fetch : require
precision highp float;
layout(location = 0) inout vec4 c[4];
void main() { c[3] = c[3] * 0.5; }
)");
  ASSERT_TRUE(R.Module);
  // Only c[3] is referenced, so its mask has bit 3 alone and the element is renumbered to 0. The
  // table is asked of the generator that ran the compile, and a null result would mean that no
  // remap was recorded for c.
  const std::vector<int32_t> *Remap = R.Gen->getArrayElementRemap("c");
  ASSERT_NE(Remap, nullptr);
  EXPECT_EQ(*Remap, (std::vector<int32_t>{-1, -1, -1, 0}));
  // Element 3 is read as element 0 of the replacement: one sampler, no
  // element address into it.
  checkModule(*R.Module, "CodegenCallsFramebuffer", "ArrayElement", R"(
CHECK: define void @main()
CHECK: @llvm.vgpu.get.sym.loc.by.enum.{{.*}}(ptr @"$inoutSamplerc"
CHECK-NOT: getelementptr {{.*}}@"$inoutSamplerc"
CHECK: call <4 x float> @llvm.vgpu.isampler
)");
}

} // namespace
