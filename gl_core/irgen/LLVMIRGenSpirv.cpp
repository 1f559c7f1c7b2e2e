//===- LLVMIRGenSpirv.cpp - IR operations of the SPIR-V front end ---------===//
//
// Function types of type-manager records, block placement, returns,
// matrices from components, buffer-pointer stores and the stage modes that
// only SPIR-V modules set.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

// These helpers serve separate steps of lowering a SPIR-V module and share little beyond the
// generator's current function and insertion block. The signature builder turns a function record
// into an LLVM type and returns null as soon as a needed type cannot be made. The block helpers
// append, test and close blocks, while the matrix and pointer helpers work element by element. The
// last two copy stage settings into the generator's layout state.
FunctionType *LLVMIRGen::getFunctionTypeForRecord(const TypeRecord &R,
                                                  bool Relaxed) {
  if (R.kind != TypeFunction)
    return nullptr;
  Type *Ptr = PointerType::get(*llvmContext, 0);
  SmallVector<Type *, 8> Params;
  Type *Result = nullptr;
  const TypeRecord &Ret = getTypeRecordForId(R.operands[0]);
  if (Ret.kind == 0) {
    Result = voidTy;
  } else if (Ret.kind == TypeMatrix || Ret.kind == TypeArray ||
             Ret.kind == TypeStruct || isBufferPointerRecord(Ret)) {
    // Aggregates and buffer pointers are returned through a leading pointer parameter, so call
    // sites must pass the result address first. The type is still created so that a failure shows
    // up here as null.
    if (!getOrCreateTypeForId(R.operands[0], Relaxed))
      return nullptr;
    Params.push_back(Ptr);
    Result = voidTy;
  } else {
    Result = getOrCreateTypeForId(R.operands[0], Relaxed);
  }
  if (!Result)
    return nullptr;
  for (uint32_t Id : R.parameterTypes) {
    const TypeRecord &P = getTypeRecordForId(Id);
    const TypeRecord &Pointee =
        P.kind == TypePointer ? getTypeRecordForId(P.operands[0]) : P;
    // A sampler-like parameter takes two slots. A matrix function with one sampled image becomes
    // void (ptr, ptr, T): result address, sampler half, then the parameter itself.
    bool SamplerLike =
        Pointee.kind == TypeSampler || Pointee.kind == TypeSampledImage ||
        (Pointee.kind == TypeImage && Pointee.image &&
         Pointee.image->sampled == 1);
    // The sampler half is the resource variable's address.
    if (SamplerLike)
      Params.push_back(Ptr);
    Type *T;
    // The test is on the parameter's own record, not its pointee: aggregates passed by value in
    // SPIR-V travel as an address.
    if (P.kind == TypeMatrix || P.kind == TypeArray || P.kind == TypeStruct)
      T = Ptr;
    else
      T = getOrCreateTypeForId(Id, Relaxed);
    if (!T || T->isVoidTy())
      return nullptr;
    Params.push_back(T);
  }
  return FunctionType::get(Result, Params, false);
}

void LLVMIRGen::appendBlockToFunction(BasicBlock *Block) {
  VGPU_ASSERT(currentFunction && Block && !Block->getParent(),
              "block to append is placed already");
  Block->insertInto(currentFunction);
}

// This looks at the last block of the function, which need not be the insertion block.
bool LLVMIRGen::blockNeedsTerminator() const {
  return currentFunction && !currentFunction->empty() &&
         !currentFunction->back().getTerminator();
}

void LLVMIRGen::emitReturn(Value *V) {
  // A block that is already closed takes no second terminator, so the return is dropped. In an
  // open block a null V yields a void return.
  if (!isBlockOpen(insertBlock))
    return;
  ReturnInst::Create(*llvmContext, V, insertBlock);
}

Value *LLVMIRGen::buildMatrixValue(const IRValueInfo &Values, unsigned Rows,
                                   unsigned Cols) {
  VGPU_ASSERT(Rows && Cols && Rows * Cols <= MaxValueComponents,
              "matrix shape out of range");
  Type *Scalar = Values.getComponent(0)->getType();
  auto *Column = FixedVectorType::get(Scalar, Rows);
  Value *M = UndefValue::get(ArrayType::get(Column, Cols));
  for (unsigned C = 0; C < Cols; ++C) {
    Value *V = UndefValue::get(Column);
    for (unsigned R = 0; R < Rows; ++R)
      V = createInsertElementAt(V, Values.getComponent(C * Rows + R), R);
    M = createInsertValue(M, V, {C});
  }
  return M;
}

// Each field is extracted and stored on its own, so Address must point to memory laid out as the
// type from getVkPointerType.
void LLVMIRGen::storeVkPointer(Value *Pointer, Value *Address) {
  StructType *T = getVkPointerType();
  for (unsigned I = 0; I < T->getNumElements(); ++I) {
    Value *Field = createExtractValue(Pointer, {I});
    createStore(Field, createElementPointerAt(T, Address, I));
  }
}

void LLVMIRGen::setFragmentModeFlags(bool EarlyFragmentTests) {
  FragmentLayoutFlags Flags;
  Flags.earlyFragmentTests = EarlyFragmentTests;
  setFragmentLayout(Flags);
}

void LLVMIRGen::applyGeometryModes() {
  static const uint32_t Output[4] = {0, 1, 2, 3};
  gsMetaInfo[0] = gsInvocations;
  gsMetaInfo[1] = gsInputVertexCount;
  gsMetaInfo[2] = gsInputPrimitive;
  // A primitive above 3 falls back to 0, which also keeps the table index in range. Entry 4 of
  // gsMetaInfo is not written here.
  gsMetaInfo[3] = gsOutputPrimitive <= 3 ? Output[gsOutputPrimitive] : 0;
  gsMetaInfo[5] = gsMaxVertices;
}
