//===- VGPUSubgroupIntrinsics.cpp - Subgroup operations ------------------===//
//
// Scans and reductions as pseudo instructions a later pass expands (the
// identity moved into a register first), the active mask in four uniform
// registers, broadcasts from the first or a given lane, quad swaps and
// broadcasts, the local vector load and the float-to-half move. A broadcast
// from a lane on a chip without lane moves branches around a register write:
// the lane that matches writes its value, every lane reads it after the
// join.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"

using namespace llvm;

namespace {

// The quad and lane-move feature: bit 12 of the chip's second flag word.
constexpr unsigned LaneFeatureBit = 12;

// Scan kinds by intrinsic.
struct ScanRow {
  const char *Name;
  unsigned Kind;
};
constexpr ScanRow ScanRows[] = {
    {"llvm.vgpu.subgroup.reduce.float", 0},
    {"llvm.vgpu.subgroup.reduce.int", 0},
    {"llvm.vgpu.subgroup.inclusive.float", 1},
    {"llvm.vgpu.subgroup.inclusive.int", 1},
    {"llvm.vgpu.subgroup.exclusive.float", 2},
    {"llvm.vgpu.subgroup.exclusive.int", 2}};

} // namespace

bool VGPUFastISel::selectSubgroupArith(const CallBase *CI) {
  VTM.setMemorySyncFlag(false);
  const ScanRow *Row = nullptr;
  for (const ScanRow &R : ScanRows)
    if (isCallTo(CI, R.Name))
      Row = &R;
  VGPU_ASSERT(Row, "a subgroup scan of an unknown intrinsic");
  auto *Op = dyn_cast<ConstantInt>(CI->getArgOperand(0));
  VGPU_ASSERT(Op, "a subgroup scan whose operation is not a constant");
  const Value *Identity = CI->getArgOperand(1);
  // The identity and the staging registers below are general registers: the
  // move opcodes define no uniform ones.
  Register U = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  if (auto *I = dyn_cast<ConstantInt>(Identity)) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), U)
        .addImm(I->getSExtValue())
        .addImm(0);
  } else {
    auto *F = dyn_cast<ConstantFP>(Identity);
    VGPU_ASSERT(F, "a subgroup scan whose identity is not a constant");
    // A half identity is moved as the float of the same value.
    APFloat V = F->getValueAPF();
    bool Lost = false;
    V.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Lost);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMOVri), U)
        .addFPImm(ConstantFP::get(CI->getContext(), V))
        .addImm(0);
  }
  const Value *Val = CI->getArgOperand(2);
  Register R = getRegForValue(CI);
  Register V = getRegForOperand(Val);
  VGPU_ASSERT(R && V, "a subgroup scan without registers");
  Type *T = Val->getType();
  bool Half = T->getScalarSizeInBits() == 16;
  unsigned Opc = T->isFPOrFPVectorTy()
                     ? (Half ? VGPU::HFPSEUDO_SUBG_ARITH
                             : VGPU::FPSEUDO_SUBG_ARITH)
                     : (T->isIntOrIntVectorTy() && Half
                            ? VGPU::HIPSEUDO_SUBG_ARITH
                            : VGPU::IPSEUDO_SUBG_ARITH);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), R)
      .addReg(U)
      .addReg(V)
      .addImm(Row->Kind)
      .addImm(Op->getSExtValue())
      .addImm(0);
  return true;
}

bool VGPUFastISel::selectSubgroupActiveMask(const CallBase *CI) {
  VGPU_ASSERT(isMk4OrLater(), "the subgroup active mask before Mk4");
  Register M = createVirtualRegs(&VGPU::UGPRCRegClass, 4, 3);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::MOVMSK), M)
      .addReg(Register(M.id() + 1), RegState::Define)
      .addReg(Register(M.id() + 2), RegState::Define)
      .addReg(Register(M.id() + 3), RegState::Define)
      .addImm(1);
  updateValueMap(CI, M, 4);
  return true;
}

// The result, the value and the staging registers of a broadcast; false
// for a value without registers (nothing to broadcast).
bool VGPUFastISel::getBroadcastRegs(const CallBase *CI, Register &R,
                                    Register &V,
                                    SmallVectorImpl<Register> &T) {
  R = getRegForValue(CI);
  V = getRegForOperand(CI->getArgOperand(0));
  unsigned N = getNumRegsForValue(CI->getArgOperand(0));
  if (!N)
    return false;
  VGPU_ASSERT(R && V, "a broadcast without registers");
  for (unsigned K = 0; K != N; ++K)
    T.push_back(MRI.createVirtualRegister(&VGPU::FullRCRegClass));
  return true;
}

bool VGPUFastISel::selectBroadcastFirst(const CallBase *CI, bool Float) {
  Register R, V;
  SmallVector<Register, 4> T;
  if (!getBroadcastRegs(CI, R, V, T))
    return true;
  emitBroadcastMoves(Float ? VGPU::FMOVrr : VGPU::IMOVrr, R, V, T, -1);
  return true;
}

// The staging moves of a broadcast (lane moves for a lane of 0 or more), then
// the moves into the result.
void VGPUFastISel::emitBroadcastMoves(unsigned Opc, Register R, Register V,
                                      ArrayRef<Register> T, int64_t Lane) {
  unsigned Mov = Opc == VGPU::FMOVrr || Opc == VGPU::FMOVSri ? VGPU::FMOVrr
                                                             : VGPU::IMOVrr;
  for (unsigned K = 0; K != T.size(); ++K) {
    if (Lane < 0)
      emitInst1(Opc, T[K], Register(V.id() + K), 0);
    else
      emitInst(Opc, T[K], {reg(Register(V.id() + K)), imm(Lane)}, 0);
  }
  for (unsigned K = 0; K != T.size(); ++K)
    emitInst1(Mov, Register(R.id() + K), T[K], 0);
}

bool VGPUFastISel::selectBroadcast(const CallBase *CI, bool Float) {
  Register R, V;
  SmallVector<Register, 4> T;
  if (!getBroadcastRegs(CI, R, V, T))
    return true;
  unsigned N = T.size();
  unsigned Mov = Float ? VGPU::FMOVrr : VGPU::IMOVrr;
  auto *Lane = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  // Lane moves take a constant lane below 128; another lane takes the
  // branch form.
  if (hasChipFeature1(LaneFeatureBit) && Lane && Lane->getZExtValue() < 128) {
    emitBroadcastMoves(Float ? VGPU::FMOVSri : VGPU::IMOVSri, R, V, T,
                       int64_t(Lane->getZExtValue()));
    return true;
  }

  // The lane whose index matches writes the value; the others branch past.
  Register P = MRI.createVirtualRegister(&VGPU::PredRCRegClass);
  Register Own = getRegForOperand(CI->getArgOperand(2));
  VGPU_ASSERT(Own, "a broadcast without the invocation's lane");
  copyToGPR(Own, MVT::i32);
  if (Lane) {
    emitInst(VGPU::ICMP32ri, P,
             {reg(Own), imm(int64_t(Lane->getZExtValue())), imm(5)}, 0);
  } else {
    Register L = getRegForOperand(CI->getArgOperand(1));
    VGPU_ASSERT(L, "a broadcast lane without a register");
    copyToGPR(L, MVT::i32);
    emitInst(VGPU::ICMP32rr, P, {reg(L), reg(Own), imm(5)}, 0);
  }
  MachineBasicBlock *A = FuncInfo.MBB;
  // The compare goes above the split; the code below the call to J.
  MachineBasicBlock *J = splitCurrentBlock();
  MachineBasicBlock *W = MF->CreateMachineBasicBlock(A->getBasicBlock());
  MF->insert(J->getIterator(), W);
  A->addSuccessor(W);
  W->addSuccessor(J);
  for (unsigned K = 0; K != N; ++K)
    BuildMI(*A, A->end(), MIMD, TII.get(VGPU::IMOVri), T[K])
        .addImm(0)
        .addImm(1);
  BuildMI(*A, A->end(), MIMD, TII.get(VGPU::BRANCH))
      .addReg(P)
      .addMBB(J)
      .addImm(1);
  for (unsigned K = 0; K != N; ++K)
    BuildMI(*W, W->end(), MIMD, TII.get(VGPU::WRITE_REG))
        .addReg(T[K])
        .addReg(Register(V.id() + K))
        .addImm(Mov)
        .addImm(1);
  MachineBasicBlock::iterator Top = J->begin();
  for (unsigned K = 0; K != N; ++K)
    BuildMI(*J, Top, MIMD, TII.get(VGPU::READ_REG), Register(R.id() + K))
        .addReg(T[K])
        .addImm(Mov)
        .addImm(1);
  FuncInfo.InsertPt = A->begin();
  return true;
}

bool VGPUFastISel::selectQuadOp(const CallBase *CI) {
  VGPU_ASSERT(hasChipFeature1(LaneFeatureBit),
              "a quad operation on a chip without quad shuffles");
  VGPU_ASSERT(CI->getCalledFunction(), "a quad operation that is no call");
  auto *Q = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  VGPU_ASSERT(Q, "a quad operation whose lane is not a constant");
  Register R = getRegForValue(CI);
  Register V = getRegForOperand(CI->getArgOperand(0));
  VGPU_ASSERT(R && V, "a quad operation without registers");
  int64_t QV = Q->getSExtValue();
  if (isCallTo(CI, "llvm.vgpu.subgroup.fquadswap") ||
      isCallTo(CI, "llvm.vgpu.subgroup.iquadswap")) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::QUADSHFL), R)
        .addReg(V)
        .addImm(QV + 1)
        .addImm(4097);
    return true;
  }
  Register QR = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  emitInst1(VGPU::IMOVri, QR, QV, 0, false);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::QUADBRCST), R)
      .addReg(V)
      .addReg(QR)
      .addImm(0)
      .addImm(4097);
  return true;
}

bool VGPUFastISel::selectLdlv(const CallBase *CI) {
  const Value *Off = CI->getArgOperand(1);
  MVT VT;
  if (!getLegalValueType(Off->getType(), VT))
    return false;
  VTM.setLdlvUsed(true);
  Register OffReg;
  int64_t OffImm = 0;
  if (auto *C = dyn_cast<ConstantInt>(Off)) {
    if (C->getZExtValue() < 8192)
      OffImm = int64_t(C->getZExtValue());
    else
      OffReg = materializeIntConstant(MVT::i32, C->getZExtValue());
  } else {
    OffReg = getRegForOperand(Off);
    VGPU_ASSERT(OffReg, "a local vector load offset without a register");
  }
  Register R = getRegForOperand(CI);
  VGPU_ASSERT(R, "a local vector load without a result register");
  bool One = getUsedComponentMask(CI) == 1;
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(OffReg ? VGPU::LDLVm : VGPU::LDLVi), R);
  if (One) {
    MIB.addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead)
        .addReg(VGPU::HW_NULL1, RegState::Define | RegState::Dead);
  } else {
    MIB.addReg(Register(R.id() + 1), RegState::Define)
        .addReg(Register(R.id() + 2), RegState::Define);
    setRegGroupHint(R, 3, 3, 0);
  }
  if (OffReg)
    MIB.addReg(OffReg).addImm(0);
  else
    MIB.addImm(OffImm);
  MIB.addImm(One ? 1 : 3).addImm(1);
  return true;
}

bool VGPUFastISel::isLdlvMarker(const Value *V) {
  if (V->use_empty())
    return false;
  for (const Use &U : V->uses())
    if (U.getOperandNo() != 0 || !isCallTo(U.getUser(), "llvm.vgpu.ldlv"))
      return false;
  return true;
}

bool VGPUFastISel::selectF2HPD(const CallBase *CI) {
  const Value *X = CI->getArgOperand(0);
  VGPU_ASSERT(CI->getType()->isHalfTy() && X->getType()->isFloatTy(),
              "a float-to-half move of other than f32 to f16");
  Register R = getRegForValue(CI);
  VGPU_ASSERT(R, "a float-to-half move without a result register");
  if (auto *C = dyn_cast<ConstantInt>(X)) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::F2HPDi), R)
        .addImm(C->getSExtValue())
        .addImm(256)
        .addImm(1);
    return true;
  }
  Register S = getRegForOperand(X);
  VGPU_ASSERT(S, "a float-to-half move without a source register");
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::F2HPDr), R)
      .addReg(S)
      .addImm(256)
      .addImm(1);
  return true;
}
