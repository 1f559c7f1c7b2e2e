//===- VGPUPassPlugin.cpp - vglc's passes as an opt plugin ----------------===//
//
// Loaded by `opt -load-pass-plugin`, so that vglc's IR passes and its pass
// instrumentation can be tested on .ll files with FileCheck. Loading the
// plugin also registers the "turn-off" option with opt's command line.
// Each IR pass adds its pipeline-parsing callback in registerCallbacks.
//
// opt refuses modules whose triple names an architecture LLVM does not know,
// so a fixture gives the GPU triple with -vgpu-triple instead; it becomes the
// context's triple before the first pass runs, unless the context has one.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"
#include "llvm/VGPU/IRUnitTypeIds.h"

#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/OpenGLPasses.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUAliasAnalysis.h"
#include "llvm/VGPU/VGPUConstantFolder.h"
#include "llvm/VGPU/VGPUInlineImageCalls.h"
#include "llvm/VGPU/VGPUNumberCanonicalizer.h"
#include "llvm/VGPU/CtrlDepGraph.h"
#include "llvm/VGPU/GPUCodeGenPrepare.h"
#include "llvm/VGPU/InstCount.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"
#include "llvm/VGPU/VGPUInstCombine.h"
#include "llvm/VGPU/VGPUGVN.h"
#include "llvm/VGPU/PackPSInputs.h"
#include "llvm/VGPU/ReplaceGlobalLoadStore.h"
#include "llvm/VGPU/LowerNamedPointers.h"
#include "llvm/VGPU/MultiViewExpansion.h"
#include "llvm/VGPU/VGPUADCE.h"
#include "llvm/VGPU/VGPULoopPasses.h"
#include "llvm/VGPU/VGPULoopUnroll.h"
#include "llvm/VGPU/VGPUMemCpyOpt.h"
#include "llvm/VGPU/VGPUArrayToVector.h"
#include "VGPUIRPasses.h"
#include "VGPUPreambleTransform.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"
#include "llvm/VGPU/VGPUValueTracking.h"

using namespace llvm;

// An empty value, the default, leaves each context's triple alone. The option is a global of the
// plugin, so it exists once the library is loaded, and the instrumentation callback in
// registerCallbacks is its one reader.
static cl::opt<std::string>
    GPUTriple("vgpu-triple",
              cl::desc("GPU target triple of the modules opt reads"),
              cl::init(""));

// Finds the context through the IR unit that the pass instrumentation hands over as a pointer to
// const. The pointer form of any_cast gives null on a type mismatch instead of failing, so a unit
// that is neither a module nor a function, such as a loop, yields null and the caller does
// nothing.
static LLVMContext *contextOf(Any IR) {
  if (const auto *const *M = llvm::any_cast<const Module *>(&IR))
    return &(*M)->getContext();
  if (const auto *const *F = llvm::any_cast<const Function *>(&IR))
    return &(*F)->getContext();
  return nullptr;
}

// opt prints no statistics of its own (LLVM is built without them): with
// -stats the plugin prints the counters of vglc's passes as opt exits.
namespace {
// The printing sits in the destructor of one static object, so it happens at static destruction,
// when the passes have finished counting. It goes to stderr and does not mix with IR written to
// stdout.
struct GPUStatisticsAtExit {
  ~GPUStatisticsAtExit() {
    if (AreStatisticsEnabled())
      vgpu::printGPUStatistics(errs());
  }
} PrintGPUStatistics;
} // namespace

// "multiviewexpansion" (the registry's default) or
// "multiviewexpansion<views=N;mask=M;stage=S>"; a mask turns the view mask
// on, the stage is 0 unless given.
static std::optional<vgpu::MultiViewExpansionPass>
parseMultiViewExpansion(StringRef Name) {
  // Only the prefix is matched here. A longer name that merely starts the same way is turned away
  // below, because what remains must be empty or enclosed in angle brackets.
  if (!Name.consume_front(vgpu::MultiViewExpansionPass::PassName))
    return std::nullopt;
  vgpu::MultiViewExpansionPass P;
  if (Name.empty())
    return P;
  if (!Name.consume_front("<") || !Name.consume_back(">"))
    return std::nullopt;
  // The parameter form replaces the class's default stage, while the bare name returned above
  // keeps it.
  P.stage = 0;
  SmallVector<StringRef, 3> Parts;
  // Semicolons separate the settings because PassBuilder cuts the pipeline text at commas and
  // parentheses. Empty pieces are dropped, so "<views=2;>" reads like "<views=2>".
  Name.split(Parts, ';', -1, false);
  for (StringRef Part : Parts) {
    auto [Key, Value] = Part.split('=');
    uint32_t N = 0;
    // getAsInteger returns true on failure. Radix 0 takes the base from the prefix, so mask=0x3
    // and mask=3 both give 3. A key without "=" has an empty value and fails, as does a negative
    // number or one that needs more than 32 bits.
    if (Value.getAsInteger(0, N))
      return std::nullopt;
    if (Key == "views")
      P.numViews = N;
    else if (Key == "mask") {
      // The presence of the key sets this, so mask=0 still selects the mask and differs from
      // giving no mask.
      P.useViewMask = true;
      P.viewMask = N;
    } else if (Key == "stage")
      P.stage = N;
    else
      return std::nullopt;
  }
  // For "multiviewexpansion<views=2;mask=0x3>" the result has numViews 2, useViewMask true,
  // viewMask 3 and stage 0.
  return P;
}

// "OpenGLWorkarounds" or "OpenGLWorkarounds<flags>", the flags separated by
// ';' from force-tex-coord, texture-promote, flush-half and flush-float.
static std::optional<vgpu::OpenGLWorkarounds> parseWorkarounds(StringRef Name) {
  if (!Name.consume_front(vgpu::OpenGLWorkarounds::PassName))
    return std::nullopt;
  vgpu::OpenGLWorkarounds W;
  if (Name.empty())
    return W;
  if (!Name.consume_front("<") || !Name.consume_back(">"))
    return std::nullopt;
  SmallVector<StringRef, 4> Flags;
  Name.split(Flags, ';', -1, false);
  // Flags can only turn a workaround on, so their order and repeats do not matter. One unknown
  // flag rejects the entire name, and a misspelled flag cannot go unnoticed in a test pipeline.
  for (StringRef F : Flags) {
    if (F == "force-tex-coord")
      W.forceTexCoord = true;
    else if (F == "texture-promote")
      W.enableTexturePromoteWA = true;
    else if (F == "flush-half")
      W.flushDenormHalfLoads = true;
    else if (F == "flush-float")
      W.flushDenormFloatLoads = true;
    else
      return std::nullopt;
  }
  return W;
}

// "vgpu-lower-named-pointers" or "vgpu-lower-named-pointers<flags>", the
// flags separated by ';' from spirv, read-only and granularity=N (0 to 7).
// The chip features are those of the module's triple.
static std::optional<vgpu::LowerNamedPointersOptions>
parseLowerNamedPointers(StringRef Name) {
  if (!Name.consume_front(vgpu::LowerNamedPointers::PassName))
    return std::nullopt;
  vgpu::LowerNamedPointersOptions O;
  if (Name.empty())
    return O;
  if (!Name.consume_front("<") || !Name.consume_back(">"))
    return std::nullopt;
  SmallVector<StringRef, 4> Flags;
  Name.split(Flags, ';', -1, false);
  for (StringRef F : Flags) {
    // G is set by getAsInteger and compared with 8 only after a successful parse, which the order
    // of the && operands ensures. granularity=7 is accepted; granularity=8 is out of range and
    // granularity=0x2 fails because the radix is fixed at 10.
    unsigned G;
    if (F == "spirv")
      O.FromSpirv = true;
    else if (F == "read-only")
      O.ReadOnlyBuffersEnabled = true;
    else if (F.consume_front("granularity=") && !F.getAsInteger(10, G) && G < 8)
      O.TexelGranularity = G;
    else
      return std::nullopt;
  }
  return O;
}

// "vgpu-gvn", "vgpu-gvn<no-pre>", "vgpu-gvn<no-loads>", "vgpu-gvn<no-pre;no-loads>".
static std::optional<vgpu::VGPUGVNPass> parseGVN(StringRef Name) {
  if (!Name.consume_front(vgpu::VGPUGVNPass::PassName))
    return std::nullopt;
  vgpu::VGPUGVNPass P;
  if (Name.empty())
    return P;
  if (!Name.consume_front("<") || !Name.consume_back(">"))
    return std::nullopt;
  SmallVector<StringRef, 2> Flags;
  Name.split(Flags, ';', -1, false);
  for (StringRef F : Flags) {
    if (F == "no-pre")
      P.NoPRE = true;
    else if (F == "no-loads")
      P.NoLoads = true;
    else
      return std::nullopt;
  }
  return P;
}

// PassBuilder offers a name to the parsing callbacks of the matching manager type until one
// returns true, so a callback must return true exactly when it has added a pass. The pass manager
// type in a lambda's signature decides at which nesting level its names are accepted.
static void registerCallbacks(PassBuilder &PB) {
  // The pointer is null for a PassBuilder made without instrumentation. The passes can still be
  // named then, but nothing below hooks into their execution.
  if (PassInstrumentationCallbacks *PIC =
          PB.getPassInstrumentationCallbacks()) {
    vgpu::registerPassDisabling(*PIC);
    // "turn-off" names the combiner by LLVM's argument.
    PIC->addClassToPassName(vgpu::VGPUInstCombinePass::name(), "instcombine");
    vgpu::registerPassTiming(*PIC);
    // Called before each pass that is not skipped, not just the first. The test for an empty
    // triple keeps later calls from overwriting one that is already set.
    PIC->registerBeforeNonSkippedPassCallback([](StringRef, Any IR) {
      if (GPUTriple.empty())
        return;
      if (LLVMContext *Ctx = contextOf(IR))
        if (vgpu::getTargetTriple(*Ctx).empty())
          vgpu::setTargetTriple(*Ctx, GPUTriple);
    });
  }
  // Uniformity marks, control dependence, code-generation preparation and
  // instruction counts.
  PB.registerAnalysisRegistrationCallback([](FunctionAnalysisManager &FAM) {
    // An analysis has to be registered with the manager before a pass asks for its result; asking
    // for an unregistered one is an error.
    FAM.registerPass([] { return vgpu::CtrlDepAnalysis(); });
  });
  // PassBuilder can also call such lambdas with a scratch pass manager, just to learn whether a
  // name belongs to this level. They should therefore do nothing besides adding the pass and
  // reporting the match.
  PB.registerPipelineParsingCallback(
      [](StringRef Name, ModulePassManager &MPM,
         ArrayRef<PassBuilder::PipelineElement>) {
        if (Name == vgpu::UniformityMarksPass::PassName) {
          MPM.addPass(vgpu::UniformityMarksPass());
          return true;
        }
        // The parameter is compared as part of the whole name, so this exact spelling is needed to
        // select the variant constructed with true.
        if (Name == "vgpu-uniformity<skip-per-wave-input>") {
          MPM.addPass(vgpu::UniformityMarksPass(true));
          return true;
        }
        if (Name == VGPUPreambleTransformNewPass::PassName) {
          MPM.addPass(VGPUPreambleTransformNewPass());
          return true;
        }
        return false;
      });
  PB.registerPipelineParsingCallback(
      [](StringRef Name, FunctionPassManager &FPM,
         ArrayRef<PassBuilder::PipelineElement>) {
        if (Name == "print<vgpu-ctrl-dep>") {
          // Writes to stdout rather than stderr, so a test can pipe the result straight into
          // FileCheck.
          FPM.addPass(vgpu::CtrlDepPrinterPass(outs()));
          return true;
        }
        if (Name == vgpu::GPUCodeGenPreparePass::PassName) {
          FPM.addPass(vgpu::GPUCodeGenPreparePass());
          return true;
        }
        if (Name == vgpu::GPUCodeGenPrepareLatePass::PassName) {
          FPM.addPass(vgpu::GPUCodeGenPrepareLatePass());
          return true;
        }
        // The parser doubles as the name test. An empty optional means another name or a bad flag,
        // and the comparison goes on with the names below.
        if (std::optional<vgpu::VGPUGVNPass> G = parseGVN(Name)) {
          FPM.addPass(std::move(*G));
          return true;
        }
        if (Name == vgpu::VGPUADCELivenessPass::PassName) {
          FPM.addPass(vgpu::VGPUADCELivenessPass());
          return true;
        }
        if (Name == vgpu::PostIncrementPass::PassName) {
          FPM.addPass(vgpu::PostIncrementPass());
          return true;
        }
        if (Name == vgpu::ArrayToVectorPass::PassName) {
          FPM.addPass(vgpu::ArrayToVectorPass());
          return true;
        }
        if (Name == vgpu::PrivateArrayMemOptPass::PassName) {
          FPM.addPass(vgpu::PrivateArrayMemOptPass());
          return true;
        }
        if (Name == vgpu::LoopRerollPass::PassName) {
          FPM.addPass(vgpu::LoopRerollPass());
          return true;
        }
        if (Name == vgpu::PrecomputeLoopPass::PassName) {
          FPM.addPass(vgpu::PrecomputeLoopPass());
          return true;
        }
        if (Name == vgpu::InstCountPass::PassName) {
          FPM.addPass(vgpu::InstCountPass());
          return true;
        }
        // The backend's IR stage, under its registry arguments.
        if (Name == VGPUISelPreparePass::PassName) {
          FPM.addPass(VGPUISelPreparePass());
          return true;
        }
        if (Name == VGPUConvertMetadataToCombinePass::PassName) {
          FPM.addPass(VGPUConvertMetadataToCombinePass());
          return true;
        }
        return false;
      });
  PB.registerPipelineParsingCallback(
      [](StringRef Name, FunctionPassManager &FPM,
         ArrayRef<PassBuilder::PipelineElement>) {
        if (Name == vgpu::VGPUNumberCanonicalizer::PassName) {
          FPM.addPass(vgpu::VGPUNumberCanonicalizerPass());
          return true;
        }
        if (Name == vgpu::VGPUConstantFolder::PassName) {
          FPM.addPass(vgpu::VGPUConstantFoldPass());
          return true;
        }
        if (std::optional<vgpu::OpenGLWorkarounds> W = parseWorkarounds(Name)) {
          FPM.addPass(vgpu::OpenGLWorkaroundsPass(*W));
          return true;
        }
        if (Name == vgpu::OpenGLGSLowering::PassName) {
          FPM.addPass(vgpu::OpenGLGSLoweringPass());
          return true;
        }
        if (Name == vgpu::OpenGLKillWorkaround::PassName) {
          FPM.addPass(vgpu::OpenGLKillWorkaroundPass());
          return true;
        }
        if (Name == vgpu::PropagateInvariant::PassName) {
          FPM.addPass(vgpu::PropagateInvariantPass());
          return true;
        }
        // The switches are part of the name, so the class's own parser decides both whether the
        // name matches and how the pass is constructed.
        if (std::optional<vgpu::InstCombineSwitches> S =
                vgpu::VGPUInstCombinePass::parse(Name)) {
          FPM.addPass(vgpu::VGPUInstCombinePass(*S));
          return true;
        }
        if (Name == vgpu::CFGSimplifyPass::PassName ||
            Name == vgpu::CFGSimplifyPass::MergeKillsPassName) {
          // One pass serves two names: the comparison in the constructor call gives true for the
          // merge-kills name and false for the plain one.
          FPM.addPass(vgpu::CFGSimplifyPass(
              Name == vgpu::CFGSimplifyPass::MergeKillsPassName));
          return true;
        }
        return false;
      });
  PB.registerPipelineParsingCallback(
      [](StringRef Name, ModulePassManager &MPM,
         ArrayRef<PassBuilder::PipelineElement>) {
        if (Name == vgpu::VGPUInlineImageCalls::PassName) {
          MPM.addPass(vgpu::VGPUInlineImageCallsPass());
          return true;
        }
        if (std::optional<vgpu::MultiViewExpansionPass> E =
                parseMultiViewExpansion(Name)) {
          MPM.addPass(vgpu::MultiViewExpansionModulePass(*E));
          return true;
        }
        if (Name == vgpu::VGPUADCEPass::PassName) {
          MPM.addPass(vgpu::VGPUADCEPass());
          return true;
        }
        if (Name == vgpu::ReplaceGlobalLoadStore::PassName) {
          MPM.addPass(vgpu::ReplaceGlobalLoadStore());
          return true;
        }
        if (Name == vgpu::PackPSInputs::PassName ||
            Name == "vgpu-pack-ps-inputs<interpolated>") {
          // Two names get this far, so differing from the plain one means the interpolated variant
          // and passes true.
          MPM.addPass(vgpu::PackPSInputsPass(Name != vgpu::PackPSInputs::PassName));
          return true;
        }
        if (auto O = parseLowerNamedPointers(Name)) {
          vgpu::addLowerNamedPointersPass(MPM, *O);
          return true;
        }
        if (Name == vgpu::PropagatePrecise::PassName) {
          MPM.addPass(vgpu::PropagatePrecisePass());
          return true;
        }
        if (Name == vgpu::VGPUAddressSpaceVerifierPass::PassName) {
          MPM.addPass(vgpu::VGPUAddressSpaceVerifierPass());
          return true;
        }
        if (Name == vgpu::VGPUValueTrackingPass::PassName) {
          MPM.addPass(vgpu::VGPUValueTrackingPass());
          return true;
        }
        if (Name == VGPUUndefInitializationPass::PassName) {
          MPM.addPass(VGPUUndefInitializationPass());
          return true;
        }
        // "OpenGLSpecialization<id>" runs identifier mode without values
        // (every constant folds to its default); name mode needs a record.
        if (Name == "OpenGLSpecialization<id>") {
          MPM.addPass(vgpu::OpenGLSpecializationPass(
              vgpu::OpenGLSpecialization(nullptr, true)));
          return true;
        }
        return false;
      });
  // A pipeline that starts with the bare name also works, because PassBuilder then wraps the loop
  // pass in the outer managers itself.
  PB.registerPipelineParsingCallback(
      [](StringRef Name, LoopPassManager &LPM,
         ArrayRef<PassBuilder::PipelineElement>) {
        if (Name == vgpu::VGPULoopUnrollPass::PassName) {
          LPM.addPass(vgpu::VGPULoopUnrollPass());
          return true;
        }
        return false;
      });
  PB.registerAnalysisRegistrationCallback(
      [](FunctionAnalysisManager &FAM) {
        // One half of what the alias analysis needs. The parser below only notes the type, and
        // AAManager later fetches the result from this manager, so a name accepted there without
        // this registration would fail when the pipeline runs.
        FAM.registerPass([] { return vgpu::VGPUAA(); });
      });
  // Lets -aa-pipeline name the analysis. AAManager queries its analyses in the order they were
  // added, so the position in that list matters.
  PB.registerParseAACallback([](StringRef Name, AAManager &AA) {
    if (Name != vgpu::VGPUAA::AAName)
      return false;
    AA.registerFunctionAnalysis<vgpu::VGPUAA>();
    return true;
  });
}

// opt looks the symbol up by its plain name after loading the library. C linkage prevents
// mangling, and default visibility keeps it exported even when the library is built with hidden
// symbols.
extern "C" __attribute__((visibility("default"))) PassPluginLibraryInfo
llvmGetPassPluginInfo() {
  // opt compares the API version with its own and refuses the plugin if they differ.
  // registerCallbacks is only handed over here and runs later, once a PassBuilder exists.
  return {LLVM_PLUGIN_API_VERSION, "VGPUPassPlugin", "1", registerCallbacks};
}
