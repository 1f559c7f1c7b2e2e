//===- VGPUPreRAMIRVerifier.cpp - Checks of code in virtual registers -----===//

#include "VGPUPreRAMIRVerifier.h"

#include "VGPUInstrInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <deque>
#include <string>

using namespace llvm;

static cl::opt<bool> MIRVerifier("mirverifier",
                                 cl::desc("Turn on MIR verification."),
                                 cl::init(false), cl::Hidden);

bool llvm::isMIRVerifierEnabled() { return MIRVerifier; }

VGPUPreRAMIRVerifier llvm::makePreRAMIRVerifier(MachineFunction &MF,
                                                uint32_t Mask) {
  VGPUPreRAMIRVerifier V;
  V.MF = &MF;
  V.MRI = &MF.getRegInfo();
  V.TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&MF.getTarget()));
  V.TII = V.TM->getInstrInfo();
  V.RI = V.TM->getRegisterInfo();
  V.Mask = Mask;
  return V;
}

[[noreturn]] static void failWith(const std::string &Text) {
  errs() << Text;
  ::LLVMAssert(Text.c_str(), "llvm/lib/Target/Pelix/VGPUPreRAMIRVerifier",
               __LINE__);
}

static std::string vregText(Register R, const char *What) {
  return "%vreg" + std::to_string(R.virtRegIndex()) + What;
}

unsigned llvm::verifyPreRAMachineIR(const VGPUPreRAMIRVerifier &V) {
  MachineFunction &MF = *V.MF;
  const Module &M = *MF.getFunction().getParent();
  if (VGPU::isKind1Or15(M) && !VGPU::isKind15(M))
    return 0;
  unsigned NumVRegs = MF.getRegInfo().getNumVirtRegs();
  DenseMap<const MachineBasicBlock *, BitVector> BlockSets;
  DenseMap<const MachineInstr *, BitVector> InstrSets;
  for (MachineBasicBlock &MBB : MF)
    BlockSets[&MBB] = BitVector(NumVRegs);

  // Breadth first from the entry; each block once.
  std::deque<MachineBasicBlock *> Queue;
  SmallPtrSet<MachineBasicBlock *, 32> Queued, Visited;
  if (!MF.empty()) {
    Queue.push_back(&MF.front());
    Queued.insert(&MF.front());
  }
  while (!Queue.empty()) {
    MachineBasicBlock *B = Queue.front();
    Queue.pop_front();
    Queued.erase(B);
    BitVector In(NumVRegs);
    for (MachineBasicBlock *P : B->predecessors())
      In |= BlockSets[P];
    BitVector Cur = In;
    for (MachineInstr &I : B->instrs()) {
      if (I.isBundledWithPred())
        continue;
      for (const MachineOperand &MO : I.operands()) {
        if (!MO.isReg() || !MO.isDef() || !MO.getReg().isVirtual())
          continue;
        unsigned Idx = MO.getReg().virtRegIndex();
        if ((V.Mask & VGPUPreRAMIRVerifier::CheckDoubleDef) && Cur.test(Idx))
          failWith(vregText(MO.getReg(), " has multiple definitions."));
        Cur.set(Idx);
      }
      InstrSets[&I] = Cur;
    }
    BlockSets[B] |= Cur;
    if (Visited.insert(B).second)
      for (MachineBasicBlock *S : B->successors())
        if (S != B && !Visited.count(S) && Queued.insert(S).second)
          Queue.push_back(S);
  }

  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &I : MBB.instrs()) {
      if (I.isBundledWithPred())
        continue;
      if (V.Mask & VGPUPreRAMIRVerifier::CheckParent)
        VGPU_ASSERT(I.getParent() == &MBB,
                    "mirverifier: an instruction outside its block");
      // Variadic descriptors (PHI among them) declare only a minimum.
      if ((V.Mask & VGPUPreRAMIRVerifier::CheckOperandCount) &&
          !I.getDesc().isVariadic())
        VGPU_ASSERT(I.getNumExplicitOperands() == I.getDesc().getNumOperands(),
                    "mirverifier: operand count differs from the opcode's");
      if (!(V.Mask & VGPUPreRAMIRVerifier::CheckUseDef))
        continue;
      auto ISet = InstrSets.find(&I);
      for (unsigned K = 0, E = I.getNumOperands(); K != E; ++K) {
        const MachineOperand &MO = I.getOperand(K);
        if (!MO.isReg() || MO.isDef() || !MO.getReg().isVirtual())
          continue;
        unsigned Idx = MO.getReg().virtRegIndex();
        bool Found;
        if (I.isPHI()) {
          VGPU_ASSERT(K + 1 < E && I.getOperand(K + 1).isMBB(),
                      "mirverifier: a PHI value without its block");
          Found = BlockSets[I.getOperand(K + 1).getMBB()].test(Idx);
        } else {
          Found = ISet != InstrSets.end() && ISet->second.test(Idx);
        }
        if (!Found)
          failWith(vregText(MO.getReg(), " use has no definition."));
      }
    }
  return 0;
}
