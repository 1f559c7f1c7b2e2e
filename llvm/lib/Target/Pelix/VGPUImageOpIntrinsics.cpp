//===- VGPUImageOpIntrinsics.cpp - Image operations and shuffles ---------===//
//
// Texture-unit instructions outside the sampling road: the conversion CONV,
// RBI, the IMG operations (a second image and source), and the shuffles.
// Images and samplers are named by slot immediates when their registers are
// bound to a hardware slot, else by registers.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

// Chips that read a shuffle's register lane from a uniform register; no
// chip model sets it yet.
static cl::opt<bool> UniformShuffleOperand(
    "vgpu-uniform-shuffle-operand",
    cl::desc("Shuffle lanes in registers are read from uniform registers"),
    cl::init(false), cl::Hidden);

namespace {

// CVTr type words: destination code | source code << 8.
constexpr int64_t CvtU16ToU32 = 0x203, CvtS32ToS16 = 0x504,
                  CvtS16ToF32 = 0x401, CvtS32ToF32 = 0x501,
                  CvtF32ToS32 = 0x105, CvtF32ToS16 = 0x104,
                  CvtF32ToU32 = 0x103, CvtF32ToU16 = 0x102;

// Null input is accepted and gives null, as does a value that is not a plain integer constant,
// such as undef or a constant expression. Callers can therefore test the result alone.
const ConstantInt *constInt(const Value *V) {
  return dyn_cast_or_null<ConstantInt>(V);
}

bool isFloatElement(Type *T) { return T->getScalarType()->isFloatingPointTy(); }

// Texture type flags of the image operations.
int64_t imageOpTypeFlags(uint64_t D0) {
  // Codes 11 and 12 give 128 + 64 = 192, the seven codes of the second test give 128 + 8 = 136,
  // and the rest give 128. The two sets do not overlap, so 64 and 8 are not combined.
  int64_t F = 128;
  if (D0 == 11 || D0 == 12)
    F += 64;
  if (D0 == 2 || D0 == 5 || D0 == 7 || D0 == 9 || D0 == 13 || D0 == 14 ||
      D0 == 16)
    F += 8;
  return F;
}

// The high bits of a shuffle's mode immediate, by argument 4.
const int64_t ShuffleModeHigh[] = {32, 48, 96, 112, 16};

} // namespace

// Walks from R back to the register that feeds it and returns that register's hardware number, or
// -1 when no slot can be named. The walk ends at once if R is a live-in; otherwise it takes
// exactly two steps through defining instructions. Callers read a negative result as "not bound"
// and use the register form, or stop if they have none.
int VGPUFastISel::findSlotChain(Register R,
                                bool (*Test)(const TargetRegisterClass *)) {
  if (!R.isVirtual())
    return -1;
  // A register the DAG lowered an argument into is a live-in register: its
  // copy from the physical register is emitted after selection, and the DAG
  // makes no second copy for an argument of one part. The physical register
  // ends the chain there.
  auto Source = [&](Register V) -> Register {
    if (Register P = MRI.getLiveInPhysReg(V))
      return P;
    const MachineInstr *D = MRI.getVRegDef(V);
    // An instruction with no register in operand 1, such as an immediate move or an implicit
    // definition, ends the walk with an empty register, which becomes -1 below.
    if (!D || D->getNumOperands() < 2 || !D->getOperand(1).isReg())
      return Register();
    return D->getOperand(1).getReg();
  };
  Register Rs = MRI.getLiveInPhysReg(R);
  if (!Rs) {
    Register R1 = Source(R);
    Rs = R1.isVirtual() ? Source(R1) : Register();
  }
  if (!Rs || Rs.isStack())
    return -1;
  // The class test applies to the end of the chain, not to R, because R is itself an ordinary
  // virtual register. A null Test accepts a register of any class, which getResourceHWReg relies
  // on.
  if (Test && !Test(getRegClassOf(Rs)))
    return -1;
  return VGPURegisterInfo::getHWRegNum(Rs.id());
}

// Maps a sampler value to a slot of the current function, so that equal values share one slot. An
// unknown value takes the slot after the highest one: with a maximum of 2 it is recorded under 3
// and the maximum becomes 3. The maximum has to be raised here, or the next new value would be
// given the same number.
int32_t VGPUFastISel::getSamplerSlot(uint64_t V) {
  int32_t S = VTM.lookupSamplerSlot(MF, V);
  if (S != -1)
    return S;
  S = VTM.getMaxSamplerSlot() + 1;
  VTM.recordSamplerSlot(MF, V, S);
  VTM.raiseMaxSamplerSlot(S);
  return S;
}

// Resolves a resource operand to a slot number without emitting a register form. Constants are
// tried before getRegForValue, since an integer or a constant pointer already is the slot:
// inttoptr (i32 5) gives 5. An operand that ends in neither a constant nor a bound register is
// printed and stops selection, because the callers have only an immediate field to put it in.
int64_t VGPUFastISel::getResourceHWReg(const CallBase *CI, const Value *V) {
  if (auto *C = constInt(V))
    return C->getSExtValue();
  // A constant pointer names its slot by its integer.
  if (isa<ConstantPointerNull>(V))
    return 0;
  if (auto *CE = dyn_cast<ConstantExpr>(V))
    if (CE->getOpcode() == Instruction::IntToPtr)
      if (auto *C = constInt(CE->getOperand(0)))
        return C->getSExtValue();
  Register R = getRegForValue(V);
  VGPU_ASSERT(R, "a resource operand without a register");
  if (R.isPhysical())
    return VGPURegisterInfo::getHWRegNum(R.id());
  int S = findSlotChain(R, nullptr);
  if (S < 0) {
    errs() << *CI << "\n";
    VGPU_UNREACHABLE("a resource operand that is bound to no slot");
  }
  return S;
}

// Packs eight 16-bit parameters' worth of halves into three 32-bit words where needed and emits
// CONVi when image and sampler both have slots, else CONVr with a pair of 16-bit halves. Values
// without a legal type return false before any instruction is built.
bool VGPUFastISel::selectConv(const CallBase *CI) {
  VGPU_ASSERT(isa<Instruction>(CI->getArgOperand(0)),
              "llvm.vgpu.conv of an image that is not an instruction");
  const Argument *I = traceValueSource(CI->getArgOperand(0));
  MVT VT;
  // Argument 5 is left out because it is not read through a register: it is the mode constant,
  // looked at further down and just when argument 6 enables it.
  const Value *Needed[] = {CI,
                           I,
                           CI->getArgOperand(1),
                           CI->getArgOperand(2),
                           CI->getArgOperand(3),
                           CI->getArgOperand(4),
                           CI->getArgOperand(6)};
  for (const Value *V : Needed)
    if (!V || !getLegalValueType(V->getType(), VT))
      return false;
  VGPU_ASSERT(ShaderFlags & FlagLang7Kind7,
              "llvm.vgpu.conv outside a language 7 kind 7 module");
  Register D = getRegForOperand(CI);
  Register Ri = getRegForValue(I);
  Register R2 = getRegForValue(CI->getArgOperand(2));
  Register R3 = getRegForValue(CI->getArgOperand(3));
  Register R4 = getRegForValue(CI->getArgOperand(4));

  int ImageSlot = findSlotChain(Ri, VGPURegisterInfo::isResourceClass);
  bool ImageBound = ImageSlot >= 0;
  int64_t SamplerSlot = -1;
  Register R1;
  if (auto *C = constInt(CI->getArgOperand(1))) {
    SamplerSlot = getSamplerSlot(C->getZExtValue());
  } else {
    // One unbound resource forces the register form for both, since CONVi takes two immediates. A
    // sampler without a slot therefore also clears ImageBound, even if the image has a slot.
    R1 = getRegForValue(CI->getArgOperand(1));
    SamplerSlot = R1 ? findSlotChain(R1, VGPURegisterInfo::isSamplerClass) : -1;
    if (SamplerSlot < 0)
      ImageBound = false;
  }
  bool SamplerBound = SamplerSlot >= 0;

  auto *Enable = constInt(CI->getArgOperand(6));
  VGPU_ASSERT(Enable, "llvm.vgpu.conv with a mode enable that is no constant");
  // The 32-bit all-ones value stands for a disabled mode and cannot collide with an enabled one,
  // which is masked to 0 to 3: a mode constant of 6 becomes 2.
  int64_t Mode = 4294967295;
  if (!Enable->isZero()) {
    auto *M = constInt(CI->getArgOperand(5));
    VGPU_ASSERT(M, "llvm.vgpu.conv with a mode that is no constant");
    Mode = int64_t(M->getZExtValue() & 3);
  }
  VGPU_ASSERT(D && Ri && R2 && R3 && R4,
              "llvm.vgpu.conv with an operand without a register");

  // The parameter words: (hi << 16) | lo of the 16-bit halves.
  Register P = createVirtualRegs(&VGPU::FullRCRegClass, 3, 0);
  VGPU_ASSERT(P, "llvm.vgpu.conv without registers for its parameters");
  // Each pair is low half, then high half. Word 0 comes from argument 3, words 1 and 2 from the
  // four consecutive registers of argument 4.
  const std::pair<Register, Register> Halves[] = {
      {R3, Register(R3.id() + 1)},
      {R4, Register(R4.id() + 1)},
      {Register(R4.id() + 2), Register(R4.id() + 3)}};
  for (unsigned K = 0; K != 3; ++K) {
    Register T1 = createResultReg(&VGPU::FullRCRegClass);
    Register T2 = createResultReg(&VGPU::FullRCRegClass);
    Register T3 = createResultReg(&VGPU::FullRCRegClass);
    // The halves are zero-extended, so the low one leaves bits 16 to 31 clear for the OR. With a
    // low half of 5 and a high half of 2 the word is (2 << 16) | 5 = 131077.
    emitInst(VGPU::CVTr, T1, {reg(Halves[K].second), imm(CvtU16ToU32)}, 0);
    emitInst(VGPU::ISHLri, T2, {reg(T1), imm(16)}, 0);
    emitInst(VGPU::CVTr, T3, {reg(Halves[K].first), imm(CvtU16ToU32)}, 0);
    emitInst(VGPU::ORrr, Register(P.id() + K), {reg(T2), reg(T3)}, 0);
  }
  setRegGroupHint(D, 3, 4, 0);
  setRegGroupHint(R2, 3, 2, 0);
  setRegGroupHint(P, 3, 3, 0);

  // Builds the operands that CONVi and CONVr have in common: four results, the register pair of
  // argument 2 and the three parameter words. The caller must append the resources, the mode and
  // the last two immediates in that order.
  auto Start = [&](unsigned Opc) {
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
    for (unsigned K = 0; K != 4; ++K)
      MIB.addReg(Register(D.id() + K), RegState::Define);
    MIB.addReg(R2).addReg(Register(R2.id() + 1));
    for (unsigned K = 0; K != 3; ++K)
      MIB.addReg(Register(P.id() + K));
    return MIB;
  };
  if (ImageBound && SamplerBound) {
    Start(VGPU::CONVi)
        .addImm(SamplerSlot)
        .addImm(ImageSlot)
        .addImm(Mode)
        .addImm(0)
        .addImm(15);
    return true;
  }
  Register Q = createVirtualRegs(&VGPU::HalfRCRegClass, 2, 0);
  Register QS(Q.id() + 1);
  if (SamplerBound) {
    emitInst(VGPU::HIMOVri, QS, {imm(SamplerSlot)}, 0);
  } else {
    Register S = createResultReg(&VGPU::FullRCRegClass);
    // The sampler half sits in the upper 16 bits of its 32-bit register, so it is shifted down
    // before it is narrowed. The image half is narrowed without a shift.
    emitInst(VGPU::ISHRri, S, {reg(R1), imm(16)}, 0);
    emitInst(VGPU::CVTr, QS, {reg(S), imm(CvtS32ToS16)}, 0);
  }
  // The image half comes from its register unless both are bound, which
  // took the slot form above.
  if (ImageBound)
    emitInst(VGPU::HIMOVri, Q, {imm(ImageSlot)}, 0);
  else
    emitInst(VGPU::CVTr, Q, {reg(Ri), imm(CvtS32ToS16)}, 0);
  setRegGroupHint(Q, 3, 2, 0);
  Start(VGPU::CONVr).addReg(Q).addReg(QS).addImm(Mode).addImm(0).addImm(15);
  return true;
}

// Joins the four 16-bit components of arguments 1 and 2 into four 32-bit words, argument 1 in the
// low half and argument 2 in the high half, and passes them to RBI after the register of argument
// 3. The image has to resolve to a slot, because RBI is built with an immediate for it.
bool VGPUFastISel::selectRBI(const CallBase *CI) {
  VGPU_ASSERT(CI->getType()->getScalarType()->isHalfTy(),
              "llvm.vgpu.rbi whose result is not half");
  int64_t H = getResourceHWReg(CI, CI->getArgOperand(0));
  unsigned U = getUsedComponentMask(CI);
  Register D = getRegForOperand(CI);
  Register A = getRegForValue(CI->getArgOperand(1));
  Register B = getRegForValue(CI->getArgOperand(2));
  Register E = getRegForValue(CI->getArgOperand(3));
  if (!D || !A || !B || !E)
    return false;
  Register T1 = createVirtualRegs(&VGPU::FullRCRegClass, 4, 3);
  Register T2 = createVirtualRegs(&VGPU::FullRCRegClass, 4, 3);
  // The work is done in stages of four: widen both inputs, shift the second, then OR. Components
  // of 1 and 2 give 1 | (2 << 16) = 131073.
  for (unsigned K = 0; K != 4; ++K)
    emitInst(VGPU::CVTr, Register(T1.id() + K),
             {reg(Register(A.id() + K)), imm(CvtU16ToU32)}, 1);
  for (unsigned K = 0; K != 4; ++K)
    emitInst(VGPU::CVTr, Register(T2.id() + K),
             {reg(Register(B.id() + K)), imm(CvtU16ToU32)}, 1);
  Register T3 = createVirtualRegs(&VGPU::FullRCRegClass, 4, 3);
  for (unsigned K = 0; K != 4; ++K)
    emitInst(VGPU::ISHLri, Register(T3.id() + K),
             {reg(Register(T2.id() + K)), imm(16)}, 1);
  Register T4 = createVirtualRegs(&VGPU::FullRCRegClass, 4, 3);
  for (unsigned K = 0; K != 4; ++K)
    emitInst(VGPU::ORrr, Register(T4.id() + K),
             {reg(Register(T1.id() + K)), reg(Register(T3.id() + K))}, 1);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::RBI));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(D.id() + K), RegState::Define);
  MIB.addReg(E);
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(T4.id() + K));
  MIB.addImm(H).addImm(0).addImm(U & 15);
  return true;
}

// Collects the operands first and emits its own instructions last: every return of false or refuse
// comes before the first conversion, so a rejected call leaves no half-built sequence. The
// graphics form takes its three slots from constants, the other form resolves them through
// registers and argument records.
bool VGPUFastISel::selectImageOp(const CallBase *CI) {
  bool Gfx = isCallTo(CI, "llvm.vgpu.gfx.img");
  VGPU_ASSERT(Gfx || isCallTo(CI, "llvm.vgpu.img"),
              "an image operation of another intrinsic");
  if (Gfx)
    VGPU_ASSERT(ShaderFlags & (FlagKind1Or15 | FlagLang7Kind7 | FlagKind15),
                "llvm.vgpu.gfx.img in a shader without image operations");
  else
    VGPU_ASSERT(ShaderFlags & FlagLang7Kind7,
                "llvm.vgpu.img outside a language 7 kind 7 module");
  VTM.incrementTextureCount();

  // A selector past 3 would name the opcode after the image operations.
  auto *Sel = constInt(CI->getArgOperand(6));
  if (!Sel || Sel->getZExtValue() > 3) {
    errs() << *CI << "\n";
    VGPU_UNREACHABLE("an image operation whose selector is not 0 to 3");
  }
  unsigned O = getImageOpcode(Sel);

  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  // This mask comes from the result type, not from the components that are used, unlike the one in
  // selectRBI.
  unsigned M = VGPU::getComponentMaskForVT(VT) & 15;
  Register D = getRegForValue(CI);
  if (!D)
    return false;

  auto *Desc = dyn_cast<Constant>(CI->getArgOperand(3));
  auto *D0C = Desc ? dyn_cast_or_null<ConstantInt>(Desc->getAggregateElement(0u))
                   : nullptr;
  auto *D1C = Desc ? dyn_cast_or_null<ConstantInt>(Desc->getAggregateElement(1u))
                   : nullptr;
  VGPU_ASSERT(D0C && D1C,
              "an image operation whose descriptor is no constant vector");
  uint64_t D0 = D0C->getZExtValue(), D1 = D1C->getZExtValue();

  // Integer results land in float registers and are converted after.
  Register R = D, T;
  // X is the conversion applied to the float results at the end. Either bit of 36 (4 or 32) in the
  // second descriptor element selects unsigned: a 16-bit result with D1 = 4 uses 0x102, with D1 =
  // 0 it uses 0x104.
  int64_t X = 0;
  Type *Elem = CI->getType()->getScalarType();
  if (!Elem->isFloatingPointTy()) {
    unsigned W = Elem->getIntegerBitWidth();
    VGPU_ASSERT(W == 16 || W == 32,
                "an image operation whose integers are not 16 or 32 bits");
    T = createVirtualRegs(&VGPU::FullFRCRegClass, 4, 3);
    R = T;
    bool Unsigned = D1 & 36;
    X = W == 32 ? (Unsigned ? CvtF32ToU32 : CvtF32ToS32)
                : (Unsigned ? CvtF32ToU16 : CvtF32ToS16);
  }

  const Value *Coord = CI->getArgOperand(1);
  if (!getLegalValueType(Coord->getType(), VT))
    return false;
  Register V = getRegForValue(Coord);
  if (!V)
    return false;
  setRegGroupHint(V, 3, 2, 0);
  VGPU_ASSERT(!VGPURegisterInfo::isConstRegClass(getRegClassOf(V)),
              "image operation coordinates in constant registers");
  // W stays empty for float coordinates, and that emptiness is what later skips the conversion.
  // For integers it is a fresh pair, so the original coordinate registers keep their values for
  // other users.
  Register W;
  if (!isFloatElement(Coord->getType()))
    W = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);

  int64_t ImageSlot, SamplerSlot, Image2Slot = 0;
  const Value *SamplerV = CI->getArgOperand(2);
  if (Gfx) {
    auto *I0 = constInt(CI->getArgOperand(0)), *S = constInt(SamplerV),
         *I4 = constInt(CI->getArgOperand(4));
    VGPU_ASSERT(I0 && S && I4,
                "llvm.vgpu.gfx.img whose slots are not constant integers");
    // The image slot is cut to 32 bits and kept unsigned, while the sampler and second image slots
    // are sign-extended.
    ImageSlot = int64_t(uint32_t(I0->getZExtValue()));
    SamplerSlot = S->getSExtValue();
    Image2Slot = I4->getSExtValue();
  } else {
    ImageSlot = getResourceHWReg(CI, CI->getArgOperand(0));
    if (auto *S = constInt(SamplerV)) {
      SamplerSlot = getSamplerSlot(S->getZExtValue());
    } else if (auto *A = dyn_cast<Argument>(SamplerV)) {
      const VGPUArgRecord *Rec = VTM.findNamedArgRecord(A->getName());
      // A sampler argument without a record has no register to name.
      if (!Rec)
        return refuse(CI, "call llvm.vgpu.img with sampler argument " +
                              A->getName().str() + " without a record");
      // The record holds a register number, and the slot is its distance from the first sampler
      // register: SAM0 + 3 gives slot 3.
      SamplerSlot = int64_t(Rec->W[1]) - int64_t(VGPU::SAM0);
    } else {
      SamplerSlot = getResourceHWReg(CI, SamplerV);
    }
    // IMGpcmn has no second image operand, so argument 4 is not resolved for it. Resolving it
    // could stop selection on an operand that is not needed.
    if (O != VGPU::IMGpcmn)
      Image2Slot = getResourceHWReg(CI, CI->getArgOperand(4));
  }

  const Value *Src2 = CI->getArgOperand(5);
  if (!getLegalValueType(Src2->getType(), VT))
    return false;
  Register S, S2;
  // IMGhof takes no second source, so S stays empty. IMGsad and IMGssd read it as integers, so a
  // float source gets a second pair for the converted values.
  if (O != VGPU::IMGhof) {
    S = getRegForValue(Src2);
    if (!S)
      return false;
    setRegGroupHint(S, 3, 2, 0);
    if ((O == VGPU::IMGsad || O == VGPU::IMGssd) && isFloatElement(Src2->getType()))
      S2 = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  }

  if (W) {
    int64_t C = VGPURegisterInfo::isHalfPrecisionRC(getRegClassOf(V))
                    ? CvtS16ToF32
                    : CvtS32ToF32;
    for (unsigned K = 0; K != 2; ++K)
      emitInst(VGPU::CVTr, Register(W.id() + K),
               {reg(Register(V.id() + K)), imm(C)}, 0);
    V = W;
  }
  if (S2) {
    for (unsigned K = 0; K != 2; ++K)
      emitInst(VGPU::CVTr, Register(S2.id() + K),
               {reg(Register(S.id() + K)), imm(CvtF32ToS32)}, 0);
    S = S2;
  }
  // Sets HW_A1, which the image operation reads as its last register operand. It has to follow the
  // conversion above, because S may have just been replaced by the converted pair.
  if (O != VGPU::IMGhof)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IFAKEMOVA1),
            VGPU::HW_A1)
        .addReg(S)
        .addReg(VGPU::HW_NULL0, RegState::Undef)
        .addReg(VGPU::HW_NULL0, RegState::Undef)
        .addImm(0);

  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(O));
  for (unsigned K = 0; K != 4; ++K)
    MIB.addReg(Register(R.id() + K), RegState::Define);
  // The operand list varies with the opcode: coordinates, sampler slot, image slot, then the
  // second image unless IMGpcmn, then the second source and HW_A1 unless IMGhof, then flags and
  // mask. The conditions have to match those used when the values were collected.
  MIB.addReg(V).addReg(Register(V.id() + 1));
  MIB.addImm(SamplerSlot).addImm(ImageSlot);
  if (O != VGPU::IMGpcmn)
    MIB.addImm(Image2Slot);
  if (O != VGPU::IMGhof)
    MIB.addReg(S).addReg(Register(S.id() + 1)).addReg(VGPU::HW_A1);
  MIB.addImm(imageOpTypeFlags(D0)).addImm(M);

  if (T)
    for (unsigned K = 0; K != 4; ++K)
      emitInst(VGPU::CVTr, Register(D.id() + K),
               {reg(Register(T.id() + K)), imm(X)}, 0);
  return true;
}

// Picks one of eight opcodes from the result width and from whether arguments 1 and 3 are
// registers or constants, then adds an instruction that names the source registers once more after
// the shuffle.
bool VGPUFastISel::selectShuffle(const CallBase *CI) {
  MVT VT, SrcVT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  unsigned M = VGPU::getComponentMaskForVT(VT) & 15;
  Register D = getRegForValue(CI);
  if (!D)
    return false;
  if (!getLegalValueType(CI->getArgOperand(0)->getType(), SrcVT))
    return false;
  Register R0 = getRegForValue(CI->getArgOperand(0));
  if (!R0)
    return false;

  const Value *A1 = CI->getArgOperand(1);
  Register R1;
  // R1 stays empty for an integer constant and R3 for any constant. The two registers then serve
  // as flags for the opcode table, the operand form and the trailing instruction, so they must not
  // be set for an immediate.
  if (!isa<ConstantInt>(A1)) {
    R1 = getRegForValue(A1);
    VGPU_ASSERT(R1, "a shuffle control operand without a register");
    if (UniformShuffleOperand) {
      Register U = createResultReg(&VGPU::UGPRCRegClass);
      emitInst(VGPU::IMOVrr, U, {reg(R1)}, 0);
      R1 = U;
    }
  }
  const Value *A3 = CI->getArgOperand(3);
  Register R3;
  if (!isa<Constant>(A3)) {
    R3 = getRegForValue(A3);
    VGPU_ASSERT(R3, "a shuffle operand without a register");
  }

  Type *E = CI->getType()->getScalarType();
  bool Narrow = E->isHalfTy() ||
                (E->isIntegerTy() && E->getIntegerBitWidth() < 32);
  auto *K4 = constInt(CI->getArgOperand(4));
  VGPU_ASSERT(K4 && K4->getZExtValue() < 5,
              "a shuffle whose mode selector is not 0 to 4");
  auto *K2 = constInt(CI->getArgOperand(2));
  VGPU_ASSERT(K2 && K2->getZExtValue() < 4,
              "a shuffle whose mode is not 0 to 3");
  // The table entries are multiples of 16 and argument 2 is below 4, so the OR cannot mix the two
  // fields. Argument 2 = 2 with argument 4 = 1 gives 2 | 48 = 50.
  int64_t Mode = int64_t(K2->getZExtValue()) | ShuffleModeHigh[K4->getZExtValue()];

  static const unsigned Opcodes[2][2][2] = {
      {{VGPU::USHFL32ii, VGPU::USHFL32ir}, {VGPU::USHFL32ri, VGPU::USHFL32rr}},
      {{VGPU::USHFL16ii, VGPU::USHFL16ir}, {VGPU::USHFL16ri, VGPU::USHFL16rr}}};
  // The indices are width, argument 1, argument 3. A half result with a register in argument 1 and
  // a constant in argument 3 gives [1][1][0], USHFL16ri.
  unsigned Opc = Opcodes[Narrow][bool(R1)][bool(R3)];
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D);
  MIB.addReg(R0);
  if (R1)
    MIB.addReg(R1);
  else
    MIB.addImm(cast<ConstantInt>(A1)->getSExtValue());
  MIB.addImm(Mode);
  if (R3)
    MIB.addReg(R3);
  else if (auto *C = dyn_cast<ConstantInt>(A3))
    MIB.addImm(C->getSExtValue());
  else if (auto *F = dyn_cast<ConstantFP>(A3))
    MIB.addFPImm(F);
  else
    MIB.addImm(0); // an undefined operand
  MIB.addImm(M);

  // This later use keeps R0, and R1 if there is one, live past the shuffle, so their registers are
  // not free for reuse at the shuffle itself. It must therefore stay behind the shuffle.
  if (R1)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::EXTENDREGUSE2))
        .addReg(R0)
        .addReg(R1)
        .addImm(0);
  else
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::EXTENDREGUSE))
        .addReg(R0)
        .addImm(0);
  return true;
}
