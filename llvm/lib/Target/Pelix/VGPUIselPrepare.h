//===- VGPUIselPrepare.h - The last IR pass before selection -----*- C++ -*-===//
//
// Rewrites each function of a shader or kernel into the forms the fast
// selector expects: vector operations become lanes gathered by create.map,
// floating-point patterns become mad, absneg and rcp, temp-register globals
// are reached through their intrinsics, barriers stand alone in their blocks,
// yields are numbered, sub-group shuffles and ballots are expanded and combine
// hints keep at most four instruction operands.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ISELPREPARE_H
#define VGPU_ISELPREPARE_H

#include "VGPUBreakComplexExprUtils.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Support/CommandLine.h"

namespace llvm {

class BasicBlock;
class CallInst;
class DataLayout;
class DominatorTree;
class Function;
class GetElementPtrInst;
class GlobalVariable;
class Instruction;
class Module;
class ScalarEvolution;
class TargetLowering;
class Value;
class VGPUTargetMachine;

extern cl::opt<bool> EnableCombineAwareDCE;
extern cl::opt<bool> EnableStrictCombine;

// LLVM's trivially-dead test with uses by combine calls ignored.
bool isCombineAwareTriviallyDead(Instruction *I);

class VGPUISelPrepare {
public:
  // TM may be null (a pass made by name): then yields are counted by the
  // pass object and no cast is sunk.
  VGPUISelPrepare(VGPUTargetMachine *TM, bool SplitCriticalEdges);

  // DT and SE are used only for modules of language 7 and kind 7.
  bool runOnFunction(Function &F, DominatorTree *DT, ScalarEvolution *SE);

  bool deleteDeadCombineAware(Value *V);
  void emitCombineGroup(ArrayRef<Value *> Run, BasicBlock *B, CallInst *K);
  void scalarizeVectorValue(SmallVectorImpl<Value *> &Lanes, Value *V,
                            Instruction *P);
  CallInst *getTempRegsBase(GlobalVariable *G, Instruction *At);
  bool lowerTempRegRead(Instruction *W);
  bool splitAtBarrier(Instruction *I);

  unsigned getYieldCount() const;

private:
  // Driver pieces.
  bool dispatch(Instruction *W);
  bool combineUpkeep(Instruction *W);
  bool strictCombinePhase(BasicBlock *B);
  bool rebaseLoadComponents();
  void push(Value *V);
  void erase(Instruction *I);
  void replace(Instruction *W, Value *V);
  void replaceAndErase(Instruction *W, Value *V);

  // Rewrite families.
  bool visitFAdd(Instruction *W);
  bool visitFSub(Instruction *W);
  bool visitFMul(Instruction *W);
  bool visitFDiv(Instruction *W);
  bool visitFNeg(Instruction *W);
  bool visitMad(CallInst *W);
  bool visitNestedModifier(CallInst *W, unsigned OuterMode);
  bool visitRcp(CallInst *W);
  bool visitFMulAdd(CallInst *W);
  bool visitPHI(Instruction *W);
  bool splitVectorSelect(Instruction *W);
  bool splitVectorBinary(Instruction *W);
  bool splitVectorCast(Instruction *W);
  bool visitExtractElement(Instruction *W);
  bool visitInsertElement(Instruction *W);
  bool visitShuffleVector(Instruction *W);
  bool visitCreateMap(CallInst *W);
  void testBarrierCandidate(CallInst *W);
  void reissueAfterBarrier(Instruction *SplitPoint);
  bool sinkNoopCast(Instruction *W);
  bool visitLShr(Instruction *W);
  bool visitSelect(Instruction *W);
  bool visitISelX(CallInst *W);
  bool visitGEP(Instruction *W);
  bool visitRounding(CallInst *W);
  bool visitWorkaroundMask(CallInst *W);
  bool visitIntegerSampler(CallInst *W);
  bool lowerTempRegWrite(Instruction *W);
  bool numberYield(CallInst *W);
  bool visitShuffle(CallInst *W, bool Float);
  bool visitBallot(CallInst *W, bool Lsb);
  bool isBarrierCall(const Instruction *I) const;

  VGPUTargetMachine *TM;
  const TargetLowering *TLI = nullptr;
  bool SplitCriticalEdges;
  Module *M = nullptr;
  const DataLayout *TD = nullptr;
  DominatorTree *DT = nullptr;
  ScalarEvolution *SE = nullptr;
  unsigned Language = 0, Kind = 0;
  unsigned OwnYieldCount = 0;

  Instruction *Cursor = nullptr;
  VGPU::InstructionWorklist *WL = nullptr;
  bool Changed = false;
  bool CombineErased = false;
  SmallVector<WeakVH, 8> CombineList;
  // Asked several times of every instruction; the pass erases and renames
  // no function.
  mutable vgpu::CalleeIntrinsicIDs CalleeIDs;
  SmallVector<WeakVH, 4> KernelArgGEPs;
  bool KernelArgGEPsPending = false;
  SmallVector<CallInst *, 8> RebasedUsers;
  SmallVector<WeakVH, 8> BarrierCandidates;
  SmallPtrSet<const BasicBlock *, 32> Visited;
  DenseMap<const GlobalVariable *, WeakVH> TempRegBases;
};

} // namespace llvm

#endif // VGPU_ISELPREPARE_H
