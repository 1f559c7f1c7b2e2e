//===- LLVMIRGenSpirvMemory.cpp - Pointer values of SPIR-V memory ---------===//
//
// Selects of buffer pointers, the guarded output store and the scatter of
// a loaded vector through a swizzle, for the SPIR-V memory instructions.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

// Pointer operands may be a plain pointer or a struct value, and the select brings both sides to
// one form before merging them. The small predicates tell these forms apart by record, id or LLVM
// type. A guarded store is bracketed by a begin and end pair that moves the insertion block:
// begin, emit the store, then end with the same merge block. The swizzle helper spreads a loaded
// vector over the components of a value.
IROperand *LLVMIRGen::selectVkPointer(Value *Condition, IROperand *A,
                                      IROperand *B) {
  VGPU_ASSERT(A && B && A->info && B->info, "pointer select without operands");
  // The whole value wins over component 0, which is used only when no value is set.
  auto pointerOf = [](IROperand *Op) {
    return Op->info->value ? Op->info->value : Op->info->getComponent(0);
  };
  Value *X = pointerOf(A), *Y = pointerOf(B);
  VGPU_ASSERT(X && Y, "pointer select of an empty operand");
  if (X->getType() != Y->getType()) {
    // One side is a "$VkPointer" value, the other a buffer pointer.
    if (isVkPointerType(X->getType()) && Y->getType()->isPointerTy())
      Y = createVkPointer(Y);
    else if (isVkPointerType(Y->getType()) && X->getType()->isPointerTy())
      X = createVkPointer(X);
  }
  VGPU_ASSERT(X->getType() == Y->getType(), "pointer select of two kinds");
  Value *V;
  if (isVkPointerType(X->getType())) {
    V = UndefValue::get(X->getType());
    // The struct is selected field by field, and the bound of 5 has to match the number of fields
    // in the pointer type.
    for (unsigned I = 0; I < 5; ++I)
      V = createInsertValue(
          V,
          createSelect(Condition, createExtractValue(X, {I}),
                       createExtractValue(Y, {I})),
          {I});
  } else {
    V = createSelect(Condition, X, Y);
  }
  auto Info = makeInfo();
  Info->value = V;
  Info->storageType = A->info->storageType;
  Info->componentCount = A->info->componentCount ? A->info->componentCount : 1;
  IROperand *R = createOperand(std::move(Info), 0);
  // Flags, swizzle and storage type come from A alone, so B must agree with A in these. The owner
  // bit is not carried over to the new operand.
  R->flags = A->flags & ~OperandOwnerBit;
  std::copy(A->swizzle, A->swizzle + 4, R->swizzle);
  return R;
}

bool LLVMIRGen::isWorkgroupVkPointerRecord(const TypeRecord &R) const {
  return workgroupVkPointers && isWorkgroupPointerRecord(R);
}

bool LLVMIRGen::isPointerTypeId(uint32_t Id) const {
  // A missing type manager or an unknown id counts as not being a pointer type.
  const TypeRecord *R = typeManager ? typeManager->getRecord(Id) : nullptr;
  return R && isWorkgroupVkPointerRecord(*R);
}

bool LLVMIRGen::isVkPointerType(Type *Ty) const {
  // LLVM types are unique within a context, so comparing addresses is enough. Until vkPointerType
  // is set the answer is false.
  return Ty && vkPointerType && Ty == vkPointerType;
}

bool LLVMIRGen::beginGuardedOutputStore(BasicBlock *&StoreBlock,
                                        BasicBlock *&MergeBlock) {
  // On false nothing was emitted and both block references are untouched, so the caller must not
  // call endGuardedOutputStore.
  if (!outputGuard || !outputGuardValue || !isBlockOpen(insertBlock))
    return false;
  StoreBlock = createBasicBlock("guarded.store");
  MergeBlock = createBasicBlock("guarded.merge");
  Value *Guard = outputGuardValue;
  Value *Bound = ConstantInt::get(Guard->getType(), outputGuardBound);
  // The comparison is unsigned: with a bound of 4, a guard of 3 stores, while 4 or a negative
  // value read as a large number skips to the merge block.
  Value *Inside = createCompare(Instruction::ICmp, CmpInst::ICMP_ULT, Guard,
                                Bound);
  // The branch closes the current block, so the comparison has to be emitted before it and the
  // insertion point moved after it.
  BranchInst::Create(StoreBlock, MergeBlock, Inside, insertBlock);
  setInsertBlock(StoreBlock);
  return true;
}

void LLVMIRGen::endGuardedOutputStore(BasicBlock *MergeBlock) {
  createBranch(MergeBlock);
  setInsertBlock(MergeBlock);
}

void LLVMIRGen::storeSwizzledVector(IROperand *, Value *Vector,
                                    IRValueInfo &Out,
                                    const uint32_t Swizzle[4]) {
  auto *VT = cast<FixedVectorType>(Vector->getType());
  unsigned N = 0;
  for (unsigned K = 0; K < 4; ++K) {
    uint32_t S = Swizzle[K];
    // Empty or out-of-range lanes are skipped, and their components in Out keep what they held.
    if (S == EmptyLane || S >= VT->getNumElements())
      continue;
    Out.setComponent(K, createExtractElement(Vector, S, 0));
    // The count is the last written lane plus one, not the number of writes. A swizzle of {1,
    // empty, 0, empty} on a two-lane vector writes components 0 and 2 and gives a count of 3.
    N = K + 1;
  }
  Out.componentCount = int32_t(N);
}
