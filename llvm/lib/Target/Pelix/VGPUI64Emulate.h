//===- VGPUI64Emulate.h - i64 values carried as 32-bit halves --*- C++ -*-===//
//
// VGPUI64EmulatePass rewrites the functions of compute-like modules so that
// no instruction computes on i64: an i64 becomes a pair of i32 halves (a
// create.map call joins them where a whole value is needed), a type holding
// i64 becomes its 32-bit mapping (i64 -> <2 x i32>), and values crossing a
// call or a return are composed again. Memory keeps its layout; pointers are
// opaque and keep their types.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_I64EMULATE_H
#define VGPU_I64EMULATE_H

#include "VGPUInstMap.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Pass.h"
#include "llvm/Support/CommandLine.h"

#include <string>

namespace llvm {

class BinaryOperator;
class CallInst;
class DataLayout;
class PassRegistry;
class TargetLowering;

extern cl::opt<bool> DisableI64Emulation;

namespace VGPU {
// i64 -> <2 x i32>, <N x i64> -> <2N x i32>, arrays of those element-wise;
// every other type unchanged.
Type *mapTypeTo32(Type *T);
// The reverse mapping for vectors of an even number of i32 and arrays of
// them; every other type unchanged.
Type *mapTypeTo64(Type *T);
// i64, vectors of i64 and arrays of either.
bool containsI64Type(Type *T);
// Intrinsics whose i64 operands are handed over composed and whose i64
// result is split again.
bool isOperandConversionIntrinsic(StringRef Name);
} // namespace VGPU

class VGPUI64EmulatePass : public ModulePass, private VGPU::VGPUInstMapFrame {
public:
  static char ID;
  VGPUI64EmulatePass();
  explicit VGPUI64EmulatePass(const TargetLowering *TL);

  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  // Answers whether the module changed.
  bool runOnModule(Module &M) override;

  // Rewrites M; true when a function was rewritten.
  bool emulateModule(Module &M);

  uint64_t getEmulatedCount() const { return Emulated; }

private:
  using VGPUInstMap = VGPU::VGPUInstMap;
  using PendingUses = VGPU::PendingUses;

  VGPU::ComponentShape getComponentShape(Type *T) const override;
  void missingOriginal() override {}

  void emulateArguments(Function &F);
  void emulateInstruction(Instruction &I);
  void emulateIntrinsicCall(CallInst &CI);

  // The record carrying operand N of I; W asks for the combined form.
  VGPUInstMap *splitOperand(PendingUses *P, Instruction *I, unsigned N, bool W);
  Instruction *makeIdentityCopy(Value *V, Type *T, const Twine &Name);
  Value *composeI64(Value *Lo, Value *Hi);
  CallInst *buildMapCall(VGPUInstMap &R, unsigned Mode, unsigned First,
                         unsigned Count);
  void buildCreateMap2(VGPUInstMap &R);
  void splitCombined(VGPUInstMap &R);
  Instruction *retypeTo32(Value *V, VGPUInstMap *R);
  Instruction *retypeTo64(Value *V, VGPUInstMap *R);
  Instruction *buildPieceOp(Instruction &S, VGPUInstMap **Ops, unsigned K,
                            const Twine &Name);
  void resolvePending();

  // Common steps around a routine.
  VGPUInstMap *begin(Instruction &S, PendingUses *&P);
  Instruction *add(Instruction *I);
  Value *piece(VGPUInstMap *R, unsigned K) const;
  Value *wholeOf(VGPUInstMap *R) const;
  // An operand handed across a call or return boundary.
  Value *boundaryValue(PendingUses *P, Instruction &S, unsigned N);
  void setPair(VGPUInstMap *R, Value *Lo, Value *Hi);
  unsigned pointerBits(unsigned AddrSpace) const;

  // Routines.
  void emulateGeneric(Instruction &S);
  void emulateClone(Instruction &S);
  void emulateUnsupported(Instruction &S);
  void emulateAdd(BinaryOperator &S);
  void emulateSub(BinaryOperator &S);
  void emulateCarryChain(BinaryOperator &S, unsigned Id, const char *LoName);
  void emulateMul(BinaryOperator &S);
  void emulateShift(BinaryOperator &S);
  void emulateICmp(ICmpInst &S);
  void emulateSelect(SelectInst &S);
  void emulateExtend(CastInst &S);
  void emulateTrunc(CastInst &S);
  void emulateBitCast(CastInst &S);
  void emulatePtrToInt(CastInst &S);
  void emulateIntToPtr(CastInst &S);
  void emulateLoad(LoadInst &S);
  void emulateStore(StoreInst &S);
  void emulateGEP(GetElementPtrInst &S);
  void emulateAlloca(AllocaInst &S);
  void emulatePHI(PHINode &S);
  void emulateSwitch(SwitchInst &S);
  void emulateRet(ReturnInst &S);
  void emulateCallWithI64(Instruction &S);
  Value *elementIndex(PendingUses *P, Instruction &S, unsigned N);
  void emulateExtractElement(ExtractElementInst &S);
  void emulateInsertElement(InsertElementInst &S);
  void emulateShuffleVector(ShuffleVectorInst &S);
  // Intrinsic families.
  void emulateElementwiseCall(CallInst &S);
  void emulateOperandConversionCall(CallInst &S);
  void emulateDebugIntrinsic(CallInst &S);
  void emulateAbs(CallInst &S);
  void emulateMinMax(CallInst &S, bool Signed, bool Max);
  void emulateCountZeros(CallInst &S, bool Leading);
  void emulatePopCount(CallInst &S);
  void emulateMapCall(CallInst &S, bool Map, unsigned N);
  bool isSingleSourceCombine(CallInst &S, unsigned N);
  void emulateDotProduct(CallInst &S, unsigned N);
  void emulateInterpolate(CallInst &S);
  void splitVectorResult(VGPUInstMap *R, Instruction *L);
  void emulateMemoryLoad(CallInst &S, bool Ldx);
  void emulateMemoryStore(CallInst &S, bool Stx);
  void emulateLoadComponent(CallInst &S);
  void emulateGlobalGetReg(CallInst &S);
  void emulateSubGroupBroadcast(CallInst &S);
  void emulateShuffle(CallInst &S);

  bool involvesI64(const Instruction &S) const;

  const TargetLowering *TL = nullptr;
  Function *ComposeDecl = nullptr;
  // Placeholders of values not yet rewritten: the stand-ins handed out for
  // their pieces, their combined and their whole forms.
  struct Placeholder {
    Instruction *Pieces[VGPUInstMap::NumSlots] = {};
    Instruction *Combined = nullptr;
    Instruction *Whole = nullptr;
  };
  DenseMap<Value *, Placeholder *> Placeholders;
  uint64_t Emulated = 0;
};

ModulePass *createVGPUI64EmulatePass(const TargetLowering *TL = nullptr);
void initializeVGPUI64EmulatePassPass(PassRegistry &R);
// Registers the pass in LLVM's registry and its factory
// "VGPUI64EmulatePass"; once per process.
void registerVGPUI64EmulatePass();

} // namespace llvm

#endif // VGPU_I64EMULATE_H
