//===- HostileShapes.h - Deep and large shader shapes ----------*- C++ -*-===//
//
// Shader texts that stress the walks of the code generator and the IR
// generator rather than the grammar: one construct nested to a given depth
// (constructors, calls, operators, statements), and arrays far beyond what a
// device holds in every place an array may stand. The hostile-input tests
// run them on a driver worker's stack; the fuzz seeds start from them.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_HOSTILESHAPES_H
#define VGLC_TESTS_HOSTILESHAPES_H

#include "vglc/vglc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vglc_test {

struct ShaderShape {
  const char *Name;
  uint32_t Stage;
  std::string Text;
  // What the device cannot hold: refused where it is declared.
  bool Refused = false;
};

namespace hostile_detail {
inline std::string repeat(const std::string &S, size_t N) {
  std::string R;
  R.reserve(S.size() * N);
  for (size_t I = 0; I < N; ++I)
    R += S;
  return R;
}
inline std::string fragment(const std::string &Body,
                            const std::string &Globals = "") {
  return "#version 300 es\nprecision highp float;\nuniform float u;\n"
         "uniform int k;\nout vec4 o;\n" +
         Globals + "void main() { " + Body + " }\n";
}
} // namespace hostile_detail

// The names of the nested constructs deepShape knows.
inline const std::vector<const char *> &deepShapeNames() {
  static const std::vector<const char *> Names = {
      "scalar constructors", "vector constructors", "matrix constructors",
      "sum",                 "nested sums",         "built-in calls",
      "user function calls", "logical and",         "conditionals",
      "comma",               "assignments",         "index of index",
      "swizzles",            "if",                  "if else",
      "blocks",              "for loops",           "do loops",
      "while loops",         "do loops bounded at run time",
      "switch",              "structure constructors",
      "array constructors",  "texture calls",
      "structure conditionals"};
  return Names;
}

// The construct Name nested N deep in a fragment shader.
inline ShaderShape deepShape(const char *Name, size_t N) {
  using namespace hostile_detail;
  std::string S = Name, T;
  if (S == "scalar constructors")
    T = fragment("o = vec4(" + repeat("float(", N) + "u" + repeat(")", N) + ");");
  else if (S == "vector constructors")
    T = fragment("o = " + repeat("vec4(", N) + "u" + repeat(")", N) + ";");
  else if (S == "matrix constructors")
    T = fragment("mat2 m = " + repeat("mat2(", N) + "u" + repeat(")", N) +
                 "; o = vec4(m[0], m[1]);");
  else if (S == "sum")
    T = fragment("o = vec4(u" + repeat("+u", N) + ");");
  else if (S == "nested sums")
    T = fragment("o = vec4(" + repeat("u+(", N) + "u" + repeat(")", N) + ");");
  else if (S == "built-in calls")
    T = fragment("o = vec4(" + repeat("abs(", N) + "u" + repeat(")", N) + ");");
  else if (S == "user function calls")
    T = fragment("o = vec4(" + repeat("f(", N) + "u" + repeat(")", N) + ");",
                 "float f(float x) { return x * 0.5; }\n");
  else if (S == "logical and")
    T = fragment("bool b = " + repeat("u > 0.0 && (", N) + "true" +
                 repeat(")", N) + "; o = vec4(b ? 1.0 : 0.0);");
  else if (S == "conditionals")
    T = fragment("o = vec4(" + repeat("u > 0.0 ? u : ", N) + "u);");
  else if (S == "comma")
    T = fragment("float a = u; o = vec4((" + repeat("a,", N) + "a));");
  else if (S == "assignments")
    T = fragment("float a; o = vec4(" + repeat("a=", N) + "u);");
  else if (S == "index of index")
    T = fragment("int a[4] = int[4](k, k, k, k); o = vec4(float(" +
                 repeat("a[", N) + "k" + repeat("]", N) + "));");
  else if (S == "swizzles")
    T = fragment("vec4 v = vec4(u); o = v" + repeat(".wzyx", N) + ";");
  else if (S == "if")
    T = fragment(repeat("if (u > 0.0) ", N) + "o = vec4(u);");
  else if (S == "if else")
    T = fragment(repeat("if (u > 0.0) o = vec4(u); else ", N) + "o = vec4(u);");
  else if (S == "blocks")
    T = fragment(repeat("{ o = vec4(u); ", N) + repeat("}", N));
  else if (S == "for loops")
    T = fragment(repeat("for (int i = 0; i < 2; i++) {", N) + "o = vec4(u);" +
                 repeat("}", N));
  else if (S == "do loops")
    T = fragment("int i = 0; " + repeat("do { i++; ", N) + "o = vec4(u);" +
                 repeat("} while (i < 2);", N));
  // One counter carried into every level, bounded by a uniform: scalar
  // evolution follows it through all the enclosing loops.
  else if (S == "while loops")
    T = fragment("int i = 0; " + repeat("while (i < k) { i++; ", N) +
                 "o = vec4(u);" + repeat("}", N));
  else if (S == "do loops bounded at run time")
    T = fragment("int i = 0; " + repeat("do { i++; ", N) + "o = vec4(u);" +
                 repeat("} while (i < k);", N));
  else if (S == "switch")
    T = fragment(repeat("switch (k) { case 0: ", N) + "o = vec4(u);" +
                 repeat("}", N));
  // Each level of these is a constructor or call and a member, element or
  // swizzle of its result: two levels of the tree.
  else if (S == "structure constructors")
    T = fragment("o = vec4(" + repeat("S(", N) + "u" + repeat(").f", N) + ");",
                 "struct S { float f; };\n");
  else if (S == "array constructors")
    T = fragment("o = vec4(" + repeat("float[1](", N) + "u" +
                 repeat(")[0]", N) + ");");
  else if (S == "texture calls")
    T = fragment("o = " + repeat("texture(t, ", N) + "vec2(u)" +
                 repeat(").xy", N > 0 ? N - 1 : 0) + (N > 0 ? ")" : "") + ";",
                 "uniform sampler2D t;\n");
  else if (S == "structure conditionals")
    T = fragment("S s = " + repeat("u > 0.0 ? S(u) : (", N) + "S(u)" +
                     repeat(")", N) + "; o = vec4(s.f);",
                 "struct S { float f; };\n");
  return {Name, VGLC_STAGE_FRAGMENT, T};
}

// Arrays of 2^28 elements (and 65,536 x 65,536) in every place one may
// stand: members of uniform structures and blocks, nested structures,
// arrays of arrays, locals, globals and parameters indexed at run time,
// and locals that are zero-initialised.
inline std::vector<ShaderShape> largeShapes() {
  using hostile_detail::fragment;
  const std::string Big = "268435456";
  const uint32_t F = VGLC_STAGE_FRAGMENT;
  return {
      {"uniform structure member", F,
       fragment("o = vec4(s.m[k]);",
                "struct S { float m[" + Big + "]; };\nuniform S s;\n"), true},
      {"nested uniform structure", F,
       fragment("o = vec4(s.t.m[k]);", "struct T { float m[" + Big +
                                           "]; };\nstruct S { T t; };\n"
                                           "uniform S s;\n"), true},
      {"uniform array of arrays", F,
       "#version 310 es\nprecision highp float;\nuniform int k;\n"
       "uniform vec4 a[65536][65536];\nout vec4 o;\n"
       "void main() { o = a[k][k]; }\n", true},
      {"uniform block member", F,
       fragment("o = vec4(b.m[k]);",
                "uniform B { float m[" + Big + "]; } b;\n"), true},
      {"uniform block array member", F,
       fragment("o = vec4(b[1].m[k]);",
                "uniform B { float m[" + Big + "]; } b[2];\n"), true},
      {"buffer block member", F,
       "#version 310 es\nprecision highp float;\nuniform int k;\n"
       "layout(std430, binding = 0) buffer B { float m[" +
           Big + "]; } b;\nout vec4 o;\nvoid main() { o = vec4(b.m[k]); }\n", true},
      {"128 MB buffer block member", F,
       "#version 310 es\nprecision highp float;\nuniform int k;\n"
       "layout(std430, binding = 0) buffer B { float m[33554432]; } b;\n"
       "out vec4 o;\nvoid main() { o = vec4(b.m[k]); }\n"},
      {"local indexed at run time", F,
       fragment("float a[" + Big + "]; a[k] = 1.0; o = vec4(a[k + 1]);")},
      {"global indexed at run time", F,
       fragment("g[k] = 1.0; o = vec4(g[k + 1]);", "float g[" + Big + "];\n")},
      {"parameter indexed at run time", F,
       fragment("float a[" + Big + "]; o = vec4(f(a));",
                "float f(float p[" + Big + "]) { return p[k]; }\n")},
      {"zero-initialised local structure", F,
       fragment("S s; s.m[k] = u; o = vec4(s.m[k + 1]);",
                "struct S { float m[" + Big + "]; };\n")},
      {"zero-initialised structure of arrays of arrays", F,
       "#version 310 es\nprecision highp float;\nuniform int k;\n"
       "struct S { vec4 m[65536][65536]; };\nout vec4 o;\n"
       "void main() { S s; o = s.m[k][k]; }\n"},
  };
}

} // namespace vglc_test

#endif // VGLC_TESTS_HOSTILESHAPES_H
