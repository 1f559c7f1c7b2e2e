// The user-varying join of a vertex and a fragment stage, in process: the
// exact error lines, outputs nobody reads, location sharing in and outside
// direct mode, the SPIR-V rule and the built-in invariance of ESSL 1.00.
#include "InProcessLink.h"
#include "StageModuleFixture.h"

#include "gl_core/Utils.h"
#include "gl_core/link/LinkUtils.h"

using namespace vglc_test;

namespace {

// Prefix for the ESSL 3.00 fragment sources. The version directive has to come first, and a
// fragment shader has no default float precision, so a float varying without this second line
// would not compile. Its mediump is also what the expected logs below print as "Medium" on the
// input side.
const char *const Frag300 = "#version 300 es\nprecision mediump float;\n";

// Declares the attribute p ahead of Body, so a body can use it without declaring it. No precision
// line is needed because a vertex shader's floats default to highp, which the expected logs print
// as "High" on the output side.
std::string vertex(const std::string &Body) {
  return "#version 300 es\nin vec4 p;\n" + Body;
}

// Compares the complete log, so an extra or repeated line fails as well. In the second case
// neither v nor w has an output, yet only v may be named.
TEST(VaryingJoin, ErrorLines) {
  struct Case {
    const char *Name;
    std::string Vertex, Fragment, Log;
  };
  const Case Cases[] = {
      {"fragment input without an output",
       vertex("void main(){gl_Position=p;}\n"),
       std::string(Frag300) + "in float v;\nout vec4 c;\nvoid main(){c=vec4(v);}\n",
       "Error: input v not declared in output from previous stage.\n"
       "Error: Linking failed."},
      {"the first input without an output stops the join",
       vertex("void main(){gl_Position=p;}\n"),
       std::string(Frag300) +
           "in float v;\nin float w;\nout vec4 c;\nvoid main(){c=vec4(v+w);}\n",
       "Error: input v not declared in output from previous stage.\n"
       "Error: Linking failed."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, C.Vertex));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, C.Fragment));
    // In this file a refused link returns 4 and a successful one 0.
    EXPECT_EQ(S.run(), 4u);
    EXPECT_EQ(S.log(), C.Log);
  }
}

// The fragment stage declares b but never uses it. The declarations still match, so the link
// succeeds, while the vertex module loses the global b and the output record that goes with it.
TEST(VaryingJoin, OutputNobodyReadsLeavesTheProducer) {
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                    vertex("out vec4 a;\nout vec4 b;\nvoid main(){a=p;b=p*2.0;"
                           "gl_Position=p;}\n")));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                    std::string(Frag300) +
                        "in vec4 a;\nin vec4 b;\nout vec4 c;\nvoid main(){c=a;}\n"));
  ASSERT_EQ(S.run(), 0u) << S.log();
  EXPECT_TRUE(S.endsAtLowering()) << S.log();
  EXPECT_TRUE(S.hasGlobal(0, "a"));
  EXPECT_FALSE(S.hasGlobal(0, "b"));
  EXPECT_EQ(S.record(0, vglc::KindOutput, "b"), nullptr);
  // The reader's record for b may be gone or may remain, but a remaining one must not be marked
  // active.
  VGLC_GLSL_SYMBOL *B = S.record(1, vglc::KindInput, "b");
  EXPECT_TRUE(!B || !(B->flags & vglc::QualActiveBit));
  ASSERT_TRUE(S.record(0, vglc::KindOutput, "a"));
  EXPECT_EQ(verifyModuleText(S.module(0)), "");
}

// The vertex source is that of the test above, where b is removed. Here the capture request names
// b, and that alone has to keep the global, since the fragment stage does not even declare it.
TEST(VaryingJoin, CapturedOutputStaysWithoutReader) {
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                    vertex("out vec4 a;\nout vec4 b;\nvoid main(){a=p;b=p*2.0;"
                           "gl_Position=p;}\n")));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                    std::string(Frag300) +
                        "in vec4 a;\nout vec4 c;\nvoid main(){c=a;}\n"));
  const char *Names[] = {"b"};
  ASSERT_EQ(S.run(captureRequest(Names, 1)), 0u) << S.log();
  EXPECT_TRUE(S.endsAtLowering()) << S.log();
  EXPECT_TRUE(S.hasGlobal(0, "b"));
}

// Direct mode shares a location between two vec2 varyings; a compile for
// validation starts every varying at component 0, so 33 scalars do not fit.
TEST(VaryingJoin, LocationSharingByMode) {
  // Sum starts as "0.0" so that each name can be appended with a plus sign, giving "0.0+s0+s1" and
  // so on. Each scalar is both written and read, so none can drop out as unread and make room for
  // the rest.
  std::string Outs, Ins, Writes, Sum = "0.0";
  for (int I = 0; I < 33; ++I) {
    std::string N = "s" + std::to_string(I);
    Outs += "out float " + N + ";\n";
    Ins += "in float " + N + ";\n";
    Writes += N + "=p.x;";
    Sum += "+" + N;
  }
  const std::string Vertex33 =
      vertex(Outs + "void main(){" + Writes + "gl_Position=p;}\n");
  const std::string Fragment33 = std::string(Frag300) + Ins +
                                 "out vec4 c;\nvoid main(){c=vec4(" + Sum +
                                 ");}\n";
  struct Case {
    const char *Name;
    bool Validate;
    std::string Vertex, Fragment;
    // Null when the link has to succeed, otherwise the whole expected log.
    const char *Log;
  };
  // The error names s9, not s32: compared as strings the names run s0, s1, s10 and so on, which
  // puts s9 last of the 33.
  const Case Cases[] = {
      {"two vec2, direct", false,
       vertex("out vec2 a;\nout vec2 b;\nvoid main(){a=p.xy;b=p.zw;gl_Position=p;}\n"),
       std::string(Frag300) + "in vec2 a;\nin vec2 b;\nout vec4 c;\nvoid main(){c=vec4(a,b);}\n",
       nullptr},
      {"33 scalars, direct", false, Vertex33, Fragment33, nullptr},
      {"33 scalars, validation compile", true, Vertex33, Fragment33,
       "Error: input s9 cannot find a suitable location/component.\n"
       "Error: Linking failed."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, C.Vertex));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, C.Fragment));
    // Declared outside the condition because the options keep only a pointer to it, which has to
    // stay valid through run. Only the vertex shader's options receive it.
    VGLC_COMPILE_CONTROL Control{};
    Control.debugControl = VGLC_DEBUG_VALIDATE;
    if (C.Validate)
      S.shaders()[0].options.control = &Control;
    ASSERT_EQ(S.run(), C.Log ? 4u : 0u) << S.log();
    if (C.Log) {
      EXPECT_EQ(S.log(), C.Log);
      continue;
    }
    EXPECT_TRUE(S.endsAtLowering()) << S.log();
    // Compared as a std::string since Name is a plain character pointer, for which == would
    // compare addresses. The text must stay equal to the case's name, or the packing checks are
    // skipped without notice.
    if (std::string(C.Name) == "two vec2, direct") {
      // One packed slot on both sides, components 0 and 2.
      EXPECT_TRUE(S.hasGlobal(0, "$gv0"));
      EXPECT_TRUE(S.hasGlobal(1, "$gv0"));
      // Two and two components fill the four of one location, so a second slot would mean that a
      // and b were not packed together.
      EXPECT_FALSE(S.hasGlobal(0, "$gv1"));
      EXPECT_EQ(vglc::getStartComponent(*S.record(0, vglc::KindOutput, "a")), 0u);
      EXPECT_EQ(vglc::getStartComponent(*S.record(0, vglc::KindOutput, "b")), 2u);
    }
    for (uint32_t I = 0; I < 2; ++I)
      EXPECT_EQ(verifyModuleText(S.module(I)), "");
  }
}

// Disagreements that the program checks before the join let through (the
// records are changed after them) are the join's to report, except on the
// SPIR-V path, where only a missing counterpart is an error.
TEST(VaryingJoin, ComparisonAndSpirvPath) {
  struct Case {
    const char *Name;
    bool Spirv;
    // Edits the fragment stage's input record between prepare and linkModules. As a plain function
    // pointer it accepts only lambdas that capture nothing.
    void (*Change)(VGLC_GLSL_SYMBOL &Input);
    const char *Log;
    const char *Input = "v";
  };
  // Puts 10 in bits 8 to 15 and keeps the other bits. The log then shows the input as
  // GL_FLOAT_VEC3 while its precision is still Medium.
  auto Type = [](VGLC_GLSL_SYMBOL &I) { I.typeWord = (I.typeWord & ~0xFF00u) | 10u << 8; };
  // Sets bit 0 on the input alone, so the two sides differ in interpolation but still agree in
  // type.
  auto Flat = [](VGLC_GLSL_SYMBOL &I) { I.flags |= 1u; };
  // Changes nothing: in the case that uses it the source itself is at fault, reading w where the
  // vertex stage writes v.
  auto Keep = [](VGLC_GLSL_SYMBOL &) {};
  const Case Cases[] = {
      {"type", false, Type,
       "Error: output v type mismatch with other stage. (Vertex output: "
       "GL_FLOAT_VEC4 High, Fragment input: GL_FLOAT_VEC3 Medium)\n"
       "Error: Linking failed."},
      {"interpolation", false, Flat,
       "Error: output v interpolation mismatch with other stage. (Vertex "
       "output: GL_FLOAT_VEC4 High, Fragment input: GL_FLOAT_VEC4 Medium)\n"
       "Error: Linking failed."},
      {"type, SPIR-V path", true, Type, nullptr},
      {"interpolation, SPIR-V path", true, Flat, nullptr},
      {"no counterpart, SPIR-V path", true, Keep,
       "Error: input w not declared in output from previous stage.\n"
       "Error: Linking failed.",
       "w"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                      vertex("out vec4 v;\nvoid main(){v=p;gl_Position=p;}\n")));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                      std::string(Frag300) + "in vec4 " + C.Input +
                          ";\nout vec4 c;\nvoid main(){c=" + C.Input + ";}\n"));
    // prepare and linkModules are called one after the other here, in place of run, to leave a
    // point where records can be changed after the earlier checks and before the join.
    ASSERT_TRUE(S.prepare()) << S.log();
    VGLC_GLSL_SYMBOL *I = S.record(1, vglc::KindInput, C.Input);
    ASSERT_TRUE(I);
    C.Change(*I);
    vglc::LinkerTestAccess::setSpirv(S.linker(), C.Spirv);
    EXPECT_EQ(S.linker().linkModules(S.Out, nullptr), C.Log ? 4u : 0u);
    if (C.Log) {
      EXPECT_EQ(S.log(), C.Log);
    } else {
      EXPECT_TRUE(S.endsAtLowering()) << S.log();
    }
  }
}

// Two located varyings sharing a location with different interpolation
// conflict; with equal interpolation they share it.
TEST(VaryingJoin, SharedLocationNeedsOneInterpolation) {
  for (bool Flat : {false, true}) {
    SCOPED_TRACE(Flat ? "b flat" : "both smooth");
    // The qualifier goes on b in both stages, so output b and input b agree and the only
    // disagreement is between b and its neighbour a.
    std::string Q = Flat ? "flat " : "";
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                      vertex("out vec2 a;\n" + Q +
                             "out vec2 b;\nvoid main(){a=p.xy;b=p.zw;gl_Position=p;}\n")));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                      std::string(Frag300) + "in vec2 a;\n" + Q +
                          "in vec2 b;\nout vec4 c;\nvoid main(){c=vec4(a,b);}\n"));
    ASSERT_TRUE(S.prepare()) << S.log();
    // Both at location 0, a at component 0 and b at component 2.
    for (uint32_t Position : {0u, 1u})
      for (const char *Name : {"a", "b"}) {
        VGLC_GLSL_SYMBOL *R = S.record(
            Position, Position ? vglc::KindInput : vglc::KindOutput, Name);
        ASSERT_TRUE(R);
        vglc::setLocationHalf(*R, 0);
        // The low four bits hold the start component. With a at 0 and b at 2 the two vec2 cover
        // components 0 to 1 and 2 to 3, so they never overlap and interpolation is the only
        // possible ground for a conflict. Both stages get the same values.
        R->layoutWord = (R->layoutWord & ~0xFu) | (*Name == 'a' ? 0u : 2u);
      }
    EXPECT_EQ(S.linker().linkModules(S.Out, nullptr), Flat ? 4u : 0u);
    if (Flat) {
      EXPECT_EQ(S.log(), "Error: output b location or component conflict with "
                         "others.\nError: Linking failed.");
    } else {
      EXPECT_TRUE(S.endsAtLowering()) << S.log();
    }
  }
}

// Sources without a version line are ESSL 1.00. The fragment stage declares gl_FragCoord invariant
// in both cases, so whether the vertex stage does the same for gl_Position decides the result.
TEST(VaryingJoin, BuiltInInvarianceOfEssl100) {
  struct Case {
    const char *Name;
    const char *Vertex;
    bool Fails;
  };
  const Case Cases[] = {
      {"position not invariant",
       "attribute vec4 p;\nvoid main(){gl_Position=p;}\n", true},
      {"position invariant",
       "attribute vec4 p;\ninvariant gl_Position;\nvoid main(){gl_Position=p;}\n",
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InProcessLink S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, C.Vertex));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                      "precision mediump float;\ninvariant gl_FragCoord;\n"
                      "void main(){gl_FragColor=gl_FragCoord;}\n"));
    EXPECT_EQ(S.run(), C.Fails ? 4u : 0u);
    if (C.Fails) {
      EXPECT_EQ(S.log(), "Error:   built-in variables invariance mismatch.\n"
                         "Error: Linking failed.");
    } else {
      EXPECT_TRUE(S.endsAtLowering()) << S.log();
    }
  }
}

} // namespace
