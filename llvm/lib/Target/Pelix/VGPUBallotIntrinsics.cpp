//===- VGPUBallotIntrinsics.cpp - Ballots, preamble markers and pipes ----===//
//
// The ballots branch on whether a condition holds for all or any work item
// of the wave: a diamond of the call's block B, a block T for the false path
// and a join J that takes over what was below the call, the result a PHI of
// 1 (from B) and 0 (from T). The preamble start ends its block with SHPS
// and a GETONE branch to the code after the preamble, the code below the call
// going to a block of its own. Selection runs from the bottom of a block up,
// so the code below a call is in place when the call is selected: every
// split moves it to the new block, which then ends the IR block's chain.
// The pipe reservation and commit work on groups of four registers.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

MachineBasicBlock *VGPUFastISel::splitCurrentBlock() {
  MachineBasicBlock *B = FuncInfo.MBB;
  const BasicBlock *BB = B->getBasicBlock();
  MachineBasicBlock *N = MF->CreateMachineBasicBlock(BB);
  MF->insert(std::next(B->getIterator()), N);
  N->splice(N->end(), B, FuncInfo.InsertPt, B->end());
  N->transferSuccessors(B);
  B->addSuccessor(N);
  if (getChainEndBlock(BB) == B)
    setChainEndBlock(BB, N);
  return N;
}

bool VGPUFastISel::selectBallot(const CallBase *CI) {
  bool All = isCallTo(CI, "llvm.vgpu.ball");
  VGPU_ASSERT(All || isCallTo(CI, "llvm.vgpu.bany"),
              "a ballot of an unknown intrinsic");
  VGPU_ASSERT(CI->arg_size() == 1, "a ballot without its condition");
  const Value *Cond = CI->getArgOperand(0);
  Register R = getRegForValue(CI);
  Register Q = getRegForOperand(Cond);
  VGPU_ASSERT(R && Q, "a ballot without registers");

  // B, then the false path T, then the join J with what was below the call.
  MachineBasicBlock *B = FuncInfo.MBB;
  MachineBasicBlock *J = splitCurrentBlock();
  MachineBasicBlock *T = MF->CreateMachineBasicBlock(B->getBasicBlock());
  MF->insert(J->getIterator(), T);
  B->addSuccessor(T);
  T->addSuccessor(J);

  Register T1 = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
  Register T2 = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
  BuildMI(*J, J->begin(), MIMD, TII.get(TargetOpcode::PHI), R)
      .addReg(T1)
      .addMBB(T)
      .addReg(T2)
      .addMBB(B);
  BuildMI(*T, T->end(), MIMD, TII.get(VGPU::HIMOVri), T1).addImm(0).addImm(0);
  BuildMI(*B, B->end(), MIMD, TII.get(VGPU::HIMOVri), T2).addImm(1).addImm(0);

  // The predicate is made where the condition is: in its own block when that
  // is an earlier one, before that block's branch.
  Register P = MRI.createVirtualRegister(&VGPU::PredRCRegClass);
  MachineBasicBlock *At = B;
  MachineBasicBlock::iterator Pos = B->end();
  if (auto *CondI = dyn_cast<Instruction>(Cond))
    if (CondI->getParent() != CI->getParent()) {
      auto It = FuncInfo.MBBMap.find(CondI->getParent());
      if (It != FuncInfo.MBBMap.end() && It->second) {
        At = getChainEndBlock(CondI->getParent());
        Pos = At->getFirstTerminator();
      }
    }
  VII.emitCopy(*At, Pos, MIMD.getDL(), P, Q, false);
  BuildMI(*B, B->end(), MIMD, TII.get(All ? VGPU::BALL : VGPU::BANY))
      .addReg(P)
      .addMBB(J)
      .addImm(1 | 1 << 24);
  // The code before the call goes above the diamond.
  FuncInfo.InsertPt = B->begin();
  return true;
}

bool VGPUFastISel::selectPreambleMarker(const CallBase *CI) {
  if (isCallTo(CI, "llvm.vgpu.preamble.end")) {
    emitSyncInst(VGPU::SHPE);
    return true;
  }
  VGPU_ASSERT(isCallTo(CI, "llvm.vgpu.preamble.begin"),
              "a preamble marker of an unknown intrinsic");
  VGPU_ASSERT(CI->hasOneUser(), "a preamble start without its one user");
  auto *User = dyn_cast<Instruction>(*CI->user_begin());
  VGPU_ASSERT(User, "a preamble start whose user is no instruction");
  const Instruction *Term = User->getParent()->getTerminator();
  VGPU_ASSERT(Term && Term->getNumSuccessors(),
              "a preamble start without a block after the preamble");
  auto It = FuncInfo.MBBMap.find(Term->getSuccessor(0));
  VGPU_ASSERT(It != FuncInfo.MBBMap.end() && It->second,
              "a preamble start without a machine block after the preamble");
  MachineBasicBlock *M = It->second;

  MachineBasicBlock *B = FuncInfo.MBB;
  MachineInstr *Start =
      BuildMI(*B, FuncInfo.InsertPt, MIMD, TII.get(VGPU::SHPS))
          .addMBB(M)
          .addImm(1);
  FuncInfo.InsertPt = std::next(Start->getIterator());
  MachineBasicBlock *N = splitCurrentBlock();
  VTM.setPreambleContinuation(FuncInfo.Fn, N);
  FuncInfo.InsertPt = B->end();
  B->removeSuccessor(N);
  emitGetOneBranch(N, M);
  FuncInfo.InsertPt = Start->getIterator();
  return true;
}

bool VGPUFastISel::selectPipeReserve(const CallBase *CI) {
  VTM.setFunctionAttr(FuncInfo.Fn, 9, 0);
  auto *W = dyn_cast<ConstantInt>(CI->getArgOperand(2));
  VGPU_ASSERT(W, "a pipe reservation whose write flag is not a constant");
  Register R = getRegForValue(CI);
  Register P = getRegForOperand(CI->getArgOperand(0));
  Register N = getRegForOperand(CI->getArgOperand(1));
  VGPU_ASSERT(R && P && N, "a pipe reservation without registers");
  copyToGPR(N, MVT::i32);
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(W->isZero() ? VGPU::PIPRr
                                                        : VGPU::PIPRw));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(R.id() + K), RegState::Define);
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(P.id() + K));
  MIB.addReg(N).addImm(1);
  return true;
}

// The kernel argument behind a pipe: the argument itself, the first
// argument of an intrinsic call, a cast's operand, or the argument stored
// into the local a load reads.
static const Argument *findPipeArgument(const Value *V) {
  for (unsigned Depth = 0; Depth != 64 && V; ++Depth) {
    if (auto *A = dyn_cast<Argument>(V))
      return A;
    if (auto *C = dyn_cast<CallBase>(V)) {
      const Function *F = C->getCalledFunction();
      V = F && F->isIntrinsic() && C->arg_size()
              ? C->getArgOperand(0)->stripPointerCasts()
              : nullptr;
      continue;
    }
    if (auto *B = dyn_cast<CastInst>(V)) {
      V = B->getOperand(0);
      continue;
    }
    if (auto *L = dyn_cast<LoadInst>(V)) {
      const Value *Ptr = L->getPointerOperand()->stripPointerCasts();
      for (const Argument &A : L->getFunction()->args())
        for (const User *U : A.users())
          if (auto *S = dyn_cast<StoreInst>(U))
            if (S->getValueOperand() == &A &&
                S->getPointerOperand()->stripPointerCasts() == Ptr)
              return &A;
      return nullptr;
    }
    return nullptr;
  }
  return nullptr;
}

bool VGPUFastISel::selectGetPipeInfo(const CallBase *CI) {
  VTM.setFunctionAttr(FuncInfo.Fn, 9, 0);
  VGPU_ASSERT(CI->arg_size() == 1, "a pipe information call without its pipe");
  const Argument *A = findPipeArgument(CI->getArgOperand(0));
  VGPU_ASSERT(A, "a pipe that does not come from a kernel argument");
  KernelArgRecord Rec;
  VGPU_ASSERT(VTM.lookupKernelArgRecord(MF, A->getArgNo(), Rec),
              "a pipe argument without its pipe information record");
  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "a pipe information call without result registers");
  MCRegister First = VGPURegisterInfo::fromArchReg(Rec.Reg);
  for (unsigned K = 0; K != 4; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(TargetOpcode::COPY), Register(R.id() + K))
        .addReg(Register(First.id() + K));
  return true;
}

bool VGPUFastISel::selectPipeCommit(const CallBase *CI) {
  VTM.setFunctionAttr(FuncInfo.Fn, 9, 0);
  auto *W = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  VGPU_ASSERT(W, "a pipe commit whose write flag is not a constant");
  Register V = getRegForOperand(CI->getArgOperand(0));
  VGPU_ASSERT(V, "a pipe commit without its reservation");
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(W->isZero() ? VGPU::PIPCr
                                                        : VGPU::PIPCw));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(V.id() + K));
  MIB.addImm(1);
  return true;
}
