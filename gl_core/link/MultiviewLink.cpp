//===- MultiviewLink.cpp - Positions per view and the view index ---------===//
//
// After the stage interfaces are joined, a multiview program may have the
// last vertex-processing stage write one position per view (the expansion
// pass), the fragment stage's view index read as a flat varying in the
// first position's slot, and the stages' meta information marked.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"
#include "gl_core/link/StageModulePasses.h"

#include "gl_core/GLPassManagerBuilder.h"
#include "gl_core/ShaderOptions.h"

#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Transforms/Scalar/DCE.h"
#include "llvm/Transforms/Scalar/EarlyCSE.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"
#include "llvm/Transforms/Scalar/SROA.h"
#include "llvm/Transforms/Utils/Mem2Reg.h"
#include "llvm/VGPU/CtrlDepGraph.h"
#include "llvm/VGPU/MultiViewExpansion.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPULoopUnroll.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include <vector>

using namespace vglc;
namespace contract = vgpu::contract;

namespace {

constexpr uint32_t MultiPositionBit = 1u << 11;     // allVGLCOptions[1]
constexpr uint32_t FovPatchingBit = 1u << 10;       // allVGLCOptions[2]
constexpr unsigned ViewSpecificBypassCapability = 18;
constexpr unsigned DeviceViewLimitWord = 9;
constexpr uint32_t ViewIndexCode = 206;
constexpr uint32_t VaryingKind = 9;
constexpr uint64_t SlotFieldShift = 32 + 12;
constexpr uint64_t SlotFieldMask = uint64_t(0xFF) << SlotFieldShift;
constexpr uint64_t FlatBit = uint64_t(1) << (32 + 21);
constexpr uint64_t InterpolationMask = uint64_t(7) << (32 + 22);

uint32_t codeOf(const vgpu::VGPUSymbolInfo &Info) {
  return (Info.field4 >> 8) & 0xFF;
}

// Operand index of the last node of List with code Code (with a value when
// asked), or -1.
int findLast(llvm::NamedMDNode *List, uint32_t Code, bool WithValue = false) {
  int Found = -1;
  for (unsigned I = 0; List && I < List->getNumOperands(); ++I) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(List->getOperand(I), Info);
    if (codeOf(Info) == Code && (!WithValue || Info.value))
      Found = int(I);
  }
  return Found;
}

vgpu::VGPUSymbolInfo decodeAt(llvm::NamedMDNode *List, int I) {
  vgpu::VGPUSymbolInfo Info;
  vgpu::decodeSymbolInfo(List->getOperand(unsigned(I)), Info);
  return Info;
}

void replaceAt(llvm::NamedMDNode *List, int I, const vgpu::VGPUSymbolInfo &Info) {
  List->setOperand(unsigned(I), vgpu::VGPUSymbolInfo::createMDNode(
                                    List->getParent()->getContext(), Info));
}

// Adds Delta to the 20-bit location field, wrapping inside it.
void moveLocation(vgpu::VGPUSymbolInfo &Info, uint32_t Delta) {
  uint64_t Field = (Info.layout + Delta) & 0xFFFFF;
  Info.layout = (Info.layout & ~uint64_t(0xFFFFF)) | Field;
}

// A flat varying at Location (in components).
void makeFlatVarying(vgpu::VGPUSymbolInfo &Info, uint32_t Location) {
  Info.layout = (Info.layout & ~uint64_t(0xFFFFF)) | (Location & 0xFFFFF);
  Info.layout = (Info.layout & ~SlotFieldMask) |
                (uint64_t(Location & 0xFF) << SlotFieldShift);
  Info.layout = (Info.layout | FlatBit) & ~InterpolationMask;
  Info.kind = VaryingKind;
}

// The location one slot above the highest slot the inputs other than
// entry Skip use (0 when there are none).
uint32_t locationAboveInputs(llvm::NamedMDNode *In, int Skip) {
  uint32_t Highest = 0;
  bool Any = false;
  for (unsigned K = 0; In && K < In->getNumOperands(); ++K) {
    vgpu::VGPUSymbolInfo Info = decodeAt(In, int(K));
    if (int(K) == Skip || codeOf(Info) == ViewIndexCode)
      continue;
    uint32_t Slot = uint32_t((Info.layout & SlotFieldMask) >> SlotFieldShift);
    Highest = Any ? std::max(Highest, Slot) : Slot;
    Any = true;
  }
  return 4 * (Any ? Highest + 1 : 0);
}

std::vector<uint32_t> readDXWords(llvm::Module &M, llvm::GlobalVariable *&G) {
  G = M.getNamedGlobal(contract::DXMetaInfo);
  VGPU_ASSERT(G, "stage without its meta information");
  std::vector<uint32_t> Words;
  readGlobalIntArray(G, Words);
  VGPU_ASSERT(Words.size() > 30, "meta-information array too short");
  return Words;
}

} // namespace

void Linker::shiftPositionsForViewIndex(llvm::Module &Producer,
                                        llvm::Module &Fragment) {
  llvm::NamedMDNode *In = Fragment.getNamedMetadata(contract::SymbolsInput);
  int View = findLast(In, ViewIndexCode);
  if (View < 0)
    return;
  // The first view index input the list holds.
  for (unsigned I = 0; I < In->getNumOperands(); ++I)
    if (codeOf(decodeAt(In, int(I))) == ViewIndexCode) {
      View = int(I);
      break;
    }
  llvm::NamedMDNode *Out = Producer.getNamedMetadata(contract::SymbolsOutput);
  int A = findLast(Out, 130), B = findLast(Out, 152);
  uint32_t Location = 0;
  if (A >= 0)
    Location = uint32_t(decodeAt(Out, A).layout) & 0xFFFFF;
  if (B >= 0) {
    vgpu::VGPUSymbolInfo Info = decodeAt(Out, B);
    moveLocation(Info, 4);
    replaceAt(Out, B, Info);
  }
  // Without a first position the view index would share the first
  // varying's slot: it goes above the other inputs.
  if (A < 0)
    Location = locationAboveInputs(In, View);
  vgpu::VGPUSymbolInfo Index = decodeAt(In, View);
  makeFlatVarying(Index, Location);
  replaceAt(In, View, Index);
  if (A >= 0) {
    vgpu::VGPUSymbolInfo Info = decodeAt(Out, A);
    moveLocation(Info, 4);
    replaceAt(Out, A, Info);
  }
}

bool Linker::expandPositionsPerView(uint32_t Position, uint32_t Views) {
  llvm::Module &M = *modules[Position];
  const VGLC_SHADER_OPTIONS &Options = shaders[Position]->options;
  {
    // Managers of their own: they answer for one more analysis.
    GLAnalysisManagers AM(M, /*TargetCosts=*/true,
                          vgpu::isPassTimingEnabled(M.getContext()));
    AM.FAM.registerPass([] { return vgpu::CtrlDepAnalysis(); });
    llvm::ModulePassManager MPM;
    MPM.addPass(
        vgpu::MultiViewExpansionModulePass(vgpu::createMultiViewExpansionPass(
            &device.getTargetFeatures(), stageCodes[Position], Views, isSPIRV,
            ShaderOptions(&Options).viewMask())));
    MPM.run(M, AM.MAM);
  }
  if (!M.getNamedMetadata(vgpu::MultiplePositionMarker))
    return false;
  // The loop over the views unrolled, its array promoted.
  ManagersInUse AM(*this, M);
  llvm::FunctionPassManager FPM;
  FPM.addPass(llvm::createFunctionToLoopPassAdaptor(vgpu::VGPULoopUnrollPass(),
                                                    /*UseMemorySSA=*/false));
  FPM.addPass(llvm::SROAPass(llvm::SROAOptions::ModifyCFG));
  FPM.addPass(llvm::PromotePass());
  FPM.addPass(llvm::EarlyCSEPass());
  FPM.addPass(llvm::DCEPass());
  FPM.addPass(vgpu::CFGSimplifyPass(/*MergeKills=*/false));
  llvm::ModulePassManager MPM;
  MPM.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(FPM)));
  MPM.run(M, AM.MAM);
  return true;
}

void Linker::linkMultiplePositions() {
  if (!asksForMultiviewPositions())
    return;
  const vgpu::VGPUTargetFeatures &Features = device.getTargetFeatures();
  int32_t ViewLimit =
      Features.hasTable() ? Features.getValue(DeviceViewLimitWord) : 0;
  uint32_t LastIndex = shaderCount - 1;
  bool FragmentLast = stageCodes[LastIndex] == VGLC_STAGE_FRAGMENT;

  if (isSeparable) {
    if (device.getLimit(LimitViewLimit) > ViewLimit)
      return;
    for (uint32_t I = 0; I < shaderCount; ++I) {
      llvm::Module &M = *modules[I];
      if (stageCodes[I] == VGLC_STAGE_FRAGMENT) {
        llvm::NamedMDNode *In = M.getNamedMetadata(contract::SymbolsInput);
        int View = -1;
        for (unsigned K = 0; In && K < In->getNumOperands(); ++K)
          if (codeOf(decodeAt(In, int(K))) == ViewIndexCode) {
            View = int(K);
            break;
          }
        if (View >= 0) {
          vgpu::VGPUSymbolInfo Info = decodeAt(In, View);
          makeFlatVarying(Info, locationAboveInputs(In, View));
          replaceAt(In, View, Info);
          positionFlags[4] = true;
        }
        continue;
      }
      llvm::GlobalVariable *G;
      std::vector<uint32_t> Words = readDXWords(M, G);
      if (Words[30] == 0)
        return;
      Words[25] |= 0x200;
      writeGlobalIntArray(G, Words);
    }
    return;
  }

  uint32_t L = FragmentLast && shaderCount >= 2 ? LastIndex - 1 : LastIndex;
  llvm::Module &LM = *modules[L];
  llvm::GlobalVariable *Meta;
  std::vector<uint32_t> Words = readDXWords(LM, Meta);
  // The IR generator keeps the view count in word 30; word 28 wins when a
  // module carries one there.
  uint32_t Views = Words[28] ? Words[28] : Words[30];
  if (Views < 1 || int64_t(Views) - 1 >= ViewLimit)
    return;
  if (findLast(LM.getNamedMetadata(contract::SymbolsOutput), 152, true) < 0)
    return;
  positionFlags[4] = true;

  if (isSPIRV &&
      (shaders[LastIndex]->options.allVGLCOptions[2] & FovPatchingBit)) {
    updaters[LastIndex].lowerFoveationConstants();
    if (shaderCount >= 2)
      updaters[LastIndex - 1].lowerFoveationConstants();
  }
  if (FragmentLast && L != LastIndex)
    shiftPositionsForViewIndex(LM, *modules[LastIndex]);

  const VGLC_SHADER_OPTIONS &Options = shaders[L]->options;
  if (Options.allVGLCOptions[1] & MultiPositionBit)
    positionFlags[5] = expandPositionsPerView(L, Views);

  // The stage writes every view: an unexpanded position is masked per view.
  if (isSPIRV && !positionFlags[5] &&
      !(Features.hasTable() && Features.hasFlag0(ViewSpecificBypassCapability)))
    updaters[L].maskPositionByView(ShaderOptions(&Options).viewMask());
  Words = readDXWords(LM, Meta);
  Words[25] |= positionFlags[5] ? 0x600 : 0x200;
  writeGlobalIntArray(Meta, Words);

  if (L != 0 && !positionFlags[5] &&
      (stageCodes[L - 1] == VGLC_STAGE_VERTEX ||
       stageCodes[L - 1] == VGLC_STAGE_TESS_EVAL) &&
      findLast(LM.getNamedMetadata(contract::SymbolsInput), ViewIndexCode,
               true) >= 0)
    updaters[L - 1].readViewIndexAtExit();
}
