//===- IRGenOperatorTestSupport.h - Operands, functions, folding -*- C++ -*-===//
//
// Shared by the operator, comparison, conversion and maths suites: operands
// over loose values, functions of their own for one computation each, and
// the folding of such a function by LLVM's instruction combining and the
// GPU constant folder, read back as the constants it stores.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_GL_CORE_IRGEN_IRGENOPERATORTESTSUPPORT_H
#define VGLC_TESTS_GL_CORE_IRGEN_IRGENOPERATORTESTSUPPORT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"

#include "llvm/VGPU/VGPUConstantFolder.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"

#include <string>
#include <vector>

namespace vglc_test {

// Operand flag words the operator tests build with.
constexpr uint32_t S = OperandSigned, U = OperandUnsigned;
constexpr uint32_t Half = uint32_t(PrecisionMode::Half);
constexpr uint32_t Byte = uint32_t(PrecisionMode::EightBit);

// An operand over the given values (component I = Vs[I]).
inline IROperand *valuesOperand(LLVMIRGen &G, std::vector<llvm::Value *> Vs,
                                uint32_t Flags = 0) {
  auto Info = G.makeInfo();
  for (unsigned I = 0; I < Vs.size(); ++I)
    Info->setComponent(I, Vs[I]);
  Info->componentCount = int32_t(Vs.size());
  IROperand *Op = G.createOperand(std::move(Info), 0);
  Op->flags = Flags;
  return Op;
}

// An operand over a fresh zero-initialised global Name of Ty (an out
// operand whose stored value a test reads back).
inline IROperand *globalOperand(LLVMIRGen &G, llvm::Type *Ty,
                                const std::string &Name, uint32_t Flags) {
  auto *GV = new llvm::GlobalVariable(*G.module, Ty, false,
                                      llvm::GlobalValue::ExternalLinkage,
                                      llvm::Constant::getNullValue(Ty), Name);
  auto Info = G.makeInfo();
  Info->value = GV;
  Info->storageType = Ty;
  Info->componentCount = 1;
  IROperand *Op = G.createOperand(std::move(Info), 0);
  Op->flags = Flags;
  return Op;
}

inline std::vector<llvm::Value *> components(const IROperand *Op) {
  std::vector<llvm::Value *> Out;
  for (int I = 0; I < Op->info->componentCount; ++I)
    Out.push_back(Op->info->getComponent(unsigned(I)));
  return Out;
}

// Stores every value into a global of its own, so the results stay.
inline void keepValues(LLVMIRGen &G, const std::vector<llvm::Value *> &Vs,
                       const std::string &Prefix) {
  for (unsigned I = 0; I < Vs.size(); ++I) {
    auto *GV = new llvm::GlobalVariable(
        *G.module, Vs[I]->getType(), false,
        llvm::GlobalValue::ExternalLinkage, nullptr,
        Prefix + "." + std::to_string(I));
    G.createStore(Vs[I], GV);
  }
}

// Folds F with instruction combining and the GPU constant folder and
// returns the stored values in order (null for one that did not fold).
inline std::vector<llvm::Constant *> foldStoredValues(llvm::Function &F) {
  llvm::PassBuilder PB;
  llvm::LoopAnalysisManager LAM;
  llvm::FunctionAnalysisManager FAM;
  llvm::CGSCCAnalysisManager CGAM;
  llvm::ModuleAnalysisManager MAM;
  PB.registerModuleAnalyses(MAM);
  PB.registerCGSCCAnalyses(CGAM);
  PB.registerFunctionAnalyses(FAM);
  PB.registerLoopAnalyses(LAM);
  PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
  llvm::FunctionPassManager FPM;
  for (int Round = 0; Round < 3; ++Round) {
    FPM.addPass(llvm::InstCombinePass());
    FPM.addPass(vgpu::VGPUConstantFoldPass());
  }
  FPM.run(F, FAM);
  std::vector<llvm::Constant *> Out;
  for (llvm::Instruction &I : F.getEntryBlock())
    if (auto *S = llvm::dyn_cast<llvm::StoreInst>(&I))
      Out.push_back(llvm::dyn_cast<llvm::Constant>(S->getValueOperand()));
  return Out;
}

// The values of Vs after folding a copy-free function: Vs are stored, F is
// folded, the stored constants come back.
inline std::vector<llvm::Constant *>
foldValues(LLVMIRGen &G, llvm::Function &F,
           const std::vector<llvm::Value *> &Vs) {
  keepValues(G, Vs, F.getName().str());
  return foldStoredValues(F);
}

inline bool isTrue(const llvm::Constant *C) {
  return C && C->isOneValue() && C->getType()->isIntegerTy(1);
}
inline bool isFalse(const llvm::Constant *C) {
  return C && C->isNullValue() && C->getType()->isIntegerTy(1);
}
inline double fpValue(const llvm::Constant *C) {
  auto *F = llvm::dyn_cast_or_null<llvm::ConstantFP>(C);
  if (!F)
    return -12345.0;
  bool Lost = false;
  llvm::APFloat V = F->getValueAPF();
  V.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven,
            &Lost);
  return V.convertToDouble();
}
inline int64_t intValue(const llvm::Constant *C) {
  auto *I = llvm::dyn_cast_or_null<llvm::ConstantInt>(C);
  return I ? I->getSExtValue() : INT64_MIN;
}

// Opcodes (or call names) of the instructions of BB, in order.
inline std::vector<std::string> shape(const llvm::BasicBlock &BB) {
  std::vector<std::string> Out;
  for (const llvm::Instruction &I : BB) {
    if (auto *C = llvm::dyn_cast<llvm::CallInst>(&I)) {
      Out.push_back(C->getCalledFunction()
                        ? C->getCalledFunction()->getName().str()
                        : "call");
    } else if (auto *Cmp = llvm::dyn_cast<llvm::CmpInst>(&I)) {
      Out.push_back(std::string(I.getOpcodeName()) + " " +
                    llvm::CmpInst::getPredicateName(Cmp->getPredicate()).str());
    } else if (!I.isTerminator()) {
      Out.push_back(I.getOpcodeName());
    }
  }
  return Out;
}

inline unsigned countOpcode(const llvm::BasicBlock &BB, unsigned Opcode) {
  unsigned N = 0;
  for (const llvm::Instruction &I : BB)
    N += I.getOpcode() == Opcode;
  return N;
}

// Names of the functions the calls of F's entry block call, in order.
inline std::vector<std::string> calls(const llvm::Function *F) {
  std::vector<std::string> Out;
  for (const llvm::Instruction &I : F->getEntryBlock())
    if (auto *C = llvm::dyn_cast<llvm::CallInst>(&I))
      Out.push_back(C->getCalledFunction()->getName().str());
  return Out;
}

// Parameters First .. First + Count - 1 of F.
inline std::vector<llvm::Value *> args(llvm::Function *F, unsigned First,
                                       unsigned Count) {
  std::vector<llvm::Value *> Out;
  for (unsigned I = 0; I < Count; ++I)
    Out.push_back(F->getArg(First + I));
  return Out;
}

// A by-value matrix operand over Vs (column-major), flags added.
inline IROperand *matrixOperand(LLVMIRGen &G, const std::vector<llvm::Value *> &Vs,
                                unsigned Rows, unsigned Cols,
                                uint32_t Flags = 0) {
  llvm::Value *Table[4][4] = {};
  for (unsigned C = 0; C < Cols; ++C)
    for (unsigned R = 0; R < Rows; ++R)
      Table[C][R] = Vs[C * Rows + R];
  IROperand *M = G.createMatrixOperand(Table, Cols, Rows, 0);
  M->flags |= Flags;
  return M;
}

} // namespace vglc_test

#endif // VGLC_TESTS_GL_CORE_IRGEN_IRGENOPERATORTESTSUPPORT_H
