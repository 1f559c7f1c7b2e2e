//===- VGPUHazardChecker.cpp - Replay of the final code for hazards -------===//
//
// Walks the final code of a function over every path to a fixed point with
// the issue-cycle ages of ALU results and the outstanding sync results and
// sources, and reports each access inside its latency and each missing
// (sy) or (ss). It takes nothing from the nop inserter but the data file's
// latencies.
//
//===----------------------------------------------------------------------===//

#include "VGPUHazardModel.h"
#include "VGPUSHPEReach.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/Support/raw_ostream.h"

#include <set>

using namespace llvm;
using namespace llvm::VGPUHazard;

namespace {

// An ALU result Age issue cycles old (1: the instruction just before).
struct Result {
  uint32_t Reg;
  unsigned Age;
  unsigned Cat;
  const MachineInstr *Producer;
  // The producer is left out, so results from different paths that agree on register, age and
  // category count as one. The producer merged first then stands for both in the latency query.
  bool operator==(const Result &O) const {
    return Reg == O.Reg && Age == O.Age && Cat == O.Cat;
  }
};

// What may be true on entry to a block, joined over the paths that reach it. Merging only adds
// entries, and ages are bounded by HistoryDepth, so the states cannot grow forever.
struct State {
  bool Known = false;
  std::vector<Result> Results;
  SyncSets Sets;
  bool merge(const State &O) {
    // A block reached for the first time takes the state as it is and reports a change even if
    // that state is empty, so that it gets walked at least once.
    bool Changed = !Known;
    if (!Known) {
      *this = O;
      Known = true;
      return true;
    }
    for (const Result &R : O.Results)
      if (!is_contained(Results, R)) {
        Results.push_back(R);
        Changed = true;
      }
    for (unsigned S = 0; S != NumSyncSets; ++S) {
      // An OR can only add bits, so a different count is enough to show that the set grew.
      unsigned Before = Sets[S].count();
      Sets[S] |= O.Sets[S];
      Changed |= Sets[S].count() != Before;
    }
    return Changed;
  }
};

// A NOP keeps its flags in operand 1, after the cycle count; an instruction without a flags
// operand has none set.
uint64_t flagsOf(const MachineInstr &MI) {
  if (MI.getOpcode() == VGPU::NOP)
    return uint64_t(MI.getOperand(1).getImm());
  return VGPUInstrInfo::hasInstrFlagsOperand(MI) ? VGPUInstrInfo::getInstrFlagsImm(MI)
                                                 : 0;
}

bool isUniform(uint32_t R) {
  // Zero is no register, and LLVM marks virtual registers and stack slots in the top two bits.
  // Neither may reach the lookup of a physical class.
  if (!R || (R >> 30))
    return false;
  return VGPURegisterInfo::isUniformGPRClass(VGPURegisterInfo::getPhysRegClass(R));
}

// A register without a general index is never a member, and add ignores it in the same way.
bool has(const BitVector &S, uint32_t R) {
  int G = getGeneralIndex(R);
  return G >= 0 && S.test(unsigned(G));
}
bool hasConst(const BitVector &S, uint32_t R) {
  int C = getConstIndex(R);
  return C >= 0 && S.test(unsigned(C));
}
void add(BitVector &S, uint32_t R) {
  int G = getGeneralIndex(R);
  if (G >= 0)
    S.set(unsigned(G));
}

// Replays one function: run carries states between blocks, step applies one instruction to a
// state, and the reports gather in Out. Ctx goes with every latency query, so its Preamble must
// match the block being walked.
class Checker {
  const MachineFunction &MF;
  const VGPUSubtarget &ST;
  bool Mk2, Mk4;
  LatencyContext Ctx;
  DenseSet<const MachineBasicBlock *> Targets;
  std::set<std::string> Seen;
  std::vector<std::string> Out;

  void report(const MachineInstr &MI, const std::string &Rule) {
    std::string S;
    raw_string_ostream OS(S);
    OS << MF.getName() << ": bb." << MI.getParent()->getNumber() << ": "
       << VGPUInstrInfo::getOpcodeName(MI.getOpcode()) << " (instruction "
       << index(MI) << "): " << Rule;
    // A block can be walked several times before the states settle, so the text of a report serves
    // as its key and is kept once.
    if (Seen.insert(OS.str()).second)
      Out.push_back(OS.str());
  }
  unsigned index(const MachineInstr &MI) {
    unsigned N = 0;
    for (const MachineInstr &I : *MI.getParent()) {
      if (&I == &MI)
        return N;
      ++N;
    }
    return N;
  }
  static void advance(State &S, unsigned N) {
    if (!N)
      return;
    std::vector<Result> Kept;
    // The loop works on copies; a result older than HistoryDepth is dropped, as no later check
    // looks that far back.
    for (Result R : S.Results)
      if ((R.Age += N) <= HistoryDepth)
        Kept.push_back(R);
    S.Results = std::move(Kept);
  }
  static void push(State &S, ArrayRef<uint32_t> Regs, unsigned Cat,
                   const MachineInstr *P) {
    // Older results age before the new ones enter at age 1. Two pushes in a row therefore leave
    // the first result at age 2 and the second at age 1.
    advance(S, 1);
    for (uint32_t R : Regs)
      S.Results.push_back({R, 1, Cat, P});
  }
  void checkLatency(const State &S, const MachineInstr &MI, uint32_t Reg,
                    unsigned Off, int Idx, bool Write, const char *What) {
    unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
    LatencyQuery Q;
    Q.Reg = Reg;
    Q.ComponentOffset = Off;
    Q.OperandIndex = Idx;
    Q.IsWrite = Write;
    Q.ConsumerInALUPipe = Cat < 4;
    Q.ConsumerIsPlainALU = Cat >= 1 && Cat <= 3 && !VGPUInstrInfo::usesAddressRegister(MI);
    // Writes by categories below 4 are not checked for latency, only their reads.
    if (Q.ConsumerInALUPipe && Write)
      return;
    unsigned Window = Q.ConsumerIsPlainALU && !isUniform(Reg) ? 3 : HistoryDepth;
    // A component is read as many cycles after the first as its offset says. Component 2 of an
    // instruction right behind the producer counts 1 + 2 = 3 cycles, enough for a latency of 3 but
    // not of 4.
    unsigned Comp = Q.ConsumerInALUPipe ? Off : 0;
    for (const Result &R : S.Results) {
      if (R.Reg != Reg || R.Age > Window)
        continue;
      // Consumers outside the ALU pipe are held only against results of categories 1 to 3.
      if (!Q.ConsumerInALUPipe && (R.Cat < 1 || R.Cat > 3))
        continue;
      HistoryRecord Rec{R.Reg, R.Cat, R.Producer};
      unsigned L = getPairLatency(Q, MI, Rec, Ctx);
      if (R.Age + Comp < L) {
        std::string Rule;
        raw_string_ostream OS(Rule);
        OS << What << " of " << VGPURegisterInfo::getRegAsmName(Reg) << " "
           << R.Age + Comp << " cycles after its category " << R.Cat
           << " producer, latency " << L;
        report(MI, OS.str());
      }
    }
  }

  // The order matters: flags clear the sets first, accesses are checked against what earlier
  // instructions left, and only then do this instruction's own results and sources enter the
  // state. It can thus never conflict with itself.
  void step(State &S, const MachineInstr &MI, bool FirstOfFn) {
    unsigned Opc = MI.getOpcode();
    if (MI.isDebugInstr() || !VGPUInstrInfo::isTargetOpcode(Opc))
      return;
    // Such an instruction is passed over entirely, including its flags and its issue cycle.
    if (Opc == VGPU::BARYi && MI.getOperand(0).isReg() &&
        MI.getOperand(0).getReg() == VGPU::HW_R63)
      return;
    uint64_t F = flagsOf(MI);
    auto clearLong = [&]() {
      for (unsigned K : {TexResults, ITexResults, GlobalMemResults, LongSyncConsts,
                         TexSources, GlobalMemSources})
        S.Sets[K].reset();
    };
    auto clearShort = [&]() {
      for (unsigned K = 0; K != NumSyncSets; ++K)
        if (isEmptiedByShortReset(K))
          S.Sets[K].reset();
    };
    // Clearing comes before the checks because a flag makes the instruction wait before its own
    // accesses.
    if (F & SyFlag)
      clearLong();
    if (F & SsFlag)
      clearShort();
    if (Opc == VGPU::NOP) {
      // The operand counts the repeats after the first cycle, so a NOP with 5 lets 6 cycles pass.
      advance(S, unsigned(MI.getOperand(0).getImm()) + 1);
      return;
    }
    if (Opc == VGPU::CALL) {
      advance(S, 1);
      return;
    }
    unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
    unsigned HCat = getHazardCategory(MI);
    bool Global = isGlobalScopeMemOrFence(MI), Local = isLocalScopeMemOrFence(MI);
    SmallVector<RegRead, 16> Reads;
    collectReads(MI, Reads);
    for (const RegRead &R : Reads) {
      // The first instruction of the starting block skips the latency check but is still held
      // against the sync sets.
      if (!FirstOfFn)
        checkLatency(S, MI, R.Reg, R.OperandIndex < 0 ? 0 : R.Offset, R.OperandIndex,
                     false, "read");
      // A relative read does not name one fixed register, so the sync sets cannot be tested for
      // it.
      if (R.Relative)
        continue;
      if (has(S.Sets[TexResults], R.Reg) || has(S.Sets[GlobalMemResults], R.Reg) ||
          hasConst(S.Sets[LongSyncConsts], R.Reg))
        report(MI, "missing (sy): read of " + VGPURegisterInfo::getRegAsmName(R.Reg) +
                       " with its texture or memory result outstanding");
      if (has(S.Sets[ShortSyncResults], R.Reg) || hasConst(S.Sets[ShortSyncConsts], R.Reg))
        report(MI, "missing (ss): read of " + VGPURegisterInfo::getRegAsmName(R.Reg) +
                       " with its short-sync result outstanding");
    }
    SmallVector<SmallVector<uint32_t, 4>, 2> Per;
    bool Rel = false;
    collectWrites(MI, Per, Rel);
    SmallVector<uint32_t, 8> Dst;
    for (auto &D : Per)
      Dst.append(D.begin(), D.end());
    bool ConstWriter = (VGPUInstrInfo::isLdcInstr(MI) && VGPUInstrInfo::isConstantSpaceMem(MI)) ||
                       VGPUInstrInfo::isConstStore(MI);
    for (uint32_t W : Dst) {
      if (!FirstOfFn)
        checkLatency(S, MI, W, 0, 0, true, "write");
      if (ConstWriter || Rel)
        continue;
      // Each kind of operation is exempt from its own source set: a texture instruction may
      // overwrite a source of an earlier texture instruction without a report, while another
      // instruction may not.
      if ((HCat != 5 && has(S.Sets[TexSources], W)) ||
          (!Global && has(S.Sets[GlobalMemSources], W)) ||
          (HCat != 4 && has(S.Sets[EfuSources], W)) ||
          (!Local && has(S.Sets[LocalMemSources], W)))
        report(MI, "missing (ss): write of " + VGPURegisterInfo::getRegAsmName(W) +
                       " before an operation in flight has read it");
      // A texture instruction writing over an outstanding texture result is reported only if that
      // result came from ITEX. A memory instruction that is not local may write over a global
      // memory result.
      if ((has(S.Sets[TexResults], W) &&
           (has(S.Sets[ITexResults], W) || Cat != CatTexture)) ||
          (has(S.Sets[GlobalMemResults], W) && !(Cat == CatMemory && !Local)))
        report(MI, "missing (sy): write of " + VGPURegisterInfo::getRegAsmName(W) +
                       " over an outstanding texture or memory result");
      if (has(S.Sets[ShortSyncResults], W))
        report(MI, "missing (ss): write of " + VGPURegisterInfo::getRegAsmName(W) +
                       " over an outstanding short-sync result");
    }
    // The issue cycles and ALU results.
    bool AnyDst = !Dst.empty();
    if (Cat < 4) {
      if (AnyDst) {
        // FSWZrr and ISWZrr count the registers of all their destinations; other instructions
        // count the first destination only.
        bool All = Opc == VGPU::FSWZrr || Opc == VGPU::ISWZrr;
        for (unsigned K = 0; K != Per.size() && (K == 0 || All); ++K)
          for (uint32_t W : Per[K])
            push(S, {W}, Cat, &MI);
      } else if (!Rel) {
        advance(S, 1);
      }
      // The cycles of the nop field pass after the results were issued, so they age this
      // instruction's own results too.
      advance(S, getNopFieldCycles(MI));
    }
    // Sources and results in flight.
    SmallVector<uint32_t, 16> Src;
    for (const RegRead &R : Reads)
      Src.push_back(R.Reg);
    auto addSrc = [&](unsigned K) {
      for (uint32_t R : Src)
        add(S.Sets[K], R);
    };
    bool Ldck = VGPUInstrInfo::isLdck(MI);
    if (Global)
      addSrc(GlobalMemSources);
    if (Local || VGPUInstrInfo::isConstStore(MI) || Ldck)
      addSrc(LocalMemSources);
    // Texture and category 4 sources are recorded only for instructions that the two memory cases
    // above did not claim.
    if (!Global && !Local && !VGPUInstrInfo::isConstStore(MI) && !Ldck) {
      if (HCat == 5)
        addSrc(TexSources);
      else if (HCat == 4)
        addSrc(EfuSources);
    }
    if (Mk4)
      for (uint32_t W : Dst)
        if (isUniform(W))
          add(S.Sets[ShortSyncResults], W);
    if (HCat == 4 || Local || VGPUInstrInfo::isShuffle(MI))
      for (uint32_t W : Dst)
        add(S.Sets[ShortSyncResults], W);
    if (HCat == 5 || Global)
      for (uint32_t W : Dst) {
        add(S.Sets[HCat == 5 ? TexResults : GlobalMemResults], W);
        // An ITEX result is held in two sets, which lets the write check tell it from other
        // texture results.
        if (Opc == VGPU::ITEX)
          add(S.Sets[ITexResults], W);
      }
  }

public:
  explicit Checker(const MachineFunction &F)
      : MF(F), ST(F.getSubtarget<VGPUSubtarget>()) {
    uint32_t Chip = ST.getVGPUTriple().getChipID();
    // A chip ID set for the device takes precedence over the one from the triple.
    if (ST.getDeviceChipID())
      Chip = ST.getDeviceChipID();
    Mk2 = Chip >= 0x04000000;
    Mk4 = Chip >= 0x06000000;
    Ctx.MadQuirk = ST.hasMadSrc2Quirk();
    if (Mk4 && MF.size() > 1)
      for (const MachineBasicBlock &B : MF)
        for (const MachineInstr &MI : B)
          if (VGPUInstrInfo::isBranchOrJump(MI))
            if (const MachineBasicBlock *T = VGPUInstrInfo::getBranchTarget(MI)) {
              // An empty block has no instruction to mark, so the target moves on to the first
              // block that has one. At an empty block with several successors, each of them
              // becomes a target.
              while (T->empty() && T->succ_size() == 1)
                T = *T->succ_begin();
              if (!T->empty())
                Targets.insert(T);
              else
                for (const MachineBasicBlock *X : T->successors())
                  Targets.insert(X);
            }
    // The context points into this object, so the set must live as long as the queries do.
    Ctx.BranchTargets = &Targets;
  }

  std::vector<std::string> run() {
    if (MF.empty())
      return {};
    const auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
    bool PreambleTracking = TM.getCompileFlags().preamble;
    SmallPtrSet<const MachineBasicBlock *, 16> ReachSHPE;
    if (PreambleTracking)
      findBlocksReachingSHPE(MF, ReachSHPE);
    DenseMap<const MachineBasicBlock *, State> Entry;
    const MachineBasicBlock *Start = &MF.front();
    // The table is keyed by name, so the block found is used only if it belongs to this very
    // function.
    auto It = TM.getObjGenState().StartBlocks.find(MF.getFunction().getName().str());
    if (It != TM.getObjGenState().StartBlocks.end() && It->second &&
        It->second->getParent() == &MF)
      Start = It->second;
    Entry[Start].Known = true;
    SmallVector<const MachineBasicBlock *, 16> Work{Start};
    unsigned Guard = 0;
    while (!Work.empty() && ++Guard < 100000) {
      const MachineBasicBlock *B = Work.pop_back_val();
      // Steps change a copy; the stored entry state must stay as merged so that later paths can be
      // compared with it.
      State S = Entry[B];
      Ctx.Preamble = PreambleTracking && ReachSHPE.count(B);
      for (const MachineInstr &MI : *B)
        step(S, MI, B == Start && &MI == &*B->begin());
      // A successor is queued again only if its entry state grew and it is not waiting already.
      // The walk ends when no state changes, or at the guard's limit.
      for (const MachineBasicBlock *Succ : B->successors())
        if (Entry[Succ].merge(S) && !is_contained(Work, Succ))
          Work.push_back(Succ);
    }
    return Out;
  }
};

} // namespace

// Each call uses a fresh Checker, so no state or report carries over between functions. An empty
// result means that nothing was reported.
std::vector<std::string> VGPUHazard::findHazards(const MachineFunction &MF) {
  return Checker(MF).run();
}
