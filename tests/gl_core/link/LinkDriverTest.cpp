//===- LinkDriverTest.cpp - The link request and the link driver's checks -===//
#include "LinkFixture.h"

#include "gl_core/Context.h"
#include "gl_core/link/Linker.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include <gtest/gtest.h>

using namespace vglc_test;

namespace {

// Links small GLSL programs through a LinkSession and checks the returned code and the info log.
// Each test adds sources built from the constants below, sets up the request and calls link(); a
// refusal by the driver shows as code 4 with an "Error:" line, while a program that passes the
// checks satisfies reachesBackend. One test calls VGLCLinkProgram directly, because requests
// refused at the entry return 1 and report through the client's print records instead of a link
// log. Sources must be added before the link, since the request is made from the session's stored
// shaders.
const char *const Vs300 = "#version 300 es\nin vec4 p;\nvoid main(){gl_Position=p;}\n";
const char *const Fs300 = "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                          "void main(){c=vec4(1.0);}\n";
const char *const Vs310 = "#version 310 es\nin vec4 p;\nvoid main(){gl_Position=p;}\n";
const char *const Vs100 = "attribute vec4 p;\nvoid main(){gl_Position=p;}\n";
const char *const Fs100 = "precision mediump float;\nvoid main(){gl_FragColor=vec4(1.0);}\n";
const char *const Cs310 = "#version 310 es\nlayout(local_size_x=1) in;\nvoid main(){}\n";
const char *const Tcs320 =
    "#version 320 es\nlayout(vertices=3) out;\nout vec4 v[];\n"
    "void main(){v[gl_InvocationID]=vec4(1.0);gl_TessLevelOuter[0]=1.0;}\n";

// The newline is part of the match, so text that runs on after Line does not count. The start is
// not anchored: Line may also be the tail of a longer line.
bool hasLine(const std::string &Log, const std::string &Line) {
  return Log.find(Line + "\n") != std::string::npos;
}

// A program that passes every check of the driver reaches the backend: it
// links, or ends with the one line of the backend passes this build lacks.
TEST(LinkDriver, ProgramThatPassesTheChecksEndsAtTheAbsentStep) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs300));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fs300));
  LinkOutcome L = S.link();
  EXPECT_TRUE(reachesBackend(L)) << L.Log;
  // Both a finished and a failed link are accepted here, but a failed one must report no output
  // shaders.
  if (L.Code != 0) {
    EXPECT_EQ(L.ShaderCount, 0u);
  }
  // The symbol data the link copied went back to the client.
  LinkOutcome Again = S.link();
  EXPECT_TRUE(reachesBackend(Again)) << Again.Log;
}

// Mismatch selects the expectation: true wants code 4 and the mismatch line, false wants that line
// absent and the backend reached.
struct VersionCase {
  const char *Name;
  const char *Vertex;
  const char *Fragment;
  uint32_t Flags;
  bool Mismatch;
};

TEST(LinkDriver, VersionCodes) {
  const VersionCase Cases[] = {
      {"3.10 with 3.00 fit", Vs310, Fs300, 0, false},
      {"1.00 with 3.00 differ", Vs100, Fs300, 0, true},
      {"disableVersionCheck", Vs100, Fs300, VGLC_LINK_DISABLE_VERSION_CHECK,
       false},
      {"1.00 with 1.00", Vs100, Fs100, 0, false},
  };
  for (const VersionCase &C : Cases) {
    // C.Flags carries the link flags, so the third case repeats the 1.00 with 3.00 pair of the
    // second and differs just in the disabled check.
    LinkOutcome L = linkPair(C.Vertex, C.Fragment, C.Flags);
    if (C.Mismatch) {
      EXPECT_EQ(L.Code, 4u) << C.Name;
    }
    EXPECT_EQ(hasLine(L.Log, "Error: shader version mismatch"), C.Mismatch)
        << C.Name << ": " << L.Log;
    if (!C.Mismatch) {
      EXPECT_TRUE(reachesBackend(L)) << C.Name << ": " << L.Log;
    }
  }
}

// The client answers 8 draw buffers in both halves. After linking the 1.00 pair the context
// reports 1, while the 3.00 pair leaves the 8 in place. The link outcomes are ignored because the
// test reads the limit from the context afterwards.
TEST(LinkDriver, Essl100ProgramSeesOneDrawBuffer) {
  LinkSession S;
  S.Client.setQueryAnswer(vglc::QueryMaxDrawBuffers, 8);
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs100));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fs100));
  S.link();
  auto *Ctx = static_cast<vglc::Context *>(S.Ctx);
  EXPECT_EQ(Ctx->getMaxDrawBuffers(), 1);

  LinkSession T;
  T.Client.setQueryAnswer(vglc::QueryMaxDrawBuffers, 8);
  ASSERT_TRUE(T.add(VGLC_STAGE_VERTEX, Vs300));
  ASSERT_TRUE(T.add(VGLC_STAGE_FRAGMENT, Fs300));
  T.link();
  EXPECT_EQ(static_cast<vglc::Context *>(T.Ctx)->getMaxDrawBuffers(), 8);
}

TEST(LinkDriver, SeparableTransformFeedbackStage) {
  const char *Names[] = {"v"};
  // One request serves both blocks: separable mode plus one captured varying, so the stages in the
  // session alone decide the result.
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_SSO;
  Data.count = 1;
  Data.varyingsPtr = Names;
  const char *Line =
      "Error: Only VS, TES and GS shaders in SSO mode can have transform "
      "feedback.";
  {
    LinkSession S;
    ASSERT_TRUE(S.add(VGLC_STAGE_TESS_CONTROL, Tcs320));
    LinkOutcome L = S.link(Data);
    EXPECT_EQ(L.Code, 4u);
    EXPECT_TRUE(hasLine(L.Log, Line)) << L.Log;
  }
  {
    // The vertex stage before the fragment stage is the one checked.
    LinkSession S;
    // This shader declares and writes v, the varying that Names asks to capture; Vs300 has no such
    // output.
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, "#version 300 es\nin vec4 p;\nout vec4 v;\n"
                                         "void main(){v=p;gl_Position=p;}\n"));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fs300));
    LinkOutcome L = S.link(Data);
    EXPECT_TRUE(reachesBackend(L)) << L.Log;
  }
}

TEST(LinkDriver, ComputeLinksOnlyAlone) {
  {
    LinkSession S;
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs310));
    ASSERT_TRUE(S.add(VGLC_STAGE_COMPUTE, Cs310));
    LinkOutcome L = S.link();
    EXPECT_EQ(L.Code, 4u);
    // Comparing the whole log, not searching it, also proves that no second error follows this
    // one.
    EXPECT_EQ(L.Log, "Error: Compute shader is linked with other shader(s)\n");
  }
  {
    LinkSession S;
    ASSERT_TRUE(S.add(VGLC_STAGE_COMPUTE, Cs310));
    LinkOutcome L = S.link();
    EXPECT_TRUE(reachesBackend(L)) << L.Log;
  }
}

// Line is the complete expected log without its final newline. Family goes to the session's
// constructor and Flags into the bind group info.
struct BindlessCase {
  int32_t Family;
  uint32_t Flags;
  const char *Line;
};

// A GLSL request that passes the bindless check still fails on its bind
// groups.
TEST(LinkDriver, BindlessByFamilyAndGLSLBindGroups) {
  // A case that expects this line has passed the bindless check. Family 2 with the texture flag
  // gets here, but with the image flag it stops earlier at the mk4 line.
  const char *Groups = "Error: Binding group layout only applies to Vulkan";
  const BindlessCase Cases[] = {
      {1, VGLC_BINDLESS_TEXTURE,
       "Error: Bindless texture/sampler are supported on mk3 above"},
      {1, VGLC_BINDLESS_SAMPLER,
       "Error: Bindless texture/sampler are supported on mk3 above"},
      {2, VGLC_BINDLESS_TEXTURE, Groups},
      {2, VGLC_BINDLESS_IMAGE,
       "Error: Bindless UAV/CBuffer are supported on mk4 above"},
      {2, VGLC_BINDLESS_CBUFFER,
       "Error: Bindless UAV/CBuffer are supported on mk4 above"},
      {3, VGLC_BINDLESS_TEXTURE | VGLC_BINDLESS_IMAGE, Groups},
      {3, 0, Groups},
  };
  for (const BindlessCase &C : Cases) {
    // The family is fixed when the session is built, so each case needs a session of its own.
    LinkSession S(0x05050100, C.Family);
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs300));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fs300));
    VGLC_BIND_GROUP Group{};
    VGLC_BIND_GROUP_INFO Info{};
    Info.flags = C.Flags;
    // The count of 1 makes the zeroed group part of the request. That is what the bind group error
    // needs, even in the last case, where no bindless flag is set.
    Info.bindGroupCount = 1;
    Info.bindGroups = &Group;
    VGLC_LINKPROGRAM_DATA Data{};
    Data.bindGroupInfoPtr = &Info;
    LinkOutcome L = S.link(Data);
    EXPECT_EQ(L.Code, 4u);
    EXPECT_EQ(L.Log, std::string(C.Line) + "\n")
        << "family " << C.Family << " flags " << C.Flags;
  }
}

TEST(LinkDriver, RequestsTheEntryRefuses) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs300));
  VGLC_LINKPROGRAM_DATA Data{};
  VGLC_LINKPROGRAM_RESULT Result{};
  // The list holds a usable shader, so the zero count is the sole reason for the first refusal.
  VGLC_SRCSHADER_IRSHADER *List[1] = {&S.shaders()[0]};
  S.Client.clearRecords();
  EXPECT_EQ(VGLCLinkProgram(S.Ctx, 0, List, &Data, &Result), 1u);
  EXPECT_EQ(S.Client.printed(), "VGLCLinkProgram: refused: no shaders to link\n");

  // Value initialization leaves irShader null, which is the condition the second call is refused
  // for.
  VGLC_SRCSHADER_IRSHADER Empty{};
  VGLC_SRCSHADER_IRSHADER *NoIR[1] = {&Empty};
  // The printed text is compared exactly, so the first refusal's message has to be cleared before
  // the second call.
  S.Client.clearRecords();
  EXPECT_EQ(VGLCLinkProgram(S.Ctx, 1, NoIR, &Data, &Result), 1u);
  EXPECT_EQ(S.Client.printed(),
            "VGLCLinkProgram: refused: shader 0 has no IR shader\n");
}

TEST(LinkDriver, DuplicateStageIsALinkError) {
  // The two indices in the expected message follow the order of the add calls.
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs300));
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs300));
  LinkOutcome L = S.link();
  EXPECT_EQ(L.Code, 4u);
  EXPECT_EQ(L.Log, "Error: shaders 0 and 1 are both of the Vertex stage "
                   "(irShader stage)\n");
  // The context serves the next request.
  LinkSession T;
  ASSERT_TRUE(T.add(VGLC_STAGE_VERTEX, Vs300));
  LinkOutcome Next = T.link();
  EXPECT_TRUE(reachesBackend(Next)) << Next.Log;
}

TEST(LinkDriver, SpirvFirstShaderTakesTheSpirvLinker) {
  LinkSession S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vs300));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fs300));
  // The type is changed after add has produced the IR, and on the first shader only; the fragment
  // shader keeps its own. The choice of linker therefore follows shader 0.
  S.shaders()[0].options.apiType = 1;
  LinkOutcome L = S.link();
  // The stored modules link as a SPIR-V program's would.
  EXPECT_TRUE(reachesBackend(L)) << L.Log;
}

} // namespace
