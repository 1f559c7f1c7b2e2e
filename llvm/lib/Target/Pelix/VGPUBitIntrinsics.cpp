//===- VGPUBitIntrinsics.cpp - Bit operations, shifts and bit counts -----===//
//
// The byte shift (one ISHB, or two shifts and an or on Mk3), the shifts
// with a mask, population count (CBITS counts 16 bits: a word is counted
// by halves), the zero counts (bytes widened to 16 bits first; a clamp to
// the width on chips with the count work-around), the vendor bit
// operations and LLVM's bitreverse, and float class tests whose mask is
// that of one compare.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrFlagsWord.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/FloatingPointMode.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace FW = VGPUFlagsWord;

namespace {

// Conversion type words: destination code + 256 x source code.
constexpr int64_t CvtU32ToU16 = 0x302, CvtU16ToU32 = 0x203;

} // namespace

// Turns bit-level intrinsic calls into machine instructions. The selectors check the types, fetch
// registers for the result and operands, then append instructions through emitInst, with virtual
// registers carrying the steps between. A false return means the call was not selected here, and
// can come after operand registers were already requested. The flags word starts in this method as
// bit 0 plus the uniformity field; getMaskedBaseFlags swaps in a component mask and FlagA, while
// some selectors build the word directly. Two conversion words move values between half and full
// registers where an operation exists at one width.
uint64_t VGPUFastISel::getBaseFlags(const Instruction *I) const {
  return 1 | FW::Uniformity(getUniformityFlag(I));
}

// Clears the low four bits and bit 11 of the base word before filling them. The base word has bit
// 0 set, so a plain or would turn a component mask of 2 into 3. FlagA lands in bit 11.
uint64_t VGPUFastISel::getMaskedBaseFlags(const Instruction *I, MVT VT,
                                          bool FlagA) const {
  return (getBaseFlags(I) & ~uint64_t(0xf) & ~(uint64_t(1) << 11)) |
         (VGPU::getComponentMaskForVT(VT) & 0xf) | uint64_t(FlagA) << 11;
}

// The byte count has to be a ConstantInt, because both forms below encode it as an immediate; any
// other count returns false.
bool VGPUFastISel::selectByteShift(const CallBase *CI) {
  MVT VT, AT, BT, NT;
  if (!getLegalValueType(CI->getType(), VT) ||
      !getLegalValueType(CI->getArgOperand(0)->getType(), AT) ||
      !getLegalValueType(CI->getArgOperand(1)->getType(), BT) ||
      !getLegalValueType(CI->getArgOperand(2)->getType(), NT))
    return false;
  Register D = getRegForOperand(CI);
  Register A = getRegForOperand(CI->getArgOperand(0));
  Register B = getRegForOperand(CI->getArgOperand(1));
  VGPU_ASSERT(D && A && B, "a byte shift without registers");
  auto *N = dyn_cast<ConstantInt>(CI->getArgOperand(2));
  if (!N)
    return false;
  int64_t Bytes = N->getSExtValue();
  if (!ST.isMk3()) {
    emitInst(VGPU::ISHB, D, {reg(A), reg(B), imm(Bytes)}, 0);
    return true;
  }
  uint64_t F = getBaseFlags(CI);
  Register T1 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Register T2 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // The result is the 32-bit window that starts Bytes bytes into the pair with A low and B high.
  // For a count of 1, A moves right by 8, B moves left by 24, and the or joins the three bytes of
  // A with the lowest byte of B.
  emitInst(VGPU::ISHRri, T1, {reg(A), imm(8 * Bytes)}, F);
  emitInst(VGPU::ISHLri, T2, {reg(B), imm(32 - 8 * Bytes)}, F);
  emitInst(VGPU::ORrr, D, {reg(T1), reg(T2)}, F);
  return true;
}

// Finds the opcode by name, from the call's own name, the register class of b and the forms of a
// and c. Operand b is in a register in every form; a and c may each be an immediate.
bool VGPUFastISel::selectShiftMask(const CallBase *CI) {
  MVT VT, T;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  for (unsigned K = 0; K != 3; ++K)
    if (!getLegalValueType(CI->getArgOperand(K)->getType(), T))
      return false;
  Register D = getRegForOperand(CI);
  VGPU_ASSERT(D, "a shift with mask without a result register");
  // Operand a or c: a small unsigned constant stays an immediate.
  auto Operand = [&](unsigned K, bool ToGPR) -> std::pair<int64_t, bool> {
    const Value *V = CI->getArgOperand(K);
    if (auto *C = dyn_cast<ConstantInt>(V)) {
      if (fitsImmediate(C, 10, false))
        return imm(C->getZExtValue());
      MVT CT;
      // The result can be ignored: the loop at the top has already checked the types of all three
      // operands.
      getLegalValueType(C->getType(), CT);
      // A constant that does not fit becomes a register operand, which also changes its letter in
      // the opcode name from 'i' to 'r'.
      return reg(materializeIntConstant(CT, C->getZExtValue()));
    }
    Register R = getRegForOperand(V);
    VGPU_ASSERT(R, "a shift operand without a register");
    MVT RT;
    if (ToGPR && getLegalValueType(V->getType(), RT))
      copyToGPR(R, RT);
    return reg(R);
  };
  auto A = Operand(0, true);
  Register B = getRegForOperand(CI->getArgOperand(1));
  VGPU_ASSERT(B, "a shift operand without a register");
  auto C = Operand(2, false);
  // The class of b, not the type of the call, decides between the 16-bit and the 32-bit opcode and
  // later the flags.
  bool Half = VGPURegisterInfo::isHalfPrecisionRC(getRegClassOf(B));
  // The first four characters after the prefix, in upper case, begin the opcode name; whatever
  // follows them in the function's name has no influence.
  std::string Name = StringRef(CI->getCalledFunction()->getName())
                         .drop_front(StringRef("llvm.vgpu.").size())
                         .take_front(4)
                         .upper();
  // Width first, then one letter each for a, b and c. An immediate a, a full register b and an
  // immediate c give the ending "32iri", as in the SHRM32iri that selectMSAD emits directly.
  Name += Half ? "16" : "32";
  Name += A.second ? 'r' : 'i';
  Name += 'r';
  Name += C.second ? 'r' : 'i';
  unsigned Opc = VGPUInstrInfo::findOpcodeByName(Name);
  VGPU_ASSERT(Opc, "a shift with mask without its opcode");
  // 2049 is bit 0 plus bit 11, the position FlagA has in the other selectors; a half register b
  // gets bit 0 alone.
  bool FullB = getRegClassOf(B) == &VGPU::FullRCRegClass;
  emitInst(Opc, D, {A, reg(B), C}, FullB ? 2049 : 1);
  return true;
}

// The count instruction works on a half register, so each component width needs its own way in and
// out. The flags word goes unchanged on every instruction of the sequence.
bool VGPUFastISel::selectCtpop(const CallBase *CI, bool FlagA) {
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  uint64_t F = getMaskedBaseFlags(CI, VT, FlagA);
  Register X = getRegForOperand(CI->getArgOperand(0));
  Register D = getRegForOperand(CI);
  if (!X || !D)
    return false;
  copyToGPR(X, VT);
  auto Half = [&] { return MRI.createVirtualRegister(&VGPU::HalfRCRegClass); };
  switch (VTM.getComponentVT(VT).SimpleTy) {
  case MVT::i8: {
    Register T = Half();
    // The byte sits in a half register, so the bits above it are cleared first; otherwise they
    // would be counted too.
    emitInst(VGPU::HANDri, T, {reg(X), imm(255)}, F);
    emitInst(VGPU::CBITSr, D, {reg(T)}, F);
    return true;
  }
  case MVT::i16:
    emitInst(VGPU::CBITSr, D, {reg(X)}, F);
    return true;
  case MVT::i32: {
    Register Lo = Half(), H = MRI.createVirtualRegister(&VGPU::FullRCRegClass),
             Hi = Half(), CL = Half(), CH = Half(), S = Half();
    // Splits the word into halves and adds their counts. For 0x00030001 the low half counts 1 and
    // the high half 2, giving 3. The sum is at most 32, so the half add cannot overflow.
    emitInst(VGPU::CVTr, Lo, {reg(X), imm(CvtU32ToU16)}, F);
    emitInst(VGPU::ISHRri, H, {reg(X), imm(16)}, F);
    emitInst(VGPU::CVTr, Hi, {reg(H), imm(CvtU32ToU16)}, F);
    emitInst(VGPU::CBITSr, CL, {reg(Lo)}, F);
    emitInst(VGPU::CBITSr, CH, {reg(Hi)}, F);
    // The two counts are half registers: the half add.
    emitInst(VGPU::HIADDrr, S, {reg(CL), reg(CH)}, F);
    // The result register is a full one for i32, so the half sum is widened at the end.
    emitInst(VGPU::CVTr, D, {reg(S), imm(CvtU16ToU32)}, F);
    return true;
  }
  default:
    return true;
  }
}

// Chooses the direction from the intrinsic's name and the opcode from the width of the result's
// component. Names that start with neither "llvm.clz" nor "llvm.ctlz" count trailing zeros.
bool VGPUFastISel::selectCountZeros(const CallBase *CI, bool FlagA) {
  const Function *Fn = CI->getCalledFunction();
  VGPU_ASSERT(Fn && Fn->isIntrinsic(), "a zero count that is not an intrinsic");
  StringRef Name = Fn->getName();
  bool Leading = Name.starts_with("llvm.clz") || Name.starts_with("llvm.ctlz");
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  bool Folded = false;
  // Runs before the operand's register is fetched: Mod goes into the flags word, and Folded is
  // passed on to getRegForValue.
  unsigned Mod = foldSourceModifier(CI, 0, 1, false, Folded);
  // Built from its parts instead of from getBaseFlags, so bit 0 is set here only if the component
  // mask has it.
  uint64_t F = (VGPU::getComponentMaskForVT(VT) & 0xf) | uint64_t(FlagA) << 11 |
               FW::srcModifier(0)(Mod) | FW::Uniformity(getUniformityFlag(CI));
  Register X = getRegForValue(CI->getArgOperand(0), nullptr, Register(), true,
                              Folded);
  Register D = getRegForOperand(CI);
  if (!X || !D)
    return false;
  unsigned Width = VTM.getComponentVT(VT).getSizeInBits();
  unsigned Opc;
  // Bytes are counted with the 16-bit instructions, so the unused half of the register is arranged
  // to keep the count right and to stop it at 8.
  if (Width == 1 || Width == 8) {
    MVT XT;
    if (getLegalValueType(CI->getArgOperand(0)->getType(), XT))
      copyToGPR(X, XT);
    const TargetRegisterClass *RC = getRegClassOf(X);
    Register T = MRI.createVirtualRegister(RC), U = MRI.createVirtualRegister(RC);
    // With the byte in the upper half, leading zeros come out as for 8 bits: 0x10 becomes 0x10ff
    // and counts 3, while 0 becomes 0x00ff and counts 8.
    if (Leading) {
      // The 255 below the byte stops the count at 8 for a zero byte.
      emitInst(VGPU::HISHLri, T, {reg(X), imm(8)}, 0);
      emitInst(VGPU::HIADDri, U, {reg(T), imm(255)}, 0);
    } else {
      // For trailing zeros the ones go above the byte: 0x10 becomes 0xff10 and counts 4, while 0
      // becomes 0xff00 and counts 8.
      emitInst(VGPU::HIMOVri, T, {imm(0xff00)}, 0);
      emitInst(VGPU::HIADDrr, U, {reg(X), reg(T)}, 0);
    }
    X = U;
    Opc = Leading ? VGPU::HCLZr : VGPU::HCTZr;
  } else if (Width == 16) {
    Opc = Leading ? VGPU::HCLZr : VGPU::HCTZr;
  } else if (Width == 32) {
    Opc = Leading ? VGPU::ICLZr : VGPU::ICTZr;
  } else {
    return false;
  }
  const Module &M = *FuncInfo.Fn->getParent();
  // Both conditions must hold, the chip's and the module's; otherwise the count goes straight into
  // D.
  bool Clamp = ST.hasClzWorkAround() &&
               (VGPU::isLang7Kind7(M) || VGPU::isLang7Kind14(M));
  if (!Clamp) {
    emitInst(Opc, D, {reg(X)}, F);
    return true;
  }
  Register T = MRI.createVirtualRegister(getRegClassOf(D));
  emitInst(Opc, T, {reg(X)}, F);
  // The minimum is unsigned, so a count above the width, all ones included, becomes the width.
  // Widths 1 and 8 share the bound 8, in step with the widened byte above.
  unsigned Bound = Width == 32 ? 32 : Width == 16 ? 16 : 8;
  emitInst(Width == 32 ? VGPU::UMINri : VGPU::HUMINri, D,
           {reg(T), imm(Bound)}, 0);
  return true;
}

// Serves calls with and without a result. A void call has no component mask and no result
// register, so D stays null for it, and the final return accepts that null only for a void type.
bool VGPUFastISel::selectBitOp(const CallBase *CI, bool FlagA) {
  MVT VT = MVT::isVoid;
  if (!CI->getType()->isVoidTy() && !getLegalValueType(CI->getType(), VT))
    return false;
  uint64_t F = (VT == MVT::isVoid ? 0 : VGPU::getComponentMaskForVT(VT) & 0xf) |
               uint64_t(FlagA) << 11;
  StringRef Name = CI->getCalledFunction()->getName();
  // For instructions without register operands: they are built directly and take the flags word as
  // an immediate.
  auto Build = [&](unsigned Opc) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  };
  Register D = CI->getType()->isVoidTy() ? Register() : getRegForOperand(CI);
  auto Arg = [&](unsigned K) {
    Register R = getRegForOperand(CI->getArgOperand(K));
    VGPU_ASSERT(R, "a bit operation operand without a register");
    return R;
  };
  if (Name.starts_with("llvm.bitreverse")) {
    unsigned W = CI->getType()->getScalarSizeInBits();
    // Accepts widths 8, 16 and 17 to 32. The other widths return false before anything is emitted.
    if (!D || (W != 8 && W != 16 && (W < 17 || W > 32)))
      return false;
    if (W == 32) {
      emitInst(VGPU::BFREVr, D, {reg(Arg(0))}, F);
      return true;
    }
    if (W > 16) {
      // A narrower value in a full register: the word reversed, then its
      // low bits (those past the value's width) shifted out.
      Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst(VGPU::BFREVr, R, {reg(Arg(0))}, F);
      // For 24 bits, bit 0 goes to bit 31 in the reversal and the shift by 8 brings it to bit 23,
      // the top of the value.
      emitInst(VGPU::ISHRri, D, {reg(R), imm(32 - W)}, 0);
      return true;
    }
    // A byte or half reversed in a word, then shifted down.
    auto Full = [&] { return MRI.createVirtualRegister(&VGPU::FullRCRegClass); };
    Register X = Full(), R = Full(), S = Full();
    emitInst(VGPU::CVTr, X, {reg(Arg(0)), imm(CvtU16ToU32)}, 0);
    emitInst(VGPU::BFREVr, R, {reg(X)}, F);
    // For a byte the shift is 24: bit 0 goes to 31 and then to 7. Whatever lay above the byte in
    // the half register is reversed into the bits below 24 and drops out.
    emitInst(VGPU::ISHRri, S, {reg(R), imm(32 - W)}, 0);
    emitInst(VGPU::CVTr, D, {reg(S), imm(CvtU32ToU16)}, 0);
    return true;
  }
  if (isCallTo(CI, "llvm.vgpu.bfrev"))
    emitInst(VGPU::BFREVr, D, {reg(Arg(0))}, F);
  else if (isCallTo(CI, "llvm.vgpu.clzs"))
    emitInst(VGPU::CLZSr, D, {reg(Arg(0))}, F);
  else if (isCallTo(CI, "llvm.vgpu.mgen"))
    emitInst(VGPU::MGENrr, D, {reg(Arg(0)), reg(Arg(1))}, F);
  else if (isCallTo(CI, "llvm.vgpu.chmask"))
    Build(VGPU::CHMASK).addImm(F);
  else if (isCallTo(CI, "llvm.vgpu.chsh"))
    Build(VGPU::CHSH).addImm(F);
  else if (isCallTo(CI, "llvm.vgpu.endvs")) {
    // One end marker per function: the last one stays.
    if (EndMarker)
      EndMarker->eraseFromParent();
    // The member remembers this marker so that the next such call can erase it. It must be
    // replaced right after the erase, or it would point at a deleted instruction.
    EndMarker = Build(VGPU::END).addImm(F);
  } else {
    CI->dump();
    VGPU_UNREACHABLE("a bit operation the selector does not know");
  }
  return D || CI->getType()->isVoidTy();
}

// Handles a constant mask on a scalar f32 or f16 when one comparison answers it exactly; for any
// other mask, such as quiet NaN alone, it returns false.
bool VGPUFastISel::selectIsFPClass(const CallBase *CI) {
  auto *Mask = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  const Value *X = CI->getArgOperand(0);
  MVT VT;
  if (!Mask || !getLegalValueType(X->getType(), VT) ||
      (VT != MVT::f32 && VT != MVT::f16))
    return false;
  // The masks of one compare: zero, NaN and their complements.
  const Value *Zero = ConstantFP::get(X->getType(), 0.0);
  CmpInst::Predicate P;
  const Value *RHS;
  switch (unsigned(Mask->getZExtValue())) {
  // An ordered equality with 0.0 holds for both zeros and fails for NaN, which is the class pair
  // in fcZero.
  case unsigned(fcZero):
    P = CmpInst::FCMP_OEQ, RHS = Zero;
    break;
  // The complement of the zeros includes NaN, so the predicate has to be the unordered one; an
  // ordered "not equal" would be false for NaN.
  case unsigned(fcAllFlags & ~fcZero):
    P = CmpInst::FCMP_UNE, RHS = Zero;
    break;
  // Comparing x with itself is unordered exactly when x is NaN, so no constant is needed; the
  // ordered case below is its opposite.
  case unsigned(fcNan):
    P = CmpInst::FCMP_UNO, RHS = X;
    break;
  case unsigned(fcAllFlags & ~fcNan):
    P = CmpInst::FCMP_ORD, RHS = X;
    break;
  default:
    return false;
  }
  Register R = getRegForValue(CI, nullptr, Register(), true);
  if (!R)
    return false;
  return emitCompareInto(CI, P, R, X, RHS, VT);
}

// Swaps the bytes of a full word with shifts, xors and one mask. An i16 goes through the same
// sequence in a widened register.
bool VGPUFastISel::selectBSwap(const CallBase *CI, bool FlagA) {
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT) || (VT != MVT::i32 && VT != MVT::i16))
    return false;
  uint64_t F = getMaskedBaseFlags(CI, VT, FlagA);
  Register X = getRegForOperand(CI->getArgOperand(0));
  Register R = getRegForOperand(CI);
  if (!X || !R)
    return false;
  auto New = [&] { return MRI.createVirtualRegister(&VGPU::FullRCRegClass); };
  Register Out = R;
  if (VT == MVT::i16) {
    // A half swapped in a word, then shifted down.
    Register W = New();
    emitInst(VGPU::CVTr, W, {reg(X), imm(CvtU16ToU32)}, 0);
    // From here on the sequence reads the widened copy and writes to a temporary; R receives its
    // value in the last conversion.
    X = W;
    Out = New();
  }
  Register A = New(), B = New(), C = New(), D = New(), E = New(), Fo = New(),
           M = New(), G = New();
  // For X = 0x11223344, A is 0x22334400, B is 0x00112233 and C, their xor, is 0x22226633.
  // Exchanging the halves of C gives Fo = 0x66332222, and the mask keeps G = 0x22000033. The last
  // xor removes the extra bytes and leaves 0x44332211.
  emitInst(VGPU::ISHLri, A, {reg(X), imm(8)}, F);
  emitInst(VGPU::ISHRri, B, {reg(X), imm(8)}, F);
  emitInst(VGPU::XORrr, C, {reg(A), reg(B)}, F);
  emitInst(VGPU::ISHLri, D, {reg(C), imm(16)}, F);
  emitInst(VGPU::ISHRri, E, {reg(C), imm(16)}, F);
  emitInst(VGPU::ORrr, Fo, {reg(D), reg(E)}, F);
  emitInst(VGPU::IMOVri, M, {imm(int32_t(0xff0000ffu))}, F);
  emitInst(VGPU::ANDrr, G, {reg(C), reg(M)}, F);
  emitInst(VGPU::XORrr, Out, {reg(Fo), reg(G)}, F);
  if (VT == MVT::i16) {
    Register S = New();
    // The half 0x1122 is swapped as 0x00001122 into 0x22110000, so its result lies in the upper
    // half and must come down by 16.
    emitInst(VGPU::ISHRri, S, {reg(Out), imm(16)}, 0);
    emitInst(VGPU::CVTr, R, {reg(S), imm(CvtU32ToU16)}, 0);
  }
  return true;
}

// Emits one MSADrr, or the byte-wise sequence when the target's feature table exists and has flag
// 15. Operands are 32-bit integers and the result is a full register, as the asserts demand.
bool VGPUFastISel::selectMSAD(const CallBase *CI) {
  auto IsI32 = [](const Value *V) { return V->getType()->isIntegerTy(32); };
  VGPU_ASSERT(IsI32(CI) && IsI32(CI->getArgOperand(0)) &&
                  IsI32(CI->getArgOperand(1)) && IsI32(CI->getArgOperand(2)),
              "an msad of other than 32-bit integers");
  Register D = getRegForOperand(CI);
  VGPU_ASSERT(D && getRegClassOf(D) == &VGPU::FullRCRegClass,
              "an msad whose result is not a full register");
  Register Ops[3];
  for (unsigned K = 0; K != 3; ++K) {
    Ops[K] = getRegForOperand(CI->getArgOperand(K));
    VGPU_ASSERT(Ops[K], "an msad operand without a register");
    coerceRegToVT(MVT::i32, Ops[K], MVT::i32);
  }
  // One constant-file source at most.
  if (VGPURegisterInfo::isConstRegClass(getRegClassOf(Ops[0]))) {
    copyConstRegToGPR(Ops[1]);
    copyConstRegToGPR(Ops[2]);
  } else if (VGPURegisterInfo::isConstRegClass(getRegClassOf(Ops[1]))) {
    copyConstRegToGPR(Ops[2]);
  }
  Register A = Ops[0], B = Ops[1], C = Ops[2];
  if (!ST.getVGPUTriple().getGPUFeatures().hasTable() ||
      !ST.getVGPUTriple().getGPUFeatures().hasFlag0(15)) {
    // The accumulator is the destination's own input.
    emitInst(VGPU::MSADrr, D, {reg(A), reg(B), reg(C)}, 1);
    return true;
  }
  // Byte by byte: |a_i - b_i| where a_i is not zero, summed into c.
  const TargetRegisterClass *RC = &VGPU::FullRCRegClass;
  Register AB = createVirtualRegs(RC, 4, 0), BB = createVirtualRegs(RC, 4, 0);
  for (unsigned I = 0; I != 4; ++I) {
    emitInst(VGPU::SHRM32iri, Register(AB.id() + I),
             {imm(8 * I), reg(A), imm(255)}, 1);
    emitInst(VGPU::SHRM32iri, Register(BB.id() + I),
             {imm(8 * I), reg(B), imm(255)}, 1);
  }
  Register DB = createVirtualRegs(RC, 4, 0);
  for (unsigned I = 0; I != 4; ++I) {
    Register T = MRI.createVirtualRegister(RC);
    emitInst(VGPU::ISUBrr, T,
             {reg(Register(AB.id() + I)), reg(Register(BB.id() + I))}, 1);
    emitInst(VGPU::IABSNEGr, Register(DB.id() + I), {reg(T)}, 33);
  }
  Register Z = MRI.createVirtualRegister(RC);
  emitInst(VGPU::IMOVri, Z, {imm(0)}, 1);
  Register SB = createVirtualRegs(RC, 4, 0);
  // The byte of a decides between the difference and zero. With a = 0x0005, b = 0x0907 and c = 10,
  // byte 0 adds 2, byte 1 adds nothing because a's byte is zero, and the result is 12.
  for (unsigned I = 0; I != 4; ++I)
    emitInst(VGPU::BSELECTrrr, Register(SB.id() + I),
             {reg(Register(DB.id() + I)), reg(Register(AB.id() + I)), reg(Z)},
             1);
  Register Sum = C;
  for (unsigned I = 0; I != 4; ++I) {
    // The last addition writes straight into the result register; the earlier partial sums get
    // registers of their own.
    Register T = I == 3 ? D : MRI.createVirtualRegister(RC);
    emitInst(VGPU::UADDrr, T, {reg(Sum), reg(Register(SB.id() + I))}, 2049);
    Sum = T;
  }
  return true;
}
