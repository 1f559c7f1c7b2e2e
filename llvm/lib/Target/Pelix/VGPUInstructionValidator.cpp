//===- VGPUInstructionValidator.cpp - Machine instruction validator ------===//
//
// Walks a function's blocks in layout order and hands every instruction to
// the checker of its category; the first violation ends the request with
// its message in the request's sink. Blocks of a preamble (those from which
// the SHPE block can be reached) are not checked.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidator.h"
#include "VGPUSHPEReach.h"

#include "VGPUInstructionValidatorChecks.h"
#include "VGPUPreambleTransform.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetDesc.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

#include <mutex>

using namespace llvm;
using namespace llvm::vgpu_iv;

static cl::opt<bool> DisableVGPUIV("disable-vgpuiv",
                                   cl::desc("Disable the instruction validation"),
                                   cl::init(false), cl::Hidden);

char VGPUInstructionValidator::ID = 0;

VGPUInstructionValidator::VGPUInstructionValidator(const VGPUTargetMachine *TM)
    : VGPUMachineFunctionPass(ID), TM(TM) {}

void VGPUInstructionValidator::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesAll();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool VGPUInstructionValidator::runOnMachineFunction(MachineFunction &MF) {
  CurMF = &MF;
  if (!DisableVGPUIV)
    validateFunction(MF);
  return false;
}

namespace {

bool hasUGPROperand(const MachineInstr &MI) {
  for (const MachineOperand &MO : MI.operands()) {
    if (!MO.isReg() || !MO.getReg())
      continue;
    Register R = MO.getReg();
    const TargetRegisterClass *RC =
        R.isPhysical()
            ? VGPURegisterInfo::getPhysRegClass(
                  VGPURegisterInfo::toArchReg(R.asMCReg()))
            : MI.getMF()->getRegInfo().getRegClass(R);
    if (RC && RC->getID() == VGPU::UGPRCRegClassID)
      return true;
  }
  return false;
}

} // namespace

void VGPUInstructionValidator::validateFunction(MachineFunction &MF) {
  auto &VTM = const_cast<VGPUTargetMachine &>(
      static_cast<const VGPUTargetMachine &>(MF.getTarget()));
  const Module &M = *MF.getFunction().getParent();
  bool EndRequired = (VGPU::isKind1Or15(M) && !VGPU::isKind15(M)) ||
                     VGPU::isKind0Or2Or3(M);

  MVnCVTChecker MoveChecker(VTM);
  LDSTChecker MemoryChecker(VTM);
  TextureChecker TexChecker(VTM);
  initMVnCVTSpecs(MoveChecker);
  initLDSTSpecs(MemoryChecker);
  initTextureSpecs(TexChecker);
  FlowChecker Flow(VTM, EndRequired);
  ALU2Checker ALU2(VTM);
  ALU3Checker ALU3(VTM);
  GenericChecker Generic(VTM);

  const VGPUSubtarget &ST = MF.getSubtarget<VGPUSubtarget>();
  bool UGPRErratum = (getChipQuirkWord(ST) >> 12) & 1;
  bool Preamble = VTM.getConstFileState().Preamble || CLEnablePreamble;
  SmallPtrSet<const MachineBasicBlock *, 16> ReachSHPE;
  if (Preamble)
    findBlocksReachingSHPE(MF, ReachSHPE);

  for (const MachineBasicBlock &MBB : MF) {
    if (Preamble && ReachSHPE.count(&MBB))
      continue;
    // Every word: the pads bundled after a return as well.
    for (const MachineInstr &MI : MBB.instrs()) {
      if (UGPRErratum && VGPUInstrInfo::getHwSubOpcode(MI) != 0 &&
          hasUGPROperand(MI)) {
        ErrorStream S;
        S << "UGPRNotAllowedInMk3lV1Error: Mk3 HW errata #27/33";
        reportErrorNoInstr(VTM, S);
      }
      switch (VGPUInstrInfo::getInstrCategory(MI)) {
      case CatFlowControl:
        Flow.validateFlow(MI);
        break;
      case CatMove:
        MoveChecker.validateMVnCVT(MI);
        break;
      case CatALU2:
        ALU2.validateALU2(MI);
        break;
      case CatALU3:
        ALU3.validateALU3(MI);
        break;
      case CatSpecialFunction:
      case CatBarrier:
        break;
      case CatTexture:
        TexChecker.validateTexture(MI);
        break;
      case CatMemory:
        MemoryChecker.validateLDST(MI);
        break;
      default:
        Generic.validateGeneric(MI);
        break;
      }
    }
  }
  if (EndRequired && !Flow.ProgramEndSeen) {
    ErrorStream S;
    S << "InvalidProgramEndError: " << "No program end instruction";
    Flow.reportError(S);
  }
}

FunctionPass *llvm::createVGPUInstructionValidatorPass(const VGPUTargetMachine *TM) {
  return new VGPUInstructionValidator(TM);
}

void llvm::registerVGPUInstructionValidator() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    registerVGPUPassFactory("VGPUInstructionValidator", [](const VGPUPassArgs &A) {
      return createVGPUInstructionValidatorPass(A.TM);
    });
  });
}
