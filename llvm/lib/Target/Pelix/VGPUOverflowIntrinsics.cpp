//===- VGPUOverflowIntrinsics.cpp - Overflow pairs, wide addresses, pi ---===//
//
// LLVM's overflow intrinsics give a structure of the result and its carry
// or borrow flag in consecutive registers. The 64-bit address intrinsics
// add a 32-bit offset to a register pair and carry into the high word.
// pireduce maps an angle into [-pi, pi) through the fractional part of
// x / (2 pi) + 0.5.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrFlagsWord.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace FW = VGPUFlagsWord;

namespace {

// CVTr type word that widens a compare result into the flag element.
constexpr int64_t CvtFlag = 1284;
// This is bit 11 (2048) of the flags word. It is set when the caller passes FlagA, and the
// selectors below that use it add it to a mask of written components.
constexpr uint64_t FlagABit = 1 << 11;

} // namespace

// The result element is only checked to be a legal integer. The type returned is that of operand
// 0, which callers use to pick register classes for the compare.
MVT VGPUFastISel::getOverflowValueType(const CallBase *CI) {
  auto *ST = dyn_cast<StructType>(CI->getType());
  VGPU_ASSERT(ST && ST->getNumElements() == 2,
              "an overflow intrinsic whose type is not a structure");
  MVT VT;
  bool Legal = getLegalValueType(ST->getElementType(0), VT);
  VGPU_ASSERT(Legal && VT.isInteger(),
              "an overflow intrinsic whose result is not a legal integer");
  MVT AVT;
  Legal = getLegalValueType(CI->getArgOperand(0)->getType(), AVT);
  VGPU_ASSERT(Legal, "an overflow intrinsic whose operands are not legal");
  return AVT;
}

// Emits the arithmetic half of the pair into R, the first of two consecutive registers, and leaves
// R + 1 for the caller's flag. An empty Register means the operation could not be emitted, so the
// caller must give up too.
Register VGPUFastISel::emitOverflowValue(const CallBase *CI,
                                         ArrayRef<unsigned> Opcodes,
                                         bool FlagA, MVT &AVT, uint64_t &F) {
  AVT = getOverflowValueType(CI);
  Register R = getRegForOperand(CI);
  VGPU_ASSERT(R, "an overflow intrinsic without a register");
  F = 1 | (FlagA ? FlagABit : 0);
  // emitBinaryOp gets its own copy, so the F handed back stays as computed here for the caller's
  // later instructions.
  uint64_t Flags = F;
  return emitBinaryOp(CI, Opcodes, R, Flags) ? R : Register();
}

// A subtraction borrows exactly when the first operand is below the second, unsigned: 3 - 5 wraps
// to 0xFFFFFFFE, and 3 < 5 sets the flag. The compare reads the operands, not the difference.
bool VGPUFastISel::selectUSubWithOverflow(const CallBase *CI, bool FlagA) {
  // The table is positional: the order of operand forms must match the one in
  // selectUAddWithOverflow, since both go through the same emitBinaryOp.
  static const unsigned Sub[] = {VGPU::ISUBaa, VGPU::ISUBai, VGPU::ISUBar,
                                 VGPU::ISUBra, VGPU::ISUBri, VGPU::ISUBir,
                                 VGPU::ISUBrr};
  MVT AVT;
  uint64_t F;
  Register R = emitOverflowValue(CI, Sub, FlagA, AVT, F);
  if (!R)
    return false;
  Register Q = MRI.createVirtualRegister(getRegClassForVT(AVT));
  if (!emitCompare(CI, CmpInst::ICMP_ULT, Q, CI->getArgOperand(0),
                   CI->getArgOperand(1), AVT, true))
    return false;
  emitInst(VGPU::CVTr, Register(R.id() + 1), {reg(Q), imm(CvtFlag)}, 0);
  return true;
}

bool VGPUFastISel::selectUAddWithOverflow(const CallBase *CI, bool FlagA) {
  static const unsigned Add[] = {VGPU::IADDaa, VGPU::IADDai, VGPU::IADDar,
                                 VGPU::IADDra, VGPU::IADDri, VGPU::IADDir,
                                 VGPU::IADDrr};
  MVT AVT;
  uint64_t F;
  Register R = emitOverflowValue(CI, Add, FlagA, AVT, F);
  if (!R)
    return false;
  // a + b carries exactly when ~a (all ones minus a) is below b.
  const TargetRegisterClass *RC = getRegClassForVT(AVT);
  Register A = getRegForOperand(CI->getArgOperand(0));
  Register B = getRegForOperand(CI->getArgOperand(1));
  VGPU_ASSERT(A && B, "an overflow operand without a register");
  Register T1 = MRI.createVirtualRegister(RC);
  Register T2 = MRI.createVirtualRegister(RC);
  Register T3 = MRI.createVirtualRegister(RC);
  // All ones minus A is ~A, the largest value that can be added without a carry. For A =
  // 0xFFFFFFFE that is 1, so B = 1 does not carry and B = 2 does.
  emitInst(VGPU::IMOVri, T1, {imm(-1)}, F);
  emitInst(VGPU::ISUBrr, T2, {reg(T1), reg(A)}, F);
  emitInst(VGPU::UCMP32rr, T3, {reg(T2), reg(B), imm(0)}, F);
  emitInst(VGPU::CVTr, Register(R.id() + 1), {reg(T3), imm(CvtFlag)}, 0);
  return true;
}

bool VGPUFastISel::selectAdd64(const CallBase *CI) {
  // With no unfolded use left, the call counts as selected although nothing is emitted.
  if (!hasUnfoldedUses(CI, false))
    return true;
  bool Promoted = any_of(CI->users(), [](const User *U) {
    auto *I = dyn_cast<Instruction>(U);
    return I && I->getMetadata("promote.to.buffer");
  });
  Register R = getRegForOperand(CI);
  VGPU_ASSERT(R, "an address addition without a register");
  MVT VT;
  bool Wide = getLegalValueType(CI->getType(), VT) && VT == MVT::i64;
  if (!Wide && !CI->getType()->isPointerTy() && !CI->getType()->isIntegerTy())
    return false;
  // A pointer's width comes from the data layout for its address space and replaces the answer
  // found from the value type.
  if (CI->getType()->isPointerTy())
    Wide = DL.getPointerTypeSizeInBits(CI->getType()) == 64;
  // The register still gets a definition, in both words when wide, so that any remaining reader
  // finds zero.
  if (Promoted) {
    emitInst(VGPU::IMOVri, R, {imm(0)}, 0);
    if (Wide)
      emitInst(VGPU::IMOVri, Register(R.id() + 1), {imm(0)}, 0);
    return true;
  }
  Register A = getRegForOperand(CI->getArgOperand(0));
  Register B = getRegForOperand(CI->getArgOperand(1));
  VGPU_ASSERT(A && B, "an address addition operand without a register");
  if (!Wide) {
    emitInst(VGPU::IADDrr, R, {reg(A), reg(B)}, 0);
    return true;
  }
  Register K = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Register Hi(R.id() + 1), AHi(A.id() + 1);
  const Module &M = *FuncInfo.Fn->getParent();
  // Only the presence of the named metadata counts, not its contents. With it, or without the
  // shader flag, the offset is added as an unsigned number.
  if (!M.getNamedMetadata("llvm.nonnegative_offset.enable") &&
      (ShaderFlags & FlagLang7Kind7)) {
    // A negative offset also takes its sign into the high word.
    emitInst(VGPU::UADDrr, R, {reg(A), reg(B)}, 0);
    // The low sum wrapped exactly when it is below A, so this must follow the add. For A = 0x100
    // and an offset of -16 (0xFFFFFFF0) the sum is 0xF0: the carry cancels the sign's -1 and the
    // high word stays. For A = 8 nothing wraps and the high word drops by one.
    emitInst(VGPU::UCMP32rr, K, {reg(R), reg(A), imm(0)}, 0);
    Register S = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst(VGPU::ISHRri, S, {reg(B), imm(31)}, 0);
    emitInst(VGPU::ISAD32rrr, Hi, {reg(AHi), reg(S), reg(K)}, 65);
    return true;
  }
  emitInst(VGPU::IADDrr, R, {reg(A), reg(B)}, 0);
  emitInst(VGPU::UCMP32rr, K, {reg(R), reg(A), imm(0)}, 0);
  emitInst(VGPU::IADDrr, Hi, {reg(K), reg(AHi)}, 0);
  return true;
}

// For x = 4, x / (2 pi) + 0.5 is about 1.137, its fraction 0.137 times 2 pi is about 0.858, and
// taking off pi leaves about -2.283, which is 4 - 2 pi.
bool VGPUFastISel::selectPiReduce(const CallBase *CI, bool FlagA) {
  Register R = getRegForOperand(CI);
  Register X = getRegForOperand(CI->getArgOperand(0));
  MVT VT;
  // Every failure returns here, before anything is emitted.
  if (!R || !X || !getLegalValueType(CI->getType(), VT))
    return false;
  bool Full = getRegClassOf(R) == &VGPU::FullRCRegClass;
  const TargetRegisterClass *RC =
      Full ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  uint64_t F = VGPU::getComponentMaskForVT(VT) | (FlagA ? FlagABit : 0);
  LLVMContext &Ctx = CI->getContext();
  // Constants are written as single-precision bits and rounded to half when the result register is
  // not a full one. The loss is accepted, so Lost is not read.
  auto K = [&](uint32_t Bits) -> const ConstantFP * {
    APFloat V(APFloat::IEEEsingle(), APInt(32, Bits));
    if (!Full) {
      bool Lost = false;
      V.convert(APFloat::IEEEhalf(), APFloat::rmNearestTiesToEven, &Lost);
    }
    return ConstantFP::get(Ctx, V);
  };
  unsigned Mov = Full ? VGPU::FMOVri : VGPU::HFMOVri;
  unsigned Mul = Full ? VGPU::FMULrr : VGPU::HFMULrr;
  unsigned AddI = Full ? VGPU::FADDri : VGPU::HFADDri;
  // F is captured by reference, so each call uses its value at that moment.
  auto Emit = [&](unsigned Opc, Register D, Register S, const ConstantFP *C) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D)
        .addReg(S)
        .addFPImm(C)
        .addImm(int64_t(F));
  };
  auto New = [&] { return MRI.createVirtualRegister(RC); };
  Register T0 = New(), T1 = New(), T2 = New(), T3 = New(), T4 = New(),
           T5 = New();
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Mov), T0)
      .addFPImm(K(0x3E22F983))
      .addImm(int64_t(F));
  emitInst(Mul, T1, {reg(X), reg(T0)}, F);
  Emit(AddI, T2, T1, K(0x3F000000));
  emitFract(Full ? MVT::f32 : MVT::f16, T3, T2, FlagA);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Mov), T4)
      .addFPImm(K(0x40C90FDB))
      .addImm(int64_t(F));
  emitInst(Mul, T5, {reg(T3), reg(T4)}, F);
  // Set only now, so that the extra bit reaches the final add alone and none of the earlier
  // instructions.
  F |= 64;
  Emit(AddI, R, T5, K(0x40490FDB));
  return true;
}
