//===- VGPUConstRegAlloc.cpp - Places of constant register groups --------===//
//
// "Const Register Allocation for VGPU ": every group of constant-class
// registers that selection recorded gets fixed places in the constant
// file after what literal lowering placed there, as kind-2 hints of
// architectural slot numbers; the module's constant-file counts follow.
// The first machine function of a module does the work (and has its
// operands rewritten to the slots); later ones find the done flag.
//
//===----------------------------------------------------------------------===//

#include "VGPUConstRegAlloc.h"

#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <mutex>

using namespace llvm;

namespace {

constexpr uint32_t FullBase = VGPURegisterInfo::FullSlotBase;
constexpr uint32_t HalfBase = VGPURegisterInfo::HalfSlotBase;

class VGPUConstRegAlloc : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "Const Register Allocation for VGPU ";
  VGPUConstRegAlloc() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

} // namespace

char VGPUConstRegAlloc::ID = 0;

bool llvm::allocateConstRegs(MachineFunction &MF) {
  auto &TM = static_cast<VGPUTargetMachine &>(
      const_cast<LLVMTargetMachine &>(MF.getTarget()));
  if (TM.isConstRegAllocDone())
    return false;
  const Module &M = *MF.getFunction().getParent();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  VGPUConstAllocState &S = TM.getConstAllocState();
  const unsigned Unit = MF.getSubtarget<VGPUSubtarget>().isMk1() ? 2 : 4;
  const bool OwnStarts = VGPU::isLang7Kind7(M) || VGPU::isLang7Kind14(M);
  // Nothing placed yet: the file starts at component 0.
  auto NextAfterUsed = [&] {
    return std::max(TM.getMaxRegUsed(), FullBase - 1) + 1;
  };

  // The records in one fixed order: by first register.
  std::vector<VGPUValueRecord> Records;
  for (auto It = TM.regRecordsBegin(), E = TM.regRecordsEnd(); It != E; ++It)
    Records.push_back(It->second);
  llvm::sort(Records, [](const VGPUValueRecord &A, const VGPUValueRecord &B) {
    return A.FirstReg < B.FirstReg;
  });
  auto ClassOf = [&](const VGPUValueRecord &R) -> const TargetRegisterClass * {
    Register First(R.FirstReg);
    if (!First.isVirtual() || First.virtRegIndex() >= MRI.getNumVirtRegs())
      return nullptr;
    return MRI.getRegClass(First);
  };
  // A group that selection already placed in the constant file (a literal
  // or constant at its fixed slot, or a group bound to a register) keeps
  // its place: its operands and the constant table both name that slot.
  auto Placed = [](const VGPUValueRecord &R) {
    return R.HWReg >= int64_t(FullBase) && R.HWReg < int64_t(0x40000000);
  };
  auto Assigned = [&](const VGPUValueRecord &R) {
    VGPUValueRecord Now;
    return Placed(R) || (TM.lookupRegRecord(R.FirstReg, Now) && Now.FirstMark);
  };
  auto Give = [&](Register V, uint32_t Slot) {
    TM.setRegHint(MF, V, {2, Slot});
  };

  // Own registers: component 0 of a vector register each.
  uint32_t C = OwnStarts ? FullBase + S.ConstStartOwn : NextAfterUsed();
  uint32_t H = HalfBase + 2 * (C - FullBase);
  for (const VGPUValueRecord &R : Records) {
    const TargetRegisterClass *RC = ClassOf(R);
    if (!RC || R.ConstExcluded || !R.OwnConstReg || Assigned(R))
      continue;
    bool Full = RC == &VGPU::FullCCRegClass;
    if (!Full && RC != &VGPU::HalfCCRegClass)
      continue;
    while ((C - FullBase) % Unit)
      ++C, H += 2;
    uint32_t Slot = Full ? C : H;
    Give(Register(R.FirstReg), Slot);
    TM.setRegRecordField(R.FirstReg, Slot);
    TM.updateMaxRegUsed(C);
    ++C, H += 2;
  }

  // Groups: full ones, then half ones.
  C = OwnStarts ? FullBase + S.ConstStartGroups : NextAfterUsed();
  H = HalfBase + 2 * (C - FullBase);
  uint32_t Total = TM.getConstUsed();
  bool Aligned = S.Aligned;
  for (int Pass = 0; Pass != 2; ++Pass) {
    const TargetRegisterClass *Want =
        Pass == 0 ? &VGPU::FullCCRegClass : &VGPU::HalfCCRegClass;
    uint32_t Counter = 0;
    for (const VGPUValueRecord &R : Records) {
      if (R.ConstExcluded || R.OwnConstReg || R.Kind > 1 ||
          ClassOf(R) != Want || Assigned(R))
        continue;
      if (!Aligned && R.Kind == 0) {
        while ((C - FullBase) % Unit)
          ++C, H += 2, ++Counter;
        Aligned = true;
      }
      unsigned N = std::max(R.ComponentCount, 1u);
      Register First(R.FirstReg);
      for (unsigned K = 0; K != N; ++K)
        Give(Register::index2VirtReg(First.virtRegIndex() + K),
             Pass == 0 ? C + K : H + K);
      TM.setRegRecordField(R.FirstReg, Pass == 0 ? C : H);
      if (Pass == 0)
        C += N;
      else
        H += N;
      if (R.Kind == 0)
        Counter += N;
    }
    if (Pass == 0) {
      H = HalfBase + 2 * (C - FullBase);
      Total += Counter;
    } else {
      if (Counter & 1)
        ++Counter, ++H;
      C = FullBase + (H - HalfBase) / 2;
      Total += Counter / 2;
    }
  }

  uint32_t Gap = 0;
  if (Total % Unit) {
    Gap = Unit - Total % Unit;
    Total += Gap;
    C += Gap;
    S.LastConstHWReg = VGPURegisterInfo::getHWRegNum(C) - 1;
  }
  TM.setConstUsed(Total);
  S.RoundingGap = Gap;
  if (C > FullBase)
    TM.updateMaxRegUsed(C - 1);
  TM.setConstRegAllocDone();

  // The operands of this function take their slots. A register a PHI
  // reads stays virtual: LLVM's verifier has no live-out for a PHI's
  // physical operand, and the allocator places it by its hint.
  bool Prealloc = MF.getName() == "__vorx_preallocRegisterFunc";
  // Asked once per register: a PHI's operand is never rewritten, so the
  // answer holds while the other operands leave the register.
  DenseMap<Register, bool> PHIRead;
  auto ReadByPHI = [&](Register R) {
    auto [It, New] = PHIRead.try_emplace(R, false);
    if (New)
      for (const MachineInstr &U : MRI.use_nodbg_instructions(R))
        if (U.isPHI()) {
          It->second = true;
          break;
        }
    return It->second;
  };
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : MBB)
      for (MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.getReg().isVirtual())
          continue;
        VGPURegHint Hint = TM.getRegHint(MF, MO.getReg());
        if (Hint.Kind != 2 || !Hint.Word || ReadByPHI(MO.getReg()))
          continue;
        VGPU_ASSERT(Hint.Word < 0x40000000, "fixed hint beyond the registers");
        if (Prealloc || (Hint.Word & 0xE0000000) == 0x20000000)
          MO.setReg(VGPURegisterInfo::fromArchReg(Hint.Word));
      }
  return true;
}

bool VGPUConstRegAlloc::runOnMachineFunction(MachineFunction &MF) {
  return allocateConstRegs(MF);
}

FunctionPass *llvm::createVGPUConstRegAllocPass() { return new VGPUConstRegAlloc(); }

void llvm::registerVGPUConstRegAlloc() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUConstRegAlloc::PassName, "VGPUConstRegAlloc", &VGPUConstRegAlloc::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUConstRegAlloc>), false,
        false));
    registerVGPUPassFactory("VGPUConstRegAlloc", [](const VGPUPassArgs &) {
      return createVGPUConstRegAllocPass();
    });
  });
}
