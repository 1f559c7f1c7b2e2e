//===- VGPUFastISelMemory.cpp - Addresses, loads and stores ---------------===//
//
// A memory instruction takes a base (a register or a stack object), a 13-bit
// signed offset and an address space. computeAddress folds the casts,
// constant additions and constant-index GEPs that built a pointer into such
// a record; the load and store selectors split a value into its 32-bit
// components and pick the opcode by element family and address form. Loads
// whose data lives in registers (promoted constant buffers, mapped globals)
// become register-relative moves instead.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUFastISelTables.h"

#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineMemOperand.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Operator.h"

using namespace llvm;

namespace {

// Whether X fits a signed field of W bits.
bool fitsSigned(int64_t X, unsigned W) {
  // A width of zero means the instruction has no offset field, so not even offset 0 is accepted.
  // Callers then leave the offset in a register.
  if (W == 0)
    return false;
  // The test counts the bits the number needs with its sign. For the 13-bit field this gives -4096
  // to 4095: 4095 needs 13 bits and passes, while 4096 needs 14 and fails.
  return APInt(64, uint64_t(X), true).getSignificantBits() <= W;
}

// The byte offset of a GEP whose indices are all constant.
bool constantGEPOffset(const GEPOperator *GEP, const DataLayout &DL,
                       int64_t &Off) {
  APInt O(64, 0);
  // One variable index is enough to fail the walk. Off is written only on success, so a caller
  // must not read it after a false result.
  if (!GEP->accumulateConstantOffset(DL, O))
    return false;
  Off = O.getSExtValue();
  return true;
}

// The byte offset and component type of each register of a value of type
// T, in the order of its register group (countRegsForType's order).
void collectRegLayout(Type *T, uint64_t Base, const DataLayout &DL,
                      const TargetLowering &TLI,
                      SmallVectorImpl<std::pair<uint64_t, MVT>> &Out) {
  // Member offsets come from the structure layout, so padding yields no entry. For { i8, i32 } the
  // result is (0, i8) and (4, i32): two registers, with bytes 1 to 3 left out. Base carries the
  // offset of the enclosing aggregate through the recursion.
  if (auto *STy = dyn_cast<StructType>(T)) {
    const StructLayout *L = DL.getStructLayout(STy);
    for (unsigned K = 0; K != STy->getNumElements(); ++K)
      collectRegLayout(STy->getElementType(K), Base + L->getElementOffset(K),
                       DL, TLI, Out);
    return;
  }
  if (auto *AT = dyn_cast<ArrayType>(T)) {
    // Array elements are spaced by their allocation size, which includes tail padding. Vector
    // elements below are packed by store size, so the two steps must not be swapped.
    uint64_t Step = DL.getTypeAllocSize(AT->getElementType());
    for (uint64_t K = 0; K != AT->getNumElements(); ++K)
      collectRegLayout(AT->getElementType(), Base + K * Step, DL, TLI, Out);
    return;
  }
  if (auto *VT = dyn_cast<FixedVectorType>(T)) {
    uint64_t Step = DL.getTypeStoreSize(VT->getElementType());
    for (unsigned K = 0; K != VT->getNumElements(); ++K)
      collectRegLayout(VT->getElementType(), Base + K * Step, DL, TLI, Out);
    return;
  }
  unsigned Words = countRegsForType(T, DL);
  // Values of two words are described as two i32 parts, low word first. An i64 at offset 8 gives
  // (8, i32) and (12, i32). Pointers take this path even when they need one word, because their
  // type is no plain integer.
  if (Words == 2 || T->isPointerTy()) {
    for (unsigned K = 0; K != Words; ++K)
      Out.push_back({Base + 4 * K, MVT::i32});
    return;
  }
  EVT E = TLI.getValueType(DL, T, true);
  // A type with no simple machine type is treated as one i32 word. A boolean occupies a byte in
  // memory, so it is listed as i8.
  MVT VT = E.isSimple() ? E.getSimpleVT() : MVT::i32;
  Out.push_back({Base, VT == MVT::i1 ? MVT::i8 : VT});
}

} // namespace

// Addresses.

bool VGPUFastISel::computeAddress(const Value *V, AddressRecord &A, unsigned W,
                                  bool IsLoad, unsigned Depth) {
  // The function peels one instruction per call, adds its constant to A.Offset and recurses on the
  // operand until it meets something that can serve as the base. The address space is taken again
  // at each pointer on the way, so the innermost one decides, while integers leave it as it was.
  // On false, A may already be partly changed and has to be dropped by the caller.
  if (V->getType()->isPointerTy())
    A.AddrSpace = V->getType()->getPointerAddressSpace();
  unsigned N = getNumRegsForValue(V);
  bool Is64 = ST.is64Bit();
  unsigned Opc = Operator::getOpcode(V);
  auto *U = dyn_cast<User>(V);

  switch (Opc) {
  case Instruction::Add:
  case Instruction::Sub:
    // Only a constant on the right can be folded. With an offset of 8 so far, adding 4 gives 12
    // and subtracting 4 gives 4. If the sum leaves the W-bit field, or the operand is wider than a
    // pointer of the space, A stays untouched and V itself becomes the base below, with the offset
    // gathered so far still valid.
    if (auto *C = dyn_cast<ConstantInt>(U->getOperand(1)); C && W > 0) {
      int64_t K = C->getSExtValue();
      int64_t New = Opc == Instruction::Add ? A.Offset + K : A.Offset - K;
      Type *T0 = U->getOperand(0)->getType();
      if (fitsSigned(New, W) && T0->isIntOrPtrTy() &&
          DL.getTypeSizeInBits(T0) <= DL.getPointerSizeInBits(A.AddrSpace)) {
        A.Offset = int32_t(New);
        return computeAddress(U->getOperand(0), A, W, IsLoad, Depth + 1);
      }
    }
    break;
  case Instruction::Alloca: {
    // Only allocas with a fixed stack object have a frame index. Constants folded on the way here
    // stay in A.Offset and are applied on top of the frame object. An alloca that is not in the
    // map is handled as an ordinary register value after the switch.
    auto It = FuncInfo.StaticAllocaMap.find(cast<AllocaInst>(V));
    if (It != FuncInfo.StaticAllocaMap.end()) {
      A.BaseKind = AddressRecord::FrameBase;
      A.FrameIndex = It->second;
      return true;
    }
    break;
  }
  case Instruction::GetElementPtr: {
    auto *GEP = cast<GEPOperator>(V);
    if (!GEP->getType()->isPointerTy())
      break;
    A.AddrSpace = GEP->getPointerAddressSpace();
    if (A.BaseKind != AddressRecord::None)
      return true;
    const Value *P = GEP->getPointerOperand();
    VGPUValueRecord R;
    if (isa<GlobalValue>(P) && VTM.lookupGlobalRecord(P, R)) {
      // For a load, the base becomes the first register of the linked global, and the GEP's index
      // is not folded in: emitLoadFromRegs later takes it from the register of the pointer. A
      // linked global without a record, or with a live one, makes the whole address computation
      // fail.
      if (IsLoad && R.Linked) {
        VGPUValueRecord LR;
        if (!VTM.lookupGlobalRecord(R.Linked, LR) || LR.Live)
          return false;
        A.GV = cast<GlobalValue>(R.Linked);
        A.Base = Register(LR.FirstReg);
        if (A.Base) {
          A.BaseKind = AddressRecord::RegBase;
          return true;
        }
      } else if (VTM.isMappedValue(P) && VTM.isReadFromRegs(P)) {
        A.Base = Register(R.FirstReg);
        A.BaseKind = AddressRecord::RegBase;
        A.GV = cast<GlobalValue>(P);
        int64_t Off;
        // The constant is added here without a field check, since the base is a run of registers
        // and no memory operand. The recursion on the global then settles the base from the same
        // record.
        if (constantGEPOffset(GEP, DL, Off)) {
          A.Offset += int32_t(Off);
          return computeAddress(P, A, W, false, Depth + 1);
        }
        return true;
      }
      if (A.Base) {
        A.BaseKind = AddressRecord::RegBase;
        return true;
      }
    }
    int64_t Off;
    // The running total has to fit, not just this step. With 4000 folded already, a GEP of 200
    // would reach 4200, beyond 4095, so the GEP is computed into its own register and the offset
    // stays 4000. Nested GEPs of 8 and 16 simply add up to 24.
    if (constantGEPOffset(GEP, DL, Off) && W > 0 &&
        fitsSigned(A.Offset + Off, W)) {
      A.Offset += int32_t(Off);
      return computeAddress(P, A, W, false, Depth + 1);
    }
    // A register that already holds the GEP is reused before a new one is requested, so the
    // address arithmetic is not emitted twice.
    Register B = lookupValueReg(V);
    if (!B)
      B = getRegForValue(V);
    VGPU_ASSERT(B, "an address computation without a register");
    A.BaseKind = AddressRecord::RegBase;
    A.Base = B;
    return true;
  }
  // A cast can be skipped when its operand is no wider than its result. A narrowing cast drops
  // high bits that the base would otherwise keep, so there V itself must be the base. The same
  // holds for the opposite cast below.
  case Instruction::PtrToInt:
    if (DL.getTypeSizeInBits(U->getOperand(0)->getType()) <=
        DL.getTypeSizeInBits(V->getType()))
      return computeAddress(U->getOperand(0), A, W, IsLoad, Depth + 1);
    break;
  case Instruction::IntToPtr:
    if (DL.getTypeSizeInBits(U->getOperand(0)->getType()) <=
        DL.getTypeSizeInBits(V->getType()))
      return computeAddress(U->getOperand(0), A, W, IsLoad, Depth + 1);
    break;
  case Instruction::BitCast: {
    // Bit casts are transparent within one address space or between two types that are not
    // pointers. A change of space must not be skipped, because A.AddrSpace selects the opcode
    // form.
    Type *From = U->getOperand(0)->getType(), *To = V->getType();
    if ((From->isPointerTy() && To->isPointerTy() &&
         From->getPointerAddressSpace() == To->getPointerAddressSpace()) ||
        (!From->isPointerTy() && !To->isPointerTy()))
      return computeAddress(U->getOperand(0), A, W, IsLoad, Depth + 1);
    break;
  }
  case Instruction::Call:
    if ((isCallTo(V, "llvm.vgpu.calc.addr") ||
         isCallTo(V, "llvm.vgpu.local.addr.calc") ||
         isCallTo(V, "llvm.vgpu.private.addr.calc")) &&
        W > 0) {
      auto *CB = cast<CallBase>(V);
      // The second argument holds the displacement as an integer constant cast to a pointer.
      // Anything else there, such as a variable, leaves the call in place as the base.
      auto *ITP = dyn_cast<Operator>(CB->getArgOperand(1));
      auto *K = ITP && ITP->getOpcode() == Instruction::IntToPtr
                    ? dyn_cast<ConstantInt>(ITP->getOperand(0))
                    : nullptr;
      if (K && fitsSigned(A.Offset + K->getSExtValue(), W)) {
        A.Offset += int32_t(K->getSExtValue());
        // The fold is counted only when the call is the address itself, not when it was reached
        // through another folded instruction.
        if (Depth == 0)
          addFoldCount(CB, 1);
        if (DL.getTypeSizeInBits(CB->getType()) <=
            DL.getPointerSizeInBits(A.AddrSpace))
          return computeAddress(CB->getArgOperand(0), A, W, IsLoad, Depth + 1);
      }
    }
    break;
  default:
    break;
  }

  // V itself is the base.
  if (auto *GV = dyn_cast<GlobalValue>(V)) {
    A.AddrSpace = GV->getType()->getAddressSpace();
    VGPUValueRecord R;
    bool HasRecord = VTM.lookupGlobalRecord(GV, R);
    // In these spaces the recorded register serves directly as the base, with no symbol attached.
    // The test comes before the mapped-value test below, so such a global skips the copy made
    // there.
    if (HasRecord && R.FirstReg &&
        (A.AddrSpace == 2 ||
         (A.AddrSpace == 1 && (ShaderFlags & FlagLang7Kind7)))) {
      A.BaseKind = AddressRecord::RegBase;
      A.Base = Register(R.FirstReg);
      return true;
    }
    if (!VTM.isMappedValue(GV) || !HasRecord || !R.FirstReg) {
      // A global without a usable register gets its address from a move of the symbol. When the
      // address takes two registers, the symbol fills the first and the second is set to zero.
      Register F = N >= 2 ? createVirtualRegs(&VGPU::FullRCRegClass, N, 3)
                          : MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      A.BaseKind = AddressRecord::RegBase;
      A.Base = F;
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), F)
          .addGlobalAddress(GV)
          .addImm(VGPU::getComponentMaskForVT(MVT::i32));
      if (N >= 2)
        emitInst1(VGPU::IMOVri, Register(F.id() + 1), 0, 1, false);
      return true;
    }
    // A mapped global keeps its symbol in A.GV, because emitLoad recognises register-resident data
    // by it. If the data is read from registers, or the address is one word, the recorded register
    // is used as it is.
    A.BaseKind = AddressRecord::RegBase;
    A.Base = Register(R.FirstReg);
    A.GV = GV;
    if (N < 2 || VTM.isReadFromRegs(GV))
      return true;
    // A two-word address is copied into a fresh pair, so that its two halves are consecutive. On a
    // 32-bit target the record supplies just the low word and the high one is zero.
    Register F = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
    emitInst1(VGPU::IMOVrr, F, A.Base, 1);
    if (Is64)
      emitInst1(VGPU::IMOVrr, Register(F.id() + 1), A.Base.id() + 1, 1);
    else
      emitInst1(VGPU::IMOVri, Register(F.id() + 1), 0, 1, false);
    A.Base = F;
    return true;
  }

  const Value *Leaf = V;
  if (auto *CI = dyn_cast<ConstantInt>(V))
    Leaf = ConstantInt::get(Type::getInt32Ty(V->getContext()),
                            CI->getValue().trunc(32));
  else if (isa<ConstantPointerNull>(V))
    Leaf = Constant::getNullValue(N >= 2 ? Type::getInt64Ty(V->getContext())
                                         : Type::getInt32Ty(V->getContext()));
  // An earlier step has already chosen a base, and one address cannot have two, so the caller is
  // told to give up.
  if (A.BaseKind != AddressRecord::None)
    return false;
  Register B = getRegForValue(Leaf);
  if (B && N >= 2 && Is64 && B.isVirtual())
    setRegGroupHint(B, 3, 2, 0);
  if (B && W > 0 && !fitsSigned(A.Offset, W)) {
    Register T1 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    Register T2 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst1(VGPU::IMOVri, T1, A.Offset, 0, false);
    emitInst2(VGPU::IADDrr, T2, B, T1, 0);
    B = T2;
    A.Offset = 0;
  }
  if (B) {
    if (N >= 2 && Is64)
      copyConstPairToGPR(B, true);
    else
      copyToGPR(B, MVT::i32);
  }
  A.BaseKind = AddressRecord::RegBase;
  A.Base = B;
  return bool(B);
}

// Returns the register that holds the cast's result, or an empty register when the cast cannot be
// selected. The cases are tried from special to general: users that are all promoted loads, a
// change of width, a global as source, a 32-bit target or constant source, and last the register
// pairs of a 64-bit target. Later cases rely on the earlier ones having returned; from the global
// case on, for example, both types have the same width.
Register VGPUFastISel::selectPtrIntCast(const Instruction *I, unsigned Opcode) {
  if (Opcode == Instruction::GetElementPtr) {
    if (!selectGetElementPtr(cast<User>(I)))
      return Register();
    return lookupValueReg(I);
  }
  if (Opcode == Instruction::BitCast) {
    if (!selectBitCast(I))
      return Register();
    // The register handed back is that of the operand, not one looked up for the cast itself.
    return lookupValueReg(I->getOperand(0));
  }
  if (Opcode != Instruction::PtrToInt && Opcode != Instruction::IntToPtr)
    return Register();
  const Value *Src = I->getOperand(0);
  Type *DT = I->getType(), *SrcT = Src->getType();

  if (Opcode == Instruction::IntToPtr) {
    // One user without the promotion node is enough to clear the flag. A cast with no users keeps
    // it set and is copied the same way.
    bool AllPromoted = true;
    for (const User *U : I->users())
      if (auto *UI = dyn_cast<Instruction>(U);
          !UI || !promotedToBuffer(UI))
        AllPromoted = false;
    if (AllPromoted) {
      Register S = getRegForValue(Src);
      Register D = getRegForValue(I);
      if (!S || !D)
        return Register();
      // When source and result already share a register there is nothing to move. Otherwise the
      // copy goes register by register, as many times as the result has registers.
      if (S == D)
        return D;
      MVT VT;
      if (!getLegalValueType(DT, VT))
        return Register();
      for (unsigned K = 0, N = getNumRegsForValue(I); K != N; ++K)
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::COPY), Register(D.id() + K))
            .addReg(Register(S.id() + K));
      return D;
    }
  }

  MVT SrcVT, ResVT;
  if (!getLegalValueType(SrcT, SrcVT) || !getLegalValueType(DT, ResVT))
    return Register();
  // Widths are compared in bits of the IR types under the data layout, so a pointer counts with
  // the size of its own address space. An i32 turned into a 64-bit pointer on a 64-bit target is
  // zero-extended; a 64-bit pointer turned into an i16 is truncated.
  unsigned SrcBits = DL.getTypeSizeInBits(SrcT);
  unsigned DstBits = DL.getTypeSizeInBits(DT);
  if (DstBits != SrcBits) {
    // Widening zero-extends and narrowing truncates, as the integer casts do.
    Register R = getRegForValue(I);
    Register S = getRegForValue(Src);
    if (!R || !S)
      return Register();
    // A 32-bit address as a pointer pair (a module without a layout has
    // 64-bit pointers): the word and a zero high word.
    if (Opcode == Instruction::IntToPtr && !ST.is64Bit() && SrcBits == 32 &&
        DstBits == 64) {
      emitInst1(VGPU::IMOVrr, R, S, 1);
      emitInst1(VGPU::IMOVri, Register(R.id() + 1), 0, 1, false);
      return R;
    }
    if (DstBits > SrcBits)
      emitZeroExtend(I, ResVT, SrcVT, R, getRegClassOf(S), S, SrcBits);
    else if (!emitTrunc(I, ResVT, SrcVT, getRegClassForVT(ResVT), R, S,
                        DstBits))
      return Register();
    return R;
  }

  if (auto *GV = dyn_cast<GlobalValue>(Src)) {
    const VGPUSelectorSettings &SS = VTM.getSelectorSettings();
    // A global listed here with a clear flag has the integer address zero, so each register of the
    // result is set to 0. Nothing is asked of computeAddress for it.
    for (const auto &E : SS.ConstLocations)
      if (E.GV == GV && !E.Flag) {
        unsigned N = getNumRegsForValue(I);
        Register D = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
        for (unsigned K = 0; K != N; ++K)
          emitInst1(VGPU::IMOVri, Register(D.id() + K), 0, 0, false);
        updateValueMap(I, D, N);
        return D;
      }
    if (SS.RegisterGlobals.count(GV)) {
      VGPUValueRecord R;
      Register G = VTM.lookupGlobalRecord(GV, R) ? Register(R.FirstReg)
                                                 : getRegForValue(GV);
      if (!G)
        return Register();
      copyToGPR(G, ResVT);
      updateValueMap(I, G, getNumRegsForValue(I));
      return G;
    }
    AddressRecord A;
    A.GV = GV;
    if (!computeAddress(GV, A, 13, false) || !A.Base)
      return Register();
    Register B = A.Base;
    // An integer result has no offset field beside it, so an offset left in the record has to be
    // added into the register.
    if (A.Offset) {
      Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst2(VGPU::IADDri, T, B, A.Offset, 1, true, false);
      B = T;
    }
    return mapOrCopyValue(I, B, SrcVT, ResVT);
  }

  // For a constant source or a 32-bit target there is no pair of registers to arrange, so the
  // source register is mapped or copied to the result directly.
  if (!ST.is64Bit() || isa<Constant>(Src)) {
    Register S = getRegForValue(Src);
    if (!S)
      return Register();
    return mapOrCopyValue(I, S, SrcVT, ResVT);
  }

  Register D = getRegForValue(I);
  auto *GEP = dyn_cast<GetElementPtrInst>(Src);
  if (!GEP) {
    Register S = getRegForValue(Src);
    if (!S)
      return Register();
    unsigned K = D && D.isVirtual() ? VII.getRegHint(*MF, D).Kind : 0;
    if (S.isVirtual() && K != 0 && K != 6 && K != 12)
      setRegGroupHint(S, 3, 2, 0);
    return mapOrCopyValue(I, S, SrcVT, ResVT);
  }
  // The result needs more registers than the source supplies. The source goes into the first one
  // and the second is cleared, so that the upper word is not left undefined.
  if (getNumRegsForValue(I) > getNumRegsForValue(Src)) {
    Register S = getRegForValue(Src);
    if (!S)
      return Register();
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
            D)
        .addReg(S);
    emitInst1(VGPU::IMOVri, Register(D.id() + 1), 0, 0, false);
    return D;
  }
  // The result register is offered as the place to compute the GEP. If it comes back, the value is
  // already where it belongs and only has to be recorded; if another register comes back, a move
  // follows.
  Register S = getRegForValue(Src, &VGPU::FullRCRegClass, D);
  if (!S)
    return Register();
  if (S == D)
    return mapOrCopyValue(I, S, SrcVT, ResVT);
  emitInst1(VGPU::IMOVrr, D, S, 0);
  return D;
}

// Opcodes and forms.

unsigned VGPUFastISel::getMemoryOpcode(bool IsStore, unsigned ElemBits,
                                       bool IsFP, unsigned Form) {
  // The result is 0 when the table has no family for the size, for example an integer of 64 bits.
  // emitLoad stops on 0, so wider values have to be split into components before they get here.
  unsigned F;
  if (IsFP) {
    if (ElemBits == 16)
      F = VGPU::MemFP16;
    else if (ElemBits == 32 || IsStore)
      F = VGPU::MemFP32;
    else
      return 0;
  } else {
    switch (ElemBits) {
    case 8:
      F = VGPU::MemInt8;
      break;
    case 16:
      F = VGPU::MemInt16;
      break;
    case 32:
      F = VGPU::MemInt32;
      break;
    default:
      return 0;
    }
  }
  const VGPU::MemFamilyRow &R = VGPU::MemFamilies[F];
  // The family selects the row and Form the column, so Form must be one of the values that
  // getMemoryForm returns.
  return IsStore ? R.Store[Form] : R.Load[Form];
}

// The order of the tests matters. A stack object, or a store through the stack pointer, takes the
// stack form whatever its address space says. Space 2 has a form of its own for stores alone; its
// loads fall through to the forms shared with space 1. Scope is tested before X, so with both set
// the scope form wins.
unsigned VGPUFastISel::getMemoryForm(const AddressRecord &A, bool IsStore,
                                     bool WideLocal, bool Scope, bool X) const {
  bool Is64 = ST.is64Bit();
  if (A.BaseKind == AddressRecord::FrameBase || A.AddrSpace == 0 ||
      (IsStore && A.BaseKind == AddressRecord::RegBase &&
       A.Base == Register(VGPU::HW_SP)))
    return VGPU::FormP;
  switch (A.AddrSpace) {
  case 2:
    if (IsStore)
      return VGPU::FormC;
    break;
  case 3:
    return WideLocal ? VGPU::FormLW : VGPU::FormL;
  case 4:
    return Is64 ? VGPU::FormGen64 : VGPU::FormGen;
  default:
    break;
  }
  if (Scope)
    return Is64 ? VGPU::FormTHRg64 : VGPU::FormTHRg;
  if (X)
    return VGPU::FormXg;
  return Is64 ? VGPU::FormG64 : VGPU::FormG;
}

// PrivateAccess is set and not cleared here, so one access through space 0 or 4 marks it for good.
// Attribute 18, touched only for those same spaces, is what emitStore reads to choose the length
// of its store groups, so this call has to come before that read.
void VGPUFastISel::noteMemoryAccess(unsigned AddrSpace, bool LayoutToZero) {
  if (AddrSpace == 0 || AddrSpace == 4)
    PrivateAccess = true;
  if (LayoutToZero && (AddrSpace == 4 || AddrSpace == 0))
    VTM.setFunctionAttr(FuncInfo.Fn, 18, 0);
}

// The 64-bit forms read a register pair, but a space may have 32-bit pointers even on a 64-bit
// target. The base then becomes a new pair with a zero high word. This has to run before
// addAddressOperands, which reads the register after the base for the same three spaces. Stack and
// local addresses, spaces 0 and 3, stay one register.
void VGPUFastISel::extendAddressTo64(AddressRecord &A) {
  if (A.BaseKind != AddressRecord::RegBase || !ST.is64Bit())
    return;
  if (A.AddrSpace != 1 && A.AddrSpace != 2 && A.AddrSpace != 4)
    return;
  if (DL.getPointerSizeInBits(A.AddrSpace) != 32)
    return;
  Register P = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::ZEROINIT_HIREG),
          P)
      .addReg(Register(P.id() + 1), RegState::Define | RegState::Implicit)
      .addReg(A.Base)
      .addImm(0)
      .addImm(0)
      .addImm(0);
  A.Base = P;
}

// The operands are appended in the order the instruction expects, so nothing may be added between
// this call and the builder's last operand before it. A 64-bit address in space 1 with offset 8
// gives the low register, the high register and then 8; in space 3 it gives one register and 8. A
// stack object gives its frame index and the offset, and an absolute address a single immediate.
void VGPUFastISel::addAddressOperands(MachineInstrBuilder &MIB,
                                      AddressRecord &A, bool Is64) {
  switch (A.BaseKind) {
  case AddressRecord::Absolute:
    MIB.addImm(A.AbsoluteValue);
    return;
  case AddressRecord::FrameBase:
    MIB.addFrameIndex(A.FrameIndex).addImm(A.Offset);
    return;
  default:
    break;
  }
  MIB.addReg(A.Base);
  if (Is64 && (A.AddrSpace == 1 || A.AddrSpace == 2 || A.AddrSpace == 4)) {
    MIB.addReg(Register(A.Base.id() + 1));
    // The hint asks for the two halves to be placed side by side, because they are read as one
    // address. Physical registers are fixed already and take no hint.
    if (A.Base.isVirtual())
      setRegGroupHint(A.Base, 3, 2, 0);
  }
  // With a symbol in the record the offset is attached to the symbol; a second immediate would
  // change the operand count.
  if (A.GV)
    MIB.addGlobalAddress(A.GV, A.Offset);
  else
    MIB.addImm(A.Offset);
}

// An offset outside the 13-bit field goes into the base.
Register VGPUFastISel::foldLargeOffset(AddressRecord &A, int32_t Offset) {
  // Only a 64-bit target outside spaces 0 and 3 has a two-word base. The decision is made on the
  // record as it comes in, before the kind of base is rewritten below.
  bool Is64 = ST.is64Bit() && A.AddrSpace != 0 && A.AddrSpace != 3;
  Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  emitInst1(VGPU::IMOVri, T, Offset, 0, false);
  Register NewBase =
      createVirtualRegs(&VGPU::FullRCRegClass, Is64 ? 2 : 1, Is64 ? 3 : 0);
  if (A.BaseKind == AddressRecord::FrameBase) {
    Register SP = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst1(VGPU::IMOVrr, SP, Register(VGPU::HW_SP), 0);
    emitInst2(VGPU::IADDrr, NewBase, SP, T, 0);
    if (Is64)
      emitInst1(VGPU::IMOVri, Register(NewBase.id() + 1), 0, 0, false);
  } else {
    emitInst2(VGPU::IADDrr, NewBase, A.Base, T, 0);
    if (Is64 && DL.getPointerSizeInBits(A.AddrSpace) > 32) {
      Register C = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::UCMP32rr),
              C)
          .addReg(NewBase)
          .addReg(A.Base)
          .addImm(0)
          .addImm(0);
      emitInst2(VGPU::IADDrr, Register(NewBase.id() + 1),
                Register(A.Base.id() + 1), C, 0);
    }
  }
  // The record now describes the same address with the offset inside the base, so the offset has
  // to be cleared or it would count twice. In emitStore later groups go on from here: after an
  // offset of 4096 is folded, a second group of four words uses the new base with offset 16.
  A.BaseKind = AddressRecord::RegBase;
  A.Base = NewBase;
  A.Offset = 0;
  return NewBase;
}

// A base register the memory instruction can read.
Register VGPUFastISel::toGPRBase(Register R, unsigned AddrSpace) {
  // An empty register is passed back for the caller to deal with, and the stack pointer can be
  // read as a base as it is.
  if (!R || R == Register(VGPU::HW_SP))
    return R;
  const TargetRegisterClass *RC = getRegClassOf(R);
  if (RC == &VGPU::HalfRCRegClass) {
    Register F = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst2(VGPU::CVTr, F, R, 0x405, 1, true, false);
    return F;
  }
  // A byte is widened in two conversions, first to a half register and then to a full one, while a
  // half register above needs just the second step.
  if (RC == &VGPU::ByteRCRegClass) {
    Register H = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
    emitInst2(VGPU::CVTr, H, R, 0x604, 1, true, false);
    Register F = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst2(VGPU::CVTr, F, H, 0x405, 1, true, false);
    return F;
  }
  // Constant and uniform registers go through copyToGPR, since the base has to come from a general
  // register.
  if (VGPURegisterInfo::isConstRegClass(RC) ||
      VGPURegisterInfo::isUniformGPRClass(RC))
    copyToGPR(R, MVT::i32);
  return R;
}

// Rebases a local access into scratch memory.
static void rebaseLocalToScratch(VGPUFastISel &S, AddressRecord &A,
                                 Register Scratch, const DataLayout &DL,
                                 MachineRegisterInfo &MRI) {
  // K is the number of words in a pointer of space 1, which the access is about to use. The low
  // word is the local address plus the low word of the scratch base.
  unsigned K = DL.getPointerSizeInBits(1) / 32;
  Register Low = S.createVirtualRegs(&VGPU::FullRCRegClass, K, 3);
  S.emitInst2(VGPU::IADDrr, Low, A.Base, Scratch, 0);
  if (K == 2) {
    // The high word needs the carry of the low addition, found by comparing the sum with one of
    // its addends. With a scratch low word of 0xFFFFFF00 and a local address of 0x200 the sum
    // wraps to 0x100, which is below 0x200, so one is carried into the high word.
    Register C = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    S.emitInst3(VGPU::UCMP32rr, C, Low, A.Base, 0, 0, true, true, false);
    S.emitInst2(VGPU::IADDrr, Register(Low.id() + 1),
                Register(Scratch.id() + 1), C, 0);
  }
  // From here on the access counts as one in space 1. The rewrite must therefore happen before the
  // form and opcode are chosen, or a local form would be used with a scratch address.
  A.AddrSpace = 1;
  A.Base = Low;
}

bool VGPUFastISel::emitLoad(const Instruction *I, MVT VT, AddressRecord A,
                            unsigned Component, bool WideLocal, Register *Dest,
                            bool Scope, bool X) {
  if (VT == MVT::i1)
    VT = MVT::i8;
  Register D = Dest && *Dest ? *Dest : getRegForValue(I);
  noteMemoryAccess(A.AddrSpace, A.AddrSpace == 4);
  if (VTM.getSelectorSettings().ScratchMemory && A.AddrSpace == 3 &&
      A.BaseKind == AddressRecord::RegBase && ScratchBase)
    rebaseLocalToScratch(*this, A, ScratchBase, DL, MRI);

  unsigned Bits = VT.getSizeInBits();
  bool IsFP = VT.isFloatingPoint();
  unsigned Form = getMemoryForm(A, false, WideLocal, Scope, X);
  unsigned Opc = getMemoryOpcode(false, Bits, IsFP, Form);
  if (!Opc)
    VGPU_UNREACHABLE("a load of an element size without a load opcode");

  // The sum is formed in 64 bits, so it cannot wrap before the range check. Component 3 of a float
  // vector at offset 8 lies at 8 + 4 * 3 = 20. If the total does not fit the field, it moves into
  // the base.
  int64_t Off = int64_t(A.Offset) + int64_t(Bits / 8) * Component;
  if (!fitsSigned(Off, 13))
    foldLargeOffset(A, int32_t(Off));
  else
    A.Offset = int32_t(Off);

  // The data of this global sits in registers, so no memory instruction is built. An array is read
  // relative to an address register, since its index may vary; for the two component intrinsics
  // the offset is replaced by the component number.
  if (A.BaseKind == AddressRecord::RegBase && A.GV && VTM.isMappedValue(A.GV) &&
      VTM.isReadFromRegs(A.GV)) {
    VGPU_ASSERT(A.Base.isVirtual(),
                "a register-mapped global without a virtual base");
    Type *GT = isa<GlobalVariable>(A.GV)
                   ? cast<GlobalVariable>(A.GV)->getValueType()
                   : nullptr;
    if (GT && GT->isArrayTy()) {
      if (isCallTo(I, "llvm.vgpu.iload.component") ||
          isCallTo(I, "llvm.vgpu.fload.component"))
        A.Offset = int32_t(Component);
      return emitLoadFromRegs(I, A, -1);
    }
    // The byte offset is turned into a register count: offset 8 with a 32-bit component selects
    // the second register after the base. This relies on the offset being a multiple of the
    // component size.
    Register Src(A.Base.id() + unsigned(A.Offset) / std::max(1u, Bits / 8));
    emitCopy(D, Src, true, true, 0);
    return true;
  }

  if (A.BaseKind == AddressRecord::RegBase) {
    // The base register already stands for the global, so the symbol is dropped. Otherwise
    // addAddressOperands would attach it in place of the plain offset.
    if (A.GV && VTM.isMappedValue(A.GV))
      A.GV = nullptr;
    A.Base = toGPRBase(A.Base, A.AddrSpace);
  }
  extendAddressTo64(A);
  bool Is64 = ST.is64Bit();
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D);
  addAddressOperands(MIB, A, Is64);
  MIB.addImm(VT.isVector() ? VT.getVectorNumElements() : 1).addImm(1);

  auto *LI = dyn_cast<LoadInst>(I);
  // Memory operands are attached in two cases only: plain, non-volatile loads from spaces 0 and 3
  // outside these two shader flags, and the component intrinsics within them. Other loads carry
  // none, and LLVM's later passes must then assume the worst about them.
  bool Kernel = ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14);
  if (!Kernel && LI && (A.AddrSpace == 0 || A.AddrSpace == 3) &&
      !LI->isVolatile()) {
    MachineMemOperand *MMO = MF->getMachineMemOperand(
        MachinePointerInfo(LI->getPointerOperand()), MachineMemOperand::MOLoad,
        LLT::scalar(Bits), LI->getAlign());
    MIB.addMemOperand(MMO);
  } else if (Kernel && (isCallTo(I, "llvm.vgpu.iload.component") ||
                        isCallTo(I, "llvm.vgpu.fload.component"))) {
    auto *CB = cast<CallBase>(I);
    auto *AlignC = dyn_cast<ConstantInt>(CB->getArgOperand(2));
    auto *Vol = dyn_cast<ConstantInt>(CB->getArgOperand(3));
    auto F = MachineMemOperand::MOLoad;
    if (Vol && Vol->isOne())
      F |= MachineMemOperand::MOVolatile;
    // Align accepts only powers of two, so a missing, zero or odd alignment argument falls back to
    // 1. An argument of 8 is kept, one of 12 becomes 1.
    uint64_t Al = AlignC && AlignC->getZExtValue() &&
                          isPowerOf2_64(AlignC->getZExtValue())
                      ? AlignC->getZExtValue()
                      : 1;
    MIB.addMemOperand(MF->getMachineMemOperand(MachinePointerInfo(), F,
                                               LLT::scalar(Bits), Align(Al)));
  }
  return true;
}

// Whether a store of I through base R writes constant registers: R is a
// numbered slot of the constant file, or the constant-class register of the
// global variable I stores to (placed by the constant-register allocation).
bool VGPUFastISel::isConstFileBase(Register R, const Instruction *I) const {
  if (R.isPhysical())
    return VGPURegisterInfo::isFullSlot(VGPURegisterInfo::toArchReg(R));
  auto *SI = dyn_cast_or_null<StoreInst>(I);
  return R.isVirtual() && SI && isa<GlobalVariable>(SI->getPointerOperand()) &&
         VGPURegisterInfo::isConstRegClass(MRI.getRegClass(R));
}

bool VGPUFastISel::emitStore(MVT VT, Register First, AddressRecord A,
                             bool DropHints, bool WideLocal, bool Scope, bool X,
                             const Instruction *I) {
  unsigned N = VTM.getTypeComponentCount(VT);
  noteMemoryAccess(A.AddrSpace, A.AddrSpace == 4);
  if (VTM.getSelectorSettings().ScratchMemory && A.AddrSpace == 3 &&
      A.BaseKind == AddressRecord::RegBase && ScratchBase)
    rebaseLocalToScratch(*this, A, ScratchBase, DL, MRI);

  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  if (E == MVT::i1)
    E = MVT::i8;
  SmallVector<Register, 32> Slots;
  // Every component is first brought into a general register, and Slots keeps the register to
  // store, which need not be First plus K any more.
  for (unsigned K = 0; K != N && K < 32; ++K) {
    Register R(First.id() + K);
    copyToGPR(R, E);
    Slots.push_back(R);
  }
  if (!E.isInteger() && !E.isFloatingPoint())
    return false;
  unsigned Bits = E.getSizeInBits();
  if (E.isInteger() && Bits != 8 && Bits != 16 && Bits != 32)
    VGPU_UNREACHABLE("a store of an integer size without a store opcode");
  bool IsFP = E.isFloatingPoint();
  unsigned Form = getMemoryForm(A, true, WideLocal, Scope, X);
  unsigned Opc = getMemoryOpcode(true, Bits, IsFP, Form);

  unsigned Attr18 = VTM.getFunctionAttr(FuncInfo.Fn, 18);
  // One instruction normally writes up to four components. When attribute 18 is 2, stack stores
  // write one at a time: four floats at offset 0 become four stores at 0, 4, 8 and 12 instead of a
  // single one at 0.
  unsigned Group = Attr18 == 2 && A.AddrSpace == 0 ? 1 : 4;
  bool Is64 = ST.is64Bit();
  for (unsigned G = 0; G < N; G += Group) {
    unsigned Len = std::min(Group, N - G);
    if (A.BaseKind == AddressRecord::RegBase) {
      // A constant-space global whose record names its constant registers
      // keeps them as its base: the store writes those registers.
      if (A.AddrSpace == 2 &&
          (isConstFileBase(A.Base, I) ||
           (A.GV && VTM.getSelectorSettings().ConstantSpace.count(A.GV)))) {
        A.GV = nullptr;
      } else if (Is64 && A.AddrSpace != 0 && A.AddrSpace != 3) {
        copyConstPairToGPR(A.Base, true);
        A.Base = toGPRBase(A.Base, A.AddrSpace);
      } else {
        A.Base = toGPRBase(A.Base, A.AddrSpace);
      }
    }
    // The check is repeated for each group, since a large value may start inside the 13-bit range
    // and run out of it.
    if (!fitsSigned(A.Offset, 13))
      foldLargeOffset(A, A.Offset);

    bool ConstFile = A.AddrSpace == 2 &&
                     A.BaseKind == AddressRecord::RegBase &&
                     isConstFileBase(A.Base, I);
    MachineInstrBuilder MIB =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc));
    if (ConstFile) {
      VGPU_ASSERT(I, "a constant-file store without its instruction");
      auto *SI = dyn_cast<StoreInst>(I);
      auto *GV =
          SI ? dyn_cast<GlobalVariable>(SI->getPointerOperand()) : nullptr;
      VGPU_ASSERT(GV, "a constant-file store not through a global variable");
      Register GR = getRegForGlobal(GV);
      VGPU_ASSERT(GR, "a constant-file store without the global's registers");
      // The store writes Len registers of the constant file from the
      // global's first: no SSA values of the function (the entry defines
      // those that are read, as it does for every constant register), so
      // the preamble's blocks need not dominate their readers.
      MIB.addReg(Register(GR.id() + G)).addImm(0).addImm(0).addImm(0);
    } else {
      extendAddressTo64(A);
      addAddressOperands(MIB, A, Is64);
    }
    // The instruction has four value operands whatever the length. With three components the
    // fourth is the null register, marked undefined so that it counts as no real read, and Len
    // tells how many are stored.
    for (unsigned K = 0; K != 4; ++K)
      if (K < Len)
        MIB.addReg(Slots[G + K]);
      else
        MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
    MIB.addImm(Len).addImm(1);
    // The offset moves on in bytes: a group of four 32-bit components adds 16. Constant-file
    // stores do not use it and count registers by G instead.
    A.Offset += int32_t(Len * (Bits / 8));
    if (DropHints)
      clearRegHints(Slots[G], Len);
  }
  return true;
}

// The address is folded first, and what it found decides the route: structures are loaded member
// by member, promoted loads and register-resident constants are read from registers, and the rest
// becomes one load per component. A false result hands the instruction back to the caller as not
// selected.
bool VGPUFastISel::selectLoad(const LoadInst *I) {
  MVT VT;
  if (!getLegalValueType(I->getType(), VT))
    return false;
  AddressRecord A;
  if (!computeAddress(I->getPointerOperand(), A, 13, true))
    return false;
  bool Ordered = I->getOrdering() != AtomicOrdering::NotAtomic;
  unsigned Scope = VGPU::getSyncScopeCode(I->getContext(), I->getSyncScopeID());
  noteMemoryAccess(A.AddrSpace, A.AddrSpace == 4 || I->getAlign().value() <= 2);

  if (auto *STy = dyn_cast<StructType>(I->getType())) {
    uint64_t Size = DL.getTypeAllocSize(STy);
    VGPU_ASSERT(Size % 4 == 0,
                "a structure load whose size is no word multiple");
    // Each register of the structure's group from its member's offset, so
    // that padding is skipped and the members stay where their users read
    // them.
    SmallVector<std::pair<uint64_t, MVT>, 16> Layout;
    // For { i32, i64 } the layout is 0, 8 and 12, which fills three consecutive registers and
    // skips the padding at 4. The offsets are added to the one saved in Base, not to each other.
    collectRegLayout(STy, 0, DL, TLI, Layout);
    Register R = getRegForValue(I);
    int32_t Base = A.Offset;
    for (unsigned K = 0; K != Layout.size(); ++K) {
      Register D(R.id() + K);
      A.Offset = Base + int32_t(Layout[K].first);
      if (!emitLoad(I, Layout[K].second, A, 0, false, &D, false, false))
        return false;
    }
    return true;
  }

  // An ordered load is bracketed by the fences of its order and scope.
  bool Fenced = Ordered && (ST.getChipFeatureFlags() & 0x20);
  unsigned Order = unsigned(I->getOrdering());
  if (Fenced)
    emitPreAtomicLoadFence(A.AddrSpace, Order, Scope);
  if (MDNode *Node = promotedToBuffer(I))
    return selectPromotedLoad(Node, I, A, false);
  // A constant-space global whose record is not live is read straight from its registers. The -1
  // says that the run starts at A.Base and not at a given register number.
  if (A.AddrSpace == 2 && A.GV) {
    VGPUValueRecord R;
    if (VTM.lookupGlobalRecord(A.GV, R) && !R.Live)
      return emitLoadFromRegs(I, A, -1);
  }

  unsigned N = VTM.getTypeComponentCount(VT);
  VGPU_ASSERT(N <= 4, "a load of more than four components");
  // An i64 is loaded as 32-bit words, so component K lies 4 * K bytes on. The element type, not
  // VT, determines that step in emitLoad.
  MVT E = VT == MVT::i64  ? MVT::i32
          : VT.isVector() ? VT.getVectorElementType()
                          : VT;
  if (E == MVT::i64)
    E = MVT::i32;
  Register R = getRegForValue(I);
  SmallVector<Register, 4> Regs;
  for (unsigned K = 0; K != N; ++K) {
    // The destinations are consecutive, because users of the value address its parts by counting
    // up from the first register.
    Register D(R.id() + K);
    if (!emitLoad(I, E, A, K, false, &D, Scope == 4, false))
      return false;
    Regs.push_back(D);
  }
  // The parts are tied together after all of them exist. A single component needs no combining.
  if (N >= 2 && !emitCombine(Regs))
    return false;
  if (Fenced)
    emitPostAtomicLoadFence(A.AddrSpace, Order, Scope);
  return true;
}

// Mirrors selectLoad: the address first, then structures by member, then everything else in groups
// of up to four components. The stored value is brought into registers before the first fence, so
// that the fences enclose only the store.
bool VGPUFastISel::selectStore(const StoreInst *I) {
  const Value *Val = I->getValueOperand();
  MVT VT;
  if (!getLegalValueType(Val->getType(), VT))
    return false;
  auto *VecT = dyn_cast<FixedVectorType>(Val->getType());
  // For a vector of more than four elements that has no other use, the placement hints are cleared
  // after the store instead of asking for each group of four to stay together.
  bool DropHints = VecT && VecT->getNumElements() > 4 && Val->hasOneUse();
  AddressRecord A;
  if (!computeAddress(I->getPointerOperand(), A, 13, false))
    return false;
  unsigned Scope = VGPU::getSyncScopeCode(I->getContext(), I->getSyncScopeID());
  noteMemoryAccess(A.AddrSpace, A.AddrSpace == 4 || I->getAlign().value() <= 2);

  if (auto *STy = dyn_cast<StructType>(Val->getType())) {
    uint64_t Size = DL.getTypeAllocSize(STy);
    VGPU_ASSERT(Size % 4 == 0,
                "a structure store whose size is no word multiple");
    SmallVector<std::pair<uint64_t, MVT>, 16> Layout;
    collectRegLayout(STy, 0, DL, TLI, Layout);
    // A zero or undefined structure has no register group to read. Each member gets its own
    // constant zero instead, so undefined members are stored as zero as well.
    bool Zero = isa<ConstantAggregateZero>(Val) || isa<UndefValue>(Val);
    Register R = Zero ? Register() : getRegForValue(Val);
    if (!Zero && !R)
      return false;
    int32_t Base = A.Offset;
    for (unsigned K = 0; K != Layout.size(); ++K) {
      MVT E = Layout[K].second;
      Register V(R.id() + K);
      if (Zero)
        V = E.isFloatingPoint()
                ? materializeFPConstant(
                      E,
                      cast<ConstantFP>(ConstantFP::get(
                          E == MVT::f16 ? Type::getHalfTy(Val->getContext())
                                        : Type::getFloatTy(Val->getContext()),
                          0.0)))
                : materializeIntConstant(E, 0);
      A.Offset = Base + int32_t(Layout[K].first);
      if (!emitStore(E, V, A, true, false, false, false, I))
        return false;
    }
    return true;
  }

  SmallVector<Register, 16> Regs;
  unsigned N = VTM.getTypeComponentCount(VT);
  if (isa<ConstantVector>(Val) || isa<ConstantDataVector>(Val) ||
      (isa<ConstantAggregateZero>(Val) && VecT)) {
    materializeConstantVector(cast<Constant>(Val), Regs);
  } else {
    Register R = getValueInRegister(VT, Val);
    if (!R)
      return false;
    for (unsigned K = 0; K != N; ++K)
      Regs.push_back(Register(R.id() + K));
  }
  // emitStore receives just the first register of a group and counts up from it. A gap would store
  // an unrelated register, so the sequence is checked here for both ways of filling Regs.
  for (unsigned K = 1; K < Regs.size(); ++K)
    VGPU_ASSERT(Regs[K].id() == Regs[K - 1].id() + 1,
                "store registers that are not consecutive");
  bool Ordered = I->getOrdering() != AtomicOrdering::NotAtomic;
  bool Fenced = Ordered && (ST.getChipFeatureFlags() & 0x20);
  unsigned Order = unsigned(I->getOrdering());
  if (Fenced)
    emitPreAtomicStoreFence(A.AddrSpace, Order, Scope);

  // Components are stored in their memory type: the words of an i64 as i32 and a boolean as a
  // byte.
  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  if (E == MVT::i64 || VT == MVT::i64)
    E = MVT::i32;
  if (E == MVT::i1)
    E = MVT::i8;
  // Six floats become two stores: four components at offset 0 and two at offset 16. The first
  // register of each group stands for the rest of it.
  for (unsigned G = 0; G < N; G += 4) {
    unsigned Len = std::min(4u, N - G);
    MVT GVT = Len == 1 ? E : MVT::getVectorVT(E, Len);
    if (!GVT.isValid() || GVT == MVT::INVALID_SIMPLE_VALUE_TYPE)
      GVT = E;
    if (!emitStore(Len == 1 || GVT == E ? (Len == 1 ? E : GVT) : GVT, Regs[G],
                   A, DropHints, false, Scope == 4, false, I))
      return false;
    // The hint asks the allocator to keep the group's registers together, as one instruction
    // stores them.
    if (Len > 1 && Regs[G].isVirtual() && !DropHints)
      setRegGroupHint(Regs[G], 3, Len, 0);
    // emitStore worked on a copy of the record, so the advance to the next group has to be made
    // here too.
    A.Offset += int32_t(Len * (E.getSizeInBits() / 8));
  }
  if (Fenced)
    emitPostAtomicStoreFence(A.AddrSpace, Order, Scope);
  return true;
}

// The metadata node tells which registers hold the value: operand 0 is an index and operand 2 a
// mode, both 0 when absent. In mode 1 the index is an identifier to look up; in the others it is a
// register position. Mode 3 also asks for direct copies instead of register-relative moves.
bool VGPUFastISel::selectPromotedLoad(const MDNode *Node, const Instruction *I,
                                      AddressRecord &A, bool Flag) {
  Type *T = I->getType();
  Type *E = T->isVectorTy() ? cast<VectorType>(T)->getElementType() : T;
  // Both tests are needed. A pointer has a scalar size of 0 in LLVM and would pass the first one,
  // but its store size exceeds two bytes, so it is read from full registers.
  bool Half = E->getScalarSizeInBits() <= 16 &&
              alignTo(DL.getTypeStoreSize(E), DL.getABITypeAlign(E)) <= 2;
  uint64_t Base =
      Half ? VGPURegisterInfo::HalfSlotBase : VGPURegisterInfo::FullSlotBase;
  uint64_t Step = Half ? 2 : 1;
  auto *IndexC = Node->getNumOperands() > 0
                     ? mdconst::dyn_extract<ConstantInt>(Node->getOperand(0))
                     : nullptr;
  auto *ModeC = Node->getNumOperands() > 2
                    ? mdconst::dyn_extract<ConstantInt>(Node->getOperand(2))
                    : nullptr;
  uint64_t Index = IndexC ? IndexC->getZExtValue() : 0;
  uint64_t Mode = ModeC ? ModeC->getZExtValue() : 0;
  int64_t First;
  bool Copy = false;
  if (Mode == 1) {
    std::array<uint32_t, 5> Rec;
    bool Found = VTM.lookupIdRecord(uint32_t(Index), Rec);
    VGPU_ASSERT(Found, "a promoted load without its identifier record");
    // The record counts in steps that differ between the numberings: entry 5 means slot 5 of the
    // full registers but slot 10 of the half ones. In the other modes the index is already a slot
    // number and is added unscaled.
    First = int64_t(Base + Step * Rec[0]);
  } else {
    First = int64_t(Base + Index);
    Copy = Mode == 3;
  }
  // The base found by computeAddress is replaced here, while the offset it folded stays in A and
  // is used by emitLoadFromRegs.
  A.Base = VGPURegisterInfo::fromArchReg(uint32_t(First));
  return emitLoadFromRegs(I, A, First, Flag, Copy);
}

// Reads a value from a run of registers, one result register per element. The run starts at
// FirstReg, or at A.Base when FirstReg is -1. In copy mode the position is known now and plain
// copies suffice; otherwise the pointer's register is the index, and the moves go through the
// address register.
bool VGPUFastISel::emitLoadFromRegs(const Instruction *I, AddressRecord &A,
                                    int64_t FirstReg, bool Flag,
                                    bool CopyMode) {
  (void)Flag;
  Register D = getRegForValue(I);
  Type *T = I->getType();
  auto *VecT = dyn_cast<FixedVectorType>(T);
  Type *E = VecT ? VecT->getElementType() : T;
  unsigned Count = VecT ? VecT->getNumElements() : 1;
  VGPU_ASSERT(E->isPointerTy() || DL.getTypeSizeInBits(E) <= 32,
              "a register load of elements wider than 32 bits");
  MVT EVT = E->isPointerTy() ? MVT::i32 : TLI.getSimpleValueType(DL, E);
  if (EVT == MVT::i1)
    EVT = MVT::i8;
  unsigned U = getUniformityFlag(I);

  // BaseArch holds a slot number for a physical register but a register id for a virtual one. The
  // two must be turned back into a Register differently, which the code below does in both modes.
  uint32_t BaseArch =
      FirstReg == -1
          ? (A.Base.isPhysical() ? VGPURegisterInfo::toArchReg(A.Base)
                                 : A.Base.id())
          : uint32_t(FirstReg);
  if (CopyMode) {
    for (unsigned K = 0; K != Count; ++K) {
      // The folded offset is in bytes and the run is counted in registers of four bytes, so offset
      // 8 starts two registers on and element K follows K further.
      uint32_t S = BaseArch + unsigned(A.Offset) / 4 + K;
      Register Src = FirstReg == -1 && !A.Base.isPhysical()
                         ? Register(S)
                         : Register(VGPURegisterInfo::fromArchReg(S));
      if (EVT == MVT::i8)
        emitInst2(VGPU::CVTr, Register(D.id() + K), Src, 0x604,
                  getFlagsWithUniformity(I, 1, 0), true, false);
      else
        emitCopy(Register(D.id() + K), Src, true, true, 0);
    }
    return true;
  }

  // Register-relative: the pointer's register indexes the run.
  const Value *Ptr = getLoadStorePointerOperand(I);
  if (!Ptr && isa<CallBase>(I))
    Ptr = cast<CallBase>(I)->getArgOperand(0);
  VGPU_ASSERT(Ptr, "a register load without a pointer");
  if (auto *BC = dyn_cast<BitCastOperator>(Ptr))
    VGPU_ASSERT(BC->getSrcTy()->getPointerAddressSpace() ==
                    BC->getDestTy()->getPointerAddressSpace(),
                "an address-space-changing cast feeding a register load");
  Register Index = lookupValueReg(Ptr);
  // The pointer may not have been selected yet. It then gets fresh registers that are recorded as
  // its own, so that its definition writes the ones read here. A constant has no definition to do
  // so and is materialized instead.
  if (!Index) {
    unsigned N = getNumRegsForValue(Ptr);
    Index = N >= 2 ? createVirtualRegs(&VGPU::FullRCRegClass, N, 3)
                   : MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    if (!isa<Constant>(Ptr))
      updateValueMap(Ptr, Index, 1);
    else
      Index = getRegForValue(Ptr);
  }
  // The pointer counts bytes, but the register run counts elements. For 4-byte elements the shift
  // is 2, so byte 12 selects element 3. The lower bound of 1 keeps the logarithm defined. With
  // FirstReg at -1 the index is used unshifted.
  if (FirstReg != -1) {
    uint64_t Size = alignTo(DL.getTypeStoreSize(E), DL.getABITypeAlign(E));
    Register S = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst2(VGPU::ISHRri, S, Index, Log2_64(std::max<uint64_t>(Size, 1)), 0,
              true, false);
    Index = S;
  }
  bool HalfNumbering =
      DL.getTypeSizeInBits(E) <= 16 && !(ShaderFlags & FlagKind15);
  uint32_t NumBase = HalfNumbering ? VGPURegisterInfo::HalfSlotBase
                                   : VGPURegisterInfo::FullSlotBase;
  int64_t Dist = int64_t(BaseArch) - int64_t(NumBase);
  // A distant start is moved into the index, and the base goes back to the first slot. A run
  // starting 600 slots in adds 600 to the index, while one at 511 keeps its own base.
  if (Dist >= 512) {
    Register K = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst1(VGPU::IMOVri, K, Dist, 1, false);
    Register S = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst2(VGPU::IADDrr, S, Index, K, 0);
    Index = S;
    BaseArch = NumBase;
  }
  Register Base = VGPURegisterInfo::isFullSlot(BaseArch) ||
                          VGPURegisterInfo::isHalfSlot(BaseArch)
                      ? Register(VGPURegisterInfo::fromArchReg(BaseArch))
                      : Register(BaseArch);
  int32_t Offset = A.Offset;
  // Base and Offset are passed by address and may be changed, so the moves below must read them
  // after this call. They also read HW_A0, so nothing that writes that register may come between.
  emitMoveToAddressReg(Index, &Base, &Offset, U);
  unsigned Opc = VII.getMoveOpcode(EVT.SimpleTy, false, true, false);
  for (unsigned K = 0; K != Count; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc),
            Register(D.id() + K))
        .addReg(Base)
        .addReg(VGPU::HW_A0)
        .addImm(Offset + int32_t(K))
        .addImm(int64_t(getFlagsWithUniformity(I, 1, 0)));
  return true;
}

// Returns the register holding the address of a stack object, or 0, which tells FastISel that it
// was not handled. An alloca without a fixed frame object takes that way out before any code is
// emitted.
unsigned VGPUFastISel::fastMaterializeAlloca(const AllocaInst *AI) {
  if (!FuncInfo.StaticAllocaMap.count(AI))
    return 0;
  AddressRecord A;
  if (!computeAddress(AI, A, 13, false))
    return 0;
  unsigned N = getNumRegsForValue(AI);
  Register R = createVirtualRegs(&VGPU::FullRCRegClass, N, 0);
  if (N >= 2)
    for (unsigned K = 0; K != N; ++K)
      VII.setRegHint(*MF, Register(R.id() + K), {0, 0});
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDri), R)
      .addFrameIndex(A.FrameIndex)
      .addImm(0)
      .addImm(1);
  // The frame address itself fills one register. In a two-word pointer the second is cleared, and
  // the pair is then hinted as a group in place of the empty hints set above.
  if (N >= 2) {
    emitInst1(VII.getMoveOpcode(MVT::i32, true, false, false),
              Register(R.id() + 1), 0, 1, false);
    setRegGroupHint(R, 3, N, 0);
  }
  return R;
}

// Fills Regs with one register per element, in element order, discarding what it held, and returns
// the count. selectStore expects the registers to be consecutive, so no other virtual register
// should be created between two elements.
unsigned
VGPUFastISel::materializeConstantVector(const Constant *K,
                                        SmallVectorImpl<Register> &Regs) {
  auto *VT = cast<FixedVectorType>(K->getType());
  unsigned N = VT->getNumElements();
  Regs.assign(N, Register());
  for (unsigned E = 0; E != N; ++E) {
    const Constant *C = K->getAggregateElement(E);
    MVT EVT = TLI.getSimpleValueType(DL, VT->getElementType());
    if (EVT == MVT::i1)
      EVT = MVT::i8;
    // Integers are passed on sign-extended and floating-point values as they are. An undefined
    // element gets a register that nothing writes, which keeps its place in the sequence.
    if (auto *CI = dyn_cast_or_null<ConstantInt>(C))
      Regs[E] = materializeIntConstant(EVT, uint64_t(CI->getSExtValue()));
    else if (auto *CF = dyn_cast_or_null<ConstantFP>(C))
      Regs[E] = materializeFPConstant(EVT, CF);
    else if (C && !isa<UndefValue>(C))
      VGPU_UNREACHABLE("a constant vector element that is no number");
    else
      Regs[E] = MRI.createVirtualRegister(getRegClassForVT(EVT));
  }
  return N;
}

// Returns the first register of V in a form that a store can read, or an empty one on failure.
// Constants are moved into new registers, globals yield their address, and other values keep their
// registers unless those belong to a constant class.
Register VGPUFastISel::getValueInRegister(MVT VT, const Value *V) {
  MVT E = VTM.getComponentVT(VT);
  VGPU_ASSERT(!E.isVector(), "a vector component type");
  if (E == MVT::i1)
    E = MVT::i8;
  // An i64 is held as full 32-bit words, so its class is set here. Its constants also skip the
  // single move below, which would fill just one register.
  const TargetRegisterClass *RC =
      VT == MVT::i64 ? &VGPU::FullRCRegClass : getRegClassForVT(E);
  if (auto *CI = dyn_cast<ConstantInt>(V); CI && VT != MVT::i64) {
    // Bytes move through the half-precision move; a true boolean is 1.
    Register R =
        MRI.createVirtualRegister(E == MVT::i8 ? &VGPU::HalfRCRegClass : RC);
    emitInst1(VII.getMoveOpcode(E.SimpleTy, true, false, false), R,
              CI->getType()->isIntegerTy(1) ? int64_t(CI->getZExtValue())
                                            : CI->getSExtValue(),
              1, false);
    return R;
  }
  if (auto *CF = dyn_cast<ConstantFP>(V)) {
    Register R = MRI.createVirtualRegister(RC);
    const ConstantFP *K = CF;
    // The move takes an immediate of its own precision, so a constant of a wider type is first
    // rounded to half, by way of single.
    if (E == MVT::f16 && !CF->getType()->isHalfTy()) {
      APFloat F = CF->getValueAPF();
      bool Lost;
      F.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Lost);
      F.convert(APFloat::IEEEhalf(), APFloat::rmNearestTiesToEven, &Lost);
      K = ConstantFP::get(V->getContext(), F);
    }
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(VII.getMoveOpcode(E.SimpleTy, true, false, false)), R)
        .addFPImm(K)
        .addImm(1);
    return R;
  }
  if (auto *GV = dyn_cast<GlobalValue>(V)) {
    AddressRecord A;
    if (!computeAddress(GV, A, 13, false))
      return Register();
    // Without a symbol record the computed address is the value wanted. A global that has one goes
    // on to the general path below.
    if (!findSymbolRecord(GV))
      return A.Base;
  }
  Register R = getRegForValue(V);
  if (!R)
    return R;
  // Only registers of a constant class are copied, component by component, into a new consecutive
  // group; all others are returned unchanged.
  if (!VGPURegisterInfo::isConstRegClass(getRegClassOf(R)))
    return R;
  unsigned N = VTM.getTypeComponentCount(VT);
  Register F = createVirtualRegs(RC, N, 3);
  if (N == 1)
    F = F ? F : MRI.createVirtualRegister(RC);
  unsigned Opc = VII.getMoveOpcode(E.SimpleTy, false, false, false);
  for (unsigned K = 0; K != N; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc),
            Register(F.id() + K))
        .addReg(Register(R.id() + K))
        .addImm(1);
  return F;
}
