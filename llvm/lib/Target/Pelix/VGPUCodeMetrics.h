//===- VGPUCodeMetrics.h - Block sizes with the GPU's work counted -*- C++ -*-===//
//
// LLVM's code metrics measure blocks for the loop passes; ours keep those
// counts and also account for GPU work: texture and image accesses, calls
// that must not be duplicated, expensive math, arithmetic cost by precision
// and the distinct textures sampled. For most shader kinds some shader idioms
// (constant extracts, negations, constant loads) are free.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_CODEMETRICS_H
#define VGPU_CODEMETRICS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"

namespace llvm {

class BasicBlock;
class DataLayout;
class TargetTransformInfo;
class Value;

struct VGPUCodeMetrics {
  bool exposesReturnsTwice = false;
  bool isRecursive = false;
  bool containsIndirectBr = false;
  bool usesDynamicAlloca = false;
  unsigned NumInsts = 0;
  unsigned NumBlocks = 0;
  DenseMap<const BasicBlock *, unsigned> NumBBInsts;
  unsigned NumCalls = 0;
  unsigned NumInlineCandidates = 0;
  unsigned NumTextureReadWrites = 0;
  bool hasNonDuplicableCall = false;
  bool hasPointerVectorAccess = false;
  bool freeShaderIdioms = false;
  bool shaderKindChecked = false;
  unsigned NumSamplerCalls = 0;
  unsigned NumExpensiveOps = 0;
  unsigned HalfTypeCost = 0;
  unsigned OtherTypeCost = 0;
  SmallPtrSet<const Value *, 8> SampledTextureSymbols;
  unsigned NumVectorInsts = 0;
  unsigned NumRets = 0;

  // Adds the block; TD and TTI may be null (every cost is then 1).
  void analyzeBasicBlock(const BasicBlock *BB, const DataLayout *TD,
                         const TargetTransformInfo *TTI);
  // Decides freeShaderIdioms once per object.
  void checkShaderKind(const BasicBlock *BB);
};

} // namespace llvm

#endif // VGPU_CODEMETRICS_H
