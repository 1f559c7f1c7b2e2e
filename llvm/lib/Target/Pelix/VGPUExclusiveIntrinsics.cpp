//===- VGPUExclusiveIntrinsics.cpp - Exclusive and thread accesses -------===//
//
// Exclusive loads open a reservation and exclusive stores return whether it
// held; thread loads and stores bypass sharing between work items, the
// stores with a memory order and scope. All address global memory: one
// register, or a pair in 64-bit mode (a one-register pointer gets a zero
// high word). The vector forms move two 32-bit words; each instruction has
// four value slots, HW_NULL0 where nothing goes.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUFenceTables.h"
#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

bool isVectorForm(const CallBase *CI) {
  return isCallTo(CI, "llvm.vgpu.vec.Ldx") ||
         isCallTo(CI, "llvm.vgpu.vec.Stx") ||
         isCallTo(CI, "llvm.vgpu.vec.ldthr") ||
         isCallTo(CI, "llvm.vgpu.vec.stthr");
}

void checkVectorType(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  VGPU_ASSERT(VT && VT->getNumElements() == 2 &&
                  VT->getElementType()->isIntegerTy(32),
              "a vector exclusive or thread access of other than <2 x i32>");
}

} // namespace

bool VGPUFastISel::selectLoadExclusive(const CallBase *CI) {
  return emitExclusiveOrThreadLoad(CI, false);
}

bool VGPUFastISel::selectLoadThread(const CallBase *CI) {
  return emitExclusiveOrThreadLoad(CI, true);
}

bool VGPUFastISel::emitExclusiveOrThreadLoad(const CallBase *CI, bool Thread) {
  VTM.setMemorySyncFlag(false);
  bool Vec = isVectorForm(CI);
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  if (Vec)
    checkVectorType(CI->getType());
  AddressRecord A;
  const Value *Ptr = CI->getArgOperand(0);
  if (!computeAddress(Ptr, A, 13, true))
    return false;
  VGPU_ASSERT(A.AddrSpace == 1,
              "an exclusive or thread load of memory other than global");
  bool Is64 = ST.is64Bit();
  Register Base = A.Base;
  if (Is64 && getNumRegsForValue(Ptr) == 1) {
    Register P = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
    if (Thread) {
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(VGPU::ZEROINIT_HIREG), P)
          .addReg(Register(P.id() + 1), RegState::Define | RegState::Implicit)
          .addReg(Base)
          .addImm(0)
          .addImm(0)
          .addImm(0);
    } else {
      emitInst1(VGPU::IMOVrr, P, Base, 0);
      emitInst1(VGPU::IMOVri, Register(P.id() + 1), 0, 0, false);
    }
    Base = P;
  }
  Register R = getRegForValue(CI);
  if (!R)
    return false;
  if (Vec)
    setRegGroupHint(R, 3, 2, 0);
  if (Is64)
    copyConstPairToGPR(Base, true);
  else
    copyConstRegToGPR(Base);

  unsigned Opc = Thread ? (Vec ? (Is64 ? VGPU::VLOADTHRg64 : VGPU::VLOADTHRg)
                               : (Is64 ? VGPU::ILOADTHRg64 : VGPU::ILOADTHRg))
                        : (Vec ? (Is64 ? VGPU::VLOADXg64 : VGPU::VLOADXg)
                               : (Is64 ? VGPU::ILOADXg64 : VGPU::ILOADXg));
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), R);
  // The slots past the two words take dead registers: the definitions of
  // these opcodes are general registers, which the null registers are not.
  if (Vec)
    MIB.addReg(Register(R.id() + 1), RegState::Define)
        .addReg(MRI.createVirtualRegister(&VGPU::FullRCRegClass),
                RegState::Define | RegState::Dead)
        .addReg(MRI.createVirtualRegister(&VGPU::FullRCRegClass),
                RegState::Define | RegState::Dead);
  MIB.addReg(Base);
  if (Is64)
    MIB.addReg(Register(Base.id() + 1));
  MIB.addImm(A.Offset).addImm(Vec ? 2 : 1).addImm(1);
  return true;
}

// The address registers of a store: a new register (a pair in 64-bit mode)
// copied from the folded base.
Register VGPUFastISel::copyStoreAddress(const Value *Ptr, Register Base,
                                        unsigned Extra) {
  bool Is64 = ST.is64Bit();
  Register First =
      createVirtualRegs(&VGPU::FullRCRegClass, (Is64 ? 2 : 1) + Extra, 3);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(TargetOpcode::COPY),
          First)
      .addReg(Base);
  if (Is64) {
    Register Hi(First.id() + 1);
    if (getNumRegsForValue(Ptr) == 1)
      emitInst1(VGPU::IMOVri, Hi, 0, 0, false);
    else
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(TargetOpcode::COPY), Hi)
          .addReg(Register(Base.id() + 1));
  }
  return First;
}

// The common part of the exclusive and thread stores: the folded address
// of the global pointer and the value's register W in general registers.
bool VGPUFastISel::prepareGlobalStore(const CallBase *CI, AddressRecord &A,
                                      Register &W) {
  VTM.setMemorySyncFlag(false);
  const Value *Val = CI->getArgOperand(1);
  MVT VT;
  if (!getLegalValueType(Val->getType(), VT))
    return false;
  if (isVectorForm(CI))
    checkVectorType(Val->getType());
  if (!computeAddress(CI->getArgOperand(0), A, 13, true))
    return false;
  VGPU_ASSERT(A.AddrSpace == 1,
              "an exclusive or thread store to memory other than global");
  W = getRegForOperand(Val);
  if (!W)
    return false;
  copyToGPR(W, VT);
  return true;
}

// The address (a pair in 64-bit mode), the offset, the four value slots
// (one or two words, HW_NULL0 in the rest), the count and the flags.
void VGPUFastISel::addGlobalStoreOperands(MachineInstrBuilder &MIB,
                                          Register Addr, int32_t Offset,
                                          Register W, bool Vec,
                                          uint64_t Flags) {
  MIB.addReg(Addr);
  if (ST.is64Bit())
    MIB.addReg(Register(Addr.id() + 1));
  MIB.addImm(Offset).addReg(W);
  if (Vec)
    MIB.addReg(Register(W.id() + 1));
  else
    MIB.addReg(VGPU::HW_NULL0, RegState::Undef);
  MIB.addReg(VGPU::HW_NULL0, RegState::Undef)
      .addReg(VGPU::HW_NULL0, RegState::Undef)
      .addImm(Vec ? 2 : 1)
      .addImm(int64_t(Flags));
}

bool VGPUFastISel::selectStoreExclusive(const CallBase *CI) {
  AddressRecord A;
  Register W;
  if (!prepareGlobalStore(CI, A, W))
    return false;
  bool Vec = isVectorForm(CI);
  bool Is64 = ST.is64Bit();
  Register Addr = copyStoreAddress(CI->getArgOperand(0), A.Base, 1);
  Register Status(Addr.id() + (Is64 ? 2 : 1));

  bool Used = !CI->use_empty();
  uint32_t Low = 1 | 1 << 12 | (Vec ? 1 << 17 : 0);
  uint64_t Flags = uint64_t(Used ? 0 : 1u << 26) << 32 | Low;
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(Is64 ? VGPU::ISTOREXg64 : VGPU::ISTOREXg), Status);
  addGlobalStoreOperands(MIB, Addr, A.Offset, W, Vec, Flags);

  if (Used) {
    // A status that only decides branches (and kills) is a predicate.
    bool Branch = false, Other = false;
    for (const User *U : CI->users()) {
      if (isa<BranchInst>(U))
        Branch = true;
      else if (isa<Instruction>(U) && !isCallTo(U, "llvm.vgpu.kill"))
        Other = true;
    }
    // The users were selected first (selection runs from the bottom up):
    // the status goes into the register they read.
    Register R = getRegForValue(CI);
    if (!R)
      return false;
    if (Branch && !Other) {
      Register P = getRegClassOf(R) == &VGPU::PredRCRegClass
                       ? R
                       : MRI.createVirtualRegister(&VGPU::PredRCRegClass);
      emitInst(VGPU::ICMP32ri, P, {reg(Status), imm(1), imm(4)},
               Low | 1u << 24);
      if (P != R)
        updateValueMap(CI, P, 1);
    } else {
      VII.emitCopy(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), R, Status,
                   false);
    }
  }
  if (ST.hasPostStoreFence())
    emitSyncInst(VGPU::FENCEggpu);
  return true;
}

bool VGPUFastISel::selectStoreThread(const CallBase *CI) {
  auto *OrderC = dyn_cast<ConstantInt>(CI->getArgOperand(2));
  auto *ScopeC = dyn_cast<ConstantInt>(CI->getArgOperand(3));
  VGPU_ASSERT(OrderC && ScopeC,
              "a thread store whose order or scope is not a constant");
  AddressRecord A;
  Register W;
  if (!prepareGlobalStore(CI, A, W))
    return false;
  bool Vec = isVectorForm(CI);
  bool Is64 = ST.is64Bit();
  Register Addr = copyStoreAddress(CI->getArgOperand(0), A.Base, 0);

  unsigned Order = unsigned(OrderC->getZExtValue());
  unsigned Scope = unsigned(ScopeC->getZExtValue());
  bool Fenced = Order != 0 && ST.hasSVM();
  if (Fenced)
    if (unsigned Opc = VGPU::lookupFence(VGPU::PreStoreFences, Order, Scope,
                                         isMk4OrLater()))
      emitSyncInst(Opc);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(Is64 ? VGPU::ISTORETHRg64 : VGPU::ISTORETHRg));
  addGlobalStoreOperands(MIB, Addr, A.Offset, W, Vec, 1);
  if (Fenced)
    if (unsigned Opc = VGPU::lookupFence(VGPU::PostStoreFences, Order, Scope,
                                         isMk4OrLater()))
      emitSyncInst(Opc);
  if (ST.hasPostStoreFence())
    emitSyncInst(VGPU::FENCEggpu);
  return true;
}
