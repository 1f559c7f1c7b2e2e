//===- VGPUAtomicIntrinsics.cpp - Atomic read-modify-write ---------------===//
//
// The read-modify-write atomics of global (1) and local (3) memory: one
// atomic instruction of the address space on a 32-bit integer or float. The
// address is one register, or a pair in 64-bit mode whose second word is the
// instruction's second address operand (HW_NULL0 otherwise). A local pointer
// becomes a global address (the local-memory base plus the offset) when local
// memory lives in global memory. The compare-exchange reads the new value and
// the compare value as a register pair, the new value first.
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

using namespace llvm;

namespace {

enum class AtomicForm { Value, NoValue, CompareExchange };

struct AtomicRow {
  const char *Name;
  unsigned Global, Local;
  AtomicForm Form;
};

constexpr AtomicRow AtomicRows[] = {
    {"llvm.atomic.load.add", VGPU::AADDgu32, VGPU::AADDlu32, AtomicForm::Value},
    {"llvm.atomic.load.and", VGPU::AANDgu32, VGPU::AANDlu32, AtomicForm::Value},
    {"llvm.atomic.load.max", VGPU::AMAXgs32, VGPU::AMAXls32, AtomicForm::Value},
    {"llvm.atomic.load.min", VGPU::AMINgs32, VGPU::AMINls32, AtomicForm::Value},
    {"llvm.atomic.load.or", VGPU::AORgu32, VGPU::AORlu32, AtomicForm::Value},
    {"llvm.atomic.load.sub", VGPU::ASUBgu32, VGPU::ASUBlu32, AtomicForm::Value},
    {"llvm.atomic.load.umax", VGPU::AMAXgu32, VGPU::AMAXlu32,
     AtomicForm::Value},
    {"llvm.atomic.load.umin", VGPU::AMINgu32, VGPU::AMINlu32,
     AtomicForm::Value},
    {"llvm.atomic.load.xor", VGPU::AXORgu32, VGPU::AXORlu32, AtomicForm::Value},
    {"llvm.atomic.swap", VGPU::AXCHGgu32, VGPU::AXCHGlu32, AtomicForm::Value},
    {"llvm.vorx.atomic.xchgf", VGPU::AXCHGgu32, VGPU::AXCHGlu32,
     AtomicForm::Value},
    {"llvm.vgpu.atomic.dec.range", VGPU::ADECRANGEgu32, VGPU::ADECRANGElu32,
     AtomicForm::Value},
    {"llvm.vgpu.atomic.inc.range", VGPU::AINCRANGEgu32, VGPU::AINCRANGElu32,
     AtomicForm::Value},
    {"llvm.vorx.atomic.dec", VGPU::ADECgu32, VGPU::ADEClu32,
     AtomicForm::NoValue},
    {"llvm.vorx.atomic.inc", VGPU::AINCgu32, VGPU::AINClu32,
     AtomicForm::NoValue},
    {"llvm.atomic.cmp.swap", VGPU::ACMPXCHGgs32, VGPU::ACMPXCHGls32,
     AtomicForm::CompareExchange},
};

const AtomicRow *findAtomicRow(const CallBase *CI) {
  for (const AtomicRow &R : AtomicRows)
    if (isCallTo(CI, R.Name))
      return &R;
  return nullptr;
}

} // namespace

Register VGPUFastISel::getLocalMemBase() {
  if (!LocalMemBase) {
    unsigned N = ST.is64Bit() ? 2 : 1;
    LocalMemBase = createVirtualRegs(&VGPU::FullRCRegClass, N, 3);
  }
  return LocalMemBase;
}

bool VGPUFastISel::isCmpXchgRegPair(Register Compare, Register NewValue) {
  if (!Compare.isVirtual() || !NewValue.isVirtual())
    return false;
  // A combine group gives way: its hint is cleared over the whole group.
  for (Register R : {Compare, NewValue}) {
    VGPURegHint H = VII.getRegHint(*MF, R);
    if (H.Kind != 6)
      continue;
    unsigned Pos = (H.Word >> 8) & 0xff, After = H.Word & 0xff;
    clearRegHints(Register(R.id() - Pos), Pos + After + 1);
  }
  for (Register R : {Compare, NewValue}) {
    unsigned Kind = VII.getRegHint(*MF, R).Kind;
    if (Kind == 1 || (Kind >= 3 && Kind <= 5))
      return false;
  }
  return NewValue.id() + 1 == Compare.id() &&
         MRI.getRegClass(NewValue) == &VGPU::FullRCRegClass;
}

bool VGPUFastISel::selectAtomicRMW(const CallBase *CI) {
  const AtomicRow *Row = findAtomicRow(CI);
  if (!Row)
    return false;
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  uint64_t Mask = VGPU::getComponentMaskForVT(VT) & 0xf;
  const Value *Ptr = CI->getArgOperand(0);
  VGPU_ASSERT(Ptr->getType()->isPointerTy(),
              "an atomic whose first operand is no pointer");
  unsigned AS = Ptr->getType()->getPointerAddressSpace();
  // A named address space belongs to a module the link has not lowered.
  if (AS >= 0x800000)
    return refuse(CI, "address space " + std::to_string(AS));
  bool InGlobal = VTM.isLocalMemInGlobal();
  bool LocalToGlobal = AS == 3 && InGlobal;
  if (LocalToGlobal)
    AS = 1;
  VGPU_ASSERT(AS == 1 || AS == 3,
              "an atomic on memory other than global and local");
  if (AS == 3)
    VTM.setUsesLocalAtomics(true);
  MVT CVT = VT.isVector() ? VT.getVectorElementType() : VT;
  VGPU_ASSERT(CVT == MVT::i32 || CVT == MVT::f32,
              "an atomic on other than a 32-bit integer or float");

  Register R = getRegForValue(CI);
  Register P = getRegForOperand(Ptr);
  unsigned NArgs = CI->arg_size();
  Register V = NArgs > 1 ? getRegForOperand(CI->getArgOperand(1)) : Register();
  Register N = NArgs > 2 ? getRegForOperand(CI->getArgOperand(2)) : Register();
  VGPU_ASSERT(R && P, "an atomic without a result or pointer register");

  bool Is64 = ST.is64Bit();
  bool WidePtr = DL.getPointerSizeInBits(
                     Ptr->getType()->getPointerAddressSpace()) > 32;
  if (Is64 && WidePtr)
    copyConstPairToGPR(P, true);
  else
    copyConstRegToGPR(P);

  if (LocalToGlobal) {
    Register Base = getLocalMemBase();
    Register G = createVirtualRegs(&VGPU::FullRCRegClass, Is64 ? 2 : 1, 3);
    emitInst2(VGPU::IADDrr, G, Base, P, 1);
    if (Is64) {
      // The high word takes the carry of the low-word addition.
      Register K = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst(VGPU::UCMP32rr, K, {reg(G), reg(Base), imm(0)}, 1);
      emitInst2(VGPU::IADDrr, Register(G.id() + 1), Register(Base.id() + 1), K,
                1);
    }
    P = G;
  } else if (Is64 && AS == 1 && !WidePtr) {
    // A 32-bit global pointer gets a zero high word.
    copyConstPairToGPR(P, false);
  }
  bool Pair = Is64 && AS == 1;
  if (Pair)
    setRegGroupHint(P, 3, 2, 0);

  if (V && MRI.getRegClass(V) != &VGPU::FullRCRegClass) {
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst1(VGPU::IMOVrr, T, V, Mask);
    V = T;
  }

  // Argument 1 of the compare-exchange is the compare value, argument 2 the
  // new value; the pair is read new value first.
  Register Q;
  if (Row->Form == AtomicForm::CompareExchange) {
    VGPU_ASSERT(V && N, "a compare-exchange without its values");
    Q = V;
    if (!isCmpXchgRegPair(Q, N)) {
      Register X = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      Register Y = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst1(VGPU::FMOVrr, X, N, Mask);
      emitInst1(VGPU::FMOVrr, Y, Q, Mask);
      N = X;
      Q = Y;
    }
    VII.setRegHint(*MF, N, {3, 1});
    VII.setRegHint(*MF, Q, {3, 256});
  }

  unsigned Opc = AS == 1 ? Row->Global : Row->Local;
  Register Second = Pair ? Register(P.id() + 1) : Register(VGPU::HW_NULL0);
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), R)
          .addReg(P)
          .addReg(Second, Pair ? 0 : RegState::Undef)
          .addImm(0);
  if (Row->Form == AtomicForm::Value) {
    VGPU_ASSERT(V, "an atomic without its value");
    MIB.addReg(V);
  } else if (Row->Form == AtomicForm::CompareExchange) {
    MIB.addReg(N).addReg(Q);
  }
  MIB.addImm(1).addImm(int64_t(Mask));
  return true;
}
