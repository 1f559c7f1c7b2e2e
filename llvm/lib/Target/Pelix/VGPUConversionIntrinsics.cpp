//===- VGPUConversionIntrinsics.cpp - Conversions and rounding ------------===//
//
// The 36 "llvm.vorx.<src>2<dst>" conversions between f16, f32, s16, s32, u16
// and u32 (value, saturation flag, rounding code), LLVM's saturating float
// to integer conversions at the widths the GPU converts directly, the two
// rounding intrinsics and compose.i64.
//
// Rounding codes: 0 none, 1 to nearest even, 2 up, 3 down, 4 away from
// zero. A typed conversion (CVTi/CVTr) has room for the low two bits only,
// so round-away there would silently become no rounding: such a call is not
// selected.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUISelLowering.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/StringSwitch.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"

using namespace llvm;

namespace {

// Number-kind codes of the conversion instruction.
enum Kind : unsigned { F16 = 0, F32 = 1, U16 = 2, U32 = 3, S16 = 4, S32 = 5 };

// Leaves K at ~0u when the text names no kind, so K may be used as a Kind only after a true
// result.
bool parseKind(StringRef S, unsigned &K) {
  K = StringSwitch<unsigned>(S)
          .Case("f16", F16)
          .Case("f32", F32)
          .Case("u16", U16)
          .Case("u32", U32)
          .Case("s16", S16)
          .Case("s32", S32)
          .Default(~0u);
  return K != ~0u;
}

// Source and destination kinds of a conversion call; false when the call is
// not one the routine converts.
bool getConversionKinds(const CallBase *CI, unsigned &Src, unsigned &Dst,
                        bool &Saturating) {
  const Function *F = CI->getCalledFunction();
  // Src and Dst hold kinds only on a true result. Saturating can already be set when false is
  // returned, as for a half to i32 request.
  Saturating = false;
  if (!F)
    return false;
  Intrinsic::ID LLVMID = F->getIntrinsicID();
  if (LLVMID == Intrinsic::fptosi_sat || LLVMID == Intrinsic::fptoui_sat) {
    Type *To = CI->getType(), *From = CI->getArgOperand(0)->getType();
    bool Signed = LLVMID == Intrinsic::fptosi_sat;
    Saturating = true;
    // i32 is taken from float and i16 from half. Mixed widths and other types fall through to the
    // false return below.
    if (To->isIntegerTy(32) && From->isFloatTy()) {
      Src = F32;
      Dst = Signed ? S32 : U32;
      return true;
    }
    if (To->isIntegerTy(16) && From->isHalfTy()) {
      Src = F16;
      Dst = Signed ? S16 : U16;
      return true;
    }
    return false;
  }
  StringRef N = F->getName();
  // The rest of the name is read by position once the prefix is consumed: in "f322s16" characters
  // 0 to 2 give F32, character 3 is the separating "2" and characters 4 to 6 give S16. An eighth
  // character has to be the dot that starts a suffix. Both kinds are written by parseKind inside
  // this condition.
  VGPU_ASSERT(N.consume_front("llvm.vorx.") && N.size() >= 7 &&
                  (N.size() == 7 || N[7] == '.') && N[3] == '2' &&
                  parseKind(N.substr(0, 3), Src) &&
                  parseKind(N.substr(4, 3), Dst),
              "a conversion routine called for a call that is not a direct "
              "call of a conversion");
  return true;
}

// Zero-extends the constant, so an i1 true arrives as 1 and not as -1. The width limit comes from
// getZExtValue, which returns 64 bits.
uint64_t constantOperand(const CallBase *CI, unsigned K, const char *What) {
  auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(K));
  VGPU_ASSERT(C && C->getBitWidth() <= 64, What);
  return C->getZExtValue();
}

} // namespace

bool VGPUInstrInfo::conversionCanSaturate(unsigned Src, unsigned Dst) {
  // Rejects the ~0u of a failed parse along with other numbers that are not kinds.
  if (Src > S32 || Dst > S32)
    return false;
  bool DstInt = Dst >= U16;
  switch (Src) {
  case F16:
  case F32:
    return DstInt;
  // A u16 of 40000 exceeds the s16 maximum of 32767, while both 32-bit kinds hold the whole u16
  // range.
  case U16:
    return Dst == S16;
  case U32:
    return Dst == U16 || Dst == S16 || Dst == S32;
  // A negative value has no unsigned counterpart, so s16 to u32 can saturate although the
  // destination is wider.
  case S16:
  case S32:
    return Dst == U16 || Dst == U32 || Dst == S16;
  default:
    return false;
  }
}

bool VGPUFastISel::selectConversion(const CallBase *CI) {
  unsigned Src, Dst;
  bool LLVMSat;
  if (!getConversionKinds(CI, Src, Dst, LLVMSat))
    return false;
  MVT ResVT, SrcVT;
  const Value *V = CI->getArgOperand(0);
  if (!getLegalValueType(CI->getType(), ResVT) ||
      !getLegalValueType(V->getType(), SrcVT))
    return false;
  // LLVM's saturating intrinsics carry just the value to convert, so operands 1 and 2 are read for
  // the vorx calls alone.
  uint64_t Sat = LLVMSat ? 1
                         : constantOperand(CI, 1,
                                           "a conversion whose saturation is "
                                           "not a constant integer");
  uint64_t Round = LLVMSat ? 0
                           : constantOperand(CI, 2,
                                             "a conversion whose rounding is "
                                             "not a constant integer");
  unsigned RoundCode = unsigned(Round & 0xff);

  // Opcodes: immediate form, register form; type immediate for CVT.
  unsigned OpcImm, OpcReg;
  bool Typed = false;
  // Between equal float kinds the rounding direction lies in the opcode: the rounding code is the
  // row, and the columns are the immediate and the register form. Code 2 on f32 picks FCEILi or
  // FCEILr.
  if (Src == Dst && (Src == F16 || Src == F32)) {
    static const unsigned Half[5][2] = {{VGPU::HFMOVri, VGPU::HFMOVrr},
                                        {VGPU::HFRNDNEi, VGPU::HFRNDNEr},
                                        {VGPU::HFCEILi, VGPU::HFCEILr},
                                        {VGPU::HFLOORi, VGPU::HFLOORr},
                                        {VGPU::HFRNDAZi, VGPU::HFRNDAZr}};
    static const unsigned Full[5][2] = {{VGPU::FMOVri, VGPU::FMOVrr},
                                        {VGPU::FRNDNEi, VGPU::FRNDNEr},
                                        {VGPU::FCEILi, VGPU::FCEILr},
                                        {VGPU::FLOORi, VGPU::FLOORr},
                                        {VGPU::FRNDAZi, VGPU::FRNDAZr}};
    // Keeps the index within the five rows.
    if (Round > 4)
      return false;
    const unsigned(*T)[2] = Src == F16 ? Half : Full;
    OpcImm = T[Round][0];
    OpcReg = T[Round][1];
  } else if (Src == Dst && (Src == S16 || Src == U16)) {
    // An integer kind converted to itself is a plain move and takes no type immediate.
    OpcImm = VGPU::HIMOVri;
    OpcReg = VGPU::HIMOVrr;
  } else if (Src == Dst) {
    OpcImm = VGPU::IMOVri;
    OpcReg = VGPU::IMOVrr;
  } else {
    OpcImm = VGPU::CVTi;
    OpcReg = VGPU::CVTr;
    Typed = true;
    // Round-away has no encoding in a typed conversion.
    if (RoundCode == 4)
      return false;
  }

  // A requested saturation is dropped where the pair can't go out of range. An f32 to f32 call
  // with the flag set can then still become the plain copy below.
  bool Saturates =
      (Sat & 0xff) != 0 && VGPUInstrInfo::conversionCanSaturate(Src, Dst);
  Register R = getRegForOperand(CI);
  if (!R)
    return false;
  // A constant takes the immediate form of the instruction, so it is kept out of the copy path,
  // which needs a source register.
  const bool IsConst = isa<ConstantInt>(V) || isa<ConstantFP>(V);
  // The comparison is on IR types, not on kinds: s32 to u32 without saturation is i32 to i32 and
  // ends as a copy, although its opcodes were set to CVT above.
  if (RoundCode == 0 && !Saturates && CI->getType() == V->getType() &&
      !IsConst) {
    Register S = getRegForValue(V);
    if (!S)
      return false;
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(TargetOpcode::COPY), R)
        .addReg(S);
    return true;
  }
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(IsConst ? OpcImm : OpcReg), R);
  if (auto *CInt = dyn_cast<ConstantInt>(V)) {
    VGPU_ASSERT(CInt->getBitWidth() <= 64,
                "a conversion of a constant wider than 64 bits");
    MIB.addImm(CInt->getSExtValue());
  } else if (auto *CFP = dyn_cast<ConstantFP>(V)) {
    MIB.addFPImm(CFP);
  } else {
    Register S = getRegForValue(V);
    if (!S) {
      // The instruction is already in the block with nothing but its destination, so it has to go
      // before selection is reported as failed.
      MIB->eraseFromParent();
      return false;
    }
    MIB.addReg(S);
  }
  // The operand order is source, type immediate if typed, then flags. For f32 to s16 the type
  // immediate is 4 | 1 << 8 = 260.
  if (Typed)
    MIB.addImm(int64_t(Dst | Src << 8));
  // Bit 11 asks for saturation and bits 25 and 26 hold the rounding code. A saturating f32 to s16
  // with code 1 gives 1 + 0x800 + 0x2000000 = 0x2000801. Code 4 leaves both rounding bits zero,
  // which is why it works just where the opcode itself rounds away.
  MIB.addImm(int64_t(1 | (Saturates ? 1u << 11 : 0) | (Round & 3) << 25));
  return true;
}

bool VGPUFastISel::selectRoundAZ(const CallBase *CI) {
  return selectRoundingOp(CI, true);
}

bool VGPUFastISel::selectRoundNE(const CallBase *CI) {
  return selectRoundingOp(CI, false);
}

// One rounding instruction of the argument's type.

bool VGPUFastISel::selectRoundingOp(const CallBase *CI, bool AwayZero) {
  MVT ResVT, VT;
  const Value *V = CI->getArgOperand(0);
  if (!getLegalValueType(CI->getType(), ResVT) ||
      !getLegalValueType(V->getType(), VT))
    return false;
  bool Imm = false;
  const ConstantFP *CFP = dyn_cast<ConstantFP>(V);
  Register Src;
  // A constant the target accepts as an immediate goes into the instruction; another constant is
  // first built in a register. In the immediate case Src stays empty, so the check below tests
  // both.
  if (CFP && TLI.isFPImmLegal(CFP->getValueAPF(), VT)) {
    Imm = true;
  } else if (CFP) {
    Src = materializeFPConstant(VT, CFP);
  } else {
    Src = getRegForValue(V);
    if (Src)
      coerceRegToVT(VT, Src, VT);
  }
  if (!Imm && !Src)
    return false;
  Register R = getRegForOperand(CI);
  const TargetRegisterClass *RC = R ? getRegClassOf(R) : nullptr;
  // The result type and the class of the result register must agree, since together they pick the
  // full or the half opcode.
  bool Full = ResVT == MVT::f32 && RC == &VGPU::FullRCRegClass;
  bool Half = ResVT == MVT::f16 && RC == &VGPU::HalfRCRegClass;
  if (!Full && !Half)
    return false;
  unsigned Opc;
  if (AwayZero)
    Opc = Full ? (Imm ? VGPU::FRNDAZi : VGPU::FRNDAZr)
               : (Imm ? VGPU::HFRNDAZi : VGPU::HFRNDAZr);
  else
    Opc = Full ? (Imm ? VGPU::FRNDNEi : VGPU::FRNDNEr)
               : (Imm ? VGPU::HFRNDNEi : VGPU::HFRNDNEr);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), R);
  if (Imm)
    MIB.addFPImm(CFP);
  else
    MIB.addReg(Src);
  // The flags carry no rounding bits here because the opcode fixes the direction.
  MIB.addImm(1);
  return true;
}

// The result is a pair of registers with consecutive numbers: operand 0 goes to R and operand 1 to
// R + 1.
bool VGPUFastISel::selectComposeI64(const CallBase *CI) {
  MVT ResVT, LoVT, HiVT;
  if (!getLegalValueType(CI->getType(), ResVT) ||
      !getLegalValueType(CI->getArgOperand(0)->getType(), LoVT) ||
      !getLegalValueType(CI->getArgOperand(1)->getType(), HiVT))
    return false;
  Register L = getRegForValue(CI->getArgOperand(0));
  Register H = getRegForValue(CI->getArgOperand(1));
  Register R = getRegForOperand(CI);
  if (!L || !H || !R)
    return false;
  if (H.id() == L.id() + 1 && L == R)
    return true; // already in place
  emitCopy(Register(R.id() + 1), H, false, false, 0);
  emitCopy(R, L, false, false, 0);
  return true;
}
