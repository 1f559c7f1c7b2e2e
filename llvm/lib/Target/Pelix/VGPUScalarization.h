//===- VGPUScalarization.h - Vector values as scalar components -*- C++ -*-===//
//
// VGPUScalarizationPass rewrites every function of a shader module so that
// vector values are carried as scalar components: arithmetic, compares,
// selects, casts, PHIs, loads, element and shuffle operations and the calls
// of element-wise GPU intrinsics become one scalar instruction per
// component, while stores, returns, ordinary calls and the image and
// register intrinsics keep their vectors, rebuilt from the components by
// create.map calls. Combine marker calls tell selection which components
// form one vector.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SCALARIZATION_H
#define VGPU_SCALARIZATION_H

#include "VGPUInstMap.h"

#include "llvm/Pass.h"
#include "llvm/Support/CommandLine.h"

#include <string>

namespace llvm {

class CallInst;
class ExtractElementInst;
class InsertElementInst;
class LoadInst;
class PassRegistry;
class PHINode;
class ShuffleVectorInst;

extern cl::opt<bool> DisableScalarization;
extern cl::opt<bool> EnableLargeCombine;

namespace VGPU {
// The intrinsic family scalarization gives an identifier.
enum class ScalarizeFamily : uint8_t {
  Other,
  Elementwise,
  Conversion,
  DotProduct,
  GlobalGetReg,
  Interpolate,
  Debug,
  NopSyncRequest,
  KeepWhole,
  ScalarOnly
};
ScalarizeFamily getScalarizeFamily(unsigned IntrinsicID);
// The scalar-only list.
bool isScalarOnlyIntrinsic(unsigned IntrinsicID);
} // namespace VGPU

class VGPUScalarizationPass : public ModulePass, private VGPU::VGPUInstMapFrame {
public:
  static char ID;
  VGPUScalarizationPass();

  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  // Answers whether the module changed.
  bool runOnModule(Module &M) override;

  // Rewrites M; true when a function was rewritten.
  bool scalarizeModule(Module &M);

  // Instructions rewritten so far and the record allocators' peak.
  uint64_t getScalarizedCount() const { return Scalarized; }
  size_t getPeakAllocatorBytes() const { return PeakBytes; }

private:
  using VGPUInstMap = VGPU::VGPUInstMap;
  using PendingUses = VGPU::PendingUses;

  void scalarizeArguments(Function &F);
  void scalarizeInstruction(Instruction &I);
  void scalarizeIntrinsicCall(CallInst &CI, unsigned IntrinsicID);

  VGPUInstMap *getOperandInstMap(PendingUses *P, Instruction *I, unsigned K,
                                 bool WantWhole);
  void resolvePendingUses();

  // IR instructions.
  void scalarizeElementwise(Instruction &I);
  void keepWhole(Instruction &I);
  void scalarizeExtractElement(ExtractElementInst &I);
  void scalarizeInsertElement(InsertElementInst &I);
  void scalarizeShuffleVector(ShuffleVectorInst &I);
  void scalarizePHI(PHINode &I);
  void scalarizeLoad(LoadInst &I);
  // Clones I with every operand that is not a constant remapped to component
  // 0 of its record (Only, when set, picks the one operand to remap).
  void cloneScalar(Instruction &I, int Only = -1, bool Remap = true);
  Value *createScalarOp(Instruction &I, VGPUInstMap **Ops, unsigned C);
  // A copy of S named after I with Suffix, with I's location, appended.
  Instruction *appendCopy(Instruction &I, Value *S, const std::string &Suffix);

  // Intrinsic calls.
  void scalarizeMathIntrinsic(CallInst &CI, bool Conversion);
  void scalarizeDotProduct(CallInst &CI, unsigned N);
  void scalarizeGlobalGetReg(CallInst &CI);
  void scalarizeInterpolate(CallInst &CI);
  void scalarizeDbgIntrinsic(CallInst &CI);
  void scalarizeScalarIntrinsic(CallInst &CI);
  void requestNopSync();

  bool IsKind1Or15 = false;
  uint64_t Scalarized = 0;
  size_t PeakBytes = 0;
};

ModulePass *createVGPUScalarizationPass();
void initializeVGPUScalarizationPassPass(PassRegistry &R);

// Registers scalarization, OptimizeVGPU and complex-expression breaking in
// LLVM's registry and their factories ("VGPUScalarization", "OptimizeVGPU",
// "VGPUBreakComplexExpr"); once per process.
void registerVGPUScalarPasses();
void registerVGPUScalarPassFactories();

} // namespace llvm

#endif // VGPU_SCALARIZATION_H
