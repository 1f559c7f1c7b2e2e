//===- VGPUWorkItemIntrinsics.cpp - Work-item registers of kernels -------===//
//
// The driver preloads a kernel's work-item values (ids, sizes, offsets) into
// registers that the IR names by "_CL_" globals. The OpenCL built-ins read a
// component of one of them (a constant index modulo 3, or one in the
// address register) or add two of them; the kernel-attribute intrinsics are
// recorded on the target machine. Lock pointers, wave sizes and the random
// seed read or write a register the same way.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace {

// Flags of the relative reads: write mask, and bits 31 and 32.
constexpr int64_t RelativeFlags = int64_t(1) | int64_t(1) << 31 |
                                  int64_t(1) << 32;

// The argument count is checked before the operand is fetched, so a missing argument meets the
// same assertion as one that is not constant. The width limit is there because getZExtValue
// returns 64 bits.
uint64_t constantArg(const CallBase *CI, unsigned K) {
  auto *C = K < CI->arg_size() ? dyn_cast<ConstantInt>(CI->getArgOperand(K))
                               : nullptr;
  VGPU_ASSERT(C && C->getBitWidth() <= 64,
              "a kernel attribute that is not a constant integer");
  return C->getZExtValue();
}

} // namespace

// The register a record names: the preloaded hardware register when it has
// one, else its first virtual register.
Register VGPUFastISel::preloadedReg(const VGPUValueRecord &Rec) {
  // A record without a usable hardware number, or with kind 0, falls back to its virtual register,
  // as does a number that maps to no register. Callers check FirstReg beforehand, so the fallback
  // names a real register.
  if (Rec.HWReg < 0 || Rec.Kind == 0)
    return Register(Rec.FirstReg);
  Register R = VGPURegisterInfo::fromArchReg(uint32_t(Rec.HWReg));
  if (!R)
    return Register(Rec.FirstReg);
  // The value arrives from outside the block, so the register must be live-in or the read would
  // have no definition. The test keeps it from being listed twice.
  if (!FuncInfo.MBB->isLiveIn(R))
    FuncInfo.MBB->addLiveIn(R);
  return R;
}

// Component K of a run starting at B. Virtual runs must have been created with consecutive ids,
// since K is simply added. Each physical component is marked live-in when it is asked for, so
// naming the first one does not cover the others.
Register VGPUFastISel::getRunReg(Register B, unsigned K) {
  if (B.isVirtual())
    return Register(B.id() + K);
  // A preloaded register: the components follow in hardware numbering.
  Register R = VGPURegisterInfo::fromArchReg(VGPURegisterInfo::toArchReg(B) + K);
  if (!FuncInfo.MBB->isLiveIn(R))
    FuncInfo.MBB->addLiveIn(R);
  return R;
}

// Copies three components into consecutive new registers, so that getRunReg works on the result as
// on the original run. All three are needed because the index is known only at run time.
Register VGPUFastISel::copyUniformRun(Register B) {
  Register C = createVirtualRegs(&VGPU::FullRCRegClass, 3, 3);
  for (unsigned K = 0; K != 3; ++K)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVrr),
            Register(C.id() + K))
        .addReg(getRunReg(B, K))
        .addImm(0);
  return C;
}

// Without Dyn this is a plain copy of component Index, and with Pointer also of the next component
// into the register after R, which the caller must have allocated. With Dyn the component is
// selected through the address register, and Index and Pointer are ignored.
void VGPUFastISel::readWorkItemComponent(const CallBase *CI, Register R,
                                         Register B, int64_t Index,
                                         Register Dyn, bool Pointer) {
  if (!Dyn) {
    emitCopy(R, getRunReg(B, Index), false, false, 0);
    if (Pointer)
      emitCopy(Register(R.id() + 1), getRunReg(B, Index + 1), false,
               false, 0);
    return;
  }
  // Relative addressing reads general registers only.
  if (getRegClassOf(B) == &VGPU::UGPRCRegClass)
    B = copyUniformRun(B);
  int32_t Offset = 0;
  // B and Offset are passed by address and may be changed by the call, so the move below must use
  // the values they hold afterwards.
  emitMoveToAddressReg(Dyn, &B, &Offset, 0);
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVra), R)
      .addReg(B)
      .addReg(VGPU::HW_A0)
      .addImm(Offset)
      .addImm(RelativeFlags);
  // The relative move names just the first register of the run although it may read any of the
  // three, so their use is recorded after it.
  extendRunUse(B);
}

// Emits a use of all three registers at the insertion point. Without it, liveness would see no
// read of the second and third, and their registers could be reused too early. Physical runs need
// nothing here.
void VGPUFastISel::extendRunUse(Register B) {
  if (!B.isVirtual())
    return;
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD,
          TII.get(VGPU::EXTENDREGUSE3))
      .addReg(B)
      .addReg(getRunReg(B, 1))
      .addReg(getRunReg(B, 2))
      .addImm(0);
}

// Attribute intrinsics return first, then the index is worked out, then come the built-ins that
// read one variable, and last those that add two. The order matters: the group id is a single
// variable for the plain kinds and a sum for the combined ones, so the later branch sees the
// combined case only. A false result means the call was not selected.
bool VGPUFastISel::selectWorkItemBuiltin(const CallBase *CI) {
  const Module &M = *FuncInfo.Fn->getParent();
  auto Is = [&](StringRef N) { return isCallTo(CI, N); };

  // The kernel attributes first: they have no result.
  if (Is("llvm.opencl.reqd.work.group.size")) {
    uint64_t X = constantArg(CI, 0), Y = constantArg(CI, 1),
             Z = constantArg(CI, 2);
    // The product is formed in 64 bits: 8 by 8 by 4 gives 256 work items. It feeds the function
    // attributes, which two language and kind flags suppress, while the three sizes are recorded
    // in either case.
    uint64_t N = X * Y * Z;
    if (!(ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14))) {
      VTM.setFunctionAttr(FuncInfo.Fn, 5, int64_t(N));
      VTM.setFunctionAttr(
          FuncInfo.Fn, 4,
          VGPURegisterInfo::getMaxWavesForRegFootprint(ST, unsigned(N), true));
    }
    VTM.recordReqdWorkGroupSize(MF, uint32_t(X), uint32_t(Y), uint32_t(Z));
    return true;
  }
  if (Is("llvm.opencl.work.group.size.hint")) {
    uint64_t X = constantArg(CI, 0), Y = constantArg(CI, 1),
             Z = constantArg(CI, 2);
    uint64_t N = X * Y * Z;
    const vgpu::VGPUTargetFeatures &F = ST.getVGPUTriple().getGPUFeatures();
    // Without a feature table the limit is 0, no unsigned product is below it, and the hinted wave
    // count becomes 0.
    uint64_t Limit = F.hasTable() ? uint64_t(F.getValue(19)) : 0;
    bool Large = !(ShaderFlags & (FlagLang7Kind7 | FlagLang7Kind14));
    if (N < uint64_t(ST.getWaveGranule(2)) * Limit)
      VTM.setHintedWaveCount(VGPURegisterInfo::getMaxWavesForRegFootprint(
          ST, unsigned(N), Large));
    else
      VTM.setHintedWaveCount(0);
    VTM.recordWorkGroupSizeHint(MF, uint32_t(X), uint32_t(Y), uint32_t(Z));
    return true;
  }
  if (Is("llvm.opencl.vec.type.hint")) {
    VTM.recordVecTypeHint(MF, uint32_t(constantArg(CI, 0)));
    return true;
  }
  if (Is("llvm.vgpu.maximal.concurrent.subgroups")) {
    uint64_t N = constantArg(CI, 0);
    const vgpu::VGPUTargetFeatures &F = ST.getVGPUTriple().getGPUFeatures();
    // The lower bound can be checked only when the chip has a feature table; the attribute is set
    // either way.
    if (F.hasTable())
      VGPU_ASSERT(int64_t(N) >= F.getValue(23),
                  "maximal concurrent subgroups below the chip's limit");
    VTM.setFunctionAttr(FuncInfo.Fn, 23, int64_t(N));
    return true;
  }

  // The plain variables serve the mid-set kinds and kind 15, the combined
  // ones every other kind.
  bool Combined = !(ShaderFlags & (FlagMidSet | FlagKind15));
  // Finds the register behind a global, internal ones included. It fails when the global, its
  // record or the record's first register is missing, and then leaves First untouched. On success
  // preloadedReg may also have marked a live-in.
  auto Record = [&](StringRef G, Register &First) {
    const GlobalVariable *GV = M.getGlobalVariable(G, true);
    VGPUValueRecord Rec;
    if (!GV || !VTM.lookupGlobalRecord(GV, Rec) || !Rec.FirstReg)
      return false;
    First = preloadedReg(Rec);
    return true;
  };

  // The index: none is 0, a constant is taken modulo 3, anything else is in
  // a register.
  int64_t Index = 0;
  Register Dyn;
  if (CI->arg_size() != 0) {
    const Value *A = CI->getArgOperand(0);
    if (auto *C = dyn_cast<ConstantInt>(A)) {
      VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
                  "a work-item index wider than 64 bits");
      // The index is cut to 32 bits before the modulo: 5 gives component 2, and an i32 index of -1
      // is 4294967295, which gives 0.
      Index = int64_t(uint32_t(C->getZExtValue()) % 3);
    } else {
      // An index that is not constant stays in a register. From here on, a valid Dyn is what
      // selects relative addressing in the branches below.
      Dyn = getRegForValue(A);
      if (!Dyn)
        return false;
    }
  }

  StringRef Var;
  if (Is("llvm.opencl.get.enqueued.local.size"))
    Var = "_CL_enqueued_local_size";
  else if (Is("llvm.opencl.get.local.size"))
    Var = "_CL_local_size";
  else if (Is("llvm.opencl.get.global.offset"))
    Var = Combined ? "_CL_combined_global_offset" : "_CL_global_offset";
  else if (Is("llvm.opencl.get.global.size"))
    Var = Combined ? "_CL_combined_global_size" : "_CL_global_size";
  else if (Is("llvm.opencl.get.num.groups"))
    Var = Combined ? "_CL_combined_num_groups" : "_CL_num_groups";
  else if (Is("llvm.opencl.get.group.id") && !Combined)
    Var = "_CL_group_id";
  else if (Is("llvm.vgpu.gpu.atomic.lock.ptr"))
    Var = "_CL_gpu_atomic_lock_ptr";
  else if (Is("llvm.vgpu.gpu.ex.lock.ptr"))
    Var = "_CL_gpu_ex_lock_ptr";
  else if (Is("llvm.opencl.get.work.dim")) {
    // The work dim has its own register, or is component w of the local
    // size.
    bool Own = ST.hasFeature(VGPU::FeatureWorkDimReg);
    Var = Own ? "_CL_work_dim" : "_CL_local_size";
    // Component 3 is set after the modulo, which could never yield it. Clearing Dyn makes this a
    // fixed read whatever the call's arguments were.
    Index = Own ? 0 : 3;
    Dyn = Register();
  }

  // A pointer result takes a second register only if the value really occupies two; otherwise the
  // copy to R + 1 would write a register that is not part of the result.
  bool Pointer = CI->getType()->isPointerTy() && getNumRegsForValue(CI) >= 2;
  uint64_t Flags = getFlagsWithUniformity(CI, 1, 0);

  // Lookups come first: a missing variable emits nothing.
  if (!Var.empty()) {
    Register B;
    if (!Record(Var, B))
      return false;
    Register R = getRegForOperand(CI);
    if (!R)
      return false;
    readWorkItemComponent(CI, R, B, Index, Dyn, Pointer);
    updateValueMap(CI, R, 1);
    return true;
  }

  // The group id is the divided group id plus the group id offset, component by component. With
  // index 1 the constant path copies the second divided id to T and adds the second offset to it.
  if (Is("llvm.opencl.get.group.id")) {
    Register G, D;
    if (!Record("_CL_group_id_offset", G) || !Record("_CL_divided_group_id", D))
      return false;
    Register R = getRegForOperand(CI);
    if (!R)
      return false;
    Register T = createResultReg(&VGPU::FullRCRegClass);
    if (!Dyn) {
      emitCopy(T, getRunReg(D, Index), false, false, 0);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDrr), R)
          .addReg(getRunReg(G, Index))
          .addReg(T)
          .addImm(int64_t(Flags));
    } else {
      int32_t Offset = 0;
      emitMoveToAddressReg(Dyn, &G, &Offset, 0);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVra), T)
          .addReg(G)
          .addReg(VGPU::HW_A0)
          .addImm(Offset)
          .addImm(0);
      // The add reads this run relatively, so a uniform run is first copied to general registers.
      if (getRegClassOf(D) == &VGPU::UGPRCRegClass)
        D = copyUniformRun(D);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDra), R)
          .addReg(T)
          .addReg(D)
          .addReg(VGPU::HW_A0)
          .addImm(0)
          .addImm(RelativeFlags);
      // The add names only the first register of D, so the whole run's use is extended past it.
      extendRunUse(D);
    }
    updateValueMap(CI, R, 1);
    return true;
  }

  // The local id's registers: the preloaded run when the work-item registers
  // are used in place, else the function's own registers of the variable.
  bool InPlace = VTM.getMultipleFunctions();
  // The record must exist even when the function's own registers are used, so a missing one
  // refuses the call in both modes. If the function has no register for the global, the preloaded
  // run from Record stays in B.
  auto LocalRun = [&](StringRef G, Register &B) {
    if (!Record(G, B))
      return false;
    if (!InPlace)
      if (Register Own = getRegForGlobal(M.getGlobalVariable(G, true)))
        B = Own;
    return true;
  };

  // The global id is an offset variable plus the local id. Both lookups precede the attribute and
  // the result register, so a missing variable leaves neither behind.
  if (Is("llvm.opencl.get.global.id")) {
    Register O, L;
    if (!Record(Combined ? "_CL_local_offset" : "_CL_group_offset", O) ||
        !LocalRun("_CL_local_id", L))
      return false;
    // Set for the global id as well as the local id, since both read the local id variable; the
    // linear id does not set it.
    VTM.setFunctionAttr(FuncInfo.Fn, 8, 0);
    Register R = getRegForOperand(CI);
    if (!R)
      return false;
    if (!Dyn) {
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDrr), R)
          .addReg(getRunReg(O, Index))
          .addReg(getRunReg(L, Index))
          .addImm(int64_t(Flags));
    } else {
      int32_t Offset = 0;
      emitMoveToAddressReg(Dyn, &O, &Offset, 0);
      if (getRegClassOf(O) == &VGPU::UGPRCRegClass)
        O = copyUniformRun(O);
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IADDaa), R)
          .addReg(O)
          .addReg(VGPU::HW_A0)
          .addImm(Offset)
          .addReg(L)
          .addReg(VGPU::HW_A0)
          .addImm(0)
          .addImm(RelativeFlags);
      // The add reads both runs relatively but names just their first registers, so both need
      // their use extended.
      extendRunUse(L);
      extendRunUse(O);
    }
    updateValueMap(CI, R, 1);
    return true;
  }

  if (Is("llvm.opencl.get.local.id") || Is("llvm.opencl.get.local.linear.id")) {
    bool Linear = Is("llvm.opencl.get.local.linear.id");
    Register B;
    if (!LocalRun(Linear ? "_CL_local_linear_id" : "_CL_local_id", B))
      return false;
    if (!Linear)
      VTM.setFunctionAttr(FuncInfo.Fn, 8, 0);
    Register R = getRegForOperand(CI);
    if (!R)
      return false;
    // The linear id is a single value rather than a run of three, so any index from the call is
    // dropped.
    if (Linear) {
      Index = 0;
      Dyn = Register();
    }
    // Kind 15 ties the result to the preloaded register.
    if (InPlace && (ShaderFlags & FlagKind15) && !Dyn && B.isPhysical())
      VII.setRegHint(*MF, R, VGPURegHint{2, unsigned(B.id() + Index)});
    // The second register of a pointer result is copied only when the registers are used in place
    // or the target is 64-bit.
    readWorkItemComponent(CI, R, B, Index, Dyn,
                          Pointer && (InPlace || ST.is64Bit()));
    updateValueMap(CI, R, 1);
    return true;
  }
  return false;
}

// Any call not named WaveSizeMinusOne is taken as the log2 form, so the caller must pass none but
// these two. The register lookup precedes the result register, and a missing record refuses the
// call.
bool VGPUFastISel::selectGlobalAtomicWaveSize(const CallBase *CI) {
  if (!CI->getCalledFunction())
    return false;
  StringRef G = isCallTo(CI, "llvm.vgpu.globalatomic.opt.WaveSizeMinusOne")
                    ? "_CL_globalatomic_WaveSizeMinusOne"
                    : "_CL_globalatomic_log2OfWaveSize";
  const GlobalVariable *GV =
      FuncInfo.Fn->getParent()->getGlobalVariable(G, true);
  VGPUValueRecord Rec;
  if (!GV || !VTM.lookupGlobalRecord(GV, Rec) || !Rec.FirstReg)
    return false;
  Register R = getRegForOperand(CI);
  if (!R)
    return false;
  emitCopy(R, preloadedReg(Rec), false, false, 0);
  updateValueMap(CI, R, 1);
  return true;
}

// Unlike the lock pointers read from preloaded registers, this result is the address of the global
// itself, so no value record is needed. A name other than the atomic lock's selects the ex lock.
bool VGPUFastISel::selectSPLockPtr(const CallBase *CI) {
  StringRef G = isCallTo(CI, "llvm.vgpu.sp.atomic.lock.ptr")
                    ? "_CL_sp_atomic_lock_ptr"
                    : "_CL_sp_ex_lock_ptr";
  const GlobalVariable *GV =
      FuncInfo.Fn->getParent()->getGlobalVariable(G, true);
  // Without the lock global there is no address to take.
  if (!GV)
    return refuse(CI, "call " + calleeName(CI).str() + " without " + G.str());
  Register R = getRegForValue(CI);
  if (!R)
    return false;
  // The global's symbol is the immediate operand, so the move yields its address and loads nothing
  // from memory.
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri), R)
      .addGlobalAddress(GV)
      .addImm(1);
  // In a two-register result the address fills the first register, and the second is set to zero
  // so that it does not stay undefined.
  if (getNumRegsForValue(CI) >= 2)
    BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::IMOVri),
            Register(R.id() + 1))
        .addImm(0)
        .addImm(1);
  updateValueMap(CI, R, 1);
  return true;
}

// Get and set share the seed's register and differ in the direction of the copy. A missing global
// or record refuses both.
bool VGPUFastISel::selectRSLocalRandSeed(const CallBase *CI) {
  bool Get = isCallTo(CI, "llvm.rs.get.local.rand.seed");
  VGPU_ASSERT(Get || isCallTo(CI, "llvm.rs.set.local.rand.seed"),
              "a random-seed intrinsic of another name");
  const GlobalVariable *GV = FuncInfo.Fn->getParent()->getGlobalVariable(
      "__vorx_rs_local_rand_seed", true);
  VGPUValueRecord Rec;
  if (!GV || !VTM.lookupGlobalRecord(GV, Rec) || !Rec.FirstReg)
    return false;
  Register Seed = preloadedReg(Rec);
  if (Get) {
    Register R = getRegForValue(CI);
    if (!R)
      return false;
    emitCopy(R, Seed, false, false, 0);
    return true;
  }
  Register V = getRegForValue(CI->getArgOperand(0));
  if (!V)
    return false;
  // Writing to the register that a get reads is what makes the new seed visible to later reads;
  // the call has no result to map.
  emitCopy(Seed, V, false, false, 0);
  return true;
}
