//===- StageModuleLinking.cpp - The stage modules of a program, joined ----===//
//
// Step 14 of the link driver. Every stage's symbol lists and interface
// symbols are brought up to date, then the stages are joined pairwise from
// the last to the first: transform-feedback capture, the interface joins, a
// clean-up pass chain where a join changed something, and the list
// compaction that follows. The primitive-identifier reservation is kept
// only where a stage or one it feeds reads the primitive identifier.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"
#include "gl_core/link/StageModulePasses.h"

#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Transforms/Scalar/DCE.h"
#include "llvm/Transforms/Scalar/LoopDeletion.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"
#include "llvm/VGPU/OpenGLPasses.h"
#include "llvm/VGPU/VGPUADCE.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUInstCombine.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include <algorithm>
#include <optional>

using namespace vglc;
namespace contract = vgpu::contract;

const char *const vglc::LinkTimerDoLinking = "Linker - Do Linking";
const char *const vglc::LinkTimerGlueCode = "Linker - Glue Code";

namespace {

// Named metadata whose presence makes linkModules run the clean-up and makes runPairCleanup start
// with specialization.
constexpr const char *HasSpecConst = "vtarn_has_spec_const";
// For SPIR-V programs this metadata decides whether a stage is captured; other programs go by the
// varyings count in the link data.
constexpr const char *SpirvTransformFeedback = "tarn.transform.feedback";

bool isVertexProcessing(uint32_t Stage) {
  return Stage == VGLC_STAGE_VERTEX || Stage == VGLC_STAGE_TESS_EVAL ||
         Stage == VGLC_STAGE_GEOMETRY;
}

void resetLocations(VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  resetInterfaceLocations(activeRecordCount(D, Kind), D.symbols[Kind]);
}

// Installs a shader's compile-statistics record in the LLVM context while a
// stage is linked and adds the stage's time to it.
class StageStatsScope {
public:
  // A null Stats makes the scope do nothing, as for a shader without a control record.
  StageStatsScope(llvm::LLVMContext &Ctx, void *Stats) : Stats(Stats) {
    if (!Stats)
      return;
    Slot.emplace(Ctx, vgpu::SlotCompileStats, reinterpret_cast<uintptr_t>(Stats));
    startStopwatch(&Start);
  }
  ~StageStatsScope() {
    if (Stats)
      addStopwatchTime(Start, Stats);
  }

private:
  void *Stats;
  // Optional because it is filled only when there are statistics. As a member it is destroyed
  // after the destructor's body, so the slot is still held while the time is added.
  std::optional<vgpu::SlotScope> Slot;
  uint64_t Start = 0;
};

} // namespace

// Removes the reservation marker from a vertex or tessellation stage that has a successor, when
// neither it nor the stages tested below need the primitive identifier. Other stages and the
// program's last stage keep theirs.
void Linker::dropUnneededPrimitiveIdReservation(uint32_t Position) {
  llvm::Module *M = Position < shaderCount ? modules[Position] : nullptr;
  if (!M)
    return;
  uint32_t P = stageCodes[Position];
  if ((P != VGLC_STAGE_VERTEX && P != VGLC_STAGE_TESS_CONTROL &&
       P != VGLC_STAGE_TESS_EVAL) ||
      Position + 1 >= shaderCount)
    return;
  auto Uses = [&](uint32_t I) { return updaters[I].usesPrimitiveID(); };
  if (Uses(Position))
    return;
  uint32_t Next = Position + 1;
  uint32_t Q = stageCodes[Next];
  switch (P) {
  case VGLC_STAGE_TESS_CONTROL:
    // Looks two stages ahead, because a geometry stage behind the evaluation stage may be the one
    // that reads the identifier.
    if (Uses(Next) || (Next + 1 < shaderCount && Uses(Next + 1)))
      return;
    break;
  case VGLC_STAGE_TESS_EVAL:
    if (Q == VGLC_STAGE_GEOMETRY && Uses(Next))
      return;
    break;
  default:
    // The successor's marker counts as a need too. linkModules goes from last to first, so the
    // successor has already dropped a marker it does not need. If only a geometry stage after both
    // tessellation stages reads the identifier, the control stage keeps its marker, and through it
    // the vertex stage does too.
    if ((Q == VGLC_STAGE_TESS_CONTROL || Q == VGLC_STAGE_GEOMETRY) &&
        (Uses(Next) ||
         contract::hasMarker(*modules[Next], contract::NeedReservePrimitiveID)))
      return;
    break;
  }
  if (llvm::NamedMDNode *N = M->getNamedMetadata(contract::NeedReservePrimitiveID))
    M->eraseNamedMetadata(N);
}

// Needs bit 10 of the first shader's second option word, device feature flag 6 and no varyings to
// capture. Programs that are empty or start with a compute stage give false.
bool Linker::asksForMultiviewPositions() const {
  if (shaderCount == 0 || stageCodes[0] == VGLC_STAGE_COMPUTE)
    return false;
  bool Stereo = shaders[0]->options.allVGLCOptions[1] & (1u << 10);
  const vgpu::VGPUTargetFeatures &F = device.getTargetFeatures();
  bool Multiview = F.hasTable() && F.hasFlag0(6);
  return Stereo && Multiview && !(linkData && linkData->count != 0);
}

// Builds one pass pipeline for the stage and notes the pass names in its chain in the same order;
// a pass added here needs its name added there as well.
void Linker::runPairCleanup(uint32_t Position, bool SubsampledRewrite,
                            const VGLC_SPECIALIZATION_INFO *Specialization) {
  llvm::Module &M = *modules[Position];
  std::vector<std::string> &Chain = cleanupChains[Position];
  ManagersInUse AM(*this, M);
  llvm::ModulePassManager MPM;
  // The specialization pass gets a pointer into this object, so it has to live until the pipeline
  // has run.
  SpecializationValues Values(Specialization);
  if (M.getNamedMetadata(HasSpecConst)) {
    // Comes first so that the later passes work on code with the specialized values in place.
    MPM.addPass(vgpu::OpenGLSpecializationPass(
        vgpu::OpenGLSpecialization(&Values.Info, true)));
    MPM.addPass(llvm::createModuleToFunctionPassAdaptor(linkCombiner()));
    Chain.insert(Chain.end(), {"OpenGLSpecialization", "instcombine"});
  }
  // Loop deletion is added only when main has a cycle. Dead instructions go first, since they
  // could keep a loop from looking removable.
  if (updaters[Position].mainHasCycle()) {
    llvm::FunctionPassManager FPM;
    FPM.addPass(llvm::DCEPass());
    FPM.addPass(llvm::createFunctionToLoopPassAdaptor(llvm::LoopDeletionPass()));
    MPM.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(FPM)));
    Chain.insert(Chain.end(), {"dce", "loop-deletion"});
  }
  if (SubsampledRewrite) {
    // The module's data layout stands for the target-data pass.
    MPM.addPass(llvm::createModuleToFunctionPassAdaptor(linkCombiner()));
    Chain.insert(Chain.end(), {"datalayout", "instcombine"});
  }
  // These two run in every clean-up, whatever brought it about.
  MPM.addPass(vgpu::VGPUADCEPass());
  MPM.addPass(llvm::createModuleToFunctionPassAdaptor(
      vgpu::CFGSimplifyPass(/*MergeKills=*/false)));
  Chain.insert(Chain.end(), {"adce", "simplifycfg"});
  MPM.run(M, AM.MAM);
}

// Prepares the stages first to last, then joins them last to first. Out needs an entry for each
// stage. The first nonzero code ends the link, and the entries of stages not yet reached stay
// unwritten.
unsigned Linker::linkModules(llvm::Module **Out,
                             const VGLC_SPECIALIZATION_INFO *Specialization) {
  // runPairCleanup appends to the chains, so without this a second link would list the passes of
  // the first one too.
  for (std::vector<std::string> &Chain : cleanupChains)
    Chain.clear();
  // Preparation, first stage to last.
  for (uint32_t I = 0; I < shaderCount; ++I) {
    uint32_t P = stageCodes[I];
    if (P == VGLC_STAGE_TESS_EVAL)
      completeDomainMetaInfo(I);
    llvm::Module &M = *modules[I];
    VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
    if (!isSeparable) {
      compactSymbolList(M, D, KindInput, false, nullptr);
      compactSymbolList(M, D, KindOutput, false, tfVaryingMap.get());
      if (P == VGLC_STAGE_TESS_EVAL)
        compactSymbolList(M, D, KindPatchInput, false, nullptr);
      else if (P == VGLC_STAGE_TESS_CONTROL)
        compactSymbolList(M, D, KindPatchOutput, false, nullptr);
    }
    updaters[I].buildTCSOutputReadBack();
    updaters[I].rebuildInterfaceSymbols();
    if (P == VGLC_STAGE_VERTEX)
      addPositionRecord(D, false, false);
    if (P == VGLC_STAGE_TESS_EVAL) {
      // Runs before the dump below, so the dumped evaluation module is already combined.
      ManagersInUse AM(*this, M);
      llvm::ModulePassManager MPM;
      MPM.addPass(llvm::createModuleToFunctionPassAdaptor(linkCombiner()));
      MPM.run(M, AM.MAM);
    }
    if (ShaderOptions(&shaders[I]->options).dumpShaderOptions() & VGLC_DUMP_IR)
      request->writeModuleBitcode(M, "-setup.bc");
  }

  // Pair linking, last stage to first.
  const vgpu::VGPUTargetFeatures &Features = device.getTargetFeatures();
  // Without a feature table every capability reads as false, and the flag is not looked up.
  auto Capability = [&](unsigned Bit) {
    return Features.hasTable() && Features.hasFlag0(Bit);
  };
  // The test comes before the decrement, so three stages are visited as 2, 1, 0 and an empty
  // program not at all. Each join finds its successor already linked.
  for (uint32_t N = shaderCount; N-- > 0;) {
    uint32_t P = stageCodes[N];
    bool Last = N + 1 == shaderCount;
    uint32_t Q = Last ? uint32_t(VGLC_STAGE_NONE) : stageCodes[N + 1];
    llvm::Module &M = *modules[N];
    LLVMModuleUpdater &U = updaters[N];
    VGLC_GLSL_SYMBOLDATA &D = symbolData[N];
    const VGLC_COMPILE_CONTROL *Control =
        ShaderOptions(&shaders[N]->options).control();
    StageStatsScope Stats(*llvmContext, Control ? Control->compileStats : nullptr);
    NamedConstantLinker &Placer = getNamedConstantLinker(N);

    // Transform feedback of the stage that feeds it.
    NamedTimerRegion Linking(llvmContext, LinkTimerDoLinking);
    // Only a last vertex-processing stage or one directly before the fragment stage can feed
    // capture: with vertex, geometry and fragment stages it is the geometry stage, not the vertex
    // stage.
    bool Feeds = isVertexProcessing(P) && (Last || Q == VGLC_STAGE_FRAGMENT) &&
                 (isSPIRV ? M.getNamedMetadata(SpirvTransformFeedback) != nullptr
                          : linkData && linkData->count != 0);
    if (Feeds) {
      createTransformFeedbackMap();
      if (unsigned Code = collectTransformFeedbackVaryings(N)) {
        // The collection reports nothing itself; the link does not fail
        // without a line.
        infoSink->append("Error: Linking failed.");
        return Code;
      }
      // Capture code is emitted into the module only for family 0. On other families the map is
      // still built, and the list compactions below receive it.
      if (device.getFamily() == 0) {
        std::vector<CapturedVarying> Captured;
        for (const auto &E : *tfVaryingMap)
          Captured.push_back(
              {E.second->Record, E.second->Buffer, E.second->Offset,
               E.second->Element < 0 ? 0xFFFFFFFFu : uint32_t(E.second->Element)});
        // Sorts by buffer, then by offset: (1, 0), (0, 8), (0, 0) become (0, 0), (0, 8), (1, 0).
        // Entries equal in both keep the map's order.
        std::stable_sort(Captured.begin(), Captured.end(),
                         [](const CapturedVarying &A, const CapturedVarying &B) {
                           return A.Buffer != B.Buffer ? A.Buffer < B.Buffer
                                                       : A.Offset < B.Offset;
                         });
        U.emitTransformFeedback(Captured, tfBufferInfo, Placer);
      }
    }
    // Ends the timing here, before the region would close with the loop body, so the steps below
    // are not counted in it.
    Linking.stop();

    bool UncapturedRemoved = false, Remaining = false;
    if (isSPIRV && Last && P != VGLC_STAGE_FRAGMENT && P != VGLC_STAGE_COMPUTE) {
      removeUncapturedOutputs(N, U, Remaining);
      // Set even if nothing was deleted; the clean-up test below therefore also asks for
      // Remaining, which is true when some output was active beforehand.
      UncapturedRemoved = true;
    }
    // The entries of the scale-factor array: the shader's foveated bin data
    // size.
    uint32_t ScaleFactors =
        shaders[N]->options.sizeOfFoveatedBinData
            ? shaders[N]->options.sizeOfFoveatedBinData
            : DefaultFoveatedBinDataSize;
    bool Rewrote = U.lowerSubsampledTextureScale(ScaleFactors, Placer);

    unsigned Error = 0;
    uint32_t VertexBytes = 0;
    bool Changed = false;
    llvm::StructType *PerVertex = nullptr;
    Out[N] = linkStageInterface(N, Error, VertexBytes, Changed, PerVertex);
    if (Error)
      return Error;
    if (!isSeparable)
      dropUnneededPrimitiveIdReservation(N);
    {
      NamedTimerRegion Glue(llvmContext, LinkTimerGlueCode);
      // The vertex size and per-vertex type come from linkStageInterface, so the glue code has to
      // follow it. It also comes before the resets below, which would take the locations out of D.
      if (unsigned Code = U.emitGlueCode(D, Q, VertexBytes, isSeparable,
                                         PerVertex, Capability(16), Placer))
        return Code;
    }

    // Locations the next link steps assign again.
    if (P != VGLC_STAGE_FRAGMENT && P != VGLC_STAGE_COMPUTE)
      resetLocations(D, KindOutput);
    // Vertex inputs are left alone here. This line covers a program whose first stage is neither a
    // vertex nor a compute stage.
    if (N == 0 && P != VGLC_STAGE_VERTEX && P != VGLC_STAGE_COMPUTE)
      resetLocations(D, KindInput);
    // A successor's inputs are reset in this round, not in their own, because the join with this
    // stage still needed them. With a vertex and a fragment stage, the fragment inputs are reset
    // when N is 0.
    if (!Last && Q != VGLC_STAGE_VERTEX && Q != VGLC_STAGE_COMPUTE)
      resetLocations(symbolData[N + 1], KindInput);
    if (isVertexProcessing(P))
      resetLocations(D, KindBuiltInOutput);
    else if (P == VGLC_STAGE_FRAGMENT)
      resetLocations(D, KindBuiltInInput);
    if (P == VGLC_STAGE_TESS_EVAL)
      resetLocations(D, KindPatchInput);
    else if (P == VGLC_STAGE_TESS_CONTROL)
      resetLocations(D, KindPatchOutput);

    if (Changed || M.getNamedMetadata(HasSpecConst) || Rewrote ||
        (UncapturedRemoved && Remaining))
      runPairCleanup(N, Rewrote, Specialization);
    U.buildTCSOutputReadBack();
    // Added after the clean-up, so its passes do not see the new input.
    if (P == VGLC_STAGE_FRAGMENT && Capability(5))
      U.addSampleIDInput();

    if (!isSeparable) {
      // The map's entries point at output records, so the compaction receives it together with the
      // list.
      compactSymbolList(M, D, KindOutput, false, tfVaryingMap.get());
      if (P == VGLC_STAGE_TESS_CONTROL)
        compactSymbolList(M, D, KindPatchOutput, false, nullptr);
      if (!Last) {
        // A join can remove records on both sides, so the successor's inputs are compacted here as
        // well. The first stage is nobody's successor; its inputs are handled after the loop.
        compactSymbolList(*modules[N + 1], symbolData[N + 1], KindInput, false,
                          nullptr);
        if (Q == VGLC_STAGE_TESS_EVAL)
          compactSymbolList(*modules[N + 1], symbolData[N + 1], KindPatchInput,
                            false, nullptr);
      }
    }
  }

  // The program-wide step.
  if (shaderCount != 0 && versionCode <= 1 && !isSeparable)
    compactSymbolList(*modules[0], symbolData[0], KindInput, false, nullptr);
  linkMultiplePositions();
  // Cleared for each link and then set by any entry whose isIdentifier is not 1. Without
  // specialization data or entries it stays false.
  specializeByName = false;
  if (Specialization && Specialization->entries)
    for (uint32_t I = 0; I < Specialization->specializationCount; ++I)
      if (Specialization->entries[I].isIdentifier != 1)
        specializeByName = true;

  return lowerStageModules(Out, Specialization);
}
