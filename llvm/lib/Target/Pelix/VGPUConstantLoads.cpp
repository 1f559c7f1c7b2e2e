//===- VGPUConstantLoads.cpp - Constant loads and constant blocks --------===//
//
// Constant-buffer reads become one LDC-family load (VFLOADg on Mk1), or,
// when the IR generator promoted the buffer into constant registers, moves
// out of those registers. Bulk copies into the constant file are one LDCK
// instruction or a copy loop through global memory.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTextureRoadUtils.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetMachineTables.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
using namespace llvm::VGPUTexRoad;

namespace {




// A K past the operand list leaves C null, so a missing operand and one that is not an integer
// trip the same assertion with the caller's Msg. The value is sign-extended, so a stored -1 comes
// back as -1.
int64_t mdInt(const MDNode *N, unsigned K, const char *Msg) {
  auto *C = K < N->getNumOperands()
                ? mdconst::dyn_extract<ConstantInt>(N->getOperand(K))
                : nullptr;
  VGPU_ASSERT(C && C->getBitWidth() <= 64, Msg);
  return C->getSExtValue();
}

// V must not be null, since dyn_cast does not accept it. Arguments of ordinary functions answer
// false, which keeps the slot recording in both load selectors to kernel parameters.
bool isKernelArgument(const Value *V) {
  auto *A = dyn_cast<Argument>(V);
  return A && vgpu::isKernel(*A->getParent());
}

} // namespace

// The LDC opcodes by address form (record, absolute), "uniform.load",
// then index and slot kinds: both immediate, index immediate and slot
// register, index register and slot immediate, both register.
const unsigned LDCOpcodeTable[2][2][4] = {
    {{VGPU::LDCii, VGPU::LDCir, VGPU::LDCri, VGPU::LDCrr},
     {VGPU::LDCUii, VGPU::LDCUir, VGPU::LDCUri, VGPU::LDCUrr}},
    {{VGPU::LDCAii, VGPU::LDCAir, VGPU::LDCAri, VGPU::LDCArr},
     {VGPU::LDCAUii, VGPU::LDCAUir, VGPU::LDCAUri, VGPU::LDCAUrr}}};

// The LDCK opcodes by size class (up to 4, 128 and 256 components' groups)
// and by argument 1 at least 256, then argument 6 not constant.
const unsigned LDCKOpcodeTable[3][4] = {
    {VGPU::LDCK4ii, VGPU::LDCK4ri, VGPU::LDCK4ir, VGPU::LDCK4rr},
    {VGPU::LDCK128ii, VGPU::LDCK128ri, VGPU::LDCK128ir, VGPU::LDCK128rr},
    {VGPU::LDCK256ii, VGPU::LDCK256ri, VGPU::LDCK256ir, VGPU::LDCK256rr}};

// Peels constants off a chain of adds and returns what remains: for (x + 3) + 5 the result is x
// and Sum grows by 8. Sum is added to and not reset, so the caller must initialise it. The
// constant is looked for as the right operand; a negative one, or one wider than 64 bits, ends the
// walk with that add left in the returned value. A starting Depth above 0 shortens the walk, which
// takes at most six steps.
const Value *VGPUFastISel::stripConstantAdds(const Value *V, int64_t &Sum,
                                             unsigned Depth) {
  for (; Depth < 6; ++Depth) {
    auto *BO = dyn_cast<BinaryOperator>(V);
    if (!BO || BO->getOpcode() != Instruction::Add)
      break;
    auto *C = dyn_cast<ConstantInt>(BO->getOperand(1));
    if (!C || C->isNegative() || C->getBitWidth() > 64)
      break;
    Sum += C->getSExtValue();
    V = BO->getOperand(0);
  }
  return V;
}

// M indexes both Names and ConstLoadMarkKinds, so the order of the strings must follow the
// enumerators. The kind number is looked up on first use and kept, with ~0u meaning not asked yet;
// this spares a string lookup for every load tested. Null means the mark is absent.
const MDNode *VGPUFastISel::constLoadMark(const Instruction *I,
                                          ConstLoadMark M) {
  static constexpr const char *Names[] = {"uniform.load", "promote.ldc.scs",
                                          "promote.ldc"};
  if (!I->hasMetadata())
    return nullptr;
  unsigned &Kind = ConstLoadMarkKinds[M];
  if (Kind == ~0u)
    Kind = I->getContext().getMDKindID(Names[M]);
  return I->getMetadata(Kind);
}

// Tries to serve the load from constant registers. False sends selectConstantLoad on to an
// ordinary load, and true means the moves are in place. A "uniform.load" mark rules promotion out,
// and so does a slot argument that is not a constant.
bool VGPUFastISel::promoteConstantLoad(const CallBase *CI) {
  if (constLoadMark(CI, MarkUniformLoad))
    return false;
  // If both promotion marks are present, "promote.ldc.scs" wins and the other is not looked at.
  const MDNode *Scs = constLoadMark(CI, MarkPromoteLdcScs);
  const MDNode *Ldc = Scs ? nullptr : constLoadMark(CI, MarkPromoteLdc);
  if ((!Scs && !Ldc) || !isa<ConstantInt>(CI->getArgOperand(2)))
    return false;
  const MDNode *N = Scs ? Scs : Ldc;
  // The mark counts in vectors of four components while registers are numbered by component, hence
  // the factor 4: a base of 3 makes O 12. From here on O stays in components.
  int64_t O = 4 * mdInt(N, 0, "constant-load promotion without a constant "
                              "base");
  bool Float = isCallTo(CI, "llvm.vgpu.fldc") ||
               isCallTo(CI, "llvm.vgpu.sized.fldc") ||
               isCallTo(CI, "llvm.vgpu.sized.dyn.fldc");
  bool Dyn = isCallTo(CI, "llvm.vgpu.sized.dyn.fldc") ||
             isCallTo(CI, "llvm.vgpu.sized.dyn.ildc");
  unsigned Mov = Float ? VGPU::FMOVra : VGPU::IMOVra;

  Register Bs;
  const GlobalVariable *G = nullptr;
  if (Scs) {
    // This mark names its registers by number, counted from the first full slot, so Bs is physical
    // here. The other mark goes through a global and may give a virtual register; the copies below
    // handle both.
    Bs = VGPURegisterInfo::fromArchReg(
        uint32_t(VGPURegisterInfo::FullSlotBase +
                 mdInt(Scs, 1, "a promoted range without a first register")));
    // The size is not used further; the call is there for its check that the operand exists and is
    // a constant integer.
    mdInt(Scs, 2, "a promoted range without a size");
  } else {
    G = N->getNumOperands() > 1
            ? mdconst::dyn_extract_or_null<GlobalVariable>(N->getOperand(1))
            : nullptr;
    VGPU_ASSERT(G, "\"promote.ldc\" without its global");
    // A global without registers cannot be read by moves. This exit comes before any move or shift
    // is built here, so the ordinary load can still take over.
    Bs = getRegForGlobal(G);
    if (!Bs)
      return false;
  }

  const Value *Idx = CI->getArgOperand(1);
  bool Direct = isa<ConstantInt>(Idx);
  Register I, T;
  if (Direct) {
    // The mark's base already holds the constant index.
    Mov = VGPU::FMOVrr;
    VGPU_ASSERT(std::abs(O) <= int64_t(4) * VGPUTargetMachine::getConstRegIndexLimit(
                                               *CI->getModule()),
                "a promoted constant load beyond the constant registers");
  } else if (Dyn) {
    // In this form the index goes into the address register unshifted, and argument 3 supplies a
    // further constant offset. The shift by 2 turns that offset into components: 24 adds 6 to O.
    auto *Off = dyn_cast<ConstantInt>(CI->getArgOperand(3));
    VGPU_ASSERT(Off, "a dynamic promoted load without a constant offset");
    O += Off->getSExtValue() >> 2;
    I = getRegForValue(Idx);
  } else {
    int64_t C = 0;
    const Value *V = stripConstantAdds(Idx, C, 0);
    O += 4 * C;
    Register VR = getRegForValue(V);
    I = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ISHLri), I)
        .addReg(VR)
        .addImm(2)
        .addImm(int64_t(getFlagsWithUniformity(CI, 0, 0)));
    if (((ShaderFlags & FlagMidSet) || VTM.getConstLoadBoundsCheck()) && G) {
      // The index must stay below the global's size in vectors.
      Register GR = getRegForGlobal(G);
      // The record counts components, and the bound is rounded up to whole vectors: 10 components
      // give (10 + 3) / 4 = 3.
      VGPUValueRecord Rec;
      VGPU_ASSERT(GR && VTM.lookupRegRecord(GR.id(), Rec),
                  "a bounds-checked promoted load of a global without a "
                  "register record");
      uint32_t Bound = (Rec.ComponentCount + 3) / 4;
      Register Cmp = VR;
      // VR lost its constant part in stripConstantAdds, so C is added back for the comparison.
      // Comparing VR alone would test x where the load reads x + C.
      if (C) {
        Cmp = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDri),
                Cmp)
            .addReg(VR)
            .addImm(C)
            .addImm(1);
      }
      T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ICMP32ri),
              T)
          .addReg(Cmp)
          .addImm(Bound)
          .addImm(0)
          .addImm(1);
      // The checked move replaces the plain one and takes the comparison result T as two further
      // operands, which Emit appends whenever T is set.
      Mov = VGPU::BSELECTarr;
    }
  }
  // The address register has to be written before the moves that read it. Bs and Off32 are handed
  // over by pointer, so Emit must use their values from after this call.
  int32_t Off32 = int32_t(O);
  if (!Direct)
    emitMoveToAddressReg(I, &Bs, &Off32, getUniformityFlag(CI));

  Register R = getRegForValue(CI);
  if (!R)
    return false;
  bool Vector = CI->getType()->isVectorTy();
  unsigned N2 = componentCount(CI->getType());
  // Done keeps a component from being moved twice, as when two extracts read the same element or
  // when the full pass below follows some extracts. A component number past the vector's end is
  // ignored.
  SmallVector<bool, 4> Done(N2, false);
  auto Emit = [&](unsigned K) {
    if (K >= N2 || Done[K])
      return;
    Done[K] = true;
    Register Dst(R.id() + K);
    if (Direct) {
      // A constant index needs no address register: component K sits O + K registers after Bs. A
      // physical Bs goes through its architectural number to find that neighbour, while a virtual
      // group has consecutive ids.
      Register Src = Bs.isPhysical()
                         ? Register(VGPURegisterInfo::fromArchReg(
                               VGPURegisterInfo::toArchReg(Bs) + uint32_t(O) + K))
                         : Register(Bs.id() + unsigned(O) + K);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::FMOVrr),
              Dst)
          .addReg(Src)
          .addImm(int64_t(getFlagsWithUniformity(CI, 0, 0)));
      return;
    }
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Mov), Dst)
            .addReg(Bs)
            .addReg(VGPU::HW_A0)
            .addImm(Off32 + int64_t(K));
    if (T)
      MIB.addReg(T).addReg(T);
    MIB.addImm(int64_t(getFlagsWithUniformity(CI, 1, 0)));
  };
  // If the users are all extracts with constant positions, just the components they read get a
  // move: extracts of 0 and 2 from a four-vector give two moves. One user of another kind ends the
  // search, and the remaining components are then filled in.
  bool AllExtracts = true;
  if (!Vector) {
    Emit(0);
  } else {
    for (const User *U : CI->users()) {
      auto *EE = dyn_cast<ExtractElementInst>(U);
      auto *K = EE ? dyn_cast<ConstantInt>(EE->getIndexOperand()) : nullptr;
      if (!K) {
        AllExtracts = false;
        break;
      }
      Emit(unsigned(K->getZExtValue()));
    }
    // In the partial case some registers of the group may have no definition, so a kind-3 hint
    // that ties them together is removed.
    if (!AllExtracts)
      for (unsigned K = 0; K != N2; ++K)
        Emit(K);
    else if (VII.getRegHint(*MF, R).Kind == 3)
      clearRegHints(R, N2);
  }
  return true;
}

// Order matters here: promotion is tried first, then the result is narrowed to the components in
// use, then the address, index and slot take their operand forms. Narrowing may move R and reduce
// N, so everything after it must use those values and not the call's type.
bool VGPUFastISel::selectConstantLoad(const CallBase *CI) {
  const Module &M = *CI->getModule();
  bool Bindless = M.getNamedMetadata("vgpu.bindless.cb") != nullptr;
  int64_t X = 0;
  if (Bindless) {
    // With the module-level bindless mark, argument 6 holds an index, where -1 stands for none,
    // and the slot is read from argument 7 instead of argument 2.
    auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(6));
    VGPU_ASSERT(C, "a bindless constant load without a constant index");
    X = C->getSExtValue();
  }
  if (promoteConstantLoad(CI))
    return true;
  Register R = getRegForValue(CI);
  if (!R)
    return true;

  AddressRecord A;
  bool Absolute = false;
  const Value *Ptr = CI->getArgOperand(0);
  if (auto *Off = dyn_cast<ConstantInt>(CI->getArgOperand(3))) {
    A.Offset += int32_t(Off->getSExtValue());
    Type *Elem = CI->getParamElementType(0);
    bool Wide = Elem && !Elem->isVectorTy() && Elem->getPrimitiveSizeInBits() == 64;
    // From Mk4 on the LDC word has no base-register field: a buffer is
    // named by its slot alone, so a base pointer folds to nothing.
    if (ST.getTripleGeneration() >= 6 ||
        ((ShaderFlags & FlagLang7Kind7) && ST.is64Bit()) ||
        isa<ConstantPointerNull>(Ptr) || Wide)
      Absolute = true;
    else if (!computeAddress(Ptr, A, 13, true))
      return true;
    else
      Absolute = A.BaseKind == AddressRecord::Absolute;
  } else {
    Absolute = true;
  }
  if (Absolute) {
    A = AddressRecord();
    A.BaseKind = AddressRecord::Absolute;
  }

  unsigned N = 1;
  if (CI->getType()->isVectorTy()) {
    // Mask has one bit per component that is read. If none is, the call counts as selected without
    // a load.
    unsigned Mask = getUsedComponentMask(CI);
    if (Mask == 0)
      return true; // nothing read
    // Trailing unread components are dropped: mask 0b0101 gives N = 3. Once bit 3 or a higher one
    // is set, the whole vector is loaded.
    N = Mask < 8 ? 32 - unsigned(__builtin_clz(Mask))
                 : componentCount(CI->getType());
    if (Absolute) {
      // With an absolute address, leading unread components are dropped too. Mask 0b0110 starts
      // with N = 3 and S = 1: the address becomes 1, R moves to the second register and N falls to
      // 2. The old hints go first because they describe a group that began at the former R.
      unsigned S = (Mask & 1) ? 0 : (Mask & 2) ? 1 : (Mask & 4) ? 2 : (Mask & 8) ? 3 : 4;
      S = std::min(S, N);
      if (S) {
        clearRegHints(R, N);
        A.AbsoluteValue = S;
        R = Register(R.id() + S);
        N -= S;
      }
    }
    if (N >= 2)
      setRegGroupHint(R, 3, N, 0);
  }
  if (N == 0)
    return true;

  // The mark counts when its first operand is a constant integer, whatever its value. The load
  // then writes a temporary group of uniform registers, which is copied to R at the end.
  const MDNode *UL = constLoadMark(CI, MarkUniformLoad);
  bool Uniform = UL && UL->getNumOperands() &&
                 mdconst::dyn_extract<ConstantInt>(UL->getOperand(0));
  Register Dst = R;
  if (Uniform) {
    Dst = createVirtualRegs(&VGPU::UGPRCRegClass, N, 3);
    setRegGroupHint(Dst, 3, N, 0);
  }

  const Value *Idx = CI->getArgOperand(1);
  auto *IdxC = dyn_cast<ConstantInt>(Idx);
  // An index up to 255 fits the immediate form. A larger constant, such as 300, is placed in a
  // register like a variable index.
  bool IdxImm = IdxC && IdxC->getZExtValue() <= 255;
  const Value *Slot = CI->getArgOperand(Bindless ? 7 : 2);
  auto *SlotC = dyn_cast<ConstantInt>(Slot);

  // The instruction has four result operands whatever N is. With N = 2 the first two are Dst and
  // its neighbour, and the other two are null registers marked dead, so nothing is taken to read
  // them.
  auto AddDefs = [&](MachineInstrBuilder &MIB) {
    for (unsigned K = 0; K != 4; ++K)
      MIB.addReg(K < N ? Register(Dst.id() + K)
                       : Register(VGPU::HW_NULL0 + (K - N)),
                 RegState::Define | (K < N ? 0 : RegState::Dead));
  };
  if (ST.isMk1()) {
    // The global load takes a base register: an absolute address is moved
    // into one, with offset 0.
    if (A.BaseKind == AddressRecord::Absolute) {
      // A 64-bit base is a pair of consecutive registers, so the high word is written as well,
      // with zero; leaving it out would make the address depend on an undefined register.
      Register T = createVirtualRegs(&VGPU::FullRCRegClass, ST.is64Bit() ? 2 : 1,
                                     ST.is64Bit() ? 3 : 0);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), T)
          .addImm(A.AbsoluteValue)
          .addImm(0);
      if (ST.is64Bit())
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri),
                Register(T.id() + 1))
            .addImm(0)
            .addImm(0);
      A = AddressRecord();
      A.BaseKind = AddressRecord::RegBase;
      A.Base = T;
      A.AddrSpace = 2;
    }
    // This load writes the result registers directly, since the path returns before the copy out
    // of the uniform group.
    Dst = R;
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(ST.is64Bit() ? VGPU::VFLOADg64 : VGPU::VFLOADg));
    AddDefs(MIB);
    addAddressOperands(MIB, A, ST.is64Bit());
    MIB.addImm(N).addImm(0);
    return true;
  }

  // Register operands are placed before the load.
  Register IdxR, SlotR;
  if (!IdxImm) {
    IdxR = getRegForValue(Idx);
    MVT VT;
    if (getLegalValueType(Idx->getType(), VT))
      copyToGPR(IdxR, VT);
  }
  if (!SlotC) {
    SlotR = getRegForValue(Slot);
    MVT VT;
    if (getLegalValueType(Slot->getType(), VT))
      copyToGPR(SlotR, VT);
  } else {
    // The slot limit depends on the chip generation, 20 slots from generation 5 on and 16 before.
    // It is not applied to bindless loads, whose slot comes from another argument.
    uint64_t S = SlotC->getZExtValue();
    if (!Bindless)
      VGPU_ASSERT(S < (ST.getTripleGeneration() >= 5 ? 20u : 16u),
                  "a constant-buffer slot beyond the chip's slots");
    if (isKernelArgument(Ptr))
      VTM.recordArgConstSlot(cast<Argument>(Ptr), uint32_t(S));
  }
  // This sum must match the column order of LDCOpcodeTable: a register index adds 2 and a register
  // slot adds 1. A constant index of 300 with constant slot 2 gives column 2, the form with index
  // register and immediate slot.
  unsigned Kind = (IdxImm ? 0 : 2) + (SlotC ? 0 : 1);
  unsigned Opc = LDCOpcodeTable[Absolute][Uniform][Kind];
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  AddDefs(MIB);
  addAddressOperands(MIB, A, ST.is64Bit());
  if (IdxImm)
    MIB.addImm(int64_t(IdxC->getZExtValue()));
  else
    MIB.addReg(IdxR);
  if (SlotC)
    MIB.addImm(int64_t(SlotC->getZExtValue()));
  else
    MIB.addReg(SlotR);
  // An index of -1 is written as 0, and HasIndex tells the descriptor mode apart from a real index
  // 0.
  bool HasIndex = Bindless && X != -1;
  unsigned Mode =
      getDescriptorMode(SlotC, !SlotC && isResourceOperandUniform(CI), HasIndex);
  MIB.addImm(N)
      .addImm(HasIndex ? X : 0)
      .addImm(Mode)
      .addImm(int64_t(getFlagsWithUniformity(CI, 0, 0)));
  // The rest of the function reads R, so the values return from the uniform group one by one. N
  // and R are the narrowed ones, which leaves skipped components untouched.
  if (Uniform)
    for (unsigned K = 0; K != N; ++K)
      emitCopy(Register(R.id() + K), Register(Dst.id() + K), false, false, 0);
  return true;
}

// Handles two forms. The pointer form copies from a kernel argument, by LDCK if an argument record
// exists and otherwise by emitConstBlockCopyLoop. The "noptr" form defines the registers of a
// global named in metadata. Slot and count must be constants in both.
bool VGPUFastISel::selectLoadConstBlock(const CallBase *CI) {
  VTM.setFunctionAttr(FuncInfo.Fn, 21, 0);
  bool NoPtr = isCallTo(CI, "llvm.vgpu.noptr.ldck");
  const Module &M = *CI->getModule();
  bool Bindless = M.getNamedMetadata("vgpu.bindless.cb") != nullptr;
  auto *Slot = dyn_cast<ConstantInt>(CI->getArgOperand(2));
  auto *Count = dyn_cast<ConstantInt>(CI->getArgOperand(4));
  VGPU_ASSERT(Slot && Count, "a constant block whose slot or count is not a "
                             "constant");
  uint64_t Cnt = Count->getZExtValue();
  const Value *A0 = CI->getArgOperand(0);
  auto Build = [&](unsigned Opc, Register D) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D);
  };
  // Uniformity is asked about just for a slot that is not a constant, and an index counts only in
  // a bindless module.
  auto ResMode = [&](bool ConstSlot, bool HasIndex) -> int64_t {
    return getDescriptorMode(ConstSlot,
                             !ConstSlot && isResourceOperandUniform(CI),
                             Bindless && HasIndex);
  };

  uint64_t Base = 0;
  if (!NoPtr) {
    VGPU_ASSERT(isa<Argument>(A0), "llvm.vgpu.ldck of a source that is not an "
                                   "argument");
    const Value *Dst = CI->getArgOperand(5);
    if (isKernelArgument(Dst))
      VTM.recordArgConstSlot(cast<Argument>(Dst), uint32_t(Slot->getZExtValue()));
    const MDNode *Id = CI->getMetadata("arg_id");
    // A missing "arg_id" and an id of 0 both mean there is no record to take the base from, so the
    // copy goes through global memory. The destination's slot has been recorded by then in either
    // case.
    int64_t K = Id ? mdInt(Id, 0, "\"arg_id\" without a constant") : 0;
    if (K == 0)
      return emitConstBlockCopyLoop(CI);
    std::array<uint32_t, 5> Rec;
    VGPU_ASSERT(VTM.lookupIdRecord(uint32_t(K), Rec) && Rec[0] != ~0u,
                "\"arg_id\" without a kernel-argument record");
    // The target position is the offset in vectors times 4 plus the recorded base: offset 3 with
    // base 32 gives 44. It is narrowed to a half register because the move into A1 takes one here,
    // and A1 must be set before the LDCK that reads it.
    Base = Rec[0];
    Register Off = getRegForValue(CI->getArgOperand(3));
    Register S = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    Build(VGPU::ISHLri, S).addReg(Off).addImm(2).addImm(1);
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    Build(VGPU::IADDri, T).addReg(S).addImm(int64_t(Base)).addImm(1);
    Register H = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
    Build(VGPU::CVTr, H).addReg(T).addImm(1284).addImm(1);
    Build(VGPU::IMOVA1r, VGPU::HW_A1).addReg(H).addImm(1);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::LDCKri))
        .addReg(VGPU::HW_A1)
        .addReg(getRegForValue(CI->getArgOperand(1)))
        .addImm(int64_t(Slot->getZExtValue()))
        .addImm(int64_t(Cnt))
        .addImm(0)
        .addImm(ResMode(true, true))
        .addImm(1);
    return true;
  }

  auto *A0C = dyn_cast<ConstantInt>(A0);
  auto *A3 = dyn_cast<ConstantInt>(CI->getArgOperand(3));
  VGPU_ASSERT(A0C && A3, "llvm.vgpu.noptr.ldck with a base or offset that "
                         "is not a constant");
  VGPU_ASSERT(Cnt <= 256, "a constant block of more than 256 vectors");
  Base = 4 * A0C->getZExtValue();
  // The opcode comes in three sizes, and Slots gives the number of result operands of each. A
  // count of 5 takes the middle one: 512 results, of which 20 are real.
  unsigned Class = Cnt <= 4 ? 0 : Cnt <= 128 ? 1 : 2;
  static const unsigned Slots[3] = {16, 512, 1024};
  auto *A1 = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  // Argument 1 fits the immediate form below 256; a larger constant is first moved into a
  // register. Together with argument 6 this picks the column: a count of 5, argument 1 = 300 and a
  // constant argument 6 give LDCK128ri.
  bool Wide1 = !A1 || A1->getZExtValue() >= 256;
  const Value *A6 = CI->getArgOperand(6);
  bool Const6 = isa<ConstantInt>(A6);
  unsigned Opc = LDCKOpcodeTable[Class][(Wide1 ? 1 : 0) + (Const6 ? 0 : 2)];
  Register A1R;
  if (Wide1) {
    if (A1) {
      A1R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      Build(VGPU::IMOVri, A1R).addImm(int64_t(A1->getZExtValue())).addImm(1);
    } else {
      A1R = getRegForValue(CI->getArgOperand(1));
    }
  }
  uint64_t First = A3->getZExtValue();
  // A1 receives the first component to write. Both parts are in vectors, so argument 0 = 2 and
  // argument 3 = 1 give 8 + 4 = 12.
  Build(VGPU::IMOVA1i, VGPU::HW_A1).addImm(int64_t(Base + 4 * First)).addImm(1);
  const MDNode *Def = CI->getMetadata("ldck.def");
  VGPU_ASSERT(Def && Def->getNumOperands(), "llvm.vgpu.noptr.ldck without "
                                            "\"ldck.def\"");
  // The call has no register result of its own. The registers it fills belong to this global, and
  // naming them as definitions is what ties later reads of the global to this load.
  auto *G = mdconst::dyn_extract_or_null<GlobalVariable>(Def->getOperand(0));
  VGPU_ASSERT(G, "\"ldck.def\" that names no global variable");
  auto *Init = G->hasInitializer()
                   ? dyn_cast<ConstantDataSequential>(G->getInitializer())
                   : nullptr;
  VGPU_ASSERT(Init, "a constant block global without constant data");
  VGPU_ASSERT(Init->getNumElements() >= 4 * Cnt &&
                  4 * Cnt <= Slots[Class],
              "a constant block global smaller than its count");
  Register GR = getRegForGlobal(G);
  if (!GR)
    return false;
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
  // The operand count is fixed by the size class, so unused places are filled with dead null
  // registers. The real ones start 4 * First registers into the global, matching the offset that
  // went into A1.
  for (unsigned K = 0; K != Slots[Class]; ++K) {
    if (K < 4 * Cnt) {
      Register R = GR.isPhysical()
                       ? Register(VGPURegisterInfo::fromArchReg(
                             VGPURegisterInfo::toArchReg(GR) +
                             uint32_t(4 * First + K)))
                       : Register(GR.id() + unsigned(4 * First + K));
      MIB.addReg(R, RegState::Define);
    } else {
      MIB.addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead);
    }
  }
  MIB.addReg(VGPU::HW_A1);
  if (Wide1)
    MIB.addReg(A1R);
  else
    MIB.addImm(int64_t(A1->getZExtValue()));
  if (Const6)
    MIB.addImm(cast<ConstantInt>(A6)->getSExtValue());
  else
    MIB.addReg(getRegForValue(A6));
  auto *A5 = dyn_cast<ConstantInt>(CI->getArgOperand(5));
  // Argument 5 is an index only when it is a constant other than -1; otherwise the operand is 0
  // and the mode is asked for without an index.
  bool HasIndex = A5 && !A5->isMinusOne();
  MIB.addImm(int64_t(Cnt))
      .addImm(Bindless && HasIndex ? A5->getSExtValue() : 0)
      .addImm(ResMode(Const6, HasIndex))
      .addImm(1);
  return true;
}

// Returns the sum in new registers and leaves Address as it was, so other users of the base are
// unaffected. In 64-bit mode Address is the low register of a consecutive pair, while Addend is
// one register taken as an unsigned 32-bit amount.
Register VGPUFastISel::addToAddress(Register Address, Register Addend) {
  auto Build = [&](unsigned Opc, Register D) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D);
  };
  if (!ST.is64Bit()) {
    Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    Build(VGPU::IADDrr, R).addReg(Address).addReg(Addend).addImm(0);
    return R;
  }
  // The low word, its carry out, and the high word with the carry.
  Register P = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  Register Carry = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Build(VGPU::IADDrr, P).addReg(Address).addReg(Addend).addImm(0);
  // The low sum wrapped exactly when it is below the old low word: 0xFFFFFFF0 + 0x20 leaves 0x10,
  // so the high word must take a carry. This compare therefore has to follow the low add and
  // precede the high one.
  Build(VGPU::UCMP32rr, Carry).addReg(P).addReg(Address).addImm(0).addImm(0);
  Build(VGPU::IADDrr, Register(P.id() + 1))
      .addReg(Register(Address.id() + 1))
      .addReg(Carry)
      .addImm(0);
  return P;
}

Register VGPUFastISel::addConstToAddress(Register Address, int64_t Value) {
  Register C = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), C)
      .addImm(Value)
      .addImm(0);
  return addToAddress(Address, C);
}

// The fallback of a constant block without an argument record: chunks of
// four components loaded from the source and stored at the destination.
bool VGPUFastISel::emitConstBlockCopyLoop(const CallBase *CI) {
  AddressRecord Src, Dst;
  // Both addresses must reduce to a base register plus an offset, because the code below adds to
  // the base and emits it as a register operand. Other forms return false to the caller.
  if (!computeAddress(CI->getArgOperand(0), Src, 13, true) ||
      !computeAddress(CI->getArgOperand(5), Dst, 13, false))
    return false;
  for (AddressRecord *A : {&Src, &Dst})
    if (A->BaseKind != AddressRecord::RegBase)
      return false;
  bool Is64 = ST.is64Bit();
  if (Is64)
    for (AddressRecord *A : {&Src, &Dst})
      setRegGroupHint(A->Base, 3, 2, 0);
  // The destination's element type picks the opcodes, a vector counting by its scalar. Four
  // components take 16 bytes, or 8 for half and 16-bit integers, which also use half registers. An
  // absent or unlisted type is copied as 32-bit floats.
  Type *Elem = CI->getParamElementType(5);
  if (Elem && Elem->isVectorTy())
    Elem = Elem->getScalarType();
  unsigned Load, Store, Chunk = 16;
  const TargetRegisterClass *RC = &VGPU::FullRCRegClass;
  if (Elem && Elem->isHalfTy()) {
    Load = Is64 ? VGPU::VHFLOADg64 : VGPU::VHFLOADg;
    Store = Is64 ? VGPU::HFSTOREg64 : VGPU::HFSTOREg;
    Chunk = 8;
    RC = &VGPU::HalfRCRegClass;
  } else if (Elem && Elem->isIntegerTy(16)) {
    Load = Is64 ? VGPU::VLOAD16g64 : VGPU::VLOAD16g;
    Store = Is64 ? VGPU::HISTOREg64 : VGPU::HISTOREg;
    Chunk = 8;
    RC = &VGPU::HalfRCRegClass;
  } else if (Elem && Elem->isIntegerTy(32)) {
    Load = Is64 ? VGPU::VLOADg64 : VGPU::VLOADg;
    Store = Is64 ? VGPU::ISTOREg64 : VGPU::ISTOREg;
  } else {
    Load = Is64 ? VGPU::VFLOADg64 : VGPU::VFLOADg;
    Store = Is64 ? VGPU::FSTOREg64 : VGPU::FSTOREg;
  }
  Type *SrcElem = CI->getParamElementType(0);
  unsigned PerElem = SrcElem && SrcElem->isVectorTy()
                         ? cast<FixedVectorType>(SrcElem)->getNumElements()
                         : 1;
  // The count is in source elements: 8 four-component vectors make 8 chunks, 8 scalars make 2. The
  // cast relies on the caller having checked that argument 4 is a constant.
  uint64_t Chunks =
      cast<ConstantInt>(CI->getArgOperand(4))->getZExtValue() * PerElem / 4;

  // Arguments 1 and 3 move the source and the destination by chunks.
  auto Move = [&](AddressRecord &A, const Value *By) {
    // A constant distance costs no instruction: 3 chunks of 16 bytes add 48 to the offset.
    if (auto *C = dyn_cast<ConstantInt>(By)) {
      A.Offset += int32_t(Chunk * C->getSExtValue());
      return;
    }
    Register R = getRegForValue(By);
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ISHLri), T)
        .addReg(R)
        .addImm(4)
        .addImm(A.Offset);
    A.Base = addToAddress(A.Base, T);
  };
  Move(Src, CI->getArgOperand(1));
  Move(Dst, CI->getArgOperand(3));
  // These are the limits of a signed 13-bit offset, the same width that computeAddress was given
  // above.
  auto InRange = [](int64_t O) { return O >= -4096 && O <= 4095; };
  auto Rebase = [&](AddressRecord &A) {
    if (InRange(A.Offset))
      return;
    // Once the offset leaves the range it is folded into a new base and counting restarts at 0.
    // From offset 0 with 16-byte chunks, 256 chunks reach 4080, and the next one, at 4096, causes
    // a new base.
    A.Base = addConstToAddress(A.Base, A.Offset);
    A.Offset = 0;
  };
  // The copy is unrolled: a load and a store are emitted per chunk, with no branch, so code size
  // grows with the count. Rebase has to run before the instruction that uses the address, since it
  // may emit the adds that define the new base.
  for (uint64_t K = 0; K != Chunks; ++K) {
    Register V = createVirtualRegs(RC, 4, 3);
    Rebase(Src);
    MachineInstrBuilder L =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Load));
    for (unsigned J = 0; J != 4; ++J)
      L.addReg(Register(V.id() + J), RegState::Define);
    L.addReg(Src.Base);
    if (Is64)
      L.addReg(Register(Src.Base.id() + 1));
    L.addImm(Src.Offset).addImm(4).addImm(1);
    Rebase(Dst);
    MachineInstrBuilder S =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Store));
    S.addReg(Dst.Base);
    if (Is64)
      S.addReg(Register(Dst.Base.id() + 1));
    S.addImm(Dst.Offset);
    for (unsigned J = 0; J != 4; ++J)
      S.addReg(Register(V.id() + J));
    S.addImm(4).addImm(1);
    // Source and destination advance together but are rebased separately, as their starting
    // offsets may differ.
    Src.Offset += int32_t(Chunk);
    Dst.Offset += int32_t(Chunk);
  }
  return true;
}
