//===- VGPUInstrInfoHooksTest.cpp - Builders, hooks, latency, tables ------===//

#include "VGPUTestMachineFunction.h"

#include "VGPUTargetTransformInfo.h"
#include "VGPUUniformRegState.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <fstream>
#include <regex>

using namespace llvm;
using namespace vgpu_test;
using TII = VGPUInstrInfo;

namespace {

// The old numbering: the rows of the master table in their sorted order.
std::vector<std::string> tableNames() {
  std::ifstream In(std::string(VGLC_SOURCE_DIR) + "/llvm/lib/Target/Pelix/VGPUOpcodes.def");
  std::vector<std::string> Names;
  std::string Line;
  std::regex Row("^VGPU_OPCODE\\(([A-Za-z0-9_]+),");
  std::smatch Mt;
  while (std::getline(In, Line))
    if (std::regex_search(Line, Mt, Row))
      Names.push_back(Mt[1]);
  return Names;
}

// The name search over neighbours o-1, o+1, ... o-6, o+6, the last match winning.
std::string nameSearch(const std::vector<std::string> &Names, size_t O, unsigned Src,
                       char C, unsigned Back) {
  const std::string &N = Names[O];
  // P is where the letter of source Src stands, counted from the Back letters that end the name.
  // FADDrr with Back 2 and Src 1 gives 6 - 2 + 1 = 5, the last letter. The name must have at least
  // Back letters, or the subtraction wraps.
  size_t L = N.size(), P = L - Back + Src;
  std::string Found;
  // Found is overwritten instead of returned at once, so a farther row beats a nearer one, and at
  // equal distance the row after O beats the row before it. Row O itself is not visited.
  for (int K = 1; K <= 6; ++K)
    for (int Sign : {-1, 1}) {
      long I = long(O) + Sign * K;
      if (I < 0 || size_t(I) >= Names.size())
        continue;
      const std::string &M = Names[I];
      // The equal length is tested first, which keeps M[P] in range. The two compares then make
      // everything before and after P agree, so the names can differ in that one letter alone.
      if (M.size() == L && M[P] == C && M.compare(0, P, N, 0, P) == 0 &&
          M.compare(P + 1, std::string::npos, N, P + 1, std::string::npos) == 0)
        Found = M;
    }
  return Found;
}

} // namespace

TEST(VGPUInstrInfoBuilders, VariantOpcodesMatchTheNameSearch) {
  initVGPUInstrInfoRecord();
  EXPECT_EQ(TII::getALUVariantOpcode(VGPU::FADDrr, 1, 'i'), unsigned(VGPU::FADDri));
  EXPECT_EQ(TII::getALUVariantOpcode(VGPU::FMAD32rrr, 0, 'a'), unsigned(VGPU::FMAD32arr));
  // Zero means that there is no variant. The three queries from here reach it in different ways:
  // no sibling with that letter, a move, and a generic opcode.
  EXPECT_EQ(TII::getALUVariantOpcode(VGPU::FADDrr, 1, 'q'), 0u);
  EXPECT_EQ(TII::getALUVariantOpcode(VGPU::FMOVrr, 0, 'i'), 0u); // a move
  EXPECT_EQ(TII::getALUVariantOpcode(TargetOpcode::COPY, 0, 'r'), 0u);
  std::vector<std::string> Names = tableNames();
  // Stops the test when the table could not be opened, since an empty list would run the loop zero
  // times. The number must follow the table when rows are added or removed.
  ASSERT_EQ(Names.size(), 1753u);
  unsigned Checked = 0;
  for (size_t O = 0; O < Names.size(); ++O) {
    unsigned Opc = TII::findOpcodeByName(Names[O]);
    ASSERT_NE(Opc, 0u) << Names[O];
    unsigned Cat = TII::getOpcodeCategory(Opc);
    if (Cat != CatALU2 && Cat != CatALU3)
      continue;
    unsigned Back = Cat == CatALU3 ? 3 : 2;
    for (unsigned S = 0; S < Back; ++S)
      for (char C : {'r', 'i', 'a'}) {
        std::string Want = nameSearch(Names, O, S, C, Back);
        unsigned Got = TII::getALUVariantOpcode(Opc, S, C);
        if (Want.empty())
          continue; // a sibling beyond six rows is found by name only
        EXPECT_EQ(Got ? TII::getOpcodeName(Got) : "", Want) << Names[O] << S << C;
        ++Checked;
      }
  }
  // The loop passes over other categories and empty searches, so this floor keeps the test from
  // succeeding with hardly a comparison made.
  EXPECT_GT(Checked, 500u);
}

TEST(VGPUInstrInfoBuilders, MoveOpcodesLoadMapsAndCodes) {
  EXPECT_EQ(TII::getMoveOpcode(MVT::f32, false, true, true), 0u);
  EXPECT_EQ(TII::getMoveOpcode(MVT::f32, true, true, true), unsigned(VGPU::FMOVri));
  EXPECT_EQ(TII::getMoveOpcode(MVT::i8, false, true, false), unsigned(VGPU::HIMOVra));
  EXPECT_EQ(TII::getMoveOpcode(MVT::i64, false, false, false), 0u);
  EXPECT_EQ(TII::getMoveOpcodeForRegClass(&VGPU::HalfCCRegClass, false, false, false),
            unsigned(VGPU::HFMOVrr)); // f16 before i16
  // The way back does not restore the type: ILOADp goes to its vector load, and the scalar load of
  // that one is FLOADp.
  EXPECT_EQ(TII::getScalarLoadOpcode(TII::getVectorLoadOpcode(VGPU::ILOADp)),
            unsigned(VGPU::FLOADp));
  EXPECT_EQ(TII::getVectorLoadOpcode(VGPU::HILOADlw), unsigned(VGPU::VLOAD16lw));
  EXPECT_THROW(TII::getVectorLoadOpcode(VGPU::ILOAD_NOREL), vgpu::FatalError);
  // Swapping is its own inverse: 0 and 3 trade places, as do 1 and 2, and 4 and 5. Code 6 is the
  // first one refused.
  const unsigned Swapped[] = {3, 2, 1, 0, 5, 4};
  for (unsigned CC = 0; CC < 6; ++CC)
    EXPECT_EQ(TII::getSwappedCondCode(CC), Swapped[CC]);
  EXPECT_THROW(TII::getSwappedCondCode(6), vgpu::FatalError);
  EXPECT_EQ(TII::getIntMemDataType(8, true), 7u);
  EXPECT_EQ(TII::getIntMemDataType(16, false), 2u);
  EXPECT_THROW(TII::getIntMemDataType(64, false), vgpu::FatalError);
}

class VGPUInstrInfoHooks : public MachineInstrTest {
public:
  const VGPUInstrInfo &ii() { return *TM->getInstrInfo(); }
  MachineRegisterInfo &mri() { return MF->getRegInfo(); }
};

TEST_F(VGPUInstrInfoHooks, BuildersAndCombineVecs) {
  Register H = mri().createVirtualRegister(&VGPU::HalfRCRegClass);
  MachineInstr *M1 = TII::buildMove(*MBB, MBB->end(), H, MachineOperand::CreateImm(3));
  EXPECT_EQ(M1->getOpcode(), unsigned(VGPU::HFMOVri));
  EXPECT_EQ(M1->getOperand(2).getImm(), 1);
  VGPUInstrBuilder B, B2;
  TII::buildMultiCopy(B, *MBB, MBB->end(), 3, MVT::f32, false, DebugLoc());
  TII::addImmOperand(B2, B, 42);
  ASSERT_EQ(B.MI->getNumOperands(), 2u);
  EXPECT_EQ(B.MI->getOperand(0).getImm(), int64_t(VGPU::FMOVrr));
  EXPECT_EQ(B.MI->getOperand(1).getImm(), 42);
  EXPECT_THROW(TII::buildMultiCopy(B, *MBB, MBB->end(), 5, MVT::f32, false, DebugLoc()),
               vgpu::FatalError);
  SmallVector<Register, 6> Regs;
  for (int I = 0; I < 6; ++I)
    Regs.push_back(mri().createVirtualRegister(&VGPU::FullRCRegClass));
  MBB->clear();
  // Six registers are split with the larger group first, four and then two. Without the clear
  // before it, the move built above would be counted in the block size too.
  TII::buildExtendRegUses(*MBB, MBB->end(), Regs, 6);
  ASSERT_EQ(MBB->size(), 2u);
  EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::EXTENDREGUSE4));
  EXPECT_EQ(MBB->back().getOpcode(), unsigned(VGPU::EXTENDREGUSE2));

  // COMBINEVEC2 whose operands have one use each, then several uses.
  MBB->clear();
  Register D = mri().createVirtualRegister(&VGPU::FullRCRegClass);
  // Clearing the block also removed the extended uses, so Regs[0] and Regs[1] are each read once
  // here. The two moves that follow give each register a second read, and the answer turns to
  // false.
  MachineInstr *CV = append(VGPU::COMBINEVEC2,
                            {Op::def(D), Op::reg(Regs[0]), Op::reg(Regs[1]), Op::imm(1)});
  EXPECT_TRUE(ii().isCombineVecMostlySingleUse(*CV));
  append(VGPU::FMOVrr, {Op::def(D), Op::reg(Regs[0]), Op::imm(1)});
  append(VGPU::FMOVrr, {Op::def(D), Op::reg(Regs[1]), Op::imm(1)});
  EXPECT_FALSE(ii().isCombineVecMostlySingleUse(*CV)); // 3 < 2 * 2
}

TEST_F(VGPUInstrInfoHooks, BranchRoundTrips) {
  MachineBasicBlock *T = MF->CreateMachineBasicBlock(), *Fb = MF->CreateMachineBasicBlock();
  MF->push_back(T);
  MF->push_back(Fb);
  MachineBasicBlock *TB = nullptr, *FB = nullptr;
  SmallVector<MachineOperand, 8> Cond;
  // analyzeBranch returns false when it understood the block. A null TB with an empty Cond then
  // means that control falls through.
  EXPECT_FALSE(ii().analyzeBranch(*MBB, TB, FB, Cond)); // empty
  EXPECT_TRUE(TB == nullptr && Cond.empty());
  append(VGPU::BRAA, {Op::reg(VGPU::P0_a), Op::reg(VGPU::P0_b), Op::block(T), Op::imm(0x10)});
  append(VGPU::JUMP, {Op::block(Fb), Op::imm(1)});
  ASSERT_FALSE(ii().analyzeBranch(*MBB, TB, FB, Cond));
  EXPECT_EQ(TB, T);
  EXPECT_EQ(FB, Fb);
  // Cond holds the opcode, both predicate registers and the flag word. The target travels in TB
  // instead, and insertBranch puts it back as operand 2.
  ASSERT_EQ(Cond.size(), 4u);
  int Bytes = 0;
  EXPECT_EQ(ii().removeBranch(*MBB, &Bytes), 2u);
  EXPECT_TRUE(MBB->empty());
  EXPECT_EQ(ii().insertBranch(*MBB, TB, FB, Cond, DebugLoc()), 2u);
  EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::BRAA));
  EXPECT_EQ(MBB->front().getOperand(2).getMBB(), T);
  EXPECT_EQ(MBB->front().getOperand(3).getImm(), 0x10);
  EXPECT_EQ(MBB->back().getOpcode(), unsigned(VGPU::JUMP));

  // Reversal: BRAA to BRAO with both negate bits flipped, twice back.
  SmallVector<MachineOperand, 8> R = Cond;
  // False means that the reversal was done. Not (a and b) equals (not a) or (not b), so the opcode
  // and both negate bits must change together. Flags 0x10 ^ 0x50 give 0x40, and the second
  // reversal gives 0x10 again.
  EXPECT_FALSE(ii().reverseBranchCondition(R));
  EXPECT_EQ(R[0].getImm(), int64_t(VGPU::BRAO));
  EXPECT_EQ(R.back().getImm(), 0x10 ^ 0x50);
  EXPECT_FALSE(ii().reverseBranchCondition(R));
  EXPECT_EQ(R[0].getImm(), int64_t(VGPU::BRAA));
  EXPECT_EQ(R.back().getImm(), 0x10);

  // BRAC partner bits; SHPS survives removal and insertion.
  MBB->clear();
  append(VGPU::BRAC, {Op::imm(0), Op::imm(0), Op::imm(0), Op::imm(0), Op::imm(17),
                      Op::reg(VGPU::R1_a), Op::block(T), Op::imm(1)});
  Cond.clear();
  ASSERT_FALSE(ii().analyzeBranch(*MBB, TB, FB, Cond));
  // The opcode and the seven operands other than the target make eight entries. An operand n in
  // front of the target sits at Cond[n + 1], so the 17 of operand 4 is Cond[5].
  ASSERT_EQ(Cond.size(), 8u);
  EXPECT_FALSE(ii().reverseBranchCondition(Cond));
  // 17 and its partner 19 differ by the bit of value 2. A value without a partner, such as the 5
  // set next, ends in an error.
  EXPECT_EQ(Cond[5].getImm(), 19);
  Cond[5].setImm(5);
  EXPECT_THROW(ii().reverseBranchCondition(Cond), vgpu::FatalError);
  MBB->clear();
  append(VGPU::SHPS, {Op::block(T), Op::imm(7)});
  Cond.clear();
  ASSERT_FALSE(ii().analyzeBranch(*MBB, TB, FB, Cond));
  EXPECT_EQ(Cond.size(), 2u);
  // True means that the branch was not reversed. Cond, here the opcode and the 7, still serves to
  // insert it again below.
  EXPECT_TRUE(ii().reverseBranchCondition(Cond));
  EXPECT_EQ(ii().removeBranch(*MBB), 1u);
  EXPECT_EQ(ii().insertBranch(*MBB, TB, nullptr, Cond, DebugLoc()), 1u);
  EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::SHPS));
  EXPECT_EQ(MBB->front().getOperand(0).getMBB(), T);
  EXPECT_EQ(MBB->front().getOperand(1).getImm(), 7);

  // END cannot be analysed; a CALL falls through.
  MBB->clear();
  append(VGPU::END, {Op::imm(1)});
  EXPECT_TRUE(ii().analyzeBranch(*MBB, TB, FB, Cond));
}

TEST_F(VGPUInstrInfoHooks, CopiesAndSpills) {
  Register F = mri().createVirtualRegister(&VGPU::FullRCRegClass);
  Register H = mri().createVirtualRegister(&VGPU::HalfRCRegClass);
  Register P = mri().createVirtualRegister(&VGPU::PredRCRegClass);
  Register HC = mri().createVirtualRegister(&VGPU::HalfCCRegClass);
  Register U = mri().createVirtualRegister(&VGPU::UGPRCRegClass);
  EXPECT_THROW(ii().emitCopy(*MBB, MBB->end(), DebugLoc(), H, F, false), vgpu::FatalError);
  EXPECT_THROW(ii().emitCopy(*MBB, MBB->end(), DebugLoc(), F, P, false), vgpu::FatalError);
  // Both refusals come before anything is inserted, so no half-made copy is left in the block.
  EXPECT_TRUE(MBB->empty());
  // A condition register reaches a predicate in three steps: its value is moved out, masked with
  // an immediate and then compared.
  ii().emitCopy(*MBB, MBB->end(), DebugLoc(), P, HC, false);
  ASSERT_EQ(MBB->size(), 3u);
  auto It = MBB->begin();
  EXPECT_EQ(It->getOpcode(), unsigned(VGPU::HIMOVrr));
  EXPECT_EQ(It->getOperand(2).getImm(), 0);
  // The iterator advances inside the checks, so their order must stay as it is.
  EXPECT_EQ((++It)->getOpcode(), unsigned(VGPU::HANDri));
  EXPECT_EQ((++It)->getOpcode(), unsigned(VGPU::ICMP16ri));
  EXPECT_EQ(It->getOperand(4).getImm(), 1 | (1 << 24));
  MBB->clear();
  ii().emitCopy(*MBB, MBB->end(), DebugLoc(), F, U, true);
  EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::FMOVrr));
  EXPECT_EQ(MBB->front().getOperand(2).getImm(), 15);
  MBB->clear();
  ii().loadRegFromStackSlot(*MBB, MBB->end(), U, 0, &VGPU::UGPRCRegClass, nullptr, Register());
  ASSERT_EQ(MBB->size(), 2u);
  EXPECT_EQ(MBB->front().getOperand(0).getReg(), Register(VGPU::HW_TREG32));
  // The rows take the reload: the private load writes the transfer
  // temporary, the move takes it into the uniform register. A private load
  // straight into a uniform register, virtual or physical, is refused.
  setVGPUUniformResults(*MBB->getParent(), true);
  StringRef Err;
  for (MachineInstr &MI : *MBB)
    EXPECT_TRUE(ii().verifyInstruction(MI, Err)) << Err.str();
  for (Register Into : {Register(VGPU::UR0_a), U}) {
    MBB->front().getOperand(0).setReg(Into);
    EXPECT_FALSE(ii().verifyInstruction(MBB->front(), Err)) << Into.id();
  }
  setVGPUUniformResults(*MBB->getParent(), false);
  MBB->clear();
  ii().storeRegToStackSlot(*MBB, MBB->end(), U, false, 0, &VGPU::UGPRCRegClass, nullptr,
                           Register());
  // Unlike the reload, the store needs no temporary: FSTOREp reads the uniform register directly,
  // so one instruction is enough.
  ASSERT_EQ(MBB->size(), 1u);
  EXPECT_EQ(MBB->front().getOpcode(), unsigned(VGPU::FSTOREp));
  // Starting at -1 shows that the slot number 0 was written by the call.
  int FI = -1;
  EXPECT_EQ(ii().isStoreToStackSlot(MBB->front(), FI), U);
  EXPECT_EQ(FI, 0);
  // The stored register dies only when asked (a hoisted spill stores a value
  // read later); the null address parts are read undefined.
  EXPECT_FALSE(MBB->front().getOperand(2).isKill());
  for (unsigned K = 3; K < 6; ++K)
    EXPECT_TRUE(MBB->front().getOperand(K).isUndef()) << K;
  ii().storeRegToStackSlot(*MBB, MBB->end(), U, true, 0, &VGPU::UGPRCRegClass, nullptr,
                           Register());
  EXPECT_TRUE(MBB->back().getOperand(2).isKill());
  MBB->back().eraseFromParent();
  // The same store is answered differently under kinds 15 and 7, so the result rests on state kept
  // in the instruction info and not on the instruction alone. The cast is needed because ii()
  // returns a const reference.
  const_cast<VGPUInstrInfo &>(ii()).setShaderKind(15);
  EXPECT_FALSE(ii().isReallyTriviallyReMaterializable(MBB->front()));
  const_cast<VGPUInstrInfo &>(ii()).setShaderKind(7);
  EXPECT_TRUE(ii().isReallyTriviallyReMaterializable(MBB->front()));
}

TEST_F(VGPUInstrInfoHooks, LatencyAndBanks) {
  MachineInstr *Mov = append(VGPU::FMOVrr, {Op::def(VGPU::R1_a), Op::reg(VGPU::R2_a), Op::imm(1)});
  MachineInstr *Br = append(VGPU::BRANCH, {Op::reg(VGPU::P0_a), Op::block(MBB), Op::imm(1)});
  MachineInstr *Mad = append(VGPU::FMAD32rrr, {Op::def(VGPU::R3_a), Op::reg(VGPU::R4_a),
                                               Op::reg(VGPU::R5_a), Op::reg(VGPU::R1_a),
                                               Op::imm(1)});
  // Mov does not write P0_a and no register is passed, yet its distance to the branch is 7, while
  // that of Mad is 0.
  EXPECT_EQ(TII::getOperandLatency(Mov, Br, Register()), 7);
  EXPECT_EQ(TII::getOperandLatency(Mad, Br, Register()), 0);
  EXPECT_EQ(TII::getOperandLatency(Mov, Mad, VGPU::R1_a), 2);
  EXPECT_EQ(TII::getOperandLatency(nullptr, Mad, VGPU::R1_a), 0);
  MachineInstr *Mad2 = append(VGPU::FMAD32rrr, {Op::def(VGPU::R3_a), Op::reg(VGPU::R1_a),
                                                Op::reg(VGPU::R5_a), Op::reg(VGPU::R1_a),
                                                Op::imm(1)});
  // Reading R1_a as the first source as well as the third raises the latency from 2 to 4.
  EXPECT_EQ(TII::getOperandLatency(Mov, Mad2, VGPU::R1_a), 4);
  // Three reads in one bank (numbers equal modulo 8) off Mk3.
  MachineInstr *Add = append(VGPU::FADDrr, {Op::def(VGPU::R1_a), Op::reg(VGPU::R3_a),
                                            Op::reg(VGPU::R5_a), Op::imm(1)});
  // The three numbers share a bank because each leaves 7 when divided by 8: 383 = 47 * 8 + 7, and
  // the others follow in steps of 8.
  EXPECT_TRUE(TII::hasBankReadConflict(*Add)); // 383, 391, 399
  MachineInstr *Add2 = append(VGPU::FADDrr, {Op::def(VGPU::R1_a), Op::reg(VGPU::R1_b),
                                             Op::reg(VGPU::R1_c), Op::imm(1)});
  EXPECT_FALSE(TII::hasBankReadConflict(*Add2));
}

TEST_F(VGPUInstrInfoHooks, FunctionRecordsAndMaxReg) {
  auto *FT = FunctionType::get(Type::getVoidTy(Ctx), false);
  Function *K1 = Function::Create(FT, GlobalValue::ExternalLinkage, "main", *M);
  Function *Callee = Function::Create(FT, GlobalValue::ExternalLinkage, "g", *M);
  VGPUTargetMachine &T = *TM;
  // With no record added yet, attribute 5 reads as 1024 and attribute 3 as 0.
  EXPECT_EQ(T.getFunctionAttr(K1, 5), 1024u);
  EXPECT_EQ(T.getFunctionAttr(K1, 3), 0u);
  T.setFunctionAttr(Callee, 4, 7); // no record: raises the marker
  EXPECT_EQ(T.getCallGraphMarker(), 7u);
  T.setCallGraphMarker(385);
  // There is still no record, so the value goes to the marker again, but at 385 a larger one no
  // longer raises it.
  T.setFunctionAttr(Callee, 4, 900);
  EXPECT_EQ(T.getCallGraphMarker(), 385u);
  T.addFunctionRecord(*K1, nullptr);
  // The callee's record names K1 as its entry, and through that link the callee's attribute 3 is
  // read back from K1 below.
  T.addFunctionRecord(*Callee, K1);
  T.setFunctionAttr(K1, 5, 64);
  // Attribute 5 keeps the larger of the values set, so 32 does not undo 64. The 1024 read earlier
  // takes no part in this, or setting 64 would have had no effect. Attribute 3 below behaves
  // differently: there the later 1 replaces the 2.
  T.setFunctionAttr(K1, 5, 32);
  EXPECT_EQ(T.getFunctionAttr(K1, 5), 64u);
  T.setFunctionAttr(K1, 2, 0);
  EXPECT_EQ(T.getFunctionAttr(K1, 2), 0u);
  T.setFunctionAttr(Callee, 3, 2);
  T.setFunctionAttr(Callee, 3, 1);
  EXPECT_EQ(T.getFunctionAttr(K1, 3), 1u); // recorded on the entry
  EXPECT_THROW(T.setFunctionAttr(Callee, 6, 1), vgpu::FatalError);
  EXPECT_THROW(T.setFunctionAttr(K1, 17, 1), vgpu::FatalError);
  T.updateMaxRegUsed(0x30000004);
  EXPECT_EQ(T.getMaxRegUsed(), 0x20000002u);
  EXPECT_THROW(T.updateMaxRegUsed(0), vgpu::FatalError);
  auto WG = T.getRecordedList(*MF);
  EXPECT_EQ(WG[0] + WG[1] + WG[2], 0u);
  // 48 is accepted with nothing left before the drop; one more is an error.
  EXPECT_EQ(T.getRegsUntilWaveDrop(48, 0, 1), 0u);
  EXPECT_THROW(T.getRegsUntilWaveDrop(49, 0, 1), vgpu::FatalError);
}

TEST(VGPUTTI, ConstantStoreLimits) {
  LLVMContext Ctx;
  // Builds a module that holds nothing but the language constant, whose second element is the kind
  // that the limits are looked up by.
  auto ModuleOfKind = [&](unsigned Kind) {
    SMDiagnostic Err;
    std::string Text = "@__vorx_gShaderLang = constant <2 x i32> <i32 1, i32 " +
                       std::to_string(Kind) + ">\n";
    return parseAssemblyString(Text, Err, Ctx);
  };
  auto M9 = ModuleOfKind(9);
  ASSERT_TRUE(M9);
  EXPECT_EQ(VGPUTTI::getConstantStoreLimit(*M9, nullptr), 208u);
  VGPUTTI::DeviceLimits D = {{100, 0, 0, 0, 0, 0}};
  // The first device limit, 100, is used in place of the 208 that kind 9 gets without limits.
  EXPECT_EQ(VGPUTTI::getConstantStoreLimit(*M9, &D), 100u);
  EXPECT_EQ(VGPUTTI::getConstantStoreLimit(*ModuleOfKind(5), nullptr), 0u);
  // Kind 15 is an error for this query, though the reserved amount below is answered with 32.
  EXPECT_THROW(VGPUTTI::getConstantStoreLimit(*ModuleOfKind(15), nullptr), vgpu::FatalError);
  EXPECT_EQ(VGPUTTI::getConstantStoreReserved(*ModuleOfKind(15)), 32u);
  EXPECT_EQ(VGPUTTI::getConstantStoreReserved(*ModuleOfKind(7)), 0u);
}

TEST(VGPUFrameBudget, FitsRegBudget) {
  VGPUSubtarget ST("mk4kv1-unknown-unknown", "", "");
  VGPUPressureRecord P;
  P.Full = 16;
  P.Half = 16;
  EXPECT_TRUE(VGPURegisterInfo::fitsRegBudget(P, ST, 24)); // 4 + 2 <= 6
  // Twenty components make five registers of four, one short of the six needed.
  EXPECT_FALSE(VGPURegisterInfo::fitsRegBudget(P, ST, 20));
  P.Packed = true;
  // When packed, the 16 halves add nothing to the four registers of the full ones, so 16
  // components are enough.
  EXPECT_TRUE(VGPURegisterInfo::fitsRegBudget(P, ST, 16));
  // A count beyond the 192 components of a file does not fit, whichever
  // file is being allocated: the allocator spills instead of stopping.
  for (bool Full : {true, false}) {
    // Packed is still set here. 193 is one past the file, and each count goes over the limit while
    // the other stays at 16, so the refusal comes from that count alone.
    P.AllocatesFull = Full;
    P.Full = 193;
    P.Half = 16;
    EXPECT_FALSE(VGPURegisterInfo::fitsRegBudget(P, ST, 192));
    P.Full = 16;
    P.Half = 193;
    EXPECT_FALSE(VGPURegisterInfo::fitsRegBudget(P, ST, 192));
    P.Half = 192;
    EXPECT_TRUE(VGPURegisterInfo::fitsRegBudget(P, ST, 192));
  }
}

TEST_F(VGPUInstrInfoHooks, ScalarSampleBeforeSync) {
  MachineInstr *Mov = append(VGPU::FMOVrr, {Op::def(VGPU::R1_a), Op::reg(VGPU::R2_a), Op::imm(1)});
  EXPECT_FALSE(TII::isScalarSampleBeforeSync(*Mov, 1, 0)); // not a sample
  std::initializer_list<Op> Ops = {Op::def(VGPU::R1_a), Op::def(VGPU::R1_b), Op::def(VGPU::R1_c),
                                   Op::def(VGPU::R1_d)};
  MachineInstr *Sam = append(VGPU::FSAMi, Ops);
  // The append supplied just the four results. Zero immediates fill the remaining places, so that
  // a query reading a later operand finds one there.
  while (Sam->getNumOperands() < Sam->getDesc().getNumOperands())
    Sam->addOperand(*MF, MachineOperand::CreateImm(0));
  EXPECT_FALSE(TII::isScalarSampleBeforeSync(*Sam, 3, 0)); // two components written
  if (TII::getTexResultType(*Sam) == 1) {
    append(VGPU::NOP, {Op::imm(0), Op::imm(0)});
    // The last argument is the number of NOPs that must follow the sample. With 2, one is found
    // and then the block runs out.
    EXPECT_FALSE(TII::isScalarSampleBeforeSync(*Sam, 1, 2)); // the block ends first
    append(VGPU::FMOVrr, {Op::def(VGPU::R3_a), Op::reg(VGPU::R2_a), Op::imm(1 << 12)});
    // With 1, the NOP is passed and the move with bit 12 set in its flag word comes next. With 2,
    // that move stands where the second NOP would have to be.
    EXPECT_TRUE(TII::isScalarSampleBeforeSync(*Sam, 1, 1));
    EXPECT_FALSE(TII::isScalarSampleBeforeSync(*Sam, 1, 2)); // the move is no NOP
  }
}
