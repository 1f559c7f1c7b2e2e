//===- VGPUOperandInfo.cpp - Operand positions, descriptors and records ---===//
//
// The special operands at the end of texture and memory instructions, the
// component counts of logical operands, and the two views passes take of a
// logical operand: the descriptor (every component) and the record (the first
// component with class and hardware number). Register numbers in both are
// architectural: constant slots appear as 0x20000000 + k and 0x30000000 + k.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"

#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"

#include <algorithm>

using namespace llvm;

namespace {

using TII = VGPUInstrInfo;
using Desc = VGPUOperandDesc;
using Rec = VGPUOperandRecord;

using namespace vgpu_mi;

// The count is signed on purpose: positions are formed by subtracting from it, and a short
// instruction then gives a negative index that operandAt turns into null, not a wrapped huge one.
int numExplicit(const MachineInstr &MI) { return int(explicitOperands(MI)); }
// The upper bound counts implicit operands too, so a position computed from the explicit count is
// tested only against the real end of the operand list. Callers must expect null.
const MachineOperand *operandAt(const MachineInstr &MI, int I) {
  return I >= 0 && I < int(MI.getNumOperands()) ? &MI.getOperand(I) : nullptr;
}
// Zero stands for a missing operand, for one that is no immediate and for a true immediate of
// zero; callers cannot tell these apart.
int64_t immAt(const MachineInstr &MI, int I) {
  const MachineOperand *MO = operandAt(MI, I);
  return MO && MO->isImm() ? MO->getImm() : 0;
}
// The resource adjustment a of the position rules.
int resourceAdjust(const MachineInstr &MI) {
  // The result is zero or negative. A resource kind of 2 gives -2, which moves a position counted
  // from the end two operands toward the front.
  return -int(TII::getResourceOperandKind(MI));
}
bool isNullReg(unsigned R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}
// A virtual register keeps its id unchanged, so later code can still run isVirtualRegister on the
// plain number. Register 0 also passes through as 0, which the callers read as no register.
uint32_t archReg(Register R) {
  return R.isPhysical() ? VGPURegisterInfo::toArchReg(R.asMCReg()) : R.id();
}

// The texture operand layout by form.
const uint8_t TexFormCounts[27][7] = {
    {4, 5, 4, 2, 0, 0, 0},  {4, 10, 4, 2, 0, 0, 0}, {4, 0, 0, 1, 0, 0, 0},
    {4, 2, 0, 1, 0, 0, 0},  {1, 2, 3, 2, 0, 0, 0},  {1, 3, 3, 2, 0, 0, 0},
    {2, 2, 0, 0, 0, 0, 0},  {3, 3, 0, 0, 0, 0, 0},  {1, 2, 0, 0, 0, 0, 0},
    {4, 0, 0, 0, 0, 0, 0},  {4, 1, 0, 0, 0, 0, 0},  {1, 2, 1, 0, 0, 0, 0},
    {2, 2, 1, 0, 0, 0, 0},  {3, 3, 1, 0, 0, 0, 0},  {1, 1, 0, 0, 0, 0, 0},
    {1, 0, 1, 0, 0, 0, 0},  {4, 4, 4, 2, 3, 3, 0},  {4, 2, 2, 1, 0, 0, 0},
    {4, 2, 2, 0, 2, 0, 0},  {4, 2, 2, 1, 2, 0, 0},  {4, 2, 2, 1, 2, 0, 0},
    {1, 0, 0, 2, 0, 0, 0},  {4, 0, 0, 2, 0, 0, 0},  {4, 2, 0, 2, 0, 0, 0},
    {4, 5, 5, 2, 0, 0, 0},  {1, 1, 1, 0, 0, 0, 0},  {1, 1, 1, 1, 0, 0, 0}};

} // namespace

// Each row gives the operand count of seven consecutive logical operands, so one starts at the sum
// of the counts before it. Callers pass a five-bit field; the values 27 to 31 have no row and fall
// back to row 0.
const uint8_t *VGPUInstrInfo::getTexFormCounts(unsigned Form) {
  return TexFormCounts[Form < 27 ? Form : 0];
}

// Fixed positions.

const MachineOperand *VGPUInstrInfo::getOperandBeforeFlags(const MachineInstr &MI) {
  // With N explicit operands the last is N - 1, so this is N - 2: operand 3 of 5. The four
  // accessors after it step one further back each, and all give null when the instruction is too
  // short.
  return operandAt(MI, numExplicit(MI) - 2);
}
const MachineOperand *VGPUInstrInfo::getThirdFromLastOperand(const MachineInstr &MI) {
  return operandAt(MI, numExplicit(MI) - 3);
}
const MachineOperand *VGPUInstrInfo::getFourthFromLastOperand(const MachineInstr &MI) {
  return operandAt(MI, numExplicit(MI) - 4);
}
const MachineOperand *VGPUInstrInfo::getFifthFromLastOperand(const MachineInstr &MI) {
  return operandAt(MI, numExplicit(MI) - 5);
}
const MachineOperand *VGPUInstrInfo::getSixthFromLastOperand(const MachineInstr &MI) {
  return operandAt(MI, numExplicit(MI) - 6);
}
uint32_t VGPUInstrInfo::getOperandBeforeFlagsValue(const MachineInstr &MI) {
  // The immediate is cut to its low 32 bits, and an operand that is no immediate reads as 0. Use
  // getOperandBeforeFlags where that difference matters.
  return uint32_t(immAt(MI, numExplicit(MI) - 2));
}

int64_t VGPUInstrInfo::getOutRegImm(const MachineInstr &MI) {
  // The slot before the last operand has other meanings in other instructions, so the value is
  // meaningful only for a move with bit 25 set.
  VGPU_ASSERT(inCat(MI, CatMove) && bit(MI, 25),
              "output-register immediate of another instruction");
  return immAt(MI, numExplicit(MI) - 2);
}
uint32_t VGPUInstrInfo::getOutRegOperand4(const MachineInstr &MI) {
  // Both accessors for this form require bit 24 to be clear: this one reads the fourth operand
  // from the end, getOutRegImm3 the third.
  VGPU_ASSERT(!bit(MI, 24), "output-register operand of a relative move");
  return uint32_t(immAt(MI, numExplicit(MI) - 4));
}
int64_t VGPUInstrInfo::getOutRegImm3(const MachineInstr &MI) {
  VGPU_ASSERT(!bit(MI, 24), "output-register immediate of a relative move");
  return immAt(MI, numExplicit(MI) - 3);
}

int64_t VGPUInstrInfo::getOffsetImm(const MachineInstr &MI) {
  // Without bit 19 the instruction has no offset operand, and the slot read below would belong to
  // something else, so the offset is 0.
  if (!bit(MI, 19))
    return 0;
  // With 8 explicit operands and resource kind 1 this is 8 - 2 - 1 = operand 5.
  const MachineOperand *MO = operandAt(MI, numExplicit(MI) - 2 + resourceAdjust(MI));
  return MO && MO->isImm() ? MO->getImm() : 0;
}

unsigned VGPUInstrInfo::getComponentMoveOpcode(const MachineInstr &MI) {
  // With bit 20 clear the instruction stands for itself. Otherwise the opcode of the component
  // move is carried as an immediate just before the last operand.
  if (!bit(MI, 20))
    return MI.getOpcode();
  return unsigned(immAt(MI, numExplicit(MI) - 2));
}

// Texture resources: {operand 1, operand 0} offsets from N (with a), or 0 for
// none.
static std::pair<int, int> texResourceOffsets(const MachineInstr &MI, bool &UseA) {
  unsigned Opc = MI.getOpcode();
  // The resource adjustment applies unless a case below clears this flag; those image opcodes have
  // fixed positions that must not shift with the resource kind.
  UseA = true;
  StringRef Fam = TII::getFamilyName(Opc);
  StringRef Stem = TII::getStemName(Opc);
  if (Fam == "SAMG")
    return Stem.ends_with("A1") ? std::make_pair(-11, -12) : std::make_pair(-4, -5);
  // Other stems of this family go on to the switch and the general rules after it.
  if (Fam == "CONV" && Stem == "CONV")
    return {-4, -5};
  switch (Opc) {
  case VGPU::GETBUFi: case VGPU::GETBUFr: case VGPU::GETINFOi: case VGPU::GETINFOr:
  case VGPU::GETPOSi: case VGPU::GETPOSr: case VGPU::RBI:
    // An offset of 0 in the second place means that these opcodes have operand 1 but no operand 0.
    return {-2, 0};
  case VGPU::GETSIZEi: case VGPU::GETSIZEr:
    return {-3, 0};
  case VGPU::IMGhof:
    UseA = false;
    return {-4, -5};
  case VGPU::IMGpcmn:
    UseA = false;
    return {-6, -7};
  case VGPU::IMGsad: case VGPU::IMGssd:
    UseA = false;
    return {-7, -8};
  case VGPU::BRCSTACTIVE32: case VGPU::QUADBRCST: case VGPU::QUADSHFL:
  case VGPU::PSEUDO_BRCSTACTIVE32: case VGPU::RGETINFO: case VGPU::RGETPOS:
    return {0, 0};
  default:
    break;
  }
  // This test comes after the switch, so it decides only for opcodes that have no case of their
  // own there.
  if (TII::isTexDerivative(MI))
    return {0, 0};
  if (TII::isIsamO(Opc))
    return {-4, -5};
  // The general layout: with 10 explicit operands and resource kind 1, operand 1 is at 10 - 1 - 3
  // = 6 and operand 0 at 5.
  return {-3, -4};
}

// Gives null outside the texture category, for an opcode without the requested operand and for a
// position outside the instruction. Second selects operand 1, which is the first half of the pair.
static const MachineOperand *texResource(const MachineInstr &MI, bool Second) {
  if (!inCat(MI, CatTexture))
    return nullptr;
  bool UseA;
  std::pair<int, int> Off = texResourceOffsets(MI, UseA);
  int O = Second ? Off.first : Off.second;
  // An offset of 0 is the mark for no operand and must be caught before the position is formed,
  // since adding it would give an index that may name an unrelated operand.
  if (O == 0)
    return nullptr;
  int I = numExplicit(MI) + (UseA ? resourceAdjust(MI) : 0) + O;
  return I < 0 ? nullptr : operandAt(MI, I);
}

const MachineOperand *VGPUInstrInfo::getTexResourceOperand0(const MachineInstr &MI) {
  return texResource(MI, false);
}
const MachineOperand *VGPUInstrInfo::getTexResourceOperand1(const MachineInstr &MI) {
  return texResource(MI, true);
}

// The extra operand directly follows resource operand 1 in these opcodes: position -6 after -7,
// and -3 after -4. The numbers must stay in step with texResourceOffsets.
const MachineOperand *VGPUInstrInfo::getImgExtraOperand(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::IMGsad || Opc == VGPU::IMGssd)
    return operandAt(MI, numExplicit(MI) - 6);
  if (Opc == VGPU::IMGhof)
    return operandAt(MI, numExplicit(MI) - 3);
  return nullptr;
}

const MachineOperand *VGPUInstrInfo::getTexModeOperand(const MachineInstr &MI) {
  if (!inCat(MI, CatTexture))
    return nullptr;
  // The low six bits select the sub-opcode. Only 8 and 20 to 23 carry a mode operand; the others
  // give null.
  unsigned S = ts(MI) & 63;
  if (S != 8 && !(S >= 20 && S <= 23))
    return nullptr;
  // With bit 24 set, three more operands follow the mode operand, so it is found at -6 and not at
  // -3.
  return operandAt(MI, numExplicit(MI) - (bit(MI, 24) ? 6 : 3));
}

static int16_t source3Index(unsigned Opc) {
  // Sources are numbered from 0, so source 3 exists only when there are at least four. Both public
  // wrappers assert their own condition before they rely on the index.
  if (TII::getNumSrcOperands(Opc) < 4)
    return -1;
  VGPUOperandRange R;
  TII::getSrcOperandRange(R, Opc, 3);
  return R.First;
}

int16_t VGPUInstrInfo::getSrc3OperandIndex(unsigned Opc) {
  VGPU_ASSERT(hasSrc3Operand(Opc), "source 3 of an opcode without one");
  return source3Index(Opc);
}

int16_t VGPUInstrInfo::getIsamOffsetOperandIndex(unsigned Opc) {
  VGPU_ASSERT(isIsamO(Opc), "offset operand of an opcode outside ISAMO");
  return source3Index(Opc);
}

// Component counts.

unsigned VGPUInstrInfo::getNumComponents(const MachineInstr &MI) {
  // These opcodes have a component count fixed by the opcode itself. The others hold it as an
  // immediate, read in the default case, where a non-immediate operand yields 0.
  switch (MI.getOpcode()) {
  case VGPU::PIPCr: case VGPU::PIPCw: case VGPU::PIPRr: case VGPU::PIPRw:
    return 4;
  case VGPU::RESFMTi: case VGPU::RESFMTr:
    return 2;
  case VGPU::RESINFOi: case VGPU::RESINFOr:
    return 3;
  case VGPU::GETSPID: case VGPU::GETWID:
    return 1;
  case VGPU::FLDL_BLK: case VGPU::HFLDL_BLK:
    return 32;
  default:
    return uint32_t(immAt(MI, numExplicit(MI) - 2 + resourceAdjust(MI)));
  }
}

unsigned VGPUInstrInfo::getMemNumComponents(const MachineInstr &MI) {
  return inCat(MI, CatMemory) ? getNumComponents(MI) : 0;
}

// K counts destinations first and sources after them, so source S of an instruction with D
// destinations is K = D + S. The three categories below get their counts in quite different ways.
unsigned VGPUInstrInfo::getOperandNumComponents(const MachineInstr &MI,
                                                unsigned K) {
  unsigned Opc = MI.getOpcode();
  if (inCat(MI, CatTexture)) {
    // The form table has seven columns, 0 to 6, and a larger K would read past the row.
    if (K > 6)
      return 0;
    const uint8_t *Row = getTexFormCounts((ts(MI) >> 14) & 31);
    unsigned Count = Row[K];
    if (Count == 0)
      return 0;
    // The start is the sum of the columns before K. For the row 4, 5, 4, 2 logical operand 2
    // starts at operand 4 + 5 = 9.
    unsigned Start = 0;
    for (unsigned I = 0; I != K; ++I)
      Start += Row[I];
    const MachineOperand *MO = operandAt(MI, int(Start));
    // The destination keeps the full count of its row even when its registers are not consecutive.
    // An immediate counts as one component whatever the row says.
    if (K == 0 || !MO || !MO->isReg())
      return MO && MO->isImm() ? 1 : Count;
    if (Count < 2)
      return Count;
    unsigned N = 1;
    // Counts the run of consecutive register ids from the start. In a row count of 5, ids n, n+1,
    // n+2 and then something else give 3, so unused tail operands are left out.
    while (N < Count) {
      const MachineOperand *Next = operandAt(MI, int(Start + N));
      if (!Next || !Next->isReg() || Next->getReg().id() != MO->getReg().id() + N)
        break;
      ++N;
    }
    return N;
  }
  if (!inCat(MI, CatMemory)) {
    if (Opc == TargetOpcode::DBG_VALUE || Opc == VGPU::CALL)
      return 1;
    // The last explicit operand is no logical operand. With 4 explicit operands, K may be 0, 1 or
    // 2.
    if (int(K) >= numExplicit(MI) - 1)
      return 0;
    // The repeat count holds the executions after the first, so 2 means three components.
    return getRepeatCount(MI) + 1;
  }
  unsigned D = getNumDstOperands(Opc);
  VGPUOperandDesc Info;
  if (K >= D) {
    getSrcOperandInfo(Info, MI, K - D);
    return Info.Count;
  }
  getDstOperandInfo(Info, MI, K);
  unsigned MemCount = isTargetOpcode(Opc) ? getNumComponents(MI) : 0;
  // For a plain load the count operand decides, not the length of the register run, which may
  // differ. Block transfers keep the count of the descriptor.
  if (Info.Kind == Desc::RegList && isMemLoad(MI) && !isBlockTransfer(MI))
    return MemCount;
  // A memory descriptor has a count of 1 because it is one address. For a memory destination the
  // useful answer is how many components are written there.
  if (Info.Count == 1 && Info.Kind == Desc::Memory)
    return MemCount;
  return Info.Count;
}

unsigned VGPUInstrInfo::getBlockSrc1Count(const MachineInstr &MI, VGPUOperandDesc &D) {
  unsigned Opc = MI.getOpcode();
  // For other opcodes D is left untouched, so a caller may read it only after a nonzero result.
  if (!isLdibBlockC(Opc) && !isLdibBlockL(Opc) && !isStibBlock(Opc))
    return 0;
  getSrcOperandInfo(D, MI, 1);
  return D.Count;
}

// The loads whose source 1 names no coordinates: all but LDGB, the buffer
// atomics and hardware sub-opcode 6.
static bool countsNoCoordinates(const MachineInstr &MI) {
  return TII::isMemLoad(MI) && !TII::isLdgb(MI) &&
         !(TII::isAtomic(MI) && TII::isBufferMemAccess(MI)) &&
         (ts(MI) & 63) != 6;
}

// OrKind changes how a nonzero resource kind is reported. For a register list, kind 2 gives 1
// either way, while other nonzero kinds give 3 with OrKind and 0 without.
static unsigned imageAccessDim(const MachineInstr &MI, bool OrKind) {
  VGPUOperandDesc D;
  TII::getSrcOperandInfo(D, MI, 1);
  unsigned Opc = MI.getOpcode();
  if (D.Kind == Desc::RegList) {
    if (countsNoCoordinates(MI))
      return 0;
    uint32_t Kind = TII::getResourceKindImm(MI);
    if (Kind == 2)
      return 1;
    if (Kind != 0)
      return OrKind ? 3 : 0;
    // Kind 0 takes the dimension from the coordinates: one register gives 0, two give 1, three
    // give 2.
    unsigned N = D.Count;
    // An image store splits its coordinates: x is source 1, y and z (or
    // null registers) source 2.
    if (TII::getHwSubOpcode(MI) == 29) {
      VGPUOperandRange R2;
      TII::getSrcOperandRange(R2, Opc, 2);
      // The test for I >= 0 keeps the loop from running when source 2 does not exist. A store with
      // x and y real and z null counts 1 + 1 = 2 and so returns 1.
      for (int I = R2.First; I >= 0 && I < R2.End; ++I) {
        const MachineOperand &MO = MI.getOperand(unsigned(I));
        if (MO.isReg() && MO.getReg() && !isNullReg(MO.getReg()))
          ++N;
      }
    }
    VGPU_ASSERT(OrKind || N <= 3, "image coordinates of more than three components");
    return N - 1;
  }
  if (Opc == VGPU::RESFMTi || Opc == VGPU::RESFMTr || Opc == VGPU::RESINFOi ||
      Opc == VGPU::RESINFOr) {
    uint32_t Kind = TII::getResourceKindImm(MI);
    // These opcodes name no coordinates, so the kind itself is the answer. Without OrKind only 0
    // to 2 are passed on: kind 3 becomes 0.
    return OrKind ? Kind : (Kind < 3 ? Kind : 0);
  }
  return 0;
}

// The element code of a buffer form: 3 for a resource of nonzero kind,
// else the count of source 1's registers - 1; 0 for the loads other than
// LDGB, the buffer atomics and sub-opcode 6, and where source 1 is no
// register list. RESFMT and RESINFO give their resource kind.
unsigned VGPUInstrInfo::getBufferElementCode(const MachineInstr &MI) {
  VGPUOperandDesc D;
  TII::getSrcOperandInfo(D, MI, 1);
  unsigned Opc = MI.getOpcode();
  if (D.Kind == Desc::RegList) {
    if (countsNoCoordinates(MI))
      return 0;
    if (TII::getResourceKindImm(MI) != 0)
      return 3;
    // An empty list must give 0 here, because subtracting from an unsigned zero would wrap to a
    // huge code.
    return D.Count ? D.Count - 1 : 0;
  }
  if (Opc == VGPU::RESFMTi || Opc == VGPU::RESFMTr || Opc == VGPU::RESINFOi ||
      Opc == VGPU::RESINFOr)
    return TII::getResourceKindImm(MI);
  return 0;
}

unsigned VGPUInstrInfo::getImageAccessDim(const MachineInstr &MI) {
  return imageAccessDim(MI, false);
}
unsigned VGPUInstrInfo::getImageAccessDimOrKind(const MachineInstr &MI) {
  return imageAccessDim(MI, true);
}

bool VGPUInstrInfo::hasTexFourthComponent(const VGPUOperandDesc &D,
                                          unsigned WriteMask, int64_t OffsetImm,
                                          unsigned ResultType) {
  // The cast looks at bit 15 of the offset immediate: 0x8000 is negative as a 16-bit value and
  // rules the component out, as do result types 2 to 7.
  if (int16_t(OffsetImm) < 0 || (ResultType >= 2 && ResultType <= 7))
    return false;
  // The instruction is reached through the descriptor's first operand. Without one the sub-opcode
  // counts as 0, and the write mask decides.
  const MachineInstr *MI = D.FirstOp ? D.FirstOp->getParent() : nullptr;
  unsigned S = MI ? unsigned(ts(*MI) & 63) : 0;
  // Bit 3 of the mask is the fourth component: 0xF has it and 0x7 does not.
  if (S <= 6 || (S >= 20 && S <= 23))
    return (WriteMask >> 3) & 1;
  if (S >= 16 && S <= 18)
    return (uint64_t(OffsetImm) >> 14) & 1;
  return S == 19;
}

// Descriptors.

static void regListFromRange(Desc &D, const MachineInstr &MI, int First, int End) {
  D.clear();
  D.Kind = Desc::RegList;
  // A relative list ends in the address register and an immediate offset. Both are taken off the
  // range, so at least one more operand has to remain in front of them.
  if (End - First >= 3) {
    const MachineOperand &Last = MI.getOperand(End - 1);
    const MachineOperand &Prev = MI.getOperand(End - 2);
    if (Last.isImm() && Prev.isReg() && Prev.getReg() == VGPU::HW_A0) {
      D.Relative = 1;
      D.RelOffset = int16_t(Last.getImm());
      End -= 2;
    }
  }
  // Yields ~0u for something that is no register, which ends the run. A frame index is stood for
  // by the stack pointer register.
  auto regOf = [&](const MachineOperand &MO) -> uint32_t {
    if (MO.isFI())
      return VGPU::HW_SP;
    if (!MO.isReg())
      return ~0u;
    VGPU_ASSERT(!MO.getReg().isStack(), "stack slot where a register is expected");
    return archReg(MO.getReg());
  };
  int I = First;
  // Leading null registers are skipped. A list of nothing else returns below with the kind set but
  // a count of 0, a state getSrcOperand checks for explicitly.
  while (I < End && MI.getOperand(I).isReg() && isNullReg(MI.getOperand(I).getReg()))
    ++I;
  if (I >= End)
    return;
  uint32_t R0 = regOf(MI.getOperand(I));
  if (R0 == 0 || R0 == ~0u)
    return;
  D.FirstMO = unsigned(I);
  D.FirstOp = &MI.getOperand(I);
  D.set(0, R0);
  unsigned N = 1;
  bool Virtual = Register::isVirtualRegister(R0);
  for (int J = I + 1; J < End && N < Desc::MaxComponents; ++J, ++N) {
    uint32_t R = regOf(MI.getOperand(J));
    if (R == ~0u)
      break;
    // A physical run must rise by one each time: r4, r5, r7 stops at a count of 2. Virtual ids
    // carry no such order, so there the run ends at register 0, a null register or a return to the
    // first register.
    if (Virtual ? (R == 0 || isNullReg(R) || R == R0)
                : R != uint32_t(D.get(N - 1) + 1))
      break;
    D.set(N, R);
  }
  D.Count = N;
  D.Span = N;
}

// The kind is set by the operands met on the way. Constants, blocks and globals are stored as raw
// pointers, so a reader must check the kind before casting a slot back.
static void immListFromRange(Desc &D, const MachineInstr &MI, int First, int End) {
  D.clear();
  for (int I = First; I < End; ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    unsigned K = unsigned(I - First);
    if (MO.isImm()) {
      D.Kind = Desc::ImmList;
      D.set(K, uint32_t(MO.getImm()));
    } else if (MO.isFPImm()) {
      D.Kind = Desc::FPList;
      D.set(K, uint64_t(uintptr_t(MO.getFPImm())));
    } else if (MO.isMBB()) {
      D.Kind = Desc::Block;
      D.set(0, uint64_t(uintptr_t(MO.getMBB())));
    } else if (MO.isGlobal()) {
      D.Kind = Desc::Global;
      D.set(0, uint64_t(uintptr_t(MO.getGlobal())));
      // Slot 1 holds the offset of the global, which is not a second component.
      D.set(1, uint32_t(MO.getOffset()));
    } else {
      VGPU_UNREACHABLE("immediate operand of an unexpected kind");
    }
  }
  D.Count = unsigned(End - First);
  D.Span = D.Count + 1;
  D.FirstMO = unsigned(First);
  D.FirstOp = End > First ? &MI.getOperand(First) : nullptr;
}

void VGPUInstrInfo::getMemOperandDesc(VGPUOperandDesc &D, const MachineInstr &MI,
                                      const VGPUOperandRange &R) {
  VGPU_ASSERT(R.End - R.First >= 2, "memory address of fewer than two operands");
  D.clear();
  const MachineOperand &Base = MI.getOperand(R.First);
  const MachineOperand &Last = MI.getOperand(R.End - 1);
  // The offset is the last operand of the address. If it is no immediate, the offset counts as 0.
  D.set(Desc::MemOffset, Last.isImm() ? uint64_t(Last.getImm()) : 0);
  // A frame index of -1 means there is none; 0 would be a valid index.
  D.set(Desc::MemFrameIndex, uint64_t(int64_t(-1)));
  // A stack address uses the frame register as its base and keeps the slot in a separate field.
  // Its index operand is not looked at.
  if (Base.isFI()) {
    D.set(Desc::MemBase, VGPU::HW_FR);
    D.set(Desc::MemFrameIndex, uint64_t(int64_t(Base.getIndex())));
  } else {
    D.set(Desc::MemBase, Base.isReg() ? archReg(Base.getReg()) : 0);
    const MachineOperand &Index = MI.getOperand(R.First + 1);
    // A null register in the index position means no index. MemHasIndex records that choice, and
    // memRecord relies on it for its count.
    if (Index.isReg() && !isNullReg(Index.getReg())) {
      D.set(Desc::MemIndex, archReg(Index.getReg()));
      D.set(Desc::MemHasIndex, 1);
    }
  }
  D.Kind = Desc::Memory;
  D.Count = 1;
  D.Span = unsigned(R.End - R.First);
  D.FirstMO = unsigned(R.First);
  D.FirstOp = &Base;
}

// Each list builder starts from an empty descriptor itself.
static void fromRange(Desc &D, const MachineInstr &MI, const VGPUOperandRange &R) {
  // A negative first position means that the opcode has no such operand. The descriptor is still
  // cleared, so nothing of an earlier use remains in it.
  if (R.First < 0) {
    D.clear();
    return;
  }
  switch (R.Kind) {
  case MCOI::OPERAND_IMMEDIATE:
    immListFromRange(D, MI, R.First, R.End);
    break;
  case MCOI::OPERAND_REGISTER:
    regListFromRange(D, MI, R.First, R.End);
    break;
  case MCOI::OPERAND_MEMORY:
    TII::getMemOperandDesc(D, MI, R);
    break;
  default:
    D.clear();
    break;
  }
}

static unsigned flagsRepeat(const MachineInstr &MI) {
  // Bit 10 tells whether the flags hold a repeat field at all. The field is bits 14 to 16 and
  // counts the extra executions: a flags value of 0x8000 gives 2.
  if (!bit(MI, 10))
    return 0;
  uint64_t F = TII::getInstrFlagsImm(MI);
  return F ? unsigned((F >> 14) & 7) : 0;
}

void VGPUInstrInfo::getDstOperandInfo(VGPUOperandDesc &D, const MachineInstr &MI,
                                      unsigned Dst) {
  unsigned R = flagsRepeat(MI);
  VGPUOperandRange Range;
  getDstOperandRange(Range, MI.getOpcode(), Dst);
  fromRange(D, MI, Range);
  // A repeat of 2 turns one destination register into a list of three consecutive ones. The
  // assertion matters because the count is replaced here, not multiplied.
  if (R) {
    VGPU_ASSERT(D.Count == 1, "repeated destination of more than one component");
    D.Kind = Desc::RegList;
    D.Count = R + 1;
    D.Incremented = 1;
  }
}

void VGPUInstrInfo::getSrcOperandInfo(VGPUOperandDesc &D, const MachineInstr &MI,
                                      unsigned Src) {
  unsigned R = flagsRepeat(MI);
  bool Inc = false;
  if (R) {
    uint64_t F = getInstrFlagsImm(MI);
    // Bits 17, 18 and 19 tell whether sources 0, 1 and 2 step with the repeat. Source 3 has no bit
    // and stays repeated.
    if (Src <= 2)
      Inc = (F >> (17 + Src)) & 1;
    // These opcodes step source 2 whatever bit 19 says, so this has to come after the bit is read.
    if (Src == 2 && (MI.getOpcode() == VGPU::MSADir || MI.getOpcode() == VGPU::MSADri ||
                     MI.getOpcode() == VGPU::MSADrr))
      Inc = true;
  }
  VGPUOperandRange Range;
  getSrcOperandRange(Range, MI.getOpcode(), Src);
  fromRange(D, MI, Range);
  if (!R || D.Kind == Desc::None)
    return;
  switch (D.Kind) {
  case Desc::ImmList:
    D.Count = R + 1;
    D.Incremented = Inc;
    D.Repeated = !Inc;
    break;
  // Floating constants have no stepping form, so each execution reads the same value and the
  // increment bit is ignored.
  case Desc::FPList:
    D.Count = R + 1;
    D.Repeated = 1;
    break;
  case Desc::Global:
  case Desc::Block:
    D.Count = R + 1;
    break;
  case Desc::RegList:
    // This opcode reads two registers whatever the repeat count is; the others read one per
    // execution.
    D.Count = MI.getOpcode() == VGPU::BARYi ? 2 : R + 1;
    D.Incremented = Inc;
    D.Repeated = !Inc;
    break;
  default:
    break;
  }
}

// Records.

bool VGPUInstrInfo::isSrcOfNullRegs(const MachineInstr &MI, unsigned Src) {
  VGPUOperandRange Range;
  VGPUInstrInfo::getSrcOperandRange(Range, MI.getOpcode(), Src);
  // An absent or empty range must answer false; without this test the loop would call an empty
  // operand all null.
  if (Range.First < 0 || Range.End <= Range.First ||
      unsigned(Range.End) > MI.getNumOperands())
    return false;
  for (int I = Range.First; I != Range.End; ++I) {
    const MachineOperand &MO = MI.getOperand(unsigned(I));
    if (!MO.isReg() || !isNullReg(MO.getReg()))
      return false;
  }
  return true;
}

// Fills in a record the caller has just reset; fields that are not asked for keep their defaults.
// Class and hardware number are optional because some callers need only the registers.
static void regRecord(Rec &Out, const Desc &D, const MachineInstr &MI, bool WantClass,
                      bool WantHW, unsigned Count) {
  VGPU_ASSERT(D.Count != 0 || D.Repeated || D.Incremented,
              "register record of an empty register list");
  uint32_t R = uint32_t(D.get(0));
  Out.Kind = Rec::Reg;
  // The register is in the low 32 bits and the count in the high 32, so three registers from R
  // give R + (3 << 32).
  Out.Value = uint64_t(R) | uint64_t(Count) << 32;
  Out.RelReg = D.Relative ? unsigned(VGPU::HW_A0) : ~0u;
  Out.Offset = D.Relative ? D.RelOffset : 0;
  // Register 0 is neither physical nor virtual here and gets no hardware number and no class.
  bool Phys = R && !Register::isVirtualRegister(R);
  if (WantHW && Phys)
    Out.HWReg = uint32_t(VGPURegisterInfo::getHWRegNum(R));
  if (WantClass && R)
    Out.RC = Phys ? VGPURegisterInfo::getPhysRegClass(R)
                  : TII::getRegClassOf(MI, Register(R));
}

static void memRecord(Rec &Out, const Desc &D, const MachineInstr &MI, bool WantClass,
                      bool WantHW) {
  uint32_t Base = uint32_t(D.get(Desc::MemBase));
  Out.Kind = Rec::Memory;
  // The count is the number of address registers, 2 with an index and 1 without, not the number of
  // components moved.
  Out.Value = uint64_t(Base) | uint64_t(D.get(Desc::MemHasIndex) ? 2 : 1) << 32;
  Out.Offset = int32_t(D.get(Desc::MemOffset));
  bool Phys = Base && !Register::isVirtualRegister(Base);
  if (WantHW && Phys)
    Out.HWReg = uint32_t(VGPURegisterInfo::getHWRegNum(Base));
  if (WantClass && Base)
    Out.RC = Phys ? VGPURegisterInfo::getPhysRegClass(Base)
                  : TII::getRegClassOf(MI, Register(Base));
}

void VGPUInstrInfo::getDstOperand(VGPUOperandRecord &R, const MachineInstr &MI,
                                  unsigned Dst, bool WantClass, bool WantHW) {
  VGPUOperandDesc D;
  getDstOperandInfo(D, MI, Dst);
  switch (D.Kind) {
  case Desc::RegList:
    R = Rec();
    regRecord(R, D, MI, WantClass, WantHW, D.Count);
    break;
  case Desc::Memory:
    R = Rec();
    memRecord(R, D, MI, WantClass, WantHW);
    R.FrameIndex = int32_t(int64_t(D.get(Desc::MemFrameIndex)));
    R.BaseReg = isXgStore(MI) ? 0 : uint32_t(D.get(Desc::MemBase));
    break;
  case Desc::None:
    R = Rec();
    break;
  default:
    // A destination of another kind leaves R as the caller passed it, so start from a fresh
    // record.
    break;
  }
}

void VGPUInstrInfo::getSrcOperand(VGPUOperandRecord &R, const MachineInstr &MI,
                                  unsigned Src, bool WantClass, bool WantHW) {
  VGPUOperandDesc D;
  getSrcOperandInfo(D, MI, Src);
  switch (D.Kind) {
  case Desc::RegList: {
    R = Rec();
    // A source of null registers only (the unused coordinates of a 1D
    // image store) names no register: no record.
    if (D.Count == 0 && !D.Repeated && !D.Incremented && isSrcOfNullRegs(MI, Src))
      break;
    unsigned Count = D.Count;
    // Equal first and second components mean one register read again in each execution. It is
    // recorded once, or the record would claim registers that are not read.
    if (D.Count >= 2 && D.component(1) == D.component(0))
      Count = 1;
    regRecord(R, D, MI, WantClass, WantHW, Count);
    // The kill flag is taken from the first operand. Leaving out the excluded class needs R.RC,
    // which is set only when WantClass was given.
    if (D.FirstOp && D.FirstOp->isReg() &&
        !(R.RC && R.RC->getID() == VGPU::HWRCRegClassID))
      R.Kill = D.FirstOp->isKill();
    break;
  }
  case Desc::ImmList:
    VGPU_ASSERT(D.Count != 0 || D.Repeated || D.Incremented,
                "immediate record of an empty list");
    R = Rec();
    R.Kind = Rec::Imm;
    // The slot holds 32 bits and is sign-extended: 0xFFFFFFFF becomes -1 over all 64 bits.
    R.Value = uint64_t(int64_t(int32_t(D.get(0))));
    break;
  case Desc::FPList: {
    const auto *CFP = reinterpret_cast<const ConstantFP *>(uintptr_t(D.get(0)));
    const fltSemantics &Sem = CFP->getValueAPF().getSemantics();
    unsigned Bits = APFloat::semanticsSizeInBits(Sem);
    if (Bits != 16 && Bits != 32 && Bits != 64 && Bits != 80 && Bits != 128)
      break;
    // Only single and half constants produce a record; other formats leave R unchanged.
    if (&Sem == &APFloat::IEEEsingle()) {
      R = Rec();
      R.Kind = Rec::FP;
      R.Value = CFP->getValueAPF().bitcastToAPInt().getZExtValue();
    } else if (&Sem == &APFloat::IEEEhalf()) {
      // A half is widened to single, which is exact. Half 1.0, 0x3C00, is recorded as 0x3F800000,
      // and the kind keeps the fact that it was a half.
      APFloat V = CFP->getValueAPF();
      bool LosesInfo;
      V.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &LosesInfo);
      R = Rec();
      R.Kind = Rec::HalfFP;
      R.Value = V.bitcastToAPInt().getZExtValue();
    }
    break;
  }
  case Desc::Memory:
    R = Rec();
    memRecord(R, D, MI, WantClass, WantHW);
    // Unlike a memory destination, a memory source does not report its frame index or base
    // register in these fields.
    R.FrameIndex = -1;
    R.BaseReg = 0;
    break;
  case Desc::Global:
    R = Rec();
    R.Kind = Rec::Global;
    R.Value = D.get(0);
    break;
  case Desc::Block:
    R = Rec();
    R.Kind = Rec::Block;
    R.Value = D.get(0);
    break;
  default:
    R = Rec();
    break;
  }
}

void VGPUInstrInfo::getSrcComponentRecords(SmallVectorImpl<VGPUOperandRecord> &Out,
                                           const MachineInstr &MI, unsigned Src) {
  unsigned D = getNumDstOperands(MI.getOpcode());
  // Operand numbers put destinations first, hence D + Src, while getSrcOperand takes the bare
  // source number.
  unsigned N = getOperandNumComponents(MI, D + Src);
  Out.assign(N, Rec());
  if (N == 0)
    return;
  getSrcOperand(Out[0], MI, Src, true, true);
  VGPUOperandDesc Info;
  getSrcOperandInfo(Info, MI, Src);
  bool Inc = Info.Incremented;
  switch (Out[0].Kind) {
  // A source that names no register, such as a null-only one, empties the list even though its
  // count was nonzero.
  case Rec::None:
    Out.clear();
    return;
  case Rec::Imm:
    for (unsigned K = 1; K != N; ++K) {
      Out[K] = Out[0];
      // An incremented immediate steps by one: 5 over three components gives 5, 6, 7. Without the
      // mark it is 5 each time.
      if (Inc)
        Out[K].Value = Out[0].Value + K;
    }
    return;
  case Rec::Reg: {
    // Texture and buffer operands are lists of consecutive registers without any repeat, so they
    // step even when the increment mark is absent.
    bool Step = Inc || inCat(MI, CatTexture) || isBufferMemAccess(MI);
    for (unsigned K = 1; K != N; ++K) {
      Out[K] = Out[0];
      Out[K].RelReg = ~0u;
      uint32_t Reg = Out[0].reg() + (Step ? K : 0);
      // Later records describe one register each, while record 0 keeps the count of the whole
      // operand.
      Out[K].Value = uint64_t(Reg) | uint64_t(1) << 32;
      if (Step && Out[0].HWReg)
        Out[K].HWReg = Out[0].HWReg + K;
    }
    return;
  }
  default:
    for (unsigned K = 1; K != N; ++K)
      Out[K] = Out[0];
    return;
  }
}

static void appendComponents(SmallVectorImpl<uint32_t> &Out, const Desc &D) {
  if (D.Kind != Desc::RegList)
    return;
  for (unsigned K = 0; K != D.Count; ++K)
    Out.push_back(uint32_t(D.component(K)));
}

// Appends to Out without clearing it, and works from descriptors, so it covers each destination
// and each component. getDstRegList works from the record of destination 0 alone.
void VGPUInstrInfo::getDstRegisters(SmallVectorImpl<uint32_t> &Out,
                                    const MachineInstr &MI) {
  for (unsigned K = 0, E = getNumDstOperands(MI.getOpcode()); K != E; ++K) {
    VGPUOperandDesc D;
    getDstOperandInfo(D, MI, K);
    appendComponents(Out, D);
  }
}

void VGPUInstrInfo::getSrcRegisters(SmallVectorImpl<uint32_t> &Out,
                                    const MachineInstr &MI) {
  for (unsigned K = 0, E = getNumSrcOperands(MI.getOpcode()); K != E; ++K) {
    VGPUOperandDesc D;
    getSrcOperandInfo(D, MI, K);
    appendComponents(Out, D);
  }
}

static void appendRecordRegs(SmallVectorImpl<uint32_t> &Out, const Rec &R) {
  // Memory records are passed over, so the base and index registers of an address do not appear in
  // these lists.
  if (R.Kind != Rec::Reg)
    return;
  for (unsigned K = 0; K != R.count(); ++K)
    Out.push_back(R.reg() + K);
}

void VGPUInstrInfo::getDstRegList(SmallVectorImpl<uint32_t> &Out,
                                  const MachineInstr &MI) {
  if (getNumDstOperands(MI.getOpcode()) == 0)
    return;
  VGPUOperandRecord R;
  getDstOperand(R, MI, 0, false, false);
  appendRecordRegs(Out, R);
}

void VGPUInstrInfo::getSrcRegList(SmallVectorImpl<uint32_t> &Out,
                                  const MachineInstr &MI) {
  for (unsigned K = 0, E = getNumSrcOperands(MI.getOpcode()); K != E; ++K) {
    VGPUOperandRecord R;
    getSrcOperand(R, MI, K, false, false);
    appendRecordRegs(Out, R);
  }
}

// Collects the registers of the whole group before comparing. A definition in one instruction thus
// meets the uses in the others, whichever comes first, and those of its own instruction.
bool VGPUInstrInfo::hasDefUseOverlap(ArrayRef<const MachineInstr *> Group) {
  VGPU_ASSERT(!Group.empty(), "def-use overlap of an empty group");
  const MachineInstr &First = *Group.front();
  VGPU_ASSERT(First.getParent(), "def-use overlap outside a function");
  const MachineFunction &MF = *First.getMF();
  const auto &ST = static_cast<const VGPUSubtarget &>(MF.getSubtarget());
  // The chip generation is the top byte of the chip id. From 6 on, or when the subtarget asks to
  // skip the check, the answer is false without looking at the registers.
  if ((ST.getVGPUTriple().getChipID() >> 24) >= 6 || ST.getSkipOverlapCheck())
    return false;
  const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  bool CrossFile = TM.getPreallocRegisterFuncState() == 2;
  SmallVector<uint32_t, 16> Defs, Uses;
  for (const MachineInstr *MI : Group) {
    getDstRegList(Defs, *MI);
    getSrcRegList(Uses, *MI);
  }
  for (uint32_t D : Defs) {
    // Overlap is a property of physical registers, so virtual ones and register 0 are skipped.
    if (!D || Register::isVirtualRegister(D))
      continue;
    SmallVector<unsigned, 8> Overlaps;
    VGPURegisterInfo::getOverlappingRegs(Overlaps, ST, D, CrossFile);
    for (uint32_t S : Uses)
      if (S == D || llvm::is_contained(Overlaps, S))
        return true;
  }
  return false;
}
