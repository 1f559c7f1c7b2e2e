//===- VGPUFrameLowering.cpp - The GPU's frame lowering -------------------===//

#include "VGPUFrameLowering.h"
#include "VGPUInstrInfo.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {

// A function of this name is an entry function to the prologue and a subroutine to the epilogue.
// Its prologue saves no transfer registers and starts HW_SP from the constant 0, while its
// epilogue reloads both registers from slots 0 and 4.
constexpr const char *YieldRestoreName = "__vorx_internal_yield_restore";

// The const is cast away because the prologue records state in the target machine: whether the
// stack is used, the running stack total and a function attribute.
VGPUTargetMachine &targetOf(const MachineFunction &MF) {
  return const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
}

// Entry functions: the yield-restore function counts as one for the
// prologue only.
bool isEntry(const MachineFunction &MF, bool Epilogue) {
  const Function &F = MF.getFunction();
  if (F.getName() == "main" || vgpu::isKernel(F))
    return true;
  return !Epilogue && F.getName() == YieldRestoreName;
}

bool isMidSet(const MachineFunction &MF) {
  return VGPU::isShaderKindInMidSet(*MF.getFunction().getParent());
}

const MCInstrDesc &desc(const MachineFunction &MF, unsigned Opc) {
  return MF.getSubtarget().getInstrInfo()->get(Opc);
}

// The adjustment of HW_SP by F. Below 1024 one add; else through HW_TREG32
// (S2), or in an entry function of the mid set through R0_a (S3 on entry,
// S7 on exit). A subroutine saved HW_TREG32 where R0_a would go: it always
// takes HW_TREG32.
void emitAdjustment(MachineFunction &MF, MachineBasicBlock &MBB,
                    MachineBasicBlock::iterator Pos, int64_t F, uint64_t Size,
                    bool Epilogue) {
  DebugLoc DL;
  const VGPUInstrInfo &TII = *targetOf(MF).getInstrInfo();
  const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
  // Size is the magnitude and F the signed step, -Size on exit. A frame of 1023 bytes still fits
  // the single add; 1024 goes through a register.
  if (Size < 1024) {
    BuildMI(MBB, Pos, DL, desc(MF, VGPU::IADDri), VGPU::HW_SP)
        .addReg(VGPU::HW_SP)
        .addImm(F)
        .addImm(1);
    return;
  }
  if (!isMidSet(MF) || !isEntry(MF, Epilogue)) {
    BuildMI(MBB, Pos, DL, desc(MF, VGPU::IMOVri), VGPU::HW_TREG32).addImm(F).addImm(1);
    BuildMI(MBB, Pos, DL, desc(MF, VGPU::IADDrr), VGPU::HW_SP)
        .addReg(VGPU::HW_SP)
        .addReg(VGPU::HW_TREG32)
        .addImm(1);
    return;
  }
  // R0_a may hold a live value here, so it is spilled around its use as scratch. On entry it is
  // stored at HW_SP+0 before the move and reloaded through frame index -1 after it. On exit the
  // two forms swap, because HW_SP is still moved at the spill and back in place at the reload.
  if (!Epilogue) {
    auto B = BuildMI(MBB, Pos, DL, desc(MF, VGPU::FSTOREp)).addReg(VGPU::HW_SP).addImm(0);
    for (int K = 0; K != 4; ++K)
      B.addReg(VGPU::R0_a);
    B.addImm(1).addImm(0);
  } else {
    TII.storeRegToStackSlot(MBB, Pos, VGPU::R0_a, true, -1, &VGPU::FullRCRegClass, TRI,
                            Register());
  }
  BuildMI(MBB, Pos, DL, desc(MF, VGPU::IMOVri), VGPU::R0_a).addImm(F).addImm(1);
  BuildMI(MBB, Pos, DL, desc(MF, VGPU::IADDrr), VGPU::HW_SP)
      .addReg(VGPU::HW_SP)
      .addReg(VGPU::R0_a)
      .addImm(1);
  if (!Epilogue)
    TII.loadRegFromStackSlot(MBB, Pos, VGPU::R0_a, -1, &VGPU::FullRCRegClass, TRI,
                             Register());
  else
    BuildMI(MBB, Pos, DL, desc(MF, VGPU::FLOADp), VGPU::R0_a)
        .addReg(VGPU::HW_SP)
        .addImm(0)
        .addImm(1);
}

void markEntrySlotDead(MachineFunction &MF) {
  MachineFrameInfo &MFI = MF.getFrameInfo();
  // Without a fixed object the first index would be 0, an ordinary stack object, so nothing is
  // removed then.
  if (MFI.getNumFixedObjects())
    MFI.RemoveStackObject(MFI.getObjectIndexBegin());
}

} // namespace

bool VGPUFrameLowering::isFrameless(const MachineFunction &MF, bool Epilogue) {
  const Module &M = *MF.getFunction().getParent();
  bool Applies = VGPU::isKind15(M) ||
                 (isEntry(MF, Epilogue) && VGPU::isShaderKindInMidSet(M) &&
                  targetOf(MF).getLeafFlag(MF.getFunction()));
  if (!Applies)
    return false;
  // With no function info both values count as 0, so just an empty frame qualifies. With a
  // FixedFrameSize of 8, a stack size of 8 is frameless and one of 24 is not, and a nonzero
  // SavedAroundBarrier rules it out at any size.
  const VGPUMachineFunctionInfo *FI = MF.getInfo<VGPUMachineFunctionInfo>();
  uint32_t EntryBytes = FI ? FI->FixedFrameSize : 0;
  uint8_t Saved = FI ? FI->SavedAroundBarrier : 0;
  return !Saved && EntryBytes == MF.getFrameInfo().getStackSize();
}

void VGPUFrameLowering::emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const {
  if (isFrameless(MF, false)) {
    markEntrySlotDead(MF);
    return;
  }
  VGPUTargetMachine &TM = targetOf(MF);
  uint64_t Size = MF.getFrameInfo().getStackSize();
  const Function &F = MF.getFunction();
  bool YieldRestore = F.getName() == YieldRestoreName;
  bool Entry = isEntry(MF, false);
  if (Size) {
    VGPU_ASSERT(!YieldRestore || Size % 4 == 0, "yield-restore frame not a multiple of 4");
    TM.setUsesStack(true);
    // The total adds up over functions, and a negative value counts as 0: from -1, frames of 64
    // and then 32 bytes give 64 and then 96.
    TM.setTotalStackSize(std::max<int64_t>(TM.getTotalStackSize(), 0) + int64_t(Size));
  }
  // The stack-use flag lives in the target machine, not in the function. An entry function without
  // a frame therefore still gets its HW_SP set once the flag is on.
  if (Entry && !Size && !TM.getUsesStack()) {
    TM.setFunctionAttr(&F, 16, 0);
    return;
  }
  DebugLoc DL;
  // Every insertion at Top lands ahead of the block's old first instruction, so the set-up code
  // runs in the order it is built here.
  MachineBasicBlock::iterator Top = MBB.begin();
  // The saves must precede the adjustment: the slots are offsets 4 and 0 from the caller's HW_SP,
  // and a frame of 1024 bytes or more overwrites HW_TREG32.
  if (!Entry) {
    auto S = BuildMI(MBB, Top, DL, desc(MF, VGPU::SAVE_TREG16)).addReg(VGPU::HW_SP).addImm(4);
    for (int K = 0; K != 4; ++K)
      S.addReg(VGPU::HW_TREG16);
    S.addImm(1).addImm(1);
    auto T = BuildMI(MBB, Top, DL, desc(MF, VGPU::SAVE_TREG32)).addReg(VGPU::HW_SP).addImm(0);
    for (int K = 0; K != 4; ++K)
      T.addReg(VGPU::HW_TREG32);
    T.addImm(1).addImm(1);
  }
  if (YieldRestore)
    BuildMI(MBB, Top, DL, desc(MF, VGPU::IMOVri), VGPU::HW_SP).addImm(0).addImm(4097);
  const MachineBasicBlock *Start = nullptr;
  if (Entry && !YieldRestore) {
    Module &M = *const_cast<Module *>(F.getParent());
    // One global is made per entry function that gets here; LLVM renames the later ones to keep
    // names unique within the module.
    auto *GV = new GlobalVariable(M, Type::getInt32Ty(M.getContext()), /*isConstant=*/true,
                                  GlobalValue::PrivateLinkage,
                                  ConstantInt::get(Type::getInt32Ty(M.getContext()), 0),
                                  "StackStartAddr");
    const auto &Starts = TM.getObjGenState().StartBlocks;
    auto It = Starts.find(F.getName().str());
    Start = It == Starts.end() ? nullptr : It->second;
    // StartBlocks is keyed by function name, so a block of another MachineFunction can turn up; it
    // is dropped and HW_SP is set in the prologue block instead. The check reads the block's
    // parent, so a recorded block must still exist.
    if (Start && Start->getParent() != &MF)
      Start = nullptr;
    MachineBasicBlock &B = Start ? *const_cast<MachineBasicBlock *>(Start) : MBB;
    // Ahead of the adjustment when it goes into the entry block.
    BuildMI(B, Start ? B.begin() : Top, DL, desc(MF, VGPU::IMOVri), VGPU::HW_SP)
        .addGlobalAddress(GV)
        .addImm(4097);
  }
  if (Size)
    emitAdjustment(MF, MBB, Top, int64_t(Size), Size, false);
}

void VGPUFrameLowering::emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const {
  if (isFrameless(MF, true)) {
    markEntrySlotDead(MF);
    return;
  }
  uint64_t Size = MF.getFrameInfo().getStackSize();
  MachineBasicBlock::iterator Pos = MBB.end();
  // The code goes before the block's last instruction, which keeps a closing return last; an empty
  // block takes it at its end.
  if (!MBB.empty())
    Pos = std::prev(MBB.end());
  if (Size)
    emitAdjustment(MF, MBB, Pos, -int64_t(Size), Size, true);
  // The reloads mirror the prologue's saves and need HW_SP back at the caller's value, so they
  // follow the adjustment. That also puts back HW_TREG32 after a large frame used it as scratch.
  if (!isEntry(MF, true)) {
    DebugLoc DL;
    BuildMI(MBB, Pos, DL, desc(MF, VGPU::RESTORE_TREG32), VGPU::HW_TREG32)
        .addReg(VGPU::HW_SP)
        .addImm(0)
        .addImm(1)
        .addImm(1);
    BuildMI(MBB, Pos, DL, desc(MF, VGPU::RESTORE_TREG16), VGPU::HW_TREG16)
        .addReg(VGPU::HW_SP)
        .addImm(4)
        .addImm(1)
        .addImm(1);
  }
}

bool VGPUFrameLowering::hasFP(const MachineFunction &MF) const {
  return MF.getFrameInfo().hasVarSizedObjects();
}

StackOffset VGPUFrameLowering::getFrameIndexReference(const MachineFunction &MF, int FI,
                                                      Register &FrameReg) const {
  if (hasFP(MF))
    return TargetFrameLowering::getFrameIndexReference(MF, FI, FrameReg);
  const MachineFrameInfo &MFI = MF.getFrameInfo();
  FrameReg = VGPU::HW_SP;
  // Offsets are taken from HW_SP after the prologue moved it, hence the added frame size: an
  // object at offset -16 in a 64-byte frame is at HW_SP+48.
  return StackOffset::getFixed(MFI.getObjectOffset(FI) + int64_t(MFI.getStackSize()) -
                               getOffsetOfLocalArea());
}

void VGPUFrameLowering::determineCalleeSaves(MachineFunction &MF, BitVector &SavedRegs,
                                             RegScavenger *) const {
  // Clearing before resizing leaves one zero bit per register, so the set has its full size but
  // names nothing to save.
  SavedRegs.clear();
  SavedRegs.resize(MF.getSubtarget().getRegisterInfo()->getNumRegs());
}

MachineBasicBlock::iterator
VGPUFrameLowering::eliminateCallFramePseudoInstr(MachineFunction &MF,
                                                 MachineBasicBlock &MBB,
                                                 MachineBasicBlock::iterator MI) const {
  // The successor is taken first so that the returned iterator stays valid if the call erases MI.
  MachineBasicBlock::iterator Next = std::next(MI);
  static_cast<const VGPURegisterInfo *>(MF.getSubtarget().getRegisterInfo())
      ->eliminateCallFramePseudoInstr(MF, MBB, MI);
  return Next;
}
