//===- VGPUPeepholeInterface.cpp - Scalar inputs and input/output ties ----===//
//
// Whole vertex inputs move into the scalar registers SR1_a on when the copies
// their readers need are cheap enough; outputs that copy inputs get hints
// that let the allocator give both the same registers.
//
//===----------------------------------------------------------------------===//

#include "VGPUPeepholeOptimizer.h"

#include "VGPUInstrInfo.h"
#include "VGPUNopInserter.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

namespace {

using TII = VGPUInstrInfo;

bool isFakeMove(unsigned Opc) {
  return Opc == VGPU::IFAKEMOVri || Opc == VGPU::IFAKEMOV2ri ||
         Opc == VGPU::IFAKEMOV3ri || Opc == VGPU::IFAKEMOV4ri;
}

bool isFakeStore(unsigned Opc) {
  return Opc == VGPU::FAKESTORE || Opc == VGPU::FAKESTORE4 ||
         Opc == VGPU::FAKESTOREv1 || Opc == VGPU::FAKESTOREv2 ||
         Opc == VGPU::FAKESTOREv3 || Opc == VGPU::FAKESTOREv4;
}

// These opcodes may open the start block. The handle scan in collectScalarRegCandidates stops at
// the first instruction outside this set, and assignScalarRegs places its copies right after the
// same run, so widening or narrowing the set moves both.
bool isPrologue(unsigned Opc) {
  return isFakeMove(Opc) || Opc == VGPU::IBARY || Opc == VGPU::ICONST ||
         Opc == VGPU::ITEX || Opc == VGPU::ITEXMUL;
}

bool isExtendRegUse(unsigned Opc) {
  return Opc == VGPU::EXTENDREGUSE || Opc == VGPU::EXTENDREGUSE2 ||
         Opc == VGPU::EXTENDREGUSE3 || Opc == VGPU::EXTENDREGUSE4;
}

// The handle is read by position, as the second operand from the end of the explicit list. Null
// means there are too few operands or no global there, and callers then pass the instruction over.
const Value *inputHandle(const MachineInstr &MI) {
  unsigned N = MI.getNumExplicitOperands();
  if (N < 2 || !MI.getOperand(N - 2).isGlobal())
    return nullptr;
  return MI.getOperand(N - 2).getGlobal();
}

// The machine operands of one logical source.
std::pair<unsigned, unsigned> sourceRange(const MachineInstr &MI, unsigned S) {
  if (isExtendRegUse(MI.getOpcode())) {
    unsigned N = MI.getNumExplicitOperands();
    // Each operand of these opcodes is a source of its own, so S is directly an operand index. An
    // operand that is not a register gives the empty range {S, S}, which callers detect with F >=
    // E.
    return {S, S < N && MI.getOperand(S).isReg() ? S + 1 : S};
  }
  VGPUOperandRange R;
  TII::getSrcOperandRange(R, MI.getOpcode(), S);
  unsigned First = unsigned(R.First), End = unsigned(R.End);
  // The table range is cut to the operands the instruction really has, and the end is then kept
  // from falling below First. A source past the operand list thus comes out empty instead of
  // inverted.
  End = std::min(End, MI.getNumExplicitOperands());
  return {First, std::max(First, End)};
}

unsigned numSources(const MachineInstr &MI) {
  if (isExtendRegUse(MI.getOpcode())) {
    unsigned N = 0;
    for (const MachineOperand &MO : MI.explicit_operands())
      N += MO.isReg();
    return N;
  }
  return TII::getNumSrcOperands(MI.getOpcode());
}

} // namespace

// ---------------------------------------------------------------------------
// Scalar input registers.

bool VGPUPeepholeOptimizer::feedsOutputMove(const MachineInstr &MI) const {
  // Only category 1 instructions count. A definition qualifies through a kind 4 hint or through a
  // fake store among its readers, and one such definition is enough.
  if (!TII::isTargetOpcode(MI.getOpcode()) || TII::getInstrCategory(MI) != 1)
    return false;
  for (const MachineOperand &D : MI.defs()) {
    if (!D.isReg() || !D.getReg().isVirtual())
      continue;
    if (TM->getRegHint(*MF, D.getReg()).Kind == 4)
      return true;
    for (const MachineInstr &U : MRI->reg_nodbg_instructions(D.getReg()))
      if (isFakeStore(U.getOpcode()))
        return true;
  }
  return false;
}

void VGPUPeepholeOptimizer::collectScalarRegCandidates(
    SmallVectorImpl<ScalarRegCandidate> &Out) {
  const MachineBasicBlock *Start =
      lookupFunctionStartBlock(TM->getObjGenState().StartBlocks, *MF);
  const MachineBasicBlock &B = Start ? *Start : MF->front();
  // 1.
  SmallVector<const Value *, 8> Handles;
  // Handles are gathered once each, in program order. That order later decides which inputs get
  // scalar registers first.
  for (const MachineInstr &MI : B) {
    unsigned Opc = MI.getOpcode();
    if (!isPrologue(Opc))
      break;
    if (isFakeMove(Opc))
      if (const Value *V = inputHandle(MI))
        if (!is_contained(Handles, V))
          Handles.push_back(V);
  }
  // 2.
  DenseSet<unsigned> Tied;
  // A kind 10 hint names its partner register in Word, as matchInOutRecords writes it. The partner
  // carries no kind 10 mark of its own, so the hints of the whole function are scanned to find the
  // registers others point at.
  for (unsigned I = 0, E = MRI->getNumVirtRegs(); I != E; ++I) {
    VGPURegHint H = TM->getRegHint(*MF, Register::index2VirtReg(I));
    if (H.Kind == 10)
      Tied.insert(H.Word);
  }
  // 3.
  for (const Value *V : Handles) {
    VGPUValueRecord Rec;
    if (!TM->lookupGlobalRecord(V, Rec) || Rec.Kind != 2 || !Rec.ComponentCount)
      continue;
    bool Ok = true;
    // One unsuitable component rejects the whole input, since its components are given scalars as
    // a block. The range test must come before the hint and use-list queries, which need an
    // existing virtual register.
    for (unsigned K = 0; K != Rec.ComponentCount && Ok; ++K) {
      Register R(Rec.FirstReg + K);
      if (!R.isVirtual() || R.virtRegIndex() >= MRI->getNumVirtRegs()) {
        Ok = false;
        break;
      }
      unsigned Kind = TM->getRegHint(*MF, R).Kind;
      if ((Kind != 0 && Kind != 5) || Tied.count(R.id()))
        Ok = false;
      // Every non-debug reader must sit in the start block; assignScalarRegs asserts this later.
      // Readers that are fake stores, or that feed an output through feedsOutputMove, rule the
      // input out as well.
      for (const MachineInstr &U : MRI->use_nodbg_instructions(R))
        if (U.getParent() != &B || isFakeStore(U.getOpcode()) || feedsOutputMove(U))
          Ok = false;
    }
    if (!Ok)
      continue;
    for (const ScalarRegCandidate &C : Out)
      VGPU_ASSERT(C.Handle != V, "an input that is a scalar candidate twice");
    Out.push_back({V, Rec});
  }
}

// Decides for each source of U whether it may read the planned scalar directly or must read a copy
// placed at At. Direct reads stay on the virtual register for now; assignScalarRegs swaps in the
// physical one only on acceptance. A second visit to the same instruction does no harm, because
// sources already moved to copies are no longer in ScalarRegMap.
void VGPUPeepholeOptimizer::rewriteScalarRegUser(
    MachineInstr &U, SmallVectorImpl<ScalarRegCopy> &Copies,
    MachineBasicBlock::iterator At) {
  unsigned Opc = U.getOpcode();
  bool Ext = isExtendRegUse(Opc);
  unsigned Cat = TII::isTargetOpcode(Opc) ? TII::getInstrCategory(U) : 0;
  // 1.
  unsigned Budget = Ext ? 1 : Cat == 1 || Cat == 2 ? 1 : Cat == 3 ? 2 : 0;
  bool Eligible = Ext || (Cat >= 1 && Cat <= 3);
  unsigned NS = numSources(U);
  // 2.
  if (!Ext && (Cat == 2 || Cat == 3))
    for (unsigned S = 0; S != NS && Budget; ++S) {
      auto [F, E] = sourceRange(U, S);
      if (F >= E)
        continue;
      const MachineOperand &MO = U.getOperand(F);
      if (MO.isImm() || MO.isFPImm()) {
        --Budget;
        continue;
      }
      if (!MO.isReg() || !MO.getReg())
        continue;
      // A source already in a scalar class takes the whole budget. A constant register takes one
      // unit, or everything when the instruction also uses the address register.
      const TargetRegisterClass *RC = classOf(MO.getReg());
      if (RC == &VGPU::SGPRCRegClass || VGPURegisterInfo::isSGPROrUGPRClass(RC))
        Budget = 0;
      else if (VGPURegisterInfo::isConstRegClass(RC))
        Budget = TII::usesAddressRegister(U) ? 0 : Budget - 1;
    }
  // 3.
  for (unsigned S = 0; S != NS; ++S) {
    auto [F, E] = sourceRange(U, S);
    if (F >= E || !U.getOperand(F).isReg())
      continue;
    Register R = U.getOperand(F).getReg();
    auto It = R.isVirtual() ? ScalarRegMap.find(R) : ScalarRegMap.end();
    if (It == ScalarRegMap.end())
      continue;
    unsigned N = 0;
    for (unsigned I = F; I != E && U.getOperand(I).isReg(); ++I)
      ++N;
    // Base is the index of the planned scalar within SGPRC, needed to test whether the following
    // operands map to the following scalars.
    unsigned Base = ~0u;
    for (unsigned I = 0; I != VGPU::SGPRCRegClass.getNumRegs(); ++I)
      if (VGPU::SGPRCRegClass.getRegister(I) == It->second)
        Base = I;
    bool Split = false;
    // A multi-register source can be read in place only if its registers map to consecutive
    // scalars. With the first at index 4, the second must map to index 5; if it is unmapped or
    // maps elsewhere, Split is set and the source is copied.
    for (unsigned J = 1; J < N; ++J) {
      auto C = ScalarRegMap.find(U.getOperand(F + J).getReg());
      Split |= C == ScalarRegMap.end() || Base + J >= VGPU::SGPRCRegClass.getNumRegs() ||
               C->second != VGPU::SGPRCRegClass.getRegister(Base + J);
    }
    // Besides an empty budget, a category 3 instruction needs a copy for its third source onwards
    // and, on Mk4 or later, as soon as one unit of its budget of two has been spent by another
    // operand.
    bool NeedCopy = Budget == 0 || !Eligible || (Cat == 3 && S > 1 && !Ext) ||
                    (Cat == 3 && !Ext && Budget == 1 && isMk4OrLater()) ||
                    (N >= 2 && Split);
    if (!NeedCopy) {
      // One direct read uses up the whole budget, even when two units were left. An instruction
      // reading two candidate sources therefore reads the first suitable one in place and the
      // others through copies.
      Budget = 0;
      continue;
    }
    // 4.
    ScalarRegCopy *Rec = nullptr;
    // A copy is shared between readers with the same first register and width, so the cost counts
    // it once however many readers it serves. A one-register read and a two-register read of the
    // same input get separate copies.
    for (ScalarRegCopy &C : Copies)
      if (C.Old.front() == R && C.N == N)
        Rec = &C;
    if (!Rec) {
      ScalarRegCopy C;
      C.SR = It->second;
      C.N = N;
      const TargetRegisterClass *RC = MRI->getRegClass(R);
      for (unsigned J = 0; J != N; ++J) {
        C.Old.push_back(U.getOperand(F + J).getReg());
        C.New.push_back(MRI->createVirtualRegister(RC));
      }
      MachineBasicBlock &B = *U.getParent();
      if (N == 1) {
        C.Copies.push_back(BuildMI(B, At, DebugLoc(), TII->get(VGPU::IMOVrr), C.New[0])
                               .addReg(R)
                               .addImm(1));
      } else {
        // Indexed by width. Slots 0 and 1 are unused, as a single register takes the plain move
        // above and N is at least 1 here.
        static const unsigned Multi[] = {0, 0, VGPU::MULTICOPY2rr, VGPU::MULTICOPY3rr,
                                         VGPU::MULTICOPY4rr};
        MachineInstrBuilder MB =
            BuildMI(B, At, U.getDebugLoc(), TII->get(Multi[std::min(N, 4u)]));
        for (Register X : C.New)
          MB.addReg(X, RegState::Define);
        for (Register X : C.Old)
          MB.addReg(X);
        MB.addImm(VGPU::IMOVrr).addImm(1);
        C.Copies.push_back(MB);
        // The new registers were created back to back and so have consecutive numbers; the first
        // one and N are enough to name the run.
        TM->assignVRegRun(*MF, C.New[0], 3, N, 0);
      }
      Copies.push_back(std::move(C));
      Rec = &Copies.back();
    }
    // Rec may point into Copies, which can reallocate when it grows, so it is looked up afresh for
    // each source and not kept beyond this loop.
    for (unsigned J = 0; J != N; ++J)
      U.getOperand(F + J).setReg(Rec->New[J]);
  }
}

// Handles candidates one at a time: plan the scalars, rewrite the readers, price the copies, then
// commit or undo. NextSR advances only on a commit, so a rejected candidate leaves its scalars to
// the next one.
void VGPUPeepholeOptimizer::assignScalarRegs() {
  // 1.
  SmallVector<ScalarRegCandidate, 4> Cands;
  collectScalarRegCandidates(Cands);
  // Indices count components, four to a register, so index 4 is SR1_a and SR0 is left alone.
  NextSR = 4;
  ScalarRegMap.clear();
  const MachineBasicBlock *Start =
      lookupFunctionStartBlock(TM->getObjGenState().StartBlocks, *MF);
  MachineBasicBlock &B =
      Start ? *const_cast<MachineBasicBlock *>(Start) : MF->front();
  for (const ScalarRegCandidate &C : Cands) {
    unsigned N = C.Record.ComponentCount;
    // 1. SR7_d is never given.
    if (NextSR + N >= 32)
      break;
    // 2.
    SmallVector<Register, 4> Regs;
    // The whole input must be in the map before any reader is rewritten, because the Split test
    // looks up the neighbouring components too.
    for (unsigned I = 0; I != N; ++I) {
      Regs.push_back(Register(C.Record.FirstReg + I));
      ScalarRegMap[Regs.back()] = VGPU::SGPRCRegClass.getRegister(NextSR + I);
    }
    // 3.
    SmallVector<MachineInstr *, 8> Users;
    for (Register R : Regs)
      for (MachineOperand &MO : MRI->use_nodbg_operands(R)) {
        VGPU_ASSERT(MO.getParent()->getParent() == &B,
                    "a scalar candidate read outside its start block");
        Users.push_back(MO.getParent());
      }
    // 4.
    MachineBasicBlock::iterator At = B.getFirstNonPHI();
    while (At != B.end() && isPrologue(At->getOpcode()))
      ++At;
    // 5.
    SmallVector<ScalarRegCopy, 4> Copies;
    for (MachineInstr *U : Users)
      rewriteScalarRegUser(*U, Copies, At);
    // 6.
    unsigned Cost = 0;
    for (const ScalarRegCopy &R : Copies)
      if (R.Old.front() != R.New.front())
        Cost += R.N;
    // 7.
    bool Accept = float(SGPRInputThresHold) * float(N) >= float(Cost) ||
                  (isMk4OrLater() && ShaderLanguage == 0);
    if (Accept) {
      // 8.
      for (unsigned I = 0; I != N; ++I)
        MRI->replaceRegWith(Regs[I], VGPU::SGPRCRegClass.getRegister(NextSR + I));
      NextSR += N;
      ++getPeepholeCounts().ScalarInputs;
      continue;
    }
    // 9.
    for (ScalarRegCopy &R : Copies) {
      for (unsigned J = 0; J != R.N; ++J)
        if (R.New[J] != R.Old[J])
          for (MachineOperand &MO : make_early_inc_range(MRI->use_operands(R.New[J])))
            MO.setReg(R.Old[J]);
      for (MachineInstr *MI : R.Copies)
        MI->eraseFromParent();
    }
    // Without this, readers handled for later candidates would still treat these registers as
    // planned scalars.
    for (Register R : Regs)
      ScalarRegMap.erase(R);
  }
}

// ---------------------------------------------------------------------------
// Input and output register overlap.

void VGPUPeepholeOptimizer::tieRegRun(unsigned First, unsigned N) {
  // Old hints on the run are cleared before the kind 1 hints go in. Each Word holds the number of
  // members before the register in the high part and after it in the low byte: for N = 3 the words
  // are 0x002, 0x101 and 0x200.
  for (unsigned I = 0; I != N; ++I)
    TM->setRegHint(*MF, Register(First + I), {});
  for (unsigned I = 0; I != N; ++I)
    TM->setRegHint(*MF, Register(First + I), {1, (I << 8) | (N - 1 - I)});
}

// Input records of the fake moves a move copies; false when the move is
// passed over.
static bool addInputRecords(MachineRegisterInfo &MRI, const VGPUTargetMachine &TM,
                            ArrayRef<uint32_t> D, ArrayRef<uint32_t> S,
                            bool OnlyVirtual,
                            SmallVectorImpl<VGPUPeepholeOptimizer::InOutRecord> &R) {
  SmallVector<const Value *, 4> Handles;
  // D and S run in parallel. With OnlyVirtual, physical sources are skipped; otherwise one of them
  // rejects the move, as does a source equal to its own destination. If every source is skipped
  // the result is still true, so the caller can record an output whose sources are all physical.
  for (unsigned J = 0; J != S.size(); ++J) {
    Register Src(S[J]);
    if (OnlyVirtual && !Src.isVirtual())
      continue;
    if (!Src.isVirtual() || S[J] == D[J])
      return false;
    // A varying the other stage never writes is read as an undefined
    // register: its move copies no input.
    MachineInstr *Def = MRI.getVRegDef(Src);
    if (!Def || !isFakeMove(Def->getOpcode()) ||
        VGPURegisterInfo::isConstRegClass(MRI.getRegClass(Src)))
      return false;
    const Value *H = inputHandle(*Def);
    if (!H)
      return false;
    if (!is_contained(Handles, H))
      Handles.push_back(H);
  }
  // Several components of one input share a handle and so lead to one record, and later moves from
  // that input find it again by key.
  for (const Value *H : Handles) {
    VGPUValueRecord Rec;
    if (!TM.lookupGlobalRecord(H, Rec))
      return false;
    VGPUPeepholeOptimizer::InOutRecord *In = nullptr;
    for (auto &X : R)
      if (X.Input && X.Key == H)
        In = &X;
    if (!In) {
      R.emplace_back();
      In = &R.back();
      In->Input = true;
      In->Key = H;
    }
    In->F = Rec.FirstReg;
    In->N = Rec.ComponentCount;
  }
  return true;
}

// Finds or creates the record of an output, so that several partial moves fill one source list.
// The reference points into R and lasts only until R grows, so callers finish with it before
// handling the next move.
static VGPUPeepholeOptimizer::InOutRecord &
outputRecord(SmallVectorImpl<VGPUPeepholeOptimizer::InOutRecord> &R,
             const VGPUValueRecord &Rec) {
  for (auto &X : R)
    if (!X.Input && X.Key == Rec.V)
      return X;
  R.emplace_back();
  R.back().Key = Rec.V;
  return R.back();
}

void VGPUPeepholeOptimizer::collectOutRegMoves(MachineBasicBlock &B,
                                               SmallVectorImpl<InOutRecord> &R) {
  // Used for the pipeline in which outputs are written by output-register moves. The output and
  // the component offset are read from immediates at the end of each move's operand list.
  for (MachineInstr &MI : make_range(B.rbegin(), B.rend())) {
    if (!TII::isTargetOpcode(MI.getOpcode()) || !TII::isOutRegMove(MI) ||
        TII::hasTSFlag22(MI) || MI.getOpcode() == VGPU::OREGSMOVar)
      continue;
    // 1.
    SmallVector<uint32_t, 4> D, S;
    TII::getDstRegisters(D, MI);
    TII::getSrcRegisters(S, MI);
    VGPU_ASSERT(D.size() == S.size(), "an output move of unequal register lists");
    // 2.
    if (!addInputRecords(*MRI, *TM, D, S, false, R))
      continue;
    // 3.
    unsigned N = MI.getNumExplicitOperands();
    VGPUValueRecord Rec;
    if (N < 4 || !MI.getOperand(N - 4).isImm() || !MI.getOperand(N - 3).isImm() ||
        !TM->lookupRegRecord(unsigned(MI.getOperand(N - 4).getImm()), Rec))
      continue;
    InOutRecord &O = outputRecord(R, Rec);
    O.F = Rec.FirstReg;
    O.N = Rec.ComponentCount;
    // Resizing keeps the sources entered by other moves to the same output. A component no move
    // has filled stays 0, which is not a virtual register.
    O.Src.resize(O.N, 0);
    // 4.
    int64_t P = MI.getOperand(N - 3).getImm();
    unsigned M = TII::getNumDstMachineOperands(MI);
    for (unsigned J = 0; J < M && J < S.size(); ++J)
      if (P + J < O.N)
        O.Src[P + J] = S[J];
  }
}

void VGPUPeepholeOptimizer::collectFakeStoreMoves(MachineBasicBlock &B,
                                                  SmallVectorImpl<InOutRecord> &R) {
  for (MachineInstr &MI : make_range(B.rbegin(), B.rend())) {
    unsigned Opc = MI.getOpcode();
    if (!TII::isTargetOpcode(Opc) || TII::getInstrCategory(MI) != 1 ||
        TII::hasTSFlag22(MI) || TII::hasTSFlag24(MI) || TII::hasTSFlag23(MI) ||
        TII::getNumDstOperands(Opc) != 1)
      continue;
    // 1.
    SmallVector<uint32_t, 4> D, S;
    TII::getDstRegisters(D, MI);
    TII::getSrcRegisters(S, MI);
    if (D.empty() || D.size() != S.size())
      continue;
    MachineInstr *W = nullptr;
    bool Ok = true;
    // Each destination must be virtual with exactly one non-debug use, and the fake stores reached
    // must all be the same instruction W. A use by something else is tolerated as long as another
    // destination reaches W.
    for (uint32_t X : D) {
      Register DR(X);
      if (!DR.isVirtual() || !MRI->hasOneNonDBGUse(DR)) {
        Ok = false;
        break;
      }
      MachineInstr &U = *MRI->use_instr_nodbg_begin(DR);
      if (!isFakeStore(U.getOpcode()))
        continue;
      if (W && W != &U)
        Ok = false;
      W = &U;
    }
    if (!Ok || !W)
      continue;
    // 2.
    if (!addInputRecords(*MRI, *TM, D, S, true, R))
      continue;
    // 3. The whole-register stores have no component operand: offset 0.
    unsigned WN = W->getNumExplicitOperands();
    int64_t C = WN >= 2 && W->getOperand(WN - 2).isImm() ? W->getOperand(WN - 2).getImm()
                                                         : 0;
    // Subtracting the component from the stored register gives the first register of the output,
    // which is the lookup key. A store of v12 as component 2 looks up v10.
    Register W0 = W->getOperand(0).getReg();
    VGPUValueRecord Rec;
    if (!W0.isVirtual() || !TM->lookupRegRecord(unsigned(int64_t(W0.id()) - C), Rec))
      continue;
    InOutRecord &O = outputRecord(R, Rec);
    O.F = Rec.FirstReg;
    O.N = Rec.ComponentCount;
    O.Src.resize(O.N, 0);
    // 4.
    int64_t Base = int64_t(D[0]) - int64_t(W0.id()) + C;
    for (unsigned J = 0; J != S.size(); ++J)
      if (Base + J >= 0 && Base + J < O.N)
        O.Src[Base + J] = S[J];
  }
}

// Returns the component of R at which the whole of S fits, or -1. R and S face opposite ways: an
// input R is compared by its own registers with the sources of S, an output R by its sources with
// the registers of S.
int VGPUPeepholeOptimizer::findOverlapPosition(const InOutRecord &R,
                                               const BitVector &Used,
                                               const InOutRecord &S) const {
  // 1.
  if (R.N == 0)
    return -1;
  // Only the first place where S could start is tried. For an input at v20 to v23 and an output
  // copied from v22 and v23, P is 2.
  int P = -1;
  for (unsigned I = 0; I != R.N && P < 0; ++I)
    if (R.Input ? (!S.Src.empty() && R.F + I == S.Src[0])
                : (I < R.Src.size() && R.Src[I] == S.F))
      P = int(I);
  if (P < 0)
    return -1;
  if (S.N == 0)
    return P;
  // 2.
  bool Standard = !TM->getCompileFlags().UseSimplePipeline;
  unsigned Q = 0;
  // Each component of S must follow on in order, land on a free component of R and come from a
  // virtual register. Sources v22, v21 fail at the second step, and a partial fit returns -1.
  for (; Q < S.N && P + Q < R.N; ++Q) {
    unsigned Reg = R.Input ? R.F + P + Q : R.Src[P + Q];
    bool Agree = R.Input ? (Q < S.Src.size() && R.F + P + Q == S.Src[Q])
                         : R.Src[P + Q] == S.F + Q;
    if (!Agree || Used.test(P + Q) || !Register(Reg).isVirtual())
      break;
    if (Standard) {
      // In the standard pipeline a source may have other readers but at most one output move among
      // them, since it can be tied to one output only. The set counts instructions, so a move
      // reading the register twice counts once. The simple pipeline demands a single use.
      SmallPtrSet<const MachineInstr *, 4> Moves;
      for (const MachineInstr &U : MRI->use_nodbg_instructions(Register(Reg)))
        if (TII::isTargetOpcode(U.getOpcode()) && TII::isOutRegMove(U))
          Moves.insert(&U);
      if (Moves.size() > 1)
        break;
    } else if (!MRI->hasOneNonDBGUse(Register(Reg))) {
      break;
    }
  }
  return Q == S.N ? P : -1;
}

// Takes each record as a host and tries to tile it exactly with records of the opposite direction.
// A four-component output made from two two-component inputs goes from Covered 2 to 4 and is tied;
// a four-component input with only three components copied is not. Consumed and Matched hold
// pointers into R, so R must not grow here.
void VGPUPeepholeOptimizer::matchInOutRecords(SmallVectorImpl<InOutRecord> &R) {
  SmallVector<const InOutRecord *, 8> Consumed;
  auto hint2 = [&](unsigned F) {
    return Register(F).isVirtual() && TM->getRegHint(*MF, Register(F)).Kind == 2;
  };
  for (InOutRecord &A : R) {
    if (is_contained(Consumed, &A))
      continue;
    // 1.
    BitVector Used(A.N);
    unsigned Covered = 0;
    SmallVector<InOutRecord *, 4> Matched;
    // 2.
    for (InOutRecord &S : R) {
      if (Covered == A.N)
        break;
      if (S.Input == A.Input || is_contained(Consumed, &S) || S.N > A.N ||
          hint2(A.F) || hint2(S.F))
        continue;
      int P = findOverlapPosition(A, Used, S);
      if (P < 0)
        continue;
      // Marking the components stops two records from claiming the same one, which is what makes
      // Covered == A.N mean that the host is filled without gaps.
      for (unsigned K = 0; K != S.N; ++K)
        Used.set(P + K);
      Matched.push_back(&S);
      Covered += S.N;
    }
    // 3.
    if (Covered != A.N || !A.N || !Register(A.F).isVirtual() ||
        Register(A.F).virtRegIndex() + A.N > MRI->getNumVirtRegs())
      continue;
    for (InOutRecord *S : Matched)
      Consumed.push_back(S);
    // The host's registers become a kind 1 run first, and the registers on the other side then get
    // kind 10 hints naming their partner in it. For an input host these are the output registers;
    // for an output host they are the virtual sources.
    tieRegRun(A.F, A.N);
    ++getPeepholeCounts().InOutTies;
    if (A.Input) {
      for (InOutRecord *S : Matched)
        for (unsigned J = 0; J != S->N; ++J)
          if (J < S->Src.size())
            TM->setRegHint(*MF, Register(S->F + J), {10, S->Src[J]});
    } else {
      for (unsigned J = 0; J != A.N; ++J)
        if (Register(A.Src[J]).isVirtual())
          TM->setRegHint(*MF, Register(A.Src[J]), {10, A.F + J});
    }
  }
}

void VGPUPeepholeOptimizer::resolveInOutOverlap() {
  // An exit block that is already set is kept. Otherwise the first block that contains END or RETn
  // and does not finish with BRANCH is taken; empty blocks are skipped before back() is called.
  if (!ExitBlock)
    for (MachineBasicBlock &B : *MF) {
      if (B.empty() || B.back().getOpcode() == VGPU::BRANCH)
        continue;
      for (const MachineInstr &MI : B)
        if (MI.getOpcode() == VGPU::END || MI.getOpcode() == VGPU::RETn) {
          ExitBlock = &B;
          break;
        }
      if (ExitBlock)
        break;
    }
  if (!ExitBlock)
    return;
  SmallVector<InOutRecord, 8> Records;
  // This flag also selects the use test in findOverlapPosition, so the collector and the matching
  // rules must switch together.
  if (!TM->getCompileFlags().UseSimplePipeline)
    collectOutRegMoves(*ExitBlock, Records);
  else
    collectFakeStoreMoves(*ExitBlock, Records);
  matchInOutRecords(Records);
}
