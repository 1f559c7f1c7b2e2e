// Memory and time that hostile shader text may take: exponential macros and
// an array of 2^28 elements each end within a second with a message, and the
// process's peak resident size stays under 256 MB. A program of its own, so
// that the peak measured through getrusage is this test's alone (CTest runs
// each case in its own process).
#include "CompileOnce.h"
#include "HostileShapes.h"

#include "vglc/vglc.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

long peakResidentKB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_maxrss;
}

// The compile's processor time: a loaded machine stretches wall time but
// not the work a compile does.
double cpuSeconds() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
         double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

struct CompileRun : vglc_test::CompileOutcome {
  double Seconds = 0;
};

CompileRun compileVertex(const std::string &Source) {
  double Start = cpuSeconds();
  CompileRun R;
  static_cast<vglc_test::CompileOutcome &>(R) =
      vglc_test::compileOnce(Source, VGLC_STAGE_VERTEX);
  R.Seconds = cpuSeconds() - Start;
  return R;
}

void expectBounded(const CompileRun &R) {
  // Sanitizers slow the compile and keep freed memory in quarantine.
  EXPECT_LT(R.Seconds, Sanitized ? 5.0 : 1.0);
  if (!Sanitized) {
    EXPECT_LT(peakResidentKB(), 256 * 1024);
  }
}

TEST(HostileInputMemory, ExponentialMacrosEndWithAMessage) {
  // 568 bytes whose macros would expand to 2^24 tokens.
  std::string S = "#version 300 es\n#define A0 +1.0\n";
  for (int I = 1; I <= 24; ++I)
    S += "#define A" + std::to_string(I) + " A" + std::to_string(I - 1) +
         " A" + std::to_string(I - 1) + "\n";
  S += "void main(){ float x = 0.0 A24; gl_Position = vec4(x); }\n";
  CompileRun R = compileVertex(S);
  EXPECT_EQ(R.Code, 2u);
  EXPECT_NE(R.Log.find("Macro expansion too large"), std::string::npos)
      << R.Log;
  expectBounded(R);
}

TEST(HostileInputMemory, HugeUniformArrayIsRefusedAtItsDeclaration) {
  CompileRun R = compileVertex("#version 300 es\nuniform float a[268435456];\n"
                        "void main(){ gl_Position = vec4(a[0]); }\n");
  EXPECT_EQ(R.Code, 2u);
  EXPECT_NE(R.Log.find("ERROR: 0:2: 'a' : array too large"), std::string::npos)
      << R.Log;
  expectBounded(R);
}

TEST(HostileInputMemory, LargeLocalArrayCostsNoBlobSpace) {
  // No device limit applies to a local array; its size must cost nothing
  // per element on the way to the syntax-tree blob.
  CompileRun R = compileVertex("#version 300 es\nvoid main(){ float a[268435456];\n"
                        "a[5] = 1.0; gl_Position = vec4(a[5]); }\n");
  EXPECT_EQ(R.Code, 0u) << R.Log;
  expectBounded(R);
}

// Arrays of 2^28 elements (and 65,536 x 65,536) in every other place: what
// the device cannot hold is refused where it is declared, with the
// refusal's message; what stays legal (run-time indexing, zero-initialised
// locals) costs time and memory in the shader's size, not the array's.
TEST(HostileInputMemory, HugeArraysInEveryShapeEndInBoundedMemory) {
  for (const vglc_test::ShaderShape &S : vglc_test::largeShapes()) {
    SCOPED_TRACE(S.Name);
    double Start = cpuSeconds();
    vglc_test::CompileOutcome R = vglc_test::compileOnce(S.Text, S.Stage);
    double Seconds = cpuSeconds() - Start;
    EXPECT_LT(Seconds, Sanitized ? 5.0 : 1.0);
    if (!S.Refused) {
      EXPECT_EQ(R.Code, 0u) << R.Log;
      continue;
    }
    EXPECT_EQ(R.Code, 2u) << R.Log;
    EXPECT_NE(R.Log.find("too large"), std::string::npos) << R.Log;
  }
  if (!Sanitized) {
    EXPECT_LT(peakResidentKB(), 256 * 1024);
  }
}

// One counter carried through 400 loops in a row, each bounded at run time
// by the same uniform or by a bound of its own: each loop's exit value is a
// maximum over every earlier bound, which the loop passes would rebuild
// loop by loop (12 s of processor time for 400 loops, minutes for 1,000).
TEST(HostileInputMemory, RunTimeLoopsInARowEndInBoundedTime) {
  for (const char *Bound : {"k", "(k ^ %)"}) {
    SCOPED_TRACE(Bound);
    std::string Body = "int i = 0; ";
    for (int J = 0; J < 400; ++J) {
      std::string B = Bound;
      if (size_t At = B.find('%'); At != std::string::npos)
        B.replace(At, 1, std::to_string(J));
      Body += "while (i < " + B + ") i++; ";
    }
    CompileRun R = compileVertex(
        "#version 300 es\nuniform int k;\nvoid main() { " + Body +
        "gl_Position = vec4(float(i)); }\n");
    EXPECT_EQ(R.Code, 0u) << R.Log;
    expectBounded(R);
  }
}

// A block member nested in 200 structures of one member each: the layout of
// each level reads its members' layouts once (making them again for the
// offsets doubled the time a level: 25 levels took 30 s).
TEST(HostileInputMemory, StructuresNestedInABlockEndInBoundedTime) {
  std::string Structs = "struct S0 { float x; };\n";
  for (int J = 1; J <= 200; ++J)
    Structs += "struct S" + std::to_string(J) + " { S" +
               std::to_string(J - 1) + " s; };\n";
  for (const char *Block : {"uniform B", "layout(std430) buffer B"}) {
    SCOPED_TRACE(Block);
    CompileRun R = compileVertex("#version 310 es\n" + Structs + Block +
                                 " { S200 m; float f; } b;\n"
                                 "void main() { gl_Position = vec4(b.f); }\n");
    EXPECT_EQ(R.Code, 0u) << R.Log;
    expectBounded(R);
  }
}

} // namespace
