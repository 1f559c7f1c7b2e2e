//===- VGPUInterpolation.cpp - Interpolation, derivatives, barycentrics --===//
//
// Varyings at the pixel (BARYi, or FLATi for flat values from Mk4), screen
// derivatives of one to four components, bit-field insert, the packed
// 10-10-10-2 component read, and the barycentric set-up, offset and plane
// evaluation of interpolation at an offset.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTextureRoadUtils.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APInt.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace llvm::VGPUTexRoad;

namespace {




// Fetches argument K as an integer constant. The width limit matters because the callers read the
// value through getZExtValue or getSExtValue, which need it to fit 64 bits. A caller may also drop
// the result and use the call as a check alone.
const ConstantInt *constantArg(const CallBase *CI, unsigned K,
                               const char *Msg) {
  auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(K));
  VGPU_ASSERT(C && C->getBitWidth() <= 64, Msg);
  return C;
}

constexpr uint64_t BaryFlags = 262145;      // bits 0 and 18
constexpr uint64_t BaryFullFlags = 8650753; // bits 0, 18 and 23
constexpr unsigned ToHalf = 256, S32ToS16 = 1284;

} // namespace

// Sets Width ones and moves them up by Offset inside a value of Bits bits: width 8 at offset 4 in
// 32 bits gives 0xFF0. Both inputs are clamped to Bits, since APInt accepts no larger count. Ones
// pushed past the top are lost, so width 8 at offset 28 gives 0xF0000000.
APInt makeBitFieldMask(unsigned Width, unsigned Offset, unsigned Bits) {
  APInt M = APInt::getLowBitsSet(Bits, std::min(Width, Bits));
  return M.shl(std::min(Offset, Bits));
}

// Files the varying's location under the register of its element 0. For element 2 at location 6,
// the entry goes to the register id less 2 and holds 6 - 2 = 4, so the elements of one varying
// agree on a single entry. An invalid register tells the caller that the varying has none.
Register VGPUFastISel::recordVaryingLocation(const CallBase *CI) {
  const Value *V = CI->getArgOperand(1);
  VGPU_ASSERT(isa<Instruction>(V), "an interpolated varying that is not an "
                                   "instruction");
  Register VR = getRegForValue(V);
  if (!VR)
    return Register();
  int64_t L = cast<ConstantInt>(CI->getArgOperand(2))->getSExtValue();
  int64_t C = 0;
  auto *VI = cast<Instruction>(V);
  // A constant second operand is taken as the element index, as in an extractelement; without one
  // the index stays 0 and the location is recorded unchanged.
  if (VI->getNumOperands() > 1)
    if (auto *K = dyn_cast<ConstantInt>(VI->getOperand(1)))
      C = K->getSExtValue();
  VTM.setRegRecordField(unsigned(VR.id() - C), uint32_t(L - C));
  return VR;
}

// Selects BARYi, or hands over to selectInterpolateFlat for mode 0 from generation 6 on. The
// varying's location is recorded before the instruction is built, and a failure there leaves the
// call unselected.
bool VGPUFastISel::selectInterpolate(const CallBase *CI) {
  if (!isCallTo(CI, "llvm.vgpu.interpolate"))
    return false;
  VTM.setInterpolationUsed(true);
  const ConstantInt *ModeC =
      constantArg(CI, 0, "an interpolation mode that is not a constant");
  // Called for its assertion only; the location itself is read further down with a plain cast,
  // which relies on this check.
  constantArg(CI, 2, "an interpolation location that is not a constant");
  if (ModeC->isZero() && ST.getTripleGeneration() >= 6)
    return selectInterpolateFlat(CI);
  // A nonzero mode or FlagKind15 lets the interpolation write the result register directly, even a
  // half one. Otherwise a half result is interpolated in a full register T and narrowed by the
  // CVTr at the end.
  bool Keep = !ModeC->isZero() || (ShaderFlags & FlagKind15);
  Register R = getRegForValue(CI);
  if (!R)
    return false;
  Register T = R;
  if (getRegClassOf(R) != &VGPU::FullRCRegClass && !Keep) {
    VGPU_ASSERT(getRegClassOf(R) == &VGPU::HalfRCRegClass,
                "an interpolated value in a register that is neither full "
                "nor half");
    T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  }
  if (!recordVaryingLocation(CI))
    return false;
  int64_t L = cast<ConstantInt>(CI->getArgOperand(2))->getSExtValue();
  Register P = getRegForValue(CI->getArgOperand(4));
  if (!P)
    return false;
  // The coordinate pair is one two-component source of the row: P names
  // P and P + 1. The row declares P alone, so the second coordinate rides
  // along as an implicit use: both stay live up to the last interpolation.
  MachineInstrBuilder B =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::BARYi), T)
          .addImm(L)
          .addReg(P)
          .addImm(T == R ? BaryFlags : BaryFullFlags);
  // The test keeps P + 1 from naming a register that does not exist: a physical P gets no partner,
  // nor does the newest virtual register.
  if (P.isVirtual() && P.virtRegIndex() + 1 < MRI.getNumVirtRegs())
    B.addReg(Register(P.id() + 1), RegState::Implicit);
  if (T != R)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::CVTr), R)
        .addReg(T)
        .addImm(ToHalf)
        .addImm(1);
  return true;
}

// The flat form reads no coordinate pair, so argument 4 is left alone and FLATi takes just the
// location and the flags. Its destination is a full register; a half result goes through a
// temporary and a conversion.
bool VGPUFastISel::selectInterpolateFlat(const CallBase *CI) {
  VGPU_ASSERT(ST.getTripleGeneration() >= 6,
              "a flat interpolation before Mk4");
  int64_t L = cast<ConstantInt>(CI->getArgOperand(2))->getSExtValue();
  if (!recordVaryingLocation(CI))
    return false;
  Register R = getRegForValue(CI);
  if (!R)
    return false;
  bool Half = getRegClassOf(R) == &VGPU::HalfRCRegClass;
  Register T = Half ? MRI.createVirtualRegister(&VGPU::FullRCRegClass) : R;
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FLATi), T)
      .addImm(L)
      .addImm(BaryFlags);
  if (Half) {
    // A half whose single use is a bitcast is wanted for its bits, so with FlagMidSet the integer
    // narrowing is used in place of the conversion to half. hasOneUse is tested first because
    // user_begin may be dereferenced only when there is a user.
    bool OnlyBitcast = CI->hasOneUse() && isa<BitCastInst>(*CI->user_begin());
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::CVTr), R)
        .addReg(T)
        .addImm((ShaderFlags & FlagMidSet) && OnlyBitcast ? S32ToS16 : ToHalf)
        .addImm(0);
  }
  return true;
}

// Returns the first of N registers with consecutive numbers, the first one holding V. The
// derivative instructions name their sources by register id plus component, so the group must have
// no gaps. For N of 1 the value's own register is returned.
Register VGPUFastISel::makeDerivativeSourceGroup(const Value *V, unsigned N) {
  Register R = getRegForValue(V);
  MVT VT;
  if (R && getLegalValueType(V->getType(), VT))
    copyToGPR(R, VT);
  if (N <= 1 || !R)
    return R;
  VGPU_ASSERT(R.isVirtual(), "a derivative source that is not virtual");
  const TargetRegisterClass *RC = getRegClassOf(R);
  // This register is also a probe. Virtual registers are numbered in sequence, so it follows R
  // directly only if R was the newest one.
  Register Next = MRI.createVirtualRegister(RC);
  Register G;
  // R can start the group if it has no hint yet and its neighbour is the register just made.
  // Otherwise the value is copied to Next, which starts a group of its own.
  if (VII.getRegHint(*MF, R).Kind == 0 && Next.id() == R.id() + 1) {
    G = R;
  } else {
    G = Next;
    emitCopy(G, R, false, false, 0);
  }
  // With N = 2 and R = 7, a Next of 8 gives G = 7 and two registers, so nothing is added. A Next
  // of 12 gives G = 12 and one register, and the loop makes 13. No other virtual register may be
  // created in between, or the group would have a gap.
  unsigned Have = Next.id() - G.id() + 1;
  for (; Have < N; ++Have)
    MRI.createVirtualRegister(RC);
  setRegGroupHint(G, 3, N, 0);
  return G;
}

// Selects one to four components along x or y. Up to three go through one instruction; a fourth
// takes a second, one-component instruction. Half results are computed in full registers and
// converted one component at a time.
bool VGPUFastISel::selectDerivative(const CallBase *CI, bool FlagA) {
  int Which = isCallTo(CI, "llvm.vgpu.dsx")     ? 0
              : isCallTo(CI, "llvm.vgpu.dsy")   ? 1
              : isCallTo(CI, "llvm.vgpu.dsxpp") ? 2
              : isCallTo(CI, "llvm.vgpu.dsypp") ? 3
                                                : -1;
  if (Which < 0)
    return false;
  static const unsigned Full[4][3] = {
      {VGPU::FDSX1D, VGPU::FDSX2D, VGPU::FDSX3D},
      {VGPU::FDSY1D, VGPU::FDSY2D, VGPU::FDSY3D},
      {VGPU::DSXPP1D, VGPU::DSXPP2D, VGPU::DSXPP3D},
      {VGPU::DSYPP1D, VGPU::DSYPP2D, VGPU::DSYPP3D}};
  static const unsigned HalfOps[2][3] = {
      {VGPU::HFDSX1D, VGPU::HFDSX2D, VGPU::HFDSX3D},
      {VGPU::HFDSY1D, VGPU::HFDSY2D, VGPU::HFDSY3D}};
  bool PP = Which >= 2;
  const Value *X = CI->getArgOperand(0);
  Type *T = CI->getType();
  MVT VT;
  if (!getLegalValueType(T, VT))
    return false;
  unsigned Count = componentCount(T);
  bool HalfResult = T->getScalarType()->isHalfTy();
  uint64_t FlagBits = FlagA ? uint64_t(1) << 11 : 0;
  Register R = getRegForValue(CI);
  if (!R)
    return false;

  // Builds one derivative of N components from S, S + 1 and so on into D, D + 1 and so on. It
  // works on register ids alone, so both groups must be consecutive.
  auto Emit = [&](unsigned N, Register S, Register D, uint64_t Mask) {
    unsigned Opc = HalfResult && !PP ? HalfOps[Which][N - 1] : Full[Which][N - 1];
    // Half results are taken in full precision, so the full forms apply.
    if (HalfResult)
      Opc = Full[Which][N - 1];
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
    for (unsigned K = 0; K != N; ++K)
      MIB.addReg(Register(D.id() + K), RegState::Define);
    // Even the one-component form reads two source registers, which is why ZeroPartner has to fill
    // S + 1 beforehand.
    for (unsigned K = 0; K != std::max(N, 2u); ++K)
      MIB.addReg(Register(S.id() + K));
    if (PP)
      MIB.addImm(0);
    MIB.addImm(N == 3 ? 64 : 128).addImm(int64_t(Mask | FlagBits));
    // The pseudo reads a result and a source after the derivative has been written. Both are thus
    // live at the same point, and the allocator cannot give the result the register of its source.
    auto Keep = [&](Register A, Register B) {
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(VGPU::EXTENDREGUSE2))
          .addReg(A)
          .addReg(B)
          .addImm(0);
    };
    Keep(D, S);
    // With one component the single result is paired with both source registers, since the
    // instruction reads the zero partner as well.
    if (N == 1) {
      Keep(D, Register(S.id() + 1));
    } else {
      Keep(Register(D.id() + 1), Register(S.id() + 1));
      if (N == 3)
        Keep(Register(D.id() + 2), Register(S.id() + 2));
    }
  };
  auto ZeroPartner = [&](Register S) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(HalfResult ? VGPU::HIMOVri : VGPU::IMOVri),
            Register(S.id() + 1))
        .addImm(0)
        .addImm(0);
  };

  // Four components are split as three and one: N becomes 3 here and the block for Count == 4 adds
  // the last.
  unsigned N = Count == 1 ? 1 : Count == 2 ? 2 : 3;
  Register S;
  if (N == 1) {
    S = makeDerivativeSourceGroup(X, 2);
  } else {
    S = getRegForValue(X);
    MVT XVT;
    if (S && getLegalValueType(X->getType(), XVT))
      copyToGPR(S, XVT);
  }
  if (!S)
    return false;
  // A half result is computed in full registers and narrowed.
  Register D = HalfResult ? createVirtualRegs(&VGPU::FullRCRegClass,
                                              std::min(Count, 4u), 3)
                          : R;
  // The zero must be in place before Emit reads the pair.
  if (N == 1)
    ZeroPartner(S);
  uint64_t Mask = N == 1 ? 1 : N == 2 ? 3 : 7;
  Emit(N, S, D, Mask);
  if (Count == 4) {
    // w goes through the one-component form with its own zero partner.
    const TargetRegisterClass *RC = getRegClassOf(S);
    // A fresh pair is needed because ZeroPartner overwrites the second register; the group at S
    // has no spare one behind its fourth component.
    Register W = createVirtualRegs(RC, 2, 3);
    emitCopy(W, Register(S.id() + 3), false, false, 0);
    ZeroPartner(W);
    Emit(1, W, Register(D.id() + 3), 1);
  }
  if (HalfResult)
    for (unsigned K = 0; K != Count; ++K)
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::CVTr),
              Register(R.id() + K))
          .addReg(Register(D.id() + K))
          .addImm(ToHalf)
          .addImm(0);
  return true;
}

// Computes ((insert << offset) & mask) | (base & ~mask) from the arguments width, offset, insert
// and base. Width 4, offset 4, insert 0xAB and base 0x1234 give the mask 0xF0, the field 0xB0, the
// cleared base 0x1204 and the result 0x12B4.
bool VGPUFastISel::selectBitFieldInsert(const CallBase *CI) {
  Register D = getRegForOperand(CI);
  Register RW = getRegForValue(CI->getArgOperand(0));
  Register RO = getRegForValue(CI->getArgOperand(1));
  Register RI = getRegForValue(CI->getArgOperand(2));
  Register RB = getRegForValue(CI->getArgOperand(3));
  Register T[5];
  for (Register &R : T)
    R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  auto Build = [&](unsigned Opc, Register Dst) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), Dst);
  };
  constexpr uint64_t NotSecond = 65; // write mask 1, second source negated
  auto *W = dyn_cast<ConstantInt>(CI->getArgOperand(0));
  auto *O = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  if (W && O) {
    // Only the low five bits count, so a width of 32 becomes 0; the mask is then empty and the
    // base comes through unchanged.
    unsigned Wd = unsigned(W->getZExtValue() & 31);
    unsigned Of = unsigned(O->getZExtValue() & 31);
    uint32_t K = uint32_t(makeBitFieldMask(Wd, Of, 32).getZExtValue());
    // A mask below 1024 is used as an immediate, a larger one is first moved to T[0]. Width 4 at
    // offset 4 gives 240 and stays immediate; width 8 at offset 8 gives 65280 and needs the
    // register.
    bool Small = K < 1024;
    if (!Small)
      Build(VGPU::IMOVri, T[0]).addImm(K).addImm(0);
    Register Shifted = RI;
    if (Of) {
      Build(VGPU::ISHLri, T[2]).addReg(RI).addImm(Of).addImm(0);
      Shifted = T[2];
    }
    if (Small) {
      Build(VGPU::ANDri, T[3]).addReg(Shifted).addImm(K).addImm(0);
      Build(VGPU::ANDri, T[4]).addReg(RB).addImm(K).addImm(NotSecond);
    } else {
      Build(VGPU::ANDrr, T[3]).addReg(Shifted).addReg(T[0]).addImm(0);
      Build(VGPU::ANDrr, T[4]).addReg(RB).addReg(T[0]).addImm(NotSecond);
    }
    Build(VGPU::ORrr, D).addReg(T[3]).addReg(T[4]).addImm(0);
    return true;
  }
  MVT OVT;
  if (getLegalValueType(CI->getArgOperand(1)->getType(), OVT))
    copyToGPR(RO, OVT);
  // With a variable width or offset, the mask is generated at run time and the remaining steps
  // follow the constant case.
  Build(VGPU::MGENrr, T[0]).addReg(RW).addReg(RO).addImm(0);
  // The shift amount is cut to five bits, as the constant path does at compile time, so both paths
  // shift by the same amount.
  Build(VGPU::ANDri, T[1]).addReg(RO).addImm(31).addImm(0);
  Build(VGPU::ISHLrr, T[2]).addReg(RI).addReg(T[1]).addImm(0);
  Build(VGPU::ANDrr, T[3]).addReg(T[2]).addReg(T[0]).addImm(0);
  Build(VGPU::ANDrr, T[4]).addReg(RB).addReg(T[0]).addImm(NotSecond);
  Build(VGPU::ORrr, D).addReg(T[3]).addReg(T[4]).addImm(0);
  return true;
}

// Isolates one field with two shifts: left until the field ends at bit 31, then right until it
// starts at bit 0. Component 1 in normal order sits in bits 10 to 19, so it moves left by 12 and
// right by 22.
bool VGPUFastISel::selectReadRGB10A2Component(const CallBase *CI) {
  const ConstantInt *Cc = constantArg(CI, 1, "a packed component that is "
                                             "not a constant");
  const ConstantInt *Rc = constantArg(CI, 2, "a packed order flag that is "
                                             "not a constant");
  const ConstantInt *Ac = constantArg(CI, 3, "a packed read operand that is "
                                             "not a constant");
  const ConstantInt *Bc = constantArg(CI, 4, "a packed read operand that is "
                                             "not a constant");
  uint64_t C = Cc->getZExtValue();
  VGPU_ASSERT(C < 4, "a packed component of 4 or more");
  bool Rev = !Rc->isZero();
  // The low half holds the write mask in bit 0, the component in bits 25 and 26 and the order flag
  // in bit 30. The two read operands go into the high half. Both shifts carry the same word.
  uint64_t Low = 1 | (C & 3) << 25 | uint64_t(Rev) << 30;
  uint64_t High = (Ac->getZExtValue() & 255) << 9 | Bc->getZExtValue() << 17;
  uint64_t F = High << 32 | Low;
  // Left and right shifts by component for r = 0; r != 0 reads the
  // components the other way round.
  static const unsigned Shl[4] = {22, 12, 2, 0}, Shr[4] = {22, 22, 22, 30};
  // Reversing maps component 0 to entry 3, whose shifts of 0 and 30 read the top two bits. The
  // flag word keeps the component as it was asked for.
  unsigned K = Rev ? 3 - unsigned(C) : unsigned(C);
  Register D = getRegForOperand(CI);
  const Value *Xv = CI->getArgOperand(0);
  Register X = getRegForValue(Xv);
  MVT XVT, RVT;
  if (!getLegalValueType(Xv->getType(), XVT) ||
      !getLegalValueType(CI->getType(), RVT))
    return false;
  copyToGPR(X, XVT);
  const TargetRegisterClass *Cx = getRegClassForVT(XVT);
  const TargetRegisterClass *Cr = getRegClassForVT(RVT);
  Register T = MRI.createVirtualRegister(Cx);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ISHLRGBri), T)
      .addReg(X)
      .addImm(Shl[K])
      .addImm(int64_t(F));
  // A full result is written by the right shift itself. Any other class needs a temporary and a
  // narrowing step, because the shifts work in the class of the source.
  bool FullResult = Cr == &VGPU::FullRCRegClass;
  Register E = FullResult ? D : MRI.createVirtualRegister(Cx);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ISHRRGBri), E)
      .addReg(T)
      .addImm(Shr[K])
      .addImm(int64_t(F));
  if (!FullResult)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::CVTr), D)
        .addReg(E)
        .addImm(S32ToS16)
        .addImm(0);
  return true;
}

// Fills nine consecutive registers from D: the x derivatives in 0 to 2, the y derivatives in 3 to
// 5, and the terms being differentiated in 6 to 8. Without perspective there are only two
// coordinates, and registers 2 and 5 to 8 are set to zero.
bool VGPUFastISel::selectSetupBaryDerivatives(const CallBase *CI) {
  const ConstantInt *Persp = constantArg(
      CI, 3, "a barycentric set-up whose perspective flag is not a constant");
  Register D = getRegForValue(CI);
  Register R0 = getRegForValue(CI->getArgOperand(0));
  Register R1 = getRegForValue(CI->getArgOperand(1));
  Register R2 = getRegForValue(CI->getArgOperand(2));
  auto At = [&](unsigned K) { return Register(D.id() + K); };
  auto Build = [&](unsigned Opc, Register Dst) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), Dst);
  };
  auto Deriv = [&](unsigned Opc, Register Dst, Register S, unsigned N) {
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
    for (unsigned K = 0; K != N; ++K)
      MIB.addReg(Register(Dst.id() + K), RegState::Define);
    for (unsigned K = 0; K != N; ++K)
      MIB.addReg(Register(S.id() + K));
    MIB.addImm(N == 2 ? 128 : 64).addImm(N == 2 ? 3 : 7);
  };
  if (Persp->isZero()) {
    VGPU_ASSERT(R1.isVirtual() && R2.isVirtual(),
                "barycentric coordinates outside virtual registers");
    unsigned K1 = VII.getRegHint(*MF, R1).Kind;
    unsigned K2 = VII.getRegHint(*MF, R2).Kind;
    Register S;
    // The coordinates can be read in place only as neighbours with the same kind of hint;
    // otherwise they are copied into a new pair. An existing hint is left alone, and a new one is
    // set only where the kind is 0.
    if (R2.id() == R1.id() + 1 && K1 == K2) {
      S = R1;
      if (K1 == 0)
        setRegGroupHint(S, 3, 2, 0);
    } else {
      S = createVirtualRegs(getRegClassOf(R1), 2, 3);
      emitCopy(S, R1, false, false, 0);
      emitCopy(Register(S.id() + 1), R2, false, false, 0);
    }
    setRegGroupHint(D, 3, 2, 0);
    Deriv(VGPU::FDSX2D, D, S, 2);
    Build(VGPU::IMOVri, At(2)).addImm(0).addImm(0);
    setRegGroupHint(At(3), 3, 2, 0);
    Deriv(VGPU::FDSY2D, At(3), S, 2);
    for (unsigned K : {5u, 6u, 7u, 8u})
      Build(VGPU::IMOVri, At(K)).addImm(0).addImm(0);
    return true;
  }
  setRegGroupHint(At(6), 3, 3, 0);
  // The reciprocal of argument 0 comes first because both products read it. With R0 = 2 and R1 =
  // 0.5, register 8 holds 0.5 and register 6 holds 0.25. The derivatives are then taken of the
  // divided values.
  Build(VGPU::FRCPr, At(8)).addReg(R0).addImm(0);
  Build(VGPU::FMULrr, At(6)).addReg(R1).addReg(At(8)).addImm(0);
  Build(VGPU::FMULrr, At(7)).addReg(R2).addReg(At(8)).addImm(0);
  setRegGroupHint(D, 3, 3, 0);
  Deriv(VGPU::FDSX3D, D, At(6), 3);
  setRegGroupHint(At(3), 3, 3, 0);
  Deriv(VGPU::FDSY3D, At(3), At(6), 3);
  return true;
}

// Evaluates base + dx * x + dy * y for each coordinate: arguments 0 to 2 are the x derivatives, 3
// to 5 the y derivatives, 6 and 7 the offsets, 8 to 10 the base values. This is the register order
// selectSetupBaryDerivatives produces. With dx = 0.5, x = 2, dy = 0.25, y = 4 and base 1, the
// result is 3.
bool VGPUFastISel::selectCalcOffsetBaryCoords(const CallBase *CI) {
  const ConstantInt *Persp =
      constantArg(CI, 11, "a barycentric offset whose perspective flag is "
                          "not a constant");
  Register D = getRegForValue(CI);
  Register A[11];
  for (unsigned K = 0; K != 11; ++K)
    A[K] = getRegForValue(CI->getArgOperand(K));
  auto New = [&]() { return MRI.createVirtualRegister(&VGPU::FullRCRegClass); };
  auto Mad = [&](Register Dst, Register X, Register Y, Register Z) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMAD32rrr),
            Dst)
        .addReg(X)
        .addReg(Y)
        .addReg(Z)
        .addImm(0);
  };
  Register T0 = New(), T1 = New();
  Register D1(D.id() + 1);
  if (Persp->isZero()) {
    Mad(T0, A[0], A[6], A[8]);
    Mad(D, A[3], A[7], T0);
    Mad(T1, A[1], A[6], A[9]);
    Mad(D1, A[4], A[7], T1);
    return true;
  }
  // With perspective the third term is moved to the offset as well. Its reciprocal V1 then scales
  // both coordinates, undoing the division made in the set-up, so it has to be ready before the
  // two products.
  Register U0 = New(), U1 = New(), V0 = New(), V1 = New(), X = New();
  Mad(T0, A[0], A[6], A[8]);
  Mad(U0, A[3], A[7], T0);
  Mad(T1, A[1], A[6], A[9]);
  Mad(U1, A[4], A[7], T1);
  Mad(X, A[2], A[6], A[10]);
  Mad(V0, A[5], A[7], X);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FRCPr), V1)
      .addReg(V0)
      .addImm(0);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMULrr), D)
      .addReg(U0)
      .addReg(V1)
      .addImm(0);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMULrr), D1)
      .addReg(U1)
      .addReg(V1)
      .addImm(0);
  return true;
}

// Loads the three coefficients of a plane and evaluates T0 + T1 * i + T2 * j with two
// multiply-adds. Coefficients 1, 2 and 3 with i = 0.5 and j = 0.25 give 2 after the first step and
// 2.75 after the second.
bool VGPUFastISel::selectEvalPulled(const CallBase *CI) {
  VTM.setLdlvUsed(true);
  Register D = getRegForValue(CI);
  MVT VT;
  uint64_t W = getLegalValueType(CI->getType(), VT)
                   ? VGPU::getComponentMaskForVT(VT) & 15
                   : 1;
  Register RI = getRegForValue(CI->getArgOperand(1));
  Register RJ = getRegForValue(CI->getArgOperand(2));
  const Value *Loc = CI->getArgOperand(0);
  auto *LC = dyn_cast<ConstantInt>(Loc);
  Register RL;
  if (!LC)
    RL = getRegForValue(Loc);
  // The first three registers receive the coefficients and are hinted as a group of three. The
  // fourth holds the partial sum and stays outside that group.
  Register T = createVirtualRegs(&VGPU::FullRCRegClass, 4, 0);
  setRegGroupHint(T, 3, 3, 0);
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(LC ? VGPU::LDLVi : VGPU::LDLVm));
  for (unsigned K = 0; K != 3; ++K)
    MIB.addReg(Register(T.id() + K), RegState::Define);
  // A constant location is encoded in the instruction; a computed one comes from a register and
  // takes one more immediate. The operands after it are the same for both forms.
  if (LC) {
    VGPU_ASSERT(LC->getBitWidth() <= 64, "a plane location wider than 64 bits");
    MIB.addImm(LC->getSExtValue());
  } else {
    MIB.addReg(RL).addImm(0);
  }
  MIB.addImm(3).addImm(0);
  Register T3(T.id() + 3);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMAD32rrr), T3)
      .addReg(Register(T.id() + 1))
      .addReg(RI)
      .addReg(T)
      .addImm(0);
  // Only this last step writes the result, so it alone carries the component mask W; the partial
  // sum passes 0.
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMAD32rrr), D)
      .addReg(Register(T.id() + 2))
      .addReg(RJ)
      .addReg(T3)
      .addImm(int64_t(W));
  return true;
}
