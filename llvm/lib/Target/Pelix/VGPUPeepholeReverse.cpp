//===- VGPUPeepholeReverse.cpp - Patterns of the reverse block walk -------===//
//
// Saturation clamps made redundant by a narrowing conversion's own range,
// multiply-add formation, compare/select pairs as logic, and the local
// address fold of the reverse walk.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"

using namespace llvm;

namespace {

// An instruction with no flags operand reads as 0, so the tests below see it as having no
// modifiers and no blocking bits.
uint64_t flagsOf(const MachineInstr &MI) {
  return VGPUInstrInfo::hasInstrFlagsOperand(MI)
             ? VGPUInstrInfo::getInstrFlagsImm(MI)
             : 0;
}

// Each source has a two-bit modifier field: source 0 in bits 4-5, source 1 in bits 6-7, source 2
// in bits 8-9. F = 0x90 gives 1 for source 0, 2 for source 1 and 0 for source 2. The mask 0xF0
// used further down tests sources 0 and 1 together.
unsigned modOf(uint64_t F, unsigned Src) { return unsigned(F >> (4 + 2 * Src)) & 3; }

// The old field is cleared first so that its bits cannot mix with the new ones; all other bits
// stay. withMod(0x90, 1, 1) gives 0x50.
uint64_t withMod(uint64_t F, unsigned Src, unsigned M) {
  unsigned S = 4 + 2 * Src;
  return (F & ~(uint64_t(3) << S)) | (uint64_t(M & 3) << S);
}

bool isRunKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

// Pass only registers, immediates and floating-point immediates: another kind adds nothing, and
// the operands after it would move up one place.
void copyOperand(MachineInstrBuilder &B, const MachineOperand &MO) {
  if (MO.isReg())
    B.addReg(MO.getReg());
  else if (MO.isImm())
    B.addImm(MO.getImm());
  else if (MO.isFPImm())
    B.addFPImm(MO.getFPImm());
}

} // namespace

// ---------------------------------------------------------------------------
// Saturation clamps.

void VGPUPeepholeOptimizer::buildValueRangeTable() {
  ValueRangeTable.clear();
  struct Row {
    unsigned Src, Dst, Opc;
    int64_t Lo, Hi;
  };
  const unsigned Mov = VGPU::IMOVrr, Cvt = VGPU::CVTr;
  const Row Rows[] = {
      {2, 4, Mov, -32768, 32767},         {3, 2, Cvt, 0, 65535},
      {3, 4, Cvt, -32768, 32767},         {3, 5, Cvt, INT32_MIN, INT32_MAX},
      {3, 2, Mov, 0, 65535},              {3, 4, Mov, -32768, 32767},
      {3, 5, Mov, INT32_MIN, INT32_MAX},  {4, 2, Mov, 0, 65535},
      {4, 3, Mov, 0, 0xFFFFFFFF},         {4, 3, Cvt, 0, 0xFFFFFFFF},
      {5, 2, Mov, 0, 65535},              {5, 2, Cvt, 0, 65535},
      {5, 3, Mov, 0, 0xFFFFFFFF},         {5, 4, Mov, -32768, 32767},
      {5, 4, Cvt, -32768, 32767}};
  // Bounds are kept as 32-bit patterns, so -32768 becomes 0xFFFF8000 and INT32_MIN becomes
  // 0x80000000. Clamp constants are read into uint32_t as well, and the two sides are compared by
  // plain equality.
  for (const Row &R : Rows)
    ValueRangeTable[{R.Src, R.Dst, R.Opc}] = {uint32_t(R.Lo), uint32_t(R.Hi)};
  ValueRangeBuilt = true;
}

// Follows a constant-class virtual register through its target machine record to a constant global
// whose initializer is an integer of at most 32 bits. V is not written when the result is false,
// so test the result before reading V.
bool VGPUPeepholeOptimizer::getConstRegIntValue(Register R, uint32_t &V,
                                                bool ZeroExt) const {
  if (!R.isVirtual() || !VGPURegisterInfo::isConstRegClass(MRI->getRegClass(R)))
    return false;
  VGPUValueRecord Rec;
  if (!TM->lookupRegRecord(R.id(), Rec))
    return false;
  auto *GV = dyn_cast_or_null<GlobalVariable>(Rec.V);
  if (!GV || !GV->isConstant() || !GV->hasInitializer())
    return false;
  auto *C = dyn_cast<ConstantInt>(GV->getInitializer());
  if (!C || C->getBitWidth() > 32)
    return false;
  // The choice matters only below 32 bits: an i16 0x8000 reads as 0x00008000 when zero-extended
  // and as 0xFFFF8000 when sign-extended.
  V = uint32_t(ZeroExt ? C->getZExtValue() : uint64_t(C->getSExtValue()));
  return true;
}

void VGPUPeepholeOptimizer::getClampSource(MachineInstr &I, MachineInstr *&Min,
                                           MachineInstr *&Max,
                                           MachineInstr *&Src) const {
  Min = Max = Src = nullptr;
  auto GPR = [&](const MachineOperand &MO) {
    return MO.isReg() && MO.getReg().isVirtual() &&
           VGPURegisterInfo::isGPRClass(MRI->getRegClass(MO.getReg()));
  };
  // Two clamps of the same kind share one slot: max(max(x, a), b) leaves Min null, and the caller
  // then gives up.
  auto Record = [&](MachineInstr *D) {
    if (!D)
      return false;
    if (D->getOpcode() == VGPU::IMAXrr)
      Max = D;
    else if (D->getOpcode() == VGPU::IMINrr)
      Min = D;
    else
      return false;
    return true;
  };
  auto Pick = [&](MachineInstr &C) -> Register {
    if (GPR(C.getOperand(1)))
      return C.getOperand(1).getReg();
    if (GPR(C.getOperand(2)))
      return C.getOperand(2).getReg();
    return Register();
  };
  if (I.getNumOperands() < 2 || !GPR(I.getOperand(1)))
    return;
  MachineInstr *First = MRI->getVRegDef(I.getOperand(1).getReg());
  if (!Record(First))
    return;
  Register R = Pick(*First);
  if (!R || !Record(MRI->getVRegDef(R)))
    return;
  MachineInstr *Second = MRI->getVRegDef(R);
  Register S = Pick(*Second);
  if (!S)
    return;
  Src = MRI->getVRegDef(S);
}

// Drops a min/max pair in front of a move or conversion when the pair's bounds equal the table's
// range for it. For a CVTr keyed {3, 4}, a max with 0xFFFF8000 and a min with 0x7FFF match, and
// the new conversion reads the unclamped register. A null result means that no instruction was
// changed.
MachineInstr *VGPUPeepholeOptimizer::removeRedundantSaturation(MachineInstr &I) {
  if (I.getOpcode() != VGPU::IMOVrr && I.getOpcode() != VGPU::CVTr)
    return nullptr;
  MachineInstr *Min, *Max, *Src;
  getClampSource(I, Min, Max, Src);
  if (!Min || !Max || !Src)
    return nullptr;
  if (!ValueRangeBuilt)
    buildValueRangeTable();
  auto It = ValueRangeTable.find({VGPUInstrInfo::getMovTypeHigh(I),
                                  VGPUInstrInfo::getALU1Type(I), I.getOpcode()});
  if (It == ValueRangeTable.end())
    return nullptr;
  auto ConstOf = [&](MachineInstr &C, uint32_t &V) {
    for (unsigned K : {1u, 2u})
      if (C.getOperand(K).isReg() && C.getOperand(K).getReg().isVirtual() &&
          MRI->getRegClass(C.getOperand(K).getReg()) == &VGPU::FullCCRegClass)
        return getConstRegIntValue(C.getOperand(K).getReg(), V, true);
    return false;
  };
  uint32_t Lo, Hi;
  // Max supplies the lower bound and Min the upper one. The match must be exact, because a tighter
  // clamp such as 0 to 100 still changes values that the conversion alone would let through.
  if (!ConstOf(*Max, Lo) || !ConstOf(*Min, Hi) || Lo != It->second.first ||
      Hi != It->second.second)
    return nullptr;
  // The clamps go only when nothing else reads them.
  if (!MRI->hasOneNonDBGUse(Min->getOperand(0).getReg()) ||
      !MRI->hasOneNonDBGUse(Max->getOperand(0).getReg()))
    return nullptr;
  // The clamped value: the general register the inner clamp reads.
  MachineInstr *Inner = MRI->getVRegDef(I.getOperand(1).getReg()) == Min ? Max : Min;
  Register S = VGPURegisterInfo::isGPRClass(classOf(Inner->getOperand(1).getReg()))
                   ? Inner->getOperand(1).getReg()
                   : Inner->getOperand(2).getReg();
  // This is the last test that can fail, and it comes before any instruction is built or erased.
  if (!MRI->constrainRegClass(S, MRI->getRegClass(I.getOperand(1).getReg())))
    return nullptr;
  MachineInstrBuilder B =
      BuildMI(*I.getParent(), I, I.getDebugLoc(), TII->get(I.getOpcode()),
              I.getOperand(0).getReg())
          .addReg(S);
  for (unsigned K = 2; K < I.getNumExplicitOperands(); ++K)
    copyOperand(B, I.getOperand(K));
  I.eraseFromParent();
  MachineInstr *Outer = Inner == Min ? Max : Min;
  Outer->eraseFromParent();
  Inner->eraseFromParent();
  ++getPeepholeCounts().SaturationsRemoved;
  return B;
}

// ---------------------------------------------------------------------------
// Multiply-add.

namespace {

// For an add of kind AddKind fed by the multiply Mul, Rra is the multiply-add used with a relative
// addend and Rrr the one used otherwise.
struct MadRow {
  unsigned AddKind, Mul, Rra, Rrr;
};

// The add kind of an opcode: 8 float, 7 half, 3 16-bit integer, 4 integer.
unsigned addKindOf(unsigned Opc) {
  switch (Opc) {
  case VGPU::FADDar:
  case VGPU::FADDra:
  case VGPU::FADDrr:
    return 8;
  case VGPU::HFADDar:
  case VGPU::HFADDra:
  case VGPU::HFADDrr:
    return 7;
  case VGPU::HIADDar:
  case VGPU::HIADDra:
  case VGPU::HIADDrr:
    return 3;
  case VGPU::IADDar:
  case VGPU::IADDra:
  case VGPU::IADDrr:
    return 4;
  default:
    return 0;
  }
}

// Kind 4 has three rows, told apart by the multiply opcode. No multiply occurs twice, so the order
// of the rows does not matter.
const MadRow MadRows[] = {
    {8, VGPU::FMULrr, VGPU::FMAD32rra, VGPU::FMAD32rrr},
    {7, VGPU::HFMULrr, VGPU::FMAD16rra, VGPU::FMAD16rrr},
    {3, VGPU::IMULrr, VGPU::IMAD16Lrra, VGPU::IMAD16Lrrr},
    {4, VGPU::IMUL24rr, VGPU::IMAD24rra, VGPU::IMAD24rrr},
    {4, VGPU::UMUL24rr, VGPU::UMAD24rra, VGPU::UMAD24rrr},
    {4, VGPU::UMULLrr, VGPU::UMAD16rra, VGPU::UMAD16rrr}};

} // namespace

// Builds the multiply-add in front of A, with A's destination and the operands in the order
// factor, factor, addend, flags. AddSrc is the source of A that holds the product, so the addend
// is the other source. M and A are still needed for copying here; the caller erases them.
MachineInstr *VGPUPeepholeOptimizer::emitMultiplyAdd(MachineInstr &M,
                                                     MachineInstr &A,
                                                     bool Exchange,
                                                     unsigned AddSrc,
                                                     unsigned Opc, uint32_t Lo,
                                                     uint32_t Hi) {
  MachineInstrBuilder B = BuildMI(*A.getParent(), A, A.getDebugLoc(),
                                  TII->get(Opc), A.getOperand(0).getReg());
  VGPUOperandRange M0, M1, A0, A1;
  VGPUInstrInfo::getSrcOperandRange(M0, M.getOpcode(), 0);
  VGPUInstrInfo::getSrcOperandRange(M1, M.getOpcode(), 1);
  VGPUInstrInfo::getSrcOperandRange(A0, A.getOpcode(), 0);
  VGPUInstrInfo::getSrcOperandRange(A1, A.getOpcode(), 1);
  // The last explicit operand of each instruction is left out of the copies, since the merged
  // flags added at the end take its place.
  unsigned MLast = M.getNumExplicitOperands() - 1;
  unsigned ALast = A.getNumExplicitOperands() - 1;
  if (!Exchange) {
    for (unsigned K = M0.First; K < MLast; ++K)
      copyOperand(B, M.getOperand(K));
  } else {
    // Putting the second factor first does not change the product, but the caller must swap the
    // two modifiers in the same way.
    for (unsigned K = M1.First; K < MLast; ++K)
      copyOperand(B, M.getOperand(K));
    B.addReg(M.getOperand(M0.First).getReg());
  }
  // The addend is copied as a range because a source may span several operands. It runs from A0 up
  // to A1 when the product is source 1, and from A1 up to the flags when the product is source 0.
  if (AddSrc == 1) {
    for (unsigned K = A0.First; K < unsigned(A1.First); ++K)
      copyOperand(B, A.getOperand(K));
  } else {
    for (unsigned K = A1.First; K < ALast; ++K)
      copyOperand(B, A.getOperand(K));
  }
  B.addImm(int64_t(uint64_t(Lo) | (uint64_t(Hi) << 32)));
  return B;
}

// Tries source 0 of the add, then source 1, as the product and rewrites the first one that
// qualifies. Nothing is edited before emitMultiplyAdd, so a failed test can simply move on to the
// other source. On success A, the multiply and a COMBINEVEC that read the product are erased, so
// no iterator of the caller may rest on them.
MachineInstr *VGPUPeepholeOptimizer::formMultiplyAdd(MachineInstr &A) {
  unsigned Kind = addKindOf(A.getOpcode());
  if (!Kind)
    return nullptr;
  uint64_t F = flagsOf(A);
  // Bits 10, 14-16 and 23 rule out the add. The multiply is tested later with bit 11 in place of
  // bit 10.
  const uint64_t AddBlock = (1u << 10) | (7u << 14) | (1u << 23);
  if (F & AddBlock)
    return nullptr;
  unsigned AClass = Kind == 8 || Kind == 7 ? 7 : 2;
  for (unsigned S : {0u, 1u})
    if (!VGPUInstrInfo::isSrcModifierAllowed(AClass, S, modOf(F, S)))
      return nullptr;
  VGPUOperandRange AR[2];
  VGPUInstrInfo::getSrcOperandRange(AR[0], A.getOpcode(), 0);
  VGPUInstrInfo::getSrcOperandRange(AR[1], A.getOpcode(), 1);
  bool Rel[2], Const[2];
  for (unsigned S : {0u, 1u}) {
    const MachineOperand &MO = A.getOperand(AR[S].First);
    Rel[S] = VGPUInstrInfo::isALU2SrcRelative(A, S);
    Const[S] = MO.isReg() && MO.getReg().isVirtual() &&
               VGPURegisterInfo::isConstRegClass(MRI->getRegClass(MO.getReg()));
  }
  if (Rel[0] && Rel[1])
    return nullptr;
  auto HintKind = [&](Register R) { return TM->getRegHint(*MF, R).Kind; };
  for (unsigned C : {0u, 1u}) {
    if (Rel[C] || Const[C])
      continue;
    const MachineOperand &MO = A.getOperand(AR[C].First);
    if (!MO.isReg() || !MO.getReg().isVirtual())
      continue;
    Register R = MO.getReg();
    MachineInstr *M = MRI->getVRegDef(R);
    // Staying in one block keeps the fold from moving a multiply to another place in the control
    // flow, such as into a loop.
    if (!M || M->getParent() != A.getParent())
      continue;
    const MadRow *Row = nullptr;
    for (const MadRow &W : MadRows)
      if (W.AddKind == Kind && W.Mul == M->getOpcode())
        Row = &W;
    if (!Row || isRunKind(HintKind(R)))
      continue;
    uint64_t MF_ = flagsOf(*M);
    if (MF_ & ((1u << 11) | (7u << 14) | (1u << 23)))
      continue;
    if (!VGPUInstrInfo::isSrcModifierAllowed(7, 0, modOf(MF_, 0)) ||
        !VGPUInstrInfo::isSrcModifierAllowed(7, 1, modOf(MF_, 1)))
      continue;
    VGPUOperandRange MR0, MR1;
    VGPUInstrInfo::getSrcOperandRange(MR0, M->getOpcode(), 0);
    VGPUInstrInfo::getSrcOperandRange(MR1, M->getOpcode(), 1);
    const MachineOperand &X = M->getOperand(MR0.First), &Y = M->getOperand(MR1.First);
    if (!X.isReg() || !Y.isReg() || !X.getReg().isVirtual() ||
        !Y.getReg().isVirtual() || HintKind(X.getReg()) == 1 ||
        HintKind(Y.getReg()) == 1)
      continue;
    bool GX = VGPURegisterInfo::isGPRClass(MRI->getRegClass(X.getReg()));
    bool GY = VGPURegisterInfo::isGPRClass(MRI->getRegClass(Y.getReg()));
    if (!GX && !GY)
      continue;
    bool CX = VGPURegisterInfo::isConstRegClass(MRI->getRegClass(X.getReg()));
    bool CY = VGPURegisterInfo::isConstRegClass(MRI->getRegClass(Y.getReg()));
    bool AConst = Const[1 - C];
    if (AConst && Rel[1 - C] && (CX || CY))
      continue;
    // One use, or A once and at most one COMBINEVEC: a second COMBINEVEC
    // would read the erased product.
    MachineInstr *Combine = nullptr;
    unsigned AUses = 0, CombineUses = 0;
    bool Ok = true;
    // The walk visits operands, not instructions. For p + p the add is counted twice, and the fold
    // is refused because only one of the two reads could become the product.
    for (MachineOperand &U : MRI->use_nodbg_operands(R)) {
      MachineInstr *UI = U.getParent();
      if (UI == &A)
        ++AUses;
      else if (VGPUInstrInfo::isCombineVec(*UI)) {
        if (UI == Combine)
          Ok = false;
        Combine = UI;
        ++CombineUses;
      } else
        Ok = false;
    }
    if (!Ok || AUses != 1 || CombineUses > 1)
      continue;
    // The second factor of the result has to be a general register. When Y is not one, X is, by
    // the test above, and the two change places.
    bool Exchange = !GY;
    uint64_t NF = F;
    unsigned M0 = modOf(MF_, Exchange ? 1 : 0), M1 = modOf(MF_, Exchange ? 0 : 1);
    // The result has no modifier field for the product as a whole, so a 1 there moves onto the
    // first factor by flipping its low bit: 0 becomes 1, and 1 becomes 0 because the two cancel.
    if (modOf(F, C) == 1)
      M0 ^= 1;
    // Fields 0 and 1 now describe the factors and field 2 the addend. The addend's modifier is
    // read from F, not NF, because these two writes have already replaced the add's own fields in
    // NF. The bits outside the fields come from the add.
    NF = withMod(NF, 0, M0);
    NF = withMod(NF, 1, M1);
    NF = withMod(NF, 2, modOf(F, 1 - C));
    // The row is recognised by its Rrr opcode, so bit 23 is also set when the Rra form is chosen.
    bool UMad16 = Row->Rrr == VGPU::UMAD16rrr;
    NF = UMad16 ? NF | (uint64_t(1) << 23) : NF & ~(uint64_t(1) << 23);
    unsigned Opc = Rel[1 - C] ? Row->Rra : Row->Rrr;
    MachineInstr *N = emitMultiplyAdd(*M, A, Exchange, C, Opc, uint32_t(NF),
                                      uint32_t(NF >> 32));
    A.eraseFromParent();
    M->eraseFromParent();
    if (Combine)
      Combine->eraseFromParent();
    ++getPeepholeCounts().MultiplyAdds;
    return N;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Compare/select.

namespace {

// The mask-writing form of a compare: "v" after "CMP" in the register and
// immediate forms of the 16- and 32-bit compares.
unsigned maskCompareOpcode(unsigned Opc) {
  // Works on the opcode's name: ICMP16rr passes every test and becomes ICMPv16rr. A name already
  // in v form has nine characters and fails the size test. Without a match or a v form, Opc itself
  // comes back, so the caller detects a change by comparing opcodes.
  StringRef N = VGPUInstrInfo::getOpcodeName(Opc);
  if (N.size() != 8 || !N.substr(1).starts_with("CMP") ||
      (N[0] != 'F' && N[0] != 'I' && N[0] != 'U') ||
      !(N.substr(4, 2) == "16" || N.substr(4, 2) == "32") ||
      !(N.ends_with("ri") || N.ends_with("rr")))
    return Opc;
  std::string M = N.str();
  M.insert(4, "v");
  unsigned V = VGPUInstrInfo::findOpcodeByName(M);
  return V ? V : Opc;
}

// The FCMP, ICMP and UCMP compares and their v forms (the integer rows
// do not carry target-flags bit 22).
bool isAnyCompare(const MachineInstr &K) {
  if (!VGPUInstrInfo::isTargetOpcode(K.getOpcode()) ||
      VGPUInstrInfo::getInstrCategory(K) != 2)
    return false;
  if (VGPUInstrInfo::hasTSFlag22(K))
    return true;
  StringRef N = VGPUInstrInfo::getOpcodeName(K.getOpcode());
  return N.size() > 4 && (N[0] == 'F' || N[0] == 'I' || N[0] == 'U') &&
         N.substr(1, 3) == "CMP";
}

} // namespace

// Looks at the global behind a constant-class register, or at the move-immediate that defines R.
// Whatever cannot be resolved gives false, which only costs the caller a rewrite.
static bool isZeroOrAllOnes(const VGPUTargetMachine &TM,
                            const MachineRegisterInfo &MRI, Register R,
                            bool AllOnes) {
  if (!R.isVirtual())
    return false;
  if (VGPURegisterInfo::isConstRegClass(MRI.getRegClass(R))) {
    VGPUValueRecord Rec;
    if (!TM.lookupRegRecord(R.id(), Rec))
      return false;
    auto *GV = dyn_cast_or_null<GlobalVariable>(Rec.V);
    if (!GV || !GV->isConstant() || !GV->hasInitializer())
      return false;
    auto *C = dyn_cast<ConstantInt>(GV->getInitializer());
    // All ones is judged at the constant's own width, so an i16 0xFFFF counts as well as an i32
    // 0xFFFFFFFF.
    return C && (AllOnes ? C->isAllOnesValue() : C->isZero());
  }
  const MachineInstr *D = MRI.getVRegDef(R);
  if (!D)
    return false;
  switch (D->getOpcode()) {
  case VGPU::IMOVri:
  case VGPU::HIMOVri:
  case VGPU::FMOVri:
  case VGPU::HFMOVri:
    break;
  default:
    return false;
  }
  const MachineOperand &MO = D->getOperand(1);
  if (!MO.isImm())
    return false;
  return uint32_t(MO.getImm()) == (AllOnes ? 0xFFFFFFFFu : 0u);
}

// Builds a copy with the new opcode in front of K and then erases K. The result register is kept,
// so its readers need no update, but the reference K must not be used after the call.
MachineInstr *VGPUPeepholeOptimizer::rebuildCompareOpcode(MachineInstr &K,
                                                          unsigned Opc) {
  MachineInstrBuilder B = BuildMI(*K.getParent(), K, K.getDebugLoc(),
                                  TII->get(Opc), K.getOperand(0).getReg());
  for (unsigned I = 1; I < K.getNumExplicitOperands(); ++I) {
    const MachineOperand &MO = K.getOperand(I);
    VGPU_ASSERT(MO.isReg() || MO.isImm() || MO.isFPImm(),
                "a compare operand of another kind");
    copyOperand(B, MO);
  }
  K.eraseFromParent();
  return B;
}

// Treats the compare result c as all ones or zero. select(~0, c, y) is ~0 when c is set and y
// otherwise, which is c | y. select(x, c, 0) is x when c is set and 0 otherwise, which is x & c.
MachineInstr *VGPUPeepholeOptimizer::rewriteSelectAsLogic(MachineInstr &S,
                                                          unsigned Kind,
                                                          unsigned ConstSrc) {
  bool Half = S.getOpcode() == VGPU::HBSELECTrrr;
  uint64_t F = flagsOf(S);
  unsigned Opc;
  Register A, B;
  if (Kind == 1 && ConstSrc == 0) {
    Opc = Half ? VGPU::HORrr : VGPU::ORrr;
    A = S.getOperand(2).getReg();
    B = S.getOperand(3).getReg();
    // The OR reads the select's sources 1 and 2 as its own 0 and 1, so their modifiers move down
    // one field: 0x100 becomes 0x40. The AND keeps sources 0 and 1 in place and needs no move.
    F = withMod(withMod(withMod(F, 0, modOf(F, 1)), 1, modOf(F, 2)), 2, 0);
  } else {
    VGPU_ASSERT(ConstSrc == 2, "a select's constant in source 1");
    Opc = Half ? VGPU::HANDrr : VGPU::ANDrr;
    A = S.getOperand(1).getReg();
    B = S.getOperand(2).getReg();
  }
  MachineInstr *N = BuildMI(*S.getParent(), S, S.getDebugLoc(), TII->get(Opc),
                            S.getOperand(0).getReg())
                        .addReg(A)
                        .addReg(B)
                        .addImm(int64_t(F));
  S.eraseFromParent();
  ++getPeepholeCounts().SelectsAsLogic;
  return N;
}

// Turns a compare and the select it feeds into a mask-writing compare and one AND or OR. All tests
// come before the compare is rebuilt, so null means that nothing was changed.
MachineInstr *VGPUPeepholeOptimizer::optimizeCmpSelect(MachineInstr &S) {
  if ((S.getOpcode() != VGPU::BSELECTrrr && S.getOpcode() != VGPU::HBSELECTrrr) ||
      VGPUInstrInfo::getRepeatCount(S) != 0)
    return nullptr;
  for (unsigned K = 1; K <= 3; ++K)
    if (!S.getOperand(K).isReg())
      return nullptr;
  uint64_t F = flagsOf(S);
  int Kind = -1;
  unsigned ConstSrc = 0;
  // This case wins when source 2 is zero as well, since c | 0 is the same mask. The modifier must
  // be 0 because a modified all-ones value need not be all ones any more.
  if (isZeroOrAllOnes(*TM, *MRI, S.getOperand(1).getReg(), true) &&
      modOf(F, 0) == 0) {
    Kind = 1;
    ConstSrc = 0;
  }
  Register C = S.getOperand(2).getReg();
  // The compare may be switched to its mask form, so the select must be its only reader; another
  // one would still expect the old form.
  if (!C.isVirtual() || !MRI->hasOneNonDBGUse(C))
    return nullptr;
  MachineInstr *K = MRI->getVRegDef(C);
  if (!K || !isAnyCompare(*K) || VGPUInstrInfo::getRepeatCount(*K) != 0 ||
      (flagsOf(*K) & 0xF0))
    return nullptr;
  unsigned Mask = maskCompareOpcode(K->getOpcode());
  if (Kind < 0 && isZeroOrAllOnes(*TM, *MRI, S.getOperand(3).getReg(), false)) {
    Kind = 0;
    ConstSrc = 2;
  }
  if (Kind < 0)
    return nullptr;
  if (Mask != K->getOpcode())
    rebuildCompareOpcode(*K, Mask);
  return rewriteSelectAsLogic(S, unsigned(Kind), ConstSrc);
}

// ---------------------------------------------------------------------------
// Local-memory addresses.

MachineInstr *VGPUPeepholeOptimizer::foldLocalAddrImm(MachineInstr &I) {
  // Replaces the address of a global by its local memory offset, then pushes that offset into the
  // loads and stores that use it. An offset of -1 means there is none to use, and the move stays
  // as it was.
  if (I.getOpcode() != VGPU::IMOVri || !I.getOperand(1).isGlobal())
    return nullptr;
  int32_t O = TM->getLocalMemOffset(I.getOperand(1).getGlobal());
  if (O == -1)
    return nullptr;
  I.getOperand(1).ChangeToImmediate(O);
  foldLocalAddrOffset(I, O);
  return &I;
}

// Turns an access at (A + Y) + imm into one at Y + (imm + O), where A holds the constant O. The
// move and the add are not erased, so accesses that do not fold can go on reading the sum.
void VGPUPeepholeOptimizer::foldLocalAddrOffset(MachineInstr &M, int64_t O) {
  VGPU_ASSERT(M.getOperand(0).isReg() && M.getOperand(0).isDef(),
              "a local address move without a definition");
  Register A = M.getOperand(0).getReg();
  SmallVector<MachineInstr *, 8> Adds;
  for (MachineInstr &U : MRI->use_nodbg_instructions(A))
    if (!is_contained(Adds, &U))
      Adds.push_back(&U);
  for (MachineInstr *U : Adds) {
    if (U->getOpcode() != VGPU::IADDrr || !U->getOperand(1).isReg() ||
        !U->getOperand(2).isReg() || (flagsOf(*U) & 0xF0))
      continue;
    Register Y;
    if (U->getOperand(1).getReg() == A)
      Y = U->getOperand(2).getReg();
    else if (U->getOperand(2).getReg() == A)
      Y = U->getOperand(1).getReg();
    else
      continue;
    VGPU_ASSERT(U->getOperand(0).isReg() && U->getOperand(0).isDef(),
                "an address add without a definition");
    SmallVector<Register, 4> W = {U->getOperand(0).getReg()};
    // W lists the registers that hold the sum: the add's result and then its virtual copies, each
    // entered once. It grows during the loop, so it is walked by index; an iterator could be
    // invalidated by push_back.
    for (unsigned I = 0; I < W.size(); ++I) {
      // The uses are collected first because setReg below takes an operand off this register's use
      // list, which would upset a walk in progress.
      SmallVector<MachineOperand *, 8> Uses;
      for (MachineOperand &MO : MRI->use_nodbg_operands(W[I]))
        Uses.push_back(&MO);
      for (MachineOperand *MO : Uses) {
        MachineInstr &V = *MO->getParent();
        if (V.isCopy()) {
          VGPU_ASSERT(V.getOperand(0).isReg(), "a copy without a destination");
          if (V.getOperand(0).getReg().isVirtual() &&
              !is_contained(W, V.getOperand(0).getReg()))
            W.push_back(V.getOperand(0).getReg());
          continue;
        }
        unsigned AddrIdx, OffIdx;
        if (VGPUInstrInfo::isLocalOrGenericStore(V)) {
          AddrIdx = 0;
          OffIdx = 1;
        } else if (VGPUInstrInfo::isLocalOrGenericLoad(V)) {
          AddrIdx = 1;
          OffIdx = 2;
        } else {
          continue;
        }
        // Only the address operand may change. A store that writes the sum as its data must still
        // get the full sum.
        if (V.getNumOperands() <= OffIdx || MO != &V.getOperand(AddrIdx) ||
            !V.getOperand(OffIdx).isImm())
          continue;
        // The new offset has to lie in -4096 to 4095. With O = 4000, an access at offset 64
        // becomes 4064 and folds, while one at offset 100 would need 4100 and keeps the sum.
        int64_t S = V.getOperand(OffIdx).getImm() + O;
        int32_t S32 = int32_t(S);
        if (S32 < -4096 || S32 > 4095)
          continue;
        // This comes last because success may narrow the class of Y, which should happen only for
        // a fold that goes through.
        if (Y.isVirtual() && !MRI->constrainRegClass(Y, MRI->getRegClass(W[I])))
          continue;
        V.getOperand(AddrIdx).setReg(Y);
        V.getOperand(OffIdx).setImm(S32);
        ++getPeepholeCounts().LocalAddrFolds;
      }
    }
  }
}
