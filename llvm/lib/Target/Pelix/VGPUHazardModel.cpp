//===- VGPUHazardModel.cpp - The GPU's latency and sync model -------------===//

#include "VGPUHazardModel.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace llvm::VGPUHazard;

// Works out how many cycles a register result needs before its consumer, and holds the bit sets
// used for sync tracking. collectReads and collectWrites turn an instruction into architectural
// register numbers; a LatencyHistory ring keeps the records of the last six cycles.
// getRequiredNops walks that ring, asks getPairLatency about a matching record and raises a nop
// count to the largest gap left. Latencies and set descriptions come from tables filled from
// VGPUHazardRules.def. SyncSets and PackedSyncSets hold the same sets in full and packed form, and
// both merges report growth so that a caller can tell when a join has settled.
int VGPUHazard::getGeneralIndex(uint32_t R) {
  // General registers start at 9: number 9 gives index 0 and 733, the last of the 725, gives 724.
  // Numbers 0 to 8, 734 and above, and those whose top three bits are 001 give -1.
  if (R <= 8 || (R >> 29) == 1 || R >= 9 + NumGeneralRegs)
    return -1;
  return int(R - 9);
}

bool VGPUHazard::isConstArchReg(uint32_t R) {
  return (R >= 1 && R <= 8) || (R >> 29) == 1;
}

int VGPUHazard::getConstIndex(uint32_t R) {
  if (!isConstArchReg(R))
    return -1;
  // Numbers 1 to 8 have neither bit set and keep their value, so register 5 and 0x20000005 share
  // index 5. An index of 4096 or more trips the assertion.
  uint32_t I = R & ~uint32_t(0x30000000);
  VGPU_ASSERT(I < NumConstRegs, "constant register beyond the constant sets");
  return int(I);
}

// Ages the history by N cycles in which nothing is produced. Six rounds empty the whole ring, so a
// larger N changes nothing more and the loop stops there.
void LatencyHistory::advance(unsigned N) {
  for (unsigned I = 0; I != N && I != HistoryDepth; ++I) {
    Slots[Oldest].clear();
    Oldest = (Oldest + 1) % HistoryDepth;
  }
}

void LatencyHistory::push(HistorySlot S) {
  Slots[Oldest] = std::move(S);
  Oldest = (Oldest + 1) % HistoryDepth;
}

// Slots are paired by distance, not by array position, since the two rings may have a different
// Oldest. Records are compared by register and category alone, so when both sides hold the same
// pair from different instructions, the Producer already here stays and nothing counts as added.
bool LatencyHistory::merge(const LatencyHistory &O) {
  bool Added = false;
  for (unsigned D = 1; D <= HistoryDepth; ++D)
    for (const HistoryRecord &R : O.at(D))
      if (R.Reg && !is_contained(at(D), R)) {
        at(D).push_back(R);
        Added = true;
      }
  return Added;
}

std::vector<uint32_t> VGPUHazard::slotKey(const HistorySlot &S) {
  std::vector<uint32_t> K;
  for (const HistoryRecord &R : S)
    K.push_back(R.Reg);
  return K;
}

namespace {
// The rows of the data file.
struct AluRow {
  unsigned Mode, Consumer, Latency;
};
const AluRow AluRows[] = {
#define VGPU_ALU_LATENCY(M, C, L) {M, C, L},
#include "VGPUHazardRules.def"
};
enum OtherKind { MoveToAlu, MoveToAluUniform, MoveToOther, Flow, MadSrc2, MadSrc2Quirk };
struct OtherRow {
  unsigned Mode;
  OtherKind Kind;
  unsigned Latency;
};
const OtherRow OtherRows[] = {
#define VGPU_OTHER_LATENCY(M, K, L) {M, K, L},
#include "VGPUHazardRules.def"
};

unsigned aluLatency(unsigned Mode, unsigned C) {
  C = std::min(C, 8u);
  for (const AluRow &R : AluRows)
    if (R.Mode == Mode && R.Consumer == C)
      return R.Latency;
  return 0;
}
unsigned otherLatency(unsigned Mode, OtherKind K) {
  for (const OtherRow &R : OtherRows)
    if (R.Mode == Mode && R.Kind == K)
      return R.Latency;
  return 0;
}

struct SetRow {
  const char *Name;
  unsigned Width, Short, Long;
};
const SetRow SetRows[] = {
#define VGPU_SYNC_SET(N, W, S, L) {#N, W, S, L},
#include "VGPUHazardRules.def"
};

bool isUniformReg(uint32_t R) {
  if (!R || (R >> 30))
    return false;
  return VGPURegisterInfo::isUniformGPRClass(VGPURegisterInfo::getPhysRegClass(R));
}
} // namespace

const char *VGPUHazard::getSyncSetName(unsigned S) { return SetRows[S].Name; }
unsigned VGPUHazard::getSyncSetWidth(unsigned S) { return SetRows[S].Width; }
bool VGPUHazard::isEmptiedByShortReset(unsigned S) { return SetRows[S].Short; }
unsigned VGPUHazard::getLongResetRule(unsigned S) { return SetRows[S].Long; }

SyncSets::SyncSets() {
  for (unsigned S = 0; S != NumSyncSets; ++S)
    Sets[S].resize(getSyncSetWidth(S));
}

bool SyncSets::merge(const SyncSets &O) {
  bool Grew = false;
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    unsigned Before = Sets[S].count();
    Sets[S] |= O.Sets[S];
    // ITexResults takes part in the union but its growth is not reported, so it alone does not
    // make a caller repeat its walk.
    if (S != ITexResults && Sets[S].count() != Before)
      Grew = true;
  }
  return Grew;
}

namespace {
static_assert(sizeof(uintptr_t) == 8 || sizeof(uintptr_t) == 4, "BitVector words");
constexpr unsigned HalvesPerWord = sizeof(uintptr_t) / 4;

// The I-th 32-bit word of V.
uint32_t word32(ArrayRef<uintptr_t> D, unsigned I) {
  return uint32_t(uint64_t(D[I / HalvesPerWord]) >> (32 * (I % HalvesPerWord)));
}

// The number of V's 32-bit words up to its last non-zero one.
unsigned packedLength(const BitVector &V) {
  ArrayRef<uintptr_t> D = V.getData();
  for (unsigned I = D.size(); I; --I)
    if (D[I - 1]) {
      // The while loop needs no lower bound because D[I - 1] is non-zero. If bit 70 is the highest
      // one set, a 64-bit host starts at N = 4, finds word 3 zero and returns 3.
      unsigned N = I * HalvesPerWord;
      while (!word32(D, N - 1))
        --N;
      return N;
    }
  return 0;
}
} // namespace

void PackedSyncSets::store(const SyncSets &O) {
  Words.clear();
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    Begin[S] = Words.size();
    ArrayRef<uintptr_t> D = O[S].getData();
    for (unsigned I = 0, N = packedLength(O[S]); I != N; ++I)
      Words.push_back(word32(D, I));
  }
  Begin[NumSyncSets] = Words.size();
}

void PackedSyncSets::load(SyncSets &O) const {
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    // setBitsInMask only adds bits, so the old contents must go first. reset clears the bits and
    // keeps the width.
    O[S].reset();
    if (length(S))
      O[S].setBitsInMask(Words.data() + Begin[S], length(S));
  }
}

// Works in place when each set of O needs no more words than are stored for it. Otherwise the
// array is rebuilt, since the sets lie back to back and one cannot lengthen without moving those
// after it.
bool PackedSyncSets::merge(const SyncSets &O) {
  std::array<uint16_t, NumSyncSets> Len;
  bool Fits = true;
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    Len[S] = packedLength(O[S]);
    Fits &= Len[S] <= length(S);
  }
  bool Grew = false;
  if (Fits) {
    for (unsigned S = 0; S != NumSyncSets; ++S) {
      ArrayRef<uintptr_t> D = O[S].getData();
      for (unsigned I = 0; I != Len[S]; ++I) {
        uint32_t W = word32(D, I), &To = Words[Begin[S] + I];
        if (W & ~To) {
          Grew |= S != ITexResults;
          To |= W;
        }
      }
    }
    return Grew;
  }
  // A set grows longer: lay the words out again.
  SmallVector<uint32_t, 0> New;
  std::array<uint16_t, NumSyncSets + 1> NewBegin{};
  for (unsigned S = 0; S != NumSyncSets; ++S) {
    NewBegin[S] = New.size();
    ArrayRef<uintptr_t> D = O[S].getData();
    unsigned Old = length(S);
    for (unsigned I = 0, E = std::max<unsigned>(Len[S], Old); I != E; ++I) {
      // A word past the end of either side reads as zero. Begin and Words must stay untouched
      // until the loops end, because length and this line still read the old layout.
      uint32_t A = I < Old ? Words[Begin[S] + I] : 0, B = I < Len[S] ? word32(D, I) : 0;
      if (B & ~A)
        Grew |= S != ITexResults;
      New.push_back(A | B);
    }
  }
  NewBegin[NumSyncSets] = New.size();
  Words = std::move(New);
  Begin = NewBegin;
  return Grew;
}

bool VGPUHazard::isALUPipe(const MachineInstr &MI) {
  return VGPUInstrInfo::getInstrCategory(MI) < 4;
}

// ITEX and ITEXMUL count as category 5 whatever the instruction table says, and category 3 is
// folded into 2. Code that must tell 2 from 3, such as isMadInstr, reads the table directly.
unsigned VGPUHazard::getHazardCategory(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::ITEX || Opc == VGPU::ITEXMUL)
    return 5;
  unsigned C = VGPUInstrInfo::getInstrCategory(MI);
  return C == 3 ? 2 : C;
}

bool VGPUHazard::isPlainAlu(const MachineInstr &MI) {
  unsigned C = VGPUInstrInfo::getInstrCategory(MI);
  if (C < 1 || C > 3)
    return false;
  unsigned Opc = MI.getOpcode();
  return Opc != VGPU::IMOVA1i && Opc != VGPU::IMOVA1r && Opc != VGPU::IMOVAr &&
         Opc != VGPU::IMOVpc;
}

bool VGPUHazard::isMadInstr(const MachineInstr &MI) {
  if (VGPUInstrInfo::getInstrCategory(MI) != 3)
    return false;
  StringRef N = VGPUInstrInfo::getOpcodeName(MI.getOpcode());
  for (const char *P : {"FMAD", "HFMAD", "IMAD", "HIMAD", "UMAD", "HUMAD"})
    if (N.starts_with(P))
      return true;
  return false;
}

bool VGPUHazard::isLocalScopeMemOrFence(const MachineInstr &MI) {
  return VGPUInstrInfo::isLocalOrGenericMem(MI);
}

bool VGPUHazard::isGlobalScopeMemOrFence(const MachineInstr &MI) {
  return VGPUInstrInfo::isGlobalPrivateOrGenericAccess(MI);
}

// The tests run from the specific to the general. Outside the preamble a multiply-add's third
// source is settled first, so a value of producer category 1 read there takes the MadSrc2 latency
// and not a move latency. Producers of category 4 and above fall through to 0: the model asks no
// nops for them.
unsigned VGPUHazard::getPairLatency(const LatencyQuery &Q, const MachineInstr &MI,
                                    const HistoryRecord &P,
                                    const LatencyContext &C) {
  unsigned Cons = VGPUInstrInfo::getInstrCategory(MI);
  unsigned Mode = C.Preamble ? 1 : 0;
  unsigned PC = P.ProducerCat;
  if (!C.Preamble && Q.OperandIndex == 2 && isMadInstr(MI) && PC >= 1 && PC <= 3) {
    // The quirk row applies when the value comes from another block and MI's block is a recorded
    // branch target; a null BranchTargets or Producer turns it off.
    if (C.MadQuirk && P.Producer && P.Producer->getParent() != MI.getParent() &&
        C.BranchTargets && C.BranchTargets->count(MI.getParent()))
      return otherLatency(0, MadSrc2Quirk);
    return otherLatency(0, MadSrc2);
  }
  if (C.Preamble)
    VGPU_ASSERT(!isMadInstr(MI), "a multiply-add in the shader preamble");
  if (PC == 2 || PC == 3)
    return aluLatency(Mode, Cons);
  if (PC == 1) {
    // HW_A0 is special in both modes; the preamble adds HW_A1 and HW_PC, the main part the uniform
    // registers. In the preamble a special register takes the uniform latency for any consumer, in
    // the main part only for categories 1 to 3.
    bool Special = Q.Reg == VGPU::HW_A0;
    if (C.Preamble)
      Special |= Q.Reg == VGPU::HW_A1 || Q.Reg == VGPU::HW_PC;
    else
      Special |= isUniformReg(Q.Reg);
    if (Special && (C.Preamble || (Cons >= 1 && Cons <= 3)))
      return otherLatency(Mode, MoveToAluUniform);
    if (Cons >= 1 && Cons <= 3)
      return otherLatency(Mode, MoveToAlu);
    return otherLatency(Mode, MoveToOther);
  }
  if (PC == 0)
    return otherLatency(Mode, Flow);
  return 0;
}

void VGPUHazard::getRequiredNops(const LatencyQuery &Q, unsigned &Nops,
                                 const MachineInstr &MI, const LatencyHistory &H,
                                 const RelativeWriteMap &RW,
                                 const LatencyContext &C) {
  // An ALU-pipe consumer's write waits for no slot.
  if (Q.ConsumerInALUPipe && Q.IsWrite)
    return;
  // Component c of an ALU operand is taken as read c cycles later. With a latency of 3 and the
  // producer at distance 1, component 0 needs 2 nops and component 1 needs 1.
  unsigned Comp = Q.ConsumerInALUPipe ? Q.ComponentOffset : 0;
  for (unsigned D = 1; D <= HistoryDepth; ++D) {
    // A plain ALU consumer of a register that is not uniform looks at the
    // three newest slots only; the register is classed only when an older
    // slot holds it.
    if (D == 4 && Q.ConsumerIsPlainALU) {
      bool Older = false;
      for (unsigned E = 4; E <= HistoryDepth && !Older; ++E)
        for (const HistoryRecord &R : H.at(E))
          if (R.Reg == Q.Reg) {
            Older = true;
            break;
          }
      if (!Older || !isUniformReg(Q.Reg))
        break;
    }
    const HistorySlot &S = H.at(D);
    if (S.empty())
      continue;
    if (Q.RelBase) {
      // A relative access skips a slot whose recorded relative write covered a different base or
      // size. A slot without an entry is still searched for the register.
      auto It = RW.find(slotKey(S));
      if (It != RW.end() &&
          (It->second.Base != Q.RelBase || It->second.Size != Q.RelSize))
        continue;
    }
    for (const HistoryRecord &R : S) {
      if (R.Reg != Q.Reg)
        continue;
      if (!Q.ConsumerInALUPipe && (R.ProducerCat < 1 || R.ProducerCat > 3))
        continue;
      // The difference is taken signed, since an old producer gives a negative need that must not
      // wrap into a huge count.
      int Need = int(getPairLatency(Q, MI, R, C)) - int(D + Comp);
      if (Need > int(Nops))
        Nops = unsigned(Need);
    }
  }
}

// Register accesses.

static uint32_t arch(uint64_t R) {
  return VGPURegisterInfo::toArchReg(MCRegister(unsigned(R)));
}

static bool isRealReg(uint64_t R) {
  return R && R != ~0u && !Register::isVirtualRegister(unsigned(R));
}

void VGPUHazard::collectReads(const MachineInstr &MI, SmallVectorImpl<RegRead> &Out) {
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return;
  bool Tex = VGPUInstrInfo::getInstrCategory(MI) == CatTexture;
  uint64_t Flags = VGPUInstrInfo::hasInstrFlagsOperand(MI)
                       ? VGPUInstrInfo::getInstrFlagsImm(MI)
                       : 0;
  unsigned Run = unsigned((Flags >> 31) & 0x7F);
  auto addMem = [&](const VGPUOperandDesc &D, int Idx) {
    uint64_t B = D.get(VGPUOperandDesc::MemBase);
    if (isRealReg(B))
      Out.push_back({arch(B), 0, Idx, false, true});
    if (D.get(VGPUOperandDesc::MemHasIndex)) {
      uint64_t X = D.get(VGPUOperandDesc::MemIndex);
      if (isRealReg(X))
        Out.push_back({arch(X), 0, Idx, false, false});
    }
  };
  // A store's destination operand is an address, so its registers are reads, with operand index
  // -1. collectWrites leaves stores out to match.
  if (VGPUInstrInfo::isMemStore(MI) &&
      VGPUInstrInfo::getNumDstOperands(Opc)) {
    VGPUOperandDesc D;
    VGPUInstrInfo::getDstOperandInfo(D, MI, 0);
    if (D.Kind == VGPUOperandDesc::Memory)
      addMem(D, -1);
    else if (D.Kind == VGPUOperandDesc::RegList && D.Count &&
             isRealReg(D.component(0)))
      Out.push_back({arch(D.component(0)), 0, -1, bool(D.Relative), true});
  }
  // Each read of a descriptor starts it afresh: one serves every source.
  VGPUOperandDesc D;
  for (unsigned K = 0, E = VGPUInstrInfo::getNumSrcOperands(Opc); K != E; ++K) {
    VGPUInstrInfo::getSrcOperandInfo(D, MI, K);
    if (D.Kind == VGPUOperandDesc::Memory) {
      addMem(D, int(K));
      continue;
    }
    if (D.Kind != VGPUOperandDesc::RegList || !D.Count)
      continue;
    unsigned N = D.Count;
    if (D.Repeated && !Tex)
      N = 1;
    bool FlatOffsets = Run && !VGPUInstrInfo::isMoveInstr(MI);
    if (Run && FlatOffsets)
      N = Run;
    for (unsigned C = 0; C != N; ++C) {
      // A single register stands for the first of a consecutive run: base r with a Run of 3 gives
      // r, r + 1 and r + 2. A list shorter than N repeats its last entry.
      uint64_t R = Run && D.Count == 1 ? D.component(0) + C : D.component(std::min(C, D.Count - 1));
      if (!isRealReg(R))
        continue;
      uint32_t A = arch(R);
      if (A == VGPU::HW_NULL0 || A == VGPU::HW_NULL1 || A == VGPU::HW_NULL2 ||
          A == VGPU::HW_NULL3)
        continue;
      Out.push_back({A, FlatOffsets ? 0u : C, int(K), bool(D.Relative), C == 0});
    }
  }
}

void VGPUHazard::collectWrites(const MachineInstr &MI,
                               SmallVectorImpl<SmallVector<uint32_t, 4>> &Per,
                               bool &Relative) {
  Relative = false;
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc) || VGPUInstrInfo::isMemStore(MI))
    return;
  bool Tex = VGPUInstrInfo::getInstrCategory(MI) == CatTexture;
  uint64_t Flags = VGPUInstrInfo::hasInstrFlagsOperand(MI)
                       ? VGPUInstrInfo::getInstrFlagsImm(MI)
                       : 0;
  unsigned MemCount = VGPUInstrInfo::getInstrCategory(MI) == CatMemory
                          ? VGPUInstrInfo::getMemNumComponents(MI)
                          : 0;
  VGPUOperandDesc D;
  for (unsigned K = 0, E = VGPUInstrInfo::getNumDstOperands(Opc); K != E; ++K) {
    VGPUInstrInfo::getDstOperandInfo(D, MI, K);
    // An entry is added even when the operand turns out to write nothing, so that entries line up
    // with destination operand numbers.
    SmallVector<uint32_t, 4> &Regs = Per.emplace_back();
    if (D.Kind == VGPUOperandDesc::RegList) {
      Relative |= bool(D.Relative);
      unsigned N = D.Count;
      if (MemCount > 1 && N == 1)
        N = MemCount;
      for (unsigned C = 0; C != N; ++C) {
        if (Tex && C < 4 && !((Flags >> C) & 1) && D.Count == 1 && N > 1)
          continue;
        uint64_t R = D.Count == 1 ? D.component(0) + C : D.component(C);
        if (!isRealReg(R))
          continue;
        uint32_t A = arch(R);
        if (A == VGPU::HW_NULL0 || A == VGPU::HW_NULL1 || A == VGPU::HW_NULL2 ||
            A == VGPU::HW_NULL3)
          continue;
        Regs.push_back(A);
      }
    }
  }
}

unsigned VGPUHazard::getNopFieldCycles(const MachineInstr &MI) {
  // The immediate is one less than the cycles: a NOP with 0 stands for 1.
  if (MI.getOpcode() == VGPU::NOP)
    return unsigned(MI.getOperand(0).getImm()) + 1;
  if (!VGPUInstrInfo::hasInstrFlagsOperand(MI))
    return 0;
  unsigned C = VGPUInstrInfo::getInstrCategory(MI);
  unsigned Opc = MI.getOpcode();
  // The field is read for category 3 and for category 2 except BARYi and FLATi. Other
  // instructions, and repeated or address-register ones, count as 0 cycles.
  if (!(C == 3 || (C == 2 && Opc != VGPU::BARYi && Opc != VGPU::FLATi)))
    return 0;
  if (VGPUInstrInfo::getRepeatCount(MI) || VGPUInstrInfo::usesAddressRegister(MI))
    return 0;
  return unsigned((VGPUInstrInfo::getInstrFlagsImm(MI) >> 17) & 3);
}
