//===- VGPUBreakComplexExprUtils.h - Shared IR rewriting helpers -*- C++ -*-===//
//
// The selector takes one instruction at a time and cannot select a constant
// expression nested in an operand; these helpers turn such expressions into
// instructions, gather scalars into vectors with the create.map intrinsics and
// fuse floating multiply-add patterns into the GPU's mad. They are shared by
// the IR passes that run before selection.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_BREAKCOMPLEXEXPRUTILS_H
#define VGPU_BREAKCOMPLEXEXPRUTILS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Support/Allocator.h"

namespace llvm {

class CallInst;
class Constant;
class ConstantFP;
class Instruction;
class Type;
class Value;

namespace VGPU {

// A first-in first-out list of instructions without duplicates. Nodes come
// from an arena and are recycled through a free list.
class InstructionWorklist {
public:
  InstructionWorklist() = default;
  InstructionWorklist(const InstructionWorklist &) = delete;
  InstructionWorklist &operator=(const InstructionWorklist &) = delete;

  // Appends I unless it is queued already.
  void push(Instruction *I);
  // The front instruction, taken off the list; null when empty.
  Instruction *pop();
  // Takes I off the list when it is queued.
  void remove(Instruction *I);
  bool contains(const Instruction *I) const { return Members.count(I); }
  bool empty() const { return Count == 0; }
  unsigned size() const { return Count; }

private:
  struct Node {
    Instruction *I;
    Node *Next, *Prev;
  };
  Node *find(const Instruction *I) const;
  void unlink(Node *N);

  BumpPtrAllocatorImpl<MallocAllocator, 4096> Arena;
  Node *Head = nullptr, *Tail = nullptr, *Free = nullptr;
  unsigned Count = 0;
  SmallPtrSet<const Instruction *, 32> Members;
};

// Breaks the constant-expression operands of I into instructions, queues them
// and, when anything changed, I itself.
bool breakConstantExpressions(Instruction *I, InstructionWorklist &W);
// The same, given the intrinsic I calls (0 for none).
bool breakConstantExpressions(Instruction *I, InstructionWorklist &W,
                              unsigned CalleeID);

// The instruction form of K placed before P; null for constants without one.
Instruction *convertConstantExpr(Constant *K, Instruction *P);

// Lane counts with a create.map intrinsic: 2, 3, 4, 5, 8, 10, 14 and 16.
bool isSupportedCreateMapSize(unsigned Count);
// The create.map intrinsic of a count; any other count is fatal.
unsigned getCreateMapIntrinsic(bool IsInteger, unsigned Count);
// The combine intrinsic of a count (2 to 32); any other count is fatal.
unsigned getCombineIntrinsic(bool IsInteger, unsigned Count);
bool isCombineIntrinsicID(unsigned Id);
bool isCreateMapIntrinsicID(unsigned Id);
// True when V is a call of a combine intrinsic.
bool isCombineCall(const Value *V);
bool isCreateMapCall(const Value *V);

// Builds the vector VT from the first Count scalars before P: a create.map
// call for the supported counts, an insertelement chain otherwise.
Value *buildVector(Type *VT, ArrayRef<Value *> Scalars, unsigned Count,
                   Instruction *P);

// True when C equals 1.0 (or -1.0 with Negative) converted into C's format
// with the target's rounding mode.
bool isExactlyUnit(const ConstantFP *C, bool Negative);

// New unnamed calls of mad, absneg (mode 0 abs, 1 negate, 2 negated abs) and
// rcp before an instruction, with its debug location.
CallInst *createMad(Instruction *Before, Value *A, Value *B, Value *C);
CallInst *createAbsNeg(Instruction *Before, Value *X, unsigned Mode);
CallInst *createRcp(Instruction *Before, Value *X);

// Multiply-add fusion on scalar half and float; the uses are replaced, the
// instruction stays.
bool fuseMulAdd(Instruction *FAdd);
bool fuseMulSub(Instruction *FSub);
bool simplifyMulByUnit(Instruction *FMul);
// Instructions whose operands can carry the negate and absolute modifiers.
bool acceptsSourceModifier(const Instruction *I);

} // namespace VGPU
} // namespace llvm

#endif // VGPU_BREAKCOMPLEXEXPRUTILS_H
