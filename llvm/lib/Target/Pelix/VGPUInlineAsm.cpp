//===- VGPUInlineAsm.cpp - Inline assembly calls --------------------------===//
//
// An INLINEASM carries LLVM's operand flag word before each constraint's
// operands, so the verifier and LLVM's passes can read it; the target
// machine's InlineAsmOperandMap records, per constraint, the first operand
// after its flag word and the count, which is what the encoder reads.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Operator.h"

using namespace llvm;

namespace {

// A clobber's code in the register names: "{r0.x}" names R0_a and
// "{hr1.z}" HR1_c.
std::string rewriteClobberCode(std::string Code) {
  // Steps run in this order over the whole string, and the order matters: 'c' to 'C' has to come
  // before 'z' to 'c', or the component letter would be raised too and "{hr1.z}" would end as
  // "{HR1_C}". Codes that name no register are rewritten as well, "{memory}" to "{memoRb}".
  static const std::pair<char, char> Steps[] = {
      {'r', 'R'}, {'h', 'H'}, {'c', 'C'}, {'x', 'a'},
      {'y', 'b'}, {'z', 'c'}, {'w', 'd'}, {'.', '_'}};
  for (auto [From, To] : Steps)
    for (char &Ch : Code)
      if (Ch == From)
        Ch = To;
  return Code;
}

} // namespace

// Builds the INLINEASM first and then appends one group per constraint, a flag word followed by
// its registers, filling the operand map along the way. A call whose callee is not inline assembly
// returns false before anything is emitted.
bool VGPUFastISel::selectInlineAsm(const CallBase *CI, bool, bool) {
  auto *IA = dyn_cast<InlineAsm>(CI->getCalledOperand());
  if (!IA)
    return false;
  const TargetLowering &TL = *ST.getTargetLowering();
  const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
  TargetLowering::AsmOperandInfoVector Infos =
      TL.ParseConstraints(DL, &TRI, *CI);

  unsigned Extra = 0;
  if (IA->hasSideEffects())
    Extra |= InlineAsm::Extra_HasSideEffects;
  if (IA->isAlignStack())
    Extra |= InlineAsm::Extra_IsAlignStack;
  // The operand keeps only a pointer to the text, so the string is copied into storage that lives
  // as long as the machine function.
  const char *AsmText = MF->createExternalSymbolName(IA->getAsmString());
  // The text is operand 0 and the extra flags operand 1, so the first flag word lands at index 2.
  // The search for a tied output below counts from there.
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(TargetOpcode::INLINEASM))
          .addExternalSymbol(AsmText)
          .addImm(Extra);
  MachineInstr *MI = MIB;
  VGPUTargetMachine::InlineAsmConstraintMap &Map =
      VTM.InlineAsmOperandMap[MI];
  // The map is keyed by instruction address, and a machine function recycles the storage of
  // deleted instructions, so entries under this key are dropped first.
  Map.clear();

  // Removes the map entry while MI is still a valid key, then the half-built instruction, and
  // reports the refusal.
  auto Fail = [&](const std::string &What) {
    VTM.InlineAsmOperandMap.erase(MI);
    MI->eraseFromParent();
    return refuse(CI, "call asm " + What);
  };

  // Group numbers (flag words) and first registers of the outputs, for the
  // inputs tied to them.
  SmallVector<unsigned, 8> GroupOf(Infos.size(), 0);
  SmallVector<Register, 8> FirstRegOf(Infos.size());
  SmallSet<Register, 8> Inputs;
  SmallVector<Register, 8> KeepAlive;
  // Group counts emitted flag words, Arg the call arguments consumed so far, and ResultReg the
  // offset of the next direct output from Result.
  unsigned Group = 0, Arg = 0, ResultReg = 0;
  Register Result;
  if (!CI->getType()->isVoidTy())
    Result = getRegForValue(CI);
  unsigned DirectOutputs = 0;
  for (const TargetLowering::AsmOperandInfo &OI : Infos)
    DirectOutputs += OI.Type == InlineAsm::isOutput && !OI.isIndirect;

  for (unsigned C = 0; C != Infos.size(); ++C) {
    TargetLowering::AsmOperandInfo &OI = Infos[C];
    TL.ComputeConstraintToUse(OI, SDValue());
    // With only the two fixed operands present, First is 3. If that group holds two registers, at
    // 3 and 4, the next flag word is at 5 and the next First is 6.
    unsigned First = MI->getNumOperands() + 1; // after the flag word
    SmallVector<MachineOperand, 4> Ops;
    InlineAsm::Kind Kind = InlineAsm::Kind::RegUse;
    int TiedTo = -1;

    if (OI.Type == InlineAsm::isClobber) {
      std::string Code = rewriteClobberCode(OI.ConstraintCode);
      Register Phys =
          TL.getRegForInlineAsmConstraint(&TRI, Code, MVT::Other).first;
      // Skipping here adds no flag word, leaves Group unchanged and makes no map entry, so group
      // numbers can fall behind constraint indices.
      if (!Phys)
        continue; // "~{memory}" and the like name no register
      Kind = InlineAsm::Kind::Clobber;
      Ops.push_back(MachineOperand::CreateReg(Phys, /*isDef=*/true,
                                              /*isImp=*/false, false, false,
                                              false, /*isEarlyClobber=*/true));
    } else if (OI.Type == InlineAsm::isOutput && OI.isIndirect) {
      // An indirect output is written through a pointer passed as an argument, so the assembly
      // reads that register and the operand is a use, not a def.
      Register R = getRegForValue(CI->getArgOperand(Arg++));
      if (!R)
        return Fail("output without a register");
      Kind = InlineAsm::Kind::RegUse;
      Ops.push_back(MachineOperand::CreateReg(R, false));
    } else if (OI.Type == InlineAsm::isOutput) {
      VGPU_ASSERT(Result, "inline assembly with an output on a void call");
      // A single output takes the result's registers; several take one
      // each, in order.
      unsigned N = DirectOutputs == 1 ? std::max(1u, getNumRegsForValue(CI)) : 1;
      Kind = InlineAsm::Kind::RegDef;
      FirstRegOf[C] = Register(Result.id() + ResultReg);
      for (unsigned K = 0; K != N; ++K)
        Ops.push_back(MachineOperand::CreateReg(
            Register(Result.id() + ResultReg + K), true));
      ResultReg += N;
    } else {
      const Value *V = CI->getArgOperand(Arg++);
      if (OI.ConstraintCode == "c") {
        // A constant operand names its constant-file register.
        unsigned Reg = 0;
        VGPUValueRecord Rec;
        if (isa<GlobalVariable>(V->stripPointerCasts())) {
          const Value *G = V->stripPointerCasts();
          if (VTM.lookupGlobalRecord(G, Rec))
            Reg = Rec.FirstReg;
        } else if (auto *A = dyn_cast<Argument>(V)) {
          std::array<uint32_t, 5> Id;
          if (vgpu::isKernel(*FuncInfo.Fn) &&
              VTM.lookupIdRecord(A->getArgNo(), Id) && Id[2])
            Reg = Id[2];
          else if (const VGPUArgRecord *AR =
                       VTM.findNamedArgRecord(A->getName()))
            Reg = AR->W[0];
        }
        // Zero stands for "not found" in every lookup above, so a record whose register is zero is
        // refused too.
        if (!Reg) {
          std::string S;
          raw_string_ostream OS(S);
          V->printAsOperand(OS, false);
          return Fail("constant operand " + OS.str() + " without a record");
        }
        Kind = InlineAsm::Kind::RegUse;
        Ops.push_back(MachineOperand::CreateReg(Register(Reg), false));
      } else {
        Register R = getRegForValue(V);
        if (!R)
          return Fail("input without a register");
        VGPU_ASSERT(R.isVirtual(), "an inline assembly input that is not "
                                   "a virtual register");
        unsigned N = std::max(1u, getNumRegsForValue(V));
        bool Tied = OI.isMatchingInputConstraint();
        if (Tied) {
          // The matched operand is a constraint index. Outputs precede inputs in a constraint
          // string, so GroupOf and FirstRegOf are already filled in for it.
          TiedTo = int(OI.getMatchedOperand());
          // A register already read by this assembly gets its own copy.
          if (Inputs.count(R)) {
            const TargetRegisterClass *RC = getRegClassOf(R);
            Register Copy = N > 1 ? createVirtualRegs(RC, N, 3)
                                  : createResultReg(RC);
            // The copies go in directly before MI, one per register, and rely on the new registers
            // having consecutive ids.
            for (unsigned K = 0; K != N; ++K)
              BuildMI(*FuncInfo.MBB, MI->getIterator(), MIMD,
                      TII.get(TargetOpcode::COPY), Register(Copy.id() + K))
                  .addReg(Register(R.id() + K));
            R = Copy;
          }
          Register Out = FirstRegOf[TiedTo];
          // Register K of the input is hinted towards register K of the output. Out is zero when
          // the matched constraint is not a direct output, and then no hint is set.
          for (unsigned K = 0; K != N && Out; ++K)
            VII.setRegHint(*MF, Register(R.id() + K),
                           VGPURegHint{10, unsigned(Out.id() + K)});
        }
        Inputs.insert(R);
        for (unsigned K = 0; K != N; ++K) {
          Ops.push_back(
              MachineOperand::CreateReg(Register(R.id() + K), false));
          // For a tied input that was copied, R is the copy by now, so the copy is what stays
          // live.
          KeepAlive.push_back(Register(R.id() + K));
        }
        Kind = InlineAsm::Kind::RegUse;
      }
    }

    InlineAsm::Flag F(Kind, Ops.size());
    // The flag word wants the group number of the output, not its constraint index.
    if (TiedTo >= 0)
      F.setMatchingOp(GroupOf[TiedTo]);
    GroupOf[C] = Group++;
    unsigned FlagIdx = MI->getNumOperands();
    MIB.addImm(F);
    for (MachineOperand &MO : Ops)
      MI->addOperand(*MF, MO);
    if (TiedTo >= 0) {
      // The flag word of the output and its first operand.
      unsigned DefFlag = 2;
      // Each step skips one flag word and its registers. If group 0 holds four registers, its flag
      // is at 2 and that of group 1 at 2 + 1 + 4 = 7.
      for (unsigned G = 0; G != GroupOf[TiedTo]; ++G)
        DefFlag += 1 + InlineAsm::Flag(MI->getOperand(DefFlag).getImm())
                           .getNumOperandRegisters();
      for (unsigned K = 0; K != Ops.size(); ++K)
        MI->tieOperands(DefFlag + 1 + K, FlagIdx + 1 + K);
    }
    // Keyed by constraint index rather than group number, so a skipped clobber leaves a gap and
    // does not shift later entries.
    Map[C] = {First, unsigned(Ops.size())};
  }

  // The inputs stay live across the assembly.
  for (Register R : KeepAlive)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::EXTENDREGUSE))
        .addReg(R)
        .addImm(0);
  // The EXTENDREGUSEs are built at the same insertion point after the INLINEASM, so they follow
  // it. Registers of "c" operands and indirect outputs get none.
  return true;
}
