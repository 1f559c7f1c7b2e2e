//===- VGPUBlockCopyIntrinsics.cpp - Global-local block copies, prefetch -===//
//
// "llvm.vgpu.g2l" and "llvm.vgpu.l2g" copy N elements between global and
// local memory: one block-transfer instruction (destination first, the
// global side a register pair in 64-bit mode), or, when local memory lives
// in global memory, global loads and stores in batches of four, every load
// of a batch before its first store. The element type is the call-site
// "elementtype" of the destination pointer. A prefetch asks for the bytes of
// N elements, at least 1 and at most 128. The half-precision vector stores
// convert N floats and store them as halves.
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

#include <algorithm>

using namespace llvm;

namespace {

// Block-transfer opcodes by component type: g2l, g2l 64-bit, l2g, l2g
// 64-bit. The last row takes every other type, f16 among them.
struct BlockRow {
  MVT::SimpleValueType VT;
  unsigned G2L, G2L64, L2G, L2G64;
};
constexpr BlockRow BlockRows[] = {
    {MVT::i8, VGPU::G2L8, VGPU::G2L64B8, VGPU::L2G8, VGPU::L2G64B8},
    {MVT::i16, VGPU::G2L16, VGPU::G2L64B16, VGPU::L2G16, VGPU::L2G64B16},
    {MVT::i32, VGPU::G2L32, VGPU::G2L64B32, VGPU::L2G32, VGPU::L2G64B32},
    {MVT::f32, VGPU::G2Lf32, VGPU::G2L64Bf32, VGPU::L2Gf32, VGPU::L2G64Bf32},
    {MVT::f16, VGPU::G2Lf16, VGPU::G2L64Bf16, VGPU::L2Gf16, VGPU::L2G64Bf16}};

// Loads of the emulated copy and the class of the loaded registers.
struct CopyLoadRow {
  MVT::SimpleValueType VT;
  unsigned Load, Load64;
  bool Half;
};
constexpr CopyLoadRow CopyLoadRows[] = {
    {MVT::i8, VGPU::BLOADS8g, VGPU::BLOADS8g64, true},
    {MVT::i16, VGPU::HILOADg, VGPU::HILOADg64, true},
    {MVT::i32, VGPU::ILOADg, VGPU::ILOADg64, false},
    {MVT::f16, VGPU::HFLOADg, VGPU::HFLOADg64, true},
    {MVT::f32, VGPU::FLOADg, VGPU::FLOADg64, false}};

// The component type of the copy's elements: of the destination's call-site
// element type, else the byte.
MVT getElementComponentVT(const CallBase *CI, const DataLayout &DL) {
  Type *E = CI->getParamElementType(0);
  if (!E)
    return MVT::i8;
  EVT VT = EVT::getEVT(E, /*HandleUnknown=*/true);
  if (!VT.isSimple())
    return MVT::Other;
  // 64-bit elements have no block form of their own.
  MVT S = VT.getSimpleVT();
  if (S.isVector())
    S = S.getVectorElementType();
  (void)DL;
  return S;
}

// The low 32 bits of a constant count, 0 for a count that is not one.
bool readCount(const Value *V, uint32_t &N) {
  auto *C = dyn_cast<ConstantInt>(V);
  if (!C)
    return false;
  VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
              "a count of more than 64 bits");
  N = uint32_t(C->getZExtValue());
  return true;
}

} // namespace

bool VGPUFastISel::isLocalMemInGlobalMode() const {
  return VTM.isLocalMemInGlobal();
}

bool VGPUFastISel::emitInlineBlockTransfer(const CallBase *CI) {
  VGPU_ASSERT(CI->getArgOperand(0)->getType()->isPointerTy(),
              "a block copy whose destination is no pointer");
  bool ToLocal = isCallTo(CI, "llvm.vgpu.g2l");
  bool Is64 = ST.is64Bit();
  MVT CVT = getElementComponentVT(CI, DL);
  const BlockRow *Row = &BlockRows[4];
  for (const BlockRow &R : BlockRows)
    if (R.VT == CVT.SimpleTy)
      Row = &R;
  unsigned Opc = ToLocal ? (Is64 ? Row->G2L64 : Row->G2L)
                         : (Is64 ? Row->L2G64 : Row->L2G);
  Register R1 = getRegForOperand(CI->getArgOperand(1));
  Register R0 = getRegForOperand(CI->getArgOperand(0));
  VGPU_ASSERT(R0 && R1, "a block copy of a pointer without a register");
  unsigned GlobalArg = ToLocal ? 1 : 0;
  Register &G = ToLocal ? R1 : R0;
  uint32_t N = 0;
  readCount(CI->getArgOperand(2), N);
  if (Is64) {
    if (getNumRegsForValue(CI->getArgOperand(GlobalArg)) == 1) {
      Register P = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
      emitInst1(VGPU::IMOVrr, P, G, 0);
      emitInst1(VGPU::IMOVri, Register(P.id() + 1), 0, 0, false);
      G = P;
    } else if (G.isVirtual()) {
      setRegGroupHint(G, 3, 2, 0);
    }
  }
  MachineInstrBuilder MIB =
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc)).addReg(R0);
  if (!ToLocal && Is64)
    MIB.addReg(Register(R0.id() + 1));
  MIB.addImm(0).addReg(R1);
  if (ToLocal && Is64)
    MIB.addReg(Register(R1.id() + 1));
  MIB.addImm(0).addImm(N).addImm(0);
  return true;
}

bool VGPUFastISel::emulateBlockTransfer(const CallBase *CI) {
  VGPU_ASSERT(CI->getArgOperand(0)->getType()->isPointerTy(),
              "a block copy whose destination is no pointer");
  bool ToLocal = isCallTo(CI, "llvm.vgpu.g2l");
  bool Is64 = ST.is64Bit();
  MVT CVT = getElementComponentVT(CI, DL);
  const CopyLoadRow *Row = nullptr;
  for (const CopyLoadRow &R : CopyLoadRows)
    if (R.VT == CVT.SimpleTy)
      Row = &R;
  VGPU_ASSERT(Row, "an emulated block copy of elements other than i8, i16, "
                   "i32, f16 and f32");
  Register R1 = getRegForOperand(CI->getArgOperand(1));
  Register R0 = getRegForOperand(CI->getArgOperand(0));
  // A pointer without a register cannot be copied through.
  if (!R0 || !R1)
    return false;
  Register Global = ToLocal ? R1 : R0, Local = ToLocal ? R0 : R1;
  Register Base = getLocalMemBase();
  Register A = createVirtualRegs(&VGPU::FullRCRegClass, Is64 ? 2 : 1, 3);
  unsigned GlobalBits = DL.getPointerSizeInBits(1);
  Register GP = Global;
  if (Is64 && GlobalBits / 32 == 1) {
    GP = createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
    emitInst1(VGPU::IMOVrr, GP, Global, 0);
    emitInst1(VGPU::IMOVri, Register(GP.id() + 1), 0, 0, false);
  }
  emitInst2(VGPU::IADDrr, A, Base, Local, 0);
  if (Is64) {
    if (GlobalBits < 64) {
      emitInst1(VGPU::IMOVri, Register(A.id() + 1), 0, 0, false);
    } else {
      Register K = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst(VGPU::UCMP32rr, K, {reg(A), reg(Base), imm(0)}, 0);
      emitInst2(VGPU::IADDrr, Register(A.id() + 1), Register(Base.id() + 1),
                K, 0);
    }
  }
  Register S = ToLocal ? GP : A, D = ToLocal ? A : GP;
  uint32_t N = 0;
  if (!readCount(CI->getArgOperand(2), N))
    return false;
  // Offsets are bytes: element i lies i elements past the base.
  uint32_t Size = CVT.getSizeInBits() / 8;
  const TargetRegisterClass *RC =
      Row->Half ? &VGPU::HalfRCRegClass : &VGPU::FullRCRegClass;
  for (uint32_t K = 0; K < N; K += 4) {
    uint32_t Len = std::min(N - K, 4u);
    Register V[4];
    for (uint32_t J = 0; J != Len; ++J) {
      V[J] = MRI.createVirtualRegister(RC);
      AddressRecord From;
      From.BaseKind = AddressRecord::RegBase;
      From.Base = S;
      From.Offset = int32_t((K + J) * Size);
      From.AddrSpace = 1;
      MachineInstrBuilder MIB =
          BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                  TII.get(Is64 ? Row->Load64 : Row->Load), V[J]);
      addAddressOperands(MIB, From, Is64);
      MIB.addImm(1).addImm(0);
    }
    for (uint32_t J = 0; J != Len; ++J) {
      AddressRecord To;
      To.BaseKind = AddressRecord::RegBase;
      To.Base = D;
      To.Offset = int32_t((K + J) * Size);
      To.AddrSpace = 1;
      if (!emitStore(CVT, V[J], To, true, false, false, false, CI))
        return false;
    }
  }
  return true;
}

bool VGPUFastISel::selectPrefetch(const CallBase *CI) {
  uint32_t N = 0;
  if (readCount(CI->getArgOperand(1), N)) {
    const Value *Ptr = CI->getArgOperand(0);
    VGPU_ASSERT(Ptr->getType()->isPointerTy(),
                "a prefetch whose operand is no pointer");
    Type *E = CI->getParamElementType(0);
    if (!E)
      E = Type::getInt8Ty(CI->getContext());
    uint32_t Size = uint32_t(DL.getTypeAllocSize(E).getFixedValue()) * N;
    Size = std::clamp(Size, 1u, 128u);
    Register R = getRegForOperand(Ptr);
    VGPU_ASSERT(R, "a prefetch of a pointer without a register");
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::PREFETCH))
        .addReg(R)
        .addImm(0)
        .addImm(Size)
        .addImm(0);
  }
  if (ST.hasPostStoreFence())
    emitSyncInst(VGPU::FENCEggpu);
  return true;
}

// vstore_half: N floats converted and stored as N halves from the pointer
// plus offset x N elements.
bool VGPUFastISel::selectVStoreHalf(const CallBase *CI) {
  const Value *Data = CI->getArgOperand(0);
  const Value *Offset = CI->getArgOperand(1);
  const Value *Ptr = CI->getArgOperand(2);
  VGPU_ASSERT(Ptr->getType()->isPointerTy(),
              "a half store whose pointer operand is no pointer");
  AddressRecord A;
  if (!computeAddress(Ptr, A, 13, false))
    return false;
  Type *E = CI->getParamElementType(2);
  if (!E)
    E = Type::getHalfTy(CI->getContext());
  auto *VecT = dyn_cast<FixedVectorType>(Data->getType());
  unsigned N = VecT ? VecT->getNumElements() : 1;
  uint64_t Elem = DL.getTypeStoreSize(E->getScalarType()).getFixedValue();
  uint64_t Stride = N * Elem;
  if (auto *C = dyn_cast<ConstantInt>(Offset)) {
    VGPU_ASSERT(C->getValue().getSignificantBits() <= 64,
                "a half store offset of more than 64 bits");
    A.Offset += int32_t(int64_t(Stride) * C->getSExtValue());
  } else {
    Register O = getRegForOperand(Offset);
    VGPU_ASSERT(O, "a half store offset without a register");
    uint64_t Mask = 1;
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    if (isPowerOf2_64(Stride)) {
      VGPU_ASSERT(!VGPURegisterInfo::isConstRegClass(getRegClassOf(O)),
                  "a half store offset in a constant register");
      emitInst(VGPU::ISHLri, T, {reg(O), imm(int64_t(Log2_64(Stride)))}, Mask);
    } else {
      Register K = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
      emitInst1(VGPU::IMOVri, K, int64_t(Stride), Mask, false);
      emitMul32(T, O, K, false);
    }
    Register NewBase = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst2(VGPU::IADDrr, NewBase, A.Base, T, Mask);
    A.Base = NewBase;
    A.BaseKind = AddressRecord::RegBase;
  }
  if (N == 0)
    return true;
  MVT DVT, EVT;
  if (!getLegalValueType(Data->getType(), DVT) ||
      !getLegalValueType(E->getScalarType(), EVT))
    return false;
  Register D = getValueInRegister(DVT, Data);
  if (!D)
    return false;
  bool DropHints = VecT && N != 1 && N != 2 && N != 4 && Data->hasOneUse();
  const TargetRegisterClass *RC = getRegClassForVT(EVT);
  uint64_t EMask = VGPU::getComponentMaskForVT(EVT) & 0xf;
  for (unsigned K = 0; K != N; ++K) {
    Register H = MRI.createVirtualRegister(RC);
    emitInst(VGPU::CVTr, H, {reg(Register(D.id() + K)), imm(256)}, EMask);
    if (!emitStore(EVT, H, A, DropHints, false, false, false, CI))
      return false;
    A.Offset += int32_t(Elem);
  }
  return true;
}
