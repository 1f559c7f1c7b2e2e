//===- StageModuleLowering.cpp - The joined stage modules, lowered --------===//
//
// The last part of the stage-module link. Every stage, first to last, gets
// its named constants, then the lowering chain that turns named pointers
// into hardware accesses, applies specialization constants given by name
// and packs the fragment inputs; buffer accesses whose descriptor set is a
// run-time value are split per set and the uniforms and the default block
// take their places from the constant-buffer records.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"
#include "gl_core/link/StageModulePasses.h"

#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/ShaderOptions.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Transforms/Scalar/DCE.h"
#include "llvm/Transforms/Scalar/DeadStoreElimination.h"
#include "llvm/Transforms/Scalar/SROA.h"
#include "llvm/Transforms/Utils/Mem2Reg.h"
#include "llvm/VGPU/LowerNamedPointers.h"
#include "llvm/VGPU/PackPSInputs.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/PassPrinting.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"

using namespace vglc;
namespace contract = vgpu::contract;

namespace {

// Word 25 of the meta information: buffer pointers whose descriptor set is
// chosen at run time.
constexpr uint32_t VariableSetPointersBit = 1u << 18;
// The device capability that asks for the position output slots.
constexpr unsigned PositionSlotsCapability = 20;

// Every location query is answered by now; the declarations the answered
// calls leave go too.
void eraseResolvedQueryDeclarations(llvm::Module &M) {
  for (llvm::Function &F : llvm::make_early_inc_range(M.functions()))
    if (F.isDeclaration() && F.use_empty() &&
        F.getName().starts_with(contract::GetSymLocByEnum))
      F.eraseFromParent();
}

// Whether dead-store elimination may find something in M: an instruction
// that writes memory other than a call of one of the GPU's own intrinsics
// that may touch more than its pointer arguments (the pass names no
// location for such a call, so it can neither remove it nor see it freed).
bool mayHaveDeadStores(const llvm::Module &M) {
  for (const llvm::Function &F : M)
    for (const llvm::BasicBlock &BB : F)
      for (const llvm::Instruction &I : BB) {
        if (!I.mayWriteToMemory())
          continue;
        const auto *Call = llvm::dyn_cast<llvm::CallBase>(&I);
        const llvm::Function *Callee = Call ? Call->getCalledFunction() : nullptr;
        if (Callee && Callee->isIntrinsic() &&
            Callee->getIntrinsicID() == llvm::Intrinsic::not_intrinsic &&
            !Call->hasFnAttr(llvm::Attribute::AllocKind) &&
            !Call->onlyAccessesArgMemory())
          continue;
        return true;
      }
  return false;
}

// Whether a run of the pass with argument Arg is watched: timed, printed or
// counted for turning passes off.
bool isPassRunWatched(llvm::LLVMContext &Ctx, const char *Arg) {
  return vgpu::isPassTimingEnabled(Ctx) || vgpu::anyPassPrinting() ||
         vgpu::getTurnOffMap(Ctx).count(Arg) != 0;
}

} // namespace

unsigned Linker::runLoweringChain(uint32_t Position,
                                  const VGLC_SPECIALIZATION_INFO *Specialization) {
  llvm::Module &M = *modules[Position];
  std::vector<std::string> &Chain = loweringChains[Position];
  Chain.clear();
  ManagersInUse AM(*this, M);
  llvm::ModulePassManager MPM;
  SpecializationValues Values(Specialization);
  ShaderOptions Options(&shaders[Position]->options);

  // The module's data layout stands for the target-data pass. The lowering
  // runs on its own.
  Chain.insert(Chain.end(), {"datalayout", vgpu::LowerNamedPointers::PassName});
  vgpu::LowerNamedPointersOptions Lowering;
  Lowering.ChipFeatures = &device.getTargetFeatures();
  Lowering.FromSpirv = isSPIRV;
  Lowering.ReadOnlyBuffersEnabled = Options.enableUseTextureForROSSBO();
  Lowering.TexelGranularity =
      (shaders[Position]->options.allVGLCOptions[2] >> 7) & 7;
  Lowering.ViewIndexAsInterface = positionFlags[4];
  Lowering.MultiviewPositions = positionFlags[5];
  {
    llvm::ModulePassManager Lower;
    vgpu::addLowerNamedPointersPass(Lower, Lowering);
    Lower.run(M, AM.MAM);
  }
  if (specializeByName) {
    MPM.addPass(vgpu::OpenGLSpecializationPass(
        vgpu::OpenGLSpecialization(&Values.Info, false)));
    Chain.push_back("OpenGLSpecialization");
  }
  llvm::FunctionPassManager FPM;
  if (stageCodes[Position] == VGLC_STAGE_TESS_CONTROL) {
    // The scalar replacement of this pipeline takes no size threshold.
    FPM.addPass(llvm::SROAPass(llvm::SROAOptions::ModifyCFG));
    FPM.addPass(llvm::PromotePass());
    Chain.insert(Chain.end(), {"sroa", "mem2reg"});
  }
  if (Options.enableUseTextureForROSSBO() &&
      M.getNamedMetadata(contract::ReadOnlySsbo)) {
    FPM.addPass(linkCombiner());
    Chain.push_back("instcombine");
  }
  // Without a write it could remove the pass changes nothing; it still runs
  // where its run is watched.
  if (mayHaveDeadStores(M) || isPassRunWatched(M.getContext(), "dse")) {
    FPM.addPass(llvm::DSEPass());
    Chain.push_back("dse");
  }
  FPM.addPass(llvm::DCEPass());
  FPM.addPass(vgpu::CFGSimplifyPass(/*MergeKills=*/false));
  Chain.insert(Chain.end(), {"dce", "vgpu-simplifycfg"});
  MPM.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(FPM)));
  if (canUseMultiplePosition(int32_t(Position))) {
    MPM.addPass(vgpu::PackPSInputsPass(false));
    Chain.push_back("vgpu-pack-ps-inputs");
  }
  MPM.run(M, AM.MAM);
  return 0;
}

unsigned Linker::lowerStageModules(llvm::Module **Out,
                                   const VGLC_SPECIALIZATION_INFO *Specialization) {
  for (uint32_t I = 0; I < shaderCount; ++I) {
    LLVMModuleUpdater &U = updaters[I];
    createStageNamedConstants(I, U);
    if (unsigned Code = runLoweringChain(I, Specialization))
      return Code;
    uint32_t Words[contract::DXMetaInfoWords];
    LLVMModuleUpdater::readMetaInfoWords(*modules[I], contract::DXMetaInfo,
                                         Words);
    if ((Words[contract::DXMetaInfoUsageWord] & VariableSetPointersBit) &&
        U.splitVariableDescriptorSets(infoSink))
      request->print(LLVMModuleUpdater::getVariableSetsWarning());
    U.computeDefaultUboSize(symbolData[I]);
    if (stageCodes[I] == VGLC_STAGE_COMPUTE)
      U.recordScratchSize(symbolData[I]);
    eraseResolvedQueryDeclarations(*modules[I]);
  }

  // The slots need a producer in front of the fragment stage; a fragment
  // stage alone has none.
  const vgpu::VGPUTargetFeatures &F = device.getTargetFeatures();
  int32_t Last = int32_t(shaderCount) - 1;
  if (shaderCount >= 2 && canUseMultiplePosition(Last) && F.hasTable() &&
      F.hasFlag0(PositionSlotsCapability))
    assignPositionSlots(*Out[Last - 1], *Out[Last]);
  return 0;
}
