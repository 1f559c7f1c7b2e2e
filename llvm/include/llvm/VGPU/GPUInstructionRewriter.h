//===- GPUInstructionRewriter.h - Fused GPU operations from IR --*- C++ -*-===//
//
// The per-instruction GPU rewrites of code-generation preparation: one
// function per rule, tried in order within the group of the instruction's
// opcode; the first that applies rewrites the instruction.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_GPUINSTRUCTIONREWRITER_H
#define LLVM_VGPU_GPUINSTRUCTIONREWRITER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/IRBuilder.h"

#include <utility>

namespace llvm {
class BinaryOperator;
class CallInst;
class ExtractElementInst;
class ICmpInst;
class Instruction;
class Value;
} // namespace llvm

namespace vgpu {

class VGPUTriple;

class GPUInstructionRewriter {
public:
  explicit GPUInstructionRewriter(llvm::Instruction &I);

  // True when I was rewritten (and possibly erased).
  bool run();

private:
  // Shared helpers.
  void replace(llvm::Value *New);
  llvm::CallInst *callIntrinsic(unsigned Id, llvm::ArrayRef<llvm::Type *> Tys,
                                llvm::ArrayRef<llvm::Value *> Args);
  bool isGen5OrLater() const;
  bool foldConstant();
  llvm::CallInst *matchAccumulator(llvm::ArrayRef<unsigned> Ids,
                                   unsigned MulOpcode, llvm::Value *&X);

  // Integer add.
  bool addConstantOnRight();
  bool addZero();
  bool addMultiplyFusion();
  bool addShiftFusion();
  bool addAccumulatorFusion();
  bool addAbsDiff();
  bool addDoubling();
  // Integer sub.
  bool subZero();
  bool subAbsSum();
  bool subAbsDiff();
  bool subDoublingFirst();
  bool subDoublingSecond();
  // Integer mul.
  bool mulByConstant();
  // Floating point.
  bool faddConstantOnRight();
  bool faddMultiplyFusion();
  bool faddAccumulatorFusion();
  bool fsubMultiplyFusion();
  bool fmulByOne();
  // Shifts, masks and byte packing.
  bool shiftByZero();
  bool andZero();
  bool andShiftFusion(unsigned ShiftOpcode, unsigned Id);
  bool andOfTruncation();
  bool andOfShiftOr();
  bool orZero();
  bool orShiftFusion(unsigned ShiftOpcode, unsigned Id);
  bool truncShift(unsigned Bits,
                  llvm::ArrayRef<std::pair<unsigned, unsigned>> Forms,
                  uint64_t Other);
  bool truncShiftToByte();
  bool truncToByte();
  bool truncShiftToHalf();
  bool truncMaskToHalf();
  bool truncShiftOfShiftOr();
  bool truncShiftOrToByte();
  bool truncOfTruncation();
  bool zextByteOfHalf();
  bool zextShiftOr();
  bool zextByteMask();
  bool bitcastCreateMap();
  bool extractByteOfBitCast();
  // Selects and extensions of compares.
  llvm::Value *bitCastTo(llvm::Value *V, llvm::Type *Ty);
  llvm::Value *selectOnMask(llvm::Value *M);
  bool selectSignOfNegation();
  bool selectIntegerTestAgainstZero();
  bool selectIntegerCompare();
  bool selectFloatCompare();
  bool zextConstant();
  bool extIntegerCompare(bool Signed);
  bool zextFloatCompare();
  bool sextFloatCompare();
  // Wide stores.
  bool storeSplitWideVector();
  // Calls, compares, extraction.
  bool callFiberId();
  bool callSwapConstant();
  bool icmpSameOperands();
  bool extractCreateMap();

  llvm::Instruction &I;
  llvm::IRBuilder<> B;
  const VGPUTriple &Triple;
};

// The masked-amount shift rule alone (the late pass runs it where the GPU
// masks the amount itself). True when I was rewritten.
bool rewriteMaskedShiftAmount(llvm::Instruction &I);

} // namespace vgpu

#endif // LLVM_VGPU_GPUINSTRUCTIONREWRITER_H
