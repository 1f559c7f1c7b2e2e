//===- GLPassManagerBuilder.h - The GL optimisation pipeline ----*- C++ -*-===//
//
// One shader module's mid-level optimisation: a set-up pipeline (precision
// propagation, inlining, geometry lowering, the kill workaround) and a main
// pipeline (LLVM's scalar and loop passes with the GL workarounds), both on
// LLVM's new pass manager. The builder's settings come from the module's
// shape, the IR generator's shader-property word, the shader options and the
// chip (runGLPipeline); tuning values travel with the module as module flags.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_GLPASSMANAGERBUILDER_H
#define GL_CORE_GLPASSMANAGERBUILDER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/Analysis/CGSCCPassManager.h"
#include "llvm/IR/PassInstrumentation.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"
#include "llvm/Support/CommandLine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class ModuleInlinerPass;
class PassBuilder;
class TargetLibraryInfoImpl;
} // namespace llvm

namespace vgpu {
struct OpenGLGSLoweringPass;
struct PropagateInvariantPass;
struct PropagatePrecisePass;
} // namespace vgpu

namespace vglc {

extern llvm::cl::opt<bool> DisableFastOptMode;
extern llvm::cl::opt<std::string> DumpFileNameWithPath;

// Straight-line instruction counts of the fast configuration.
constexpr int FastOptMaxInstructions = 250;
// SPIR-V modules above this many instructions get the inliner's preparation.
constexpr unsigned LargeSpirvInstructions = 31000;

// True for a module of one block, or of two whose second holds only a
// return (merged into the first here); Count is the first block's size, -1
// when the answer is false.
bool isStraightLineModule(llvm::Module &M, int &Count);

// Local (work-group shared) memory of the chip in bytes; 0 off the GPU.
uint32_t getLocalMemorySize(llvm::StringRef Triple);

// A Mk1 chip other than model 0x0303.
bool isMk1ExceptModel0303(llvm::StringRef Triple);

class GLPassManagerBuilder {
public:
  GLPassManagerBuilder();
  ~GLPassManagerBuilder();
  GLPassManagerBuilder(const GLPassManagerBuilder &) = delete;
  GLPassManagerBuilder &operator=(const GLPassManagerBuilder &) = delete;

  void addTuningFlags(llvm::Module &M);
  void populateSetupPipeline(llvm::ModulePassManager &MPM);
  void populateMainPipeline(llvm::ModulePassManager &MPM);

  // Settings; a pass held here is moved into the pipeline that adds it.
  std::unique_ptr<llvm::ModuleInlinerPass> inliner;
  bool prepareInlining = false;
  std::unique_ptr<vgpu::PropagatePrecisePass> propagatePrecise;
  std::unique_ptr<vgpu::OpenGLGSLoweringPass> gsLowering;
  bool killWorkaround = false;
  std::unique_ptr<vgpu::PropagateInvariantPass> propagateInvariant;
  bool workarounds = false;
  // forceTexCoord, enableTexturePromoteWA, flush 16-bit, flush 32-bit, and
  // a fifth that only switches the pass on.
  bool workaroundFlags[5] = {};
  bool skipScalarRepl = false;
  bool skipCFGSimplification = false;
  bool skipLoopPasses = false;
  bool useEarlyCSE = false;
  bool skipMemCpyOpt = false;
  bool skipFirstDSE = false;
  bool cfgFlag = false;
  uint32_t instCombineIterations = 0;
  uint32_t loopUnrollFactor = 0;
  uint32_t loopUnrollThreshold = 0;

  // The pass names added so far, in order ("tbaa" and "basicaa" stand for
  // the alias analyses of the request's analysis manager).
  const std::vector<std::string> &addedPasses() const { return Added; }
  // Set when a verifier pass of either pipeline found the module broken.
  bool verifyFailed() const { return VerifyFailed; }
  const std::string &verifyMessage() const { return VerifyMessage; }

  // Each pass that can be copied runs as a fresh copy of itself for every
  // module, so that a pipeline run again carries no state from one module
  // to the next; finishRun drops the copies and the verifier status after a
  // run.
  void finishRun();

private:
  class Writer;
  std::vector<std::string> Added;
  bool VerifyFailed = false;
  std::string VerifyMessage;
  std::vector<std::function<void()>> AfterRun;
};

// The analysis managers and pass builder of one run of the pipelines: the
// context's turn-off map and timers, the GPU's alias rules ahead of BasicAA
// and TBAA, and on a GPU target no library functions and the GPU's cost
// model (VGPUTTI) for every pass that asks for the target's transform info.
// TargetCosts false leaves LLVM's default costs even on the GPU. Timing
// false leaves the pass timers out: for managers made again whenever the
// context's timing switch changes.
class GLAnalysisManagers {
public:
  explicit GLAnalysisManagers(llvm::Module &M, bool TargetCosts = true,
                              bool Timing = true);
  ~GLAnalysisManagers();
  GLAnalysisManagers(const GLAnalysisManagers &) = delete;
  GLAnalysisManagers &operator=(const GLAnalysisManagers &) = delete;

  llvm::PassInstrumentationCallbacks PIC;
  llvm::LoopAnalysisManager LAM;
  llvm::FunctionAnalysisManager FAM;
  llvm::CGSCCAnalysisManager CGAM;
  llvm::ModuleAnalysisManager MAM;

  // The printed form of a pipeline, with the pass names of this system.
  std::string printPipeline(llvm::ModulePassManager &MPM);
  // Drops every analysis result and starts the turn-off numbering afresh,
  // so that the next module meets the managers as new.
  void clearAnalyses();

private:
  std::unique_ptr<llvm::TargetLibraryInfoImpl> TLII;
  std::unique_ptr<llvm::PassBuilder> PB;
  std::function<void()> RestartTurnOff;
};

// What runGLPipeline needs of the request.
struct GLPipelineRequest {
  unsigned Stage = 0;
  bool IsSpirv = false;
  // Verify the module before any pass runs on it.
  bool VerifyInput = true;
  bool FastMath = false;
  uint32_t ShaderFlags = 0;
  bool SpirvKill = false;
  uint32_t Family = 0;
  uint32_t FeatureWord = 0;
  bool ForceTexCoord = false;
  bool TexturePromoteWA = false;
  uint32_t LoopUnrollFactor = 0;
  uint32_t LoopUnrollThreshold = 0;
  uint32_t DumpShaderOptions = 0;
  // Stamped on the module; empty keeps the module's own.
  std::string Triple;
  std::string DataLayout;
};

// The passes each pipeline ran (builder names and the printed pipeline).
struct GLPipelineReport {
  std::vector<std::string> Setup, Main;
  std::string SetupText, MainText;
};

// The analysis managers and pipelines of one compiler context, kept from one
// request to the next (a context serves one request at a time). A pipeline
// is kept under the settings and LLVM options that shape it and built again
// when they change; every analysis is cleared after each module.
class GLPipelineCache {
public:
  GLPipelineCache();
  ~GLPipelineCache();
  GLPipelineCache(const GLPipelineCache &) = delete;
  GLPipelineCache &operator=(const GLPipelineCache &) = delete;

  void clear();
  // Drops the analysis managers, made for an LLVM context that goes; the
  // pipelines hold nothing of a context and stay.
  void dropManagers();
  // The kept analysis managers for a run over M, made again when the
  // context, its triple or memory-dependence limit, M's triple, the
  // context's timing switch or the LLVM options differ from what they were
  // made for. The run clears their analyses when it ends.
  GLAnalysisManagers &managers(llvm::Module &M);
  // Set-up and main pipelines built over the cache's life.
  unsigned pipelinesBuilt() const;

  struct State;
  std::unique_ptr<State> S;
};

// Marks the process's LLVM options changed: every cache builds its
// pipelines again at its next request.
void noteLLVMOptionsChanged();
// Counts those changes: what is kept under the options of one count is built
// again under another.
uint64_t llvmOptionsGeneration();

// Runs both pipelines over M. Returns 0, or 2 when the module is broken on
// the way in (verified once, before any pass, when the request asks) or a
// verifier option's check inside the pipelines fails; Error then holds the
// verifier's text. Without a cache the pipelines are built for this module
// alone.
unsigned runGLPipeline(llvm::Module &M, const GLPipelineRequest &Request,
                       std::string &Error, GLPipelineReport *Report = nullptr,
                       GLPipelineCache *Cache = nullptr);

} // namespace vglc

#endif // GL_CORE_GLPASSMANAGERBUILDER_H
