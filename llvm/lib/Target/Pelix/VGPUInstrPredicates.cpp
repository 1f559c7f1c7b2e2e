//===- VGPUInstrPredicates.cpp - Yes-or-no questions about instructions ---===//
//
// The static predicates of VGPUInstrInfo: tests of the category, hardware
// sub-opcode and category fields in the target flags, of opcode sets (named
// by family and stem tags of the opcode table, never by numeric ranges), of
// the instruction-flags operand and of register classes. None keeps state.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"

#include "VGPUSubtarget.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/MC/MCInst.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

using TII = VGPUInstrInfo;

using namespace vgpu_mi;

// Bits 6 to 9 of the flags word, as a plain number from 0 to 15. A word of 0x85 splits into
// category 2 here and sub-opcode 5 in subOp.
unsigned catBits(const MachineInstr &MI) { return (ts(MI) >> 6) & 15; }
// The low six bits, 0 to 63. The same number recurs in different categories (6 is tested for
// category 3 and for memory alike), so it identifies an operation only once the category is known.
unsigned subOp(const MachineInstr &MI) { return ts(MI) & 63; }
unsigned numExplicit(const MachineInstr &MI) { return explicitOperands(MI); }
bool isOpc(const MachineInstr &MI, std::initializer_list<unsigned> Opcodes) {
  for (unsigned O : Opcodes)
    if (MI.getOpcode() == O)
      return true;
  return false;
}
const char *family(unsigned Opc) { return TII::getFamilyName(Opc); }
const char *stem(unsigned Opc) { return TII::getStemName(Opc); }
bool familyIs(unsigned Opc, const char *F) {
  // The whole name has to match, not a prefix. Callers check isTargetOpcode first, because the
  // family comes from a table of target opcodes.
  return std::strcmp(family(Opc), F) == 0;
}
// Whether a target opcode is in a group of the opcode facts.
bool inGroup(unsigned Opc, uint8_t Group) {
  // The range test must stay in front: opcodeFacts() is indexed by the opcode itself, and a
  // generic opcode has no business in that table. Group is a bit mask, so one opcode can belong to
  // several groups.
  return VGPUInstrInfo::isTargetOpcode(Opc) &&
         (vgpu_detail::opcodeFacts()[Opc].Groups & Group);
}
// The immediate of operand Idx, or Default when it is none.
int64_t immAt(const MachineInstr &MI, unsigned Idx, int64_t Default = 0) {
  // A short operand list and an operand of another kind both give Default. A caller for which 0 is
  // a real answer has to pass something else, as isResourceAccessOfKind0Or3 does with -1.
  if (Idx >= MI.getNumOperands() || !MI.getOperand(Idx).isImm())
    return Default;
  return MI.getOperand(Idx).getImm();
}
// Within the memory category bit 14 alone separates the two directions, so whatever is not a load
// here counts as a store in isStoreMI, shuffles included if they leave the bit clear.
bool isLoadMI(const MachineInstr &MI) { return inCat(MI, CatMemory) && bit(MI, 14); }
bool isStoreMI(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && !bit(MI, 14);
}
// The type immediate of a conversion: destination in the low byte, source in
// the second.
unsigned convImm(const MachineInstr &MI) { return unsigned(immAt(MI, 2)); }

} // namespace

// Category tests.

bool VGPUInstrInfo::isMoveInstr(const MachineInstr &MI) { return inCat(MI, CatMove); }

bool VGPUInstrInfo::isALUInstr(const MachineInstr &MI) {
  unsigned C = catBits(MI);
  return C == 1 || C == 2 || C == 3;
}

// Guard has no influence on the answer; it only has to be nonzero to satisfy the assertion.
bool VGPUInstrInfo::isALUInstrNotAddrMove(const MachineInstr &MI,
                                          unsigned Guard) {
  VGPU_ASSERT(Guard != 0, "isALUInstrNotAddrMove needs a nonzero guard");
  if (!isTargetOpcode(MI.getOpcode()) || !isALUInstr(MI))
    return false;
  return !isOpc(MI, {VGPU::IMOVA1i, VGPU::IMOVA1r, VGPU::IMOVAr, VGPU::IMOVpc});
}

bool VGPUInstrInfo::isSpecialFunctionInstr(const MachineInstr &MI) {
  return inCat(MI, CatSpecialFunction);
}
bool VGPUInstrInfo::isTextureInstr(const MachineInstr &MI) { return inCat(MI, CatTexture); }
bool VGPUInstrInfo::isMemInstr(const MachineInstr &MI) { return inCat(MI, CatMemory); }
bool VGPUInstrInfo::isBarrierInstr(const MachineInstr &MI) { return inCat(MI, CatBarrier); }

bool VGPUInstrInfo::isEfuTextureOrMemInstr(const MachineInstr &MI) {
  return inCat(MI, 4) || inCat(MI, 5) || inCat(MI, 6);
}

bool VGPUInstrInfo::isPseudoCategory(const MachineInstr &MI) {
  return catBits(MI) == CatPseudo;
}

bool VGPUInstrInfo::isPseudoOrGenericOpcode(unsigned Opc) {
  // Outside the target range the default answer is true, as for COPY or PHI. Inline assembly and
  // bundles are held back because they stand for real instructions although their opcodes are
  // generic.
  if (!isTargetOpcode(Opc))
    return Opc != TargetOpcode::INLINEASM && Opc != TargetOpcode::INLINEASM_BR &&
           Opc != TargetOpcode::BUNDLE;
  return getOpcodeCategory(Opc) == CatPseudo;
}

bool VGPUInstrInfo::isPseudoOrGeneric(const MachineInstr &MI) {
  return isPseudoOrGenericOpcode(MI.getOpcode());
}

// VECTORr names the opcode it stands for in the operand three places before
// the end.
static unsigned vectorOpcode(const MachineInstr &MI) {
  // With five explicit operands the immediate is operand 2. Fewer than three would make the
  // unsigned subtraction wrap, so they give 0, as does a non-immediate; callers read 0 as no
  // opcode named.
  unsigned N = numExplicit(MI);
  return N >= 3 ? unsigned(immAt(MI, N - 3, 0)) : 0;
}

bool VGPUInstrInfo::isALU2OrVectorALU2(const MachineInstr &MI) {
  if (inCat(MI, CatALU2))
    return true;
  // The immediate is checked to be a target opcode before its category is looked up, so an odd
  // value in the operand cannot index the table out of range. Any opcode but VECTORr skips the
  // lookup with V at 0.
  unsigned V = isVectorR(MI) ? vectorOpcode(MI) : 0;
  return V && isTargetOpcode(V) && getOpcodeCategory(V) == CatALU2;
}

bool VGPUInstrInfo::isALU3OrVectorALU3(const MachineInstr &MI) {
  if (inCat(MI, CatALU3))
    return true;
  unsigned V = isVectorR(MI) ? vectorOpcode(MI) : 0;
  return V && isTargetOpcode(V) && getOpcodeCategory(V) == CatALU3;
}

bool VGPUInstrInfo::isVectorR(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::VECTORr;
}

unsigned VGPUInstrInfo::getIssueCategory(const MachineInstr &MI) {
  // These two are matched by opcode before the category is read, so they issue as texture whatever
  // their own category says. Category 3 is then folded into 2, so callers see one number for both.
  if (isOpc(MI, {VGPU::ITEX, VGPU::ITEXMUL}))
    return CatTexture;
  unsigned C = getInstrCategory(MI);
  return C == CatALU3 ? unsigned(CatALU2) : C;
}

// Opcode sets.

bool VGPUInstrInfo::isBranchOrJump(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::BRAA, VGPU::BRAC, VGPU::BRANCH, VGPU::BRAO, VGPU::BALL,
                    VGPU::BANY, VGPU::GETLAST, VGPU::GETONE, VGPU::JUMP,
                    VGPU::SHPS});
}

MachineBasicBlock *VGPUInstrInfo::getBranchTarget(const MachineInstr &MI) {
  // The target is the second-last explicit operand, for example operand 1 of three. The test N < 2
  // comes before the access because N - 2 would wrap. Null therefore means either no branch or a
  // branch that carries no block there.
  unsigned N = numExplicit(MI);
  if (!isBranchOrJump(MI) || N < 2 || !MI.getOperand(N - 2).isMBB())
    return nullptr;
  return MI.getOperand(N - 2).getMBB();
}

bool VGPUInstrInfo::isKill(const MachineInstr &MI) {
  return isOpc(MI, {TargetOpcode::KILL, VGPU::KILLFIBER});
}

bool VGPUInstrInfo::isChannelOrEndOp(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::CHMASK, VGPU::CHSH, VGPU::END, VGPU::NOP, VGPU::RETn});
}

bool VGPUInstrInfo::isTerminatedByShaderPhaseOp(const MachineBasicBlock &MBB) {
  // Only the first terminator is looked at; a phase opcode behind another terminator does not
  // count. A block without terminators yields end(), which must not be dereferenced.
  auto T = MBB.getFirstTerminator();
  if (T == MBB.end())
    return false;
  return isOpc(*T, {VGPU::SHPE, VGPU::SHPS, VGPU::GETONE, VGPU::GETLAST});
}

// Just the three BAR opcodes count. Fences and cache operations share the barrier category but do
// not make this true.
bool VGPUInstrInfo::hasBarrier(const MachineBasicBlock &MBB) {
  for (const MachineInstr &MI : MBB) // bundles are stepped over
    if (isOpc(MI, {VGPU::BAR, VGPU::BARg, VGPU::BARl}))
      return true;
  return false;
}

bool VGPUInstrInfo::isShuffle(const MachineInstr &MI) {
  return inGroup(MI.getOpcode(), VGPUOpcodeGroup::Shuffle);
}

bool VGPUInstrInfo::isCombineVec(const MachineInstr &MI) {
  return getCombineVecWidth(MI) != 0;
}

// The number of components, with 0 for every other opcode. isCombineVec relies on that 0, so a new
// width needs a case here and nothing there.
unsigned VGPUInstrInfo::getCombineVecWidth(const MachineInstr &MI) {
  switch (MI.getOpcode()) {
  case VGPU::COMBINEVEC2:
    return 2;
  case VGPU::COMBINEVEC3:
    return 3;
  case VGPU::COMBINEVEC4:
    return 4;
  default:
    return 0;
  }
}

bool VGPUInstrInfo::isMultiCopy(const MachineInstr &MI) {
  return isTargetOpcode(MI.getOpcode()) && familyIs(MI.getOpcode(), "MULTICOPY");
}

bool VGPUInstrInfo::isIMOVAr(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::IMOVAr;
}
bool VGPUInstrInfo::isF2HPD(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::F2HPDi, VGPU::F2HPDr});
}
bool VGPUInstrInfo::isFlat(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::FLATi;
}
bool VGPUInstrInfo::isVaryingReadOpcode(unsigned Opc) {
  return Opc == VGPU::BARYi || Opc == VGPU::FLATi || isLDLV(Opc);
}
bool VGPUInstrInfo::isLDLV(unsigned Opc) {
  return Opc == VGPU::LDLVi || Opc == VGPU::LDLVm;
}
bool VGPUInstrInfo::isLDLVInstr(const MachineInstr &MI) { return isLDLV(MI.getOpcode()); }
bool VGPUInstrInfo::isTexPseudo(unsigned Opc) {
  return Opc == VGPU::ITEX || Opc == VGPU::ITEXMUL || Opc == VGPU::ICONST ||
         Opc == VGPU::IBARY;
}
bool VGPUInstrInfo::isZeroInitHiReg(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::ZEROINIT_HIREG;
}
bool VGPUInstrInfo::isDP2ACCRegAcc(unsigned Opc) {
  return Opc == VGPU::DP2ACCarr || Opc == VGPU::DP2ACCirr || Opc == VGPU::DP2ACCrrr;
}
bool VGPUInstrInfo::isDP4ACCRegAcc(unsigned Opc) {
  return Opc == VGPU::DP4ACCarr || Opc == VGPU::DP4ACCirr || Opc == VGPU::DP4ACCrrr;
}

// Recognises one form, IMOVri with HW_SP as operand 0. A stack pointer written by any other opcode
// is not reported.
bool VGPUInstrInfo::isStackPointerSet(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::IMOVri && MI.getNumOperands() > 0 &&
         MI.getOperand(0).isReg() && MI.getOperand(0).getReg() == VGPU::HW_SP;
}

// The constant has to be operand 2; a 255 in operand 1 is not recognised. getConvertBitWidth
// counts this AND as an 8-bit conversion, because it keeps just the low byte.
bool VGPUInstrInfo::isAndFF(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::ANDri, VGPU::HANDri}) && MI.getNumOperands() > 2 &&
         MI.getOperand(2).isImm() && MI.getOperand(2).getImm() == 255;
}

bool VGPUInstrInfo::isSamGatherP(const MachineInstr &MI) {
  return isTargetOpcode(MI.getOpcode()) && familyIs(MI.getOpcode(), "SAMG");
}

bool VGPUInstrInfo::isIsamO(unsigned Opc) {
  return Opc == VGPU::FISAMOi || Opc == VGPU::FISAMOr || Opc == VGPU::IISAMOi ||
         Opc == VGPU::IISAMOr || Opc == VGPU::UISAMOi || Opc == VGPU::UISAMOr;
}

// The image-buffer forms with an offset: the O forms of LDIB and the O and
// OP forms of STIB (not the range-checked RCKO forms).
bool VGPUInstrInfo::hasSrc3Operand(unsigned Opc) {
  if (!isTargetOpcode(Opc))
    return false;
  if (!familyIs(Opc, "LDIB") && !familyIs(Opc, "STIB"))
    return false;
  StringRef S = stem(Opc);
  // The family alone is too wide, so the suffix decides. A stem ending in IBOP does not end in
  // IBO, which is why both are tested, and one ending in RCKO matches neither.
  return S.ends_with("IBO") || S.ends_with("IBOP");
}

bool VGPUInstrInfo::isLdcInstr(const MachineInstr &MI) {
  return inGroup(MI.getOpcode(), VGPUOpcodeGroup::Ldc);
}
bool VGPUInstrInfo::isLdck(const MachineInstr &MI) {
  return inGroup(MI.getOpcode(), VGPUOpcodeGroup::Ldck);
}
bool VGPUInstrInfo::isLdckMulti(const MachineInstr &MI) {
  return inGroup(MI.getOpcode(), VGPUOpcodeGroup::LdckMulti);
}
bool VGPUInstrInfo::isLdckImmImm(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::LDCK128ii, VGPU::LDCK256ii, VGPU::LDCK4ii, VGPU::LDCKii});
}
bool VGPUInstrInfo::isLdibBlockL(unsigned Opc) {
  return Opc == VGPU::FLDIB_BLK_L || Opc == VGPU::HFLDIB_BLK_L;
}
bool VGPUInstrInfo::isLdibBlockC(unsigned Opc) {
  return Opc == VGPU::FLDIB_BLK_C || Opc == VGPU::HFLDIB_BLK_C;
}
bool VGPUInstrInfo::isStibBlock(unsigned Opc) {
  return Opc == VGPU::FSTIB_BLK || Opc == VGPU::HFSTIB_BLK;
}
bool VGPUInstrInfo::isLdlBlock(unsigned Opc) {
  return Opc == VGPU::FLDL_BLK || Opc == VGPU::HFLDL_BLK;
}
bool VGPUInstrInfo::isWmm(unsigned Opc) {
  return Opc == VGPU::FWMM || Opc == VGPU::HFWMM;
}
bool VGPUInstrInfo::isBlockOrWmm(const MachineInstr &MI) {
  unsigned O = MI.getOpcode();
  return isLdibBlockL(O) || isLdibBlockC(O) || isStibBlock(O) || isLdlBlock(O) ||
         isWmm(O);
}

bool VGPUInstrInfo::isLocalWordLoad(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FLOADlw, VGPU::HFLOADlw, VGPU::HILOADlw, VGPU::ILOADlw});
}
// Differs from the NoU8 variant by HUSTORE8lw alone, so an opcode added to that list is picked up
// here as well.
bool VGPUInstrInfo::isLocalWordStore(const MachineInstr &MI) {
  return isLocalWordStoreNoU8(MI) || MI.getOpcode() == VGPU::HUSTORE8lw;
}
bool VGPUInstrInfo::isLocalWordStoreNoU8(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FSTORElw, VGPU::HFSTORElw, VGPU::HISTORE8lw,
                    VGPU::HISTORElw, VGPU::ISTORElw});
}

// The opcodes are listed one by one, so a load added to the opcode table stays outside until it is
// entered here. The BLOADZ8 and BLOADS8 byte loads are not part of the set.
bool VGPUInstrInfo::isGlobalPlainLoad(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FLDGA16,  VGPU::FLDGA32,   VGPU::FLOADg,    VGPU::FLOADg64,
                    VGPU::FLOADgen, VGPU::HFLOADg,   VGPU::HFLOADg64, VGPU::HFLOADgen,
                    VGPU::HILOADg,  VGPU::HILOADg64, VGPU::HILOADgen, VGPU::ILDGA16,
                    VGPU::ILDGA32,  VGPU::ILDGA8,    VGPU::ILOADg,    VGPU::ILOADg64,
                    VGPU::ILOADgen, VGPU::ULDGA16,   VGPU::ULDGA32,   VGPU::ULDGA8});
}

bool VGPUInstrInfo::isGlobalPlainStore(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FSTGA16,   VGPU::FSTGA32,    VGPU::FSTOREg,   VGPU::FSTOREg64,
                    VGPU::FSTOREgen, VGPU::HFSTOREg,   VGPU::HFSTOREg64, VGPU::HFSTOREgen,
                    VGPU::HISTOREg,  VGPU::HISTOREg64, VGPU::HISTOREgen, VGPU::ISTGA16,
                    VGPU::ISTGA32,   VGPU::ISTGA8,     VGPU::ISTOREg,   VGPU::ISTOREg64,
                    VGPU::ISTOREgen});
}

bool VGPUInstrInfo::isZeroExtByteLoad(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::BLOADZ8g, VGPU::BLOADZ8g64, VGPU::BLOADZ8l,
                    VGPU::BLOADZ8lw, VGPU::BLOADZ8p});
}

// Keeps the address form and swaps the S8 opcode for its Z8 partner. The result 0 means there is
// no partner, which is also the answer for an opcode that is already a Z8 form, so test it before
// building an instruction.
unsigned VGPUInstrInfo::getZeroExtByteLoadOpcode(unsigned Opc) {
  switch (Opc) {
  case VGPU::BLOADS8g:
    return VGPU::BLOADZ8g;
  case VGPU::BLOADS8g64:
    return VGPU::BLOADZ8g64;
  case VGPU::BLOADS8l:
    return VGPU::BLOADZ8l;
  case VGPU::BLOADS8lw:
    return VGPU::BLOADZ8lw;
  case VGPU::BLOADS8p:
    return VGPU::BLOADZ8p;
  default:
    return 0;
  }
}

bool VGPUInstrInfo::isAtomicRange(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::ADECRANGEgu32, VGPU::ADECRANGElu32, VGPU::AINCRANGEgu32,
                    VGPU::AINCRANGElu32});
}

// The immediate is compared as an unsigned 32-bit number: 255 passes, 256 fails, and -1 fails
// because it becomes 4294967295. ULDGA8 passes without a look at its operands.
bool VGPUInstrInfo::isShiftMaskSmallImmOrUldga8(const MachineInstr &MI) {
  if (MI.getOpcode() == VGPU::ULDGA8)
    return true;
  if (!isOpc(MI, {VGPU::SHLM16iri, VGPU::SHLM16rri, VGPU::SHLM32iri, VGPU::SHLM32rri,
                  VGPU::SHRM16iri, VGPU::SHRM16rri, VGPU::SHRM32iri, VGPU::SHRM32rri}))
    return false;
  // The third source is machine operand 3.
  return MI.getNumOperands() > 3 && MI.getOperand(3).isImm() &&
         uint32_t(MI.getOperand(3).getImm()) < 256;
}

// The answer has three parts: false for the logic opcodes, bit 10 of an immediate for additions
// and subtractions, and true for everything else, including opcodes that have nothing to do with
// either group.
bool VGPUInstrInfo::isNotLogicOrUnshiftedAddSub(const MachineInstr &MI) {
  if (isOpc(MI, {VGPU::ANDri, VGPU::ANDrr, VGPU::HANDri, VGPU::HANDrr, VGPU::HORri,
                 VGPU::HORrr, VGPU::HXORri, VGPU::HXORrr, VGPU::ORri, VGPU::ORrr,
                 VGPU::XORri, VGPU::XORrr}))
    return false;
  // Operand 3 decides here. An immediate of 1024 has bit 10 set and gives true, 1023 gives false,
  // and a missing immediate reads as 0 and gives false. The unsigned cast keeps the shift free of
  // sign bits.
  if (isOpc(MI, {VGPU::HIADDri, VGPU::HIADDrr, VGPU::HISUBri, VGPU::HISUBrr,
                 VGPU::IADDri, VGPU::IADDrr, VGPU::ISUBir, VGPU::ISUBri,
                 VGPU::ISUBrr}))
    return (uint64_t(immAt(MI, 3)) >> 10) & 1;
  return true;
}

// Target-flags tests on ALU and move instructions.

bool VGPUInstrInfo::isUnaryALU2(const MachineInstr &MI) {
  // The category must hold before the bit is read, since bit 17 has other uses elsewhere: in
  // category 3 it marks source 0 as relative, and in a move it is the lowest bit of the type
  // field.
  VGPU_ASSERT(inCat(MI, CatALU2), "isUnaryALU2 of an instruction outside category 2");
  return bit(MI, 17);
}

bool VGPUInstrInfo::isALU2SrcRelative(const MachineInstr &MI, unsigned Src) {
  VGPU_ASSERT(inCat(MI, CatALU2), "isALU2SrcRelative outside category 2");
  // Each of the first two sources has its own bit; any other index is answered with false rather
  // than rejected.
  return Src == 0 ? bit(MI, 18) : Src == 1 ? bit(MI, 19) : false;
}

bool VGPUInstrInfo::isALU3SrcRelative(const MachineInstr &MI, unsigned Src) {
  VGPU_ASSERT(inCat(MI, CatALU3), "isALU3SrcRelative outside category 3");
  // Source 1 of a category 3 instruction has no relative bit, so it yields false. The bits are 17
  // and 18 here against 18 and 19 in category 2, and usesAddressRegister repeats both pairs, so
  // they must change together.
  return Src == 0 ? bit(MI, 17) : Src == 2 ? bit(MI, 18) : false;
}

bool VGPUInstrInfo::usesAddressRegister(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::IMOVA1i || Opc == VGPU::IMOVA1r || Opc == VGPU::IMOVAr)
    return true;
  // The three opcodes above are settled by name. For the rest the flags are needed, and getTSFlags
  // is asked about target opcodes only.
  if (!isTargetOpcode(Opc))
    return false;
  // The category and the relative-operand bits from one read of the flags.
  uint64_t F = getTSFlags(Opc);
  // True when either bit is set. With bit 19 alone in F, Bits(18, 19) computes (2 | 1) & 1, which
  // is 1.
  auto Bits = [F](unsigned A, unsigned B) { return ((F >> A) | (F >> B)) & 1; };
  switch ((F >> VGPUTSFlags::CategoryShift) & VGPUTSFlags::CategoryMask) {
  case CatMove:
    return Bits(23, 24);
  case CatALU2:
    return Bits(18, 19);
  case CatALU3:
    return Bits(17, 18);
  default:
    return false;
  }
}

bool VGPUInstrInfo::isRelativeDstMove(const MachineInstr &MI) {
  return inCat(MI, CatMove) && bit(MI, 24);
}

bool VGPUInstrInfo::isFloatCompare(const MachineInstr &MI) {
  return inCat(MI, CatALU2) && bit(MI, 22);
}
bool VGPUInstrInfo::isScalarFloatCompare(const MachineInstr &MI) {
  return isFloatCompare(MI) && subOp(MI) == 5;
}
// Both ends are inclusive, so isIntMul accepts 48, 49 and 50. The category test is needed because
// other categories reuse the same sub-opcode numbers.
static bool alu2SubIn(const MachineInstr &MI, unsigned Lo, unsigned Hi) {
  return inCat(MI, CatALU2) && subOp(MI) >= Lo && subOp(MI) <= Hi;
}
bool VGPUInstrInfo::isIntAdd(const MachineInstr &MI) { return alu2SubIn(MI, 16, 17); }
bool VGPUInstrInfo::isIntSub(const MachineInstr &MI) { return alu2SubIn(MI, 18, 19); }
bool VGPUInstrInfo::isIntMul(const MachineInstr &MI) { return alu2SubIn(MI, 48, 50); }
bool VGPUInstrInfo::isShift(const MachineInstr &MI) { return alu2SubIn(MI, 54, 56); }
bool VGPUInstrInfo::isMul24(const MachineInstr &MI) {
  return inCat(MI, CatALU2) && bit(MI, 23);
}

bool VGPUInstrInfo::isShiftMaskAlu3(const MachineInstr &MI, bool OnlyShift) {
  if (!isALU3OrVectorALU3(MI))
    return false;
  unsigned S = subOp(MI); // VECTORr: its own sub-opcode
  // Sub-opcodes 24 to 27 pass in either mode; 28 passes only when OnlyShift is false.
  return S >= 24 && S <= (OnlyShift ? 27u : 28u);
}

// This test and the next two read a bare bit without a category. Bit 24, for one, means a relative
// destination on a move and resource operands on a texture instruction, so the caller has to know
// which kind it holds.
bool VGPUInstrInfo::hasTSFlag22(const MachineInstr &MI) { return bit(MI, 22); }
bool VGPUInstrInfo::hasTSFlag23(const MachineInstr &MI) { return bit(MI, 23); }
bool VGPUInstrInfo::hasTSFlag24(const MachineInstr &MI) { return bit(MI, 24); }
// No category is checked here, nor in isHwSubOpcodeBelow3 and isPipc. Each matches its number in
// any category, so establish the category first where that matters.
bool VGPUInstrInfo::isHwSubOpcode6(const MachineInstr &MI) { return subOp(MI) == 6; }
bool VGPUInstrInfo::isHwSubOpcodeBelow3(const MachineInstr &MI) { return subOp(MI) < 3; }
bool VGPUInstrInfo::isPipc(const MachineInstr &MI) { return subOp(MI) == 33; }

bool VGPUInstrInfo::isConvert(const MachineInstr &MI) {
  return inCat(MI, CatMove) && bit(MI, 21);
}

// The destination type. A conversion (bit 21) takes it from the low byte of its immediate; a plain
// move has one type for both ends, in bits 17 to 19. The result 9 means not a move and lies
// outside that three-bit field.
unsigned VGPUInstrInfo::getALU1Type(const MachineInstr &MI) {
  if (!inCat(MI, CatMove))
    return 9;
  if (bit(MI, 21))
    return convImm(MI) & 0xFF;
  return (ts(MI) >> 17) & 7;
}

// The source type, the counterpart of getALU1Type. For a plain move the two read the same field
// and agree; they can differ only for a conversion.
unsigned VGPUInstrInfo::getMovTypeHigh(const MachineInstr &MI) {
  if (!inCat(MI, CatMove))
    return 9;
  if (bit(MI, 21))
    return (convImm(MI) >> 8) & 0xFF;
  return (ts(MI) >> 17) & 7;
}

// The same answer as getMovTypeHigh for an instruction already lowered to MC form. The flags come
// from the opcode table, and a conversion whose operand 2 is missing or no immediate gives type 0.
// Keep the two in step.
unsigned VGPUInstrInfo::getMCMovTypeHigh(const MCInst &MI) {
  unsigned Opc = MI.getOpcode();
  if (!isTargetOpcode(Opc) || getOpcodeCategory(Opc) != CatMove)
    return 9;
  uint64_t F = getTSFlags(Opc);
  if ((F >> 21) & 1) {
    if (MI.getNumOperands() < 3 || !MI.getOperand(2).isImm())
      return 0;
    return (uint64_t(MI.getOperand(2).getImm()) >> 8) & 0xFF;
  }
  return (F >> 17) & 7;
}

bool VGPUInstrInfo::isF32ToF16Convert(const MachineInstr &MI) {
  // Destination type 0 and source type 1, which is an immediate of 0x0100 in its low two bytes.
  return isConvert(MI) && (convImm(MI) & 0xFF) == 0 &&
         ((convImm(MI) >> 8) & 0xFF) == 1;
}

bool VGPUInstrInfo::isIntToIntConvert(const MachineInstr &MI) {
  if (!isConvert(MI))
    return false;
  unsigned D = convImm(MI) & 0xFF, S = (convImm(MI) >> 8) & 0xFF;
  // The ranges differ on purpose of the types: 6 and 7, the sources that getConvertBitWidth
  // reports as 8 bits wide, are accepted as a source but not as a destination.
  return D >= 2 && D <= 5 && S >= 2 && S <= 7;
}

// The order of the tests sets the priority. A source of type 6 or 7 gives 8 even when the
// destination is 16 bits wide, so 6 to 2 is 8, while 3 to 4 is 16 and 3 to 5 is 32. Outside the
// moves the result is 8 for an AND with 255 and otherwise 0, meaning no conversion.
unsigned VGPUInstrInfo::getConvertBitWidth(const MachineInstr &MI) {
  if (inCat(MI, CatMove)) {
    unsigned D = getALU1Type(MI), S = getMovTypeHigh(MI);
    if (S == 6 || S == 7)
      return 8;
    if (D == 2 || D == 4 || S == 2 || S == 4)
      return 16;
    return 32;
  }
  return isAndFF(MI) ? 8 : 0;
}

bool VGPUInstrInfo::isSrcTypeS16U8S8(const MachineInstr &MI) {
  if (!inCat(MI, CatMove))
    return false;
  unsigned S = getMovTypeHigh(MI);
  return S == 4 || S == 6 || S == 7;
}

bool VGPUInstrInfo::isOutRegMove(const MachineInstr &MI) {
  return inCat(MI, CatMove) && bit(MI, 25);
}

bool VGPUInstrInfo::isOutRegCopy(const MachineInstr &MI) {
  // Matches COPY anywhere in the stem. isOutRegMove runs first and limits the string search to
  // moves that carry bit 25.
  return isOutRegMove(MI) && std::strstr(stem(MI.getOpcode()), "COPY");
}

// No finer rule is known: every ALU instruction keeps its distance from a
// kill on the chips with the hazard.
bool VGPUInstrInfo::hasKillHazard(const MachineInstr &MI) {
  return inCat(MI, CatALU2) || inCat(MI, CatALU3);
}

bool VGPUInstrInfo::isHalfFloatOp(const MachineInstr &MI) {
  if (inCat(MI, CatMove))
    return getALU1Type(MI) == 0;
  // Only sub-opcodes 0 to 13 qualify, and the type field in bits 14 to 16 must be even: 2 passes,
  // 3 does not.
  if (inCat(MI, CatALU2))
    return subOp(MI) < 14 && (((ts(MI) >> 14) & 7) & 1) == 0;
  if (inCat(MI, CatALU3))
    return subOp(MI) == 6 || subOp(MI) == 12;
  return false;
}

bool VGPUInstrInfo::isHalfPrecision(const MachineInstr &MI, unsigned Src) {
  unsigned C = catBits(MI);
  // Categories 1 to 3 are decided from the flags and ignore Src; the even types 0, 2, 4 and 6 are
  // the half ones. Every other instruction falls through to the register class of the operand.
  if (isTargetOpcode(MI.getOpcode()) && C >= 1 && C <= 3) {
    unsigned T = C == 1 ? getMovTypeHigh(MI) : unsigned((ts(MI) >> 14) & 7);
    return T == 0 || T == 2 || T == 4 || T == 6;
  }
  VGPUOperandRange R;
  // Src is a source number, not a machine operand index, so it is translated first. Only the first
  // machine operand of the range is examined, and a position beyond the operands present gives
  // false.
  getSrcOperandRange(R, MI.getOpcode(), Src);
  if (R.Kind != MCOI::OPERAND_REGISTER || unsigned(R.First) >= MI.getNumOperands())
    return false;
  const MachineOperand &MO = MI.getOperand(R.First);
  if (!MO.isReg() || !MO.getReg())
    return false;
  const TargetRegisterClass *RC = getRegClassOf(MI, MO.getReg());
  return RC && VGPURegisterInfo::isHalfPrecisionRC(RC);
}

// Decides from the flags of the opcode, without an instruction. The category is not tested, so the
// answer has a meaning only for an opcode already known to access memory.
bool VGPUInstrInfo::isStoreOpcode(unsigned Opc) {
  uint64_t F = isTargetOpcode(Opc) ? getTSFlags(Opc) : 0;
  if (((F >> 14) & 7) == 3)
    return false;
  return !((F >> 14) & 1);
}

// Texture.

bool VGPUInstrInfo::isTexSample(const MachineInstr &MI) {
  return inCat(MI, CatTexture) && subOp(MI) < 7;
}
bool VGPUInstrInfo::isTexDerivative(const MachineInstr &MI) {
  return inCat(MI, CatTexture) && bit(MI, 23);
}
bool VGPUInstrInfo::isTexWithResources(const MachineInstr &MI) {
  return inCat(MI, CatTexture) && bit(MI, 24);
}

// A mask of 5 (components 0 and 2) gives 2. An empty mask gives -1, and bits above the fourth are
// ignored, so 16 gives -1 too.
int VGPUInstrInfo::getHighestMaskComponent(unsigned Mask) {
  for (int C = 3; C >= 0; --C)
    if (Mask & (1u << C))
      return C;
  return -1;
}

unsigned VGPUInstrInfo::getTexResultType(const MachineInstr &MI) {
  uint64_t Flags = getInstrFlagsImm(MI);
  // Bit 30 of the flags operand overrides the type held in the target flags and ends the query
  // before the registers are looked at.
  if ((Flags >> 30) & 1)
    return 7;
  unsigned T = (ts(MI) >> 20) & 7;
  unsigned Mask = Flags & 15;
  // Finds the lowest enabled component; operand C holds component C, so a mask of 6 leads to
  // operand 1. If its register has a half-precision class, the odd types 5, 3 and 1 drop to 4, 2
  // and 0.
  for (unsigned C = 0; C != 4; ++C) {
    if (!(Mask & (1u << C)))
      continue;
    if (C < MI.getNumOperands() && MI.getOperand(C).isReg() &&
        MI.getOperand(C).getReg()) {
      const TargetRegisterClass *RC = getRegClassOf(MI, MI.getOperand(C).getReg());
      if (RC && VGPURegisterInfo::isHalfPrecisionRC(RC) && (T == 5 || T == 3 || T == 1))
        --T;
    }
    // The first enabled component settles the result, even when its operand held no usable
    // register; later components are not consulted.
    break;
  }
  return T;
}

// Memory.

bool VGPUInstrInfo::isMemLoad(const MachineInstr &MI) { return isLoadMI(MI); }
bool VGPUInstrInfo::isMemStore(const MachineInstr &MI) {
  // Shuffles are removed here because one with bit 14 clear would otherwise pass as a store. Use
  // this test, not isStoreMI, wherever a real store is meant.
  return isStoreMI(MI) && !isShuffle(MI);
}
bool VGPUInstrInfo::isAtomic(const MachineInstr &MI) { return inCat(MI, CatMemory) && bit(MI, 15); }
bool VGPUInstrInfo::isAtomicIncDec(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 16);
}
bool VGPUInstrInfo::isAtomicBA(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 28);
}
// Global is written for every memory instruction, even when the result is false because it is no
// atomic. For other categories it stays untouched, so the caller should initialise it.
bool VGPUInstrInfo::isAtomicWithSpace(const MachineInstr &MI, bool &Global) {
  if (!inCat(MI, CatMemory))
    return false;
  Global = bit(MI, 19);
  return bit(MI, 15);
}
bool VGPUInstrInfo::isStoreImmOrIBO(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 17);
}
bool VGPUInstrInfo::isBufferMemAccess(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 20);
}
bool VGPUInstrInfo::isLdgb(const MachineInstr &MI) { return inCat(MI, CatMemory) && bit(MI, 21); }
bool VGPUInstrInfo::isBlockTransfer(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 22);
}
bool VGPUInstrInfo::hasWideAddress(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 27);
}
bool VGPUInstrInfo::isStibP(const MachineInstr &MI) { return inCat(MI, CatMemory) && bit(MI, 35); }
unsigned VGPUInstrInfo::getMemDataType(const MachineInstr &MI) {
  return inCat(MI, CatMemory) ? unsigned((ts(MI) >> 23) & 7) : 9;
}
bool VGPUInstrInfo::isByteStoreFlags(const MachineInstr &MI) {
  // Bits 24 and 25 are the upper two of the three-bit type that getMemDataType extracts from bit
  // 23 on, so this accepts the data types 6 and 7.
  return isStoreMI(MI) && bit(MI, 24) && bit(MI, 25);
}
bool VGPUInstrInfo::isMemByteStore(const MachineInstr &MI) {
  return isByteStoreFlags(MI) && !isShuffle(MI);
}
// Bit 33 selects the group and bit 14 the direction, as for ordinary memory instructions. The
// category itself is not checked here or in the two bit 32 tests below.
bool VGPUInstrInfo::isXgLoad(const MachineInstr &MI) { return bit(MI, 33) && bit(MI, 14); }
bool VGPUInstrInfo::isXgStore(const MachineInstr &MI) { return bit(MI, 33) && !bit(MI, 14); }
bool VGPUInstrInfo::isThrgLoad(const MachineInstr &MI) { return bit(MI, 32) && bit(MI, 14); }
bool VGPUInstrInfo::isThrgStore(const MachineInstr &MI) {
  return bit(MI, 32) && !bit(MI, 14);
}
// Bit 34 set with 18, 19 and 29 clear is the very pattern that getMemAddrSpace reports as space 5.
// A change to that encoding has to be made in both places.
bool VGPUInstrInfo::isConstStore(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 26) && bit(MI, 34) && !bit(MI, 14) &&
         !bit(MI, 18) && !bit(MI, 19) && !bit(MI, 29);
}
bool VGPUInstrInfo::isPlainMemAccess(const MachineInstr &MI) {
  // Leaves out atomics (bit 15), buffer accesses (bit 20), the forms with bit 17, the two
  // sub-opcodes of isPipAccess, prefetches and shuffles. What remains may be a load or a store in
  // any address space.
  return inCat(MI, CatMemory) && !bit(MI, 15) && !bit(MI, 17) && !bit(MI, 20) &&
         MI.getOpcode() != VGPU::PREFETCH && subOp(MI) != 32 && subOp(MI) != 33 &&
         !isShuffle(MI);
}
bool VGPUInstrInfo::isPipAccess(const MachineInstr &MI) {
  return subOp(MI) == 32 || subOp(MI) == 33;
}
bool VGPUInstrInfo::isResourceMemAccess(const MachineInstr &MI) {
  if (!inCat(MI, CatMemory))
    return false;
  unsigned S = subOp(MI);
  if (S == 6 || S == 14 || S == 15 || S == 29)
    return true;
  // Bit 21 suffices alone. Bit 20 does not: a buffer access counts here only when it is also an
  // atomic, unless its sub-opcode already matched above.
  if (bit(MI, 21) || (bit(MI, 15) && bit(MI, 20)))
    return true;
  // Sub-opcode 28 is shared with constant stores, so the flags have to tell the two apart.
  return S == 28 && !isConstStore(MI);
}

bool VGPUInstrInfo::isResourceAccessOfKind0Or3(const MachineInstr &MI) {
  if (!isResourceMemAccess(MI))
    return false;
  // The parent is tested first because getMF goes through it. An instruction not yet placed in a
  // block skips the generation test and is judged by its operand alone.
  if (const MachineFunction *MF = MI.getParent() ? MI.getMF() : nullptr) {
    const auto *ST = static_cast<const VGPUSubtarget *>(&MF->getSubtarget());
    // On generation 4 just sub-opcodes 27 and 29 go on to the kind test; every other resource
    // access ends here.
    if (ST->getTripleGeneration() == 4 && subOp(MI) != 27 && subOp(MI) != 29)
      return false;
  }
  int Base = getOperandBeforeResourcesIndex(MI) - 1;
  // The fallback is -1 because 0 is one of the accepted kinds; a missing operand would otherwise
  // pass as kind 0.
  int64_t Kind = Base >= 0 ? immAt(MI, unsigned(Base), -1) : -1;
  return Kind == 0 || Kind == 3;
}

// Address spaces.

unsigned VGPUInstrInfo::getMemAddrSpace(const MachineInstr &MI) {
  if (inCat(MI, CatMemory)) {
    if (bit(MI, 19))
      return 2;
    if (bit(MI, 18))
      return 4;
    if (bit(MI, 29))
      return 3;
    if (bit(MI, 34))
      return 5;
    return 1;
  }
  // Barriers encode the space in other bits: 16 gives 2, 17 gives 1, and neither gives 3. Code
  // that wants memory accesses alone must test the category too, since the codes overlap.
  if (inCat(MI, CatBarrier))
    return bit(MI, 16) ? 2 : bit(MI, 17) ? 1 : 3;
  return 0;
}

bool VGPUInstrInfo::isGlobalMem(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && bit(MI, 19);
}
bool VGPUInstrInfo::isGlobalNonStore(const MachineInstr &MI) {
  return isGlobalMem(MI) && subOp(MI) != 1 && subOp(MI) != 3;
}
bool VGPUInstrInfo::isConstantSpaceMem(const MachineInstr &MI) {
  return inCat(MI, CatMemory) && getMemAddrSpace(MI) == 5;
}
bool VGPUInstrInfo::isPrivateOrGenericMem(const MachineInstr &MI) {
  unsigned A = getMemAddrSpace(MI);
  if (inCat(MI, CatMemory))
    return A == 4 || A == 3;
  return inCat(MI, CatBarrier) && !bit(MI, 16) && !bit(MI, 17);
}
bool VGPUInstrInfo::isGlobalPrivateOrGenericAccess(const MachineInstr &MI) {
  unsigned A = getMemAddrSpace(MI);
  if (inCat(MI, CatMemory))
    return A == 2 || A == 4 || A == 3;
  return inCat(MI, CatBarrier) && (A == 2 || A == 3);
}
bool VGPUInstrInfo::isLocalOrGenericMem(const MachineInstr &MI) {
  unsigned A = getMemAddrSpace(MI);
  if (inCat(MI, CatMemory))
    return A == 1 || A == 3;
  return inCat(MI, CatBarrier) && (A == 1 || A == 3) && !bit(MI, 16);
}
// Accepts null and answers false for it. A texture instruction counts without an address space; a
// memory one counts in spaces 2, 3 and 4, so local and constant accesses do not.
bool VGPUInstrInfo::isNonLocalMemAccess(const MachineInstr *MI) {
  if (!MI || !isTargetOpcode(MI->getOpcode()))
    return false;
  unsigned C = getOpcodeCategory(MI->getOpcode());
  if (C == CatTexture)
    return true;
  if (C != CatMemory)
    return false;
  unsigned A = getMemAddrSpace(*MI);
  return A == 2 || A == 4 || A == 3;
}
static bool loadIn(const MachineInstr &MI, unsigned A, unsigned B) {
  unsigned S = VGPUInstrInfo::getMemAddrSpace(MI);
  // The load test also keeps out barriers, for which getMemAddrSpace returns the same codes 1 to
  // 3. Passing one space twice, as isGenericLoad does, narrows the test to that space.
  return isLoadMI(MI) && (S == A || S == B);
}
bool VGPUInstrInfo::isPrivateOrGenericLoad(const MachineInstr &MI) { return loadIn(MI, 4, 3); }
bool VGPUInstrInfo::isLocalOrGenericLoad(const MachineInstr &MI) { return loadIn(MI, 1, 3); }
bool VGPUInstrInfo::isGlobalOrGenericLoad(const MachineInstr &MI) { return loadIn(MI, 2, 3); }
bool VGPUInstrInfo::isGenericLoad(const MachineInstr &MI) { return loadIn(MI, 3, 3); }
bool VGPUInstrInfo::isLocalOrGenericLoadNotWord(const MachineInstr &MI) {
  return isLocalOrGenericLoad(MI) && !isLocalWordLoad(MI);
}
static bool storeIn(const MachineInstr &MI, unsigned A, unsigned B) {
  unsigned S = VGPUInstrInfo::getMemAddrSpace(MI);
  // Goes through isMemStore, so shuffles are excluded from both store queries below.
  return VGPUInstrInfo::isMemStore(MI) && (S == A || S == B);
}
bool VGPUInstrInfo::isPrivateOrGenericStore(const MachineInstr &MI) { return storeIn(MI, 4, 3); }
bool VGPUInstrInfo::isLocalOrGenericStore(const MachineInstr &MI) { return storeIn(MI, 1, 3); }

// Barriers and fences.

unsigned VGPUInstrInfo::getFenceAccess(const MachineInstr &MI) {
  if (!inCat(MI, CatBarrier) || isOpc(MI, {VGPU::BAR, VGPU::BARg, VGPU::BARl}))
    return 0;
  // The result works as a two-bit mask: 1 or 2 when a flag narrows the fence, and 3, both bits,
  // when neither does. Bit 15 takes precedence over bit 14. The 0 above stands for no fence, which
  // includes the three BAR opcodes.
  return bit(MI, 15) ? 2 : bit(MI, 14) ? 1 : 3;
}
bool VGPUInstrInfo::isNotSharedCacheOp(const MachineInstr &MI) {
  // Negative by design of the test: everything outside the barrier category answers true, and so
  // it does in isNotSocScope. Negating either one gives barriers with the bit set.
  return !inCat(MI, CatBarrier) || !bit(MI, 20);
}
bool VGPUInstrInfo::isNotSocScope(const MachineInstr &MI) {
  return !inCat(MI, CatBarrier) || !bit(MI, 19);
}
bool VGPUInstrInfo::isCacheMaintenance(const MachineInstr &MI) {
  return inCat(MI, CatBarrier) && (bit(MI, 20) || bit(MI, 21));
}
bool VGPUInstrInfo::isLongSleep(const MachineInstr &MI) {
  return inCat(MI, CatBarrier) && bit(MI, 23);
}
bool VGPUInstrInfo::isPlainLocalFence(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FENCE, VGPU::FENCEl, VGPU::FENCElr, VGPU::FENCElw});
}
bool VGPUInstrInfo::isUnscopedFence(const MachineInstr &MI) {
  return isOpc(MI, {VGPU::FENCE, VGPU::FENCEg, VGPU::FENCEgr, VGPU::FENCEgw});
}
bool VGPUInstrInfo::isPlainFence(const MachineInstr &MI) {
  return isPlainLocalFence(MI) || isUnscopedFence(MI);
}

// Registers.

const TargetRegisterClass *VGPUInstrInfo::getRegClassOf(const MachineInstr &MI,
                                                        Register Reg) {
  VGPU_ASSERT(Reg != 0, "register class of register 0");
  VGPU_ASSERT(!Reg.isStack(), "register class of a stack slot");
  if (Reg.isVirtual()) {
    // A virtual register has its class recorded in the function, so the instruction must already
    // sit in one. A physical register needs no function and works for a detached instruction too.
    const MachineFunction *MF = MI.getParent() ? MI.getMF() : nullptr;
    VGPU_ASSERT(MF, "virtual register outside a function");
    return MF->getRegInfo().getRegClass(Reg);
  }
  return VGPURegisterInfo::getPhysRegClass(Reg.id());
}

bool VGPUInstrInfo::definesPredReg(const MachineInstr &MI) {
  unsigned Defs = getOpcodeNumDefs(MI.getOpcode());
  // Looks at the explicit definitions that the opcode declares; implicit ones are not covered. The
  // second bound protects against an instruction whose operands are not all added yet.
  for (unsigned I = 0; I < Defs && I < MI.getNumOperands(); ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (!MO.isReg())
      continue;
    const TargetRegisterClass *RC = getRegClassOf(MI, MO.getReg());
    if (VGPURegisterInfo::isPredClass(RC))
      return true;
  }
  return false;
}

// Covers reads and writes, explicit and implicit operands alike. The range comparison needs P0_a
// to P0_d to stay consecutive in the register numbering. Virtual predicate registers are not found
// here.
bool VGPUInstrInfo::hasPhysPredOperand(const MachineInstr &MI) {
  for (const MachineOperand &MO : MI.operands())
    if (MO.isReg() && MO.getReg().isPhysical() && MO.getReg() >= VGPU::P0_a &&
        MO.getReg() <= VGPU::P0_d)
      return true;
  return false;
}

bool VGPUInstrInfo::isRegClassGPR(const MachineInstr *MI, unsigned OpIdx) {
  if (!MI)
    return false;
  unsigned NumOps = getOpcodeDesc(MI->getOpcode()).getNumOperands();
  // The last operand of the descriptor is excluded: with four described operands the indices 0 to
  // 2 qualify. The test for 0 must come first, as NumOps - 1 would wrap to a huge bound.
  if (NumOps == 0 || OpIdx >= NumOps - 1 || OpIdx >= MI->getNumOperands())
    return false;
  const MachineOperand &MO = MI->getOperand(OpIdx);
  if (!MO.isReg() || !MO.getReg())
    return false;
  return VGPURegisterInfo::isGPRClass(getRegClassOf(*MI, MO.getReg()));
}

void VGPUInstrInfo::getRegName(raw_ostream &OS, const MachineInstr &,
                               Register Reg) {
  OS << VGPURegisterInfo::printRegWithComponent(Reg.id());
}

// Operand-form tables.

bool VGPUInstrInfo::isAlu2SrcFormOk(unsigned SubOpcode, unsigned Src) {
  // Sub-opcodes are listed singly because the neighbours in a group differ: the additions 16 and
  // 17 are present but the subtractions 18 and 19 are not, and of the multiplications 48 to 50 the
  // last is absent.
  static const unsigned Ok[] = {0,  1,  2,  3,  5,  7,  16, 17, 20, 21,
                                22, 23, 24, 25, 33, 34, 48, 49, 54, 55};
  if (Src > 1)
    return false;
  for (unsigned S : Ok)
    if (S == SubOpcode)
      return true;
  return false;
}

bool VGPUInstrInfo::isAlu3SrcFormOk(unsigned SubOpcode, unsigned Src) {
  return (Src == 0 || Src == 2) &&
         ((SubOpcode >= 4 && SubOpcode <= 13) || SubOpcode == 29);
}

bool VGPUInstrInfo::isSrcModifierAllowed(unsigned Row, unsigned Src,
                                         unsigned Modifier) {
  static const uint8_t Table[16][3] = {
      {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1},
      {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
      {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {2, 1, 1}};
  if (Row > 15 || Src > 2 || Modifier > 1)
    return false;
  // An entry is the highest modifier allowed for that row and source, so modifier 0 passes for any
  // index in range. The bounds check above keeps the lookup inside the 16 by 3 table.
  return Table[Row][Src] >= Modifier;
}

// The pair is ordered: A = 3 with B = 2 is allowed, A = 2 with B = 3 is not. Callers must not swap
// the arguments.
bool VGPUInstrInfo::isOperandPairAllowed(unsigned A, unsigned B) {
  switch (A) {
  case 0:
  case 1:
    return B >= 2 && B <= 5;
  case 2:
    return B == 4;
  case 3:
    return B == 2 || B == 4 || B == 5;
  case 4:
  case 5:
    return B >= 2 && B <= 4;
  default:
    return false;
  }
}

bool VGPUInstrInfo::isImmBelow1024(uint64_t Value) { return Value < 1024; }

bool VGPUInstrInfo::isImmBeforeFlagsNot0Or4(const MachineInstr &MI) {
  unsigned N = numExplicit(MI);
  if (N < 2 || !MI.getOperand(N - 2).isImm())
    return false;
  int64_t V = MI.getOperand(N - 2).getImm();
  return V != 0 && V != 4;
}

// Other queries.

bool VGPUInstrInfo::isAllowedInEarlyPreamble(const MachineInstr &MI) {
  if (!isTargetOpcode(MI.getOpcode()))
    return false;
  // Categories 1 to 4 pass as a whole. Beyond them an instruction has to be an Ldc, a constant
  // store or one of the four phase opcodes below.
  unsigned C = getInstrCategory(MI);
  if (C >= 1 && C <= 4)
    return true;
  if (isLdcInstr(MI) || isConstStore(MI))
    return true;
  return isOpc(MI, {VGPU::SHPE, VGPU::SHPS, VGPU::GETLAST, VGPU::GETONE});
}

bool VGPUInstrInfo::readsAddressRegA1(const MachineInstr &MI) {
  if (isLdck(MI))
    return true;
  unsigned N = numExplicit(MI);
  // For sub-opcodes 0 to 6 the immediate in front of the last explicit operand tells: 1, 3 and 7
  // mean yes. A missing immediate reads as 0 and means no.
  if (inCat(MI, CatTexture) && subOp(MI) <= 6 && N >= 2) {
    int64_t V = immAt(MI, N - 2, 0);
    return V == 1 || V == 3 || V == 7;
  }
  // A constant store names the register openly, so its explicit operands are searched, except the
  // last. Writing I + 1 < N instead of I < N - 1 keeps the loop from running away when N is 0.
  if (isConstStore(MI))
    for (unsigned I = 0; I + 1 < N; ++I)
      if (MI.getOperand(I).isReg() && MI.getOperand(I).getReg() == VGPU::HW_A1)
        return true;
  return false;
}

// Tests the same two bits as getResourceOperandKind, so it is true exactly when that function
// returns nonzero. Change them together.
bool VGPUInstrInfo::usesResourceDescriptor(const MachineInstr &MI) {
  return (inCat(MI, CatMemory) && bit(MI, 36)) ||
         (inCat(MI, CatTexture) && bit(MI, 24));
}

// Returns null when there are no explicit operands or when operand 0 is not a register definition.
// The pointer refers into the instruction and is good only while its operand list stays unchanged.
const MachineOperand *VGPUInstrInfo::getFirstDefOperand(const MachineInstr &MI) {
  if (numExplicit(MI) == 0)
    return nullptr;
  const MachineOperand &MO = MI.getOperand(0);
  return MO.isReg() && (MO.isDef() || MO.isDead()) ? &MO : nullptr;
}

bool VGPUInstrInfo::isBeforeInBlock(const MachineInstr *A,
                                    const MachineInstr *B) {
  if (!A || !B || A == B || !A->getParent() || A->getParent() != B->getParent())
    return false;
  const MachineBasicBlock *MBB = A->getParent();
  // Walks forward from A, so the cost grows with the block. The iterator steps over bundles: A
  // must not be inside one, and a B inside one is not found. Equal pointers were already answered
  // with false.
  for (auto I = MachineBasicBlock::const_iterator(A), E = MBB->end(); I != E; ++I)
    if (&*I == B)
      return true;
  return false;
}

std::pair<MachineBasicBlock::const_iterator, bool>
VGPUInstrInfo::getLastNonNopInstr(const MachineBasicBlock &MBB) {
  // Steps back before it reads, because end() is no instruction. The flag tells whether the
  // instruction found is a return. An empty block or one of nothing but NOPs gives end() and
  // false, so compare with end() before dereferencing.
  for (auto I = MBB.end(); I != MBB.begin();) {
    --I;
    if (I->getOpcode() != VGPU::NOP)
      return {I, I->getDesc().isReturn()};
  }
  return {MBB.end(), false};
}

bool VGPUInstrInfo::isCalcPrtUavOffsetCall(const CallBase &Call) {
  // An indirect call has no called function and gives false.
  const Function *F = Call.getCalledFunction();
  return F && vgpu::getIntrinsicID(*F) ==
                  vgpu::Intrinsic::vgpu_calculateprtuavoffset;
}

// The target machine records no start block per function: the function's
// first block is its start block.
bool VGPUInstrInfo::isFirstInstrOfStartBlock(const MachineInstr &MI) {
  const MachineFunction *MF = MI.getMF();
  if (!MF || MF->empty())
    return false;
  const MachineBasicBlock &Start = MF->front();
  // Compares addresses, so it asks for this very instruction and not for an equal one. An empty
  // first block gives false even if the next block begins with MI.
  return !Start.empty() && &*Start.begin() == &MI;
}

// Resource-operand positions.

unsigned VGPUInstrInfo::getResourceOperandKind(const MachineInstr &MI) {
  if (inCat(MI, CatTexture) && bit(MI, 24))
    return 3;
  if (inCat(MI, CatMemory) && bit(MI, 36))
    return 2;
  return 0;
}

int VGPUInstrInfo::getOperandBeforeResourcesIndex(const MachineInstr &MI) {
  // Counts back from the end. A texture instruction with bit 24 and nine explicit operands gives 9
  // - 2 - 3 = 4. The arithmetic is signed because a short operand list makes the result negative,
  // which callers must test for.
  return int(numExplicit(MI)) - 2 - int(getResourceOperandKind(MI));
}

uint32_t VGPUInstrInfo::getResourceKindImm(const MachineInstr &MI) {
  // The kind sits one place before that operand, so index 4 leads to operand 3. A missing operand
  // gives 0, which cannot be told from a real kind 0.
  int I = getOperandBeforeResourcesIndex(MI) - 1;
  return I >= 0 ? uint32_t(immAt(MI, unsigned(I))) : 0;
}
