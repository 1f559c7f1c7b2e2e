//===- StageInterfaceLink.cpp - The interface joins of one stage ----------===//
//
// The stage-module link visits the stages from the last to the first; for
// each it closes off the program's first and last interfaces on their own
// and joins the stage with its successor: user varyings, then the built-ins
// that flow into the fragment stage, and records the output vertex size
// the next stage and the driver read.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/Linker.h"

#include "gl_core/Utils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

using namespace vglc;
namespace contract = vgpu::contract;

llvm::Module *Linker::linkStageInterface(uint32_t Position, unsigned &Error,
                                         uint32_t &OutputVertexSize,
                                         bool &Changed,
                                         llvm::StructType *&PerVertexType) {
  Error = 0;
  OutputVertexSize = 0;
  PerVertexType = nullptr;
  uint32_t P = stageCodes[Position];
  bool Last = Position + 1 == shaderCount;
  uint32_t Q = Last ? uint32_t(VGLC_STAGE_NONE) : stageCodes[Position + 1];
  LLVMModuleUpdater &U = updaters[Position];
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];

  // 1. Position copies of a vertex-processing stage.
  if (P == VGLC_STAGE_VERTEX || P == VGLC_STAGE_TESS_EVAL ||
      P == VGLC_STAGE_GEOMETRY)
    removeUnusedPositionCopies(Position, Q == VGLC_STAGE_FRAGMENT || Last, U);

  // 2.-4. The program's own interfaces, first and last.
  if (Position == 0 && P != VGLC_STAGE_COMPUTE)
    if ((Error = placeFirstStageInterface()))
      return modules[Position];
  if (Last && P != VGLC_STAGE_COMPUTE) {
    if ((Error = placeLastStageInterface(OutputVertexSize)))
      return modules[Position];
    if (P == VGLC_STAGE_VERTEX || P == VGLC_STAGE_TESS_EVAL) {
      uint32_t Size = 0;
      U.getPerVertexOutputSize(D, Size, PerVertexType);
    }
  }
  if (Last || !isValidStagePair(P, Q))
    return modules[Position];

  // 5. The join with the next stage.
  bool Removed = false;
  uint32_t Slots = 0;
  if ((Error = matchVaryings(Position, U, Removed, Slots)))
    return modules[Position];
  Changed |= Removed;
  if (P != VGLC_STAGE_COMPUTE && Q != VGLC_STAGE_FRAGMENT) {
    if ((P == VGLC_STAGE_VERTEX || P == VGLC_STAGE_TESS_EVAL) &&
        (Q == VGLC_STAGE_TESS_CONTROL || Q == VGLC_STAGE_GEOMETRY))
      markPerVertexOutputs(Position);
    bool Extra = false;
    if ((Error = linkStageExtras(Position, Extra)))
      return modules[Position];
    Changed |= Extra;
  }
  uint32_t Size = 0;
  if (P == VGLC_STAGE_VERTEX || P == VGLC_STAGE_TESS_CONTROL ||
      P == VGLC_STAGE_TESS_EVAL) {
    U.getPerVertexOutputSize(D, Size, PerVertexType);
    OutputVertexSize = Size + 16 * Slots;
    U.setDXMetaInfoField(OutputVertexSize);
    U.setOutputPerVertexSize(Size);
  }
  if (Q == VGLC_STAGE_FRAGMENT) {
    bool BuiltInsChanged = false;
    if ((Error = linkFragmentBuiltIns(Position, U, Slots, BuiltInsChanged)))
      return modules[Position];
    Changed |= BuiltInsChanged;
  }
  if (P == VGLC_STAGE_TESS_CONTROL) {
    bool PatchRemoved = false;
    uint32_t PatchSlots = 0;
    if ((Error = matchPatchVaryings(Position, U, PatchRemoved, PatchSlots)))
      return modules[Position];
    Changed |= PatchRemoved;
    exchangeTessMetaInfo(Position, 16 * PatchSlots, OutputVertexSize);
  }
  if (Q == VGLC_STAGE_TESS_CONTROL || Q == VGLC_STAGE_TESS_EVAL ||
      Q == VGLC_STAGE_GEOMETRY) {
    if (Q == VGLC_STAGE_GEOMETRY)
      recordGeometryInputVertexCount(Position);
    llvm::Module &Next = *modules[Position + 1];
    llvm::LLVMContext &C = Next.getContext();
    Next.getOrInsertNamedMetadata(contract::PreviousVertexSize)
        ->addOperand(llvm::MDNode::get(
            C, llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(
                   llvm::Type::getInt32Ty(C), OutputVertexSize))));
    if (Next.getNamedMetadata(contract::InputPerVertexSize))
      LLVMModuleUpdater::setSingleIntMetadata(Next, contract::InputPerVertexSize,
                                              Size);
  }
  return modules[Position];
}
