//===- VGPUMathIntrinsics.cpp - Arithmetic, math and compare intrinsics ---===//
//
// Intrinsics that map onto one GPU arithmetic instruction, by shape: unary
// (one opcode per component type), two-operand tables (the seven operand
// forms aa, ai, ar, ra, ri, ir, rr through emitBinaryOp), two-source
// (dot products, bit test), comparisons (emitCompare), check points, kill
// and absolute value / negation.
//
// Flags immediate: the result's component mask with the saturate request
// in bit 11; source modifiers in bits 4-5, 6-7 and 8-9 (negate, absolute
// value of sources 0, 1, 2); bit 10 halving; the call's uniformity code in
// bits 60-61.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUIntrinsicLowering.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/StringSwitch.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Turns a call to a math intrinsic into machine instructions with the help of a constant table.
// selectMathIntrinsic finds the call's row by name, and the row's Shape decides the path. Tables,
// compares, absneg, kill and check points leave early with operand handling of their own; the rest
// share a loop that fetches sources and folds modifiers, then a switch. The flags word grows in
// Low on the way and is read when an instruction is emitted, so changes to Low have to come first.
// A false return means that the call was not selected.
enum class Shape {
  Unary,        // one opcode by type
  UnaryGeneral, // the same, the source first made a general register
  Abs,          // unary with the absolute-value modifier forced
  AbsNeg,       // absneg / iabsneg by mode
  Table,        // seven-form table through emitBinaryOp
  TwoSource,    // dot products
  GetBit,
  Compare,
  CheckPoint,
  Kill,
};

// The seven operand forms of a two-operand family: aa, ai, ar, ra, ri, ir, rr.
#define FORMS(F)                                                               \
  {                                                                            \
    VGPU::F##aa, VGPU::F##ai, VGPU::F##ar, VGPU::F##ra, VGPU::F##ri,           \
        VGPU::F##ir, VGPU::F##rr                                               \
  }

// Which fields count depends on S: table rows leave the three opcodes 0, other rows leave the form
// arrays empty, and compare rows fill neither.
struct MathRow {
  const char *Name;
  Shape S;
  // Unary: the f32 (or i32) and f16 (or i16) opcodes; the third is the f16
  // form for chips of generation 5 or later, 0 when there is none.
  unsigned Full, Half, HalfNew;
  // Tables: the 32- and 16-bit families (Has16 false: the 32-bit family
  // only) and the request bits (bit 10 halving, bit 11 saturation). Float:
  // the intrinsic takes floating types.
  unsigned Forms32[7], Forms16[7];
  bool Has16;
  bool Float;
  uint32_t Bits;
};

// Name is the search key, so a second row of the same name would never be reached. Two names may
// share opcodes, as llvm.smax and llvm.vgpu.imax do. A row with an empty Forms16 holds zeros
// there, so its Has16 must stay false.
const MathRow MathRows[] = {
    {"llvm.cos", Shape::UnaryGeneral, VGPU::FCOSr, VGPU::HCOSr, 0, {}, {}, false, true, 0},
    {"llvm.sin", Shape::UnaryGeneral, VGPU::FSINr, VGPU::HSINr, 0, {}, {}, false, true, 0},
    {"llvm.sqrt", Shape::UnaryGeneral, VGPU::FSQRTr, VGPU::HSQRTr, 0, {}, {}, false, true, 0},
    {"llvm.exp2", Shape::UnaryGeneral, VGPU::FEXP2r, VGPU::HEXP2r, VGPU::HEXP2Hr, {}, {}, false, true, 0},
    {"llvm.log2", Shape::UnaryGeneral, VGPU::FLOG2r, VGPU::HLOG2r, VGPU::HLOG2Hr, {}, {}, false, true, 0},
    {"llvm.vgpu.rsq", Shape::UnaryGeneral, VGPU::FRSQr, VGPU::HRSQr, VGPU::HRSQHr, {}, {}, false, true, 0},
    {"llvm.vgpu.rcp", Shape::UnaryGeneral, VGPU::FRCPr, VGPU::HRCPr, 0, {}, {}, false, true, 0},
    {"llvm.fabs", Shape::Abs, VGPU::FABSNEGr, VGPU::HFABSNEGr, 0, {}, {}, false, true, 0},
    {"llvm.iabs", Shape::Abs, VGPU::IABSNEGr, VGPU::HIABSNEGr, 0, {}, {}, false, false, 0},
    {"llvm.vgpu.floor", Shape::Unary, VGPU::FLOORr, VGPU::HFLOORr, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.fceil", Shape::Unary, VGPU::FCEILr, VGPU::HFCEILr, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.trunc", Shape::Unary, VGPU::FTRUNCr, VGPU::HFTRUNCr, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.sign", Shape::Unary, VGPU::FSGNr, VGPU::HFSGNr, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.absneg", Shape::AbsNeg, VGPU::FABSNEGr, VGPU::HFABSNEGr, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.iabsneg", Shape::AbsNeg, VGPU::IABSNEGr, VGPU::HIABSNEGr, 0, {}, {}, false, false, 0},
    {"llvm.vgpu.max", Shape::Table, 0, 0, 0, FORMS(FMAX), FORMS(HFMAX), true, true, 0},
    {"llvm.vgpu.min", Shape::Table, 0, 0, 0, FORMS(FMIN), FORMS(HFMIN), true, true, 0},
    {"llvm.vgpu.imax", Shape::Table, 0, 0, 0, FORMS(IMAX), FORMS(HIMAX), true, false, 0},
    {"llvm.smax", Shape::Table, 0, 0, 0, FORMS(IMAX), FORMS(HIMAX), true, false, 0},
    {"llvm.vgpu.imin", Shape::Table, 0, 0, 0, FORMS(IMIN), FORMS(HIMIN), true, false, 0},
    {"llvm.vgpu.umax", Shape::Table, 0, 0, 0, FORMS(UMAX), FORMS(HUMAX), true, false, 0},
    {"llvm.vgpu.umin", Shape::Table, 0, 0, 0, FORMS(UMIN), FORMS(HUMIN), true, false, 0},
    {"llvm.vgpu.iadd.sat", Shape::Table, 0, 0, 0, FORMS(IADD), FORMS(HIADD), true, false, 1u << 11},
    {"llvm.vgpu.iadd.shr", Shape::Table, 0, 0, 0, FORMS(IADD), FORMS(HIADD), true, false, 1u << 10},
    {"llvm.vgpu.isub.sat", Shape::Table, 0, 0, 0, FORMS(ISUB), FORMS(HISUB), true, false, 1u << 11},
    {"llvm.vgpu.isub.shr", Shape::Table, 0, 0, 0, FORMS(ISUB), FORMS(HISUB), true, false, 1u << 10},
    {"llvm.vgpu.uadd.sat", Shape::Table, 0, 0, 0, FORMS(UADD), FORMS(HUADD), true, false, 1u << 11},
    {"llvm.vgpu.uadd.shr", Shape::Table, 0, 0, 0, FORMS(UADD), FORMS(HUADD), true, false, 1u << 10},
    {"llvm.vgpu.usub.sat", Shape::Table, 0, 0, 0, FORMS(USUB), FORMS(HUSUB), true, false, 1u << 11},
    {"llvm.vgpu.usub.shr", Shape::Table, 0, 0, 0, FORMS(USUB), FORMS(HUSUB), true, false, 1u << 10},
    {"llvm.vgpu.mul16", Shape::Table, 0, 0, 0, FORMS(IMUL16), {}, false, false, 0},
    {"llvm.vgpu.umul16", Shape::Table, 0, 0, 0, FORMS(UMUL16), {}, false, false, 0},
    {"llvm.vgpu.umull16", Shape::Table, 0, 0, 0, FORMS(UMULL), {}, false, false, 0},
    {"llvm.vgpu.dp2", Shape::TwoSource, VGPU::PSEUDO_DP2rr, 0, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.dp3", Shape::TwoSource, VGPU::PSEUDO_DP3rr, 0, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.dp4", Shape::TwoSource, VGPU::PSEUDO_DP4rr, 0, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.getbit", Shape::GetBit, VGPU::GETBITrr, VGPU::HGETBITrr, 0, {}, {}, false, false, 0},
    {"llvm.vgpu.fcmpx", Shape::Compare, 0, 0, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.icmpx", Shape::Compare, 0, 0, 0, {}, {}, false, false, 0},
    {"llvm.vgpu.fchkpt", Shape::CheckPoint, VGPU::FCHKPTrr, 0, 0, {}, {}, false, true, 0},
    {"llvm.vgpu.ichkpt", Shape::CheckPoint, VGPU::ICHKPTrr, 0, 0, {}, {}, false, false, 0},
    {"llvm.vgpu.kill", Shape::Kill, VGPU::KILLFIBER, 0, 0, {}, {}, false, false, 0},
};
#undef FORMS

// Exact match, first row wins; null when no row has the name, which the caller asserts against.
const MathRow *findMathRow(StringRef Name) {
  for (const MathRow &R : MathRows)
    if (Name == R.Name)
      return &R;
  return nullptr;
}

} // namespace

bool VGPUFastISel::selectMathIntrinsic(const CallBase *CI, bool FlagA) {
  const Function *F = CI->getCalledFunction();
  // The name comes from the lowering row found by intrinsic ID, not from the callee, so a type
  // suffix as in llvm.sqrt.f32 does not spoil the exact match. An indirect call has no callee and
  // ends in the assertion.
  const VGPU::LoweringRow *Row =
      F ? VGPU::findIntrinsicLowering(vgpu::getIntrinsicID(*F)) : nullptr;
  const MathRow *M = Row ? findMathRow(Row->Name) : nullptr;
  VGPU_ASSERT(M, "a math routine called for a call that is not a math "
                 "intrinsic");
  StringRef Name = M->Name;

  // 1. The component type, the flags and the result register.
  Type *RT = CI->getType();
  // VT is the whole type and T its component. Both stay isVoid for a call without a result, and R
  // then stays empty.
  MVT VT = MVT::isVoid, T = MVT::isVoid;
  if (!RT->isVoidTy()) {
    if (!getLegalValueType(RT, VT))
      return false;
    T = VGPUTargetMachine::getComponentVT(VT);
  }
  uint32_t Low = (VT == MVT::isVoid ? 1 : VGPU::getComponentMaskForVT(VT) & 15) |
                 (FlagA ? 1u << 11 : 0);
  Register R = RT->isVoidTy() ? Register() : getRegForValue(CI);
  // A void call succeeds without a register; any other call needs R.
  auto Done = [&] { return bool(R) || RT->isVoidTy(); };
  // Low is captured by reference, so bits added to it later count as long as they are set before
  // Flags() is called.
  auto Flags = [&] { return getFlagsWithUniformity(CI, Low, 0); };
  // The false result lets a caller write return Fatal(...) and leave the call unselected if the
  // report returns.
  auto Fatal = [&](const char *What) -> bool {
    std::string Msg = (Name + ": " + What).str();
    ::LLVMAssert(Msg.c_str(), __FILE__, __LINE__);
    return false;
  };

  // Two-operand tables and compares take their operands from the call.
  if (M->S == Shape::Table) {
    bool Is16 = T == MVT::i16 || T == MVT::f16;
    bool Is32 = T == MVT::i32 || T == MVT::f32;
    // Float rows take f16 and f32. Integer rows take 32 bits, and 16 bits when Has16 is set:
    // llvm.vgpu.mul16 on i16 stops here instead of reading the zeros in Forms16.
    if (M->Float ? !(T == MVT::f16 || T == MVT::f32)
                 : !(Is32 || (Is16 && M->Has16)))
      return Fatal("a component type outside the intrinsic's types");
    // Must come before Flags(). For llvm.vgpu.iadd.sat this sets bit 11, the same bit that FlagA
    // sets.
    Low |= M->Bits;
    uint64_t F = Flags();
    const unsigned *Forms = Is16 ? M->Forms16 : M->Forms32;
    return emitBinaryOp(CI, ArrayRef<unsigned>(Forms, 7), R, F);
  }
  if (M->S == Shape::Compare) {
    // Operand 2 is the predicate and operand 3 the ordered flag. Both steer selection, so their
    // values must be known at this point.
    auto *Code = dyn_cast<ConstantInt>(CI->getArgOperand(2));
    auto *Ordered = dyn_cast<ConstantInt>(CI->getArgOperand(3));
    VGPU_ASSERT(Code && Ordered,
                "a compare intrinsic whose code is not a constant");
    // The compared type is read from an operand, since the result's type does not tell it.
    MVT OpVT;
    if (!getLegalValueType(CI->getArgOperand(1)->getType(), OpVT))
      return false;
    uint64_t P = Code->getZExtValue();
    // The code is LLVM's own predicate number, and the float and integer ranges do not overlap: 1
    // is FCMP_OEQ and 32 is ICMP_EQ, so llvm.vgpu.icmpx with code 1 fails here.
    VGPU_ASSERT(M->Float ? CmpInst::isFPPredicate(CmpInst::Predicate(P))
                         : CmpInst::isIntPredicate(CmpInst::Predicate(P)),
                "a compare intrinsic whose code is not a predicate");
    return emitCompare(CI, CmpInst::Predicate(P), R, CI->getArgOperand(0),
                       CI->getArgOperand(1), OpVT, !Ordered->isZero());
  }

  // 2. Sources.
  SmallVector<Register, 3> Src;
  // The type of the first argument alone decides for all sources below whether modifiers are
  // folded and bytes widened.
  MVT ArgVT = MVT::isVoid;
  if (CI->arg_size())
    getLegalValueType(CI->getArgOperand(0)->getType(), ArgVT);
  if (M->S == Shape::AbsNeg) {
    // Mod has two bits, 1 for negate and 2 for absolute value, with the negation applied last: 3
    // is -|x|. The integer intrinsic folds nothing and starts from 0.
    unsigned Mod = 0;
    bool Folded = false;
    if (Name == "llvm.vgpu.absneg")
      Mod = foldSourceModifier(CI, 0, 3, false, Folded);
    const Value *A = CI->getArgOperand(0);
    // A value with nothing folded reuses the register it already has. A folded one skips the
    // lookup, which would find the register of the value with its sign operation still applied.
    Register S0 = Folded ? Register() : lookupValueReg(A);
    if (!S0)
      S0 = getRegForValue(A, nullptr, Register(), false, Folded);
    auto *Mode = dyn_cast<ConstantInt>(CI->getArgOperand(1));
    if (!Mode || !S0)
      return false;
    // The opcode comes from the component type here, not from the row.
    unsigned Opc = T == MVT::i16   ? VGPU::HIABSNEGr
                   : T == MVT::i32 ? VGPU::IABSNEGr
                   : T == MVT::f16 ? VGPU::HFABSNEGr
                   : T == MVT::f32 ? VGPU::FABSNEGr
                                   : 0;
    if (!Opc)
      return Fatal("absolute value of a type other than i16, i32, f16, f32");
    switch (Mode->getZExtValue()) {
    case 0:
      // Absolute value drops whatever sign was folded, since |-x| equals |x|.
      Mod = 2;
      break;
    case 1:
      // Mode 1 negates on top of the folded modifier. -(-x) is x, so a copy is enough; otherwise 0
      // becomes 1, |x| (2) becomes -|x| (3), and 3 goes back to 2.
      if (Mod == 1) {
        emitCopy(R, S0, false, false, 0);
        return Done();
      }
      Mod = Mod == 0 ? 1 : Mod == 2 ? 3 : 2;
      break;
    case 2:
      Mod = 3;
      break;
    default:
      return Fatal("an absneg mode other than 0, 1 and 2");
    }
    emitInst1(Opc, R, S0, Flags() | Mod << 4);
    return Done();
  }
  if (M->S == Shape::Kill) {
    const Value *C = CI->getArgOperand(0);
    // A condition used by kills alone is asked for in the predicate class at once. With other
    // users it keeps its usual class, and the kill reads a copy.
    bool OnlyKills = all_of(C->users(), [](const User *U) {
      return isCallTo(U, "llvm.vgpu.kill");
    });
    Register S0 =
        getRegForValue(C, OnlyKills ? &VGPU::PredRCRegClass : nullptr);
    if (!S0)
      return false;
    // KILLFIBER is given a predicate register in either case, so the class that came back is
    // checked, not assumed.
    if (getRegClassOf(S0) != &VGPU::PredRCRegClass) {
      Register P = MRI.createVirtualRegister(&VGPU::PredRCRegClass);
      VII.emitCopy(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), P, S0,
                   false);
      S0 = P;
    }
    // The kill defines no register; its operands are the condition and the flags, whose component
    // mask is 1 for a void call.
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::KILLFIBER))
        .addReg(S0)
        .addImm(int64_t(Flags()));
    return Done();
  }
  if (M->S == Shape::CheckPoint) {
    if (RT->isVectorTy())
      return Fatal("a check point of a vector type");
    // All three operands go to general registers in call order, each copied under its own type.
    for (unsigned K = 0; K != 3; ++K) {
      const Value *A = CI->getArgOperand(K);
      MVT AVT;
      if (!getLegalValueType(A->getType(), AVT))
        return false;
      Register S = getRegForValue(A);
      if (!S)
        return false;
      copyToGPR(S, AVT);
      Src.push_back(S);
    }
    // Integer or float goes by the result type; the row's opcode is not consulted.
    unsigned Opc = RT->isIntOrIntVectorTy() ? VGPU::ICHKPTrr : VGPU::FCHKPTrr;
    emitInst3(Opc, R, Src[0], Src[1], Src[2], Flags());
    return Done();
  }
  bool Floating = ArgVT != MVT::isVoid && ArgVT.isFloatingPoint();
  unsigned NumSrc = M->S == Shape::TwoSource || M->S == Shape::GetBit ? 2 : 1;
  for (unsigned K = 0; K != NumSrc; ++K) {
    bool Folded = false;
    // Negate and absolute value are folded from floating sources; integer arguments keep Mod at 0.
    unsigned Mod = Floating ? foldSourceModifier(CI, K, 3, false, Folded) : 0;
    // Source K owns the two bits from 4 + 2 * K: a negated second source (K = 1, Mod = 1) sets 1
    // << 6.
    Low |= Mod << (4 + 2 * K);
    Register S = getRegForValue(CI->getArgOperand(K), nullptr, Register(),
                                false, Folded);
    if (!S)
      return false;
    Src.push_back(S);
  }
  // 3. Byte arguments are widened to 16 bits.
  if (ArgVT == MVT::i8)
    for (Register &S : Src) {
      // S is a reference, so the widened register replaces the byte in Src and the switch below
      // works on it. For llvm.iabs on i8 it feeds the 16-bit opcode.
      Register N = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
      emitInst2(VGPU::CVTr, N, S, 1540, 0, true, false);
      S = N;
    }

  // 4. The shapes.
  switch (M->S) {
  case Shape::Unary:
  case Shape::UnaryGeneral:
  case Shape::Abs: {
    // Integer rows also take i1 and i8, which run on the 16-bit opcode because Full is false for
    // them.
    bool Ok = M->Float ? (T == MVT::f16 || T == MVT::f32)
                       : (T == MVT::i1 || T == MVT::i8 || T == MVT::i16 ||
                          T == MVT::i32);
    if (!Ok)
      return Fatal("a component type outside the intrinsic's types");
    bool Full = T == MVT::f32 || T == MVT::i32;
    // At f16, llvm.exp2 becomes HEXP2Hr from generation 5 on and HEXP2r before it. llvm.sqrt has
    // no third opcode and stays with HSQRTr.
    unsigned Opc = Full ? M->Full
                   : (M->HalfNew && ST.getTripleGeneration() >= 5 &&
                      !(Low & (1u << 23)))
                       ? M->HalfNew
                       : M->Half;
    if (M->S == Shape::UnaryGeneral)
      copyConstRegToGPR(Src[0]);
    // Replaces the modifier of source 0 instead of adding to it: for fabs(-x) the folded 0x10 is
    // cleared and 0x20 set. Adding would leave 0x30, which is -|x|.
    if (M->S == Shape::Abs)
      Low = (Low & ~0x30u) | 2u << 4;
    if (!R)
      return Done();
    emitInst1(Opc, R, Src[0], Flags());
    return Done();
  }
  case Shape::TwoSource:
  case Shape::GetBit: {
    unsigned Opc = M->Full;
    Register D = R;
    if (M->S == Shape::GetBit) {
      // The width comes from the tested value, not from the result.
      MVT A0 = VGPUTargetMachine::getComponentVT(ArgVT);
      if (A0 == MVT::i16)
        Opc = M->Half;
      else if (A0 != MVT::i32)
        return Fatal("a bit test of a type other than i16 and i32");
      const TargetRegisterClass *Tmp = Opc == VGPU::GETBITrr
                                           ? &VGPU::FullRCRegClass
                                           : &VGPU::HalfRCRegClass;
      // A predicate R is written directly. If the sole use is a branch, the call is remapped to a
      // fresh predicate register. Otherwise the test writes a temporary as wide as the tested
      // value, which is brought into R at the end.
      if (!R || getRegClassOf(R) != &VGPU::PredRCRegClass) {
        if (CI->hasOneUse() && isa<BranchInst>(*CI->user_begin())) {
          R = MRI.createVirtualRegister(&VGPU::PredRCRegClass);
          updateValueMap(CI, R, 1);
          D = R;
        } else {
          D = MRI.createVirtualRegister(Tmp);
        }
      }
    }
    const TargetRegisterClass *RC0 = getRegClassOf(Src[0]);
    const TargetRegisterClass *RC1 = getRegClassOf(Src[1]);
    // The two sources are not both left in constant registers: the second is moved to a general
    // register of its own width, while the first stays.
    if (VGPURegisterInfo::isConstRegClass(RC0) &&
        VGPURegisterInfo::isConstRegClass(RC1)) {
      bool Full = RC1 == &VGPU::FullCCRegClass;
      Register N = MRI.createVirtualRegister(Full ? &VGPU::FullRCRegClass
                                                  : &VGPU::HalfRCRegClass);
      emitInst1(VGPUInstrInfo::getMoveOpcodeForRegClass(RC1, false, false,
                                                        false),
                N, Src[1], 0);
      Src[1] = N;
    }
    // A dot product without a result register ends here with false; a bit test has D set by now.
    if (!D)
      return Done();
    emitInst2(Opc, D, Src[0], Src[1], Flags());
    // Brings the bit test's temporary into R. For dot products and predicate results D is R, and
    // nothing is left to do.
    if (D != R && R) {
      // Equal classes need a plain copy. Otherwise the conversion immediate holds the source type
      // code above the target's: 1284 is 0x504 for a full temporary, and 1029 is 0x405, the same
      // pair reversed, for a half one.
      const TargetRegisterClass *DC = getRegClassOf(D);
      if (DC == getRegClassOf(R))
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::COPY), R)
            .addReg(D);
      else if (DC == &VGPU::FullRCRegClass)
        emitInst2(VGPU::CVTr, R, D, 1284, 1, true, false);
      else if (DC == &VGPU::HalfRCRegClass)
        emitInst2(VGPU::CVTr, R, D, 1029, 1, true, false);
      else
        return false;
    }
    return Done();
  }
  // The other shapes have returned above, so getting past the switch means that a Shape was added
  // without code to handle it.
  default:
    break;
  }
  VGPU_UNREACHABLE("a math shape without code");
}
