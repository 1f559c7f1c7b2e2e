//===- VGPUInstrInfoLatency.cpp - Latency, memory relations, placement ----===//

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace llvm::vgpu_mi;

namespace {

// Cycles from a definition (row) to a use (column), by category.
constexpr int32_t LatencyTable[10][12] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    {7, 4, 4, 4, 7, 7, 7, 7, 7, 0, 0, 0},
    {7, 4, 4, 4, 7, 7, 7, 7, 7, 0, 0, 0},
    {0, 4, 4, 4, 7, 7, 7, 7, 7, 0, 0, 0},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 0, 0},
    {47, 47, 47, 47, 47, 47, 47, 47, 47, 0, 0, 0},
    {23, 23, 23, 23, 23, 23, 23, 23, 23, 0, 0, 0},
    {100, 100, 100, 100, 100, 100, 100, 100, 100, 0, 0, 0},
    {},
    {}};

unsigned categoryOf(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return CatPseudo;
  return VGPUInstrInfo::getOpcodeCategory(Opc);
}

bool holdsReg(const MachineInstr &MI, unsigned Idx, Register R) {
  return Idx < MI.getNumOperands() && MI.getOperand(Idx).isReg() &&
         MI.getOperand(Idx).getReg() == R;
}

const TargetRegisterClass *classOf(const MachineInstr &MI, Register R) {
  return VGPUInstrInfo::getRegClassOf(MI, R);
}

bool isConstReg(const MachineInstr &MI, const MachineOperand &MO) {
  return MO.isReg() && MO.getReg() &&
         VGPURegisterInfo::isConstRegClass(classOf(MI, MO.getReg()));
}

const VGPUSubtarget *subtargetOf(const MachineInstr &MI) {
  const MachineFunction *MF = MI.getParent() ? MI.getMF() : nullptr;
  return MF ? &MF->getSubtarget<VGPUSubtarget>() : nullptr;
}

bool chipFlag(const MachineInstr &MI, unsigned Bit) {
  const VGPUSubtarget *ST = subtargetOf(MI);
  return ST && chipFeatureFlag(*ST, Bit);
}

} // namespace

int VGPUInstrInfo::getOperandLatency(const MachineInstr *D, const MachineInstr *U,
                                     Register R) {
  if (!D || !U)
    return 0;
  unsigned DC = categoryOf(*D), UC = categoryOf(*U);
  int L = LatencyTable[DC][UC];
  if (!R)
    return L;
  if (DC == CatMemory && !bit(*D, 18) && !bit(*D, 19) && !bit(*D, 29) && !bit(*D, 34))
    L = 13;
  if (UC == CatALU3 && bit(*U, 19) && (DC == CatMove || DC == CatALU2 || DC == CatALU3) &&
      holdsReg(*U, 3, R) && !holdsReg(*U, 1, R) && !holdsReg(*U, 2, R))
    L = 2;
  if (DC == CatMove && R == VGPU::HW_A0)
    return 7;
  return L;
}

unsigned VGPUInstrInfo::getMemAccessRelation(const MachineInstr &A, const MachineInstr &B) {
  if (isCombineVec(A) || isCombineVec(B))
    return 1;
  auto ImmStore = [](const MachineInstr &MI) { return inCat(MI, CatMemory) && bit(MI, 17); };
  if ((ImmStore(A) && getHwSubOpcode(B) == 6) ||
      (ImmStore(B) && (getHwSubOpcode(A) == 6 || ImmStore(A)))) {
    VGPUOperandDesc DA, DB;
    getSrcOperandInfo(DA, A, 2);
    getSrcOperandInfo(DB, B, 2);
    if (DA.Kind == VGPUOperandDesc::ImmList && DB.Kind == VGPUOperandDesc::ImmList)
      return DA.component(0) == DB.component(0) ? 2 : 0;
    return 1;
  }
  auto IsLoad = [](const MachineInstr &MI) { return bit(MI, 14); };
  auto IsShfl = [](const MachineInstr &MI) {
    StringRef S = VGPUInstrInfo::getStemName(MI.getOpcode());
    return S == "USHFL16" || S == "USHFL32";
  };
  if (inCat(A, CatMemory) && inCat(B, CatMemory) && !IsLoad(A) && !IsLoad(B) &&
      !IsShfl(A) && !IsShfl(B) && isPrivateOrGenericMem(A) && isPrivateOrGenericMem(B)) {
    VGPUOperandRecord RA, RB;
    getDstOperand(RA, A, 0, true, true);
    getDstOperand(RB, B, 0, true, true);
    if (RA.BaseReg != RB.BaseReg)
      return 1;
    if (RA.FrameIndex != RB.FrameIndex)
      return 0;
    return RA.Offset == RB.Offset ? 2 : 0;
  }
  if (!isLocalOrGenericMem(A) || !isLocalOrGenericMem(B))
    return 1;
  VGPUOperandDesc DA, DB;
  auto Addr = [&](const MachineInstr &MI, VGPUOperandDesc &D) {
    if (!inCat(MI, CatMemory) || IsShfl(MI))
      return false;
    if (IsLoad(MI))
      getSrcOperandInfo(D, MI, 0);
    else
      getDstOperandInfo(D, MI, 0);
    return true;
  };
  if (!Addr(A, DA) || !Addr(B, DB))
    return 1;
  if (DA.Count != 1 || DB.Count != 1)
    return 1;
  bool MA = DA.Kind == VGPUOperandDesc::Memory, MB = DB.Kind == VGPUOperandDesc::Memory;
  if (MA != MB)
    return 1;
  if (!MA) {
    if (DA.Kind == VGPUOperandDesc::ImmList && DB.Kind == VGPUOperandDesc::ImmList)
      return DA.get(0) == DB.get(0) ? 2 : 0;
    return 1;
  }
  if (DA.get(VGPUOperandDesc::MemHasIndex) != DB.get(VGPUOperandDesc::MemHasIndex))
    return 1;
  if (DA.get(VGPUOperandDesc::MemBase) != DB.get(VGPUOperandDesc::MemBase) ||
      DA.get(VGPUOperandDesc::MemIndex) != DB.get(VGPUOperandDesc::MemIndex))
    return 1;
  if (DA.get(VGPUOperandDesc::MemOffset) == DB.get(VGPUOperandDesc::MemOffset))
    return 2;
  return IsLoad(A) != IsLoad(B) ? 1 : 0;
}

namespace {

void placement(const MachineInstr &MI, unsigned K, bool &Const, bool &Uniform) {
  Const = Uniform = true;
  if (MI.getOpcode() == TargetOpcode::COPY) {
    if (K != 1)
      Const = false;
    return;
  }
  unsigned Cat = categoryOf(MI);
  if (chipFlag(MI, 51) && Cat != CatMove)
    Uniform = false;
  bool Flag37 = chipFlag(MI, 37);
  unsigned Opc = MI.getOpcode();
  auto FirstOf = [&](unsigned Src) {
    VGPUOperandRange R;
    VGPUInstrInfo::getSrcOperandRange(R, Opc, Src);
    return R.First;
  };
  unsigned T = 0;
  if (Cat == CatALU2 || Cat == CatALU3) {
    unsigned NS = VGPUInstrInfo::getNumSrcOperands(Opc);
    for (unsigned S = 0; S < NS; ++S) {
      VGPUOperandRange R;
      VGPUInstrInfo::getSrcOperandRange(R, Opc, S);
      if (R.Kind < 1 || R.Kind > 3 || R.First < 0 || unsigned(R.First) >= MI.getNumOperands())
        break;
      const MachineOperand &MO = MI.getOperand(R.First);
      if (MO.isImm() || MO.isFPImm())
        T += Flag37 ? 0 : 1;
      else if (isConstReg(MI, MO) ||
               (MO.isReg() && MO.getReg() &&
                classOf(MI, MO.getReg()) == &VGPU::SGPRCRegClass))
        ++T;
    }
  }
  switch (Cat) {
  case CatFlowControl:
    Const = Opc == VGPU::BRAC && K == 5;
    return;
  case CatMove:
    if (bit(MI, 23))
      Const = false;
    if (MI.getNumOperands() && MI.getOperand(0).isReg() && MI.getOperand(0).getReg() &&
        classOf(MI, MI.getOperand(0).getReg()) == &VGPU::SGPRCRegClass)
      Uniform = false;
    return;
  case CatALU2: {
    if (bit(MI, 17)) {
      if (bit(MI, 18))
        Const = false;
      return;
    }
    if (T >= 2) {
      Const = Uniform = false;
      return;
    }
    int F1 = FirstOf(1);
    unsigned Own = (F1 >= 0 && int(K) >= F1) ? 1 : 0;
    if (bit(MI, Own ? 19 : 18)) {
      Const = false;
      return;
    }
    int OF = FirstOf(1 - Own), MF0 = FirstOf(Own);
    if (OF < 0 || unsigned(OF) >= MI.getNumOperands())
      return;
    const MachineOperand &Other = MI.getOperand(OF);
    if (!Flag37 && (Other.isImm() || Other.isFPImm())) {
      Const = Uniform = false;
      return;
    }
    if (isConstReg(MI, Other)) {
      Const = Uniform = false;
      return;
    }
    if (MF0 >= 0 && unsigned(MF0) < MI.getNumOperands() && Other.isReg() &&
        MI.getOperand(MF0).isReg() && MI.getOperand(MF0).getReg() == Other.getReg())
      Const = Uniform = false;
    return;
  }
  case CatALU3: {
    int F1 = FirstOf(1), F2 = FirstOf(2);
    unsigned Src = (F2 >= 0 && int(K) >= F2) ? 2 : (F1 >= 0 && int(K) >= F1) ? 1 : 0;
    if (T >= 3) {
      Const = Uniform = false;
      return;
    }
    unsigned Sub = VGPUInstrInfo::getHwSubOpcodeOf(Opc);
    if (Src == 1 || (Src == 0 && bit(MI, 17)) || (Src == 2 && bit(MI, 18)) ||
        (Sub >= 24 && Sub <= 28))
      Const = false;
    return;
  }
  case CatTexture: {
    unsigned Defs = VGPUInstrInfo::getOpcodeNumDefs(Opc);
    VGPUOperandRange R0;
    VGPUInstrInfo::getSrcOperandRange(R0, Opc, 0);
    unsigned Span0 = R0.First >= 0 ? unsigned(R0.End - R0.First) : 0;
    const uint32_t *Counts = VGPUInstrInfo::getOperandLayoutCounts(Opc);
    unsigned C1 = Counts ? Counts[VGPUInstrInfo::getNumDstOperands(Opc) + 1] : 0;
    unsigned Lo = Defs + Span0;
    Const = Span0 == 1 && K >= Lo && K < Lo + C1;
    return;
  }
  default:
    Const = false;
    return;
  }
}

} // namespace

bool VGPUInstrInfo::canHoldConstReg(const MachineInstr &MI, unsigned Idx) {
  bool C, U;
  placement(MI, Idx, C, U);
  return C;
}

bool VGPUInstrInfo::canHoldUniformReg(const MachineInstr &MI, unsigned Idx) {
  bool C, U;
  placement(MI, Idx, C, U);
  return U;
}

bool VGPUInstrInfo::feedsFakeStore(const MachineInstr &MI) {
  VGPUOperandDesc D;
  getDstOperandInfo(D, MI, 0);
  if (D.Kind != VGPUOperandDesc::RegList)
    return false;
  const MachineRegisterInfo &MRI = MI.getMF()->getRegInfo();
  for (unsigned K = 0; K < D.Count; ++K) {
    Register R(unsigned(D.component(K)));
    VGPU_ASSERT(!R.isStack(), "stack slot among the destination registers");
    if (!R)
      continue;
    for (const MachineInstr &U : MRI.use_nodbg_instructions(R)) {
      StringRef S = getStemName(U.getOpcode());
      if (S.starts_with("FAKESTORE"))
        return true;
    }
  }
  return false;
}

bool VGPUInstrInfo::isPlainRegCopy(const MachineInstr &MI) {
  if (bit(MI, 20) || bit(MI, 21) || bit(MI, 24) || bit(MI, 25) ||
      getNumDstMachineOperands(MI) != 1)
    return false;
  unsigned Opc = MI.getOpcode();
  if (Opc != VGPU::FMOVrr && Opc != VGPU::HFMOVrr && Opc != VGPU::HIMOVrr &&
      Opc != VGPU::IMOVrr)
    return false;
  unsigned N = explicitOperands(MI);
  if (N < 2)
    return false;
  const MachineOperand &Last = MI.getOperand(N - 1);
  if (Last.isImm() && (uint64_t(Last.getImm()) & ~uint64_t(0xF | (1u << 24))))
    return false;
  Register D = MI.getOperand(0).getReg(), S = MI.getOperand(1).getReg();
  const TargetRegisterClass *DC = classOf(MI, D), *SC = classOf(MI, S);
  if (DC != SC || (DC != &VGPU::FullRCRegClass && DC != &VGPU::HalfRCRegClass))
    return false;
  const MachineFunction &MF = *MI.getMF();
  if (S.isVirtual()) {
    uint32_t K = getRegHint(MF, S).Kind;
    if ((K >= 1 && K <= 4) || (K >= 7 && K <= 9))
      return false;
  }
  if (D.isVirtual()) {
    uint32_t K = getRegHint(MF, D).Kind;
    if (K == 3 || K == 4 || K == 8)
      return false;
  }
  return true;
}

bool VGPUInstrInfo::isGroupableVReg(Register R, const MachineInstr &MI) {
  const MachineFunction &MF = *MI.getMF();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  VGPU_ASSERT(R && !R.isStack(), "register group of register 0 or a stack slot");
  for (const MachineInstr &U : MRI.use_nodbg_instructions(R))
    if (getStemName(U.getOpcode()) == StringRef("EXTENDREGUSE") ||
        StringRef(getOpcodeName(U.getOpcode())).starts_with("EXTENDREGUSE"))
      return false;
  VGPU_ASSERT(R.isVirtual(), "register group of a physical register");
  uint32_t K = getRegHint(MF, R).Kind;
  return !(K == 1 || K == 4 || K == 5);
}

bool VGPUInstrInfo::isDerivativeTexOp(const MachineInstr &MI, uint8_t &IsDsPP) {
  StringRef N = getOpcodeName(MI.getOpcode());
  if (N.starts_with("DSXPP") || N.starts_with("DSYPP")) {
    IsDsPP = 1;
    return true;
  }
  if (N.starts_with("FDSX") || N.starts_with("FDSY") || N.starts_with("HFDSX") ||
      N.starts_with("HFDSY") || N == "GETLODi" || N == "GETLODr")
    return true;
  for (const char *P : {"F", "I", "U"}) {
    std::string S = std::string(P) + "SAM";
    if (N == S + "i" || N == S + "r" || N == S + "Bi" || N == S + "Br")
      return true;
    if (N == S + "GQi" || N == S + "GQr") {
      const VGPUSubtarget *ST = subtargetOf(MI);
      return ST && ST->isMk1();
    }
  }
  return false;
}

bool VGPUInstrInfo::getConstGlobalIntValue(const MachineOperand &MO, uint32_t &Value,
                                           bool Unsigned) {
  if (!MO.isReg() || !MO.getParent() || !MO.getParent()->getMF())
    return false;
  const auto &TM =
      static_cast<const VGPUTargetMachine &>(MO.getParent()->getMF()->getTarget());
  VGPUValueRecord R;
  if (!TM.lookupRegRecord(MO.getReg().id(), R))
    return false;
  auto *G = dyn_cast_or_null<GlobalVariable>(R.V);
  if (!G || !G->isConstant() || G->isDeclaration() || !G->hasInitializer())
    return false;
  auto *CI = dyn_cast<ConstantInt>(G->getInitializer());
  if (!CI)
    return false;
  const APInt &A = CI->getValue();
  bool Fits = Unsigned ? A.getActiveBits() <= 64 : A.getSignificantBits() <= 64;
  if (!Fits)
    vgpu::raiseFatalError("integer initializer does not fit 64 bits");
  Value = uint32_t(Unsigned ? A.getZExtValue() : uint64_t(A.getSExtValue()));
  return true;
}

bool VGPUInstrInfo::hasBankReadConflict(const MachineInstr &MI) {
  const VGPUSubtarget *ST = subtargetOf(MI);
  unsigned Limit = ST ? ST->getBankReadLimit().first : 3;
  unsigned Banks[8] = {};
  for (const MachineOperand &MO : MI.operands()) {
    if (!MO.isReg())
      continue;
    Register R = MO.getReg();
    VGPU_ASSERT(R && !R.isStack(), "bank of register 0 or a stack slot");
    if (VGPURegisterInfo::isConstRegClass(classOf(MI, R)))
      continue;
    uint32_t N = R.isVirtual() ? R.virtRegIndex() : VGPURegisterInfo::toArchReg(R.id());
    if (++Banks[N % 8] >= Limit)
      return true;
  }
  return false;
}

bool VGPUInstrInfo::isScalarSampleBeforeSync(const MachineInstr &MI, uint64_t Flags,
                                             unsigned SkipNops) {
  if (MI.getOpcode() != VGPU::FSAMi || (Flags & 0xF) != 1 || getTexResultType(MI) != 1)
    return false;
  const MachineBasicBlock &MBB = *MI.getParent();
  auto It = std::next(MI.getIterator());
  for (unsigned I = 0; I < SkipNops; ++I, ++It)
    if (It == MBB.end() || It->getOpcode() != VGPU::NOP)
      return false;
  unsigned Others = 0;
  for (; It != MBB.end() && Others < 2; ++It) {
    if (It->getOpcode() == VGPU::NOP)
      continue;
    unsigned AS = getMemAddrSpace(*It);
    if (inCat(*It, CatTexture) || (inCat(*It, CatMemory) && AS >= 2 && AS <= 4))
      return false;
    unsigned N = explicitOperands(*It);
    if (N && It->getOperand(N - 1).isImm()) {
      uint64_t V = uint64_t(It->getOperand(N - 1).getImm());
      if ((V >> 12 & 1) && !(V >> 13 & 1))
        return true;
    }
    ++Others;
  }
  return false;
}
