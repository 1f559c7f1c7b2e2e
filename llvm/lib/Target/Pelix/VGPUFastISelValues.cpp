//===- VGPUFastISelValues.cpp - Values, register groups and folds ---------===//
//
// How the fast selector maps an IR value to its group of virtual registers:
// an instruction's first register lives in its selection record, any other
// value in the local value map. Groups are created consecutively and tied
// together by hints in the target's hint table; replacing a group records
// register fix-ups that the selection pass applies at the end.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUBreakComplexExprUtils.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Finds, creates and replaces the virtual registers that hold IR values. getRegForValue is the way
// in: it sends some globals and calls to their own routines, then looks the value up, and if that
// fails materializeRegForValue creates registers and updateValueMap records the first one. The map
// holds only that first register, so the members of a group must have consecutive ids, and hints
// tell a member its place. Folding works through a count in the selection record, which
// hasUnfoldedUses compares with the number of uses. In LLVM mode the maps of the base class are
// used instead.
MVT roundedIntVT(EVT VT, LLVMContext &Ctx) {
  unsigned Bits = std::max(8u, unsigned(PowerOf2Ceil(VT.getSizeInBits())));
  return MVT::getIntegerVT(Bits);
}

// The limits of 8 elements for i64 and 16 for the rest let v8i64 and v16i32, both 512 bits, be the
// largest; vectors of f64 or i1 are refused.
bool isLegalSimpleVT(MVT VT) {
  if (!VT.isVector())
    return isSelectorScalarVT(VT);
  MVT E = VT.getVectorElementType();
  unsigned N = VT.getVectorNumElements();
  if (E == MVT::i64)
    return N == 2 || N == 4 || N == 8;
  bool Elem = E == MVT::i8 || E == MVT::i16 || E == MVT::i32 || E == MVT::f16 ||
              E == MVT::f32;
  return Elem && (N == 2 || N == 4 || N == 8 || N == 16);
}

} // namespace

// There is no false return: a type gets a VT or ends in VGPU_UNREACHABLE. MVT::Other stands for a
// struct or a vector without a simple type, so callers must test for it before asking for a
// register class.
bool VGPUFastISel::getLegalValueType(Type *T, MVT &VT) const {
  if (T->isStructTy()) {
    VT = MVT::Other;
    return true;
  }
  EVT E = TLI.getValueType(DL, T, /*AllowUnknown=*/true);
  if (E.isExtended()) {
    if (E.isInteger() && !E.isVector()) {
      E = roundedIntVT(E, T->getContext());
    } else if (E.isVector() && E.getVectorElementType().isInteger()) {
      EVT Elem = E.getVectorElementType();
      if (Elem.isExtended())
        Elem = roundedIntVT(Elem, T->getContext());
      // Rounding the element can make the whole vector simple: <4 x i24> becomes v4i32 and skips
      // the MVT::Other case below.
      E = EVT::getVectorVT(T->getContext(), Elem, E.getVectorNumElements());
    }
    if (E.isExtended()) {
      if (E.isVector() && E.getVectorNumElements() <= 32) {
        VT = MVT::Other;
        return true;
      }
      VGPU_UNREACHABLE("a type the fast selector cannot handle");
    }
  }
  VT = E.getSimpleVT();
  // LLVM 19 gives vectors of 3, 5, 6 or 7 elements simple types that were
  // extended ones before; they are accepted as extended vectors are.
  if (VT.isVector() && !isPowerOf2_32(VT.getVectorNumElements()) &&
      VT.getVectorNumElements() <= 32 &&
      isLegalSimpleVT(MVT::getVectorVT(VT.getVectorElementType(), 2)))
    return true;
  if (!isLegalSimpleVT(VT))
    VGPU_UNREACHABLE("a value type the fast selector cannot handle");
  return true;
}

const TargetRegisterClass *VGPUFastISel::getRegClassForVT(MVT VT) const {
  VGPU_ASSERT(!VT.isVector(), "a vector type where a scalar class is needed");
  // This is the class of one half of the i64; the value takes two such registers.
  if (VT == MVT::i64)
    return &VGPU::FullRCRegClass;
  const TargetRegisterClass *RC = TLI.getRegClassFor(VT);
  VGPU_ASSERT(RC, "no register class for this value type");
  return RC;
}

const TargetRegisterClass *VGPUFastISel::getRegClassForType(Type *T) const {
  VGPU_ASSERT(!T->isVectorTy(), "a vector type where a scalar class is needed");
  EVT E = TLI.getValueType(DL, T, true);
  if (E.isExtended() && E.isInteger())
    E = roundedIntVT(E, T->getContext());
  return getRegClassForVT(E.getSimpleVT());
}

const TargetRegisterClass *VGPUFastISel::getRegClassOf(Register R) const {
  VGPU_ASSERT(R && !R.isStack(), "no register");
  if (R.isVirtual())
    return MRI.getRegClass(R);
  return VGPURegisterInfo::getPhysRegClass(VGPURegisterInfo::toArchReg(R));
}

Register VGPUFastISel::getPhysRegOfClass(const TargetRegisterClass *RC,
                                         unsigned N) {
  // For these two classes N is a slot counted from a fixed base; for any other it indexes the
  // register list of the class and must be below its size.
  if (RC == &VGPU::FullCCRegClass)
    return VGPURegisterInfo::fromArchReg(VGPURegisterInfo::FullSlotBase + N);
  if (RC == &VGPU::HalfCCRegClass)
    return VGPURegisterInfo::fromArchReg(VGPURegisterInfo::HalfSlotBase + N);
  return RC->getRegister(N);
}

// A pointer promoted to a buffer takes one register even where its type counts two. Loads keep the
// count of their type. createRegsForInstruction makes the same test, and the two must agree.
unsigned VGPUFastISel::getNumRegsForValue(const Value *V) const {
  if (auto *I = dyn_cast<Instruction>(V))
    if (!isa<LoadInst>(I) && I->getType()->isPointerTy() &&
        promotedToBuffer(I))
      return 1;
  return countRegsForType(V->getType(), DL);
}

Register VGPUFastISel::mapOrCopyValue(const Instruction *I, Register R,
                                      MVT SrcVT, MVT ResVT) {
  if (SrcVT == MVT::i64 || ResVT == MVT::i64) {
    updateValueMap(I, R, 2);
    return R;
  }
  VGPU_ASSERT(!ResVT.isVector(), "a vector result mapped to one register");
  if (getRegClassOf(R) == getRegClassForVT(ResVT)) {
    updateValueMap(I, R, 1);
    return R;
  }
  Register D = getRegForValue(I);
  emitInst1(VII.getMoveOpcode(ResVT.SimpleTy, false, false, false), D, R, 0);
  return D;
}

// Bit n is set when component n is read. If elements 0 and 2 of a <4 x float> are extracted and
// used, the mask is 0b0101; a dead extract of element 3 adds nothing. Any other instruction among
// the users, a computed index included, counts as reading everything and gives 0b1111.
unsigned VGPUFastISel::getUsedComponentMask(const Value *V) const {
  if (V->use_empty())
    return 0;
  unsigned N = countRegsForType(V->getType(), DL);
  unsigned All = V->getType()->isVectorTy() ? (1u << N) - 1 : 1;
  unsigned Used = 0, Seen = 0;
  bool Whole = false;
  for (const User *U : V->users()) {
    auto *I = dyn_cast<Instruction>(U);
    if (!I)
      continue;
    auto *EE = dyn_cast<ExtractElementInst>(I);
    auto *Index = EE ? dyn_cast<ConstantInt>(EE->getIndexOperand()) : nullptr;
    if (!Index) {
      Whole = true;
      continue;
    }
    unsigned Bit = 1u << Index->getZExtValue();
    Seen |= Bit;
    if (!EE->use_empty())
      Used |= Bit;
  }
  return Whole ? (All | Seen) : Used;
}

// Mask 0b0011 with N = 4 gives 2. The test Count + 1 < N spares one component, so an empty mask
// gives 3, not 4.
unsigned VGPUFastISel::countHighUnusedComponents(unsigned Mask, unsigned N) {
  unsigned Count = 0;
  for (unsigned Bit = N; Bit-- > 0 && Count + 1 < N && !((Mask >> Bit) & 1);)
    ++Count;
  return N <= 1 ? 0 : Count;
}

// Mask 0b1100 with N = 4 gives 2. For an empty mask this and countHighUnusedComponents both return
// N - 1, so their sum can exceed N.
unsigned VGPUFastISel::countLowUnusedComponents(unsigned Mask, unsigned N) {
  unsigned Count = 0;
  for (unsigned Bit = 0; Bit < N && Count + 1 < N && !((Mask >> Bit) & 1);
       ++Bit)
    ++Count;
  return N <= 1 ? 0 : Count;
}

unsigned VGPUFastISel::calleeIntrinsicID(const Value *V) const {
  return CalleeIDs.get(V);
}

bool VGPUFastISel::isCreateMapCall(const Value *V) const {
  return VGPU::isCreateMapIntrinsicID(calleeIntrinsicID(V));
}

bool VGPUFastISel::isCombineCall(const Value *V) const {
  return VGPU::isCombineIntrinsicID(calleeIntrinsicID(V));
}

unsigned VGPUFastISel::getImageOpcode(const Value *K) {
  auto *C = dyn_cast<ConstantInt>(K);
  VGPU_ASSERT(C && C->getZExtValue() < 4,
              "an image operation that is no constant 0 to 3");
  // The operand's value is the position in this table, so 2 selects IMGsad and the order must not
  // change.
  static const unsigned Opcodes[] = {VGPU::IMGhof, VGPU::IMGpcmn, VGPU::IMGsad,
                                     VGPU::IMGssd};
  return Opcodes[C->getZExtValue()];
}

Register VGPUFastISel::lookupValueReg(const Value *V) const {
  // In LLVM mode results live in the base's maps (updateValueMap), the
  // DAG's argument registers among them.
  if (!DirectMode)
    return const_cast<VGPUFastISel *>(this)->lookUpRegForValue(V);
  if (auto *I = dyn_cast<Instruction>(V)) {
    auto It = Records.find(I);
    return It == Records.end() ? Register() : It->second.Reg;
  }
  return LocalValueMap.lookup(V);
}

// Code already emitted may use the old register of an instruction, so its ids are redirected:
// moving a pair from 10 to 20 with N = 2 records 10 to 20 and 11 to 21. N = 0 swaps the register
// without a fix-up. For other values the entry is simply overwritten.
void VGPUFastISel::updateValueMap(const Value *V, Register R, unsigned N) {
  if (!DirectMode) {
    FastISel::updateValueMap(V, R, N);
    return;
  }
  if (auto *I = dyn_cast<Instruction>(V)) {
    SelectionRecord &Rec = *getRecord(I);
    Register Old = Rec.Reg;
    if (Old && N && Old != R)
      for (unsigned K = 0; K != N; ++K)
        FuncInfo.RegFixups[Register(Old.id() + K)] = Register(R.id() + K);
    if (Old != R)
      Rec.Reg = R;
    return;
  }
  LocalValueMap[V] = R;
}

// Relies on createVirtualRegister handing out ascending ids, so nothing else may create a register
// inside the loop. Callers reach member K as First + K; N = 0 gives an empty register.
Register VGPUFastISel::createVirtualRegs(const TargetRegisterClass *RC,
                                         unsigned N, unsigned HintType) {
  if (!N)
    return Register();
  Register First = MRI.createVirtualRegister(RC);
  for (unsigned K = 1; K != N; ++K)
    MRI.createVirtualRegister(RC);
  // Bits 0-7 of the hint word count the members after this one, bits 8-15 those before it. For N =
  // 3 the words are 0x002, 0x101 and 0x200, so any member reveals the group's size. Groups above
  // four get no hint here.
  if (N >= 2 && N <= 4)
    for (unsigned K = 0; K != N; ++K)
      VII.setRegHint(*MF, Register(First.id() + K),
                     {HintType, (N - 1 - K) | K << 8});
  return First;
}

void VGPUFastISel::setRegGroupHint(Register First, unsigned HintType,
                                   unsigned N, unsigned Field) {
  VGPU_ASSERT(First.isVirtual(), "a group hint on a physical register");
  if (!N)
    return;
  // A group already tied with kind 2 to 5 keeps its hint, judged by the first register alone; kind
  // 6 or none is overwritten.
  unsigned Kind = VII.getRegHint(*MF, First).Kind;
  if (Kind >= 2 && Kind <= 5)
    return;
  for (unsigned K = 0; K != N; ++K)
    VII.setRegHint(*MF, Register(First.id() + K),
                   {HintType, (N - 1 - K) | K << 8 | (Field & 15) << 16});
}

Register VGPUFastISel::createRegsForInstruction(const Instruction *I,
                                                const TargetRegisterClass *RC,
                                                unsigned HintType) {
  if (!HintType)
    HintType = 6;
  bool Promoted = !isa<LoadInst>(I) && I->getType()->isPointerTy() &&
                  promotedToBuffer(I);
  unsigned C = getNumRegsForValue(I);
  if (!Promoted && C >= 2) {
    Register First = MRI.createVirtualRegister(RC);
    for (unsigned K = 1; K != C; ++K)
      MRI.createVirtualRegister(RC);
    updateValueMap(I, First, 1);
    if (C <= 4)
      for (unsigned K = 0; K != C; ++K)
        VII.setRegHint(*MF, Register(First.id() + K),
                       {HintType, (C - 1 - K) | K << 8});
    return First;
  }

  // A value combined by a combine call: every combined value gets its
  // register now, so that the combine finds its sources consecutive.
  const CallBase *Combine = nullptr;
  for (const User *U : I->users())
    if (isCombineCall(U)) {
      Combine = cast<CallBase>(U);
      break;
    }
  if (!Combine) {
    Register R = MRI.createVirtualRegister(RC);
    updateValueMap(I, R, 1);
    return R;
  }
  unsigned M = Combine->arg_size();
  SmallVector<Register, 8> Regs;
  bool Existed = false;
  for (unsigned K = 0; K != M; ++K) {
    const Value *V = Combine->getArgOperand(K);
    // An argument that already has a register keeps it, which can break up the row, so the search
    // for runs below takes over. An argument passed twice counts too, as its first pass has mapped
    // it.
    Register R = lookupValueReg(V);
    if (R) {
      Existed = true;
    } else if (auto *CF = dyn_cast<ConstantFP>(V)) {
      R = materializeFPConstant(TLI.getSimpleValueType(DL, CF->getType()), CF);
    } else if (isa<ConstantInt>(V)) {
      // An integer constant takes no register; the empty entry ends a run.
      Regs.push_back(Register());
      continue;
    } else {
      R = MRI.createVirtualRegister(RC);
    }
    if (R)
      updateValueMap(V, R, 1);
    Regs.push_back(R);
  }
  if (!Existed) {
    if (M <= 4 && Regs.front() && Regs.back()) {
      // The span is measured in register ids, not arguments, so registers created in between are
      // covered as well. New registers 30 to 33 give a span of 4 and the words 0x003, 0x102, 0x201
      // and 0x300.
      unsigned Span = Regs.back().id() - Regs.front().id() + 1;
      for (unsigned K = 0; K != Span; ++K)
        VII.setRegHint(*MF, Register(Regs.front().id() + K),
                       {HintType, (Span - 1 - K) | K << 8});
    }
  } else {
    // Runs of consecutive registers without hints get a group hint.
    for (unsigned K = 0; K < Regs.size();) {
      // Registers 12, 13 and 20 make a run of two and a single one: 12 and 13 are tied, 20 is left
      // alone.
      unsigned End = K + 1;
      while (Regs[K] && End < Regs.size() && Regs[End] &&
             Regs[End].id() == Regs[End - 1].id() + 1)
        ++End;
      if (Regs[K] && Regs[K].isVirtual() && End - K > 1 &&
          !VII.getRegHint(*MF, Regs[K]).Kind)
        setRegGroupHint(Regs[K], HintType, End - K, 0);
      K = End;
    }
  }
  Register Own = lookupValueReg(I);
  if (!Own) {
    Own = MRI.createVirtualRegister(RC);
    updateValueMap(I, Own, 1);
  }
  return Own;
}

// Lets a 64-bit compose take over the registers of its two extracts. With Lo in 8 and Hi in 9, the
// result is mapped to the pair at 8 and no register is created. On false nothing has changed, and
// the caller creates registers as usual.
bool VGPUFastISel::pairComposeRegs(const Instruction *Q, unsigned HintType) {
  if (HintType != 3 && HintType != 6)
    return false;
  if (!isCallTo(Q, "llvm.vgpu.compose.i64"))
    return false;
  auto *CB = cast<CallBase>(Q);
  if (CB->arg_size() != 2)
    return false;
  auto *Lo = dyn_cast<ExtractElementInst>(CB->getArgOperand(0));
  auto *Hi = dyn_cast<ExtractElementInst>(CB->getArgOperand(1));
  // A second use of either extract could put its own demands on a register that is now half of a
  // pair.
  if (!Lo || !Hi || Lo->getVectorOperand() != Hi->getVectorOperand() ||
      !Lo->hasOneUse() || !Hi->hasOneUse())
    return false;
  Register R = lookupValueReg(Lo), R1 = lookupValueReg(Hi);
  if (!R || !R1 || !R.isVirtual() || !R1.isVirtual() || R1.id() != R.id() + 1)
    return false;
  if (VII.getRegHint(*MF, R).Kind || VII.getRegHint(*MF, R1).Kind)
    return false;
  const TargetRegisterClass *RC = MRI.getRegClass(R);
  if (RC != MRI.getRegClass(R1) || !VGPURegisterInfo::isGPRClass(RC))
    return false;
  setRegGroupHint(R, 3, 2, 0);
  updateValueMap(Q, R, 2);
  return true;
}

// Create asks for the registers of a constant expression without computing it, for a caller that
// writes them itself. LookThrough goes to the operand under one absneg or fabs call. Pref becomes
// the register of a value that has none. In LLVM mode only Pref has an effect, and only for
// globals.
Register VGPUFastISel::getRegForValue(const Value *V,
                                      const TargetRegisterClass *RC,
                                      Register Pref, bool Create,
                                      bool LookThrough) {
  if (!DirectMode) {
    // LLVM's lookup refuses a type that is not legal before it looks in
    // the maps, where the DAG leaves the registers of every argument
    // (vectors among them, one register a component). Blocks are selected
    // bottom up: a vector instruction not selected yet gets its registers
    // now, one a component, and fills them when it is selected.
    if (auto *G = dyn_cast<GlobalValue>(V))
      if (findSymbolRecord(G))
        return getRegForGlobal(G, Pref);
    if (Register R = lookupValueReg(V))
      return R;
    if (isa<Instruction>(V) && !isa<AllocaInst>(V) &&
        V->getType()->isVectorTy())
      return FuncInfo.InitializeRegForValue(V);
    return FastISel::getRegForValue(V);
  }
  StringRef Callee = calleeName(V);
  if (LookThrough && (namesIntrinsic(Callee, "llvm.vgpu.absneg") ||
                      namesIntrinsic(Callee, "llvm.fabs"))) {
    V = cast<CallBase>(V)->getArgOperand(0);
    Callee = calleeName(V);
  }
  if (auto *G = dyn_cast<GlobalValue>(V))
    if (findSymbolRecord(G))
      return getRegForGlobal(G, Pref);
  // These tests come before the lookup, so such calls reach their own routines even when a
  // register is mapped already.
  if (isCreateMapCall(V))
    return selectCreateMap(cast<CallBase>(V), RC, Pref);
  if (namesIntrinsic(Callee, "llvm.vgpu.global.fget.reg") ||
      namesIntrinsic(Callee, "llvm.vgpu.global.iget.reg"))
    return getRegForGlobalGetReg(cast<Instruction>(V));
  if (namesIntrinsic(Callee, "llvm.vgpu.alloc.temp.regs"))
    return allocTempRegs(cast<Instruction>(V));
  if (Register R = lookupValueReg(V))
    return R;
  // Constants are kept out because taking Pref would map a register that nothing has filled.
  if (Pref && !isa<Constant>(V)) {
    updateValueMap(V, Pref, 1);
    return Pref;
  }
  // A PHI takes the class of its type, so that one user's wish does not set it.
  return materializeRegForValue(V, isa<PHINode>(V) ? nullptr : RC, Create);
}

Register VGPUFastISel::materializeRegForValue(const Value *V,
                                              const TargetRegisterClass *RC,
                                              bool Create) {
  // Only registers are made here, not the code that fills them: selectGetElementPtr asks this way
  // and then writes its result. createVirtualRegs leaves a single register without a hint, hence
  // the extra call for N = 1.
  if (auto *CE = dyn_cast<ConstantExpr>(V); CE && Create) {
    Type *T = CE->getType();
    unsigned N = 1;
    if (auto *VT = dyn_cast<FixedVectorType>(T)) {
      N = VT->getNumElements();
      T = VT->getElementType();
    }
    Register R = createVirtualRegs(getRegClassForType(T), N, 3);
    if (N == 1)
      setRegGroupHint(R, 3, 1, 0);
    updateValueMap(V, R, 1);
    return R;
  }
  if (isa<AllocaInst>(V) || isa<Constant>(V)) {
    // The code goes to the local value area, and the saved point must be restored or selection
    // would go on there.
    SavePoint Old = enterLocalValueArea();
    Register R = materializeValue(V);
    leaveLocalValueArea(Old);
    return R;
  }
  auto *I = dyn_cast<Instruction>(V);
  Type *T = V->getType();
  if (!I) {
    // Arguments get their registers at the function's entry.
    if (!keepGoing())
      VGPU_UNREACHABLE("cannot select: argument");
    // When going on is allowed, the refusal is counted and the argument gets undefined registers,
    // defined in the entry block so that its users have a definition to read.
    ++VTM.getSelectionRefusals()["argument"];
    unsigned N = countRegsForType(T, DL);
    // In the class of the argument's type, so that its users verify.
    Type *E = T->isVectorTy() ? cast<VectorType>(T)->getElementType() : T;
    const TargetRegisterClass *RC = &VGPU::FullRCRegClass;
    if ((E->isIntegerTy() && E->getIntegerBitWidth() <= 64) || E->isHalfTy() ||
        E->isFloatTy())
      RC = getRegClassForType(E);
    Register R = createVirtualRegs(RC, N, 3);
    MachineBasicBlock &Entry = MF->front();
    for (unsigned K = 0; K != N; ++K)
      BuildMI(Entry, Entry.begin(), DebugLoc(),
              TII.get(TargetOpcode::IMPLICIT_DEF), Register(R.id() + K));
    LocalValueMap[V] = R;
    return R;
  }
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    VGPU_ASSERT(AT->getNumElements() == 1,
                "an aggregate of several array elements");
    Register R =
        MRI.createVirtualRegister(getRegClassForType(AT->getElementType()));
    updateValueMap(I, R, 1);
    return R;
  }
  if (auto *STy = dyn_cast<StructType>(T)) {
    // The fields' groups are created back to back, so the struct is one row: in {<4 x float>,
    // float} the second field is at First + 4, where selectExtractValue looks for it. A register
    // created between two fields would break this.
    Register First;
    for (Type *E : STy->elements()) {
      Register R;
      if (auto *VT = dyn_cast<FixedVectorType>(E))
        R = createVirtualRegs(getRegClassForType(VT->getElementType()),
                              countRegsForType(VT, DL), 3);
      else
        R = createVirtualRegs(getRegClassForType(E), countRegsForType(E, DL),
                              0);
      if (!First)
        First = R;
    }
    updateValueMap(I, First, 1);
    return First;
  }
  if (T->isVoidTy())
    return Register();
  unsigned Hint = 0;
  const TargetRegisterClass *Class;
  if (auto *VT = dyn_cast<FixedVectorType>(T)) {
    Class = getRegClassForType(VT->getElementType());
    Hint = 3;
  } else if (RC) {
    Class = RC;
  } else if (countRegsForType(T, DL) == 2 && T->isIntOrPtrTy()) {
    Class = &VGPU::FullRCRegClass;
    Hint = 3;
  } else {
    Class = getRegClassForType(T);
  }
  auto *CB = dyn_cast<CallBase>(I);
  if (CB && CB->getCalledFunction() && CB->getCalledFunction()->isIntrinsic() &&
      !(isCallTo(I, "llvm.vgpu.compose.i64") && !ST.is64Bit())) {
    // pairComposeRegs accepts kinds 3 and 6 only, so a missing hint is passed as 6, which is also
    // the default in createRegsForInstruction.
    if (pairComposeRegs(I, Hint ? Hint : 6))
      return lookupValueReg(I);
    return createRegsForInstruction(I, Class, Hint);
  }
  // A vector from an ordinary instruction gets 0 here, which becomes kind 6 and can still be
  // replaced by setRegGroupHint.
  unsigned H = countRegsForType(T, DL) == 2 && !T->isVectorTy() ? 3
               : CB && CB->isInlineAsm()                        ? Hint
                                                                : 0;
  return createRegsForInstruction(I, Class, H);
}

Register VGPUFastISel::materializeValue(const Value *V) {
  Register R;
  if (auto *AI = dyn_cast<AllocaInst>(V))
    R = fastMaterializeAlloca(AI);
  else if (auto *C = dyn_cast<Constant>(V))
    R = fastMaterializeConstant(C);
  // A physical register is returned but not remembered, so the next request materializes the value
  // again.
  if (R && R.isVirtual())
    LocalValueMap[V] = R;
  return R;
}

// Fold counts and source modifiers.

unsigned VGPUFastISel::countNonCombineUses(const Value *V) const {
  // users() yields one entry per use, so an instruction that takes V twice counts twice, in step
  // with getNumUses.
  unsigned N = 0;
  for (const User *U : V->users())
    N += !isCombineCall(U);
  return N;
}

unsigned VGPUFastISel::addFoldCount(const Instruction *I, int Delta) {
  SelectionRecord &R = *getRecord(I);
  // The count wraps within the low 16 bits of Word0, and the mask keeps it out of the flags above,
  // such as bit 19 that selectExtractElement sets. Delta may be negative.
  unsigned Count = (R.getFoldCount() + Delta) & 0xffff;
  R.Word0 = (R.Word0 & ~0xffffu) | Count;
  return Count;
}

// With three uses and a fold count of 3 the answer is false: no use needs the value in a register.
// A missing record means no folds, and an unused value without folds gives false.
bool VGPUFastISel::hasUnfoldedUses(const Value *V, bool AllUses) const {
  auto *I = dyn_cast<Instruction>(V);
  unsigned Folded = 0;
  if (I) {
    auto It = Records.find(I);
    if (It != Records.end())
      Folded = It->second.getFoldCount();
  }
  unsigned Uses = AllUses ? unsigned(V->getNumUses()) : countNonCombineUses(V);
  return Folded != Uses;
}

// Tries to fold the absneg or fabs call behind operand K into I. Code 2 is the absolute value, 1
// the other modifier and 3 both; Allowed uses the same bits. A fold is counted on the operand at
// once, so the caller must apply the code it gets.
unsigned VGPUFastISel::foldSourceModifier(const Instruction *I, unsigned K,
                                          unsigned Allowed, bool NoAbsNeg,
                                          bool &Folded) {
  Folded = false;
  auto *Op = dyn_cast<Instruction>(I->getOperand(K));
  if (!Op)
    return 0;
  if (getRecord(I)->getFoldCount() == countNonCombineUses(I))
    return 0;
  unsigned Code = 0;
  StringRef Callee = calleeName(Op);
  if (namesIntrinsic(Callee, "llvm.vgpu.absneg")) {
    auto *Mode = dyn_cast<ConstantInt>(cast<CallBase>(Op)->getArgOperand(1));
    if (!Mode || NoAbsNeg)
      return 0;
    switch (Mode->getZExtValue()) {
    case 0:
      Code = (Allowed & 2) ? 2 : 0;
      break;
    case 1:
      Code = (Allowed & 1) ? 1 : 0;
      break;
    case 2:
      Code = Allowed == 3 ? 3 : 0;
      break;
    default:
      VGPU_UNREACHABLE("an absneg mode the selector does not know");
    }
  } else if (namesIntrinsic(Callee, "llvm.fabs")) {
    // NoAbsNeg holds back absneg calls only; fabs still folds if Allowed permits it.
    Code = (Allowed & 2) ? 2 : 0;
  }
  if (Code) {
    addFoldCount(Op, 1);
    Folded = true;
  }
  return Code;
}
