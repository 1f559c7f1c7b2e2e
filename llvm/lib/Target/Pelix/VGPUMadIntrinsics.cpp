//===- VGPUMadIntrinsics.cpp - Wide multiplies, mad, sad and dp4acc ------===//
//
// The GPU multiplies 16 bits at a time (UMULL is lo16 x lo16 into 32 bits):
// the high word of a 32 x 32-bit product is built from four partial
// products and two carries, the signed form from the magnitudes and a
// 64-bit negation. The multiply-adds are one three-source instruction each;
// sad one ISAD; the byte dot product with accumulate one DP4ACC, two
// DP2ACC, or an expansion by chip feature.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrFlagsWord.h"
#include "VGPUInstrInfo.h"
#include "VGPUInstructionValidator.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace FW = VGPUFlagsWord;

namespace {

// Selects wide-multiply, multiply-add, sad and byte dot-product calls by emitting machine
// instructions over virtual registers. The select methods fetch operand registers, move some of
// them out of constant registers, fetch the result register through the call itself and hand both
// to emitInst. selectMulHi and selectMulSHi share emitMulHiSteps, which the signed one wraps in
// sign handling. selectDp4Acc asks hasChipFeature1 which instruction it may use before it falls
// back to one of two expansions. A false return means that a legal type or a result register could
// not be had.
constexpr unsigned CondLT = 0, CondEQ = 4;

} // namespace

// A target without a feature table has none of the features, so selectDp4Acc then falls through to
// the multiply-add expansions.
bool VGPUFastISel::hasChipFeature1(unsigned Bit) const {
  const vgpu::VGPUTargetFeatures &F = ST.getVGPUTriple().getGPUFeatures();
  return F.hasTable() && F.hasFlag1(Bit);
}

Register VGPUFastISel::getGPROperand(const CallBase *CI, unsigned K) {
  const Value *V = CI->getArgOperand(K);
  Register R = getRegForOperand(V);
  VGPU_ASSERT(R, "an operand without a register");
  // copyToGPR works on R in place. An operand whose type is not legal skips the copy and keeps the
  // register it had.
  MVT VT;
  if (getLegalValueType(V->getType(), VT))
    copyToGPR(R, VT);
  return R;
}

// Schoolbook product on 16-bit halves: A * B = HH * 2^32 + (P1 + P2) * 2^16 + LL, both inputs
// unsigned. For A = B = 0xffffffff, M wraps to 0xfffc0002 with C1 = 1, L wraps to 1 with C2 = 1,
// and the result is 0xffff0001 + 1 + 0xfffc = 0xfffffffe. A null Dst asks for a fresh register;
// Low, when given, receives the register of the low word.
Register VGPUFastISel::emitMulHiSteps(Register A, Register B, Register Dst,
                                      Register *Low) {
  const TargetRegisterClass *RC = &VGPU::FullRCRegClass;
  auto New = [&] { return MRI.createVirtualRegister(RC); };
  Register AH = New(), BH = New();
  emitInst(VGPU::ISHRri, AH, {reg(A), imm(16)}, 0);
  emitInst(VGPU::ISHRri, BH, {reg(B), imm(16)}, 0);
  Register P1 = New(), P2 = New(), M = New();
  // A and B can go in whole beside AH and BH, since UMULL reads just the low 16 bits of a source.
  emitInst(VGPU::UMULLrr, P1, {reg(AH), reg(B)}, 0);
  emitInst(VGPU::UMULLrr, P2, {reg(A), reg(BH)}, 0);
  emitInst(VGPU::IADDrr, M, {reg(P1), reg(P2)}, 0);
  Register C1 = New(), C1S = New(), HH = New(), H1 = New();
  // A wrapped unsigned sum is smaller than either addend, so M < P1 is the carry. It weighs 2^48
  // in the product, hence the shift to bit 16 of the high word.
  emitInst(VGPU::UCMP32rr, C1, {reg(M), reg(P1), imm(CondLT)}, 0);
  emitInst(VGPU::ISHLri, C1S, {reg(C1), imm(16)}, 0);
  emitInst(VGPU::UMULLrr, HH, {reg(AH), reg(BH)}, 0);
  emitInst(VGPU::IADDrr, H1, {reg(C1S), reg(HH)}, 0);
  Register LL = New(), MS = New(), L = New(), C2 = New(), H2 = New(),
           MH = New();
  emitInst(VGPU::UMULLrr, LL, {reg(A), reg(B)}, 0);
  emitInst(VGPU::ISHLri, MS, {reg(M), imm(16)}, 0);
  emitInst(VGPU::IADDrr, L, {reg(LL), reg(MS)}, 0);
  // The same test on the low word; this carry weighs 2^32 and joins the high word unshifted.
  emitInst(VGPU::UCMP32rr, C2, {reg(L), reg(LL), imm(CondLT)}, 0);
  emitInst(VGPU::IADDrr, H2, {reg(H1), reg(C2)}, 0);
  emitInst(VGPU::ISHRri, MH, {reg(M), imm(16)}, 0);
  if (!Dst)
    Dst = New();
  emitInst(VGPU::IADDrr, Dst, {reg(H2), reg(MH)}, 0);
  if (Low)
    *Low = L;
  return Dst;
}

bool VGPUFastISel::selectMulHi(const CallBase *CI, bool FlagA) {
  (void)FlagA; // the flags value is carried by no instruction of the list
  Register A = getGPROperand(CI, 0), B = getGPROperand(CI, 1);
  Register D = getRegForOperand(CI);
  if (!D)
    return false;
  emitMulHiSteps(A, B, D, nullptr);
  return true;
}

// Multiplies the magnitudes, then negates the 64-bit result when the signs differ. Magnitudes are
// unsigned, so 0x80000000 is its own magnitude and needs no special case. The flags go on the last
// select alone, because the earlier steps yield intermediate words.
bool VGPUFastISel::selectMulSHi(const CallBase *CI, bool FlagA) {
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  uint64_t F = VGPU::getComponentMaskForVT(VT) | uint64_t(FlagA) << 11;
  Register A = getGPROperand(CI, 0), B = getGPROperand(CI, 1);
  Register D = getRegForOperand(CI);
  if (!D)
    return false;
  auto New = [&] { return MRI.createVirtualRegister(&VGPU::FullRCRegClass); };
  // Magnitudes and the sign of the product.
  auto Magnitude = [&](Register X, Register &Sign) {
    // The Abs register handed back has no definition yet; the two BSELECTs below define it.
    Sign = New();
    Register N = New(), M = New(), Abs = New();
    emitInst(VGPU::ICMP32ri, Sign, {reg(X), imm(0), imm(CondLT)}, 0);
    emitInst(VGPU::NOTr, N, {reg(X)}, 0);
    emitInst(VGPU::IADDri, M, {reg(N), imm(1)}, 0);
    return std::make_pair(M, Abs);
  };
  Register SA, SB;
  auto [MA, AbsA] = Magnitude(A, SA);
  auto [MB, AbsB] = Magnitude(B, SB);
  // BSELECT takes the value for true, the condition, then the value for false: the negation where
  // the source is below zero.
  emitInst(VGPU::BSELECTrrr, AbsA, {reg(MA), reg(SA), reg(A)}, 0);
  emitInst(VGPU::BSELECTrrr, AbsB, {reg(MB), reg(SB), reg(B)}, 0);
  Register S = New();
  emitInst(VGPU::XORrr, S, {reg(SA), reg(SB)}, 0);
  Register L;
  Register H = emitMulHiSteps(AbsA, AbsB, Register(), &L);
  // The high word of the negated 64-bit product.
  Register NH = New(), NL = New(), NegL = New(), Z = New(), NegH = New();
  // -(H:L) is ~(H:L) + 1, so the high word gains a carry just when the negated low word is 0. For
  // -65536 * 65536 the magnitudes give H = 1, L = 0; NegL is 0, Z is 1 and NegH is 0xfffffffe + 1
  // = 0xffffffff.
  emitInst(VGPU::NOTr, NH, {reg(H)}, 0);
  emitInst(VGPU::NOTr, NL, {reg(L)}, 0);
  emitInst(VGPU::IADDri, NegL, {reg(NL), imm(1)}, 0);
  emitInst(VGPU::ICMP32ri, Z, {reg(NegL), imm(0), imm(CondEQ)}, 0);
  emitInst(VGPU::IADDrr, NegH, {reg(NH), reg(Z)}, 0);
  emitInst(VGPU::BSELECTrrr, D, {reg(NegH), reg(S), reg(H)}, F & 0xffffffffu);
  return true;
}

// The multiply-add opcode of an intrinsic; Half picks the 16-bit integer
// forms, which share their sub-opcode with the others.
static unsigned madOpcodeOf(const CallBase *CI, bool Half) {
  StringRef N = CI->getCalledFunction()->getName();
  auto Is = [&](const char *Name) { return isCallTo(CI, Name); };
  // The float form goes by the call's result type; Half has no say here.
  if (Is("llvm.vgpu.mad"))
    return CI->getType()->isHalfTy() ? VGPU::FMAD16rrr : VGPU::FMAD32rrr;
  if (Is("llvm.vgpu.imad"))
    return Half ? VGPU::IMAD16Lrrr : VGPU::IMAD16rrr;
  if (Is("llvm.vgpu.umad"))
    return Half ? VGPU::UMAD16Lrrr : VGPU::UMAD16rrr;
  if (Is("llvm.vgpu.smad24"))
    return VGPU::IMAD24rrr;
  if (Is("llvm.vgpu.umad24"))
    return VGPU::UMAD24rrr;
  if (Is("llvm.vgpu.umad32"))
    return VGPU::UMAD32rrr;
  if (Is("llvm.vgpu.mmadsh"))
    return VGPU::IMADSH16rrr;
  if (Is("llvm.vgpu.umadsh"))
    return VGPU::UMADSH16rrr;
  VGPU_UNREACHABLE(("a multiply-add the selector does not know: " + N.str())
                       .c_str());
}

// Goes by the class of the result register, not by the IR type, so D must exist before the opcode
// is asked for.
unsigned VGPUFastISel::getMadOpcode(const CallBase *CI, Register D) const {
  return madOpcodeOf(CI,
                     VGPURegisterInfo::isHalfPrecisionRC(getRegClassOf(D)));
}

// The first factor may stay a constant, a constant second factor is copied to a general register,
// and the addend is taken as it comes. Factors trade places to spare a copy: for mad(x, c, z) with
// c constant, the sources become c, x, z.
bool VGPUFastISel::selectMad(const CallBase *CI, bool FlagA, bool FlagB) {
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  uint64_t Flags = 1 | uint64_t(FlagA) << 11 | uint64_t(FlagB) << 23 |
                   FW::Uniformity(getUniformityFlag(CI));
  bool FactorModifiers =
      CI->getType()->isFPOrFPVectorTy() || isCallTo(CI, "llvm.vgpu.umad32");
  // Modifiers the operation's sources take, from the validator's rules; the
  // factors may trade places below, so they take what both positions allow.
  unsigned Sub = VGPUInstrInfo::getHwSubOpcodeOf(madOpcodeOf(CI, false));
  unsigned Rule[3];
  for (unsigned K = 0; K != 3; ++K)
    Rule[K] = VGPUInstructionValidator::getALU3OperandRule(VTM, Sub, K, false);
  unsigned Allowed[3] = {Rule[0] & Rule[1], Rule[0] & Rule[1], Rule[2]};
  bool Folded[3] = {};
  unsigned Mod[3] = {};
  // Folding runs before the registers are fetched, because getRegForValue has to be told through
  // Folded which operands had a modifier taken into the flags.
  for (unsigned K = 0; K != 3; ++K)
    if (K == 2 || FactorModifiers)
      Mod[K] = foldSourceModifier(CI, K, Allowed[K], false, Folded[K]);
  Register R[3];
  for (unsigned K = 0; K != 3; ++K) {
    R[K] = getRegForValue(CI->getArgOperand(K), nullptr, Register(), true,
                          Folded[K]);
    VGPU_ASSERT(R[K], "a multiply-add operand without a register");
  }
  auto IsConst = [&](unsigned K) {
    return isa<Constant>(CI->getArgOperand(K)) ||
           VGPURegisterInfo::isConstRegClass(getRegClassOf(R[K]));
  };
  unsigned First = 0, Second = 1;
  if (IsConst(1) && !IsConst(0))
    std::swap(First, Second);
  // An immediate the instruction cannot take has to be read from a register.
  if (isa<Constant>(CI->getArgOperand(First)) &&
      !isLegalImmediateOperand(CI->getArgOperand(First), CI))
    copyToGPR(R[First], VT);
  // After the swap this holds just when both factors were constant.
  if (IsConst(Second))
    copyToGPR(R[Second], VT);
  // Modifiers follow their value through the swap, so slot 0 takes Mod[First] and not Mod[0].
  Flags |= FW::srcModifier(0)(Mod[First]) | FW::srcModifier(1)(Mod[Second]) |
           FW::srcModifier(2)(Mod[2]);
  Register D = getRegForOperand(CI);
  if (!D)
    return false;
  emitInst(getMadOpcode(CI, D), D,
           {reg(R[First]), reg(R[Second]), reg(R[2])}, Flags);
  return true;
}

bool VGPUFastISel::selectSad(const CallBase *CI) {
  auto *Mode = dyn_cast<ConstantInt>(CI->getArgOperand(3));
  VGPU_ASSERT(Mode, "a sad whose mode is not a constant");
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  uint64_t M = Mode->getZExtValue();
  // Mode bits 0, 1 and 2 land on bits 4, 6 and 8, one for each source: mode 5 gives 1 + 0x10 +
  // 0x100 = 0x111.
  uint64_t Flags = 1 | (M & 1) << 4 | ((M >> 1) & 1) << 6 | ((M >> 2) & 1) << 8;
  Register P = getRegForOperand(CI->getArgOperand(0));
  Register Q = getRegForOperand(CI->getArgOperand(1));
  Register S = getRegForOperand(CI->getArgOperand(2));
  VGPU_ASSERT(P && Q && S, "a sad operand without a register");
  if (VGPURegisterInfo::isConstRegClass(getRegClassOf(Q))) {
    // An absolute difference is the same both ways, so a lone constant Q may change places with P.
    // With a mode set, the flag bits are tied to source positions and would hit the wrong value,
    // so Q is copied instead.
    if (M != 0 || VGPURegisterInfo::isConstRegClass(getRegClassOf(P)))
      copyToGPR(Q, VT);
    else
      std::swap(P, Q);
  } else {
    copyToGPR(Q, VT);
  }
  Register D = getRegForOperand(CI);
  if (!D)
    return false;
  auto IsHalf = [&](Register R) {
    return VGPURegisterInfo::isHalfPrecisionRC(getRegClassOf(R));
  };
  bool Half = IsHalf(P);
  VGPU_ASSERT(IsHalf(Q) == Half && IsHalf(S) == Half,
              "a sad of half and full sources");
  emitInst(Half ? VGPU::ISAD16rrr : VGPU::ISAD32rrr, D,
           {reg(P), reg(Q), reg(S)}, Flags);
  return true;
}

// Splits each word into even and odd bytes spread over 16-bit lanes: X = 0x04030201 gives Xe =
// 0x00030001 and Xo = 0x00040002. The running sum goes from Z through T1, T3 and T4 to D.
void VGPUFastISel::emitDp4AccUnsigned(Register D, Register X, Register Y,
                                      Register Z) {
  const TargetRegisterClass *RC = getRegClassOf(D);
  auto New = [&] { return MRI.createVirtualRegister(RC); };
  Register K = New(), Zr = New();
  emitInst(VGPU::IMOVri, K, {imm(0x00ff00ff)}, 0);
  emitInst(VGPU::IMOVri, Zr, {imm(0)}, 0);
  Register Xe = New(), Ye = New(), T1 = New(), T2 = New(), T3 = New();
  emitInst(VGPU::ANDrr, Xe, {reg(X), reg(K)}, 0);
  emitInst(VGPU::ANDrr, Ye, {reg(Y), reg(K)}, 0);
  emitInst(VGPU::UMAD16rrr, T1, {reg(Xe), reg(Ye), reg(Z)}, 0);
  // The addend is zero here because Z already went into T1; passing it again would count it twice.
  emitInst(VGPU::UMAD32rrr, T2, {reg(Xe), reg(Ye), reg(Zr)}, 81);
  emitInst(VGPU::UADDrr, T3, {reg(T1), reg(T2)}, 0);
  Register Xo = New(), Yo = New(), T4 = New(), T5 = New();
  emitInst(VGPU::SHRM32irr, Xo, {imm(8), reg(X), reg(K)}, 0);
  emitInst(VGPU::SHRM32irr, Yo, {imm(8), reg(Y), reg(K)}, 0);
  emitInst(VGPU::UMAD16rrr, T4, {reg(Xo), reg(Yo), reg(T3)}, 0);
  emitInst(VGPU::UMAD32rrr, T5, {reg(Xo), reg(Yo), reg(Zr)}, 81);
  emitInst(VGPU::UADDrr, D, {reg(T4), reg(T5)}, 0);
}

// Bytes of X are signed and bytes of Y unsigned: 0xff in both contributes -1 * 255 = -255. One
// multiply-add per byte, chained through Acc.
void VGPUFastISel::emitDp4AccSigned(Register D, Register X, Register Y,
                                    Register Z) {
  const TargetRegisterClass *RC = getRegClassOf(D);
  auto New = [&] { return MRI.createVirtualRegister(RC); };
  Register K = New();
  emitInst(VGPU::IMOVri, K, {imm(255)}, 0);
  Register Acc = Z;
  for (unsigned I = 0; I != 4; ++I) {
    Register Src = X;
    if (I) {
      Src = New();
      emitInst(VGPU::ISHRri, Src, {reg(X), imm(8 * I)}, 0);
    }
    // Src still holds the higher bytes. The conversion reads it as a byte, so X needs no mask,
    // while Y does.
    Register XI = New(), YI = New();
    // Signed byte (code 7) to signed 32-bit (code 5).
    emitInst(VGPU::CVTr, XI, {reg(Src), imm(0x705)}, 0);
    if (I)
      emitInst(VGPU::SHRM32irr, YI, {imm(8 * I), reg(Y), reg(K)}, 0);
    else
      emitInst(VGPU::ANDrr, YI, {reg(Y), reg(K)}, 0);
    // The fourth step writes D itself, so no copy is needed after the loop.
    Register S = I == 3 ? D : New();
    emitInst(VGPU::IMAD16rrr, S, {reg(XI), reg(YI), reg(Acc)}, 0);
    Acc = S;
  }
}

bool VGPUFastISel::selectDp4Acc(const CallBase *CI) {
  auto *ModeC = dyn_cast<ConstantInt>(CI->getArgOperand(3));
  uint64_t M = ModeC ? ModeC->getZExtValue() : 0;
  Register X = getRegForOperand(CI->getArgOperand(0));
  Register Y = getGPROperand(CI, 1);
  Register Z = getGPROperand(CI, 2);
  Register D = getRegForValue(CI);
  VGPU_ASSERT(X && D, "a dp4acc without registers");
  uint64_t F = 1 | (M & 1) << 4;
  // Feature 11 is asked first, so a chip with both features gets the single instruction.
  if (hasChipFeature1(11)) {
    emitInst(VGPU::DP4ACCrrr, D, {reg(X), reg(Y), reg(Z)}, F);
  } else if (hasChipFeature1(10)) {
    Register T = MRI.createVirtualRegister(getRegClassOf(D));
    // The first instruction adds Z, the second continues from T. F holds at most bits 0 and 4, so
    // adding 64 sets bit 6 without a carry: 17 becomes 81.
    emitInst(VGPU::DP2ACCrrr, T, {reg(X), reg(Y), reg(Z)}, F);
    emitInst(VGPU::DP2ACCrrr, D, {reg(X), reg(Y), reg(T)}, F + 64);
  } else if (M == 0) {
    emitDp4AccUnsigned(D, X, Y, Z);
  } else {
    emitDp4AccSigned(D, X, Y, Z);
  }
  return true;
}
