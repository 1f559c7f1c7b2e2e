//===- NamedPointerAddressing.h - Offsets and descriptor bases --*- C++ -*-===//
//
// The address arithmetic that the module updater and the named-pointer
// lowering share: an address (a pointer built by element pointers, or an
// integer) as an integer offset, and the table of storage-buffer descriptor
// bases, "$UAVDescBases".
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_NAMEDPOINTERADDRESSING_H
#define LLVM_VGPU_NAMEDPOINTERADDRESSING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/STLFunctionalExtras.h"

#include <cstdint>

namespace llvm {
class CallInst;
class Constant;
class DataLayout;
class GlobalVariable;
class Instruction;
class Module;
class Type;
class Value;
} // namespace llvm

namespace vgpu {

// Address as an integer of type Ty: a ptrtoint and an added constant are
// looked through, element pointers become their constant byte offset plus
// each index times its scale (llvm.vgpu.smul24); an integer is converted.
// Every instruction made goes through Insert.
llvm::Value *
addressToOffset(llvm::Module &M, llvm::Value *Address, llvm::Type *Ty,
                llvm::function_ref<void(llvm::Instruction *)> Insert);

// "$UAVDescBases": <256 x i32>, made with its symbol node when absent.
llvm::GlobalVariable *getUAVDescBases(llvm::Module &M);
// "$constRam_viewID", the view index in constant memory; created with its
// "vgpu.symbols.const" node when absent (at 8 with GenFlagB or on a 64-bit
// chip of generation 5, else at 24).
llvm::GlobalVariable *getConstRamViewIndex(llvm::Module &M, bool GenFlagB);

// A bindless storage-buffer entry: up to four buffers, one per component.
struct UAVDescriptorEntry {
  static constexpr uint32_t NoBuffer = 0xFFFFFFFFu;
  uint32_t BufferIndex[4] = {NoBuffer, NoBuffer, NoBuffer, NoBuffer};
  llvm::Constant *IndexConstant[4] = {};
  llvm::CallInst *Read[4] = {};
};

// For each component c with a buffer k: the constant k and the register
// read of "$UAVDescBases" element c + 4k, before InsertBefore. The first
// component must have a buffer.
void emitUAVDescBaseReads(llvm::Module &M, UAVDescriptorEntry &Entry,
                          llvm::Instruction *InsertBefore);

} // namespace vgpu

#endif // LLVM_VGPU_NAMEDPOINTERADDRESSING_H
