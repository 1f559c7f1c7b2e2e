//===- VGPUPeepholeInitial.cpp - Initial textures and interpolations ------===//
//
// Work the hardware does before the shader's first instruction: samples of
// plain interpolated coordinates become ITEX (ITEXMUL when an interpolated
// input multiplies the result), interpolations become IBARY, a copy of four
// input components that only feeds the output stores becomes ICONST, and
// the barycentric coordinates end in R0_a and R0_b.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/GlobalVariable.h"

using namespace llvm;

namespace {

// Callers that accept one of these opcodes go on to read operands counted from the end, through
// inputHandle and fakeMoveRegImm.
bool isFakeMove(unsigned Opc) {
  return Opc == VGPU::IFAKEMOVri || Opc == VGPU::IFAKEMOV2ri ||
         Opc == VGPU::IFAKEMOV3ri || Opc == VGPU::IFAKEMOV4ri;
}

// formInitialTexture also makes null registers by adding 0 to 3 to HW_NULL0, so the four enum
// values have to stay consecutive.
bool isNullReg(Register R) {
  return R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 || R == VGPU::HW_NULL2 ||
         R == VGPU::HW_NULL3;
}

// Hints of these kinds pack a register's place in a run of consecutive ids into Word: the low byte
// counts the registers after it, the next byte those before it. The middle register of a run of
// three has Word 257, that is 1 + 256 * 1.
bool isRunKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

// The input handle of a fake move: the operand before its flags immediate.
const MachineOperand *inputHandle(const MachineInstr &MI) {
  // The null result for a short operand list has to be tested by the caller before it looks for a
  // global.
  unsigned N = MI.getNumExplicitOperands();
  return N >= 2 ? &MI.getOperand(N - 2) : nullptr;
}

// The register immediate of a fake move, three places before the end.
int64_t fakeMoveRegImm(const MachineInstr &MI) {
  // A missing or non-immediate operand reads as 0, which callers can't tell from a real 0.
  unsigned N = MI.getNumExplicitOperands();
  return N >= 3 && MI.getOperand(N - 3).isImm() ? MI.getOperand(N - 3).getImm()
                                                : 0;
}

// The instruction after MI's bundle, or the block's end.
MachineBasicBlock::iterator afterBundle(MachineInstr &MI) {
  // The block iterator steps over whole bundles, so MI has to be a bundle's head or stand alone,
  // and an insertion here never splits a bundle.
  return std::next(MachineBasicBlock::iterator(&MI));
}

int64_t immOf(const MachineOperand *MO) {
  // Null and non-immediate operands both give 0, so a caller that must tell them apart checks
  // isImm itself, as formInitialTexture does for the mode operand.
  return MO && MO->isImm() ? MO->getImm() : 0;
}

// The immediate after a sample's two resource operands: its texture flags.
uint64_t texFlagsImm(const MachineInstr &S) {
  const MachineOperand *R1 = VGPUInstrInfo::getTexResourceOperand1(S);
  if (!R1)
    return 0;
  // The pointer difference from operand 0 recovers the index of the second resource operand. This
  // holds because getTexResourceOperand1 returns a pointer into S's own operand array.
  unsigned I = unsigned(R1 - &S.getOperand(0)) + 1;
  return I < S.getNumExplicitOperands() && S.getOperand(I).isImm()
             ? uint64_t(S.getOperand(I).getImm())
             : 0;
}

// The low byte of the chip ID is ignored, so 0x1234 and 0x12FF would count as the same model.
bool sameModel(uint32_t Chip, vgpu::ChipModel M) {
  return (Chip >> 8) == (vgpu::getChipModelInfo(M).BaseID >> 8);
}

} // namespace

// ---------------------------------------------------------------------------
// Initial textures.

bool VGPUPeepholeOptimizer::canFormInitialTexture(ArrayRef<Register> Coords,
                                                  MachineInstr &S) {
  // 1, 2.
  if (VGPUInstrInfo::getHwSubOpcode(S) != 3 || (texFlagsImm(S) & 0xA6C))
    return false;
  // 3.
  VGPUOperandRange R1;
  // An empty second source group passes. Otherwise its first operand has to be a null register,
  // and that operand alone is examined.
  VGPUInstrInfo::getSrcOperandRange(R1, S.getOpcode(), 1);
  if (R1.End > R1.First) {
    const MachineOperand &MO = S.getOperand(R1.First);
    if (!MO.isReg() || !isNullReg(MO.getReg()))
      return false;
  }
  // 4.
  for (const MachineOperand *MO : {VGPUInstrInfo::getTexResourceOperand0(S),
                                   VGPUInstrInfo::getTexResourceOperand1(S)})
    if (MO && !MO->isImm())
      return false;
  // 5.
  for (unsigned I = 0; I != 4 && I < S.getNumExplicitOperands(); ++I) {
    // The results can occupy up to the first four operands. Null results are skipped because
    // nothing reads them.
    const MachineOperand &MO = S.getOperand(I);
    if (!MO.isReg() || !MO.isDef() || isNullReg(MO.getReg()))
      continue;
    // ITEX will define this same register, so it has to be virtual and must not carry a hint of
    // kind 4.
    Register D = MO.getReg();
    if (!D.isVirtual() || TM->getRegHint(*MF, D).Kind == 4)
      return false;
    // A result that goes straight into an output register move keeps the ordinary sample.
    for (const MachineInstr &U : MRI->use_nodbg_instructions(D))
      if (VGPUInstrInfo::isTargetOpcode(U.getOpcode()) &&
          VGPUInstrInfo::isOutRegMove(U))
        return false;
  }
  // 6, 7.
  Register Pair;
  int64_t Slot0 = 0;
  // The coordinates have to be BARYi of one register pair with slots rising by one, because ITEX
  // names only the first slot. Slots 4 and 5 pass as 4 + 0 and 4 + 1; slots 4 and 6 fail at K = 1.
  for (unsigned K = 0; K != Coords.size(); ++K) {
    MachineInstr *B = MRI->getVRegDef(Coords[K]);
    if (!B || B->getOpcode() != VGPU::BARYi || !B->getOperand(2).isReg())
      return false;
    Register P = B->getOperand(2).getReg();
    if (K == 0) {
      Pair = P;
      MachineInstr *D = P.isVirtual() ? MRI->getVRegDef(P) : nullptr;
      // The function has a single source for the barycentric pair. The first definition met here
      // is recorded, even if a later test rejects this sample, and from then on candidates reading
      // another pair are refused.
      if (!InitialBarySource)
        InitialBarySource = D;
      else if (D != InitialBarySource)
        return false;
      if (!D)
        return false;
      Slot0 = B->getOperand(1).getImm();
    } else if (P != Pair) {
      return false;
    }
    if (B->getOperand(1).getImm() != Slot0 + int64_t(K))
      return false;
  }
  return !Coords.empty();
}

// A COMBINEVEC reading registers that lost their definitions keeps only its
// runs of defined sources (a run of one needs no group).
static void splitCombineVecAtUndefinedSources(MachineInstr &C,
                                              MachineRegisterInfo &MRI,
                                              const VGPUInstrInfo &TII) {
  // The last explicit operand holds the flags and the ones before it are the sources, so N is both
  // the source count and the index of the flags.
  unsigned N = C.getNumExplicitOperands() - 1;
  // Starting with one empty run lets Runs.back() be used at once. A hole opens a new run only when
  // the current one has members, so neighbouring holes add no extra runs.
  SmallVector<SmallVector<Register, 4>, 2> Runs(1);
  bool Split = false;
  for (unsigned K = 0; K != N; ++K) {
    const MachineOperand &MO = C.getOperand(K);
    // A register counts as defined only while an instruction still defines it, so callers must
    // erase the dead BARYi before they call this function.
    bool Defined = MO.isReg() && MO.getReg().isVirtual() &&
                   MRI.getVRegDef(MO.getReg());
    if (!Defined) {
      Split = true;
      if (!Runs.back().empty())
        Runs.emplace_back();
      continue;
    }
    Runs.back().push_back(MO.getReg());
  }
  // With no hole found, the original group is left untouched.
  if (!Split)
    return;
  int64_t Flags = C.getOperand(N).isImm() ? C.getOperand(N).getImm() : 0;
  for (auto &Run : Runs) {
    // This drops single registers and the empty run left by a trailing hole. Sources a, hole, c, d
    // give the runs {a} and {c, d}, so one COMBINEVEC2 of c and d remains.
    if (Run.size() < 2)
      continue;
    unsigned Opc = Run.size() == 2   ? VGPU::COMBINEVEC2
                   : Run.size() == 3 ? VGPU::COMBINEVEC3
                                     : VGPU::COMBINEVEC4;
    MachineInstrBuilder B =
        BuildMI(*C.getParent(), C, C.getDebugLoc(), TII.get(Opc));
    for (Register R : Run)
      B.addReg(R);
    B.addImm(Flags);
  }
  // The old group goes even when no run was long enough to replace it.
  C.eraseFromParent();
}

// All the tests that can refuse the sample come before the first BuildMI, so a false result leaves
// the instructions as they were. Out is written only on success.
bool VGPUPeepholeOptimizer::formInitialTexture(Pos P, Pos &Out) {
  MachineInstr &S = *P;
  VGPU_ASSERT(S.getParent() == VGPUTargetMachine::findSHPESuccessor(*MF),
              "an initial texture outside the main entry block");
  // 1, 2.
  const MachineOperand *Sam = VGPUInstrInfo::getTexResourceOperand0(S);
  const MachineOperand *Tex = VGPUInstrInfo::getTexResourceOperand1(S);
  if (!Sam || !Tex || !Sam->isImm() || !Tex->isImm())
    return false;
  // The unsigned casts turn a negative immediate into a huge index, which the upper limits below
  // then refuse.
  uint64_t SamIdx = uint64_t(Sam->getImm()), TexIdx = uint64_t(Tex->getImm());
  bool Bindless = false;
  if (VGPUInstrInfo::usesResourceDescriptor(S)) {
    // With a resource descriptor only the modes 0, 4, 6 and 7 are accepted, and an absent or
    // non-immediate mode refuses the sample instead of passing as 0.
    const MachineOperand *Mode = VGPUInstrInfo::getOperandBeforeFlags(S);
    int64_t M = immOf(Mode);
    if (!Mode || !Mode->isImm() || (M != 0 && M != 4 && M != 6 && M != 7))
      return false;
    // Modes 6 and 7 select the wider index limits below and make ITEX carry the extra descriptor
    // operands. The other modes keep to textures 0 to 31 and samplers 0 to 15.
    Bindless = M == 6 || M == 7;
  }
  if (Bindless ? (SamIdx > 65536 || TexIdx > 65536) : (TexIdx > 31 || SamIdx > 15))
    return false;
  // 3.
  VGPUOperandRange R0;
  VGPUInstrInfo::getSrcOperandRange(R0, S.getOpcode(), 0);
  SmallVector<Register, 4> Coords;
  // Operands that aren't virtual registers are passed over, while a virtual one that doesn't come
  // from a BARYi refuses the sample.
  for (unsigned I = R0.First; I < unsigned(R0.End) && I < S.getNumOperands(); ++I) {
    const MachineOperand &MO = S.getOperand(I);
    if (!MO.isReg() || !MO.getReg().isVirtual())
      continue;
    MachineInstr *B = MRI->getVRegDef(MO.getReg());
    if (!B || B->getOpcode() != VGPU::BARYi)
      return false;
    Coords.push_back(MO.getReg());
  }
  if (Coords.empty() || !canFormInitialTexture(Coords, S))
    return false;
  MachineInstr *FirstBary = MRI->getVRegDef(Coords[0]);
  // canFormInitialTexture has shown that the coordinates share one pair, so the first one's source
  // stands for all of them. It must define exactly two registers, since ITEX reads its operands 0
  // and 1 as the pair.
  MachineInstr *Src = MRI->getVRegDef(FirstBary->getOperand(2).getReg());
  if (!Src || !isFakeMove(Src->getOpcode()) || Src->getDesc().getNumDefs() != 2)
    return false;
  // 4.
  uint32_t Chip = uint32_t(ST->getVGPUTriple().getGPUFeatures().getChipID());
  // On these models, with these shader kinds, a slot already read by an earlier initial texture
  // can't be read by another.
  bool OneTexturePerSlot = (sameModel(Chip, vgpu::ChipModel::Mk4k) ||
                            sameModel(Chip, vgpu::ChipModel::Mk4l) ||
                            sameModel(Chip, vgpu::ChipModel::Mk4o)) &&
                           (IsMidSetKind || IsKind0Or2Or3);
  SmallVector<MachineInstr *, 4> Barys;
  SmallVector<bool, 4> Needed;
  SmallVector<MachineInstr *, 4> Combines;
  for (Register C : Coords) {
    MachineInstr *B = MRI->getVRegDef(C);
    unsigned Slot = unsigned(B->getOperand(1).getImm());
    // InitialBarySlots is consulted only for slots 0 to 127, which matches the limit used when the
    // bits are set further down.
    if (OneTexturePerSlot && Slot < 128 && InitialBarySlots.test(Slot))
      return false;
    bool Keep = false;
    // Only readers other than S and the COMBINEVEC groups keep a BARYi alive. S is about to be
    // erased, and the groups are collected once each to be rebuilt without the lost sources.
    for (MachineInstr &U : MRI->use_nodbg_instructions(C)) {
      if (&U == &S)
        continue;
      if (VGPUInstrInfo::isCombineVec(U)) {
        if (!is_contained(Combines, &U))
          Combines.push_back(&U);
        continue;
      }
      Keep = true;
    }
    Barys.push_back(B);
    Needed.push_back(Keep);
  }
  // 5.
  VGPU_ASSERT(S.getOperand(0).isReg(), "an initial texture without a destination");
  VGPU_ASSERT(VGPUInstrInfo::getHwSubOpcode(S) == 3,
              "an initial texture of another sample operation");
  // 6.
  unsigned Mask = unsigned(VGPUInstrInfo::getInstrFlagsImm(S) & 15);
  // L is the first component the sample writes, taken from the lowest set bit of the four mask
  // bits. An empty mask counts as component 0.
  unsigned L = Mask ? unsigned(llvm::countr_zero(Mask)) : 0;
  SmallVector<Register, 4> Dsts;
  for (unsigned I = 0; I != 4 && I < S.getNumExplicitOperands(); ++I) {
    const MachineOperand &MO = S.getOperand(I);
    if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual())
      Dsts.push_back(MO.getReg());
  }
  SmallVector<Register, 4> Defs;
  // ITEX has four results, so components before L and after the last destination become null
  // registers. Mask 6 with two destinations d0 and d1 gives L = 1 and the list HW_NULL0, d0, d1,
  // HW_NULL2.
  for (unsigned K = 0; K != L; ++K)
    Defs.push_back(Register(VGPU::HW_NULL0 + K));
  for (Register D : Dsts)
    if (Defs.size() < 4)
      Defs.push_back(D);
  for (unsigned F = L + 1; Defs.size() < 4 && F < 4; ++F)
    Defs.push_back(Register(VGPU::HW_NULL0 + F));
  while (Defs.size() < 4)
    Defs.push_back(Register(VGPU::HW_NULL3));
  MachineBasicBlock &First = MF->front();
  // EntryInsertPoint doesn't move here, so a further instruction built at the same point lands
  // ahead of this one.
  MachineBasicBlock::iterator At =
      EntryInsertPoint ? afterBundle(*EntryInsertPoint) : First.begin();
  MachineBasicBlock &AtBlock = EntryInsertPoint ? *EntryInsertPoint->getParent() : First;
  MachineInstrBuilder I =
      BuildMI(AtBlock, At, S.getDebugLoc(), TII->get(VGPU::ITEX));
  // Null results are marked dead, as nothing reads them. The virtual ones stay live, and S still
  // defines them too until it is erased below.
  for (Register D : Defs)
    I.addReg(D, RegState::Define | (D.isPhysical() ? RegState::Dead : 0));
  I.addReg(Src->getOperand(0).getReg()).addReg(Src->getOperand(1).getReg());
  // formInitialTextureMul reads these operands by index: results 0 to 3, pair 4 and 5, slot 6,
  // sampler 7, texture 8, the constant 1 at 9, the bindless flag at 10, descriptor values 11 and
  // 12, result type 13 and flags 14. A change of order here has to be made there as well.
  I.addImm(FirstBary->getOperand(1).getImm());
  I.addImm(int64_t(SamIdx)).addImm(int64_t(TexIdx)).addImm(1);
  I.addImm(Bindless ? 1 : 0);
  I.addImm(Bindless ? immOf(VGPUInstrInfo::getThirdFromLastOperand(S)) : 0);
  I.addImm(Bindless ? immOf(VGPUInstrInfo::getFourthFromLastOperand(S)) : 0);
  I.addImm(VGPUInstrInfo::getTexResultType(S));
  I.addImm(int64_t(VGPUInstrInfo::getInstrFlagsImm(S)));
  // assignVRegRun takes a first register and a length, so the run is recorded only if the ids
  // really follow one another. The old run is cleared first, and L is passed along as the
  // component the run starts at.
  bool Consecutive = !Dsts.empty();
  for (unsigned K = 1; K < Dsts.size(); ++K)
    Consecutive &= Dsts[K].id() == Dsts[0].id() + K;
  if (Consecutive) {
    TM->clearVRegRun(*MF, Dsts[0], Dsts.size());
    TM->assignVRegRun(*MF, Dsts[0], 5, Dsts.size(), L);
  }
  // 7.
  bool Erased = false;
  // The slots were required to rise by one, so no BARYi appears twice in Barys and none is erased
  // twice.
  for (unsigned K = 0; K != Barys.size(); ++K) {
    unsigned Slot = unsigned(Barys[K]->getOperand(1).getImm());
    // The slot is marked even when its BARYi survives for other readers, since ITEX now reads that
    // slot either way.
    if (Slot < 128)
      InitialBarySlots.set(Slot);
    if (!Needed[K]) {
      Barys[K]->eraseFromParent();
      Erased = true;
    }
  }
  // 8, 9.
  Out = std::next(P);
  // Out was taken from S's position just before, because the iterator can't be advanced once S is
  // gone.
  S.eraseFromParent();
  // This has to follow the erasures above, as the split finds the lost sources by their missing
  // definitions.
  for (MachineInstr *C : Combines)
    splitCombineVecAtUndefinedSources(*C, *MRI, *TII);
  // 10. Runs of coordinate registers that still have a definition.
  if (Erased) {
    // The kind is read before the loop below clears the hints, and the rebuilt runs keep it.
    unsigned K0 = TM->getRegHint(*MF, Coords[0]).Kind;
    for (Register C : Coords)
      TM->setRegHint(*MF, C, {});
    SmallVector<Register, 4> Sorted(Coords.begin(), Coords.end());
    // Runs are made of neighbouring ids, while Coords follows operand order, so the registers are
    // sorted before they are grouped.
    llvm::sort(Sorted, [](Register A, Register B) { return A.id() < B.id(); });
    SmallVector<Register, 4> Run;
    auto Flush = [&]() {
      // A run of three gets the words 2, 257 and 512: registers after it in the low byte,
      // registers before it in the next. A lone register stays without a hint.
      unsigned N = Run.size();
      if (N >= 2)
        for (unsigned I = 0; I != N; ++I)
          TM->setRegHint(*MF, Run[I], {K0, (N - 1 - I) + 256 * I});
      Run.clear();
    };
    for (Register C : Sorted) {
      // A register without a definition or a gap in the ids closes the run. The undefined register
      // is then skipped, while one after a gap starts the next run.
      if (!MRI->getVRegDef(C) ||
          (!Run.empty() && C.id() != Run.back().id() + 1)) {
        Flush();
        if (!MRI->getVRegDef(C))
          continue;
      }
      Run.push_back(C);
    }
    Flush();
  }
  // 11.
  ++TM->InitialTextureCount;
  ++getPeepholeCounts().InitialTextures;
  return true;
}

// Folds multiplies of an ITEX result by an interpolated input, by 1.0 or by zero into one ITEXMUL.
// Steps 1 to 4 only collect candidates, and instructions change from step 5 on. Out is set at the
// start, so it is valid on a false result too.
bool VGPUPeepholeOptimizer::formInitialTextureMul(Pos P, Pos &Out) {
  MachineInstr &T = *P;
  // 1.
  Out = std::next(P);
  // Operands 9 and 13 are the constant 1 and the result type that formInitialTexture wrote.
  if (T.getNumExplicitOperands() < 15 || T.getOperand(9).getImm() != 1 ||
      T.getOperand(13).getImm() != 0)
    return false;
  auto isIFakeMoveDef = [&](Register R) {
    MachineInstr *D = R.isVirtual() ? MRI->getVRegDef(R) : nullptr;
    return D && isFakeMove(D->getOpcode()) ? D : nullptr;
  };
  // 2.
  MachineInstr *Mul[4] = {};
  MachineInstr *Multi = nullptr;
  for (unsigned C = 0; C != 4; ++C) {
    Register D = T.getOperand(C).getReg();
    if (!D.isVirtual())
      continue;
    // The count is of operands, so a multiply that reads the result twice, as in a square, also
    // refuses the fold.
    if (!MRI->hasOneNonDBGUse(D))
      return false;
    MachineInstr &U = *MRI->use_instr_nodbg_begin(D);
    // A component with some other reader, or with one of these flag bits set on its multiply,
    // isn't folded but doesn't stop the other components.
    if ((U.getOpcode() != VGPU::HFMULrr && U.getOpcode() != VGPU::HFMULri) ||
        (VGPUInstrInfo::getInstrFlagsImm(U) & 0x800FF0))
      continue;
    // A multiply by a constant is judged by its constant below.
    if (U.getOpcode() == VGPU::HFMULri) {
      Mul[C] = &U;
      continue;
    }
    // The multiply commutes, so the texture result can be on either side and the multiplier is the
    // other operand.
    unsigned Other = U.getOperand(1).isReg() && U.getOperand(1).getReg() == D ? 2 : 1;
    Register M = U.getOperand(Other).isReg() ? U.getOperand(Other).getReg() : Register();
    // Unlike an unsuitable reader above, a multiplier that isn't an interpolated input refuses the
    // whole fold.
    if (!M || (M.id() >= 0x20000000 && M.id() <= 0x3FFFFFFF) || !isIFakeMoveDef(M))
      return false;
    Mul[C] = &U;
    // Only the first grouped copy found reading a product is kept. It supplies the component count
    // and stands in for null results in step 4.
    if (!Multi && U.getOperand(0).isReg())
      for (MachineInstr &W : MRI->use_nodbg_instructions(U.getOperand(0).getReg()))
        if (VGPUInstrInfo::isMultiCopy(W)) {
          Multi = &W;
          break;
        }
  }
  // 3.
  unsigned N = 4;
  if (Multi) {
    N = VGPUInstrInfo::getNumDstMachineOperands(*Multi);
    if (!N)
      return false;
  }
  // 4.
  auto phys = [&](unsigned K) { return !T.getOperand(K).getReg().isVirtual(); };
  // 5 leaves a component as sampled: it is the default and also what a multiply by 1.0 gets. 4 is
  // used for a multiply by zero, and other values name a component of the multiplier input.
  int64_t Kind[4] = {5, 5, 5, 5};
  SmallVector<std::pair<unsigned, MachineInstr *>, 4> Taken;
  for (unsigned K = 0; K < N && K < 4; ++K) {
    // A null result right after a real one ends the list, so with result 0 virtual and result 1
    // null the scan stops at K = 2.
    if (K >= 2 && phys(1) && !phys(0))
      break;
    if (K >= 3 && phys(2) && !phys(1))
      break;
    MachineInstr *Cand = Mul[K];
    if (Multi && phys(K)) {
      // The copy's N destinations come first, so its source for component K is operand N + K. This
      // finds a multiply for a component the texture itself doesn't return.
      const MachineOperand &MS = Multi->getOperand(N + K);
      Cand = MS.isReg() && MS.getReg().isVirtual() ? MRI->getVRegDef(MS.getReg())
                                                   : nullptr;
    }
    if (!Cand || VGPUInstrInfo::isConvert(*Cand))
      continue;
    Register DK = T.getOperand(K).getReg();
    if (Cand->getOpcode() == VGPU::HFMULrr) {
      // Side is the operand that T feeds, and 3 - Side the multiplier, because the two sources are
      // operands 1 and 2.
      unsigned Side = Cand->getOperand(1).isReg() &&
                              MRI->getVRegDef(Cand->getOperand(1).getReg()) == &T
                          ? 1
                          : 2;
      if (Cand->getOperand(Side).getReg() != DK)
        return false;
      if (isNullReg(DK))
        continue;
      Register M = Cand->getOperand(3 - Side).getReg();
      MachineInstr *F = isIFakeMoveDef(M);
      if (!F)
        continue;
      const MachineOperand *H = inputHandle(*F);
      VGPU_ASSERT(H && H->isGlobal(), "a multiplier input without a global");
      VGPUValueRecord Rec;
      VGPU_ASSERT(TM->lookupGlobalRecord(H->getGlobal(), Rec),
                  "a multiplier input without its record");
      uint32_t Loc = Rec.LocIndex;
      // The input has to start on a whole group of four components, so a location of 8 passes and
      // 9 refuses the fold.
      if (Loc % 4 || Loc > 0x200007DF)
        return false;
      int64_t R = fakeMoveRegImm(*F);
      // When R equals FirstReg the offset is simply the location index.
      uint32_t Offset = uint32_t(int64_t(Loc) + R - int64_t(Rec.FirstReg));
      // There is one multiplier input for the whole function, with ~0u meaning none chosen yet.
      // The first fixes the offset, and a multiplier from another offset is refused.
      if (TM->InitialInputOffset == ~0u)
        TM->InitialInputOffset = Offset;
      else if (TM->InitialInputOffset != Offset)
        return false;
      // This is the component within the input: a register two ids past R gives 2.
      Kind[K] = int64_t(M.id()) - R;
      Taken.push_back({K, Cand});
      continue;
    }
    if (Cand->getOpcode() == VGPU::HFMULri) {
      Register A = Cand->getOperand(1).getReg();
      // The constant may scale something other than this texture, in which case the multiply
      // stays.
      if (!A.isVirtual() || MRI->getVRegDef(A) != &T)
        continue;
      const MachineOperand &C = Cand->getOperand(2);
      if (!C.isFPImm())
        continue;
      const APFloat &V = C.getFPImm()->getValueAPF();
      if (V.isExactlyValue(APFloat(V.getSemantics(), "1.0").convertToDouble()))
        Kind[K] = 5;
      else if (V.isZero())
        Kind[K] = 4;
      else
        continue;
      Taken.push_back({K, Cand});
    }
  }
  // 5.
  if (Taken.empty())
    return false;
  // Nothing below can refuse any more, so the instructions may now change.
  for (auto &[K, M] : Taken) {
    if (phys(K)) {
      // A null result can't be read, so the component gets a real register that can take over the
      // product's readers, and its dead flag is cleared.
      Register NR = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
      T.getOperand(K).setReg(NR);
      T.getOperand(K).setIsDead(false);
    }
    Register D = T.getOperand(K).getReg();
    Register Res = M->getOperand(0).getReg();
    // The multiply is erased before its result is renamed. In the other order the rename would
    // also reach its definition, and D would have two.
    M->eraseFromParent();
    MRI->replaceRegWith(Res, D);
  }
  int S = -1;
  for (unsigned C = 0; C != 4; ++C) {
    Register D = T.getOperand(C).getReg();
    if (!D.isVirtual())
      continue;
    // Fresh registers made in component order get rising ids, which restores a consecutive run
    // after the mix of old and new registers. The rename covers T's own definition as well as the
    // readers.
    Register NR = MRI->createVirtualRegister(&VGPU::HalfRCRegClass);
    MRI->replaceRegWith(D, NR);
    if (S < 0)
      S = int(C);
  }
  VGPU_ASSERT(S >= 0, "an initial texture multiply without a result");
  VGPUOperandDesc Dst;
  VGPUInstrInfo::getDstOperandInfo(Dst, T, 0);
  Register First = T.getOperand(S).getReg();
  // The length can't run past component 3: a count of 4 starting at S = 1 gives 3. A count of 0 is
  // taken as 4.
  unsigned Len = std::min<unsigned>(Dst.Count ? Dst.Count : 4, 4 - S);
  bool Consecutive = true;
  for (unsigned K = 1; K < Len; ++K)
    Consecutive &= T.getOperand(S + K).getReg().id() == First.id() + K;
  if (Consecutive)
    TM->assignVRegRun(*MF, First, 5, Len, S);
  // 6.
  MachineInstrBuilder B = BuildMI(*T.getParent(), T, T.getDebugLoc(),
                                  TII->get(VGPU::ITEXMUL));
  // The first 14 operands are copied unchanged. The component numbers 0 to 3 and the four
  // multiplier choices go in before the flags, which stay last.
  for (unsigned K = 0; K != 14; ++K)
    B.add(T.getOperand(K));
  for (int64_t V : {0, 1, 2, 3})
    B.addImm(V);
  for (int64_t V : Kind)
    B.addImm(V);
  B.add(T.getOperand(14));
  // Until this line both instructions define the same registers. InitialTextureCount isn't raised,
  // because the ITEX was already counted.
  T.eraseFromParent();
  ++getPeepholeCounts().InitialTextureMuls;
  return true;
}

// ---------------------------------------------------------------------------
// Initial interpolations.

MachineInstr *VGPUPeepholeOptimizer::buildInitialBary(MachineInstr &B1,
                                                      MachineInstr *B2,
                                                      MachineInstr &S,
                                                      Register D) {
  // Uses the same insertion rule as formInitialTexture, so the interpolation doesn't stay at B1's
  // place.
  MachineBasicBlock &First = MF->front();
  MachineBasicBlock::iterator At =
      EntryInsertPoint ? afterBundle(*EntryInsertPoint) : First.begin();
  MachineBasicBlock &AtBlock = EntryInsertPoint ? *EntryInsertPoint->getParent() : First;
  bool Full = VGPURegisterInfo::isFullPrecisionRC(classOf(B1.getOperand(0).getReg()));
  MachineInstrBuilder I =
      BuildMI(AtBlock, At, B1.getDebugLoc(), TII->get(VGPU::IBARY), D);
  // The second result is taken to be the id after D, so renameBaryGroup has to hand out adjacent
  // registers when B2 is present.
  if (B2)
    I.addReg(Register(D.id() + 1), RegState::Define);
  else
    I.addReg(VGPU::HW_NULL1, RegState::Define | RegState::Dead);
  I.addReg(S.getOperand(0).getReg()).addReg(S.getOperand(1).getReg());
  // Only B1's slot is stored. Callers pass a B2 only when its slot is the next one.
  I.addImm(B1.getOperand(1).getImm());
  I.addImm(Full ? 1 : 0);
  I.addImm(int64_t(VGPUInstrInfo::getInstrFlagsImm(B1)));
  I.addImm(B2 ? int64_t(VGPUInstrInfo::getInstrFlagsImm(*B2)) : 0);
  I.addImm(B2 ? 16387 : 1);
  return I;
}

// New registers for an interpolation group: the whole hint run renamed, or
// one register per BARYi with a COPY into its old destination. Returns the
// new register of B1's destination.
static Register renameBaryGroup(MachineFunction &MF, VGPUTargetMachine &TM,
                                const VGPUInstrInfo &TII, MachineInstr &B1,
                                MachineInstr *B2, Register RunStart,
                                unsigned RunLen) {
  // Callers have to erase B1 and B2 afterwards, since both paths leave a register with two
  // definitions until then.
  MachineRegisterInfo &MRI = MF.getRegInfo();
  Register R1 = B1.getOperand(0).getReg();
  SmallVector<Register, 4> New;
  Register Result;
  // The whole run is renamed, including members that belong to neither B1 nor B2, because a run
  // has to keep consecutive ids.
  if (RunLen >= 2) {
    for (unsigned I = 0; I != RunLen; ++I) {
      Register Old(RunStart.id() + I);
      Register N = MRI.createVirtualRegister(MRI.getRegClass(Old));
      New.push_back(N);
      if (Old == R1)
        Result = N;
      // The rename reaches definitions too, so B1 now writes N itself and no copy is needed.
      MRI.replaceRegWith(Old, N);
    }
  } else {
    for (MachineInstr *B : {&B1, B2}) {
      if (!B)
        continue;
      Register Old = B->getOperand(0).getReg();
      Register N = MRI.createVirtualRegister(MRI.getRegClass(Old));
      New.push_back(N);
      if (B == &B1)
        Result = N;
      // The copy stands where B stood, so existing readers of Old are left alone and a hint run
      // around Old isn't disturbed.
      BuildMI(*B->getParent(), *B, B->getDebugLoc(), TII.get(TargetOpcode::COPY), Old)
          .addReg(N);
    }
  }
  unsigned N = New.size();
  // A pair gets the words 1 and 256, and a single register gets 0.
  for (unsigned I = 0; I != N; ++I)
    TM.setRegHint(MF, New[I], {5, (N - 1 - I) + 256 * I});
  return Result;
}

// Returns how many BARYi were replaced. An unsuitable B2 is usually just dropped and B1 tried
// alone; 0 means that no instruction changed.
unsigned VGPUPeepholeOptimizer::formInitialBaryGroup(MachineInstr *B1,
                                                     MachineInstr *B2) {
  // 1.
  Register R1 = B1->getOperand(0).getReg();
  if (!R1.isVirtual() || MRI->use_nodbg_empty(R1))
    return 0;
  // The second result has to be the next id in the same class, because IBARY writes D and D + 1
  // with one precision.
  if (B2) {
    Register R2 = B2->getOperand(0).getReg();
    if (!R2.isVirtual() || MRI->getRegClass(R2) != MRI->getRegClass(R1) ||
        R1.id() + 1 != R2.id())
      B2 = nullptr;
  }
  // 2.
  Register P = B1->getOperand(2).getReg();
  if (B2 && B2->getOperand(2).getReg() != P)
    B2 = nullptr;
  MachineInstr *S = P.isVirtual() ? MRI->getVRegDef(P) : nullptr;
  if (!S)
    return 0;
  // The pair's source can be chosen here only while nothing initial has been formed. After that,
  // another source is refused.
  if (TM->InitialTextureCount == 0 && !InitialBarySource)
    InitialBarySource = S;
  else if (S != InitialBarySource)
    return 0;
  if (S->getDesc().getNumDefs() != 2)
    return 0;
  // 3.
  VGPURegHint H = TM->getRegHint(*MF, R1);
  Register Start = R1;
  unsigned Len = 1;
  if (isRunKind(H.Kind)) {
    // Word 0x0102 means one register before and two after, so the run starts at R1 - 1 and has
    // length 4.
    unsigned Before = (H.Word >> 8) & 0xFF, After = H.Word & 0xFF;
    Start = Register(R1.id() - Before);
    Len = Before + After + 1;
  }
  if (B2) {
    Register R2 = B2->getOperand(0).getReg();
    VGPURegHint H2 = TM->getRegHint(*MF, R2);
    // Two BARYi are joined only if both lie in the same run or neither lies in one. Otherwise
    // renaming one run would separate the two results.
    bool InRun2 = isRunKind(H2.Kind) && ((H2.Word >> 8) & 0xFF) + (H2.Word & 0xFF) >= 1;
    if (Len >= 2) {
      if (!isRunKind(H2.Kind) || R2.id() - ((H2.Word >> 8) & 0xFF) != Start.id())
        B2 = nullptr;
    } else if (InRun2) {
      B2 = nullptr;
    }
  }
  // Without a run the size is the number of BARYi taken. Groups of more than four registers are
  // refused.
  unsigned Size = Len >= 2 ? Len : (B2 ? 2 : 1);
  if (Size > 4)
    return 0;
  // 4, 5.
  Register D = renameBaryGroup(*MF, *TM, *TII, *B1, B2, Start, Len);
  // The BARYi are still needed here for slot, flags and class, so they are erased only after the
  // IBARY is built.
  buildInitialBary(*B1, B2, *S, D);
  ++TM->InitialTextureCount;
  ++getPeepholeCounts().InitialBarys;
  B1->eraseFromParent();
  if (B2)
    B2->eraseFromParent();
  return B2 ? 2 : 1;
}

void VGPUPeepholeOptimizer::formInitialBarys(MachineBasicBlock &B,
                                             bool InterpOnly) {
  // 1.
  if (TM->InitialTextureCount == InitialTextureMax)
    return;
  // 2.
  std::map<unsigned, MachineInstr *> Slots;
  unsigned MaxSlot = 0;
  for (MachineInstr &MI : B) {
    unsigned Opc = MI.getOpcode();
    // Interpolations from this point on aren't collected.
    if (Opc == VGPU::KILLFIBER)
      break;
    if (Opc == VGPU::BARYi && !VGPUInstrInfo::isFlat(MI)) {
      unsigned S = unsigned(MI.getOperand(1).getImm());
      Slots[S] = &MI;
      MaxSlot = std::max(MaxSlot, S);
      continue;
    }
    // In this mode a single instruction outside the listed kinds gives up the whole block before
    // anything has changed.
    if (InterpOnly && Opc != VGPU::BARYi && Opc != VGPU::FLATi &&
        Opc != VGPU::END &&
        !(VGPUInstrInfo::isTargetOpcode(Opc) &&
          (VGPUInstrInfo::getInstrCategory(MI) == 8 ||
           VGPUInstrInfo::getInstrCategory(MI) == 1)))
      return;
  }
  // 3.
  if (InterpOnly && (MF->size() != 1 || Slots.size() != 4))
    return;
  // 4.
  bool FirstExamined = true;
  // Each round forms one group, takes its slots out of the map and starts again from slot 0, so
  // the limit is tested before each group. It ends because a round without success returns.
  while (true) {
    if (TM->InitialTextureCount >= InitialTextureMax || Slots.empty())
      return;
    bool Formed = false;
    for (unsigned S = 0; S <= MaxSlot; ++S) {
      auto It = Slots.find(S);
      if (It == Slots.end())
        continue;
      // The test is made once, for the lowest slot: it and the next three have to exist and share
      // a register class.
      if (InterpOnly && FirstExamined) {
        FirstExamined = false;
        const TargetRegisterClass *RC = classOf(It->second->getOperand(0).getReg());
        for (unsigned K = 1; K <= 3; ++K) {
          auto J = Slots.find(S + K);
          if (J == Slots.end() || classOf(J->second->getOperand(0).getReg()) != RC)
            return;
        }
      }
      auto Next = Slots.find(S + 1);
      unsigned Used = formInitialBaryGroup(
          It->second, Next == Slots.end() ? nullptr : Next->second);
      if (!Used)
        continue;
      // Reaching the highest slot ends the search, even if lower slots were refused. With MaxSlot
      // 5, a pair formed at slot 4 stops here.
      if (S >= MaxSlot || (S + 1 == MaxSlot && Used == 2))
        return;
      // The group's BARYi have been erased, so their pointers must leave the map before the next
      // round.
      Slots.erase(S);
      if (Used == 2)
        Slots.erase(S + 1);
      Formed = true;
      break;
    }
    if (!Formed)
      return;
  }
}

bool VGPUPeepholeOptimizer::formInitialBaryFromBary(Pos P, Pos &Out) {
  MachineInstr &B = *P;
  Register R = B.getOperand(0).getReg();
  // 1.
  if (!R.isVirtual() || MRI->use_nodbg_empty(R))
    return false;
  // Q is the partner that can share the IBARY, found as the second source of the first COMBINEVEC
  // that reads R. The other groups are still visited, because one of width 3 or more refuses the
  // fold.
  MachineInstr *Q = nullptr, *Comb = nullptr;
  for (MachineInstr &U : MRI->use_nodbg_instructions(R)) {
    if (!VGPUInstrInfo::isCombineVec(U))
      continue;
    unsigned W = VGPUInstrInfo::getCombineVecWidth(U);
    if (W >= 3)
      return false;
    if (Comb)
      continue;
    Comb = &U;
    const MachineOperand &Second = U.getOperand(1);
    MachineInstr *D = Second.isReg() && Second.getReg().isVirtual()
                          ? MRI->getVRegDef(Second.getReg())
                          : nullptr;
    if (D && D != &B && D->getOpcode() == VGPU::BARYi &&
        MRI->getRegClass(D->getOperand(0).getReg()) == MRI->getRegClass(R)) {
      // A partner in a fitting class but without the next id refuses the fold instead of being
      // dropped, since the group wants the two registers side by side.
      if (D->getOperand(0).getReg().id() != R.id() + 1)
        return false;
      Q = D;
    }
  }
  // 2.
  Register Pair = B.getOperand(2).getReg();
  MachineInstr *S = Pair.isVirtual() ? MRI->getVRegDef(Pair) : nullptr;
  if (!S)
    return false;
  // The source can be recorded even if the tests below then refuse this BARYi.
  if (!InitialBarySource && TM->InitialTextureCount == 0)
    InitialBarySource = S;
  if (S != InitialBarySource || S->getDesc().getNumDefs() != 2)
    return false;
  if (Q && Q->getOperand(2).getReg() != Pair)
    return false;
  // 3.
  if (Q && (Q->getOperand(1).getImm() != B.getOperand(1).getImm() + 1 ||
            (uint64_t(B.getOperand(1).getImm()) >> 16) != 0))
    Q = nullptr;
  // 4.
  VGPURegHint H = TM->getRegHint(*MF, R);
  Register Start = R;
  unsigned Len = 1;
  if (isRunKind(H.Kind)) {
    unsigned Before = (H.Word >> 8) & 0xFF, After = H.Word & 0xFF;
    // A run of four or more isn't renamed. Len stays 1, so the interpolation gets its own register
    // and a copy into the old one.
    if (Before + After + 1 <= 3) {
      Start = Register(R.id() - Before);
      Len = Before + After + 1;
    }
  }
  Register D = renameBaryGroup(*MF, *TM, *TII, B, Q, Start, Len);
  // 5.
  buildInitialBary(B, Q, *S, D);
  ++TM->InitialTextureCount;
  ++getPeepholeCounts().InitialBarys;
  // 6.
  if (Comb)
    Comb->eraseFromParent();
  // Starting from the later of the two BARYi keeps Out off an instruction erased below. The group
  // was erased just before, so Out can't land on it either.
  MachineInstr *Last = Q && VGPUInstrInfo::isBeforeInBlock(&B, Q) ? Q : &B;
  Out = std::next(MachineBasicBlock::iterator(Last));
  if (Q)
    Q->eraseFromParent();
  B.eraseFromParent();
  return true;
}

// Moves the results of two IBARY that feed one four-wide copy into four consecutive registers.
// Instructions are neither added nor removed, so Out is just the next position.
bool VGPUPeepholeOptimizer::joinInitialBaryResults(Pos P, Pos &Out) {
  MachineInstr &I = *P;
  Out = std::next(P);
  // 1.
  Register R0 = I.getOperand(0).getReg();
  if (!R0.isVirtual())
    return false;
  MachineInstr *M = nullptr;
  for (MachineInstr &U : MRI->use_nodbg_instructions(R0))
    if (U.getOpcode() == VGPU::MULTICOPY4rr) {
      M = &U;
      break;
    }
  if (!M)
    return false;
  SmallVector<MachineInstr *, 2> Defs;
  // Operands 0 to 3 are the copy's destinations and 4 to 7 its sources. Each source has to come
  // from an IBARY.
  for (unsigned K = 4; K != 8; ++K) {
    const MachineOperand &MO = M->getOperand(K);
    MachineInstr *D = MO.isReg() && MO.getReg().isVirtual()
                          ? MRI->getVRegDef(MO.getReg())
                          : nullptr;
    VGPU_ASSERT(D, "a source of the grouped copy without a definition");
    if (D->getOpcode() != VGPU::IBARY)
      return false;
    if (!is_contained(Defs, D))
      Defs.push_back(D);
  }
  // One IBARY gives at most two results, so exactly two of them are wanted for the four
  // components.
  if (Defs.size() != 2)
    return false;
  MachineInstr *I1 = Defs[0], *I2 = Defs[1];
  // The lower ids go first, so the new registers keep the order of the old ones.
  if (I2->getOperand(0).getReg().id() < I1->getOperand(0).getReg().id())
    std::swap(I1, I2);
  // 2.
  Register A0 = I1->getOperand(0).getReg(), A1 = I1->getOperand(1).getReg();
  Register C0 = I2->getOperand(0).getReg(), C1 = I2->getOperand(1).getReg();
  if (C0.id() != A0.id() + 2 && C1.id() != A1.id() + 2)
    return false;
  // 3.
  const TargetRegisterClass *RC = classOf(A0);
  SmallVector<Register, 4> New;
  // The registers are created back to back, which makes their ids consecutive, and all four take
  // the class of the first.
  for (Register Old : {A0, A1, C0, C1}) {
    VGPU_ASSERT(Old.isVirtual(), "a physical result of an initial interpolation");
    Register N = MRI->createVirtualRegister(RC);
    MRI->replaceRegWith(Old, N);
    New.push_back(N);
  }
  // The four words are 3, 258, 513 and 768, placing the registers first to last in one run.
  for (unsigned K = 0; K != 4; ++K)
    TM->setRegHint(*MF, New[K], {5, (3 - K) + 256 * K});
  return true;
}

bool VGPUPeepholeOptimizer::extendBarySourceUses(bool InterpOnly) {
  SmallVector<MachineInstr *, 8> Erase;
  // InitialBarySource must be set before this is called, as it is read without a test.
  Register X = InitialBarySource->getOperand(0).getReg();
  Register Y = InitialBarySource->getOperand(1).getReg();
  bool Done = true;
  for (MachineBasicBlock &MBB : *MF) {
    for (MachineInstr &MI : MBB) {
      unsigned Opc = MI.getOpcode();
      // An interpolation still in the code may need the pair, so the function returns false and
      // the collected instructions stay.
      if (Opc == VGPU::BARYi || (InterpOnly && Opc == VGPU::IBARY)) {
        Done = false;
        break;
      }
      if (Opc == VGPU::EXTENDREGUSE && &MBB == &MF->front() && InitialAnchor &&
          MI.getOperand(0).isReg() && MI.getOperand(0).getReg().isVirtual()) {
        Register R = MI.getOperand(0).getReg();
        MachineInstr *D = MRI->getVRegDef(R);
        // R may have no other reader. Once the new use is built R has two, so the walk skips that
        // use if it comes to it.
        if (!D || !isFakeMove(D->getOpcode()) || !MRI->hasOneNonDBGUse(R))
          continue;
        const MachineOperand *H = inputHandle(*D);
        VGPUValueRecord Rec;
        if (H && H->isGlobal() && TM->lookupGlobalRecord(H->getGlobal(), Rec) &&
            Rec.Kind == 13) {
          Erase.push_back(&MI);
          BuildMI(*InitialAnchor->getParent(), *InitialAnchor, MI.getDebugLoc(),
                  TII->get(VGPU::EXTENDREGUSE))
              .addReg(R)
              .addImm(0);
        }
        continue;
      }
      // Uses that only extend the pair are dropped here; anchorInitialBaryResults places its own
      // where one is needed.
      if (Opc == VGPU::EXTENDREGUSE2 && MI.getOperand(0).isReg() &&
          MI.getOperand(1).isReg() && MI.getOperand(0).getReg() == X &&
          MI.getOperand(1).getReg() == Y)
        Erase.push_back(&MI);
    }
    if (!Done)
      return false;
  }
  // Erasing waits until the walk is over, so that the iterators above stay valid.
  for (MachineInstr *MI : Erase)
    MI->eraseFromParent();
  return true;
}

bool VGPUPeepholeOptimizer::formInitialConst() {
  // 1.
  unsigned Kinded = 0;
  // More than one record of these kinds, or an initial texture or interpolation already formed,
  // rules the constant out.
  for (auto It = TM->globalRecordsBegin(); It != TM->globalRecordsEnd(); ++It)
    Kinded += It->Kind == 5 || It->Kind == 20;
  if (Kinded > 1 || TM->InitialTextureCount != 0)
    return false;
  // 2.
  MachineInstr *Cand = nullptr;
  for (MachineBasicBlock &MBB : *MF)
    for (MachineInstr &MI : MBB) {
      unsigned Opc = MI.getOpcode();
      if (VGPUInstrInfo::isTargetOpcode(Opc) && VGPUInstrInfo::isConvert(MI))
        return false;
      // The whole function may hold only pseudo instructions, moves of category 1 and END, so one
      // instruction that computes something stops the fold.
      bool Ok = VGPUInstrInfo::isPseudoOrGeneric(MI) || Opc == VGPU::END ||
                (VGPUInstrInfo::isTargetOpcode(Opc) &&
                 VGPUInstrInfo::getInstrCategory(MI) == 1);
      if (!Ok)
        return false;
      // The first grouped copy is the only candidate. If it is two or three wide the fold fails
      // below, even when a four-wide copy follows.
      if (!Cand && (Opc == VGPU::MULTICOPY2rr || Opc == VGPU::MULTICOPY3rr ||
                    Opc == VGPU::MULTICOPY4rr))
        Cand = &MI;
    }
  if (!Cand)
    return false;
  // 3.
  auto isFakeStore = [](unsigned Opc) {
    return Opc == VGPU::FAKESTORE || Opc == VGPU::FAKESTORE4 ||
           Opc == VGPU::FAKESTOREv1 || Opc == VGPU::FAKESTOREv2 ||
           Opc == VGPU::FAKESTOREv3 || Opc == VGPU::FAKESTOREv4;
  };
  unsigned Regs = 0;
  // On a four-wide copy the first four registers are its destinations. Each may be read only by
  // the fake stores.
  for (unsigned K = 0; K < Cand->getNumExplicitOperands() && Regs < 4; ++K) {
    const MachineOperand &MO = Cand->getOperand(K);
    if (!MO.isReg())
      continue;
    ++Regs;
    if (!MO.getReg().isVirtual())
      return false;
    for (const MachineInstr &U : MRI->use_nodbg_instructions(MO.getReg()))
      if (!isFakeStore(U.getOpcode()))
        return false;
  }
  if (Cand->getOpcode() != VGPU::MULTICOPY4rr)
    return false;
  // 4.
  SmallVector<MachineInstr *, 4> Moves;
  int64_t Prev = 0, Offset0 = 0;
  for (unsigned K = 0; K != 4; ++K) {
    const MachineOperand &MO = Cand->getOperand(4 + K);
    MachineInstr *D = MO.isReg() && MO.getReg().isVirtual()
                          ? MRI->getVRegDef(MO.getReg())
                          : nullptr;
    if (!D)
      return false;
    Register SrcReg = MO.getReg();
    // One move between the input and the copy is looked through, and remembered so that it can be
    // erased once it has no reader.
    if (VGPUInstrInfo::isTargetOpcode(D->getOpcode()) &&
        VGPUInstrInfo::getInstrCategory(*D) == 1) {
      Moves.push_back(D);
      const MachineOperand &In = D->getOperand(1);
      SrcReg = In.isReg() ? In.getReg() : Register();
      D = SrcReg.isVirtual() ? MRI->getVRegDef(SrcReg) : nullptr;
    }
    if (!D || !isFakeMove(D->getOpcode()))
      return false;
    const MachineOperand *H = inputHandle(*D);
    VGPUValueRecord Rec;
    if (!H || !H->isGlobal() || !TM->lookupGlobalRecord(H->getGlobal(), Rec) ||
        Rec.LocIndex == 0)
      return false;
    // The four sources have to be neighbouring input components in order. With LocIndex 8, the
    // registers FirstReg to FirstReg + 3 give 8, 9, 10 and 11; a swapped or repeated component
    // fails.
    int64_t O = int64_t(Rec.LocIndex) + int64_t(SrcReg.id()) - int64_t(Rec.FirstReg);
    if (K == 0)
      Offset0 = O;
    else if (O != Prev + 1)
      return false;
    Prev = O;
  }
  // 5.
  MachineInstrBuilder B = BuildMI(*Cand->getParent(), *Cand, Cand->getDebugLoc(),
                                  TII->get(VGPU::ICONST));
  // ICONST takes over the copy's own destination registers, so the stores need no change, and the
  // copy has to be erased below to leave one definition.
  for (unsigned K = 0; K != 4; ++K)
    B.addReg(Cand->getOperand(K).getReg(), RegState::Define);
  B.addImm(0).addImm(1);
  TM->InitialConstFormed = true;
  ++getPeepholeCounts().InitialConsts;
  // Only the first component's offset is kept, as the other three follow it.
  TM->InitialInputOffset = uint32_t(Offset0);
  Cand->eraseFromParent();
  // The copy was a reader of these moves, so this test comes after its removal. A move with
  // another reader stays.
  for (MachineInstr *M : Moves)
    if (M->getParent() && MRI->use_nodbg_empty(M->getOperand(0).getReg()))
      M->eraseFromParent();
  return true;
}

void VGPUPeepholeOptimizer::anchorInitialBaryResults() {
  if (!InitialBarySource)
    return;
  // 1.
  Register X = InitialBarySource->getOperand(0).getReg();
  Register Y = InitialBarySource->getOperand(1).getReg();
  // Once the pair has been replaced by R0_a and R0_b, a further call stops here.
  if (!X.isVirtual() || !Y.isVirtual())
    return;
  auto isInitial = [](unsigned Opc) {
    return Opc == VGPU::ITEX || Opc == VGPU::ITEXMUL || Opc == VGPU::IBARY ||
           Opc == VGPU::ICONST || Opc == VGPU::EXTENDREGUSE ||
           Opc == VGPU::EXTENDREGUSE2 || Opc == VGPU::EXTENDREGUSE3 ||
           Opc == VGPU::EXTENDREGUSE4;
  };
  // Finds a reader outside the initial instructions and the use extensions. The use list isn't in
  // program order, so the result isn't necessarily the first in the block.
  auto firstOther = [&](Register R) -> MachineInstr * {
    for (MachineOperand &MO : MRI->use_nodbg_operands(R))
      if (!isInitial(MO.getParent()->getOpcode()))
        return MO.getParent();
    return nullptr;
  };
  // The pinned pair lives in its own block alone (a block below it may not
  // take an allocatable register in): readers elsewhere read copies made
  // right after the definition.
  MachineBasicBlock *DefBlock = InitialBarySource->getParent();
  MachineBasicBlock::iterator CopyAt = afterBundle(*InitialBarySource);
  for (Register R : {X, Y}) {
    // The operands are gathered first because setReg moves them to another use list, which would
    // break the walk over this one.
    SmallVector<MachineOperand *, 8> Far;
    for (MachineOperand &MO : MRI->use_nodbg_operands(R))
      if (MO.getParent()->getParent() != DefBlock)
        Far.push_back(&MO);
    if (Far.empty())
      continue;
    Register V = MRI->createVirtualRegister(MRI->getRegClass(R));
    BuildMI(*DefBlock, CopyAt, InitialBarySource->getDebugLoc(),
            TII->get(TargetOpcode::COPY), V)
        .addReg(R);
    for (MachineOperand *MO : Far) {
      MO->setReg(V);
      // The copy can have several readers, so a kill flag carried over from the old register could
      // end it too early.
      MO->setIsKill(false);
    }
  }
  // 2, 3.
  MachineInstr *U = firstOther(Y);
  if (!U)
    U = firstOther(X);
  if (!U) {
    TM->BaryInputsInitialOnly = true;
  } else {
    // The last uses end the pair: a later reader in U's block (the
    // selector's own extension of the pair among them) moves them past it.
    for (auto It = std::next(U->getIterator()); It != U->getParent()->end(); ++It)
      if (It->readsRegister(X, nullptr) || It->readsRegister(Y, nullptr))
        U = &*It;
    // The uses have to come after the last reader in the block, because they kill both registers.
    MachineBasicBlock::iterator At = afterBundle(*U);
    BuildMI(*U->getParent(), At, U->getDebugLoc(), TII->get(VGPU::EXTENDREGUSE2))
        .addReg(VGPU::R0_a, RegState::Kill)
        .addReg(VGPU::R0_b, RegState::Kill)
        .addImm(0);
  }
  // 4.
  MRI->replaceRegWith(X, VGPU::R0_a);
  MRI->replaceRegWith(Y, VGPU::R0_b);
}
