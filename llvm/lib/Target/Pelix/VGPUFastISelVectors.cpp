//===- VGPUFastISelVectors.cpp - Vector elements and address arithmetic --===//
//
// A vector lives in consecutive registers, so an element at a constant
// index is usually just the register at that index; a computed index reads
// or writes relative to the address register HW_A0. GEPs become adds of
// scaled indices to a base register.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"

#include "VGPUBreakComplexExprUtils.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Operator.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

// Emits code for element access, shuffles, struct fields and address arithmetic.
// selectMemoryInstruction picks the routine by opcode. The routines get their registers from
// getRegForValue and rely on a group being consecutive, so a constant extract can often be
// answered by mapping the result onto the vector's own register. A computed index needs a fixed
// order: tie the group, load the address register, do the relative move, then name the whole group
// in EXTENDREGUSE instructions. Addresses are summed in 32 bits and widened at the end.
extern cl::opt<bool> EnableSamplerVecCopyOpt;

namespace {

// The index of a relative access: a base value and the constant second
// operands of up to six nested adds (non-negative ones only).
const Value *splitIndex(const Value *V, int32_t &Offset) {
  // For i + 2 + 1 the walk adds 1, then 2, and returns i with Offset raised by 3; the caller must
  // start Offset at 0. A constant on the left of an add ends the walk.
  for (unsigned Depth = 0; Depth != 6; ++Depth) {
    auto *Op = dyn_cast<Operator>(V);
    if (!Op || Op->getOpcode() != Instruction::Add)
      break;
    auto *C = dyn_cast<ConstantInt>(Op->getOperand(1));
    if (!C || C->isNegative())
      break;
    Offset += int32_t(C->getSExtValue());
    V = Op->getOperand(0);
  }
  return V;
}

// Bits 31-37 of a relative move's flags: the registers of its range.
uint64_t rangeBits(unsigned N) {
  // Both parts together equal N shifted left by 31: a range of 5 sets bits 31 and 33.
  return uint64_t(N & 1) << 31 | uint64_t(N >> 1) << 32;
}

bool isSamplerCall(const Value *V) {
  for (const char *Name :
       {"llvm.vgpu.mk2samplergq", "llvm.vgpu.fsampler", "llvm.vgpu.gather4",
        "llvm.vgpu.isampler", "llvm.vgpu.sampler", "llvm.vgpu.samplergp",
        "llvm.vgpu.samplergq"})
    if (isCallTo(V, Name))
      return true;
  return false;
}

} // namespace

// The return value tells whether the instruction is handled here, Done whether it was selected; on
// false Done has not been written. Address spaces above 5 are left to the caller, whichever side
// of a cast they are on.
bool VGPUFastISel::selectMemoryInstruction(const Instruction *I, bool &Done) {
  if (const Value *Ptr = getLoadStorePointerOperand(I))
    if (Ptr->getType()->getPointerAddressSpace() > 5)
      return false;
  switch (I->getOpcode()) {
  case Instruction::Load:
    Done = selectLoad(cast<LoadInst>(I));
    return true;
  case Instruction::Store:
    Done = selectStore(cast<StoreInst>(I));
    return true;
  case Instruction::GetElementPtr:
    if (cast<GetElementPtrInst>(I)->getAddressSpace() > 5)
      return false;
    Done = selectGetElementPtr(cast<GetElementPtrInst>(I));
    return true;
  case Instruction::ExtractElement:
    Done = selectExtractElement(cast<ExtractElementInst>(I));
    return true;
  case Instruction::InsertElement:
    Done = selectInsertElement(cast<InsertElementInst>(I));
    return true;
  case Instruction::ShuffleVector:
    Done = selectShuffleVector(cast<ShuffleVectorInst>(I));
    return true;
  case Instruction::ExtractValue:
    Done = selectExtractValue(cast<ExtractValueInst>(I));
    return true;
  case Instruction::AddrSpaceCast:
    for (const Value *V : {static_cast<const Value *>(I->getOperand(0)),
                           static_cast<const Value *>(I)})
      if (V->getType()->getPointerAddressSpace() > 5)
        return false;
    Done = selectAddrSpaceCast(I);
    return true;
  case Instruction::PtrToInt:
  case Instruction::IntToPtr:
  case Instruction::BitCast:
    for (const Value *V : {static_cast<const Value *>(I->getOperand(0)),
                           static_cast<const Value *>(I)})
      if (V->getType()->isPointerTy() &&
          V->getType()->getPointerAddressSpace() > 5)
        return false;
    if (I->getOpcode() == Instruction::BitCast) {
      Done = selectBitCast(I);
      return true;
    }
    Done = bool(selectPtrIntCast(I, I->getOpcode()));
    return true;
  default:
    return false;
  }
}

bool VGPUFastISel::selectExtractElement(const ExtractElementInst *I) {
  const Value *V = I->getVectorOperand();
  // The result's register is requested even though an alias may replace it: its hint is tested
  // below, and updateValueMap then redirects its uses.
  Register D = getRegForValue(I, nullptr, Register(), true);
  unsigned U = getUniformityFlag(I);
  auto *K = dyn_cast<ConstantInt>(I->getIndexOperand());

  if (!K) {
    Register R = getRegForValue(V);
    if (!R || !D)
      return false;
    unsigned N = countRegsForType(V->getType(), DL);
    // A hint gives the size of the group, which may differ from the vector's own count: word
    // 0x0102 means one register before, two after, so four in all. Without such a hint the count
    // of the type is used and the registers are tied now, because the relative move needs them
    // side by side.
    VGPURegHint H = R.isVirtual() ? VII.getRegHint(*MF, R) : VGPURegHint();
    if (H.Kind == 1 || H.Kind == 3 || H.Kind == 4 || H.Kind == 5)
      N = ((H.Word >> 8) & 0xff) + (H.Word & 0xff) + 1;
    else if (R.isVirtual())
      setRegGroupHint(R, 3, N, 0);
    for (unsigned J = 0; J != N; ++J) {
      Register M(R.id() + J);
      if (!M.isVirtual())
        continue;
      // The last immediate of each lane's definition gets bit 22. A register with no definition or
      // several yields null here, and copies are skipped, so those lanes stay unmarked.
      MachineInstr *Def = MRI.getUniqueVRegDef(M);
      if (Def && !Def->isCopy() && Def->getNumOperands() &&
          Def->getOperand(Def->getNumOperands() - 1).isImm()) {
        MachineOperand &F = Def->getOperand(Def->getNumOperands() - 1);
        F.setImm(F.getImm() | int64_t(1) << 22);
      }
    }
    int32_t C = 0;
    const Value *IndexV = splitIndex(I->getIndexOperand(), C);
    Register X = getRegForValue(IndexV);
    if (!X)
      return false;
    // C is passed by address, so the code below must use the value it holds after this call.
    emitMoveToAddressReg(X, nullptr, &C, U);
    Register Start = R;
    // A constant inside the group moves into the start register: for v[i + 1] with four registers
    // from 10, a C of 1 makes the move start at 11 with a range of 3 and offset 0. Other values
    // stay in the offset operand.
    if (C > 0 && unsigned(C) < N) {
      Start = Register(R.id() + unsigned(C));
      N -= unsigned(C);
      C = 0;
    }
    const TargetRegisterClass *DRC = getRegClassOf(D);
    bool Half = DRC == &VGPU::HalfRCRegClass || DRC == &VGPU::ByteRCRegClass;
    bool FP = I->getType()->isFloatTy();
    unsigned Opc =
        Half ? (I->getType()->isHalfTy() ? VGPU::HFMOVra : VGPU::HIMOVra)
             : (FP ? VGPU::FMOVra : VGPU::IMOVra);
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D)
        .addReg(Start)
        .addReg(VGPU::HW_A0)
        .addImm(C)
        .addImm(int64_t(1 | rangeBits(N) | uint64_t(U) << 60));
    static const unsigned Ext[] = {VGPU::EXTENDREGUSE, VGPU::EXTENDREGUSE2,
                                   VGPU::EXTENDREGUSE3, VGPU::EXTENDREGUSE4};
    // N may have been cut above, so the full size is worked out again. The move names only Start;
    // these instructions name every register of the group after it, which keeps the other lanes
    // alive up to the read. Six registers take one EXTENDREGUSE4 and one EXTENDREGUSE2.
    unsigned Total = countRegsForType(V->getType(), DL);
    if (H.Kind == 1 || H.Kind == 3 || H.Kind == 4 || H.Kind == 5)
      Total = ((H.Word >> 8) & 0xff) + (H.Word & 0xff) + 1;
    for (unsigned J = 0; J < Total; J += 4) {
      unsigned G = std::min(4u, Total - J);
      MachineInstrBuilder MIB =
          BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Ext[G - 1]));
      for (unsigned L = 0; L != G; ++L)
        MIB.addReg(Register(R.id() + J + L));
      MIB.addImm(int64_t(1 | uint64_t(U) << 60));
    }
    return true;
  }

  unsigned Idx = unsigned(K->getZExtValue());
  Type *ET = cast<VectorType>(V->getType())->getElementType();
  unsigned PerElem = countRegsForType(ET, DL);
  // Alias means that the result may simply be the vector's register. With several blocks, all
  // users except combine calls must be in this block and be neither PHIs nor create-map calls.
  bool Alias = NumBlocks <= 1;
  if (!Alias) {
    Alias = true;
    for (const User *Us : I->users()) {
      if (isCombineCall(Us))
        continue;
      auto *UI = dyn_cast<Instruction>(Us);
      if (!UI || isa<PHINode>(UI) || UI->getParent() != I->getParent() ||
          isCreateMapCall(UI))
        Alias = false;
    }
  }
  if (D && D.isVirtual()) {
    unsigned Kind = VII.getRegHint(*MF, D).Kind;
    // D already has its place in a group, and an alias would pull it out of that row, so it needs
    // a real copy.
    if (Kind == 3 || Kind == 4 || Kind == 5)
      Alias = false;
  }
  bool IsLdc = isCallTo(V, "llvm.vgpu.fldc") || isCallTo(V, "llvm.vgpu.ildc") ||
               isCallTo(V, "llvm.vgpu.sized.fldc") ||
               isCallTo(V, "llvm.vgpu.sized.ildc");
  Register R = lookupValueReg(V);
  // Results of the ldc calls and registers of a constant class are not aliased; they go on to the
  // copy below.
  if (Alias && !IsLdc) {
    if (!R)
      R = getRegForValue(V);
    if (R && !VGPURegisterInfo::isConstRegClass(getRegClassOf(R))) {
      // With <4 x float> at 20, index 2 maps to 22; i64 elements take two registers, so index 1
      // maps to first + 2. No code is emitted, and the non-combine uses are counted as folded.
      updateValueMap(I, Register(R.id() + Idx * PerElem), PerElem);
      addFoldCount(I, int(countNonCombineUses(I)));
      return true;
    }
  }
  if (EnableSamplerVecCopyOpt && (ShaderFlags & FlagKind1Or15) &&
      isSamplerCall(V)) {
    // The call gets its registers and bit 19 in its record, clear of the fold count in the low 16
    // bits; no copy is emitted on this path.
    getRegForValue(V);
    getRecord(cast<Instruction>(V))->Word0 |= 1u << 19;
    return true;
  }
  Register Src;
  if (isCreateMapCall(V)) {
    auto *CB = cast<CallBase>(V);
    // The element is simply an argument of the call, so it is read from there and this use of the
    // call counts as folded.
    addFoldCount(CB, 1);
    Src = getRegForValue(CB->getArgOperand(Idx));
  } else {
    if (!R)
      R = getRegForValue(V);
    Src = R ? Register(R.id() + Idx * PerElem) : Register();
  }
  if (!D || !Src)
    return false;
  for (unsigned J = 0; J != PerElem; ++J)
    emitCopy(Register(D.id() + J), Register(Src.id() + J), true, true, U);
  return true;
}

// Builds the result lane by lane in its own registers: lane J comes from E if J is the constant
// index, else from the old vector. With a computed index all lanes are copied first and the
// relative write then replaces one; the other order would overwrite the new element.
bool VGPUFastISel::selectInsertElement(const InsertElementInst *I) {
  Register D = getRegForValue(I, nullptr, Register(), true);
  if (!D)
    return false;
  const Value *V = I->getOperand(0), *E = I->getOperand(1);
  auto *VT = cast<FixedVectorType>(I->getType());
  unsigned N = VT->getNumElements();
  MVT EVT = TLI.getSimpleValueType(DL, VT->getElementType());
  if (EVT == MVT::i1)
    EVT = MVT::i8;
  unsigned U = getUniformityFlag(I);
  uint64_t Fl = 1 | uint64_t(U) << 60;
  auto *K = dyn_cast<ConstantInt>(I->getOperand(2));
  unsigned ImmMove = VII.getMoveOpcode(EVT.SimpleTy, true, false, false);
  unsigned RegMove = VII.getMoveOpcode(EVT.SimpleTy, false, false, false);
  // An undefined vector and a constant element get no register here, as immediates serve for their
  // lanes. The check below tells this from a register that could not be obtained.
  Register VR = isa<UndefValue>(V) ? Register() : getRegForValue(V);
  Register ER = isa<Constant>(E) ? Register() : getRegForValue(E);
  if ((!isa<UndefValue>(V) && !VR) || (!isa<Constant>(E) && !ER))
    return false;
  for (unsigned J = 0; J != N; ++J) {
    Register Dst(D.id() + J);
    if (K && K->getZExtValue() == J) {
      if (auto *CI = dyn_cast<ConstantInt>(E))
        emitInst1(ImmMove, Dst, CI->getSExtValue(), Fl, false);
      else if (auto *CF = dyn_cast<ConstantFP>(E))
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(ImmMove), Dst)
            .addFPImm(CF)
            .addImm(int64_t(Fl));
      else if (isa<UndefValue>(E) || isa<Constant>(E))
        emitInst1(ImmMove, Dst, 0, Fl, false);
      else
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                TII.get(TargetOpcode::COPY), Dst)
            .addReg(ER);
      continue;
    }
    // Lanes of an undefined vector are set to zero, so each has a definition before the group is
    // named as a whole.
    if (!VR)
      emitInst1(ImmMove, Dst, 0, Fl, false);
    else
      emitInst1(RegMove, Dst, Register(VR.id() + J), Fl);
  }
  if (!K) {
    // The relative write counts registers from Start, so the lanes must lie in a row; a group
    // already tied that way keeps its hint.
    VGPURegHint H = VII.getRegHint(*MF, D);
    if (!(H.Kind == 1 || H.Kind == 3 || H.Kind == 4 || H.Kind == 5))
      setRegGroupHint(D, 3, N, 0);
    int32_t C = 0;
    const Value *IndexV = splitIndex(I->getOperand(2), C);
    Register X = getRegForValue(IndexV);
    if (!X)
      return false;
    // The relative move reads its source from a register, so a constant element, an immediate
    // until now, is materialized.
    if (!ER)
      ER = getRegForValue(E);
    emitMoveToAddressReg(X, nullptr, &C, U);
    Register Start = D;
    unsigned Len = N;
    // With C = 1 and four lanes the range starts at D + 1 and has length 3.
    if (C > 0 && unsigned(C) < N) {
      Start = Register(D.id() + unsigned(C));
      Len -= unsigned(C);
    }
    const TargetRegisterClass *DRC = getRegClassOf(D);
    bool Half = DRC == &VGPU::HalfRCRegClass || DRC == &VGPU::ByteRCRegClass;
    bool FP = EVT == MVT::f32;
    unsigned Opc = Half ? (EVT == MVT::f16 ? VGPU::HFMOVar : VGPU::HIMOVar)
                        : (FP ? VGPU::FMOVar : VGPU::IMOVar);
    MachineInstrBuilder Rel =
        BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc))
            .addReg(Start)
            .addReg(VGPU::HW_A0)
            .addImm(0)
            .addReg(ER)
            .addImm(int64_t(1 | rangeBits(Len)));
    // The write may land on any lane of the range: name the others so that
    // their definitions stay above it and their reads below it.
    for (unsigned J = 1; J < Len; ++J)
      Rel.addReg(Register(Start.id() + J), RegState::Implicit);
    static const unsigned Ext[] = {VGPU::EXTENDREGUSE, VGPU::EXTENDREGUSE2,
                                   VGPU::EXTENDREGUSE3, VGPU::EXTENDREGUSE4};
    for (unsigned J = 0; J < N; J += 4) {
      unsigned G = std::min(4u, N - J);
      MachineInstrBuilder MIB =
          BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Ext[G - 1]));
      for (unsigned L = 0; L != G; ++L)
        MIB.addReg(Register(D.id() + J + L));
      MIB.addImm(1);
    }
  }
  return true;
}

bool VGPUFastISel::selectShuffleVector(const ShuffleVectorInst *I) {
  if (isa<UndefValue>(I->getShuffleMaskForBitcode()))
    return false;
  Register D = getRegForValue(I);
  if (!D)
    return false;
  const Value *A = I->getOperand(0), *B = I->getOperand(1);
  // Mask values count through both operands, so the border is the length of A and not of the
  // result, which may differ: with NA = 4, mask value 6 is lane 2 of B.
  unsigned NA = cast<FixedVectorType>(A->getType())->getNumElements();
  auto *VT = cast<FixedVectorType>(I->getType());
  MVT EVT = TLI.getSimpleValueType(DL, VT->getElementType());
  if (EVT == MVT::i1)
    EVT = MVT::i8;
  unsigned ImmMove = VII.getMoveOpcode(EVT.SimpleTy, true, false, false);
  unsigned RegMove = VII.getMoveOpcode(EVT.SimpleTy, false, false, false);
  // An undefined or all-zero operand needs no register; its empty AR or BR turns the lanes taken
  // from it into immediate zeros.
  auto IsZero = [](const Value *X) {
    return isa<UndefValue>(X) || isa<ConstantAggregateZero>(X);
  };
  Register AR = IsZero(A) ? Register() : getRegForValue(A);
  Register BR = IsZero(B) ? Register() : getRegForValue(B);
  for (unsigned J = 0; J != VT->getNumElements(); ++J) {
    int S = I->getMaskValue(J);
    Register Dst(D.id() + J);
    if (S < 0) {
      // An undefined lane is a float zero.
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(VII.getMoveOpcode(MVT::f32, true, false, false)), Dst)
          .addFPImm(cast<ConstantFP>(
              ConstantFP::get(Type::getFloatTy(I->getContext()), 0.0)))
          .addImm(1);
      continue;
    }
    Register From = unsigned(S) < NA ? AR : BR;
    unsigned Lane = unsigned(S) < NA ? unsigned(S) : unsigned(S) - NA;
    if (!From)
      emitInst1(ImmMove, Dst, 0, 1, false);
    else
      emitInst1(RegMove, Dst, Register(From.id() + Lane), 1);
  }
  return true;
}

bool VGPUFastISel::selectExtractValue(const ExtractValueInst *I) {
  if (I->getNumIndices() != 1)
    return false;
  Register D = getRegForValue(I);
  const Value *S = I->getAggregateOperand();
  Register SR = getRegForValue(S);
  if (!D || !SR)
    return false;
  unsigned K = I->getIndices()[0];
  unsigned Offset = 0, Count = 1;
  // Fields follow one another from SR: for field 1 of {<4 x float>, float} Offset is 4 and Count
  // is 1. An array stays at offset 0, as materializeRegForValue accepts a single element only.
  if (auto *STy = dyn_cast<StructType>(S->getType())) {
    auto RegsOf = [](Type *T) {
      if (auto *VT = dyn_cast<FixedVectorType>(T))
        return unsigned(VT->getNumElements());
      return 1u;
    };
    for (unsigned J = 0; J != K; ++J)
      Offset += RegsOf(STy->getElementType(J));
    Count = RegsOf(STy->getElementType(K));
  }
  if (!Count)
    return true;
  unsigned U = getUniformityFlag(I);
  for (unsigned J = 0; J != Count; ++J)
    emitCopy(Register(D.id() + J), Register(SR.id() + Offset + J), true, true,
             U);
  return true;
}

bool VGPUFastISel::selectGetElementPtr(const GetElementPtrInst *I) {
  // The cast picks the overload for User, which also takes constant expressions; without it this
  // function would call itself.
  return selectGetElementPtr(static_cast<const User *>(I));
}

// B is the running sum of base and scaled indices. While it is empty the sum is zero, and the
// first term becomes B without an add.
bool VGPUFastISel::selectGetElementPtr(const User *U) {
  auto *GEP = cast<GEPOperator>(U);
  auto *I = dyn_cast<Instruction>(U);
  const Value *P = GEP->getPointerOperand();
  bool Promoted = I && promotedToBuffer(I);
  Register B;
  bool Known = false;
  AddressRecord A;

  if (auto *GV = dyn_cast<GlobalVariable>(P)) {
    if (!GV->getType()->isPointerTy())
      return false;
    // A plain global leaves Known unset and has its address computed below. For a promoted pointer
    // Known is set while B stays empty, so the result is the offset alone.
    if (!GV->isConstant() && GV->getAddressSpace() != 2 &&
        !VTM.isMappedValue(GV)) {
      // From the address computation below.
    } else if (Promoted) {
      Known = true;
    } else {
      VGPUValueRecord R;
      if (VTM.lookupGlobalRecord(GV, R)) {
        // A linked global takes the register of the record it points to; if that record is not
        // found or is Live, selection fails.
        if (R.Linked) {
          VGPUValueRecord LR;
          if (!VTM.lookupGlobalRecord(R.Linked, LR) || LR.Live)
            return false;
          B = Register(LR.FirstReg);
        } else {
          B = Register(R.FirstReg);
        }
        Known = true;
      }
    }
  }
  if (!Known) {
    bool Ok = computeAddress(P, A, 13, false, 1);
    if (Ok && A.BaseKind == AddressRecord::FrameBase) {
      B = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDri), B)
          .addFrameIndex(A.FrameIndex)
          .addImm(0)
          .addImm(1);
    } else if (Ok && A.BaseKind == AddressRecord::RegBase && A.Base) {
      B = A.Base;
    } else {
      // Clears whatever the failed match left, since A.Offset is still added after the indices.
      A = AddressRecord();
      B = getRegForValue(P);
      if (!B)
        return false;
    }
    MVT BVT = MVT::i32;
    coerceRegToVT(BVT, B, BVT);
  }

  auto AddImm = [&](Register Base, int64_t Off) {
    Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    // Offsets below 1024, negative ones included as the comparison is signed, take the immediate
    // form; 4096 is loaded into a register first.
    if (Off < 1024) {
      copyToGPR(Base, MVT::i32);
      emitInst2(VGPU::IADDri, R, Base, Off, 1, true, false);
    } else {
      Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst1(VGPU::IMOVri, T, Off, 1, false);
      emitInst2(VGPU::IADDrr, R, Base, T, 1);
    }
    return R;
  };

  Type *T = GEP->getSourceElementType();
  bool First = true;
  for (auto It = gep_type_begin(GEP), E = gep_type_end(GEP); It != E; ++It) {
    const Value *Idx = It.getOperand();
    // Constant 64-bit indices are cut to 32 bits, in line with the 32-bit sums.
    if (auto *C = dyn_cast<ConstantInt>(Idx); C && C->getBitWidth() == 64)
      Idx = ConstantInt::get(Type::getInt32Ty(U->getContext()),
                             C->getValue().trunc(32));
    if (StructType *STy = It.getStructTypeOrNull()) {
      unsigned F = unsigned(cast<ConstantInt>(Idx)->getZExtValue());
      uint64_t Off = DL.getStructLayout(STy)->getElementOffset(F);
      // The offset comes from the struct's layout, padding included. Offset 0 emits nothing and
      // leaves B as it was, even if empty.
      if (Off) {
        if (!B) {
          B = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
          emitInst1(VGPU::IMOVri, B, int64_t(Off), 1, false);
        } else {
          B = AddImm(B, int64_t(Off));
        }
      }
      T = STy->getElementType(F);
      First = false;
      continue;
    }
    // The first index steps over the source element type; later ones over
    // the element of an array or vector.
    Type *ElemT = First ? T : It.getIndexedType();
    if (!First)
      T = ElemT;
    First = false;
    // The allocation size includes tail padding, so it is the distance between neighbouring
    // elements; index 3 over i32 gives an offset of 12.
    uint64_t Size = DL.getTypeAllocSize(It.getIndexedType());
    if (auto *C = dyn_cast<ConstantInt>(Idx)) {
      Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      int64_t Off = C->getSExtValue() * int64_t(Size);
      // A zero index still gets a register, so B is set after any constant array index, even for a
      // promoted pointer.
      if (C->isZero()) {
        if (!B)
          emitInst1(VGPU::IMOVri, R, 0, 1, false);
        else
          BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                  TII.get(TargetOpcode::COPY), R)
              .addReg(B);
      } else if (Off < 1024) {
        if (!B) {
          emitInst1(VGPU::IMOVri, R, Off, 1, false);
        } else {
          copyToGPR(B, MVT::i32);
          emitInst2(VGPU::IADDri, R, B, Off, 1, true, false);
        }
      } else {
        Register Tm = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
        emitInst1(VGPU::IMOVri, Tm, Off, 1, false);
        if (!B)
          emitInst1(VGPU::IMOVrr, R, Tm, 1);
        else
          emitInst2(VGPU::IADDrr, R, B, Tm, 1);
      }
      B = R;
      continue;
    }
    Register X = getRegForValue(Idx);
    if (!X)
      return false;
    Register Scaled = X;
    if (Size != 1) {
      Scaled = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      // A size of 16 becomes a shift by 4, a size of 12 a multiplication; a size of 1 skips both.
      // An index in a constant register is copied to a general one before the shift.
      if (isPowerOf2_64(Size)) {
        if (VGPURegisterInfo::isConstRegClass(getRegClassOf(X)))
          copyToGPR(X, MVT::i32);
        emitInst2(VGPU::ISHLri, Scaled, X, Log2_64(Size), 1 | 1u << 29, true,
                  false);
      } else {
        Register SizeReg = materializeIntConstant(MVT::i32, Size);
        emitMul32(Scaled, X, SizeReg, false);
      }
    }
    if (!B) {
      B = Scaled;
    } else {
      // At most one operand of the add may stay in a constant register, so if both are, one is
      // copied.
      if (VGPURegisterInfo::isConstRegClass(getRegClassOf(B)) &&
          VGPURegisterInfo::isConstRegClass(getRegClassOf(Scaled)))
        copyToGPR(Scaled, MVT::i32);
      Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst2(VGPU::IADDrr, R, B, Scaled, 1);
      B = R;
    }
  }
  // This is the constant that computeAddress split off the pointer operand, added once after all
  // indices.
  if (A.Offset) {
    if (!B)
      return false;
    B = AddImm(B, A.Offset);
  }
  if (!B)
    return false;

  // Create is true because U may be a constant expression: getRegForValue then hands out a
  // register to fill instead of materializing the expression.
  Register D = getRegForValue(U, nullptr, Register(), true);
  if (!D)
    return false;
  unsigned N = Promoted ? 1 : countRegsForType(U->getType(), DL);
  // A pointer of two registers gets the 32-bit sum in the first and zero in the second; a promoted
  // one has a single register, as in getNumRegsForValue.
  if (N < 2) {
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
            D)
        .addReg(B);
  } else {
    emitInst1(VGPU::IMOVrr, D, B, 1);
    emitInst1(VGPU::IMOVri, Register(D.id() + 1), 0, 1, false);
  }
  return true;
}
