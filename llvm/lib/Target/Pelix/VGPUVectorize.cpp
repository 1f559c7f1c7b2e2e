//===- VGPUVectorize.cpp - Lane tests of repeated instructions ------------===//

#include "VGPUVectorize.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

using Desc = VGPUOperandDesc;
using Rec = VGPUOperandRecord;

// A virtual register's class comes from the function's register info, so the result is null while
// MI belongs to no function. Numbers from 0x20000000 to 0x3FFFFFFF give null too; isConstReg
// recognizes that same range by number.
const TargetRegisterClass *classOf(const MachineInstr &MI, unsigned R) {
  if (Register(R).isVirtual()) {
    const MachineFunction *MF = MI.getMF();
    return MF ? MF->getRegInfo().getRegClass(R) : nullptr;
  }
  if (R >= 0x20000000 && R <= 0x3FFFFFFF)
    return nullptr;
  return VGPURegisterInfo::getPhysRegClass(R);
}

// The operand views give architectural numbers.
unsigned llvmReg(uint64_t Arch) {
  uint32_t A = uint32_t(Arch);
  // Virtual numbers pass through unchanged. The rest must be mapped to LLVM's numbering before
  // they can be compared with the registers that dstReg reads straight from an operand.
  if (Register(A).isVirtual())
    return A;
  return VGPURegisterInfo::fromArchReg(A).id();
}

// S is a source's step from the head to this lane, D the lane's distance. The first lane tested
// settles an undecided mode and later lanes must agree: a step of 1 at D = 1 sets mode 1, so at D
// = 2 the step must be 2. A step of 0 at that point would be refused, although it would have been
// accepted as mode 0 at the start.
bool updateMode(VGPUVectorize::LaneMode &M, int S, int D) {
  if (M == -1) {
    if (S == 0)
      M = 0;
    else if (S == D)
      M = 1;
    else
      return false;
    return true;
  }
  if (M == 0)
    return S == 0;
  return S == D && M == 1;
}

// The flags operand is looked for before it is read. A flags immediate of 0 refuses the pair even
// when both instructions have it.
bool sharedChecks(const MachineInstr &A, const MachineInstr &B) {
  if (A.getOpcode() != B.getOpcode() || A.getDesc().getNumDefs() != 1)
    return false;
  if (!VGPUInstrInfo::hasInstrFlagsOperand(A) ||
      !VGPUInstrInfo::hasInstrFlagsOperand(B))
    return false;
  uint64_t FA = VGPUInstrInfo::getInstrFlagsImm(A);
  return FA != 0 && FA == VGPUInstrInfo::getInstrFlagsImm(B);
}

bool dstReg(const MachineInstr &MI, unsigned &R) {
  if (!MI.getNumOperands() || !MI.getOperand(0).isReg())
    return false;
  R = MI.getOperand(0).getReg();
  return true;
}

} // namespace

bool VGPUVectorize::getRegDistance(const MachineInstr &MI, unsigned X,
                                   unsigned Y, int &Dist) {
  // Equal registers are answered before the class lookup, so a register for which classOf gives
  // null still has distance 0 to itself.
  if (X == Y) {
    Dist = 0;
    return true;
  }
  const TargetRegisterClass *CX = classOf(MI, X), *CY = classOf(MI, Y);
  if (!CX || CX != CY)
    return false;
  if (Register(X).isVirtual() || Register(Y).isVirtual()) {
    // A virtual and a physical register can share a class, but their numbers lie on different
    // scales, so a mixed pair has no distance.
    if (!Register(X).isVirtual() || !Register(Y).isVirtual())
      return false;
    // Virtual registers are compared by index, so lanes step only if their registers were created
    // in sequence: indices 7 and 9 are 2 apart.
    Dist = int(Register(Y).virtRegIndex()) - int(Register(X).virtRegIndex());
    return true;
  }
  Dist = int(VGPURegisterInfo::toArchReg(Y)) -
         int(VGPURegisterInfo::toArchReg(X));
  return true;
}

unsigned VGPUVectorize::getMemDataTypeSize(unsigned Type) {
  static const unsigned Sizes[8] = {2, 4, 2, 4, 2, 4, 1, 1};
  // Types 0 to 7 index the table, and a larger value counts as 4 bytes.
  return Type < 8 ? Sizes[Type] : 4;
}

int VGPUVectorize::getCountOperandIndex(const MachineInstr &MI) {
  int E = int(MI.getNumExplicitOperands());
  // Five explicit operands give index 3. Callers must test for -1 before comparing the result with
  // an unsigned operand number.
  return E >= 2 ? E - 2 : -1;
}

// Compares the destinations first, then up to three sources position by position. Modes is updated
// along the way, so a refusal at position 1 can leave Modes[0] already decided; a caller that goes
// on after a refusal must allow for that.
bool VGPUVectorize::canVectorizeALU(const MachineInstr &A, const MachineInstr &B,
                                    LaneMode Modes[3], int D, bool Enable,
                                    bool SkipDependence) {
  VGPU_ASSERT(Enable, "VGPUVectorize: a lane test that is not enabled");
  if (!sharedChecks(A, B))
    return false;
  unsigned DA, DB;
  int Dist;
  if (!dstReg(A, DA) || !dstReg(B, DB) || !getRegDistance(A, DA, DB, Dist) ||
      Dist != D)
    return false;
  for (unsigned Pos = 0; Pos != 3; ++Pos) {
    if (Pos >= VGPUInstrInfo::getNumSrcOperands(A.getOpcode()))
      return true;
    Rec RA, RB;
    VGPUInstrInfo::getSrcOperand(RA, A, Pos, false, false);
    VGPUInstrInfo::getSrcOperand(RB, B, Pos, false, false);
    // An absent operand ends the source list, so the positions already accepted decide the answer.
    if (RA.Kind == Rec::None || RB.Kind == Rec::None)
      return true;
    if (RA.Kind == Rec::Reg) {
      if (RB.Kind != Rec::Reg)
        return false;
      unsigned XA = llvmReg(RA.reg()), XB = llvmReg(RB.reg());
      // In a group, B would read its source as part of the same instruction that writes A's
      // result. The test covers A's destination only, and SkipDependence turns it off.
      if (!SkipDependence && XB == DA)
        return false;
      int S;
      bool RelA = RA.RelReg != ~0u, RelB = RB.RelReg != ~0u;
      // Relative operands step by their offsets, not their registers: both must be relative and
      // name the same register. Offsets 2 and 3 then give a step of 1.
      if (RelA || RelB) {
        if (RelA != RelB || XA != XB)
          return false;
        S = RB.Offset - RA.Offset;
      } else if (!getRegDistance(A, XA, XB, S)) {
        return false;
      }
      if (!updateMode(Modes[Pos], S, D))
        return false;
      continue;
    }
    // The first source of BARYi is an immediate that may step with the lane like a register.
    // Immediates elsewhere must be equal and leave their mode untouched.
    if (A.getOpcode() == VGPU::BARYi && Pos == 0) {
      if (RA.Kind != Rec::Imm || RB.Kind != Rec::Imm)
        return false;
      // The subtraction is unsigned so that it wraps instead of overflowing: from 0xFFFFFFFF to 0
      // the step is 1.
      int S = int32_t(uint32_t(RB.Value) - uint32_t(RA.Value));
      if (!updateMode(Modes[Pos], S, D))
        return false;
      continue;
    }
    if (RA.Kind != Rec::Imm || RB.Kind != Rec::Imm || RA.Value != RB.Value)
      return false;
  }
  return true;
}

// Works on operand descriptions and compares the first register of each list. Unlike
// canVectorizeALU it takes a relative destination and lets an immediate source step, but it has no
// way to skip the dependence test.
bool VGPUVectorize::canVectorizeMove(const MachineInstr &A, const MachineInstr &B,
                                     LaneMode &Mode0, int D, bool Enable) {
  VGPU_ASSERT(Enable, "VGPUVectorize: a lane test that is not enabled");
  if (!sharedChecks(A, B) || VGPUInstrInfo::getNumSrcOperands(A.getOpcode()) > 1)
    return false;
  Desc DA, DB;
  VGPUInstrInfo::getDstOperandInfo(DA, A, 0);
  VGPUInstrInfo::getDstOperandInfo(DB, B, 0);
  if (DA.Kind != Desc::RegList || DB.Kind != Desc::RegList || !DA.Count ||
      !DB.Count)
    return false;
  if (DA.Relative != DB.Relative)
    return false;
  unsigned DstA = llvmReg(DA.component(0)), DstB = llvmReg(DB.component(0));
  if (DA.Relative) {
    // Relative destinations must share the register, and the offsets alone carry the lane
    // distance.
    if (DstA != DstB || DB.RelOffset - DA.RelOffset != D)
      return false;
  } else {
    int Dist;
    if (!getRegDistance(A, DstA, DstB, Dist) || Dist != D)
      return false;
  }
  // Without a source the destinations decide, and Mode0 stays as the caller passed it.
  if (VGPUInstrInfo::getNumSrcOperands(A.getOpcode()) == 0)
    return true;
  Desc SA, SB;
  VGPUInstrInfo::getSrcOperandInfo(SA, A, 0);
  VGPUInstrInfo::getSrcOperandInfo(SB, B, 0);
  if (SA.Kind != SB.Kind)
    return false;
  switch (SA.Kind) {
  case Desc::None:
    return true;
  case Desc::ImmList: {
    // At D = 1, immediates 5 and 6 give mode 1, 5 and 5 give mode 0, and 5 and 7 are refused.
    int S = int32_t(uint32_t(SB.get(0)) - uint32_t(SA.get(0)));
    return updateMode(Mode0, S, D);
  }
  case Desc::RegList: {
    VGPU_ASSERT(SA.Count && SB.Count,
                "VGPUVectorize: a register operand without registers");
    unsigned XA = llvmReg(SA.component(0)), XB = llvmReg(SB.component(0));
    // B must not read the register A writes, whether its source is addressed directly or
    // relatively.
    if (XB == DstA || SA.Relative != SB.Relative)
      return false;
    int S;
    if (SA.Relative) {
      if (XA != XB)
        return false;
      S = SB.RelOffset - SA.RelOffset;
    } else if (!getRegDistance(A, XA, XB, S)) {
      return false;
    }
    return updateMode(Mode0, S, D);
  }
  default:
    return false;
  }
}

// Destinations must lie D registers apart and memory offsets D elements apart, while other
// immediates must match. There are no lane modes here, since the address has to step with the
// lane.
bool VGPUVectorize::canVectorizeLoad(const MachineInstr &A, const MachineInstr &B,
                                     int D, bool Enable) {
  VGPU_ASSERT(Enable, "VGPUVectorize: a lane test that is not enabled");
  if (!sharedChecks(A, B))
    return false;
  Desc DA, DB;
  VGPUInstrInfo::getDstOperandInfo(DA, A, 0);
  VGPUInstrInfo::getDstOperandInfo(DB, B, 0);
  if (DA.Kind != Desc::RegList || DB.Kind != Desc::RegList || !DA.Count ||
      !DB.Count)
    return false;
  int Dist;
  if (!getRegDistance(A, llvmReg(DA.component(0)), llvmReg(DB.component(0)),
                      Dist) ||
      Dist != D)
    return false;
  // The index is taken from A and also required of B, so both counts must sit in the same operand.
  int CountIdx = getCountOperandIndex(A);
  for (unsigned Pos = 0; Pos != 3; ++Pos) {
    if (Pos >= VGPUInstrInfo::getNumSrcOperands(A.getOpcode()))
      return true;
    Desc SA, SB;
    VGPUInstrInfo::getSrcOperandInfo(SA, A, Pos);
    VGPUInstrInfo::getSrcOperandInfo(SB, B, Pos);
    if (SA.Kind != SB.Kind || SA.Kind >= 5)
      return false;
    switch (SA.Kind) {
    case Desc::None:
      return true;
    case Desc::ImmList:
      // At D = 2, a head with count 2 accepts B whatever B's count is, while a head with count 1
      // needs a B that also has count 1.
      if (CountIdx >= 0 && SA.FirstMO == unsigned(CountIdx)) {
        // Scalar lanes carry equal counts; a head already counting d lanes
        // continues too.
        if (SB.FirstMO != unsigned(CountIdx) ||
            (int64_t(SA.get(0)) != D && SA.get(0) != SB.get(0)))
          return false;
      } else if (SA.get(0) != SB.get(0)) {
        return false;
      }
      break;
    case Desc::Memory: {
      if (SA.get(Desc::MemBase) != SB.get(Desc::MemBase) ||
          SA.get(Desc::MemFrameIndex) != SB.get(Desc::MemFrameIndex))
        return false;
      // Offsets are sign-extended from 32 bits and subtracted in 64, so the difference cannot
      // overflow. For 4-byte elements at D = 3, B must lie exactly 12 bytes after A.
      int64_t Delta = int64_t(int32_t(SB.get(Desc::MemOffset))) -
                      int64_t(int32_t(SA.get(Desc::MemOffset)));
      if (Delta != int64_t(D) * getMemDataTypeSize(
                                    VGPUInstrInfo::getMemDataType(A)))
        return false;
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

static bool isALUCat(const MachineInstr &MI) {
  // Opcodes that are not the target's own are turned away before their category is asked for.
  if (!VGPUInstrInfo::isTargetOpcode(MI.getOpcode()))
    return false;
  unsigned C = VGPUInstrInfo::getInstrCategory(MI);
  return C >= 1 && C <= 3;
}

static bool isHalfReg(const MachineInstr &MI, unsigned R) {
  const TargetRegisterClass *RC = classOf(MI, R);
  return RC && VGPURegisterInfo::isHalfPrecisionRC(RC);
}

static bool isConstReg(const MachineInstr &MI, unsigned R) {
  // The range is tested before the class because classOf returns null for it.
  if (R >= 0x20000000 && R <= 0x3FFFFFFF)
    return true;
  const TargetRegisterClass *RC = classOf(MI, R);
  return RC && VGPURegisterInfo::isConstRegClass(RC);
}

// Odd half registers are the a and c components (HR0_a is 9, HR0_c 11).
static bool isOddHalf(unsigned R) {
  // A virtual register has no architectural number yet, so it is never odd. Where parity is not
  // relaxed, a virtual half register therefore fails the test.
  return Register(R).isPhysical() && (VGPURegisterInfo::toArchReg(R) & 1);
}

// Needs a half destination and at least one register source, each of them constant or half. Unless
// parity is relaxed, half registers must also be odd: destination 9 with source 11 qualifies, with
// source 10 it does not. With EntryBlock false, instructions of block 0 never qualify.
bool VGPUVectorize::isHalfPairALU(const MachineInstr &MI, bool EntryBlock,
                                  bool RelaxParity) {
  if (!isALUCat(MI))
    return false;
  if (!EntryBlock && MI.getParent() && MI.getParent()->getNumber() == 0)
    return false;
  unsigned DR;
  if (!dstReg(MI, DR) || !isHalfReg(MI, DR))
    return false;
  if (!RelaxParity && !isOddHalf(DR))
    return false;
  unsigned NumSrc = VGPUInstrInfo::getNumSrcOperands(MI.getOpcode());
  if (!NumSrc)
    return false;
  bool Qualified = false;
  for (unsigned S = 0; S != NumSrc; ++S) {
    Desc SD;
    VGPUInstrInfo::getSrcOperandInfo(SD, MI, S);
    // Operands that are not registers neither qualify nor disqualify, so an instruction with
    // immediates alone ends up unqualified.
    if (SD.Kind != Desc::RegList || !SD.Count)
      continue;
    unsigned R = llvmReg(SD.component(0));
    // Constant registers are accepted before the relative test, so a relative constant source
    // still qualifies.
    if (isConstReg(MI, R)) {
      Qualified = true;
      continue;
    }
    if (!isHalfReg(MI, R) || (!RelaxParity && !isOddHalf(R)) || SD.Relative)
      return false;
    Qualified = true;
  }
  return Qualified;
}

// HalfPair and AddrReg switch on two independent tests; with both off nothing is held back.
bool VGPUVectorize::isNonCombinable(const MachineInstr &MI, bool HalfPair,
                                    bool AddrReg, bool EntryBlock,
                                    bool RelaxParity) {
  if (HalfPair && isHalfPairALU(MI, EntryBlock, RelaxParity))
    return true;
  if (AddrReg && isALUCat(MI) && VGPUInstrInfo::usesAddressRegister(MI))
    return true;
  return false;
}

// Asks whether some lane of a repeated instruction is a half-pair operation. Lanes are tried in
// turn, and one qualifying lane is enough.
bool VGPUVectorize::isRepeatedHalfPairALU(const MachineInstr &MI, bool AnyLane) {
  if (!isALUCat(MI) || VGPUInstrInfo::usesAddressRegister(MI))
    return false;
  unsigned DR;
  if (!dstReg(MI, DR) || !isHalfReg(MI, DR))
    return false;
  uint64_t F = VGPUInstrInfo::hasInstrFlagsOperand(MI)
                   ? VGPUInstrInfo::getInstrFlagsImm(MI)
                   : 0;
  // Bits 14 to 16 hold the repeats after the first lane, so a value of 3 means lanes 0 to 3. Bits
  // 17 to 19 say which of the three sources step.
  unsigned Rpt = unsigned((F >> 14) & 7);
  bool Inc[3] = {bool((F >> 17) & 1), bool((F >> 18) & 1), bool((F >> 19) & 1)};
  unsigned NumSrc = std::min(3u, VGPUInstrInfo::getNumSrcOperands(MI.getOpcode()));
  unsigned DArch = Register(DR).isPhysical() ? VGPURegisterInfo::toArchReg(DR) : 0;
  for (unsigned Lane = 0; Lane <= Rpt; ++Lane) {
    // The destination moves up one register per lane. From register 8 with one repeat, lane 0 is
    // even and skipped, and lane 1 writes 9 and is examined.
    if (!AnyLane && !((DArch + Lane) & 1))
      continue;
    bool Qualified = false, Abandon = false;
    unsigned HalfSources = 0;
    for (unsigned S = 0; S != NumSrc && !Abandon; ++S) {
      Desc SD;
      VGPUInstrInfo::getSrcOperandInfo(SD, MI, S);
      if (SD.Kind != Desc::RegList || !SD.Count)
        continue;
      unsigned R = llvmReg(SD.component(0));
      if (Lane && !AnyLane && Inc[S] && Register(R).isPhysical())
        R = VGPURegisterInfo::fromArchReg(VGPURegisterInfo::toArchReg(R) + 1).id();
      if (isConstReg(MI, R)) {
        Qualified = true;
        continue;
      }
      // A source that is neither constant nor half, a relative half source or a third half source
      // rules out the whole instruction, not just this lane.
      if (!isHalfReg(MI, R) || SD.Relative || ++HalfSources > 2)
        return false;
      // An even half source gives up this lane only; a later lane may still qualify.
      if (!AnyLane && !isOddHalf(R)) {
        Abandon = true;
        continue;
      }
      Qualified = true;
    }
    if (!Abandon && Qualified)
      return true;
  }
  return false;
}

bool VGPUVectorize::isBaryOntoItsPair(const MachineInstr &MI) {
  if (MI.getOpcode() != VGPU::BARYi || MI.getNumOperands() < 3)
    return false;
  const MachineOperand &D = MI.getOperand(0), &S = MI.getOperand(2);
  if (!D.isReg() || !S.isReg() || !D.getReg().isPhysical() ||
      !S.getReg().isPhysical())
    return false;
  int DN = VGPURegisterInfo::getHWRegNum(D.getReg());
  int SN = VGPURegisterInfo::getHWRegNum(S.getReg());
  // For a pair starting at hardware register 4, destinations 4 and 5 match and 6 does not.
  return DN == SN || DN == SN + 1;
}
