//===- SpirvProgramLinkTest.cpp - Programs of SPIR-V stages --------------===//
//
// The SPIR-V program linker: glslang's modules of the three.js programs
// through the link to the backend step, deferred stages compiled again with
// the program's specialization values, the transform-feedback captures and
// per-vertex blocks of the front end's metadata; the bind-group branch of
// the resource step; and the multiview step on programs with views.
//
//===----------------------------------------------------------------------===//
#include "InProcessLink.h"
#include "LinkFixture.h"
#include "LinkerAccess.h"
#include "ParallelContexts.h"
#include "SpirvConformanceModules.h"

#include "gl_core/Context.h"
#include "gl_core/link/LinkUtils.h"
#include "gl_core/link/VGLLinker.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vglc_test;

namespace {

const char *const GlslangFlags =
    "-G --aml --amb --glsl-version 310es -Daverage=average_";

// glslang's modules of the stage texts, by stage extension.
std::map<std::string, std::vector<uint32_t>>
spirvOf(const std::string &Name,
        const std::vector<std::pair<std::string, std::string>> &Stages,
        const char *Flags = GlslangFlags) {
  // One directory per test: CTest runs the tests side by side.
  const ::testing::TestInfo *T =
      ::testing::UnitTest::GetInstance()->current_test_info();
  std::string Dir = std::string(VGLC_BINARY_DIR) + "/tests/gl_core/link/spirv-" + Name + "-" +
                    (T ? T->name() : "none");
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir + "/src");
  for (const auto &[Ext, Text] : Stages)
    std::ofstream(Dir + "/src/s." + Ext) << Text;
  std::map<std::string, std::vector<uint32_t>> Out;
  for (SpirvConformanceModule &M :
       glslangStageModules(Dir + "/src", Dir + "/out", Flags))
    Out[M.stage] = std::move(M.words);
  return Out;
}

std::string printed(const llvm::Module &M) {
  std::string S;
  llvm::raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

const char *const PlainVertex = R"(#version 310 es
in vec4 p;
out vec4 c;
void main() { c = p * 2.0; gl_Position = p; })";
const char *const PlainFragment = R"(#version 310 es
precision mediump float;
in vec4 c;
out vec4 o;
void main() { o = c; })";
// An array of a specialization-constant size waits for the link.
const char *const SizedFragment = R"(#version 310 es
precision mediump float;
layout(constant_id = 3) const int N = 2;
in vec4 c;
out vec4 o;
void main() {
  float x[N];
  for (int i = 0; i < N; ++i) x[i] = c.x;
  o = c + vec4(x[0] + float(x.length()));
})";

//===----------------------------------------------------------------------===//
// SpirvProgramLink
//===----------------------------------------------------------------------===//

// No instruction of the stage module Final reads a specialisation constant
// or writes its copy any more.
void expectNoConstantCopies(const std::string &Final) {
  std::istringstream Lines(Final);
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("  ", 0) == 0) {
      EXPECT_TRUE(Line.find("$specConst_") == std::string::npos &&
                  Line.find("get.special.const") == std::string::npos)
          << Line;
    }
}

TEST(SpirvProgramLink, ThreeProgramsReachTheBackend) {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/bench/three";
  if (!std::filesystem::is_directory(Dir))
    GTEST_SKIP() << "no three.js corpus";
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<std::string> Refused;
  std::vector<SpirvConformanceModule> Modules = glslangStageModules(
      Dir, std::string(VGLC_BINARY_DIR) + "/tests/gl_core/link/spirv-three", GlslangFlags,
      &Refused);
  EXPECT_TRUE(Refused.empty()) << Refused.front();
  std::map<std::string, std::map<std::string, const SpirvConformanceModule *>>
      Programs;
  for (const SpirvConformanceModule &M : Modules)
    Programs[M.caseId.substr(0, M.caseId.rfind('.'))][M.stage] = &M;
  EXPECT_EQ(Programs.size(), 146u);
  unsigned Linked = 0;
  for (const auto &[Name, Stages] : Programs) {
    if (!Stages.count("vert") || !Stages.count("frag"))
      continue;
    LinkSession S;
    ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Stages.at("vert")->words));
    ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Stages.at("frag")->words));
    LinkOutcome L = S.link();
    EXPECT_TRUE(reachesBackend(L)) << Name << ": " << L.Log;
    Linked += reachesBackend(L);
  }
  EXPECT_EQ(Linked, 146u);
}

// Every tenth gles3 pass program as glslang's modules: each links to the
// backend step or stops with a reason of the known list.
TEST(SpirvProgramLink, Gles3PassProgramsReachTheBackend) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  std::vector<SpirvConformanceModule> Modules = spirvConformanceModules(
      std::string(VGLC_BINARY_DIR) + "/tests/gl_core/link/spirv-gles3", 10, 0);
  if (Modules.empty())
    GTEST_SKIP() << "no conformance data";
  // "<case>.<program>_<index>.<stage>": the programs of index 0.
  std::map<std::string, std::map<std::string, const SpirvConformanceModule *>>
      Programs;
  for (const SpirvConformanceModule &M : Modules) {
    std::string Program = M.name.substr(0, M.name.rfind('.'));
    if (Program.size() > 2 && Program.compare(Program.size() - 2, 2, "_0") == 0)
      Programs[Program][M.stage] = &M;
  }
  // Stops this build still has, by the first line of the log: faults of the
  // backend on the whole road (peephole folds, selection, the encoder).
  const std::string Ice = "ERROR: internal compiler error: Assertion failed: ";
  const std::vector<std::string> Known = {
      Ice + "a use before its definition in one block",
      Ice + "a load of more than four components",
      Ice + ", file VGPUMachineEncoder.cpp"};
  // The programs link side by side, each in a session of its own; the
  // verdicts go in program order.
  struct Pair {
    std::string Name;
    const SpirvConformanceModule *Vert, *Frag;
  };
  std::vector<Pair> List;
  for (const auto &[Name, Stages] : Programs)
    if (Stages.count("vert") && Stages.count("frag"))
      List.push_back({Name, Stages.at("vert"), Stages.at("frag")});
  std::vector<std::optional<LinkOutcome>> Outcomes(List.size());
  runInParallel(List.size(), [&](size_t I) {
    LinkSession S;
    if (S.addSpirv(VGLC_STAGE_VERTEX, List[I].Vert->words) &&
        S.addSpirv(VGLC_STAGE_FRAGMENT, List[I].Frag->words))
      Outcomes[I] = S.link();
  });
  unsigned Linked = 0, Stopped = 0;
  for (size_t I = 0; I != List.size(); ++I) {
    if (!Outcomes[I])
      continue;
    const std::string &Name = List[I].Name;
    const LinkOutcome &L = *Outcomes[I];
    if (reachesBackend(L)) {
      ++Linked;
      continue;
    }
    bool IsKnown = false;
    for (const std::string &K : Known)
      IsKnown |= L.Log.rfind(K, 0) == 0;
    Stopped += IsKnown;
    EXPECT_TRUE(IsKnown) << Name << ": " << L.Log;
  }
  EXPECT_GT(Linked, 100u) << Stopped << " stopped";
  std::printf("%u gles3 programs linked, %u stopped on the known list\n",
              Linked, Stopped);
}

TEST(SpirvProgramLink, DeferredStageTakesTheFirstEntryOfItsIdentifier) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto Words = spirvOf("spec", {{"vert", PlainVertex}, {"frag", SizedFragment}});
  ASSERT_EQ(Words.size(), 2u);
  uint32_t Seven = 7, Nine = 9, Five = 5;
  VGLC_SPECIALIZATION_ENTRY Entries[] = {
      {1u << VGLC_STAGE_FRAGMENT, 1, 1, {3}, &Five, 4}, // word 1 set: skipped
      {1u << VGLC_STAGE_FRAGMENT, 0, 1, {3}, &Seven, 4},
      {1u << VGLC_STAGE_FRAGMENT, 0, 1, {3}, &Nine, 4},
  };
  VGLC_SPECIALIZATION_INFO Info{3, Entries};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.specializationInfoPtr = &Info;
  LinkSession S;
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Words["vert"]));
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Words["frag"]));
  ASSERT_TRUE(vglc::VGLLinker::isSourceRecord(*S.shaders()[1].irShader))
      << "the fragment stage did not wait for the link";
  EXPECT_FALSE(vglc::VGLLinker::isSourceRecord(*S.shaders()[0].irShader));
  S.shaders()[1].options.dumpShaderOptions = VGLC_DUMP_IR;
  S.link(Data);
  // The pre-link dump of the recompiled stage.
  std::string Dump = S.Client.printed();
  size_t Pre = Dump.find("============ Pre Linking ============");
  ASSERT_NE(Pre, std::string::npos) << Dump;
  std::string Module = Dump.substr(Pre, Dump.find("define void @main", Pre) + 4000 - Pre);
  // The array takes the length of the first entry for SpecId 3.
  EXPECT_NE(Module.find("<7 x "), std::string::npos) << Module;
  EXPECT_EQ(Module.find("<9 x "), std::string::npos) << Module;
  EXPECT_EQ(Module.find("<5 x "), std::string::npos) << Module;
}

// A scalar specialization constant in both stages: the program reaches the
// backend, the vertex stage with the value the link gives, the fragment
// stage with its default; the front end's copy of the constant goes.
TEST(SpirvProgramLink, SpecializationConstantsTakeTheirLinkValues) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  const char *Vertex = R"(#version 310 es
layout(constant_id = 3) const float scale = 2.0;
in vec4 p;
void main() { gl_Position = p * scale; })";
  const char *Fragment = R"(#version 310 es
precision highp float;
layout(constant_id = 4) const int n = 5;
out vec4 o;
void main() { o = vec4(float(n)); })";
  auto Words = spirvOf("specvalues", {{"vert", Vertex}, {"frag", Fragment}});
  ASSERT_EQ(Words.size(), 2u);
  float Three = 3.0f;
  VGLC_SPECIALIZATION_ENTRY Entries[] = {
      {1u << VGLC_STAGE_VERTEX, 0, 1, {3}, &Three, 4},
  };
  VGLC_SPECIALIZATION_INFO Info{1, Entries};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.specializationInfoPtr = &Info;
  LinkSession S;
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Words["vert"]));
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Words["frag"]));
  S.shaders()[0].options.dumpShaderOptions = VGLC_DUMP_IR;
  S.shaders()[1].options.dumpShaderOptions = VGLC_DUMP_IR;
  LinkOutcome L = S.link(Data);
  EXPECT_TRUE(reachesBackend(L)) << L.Log;
  std::string Dump = S.Client.printed();
  size_t Pre = Dump.find("============ Pre BE Codegen ============");
  ASSERT_NE(Pre, std::string::npos) << Dump;
  std::string Final = Dump.substr(Pre);
  EXPECT_NE(Final.find("fmul float %"), std::string::npos) << Final;
  EXPECT_NE(Final.find(", 3.000000e+00"), std::string::npos) << Final;
  EXPECT_EQ(Final.find(", 2.000000e+00"), std::string::npos) << Final;
  EXPECT_NE(Final.find("5.000000e+00"), std::string::npos) << Final;
  expectNoConstantCopies(Final);
}

// The constants of a compute stage read after a buffer read, in a branch
// and through a constant operation take the link's values: the stage module
// multiplies by 2 * 5 + 1, adds 0.25 and doubles without a select, and no
// copy of a constant stays. (Their variables in named spaces stopped the
// link with an internal error.)
TEST(SpirvProgramLink, ComputeConstantsReadInTheBodyTakeTheirLinkValues) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  const char *Compute = R"(#version 310 es
layout(local_size_x_id = 0, local_size_y = 1) in;
layout(constant_id = 1) const int scale = 3;
layout(constant_id = 2) const bool doubled = false;
layout(constant_id = 3) const float bias = 0.5;
layout(std430, binding = 0) buffer Data { float v[]; } data;
const int scaled = scale * 2 + 1;
void main() {
  uint i = gl_GlobalInvocationID.x;
  float x = data.v[i] * float(scaled) + bias;
  data.v[i] = doubled ? x * 2.0 : x;
})";
  auto Words = spirvOf("speccompute", {{"comp", Compute}});
  ASSERT_EQ(Words.size(), 1u);
  uint32_t Width = 8, Five = 5, True = 1;
  float Quarter = 0.25f;
  const uint32_t Mask = 1u << VGLC_STAGE_COMPUTE;
  VGLC_SPECIALIZATION_ENTRY Entries[] = {
      {Mask, 0, 1, {0}, &Width, 4},
      {Mask, 0, 1, {1}, &Five, 4},
      {Mask, 0, 1, {2}, &True, 4},
      {Mask, 0, 1, {3}, &Quarter, 4},
  };
  VGLC_SPECIALIZATION_INFO Info{4, Entries};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.specializationInfoPtr = &Info;
  LinkSession S;
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_COMPUTE, Words["comp"]));
  S.shaders()[0].options.dumpShaderOptions = VGLC_DUMP_IR;
  LinkOutcome L = S.link(Data);
  EXPECT_TRUE(reachesBackend(L)) << L.Log;
  std::string Dump = S.Client.printed();
  size_t Pre = Dump.find("============ Pre BE Codegen ============");
  ASSERT_NE(Pre, std::string::npos) << Dump;
  std::string Final = Dump.substr(Pre);
  EXPECT_NE(Final.find(", 1.100000e+01\n"), std::string::npos) << Final;
  EXPECT_NE(Final.find(", 2.500000e-01\n"), std::string::npos) << Final;
  EXPECT_NE(Final.find(", 2.000000e+00\n"), std::string::npos) << Final;
  EXPECT_EQ(Final.find(" select "), std::string::npos) << Final;
  EXPECT_EQ(Final.find("7.000000e+00"), std::string::npos) << Final;
  EXPECT_EQ(Final.find("5.000000e-01"), std::string::npos) << Final;
  EXPECT_NE(Final.find("llvm.opencl.reqd.work.group.size(i32 8, i32 1, i32 1)"),
            std::string::npos)
      << Final;
  expectNoConstantCopies(Final);
}

// A subgroup ballot reads the wave's mask of active invocations, which
// only Mk4 and later chips have an instruction for: before them the link
// stops with its line in the log (it once stopped in the backend with an
// internal error). Reductions, votes and elections without a ballot link.
TEST(SpirvProgramLink, SubgroupBallotBeforeMk4IsALinkError) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  const char *Head = R"(#version 310 es
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_ballot : require
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Data { uint n; float v[]; } data;
)";
  struct Case {
    const char *Name, *Body;
    bool Ballot;
  };
  const Case Cases[] = {
      {"ballot", R"(void main() {
  float x = data.v[gl_GlobalInvocationID.x];
  uvec4 b = subgroupBallot(x > 0.0);
  if (subgroupElect()) atomicAdd(data.n, subgroupBallotBitCount(b));
})",
       true},
      {"reduce", R"(void main() {
  float x = data.v[gl_GlobalInvocationID.x];
  float s = subgroupAdd(x);
  if (subgroupElect()) data.v[gl_WorkGroupID.x] = s;
  if (subgroupAll(x > 0.0)) atomicAdd(data.n, 1u);
})",
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Words = spirvOf(std::string("subgroup-") + C.Name,
                         {{"comp", std::string(Head) + C.Body}},
                         "-V --target-env vulkan1.1");
    ASSERT_EQ(Words.size(), 1u);
    LinkSession S;
    ASSERT_TRUE(S.addSpirv(VGLC_STAGE_COMPUTE, Words["comp"]));
    LinkOutcome L = S.link();
    if (C.Ballot) {
      EXPECT_EQ(L.Code, 4u);
      EXPECT_EQ(L.Log, "Error: Subgroup ballot is supported on mk4 above\n");
    } else {
      EXPECT_TRUE(reachesBackend(L)) << L.Log;
    }
  }
}

TEST(SpirvProgramLink, StoredFormatsAreComparedUnlessASourceRecordTakesPart) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto Plain = spirvOf("plain", {{"vert", PlainVertex}, {"frag", PlainFragment}});
  auto Sized = spirvOf("sized", {{"vert", PlainVertex}, {"frag", SizedFragment}});
  for (bool WithSource : {false, true}) {
    LinkSession S;
    ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Plain["vert"]));
    ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT,
                           WithSource ? Sized["frag"] : Plain["frag"]));
    // Another format word in the vertex stage's stored module.
    auto *Binary = static_cast<uint8_t *>(S.shaders()[0].irShader->binary);
    Binary[16] ^= 1;
    LinkOutcome L = S.link();
    if (WithSource) {
      // The tag is not compared: the pre-link goes on to the stages.
      EXPECT_TRUE(reachesBackend(L)) << L.Code << ": " << L.Log;
    } else {
      EXPECT_EQ(L.Code, 4u);
      EXPECT_EQ(L.Log, "") << "the pre-link fails without a line";
    }
    Binary[16] ^= 1;
  }
}

TEST(SpirvProgramLink, RecompileErrorsReachTheLinkLog) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto Words = spirvOf("bad", {{"vert", PlainVertex}, {"frag", SizedFragment}});
  int32_t Zero = 0;
  VGLC_SPECIALIZATION_ENTRY Entry{1u << VGLC_STAGE_FRAGMENT, 0, 1, {3}, &Zero,
                                  4};
  VGLC_SPECIALIZATION_INFO Info{1, &Entry};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.specializationInfoPtr = &Info;
  LinkSession S;
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Words["vert"]));
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Words["frag"]));
  LinkOutcome L = S.link(Data);
  EXPECT_EQ(L.Code, 4u);
  EXPECT_NE(L.Log, "");
  EXPECT_EQ(L.Log.find("link step not available"), std::string::npos) << L.Log;
}

//===----------------------------------------------------------------------===//
// The front end's metadata: captures and per-vertex blocks.
//===----------------------------------------------------------------------===//

class FixtureVGLLinker : public vglc::VGLLinker {
public:
  FixtureVGLLinker(vglc::Context *Ctx, TInfoSink *Sink)
      : VGLLinker(std::make_unique<vglc::ContextLinkRequest>(*Ctx, 0, nullptr,
                                                             nullptr, Sink)) {}
  ~FixtureVGLLinker() override { vglc::LinkerTestAccess::forgetRecords(*this); }
};

struct CaptureNode {
  uint32_t Buffer, Offset;
  std::vector<uint32_t> Sizes, Strides;
};

struct CaptureFixture {
  LinkSession S;
  TInfoSink Sink;
  llvm::LLVMContext C;
  std::unique_ptr<llvm::Module> M = std::make_unique<llvm::Module>("v", C);
  std::vector<VGLC_GLSL_SYMBOL> Outputs;
  char Name[2] = "v";
  FixtureVGLLinker L{static_cast<vglc::Context *>(S.Ctx), &Sink};

  CaptureFixture(uint32_t Flags, uint32_t Count,
                 const std::vector<CaptureNode> &Nodes) {
    auto *I32 = llvm::Type::getInt32Ty(C);
    auto *G = new llvm::GlobalVariable(*M, I32, false,
                                       llvm::GlobalValue::ExternalLinkage,
                                       nullptr, "v");
    llvm::NamedMDNode *List = M->getOrInsertNamedMetadata("tarn.transform.feedback");
    for (const CaptureNode &N : Nodes) {
      auto Int = [&](uint32_t V) {
        return llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(I32, V));
      };
      std::vector<llvm::Metadata *> Ops{llvm::ValueAsMetadata::get(G),
                                        Int(N.Buffer), Int(N.Offset), Int(64),
                                        Int(3)};
      if (!N.Sizes.empty()) {
        Ops.push_back(llvm::ConstantAsMetadata::get(
            llvm::ConstantDataVector::get(C, llvm::ArrayRef(N.Sizes))));
        Ops.push_back(llvm::ConstantAsMetadata::get(
            llvm::ConstantDataVector::get(C, llvm::ArrayRef(N.Strides))));
      }
      List->addOperand(llvm::MDNode::get(C, Ops));
    }
    VGLC_GLSL_SYMBOL R{};
    R.name = Name;
    R.flags = Flags;
    R.elementCount = Count;
    Outputs.push_back(R);
    vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_VERTEX});
    vglc::LinkerTestAccess::setModule(L, 0, M.get());
    vglc::LinkerTestAccess::setRecords(L, 0, vglc::KindOutput, Outputs);
  }
  // name -> (buffer, offset), in map order.
  std::map<std::string, std::pair<uint32_t, uint32_t>> entries() {
    std::map<std::string, std::pair<uint32_t, uint32_t>> Out;
    for (const auto &E : *L.getTransformFeedbackMap())
      Out[E.first().str()] = {E.second->Buffer, E.second->Offset};
    return Out;
  }
};

constexpr uint32_t BlockMember = 1u << 22;
constexpr uint32_t SpreadArray = 1u << 25;

TEST(SpirvProgramLink, CapturedMembersTakeOneEntryPerElement) {
  struct Case {
    std::vector<uint32_t> Sizes, Strides;
    uint32_t Offset;
    std::vector<uint32_t> Offsets;
  } Cases[] = {
      {{4}, {16}, 8, {8, 24, 40, 56}},
      {{3, 2}, {32, 8}, 0, {0, 8, 32, 40, 64, 72}},
      {{3, 2, 2},
       {64, 32, 8},
       0,
       {0, 8, 32, 40, 64, 72, 96, 104, 128, 136, 160, 168}},
  };
  for (const Case &K : Cases) {
    uint32_t N = uint32_t(K.Offsets.size());
    CaptureFixture F(BlockMember, N, {{1, K.Offset, K.Sizes, K.Strides}});
    ASSERT_EQ(F.L.collectTransformFeedbackVaryings(0), 0u);
    auto E = F.entries();
    ASSERT_EQ(E.size(), N);
    for (uint32_t I = 0; I < N; ++I) {
      auto It = E.find("v[" + std::to_string(I) + "]");
      ASSERT_NE(It, E.end()) << I;
      EXPECT_EQ(It->second, std::make_pair(1u, K.Offsets[I])) << I;
    }
    EXPECT_EQ(F.L.getTransformFeedbackElementCount(), N);
    EXPECT_EQ(F.L.getTransformFeedbackBufferCount(), 1u);
    EXPECT_EQ(vglc::LinkerTestAccess::stride(F.L, 1), 64u);
  }
}

TEST(SpirvProgramLink, WholeVariablesBuffersAndEmptyLists) {
  // Not a block member: one entry under the plain name.
  CaptureFixture Plain(0, 4, {{2, 8, {4}, {16}}});
  ASSERT_EQ(Plain.L.collectTransformFeedbackVaryings(0), 0u);
  EXPECT_EQ(Plain.entries(),
            (std::map<std::string, std::pair<uint32_t, uint32_t>>{{"v", {2, 8}}}));
  EXPECT_EQ(Plain.L.getTransformFeedbackElementCount(), 4u);
  // A member without dimension operands: whole as well.
  CaptureFixture Bare(BlockMember, 1, {{0, 4, {}, {}}});
  ASSERT_EQ(Bare.L.collectTransformFeedbackVaryings(0), 0u);
  EXPECT_EQ(Bare.entries().count("v"), 1u);
  // No nodes: nothing captured.
  CaptureFixture None(BlockMember, 1, {});
  ASSERT_EQ(None.L.collectTransformFeedbackVaryings(0), 0u);
  EXPECT_EQ(None.L.getTransformFeedbackElementCount(), 0u);
  EXPECT_EQ(None.L.getTransformFeedbackBufferCount(), 0u);
  // A block array spread over buffers: from 2 it fills 2 and 3, from 3 it
  // runs out of buffers.
  CaptureFixture Spread(BlockMember | SpreadArray, 2, {{2, 0, {2}, {16}}});
  ASSERT_EQ(Spread.L.collectTransformFeedbackVaryings(0), 0u);
  EXPECT_EQ(Spread.entries(),
            (std::map<std::string, std::pair<uint32_t, uint32_t>>{
                {"v[0]", {2, 0}}, {"v[1]", {3, 0}}}));
  EXPECT_EQ(Spread.L.getTransformFeedbackBufferCount(), 2u);
  CaptureFixture Past(BlockMember | SpreadArray, 2, {{3, 0, {2}, {16}}});
  EXPECT_EQ(Past.L.collectTransformFeedbackVaryings(0), 4u);
  // A name no output has, and a buffer above 3.
  CaptureFixture Wrong(0, 1, {{4, 0, {}, {}}});
  EXPECT_EQ(Wrong.L.collectTransformFeedbackVaryings(0), 4u);
}

TEST(SpirvProgramLink, SurplusPerVertexBuiltInsLeaveTheirBlock) {
  LinkSession S;
  TInfoSink Sink;
  FixtureVGLLinker L(static_cast<vglc::Context *>(S.Ctx), &Sink);
  llvm::LLVMContext C;
  auto WithBlock = [&](const char *Name, std::vector<uint32_t> Codes) {
    auto M = std::make_unique<llvm::Module>(Name, C);
    llvm::NamedMDNode *N = M->getOrInsertNamedMetadata("vgpu.gl.per.vertex.type");
    for (uint32_t Code : Codes)
      N->addOperand(llvm::MDNode::get(
          C, {llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(
                 llvm::Type::getInt32Ty(C), Code))}));
    return M;
  };
  auto Vertex = WithBlock("vs", {152, 150, 151});
  auto Fragment = WithBlock("gs", {152});
  vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_VERTEX, VGLC_STAGE_GEOMETRY});
  vglc::LinkerTestAccess::setModule(L, 0, Vertex.get());
  vglc::LinkerTestAccess::setModule(L, 1, Fragment.get());
  std::vector<VGLC_GLSL_SYMBOL> Outputs(3);
  Outputs[0].location = 1; // clip distances, inactive
  Outputs[0].flags = BlockMember;
  Outputs[1].location = 2; // cull distances, active
  Outputs[1].flags = BlockMember | vglc::QualActiveBit;
  Outputs[2].location = 9; // the position
  Outputs[2].flags = BlockMember;
  vglc::LinkerTestAccess::setRecords(L, 0, vglc::KindBuiltInOutput, Outputs);
  bool Changed = false;
  EXPECT_EQ(L.linkStageExtras(0, Changed), 0u);
  EXPECT_TRUE(Changed);
  EXPECT_FALSE(Outputs[0].flags & BlockMember);
  EXPECT_TRUE(Outputs[1].flags & BlockMember);
  // The position is in the common prefix: it stays.
  EXPECT_TRUE(Outputs[2].flags & BlockMember);
}

//===----------------------------------------------------------------------===//
// BindGroups
//===----------------------------------------------------------------------===//

// An interface array at its own location and an attribute the shader never
// reads: each element takes a slot of its own beside the located varying,
// and the unread attribute leaves the input list.
TEST(SpirvProgramLink, LocatedArraysAndUnreadAttributesKeepNoDeclaredLocation) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto Words = spirvOf("arrays", {{"vert", R"(#version 310 es
layout(location = 0) in vec4 p;
layout(location = 1) in vec3 unread;
layout(location = 0) out vec3 a;
layout(location = 1) out vec4 b[2];
void main() { a = p.xyz; b[0] = p; b[1] = p * 2.0; gl_Position = p; })"},
                                  {"frag", R"(#version 310 es
precision mediump float;
layout(location = 0) in vec3 a;
layout(location = 1) in vec4 b[2];
out vec4 o;
void main() { o = vec4(a, 1.0) + b[0] + b[1]; })"}});
  InProcessLink S;
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Words["vert"]));
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Words["frag"]));
  ASSERT_EQ(S.run(), 0u) << S.log();
  const VGLC_GLSL_SYMBOL *B = S.record(0, vglc::KindOutput, "b");
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(vglc::getElementCountLow(*B), 2u);
  for (uint32_t Position : {0u, 1u}) {
    SCOPED_TRACE(Position);
    const char *List = Position ? vgpu::contract::SymbolsInput
                                : vgpu::contract::SymbolsOutput;
    std::map<std::string, uint32_t> Slots;
    for (const llvm::MDNode *N :
         S.module(Position).getNamedMetadata(List)->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      if (Info.value && Info.value->getName() != "gl_Position")
        Slots[Info.value->getName().str()] = uint32_t(Info.layout) & 0xFFFFF;
    }
    std::set<uint32_t> Distinct;
    for (const char *Name : {"a", "b[0]", "b[1]"}) {
      ASSERT_TRUE(Slots.count(Name)) << Name;
      EXPECT_EQ(Slots[Name] % 4, 0u) << Name;
      Distinct.insert(Slots[Name] / 4);
    }
    EXPECT_EQ(Distinct.size(), 3u);
  }
  for (const llvm::MDNode *N : S.module(0)
                                   .getNamedMetadata(vgpu::contract::SymbolsInput)
                                   ->operands()) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    EXPECT_FALSE(Info.value && Info.value->getName() == "unread");
  }
}

// An output array the fragment stage declares but never reads leaves the
// vertex stage whole, its element globals too: none keeps the location the
// module gave it over the slots the link packs the rest into.
TEST(SpirvProgramLink, UnreadInputArrayLeavesBothStages) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  auto Words = spirvOf("unread-array", {{"vert", R"(#version 300 es
in vec4 p;
out vec3 a;
out vec4 m[2];
out vec2 b;
void main() { a = p.xyz; m[0] = p; m[1] = p * 2.0; b = p.xy; gl_Position = p; })"},
                                        {"frag", R"(#version 300 es
precision mediump float;
in vec2 b;
in vec4 m[2];
in vec3 a;
out vec4 o;
void main() { o = vec4(b, b.yx); })"}});
  InProcessLink S;
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Words["vert"]));
  ASSERT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Words["frag"]));
  ASSERT_EQ(S.run(), 0u) << S.log();
  for (uint32_t Position : {0u, 1u}) {
    SCOPED_TRACE(Position);
    const llvm::Module &M = S.module(Position);
    for (const char *Name : {"m", "m[0]", "m[1]"})
      EXPECT_EQ(M.getNamedGlobal(Name), nullptr) << Name;
    const char *List = Position ? vgpu::contract::SymbolsInput
                                : vgpu::contract::SymbolsOutput;
    std::set<uint32_t> Slots;
    unsigned Placed = 0;
    for (const llvm::MDNode *N : M.getNamedMetadata(List)->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      uint32_t Slot = uint32_t(Info.layout) & 0xFFFFF;
      if (!Info.value || Slot == 0xFFFFF ||
          Info.value->getName() == "gl_Position" ||
          Info.value->getName().starts_with("__vorx"))
        continue;
      ++Placed;
      Slots.insert(Slot / 4);
    }
    // b alone is read: a may stay in the vertex stage, never on b's slot.
    EXPECT_EQ(Slots.size(), Placed);
    EXPECT_GE(Placed, 1u);
  }
}

// The read-write slots of a program's storage blocks and flagged images,
// "<position>:<name>" to slot, after the program steps.
std::map<std::string, uint32_t> readWriteSlots(InProcessLink &S,
                                               uint32_t Count) {
  std::map<std::string, uint32_t> Slots;
  for (uint32_t P = 0; P < Count; ++P) {
    VGLC_GLSL_SYMBOLDATA &D = S.symbols(P);
    for (uint32_t Kind : {vglc::KindImage, vglc::KindBufferBlock})
      for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I) {
        const VGLC_GLSL_SYMBOL &R = D.symbols[Kind][I];
        if (R.name && (Kind == vglc::KindBufferBlock || R.flags & 1u << 19))
          Slots[std::to_string(P) + ":" + R.name] = R.slots >> 24;
      }
  }
  return Slots;
}

// Without bind groups a SPIR-V program's storage blocks and images take
// the read-write slots the GLSL program's link gives them (images first,
// blocks in two stages first, then the rest in record order; the stage's
// own eight in a separable program), where one slot for all made their
// accesses alias.
TEST(SpirvProgramLink, StorageBlocksTakeTheReadWriteSlotsOfTheGlslLink) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  struct Case {
    const char *Name;
    std::vector<std::pair<std::string, std::string>> Stages;
    bool Separable;
    std::map<std::string, uint32_t> Slots;
  };
  const std::vector<Case> Cases = {
      {"three",
       {{"comp", R"(#version 310 es
layout(local_size_x = 4) in;
layout(std430, binding = 2) buffer In { uint v[]; } a;
layout(std430, binding = 0) buffer Out { uint v[]; } o;
layout(std430, binding = 1) buffer Third { uint w[]; } t;
void main() { uint x = gl_GlobalInvocationID.x; uint y = a.v[x];
  o.v[x] = y * 3u; t.w[x] = y + 1u; })"}},
       false,
       {{"0:In", 0}, {"0:Out", 1}, {"0:Third", 2}}},
      {"image-and-array",
       {{"comp", R"(#version 310 es
layout(local_size_x = 4) in;
layout(r32ui, binding = 1) uniform highp uimage2D im;
layout(std430, binding = 0) buffer Out { uint v[]; } o;
layout(std430, binding = 1) buffer B { uint v[]; } b[2];
void main() { uint x = gl_GlobalInvocationID.x;
  uint y = imageLoad(im, ivec2(x, 0)).x; o.v[x] = y;
  b[0].v[x] = y + 1u; b[1].v[x] = y + 2u; })"}},
       false,
       {{"0:im", 0}, {"0:Out", 1}, {"0:B[0]", 2}, {"0:B[1]", 3}}},
      {"two-stages",
       {{"vert", R"(#version 310 es
layout(std430, binding = 0) buffer A { vec4 v[]; } a;
layout(std430, binding = 1) buffer S { vec4 v[]; } s;
in vec4 p;
void main() { gl_Position = p + a.v[0] + s.v[1]; })"},
        {"frag", R"(#version 310 es
precision highp float;
layout(std430, binding = 1) buffer S { vec4 v[]; } s;
layout(std430, binding = 2) buffer F { vec4 v[]; } f;
out vec4 o;
void main() { o = s.v[2]; f.v[0] = o; })"}},
       false,
       {{"0:S", 0}, {"1:S", 0}, {"0:A", 1}, {"1:F", 2}}},
      {"separable-fragment",
       {{"frag", R"(#version 310 es
precision highp float;
layout(std430, binding = 0) buffer P { vec4 v[]; } p;
layout(std430, binding = 1) buffer Q { vec4 v[]; } q;
out vec4 o;
void main() { o = p.v[0]; q.v[0] = o; })"}},
       true,
       {{"0:P", 32}, {"0:Q", 33}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    VGLC_LINKPROGRAM_DATA Data{};
    Data.flags = C.Separable ? uint32_t(VGLC_LINK_SSO) : 0u;
    auto stageOf = [](const std::string &Ext) {
      return Ext == "vert"   ? uint32_t(VGLC_STAGE_VERTEX)
             : Ext == "frag" ? uint32_t(VGLC_STAGE_FRAGMENT)
                             : uint32_t(VGLC_STAGE_COMPUTE);
    };
    InProcessLink G;
    for (const auto &[Ext, Text] : C.Stages)
      ASSERT_TRUE(G.add(stageOf(Ext), Text)) << G.log();
    // Each stage's meta information names the slots its records took
    // (words 17 and 18: read-write slots 0-31 and 32-63).
    auto expectMasks = [&](InProcessLink &L) {
      for (uint32_t P = 0; P < C.Stages.size(); ++P) {
        uint64_t Mask = 0;
        for (const auto &[Name, Slot] : C.Slots)
          if (Name.rfind(std::to_string(P) + ":", 0) == 0)
            Mask |= uint64_t(1) << Slot;
        std::vector<uint32_t> Words;
        vglc::readGlobalIntArray(
            L.module(P).getNamedGlobal(vgpu::contract::DXMetaInfo), Words);
        ASSERT_GT(Words.size(), 18u);
        EXPECT_EQ(Words[17] | uint64_t(Words[18]) << 32, Mask) << P;
      }
    };
    ASSERT_TRUE(G.prepare(Data)) << G.log();
    EXPECT_EQ(readWriteSlots(G, uint32_t(C.Stages.size())), C.Slots);
    expectMasks(G);

    auto Words = spirvOf(C.Name, C.Stages);
    InProcessLink S;
    for (const auto &[Ext, Text] : C.Stages)
      ASSERT_TRUE(S.addSpirv(stageOf(Ext), Words[Ext]));
    ASSERT_TRUE(S.prepare(Data)) << S.log();
    EXPECT_EQ(readWriteSlots(S, uint32_t(C.Stages.size())), C.Slots);
    expectMasks(S);
  }
}

// The records of a compute program's storage blocks and images, name to
// "<used|notUsed> <access> <slot>" (access: rw, ro or wo from flag bits 8
// and 9), or to the access alone.
std::map<std::string, std::string> resourceRecords(InProcessLink &L,
                                                   bool AccessOnly) {
  std::map<std::string, std::string> Out;
  VGLC_GLSL_SYMBOLDATA &D = L.symbols(0);
  for (uint32_t Kind : {vglc::KindImage, vglc::KindBufferBlock})
    for (uint32_t I = 0; D.symbols[Kind] && I < D.active[Kind]; ++I) {
      const VGLC_GLSL_SYMBOL &R = D.symbols[Kind][I];
      if (!R.name)
        continue;
      uint32_t Access = (R.flags >> 8) & 3;
      const char *A = Access == 1 ? "ro" : Access == 2 ? "wo" : "rw";
      if (AccessOnly) {
        Out[R.name] = A;
        continue;
      }
      Out[R.name] = std::string(R.flags & vglc::QualActiveBit ? "used"
                                                               : "notUsed") +
                    " " + A + " " + std::to_string(R.slots >> 24);
    }
  return Out;
}

// The SPIR-V program's block and image records say what the GLSL
// program's say: every element of an array of blocks used (also where one
// element alone is accessed; the SPIR-V route once marked only the first,
// which its access chains took for the array), and a readonly and a
// writeonly image read and written as declared (NonWritable and
// NonReadable; once both read and written), also beside a size query.
TEST(SpirvProgramLink, BlockArrayAndImageRecordsAgreeWithTheGlslLink) {
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  struct Case {
    const char *Name;
    bool AccessOnly;
    const char *Text;
    std::map<std::string, std::string> Records;
  };
  const std::vector<Case> Cases = {
      {"block-array", false, R"(#version 310 es
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Buf { uint v[]; } b[3];
void main() { uint x = gl_GlobalInvocationID.x;
  b[0].v[x] = x + 1u; b[1].v[x] = x + 2u; b[2].v[x] = x + 3u; })",
       {{"Buf[0]", "used rw 0"}, {"Buf[1]", "used rw 1"},
        {"Buf[2]", "used rw 2"}}},
      {"last-element", false, R"(#version 310 es
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Buf { uint v[]; } b[3];
void main() { uint x = gl_GlobalInvocationID.x; b[2].v[x] = x * 5u; })",
       {{"Buf[0]", "used rw 0"}, {"Buf[1]", "used rw 1"},
        {"Buf[2]", "used rw 2"}}},
      {"images", true, R"(#version 310 es
layout(local_size_x = 4) in;
layout(rgba8, binding = 0) readonly uniform highp image2D src;
layout(rgba8, binding = 1) writeonly uniform highp image2D dst;
void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  imageStore(dst, p, imageLoad(src, p) * 0.5); })",
       {{"src", "ro"}, {"dst", "wo"}}},
      {"image-size", true, R"(#version 310 es
layout(local_size_x = 4) in;
layout(rgba8, binding = 0) readonly uniform highp image2D src;
layout(r32f, binding = 1) uniform highp image2D dst;
void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 s = imageSize(src);
  imageStore(dst, p, imageLoad(dst, p) + imageLoad(src, min(p, s - 1))); })",
       {{"src", "ro"}, {"dst", "rw"}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    VGLC_LINKPROGRAM_DATA Data{};
    InProcessLink G;
    ASSERT_TRUE(G.add(VGLC_STAGE_COMPUTE, C.Text)) << G.log();
    ASSERT_TRUE(G.prepare(Data)) << G.log();
    EXPECT_EQ(resourceRecords(G, C.AccessOnly), C.Records);

    auto Words = spirvOf(C.Name, {{"comp", C.Text}});
    InProcessLink S;
    ASSERT_TRUE(S.addSpirv(VGLC_STAGE_COMPUTE, Words["comp"]));
    ASSERT_TRUE(S.prepare(Data)) << S.log();
    EXPECT_EQ(resourceRecords(S, C.AccessOnly), C.Records);
  }
}

const char *const SampledFragment = R"(#version 310 es
precision mediump float;
layout(binding = 2) uniform sampler2D tex;
layout(std140, binding = 1) uniform B { vec4 k; } blk[3];
in vec4 c;
out vec4 o;
void main() { o = texture(tex, c.xy) + blk[2].k + c; })";

struct BindGroupProgram {
  InProcessLink S;
  std::vector<VGLC_BIND_GROUP> Groups;
  VGLC_BIND_GROUP_INFO Info{};
  VGLC_LINKPROGRAM_DATA Data{};

  bool prepare(uint32_t Flags = 0, const char *Fragment = SampledFragment) {
    if (!haveGlslang())
      return false;
    auto Words = spirvOf("bind", {{"vert", PlainVertex}, {"frag", Fragment}});
    EXPECT_TRUE(S.addSpirv(VGLC_STAGE_VERTEX, Words["vert"]));
    EXPECT_TRUE(S.addSpirv(VGLC_STAGE_FRAGMENT, Words["frag"]));
    Info.flags = Flags;
    Info.bindGroupCount = uint32_t(Groups.size());
    Info.bindGroups = Groups.data();
    Data.bindGroupInfoPtr = &Info;
    return S.prepare(Data);
  }
  const VGLC_GLSL_SYMBOL *sampler() {
    VGLC_GLSL_SYMBOLDATA &D = S.symbols(1);
    return D.symbols[vglc::KindSampler] && D.active[vglc::KindSampler]
               ? &D.symbols[vglc::KindSampler][0]
               : nullptr;
  }
  std::vector<uint32_t> meta(uint32_t Position) {
    std::vector<uint32_t> Words;
    vglc::readGlobalIntArray(
        S.module(Position).getNamedGlobal(vgpu::contract::DXMetaInfo), Words);
    return Words;
  }
};

VGLC_BIND_GROUP group(uint32_t Set, uint32_t Binding, uint32_t ElementType,
                      uint32_t SlotType, uint32_t Slot) {
  VGLC_BIND_GROUP G{};
  G.shaderStageMask = 1u << VGLC_STAGE_FRAGMENT;
  G.bindlessIndex = Set;
  G.elementType = ElementType;
  G.elementCount = 1;
  G.elementOffset = Binding;
  G.slotType = SlotType;
  G.hwSlot = Slot;
  return G;
}

TEST(BindGroups, CombinedPairTakesTextureAndSamplerSlots) {
  BindGroupProgram P;
  // The sampler's group first: the texture group still gives the texture.
  P.Groups = {group(0, 2, 7, 1, 5), group(0, 2, 7, 0, 3), group(0, 1, 0, 2, 4)};
  // The sampler's group carries its Y'CbCr conversion; the texture's entries
  // are not the ones kept.
  const uint32_t SamplerTriples[] = {2, 1, 8}, TextureTriples[] = {9, 9, 9};
  P.Groups[0].samplerTriples = SamplerTriples;
  P.Groups[1].samplerTriples = TextureTriples;
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  ASSERT_TRUE(P.prepare()) << P.S.log();
  const VGLC_GLSL_SYMBOL *T = P.sampler();
  ASSERT_NE(T, nullptr);
  EXPECT_EQ((T->slots >> 8) & 0xFF, 3u);
  EXPECT_EQ(T->slots & 0xFF, 5u);
  EXPECT_EQ(T->descriptorOffset[0], 3u);
  EXPECT_EQ(T->descriptorOffset[1], 5u);
  auto Kept = vglc::LinkerTestAccess::triples(
      vglc::LinkerTestAccess::updater(P.S.linker(), 1), T);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0], (std::array<uint32_t, 3>{2, 1, 8}));
  // The block array's element 2 is at slot 4 + 2.
  VGLC_GLSL_SYMBOLDATA &D = P.S.symbols(1);
  bool Found = false;
  for (uint32_t I = 0; D.symbols[vglc::KindUniformBlock] &&
                       I < D.active[vglc::KindUniformBlock]; ++I) {
    const VGLC_GLSL_SYMBOL &R = D.symbols[vglc::KindUniformBlock][I];
    std::string Name = R.name ? R.name : "";
    if (Name.size() > 3 && Name.compare(Name.size() - 3, 3, "[2]") == 0) {
      EXPECT_EQ(R.kindWord, 6u) << Name;
      Found = true;
    }
  }
  EXPECT_TRUE(Found) << "no element 2 of the block array";
}

TEST(BindGroups, BindlessTextureKeepsItsDescriptorOffset) {
  BindGroupProgram P;
  P.Groups = {group(0, 2, 7, 0, 44), group(0, 2, 7, 1, 48), group(0, 1, 0, 2, 4)};
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  ASSERT_TRUE(P.prepare(VGLC_BINDLESS_TEXTURE)) << P.S.log();
  const VGLC_GLSL_SYMBOL *T = P.sampler();
  ASSERT_NE(T, nullptr);
  EXPECT_EQ((T->slots >> 8) & 0xFF, 0xFFu);
  EXPECT_EQ(T->slots & 0xFF, 48u);
  EXPECT_EQ(T->descriptorOffset[0], 44u);
  EXPECT_EQ(T->descriptorOffset[1], 48u);
  std::vector<uint32_t> Words = P.meta(1);
  ASSERT_GT(Words.size(), 38u);
  EXPECT_TRUE(Words[25] & 0x8000);
  EXPECT_FALSE(Words[25] & 0x10000);
}

TEST(BindGroups, ExplicitBindingWithoutItsGroupFailsWithItsLine) {
  BindGroupProgram P;
  P.Groups = {group(0, 1, 0, 2, 4)};
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  EXPECT_FALSE(P.prepare());
  EXPECT_NE(P.S.log().find(
                "Error: Bind group info mismatches the shader source for symbol "),
            std::string::npos)
      << P.S.log();
}

// The storage buffers of a real program take their read-write slots from
// their groups (an array's elements one slot apart), and the stage's
// meta-information words read back name exactly those slots.
TEST(BindGroups, StorageBufferSlotsReachTheMetaInformation) {
  BindGroupProgram P;
  P.Groups = {group(0, 3, 0, 3, 5), group(0, 4, 0, 3, 38)};
  if (!haveGlslang())
    GTEST_SKIP() << "glslangValidator is not installed";
  ASSERT_TRUE(P.prepare(0, R"(#version 310 es
precision mediump float;
layout(std430, binding = 3) buffer Out { vec4 v[4]; } outBuf;
layout(std430, binding = 4) buffer In { vec4 w; } inBufs[2];
in vec4 c;
out vec4 o;
void main() { outBuf.v[1] = c + inBufs[1].w; o = c + inBufs[0].w; })"))
      << P.S.log();
  std::vector<uint32_t> Words = P.meta(1);
  // (Word 17 may also hold slot 0: the writer that runs after the images
  // meets the buffers before their groups gave them slots.)
  EXPECT_TRUE(Words[17] & 1u << 5) << Words[17];
  EXPECT_EQ(Words[18], 1u << (38 - 32) | 1u << (39 - 32));
  // Buffers are neither textures nor images.
  for (unsigned I : {9u, 10u, 19u, 20u, 21u, 22u})
    EXPECT_EQ(Words[I], 0u) << "word " << I;
}

//===----------------------------------------------------------------------===//
// MultiviewLink
//===----------------------------------------------------------------------===//

// A stage module whose symbol lists hold Nodes: (list, global, code,
// location).
struct SymbolNode {
  const char *List;
  const char *Name;
  uint32_t Code;
  uint32_t Location;
};

std::unique_ptr<llvm::Module> stageWithSymbols(llvm::LLVMContext &C,
                                               const std::vector<SymbolNode> &Nodes) {
  auto M = std::make_unique<llvm::Module>("stage", C);
  auto *V4 = llvm::FixedVectorType::get(llvm::Type::getFloatTy(C), 4);
  for (const SymbolNode &N : Nodes) {
    auto *G = new llvm::GlobalVariable(*M, V4, false,
                                       llvm::GlobalValue::ExternalLinkage,
                                       llvm::UndefValue::get(V4), N.Name);
    vgpu::VGPUSymbolInfo Info;
    Info.value = G;
    Info.kind = 4;
    Info.layout = N.Location;
    Info.field4 = N.Code << 8 | 0x23;
    M->getOrInsertNamedMetadata(N.List)->addOperand(
        vgpu::VGPUSymbolInfo::createMDNode(C, Info));
  }
  return M;
}

vgpu::VGPUSymbolInfo nodeOf(llvm::Module &M, const char *List, const char *Name) {
  vgpu::VGPUSymbolInfo Info;
  for (llvm::MDNode *N : M.getNamedMetadata(List)->operands()) {
    vgpu::decodeSymbolInfo(N, Info);
    if (Info.value && Info.value->getName() == Name)
      return Info;
  }
  ADD_FAILURE() << "no node of " << Name;
  return Info;
}

TEST(MultiviewLink, ViewIndexTakesTheFirstPositionsSlotAsAFlatVarying) {
  LinkSession S;
  TInfoSink Sink;
  FixtureVGLLinker L(static_cast<vglc::Context *>(S.Ctx), &Sink);
  llvm::LLVMContext C;
  const char *Out = vgpu::contract::SymbolsOutput;
  const char *In = vgpu::contract::SymbolsInput;
  auto P = stageWithSymbols(C, {{Out, "pos0", 130, 8}, {Out, "pos1", 152, 12}});
  auto F = stageWithSymbols(C, {{In, "gl_ViewID_OVR", 206, 0}});
  L.shiftPositionsForViewIndex(*P, *F);
  vgpu::VGPUSymbolInfo View = nodeOf(*F, In, "gl_ViewID_OVR");
  EXPECT_EQ(View.kind, 9u);
  EXPECT_EQ(View.layout & 0xFFFFF, 8u);
  EXPECT_EQ((View.layout >> 44) & 0xFF, 8u);   // the slot field
  EXPECT_TRUE(View.layout >> 53 & 1);          // flat
  EXPECT_EQ((View.layout >> 54) & 7, 0u);      // no interpolation mode
  // Both positions move up one slot.
  EXPECT_EQ(nodeOf(*P, Out, "pos0").layout & 0xFFFFF, 12u);
  EXPECT_EQ(nodeOf(*P, Out, "pos1").layout & 0xFFFFF, 16u);
  // Without a view index input nothing moves.
  auto Plain = stageWithSymbols(C, {{In, "c", 0, 0}});
  L.shiftPositionsForViewIndex(*P, *Plain);
  EXPECT_EQ(nodeOf(*P, Out, "pos0").layout & 0xFFFFF, 12u);
}

// Without a first position the view index would take slot 0, where the
// fragment stage's first varying is read: it goes above the inputs.
TEST(MultiviewLink, ViewIndexWithoutAFirstPositionGoesAboveTheInputs) {
  LinkSession S;
  TInfoSink Sink;
  FixtureVGLLinker L(static_cast<vglc::Context *>(S.Ctx), &Sink);
  llvm::LLVMContext C;
  const char *Out = vgpu::contract::SymbolsOutput;
  const char *In = vgpu::contract::SymbolsInput;
  auto P = stageWithSymbols(C, {{Out, "gl_Position", 152, 0xFFFF}});
  auto F = stageWithSymbols(
      C, {{In, "c", 0, 0}, {In, "gl_ViewID_OVR", 206, 0}, {In, "k", 0, 4}});
  // The varyings' slot fields (components): c at 0, k at 4.
  llvm::NamedMDNode *List = F->getNamedMetadata(In);
  for (unsigned I = 0; I < List->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(List->getOperand(I), Info);
    Info.layout |= (Info.layout & 0xFF) << 44;
    List->setOperand(I, vgpu::VGPUSymbolInfo::createMDNode(C, Info));
  }
  L.shiftPositionsForViewIndex(*P, *F);
  vgpu::VGPUSymbolInfo View = nodeOf(*F, In, "gl_ViewID_OVR");
  EXPECT_EQ(View.kind, 9u);
  EXPECT_EQ(View.layout & 0xFFFFF, 20u);
  EXPECT_EQ((View.layout >> 44) & 0xFF, 20u);
  EXPECT_TRUE(View.layout >> 53 & 1);
  // The other inputs keep their slots; the position still moves up.
  EXPECT_EQ((nodeOf(*F, In, "c").layout >> 44) & 0xFF, 0u);
  EXPECT_EQ((nodeOf(*F, In, "k").layout >> 44) & 0xFF, 4u);
  EXPECT_EQ(nodeOf(*P, Out, "gl_Position").layout & 0xFFFFF, 0x10003u);
}

TEST(MultiviewLink, MaskedViewsWriteAZeroPositionAndTheIndexIsReadAtExit) {
  LinkSession S;
  TInfoSink Sink;
  FixtureVGLLinker L(static_cast<vglc::Context *>(S.Ctx), &Sink);
  llvm::LLVMContext C;
  auto M = stageWithSymbols(
      C, {{vgpu::contract::SymbolsOutput, "gl_Position", 152, 0}});
  auto *V4 = llvm::FixedVectorType::get(llvm::Type::getFloatTy(C), 4);
  auto *Ptr = llvm::PointerType::get(C, 0);
  auto *I32 = llvm::Type::getInt32Ty(C);
  llvm::Function *Write = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getVoidTy(C), {Ptr, V4, I32, I32},
                              false),
      llvm::GlobalValue::ExternalLinkage, "llvm.vgpu.global.fset.reg.p0.v4f32",
      *M);
  llvm::Function *Main = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getVoidTy(C), false),
      llvm::GlobalValue::ExternalLinkage, "main", *M);
  llvm::IRBuilder<> B(llvm::BasicBlock::Create(C, "", Main));
  llvm::CallInst *Store = B.CreateCall(
      Write, {M->getNamedGlobal("gl_Position"), llvm::ConstantVector::getSplat(
                                                     llvm::ElementCount::getFixed(4),
                                                     llvm::ConstantFP::get(
                                                         llvm::Type::getFloatTy(C), 1.0)),
              B.getInt32(0), B.getInt32(4)});
  B.CreateRetVoid();
  vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_VERTEX});
  vglc::LinkerTestAccess::setModule(L, 0, M.get());
  LLVMModuleUpdater &U = vglc::LinkerTestAccess::updater(L, 0);
  U.maskPositionByView(1);
  auto *Sel = llvm::dyn_cast<llvm::SelectInst>(Store->getArgOperand(1));
  ASSERT_NE(Sel, nullptr) << printed(*M);
  EXPECT_TRUE(llvm::isa<llvm::ConstantAggregateZero>(Sel->getFalseValue()));
  // The condition tests (1 << view) & mask.
  std::string IR = printed(*M);
  EXPECT_NE(IR.find("shl i32 1,"), std::string::npos) << IR;
  EXPECT_NE(IR.find("and i32 %"), std::string::npos) << IR;
  EXPECT_NE(M->getNamedGlobal("gl_ViewID_OVR"), nullptr);
  U.readViewIndexAtExit();
  llvm::Instruction *Last = Main->back().getTerminator()->getPrevNode();
  auto *Read = llvm::dyn_cast_or_null<llvm::CallInst>(Last);
  ASSERT_NE(Read, nullptr);
  EXPECT_TRUE(Read->getCalledFunction()->getName().starts_with(
      "llvm.vgpu.global.iget.reg"));
  EXPECT_TRUE(Read->use_empty());
  // Two calls make one constant-memory view index.
  EXPECT_EQ(U.getConstRamViewIndex(), U.getConstRamViewIndex());
}

// A GLSL multiview program on a device with multiview support: the vertex
// stage writes one position per view when the options ask for it (word 25
// gains 0x600), otherwise it keeps its one position (0x200); the fragment
// stage's view index becomes a flat varying either way.
TEST(MultiviewLink, ProgramPositionsPerView) {
  const char *Vertex = R"(#version 300 es
#extension GL_OVR_multiview2 : require
layout(num_views = 2) in;
in vec4 p;
uniform mat4 mvp[2];
void main() { gl_Position = mvp[gl_ViewID_OVR] * p; })";
  const char *Fragment = R"(#version 300 es
#extension GL_OVR_multiview2 : require
precision highp float;
out vec4 o;
void main() { o = vec4(float(gl_ViewID_OVR)); })";
  struct Case {
    bool MultiPosition;
    uint32_t Bits;
  } Cases[] = {{true, 0x600}, {false, 0x200}};
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.MultiPosition);
    LinkSession S;
    auto &Features = static_cast<vglc::Context *>(S.Ctx)->getTargetFeatures();
    ASSERT_TRUE(Features.hasTable());
    auto &Table = *const_cast<vgpu::VGPUFeatureTable *>(Features.getTable());
    Table.flags0 |= 1u << 6; // multiview
    Table.values[9] = 4;     // views the device takes
    Table.values[10] = 4;    // positions a stage may write
    ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX, Vertex, VGLC_DUMP_IR));
    ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT, Fragment, VGLC_DUMP_IR));
    S.shaders()[0].options.allVGLCOptions[1] |=
        1u << 10 | (K.MultiPosition ? 1u << 11 : 0);
    LinkOutcome L = S.link();
    EXPECT_TRUE(reachesBackend(L)) << L.Log;
    std::string Dump = S.Client.printed();
    size_t Pre = Dump.find("============ Pre BE Codegen ============");
    ASSERT_NE(Pre, std::string::npos) << Dump;
    size_t Next = Dump.find("============ Pre BE Codegen ============", Pre + 1);
    std::string VS = Dump.substr(Pre, Next - Pre);
    EXPECT_EQ(VS.find("!vgpu_enable_mulitple_position") != std::string::npos,
              K.MultiPosition)
        << VS;
    // Word 25 of the vertex stage's meta information.
    size_t Meta = VS.find("@__vorx_DXMetaInfo = ");
    ASSERT_NE(Meta, std::string::npos);
    std::string Words = VS.substr(Meta, VS.find('\n', Meta) - Meta);
    size_t At = 0;
    for (int W = 0; W <= 25; ++W)
      At = Words.find("i32 ", At) + 4;
    uint32_t Word25 = uint32_t(std::stoul(Words.substr(At)));
    EXPECT_EQ(Word25 & 0x600u, K.Bits) << Words;
  }
}

// Per-view foveation arrays are indexed by the view index, loaded once at the
// start of "main" through a named space added for "gl_ViewID_OVR"; a module
// with only one array of a pair is left alone.
TEST(MultiviewLink, FoveationArraysTakeTheViewsElement) {
  struct Case {
    std::vector<const char *> Arrays;
    bool Lowered;
  } Cases[] = {
      {{"$FragmentSizeUVec2Array"}, true},
      {{"$FragCoordFovScaleFactorVec2Array", "$FragCoordFovOffsetVec2Array"},
       true},
      {{"$FragCoordFovScaleFactorVec2Array"}, false},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Arrays.front());
    LinkSession S;
    TInfoSink Sink;
    FixtureVGLLinker L(static_cast<vglc::Context *>(S.Ctx), &Sink);
    std::string Text = "@__vorx_gShaderLang = constant <4 x i32> <i32 1, "
                       "i32 15, i32 0, i32 0>\n";
    std::string Bases, Nodes, Body;
    for (unsigned I = 0; I < K.Arrays.size(); ++I) {
      std::string AS = std::to_string(8388608 + I), N = std::to_string(I);
      Text += std::string("@\"") + K.Arrays[I] + "\" = addrspace(" + AS +
              ") global [2 x <2 x float>] zeroinitializer\n";
      Bases += (I ? ", !" : "!") + N;
      Nodes += "!" + N + " = !{ptr addrspace(" + AS + ") @\"" + K.Arrays[I] +
               "\"}\n";
      Body += "  %l" + N + " = load <2 x float>, ptr addrspace(" + AS +
              ") null\n  store <2 x float> %l" + N + ", ptr @out\n";
    }
    Text += "@out = global <2 x float> zeroinitializer\n"
            "define void @main() {\n" + Body + "  ret void\n}\n"
            "!vgpu.named_addrspace.bases = !{" + Bases + "}\n" + Nodes;
    llvm::LLVMContext C;
    llvm::SMDiagnostic Err;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(Text, Err, C);
    ASSERT_TRUE(M) << Err.getMessage().str() << Text;
    vglc::LinkerTestAccess::setStages(L, {VGLC_STAGE_FRAGMENT});
    vglc::LinkerTestAccess::setModule(L, 0, M.get());
    std::string Before = printed(*M);
    vglc::LinkerTestAccess::updater(L, 0).lowerFoveationConstants();
    if (!K.Lowered) {
      EXPECT_EQ(printed(*M), Before);
      continue;
    }
    llvm::NamedMDNode *B = M->getNamedMetadata("vgpu.named_addrspace.bases");
    ASSERT_EQ(B->getNumOperands(), K.Arrays.size() + 1);
    unsigned ViewSpace = 8388608 + unsigned(K.Arrays.size());
    // The view index is the first instruction of "main".
    llvm::Function *Main = M->getFunction("main");
    auto *View = llvm::dyn_cast<llvm::LoadInst>(&Main->getEntryBlock().front());
    ASSERT_NE(View, nullptr) << printed(*M);
    EXPECT_EQ(View->getPointerAddressSpace(), ViewSpace);
    // Each array load reads element [0, view].
    unsigned Indexed = 0;
    for (llvm::Instruction &I : Main->getEntryBlock())
      if (auto *Ld = llvm::dyn_cast<llvm::LoadInst>(&I); Ld && Ld != View) {
        auto *G = llvm::dyn_cast<llvm::GEPOperator>(Ld->getPointerOperand());
        ASSERT_NE(G, nullptr) << printed(*M);
        EXPECT_EQ(G->getNumIndices(), 2u);
        EXPECT_EQ(G->getOperand(2), View);
        ++Indexed;
      }
    EXPECT_EQ(Indexed, K.Arrays.size());
  }
}

} // namespace
