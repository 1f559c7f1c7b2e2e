//===- VGPUFastISelBranches.cpp - Branches, switch and return -------------===//
//
// The terminator selectors. A conditional branch tests a predicate register
// and may be inverted (flags bit 4) so that it falls through into its true
// block; a switch is a chain of equality tests, one new block per case; a
// return ends the main function, a kernel and the yield-save function with
// END, the yield-restore function with NOP and any other function with RETn.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"

using namespace llvm;

namespace {

// Bit 4 makes BRANCH act on the inverse of its predicate, so a place that sets it must also swap
// the target with the other block.
constexpr uint64_t NegatePredicate = 1u << 4;
constexpr uint64_t PredicateOperand = 1u << 24;
// The shift starts from a 64-bit one because bit 59 lies outside a 32-bit int.
constexpr uint64_t ILPred = uint64_t(1) << 59;
// The same condition number as CondEQ among the compares of the address-space casts.
constexpr unsigned CondEQ = 4;

// True when the first operand of the branch's profile metadata is the string il_pred. Ordinary
// weights start with the string branch_weights, so they give false, as does a branch without
// metadata.
bool isILPred(const Instruction *I) {
  MDNode *N = I->getMetadata(LLVMContext::MD_prof);
  if (!N || N->getNumOperands() == 0)
    return false;
  auto *S = dyn_cast<MDString>(N->getOperand(0));
  return S && S->getString() == "il_pred";
}

// Two paths may lead to one block, for instance both arms of a branch, but the successor list must
// hold each edge once.
void addSuccessorOnce(MachineBasicBlock *From, MachineBasicBlock *To) {
  if (!From->isSuccessor(To))
    From->addSuccessor(To);
}

// The return-value registers by component type (architectural numbers of
// R1.Y to R2.W and of HR0.X to HR1.Y).
ArrayRef<uint32_t> returnRegs(MVT VT) {
  // Both lists are built on the first call, once even when several threads select code, and stay
  // unchanged afterwards, so the ArrayRefs handed out remain valid. Their order is the order of
  // the components in the returned value.
  static std::vector<uint32_t> Full, Half;
  static std::once_flag Once;
  std::call_once(Once, [] {
    for (MCRegister R : {VGPU::R1_b, VGPU::R1_c, VGPU::R1_d, VGPU::R2_a,
                         VGPU::R2_b, VGPU::R2_c, VGPU::R2_d})
      Full.push_back(VGPURegisterInfo::toArchReg(R));
    for (MCRegister R : {VGPU::HR0_a, VGPU::HR0_b, VGPU::HR0_c, VGPU::HR0_d,
                         VGPU::HR1_a, VGPU::HR1_b})
      Half.push_back(VGPURegisterInfo::toArchReg(R));
  });
  // Seven full registers serve components over 16 bits, six half registers the rest: an i32 starts
  // at R1.Y, an i16 or an i1 at HR0.X.
  return VT.getSizeInBits() > 16 ? ArrayRef<uint32_t>(Full)
                                 : ArrayRef<uint32_t>(Half);
}

} // namespace

// Asks about the block being selected now. The answer holds until blocks are moved or inserted, as
// emitGetOneBranch and selectSwitch do.
bool VGPUFastISel::isLayoutSuccessor(const MachineBasicBlock *MBB) const {
  return FuncInfo.MBB->isLayoutSuccessor(MBB);
}

// Tells selectRet which functions finish with a single shared END. The yield-restore function is
// not among them and has to be tested for separately.
bool VGPUFastISel::isMainLike() const {
  const Function &F = *FuncInfo.Fn;
  return F.getName() == "main" || F.getName() == "__vorx_internal_yield_save" ||
         vgpu::isKernel(F);
}

// Selects a branch in three steps: choose which block BRANCH names and whether it is inverted, get
// the condition into a predicate register, then emit BRANCH followed by the way to the other
// block.
bool VGPUFastISel::selectBr(const BranchInst *I, unsigned, bool) {
  MachineBasicBlock *T = getMBB(I->getSuccessor(0));
  if (I->isUnconditional()) {
    fastEmitBranch(T, MIMD.getDL());
    return true;
  }
  MachineBasicBlock *F = getMBB(I->getSuccessor(1));
  MachineBasicBlock *Target = T, *Other = F;
  uint64_t Flags = 1 | uint64_t(getUniformityFlag(I)) << 60;
  const Value *Cond = I->getCondition();
  // With the true block next in the layout, BRANCH names the false block and is inverted. For "br
  // c, T, F" with T next this gives an inverted branch to F, and T needs no jump.
  if (isa<CmpInst>(Cond) && Cond->hasOneUse() && isLayoutSuccessor(T)) {
    std::swap(Target, Other);
    Flags |= NegatePredicate;
  }
  if (isILPred(I))
    Flags |= ILPred;
  // A condition is a compare or a call, not both, so this swap cannot undo the one above.
  if ((isCallTo(Cond, "llvm.vgpu.vec.Stx") ||
       isCallTo(Cond, "llvm.vgpu.Stx")) &&
      Cond->hasOneUse() && isLayoutSuccessor(T)) {
    std::swap(Target, Other);
    Flags |= NegatePredicate;
  }
  // GETONE does its own branching and no predicate is needed. It gets T and F in their original
  // order, not Target and Other.
  if (isCallTo(Cond, "llvm.vgpu.getone")) {
    VGPU_ASSERT(T && F, "a getone branch without its blocks");
    emitGetOneBranch(T, F);
    return true;
  }

  // A condition that only branches is made in a predicate register.
  const TargetRegisterClass *RC = nullptr;
  // Branches and kill calls can use a predicate register directly. Any other instruction that
  // reads the condition rules out asking for that class here.
  bool OtherUsers = any_of(Cond->users(), [](const User *U) {
    return isa<Instruction>(U) && !isa<BranchInst>(U) &&
           !isCallTo(U, "llvm.vgpu.kill");
  });
  // The producers listed here are asked for a predicate result. For others RC stays null and the
  // result may need the copy below.
  if (!OtherUsers) {
    auto *CI = dyn_cast<Instruction>(Cond);
    unsigned Opc = CI ? CI->getOpcode() : 0;
    if (Opc == Instruction::And || Opc == Instruction::Or ||
        Opc == Instruction::Xor || Opc == Instruction::ICmp ||
        Opc == Instruction::FCmp || isCallTo(Cond, "llvm.vgpu.Stx") ||
        isCallTo(Cond, "llvm.vgpu.getbit") ||
        isCallTo(Cond, "llvm.vgpu.ldx.compare.exchange.strong.stx") ||
        isCallTo(Cond, "llvm.vgpu.ldx.compare.exchange.weak.stx") ||
        isCallTo(Cond, "llvm.vgpu.vec.Stx"))
      RC = &VGPU::PredRCRegClass;
  }
  Register R = getRegForValue(Cond, RC);
  if (!R)
    return false;
  // BRANCH reads a predicate register, so a condition held in another class is first copied into a
  // new one.
  if (getRegClassOf(R) != &VGPU::PredRCRegClass) {
    Register P = MRI.createVirtualRegister(&VGPU::PredRCRegClass);
    VII.copyPhysReg(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), P, R,
                    false);
    R = P;
  }
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::BRANCH))
      .addReg(R)
      .addMBB(Target)
      .addImm(int64_t(Flags));
  // When both arms are one block there is no second branch to emit, and the edge added below is
  // the one edge needed.
  if (Other != Target)
    fastEmitBranch(Other, MIMD.getDL());
  addSuccessorOnce(FuncInfo.MBB, Target);
  return true;
}

// GETONE names only F, so T has to be reached by falling through and is moved directly behind the
// current block if it is not there yet.
void VGPUFastISel::emitGetOneBranch(MachineBasicBlock *&T,
                                    MachineBasicBlock *&F) {
  VGPU_ASSERT(T && F, "a getone branch without its blocks");
  MachineBasicBlock *Cur = FuncInfo.MBB;
  addSuccessorOnce(Cur, T);
  addSuccessorOnce(Cur, F);
  BuildMI(*Cur, FuncInfo.InsertPt, MIMD, TII.get(VGPU::GETONE))
      .addMBB(F)
      .addImm(1);
  // The block that followed each predecessor is noted before the move, because updateTerminator
  // needs the old layout to tell where a block without a jump used to fall through.
  SmallVector<std::pair<MachineBasicBlock *, MachineBasicBlock *>, 4> Layout;
  for (MachineBasicBlock *P : Cur->predecessors())
    Layout.push_back({P, P->getNextNode()});
  if (!Cur->isLayoutSuccessor(T))
    T->moveAfter(Cur);
  for (auto [P, PreviousLayoutSuccessor] : Layout) {
    MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
    SmallVector<MachineOperand, 4> Cond;
    // analyzeBranch returns false when it understood the terminators. Blocks it cannot analyze are
    // left alone, since updateTerminator depends on that analysis.
    if (!TII.analyzeBranch(*P, TBB, FBB, Cond))
      P->updateTerminator(PreviousLayoutSuccessor);
  }
}

// Builds the chain directly behind the current block. Each new block tests one case, branches to
// its destination on a match and otherwise falls into the next block, so the order of the chain
// must not be disturbed.
bool VGPUFastISel::selectSwitch(const SwitchInst *I, unsigned, bool) {
  MachineBasicBlock *D = getMBB(I->getDefaultDest());
  const Value *CondV = I->getCondition();
  Register Cond = getRegForValue(CondV);
  MVT CondVT = MVT::i32;
  getLegalValueType(CondV->getType(), CondVT);
  if (Cond)
    copyToGPR(Cond, CondVT);
  bool FullCond = Cond && getRegClassOf(Cond) == &VGPU::FullRCRegClass;
  const uint64_t Flags = 1 | PredicateOperand;
  MachineBasicBlock *Own = FuncInfo.MBB, *Cur = Own, *FirstNew = nullptr;
  const BasicBlock *BB = I->getParent();
  // Inserts a block right after the given one and records the fall-through edge between them. The
  // new block belongs to the same IR block as the switch.
  auto NewBlockAfter = [&](MachineBasicBlock *After) {
    MachineBasicBlock *N = MF->CreateMachineBasicBlock(BB);
    MF->insert(std::next(After->getIterator()), N);
    addSuccessorOnce(After, N);
    if (!FirstNew)
      FirstNew = N;
    return N;
  };
  for (const auto &Case : I->cases()) {
    MachineBasicBlock *N = NewBlockAfter(Cur);
    Register P = MRI.createVirtualRegister(&VGPU::PredRCRegClass);
    int64_t V = Case.getCaseValue()->getSExtValue();
    DebugLoc DL = MIMD.getDL();
    // Values from 0 to 1023 go into the compare as an immediate. Others, such as 1024 or a
    // sign-extended -1, are put in a register first.
    if (V >= 0 && V <= 1023) {
      BuildMI(N, DL, TII.get(VGPU::ICMP32ri), P)
          .addReg(Cond)
          .addImm(V)
          .addImm(CondEQ)
          .addImm(int64_t(Flags));
    } else {
      // The constant takes the same width as the condition so that one compare, 32-bit or 16-bit,
      // fits both operands.
      Register T = MRI.createVirtualRegister(FullCond ? &VGPU::FullRCRegClass
                                                      : &VGPU::HalfRCRegClass);
      BuildMI(N, DL, TII.get(FullCond ? VGPU::IMOVri : VGPU::HIMOVri), T)
          .addImm(V)
          .addImm(1);
      BuildMI(N, DL, TII.get(FullCond ? VGPU::ICMP32rr : VGPU::ICMP16rr), P)
          .addReg(Cond)
          .addReg(T)
          .addImm(CondEQ)
          .addImm(int64_t(Flags));
    }
    MachineBasicBlock *C = getMBB(Case.getCaseSuccessor());
    BuildMI(N, DL, TII.get(VGPU::BRANCH))
        .addReg(P)
        .addMBB(C)
        .addImm(int64_t(Flags));
    addSuccessorOnce(N, C);
    Cur = N;
  }
  // If no test matched, the last block falls into the default when that is next, or else into an
  // extra block holding a jump. A switch without cases takes the same path, starting from its own
  // block.
  if (Cur->isLayoutSuccessor(D)) {
    addSuccessorOnce(Cur, D);
  } else {
    MachineBasicBlock *E = NewBlockAfter(Cur);
    BuildMI(E, MIMD.getDL(), TII.get(VGPU::JUMP)).addMBB(D).addImm(1);
    addSuccessorOnce(E, D);
  }
  if (FirstNew && !Own->isLayoutSuccessor(FirstNew)) {
    BuildMI(*Own, FuncInfo.InsertPt, MIMD, TII.get(VGPU::JUMP))
        .addMBB(FirstNew)
        .addImm(1);
    addSuccessorOnce(Own, FirstNew);
  }
  return true;
}

// Copies the value into the return registers, then emits the instruction that fits the kind of
// function. ExitBlock and ExitInstr carry the one END from the first return to the later ones.
bool VGPUFastISel::selectRet(const ReturnInst *I) {
  const Value *V = I->getReturnValue();
  MVT VT = MVT::isVoid;
  if (V) {
    Type *T = V->getType();
    // A 64-bit integer is returned as 32-bit components and so uses the full-register list.
    if (T->isIntegerTy(64))
      VT = MVT::i32;
    else if (!getLegalValueType(T, VT) || VT == MVT::Other)
      return false;
  }
  HasReturn = true;
  auto *Info = MF->getInfo<VGPUMachineFunctionInfo>();
  if (V) {
    Register R = getRegForValue(V);
    if (!R)
      return false;
    MVT CompVT = VT.isVector() ? VT.getVectorElementType() : VT;
    unsigned N = countRegsForType(V->getType(), DL);
    ArrayRef<uint32_t> Regs = returnRegs(CompVT);
    // More components than the list holds is the convention's failure.
    if (N > Regs.size())
      return false;
    // The first return with a value fixes the live-out list. Later ones return the same type and
    // would fill in the same registers.
    if (Info && Info->LiveOuts.empty())
      Info->LiveOuts.assign(Regs.begin(), Regs.begin() + N);
    VTM.startReturnRecords(*FuncInfo.Fn, N);
    // Component K sits in the K-th register from R. A <3 x i32> thus goes to R1.Y, R1.Z and R1.W.
    for (unsigned K = 0; K != N; ++K) {
      VTM.addReturnRecord(*FuncInfo.Fn, Regs[K]);
      VII.copyPhysReg(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(),
                      VGPURegisterInfo::fromArchReg(Regs[K]),
                      Register(R.id() + K), false);
    }
  }
  // The implicit uses keep the copies into the return registers alive; without a reader they would
  // count as dead.
  auto AddLiveOuts = [&](MachineInstrBuilder &MIB) {
    if (Info)
      for (uint32_t A : Info->LiveOuts)
        MIB.addReg(VGPURegisterInfo::fromArchReg(A), RegState::Implicit);
  };
  // Tested before isMainLike, which is false for this function and would lead to RETn.
  if (FuncInfo.Fn->getName() == "__vorx_internal_yield_restore") {
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::NOP))
            .addImm(0)
            .addImm(0x1001);
    AddLiveOuts(MIB);
    return true;
  }
  if (!isMainLike()) {
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::RETn))
            .addImm(0);
    AddLiveOuts(MIB);
    return true;
  }
  if (!ExitInstr) {
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::END))
            .addImm(0);
    AddLiveOuts(MIB);
    ExitBlock = FuncInfo.MBB;
    ExitInstr = MIB;
    return true;
  }
  // Another return of a main-like function jumps to the one END, which
  // then starts a block of its own.
  if (ExitInstr->getIterator() != ExitBlock->begin()) {
    // The instructions ahead of END belong to the first return, such as its copies, and must not
    // run for this one. END moves to a new block that the old one falls into; a third return finds
    // END at the start of its block and splits nothing.
    MachineBasicBlock *Tail =
        MF->CreateMachineBasicBlock(ExitBlock->getBasicBlock());
    MF->insert(std::next(ExitBlock->getIterator()), Tail);
    Tail->splice(Tail->end(), ExitBlock, ExitInstr->getIterator(),
                 ExitBlock->end());
    ExitBlock->addSuccessor(Tail);
    ExitBlock = Tail;
  }
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::JUMP))
      .addMBB(ExitBlock)
      .addImm(1);
  addSuccessorOnce(FuncInfo.MBB, ExitBlock);
  return true;
}
