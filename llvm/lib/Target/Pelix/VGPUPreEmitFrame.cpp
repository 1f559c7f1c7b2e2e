//===- VGPUPreEmitFrame.cpp - Frame layout and private addresses ----------===//
//
// The simple pipeline runs no prologue pass: a function that still holds
// frame indexes here gets its frame laid out, its stack set up and every
// frame index resolved. Then, in both pipelines, a private load or store
// whose byte offset lies beyond the 13-bit offset of the memory words gets
// the sum in a register first.
//
//===----------------------------------------------------------------------===//

#include "VGPUPreEmit.h"

#include "VGPUFrameLowering.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUWalkAhead.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

bool isSaveRestore(unsigned Opc) {
  return Opc == VGPU::SAVE_TREG16 || Opc == VGPU::SAVE_TREG32 ||
         Opc == VGPU::RESTORE_TREG16 || Opc == VGPU::RESTORE_TREG32;
}

// The index of the address base of a private load or store, or -1.
int privateBaseOperand(const MachineInstr &MI) {
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()) ||
      isSaveRestore(MI.getOpcode()) ||
      VGPUInstrInfo::getOpcodeCategory(MI.getOpcode()) != 6)
    return -1;
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  if (Sub != 2 && Sub != 5)
    return -1;
  const MCInstrDesc &D = MI.getDesc();
  for (unsigned I = 0, E = D.getNumOperands(); I + 1 < E; ++I)
    if (D.operands()[I].OperandType == MCOI::OPERAND_MEMORY)
      return I + 1 < MI.getNumOperands() && MI.getOperand(I).isReg() &&
                     MI.getOperand(I + 1).isImm()
                 ? int(I)
                 : -1;
  return -1;
}

bool hasFrameIndex(const MachineInstr &MI) {
  for (const MachineOperand &MO : MI.operands())
    if (MO.isFI())
      return true;
  return false;
}

// The index of the address base of a private access whose offset does not
// fit the memory word, or -1.
int farBaseOperand(const MachineInstr &MI) {
  int Base = privateBaseOperand(MI);
  if (Base < 0)
    return -1;
  int64_t Off = MI.getOperand(Base + 1).getImm();
  return Off >= -4096 && Off < 4096 ? -1 : Base;
}

// What MI does to R: a read (written too or not) is Read, a write alone Def.
enum class Touch { None, Read, Def };
Touch touchOf(const MachineInstr &MI, MCRegister R) {
  bool Reads = false, Writes = false;
  for (const MachineOperand &MO : MI.operands())
    if (MO.isReg() && MO.getReg() == R)
      (MO.isDef() ? Writes : Reads) = true;
  return Reads ? Touch::Read : Writes ? Touch::Def : Touch::None;
}

// For each of the instructions At (in layout order), whether R holds a
// value that an instruction after it reads before writing it again. The
// block is read forward from each one as far as the next one: past it the
// next one's answer holds.
void liveAfterEach(ArrayRef<std::pair<MachineInstr *, int>> At, MCRegister R,
                   SmallVectorImpl<bool> &Live) {
  Live.assign(At.size(), false);
  for (size_t K = At.size(); K-- != 0;) {
    MachineBasicBlock &B = *At[K].first->getParent();
    bool HasNext = K + 1 != At.size() && At[K + 1].first->getParent() == &B;
    // Bundle by bundle, as the heads' operands name what a bundle does.
    MachineBasicBlock::iterator I(At[K].first), End = B.end();
    if (HasNext)
      End = std::next(MachineBasicBlock::iterator(At[K + 1].first));
    Touch T = Touch::None;
    for (++I; I != End && T == Touch::None; ++I)
      T = touchOf(*I, R);
    if (T != Touch::None) {
      Live[K] = T == Touch::Read;
    } else if (HasNext) {
      Live[K] = Live[K + 1];
    } else {
      for (const MachineBasicBlock *S : B.successors())
        if (S->isLiveIn(R)) {
          Live[K] = true;
          break;
        }
    }
  }
}

} // namespace

void VGPUPreEmit::layOutFrame() {
  MachineFrameInfo &MFI = MF->getFrameInfo();
  const TargetFrameLowering &TFL = *ST->getFrameLowering();
  int64_t Off = 0;
  for (int I = MFI.getObjectIndexBegin(); I < 0; ++I)
    if (!MFI.isDeadObjectIndex(I))
      Off = std::max(Off, MFI.getObjectOffset(I) + int64_t(MFI.getObjectSize(I)));
  // Objects in creation order, each at an address of its own.
  for (int I = 0, E = MFI.getObjectIndexEnd(); I != E; ++I) {
    if (MFI.isDeadObjectIndex(I) || MFI.isVariableSizedObjectIndex(I))
      continue;
    Off = int64_t(alignTo(uint64_t(Off), MFI.getObjectAlign(I)));
    MFI.setObjectOffset(I, Off);
    Off += int64_t(MFI.getObjectSize(I));
  }
  MFI.setStackSize(alignTo(uint64_t(Off), TFL.getStackAlign()));

  MachineBasicBlock &Entry = MF->front();
  TFL.emitPrologue(*MF, Entry);
  for (MachineBasicBlock &B : *MF)
    if (B.isReturnBlock())
      TFL.emitEpilogue(*MF, B);

  const TargetRegisterInfo &TRI = *ST->getRegisterInfo();
  for (MachineBasicBlock &B : *MF)
    for (auto It = B.begin(); It != B.end();) {
      MachineInstr &MI = *It++;
      for (unsigned K = 0; K != MI.getNumOperands(); ++K)
        if (MI.getOperand(K).isFI()) {
          TRI.eliminateFrameIndex(MI, 0, K, nullptr);
          break;
        }
    }
  VGPUFrameLowering::addPlaceholderLiveIns(*MF);
}

bool VGPUPreEmit::finishPrivateAddresses(SmallVectorImpl<MachineInstr *> &Swaps,
                                         bool &Collected,
                                         BlockLists &Lists) {
  bool Changed = false;
  // One walk looks for frame indexes and collects the far accesses, the
  // source swaps and the lists of the pseudo removal: the rewrites add ALU
  // instructions alone, which are no accesses, and leave every other
  // instruction as it was.
  bool Frame = false;
  SmallVector<std::pair<MachineInstr *, int>, 16> Far;
  Lists.clear();
  Lists.endBlock();
  for (MachineBasicBlock &B : *MF) {
    VGPUWalkAhead Ahead(B);
    for (MachineInstr &MI : B.instrs()) {
      Ahead.step();
      Lists.Instrs.push_back(&MI);
      if (MI.isBundledWithPred())
        continue;
      if (hasFrameIndex(MI)) {
        Frame = true;
        break;
      }
      int Base = farBaseOperand(MI);
      if (Base >= 0)
        Far.push_back({&MI, Base});
      if (wantsSourceSwap(MI))
        Swaps.push_back(&MI);
      if (isRemovedPseudo(MI))
        Lists.Pseudos.push_back(&MI);
    }
    if (Frame)
      break;
    Lists.endBlock();
  }
  Collected = !Frame;
  // An added instruction leaves the lists behind.
  if (Frame || !Far.empty())
    Lists.clear();
  if (Frame) {
    // The layout moves offsets: the accesses are collected again.
    Swaps.clear();
    layOutFrame();
    Changed = true;
    Far.clear();
    for (MachineBasicBlock &B : *MF)
      for (MachineInstr &MI : B) {
        int Base = farBaseOperand(MI);
        if (Base >= 0)
          Far.push_back({&MI, Base});
      }
  }
  // Read before any rewrite: each answer reads the instructions after its
  // access, which the rewrites of the accesses before it leave alone.
  SmallVector<bool, 16> TempLive;
  liveAfterEach(Far, VGPU::HW_TREG32, TempLive);
  for (size_t F = 0; F != Far.size(); ++F) {
    auto [MIp, Base] = Far[F];
    MachineInstr &MI = *MIp;
    MachineBasicBlock &B = *MI.getParent();
    MachineBasicBlock::iterator It = MI.getIterator();
    int64_t Off = MI.getOperand(Base + 1).getImm();
    Register R = MI.getOperand(Base).getReg();
    DebugLoc DL = MI.getDebugLoc();
    // The sum goes into the scratch register when nothing waits for its
    // value; else the base moves by the offset and back.
    bool InPlace = TempLive[F] && R != VGPU::HW_TREG32;
    Register T = InPlace ? R : Register(VGPU::HW_TREG32);
    if (InPlace)
      for (unsigned K = 0; K != MI.getNumOperands(); ++K)
        VGPU_ASSERT(int(K) == Base || !MI.getOperand(K).isReg() ||
                        MI.getOperand(K).getReg() != R ||
                        MI.getOperand(K).isDef(),
                    "a private store of its own address register with the "
                    "scratch register taken");
    auto Add = [&](MachineBasicBlock::iterator At, Register Dst, Register Src,
                   int64_t V) {
      if (V >= -1024 && V < 1024) {
        BuildMI(B, At, DL, TII->get(VGPU::IADDri), Dst).addReg(Src).addImm(V).addImm(1);
        return;
      }
      VGPU_ASSERT(!InPlace, "a private offset beyond an immediate with the "
                            "scratch register taken");
      BuildMI(B, At, DL, TII->get(VGPU::IMOVri), Dst).addImm(V).addImm(1);
      MachineInstr *Sum =
          BuildMI(B, At, DL, TII->get(VGPU::IADDrr), Dst).addReg(Dst).addReg(Src).addImm(1);
      // A sum whose sources change places leaves the swaps to their walk.
      if (wantsSourceSwap(*Sum))
        Collected = false;
    };
    Add(It, T, R, Off);
    MI.getOperand(Base).setReg(T);
    MI.getOperand(Base).setIsKill(false);
    MI.getOperand(Base + 1).setImm(0);
    if (InPlace) {
      bool Overwritten = false;
      for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.isDef() && MO.getReg() == R)
          Overwritten = true;
      if (!Overwritten)
        Add(std::next(It), R, R, -Off);
    }
    Changed = true;
  }
  return Changed;
}
