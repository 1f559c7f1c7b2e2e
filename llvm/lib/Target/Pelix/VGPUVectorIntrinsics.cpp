//===- VGPUVectorIntrinsics.cpp - Combines and register maps -------------===//
//
// combine(x0..xN-1) asks that its arguments sit in consecutive registers:
// a COMBINEVEC2/3/4 over the distinct argument registers and, when they are
// consecutive already, one group hint. create.map(x0..xN-1) is a vector in
// N consecutive registers: the argument run itself when the arguments form
// one group in order, else fresh registers that each element is copied or
// moved into. Users are selected before the call, so the registers of a map
// are fixed on the first request (selectCreateMap) and the copies emitted
// when the selector reaches the call (emitCreateMapCopies).
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace {

// Selects combine and create.map calls into machine instructions and register hints. A combine is
// done in one step, while a map takes two that share the VGPURegisterMap hung on the call's
// selection record. The first step picks the registers and notes whether they must be filled, and
// the second emits the moves and copies, running the first itself if no user asked before.
// Arguments are turned into registers through getRegForValue in both kinds of call.
bool isComponentLoad(const Value *V) {
  return isCallTo(V, "llvm.vgpu.fload.component") ||
         isCallTo(V, "llvm.vgpu.iload.component");
}

bool isConstantElement(const Value *V) {
  return isa<ConstantInt>(V) || isa<ConstantFP>(V) || isa<UndefValue>(V);
}

// Vector-group hint kinds.
bool isGroupKind(unsigned K) { return K == 1 || (K >= 3 && K <= 6); }

} // namespace

bool VGPUFastISel::selectCombine(const CallBase *CI) {
  if (!CI->getCalledFunction() || !CI->getCalledFunction()->isIntrinsic())
    return false;
  unsigned A = CI->arg_size();

  // Combines that ask nothing of the allocator.
  for (const Value *V : CI->args()) {
    // One constant argument is enough to drop the combine with nothing emitted, and the call still
    // counts as selected.
    if (isa<ConstantInt>(V) || isa<ConstantFP>(V))
      return true;
    auto *X = dyn_cast<Instruction>(V);
    // The scan stops at the first argument that is not an instruction, so a constant after it is
    // caught only by the second check further down.
    if (!X)
      break;
    if (foldDestinationConversion(X))
      return true;
  }
  unsigned Loads = 0;
  bool Interpolated = isCallTo(CI->getArgOperand(0), "llvm.vgpu.interpolate");
  if (!Interpolated) {
    for (const Value *V : CI->args()) {
      if (!isa<Instruction>(V) || hasUnfoldedUses(V, false))
        continue;
      if (!isComponentLoad(V))
        return true;
      ++Loads;
    }
    // Too many such loads drop the combine: with 4 arguments, 3 loads give 4 < 6 and end here,
    // while 2 loads give 4 < 4 and go on.
    if (A < 2 * Loads)
      return true;
  }

  // These sizes are accepted without emitting anything; what remains must have 2 to 4 arguments.
  if (A == 6 || A == 8 || A == 16 || A == 32)
    return true;
  VGPU_ASSERT(A >= 2 && A <= 4, "a combine of an unsupported size");

  SmallVector<Register, 4> Distinct;
  bool Consecutive = true, Hinted = false;
  Register Prev;
  for (const Value *V : CI->args()) {
    if (isa<ConstantInt>(V) || isa<ConstantFP>(V))
      return true;
    Register R = getRegForValue(V);
    VGPU_ASSERT(R && R.isVirtual(), "a combine of a non-virtual register");
    // The test runs over the arguments as written, repeats included, so (r5, r6, r5) is not
    // consecutive. When it holds, no register repeats and the distinct ones form the whole run,
    // which the group hint below relies on.
    if (Prev && R.id() != Prev.id() + 1)
      Consecutive = false;
    Prev = R;
    // A hint already on any of the registers blocks the new group hint, so earlier hints are not
    // overwritten.
    Hinted |= VII.getRegHint(*MF, R).Kind != 0;
    if (!is_contained(Distinct, R))
      Distinct.push_back(R);
  }
  unsigned D = Distinct.size();
  // With a single distinct register there is nothing to place side by side.
  if (D < 2 || D > 4)
    return true;

  static const unsigned Opcodes[] = {VGPU::COMBINEVEC2, VGPU::COMBINEVEC3,
                                     VGPU::COMBINEVEC4};
  // The opcode follows the distinct registers, not the arguments: combine(a, b, a) has D = 2 and
  // becomes a COMBINEVEC2 of a and b.
  MachineInstrBuilder MIB = BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
                                    TII.get(Opcodes[D - 2]));
  for (Register R : Distinct)
    MIB.addReg(R);
  MIB.addImm(15);

  if (Consecutive && !Hinted) {
    unsigned Kind = CombineHintWord == 0                        ? 6
                    : isComponentLoad(CI->getArgOperand(0))     ? 3
                                                                : 0;
    setRegGroupHint(Distinct.front(), Kind, D, 0);
  }

  if (Interpolated) {
    // The barycentric pair of the interpolation stays live up to here.
    const auto *Interp = cast<CallBase>(CI->getArgOperand(0));
    VGPU_ASSERT(Interp->arg_size() > 4,
                "an interpolation without its coordinate pair");
    // The pair is the register of argument 4 and the one with the next id.
    Register R = getRegForValue(Interp->getArgOperand(4));
    VGPU_ASSERT(R, "an interpolation pair without a register");
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
            TII.get(VGPU::EXTENDREGUSE2))
        .addReg(R)
        .addReg(Register(R.id() + 1))
        .addImm(0);
  }
  return true;
}

// Picks the first register of the map and records each argument's register. The arguments' own run
// is reused only if every element has a register of class E and the ids and hints line up;
// otherwise Mismatch leads to a separate run and to copies later.
Register VGPUFastISel::selectCreateMap(const CallBase *CI,
                                       const TargetRegisterClass *RC,
                                       Register Pref) {
  SelectionRecord &Rec = *getRecord(CI);
  // A later request must get the registers the first one chose, since users may already refer to
  // them.
  if (Rec.RegRecord)
    return lookupValueReg(CI);
  auto *Map = new (MapAllocator.Allocate<VGPURegisterMap>())
      VGPURegisterMap();
  Rec.RegRecord = Map;
  unsigned A = CI->arg_size();
  if (A == 0 || A > 32)
    return Register();

  const TargetRegisterClass *E = RC;
  if (!E) {
    auto *VT = dyn_cast<VectorType>(CI->getType());
    VGPU_ASSERT(VT, "a register map whose type is not a vector");
    E = getRegClassForType(VT->getElementType());
  }

  bool Lang7Kind7 = ShaderFlags & FlagLang7Kind7;
  auto HintOf = [&](Register R, unsigned &Pos) {
    VGPURegHint H = VII.getRegHint(*MF, R);
    // The position in the group is bits 8 to 15 of the hint word: 0x0201 gives 2. Without
    // Lang7Kind7, kinds 6 and 12 read as no hint.
    Pos = (H.Word >> 8) & 0xff;
    if (!Lang7Kind7 && (H.Kind == 6 || H.Kind == 12))
      return 0u;
    return unsigned(H.Kind);
  };

  bool Mismatch = false, Tracked = false;
  unsigned FirstKind = 0, Base = 0;
  Register Prev;
  for (unsigned I = 0; I != A; ++I) {
    const Value *V = CI->getArgOperand(I);
    if (isConstantElement(V)) {
      Map->Args[I] = Register();
      // A constant has no register to reuse and has to be moved into a separate run.
      Mismatch = true;
      continue;
    }
    if ((ShaderFlags & FlagMidSet) && isa<BitCastInst>(V) && V->hasOneUse())
      V = cast<BitCastInst>(V)->getOperand(0);
    Register R = getRegForValue(V, E);
    VGPU_ASSERT(R, "a register-map element without a register");
    // Recorded even after a mismatch, because emitCreateMapCopies reads its sources from here;
    // that is why the loop does not stop early.
    Map->Args[I] = R;
    if (getRegClassOf(R) != E) {
      Mismatch = true;
      continue;
    }
    if (Mismatch)
      continue;
    unsigned Pos = 0;
    unsigned K = R.isVirtual() ? HintOf(R, Pos) : 0;
    if (I == 0) {
      FirstKind = K;
      if (isGroupKind(K)) {
        Tracked = true;
        // Base is the id the group's position 0 would have. With id 40 at position 1 it is 39, so
        // the next element must be id 41 at position 2.
        Base = R.id() - Pos;
      } else if (Lang7Kind7) {
        // With Lang7Kind7 a run whose first element is in no group is not reused.
        Mismatch = true;
      }
    } else if (K != FirstKind || !Prev || R.id() != Prev.id() + 1 ||
               (Tracked && R.id() - Pos != Base)) {
      Mismatch = true;
    }
    Prev = R;
  }

  Register V0;
  // The call already has registers, so they must be filled by copies even if the arguments line
  // up, and Pref is not used.
  if (Register Own = lookupValueReg(CI)) {
    V0 = Own;
    Mismatch = true;
  } else if (Mismatch) {
    V0 = Pref ? Pref : createVirtualRegs(E, A, 0);
    // Only newly made registers have their hints reset; a run passed in as Pref keeps its own.
    if (!Pref)
      for (unsigned K = 0; K != A; ++K)
        VII.setRegHint(*MF, Register(V0.id() + K), {});
  } else {
    V0 = Map->Args[0];
  }
  Map->NeedsCopies = Mismatch;
  updateValueMap(CI, V0, 1);

  if (V0.isVirtual()) {
    unsigned K = VII.getRegHint(*MF, V0).Kind;
    bool OnlyExtracts = all_of(CI->users(), [](const User *U) {
      auto *EE = dyn_cast<ExtractElementInst>(U);
      return EE && isa<ConstantInt>(EE->getIndexOperand());
    });
    // Each register gets its position and the number that follow it: for A = 4 and I = 1 the word
    // is 0x102. Users that only extract constant indices need no group, and a first register with
    // another kind of hint is left alone.
    if ((K == 0 || K == 6 || K == 12) && !OnlyExtracts)
      for (unsigned I = 0; I != A; ++I)
        VII.setRegHint(*MF, Register(V0.id() + I),
                       {3, ((I % 256) << 8) | ((A - 1 - I) % 256)});
  }
  return V0;
}

bool VGPUFastISel::emitCreateMapCopies(const CallBase *CI) {
  auto *Map = static_cast<const VGPURegisterMap *>(getRecord(CI)->RegRecord);
  // No user asked for the map before the call was reached, so its registers are chosen now.
  if (!Map) {
    selectCreateMap(CI, nullptr, Register());
    Map = static_cast<const VGPURegisterMap *>(getRecord(CI)->RegRecord);
  }
  if (!Map->NeedsCopies)
    return true;
  Register F = lookupValueReg(CI);
  const TargetRegisterClass *E = getRegClassOf(F);
  auto *VT = cast<FixedVectorType>(CI->getType());
  MVT EltVT;
  if (!getLegalValueType(VT->getElementType(), EltVT))
    return false;
  // The register class, not the element type, sets the move width: 32 bits for the full class,
  // otherwise 16.
  bool Full = E == &VGPU::FullRCRegClass;
  MVT FloatVT = Full ? MVT::f32 : MVT::f16;
  MVT IntVT = Full ? MVT::i32 : MVT::i16;

  unsigned A = std::min<unsigned>(VT->getNumElements(), CI->arg_size());
  for (unsigned K = 0; K != A; ++K) {
    Register Dst(F.id() + K);
    const Value *V = CI->getArgOperand(K);
    auto Build = [&](unsigned Opc) {
      return BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc),
                     Dst);
    };
    if (isa<UndefValue>(V)) {
      // An undefined element: the float move of the register's width.
      Build(Full ? VGPU::FMOVri : VGPU::HFMOVri)
          .addImm(0)
          .addImm(0x40000f);
    } else if (auto *C = dyn_cast<ConstantInt>(V)) {
      // getSExtValue can only return values that fit in 64 bits.
      VGPU_ASSERT(C->getBitWidth() <= 64,
                  "a register-map constant wider than 64 bits");
      Build(VII.getMoveOpcode(IntVT.SimpleTy, true, false, false))
          .addImm(C->getSExtValue())
          .addImm(1);
    } else if (auto *C = dyn_cast<ConstantFP>(V)) {
      Build(VII.getMoveOpcode(FloatVT.SimpleTy, true, false, false))
          .addFPImm(C)
          .addImm(1);
    } else {
      Register Src = Map->Args[K];
      // No kill flag: other values (the lanes of a vector, a folded
      // extract) may share the source register.
      VII.emitCopy(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD.getDL(), Dst, Src,
                   false);
      // Only a source without a hint is pointed at its destination. If one register feeds elements
      // 0 and 1, the hint from element 0 stays, since its kind is then 12.
      if (Src.isVirtual() && VII.getRegHint(*MF, Src).Kind == 0)
        VII.setRegHint(*MF, Src, {12, Dst.id()});
    }
  }
  return true;
}
