//===- VGPUInstrInfoQueriesTest.cpp - Copies, groups, placement, globals --===//

#include "VGPUTestMachineFunction.h"

#include "VGPUInstrQueries.h"
#include "VGPURegisterInfo.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu_test;
using TII = VGPUInstrInfo;

namespace {

class VGPUInstrInfoQueries : public MachineInstrTest {
public:
  MachineRegisterInfo &mri() { return MF->getRegInfo(); }
  Register vreg(const TargetRegisterClass *RC) { return mri().createVirtualRegister(RC); }
  // Kind 0 serves as no hint, and the loops below set it again to test one register at a time.
  void hint(Register R, uint32_t Kind) { TII::setRegHint(*MF, R, {Kind, 0}); }
  // Asks the target machine that is in place at the time of the call, so it must come after
  // setUpFor when the chip changes.
  bool flag(unsigned Bit) { return vgpu_mi::chipFeatureFlag(*TM->getSubtargetImpl(), Bit); }
};

TEST_F(VGPUInstrInfoQueries, FakeStoreUses) {
  Register V = vreg(&VGPU::FullRCRegClass), W = vreg(&VGPU::FullRCRegClass);
  MachineInstr *Def = append(VGPU::FMOVrr, {Op::def(V), Op::reg(W), Op::imm(15)});
  // An ordinary read of V must not be enough for a yes.
  append(VGPU::FADDrr, {Op::def(W), Op::reg(V), Op::reg(V), Op::imm(15)});
  EXPECT_FALSE(TII::feedsFakeStore(*Def));
  for (unsigned Opc : {unsigned(VGPU::FAKESTORE), unsigned(VGPU::FAKESTOREv1)}) {
    SCOPED_TRACE(TII::getOpcodeName(Opc));
    // V is operand 0 in one form and operand 1, behind W, in the other, so looking at the first
    // operand alone would miss FAKESTOREv1. Each store is erased before the next one is added, so
    // that it is tested by itself.
    MachineInstr *Store = Opc == VGPU::FAKESTORE
                              ? append(Opc, {Op::reg(V)})
                              : append(Opc, {Op::reg(W), Op::reg(V), Op::imm(0)});
    EXPECT_TRUE(TII::feedsFakeStore(*Def));
    Store->eraseFromParent();
  }
  // A fake store of another register does not count.
  append(VGPU::FAKESTORE, {Op::reg(W)});
  EXPECT_FALSE(TII::feedsFakeStore(*Def));
}

TEST_F(VGPUInstrInfoQueries, PlainRegCopies) {
  Register F1 = vreg(&VGPU::FullRCRegClass), F2 = vreg(&VGPU::FullRCRegClass);
  Register H1 = vreg(&VGPU::HalfRCRegClass), H2 = vreg(&VGPU::HalfRCRegClass);
  Register U1 = vreg(&VGPU::UGPRCRegClass), U2 = vreg(&VGPU::UGPRCRegClass);
  struct Case {
    unsigned Opc;
    Register D, S;
    int64_t Flags;
    bool Plain;
  } Cases[] = {
      {VGPU::FMOVrr, F1, F2, 15, true},
      {VGPU::FMOVrr, F1, F2, 15 | (1 << 24), true}, // write mask and bit 24 only
      {VGPU::FMOVrr, F1, F2, 15 | (1 << 4), false},  // any other modifier
      {VGPU::HFMOVrr, H1, H2, 1, true},
      {VGPU::FMOVrr, F1, H2, 15, false}, // classes differ
      {VGPU::FMOVrr, U1, U2, 15, false}, // not a general class
      {VGPU::IADDrr, F1, F2, 15, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(TII::getOpcodeName(C.Opc)) + " " + std::to_string(C.Flags));
    // IADDrr takes two sources, so S is given twice.
    MachineInstr *MI = C.Opc == VGPU::IADDrr
                           ? append(C.Opc, {Op::def(C.D), Op::reg(C.S), Op::reg(C.S), Op::imm(C.Flags)})
                           : append(C.Opc, {Op::def(C.D), Op::reg(C.S), Op::imm(C.Flags)});
    EXPECT_EQ(TII::isPlainRegCopy(*MI), C.Plain);
  }
  // Run hints on either side.
  MachineInstr *Mov = append(VGPU::FMOVrr, {Op::def(F1), Op::reg(F2), Op::imm(15)});
  // The source is tested while F1 has kind 0, then the destination while F2 has kind 0. The two
  // sides follow different rules: the source accepts 0, 5, 6 and 10, while the destination refuses
  // 3, 4 and 8. Kind 7, for instance, fails on F2 and passes on F1.
  for (uint32_t K = 0; K <= 10; ++K) {
    SCOPED_TRACE(K);
    hint(F2, K);
    bool SrcOk = !((K >= 1 && K <= 4) || (K >= 7 && K <= 9));
    EXPECT_EQ(TII::isPlainRegCopy(*Mov), SrcOk);
    hint(F2, 0);
    hint(F1, K);
    EXPECT_EQ(TII::isPlainRegCopy(*Mov), !(K == 3 || K == 4 || K == 8));
    hint(F1, 0);
  }
}

TEST_F(VGPUInstrInfoQueries, GroupableVRegs) {
  Register V = vreg(&VGPU::FullRCRegClass), W = vreg(&VGPU::FullRCRegClass);
  MachineInstr *Def = append(VGPU::FMOVrr, {Op::def(V), Op::reg(W), Op::imm(15)});
  for (uint32_t K = 0; K <= 9; ++K) {
    SCOPED_TRACE(K);
    hint(V, K);
    EXPECT_EQ(TII::isGroupableVReg(V, *Def), !(K == 1 || K == 4 || K == 5));
  }
  // Back to an accepted kind, so that the refusal below comes from the extended use. Erasing that
  // use brings the yes back.
  hint(V, 0);
  MachineInstr *Ext = append(VGPU::EXTENDREGUSE, {Op::reg(V)});
  EXPECT_FALSE(TII::isGroupableVReg(V, *Def));
  Ext->eraseFromParent();
  EXPECT_TRUE(TII::isGroupableVReg(V, *Def));
  // With no extended use to answer first, a physical register is an error and not a plain no.
  EXPECT_THROW(TII::isGroupableVReg(Register(VGPU::R1_a), *Def), vgpu::FatalError);
  // An extended use answers before the register's kind is asked.
  append(VGPU::EXTENDREGUSE, {Op::reg(VGPU::R1_a)});
  EXPECT_FALSE(TII::isGroupableVReg(Register(VGPU::R1_a), *Def));
}

TEST_F(VGPUInstrInfoQueries, DerivativeTexOps) {
  struct Case {
    const char *Name;
    bool OnMk1, Elsewhere;
    uint8_t DsPP;
  } Cases[] = {
      {"DSXPP1D", true, true, 1},  {"DSYPP3D", true, true, 1},   {"FDSX1D", true, true, 0},
      {"HFDSY3D", true, true, 0},  {"GETLODr", true, true, 0},   {"FSAMi", true, true, 0},
      {"ISAMBr", true, true, 0},   {"USAMr", true, true, 0},     {"FSAMGQi", true, false, 0},
      {"USAMGQr", true, false, 0}, {"FSAMLi", false, false, 0},  {"FSAMGQA1i", false, false, 0},
      {"FADDrr", false, false, 0},
  };
  // Two chips are needed because FSAMGQi and USAMGQr count on Mk1 and not elsewhere. The third
  // character of the triple is the digit that the Mk1 check compares.
  for (const char *Triple : {"mk1av1-mobile-win32", "mk4kv1-unknown-unknown"}) {
    setUpFor(Triple);
    bool Mk1 = TM->getSubtargetImpl()->isMk1();
    EXPECT_EQ(Mk1, Triple[2] == '1');
    for (const Case &C : Cases) {
      SCOPED_TRACE(std::string(Triple) + " " + C.Name);
      unsigned Opc = TII::findOpcodeByName(C.Name);
      ASSERT_NE(Opc, 0u);
      // No operands are added, so the answer has to come from the opcode and the chip.
      MachineInstr *MI = append(Opc, {});
      // 7 is not a value expected from the call, so an untouched Out can be told from one set to
      // 1.
      uint8_t Out = 7;
      EXPECT_EQ(TII::isDerivativeTexOp(*MI, Out), Mk1 ? C.OnMk1 : C.Elsewhere);
      EXPECT_EQ(Out, C.DsPP ? 1 : 7); // left alone unless a DSXPP/DSYPP form
    }
  }
}

// Operand placement over chips with and without flag 51 (no chip of the
// tables sets flag 37; the rule is followed all the same).
TEST_F(VGPUInstrInfoQueries, ConstAndUniformPlacement) {
  Register Const(VGPURegisterInfo::fromArchReg(VGPURegisterInfo::FullSlotBase + 4));
  // Indexed by flag 51, one entry for each setting. The checks after the loop fail if the chips
  // agree on the flag, since the expectations built from F51 would then cover just one case.
  bool Seen51[2] = {false, false};
  for (const char *Triple : {"mk1av1-mobile-win32", "mk2av1-mobile-win32", "mk3lv1-mobile-win32",
                             "mk4kv1-unknown-unknown", "mk4lv1-mobile-win32"}) {
    SCOPED_TRACE(Triple);
    setUpFor(Triple);
    bool F37 = flag(37), F51 = flag(51);
    Seen51[F51] = true;
    Register D = vreg(&VGPU::FullRCRegClass), S = vreg(&VGPU::FullRCRegClass);
    // A constant register and an immediate: T is 2 unless flag 37 drops the
    // immediate.
    MachineInstr *Add = append(VGPU::FADDri, {Op::def(D), Op::reg(Const), Op::imm(3), Op::imm(15)});
    EXPECT_EQ(TII::canHoldConstReg(*Add, 1), F37);
    // In this add a uniform register has to meet the condition for a constant one and also needs
    // flag 51 unset.
    EXPECT_EQ(TII::canHoldUniformReg(*Add, 1), F37 && !F51);
    // Two plain registers: both may move to constant registers; uniform ones
    // only without flag 51.
    MachineInstr *Add2 = append(VGPU::FADDrr, {Op::def(D), Op::reg(S), Op::reg(D), Op::imm(15)});
    EXPECT_TRUE(TII::canHoldConstReg(*Add2, 1));
    EXPECT_TRUE(TII::canHoldConstReg(*Add2, 2));
    EXPECT_EQ(TII::canHoldUniformReg(*Add2, 2), !F51);
    // The same register in both sources.
    MachineInstr *Add3 = append(VGPU::FADDrr, {Op::def(D), Op::reg(S), Op::reg(S), Op::imm(15)});
    EXPECT_FALSE(TII::canHoldConstReg(*Add3, 1));
    EXPECT_FALSE(TII::canHoldUniformReg(*Add3, 2));
    // The other source a constant register.
    MachineInstr *Add4 = append(VGPU::FADDrr, {Op::def(D), Op::reg(S), Op::reg(Const), Op::imm(15)});
    EXPECT_FALSE(TII::canHoldConstReg(*Add4, 1));
    EXPECT_FALSE(TII::canHoldUniformReg(*Add4, 1));
    // Moves keep uniform sources whatever flag 51 says, except into SGPRC.
    MachineInstr *Mov = append(VGPU::FMOVrr, {Op::def(D), Op::reg(S), Op::imm(15)});
    EXPECT_TRUE(TII::canHoldUniformReg(*Mov, 1));
    Register SG = vreg(&VGPU::SGPRCRegClass);
    MachineInstr *Mov2 = append(VGPU::FMOVrr, {Op::def(SG), Op::reg(S), Op::imm(15)});
    EXPECT_FALSE(TII::canHoldUniformReg(*Mov2, 1));
    // SGPRC as the destination rules out uniform sources; a constant source is still accepted.
    EXPECT_TRUE(TII::canHoldConstReg(*Mov2, 1));
    // A copy takes a constant only as its source.
    MachineInstr *Copy = append(TargetOpcode::COPY, {Op::def(D), Op::reg(S)});
    EXPECT_TRUE(TII::canHoldConstReg(*Copy, 1));
    EXPECT_FALSE(TII::canHoldConstReg(*Copy, 0));
    // Operand 0 is the destination of the copy: a uniform register may stand there, a constant one
    // may not.
    EXPECT_TRUE(TII::canHoldUniformReg(*Copy, 0));
  }
  EXPECT_TRUE(Seen51[0]);
  EXPECT_TRUE(Seen51[1]);
}

TEST_F(VGPUInstrInfoQueries, ConstGlobalIntValues) {
  Type *I8 = Type::getInt8Ty(Ctx);
  // The module owns a global created in it, so nothing is deleted here.
  auto Global = [&](const char *Name, Type *T, Constant *Init, bool IsConst) {
    return new GlobalVariable(*M, T, IsConst, GlobalValue::ExternalLinkage, Init, Name);
  };
  GlobalVariable *C255 = Global("c255", I8, ConstantInt::get(I8, 255), true);
  GlobalVariable *Var = Global("var", I8, ConstantInt::get(I8, 1), false);
  GlobalVariable *Decl = Global("decl", I8, nullptr, true);
  GlobalVariable *Flt = Global("flt", Type::getFloatTy(Ctx),
                               ConstantFP::get(Type::getFloatTy(Ctx), 1.0), true);
  Type *I128 = Type::getInt128Ty(Ctx);
  GlobalVariable *Wide = Global("wide", I128, ConstantInt::get(I128, APInt(128, 1) << 100), true);
  // Sign-extended to 128 bits, this reads as 2^128 - 2 when taken as unsigned, far too wide for
  // the 32-bit result, but as plain -2 when taken as signed. The value of Wide does not fit in
  // either reading.
  GlobalVariable *WideSmall = Global("wides", I128, ConstantInt::get(I128, -2, true), true);
  Register R = vreg(&VGPU::FullRCRegClass), D = vreg(&VGPU::FullRCRegClass);
  MachineInstr *MI = append(VGPU::FMOVrr, {Op::def(D), Op::reg(R), Op::imm(15)});
  const MachineOperand &MO = MI->getOperand(1);
  uint32_t V = 0;
  EXPECT_FALSE(TII::getConstGlobalIntValue(MO, V, true)); // no record
  EXPECT_FALSE(TII::getConstGlobalIntValue(MI->getOperand(2), V, true)); // no register

  // Each call gives R another record and the latest one answers, so a single move serves all the
  // cases.
  auto Bind = [&](const Value *G) {
    VGPUValueRecord Rec;
    Rec.V = G;
    TM->addRegRecord(R.id(), Rec);
  };
  Bind(C255);
  // The last argument chooses how the value is widened to 32 bits. The i8 constant is 0xFF:
  // zero-extended it stays 255, sign-extended it is -1, which is 0xFFFFFFFF.
  ASSERT_TRUE(TII::getConstGlobalIntValue(MO, V, true));
  EXPECT_EQ(V, 255u);
  ASSERT_TRUE(TII::getConstGlobalIntValue(MO, V, false));
  EXPECT_EQ(V, 0xFFFFFFFFu);
  // Each of the three is refused for its own reason: one can be written at run time, one has no
  // initializer, and one is not an integer.
  for (const GlobalVariable *G : {Var, Decl, Flt}) {
    SCOPED_TRACE(G->getName().str());
    Bind(G);
    EXPECT_FALSE(TII::getConstGlobalIntValue(MO, V, true));
  }
  Bind(WideSmall); // -2 fits as a signed value, not as an unsigned one
  ASSERT_TRUE(TII::getConstGlobalIntValue(MO, V, false));
  EXPECT_EQ(V, 0xFFFFFFFEu);
  // A constant that exists but does not fit is an error, which keeps it apart from the false that
  // means no constant was found.
  EXPECT_THROW(TII::getConstGlobalIntValue(MO, V, true), vgpu::FatalError);
  Bind(Wide);
  EXPECT_THROW(TII::getConstGlobalIntValue(MO, V, false), vgpu::FatalError);
}

} // namespace
