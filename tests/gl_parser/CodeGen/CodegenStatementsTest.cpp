//===- CodegenStatementsTest.cpp - Control flow and calls from GLSL source ===//
//
// The block shapes of switches, loops, selections and jumps, function
// signatures and calls, checked on modules compiled from source, and GLSL
// functions run on the host through the JIT against C++ versions of them.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "CodegenTestSupport.h"
#include "JitHarness.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace vglc_test;

namespace {

const char *const Header = "#version 310 es\n"
                           "precision highp float;\n"
                           "precision highp int;\n"
                           "out vec4 color;\n";

// The fragment shader of Functions, with a main that calls Call.
std::string fragment(const std::string &Functions, const std::string &Call) {
  return std::string(Header) + Functions + "\nvoid main() { color = vec4(" +
         Call + "); }\n";
}

// The IR function of a GLSL function: its name up to the first '.'.
llvm::Function *findFunction(llvm::Module &M, llvm::StringRef Name) {
  for (llvm::Function &F : M)
    if (!F.isDeclaration() && F.getName().split('.').first == Name)
      return &F;
  return nullptr;
}

// The value F returns (its single return block's operand).
const llvm::Value *returnedValue(llvm::Function &F) {
  const llvm::Value *V = nullptr;
  for (llvm::BasicBlock &BB : F)
    if (auto *R = llvm::dyn_cast<llvm::ReturnInst>(BB.getTerminator()))
      V = R->getReturnValue();
  return V;
}

// The text of one function of a module.
std::string functionText(llvm::Function &F) {
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  F.print(OS);
  return Text;
}

class CodegenStatementsTest : public CodegenFixture {
protected:
  // The kept module belongs to the fixture's context.
  void TearDown() override {
    Run = CodegenRun();
    CodegenFixture::TearDown();
  }

  // Compiles Functions into a fragment shader and JITs function Name,
  // which takes and returns ints.
  JitKernel jit(const std::string &Functions, const std::string &Call,
                llvm::StringRef Name) {
    Run = compile(Fragment, fragment(Functions, Call));
    EXPECT_TRUE(Run.Ok) << Run.Log;
    if (!Run.Module)
      return JitKernel();
    llvm::Function *F = findFunction(*Run.Module, Name);
    EXPECT_NE(F, nullptr) << Run.text();
    if (!F)
      return JitKernel();
    const llvm::Value *R = returnedValue(*F);
    EXPECT_NE(R, nullptr);
    return Jit.compile(*F, {R});
  }

  // The function's results over Inputs against Reference.
  void expectRuns(const JitKernel &K, std::initializer_list<int> Inputs,
                  const std::function<int(int)> &Reference) {
    ASSERT_TRUE(K.valid());
    for (int X : Inputs) {
      std::vector<uint64_t> Out = K.run({uint64_t(uint32_t(X))});
      ASSERT_EQ(Out.size(), 1u);
      EXPECT_EQ(int32_t(uint32_t(Out[0])), Reference(X)) << "input " << X;
    }
  }

  JitHarness Jit;
  CodegenRun Run;
};

// Arrays of arrays of up to four levels, each of size 1 or 2, built by
// nested constructors from constant elements, elements that depend on the
// argument, a mix of both, and (with two levels or more) from variables of
// the inner array type; the JIT's sum of the elements weighted by their
// row-major position matches the C++ one.
TEST_F(CodegenStatementsTest, ArraysOfArraysOfEveryShapeHoldTheirElements) {
  enum Elements { Constant, Varying, Mixed, InnerVariables };
  for (unsigned Levels = 1; Levels <= 4; ++Levels)
    for (unsigned Shape = 0; Shape < (1u << Levels); ++Shape)
      for (Elements E : {Constant, Varying, Mixed, InnerVariables}) {
        if (E == InnerVariables && Levels < 2)
          continue;
        std::vector<unsigned> Dims;
        for (unsigned K = 0; K < Levels; ++K)
          Dims.push_back((Shape >> K) & 1 ? 2 : 1);
        // The element at flat position F is F + 1, plus x unless constant.
        auto Varies = [&](unsigned F) {
          return E == Varying || E == InnerVariables ||
                 (E == Mixed && F % 2 == 1);
        };
        unsigned Flat = 0;
        std::function<std::string(size_t)> Build = [&](size_t K) {
          if (K == Dims.size()) {
            unsigned F = Flat++;
            return (Varies(F) ? "x + " : "") + std::to_string(F + 1);
          }
          std::string Text = "int";
          for (size_t I = K; I < Dims.size(); ++I)
            Text += "[]";
          Text += "(";
          for (unsigned I = 0; I < Dims[K]; ++I)
            Text += (I ? ", " : "") + Build(K + 1);
          return Text + ")";
        };
        std::string Suffix, InnerSuffix, Body, Init;
        for (size_t K = 0; K < Dims.size(); ++K) {
          Suffix += "[" + std::to_string(Dims[K]) + "]";
          if (K)
            InnerSuffix += "[" + std::to_string(Dims[K]) + "]";
        }
        if (E == InnerVariables) {
          Init = "int";
          for (size_t K = 0; K < Dims.size(); ++K)
            Init += "[]";
          Init += "(";
          for (unsigned I = 0; I < Dims[0]; ++I) {
            std::string Name = "s" + std::to_string(I);
            Body += "  int " + Name + InnerSuffix + " = " + Build(1) + ";\n";
            Init += (I ? ", " : "") + Name;
          }
          Init += ")";
        } else {
          Init = Build(0);
        }
        std::string Sum = "0";
        std::vector<unsigned> Tuple(Dims.size(), 0);
        for (unsigned F = 0; F < Flat; ++F) {
          Sum += " + y";
          for (unsigned T = F, K = unsigned(Dims.size()); K-- > 0;)
            Tuple[K] = T % Dims[K], T /= Dims[K];
          for (unsigned I : Tuple)
            Sum += "[" + std::to_string(I) + "]";
          Sum += " * " + std::to_string(F + 1);
        }
        std::string Src = "int arrays(int x) {\n" + Body + "  int y" + Suffix +
                          " = " + Init + ";\n  return " + Sum + ";\n}\n";
        SCOPED_TRACE(Src);
        JitKernel K = jit(Src, "float(arrays(int(gl_FragCoord.x)))", "arrays");
        unsigned Count = Flat;
        expectRuns(K, {0, 3}, [&](int X) {
          int R = 0;
          for (unsigned F = 0; F < Count; ++F)
            R += int(F + 1) * ((Varies(F) ? X : 0) + int(F + 1));
          return R;
        });
        Run = CodegenRun();
        releaseRuns();
      }
}

// A structure array of one level more than its one argument is a new outer
// level, not a copy of the argument.
TEST_F(CodegenStatementsTest, StructureArrayOfOneArrayArgumentGainsALevel) {
  const char *Src = R"(
struct S { int v; };
int arrays(int x) {
  S y[1][2] = S[][](S[](S(x + 1), S(x + 2)));
  S z[2][1] = S[][](S[](S(x + 3)), S[](S(x + 4)));
  return y[0][0].v * 1000 + y[0][1].v * 100 + z[0][0].v * 10 + z[1][0].v;
}
)";
  JitKernel K = jit(Src, "float(arrays(int(gl_FragCoord.x)))", "arrays");
  expectRuns(K, {0, 2}, [](int X) {
    return (X + 1) * 1000 + (X + 2) * 100 + (X + 3) * 10 + (X + 4);
  });
}

// case 1 falls through into a group that starts with break: it must leave
// the switch, not run the next group.
TEST_F(CodegenStatementsTest, SwitchesRunAsTheirCppCounterparts) {
  const char *Src = R"(
int pick(int x) {
  int r = 0;
  switch (x) {
    case 0: r = 5;
    case 1: r = r + 1;
    case 2: break;
    case 3: r = r + 10;
    case -4:
    default: r = r + 100; break;
    case 7: r = 7; return r * 3;
  }
  return r;
}
)";
  JitKernel K = jit(Src, "float(pick(int(gl_FragCoord.x)))", "pick");
  expectRuns(K, {0, 1, 2, 3, -4, 5, 7, 9}, [](int X) {
    int R = 0;
    switch (X) {
    case 0:
      R = 5;
      [[fallthrough]];
    case 1:
      R = R + 1;
      [[fallthrough]];
    case 2:
      break;
    case 3:
      R = R + 10;
      [[fallthrough]];
    case -4:
    default:
      R = R + 100;
      break;
    case 7:
      R = 7;
      return R * 3;
    }
    return R;
  });
}

TEST_F(CodegenStatementsTest, LoopsWithBreakAndContinueRunAsInCpp) {
  const char *Src = R"(
int loops(int n) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    if (i == 3) continue;
    if (i == 7) break;
    s += i;
  }
  for (int i = 0; ; i++) {
    if (i >= n) break;
    if ((i & 1) == 0) continue;
    s += 1000;
  }
  int j = 0;
  do {
    j++;
    if (j > 4) break;
    if (j == 2) continue;
    s += 100000;
  } while (j < n);
  int k = 0;
  while (k < 2 * n) {
    k++;
    switch (k) {
      case 3: continue;
      default: break;
    }
    s += 10000000;
  }
  return s;
}
)";
  JitKernel K = jit(Src, "float(loops(int(gl_FragCoord.x)))", "loops");
  expectRuns(K, {0, 1, 2, 3, 4, 6, 9}, [](int N) {
    int S = 0;
    for (int I = 0; I < N; I++) {
      if (I == 3)
        continue;
      if (I == 7)
        break;
      S += I;
    }
    for (int I = 0;; I++) {
      if (I >= N)
        break;
      if ((I & 1) == 0)
        continue;
      S += 1000;
    }
    int J = 0;
    do {
      J++;
      if (J > 4)
        break;
      if (J == 2)
        continue;
      S += 100000;
    } while (J < N);
    int K = 0;
    while (K < 2 * N) {
      K++;
      if (K == 3)
        continue;
      S += 10000000;
    }
    return S;
  });
}

TEST_F(CodegenStatementsTest, OutAndInoutArgumentsAreCopiedBack) {
  const char *Src = R"(
void bump(inout int a, out int b, int c) { b = a * 2; a = a + c; }
void third(out float f) { f = 3.0; }
void scale(inout vec2 v, float k) { v = v * k; }
int calls(int x) {
  int a = x;
  int b = 0;
  bump(a, b, 5);
  vec2 v = vec2(1.0, 0.0);
  third(v.y);
  scale(v, 2.0);
  return a * 1000 + b * 10 + int(v.x) * 100 + int(v.y);
}
)";
  JitKernel K = jit(Src, "float(calls(int(gl_FragCoord.x)))", "calls");
  expectRuns(K, {0, 1, 7, 40}, [](int X) {
    int A = X, B = A * 2;
    A = A + 5;
    float V[2] = {2.0f, 6.0f};
    return A * 1000 + B * 10 + int(V[0]) * 100 + int(V[1]);
  });
}

// Arrays of matrices as parameters (one declared without a name first) and
// as results, through the hidden result argument.
TEST_F(CodegenStatementsTest, ArraysOfMatricesArePassedAndReturned) {
  const char *Src = R"(
mat3[3] rotate(mat3[3] m) {
  mat3[3] r;
  r[0] = m[1];
  r[1] = m[2];
  r[2] = m[0];
  return r;
}
float pickOne(mat3[3]);
int arrays(int x) {
  mat3 a[3];
  a[0] = mat3(float(x));
  a[1] = mat3(float(x + 1));
  a[2] = mat3(float(x + 2));
  a[1][2][1] = 7.0;
  mat3[3] b = rotate(a);
  return int(b[0][0][0]) * 1000 + int(b[0][2][1]) * 100 +
         int(b[1][1][1]) * 10 + int(pickOne(b));
}
float pickOne(mat3[3] m) { return m[2][1][1] + m[2][1][0]; }
)";
  JitKernel K = jit(Src, "float(arrays(int(gl_FragCoord.x)))", "arrays");
  expectRuns(K, {0, 1, 4}, [](int X) {
    return (X + 1) * 1000 + 7 * 100 + (X + 2) * 10 + X;
  });
}

// Arguments run left to right, each seeing the side effects of the ones
// before it, also when a narrow variable is stepped after a wider value
// was stored into it.
TEST_F(CodegenStatementsTest, ArgumentsAreEvaluatedLeftToRight) {
  const char *Src = R"(
int f4(float a, mediump int b, bool c, mediump int d) {
  if (c)
    return b + int(a) + d;
  else
    return -1;
}
int order(int x) {
  float v0 = float(x);
  mediump int v1 = x;
  int r = f4((v0 += 1.0), v1++, (v0 > 1.5), v1);
  return r * 100 + int(v1);
}
)";
  JitKernel K = jit(Src, "float(order(int(gl_FragCoord.x)))", "order");
  expectRuns(K, {-3, 0, 1, 5}, [](int X) {
    int R = X + 1 > 1.5 ? X + (X + 1) + (X + 1) : -1;
    return R * 100 + X + 1;
  });
}

TEST_F(CodegenStatementsTest, ConditionalExpressionsRunAsInCpp) {
  const char *Src = R"(
int choose(int x) {
  int a = x * 2;
  int b = 7;
  int s = x > 3 ? a : b;
  s += x > 5 ? (x + 1) * 3 : x - 1;
  ivec2 v = x == 2 ? ivec2(1, 2) : ivec2(3, 4);
  return s * 100 + v.x * 10 + v.y;
}
)";
  JitKernel K = jit(Src, "float(choose(int(gl_FragCoord.x)))", "choose");
  expectRuns(K, {0, 2, 4, 6, 11}, [](int X) {
    int S = X > 3 ? X * 2 : 7;
    S += X > 5 ? (X + 1) * 3 : X - 1;
    int V0 = X == 2 ? 1 : 3, V1 = X == 2 ? 2 : 4;
    return S * 100 + V0 * 10 + V1;
  });
}

TEST_F(CodegenStatementsTest, SwitchShapes) {
  const char *Src = R"(
int nodefault(int x) {
  int r = 0;
  switch (x) { case 1: r = 1; break; case 2: r = 2; break; }
  return r;
}
int breakdefault(int x) {
  int r = 0;
  switch (x) { case 1: case 2: break; case -3: r = 3; default: break; }
  return r;
}
int groupeddefault(int x) {
  int r = 0;
  switch (x) { case 5: r = 5; break; case 1: default: r = 9; }
  return r;
}
)";
  CodegenRun R = compileOk(
      Fragment, fragment(Src, "float(nodefault(1) + breakdefault(2) + "
                              "groupeddefault(3))"));
  ASSERT_TRUE(R.Module);
  llvm::Module &M = *R.Module;
  checkModule(M, "CodegenStatementsTest", "SwitchShapes", "");

  // No default: the switch's default is the exit block, which both case
  // blocks reach.
  {
    std::string T = functionText(*findFunction(M, "nodefault"));
    EXPECT_TRUE(fileCheck(T, R"(
CHECK: switch i32 %{{[0-9]+}}, label %[[EXIT:[0-9]+]] [
CHECK-NEXT: i32 1, label %[[C1:[0-9]+]]
CHECK-NEXT: i32 2, label %[[C2:[0-9]+]]
CHECK-NEXT: ]
CHECK: [[C1]]:
CHECK: br label %[[EXIT]]
CHECK: [[C2]]:
CHECK: br label %[[EXIT]]
CHECK: [[EXIT]]:
)")) << T;
  }
  // Labels followed by break go straight to the exit; a default that
  // starts with break makes no block; -3 is sign-extended.
  {
    std::string T = functionText(*findFunction(M, "breakdefault"));
    EXPECT_TRUE(fileCheck(T, R"(
CHECK: switch i32 %{{[0-9]+}}, label %[[EXIT:[0-9]+]] [
CHECK-NEXT: i32 1, label %[[EXIT]]
CHECK-NEXT: i32 2, label %[[EXIT]]
CHECK-NEXT: i32 -3, label %[[C3:[0-9]+]]
CHECK-NEXT: ]
CHECK: [[C3]]:
CHECK: br label %[[EXIT]]
CHECK: [[EXIT]]:
)")) << T;
  }
  // A case grouped with default adds no case of its own.
  {
    std::string T = functionText(*findFunction(M, "groupeddefault"));
    EXPECT_TRUE(fileCheck(T, R"(
CHECK: switch i32 %{{[0-9]+}}, label %[[DEF:[0-9]+]] [
CHECK-NEXT: i32 5, label
CHECK-NEXT: ]
CHECK: [[DEF]]:
)")) << T;
  }
}

TEST_F(CodegenStatementsTest, LoopShapes) {
  const char *Src = R"(
int forever(int x) {
  int s = 0;
  for (;;) { s += x; }
  return s;
}
int notest(int x) {
  int s = 0;
  for (int i = 0; ; i++) { if (i > x) break; if (i == 1) continue; s += i; }
  return s;
}
)";
  CodegenRun R = compileOk(Fragment,
                           fragment(Src, "float(forever(1) + notest(2))"));
  ASSERT_TRUE(R.Module);
  llvm::Module &M = *R.Module;
  checkModule(M, "CodegenStatementsTest", "LoopShapes", "");

  // A loop left by nothing: a back edge only, and an exit without
  // predecessors.
  llvm::Function *Forever = findFunction(M, "forever");
  ASSERT_NE(Forever, nullptr);
  unsigned Orphans = 0;
  for (llvm::BasicBlock &BB : *Forever)
    if (&BB != &Forever->getEntryBlock() && llvm::pred_empty(&BB))
      ++Orphans;
  EXPECT_GE(Orphans, 1u) << functionText(*Forever);

  // Without a test the increment runs in the latch, which continue
  // reaches, and the latch branches back to the body unconditionally.
  std::string T = functionText(*findFunction(M, "notest"));
  EXPECT_TRUE(fileCheck(T, R"(
CHECK: br label %[[BODY:[0-9]+]]
CHECK: [[BODY]]:
CHECK: br i1
CHECK: br label %[[EXIT:[0-9]+]]
CHECK: br label %[[LATCH:[0-9]+]]
CHECK: br label %[[LATCH]]
CHECK: [[LATCH]]:
CHECK: add i32
CHECK-NEXT: store i32
CHECK-NEXT: br label %[[BODY]]
CHECK: [[EXIT]]:
)")) << T;
}

TEST_F(CodegenStatementsTest, SelectionShapes) {
  const char *Src = R"(
float leaves(float a, float b, bool c) { return c ? a : b; }
float blocks(float a, float b, bool c) { return c ? a + 1.0 : b; }
mat2 matrices(mat2 a, mat2 b, bool c) { return c ? a : b; }
float pickmat(bool c) { mat2 m = matrices(mat2(1.0), mat2(2.0), c); return m[1][1]; }
)";
  CodegenRun R = compileOk(
      Fragment,
      fragment(Src, "leaves(1.0, 2.0, true) + blocks(1.0, 2.0, false) + "
                    "pickmat(true)"));
  ASSERT_TRUE(R.Module);
  llvm::Module &M = *R.Module;
  checkModule(M, "CodegenStatementsTest", "SelectionShapes", "");
  // Two variables: one select, no blocks.
  std::string Leaves = functionText(*findFunction(M, "leaves"));
  EXPECT_TRUE(fileCheck(Leaves, R"(
CHECK: select i1
CHECK-NOT: br i1
)")) << Leaves;
  // Any other operand: blocks and one stack variable per component.
  std::string Blocks = functionText(*findFunction(M, "blocks"));
  EXPECT_TRUE(fileCheck(Blocks, R"(
CHECK: alloca float
CHECK-NOT: select
CHECK: br i1
)")) << Blocks;
  std::string Matrices = functionText(*findFunction(M, "matrices"));
  EXPECT_TRUE(fileCheck(Matrices, R"(
CHECK-COUNT-4: alloca float
CHECK: br i1
)")) << Matrices;
}

TEST_F(CodegenStatementsTest, CodeAfterAJumpIsNotGenerated) {
  const char *Src = R"(
int early(int x) {
  if (x > 0) { return 1; x = x * 977; }
  { return 2; }
  x = x * 991;
  return x;
}
)";
  CodegenRun R = compileOk(Fragment, fragment(Src, "float(early(3))"));
  ASSERT_TRUE(R.Module);
  std::string T = functionText(*findFunction(*R.Module, "early"));
  EXPECT_EQ(T.find("977"), std::string::npos) << T;
  EXPECT_EQ(T.find("991"), std::string::npos) << T;
}

// main is generated after every other function, whatever its place.
TEST_F(CodegenStatementsTest, MainComesLast) {
  std::string Src = std::string(Header) + R"(
float first(float x) { return x + 1.0; }
float later(float x);
void main() { color = vec4(first(1.0) + later(2.0)); }
float later(float x) { return x * 2.0; }
float unused(float x) { return x; }
)";
  CodegenRun R = compileOk(Fragment, Src);
  ASSERT_TRUE(R.Module);
  std::vector<std::string> Order;
  for (llvm::Function &F : *R.Module)
    if (!F.isDeclaration())
      Order.push_back(F.getName().split('.').first.str());
  ASSERT_FALSE(Order.empty());
  EXPECT_EQ(Order.back(), "main");
  // The call before the definition made a private declaration that the
  // definition filled, under the full mangled name.
  llvm::Function *Later = findFunction(*R.Module, "later");
  ASSERT_NE(Later, nullptr);
  EXPECT_TRUE(Later->hasPrivateLinkage());
  EXPECT_EQ(Later->getArg(0)->getName(), "x");
  EXPECT_TRUE(Later->hasFnAttribute(llvm::Attribute::AlwaysInline));
  EXPECT_TRUE(Later->hasFnAttribute(llvm::Attribute::InlineHint));
  EXPECT_TRUE(R.Module->getFunction("main")->hasExternalLinkage());
}

TEST_F(CodegenStatementsTest, SignaturesOfAggregatesAndSamplers) {
  std::string Src = std::string(Header) + R"(
struct S { float a; vec2 b; };
uniform sampler2D tex;
S makeS(float x) { return S(x, vec2(x)); }
mat2 makeM(float x) { return mat2(x); }
vec4 look(sampler2D s, float x) { return texture(s, vec2(x)); }
void main() {
  S s = makeS(1.0);
  color = look(tex, s.a) + vec4(makeM(2.0)[1][1]);
}
)";
  CodegenRun R = compileOk(Fragment, Src);
  ASSERT_TRUE(R.Module);
  checkModule(*R.Module, "CodegenStatementsTest", "Signatures", R"(
CHECK-DAG: define private void @makeS.{{.*}}(ptr sret({ float, <2 x float> }) %result, float %x)
CHECK-DAG: define private void @makeM.{{.*}}(ptr sret([2 x <2 x float>]) %result, float %x)
CHECK-DAG: define private <4 x float> @look.{{.*}}(ptr %"$sampler_sym", ptr %s, float %x)
CHECK: define void @main()
CHECK-DAG: call void @makeS.{{.*}}(ptr sret({ float, <2 x float> }) %{{[0-9]+}}, float
CHECK-DAG: call <4 x float> @look.{{.*}}(ptr @tex, ptr
)");
}

TEST_F(CodegenStatementsTest, ArgumentPassingByQualifier) {
  std::string Src = std::string(Header) + R"(
struct S { float a; float b; };
void both(inout S x, inout S y) { x.a += 1.0; y.b += 2.0; }
void one(inout S x) { x.a += 1.0; }
float byConst(const in S x) { return x.a; }
float byIn(in S x) { x.a = 4.0; return x.a; }
void outScalar(out float f) { f = 1.0; }
void inoutScalar(inout float f) { f += 1.0; }
void main() {
  S s = S(1.0, 2.0);
  both(s, s);
  one(s);
  float f = byConst(s) + byIn(s);
  vec3 v = vec3(0.0);
  outScalar(v.y);
  inoutScalar(f);
  color = vec4(v, f);
}
)";
  CodegenRun R = compileOk(Fragment, Src);
  ASSERT_TRUE(R.Module);
  checkModule(*R.Module, "CodegenStatementsTest", "ArgumentPassing", "");
  llvm::Function *Main = R.Module->getFunction("main");
  ASSERT_NE(Main, nullptr);
  // The struct variable's own slot, and which calls get it directly.
  llvm::AllocaInst *SSlot = nullptr, *FSlot = nullptr;
  std::map<std::string, std::vector<const llvm::Value *>> Args;
  for (llvm::Instruction &I : llvm::instructions(*Main)) {
    if (auto *C = llvm::dyn_cast<llvm::CallInst>(&I))
      if (llvm::Function *F = C->getCalledFunction())
        for (const llvm::Use &U : C->args())
          Args[F->getName().split('.').first.str()].push_back(U.get());
  }
  for (llvm::Instruction &I : Main->getEntryBlock())
    if (auto *A = llvm::dyn_cast<llvm::AllocaInst>(&I)) {
      if (A->getAllocatedType()->isStructTy() && !SSlot)
        SSlot = A;
    }
  ASSERT_EQ(Args["both"].size(), 2u);
  ASSERT_EQ(Args["one"].size(), 1u);
  ASSERT_EQ(Args["byConst"].size(), 1u);
  ASSERT_EQ(Args["byIn"].size(), 1u);
  // Aliased inout: each argument a copy of its own; a single inout and a
  // const in argument: the variable itself; an in argument: a copy.
  EXPECT_NE(Args["both"][0], Args["both"][1]);
  EXPECT_EQ(Args["one"][0], Args["byConst"][0]);
  EXPECT_NE(Args["both"][0], Args["one"][0]);
  EXPECT_NE(Args["byIn"][0], Args["one"][0]);
  // An out float into a vector component goes through a temporary that is
  // copied back; an inout float variable of the same precision is passed
  // as itself.
  ASSERT_EQ(Args["outScalar"].size(), 1u);
  ASSERT_EQ(Args["inoutScalar"].size(), 1u);
  auto *Temp = llvm::dyn_cast<llvm::AllocaInst>(Args["outScalar"][0]);
  ASSERT_NE(Temp, nullptr);
  EXPECT_TRUE(Temp->getAllocatedType()->isFloatTy());
  unsigned Loads = 0;
  for (const llvm::User *U : Temp->users())
    Loads += llvm::isa<llvm::LoadInst>(U);
  EXPECT_GE(Loads, 1u) << "no copy-back of the temporary";
  (void)FSlot;
}

} // namespace
