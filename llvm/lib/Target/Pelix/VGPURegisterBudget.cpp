//===- VGPURegisterBudget.cpp - Register budget, waves, preallocation -----===//
//
// How many full registers a function may use, how many waves that leaves,
// and whether the module uses the preallocated-register function.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrQueries.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include <algorithm>
#include <queue>
#include <vector>

using namespace llvm;

namespace {

uint32_t term(uint32_t F, uint32_t H) { return (F + (H + 1) / 2 + 3) / 4; }

// The values live at the end of every block, found value by value: a value
// is live into a block where its first mention reads it, and from a block
// into each predecessor whose end the block's live-in values reach, up to
// the blocks whose first mention of it writes it. A block's end is found as
// estimateRegisterNeeds's backward walk finds it: its successors in order,
// each adding its live-in values, then per PHI dropping the result and
// adding the operands from this block (so a PHI result is live out only
// where an event after its drop adds it again). This is the least solution
// the block-by-block iteration reaches, with work in proportion to the live
// entries; where values reach many block ends, those no PHI writes flood 64
// at a time as the bits of one word. Gives per block the live-out count by
// class (Count[2B + C]) and the live-out values the block mentions
// (Mentioned[B]); false (nothing computed) when a PHI's result is not a
// virtual register or two PHIs write one value.
bool liveOutsByValue(const MachineFunction &MF, ArrayRef<int8_t> Class,
                     std::vector<unsigned> &Count,
                     std::vector<std::vector<unsigned>> &Mentioned) {
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  unsigned NV = MRI.getNumVirtRegs(), NB = MF.getNumBlockIDs();
  // A PHI result's block and place among the block's PHIs.
  constexpr unsigned None = ~0u;
  std::vector<unsigned> PHIBlock(NV, None), PHIPlace(NV, 0);
  // Per block, for each value its first mention reads (Reads) or writes.
  struct Mention {
    unsigned Value, Block;
    bool Reads;
  };
  // An operand from block Pred of a PHI at place Place of a successor.
  struct Incoming {
    unsigned Value, Pred, Succ, Place;
  };
  // A block with an operand of the value.
  struct Operand {
    unsigned Value, Block;
  };
  std::vector<Mention> Mentions;
  std::vector<Incoming> Sets;
  std::vector<Operand> Operands;
  // Per value: the block of its last first mention, the instruction that
  // made it (by count) and its place in Mentions.
  std::vector<unsigned> SeenIn(NV, None), SeenAt(NV, 0), SeenEntry(NV, 0),
      OperandIn(NV, None);
  unsigned Serial = 0;
  for (const MachineBasicBlock &B : MF) {
    unsigned BN = B.getNumber(), Place = 0;
    for (const MachineInstr &PHI : B.phis()) {
      Register D = PHI.getOperand(0).getReg();
      if (!D.isVirtual() || PHIBlock[D.virtRegIndex()] != None)
        return false;
      PHIBlock[D.virtRegIndex()] = BN;
      PHIPlace[D.virtRegIndex()] = Place;
      for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2)
        if (PHI.getOperand(K).isReg() && PHI.getOperand(K).getReg().isVirtual())
          Sets.push_back({PHI.getOperand(K).getReg().virtRegIndex(),
                          unsigned(PHI.getOperand(K + 1).getMBB()->getNumber()),
                          BN, Place});
      ++Place;
    }
    // Walking back, an instruction drops its results and then adds what
    // it reads (a PHI reads nothing): the first mention decides.
    for (const MachineInstr &MI : B) {
      bool IsPHI = MI.isPHI();
      ++Serial;
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.getReg().isVirtual())
          continue;
        if (OperandIn[MO.getReg().virtRegIndex()] != BN) {
          OperandIn[MO.getReg().virtRegIndex()] = BN;
          Operands.push_back({MO.getReg().virtRegIndex(), BN});
        }
        bool Reads = !IsPHI && MO.readsReg() && !MO.isDef();
        if (!Reads && !MO.isDef())
          continue;
        unsigned V = MO.getReg().virtRegIndex();
        if (SeenIn[V] != BN) {
          SeenIn[V] = BN;
          SeenAt[V] = Serial;
          SeenEntry[V] = Mentions.size();
          Mentions.push_back({V, BN, Reads});
        } else if (Reads && SeenAt[V] == Serial) {
          Mentions[SeenEntry[V]].Reads = true;
        }
      }
    }
  }
  // Both lists by value.
  auto ByValue = [&](auto &List, std::vector<unsigned> &Start) {
    Start.assign(NV + 1, 0);
    for (const auto &E : List)
      ++Start[E.Value + 1];
    for (unsigned V = 0; V != NV; ++V)
      Start[V + 1] += Start[V];
    std::remove_reference_t<decltype(List)> Sorted(List.size());
    std::vector<unsigned> Next(Start.begin(), Start.end() - 1);
    for (const auto &E : List)
      Sorted[Next[E.Value]++] = E;
    List.swap(Sorted);
  };
  std::vector<unsigned> MentionStart, SetStart, OperandStart;
  ByValue(Mentions, MentionStart);
  ByValue(Sets, SetStart);
  ByValue(Operands, OperandStart);

  // The successors and predecessors of each block by number, in order.
  std::vector<unsigned> SuccStart(NB + 1, 0), PredStart(NB + 1, 0), Succs,
      Preds;
  for (const MachineBasicBlock &B : MF) {
    SuccStart[B.getNumber() + 1] = B.succ_size();
    PredStart[B.getNumber() + 1] = B.pred_size();
  }
  for (unsigned B = 0; B != NB; ++B) {
    SuccStart[B + 1] += SuccStart[B];
    PredStart[B + 1] += PredStart[B];
  }
  Succs.resize(SuccStart[NB]);
  Preds.resize(PredStart[NB]);
  for (const MachineBasicBlock &B : MF) {
    unsigned K = SuccStart[B.getNumber()];
    for (const MachineBasicBlock *S : B.successors())
      Succs[K++] = S->getNumber();
    K = PredStart[B.getNumber()];
    for (const MachineBasicBlock *P : B.predecessors())
      Preds[K++] = P->getNumber();
  }
  std::vector<char> InFunction(NB, 0);
  for (const MachineBasicBlock &B : MF)
    InFunction[B.getNumber()] = 1;
  // Per block, stamped with the value being solved plus one: live in, live
  // out, first mention writes it, has an operand of it.
  struct Stamps {
    unsigned In = 0, Out = 0, Kill = 0, Has = 0;
  };
  std::vector<Stamps> At(NB);
  // The blocks V is live into whose predecessors are still to be seen: each
  // block enters once per value.
  std::vector<unsigned> Work(NB);
  Count.assign(2 * NB, 0);
  Mentioned.assign(NB, {});
  auto Empty = [&](unsigned V) {
    return MentionStart[V] == MentionStart[V + 1] &&
           SetStart[V] == SetStart[V + 1];
  };
  // Solves V alone; Mention(B) notes a live-out block B that mentions it.
  // Outs counts the live-out blocks found.
  uint64_t Outs = 0;
  auto FloodOne = [&](unsigned V, auto &&Mention) {
    unsigned Stamp = V + 1;
    unsigned NWork = 0;
    // V's live-out count by block (none without a class).
    unsigned *VCount = Class[V] >= 0 ? Count.data() + Class[V] : nullptr;
    auto MakeIn = [&](unsigned B) {
      if (At[B].In != Stamp) {
        At[B].In = Stamp;
        Work[NWork++] = B;
      }
    };
    auto MakeOut = [&](unsigned B) {
      Stamps &S = At[B];
      S.Out = Stamp;
      ++Outs;
      if (VCount)
        ++VCount[2 * B];
      if (S.Has == Stamp)
        Mention(B);
      if (S.Kill != Stamp && S.In != Stamp) {
        S.In = Stamp;
        Work[NWork++] = B;
      }
    };
    for (unsigned K = MentionStart[V]; K != MentionStart[V + 1]; ++K)
      if (!Mentions[K].Reads)
        At[Mentions[K].Block].Kill = Stamp;
    for (unsigned K = OperandStart[V]; K != OperandStart[V + 1]; ++K)
      At[Operands[K].Block].Has = Stamp;
    // The last drop of V in P's walk: its successor's place and the
    // PHI's event order (a drop comes before the PHI's own additions).
    unsigned DefBlock = PHIBlock[V];
    auto Order = [&](unsigned J, int64_t Event) {
      return int64_t(J) * (2 * int64_t(NV) + 2) + Event;
    };
    auto LastDrop = [&](unsigned P) -> int64_t {
      int64_t Last = -1;
      for (unsigned K = SuccStart[P]; K != SuccStart[P + 1]; ++K)
        if (Succs[K] == DefBlock)
          Last = Order(K - SuccStart[P], 1 + 2 * int64_t(PHIPlace[V]));
      return Last;
    };
    // Whether an event of P's walk at successor S (at Event within it)
    // adds V with no drop after it.
    auto Reaches = [&](unsigned P, unsigned S, int64_t Event) {
      int64_t Drop = DefBlock == None ? -1 : LastDrop(P);
      for (unsigned K = SuccStart[P]; K != SuccStart[P + 1]; ++K)
        if (Succs[K] == S && Order(K - SuccStart[P], Event) > Drop)
          return true;
      return false;
    };
    for (unsigned K = MentionStart[V]; K != MentionStart[V + 1]; ++K)
      if (Mentions[K].Reads)
        MakeIn(Mentions[K].Block);
    for (unsigned K = SetStart[V]; K != SetStart[V + 1]; ++K) {
      const Incoming &E = Sets[K];
      if (E.Pred < NB && InFunction[E.Pred] && At[E.Pred].Out != Stamp &&
          Reaches(E.Pred, E.Succ, 2 + 2 * int64_t(E.Place)))
        MakeOut(E.Pred);
    }
    // Without a PHI writing V nothing drops it.
    bool Drops = DefBlock != None;
    while (NWork) {
      unsigned SN = Work[--NWork];
      for (unsigned K = PredStart[SN]; K != PredStart[SN + 1]; ++K) {
        unsigned PN = Preds[K];
        if (At[PN].Out != Stamp && (!Drops || Reaches(PN, SN, 0)))
          MakeOut(PN);
      }
    }
  };
  // The values no PHI writes are solved 64 at a time, one bit each: per
  // block the values live in, live out, whose first mention writes them,
  // with an operand there, live in but not yet passed to the predecessors,
  // and (for the values a PHI writes, solved one by one) live out where
  // mentioned. A block's word is cleared where the batch first touches it.
  struct Word {
    uint64_t In, Out, Kill, Has, Pending, Mention;
  };
  std::vector<Word> Words;
  std::vector<unsigned> WordBatch, TouchedBlocks;
  // The blocks with live-in bits still to pass on, latest in the layout
  // first: a block's successors have mostly passed theirs on before it.
  std::priority_queue<unsigned> Queue;
  unsigned Batch = 0;
  auto At64 = [&](unsigned B) -> Word & {
    if (WordBatch[B] != Batch) {
      WordBatch[B] = Batch;
      Words[B] = Word{0, 0, 0, 0, 0, 0};
      TouchedBlocks.push_back(B);
    }
    return Words[B];
  };
  auto IsSucc = [&](unsigned P, unsigned S) {
    for (unsigned K = SuccStart[P]; K != SuccStart[P + 1]; ++K)
      if (Succs[K] == S)
        return true;
    return false;
  };
  // Values are taken 64 at a time, in order. A batch is solved value by
  // value while values reach few block ends, and as bits after a batch
  // whose values were live out of WordsFrom blocks each or more; bits are
  // left again after a batch whose values with a class were live out of
  // fewer than BitsFrom a block it touched. Both give the same answer.
  constexpr uint64_t WordsFrom = 32, BitsFrom = 4;
  bool ByWords = false;
  for (unsigned Base = 0; Base < NV; Base += 64) {
    unsigned End = std::min(NV, Base + 64);
    if (!ByWords) {
      Outs = 0;
      unsigned Solved = 0;
      for (unsigned V = Base; V != End; ++V)
        if (!Empty(V)) {
          ++Solved;
          FloodOne(V, [&](unsigned B) { Mentioned[B].push_back(V); });
        }
      ByWords = Outs >= WordsFrom * std::max(Solved, 1u);
      continue;
    }
    if (Words.empty()) {
      Words.resize(NB);
      WordBatch.assign(NB, 0);
    }
    ++Batch;
    TouchedBlocks.clear();
    uint64_t ClassBits[2] = {0, 0}, OutCount = 0;
    // New live-out bits of block B (none of them live out there yet).
    auto OutBits = [&](unsigned B, uint64_t New) {
      Word &W = At64(B);
      W.Out |= New;
      unsigned Full = llvm::popcount(New & ClassBits[0]),
               Half = llvm::popcount(New & ClassBits[1]);
      Count[2 * B] += Full;
      Count[2 * B + 1] += Half;
      OutCount += Full + Half;
      uint64_t In = New & ~W.Kill & ~W.In;
      if (!In)
        return;
      W.In |= In;
      if (!W.Pending)
        Queue.push(B);
      W.Pending |= In;
    };
    for (unsigned V = Base; V != End; ++V) {
      if (PHIBlock[V] != None || Empty(V))
        continue;
      uint64_t Bit = uint64_t(1) << (V - Base);
      if (Class[V] >= 0)
        ClassBits[Class[V]] |= Bit;
      for (unsigned K = MentionStart[V]; K != MentionStart[V + 1]; ++K)
        if (!Mentions[K].Reads)
          At64(Mentions[K].Block).Kill |= Bit;
      for (unsigned K = OperandStart[V]; K != OperandStart[V + 1]; ++K)
        At64(Operands[K].Block).Has |= Bit;
    }
    for (unsigned V = Base; V != End; ++V) {
      if (PHIBlock[V] != None || Empty(V))
        continue;
      uint64_t Bit = uint64_t(1) << (V - Base);
      for (unsigned K = MentionStart[V]; K != MentionStart[V + 1]; ++K)
        if (Mentions[K].Reads) {
          Word &W = At64(Mentions[K].Block);
          if (!(W.In & Bit)) {
            W.In |= Bit;
            if (!W.Pending)
              Queue.push(Mentions[K].Block);
            W.Pending |= Bit;
          }
        }
      for (unsigned K = SetStart[V]; K != SetStart[V + 1]; ++K) {
        const Incoming &E = Sets[K];
        if (E.Pred < NB && InFunction[E.Pred] && IsSucc(E.Pred, E.Succ))
          if (uint64_t New = Bit & ~At64(E.Pred).Out)
            OutBits(E.Pred, New);
      }
    }
    while (!Queue.empty()) {
      unsigned SN = Queue.top();
      Queue.pop();
      uint64_t M = Words[SN].Pending;
      Words[SN].Pending = 0;
      for (unsigned K = PredStart[SN]; K != PredStart[SN + 1]; ++K) {
        unsigned PN = Preds[K];
        if (uint64_t New = M & ~At64(PN).Out)
          OutBits(PN, New);
      }
    }

    for (unsigned V = Base; V != End; ++V)
      if (PHIBlock[V] != None && !Empty(V)) {
        uint64_t Bit = uint64_t(1) << (V - Base);
        FloodOne(V, [&](unsigned B) { At64(B).Mention |= Bit; });
      }

    // Each block's live-out values it mentions, in the order of the values.
    for (unsigned B : TouchedBlocks) {
      const Word &W = Words[B];
      for (uint64_t Bits = (W.Out & W.Has) | W.Mention; Bits; Bits &= Bits - 1)
        Mentioned[B].push_back(Base + llvm::countr_zero(Bits));
    }
    ByWords = OutCount >= BitsFrom * TouchedBlocks.size();
  }
  return true;
}

} // namespace

uint32_t VGPUTargetMachine::estimateRegisterFootprint(const MachineFunction &MF,
                                                      VGPUFootprintRecord &Rec) const {
  Rec = VGPUFootprintRecord();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  DenseSet<unsigned> FuncFull, FuncHalf;
  for (const MachineBasicBlock &MBB : MF) {
    DenseSet<unsigned> Seen[6];
    for (const MachineInstr &MI : MBB) {
      if (VGPUInstrInfo::isPseudoOrGeneric(MI))
        continue;
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isReg() || !MO.getReg())
          continue;
        Register R = MO.getReg();
        if (R.isStack())
          continue;
        const TargetRegisterClass *RC;
        if (R.isVirtual()) {
          RC = MRI.getRegClass(R);
        } else {
          uint32_t A = VGPURegisterInfo::toArchReg(R.id());
          if (A >= 0x20000000 || R == VGPU::HW_NULL0 || R == VGPU::HW_NULL1 ||
              R == VGPU::HW_NULL2 || R == VGPU::HW_NULL3)
            continue;
          RC = VGPURegisterInfo::getPhysRegClass(A);
        }
        unsigned Kind;
        if (RC == &VGPU::FullRCRegClass || RC == &VGPU::FullFRCRegClass)
          Kind = 0;
        else if (RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass ||
                 RC == &VGPU::HalfFRCRegClass)
          Kind = 1;
        else if (RC == &VGPU::PredRCRegClass)
          Kind = 2;
        else if (RC == &VGPU::SGPRCRegClass)
          Kind = 3;
        else if (RC == &VGPU::UGPRCRegClass)
          Kind = 4;
        else if (RC == &VGPU::HUGPRCRegClass)
          Kind = 5;
        else if (VGPURegisterInfo::isConstRegClass(RC) || RC == &VGPU::HWRCRegClass ||
                 VGPURegisterInfo::isResourceClass(RC) || VGPURegisterInfo::isSamplerClass(RC))
          continue;
        else
          VGPU_UNREACHABLE("register of an unknown class in the footprint");
        Seen[Kind].insert(R.id());
        if (Kind == 0)
          FuncFull.insert(R.id());
        if (Kind == 1)
          FuncHalf.insert(R.id());
      }
    }
    uint32_t *Max[6] = {&Rec.Full, &Rec.Half, &Rec.Pred, &Rec.SGPR, &Rec.UGPR, &Rec.HUGPR};
    for (unsigned K = 0; K < 6; ++K)
      *Max[K] = std::max<uint32_t>(*Max[K], Seen[K].size());
  }
  Rec.FuncFull = FuncFull.size();
  Rec.FuncHalf = FuncHalf.size();
  // Uniform registers, scalar registers (at least 2) and the general file.
  uint32_t T1 = term(Rec.UGPR, Rec.HUGPR);
  uint32_t T2 = std::max<uint32_t>(2, term(Rec.SGPR, 0));
  uint32_t M = std::max({Rec.Pred, Rec.Full + (Rec.Half + 1) / 2,
                         std::min(Rec.FuncFull, Rec.Full) + (std::min(Rec.FuncHalf, Rec.Half) + 1) / 2});
  return T1 + T2 + (M + 3) / 4;
}

bool VGPUTargetMachine::updateRegisterBudgetForFunction(const MachineFunction &MF) {
  VGPUFootprintRecord Rec;
  uint32_t FP = estimateRegisterFootprint(MF, Rec);
  return updateRegisterBudget(MF.getFunction(), FP, 0, &MF);
}

bool VGPUTargetMachine::updateRegisterBudgetForAllocator(const MachineFunction &MF,
                                                         uint32_t Limit) {
  VGPUFootprintRecord Rec;
  uint32_t FP = estimateRegisterFootprint(MF, Rec);
  return updateRegisterBudget(MF.getFunction(), FP, Limit, &MF);
}

bool VGPUTargetMachine::updateRegisterBudget(const Function &F, uint32_t Footprint,
                                             uint32_t Limit, const MachineFunction *MF) {
  const Module &M = *F.getParent();
  uint32_t &B = Flags.RegisterBudget;
  const VGPUSubtarget &ST = Subtarget;
  auto full = [](uint32_t N) { return N / 4; };
  if (!VGPU::isShaderKindInMidSet(M)) {
    uint32_t A0 = getFunctionAttr(&F, 0), A3 = getFunctionAttr(&F, 3);
    uint32_t A4 = getFunctionAttr(&F, 4), A5 = getFunctionAttr(&F, 5);
    bool OpenCL = VGPU::isLang7Kind7(M);
    if (OpenCL && !vgpu::isKernel(F)) {
      SmallPtrSet<const Function *, 4> Entries;
      getRecordedFunctions(F, Entries);
      bool First = true;
      for (const Function *E : Entries) {
        uint32_t E5 = getFunctionAttr(E, 5);
        if (!E5)
          continue;
        uint32_t E4 = getFunctionAttr(E, 4);
        if (First) {
          A4 = E4, A5 = E5, First = false;
        } else {
          A5 = std::max(A5, E5);
          A4 = std::min(A4, E4);
        }
      }
    }
    bool DefaultAllowed = !ST.hasShare4Mode() || !ST.isWorkgroupRegLimited(A5)
                              ? true
                              : OpenCL;
    uint32_t K = ST.getMaxRegComponents();
    if (A3 == 1 && VGPU::isCodePairLang7Kind7(VGPU::getShaderKind(M),
                                              VGPU::getShaderLanguage(M))) {
      K = ST.getRegFileComponents();
      if (!A4)
        A4 = full(K);
    }
    if (VGPU::getShaderKind(M) == 15) {
      if (!A0) {
        if (!B)
          B = full(K);
      } else {
        B = std::min(B, A4);
      }
      if ((!A0 || DefaultAllowed) && !B)
        B = A4;
      return B != full(K);
    }
    if (OpenCL && A4 && !A0 && A4 < full(K)) {
      if (!(B >= 1 && B <= full(K)))
        B = full(K);
      return true;
    }
    if (A4)
      B = std::min(B, A4);
    if (!B)
      B = (A0 || DefaultAllowed) ? A4 : full(K);
    return B != full(K);
  }
  int32_t R = vgpu_mi::chipFeatureValue(ST, 22);
  if (WaveMode == 2)
    R /= 2;
  uint32_t K = std::min<uint32_t>(4 * uint32_t(std::max(R, 0)), 192);
  uint32_t Fu = full(K);
  if (getFunctionAttr(&F, 0) && VGPU::isLang7Kind11Or15(M)) {
    uint32_t A4 = getFunctionAttr(&F, 4), A5 = getFunctionAttr(&F, 5);
    VGPU_ASSERT(A4 != 0, "compute shader without a wave bound");
    uint32_t L = std::min(Fu, A4);
    uint32_t N = (B >= 1 && B <= L) ? B : L;
    if (!ST.hasShare4Mode() || !ST.isWorkgroupRegLimited(A5)) {
      B = N;
      return true;
    }
    uint32_t W = VGPURegisterInfo::getMaxWavesForRegFootprint(ST, A5, false);
    unsigned Count = 0;
    for (const Function &G : M) {
      if (!G.isDeclaration())
        ++Count;
      if (G.getName() == "llvm.vgpu.calculateprtuavoffset")
        Count += G.getNumUses();
    }
    if (W >= 5 && W > Footprint && Footprint && Count == 1) {
      bool KeepN = W > Limit || float(int64_t(Limit) - int64_t(W)) / float(W) <= 0.2f;
      // The machine function's blocks when there is one, else the IR's.
      // Counted up to the first block past the bound, each no further
      // than one instruction past it.
      auto atMost = [](auto &&List, size_t N) {
        size_t K = 0;
        for (auto I = List.begin(), E = List.end(); I != E; ++I)
          if (++K > N)
            return false;
        return true;
      };
      bool Bound = true;
      if (MF) {
        for (const MachineBasicBlock &MBB : *MF)
          if (!(Bound = atMost(MBB.instrs(), 1024)))
            break;
      } else {
        for (const BasicBlock &BB : F)
          if (!(Bound = atMost(BB, 1024)))
            break;
      }
      if (KeepN && vgpu_mi::chipFeatureValue(ST, 21) < 6145 && Bound)
        Flags.PerBlockInstrBound = 1;
      B = (!KeepN && W < N) ? W : N;
      return true;
    }
    B = N;
    return true;
  }
  if (!B) {
    B = Fu;
    return true;
  }
  if (B == Fu)
    return false;
  B = std::min(Fu, B);
  return true;
}

uint32_t VGPUTargetMachine::getRegsUntilWaveDrop(unsigned I, unsigned, unsigned Mode) const {
  VGPU_ASSERT(I < 49, "register index beyond the file");
  unsigned M = Mode ? Mode : WaveMode;
  auto w = [&](unsigned R) { return Subtarget.getMaxWavesForRegs(R, M); };
  if (I == 48)
    return 0;
  if (I == 0) {
    for (unsigned N = 1; N <= 47; ++N)
      if (w(N + 1) != w(1))
        return N;
    return 48;
  }
  unsigned K = 0;
  while (I + K + 1 <= 48 && w(I + K + 1) == w(I))
    ++K;
  return std::min(K, 48 - I);
}

bool VGPUTargetMachine::usesPreallocRegisterFunc(const Module &M) {
  if (PreallocState)
    return PreallocState == 2;
  auto Decide = [&]() -> uint32_t {
    if (!Flags.PreallocatedRegMode || Subtarget.getTripleGeneration() < 6 ||
        Subtarget.getTripleGeneration() == 0xFF)
      return 1;
    for (const Function &F : M) {
      if (F.isDeclaration())
        continue;
      if (!vgpu::isKernel(F) && F.getName() != "__vorx_preallocRegisterFunc")
        return 1;
      auto It = FunctionRecords.find(F.getName());
      if (It != FunctionRecords.end() &&
          (!It->second.Entries.empty() || It->second.Attrs[11] || It->second.Attrs[10]))
        return 1;
    }
    return 2;
  };
  PreallocState = Decide();
  return PreallocState == 2;
}

void VGPUTargetMachine::loadRequiredWorkGroupSize(const Module &M) {
  for (const Function &F : M) {
    if (F.isDeclaration() || F.getName() == "__vorx_preallocRegisterFunc" ||
        F.getName().starts_with("calculate_prtuavoffset"))
      continue;
    std::array<uint32_t, 3> WG = {0, 0, 0};
    for (const auto &Entry : RequiredWGSize)
      if (&Entry.first->getFunction() == &F)
        WG = Entry.second;
    std::copy(WG.begin(), WG.end(), RequestedWG);
  }
}

void VGPUTargetMachine::setPreallocRegisterFuncState(uint32_t State) {
  VGPU_ASSERT(State == 0 || PreallocState == 0 || PreallocState == State,
              "preallocated-register state changed");
  PreallocState = State;
}

uint32_t VGPUTargetMachine::getWaveMode(unsigned Regs, const Module &M) {
  const VGPUSubtarget &ST = Subtarget;
  unsigned Lang = VGPU::getShaderLanguage(M);
  unsigned Kind = VGPU::getShaderKind(M);
  uint32_t WG = Lang == 7 ? RequestedWG[0] * RequestedWG[1] * RequestedWG[2] : 0;
  unsigned Gen = ST.getTripleGeneration();
  uint32_t T = uint32_t(std::max(vgpu_mi::chipFeatureValue(ST, 22), 0)) >> (Gen < 6 ? 1 : 2);
  bool Compute = VGPU::isLang7Kind11Or15(M) || VGPU::isLang7Kind7(M);
  bool Fragment = VGPU::isShaderLanguage1(M);
  auto Required = [&] {
    return ST.getRequiredWaveMode(Lang, Regs, WG, YieldFlag, RegFileCheck);
  };
  if (Kind == 15) {
    if (WaveModeRule) {
      uint32_t Q = Required();
      VGPU_ASSERT(!(WaveMode && Q && WaveMode != Q), "wave modes disagree");
      if (WaveMode || Q) {
        WaveMode = Q ? Q : WaveMode;
      } else if (Lang == 7 || Lang == 1) {
        uint32_t Cap = vgpu_mi::chipFeatureFlag(ST, 45) ? 48 : 32;
        if (Regs)
          WaveMode = std::min(T, Cap) < Regs ? 1 : 2;
      } else {
        WaveMode = 1;
      }
      return WaveMode;
    }
    if (Compute || Fragment) {
      if (Regs && std::min<uint32_t>(T, 48) < Regs)
        WaveMode = 1;
      else if (Compute && Regs && YieldFlag && WG > 512)
        WaveMode = 2;
      else if (!WaveMode)
        WaveMode = Fragment ? (Regs ? 2 : 0) : (WG > 256 ? 2 : 1);
    } else {
      WaveMode = 1;
    }
    return WaveMode;
  }
  if (!VGPU::isShaderKindInMidSet(M))
    return WaveMode;
  if (uint32_t Q = Required()) {
    WaveMode = Q;
    return WaveMode;
  }
  if (KeepWaveMode && WaveMode)
    return WaveMode;
  if (Gen >= 5 && Gen != 0xFF) {
    int32_t V19 = vgpu_mi::chipFeatureValue(ST, 19), V23 = vgpu_mi::chipFeatureValue(ST, 23);
    uint32_t P = V23 > 0 ? uint32_t(std::max(V19, 0)) / uint32_t(V23) : 0;
    uint32_t U = P ? uint32_t(std::max(vgpu_mi::chipFeatureValue(ST, 22), 0)) / P : 0;
    if (Fragment) {
      if (U < Regs)
        WaveMode = 1;
    } else if (Compute) {
      if (WG >= 1 && WG <= 256 && ST.isMk3())
        WaveMode = 1;
      else if (WG > 512 && YieldFlag)
        WaveMode = 2;
      else if (Regs)
        WaveMode = U < Regs ? 1 : 2;
    } else {
      VGPU_ASSERT(WaveMode != 0, "shader without a wave mode");
    }
    return WaveMode;
  }
  VGPU_ASSERT(WaveMode != 0, "no wave mode stored below Mk3");
  return WaveMode;
}

void VGPUTargetMachine::estimateRegisterNeeds(const MachineFunction &MF,
                                              uint32_t *S,
                                              bool Iterative) const {
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  unsigned NV = MRI.getNumVirtRegs();
  // Per value: 0 full, 1 half, -1 elsewhere; and its hint's kind.
  std::vector<int8_t> Class(NV, -1);
  std::vector<uint32_t> HintKind(NV, 0);
  for (unsigned K = 0; K != NV; ++K) {
    Register R = Register::index2VirtReg(K);
    const TargetRegisterClass *RC = MRI.getRegClass(R);
    if (RC == &VGPU::FullRCRegClass)
      Class[K] = 0;
    else if (RC == &VGPU::HalfRCRegClass || RC == &VGPU::ByteRCRegClass)
      Class[K] = 1;
    HintKind[K] = getRegHint(MF, R).Kind;
    int C = Class[K];
    if (C < 0 || MRI.reg_nodbg_empty(R))
      continue;
    if (HintKind[K] == 1 || HintKind[K] == 2)
      ++S[C ? 3 : 0];
    else if (HintKind[K] == 5)
      ++S[C ? 4 : 1];
    else if (HintKind[K] == 4)
      ++S[C ? 5 : 2];
  }
  // Live values block by block, backwards, until the live-in sets settle.
  // L is the working set; Touched lists, once each, every value set in it
  // since it was last emptied, so that emptying it and listing it cost what
  // it holds rather than the function's size. The live-in sets are lists
  // in no particular order.
  std::vector<std::vector<unsigned>> LiveIn(MF.getNumBlockIDs());
  BitVector L(NV), InTouched(NV);
  std::vector<unsigned> Touched, Members;
  auto Set = [&](unsigned V) {
    L.set(V);
    if (!InTouched.test(V)) {
      InTouched.set(V);
      Touched.push_back(V);
    }
  };
  auto Empty = [&] {
    for (unsigned V : Touched) {
      L.reset(V);
      InTouched.reset(V);
    }
    Touched.clear();
  };
  // The values in L.
  auto List = [&](std::vector<unsigned> &Out) {
    Out.clear();
    for (unsigned V : Touched)
      if (L.test(V))
        Out.push_back(V);
  };
  // Whether L holds exactly the values of S (a list without repeats).
  auto Holds = [&](const std::vector<unsigned> &S, size_t Count) {
    return S.size() == Count &&
           llvm::all_of(S, [&](unsigned V) { return L.test(V); });
  };
  auto LiveOut = [&](const MachineBasicBlock &B) {
    Empty();
    for (const MachineBasicBlock *Succ : B.successors()) {
      for (unsigned V : LiveIn[Succ->getNumber()])
        Set(V);
      for (const MachineInstr &PHI : Succ->phis()) {
        L.reset(PHI.getOperand(0).getReg().virtRegIndex());
        for (unsigned K = 1; K + 1 < PHI.getNumOperands(); K += 2)
          if (PHI.getOperand(K + 1).getMBB() == &B && PHI.getOperand(K).isReg() &&
              PHI.getOperand(K).getReg().isVirtual())
            Set(PHI.getOperand(K).getReg().virtRegIndex());
      }
    }
  };
  // Steps L back over MI; N counts the live values of each class.
  unsigned N[2] = {0, 0};
  auto Step = [&](const MachineInstr &MI) {
    for (const MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.isDef() && MO.getReg().isVirtual()) {
        unsigned V = MO.getReg().virtRegIndex();
        if (L.test(V)) {
          L.reset(V);
          if (Class[V] >= 0)
            --N[Class[V]];
        }
      }
    if (MI.isPHI())
      return;
    for (const MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.readsReg() && !MO.isDef() && MO.getReg().isVirtual()) {
        unsigned V = MO.getReg().virtRegIndex();
        if (!L.test(V)) {
          Set(V);
          if (Class[V] >= 0)
            ++N[Class[V]];
        }
      }
  };
  // Solved value by value, each block's end gives its live-out count and
  // the live-out values its walk can meet.
  std::vector<unsigned> OutCount;
  std::vector<std::vector<unsigned>> OutMentioned;
  bool ByValue =
      !Iterative && liveOutsByValue(MF, Class, OutCount, OutMentioned);
  // A block is computed again only once a successor's live-in set changed.
  std::vector<char> Dirty(LiveIn.size(), ByValue ? 0 : 1);
  for (bool Changed = !ByValue; Changed;) {
    Changed = false;
    for (auto BI = MF.rbegin(); BI != MF.rend(); ++BI) {
      unsigned B = BI->getNumber();
      if (!Dirty[B])
        continue;
      Dirty[B] = 0;
      LiveOut(*BI);
      for (auto It = BI->rbegin(); It != BI->rend(); ++It)
        Step(*It);
      List(Members);
      if (!Holds(LiveIn[B], Members.size())) {
        LiveIn[B].swap(Members);
        for (const MachineBasicBlock *Pred : BI->predecessors())
          Dirty[Pred->getNumber()] = 1;
        Changed = true;
      }
    }
  }
  for (const MachineBasicBlock &B : MF) {
    if (ByValue) {
      Empty();
      for (unsigned V : OutMentioned[B.getNumber()])
        Set(V);
      N[0] = OutCount[2 * B.getNumber()];
      N[1] = OutCount[2 * B.getNumber() + 1];
    } else {
      LiveOut(B);
      N[0] = N[1] = 0;
      List(Members);
      for (unsigned V : Members)
        if (Class[V] >= 0)
          ++N[Class[V]];
    }
    for (auto It = B.rbegin(); It != B.rend(); ++It) {
      Step(*It);
      S[18] = std::max(S[18], N[0]);
      S[19] = std::max(S[19], N[1]);
      bool Vector = false;
      for (const MachineOperand &MO : It->operands())
        if (MO.isReg() && MO.getReg().isVirtual()) {
          uint32_t K = HintKind[MO.getReg().virtRegIndex()];
          Vector |= K == 1 || (K >= 3 && K <= 5);
        }
      if (Vector) {
        S[24] = std::max(S[24], N[0]);
        S[25] = std::max(S[25], N[1]);
      }
    }
  }
}
