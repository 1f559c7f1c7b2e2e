//===- VGPUBarrierIntrinsics.cpp - Barriers, fences, sleep and syncs -----===//
//
// Work-group barriers, memory fences, the sleep hint, the work-item fence,
// the syncs that bracket an atomic read-modify-write and the fences the load
// and store selection puts around ordered accesses. What a barrier or fence
// emits depends on the memory it names (1 local, 2 global, 3 both), its
// scope, the chip generation, the shader language and whether local memory
// lives in global memory (then local barriers and fences take their global
// forms). The order-and-scope fences are the lists of VGPUFenceTables.h.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"
#include "VGPUFastISelInternal.h"
#include "VGPUFenceTables.h"
#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/Constants.h"

using namespace llvm;

namespace {

// The constant integer argument K of a barrier, fence or sync.
uint64_t constantArg(const CallBase *CI, unsigned K, const char *What) {
  auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(K));
  VGPU_ASSERT(C, What);
  return C->getZExtValue();
}

// The global, local and combined opcodes of a fence.
struct FenceForms {
  const char *Name;
  unsigned Global, Local, Both;
};
constexpr FenceForms Fences[] = {
    {"llvm.vorx.mem.fence", VGPU::FENCEg, VGPU::FENCEl, VGPU::FENCE},
    {"llvm.vorx.read.mem.fence", VGPU::FENCEgr, VGPU::FENCElr, VGPU::FENCEr},
    {"llvm.vorx.write.mem.fence", VGPU::FENCEgw, VGPU::FENCElw,
     VGPU::FENCEw}};

const FenceForms *findFence(StringRef Name) {
  for (const FenceForms &F : Fences)
    if (Name == F.Name)
      return &F;
  return nullptr;
}

// The row name of the intrinsic CI calls ("" for none).
StringRef rowName(const CallBase *CI) {
  const Function *F = CI->getCalledFunction();
  if (!F)
    return "";
  for (const char *N :
       {"llvm.vorx.barrier", "llvm.vgpu.work.group.barrier",
        "llvm.vgpu.sub.group.barrier", "llvm.vorx.mem.fence",
        "llvm.vorx.read.mem.fence", "llvm.vorx.write.mem.fence",
        "llvm.vgpu.sleep"})
    if (isCallTo(CI, N))
      return N;
  return "";
}

} // namespace

bool VGPUFastISel::isMk4OrLater() const {
  unsigned G = ST.getTripleGeneration();
  return G >= 6 && G != 0xFF;
}

void VGPUFastISel::emitSyncInst(unsigned Opc) {
  BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(Opc)).addImm(1);
}

void VGPUFastISel::emitFenceForBarrier(unsigned Kind, unsigned Scope,
                                       bool Lang7) {
  bool Mk4 = isMk4OrLater();
  if (Kind == 1) {
    if (Mk4 && Lang7)
      emitSyncInst(VGPU::FENCEl);
    if (IsMk3OrLater && (Scope == 3 || Scope == 5))
      BuildMI(*FuncInfo.MBB, FuncInfo.InsertPt, MIMD, TII.get(VGPU::NOP))
          .addImm(0)
          .addImm(8193);
    return;
  }
  if (Kind == 2) {
    if (Mk4 && Lang7)
      emitSyncInst(VGPU::FENCEg);
    else if (IsMk3OrLater && Scope == 2)
      emitSyncInst(VGPU::FENCEggpu);
  }
}

void VGPUFastISel::emitSplitFence(StringRef Name) {
  const FenceForms *F = findFence(Name);
  VGPU_ASSERT(F, "a split fence of an intrinsic that is no fence");
  emitSyncInst(F->Global);
  emitSyncInst(F->Local);
}

bool VGPUFastISel::selectBarrierOrFence(const CallBase *CI) {
  if (!CI->getCalledFunction())
    return false;
  StringRef Name = rowName(CI);
  VGPU_ASSERT(!Name.empty(), "a barrier or fence of an unknown intrinsic");
  VTM.setMemorySyncFlag(false);
  bool InGlobal = VTM.isLocalMemInGlobal();

  if (Name == "llvm.vgpu.sleep") {
    uint64_t N = constantArg(CI, 0, "a sleep count that is not a constant");
    VGPU_ASSERT(N <= 512, "a sleep of more than 512 cycles");
    // Kept from the fence steps: a sleep of one cycle with local memory in
    // global memory is preceded by the global fence.
    if (N == 1 && InGlobal)
      emitFenceForBarrier(2, 2, false);
    emitSyncInst(N >= 33 ? VGPU::SLEEPl : VGPU::SLEEPs);
    return true;
  }

  uint64_t F = constantArg(CI, 0, "barrier or fence flags that are not a "
                                  "constant");
  if (const FenceForms *Fence = findFence(Name)) {
    if (F == 2) {
      emitSyncInst(Fence->Global);
      return true;
    }
    unsigned Opc = InGlobal ? Fence->Global : F == 1 ? Fence->Local
                                                     : Fence->Both;
    if (F == 1 && InGlobal)
      emitFenceForBarrier(2, 2, false);
    if (isMk4OrLater() && F == 3)
      emitSplitFence(Name);
    else
      emitSyncInst(Opc);
    return true;
  }

  bool Group = Name != "llvm.vorx.barrier";
  uint64_t S =
      Group ? constantArg(CI, 1, "a barrier scope that is not a constant") : 0;
  bool SubGroup = Name == "llvm.vgpu.sub.group.barrier";
  bool Lang7 = !SubGroup && ShaderLanguage == 7;
  if (!SubGroup) {
    VTM.setBarrierFlag(true);
    VTM.setFunctionAttr(FuncInfo.Fn, 0, 0);
  }
  if (F == 1 && InGlobal)
    emitFenceForBarrier(2, 2, Lang7);
  if ((S != 0 && IsMk3OrLater) || (Lang7 && isMk4OrLater()))
    emitFenceForBarrier(unsigned(F), unsigned(S), Lang7);
  if (!SubGroup)
    emitSyncInst(F == 2 || InGlobal ? VGPU::BARg
                 : F == 1           ? VGPU::BARl
                                    : VGPU::BAR);
  if (S == 4 && F == 2 && IsMk3OrLater)
    emitSyncInst(VGPU::DCFLUshr);
  return true;
}

bool VGPUFastISel::selectAtomicWorkItemFence(const CallBase *CI) {
  VTM.setMemorySyncFlag(false);
  uint64_t Flags = constantArg(CI, 0, "work-item fence flags that are not a "
                                      "constant");
  uint64_t Order = constantArg(CI, 1, "a work-item fence order that is not "
                                      "a constant");
  uint64_t Scope = constantArg(CI, 2, "a work-item fence scope that is not "
                                      "a constant");
  VGPU_ASSERT(Order >= 2 && Order <= 7, "a work-item fence order outside 2-7");
  VGPU_ASSERT(Scope <= 5, "a work-item fence scope above 5");
  if (Flags == 1 || Flags == 4)
    return true;
  VGPU_ASSERT(Flags == 2, "work-item fence flags other than 1, 2 and 4");
  if (unsigned Opc = VGPU::lookupFence(VGPU::WorkItemFences, unsigned(Order),
                                       unsigned(Scope), isMk4OrLater()))
    emitSyncInst(Opc);
  return true;
}

// The ordering fences apply to global memory only.
void VGPUFastISel::emitOrderingFence(ArrayRef<VGPU::FenceEntry> List,
                                     unsigned AddrSpace, unsigned Order,
                                     unsigned Scope) {
  if (AddrSpace != 1)
    return;
  if (unsigned Opc = VGPU::lookupFence(List, Order, Scope, isMk4OrLater()))
    emitSyncInst(Opc);
}

void VGPUFastISel::emitPreAtomicStoreFence(unsigned AddrSpace, unsigned Order,
                                           unsigned Scope) {
  VTM.setMemorySyncFlag(false);
  emitOrderingFence(VGPU::PreStoreFences, AddrSpace, Order, Scope);
}

void VGPUFastISel::emitPostAtomicStoreFence(unsigned AddrSpace, unsigned Order,
                                            unsigned Scope) {
  emitOrderingFence(VGPU::PostStoreFences, AddrSpace, Order, Scope);
}

void VGPUFastISel::emitPreAtomicLoadFence(unsigned AddrSpace, unsigned Order,
                                          unsigned Scope) {
  VTM.setMemorySyncFlag(false);
  emitOrderingFence(VGPU::PreLoadFences, AddrSpace, Order, Scope);
}

void VGPUFastISel::emitPostAtomicLoadFence(unsigned AddrSpace, unsigned Order,
                                           unsigned Scope) {
  emitOrderingFence(VGPU::PostLoadFences, AddrSpace, Order, Scope);
}

// The syncs around an atomic: order and scope are constants.
bool VGPUFastISel::emitRMWSync(const CallBase *CI,
                               ArrayRef<VGPU::FenceEntry> List) {
  VTM.setMemorySyncFlag(false);
  uint64_t Order = constantArg(CI, 0, "an atomic sync order that is not a "
                                      "constant");
  uint64_t Scope = constantArg(CI, 1, "an atomic sync scope that is not a "
                                      "constant");
  if (unsigned Opc = VGPU::lookupFence(List, unsigned(Order), unsigned(Scope),
                                       isMk4OrLater()))
    emitSyncInst(Opc);
  return true;
}

bool VGPUFastISel::selectPreAtomicRMWSync(const CallBase *CI) {
  return emitRMWSync(CI, VGPU::PreRMWSyncs);
}

bool VGPUFastISel::selectPostAtomicRMWSync(const CallBase *CI) {
  return emitRMWSync(CI, VGPU::PostRMWSyncs);
}
