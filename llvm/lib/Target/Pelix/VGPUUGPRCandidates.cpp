//===- VGPUUGPRCandidates.cpp - Uniform values and their uses -------------===//
//
// A candidate is a uniform virtual register of a general class defined in
// the block being collected; each of its uses is a target that folds (reads
// the uniform register), casts (reads a general copy) or is bad.
//
//===----------------------------------------------------------------------===//

#include "VGPUUGPRPromote.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

// Collects the promotion candidates of one block and sorts their uses. collectBlockCandidates
// filters the uniform registers, asks canFoldUse about the uses and weighs the cast options, then
// passes each use to addTarget. That creates the candidate on its first use and files the use as
// bad, combine or ordinary target in the Candidates map. For a half register, creation also works
// out the type of the definition through getDefTypeInfo. Definitions are found with getVRegDef, so
// the code relies on each virtual register having one definition.
bool isCombineVec(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  return Opc == VGPU::COMBINEVEC2 || Opc == VGPU::COMBINEVEC3 ||
         Opc == VGPU::COMBINEVEC4;
}

// Kind bits 24-27 or 28 of a three-source ALU row whose result is typed.
bool isDestTypedALU3(unsigned Opc) {
  if (!VGPUInstrInfo::isTargetOpcode(Opc) || VGPUInstrInfo::getOpcodeCategory(Opc) != 3)
    return false;
  unsigned K = VGPUInstrInfo::getTSFlags(Opc) & 0x3F;
  return K == 28 || (K >= 24 && K <= 27);
}

// Bundle heads from A (counted as 0) to B.
unsigned headDistance(const MachineInstr &A, const MachineInstr &B) {
  unsigned N = 0;
  // The iterator steps over whole bundles, so a bundle counts once. For A, X, Y, B the result is
  // 3. If B does not follow A in A's block, the count runs to the end of the block.
  MachineBasicBlock::const_iterator It(A), End(B);
  for (; It != End && It != A.getParent()->end(); ++It)
    ++N;
  return N;
}

} // namespace

PromotionCandidate &VGPUUGPRPromote::getOrCreateCandidate(unsigned Reg,
                                                          MachineInstr *,
                                                          unsigned) {
  // An existing entry is returned untouched, so its target lists survive and the definition is
  // examined only once per register.
  auto [It, New] = Candidates.try_emplace(Reg);
  PromotionCandidate &K = It->second;
  if (!New)
    return K;
  MachineInstr *Def = MRI->getVRegDef(Reg);
  VGPU_ASSERT(Def, "a promotion candidate without a definition");
  K.Reg = Reg;
  K.IsHalf = MRI->getRegClass(Reg) == &VGPU::HalfRCRegClass;
  K.DefIsPHI = Def->isPHI();
  // Recurse is true here so that a half defined by a PHI can take its type from the PHI's inputs.
  if (K.IsHalf) {
    DefTypeInfo T = getDefTypeInfo(Def, true);
    K.DefTypeKnown = T.Known;
    K.DefTypeCode = T.TypeCode;
  }
  return K;
}

// Bad uses return early, so they never set the cast flags or enter the combine and ordinary lists.
// Reg must be the register that operand OpIdx of User really holds.
void VGPUUGPRPromote::addTarget(unsigned Reg, MachineInstr *User, unsigned OpIdx,
                                int Aux, bool Cast, bool Bad) {
  VGPU_ASSERT(!(Cast && Bad), "a target both cast and bad");
  VGPU_ASSERT(!(Bad && isCombineVec(*User)), "a bad combine target");
  VGPU_ASSERT(Reg, "a target of register 0");
  PromotionCandidate &K = getOrCreateCandidate(Reg, User, OpIdx);
  MachineInstr *Def = MRI->getVRegDef(Reg);
  VGPU_ASSERT(Def, "a promotion candidate without a definition");
  PromotionTarget T;
  T.User = User;
  T.OpIdx = OpIdx;
  T.Aux = Aux;
  // This compares the blocks holding the two instructions. A PHI user counts by its own block, not
  // by the incoming one.
  T.CrossBlock = User->getParent() != Def->getParent();
  VGPU_ASSERT(User->getOperand(OpIdx).isReg() &&
                  User->getOperand(OpIdx).getReg() == Reg,
              "a target operand without its candidate's register");
  if (Bad) {
    K.BadTargets.push_back(T);
    return;
  }
  if (Cast) {
    VGPU_ASSERT(K.GroupSize == 0, "a cast added to a grouped candidate");
    T.NeedsCast = true;
    K.HasCastTargets = true;
  }
  if (isCombineVec(*User)) {
    // A combine that reads the register in two operands gives two targets but one entry among the
    // users.
    K.CombineUsers.insert(User);
    K.CombineTargets.push_back(T);
  } else {
    K.Targets.push_back(T);
  }
}

// Decides by instruction category whether this operand could read the uniform register directly.
// The answer depends on the position of the operand and, for two and three sources, on what the
// other sources hold.
bool VGPUUGPRPromote::canFoldUse(const MachineInstr &User, unsigned OpIdx) const {
  unsigned Opc = User.getOpcode();
  unsigned Cat = VGPUInstrInfo::getInstrCategory(User);
  auto range = [&](unsigned Src) {
    VGPUOperandRange R;
    VGPUInstrInfo::getSrcOperandRange(R, Opc, Src);
    return R;
  };
  // Tells whether a source leaves room for a uniform register beside it. Immediates, constant and
  // uniform classes, registers with a kind 2 hint and indexes outside the operand list are
  // refused; other non-register operands and physical registers pass.
  auto plain = [&](int Idx) {
    if (Idx < 0 || unsigned(Idx) >= User.getNumOperands())
      return false;
    const MachineOperand &MO = User.getOperand(Idx);
    if (MO.isImm() || MO.isFPImm() || MO.isCImm())
      return false;
    if (!MO.isReg())
      return true;
    Register R = MO.getReg();
    if (R.isPhysical())
      return true;
    if (!R.isVirtual())
      return false;
    const TargetRegisterClass *RC = MRI->getRegClass(R);
    return getVGPUHintKind(*MF, R) != 2 && RC != &VGPU::FullCCRegClass &&
           RC != &VGPU::HalfCCRegClass && RC != &VGPU::UGPRCRegClass &&
           RC != &VGPU::SGPRCRegClass;
  };
  if (Cat != 1 && Cat != 2 && Cat != 3 && Cat != 5 && !User.getOperand(OpIdx).isReg())
    return false;
  switch (Cat) {
  case 1:
    return User.getNumOperands() < 5;
  case 2: {
    if (VGPUInstrInfo::isUnaryALU2(User))
      return true;
    VGPUOperandRange S0 = range(0);
    // The source tested is the one that is not being folded: with sources at operands 2 and 3, a
    // use at 3 tests operand 2 and a use at 2 tests operand 3.
    return plain(int(OpIdx) != S0.First ? S0.First : range(1).First);
  }
  case 3:
    // The third source folds whatever the first two hold. A use in the first or second needs both
    // to be plain, so a kind 2 hint on the candidate itself refuses it too.
    if (int(OpIdx) == range(2).First)
      return true;
    return plain(range(0).First) && plain(range(1).First);
  case 5: {
    VGPUOperandRange S1 = range(1);
    // End is exclusive, so any operand within the second source's range folds.
    return int(OpIdx) >= S1.First && int(OpIdx) < S1.End;
  }
  case 6:
    if (VGPUInstrInfo::isShuffle(User))
      return int(OpIdx) == range(1).First;
    return int(OpIdx) == range(0).First &&
           (Opc == VGPU::FSTOREc || Opc == VGPU::FSTOREp ||
            Opc == VGPU::HISTOREc || Opc == VGPU::HISTOREp ||
            Opc == VGPU::ISTOREc || Opc == VGPU::ISTOREp);
  default:
    return false;
  }
}

// Callers must test Known before using TypeCode, since the code returned with a false Known is not
// a usable type.
DefTypeInfo VGPUUGPRPromote::getDefTypeInfo(const MachineInstr *Def,
                                            bool Recurse) const {
  VGPU_ASSERT(Def, "a type query without a definition");
  const MachineOperand *DefMO = nullptr;
  unsigned NumDefs = 0;
  // Implicit definitions are not counted; the query needs exactly one explicit definition, and a
  // virtual one.
  for (const MachineOperand &MO : Def->operands())
    if (MO.isReg() && MO.isDef() && !MO.isImplicit()) {
      ++NumDefs;
      DefMO = &MO;
    }
  if (NumDefs != 1 || !DefMO->getReg().isVirtual())
    return {false, 9};
  unsigned Opc = Def->getOpcode();
  if (Opc == VGPU::BARYi)
    return {true, 0};
  if (!Def->isPHI()) {
    unsigned T;
    switch (VGPUInstrInfo::getInstrCategory(*Def)) {
    case 1:
      T = VGPUInstrInfo::getALU1Type(*Def);
      break;
    case 2:
      T = VGPUInstrInfo::getOpcodeTypeField(Opc);
      break;
    case 3: {
      T = VGPUInstrInfo::getOpcodeTypeField(Opc);
      // For these rows the type field gives only the kind of type and the result class gives the
      // width: field 2 with a full result becomes 3, field 5 with a half result becomes 4.
      if (isDestTypedALU3(Opc)) {
        const TargetRegisterClass *RC = MRI->getRegClass(DefMO->getReg());
        bool Full = RC == &VGPU::FullRCRegClass;
        if (RC == &VGPU::ByteRCRegClass)
          return {false, T};
        if (T == 2 || T == 3)
          T = Full ? 3 : 2;
        else if (T == 4 || T == 5)
          T = Full ? 5 : 4;
        else
          return {false, T};
      }
      break;
    }
    case 5:
      T = VGPUInstrInfo::getTexResultType(*Def);
      break;
    default:
      return {false, 0};
    }
    // Flag bit 23 swaps a type for its partner by flipping the lowest bit: 2 becomes 3 and 5
    // becomes 4. Codes above 5 have no partner here and come back as unknown.
    if (!((VGPUInstrInfo::getInstrFlagsImm(*Def) >> 23) & 1))
      return {true, T};
    if (T <= 5)
      return {true, T ^ 1};
    return {false, T};
  }
  // PHI inputs are queried with Recurse false, so a PHI fed by another PHI has no known type. This
  // also keeps loops of PHIs from recursing without end.
  if (!Recurse)
    return {false, 9};
  SmallSet<unsigned, 4> Types;
  unsigned Last = 9;
  for (const MachineOperand &MO : Def->operands()) {
    if (!MO.isReg() || MO.isDef())
      continue;
    if (!MO.getReg().isVirtual())
      return {false, 9};
    const MachineInstr *In = MRI->getVRegDef(MO.getReg());
    if (!In)
      return {false, 9};
    DefTypeInfo T = getDefTypeInfo(In, false);
    if (!T.Known)
      return {false, 9};
    Types.insert(T.TypeCode);
    Last = T.TypeCode;
  }
  // The inputs must agree: 2 and 2 give type 2, while 2 and 3 give unknown.
  if (Types.size() >= 2)
    return {false, 9};
  return {true, Last};
}

unsigned VGPUUGPRPromote::countCandidateDefsOfTargets(unsigned Reg) const {
  auto It = Candidates.find(Reg);
  VGPU_ASSERT(It != Candidates.end(), "a count of a register that is not a candidate");
  // A set is used because several targets may be the same instruction, and its result must count
  // once. Cast targets in the ordinary list are included; bad and combine targets are not.
  std::set<unsigned> Defs;
  for (const PromotionTarget &T : It->second.Targets)
    for (const MachineOperand &MO : T.User->operands())
      if (MO.isReg() && MO.isDef() && Candidates.count(MO.getReg()))
        Defs.insert(MO.getReg());
  return Defs.size();
}

// Each call walks the whole uniform map and keeps the registers defined in MBB, so the cheap
// rejections come before the uses are gathered.
void VGPUUGPRPromote::collectBlockCandidates(MachineBasicBlock &MBB) {
  bool Gate = Subtarget->getTripleGeneration() >= 6 && NoPreamble;
  for (const auto &[Reg, Code] : UInfo->UniformRegs) {
    if (!Code || !Register(Reg).isVirtual())
      continue;
    const TargetRegisterClass *RC = MRI->getRegClass(Reg);
    if (VGPURegisterInfo::isConstRegClass(RC))
      continue;
    MachineInstr *Def = MRI->getVRegDef(Reg);
    if (!Def)
      continue;
    // The whole block that holds a preamble end is left out, including definitions that follow the
    // marker.
    if (Gate && PreambleEndBlocks.count(Def->getParent()))
      continue;
    if (Def->getParent() != &MBB)
      continue;
    if (MRI->use_nodbg_empty(Reg))
      continue;
    if (RC == &VGPU::HalfRCRegClass) {
      if (!AdmitHalves)
        continue;
    } else if (RC != &VGPU::FullRCRegClass) {
      continue;
    }
    if (Def->isPHI()) {
      if (!AdmitPHIs)
        continue;
      // One input that is physical or of a constant class rules out the whole PHI.
      bool Skip = false;
      for (const MachineOperand &MO : Def->operands())
        if (MO.isReg() && !MO.isDef() &&
            (!MO.getReg().isVirtual() ||
             VGPURegisterInfo::isConstRegClass(MRI->getRegClass(MO.getReg()))))
          Skip = true;
      if (Skip)
        continue;
    }
    unsigned DefCat = VGPUInstrInfo::getInstrCategory(*Def);
    if (!ConsiderLongQueue && (DefCat == 4 || DefCat == 5 || DefCat == 6))
      continue;
    // Uses are gathered first because the limit below needs their number. An instruction reading
    // the register twice appears twice.
    SmallVector<std::pair<MachineInstr *, unsigned>, 8> Uses;
    for (MachineOperand &MO : MRI->use_nodbg_operands(Reg))
      Uses.push_back({MO.getParent(), MO.getParent()->getOperandNo(&MO)});
    // With a tolerance of 25 and 12 uses the limit is 300 / 100 = 3. The test below then lets two
    // near uses be cast (1 < 3, 2 < 3) and makes the third bad. A tolerance of 0 lets none
    // through.
    unsigned Limit = unsigned(float(BadTargetTolerance) * float(Uses.size())) / 100;
    unsigned Tolerated = 0;
    unsigned HintKind = getVGPUHintKind(*MF, Reg);
    for (auto [User, OpIdx] : Uses) {
      bool Cast = false, Bad = false;
      // PHIs, copies and combines skip the folding test and are never cast or bad, which keeps
      // addTarget's assertion on bad combines true.
      if (!User->isPHI() && !User->isCopy() && !isCombineVec(*User) &&
          !canFoldUse(*User, OpIdx)) {
        unsigned Cat = VGPUInstrInfo::getInstrCategory(*User);
        if (!MayCastToGPR || Cat < 2 || Cat > 6 || HintKind != 0)
          Bad = true;
        else if (CastIsProfitable || User->getParent() != Def->getParent() ||
                 headDistance(*Def, *User) >= NonFoldableUseDistance)
          Cast = true;
        else if (Tolerated + 1 < Limit) {
          ++Tolerated;
          Cast = true;
        } else {
          Bad = true;
        }
      }
      addTarget(Reg, User, OpIdx, -1, Cast, Bad);
    }
  }
}
