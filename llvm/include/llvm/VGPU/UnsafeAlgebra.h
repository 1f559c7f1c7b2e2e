//===- UnsafeAlgebra.h - The unsafe-algebra flag of float instructions -*-===//
//
// Set is every fast-math flag; clear drops reassociation, contraction and
// approximate functions only. Both leave an instruction that takes no
// fast-math flags alone.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_UNSAFEALGEBRA_H
#define LLVM_VGPU_UNSAFEALGEBRA_H

namespace llvm {
class Instruction;
} // namespace llvm

void setUnsafeAlgebra(llvm::Instruction &I);
void clearUnsafeAlgebra(llvm::Instruction &I);
bool hasUnsafeAlgebra(const llvm::Instruction &I);

#endif // LLVM_VGPU_UNSAFEALGEBRA_H
