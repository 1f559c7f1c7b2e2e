//===- VGPUCallLowering.cpp - Calls of functions and yields ---------------===//
//
// Arguments go one 32-bit component after the other through CC_VGPU: into
// the argument registers, then into stack slots at the stack pointer + 8
// between ADJCALLSTACKDOWN and ADJCALLSTACKUP. A small callee is called by
// CALL, a larger one (or a result of more than 16 components) by
// CALL_DYNAMIC, whose 32 definition slots carry result components 8 on.
// Calls carry the preserved-register mask, so allocation sees what a call
// clobbers.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/CallingConvLower.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetCallingConv.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalAlias.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// The kernel convention of the generated table is VGPUISelLowering.cpp's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "VGPUGenCallingConv.inc"
#pragma GCC diagnostic pop

namespace {

// One 32-bit component of the arguments.
struct ArgEntry {
  // The virtual register of this component: the argument's first register id plus the component
  // index.
  Register Reg;
  // The component as a constant, when it is one. A non-constant argument is stored here whole; it
  // matches neither constant kind in selectCall, so the register copy is used. Null leads there
  // too.
  const Value *V = nullptr;
  MVT VT;
  ISD::ArgFlagsTy Flags;
};

// The component K of a constant argument: the words of a 64-bit integer,
// the elements of a vector; null when there is none.
const Value *componentValue(const Value *A, unsigned K, LLVMContext &Ctx) {
  // Component 0 is the low word and component 1 the high word. 0x0000000500000007 gives 7 for K =
  // 0 and 5 for K = 1.
  if (auto *C = dyn_cast<ConstantInt>(A)) {
    if (C->getBitWidth() == 64) {
      uint64_t W = C->getZExtValue() >> (K ? 32 : 0);
      return ConstantInt::get(Type::getInt32Ty(Ctx), uint32_t(W));
    }
    // A narrower integer has one component; null for a higher K sends the caller to the register
    // copy.
    return K == 0 ? A : nullptr;
  }
  if (auto *C = dyn_cast<Constant>(A))
    if (A->getType()->isVectorTy())
      return C->getAggregateElement(K);
  return A;
}

// The registers a call preserves: the callee-saved list and the stack
// pointer.
const uint32_t *callPreservedMask(MachineFunction &MF) {
  // A set bit in a register mask means preserved. Each register has one bit: number 37 is bit 5 of
  // word 1.
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  uint32_t *Mask = MF.allocateRegMask();
  if (const MCPhysReg *CSR = TRI.getCalleeSavedRegs(&MF))
    for (; *CSR; ++CSR)
      Mask[*CSR / 32] |= 1u << (*CSR % 32);
  // The callee returns with the caller's stack pointer.
  Mask[VGPU::HW_SP / 32] |= 1u << (VGPU::HW_SP % 32);
  // Registers not marked above count as clobbered by the call, so a value that lives across it
  // cannot stay in them.
  return Mask;
}

} // namespace

// Adds one for each instruction with a result, block by block. The first call in a block,
// intrinsic calls included, adds 50 and ends the count for that block. A declaration has no blocks
// and yields 0. One value followed by a call gives 51, the first size at which selectCall stops
// using CALL.
unsigned VGPUFastISel::estimateCalleeSize(const Value *Callee) {
  auto *F = dyn_cast_or_null<Function>(Callee);
  if (!F)
    return 0; // nothing to walk
  unsigned S = 0;
  for (const BasicBlock &BB : *F)
    for (const Instruction &I : BB) {
      if (isa<CallBase>(I)) {
        S += 50;
        break;
      }
      if (!I.getType()->isVoidTy())
        ++S;
    }
  return S;
}

// Emits YIELD with the save function's address, the constant yield number and a zero. Argument 0
// must get a register, but that register is not an operand of YIELD. The module must already
// contain the save function, since it is looked up and not created here.
bool VGPUFastISel::selectYield(const CallBase *CI) {
  VTM.setFunctionAttr(FuncInfo.Fn, 6, 1);
  if (!getRegForValue(CI->getArgOperand(0)))
    return false;
  const Function *Save =
      FuncInfo.Fn->getParent()->getFunction("__vorx_internal_yield_save");
  VGPU_ASSERT(Save, "a yield without __vorx_internal_yield_save");
  auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  VGPU_ASSERT(C, "a yield whose number is not a constant integer");
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::YIELD))
      .addGlobalAddress(Save)
      .addImm(C->getSExtValue())
      .addImm(0);
  return true;
}

// Runs in fixed stages: split the arguments into components, assign locations, fill stack slots
// and registers, emit the call, then copy the result out. Returning false leaves the call to the
// fallback selector, as usual in FastISel.
bool VGPUFastISel::selectCall(const CallBase *CI) {
  if (isCallTo(CI, "llvm.vgpu.yield"))
    return selectYield(CI);
  // The callee: a function, or an alias's aliasee.
  const Value *Callee = CI->getCalledOperand()->stripPointerCasts();
  if (auto *GA = dyn_cast<GlobalAlias>(Callee))
    Callee = GA->getAliasee()->stripPointerCasts();
  // A callee that is still not a global after the casts and the alias are removed is an indirect
  // call, which is not handled here.
  auto *GV = dyn_cast<GlobalValue>(Callee);
  if (!GV)
    return false;
  MVT RetVT = MVT::isVoid;
  if (!CI->getType()->isVoidTy() && !getLegalValueType(CI->getType(), RetVT))
    return false;

  LLVMContext &Ctx = CI->getContext();
  SmallVector<ArgEntry, 16> Entries;
  for (unsigned I = 0, E = CI->arg_size(); I != E; ++I) {
    const Value *A = CI->getArgOperand(I);
    Register R = getRegForValue(A);
    if (!R || CI->paramHasAttr(I, Attribute::InReg) ||
        CI->paramHasAttr(I, Attribute::Nest))
      return false;
    MVT VT;
    if (!getLegalValueType(A->getType(), VT))
      return false;
    // The registers of one value have consecutive ids, so component K is R + K. A four-element
    // vector yields four entries that share the flags and the alignment of the whole type.
    unsigned N = std::max(1u, getNumRegsForValue(A));
    ISD::ArgFlagsTy Flags;
    if (CI->paramHasAttr(I, Attribute::ZExt))
      Flags.setZExt();
    if (CI->paramHasAttr(I, Attribute::SExt))
      Flags.setSExt();
    Flags.setOrigAlign(DL.getABITypeAlign(A->getType()));
    MVT CVT = VGPUTargetMachine::getComponentVT(VT);
    for (unsigned K = 0; K != N; ++K)
      Entries.push_back({Register(R.id() + K), componentValue(A, K, Ctx), CVT,
                         Flags});
  }

  SmallVector<CCValAssign, 16> Locs;
  CCState CC(CI->getCallingConv(), false, *MF, Locs, Ctx);
  // The value number given to the convention is the entry's index, and the loop over Locs uses it
  // to find the entry again. The check comes before ADJCALLSTACKDOWN, so a refusal here leaves no
  // open call frame.
  for (unsigned E = 0; E != Entries.size(); ++E)
    if (CC_VGPU(E, Entries[E].VT, Entries[E].VT, CCValAssign::Full,
                Entries[E].Flags, CC))
      return false;
  // Zero means that every component got a register; the stack adjustment pair is then left out
  // altogether.
  unsigned Bytes = CC.getStackSize();
  // The stack pointer is live into the block that passes stack arguments.
  if (Bytes && !FuncInfo.MBB->isLiveIn(VGPU::HW_SP))
    FuncInfo.MBB->addLiveIn(VGPU::HW_SP);
  if (Bytes)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(VGPU::ADJCALLSTACKDOWN))
        .addImm(Bytes)
        .addImm(0);

  SmallVector<Register, 8> ArgRegs;
  for (const CCValAssign &L : Locs) {
    ArgEntry &En = Entries[L.getValNo()];
    VGPU_ASSERT(L.getLocInfo() == CCValAssign::Full,
                "a call argument location that is not the full value");
    MVT VT = En.VT;
    if (L.isMemLoc()) {
      Register R = En.Reg;
      copyToGPR(R, VT);
      AddressRecord A;
      A.BaseKind = AddressRecord::RegBase;
      A.Base = VGPU::HW_SP;
      // The convention's offsets start at 0, so the first stack component lands at the stack
      // pointer + 8.
      A.Offset = int32_t(L.getLocMemOffset() + 8);
      if (!emitStore(VT, R, A, false, false, false, false, CI))
        return false;
      continue;
    }
    Register Loc = L.getLocReg();
    if (!getRegClassForVT(VT)) {
      errs() << "No register class exists for this type\n";
      return false;
    }
    // Collected to become implicit uses of the call. Without them the writes to these registers
    // would have no reader and could be removed.
    ArgRegs.push_back(Loc);
    auto Build = [&](unsigned Opc) {
      return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc),
                     Loc);
    };
    if (VT == MVT::i8) {
      Register R = En.Reg;
      copyToGPR(R, VT);
      // Bits 8 and up are cleared for the callee: 0x1FF arrives as 0xFF. The i8 test comes first,
      // so i8 constants are masked as well.
      Build(VGPU::HANDri).addReg(R).addImm(255).addImm(1);
    } else if (auto *C = dyn_cast_or_null<ConstantInt>(En.V)) {
      // A constant is moved straight into the argument register, with no read of its virtual
      // register. Types other than i32 take the half-register form.
      Build(VT == MVT::i32 ? VGPU::IMOVri : VGPU::HIMOVri)
          .addImm(C->getSExtValue())
          .addImm(0);
    } else if (auto *F = dyn_cast_or_null<ConstantFP>(En.V)) {
      Build(VT == MVT::f32 ? VGPU::FMOVri : VGPU::HFMOVri)
          .addFPImm(F)
          .addImm(0);
    } else {
      emitCopy(Loc, En.Reg, false, false, 0);
    }
  }

  unsigned S = estimateCalleeSize(Callee);
  unsigned N = RetVT == MVT::isVoid
                   ? 0
                   : VGPUTargetMachine::getTypeComponentCount(RetVT);
  MVT RetCVT = RetVT == MVT::isVoid ? RetVT : VGPUTargetMachine::getComponentVT(RetVT);
  Register First;
  if (N) {
    // The convention is asked for component 0 alone. The remaining components are taken from the
    // registers that follow First in the architectural numbering.
    SmallVector<CCValAssign, 1> RetLocs;
    CCState RC(CI->getCallingConv(), false, *MF, RetLocs, Ctx);
    ISD::ArgFlagsTy NoFlags;
    if (RetCC_VGPU(0, RetCVT, RetCVT, CCValAssign::Full, NoFlags, RC) ||
        !RetLocs[0].isRegLoc())
      VGPU_UNREACHABLE("a call result without a result register");
    First = RetLocs[0].getLocReg();
  }
  MachineInstrBuilder MIB;
  // Both limits must hold. A callee of size 50 with 16 result components uses CALL; size 51 or a
  // seventeenth component switches to CALL_DYNAMIC.
  if (S < 51 && N <= 16) {
    MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::CALL));
  } else {
    MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                  TII.get(VGPU::CALL_DYNAMIC));
    // Result components 8 on, in the slots of the result's precision.
    bool Full = N && VGPURegisterInfo::isFullPrecisionRC(getRegClassOf(First));
    // Full-precision components start at slot 0, others at slot 24. With 12 full components, slots
    // 0 to 3 define components 8 to 11; with 12 half components it is slots 24 to 27.
    unsigned B = Full ? 0 : 24;
    uint32_t L = N ? VGPURegisterInfo::toArchReg(First) : 0;
    for (unsigned I = 0; I != 32; ++I) {
      // N > 8 must be tested first: for N = 8 and B = 0 the unsigned bound B + N - 9 would wrap
      // and match every slot. Unused slots get a dead null register, which keeps the operand count
      // fixed.
      if (N > 8 && I >= B && I <= B + N - 9)
        MIB.addReg(VGPURegisterInfo::fromArchReg(L + 8 + (I - B)),
                   RegState::Define);
      else
        MIB.addReg(VGPU::HW_NULL0, RegState::Define | RegState::Dead);
    }
  }
  MIB.addGlobalAddress(GV, 0).addImm(0).addRegMask(callPreservedMask(*MF));
  for (Register R : ArgRegs)
    MIB.addReg(R, RegState::Implicit);
  // Components 0 to 7 are implicit definitions on either call form; CALL_DYNAMIC defines the later
  // ones in its slots.
  for (unsigned I = 0; I != N && I < 8; ++I)
    MIB.addReg(VGPURegisterInfo::fromArchReg(
                   VGPURegisterInfo::toArchReg(First) + I),
               RegState::Implicit | RegState::Define);

  if (Bytes)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(VGPU::ADJCALLSTACKUP))
        .addImm(Bytes)
        .addImm(0);
  if (!N)
    return true;
  Register R = getRegForOperand(CI);
  if (!R)
    return false;
  // The results leave their fixed registers at once, because a later call may overwrite them.
  for (unsigned I = 0; I != N; ++I)
    emitCopy(Register(R.id() + I),
             VGPURegisterInfo::fromArchReg(VGPURegisterInfo::toArchReg(First) + I),
             false, false, 0);
  return true;
}
