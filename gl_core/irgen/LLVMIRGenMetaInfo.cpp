//===- LLVMIRGenMetaInfo.cpp - Stage meta-information words ----------------===//
//
// The stage records live as word blocks inside the generator; the layout
// setters fill them from the front ends' layout records, single operations
// set words and bits while the body is generated, and the emit operations
// freeze each block into a constant <N x i32> global once the body is done.
//
// Unit masks: words 9 to 12 hold the 128 texture units and words 17 and 18
// the 64 UAV units; the words after them belong to the linker, so a unit at
// or beyond its mask's width is not recorded here.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace {
constexpr unsigned SamplerMaskWord = 8;
constexpr unsigned TextureMaskWord = 9;
constexpr unsigned TextureUnits = 128;
constexpr unsigned ViewCountWord = 30;
constexpr unsigned CrcWord = 37;
constexpr unsigned PerVertexSizeWord = 1;

void setUnitBit(uint32_t *Words, unsigned First, unsigned Width,
                unsigned Unit) {
  if (Unit < Width)
    Words[First + Unit / 32] |= 1u << (Unit % 32);
}

void addIntNode(Module &M, StringRef Name, ArrayRef<uint32_t> Values) {
  Type *I32 = Type::getInt32Ty(M.getContext());
  SmallVector<Metadata *, 8> Ops;
  for (uint32_t V : Values)
    Ops.push_back(ConstantAsMetadata::get(ConstantInt::get(I32, V)));
  M.getOrInsertNamedMetadata(Name)->addOperand(
      MDNode::get(M.getContext(), Ops));
}
} // namespace

void LLVMIRGen::setGeometryLayout(const TGeometryLayout &Layout) {
  static const uint32_t Vertices[6] = {0, 1, 2, 4, 3, 6};
  static const uint32_t Codes[6] = {0, 1, 2, 4, 3, 5};
  static const uint32_t Output[7] = {1, 0, 0, 0, 0, 2, 3};
  uint32_t In = Layout.inputPrimitive <= 5 ? Layout.inputPrimitive : 0;
  uint32_t Out = Layout.outputPrimitive - 1;
  gsMetaInfo[0] = uint32_t(Layout.invocations);
  gsMetaInfo[1] = Vertices[In];
  gsMetaInfo[2] = Codes[In];
  gsMetaInfo[3] = Out <= 6 ? Output[Out] : 0;
  gsMetaInfo[4] = 0;
  gsMetaInfo[5] = uint32_t(Layout.maxVertices);
  gsMetaInfo[6] = 0;
  gsMetaInfo[7] = 0;
}

void LLVMIRGen::setTessellationLayout(const TessellationLayout &Layout) {
  static const uint32_t Partitioning[3] = {1, 4, 3};
  bool CCW = Layout.vertexOrder != 0;
  uint32_t Domain = 0, Primitive = 0;
  switch (Layout.primitiveMode) {
  case 2:
    Domain = 1;
    Primitive = 2;
    break;
  case 1:
    Domain = 3;
    Primitive = CCW ? 4 : 3;
    break;
  case 0:
    Domain = 2;
    Primitive = CCW ? 4 : 3;
    break;
  default:
    break;
  }
  if (Layout.pointMode)
    Primitive = 1;
  uint32_t Part = Layout.spacing <= 2 ? Partitioning[Layout.spacing] : 0;
  if (stage == 2) {
    const uint32_t W[5] = {0, Domain, Primitive, Part, CCW ? 1u : 0u};
    std::copy(std::begin(W), std::end(W), dsMetaInfo);
  } else if (stage == 1) {
    const uint32_t W[12] = {64, 0, Layout.outputVertices, 0, 0, 24,
                            Primitive, Domain, Part, 0, 0, CCW ? 1u : 0u};
    std::copy(std::begin(W), std::end(W), hsMetaInfo);
  }
}

void LLVMIRGen::setStageLayout(const ComputeLayout &Layout) {
  VGPU_ASSERT(computeLayoutInfo, "compute layout outside a compute shader");
  ComputeLayoutInfo &Info = *computeLayoutInfo;
  for (unsigned I = 0; I != 3; ++I) {
    Info.localSize[I] = Layout.words[I];
    Info.localSizeSpecIds[I] = Layout.words[8 + I];
  }
  std::fill(std::begin(Info.values), std::end(Info.values), nullptr);
  if (computeRecord)
    for (unsigned I = 0; I != 3; ++I) {
      computeRecord->localSize[I] = Info.localSize[I];
      computeRecord->localSizeSpecIds[I] = int32_t(Info.localSizeSpecIds[I]);
    }
}

void LLVMIRGen::setFragmentLayout(const FragmentLayoutFlags &Flags) {
  if (Flags.earlyFragmentTests)
    psMetaInfo[0] |= 2;
  if (Flags.postDepthCoverage)
    psMetaInfo[0] |= 8;
}

void LLVMIRGen::addUsedSlotMask(uint32_t Mask) {
  dxMetaInfo[SamplerMaskWord] |= Mask;
}

void LLVMIRGen::markImageUnitUsed(uint32_t Unit) {
  setUnitBit(dxMetaInfo, TextureMaskWord, TextureUnits, Unit);
}

GlobalVariable *LLVMIRGen::emitMetaInfoGlobal(const uint32_t *Words,
                                              unsigned Count, StringRef Name) {
  auto *Init = ConstantDataVector::get(*llvmContext, ArrayRef(Words, Count));
  auto *G = new GlobalVariable(*module, Init->getType(), /*isConstant=*/true,
                               GlobalValue::ExternalLinkage, Init, Name);
  G->setAlignment(Align(16));
  return G;
}

void LLVMIRGen::emitDXMetaInfo(uint32_t ShaderCRC, uint32_t SlotCount,
                               uint32_t ViewCount) {
  dxMetaInfo[CrcWord] = ShaderCRC;
  dxMetaInfo[ViewCountWord] = ViewCount;
  if (stage < 3) {
    dxMetaInfo[PerVertexSizeWord] = ~0u;
    addIntNode(*module, contract::OutputPerVertexSize,
               {contract::DefaultPerVertexSize});
  } else {
    dxMetaInfo[PerVertexSizeWord] = SlotCount << 4;
  }
  if (stage >= 1 && stage <= 3)
    addIntNode(*module, contract::InputPerVertexSize,
               {contract::DefaultPerVertexSize});
  emitMetaInfoGlobal(dxMetaInfo, contract::DXMetaInfoWords,
                     contract::DXMetaInfo);
  if (simulateVRS)
    module->getOrInsertNamedMetadata(contract::SimulateVrs);
}

void LLVMIRGen::emitGSMetaInfo() {
  emitMetaInfoGlobal(gsMetaInfo, contract::GSMetaInfoWords,
                     contract::GSMetaInfo);
}

void LLVMIRGen::emitHSMetaInfo() {
  hsMetaInfo[3] = ~0u;
  hsMetaInfo[4] = ~0u;
  emitMetaInfoGlobal(hsMetaInfo, contract::HSMetaInfoWords,
                     contract::HSMetaInfo);
}

void LLVMIRGen::emitDSMetaInfo() {
  emitMetaInfoGlobal(dsMetaInfo, contract::DSMetaInfoWords,
                     contract::DSMetaInfo);
  addIntNode(*module, contract::TesReadTessFactorSize, {tessFactorReadSize});
}

void LLVMIRGen::emitPSMetaInfo() {
  if (module->getNamedMetadata(contract::HasDualSrcBlending))
    psMetaInfo[0] |= 16;
  if (module->getNamedMetadata(contract::ForceFragmentFrequency))
    psMetaInfo[0] |= 32;
  emitMetaInfoGlobal(psMetaInfo, contract::PSMetaInfoWords,
                     contract::PSMetaInfo);
}

void LLVMIRGen::emitLinkErrors(ArrayRef<uint32_t> Codes) {
  if (!Codes.empty())
    addIntNode(*module, contract::LinkError, Codes);
}

void LLVMIRGen::emitAddrSpaceSets(ArrayRef<uint32_t> AliasSet,
                                  ArrayRef<uint32_t> CoherentVolatileSet) {
  if (AliasSet.size() >= 2)
    addIntNode(*module, contract::AddrSpaceAliasSet, AliasSet);
  if (CoherentVolatileSet.size() >= 2)
    addIntNode(*module, contract::AddrSpaceCoherentVolatileSet,
               CoherentVolatileSet);
}
