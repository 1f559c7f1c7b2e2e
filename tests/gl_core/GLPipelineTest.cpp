// The GL optimisation pipeline: which passes run for which shader, the
// tuning flags it writes, the GPU cost model its passes are given, the
// straight-line test and the refusal of broken modules.
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/GLPassManagerBuilder.h"

#include "irgen/IRGenFixture.h"

#include "llvm/Analysis/InlineCost.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Transforms/IPO/ModuleInliner.h"
#include "llvm/VGPU/ModuleTuningFlags.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace llvm;
using namespace vglc;

namespace {

constexpr const char *GPUTriple = "mk3av1-mobile-win32";
constexpr uint32_t LoopFlag = 1u << 4;

// Restores an option on scope exit.
template <typename T> class OptionScope {
public:
  // Saved is initialised before the body stores V, so it holds the option's earlier value. Inside
  // the constructor O is the parameter, which refers to the same option as the member.
  OptionScope(cl::opt<T> &O, T V) : O(O), Saved(O.getValue()) { O = V; }
  // Runs on the early return of a failed ASSERT too, so a changed option does not leak into later
  // tests of the same process.
  ~OptionScope() { O = Saved; }

private:
  cl::opt<T> &O;
  T Saved;
};

// gtest builds a new object of this class for each test, so tests share no context and no module.
// parse() and straightLine() store modules in Modules and hand out references; request() fills in
// a default request, and run() sends both through runGLPipeline.
class GLPipeline : public ::testing::Test {
protected:
  GLPipeline() : Ctx(vgpu::createContext()) {}
  ~GLPipeline() override {
    // Modules must go before the context whose types and constants they use. Left to the member's
    // own destructor, they would go after destroyContext had run.
    Modules.clear();
    vgpu::destroyContext(Ctx);
  }

  Module &parse(const char *Text) {
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(Text, Err, *Ctx);
    EXPECT_TRUE(M) << Err.getMessage().str();
    // The vector owns modules through pointers, so the reference returned stays good when later
    // calls make the vector grow.
    Modules.push_back(std::move(M));
    return *Modules.back();
  }

  // One function "main" whose single block holds N instructions: N - 2
  // additions on a loaded value, the store and the return (N >= 4).
  Module &straightLine(unsigned N, unsigned Functions = 1) {
    Modules.push_back(std::make_unique<Module>("shader", *Ctx));
    Module &M = *Modules.back();
    Type *I32 = Type::getInt32Ty(*Ctx);
    // Passing M inserts the global into the module, which then owns it. It is visible outside the
    // module, so the stored sum is not dead code.
    auto *G = new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage,
                                 ConstantInt::get(I32, 0), "out", nullptr,
                                 GlobalValue::NotThreadLocal, 1);
    // Function 0 is the external main; the others are internal, named helper1, helper2 and so on,
    // with the same body. Nothing calls them.
    for (unsigned FI = 0; FI < Functions; ++FI) {
      Function *F = Function::Create(
          FunctionType::get(Type::getVoidTy(*Ctx), false),
          FI ? GlobalValue::InternalLinkage : GlobalValue::ExternalLinkage,
          FI ? "helper" + std::to_string(FI) : std::string("main"), M);
      IRBuilder<> B(BasicBlock::Create(*Ctx, "entry", F));
      Value *V = B.CreateLoad(I32, G);
      for (unsigned I = 0; I + 3 < N; ++I)
        V = B.CreateAdd(V, ConstantInt::get(I32, I + 1));
      B.CreateStore(V, G);
      B.CreateRetVoid();
    }
    return M;
  }

  GLPipelineRequest request(unsigned Stage = VGLC_STAGE_VERTEX,
                            uint32_t Flags = 0) {
    GLPipelineRequest R;
    R.Stage = Stage;
    R.ShaderFlags = Flags;
    R.Triple = GPUTriple;
    return R;
  }

  GLPipelineReport run(Module &M, const GLPipelineRequest &R) {
    GLPipelineReport Report;
    std::string Error;
    // EXPECT does not stop the test, so after a failure the caller still gets the report. Tests
    // that expect a refusal call runGLPipeline themselves.
    EXPECT_EQ(runGLPipeline(M, R, Error, &Report), 0u) << Error;
    return Report;
  }

  static size_t count(const std::vector<std::string> &V, const char *Name) {
    return size_t(std::count(V.begin(), V.end(), Name));
  }
  static bool has(const std::vector<std::string> &V, const char *Name) {
    return count(V, Name) != 0;
  }
  static size_t position(const std::vector<std::string> &V, const char *Name) {
    // A name that is not in the list gives V.size(), and a repeated name gives its first place. A
    // test that needs proof that a pass ran compares with size() first, as the inliner test does.
    return size_t(std::find(V.begin(), V.end(), Name) - V.begin());
  }

  LLVMContext *Ctx;
  std::vector<std::unique_ptr<Module>> Modules;
};

// A single block of 40 instructions gets the short pass list: early-cse stands in for gvn, dse
// runs once instead of twice, and simplifycfg and jump-threading, which work on branches, are left
// out. DisabledFastOptModeRunsTheFullPipeline sends the same module through the long list.
TEST_F(GLPipeline, StraightLineVertexShaderGetsTheCheapConfiguration) {
  Module &M = straightLine(40);
  GLPipelineReport R = run(M, request());
  EXPECT_FALSE(has(R.Main, "simplifycfg"));
  EXPECT_FALSE(has(R.Main, "jump-threading"));
  EXPECT_TRUE(has(R.Main, "early-cse"));
  EXPECT_FALSE(has(R.Main, "gvn"));
  EXPECT_EQ(count(R.Main, "dse"), 1u);
  EXPECT_NE(R.Main.back(), "mergereturn");
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::InstCombineMaxIterationsFlag, 99),
            1u);
  // The printed pipeline is what ran, in LLVM's names.
  EXPECT_EQ(R.MainText.find("simplifycfg"), std::string::npos) << R.MainText;
  EXPECT_EQ(R.MainText.find("mergereturn"), std::string::npos) << R.MainText;
  EXPECT_NE(R.MainText.find("early-cse"), std::string::npos) << R.MainText;
  // The GPU's number rules run first, its folder before each instcombine.
  EXPECT_EQ(R.Main.front(), "vgpu-canonicalize-numbers");
  EXPECT_EQ(R.Setup.front(), "vgpu-canonicalize-numbers");
  // Index I - 1 exists because the first pass, checked above, is vgpu-canonicalize-numbers, so
  // instcombine stands at index 1 at the earliest.
  for (size_t I = 0; I < R.Main.size(); ++I)
    if (R.Main[I] == "instcombine") {
      EXPECT_EQ(R.Main[I - 1], "vgpu-constant-fold");
    }
}

TEST_F(GLPipeline, FragmentShaderCombinesTwice) {
  Module &M = straightLine(40);
  run(M, request(VGLC_STAGE_FRAGMENT));
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::InstCombineMaxIterationsFlag, 99),
            2u);
}

// The global load/store replacement ends the set-up pipeline; a private
// aggregate it turns into an alloca brings SROA back into the main
// pipeline, and "turn-off" removes it by its argument.
TEST_F(GLPipeline, GlobalReplacementEndsTheSetupPipeline) {
  // The index %i is a run-time value, so the load cannot be folded to one of the two constants. @a
  // is internal and open to the replacement, while @out is external and has to keep its store.
  const char *Text = R"(
@a = internal global [2 x float] [float 1.0, float 2.0]
@out = addrspace(1) global float 0.0
define void @main(i32 %i) {
  %p = getelementptr [2 x float], ptr @a, i32 0, i32 %i
  %v = load float, ptr %p
  store float %v, ptr addrspace(1) @out
  ret void
}
)";
  for (bool Off : {false, true}) {
    Module &M = parse(Text);
    vgpu::TurnOffMap Map;
    if (Off)
      Map["ReplaceGlobalLoadStore"].All = true;
    // The map belongs to the context, not to the module, and has to be in place before run(). The
    // first turn sets an empty one.
    vgpu::setTurnOffMap(*Ctx, Map);
    GLPipelineReport R = run(M, request());
    ASSERT_FALSE(R.Setup.empty());
    // The report names the pass in both turns, so a turned-off pass is still listed; whether it
    // did its work shows in the checks below.
    EXPECT_EQ(R.Setup.back(), "ReplaceGlobalLoadStore");
    EXPECT_EQ(has(R.Main, "sroa"), !Off) << Off;
    EXPECT_EQ(vgpu::hasAggregateAllocaFlag(M), !Off);
    // @a is dereferenced here in both turns: the pipeline may take away its uses, but the global
    // itself has to remain in the module.
    EXPECT_EQ(M.getNamedGlobal("a")->use_empty(), !Off);
    EXPECT_FALSE(M.getNamedGlobal("out")->use_empty());
  }
  vgpu::setTurnOffMap(*Ctx, vgpu::TurnOffMap());
}

TEST_F(GLPipeline, DisabledFastOptModeRunsTheFullPipeline) {
  OptionScope<bool> Off(DisableFastOptMode, true);
  Module &M = straightLine(40);
  GLPipelineReport R = run(M, request());
  EXPECT_EQ(count(R.Main, "simplifycfg"), 3u);
  EXPECT_TRUE(has(R.Main, "jump-threading"));
  EXPECT_TRUE(has(R.Main, "gvn"));
  EXPECT_FALSE(has(R.Main, "early-cse"));
  EXPECT_EQ(count(R.Main, "dse"), 2u);
  EXPECT_TRUE(has(R.Main, "sroa"));
  EXPECT_TRUE(has(R.Main, "memcpyopt"));
  // The GPU's own passes sit in their slots: rerolling right before the
  // first mem2reg, the array vectors before SROA, the private-array copies
  // after LLVM's memcpyopt.
  EXPECT_EQ(position(R.Main, "loop-reroll") + 1, position(R.Main, "mem2reg"));
  EXPECT_EQ(position(R.Main, "vgpu-array-to-vector") + 1, position(R.Main, "sroa"));
  EXPECT_EQ(position(R.Main, "memcpyopt") + 1,
            position(R.Main, "vgpu-private-array-memopt"));
  EXPECT_EQ(R.Main.back(), "mergereturn");
  EXPECT_NE(R.MainText.rfind("mergereturn"), std::string::npos);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::InstCombineMaxIterationsFlag, 99),
            0u);
}

TEST_F(GLPipeline, LoopPassesRunOnlyForShadersWithLoops) {
  for (bool Loops : {false, true}) {
    // Both turns use the same straight-line block, with no loop in it, so the choice of loop
    // passes follows the flag in the request and not the IR.
    Module &M = straightLine(300);
    GLPipelineReport R =
        run(M, request(VGLC_STAGE_VERTEX, Loops ? LoopFlag : 0));
    EXPECT_EQ(has(R.Main, "licm"), Loops);
    EXPECT_EQ(has(R.Main, "loop-unroll"), Loops);
    EXPECT_EQ(R.MainText.find("licm") != std::string::npos, Loops);
    // Over 250 instructions only CFG simplification is left out.
    EXPECT_FALSE(has(R.Main, "simplifycfg"));
    EXPECT_TRUE(has(R.Main, "gvn"));
    EXPECT_EQ(R.Main.back(), "mergereturn");
  }
}

// Loops in a row, each reading the same uniforms: the loads leave their
// loops and merge, and nothing that the loop pipeline placed for its own use
// (the memory-SSA walk stops before each loop nest) is left in the module.
TEST_F(GLPipeline, LoopsInARowHoistTheirUniformLoadsAndLeaveNoMarkers) {
  std::string Text = "@u = addrspace(8388609) global float 0.0\n"
                     "@k = addrspace(8388610) global i32 0\n"
                     "@o = addrspace(8388611) global float 0.0\n"
                     "define void @main() {\nentry:\n"
                     "  store float 0.0, ptr addrspace(8388611) @o\n"
                     "  br label %h0\n";
  constexpr int Loops = 3;
  // Each turn writes a loop of one block. For L = 0 the phis of h0 start from %entry with 0 and
  // 0.0; for L = 1 those of h1 come from %h0 and carry on the sum %a0n. The last block, h2, leaves
  // to x.
  for (int L = 0; L < Loops; ++L) {
    std::string N = std::to_string(L), Next = std::to_string(L + 1);
    std::string From = L ? "%h" + std::to_string(L - 1) : "%entry";
    std::string Acc = L ? "%a" + std::to_string(L - 1) + "n" : "0.0";
    Text += "h" + N + ":\n  %i" + N + " = phi i32 [ 0, " + From + " ], [ %i" +
            N + "n, %h" + N + " ]\n  %a" + N + " = phi float [ " + Acc + ", " +
            From + " ], [ %a" + N + "n, %h" + N + " ]\n  %u" + N +
            " = load float, ptr addrspace(8388609) @u\n  %a" + N +
            "n = fadd float %a" + N + ", %u" + N + "\n  %k" + N +
            " = load i32, ptr addrspace(8388610) @k\n  %i" + N +
            "n = add i32 %i" + N + ", 1\n  %c" + N + " = icmp slt i32 %i" + N +
            "n, %k" + N + "\n  br i1 %c" + N + ", label %h" + N + ", label %" +
            (L + 1 < Loops ? "h" + Next : std::string("x")) + "\n";
  }
  Text += "x:\n  store float %a" + std::to_string(Loops - 1) +
          "n, ptr addrspace(8388611) @o\n  ret void\n}\n";
  Module &M = parse(Text.c_str());
  GLPipelineReport R = run(M, request(VGLC_STAGE_FRAGMENT, LoopFlag));
  ASSERT_TRUE(has(R.Main, "licm"));
  // Finds a bare declaration as well, so removing the calls but leaving the function behind would
  // fail here.
  EXPECT_EQ(M.getFunction("vgpu.memoryssa.walk.stop"), nullptr);
  Function &F = *M.getFunction("main");
  unsigned Loads = 0;
  // The text holds six loads, one of @u and one of @k in each of three loops. After hoisting and
  // merging, one of each remains, both in the entry block. The text has no calls, so a call found
  // here was put in by a pass.
  for (Instruction &I : instructions(F)) {
    EXPECT_FALSE(isa<CallInst>(I)) << I.getOpcodeName();
    if (isa<LoadInst>(I)) {
      ++Loads;
      EXPECT_EQ(I.getParent(), &F.getEntryBlock()) << I.getName().str();
    }
  }
  EXPECT_EQ(Loads, 2u);
  EXPECT_FALSE(verifyModule(M, &errs()));
}

TEST_F(GLPipeline, LargeSpirvModuleWithCallsPreparesTheInliner) {
  // Three functions of 10400 instructions are 31200 in all; the small module below has 2 * 40 =
  // 80. No function calls another, so the inliner is scheduled without a call in the IR.
  Module &M = straightLine(10400, 3);
  GLPipelineRequest Q = request(VGLC_STAGE_FRAGMENT, ShaderFlagCall);
  Q.IsSpirv = true;
  GLPipelineReport R = run(M, Q);
  size_t Inline = position(R.Setup, "inline");
  // position() gives size() for a pass that did not run, so this proves that the inliner did. The
  // less-than checks after it then prove the same for mem2reg, basicaa and tbaa, as each must
  // stand before a pass known to be there.
  ASSERT_LT(Inline, R.Setup.size());
  EXPECT_LT(position(R.Setup, "tbaa"), position(R.Setup, "basicaa"));
  EXPECT_LT(position(R.Setup, "basicaa"), position(R.Setup, "mem2reg"));
  EXPECT_LT(position(R.Setup, "mem2reg"), Inline);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::InstCombineMaxIterationsFlag, 99),
            2u);

  // Below the limit the inliner runs without its preparation.
  Module &Small = straightLine(40, 2);
  R = run(Small, Q);
  EXPECT_TRUE(has(R.Setup, "inline"));
  EXPECT_FALSE(has(R.Setup, "mem2reg"));
}

TEST_F(GLPipeline, PropertyBitsSelectTheGLPasses) {
  // A row runs one request and looks for Pass in one list, Setup or Main, as InSetup says. Paired
  // rows show a second condition: Precise and Invariant have an effect with FastMath, and the kill
  // workaround needs a SPIR-V module as well as SpirvKill.
  struct Case {
    uint32_t Flags;
    bool FastMath;
    bool Spirv, Kill;
    const char *Pass;
    bool InSetup, Expected;
  } Cases[] = {
      {ShaderFlagPrecise, true, false, false, "PropagatePrecise", true, true},
      {ShaderFlagPrecise, false, false, false, "PropagatePrecise", true, false},
      {ShaderFlagInvariant, true, false, false, "PropagateInvariant", false,
       true},
      {ShaderFlagInvariant, false, false, false, "PropagateInvariant", false,
       false},
      {ShaderFlagEmitVertex, false, false, false, "OpenGLGSLowering", true,
       true},
      {ShaderFlagFlushDenorm32, false, false, false, "OpenGLWorkarounds", false,
       true},
      {ShaderFlagWorkarounds, false, false, false, "OpenGLWorkarounds", false,
       true},
      {0, false, false, false, "OpenGLWorkarounds", false, false},
      {0, false, true, true, "OpenGLKillWorkaround", true, true},
      {0, false, false, true, "OpenGLKillWorkaround", true, false},
  };
  for (const Case &C : Cases) {
    Module &M = straightLine(40);
    GLPipelineRequest Q = request(VGLC_STAGE_GEOMETRY, C.Flags);
    Q.FastMath = C.FastMath;
    Q.IsSpirv = C.Spirv;
    Q.SpirvKill = C.Kill;
    GLPipelineReport R = run(M, Q);
    EXPECT_EQ(has(C.InSetup ? R.Setup : R.Main, C.Pass), C.Expected)
        << C.Pass << " flags " << C.Flags;
  }
  // Precision first in the set-up pipeline, invariance right after mem2reg.
  Module &M = straightLine(40);
  GLPipelineRequest Q =
      request(VGLC_STAGE_VERTEX, ShaderFlagPrecise | ShaderFlagInvariant);
  Q.FastMath = true;
  GLPipelineReport R = run(M, Q);
  EXPECT_EQ(R.Setup[1], "PropagatePrecise");
  EXPECT_EQ(position(R.Main, "PropagateInvariant"),
            position(R.Main, "mem2reg") + 1);
}

cl::opt<bool> &boolOption(const char *Name) {
  // Name must belong to a registered option of type cl::opt<bool>: lookup yields null for an
  // unknown name, and the cast checks neither that nor the type.
  return *static_cast<cl::opt<bool> *>(cl::getRegisteredOptions().lookup(Name));
}

TEST_F(GLPipeline, VerifierAndExtraPassOptions) {
  OptionScope<bool> Pre(boolOption("verify-gl-prebc"), true);
  OptionScope<bool> Post(boolOption("verify-gl-postinitial-xfrom-bc"), true);
  OptionScope<bool> NoExtra(boolOption("disable-extra-passes"), true);
  // Without this the 40-instruction module would get the short list, which lacks jump-threading.
  // Its presence below shows that disable-extra-passes takes out certain passes and not the long
  // list as a whole.
  OptionScope<bool> Full(DisableFastOptMode, true);
  Module &M = straightLine(40);
  GLPipelineReport R = run(M, request());
  EXPECT_EQ(R.Setup[1], "verify");
  EXPECT_EQ(R.Main[1], "verify");
  EXPECT_FALSE(has(R.Main, "correlated-propagation"));
  EXPECT_FALSE(has(R.Main, "reassociate"));
  EXPECT_TRUE(has(R.Main, "jump-threading"));
}

TEST_F(GLPipeline, TuningFlagsTravelWithTheModule) {
  Module &M = straightLine(40);
  GLPipelineRequest Q = request();
  // 4 and 300 come from the request and must be found unchanged in the module; the other flags
  // checked below are written without being asked for.
  Q.LoopUnrollFactor = 4;
  Q.LoopUnrollThreshold = 300;
  run(M, Q);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::SimplifyCFGIfConvertThresholdFlag, 0),
            30u);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::SimplifyCFGExtraInstrFlag, 0), 1u);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::InstCombineDisableFortifiedFlag, 0),
            1u);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::LoopUnrollFactorFlag, 0), 4u);
  EXPECT_EQ(vgpu::readTuningFlag(M, vgpu::LoopUnrollThresholdFlag, 0), 300u);
  EXPECT_NE(M.getNamedMetadata("loopdeletion.remove.infinite.loop"), nullptr);
  EXPECT_EQ(M.getTargetTriple(),
            vgpu::getTargetTriple(*Ctx).getLLVMTripleText());
}

TEST_F(GLPipeline, StraightLineModuleShapes) {
  // In row two the entry block is merged with x, and add and ret remain: count 2, one block. In
  // row three both arms lead to x, so the path is straight though two blocks stay, and the count
  // is 1. A chain of three blocks, an entry block holding nothing but its jump, and a module
  // without a body are refused, with their blocks left as they were.
  struct Case {
    const char *IR;
    bool Straight;
    int Count;
    size_t BlocksAfter;
  } Cases[] = {
      {"define void @main() {\n  ret void\n}\n", true, 1, 1},
      {"define i32 @main(i32 %a) {\n  %b = add i32 %a, 1\n  br label %x\n"
       "x:\n  ret i32 %b\n}\n",
       true, 2, 1},
      {"define void @main(i1 %c) {\n  br i1 %c, label %x, label %x\n"
       "x:\n  ret void\n}\n",
       true, 1, 2},
      {"define void @main() {\n  br label %x\nx:\n  br label %y\n"
       "y:\n  ret void\n}\n",
       false, -1, 3},
      {"define void @main(i32 %a) {\n  br label %x\nx:\n  %b = add i32 %a, 1\n"
       "  ret void\n}\n",
       false, -1, 2},
      {"declare void @f()\n", false, -1, 0},
  };
  for (const Case &C : Cases) {
    Module &M = parse(C.IR);
    // 7 is none of the expected counts, so the check also proves that Count is written in the
    // refused cases, where it becomes -1.
    int Count = 7;
    EXPECT_EQ(isStraightLineModule(M, Count), C.Straight) << C.IR;
    EXPECT_EQ(Count, C.Count) << C.IR;
    size_t Blocks = 0;
    for (Function &F : M)
      Blocks += F.size();
    EXPECT_EQ(Blocks, C.BlocksAfter) << C.IR;
    EXPECT_FALSE(verifyModule(M, &errs()));
  }
}

// What the passes of a pipeline are told of an add of two <4 x float>:
// LLVM's default answers 1, the GPU's cost model 4 lanes times that plus 1.
struct CostProbe : PassInfoMixin<CostProbe> {
  explicit CostProbe(std::vector<int64_t> *Seen) : Seen(Seen) {}
  // Points at a vector of the test, because the pass object itself is moved into the pass manager.
  // The vector must outlive the run.
  std::vector<int64_t> *Seen;
  PreservedAnalyses run(Function &F, FunctionAnalysisManager &FAM) {
    TargetTransformInfo &TTI = FAM.getResult<TargetIRAnalysis>(F);
    auto *V4 = FixedVectorType::get(Type::getFloatTy(F.getContext()), 4);
    InstructionCost C = TTI.getArithmeticInstrCost(Instruction::FAdd, V4);
    Seen->push_back(C.isValid() ? int64_t(*C.getValue()) : -1);
    return PreservedAnalyses::all();
  }
  static bool isRequired() { return true; }
};

// A helper of N blocks of work: each reads an element at a sign-extended
// index, which only feeds the element's address. The GPU's costs take such
// extensions as free, LLVM's default does not, so the inliner's answer for
// the call in main turns on which costs it is given.
std::string helperCallModule(unsigned N) {
  std::string S = std::string("target triple = \"") + GPUTriple + "\"\n" +
                  "@out = addrspace(1) global float 0.0\n"
                  "define float @helper(ptr addrspace(1) %p, i32 %i) {\n"
                  "entry:\n";
  std::string Acc = "0.0";
  // For N = 2 the helper reads p[i + 1] and p[i + 8]; the offsets K * 7 + 1 differ, so the loads
  // do not merge. Acc carries the sum from "0.0" to %a0 and %a1, which keeps the loads alive. With
  // N = 0 the helper returns 0.0.
  for (unsigned K = 0; K < N; ++K) {
    std::string T = std::to_string(K);
    S += "  %i" + T + " = add i32 %i, " + std::to_string(K * 7 + 1) + "\n";
    S += "  %s" + T + " = sext i32 %i" + T + " to i64\n";
    S += "  %g" + T + " = getelementptr float, ptr addrspace(1) %p, i64 %s" +
         T + "\n";
    S += "  %l" + T + " = load float, ptr addrspace(1) %g" + T + "\n";
    S += "  %a" + T + " = fadd float " + Acc + ", %l" + T + "\n";
    Acc = "%a" + T;
  }
  S += "  ret float " + Acc + "\n}\n"
       "define void @main(ptr addrspace(1) %p, i32 %i) {\n"
       "entry:\n"
       "  %r = call float @helper(ptr addrspace(1) %p, i32 %i)\n"
       "  store float %r, ptr addrspace(1) @out\n"
       "  ret void\n}\n";
  return S;
}

// Every pass of the pipeline that asks for the target's transform info is
// given the GPU's cost model on a GPU target, LLVM's default off it.
TEST_F(GLPipeline, PassesOfThePipelineGetTheGPUCostModel) {
  // 5 is 4 lanes times 1, plus 1. Both conditions are needed for it: the GPU triple with
  // TargetCosts false gives 1, and so does TargetCosts true with the empty triple.
  struct Case {
    const char *Triple;
    bool TargetCosts;
    int64_t Cost;
  } Cases[] = {{GPUTriple, true, 5}, {GPUTriple, false, 1}, {"", true, 1}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Triple) + (C.TargetCosts ? "" : " default"));
    vgpu::setTargetTriple(*Ctx, C.Triple);
    Module &M = parse(helperCallModule(1).c_str());
    M.setTargetTriple(C.Triple);
    std::vector<int64_t> Seen;
    {
      GLAnalysisManagers AM(M, C.TargetCosts);
      GLPassManagerBuilder B;
      ModulePassManager MPM;
      B.populateSetupPipeline(MPM);
      MPM.addPass(createModuleToFunctionPassAdaptor(CostProbe(&Seen)));
      B.populateMainPipeline(MPM);
      MPM.addPass(createModuleToFunctionPassAdaptor(CostProbe(&Seen)));
      MPM.run(M, AM.MAM);
    }
    // Two probes, one after each pipeline, run on helper and main and give four answers. The round
    // brackets matter: braces would make a vector of the two elements 4 and Cost.
    EXPECT_EQ(Seen, std::vector<int64_t>(4, C.Cost));
  }
}

// The inliner of the set-up pipeline decides by the GPU's costs: a call that
// LLVM's default costs leave alone (17 blocks of work: the GPU's costs
// inline from 16 to 18 of them, LLVM's default from 19 on) is inlined, and
// so it is by the request's pipeline.
TEST_F(GLPipeline, GPUCostModelChangesTheInlinersDecision) {
  vgpu::setTargetTriple(*Ctx, GPUTriple);
  auto CallsLeft = [](Module &M) {
    unsigned Calls = 0;
    for (Instruction &I : instructions(*M.getFunction("main")))
      Calls += isa<CallInst>(I);
    return Calls;
  };
  for (bool TargetCosts : {true, false}) {
    SCOPED_TRACE(TargetCosts ? "GPU costs" : "default costs");
    // At 17 blocks the two cost models disagree, so the same text ends with 0 calls or with 1. A
    // change to the costs or to the inliner's threshold can move that range, and this number would
    // have to follow it.
    Module &M = parse(helperCallModule(17).c_str());
    {
      GLAnalysisManagers AM(M, TargetCosts);
      GLPassManagerBuilder B;
      // Has to be set before populateSetupPipeline(), which builds the pass list. The cost test
      // above leaves it unset.
      B.inliner = std::make_unique<ModuleInlinerPass>(getInlineParams());
      ModulePassManager MPM;
      B.populateSetupPipeline(MPM);
      MPM.run(M, AM.MAM);
    }
    EXPECT_EQ(CallsLeft(M), TargetCosts ? 0u : 1u);
  }
  Module &M = parse(helperCallModule(17).c_str());
  run(M, request(VGLC_STAGE_VERTEX, ShaderFlagCall));
  EXPECT_EQ(CallsLeft(M), 0u);
}

TEST_F(GLPipeline, LocalMemoryAndChipQueries) {
  EXPECT_EQ(getLocalMemorySize("mk1av1-mobile-win32"), 8192u);
  EXPECT_EQ(getLocalMemorySize("mk2av1-mobile-win32"), 32768u);
  EXPECT_EQ(getLocalMemorySize("mk3av1-mobile-win32"), 36864u);
  EXPECT_EQ(getLocalMemorySize("x86_64-unknown-linux-gnu"), 0u);
  EXPECT_EQ(getLocalMemorySize(""), 0u);
  EXPECT_TRUE(isMk1ExceptModel0303("mk1av1-mobile-win32"));
  EXPECT_FALSE(isMk1ExceptModel0303("mk2av1-mobile-win32"));
  EXPECT_FALSE(isMk1ExceptModel0303("x86_64-unknown-linux-gnu"));
}

TEST_F(GLPipeline, BrokenModuleIsRefused) {
  // A block without terminator, and on Mk3 a cast the GPU cannot do.
  Modules.push_back(std::make_unique<Module>("broken", *Ctx));
  Module &M = *Modules.back();
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false),
                                 GlobalValue::ExternalLinkage, "main", M);
  BasicBlock::Create(*Ctx, "entry", F);
  std::string Error;
  // Status 2 is the refusal of a module that does not verify. run() is not used because it expects
  // 0.
  EXPECT_EQ(runGLPipeline(M, request(), Error), 2u);
  EXPECT_FALSE(Error.empty());

  Module &Cast = parse("define void @main(ptr addrspace(1) %g) {\n"
                       "  %l = addrspacecast ptr addrspace(1) %g to ptr "
                       "addrspace(3)\n  store i32 0, ptr addrspace(3) %l\n"
                       "  ret void\n}\n");
  Error.clear();
  EXPECT_EQ(runGLPipeline(Cast, request(), Error), 2u);
  EXPECT_NE(Error.find("AddrSpaceCast requires global/local/private <--> "
                       "generic"),
            std::string::npos)
      << Error;
  // Mk2 has no cast rule.
  Error.clear();
  GLPipelineRequest Mk2 = request();
  Mk2.Triple = "mk2av1-mobile-win32";
  // Runs the module that was refused just before, so a refusal has to leave it fit for another
  // run.
  EXPECT_EQ(runGLPipeline(Cast, Mk2, Error), 0u) << Error;
}

// Adds nothing to IRGenFixture; the separate name groups the tests that go through a StageCompiler
// instead of calling runGLPipeline.
class GLPipelineCompiler : public vglc_test::IRGenFixture {};

TEST_F(GLPipelineCompiler, OptimizeRefusesABrokenModuleWithCode2) {
  // Modules of the SPIR-V front end are verified on the way in.
  vglc_test::StageCompiler C(VGLC_STAGE_FRAGMENT, nullptr, ctx(), &Sink,
                             true);
  LLVMContext &L = llvmContext();
  auto *M = new Module("broken", L);
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(L), false),
                                 GlobalValue::ExternalLinkage, "main", *M);
  BasicBlock::Create(L, "entry", F);
  C.setModule(M);
  EXPECT_EQ(C.optimize(), 2u);
  std::string Log = Sink.getText();
  EXPECT_NE(Log.find("Internal compiler error: "), std::string::npos) << Log;

  // A sound module is optimised and gets the context's triple, by either
  // front end's compiler.
  for (bool Spirv : {true, false}) {
    vglc_test::StageCompiler S(VGLC_STAGE_FRAGMENT, nullptr, ctx(), &Sink,
                               Spirv);
    auto *Good = new Module("good", L);
    Function *G = Function::Create(
        FunctionType::get(Type::getVoidTy(L), false),
        GlobalValue::ExternalLinkage, "main", *Good);
    ReturnInst::Create(L, BasicBlock::Create(L, "entry", G));
    S.setModule(Good);
    EXPECT_EQ(S.optimize(), 0u) << Spirv;
    // Reads the module after optimize(), which therefore has to work on it in place and keep it
    // alive.
    EXPECT_FALSE(Good->getTargetTriple().empty()) << Spirv;
  }
}

} // namespace
