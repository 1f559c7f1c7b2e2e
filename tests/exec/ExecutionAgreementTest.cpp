//===- ExecutionAgreementTest.cpp - Corpus programs run on both sides ----===//
//
// Every program of a corpus is linked and run on both sides of the
// execution check over 8 input sets: the three.js programs
// (ThreePrograms), the shared conformance programs that should link
// (ConformancePrograms; a separable one linked as such), the compute,
// geometry and tessellation programs of tests/gl_core/programs
// (OtherStagePrograms) and the three.js programs
// through the GLSL and the SPIR-V routes (SpirvRoute), and the three.js
// programs linked with each path a driver turns on against their default
// objects on the machine side (Options), and the programs a path needs of
// its own (the three.js programs made multiview, buffer programs) linked
// with it against the IR of their default link, view by view
// (OptionPrograms; ids Options/<path>/<program>). Each suite runs in
// shards (CTest test ExecutionAgreement.<suite>/<k>).
//
// A program that does not agree must be listed in
// tests/exec/agreement-known.txt (suite/program, tab, reason, tab, the
// issue that mends it); a listed program that agrees fails the suite.
// With VGLC_EXEC_KNOWN_OUT=FILE the shard appends the lines of its
// programs that do not agree to FILE (the issue column from
// VGLC_EXEC_KNOWN_ISSUE), to refresh the list.
//
// While this build has no machine side, a program's IR side must still
// load and run on every set (a GPU function without a definition fails it
// by name); its agreement is not judged, and the shard says so.
//
//===----------------------------------------------------------------------===//
#include "ConformanceCases.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace vglc_exec;
namespace fs = std::filesystem;

namespace {

struct Program {
  std::string Id; // "<suite>/<name>"
  std::vector<std::string> Texts;
  std::vector<uint32_t> Stages;
  bool Separable = false;
};

std::vector<Program> threePrograms(const std::string &Suite) {
  std::vector<Program> Out;
  std::vector<vglc_test::ApplicationShader> All = vglc_test::threeShaders();
  for (size_t I = 0; I + 1 < All.size(); I += 2) {
    Program P;
    std::string Name = All[I].name;
    P.Id = Suite + "/" + Name.substr(0, Name.rfind('.'));
    for (size_t K = I; K < I + 2; ++K) {
      P.Texts.push_back(vglc_test::readTextFile(All[K].path));
      P.Stages.push_back(All[K].stage);
    }
    Out.push_back(std::move(P));
  }
  return Out;
}

std::vector<Program> otherStagePrograms() {
  std::vector<Program> Out;
  fs::path Dir = fs::path(VGLC_SOURCE_DIR) / "tests/gl_core/programs";
  std::error_code EC;
  std::vector<fs::path> Dirs;
  for (const auto &E : fs::directory_iterator(Dir, EC))
    if (E.is_directory())
      Dirs.push_back(E.path());
  std::sort(Dirs.begin(), Dirs.end());
  for (const fs::path &D : Dirs) {
    // Programs glslang refuses are not programs to run.
    if (vglc_test::readTextFile((D / "glslang-verdict").string())
            .rfind("accept", 0) != 0)
      continue;
    std::vector<fs::path> Files;
    for (const auto &E : fs::directory_iterator(D, EC))
      if (stageOfFile(E.path().string()) >= 0)
        Files.push_back(E.path());
    std::sort(Files.begin(), Files.end(),
              [](const fs::path &A, const fs::path &B) {
                return stageOfFile(A.string()) < stageOfFile(B.string());
              });
    Program P;
    P.Id = "OtherStagePrograms/" + D.filename().string();
    for (const fs::path &F : Files) {
      P.Texts.push_back(vglc_test::readTextFile(F.string()));
      P.Stages.push_back(uint32_t(stageOfFile(F.string())));
    }
    Out.push_back(std::move(P));
  }
  return Out;
}

std::vector<Program> conformancePrograms() {
  std::vector<Program> Out;
  std::string Dir = vglc_test::conformanceDir();
  if (Dir.empty())
    return Out;
  std::string Lists = std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/";
  auto Disagree = vglc_test::loadReasonList(
      Lists + "conformance-known-disagreements.txt", '\t');
  auto NoObjects =
      vglc_test::loadReasonList(Lists + "conformance-objects-known.txt", '\t');
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"})
    for (const auto &C : vglc_test::loadConformanceCases(Dir + "/" + File)) {
      if ((C.expect != "pass" && C.expect != "build_successful") ||
          Disagree.count(C.id))
        continue;
      for (size_t K = 0; K != C.programs.size(); ++K) {
        std::string Id =
            C.id + (C.programs.size() > 1 ? "#" + std::to_string(K) : "");
        if (NoObjects.count(Id))
          continue;
        Program P;
        P.Id = "ConformancePrograms/" + Id;
        P.Separable = C.separable;
        for (const auto &[Stage, Texts] : C.programs[K].stages)
          for (const std::string &T : Texts) {
            P.Texts.push_back(T);
            P.Stages.push_back(vglc_test::interfaceStage(Stage));
          }
        Out.push_back(std::move(P));
      }
    }
  return Out;
}

// The known list: id to its line's reason.
std::map<std::string, std::string> knownList() {
  std::map<std::string, std::string> Out;
  std::ifstream In(VGLC_EXEC_KNOWN);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    size_t Tab = Line.find('\t');
    Out[Line.substr(0, Tab)] =
        Tab == std::string::npos ? "" : Line.substr(Tab + 1);
  }
  return Out;
}

void appendKnownLines(const std::vector<std::string> &Lines) {
  const char *Path = std::getenv("VGLC_EXEC_KNOWN_OUT");
  if (!Path || Lines.empty())
    return;
  static std::mutex M;
  std::lock_guard<std::mutex> L(M);
  std::ofstream Out(Path, std::ios::app);
  for (const std::string &S : Lines)
    Out << S << "\n";
}

// Runs the K-th of Shards shards of Programs and judges every verdict.
void runShard(const std::vector<Program> &Programs, unsigned K, unsigned Shards,
              const std::function<Verdict(const Program &)> &Run) {
  ASSERT_TRUE(enterScratchDirectory());
  std::map<std::string, std::string> Known = knownList();
  const char *IssueEnv = std::getenv("VGLC_EXEC_KNOWN_ISSUE");
  std::string Issue = IssueEnv ? IssueEnv : "T97";
  unsigned Agree = 0, NotRun = 0, Listed = 0, Ran = 0;
  std::string NotRunLine;
  std::vector<std::string> KnownLines;
  for (size_t I = K; I < Programs.size(); I += Shards) {
    const Program &P = Programs[I];
    ++Ran;
    Verdict V = Run(P);
    bool IsListed = Known.count(P.Id) != 0;
    Listed += IsListed;
    if (V.O == Outcome::Agree) {
      ++Agree;
      EXPECT_FALSE(IsListed) << P.Id << " agrees but is listed in "
                             << "agreement-known.txt: remove its line";
      continue;
    }
    if (V.O == Outcome::NotRun) {
      ++NotRun;
      NotRunLine = V.Line;
      continue;
    }
    KnownLines.push_back(P.Id + "\t" + V.Line + "\t" + Issue);
    EXPECT_TRUE(IsListed) << P.Id << ": " << V.Line;
  }
  appendKnownLines(KnownLines);
  std::printf("%u programs: %u agree, %zu do not (%u listed), %u with the IR "
              "side only\n",
              Ran, Agree, KnownLines.size(), Listed, NotRun);
  if (NotRun)
    std::printf("last: %s\n", NotRunLine.c_str());
}

void runShard(const std::vector<Program> &Programs, unsigned K, unsigned Shards,
              const RunOptions &O) {
  runShard(Programs, K, Shards, [&](const Program &P) {
    RunOptions PO = O;
    PO.Separable = P.Separable;
    return runProgramTexts(P.Texts, P.Stages, PO);
  });
}

class ExecutionAgreement : public ::testing::TestWithParam<unsigned> {};

RunOptions defaultOptions(Route R = Route::Glsl) {
  RunOptions O;
  O.Seed = 1;
  O.Sets = 8;
  O.R = R;
  return O;
}

TEST_P(ExecutionAgreement, ThreePrograms) {
  std::vector<Program> Ps = threePrograms("ThreePrograms");
  if (Ps.empty())
    GTEST_SKIP() << "no ../shared/bench/three";
  if (GetParam() >= VGLC_EXEC_SHARDS_ThreePrograms)
    GTEST_SKIP();
  runShard(Ps, GetParam(), VGLC_EXEC_SHARDS_ThreePrograms, defaultOptions());
}

TEST_P(ExecutionAgreement, ConformancePrograms) {
  std::vector<Program> Ps = conformancePrograms();
  if (Ps.empty())
    GTEST_SKIP() << "no ../shared/conformance";
  if (GetParam() >= VGLC_EXEC_SHARDS_ConformancePrograms)
    GTEST_SKIP();
  runShard(Ps, GetParam(), VGLC_EXEC_SHARDS_ConformancePrograms,
           defaultOptions());
}

TEST_P(ExecutionAgreement, OtherStagePrograms) {
  if (GetParam() >= VGLC_EXEC_SHARDS_OtherStagePrograms)
    GTEST_SKIP();
  std::vector<Program> Ps = otherStagePrograms();
  ASSERT_FALSE(Ps.empty()) << "no programs under tests/gl_core/programs";
  runShard(Ps, GetParam(), VGLC_EXEC_SHARDS_OtherStagePrograms,
           defaultOptions());
}

TEST_P(ExecutionAgreement, SpirvRoute) {
  std::vector<Program> Ps = threePrograms("SpirvRoute");
  if (Ps.empty())
    GTEST_SKIP() << "no ../shared/bench/three";
  if (std::system("glslangValidator --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no glslangValidator";
  if (GetParam() >= VGLC_EXEC_SHARDS_SpirvRoute)
    GTEST_SKIP();
  runShard(Ps, GetParam(), VGLC_EXEC_SHARDS_SpirvRoute,
           defaultOptions(Route::Both));
}

// The sixty-live-vec4 compute program spills on both pipelines: forced onto
// the simple one (its size limit raised) and on the full one the link
// chooses, every output agrees with the IR.
TEST(ExecutionAgreementPipelines, SpillsAgreeOnBothPipelines) {
  ASSERT_TRUE(enterScratchDirectory());
  fs::path File = fs::path(VGLC_SOURCE_DIR) /
                  "tests/gl_core/programs/alloc_live_compute/alloc_live_compute.comp";
  ASSERT_TRUE(fs::exists(File));
  // Out of the Mk3 legacy mode, whose buffers are addressed through base
  // pointers.
  RunOptions Full = defaultOptions();
  Full.ClientOptions = {"disableMk3LegacyMode"};
  RunOptions Simple = Full;
  Simple.LibraryOptions = {"-size-sp=100000"};
  Simple.LibraryDefaults = {"-size-sp=208"};
  for (const RunOptions *O : {&Simple, &Full}) {
    Verdict V = runProgram({File.string()}, *O);
    EXPECT_EQ(V.O, Outcome::Agree)
        << (O == &Simple ? "simple: " : "full: ") << V.Line;
  }
}

// With uniform-register promotion the promoted values share storage with
// the general registers of their positions (Mk3): none is overwritten by a
// general register before it is read, so every output agrees with the IR.
TEST(ExecutionAgreementPipelines, UniformPromotionAgrees) {
  ASSERT_TRUE(enterScratchDirectory());
  fs::path Dir = fs::path(VGLC_SOURCE_DIR) /
                 "tests/gl_core/programs/alloc_uniform_promotion";
  ASSERT_TRUE(fs::exists(Dir));
  RunOptions O = defaultOptions();
  // The promotion runs on the full pipeline only.
  O.LibraryOptions = {"-uppf-enable=true", "-disable-sp=true"};
  O.LibraryDefaults = {"-uppf-enable=false", "-disable-sp=false"};
  Verdict V = runProgram({(Dir / "alloc_uniform_promotion.vert").string(),
                          (Dir / "alloc_uniform_promotion.frag").string()},
                         O);
  EXPECT_EQ(V.O, Outcome::Agree) << V.Line;
}

// Outputs no fixed bound can judge: the depth packing scales the depth by
// 2^24 before its floor (the machine's reciprocal-and-multiply depth lands
// a byte away), the alpha-hash threshold and the dither are fractions of
// large multiples of a sine. On every seed each agrees, outputs and kills
// beyond the bound by the spread of the perturbed runs.
TEST(ExecutionAgreementSpread, IllConditionedOutputsAgreeByTheirSpread) {
  ASSERT_TRUE(enterScratchDirectory());
  std::vector<Program> Ps = threePrograms("ThreePrograms");
  if (Ps.empty())
    GTEST_SKIP() << "no ../shared/bench/three";
  unsigned BySpread = 0;
  for (const char *Name : {"depth_rgba", "std_alphahash",
                           "std_doubleside_flat_dither"}) {
    auto P = std::find_if(Ps.begin(), Ps.end(), [&](const Program &X) {
      return X.Id == std::string("ThreePrograms/") + Name;
    });
    ASSERT_NE(P, Ps.end()) << Name;
    for (uint64_t Seed = 1; Seed <= 4; ++Seed) {
      RunOptions O = defaultOptions();
      O.Seed = Seed;
      Verdict V = runProgramTexts(P->Texts, P->Stages, O);
      ASSERT_EQ(V.O, Outcome::Agree) << Name << " seed " << Seed << ": "
                                     << V.Line;
      EXPECT_EQ(V.Line.rfind("agree: " + std::to_string(V.Outputs) +
                                 " outputs x 8 sets",
                             0),
                0u)
          << V.Line;
      if (V.BySpread) {
        EXPECT_NE(V.Line.find(" (" + std::to_string(V.BySpread) +
                              " by their spread over 32 perturbed runs)"),
                  std::string::npos)
            << V.Line;
      }
      BySpread += V.BySpread;
    }
  }
  EXPECT_GT(BySpread, 0u) << "nothing beyond the bound";
}

// The paths a driver turns on, each on the three.js programs: the objects
// it makes compute the outputs of the default objects (both on the chip the
// path needs).
struct PathOption {
  const char *Name;
  std::vector<std::string> Client, Library, LibraryDefaults;
  uint32_t ChipId = 0, Family = 0;
};

const PathOption PathOptions[] = {
    // The preamble is made from family code 3 (Mk4) on.
    {"Preamble", {"enablePreamble"}, {}, {}, 0x06060100u, 3},
    {"EarlyPreamble",
     {"enablePreamble", "enableEarlyPreamble"},
     {},
     {},
     0x06060100u,
     3},
    {"LocalMemorySpill", {"enableLocalMemorySpill"}, {}, {}},
    {"SafeModeNops", {"enableSafeModeNop"}, {}, {}},
    {"UniformRegisterPromotion",
     {},
     {"-uppf-enable=true"},
     {"-uppf-enable=false"}},
    {"MachineCodeHoisting",
     {},
     {"-disable-machine-gch=false"},
     {"-disable-machine-gch=true"}},
    {"GreedyAllocatorForced",
     {},
     {"-regalloc=vgpu-regalloc"},
     {"-regalloc=default"}},
    {"TexturePromoteWorkaround", {"enableTexturePromoteWA"}, {}, {}},
    {"FragmentInputPacking", {"enableFSInputPacking"}, {}, {}},
};
constexpr unsigned NumPathOptions = sizeof(PathOptions) / sizeof(PathOptions[0]);
static_assert(VGLC_EXEC_SHARDS_Options % NumPathOptions == 0,
              "every option takes the same number of shards");

// Shard k: option k / slices, slice k % slices of the programs.
TEST_P(ExecutionAgreement, Options) {
  if (GetParam() >= VGLC_EXEC_SHARDS_Options)
    GTEST_SKIP();
  constexpr unsigned Slices = VGLC_EXEC_SHARDS_Options / NumPathOptions;
  const PathOption &P = PathOptions[GetParam() / Slices];
  std::vector<Program> Ps = threePrograms(std::string("Options/") + P.Name);
  if (Ps.empty())
    GTEST_SKIP() << "no ../shared/bench/three";
  RunOptions Default = defaultOptions();
  Default.ChipId = P.ChipId;
  Default.Family = P.Family;
  RunOptions With = Default;
  With.ClientOptions = P.Client;
  With.LibraryOptions = P.Library;
  With.LibraryDefaults = P.LibraryDefaults;
  std::printf("%s\n", P.Name);
  runShard(Ps, GetParam() % Slices, Slices, [&](const Program &Pr) {
    return runOptionAgainstDefault(Pr.Texts, Pr.Stages, Default, With);
  });
}

// The three.js programs made multiview, as a driver writes them for two
// views: the extension and the view count after the version line, and an
// offset of the position by the view index at the end of main.
std::vector<Program> multiviewPrograms() {
  std::vector<Program> Ps = threePrograms("Options/Multiview");
  std::vector<Program> Out;
  for (Program &P : Ps) {
    bool Made = false;
    for (size_t I = 0; I < P.Texts.size(); ++I) {
      if (P.Stages[I] != 0)
        continue;
      std::string &T = P.Texts[I];
      size_t Line = T.find('\n');
      size_t End = T.find_last_of('}');
      if (T.rfind("#version", 0) != 0 || Line == std::string::npos ||
          End == std::string::npos || End < Line)
        continue;
      T.insert(End, "\tgl_Position.x += float(gl_ViewID_OVR) * 0.25;\n");
      T.insert(Line + 1, "#extension GL_OVR_multiview2 : require\n"
                         "layout(num_views = 2) in;\n");
      Made = true;
    }
    if (Made)
      Out.push_back(std::move(P));
  }
  return Out;
}

// ESSL 3.10 programs with storage buffers that no stage writes and buffers
// written by a store or an atomic (the buffer programs of the guarded paths,
// the fragment one with a store in place of its atomic, and a compute one
// with every atomic built-in).
std::vector<Program> bufferPrograms() {
  const char *Vertex = "#version 310 es\nin vec4 pos;\nout vec2 uv;\n"
                       "void main() { uv = pos.xy; gl_Position = pos; }\n";
  std::vector<Program> B(3);
  B[0].Id = "Options/ReadOnlyBuffers/compute_copy";
  B[0].Stages = {5};
  B[0].Texts = {"#version 310 es\nlayout(local_size_x = 8) in;\n"
                "layout(std430, binding = 0) buffer Src { vec4 v[]; } src;\n"
                "layout(std430, binding = 1) buffer Dst { vec4 v[]; } dst;\n"
                "layout(std430, binding = 2) buffer Scale { float k; } "
                "scale;\n"
                "void main() {\n  uint i = gl_GlobalInvocationID.x;\n"
                "  dst.v[i] = src.v[i] * scale.k;\n}\n"};
  B[1].Id = "Options/ReadOnlyBuffers/fragment_atomic";
  B[1].Stages = {0, 4};
  B[1].Texts = {
      Vertex,
      "#version 310 es\nprecision highp float;\nin vec2 uv;\n"
      "out vec4 o;\n"
      "layout(std430, binding = 0) buffer Params { vec4 tint; } params;\n"
      "layout(std430, binding = 1) buffer Hits { uint n; } hits;\n"
      "void main() {\n  atomicAdd(hits.n, 1u);\n"
      "  o = params.tint * vec4(uv, 0.0, 1.0);\n}\n"};
  // The same with a store in place of the atomic.
  B[2] = B[1];
  B[2].Id = "Options/ReadOnlyBuffers/fragment_store";
  B[2].Texts[1].replace(B[2].Texts[1].find("atomicAdd(hits.n, 1u)"), 21,
                        "hits.n = uint(uv.x * 8.0)");
  // Every atomic built-in on a buffer, each lane's previous value kept;
  // each word is changed by one instruction only and the compare word by
  // none, so lane order orders both sides alike.
  Program A;
  A.Id = "Options/ReadOnlyBuffers/compute_atomics";
  A.Stages = {5};
  A.Texts = {"#version 310 es\nlayout(local_size_x = 4) in;\n"
             "layout(std430, binding = 0) buffer A { uint n[16]; int s[8]; "
             "uint r[32]; } a;\n"
             "void main() {\n  uint i = gl_LocalInvocationID.x;\n"
             "  a.r[i] = atomicAdd(a.n[i & 1u], i + 3u);\n"
             "  a.r[4u + i] = uint(atomicMin(a.s[i], int(i) - 2));\n"
             "  a.r[8u + i] = atomicMax(a.n[8u + i], 5u * i);\n"
             "  a.r[12u + i] = atomicAnd(a.n[6], 0xF0F0u | i);\n"
             "  a.r[16u + i] = atomicOr(a.n[7], 1u << i);\n"
             "  a.r[20u + i] = atomicXor(a.n[3], 0x55u);\n"
             "  a.r[24u + i] = atomicExchange(a.n[5], i * 7u);\n"
             "  a.r[28u + i] = atomicCompSwap(a.n[4], a.n[12], i);\n}\n"};
  B.push_back(std::move(A));
  return B;
}

// Paths that need programs of their own, against the IR of the same
// programs linked without the path: multiview with one position per view
// and hardware stereo (the three.js programs made multiview, on an Mk4e
// part, which has multiview) and read-only storage buffers read as
// textures.
struct OptionProgram {
  Program P;
  RunOptions Default, With;
};

std::vector<OptionProgram> optionPrograms() {
  std::vector<OptionProgram> Out;
  RunOptions Mv = defaultOptions();
  Mv.ChipId = 0x06060500u;
  Mv.Family = 3;
  Mv.Views = 2;
  RunOptions MvWith = Mv;
  MvWith.ClientOptions = {"enableHWStereoRendering",
                          "enableMultiPositionOutput"};
  // Hardware stereo alone: each view runs the stage, its view index in an
  // input register.
  RunOptions StereoWith = Mv;
  StereoWith.ClientOptions = {"enableHWStereoRendering"};
  for (Program &P : multiviewPrograms()) {
    Program S = P;
    S.Id.replace(0, std::string("Options/Multiview").size(), "Options/Stereo");
    Out.push_back({std::move(P), Mv, MvWith});
    Out.push_back({std::move(S), Mv, StereoWith});
  }
  // A fragment stage that reads the view index too.
  Program Fv;
  Fv.Id = "Options/Multiview/fragment_view_index";
  Fv.Stages = {0, 4};
  Fv.Texts = {"#version 300 es\n#extension GL_OVR_multiview2 : require\n"
              "layout(num_views = 2) in;\nin vec4 p;\nuniform mat4 m;\n"
              "out vec4 c;\nvoid main() { c = p.yxwz; gl_Position = m * p;\n"
              "  gl_Position.x += float(gl_ViewID_OVR) * 0.25; }\n",
              "#version 300 es\n#extension GL_OVR_multiview2 : require\n"
              "precision highp float;\nin vec4 c;\nout vec4 o;\n"
              "void main() { o = c * 0.5 + float(gl_ViewID_OVR); }\n"};
  Program Fs = Fv;
  Fs.Id = "Options/Stereo/fragment_view_index";
  Out.push_back({std::move(Fv), Mv, MvWith});
  Out.push_back({std::move(Fs), Mv, StereoWith});
  RunOptions Rb = defaultOptions();
  RunOptions RbWith = Rb;
  RbWith.ClientOptions = {"enableUseTextureForROSSBO"};
  for (Program &P : bufferPrograms())
    Out.push_back({std::move(P), Rb, RbWith});
  return Out;
}

TEST_P(ExecutionAgreement, OptionPrograms) {
  if (GetParam() >= VGLC_EXEC_SHARDS_OptionPrograms)
    GTEST_SKIP();
  // Without ../shared/bench/three the programs of tests/exec alone run.
  std::vector<OptionProgram> Os = optionPrograms();
  std::vector<Program> Ps;
  std::map<std::string, const OptionProgram *> ById;
  for (const OptionProgram &O : Os)
    Ps.push_back(O.P);
  for (const OptionProgram &O : Os)
    ById[O.P.Id] = &O;
  runShard(Ps, GetParam(), VGLC_EXEC_SHARDS_OptionPrograms,
           [&](const Program &Pr) {
             const OptionProgram &O = *ById.at(Pr.Id);
             return runOptionAgainstIr(Pr.Texts, Pr.Stages, O.Default,
                                       O.With);
           });
}

INSTANTIATE_TEST_SUITE_P(Shard, ExecutionAgreement, ::testing::Range(0u, 40u));

} // namespace
