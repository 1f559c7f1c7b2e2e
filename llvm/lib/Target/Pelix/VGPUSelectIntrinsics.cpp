//===- VGPUSelectIntrinsics.cpp - Selects, clamp and register markers ----===//
//
// clamp folds into the arithmetic instruction that produces its argument
// (selected later, as blocks are selected from the bottom up) as that
// instruction's saturate bit, else it is max(x, x) saturated. The select
// intrinsics choose by the sign or the truth of a condition, with negations
// folded into the select (or, for the gt forms, the compare). nop.with.sync
// is a NOP with a synchronisation field; lastuse keeps a value's registers
// live up to the call.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrFlagsWord.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace FW = VGPUFlagsWord;

namespace {

constexpr unsigned CondGT = 2;
// Position of the saturate bit in the flags operand of an emitted instruction. A folded clamp uses
// another place, bit 16 of Word0 in the producer's record.
constexpr uint64_t SaturateBit = 1 << 11;

} // namespace

bool VGPUFastISel::selectClamp(const CallBase *CI) {
  Register D = getRegForOperand(CI);
  const Value *X0 = CI->getArgOperand(0);
  auto *P = dyn_cast<Instruction>(X0);
  // The producer must have no other user, since that user would then read the saturated value
  // instead of the plain one.
  if (P && D && P->hasOneUse() && P->getParent() == CI->getParent() &&
      supportsSaturation(P)) {
    getRecord(P)->Word0 |= 1u << 16;
    // The producer takes over the clamp's register and writes its saturated result straight into
    // D, so the clamp itself emits nothing.
    updateValueMap(P, D, 1);
    return true;
  }
  if (!D)
    return false;
  MVT VT;
  if (!getLegalValueType(X0->getType(), VT))
    return false;
  uint64_t F = 1 | SaturateBit | FW::Uniformity(getUniformityFlag(CI));
  Register X = getRegForOperand(X0);
  VGPU_ASSERT(X, "a clamp of a value without a register");
  copyToGPR(X, VT);
  if (VT == MVT::f32) {
    emitInst(VGPU::FMAXrr, D, {reg(X), reg(X)}, F);
  } else if (getRegClassOf(D) == &VGPU::FullRCRegClass) {
    // A half value whose result lives in a full register.
    Register T = MRI.createVirtualRegister(getRegClassForVT(VT));
    emitInst(VGPU::HFMAXrr, T, {reg(X), reg(X)}, F);
    // The half max has already saturated the value in T; the convert carries no flags and only
    // brings it into the full register.
    emitInst(VGPU::CVTr, D, {reg(T), imm(1)}, 0);
  } else {
    emitInst(VGPU::HFMAXrr, D, {reg(X), reg(X)}, F);
  }
  return true;
}

bool VGPUFastISel::selectSelectIntrinsic(const CallBase *CI) {
  enum Form { GE, GT, X } Kind;
  bool Int = false;
  if (isCallTo(CI, "llvm.vgpu.selge") || isCallTo(CI, "llvm.vgpu.iselge"))
    Kind = GE;
  else if (isCallTo(CI, "llvm.vgpu.selgt") || isCallTo(CI, "llvm.vgpu.iselgt"))
    Kind = GT;
  else
    Kind = X;
  Int = isCallTo(CI, "llvm.vgpu.iselge") || isCallTo(CI, "llvm.vgpu.iselgt") ||
        isCallTo(CI, "llvm.vgpu.iselx");
  uint64_t Mode = 1;
  if (Kind == X) {
    auto *M = dyn_cast<ConstantInt>(CI->getArgOperand(3));
    VGPU_ASSERT(M, "a select whose mode is not a constant");
    Mode = M->getZExtValue();
  }
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;

  const Value *Ops[3] = {CI->getArgOperand(0), CI->getArgOperand(1),
                         CI->getArgOperand(2)};
  unsigned Neg[3] = {};
  // Mode 0 ends in a bit select with fixed flags, which has no place for a negation, so its
  // operands stay as they are.
  if (CI->getType()->isFloatingPointTy() && !(Kind == X && Mode == 0)) {
    // Records the negation of operand K and replaces the operand with the value beneath it. This
    // must happen before the registers are requested below, or the select would read the negated
    // value and negate it again. The cast requires a folded operand to be a call.
    auto Fold = [&](unsigned K) {
      bool Folded = false;
      Neg[K] = foldSourceModifier(CI, K, 1, false, Folded);
      if (Folded)
        Ops[K] = cast<CallBase>(Ops[K])->getArgOperand(0);
    };
    // For GT and X only the condition can lose its negation. The two chosen values keep theirs,
    // because the flags built for those forms carry no bits for them.
    if (!(Kind == GT && ST.foldsNoGtNegation()))
      Fold(0);
    if (Kind == GE) {
      Fold(1);
      Fold(2);
    }
  }

  Register D = getRegForOperand(CI);
  if (!D)
    return false;
  Register Q = getRegForOperand(Ops[0]);
  MVT QVT;
  // The condition is copied by its own type, which may differ from the result's.
  if (Q && getLegalValueType(Ops[0]->getType(), QVT))
    copyToGPR(Q, QVT);
  Register A = getRegForOperand(Ops[1]);
  Register B = getRegForOperand(Ops[2]);
  VGPU_ASSERT(Q && A && B, "a select operand without a register");

  bool Is32 = CI->getType()->getScalarSizeInBits() == 32;
  unsigned Opc;
  uint64_t Flags;
  switch (Kind) {
  case GE:
    Opc = Int ? (VT == MVT::i32 ? VGPU::ISELECTrrr : VGPU::HISELECTrrr)
              : (VT == MVT::f32 ? VGPU::FSELECTrrr : VGPU::HFSELECTrrr);
    // The negations sit at bits 4, 6 and 8 in the order the select takes its operands: first
    // value, condition, second value. With the condition and the second value negated, the word is
    // 1 | 64 | 256 = 321.
    Flags = 1 | Neg[1] << 4 | Neg[0] << 6 | Neg[2] << 8;
    break;
  case GT: {
    // The compare against 0 takes the immediate form of the row.
    bool Wide = VT == MVT::f32 || VT == MVT::i32;
    unsigned Cmp = Int ? (Wide ? VGPU::ICMP32ri : VGPU::ICMP16ri)
                       : (Wide ? VGPU::FCMP32ri : VGPU::FCMP16ri);
    Register T = MRI.createVirtualRegister(getRegClassForVT(VT));
    // Here the condition is the compare's first source, so its negation goes to bit 4, not bit 6.
    // T then replaces Q as the condition of a bit select, which needs no negation bits of its own.
    emitInst(Cmp, T, {reg(Q), imm(0), imm(CondGT)}, 1 | Neg[0] << 4);
    Q = T;
    Opc = Wide ? VGPU::BSELECTrrr : VGPU::HBSELECTrrr;
    Flags = 0;
    break;
  }
  case X:
    if (Mode == 0) {
      Opc = Is32 ? VGPU::BSELECTrrr : VGPU::HBSELECTrrr;
      Flags = 1;
      break;
    }
    // A byte select uses the half form, so its condition first moves into a half register.
    if (Int && VT == MVT::i8) {
      Register T = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
      emitInst(VGPU::CVTr, T, {reg(Q), imm(0x604)}, 0);
      Q = T;
    }
    // The condition's type picks the opcode, not the result's: an integer result chosen by a float
    // condition still uses the float select.
    if (Ops[0]->getType()->isFloatingPointTy()) {
      Opc = Is32 ? VGPU::FSELECTrrr : VGPU::HFSELECTrrr;
      Flags = 1 | Neg[0] << 6;
    } else {
      Opc = Is32 ? VGPU::ISELECTrrr : VGPU::HISELECTrrr;
      Flags = 1;
    }
    break;
  }
  emitInst(Opc, D, {reg(A), reg(Q), reg(B)}, Flags);
  return true;
}

bool VGPUFastISel::selectNopWithSync(const CallBase *CI) {
  auto *A = dyn_cast<ConstantInt>(CI->getArgOperand(0));
  auto *B = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  VGPU_ASSERT(A && B, "a nop.with.sync whose operands are not constants");
  // The first operand is passed whole; of the second only the low two bits survive, placed at bits
  // 12 and 13 above a set bit 0. A value of 2 gives 8193, and 5 wraps to 1 and gives 4097.
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::NOP))
      .addImm(A->getSExtValue())
      .addImm(((B->getZExtValue() & 3) << 12) | 1);
  return true;
}

bool VGPUFastISel::selectLastUse(const CallBase *CI) {
  const Value *V = CI->getArgOperand(0);
  Register R = getRegForOperand(V);
  unsigned N = getNumRegsForValue(V);
  VGPU_ASSERT(R && N >= 1 && N <= 4,
              "a last use of a value of other than 1 to 4 registers");
  // Indexed by register count less one, hence the assertion's range of 1 to 4. A value of three
  // registers starting at R takes EXTENDREGUSE3 and reads R, R+1 and R+2, so its registers must be
  // consecutive.
  static const unsigned Opcodes[] = {VGPU::EXTENDREGUSE, VGPU::EXTENDREGUSE2,
                                     VGPU::EXTENDREGUSE3, VGPU::EXTENDREGUSE4};
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(Opcodes[N - 1]));
  for (unsigned K = 0; K != N; ++K)
    MIB.addReg(Register(R.id() + K));
  MIB.addImm(0);
  return true;
}
