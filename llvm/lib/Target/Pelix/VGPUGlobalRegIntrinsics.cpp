//===- VGPUGlobalRegIntrinsics.cpp - Register variables and temporaries --===//
//
// A global register variable lives in a run of consecutive registers for the
// whole function; the get and set intrinsics read and write it whole or by
// component, with a constant index or one in the address register. A block
// of temporary registers is zeroed when it is made and then read and written
// at constant indexes. get.dynamic.offset turns floating values into an
// integer register offset.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APSInt.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {

// CVTr type word of a 32-bit float to signed 32-bit integer conversion.
constexpr int64_t CvtF32ToS32 = 261;
// READ_REG and WRITE_REG name the move they stand for by its opcode; by name,
// since the number moves whenever the opcode table grows.
constexpr int64_t MoveOpcodeWord = VGPU::FMOVrr;

// An indirect call has no called function, so it answers false here, as does a value that is not a
// call at all.
bool isIntrinsicCall(const Value *V) {
  auto *CB = dyn_cast<CallBase>(V);
  const Function *F = CB ? CB->getCalledFunction() : nullptr;
  return F && F->isIntrinsic();
}

// The variable a get or last use names: pointer casts stripped, a bitcast
// instruction looked through.
const Value *getVariable(const Value *V) {
  V = V->stripPointerCasts();
  // stripPointerCasts stops at a value that is not a pointer, so a bitcast still seen here works
  // on non-pointer types. One level of it is removed and its operand is returned as it stands.
  if (auto *BC = dyn_cast<BitCastInst>(V))
    V = BC->getOperand(0);
  return V;
}

} // namespace

// An instruction carries its record in its value record or, failing that, in TempAreas; a global
// value reaches it through its symbol record. Any other value, or one without a record, gives
// null, which callers must test.
GlobalRegRecord *VGPUFastISel::findVariableRecord(const Value *V) {
  if (auto *I = dyn_cast<Instruction>(V)) {
    if (GlobalRegRecord *R = static_cast<GlobalRegRecord *>(
            const_cast<void *>(getRecord(I)->RegRecord)))
      return R;
    auto It = TempAreas.find(I);
    return It == TempAreas.end() ? nullptr : It->second;
  }
  if (auto *G = dyn_cast<GlobalValue>(V))
    if (SymbolRecord *S = findSymbolRecord(G))
      return S->Regs;
  return nullptr;
}

// Keeps the list free of duplicates, in the order of first touch. selectGlobalLastRegUse adds
// records too, so an entry does not prove that the variable was written.
void VGPUFastISel::addTouchedRecord(GlobalRegRecord *R) {
  if (!is_contained(WrittenGlobals, R))
    WrittenGlobals.push_back(R);
}

// Call this before building the new definition: def_empty looks at the definitions already
// present, so a call made afterwards would see the new one and drop the SSA property for a
// register defined just once. Physical registers are ignored.
void VGPUFastISel::noteRedefinition(Register R) {
  // A second definition of a virtual register: the function leaves SSA form
  // (the verifier then checks it as such instead of failing it).
  if (R.isVirtual() && !MRI.def_empty(R))
    MF->getProperties().reset(MachineFunctionProperties::Property::IsSSA);
}

// A constant index picks the register directly and needs at most a plain move; any other index
// goes through the address register and a relative move. False is returned for a type that has no
// legal value type.
bool VGPUFastISel::selectGlobalGetReg(const CallBase *CI) {
  MVT VT;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  const Value *Var = getVariable(CI->getArgOperand(0));
  const Value *Index = CI->getArgOperand(1);

  if (auto *K = dyn_cast<ConstantInt>(Index)) {
    Register B = getRegForValue(Var);
    VGPU_ASSERT(B && getRegClassOf(B),
                "a register variable whose register has no class");
    // Components sit in consecutive register numbers, so index 2 of a variable based at B is the
    // register numbered B + 2.
    Register R(B.id() + unsigned(K->getZExtValue()));
    Register D = getRegForValue(CI);
    if (!CI->use_empty()) {
      // When the call was already given the component's own register there is nothing to copy, and
      // the users read the variable in place.
      if (D && D != R) {
        MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
        unsigned Opc = VII.getMoveOpcode(E.SimpleTy, false, false, false);
        noteRedefinition(D);
        VGPUInstrInfo::buildMove(*FuncInfo.MBB, FuncInfo.InsertPt, D,
                                 MachineOperand::CreateReg(R, false), Opc)
            ->setDebugLoc(MIMD.getDL());
        // One move copies one element, so a v2i32 needs a second one, from R + 1 to D + 1. That
        // register has its own definition and therefore its own SSA check.
        if (VT == MVT::v2i32) {
          noteRedefinition(Register(D.id() + 1));
          VGPUInstrInfo::buildMove(
              *FuncInfo.MBB, FuncInfo.InsertPt, Register(D.id() + 1),
              MachineOperand::CreateReg(Register(R.id() + 1), false), Opc)
              ->setDebugLoc(MIMD.getDL());
        }
      }
      return D.isValid();
    }
    // A read without users marks the last read of the component.
    GlobalRegRecord *Rec = findVariableRecord(Var);
    if (!Rec)
      return false;
    // The extending use is left out for a hint of kind 2 and for a record flagged Unplaced; the
    // call still counts as selected in both cases.
    if (VII.getRegHint(*MF, B).Kind != 2 &&
        !(Rec->Flags & GlobalRegRecord::Unplaced))
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
              TII.get(VGPU::EXTENDREGUSE))
          .addReg(R)
          .addImm(0);
    return D.isValid();
  }

  // True means the call has been dealt with: when every use was folded into its user, no
  // instruction is needed for the read itself.
  if (!hasUnfoldedUses(CI, true))
    return true;
  Register B = getRegForValue(Var);
  Register D = getRegForOperand(CI);
  VGPU_ASSERT(B && D, "a relative register read without registers");
  Register X;
  int32_t Offset = 0;
  // A get.offset index is split: its first operand goes to the address register and its constant
  // becomes the starting Offset. With get.offset(i, 3), X holds i and Offset is 3.
  if (isCallTo(Index, "llvm.vgpu.get.offset")) {
    auto *GO = cast<CallBase>(Index);
    auto *C = dyn_cast<ConstantInt>(GO->getArgOperand(1));
    VGPU_ASSERT(C, "a get.offset whose offset is not a constant");
    // The get.offset call is not computed on its own; its value is mapped to the address register
    // that the move below fills.
    updateValueMap(GO, Register(VGPU::HW_A0), 1);
    X = getRegForOperand(GO->getArgOperand(0));
    Offset = int32_t(C->getSExtValue());
  } else {
    X = getRegForOperand(Index);
  }
  VGPU_ASSERT(X, "a register index without a register");
  // The base and the offset are handed over by address, so this call can adjust both. The relative
  // move must therefore be built after it, from the values it leaves in B and Offset.
  emitMoveToAddressReg(X, &B, &Offset, 0);
  MVT E = VT.isVector() ? VT.getVectorElementType() : VT;
  noteRedefinition(D);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
          TII.get(VII.getMoveOpcode(E.SimpleTy, false, true, false)), D)
      .addReg(B)
      .addReg(VGPU::HW_A0)
      .addImm(int64_t(Offset))
      .addImm(1);
  return true;
}

// Returns a register instead of a success flag; an invalid one means that the variable is not an
// instruction, has no register or, outside RegVariableMode, has no record. Outside that mode the
// variable is only marked as touched, while in it the component registers are put on the lists of
// last uses and exit stores.
Register VGPUFastISel::selectGlobalLastRegUse(const CallBase *CI) {
  auto *Var = dyn_cast<Instruction>(getVariable(CI->getArgOperand(0)));
  if (!Var)
    return Register();
  Register R = getRegForOperand(Var);
  if (!R)
    return Register();
  if (!RegVariableMode) {
    GlobalRegRecord *Rec = static_cast<GlobalRegRecord *>(
        const_cast<void *>(getRecord(Var)->RegRecord));
    if (!Rec)
      return Register();
    addTouchedRecord(Rec);
    return Rec->First;
  }
  VGPUValueRecord Q;
  // A variable of three components at R adds R, R + 1 and R + 2. Without a target register record
  // nothing is added, but R is still returned.
  if (VTM.lookupRegRecord(R.id(), Q) && Q.ComponentCount >= 1)
    for (unsigned K = 0; K != Q.ComponentCount; ++K)
      LastUseRegs.push_back(Register(R.id() + K));
  append_range(ExitStoreRegs, LastUseRegs);
  return R;
}

// Works in stages: look for registers the variable could take over, describe the destination in W,
// then write the registers in runs and the constants after them. A type that is not legal or a
// count of zero gives false before anything is emitted.
bool VGPUFastISel::selectGlobalSetReg(const CallBase *CI) {
  auto *GV = dyn_cast<GlobalVariable>(CI->getArgOperand(0)->stripPointerCasts());
  VGPU_ASSERT(GV, "a register write whose variable is not a global variable");
  const Value *V = CI->getArgOperand(1);
  const Value *Index = CI->getArgOperand(2);
  auto *NC = dyn_cast<ConstantInt>(CI->getArgOperand(3));
  VGPU_ASSERT(NC, "a register write whose count is not a constant");
  MVT VarVT, VT;
  if (!getLegalValueType(GV->getValueType(), VarVT) ||
      !getLegalValueType(V->getType(), VT))
    return false;
  unsigned N = unsigned(NC->getZExtValue());
  if (!N)
    return false;

  // A value already computed into registers the variable may take over.
  Register P, S;
  // P is a register proposed as the variable's own, S one that serves only as a hint. At most one
  // of them is valid after the block below, and SameReg is set exactly when P survives it.
  bool SameReg = false;
  const Module &M = *FuncInfo.Fn->getParent();
  unsigned Lang = VGPU::getShaderLanguage(M);
  bool Preferred =
      (VGPU::isShaderLanguage0(M) && VGPU::isKind15(M)) ||
      ((ShaderFlags & FlagMidSet) &&
       (Lang == 0 || VGPU::isLang9OrLang4Kind13(M)));
  if (Preferred && !isIntrinsicCall(Index)) {
    // Exactly two uses are wanted: this write and one stlw or fstlw of the same value.
    if (V->getNumUses() == 2 && any_of(V->users(), [](const User *U) {
          return isCallTo(U, "llvm.vgpu.stlw") ||
                 isCallTo(U, "llvm.vgpu.fstlw");
        }))
      P = lookupValueReg(V);
    if (!P && isCreateMapCall(V)) {
      auto *Map = cast<CallBase>(V);
      Register F;
      bool Run = Map->arg_size() > 0;
      // The operands of the map must be register reads with no other use whose registers follow
      // one another. Registers 40, 41, 42 give P = 40; 40, 42 end the run and leave P invalid. An
      // empty map never qualifies.
      for (unsigned K = 0; Run && K != Map->arg_size(); ++K) {
        const Value *A = Map->getArgOperand(K);
        Register G = lookupValueReg(A);
        Run = A->hasOneUse() && G &&
              (isCallTo(A, "llvm.vgpu.global.fget.reg") ||
               isCallTo(A, "llvm.vgpu.global.iget.reg")) &&
              (K == 0 ? true : G.id() == F.id() + K);
        if (K == 0)
          F = G;
      }
      if (Run)
        P = F;
    }
    VGPUValueRecord PQ;
    // A register that already has a target register record is not taken over. It moves to S, and
    // the variable's components are hinted towards it further down.
    if (P && VTM.lookupRegRecord(P.id(), PQ)) {
      S = P;
      P = Register();
    } else if (P && VGPURegisterInfo::isConstRegClass(getRegClassOf(P))) {
      // A register of a constant class can be neither taken over nor used as a hint, so the
      // proposal is dropped.
      P = Register();
    } else if (P) {
      SameReg = true;
    }
  }

  Register B = getRegForValue(GV, nullptr, P);
  SymbolRecord *Sym = findSymbolRecord(GV);
  GlobalRegRecord *Rec = Sym ? Sym->Regs : nullptr;
  VGPU_ASSERT(Rec, "a register write without the variable's register record");
  VGPUValueRecord Q;
  bool HasQ = VTM.lookupRegRecord(Rec->First.id(), Q);
  VGPU_ASSERT(HasQ, "a register variable without its target register record");
  unsigned Z = Q.ComponentCount;

  if (S) {
    unsigned Kind = VII.getRegHint(*MF, S).Kind;
    // Hints are set only while the source registers keep the kind of the first one. With kinds 4,
    // 4, 5 and a variable of three components, the first two get a hint and the third does not.
    if (Kind == 4 || Kind == 5)
      for (unsigned K = 0;
           K < Z && VII.getRegHint(*MF, Register(S.id() + K)).Kind == Kind; ++K)
        VII.setRegHint(*MF, Register(Rec->First.id() + K),
                       {10, S.id() + K});
  }

  // W is shared by all the writes below. Relative and BaseIndex depend on the index and are filled
  // in after this, so no write may be emitted before BaseIndex is set.
  GlobalRegAccess W;
  W.First = Rec->First;
  W.Count = N;
  W.GV = GV;
  W.VT = VT;
  W.RC = getRegClassOf(Rec->First);
  W.Flags = 1;
  W.Record = Rec;
  // Stays zero for an index held in a register, since the whole displacement is then in the
  // address register.
  unsigned CallIndex = 0;
  if (auto *K = dyn_cast<ConstantInt>(Index)) {
    CallIndex = unsigned(K->getZExtValue());
  } else if (isCallTo(Index, "llvm.vgpu.get.offset")) {
    auto *GO = cast<CallBase>(Index);
    auto *C = dyn_cast<ConstantInt>(GO->getArgOperand(1));
    VGPU_ASSERT(C, "a get.offset whose offset is not a constant");
    W.Relative = true;
    CallIndex = unsigned(C->getZExtValue());
    Register X = getRegForOperand(GO->getArgOperand(0));
    VGPU_ASSERT(X, "a register index without a register");
    // Unlike the relative read, this passes no base and no offset to adjust: the constant part of
    // the index travels in W.BaseIndex instead.
    emitMoveToAddressReg(X, nullptr, nullptr, 0);
    Rec->Flags |= GlobalRegRecord::OffsetWritten;
  } else {
    VGPU_ASSERT(!isIntrinsicCall(Index),
                "a register index computed by another intrinsic");
    W.Relative = true;
    Register X = getRegForOperand(Index);
    VGPU_ASSERT(X, "a register index without a register");
    emitMoveToAddressReg(X, nullptr, nullptr, 0);
  }
  // An index past the variable's end writes from component 0, every value
  // as a constant.
  bool OutOfRange = CallIndex > Z;
  W.BaseIndex = OutOfRange ? 0 : CallIndex;
  // The bits stop at the end of WrittenRegs: base 2 with a count of 4 on a variable of four bits
  // sets only bits 2 and 3.
  auto MarkWritten = [&] {
    for (unsigned K = W.BaseIndex;
         K != W.BaseIndex + N && K < Rec->WrittenRegs.size(); ++K)
      Rec->WrittenRegs.set(K);
  };

  // The variable took over the value's register, so the value is already in place and no move is
  // emitted; only the bookkeeping remains. SameReg keeps two invalid registers from counting as a
  // match.
  if (B == P && SameReg) {
    MarkWritten();
    addTouchedRecord(Rec);
    return true;
  }

  bool IsMap = isCreateMapCall(V);
  if (IsMap) {
    addFoldCount(cast<Instruction>(V), 1);
    Register MR = lookupValueReg(V);
    auto *VI = cast<Instruction>(V);
    // A map from another block that already has registers is copied from those consecutive
    // registers. In the same block, or without registers, its operands are written straight into
    // the variable.
    if (MR && VI->getParent() != CI->getParent()) {
      unsigned Elems = 1;
      if (auto *VTy = dyn_cast<FixedVectorType>(V->getType()))
        Elems = VTy->getNumElements();
      SmallVector<Register, 4> Run;
      for (unsigned K = 0; K != Elems; ++K)
        Run.push_back(Register(MR.id() + K));
      emitGlobalRegWrite(W, 0, Run);
      MarkWritten();
      addTouchedRecord(Rec);
      return true;
    }
  }

  SmallVector<const Value *, 4> Values;
  if (IsMap)
    append_range(Values, cast<CallBase>(V)->args());
  else
    Values.push_back(V);
  // Only a bitcast to the very same floating type is dropped, as it changes nothing. Looking
  // through one from another type could alter the component count used for the offsets below.
  for (const Value *&X : Values)
    if (auto *BC = dyn_cast<BitCastInst>(X);
        BC && BC->getType()->isFloatingPointTy() &&
        BC->getType() == BC->getOperand(0)->getType())
      X = BC->getOperand(0);

  // Registers go in runs of one class; constants wait for the second pass.
  SmallVector<Register, 4> Run;
  unsigned RunOffset = 0;
  const TargetRegisterClass *RunRC = nullptr;
  // Writes at most four registers at a time: a run of six starting at offset 1 becomes a write of
  // four at 1 and one of two at 5. An empty run emits nothing, so it may be called at any point.
  auto Flush = [&] {
    for (unsigned K = 0; K < Run.size(); K += 4)
      emitGlobalRegWrite(W, RunOffset + K,
                         ArrayRef<Register>(Run).slice(
                             K, std::min<size_t>(4, Run.size() - K)));
    Run.clear();
  };
  SmallVector<unsigned, 4> Offsets, Counts;
  bool HasConstants = false;
  // O is the component offset of the current value: values of 2, 1 and 1 components land at 0, 2
  // and 3. Values that would start at N or beyond are left out.
  for (unsigned O = 0, K = 0; K != Values.size() && O < N; ++K) {
    MVT XVT;
    if (!getLegalValueType(Values[K]->getType(), XVT))
      return false;
    unsigned Nk = VTM.getTypeComponentCount(XVT);
    Offsets.push_back(O);
    Counts.push_back(Nk);
    if (!OutOfRange && !isa<Constant>(Values[K])) {
      Register R = getRegForOperand(Values[K]);
      VGPU_ASSERT(R, "a register write of a value without a register");
      const TargetRegisterClass *RC = getRegClassOf(R);
      // A run has one class and one starting offset, so a change of class must end it.
      if (!Run.empty() && RC != RunRC)
        Flush();
      if (Run.empty()) {
        RunOffset = O;
        RunRC = RC;
      }
      for (unsigned J = 0; J != Nk; ++J)
        Run.push_back(Register(R.id() + J));
    } else {
      HasConstants = true;
      // A constant leaves a gap in the registers. Without this flush the next register would be
      // appended to the old run and land at the constant's offset.
      Flush();
    }
    O += Nk;
  }
  Flush();

  // Offsets and Counts were filled for each value visited, so K names the same value in all three
  // lists. Values already written from registers are skipped.
  if (HasConstants)
    for (unsigned K = 0; K != Offsets.size(); ++K) {
      const Value *X = Values[K];
      if (!OutOfRange && !isa<Constant>(X))
        continue;
      const Constant *C = dyn_cast<Constant>(X);
      // Global addresses, and values of an out-of-range write that are not constants, are written
      // as zero of their type.
      if (!C || isa<GlobalValue>(C))
        C = Constant::getNullValue(X->getType());
      emitGlobalRegWriteConstant(W, Offsets[K], Counts[K], C);
    }

  // With a relative index the component is known only at run time, so no bit can be set for it.
  if (!W.Relative)
    MarkWritten();
  addTouchedRecord(Rec);
  return true;
}

// Three forms are selected: scale and bias both in registers, a constant scale with a zero bias,
// and every other mix. The first computes in floating point, the others on integers.
bool VGPUFastISel::selectGetDynamicOffset(const CallBase *CI) {
  const Value *XV = CI->getArgOperand(0);
  const Value *ScaleV = CI->getArgOperand(1);
  const Value *BiasV = CI->getArgOperand(2);
  auto *Scale = dyn_cast<ConstantFP>(ScaleV);
  auto *Bias = dyn_cast<ConstantFP>(BiasV);
  Register X = getRegForOperand(XV);
  Register D = getRegForOperand(CI);
  VGPU_ASSERT(X && D, "a dynamic offset without registers");
  const TargetRegisterClass *DRC = getRegClassOf(D);
  Register T2 = MRI.createVirtualRegister(DRC);

  if (!Scale && !Bias) {
    Register SR = getRegForOperand(ScaleV), BR = getRegForOperand(BiasV);
    VGPU_ASSERT(SR && BR, "a dynamic offset without registers");
    // The product and the sum stay in floating point and only the result is converted, so
    // fractions of the operands still count here, unlike in the integer forms below.
    emitInst(VGPU::FMAD32rrr, T2, {reg(SR), reg(X), reg(BR)}, 1);
    emitInst(VGPU::CVTr, D, {reg(T2), imm(CvtF32ToS32)}, 1);
    return true;
  }

  Register T1 = MRI.createVirtualRegister(getRegClassOf(X));
  emitInst(VGPU::CVTr, T1, {reg(X), imm(CvtF32ToS32)}, 1);
  if (Scale && Bias && Bias->isZero()) {
    const APFloat &F = Scale->getValueAPF();
    // Scales of 4 and 2 become left shifts by 2 and 1: an integer x of 3 gives 12 or 6.
    if (F.isExactlyValue(4.0) || F.isExactlyValue(2.0)) {
      emitInst(VGPU::ISHLri, T2, {reg(T1), imm(F.isExactlyValue(4.0) ? 2 : 1)},
               1);
    } else {
      APSInt U(32, true);
      bool Exact = false;
      // The fraction of the scale is cut off, so 6.75 multiplies by 6.
      F.convertToInteger(U, APFloat::rmTowardZero, &Exact);
      Register K = materializeIntConstant(MVT::i32, U.getZExtValue());
      emitMul32(T2, T1, K, false);
    }
    // This form leaves its result in T2 and never writes D, so the call must be mapped to T2 for
    // its users to find the value.
    updateValueMap(CI, T2, 1);
    return true;
  }
  // The scale and the bias take part in integer arithmetic: a floating
  // register is converted to an integer first, as the constants are.
  auto IntOperand = [&](const Value *Op) {
    Register R = getRegForOperand(Op);
    VGPU_ASSERT(R, "a dynamic offset operand without a register");
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    emitInst(VGPU::CVTr, T, {reg(R), imm(CvtF32ToS32)}, 1);
    return T;
  };
  // A constant scale goes through a register and the conversion here too; only the bias has an
  // immediate form.
  Register SR = IntOperand(ScaleV);
  emitMul32(T2, T1, SR, false);
  if (Bias) {
    // The bias is signed and cut towards zero before it is added: 8.75 adds 8 and -2.5 adds -2.
    APSInt U(64, false);
    bool Exact = false;
    Bias->getValueAPF().convertToInteger(U, APFloat::rmTowardZero, &Exact);
    emitInst(VGPU::IADDri, D, {reg(T2), imm(U.getExtValue())}, 1);
  } else {
    emitInst(VGPU::IADDrr, D, {reg(T2), reg(IntOperand(BiasV))}, 1);
  }
  return true;
}

bool VGPUFastISel::selectAllocTempRegs(const CallBase *CI) {
  Register T = getRegForValue(CI);
  GlobalRegRecord *Rec = findVariableRecord(CI);
  VGPU_ASSERT(T && Rec, "a temporary block without registers");
  // Each register of the block gets its own move of zero, so a component read before any write has
  // a defined value.
  for (unsigned K = 0; K != Rec->Count; ++K) {
    Register R(T.id() + K);
    noteRedefinition(R);
    VGPUInstrInfo::buildMove(*FuncInfo.MBB, FuncInfo.InsertPt, R,
                             MachineOperand::CreateImm(0), VGPU::IMOVri)
        ->setDebugLoc(MIMD.getDL());
  }
  return true;
}

namespace {

// The temporary block an access names and its element's component count.
const CallBase *getTempBlock(const CallBase *CI) {
  // Pointer casts may stand between the access and its block, but nothing else: the assertion
  // demands the allocating call itself.
  const Value *A = CI->getArgOperand(0)->stripPointerCasts();
  VGPU_ASSERT(isCallTo(A, "llvm.vgpu.alloc.temp.regs"),
              "a temporary register access outside a temporary block");
  return cast<CallBase>(A);
}

unsigned getConstantOperand(const CallBase *CI, unsigned K) {
  auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(K));
  VGPU_ASSERT(C, "a temporary register index that is not a constant");
  return unsigned(C->getZExtValue());
}

} // namespace

// The index counts elements of the block's pointee type, so it is scaled by their component count.
// With two components per element, index 3 starts at T + 6, and a result of two components reads T
// + 6 and T + 7.
bool VGPUFastISel::selectReadTempRegs(const CallBase *CI) {
  const CallBase *Block = getTempBlock(CI);
  Register T = getRegForValue(Block);
  // Without a known pointee type the index counts i32 elements.
  MVT EVT = MVT::i32, VT;
  if (Type *PT = VGPUTargetMachine::getPointeeType(Block))
    if (!getLegalValueType(PT, EVT))
      return false;
  if (!getLegalValueType(CI->getType(), VT))
    return false;
  unsigned NE = VTM.getTypeComponentCount(EVT);
  unsigned M = VTM.getTypeComponentCount(VT);
  unsigned I = getConstantOperand(CI, 1);
  Register D = getRegForOperand(CI);
  VGPU_ASSERT(T && D, "a temporary register read without registers");
  for (unsigned K = 0; K != M; ++K) {
    noteRedefinition(Register(D.id() + K));
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::READ_REG),
            Register(D.id() + K))
        .addReg(Register(T.id() + NE * I + K))
        .addImm(MoveOpcodeWord)
        .addImm(1);
  }
  return true;
}

// Here the index counts single registers and is not scaled as in selectReadTempRegs: index 6 with
// a count of 2 writes T + 6 and T + 7.
bool VGPUFastISel::selectWriteTempRegs(const CallBase *CI) {
  const CallBase *Block = getTempBlock(CI);
  Register T = getRegForValue(Block);
  Register S = getRegForOperand(CI->getArgOperand(1));
  unsigned J = getConstantOperand(CI, 2);
  unsigned C = getConstantOperand(CI, 3);
  VGPU_ASSERT(T && S, "a temporary register write without registers");
  // The target register goes in as an ordinary operand without a define flag, so it adds no second
  // definition and needs no noteRedefinition.
  for (unsigned K = 0; K != C; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::WRITE_REG))
        .addReg(Register(T.id() + J + K))
        .addReg(Register(S.id() + K))
        .addImm(MoveOpcodeWord)
        .addImm(1);
  return true;
}

void VGPUFastISel::emitFakeStores(MachineBasicBlock &MBB,
                                  MachineBasicBlock::iterator Pos,
                                  ArrayRef<Register> Regs) {
  // Groups of four, two at the end; a short group repeats the last register.
  for (size_t K = 0; K < Regs.size();) {
    size_t Left = Regs.size() - K;
    // Seven registers make two groups of four, the second repeating the last register once. Five
    // make a group of four and a pair that holds the fifth twice. An empty list emits nothing.
    unsigned N = Left < 3 ? 2 : 4;
    MachineInstrBuilder MIB = BuildMI(
        MBB, Pos, DebugLoc(),
        TII.get(N == 2 ? VGPU::FAKESTORE : VGPU::FAKESTORE4));
    for (unsigned J = 0; J != N; ++J)
      MIB.addReg(Regs[std::min(K + J, Regs.size() - 1)]);
    MIB.addImm(0);
    K += N;
  }
}
