//===- VGPUResourceOperands.cpp - Resource and sampler operands ----------===//
//
// What the texture, query, image and buffer families share to turn their
// resource operand into machine operands: the info operand's four words,
// the resource mode, the uniform resource test, the resource register pair
// and an offset on a slot or a resource register.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {

// Decodes the constant info words of texture, image and buffer calls, derives a numeric mode from
// them, and emits the moves, conversions and adds that bring a resource into register form.
// readResourceInfo fills the ResourceInfo whose Mode word getResourceMode later combines with the
// uniformity of the resource value. Uniformity is read from marks on IR instructions, so a
// function argument does not count as uniform here. buildResourceRegPair and addResourceOffset
// emit at the current insertion point of FuncInfo, and the registers they use must therefore be
// defined before that point.
bool isCallToAny(const Value *Call, std::initializer_list<const char *> Stems) {
  for (const char *S : Stems)
    if (isCallTo(Call, S))
      return true;
  return false;
}

// Keeps the low 32 bits of the constant, so an i64 holding 0x100000002 yields 2. The width check
// comes first because getZExtValue can only deliver values that fit in 64 bits.
uint32_t wordOf(const Constant *C) {
  auto *CI = dyn_cast<ConstantInt>(C);
  VGPU_ASSERT(CI->getBitWidth() <= 64,
              "a resource info word wider than 64 bits");
  return uint32_t(CI->getZExtValue());
}

// A null constant of whatever type counts, not just a null pointer; a null V must be filtered out
// by the caller, as getResourceMode does.
bool isNullResource(const Value *V) {
  auto *C = dyn_cast<Constant>(V);
  return C && C->isNullValue();
}

} // namespace

// The position depends only on which list the callee is found in. A call in none of the lists ends
// in the unreachable, so callers have to know the family before asking, and a new intrinsic of
// these families needs an entry here.
unsigned VGPUFastISel::getResourceInfoOperandIndex(const Value *Call) {
  if (isCallToAny(Call,
                  {"llvm.vgpu.fsampler", "llvm.vgpu.fsamplerrck",
                   "llvm.vgpu.isampler", "llvm.vgpu.isamplerrck",
                   "llvm.vgpu.samplergp", "llvm.vgpu.samplergprck",
                   "llvm.vgpu.gather4", "llvm.vgpu.gather4rck",
                   "llvm.vgpu.mk2samplergq", "llvm.vgpu.mk2samplergqrck"}))
    return 4;
  if (isCallToAny(Call, {"llvm.vgpu.getbuf", "llvm.vgpu.getinfo",
                         "llvm.vgpu.rgetinfo"}))
    return 1;
  if (isCallToAny(Call, {"llvm.vgpu.getlod", "llvm.vgpu.getpos",
                         "llvm.vgpu.getsize", "llvm.vgpu.rgetpos"}))
    return 2;
  if (isCallTo(Call, "llvm.vgpu.image.query"))
    return 3;
  VGPU_UNREACHABLE("a resource info operand of a call outside the texture "
                   "and query families");
}

// Words that are not written keep the value Info arrives with, so the caller must initialise it.
// This holds for a V that is no constant of the handled kinds, for an all-zero vector, which is
// only checked for its length, and for elements that are no integers.
void VGPUFastISel::readResourceInfo(const Value *V, ResourceInfo &Info) {
  uint32_t *Words[4] = {&Info.TypeFlags, &Info.Mode, &Info.Param2,
                        &Info.Param3};
  // A scalar constant supplies just the first word; Mode, Param2 and Param3 stay as they were.
  if (isa<ConstantInt>(V)) {
    Info.TypeFlags = wordOf(cast<Constant>(V));
    return;
  }
  // Four words are the contract; a shorter vector is a malformed call.
  if (auto *CDV = dyn_cast<ConstantDataVector>(V)) {
    VGPU_ASSERT(CDV->getNumElements() >= 4,
                "readResourceInfo: an info vector of fewer than four words");
    for (unsigned K = 0; K != 4; ++K)
      *Words[K] = uint32_t(CDV->getElementAsInteger(K));
    return;
  }
  if (auto *CV = dyn_cast<ConstantVector>(V)) {
    VGPU_ASSERT(CV->getNumOperands() >= 4,
                "readResourceInfo: an info vector of fewer than four words");
    // Elements such as undef are no ConstantInt and are passed over, which leaves their word
    // untouched instead of failing in wordOf.
    for (unsigned K = 0; K != 4; ++K)
      if (isa<ConstantInt>(CV->getOperand(K)))
        *Words[K] = wordOf(CV->getOperand(K));
    return;
  }
  if (auto *Z = dyn_cast<ConstantAggregateZero>(V)) {
    VGPU_ASSERT(Z->getElementCount().getKnownMinValue() >= 4,
                "readResourceInfo: an info vector of fewer than four words");
  }
}

// Combines the mode word with how the resource is supplied. Mode 2 gives 6 for an immediate,
// otherwise 5 for a uniform and 2 for a non-uniform resource; mode 1 gives 1 in all cases; mode 0
// gives 0 or 4. Immediate matters for mode 2 alone.
unsigned VGPUFastISel::getResourceMode(const ResourceInfo &Info,
                                       const Value *Res, bool Immediate) {
  auto *I = Res ? dyn_cast<Instruction>(Res) : nullptr;
  // A null resource is the same for all threads, so it counts as uniform although no instruction
  // carries a mark for it. Res itself may be null and then counts as non-uniform.
  bool Uniform = (I && vgpu::isMarkedUniform(I)) || (Res && isNullResource(Res));
  switch (Info.Mode) {
  case 2:
    return Immediate ? 6 : Uniform ? 5 : 2;
  case 1:
    return 1;
  case 0:
    return Uniform ? 0 : 4;
  default:
    VGPU_UNREACHABLE("a resource info mode other than 0, 1 or 2");
  }
}

// Answers false for whatever it does not recognise: indirect calls, functions that are no
// intrinsics, and names outside the lists. Each case below only has to know at which argument its
// family carries the resource.
bool VGPUFastISel::isResourceOperandUniform(const Value *Call) const {
  auto *CI = dyn_cast<CallBase>(Call);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  if (!F || !vgpu::getIntrinsicID(*F))
    return false;
  StringRef N = F->getName();
  unsigned A = CI->arg_size();
  auto Of = [](const Value *V) {
    auto *I = dyn_cast<Instruction>(V);
    return I && vgpu::isMarkedUniform(I);
  };
  // An index beyond the argument list reads as non-uniform, so short calls need no check of their
  // own.
  auto Arg = [&](unsigned K) { return K < A ? Of(CI->getArgOperand(K)) : false; };
  if (N.starts_with("llvm.opencl.get.image.") ||
      isCallTo(Call, "llvm.vgpu.resinfo"))
    return Arg(0);
  // Here the mark on the call itself is tested, not the mark on one of its arguments.
  if (N.starts_with("llvm.opencl.write.image"))
    return vgpu::isMarkedUniform(CI);
  // The resource is counted from the end of the argument list: with 7 arguments this reads
  // argument 2. The length test keeps the unsigned subtraction from wrapping.
  if (N.starts_with("llvm.vgpu.atomic64.") && N.contains(".oob"))
    return A >= 5 && Arg(A - 5);
  if (N.starts_with("llvm.vgpu.atomic.") && N.contains(".oob"))
    return A >= 2 && Arg(A - 2);
  if (isCallToAny(Call, {"llvm.vgpu.fldc", "llvm.vgpu.ildc",
                         "llvm.vgpu.sized.dyn.fldc", "llvm.vgpu.sized.dyn.ildc",
                         "llvm.vgpu.sized.fldc", "llvm.vgpu.sized.ildc"}))
    return Arg(CI->getModule()->getNamedMetadata("vgpu.bindless.cb") ? 7 : 2);
  if (isCallToAny(Call,
                  {"llvm.vgpu.fldgb", "llvm.vgpu.fldgba", "llvm.vgpu.fldgbrck",
                   "llvm.vgpu.fldgbrcka", "llvm.vgpu.fldiba",
                   "llvm.vgpu.fldibrcka", "llvm.vgpu.ldgb", "llvm.vgpu.ldgba",
                   "llvm.vgpu.ldgbrck", "llvm.vgpu.ldgbrcka", "llvm.vgpu.ldiba",
                   "llvm.vgpu.ldibrcka"}))
    return Arg(2);
  if (isCallToAny(Call,
                  {"llvm.vgpu.fstiba", "llvm.vgpu.stgb", "llvm.vgpu.stgba",
                   "llvm.vgpu.stib", "llvm.vgpu.stiba"}))
    return Arg(3);
  if (isCallTo(Call, "llvm.vgpu.image.store")) {
    VGPU_ASSERT(A > 6 && isa<Instruction>(CI->getArgOperand(6)),
                "llvm.vgpu.image.store without an instruction as its resource");
    return Arg(6);
  }
  if (isCallTo(Call, "llvm.vgpu.noptr.ldck"))
    return Arg(6);
  return false;
}

// Returns the first of two consecutively numbered registers, both of the class that Full selects.
// Members of the other width are converted, members of the right width are moved, and a pair that
// already lies in order with the right width is returned as it is.
Register VGPUFastISel::buildResourceRegPair(bool Full, Register A,
                                            Register B) {
  VGPU_ASSERT(A.isVirtual(), "a resource register pair of a register that "
                             "is not virtual");
  auto IsHalf = [&](Register R) {
    return getRegClassOf(R) == &VGPU::HalfRCRegClass;
  };
  VGPURegHint H = VII.getRegHint(*MF, A);
  // The hint on A must describe a two-register group with A as its start, and B must carry the
  // next id; a hint alone does not show that B is the partner.
  bool Paired = H.Kind == 3 && ((H.Word >> 8) & 0xff) == 0 &&
                (H.Word & 0xff) == 1 && B.id() == A.id() + 1;
  const TargetRegisterClass *K =
      Full ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  Register P = createVirtualRegs(K, 2, 3);
  unsigned Mov = VGPUInstrInfo::getMoveOpcodeForRegClass(K, false, false, false);
  auto Build = [&](unsigned Opc, Register D) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D);
  };
  const unsigned Widen = 0x405, Narrow = 0x504;
  bool Converted = false;
  if (Full) {
    if (IsHalf(A)) {
      Build(VGPU::CVTr, P).addReg(A).addImm(Widen).addImm(0);
      Converted = true;
    } else if (!Paired) {
      Build(Mov, P).addReg(A).addImm(0);
    }
  } else if (IsHalf(A)) {
    if (!Paired)
      Build(Mov, P).addReg(A).addImm(0);
  } else {
    Build(VGPU::CVTr, P).addReg(A).addImm(Narrow).addImm(0);
    Converted = true;
  }
  // createVirtualRegs hands out adjacent ids, and the second member is reached through that
  // adjacency alone.
  Register P1(P.id() + 1);
  // True just when B has the wrong width: a half register for a full pair, or a full register for
  // a half pair.
  if (Full == IsHalf(B)) {
    Build(VGPU::CVTr, P1).addReg(B).addImm(Full ? Widen : Narrow).addImm(0);
    return P;
  }
  if (Paired) {
    // The first member went alone: the second stays where it is.
    if (Converted) {
      Build(Mov, P1).addReg(B).addImm(0);
      return P;
    }
    // Both members fit and already lie together, so no instruction is emitted and A itself names
    // the pair.
    return A;
  }
  Build(Mov, P1).addReg(B).addImm(0);
  return P;
}

// Base is a slot number while BaseIsImmediate is true and a register id otherwise, and the result
// is read the same way after the call. The flag is therefore both input and output: adding a
// register to a slot turns the result into a register and clears it.
uint64_t VGPUFastISel::addResourceOffset(uint64_t Base, const Value *Offset,
                                         bool &BaseIsImmediate) {
  if (!Offset)
    return Base;
  auto Build = [&](unsigned Opc, Register D) {
    return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc), D);
  };
  if (auto *C = dyn_cast<ConstantInt>(Offset)) {
    VGPU_ASSERT(C->getBitWidth() <= 64 || C->getValue().isSignedIntN(64),
                "a resource offset wider than 64 bits");
    // The offset is reduced to 32 bits before the zero test, so an i64 constant of 0x100000000
    // leaves Base unchanged.
    int32_t Add = int32_t(uint32_t(C->getSExtValue()));
    if (Add == 0)
      return Base;
    // The sum wraps at 32 bits: slot 5 with an offset of -2 gives 3, still an immediate.
    if (BaseIsImmediate)
      return uint32_t(uint32_t(Base) + uint32_t(Add));
    Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    Build(VGPU::IADDri, R).addReg(Register(Base)).addImm(int64_t(Add)).addImm(1);
    return R.id();
  }
  VGPU_ASSERT(isa<Instruction>(Offset),
              "a resource offset that is neither a constant nor an instruction");
  Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Register O = getRegForValue(Offset);
  if (BaseIsImmediate) {
    // Addition commutes, so the slot goes into the immediate field and the offset into the
    // register operand; the slot needs no register of its own.
    Build(VGPU::IADDri, R).addReg(O).addImm(int64_t(Base)).addImm(1);
    BaseIsImmediate = false;
    return R.id();
  }
  Build(VGPU::IADDrr, R).addReg(Register(Base)).addReg(O).addImm(1);
  return R.id();
}
