//===- LLVMIRGenEmit.cpp - Geometry emission and memory barriers -----------===//
//
// EmitVertex in the entry function writes the stream's packed emit-control
// word into "oMisc" and advances "emit_counter"; the invocation whose
// vertex number ("gs_fiber_id") equals the counter leaves for the geometry
// epilogue. With the vertex-limit guard (the emit flag), emits beyond the
// declared maximum are skipped. Outside the entry function an emit is the
// vendor emit intrinsic. Barriers are fence, barrier and synchronising
// no-op calls with fixed modes.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace {
// Helpers here pass each new instruction to insertInstruction, so the order of C++ calls is the
// order of the generated IR. A load must therefore be requested before the store that changes the
// same global.
Value *loadI32(LLVMIRGen &G, Value *Ptr) {
  auto *L = new LoadInst(G.i32Ty, Ptr, "", false, Align(4));
  G.insertInstruction(L, nullptr, SafeMathNone);
  return L;
}

Value *icmp(LLVMIRGen &G, CmpInst::Predicate P, Value *A, Value *B) {
  auto *I = new ICmpInst(P, A, B);
  G.insertInstruction(I, nullptr, SafeMathNone);
  return I;
}
} // namespace

// Splits the current block on counter >= gsMetaInfo[5] and leaves the insert point in EmitBlock.
// With a limit of 4, counters 0 to 3 enter EmitBlock and 4 jumps to Continue. The current block
// must have no terminator yet, since the branch is appended to it. A true result obliges the
// caller to finish with closeVertexLimitCheck; on false both block references are untouched.
bool LLVMIRGen::emitVertexLimitCheck(BasicBlock *&EmitBlock,
                                     BasicBlock *&Continue) {
  if (!emitFlagEnabled)
    return false;
  VGPU_ASSERT(geometryRecord && geometryRecord->emitCounter && insertBlock,
              "vertex-limit check without the geometry state");
  Value *Counter = loadI32(*this, geometryRecord->emitCounter);
  Value *Reached =
      icmp(*this, ICmpInst::ICMP_UGE, Counter, getI32Constant(gsMetaInfo[5]));
  // The next block is fetched before the two are created, so they land directly behind the current
  // one; at the end of the function it is null and they are appended.
  BasicBlock *After = insertBlock->getNextNode();
  EmitBlock = BasicBlock::Create(*llvmContext, "", currentFunction, After);
  Continue = BasicBlock::Create(*llvmContext, "", currentFunction, After);
  BranchInst::Create(Continue, EmitBlock, Reached, insertBlock);
  setInsertBlock(EmitBlock);
  return true;
}

void LLVMIRGen::closeVertexLimitCheck(BasicBlock *Continue) {
  createBranch(Continue);
  setInsertBlock(Continue);
}

// ORs the fields into one word: the stream number lowest, the cut value 4 as bit 2, the viewport
// from bit 3 and the layer from bit 7. Stream 1 after a cut, with viewport 2 and layer 5, gives 1
// | 4 | 16 | 640 = 661. A field whose global was not registered for the stream adds nothing.
Value *LLVMIRGen::emitStreamControlWord(unsigned Stream) {
  GeometryRecord &R = *geometryRecord;
  Value *Word = getI32Constant(Stream);
  if (R.cutStatus.count(Stream))
    Word = createBinaryOp(Instruction::Or, Word,
                          loadI32(*this, R.cutStatus[Stream]));
  // An out-of-range value is replaced by 0 before the shift, because its high bits would spill
  // into the next field: viewport 16 shifted by 3 would set bit 7, the lowest layer bit.
  auto Bounded = [&](GlobalVariable *G, uint32_t Limit, uint32_t Shift) {
    Value *V = loadI32(*this, G);
    Value *In = icmp(*this, ICmpInst::ICMP_ULT, V, getI32Constant(Limit));
    Value *Part = createSelect(In, V, zeroI32);
    Part = createBinaryOp(Instruction::Shl, Part, getI32Constant(Shift));
    Word = createBinaryOp(Instruction::Or, Word, Part);
  };
  if (R.renderTargetArray.count(Stream))
    Bounded(R.renderTargetArray[Stream], 2048, 7);
  if (R.viewPort.count(Stream))
    Bounded(R.viewPort[Stream], 16, 3);
  return Word;
}

void LLVMIRGen::emitEmitVertex(unsigned Stream) {
  // The entry function is recognised by name. Elsewhere the emit stays an intrinsic call, and the
  // shader flag records that such a call exists.
  if (!currentFunction || currentFunction->getName() != contract::MainFunction) {
    createCallInst(VI::getDeclaration(*module, VI::vgpu_emit_vertex), {}, "",
                   SafeMathNone);
    shaderFlags |= ShaderFlagEmitVertex;
    return;
  }
  VGPU_ASSERT(geometryRecord && geometryRecord->initialised,
              "emit without the geometry state");
  GeometryRecord &R = *geometryRecord;
  BasicBlock *GuardEmit = nullptr, *GuardContinue = nullptr;
  bool Guard = emitVertexLimitCheck(GuardEmit, GuardContinue);
  Value *Counter = loadI32(*this, R.emitCounter);
  Value *Number = loadI32(*this, R.fiberId);
  Value *Mine = icmp(*this, ICmpInst::ICMP_EQ, Counter, Number);
  createStore(emitStreamControlWord(Stream), R.outMisc);
  Value *Next = createBinaryOp(Instruction::Add, Counter, oneI32);
  // Unguarded, the end marker is stored before the branch so that the leaving invocation carries
  // it into the epilogue; the path that stays overwrites it with Counter + 1. Guarded, the
  // incremented value is stored once for both paths.
  createStore(Guard ? Next : getI32Constant(contract::EmitCounterEnd),
              R.emitCounter);

  BasicBlock *Continue;
  // If the block already ends in a terminator, the split moves that terminator to Continue and
  // adds a plain branch, which is erased to make room for the conditional one.
  if (Instruction *Term = insertBlock->getTerminator()) {
    Continue = insertBlock->splitBasicBlock(Term, "");
    insertBlock->getTerminator()->eraseFromParent();
  } else {
    Continue = createBasicBlock("");
  }
  BasicBlock *Target =
      Guard ? BasicBlock::Create(*llvmContext, "", currentFunction, Continue)
            : R.exitBlock;
  VGPU_ASSERT(Target, "emit without the geometry epilogue block");
  BranchInst::Create(Target, Continue, Mine, insertBlock);
  if (!Guard) {
    setInsertBlock(Continue);
    createStore(createBinaryOp(Instruction::Add, Counter, oneI32),
                R.emitCounter);
  } else {
    // In the guarded form the matching invocation marks emitFlag, then goes to the exit block if
    // its number is gsMetaInfo[5] - 1, and otherwise carries on at GuardContinue. With a limit of
    // 4, number 3 exits here.
    setInsertBlock(Target);
    VGPU_ASSERT(R.emitFlag, "guarded emit without the emit flag");
    createStore(getI32Constant(contract::EmitCounterEnd), R.emitFlag);
    Value *Last = icmp(*this, ICmpInst::ICMP_EQ, Number,
                       getI32Constant(gsMetaInfo[5] - 1));
    BranchInst::Create(R.exitBlock, GuardContinue, Last, insertBlock);
    setInsertBlock(Continue);
  }
  // On the path that did not match, the control word and the stream's cut, layer and viewport
  // values are cleared so that they do not carry over into the next emit.
  createStore(zeroI32, R.outMisc);
  if (R.cutStatus.count(Stream))
    createStore(zeroI32, R.cutStatus[Stream]);
  if (R.renderTargetArray.count(Stream))
    createStore(zeroI32, R.renderTargetArray[Stream]);
  if (R.viewPort.count(Stream))
    createStore(zeroI32, R.viewPort[Stream]);
  if (Guard)
    closeVertexLimitCheck(GuardContinue);
}

// Nothing is output here: the value 4 waits in the stream's cut global until emitStreamControlWord
// ORs it into the word of a later emit. The global is created at the first use for each stream,
// and the map entry is filled through the reference.
void LLVMIRGen::emitEndPrimitive(unsigned Stream) {
  VGPU_ASSERT(geometryRecord, "end of primitive outside a geometry shader");
  GlobalVariable *&Cut = geometryRecord->cutStatus[Stream];
  if (!Cut)
    Cut = getOrInsertGlobalInSpace(
        *module, contract::CutStatusPrefix + std::to_string(Stream), i32Ty, 0);
  createStore(getI32Constant(4), Cut);
}

// The no-op takes two 16-bit operands, a constant one and Second, so First has no effect there.
// Other intrinsics take First as one 32-bit operand and ignore Second.
CallInst *LLVMIRGen::emitSyncCall(unsigned Id, uint32_t First,
                                  uint32_t Second) {
  Function *F = VI::getDeclaration(*module, Id);
  if (Id == VI::vgpu_nop_with_sync)
    return createCallInst(F, {oneI16, ConstantInt::get(i16Ty, Second)}, "",
                          SafeMathNone);
  return createCallInst(F, {getI32Constant(First)}, "", SafeMathNone);
}

void LLVMIRGen::emitMemoryBarrier(unsigned Code) {
  switch (Code) {
  case 551:
    emitSyncCall(VI::vorx_mem_fence, 4, 0);
    return;
  case 552: {
    // The feature flag is read only when a feature table exists; without one the fence mode is 1.
    vgpu::VGPUTargetFeatures &F = context->getTargetFeatures();
    bool Bit8 = F.hasTable() && F.hasFlag0(8);
    emitSyncCall(VI::vorx_mem_fence, Bit8 ? 3 : 1, 0);
    return;
  }
  case 553:
    emitSyncCall(VI::vorx_mem_fence, 3, 0);
    return;
  case 554:
    // Stage 5 gets a real barrier followed by the no-op with mode 3, in that order; other stages
    // get just the no-op with mode 2.
    if (stage == 5) {
      emitSyncCall(VI::vorx_barrier, 3, 0);
      emitSyncCall(VI::vgpu_nop_with_sync, 1, 3);
    } else {
      emitSyncCall(VI::vgpu_nop_with_sync, 1, 2);
    }
    return;
  default: // 548 to 550 and any other code
    emitSyncCall(VI::vorx_mem_fence, 2, 0);
    return;
  }
}
