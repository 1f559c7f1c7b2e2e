// The pipelines a context keeps between its requests: a module optimised
// after others on one cache comes out as it does on fresh pipelines, a
// pipeline is built once for its settings, and an option change gets the
// new pipeline. The same for the object pipelines kept with the context's
// target machines, over whole links.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Context.h"
#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/LLVMOptionParser.h"
#include "gl_core/irgen/LLVMIRGen.h"

#include "ConformanceCases.h"
#include "LinkProgramBinary.h"
#include "ReleaseCompileResult.h"
#include "TestClient.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUInstCombine.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/llclib/LLCLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;
using namespace vglc;

namespace {

constexpr const char *GPUTriple = "mk3av1-mobile-win32";
constexpr uint32_t LoopFlag = 1u << 4;

struct Shape {
  const char *Name;
  unsigned Stage;
  uint32_t Flags;
  const char *Text;
};

// Modules of different pipelines: a loop over uniform loads, a call to
// inline, straight-line code, and the block-information pattern that the
// workarounds pass rewrites once in each module.
const Shape Shapes[] = {
    {"loop", VGLC_STAGE_FRAGMENT, LoopFlag, R"(
@u = addrspace(2) global float 0.0
@o = addrspace(1) global float 0.0
define void @main(i32 %n) {
entry:
  br label %h
h:
  %i = phi i32 [ 0, %entry ], [ %in, %h ]
  %a = phi float [ 0.0, %entry ], [ %an, %h ]
  %v = load float, ptr addrspace(2) @u
  %w = load float, ptr addrspace(2) @u
  %s = fmul float %v, %w
  %an = fadd float %a, %s
  %in = add i32 %i, 1
  %c = icmp slt i32 %in, %n
  br i1 %c, label %h, label %x
x:
  store float %an, ptr addrspace(1) @o
  ret void
}
)"},
    {"call", VGLC_STAGE_VERTEX, ShaderFlagCall, R"(
@o = addrspace(1) global i32 0
define internal i32 @f(i32 %a, i32 %b) {
  %s = add i32 %a, %b
  %t = mul i32 %s, %b
  ret i32 %t
}
define void @main(i32 %x) {
  %r = call i32 @f(i32 %x, i32 3)
  %q = call i32 @f(i32 %r, i32 3)
  store i32 %q, ptr addrspace(1) @o
  ret void
}
)"},
    {"straight", VGLC_STAGE_VERTEX, 0, R"(
@o = addrspace(1) global i32 0
define void @main(i32 %x) {
  %a = add i32 %x, 1
  %b = add i32 %a, 2
  %c = mul i32 %b, %b
  store i32 %c, ptr addrspace(1) @o
  ret void
}
)"},
    {"blockinfo", VGLC_STAGE_FRAGMENT, ShaderFlagWorkarounds, R"(
@o = addrspace(1) global <4 x float> zeroinitializer
define void @main(<2 x i32> %raw) {
  %k = call <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32> %raw)
  %x = extractelement <2 x i32> %k, i32 0
  %a = and i32 %x, 255
  %y = extractelement <2 x i32> %k, i32 1
  %b = add i32 %y, 1
  %m = call <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32 %a, i32 %b)
  %i = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %m, i32 0)
  %j = call <4 x float> @llvm.vgpu.img.v4f32(i32 0, i32 0, i32 0, <2 x i32> zeroinitializer, i32 0, <2 x i32> %m, i32 1)
  %s = fadd <4 x float> %i, %j
  store <4 x float> %s, ptr addrspace(1) @o
  ret void
}
declare <2 x i32> @llvm.vgpu.calculateBlockInfo(<2 x i32>)
declare <4 x float> @llvm.vgpu.img.v4f32(i32, i32, i32, <2 x i32>, i32, <2 x i32>, i32)
declare <2 x i32> @llvm.vgpu.icreate.map2.v2i32.i32(i32, i32)
)"},
};

GLPipelineRequest request(const Shape &S) {
  GLPipelineRequest R;
  R.Stage = S.Stage;
  R.ShaderFlags = S.Flags;
  R.Triple = GPUTriple;
  return R;
}

// Optimises S in Ctx (on Cache when given) and returns the printed module.
std::string optimise(LLVMContext &Ctx, const Shape &S, GLPipelineCache *Cache,
                     GLPipelineReport *Report = nullptr) {
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(S.Text, Err, Ctx);
  EXPECT_TRUE(M) << Err.getMessage().str();
  if (!M)
    return {};
  std::string Error;
  EXPECT_EQ(runGLPipeline(*M, request(S), Error, Report, Cache), 0u)
      << S.Name << ": " << Error;
  std::string Text;
  raw_string_ostream OS(Text);
  M->print(OS, nullptr);
  return Text;
}

class ContextScope {
public:
  ContextScope() : Ctx(vgpu::createContext()) {}
  ~ContextScope() { vgpu::destroyContext(Ctx); }
  LLVMContext &operator*() { return *Ctx; }
  LLVMContext *operator->() { return Ctx; }

private:
  LLVMContext *Ctx;
};

} // namespace

// Each shape after the others, twice over, on one cache gives what fresh
// pipelines give in a context of its own with the same requests; "turn-off"
// numbers occurrences across the requests of a context either way. The
// second round builds no pipeline.
TEST(GLPipelineCache, KeptPipelinesGiveTheModulesOfFreshOnes) {
  for (const char *Off : {"", "instcombine:3", "gvn:2"}) {
    SCOPED_TRACE(Off);
    ContextScope Kept, Fresh;
    vgpu::TurnOffMap Map;
    if (*Off)
      Map = vgpu::buildTurnOffMap({std::string(Off)});
    vgpu::setTurnOffMap(*Kept, Map);
    vgpu::setTurnOffMap(*Fresh, Map);
    GLPipelineCache Cache;
    unsigned BuiltAfterFirstRound = 0;
    for (unsigned Round = 0; Round < 2; ++Round) {
      for (const Shape &S : Shapes)
        EXPECT_EQ(optimise(*Kept, S, &Cache), optimise(*Fresh, S, nullptr))
            << S.Name << ", round " << Round;
      if (Round == 0)
        BuiltAfterFirstRound = Cache.pipelinesBuilt();
    }
    // A main pipeline for each shape; the set-up pipeline of the call and
    // the one the others share.
    EXPECT_EQ(BuiltAfterFirstRound, 6u);
    EXPECT_EQ(Cache.pipelinesBuilt(), BuiltAfterFirstRound);
  }
}

// An option the builder reads gets new pipelines; setting it back finds the
// first ones again. A parse of LLVM options builds afresh.
TEST(GLPipelineCache, OptionChangeGetsTheNewPipeline) {
  auto &Options = cl::getRegisteredOptions();
  auto *Extra = static_cast<cl::opt<bool> *>(Options["disable-extra-passes"]);
  ASSERT_NE(Extra, nullptr);
  ContextScope Ctx;
  GLPipelineCache Cache;
  const Shape &Loop = Shapes[0];
  auto runs = [&](const GLPipelineReport &R, const char *Name) {
    return std::count(R.Main.begin(), R.Main.end(), Name) != 0;
  };

  GLPipelineReport Before, Changed, Back;
  optimise(*Ctx, Loop, &Cache, &Before);
  EXPECT_TRUE(runs(Before, "correlated-propagation"));
  unsigned Built = Cache.pipelinesBuilt();
  *Extra = true;
  std::string WithOption = optimise(*Ctx, Loop, &Cache, &Changed);
  *Extra = false;
  EXPECT_FALSE(runs(Changed, "correlated-propagation"));
  EXPECT_FALSE(runs(Changed, "reassociate"));
  EXPECT_EQ(Cache.pipelinesBuilt(), Built + 2);
  optimise(*Ctx, Loop, &Cache, &Back);
  EXPECT_EQ(Back.Main, Before.Main);
  EXPECT_EQ(Cache.pipelinesBuilt(), Built + 2);

  // The kept pipeline of the option gives what a fresh one gives.
  {
    ContextScope Other;
    *Extra = true;
    std::string Fresh = optimise(*Other, Loop, nullptr);
    *Extra = false;
    EXPECT_EQ(WithOption, Fresh);
  }

  // A parse of any option, even to the value it has.
  std::string Arg = "-if-convert-threshold=30";
  char *Argv[] = {Arg.data()};
  EXPECT_TRUE(parseLLVMCompileOptions(1, Argv).empty());
  optimise(*Ctx, Loop, &Cache);
  EXPECT_EQ(Cache.pipelinesBuilt(), Built + 4);
}

// The context's timing switch, set after a run on kept managers, has the
// next run time its passes; cleared again, the runs time nothing more.
TEST(GLPipelineCache, TimingSwitchReachesKeptManagers) {
  ContextScope Ctx;
  GLPipelineCache Cache;
  const Shape &Loop = Shapes[0];
  std::string Untimed = optimise(*Ctx, Loop, &Cache);
  EXPECT_EQ(vgpu::getOwnedSlot(*Ctx, vgpu::OwnedPassTimers), nullptr);

  unsigned char On = 1;
  vgpu::setSlotPtr(*Ctx, vgpu::SlotPassTiming, &On);
  EXPECT_EQ(optimise(*Ctx, Loop, &Cache), Untimed);
  StringRef Combine = vgpu::VGPUInstCombinePass::name();
  Timer *T = vgpu::getPassTimerByName(*Ctx, Combine);
  ASSERT_NE(T, nullptr);
  EXPECT_TRUE(T->hasTriggered()) << Combine.str();
  vgpu::PassTimeSnapshot Timed = vgpu::snapshotPassTimes(*Ctx);
  auto It = Timed.find(Combine);
  ASSERT_NE(It, Timed.end());

  vgpu::setSlotPtr<unsigned char>(*Ctx, vgpu::SlotPassTiming, nullptr);
  EXPECT_EQ(optimise(*Ctx, Loop, &Cache), Untimed);
  vgpu::PassTimeSnapshot After = vgpu::snapshotPassTimes(*Ctx);
  EXPECT_EQ(After.find(Combine)->second.getWallTime(),
            It->second.getWallTime());
}

namespace {
using Outcome = vglc_test::RequestOutcome;
Outcome compile(vglc_test::TestClient &Client, void *Ctx, uint32_t Stage,
                const std::string &Text) {
  return vglc_test::compileOnContext(Client, Ctx, Stage, Text);
}
} // namespace

// Every three.js stage compiled after all earlier ones in one context gives
// the code, log and IR-shader bytes it gives in a context of its own.
TEST(GLPipelineCache, ThreeStagesInOneContextAsInFreshContexts) {
  std::vector<vglc_test::ApplicationShader> Stages = vglc_test::threeShaders();
  if (Stages.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  void *Shared = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Shared, nullptr);
  unsigned Mismatches = 0;
  for (const vglc_test::ApplicationShader &S : Stages) {
    std::string Text = vglc_test::readTextFile(S.path);
    Outcome InShared = compile(Client, Shared, S.stage, Text);
    void *Own = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Own, nullptr);
    Outcome Alone = compile(Client, Own, S.stage, Text);
    VGLCDestroyContext(Own);
    EXPECT_EQ(InShared.Code, 0u) << S.name;
    bool Same = InShared == Alone;
    if (!Same && ++Mismatches <= 5)
      ADD_FAILURE() << S.name << " differs when compiled after the others";
  }
  VGLCDestroyContext(Shared);
  EXPECT_EQ(Mismatches, 0u);
}

namespace {

struct ThreeProgram {
  std::string Name, Vert, Frag;
};

std::vector<ThreeProgram> threePrograms() {
  std::vector<ThreeProgram> Programs;
  std::vector<vglc_test::ApplicationShader> All = vglc_test::threeShaders();
  for (size_t I = 0; I + 1 < All.size(); I += 2)
    if (All[I].stage == VGLC_STAGE_VERTEX &&
        All[I + 1].stage == VGLC_STAGE_FRAGMENT)
      Programs.push_back({All[I].name, vglc_test::readTextFile(All[I].path),
                          vglc_test::readTextFile(All[I + 1].path)});
  return Programs;
}

// Links P on Ctx with option word Option0 on both shaders: the program
// binary (every stage's object and metadata), or why there is none.
std::string linkProgram(vglc_test::TestClient &Client, void *Ctx,
                        const ThreeProgram &P, uint32_t Option0 = 0) {
  std::string Stop;
  std::string Binary =
      vglc_test::linkProgramBinary(Client, Ctx, P.Vert, P.Frag, Stop, Option0);
  return Binary.empty() ? Stop : Binary;
}

// P linked in a context of its own.
std::string linkAlone(vglc_test::TestClient &Client, const ThreeProgram &P,
                      uint32_t Option0 = 0) {
  void *Own = VGLCCreateContext(&Client.interface());
  EXPECT_NE(Own, nullptr);
  if (!Own)
    return "no context";
  std::string B = linkProgram(Client, Own, P, Option0);
  VGLCDestroyContext(Own);
  return B;
}

const LLCLibTargetMachines &machinesOf(void *Ctx) {
  return static_cast<vglc::Context *>(Ctx)->targetMachines();
}

} // namespace

// Every three.js program linked in one context after the others, forward
// and then backward (the backward round on another thread, as a context
// may serve one thread and later another), and some twice in a row, gives
// the binary it gives in a context of its own: no pass of a kept object
// pipeline carries anything from one module to the next. Both chip
// families; the kept pipelines do serve most links, and the GL pipelines,
// kept across the LLVM contexts of the links, are built once per setting.
TEST(KeptObjectPipelines, LinksGiveTheBinariesOfFreshContexts) {
  std::vector<ThreeProgram> Programs = threePrograms();
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  struct Chip {
    uint32_t Id;
    int32_t Family;
  };
  for (Chip C : {Chip{0x05050100, 2}, Chip{0x06060b00, 3}}) {
    SCOPED_TRACE(C.Id);
    vglc_test::TestClient Client(C.Id, C.Family);
    Client.answerAsTypicalDevice();
    std::vector<std::string> Alone;
    for (const ThreeProgram &P : Programs)
      Alone.push_back(linkAlone(Client, P));
    void *Shared = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Shared, nullptr);
    unsigned Mismatches = 0, Links = 0;
    auto check = [&](size_t I) {
      ++Links;
      if (linkProgram(Client, Shared, Programs[I]) != Alone[I] &&
          ++Mismatches <= 5)
        ADD_FAILURE() << Programs[I].Name << " differs in a shared context";
    };
    for (size_t I = 0; I < Programs.size(); ++I) {
      check(I);
      if (I % 8 == 0)
        check(I);
    }
    std::thread Other([&] {
      for (size_t I = Programs.size(); I-- > 0;)
        check(I);
    });
    Other.join();
    EXPECT_EQ(Mismatches, 0u);
    const LLCLibTargetMachines &M = machinesOf(Shared);
    EXPECT_GT(M.pipelinesBuilt(), 0u);
    EXPECT_LT(M.pipelinesBuilt(), 16u);
    EXPECT_GT(M.pipelinesReused(), Links / 2);
    // The GL pipelines outlive the LLVM context that each link replaces.
    unsigned GLBuilt =
        static_cast<vglc::Context *>(Shared)->pipelineCache().pipelinesBuilt();
    EXPECT_GT(GLBuilt, 0u);
    EXPECT_LT(GLBuilt, 16u) << GLBuilt;
    VGLCDestroyContext(Shared);
  }
}

// A compile option the pipeline's construction reads (no scheduler) builds
// another kept pipeline, which links as a fresh context does with that
// option; the first one serves the default again. A parse of LLVM options
// drops the kept machines and their pipelines.
TEST(KeptObjectPipelines, AnOptionChangeBuildsAnother) {
  std::vector<ThreeProgram> Programs = threePrograms();
  if (Programs.empty())
    GTEST_SKIP() << "no three.js corpus under ../shared/bench/three";
  constexpr uint32_t NoScheduler = 1u << 7;
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  // The first program whose link builds an object pipeline (short ones go
  // through the simple pipeline).
  const ThreeProgram *Found = nullptr;
  for (const ThreeProgram &Q : Programs) {
    void *Probe = VGLCCreateContext(&Client.interface());
    ASSERT_NE(Probe, nullptr);
    linkProgram(Client, Probe, Q);
    bool Builds = machinesOf(Probe).pipelinesBuilt() != 0;
    VGLCDestroyContext(Probe);
    if (Builds) {
      Found = &Q;
      break;
    }
  }
  ASSERT_NE(Found, nullptr);
  const ThreeProgram &P = *Found;
  std::string Plain = linkAlone(Client, P),
              Unscheduled = linkAlone(Client, P, NoScheduler);
  ASSERT_NE(Plain, Unscheduled);
  void *Ctx = VGLCCreateContext(&Client.interface());
  ASSERT_NE(Ctx, nullptr);
  const LLCLibTargetMachines &M = machinesOf(Ctx);
  EXPECT_EQ(linkProgram(Client, Ctx, P), Plain);
  unsigned Built = M.pipelinesBuilt();
  EXPECT_GT(Built, 0u);
  EXPECT_EQ(linkProgram(Client, Ctx, P, NoScheduler), Unscheduled);
  EXPECT_GT(M.pipelinesBuilt(), Built);
  unsigned WithOption = M.pipelinesBuilt(), Reused = M.pipelinesReused();
  EXPECT_EQ(linkProgram(Client, Ctx, P), Plain);
  EXPECT_EQ(M.pipelinesBuilt(), WithOption);
  EXPECT_GT(M.pipelinesReused(), Reused);

  std::string Arg = "-if-convert-threshold=30";
  char *Argv[] = {Arg.data()};
  EXPECT_TRUE(parseLLVMCompileOptions(1, Argv).empty());
  EXPECT_EQ(linkProgram(Client, Ctx, P), Plain);
  EXPECT_EQ(M.pipelinesReused(), 0u);
  EXPECT_GT(M.pipelinesBuilt(), 0u);
  VGLCDestroyContext(Ctx);
}
