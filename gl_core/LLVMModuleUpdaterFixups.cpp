//===- LLVMModuleUpdaterFixups.cpp - Small fix-ups of the stage link ------===//
//
// Independent questions and additions the stage-module link asks of a
// stage: whether "main" loops (the clean-up chain then deletes dead loops),
// whether the stage reads the primitive identifier (the linker keeps its
// reservation only where a stage needs it), and the sample-index input that
// makes a fragment stage run once per sample.
//
//===----------------------------------------------------------------------===//
#include "gl_core/LLVMModuleUpdater.h"

#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <vector>

using namespace llvm;
namespace contract = vgpu::contract;

namespace {

// Yields null both when the module has no main and when main is only a declaration, so callers can
// walk the body of whatever they get back. Both callers treat null as a broken precondition, not
// as an ordinary answer.
Function *definedMain(Module &M) {
  Function *F = M.getFunction(contract::MainFunction);
  return F && !F->isDeclaration() ? F : nullptr;
}

// Matches by name prefix, so any overload suffix is accepted. An indirect call has no called
// function and counts as no register read.
bool isRegisterRead(const Instruction &I) {
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && (F->getName().starts_with("llvm.vgpu.global.fget.reg") ||
               F->getName().starts_with("llvm.vgpu.global.iget.reg"));
}

} // namespace

bool LLVMModuleUpdater::mainHasCycle() const {
  Function *Main = definedMain(*module);
  if (!Main)
    VGPU_UNREACHABLE("loop test of a module without main");
  if (Main->size() < 3)
    return false;
  // Depth-first walk: 1 on the stack, 2 finished.
  DenseMap<const BasicBlock *, unsigned> State;
  std::vector<const BasicBlock *> Stack{&Main->getEntryBlock()};
  State[Stack.back()] = 1;
  while (!Stack.empty()) {
    const BasicBlock *Top = Stack.back();
    const BasicBlock *Next = nullptr;
    for (const BasicBlock *S : successors(Top)) {
      // lookup gives 0 for a block not yet in the map, which therefore means unvisited. An edge to
      // a block still on the stack closes a cycle. An edge to a finished one does not: with entry
      // to A and B, both going to C, C is already 2 when B reaches it.
      unsigned St = State.lookup(S);
      if (St == 1)
        return true;
      if (St == 0) {
        Next = S;
        break;
      }
    }
    if (Next) {
      // Marked before its successors are scanned, so a block that branches to itself is caught on
      // the next round.
      State[Next] = 1;
      Stack.push_back(Next);
      continue;
    }
    State[Top] = 2;
    Stack.pop_back();
  }
  return false;
}

bool LLVMModuleUpdater::usesPrimitiveID() const {
  uint32_t Words[contract::DXMetaInfoWords];
  readMetaInfoWords(*module, contract::DXMetaInfo, Words);
  return Words[contract::DXMetaInfoUsageWord] & contract::DXMetaInfoPrimitiveIDBit;
}

// Returns true only if the module was changed. Every test that can return false comes before the
// first modification.
bool LLVMModuleUpdater::addSampleIDInput() {
  NamedMDNode *Inputs = module->getNamedMetadata(contract::SymbolsInput);
  if (!Inputs)
    return false;
  for (MDNode *N : Inputs->operands()) {
    vgpu::VGPUSymbolInfo Info;
    vgpu::decodeSymbolInfo(N, Info);
    if (!Info.value)
      continue;
    uint32_t TypeCode = (Info.field4 >> contract::FormatTypeCodeShift) & 0xFF;
    if (TypeCode == contract::TypeCodeSampleID)
      return false;
    // Tests bits 54 to 56 of the layout word; any one of them set on an interpolated input ends
    // the work without a change.
    if (Info.kind == contract::KindInterpolatedInput &&
        ((Info.layout >> 32) & (7u << 22)))
      return false;
  }
  for (Function &F : *module)
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (auto *CI = dyn_cast<CallInst>(&I))
          if (Function *Callee = CI->getCalledFunction();
              Callee && Callee->getName().starts_with("llvm.vgpu.rgetpos"))
            return false;
  Function *Main = definedMain(*module);
  if (!Main)
    VGPU_UNREACHABLE("sample index of a module without main");
  // The true argument also finds a global with local linkage, so an existing one is reused under
  // its name instead of duplicated.
  GlobalVariable *G = module->getGlobalVariable(contract::SampleID, true);
  if (!G)
    G = new GlobalVariable(*module, i16Ty, false, GlobalValue::ExternalLinkage,
                           UndefValue::get(i16Ty), contract::SampleID);
  G->setAlignment(Align(4));
  vgpu::VGPUSymbolInfo Info;
  Info.value = G;
  Info.kind = contract::KindSystemValueInput;
  Info.field2 = 1;
  Info.fieldList.push_back(contract::TypeCodeSampleID);
  Info.field4 = 0x49004;
  Inputs->addOperand(vgpu::VGPUSymbolInfo::createMDNode(*context, Info));
  Instruction *At = nullptr;
  // Picks the first instruction past the leading allocas and register reads, keeping that group
  // together at the top. For alloca, register read, fadd, the new call goes before the fadd.
  for (Instruction &I : Main->getEntryBlock())
    if (!isa<AllocaInst>(I) && !isRegisterRead(I)) {
      At = &I;
      break;
    }
  auto *Read = cast<Function>(intrinsics.getTernaryI32(54, i16Ty, G->getType()));
  Value *Args[] = {G, zeroI32, oneI32};
  emitIntrinsicCall(Read, Args, "", At ? At : Main->getEntryBlock().getTerminator(),
                    0);
  return true;
}
