//===- VGPUFastISelConstants.cpp - Constants, copies and moves ------------===//
//
// Constants become move-immediates into a group of registers, one register
// per 32-bit component. The small emitters here move values out of constant
// and uniform registers, coerce a register to the class of a value type,
// load the address register for indexed accesses and tie registers into one
// vector run.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

// Read in getUniformityFlag: with the option off, "uniform" metadata has no effect on the flags
// built here.
extern cl::opt<bool> EnableUniformityTransfer;

namespace {

// The component value type of a constant's element type.
MVT componentVT(Type *T, const TargetLowering &TLI, const DataLayout &DL) {
  EVT E = TLI.getValueType(DL, T, true);
  MVT VT = E.isSimple() ? E.getSimpleVT() : MVT::i32;
  // There is no one-bit move, so a boolean is moved as a byte. fastMaterializeConstant records
  // separately that it was a boolean, because the register class and the value to move depend on
  // it.
  if (VT == MVT::i1)
    return MVT::i8;
  return VT;
}

} // namespace

// Loads X into D, or into a new register if D is null. For an i64 the register after D is written
// too, so a caller that passes D must own that one as well. An unsupported type emits nothing and
// returns D as it came, which is null if none was given.
Register VGPUFastISel::materializeIntConstant(MVT VT, uint64_t X, Register D) {
  switch (VT.SimpleTy) {
  case MVT::i8:
  case MVT::i16:
  case MVT::i32:
    if (!D)
      D = createResultReg(TLI.getRegClassFor(VT));
    emitInst1(VII.getMoveOpcode(VT.SimpleTy, true, false, false), D, int64_t(X),
              VGPU::getComponentMaskForVT(VT), false);
    return D;
  case MVT::i64:
    if (!D)
      D = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
    emitInst1(VGPU::IMOVri, D, int64_t(X), 1, false);
    // The high word goes to the next register: for X = 0x500000000 it receives 5. X is unsigned,
    // so the shift brings in zeros.
    emitInst1(VGPU::IMOVri, Register(D.id() + 1), int64_t(X >> 32), 1, false);
    return D;
  default:
    return D;
  }
}

// Handles f16 and f32. Other types return a null register before anything is emitted, and
// fastEmit_f passes that on as 0, the usual FastISel sign of failure.
Register VGPUFastISel::materializeFPConstant(MVT VT, const ConstantFP *F) {
  if (VT != MVT::f16 && VT != MVT::f32)
    return Register();
  Register R = createResultReg(TLI.getRegClassFor(VT));
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
          TII.get(VII.getMoveOpcode(VT.SimpleTy, true, false, false)), R)
      .addFPImm(F)
      .addImm(VGPU::getComponentMaskForVT(VT));
  return R;
}

unsigned VGPUFastISel::fastEmit_i(MVT VT, MVT, unsigned, uint64_t Imm) {
  return materializeIntConstant(VT, Imm);
}

unsigned VGPUFastISel::fastEmit_f(MVT VT, MVT, unsigned,
                                  const ConstantFP *FPImm) {
  return materializeFPConstant(VT, FPImm);
}

// Works in stages: split the constant into elements, turn these into components of one or two
// registers, deal with globals, then emit one move after another. The result is the first register
// of a consecutive run, and users reach component K as the first id plus K.
unsigned VGPUFastISel::fastMaterializeConstant(const Constant *K) {
  MVT VT;
  if (!getLegalValueType(K->getType(), VT))
    VGPU_UNREACHABLE("a constant of an illegal type");

  // The components, in order.
  SmallVector<const Constant *, 16> Parts;
  Type *T = K->getType();
  auto *VecT = dyn_cast<FixedVectorType>(T);
  Type *ElemT = VecT ? VecT->getElementType() : T;
  unsigned Count = VecT ? VecT->getNumElements() : 1;
  // Neither an undefined nor an all-zero constant needs its elements read; the element is built
  // from the type and repeated. A scalar undefined value takes this branch too, with a count of 1.
  if (isa<UndefValue>(K) || isa<ConstantAggregateZero>(K)) {
    for (unsigned E = 0; E != Count; ++E)
      Parts.push_back(isa<UndefValue>(K) ? UndefValue::get(ElemT)
                                         : Constant::getNullValue(ElemT));
  } else if (isa<ConstantDataVector>(K) || isa<ConstantVector>(K)) {
    for (unsigned E = 0; E != Count; ++E)
      Parts.push_back(K->getAggregateElement(E));
  } else {
    VGPU_ASSERT(!VecT, "a vector constant that is not split into components");
    Parts.push_back(K);
  }

  // A 64-bit integer constant is two 32-bit halves, low first; other
  // 64-bit components (undefined values, null pointers) are one i64.
  struct Comp {
    const Constant *C;
    MVT VT;
    // Filled in for the two halves of a 64-bit integer. Both halves point to the same whole
    // constant in C, so the emitting loop must take their value from here.
    uint64_t Bits;
    bool Bool = false;
  };
  SmallVector<Comp, 16> Comps;
  // Vector elements share one type, so once this is set it holds for the whole constant. It puts
  // the registers in the full class and tells the emitting loop to read Bits for i32 components.
  bool Wide = false;
  for (const Constant *P : Parts) {
    Type *PT = P->getType();
    if (countRegsForType(PT, DL) == 2 &&
        (PT->isIntegerTy() || PT->isPointerTy())) {
      Wide = true;
      if (auto *CI = dyn_cast<ConstantInt>(P)) {
        // 0x0000000700000005 becomes the components 5 and 7, in that order.
        uint64_t V = CI->getZExtValue();
        Comps.push_back({P, MVT::i32, V & 0xffffffffu, false});
        Comps.push_back({P, MVT::i32, V >> 32, false});
      } else {
        Comps.push_back({P, MVT::i64, 0, false});
      }
      continue;
    }
    Comps.push_back({P, componentVT(PT, TLI, DL), 0, PT->isIntegerTy(1)});
  }
  // Counts registers, not components. Two i64 integers are four i32 components, two null 64-bit
  // pointers are two i64 components, and both come to four registers.
  unsigned NumRegs = 0;
  for (const Comp &C : Comps)
    NumRegs += C.VT == MVT::i64 ? 2 : 1;

  for (const Comp &C : Comps)
    if (auto *GV = dyn_cast<GlobalValue>(C.C)) {
      // A global's address is its address record's base; globals of named
      // address spaces are lowered at link time.
      unsigned AS = GV->getType()->getPointerAddressSpace();
      if (AS <= 5 && Comps.size() == 1) {
        AddressRecord A;
        A.GV = GV;
        // A failed address computation returns 0, so the caller sees that the constant was not
        // materialised.
        if (!computeAddress(GV, A, 13, false) || !A.Base)
          return 0;
        // With no offset the base register is the address and is returned as it is, without a
        // copy. Otherwise the sum goes to a new register, so the base keeps its value for other
        // users.
        if (!A.Offset)
          return A.Base;
        Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        emitInst2(VGPU::IADDri, R, A.Base, A.Offset, 1, true, false);
        return R;
      }
      refuse(nullptr, "address space " + std::to_string(AS));
      Register R = createVirtualRegs(&VGPU::FullRCRegClass, NumRegs, 3);
      // The refusal is recorded, but the caller still gets a register run of the right size.
      // IMPLICIT_DEF gives every register of it a definition, which machine code needs before a
      // use.
      for (unsigned K = 0; K != NumRegs; ++K)
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::IMPLICIT_DEF), Register(R.id() + K));
      return R;
    }

  Register First;
  for (const Comp &C : Comps) {
    // A boolean moves as a byte and lives in the class of i1.
    const TargetRegisterClass *RC =
        Wide ? &VGPU::FullRCRegClass
             : getRegClassForVT(C.Bool ? MVT::i1 : C.VT);
    // The components must end up with consecutive ids. Nothing else in this loop may create a
    // virtual register between two of them: materializeIntConstant is given R for that reason, and
    // a new register in any branch would shift the ids that follow.
    Register R = C.VT == MVT::i64 ? createVirtualRegs(RC, 2, 0)
                                  : MRI.createVirtualRegister(RC);
    if (!First)
      First = R;
    unsigned Move = VII.getMoveOpcode(C.VT.SimpleTy, true, false, false);
    if (auto *CF = dyn_cast<ConstantFP>(C.C)) {
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Move), R)
          .addFPImm(CF)
          .addImm(1);
    } else if (auto *CI = dyn_cast<ConstantInt>(C.C)) {
      if (C.VT == MVT::i32 && Wide)
        emitInst1(VGPU::IMOVri, R, int64_t(C.Bits), 1, false);
      else
        emitInst1(Move, R,
                  C.Bool ? int64_t(CI->getZExtValue()) : CI->getSExtValue(), 1,
                  false);
    } else if (isa<UndefValue>(C.C)) {
      // An undefined component is given a definite zero, in the float case with the semantics that
      // match the width of the move.
      if (C.VT == MVT::f32 || C.VT == MVT::f16) {
        const fltSemantics &Sem =
            C.VT == MVT::f32 ? APFloat::IEEEsingle() : APFloat::IEEEhalf();
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Move), R)
            .addFPImm(ConstantFP::get(K->getContext(), APFloat::getZero(Sem)))
            .addImm(1);
      } else {
        materializeIntConstant(C.VT, 0, R);
      }
    } else if (auto *CPN = dyn_cast<ConstantPointerNull>(C.C)) {
      unsigned AS = CPN->getType()->getAddressSpace();
      // The same condition as for the null immediate in emitCompare, and the two must change
      // together. If one used 0 and the other all ones, a stored null pointer would no longer
      // compare equal to null.
      bool AllOnes = (ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14)) &&
                     ST.hasFeature(VGPU::FeatureGenericAS) &&
                     (AS == 0 || AS == 3);
      materializeIntConstant(C.VT, AllOnes ? ~uint64_t(0) : 0, R);
    } else if (auto *CE = dyn_cast<ConstantExpr>(C.C)) {
      // Constant expressions are the cast and address selectors' business.
      refuse(nullptr, CE->getOpcodeName());
      for (unsigned K = 0, N = C.VT == MVT::i64 ? 2 : 1; K != N; ++K)
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::IMPLICIT_DEF), Register(R.id() + K));
    } else {
      VGPU_UNREACHABLE("a constant the selector cannot materialise");
    }
  }
  // The hint is set once over the whole run. A single register has no neighbours to stay next to
  // and gets none.
  if (NumRegs >= 2)
    setRegGroupHint(First, 3, NumRegs, 0);
  return First;
}

// Copies.

void VGPUFastISel::copyToGPR(Register &R, MVT VT,
                             std::optional<MachineBasicBlock::iterator> Pos) {
  // Replaces R by a copy in general registers if it is in a constant or uniform class, and
  // otherwise leaves it alone, so callers may call this without a check. R is updated in place;
  // code that needs the original register must save it first.
  const TargetRegisterClass *RC = getRegClassOf(R);
  if (!VGPURegisterInfo::isConstRegClass(RC) &&
      !VGPURegisterInfo::isUniformGPRClass(RC))
    return;
  unsigned N = VTM.getTypeComponentCount(VT);
  MVT E = VTM.getComponentVT(VT);
  const TargetRegisterClass *NewRC =
      E.getSizeInBits() > 16 ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  Register First =
      N > 1 ? createVirtualRegs(NewRC, N, 3) : MRI.createVirtualRegister(NewRC);
  MachineBasicBlock::iterator At = Pos ? *Pos : FuncInfo.InsertPt;
  unsigned Opc = VII.getMoveOpcode(E.SimpleTy, false, false, false);
  // The components are copied one by one, which relies on the source registers having consecutive
  // ids. All moves are inserted before the same point and so stay in order.
  for (unsigned K = 0; K != N; ++K)
    BuildMI(*FuncInfo.MBB, At, MIMD, TII.get(Opc), Register(First.id() + K))
        .addReg(Register(R.id() + K))
        .addImm(0);
  R = First;
}

void VGPUFastISel::emitCopy(Register Dst, Register Src, bool CheckDstGroup,
                            bool CheckSrcGroup, uint32_t Word) {
  // A register past the last one created has no use list to join.
  for (Register R : {Dst, Src})
    VGPU_ASSERT(!R.isVirtual() || R.virtRegIndex() < MRI.getNumVirtRegs(),
                "a copy of a register that was never created");
  auto *Info = MF->getInfo<VGPUMachineFunctionInfo>();
  // Both ends of the copy are given the same word, replacing one recorded earlier. Physical
  // registers have no entry.
  for (Register R : {Dst, Src})
    if (R.isVirtual() && Info)
      Info->RegWords[R] = Word;
  auto InGroup = [&](Register R) {
    return R.isVirtual() && VII.getRegHint(*MF, R).Kind == 3;
  };
  // A predicate or a member of a kind-3 group gets a real move at once. A generic COPY could be
  // coalesced later, which would merge the grouped register with the other side of the copy.
  if (getRegClassOf(Dst) == &VGPU::PredRCRegClass ||
      (CheckDstGroup && InGroup(Dst)) || (CheckSrcGroup && InGroup(Src))) {
    VII.copyPhysReg(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), Dst, Src,
                    false);
    return;
  }
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
          Dst)
      .addReg(Src);
}

// Uniformity, the address register, combines.

unsigned VGPUFastISel::getUniformityFlag(const Instruction *I) const {
  // 0 means no uniformity information: the option is off, the chip is too early or the instruction
  // has no tag.
  if (!EnableUniformityTransfer || !IsMk3OrLater)
    return 0;
  MDNode *N = I->getMetadata("uniform");
  if (!N || N->getNumOperands() == 0)
    return 0;
  auto *C = mdconst::dyn_extract<ConstantInt>(N->getOperand(0));
  VGPU_ASSERT(C && C->getZExtValue() < 4, "a uniform tag outside 0 to 3");
  // Tags 0 and 3 share code 3, tag 1 gives 2, and tag 2 gives 0, the same as an untagged
  // instruction. The assertion above keeps the index inside the table.
  static const unsigned Codes[4] = {3, 2, 0, 3};
  return Codes[C->getZExtValue()];
}

// Brings the offset into the -512 to 511 range of the relative access by changing base or index,
// then moves the index to the address register. Base and Offset are rewritten through their
// pointers, so the caller must build its access from the values left there. Either may be null,
// and the matching step is then skipped.
void VGPUFastISel::emitMoveToAddressReg(Register Index, Register *Base,
                                        int32_t *Offset, unsigned Mode) {
  // The mode goes to bits 60 and 61, where setUniformityFlag puts its code. Mode 2 gives
  // 0x2000000000000001.
  uint64_t Fl = Mode ? 1 | uint64_t(Mode & 3) << 60 : 1;
  const TargetRegisterClass *C0 = getRegClassOf(Index);

  // A constant-register base whose slot plus offset leaves the relative
  // range is addressed from constant register 0.
  if (Base && Offset && *Base &&
      getRegClassOf(*Base) == &VGPU::FullCCRegClass) {
    int64_t N = 0;
    bool Fixed = true;
    if (Base->isPhysical()) {
      N = int64_t(VGPURegisterInfo::toArchReg(*Base)) -
          int64_t(VGPURegisterInfo::FullSlotBase);
    } else {
      VGPURegHint H = VII.getRegHint(*MF, *Base);
      // A virtual base has a known slot only if its hint is of kind 2, which holds the fixed
      // register number. For other hints N stays 0 and the offset alone has to be in range.
      Fixed = H.Kind == 2;
      if (Fixed)
        N = int64_t(H.Word) - int64_t(VGPURegisterInfo::FullSlotBase);
    }
    int64_t Sum = N + *Offset;
    // With slot 500 and offset 20 the sum is 520, so the base becomes constant register 0 and the
    // offset 520. The next step then adds 512 to the index and leaves an offset of 8.
    if (Sum < -512 || Sum > 511) {
      VGPU_ASSERT(Fixed, "a constant base without a fixed-register hint");
      *Offset = int32_t(Sum);
      *Base = VGPURegisterInfo::fromArchReg(VGPURegisterInfo::FullSlotBase);
    }
  }

  // One add or subtract of 512 covers the nearer offsets: -600 becomes index minus 512 with offset
  // -88. Beyond 1023 in either direction the whole offset is loaded and added to the index: 2000
  // leaves an offset of 0.
  if (Offset && (*Offset < -512 || *Offset > 511)) {
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    if (*Offset >= 512 && *Offset <= 1023) {
      emitInst2(VGPU::IADDri, T, Index, 512, 0, true, false);
      *Offset -= 512;
    } else if (*Offset >= -1023 && *Offset <= -513) {
      emitInst2(VGPU::ISUBri, T, Index, 512, 0, true, false);
      *Offset += 512;
    } else {
      Register K = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst1(VGPU::IMOVri, K, *Offset, 1, false);
      emitInst2(VGPU::IADDrr, T, Index, K, 0);
      *Offset = 0;
    }
    Index = T;
  }

  // The address register takes a 16-bit index.
  if (C0 != &VGPU::HalfFRCRegClass && C0 != &VGPU::HUGPRCRegClass &&
      C0 != &VGPU::HalfCCRegClass) {
    Register H = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
    emitInst2(VGPU::CVTr, H, Index, 0x504, Fl, true, false);
    Index = H;
  }
  // IMOVAr has no flags operand in the opcode table: the mode stays on the
  // conversion.
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVAr),
          VGPU::HW_A0)
      .addReg(Index);
}

// With fewer than two registers there is nothing to tie; false tells the caller that no
// instruction was emitted.
bool VGPUFastISel::emitCombine(ArrayRef<Register> Regs) {
  if (Regs.size() < 2)
    return false;
  VGPU_ASSERT(Regs.size() <= 4, "a combine of more than four registers");
  static const unsigned Opcodes[] = {VGPU::COMBINEVEC2, VGPU::COMBINEVEC3,
                                     VGPU::COMBINEVEC4};
  // The opcode table starts at two registers, hence the index of size minus 2.
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(Opcodes[Regs.size() - 2]));
  for (Register R : Regs)
    MIB.addReg(R);
  MIB.addImm(15);
  // A run a user already tied (a sample's coordinates, selected first)
  // keeps its kind: a may-vectorise hint over it would let the allocator
  // part the run.
  unsigned Kind =
      Regs.front().isVirtual() ? VII.getRegHint(*MF, Regs.front()).Kind : 0;
  // The hints go to the ids counted up from the first register, so Regs must be a consecutive run.
  // The low byte counts the registers still to come and the bits from 8 up give the position: a
  // run of three gets 2, 257 and 512.
  if (Regs.front().isVirtual() && !(Kind >= 2 && Kind <= 5))
    for (unsigned K = 0; K != Regs.size(); ++K)
      VII.setRegHint(*MF, Register(Regs.front().id() + K),
                     {6, unsigned(Regs.size() - 1 - K) | K << 8});
  return true;
}

// Compares the class of Reg with what VT needs and replaces Reg by a converted register if they
// differ. Types and classes without a case, i64 among them, leave Reg untouched, so the caller
// cannot tell from the call whether anything was emitted.
void VGPUFastISel::coerceRegToVT(MVT VT, Register &Reg, MVT SrcVT) {
  const TargetRegisterClass *RC = getRegClassOf(Reg);
  bool Full = RC == &VGPU::FullRCRegClass || RC == &VGPU::FullCCRegClass;
  bool Half = RC == &VGPU::HalfRCRegClass || RC == &VGPU::HalfCCRegClass;
  const unsigned MaskI32 = VGPU::getComponentMaskForVT(MVT::i32);
  const unsigned MaskF32 = VGPU::getComponentMaskForVT(MVT::f32);
  auto Convert = [&](const TargetRegisterClass *NewRC, unsigned Code,
                     uint64_t Flags) {
    Register R = MRI.createVirtualRegister(NewRC);
    emitInst2(VGPU::CVTr, R, Reg, Code, Flags, true, false);
    Reg = R;
  };
  auto And255 = [&](uint64_t Flags) {
    Register R = MRI.createVirtualRegister(&VGPU::ByteRCRegClass);
    emitInst2(VGPU::HANDri, R, Reg, 255, Flags, true, false);
    Reg = R;
  };
  switch (VT.SimpleTy) {
  case MVT::i8:
    // A byte result is cut down whatever the source. A half register holding 0x1FF is masked to
    // 0xFF, and a register already in the byte class is masked again, so no bits above the low
    // eight get through.
    if (Full)
      Convert(&VGPU::ByteRCRegClass, 0x504, MaskI32);
    else if (Half)
      And255(0);
    else
      And255(VGPU::getComponentMaskForVT(MVT::i16));
    break;
  case MVT::i16:
    if (Full)
      Convert(&VGPU::HalfRCRegClass, 0x504, MaskI32);
    break;
  case MVT::i32:
    if (Half || RC == &VGPU::ByteRCRegClass)
      Convert(&VGPU::FullRCRegClass, 0x405, MaskI32);
    break;
  case MVT::f16:
    if (Full)
      Convert(&VGPU::HalfRCRegClass, 0x100, MaskF32);
    break;
  case MVT::f32:
    // The one place where SrcVT matters: the class shows that the value is 16 bits wide, not
    // whether it is an f16 or something else, and the two need different conversion codes.
    if (Half)
      Convert(&VGPU::FullRCRegClass, SrcVT == MVT::f16 ? 1 : 0x401, MaskF32);
    break;
  default:
    break;
  }
}

// The result tells whether R was left alone: true for a register already in a general class, false
// after a constant register has been replaced by a copy. Unlike copyToGPR it does not accept
// uniform classes.
bool VGPUFastISel::copyConstRegToGPR(Register &R) {
  const TargetRegisterClass *RC = getRegClassOf(R);
  if (RC == &VGPU::FullCCRegClass || RC == &VGPU::HalfCCRegClass) {
    bool Full = RC == &VGPU::FullCCRegClass;
    Register N = MRI.createVirtualRegister(Full ? &VGPU::FullRCRegClass
                                                : &VGPU::HalfRCRegClass);
    emitInst1(Full ? VGPU::FMOVrr : VGPU::HFMOVrr, N, R, 1);
    R = N;
    return false;
  }
  VGPU_ASSERT(RC == &VGPU::ByteRCRegClass || RC == &VGPU::FullRCRegClass ||
                  RC == &VGPU::HalfRCRegClass,
              "a register of a class that cannot be copied to a GPR");
  return true;
}

// With IsPair set, a constant pair is copied register by register and a pair of another class is
// left as it is. Without it, a single register is widened to a zero-extended pair: 0x80000000
// becomes that low word with a high word of 0.
void VGPUFastISel::copyConstPairToGPR(Register &R, bool IsPair) {
  if (IsPair && getRegClassOf(R) != &VGPU::FullCCRegClass)
    return;
  Register Pair = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  auto Copy = [&](Register Dst, Register Src) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
            Dst)
        .addReg(Src);
  };
  Copy(Pair, R);
  if (IsPair)
    Copy(Register(Pair.id() + 1), Register(R.id() + 1));
  else
    emitInst1(VGPU::IMOVri, Register(Pair.id() + 1), 0, 0, false);
  R = Pair;
}

uint64_t VGPUFastISel::getFlagsWithUniformity(const Instruction *I,
                                              uint32_t Low,
                                              uint32_t High) const {
  // Bits 28 and 29 of High land in the uniformity field and are overwritten by the next call, so a
  // caller cannot set them here.
  uint64_t Flags = uint64_t(High) << 32 | Low;
  return setUniformityFlag(I, Flags);
}

uint64_t &VGPUFastISel::setUniformityFlag(const Instruction *I,
                                          uint64_t &Flags) const {
  // The old code is cleared before the new one goes in. An OR alone would mix them: an old 1 and a
  // new 2 would read as 3. Flags is changed in place and also returned.
  Flags = (Flags & ~(uint64_t(3) << 60)) | uint64_t(getUniformityFlag(I)) << 60;
  return Flags;
}

// Immediates.

bool VGPUFastISel::hasSignedImmediate(const Value *V) {
  auto SignedPredicate = [](unsigned P) {
    switch (P) {
    case CmpInst::ICMP_EQ:
    case CmpInst::ICMP_NE:
    case CmpInst::ICMP_SGT:
    case CmpInst::ICMP_SGE:
    case CmpInst::ICMP_SLT:
    case CmpInst::ICMP_SLE:
      return true;
    default:
      return false;
    }
  };
  if (auto *BO = dyn_cast<BinaryOperator>(V))
    return BO->getOpcode() == Instruction::Add ||
           BO->getOpcode() == Instruction::Sub;
  if (auto *IC = dyn_cast<ICmpInst>(V))
    return SignedPredicate(IC->getPredicate());
  for (const char *Name :
       {"llvm.vgpu.iadd.sat", "llvm.vgpu.iadd.shr", "llvm.vgpu.isub.sat",
        "llvm.vgpu.isub.shr", "llvm.vgpu.imax", "llvm.vgpu.imin",
        "llvm.vgpu.mul16", "llvm.vgpu.smul24"})
    if (isCallTo(V, Name))
      return true;
  if (isCallTo(V, "llvm.vgpu.icmpx")) {
    auto *CB = cast<CallBase>(V);
    // The predicate is the third argument. If it is absent or not a constant, the signedness is
    // unknown and the function falls through to unsigned.
    if (CB->arg_size() > 2)
      if (auto *P = dyn_cast<ConstantInt>(CB->getArgOperand(2)))
        return SignedPredicate(unsigned(P->getZExtValue()));
  }
  return false;
}

bool VGPUFastISel::fitsImmediate(const ConstantInt *C, unsigned Bits,
                                 bool Signed) {
  // With 10 bits, 600 fits unsigned but needs 11 bits signed. An i32 of -1 is the reverse: one
  // significant bit when signed, 32 active bits when not.
  if (Signed)
    return C->getValue().getSignificantBits() <= Bits;
  return C->getValue().getActiveBits() <= Bits;
}

bool VGPUFastISel::isLegalImmediateOperand(const Value *V,
                                           const Instruction *I) const {
  // Byte 4, bit 5 of the chip's feature record: ALU immediates and constant
  // or uniform registers as ALU sources.
  const vgpu::VGPUTargetFeatures &F = ST.getVGPUTriple().getGPUFeatures();
  // A chip without a feature table is treated as lacking the ability, so its operands go through
  // registers.
  if (!F.hasTable() || !F.hasFlag1(5))
    return false;
  auto *C = dyn_cast<ConstantInt>(V);
  return C && fitsImmediate(C, 10, hasSignedImmediate(I));
}

uint64_t VGPUFastISel::getScalarFlags(const Instruction *I) const {
  return getFlagsWithUniformity(I, 1, 0);
}
