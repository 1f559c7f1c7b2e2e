//===- VGPULocalMemoryIntrinsics.cpp - Local words and components -------===//
//
// The local-memory word stores and loads move a value between registers and
// local memory one 32-bit component at a time, in the wide-local (lw) forms; the component loads read
// component k of a value, from the registers of a promoted buffer or of a
// global the target machine holds in registers when the value lives there.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetMachineTables.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// The identifiers of a family pair ("llvm.vgpu.stlw" and its float form).
bool isFamily(unsigned ID, const char *Int, const char *Float) {
  size_t LI = std::strlen(Int), LF = std::strlen(Float);
  return ID && (ID == vgpu::lookupIntrinsicID(Int, LI) ||
                ID == vgpu::lookupIntrinsicID(Float, LF));
}

// The element offset of a byte offset: elements below 8 bits count bytes.
int32_t toElementOffset(int32_t Offset, Type *T, const DataLayout &DL) {
  Type *E = T->isVectorTy() ? cast<VectorType>(T)->getElementType() : T;
  uint64_t Bits = DL.getTypeSizeInBits(E);
  if (Bits < 8)
    return Offset;
  return Offset / int32_t(Bits / 8);
}

} // namespace

bool VGPUFastISel::selectStoreLocalWord(const CallBase *CI, unsigned ID) {
  if (!isFamily(ID, "llvm.vgpu.stlw.", "llvm.vgpu.fstlw."))
    return false;
  const Value *Val = CI->getArgOperand(1);
  MVT VT;
  if (!getLegalValueType(Val->getType(), VT))
    return false;
  AddressRecord A;
  if (!computeAddress(CI->getArgOperand(0), A, 13, false))
    return false;
  A.AddrSpace = 3;
  unsigned N = VTM.getTypeComponentCount(VT);
  LocalStoreComponents += N;
  MVT CVT = VTM.getComponentVT(VT);

  if (isCreateMapCall(Val) && LocalStoreComponents >= 31) {
    // Component by component: the map's registers need not be grouped.
    auto *Map = cast<CallBase>(Val);
    addFoldCount(Map, 1);
    for (unsigned K = 0; K != N; ++K) {
      const Value *Arg = Map->getArgOperand(K);
      if (auto *BC = dyn_cast<BitCastInst>(Arg)) {
        VGPU_ASSERT(BC->getNumOperands(),
                    "a bit cast without an operand in a map store");
        if (BC->getOperand(0)->getType()->getScalarSizeInBits() ==
            BC->getType()->getScalarSizeInBits())
          Arg = BC->getOperand(0);
      }
      Register R = getValueInRegister(CVT, Arg);
      if (!R || !emitStore(CVT, R, A, false, true, false, false, CI))
        return false;
      A.Offset += int32_t(CVT.getSizeInBits() / 8);
    }
    return true;
  }
  Register V = getRegForOperand(Val);
  if (!V)
    return false;
  if (V.isVirtual() && N >= 2)
    setRegGroupHint(V, 3, N, 0);
  copyToGPR(V, VT);
  return emitStore(VT, V, A, false, true, false, false, CI);
}

bool VGPUFastISel::selectLoadLocalWord(const CallBase *CI, unsigned ID) {
  if (!isFamily(ID, "llvm.vgpu.ldlw.", "llvm.vgpu.fldlw."))
    return false;
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  AddressRecord A;
  if (!computeAddress(CI->getArgOperand(0), A, 13, false))
    return false;
  A.AddrSpace = 3;
  auto *Off = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  VGPU_ASSERT(Off && Off->getBitWidth() <= 64,
              "a local word load whose offset is not a constant");
  A.Offset += int32_t(Off->getSExtValue());
  unsigned N = VTM.getTypeComponentCount(VT);
  VGPU_ASSERT(N <= 4, "a local word load of more than four components");
  if (N == 0)
    return true;
  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  Register R = getRegForValue(CI);
  if (!R)
    return false;
  SmallVector<Register, 4> Regs;
  for (unsigned K = 0; K != N; ++K) {
    Register D(R.id() + K);
    if (!emitLoad(CI, E, A, K, true, &D, false, false))
      return false;
    Regs.push_back(D);
  }
  return N < 2 || emitCombine(Regs);
}

bool VGPUFastISel::selectLoadComponent(const CallBase *CI) {
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  AddressRecord A;
  if (!computeAddress(CI->getArgOperand(0), A, 13, true))
    return false;
  auto *KC = dyn_cast<ConstantInt>(CI->getArgOperand(1));
  if (!KC)
    return false;
  int32_t K = int32_t(KC->getZExtValue());
  if (MDNode *Node = CI->getMetadata("promote.to.buffer")) {
    A.Offset = toElementOffset(A.Offset, CI->getType(), DL) + K;
    return selectPromotedLoad(Node, CI, A, false);
  }
  VGPUValueRecord Rec;
  if (A.GV && VTM.lookupGlobalRecord(A.GV, Rec) && !Rec.Live) {
    A.Offset = toElementOffset(A.Offset, CI->getType(), DL) + K;
    return emitLoadFromRegs(CI, A, -1);
  }
  Register D = getRegForValue(CI);
  if (!D)
    return false;
  return emitLoad(CI, VT, A, unsigned(K), false, &D, false, false);
}
