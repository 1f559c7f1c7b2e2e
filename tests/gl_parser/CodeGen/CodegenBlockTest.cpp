//===- CodegenBlockTest.cpp - Access into uniform and buffer blocks ------===//
//
// Byte offsets of block accesses against glslangValidator's reflection,
// the reflection names and marks of the sub-elements an access reaches,
// row-major columns, copies between block memory and variables, constant
// matrices stored into buffers, dynamic indexes into arrays of blocks and
// an over-large uniform block met by every expression form.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/CodeGen/AST_Printer.h"
#include "gl_parser/MachineIndependent/AstBuilder.h"
#include "gl_parser/MachineIndependent/AstNode.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace vglc_test;
using namespace llvm;

namespace {

// The byte offset from a named pointer (a null pointer) that P reaches
// through ptrtoint, add, mul and inttoptr; none for any other address.
std::optional<int64_t> offsetOf(const Value *V);

std::optional<int64_t> integerOf(const Value *V) {
  if (auto *C = dyn_cast<ConstantInt>(V))
    return C->getSExtValue();
  auto *O = dyn_cast<Operator>(V);
  if (!O)
    return std::nullopt;
  switch (O->getOpcode()) {
  case Instruction::PtrToInt:
    return offsetOf(O->getOperand(0));
  case Instruction::SExt:
  case Instruction::ZExt:
  case Instruction::Trunc:
    return integerOf(O->getOperand(0));
  case Instruction::Add:
  case Instruction::Mul: {
    auto A = integerOf(O->getOperand(0)), B = integerOf(O->getOperand(1));
    if (!A || !B)
      return std::nullopt;
    return O->getOpcode() == Instruction::Add ? *A + *B : *A * *B;
  }
  default:
    return std::nullopt;
  }
}

std::optional<int64_t> offsetOf(const Value *V) {
  if (isa<ConstantPointerNull>(V))
    return 0;
  auto *O = dyn_cast<Operator>(V);
  if (O && O->getOpcode() == Instruction::IntToPtr)
    return integerOf(O->getOperand(0));
  return std::nullopt;
}

// The byte offsets of the loads of main that read block memory, in order.
std::vector<int64_t> blockLoadOffsets(const Module &M) {
  std::vector<int64_t> Out;
  const Function *Main = M.getFunction("main");
  if (!Main)
    return Out;
  for (const Instruction &I : instructions(*Main))
    if (auto *L = dyn_cast<LoadInst>(&I))
      if (L->getPointerAddressSpace() != 0)
        if (auto Off = offsetOf(L->getPointerOperand()))
          Out.push_back(*Off);
  return Out;
}

// The same for the stores of main of values of type Ty.
std::vector<int64_t> blockStoreOffsets(const Module &M, const Type *Ty) {
  std::vector<int64_t> Out;
  const Function *Main = M.getFunction("main");
  if (!Main)
    return Out;
  for (const Instruction &I : instructions(*Main))
    if (auto *S = dyn_cast<StoreInst>(&I))
      if (S->getPointerAddressSpace() != 0 &&
          S->getValueOperand()->getType() == Ty)
        if (auto Off = offsetOf(S->getPointerOperand()))
          Out.push_back(*Off);
  return Out;
}

struct Reflected {
  int64_t Offset = -1;
  int64_t ArrayStride = 0;
};

// glslangValidator's reflection of Source (a fragment shader), by name;
// empty when the validator is not installed.
std::map<std::string, Reflected> reflect(const std::string &Source) {
  std::map<std::string, Reflected> Out;
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
    return Out;
  char Path[] = "/tmp/vglc-reflect-XXXXXX.frag";
  int Fd = mkstemps(Path, 5);
  if (Fd < 0)
    return Out;
  {
    std::ofstream(Path) << Source;
  }
  std::string Command = std::string("glslangValidator -l -q "
                                    "--reflect-all-block-variables ") +
                        Path + " 2>&1";
  FILE *P = popen(Command.c_str(), "r");
  std::string Text;
  if (P) {
    char Buffer[512];
    while (fgets(Buffer, sizeof(Buffer), P))
      Text += Buffer;
    pclose(P);
  }
  close(Fd);
  std::remove(Path);
  std::regex Line(R"(^([^:\s]+): offset (-?\d+),.*?(arrayStride (\d+))?.*$)");
  std::istringstream In(Text);
  for (std::string L; std::getline(In, L);) {
    std::smatch M;
    if (!std::regex_match(L, M, Line))
      continue;
    Reflected R;
    R.Offset = std::stoll(M[2]);
    size_t At = L.find("arrayStride ");
    if (At != std::string::npos && (At == 0 || L[At - 1] == ' '))
      R.ArrayStride = std::stoll(L.substr(At + 12));
    Out.emplace(M[1], R);
  }
  return Out;
}

// The reflection of one name (a failure when it is missing).
Reflected reflectedAt(const std::map<std::string, Reflected> &R,
                      const std::string &Name) {
  auto It = R.find(Name);
  EXPECT_NE(It, R.end()) << Name << " not reflected";
  return It == R.end() ? Reflected() : It->second;
}

const char *LayoutDeclarations = R"(#version 310 es
precision highp float;
struct S { vec3 a; float b[2]; mat2 m; };
struct Inner { float f; vec2 g; };
struct Outer { float h; Inner in2[2]; };
layout(std140) uniform Blk {
  vec3 v; S s; layout(row_major) mat3 rm; float arr[3]; Outer o;
} blk;
layout(std430, binding = 0) buffer Buf {
  vec2 x; S s2[2]; layout(row_major) mat2 rm2; Outer o2; float data[];
} buf;
layout(location = 0) out vec4 color;
)";

class CodegenBlockLayoutTest : public CodegenFixture {};

// Each access reads one member; its loads must address glslang's offset of
// that member (plus the element's stride, plus the matrix column's stride
// and the rows of a row-major column).
TEST_F(CodegenBlockLayoutTest, OffsetsAndStridesMatchReflection) {
  std::string Source = std::string(LayoutDeclarations) +
                       "void main() { color = vec4(blk.v.x + blk.s.b[1] + "
                       "blk.rm[1].x + blk.o.in2[1].g.y + buf.s2[1].b[1] + "
                       "buf.data[3] + buf.rm2[0].x + buf.o2.in2[1].f); }\n";
  std::map<std::string, Reflected> R = reflect(Source);
  if (R.empty())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto At = [&](const std::string &Name) { return reflectedAt(R, Name); };
  struct Case {
    const char *Access;
    std::vector<int64_t> Offsets;
  };
  // std140: a mat3 row is 16 bytes apart; std430 row-major mat2 rows 8.
  int64_t RM = At("Blk.rm").Offset, RM2 = At("Buf.rm2").Offset;
  std::vector<Case> Cases = {
      {"blk.v.y", {At("Blk.v").Offset}},
      {"blk.s.a.x", {At("Blk.s.a").Offset}},
      {"blk.s.b[1]", {At("Blk.s.b").Offset + At("Blk.s.b").ArrayStride}},
      {"blk.s.m[1].y", {At("Blk.s.m").Offset + 16}},
      {"blk.rm[2].z", {RM + 8, RM + 8 + 16, RM + 8 + 32}},
      {"blk.arr[2]", {At("Blk.arr").Offset + 2 * At("Blk.arr").ArrayStride}},
      {"blk.o.in2[1].g.y", {At("Blk.o.in2[1].g").Offset}},
      {"buf.x.y", {At("Buf.x").Offset}},
      {"buf.s2[1].a.x", {At("Buf.s2[1].a").Offset}},
      {"buf.s2[1].b[1]",
       {At("Buf.s2[1].b").Offset + At("Buf.s2[1].b").ArrayStride}},
      {"buf.s2[0].m[1].x", {At("Buf.s2[0].m").Offset + 8}},
      {"buf.rm2[1].y", {RM2 + 4, RM2 + 4 + 8}},
      {"buf.o2.in2[1].f", {At("Buf.o2.in2[1].f").Offset}},
      {"buf.data[3]", {At("Buf.data").Offset + 3 * At("Buf.data").ArrayStride}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Access);
    std::string Shader = std::string(LayoutDeclarations) +
                         "void main() { color = vec4(" + C.Access + "); }\n";
    CodegenRun Run = compileOk(Fragment, Shader);
    if (!Run.Module)
      continue;
    EXPECT_EQ(blockLoadOffsets(*Run.Module), C.Offsets) << Run.text();
  }
}

// Members of blocks without an instance name are named alone in the tree;
// their own types carry the block's packing and matrix layout, so index
// chains, whole-member copies and the syntax-tree blob all see them.
const char *UnnamedBlockDeclarations = R"(#version 310 es
precision highp float;
struct Inner { float f; vec2 g; mat2 m; };
struct Outer { float h; Inner in2[2]; };
layout(std140, row_major) uniform UBlk {
  vec3 v; layout(column_major) mat3 cm; mat3 rm; float arr[3]; Outer o;
  mat2x3 rmArr[2];
};
layout(std430, binding = 0) buffer SBlk {
  vec2 x; layout(row_major) mat2 rm2; mat3 cm2; float farr[3]; Outer o2;
  float data[];
};
layout(location = 0) out vec4 color;
)";

TEST_F(CodegenBlockLayoutTest, UnnamedBlockMembersMatchReflectionOnBothPaths) {
  std::string Reads;
  for (const char *Access :
       {"v.x", "cm[1].y", "rm[2].z", "arr[2]", "o.in2[1].g.y",
        "o.in2[1].m[1].x", "rmArr[1][1].y", "x.y", "rm2[1].x", "cm2[2].y",
        "farr[1]", "o2.in2[1].m[1].y", "data[3]"})
    Reads += std::string(Reads.empty() ? "" : " + ") + Access;
  std::map<std::string, Reflected> R =
      reflect(std::string(UnnamedBlockDeclarations) +
              "void main() { color = vec4(" + Reads + "); }\n");
  if (R.empty())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto At = [&](const std::string &Name) { return reflectedAt(R, Name); };
  auto Off = [&](const std::string &Name) { return At(Name).Offset; };
  // Matrix strides: std140 rows and columns 16 bytes apart; std430 a
  // two-component row or column 8, a three-component one 16.
  int64_t RM = Off("rm"), M = Off("o.in2[1].m"),
          RA = Off("rmArr") + At("rmArr").ArrayStride, RM2 = Off("rm2");
  struct Case {
    const char *Body;
    std::vector<int64_t> Offsets;
  };
  std::vector<Case> Cases = {
      {"color = vec4(v.y);", {Off("v")}},
      {"color = vec4(cm[1].y);", {Off("cm") + 16}},
      {"color = vec4(rm[2].z);", {RM + 8, RM + 8 + 16, RM + 8 + 32}},
      {"color = vec4(arr[2]);", {Off("arr") + 2 * At("arr").ArrayStride}},
      {"color = vec4(o.in2[1].g.y);", {Off("o.in2[1].g")}},
      {"color = vec4(o.in2[1].m[1].x);", {M + 4, M + 4 + 16}},
      {"color = vec4(rmArr[1][1].y);", {RA + 4, RA + 4 + 16, RA + 4 + 32}},
      {"color = vec4(x.y);", {Off("x")}},
      {"color = vec4(rm2[1].x);", {RM2 + 4, RM2 + 4 + 8}},
      {"color = vec4(cm2[2].y);", {Off("cm2") + 32}},
      {"color = vec4(farr[1]);", {Off("farr") + At("farr").ArrayStride}},
      {"color = vec4(o2.in2[1].m[1].y);", {Off("o2.in2[1].m") + 8}},
      {"color = vec4(data[3]);", {Off("data") + 3 * At("data").ArrayStride}},
      // Whole members: no index chain to take the layout from.
      {"float t[3] = arr; color = vec4(t[1]);",
       {Off("arr"), Off("arr") + 16, Off("arr") + 32}},
      {"float t[3] = farr; color = vec4(t[1]);",
       {Off("farr"), Off("farr") + 4, Off("farr") + 8}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Body);
    std::string Shader = std::string(UnnamedBlockDeclarations) +
                         "void main() { " + C.Body + " }\n";
    CodegenRun Direct = compileOk(Fragment, Shader);
    if (Direct.Module) {
      EXPECT_EQ(blockLoadOffsets(*Direct.Module), C.Offsets) << Direct.text();
    }
    // The blob path: the tree written at compile time, read back and
    // generated at link time.
    CodegenRun Cached = compile(Fragment, Shader, [](VGLC_SHADER_OPTIONS &O) {
      O.allVGLCOptions[0] |= 1u << 17; // enableASTBlobCaching
    });
    ASSERT_TRUE(Cached.Ok) << Cached.Log;
    const void *Blob = Cached.Compiler->getClientBuffer();
    uint32_t Size = Cached.Compiler->getClientBufferSize();
    ASSERT_TRUE(Blob && Size);
    AST_Printer Reader(nullptr, nullptr, nullptr);
    auto MakeRequest = blobRequestMaker(ctx());
    std::unique_ptr<Module> Rebuilt(Reader.read(Blob, Size, MakeRequest));
    ASSERT_TRUE(Rebuilt);
    EXPECT_EQ(blockLoadOffsets(*Rebuilt), C.Offsets);
  }
}

class CodegenBlockReflectionTest : public CodegenFixture {
protected:
  static bool active(const Symbol *S) {
    const uint32_t Active = (1u << 14) | (1u << 24);
    return S && (S->flags & Active) == Active;
  }
};

TEST_F(CodegenBlockReflectionTest, AccessesMarkTheSubElementsTheyReach) {
  CodegenRun Run = compileOk(Fragment, R"(#version 310 es
precision highp float;
struct P { float a; vec2 b; };
layout(std140) uniform Blk { vec4 m; vec4 unused; P arr[3]; } blk;
uniform int i;
layout(location = 0) out vec4 color;
void main() { color = blk.m + vec4(blk.arr[i].a); }
)");
  ASSERT_TRUE(Run.Module);
  // A constant index into an unsized array names element 0.
  // The plain member is active, its neighbour is not.
  Symbol *M = nullptr, *Unused = nullptr;
  for (Symbol *S :
       Run.Gen->getSymbolManager().getSymbolList(CategoryUniformSubElement)) {
    llvm::StringRef N(S->name);
    if (N.ends_with(".m"))
      M = S;
    if (N.ends_with(".unused"))
      Unused = S;
  }
  EXPECT_TRUE(active(M));
  EXPECT_FALSE(active(Unused));
  // A dynamic index marks that member of every element, and no other.
  unsigned MarkedA = 0, MarkedB = 0;
  for (Symbol *S :
       Run.Gen->getSymbolManager().getSymbolList(CategoryUniformSubElement)) {
    llvm::StringRef N(S->name);
    if (N.contains(".arr[") && N.ends_with("].a") && active(S))
      ++MarkedA;
    if (N.contains(".arr[") && N.ends_with("].b") && active(S))
      ++MarkedB;
  }
  EXPECT_EQ(MarkedA, 3u);
  EXPECT_EQ(MarkedB, 0u);
}


class CodegenBlockAccessTest : public CodegenFixture {};

// ubos[i++] selects the block once: the index is read and stepped once.
TEST_F(CodegenBlockAccessTest, BlockArrayIndexIsGeneratedOnce) {
  CodegenRun Run = compileOk(Fragment, R"(#version 320 es
precision highp float;
precision highp int;
layout(std140) uniform U { vec4 v; } ubos[4];
uniform int start;
layout(location = 0) out vec4 color;
void main() { int i = start; color = ubos[i++].v; color.x += float(i); }
)");
  ASSERT_TRUE(Run.Module);
  EXPECT_EQ(Run.count("call i32 @llvm.vgpu.dynamic.ubo.index("), 1u)
      << Run.text();
  // i: zeroed, initialised, stepped once.
  EXPECT_EQ(Run.count(", ptr %i,"), 3u) << Run.text();
}


// Two vec3 members of a std140 structure into a local variable: one load
// at each member's block offset, one store through each element pointer.
TEST_F(CodegenBlockAccessTest, StructureCopiedOutOfBlockFollowsTheLayout) {
  CodegenRun Run = compileOk(Fragment, R"(#version 310 es
precision highp float;
struct T { vec3 p; vec3 q; };
layout(std140) uniform Blk { float f; T t; } blk;
layout(location = 0) out vec4 color;
void main() { T local = blk.t; color = vec4(local.p + local.q, 1.0); }
)");
  ASSERT_TRUE(Run.Module);
  EXPECT_EQ(blockLoadOffsets(*Run.Module), (std::vector<int64_t>{16, 32}))
      << Run.text();
  checkModule(*Run.Module, "CodegenBlockAccessTest", "StructCopy", R"(
    CHECK-LABEL: define {{.*}}@main(
    CHECK: load <3 x float>
    CHECK: store <3 x float> {{.*}}, ptr [[P:%[^ ]+]]
    CHECK: load <3 x float>
    CHECK: store <3 x float>
  )");
}

// A column-major mat2 into a row-major buffer member: two column loads,
// two row vectors built by extraction, stored at 0 and the stride.
TEST_F(CodegenBlockAccessTest, MatrixCopiedIntoRowMajorMemberIsTransposed) {
  CodegenRun Run = compileOk(Fragment, R"(#version 310 es
precision highp float;
layout(std430, binding = 0) buffer Src { mat2 m; } src;
layout(std430, binding = 1) buffer Dst { float pad; layout(row_major) mat2 m; } dst;
layout(location = 0) out vec4 color;
void main() { dst.m = src.m; color = vec4(1.0); }
)");
  ASSERT_TRUE(Run.Module);
  checkModule(*Run.Module, "CodegenBlockAccessTest", "RowMajorCopy", R"(
    CHECK-LABEL: define {{.*}}@main(
    CHECK: [[C0:%[0-9]+]] = load <2 x float>
    CHECK: [[C1:%[0-9]+]] = load <2 x float>
    CHECK: extractelement <2 x float> [[C0]], i32 0
    CHECK: extractelement <2 x float> [[C1]], i32 0
    CHECK: store <2 x float>
    CHECK: extractelement <2 x float> [[C0]], i32 1
    CHECK: extractelement <2 x float> [[C1]], i32 1
    CHECK: store <2 x float>
  )");
}

// Constant matrices into buffer members: column vectors (1, 2) and (3, 4)
// for column-major, row vectors (1, 3) and (2, 4) for row-major, at 0 and
// the stride from the member.
TEST_F(CodegenBlockAccessTest, ConstantMatrixStoresFollowMajorness) {
  struct Case {
    const char *Layout;
    const char *First, *Second;
  } Cases[] = {
      {"column_major", "<float 1.000000e+00, float 2.000000e+00>",
       "<float 3.000000e+00, float 4.000000e+00>"},
      {"row_major", "<float 1.000000e+00, float 3.000000e+00>",
       "<float 2.000000e+00, float 4.000000e+00>"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Layout);
    CodegenRun Run = compileOk(Fragment, std::string(R"(#version 310 es
precision highp float;
layout(std430, binding = 0) buffer B { vec2 pad; layout()") + C.Layout +
                                             R"() mat2 m; } b;
layout(location = 0) out vec4 color;
void main() { b.m = mat2(1.0, 2.0, 3.0, 4.0); color = vec4(1.0); }
)");
    ASSERT_TRUE(Run.Module);
    std::string Text = Run.text();
    size_t First = Text.find(std::string("store <2 x float> ") + C.First);
    size_t Second = Text.find(std::string("store <2 x float> ") + C.Second);
    EXPECT_NE(First, std::string::npos) << Text;
    EXPECT_NE(Second, std::string::npos) << Text;
    EXPECT_LT(First, Second);
    // pad is 8 bytes, the std430 mat2 stride 8: rows or columns at 8 and 16.
    Type *V2 = FixedVectorType::get(Type::getFloatTy(Run.Module->getContext()), 2);
    EXPECT_EQ(blockStoreOffsets(*Run.Module, V2),
              (std::vector<int64_t>{8, 16}));
  }
}

// An over-large uniform block read in every expression form: one message,
// the compile fails, and nothing is built on the missing operands.
TEST_F(CodegenBlockAccessTest, OverLargeBlockFailsOnceInEveryForm) {
  uint32_t Max = ctx()->getMaxUniformBlockSize();
  uint32_t Vectors = Max / 16 + 1;
  std::string Source = std::string(R"(#version 310 es
precision highp float;
struct P { vec4 a; mat2 m; };
layout(std140) uniform Big { vec4 v[)") + std::to_string(Vectors) +
                       R"(]; P p; layout(row_major) mat3 rm; } big;
uniform int i;
layout(location = 0) out vec4 color;
void main() {
  vec4 x = big.v[1] + big.v[i] + big.p.a + vec4(big.p.m[1], big.rm[i].xy);
  P local = big.p;
  bool b = big.v[0].x > 0.0 && (x.y++ > 0.0);
  x.xy = big.v[i].yx * big.p.m;
  x += vec4(big.rm[1], 0.0);
  color = b ^^ (big.v[2].z < 1.0) ? x : local.a;
}
)";
  CodegenRun Run = compile(Fragment, Source);
  EXPECT_FALSE(Run.Ok);
  EXPECT_FALSE(Run.Fatal) << Run.Log;
  std::string Message = "array too large for the device's resource limits";
  size_t First = Run.Log.find(Message);
  ASSERT_NE(First, std::string::npos) << Run.Log;
  EXPECT_EQ(Run.Log.find(Message, First + 1), std::string::npos) << Run.Log;
}

class CodegenBlockFlatteningTest : public CodegenFixture {
protected:
  static TSlType *field(uint32_t Basic, const char *Name, int ArraySize = 0) {
    auto *T = new TSlType(Basic, EvqTemporary, 1);
    T->setPrecision(EbpHigh);
    T->setNameB(Name, std::strlen(Name));
    if (ArraySize)
      T->setArray(true, ArraySize);
    return T;
  }
  static TSlType *structure(const char *Name, std::vector<TSlType *> Fields) {
    auto *List = newPoolObject<TTypeList>();
    for (TSlType *F : Fields)
      List->push_back(TTypeLine{F, 0});
    auto *T = new TSlType(EbtStruct, EvqTemporary, 1);
    T->setStruct(List);
    T->setNameB(Name, std::strlen(Name));
    return T;
  }
  static std::vector<uint32_t> dims(const Symbol *S) {
    if (!S->type.arraySizes)
      return {};
    return std::vector<uint32_t>(S->type.arraySizes->begin(),
                                 S->type.arraySizes->end());
  }
};

// A per-vertex input of three vertices: every member record takes the
// vertex dimension first; a structure member gives records of its leaves
// only; without a location none is given.
TEST_F(CodegenBlockFlatteningTest, MemberRecordsTakeTheParentShape) {
  Codegen &G = generator(Geometry);
  auto *VertexDims = newPoolObject<TArraySizes>();
  VertexDims->push_back(3);
  SymbolType ParentType(StcVec2 + 2, 3, true, EvqInput, 3, 0, 0, nullptr,
                        VertexDims, EbtFloat, 0, 0, 0, 0, 4, 0, 3);
  Symbol *Parent = G.getSymbolManager().createSymbol(ParentType, 2);
  Parent->name = "v";
  std::vector<Symbol *> List;
  int32_t None = -1;
  G.declareStructMemberSymbols(Parent, *field(EbtFloat, "f"), 0, List, None);
  G.declareStructMemberSymbols(Parent, *field(EbtFloat, "w", 2), 1, List,
                               None);
  G.declareStructMemberSymbols(
      Parent, *structure("s", {field(EbtFloat, "x"), field(EbtFloat, "y")}), 2,
      List, None);
  ASSERT_EQ(List.size(), 4u);
  EXPECT_EQ(List[0]->name, "v.f");
  EXPECT_EQ(dims(List[0]), (std::vector<uint32_t>{3}));
  EXPECT_EQ(List[0]->type.arraySize, 3u);
  EXPECT_EQ(List[1]->name, "v.w");
  EXPECT_EQ(dims(List[1]), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(List[1]->type.arraySize, 3u);
  EXPECT_EQ(List[2]->name, "v.s.x");
  EXPECT_EQ(List[3]->name, "v.s.y");
  EXPECT_EQ(None, -1);
  for (Symbol *S : List)
    EXPECT_EQ(S->getLocation(), 0xFFFFu) << S->name;

  // With a running location the leaves of a structure member follow it.
  std::vector<Symbol *> Placed;
  int32_t Location = 4;
  G.declareStructMemberSymbols(
      Parent, *structure("s", {field(EbtFloat, "x"), field(EbtFloat, "y")}), 0,
      Placed, Location);
  ASSERT_EQ(Placed.size(), 2u);
  EXPECT_EQ(Placed[0]->getLocation(), 4u);
  EXPECT_EQ(Placed[1]->getLocation(), 5u);
}

TEST_F(CodegenBlockFlatteningTest, OpaqueArrayOfArraysElementNeedsTwoIndexes) {
  Codegen &G = generator(Fragment);
  TSlType Samplers(EbtSampler2D, EvqUniform, 1);
  auto *D = newPoolObject<TArraySizes>();
  D->assign({2, 3});
  Samplers.setArray(true, 2);
  Samplers.setArraySizes(D);
  auto *S = new TAstSymbolNode(7, "s", Samplers);
  auto Index = [](TAstNode *Base, const TSlType &T, int I) {
    ConstantUnion *V = newConstantArray(1);
    V[0].setIConst(I);
    auto *N = new TAstBinaryNode(EOpIndexDirect, T);
    N->setLeft(Base);
    N->setRight(new TAstConstantNode(V, TSlType(EbtInt, EvqConst)));
    return N;
  };
  TSlType Row(Samplers);
  TSlType::copyElementType(Row, Samplers);
  TSlType One(EbtSampler2D, EvqUniform, 1);
  TAstBinaryNode *Once = Index(S, One, 1);
  TAstBinaryNode *Twice = Index(Index(S, Row, 1), One, 2);
  EXPECT_TRUE(G.isOpaqueArrayOfArraysElement(Twice));
  EXPECT_FALSE(G.isOpaqueArrayOfArraysElement(Once));
  EXPECT_FALSE(G.isOpaqueArrayOfArraysElement(Twice->getLeft()));
}

} // namespace
